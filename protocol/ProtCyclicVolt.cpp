/*
 * Turns a "CV:" protocol line into parameters and back, builds the pool's "CV" stimulus sequence
 * from them, and runs it as a series inside a repeat loop. The parameter map is the shared state:
 * parsing and panel edits write it, and rendering, length calculation and sequence building read
 * it. Panel edits made on the GUI thread post a build request that comes back as a core event,
 * while a run builds directly. After a series with auto ranging, the measured extremes decide
 * whether the gain changes and the loop runs again, or the loop ends. Step and loop point at each
 * other, and both ends are kept in agreement.
 */
#include "protocol/ProtCyclicVolt.h"

#include "acquisition/Boards.h"
#include "app/ActionPool.h"
#include "app/CoreProgram.h"
#include "app/DragBox.h"
#include "app/PState.h"
#include "base/Decode.h"
#include "base/NumberParse.h"
#include "protocol/ProtEditor.h"
#include "protocol/ProtocolForm.h"
#include "trees/Bundle.h"
#include "trees/PulsTree.h"
#include "trees/StimRecords.h"
#include "trees/StimTree.h"

#include <QtCore/QThread>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QStackedWidget>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Name of the core event that carries a build request. createSeq posts it with " true" or " false"
// appended, and bindPanel and unbindPanel attach and detach createSeqCore under the same name.
const char kCreateSeqCore[] = "Protocol_CreateSeqCore";
constexpr int kMaxCycles = 32000;
// Lowest scan rate in V/s. Ramp durations are divided by the rate, so a rate of zero must never
// reach them.
constexpr double kMinRate = 1e-6;

struct CvDefault {
  const char* name;
  QVariant value;
};

// Every parameter of the step with its starting value. parse() copies the whole list before
// reading, so an element absent from the line falls back to the value here; a new parameter needs
// an entry to get the same reset.
const QList<CvDefault>& Defaults() {
  static const QList<CvDefault> d{
      {"cvStartEndPot", 0.0},  {"cvUseVmembrane", false}, {"cvKeepEnd", false},     {"cvAutoRanging", false},
      {"cvRevPot1", -0.1},     {"cvRevPot1Inc", 0.0},     {"cvRevPot2", 0.9},       {"cvRevPot2Inc", 0.0},
      {"cvScanRate", 0.05},    {"cvScanRateInc", 0.0},    {"cvCycles", 1},          {"cvEndCycle", false},
      {"cvAnodPeakMin", -0.1}, {"cvAnodPeakMax", 0.9},    {"cvCathPeakMin", 0.9},   {"cvCathPeakMax", -0.1},
      {"cvBaselineZero", true}, {"cvBaselineCursor", false}, {"cvTotalLength", QString()}};
  return d;
}

// A key missing from the map reads as 0, since an invalid QVariant converts to 0.
double Num(const QMap<QByteArray, QVariant>& p, const char* name) { return p.value(name).toDouble(); }

// "Rev1=-100mV" without its keyword and every "V": the number with its prefix letter.
double NumberOf(QByteArray element, const char* keyword) {
  element.remove(0, int(qstrlen(keyword)));
  element.replace("V", "");
  double value = 0;
  TextToRealAll(element, &value);
  return value;
}

QByteArray Fixed(double value, int decimals) { return Decode::fixed(value, 0, decimals); }

// Keeps the count usable as a number of sweeps: 0 or -3 becomes 1, 40000 becomes 32000.
int ClampCycles(int n) { return std::clamp(n, 1, kMaxCycles); }

// The potentials and rate of one cycle (0-based) of the scan.
struct Cycle {
  double start, r1, r2, rate;
};

// Reversal potentials and rate move by their increments once per cycle; the start potential stays
// put. With Rev1 = -0.1 V and an increment of -0.05 V, cycle 2 turns at -0.2 V. The rate loses its
// sign and is held at kMinRate or above, so an increment that runs it down to zero still leaves a
// divisor.
Cycle CycleOf(const QMap<QByteArray, QVariant>& p, int k) {
  Cycle c;
  c.start = Num(p, "cvStartEndPot");
  c.r1 = Num(p, "cvRevPot1") + k * Num(p, "cvRevPot1Inc");
  c.r2 = Num(p, "cvRevPot2") + k * Num(p, "cvRevPot2Inc");
  c.rate = std::max(std::fabs(Num(p, "cvScanRate") + k * Num(p, "cvScanRateInc")), kMinRate);
  return c;
}

// Path length over rate, in seconds, for start to r1, r1 to r2 and r2 back to start. The defaults
// travel 0.1 + 1.0 + 0.9 = 2.0 V, which takes 40 s at 0.05 V/s.
double CycleDuration(const Cycle& c) {
  return (std::fabs(c.r1 - c.start) + std::fabs(c.r2 - c.r1) + std::fabs(c.start - c.r2)) / c.rate;
}

