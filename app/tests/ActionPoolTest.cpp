// The pool: registration and binding, priming, routing of user changes to
// core events, core-event keys, update texts, the setters and connections by
// key with their debug lines, and the pool's menus.
#include <gtest/gtest.h>

#include <QtCore/QThread>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <functional>
#include <thread>

#include "cmake/QtTestWait.h"
#include "ModalHelpers.h"
#include "PoolTestSupport.h"
#include "app/CoreDialog.h"
#include "app/DragBox.h"
#include "app/DragEdit.h"

namespace {

// The tests lean on the gaps between this table and TestWindow. Tst_Core has a line but no widget,
// while the window's Tst_Unknown has a widget but no line. Edit_Copy has no key of its own,
// Notebook_Copy has one. Adding a Tst_ line that matches a widget changes the group size checked
// in the priming test.
const QByteArray kActionPoolTable =
    "      Tst_Check      \"Check\"   Help=\"<b>Check</b>\"\n"
    "      Tst_Button     \"Button\"\n"
    "      Tst_Edit       \"\"\n"
    "      Tst_Drag       \"\"\n"
    "      Tst_IntDrag    \"\"\n"
    "      Tst_Core       \"Core\"\n"
    "      Sub_Check      \"Sub\"\n"
    "      Windows_Tst    \"Test  [F2]\"  Key=\"F2\" Global\n"
    "      TraceSource_A  \"Source A\"\n"
    "      TraceSource_B  \"Source B\"\n"
    "      Inner_C        \"Inner C\"\n"
    "      Edit_Copy      \"Copy\"\n"
    "      Notebook_Copy  \"Copy\"  Key=\"CTRL+C\"\n";

class TestWindow : public CoreDialog {
  Q_OBJECT
 public:
  // The name goes to setName alone. The children keep their Tst_ names whatever the window is
  // called, so windows named Other or Late carry the same control names as the fixture's window.
  explicit TestWindow(ActionPool* pool, const QByteArray& name = "Tst") : CoreDialog(pool) {
    setName(name);
    check = add<QCheckBox>("Tst_Check");
    button = add<QPushButton>("Tst_Button");
    edit = add<QLineEdit>("Tst_Edit");
    drag = add<DragBox>("Tst_Drag");
    intDrag = add<DragBox>("Tst_IntDrag");
    // The mode decides which value signal a connection by key can use: this box accepts an int
    // slot, while Tst_Drag, left in its default mode, accepts a double slot and refuses an int
    // one.
    intDrag->setNumberMode(DragBox::Integer);
    unknown = add<QPushButton>("Tst_Unknown");
  }
  // The object name is what registration matches against the table's keys, so it has to be set
  // before registerDialog runs. The window is the parent and deletes the widget with itself.
  template <class W>
  W* add(const char* name) {
    auto* w = new W(this);
    w->setObjectName(QString::fromLatin1(name));
    return w;
  }
  QCheckBox* check;
  QPushButton* button;
  QLineEdit* edit;
  DragBox* drag;
  DragBox* intDrag;
  QPushButton* unknown;
};

// A window one class further down: not entered in the window table.
class DerivedWindow : public TestWindow {
  Q_OBJECT
 public:
  // Passes its own name, Sub, and adds the one control whose key starts with it, so the test can
  // tell binding of the control apart from listing of the window.
  explicit DerivedWindow(ActionPool* pool) : TestWindow(pool, "Sub") { add<QCheckBox>("Sub_Check"); }
};

// Stands in for a window whose slot is bound to core-event keys.
class Receiver : public QObject {
  Q_OBJECT
 public:
  // Not locked. The slot appends on whichever thread fires the event, so a test may read these
  // lists only after it has joined that thread.
  QList<QByteArray> texts;
  QList<QThread*> threads;
  int triggers = 0;
 public slots:
  void coreEvent(const QByteArray& text) {
    texts << text;
    threads << QThread::currentThread();
  }
  void triggered() { ++triggers; }
  // The empty slots exist for their signatures: string-based connections compare argument types,
  // and the tests need a bool, an int and a double target.
  void toggled(bool) {}
  void intValue(int) {}
  void realValue(double) {}
};

class PoolFixture : public ::testing::Test {
 protected:
  // If the table cannot be read, the ASSERT leaves SetUp with window still null and the test body
  // is skipped; TearDown then deletes a null pointer, which does nothing.
  void SetUp() override {
    ASSERT_TRUE(ReadTable(pool, kActionPoolTable));
    window = new TestWindow(&pool);
    pool.registerDialog(window);
  }
  // Runs before the fixture's members are destroyed, so the window goes while the pool it was
  // registered with still exists.
  void TearDown() override { delete window; }
  // Not part of SetUp, because priming closes the pool: tests that register further windows or
  // menus must do so first.
  void prime() { pool.primePool(true); }
  ActionPool pool;
  TestWindow* window = nullptr;
};

// The controls were hidden by the registration in SetUp. Showing the window afterwards shows the
// children that nobody hid explicitly, so isHidden() separates the bound controls from the unknown
// one.
TEST_F(PoolFixture, RegistrationBindsAndHidesKnownControlsOnly) {
  window->show();
  EXPECT_EQ(pool.windows().value("Tst"), window);
  EXPECT_TRUE(pool.legacyWindows().isEmpty());
  // value(0) gives a null pointer for an empty list, so a control left unbound fails the
  // comparison instead of stopping the program.
  EXPECT_EQ(pool.actionOf("Tst_Check")->widgets().value(0), window->check);
  EXPECT_TRUE(window->check->isHidden());
  EXPECT_TRUE(window->edit->isHidden());
  EXPECT_FALSE(window->unknown->isHidden());  // no Action: a plain Qt control
  // A second registration keeps one entry and binds nothing twice.
  pool.registerDialog(window);
  EXPECT_EQ(pool.windows().size(), 1);
  EXPECT_EQ(pool.actionOf("Tst_Check")->widgets().size(), 1);
}

TEST_F(PoolFixture, WindowOfADerivedClassIsBoundButNotListed) {
  DerivedWindow sub(&pool);
  pool.registerDialog(&sub);
  EXPECT_FALSE(pool.windows().contains("Sub"));
  EXPECT_TRUE(pool.actionOf("Sub_Check")->isBound());
}

TEST_F(PoolFixture, LegacyWindowsAreListedTwice) {
  TestWindow other(&pool, "Other");
  pool.registerDialog(&other, true);
  EXPECT_EQ(pool.legacyWindows().value("Other"), &other);
  EXPECT_EQ(pool.windows().value("Other"), &other);
}

// Covers the path of a click: the bound widget changes, its Action reports, and the pool emits one
// text made of the key and the new state, "Tst_Check true" and then "Tst_Check false".
TEST_F(PoolFixture, PrimingGroupsByWindowAndOneClickPostsOneEvent) {
  prime();
  const ActionList* list = pool.windowActions("Tst");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->size(), 5);  // the five bound controls; Tst_Core has no widget
  pool.enableEvents(QByteArray("Tst_Check"));
  // Enabled once by key and once by Action. Were a second route made, one click would post two
  // texts and the size check of 1 below would fail.
  pool.enableEvents(pool.actionOf("Tst_Check"));  // a second route is not made
  // Registration hid the check box, so it must be made visible before it can take the click.
  pool.setVisible("Tst_Check", true);
  window->show();
  QSignalSpy posted(&pool, &ActionPool::sigPostEvent);
  QTest::mouseClick(window->check, Qt::LeftButton);
  // ASSERT, not EXPECT: the next line indexes the list, which would be invalid if nothing had been
  // posted.
  ASSERT_EQ(posted.size(), 1);
  EXPECT_EQ(posted.at(0).at(0).toByteArray(), QByteArray("Tst_Check true"));
  QTest::mouseClick(window->check, Qt::LeftButton);
  ASSERT_EQ(posted.size(), 2);
  EXPECT_EQ(posted.at(1).at(0).toByteArray(), QByteArray("Tst_Check false"));
  // The unknown second key must not keep the first from being disabled; the third click then
  // leaves the count at 2.
  pool.disableEvents(QList<QByteArray>{"Tst_Check", "Nobody_Here"});
  QTest::mouseClick(window->check, Qt::LeftButton);
  EXPECT_EQ(posted.size(), 2);
}

