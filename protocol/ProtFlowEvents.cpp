/*
 * Turns a type code and a line into a step object and runs the steps that steer a protocol. A step
 * parses its line into params, renders params back into the line, and keeps its panel matched
 * through fill, bind, unbind and the slots. The loops and Chain carry state between calls of
 * execute: true keeps them open, false ends them. Repeat and Repeat Sweeps share the counter, the
 * timer and durationPending, and Repeat Sweeps takes its count from the child sweep's sequence.
 * Goto and Goto Mark are thin forms of one label class.
 */
#include "protocol/ProtFlowEvents.h"

#include "protocol/ProtIf.h"
#include "protocol/ProtCyclicVolt.h"
#include "protocol/ProtFileEvents.h"
#include "protocol/ProtSetPgf.h"
#include "protocol/ProtMacro.h"
#include "protocol/ProtDisplay.h"
#include "protocol/ProtAmplifier.h"
#include "protocol/ProtSetDac.h"
#include "protocol/ProtValueEvents.h"

#include "app/Alert.h"
#include "app/DragBox.h"
#include "app/ListBox.h"
#include "protocol/ProtEditor.h"
#include "protocol/ProtSweep.h"
#include "trees/StimRecords.h"
#include "protocol/ProtWait.h"
#include "protocol/ProtocolForm.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QToolButton>

#include <cmath>
#include <limits>

// Whole milliseconds, rounded down and held to 0 to 2147483647: 1.2345 s gives 1234, infinity
// gives the top, a negative value or NaN gives 0.
qint64 ProtDurationMs(double seconds) {
  const double ms = seconds * 1000.0;
  if (!(ms > 0)) return 0;  // also NaN
  const double top = std::numeric_limits<qint32>::max();
  return ms >= top ? qint64(top) : qint64(std::floor(ms));
}

// Keeps six significant digits, so 1234.567 is written 1234.57 and reads back as that.
QByteArray ProtSeconds(double seconds) { return QByteArray::number(seconds, 'g', 6); }

// Leaves *seconds alone when the text does not read. 250ms loses its s, then the m sets the factor
// 0.001 and goes, and 250 gives 0.25; 2ks gives 2000.
bool ProtParseSeconds(QByteArray text, double* seconds) {
  text.replace("s", "");
  double factor = 1.0;
  if (text.contains('m')) {
    text.replace("m", "");
    factor = 0.001;
  } else if (text.contains('k')) {
    text.replace("k", "");
    factor = 1000.0;
  }
  bool ok = false;
  const double value = text.simplified().toDouble(&ok);
  if (ok) *seconds = value * factor;
  return ok;
}

namespace {

// The ":"-separated argument of a line, the keyword dropped; "rest" joins the later parts.
QByteArray Argument(const QByteArray& text, bool rest) {
  QList<QByteArray> parts;
  for (const QByteArray& p : text.split(':'))
    if (!p.isEmpty()) parts << p;
  if (parts.size() < 2) return QByteArray();
  if (!rest) return parts.at(1);
  parts.removeFirst();
  return parts.join(':').simplified();
}

// A blank behind the colon counts as a part, so a Goto line with nothing but a blank there answers
// true. ProtLabelEvent::parse therefore tests for an empty label as well.
bool HasArgument(const QByteArray& text) {
  int n = 0;
  for (const QByteArray& p : text.split(':'))
    if (!p.isEmpty()) ++n;
  return n >= 2;
}

QByteArray Skip(bool skipped, const QByteArray& body) { return skipped ? '#' + body : body; }

}  // namespace