// Seconds spent at the start potential when cvEndCycle is set. Both totalLength and
// BuildCvSequence use it.
constexpr double kEndCycleHold = 0.01;

}  // namespace

// ---------------------------------------------------------------- construction

ProtCyclicVolt::ProtCyclicVolt(const QByteArray& text, QObject* parent) : ProtSeries(text, parent) {
  type = evCyclicVolt;
  title = "Cyclic Voltammetry";
  parse(text);
  render();
}

// repeatLoop and m_warnedRate are left at their initial values, so a copy has no loop and may give
// the rate note once more for itself.
ProtCyclicVolt::ProtCyclicVolt(const ProtCyclicVolt& other)
    : ProtSeries(other), rangeLow(other.rangeLow), rangeHigh(other.rangeHigh) {}

// Clears the loop's pointer only if it still names this step, because the loop may have been given
// another one. The QPointer would clear itself only later, in QObject's destructor, when this part
// of the object is already gone.
ProtCyclicVolt::~ProtCyclicVolt() {
  if (repeatLoop && repeatLoop->childEvent == this) repeatLoop->childEvent = nullptr;
}

// setChild writes both ends of the link. Null is ignored and leaves an existing link as it is.
void ProtCyclicVolt::setRepeatLoop(ProtRepeatCV* loop) {
  if (loop) loop->setChild(this);
}

// Looks a control up by object name on the CV page; the controls carry the names of the parameters
// they show. The result is null without a form or page, or when no child has that name and type,
// so callers test it.
template <class W>
W* ProtCyclicVolt::widget(const char* name) const {
  if (!ui || !ui->stackedWidget) return nullptr;
  QWidget* page = ui->stackedWidget->widget(ProtocolForm::PageCyclicVolt);
  return page ? page->findChild<W*>(QString::fromLatin1(name)) : nullptr;
}

// ---------------------------------------------------------------- line

void ProtCyclicVolt::parse(const QByteArray& text) {
  // Starting from the defaults keeps values of a previously parsed line from surviving. The early
  // returns below therefore leave a complete default step.
  for (const CvDefault& d : Defaults()) params.insert(d.name, d.value);
  params.insert(acquireAverages, 1);
  QList<QByteArray> pieces;
  for (const QByteArray& p : text.split(':'))
    if (!p.isEmpty()) pieces << p;
  // "CV: Start=..." splits into "CV" and the body. contains() rather than equality lets a skipped
  // line, which begins with "#CV", parse as well.
  if (pieces.size() < 2 || !pieces.first().contains("CV")) return;
  pieces.removeFirst();
  const QByteArray body = pieces.join(':').simplified();
  if (body.isEmpty()) return;
  const QList<QByteArray> elements = body.split(',');
  // i advances only when an element matches, so elements have to come in the order render() writes
  // them. Optional ones may be missing, but an element out of place halts the reading: in
  // "Rev2=0.9V, Rev1=-0.2V" Rev2 is taken, then nothing matches Rev1 any more, and it and all that
  // follows keep their defaults.
  int i = 0;
  auto current = [&]() { return i < elements.size() ? elements.at(i).simplified() : QByteArray(); };
  // Takes the element only if it has the keyword and ends in 'V', the unit suffix written on rates
  // and increments too.
  auto number = [&](const char* keyword, const char* name) {
    const QByteArray e = current();
    if (i < elements.size() && e.startsWith(keyword) && e.endsWith('V')) {
      params.insert(name, NumberOf(e, keyword));
      ++i;
    }
  };
  auto flag = [&](const char* word, const char* name) {
    if (i < elements.size() && current() == word) {
      params.insert(name, true);
      ++i;
    }
  };
  // The line holds either UseEinit or a start potential, never both; render() makes the same
  // choice.
  if (current() == "UseEinit") {
    params.insert("cvUseVmembrane", true);
    ++i;
  } else {
    number("Start=", "cvStartEndPot");
  }
  flag("Keep", "cvKeepEnd");
  number("Rev1=", "cvRevPot1");
  number("Rev2=", "cvRevPot2");
  number("Rate=", "cvScanRate");
  if (i < elements.size() && current().startsWith("Cycles=")) {
    int32_t n = 0;
    TextToInt(current().mid(7), &n);
    // No digits or a negative count would build a sequence without sweeps.
    params.insert("cvCycles", ClampCycles(n));
    ++i;
  }
  number("RevInc1=", "cvRevPot1Inc");
  number("RevInc2=", "cvRevPot2Inc");
  number("RateInc=", "cvScanRateInc");
  number("Amin=", "cvAnodPeakMin");
  number("Amax=", "cvAnodPeakMax");
  number("Cmin=", "cvCathPeakMin");
  number("Cmax=", "cvCathPeakMax");
  flag("Range", "cvAutoRanging");
  flag("BCursors", "cvBaselineCursor");
  flag("EndCycle", "cvEndCycle");
  // The line names only the cursor baseline. The zero baseline is its complement and is still true
  // from the defaults, so it has to be switched off here.
  if (params.value("cvBaselineCursor").toBool()) params.insert("cvBaselineZero", false);
}

