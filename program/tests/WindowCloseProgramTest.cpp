// Every window of the running program closes as a user closes it: the window manager's close
// (the title bar's button, sent here as the platform's close event) and Escape. Each window is
// opened from the Windows menu (the Configuration window from the Control window's "Setup"
// button), closed, and must stay closed once the core has handled what the close sent it; the
// Control window, whose close is the quit, is left open. A window that comes back, or that a
// close leaves open, is named in the failure. The oscilloscope's "Tr" button opens its window at
// the first click and closes it at the next, turning no display option on.
#include "program/tests/ProgramRunKit.h"

#include "display/TrProperties.h"

#include <QtCore/QTemporaryDir>
#include <QtGui/QWindow>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QMenu>

#include <gtest/gtest.h>

#include <cstring>

static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using namespace ProgramRunKit;

QString CloseDir() { return Env("QG_CLOSE_DIR"); }
void CloseReport(const QString& key, const QString& value) { AppendReport(CloseDir(), key, value); }

// The windows the Windows menu opens, and the Configuration window.
QList<QByteArray> OpenableWindows()
{
    QList<QByteArray> names = {"Configuration"};
    QMenu* menu = ProgramStart::program()->menuOf("Windows");
    if (!menu)
        return names;
    emit menu->aboutToShow();
    for (QAction* item : menu->actions()) {
        const QString key = item->objectName();
        if (item->isSeparator() || !key.startsWith(QLatin1String("Windows_")) || key == QLatin1String("Windows_Defaults")
            || !item->isVisible() || !item->isEnabled())
            continue;
        names << key.mid(int(std::strlen("Windows_"))).toLatin1();
    }
    return names;
}

// The core has handled every event posted so far and the window thread has brought the windows
// in line with the core's dialogs since: two rounds of its synchronisation.
void Settle()
{
    CoreCaughtUp();
    QSignalSpy synced(ProgramStart::program(), &ActionQueue::sigWasSynced);
    WaitFor([&synced] { return synced.count() >= 2; }, 5000);
}

bool Open(const QByteArray& name)
{
    Quellograph* p = ProgramStart::program();
    if (name == "Configuration") {
        auto* setup = Window("Control") ? Window("Control")->findChild<QAbstractButton*>("Control_Setup") : nullptr;
        if (!setup)
            return false;
        if (!Shown("Configuration"))
            setup->click();
    } else if (QAction* item = p->menuAction("Windows_" + name)) {
        item->trigger();
    }
    if (!WaitFor([name] { return Shown(name.constData()); }, 5000))
        return false;
    // The core opens a window of its own dialogs as well: the user closes it once that is done.
    Settle();
    return Shown(name.constData());
}

// Closed, and still closed once the core and the window thread have handled what followed;
// otherwise why not: "stays open" or "comes back".
QString Closing(const QByteArray& name)
{
    if (!WaitFor([name] { return !Shown(name.constData()); }, 5000))
        return QStringLiteral("stays open");
    // What the core and the window thread do about the close settles within their next rounds.
    Settle();
    Settle();
    return Shown(name.constData()) ? QStringLiteral("comes back") : QString();
}

}  // namespace

TEST(WindowCloseRun, DISABLED_EveryWindowCloses)
{
    RunProgram([] {
        StartWithoutHardwareToNewFile(CloseDir() + "/close.dat");
        if (::testing::Test::HasFatalFailure())
            return;
        // The oscilloscope's "Tr" button: its first click opens the Trace Properties window,
        // the next closes it, and opening and closing it untouched turns no display option on.
        if (auto* tr = Window("Oscilloscope") ? Window("Oscilloscope")->findChild<QAbstractButton*>("Oscilloscope_TrProp")
                                             : nullptr) {
            CloseReport("trCheckedAtStart", tr->isChecked() ? "1" : "0");
            QTest::mouseClick(tr, Qt::LeftButton);
            CloseReport("trFirstClickShows", WaitFor([] { return Shown("TrProperties"); }, 5000) ? "1" : "0");
            QTest::mouseClick(tr, Qt::LeftButton);
            CloseReport("trSecondClickCloses", WaitFor([] { return !Shown("TrProperties"); }, 5000) ? "1" : "0");
            QStringList refCorr;
            for (int i = 0; i < TrProperties::kEntries; ++i)
                if (TrProperties::refCorr(i))
                    refCorr << QString::number(i + 1);
            CloseReport("trRefCorr", refCorr.join(' '));
        }
        QStringList opened, byManager, byEscape;
        for (const QByteArray& name : OpenableWindows()) {
            if (name == "Control")
                continue;
            if (!Open(name)) {
                CloseReport("notOpened-" + name, "1");
                continue;
            }
            opened << name;
            QWidget* w = Window(name.constData());
            QWindow* handle = w ? w->windowHandle() : nullptr;
            // The window manager's close reaches the window as a spontaneous close event.
            if (handle)
                handle->close();
            const QString managed = handle ? Closing(name) : QStringLiteral("no window handle");
            if (!managed.isEmpty())
                byManager << name + " " + managed;
            if (!Open(name))
                continue;
            w = Window(name.constData());
            w->activateWindow();
            WaitFor([w] { return QApplication::activeWindow() == w; }, 3000);
            Settle();
            QTest::keyClick(QApplication::activeWindow() ? QApplication::activeWindow() : w, Qt::Key_Escape);
            const QString escaped = Closing(name);
            if (!escaped.isEmpty())
                byEscape << name + " " + escaped;
            if (Shown(name.constData()))
                w->hide();
        }
        CloseReport("opened", opened.join(' '));
        CloseReport("byManager", byManager.join(", "));
        CloseReport("byEscape", byEscape.join(", "));
    });
}

TEST(WindowCloseProgram, EveryWindowClosesByTheWindowManagersCloseAndByEscape)
{
    QTemporaryDir home, dir;
    ASSERT_TRUE(home.isValid() && dir.isValid());
    QProcessEnvironment extra;
    extra.insert("QG_CLOSE_DIR", dir.path());
    const Child c = RunChild("WindowCloseRun.DISABLED_EveryWindowCloses", home.path(), extra, 100000);
    ASSERT_EQ(c.exitCode, 0) << c.output.right(6000).toStdString();
    const ReportFile r(dir.path());
    for (const char* window : {"Configuration", "IOControl", "Amplifier", "Oscilloscope", "Notebook", "TestPulse"})
        EXPECT_TRUE(r("opened").split(' ').contains(window)) << window << " in " << r("opened").toStdString();
    EXPECT_EQ(r("byManager"), QString()) << "these windows stay open or come back after the window manager's close";
    EXPECT_EQ(r("byEscape"), QString()) << "these windows stay open after Escape";
    EXPECT_EQ(r("trCheckedAtStart"), QString("0")) << "the Tr button is checked over a hidden window";
    EXPECT_EQ(r("trFirstClickShows"), QString("1"));
    EXPECT_EQ(r("trSecondClickCloses"), QString("1"));
    EXPECT_EQ(r("trRefCorr"), QString()) << "traces with a reference subtraction nobody chose";
    for (const auto& [key, value] : r.values)
        EXPECT_FALSE(key.startsWith(QLatin1String("notOpened-"))) << key.toStdString();
}
