/*
 * Carries out the Amplifier window's items: BindItems ties window items to fields of one shared
 * gState, to change procedures and to refresh procedures, and those turn edits into KorvControl or
 * driver calls and show the resulting state. The working state S() is the reference for the
 * amplifier, so many procedures read it back after a call instead of keeping the typed value. The
 * amplifier family decides the path: family 0 goes through KorvControl, the others through
 * AmplDrivers or plain state fields. Mode changes run through SetRecordingMode, then SetClampMode,
 * and must rebind the Rs fields. CapTrackTick repeats the C-slow and leak measurements on a
 * schedule kept in gState.
 */
#include "amplifier/control/AmplCommon.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "acquisition/Boards.h"
#include "acquisition/IOPorts.h"
#include "amplifier/control/AmplDrivers.h"
#include "amplifier/control/AmplInit.h"
#include "amplifier/control/AmplPanel.h"
#include "amplifier/control/AmplPanelLinks.h"
#include "amplifier/control/AmplServices.h"
#include "amplifier/control/AmplWindow.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/Korv4Board.h"
#include "amplifier/control/Korv4Init.h"
#include "amplifier/control/Korv4Measure.h"
#include "amplifier/control/KorvControl.h"
#include "amplifier/control/KorvInit.h"
#include "amplifier/control/KorvStateText.h"
#include "amplifier/control/KorvStorage.h"
#include "app/PState.h"
#include "base/CoreEntries.h"
#include "base/DateTime.h"
#include "base/ModDialog.h"
#include "base/ServiceHooks.h"
#include "interfaces/QUIBCache.h"
#include "settings/Settings.h"
#include "settings/SetupDialog.h"

