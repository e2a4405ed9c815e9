// The protocol executor: one step of the current protocol per tick of the command queue,
// the jumps of the loop, break, goto and chain steps, and the run slots that start it.
#include "protocol/ProtEditor.h"
#include "settings/Setup.h"

#include "app/ActionPool.h"
#include "app/Action.h"
#include "app/ActionQueue.h"
#include "app/Alert.h"
#include "app/CoreProgram.h"
#include "app/CoreThread.h"
#include "app/PState.h"
#include "acquisition/SeriesSetup.h"
#include "base/DateTime.h"
#include "protocol/ProtFlowEvents.h"
#include "protocol/ProtSweep.h"
#include "trees/StimRecords.h"
#include "protocol/ProtWait.h"
#include "protocol/ProtocolModel.h"

#include <QtCore/QMutexLocker>
#include <QtCore/QThread>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QListView>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTreeView>

#include <algorithm>

namespace {

bool IsRepeatKind(ProtEventType t) { return t == evRepeat || t == evRepeatSweeps || t == evRepeatCV; }
bool IsIfKind(ProtEventType t) { return t == evIf || t == evElseIf || t == evElse; }
bool IsAcquisitionKind(ProtEventType t) { return t == evSweep || t == evSeries || t == evCyclicVolt; }
bool IsAcquisitionLoop(ProtEventType t) { return t == evRepeatSweeps || t == evRepeatCV; }

// The states by which a step asks to be run again on the next tick.
struct Busy {
  bool running = false;
  bool waiting = false;
  bool seriesDone = false;
  bool seriesPending = false;
  bool durationPending = false;
};

Busy BusyOf(ProtEvent* e) {
  Busy b;
  if (auto* w = qobject_cast<ProtWait*>(e)) b.waiting = w->waiting;
  if (auto* r = qobject_cast<ProtRepeat*>(e)) b.durationPending = r->durationPending && e->type != evRepeatCV;
  if (auto* s = qobject_cast<ProtSweep*>(e)) {
    b.running = s->running;
    b.waiting = s->waiting;
    b.seriesDone = s->seriesDone;
  }
  if (auto* s = qobject_cast<ProtSeries*>(e)) b.seriesPending = s->seriesPending;
  return b;
}

const QList<QByteArray>& TestPulseKeys() {
  static const QList<QByteArray> keys = [] {
    QList<QByteArray> k{"TestPulse_PulseOn", "TestPulse_Setup", "TestPulse_Seal", "TestPulse_WholeCell"};
    for (int i = 1; i <= 8; ++i) k << "TestPulse_ViewCheck" + QByteArray::number(i);
    return k;
  }();
  return keys;
}

}  // namespace

// ---------------------------------------------------------------- pacing

void ProtEditor::connectQueue(QObject* queue) {
  connect(queue, SIGNAL(sigProtEvent()), this, SLOT(readyForEvent()), Qt::DirectConnection);
  connect(queue, SIGNAL(sigWasSynced()), this, SLOT(legacySynced()), Qt::DirectConnection);
}

void ProtEditor::legacySynced() {
  QMutexLocker lock(&indexMutex);
  // Only "three or more" matters; an idle program must not count on until it overflows.
  if (legacySyncCount < 3) ++legacySyncCount;
}

void ProtEditor::readyForEvent() {
  // The test-pulse window also ticks when it stops a pulse, on its own thread. Every tick
  // belongs to the core thread: a tick elsewhere would run beside the core's and block on
  // requests that only its own thread can serve. The core's pump ticks again as soon as
  // its queue is empty, so a tick from elsewhere is simply left to it.
  QThread* core = m_coreThread ? m_coreThread : ActionQueue::coreThread();
  if (core && core->isRunning() && QThread::currentThread() != core) return;
  emit sigEventTick();
  tick();
}

