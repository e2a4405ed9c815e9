// The legacy glue: a core dialog opened on the core thread appears as its
// window with the core's values; widget edits come back as events that change
// the core's variables; closing and reopening rebinds; core menus become Qt
// menus; Windows-menu commands mark their dialog; passes race the core safely.
#include <gtest/gtest.h>

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include "PoolTestSupport.h"
#include "app/CoreDialog.h"
#include "app/DragBox.h"
#include "app/LegacyGlue.h"
#include "app/ListBox.h"
#include "app/MultiCheck.h"
#include "base/DialogText.h"
#include "base/MenuTable.h"
#include "base/ModDialog.h"

using namespace ModDialog;

namespace {

// Runs f on a thread of its own, as the core thread would.
void OnCore(const std::function<void()>& f) {
  std::thread t(f);
  t.join();
}

void Send(const QByteArray& text) {
  OnCore([&] { DialogText::Dispatch(text.constData(), text.size()); });
}

enum { iFlag = 1, iDrag, iName, iSel, iSet, iBtn, iView, iLate, iCount = iLate };

struct CoreVars {
  uint8_t flag = 1;
  double drag = 2.5;
  char name[16] = "core";
  uint8_t sel = 1;
  uint16_t set = 0x5;
  uint8_t btn = 0;
} g;

DialogRecType gDlg;
ItemRecType* gItems[iCount + 1];

void DefineItems() {
  DefineItem(gDlg, iFlag, kCheckBox, "Flag", true, "Flag");
  DefineItem(gDlg, iDrag, kDrag, "Drag", true, "");
  DefineItem(gDlg, iName, kEditText, "Name", true, "");
  DefineItem(gDlg, iSel, kList, "Sel", true, "");
  DefineItem(gDlg, iSet, kMultiCheck, "Set", true, "");
  DefineItem(gDlg, iBtn, kButton, "Btn", true, "Go");
  DefineItem(gDlg, iView, kViewport, "View", false, "");
  DefineItem(gDlg, iLate, kSwitch, "Late", true, "Late");
  for (const char* e : {"none", "slow", "fast"}) AppendListEntry(gDlg, iSel, e);
}

// Opens the core dialog the way a core module does.
void OpenCoreDialog() {
  ASSERT_TRUE(Init(gDlg, gItems, "Glue Test", "Glu", iCount));
  Open(gDlg, &DefineItems, nullptr, true);
  BindItem(gDlg, iFlag, &g.flag, nullptr, nullptr);
  SetItemNumber(gDlg, iDrag, "mV", kFixedMode, kLongReal, 10, 2, 0.5, -100, 100, 1.0, false, 0);
  BindItem(gDlg, iDrag, &g.drag, nullptr, nullptr);
  SetItemBuffer(gDlg, iName, g.name, 15);
  BindItem(gDlg, iSel, &g.sel, nullptr, nullptr);
  BindItem(gDlg, iSet, &g.set, nullptr, nullptr);
  BindItem(gDlg, iBtn, &g.btn, nullptr, nullptr);
  // A switch that keeps its state in the item's own number, as some amplifier panels do.
  BindItem(gDlg, iLate, nullptr, nullptr, nullptr);
  gItems[iLate]->PointerKind = kLongReal;
  gItems[iLate]->LRealBuffer = 1;
  Show(gDlg);
}

class Viewport : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
};

class GlueWindow : public CoreDialog {
  Q_OBJECT
 public:
  explicit GlueWindow(ActionPool* pool) : CoreDialog(pool) {
    setName("Glu");
    flag = add<QCheckBox>("Glu_Flag");
    drag = add<DragBox>("Glu_Drag");
    name = add<QLineEdit>("Glu_Name");
    sel = add<ListBox>("Glu_Sel");
    set = add<MultiCheck>("Glu_Set");
    int bits = 4;
    set->setBitCount(bits);
    btn = add<QPushButton>("Glu_Btn");
    view = add<Viewport>("Glu_View");
    free = add<QPushButton>("Glu_Free");
  }
  template <class W>
  W* add(const char* key) {
    auto* w = new W(this);
    w->setObjectName(QString::fromLatin1(key));
    return w;
  }
  QCheckBox* flag;
  DragBox* drag;
  QLineEdit* name;
  ListBox* sel;
  MultiCheck* set;
  QPushButton* btn;
  Viewport* view;
  QPushButton* free;
};