namespace AmplCommon {
namespace {

using namespace AmplItem;
namespace W = AmplWindow;

// Shared by the item procedures and, through GetState, by callers outside; several window items
// are bound to the addresses of its fields, so Reset changes the values behind them.
State gState{};

Settings::Values& V() { return Settings::values(); }
KorvState& S() { return KorvStorage::WorkingState(); }
AmplPanelLinks::Table& L() { return AmplPanelLinks::Get(); }
uint8_t Family() { return PState::AmplKind(); }
uint8_t RecMode() { return legacy::Amplifier::GetRecordingMode(); }
bool Open() { return W::IsOpen(); }
bool Software() { return AmplPanel::GetState().softwareControl; }
bool InCc() { return S().Mode == 2; }
ModDialog::DialogRecType& D() { return W::Dialog(); }

void Call(void (*proc)()) {
  if (proc) proc();
}
void Bind(int32_t i, void* variable, ModDialog::Proc change, ModDialog::Proc refresh = nullptr) {
  ModDialog::BindItem(D(), i, variable, change, refresh);
}
void WriteError(const char* text) { ServiceHooks::Get().writeError(text); }
void UpdateMonitorChannels() { Call(L().updateMonitorChannels); }
void Debug() { Call(L().debugRefresh); }
void Redraw(std::initializer_list<int32_t> items) {
  for (int32_t i : items) W::Redraw(i);
}

// RsMode entries and the control model's Rs speed codes map onto each other the same way in
// both directions.
int32_t MapRsMode(int32_t v) {
  // Exchanging 3 and 4 is its own inverse: 3 gives 4 and 4 gives 3 again, so RsModeItem and
  // RsModeShow can use the same table. Values outside 1 to 4 become 0.
  switch (v) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 4;
    case 4: return 3;
    default: return 0;
  }
}

// With a service command linked the item number is passed on; without one the request is only
// recorded by its text.
void Service(int32_t item, const char* request) {
  if (L().serviceCommand)
    L().serviceCommand(item);
  else
    AmplServices::Record(request);
}

// Item procedures.
void ResetItem() { ResetAmplifier(); }
void AmplInfoItem() { Call(L().amplifierInfo); }
// The window's "Initialize", as the amplifier menu's: asks before it stops a run, resets the
// hardware and brings the channel tables, output limits and digital word in line after it.
void InitializeItem() { AmplInit::Initialize(); }
void CalibrateItem() { Service(Calibrate, "KorvInit.Calibrate"); }
void FullTestItem() { Service(FullTest, "KorvInit.FullTest"); }
void SaveTestItem() { Service(SaveTest, "KorvInit.SaveTestProtocol"); }
void PrintTestItem() { Service(PrintTest, "KorvInit.PrintTestProtocol"); }
void JoinUnitsItem() { Service(JoinUnits, "KorvInit.JoinUnits"); }
void SplitUnitsItem() { Service(SplitUnits, "KorvInit.SplitUnits"); }
// The state report goes to the notebook: the KORV 4 family's register copies, then the current
// amplifier's state as text.
void StateReportItem() {
  if (PState::AmplKind() == legacy::Amplifier::KorvFamily)
    Korv4Board::DumpRegisters();
  KorvStateText::ListCurrent();
}

// The item is bound to gState.ccGain, so the entered code is copied before Undo touches that
// variable. SetCCGain then applies the copy and stores the index the working state really holds.
void CCGainItem() {
  const uint8_t entered = gState.ccGain;
  ModDialog::Undo(D());
  SetCCGain(entered);
}
void CCSpeedItem() {
  if (V().activeAmpl == 5)
    KorvControl::SetCcFast(gState.ccSpeed != 0);
  else
    ModDialog::Undo(D());
}
// The eight selector items share this procedure and are told apart by their distance from Ampl1. A
// click on the amplifier that is already current changes nothing.
void AmplSelectorItem() {
  const int32_t a = ModDialog::CurrentItem() - Ampl1;
  if (a < 0 || a > 7 || a == S().AmplifierNumber) return;
  if (L().switchAmplifier)
    L().switchAmplifier(a);
  else
    KorvControl::SelectAmplifier(a);
}
void ElectrModeItem() {
  KorvControl::SetElectrodeMode(gState.electrodeMode != 0);
  Debug();
}
void CSlowRangeItem() {
  KorvControl::SetCSlowRange(gState.cslowRange);
  CSlowRangeChanged();
}
void CSlowRangeShow() { gState.cslowRange = S().CSlowRange; }
void GainShow() { GainItemValue(); }
// Filter 1 is refused while Rs compensation is on, in voltage clamp for every type and for kKorv4
// in current clamp too. Otherwise filter 2 is set again after it, since its target may depend on
// the sample interval.
void Filter1Item() {
  if (S().RsOn && (!InCc() || S().TypeCode == AmplDefs::kKorv4)) {
    ModDialog::Undo(D());
    return;
  }
  KorvControl::SetFilter1(gState.filter1);
  double target = S().Filter2Frequency;
  const int32_t response = S().Filter2Kind;
  const double dt = L().sampleInterval ? L().sampleInterval() : 0;
  const double factor = L().filterFactor ? L().filterFactor() : 0;
  // Automatic filtering overrides both kinds of filter 2: a sample interval of 0.00002 and a
  // factor of 5 give 1 / 0.0001 = 10000. Without a usable interval and factor the stored frequency
  // is set again, for responses 3 and 4 that of the V filter.
  if (V().autoFilter && dt > 0 && factor > 0)
    target = 1 / (dt * factor);
  else if (response == 3 || response == 4)
    target = S().VFilterFrequency;
  if (response == 3 || response == 4)
    KorvControl::SetVFilterFrequency(target);
  else
    KorvControl::SetBandwidth(target);
  Redraw({Filter2, F2Response});
}
void Filter1Show() { gState.filter1 = S().Filter1; }
// Responses 0 and 1 take their stored bandwidth and 3 and 4 the V filter's frequency, so the new
// response starts at its own setting. Response 2 gets no frequency here.
void F2ResponseItem() {
  const int32_t r = gState.f2Response;
  KorvControl::SetFilter2Kind(r);
  if (r == 0 || r == 1) KorvControl::SetBandwidth(S().Filter2Bandwidth);
  if (r == 3 || r == 4) KorvControl::SetVFilterFrequency(S().VFilterFrequency);
  W::UpdateFilter2Enable(true);
}
void F2ResponseShow() { gState.f2Response = S().Filter2Kind; }
void Filter2Item() {
  const int32_t r = S().Filter2Kind;
  const double v = W::Value(Filter2);
  if (r == 0 || r == 1) KorvControl::SetBandwidth(v);
  if (r == 3 || r == 4) KorvControl::SetVFilterFrequency(v);
}
void Filter2Show() {
  const int32_t r = S().Filter2Kind;
  W::SetValue(Filter2, r == 3 || r == 4 ? S().VFilterBandwidth : S().Filter2Bandwidth);
  IOPorts::RefreshBandwidth();
}
// One field edits three stored scales: current clamp, voltage clamp, and the common stimulus of a
// multi-amplifier set-up in state 1. Each is kept apart, so a change of mode does not overwrite
// the others.
void ExtScaleItem() {
  const double x = NormalizeExtScale(W::Value(ExtScale));
  const int32_t state = S().ExtStimState;
  if (InCc()) {
    // With HasCc10 the current clamp scale is only off or on: 0.5 is stored as 1. After
    // normalizing, a magnitude is either 0 or at least 0.01, so the 1e-4 limit separates just
    // these two cases.
    gState.ccExtScale = S().HasCc10 ? (std::fabs(x) < 1e-4 ? 0 : 1) : x;
  } else if (legacy::Amplifier::MultiAmplifier() && state != 2) {
    if (state == 1)
      gState.gapScale = x;
    else
      gState.vcExtScale = x;
  } else {
    gState.vcExtScale = x;
  }
  W::SetValue(ExtScale, x);
  ApplyExtScale();
}
// The common stimulus and the external input exclude each other, so switching this on zeroes and
// disables the input and its scale before state 1 is set. Switching it off goes to state 0, not
// back to the external input.
void GapJuncItem() {
  const bool on = W::Value(GapJuncMode) != 0;
  W::SetEnabled(ExtStimInput, !on);
  W::SetEnabled(ExtScale, !on);
  if (on) {
    W::SetValue(ExtStimInput, 0);
    W::SetValue(ExtScale, 0);
  }
  SetCommonStim(on ? 1 : 0);
  Redraw({ExtScale, ExtStimInput});
}
void GapJuncShow() { W::SetValue(GapJuncMode, S().ExtStimState == 1); }
void ExtStimInputItem() {
  const bool on = W::Value(ExtStimInput) != 0;
  W::SetEnabled(ExtScale, on);
  if (on) {
    // A scale of zero would leave the enabled input without effect, so a start value is put in: 1
    // in current clamp, the reciprocal of the default stimulus scale in voltage clamp. A default
    // of 20 gives 0.05; a default of 0 leaves 0.
    if (InCc() && gState.ccExtScale == 0) gState.ccExtScale = 1;
    if (!InCc() && gState.vcExtScale == 0) {
      const double s = KorvControl::StimScaleDefault();
      gState.vcExtScale = s != 0 ? 1 / s : 0;
    }
    SetCommonStim(2);
  } else {
    // Both scales are cleared, so the next switch-on begins with the start values above and not
    // with the last typed scale.
    gState.ccExtScale = gState.vcExtScale = 0;
    SetCommonStim(0);
  }
  W::Redraw(ExtScale);
}
void ExtStimInputShow() {
  W::SetValue(ExtStimInput, S().ExtStimState == 2);
  W::SetEnabled(ExtStimInput, S().ExtStimState != 1);
}
void RsOffItem() {
  gState.rsFraction = 0;
  ApplyRsSettings();
}
void RsModeItem() {
  KorvControl::SetRsSpeed(MapRsMode(int32_t(W::Value(RsMode))));
  Redraw({RsComp, RsPrediction, Filter1, Filter2});
}
// With Rs compensation off the class is taken for a time constant of 0, whatever RsTau still
// holds.
void RsModeShow() { W::SetValue(RsMode, MapRsMode(KorvControl::TauClass(S().RsOn ? S().RsTau : 0))); }
// The one rule for which variable each Rs field edits. SetRsBindings and both item procedures must
// use the same test, or a typed value would be handled as the other quantity.
bool Exchanged() { return gState.predictionOn && !InCc(); }
void RsCompItem() {
  // With prediction on in voltage clamp, RsComp edits the prediction and RsPrediction the
  // compensation: a prediction without compensation would not act, so a tiny compensation is
  // raised to the smallest one that does.
  double& edited = Exchanged() ? gState.rsPrediction : gState.rsFraction;
  double& other = Exchanged() ? gState.rsFraction : gState.rsPrediction;
  // Here the edited value is the prediction. Setting it to 0.5 with a compensation of 0 raises the
  // compensation to 0.01; setting it to 0.005 leaves the compensation as it is.
  if (gState.predictionOn && !InCc() && edited >= 0.0095 && other < 0.0095) other = 0.01;
  ApplyRsSettings();
}
void RsPredictionItem() {
  double& edited = Exchanged() ? gState.rsFraction : gState.rsPrediction;
  double& other = Exchanged() ? gState.rsPrediction : gState.rsFraction;
  // The mirror case of RsCompItem: the compensation is edited, and from 0.0095 on a smaller
  // prediction is raised to 0.01.
  if (gState.predictionOn && !InCc() && edited >= 0.0095 && other < 0.0095) other = 0.01;
  ApplyRsSettings();
}
// The fields are bound again before anything is applied, because the flag just changed decides
// which variable each of them edits.
void RsPredictOnItem() {
  SetRsBindings();
  ApplyRsSettings();
  W::UpdateDialogState();
}
void RSeriesItem() {
  double r = W::Value(RSeries);
  // Zero has no reciprocal and is replaced by the field's lower drag limit, or by 1e5 without an
  // item. If that limit is itself not positive, nothing is set.
  if (r == 0) {
    const ModDialog::ItemRecType* item = W::Item(RSeries);
    r = item ? item->v.drag.Minimum : 1e5;
  }
  if (r <= 0) return;
  // The state keeps the conductance, so 5e6 is stored as 2e-7. With C-slow range 0 it is written
  // only to the working state, under the write lock; in the other ranges KorvControl sets it.
  if (S().CSlowRange != 0) {
    KorvControl::SetGSeries(1 / r);
  } else {
    const KorvStorage::WriteLock lock;
    S().GSeries = 1 / r;
  }
  ApplyRsSettings();
}
void RSeriesShow() {
  const ModDialog::ItemRecType* item = W::Item(RSeries);
  // A conductance of 0 or below would give no finite resistance, so the field's lower limit is
  // shown instead.
  W::SetValue(RSeries, S().GSeries > 0 ? 1 / S().GSeries : (item ? item->v.drag.Minimum : 0));
  IOPorts::RefreshRSeries();
}
void CSlowItem() {
  KorvControl::SetCSlow(gState.cslow);
  // A value entered by hand replaces the result of a failed automatic run, so its error mark goes.
  // The C-fast fields do the same.
  SetCSlowError(false);
  IOPorts::RefreshCSlow();
}
void CSlowShow() { gState.cslow = S().CSlow; }
void GetCSlow2Item() {
  AutoCSlow();
  Redraw({CSlow2, RSeries2});
}
void CFastTauItem() {
  // The field shows the effective time constant of the whole C-fast; a typed value is taken as
  // that, with the total kept. Without C-fast there is nothing to time: the step is stored.
  if (S().CFast1 + S().CFast2 > 0)
    KorvControl::SetCFastFromTau(W::Value(CFastTau));
  else
    KorvControl::SetCFastTau(W::Value(CFastTau));
  SetCFastError(false);
  W::Redraw(CFastTot);
}
void CFastTauShow() {
  W::SetValue(CFastTau, KorvControl::CFastTauOf(S().CFast1, S().CFast2, S().CFastTau));
}
void CFastTotItem() {
  KorvControl::SetCFastTotal(W::Value(CFastTot));
  SetCFastError(false);
  // The shown time constant is computed from both C-fast parts, so a new total changes it as well.
  W::Redraw(CFastTau);
}
void CFastTotShow() { W::SetValue(CFastTot, S().CFast1 + S().CFast2); }
void LjuncItem() {
  KorvControl::SetLiquidJunction(W::Value(Ljunc));
  // The panel keeps its own copy of the offset. It is read after the junction potential is set and
  // before the holding is updated, and Vzero is redrawn from the new state.
  AmplPanel::GetState().pipetteOffset = S().VOffset;
  legacy::Amplifier::UpdateHolding();
  W::Redraw(Vzero);
}
void LjuncShow() { W::SetValue(Ljunc, S().LiquidJunction); }
// A search the user started that gave up says why, so that its click does not pass unseen:
// the measurement's state ("no convergence", "timeout", ...) goes to the notebook.
void TellFailedSearch(const char* search) {
  const std::string line =
      std::string(search) + " failed: " + Korv4Init::StatusText(Korv4Measure::State());
  WriteError(line.c_str());
}
void AutoGLeakItem() {
  if (!AutoGLeak()) TellFailedSearch("AutoGLeak");
}
void TrackGLeakItem() {
  if (W::Value(TrackGLeak) == 0) return;
  // Leak and capacitance tracking share one timer. It is started only if C-slow tracking is not
  // already running, so that a running schedule is not shifted; without a delay time the tick is
  // taken back.
  if (W::Value(CapTrack) == 0 && !StartCapTrackTimer()) {
    W::SetValue(TrackGLeak, 0);
    W::Redraw(TrackGLeak);
    return;
  }
  if (!AutoGLeak()) TellFailedSearch("AutoGLeak");
}
void GLeakItem() {
  if (Family() != 0) return;
  KorvControl::SetLeak(gState.gleak);
  // The settings' copy takes the value from the state after SetLeak, not the typed one.
  V().gLeak.Value = S().GLeak;
  IOPorts::RefreshGLeak();
}
void GLeakShow() { gState.gleak = S().GLeak; }
void LfvcTauItem() {
  if (Family() != 0) return;
  const int32_t v = int32_t(W::Value(LFVCVmembTau));
  // The list runs against the codes: entry 2 sets code 5 and entry 6 sets code 1. Entries 0 and 1
  // both set code 0, which LfvcTauShow shows as entry 0.
  KorvControl::SetLfvc(v > 1 ? 7 - v : 0);
}
void LfvcTauShow() {
  if (Family() != 0) return;
  W::SetValue(LFVCVmembTau, S().Lfvc != 0 ? 7 - S().Lfvc : 0);
}
void LfvcItem() { KorvControl::SetLfvcTarget(gState.lfvc); }
void LfvcShow() { gState.lfvc = S().LfvcVMemb; }
void VmembToLfvcItem() {
  const double h = legacy::Amplifier::GetHolding();
  // With inverted polarity the sign of the holding is turned before it becomes the target: a
  // holding of -70 gives 70.
  gState.lfvc = legacy::Amplifier::InvertedPolarity() ? -h : h;
  KorvControl::SetLfvcTarget(gState.lfvc);
  W::Redraw(LFVCVmemb);
}
void VmonToLfvcItem() {
  // The clamp keeps the item number within the eight monitor fields that start at Vmon1, whatever
  // amplifier index is stored.
  gState.lfvc = W::Value(Vmon1 + std::clamp(gState.lfvcAmplifier, 0, 7));
  KorvControl::SetLfvcTarget(gState.lfvc);
  W::Redraw(LFVCVmemb);
}
void CapTrackItem() {
  if (!Software()) {
    // Tracking needs software control and a delay time; if either is absent the tick is taken
    // back. When it starts, one C-slow compensation runs at once, because the first timed one
    // comes a full delay later.
    W::SetValue(CapTrack, 0);
  } else if (W::Value(CapTrack) != 0) {
    if (StartCapTrackTimer())
      AutoCSlow();
    else
      W::SetValue(CapTrack, 0);
  } else if (S().CommonFlag) {
    // Switching off calls RestoreIfSaved because the measurements made by CapTrackTick do not call
    // it themselves.
    Korv4Measure::RestoreIfSaved();
  }
  ModDialog::Refresh(D());
}
void RetryCFastItem() { RetryAutoCFast(); }
void RetryCSlowItem() { RetryAutoCSlow(); }
void AutoCFastItem() { AutoCFast(); }
void AutoCSlowItem() { AutoCSlow(); }
void AutoRsCompItem() { AutoRsComp(); }
void GainItem() { GainUp(); }

}  // namespace