void ProtEditor::tick() {
  PState* state = PState::instance();
  bool stopHandled = false;
  bool gated = false;  // the tick had to wait for the windows' synchronisations
  if (state && state->stopped() && !(hooks.continuousAcquisition && hooks.continuousAcquisition())) {
    if (hooks.finishSeries) hooks.finishSeries();
    stopAcquisitionEvents();
    if (auto* w = qobject_cast<ProtWait*>(m_model->eventAt(eventIndex))) {
      w->waiting = false;
      w->waitTimer.reset();
    }
    stepRequest = runningToEnd = sequenceRunning = false;
    clearChain();
    acquisitionPaced = false;
    stopHandled = true;
  }
  if (!stopHandled) {
    {
      QMutexLocker lock(&indexMutex);
      // A tick the acquisition asked for does not wait for the windows' synchronisations, nor
      // does one while a series is being recorded: the windows take what they show without
      // holding the core, and a busy window thread must not hold the board's next sweep.
      const bool recording = state && state->acquiring();
      gated = !acquisitionPaced && !recording;
      if (gated && legacySyncCount < 3) return;
      acquisitionPaced = false;
    }
    if (state) state->setRunningMacro(false);
    if (inStep.test_and_set()) return;
    bool acted = false;
    if ((stepRequest || runningToEnd) && !sequenceRunning) {
      acted = true;
      if (!(state && state->executing())) {
        if (!checkGapFreeInRepeatSweeps()) {
          // The run does not start; the end of the tick gives the test pulse back, which
          // the start took away.
          stepRequest = runningToEnd = false;
          inStep.clear();
          endExecution();
          return;
        }
        if (state) state->setExecuting(true);
        if (program() && program()->metaObject()->indexOfSignal("sigLastKey(QKeyEvent*)") >= 0)
          connect(program(), SIGNAL(sigLastKey(QKeyEvent*)), this, SLOT(updateLastKey(QKeyEvent*)),
                  Qt::UniqueConnection);
      }
      stepRequest = false;
      stepEvent();
    } else if (!stepRequest && !runningToEnd && sequenceRunning) {
      acted = true;
      if (state) state->setExecuting(true);
      ProtEvent* runner = sequenceRunner;
      const bool waitState = state && state->waiting();
      Busy b = runner ? BusyOf(runner) : Busy();
      if (waitState && !b.running) {
        emit sigReadAdcAndUpdate(true, true, true);
      } else {
        if (runner) runner->execute();
        b = runner ? BusyOf(runner) : Busy();
        if (b.waiting) emit sigReadAdcAndUpdate(true, true, true);
        if (state && (state->halted() || state->skipped()) && !b.running) {
          if (hooks.finishSeries) hooks.finishSeries();
          sequenceRunning = false;
          state->setAcquiring(false);
        } else if (!b.running && (!waitState || b.seriesDone)) {
          if (!b.waiting && !b.seriesPending) sequenceRunning = false;
        } else if (waitState && !b.seriesDone) {
          emit sigReadAdcAndUpdate(true, true, true);
        }
      }
    }
    inStep.clear();
    if (!acted) return;
    if (gated) ++syncWaits;
    paceAcquisition();
  }
  if (!stepRequest && !runningToEnd && !sequenceRunning) endExecution();
  QMutexLocker lock(&indexMutex);
  legacySyncCount = 0;
}

double ProtEditor::acquisitionDue() {
  PState* state = PState::instance();
  if (state && (state->waiting() || state->stopped())) return -1;
  ProtEvent* e = nullptr;
  if (stepRequest || runningToEnd)
    e = m_model->eventAt(eventIndex);
  else if (sequenceRunning)
    e = sequenceRunner;
  if (!e || e->skipped) return -1;
  ProtEvent* last = lastExecutedIndex.isValid() ? m_model->eventAt(lastExecutedIndex) : nullptr;
  const bool afterAcquisition = last && IsAcquisitionKind(last->type);
  if (auto* sweep = qobject_cast<ProtSweep*>(e); sweep && e->type != evCyclicVolt) {
    if (sweep->running) {
      const double due = SeriesSetup::PollDue();
      if (due < 0) return -1;
      if (due == 0) return 0;
      // A board later than its clock is asked again soon, not at once.
      return std::max(due - DateTime::Now(), 0.001);
    }
    if (sweep->waiting) return std::max(sweep->secondsToStart(), 0.0);
    // The next sweep of a series under way, or a Sweep step its loop has just come back to.
    const bool pending = BusyOf(e).seriesPending;
    if (e == sequenceRunner || pending) return 0;
    if (last && last->type == evRepeatSweeps && lastExecutedIndex == eventIndex.parent()) return 0;
    return -1;
  }
  // A Repeat Sweeps row right after its own sweep: the loop goes on at once.
  if (e->type == evRepeatSweeps && afterAcquisition && lastExecutedIndex.parent() == eventIndex) return 0;
  return -1;
}