// Writes the elements in the order parse() expects; moving one here means moving it there too.
// Potentials are rounded to 3 decimals, so 0.1234 V reads back as 0.123 V.
void ProtCyclicVolt::render() {
  auto value = [this](const char* name) { return params.value(name).toDouble(); };
  auto on = [this](const char* name) { return params.value(name).toBool(); };
  QByteArray t = "CV: ";
  if (on("cvUseVmembrane"))
    t += "UseEinit, ";
  else
    t += "Start=" + Fixed(value("cvStartEndPot"), 3) + "V, ";
  if (on("cvKeepEnd")) t += "Keep, ";
  t += "Rev1=" + Fixed(value("cvRevPot1"), 3) + "V, ";
  t += "Rev2=" + Fixed(value("cvRevPot2"), 3) + "V, ";
  const QByteArray rate = Fixed(value("cvScanRate"), 4);
  t += "Rate=" + rate + "V, ";
  const int cycles = params.value("cvCycles").toInt();
  // A single cycle has no use for increments, so they are left out of the line, and reading it
  // back gives them as 0.
  if (cycles > 1) {
    t += "Cycles=" + Decode::integer(cycles, 0) + ", ";
    t += "RevInc1=" + Fixed(value("cvRevPot1Inc"), 3) + "V, ";
    t += "RevInc2=" + Fixed(value("cvRevPot2Inc"), 3) + "V, ";
    t += "RateInc=" + Fixed(value("cvScanRateInc"), 3) + "V, ";
  }
  t += "Amin=" + Fixed(value("cvAnodPeakMin"), 3) + "V, ";
  t += "Amax=" + Fixed(value("cvAnodPeakMax"), 3) + "V, ";
  t += "Cmin=" + Fixed(value("cvCathPeakMin"), 3) + "V, ";
  t += "Cmax=" + Fixed(value("cvCathPeakMax"), 3) + "V, ";
  if (on("cvAutoRanging")) t += "Range, ";
  if (on("cvBaselineCursor")) t += "BCursors, ";
  if (on("cvEndCycle")) t += "EndCycle";
  // Each element but EndCycle brings its own separator, so the last one is cut off unless EndCycle
  // closes the line.
  if (t.endsWith(", ")) t.chop(2);
  line = skipped ? '#' + t : t;
  fileLine = line;
  // The line holds the rate with 4 decimals; say so when the file will read back another one.
  const double stored = value("cvScanRate");
  double written = 0;
  TextToRealAll(rate.trimmed(), &written);
  // A rate of 0.00123 V/s is written as 0.0012, and the two differ. m_warnedRate remembers the
  // value already reported, so rendering again with the same rate stays quiet.
  if (written != stored && stored != m_warnedRate) {
    m_warnedRate = stored;
    CoreProgram::note(QStringLiteral("CV scan rate %1 V/s is written as %2 V/s in the protocol line")
                          .arg(stored)
                          .arg(QString::fromLatin1(rate.trimmed())));
  }
}

// ---------------------------------------------------------------- sequence

double ProtCyclicVolt::totalLength() const {
  const int cycles = ClampCycles(params.value("cvCycles").toInt());
  double total = 0;
  for (int k = 0; k < cycles; ++k) total += CycleDuration(CycleOf(params, k));
  if (params.value("cvEndCycle").toBool()) total += kEndCycleHold;
  return total;
}

// On the GUI thread this only posts the request and returns false, which there means "not built
// yet" and not a failure. createSeqCore receives the event and calls this method again, which
// builds directly once it is off the GUI thread. If the editor's core thread is the GUI thread
// itself, the build happens at once. The event carries just the flag; the parameters are read when
// the build runs.
bool ProtCyclicVolt::createSeq(bool autoRanging) {
  QThread* core = editor ? editor->coreThread() : nullptr;
  const bool onGui = qApp && QThread::currentThread() == qApp->thread() && QThread::currentThread() != core;
  if (onGui) {
    if (actions) emit actions->sigPostEvent(QByteArray(kCreateSeqCore) + (autoRanging ? " true" : " false"));
    return false;
  }
  return buildSequence(autoRanging);
}