State& GetState() { return gState; }
void Reset() { gState = State{}; }

// Connects the window's items with their variables and procedures. Items without a refresh
// procedure, such as CCGain and ElectrMode, get their gState copy from the working state just
// before they are bound; otherwise they would begin with an outdated value.
void BindItems() {
  // A time of 0 is already past, so tracking that is found switched on without a started timer
  // measures at the first tick, and the schedule then continues from the current time.
  gState.nextTrackTime = 0;
  const bool y = KorvControl::IsOptionY();
  Bind(AmplItem::AutoCSlow, nullptr, &AutoCSlowItem);
  Bind(AmplItem::AutoCFast, nullptr, &AutoCFastItem);
  Bind(AmplItem::Reset, nullptr, &ResetItem);
  Bind(AmplInfo, nullptr, &AmplInfoItem);
  Bind(Initialize, nullptr, &InitializeItem);
  Bind(Calibrate, nullptr, &CalibrateItem);
  Bind(FullTest, nullptr, &FullTestItem);
  Bind(SaveTest, nullptr, &SaveTestItem);
  Bind(PrintTest, nullptr, &PrintTestItem);
  Bind(JoinUnits, nullptr, &JoinUnitsItem);
  Bind(SplitUnits, nullptr, &SplitUnitsItem);
  Bind(StateReport, nullptr, &StateReportItem);
  Bind(CSlowError, nullptr, &RetryCSlowItem);
  Bind(CFastError, nullptr, &RetryCFastItem);
  for (int32_t i : {CSlowError, CFastError})
    if (ModDialog::ItemRecType* item = W::Item(i); item && item->ItemKind != ModDialog::kNone)
      item->Executable = true;  // a click on the indicator repeats the compensation
  Bind(CapTrack, nullptr, &CapTrackItem);
  gState.ccGain = S().CcGainIndex;
  Bind(CCGain, &gState.ccGain, &CCGainItem);
  gState.ccSpeed = S().CcFast;
  Bind(CCSpeed, &gState.ccSpeed, &CCSpeedItem);
  Bind(GentleSwitch, &gState.gentleSwitch, nullptr);
  // Selector items are bound only for the amplifiers set up, with the count held between 1 and 8
  // so that the item numbers stay in the selector's range.
  if (legacy::Amplifier::MultiAmplifier())
    for (int32_t n = 0; n < std::clamp<int32_t>(V().amplBoards, 1, 8); ++n)
      Bind(Ampl1 + n, nullptr, &AmplSelectorItem);
  gState.electrodeMode = S().ElectrodeMode;
  Bind(ElectrMode, &gState.electrodeMode, &ElectrModeItem);
  Bind(CSlowRange, &gState.cslowRange, &CSlowRangeItem, &CSlowRangeShow);
  Bind(Gain, nullptr, &GainItem, &GainShow);
  Bind(Filter1, &gState.filter1, &Filter1Item, &Filter1Show);
  Bind(ExtScale, nullptr, &ExtScaleItem, &ExtScaleRefresh);
  Bind(GapJuncMode, nullptr, &GapJuncItem, &GapJuncShow);
  Bind(ExtStimInput, nullptr, &ExtStimInputItem, &ExtStimInputShow);
  // With option Y the Rs items stay unbound; SetRsBindings returns at once for the same condition.
  if (!y) {
    Bind(AmplItem::AutoRsComp, nullptr, &AutoRsCompItem);
    Bind(RsOff, nullptr, &RsOffItem);
    Bind(RsMode, nullptr, &RsModeItem, &RsModeShow);
    gState.rsFraction = S().RsFraction;
    gState.rsPrediction = S().RsFractionSet;
    SetRsBindings();
    Bind(RsPredictOn, &gState.predictionOn, &RsPredictOnItem);
  }
  Bind(RSeries, nullptr, &RSeriesItem, &RSeriesShow);
  Bind(CSlow, &gState.cslow, &CSlowItem, &CSlowShow);
  // These two fields are bound straight to the working state, with no gState copy and no change
  // procedure, so an edit makes no KorvControl call.
  Bind(CSlow2, &S().CSlow2, nullptr);
  Bind(RSeries2, &S().RSeries2, nullptr);
  Bind(GetCSlow2, nullptr, &GetCSlow2Item);
  Bind(CFastTau, nullptr, &CFastTauItem, &CFastTauShow);
  Bind(CFastTot, nullptr, &CFastTotItem, &CFastTotShow);
  Bind(Ljunc, nullptr, &LjuncItem, &LjuncShow);
  Bind(AmplItem::AutoGLeak, nullptr, &AutoGLeakItem);
  Bind(TrackGLeak, nullptr, &TrackGLeakItem);
  Bind(GLeak, &gState.gleak, &GLeakItem, &GLeakShow);
  Bind(LFVCVmembTau, nullptr, &LfvcTauItem, &LfvcTauShow);
  Bind(LFVCVmemb, &gState.lfvc, &LfvcItem, &LfvcShow);
  Bind(VmembToLFVCVmemb, nullptr, &VmembToLfvcItem);
  Bind(VmonToLFVCVmemb, nullptr, &VmonToLfvcItem);
  Bind(Filter2, nullptr, &Filter2Item, &Filter2Show);
  gState.f2Response = S().Filter2Kind;
  Bind(F2Response, &gState.f2Response, &F2ResponseItem, &F2ResponseShow);
  const bool lfvc = S().HasTrueCc != 0;
  // The LFVC target and the two buttons that copy a potential into it are usable only if the state
  // reports HasTrueCc.
  for (int32_t i : {LFVCVmemb, VmembToLFVCVmemb, VmonToLFVCVmemb}) W::SetEnabled(i, lfvc);
  if (ModDialog::ItemRecType* item = W::Item(F2Response); item && item->ItemKind != ModDialog::kNone)
    item->TotalLength = S().HasExtStimRange ? 10 : 8;
  Call(L().debugBindItems);
  UpdateGainEntries();
}

