// Joins the test-pulse window with the core: the amplifier layer's idle routine runs its pulse,
// the amplifier initialisation stops it, the amplifier dialog's panel, the monitor and the
// channel table reach its core entries, and a completed sweep of a series is measured. The
// window in turn reaches the channel table, the monitor and the common amplifier control.
// Every entry goes through the window's core entries, which do nothing while no window exists.
#include "amplifier/control/AmplChannels.h"
#include "amplifier/control/AmplCommon.h"
#include "amplifier/control/AmplInit.h"
#include "amplifier/control/AmplMonitor.h"
#include "amplifier/control/AmplPanel.h"
#include "amplifier/control/AmplPanelLinks.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/KorvStorage.h"
#include "amplifier/windows/TestPulse.h"
#include "acquisition/SeriesSetup.h"
#include "app/Sound.h"
#include "settings/Settings.h"
#include "settings/Setup.h"

#include <QApplication>

#include <cmath>
#include <cstring>

namespace {

// Starts from the hooks already set, replaces just the test-pulse members and stores the whole set
// again. Filling an empty set instead would drop whatever others had hooked in before.
void InstallAmplifierLayer()
{
    legacy::Amplifier::Hooks h = legacy::Amplifier::CurrentHooks();
    h.testPulseOn = &TestPulse::corePulseOn;
    // The hook takes no argument while the core entry wants a flag, so the lambda fixes it at
    // false; testPulseStep below does the same.
    h.testPulsing = [] { return TestPulse::corePulseBusy(false); };
    h.testPulseStep = [] { TestPulse::coreRunPulse(false); };
    // The amplifier layer passes a number and the window wants a bool: 0 gives false, any other
    // value true.
    h.testPulseSettings = [](int32_t what) { TestPulse::coreUpdateSettings(what != 0); };
    legacy::Amplifier::SetHooks(h);

    AmplInit::Hooks i = AmplInit::CurrentHooks();
    i.stopTestPulse = &TestPulse::coreStopPulse;
    i.selectTestPulseAmplitudes = &TestPulse::coreSelectAmplitudes;
    i.resetTestPulse = &TestPulse::coreReset;
    AmplInit::SetHooks(i);
}

// These tables are reached by reference, so an assignment takes effect at once and no storing step
// follows, unlike the hook sets of the amplifier layer.
void InstallPanelLinks()
{
    AmplPanelLinks::Table& t = AmplPanelLinks::Get();
    t.setDragItem = [](const char* name, const char* unit, int32_t mode, int32_t width, int32_t digits, double step,
                       double minimum, double maximum, double factor, int32_t zeroMode) {
        // The core entry takes each text with its length. A null text gets length 0, because
        // strlen must not be called on a null pointer.
        const int32_t nameBound = name ? int32_t(std::strlen(name)) : 0;
        const int32_t unitBound = unit ? int32_t(std::strlen(unit)) : 0;
        TestPulse::coreSetDragItem(name, nameBound, unit, unitBound, mode, width, digits, step, minimum, maximum,
                                   factor, zeroMode);
    };
    t.enableZap = &TestPulse::coreEnableZap;
    t.refreshAmplUnits = &TestPulse::coreRefreshAmplUnits;
    t.syncAmplitudes = &TestPulse::coreSyncAmplitudes;
    t.sampleInterval = &TestPulse::coreSampleInterval;
    t.filterFactor = &TestPulse::coreFilterFactor;
    t.updateSettings = &TestPulse::coreUpdateSettings;
    t.updateUnits = &TestPulse::coreUpdateUnits;
    t.voltageScale = &TestPulse::coreVScale;
    t.setVoltageScale = &TestPulse::coreSetVScale;
    t.stopSound = &Sound::Off;

    AmplMonitor::procs().testPulseReadouts = &TestPulse::coreShowReadouts;
    AmplChannels::procs().testPulseSeriesEntry = &TestPulse::coreUpdateSeriesEntry;
    SeriesSetup::links().testPulseSweep = &TestPulse::coreSeriesDone;
}

void InstallWindowLinks()
{
    TestPulse::Links& l = TestPulse::links();
    l.pipetteHolding = &AmplChannels::PipetteHolding;
    // The outputs are written only on success; when false comes back the caller's factor and
    // offset keep their former values, so it must test the result.
    l.channelScaling = [](int32_t ad, double& factor, double& offsetCounts) {
        // No sequence context: the offset comes back in AD counts, to be added before scaling.
        double f = 0, o = 0;
        AmplChannels::ChannelScaling(false, ad, f, o, false);
        // A factor of 0 would turn every count into the same value, and a non-finite factor or
        // offset would spread through all later arithmetic, so both count as no scaling.
        if (f == 0 || !std::isfinite(f) || !std::isfinite(o))
            return false;
        factor = f;
        offsetCounts = o;
        return true;
    };
    // The argument order is turned round here: the link takes the amplifier first, AmplChannels
    // the resistance first.
    l.setSealResistance = [](int32_t amplifier, double ohms) { AmplChannels::SetSealResistance(ohms, amplifier); };
    l.sealResistance = &AmplChannels::SealResistance;
    l.refreshMonitor = &AmplMonitor::Refresh;
    l.monitorReading = &AmplMonitor::Reading;
    // The channel is checked before it serves as an index. The result is read back from the Value
    // of the channel's record in Setup, and value is assigned even when it is not finite and false
    // is returned.
    l.evaluateParameter = [](int32_t ad, double& value) {
        if (ad < 0 || ad >= Settings::kAdcChannels)
            return false;
        Settings::UserParamRec& record = Setup::adcTheo(ad);
        const AmplMonitor::Procs& p = AmplMonitor::procs();
        AmplMonitor::EvaluateParameter(record, p.lookupTable ? p.lookupTable(record) : nullptr);
        value = record.Value;
        return std::isfinite(value);
    };
    l.monitorSelection = [](int32_t& selection) {
        selection = AmplPanel::GetState().monitorSelection;
        return true;
    };
    l.updateClipping = &AmplCommon::UpdateClipping;
    l.setFilterForBandwidth = [](double hz) { AmplCommon::SetFilterForBandwidth(hz, true, true, true); };
    // The voltage filter needs the record of the amplifier selected at the time of the call; when
    // there is none for that number the request is dropped.
    l.setVFilterForBandwidth = [](double hz) {
        const int32_t a = KorvStorage::WorkingState().AmplifierNumber;
        if (const KorvState* record = KorvStorage::GetAmplifier(a))
            AmplCommon::SetVFilterForBandwidth(hz, a, *record, true);
    };
    l.updateAmplLabels = &AmplCommon::UpdateAmplLabels;
    l.flushAmplifier = &legacy::Amplifier::FlushCommands;
    l.beep = &QApplication::beep;
}

}  // namespace

// Registers callbacks only; no test-pulse entry is called from here.
void TestPulse::InstallHooks()
{
    InstallAmplifierLayer();
    InstallPanelLinks();
    InstallWindowLinks();
}
