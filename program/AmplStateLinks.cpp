#include "program/AmplStateLinks.h"

#include "acquisition/SeriesSetup.h"
#include "amplifier/AmplChannels.h"
#include "amplifier/AmplMenu.h"
#include "amplifier/AmplParams.h"
#include "amplifier/Amplifier.h"
#include "amplifier/ProbeTemplate.h"
#include "amplifier/KorvControl.h"
#include "app/PState.h"
#include "settings/Settings.h"
#include "trees/AmpTree.h"
#include "trees/RecordingRecords.h"
#include "trees/StimRecords.h"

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

    // The settings block is collected from the amplifiers before the settings file is written;
    // at the next start each amplifier's stored range and gain go back through the control
    // model, so that the hardware and the record agree.
    Settings::hooks().collectAmplSettings = &legacy::Amplifier::CollectSettings;
    legacy::Amplifier::ParamsLinks& p = legacy::Amplifier::paramsLinks();
    p.selectAmplifier = &KorvControl::SelectAmplifier;
    p.toggleStimulusRange = &AmplMenu::ToggleStimulusRange;
    p.setCcGain = &KorvControl::SetCcGain;
    p.setOptionY = [](bool on, int16_t dac) { KorvControl::SetOptionY(on, dac); };
}

}  // namespace AmplStateLinks