// Must run again whenever the clamp mode or predictionOn changes, as SetRecordingMode and
// RsPredictOnItem do, since both decide through Exchanged which variable belongs to which field.
void SetRsBindings() {
  if (KorvControl::IsOptionY()) return;
  if (Exchanged()) {
    Bind(RsComp, &gState.rsPrediction, &RsCompItem);
    Bind(RsPrediction, &gState.rsFraction, &RsPredictionItem);
  } else {
    Bind(RsComp, &gState.rsFraction, &RsCompItem);
    Bind(RsPrediction, &gState.rsPrediction, &RsPredictionItem);
  }
}

void ApplyRsSettings() {
  if (gState.predictionOn)
    KorvControl::SetRsCompensation(gState.rsFraction, gState.rsPrediction, true);
  else
    KorvControl::SetRsCompensation(gState.rsFraction, gState.rsPrediction, false);
  // Both fields are redrawn because an edit of one may have raised the other to 0.01.
  Redraw({RsComp, RsPrediction});
  IOPorts::RefreshRsValue();
}

// Recording and clamp mode.

void SetRecordingMode(uint8_t mode) {
  // Mode 4 is current clamp, the others are voltage clamp modes. The family's part switches the
  // clamp and exchanges the holding value; the common part after it renews list entries, monitor
  // channels and the output holding, and lets the panel apply the mode. With the window closed
  // nothing happens.
  if (!Open()) return;
  AmplPanel::State& p = AmplPanel::GetState();
  if (p.searchMode) {
    p.searchMode = 0;
    W::Redraw(SearchMode);
  }
  const uint8_t family = Family();
  double& holding = legacy::Amplifier::HoldingVariable();
  if (family != 0 && family != 3) {
    const KorvStorage::WriteLock lock;
    if (mode == 4) {
      // previousModeCC keeps the saved holding intact when mode 4 is chosen twice. From a holding
      // of -70 the first call stores -70 and sets 0; a second call changes neither, and the way
      // back restores -70. Without the test the second call would store 0.
      if (!p.previousModeCC) gState.heldVc = holding, holding = 0;
      S().Mode = 2;
    } else {
      if (p.previousModeCC) holding = gState.heldVc;
      S().Mode = 1;
    }
  } else if (family == 0) {
    if (Software()) KorvControl::SetExternalStimulus(0, 0);
    if (mode != 4) {
      // Read before SetClampMode, which changes the mode that InCc looks at. The stored holding is
      // taken back only on leaving current clamp; a change between voltage clamp modes keeps the
      // present one.
      const bool fromCc = InCc();
      SetClampMode(1);
      if (fromCc) holding = legacy::Amplifier::InvertedPolarity() ? -S().VHoldSet : S().VHoldSet;
    } else if (!InCc()) {
      // The way to current clamp passes quietly through mode 3, so that the holding is updated
      // under that mode. The queue is then flushed and waited for before gain and clamp are
      // switched.
      legacy::Amplifier::SetRecordingModeQuiet(3);
      legacy::Amplifier::UpdateHolding();
      legacy::Amplifier::SetRecordingModeQuiet(4);
      QUIBCache::FlushAndWait(0.15);
      const int32_t cc = S().CcGainIndex;
      // Current clamp gain codes 0 and 1 need gain range 1, the others range 0. This must come
      // before SetClampMode, because SetGain refuses a range change in current clamp. The step
      // moves to the near end of the new range: from range 0 to 1 it becomes 0, from range 2 to 1
      // it becomes 5, and within the same range it stays.
      const int32_t range = cc <= 1 ? 1 : 0;
      const int32_t r0 = S().GainRange;
      const int32_t index = range > r0 ? 0 : (range < r0 ? 5 : S().GainStep);
      SetGain(range, index);
      SetClampMode(2);
      // The state's hold value is rescaled for the holding variable: 5e-11 becomes 0.05.
      holding = S().CcHold / 1e-9;
    }
    // The clamp mode has changed, and with it possibly the variables behind the two Rs fields.
    SetRsBindings();
  }
  W::UpdateListEntries(true);
  UpdateMonitorChannels();
  legacy::Amplifier::UpdateHolding();
  Call(L().stopSound);
  AmplPanel::ApplyMode(mode);
  UpdateAmplLabel(S().AmplifierNumber, false);
  // Set last, because the branches above still need to know the mode being left.
  p.previousModeCC = mode == 4;
  // The debug items follow the clamp mode (the CC offset calibration only in current clamp).
  Debug();
}