TEST_F(PoolFixture, RegistrationAfterClosingShowsTheBoxAndForcesQuit) {
  prime();
  QSignalSpy quit(&pool, &ActionPool::sigForceQuit);
  QString title, text;
  // Has to be in place before registerDialog is called, since the message box holds that call
  // until a button is pressed. Title and text are copied out in the callback, because the box need
  // not exist any more when they are compared.
  ModalAnswerer answer([&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_TRUE(box);
    title = box->windowTitle();
    text = box->text();
    box->button(QMessageBox::Abort)->click();
  });
  TestWindow late(&pool, "Late");
  pool.registerDialog(&late);
  EXPECT_EQ(title, QStringLiteral("ActionPool Registration"));
  EXPECT_EQ(text, QStringLiteral("ActionPool has been closed by calling 'ActionPool::primePool', no more "
                                 "registration accepted!"));
  EXPECT_EQ(quit.size(), 1);
  EXPECT_FALSE(pool.windows().contains("Late"));
}

// The counterpart of the test above: the call alone does not close the pool, its argument does.
TEST_F(PoolFixture, PrimingWithFalseLeavesThePoolOpen) {
  pool.primePool(false);
  TestWindow other(&pool, "Other");
  pool.registerDialog(&other);
  EXPECT_TRUE(pool.windows().contains("Other"));
}

