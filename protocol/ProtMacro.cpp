#include "protocol/ProtMacro.h"

#include "app/Action.h"
#include "app/ActionPool.h"
#include "app/CoreProgram.h"
#include "app/DragBox.h"
#include "app/FileSelect.h"
#include "app/IOFiles.h"
#include "app/ListBox.h"
#include "app/PState.h"
#include "base/Decode.h"
#include "base/NumberParse.h"
#include "protocol/ProtocolForm.h"
#include "settings/Settings.h"

#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QToolButton>

namespace {

QList<QByteArray> Pieces(const QByteArray& text, char sep) {
  QList<QByteArray> out;
  for (const QByteArray& p : text.split(sep))
    if (!p.isEmpty()) out << p;
  return out;
}

bool Matches(const char* pattern, const QByteArray& text) {
  return QRegularExpression(QStringLiteral("^(?:%1)$").arg(QLatin1String(pattern)))
      .match(QString::fromUtf8(text))
      .hasMatch();
}

bool IsUnitChar(char c) { return !(c >= '0' && c <= '9') && c != '.'; }

QByteArray Engineering(double v) { return Decode::engineering(v, 6, true).simplified(); }

// A number with an optional prefix letter; false when no number reads.
bool ReadNumber(const QByteArray& text, double* value) {
  *value = 0;
  const int32_t stop = TextToReal(text, value);
  return stop == -1 || stop > 0;
}

const char* const kLetters[][2] = {
    {"T", "TrProperties"}, {"D", "Parameters"}, {"J", "Calculator"}, {"C", "Solution"}, {"K", "Markers"},
    {"R", "TreeDlg"},      {"B", "Protocol"},   {"S", "Configuration"}, {"P", "StimEdit"}, {"H", "Photometry"},
    {"A", "OnlEdit"},      {"E", "Amplifier"},  {"U", "Analysis1"},  {"G", "ProbeSelector"}, {"V", "Analysis2"},
    {"O", "Oscilloscope"}, {"L", "LockIn"},     {"N", "Control"},    {"I", "IOControl"}, {"W", "SolChanger"}};

}  // namespace

// ---------------------------------------------------------------- macro command

ProtMacro::ProtMacro(const QByteArray& text, QObject* parent) : ProtEvent(text, parent) {
  type = evMacro;
  title = "Macro Command";
  parse(text);
  render();
}

QString ProtMacro::hint() const { return m_hint; }

void ProtMacro::setHint(const QString& text) {
  m_hint = text;
  if (ui && ui->macroHint) ui->macroHint->setPlainText(text);
}

void ProtMacro::convertLegacyTarget(QByteArray& reference) {
  if (!reference.startsWith('"') && !reference.endsWith('"')) return;
  QByteArray text = reference.mid(1, reference.size() - 2).simplified();
  if (text.contains("TrProperties")) return;
  if (text.contains(';')) text = text.left(text.indexOf(';')).simplified();
  if (text.startsWith('@')) {
    text = text.mid(1).simplified();
    if (text.startsWith("Replay")) text.replace(0, 6, "Data");
    else if (text.startsWith("Display")) text.replace(0, 7, "Osci");
    const QList<QByteArray> parts = Pieces(text, '"');
    if (parts.size() == 2) text = parts[0] + QByteArray(parts[1]).replace(" ", "");
    reference = text;
    return;
  }
  if (!text.isEmpty())
    for (const auto& l : kLetters)
      if (text[0] == l[0][0]) {
        text.replace(0, 1, l[1]);
        break;
      }
  reference = text;
}