// Gives null for evNone, and passes on what the family factories return. The switch has no
// default, so a compiler can warn about a new type without a case.
ProtEvent* MakeFlowEvent(ProtEventType type, const QByteArray& line, QObject* parent) {
  switch (type) {
    case evRepeat: return new ProtRepeat(line, parent);
    // Made without its sweep step; until childEvent is set, execute answers false.
    case evRepeatSweeps: return new ProtRepeatSweeps(line, nullptr, parent);
    case evBreak: return new ProtBreak(line, parent);
    case evGoto: return new ProtGoto(line, parent);
    case evGotoMark: return new ProtGotoMark(line, parent);
    case evElse: return new ProtElse(line, parent);
    case evChain: return new ProtChain(line, parent);
    case evWait: return new ProtWait(line, parent);
    case evIf: return new ProtIf(line, parent);
    case evElseIf: return new ProtElseIf(line, parent);
    case evMacro: return new ProtMacro(line, parent);
    case evLaunch: return new ProtLaunch(line, parent);
    // The value steps.
    case evSetValue:
    case evWriteValue:
    case evShowDialog: return MakeValueEvent(type, line, parent);
    // The display and analysis steps.
    case evDisplay:
    case evAnalysis:
    case evDigFilter:
    case evReplay:
    case evSweepLabel:
    case evTraceBuffer: return MakeDisplayEvent(type, line, parent);
    // The amplifier, test-pulse, solution and output steps.
    case evAmplifier:
    case evTestPulse:
    case evTestPulseProps:
    case evSolutions:
    case evSolChanger: return MakeAmplifierEvent(type, line, parent);
    case evSetDac:
    case evSetDigOut:
    case evSetDigWord: return MakeOutputEvent(type, line, parent);
    // The file steps.
    case evExport:
    case evFileOperation: return MakeFileEvent(type, line, parent);
    // The acquisition steps.
    case evSweep: return new ProtSweep(line, parent);
    case evSeries: return new ProtSeries(line, parent);
    case evCyclicVolt: return new ProtCyclicVolt(line, parent);
    case evSetPgf: return new ProtSetPgf(line, parent);
    case evRepeatCV: return new ProtRepeatCV(line, nullptr, parent);
    // The small steps.
    case evAnnotation: return new ProtAnnotation(line, parent);
    case evBeep: return new ProtBeep(line, parent);
    case evClearKey: return new ProtClearKey(line, parent);
    case evEnd: return new ProtEndEvent(line, parent);
    case evNone: break;
  }
  return nullptr;
}

// ---------------------------------------------------------------- Else

ProtElse::ProtElse(const QByteArray& text, QObject* parent) : ProtEvent(text, parent) {
  type = evElse;
  title = ProtEventKindOf(evElse).title;
  opensBlock = true;
  render();
}

void ProtElse::showPanel() { showPage(ProtEventKindOf(evElse).page, true); }

// ---------------------------------------------------------------- Repeat

ProtRepeat::ProtRepeat(QObject* parent) : ProtEvent(QByteArray(), parent) { opensBlock = true; }

ProtRepeat::ProtRepeat(const QByteArray& text, QObject* parent) : ProtEvent(text, parent) {
  opensBlock = true;
  type = evRepeat;
  title = "Repeat";
  parse(text);
  render();
}

// The loop timer is not copied, so a copy does not wait out a period that the original began.
ProtRepeat::ProtRepeat(const ProtRepeat& other)
    : ProtEvent(other), repeatCounter(other.repeatCounter), durationPending(other.durationPending) {}

// Reads lines such as REPEAT: 10 x 5s, inc. 1s or REPEAT: inf 5s. The old params are removed
// first, and a period or increment that does not read stays absent, so hasParam tells render what
// the line had.
void ProtRepeat::parse(const QByteArray& text) {
  const QByteArray argument = Argument(text, false);
  const QList<QByteArray> commaParts = argument.split(',');
  const QByteArray loopText = commaParts.size() > 1 ? commaParts.at(0) : argument;
  const QByteArray incText = commaParts.size() > 1 ? commaParts.at(1) : QByteArray();
  for (const QByteArray& n : {repeatMode, repeatCount, repeatDuration, repeatIncrement}) params.remove(n);
  QByteArray periodText;
  if (!loopText.contains("inf")) {
    params.insert(repeatMode, 0);
    // In 10 x 5s the text before the x gives the count 10 and the text after it the period; both
    // may carry blanks.
    const int x = loopText.indexOf('x');
    if (x > 0) {
      bool ok = false;
      const int count = loopText.left(x).simplified().toInt(&ok);
      // A count that does not read (a fraction, or beyond the 32-bit range) would run the
      // loop 0 times without a word: the row is marked, and the reader reports it.
      if (ok)
        params.insert(repeatCount, count);
      else
        unsupported = true;
      periodText = loopText.mid(x + 1);
    } else {
      periodText = loopText;
    }
  } else {
    params.insert(repeatMode, 1);
    periodText = loopText.mid(loopText.indexOf("inf") + 3);
  }
  double seconds = 0;
  // The period takes no kilo prefix: "k" is not a unit of a loop's period.
  if (!periodText.contains('k') && ProtParseSeconds(periodText, &seconds))
    params.insert(repeatDuration, seconds);
  if (incText.contains("inc.")) {
    // The word has to go first: ProtParseSeconds takes out unit letters but no words.
    QByteArray t = incText;
    t.replace("inc.", "");
    if (!t.contains('k') && ProtParseSeconds(t, &seconds)) params.insert(repeatIncrement, seconds);
  }
}

