// The Replay, Sweep Label and Trace Buffer steps.
#include "protocol/ProtDisplay.h"

#include "acquisition/SeriesSetup.h"
#include "app/CoreProgram.h"
#include "app/DragBox.h"
#include "base/ExprEval.h"
#include "app/ListBox.h"
#include "base/Decode.h"
#include "base/NumberParse.h"
#include "protocol/ProtEditor.h"
#include "protocol/ProtocolForm.h"
#include "settings/Setup.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"

#include <QtCore/QThread>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <cstring>

namespace {

QByteArray Body(const QByteArray& text) {
  QList<QByteArray> parts;
  for (const QByteArray& p : text.split(':'))
    if (!p.isEmpty()) parts << p;
  if (parts.size() < 2) return QByteArray();
  parts.removeFirst();
  return parts.join(':').simplified();
}

QByteArray Finish(QByteArray line, bool skipped) {
  if (line.endsWith(' ')) line.chop(1);
  if (line.endsWith(',')) line.chop(1);
  return skipped ? '#' + line : line;
}

// Splits at commas outside double quotes, so that an equation keeps its commas.
QList<QByteArray> SplitFields(const QByteArray& body) {
  QList<QByteArray> fields;
  QByteArray current;
  bool quoted = false;
  for (char c : body) {
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) {
      fields << current.simplified();
      current.clear();
    } else {
      current += c;
    }
  }
  fields << current.simplified();
  return fields;
}

void Disconnect(QObject* from, QObject* to) {
  if (from) QObject::disconnect(from, nullptr, to, nullptr);
}

const QStringList kOperations = {QStringLiteral("no operation"), QStringLiteral("add to"),
                                 QStringLiteral("subtract from"), QStringLiteral("accumulate in"),
                                 QStringLiteral("deaccumulate from")};

}  // namespace

// ---------------------------------------------------------------- Replay

ProtReplay::ProtReplay(const QByteArray& line, QObject* parent) : ProtEvent(line, parent) {
  type = evReplay;
  title = "Replay";
  parse(line);
  render();
}

void ProtReplay::parse(const QByteArray& text) {
  setParam(replayReplayRadio, false);
  setParam(replaySelectRadio, true);
  setParam(replayCombo, QByteArray("Previous"));
  setParam(replayTarget, QByteArray("Series"));
  setParam(replayMarkedOnly, false);
  setParam(replayWipeOsci, false);
  setParam(replayWipeAnalysis, false);
  const QByteArray body = Body(text);
  if (body.isEmpty()) return;
  QList<QByteArray> items;
  for (const QByteArray& i : body.split(',')) items << i.simplified();
  QByteArray first = items.value(0);
  int options = 0;  // the item where the options start; 0: the first item itself
  if (first == "Nothing") {
    skipped = true;
    options = 1;
  } else {
    if (first.startsWith("Replay")) {
      setParam(replayReplayRadio, true);
      setParam(replaySelectRadio, false);
      first = first.replace("Replay", "").simplified();
    } else if (first.startsWith("Select")) {
      setParam(replayReplayRadio, false);
      setParam(replaySelectRadio, true);
      first = first.replace("Select", "").simplified();
    }
    if (first.startsWith("Next")) {
      setParam(replayCombo, QByteArray("Next"));
      first = first.replace("Next", "").simplified();
    } else if (first.startsWith("Present")) {
      setParam(replayCombo, QByteArray("Present"));
      first = first.replace("Present", "").simplified();
    } else if (first.startsWith("Last") || first.startsWith("Previous")) {
      setParam(replayCombo, QByteArray("Previous"));
      first = first.replace("Last", "").replace("Previous", "").simplified();
    }
    static const QList<QByteArray> levels = {"Root", "Group", "Series", "Sweep", "Trace"};
    if (levels.contains(first)) {
      setParam(replayTarget, first);
      options = 1;
    }
  }
  auto item = [&](int i) { return i == 0 ? first : items.value(i); };
  int i = options;
  for (const auto& option : {std::make_pair("Marked", &replayMarkedOnly), std::make_pair("WipeOsci", &replayWipeOsci),
                             std::make_pair("WipeAnalysis", &replayWipeAnalysis)}) {
    if (item(i) == option.first) {
      setParam(*option.second, true);
      ++i;
    }
  }
}