// Brings the parameters into a consistent state and writes them back before building, so the step
// itself may change: keeping the end potential gives way to auto ranging and to UseEinit, the rate
// becomes positive, and the cycle count is clamped.
bool ProtCyclicVolt::buildSequence(bool autoRanging) {
  if (params.value("cvAutoRanging").toBool() || params.value("cvUseVmembrane").toBool())
    params.insert("cvKeepEnd", false);
  double rate = std::fabs(params.value("cvScanRate").toDouble());
  if (!(rate >= kMinRate)) rate = kMinRate;  // also NaN
  params.insert("cvScanRate", rate);
  params.insert("cvCycles", ClampCycles(params.value("cvCycles").toInt()));
  const double r1 = params.value("cvRevPot1").toDouble();
  const double r2 = params.value("cvRevPot2").toDouble();
  // Swaps the two values when they stand in the wrong order; the last argument chooses which order
  // counts as wrong. Equal values are left alone.
  auto order = [this](const char* a, const char* b, bool swapWhenAAbove) {
    const double x = params.value(a).toDouble(), y = params.value(b).toDouble();
    if (swapWhenAAbove ? x > y : x < y) {
      params.insert(a, y);
      params.insert(b, x);
    }
  };
  // The peak windows follow the direction of the scan: the anodic one runs from Rev1 towards Rev2,
  // the cathodic one back. With Rev1 = 0.9 V and Rev2 = -0.1 V, an anodic window of -0.1 to 0.9 is
  // turned into 0.9 to -0.1, and a cathodic one of 0.9 to -0.1 into -0.1 to 0.9.
  if (r1 <= r2) {
    order("cvAnodPeakMin", "cvAnodPeakMax", true);
    order("cvCathPeakMax", "cvCathPeakMin", true);
  } else {
    order("cvAnodPeakMax", "cvAnodPeakMin", true);
    order("cvCathPeakMax", "cvCathPeakMin", false);
  }
  // Reversal potentials less than 1 mV apart give no scan, so the pool stays untouched. Written as
  // a negation, the test turns NaN away too.
  if (!(std::fabs(r1 - r2) >= 0.001)) return false;
  if (editor) {
    // selectSequence runs as soon as the emit returns, so it meets the rebuilt sequence only if
    // the receiver has done its work by then.
    if (editor->buildsCVSequence())
      emit editor->sigCreateCVSeq(params, autoRanging);
    else
      BuildCvSequence(editor->stimulusPool(), params);
  }
  selectSequence("CV");
  setTotalLength();
  return sequence != nullptr;
}

// Handler of the posted event; only its last word matters, and anything other than "true" or
// "false" is ignored.
void ProtCyclicVolt::createSeqCore(const QByteArray& text) {
  const QList<QByteArray> words = text.simplified().split(' ');
  if (words.last() == "true")
    createSeq(true);
  else if (words.last() == "false")
    createSeq(false);
}

void ProtCyclicVolt::setTotalLength() {
  // Widgets may only be touched on the GUI thread. From elsewhere the signal, connected as queued
  // in bindPanel, calls this method again in the thread the object lives in. While no panel is
  // bound, such a call has no effect on text or parameter.
  if (!qApp || QThread::currentThread() != qApp->thread()) {
    emit sigSetTotalLength();
    return;
  }
  const QString text = QString::fromLatin1(Decode::duration(totalLength(), false, false, false, false));
  params.insert("cvTotalLength", text);
  if (auto* label = widget<QLabel>("cvTotalLength")) label->setText(text);
}