const QByteArray kTable =
    "      Glu_Flag   \"Flag\"\n      Glu_Drag  \"\"\n      Glu_Name  \"\"\n      Glu_Sel  \"\"\n"
    "      Glu_Set   \"\"\n      Glu_Btn  \"Go\"\n      Glu_View \"\"\n      Glu_Free \"Free\"\n      Glu_Late \"Late\"\n"
    "      Windows_Glu \"Glue\"  Key=\"F9\" Global\n"
    "      Tools_ResetAll  \"Reset All\"\n      Tools_Last  \"Last\"\n      More_Deep  \"Deep\"\n"
    "      Tools_Other  \"Other\"\n";

class GlueFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ModDialog::InitModule();
    DialogText::InitModule();
    MenuTable::ResetModule();
    ModDialog::ResetModule();
    g = CoreVars();
    pool.reset(new ActionPool);
    ASSERT_TRUE(ReadTable(*pool, kTable));
    window.reset(new GlueWindow(pool.get()));
    pool->registerDialog(window.get(), true);
  }
  void TearDown() override {
    OnCore([] { Close(gDlg); });
    window.reset();
    pool.reset();
    LegacyGlue::setGraphicsHooks({});
  }
  Action* action(const char* key) { return pool->actionOf(key).data(); }
  std::unique_ptr<ActionPool> pool;
  std::unique_ptr<GlueWindow> window;
};

TEST_F(GlueFixture, DialogOpenedOnTheCoreAppearsWithItsValuesOnTheNextTick) {
  pool->primePool(true);
  EXPECT_FALSE(action("Glu_Flag")->isMatched());  // nothing open at priming
  OnCore(OpenCoreDialog);
  pool->synchronize();
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(action("Glu_Flag")->isMatched());
  EXPECT_TRUE(window->flag->isChecked());
  EXPECT_DOUBLE_EQ(window->drag->value(), 2.5);
  EXPECT_EQ(window->drag->suffix(), QStringLiteral("mV"));
  EXPECT_EQ(window->name->text(), QStringLiteral("core"));
  ASSERT_EQ(window->sel->count(), 3);
  EXPECT_EQ(window->sel->itemText(2), QStringLiteral("fast"));
  EXPECT_EQ(window->sel->currentIndex(), 1);
  EXPECT_EQ(window->set->value(), 0x5);
  EXPECT_EQ(window->btn->text(), QStringLiteral("Go"));
  // A key that names no item stays a plain Qt control.
  EXPECT_FALSE(action("Glu_Free")->isMatched());
  pool->setVisible("Glu_Free", true);
  QSignalSpy triggered(action("Glu_Free"), &Action::sigTrigger);
  QSignalSpy posted(pool.get(), &ActionPool::sigPostEvent);
  QTest::mouseClick(window->free, Qt::LeftButton);
  EXPECT_EQ(triggered.size(), 1);
  EXPECT_EQ(posted.size(), 0);
}

TEST_F(GlueFixture, EditsBecomeEventsThatChangeTheCoreVariables) {
  pool->primePool(true);
  OnCore(OpenCoreDialog);
  pool->synchronize();
  QList<QByteArray> posted;
  QObject::connect(pool.get(), &ActionPool::sigPostEvent, [&](const QByteArray& t) { posted << t; });
  QTest::mouseClick(window->flag, Qt::LeftButton);
  window->name->setFocus();
  window->name->selectAll();
  QTest::keyClicks(window->name, QStringLiteral("new"));
  QTest::keyClick(window->name, Qt::Key_Return);
  ASSERT_EQ(posted, (QList<QByteArray>{"Glu_Flag false", "Glu_Name new"}));
  for (const QByteArray& t : posted) Send(t);
  EXPECT_EQ(g.flag, 0);
  EXPECT_STREQ(g.name, "new");
  // The core's own change shows on the next tick.
  Send("Glu_Drag 7.5");
  EXPECT_EQ(g.drag, 7.5);
  QSignalSpy updated(pool->legacyGlue(), &LegacyGlue::sigUpdateDlg);
  pool->synchronize();
  EXPECT_DOUBLE_EQ(window->drag->value(), 7.5);
  EXPECT_EQ(updated.size(), 1);
}