void ProtReplay::render() {
  QByteArray l = "Replay: ";
  const QByteArray target = param(replayTarget).toByteArray();
  if (QList<QByteArray>{"Root", "Group", "Series", "Sweep", "Trace"}.contains(target)) {
    const QByteArray mode = param(replayReplayRadio).toBool()   ? "Replay"
                            : param(replaySelectRadio).toBool() ? "Select"
                                                                : "";
    l += mode + ' ' + param(replayCombo).toByteArray() + ' ' + target;
  }
  if (param(replayMarkedOnly).toBool()) l += ", Marked";
  if (param(replayWipeOsci).toBool()) l += ", WipeOsci";
  if (param(replayWipeAnalysis).toBool()) l += ", WipeAnalysis";
  line = Finish(l, skipped);
}

void ProtReplay::showPanel() { showPage(ProtocolForm::PageReplay, true); }

void ProtReplay::fillPanel() {
  if (ui) {
    if (ui->replayReplayRadio) ui->replayReplayRadio->setChecked(param(replayReplayRadio).toBool());
    if (ui->replaySelectRadio) ui->replaySelectRadio->setChecked(param(replaySelectRadio).toBool());
    if (ui->replayCombo) ui->replayCombo->setCurrentText(QString::fromUtf8(param(replayCombo).toByteArray()));
    if (ui->replayTarget) ui->replayTarget->setCurrentText(QString::fromUtf8(param(replayTarget).toByteArray()));
    if (ui->replayMarkedOnly) ui->replayMarkedOnly->setChecked(param(replayMarkedOnly).toBool());
    if (ui->replayWipeOsci) ui->replayWipeOsci->setChecked(param(replayWipeOsci).toBool());
    if (ui->replayWipeAnalysis) ui->replayWipeAnalysis->setChecked(param(replayWipeAnalysis).toBool());
  }
  ProtEvent::fillPanel();
}

void ProtReplay::bindPanel() {
  bindSkip();
  if (!ui) return;
  connect(ui->replayReplayRadio, &QRadioButton::toggled, this, &ProtReplay::stackToParam_replayReplayRadio);
  connect(ui->replaySelectRadio, &QRadioButton::toggled, this, &ProtReplay::stackToParam_replaySelectRadio);
  connect(ui->replayCombo, &QComboBox::currentTextChanged, this, &ProtReplay::stackToParam_replayCombo);
  connect(ui->replayTarget, &QComboBox::currentTextChanged, this, &ProtReplay::stackToParam_replayTarget);
  connect(ui->replayMarkedOnly, &QCheckBox::clicked, this, &ProtReplay::stackToParam_replayMarkedOnly);
  connect(ui->replayWipeOsci, &QCheckBox::clicked, this, &ProtReplay::stackToParam_replayWipeOsci);
  connect(ui->replayWipeAnalysis, &QCheckBox::clicked, this, &ProtReplay::stackToParam_replayWipeAnalysis);
}

void ProtReplay::unbindPanel() {
  unbindSkip();
  if (!ui) return;
  for (QObject* w : {static_cast<QObject*>(ui->replayReplayRadio), static_cast<QObject*>(ui->replaySelectRadio),
                     static_cast<QObject*>(ui->replayCombo), static_cast<QObject*>(ui->replayTarget),
                     static_cast<QObject*>(ui->replayMarkedOnly), static_cast<QObject*>(ui->replayWipeOsci),
                     static_cast<QObject*>(ui->replayWipeAnalysis)})
    Disconnect(w, this);
}