bool ProtMacro::validateCommand(QByteArray& command) {
  const QList<QByteArray> pieces = Pieces(command, ' ');
  macroAction = nullptr;
  if (pieces.size() < 2 || pieces.size() > 3) {
    setHint(QString());
    return false;
  }
  const QByteArray key = pieces[0].simplified() + '_' + pieces[1].simplified();
  QByteArray value = pieces.size() > 2 ? pieces[2].simplified() : QByteArray();
  macroAction = actions ? actions->actionOf(key).data() : nullptr;
  Action* a = macroAction;
  if (!a) {
    setHint(QString());
    return false;
  }
  QWidget* first = a->widgets().isEmpty() ? nullptr : a->widgets().first().data();
  switch (a->widgetType()) {
    case Action::switchButton:
    case Action::radiobutton:
    case Action::checkbox:
    case Action::menu:
      if (!a->isCheckable()) return value.isEmpty();
      setHint(QStringLiteral("Parameter must be \"true\", \"false\", or left empty to toggle"));
      return value.isEmpty() || Matches("true|false|TRUE|FALSE", value);
    case Action::multicheck: {
      setHint(QStringLiteral("Parameter must be an integer between 0 and 65535"));
      bool ok = false;
      value.toUShort(&ok, 10);
      return Matches("[0-1]{16}", value) || ok;
    }
    case Action::list: {
      bool ok = false;
      const int n = value.toInt(&ok, 10);
      auto* list = qobject_cast<ListBox*>(first);
      if (!list) return false;
      setHint(QStringLiteral("Parameter must be an integer between 0 and ") + QString::number(list->count() - 1));
      return ok && n >= 0 && n < list->count();
    }
    case Action::label:
    case Action::framednumber:
    case Action::framedbool:
    case Action::edittext:
      return true;
    case Action::drag: break;
    default:
      setHint(QString());
      return true;
  }
  auto* box = qobject_cast<DragBox*>(first);
  const QByteArray boxUnit = box ? box->suffix().right(1).toUtf8() : QByteArray();
  if (macroUnit.isEmpty()) {
    if (!Matches("[-]?\\d+([.]\\d+)?\\s?[^\\d.]{0,2}", value) &&
        !Matches("[-]?\\d+([.]\\d+)?[eE][-+]?\\d{1,2}[^\\d.]{0,2}", value))
      return false;
    // The unit letter that the line appends is taken off again, but only when it is the
    // box's own unit: "500m" on a box without unit stays 500m.
    if (!value.isEmpty() && IsUnitChar(value.back()) && !boxUnit.isEmpty() && value.endsWith(boxUnit)) {
      value.chop(1);
      int at = command.size() - 1;
      while (at >= 0 && !IsUnitChar(command[at])) --at;
      if (at >= 0) command.truncate(at);
    }
  } else if (!Matches("[-]?\\d+([.]\\d+)?\\s?[^\\d.]?", value) &&
             !Matches("[-]?\\d+([.]\\d+)?[eE][-+]?\\d{1,2}[^\\d.]?", value)) {
    return false;
  }
  double number = 0;
  if (!ReadNumber(value, &number) || !box) return false;
  const double factor = box->guiFactor() != 0 ? box->guiFactor() : 1.0;
  const double minimum = box->minimum() / factor;
  const double maximum = box->maximum() / factor;
  macroUnit = boxUnit;
  const QByteArray shown = macroUnit == "%" ? QByteArray() : macroUnit;
  setHint(QString::fromUtf8("Parameter must be a double between " + Engineering(minimum) + shown + " and " +
                            Engineering(maximum) + shown));
  return number >= minimum && number <= maximum;
}

void ProtMacro::parse(const QByteArray& text) {
  const QList<QByteArray> pieces = Pieces(text, ':');
  QByteArray command = pieces.size() >= 2 ? pieces[1].simplified() : QByteArray();
  convertLegacyTarget(command);
  commandValid = validateCommand(command);
  setParam(macroHint, m_hint);
  setParam(macroEdit, command);
  if (macroAction && macroAction->widgetType() == Action::drag && !macroAction->widgets().isEmpty())
    if (auto* box = qobject_cast<DragBox*>(macroAction->widgets().first().data()))
      macroUnit = box->suffix().right(1).toUtf8();
}

void ProtMacro::render() {
  line = "Command: ";
  // An invalid command is written as read: its control may only be missing in this
  // configuration, and the next save must not erase it. The run refuses it all the same.
  line += param(macroEdit).toByteArray();
  if (commandValid && macroUnit != "%") line += macroUnit;
  if (skipped) line.prepend('#');
}