void ProtEditor::paceAcquisition() {
  acquisitionPaced = false;
  QThread* core = m_coreThread ? m_coreThread : ActionQueue::coreThread();
  auto* pump = qobject_cast<CoreThread*>(core);
  if (!pump || QThread::currentThread() != core) return;
  const double due = acquisitionDue();
  if (due < 0) return;
  acquisitionPaced = true;
  pump->pumpWithin(due);
}

void ProtEditor::endExecution() {
  PState* state = PState::instance();
  if (state && state->executing()) {
    state->setExecuting(false);
    if (program() && program()->metaObject()->indexOfSignal("sigLastKey(QKeyEvent*)") >= 0)
      disconnect(program(), SIGNAL(sigLastKey(QKeyEvent*)), this, SLOT(updateLastKey(QKeyEvent*)));
    clearLastKey();
  }
  stopAcquisitionEvents();
  if (restoreTestPulse) {
    restoreTestPulse = false;
    setTestPulse(true);
  } else if (!PState::VirtualHardware()) {
    enableTestPulseControls(true);
  }
}

// ---------------------------------------------------------------- one step

void ProtEditor::setEventIndex(const QModelIndex& index, bool emitSignal) {
  eventIndex = index;
  executingAtSelection = PState::Executing();
  if (emitSignal) emit sigEventIndex(index);
}

void ProtEditor::setProtocolIndex(const QModelIndex& index, bool emitSignal) {
  {
    QMutexLocker lock(&indexMutex);
    protocolIndex = index;
  }
  if (emitSignal) emit sigProtIndex(index);
}

void ProtEditor::stepEvent() {
  const QModelIndex P = currentProtocol();
  const QModelIndex I = eventIndex;
  if (!P.isValid() || !I.isValid()) return;
  const QModelIndex Par = I.parent();
  ProtEvent* ev = m_model->eventAt(I);
  if (!Par.isValid() || !ev) return;
  ProtEvent* G = m_model->eventAt(Par);
  PState* state = PState::instance();

  if (IsAcquisitionKind(ev->type) && !acquisitionEvents.contains(ev)) acquisitionEvents << ev;

  if (state && state->waiting()) {
    const bool acquiring = (ev->type == evSweep || ev->type == evSeries) && BusyOf(ev).running;
    if (!acquiring) {
      if (!runningToEnd) stepRequest = true;
      emit sigReadAdcAndUpdate(true, true, true);
      return;
    }
  }

  QModelIndex next = I;
  bool endMarked = false;
  auto sequential = [&] {
    if (I.row() < m_model->rowCount(Par) - 1) {
      next = m_model->index(I.row() + 1, 0, Par);
    } else if (Par == P) {
      if (chainPending || ev->type == evChain || ev->type == evGoto)
        endMarked = true;
      else
        runningToEnd = false;
    } else if (G && IsRepeatKind(G->type)) {
      next = Par;
    } else if (G && IsIfKind(G->type)) {
      bool end = false;
      const QModelIndex after = nextAfterBlock(Par, G, &end);
      if (end)
        endMarked = true;
      else if (after.isValid())
        next = after;
    }
  };

  bool commit = true;
  if (ev->opensBlock) {
    const QModelIndex first = m_model->index(0, 0, I);
    if (IsRepeatKind(ev->type)) {
      const bool fresh = !executingAtSelection ||
                         (lastExecutedIndex.isValid() &&
                          ((lastExecutedIndex.parent() == Par && lastExecutedIndex.row() == I.row() - 1) ||
                           lastExecutedIndex == Par));
      if (fresh)
        if (auto* r = qobject_cast<ProtRepeat*>(ev)) r->repeatCounter = 0;
    }
    if (ev->execute()) {
      if (first.isValid()) {
        next = first;
      } else if (IsRepeatKind(ev->type)) {
        next = I;
      } else if (ev->type == evIf || ev->type == evElseIf) {
        // A branch that holds but has no rows is taken all the same: the chain ends here,
        // and the Else or ElseIf rows after it are not run.
        bool end = false;
        const QModelIndex after = nextAfterBlock(I, ev, &end);
        if (end)
          endMarked = true;
        else if (after.isValid())
          next = after;
      } else {
        sequential();
      }
    } else {
      sequential();
    }
  } else {
    sequential();
    if (ev->execute()) {
      if (ev->type == evBreak) {
        bool end = false;
        QModelIndex after;
        if (!breakOut(ev, Par, &after, &end)) {
          finishOrReturn();
          return;
        }
        // A break past the protocol's last row returns from a chain after the commit,
        // as the protocol's last row does.
        endMarked = end;
        if (!end) next = after;
      } else if (ev->type == evChain) {
        auto* chain = static_cast<ProtChain*>(ev);
        const QByteArray target = chain->params.value(chain->chainProtocolSelection).toByteArray();
        const bool opened = currentProtocol() != P;
        if (chain->isUndefined() || target.isEmpty()) {
          // Nothing was chosen: the user has been told, and the run ends here.
          clearChain();
          runningToEnd = false;
          chain->clearOpen();
        } else if (!opened && !findProtocol(target).isValid()) {
          // The target was renamed, deleted or never in this pool: running on would either
          // repeat the chain step forever or pass it without a word.
          CoreProgram::error(QStringLiteral("Chain Protocol \"%1\" not found!").arg(QString::fromUtf8(target)));
          if (hooks.finishSeries) hooks.finishSeries();
          stopAcquisitionEvents();
          clearChain();
          runningToEnd = false;
          stepRequest = false;
          chain->clearOpen();
        } else if (chain->returnsAfter() && opened) {
          chainReturnProtocols << P;
          chainReturnEvents << I;
          chainEvents << ev;
          chainPending = true;
        } else if (!chain->returnsAfter()) {
          chain->clearOpen();
        }
        commit = false;
      } else if (ev->type == evGoto) {
        gotoMark(ev);
        commit = false;
      }
    }
  }
  if (!commit) return;

  lastExecutedIndex = I;
  const Busy b = BusyOf(ev);
  if (b.waiting || b.durationPending) emit sigReadAdcAndUpdate(true, true, true);
  if (state && state->halted() && !b.running) {
    if (hooks.finishSeries) hooks.finishSeries();
    runningToEnd = false;
    stopAcquisitionEvents();
    clearChain();
  } else if (state && state->skipped() && !b.running) {
    const QModelIndex left = leaveAcquisitionLoop(Par);
    if (left.isValid()) next = left;
    setEventIndex(next, true);
    if (ev->type == evSeries || ev->type == evCyclicVolt) {
      static_cast<ProtSweep*>(ev)->resetRun();
      if (hooks.finishSeries) hooks.finishSeries();
      state->setAcquiring(false);
    }
    state->resetCtrl(true);
  } else if (state && state->waiting() && !b.running && !b.seriesDone) {
    if (!runningToEnd) stepRequest = true;
    emit sigReadAdcAndUpdate(true, true, true);
  } else if (!b.running && !b.waiting && !b.durationPending && !b.seriesPending) {
    setEventIndex(next, true);
    if (endMarked) finishOrReturn();
  } else if (!runningToEnd) {
    stepRequest = true;
  }
}