void ProtReplay::stackToParam_replayReplayRadio(bool on) {
  if (param(replayReplayRadio).toBool() != on) stackToParam(replayReplayRadio, on);
}
void ProtReplay::stackToParam_replaySelectRadio(bool on) {
  if (param(replaySelectRadio).toBool() != on) stackToParam(replaySelectRadio, on);
}
void ProtReplay::stackToParam_replayCombo(const QString& text) { stackToParam(replayCombo, text.toUtf8()); }
void ProtReplay::stackToParam_replayTarget(const QString& text) { stackToParam(replayTarget, text.toUtf8()); }
void ProtReplay::stackToParam_replayMarkedOnly(bool on) { stackToParam(replayMarkedOnly, on); }
void ProtReplay::stackToParam_replayWipeOsci(bool on) { stackToParam(replayWipeOsci, on); }
void ProtReplay::stackToParam_replayWipeAnalysis(bool on) { stackToParam(replayWipeAnalysis, on); }

bool ProtReplay::execute() {
  if (skipped) return false;
  const QByteArray target = param(replayTarget).toByteArray();
  TreeNode node = nullptr;
  if (target == "Group")
    node = PulsTree::currentGroup;
  else if (target == "Series")
    node = PulsTree::currentSeries;
  else if (target == "Sweep")
    node = PulsTree::currentSweep;
  else if (target == "Trace")
    node = PulsTree::currentTrace;
  if (!node) return false;
  if (editor)
    emit editor->sigReplayEvent(node, param(replayCombo).toByteArray(), param(replayMarkedOnly).toBool(),
                                param(replayReplayRadio).toBool(), param(replayWipeOsci).toBool(),
                                param(replayWipeAnalysis).toBool());
  return true;
}

// ---------------------------------------------------------------- Sweep label

ProtSweepLabel::ProtSweepLabel(const QByteArray& line, QObject* parent) : ProtEvent(line, parent) {
  type = evSweepLabel;
  title = "Sweep Label";
  parse(line);
  render();
}

QByteArray ProtSweepLabel::cutLabel(const QByteArray& label, int bytes) {
  if (label.size() <= bytes) return label;
  int end = std::max(0, bytes);
  // Step back over continuation bytes so that no character is split.
  while (end > 0 && (uchar(label[end]) & 0xC0) == 0x80) --end;
  return label.left(end);
}

void ProtSweepLabel::parse(const QByteArray& text) {
  setParam(sweepLabelLabel, QByteArray());
  setParam(sweepLabelTarget, QByteArray("Set in next Sweep"));
  QByteArray body = Body(text);
  if (body.isEmpty()) return;
  if (body.split(' ').value(0) == "selected") {
    setParam(sweepLabelTarget, QByteArray("Set in selected Sweep"));
    body = body.mid(9);
  }
  if (body.size() >= 2 && body.startsWith('"') && body.endsWith('"'))
    setParam(sweepLabelLabel, body.mid(1, body.size() - 2));
}

void ProtSweepLabel::render() {
  QByteArray l = "SweepLabel: ";
  const QByteArray label = param(sweepLabelLabel).toByteArray();
  if (param(sweepLabelTarget).toByteArray() == "Set in selected Sweep" && !label.isEmpty()) l += "selected ";
  l += label.isEmpty() ? QByteArray("UNDEFINED") : '"' + label + '"';
  line = skipped ? '#' + l : l;
}

void ProtSweepLabel::showPanel() { showPage(ProtocolForm::PageSweepLabel, true); }

void ProtSweepLabel::fillPanel() {
  if (ui) {
    if (ui->sweepLabelLabel) ui->sweepLabelLabel->setText(QString::fromUtf8(param(sweepLabelLabel).toByteArray()));
    if (ui->sweepLabelTarget)
      ui->sweepLabelTarget->setCurrentText(QString::fromUtf8(param(sweepLabelTarget).toByteArray()));
  }
  ProtEvent::fillPanel();
}

void ProtSweepLabel::bindPanel() {
  bindSkip();
  if (!ui) return;
  connect(ui->sweepLabelLabel, &QLineEdit::textChanged, this, &ProtSweepLabel::stackToParam_sweepLabelLabel);
  connect(ui->sweepLabelTarget, &QComboBox::currentTextChanged, this,
          &ProtSweepLabel::stackToParam_sweepLabelTarget);
}

void ProtSweepLabel::unbindPanel() {
  unbindSkip();
  if (!ui) return;
  Disconnect(ui->sweepLabelLabel, this);
  Disconnect(ui->sweepLabelTarget, this);
}

