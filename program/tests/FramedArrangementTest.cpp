// The main windows as a new user finds them on the screens people have (1366 x 768, 1600 x 1200,
// 1920 x 1080), under a window manager that frames them and without one: at the first start,
// after "Default Window Positions" chosen in the Windows menu, and after a restart, every frame
// of a shown main window lies on the screen and none lies over a control of another. A main
// window the arrangement put away for want of room opens, with a click in the Windows menu,
// wholly on the screen. So on an interface, where the test pulse runs. Frames, findings, the
// order in which the windows were placed and pictures of the screen go to the report folder.
#include "program/tests/ScreenArrangeKit.h"

#include "analysis/OnlEdit.h"
#include "analysis/OnlEditForm.h"
#include "analysis/online/OnlFunction.h"

#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <memory>

#include <gtest/gtest.h>

namespace {

using namespace ScreenArrangeKit;

QString FramesDir() { return Env("QG_FRAMES_DIR"); }
void FramesReport(const QString& key, const QString& value) { AppendReport(FramesDir(), key, value); }

// Every shown main window framed, where a window manager frames them.
bool AllFramed()
{
    if (!WindowManagerAsked())
        return true;
    for (const char* m : kMain)
        if (Shown(m) && !Framed(Window(m)))
            return false;
    return true;
}

// The Oscilloscope's "Sweep" button, which the first steps have the user press: "whole" when it
// shows whole in its window without scrolling, on the screen and under no other main window;
// else what the user sees of it.
QString SweepButtonSeen()
{
    auto* button = Window("Oscilloscope")->findChild<QAbstractButton*>(QStringLiteral("Oscilloscope_AutoSweep"));
    if (!button || !button->isVisible())
        return "not shown";
    const QRect shown = button->visibleRegion().boundingRect();
    const QRect seen(button->mapToGlobal(shown.topLeft()), shown.size());
    if (shown.size() != button->size())
        return "scrolled, " + Text(seen) + " of " + QString::number(button->width()) + "x" + QString::number(button->height())
               + " seen";
    if (!Area().contains(seen))
        return "off the screen at " + Text(seen);
    for (const char* m : kMain)
        if (QLatin1String(m) != QLatin1String("Oscilloscope") && Shown(m) && Window(m)->frameGeometry().intersects(seen))
            return QString("under ") + m;
    return "whole";
}

// The main windows at the moment `when`, once the window manager has framed them and the
// program has placed them by their frames, with no placing step left: which are shown, their
// frames, those off the screen, the controls covered, and a picture of the screen.
void Look(const QString& when, GeometryLog& log)
{
    log.Mark("waiting for " + when);
    WaitFor([] { return Settled(); }, 60000);
    log.Mark("looking at " + when);
    FramesReport(when + "-framed", AllFramed() ? "yes" : "no");
    FramesReport(when + "-settled", Settled() ? "yes" : "no");
    FramesReport(when + "-shown", ShownMain().join(' '));
    for (const char* m : kMain)
        if (Shown(m))
            FramesReport(when + "-frame-" + m, Text(Window(m)->frameGeometry()));
    FramesReport(when + "-off", OffScreen().join("; "));
    FramesReport(when + "-covered", CoveredControls().join("; "));
    if (Shown("Oscilloscope"))
        FramesReport(when + "-sweep", SweepButtonSeen());
    // The Control window's toggle of the Test Pulse window shows whether that window is open.
    if (auto* toggle = Window("Control")->findChild<QAbstractButton*>(QStringLiteral("Control_TestPulse")))
        FramesReport(when + "-pulse-toggle", QString(toggle->isChecked() ? "on" : "off") + (Shown("TestPulse") ? " shown" : " closed"));
    // The picture once each window is exposed and has painted what it shows.
    for (const char* m : kMain)
        if (Shown(m))
            (void)QTest::qWaitForWindowExposed(Window(m), 5000);
    QApplication::processEvents();
    if (QScreen* s = QGuiApplication::primaryScreen())
        s->grabWindow(0).save(FramesDir() + "/" + when + "-screen.png");
}

// The Control window's start rows that `frame` lies over: its stimulus and protocol pools.
QStringList StartRowsUnder(const QRect& frame)
{
    QStringList over;
    for (const auto& [control, rect] : Controls("Control"))
        if ((control == "Control.Control_SequList" || control == "Control.Control_ProtList") && frame.intersects(rect))
            over << control;
    return over;
}

// The shown main windows above `name` in the screen's stacking order whose frames lie over its
// frame, as the X server tells the order (the window manager's list where one runs): "none"
// where none is.
QString WindowsOver(const char* name)
{
    QProcess x;
    if (WindowManagerAsked())
        x.start("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"});
    else
        x.start("xwininfo", {"-root", "-children"});
    if (!x.waitForFinished(10000))
        return "no stacking order";
    // The window manager lists its windows from the bottom up, xwininfo the root's children
    // from the top down.
    QList<QWidget*> stack;
    QRegularExpressionMatchIterator ids =
        QRegularExpression("0x[0-9a-fA-F]+").globalMatch(QString::fromLatin1(x.readAllStandardOutput()));
    while (ids.hasNext()) {
        const qulonglong id = ids.next().captured(0).toULongLong(nullptr, 16);
        for (const char* m : kMain)
            if (Shown(m) && Window(m)->winId() == id)
                stack << Window(m);
    }
    if (!WindowManagerAsked())
        std::reverse(stack.begin(), stack.end());
    QWidget* w = Window(name);
    const int at = stack.indexOf(w);
    if (at < 0)
        return "not in the stacking order";
    QStringList over;
    for (int i = at + 1; i < stack.size(); ++i)
        if (stack[i]->frameGeometry().intersects(w->frameGeometry()))
            over << stack[i]->objectName();
    return over.isEmpty() ? "none" : over.join(' ');
}