// Reuses the "CV" node if there is one, so its place in the pool is kept, and replaces everything
// below it. Gives up with false when the tree is not a StimTree or a node cannot be made.
bool BuildCvSequence(Tree* tree, const QMap<QByteArray, QVariant>& p) {
  auto* pool = qobject_cast<StimTree*>(tree);
  if (!pool) return false;
  if (!pool->rootNode()) pool->newNode(nullptr);
  TreeNode seq = pool->findByLabel("CV");
  if (!seq) {
    seq = pool->newNode(pool->rootNode());
    if (!seq) return false;
    pool->initSequence(seq, "CV");
  }
  while (Tree::childCount(seq) > 0) {
    TreeNode last = Tree::lastChild(seq);
    pool->removeNode(last);
  }
  const int cycles = ClampCycles(p.value("cvCycles").toInt());
  // s is still used after channels and segments have been added, which relies on the record
  // staying in place while the tree grows.
  Stim::SequenceRec* s = Stim::seqRec(seq);
  const Cycle first = CycleOf(p, 0);
  s->sweeps = cycles;
  s->gapFree = cycles > 1;
  // Spreads the ramp between the reversal potentials over 10000 samples, but never goes below the
  // board's shortest interval. The defaults give 1.0 V / 0.05 V/s / 10000 = 2 ms.
  s->sampleInterval = std::max(std::fabs(first.r1 - first.r2) / first.rate / 10000.0, Boards::MinSampleInterval());
  TreeNode ch = pool->newChannel(seq);
  if (!ch) return false;
  Stim::ChannelRec* c = Stim::chanRec(ch);
  c->daChannel = 0;
  c->daMode = Stim::AnalogOutput;
  c->adMode = Stim::AnalogInput;
  c->adChannel = 0;
  c->write = true;
  c->holding = first.start;
  c->linkedChannel = 1;
  c->compressFactor = 1;
  // Three ramps per cycle; the cycles differ by the increments of the reversal potentials
  // and of the scan rate, taken here as linear steps from the first cycle to the second.
  const Cycle second = CycleOf(p, cycles > 1 ? 1 : 0);
  // Column 0 belongs to the first cycle, column 1 to the second. Each ramp's origin is the target
  // of the one before it, and the first starts at the start potential, so the two tables must be
  // changed together.
  const double targets[3][2] = {{first.r1, second.r1}, {first.r2, second.r2}, {first.start, second.start}};
  const double from[3][2] = {{first.start, second.start}, {first.r1, second.r1}, {first.r2, second.r2}};
  for (int k = 0; k < 3; ++k) {
    TreeNode seg = pool->newSegment(ch);
    if (!seg) return false;
    Stim::SegmentRec* r = Stim::segRec(seg);
    r->segClass = Stim::Ramp;
    r->storeKind = 1;
    r->voltage = targets[k][0];
    r->voltIncMode = 0;
    r->voltInc = targets[k][1] - targets[k][0];
    // The defaults give ramps of 2, 20 and 18 s. A ramp without travel, as when Rev1 equals Start,
    // still gets two sample intervals, so that no segment has zero length.
    r->duration = std::max(std::fabs(targets[k][0] - from[k][0]) / first.rate, 2 * s->sampleInterval);
    r->durIncMode = 0;
    // With Rev1 going from -0.1 V to -0.2 V in the second cycle, the first ramp lasts 2 s and then
    // 4 s at 0.05 V/s, an increment of 2 s.
    r->durInc = std::fabs(targets[k][1] - from[k][1]) / second.rate - r->duration;
  }
  if (p.value("cvEndCycle").toBool()) {
    TreeNode seg = pool->newSegment(ch);
    if (!seg) return false;
    Stim::SegmentRec* r = Stim::segRec(seg);
    r->segClass = Stim::Constant;
    r->storeKind = 1;
    r->voltage = first.start;
    r->duration = kEndCycleHold;
  }
  s->valid = 1;
  return true;
}

// ---------------------------------------------------------------- run

bool ProtCyclicVolt::execute() {
  if (!repeatLoop) return false;
  if (!seriesPending) {
    if (actions) actions->fastUpdate("Amplifier_AutoFilter", true);
    // Calls buildSequence and not createSeq, which on the GUI thread would merely post a request
    // and return false.
    if (!buildSequence(params.value("cvAutoRanging").toBool())) return false;
    // The loop raises its counter before the step runs, so the first pass sees 1. The range starts
    // inverted, low at the largest double and high at its negative, so that the first measured
    // sweep replaces both. Mode 1 repeats until applyRange ends it; mode 0 with a count of 1 gives
    // a single pass.
    if (repeatLoop->repeatCounter <= 1) {
      rangeLow = std::numeric_limits<double>::max();
      rangeHigh = -std::numeric_limits<double>::max();
      repeatLoop->setRepeatMode(params.value("cvAutoRanging").toBool() ? 1 : 0);
      repeatLoop->setRepeatCount(1);
    }
    if (editor) emit editor->sigCreateCVMethod(params);
  }
  return runSeries();
}

bool ProtCyclicVolt::rangingActive() const {
  PState* state = PState::instance();
  return repeatLoop && state && state->executing() && params.value("cvAutoRanging").toBool() &&
         repeatLoop->mode() == 1;
}

// Widens the range with the extremes of the sweep just taken; it never narrows until execute()
// resets it for a new first pass.
void ProtCyclicVolt::trackRange() {
  if (!rangingActive()) return;
  double high = 0, low = 0;
  const bool aborted = editor && editor->hooks.sweepAborted && editor->hooks.sweepAborted();
  if (aborted) {
    const double scale = editor->hooks.currentInScale ? editor->hooks.currentInScale() : 1.0;
    // An aborted sweep does not show how far the current would have gone, so it counts as twice
    // the converter's limit in both directions. With a limit of 10 V and a scale of 1e-9 that is
    // +/-2e-8.
    high = 2 * Boards::AdcMaxVolts() * scale;
    low = -high;
  } else {
    if (!editor || !editor->hooks.analysisValue) return;
    high = editor->hooks.analysisValue(8);
    low = editor->hooks.analysisValue(9);
  }
  if (high > rangeHigh) rangeHigh = high;
  if (low < rangeLow) rangeLow = low;
}