bool ProtMacro::execute() {
  if (skipped || params.isEmpty()) return false;
  if (PState::Halted() || PState::Skipped()) return false;
  const QList<QByteArray> pieces = Pieces(param(macroEdit).toByteArray(), ' ');
  const QByteArray value = pieces.size() >= 3 ? pieces[2].simplified() : QByteArray();
  Action* a = macroAction;
  if (!a || !commandValid) return false;
  QVariant push;
  switch (a->widgetType()) {
    case Action::switchButton:
    case Action::radiobutton:
    case Action::checkbox:
    case Action::menu:
      if (value.isEmpty()) break;
      if (!a->isCheckable()) return false;
      if (value == "true" || value == "TRUE") push = true;
      else if (value == "false" || value == "FALSE") push = false;
      else return false;
      break;
    case Action::multicheck: {
      ushort word = 0;
      if (Matches("[0-1]{16}", value)) {
        for (char c : value) word = ushort((word << 1) | (c == '1'));
      } else {
        bool ok = false;
        word = value.toUShort(&ok, 10);
        if (!ok) return false;
      }
      push = QVariant::fromValue(word);
      break;
    }
    case Action::label:
    case Action::framednumber:
    case Action::framedbool:
    case Action::edittext:
      push = value;
      break;
    case Action::drag: {
      double number = 0;
      if (!ReadNumber(value, &number)) return false;
      push = number;
      break;
    }
    case Action::list: {
      bool ok = false;
      const int n = value.toInt(&ok, 10);
      if (!ok) return false;
      push = n;
      break;
    }
    default: break;
  }
  a->fastUpdate(push);
  if (PState* state = PState::instance()) state->setRunningMacro(true);
  return true;
}

void ProtMacro::recordCommand(const QByteArray& eventText) {
  const QList<QByteArray> pieces = Pieces(eventText, ' ');
  if (pieces.isEmpty()) return;
  const QByteArray key = pieces[0];
  macroAction = actions ? actions->actionOf(key).data() : nullptr;
  if (!macroAction) return;
  QByteArray shownKey = key;
  shownKey.replace('_', ' ');
  QByteArray valuePart = pieces.size() > 1 ? eventText.mid(key.size()) : QByteArray();
  const int paren = valuePart.lastIndexOf('(');
  if (paren > 0) valuePart.truncate(paren);
  if (macroAction->widgetType() == Action::drag) {
    QWidget* first = macroAction->widgets().isEmpty() ? nullptr : macroAction->widgets().first().data();
    auto* box = qobject_cast<DragBox*>(first);
    if (!box) return;
    macroUnit = box->suffix().right(1).toUtf8();
    valuePart = ' ' + QByteArray::number(box->value(), 'g', 6);
  }
  const QString command = QString::fromUtf8(shownKey + valuePart);
  if (ui && ui->macroEdit) {
    const bool was = ui->macroEdit->blockSignals(true);
    ui->macroEdit->setText(command);
    ui->macroEdit->blockSignals(was);
  }
  stackToParam_macroEdit(command);
}

void ProtMacro::stackToParam_macroEdit(const QString& text) {
  QByteArray command = text.toUtf8();
  commandValid = validateCommand(command);
  if (ui && ui->macroHint)
    ui->macroHint->setStyleSheet(commandValid ? QStringLiteral("color: darkGreen") : QString());
  // What the check kept of the command is stored, valid or not.
  params.insert(macroEdit, command);
  params.insert(macroHint, ui && ui->macroHint ? ui->macroHint->toPlainText() : m_hint);
  render();
  updateModelItem();
}

void ProtMacro::showPanel() { showPage(ProtocolForm::PageCommand, true); }

void ProtMacro::fillPanel() {
  if (ui) {
    ui->macroEdit->setText(QString::fromUtf8(param(macroEdit).toByteArray()));
    ui->macroEdit->setCursorPosition(0);
    ui->macroHint->setPlainText(param(macroHint).toString());
    ui->macroHint->setStyleSheet(commandValid ? QStringLiteral("color: darkGreen") : QString());
  }
  ProtEvent::fillPanel();
}

void ProtMacro::bindPanel() {
  bindSkip();
  if (ui) connect(ui->macroEdit, &QLineEdit::textChanged, this, &ProtMacro::stackToParam_macroEdit);
}

void ProtMacro::unbindPanel() {
  unbindSkip();
  if (ui) disconnect(ui->macroEdit, nullptr, this, nullptr);
}

// ---------------------------------------------------------------- launch

ProtLaunch::ProtLaunch(const QByteArray& text, QObject* parent) : ProtEvent(text, parent) {
  type = evLaunch;
  title = "Launch";
  parse(text);
  render();
}