// A plain std::thread plays the core thread. The results are gathered in locals and checked after
// join(), which makes the thread's writes visible here and keeps the checks on the main thread.
TEST_F(PoolFixture, CoreEventKeysReachTheSlotOnTheCoreThreadWithTheWholeText) {
  prime();
  Receiver r;
  ASSERT_TRUE(pool.connectCoreEvent("Tst_Core", &r, &Receiver::coreEvent));
  EXPECT_TRUE(pool.isCoreEventKey("Tst_Core"));
  EXPECT_FALSE(pool.fireCoreEvent("Tst_Core on the GUI thread"));  // never fires here
  bool fired = false, other = true, empty = true;
  QThread* core = nullptr;
  std::thread t([&] {
    fired = pool.fireCoreEvent("Tst_Core 12.5 mV");
    other = pool.fireCoreEvent("Tst_Check true");
    // The leading space means the text no longer begins with the key, so it is not accepted as a
    // Tst_Core event.
    empty = pool.fireCoreEvent(" Tst_Core");
    core = QThread::currentThread();
  });
  t.join();
  EXPECT_TRUE(fired);
  EXPECT_FALSE(other);
  EXPECT_FALSE(empty);
  ASSERT_EQ(r.texts, QList<QByteArray>{"Tst_Core 12.5 mV"});
  // The slot ran on the firing thread itself and was not queued to the receiver's thread. The
  // thread has ended by now, so the pointer is compared and never dereferenced.
  EXPECT_EQ(r.threads.value(0), core);
  pool.disconnectCoreEvent("Tst_Core", &r, &Receiver::coreEvent);
  EXPECT_FALSE(pool.isCoreEventKey("Tst_Core"));
  // Capturing starts after the successful removal, so the line found belongs to the second one,
  // for a connection that is already gone.
  DebugLines debug;
  pool.disconnectCoreEvent("Tst_Core", &r, &Receiver::coreEvent);
  EXPECT_TRUE(debug.has("ActionPool::disconnectCoreEvent failed on [Tst_Core]"));
}

// Windows bind core-event keys while the core thread reads the table.
TEST_F(PoolFixture, CoreEventTableIsSafeWhileWindowsBindKeys) {
  prime();
  Receiver r;
  std::atomic<bool> stop{false};
  std::thread core([&] {
    while (!stop) pool.fireCoreEvent("Tst_Core x");
  });
  // Nothing is checked inside the loop, as it depends on timing whether the other thread finds the
  // key bound. Each round ends with a disconnect, so the key is unbound at the end whatever the
  // timing was.
  for (int i = 0; i < 300; ++i) {
    pool.connectCoreEvent("Tst_Core", &r, &Receiver::coreEvent);
    pool.disconnectCoreEvent("Tst_Core", &r, &Receiver::coreEvent);
  }
  // Must come before join(), which would otherwise wait for a loop that never ends.
  stop = true;
  core.join();
  EXPECT_FALSE(pool.isCoreEventKey("Tst_Core"));
}