void ProtRepeat::render() {
  QByteArray body = "REPEAT: ";
  const QVariant m = params.value(repeatMode);
  if (m.isValid() && m.toInt() == 1)
    body += "inf ";
  else if (!m.isValid() || m.toInt() == 0)
    body += QByteArray::number(params.value(repeatCount).toInt()) + " x ";
  if (hasParam(repeatDuration)) body += ProtSeconds(params.value(repeatDuration).toDouble()) + "s";
  if (hasParam(repeatIncrement))
    body += ", inc. " + ProtSeconds(params.value(repeatIncrement).toDouble()) + "s";
  line = Skip(skipped, body);
}

// Takes the param's name because Repeat Sweeps keeps its period under another key. A missing
// period counts as 0 ms, so such a loop does not wait. With 2 s and 1500 ms gone, 500 ms remain
// and the answer is true.
bool ProtRepeat::passStillRunning(const QByteArray& durationName) const {
  if (!loopTimer || !loopTimer->isValid()) return false;
  return ProtDurationMs(params.value(durationName).toDouble()) - loopTimer->elapsed() > 0;
}

// One call decides one step of the loop. True with durationPending set means wait, the pass before
// is still within its period; true without it starts a pass; false ends the loop.
bool ProtRepeat::execute() {
  if (skipped || params.isEmpty()) return false;
  const int m = params.value(repeatMode).toInt();
  const int count = params.value(repeatCount).toInt();
  // The >= lets the last pass wait out its period too: with count 3 and counter 3 no pass is left
  // to start, but the loop must not end early.
  const bool mayContinue = (m == 0 && count >= repeatCounter) || m == 1;
  if (mayContinue && repeatCounter > 0 && loopTimer && passStillRunning(repeatDuration)) {
    durationPending = true;
    return true;
  }
  durationPending = false;
  // With count 3 the counter goes 1, 2, 3 over three starts; then 3 < 3 fails and the loop ends.
  // Mode 1 has no end of its own here.
  if ((m == 0 && repeatCounter < count) || m == 1) {
    ++repeatCounter;
    if (!loopTimer) loopTimer.reset(new QElapsedTimer);
    // Restarted at each pass, so the period runs from start to start and not from the end of the
    // pass's steps.
    loopTimer->start();
    return true;
  }
  // Back to the initial state, so the loop can be entered again, for instance inside an outer
  // loop.
  repeatCounter = 0;
  loopTimer.reset();
  return false;
}

void ProtRepeat::showPanel() { showPage(ProtocolForm::PageRepeat, true); }

void ProtRepeat::fillPanel() {
  if (ui) {
    ui->repeatIncrement->hide();
    ui->repeatIncrementLabel->hide();
    if (hasParam(repeatMode)) {
      ui->repeatMode->setCurrentIndex(mode());
      ui->repeatCount->setValue(params.value(repeatCount).toInt());
      ui->repeatCount->setVisible(mode() == 0);
      ui->repeatRepeatsLabel->setVisible(mode() == 0);
    }
    ui->repeatDuration->setValue(params.value(repeatDuration).toDouble());
    ui->repeatIncrement->setValue(params.value(repeatIncrement).toDouble());
  }
  ProtEvent::fillPanel();
}

void ProtRepeat::bindPanel() {
  bindSkip();
  if (!ui) return;
  connect(ui->repeatMode, &ListBox::sigIndexChanged, this, &ProtRepeat::stackToParam_repeatMode);
  connect(ui->repeatCount, qOverload<int>(&QSpinBox::valueChanged), this,
          &ProtRepeat::stackToParam_repeatCount);
  connect(ui->repeatDuration, &DragBox::sigRValueChanged, this, &ProtRepeat::stackToParam_repeatDuration);
  connect(ui->repeatIncrement, &DragBox::sigRValueChanged, this,
          &ProtRepeat::stackToParam_repeatIncrement);
}

void ProtRepeat::unbindPanel() {
  unbindSkip();
  if (!ui) return;
  for (QObject* w : {static_cast<QObject*>(ui->repeatMode), static_cast<QObject*>(ui->repeatCount),
                     static_cast<QObject*>(ui->repeatDuration), static_cast<QObject*>(ui->repeatIncrement)})
    disconnect(w, nullptr, this, nullptr);
}

