/*
 * Carries the core through start, idle time, reset and teardown by walking one table of procedure
 * pointers, gLinks, in fixed orders. InstallDefaults fills the entries that are still empty and
 * has to run before StartupHook, since an empty entry is passed over without any message.
 * StartupHook resets the modules, then either shows the hardware selection or runs Initialize, and
 * last hands IdleRoutine to the dialog layer. Initialize stops at the first step that fails, while
 * ResetModules and Teardown have no results to look at and go through their whole lists.
 */
#include "acquisition/CoreMain.h"

#include "acquisition/Boards.h"
#include "acquisition/GapFree.h"
#include "acquisition/IOPorts.h"
#include "acquisition/SeqCheck.h"
#include "acquisition/SeriesSetup.h"
#include "acquisition/StimGen.h"
#include "acquisition/StimLinks.h"
#include "acquisition/StimSweep.h"
#include "app/CoreProgram.h"
#include "app/PState.h"
#include "base/CoreEntries.h"
#include "base/GaussFilter.h"
#include "base/LinkRegister.h"
#include "base/ModDialog.h"
#include "base/Random.h"
#include "base/Strings.h"
#include "settings/Settings.h"
#include "settings/SetupDialog.h"
#include "settings/Startup.h"
#include "trees/PulsTree.h"
#include "trees/TreeProcs.h"

#include <cstring>
#include <string>

