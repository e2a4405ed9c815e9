// The protocol executor and its flow steps, driven by a test clock that stands in for the
// command queue: ticks (sigProtEvent) and user-interface synchronisations (sigWasSynced).
#include "app/ActionPool.h"
#include "app/Alert.h"
#include "app/CoreProgram.h"
#include "app/LimitedTextEdit.h"
#include "app/PState.h"
#include "app/tests/ModalHelpers.h"
#include "protocol/ProtEditor.h"
#include "protocol/ProtFlowEvents.h"
#include "protocol/ProtSimpleEvents.h"
#include "protocol/ProtWait.h"
#include "protocol/ProtocolForm.h"
#include "app/DragBox.h"
#include "app/ListBox.h"
#include "protocol/KeySeqEdit.h"
#include "protocol/ProtocolModel.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtGui/QStandardItemModel>
#include <QtGui/QKeyEvent>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QCheckBox>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <thread>

// Runs protocols against a hand-driven clock, so that a test decides when the editor may act and
// can count what it did. The clock is connected as the editor's queue, and a beep hook notes the
// clock's sync count at each beep, which makes one list serve both as beep counter and as timing
// record. The Executor fixture adds protocols from text lines, starts a run, then alternates
// synchronisations with ticks until the busy flags clear. Clock, beep list and error list are
// globals because the hooks are plain functions, so the fixture sets them up before a test and
// detaches them afterwards. Other tests skip the run and call execute() on a step built from a
// single line.
class TestClock : public QObject {
  Q_OBJECT
 public:
  int syncs = 0;
  void sync(int n = 1) {
    for (int i = 0; i < n; ++i) {
      // Counted before the signal goes out, so a beep sounded by a slot of this signal already
      // sees the new total.
      ++syncs;
      emit sigWasSynced();
    }
  }
  void tick() { emit sigProtEvent(); }
 signals:
  void sigProtEvent();
  void sigWasSynced();
};

namespace {

// Log lines of kind Error since the last clear. Tests compare the whole list, so an additional
// error fails them as well as a missing one.
QStringList gErrors;
void ProtExecutorCaptureLog(CoreProgram::LogKind kind, const QString& line) {
  if (kind == CoreProgram::LogKind::Error) gErrors << line;
}

// Borrowed pointer to the running test's clock, null between tests; a beep without a clock is
// recorded as 0.
TestClock* gClock = nullptr;
QList<int> gBeepSyncs;  // the sync count at each beep
void RecordBeep() { gBeepSyncs << (gClock ? gClock->syncs : 0); }

class Executor : public ::testing::Test {
 protected:
  void SetUp() override {
    // Lists are cleared and hooks installed before the pool and the editor are built, so an error
    // logged during construction still lands in gErrors and shows up in the tests that expect it
    // empty.
    gErrors.clear();
    gBeepSyncs.clear();
    gClock = &clock;
    CoreProgram::setLogSink(&ProtExecutorCaptureLog);
    ProtBeep::setBeepProc(&RecordBeep);
    pool.loadFunctions("Quellograph.glp");
    editor.reset(new ProtEditor(&pool));
    pool.registerDialog(editor.get());
    pool.primePool(false);
    editor->connectQueue(&clock);
  }
  void TearDown() override {
    // The editor goes first, while its hooks and the clock still exist. gClock is cleared because
    // the clock is a member of this fixture and dies with it, whereas the pointer would survive
    // into the next test.
    editor.reset();
    ProtBeep::setBeepProc(nullptr);
    CoreProgram::setLogSink(nullptr);
    gClock = nullptr;
  }
  QModelIndex add(const QByteArray& name, const QList<QByteArray>& lines) {
    // A refused add marks the test as failed but does not stop it; the index returned is then
    // whatever the lookup by name finds.
    EXPECT_TRUE(editor->addProtocol(name, lines));
    return editor->findProtocol(name);
  }
  bool busy() const {
    // A run is over only when all four are clear. Testing one flag alone could report the end
    // while a requested step or a sequence is still outstanding.
    return editor->stepRequest || editor->runningToEnd || editor->sequenceRunning || state.executing();
  }
  // One tick after the three synchronisations that let it act.
  void step() {
    clock.sync(3);
    clock.tick();
  }
  // Ticks until the run has ended; false when it has not within the deadline.
  bool runOut(int deadlineMs = 10000) {
    QElapsedTimer t;
    t.start();
    // At least one step is made even if nothing is running, and the deadline is looked at only
    // between steps. The result is asked afresh afterwards, so a run that ends on the last step
    // before the deadline check still counts as ended.
    do {
      step();
    } while (busy() && t.elapsed() < deadlineMs);
    return !busy();
  }
  ProtEvent* at(const QModelIndex& protocol, int row) const {
    return editor->protocolModel()->eventAt(editor->protocolModel()->index(row, 0, protocol));
  }
  int rowOf(const QModelIndex& i) const { return i.row(); }