void ProtRepeat::stackToParam_repeatMode(int value) {
  // Follows the rule of fillPanel: the count and its label show for mode 0 alone.
  if (ui && (value == 0 || value == 1)) {
    ui->repeatCount->setVisible(value == 0);
    ui->repeatRepeatsLabel->setVisible(value == 0);
  }
  stackToParam(repeatMode, value);
}
void ProtRepeat::stackToParam_repeatCount(int value) { stackToParam(repeatCount, value); }
void ProtRepeat::stackToParam_repeatDuration(double value) { stackToParam(repeatDuration, value); }
// An increment of 0 is no increment: stored empty, it reads as absent and is not written.
void ProtRepeat::stackToParam_repeatIncrement(double value) {
  stackToParam(repeatIncrement, value != 0 ? QVariant(value) : QVariant());
}

// ---------------------------------------------------------------- Repeat Sweeps

ProtRepeatSweeps::ProtRepeatSweeps(const QByteArray& text, ProtEvent* step, QObject* parent)
    : ProtRepeat(parent), childEvent(step && step->type == evSweep ? step : nullptr) {
  // A step of another type than evSweep is not kept; childEvent is then null and the loop does not
  // run.
  type = evRepeatSweeps;
  title = "Repeat Sweeps";
  // The base constructor got no text, so the # mark has to be read here.
  skipped = text.trimmed().startsWith('#');
  parse(text);
  render();
}

void ProtRepeatSweeps::parse(const QByteArray& text) {
  QByteArray t = text;
  t.replace("sweeps", "");
  const QList<QByteArray> commaParts = Argument(t, false).split(',');
  params.remove(repeatSweepDuration);
  params.remove(repeatSweepIncrement);
  double seconds = 0;
  if (!commaParts.at(0).contains('k') && ProtParseSeconds(commaParts.at(0), &seconds))
    params.insert(repeatSweepDuration, seconds);
  if (commaParts.size() > 1 && commaParts.at(1).contains("inc.")) {
    QByteArray inc = commaParts.at(1);
    inc.replace("inc.", "");
    if (!inc.contains('k') && ProtParseSeconds(inc, &seconds)) params.insert(repeatSweepIncrement, seconds);
  }
}

// No count is written, because it comes from the child's sequence when the loop runs.
void ProtRepeatSweeps::render() {
  QByteArray body = "REPEAT: sweeps ";
  if (hasParam(repeatSweepDuration)) body += ProtSeconds(params.value(repeatSweepDuration).toDouble()) + "s";
  if (hasParam(repeatSweepIncrement))
    body += ", inc. " + ProtSeconds(params.value(repeatSweepIncrement).toDouble()) + "s";
  line = Skip(skipped, body);
}

bool ProtRepeatSweeps::execute() {
  // The pass count follows the sweeps of the child's stimulus sequence; without the
  // acquire-each-sweep step there is nothing to repeat.
  auto* sweep = qobject_cast<ProtSweep*>(childEvent.data());
  if (skipped || params.isEmpty() || !sweep) return false;
  if (!sweep->resolveSequence()) {
    // The loop is left before its sweep runs: say why, or a mistyped name records nothing
    // without a word.
    sweep->writeCritical();
    // Cleared so that the failure ends this entry into the loop and not the next one as well.
    sweep->aborted = false;
    return false;
  }
  // An abort of the sweep ends the loop once; the flag is used up here.
  if (sweep->aborted) {
    sweep->aborted = false;
    return false;
  }
  // The count is read from the sequence at each call, after resolveSequence has succeeded, so a
  // change to it between passes takes effect.
  const int n = static_cast<const Stim::SequenceRec*>(sweep->sequence)->sweeps;
  if (n < 0) return false;
  // Catches up with the child when it is ahead: with sweepNumber 5 the counter rises to 4, and the
  // next pass is the fifth. The counter is not lowered here.
  if (repeatCounter < sweep->sweepNumber - 1) repeatCounter = sweep->sweepNumber - 1;
  // The same wait as in ProtRepeat::execute, with the sweep count in place of the loop count; >=
  // again covers the last pass.
  if (n >= repeatCounter && loopTimer && repeatCounter > 0 && passStillRunning(repeatSweepDuration)) {
    durationPending = true;
    return true;
  }
  durationPending = false;
  if (repeatCounter >= n) {
    repeatCounter = 0;
    loopTimer.reset();
    return false;
  }
  ++repeatCounter;
  if (!loopTimer) loopTimer.reset(new QElapsedTimer);
  loopTimer->start();
  return true;
}

