// The KORV 3 in the started program on the simulated interface board. The hardware dialog
// offers the remote-controlled amplifiers as the KORV 300 rows; a KORV 3 user names the
// amplifier's version letter with the option switch "Korv3Board.On" in the program's folder.
// The first start takes the KORV 300 row and stores that letter as the configured version; the
// next start, without the hardware dialog, drives the KORV 3 through its words on the board's
// digital port, answered by the program's own simulated KORV 3. A mode changed at its front
// panel opens the amplifier alert window, whose take-over makes the program follow. Nothing is
// linked by the test; each program life runs in a child process; a picture of the mode
// mismatch goes to the report folder.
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

using namespace ProgramRunKit;

QString Korv3Dir() { return Env("QG_KORV3_SYNC_DIR"); }
void Korv3Report(const QString& key, const QString& value) { AppendReport(Korv3Dir(), key, value); }

// No data file at the start: the user cancels the file dialog.
void NoDataFile()
{
    new Answerer([](QWidget* w) {
        auto* d = qobject_cast<GetFile*>(w);
        if (!d)
            return false;
        QMetaObject::invokeMethod(d, "reject");
        return true;
    });
}

}  // namespace

TEST(Korv3SyncRun, DISABLED_FirstStart)
{
    BoardSeam::SelectSimulated(true);
    RunProgram([] {
        ChooseAmplifierRow("KORV 300 remote");
        if (::testing::Test::HasFatalFailure())
            return;
        auto* startup = qobject_cast<Startup*>(Window("Startup"));
        NoDataFile();
        QTest::mouseClick(startup->continueButton, Qt::LeftButton);
        ASSERT_TRUE(WaitFor([] { return Shown("Control"); }, 30000)) << "the program did not start";
        Korv3Report("firstFamily", QString::number(PState::AmplKind()));
        Korv3Report("firstVersion", QString(QChar(Settings::values().amplVersion)));
        Korv3Report("firstDone", "1");
    });
}

TEST(Korv3SyncRun, DISABLED_NextStart)
{
    BoardSeam::SelectSimulated(true);
    NoDataFile();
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
    QTemporaryDir home, dir;
    ASSERT_TRUE(home.isValid() && dir.isValid());
    // The option switch in the program's folder of a fresh home.
    const QString quello = home.path() + "/Documents/YELM/Quellograph";
    ASSERT_TRUE(QDir().mkpath(quello));
    QFile option(quello + "/Korv3Board.On");
    ASSERT_TRUE(option.open(QIODevice::WriteOnly | QIODevice::Text));
    option.write("B\n");
    option.close();
    QProcessEnvironment extra;
    extra.insert("QG_KORV3_SYNC_DIR", dir.path());
    const Child first = RunChild("Korv3SyncRun.DISABLED_FirstStart", home.path(), extra, 50000);
    EXPECT_EQ(first.exitCode, 0) << first.output.toStdString();
    const std::map<QString, QString> r1 = ReadReport(dir.path());
    ASSERT_EQ(r1.count("firstDone"), 1u) << first.output.toStdString();
    const Child next = RunChild("Korv3SyncRun.DISABLED_NextStart", home.path(), extra, 60000);
    EXPECT_EQ(next.exitCode, 0) << next.output.toStdString();
    const std::map<QString, QString> r = ReadReport(dir.path());
    auto get = [&r](const char* key) {
        const auto it = r.find(key);
        return it == r.end() ? QString() : it->second;
    };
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
    EXPECT_TRUE(QFile::exists(dir.path() + "/mismatch.png"));
    // The picture of the mismatch where someone wants to look at it.
    if (!Env("QG_KORV3_SHOTS").isEmpty())
        QFile::copy(dir.path() + "/mismatch.png", Env("QG_KORV3_SHOTS") + "/korv3-mode-mismatch.png");
}
