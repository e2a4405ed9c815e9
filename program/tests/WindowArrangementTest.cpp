// The windows at the first start on the screens people have, 1366 x 768, 1600 x 1200 and
// 1920 x 1080. The main windows (Control, Amplifier, Test Pulse, Oscilloscope, Notebook, Data
// Tree) lie inside the screen's available area, and where the screen has room for them apart
// from each other, at the first start and after "Default Window Positions"; each window of the
// Windows menu, chosen in turn with clicks, opens inside the area, and the editors open where
// they leave the Control window's start rows free and hide the fewest controls of the main windows; and "Default Window Positions" brings back every window, also one the user had moved
// off the screen. Which controls of the main windows another window covers is written to the
// report beside the pictures of the screen and of each main window, for a person to look at.
// The children run under Xvfb.
#include "program/tests/ScreenArrangeKit.h"

#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>

static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using namespace ScreenArrangeKit;

QString ArrangeDir() { return Env("QG_ARRANGE_DIR"); }
void ArrangeReport(const QString& key, const QString& value) { AppendReport(ArrangeDir(), key, value); }

bool IsMain(const QByteArray& name)
{
    for (const char* m : kMain)
        if (name == m)
            return true;
    return false;
}

// The main windows: inside the area, each pair apart; findings under `when`.
void CheckMain(const QString& when)
{
    QApplication::processEvents();
    const QRect a = Area();
    QStringList off, over;
    for (size_t i = 0; i < std::size(kMain); ++i) {
        QWidget* w = Window(kMain[i]);
        // A window the arrangement put away for want of room is not shown.
        if (!w || !w->isVisible())
            continue;
        ArrangeReport(when + "-frame-" + kMain[i], Text(w->frameGeometry()));
        ArrangeReport(when + "-min-" + kMain[i], QString("%1x%2 hint %3x%4").arg(w->minimumWidth()).arg(w->minimumHeight()).arg(w->minimumSizeHint().width()).arg(w->minimumSizeHint().height()));
        w->grab().save(ArrangeDir() + "/" + when + "-" + kMain[i] + ".png");
        if (!a.contains(w->frameGeometry()))
            off << QString(kMain[i]) + " " + Text(w->frameGeometry());
        for (size_t j = i + 1; j < std::size(kMain); ++j)
            if (QWidget* v = Window(kMain[j]); v && v->isVisible() && v->frameGeometry().intersects(w->frameGeometry()))
                over << QString("%1/%2").arg(kMain[i], kMain[j]);
    }
    ArrangeReport(when + "-off", off.join("; "));
    ArrangeReport(when + "-overlaps", over.join("; "));
    ArrangeReport(when + "-shown", ShownMain().join(' '));
    if (QScreen* s = QGuiApplication::primaryScreen())
        s->grabWindow(0).save(ArrangeDir() + "/" + when + "-screen.png");
}

QList<QByteArray> MenuWindows()
{
    QList<QByteArray> names;
    QMenu* menu = ProgramStart::program()->menuOf("Windows");
    if (!menu)
        return names;
    emit menu->aboutToShow();
    for (QAction* item : menu->actions()) {
        const QString key = item->objectName();
        if (item->isSeparator() || key == QLatin1String("Windows_Defaults") || !item->isVisible() || !item->isEnabled())
            continue;
        names << key.mid(int(std::strlen("Windows_"))).toLatin1();
    }
    return names;
}

}  // namespace

TEST(WindowArrangementRun, DISABLED_FirstStart)
{
    RunProgram([] {
        ASSERT_NO_FATAL_FAILURE(StartAsNewUser(ArrangeDir() + "/arrange.dat"));
        WaitFor([] { return Shown("Amplifier"); }, 5000);
        CheckMain("start");
        // The main windows put away for want of room, opened, for the editors to find them.
        for (const char* m : kMain)
            if (!Shown(m))
                if (QAction* item = ProgramStart::program()->menuAction(QByteArray("Windows_") + m))
                    item->trigger();
        WaitFor([] { return Shown("TestPulse") && Shown("TreeDlg"); }, 5000);
        // Each other window of the Windows menu, opened in turn.
        QStringList offScreen, overControls;
        for (const QByteArray& name : MenuWindows()) {
            if (IsMain(name))
                continue;
            if (!ChooseFromWindowsMenu("Windows_" + name)) {
                ArrangeReport("unreachable-" + name, "yes");
                continue;
            }
            if (!WaitFor([name] { return Shown(name.constData()); }, 5000))
                continue;
            QApplication::processEvents();
            QWidget* w = Window(name.constData());
            const QRect frame = w->frameGeometry();
            ArrangeReport("opened-" + name, Text(frame));
            if (!Area().contains(frame))
                offScreen << name + " " + Text(frame);
            // What it hides, and what it would hide centred on the screen as before.
            QRect centred = frame;
            centred.moveCenter(Area().center());
            QStringList covered;
            int coveredCentred = 0;
            bool centredOverStart = false, overStart = false;
            for (const char* m : kMain)
                for (const auto& [control, rect] : Controls(m)) {
                    if (frame.intersects(rect))
                        covered << control;
                    coveredCentred += centred.intersects(rect) ? 1 : 0;
                    // The Control window's start rows: its stimulus and protocol pools.
                    if (control == "Control.Control_SequList" || control == "Control.Control_ProtList") {
                        centredOverStart = centredOverStart || centred.intersects(rect);
                        overStart = overStart || frame.intersects(rect);
                    }
                }
            ArrangeReport("centredOverStart-" + name, centredOverStart ? "yes" : "no");
            ArrangeReport("overStart-" + name, overStart ? "yes" : "no");
            ArrangeReport("covers-" + name, covered.join(','));
            ArrangeReport("coveredCount-" + name, QString::number(covered.size()));
            ArrangeReport("coveredCentred-" + name, QString::number(coveredCentred));
            if (!covered.isEmpty())
                overControls << name + " over " + covered.join(',');
            if (QScreen* s = QGuiApplication::primaryScreen())
                s->grabWindow(0).save(ArrangeDir() + "/opened-" + name + ".png");
            w->close();
            WaitFor([name] { return !Shown(name.constData()); }, 3000);
        }
        ArrangeReport("openedOff", offScreen.join("; "));
        ArrangeReport("openedOverControls", overControls.join("; "));
        // A main window and another window moved off the screen come back.
        Window("Notebook")->move(Area().right() + 300, Area().bottom() + 300);
        ProgramStart::program()->menuAction("Windows_Calculator")->trigger();
        WaitFor([] { return Shown("Calculator"); }, 5000);
        if (QWidget* c = Window("Calculator"))
            c->move(-2000, Area().bottom() - 5);
        // The window system takes the moves in its own time.
        WaitFor([] {
            QWidget* c = Window("Calculator");
            return c && c->frameGeometry().x() < 0 && !Area().contains(Window("Notebook")->frameGeometry());
        }, 5000);
        ProgramStart::program()->menuAction("Windows_Defaults")->trigger();
        CheckMain("defaults");
        QWidget* calc = Window("Calculator");
        ArrangeReport("calculatorBack", calc && calc->isVisible() && Area().contains(calc->frameGeometry())
                                            ? QStringLiteral("yes")
                                            : calc ? Text(calc->frameGeometry()) : QStringLiteral("no window"));
    });
}

