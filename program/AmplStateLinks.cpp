#include "program/AmplStateLinks.h"

#include "acquisition/AmplLink.h"
#include "acquisition/CoreMain.h"
#include "acquisition/SeriesSetup.h"
#include "acquisition/StimLinks.h"
#include "amplifier/control/AmplChannels.h"
#include "amplifier/control/AmplInit.h"
#include "amplifier/control/AmplMenu.h"
#include "amplifier/control/AmplParams.h"
#include "amplifier/control/AmplSettings.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/HTTemplate.h"
#include "amplifier/control/ProbeTemplate.h"
#include "amplifier/control/KorvControl.h"
#include "amplifier/control/KorvStorage.h"
#include "analysis/measure/AnalysisUtil.h"
#include "app/Control.h"
#include "app/PState.h"
#include "settings/SetupDialog.h"
#include "settings/Settings.h"
#include "trees/AmpTree.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/StimRecords.h"
#include "trees/TraceImport.h"

#include <cstring>

namespace AmplStateLinks {

namespace {

int32_t NewAmplifierState(TreeNode sequence, bool store)
{
    const int32_t series = AmplChannels::AppendAmpSeries(sequence, 0);
    if (series <= 0)
        return 0;
    AmplChannels::StoreAmpState(series, 1);
    // The state of a series kept only for the display goes with it and never to the file.
    if (!store)
        if (AmpBndl* tree = AmpBndl::current())
            if (TreeNode node = AmpBndl::FindSeries(series))
                tree->setStoreFlag(node, false);
    return series;
}

void TakeSequence(TreeNode sequence)
{
    if (Settings::values().autoFilter)
        AmplChannels::AutoFilterForSequence(sequence);
}

void FillTraceFields(TreeNode sequence, TreeNode trace, TreeNode channel, int ad)
{
    AmplChannels::FillTraceAmplInfo(sequence, *static_cast<Puls::TraceRec*>(trace),
                                    static_cast<const Stim::ChannelRec*>(channel), ad);
}

// Every trace takes the first amplifier's solutions; the KORV amplifiers of a multi-amplifier
// set-up give their traces their own.
bool CheckSolutions()
{
    const Settings::Values& v = Settings::values();
    if (AmplChannels::procs().useSolutions && !AmplChannels::procs().useSolutions(v.intSols[0], v.extSols[0]))
        return false;
    return PState::AmplKind() != legacy::Amplifier::KorvFamily || !legacy::Amplifier::MultiAmplifier()
           || AmplChannels::CheckSolutions();
}

// The CC stimulus scale the Configuration window shows: a KORV amplifier scales its
// current-clamp stimulus by its CC gain, the other families do not.
double CcGainFactor()
{
    if (PState::AmplKind() != legacy::Amplifier::KorvFamily)
        return 1.0;
    return 1.0 / AmplChannels::CCGainFactor(KorvStorage::WorkingState().CcGainIndex);
}

// The amplifier name the data file's amplifier tree records in its root.
QByteArray AmplifierName()
{
    char name[32] = {};
    PState::CopyAmplifierName(name, int32_t(sizeof name));
    return QByteArray(name);
}

// A trace recorded from an AD channel is labelled with that channel's name in the
// configuration (the amplifier names its monitor inputs there).
QString AdChannelName(int32_t index)
{
    if (index < 0 || index >= Settings::kAdcChannels)
        return QStringLiteral("Adc-") + QString::number(index);
    const char* title = Settings::values().adcTheo[index].Title;
    return QString::fromLatin1(title, int(strnlen(title, sizeof Settings::values().adcTheo[index].Title)));
}

}  // namespace

void Install()
{
    SeriesSetup::AmplLinks& s = SeriesSetup::amplLinks();
    s.checkChannels = [](TreeNode sequence) { return AmplChannels::CheckChannelModes(sequence); };
    s.newAmplifierState = &NewAmplifierState;
    s.takeSequence = &TakeSequence;
    s.fillTraceFields = &FillTraceFields;
    s.markTraces = &AmplChannels::MarkClippedTraces;
    s.checkSolutions = &CheckSolutions;

    // A sequence run once per probe-selector position checks only its active probes, stores one
    // amplifier state per probe and numbers its traces by probe; the series being set up names
    // the sequence.
    AmplChannels::Procs& channels = AmplChannels::procs();
    channels.probeActive = &ProbeTemplate::ProbeActive;
    channels.stateCount = [](TreeNode sequence) {
        return ProbeTemplate::StateCount(sequence, Settings::values().amplBoards);
    };
    channels.stateOfNode = [](int32_t state, int32_t& amplifier, int32_t& position) {
        ProbeTemplate::SplitProbeNumber(SeriesSetup::BundleSequence(), state, amplifier, position);
        return true;
    };
    channels.traceNumber = [](int32_t amplifier) {
        const bool perProbe = !ProbeTemplate::IsOff(SeriesSetup::BundleSequence());
        return int32_t(ProbeTemplate::TraceAmplifierNumber(perProbe, amplifier));
    };
    // In a sweep per probe position the probes of one amplifier share its channel: the analysis
    // of a trace sees the holding of the trace's own probe.
    AnalysisUtil::links().applyTraceValue = &ProbeTemplate::TraceHolding;
    // A trace of an older file that recorded an amplifier's monitor input is shown as that
    // monitor.
    PulsTree::links().monitorTraceKind = &legacy::Amplifier::MonitorTraceKind;

    // The settings block is collected from the amplifiers before the settings file is written;
    // at the next start each amplifier's stored range and gain go back through the control
    // model, so that the hardware and the record agree.
    Settings::hooks().collectAmplSettings = &legacy::Amplifier::CollectSettings;
    legacy::Amplifier::ParamsLinks& p = legacy::Amplifier::paramsLinks();
    p.selectAmplifier = &KorvControl::SelectAmplifier;
    p.toggleStimulusRange = &AmplMenu::ToggleStimulusRange;
    p.setCcGain = &KorvControl::SetCcGain;
    p.setOptionY = [](bool on, int16_t dac) { KorvControl::SetOptionY(on, dac); };
    // The menu's marks show the settings just applied.
    p.refreshMenu = &AmplSettings::UpdateMenuMarks;

    // The Configuration window checks a new test trigger against the amplifier's outputs.
    SetupDialog::Hooks& d = SetupDialog::hooks();
    d.checkTestTrigger = &legacy::Amplifier::ValidateTestTrigger;
    d.ccGainFactor = &CcGainFactor;
    // A cell potential entered in the I/O control window reaches the holding display.
    AmplLink::procs().updateHolding = &legacy::Amplifier::UpdateHolding;
    // A current gain entered there, or a new one the I/O refresh sees, reaches the channels.
    AmplLink::procs().gainChanged = &AmplChannels::GainChanged;
    AmpTree::amplifierName = &AmplifierName;
    // The amplifier's timer readings and notebook lines count from the Control window's timer.
    legacy::Amplifier::Hooks h = legacy::Amplifier::CurrentHooks();
    h.timerStart = &Control::GetTimerStart;
    // A holding value is limited to what the stimulus output can give in its clamp mode.
    h.holdingLimit = &AmplChannels::DacLimit;
    legacy::Amplifier::SetHooks(h);
    // The Configuration window's 3-electrode switch: available only where the amplifier has it.
    d.supportsElec3 = &legacy::Amplifier::ApplyThirdElectrode;
    d.setElec3Mode = [](bool on) { legacy::Amplifier::SetElectrodeMode(uint8_t(on)); };
    // The stimulus checks allow the digital bits the board and amplifier leave to the user.
    StimLinks::procs().maxDigitalBit = &legacy::Amplifier::HighestUserOutBit;
    // The stimulus editor's output range follows the KORV amplifier's stimulus-range switch;
    // the editor runs on the GUI thread, so the switch is read under the store's lock.
    StimLinks::procs().stimRangeFlag = [] {
        const KorvStorage::WriteLock lock;
        return KorvStorage::WorkingState().ExtStimRangeOn != 0;
    };
    TraceImport::hooks().multiChannel = &legacy::Amplifier::MultiAmplifier;
    TraceImport::hooks().adChannelName = &AdChannelName;
    // Channel descriptions reset for a new amplifier start from that amplifier's wiring; a
    // closed Configuration window leaves the monitor input, the 3-electrode support and the
    // test pulse matching its channels.
    d.resetChannelState = &AmplInit::SetChannelDefaults;
    d.refreshMonitorSetup = &legacy::Amplifier::CurrentInputChanged;
    // Its channel lists name the amplifier's monitor inputs and stimulus outputs and offer only
    // the channels, digital outputs and test DA the board and amplifier leave to the user.
    d.markAdcList = &legacy::Amplifier::MarkAdcList;
    d.markDacList = &legacy::Amplifier::MarkDacList;
    d.digitalOutCount = &legacy::Amplifier::DigitalOutCount;
    d.hasTestDac = &legacy::Amplifier::HasTestDac;
    // An amplifier driven through the AD board's own interface takes that board's kind.
    CoreMain::links().interfaceFromBoard = &legacy::Amplifier::SetInterface;
}

}  // namespace AmplStateLinks
