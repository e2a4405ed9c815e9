// The core's start-up hook, main initialisation, idle routine, module resets and teardown:
// which steps run, in which order, and where a failing step stops the start.
#include "acquisition/CoreMain.h"
#include "acquisition/Boards.h"
#include "acquisition/StimLinks.h"

#include "app/PState.h"
#include "base/CoreEntries.h"
#include "base/ModDialog.h"
#include "settings/Settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// The recording lambdas capture nothing, so they reach the log through this function. The vector
// lives as long as the process, so SetUp empties it, and a test clears it again before each phase
// it wants to compare alone.
std::vector<std::string>& Calls()
{
    static std::vector<std::string> v;
    return v;
}
// Holds the texts passed to the alertOk entry that SetUp installs. Each is copied into a string,
// so the comparison does not depend on how long the caller's text lives.
std::vector<std::string>& Alerts()
{
    static std::vector<std::string> v;
    return v;
}
// Names the one link that is to return false. While it is cleared it matches no link name, so
// every step succeeds.
std::string& FailingStep()
{
    static std::string s;
    return s;
}
// Written only by the initializeForBoard stub, so it shows the argument of the most recent call.
bool& HardwareArgument()
{
    static bool b = false;
    return b;
}

// Every entry records its name; a step fails when it is the one named to fail.
#define QG_REC(field) l.field = [] { Calls().push_back(#field); }
// The name is logged before the result is returned, so a failing step still appears, as the last
// entry of the log. Since #field spells the link's own member name, the expected lists and
// FailingStep() must use exactly that spelling.
#define QG_STEP(field)                  \
    l.field = [] {                      \
        Calls().push_back(#field);      \
        return FailingStep() != #field; \
    }

// Starts from an empty Links so that no default installed by an earlier test answers in place of a
// recorder. The order of the assignments here has no influence on the order the tests check; that
// comes from the core's calls alone.
void RecordAll()
{
    CoreMain::Links& l = CoreMain::links();
    l = CoreMain::Links();
    QG_REC(showHardwareSelection);
    QG_STEP(configurationStart);
    QG_REC(interfaceFromBoard);
    // Written out because this link takes an argument, which the macro's lambda has no parameter
    // for.
    l.initializeForBoard = [](bool hardware) {
        Calls().push_back("initializeForBoard");
        HardwareArgument() = hardware;
        return FailingStep() != "initializeForBoard";
    };
    QG_STEP(amplifierStart);
    QG_STEP(openOscilloscope);
    QG_STEP(openConfiguration);
    QG_STEP(openParameters);
    QG_STEP(openIOControl);
    QG_STEP(openPhotometry);
    QG_STEP(openLockIn);
    QG_STEP(openChirp);
    QG_STEP(openCalculator);
    QG_STEP(startImaging);
    QG_STEP(buildDataMenu);
    QG_STEP(buildOsciMenu);
    QG_STEP(buildBufferMenu);
    QG_REC(rememberAmplifier);
    QG_REC(applyAmplifierSettings);
    QG_REC(refreshAmplifierDialog);
    QG_REC(amplifierIdle);
    QG_REC(imagingIdle);
    // A step, unlike the other two idle links, because IdleRoutine hands its result on to the
    // caller.
    QG_STEP(gapFreeIdle);
    QG_REC(resetRandom);
    QG_REC(resetRegistry);
    QG_REC(resetOscilloscope);
    QG_REC(resetReplay);
    QG_REC(resetIOPorts);
    QG_REC(resetLockIn);
    QG_REC(resetChirp);
    QG_REC(resetConfiguration);
    QG_REC(resetParameters);
    QG_REC(resetAmplifier);
    QG_REC(resetScanner);
    QG_REC(resetProbeTemplate);
    QG_REC(resetPhotometry);
    QG_REC(resetGaussFilter);
    QG_REC(resetAmplMonitor);
    QG_REC(resetSeries);
    QG_REC(resetTraceMath);
    QG_REC(resetStimGen);
    QG_REC(resetExport);
    QG_REC(resetTraceBuffers);
    QG_REC(resetExpression);
    QG_REC(resetEquations);
    QG_REC(resetGapFree);
    QG_REC(endGapFree);
    QG_REC(closeEquations);
    QG_REC(releaseExpression);
    QG_REC(stopImaging);
    QG_REC(closeProbeTemplate);
    QG_REC(endAmplifier);
    QG_REC(closeParameters);
    QG_REC(closeConfiguration);
    QG_REC(closeChirp);
    QG_REC(closeLockIn);
    QG_REC(closeIOControl);
    QG_REC(closeOscilloscope);
    QG_REC(closeExport);
    QG_REC(freeBuffers);
}

// Compared as a whole vector, so a reset that is missing, added or swapped fails the test.
// StartupHook runs the same sequence before anything else.
const std::vector<std::string> kResets = {
    "resetRandom",     "resetRegistry",     "resetOscilloscope",  "resetReplay",      "resetIOPorts",
    "resetLockIn",     "resetChirp",        "resetConfiguration", "resetParameters",  "resetAmplifier",
    "resetScanner",    "resetProbeTemplate", "resetPhotometry",   "resetGaussFilter",
    "resetAmplMonitor", "resetSeries",      "resetTraceMath",     "resetStimGen",     "resetExport",
    "resetTraceBuffers", "resetExpression", "resetEquations",     "resetGapFree"};

// The full sequence for the settings made in SetUp: lock-in and chirp on, and an amplifier type
// that needs no interfaceFromBoard call.
const std::vector<std::string> kInitialize = {
    "configurationStart", "initializeForBoard", "amplifierStart",   "openOscilloscope",
    "openConfiguration",  "openParameters",     "openIOControl",    "openPhotometry",
    "openLockIn",         "openChirp",          "openCalculator",   "startImaging",
    "buildDataMenu",      "buildOsciMenu",      "buildBufferMenu",
    "rememberAmplifier",  "applyAmplifierSettings", "refreshAmplifierDialog"};

// Takes the list by value, so the shared constant stays whole. The remaining names keep their
// order, and a name that is not in the list changes nothing.
std::vector<std::string> Without(std::vector<std::string> v, std::initializer_list<const char*> names)
{
    for (const char* n : names)
        v.erase(std::remove(v.begin(), v.end(), std::string(n)), v.end());
    return v;
}

class CoreMainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A copy of the whole settings, since the tests write straight into the global values and
        // TearDown has to put them back.
        saved = Settings::values();
        state.reset(new PState(nullptr, QByteArray("CoreMainTest")));
        entries = CoreEntries::Get();
        // Only alertOk is replaced in the copied table; the other entries keep working as they
        // were.
        CoreEntries::Table t = entries;
        t.alertOk = [](const char* text) { Alerts().push_back(text); };
        CoreEntries::Install(t);
        Calls().clear();
        Alerts().clear();
        FailingStep().clear();
        RecordAll();
        // Type 5 is not above 7, so the start leaves out interfaceFromBoard; with both dialogs on,
        // the calls match kInitialize without exceptions.
        Settings::values().activeAmpl = 5;
        Settings::values().lockInOn = true;
        Settings::values().chirpOn = true;
    }
    // Links, idle routine and entries are global and would outlive the fixture, so each is put
    // back here for whichever test runs next.
    void TearDown() override
    {
        CoreMain::links() = CoreMain::Links();
        ModDialog::SetIdleProc(nullptr);
        CoreEntries::Install(entries);
        state.reset();
        Settings::values() = saved;
    }
    Settings::Values saved{};
    CoreEntries::Table entries{};
    std::unique_ptr<PState> state;
};

}  // namespace