QModelIndex ProtEditor::nextAfterBlock(QModelIndex block, ProtEvent* blockEvent, bool* endReached) {
  while (block.isValid()) {
    const QModelIndex parent = block.parent();
    const bool ifChain = blockEvent && (blockEvent->type == evIf || blockEvent->type == evElseIf);
    for (int r = block.row() + 1; r < m_model->rowCount(parent); ++r) {
      const QModelIndex row = m_model->index(r, 0, parent);
      const ProtEvent* e = m_model->eventAt(row);
      if (ifChain && (!e || e->type == evElse || e->type == evElseIf)) continue;
      if (row.isValid()) return row;
    }
    block = parent;
    if (!block.parent().isValid()) {
      if (endReached) *endReached = true;
      return QModelIndex();
    }
    blockEvent = m_model->eventAt(block);
    if (blockEvent && IsRepeatKind(blockEvent->type)) return block;
  }
  return QModelIndex();
}

void ProtEditor::finishOrReturn() {
  if (chainReturnProtocols.isEmpty() || chainReturnEvents.isEmpty()) {
    clearChain();
    runningToEnd = false;
    return;
  }
  const QModelIndex protocol = chainReturnProtocols.takeLast();
  const QModelIndex chainRow = chainReturnEvents.takeLast();
  if (protocol.isValid() && chainRow.isValid()) {
    setProtocolIndex(protocol, true);
    eventIndex = chainRow;
    executingAtSelection = true;
    emit sigEventIndex(chainRow);
  }
}

void ProtEditor::clearChain() {
  chainReturnProtocols.clear();
  chainReturnEvents.clear();
  chainPending = false;
  while (!chainEvents.isEmpty())
    if (auto* chain = qobject_cast<ProtChain*>(chainEvents.takeLast().data())) chain->clearOpen();
}

