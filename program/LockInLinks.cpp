#include "program/LockInLinks.h"

#include "acquisition/AcqControl.h"
#include "acquisition/AnalysisStore.h"
#include "acquisition/CoreMain.h"
#include "acquisition/SeriesSetup.h"
#include "acquisition/StimLinks.h"
#include "amplifier/control/AmplChannels.h"
#include "amplifier/control/AmplCommon.h"
#include "amplifier/control/AmplRecord.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/KorvControl.h"
#include "amplifier/control/KorvStorage.h"
#include "amplifier/control/LockInAmpl.h"
#include "analysis/ChirpTraces.h"
#include "analysis/LockInCalc.h"
#include "analysis/LockInDialog.h"
#include "analysis/LockInTraces.h"
#include "analysis/ParamPrint.h"
#include "app/Alert.h"
#include "app/PState.h"
#include "display/OsciWindow.h"
#include "display/Replay.h"
#include "settings/Settings.h"
#include "settings/SetupDialog.h"
#include "trees/StimRecords.h"
#include "trees/AmpTree.h"
#include "trees/NodeAccess.h"
#include "trees/RecordingRecords.h"
#include "trees/Tree.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace LockInLinks {

namespace {

// The chirp's computation of a plain sweep's traces, which the lock-in's follows.
void (*gChirpSweep)(TreeNode sweep, TreeNode sequence) = nullptr;

void SweepAcquired(TreeNode sweep, TreeNode sequence)
{
    if (gChirpSweep)
        gChirpSweep(sweep, sequence);
    LockInTraces::ComputeSweep(Tree::parentNode(sweep), sweep, sequence, false, false);
}

// The amplifier record a lock-in channel check is made for (the live one outside a check).
const KorvState* gCheckedRecord = nullptr;

const KorvState& CheckedRecord() { return gCheckedRecord ? *gCheckedRecord : KorvStorage::WorkingState(); }

// The amplifier record stored with a context's series for its source trace's amplifier.
bool StoredRecord(const LockInCalc::LockInContext& ctx, KorvState& record)
{
    if (!ctx.Series || !ctx.SourceTrace)
        return false;
    TreeNode state = AmpBndl::FindState(Puls::series(ctx.Series)->AmplStateSeries,
                                        Puls::trace(ctx.SourceTrace)->AmplifierIndex);
    return state && AmplRecord::ReadRecord(Amp::state(state)->AmplBlock, Amp::kAmplBlockSize, record, false);
}

// The calibrated amplifier settings the amplifier module stored go back into the lock-in's
// settings record, which is what is saved.
void TakeCalibratedSettings()
{
    const LockInAmpl::Params& a = LockInAmpl::params();
    LockInCalc::LockInRecord& p = LockInCalc::Params();
    p.KorvF2Bandw = a.KorvF2Bandw;
    p.KorvF2Freq = a.KorvF2Freq;
    p.KorvStimFiltOn = a.KorvStimFiltOn;
    p.KorvAmpl = a.KorvAmpl;
    p.KorvF2Resp = a.KorvF2Resp;
    p.KorvF1 = a.KorvF1;
    p.KorvMux = a.KorvMux;
    p.KorvGain = a.KorvGain;
}

// The amplifier's estimate of the recording path of a context, from the settings of the
// amplifier its series recorded: false when it cannot be made. Quiet: no question, no notebook
// line and nothing of the estimate kept; only its phase is wanted.
bool EstimatePath(LockInCalc::LockInContext& ctx, bool quiet)
{
    KorvState record{};
    if (!StoredRecord(ctx, record) || !ctx.Sequence || !ctx.SineChannel || !ctx.AdChannel)
        return false;
    const Stim::ChannelRec* input = Stim::chanRec(ctx.AdChannel);
    if (quiet && (record.Mode == 3 || input->adMode != Stim::AnalogInput))
        return false;
    LockInAmpl::EstimateInput in;
    in.sinePeriod = LockInTraces::SinePeriod(ctx.SineChannel);
    in.sampleInterval = Stim::seqRec(ctx.Sequence)->sampleInterval;
    in.inputAd = input->adChannel;
    in.inputKind = input->adMode;
    in.inputTimeOffset = input->adTimeOffset;
    in.stimTimeOffset = Stim::chanRec(ctx.SineChannel)->daTimeOffset;
    in.phaseModel = record.LetterClass;
    in.delaySelector = record.FilterCalKind;
    in.quiet = quiet;
    in.phaseOnly = quiet;
    LockInCalc::LockInRecord& p = LockInCalc::Params();
    const uint8_t write = p.WriteFlag;
    const LockInAmpl::Working before = LockInAmpl::working();
    if (quiet)
        p.WriteFlag = 0;
    LockInCalc::ShareWithAmplifier();
    const bool ok = LockInAmpl::EstimateCalibration(record, in);
    LockInCalc::TakeFromAmplifier();
    p.WriteFlag = write;
    const LockInAmpl::Working w = LockInAmpl::working();
    if (quiet)
        LockInAmpl::working() = before;
    if (!ok)
        return false;
    LockInCalc::LockInCalState& cal = LockInCalc::CalState();
    cal.Attenuation = w.Attenuation;
    cal.Phase = w.Phase;
    if (quiet)
        return true;
    cal.Period = w.Cycle;
    cal.Interval = w.Interval;
    cal.ReadChannel = w.ReadChannel;
    cal.CalcValid = 1;
    return true;
}
} // namespace

