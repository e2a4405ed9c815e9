// The KORV 3 in the started program on the simulated interface board. The hardware dialog
// offers the remote-controlled amplifiers as the KORV 300 rows; a KORV 3 user names the
// amplifier's version letter with the option switch "Korv3Board.On" in the program's folder.
// The first start takes the KORV 300 row and stores that letter as the configured version; the
// next start, without the hardware dialog, drives the KORV 3 through its words on the board's
// digital port, answered by the program's own simulated KORV 3. A mode changed at its front
// panel opens the amplifier alert window, whose take-over makes the program follow. Nothing is
// linked by the test; each program life runs in a child process; a picture of the mode
// mismatch goes to the report folder.
#include "program/tests/AmplRunKit.h"
#include "program/tests/ProgramRunKit.h"

#include "acquisition/BoardDriver.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/drivers/Korv3Ampl.h"
#include "amplifier/sim/Korv3Sim.h"
#include "settings/Settings.h"
#include "settings/Startup.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMessageBox>

#include <gtest/gtest.h>

namespace {

using namespace AmplRunKit;
using namespace ProgramRunKit;

QString Korv3Dir() { return Env("QG_KORV3_SYNC_DIR"); }
void Korv3Report(const QString& key, const QString& value) { AppendReport(Korv3Dir(), key, value); }

}  // namespace

TEST(Korv3SyncRun, DISABLED_FirstStart)
{
    BoardSeam::SelectSimulated(true);
    RunProgram([] {
        ChooseAmplifierRow("KORV 300 remote");
        if (::testing::Test::HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(ContinueWithoutADataFile(30000));
        Korv3Report("firstFamily", QString::number(PState::AmplKind()));
        Korv3Report("firstVersion", QString(QChar(Settings::values().amplVersion)));
        Korv3Report("firstDone", "1");
    });
}

TEST(Korv3SyncRun, DISABLED_NextStart)
{
    BoardSeam::SelectSimulated(true);
    // No data file at the start: the user cancels the file dialog.
    DeclineTheDataFile();
    RunProgram([] {
        Korv3Report("startupShown", Shown("Startup") ? "1" : "0");
        ASSERT_TRUE(WaitFor([] { return Shown("Control"); }, 30000)) << "the program did not start";
        Korv3Report("family", QString::number(PState::AmplKind()));
        // Connected: remote operation in force at the amplifier, which was set to VC.
        Korv3Report("remoteActive", WaitFor([] { return Korv3Ampl::State().remoteActive; }) ? "1" : "0");
        Korv3Report("amplifierRemote", Korv3Sim::Simulated().Now().remote ? "1" : "0");
        Korv3Report("amplifierMode", QString::number(Korv3Sim::Simulated().Now().mode));
        Korv3Report("words", QString::number(Korv3Sim::Simulated().WordsNow().size()));
        StopTestPulse();
        Korv3Report("clampBefore", QString::number(legacy::Amplifier::GetRecordingMode()));

        // CC+Comm chosen at the front panel: the alert window; the user takes the mode over.
        TakeBox(Korv3Dir(), "KORV3 Alert", "mismatch", "set QUELLOGRAPH", true);
        Korv3Sim::Simulated().SetPanelMode(4);
        Korv3Report("followed", WaitFor([] { return legacy::Amplifier::GetRecordingMode() == 4; }, 30000) ? "1" : "0");
        Korv3Report("done", "1");
    });
}

TEST(Korv3Sync, TheStoredLetterStartsTheKorv3AndItsFrontPanelModeComesToTheUsersAttention)
{
    ChildLife life("QG_KORV3_SYNC_DIR");
    // The option switch in the program's folder of a fresh home.
    ASSERT_TRUE(PutOptionSwitch(life.home, "Korv3Board.On", "B\n"));
    life.exitStops = false;
    ASSERT_NO_FATAL_FAILURE(life.RunToDone("Korv3SyncRun.DISABLED_FirstStart", 50000, "firstDone"));
    const Child next = life.Run("Korv3SyncRun.DISABLED_NextStart", 60000);
    EXPECT_EQ(next.exitCode, 0) << next.output.toStdString();
    const ReportFile get(life.dir.path());
    // The first start ran the KORV 300 driver, which took the letter from the switch.
    EXPECT_EQ(get("firstFamily"), "2");
    EXPECT_EQ(get("firstVersion"), "B");
    ASSERT_EQ(get("done"), "1") << next.output.toStdString();
    // The next start knew its amplifier: the KORV 3 family, remote operation, VC sent.
    EXPECT_EQ(get("startupShown"), "0");
    EXPECT_EQ(get("family"), "1");
    EXPECT_EQ(get("remoteActive"), "1");
    EXPECT_EQ(get("amplifierRemote"), "1");
    EXPECT_EQ(get("amplifierMode"), "2");
    EXPECT_GT(get("words").toInt(), 0);
    EXPECT_LT(get("clampBefore").toInt(), 4);
    // The front panel's CC+Comm against the program's voltage clamp: the user is asked.
    EXPECT_TRUE(get("mismatch").contains("\"CC+Comm\"")) << get("mismatch").toStdString();
    EXPECT_TRUE(get("mismatch").contains("voltage clamp")) << get("mismatch").toStdString();
    EXPECT_EQ(get("mismatchButtons"), "Break|Read Again|set QUELLOGRAPH");
    EXPECT_EQ(get("followed"), "1");
    EXPECT_TRUE(QFile::exists(life.dir.path() + "/mismatch.png"));
    // The picture of the mismatch where someone wants to look at it.
    if (!Env("QG_KORV3_SHOTS").isEmpty())
        QFile::copy(life.dir.path() + "/mismatch.png", Env("QG_KORV3_SHOTS") + "/korv3-mode-mismatch.png");
}