namespace {

// A screen size and the main windows shown there by the arrangement.
struct Screen {
    const char* size;
    const char* shown;
};

void PrintTo(const Screen& s, std::ostream* os) { *os << s.size; }

class WindowArrangement : public ::testing::TestWithParam<Screen> {};

// The editors, opened from the Windows menu, go where they hide nothing of the main windows.
const char* const kEditors[] = {"Protocol", "StimEdit", "OnlEdit", "Parameters"};

}  // namespace

TEST_P(WindowArrangement, EveryWindowOpensOnTheScreenAndDefaultPositionsBringItBack)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty())
        GTEST_SKIP() << "no xvfb-run";
    QTemporaryDir home, tmp;
    const QString keep = Env("QG_ARRANGE_KEEP");
    const QString dir = keep.isEmpty() ? tmp.path() : keep + "/" + GetParam().size;
    QDir().mkpath(dir);
    QFile::remove(dir + "/report.txt");
    QProcessEnvironment extra;
    extra.insert("QG_ARRANGE_DIR", dir);
    const Child c = RunOnScreen("WindowArrangementRun.DISABLED_FirstStart", home.path(), extra, 150000, GetParam().size);
    ASSERT_EQ(c.exitCode, 0) << c.output.right(6000).toStdString();
    const ReportFile r(dir);
    SCOPED_TRACE(dir.toStdString());
    for (const char* when : {"start", "defaults"}) {
        EXPECT_FALSE(r(QString(when) + "-frame-Control").isEmpty()) << when;
        EXPECT_EQ(r(QString(when) + "-off"), QString()) << when;
        EXPECT_EQ(r(QString(when) + "-overlaps"), QString()) << when;
        EXPECT_EQ(r(QString(when) + "-shown"), QString(GetParam().shown)) << when;
    }
    EXPECT_FALSE(r("opened-Calculator").isEmpty());
    EXPECT_EQ(r("openedOff"), QString());
    EXPECT_EQ(r("calculatorBack"), QString("yes"));
    for (const char* editor : kEditors) {
        EXPECT_EQ(r(QString("unreachable-") + editor), QString()) << editor;
        EXPECT_FALSE(r(QString("opened-") + editor).isEmpty()) << editor << " did not open";
        // The Control window's start rows stay free; for the rest placed by what they hide:
        // never more than centred where centred leaves the start rows free (none of them fits
        // beside the main windows at these sizes; the report lists what each hides).
        EXPECT_EQ(r(QString("overStart-") + editor), QString("no")) << editor << " hides " << r(QString("covers-") + editor).toStdString();
        if (r(QString("centredOverStart-") + editor) == "no") {
            EXPECT_LE(r(QString("coveredCount-") + editor).toInt(), r(QString("coveredCentred-") + editor).toInt())
                << editor << " hides " << r(QString("covers-") + editor).toStdString();
        }
    }
}

// On 1366 x 768 the Amplifier window, the Control window and the Oscilloscope (519, 327 and, with
// its settings column scrolled, 127 pixels high at the least) leave room for the notebook below
// the Oscilloscope, but neither for the Test Pulse window (415 x 500) beside or below the
// Control window nor for the Data Tree (300 high) below the Amplifier window: those two are
// put away, in the Windows menu.
INSTANTIATE_TEST_SUITE_P(
    Screens, WindowArrangement,
    ::testing::Values(Screen{"1366x768", "Control Amplifier Oscilloscope Notebook"},
                      Screen{"1600x1200", "Control Amplifier TestPulse Oscilloscope Notebook TreeDlg"},
                      Screen{"1920x1080", "Control Amplifier TestPulse Oscilloscope Notebook TreeDlg"}),
    [](const ::testing::TestParamInfo<Screen>& info) { return std::string(info.param.size); });
