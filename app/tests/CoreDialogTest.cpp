// The window base: settings across a restart, first-show centring, corners,
// window events for the core and the program object, keys and tool tips.
#include <gtest/gtest.h>

#include <functional>

#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtGui/QHelpEvent>
#include <QtGui/QScreen>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QToolTip>

#include "cmake/QtTestWait.h"
#include "PoolTestSupport.h"
#include "app/CoreDialog.h"
#include "app/DragBox.h"
#include "app/ScreenFit.h"

namespace {

QString g_settingsFile;
QString settingsFile() { return g_settingsFile; }

// The program object as the windows see it.
class FakeProgram : public ActionPool, public WindowHost {
  Q_OBJECT
 public:
  bool isTiledWindow(const QByteArray& name) const override { return tiled.contains(name); }
  bool toolTipsShown() const override { return tips; }
  bool storeOnQuit() const override { return store; }
  void showNextDialog(CoreDialog* current) override { next << current; }
  bool handleKey(QKeyEvent* e, const QByteArray& window) override {
    keys << qMakePair(e->key(), window);
    if (onKey) onKey();
    return e->key() == Qt::Key_F5;
  }
  QList<QByteArray> tiled;
  bool tips = true;
  bool store = true;
  QList<CoreDialog*> next;
  QList<QPair<int, QByteArray>> keys;
  std::function<void()> onKey;  // runs when a binding is offered the key
  QList<QPair<QByteArray, int>> events;  // window name, event type, as the queue sees them
 signals:
  void sigGuiReady();
  void sigGuiQuits();
 public slots:
  void eventHandler(const QByteArray& name, QEvent* e) { events << qMakePair(name, int(e->type())); }
  void listDialog(const QByteArray&, QEvent*) {}
};

class WindowBase : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    g_settingsFile = dir.filePath(QStringLiteral("Test.ini"));
    CoreDialog::setSettingsFileOf(&settingsFile);
  }
  void TearDown() override { CoreDialog::setSettingsFileOf(nullptr); }
  std::unique_ptr<CoreDialog> window(const QByteArray& name) {
    std::unique_ptr<CoreDialog> w(new CoreDialog(&program));
    w->setName(name);
    w->resize(200, 100);
    return w;
  }
  QVariant stored(const QByteArray& name, const char* key) {
    QSettings s(g_settingsFile, QSettings::IniFormat);
    return s.value(QString::fromLatin1(name + '/' + key));
  }
  QTemporaryDir dir;
  FakeProgram program;
};

TEST_F(WindowBase, GeometryVisibilityAndCornerPersistAcrossARestart) {
  {
    auto w = window("Scope");
    emit program.sigGuiReady();  // empty file: nothing opens
    EXPECT_FALSE(w->isVisible());
    w->showFront();
    w->resize(260, 180);
    w->placeAtCorner(1);
    EXPECT_EQ(stored("Scope", "corner").toInt(), 1);
    emit program.sigGuiQuits();
    w->close();  // closed while quitting: still stored as open
  }
  EXPECT_TRUE(stored("Scope", "showDlg").toBool());
  auto again = window("Scope");
  emit program.sigGuiReady();
  EXPECT_TRUE(again->isVisible());
  EXPECT_TRUE(again->settingsKnown());
  EXPECT_EQ(again->corner(), 1);
  EXPECT_EQ(again->size(), QSize(260, 180));
  again->close();  // a plain close clears the flag in the file
  EXPECT_FALSE(stored("Scope", "showDlg").toBool());
}

// A window comes back with its frame where it was left, also against the screen's top edge
// (where a restore that assumes a title bar would walk it down at every start); a window left
// off every screen comes back onto one.
TEST_F(WindowBase, RestartKeepsTheFrameWhereItWasAndBringsLostWindowsBack) {
  const QRect a = QGuiApplication::primaryScreen()->availableGeometry();
  const struct {
    QPoint at;
    bool kept;
  } cases[] = {{a.topLeft(), true}, {a.topLeft() + QPoint(30, 40), true},
               {a.bottomRight() + QPoint(500, 500), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.at.x() << "," << c.at.y());
    {
      auto w = window("Amp");
      w->showFront();
      w->move(c.at);
      w->close();
    }
    auto again = window("Amp");
    again->readSettings();
    again->showFront();
    if (c.kept)
      EXPECT_EQ(again->frameGeometry().topLeft(), c.at);
    else
      EXPECT_TRUE(again->frameGeometry().intersects(a));
    EXPECT_EQ(again->size(), QSize(200, 100));
    again->close();
  }
}

TEST_F(WindowBase, GeometryWithoutShowFlagKeepsTheWindowClosed) {
  {
    QSettings s(g_settingsFile, QSettings::IniFormat);
    auto probe = window("Tmp");
    probe->move(40, 50);
    s.setValue(QStringLiteral("Tree/geometry"), probe->saveGeometry());
  }
  auto w = window("Tree");
  w->readSettings();
  EXPECT_FALSE(w->isVisible());
  EXPECT_EQ(w->corner(), -1);
  EXPECT_FALSE(w->settingsKnown());
}