namespace CoreMain {

namespace {

// This value also lies above 7, so code that tests activeAmpl > 7, such as DeviceName, treats it
// like the types that go by their AD board.
constexpr uint8_t kNoAmplifier = 11;

Links gLinks;

void Call(Proc p)
{
    if (p)
        p();
}

// An empty step counts as done, so a part of the program that is not linked in cannot stop
// Initialize.
bool Run(Step s) { return !s || s(); }

// A start routine whose owner does not say why it failed: the core says it.
bool RunOrAlert(Step s, const char* text)
{
    // The alert is reached only by a step that is set and returned false; the false passed on then
    // ends Initialize.
    if (Run(s))
        return true;
    CoreEntries::Get().alertOk(text);
    return false;
}

void Logo(const std::string& text) { CoreProgram::LogoText(text.c_str()); }

void RefreshMonitorsWhenIdle()
{
    if (PState::Acquiring() || PState::Executing())
        return;
    IOPorts::RefreshMonitors(0.3, false, false, false, false);
}

// The stimulus tree checks the sequences of a pool it reads with the engine's own check: a
// quiet check (no question, no message box) that sets each sequence's valid byte.
bool CheckPoolSequence(Tree* tree, TreeNode sequence, QByteArray& message, int mode, bool quiet)
{
    bool amplitudeReport = false;
    // The flag is inverted because SeqCheck asks whether it may show messages, while the tree asks
    // for quiet. The amplitude report is dropped, and message is written only on failure, so a
    // caller must not read it after a success.
    const bool ok = SeqCheck::CheckSequence(tree, sequence, amplitudeReport, !quiet, mode != 0);
    if (!ok)
        message = QByteArray::fromStdString(SeqCheck::Message());
    return ok;
}

bool CheckPoolSegmentDurations(TreeNode sequence, int mode, bool& accepted, QByteArray& message)
{
    // Whether the check changed anything is not passed on to the tree; accepted, by contrast, is
    // the caller's own variable.
    bool changed = false;
    const bool ok = SeqCheck::CheckSegmentDurations(sequence, mode != 0, accepted, changed);
    if (!ok)
        message = QByteArray::fromStdString(SeqCheck::Message());
    return ok;
}

bool BoardFixesInterval()
{
    const uint8_t kind = Boards::BoardKind();
    return kind == Boards::kPlix2 || kind == Boards::kPlix3;
}

void SetupReset() { SetupDialog::ResetModule(); }
// The scanner is not part of this program: its module keeps no state to reset.
void ResetScanner() {}
void CloseConfiguration() { SetupDialog::CloseDialog(); }
void RememberAmplifier() { SetupDialog::RememberAmplifier(); }

}  // namespace

// Hands out the table itself, not a copy: an entry assigned through it takes effect the next time
// a step reads the table.
Links& links() { return gLinks; }
QG_LINK_TABLE("CoreMain", &links(),
              showHardwareSelection, configurationStart, interfaceFromBoard, initializeForBoard,
              amplifierStart, openOscilloscope, openConfiguration, openParameters, openIOControl,
              openPhotometry, openLockIn, openChirp, openCalculator, startImaging, buildDataMenu,
              buildOsciMenu, buildBufferMenu, rememberAmplifier,
              applyAmplifierSettings, refreshAmplifierDialog, amplifierIdle, imagingIdle, gapFreeIdle,
              resetRandom, resetRegistry, resetOscilloscope, resetReplay, resetIOPorts, resetLockIn,
              resetChirp, resetConfiguration, resetParameters, resetAmplifier, resetScanner,
              resetProbeTemplate, resetPhotometry, resetGaussFilter, resetAmplMonitor,
              resetSeries, resetTraceMath, resetStimGen, resetExport, resetTraceBuffers, resetExpression,
              resetEquations, resetGapFree, endGapFree, closeEquations, releaseExpression,
              stopImaging, closeProbeTemplate, endAmplifier, closeParameters, closeConfiguration, closeChirp,
              closeLockIn, closeIOControl, closeOscilloscope, closeExport, freeBuffers);

void InstallDefaults()
{
    Links& l = gLinks;
    // Only an empty entry is written. The program may therefore set its own procedures before this
    // call or overwrite the defaults after it, and a second call changes nothing.
    auto fill = [](auto& entry, auto proc) {
        if (!entry)
            entry = proc;
    };
    fill(l.showHardwareSelection, &Startup::Show);
    fill(l.configurationStart, &SetupDialog::Start);
    fill(l.openConfiguration, &SetupDialog::OpenDialog);
    fill(l.openIOControl, &IOPorts::Open);
    fill(l.rememberAmplifier, &RememberAmplifier);
    fill(l.amplifierIdle, &RefreshMonitorsWhenIdle);
    fill(l.gapFreeIdle, &GapFree::IdleTransfer);
    fill(l.resetRandom, &Random::SeedFromClock);
    fill(l.resetRegistry, &ModDialog::ResetModule);
    fill(l.resetIOPorts, &IOPorts::ResetModule);
    fill(l.resetConfiguration, &SetupReset);
    fill(l.resetScanner, &ResetScanner);
    fill(l.resetGaussFilter, &GaussFilter::ResetOptions);
    fill(l.resetSeries, &SeriesSetup::Reset);
    fill(l.resetStimGen, &StimGen::Reset);
    fill(l.resetGapFree, &GapFree::ResetModule);
    fill(l.endGapFree, &GapFree::Terminate);
    fill(l.closeConfiguration, &CloseConfiguration);
    fill(l.closeIOControl, &IOPorts::Close);
    fill(l.freeBuffers, &SeriesSetup::FreeBuffers);

    // The trees read and build sequences; their checks and durations are the engine's.
    TreeProcs::Procs& t = TreeProcs::procs();
    fill(t.checkSequence, &CheckPoolSequence);
    fill(t.checkSegmentDurations, &CheckPoolSegmentDurations);
    fill(t.scanChannels, &SeqCheck::ComputePoolConstancy);
    fill(t.channelStimChannel, &StimSweep::ChannelStimChannel);
    fill(t.maxStimDuration, &StimSweep::MaxStimDuration);
    fill(t.maxChannelDuration, &StimSweep::MaxChannelDuration);
    // An analysis file names its trace slots by the configured trace kinds and channels.
    fill(t.slotOrDefault, &PulsTree::slotOrDefault);
    fill(t.slotLabelParts, &PulsTree::slotLabelParts);

    // The interface boards sample every channel at the board's own interval: the shortest
    // sample interval does not grow with the number of channels there.
    fill(StimLinks::procs().fixedBoardInterval, &BoardFixesInterval);
}

void InitModule()
{
    SeriesSetup::InitModule();
    IOPorts::InitModule();
    SetupDialog::InitModule();
}

bool StartupHook()
{
    // The resets come before anything is initialised; run later, they would discard state that
    // Initialize had just set up.
    ResetModules();
    GapFree::RemoveLeftoverTempFile();
    if (Settings::values().activeAmpl == kNoAmplifier) {
        // The hardware dialog's own flow initialises the core once the user has chosen.
        Call(gLinks.showHardwareSelection);
    } else if (!Initialize()) {
        return false;
    }
    // Reached only if the start did not fail, so no idle step is installed after a failed
    // Initialize. The lambda drops the result of IdleRoutine.
    ModDialog::SetIdleProc([] { IdleRoutine(); });
    return true;
}

// Leaves text untouched if it is null or capacity is not positive. Otherwise the result is always
// terminated and cut to fit: capacity 5 turns "PLIX 2" into "PLIX".
void DeviceName(char* text, int32_t capacity)
{
    if (!text || capacity <= 0)
        return;
    const Settings::Values& v = Settings::values();
    // Zeroed and filled with at most 63 characters, so the name stays terminated even where
    // strncpy copies no end mark.
    char name[64] = {};
    if (v.activeAmpl > 7)
        std::strncpy(name, v.adBoard == 3 ? "PLIX 2" : v.adBoard == 4 ? "PLIX 3" : "AD board", sizeof name - 1);
    else
        SetupDialog::AmplifierName(name, int32_t(sizeof name) - 1);
    std::strncpy(text, name, size_t(capacity) - 1);
    // strncpy writes no terminator when the name fills the space, so the last byte is set here.
    text[capacity - 1] = 0;
}

bool Initialize()
{
    const Links& l = gLinks;
    // The result is deliberately not tested. The step runs before the hardware flag and the
    // amplifier type are read, so changes it makes to them still count.
    Run(l.configurationStart);
    const bool hardware = !PState::VirtualHardware();
    if (Settings::values().activeAmpl > 7)
        Call(l.interfaceFromBoard);
    char name[64];
    DeviceName(name, int32_t(sizeof name));
    Logo(std::string("Initializing ") + name + " ... ");
    // The flag is passed on even when it is false, so the entry itself decides what to do without
    // hardware.
    if (l.initializeForBoard && !l.initializeForBoard(hardware))
        return false;
    Logo("Initializing GUI ... ");
    if (!Run(l.amplifierStart) || !Run(l.openOscilloscope))
        return false;
    // The scanner is not part of this program.
    Settings::values().secmOn = false;
    // The tests are joined by ||, which runs them from left to right and skips the rest after the
    // first failure. The order of the terms is thus the order of the start; steps already done are
    // not undone here.
    if (!Run(l.openConfiguration) || !RunOrAlert(l.openParameters, "ShowPulsed: could not initialize")
        || !Run(l.openIOControl) || !Run(l.openPhotometry))
        return false;
    // With the setting off the step is not called at all, and the start goes on as if it had
    // succeeded.
    if (Settings::values().lockInOn && !Run(l.openLockIn))
        return false;
    if (Settings::values().chirpOn && !Run(l.openChirp))
        return false;
    if (!RunOrAlert(l.openCalculator, "Equations Dialog failed to initalize.") || !Run(l.startImaging)
        || !Run(l.buildDataMenu) || !Run(l.buildOsciMenu) || !Run(l.buildBufferMenu))
        return false;
    // These three run only once every step above has succeeded; they return nothing and cannot
    // make the start fail.
    Call(l.rememberAmplifier);
    Call(l.applyAmplifierSettings);
    Call(l.refreshAmplifierDialog);
    return true;
}

bool IdleRoutine()
{
    const Links& l = gLinks;
    // A running macro holds back the amplifier and imaging steps, but not the gap-free transfer
    // below, which must keep moving data while a series runs. The result is that of the transfer
    // alone, or false when it is not set.
    if (!PState::RunningMacro()) {
        Call(l.amplifierIdle);
        Call(l.imagingIdle);
    }
    return l.gapFreeIdle ? l.gapFreeIdle() : false;
}

void ResetModules()
{
    const Links& l = gLinks;
    // The braces copy the pointers before the first call, so a reset that alters the table does
    // not affect this pass. A reset entry added to Links must also be put in this list, at its
    // place in the order, or it is not called here.
    for (Proc p : {l.resetRandom, l.resetRegistry, l.resetOscilloscope, l.resetReplay, l.resetIOPorts, l.resetLockIn,
                   l.resetChirp, l.resetConfiguration, l.resetParameters, l.resetAmplifier, l.resetScanner,
                   l.resetProbeTemplate, l.resetPhotometry, l.resetGaussFilter, l.resetAmplMonitor,
                   l.resetSeries, l.resetTraceMath, l.resetStimGen, l.resetExport,
                   l.resetTraceBuffers, l.resetExpression, l.resetEquations, l.resetGapFree})
        Call(p);
}

void Teardown()
{
    const Links& l = gLinks;
    // The gap-free series is ended first, while the dialogs and buffers still exist, and the
    // buffers are freed last, after the steps that might still use them. As with the resets, a new
    // entry has to be added here by hand.
    for (Proc p : {l.endGapFree, l.closeEquations, l.releaseExpression, l.stopImaging,
                   l.closeProbeTemplate, l.endAmplifier, l.closeParameters, l.closeConfiguration, l.closeChirp,
                   l.closeLockIn, l.closeIOControl, l.closeOscilloscope, l.closeExport, l.freeBuffers})
        Call(p);
}

}  // namespace CoreMain