TEST_F(CoreMainTest, ResetsAndTeardownCallTheirModulesInOrder)
{
    CoreMain::ResetModules();
    EXPECT_EQ(Calls(), kResets);
    // Without this the teardown would be compared with the resets still in front of it.
    Calls().clear();
    CoreMain::Teardown();
    EXPECT_EQ(Calls(), (std::vector<std::string>{
                           "endGapFree", "closeEquations", "releaseExpression", "stopImaging",
                           "closeProbeTemplate", "endAmplifier", "closeParameters", "closeConfiguration",
                           "closeChirp", "closeLockIn", "closeIOControl", "closeOscilloscope", "closeExport",
                           "freeBuffers"}));
}

TEST_F(CoreMainTest, StartupInitialisesInOrderAndInstallsTheIdleRoutine)
{
    PState::SetVirtualHardware(true);
    // Switched on beforehand so that the check after the start shows the start itself turned it
    // off.
    Settings::values().secmOn = true;
    ASSERT_TRUE(CoreMain::StartupHook());
    std::vector<std::string> expected = kResets;
    expected.insert(expected.end(), kInitialize.begin(), kInitialize.end());
    EXPECT_EQ(Calls(), expected);
    EXPECT_FALSE(HardwareArgument());  // running without hardware opens nothing
    EXPECT_FALSE(Settings::values().secmOn);
    EXPECT_TRUE(Alerts().empty());
    Calls().clear();
    // Goes through ModDialog rather than calling IdleRoutine, which proves that the start
    // installed the routine.
    ModDialog::CallIdleProc();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"amplifierIdle", "imagingIdle", "gapFreeIdle"}));
}

TEST_F(CoreMainTest, WithoutAnAmplifierTheHardwareDialogShowsAndTheIdleRoutineStillRuns)
{
    Settings::values().activeAmpl = 11;
    ASSERT_TRUE(CoreMain::StartupHook());
    std::vector<std::string> expected = kResets;
    // The dialog takes the place of the whole kInitialize sequence, yet the hook still reports
    // success.
    expected.push_back("showHardwareSelection");
    EXPECT_EQ(Calls(), expected);
    Calls().clear();
    ModDialog::CallIdleProc();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"amplifierIdle", "imagingIdle", "gapFreeIdle"}));
}