void ProtCyclicVolt::checkRange(TreeNode series) {
  if (rangingActive()) applyRange(series);
}

// Expects repeatLoop to be set, as rangingActive() guarantees when the call comes through
// checkRange. A missing editor or hook counts as "gain unchanged", so the loop ends instead of
// repeating forever.
void ProtCyclicVolt::applyRange(TreeNode series) {
  const bool changed = editor && editor->hooks.autoRange && editor->hooks.autoRange(rangeHigh, rangeLow);
  if (!changed) {
    // The gain stays: the loop ends after the pass it is in.
    repeatLoop->setRepeatMode(0);
    // With mode 0 and the count equal to the counter, the loop's next test, say 3 < 3, fails and
    // it stops.
    repeatLoop->setRepeatCount(repeatLoop->repeatCounter);
    return;
  }
  if (!series) return;
  Bundle* bundle = Bundle::current();
  if (PulsTree* tree = bundle ? bundle->pulsTree() : nullptr) {
    tree->setStoreFlagRecursive(series, false);
    // Walks the series and all its descendants level by level and marks each label with '#'. The
    // test for an existing mark keeps a second visit from doubling it. Child indexes start at 1.
    QList<TreeNode> pending{series};
    while (!pending.isEmpty()) {
      TreeNode node = pending.takeFirst();
      const QByteArray label = Tree::nodeLabel(node);
      if (!label.startsWith('#')) Tree::setNodeLabel(node, '#' + label);
      for (int i = 1; i <= Tree::childCount(node); ++i) pending << Tree::childNode(node, i);
    }
  }
  if (editor) emit editor->sigOnlLayoutClear(false);
  // The loop's next turn raises this to 1, so execute() treats the pass as a first one and
  // discards the range measured at the former gain.
  repeatLoop->repeatCounter = 0;
}

// ---------------------------------------------------------------- panel

void ProtCyclicVolt::showPanel() { showPage(ProtocolForm::PageCyclicVolt, true); }

// The three flags are read before any control is set, because setChecked can fire a connected
// toggled slot that writes the parameters. Keeping the end potential excludes UseEinit and auto
// ranging, so a box is ticked only when nothing that excludes it is set, and is greyed otherwise.
void ProtCyclicVolt::fillPanel() {
  const bool u = params.value("cvUseVmembrane").toBool();
  const bool k = params.value("cvKeepEnd").toBool();
  const bool a = params.value("cvAutoRanging").toBool();
  const bool several = params.value("cvCycles").toInt() > 1;
  auto box = [this](const char* name) { return widget<DragBox>(name); };
  auto check = [this](const char* name) { return widget<QAbstractButton>(name); };
  if (auto* w = box("cvStartEndPot")) {
    w->setValue(params.value("cvStartEndPot").toDouble());
    w->setEnabled(!u);
  }
  if (auto* w = check("cvUseVmembrane")) {
    w->setChecked(u && !k);
    w->setEnabled(!k);
  }
  if (auto* w = check("cvKeepEnd")) {
    w->setChecked(k && !u && !a);
    w->setEnabled(!u && !a);
  }
  if (auto* w = check("cvAutoRanging")) {
    w->setChecked(a && !k);
    w->setEnabled(!k);
  }
  for (const char* name : {"cvRevPot1", "cvRevPot2", "cvScanRate", "cvCycles", "cvAnodPeakMin", "cvAnodPeakMax",
                           "cvCathPeakMin", "cvCathPeakMax"})
    if (auto* w = box(name)) w->setValue(params.value(name).toDouble());
  for (const char* name : {"cvRevPot1Inc", "cvRevPot2Inc", "cvScanRateInc"})
    if (auto* w = box(name)) {
      w->setValue(params.value(name).toDouble());
      w->setEnabled(several);
    }
  for (const char* name : {"cvEndCycle", "cvBaselineZero", "cvBaselineCursor"})
    if (auto* w = check(name)) w->setChecked(params.value(name).toBool());
  ProtEvent::fillPanel();
  // Looking at the step shows its length; the pool's "CV" sequence is rebuilt only by edits
  // and runs, so that a user's own sequence of that name is not overwritten by a glance.
  setTotalLength();
}