void SetClampMode(int32_t mode) {
  // The gentle switch measures the present current (to current clamp) or potential (to
  // voltage clamp) first, so that the membrane potential does not jump.
  const bool gentle = gState.gentleSwitch != 0;
  if (mode == 2) {
    // Rs compensation is remembered because the switch to current clamp may change it; if it did,
    // the earlier setting is put back.
    const bool rsWasOn = S().RsOn != 0;
    if (gentle) {
      Korv4Measure::SwitchModeTracking(2);
    } else {
      // The hold current is zeroed before the mode switch, so that an old value is not injected at
      // the moment of switching.
      KorvControl::SetCcHold(0);
      KorvControl::SetMode(2);
    }
    if ((S().RsOn != 0) != rsWasOn) KorvControl::SetRsOn(rsWasOn);
  } else if (gentle) {
    Korv4Measure::SwitchModeTracking(1);
  } else {
    KorvControl::SetMode(1);
  }
}

void UpdateAmplLabel(int32_t amplifier, bool force) {
  if (Family() != 0 || !legacy::Amplifier::MultiAmplifier()) return;
  if (!V().showAmplState && !force) return;
  if (amplifier < 0 || amplifier > 7) return;
  static const char* const kModes[] = {". Ampl: InOut", ". Ampl: OnCell", ". Ampl: OutOut",
                                       ". Ampl: WholeCell", ". Ampl: CClamp"};
  std::string caption = std::to_string(amplifier + 1);
  // With the state shown, amplifier index 1 in mode 4 reads "2. Ampl: CClamp". With it hidden, or
  // for a mode above 4, only the number is left.
  const uint8_t mode = RecMode();
  if (V().showAmplState && mode <= 4) caption += kModes[mode];
  W::SetCaption(Ampl1 + amplifier, caption.c_str());
  W::Redraw(Ampl1 + amplifier);
}

void UpdateAmplLabels() {
  // The call is forced so that captions also return to the bare number when showAmplState is off.
  for (int32_t a = 0; a < std::clamp<int32_t>(V().amplBoards, 1, 8); ++a) UpdateAmplLabel(a, true);
}

// Filters.

bool BandwidthChanged(double bandwidth) {
  const double b = V().bandwidth.Value;
  if (!(b > 0)) return false;  // no bandwidth known: nothing to compare with
  // The change is relative to the bandwidth in use: from 10000, a request for 10400 does not count
  // and one for 10600 does.
  return std::fabs(bandwidth - b) / b > 0.05;
}

// A change is due when filter 1 or the known bandwidth is more than 5 percent away from the
// request. It is also due when the record is still on response 2, which SetFilterForBandwidth
// picks above 15100, although the request is at or below that.
bool FilterChangeNeeded(const KorvState& record, double bandwidth) {
  const double f1 = record.Filter1Frequency;
  if (f1 > 0 && std::fabs(f1 - bandwidth) > 0.05 * f1) return true;
  if (BandwidthChanged(bandwidth)) return true;
  return record.Filter2Kind == 2 && bandwidth <= 15100;
}

// Sets the filters for a wanted bandwidth on whichever amplifier family is active. Unless force is
// set, a bandwidth that is already close enough is left alone. Branches that set nothing clear
// refresh, so the Filter2 field is redrawn only after a change.
void SetFilterForBandwidth(double b, bool selectMonitor, bool force, bool refresh) {
  const uint8_t family = Family();
  if (family == 0) {
    if (force || FilterChangeNeeded(S(), b)) {
      // With Rs compensation on or in current clamp, filter 1, the response and the monitor keep
      // their settings and only the bandwidth is set.
      if (!(S().RsOn || InCc())) {
        // The start values are for wide bandwidths: filter 1 entry 0, response 2 and monitor
        // selection -3, the multiplexer. A request for 40000 keeps them, 20000 changes only filter
        // 1 to entry 1, 10000 takes entry 1 with the preferred response and the AdTest channel,
        // and 5000 does the same with entry 2.
        int32_t f = 0, d = 2, e = -3;
        const int32_t imon2 = S().AdTest;
        if (b <= 50 && KorvControl::IsOptionY()) {
          f = 3, d = S().Filter2Kind, e = imon2;
        } else if (b > 30100) {
          f = 0;
        } else if (b > 15100) {
          f = 1;
        } else {
          f = b > 8100 ? 1 : 2;
          // Response 2 belongs to the wide bandwidths, so as a preference it is replaced by 0
          // here.
          d = gState.preferredResponse == 2 ? 0 : gState.preferredResponse;
          e = imon2;
        }
        if (!S().HasVFilter) {
          // Without a V filter the path is chosen by the monitor selection instead of the
          // response. If the caller does not allow the monitor to change, filter 1 goes no wider
          // than entry 1.
          if (selectMonitor && AmplPanel::GetState().monitorSelection != e)
            AmplPanel::SelectMonitor(e, refresh);
          else if (!selectMonitor && f == 0)
            f = 1;
        } else if (d != S().Filter2Kind) {
          KorvControl::SetFilter2Kind(d);
          W::UpdateFilter2Enable(false);
          if (refresh) W::Redraw(F2Response);
        }
        if (f != S().Filter1) {
          KorvControl::SetFilter1(f);
          if (refresh) W::Redraw(Filter1);
        }
      }
      KorvControl::SetBandwidth(b);
    } else {
      refresh = false;
    }
  } else if (family == 3) {
    if (force || BandwidthChanged(b))
      AmplDrivers::Do(AmplDrivers::vesk().setCurrentFilter, b);
    else
      refresh = false;
  } else if (V().activeAmpl == 6 && (force || (family == 1 && BandwidthChanged(b)))) {
    // The remote filter call takes no argument, so the wanted bandwidth has to be in the settings
    // before it.
    V().bandwidth.Value = b;
    AmplDrivers::Do(AmplDrivers::remote().setFilter);
  } else {
    refresh = false;
  }
  if (refresh) W::Redraw(Filter2);
}

