/*
 * Connects the items of the amplifier window to the settings, the control state and the drivers of
 * the amplifier families. The Bind functions attach change procedures to the items, and a user's
 * change then runs the matching handler, which updates the state, passes the value on and redraws
 * what depends on it. ApplyMode reshapes the panel after a change of recording mode. gState holds
 * what belongs to the panel itself, such as the pipette offset, the monitor selections and the
 * times of the last tracking and readout. Most handlers branch on Family(), since family 0 keeps
 * its offset and gain in the control state and family 3 takes its own path.
 */
#include "amplifier/control/AmplPanel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "acquisition/Boards.h"
#include "acquisition/GapFree.h"
#include "acquisition/IOPorts.h"
#include "amplifier/control/AmplCommon.h"
#include "amplifier/control/AmplDrivers.h"
#include "amplifier/control/AmplPanelLinks.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/AmplWindow.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/Korv4Measure.h"
#include "amplifier/control/KorvControl.h"
#include "amplifier/control/KorvStorage.h"
#include "app/PState.h"
#include "base/DateTime.h"
#include "base/ModDialog.h"
#include "base/RegistryLock.h"
#include "base/ServiceHooks.h"
#include "base/ZeroSearch.h"
#include "settings/Settings.h"
#include "settings/SetupDialog.h"
#include "settings/Setup.h"