// The core marks items changed also when it set the value they had: the pass leaves such a
// control's widgets alone, unless the widgets were changed since it last showed the item (an
// edit the core did not take must be undone).
TEST_F(GlueFixture, ItemsMarkedChangedWithTheirShownValueLeaveTheWidgetsAlone) {
  pool->primePool(true);
  OnCore(OpenCoreDialog);
  pool->synchronize();
  auto markAll = [] {
    OnCore([] {
      for (int i = 1; i <= iCount; ++i) gItems[i]->ItemChanged = true;
      gDlg.Changed = true;
    });
  };
  // Changed behind the Actions' backs with signals blocked: only a pass that touches the
  // widgets would undo this.
  {
    const QSignalBlocker name(window->name), drag(window->drag), flag(window->flag);
    window->name->setText(QStringLiteral("elsewhere"));
    window->drag->setValue(9);
    window->flag->setChecked(false);
  }
  QSignalSpy synced(action("Glu_Name"), &Action::sigItemSync);
  markAll();
  pool->synchronize();
  EXPECT_EQ(window->name->text(), QStringLiteral("elsewhere"));
  EXPECT_DOUBLE_EQ(window->drag->value(), 9);
  EXPECT_FALSE(window->flag->isChecked());
  EXPECT_EQ(synced.size(), 1);  // still reported to the windows that follow the item
  for (int i = 1; i <= iView; ++i) EXPECT_FALSE(gItems[i]->ItemChanged) << i;

  // New values in the core are shown.
  OnCore([] {
    std::strcpy(g.name, "next");
    g.drag = 3.5;
    g.flag = 0;
  });
  markAll();
  pool->synchronize();
  EXPECT_EQ(window->name->text(), QStringLiteral("next"));
  EXPECT_DOUBLE_EQ(window->drag->value(), 3.5);
  EXPECT_FALSE(window->flag->isChecked());

  // Edits the core did not take (their events never reached it) are undone by the next
  // pass that finds the item marked, although the item's value did not change.
  window->name->setFocus();
  window->name->selectAll();
  QTest::keyClicks(window->name, QStringLiteral("typed"));
  window->drag->setValue(4.5);
  QTest::mouseClick(window->flag, Qt::LeftButton);
  ASSERT_TRUE(window->flag->isChecked());
  markAll();
  pool->synchronize();
  EXPECT_EQ(window->name->text(), QStringLiteral("next"));
  EXPECT_DOUBLE_EQ(window->drag->value(), 3.5);
  EXPECT_FALSE(window->flag->isChecked());
  // And so are changes made through the Actions' own setters.
  action("Glu_Name")->setText("set by key");
  action("Glu_Drag")->dragSetValue(-1);
  markAll();
  pool->synchronize();
  EXPECT_EQ(window->name->text(), QStringLiteral("next"));
  EXPECT_DOUBLE_EQ(window->drag->value(), 3.5);
}

// A window may build controls after the pool was primed (a panel for the hardware found at
// start-up): bound then, they show the core's values, their clicks become events, and a switch
// whose state the core keeps as a number follows each change the core makes.
TEST_F(GlueFixture, ControlsAddedAfterPrimingAreBoundAndFollowTheCore) {
  pool->primePool(true);
  OnCore(OpenCoreDialog);
  pool->synchronize();
  auto* panel = new QWidget(window.get());
  auto* late = window->add<QCheckBox>("Glu_Late");
  late->setParent(panel);
  pool->bindAddedControls(window.get(), panel);
  ASSERT_TRUE(action("Glu_Late")->isMatched());
  EXPECT_TRUE(late->isChecked());
  QList<QByteArray> posted;
  QObject::connect(pool.get(), &ActionPool::sigPostEvent, [&](const QByteArray& t) { posted << t; });
  QTest::mouseClick(late, Qt::LeftButton);
  ASSERT_EQ(posted.size(), 1);
  EXPECT_TRUE(posted.first().startsWith("Glu_Late")) << posted.first().constData();
  for (int value : {0, 1, 0}) {
    OnCore([value] {
      gItems[iLate]->LRealBuffer = value;
      RefreshItem(gDlg, iLate);
    });
    pool->synchronize();
    EXPECT_EQ(late->isChecked(), value != 0) << "after the core set " << value;
  }
}