// Whether `button` shows whole on the screen (not scrolled out of its window's view).
bool InReach(const QWidget* button)
{
    if (!button || !button->isVisible())
        return false;
    const QRect shown = button->visibleRegion().boundingRect();
    return shown.size() == button->size() && Area().contains(QRect(button->mapToGlobal(shown.topLeft()), shown.size()));
}

// The Analysis Editor's function picker, a modal dialog taller than the laptop screen, opened as
// a user opens it: "Add Method", then "Add Function". Once placed it lies whole on the screen,
// off the Control window's start rows, with OK and Cancel in reach; Cancel closes it.
void OpenThePicker(QWidget* window)
{
    auto* editor = qobject_cast<OnlEdit*>(window);
    if (!editor) {
        FramesReport("other-picker-unreached", "no analysis editor");
        return;
    }
    OnlEditForm& f = editor->form();
    if (!WaitFor([&] { return f.OnlEdit_AddMethod->isEnabled() && !RowTexts(f.methList).isEmpty(); }, 10000)) {
        FramesReport("other-picker-unreached", "Add Method not enabled");
        return;
    }
    QTest::mouseClick(f.OnlEdit_AddMethod, Qt::LeftButton);
    if (!WaitFor([&] { return f.OnlEdit_AddFunction->isEnabled() && !RowTexts(f.funcList).isEmpty(); }, 10000)) {
        FramesReport("other-picker-unreached", "Add Function not enabled");
        return;
    }
    // The method added changed the pool: the quit asks, and the user does not keep it.
    Answer(QStringLiteral("The Analysis-Pool was modified:"), QStringLiteral("Don't Save"));
    auto seen = std::make_shared<bool>(false);
    new Answerer([seen](QWidget* w) {
        auto* d = qobject_cast<OnlFunction*>(w);
        if (!d)
            return false;
        *seen = true;
        QPushButton* ok = d->buttonBox->button(QDialogButtonBox::Ok);
        QPushButton* cancel = d->buttonBox->button(QDialogButtonBox::Cancel);
        WaitFor([&] {
            return d->isVisible() && (!WindowManagerAsked() || Framed(d)) && !ScreenFit::PlacingQueued()
                   && !ScreenFit::FramePlaceKept(d) && Area().contains(d->frameGeometry())
                   && StartRowsUnder(d->frameGeometry()).isEmpty() && InReach(ok) && InReach(cancel);
        }, 30000);
        const QRect frame = d->frameGeometry();
        FramesReport("picker-frame", Text(frame));
        if (!Area().contains(frame))
            FramesReport("other-picker-off", Text(frame));
        if (WindowManagerAsked() && !Framed(d))
            FramesReport("other-picker-unframed", "yes");
        const QStringList over = StartRowsUnder(frame);
        if (!over.isEmpty())
            FramesReport("other-picker-covers", over.join(' '));
        if (!InReach(ok) || !InReach(cancel))
            FramesReport("other-picker-buttons", QString("OK %1, Cancel %2")
                                                    .arg(InReach(ok) ? "in reach" : "out of reach",
                                                         InReach(cancel) ? "in reach" : "out of reach"));
        if (QScreen* s = QGuiApplication::primaryScreen())
            s->grabWindow(0).save(FramesDir() + "/other-picker-screen.png");
        d->grab().save(FramesDir() + "/picker.png");
        if (cancel)
            QTest::mouseClick(cancel, Qt::LeftButton);
        else
            d->reject();
        return true;
    });
    QTest::mouseClick(f.OnlEdit_AddFunction, Qt::LeftButton);
    if (!WaitFor([seen] { return *seen && !QApplication::activeModalWidget(); }, 40000))
        FramesReport("other-picker-unseen", *seen ? "not closed" : "yes");
}