namespace AmplPanel {
namespace {

using namespace AmplItem;
namespace W = AmplWindow;

State gState{};

Settings::Values& V() { return Settings::values(); }
KorvState& S() { return KorvStorage::WorkingState(); }
AmplPanelLinks::Table& L() { return AmplPanelLinks::Get(); }
uint8_t Family() { return PState::AmplKind(); }
uint8_t Mode() { return legacy::Amplifier::GetRecordingMode(); }
bool NoBoard() { return V().adBoard == Setup::kNoADBoard; }
bool NoBoardKorv300() { return Family() == 2 && NoBoard(); }
ModDialog::DialogRecType& D() { return W::Dialog(); }

void WriteError(const char* text) { ServiceHooks::Get().writeError(text); }
// Entries of the links table may be unset, so those without arguments or result are called through
// this test.
void Call(void (*proc)()) {
  if (proc) proc();
}
void Bind(int32_t i, void* variable, ModDialog::Proc change, ModDialog::Proc refresh = nullptr) {
  ModDialog::BindItem(D(), i, variable, change, refresh);
}
// Takes the change procedure off an item and keeps its variable and refresh procedure.
void ClearChange(int32_t i) {
  // The item is bound again with its own variable and refresh procedure. One that is missing or of
  // kind kNone is left alone.
  const ModDialog::ItemRecType* item = W::Item(i);
  if (!item || item->ItemKind == ModDialog::kNone) return;
  Bind(i, item->LRealPtr, nullptr, item->UpdateProc);
}

SetupDialog::IoChannel& IoChannel(int32_t entry) {
  // Clamping sends an entry outside the table to its first or last channel, so the returned
  // reference always lies inside it.
  return SetupDialog::IoChannelTable()[std::clamp(entry, 0, SetupDialog::kIoChannels - 1)];
}
SetupDialog::IoChannel& DaChannel(int32_t da) {
  return IoChannel(std::clamp(da, 0, Settings::kDacChannels - 1));
}
SetupDialog::IoChannel& AdChannel(int32_t ad) {
  // AD channels follow the DA channels in the shared table, so AD 0 is entry kDacChannels.
  return IoChannel(Settings::kDacChannels + std::clamp(ad, 0, Settings::kAdcChannels - 1));
}

void RefreshMonitors() { IOPorts::RefreshMonitors(0.0, true, false, false, true); }
void UpdateMonitorChannels() { Call(L().updateMonitorChannels); }
void ShowGain() { Call(L().showGain); }
void MonitorGainChanged() { Call(L().gainChanged); }

// The gain list's entries in mV/pA; the separators are 0.
constexpr double kGainList[20] = {0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0, 0.5, 1, 2,
                                  5, 10, 20, 0, 50, 100, 200, 500, 1000, 2000};
// The list is in mV/pA and the result in V/A, hence 1e9: entry 8 is 1 mV/pA and gives 1e9.
// Separators and entries outside the list give 0.
double Sensitivity(int32_t entry) {
  if (L().sensitivityOfGainCode) return L().sensitivityOfGainCode(entry);
  return entry >= 0 && entry < 20 ? kGainList[entry] * 1e9 : 0;
}

void SetDragItem(const char* unit, int32_t width, int32_t digits, double step, double range,
                 int32_t zeroMode) {
  // The range is symmetric: a range of 0.1 sets the limits to -0.1 and 0.1.
  if (L().setDragItem)
    L().setDragItem("PulseAmpItem", unit, 1, width, digits, step, -range, range, 1000, zeroMode);
}

void StimFilterItem() { AmplCommon::StimFilterChanged(); }
void Korv300AutoOffset() { AmplDrivers::Do(AmplDrivers::remote().korv300AutoOffset); }
void RefreshBandwidth() { IOPorts::RefreshBandwidth(); }

// The gain list's short caption.
void SetGainCaption() {
  // The lock is held from finding the item until its caption is written and marked as changed.
  RegistryLock::Guard lock;
  ModDialog::ItemRecType* item = W::Item(Gain);
  if (!item || item->ItemKind != ModDialog::kList) return;
  std::snprintf(item->Unit, sizeof item->Unit, "%s", " mV/pA");
  item->ItemChanged = true;
}

}  // namespace

State& GetState() { return gState; }
void Reset() { gState = State{}; }

// The guard.

const char* GuardLine(bool guarded, bool gapFree, bool acquiring, bool macroRunning) {
  // Gap-free acquisition is tested first and blocks a running macro too, whereas a series
  // acquisition lets macros through. The result is null when the item may act.
  if (!guarded) return nullptr;
  if (gapFree) return "Amplifier functions are NOT allowed during gap-free acquisition!";
  if (acquiring && !macroRunning) return "Function cannot run while acquiring a Series!";
  return nullptr;
}

// Returns true when the item must not act, after writing the reason. Without the link, executable
// items are guarded except Delay and StateReport.
bool RefuseDuringAcquisition(int16_t item) {
  bool guarded = false;
  if (L().isActiveItem) {
    guarded = L().isActiveItem(item);
  } else {
    const ModDialog::ItemRecType* r = W::Item(item);
    guarded = r && r->Executable && item != Delay && item != StateReport;
  }
  const char* line = GuardLine(guarded, guarded && GapFree::IsRunning(),
                               PState::Acquiring(), PState::RunningMacro());
  if (!line) return false;
  WriteError(line);
  return true;
}

// Bindings.

void BindCommonItems() {
  const uint8_t family = Family();
  if (family != 3) {
    if (family == 1 || family == 2 || family == 4) Bind(Ljunc, nullptr, &LjuncChanged);
    Bind(StimFilter, &S().StimFilter, &StimFilterItem);
  }
  // Family 2 without an AD board cannot sample the current input for a search, so its remote
  // driver does the offset.
  Bind(AmplItem::AutoZero, nullptr, NoBoardKorv300() ? &Korv300AutoOffset : &AutoZero);
  Bind(Vzero, &gState.pipetteOffset, &VzeroChanged);
  Bind(SearchMode, &gState.searchMode, nullptr);
  Bind(VmonX100, &S().Vmon100, &AmplCommon::VmonX100Changed);
  Bind(SaveRpip, nullptr, &CopyRmembToRpip);
  if (family == 3) AmplDrivers::Do(AmplDrivers::vesk().bindItems);
}

// The three readings go back to 0 even with the window closed. BindCommonItems binds some of the
// same items, among them SearchMode and StimFilter, so this has to run after it for the bindings
// made here to hold.
void BindKindItems() {
  V().sealResistance.Value = 0;
  V().rmsNoise.Value = 0;
  V().gLeak.Value = 0;
  if (!W::IsOpen()) return;
  const uint8_t family = Family();
  if (family != 3) Bind(AmplItem::Mode, nullptr, &ModeChanged, &ShowMode);
  double* holding = &legacy::Amplifier::HoldingVariable();
  // VHold and IHold share one variable, which holds a voltage or a current depending on the mode;
  // ApplyModeItems shows the one that fits.
  Bind(VHold, holding, &HoldingChanged);
  Bind(IHold, holding, &HoldingChanged);
  Bind(LastVHold, nullptr, &RestoreLastVHold);
  if (family == 2) {
    const AmplDrivers::Remote& remote = AmplDrivers::remote();
    Bind(Filter2, nullptr, &Filter2Changed);
    Bind(CFastTot, nullptr, remote.sendCFastItem);
    Bind(AutoCFast, nullptr, remote.autoCFastItem);
    Bind(CFastTau, nullptr, remote.sendCFastTauItem);
    Bind(CSlow, nullptr, remote.sendCSlowItem);
    Bind(CSlowRange, nullptr, remote.sendCSlowRangeItem);
    Bind(AutoCSlow, nullptr, remote.autoCSlowItem);
    Bind(RSeries, nullptr, remote.sendRSeriesItem);
    Bind(RsComp, nullptr, remote.sendRsCompItem);
    Bind(RsMode, nullptr, remote.sendRsRangeItem);
    Bind(StimFilter, nullptr, remote.sendExtStimItem);
    Bind(AmplItem::Reset, nullptr, remote.softResetItem);
    Bind(LFVCVmembTau, nullptr, remote.sendLFVCModeItem);
    Bind(LFVCVmemb, nullptr, remote.sendLFVCItem);
    Bind(VmembToLFVCVmemb, nullptr, &CopyVmembToLFVC);
    Bind(VmonToLFVCVmemb, nullptr, &CopyVmonToLFVC);
    if (NoBoard()) {
      // Without a board the remote driver sends holding and offset, so these calls replace the
      // bindings made above and in BindCommonItems. The measured readouts lose their procedures.
      Bind(VHold, holding, remote.korv300SendHoldingPotential);
      Bind(IHold, nullptr, remote.korv300SendHoldingCurrent);
      Bind(Vzero, &gState.pipetteOffset, remote.korv300SendPipetteOffset);
      Bind(Vmon1, nullptr, nullptr);
      Bind(Ipip1, nullptr, nullptr);
      Bind(Noise, nullptr, nullptr);
    }
  }
  if (family == 1) {
    Bind(SearchMode, &gState.korv3SearchMode, &SearchModeChanged);
    Bind(Filter2, nullptr, &Filter2Changed, &RefreshBandwidth);
    Bind(CCSpeed, &gState.korv3CCSpeed, &CCSpeedChanged);
  }
  if (V().activeAmpl == 7) {
    // For type 7 these two items keep showing their variables but no longer act on a change.
    ClearChange(CCSpeed);
    ClearChange(SearchMode);
  }
  Call(L().debugBindItems);
  // Mode 3 counts as applied after binding, so the next ApplyMode runs in full for any other mode.
  gState.modeLastApplied = 3;
}

void SetupGainItem() {
  const uint8_t family = Family();
  if (family == 3 || !W::IsList(Gain)) return;
  const uint8_t source = V().iGain.Source;
  // Three cases: family 0 with the amplifier as source steps the amplifier's own gain; another
  // source from 16 on leaves a list the user can set; a source up to 15 is an AD channel that
  // dictates the gain, so the list gets no change procedure.
  if (source == 17 && family == 0)
    Bind(Gain, nullptr, &AmplCommon::GainUp, &AmplCommon::GainItemValue);
  else if (source >= 16)
    Bind(Gain, nullptr, &GainChanged, &ShowGainNumber);
  else
    Bind(Gain, nullptr, nullptr, &ShowGainNumber);
  SetGainCaption();
}

void ShowGainNumber() {}

void GainChanged() {
  // Type 7 takes its gain from the amplifier, so an entry made in the panel is put back.
  if (V().activeAmpl == 7) ModDialog::Undo(D());
}

void StepGain(bool up) {
  const uint8_t family = Family();
  if (family == 0 || family == 3)
    AmplCommon::StepGain(up);
  else
    StepGainList(up);
  ShowGain();
  RefreshMonitors();
  W::Redraw(Gain);
}

void StepGainList(bool up) {
  // A gain that comes from an AD channel or from a type 7 amplifier cannot be stepped here.
  if (!W::IsOpen() || V().iGain.Source <= 15 || V().activeAmpl == 7 || !W::IsList(Gain)) return;
  const int32_t n = W::EntryCount(Gain);
  const int32_t e = int32_t(W::Value(Gain));
  int32_t t = e;
  if (up && e < n - 1) ++t;
  if (!up && e > 0) --t;
  // Entries 6 and 13 are separators and are jumped in the direction of the step: up from 5 lands
  // on 7, down from 14 lands on 12.
  if (t != e && (t == 6 || t == 13)) t = up ? std::min(t + 1, n - 1) : std::max(t - 1, 0);
  // Values count from 0 but ListEntryEnabled counts from 1, hence t + 1. A disabled target leaves
  // the gain where it was.
  if (t != e && ModDialog::ListEntryEnabled(D(), Gain, t + 1)) W::SetValue(Gain, t);
  MonitorGainChanged();
}

// Propagation.

int32_t SyncPanelState() {
  if (!W::IsOpen()) return 0;
  const uint8_t family = Family();
  const uint8_t mode = Mode();
  // In current clamp this amplifier takes gain entries only up to 12 (20 mV/pA), and variant 0
  // only from 7 (0.5 mV/pA) on. Entry 15 thus becomes 12, and entry 3 becomes 7 for variant 0. The
  // new sensitivity goes to iGain.Default before the displays are told.
  if (family == 1 && V().activeAmpl == 6 && mode == 4) {
    if (W::IsList(Gain)) {
      const int32_t e = int32_t(W::Value(Gain));
      int32_t t = e;
      if (t > 12) t = 12;
      if (t < 7 && AmplTypes::Korv3Variant(char(V().amplVersion)) == 0) t = 7;
      if (t != e) {
        W::SetValue(Gain, t);
        V().iGain.Default = Sensitivity(t);
        MonitorGainChanged();
        ShowGain();
        W::Redraw(Gain);
      }
    }
    // Runs even if the gain stayed, because Filter2Changed also lowers a bandwidth too high for
    // current clamp.
    Filter2Changed();
    W::Redraw(Filter2);
  }
  {
    // The braces end the write lock before the driver and panel calls that follow, so these do not
    // run under it.
    const KorvStorage::WriteLock lock;
    S().VHoldInverted = legacy::Amplifier::InvertedPolarity();
  }
  if (V().activeAmpl == 6) AmplDrivers::Do(AmplDrivers::remote().setMode);
  AmplCommon::SetRecordingMode(mode);
  Call(L().enableZap);
  UpdateMonitorChannels();
  Call(L().refreshAmplUnits);
  return 0;
}

void ModeChanged() {
  if (NoBoardKorv300()) {
    AmplDrivers::Do(AmplDrivers::remote().korv300SendMode);
    return;
  }
  legacy::Amplifier::SetRecordingMode(uint8_t(W::Value(AmplItem::Mode)));
}

void ShowMode() {
  if (NoBoardKorv300()) {
    AmplDrivers::Do(AmplDrivers::remote().korv300ShowMode);
    return;
  }
  W::SetValue(AmplItem::Mode, Mode());
}

void ApplyMode(uint8_t mode) {
  // Applying the same mode twice is skipped, except in family 4, where the items are set up every
  // time.
  if (mode == gState.modeLastApplied && Family() != 4) return;
  gState.modeLastApplied = mode;
  UpdateVzeroDac();
  ShowGain();
  for (int32_t i : {Gain, Vzero, RsMode, RsComp, RsPrediction}) W::Redraw(i);
  RefreshMonitors();
  ApplyModeItems();
}

// Lays out the window for the present mode: one holding item, its caption, the gain list and the
// pulse amplitude's unit and range.
void ApplyModeItems() {
  const bool cc = Mode() == 4;
  const bool noBoard = NoBoardKorv300();
  // The error readouts and tracking switches start from 0 in the new mode.
  for (int32_t i : {CFastError, CSlowError, CapTrack, TrackGLeak}) W::SetValue(i, 0);
  Call(L().enableZap);
  if (!noBoard) {
    W::SetVisible(VHold, !cc);
    W::SetEnabled(VHold, !cc);
    W::SetVisible(IHold, cc);
    W::SetEnabled(IHold, cc);
  }
  AmplCommon::UpdateGainEntries();
  if (cc) {
    if (!noBoard) W::SetCaption(VHoldH, "I-Membrane");
    SetCCPulseFormat();
  } else {
    if (!noBoard) W::SetCaption(VHoldH, "V-Membrane");
    SetDragItem("mV", 10, 1, 0.0001, 0.1, 0);
  }
  if (Family() == 0) {
    SelectMuxForMonitor();
    AmplCommon::ApplyExtScale();
  }
  SetupGainItem();
  // The control state codes current clamp as Mode 2, while the recording mode codes it as 4; both
  // codings appear in this file.
  gState.previousModeCC = S().Mode == 2;
  Call(L().syncAmplitudes);
  W::UpdateDialogState();
}

void SetCCPulseFormat() {
  const uint8_t family = Family();
  if (family == 3) {
    AmplDrivers::Do(AmplDrivers::vesk().setTestPulseItems);
    return;
  }
  // This tests the control state, not the recording mode, so the format stays as it is until the
  // state itself is in current clamp.
  if (S().Mode != 2) return;
  // r is the limit on either side and d the number of digits. In family 0, CcGainIndex 2 gives
  // -100 to 100 without decimals. The pulse amplitude and IHold get the same limits.
  double r = 1;
  int32_t d = 1;
  if (family == 0) {
    switch (S().CcGainIndex) {
      case 1: r = 10, d = 0; break;
      case 2: r = 100, d = 0; break;
      case 3: r = 1000, d = 0; break;
      default: r = 1, d = 1; break;
    }
  } else if (family == 1 || family == 2) {
    if (V().ccStimScale > 9e-9) r = 100, d = 0;
  } else {
    r = 1000, d = 1;
  }
  SetDragItem("pA", 11, d, 0.0001, r, 1);
  if (W::Defined(IHold))
    ModDialog::SetItemNumber(D(), IHold, "pA", 1, ModDialog::kLongReal, 11, d, 0.001, -r, r, 1000,
                             false, 0);
}

// Holding.

void HoldingChanged() {
  legacy::Amplifier::UpdateHolding();
  RefreshMonitors();
}

void RestoreLastVHold() {
  // In current clamp the shared holding variable is a current, so the stored voltage must not be
  // written into it.
  if (Mode() == 4) return;
  legacy::Amplifier::SetHolding(S().VHoldSet);
  HoldingChanged();
}

void StepHolding(double delta) {
  if (!W::IsOpen()) return;
  int32_t target = VHold;
  if (Mode() == 4) {
    target = IHold;
    // Family 3 needs a larger current step: a delta of 0.001 becomes 100.
    if (Family() == 3) delta *= 100000;
  }
  double h = legacy::Amplifier::GetHolding() + delta;
  if (const ModDialog::ItemRecType* item = W::Item(target);
      item && item->ItemKind == ModDialog::kDrag) {
    // The sum is held within the limits of the item shown. With a maximum of 0.2, a holding of
    // 0.195 and a step of 0.01 end at 0.2. An item that is not a drag item sets no limits.
    h = std::min(h, item->v.drag.Maximum);
    h = std::max(h, item->v.drag.Minimum);
  }
  legacy::Amplifier::SetHolding(h);
  HoldingChanged();
}

// Pipette offset.

void UpdateVzeroDac() {
  const uint8_t family = Family();
  if (family == 3) return;
  if (family == 0) {
    // Family 0 keeps the offset in its control state, so the panel's copy is overwritten from
    // there. The other families have their offset in gState and derive the DA value from it.
    gState.pipetteOffset = S().VOffset;
    gState.pipetteOffsetDa = S().DaOffset;
  } else {
    // The absolute value keeps a negative channel factor from turning the sign of the offset: 0.01
    // with a factor of -10 gives 0.1.
    double x = gState.pipetteOffset * std::fabs(DaChannel(V().holdOut).factor);
    gState.pipetteOffsetDa = Boards::VoltsToDac(V().holdOut, x);
  }
  UpdateMonitorChannels();
}

void VzeroChanged() {
  const uint8_t family = Family();
  if (family == 3) return;
  if (family == 0) {
    // SetOffset has to come first: UpdateVzeroDac copies the state's offset back into gState and
    // would otherwise overwrite the new entry with the old one.
    KorvControl::SetOffset(gState.pipetteOffset);
    UpdateVzeroDac();
  } else {
    UpdateVzeroDac();
    legacy::Amplifier::UpdateHolding();
  }
}

void LjuncChanged() {
  VzeroChanged();
  W::Redraw(Vzero);
}

void AutoZero() {
  const uint8_t family = Family();
  if (family == 3) return;
  const double j = family == 0 ? S().LiquidJunction : W::Value(Ljunc);
  // The zero is taken at the liquid junction potential, not at 0. Its sign follows the mode: a
  // junction of 0.01 holds at 0.01 in modes 0 and 1 and at -0.01 in the others.
  legacy::Amplifier::SetHolding(Mode() <= 1 ? j : -j);
  legacy::Amplifier::UpdateHolding();
  if (family == 0) {
    Korv4Measure::AutoZero();
    gState.pipetteOffset = S().VOffset;
  } else {
    SearchVzero();
    // The search wrote its trial values straight to the holding output, so the holding has to be
    // sent again with the offset found.
    legacy::Amplifier::UpdateHolding();
  }
  for (int32_t i : {Vzero, VHold, IHold}) W::Redraw(i);
}

// Unlike AutoZero, this keeps the present holding and only follows the offset.
void TrackZero() {
  const uint8_t family = Family();
  if (family == 3) return;
  if (family == 0) {
    Korv4Measure::ZeroIfDue();
    gState.pipetteOffset = S().VOffset;
  } else {
    SearchVzero();
  }
  for (int32_t i : {Vzero, VHold, IHold}) W::Redraw(i);
}

void TrackZeroIfDue() {
  const uint8_t family = Family();
  if (!W::IsOpen() || family == 1 || family == 3 || !gState.searchMode) return;
  // A delay of zero or less counts as 1.0, so tracking cannot run on every call.
  const double delay = S().SearchDelay > 0 ? S().SearchDelay : 1.0;
  const double now = DateTime::Now();
  if (now < gState.lastTrackTime + delay) return;
  // The time is stored before the search, so the delay counts from one start to the next.
  gState.lastTrackTime = now;
  TrackZero();
}

void SearchVzero() {
  // Offset and DA value are kept so that an unsuccessful search can put them back.
  const double keptOffset = gState.pipetteOffset;
  const int32_t keptDa = gState.pipetteOffsetDa;
  const int32_t holdOut = V().holdOut, currentIn = V().currentIn;
  const double a = std::fabs(DaChannel(holdOut).factor);
  // The step size follows the current input's scale within fixed limits: a factor of 5e-11 gives
  // 0.001, while 1e-11 would give 0.0002 and is raised to 0.0003125.
  const double b = std::clamp(2e7 * AdChannel(currentIn).factor, 3.125e-4, 0.0016125);
  const double lower = -0.2 * a, upper = 0.2 * a;
  // The range divided by the step size bounds the number of trials: a factor of 10 gives a width
  // of 4, and steps of 0.001 then allow n = 4000.
  const int32_t n = int32_t(std::lround((upper - lower) / b));
  // Without the test pulse's interval the search samples at 100 us.
  double interval = L().sampleInterval ? L().sampleInterval() : 0;
  if (!(interval > 0)) interval = 1e-4;
  // The deadline bounds the search, which blocks its caller while it samples.
  const double deadline = DateTime::Now() + 5;
  legacy::Amplifier::FlushCommands();
  ZeroSearchRec rec{};
  ZeroSearch::Init(lower, upper, b, 3.125e-4, 0.03125, rec);
  std::vector<int16_t> samples(2000);
  bool exhausted = true;
  for (int32_t i = 0; i <= n; ++i) {
    double x = gState.pipetteOffset * a;
    gState.pipetteOffsetDa = Boards::VoltsToDac(holdOut, x);
    Boards::SetDac(holdOut, int16_t(gState.pipetteOffsetDa));
    double dt = interval;
    Boards::SampleAdc(currentIn, dt, samples.data(), 1999, 2000);
    double sum = 0;
    // Only the second half of the 2000 samples is summed, which leaves out the response just after
    // the output step.
    for (int32_t k = 1000; k < 2000; ++k) sum += samples[size_t(k)];
    ZeroSearch::Step(gState.pipetteOffset, sum, rec);
    if (rec.done) {
      exhausted = false;
      break;
    }
    // Leaving here keeps exhausted true, so running out of time counts as an unsuccessful search.
    if (DateTime::Now() > deadline) break;
  }
  if (rec.failed || exhausted) {
    gState.pipetteOffset = keptOffset;
    gState.pipetteOffsetDa = keptDa;
  }
  DaChannel(holdOut).value = gState.pipetteOffsetDa;
  UpdateMonitorChannels();
}

// Monitor selection.

void SelectMonitor(int32_t selection, bool refresh) {
  if (!W::IsOpen()) return;
  const uint8_t family = Family();
  if (family == 3) {
    SelectMonitorAd(selection);
    return;
  }
  // The selection is stored before SelectMuxForMonitor, which reads it from gState.
  gState.monitorSelection = selection;
  int32_t ad = selection;
  // Selections -3 and -2 are no AD channels: both are read through the test input AdTest, and the
  // multiplexer decides which signal it carries.
  if (family == 0 && (selection == -3 || selection == -2)) {
    ad = S().AdTest;
    SelectMuxForMonitor();
  }
  W::UpdateFilter2Enable(refresh);
  SelectMonitorAd(ad);
  // The selection is remembered separately for current and voltage clamp, and once more as the
  // last one whatever the mode.
  if (S().Mode == 2)
    gState.monitorSelectionCC = selection;
  else
    gState.monitorSelectionVC = selection;
  gState.monitorSelectionLast = selection;
}

void SelectMuxForMonitor() {
  if (Family() != 0) return;
  KorvControl::SetMux(gState.monitorSelection == -2 ? 10 : 14);
}

void SelectMonitorAd(int32_t adChannel) {
  if (L().setMonitorAd) L().setMonitorAd(adChannel);
  const uint8_t family = Family();
  if (family == 0 || family == 3)
    UpdateMonitorChannels();
  else
    MonitorGainChanged();
  if (W::IsOpen() && family != 0 && family != 3) {
    // Offset and auto-zero are available only while the current input is the monitored channel,
    // the one SearchVzero samples.
    const bool on = adChannel == V().currentIn;
    W::SetEnabled(Vzero, on);
    W::SetEnabled(AmplItem::AutoZero, on);
    W::Redraw(Vzero);
    W::Redraw(AmplItem::AutoZero);
  }
}

// KORV 3 and KORV 300.

void Filter2Changed() {
  const uint8_t type = V().activeAmpl;
  // Type 7 gets its entry put back, and types other than 6 are ignored. For type 6 the entry
  // becomes a bandwidth in Hz that goes to the settings and the filter.
  if (type == 7) {
    ModDialog::Undo(D());
    return;
  }
  if (type != 6) return;
  const bool korv300 = Family() == 2;
  int32_t e = int32_t(W::Value(Filter2));
  // Entry 6 is 5000 Hz, the highest allowed in current clamp outside family 2. Entry 9 is
  // therefore set back to 6 in the list, and 5000 Hz is what gets applied.
  if (!korv300 && Mode() == 4 && e > 6) {
    e = 6;
    W::SetValue(Filter2, 6);
    WriteError("The KORV3 current bandwidth must be 5kHz or lower in CC-mode!");
  }
  static constexpr double kCommon[9] = {100, 300, 500, 700, 1000, 3000, 5000, 7000, 10000};
  // The lists part after entry 8: entry 9 is 30000 Hz in family 2 and 20000 Hz otherwise, where
  // entry 10 is 30000 Hz. Entries not matched below stay at 100000 Hz.
  double hz = 100000;
  if (e >= 0 && e <= 8)
    hz = kCommon[e];
  else if (korv300 && e == 9)
    hz = 30000;
  else if (!korv300 && e == 9)
    hz = 20000;
  else if (!korv300 && e == 10)
    hz = 30000;
  V().bandwidth.Value = hz;
  AmplCommon::SetFilterForBandwidth(hz, false, true, true);
}

void SearchModeChanged() {
  if (Mode() <= 3) {
    AmplDrivers::Do(AmplDrivers::remote().setMode);
    return;
  }
  // The item has already stored the user's choice in this variable, so it is cleared again when
  // the mode is current clamp.
  gState.korv3SearchMode = 0;
  WriteError("  ## Search mode only for voltage-clamp modes ## ");
}

void CCSpeedChanged() {
  if (Mode() == 4) AmplDrivers::Do(AmplDrivers::remote().setMode);
}

void CopyRmembToRpip() {
  V().pipetteResistance.Value = V().sealResistance.Value;
  IOPorts::RefreshPipetteResistance();
}

void CopyVmembToLFVC() {
  // sendLFVC gets no argument, so the item has to hold the new potential before the call.
  W::SetValue(LFVCVmemb, legacy::Amplifier::GetHolding());
  AmplDrivers::Do(AmplDrivers::remote().sendLFVC);
  W::Redraw(LFVCVmemb);
}

void CopyVmonToLFVC() {
  W::SetValue(LFVCVmemb, W::Value(Vmon1));
  AmplDrivers::Do(AmplDrivers::remote().sendLFVC);
  W::Redraw(LFVCVmemb);
}

// Readouts.

bool UpdateReadoutsFromTrace(const ReadoutChannel& channel, const ReadoutTrace& trace,
                             const float* samples, int32_t count, bool remember, bool useMean,
                             bool& request, bool& refresh) {
  (void)useMean;  // the zero level is not part of the clipping test
  // Returns true while no clipping is found, false at the first sample beyond the threshold. A
  // trace without samples or without a readout counts as not clipped and changes nothing.
  if (!samples || count <= 0 || !channel.readout) return true;
  // The readout is the mean of the last 16 samples at most, without NaN or infinite ones; if none
  // is finite, the mean is NaN.
  const int32_t tail = std::min(count, 16);
  double sum = 0;
  int32_t finite = 0;
  for (int32_t k = count - tail; k < count; ++k)
    if (std::isfinite(samples[k])) sum += samples[k], ++finite;
  const double m = finite > 0 ? sum / finite : std::nan("");
  if (request) {
    // A request is used up whether or not the interval has passed. Without a request, refresh
    // keeps the value the caller gave it. With remember false the interval is not restarted, so a
    // further request can refresh too.
    request = false;
    const double interval = L().monitorRefreshInterval ? L().monitorRefreshInterval() : 0.3;
    const double now = DateTime::Now();
    if (now >= gState.lastReadoutTime + interval) {
      refresh = true;
      if (remember) gState.lastReadoutTime = now;
    } else {
      refresh = false;
    }
  }
  const int32_t ad = channel.adChannel;
  if (ad >= 0 && ad <= 15) {
    SetupDialog::IoChannel& c = AdChannel(ad);
    // The channel value is in volts at the input: a mean of -0.07 with a factor of 0.1 gives -0.7.
    // A zero factor takes the mean as it is.
    c.value = c.factor != 0 ? m / c.factor : m;
    if (refresh) IOPorts::RefreshAdValue(ad);
  }
  int32_t current = V().currentIn, voltage = V().voltageIn, k = 1;
  // Trace amplifiers count from 1, GetAmplifier from 0. Amplifier 3 uses its own input channels
  // and the items Ipip1 + 2 and Vmon1 + 2; if it has no state, the settings' channels and the
  // first items are used.
  if (trace.amplifier >= 1) {
    if (const KorvState* r = KorvStorage::GetAmplifier(trace.amplifier - 1)) {
      current = r->AdCurrent;
      voltage = r->AdVoltage;
      k = trace.amplifier;
    }
  }
  int32_t item = 0;
  if (ad == current)
    item = Ipip1 + k - 1;
  else if (ad == voltage)
    item = Vmon1 + k - 1;
  if (item != 0 && W::Defined(item)) {
    W::SetValue(item, m);
    if (refresh) W::Redraw(item);
  }
  const double t = channel.clipThreshold;
  // Every sample is tested, not only the averaged tail. Mode 1 clips above the threshold, 2 below
  // it and 3 by magnitude; other modes never clip. A NaN sample fails each comparison and so does
  // not count as clipped.
  for (int32_t i = 0; i < count; ++i) {
    const double x = samples[i];
    switch (channel.clipMode) {
      case 1: if (x > t) return false; break;
      case 2: if (x < t) return false; break;
      case 3: if (std::fabs(x) > t) return false; break;
      default: return true;
    }
  }
  return true;
}

}  // namespace AmplPanel