TEST_F(GlueFixture, ClosingAndReopeningRebinds) {
  pool->primePool(true);
  OnCore(OpenCoreDialog);
  pool->synchronize();
  OnCore([] { Close(gDlg); });
  pool->synchronize();
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(action("Glu_Drag")->isMatched());
  EXPECT_TRUE(pool->legacyGlue()->dialogs().isEmpty());
  // Closed and opened again between two ticks, with other values.
  OnCore(OpenCoreDialog);
  pool->synchronize();
  OnCore([] {
    Close(gDlg);
    g.drag = -3;
    OpenCoreDialog();
  });
  pool->synchronize();
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(action("Glu_Drag")->isMatched());  // bound anew: the old binding's item block is gone
  EXPECT_DOUBLE_EQ(window->drag->value(), -3.0);
  Send("Glu_Drag 4");
  pool->synchronize();
  EXPECT_DOUBLE_EQ(window->drag->value(), 4.0);
}

// A core module prepares its dialog anew (Init clears the record) before it
// opens it again; a pass that comes just then, and a whole open, show and
// close before the next pass, must still leave the window closed.
TEST_F(GlueFixture, CloseSeenOnlyAfterTheRecordWasPreparedAgainTakesTheWindowDown) {
  pool->primePool(true);
  OnCore(OpenCoreDialog);
  pool->synchronize();
  ASSERT_TRUE(window->isVisible());
  OnCore([] {
    Close(gDlg);
    ASSERT_TRUE(Init(gDlg, gItems, "Glue Test", "Glu", iCount));
  });
  pool->synchronize();
  OnCore([] {
    OpenCoreDialog();
    Close(gDlg);
  });
  pool->synchronize();
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(action("Glu_Drag")->isMatched());
}

TEST_F(GlueFixture, DialogOpenAtPrimingIsBoundThere) {
  OnCore(OpenCoreDialog);
  pool->primePool(true);
  EXPECT_TRUE(action("Glu_Flag")->isMatched());
  EXPECT_EQ(pool->legacyGlue()->dialogs().value("Glu"), &gDlg);
  pool->legacyGlue()->unmatchAll();
  EXPECT_FALSE(action("Glu_Flag")->isMatched());
}

TEST_F(GlueFixture, WindowsMenuCommandShowsItsCoreDialog) {
  pool->primePool(true);
  OnCore([] {
    OpenCoreDialog();
    Hide(gDlg);
  });
  pool->synchronize();
  EXPECT_FALSE(window->isVisible());
  pool->legacyGlue()->trigCoreMenu("Windows_Glu");
  EXPECT_TRUE(gDlg.Shown);
  pool->synchronize();
  EXPECT_TRUE(window->isVisible());
  DebugLines debug;
  pool->legacyGlue()->trigCoreMenu("Windows_Nobody");
  EXPECT_TRUE(debug.has("Windows_Nobody is not known in legacy code !!?"));
}

TEST_F(GlueFixture, ViewItemGetsAGraphicsWindowOrSaysItsWidgetIsMissing) {
  static int fakeWindow;
  LegacyGlue::GraphicsHooks hooks;
  hooks.make = [](QWidget*) { return reinterpret_cast<GraphicsWindow*>(&fakeWindow); };
  LegacyGlue::setGraphicsHooks(hooks);
  pool->primePool(true);
  OnCore(OpenCoreDialog);
  pool->synchronize();
  EXPECT_EQ(gItems[iView]->v.viewport.GraphWindow, &fakeWindow);
  // Without a widget the item stays without a window.
  delete window->view;
  OnCore([] {
    Close(gDlg);
    OpenCoreDialog();
  });
  DebugLines debug;
  pool->synchronize();
  EXPECT_TRUE(debug.has("missing widget in [Glu_View]"));
  EXPECT_EQ(gItems[iView]->v.viewport.GraphWindow, nullptr);
}