// Each main window the arrangement left closed, opened with a click in the Windows menu: on the
// screen once framed; then closed again as the user found it.
void OpenPutAway(GeometryLog& log)
{
    for (const char* m : kMain) {
        if (Shown(m))
            continue;
        const QByteArray name(m);
        log.Mark(QString("Windows menu: ") + m);
        if (!ChooseFromWindowsMenu("Windows_" + name) || !WaitFor([m] { return Shown(m); }, 5000)) {
            FramesReport(QString("menu-unreachable-") + m, "yes");
            continue;
        }
        QWidget* w = Window(m);
        WaitFor([w] { return (!WindowManagerAsked() || Framed(w)) && Settled(); }, 30000);
        WaitFor([w] { return Settled() && StartRowsUnder(w->frameGeometry()).isEmpty(); }, 5000);
        if (WindowManagerAsked() && !Framed(w))
            FramesReport(QString("menu-unframed-") + m, "yes");
        const QRect frame = w->frameGeometry();
        FramesReport(QString("menu-frame-") + m, Text(frame));
        if (!Area().contains(frame))
            FramesReport(QString("menu-off-") + m, Text(frame));
        const QStringList over = StartRowsUnder(frame);
        if (!over.isEmpty())
            FramesReport(QString("menu-covers-") + m, over.join(' '));
        if (QScreen* s = QGuiApplication::primaryScreen())
            s->grabWindow(0).save(FramesDir() + "/menu-" + name + "-screen.png");
        w->close();
        WaitFor([m] { return !Shown(m); }, 5000);
    }
}