bool ProtEditor::breakOut(ProtEvent* breakEvent, const QModelIndex& parent, QModelIndex* next,
                          bool* endReached) {
  const int k = static_cast<ProtBreak*>(breakEvent)->breakType();
  if (k == 0) {
    if (hooks.finishSeries) hooks.finishSeries();
    stopAcquisitionEvents();
    return false;
  }
  if ((k != 1 && k != 2) || !parent.isValid()) return false;
  for (QModelIndex row = parent; row.isValid(); row = row.parent()) {
    ProtEvent* e = m_model->eventAt(row);
    if (!e) return false;
    if (k == 1 ? IsRepeatKind(e->type) : IsIfKind(e->type)) {
      if (IsAcquisitionLoop(e->type)) leaveSeriesOf(row);
      *next = nextAfterBlock(row, e, endReached);
      return true;
    }
  }
  return false;
}

// A loop of sweeps left before its series ended: the series is closed and the loop's sweep
// starts afresh, so that the next entry into the loop records a whole new series.
void ProtEditor::leaveSeriesOf(const QModelIndex& loopRow) {
  if (hooks.finishSeries) hooks.finishSeries();
  if (PState* state = PState::instance()) state->setAcquiring(false);
  if (auto* sweep = qobject_cast<ProtSweep*>(m_model->eventAt(m_model->index(0, 0, loopRow)))) sweep->resetRun();
}

QModelIndex ProtEditor::leaveAcquisitionLoop(const QModelIndex& row) {
  for (QModelIndex r = row; r.isValid(); r = r.parent()) {
    ProtEvent* e = m_model->eventAt(r);
    if (!e) return QModelIndex();
    if (IsAcquisitionLoop(e->type)) {
      leaveSeriesOf(r);
      return nextAfterBlock(r, e, nullptr);
    }
  }
  return QModelIndex();
}

void ProtEditor::gotoMark(ProtEvent* gotoEvent) {
  const QModelIndex P = currentProtocol();
  // The mark is the switched-on Goto Mark of this protocol with the same label. Labels are
  // compared, not lines: a label read in quotes keeps them in its line, and a mark written
  // without them is still the same mark.
  auto* from = qobject_cast<ProtLabelEvent*>(gotoEvent);
  const QByteArray wanted = from ? from->params.value(from->labelName).toByteArray() : QByteArray();
  QModelIndexList marks;
  QList<QModelIndex> pending{P};
  while (!pending.isEmpty() && from) {
    const QModelIndex parent = pending.takeFirst();
    for (int r = 0; r < m_model->rowCount(parent); ++r) {
      const QModelIndex row = m_model->index(r, 0, parent);
      auto* mark = qobject_cast<ProtLabelEvent*>(m_model->eventAt(row));
      if (mark && mark->type == evGotoMark && !mark->skipped && mark->params.value(mark->labelName).toByteArray() == wanted)
        marks << row;
      pending << row;
    }
  }
  auto enclosingLoop = [this](QModelIndex r) {
    for (; r.isValid(); r = r.parent())
      if (ProtEvent* e = m_model->eventAt(r); e && IsAcquisitionLoop(e->type)) return r;
    return QModelIndex();
  };
  if (P.isValid() && marks.size() == 1 && !gotoEvent->line.contains("Undefined")) {
    const QModelIndex from = enclosingLoop(m_model->indexOfEvent(gotoEvent, P));
    if (from.isValid() && enclosingLoop(marks.first()) != from) leaveSeriesOf(from);
    eventIndex = marks.first();
    executingAtSelection = true;
    emit sigEventIndex(marks.first());
    return;
  }
  if (hooks.finishSeries) hooks.finishSeries();
  runningToEnd = false;
  stopAcquisitionEvents();
  CoreProgram::error(QStringLiteral("No valid Goto Mark found!"));
}

// The sweep's own sequence tells: a gap-free one cannot run sweep by sweep.
QByteArray ProtEditor::SweepGapFreeSequence(ProtEvent* step) {
  auto* sweep = qobject_cast<ProtSweep*>(step);
  if (!sweep || !sweep->resolveSequence()) return QByteArray();
  return static_cast<const Stim::SequenceRec*>(sweep->sequence)->gapFree ? sweep->sequenceName() : QByteArray();
}

