// The started program with the KORV 300 chosen at start-up on the simulated interface board:
// the program's own simulated KORV 300 answers on its simulated USB bus, the driver connects in
// remote operation, and the periodic synchronisation brings to the user's attention what
// happens at the amplifier's front panel: a changed mode (the mode wait, then "Always Sync",
// after which the program's clamp mode follows), the switch to local operation, and the pulled
// cable. Nothing is linked by the test; the program life runs in a child process, and pictures
// of the mode wait go to the report folder.
#include "program/tests/AmplRunKit.h"
#include "program/tests/ProgramRunKit.h"

#include "acquisition/BoardDriver.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/drivers/Korv300Ampl.h"
#include "amplifier/drivers/Korv300Port.h"
#include "amplifier/sim/Korv300Sim.h"
#include "settings/Settings.h"
#include "settings/Startup.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

using namespace AmplRunKit;
using namespace ProgramRunKit;

QString SyncDir() { return Env("QG_KORV300_SYNC_DIR"); }
void SyncReport(const QString& key, const QString& value) { AppendReport(SyncDir(), key, value); }

bool Sent(const std::string& command)
{
    const std::vector<std::string> c = Korv300Sim::Simulated().amplifier.CommandsNow();
    return std::find(c.begin(), c.end(), command) != c.end();
}

}  // namespace

TEST(Korv300SyncRun, DISABLED_ConnectAndSynchronise)
{
    BoardSeam::SelectSimulated(true);
    RunProgram([] {
        ChooseAmplifierRow("KORV 300 remote");
        if (::testing::Test::HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(ContinueWithoutADataFile(60000));
        // Connected: remote operation, the amplifier reset and read.
        SyncReport("connected", WaitFor([] { return Korv300Ampl::Variables().linkActive && Sent("set_vp 0.0"); })
                                    ? "1" : "0");
        SyncReport("remoteAsked", Sent("set_remote on") ? "1" : "0");
        SyncReport("reset", Sent("soft_reset") ? "1" : "0");
        SyncReport("serial", QString::fromLatin1(AmplTypes::Description().CurrentSerial));
        SyncReport("family", QString::number(PState::AmplKind()));
        SyncReport("clampBefore", QString::number(legacy::Amplifier::GetRecordingMode()));

        // The mode switch at the front panel: after the amplifier's time to switch back, the
        // mode wait; "Break", then "Always Sync".
        TakeBox(SyncDir(), "Waiting for KORV300 to switch mode...", "modeWait", "Break", true);
        TakeBox(SyncDir(), "Do you want to:", "question", "Always Sync", false);
        Korv300Sim::Simulated().amplifier.SetModeSwitch("cc");
        SyncReport("followed", WaitFor([] { return legacy::Amplifier::GetRecordingMode() == 4; }, 60000) ? "1" : "0");
        // The clamp mode changes before the same synchronisation sends the amplifier its mode
        // again from the panel; the front panel is switched back once that is done, as a user
        // would, or the program's "set_mode cc" lands behind the switch and undoes it.
        CoreCaughtUp();
        // From now on the program follows without asking.
        Korv300Sim::Simulated().amplifier.SetModeSwitch("vc");
        SyncReport("followedBack", WaitFor([] { return legacy::Amplifier::GetRecordingMode() == 3; }, 60000) ? "1" : "0");

        // Local operation chosen at the front panel: the question, and "Set Remote".
        TakeBox(SyncDir(), "The KORV300 is not in REMOTE mode anymore!", "lostRemote", "Set Remote", false);
        Korv300Sim::Simulated().amplifier.SetRemoteSwitch(false);
        SyncReport("reconnected", WaitFor([] {
                                      const std::vector<std::string> c = Korv300Sim::Simulated().amplifier.CommandsNow();
                                      // Remote again, and the state read to its end.
                                      return std::count(c.begin(), c.end(), std::string("set_remote on")) >= 2 &&
                                             std::count(c.begin(), c.end(), std::string("set_vp 0.0")) >= 2 &&
                                             Korv300Ampl::State().Remote;
                                  }, 60000) ? "1" : "0");

        // The cable pulled: the driver says so.
        TakeBox(SyncDir(), "was detached from the USB bus", "detached", "OK", false);
        Korv300Sim::Simulated().amplifier.Unplug();
        SyncReport("portClosed", WaitFor([] { return !Korv300Port::IsOpen() && !Korv300Ampl::Variables().linkActive; }, 60000)
                                     ? "1" : "0");
        SyncReport("done", "1");
        Quit();
    });
}

TEST(Korv300Sync, StartConnectsAndTheFrontPanelComesToTheUsersAttention)
{
    ChildLife life("QG_KORV300_SYNC_DIR");
    life.exitStops = false;
    ASSERT_NO_FATAL_FAILURE(life.RunToDone("Korv300SyncRun.DISABLED_ConnectAndSynchronise", 240000));
    const ChildLife& get = life;
    EXPECT_EQ(get("connected"), "1");
    EXPECT_EQ(get("remoteAsked"), "1");
    EXPECT_EQ(get("reset"), "1");
    EXPECT_EQ(get("serial"), "300123");
    EXPECT_EQ(get("family"), "2");
    EXPECT_EQ(get("clampBefore").toInt() < 4, true) << get("clampBefore").toStdString();
    EXPECT_TRUE(get("modeWait").contains("Waiting for KORV300 to switch mode...")) << get("modeWait").toStdString();
    EXPECT_TRUE(get("modeWait").contains("\"CC\"")) << get("modeWait").toStdString();
    EXPECT_TRUE(get("modeWait").contains("voltage clamp")) << get("modeWait").toStdString();
    EXPECT_EQ(get("modeWaitButtons"), "Break|Read Again");
    EXPECT_EQ(get("question"), "Do you want to: /     - Ignore KORV300 mode settings; or  /     - Always syncronize "
                               "QUELLOGRAPH to KORV300.");
    EXPECT_EQ(get("questionButtons"), "Always Sync|Cancel|Ignore");
    EXPECT_EQ(get("followed"), "1");
    EXPECT_EQ(get("followedBack"), "1");
    EXPECT_EQ(get("lostRemote"), "The KORV300 is not in REMOTE mode anymore!");
    EXPECT_EQ(get("lostRemoteButtons"), "Deactivate|Set Local|Set Remote");
    EXPECT_EQ(get("reconnected"), "1");
    EXPECT_TRUE(get("detached").contains("The KORV300 was detached from the USB bus!")) << get("detached").toStdString();
    EXPECT_EQ(get("portClosed"), "1");
    EXPECT_TRUE(QFile::exists(life.dir.path() + "/modeWait.png"));
    // The picture of the mode wait where someone wants to look at it.
    if (!Env("QG_KORV300_SHOTS").isEmpty())
        QFile::copy(life.dir.path() + "/modeWait.png", Env("QG_KORV300_SHOTS") + "/korv300-mode-wait.png");
}