void ProtCyclicVolt::bindPanel() {
  if (actions) actions->connectCoreEvent(kCreateSeqCore, this, &ProtCyclicVolt::createSeqCore);
  // Queued so that a request from the core thread is carried out in this object's thread; unique
  // so that binding twice does not double it.
  connect(this, &ProtCyclicVolt::sigSetTotalLength, this, &ProtCyclicVolt::setTotalLength,
          Qt::ConnectionType(Qt::UniqueConnection | Qt::QueuedConnection));
  bindSkip();
  using B = QAbstractButton;
  const struct {
    const char* name;
    void (ProtCyclicVolt::*slot)(bool);
  } toggles[] = {{"cvUseVmembrane", &ProtCyclicVolt::stackToParam_cvUseVmembrane},
                 {"cvKeepEnd", &ProtCyclicVolt::stackToParam_cvKeepEnd},
                 {"cvAutoRanging", &ProtCyclicVolt::stackToParam_cvAutoRanging},
                 {"cvEndCycle", &ProtCyclicVolt::stackToParam_cvEndCycle},
                 {"cvBaselineZero", &ProtCyclicVolt::stackToParam_cvBaselineZero},
                 {"cvBaselineCursor", &ProtCyclicVolt::stackToParam_cvBaselineCursor}};
  // These connections are not unique, so each bindPanel needs its unbindPanel before the next one,
  // or an edit would run its slot twice.
  for (const auto& t : toggles)
    if (auto* w = widget<B>(t.name)) connect(w, &B::toggled, this, t.slot);
  const struct {
    const char* name;
    void (ProtCyclicVolt::*slot)(double);
  } reals[] = {{"cvStartEndPot", &ProtCyclicVolt::stackToParam_cvStartEndPot},
               {"cvRevPot1", &ProtCyclicVolt::stackToParam_cvRevPot1},
               {"cvRevPot1Inc", &ProtCyclicVolt::stackToParam_cvRevPot1Inc},
               {"cvRevPot2", &ProtCyclicVolt::stackToParam_cvRevPot2},
               {"cvRevPot2Inc", &ProtCyclicVolt::stackToParam_cvRevPot2Inc},
               {"cvScanRate", &ProtCyclicVolt::stackToParam_cvScanRate},
               {"cvScanRateInc", &ProtCyclicVolt::stackToParam_cvScanRateInc},
               {"cvAnodPeakMin", &ProtCyclicVolt::stackToParam_cvAnodPeakMin},
               {"cvAnodPeakMax", &ProtCyclicVolt::stackToParam_cvAnodPeakMax},
               {"cvCathPeakMin", &ProtCyclicVolt::stackToParam_cvCathPeakMin},
               {"cvCathPeakMax", &ProtCyclicVolt::stackToParam_cvCathPeakMax}};
  for (const auto& r : reals)
    if (auto* w = widget<DragBox>(r.name)) connect(w, &DragBox::sigRValueChanged, this, r.slot);
  if (auto* w = widget<DragBox>("cvCycles"))
    connect(w, &DragBox::sigIValueChanged, this, &ProtCyclicVolt::stackToParam_cvCycles);
  setBoundPanelEvent(this);
}

// Cuts every signal from any control on the page to this step, so controls added to the tables in
// bindPanel need no counterpart here.
void ProtCyclicVolt::unbindPanel() {
  if (actions) actions->disconnectCoreEvent(kCreateSeqCore, this, &ProtCyclicVolt::createSeqCore);
  disconnect(this, &ProtCyclicVolt::sigSetTotalLength, this, &ProtCyclicVolt::setTotalLength);
  unbindSkip();
  if (ui && ui->stackedWidget)
    if (QWidget* page = ui->stackedWidget->widget(ProtocolForm::PageCyclicVolt))
      for (QWidget* w : page->findChildren<QWidget*>()) disconnect(w, nullptr, this, nullptr);
  clearBoundPanelEvent(this);
}

// Stores the value before asking for the build, which reads the map. Edits pass false for auto
// ranging; execute() passes the step's own setting.
void ProtCyclicVolt::storeDouble(const char* name, double value, bool rebuild) {
  stackToParam(name, value);
  if (rebuild) createSeq(false);
}

void ProtCyclicVolt::stackToParam_cvStartEndPot(double v) { storeDouble("cvStartEndPot", v, true); }
void ProtCyclicVolt::stackToParam_cvRevPot1(double v) { storeDouble("cvRevPot1", v, true); }
void ProtCyclicVolt::stackToParam_cvRevPot1Inc(double v) { storeDouble("cvRevPot1Inc", v, true); }
void ProtCyclicVolt::stackToParam_cvRevPot2(double v) { storeDouble("cvRevPot2", v, true); }
void ProtCyclicVolt::stackToParam_cvRevPot2Inc(double v) { storeDouble("cvRevPot2Inc", v, true); }
void ProtCyclicVolt::stackToParam_cvScanRate(double v) { storeDouble("cvScanRate", v, true); }
void ProtCyclicVolt::stackToParam_cvScanRateInc(double v) { storeDouble("cvScanRateInc", v, true); }
// The peak limits do not shape the ramps, but the rebuild puts them in the order the scan
// direction asks for.
void ProtCyclicVolt::stackToParam_cvAnodPeakMin(double v) { storeDouble("cvAnodPeakMin", v, true); }
void ProtCyclicVolt::stackToParam_cvAnodPeakMax(double v) { storeDouble("cvAnodPeakMax", v, true); }
void ProtCyclicVolt::stackToParam_cvCathPeakMin(double v) { storeDouble("cvCathPeakMin", v, true); }
void ProtCyclicVolt::stackToParam_cvCathPeakMax(double v) { storeDouble("cvCathPeakMax", v, true); }