// On the laptop screen, every other window the Windows menu opens, one after the other with a
// click on its entry: once placed, its frame lies on the screen and leaves the Control window's
// start rows (its stimulus and protocol pools) free; then it is closed again.
void OpenEveryMenuWindow(GeometryLog& log)
{
    if (Area().height() > 768 || !Env("QG_ON_INTERFACE").isEmpty())
        return;
    QMenu* menu = ProgramStart::program()->menuOf("Windows");
    ASSERT_NE(menu, nullptr);
    QStringList keys;
    for (QAction* item : menu->actions()) {
        const QString key = item->objectName();
        const QString name = key.mid(int(sizeof "Windows_" - 1));
        if (key.startsWith("Windows_") && item->isEnabled() && key != "Windows_Defaults"
            && key != "Windows_BringAlltoFront" && !std::any_of(std::begin(kMain), std::end(kMain), [&](const char* m) {
                   return name == QLatin1String(m);
               }))
            keys << key;
    }
    FramesReport("other-windows", keys.join(' '));
    for (const QString& key : keys) {
        const QString name = key.mid(int(sizeof "Windows_" - 1));
        log.Mark("Windows menu: " + name);
        QWidget* before = QApplication::activeWindow();
        if (!ChooseFromWindowsMenu(key.toLatin1())) {
            FramesReport("other-unreachable-" + name, "yes");
            continue;
        }
        // The window the entry opens: the one of its name, else the one that became active.
        QWidget* w = nullptr;
        WaitFor([&] {
            w = Window(name.toLatin1().constData());
            if (!w || !w->isVisible())
                w = QApplication::activeWindow() != before ? QApplication::activeWindow() : nullptr;
            return w && w->isVisible() && (!WindowManagerAsked() || Framed(w)) && Settled();
        }, 30000);
        if (!w || !w->isVisible()) {
            FramesReport("other-unshown-" + name, "yes");
            continue;
        }
        // A move the program asked for is done once the window manager has carried it out.
        WaitFor([w] { return Settled() && StartRowsUnder(w->frameGeometry()).isEmpty() && Area().contains(w->frameGeometry()); },
                5000);
        const QRect frame = w->frameGeometry();
        if (!Area().contains(frame))
            FramesReport("other-off-" + name, Text(frame));
        const QStringList over = StartRowsUnder(frame);
        if (!over.isEmpty())
            FramesReport("other-covers-" + name, over.join(' '));
        if (QScreen* s = QGuiApplication::primaryScreen())
            s->grabWindow(0).save(FramesDir() + "/other-" + name + "-screen.png");
        if (name == QLatin1String("OnlEdit"))
            OpenThePicker(w);
        w->close();
        WaitFor([w] { return !w->isVisible(); }, 5000);
    }
}

// On the laptop screen, the Data Tree opened from the Windows menu, as the first steps have the
// user do, and left open: it lies over the windows it was opened over.
void OpenTheDataTree(GeometryLog& log)
{
    if (Area().height() > 768 || !Env("QG_ON_INTERFACE").isEmpty())
        return;
    log.Mark("Windows menu: TreeDlg, left open");
    ASSERT_TRUE(ChooseFromWindowsMenu("Windows_TreeDlg"));
    QWidget* tree = nullptr;
    ASSERT_TRUE(WaitFor([&tree] {
        tree = Window("TreeDlg");
        return Shown("TreeDlg") && (!WindowManagerAsked() || Framed(tree)) && Settled();
    }, 30000)) << "the Data Tree did not open";
    FramesReport("left-open-frame-TreeDlg", Text(tree->frameGeometry()));
    FramesReport("left-open-over", WindowsOver("TreeDlg"));
}

// At a restart, while the data file is asked for: the windows over the Data Tree the user left
// open.
void LookAtTheDataTree()
{
    if (!Shown("TreeDlg"))
        return;
    WaitFor([] { return Settled(); }, 30000);
    FramesReport("asked-over-TreeDlg", WindowsOver("TreeDlg"));
    if (QScreen* s = QGuiApplication::primaryScreen())
        s->grabWindow(0).save(FramesDir() + "/asked-screen.png");
}

// On an interface: the stored amplifier (at the first start the one offered) on the simulated
// board, where the test pulse runs; else with "Simulate Amplifier" ticked. `asked` runs while
// the data file is asked for, where the start asks.
void StartThenLook(const QString& file, const std::function<void()>& script, const std::function<void()>& asked = {})
{
    if (!Env("QG_ON_INTERFACE").isEmpty()) {
        RunAgain(file, [script] {
            ASSERT_NO_FATAL_FAILURE(AwaitTheDataFile());
            script();
        });
        return;
    }
    RunProgram([file, script, asked] {
        ASSERT_NO_FATAL_FAILURE(StartAsNewUser(file, asked));
        script();
    });
}

}  // namespace

TEST(FramedArrangementRun, DISABLED_FirstStart)
{
    WindowManager wm;
    QString why;
    ASSERT_TRUE(wm.Start(&why)) << why.toStdString();
    GeometryLog log(FramesDir() + "/first-geometry.log");
    StartThenLook(FramesDir() + "/first.dat", [&log] {
        Look("start", log);
        OpenPutAway(log);
        OpenEveryMenuWindow(log);
        log.Mark("Default Window Positions");
        ASSERT_TRUE(ChooseFromWindowsMenu("Windows_Defaults"));
        Look("defaults", log);
        OpenTheDataTree(log);
    });
}

