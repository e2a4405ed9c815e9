#include "protocol/ProtEvent.h"

#include "app/ActionPool.h"
#include "app/ParserDialog.h"
#include "base/EquationFunctions.h"
#include "protocol/ProtEditor.h"
#include "protocol/ProtocolForm.h"
#include "protocol/ProtocolModel.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QStackedWidget>

QPointer<ProtEvent> ProtEvent::boundEvent;

namespace {
const char kSkipKey[] = "Protocol_Skip";
const char kSkipSlot[] = "1stackToParam_skip( bool )";
}  // namespace

QDataStream& operator<<(QDataStream& out, ProtEvent* const& event) {
  out << qint64(reinterpret_cast<quintptr>(event));
  return out;
}

QDataStream& operator>>(QDataStream& in, ProtEvent*& event) {
  qint64 address = 0;
  in >> address;
  event = reinterpret_cast<ProtEvent*>(quintptr(address));
  return in;
}

void ProtEvent::registerMetaType() {
  static const bool once = [] {
    qRegisterMetaType<ProtEvent*>("ProtEvent*");
    qRegisterMetaTypeStreamOperators<ProtEvent*>("ProtEvent*");
    return true;
  }();
  (void)once;
}

ProtEvent::ProtEvent(const QByteArray& text, QObject* parent) : QObject(parent) {
  skipped = text.trimmed().startsWith('#');
  editor = qobject_cast<ProtEditor*>(parent);
  if (editor) {
    ui = editor->form();
    model = editor->protocolModel();
    actions = editor->program();
    registerMetaType();
  }
}

ProtEvent::ProtEvent(const ProtEvent& other)
    : QObject(other.parent()),
      params(other.params),
      line(other.line),
      skipped(other.skipped),
      title(other.title),
      ui(other.ui),
      editor(other.editor),
      model(other.model),
      opensBlock(other.opensBlock),
      closesBlock(other.closesBlock),
      type(other.type),
      unsupported(other.unsupported),
      actions(other.actions) {
  registerMetaType();
}

ProtEvent::~ProtEvent() = default;

void ProtEvent::fillPanel() {
  if (ui) ui->commandName->setText(QString::fromUtf8(title));
  if (actions) actions->setCheck(kSkipKey, skipped);
}

void ProtEvent::openPanel() {
  showPanel();
  fillPanel();
  bindPanel();
}

void ProtEvent::updateModelItem() {
  if (model) model->updateEventRow(this);
}

void ProtEvent::setSkip(bool on) {
  skipped = on;
  render();
  updateModelItem();
}

void ProtEvent::stackToParam_skip(bool on) { setSkip(on); }

void ProtEvent::stackToParam(const QByteArray& name, const QVariant& value) {
  params.insert(name, value);
  render();
  updateModelItem();
}

void ProtEvent::showPage(int page, bool skipVisible) {
  if (ui) ui->stackedWidget->setCurrentIndex(page);
  if (actions) actions->setVisible(kSkipKey, skipVisible);
}

void ProtEvent::bindSkip() {
  if (actions) actions->connectToggle(kSkipKey, this, kSkipSlot, skipped);
}

void ProtEvent::unbindSkip() {
  if (actions) actions->disconnectToggle(kSkipKey, this, kSkipSlot);
}

bool ProtEvent::numericControlValue(Action* a, double* value) {
  switch (a->widgetType()) {
    case Action::switchButton: case Action::radiobutton: case Action::checkbox: case Action::menu: {
      bool on = false;
      if (!a->legacyBool(on)) on = a->isChecked();
      *value = on ? 1 : 0;
      return true;
    }
    case Action::multicheck: {
      ushort w = 0;
      if (!a->legacyBits(w)) w = a->multiCheckValue();
      *value = w;
      return true;
    }
    case Action::drag: {
      double d = 0;
      if (!a->legacyReal(d)) d = a->dragValue();
      *value = d;
      return true;
    }
    case Action::list: {
      int i = 0;
      if (!a->legacyListIndex(i)) i = a->listIndex();
      *value = i;
      return true;
    }
    default: return false;
  }
}

bool ProtEvent::openEquationEditor(const QByteArray& title, const QByteArray& equation, int maxLength) {
  const QPointer<ProtEvent> asker(this);
  return ParserDialog::Show(title, equation, maxLength, QByteArray(), &EquationFunctions::ResolveName,
                            [asker](const QByteArray& text) { emitEquationEditDone(asker, text); }) == 0;
}

void ProtEvent::emitEquationEditDone(const QPointer<ProtEvent>& asker, const QByteArray& equation) {
  if (!asker) return;
  // Carried to the step's thread; a step deleted meanwhile receives nothing.
  QMetaObject::invokeMethod(
      asker.data(),
      [asker, equation] {
        if (!asker) return;
        asker->equationText = equation;
        emit asker->sigEquationEditDone();
      },
      Qt::QueuedConnection);
}