void ProtLaunch::parse(const QByteArray& text) {
  setParam(launchApplicationEdit, QByteArray());
  setParam(launchArgumentsEdit, QByteArray());
  QList<QByteArray> pieces = Pieces(text, ':');
  if (pieces.size() < 2) return;
  pieces.removeFirst();
  const QByteArray rest = pieces.join(':').simplified();
  if (rest.isEmpty()) return;
  const QList<QByteArray> items = rest.split(',');
  if (items.size() > 2) return;
  const QByteArray app = items[0].simplified();
  if (app == "UNDEFINED" || app.size() < 2 || !app.startsWith('"') || !app.endsWith('"')) return;
  setParam(launchApplicationEdit, app.mid(1, app.size() - 2));
  const QByteArray args = items.size() > 1 ? items[1].simplified() : QByteArray();
  if (args.size() >= 2 && args.startsWith('"') && args.endsWith('"'))
    setParam(launchArgumentsEdit, args.mid(1, args.size() - 2));
}

void ProtLaunch::render() {
  line = "Launch:";
  const QByteArray app = param(launchApplicationEdit).toByteArray();
  const QByteArray args = param(launchArgumentsEdit).toByteArray();
  if (!app.isEmpty()) {
    line += " \"" + app + '"';
    if (!args.isEmpty()) line += ", \"" + args + '"';
  }
  if (skipped) line.prepend('#');
}

bool ProtLaunch::execute() {
  if (skipped) return false;
  const QString app = QString::fromUtf8(param(launchApplicationEdit).toByteArray());
  if (app.isEmpty()) return false;
  const QString program = IOFiles::absolutePath(app);
  QStringList arguments;
  for (const QByteArray& a : Pieces(param(launchArgumentsEdit).toByteArray(), ' ')) arguments << QString::fromUtf8(a);
  // Started detached with its own argument list, never through a shell: nothing in the
  // protocol can change the command beyond the program and its arguments. The child's
  // standard streams go to the null device, so a chatty program never blocks on a pipe.
  QProcess process;
  process.setProgram(program);
  process.setArguments(arguments);
  process.setStandardInputFile(QProcess::nullDevice());
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  const bool started = process.startDetached();
  QString note = QStringLiteral("Launch: ") + program;
  for (const QString& a : arguments) note += QLatin1Char(' ') + a;
  if (!started) note += QStringLiteral(" (failed to start)");
  CoreProgram::note(note);
  return started;
}

void ProtLaunch::showPanel() { showPage(ProtocolForm::PageLaunch, true); }

void ProtLaunch::fillPanel() {
  if (ui) {
    ui->launchApplicationEdit->setText(QString::fromUtf8(param(launchApplicationEdit).toByteArray()));
    ui->launchArgumentsEdit->setText(QString::fromUtf8(param(launchArgumentsEdit).toByteArray()));
  }
  ProtEvent::fillPanel();
}

void ProtLaunch::bindPanel() {
  bindSkip();
  if (!ui) return;
  connect(ui->launchApplicationEdit, &QLineEdit::textChanged, this, &ProtLaunch::stackToParam_launchApplicationEdit);
  connect(ui->launchArgumentsEdit, &QLineEdit::textChanged, this, &ProtLaunch::stackToParam_launchArgumentsEdit);
  connect(ui->launchFindFileButton, &QAbstractButton::clicked, this, &ProtLaunch::findFile);
}

void ProtLaunch::unbindPanel() {
  unbindSkip();
  if (!ui) return;
  for (QObject* w : {static_cast<QObject*>(ui->launchApplicationEdit), static_cast<QObject*>(ui->launchArgumentsEdit),
                     static_cast<QObject*>(ui->launchFindFileButton)})
    disconnect(w, nullptr, this, nullptr);
}

void ProtLaunch::stackToParam_launchApplicationEdit(const QString& text) {
  stackToParam(launchApplicationEdit, text.toUtf8());
}
void ProtLaunch::stackToParam_launchArgumentsEdit(const QString& text) {
  stackToParam(launchArgumentsEdit, text.toUtf8());
}

void ProtLaunch::findFile() {
  QString path = Settings::folders().homeFolder;
  if (!FileSelect::selectFile(path, QString(), FileSelect::OpenFile, tr("Open Application"))) return;
  if (ui && !path.isEmpty()) ui->launchApplicationEdit->setText(path);
}