TEST(FramedArrangementRun, DISABLED_Restart)
{
    WindowManager wm;
    QString why;
    ASSERT_TRUE(wm.Start(&why)) << why.toStdString();
    // Without an interface the stored amplifier is tried first; this machine has none, so the
    // start-up asks, and the user goes on without it.
    if (Env("QG_ON_INTERFACE").isEmpty())
        RunWithoutHardwareWhenAsked();
    GeometryLog log(FramesDir() + "/restart-geometry.log");
    StartThenLook(FramesDir() + "/second.dat", [&log] { Look("restart", log); }, LookAtTheDataTree);
}

namespace {

struct Screen {
    const char* size;
    bool windowManager;
    // Started on an interface (the simulated board and its amplifier), where the test pulse
    // runs, rather than with "Simulate Amplifier".
    bool onInterface;
    // The main windows shown: all six where the screen has room for them apart.
    const char* shown;
};

void PrintTo(const Screen& s, std::ostream* os)
{
    *os << s.size << (s.windowManager ? " framed" : " bare") << (s.onInterface ? " on an interface" : "");
}

class FramedArrangement : public ::testing::TestWithParam<Screen> {};

const char* const kAll = "Control Amplifier TestPulse Oscilloscope Notebook TreeDlg";

}  // namespace