TEST_F(WindowBase, FirstShowCentresOnlyWindowsOutsideTheArrangementAndOnlyOnce) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  auto free = window("Calc");
  free->move(0, 0);
  free->showFront();
  EXPECT_LE((free->frameGeometry().center() - area.center()).manhattanLength(), 2);
  free->move(5, 5);
  free->close();
  free->showFront();
  EXPECT_EQ(free->pos(), QPoint(5, 5));
  program.tiled << "Control";
  auto tiled = window("Control");
  tiled->move(7, 9);
  tiled->showFront();
  EXPECT_EQ(tiled->pos(), QPoint(7, 9));
}

TEST_F(WindowBase, CornersPlaceTheFrameInsideTheScreen) {
  const QRect a = QGuiApplication::primaryScreen()->availableGeometry();
  auto w = window("Box");
  w->show();
  const QSize f = w->frameGeometry().size();
  const struct {
    int corner;
    QPoint at;
  } cases[] = {{0, a.topLeft()},
               {1, QPoint(a.right() - f.width(), a.top())},
               {2, QPoint(a.left(), a.bottom() - f.height())},
               {3, QPoint(a.right() - f.width(), a.bottom() - f.height())}};
  for (const auto& c : cases) {
    w->placeAtCorner(c.corner);
    EXPECT_EQ(w->frameGeometry().topLeft(), c.at) << c.corner;
    EXPECT_EQ(w->corner(), c.corner);
  }
  w->placeAtCorner(-1);
  EXPECT_EQ(w->corner(), 3);  // -1 only centres
}

TEST_F(WindowBase, WindowEventsReachTheQueue) {
  auto w = window("Osc");
  QSignalSpy opened(w.get(), &CoreDialog::sigDlgOpened);
  QSignalSpy closed(w.get(), &CoreDialog::sigDlgClosed);
  w->show();
  w->hide();  // a plain hide posts nothing
  w->show();
  w->close();
  const QList<QPair<QByteArray, int>> expected{
      {"Osc", QEvent::Show}, {"Osc", QEvent::Show}, {"Osc", QEvent::Close}};
  EXPECT_EQ(program.events, expected);
  EXPECT_EQ(opened.size(), 2);
  EXPECT_EQ(closed.size(), 1);
  program.events.clear();
  w->disconnectCoreEvents();
  w->show();
  EXPECT_TRUE(program.events.isEmpty());
}

TEST_F(WindowBase, ModalWindowReportsACloseWhenHidden) {
  auto w = window("Startup");
  w->makeModal();
  w->show();
  program.events.clear();
  w->hide();
  ASSERT_EQ(program.events.size(), 1);
  EXPECT_EQ(program.events.at(0).second, int(QEvent::Close));
}

TEST_F(WindowBase, KeysEscapeSpaceAndBindings) {
  auto w = window("Amp");
  auto* edit = new QLineEdit(w.get());  // takes its own keys
  w->show();
  QTest::keyClick(w.get(), Qt::Key_Space);
  EXPECT_EQ(program.next, QList<CoreDialog*>{w.get()});
  QTest::keyClick(edit, Qt::Key_Space);  // a watched widget's space goes the same way
  edit->installEventFilter(w.get());
  QTest::keyClick(edit, Qt::Key_Space);
  EXPECT_EQ(program.next.size(), 2);
  QTest::keyClick(w.get(), Qt::Key_F5);
  ASSERT_FALSE(program.keys.isEmpty());
  EXPECT_EQ(program.keys.last().first, int(Qt::Key_F5));
  QTest::keyClick(w.get(), Qt::Key_Escape);
  EXPECT_FALSE(w->isVisible());
}

// A key bound to a command, pressed while a number box holds typed text without Return: the
// command sees the typed value, the range's end for a number beyond it, and the old value for a
// text that is no number; the focus stays in the box.
TEST_F(WindowBase, ABoundKeyActsOnTheNumberTypedIntoTheFocusedBox) {
  const struct {
    const char* typed;
    double seen;
  } cases[] = {{"2.5", 2.5}, {"99", 10.0}, {"1e", 1.0}, {"7", 7.0}};
  auto w = window("Stim");
  auto* box = new DragBox(w.get());
  box->setNumberMode(DragBox::Fixed);
  box->setRange(0, 10);
  w->show();
  QApplication::setActiveWindow(w.get());
  box->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([box] { return box->hasFocus(); }, 5000)) << "the box took no focus";
  double seen = -1;
  program.onKey = [&] { seen = box->value(); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    box->setValue(1.0);
    box->selectAll();
    QTest::keyClicks(box->dragEdit(), QString::fromLatin1(c.typed));
    ASSERT_EQ(box->value(), 1.0) << "the box took the text before the key";
    // Shift alone is part of the typing: the text waits.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Shift);
    ASSERT_EQ(box->value(), 1.0) << "a modifier alone took the text";
    seen = -1;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
    EXPECT_EQ(seen, c.seen);
    EXPECT_EQ(box->value(), c.seen);
    EXPECT_TRUE(box->hasFocus()) << "the key moved the focus";
  }
  program.onKey = nullptr;
}