void HandleMenu(int32_t) {}

TEST_F(GlueFixture, CoreMenusBecomeQtMenusWithTheirSubmenus) {
  int32_t tools = 0, more = 0;
  OnCore([&] {
    MenuTable::NewNamedMenu(tools, "Tools", "Tools");
    MenuTable::AppendItem(tools, "Reset All");
    MenuTable::AppendItem(tools, "Sub");
    MenuTable::AppendItem(tools, "Last");
    MenuTable::NewMenu(more, "More");
    MenuTable::AppendItem(more, "Deep");
    MenuTable::SetSubmenu(more, tools, 2);
    for (int i : {1, 3}) MenuTable::SetItemHandler(tools, i, &HandleMenu);
    MenuTable::SetItemHandler(more, 1, &HandleMenu);
  });
  pool->registerLegacyMenu();
  const QPointer<QMenu> menu = pool->menuOf("Tools");
  ASSERT_TRUE(menu);
  const QList<QAction*> items = menu->actions();
  ASSERT_EQ(items.size(), 3);
  EXPECT_EQ(items.at(0), action("Tools_ResetAll")->qAction());
  ASSERT_TRUE(items.at(1)->menu());
  EXPECT_EQ(items.at(1)->text(), QStringLiteral("Sub"));
  EXPECT_EQ(items.at(1)->menu()->actions().value(0), action("More_Deep")->qAction());
  EXPECT_EQ(items.at(2), action("Tools_Last")->qAction());
  EXPECT_EQ(pool->legacyGlue()->menuItemActions().size(), 3);

  pool->primePool(true);
  EXPECT_TRUE(action("Tools_ResetAll")->isMenuMatched());
  QSignalSpy posted(pool.get(), &ActionPool::sigPostEvent);
  action("Tools_ResetAll")->qAction()->trigger();
  ASSERT_EQ(posted.size(), 1);
  EXPECT_EQ(posted.at(0).at(0).toByteArray(), QByteArray("Tools_ResetAll"));
  // The core makes an item checkable and checks it; the next pass follows,
  // and the item then posts (a menu event is its key) through its toggle route.
  OnCore([&] {
    MenuTable::MakeCheckable(tools, 3);
    MenuTable::SetItemCheck(tools, 3, true);
    MenuTable::SetItemText(tools, 3, "Last One");
  });
  pool->synchronize();
  QAction* last = action("Tools_Last")->qAction();
  EXPECT_TRUE(last->isCheckable());
  EXPECT_TRUE(last->isChecked());
  EXPECT_EQ(last->text(), QStringLiteral("Last One"));
  last->trigger();
  ASSERT_EQ(posted.size(), 2);
  EXPECT_EQ(posted.at(1).at(0).toByteArray(), QByteArray("Tools_Last"));
  // A submenu's title follows the core's enabling as any item does, both ways.
  QAction* sub = items.at(1);
  EXPECT_TRUE(sub->isEnabled());
  OnCore([&] { MenuTable::EnableItem(tools, 2, false); });
  pool->synchronize();
  EXPECT_FALSE(sub->isEnabled()) << "the core disabled the submenu's title";
  EXPECT_TRUE(last->isEnabled());
  OnCore([&] { MenuTable::EnableItem(tools, 2, true); });
  pool->synchronize();
  EXPECT_TRUE(sub->isEnabled());
  OnCore([&] {
    MenuTable::DisposeMenu(more);
    MenuTable::DisposeMenu(tools);
  });
}

