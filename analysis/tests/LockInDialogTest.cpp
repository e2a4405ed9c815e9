// The core dialog "LockIn": its items reach the lock-in settings through the list mappings,
// mode and calibration changes enable their neighbours and clear what no longer applies, and
// the showing and the recalculation refuse as the program state asks. Events are the text
// events the window sends.
#include "analysis/LockInDialog.h"
#include "analysis/LockInCalc.h"
#include "analysis/LockInRecord.h"
#include "analysis/LockInTraces.h"

#include "app/PState.h"
#include "base/DialogText.h"
#include "base/ModDialog.h"
#include "base/ServiceHooks.h"
#include "settings/Settings.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace lockin_dialog {

namespace LD = LockInDialog;
using LockInCalc::Params;

// A single log for all message channels, kept in order. The prefixes "box " and "error " record
// which channel a text came through, so a test checks the channel as well as the wording.
std::vector<std::string>& Said()
{
    static std::vector<std::string> s;
    return s;
}

class LockInDialogTest : public ::testing::Test {
public:
    void SetUp() override
    {
        Said().clear();
        // The settings are global to the program, so the whole set is saved here and put back as
        // the last step of TearDown().
        saved = Settings::values();
        Settings::values().shownTraces = 4;
        Settings::values().amplBoards = 2;
        Settings::values().lockInOn = true;
        LockInTraces::links() = LockInTraces::Links();
        LockInTraces::links().ok = [](const char* t) { Said().push_back(std::string("box ") + t); };
        LockInTraces::links().beep = [] { Said().push_back("beep"); };
        ServiceHooks::Table t{};
        // Message boxes and beeps come through the trace links, errors through the service hooks.
        // Both are replaced before the dialog is set up, and plain output lines are dropped.
        t.writeError = [](const char* x) { Said().push_back(std::string("error ") + x); };
        t.writeLine = [](const char*) {};
        ServiceHooks::Install(t);
        state = std::make_unique<PState>(nullptr, QByteArray("LockInDialogTest"));
        state->setAmplKind(0);
        LockInCalc::Run() = LockInCalc::CalibrationRun();
        ModDialog::InitModule();
        DialogText::InitModule();
        LockInCalc::SetDefaults(Params(), true);
        // The dialog is module state that outlives a fixture, so it is reset before being set up,
        // and the parameters already hold their defaults by then.
        LD::ResetLockInDialog();
        ASSERT_TRUE(LD::SetupLockInDialog());
    }
    void TearDown() override
    {
        // The dialog is reset while the program state still exists; the hooks, links and settings
        // follow.
        LD::ResetLockInDialog();
        state.reset();
        ServiceHooks::InstallDefault();
        LockInTraces::links() = LockInTraces::Links();
        Settings::values() = saved;
    }
    static void Send(const std::string& event) { DialogText::Dispatch(event.c_str(), int32_t(event.size())); }
    static const ModDialog::ItemRecType& Item(int i) { return *LD::Dialog().Items[i]; }
    // Reads the single byte behind an item, so use it only for items bound to a one-byte value,
    // such as the mode list.
    static int Shows(int i) { return *static_cast<const uint8_t*>(Item(i).LRealPtr); }

    Settings::Values saved;
    std::unique_ptr<PState> state;
};

TEST_F(LockInDialogTest, ItemsAndTheirKeys)
{
    const ModDialog::DialogRecType& d = LD::Dialog();
    EXPECT_EQ(d.ItemCount, 72);
    const struct {
        int item;
        const char* key;
        const char* text;
    } items[] = {{LD::kSetDefaults, "LockIn_SetDefaults", "Set Defaults"},
                 {LD::kRange360, "LockIn_PhaseRange360", "Phase Range: 180 .. 360"},
                 {LD::kAmplSetH, "LockIn_AmplSetH", "Generate Traces for:"},
                 {LD::kYRangeGPH, "LockIn_YRangeGPH", "GP"},
                 {LD::kCreateAvg, "LockIn_CreateAvg", "Sine Average"},
                 {LD::kComputeCV, "LockIn_ComputeCV", "Compute CV + GP from Real + Imag. Trace"},
                 {LD::kOfflineH, "LockIn_OfflineH", "Offline Computation - Traces to create:"}};
    for (const auto& i : items) {
        EXPECT_STREQ(Item(i.item).ItemName, i.key);
        EXPECT_STREQ(Item(i.item).Text, i.text);
    }
    EXPECT_EQ(Item(LD::kAverage).ZeroMode, 1) << "\"Points to Average\" 0 shows \"Off\"";
}