void ProtSweepLabel::stackToParam_sweepLabelLabel(const QString& text) { stackToParam(sweepLabelLabel, text.toUtf8()); }
void ProtSweepLabel::stackToParam_sweepLabelTarget(const QString& text) {
  stackToParam(sweepLabelTarget, text.toUtf8());
}

bool ProtSweepLabel::execute() {
  if (skipped) return false;
  const QByteArray label = param(sweepLabelLabel).toByteArray();
  if (label.isEmpty()) return false;
  const QByteArray target = param(sweepLabelTarget).toByteArray();
  // The sweep record's label field holds 31 bytes and a terminating zero.
  const QByteArray cut = cutLabel(label, 31);
  if (target == "Set in selected Sweep") {
    TreeNode sweep = PulsTree::currentSweep;
    if (!sweep) return false;
    Puls::SweepRec* rec = Puls::sweep(sweep);
    std::memset(rec->Label, 0, sizeof rec->Label);
    std::memcpy(rec->Label, cut.constData(), size_t(cut.size()));
    if (editor) emit editor->sigSyncNode(sweep);
    return true;
  }
  if (target == "Set in next Sweep") SeriesSetup::SetPendingSweepLabel(cut.constData());
  return true;
}

// ---------------------------------------------------------------- Trace buffer

ProtTraceBuffer::ProtTraceBuffer(const QByteArray& line, QObject* parent) : ProtEvent(line, parent) {
  traceCount = std::max(0, int(Setup::shownTraces()));
  type = evTraceBuffer;
  title = "Trace Buffer";
  parse(line);
  render();
  connectResult();
}

ProtTraceBuffer::ProtTraceBuffer(const ProtTraceBuffer& other) : ProtEvent(other), traceCount(other.traceCount) {
  connectResult();
}