TEST_F(CoreMainTest, LockInAndChirpDialogsOpenOnlyWhenSwitchedOn)
{
    Settings::values().lockInOn = false;
    Settings::values().chirpOn = false;
    // Called directly instead of through StartupHook, so no resets precede the logged steps.
    ASSERT_TRUE(CoreMain::Initialize());
    EXPECT_EQ(Calls(), Without(kInitialize, {"openLockIn", "openChirp"}));
    // Amplifier types above 7 take their interface from the AD board first.
    Calls().clear();
    Settings::values().activeAmpl = 9;
    ASSERT_TRUE(CoreMain::Initialize());
    ASSERT_GE(Calls().size(), 2u);
    // With type 5 the second call is initializeForBoard; with type 9 interfaceFromBoard takes that
    // place.
    EXPECT_EQ(Calls()[1], "interfaceFromBoard");
}

TEST_F(CoreMainTest, WhileAMacroRunsTheIdleRoutineOnlyMovesGapFreeData)
{
    // With a macro running, amplifierIdle and imagingIdle must stay out of the log.
    state->setRunningMacro(true);
    EXPECT_TRUE(CoreMain::IdleRoutine());
    EXPECT_EQ(Calls(), std::vector<std::string>{"gapFreeIdle"});
    // Its result is that of the gap-free transfer.
    FailingStep() = "gapFreeIdle";
    EXPECT_FALSE(CoreMain::IdleRoutine());
}

TEST_F(CoreMainTest, AFailingStepStopsTheStartWithItsOwnersAlert)
{
    const struct {
        const char* step;
        const char* alert;  // shown by the core for owners that do not say it themselves
    } table[] = {
        {"initializeForBoard", nullptr},  {"openOscilloscope", nullptr},
        {"openConfiguration", nullptr},   {"openParameters", "ShowPulsed: could not initialize"},
        {"openIOControl", nullptr},       {"openLockIn", nullptr},
        {"openCalculator", "Equations Dialog failed to initalize."}, {"buildBufferMenu", nullptr},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.step);
        Calls().clear();
        Alerts().clear();
        FailingStep() = row.step;
        // Takes away a routine left from before, so that the silence checked at the end of the row
        // is the result of this start.
        ModDialog::SetIdleProc(nullptr);
        EXPECT_FALSE(CoreMain::StartupHook());
        ASSERT_FALSE(Calls().empty());
        EXPECT_EQ(Calls().back(), row.step);  // nothing after the failing step
        // A null alert in the table means the core must stay silent, so the expected list is
        // empty.
        EXPECT_EQ(Alerts(), row.alert ? std::vector<std::string>{row.alert} : std::vector<std::string>{});
        // No idle routine for a core that did not start.
        Calls().clear();
        ModDialog::CallIdleProc();
        EXPECT_TRUE(Calls().empty());
    }
}

TEST_F(CoreMainTest, DefaultsAlertWithTheOwnersTextsWhenTheirDialogsCannotOpen)
{
    // The real I/O control and configuration dialogs refuse to open twice with their own texts.
    CoreMain::links() = CoreMain::Links();
    CoreMain::InitModule();
    CoreMain::InstallDefaults();
    // The recorders are gone by now, so these resets run through the defaults, ahead of the first
    // opening.
    CoreMain::ResetModules();
    const CoreMain::Links& l = CoreMain::links();
    ASSERT_TRUE(l.openIOControl && l.openConfiguration);
    ASSERT_TRUE(l.openConfiguration());
    // Drops whatever the successful first opening may have said, leaving only alerts of the
    // refused second one.
    Alerts().clear();
    EXPECT_FALSE(l.openConfiguration());
    ASSERT_FALSE(Alerts().empty());
    EXPECT_EQ(Alerts().back(), "Cannot setup Configuration Dialog");
    // Has to run while the defaults are still installed, because the fixture's TearDown empties
    // the links.
    CoreMain::Teardown();
}

TEST_F(CoreMainTest, OnlyTheInterfaceBoardsKeepTheirShortestIntervalForEveryChannelCount)
{
    // Emptied first so that the answers below come from what InstallDefaults puts in.
    StimLinks::procs() = StimLinks::Procs();
    CoreMain::InstallDefaults();
    const struct {
        uint8_t kind;
        bool fixed;
    } rows[] = {{Boards::kPlix2, true}, {Boards::kPlix3, true}, {Boards::kPlix1, false}, {Boards::kNoBoard, false}};
    for (const auto& row : rows) {
        // Converted to int because a uint8_t would be printed as a character.
        SCOPED_TRACE(int(row.kind));
        Boards::SelectBoardKind(row.kind);
        // Makes sure the selection took effect; otherwise the next check would judge the board of
        // the previous row.
        ASSERT_EQ(Boards::BoardKind(), row.kind);
        EXPECT_EQ(StimLinks::FixedBoardInterval(), row.fixed);
    }
    // The fixture does not restore these procs, so the test clears them itself.
    StimLinks::procs() = StimLinks::Procs();
}