void SetVFilterForBandwidth(double b, int32_t amplifier, const KorvState& record, bool refresh) {
  const double v = record.VFilterBandwidth;
  // Compared with the given record's own bandwidth and not with the current amplifier's. Written
  // as a negation, the test also returns for a value that is not a number.
  if (!(std::fabs(b - v) > 0.05 * v)) return;
  // KorvControl sets the current amplifier, so the wanted one is selected first; it stays selected
  // afterwards.
  if (S().AmplifierNumber != amplifier) SelectAmplifierAndProbe(amplifier, S().SelectorPosition);
  KorvControl::SetVFilterFrequency(b);
  if (refresh) W::Redraw(Filter2);
}

void SelectAmplifierAndProbe(int32_t amplifier, int32_t probe) {
  KorvControl::SelectAmplifier(amplifier);
  KorvControl::SelectProbe(probe);
}

// Gain.

void GainItemValue() {
  if (Family() == 3) return;
  // Each range takes seven list entries, though steps run only from 0 to 5: range 1 with step 3 is
  // entry 10, and entry 6 between two ranges is no gain. ApplyGainItem divides by 7 to get range
  // and step back.
  W::SetValue(Gain, S().GainRange * 7 + S().GainStep);
}

void StepGain(bool up) {
  const int32_t n = W::EntryCount(Gain);
  const int32_t v = int32_t(W::Value(Gain));
  if (up && v < n - 1) W::SetValue(Gain, v + 1);
  if (!up && v > 0) W::SetValue(Gain, v - 1);
  // Only one entry is moved here; ApplyGainItem passes over a disabled one in the same direction.
  ApplyGainItem(up, true);
}

void GainUp() {
  // The item already holds the chosen entry, so "up" does not raise the gain; it only tells which
  // way to go from a disabled entry.
  ApplyGainItem(true, true);
  Debug();
}

// With fromList the window's entry is sent to the amplifier. Without it the gain was already
// changed elsewhere, as by a tracking measurement, and only the display catches up. Both ways end
// by renewing monitor channels, readings and clipping.
void ApplyGainItem(bool up, bool fromList) {
  if (!Open()) return;
  const uint8_t family = Family();
  if (fromList && W::IsList(Gain)) {
    const int32_t n = W::EntryCount(Gain);
    auto usable = [&](int32_t e) {
      // Entries count from 0 here but from 1 in ListEntryEnabled.
      return e >= 0 && e < n && ModDialog::ListEntryEnabled(D(), Gain, e + 1);
    };
    const int32_t step = up ? 1 : -1;
    int32_t i = std::clamp(int32_t(W::Value(Gain)), 0, std::max(n - 1, 0));
    // A disabled entry (a separator, or a gain the mode does not allow) moves one entry in the
    // direction of the step, then back against it to the nearest enabled entry. The ends of
    // the list bound both moves; with no enabled entry the gain stays.
    if (!usable(i)) i = std::clamp(i + step, 0, std::max(n - 1, 0));
    // Going up from entry 5 lands on 6, moves to 7 and takes it if enabled. If not, the search
    // goes back over 6 to 5, and only when nothing from 7 down is enabled does the second loop
    // look from 8 upward.
    int32_t found = -1;
    for (int32_t e = i; e >= 0 && e < n && found < 0; e -= step)
      if (usable(e)) found = e;
    for (int32_t e = i + step; e >= 0 && e < n && found < 0; e += step)
      if (usable(e)) found = e;
    if (found < 0) {
      GainItemValue();
    } else {
      i = found;
      if (family == 3) {
        W::SetValue(Gain, i);
        AmplDrivers::Do(AmplDrivers::vesk().setGain);
      } else {
        SetGain(i / 7, i % 7);
        // SetGain may refuse, for example a range change in current clamp, so the item is set
        // again from the state and shows the gain really in force.
        GainItemValue();
      }
    }
  }
  if (!fromList) {
    GainItemValue();
    Call(L().showGain);
    W::Redraw(Gain);
    if (family != 3) W::UpdateCSlowRangeEntries();
  }
  UpdateMonitorChannels();
  IOPorts::RefreshMonitors(0.0, true, false, false, true);
  UpdateClipping();
}

void SetGain(int32_t range, int32_t index) {
  // A range outside 0 to 2 or a step outside 0 to 5 is ignored without a message; this also
  // catches the seventh entry of a range.
  if (range < 0 || range > 2 || index < 0 || index > 5) return;
  // A reference, not a copy: the comparisons below see what the preceding KorvControl calls have
  // changed.
  const KorvState& s = S();
  if (range != s.GainRange && InCc()) {
    WriteError("Gain Range cannot be changed while in Current Clamp Mode!");
    return;
  }
  // The gain is lowered before and raised after the range switch.
  if (index < s.GainStep) KorvControl::SetGainStep(index);
  // From range 0, step 4 to range 1, step 1 the step drops to 1 first and the range follows. From
  // step 1 to step 4 the range changes first. Thus a high step is never combined with the range
  // being left or entered on the way.
  if (range != s.GainRange) KorvControl::SetGainRange(range);
  if (index > s.GainStep) KorvControl::SetGainStep(index);
  // C-slow range 3 is not kept together with gain range 2; it falls back to 2 and the fields that
  // depend on it are renewed.
  if (s.CSlowRange == 3 && s.GainRange == 2) {
    KorvControl::SetCSlowRange(2);
    CSlowRangeChanged();
    W::Redraw(CSlowRange);
  }
  AmplPanel::UpdateVzeroDac();
  Redraw({Vzero, RsComp, GLeak});
  W::UpdateListEntries(true);
}

void UpdateGainEntries() {
  if (Family() == 3) return;
  KorvInit::EnableGainEntries();
}

void SetCCGain(int32_t code) {
  // The external stimulus scale belongs to the old gain, so it is set to 0 before a different gain
  // takes effect.
  if (code != S().CcGainIndex) KorvControl::SetCcExtStimScale(0);
  KorvControl::SetCcGain(code);
  // Read back, so the item shows the index in the state even if the code was not accepted.
  gState.ccGain = S().CcGainIndex;
  AmplPanel::SetCCPulseFormat();
  ModDialog::NormalizeValues(D());
  UpdateMonitorChannels();
  Debug();
  if (InCc()) {
    W::Redraw(IHold);
    Call(L().syncAmplitudes);
  }
}

// Clipping.