void ProtTraceBuffer::connectResult() {
  connect(this, &ProtEvent::sigEquationEditDone, this, &ProtTraceBuffer::equationResult,
          Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
}

void ProtTraceBuffer::parse(const QByteArray& text) {
  setParam(bufferClearBuffer, false);
  setParam(bufferSource, QByteArray("Trace-1"));
  setParam(bufferOperation, QByteArray("no operation"));
  setParam(bufferTarget, QByteArray("Buffer-1"));
  setParam(bufferReplace, 0);
  setParam(bufferOperation2, QByteArray("no operation"));
  setParam(bufferScaleFactor, 0.0);
  setParam(bufferScaleOffset, 0.0);
  setParam(bufferEquation, QByteArray());
  setParam(bufferUpdateDisplay, false);
  setParam(bufferUpdateAnalysis, false);
  const QByteArray body = Body(text);
  if (body.isEmpty()) return;
  const QList<QByteArray> fields = SplitFields(body);
  auto field = [&](int i) { return fields.value(i); };
  int i = 0;
  QByteArray F = field(0);
  if (F.startsWith("Trace-") || F.startsWith("SBuffer-")) {
    const QList<QByteArray> words = F.split(' ');
    if (words.size() < 4) return;
    setParam(bufferSource, words[0]);
    const QByteArray op = words[1] + ' ' + words[2];
    if (kOperations.mid(1).contains(QString::fromUtf8(op))) {
      setParam(bufferOperation, op);
      F = words[3];
    }
  }
  if (F.startsWith("Buffer-")) {
    setParam(bufferTarget, F);
    i = 1;
    F = field(1);
  }
  if (F == "clear") {
    setParam(bufferClearBuffer, true);
    F = field(++i);
  }
  if (F.startsWith("scale(")) {
    QByteArray rest = F.mid(6);
    QByteArray mode;
    if (rest.startsWith('T')) {
      mode = "scale trace";
      rest = rest.mid(3);
    } else if (rest.startsWith('B')) {
      mode = "scale buffer";
      rest = rest.mid(3);
    }
    double factor = 0;
    // The operation is taken only with its factor: without one the trace would be
    // multiplied by the default 0.
    if (TextToReal(rest.simplified(), &factor) != -1) return;
    if (!mode.isEmpty()) setParam(bufferOperation2, mode);
    setParam(bufferScaleFactor, factor);
    F = field(i + 1);
    double offset = 0;
    if (F.isEmpty() || TextToReal(F, &offset) != -1) return;
    setParam(bufferScaleOffset, offset);
    i += 2;
    F = field(i);
  }
  if (F.startsWith("Replace-")) {
    int32_t k = 0;
    if (TextToInt(F.mid(8), &k) != -1 || k < 0 || k > traceCount) return;
    setParam(bufferReplace, k);
    F = field(++i);
  }
  if (F == "Osci") {
    setParam(bufferUpdateDisplay, true);
    F = field(++i);
  }
  if (F == "Analysis") {
    setParam(bufferUpdateAnalysis, true);
    F = field(++i);
  }
  if (F.startsWith("equation=")) {
    setParam(bufferOperation2, QByteArray("equation"));
    QByteArray rest = F.mid(9);
    if (rest.size() >= 2 && rest.startsWith('"') && rest.endsWith('"'))
      rest = rest.mid(1, rest.size() - 2);
    else if (rest == "UNDEFINED")
      rest.clear();
    setParam(bufferEquation, rest);
  }
}

void ProtTraceBuffer::render() {
  QByteArray l = "TraceBuffer:";
  const QByteArray op = param(bufferOperation).toByteArray();
  if (!op.isEmpty() && op != "no operation") l += ' ' + param(bufferSource).toByteArray() + ' ' + op;
  l += ' ' + param(bufferTarget).toByteArray();
  if (param(bufferClearBuffer).toBool()) l += ", clear";
  const QByteArray op2 = param(bufferOperation2).toByteArray();
  if (op2 == "scale trace" || op2 == "scale buffer") {
    auto number = [](double v, const DragBox* box) {
      return Decode::engineering(v, box ? box->myDigits() : 6, true).simplified().replace(" ", "");
    };
    l += op2 == "scale trace" ? ", scale(T)=" : ", scale(B)=";
    l += number(param(bufferScaleFactor).toDouble(), ui ? ui->bufferScaleFactor : nullptr) + ", " +
         number(param(bufferScaleOffset).toDouble(), ui ? ui->bufferScaleOffset : nullptr);
  }
  const int replace = param(bufferReplace).toInt();
  if (replace > 0) l += ", Replace-" + QByteArray::number(replace);
  if (param(bufferUpdateDisplay).toBool()) l += ", Osci";
  if (param(bufferUpdateAnalysis).toBool()) l += ", Analysis";
  if (op2 == "equation") {
    l += ", equation=";
    const QByteArray eq = param(bufferEquation).toByteArray();
    if (!eq.isEmpty()) l += '"' + eq + '"';
  }
  line = Finish(l, skipped);
}

void ProtTraceBuffer::showPanel() { showPage(ProtocolForm::PageTraceBuffer, true); }

void ProtTraceBuffer::showOperation2(const QByteArray& operation) {
  if (!ui) return;
  if (ui->bufferFacOffsetFrame) ui->bufferFacOffsetFrame->setVisible(operation.startsWith("scale"));
  if (ui->bufferEqFrame) ui->bufferEqFrame->setVisible(operation.startsWith("equation"));
}

void ProtTraceBuffer::fillPanel() {
  if (ui) {
    if (ui->bufferClearBuffer) ui->bufferClearBuffer->setChecked(param(bufferClearBuffer).toBool());
    auto select = [](ListBox* box, const QByteArray& text) {
      if (!box) return;
      const int i = box->findText(QString::fromUtf8(text), Qt::MatchExactly | Qt::MatchCaseSensitive);
      if (i >= 0) box->setCurrentIndex(i);
    };
    select(ui->bufferSource, QByteArray(param(bufferSource).toByteArray()).replace("SBuffer-", "Buffer-"));
    select(ui->bufferOperation, param(bufferOperation).toByteArray());
    select(ui->bufferTarget, param(bufferTarget).toByteArray());
    if (ui->bufferReplace) ui->bufferReplace->setCurrentIndex(param(bufferReplace).toInt());
    select(ui->bufferOperation2, param(bufferOperation2).toByteArray());
    if (ui->bufferScaleFactor) ui->bufferScaleFactor->setValue(param(bufferScaleFactor).toDouble());
    if (ui->bufferScaleOffset) ui->bufferScaleOffset->setValue(param(bufferScaleOffset).toDouble());
    if (ui->bufferEquation) ui->bufferEquation->setText(QString::fromUtf8(param(bufferEquation).toByteArray()));
    if (ui->bufferUpdateDisplay) ui->bufferUpdateDisplay->setChecked(param(bufferUpdateDisplay).toBool());
    if (ui->bufferUpdateAnalysis) ui->bufferUpdateAnalysis->setChecked(param(bufferUpdateAnalysis).toBool());
    showOperation2(param(bufferOperation2).toByteArray());
  }
  ProtEvent::fillPanel();
}

void ProtTraceBuffer::bindPanel() {
  bindSkip();
  if (ui) {
    using IndexSignal = void (QComboBox::*)(int);
    connect(ui->bufferClearBuffer, &QCheckBox::clicked, this, &ProtTraceBuffer::stackToParam_bufferClearBuffer);
    connect(ui->bufferSource, &QComboBox::currentTextChanged, this,
            &ProtTraceBuffer::stackToParam_bufferSource);
    connect(ui->bufferOperation, &QComboBox::currentTextChanged, this,
            &ProtTraceBuffer::stackToParam_bufferOperation);
    connect(ui->bufferTarget, &QComboBox::currentTextChanged, this,
            &ProtTraceBuffer::stackToParam_bufferTarget);
    connect(ui->bufferReplace, IndexSignal(&QComboBox::currentIndexChanged), this,
            &ProtTraceBuffer::stackToParam_bufferReplace);
    connect(ui->bufferOperation2, &QComboBox::currentTextChanged, this,
            &ProtTraceBuffer::stackToParam_bufferOperation2);
    connect(ui->bufferScaleFactor, &DragBox::sigRValueChanged, this, &ProtTraceBuffer::stackToParam_bufferScaleFactor);
    connect(ui->bufferScaleOffset, &DragBox::sigRValueChanged, this, &ProtTraceBuffer::stackToParam_bufferScaleOffset);
    connect(ui->bufferEquation, &QLineEdit::textChanged, this, &ProtTraceBuffer::stackToParam_bufferEquation);
    connect(ui->bufferUpdateDisplay, &QCheckBox::clicked, this, &ProtTraceBuffer::stackToParam_bufferUpdateDisplay);
    connect(ui->bufferUpdateAnalysis, &QCheckBox::clicked, this, &ProtTraceBuffer::stackToParam_bufferUpdateAnalysis);
    connect(ui->bufferEquationEdit, &QToolButton::clicked, this, &ProtTraceBuffer::editEquation);
  }
  setBoundPanelEvent(this);
}

void ProtTraceBuffer::unbindPanel() {
  unbindSkip();
  if (ui)
    for (QObject* w :
         {static_cast<QObject*>(ui->bufferClearBuffer), static_cast<QObject*>(ui->bufferSource),
          static_cast<QObject*>(ui->bufferOperation), static_cast<QObject*>(ui->bufferTarget),
          static_cast<QObject*>(ui->bufferReplace), static_cast<QObject*>(ui->bufferOperation2),
          static_cast<QObject*>(ui->bufferScaleFactor), static_cast<QObject*>(ui->bufferScaleOffset),
          static_cast<QObject*>(ui->bufferEquation), static_cast<QObject*>(ui->bufferUpdateDisplay),
          static_cast<QObject*>(ui->bufferUpdateAnalysis), static_cast<QObject*>(ui->bufferEquationEdit)})
      Disconnect(w, this);
  clearBoundPanelEvent(this);
}

void ProtTraceBuffer::stackToParam_bufferClearBuffer(bool on) { stackToParam(bufferClearBuffer, on); }
void ProtTraceBuffer::stackToParam_bufferSource(const QString& text) {
  // A buffer as source carries its own prefix, so that the line tells it from the target.
  QByteArray t = text.toUtf8();
  if (t.startsWith("Buffer-")) t.replace("Buffer-", "SBuffer-");
  stackToParam(bufferSource, t);
}
void ProtTraceBuffer::stackToParam_bufferOperation(const QString& text) {
  stackToParam(bufferOperation, text.toUtf8());
}
void ProtTraceBuffer::stackToParam_bufferTarget(const QString& text) { stackToParam(bufferTarget, text.toUtf8()); }
void ProtTraceBuffer::stackToParam_bufferReplace(int index) { stackToParam(bufferReplace, std::max(0, index)); }
void ProtTraceBuffer::stackToParam_bufferOperation2(const QString& text) {
  showOperation2(text.toUtf8());
  stackToParam(bufferOperation2, text.toUtf8());
}
void ProtTraceBuffer::stackToParam_bufferScaleFactor(double value) { stackToParam(bufferScaleFactor, value); }
void ProtTraceBuffer::stackToParam_bufferScaleOffset(double value) { stackToParam(bufferScaleOffset, value); }
void ProtTraceBuffer::stackToParam_bufferEquation(const QString& text) {
  const QByteArray eq = text.toUtf8();
  char err[128] = {};
  int32_t pos = 0;
  QString problem;
  if (!eq.trimmed().isEmpty() && !ExprEval::CheckSyntax(eq.constData(), eq.size(), err, sizeof err - 1, &pos))
    problem = QString::fromUtf8(err) + QStringLiteral(" at position %1").arg(pos + 1);
  if (ui && ui->bufferEquation && isBoundPanelEvent(this)) {
    // Shown at the field while the text is typed; the text is stored all the same.
    ui->bufferEquation->setToolTip(problem);
    ui->bufferEquation->setStyleSheet(problem.isEmpty() ? QString() : QStringLiteral("color: red"));
  } else if (!problem.isEmpty()) {
    CoreProgram::note(problem);
  }
  stackToParam(bufferEquation, eq);
}
void ProtTraceBuffer::stackToParam_bufferUpdateDisplay(bool on) { stackToParam(bufferUpdateDisplay, on); }
void ProtTraceBuffer::stackToParam_bufferUpdateAnalysis(bool on) { stackToParam(bufferUpdateAnalysis, on); }

void ProtTraceBuffer::editEquation() {
  openEquationEditor("TraceBuffer event equation", param(bufferEquation).toByteArray().left(kEquationLimit),
                     kEquationLimit, true);
}

void ProtTraceBuffer::equationResult() {
  if (QThread::currentThread() != thread()) return;
  if (ui && ui->bufferEquation && isBoundPanelEvent(this))
    ui->bufferEquation->setText(QString::fromUtf8(equationText));
  else
    stackToParam(bufferEquation, equationText);
}

bool ProtTraceBuffer::execute() {
  if (skipped) return false;
  auto position = [](ListBox* box, const QByteArray& text) {
    return box ? box->findText(QString::fromUtf8(text), Qt::MatchExactly | Qt::MatchCaseSensitive) : -1;
  };
  // The panel shows a source buffer without its "S".
  const QByteArray source = QByteArray(param(bufferSource).toByteArray()).replace("SBuffer-", "Buffer-");
  const int s = position(ui ? ui->bufferSource : nullptr, source);
  const int t = position(ui ? ui->bufferTarget : nullptr, param(bufferTarget).toByteArray());
  const int o = position(ui ? ui->bufferOperation : nullptr, param(bufferOperation).toByteArray());
  if (s < 0 || t < 0 || o < 0) return false;
  const QByteArray op2 = param(bufferOperation2).toByteArray();
  const int mode = op2 == "scale trace" || op2 == "scale buffer" ? 1 : op2 == "equation" ? 2 : 0;
  if (ProtDisplayLinks().traceBufferEvent)
    ProtDisplayLinks().traceBufferEvent(param(bufferScaleFactor).toDouble(), param(bufferScaleOffset).toDouble(),
                                        param(bufferEquation).toByteArray(), s, t, o, param(bufferReplace).toInt(),
                                        op2 == "scale buffer", mode, param(bufferClearBuffer).toBool(),
                                        param(bufferUpdateDisplay).toBool(), param(bufferUpdateAnalysis).toBool());
  return true;
}