bool ProtEditor::checkGapFreeInRepeatSweeps() {
  QStringList names;
  auto gapFree = [this](ProtEvent* step) -> QByteArray {
    return hooks.gapFreeSequence ? hooks.gapFreeSequence(step) : SweepGapFreeSequence(step);
  };
  {
    QList<QModelIndex> pending{currentProtocol()};
    while (!pending.isEmpty()) {
      const QModelIndex parent = pending.takeFirst();
      for (int r = 0; r < m_model->rowCount(parent); ++r) {
        const QModelIndex row = m_model->index(r, 0, parent);
        pending << row;
        auto* loop = qobject_cast<ProtRepeatSweeps*>(m_model->eventAt(row));
        if (!loop || !loop->childEvent) continue;
        const QString name = QString::fromUtf8(gapFree(loop->childEvent));
        if (!name.isEmpty() && !names.contains(name)) names << name;
      }
    }
  }
  if (names.isEmpty()) return true;
  QString text = QStringLiteral(
      "Protocol aborted: Gap Free Pgf sequences are not allowed inside Repeat Sweeps events.\n\n"
      "Gap Free Pgf sequences found:");
  for (const QString& name : names) text += QStringLiteral("\n- ") + name;
  Alert::Ok(text.toLatin1().constData());
  return false;
}

void ProtEditor::stopAcquisitionEvents() {
  if (PState* state = PState::instance()) {
    state->setAcquiring(false);
    if (state->testing() && state->testPulseOn()) {
      state->setTesting(false);
      state->setTestPulseOn(false);
    }
  }
  // Each stopped step starts its next run afresh and gives the Control window its averages
  // back.
  for (const QPointer<ProtEvent>& e : acquisitionEvents)
    if (auto* sweep = qobject_cast<ProtSweep*>(e.data())) sweep->resetRun();
  if (auto* runner = qobject_cast<ProtSweep*>(sequenceRunner)) runner->resetRun();
  acquisitionEvents.clear();
}

void ProtEditor::openChainTarget(const QByteArray& name) {
  const QModelIndex target = findProtocol(name);
  if (!target.isValid()) return;
  setProtocolIndex(target, true);
  setEventIndex(m_model->index(0, 0, target), true);
}

// ---------------------------------------------------------------- starting

bool ProtEditor::runBlocked() const {
  const PState* state = PState::instance();
  if (state && state->testPulseOn()) return false;
  return stepRequest || runningToEnd || sequenceRunning || (state && state->recordingMacro());
}

void ProtEditor::runProtocol(const QModelIndex& index) {
  if (runBlocked() || !index.isValid() || index.parent().isValid()) return;
  if (index != currentProtocol()) setProtocolIndex(index, true);
  const QModelIndex first = m_model->index(0, 0, index);
  if (!first.isValid()) return;
  setEventIndex(first, true);
  runToEnd();
}

void ProtEditor::runNamed(const QByteArray& name) {
  if (runBlocked()) return;
  const QModelIndex protocol = findProtocol(name);
  if (protocol.isValid()) runProtocol(protocol);
}

void ProtEditor::runSetup() { runNamed("SETUP"); }
void ProtEditor::runSeal() { runNamed("SEAL"); }
void ProtEditor::runWholeCell() { runNamed("WHOLE-CELL"); }

// A run switches the test pulse off (to restore it at the end) or locks its controls.
void ProtEditor::holdTestPulse() {
  PState* state = PState::instance();
  if (state && state->testing()) {
    setTestPulse(false);
    restoreTestPulse = true;
  } else {
    enableTestPulseControls(false);
  }
}

void ProtEditor::startRun(bool toEnd) {
  if (runBlocked()) return;
  const QModelIndex P = currentProtocol();
  if (!P.isValid() || m_model->rowCount(P) == 0) return;
  // A run starts at the current row; without one in this protocol, at its first row.
  if (!eventIndex.isValid() || m_model->topLevel(eventIndex) != P) setEventIndex(m_model->index(0, 0, P), true);
  if (toEnd)
    runningToEnd = true;
  else
    stepRequest = true;
  holdTestPulse();
}

void ProtEditor::runToEnd() { startRun(true); }
void ProtEditor::singleStep() { startRun(false); }