// Increments mean something only from two cycles on, so their controls follow the count.
void ProtCyclicVolt::stackToParam_cvCycles(int value) {
  for (const char* name : {"cvRevPot1Inc", "cvRevPot2Inc", "cvScanRateInc"})
    if (auto* w = widget<QWidget>(name)) w->setEnabled(value > 1);
  stackToParam("cvCycles", ClampCycles(value));
  createSeq(false);
}

void ProtCyclicVolt::stackToParam_cvKeepEnd(bool on) {
  for (const char* name : {"cvUseVmembrane", "cvAutoRanging"})
    if (auto* w = widget<QWidget>(name)) w->setEnabled(!on);
  stackToParam("cvKeepEnd", on);
  createSeq(false);
}

// The keep-end box comes back only when both settings that exclude it are off: this one is taken
// from the argument, as it is not stored yet, the other from the map. No build is requested here;
// the next one picks the value up.
void ProtCyclicVolt::stackToParam_cvUseVmembrane(bool on) {
  if (auto* w = widget<QWidget>("cvStartEndPot")) w->setEnabled(!on);
  if (auto* w = widget<QWidget>("cvKeepEnd")) w->setEnabled(!on && !params.value("cvAutoRanging").toBool());
  stackToParam("cvUseVmembrane", on);
}

void ProtCyclicVolt::stackToParam_cvAutoRanging(bool on) {
  if (auto* w = widget<QWidget>("cvKeepEnd")) w->setEnabled(!on && !params.value("cvUseVmembrane").toBool());
  stackToParam("cvAutoRanging", on);
}

void ProtCyclicVolt::stackToParam_cvEndCycle(bool on) { stackToParam("cvEndCycle", on); }
// The baseline is either zero or the cursor's: the two keys stay each other's complement.
void ProtCyclicVolt::stackToParam_cvBaselineZero(bool on) {
  // Written first, so that both keys already agree when stackToParam runs.
  params.insert("cvBaselineCursor", !on);
  stackToParam("cvBaselineZero", on);
}
void ProtCyclicVolt::stackToParam_cvBaselineCursor(bool on) {
  params.insert("cvBaselineZero", !on);
  stackToParam("cvBaselineCursor", on);
}

// ---------------------------------------------------------------- loop

ProtRepeatCV::ProtRepeatCV(const QByteArray& text, ProtEvent* step, QObject* parent) : ProtRepeat(parent) {
  skipped = text.trimmed().startsWith('#');
  type = evRepeatCV;
  title = "Repeat CV";
  params.insert(repeatMode, 0);
  params.insert(repeatCount, 1);
  setChild(step);
  render();
}

ProtRepeatCV::~ProtRepeatCV() {
  if (childEvent && childEvent->repeatLoop == this) childEvent->repeatLoop = nullptr;
}

// Keeps the link mutual by releasing former partners first. If loop A holds step 1 and loop B step
// 2, A.setChild(step 2) leaves step 1 without a loop and B without a step. A step that is not a CV
// step counts as null.
void ProtRepeatCV::setChild(ProtEvent* step) {
  auto* cv = qobject_cast<ProtCyclicVolt*>(step);
  if (childEvent && childEvent != cv && childEvent->repeatLoop == this) childEvent->repeatLoop = nullptr;
  childEvent = cv;
  if (!cv) return;
  if (cv->repeatLoop && cv->repeatLoop != this && cv->repeatLoop->childEvent == cv) cv->repeatLoop->childEvent = nullptr;
  cv->repeatLoop = this;
}

void ProtRepeatCV::render() { line = skipped ? "#REPEAT: CV" : "REPEAT: CV"; }

void ProtRepeatCV::showPanel() { showPage(ProtocolForm::PageEmpty, true); }

// Returns true when the step is to run again. With mode 0 and count 1 the first call raises the
// counter to 1 and returns true; the second finds 1 < 1 false, resets the counter for the next run
// and returns false. Mode 1 ignores the count.
bool ProtRepeatCV::execute() {
  if (skipped || !childEvent) return false;
  const int m = params.value(repeatMode).toInt();
  const int count = params.value(repeatCount).toInt();
  if ((m == 0 && repeatCounter < count) || m == 1) {
    ++repeatCounter;
    return true;
  }
  repeatCounter = 0;
  return false;
}
