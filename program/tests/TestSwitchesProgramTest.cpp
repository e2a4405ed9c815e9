// The shipped program has no test switches: started on a settings folder that chooses an
// amplifier this machine lacks, with QG_TEST_WITHOUT_HARDWARE and QG_TEST_QUIT_MS set in its
// environment, it still asks the user what to do, waits for the answer, and runs on until the
// user quits. The run goes through the program's own entry and start plan (not through the run
// kit, whose test runs take these switches) in a child process with its own home folder.
#include "program/ProgramStart.h"
#include "program/tests/ProgramRunKit.h"

#include "app/WinMain.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QMessageBox>

#include <gtest/gtest.h>

namespace {

using namespace ProgramRunKit;

QString SwitchDir() { return Env("QG_SWITCH_DIR"); }

QAbstractButton* RunWithoutHardwareButton()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box || !box->isVisible())
            continue;
        for (QAbstractButton* b : box->buttons())
            if (b->text().trimmed() == QLatin1String("Run Without Hardware"))
                return b;
    }
    return nullptr;
}

bool ProgramLoopRunning()
{
    return QThread::currentThread()->loopLevel() >= 1 && ProgramStart::program() && Alert::openBoxes().isEmpty()
           && !QApplication::quitOnLastWindowClosed();
}

// What a switch would have done shows within a few of its own 50 ms looks; the user here takes
// 20 looks of the same interval, on the same event loop, before acting.
constexpr int kLooks = 20;

TEST(ShippedProgramRun, DISABLED_StartWithTheTestSwitchesSet)
{
    enum Step { LookForBox, WatchBox, WaitForLoop, WatchRun, Done };
    Step step = LookForBox;
    int looks = 0;
    QTimer user;
    user.setInterval(50);
    QObject::connect(&user, &QTimer::timeout, [&] {
        switch (step) {
        case LookForBox:
            if (RunWithoutHardwareButton())
                step = WatchBox;
            return;
        case WatchBox:
            if (!RunWithoutHardwareButton()) {
                AppendReport(SwitchDir(), "box", "answered by someone else");
                step = WaitForLoop;
                return;
            }
            if (++looks < kLooks)
                return;
            AppendReport(SwitchDir(), "box", "waited for the user");
            looks = 0;
            step = WaitForLoop;
            RunWithoutHardwareButton()->click();
            return;
        case WaitForLoop:
            if (ProgramLoopRunning())
                step = WatchRun;
            return;
        case WatchRun:
            if (++looks < kLooks)
                return;
            AppendReport(SwitchDir(), "running", Shown("Control") ? "yes" : "no window");
            step = Done;
            Quit();
            return;
        case Done:
            return;
        }
    });
    user.start();
    const QByteArray folder = (SwitchDir() + "/settings").toLocal8Bit();
    WinMain::Main(folder.constData(), ProgramStart::plan());
}

TEST(ShippedProgram, TakesNoTestSwitchFromItsEnvironment)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath("home") && QDir(dir.path()).mkpath("settings"));
    // The settings choose an amplifier, which this machine does not have.
    ASSERT_TRUE(QFile::copy(QStringLiteral(QG_SOURCE_DIR "/program/tests/data/Settings/Startup.ini"),
                            dir.filePath("settings/Startup.ini")));
    QProcessEnvironment extra;
    extra.insert("QG_SWITCH_DIR", dir.path());
    extra.insert("QG_TEST_WITHOUT_HARDWARE", "1");
    extra.insert("QG_TEST_QUIT_MS", "1");
    const Child c = RunChild("ShippedProgramRun.DISABLED_StartWithTheTestSwitchesSet", dir.filePath("home"), extra,
                             120000);
    EXPECT_EQ(c.exitCode, 0) << c.output.toStdString();
    EXPECT_FALSE(c.output.contains("test run: answered")) << c.output.toStdString();
    auto report = ReadReport(dir.path());
    EXPECT_EQ(report["box"], "waited for the user") << c.output.toStdString();
    EXPECT_EQ(report["running"], "yes") << c.output.toStdString();
}

}  // namespace