TEST_F(LockInDialogTest, ModeChangesRefusalsAndTheirSwitches)
{
    // All four switches start on, so that leaving "Sine + DC" further down has something to clear.
    Params().CreateCM = Params().CreateGM = Params().CreateGS = Params().CreateDC = 1;
    Send("LockIn_LockInMode 1");
    EXPECT_EQ(Params().LMode, LockInCalc::SineDC);
    EXPECT_TRUE(Item(LD::kCreateCM).Enabled);
    EXPECT_FALSE(Item(LD::kCreateCV).Enabled);
    // Another amplifier family refuses "Piecewise Linear"; the list shows the old mode again.
    state->setAmplKind(3);
    Send("LockIn_LockInMode 2");
    EXPECT_EQ(Params().LMode, LockInCalc::SineDC);
    // Checking the parameter alone would not be enough: the refused 2 must not remain in the byte
    // the list displays either.
    EXPECT_EQ(Shows(LD::kMode), LockInCalc::SineDC);
    ASSERT_EQ(Said().size(), 2u);
    EXPECT_EQ(Said()[1], "box This mode can be used only with the KORV4/KORV5 amplifiers");
    // Leaving "Sine + DC" clears the CM, GM, GS and DC switches.
    Send("LockIn_LockInMode 4");
    EXPECT_EQ(Params().LMode, LockInCalc::BasicSpectroscopy);
    EXPECT_EQ(Params().CreateCM + Params().CreateGM + Params().CreateGS + Params().CreateDC, 0);
    EXPECT_FALSE(Item(LD::kCreateCM).Enabled);
    EXPECT_TRUE(Item(LD::kRange360).Enabled);
    // Both range buttons work on the one flag PhaseRange180: switching 360 on clears it and
    // switching 180 on sets it. Only a button going on counts, so the 360 button's 0 event below
    // leaves it at 1.
    Send("LockIn_PhaseRange360 1");
    EXPECT_EQ(Params().PhaseRange180, 0);
    Send("LockIn_PhaseRange180 1");
    Send("LockIn_PhaseRange360 0");
    EXPECT_EQ(Params().PhaseRange180, 1) << "the other button going off undoes nothing";
}

TEST_F(LockInDialogTest, CalibrationParentAndAmplifierLists)
{
    Send("LockIn_LockInMCalib 2");
    EXPECT_TRUE(Item(LD::kParent).Enabled);
    // The list's value is not the stored number: choosing 3 stores parent trace 2.
    Send("LockIn_ParentTrace 3");
    EXPECT_EQ(Params().ParentTrace, 2);
    // "Manual" to "Measured" disables the parent-trace items and forgets the parent.
    Send("LockIn_LockInMCalib 0");
    EXPECT_FALSE(Item(LD::kParent).Enabled);
    EXPECT_FALSE(Item(LD::kParentH).Enabled);
    EXPECT_EQ(Params().ParentTrace, 0);
    EXPECT_TRUE(Item(LD::kCalibrate).Enabled);
    // The list value is mapped to a mask and not stored as it is: 1 becomes 0xFFFF and 0 stays 0.
    Send("LockIn_AmplSet 1");
    EXPECT_EQ(Params().AmplifierSet, 0xFFFF);
    Send("LockIn_AmplSet 0");
    EXPECT_EQ(Params().AmplifierSet, 0);
    // A calibration needs a sequence name first.
    Params().CalibSequence[0] = 0;
    // A zero first byte makes the sequence name empty. The refusal must come before the run
    // starts, which the externalRunning check confirms.
    Send("LockIn_LockInCalib");
    EXPECT_EQ(Said().back(), "box You must select a valid calibration Series beforehand!");
    EXPECT_FALSE(LockInCalc::Run().externalRunning);
}

// At the end of the run it started the dialog asks its shown window to close; the dialog
// itself stays open for its next showing.
TEST_F(LockInDialogTest, ACloseRequestTakesTheShownWindowDownAndKeepsTheDialog)
{
    ModDialog::DialogRecType& d = LD::Dialog();
    LD::ShowLockInDialog();
    ASSERT_TRUE(LD::Shown() && d.Shown);
    // The flag is cleared by hand, so that finding it set afterwards can only be the work of
    // RequestClose().
    d.WindowChanged = false;   // the window layer has shown it
    LD::RequestClose();
    EXPECT_FALSE(d.Shown);
    EXPECT_TRUE(d.WindowChanged) << "nothing tells the window layer to close the window";
    EXPECT_TRUE(d.IsOpen);
    EXPECT_FALSE(LD::Shown());
    // A window not shown has nothing to close.
    d.WindowChanged = false;
    LD::RequestClose();
    EXPECT_FALSE(d.WindowChanged);
    // The dialog was never reset in between, so it can be shown again without another setup.
    LD::ShowLockInDialog();
    EXPECT_TRUE(d.Shown);
}

TEST_F(LockInDialogTest, ShowingAndRecalculationRefusals)
{
    struct Case {
        const char* name;
        bool lockInOn;
        bool acquiring;
        const char* said;
    } cases[] = {
        {"option off", false, false, "box The LockIn Option in the Configuration Window has not been activated yet!"},
        {"acquiring", true, true, "error Cannot configure LockIn while acquiring!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is emptied for each case, so the last message cannot be one left by the case
        // before.
        Said().clear();
        Settings::values().lockInOn = c.lockInOn;
        state->setAcquiring(c.acquiring);
        LD::ShowLockInDialog();
        // Acquisition is switched off before the checks, because a failing ASSERT would leave the
        // test with it still on.
        state->setAcquiring(false);
        ASSERT_FALSE(Said().empty());
        EXPECT_EQ(Said().back(), c.said);
        EXPECT_FALSE(LD::Shown());
    }
    Said().clear();
    // Each of the three calls below removes the obstacle of the one before: first the mode is off,
    // then acquisition is running, and last only the data file is missing.
    Params().LMode = LockInCalc::Off;
    LD::Recalculate(false);
    EXPECT_EQ(Said().back(), "error LockIn mode is OFF.");
    Params().LMode = LockInCalc::OnCell;
    state->setAcquiring(true);
    LD::Recalculate(true);
    state->setAcquiring(false);
    EXPECT_EQ(Said().back(), "error Cannot compute while performing another task such as acquiring! ");
    // The argument of Recalculate() is remembered even though the call was refused.
    EXPECT_TRUE(LD::CVOnly());
    LD::Recalculate(false);
    EXPECT_EQ(Said().back(), "box No open data file!");
}

} // namespace lockin_dialog