void UpdateClipping() {
  if (!Open() || !W::Defined(Clipping1)) return;
  const uint8_t family = Family();
  uint16_t bits = gState.clippingBits;
  if (family == 0 && Software()) {
    if (Boards::State() != 0)
      bits = KorvControl::ReadClipping();
    else
      bits = uint16_t(bits & ~(1u << S().AmplifierNumber));
  } else if (family == 2) {
    bits = AmplDrivers::Ask(AmplDrivers::remote().isClipping, false) ? 1 : 0;
  } else {
    return;
  }
  gState.clippingBits = bits;
  if (legacy::Amplifier::MultiAmplifier() && W::Defined(Clipping2)) {
    for (int32_t n = 0; n < std::clamp<int32_t>(V().amplBoards, 1, 8); ++n) {
      const bool on = (bits >> n) & 1;
      // Marks that already show the right state are skipped to save redrawing. On a change the
      // clipping mark and the current reading swap visibility.
      if ((W::Value(Clipping1 + n) != 0) == on) continue;
      W::SetValue(Clipping1 + n, on);
      W::SetVisible(Clipping1 + n, on);
      W::SetVisible(Ipip1 + n, !on);
      Redraw({Clipping1 + n, Ipip1 + n, Ampl1 + n});
    }
  } else {
    const bool on = bits != 0;
    if ((W::Value(Clipping1) != 0) == on) return;
    W::SetValue(Clipping1, on);
    W::SetVisible(Clipping1, on);
    W::SetVisible(Ipip1, !on);
    Redraw({Clipping1, Ipip1});
  }
}

// Clears the marks in the window but not gState.clippingBits, so a following UpdateClipping judges
// by the bits anew.
void ClearClipping() {
  if (legacy::Amplifier::MultiAmplifier()) {
    for (int32_t n = 0; n < std::clamp<int32_t>(V().amplBoards, 1, 8); ++n) {
      W::SetValue(Clipping1 + n, 0);
      W::SetVisible(Clipping1 + n, false);
      W::Redraw(Ampl1 + n);
    }
  } else {
    W::SetValue(Clipping1, 0);
    W::Redraw(Clipping1);
  }
}

// External stimulus.

double NormalizeExtScale(double value) {
  // Magnitudes below 1e-4 count as off, smaller ones than 0.01 are raised to it and larger ones
  // than 1 are cut: 0.00005 gives 0, 0.003 gives 0.01, -3 gives -1.
  double m = std::fabs(value);
  if (m < 1e-4)
    m = 0;
  else if (m <= 0.01)
    m = 0.01;
  else if (m > 1)
    m = 1;
  return value < -1e-6 ? -m : m;
}

void ApplyExtScale() {
  if (Family() != 0 || !Software()) return;
  // Inverted polarity turns the sign of the voltage clamp scale only; the current clamp scale is
  // instead converted with CcScale.
  if (!InCc())
    KorvControl::SetExtStimScale(legacy::Amplifier::InvertedPolarity() ? -gState.vcExtScale
                                                                      : gState.vcExtScale);
  else
    KorvControl::SetCcExtStimScale(gState.ccExtScale * KorvControl::CcScale());
}

void ExtScaleRefresh() {
  if (Family() != 0 || !W::Defined(ExtScale)) return;
  W::SetValue(ExtScale, InCc() ? gState.ccExtScale : gState.vcExtScale);
  if (legacy::Amplifier::MultiAmplifier()) {
    // In a multi-amplifier set-up the common stimulus leaves the field at 0 and disabled.
    // Otherwise it can be edited only in state 2, with Mux other than 11, and in current clamp
    // only for kKorv4.
    const int32_t state = S().ExtStimState;
    if (state == 1) {
      W::SetValue(ExtScale, 0);
      W::SetEnabled(ExtScale, false);
    } else {
      W::SetEnabled(ExtScale, state == 2 && S().Mux != 11 &&
                                  (S().TypeCode == AmplDefs::kKorv4 || !InCc()));
    }
    W::Redraw(ExtStimInput);
  }
}

void SetCommonStim(int32_t state) {
  const int32_t da = S().ExtStimDa;
  // The I/O table has an entry only for DA 0 to 7; for other numbers the table is left alone but
  // the output below is still set.
  if (da >= 0 && da < 8) {
    SetupDialog::IoChannel& c = SetupDialog::IoChannelTable()[da];
    if (state == 1) {
      std::snprintf(c.title, sizeof c.title, "%s", "CommonStim");
      // The factor is the reciprocal of the stimulus scale: 0.1 gives 10, and a scale of 0 gives 1
      // to avoid the division. Leaving state 1 returns the plain title and the theoretical factor
      // and offset of the DA.
      c.factor = V().vcStimScale != 0 ? 1 / V().vcStimScale : 1;
      c.offset = 0;
    } else {
      std::snprintf(c.title, sizeof c.title, "Dac%d", int(da));
      c.factor = V().dacTheo[da].Factor;
      c.offset = V().dacTheo[da].Offset;
    }
    std::snprintf(c.unit, sizeof c.unit, "%s", "V");
  }
  ApplyExtStimOutput(state);
}

void ApplyExtStimOutput(int32_t state) {
  // State 0 sends a scale of 0, state 1 the common scale, and other states the scale of the
  // present clamp mode. Inverted polarity turns the sign in each case.
  double scale = 0;
  if (state == 1)
    scale = gState.gapScale;
  else if (state != 0)
    scale = InCc() ? gState.ccExtScale : gState.vcExtScale;
  if (legacy::Amplifier::InvertedPolarity()) scale = -scale;
  KorvControl::SetExternalStimulus(scale, state);
}

// Other items.

void CSlowRangeChanged() {
  RSeriesShow();
  Redraw({CSlowRange, CSlow, RSeries, GLeak});
  SetCSlowError(false);
}

double StimFilterChanged() {
  // Sends the flag already set in the state through KorvControl; the frequency is read afterwards,
  // so the caller gets the one now in force.
  KorvControl::SetStimFilter(S().StimFilter != 0);
  return S().StimFilterFrequency;
}

void VmonX100Changed() {
  // Both old values must be read before the switch, as the new voltage scale is the old one times
  // the ratio of the factors: 2 with a factor going from 0.1 to 0.01 becomes 0.2. An old factor of
  // 0 leaves the scale unchanged.
  const double v = L().voltageScale ? L().voltageScale() : 0;
  const double s = V().vmonInScale;
  KorvControl::SetVmon100(S().Vmon100 != 0);
  V().vmonInScale = KorvControl::UpdateVmonFactors();
  UpdateMonitorChannels();
  if (L().setVoltageScale && s != 0) L().setVoltageScale(v / s * V().vmonInScale);
}

// Automatic compensation.

void AutoCFast() {
  if (!Software()) return;
  const bool ok = Korv4Measure::AutoCFast();
  Redraw({CFastTot, CFastTau});
  SetCFastError(!ok);
}

void AutoCSlow() {
  if (!Software()) return;
  const int32_t before = S().CSlowRange;
  bool ok = false;
  // With CommonFlag set the saved state is left for the end of tracking, where CapTrackItem
  // restores it; otherwise it is restored directly after the measurement.
  if (S().CommonFlag) {
    ok = Korv4Measure::AutoCSlow(false);
  } else {
    ok = Korv4Measure::AutoCSlow(true);
    Korv4Measure::RestoreIfSaved();
  }
  // Applies only if C-slow was off before and the search ended in range 1: a result above the
  // lower limit of range 2 moves on to that range.
  if (before == 0 && ok && S().CSlowRange == 1) {
    double lower = 0, gmax = 0;
    KorvControl::CSlowLimits(2, lower, gmax);
    if (S().CSlow > lower) KorvControl::SetCSlowRange(2);
  }
  RSeriesShow();
  Redraw({CSlowRange, CSlow, RSeries, GLeak, GetCSlow2, SubtractCSlow2, RsMode, RsComp,
          RsPrediction});
  SetCSlowError(!ok);
}

