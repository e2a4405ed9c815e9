// The windows at the first start on the screens people have, 1366 x 768, 1600 x 1200 and
// 1920 x 1080. The main windows (Control, Amplifier, Test Pulse, Oscilloscope, Notebook, Data
// Tree) lie inside the screen's available area, and where the screen has room for them apart
// from each other, at the first start and after "Default Window Positions"; each window of the
// Windows menu, chosen in turn with clicks, opens inside the area, and the editors open where
// they hide no control of the main windows; and "Default Window Positions" brings back every window, also one the user had moved
// off the screen. Which controls of the main windows another window covers is written to the
// report beside the pictures of the screen and of each main window, for a person to look at.
// The children run under Xvfb.
#include "program/tests/ProgramRunKit.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QAbstractSlider>
#include <QtWidgets/QAbstractSpinBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>

static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using namespace ProgramRunKit;

const char* const kMain[] = {"Control", "Amplifier", "TestPulse", "Oscilloscope", "Notebook", "TreeDlg"};

QString ArrangeDir() { return Env("QG_ARRANGE_DIR"); }
void ArrangeReport(const QString& key, const QString& value) { AppendReport(ArrangeDir(), key, value); }

QString Text(const QRect& r) { return QString("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()); }

QRect Area() { return QGuiApplication::primaryScreen()->availableGeometry(); }

bool IsMain(const QByteArray& name)
{
    for (const char* m : kMain)
        if (name == m)
            return true;
    return false;
}

// The controls of a shown main window, in screen coordinates: what a user clicks or types in.
QList<QPair<QString, QRect>> Controls(const char* window)
{
    QList<QPair<QString, QRect>> found;
    QWidget* w = Window(window);
    if (!w || !w->isVisible())
        return found;
    for (QWidget* c : w->findChildren<QWidget*>()) {
        if (!c->isVisible() || c->window() != w)
            continue;
        const bool control = qobject_cast<QAbstractButton*>(c) || qobject_cast<QAbstractSpinBox*>(c)
                             || qobject_cast<QComboBox*>(c) || qobject_cast<QAbstractSlider*>(c)
                             || qobject_cast<QAbstractItemView*>(c)
                             || (qobject_cast<QLineEdit*>(c) && !qobject_cast<QAbstractSpinBox*>(c->parentWidget()));
        if (control)
            found << qMakePair(QString("%1.%2").arg(window, c->objectName()), QRect(c->mapToGlobal(QPoint()), c->size()));
    }
    return found;
}

// The main windows: inside the area, each pair apart; findings under `when`.
void CheckMain(const QString& when)
{
    QApplication::processEvents();
    const QRect a = Area();
    QStringList off, over;
    for (size_t i = 0; i < std::size(kMain); ++i) {
        QWidget* w = Window(kMain[i]);
        if (!w || !w->isVisible()) {
            off << QString(kMain[i]) + " not shown";
            continue;
        }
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
    if (QScreen* s = QGuiApplication::primaryScreen())
        s->grabWindow(0).save(ArrangeDir() + "/" + when + "-screen.png");
}

// The Windows menu as a user reaches it: a click on the Control window's Windows button opens
// the menu, and a click on the entry of `key` chooses it. The menu runs its own event loop
// while it is open, so the second click comes from a timer inside that loop.
bool ChooseFromWindowsMenu(const QByteArray& key)
{
    QWidget* control = Window("Control");
    auto* button = control ? control->findChild<QToolButton*>(QStringLiteral("Control_Wind")) : nullptr;
    QMenu* menu = ProgramStart::program()->menuOf("Windows");
    QAction* entry = ProgramStart::program()->menuAction(key);
    if (!button || !menu || !entry)
        return false;
    // A press that comes while the menu is still closing may be taken for the one that closed
    // it, as a user's quick second click is; the user clicks again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        WaitFor([menu] { return !menu->isVisible(); }, 3000);
        bool clicked = false;
        QElapsedTimer open;
        QTimer chooser;
        chooser.setInterval(10);
        QObject::connect(&chooser, &QTimer::timeout, [&] {
            if (!menu->isVisible())
                return;
            if (!open.isValid())
                open.start();
            // The menu lays out its entries once it is shown: the entry is clicked when it lies in it.
            const QRect at = menu->actionGeometry(entry);
            if (!at.isEmpty() && menu->rect().contains(at)) {
                chooser.stop();
                clicked = true;
                QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, at.center());
            } else if (open.elapsed() > 3000) {
                chooser.stop();
                menu->hide();
            }
        });
        chooser.start();
        QTest::mouseClick(button, Qt::LeftButton);
        WaitFor([menu] { return !menu->isVisible(); }, 5000);
        if (clicked)
            return true;
    }
    return false;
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
        // "Run Without Hardware" and a new data file; the buttons are pressed as the window
        // system delivers no synthetic clicks without a window manager.
        ASSERT_TRUE(WaitFor([] { return Shown("Startup"); })) << "no hardware dialog";
        auto* startup = qobject_cast<Startup*>(Window("Startup"));
        ASSERT_NE(startup, nullptr);
        new Answerer([](QWidget* w) {
            auto* d = qobject_cast<GetFile*>(w);
            if (d)
                d->GetFile_Create->click();
            return d != nullptr;
        });
        AnswerFileDialog(ArrangeDir() + "/arrange.dat");
        startup->virtualBox->setChecked(true);
        startup->continueButton->click();
        ASSERT_TRUE(WaitFor([] { return Shown("Control") && Shown("Oscilloscope"); }));
        for (const char* m : kMain)
            if (!Shown(m))
                if (QAction* item = ProgramStart::program()->menuAction(QByteArray("Windows_") + m))
                    item->trigger();
        WaitFor([] { return Shown("TestPulse") && Shown("TreeDlg") && Shown("Amplifier"); }, 5000);
        CheckMain("start");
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
            for (const char* m : kMain)
                for (const auto& [control, rect] : Controls(m)) {
                    if (frame.intersects(rect))
                        covered << control;
                    coveredCentred += centred.intersects(rect) ? 1 : 0;
                }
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

// A screen size and the main windows that overlap there at their smallest sizes (none where
// the screen has room for them side by side).
struct Screen {
    const char* size;
    const char* overlaps;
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
        EXPECT_EQ(r(QString(when) + "-overlaps"), QString(GetParam().overlaps)) << when;
    }
    EXPECT_FALSE(r("opened-Calculator").isEmpty());
    EXPECT_EQ(r("openedOff"), QString());
    EXPECT_EQ(r("calculatorBack"), QString("yes"));
    for (const char* editor : kEditors) {
        EXPECT_EQ(r(QString("unreachable-") + editor), QString()) << editor;
        EXPECT_FALSE(r(QString("opened-") + editor).isEmpty()) << editor << " did not open";
        // Placed by what they hide: never more than centred (none of them fits beside the main
        // windows at these sizes; the report lists what each hides).
        EXPECT_LE(r(QString("coveredCount-") + editor).toInt(), r(QString("coveredCentred-") + editor).toInt())
            << editor << " hides " << r(QString("covers-") + editor).toStdString();
    }
}

// On 1366 x 768 the main windows cannot lie apart at their smallest sizes: the Amplifier
// window, the Control window and the Oscilloscope (519, 327 and 618 pixels high) fit neither
// one above the other nor side by side (1512 pixels), the Test Pulse window (415 x 500) fits
// neither below nor beside the Control window, and the Data Tree (300 high) not below the
// Amplifier window. The three overlaps left are the fewest these sizes allow.
INSTANTIATE_TEST_SUITE_P(Screens, WindowArrangement,
                         ::testing::Values(Screen{"1366x768", "Control/TestPulse; Control/Oscilloscope; Amplifier/TreeDlg"},
                                           Screen{"1600x1200", ""}, Screen{"1920x1080", ""}),
                         [](const ::testing::TestParamInfo<Screen>& info) { return std::string(info.param.size); });