void ProtRepeatSweeps::showPanel() { showPage(ProtocolForm::PageRepeatSweeps, true); }

void ProtRepeatSweeps::fillPanel() {
  if (ui) {
    ui->repeatSweepIncrement->hide();
    ui->repeatSwIncrLabel->hide();
    ui->repeatSweepDuration->setValue(params.value(repeatSweepDuration).toDouble());
    ui->repeatSweepIncrement->setValue(params.value(repeatSweepIncrement).toDouble());
  }
  ProtEvent::fillPanel();
}

void ProtRepeatSweeps::bindPanel() {
  bindSkip();
  if (!ui) return;
  connect(ui->repeatSweepDuration, &DragBox::sigRValueChanged, this,
          &ProtRepeatSweeps::stackToParam_repeatSwpDuration);
  connect(ui->repeatSweepIncrement, &DragBox::sigRValueChanged, this,
          &ProtRepeatSweeps::stackToParam_repeatSwpIncrement);
}

void ProtRepeatSweeps::unbindPanel() {
  unbindSkip();
  if (!ui) return;
  disconnect(ui->repeatSweepDuration, nullptr, this, nullptr);
  disconnect(ui->repeatSweepIncrement, nullptr, this, nullptr);
}

void ProtRepeatSweeps::stackToParam_repeatSwpDuration(double v) { stackToParam(repeatSweepDuration, v); }
void ProtRepeatSweeps::stackToParam_repeatSwpIncrement(double v) {
  // 0 is stored as an empty value, as for the plain loop's increment, so render leaves it out.
  stackToParam(repeatSweepIncrement, v != 0 ? QVariant(v) : QVariant());
}

// ---------------------------------------------------------------- Break

ProtBreak::ProtBreak(const QByteArray& text, QObject* parent) : ProtEvent(text, parent) {
  type = evBreak;
  title = "Break";
  parse(text);
  render();
}

// The words are looked for anywhere in the line and the first match wins. The numbers are also the
// positions in render's word list and in the panel's list.
void ProtBreak::parse(const QByteArray& text) {
  params.remove(breakTypeName);
  if (text.contains("protocol"))
    params.insert(breakTypeName, 0);
  else if (text.contains("repeat"))
    params.insert(breakTypeName, 1);
  else if (text.contains("if"))
    params.insert(breakTypeName, 2);
}

void ProtBreak::render() {
  static const char* const words[] = {"protocol", "repeat", "if"};
  QByteArray body = "Break: ";
  const QVariant t = params.value(breakTypeName);
  if (t.isValid() && t.toInt() >= 0 && t.toInt() <= 2) body += words[t.toInt()];
  line = Skip(skipped, body);
}

// A break whose type did not read ("Break: ") has nothing to act on and is passed over.
bool ProtBreak::execute() { return !skipped && !params.isEmpty(); }

void ProtBreak::showPanel() { showPage(ProtocolForm::PageBreak, true); }

void ProtBreak::fillPanel() {
  if (ui && hasParam(breakTypeName)) ui->breakType->setCurrentIndex(breakType());
  ProtEvent::fillPanel();
}

void ProtBreak::bindPanel() {
  bindSkip();
  if (ui) connect(ui->breakType, &ListBox::sigIndexChanged, this, &ProtBreak::stackToParam_breakType);
}

void ProtBreak::unbindPanel() {
  unbindSkip();
  if (ui) disconnect(ui->breakType, nullptr, this, nullptr);
}

void ProtBreak::stackToParam_breakType(int value) { stackToParam(breakTypeName, value); }

// ---------------------------------------------------------------- Goto and Goto Mark

ProtLabelEvent::ProtLabelEvent(const QByteArray& text, QObject* parent, ProtEventType code,
                               const char* name, const char* keyword, const char* param)
    : ProtEvent(text, parent), labelName(param), m_keyword(keyword) {
  // parse and render called from here are this class's own versions, since the derived part does
  // not exist yet during construction.
  type = code;
  title = name;
  parse(text);
  render();
}