bool MeasureGLeak() { return Korv4Measure::AutoGLeak(); }

bool AutoGLeak() {
  const bool ok = MeasureGLeak();
  Redraw({GLeak, AmplItem::AutoGLeak});
  // The settings' copy and the reading follow the state even after a failed search; the result is
  // returned so that the caller decides whether to report it.
  V().gLeak.Value = S().GLeak;
  IOPorts::RefreshGLeak();
  return ok;
}

void AutoRsComp() {
  if (RecMode() != legacy::Amplifier::WholeCell) {
    WriteError("AutoRsComp in Whole cell mode only.");
    return;
  }
  const Settings::AmplParams& p = V().amplParams;
  // A failure is reported only if the measurement left a state other than 0. The fraction is then
  // read back in either case, so that gState agrees with the amplifier.
  if (!Korv4Measure::AutoRsComp(p.Ampl_RsCompOvershoot, p.Ampl_RsCompBackoff) &&
      Korv4Measure::State() != 0)
    TellFailedSearch("AutoRsComp");
  gState.rsFraction = S().RsFraction;
  Redraw({RsMode, RsComp, RsPrediction});
}

void RetryAutoCFast() {
  AutoCFast();
  W::Redraw(AmplItem::AutoCFast);
}

void RetryAutoCSlow() {
  AutoCSlow();
  W::Redraw(AmplItem::AutoCSlow);
}

void SetCFastError(bool flag) {
  // Redraws only when the mark really changes, so repeated tracking runs do not make it flicker.
  if ((W::Value(CFastError) != 0) == flag) return;
  W::SetValue(CFastError, flag);
  W::Redraw(CFastError);
}

void SetCSlowError(bool flag) {
  if ((W::Value(CSlowError) != 0) == flag) return;
  W::SetValue(CSlowError, flag);
  W::Redraw(CSlowError);
}

// Tracking.

bool StartCapTrackTimer() {
  const double delay = W::Value(Delay);
  // A delay of zero or less is refused with a beep and an alert, and the caller must then clear
  // its own tick. On success the first timed run comes one delay from now.
  if (!(delay > 0)) {
    CoreEntries::Get().beep();
    CoreEntries::Get().alertOk("You must set a DELAY time beforehand!");
    return false;
  }
  gState.nextTrackTime = DateTime::Now() + delay;
  return true;
}

// Meant to be called repeatedly; it returns at once until the next time is reached. Then it
// measures C-slow, leak or both and, if the settings ask for it, writes one line with the results.
void CapTrackTick() {
  if (!Open() || !Software()) return;
  const bool capTrack = W::Value(CapTrack) != 0, leak = W::Value(TrackGLeak) != 0;
  const double delay = W::Value(Delay);
  if (!(capTrack || leak) || !(delay > 0)) return;
  const double now = DateTime::Now();
  if (now < gState.nextTrackTime) return;
  // The delay is added to the planned time, not to the present one, so late ticks do not add up:
  // due at 100 with a delay of 10 and run at 100.3, the next is due at 110.
  gState.nextTrackTime += delay;
  const bool write = V().amplParams.Ampl_WriteCapTrack;
  if (capTrack) {
    // Noted before the measurement, which may change the gain; if it did, the window is brought up
    // to date below without setting the gain again.
    const int32_t range = S().CSlowRange, gainRange = S().GainRange, gainStep = S().GainStep;
    const bool ok = Korv4Measure::AutoCSlow(true);
    if (write) W::Redraw(AmplItem::AutoCSlow);
    SetCSlowError(!ok);
    if (range != 0)
      Redraw({CSlow, RSeries});
    else
      CSlowRangeChanged();
    if (gainRange != S().GainRange || gainStep != S().GainStep) ApplyGainItem(true, false);
  }
  if (leak) AutoGLeak();
  // After a long pause the plan would lie in the past and cause a burst of runs. At 125 with 110
  // planned, the schedule restarts from the present time.
  if (now > gState.nextTrackTime) gState.nextTrackTime = DateTime::Now() + delay;
  if (!write) return;
  char line[128];
  int32_t n = 0;
  auto add = [&](const char* format, double x) {
    // snprintf returns the length the text would have needed, so n can pass the end of the line.
    // The test then keeps later pieces from writing at all.
    if (n < int32_t(sizeof line) - 1)
      n += std::snprintf(line + n, sizeof line - size_t(n), format, x);
  };
  // Scales by thousands and picks the prefix: 2.5e-8 takes three steps to 25 and prints with "n".
  // The limits of -5 and 3 keep the index within the nine prefixes, and 0 is printed without
  // scaling.
  auto addEng = [&](double x, const char* unit) {
    static const char* const kPrefix = "fpnum kMG";
    int32_t e = 0;
    double m = x;
    while (m != 0 && std::fabs(m) < 1 && e > -5) m *= 1000, --e;
    while (std::fabs(m) >= 1000 && e < 3) m /= 1000, ++e;
    if (n < int32_t(sizeof line) - 1)
      n += std::snprintf(line + n, sizeof line - size_t(n), "%6.2f%c%s", m, kPrefix[e + 5], unit);
  };
  const auto timerStart = legacy::Amplifier::CurrentHooks().timerStart;
  // Counted from the timer's start if that hook is present, else the plain clock time.
  const double t = now - (timerStart ? timerStart() : 0);
  if (V().scientUnits) {
    add("%14.3f  ", t);
  } else {
    add("%.1f s  ", t);
  }
  if (capTrack) {
    if (V().scientUnits) {
      add("%12.4e  ", S().CSlow);
      add("%12.4e", S().GSeries);
    } else {
      add("%10.3fpF  ", S().CSlow * 1e12);
      addEng(S().GSeries, "S   ");
    }
  }
  if (leak) {
    if (V().scientUnits) {
      add("%12.4e", S().GLeak);
    } else {
      if (n < int32_t(sizeof line) - 1) n += std::snprintf(line + n, sizeof line - size_t(n), "leak: ");
      addEng(S().GLeak, "S ");
    }
  }
  ServiceHooks::Get().writeLine(line);
}

// Reset.

void ResetAmplifier() {
  KorvControl::ResetKeepingMeasured();
  Call(L().updateMenu);
  // The common follow-up is separate from the reset, so a reset made by another path can use it
  // too.
  AfterReset();
}

void AfterReset() {
  // The sound is stopped even with the window closed; all that follows needs its items.
  Call(L().stopSound);
  if (!Open()) return;
  // The quiet form is used because the amplifier has already been reset; ApplyModeItems then
  // brings the window's items in line with whole cell mode.
  legacy::Amplifier::SetRecordingModeQuiet(legacy::Amplifier::WholeCell);
  AmplPanel::GetState().modeLastApplied = 2;
  AmplPanel::GetState().searchMode = 0;
  W::SetValue(CapTrack, 0);
  AmplPanel::ApplyModeItems();
  Debug();
}

}  // namespace AmplCommon