// A core menu disposed and made again with other items (another amplifier's menu) is built
// again in the same Qt menu, whose items take the core's enabling, checks and routes; a
// submenu the core makes later is put in under its item.
TEST_F(GlueFixture, CoreMenuMadeAnewIsBuiltAgainWithItsNewItems) {
  int32_t tools = 0, more = 0;
  OnCore([&] {
    MenuTable::NewNamedMenu(tools, "Tools", "Tools");
    MenuTable::AppendItem(tools, "Reset All");
    MenuTable::AppendItem(tools, "Last");
    for (int i : {1, 2}) MenuTable::SetItemHandler(tools, i, &HandleMenu);
  });
  pool->registerLegacyMenu();
  pool->primePool(true);
  const QPointer<QMenu> menu = pool->menuOf("Tools");
  ASSERT_TRUE(menu);
  pool->synchronize();
  auto texts = [&menu] {
    QStringList t;
    for (QAction* a : menu->actions()) t << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return t;
  };
  EXPECT_EQ(texts(), (QStringList{"Reset All", "Last"}));

  OnCore([&] {
    MenuTable::DisposeMenu(tools);
    MenuTable::NewNamedMenu(tools, "Tools", "Tools");
    MenuTable::AppendItem(tools, "Other");
    MenuTable::AppendItem(tools, "-");
    MenuTable::AppendItem(tools, "Last");
    MenuTable::AppendItem(tools, "Sub");
    for (int i : {1, 3}) MenuTable::SetItemHandler(tools, i, &HandleMenu);
    MenuTable::EnableItem(tools, 1, false);
    MenuTable::MakeCheckable(tools, 3);
    MenuTable::SetItemCheck(tools, 3, true);
  });
  pool->synchronize();
  ASSERT_EQ(pool->menuOf("Tools"), menu) << "the window's menu bar holds this menu";
  // "Sub" has no control of its own until its submenu comes.
  EXPECT_EQ(texts(), (QStringList{"Other", "-", "Last"}));
  QAction* other = action("Tools_Other")->qAction();
  QAction* last = action("Tools_Last")->qAction();
  ASSERT_TRUE(other && last);
  EXPECT_EQ(menu->actions().value(0), other);
  EXPECT_EQ(menu->actions().value(2), last);
  EXPECT_FALSE(other->isEnabled());
  EXPECT_TRUE(last->isCheckable());
  EXPECT_TRUE(last->isChecked());
  QSignalSpy posted(pool.get(), &ActionPool::sigPostEvent);
  last->trigger();
  ASSERT_EQ(posted.size(), 1);
  EXPECT_EQ(posted.at(0).at(0).toByteArray(), QByteArray("Tools_Last"));
  OnCore([&] { MenuTable::EnableItem(tools, 1, true); });
  pool->synchronize();
  EXPECT_TRUE(other->isEnabled());
  other->trigger();
  ASSERT_EQ(posted.size(), 2);
  EXPECT_EQ(posted.at(1).at(0).toByteArray(), QByteArray("Tools_Other"));

  OnCore([&] {
    MenuTable::NewMenu(more, "More");
    MenuTable::AppendItem(more, "Deep");
    MenuTable::SetItemHandler(more, 1, &HandleMenu);
    MenuTable::SetSubmenu(more, tools, 4);
  });
  pool->synchronize();
  QAction* sub = menu->actions().value(3);
  ASSERT_TRUE(sub && sub->menu()) << "no submenu under Sub";
  EXPECT_EQ(sub->text(), QStringLiteral("Sub"));
  EXPECT_EQ(sub->menu(), pool->menuOf("More"));
  EXPECT_EQ(sub->menu()->actions().value(0), action("More_Deep")->qAction());
  OnCore([&] {
    MenuTable::DisposeMenu(more);
    MenuTable::DisposeMenu(tools);
  });
}

// The pass holds the registry lock while the core opens, fills and closes
// the dialog on its own thread: nothing torn, nothing read after it was freed.
TEST_F(GlueFixture, PassesRaceTheCoreSafely) {
  pool->primePool(true);
  std::atomic<bool> stop{false};
  std::thread core([&] {
    for (int round = 0; round < 150 && !stop; ++round) {
      OpenCoreDialog();
      const QByteArray t = "Glu_Drag " + QByteArray::number(round % 50);
      DialogText::Dispatch(t.constData(), t.size());
      Close(gDlg);
    }
  });
  for (int pass = 0; pass < 400; ++pass) {
    pool->synchronize();
    QCoreApplication::processEvents();
  }
  stop = true;
  core.join();
  pool->synchronize();
  EXPECT_FALSE(action("Glu_Drag")->isMatched());
  EXPECT_FALSE(window->isVisible());
}

}  // namespace

#include "LegacyGlueTest.moc"
