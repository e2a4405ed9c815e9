#include "program/LockInLinks.h"

#include "acquisition/AcqControl.h"
#include "acquisition/CoreMain.h"
#include "acquisition/SeriesSetup.h"
#include "acquisition/StimLinks.h"
#include "amplifier/AmplChannels.h"
#include "amplifier/AmplRecord.h"
#include "amplifier/KorvStorage.h"
#include "amplifier/LockInAmpl.h"
#include "analysis/LockInCalc.h"
#include "analysis/LockInDialog.h"
#include "analysis/LockInTraces.h"
#include "analysis/ParamPrint.h"
#include "app/Alert.h"
#include "app/PState.h"
#include "display/OsciWindow.h"
#include "settings/SetupDialog.h"
#include "trees/StimRecords.h"
#include "trees/AmpTree.h"
#include "trees/NodeAccess.h"
#include "trees/Tree.h"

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

} // namespace

void Install()
{
    LockInCalc::AmplifierIdentity& id = LockInCalc::identity();
    id.type = [] { return PState::AmplKind(); };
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
    LockInAmpl::links().monitorAd = &AmplChannels::MonitorAd;
    LockInCalc::links().askYesNo = [](const char* text) { return Alert::YesNo(text, 0, true); };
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
    // A plain sweep's lock-in traces are computed before its traces are stored.
    if (series.computeSweepTraces != &SweepAcquired)
        gChirpSweep = series.computeSweepTraces;
    series.computeSweepTraces = &SweepAcquired;
}

} // namespace LockInLinks