TEST_F(PoolFixture, UpdateTextsComeBackSilentlyWithOnlyThePrefixRemoved) {
  prime();
  QSignalSpy posted(&pool, &ActionPool::sigPostEvent);
  QSignalSpy edited(window->edit, &QLineEdit::textChanged);
  // The first word is the prefix, the second the key, and the rest is the value. The later
  // "UpdateEvent" inside the value has to survive, so the prefix may be cut at the front only.
  EXPECT_TRUE(pool.weUpdate("UpdateEvent Tst_Edit keep UpdateEvent here"));
  EXPECT_EQ(window->edit->text(), QStringLiteral("keep UpdateEvent here"));
  EXPECT_FALSE(pool.weUpdate("UpdateEvent "));
  EXPECT_FALSE(pool.weUpdate("Tst_Edit x"));
  DebugLines debug;
  EXPECT_FALSE(pool.weUpdate("UpdateEvent Nobody_Here 1"));
  EXPECT_TRUE(debug.has("ActionPool::weUpdate failed on [Nobody_Here]"));
  // Lets queued calls run first, so the count of 0 also covers a text that would have been posted
  // late.
  QCoreApplication::processEvents();
  EXPECT_EQ(posted.size(), 0);
}

TEST_F(PoolFixture, UpdatesOfAnUnmatchedActionArePostedAsUpdateTexts) {
  prime();
  QSignalSpy posted(&pool, &ActionPool::sigPostEvent);
  pool.update("Tst_Edit", QByteArray("abc"));
  // The text may be posted after update() has returned, so the count is waited for, not read at
  // once.
  QG_TRY_COMPARE(posted.size(), 1, 20000);
  EXPECT_EQ(posted.at(0).at(0).toByteArray(), QByteArray("UpdateEvent Tst_Edit abc"));
}

using Call = std::function<void(ActionPool&)>;
// Pairs an operation with the exact debug line it must write. The wording differs between
// operations, for example undo puts the key in quotes where others use brackets, so the full text
// is listed.
struct UnknownKeyCase {
  const char* line;
  Call call;
};