TEST_F(WindowBase, ToolTipsComeFromTheActionsAndCanBeSwitchedOff) {
  ASSERT_TRUE(ReadTable(program, "      Amp_Gain  \"Gain\"  Help=\"<b>Gain</b> of the stage\"\n"));
  auto w = window("Amp");
  auto* edit = new QLineEdit(w.get());
  edit->setObjectName(QStringLiteral("Amp_Gain"));
  edit->setGeometry(10, 10, 100, 24);
  program.registerDialog(w.get());
  program.primePool(true);
  program.setVisible("Amp_Gain", true);
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  const QPoint local(20, 20);
  QHelpEvent help(QEvent::ToolTip, local, w->mapToGlobal(local));
  QApplication::sendEvent(w.get(), &help);
  EXPECT_EQ(QToolTip::text(), QStringLiteral("<b>Gain</b> of the stage"));
  QToolTip::hideText();
  QG_TRY_VERIFY(!QToolTip::isVisible(), 20000);
  program.tips = false;
  QHelpEvent again(QEvent::ToolTip, local, w->mapToGlobal(local));
  QApplication::sendEvent(w.get(), &again);
  EXPECT_FALSE(QToolTip::isVisible());
}

}  // namespace

#include "CoreDialogTest.moc"

// A window taller than the screen that may scroll: its contents move into a scroll area, the
// window lies on the screen, and its last control scrolls into view.
TEST_F(WindowBase, AWindowTallerThanTheScreenScrollsItsContentsOnTheScreen) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  auto w = window("Tall");
  auto* column = new QVBoxLayout(w.get());
  column->setSizeConstraint(QLayout::SetMinimumSize);
  QLineEdit* last = nullptr;
  for (int i = 0; i < 10; ++i) {
    last = new QLineEdit(w.get());
    last->setMinimumSize(300, area.height() / 8);
    column->addWidget(last);
  }
  w->setScrollsWhenTall(true);
  w->showFront();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  EXPECT_TRUE(area.contains(w->frameGeometry())) << w->frameGeometry().height() << " in " << area.height();
  auto* scroll = w->findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  EXPECT_TRUE(scroll->isAncestorOf(last));
  // Only the height scrolls: the contents keep their width.
  EXPECT_GE(scroll->viewport()->width(), last->minimumWidth());
  // Scrolled to its end, the last control lies wholly in view.
  const auto inView = [&] {
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    return scroll->viewport()->rect().contains(QRect(last->mapTo(scroll->viewport(), QPoint()), last->size()));
  };
  EXPECT_TRUE(QTest::qWaitFor(inView, 5000));
  // A window that fits keeps its layout as it is.
  auto small = window("Small");
  new QVBoxLayout(small.get());
  small->layout()->addWidget(new QLineEdit(small.get()));
  small->setScrollsWhenTall(true);
  small->showFront();
  EXPECT_EQ(small->findChild<QScrollArea*>(), nullptr);
}

// A window shown near the screen's foot that grows afterwards (a part of it opened) comes back
// wholly onto the screen: the window base does it for its windows, the shared keeper for a
// plain dialog; a plain dialog taller than the screen scrolls its contents there.
TEST_F(WindowBase, AShownWindowThatGrowsOrIsTallerStaysOnTheScreen) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  auto base = window("Grows");
  QDialog plain;
  ScreenFit::Keep(&plain);
  for (QWidget* w : {static_cast<QWidget*>(base.get()), static_cast<QWidget*>(&plain)}) {
    auto* column = new QVBoxLayout(w);
    column->setSizeConstraint(QLayout::SetFixedSize);
    auto* part = new QLineEdit(w);
    part->setFixedSize(300, 100);
    column->addWidget(part);
    w->move(area.left() + 10, area.bottom() - 200);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    ASSERT_TRUE(QTest::qWaitFor([&] { return area.contains(w->frameGeometry()); }, 5000));
    part->setFixedSize(300, 400);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->height() >= 400 && area.contains(w->frameGeometry()); }, 5000))
        << w->objectName().toStdString() << " " << w->frameGeometry().y() << "+" << w->frameGeometry().height();
    w->hide();
  }
  QDialog tall;
  ScreenFit::Keep(&tall);
  auto* column = new QVBoxLayout(&tall);
  auto* last = new QLineEdit(&tall);
  last->setMinimumSize(300, area.height() + 200);
  column->addWidget(last);
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &tall);
  column->addWidget(box);
  tall.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&tall));
  EXPECT_TRUE(QTest::qWaitFor([&] { return tall.findChild<QScrollArea*>() && area.contains(tall.frameGeometry()); }, 5000))
      << tall.frameGeometry().height() << " in " << area.height();
  // OK and Cancel stay below the scrolled part, wholly in view.
  auto* scroll = tall.findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  EXPECT_FALSE(scroll->isAncestorOf(box));
  EXPECT_TRUE(QTest::qWaitFor([&] { return box->visibleRegion().boundingRect() == box->rect(); }, 5000));
}