  // Members are destroyed in reverse order, so the editor, which was given pointers to the pool
  // and the clock, would go before both even without TearDown.
  PState state{nullptr, "ProtExecutorTest"};
  TestClock clock;
  ActionPool pool;
  std::unique_ptr<ProtEditor> editor;
};

// ---------------------------------------------------------------- lines

TEST(ProtFlowLines, LinesAreWrittenBackInCanonicalForm) {
  ActionPool pool;
  ProtEditor editor(&pool);
  const struct {
    const char* given;
    const char* written;
  } table[] = {
      {"REPEAT: 5 x 500ms", "REPEAT: 5 x 0.5s"},
      {"REPEAT: inf", "REPEAT: inf "},
      {"REPEAT: 5 x 1s, inc. 0.1s", "REPEAT: 5 x 1s, inc. 0.1s"},
      {"REPEAT:", "REPEAT: 0 x "},
      {"REPEAT: 2.5 x 1s", "REPEAT: 0 x 1s"},
      {"REPEAT: 1 x 0.0s", "REPEAT: 1 x 0s"},
      {"#REPEAT: sweeps 2s", "#REPEAT: sweeps 2s"},
      {"BREAK: repeat", "Break: repeat"},
      {"Break: Repeat", "Break: "},
      {"Break: protocol if", "Break: protocol"},
      // A quoted label keeps its quotes; a label that would not read back without them gets them.
      {"Goto: \"A1\"", "Goto: \"A1\""},
      {"Goto_Mark: \"A \"", "Goto_Mark: \"A \""},
      {"Goto_Mark: \"Undefined\"", "Goto_Mark: \"Undefined\""},
      {"Goto: a:b", "Goto: a:b"},
      {"Goto_Mark: UNDEFINED", "Goto_Mark: Undefined"},
      {"Goto_Mark:", "Goto_Mark: Undefined"},
      {"Chain: \"P2\", return", "Chain: \"P2\", return"},
      {"Chain: P2", "Chain: "},
      {"Chain: \"P,2\"", "Chain: "},
      {"Wait: abs 2ks", "Wait: abs 2000s"},
      {"Wait: abs 500ms", "Wait: abs 0.5s"},
      {"Wait: rel 3s", "Wait: abs 3s"},
      {"Wait: Key = none", "Wait: Key = none"},
      {"Wait: Icon", "Wait: Icon"},
      {"Wait: AnyKey", "Wait: AnyKey"},
      {"Wait: abs", "Wait: "},
      // A number without a unit is seconds, so the wait survives a save.
      {"Wait: abs 5", "Wait: abs 5s"},
      // The written forms come first: a comment or key text keeps its kind.
      {"Wait: Alert = \"solution release\"", "Wait: Alert = \"solution release\""},
      {"Wait: Alert = \"press Key now\"", "Wait: Alert = \"press Key now\""},
      {"Wait: Key = Numeric5", "Wait: Key = Num+5"},
  };
  for (const auto& row : table) {
    // The caller owns the event that eventFromLine creates, hence the unique_ptr. The null check
    // is an ASSERT because the next line dereferences it.
    std::unique_ptr<ProtEvent> e(editor.eventFromLine(row.given));
    ASSERT_TRUE(e) << row.given;
    EXPECT_EQ(e->text(), QByteArray(row.written)) << row.given;
    // The written form is read and written once more. It must come out unchanged, otherwise a
    // protocol would drift a little further with each save and load.
    std::unique_ptr<ProtEvent> again(editor.eventFromLine(e->text()));
    EXPECT_EQ(again->text(), e->text()) << "not stable: " << row.given;
  }
  std::unique_ptr<ProtEvent> mark(editor.eventFromLine("Goto_Mark: UNDEFINED"));
  // Both spellings are written as "Goto_Mark: Undefined", but they differ in parameters: the word
  // itself stores an empty label, the bare line stores no label at all. Comparing text alone would
  // miss this.
  EXPECT_EQ(mark->param("gotoMarkEdit").toByteArray(), QByteArray(""));
  EXPECT_TRUE(mark->hasParam("gotoMarkEdit"));
  std::unique_ptr<ProtEvent> bare(editor.eventFromLine("Goto_Mark:"));
  EXPECT_FALSE(bare->hasParam("gotoMarkEdit"));
  std::unique_ptr<ProtEvent> comment(editor.eventFromLine("Wait: Alert = \"solution release\""));
  EXPECT_EQ(static_cast<ProtWait*>(comment.get())->kind(), ProtWait::CommentAlert);
}

TEST(ProtFlowLines, DurationsAreClampedAndNaNCountsAsZero) {
  EXPECT_EQ(ProtDurationMs(std::nan("")), 0);
  EXPECT_EQ(ProtDurationMs(-1.0), 0);
  EXPECT_EQ(ProtDurationMs(std::numeric_limits<double>::infinity()), std::numeric_limits<qint32>::max());
  // 30 days are 2 592 000 000 ms, more than the 2 147 483 647 a qint32 holds, so the result stops
  // at that maximum, as it does for infinity.
  EXPECT_EQ(ProtDurationMs(30.0 * 86400), std::numeric_limits<qint32>::max());
  EXPECT_EQ(ProtDurationMs(1.5), 1500);

  ActionPool pool;
  ProtEditor editor(&pool);
  // A month-long wait still waits; a NaN one goes on at once.
  std::unique_ptr<ProtWait> longWait(static_cast<ProtWait*>(editor.eventFromLine("Wait: abs 2600000s")));
  // 2 600 000 s is again too many milliseconds for a qint32; a value wrapped to negative would end
  // the wait at once. execute() returns true for a waiting step and for a finished one, so the
  // waiting flag has to be checked to tell them apart.
  EXPECT_TRUE(longWait->execute());
  EXPECT_TRUE(longWait->waiting);
  std::unique_ptr<ProtWait> nanWait(static_cast<ProtWait*>(editor.eventFromLine("Wait: abs 0s")));
  // The NaN is put in as a parameter after parsing, so the check reaches execute() without
  // depending on how a text line would be read.
  nanWait->setParam("waitDuration", std::nan(""));
  EXPECT_TRUE(nanWait->execute());
  EXPECT_FALSE(nanWait->waiting);
  std::unique_ptr<ProtRepeat> loop(static_cast<ProtRepeat*>(editor.eventFromLine("REPEAT: 2 x 0s")));
  loop->setParam("repeatDuration", std::numeric_limits<double>::infinity());
  EXPECT_TRUE(loop->execute());
  // The first call enters the pass, the second comes back when its body is done. The infinite
  // period is clamped to the longest duration and is far from over, so the pass is held and marked
  // as pending.
  EXPECT_TRUE(loop->execute());
  EXPECT_TRUE(loop->durationPending);
}

// ---------------------------------------------------------------- steps on their own

TEST_F(Executor, RepeatCountsItsPassesAndModeTwoNeverEnters) {
  std::unique_ptr<ProtRepeat> loop(static_cast<ProtRepeat*>(editor->eventFromLine("REPEAT: 3 x 0s")));
  EXPECT_TRUE(loop->execute());
  EXPECT_TRUE(loop->execute());
  EXPECT_TRUE(loop->execute());
  // Three calls enter passes one to three; the fourth finds the count used up. It also puts the
  // counter back to 0 and drops the timer, so the same step can be entered again later from its
  // first pass.
  EXPECT_FALSE(loop->execute());
  EXPECT_EQ(loop->repeatCounter, 0);
  EXPECT_FALSE(loop->loopTimer);
  loop->setParam("repeatMode", 2);
  // The count of 3 is still set, yet mode 2 refuses the very first call, so the body would not run
  // even once.
  EXPECT_FALSE(loop->execute());
  // A leading # switches a step off: it is still parsed into an event, but execute() returns
  // false.
  std::unique_ptr<ProtEvent> skipped(editor->eventFromLine("#REPEAT: 3 x 0s"));
  EXPECT_FALSE(skipped->execute());
}

TEST_F(Executor, WaitsEndAsTheirKindSays) {
  // Absolute 0.5 s: set at once, cleared once the time is over.
  std::unique_ptr<ProtWait> timed(static_cast<ProtWait*>(editor->eventFromLine("Wait: abs 0.5s")));
  QElapsedTimer t;
  // Started before the step starts its own timing, so t cannot show less than 500 ms if the step
  // held for its full half second.
  t.start();
  EXPECT_TRUE(timed->execute());
  EXPECT_TRUE(timed->waiting);
  while (timed->waiting && t.elapsed() < 10000) timed->execute();
  EXPECT_FALSE(timed->waiting);
  EXPECT_GE(t.elapsed(), 500);
  // The timer is dropped with the end of the wait, which lets this same object wait afresh further
  // down.
  EXPECT_FALSE(timed->waitTimer);

  std::unique_ptr<ProtWait> zero(static_cast<ProtWait*>(editor->eventFromLine("Wait: abs 0s")));
  EXPECT_TRUE(zero->execute());
  EXPECT_FALSE(zero->waiting);

  // Key waits: F5, then any key.
  auto press = [this](int key) {
    // The key is handed straight to the editor, so no focused widget and no event loop is needed.
    QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
    editor->updateLastKey(&e);
  };
  std::unique_ptr<ProtWait> f5(static_cast<ProtWait*>(editor->eventFromLine("Wait: Key = F5")));
  // A key wait also accepts a key pressed before it began, so the last key is cleared to make the
  // wait start out unfulfilled.
  editor->clearLastKey();
  EXPECT_TRUE(f5->execute());
  EXPECT_TRUE(f5->waiting);
  press(Qt::Key_F6);
  f5->execute();
  EXPECT_TRUE(f5->waiting);
  press(Qt::Key_F5);
  f5->execute();
  EXPECT_FALSE(f5->waiting);
  std::unique_ptr<ProtWait> any(static_cast<ProtWait*>(editor->eventFromLine("Wait: AnyKey")));
  editor->clearLastKey();
  // Two calls without a key: the first begins the wait, the second checks it and must leave it
  // standing.
  any->execute();
  any->execute();
  EXPECT_TRUE(any->waiting);
  press(Qt::Key_F6);
  any->execute();
  EXPECT_FALSE(any->waiting);

  // Resume Icon: the program goes to Wait and the step holds until the user resumes.
  std::unique_ptr<ProtWait> icon(static_cast<ProtWait*>(editor->eventFromLine("Wait: Icon")));
  EXPECT_TRUE(icon->execute());
  EXPECT_TRUE(state.waiting());
  icon->execute();
  EXPECT_TRUE(icon->waiting);
  // Plays the user's resume: the program leaves its Wait state, and the step notices this at its
  // next execute().
  state.resetCtrl(true);
  icon->execute();
  EXPECT_FALSE(icon->waiting);

  // Halt, Skip or Stop end any wait.
  timed->execute();
  EXPECT_TRUE(timed->waiting);
  state.Stop();
  // An aborted wait returns false, while one that ended by itself, like the 0 s wait above,
  // returns true. The waiting flag is cleared either way.
  EXPECT_FALSE(timed->execute());
  EXPECT_FALSE(timed->waiting);
  state.resetCtrl(true);
}

TEST_F(Executor, CommentAlertKeepsTheCommentOnCancelAndFlattensLineBreaks) {
  Alert::Create();
  std::unique_ptr<ProtWait> ask(static_cast<ProtWait*>(editor->eventFromLine("Wait: Alert = \"old\"")));
  {
    ModalAnswerer cancel([](QWidget* w) {
      // The text is altered before Cancel is clicked, so a step that took over the edit in spite
      // of the cancel would be caught by the check for "old".
      w->findChild<LimitedTextEdit*>()->setPlainText("changed");
      for (QPushButton* b : w->findChildren<QPushButton*>())
        if (b->text().trimmed() == "Cancel") b->click();
    });
    bool result = false;
    // The lambda writes result through a reference, and it is read right after the call, so the
    // helper has to return only once execute() has finished.
    RunOffGuiThread([&] { result = ask->execute(); });
    // Cancel concerns only the comment; the step itself still reports success.
    EXPECT_TRUE(result);
    EXPECT_TRUE(cancel.done());
  }
  EXPECT_EQ(ask->param("waitComment").toByteArray(), QByteArray("old"));
  {
    ModalAnswerer ok([](QWidget* w) {
      EXPECT_NE(qobject_cast<QMessageBox*>(w), nullptr);
      if (auto* box = qobject_cast<QMessageBox*>(w)) {
        EXPECT_EQ(box->text(), QString("New Comment:"));
      }
      // Two line breaks become two spaces, one for one. A step is a single line of protocol text,
      // so a break left in the comment would split it when written.
      w->findChild<LimitedTextEdit*>()->setPlainText("first\n\nsecond");
      for (QPushButton* b : w->findChildren<QPushButton*>())
        if (b->text().trimmed() == "OK") b->click();
    });
    RunOffGuiThread([&] { ask->execute(); });
  }
  EXPECT_EQ(ask->param("waitComment").toByteArray(), QByteArray("first  second"));
  EXPECT_EQ(ask->text(), QByteArray("Wait: Alert = \"first  second\""));
  Alert::Destroy();
}

TEST_F(Executor, PanelsShowAndEditTheirSteps) {
  // END_REPEAT closes the block and takes no row of its own, so the rows under P are 0 REPEAT, 1
  // Wait, 2 Break and 3 Chain.
  const QModelIndex p = add("P", {"REPEAT: 2 x 1s", "END_REPEAT", "Wait: abs 1s", "Break: repeat", "Chain: Undefined"});
  ProtocolForm* f = editor->form();
  auto rowText = [&](int row) {
    return editor->protocolModel()->data(editor->protocolModel()->index(row, 0, p), Qt::DisplayRole).toString();
  };
  auto* loop = static_cast<ProtRepeat*>(at(p, 0));
  // Opening a panel fills the shared form from the step and binds it: from then on a changed
  // widget writes into the step and refreshes its text in the model.
  loop->openPanel();
  EXPECT_EQ(f->repeatCount->value(), 2);
  // isHidden() is used because this test does not show the form; isVisible() would be false for
  // hidden and unhidden widgets alike.
  EXPECT_TRUE(f->repeatIncrement->isHidden());
  f->repeatCount->setValue(4);
  EXPECT_EQ(loop->text(), QByteArray("REPEAT: 4 x 1s"));
  EXPECT_EQ(rowText(0), QString("REPEAT: 4 x 1s"));
  // The form is shared by the steps, so a step has to let go before another panel opens. The value
  // 7 set afterwards must no longer reach the loop, which stays at 4.
  loop->unbindPanel();
  f->repeatCount->setValue(7);
  EXPECT_EQ(loop->text(), QByteArray("REPEAT: 4 x 1s"));

  auto* wait = static_cast<ProtWait*>(at(p, 1));
  wait->openPanel();
  EXPECT_FALSE(f->waitDuration->isHidden());
  EXPECT_TRUE(f->waitKey->isHidden());
  // Changing the kind swaps the visible widgets at once. No key has been chosen yet, which the
  // line shows as "none".
  wait->stackToParam_waitType(ProtWait::Key);
  EXPECT_EQ(wait->text(), QByteArray("Wait: Key = none"));
  EXPECT_FALSE(f->waitKey->isHidden());
  EXPECT_TRUE(f->waitDuration->isHidden());
  wait->unbindPanel();

  at(p, 2)->openPanel();
  // Index 1 is the same number as break type 1, the one written "repeat".
  EXPECT_EQ(f->breakType->currentIndex(), 1);
  at(p, 2)->unbindPanel();
  at(p, 3)->openPanel();
  // With no target chosen there is nothing to return from, so the return box cannot be ticked.
  EXPECT_FALSE(f->chainReturnBox->isEnabled());
  at(p, 3)->unbindPanel();
}

// ---------------------------------------------------------------- runs

TEST_F(Executor, ThreeBeepsTakeThreeActingTicksAndEndCleanly) {
  const QModelIndex p = add("P", {"Beep", "Beep", "Beep"});
  editor->runProtocol(p);
  // Switched off as soon as the run is requested, before the first tick, and switched on again
  // when the run has ended.
  EXPECT_FALSE(editor->testPulseControlsEnabled);
  // Ticks without synchronisations do nothing.
  for (int i = 0; i < 5; ++i) clock.tick();
  EXPECT_TRUE(gBeepSyncs.isEmpty());
  QElapsedTimer t;
  t.start();
  while (busy() && t.elapsed() < 10000) {
    // One synchronisation per tick instead of the three that step() gives, so the loop shows how
    // many the editor itself insists on.
    clock.sync(1);
    clock.tick();
  }
  ASSERT_EQ(gBeepSyncs.size(), 3);
  EXPECT_GE(gBeepSyncs[0], 3);
  // The count starts anew after each acting tick: with the first beep at sync 3, the next can come
  // at 6 and the last at 9 at the earliest.
  EXPECT_GE(gBeepSyncs[1] - gBeepSyncs[0], 3);
  EXPECT_GE(gBeepSyncs[2] - gBeepSyncs[1], 3);
  // The end of the run leaves the last row current instead of clearing the position.
  EXPECT_EQ(QModelIndex(editor->eventIndex), editor->protocolModel()->index(2, 0, p));
  EXPECT_FALSE(state.executing());
  EXPECT_TRUE(editor->testPulseControlsEnabled);
}

TEST_F(Executor, RepeatRunsItsBodyAndRestartsOnlyWhenEnteredAfresh) {
  add("R", {"REPEAT: 3 x 0s", "Beep", "END_REPEAT"});
  editor->runProtocol(editor->findProtocol("R"));
  ASSERT_TRUE(runOut());
  EXPECT_EQ(gBeepSyncs.size(), 3);

  // The inner loop of one pass is left by a Break; entered again from the row before, it
  // starts at pass 0 and runs once more.
  gBeepSyncs.clear();
  const QModelIndex n = add("N", {"REPEAT: 2 x 0s", "Beep", "REPEAT: 1 x 0s", "Beep", "Break: repeat",
                                  "END_REPEAT", "END_REPEAT"});
  editor->runProtocol(n);
  ASSERT_TRUE(runOut());
  // Two outer passes with one beep before the inner loop and one inside it give 4. If the inner
  // loop kept its count after the Break, it would be skipped in the second pass and only 3 would
  // sound.
  EXPECT_EQ(gBeepSyncs.size(), 4);
}

TEST_F(Executor, ARunStartedRightAfterAnotherIsNotMovedBackByTheViewsLateSelection) {
  // The core thread's last row of a run reaches the protocol tree queued; a run asked for
  // meanwhile keeps its own rows, for both the row and the protocol list.
  const QModelIndex a = add("A", {"REPEAT: 1 x 0s", "Beep", "END_REPEAT"});
  const QModelIndex b = add("B", {"Beep"});
  editor->runProtocol(a);
  ASSERT_TRUE(runOut());
  ASSERT_EQ(gBeepSyncs.size(), 1);
  editor->runProtocol(b);
  // Plays the late selection by hand, after run B was requested but before its first tick.
  editor->form()->protocolTree->setCurrentIndex(editor->protocolModel()->index(0, 0, a));
  editor->form()->protocolList->setCurrentIndex(a);
  EXPECT_EQ(editor->currentProtocol(), b);
  EXPECT_EQ(QModelIndex(editor->eventIndex), editor->protocolModel()->index(0, 0, b));
  ASSERT_TRUE(runOut());
  // One beep left from A plus one from B; the list was not cleared in between.
  EXPECT_EQ(gBeepSyncs.size(), 2);
  // Once the run is over the views choose again.
  editor->form()->protocolList->setCurrentIndex(b);
  // Passing through b first makes the choice of a a real change: a view reports nothing when its
  // current index stays the same.
  editor->form()->protocolList->setCurrentIndex(a);
  editor->form()->protocolTree->setCurrentIndex(editor->protocolModel()->index(0, 0, a));
  EXPECT_EQ(editor->currentProtocol(), a);
  EXPECT_EQ(QModelIndex(editor->eventIndex), editor->protocolModel()->index(0, 0, a));
}

TEST_F(Executor, RepeatPeriodHoldsEveryPassIncludingTheLast) {
  const QModelIndex p = add("T", {"REPEAT: 2 x 1s", "Wait: abs 0.01s", "END_REPEAT"});
  // Set up before the run starts, so that updates sent while the loop waits out its period are
  // counted.
  QSignalSpy updates(editor.get(), &ProtEditor::sigReadAdcAndUpdate);
  QElapsedTimer t;
  t.start();
  editor->runProtocol(p);
  ASSERT_TRUE(runOut(20000));
  // The body takes about 10 ms, the rest of each second is waiting. A loop that did not hold its
  // last pass would be done shortly after 1000 ms; the upper limit leaves plenty of room for a
  // slow machine.
  EXPECT_GE(t.elapsed(), 2000);
  EXPECT_LT(t.elapsed(), 6000);
  EXPECT_FALSE(updates.isEmpty());
}

TEST_F(Executor, BreaksLeaveTheirBlocks) {
  const struct {
    const char* what;
    QList<QByteArray> lines;
    int beeps;
  } table[] = {
      {"type 1 in an If block in a Repeat leaves the Repeat",
       {"REPEAT: 3 x 0s", "IF: AD-0 > 0.0", "Beep", "ELSE", "Beep", "Break: repeat", "Beep", "END_IF",
        "END_REPEAT", "Beep"},
       2},
      {"type 1 outside any loop ends the protocol", {"Beep", "Break: repeat", "Beep"}, 1},
      {"type 0 ends the protocol", {"REPEAT: 3 x 0s", "Beep", "Break: protocol", "END_REPEAT", "Beep"}, 1},
      {"a break without a type is passed over", {"Beep", "Break: Repeat", "Beep"}, 2},
      {"type 2 leaves the nearest If block",
       {"REPEAT: 2 x 0s", "IF: AD-0 > 0.0", "Beep", "ELSE", "Beep", "Break: if", "Beep", "END_IF",
        "END_REPEAT", "Beep"},
       3},
  };
  int n = 0;
  // The condition on AD-0 does not hold here, so the ELSE rows run. Type 1 then gives one beep in
  // the first pass and one after the loop, 2 in total; leaving only the If block would give 3 + 1
  // = 4. Type 2 does just that over two passes: 2 + 1 = 3. Beeps placed behind a Break must stay
  // silent.
  for (const auto& row : table) {
    gBeepSyncs.clear();
    const QModelIndex p = add("B" + QByteArray::number(++n), row.lines);
    editor->runProtocol(p);
    ASSERT_TRUE(runOut()) << row.what;
    EXPECT_EQ(gBeepSyncs.size(), row.beeps) << row.what;
  }
}

TEST_F(Executor, ConditionsChooseTheirBranch) {
  const struct {
    const char* what;
    QList<QByteArray> lines;
    int beeps;
  } table[] = {
      {"the Repeat's counter reaches 1 once in three passes",
       {"REPEAT: 3 x 0s", "IF: RepeatCount = TRUE", "Beep", "END_IF", "END_REPEAT"}, 1},
      {"the counter grows with the passes",
       {"REPEAT: 3 x 0s", "IF: RepeatCount < 10", "Beep", "END_IF", "END_REPEAT"}, 3},
      {"outside any loop the counter is unreadable", {"IF: RepeatCount < 10", "Beep", "END_IF"}, 0},
      {"ELSIF and ELSE take the first branch that holds",
       {"IF: FALSE", "Beep", "ELSIF: TRUE", "Beep", "Beep", "ELSE", "Beep", "END_IF"}, 2},
      // A branch that holds is taken even when it has no rows: nothing after it in its chain runs.
      {"an IF without rows that holds", {"IF: TRUE", "ELSIF: TRUE", "Beep", "ELSE", "Beep", "END_IF", "Beep"}, 1},
      {"an ELSIF without rows that holds", {"IF: FALSE", "Beep", "ELSIF: TRUE", "ELSE", "Beep", "END_IF"}, 0},
      {"an IF without rows that holds, last in a loop",
       {"REPEAT: 2 x 0s", "Beep", "IF: TRUE", "ELSE", "Beep", "END_IF", "END_REPEAT", "Beep"}, 3},
  };
  int n = 0;
  // The beep count tells which branch ran. The ELSIF example has one beep under FALSE, two under
  // TRUE and one under ELSE, so 2 proves the middle branch. In the last example two passes beep
  // once each before an empty branch that holds, and one beep follows the loop, making 3. A
  // condition that cannot be read counts as not holding.
  for (const auto& row : table) {
    gBeepSyncs.clear();
    editor->runProtocol(add("C" + QByteArray::number(++n), row.lines));
    ASSERT_TRUE(runOut()) << row.what;
    EXPECT_EQ(gBeepSyncs.size(), row.beeps) << row.what;
  }
}

TEST_F(Executor, GotoJumpsToTheOneMarkOfItsProtocol) {
  // Carries the same mark as the protocol under test. A search beyond the running protocol would
  // find two marks and fail.
  add("Other", {"Goto_Mark: A1"});
  const QModelIndex p = add("G", {"Goto: \"A1\"", "Beep", "Goto_Mark: A1", "Beep"});
  editor->runProtocol(p);
  ASSERT_TRUE(runOut());
  // Only the beep behind the mark sounds; the one between the Goto and its mark is jumped over.
  EXPECT_EQ(gBeepSyncs.size(), 1);
  EXPECT_TRUE(gErrors.isEmpty());

  const struct {
    const char* what;
    QList<QByteArray> lines;
  } bad[] = {
      {"no mark", {"Goto: A2", "Beep"}},
      {"two marks", {"Goto: A3", "Goto_Mark: A3", "Beep", "Goto_Mark: A3", "Beep"}},
      {"undefined", {"Goto: Undefined", "Goto_Mark: Undefined", "Beep"}},
      {"a switched-off mark", {"Goto: A4", "#Goto_Mark: A4", "Beep"}},
  };
  int n = 0;
  for (const auto& row : bad) {
    gErrors.clear();
    gBeepSyncs.clear();
    editor->runProtocol(add("Bad" + QByteArray::number(++n), row.lines));
    ASSERT_TRUE(runOut()) << row.what;
    // A Goto without exactly one usable mark ends the run on the spot instead of falling through
    // to the next row, so the beeps after it stay silent. Two unlabelled partners do not match
    // each other either.
    EXPECT_EQ(gBeepSyncs.size(), 0) << row.what;
    EXPECT_EQ(gErrors, QStringList{"No valid Goto Mark found!"}) << row.what;
  }
}

TEST_F(Executor, ChainRunsItsTargetAndReturnsWhenAsked) {
  const struct {
    const char* what;
    QList<QByteArray> caller, target;
    int beeps;
    bool endsInCaller;
  } table[] = {
      {"with return", {"Chain: \"B\", return", "Beep"}, {"Beep", "Beep"}, 3, true},
      {"without return", {"Chain: \"B\"", "Beep"}, {"Beep", "Beep"}, 2, false},
      // The two ways a chained protocol can end inside a block at its top level return
      // the same way as its last row does: after the commit, once.
      {"target ends in a top-level If chain",
       {"Chain: \"B\", return", "Beep"},
       {"IF: AD-0 > 0.0", "ELSE", "Beep", "END_IF"},
       2,
       true},
      {"target ends through a Break",
       {"Chain: \"B\", return", "Beep"},
       {"IF: AD-0 > 0.0", "ELSE", "Beep", "Break: if", "Beep", "END_IF"},
       2,
       true},
  };
  for (const auto& row : table) {
    // The names A and B are used again for the next example, so the old pair has to go first.
    editor->clearProtocols();
    gBeepSyncs.clear();
    const QModelIndex a = add("A", row.caller);
    add("B", row.target);
    editor->runProtocol(a);
    ASSERT_TRUE(runOut()) << row.what;
    // With return, two beeps in B and one back in A make 3; without it the run stops after B's
    // two. A return carried out twice would sound A's beep again.
    EXPECT_EQ(gBeepSyncs.size(), row.beeps) << row.what;
    EXPECT_EQ(editor->currentProtocol() == a, row.endsInCaller) << row.what;
    if (row.endsInCaller) {
      // After the return the run goes on to row 1 of the caller, the row behind the Chain, and
      // ends there.
      EXPECT_EQ(QModelIndex(editor->eventIndex), editor->protocolModel()->index(1, 0, a)) << row.what;
    }
    // Both marks of an open chain must be gone, or the next run through this step would be taken
    // for a return instead of a new call.
    EXPECT_FALSE(editor->chainPending) << row.what;
    EXPECT_FALSE(static_cast<ProtChain*>(at(a, 0))->chainOpen) << row.what;
  }
}

TEST_F(Executor, ChainToAProtocolNotInThePoolEndsTheRunNamingIt) {
  for (const QByteArray& line : {QByteArray("Chain: \"Gone\""), QByteArray("Chain: \"Gone\", return")}) {
    editor->clearProtocols();
    gErrors.clear();
    gBeepSyncs.clear();
    const QModelIndex a = add("A", {"Beep", line, "Beep"});
    editor->runProtocol(a);
    ASSERT_TRUE(runOut()) << line.constData();
    // Only the row before the Chain runs. A missing target ends the run even when a return was
    // asked for, so the last row is not reached.
    EXPECT_EQ(gBeepSyncs.size(), 1) << line.constData();
    EXPECT_EQ(gErrors, QStringList{"Chain Protocol \"Gone\" not found!"}) << line.constData();
    EXPECT_FALSE(static_cast<ProtChain*>(at(a, 1))->chainOpen) << line.constData();
    EXPECT_FALSE(editor->chainPending) << line.constData();
    // Once the protocol is there, the same step chains to it.
    add("Gone", {"Beep"});
    gErrors.clear();
    editor->runProtocol(a);
    // The failed attempt left no open chain behind, so the same event object can now make the
    // call.
    ASSERT_TRUE(runOut()) << line.constData();
    EXPECT_TRUE(gErrors.isEmpty()) << line.constData();
  }
}

TEST_F(Executor, ChainWithoutTargetEndsTheRun) {
  for (const QByteArray& line : {QByteArray("Chain: Undefined"), QByteArray("Chain: \"\", return")}) {
    editor->clearProtocols();
    AlertWatch alerts;
    // A reference, not a copy, so it also shows messages that arrive during the run.
    const QStringList& messages = alerts.texts;
    gBeepSyncs.clear();
    editor->runProtocol(add("A", {line, "Beep"}));
    ASSERT_TRUE(runOut()) << line.constData();
    EXPECT_EQ(gBeepSyncs.size(), 0) << line.constData();
    // An empty quoted name counts as no choice, just like Undefined. This is told through an
    // alert, while a target that is named but absent goes to the error log.
    EXPECT_EQ(messages, QStringList{"No chain protocol was chosen."}) << line.constData();
  }
}

TEST_F(Executor, ControlsActOnStepsThatAcquireNothing) {
  // Halt ends the run at the waiting step, which stays current.
  const QModelIndex h = add("H", {"Wait: abs 100s", "Beep"});
  editor->runProtocol(h);
  // One acting tick puts the run into the 100 s wait. As runOut gives up after 10 s, the runs
  // below can end in time only through the control being tested.
  step();
  auto* wait = static_cast<ProtWait*>(at(h, 0));
  ASSERT_TRUE(wait->waiting);
  state.Halt();
  ASSERT_TRUE(runOut());
  EXPECT_EQ(gBeepSyncs.size(), 0);
  EXPECT_EQ(QModelIndex(editor->eventIndex), editor->protocolModel()->index(0, 0, h));
  // The end of the run uses up the Halt, so the next run can start without a reset.
  EXPECT_FALSE(state.halted());

  // Skip passes over the waiting step.
  editor->runProtocol(h);
  step();
  ASSERT_TRUE(wait->waiting);
  state.Skip();
  ASSERT_TRUE(runOut());
  // The beep behind the wait sounds, which sets Skip apart from Halt: only the current step is
  // given up.
  EXPECT_EQ(gBeepSyncs.size(), 1);
  EXPECT_FALSE(state.skipped());

  // Stop ends everything at the next tick and clears the wait.
  gBeepSyncs.clear();
  editor->runProtocol(h);
  step();
  ASSERT_TRUE(wait->waiting);
  state.Stop();
  clock.tick();  // a Stop needs no synchronisations
  EXPECT_FALSE(busy());
  EXPECT_FALSE(wait->waiting);
  EXPECT_EQ(gBeepSyncs.size(), 0);
  // The Stop is lifted by hand before the next run is started.
  state.resetCtrl(true);

  // The Wait state holds the run on its current step, refreshing the display.
  const QModelIndex w = add("W", {"Beep", "Beep"});
  editor->runProtocol(w);
  step();
  ASSERT_EQ(gBeepSyncs.size(), 1);
  state.Wait();
  QSignalSpy updates(editor.get(), &ProtEditor::sigReadAdcAndUpdate);
  // Ten ticks that would normally each be allowed to act: the second beep must hold off, while the
  // display is refreshed at least ten times.
  for (int i = 0; i < 10; ++i) step();
  EXPECT_EQ(gBeepSyncs.size(), 1);
  EXPECT_GE(updates.size(), 10);
  // Ends the Wait state, after which the run goes on from where it stood and sounds the second
  // beep.
  state.resetCtrl(true);
  ASSERT_TRUE(runOut());
  EXPECT_EQ(gBeepSyncs.size(), 2);
}

TEST_F(Executor, KeyWaitTakesAnEarlierKeyUnlessClearKeyRanBefore) {
  QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
  const QModelIndex early = add("E", {"Wait: Key = F5", "Beep"});
  // The key comes before the run is even requested; it is remembered and fulfils the wait as soon
  // as that step is reached.
  editor->updateLastKey(&f5);
  editor->runProtocol(early);
  ASSERT_TRUE(runOut());
  EXPECT_EQ(gBeepSyncs.size(), 1);

  const QModelIndex cleared = add("C", {"ClearKey", "Wait: Key = F5", "Beep"});
  editor->updateLastKey(&f5);
  editor->runProtocol(cleared);
  // ClearKey has thrown the early key away, so twenty acting ticks do not get past the wait. The
  // count of 1 is still the beep of the first run.
  for (int i = 0; i < 20; ++i) step();
  EXPECT_EQ(gBeepSyncs.size(), 1);
  EXPECT_TRUE(busy());
  editor->updateLastKey(&f5);
  ASSERT_TRUE(runOut());
  EXPECT_EQ(gBeepSyncs.size(), 2);
}

TEST_F(Executor, RunsThatMustNotStartDoNothing) {
  const QModelIndex p = add("P", {"Beep"});
  editor->runSetup();  // no "SETUP"
  EXPECT_FALSE(busy());
  add("SETUP", {"Beep"});
  // The trailing space makes this a different name, so "SETUP" still has a single owner and runs.
  add("SETUP ", {"Beep"});
  editor->runSetup();
  EXPECT_TRUE(busy());
  ASSERT_TRUE(runOut());
  EXPECT_EQ(gBeepSyncs.size(), 1);
  // A name borne by two protocols runs neither.
  editor->protocolModel()->setData(editor->findProtocol("SETUP "), "SETUP", Qt::DisplayRole);
  editor->runSetup();
  EXPECT_FALSE(busy());

  // The index of a step inside P instead of P itself: runProtocol takes only protocol rows.
  editor->runProtocol(editor->protocolModel()->index(0, 0, p));  // an event row
  EXPECT_FALSE(busy());
  state.setRecordingMacro(true);
  editor->runProtocol(p);
  EXPECT_FALSE(busy());
  state.setRecordingMacro(false);
}

TEST_F(Executor, GapFreeSweepsInsideRepeatSweepsRefuseTheRun) {
  const QModelIndex p = add("S", {"REPEAT: sweeps 0s", "Sweep: \"IV\"", "END_REPEAT", "REPEAT: sweeps 0s",
                                  "Sweep: \"Cont\"", "END_REPEAT", "Beep"});
  AlertWatch alerts;
  const QStringList& messages = alerts.texts;
  // Stands in for the lookup of a sweep's sequence: the name marks it as gap free, an empty result
  // does not. Only "Cont" is reported, so "IV" must be missing from the message.
  editor->hooks.gapFreeSequence = [](ProtEvent* sweep) {
    return sweep->text().contains("Cont") ? QByteArray("Cont") : QByteArray();
  };
  editor->runProtocol(p);
  // The refusal comes with the first ticks and not from runProtocol itself, so the controls are
  // off for a moment and must be given back when the run is dropped.
  EXPECT_FALSE(editor->testPulseControlsEnabled);
  ASSERT_TRUE(runOut());
  // The whole protocol is refused, including the Beep that stands outside both loops.
  EXPECT_EQ(gBeepSyncs.size(), 0);
  EXPECT_TRUE(editor->testPulseControlsEnabled);
  EXPECT_FALSE(state.executing());
  EXPECT_EQ(messages, QStringList{"Protocol aborted: Gap Free Pgf sequences are not allowed inside Repeat "
                                  "Sweeps events.\n\nGap Free Pgf sequences found:\n- Cont"});
}

TEST_F(Executor, RunSequenceNeedsTheStimulusEditorAndPool) {
  QStandardItemModel list(3, 1);
  // The requirements are checked one after the other, editor before pool, and a missing one is
  // logged without anything being started.
  editor->runSequence(list.index(1, 0));
  EXPECT_EQ(gErrors, QStringList{"runSequence: no stimulus editor available!"});
  editor->hooks.hasStimulusEditor = [] { return true; };
  gErrors.clear();
  editor->runSequence(list.index(1, 0));
  EXPECT_EQ(gErrors, QStringList{"runSequence: no stimulus pool available!"});
  EXPECT_FALSE(editor->sequenceRunning);
  editor->hooks.hasStimulusPool = [] { return true; };
  int given = 0;
  editor->hooks.setRunnerSequence = [&given](ProtEvent*, int sequence) {
    given = sequence;
    return true;
  };
  editor->runSequence(list.index(1, 0));
  // Sequences are counted from 1, so the list's row 1 is sequence 2.
  EXPECT_EQ(given, 2);
  EXPECT_TRUE(editor->sequenceRunning);
  ASSERT_TRUE(runOut());
}

TEST_F(Executor, TicksFromAnotherThreadAreLeftToTheCoreThread) {
  const QModelIndex p = add("P", {"Beep"});
  QThread core;
  core.start();
  // From here the editor takes ticks only from this thread. The clock signals from the test's own
  // thread, so its tick must be ignored.
  editor->setCoreThread(&core);
  editor->runProtocol(p);
  clock.sync(3);
  clock.tick();  // from this thread: not the core's
  EXPECT_TRUE(gBeepSyncs.isEmpty());
  // Without a core thread set, the test's ticks count again. The thread is then ended and waited
  // for, since a QThread must not be destroyed while it runs.
  editor->setCoreThread(nullptr);
  core.quit();
  core.wait();
  ASSERT_TRUE(runOut());
  // The ignored tick did not use up the request: the run was still pending and now plays its one
  // beep.
  EXPECT_EQ(gBeepSyncs.size(), 1);
}

}  // namespace

#include "ProtExecutorTest.moc"