// Three results are told apart: no argument leaves the param absent, Undefined stores an empty
// label, and "Undefined" in quotes is a label of that very name. quoted remembers the marks so
// that render writes them back.
void ProtLabelEvent::parse(const QByteArray& text) {
  params.remove(labelName);
  quoted = false;
  if (!HasArgument(text)) return;
  QByteArray label = Argument(text, true);
  if (label.isEmpty()) return;
  if (label.size() >= 2 && label.startsWith('"') && label.endsWith('"')) {
    label = label.mid(1, label.size() - 2);
    quoted = true;
  } else if (label == "UNDEFINED" || label == "Undefined") {
    label.clear();
  }
  params.insert(labelName, label);
}

// A label "x" with quotes of its own is written ""x"", and parse takes off the outer pair, which
// gives the same label again.
void ProtLabelEvent::render() {
  const QByteArray label = params.value(labelName).toByteArray();
  // Quotes keep what the reader would otherwise change: blanks at the ends (lines are
  // trimmed), the word that means "no label", and quotes of the label's own.
  const bool quote = !label.isEmpty() &&
                     (quoted || label.trimmed() != label || label == "Undefined" || label == "UNDEFINED" ||
                      (label.size() >= 2 && label.startsWith('"') && label.endsWith('"')));
  line = Skip(skipped, QByteArray(m_keyword) + ": " +
                           (label.isEmpty() ? QByteArray("Undefined") : quote ? '"' + label + '"' : label));
}

// Picks the line edit by type, so both label steps share the panel code below. The result may be
// null, which the callers test.
QLineEdit* ProtLabelEvent::edit() const {
  if (!ui) return nullptr;
  return type == evGoto ? ui->gotoEdit : ui->gotoMarkEdit;
}

void ProtLabelEvent::fillPanel() {
  if (QLineEdit* e = edit()) e->setText(QString::fromUtf8(params.value(labelName).toByteArray()));
  ProtEvent::fillPanel();
}

void ProtLabelEvent::bindPanel() {
  bindSkip();
  if (QLineEdit* e = edit()) connect(e, &QLineEdit::textChanged, this, &ProtLabelEvent::stackToParam_label);
}

void ProtLabelEvent::unbindPanel() {
  unbindSkip();
  if (QLineEdit* e = edit()) disconnect(e, nullptr, this, nullptr);
}

void ProtLabelEvent::stackToParam_label(const QString& text) { stackToParam(labelName, text.toUtf8()); }

ProtGoto::ProtGoto(const QByteArray& text, QObject* parent)
    : ProtLabelEvent(text, parent, evGoto, "Goto", "Goto", "gotoEdit") {}

void ProtGoto::showPanel() { showPage(ProtocolForm::PageGoto, true); }

ProtGotoMark::ProtGotoMark(const QByteArray& text, QObject* parent)
    : ProtLabelEvent(text, parent, evGotoMark, "Goto Mark", "Goto_Mark", "gotoMarkEdit") {}

void ProtGotoMark::showPanel() { showPage(ProtocolForm::PageGotoMark, true); }

// ---------------------------------------------------------------- Chain

ProtChain::ProtChain(const QByteArray& text, QObject* parent) : ProtEvent(text, parent) {
  type = evChain;
  title = "Chain Protocol";
  parse(text);
  render();
}

// Reads Chain: "name", return or Chain: Undefined. Text that is neither leaves both params absent,
// and execute then does nothing.
void ProtChain::parse(const QByteArray& text) {
  params.remove(chainProtocolSelection);
  params.remove(chainReturnBox);
  if (!HasArgument(text)) return;
  const QByteArray argument = Argument(text, true);
  if (argument.contains('"')) {
    QList<QByteArray> parts;
    for (const QByteArray& p : argument.split(','))
      if (!p.isEmpty()) parts << p;
    const QByteArray first = parts.isEmpty() ? QByteArray() : parts.at(0).simplified();
    if (first.size() >= 2 && first.startsWith('"') && first.endsWith('"')) {
      params.insert(chainProtocolSelection, first.mid(1, first.size() - 2));
      // The word return counts as the second part alone; in its absence the box is stored as
      // false, so the param exists whenever a name was read.
      params.insert(chainReturnBox, parts.size() > 1 && parts.at(1).simplified() == "return");
    }
  } else if (argument.contains("Undefined") || argument.contains("UNDEFINED")) {
    params.insert(chainProtocolSelection, QByteArray("Undefined"));
    params.insert(chainReturnBox, false);
  }
}