// A new keyed operation that reports unknown keys needs a row here. The calls run in order on one
// pool, and the lambdas hold references to r and k, which must outlive the loop.
TEST_F(PoolFixture, EveryUnknownKeyWritesItsLine) {
  prime();
  Receiver r;
  const QByteArray k = "No_Key";
  const std::vector<UnknownKeyCase> cases = {
      {"ActionPool::setCheck failed on [No_Key]", [&](ActionPool& p) { EXPECT_FALSE(p.setCheck(k, true)); }},
      {"ActionPool::syncCheck failed on [No_Key]", [&](ActionPool& p) { p.syncCheck(k, true); }},
      {"ActionPool::setCheckable failed on [No_Key]", [&](ActionPool& p) { p.setCheckable(k, true); }},
      {"ActionPool::ActionPool::setEnabled failed on [No_Key]", [&](ActionPool& p) { p.setEnabled(k, true); }},
      {"ActionPool::setVisible failed on [No_Key]", [&](ActionPool& p) { p.setVisible(k, true); }},
      {"ActionPool::setImmediate failed on [No_Key]", [&](ActionPool& p) { p.setImmediate(k, true); }},
      {"ActionPool::setMatchable failed on [No_Key]", [&](ActionPool& p) { p.setMatchable(k, true); }},
      {"ActionPool::setText failed on [No_Key]", [&](ActionPool& p) { p.setText(k, "x"); }},
      {"ActionPool::setListIndex failed on [No_Key]", [&](ActionPool& p) { p.setListIndex(k, 1); }},
      {"ActionPool::syncValue failed on [No_Key]", [&](ActionPool& p) { p.syncValue(k, 1); }},
      {"ActionPool::update failed on [No_Key]", [&](ActionPool& p) { p.update(k); }},
      {"ActionPool::update failed on [No_Key]", [&](ActionPool& p) { p.fastUpdate(k); }},
      {"ActionPool::syncProxy failed on [No_Key]", [&](ActionPool& p) { p.syncProxy(k); }},
      {"ActionPool::undo failed on \"No_Key\"", [&](ActionPool& p) { EXPECT_FALSE(p.undo(k)); }},
      {"ActionPool::toggle failed on [No_Key]", [&](ActionPool& p) { EXPECT_FALSE(p.toggle(k, true)); }},
      {"ActionPool::trigger failed on [No_Key]", [&](ActionPool& p) { EXPECT_FALSE(p.trigger(k)); }},
      {"connectTrigger failed on [No_Key]", [&](ActionPool& p) { EXPECT_FALSE(p.connectTrigger(k, &r, SLOT(triggered()))); }},
      {"connectToggle failed on [No_Key]", [&](ActionPool& p) { p.connectToggle(k, &r, SLOT(toggled(bool)), true); }},
      {"connectIndexChange failed on [No_Key]", [&](ActionPool& p) { p.connectIndexChange(k, &r, SLOT(intValue(int)), 0); }},
      {"connectValueChange failed on [No_Key]", [&](ActionPool& p) { p.connectValueChange(k, &r, SLOT(intValue(int))); }},
      {"connectLegacySync failed on [No_Key]", [&](ActionPool& p) { p.connectLegacySync(k, &r, SLOT(triggered())); }},
      {"connectInTrigger failed on [No_Key]", [&](ActionPool& p) { p.connectInTrigger(k, &r, SIGNAL(destroyed())); }},
      {"connectSetEnabled failed on [No_Key]", [&](ActionPool& p) { p.connectSetEnabled(k, &r, SIGNAL(destroyed()), true); }},
      {"connectSetVisible failed on [No_Key]", [&](ActionPool& p) { p.connectSetVisible(k, &r, SIGNAL(destroyed()), true); }},
      {"connectSyncChecked failed on [No_Key]", [&](ActionPool& p) { p.connectSyncChecked(k, &r, SIGNAL(destroyed()), true); }},
      {"disconnectToggle failed on [No_Key]", [&](ActionPool& p) { p.disconnectToggle(k, &r, SLOT(toggled(bool))); }},
      {"connectProxy failed on [No_Key]", [&](ActionPool& p) { EXPECT_FALSE(p.connectProxy(k, "Tst_Check")); }},
      {"ActionPool::disconnectProxy failed on [No_Key]", [&](ActionPool& p) { p.disconnectProxy(k, "Tst_Check"); }},
      {"connectCoreEvent failed on [No_Key]", [&](ActionPool& p) { EXPECT_FALSE(p.connectCoreEvent(k, &r, SLOT(coreEvent(QByteArray)))); }},
      {"enableDlgEvents: ActionList No not yet existing!!!", [&](ActionPool& p) { p.enableDlgEvents("No", true); }},
      {"setDialogVisible: ActionList No not yet existing!!!", [&](ActionPool& p) { p.setDialogVisible("No", true); }},
      {"setDialogMatchable: ActionList No not yet existing!!!", [&](ActionPool& p) { p.setDialogMatchable("No", true); }},
  };
  for (const UnknownKeyCase& c : cases) {
    DebugLines debug;
    c.call(pool);
    // Compares the whole list with a single entry, so an operation that writes a second line fails
    // as well as one that writes nothing. The case's text is added to the failure message to show
    // which row it was.
    EXPECT_EQ(DebugLines::lines(), QStringList{QString::fromLatin1(c.line)}) << c.line;
  }
  // Lookups and list setters say nothing.
  DebugLines debug;
  EXPECT_FALSE(pool.actionOf(k));
  EXPECT_FALSE(pool.value(k).isValid());
  EXPECT_TRUE(pool.toolTip(k).isEmpty());
  EXPECT_FALSE(pool.dragSetKeyStep(k, 1, false));
  // The known key beside the unknown one must still take effect, which the visibility check at the
  // end confirms once the window is shown.
  pool.setVisibleList({"Tst_Check", k}, true);
  pool.enableEvents(k);
  EXPECT_TRUE(DebugLines::lines().isEmpty());
  window->show();
  EXPECT_TRUE(window->check->isVisible());
}