void ProtEditor::runSequence(const QModelIndex& index) {
  if (!index.isValid() || !sequenceRunner || PState::Executing() || PState::Acquiring()) return;
  const int sequence = index.row() + 1;
  if (sequence < 1) return;
  if (!(hooks.hasStimulusEditor && hooks.hasStimulusEditor())) {
    CoreProgram::error(QStringLiteral("runSequence: no stimulus editor available!"));
    return;
  }
  if (!(hooks.hasStimulusPool && hooks.hasStimulusPool())) {
    CoreProgram::error(QStringLiteral("runSequence: no stimulus pool available!"));
    return;
  }
  // The editor shows a version that failed its check and the pool holds the one before the
  // edit: neither is recorded, and the user is told why.
  if (hooks.shownSequenceFailed && hooks.shownSequenceFailed(sequence)) {
    ProtSweep::RefuseShown(this, sequenceAt(sequence));
    return;
  }
  if (!(hooks.setRunnerSequence && hooks.setRunnerSequence(sequenceRunner, sequence))) return;
  sequenceRunning = true;
  holdTestPulse();
}

namespace {
// The keys whose controls the editor drives itself instead of the legacy core.
const char* const kOwnKeys[] = {"TestPulse_Setup",   "TestPulse_Seal",     "TestPulse_WholeCell", "Protocol_Delete",
                                "Protocol_DelEvent", "Protocol_Duplicate", "Protocol_DuplEvent",  "Protocol_Load",
                                "Protocol_Merge",    "Protocol_Name",      "Protocol_New",        "Protocol_Record",
                                "Protocol_Redo",     "Protocol_Save",      "Protocol_SaveAs",     "Protocol_Step",
                                "Protocol_ToEnd",    "Protocol_Tweak",     "Protocol_Undo",       "Protocol_Skip",
                                "Control_Protocol"};

// The Control window's list view of a key; null when the key or its widget is missing.
QListView* ControlList(ActionPool* pool, const char* key, bool* missing) {
  const ActionPtr action = pool->actionOf(key);
  *missing = !action || action->widgets().isEmpty();
  if (*missing) return nullptr;
  for (const QPointer<QWidget>& w : action->widgets()) {
    if (!w) {
      *missing = true;
      return nullptr;
    }
    if (w->objectName() == QLatin1String(key)) return qobject_cast<QListView*>(w.data());
  }
  return nullptr;
}
}  // namespace