void Install()
{
    LockInCalc::AmplifierIdentity& id = LockInCalc::identity();
    // The record is made for the configured amplifier type and its version letter, so that a
    // record of another amplifier of the same family is not taken for this one's.
    id.type = [] { return Settings::values().activeAmpl; };
    id.variant = [] { return uint8_t(Settings::values().amplVersion); };
    id.name = [](uint8_t type, uint8_t variant, char* text, int32_t size) {
        if (!text || size <= 0)
            return;
        const std::string name = legacy::Amplifier::GetAmplifierName(type, char(variant));
        const size_t n = std::min(name.size(), size_t(size - 1));
        std::memcpy(text, name.data(), n);
        text[n] = 0;
    };
    // The KORV 4 family estimates its calibration from its filter settings.
    id.defaultCalibration = [] { return uint8_t(PState::AmplKind() == 0 ? LockInCalc::Calculated : LockInCalc::Measured); };
    LockInCalc::links().stopped = [] { return PState::Stopped(); };
    LockInTraces::Links& t = LockInTraces::links();
    t.choice = [](const char* text, const char* l1, const char* l2, const char* l3, int def) {
        return Alert::Choice(text, 0, l1, 0, l2, 0, l3, 0, def);
    };
    t.ok = [](const char* text) { Alert::Ok(text); };
    t.beep = [] { Alert::Beep(); };
    t.isCurrentChannel = [](TreeNode ch) {
        bool mark = false;
        return AmplChannels::MarkCurrentMonitor(*Stim::chanRec(ch), mark);
    };
    t.isVoltageChannel = [](TreeNode ch) {
        bool mark = false;
        return AmplChannels::MarkVoltageMonitor(*Stim::chanRec(ch), mark);
    };
    CoreMain::links().resetLockIn = [] {
        LockInTraces::InitModule();
        LockInDialog::ResetLockInDialog();
        LockInTraces::ResetModule();
    };
    LockInCalc::links().subtractZeroOffset = &OsciWindow::SubtractZeroOffset;
    t.checkSeries = [](TreeNode seq, TreeNode stimulus, TreeNode input) {
        return LockInAmpl::CheckAmplifiers(seq, stimulus, input, KorvStorage::WorkingState());
    };
    LockInAmpl::links().amplKind = [] { return PState::AmplKind(); };
    // The computation takes the compensation switches of the amplifier its series recorded.
    LockInCalc::links().compensation = [](LockInCalc::LockInContext& ctx) {
        KorvState record{};
        if (!StoredRecord(ctx, record))
            return;
        LockInAmpl::Inputs in;
        LockInAmpl::AmplifierInputs(record, in);
        ctx.CslowRangeHigh = in.modelFlag;
        ctx.RsFraction = in.rsFraction;
        ctx.Gcomp = in.secondValue;
        ctx.CslowOn = in.cSlowOn;
        ctx.RsCompOn = in.rsCompOn;
        if (!in.modelFlag && LockInCalc::Run().externalRunning) {
            ctx.Cslow = in.traceValue1;
            ctx.Gseries = in.traceValue2;
        }
    };
    // "Calculated": the amplifier estimates the recording path's phase and attenuation at the
    // sine frequency from the settings of the amplifier its series recorded.
    LockInCalc::links().estimateCalibration = [](LockInCalc::LockInContext& ctx) { return EstimatePath(ctx, false); };
    // A measured calibration is held against the same estimate.
    LockInCalc::links().pathEstimate = [](LockInCalc::LockInContext& ctx, double& phase) {
        const LockInCalc::LockInCalState kept = LockInCalc::CalState();
        const bool ok = EstimatePath(ctx, true);
        phase = LockInCalc::CalState().Phase;
        LockInCalc::CalState() = kept;
        return ok;
    };
    // The amplifier module compares with its own copy of the calibrated settings: brought up to
    // date first, and the modes it may switch taken back after.
    LockInCalc::links().checkAmplifier = [](int32_t readChannel, bool quiet, int32_t amplifier) {
        LockInCalc::ShareWithAmplifier();
        const bool ok = LockInAmpl::CheckAmplifier(CheckedRecord(), readChannel, quiet, amplifier);
        LockInCalc::TakeFromAmplifier();
        return ok;
    };
    // The series check runs the lock-in's own channel check for each amplifier record.
    LockInAmpl::links().checkChannel = [](void* seq, void* lockIn, void* input, const AmplSettingsRec& record,
                                          bool checkFlag, bool strict, int32_t number) {
        const KorvState* before = gCheckedRecord;
        gCheckedRecord = &record;
        const bool ok = LockInCalc::CheckCalibration(static_cast<TreeNode>(seq), static_cast<TreeNode>(lockIn),
                                                     static_cast<TreeNode>(input), checkFlag, strict, number);
        gCheckedRecord = before;
        return ok;
    };
    // A measured calibration is refused with C-slow on unless the user lets it be switched off.
    LockInAmpl::links().cSlowOff = [] {
        KorvControl::SetCSlowRange(0);
        AmplCommon::CSlowRangeChanged();
    };
    // The calibrated amplifier settings and their warnings belong to the amplifier module; the
    // lock-in's record takes its defaults from there.
    id.setAmplifierDefaults = [](bool withDefaults) {
        LockInAmpl::ResetCalibratedSettings(withDefaults);
        if (withDefaults)
            TakeCalibratedSettings();
    };
    id.loadCalState = [] {
        LockInCalc::ShareWithAmplifier();
        LockInAmpl::LoadCalibration();
        const LockInAmpl::Working& w = LockInAmpl::working();
        LockInCalc::LockInCalState& cal = LockInCalc::CalState();
        cal.Attenuation = w.Attenuation;
        cal.Phase = w.Phase;
        cal.Period = w.Cycle;
        cal.Interval = w.Interval;
        cal.ReadChannel = w.ReadChannel;
    };
    LockInAmpl::links().lockInState = [] { return LockInCalc::Run().plState; };
    LockInAmpl::links().recompute = [] { return LockInCalc::Run().externalRunning; };
    LockInAmpl::links().amplifierState = [](int32_t a) -> const AmplSettingsRec* { return KorvStorage::GetAmplifier(a); };
    LockInCalc::links().prepareExternalCalibration = [] {
        LockInCalc::ShareWithAmplifier();
        return LockInAmpl::PrepareMeasuredCalibration(KorvStorage::WorkingState());
    };
    LockInCalc::links().storeAmplifierSettings = [] {
        LockInCalc::ShareWithAmplifier();
        LockInAmpl::StoreCalibratedSettings(KorvStorage::WorkingState());
        TakeCalibratedSettings();
    };
    LockInAmpl::links().monitorAd = &AmplChannels::MonitorAd;
    LockInCalc::links().askYesNo = [](const char* text) { return Alert::YesNo(text, 0, true); };
    LockInCalc::links().closeDialog = &LockInDialog::RequestClose;
    // "Active Amplifier Only": the amplifier the series' state had selected.
    t.selectedAmplifier = [](TreeNode state) {
        AmplSettingsRec record{};
        if (!state || !AmplRecord::ReadRecord(Amp::state(state)->AmplBlock, Amp::kAmplBlockSize, record, false))
            return int32_t(0);
        return LockInAmpl::SelectedAmplifier(record);
    };
    t.setupDialog = &LockInDialog::SetupLockInDialog;
    t.showDialog = &LockInDialog::ShowLockInDialog;
    t.closeDialog = &LockInDialog::CloseLockInDialog;
    // Start-up builds the dialog quietly when the option is on; the Configuration window's
    // option builds it with questions and shows it, or withdraws it when switched off.
    CoreMain::links().openLockIn = [] { return LockInTraces::OpenLockInDialog(false); };
    CoreMain::links().closeLockIn = &LockInTraces::CloseLockInDialog;
    SetupDialog::hooks().openLockIn = [] { return LockInTraces::OpenLockInDialog(true); };
    SetupDialog::hooks().showLockIn = [](bool show) {
        if (show)
            LockInTraces::ShowLockInDialog();
        else
            LockInDialog::ClearLockInDialog();
    };
    StimLinks::Procs& s = StimLinks::procs();
    // A lock-in trace channel that passes its chain check is prepared for the run.
    s.checkLockInLink = [](TreeNode seq, TreeNode ch, bool) {
        if (!LockInTraces::CheckLinkChannel(seq, ch))
            return false;
        LockInTraces::PrepareTraceChannel(seq, ch);
        return true;
    };
    // The sequence check's fixing pass adjusts without asking.
    s.checkSinePoints = [](TreeNode ch, bool fix) {
        return LockInTraces::CheckSinePoints(NodeAccess::NodeParent(ch), ch, fix);
    };
    AmplChannels::procs().resetLockInStates = &LockInTraces::ResetAmplStates;
    // The Parameters window names lock-in traces by their kind.
    ParamPrint::kindNames().lockInKindName = &LockInTraces::KindName;
    // A continuous series computes its lock-in traces from the new points as they come in.
    AcqControl::Links& a = AcqControl::links();
    a.isLockInTrace = &LockInTraces::IsLockInTrace;
    a.lockInPoints = &LockInCalc::TakeOnlinePoints;
    a.lockInSeries = [](TreeNode seq) {
        return seq && !LockInTraces::LockInModeOff() && Stim::seqRec(seq)->lockInUsed &&
               LockInCalc::PrepareOnline(seq, nullptr);
    };
    a.lockInSweep = &LockInCalc::StartOnlineSweep;
    a.lockInChunk = &LockInCalc::ProcessChunk;
    a.lockInSweepEnd = &LockInCalc::FinishOnlineSweep;
    a.lockInSeriesEnd = &LockInCalc::EndOnline;
    SeriesSetup::Links& series = SeriesSetup::links();
    series.checkLockInChannel = &LockInTraces::CheckSeriesChannel;
    series.setupLockInTrace = [](TreeNode trace, TreeNode channel) { LockInTraces::SetupAcquiredTrace(trace, channel); };
    // The end of every recorded series ends an armed calibration run.
    series.lockInSeriesFinished = &LockInCalc::EndCalibration;
    // A plain sweep's lock-in traces are computed before its traces are stored.
    if (series.computeSweepTraces != &SweepAcquired)
        gChirpSweep = series.computeSweepTraces;
    series.computeSweepTraces = &SweepAcquired;
    // The analysis reads a lock-in channel's frequency and amplitude as the lock-in plays it:
    // a square-wave lock-in by its square's period and amplitude.
    AnalysisStore::Links& analysis = AnalysisStore::links();
    analysis.lockInPeriod = &LockInTraces::SinePeriod;
    analysis.lockInAmplitude = &LockInTraces::LockInAmplitude;
    // A compression changes the sampling of a channel's own traces only: a computed lock-in or
    // chirp trace shares its source's channel and leaves its factor alone.
    Replay::links().isLockInOrChirp = [](TreeNode trace) {
        return LockInTraces::IsLockInTrace(trace) || ChirpTraces::IsChirpTrace(trace);
    };
}

} // namespace LockInLinks