TEST_P(FramedArrangement, FramesLieOnTheScreenAndOverNoControl)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty())
        GTEST_SKIP() << "no xvfb-run";
    if (GetParam().windowManager && QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
        GTEST_SKIP() << "openbox is not installed: the arrangement under a window manager is not tried";
    QProcessEnvironment extra;
    if (GetParam().windowManager)
        extra.insert("QG_WINDOW_MANAGER", "openbox --sm-disable");
    if (GetParam().onInterface)
        extra.insert("QG_ON_INTERFACE", "1");
    ChildLife life("QG_FRAMES_DIR", extra);
    ASSERT_TRUE(life.valid());
    const QString keep = Env("QG_FRAMES_KEEP");
    QStringList ends;
    for (const char* run : {"DISABLED_FirstStart", "DISABLED_Restart"}) {
        const Child c = RunOnScreen(QStringLiteral("FramedArrangementRun.") + run, life.home.path(), life.extra, 150000,
                                    GetParam().size);
        if (c.exitCode == 0)
            continue;
        ends << QString(run) + " ended with " + QString::number(c.exitCode) + ":\n" + c.output.right(6000);
        break;
    }
    const auto r = ReadReport(life.dir.path());
    auto at = [&r](const QString& key) { return (r.count(key) ? r.at(key) : QString()).toStdString(); };
    // The findings, the order of placing and the pictures kept where asked, also of a life that
    // failed.
    if (!keep.isEmpty()) {
        const QString to = keep + "/" + GetParam().size + (GetParam().windowManager ? "-framed" : "-bare")
                           + (GetParam().onInterface ? "-interface" : "");
        QDir().mkpath(to);
        for (const QString& f : QDir(life.dir.path()).entryList(QDir::Files)) {
            QFile::remove(to + "/" + f);
            QFile::copy(life.dir.path() + "/" + f, to + "/" + f);
        }
    }
    ASSERT_TRUE(ends.isEmpty()) << ends.join('\n').toStdString();
    std::string all;
    for (const auto& [key, value] : r)
        all += (key + "=" + value + "\n").toStdString();
    SCOPED_TRACE(all);
    // On the laptop screen the user left the Data Tree open: it came over the windows it was
    // opened over, and the restart brings it back where it was, over them again at once (not
    // only once the data file is open), and clear of the Control window's start rows.
    const bool treeLeftOpen = QString(GetParam().size) == "1366x768" && !GetParam().onInterface;
    if (treeLeftOpen) {
        EXPECT_FALSE(at("left-open-frame-TreeDlg").empty());
        EXPECT_EQ(at("left-open-over"), std::string("none"));
        EXPECT_EQ(at("asked-over-TreeDlg"), std::string("none"));
        EXPECT_EQ(at("restart-frame-TreeDlg"), at("left-open-frame-TreeDlg"));
    }
    for (const char* when : {"start", "defaults", "restart"}) {
        const bool withTree = treeLeftOpen && QString(when) == "restart";
        EXPECT_EQ(at(QString(when) + "-framed"), std::string("yes")) << when;
        EXPECT_EQ(at(QString(when) + "-settled"), std::string("yes")) << when;
        EXPECT_EQ(at(QString(when) + "-shown"), std::string(GetParam().shown) + (withTree ? " TreeDlg" : "")) << when;
        EXPECT_EQ(at(QString(when) + "-off"), std::string()) << when;
        // The Data Tree lies where the Windows menu opened it, over other windows but no start row.
        QStringList covered = QString::fromStdString(at(QString(when) + "-covered")).split("; ", Qt::SkipEmptyParts);
        if (withTree)
            covered = covered.filter(QRegularExpression("^(?!TreeDlg over )(?!.* over TreeDlg\\.)|^TreeDlg over Control\\.Control_(Sequ|Prot)List$"));
        EXPECT_EQ(covered.join("; ").toStdString(), std::string()) << when;
        EXPECT_EQ(at(QString(when) + "-sweep"), std::string("whole")) << when;
        const std::string toggle = at(QString(when) + "-pulse-toggle");
        EXPECT_TRUE(toggle == "on shown" || toggle == "off closed") << when << ": " << toggle;
    }
    // A restart brings each window back where the arrangement left it.
    for (const char* m : kMain) {
        if (!treeLeftOpen || QLatin1String(m) != QLatin1String("TreeDlg")) {
            EXPECT_EQ(at(QString("restart-frame-") + m), at(QString("defaults-frame-") + m)) << m;
        }
    }
    // Every other window of the Windows menu opens whole on the screen and leaves the Control
    // window's start rows free.
    if (QString(GetParam().size) == "1366x768" && !GetParam().onInterface) {
        EXPECT_FALSE(at("other-windows").empty());
        EXPECT_FALSE(at("picker-frame").empty()) << "the function picker was not looked at";
        for (const auto& [key, value] : r)
            EXPECT_FALSE(key.startsWith("other-") && key != "other-windows") << key.toStdString() << "=" << value.toStdString();
    }
    // What the arrangement put away is one click away, and opens on the screen.
    for (const char* m : kMain) {
        if (QString(GetParam().shown).split(' ').contains(m))
            continue;
        EXPECT_EQ(at(QString("menu-unreachable-") + m), std::string()) << m;
        EXPECT_FALSE(at(QString("menu-frame-") + m).empty()) << m;
        EXPECT_EQ(at(QString("menu-off-") + m), std::string()) << m;
        EXPECT_EQ(at(QString("menu-unframed-") + m), std::string()) << m;
        EXPECT_EQ(at(QString("menu-covers-") + m), std::string()) << m;
    }
}

// At 1366 x 768 the Control window (797 x 327) beside the Amplifier window (323 x 519) leaves
// room neither for the Test Pulse window (415 x 500) nor for the Data Tree (at least 300 high)
// apart from them; the Oscilloscope fits below the Control window with its settings column
// scrolled, and the notebook below it.
INSTANTIATE_TEST_SUITE_P(
    Screens, FramedArrangement,
    ::testing::Values(Screen{"1366x768", false, false, "Control Amplifier Oscilloscope Notebook"},
                      Screen{"1366x768", true, false, "Control Amplifier Oscilloscope Notebook"},
                      Screen{"1366x768", false, true, "Control Amplifier Oscilloscope Notebook"},
                      Screen{"1366x768", true, true, "Control Amplifier Oscilloscope Notebook"},
                      Screen{"1600x1200", false, false, kAll}, Screen{"1600x1200", true, false, kAll},
                      Screen{"1920x1080", false, false, kAll}, Screen{"1920x1080", true, false, kAll}),
    [](const ::testing::TestParamInfo<Screen>& info) {
        return std::string(info.param.size) + (info.param.windowManager ? "_framed" : "_bare")
               + (info.param.onInterface ? "_interface" : "");
    });