void ProtEditor::initGUI() {
  ActionPool* pool = program();
  // The panels first: the prototypes of the display and filter steps take their widget lists.
  initParameterPanels();
  if (pool) initCommandPrototypes();
  hidePaletteEntries();
  if (!pool) return;
  QList<QByteArray> ownKeys;
  for (const char* key : kOwnKeys) ownKeys << QByteArray(key);
  pool->setMatchableList(ownKeys, false);
  pool->setVisibleList(ownKeys, true);
  pool->disableEvents(ownKeys);
  pool->connectTrigger("Protocol_Name", this, &ProtEditor::editProtocolName);
  pool->connectTrigger("Protocol_Load", this, &ProtEditor::loadProtocol);
  pool->connectTrigger("Protocol_Merge", this, &ProtEditor::mergeProtocol);
  pool->connectTrigger("Protocol_Save", this, &ProtEditor::saveProtocol);
  pool->connectTrigger("Protocol_SaveAs", this, &ProtEditor::saveProtocolAs);
  pool->connectTrigger("Protocol_New", this, &ProtEditor::newProtocolQUndo);
  pool->connectTrigger("Protocol_Duplicate", this, &ProtEditor::duplicateProtocolQUndo);
  pool->connectTrigger("Protocol_Delete", this, &ProtEditor::deleteProtocolQUndo);
  pool->connectToggle("Protocol_Record", this, &ProtEditor::toggleMacroRecording, false);
  pool->connectTrigger("Protocol_ToEnd", this, &ProtEditor::runToEnd);
  pool->connectTrigger("Protocol_Step", this, &ProtEditor::singleStep);
  pool->connectTrigger("Protocol_DuplEvent", this, &ProtEditor::duplicateCommandQUndo);
  pool->connectTrigger("Protocol_DelEvent", this, &ProtEditor::deleteCommandQUndo);
  if (const ActionPtr control = pool->actionOf("Control_Protocol"))
    pool->connectToggle("Control_Protocol", this, &ProtEditor::toggleShow, control->isChecked());
  pool->connectToggle("Protocol_Tweak", this, &ProtEditor::toggleTweaks, showTweaks);
  // Undo and redo refuse while a protocol executes, as every other edit does.
  pool->connectTrigger("Protocol_Redo", this, &ProtEditor::redoEdit);
  pool->connectTrigger("Protocol_Undo", this, &ProtEditor::undoEdit);
  pool->connectTrigger("TestPulse_Setup", this, &ProtEditor::runSetup);
  pool->connectTrigger("TestPulse_Seal", this, &ProtEditor::runSeal);
  pool->connectTrigger("TestPulse_WholeCell", this, &ProtEditor::runWholeCell);
  if (auto* core = qobject_cast<CoreProgram*>(pool))
    connect(core, &CoreProgram::sigSaveFiles, this, &ProtEditor::savePool,
            Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));

  m_form.tweaksTabs->setVisible(showTweaks);
  if (!showTweaks) toggleTweaks(false);
  setUndoLimit(undoLimit);
  refreshUndoControls();

  if (pool->metaObject()->indexOfSignal("sigProtEvent()") >= 0) {
    disconnect(pool, SIGNAL(sigProtEvent()), this, SLOT(readyForEvent()));
    disconnect(pool, SIGNAL(sigWasSynced()), this, SLOT(legacySynced()));
    connectQueue(pool);
  }
  if (auto* queue = qobject_cast<ActionQueue*>(pool))
    connect(queue, &ActionQueue::sigMacroRec, this, &ProtEditor::recordMacro, Qt::UniqueConnection);

  buildContextMenus();
  for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(m_form.protocolList),
                                  static_cast<QAbstractItemView*>(m_form.protocolTree)}) {
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this, &ProtEditor::showContextMenu, Qt::UniqueConnection);
  }

  bool missing = false;
  if (QListView* list = ControlList(pool, "Control_ProtList", &missing)) {
    list->setModel(m_model);
    connect(list->selectionModel(), &QItemSelectionModel::currentChanged, this, &ProtEditor::syncProtocol,
            Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));
    connect(list, &QAbstractItemView::doubleClicked, this, &ProtEditor::runProtocol, Qt::UniqueConnection);
  }
  if (missing) return;
  connect(m_form.protocolTree, &QAbstractItemView::doubleClicked, this, &ProtEditor::singleStep,
          Qt::UniqueConnection);
  missing = false;
  if (QListView* view = ControlList(pool, "Control_SequList", &missing))
    connect(view, &QAbstractItemView::doubleClicked, this, &ProtEditor::runSequence, Qt::UniqueConnection);
  if (missing) return;
  if (PState* state = PState::instance())
    connect(state, &PState::sigExecuting, this, &ProtEditor::enableGui, Qt::UniqueConnection);
  loadStartupPool();
  CoreDialog::initGUI();
  const QString start = Setup::startProtocol();
  if (!start.isEmpty()) runProtocol(findProtocol(start.toUtf8()));
}

// ---------------------------------------------------------------- selection, keys, controls

// A run asked for but not yet begun owns the rows too: the core thread's last selection of the
// run before reaches the views later, queued, and must not move the new run back into it.
bool ProtEditor::runOwnsSelection() const {
  return PState::Executing() || runningToEnd || stepRequest || sequenceRunning;
}

void ProtEditor::setEventSelectionParams(const QModelIndex& index, const QModelIndex&) {
  if (runOwnsSelection()) return;
  eventIndex = index;
  executingAtSelection = false;
}

void ProtEditor::storeCurrentProtocolIndex(const QModelIndex& index, const QModelIndex&) {
  if (runOwnsSelection()) return;
  QMutexLocker lock(&indexMutex);
  protocolIndex = index;
}

void ProtEditor::updateLastKey(QKeyEvent* event) {
  if (!event) return;
  int key = event->key();
  if (event->modifiers() & Qt::KeypadModifier) key |= Qt::KeypadModifier;
  setLastKey(QKeySequence(key));
}

void ProtEditor::enableGui(bool executing) { setEnabled(!executing); }

void ProtEditor::setTestPulse(bool on) {
  if (program()) program()->fastUpdate("TestPulse_PulseOn", on);
  enableTestPulseControls(on);
}

void ProtEditor::enableTestPulseControls(bool on) {
  testPulseControlsEnabled = on;
  if (!program()) return;
  program()->setEnabledList(TestPulseKeys(), on);
  // Simulated hardware has no interface for the pulse: its toggle and protocol buttons stay off.
  if (on && PState::VirtualHardware()) program()->setEnabledList(TestPulseKeys().mid(0, 4), false);
}