void ProtChain::render() {
  if (!hasParam(chainProtocolSelection)) {
    line = "Chain: ";
    return;
  }
  const QByteArray name = params.value(chainProtocolSelection).toByteArray();
  // Undefined goes without quotes, since that is the form parse looks for; a name has to have
  // them.
  QByteArray body = "Chain: " + (name == "Undefined" ? name : '"' + name + '"');
  if (returnsAfter()) body += ", return";
  line = hasParam(chainReturnBox) ? Skip(skipped, body) : body;
}

// Works as a pair of calls: the first opens the target and answers true, the second answers false
// and readies the step for the next run. chainOpen is set even when no protocol was chosen, so the
// alert comes once per run.
bool ProtChain::execute() {
  if (skipped || params.isEmpty()) return false;
  if (!chainOpen) {
    openProtocol();
    chainOpen = true;
    return true;
  }
  chainOpen = false;
  return false;
}

// Serves execute and the panel's edit button; the button's way leaves chainOpen alone.
void ProtChain::openProtocol() {
  const QByteArray name = params.value(chainProtocolSelection).toByteArray();
  if (name.isEmpty() || name == "Undefined") {
    Alert::Ok("No chain protocol was chosen.");
    return;
  }
  if (editor) editor->openChainTarget(name);
}

void ProtChain::showPanel() { showPage(ProtocolForm::PageChain, true); }

void ProtChain::fillPanel() {
  if (!hasParam(chainProtocolSelection)) return;
  if (ui) {
    const QByteArray name = params.value(chainProtocolSelection).toByteArray();
    // Undefined shows as an empty list text, and with no target there is nothing to return from,
    // so the box is disabled.
    if (name != "Undefined") {
      ui->chainProtocolSelection->showText(QString::fromUtf8(name));
      ui->chainReturnBox->setEnabled(true);
    } else {
      ui->chainProtocolSelection->showText(QString());
      ui->chainReturnBox->setEnabled(false);
    }
  }
  if (hasParam(chainReturnBox)) {
    if (ui) ui->chainReturnBox->setChecked(returnsAfter());
    ProtEvent::fillPanel();
  }
}

void ProtChain::bindPanel() {
  bindSkip();
  if (!ui) return;
  connect(ui->chainProtocolSelection, &ListBox::sigTextChanged, this,
          &ProtChain::stackToParam_chainProtocolSelection);
  connect(ui->chainReturnBox, &QCheckBox::clicked, this, &ProtChain::stackToParam_chainReturnBox);
  connect(ui->chainEditButton, &QToolButton::clicked, this, &ProtChain::openProtocol);
}

void ProtChain::unbindPanel() {
  unbindSkip();
  if (!ui) return;
  disconnect(ui->chainProtocolSelection, nullptr, this, nullptr);
  disconnect(ui->chainReturnBox, nullptr, this, nullptr);
  disconnect(ui->chainEditButton, nullptr, this, nullptr);
}

void ProtChain::stackToParam_chainProtocolSelection(const QString& name) {
  // Taken before the change, as the text to go back to when the choice is refused.
  const QByteArray old = param(chainProtocolSelection).toByteArray();
  QByteArray current;
  // The protocol list's current row gives the name to compare with; when that is empty, the choice
  // is accepted.
  if (ui && ui->protocolList) current = ui->protocolList->currentIndex().data(Qt::DisplayRole).toString().toUtf8();
  if (!current.isEmpty() && name.toUtf8() == current) {
    Alert::Ok("A protocol cannot chain to itself.");
    if (ui) {
      // The list goes back to its former choice without this slot seeing it.
      disconnect(ui->chainProtocolSelection, nullptr, this, nullptr);
      ui->chainProtocolSelection->showText(old == "Undefined" ? QString() : QString::fromUtf8(old));
      connect(ui->chainProtocolSelection, &ListBox::sigTextChanged, this,
              &ProtChain::stackToParam_chainProtocolSelection);
    }
  } else {
    params.insert(chainProtocolSelection, name.toUtf8());
  }
  // Reads the stored name, so after a refusal the box follows the former choice.
  if (ui) ui->chainReturnBox->setEnabled(param(chainProtocolSelection).toByteArray() != "Undefined");
  // The param was written directly and not through stackToParam, so the line and the model item
  // are brought up to date here.
  render();
  updateModelItem();
}
void ProtChain::stackToParam_chainReturnBox(bool on) { stackToParam(chainReturnBox, on); }