TEST_F(PoolFixture, ConnectionsAreUniqueAndSetTheStateFirst) {
  prime();
  Receiver r;
  EXPECT_TRUE(pool.connectTrigger("Tst_Button", &r, SLOT(triggered())));
  DebugLines debug;
  // The same connection again is refused and reported with the line an unknown key gets. One click
  // then has to raise triggers to exactly 1; a doubled connection would give 2.
  EXPECT_FALSE(pool.connectTrigger("Tst_Button", &r, SLOT(triggered())));
  EXPECT_TRUE(debug.has("connectTrigger failed on [Tst_Button]"));
  pool.setVisible("Tst_Button", true);
  window->show();
  QTest::mouseClick(window->button, Qt::LeftButton);
  EXPECT_EQ(r.triggers, 1);
  QSignalSpy posted(&pool, &ActionPool::sigPostEvent);
  // The last argument is the state to set: the box is checked right after the call, without a
  // click.
  EXPECT_TRUE(pool.connectToggle("Tst_Check", &r, SLOT(toggled(bool)), true));
  EXPECT_TRUE(window->check->isChecked());
  EXPECT_EQ(posted.size(), 0);  // set silently
  EXPECT_TRUE(pool.connectValueChange("Tst_Drag", &r, SLOT(realValue(double))));
  EXPECT_FALSE(pool.connectValueChange("Tst_Drag", &r, SLOT(intValue(int))));  // the double signal only
  EXPECT_TRUE(pool.connectValueChange("Tst_IntDrag", &r, SLOT(intValue(int))));
}

TEST_F(PoolFixture, ToggleAndTriggerNeedAnEnabledControl) {
  prime();
  EXPECT_FALSE(pool.trigger("Tst_Core"));  // no QAction
  // A disabled control refuses toggle() with false; the same call succeeds after enabling, which
  // shows that the state was the reason and not the key.
  pool.setEnabled("Tst_Check", false);
  EXPECT_FALSE(pool.toggle("Tst_Check", true));
  pool.setEnabled("Tst_Check", true);
  EXPECT_TRUE(pool.toggle("Tst_Check", true));
  EXPECT_TRUE(window->check->isChecked());
}

TEST_F(PoolFixture, LookupsAndWindowWideOperations) {
  prime();
  pool.setDialogVisible("Tst", true);
  window->show();
  EXPECT_TRUE(window->drag->isVisible());
  EXPECT_EQ(pool.toolTip("Tst_Check"), QByteArray("<b>Check</b>"));
  EXPECT_EQ(pool.menuAction("Tst_Check"), pool.actionOf("Tst_Check")->qAction());
  EXPECT_EQ(pool.actionForWidget("Tst", window->edit), pool.actionOf("Tst_Edit"));
  // A child of a bound widget finds the same Action.
  EXPECT_EQ(pool.actionForWidget("Tst", window->drag->dragEdit()), pool.actionOf("Tst_Drag"));
  EXPECT_FALSE(pool.actionForWidget("Tst", window->unknown));
  // A null widget is answered with no Action, so callers may pass the result of a failed widget
  // lookup.
  EXPECT_FALSE(pool.actionForWidget("Tst", nullptr));
  pool.setDialogVisible("Tst", false);
  EXPECT_FALSE(pool.actionForWidget("Tst", window->edit));  // hidden controls do not count
  pool.setDialogMatchable("Tst", false);
  EXPECT_FALSE(pool.actionOf("Tst_Check")->isMatchable());
  pool.showDialog("Tst", false);
  EXPECT_FALSE(window->isVisible());
  pool.showDialog("Tst", true);
  EXPECT_TRUE(window->isVisible());
  // An unknown window name is accepted without effect; no result is checked, the call just has to
  // return.
  pool.showDialog("Nobody", true);
}

// The menu mixes a named item, a separator, a sub-menu and a second item after it, so the walk
// over its entries must go into the sub-menu and come back.
TEST_F(PoolFixture, MenusAreNamedByTitleAndTheirItemsBound) {
  QMenu menu;
  menu.setTitle(QStringLiteral("Trace Source"));
  menu.setObjectName(QStringLiteral("TraceSource"));
  QAction* a = menu.addAction(QStringLiteral("A"));
  a->setObjectName(QStringLiteral("TraceSource_A"));
  menu.addSeparator();
  QMenu* inner = menu.addMenu(QStringLiteral("Inner"));
  inner->setObjectName(QStringLiteral("Inner"));
  QAction* c = inner->addAction(QStringLiteral("C"));
  c->setObjectName(QStringLiteral("Inner_C"));
  QAction* b = menu.addAction(QStringLiteral("B"));
  b->setObjectName(QStringLiteral("TraceSource_B"));
  pool.registerMenu("TraceSource", &menu);  // a new name only records the menu
  EXPECT_EQ(pool.menuOf("TraceSource"), &menu);
  EXPECT_FALSE(pool.actionOf("TraceSource_A")->isBound());
  pool.registerDialog(&menu);
  EXPECT_TRUE(pool.actionOf("TraceSource_A")->isBound());
  EXPECT_EQ(pool.actionOf("TraceSource_A")->qAction(), a);
  // The text is the table's "Source A", not the "A" the menu item was made with.
  EXPECT_EQ(pool.actionOf("TraceSource_A")->text(), QByteArray("Source A"));
  // B comes after the sub-menu, so this fails if the walk goes on assigning items to Inner once it
  // has entered it.
  EXPECT_EQ(pool.actionOf("TraceSource_B")->boundMenu(), &menu);
  EXPECT_EQ(pool.menuOf("Inner"), inner);  // met after a named item: entered under its name
  EXPECT_EQ(pool.actionOf("Inner_C")->boundMenu(), inner);
  EXPECT_FALSE(pool.menuOf("Nothing"));
  prime();
  const ActionList* items = pool.menuActions("TraceSource");
  ASSERT_TRUE(items);
  // Keeps the menu's own order and leaves out the separator and Inner_C, which belongs to the
  // sub-menu.
  EXPECT_EQ(*items, (ActionList{pool.actionOf("TraceSource_A"), pool.actionOf("TraceSource_B")}));
}

// The Edit menu acts on the notebook while the notebook is the front window.
TEST_F(PoolFixture, ProxyForwardsTheMenuCommandUntilRemoved) {
  EXPECT_FALSE(pool.connectProxy("Edit_Copy", "Notebook_Copy"));  // not bound yet: false, no line
  QMenu edit, notebook;
  edit.setTitle(QStringLiteral("Edit"));
  edit.setObjectName(QStringLiteral("Edit"));
  notebook.setTitle(QStringLiteral("Notebook"));
  notebook.setObjectName(QStringLiteral("Notebook"));
  edit.addAction(QStringLiteral("Copy"))->setObjectName(QStringLiteral("Edit_Copy"));
  notebook.addAction(QStringLiteral("Copy"))->setObjectName(QStringLiteral("Notebook_Copy"));
  // Both menus must be registered before prime(), which closes the pool, and connectProxy succeeds
  // only once the two keys are bound.
  for (QMenu* m : {&edit, &notebook}) {
    pool.registerMenu(m->objectName().toLatin1(), m);
    pool.registerDialog(m);
  }
  prime();
  QSignalSpy notebookCopy(pool.actionOf("Notebook_Copy"), &Action::sigTrigger);
  ASSERT_TRUE(pool.connectProxy("Edit_Copy", "Notebook_Copy"));
  // Edit_Copy has no key in the table; while the proxy is connected it carries the CTRL+C of
  // Notebook_Copy.
  EXPECT_EQ(pool.actionOf("Edit_Copy")->keys(), QKeySequence(QStringLiteral("Ctrl+C")));
  pool.menuAction("Edit_Copy")->trigger();
  EXPECT_EQ(notebookCopy.size(), 1);
  EXPECT_TRUE(pool.disconnectProxy("Edit_Copy", "Notebook_Copy"));
  pool.menuAction("Edit_Copy")->trigger();
  // Still 1: the command triggered after disconnectProxy no longer reaches the notebook's Action.
  EXPECT_EQ(notebookCopy.size(), 1);
}

// initGUI looks for the key made of "Windows_" and the window's name. Tst finds its line in the
// table; NoEntry has none and leaves a debug line instead.
TEST_F(PoolFixture, WindowBaseBindsItsWindowsMenuEntry) {
  prime();
  window->initGUI();
  DebugLines debug;
  TestWindow other(&pool, "NoEntry");
  other.initGUI();
  EXPECT_TRUE(debug.has("connectTrigger failed on [Windows_NoEntry]"));
  EXPECT_FALSE(window->isVisible());
  // No menu holds Windows_Tst in this fixture, so the Action's signal is emitted directly in place
  // of a user's choice. The window was still hidden after initGUI, so it is this signal that shows
  // it.
  emit pool.actionOf("Windows_Tst")->sigTrigger();
  EXPECT_TRUE(window->isVisible());
}

}  // namespace

#include "ActionPoolTest.moc"
