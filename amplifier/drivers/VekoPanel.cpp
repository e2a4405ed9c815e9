/*
 * Moves the two-electrode amplifier between Off, Tune and Clamp and keeps the panel's flags and
 * timers in step with the state record that VekoControl holds. A change of clamp type saves the
 * live controller settings into the set of the old type, switches, and restores the set of the new
 * one, raising the gain in steps when asked to ramp. Measurements and offset zeroing borrow the
 * tune state between BeginMeasurement and EndMeasurement. Monitor runs the periodic watches, which
 * can end in Off or in the loop safety. Tune, Clamp and Off release that safety first, so that its
 * saved settings are back before the sets are written.
 */
#include "amplifier/drivers/VekoPanel.h"

#include <cmath>
#include <cstdio>

#include "acquisition/Boards.h"
#include "amplifier/control/AmplAlert.h"
#include "amplifier/control/AmplServices.h"
#include "amplifier/control/AmplWindow.h"
#include "amplifier/drivers/VekoAlert.h"
#include "amplifier/drivers/VekoBoard.h"
#include "amplifier/drivers/VekoChannels.h"
#include "amplifier/drivers/VekoClock.h"
#include "amplifier/drivers/VekoControl.h"
#include "amplifier/drivers/VekoInit.h"
#include "amplifier/drivers/VekoMeasure.h"
#include "amplifier/drivers/VekoScale.h"
#include "app/PState.h"
#include "base/ServiceHooks.h"
#include "interfaces/ADMeasure.h"

namespace VekoPanel {
namespace {

// Shared with the dialog items through State(). Once Tune, Clamp or Off has run, at most one of
// its Tune and Clamp flags is set; neither set means Off.
PanelState gPanel;

// Items of the Amplifier dialog the panel refreshes.
constexpr int32_t kHighVoltageItem = 43, kVCModeItem = 44, kCCModeItem = 45;
constexpr int32_t kTuneItem = 46, kClampItem = 47;
constexpr int32_t kRpelItem = 49, kRpelTrackItem = 51, kRcelItem = 54, kRcelTrackItem = 56;
constexpr int32_t kEnableVcelItem = 59, kRcompItem = 69, kRcompTrackItem = 71;
constexpr int32_t kEnableVcompItem = 75;
constexpr int32_t kRpelValueItem = 50, kRcelValueItem = 55, kRcompValueItem = 70;
// A doubling ramp from the smallest positive gain reaches any gain the pot can realise well
// within this many steps.
constexpr int32_t kMaxRampSteps = 32;

constexpr const char* kClampRefused =
    "\"Clamp\" state cannot be set: \"CLAMP OFF\" button is engaged on Vesk40 amplifier.";

VekoStateRec& VekoState() { return VekoControl::State(); }
const VekoScale::Constants& C() { return VekoScale::Consts(); }
void PanelErrorLine(const char* text) { ServiceHooks::Get().writeError(text); }
// Items of the Amplifier dialog while it is open; 0 refreshes all of them.
void Refresh(int32_t item) {
  ModDialog::DialogRecType& d = AmplWindow::Dialog();
  if (!d.IsOpen) return;
  if (item == 0) ModDialog::RefreshAll(d);
  else ModDialog::RefreshItem(d, item);
}
bool PanelBoardOpen() { return Boards::State() != 0; }

void RefreshModeItems() {
  Refresh(kClampItem);
  Refresh(kTuneItem);
}

void SetTuneState(bool on) {
  VekoControl::SetTuneMode(on);
  // A refused clamp ends in Off, which calls back here with false; this test then fails, so the
  // two do not recurse.
  if (on && !VekoState().ClampActive) {
    PanelErrorLine(kClampRefused);
    Off();
  }
}

// The electrode current now, from ten I-mon samples: auto shut-off looks at it.
double MeasuredCurrent() {
  // The flush puts pending commands out before the samples are taken. The mean is divided by Gain,
  // so a mean of 2 at a Gain of 1e6 gives 2e-6; a Gain that is zero or not finite gives 0 instead
  // of a division.
  VekoControl::FlushCommands();
  double mean = 0, noise = 0;
  ADMeasure::MeanAndNoise(VekoState().ImonAdc, 11, mean, noise);
  const double gain = VekoState().Gain;
  return gain != 0 && std::isfinite(gain) ? mean / gain : 0;
}

}  // namespace

PanelState& State() { return gPanel; }

bool HoldingOutput() { return gPanel.HoldingOutput; }
void SetHoldingOutput(bool on) { gPanel.HoldingOutput = on; }

// Everything returns to its default except the V-cel re-enable time and the two clamp sets, so the
// controller settings of both clamp types and a running V-cel delay outlive a reset.
void Reset() {
  const double reenable = gPanel.VcelReenableTime;
  const ClampSet vc = gPanel.VcSet, cc = gPanel.CcSet;
  gPanel = PanelState{};
  gPanel.VcelReenableTime = reenable;
  gPanel.VcSet = vc;
  gPanel.CcSet = cc;
  VekoAlert::Reset();
  VekoInit::Reset();
}

void PanelOpened() {
  gPanel.Tune = gPanel.Clamp = false;
  // The dialog opens in current clamp. The flag must be down before Tune, which passes it on to
  // ApplyClampType as the type to apply.
  gPanel.VoltageClampType = false;
  Tune();
  Refresh(kVCModeItem);
  Refresh(kCCModeItem);
}

void Release() {
  if (PState::AmplKind() == 3) VekoControl::ShutDown();
  VekoAlert::Close();
}

void Tune() {
  // Must come before ApplyClampType: while the safety holds, the record carries the minimum gain,
  // and SaveClampSet would store that as the user's setting.
  ReleaseLoopSafety();
  gPanel.HoldingOutput = false;
  gPanel.StatusWord = 0;
  gPanel.Clamp = false;
  gPanel.Tune = true;
  SetTuneState(true);
  // SetTuneState may have fallen back to Off, which has already cleared the flags and refreshed
  // the switches.
  if (VekoState().ClampActive) {
    ApplyClampType(gPanel.VoltageClampType, false);
    RefreshModeItems();
  }
}

void Clamp() {
  // Taken before the flags change below; it tells a start from Off, where the gain has to begin at
  // its minimum, from a change out of Tune.
  const bool wasOff = !gPanel.Tune && !gPanel.Clamp;
  ReleaseLoopSafety();
  SaveClampSet();
  gPanel.HoldingOutput = true;
  gPanel.StatusWord = 0;
  gPanel.Clamp = true;
  gPanel.Tune = false;
  // The wanted gain goes back into the record by hand, without being sent. ApplyClampType saves
  // the record and then ramps to the saved gain, so without this the minimum would replace the
  // user's setting.
  const double kept = VekoState().ClampCtrlGain;
  if (wasOff) VekoControl::SetClampCtrlGain(C().MinClampCtrlGain);
  SetTuneState(false);
  VekoControl::SetClampActive(true);
  VekoState().ClampCtrlGain = kept;
  if (!VekoState().ClampActive) {
    Off();
    PanelErrorLine(kClampRefused);
    return;
  }
  // This check is made before the gain is ramped up, and for voltage clamp only. With the default
  // limits, a current of 1.2e-5 or -1.2e-5 ends in Off.
  if (VekoState().VoltageClamp) {
    const double current = MeasuredCurrent();
    if (current > gPanel.ShutoffUpper || current < gPanel.ShutoffLower) {
      PanelErrorLine("Current exceeds auto shutoff limit.");
      Off();
      return;
    }
  }
  // The type does not change here: the call saves the record and restores the same set, which now
  // sends the settings held back in Tune and ramps the gain.
  ApplyClampType(gPanel.VoltageClampType, true);
  VekoControl::RefreshClampCtrlOffset();
  RefreshModeItems();
}

void Off() {
  ReleaseLoopSafety();
  gPanel.HoldingOutput = true;
  gPanel.Clamp = gPanel.Tune = false;
  SetTuneState(false);
  VekoControl::SetClampActive(false);
  ClearTracking();
  RefreshModeItems();
  VekoControl::FlushCommands();
}

void SetVoltageClamp() { ApplyClampType(true, true); }

// A live voltage clamp is left by way of Tune, where ApplyClampType changes the clamp mode in the
// record only, and Clamp is then entered afresh. In other states the type is applied in place.
void SetCurrentClamp() {
  const bool reclamp = gPanel.Clamp && gPanel.VoltageClampType;
  if (reclamp) Tune();
  ApplyClampType(false, false);
  if (reclamp) Clamp();
}

// SetCurrentClamp with an argument ends here too, so calling it with false selects voltage clamp
// rather than doing nothing.
void SelectClampType(bool current) {
  if (current) SetCurrentClamp();
  else SetVoltageClamp();
}

// The amplifier layer's request for a clamp type.
void SetCurrentClamp(bool on) { SelectClampType(on); }
void PeriodicUpdate() { Monitor(); }
void Close() { Release(); }

void ApplyClampType(bool voltageClamp, bool ramp) {
  // Has to precede the change of the flag, because SaveClampSet picks its target by it. Going from
  // current clamp at gain 5 to voltage clamp with a stored gain of 100 puts 5 into CcSet and then
  // restores 100 from VcSet.
  SaveClampSet();
  gPanel.VoltageClampType = voltageClamp;
  if (VekoState().TuneMode) VekoState().VoltageClamp = voltageClamp;
  else VekoControl::SetClampMode(voltageClamp);
  RestoreClampSet(voltageClamp ? gPanel.VcSet : gPanel.CcSet, ramp);
  ClearTracking();
  PublishClampType();
  NameChannels();
  Refresh(kVCModeItem);
  Refresh(kCCModeItem);
}

void SaveClampSet() {
  const VekoStateRec& s = VekoState();
  ClampSet& set = gPanel.VoltageClampType ? gPanel.VcSet : gPanel.CcSet;
  set.StimFilter = s.StimFilter;
  set.CurrentFilter = s.CurrentFilter;
  set.ClampCtrlGain = s.ClampCtrlGain;
  set.ClampCtrlTau = s.ClampCtrlTau;
  set.ClampCtrlMode = s.ClampCtrlMode;
  set.PClampCtrlOffset = s.PClampCtrlOffset;
  set.PIClampCtrlOffset = s.PIClampCtrlOffset;
}

void RestoreClampSet(const ClampSet& source, bool ramp) {
  const ClampSet set = source;  // the set may be rewritten by the calls below
  VekoStateRec& s = VekoState();
  // The offsets are only placed in the record here; outside Tune, RefreshClampCtrlOffset at the
  // end acts on them once the controller mode is set.
  s.PClampCtrlOffset = set.PClampCtrlOffset;
  s.PIClampCtrlOffset = set.PIClampCtrlOffset;
  VekoControl::SetStimFilter(set.StimFilter);
  VekoControl::SetCurrentFilterCode(set.CurrentFilter);
  // In Tune the controller values stay in the record until Clamp applies the set again, whereas
  // both filters above are set in either state.
  if (s.TuneMode) {
    s.ClampCtrlTau = set.ClampCtrlTau;
    s.ClampCtrlMode = set.ClampCtrlMode;
    s.ClampCtrlGain = set.ClampCtrlGain;
  } else {
    VekoControl::SetClampCtrlTau(set.ClampCtrlTau);
    VekoControl::SetClampCtrlMode(set.ClampCtrlMode);
    if (ramp) RampClampCtrlGain(set.ClampCtrlGain);
    else VekoControl::SetClampCtrlGain(set.ClampCtrlGain);
    VekoControl::RefreshClampCtrlOffset();
  }
}

// Doubles from the gain last sent, about 1 ms per step. From 1 to 10 it sends 2, 4 and 8, stops at
// 16 and sends 10; from 8 down to 3 the first doubling already passes the target, so 3 is sent at
// once.
void RampClampCtrlGain(double target) {
  double g = VekoState().ClampCtrlGainSent;
  // From no gain at all (or none that doubling can grow) the ramp would never end with the
  // clamp on: send the target at once.
  if (std::isfinite(g) && g > 0 && std::isfinite(target)) {
    for (int32_t n = 0; n < kMaxRampSteps; ++n) {
      g *= 2;
      if (g >= target) break;
      VekoControl::SetClampCtrlGain(g);
      VekoClock::FlushAndWait(0.001);
    }
  }
  VekoControl::SetClampCtrlGain(target);
  VekoControl::FlushCommands();
}

// Switches the amplifier to tune without touching the panel's Tune and Clamp flags, so the dialog
// keeps showing the mode the user chose. On false the caller must not call EndMeasurement: either
// nothing was changed or SetTuneState has already gone to Off.
bool BeginMeasurement(bool& wasTune) {
  wasTune = VekoState().TuneMode;
  if (!gPanel.Clamp && !gPanel.Tune) {
    PanelErrorLine("Cannot measure: neither in \"Clamp\" nor \"Tune\" mode.");
    return false;
  }
  if (wasTune) return true;
  SetTuneState(true);
  return VekoState().ClampActive;
}

// Takes the value BeginMeasurement stored: false returns a clamped amplifier from tune to its
// clamp.
void EndMeasurement(bool wasTune) {
  SetTuneState(wasTune);
  VekoControl::FlushCommands();
}

namespace {
void MeasureOne(int32_t which) {
  VekoStateRec& s = VekoState();
  if (PanelBoardOpen()) {
    if (which == 0) VekoMeasure::Rcel();
    else if (which == 1) VekoMeasure::Rpel();
    else VekoMeasure::Rcomp();
    return;
  }
  double& r = which == 0 ? s.Rcel : which == 1 ? s.Rpel : s.Rcomp;
  uint8_t& valid = which == 0 ? s.RcelValid : which == 1 ? s.RpelValid : s.RcompValid;
  r = 10000;
  valid = 1;
}

void MeasureGuarded(int32_t which) {
  bool wasTune = false;
  if (!BeginMeasurement(wasTune)) return;
  MeasureOne(which);
  EndMeasurement(wasTune);
  // The resistance box shows the new value (or "---" for one outside its window) at once.
  Refresh(which == 0 ? kRcelValueItem : which == 1 ? kRpelValueItem : kRcompValueItem);
}

// With no board open the offset just counts as zeroed. Otherwise the procedure returns false with
// a message, which is shown before the former mode is restored.
void ZeroGuarded(bool (*zero)(char*, int32_t), uint8_t VekoStateRec::*zeroed) {
  bool wasTune = false;
  if (!BeginMeasurement(wasTune)) return;
  if (!PanelBoardOpen()) {
    VekoState().*zeroed = 1;
  } else {
    char msg[80] = {};
    if (!zero(msg, 79)) AmplAlert::Ok(msg);
  }
  EndMeasurement(wasTune);
}
}  // namespace

void MeasureRcel() { MeasureGuarded(0); }
void MeasureRpel() { MeasureGuarded(1); }
void MeasureRcomp() { MeasureGuarded(2); }

// Switching on measures once immediately; TrackResistances then repeats it at the tracking
// interval.
void SetTracking(int32_t which, bool on) {
  bool& flag = which == 0 ? gPanel.TrackRcel : which == 1 ? gPanel.TrackRpel : gPanel.TrackRcomp;
  flag = on;
  if (on) MeasureGuarded(which);
}

void ZeroVpel() { ZeroGuarded(&VekoMeasure::ZeroVpelOffset, &VekoStateRec::VpelZeroed); }
void ZeroVcel() { ZeroGuarded(&VekoMeasure::ZeroVcelOffset, &VekoStateRec::VcelZeroed); }
void ZeroVcomp() { ZeroGuarded(&VekoMeasure::ZeroVcompOffset, &VekoStateRec::VcompZeroed); }

void ClearOffsets() {
  bool wasTune = false;
  if (!BeginMeasurement(wasTune)) return;
  VekoStateRec& s = VekoState();
  VekoControl::SetVpelOffset(0);
  VekoControl::SetVcelOffset(0);
  VekoControl::SetVcompOffset(0);
  VekoControl::SetIcelOffset(0);
  VekoControl::SetIcompOffset(0);
  s.VpelZeroed = s.VcelZeroed = s.VcompZeroed = s.IcelZeroed = s.IcompZeroed = 0;
  // Tracking stops and the resistances become invalid together, so the monitor does not at once
  // replace the cleared values with new ones.
  ClearTracking();
  s.RpelValid = s.RcelValid = s.RcompValid = 0;
  EndMeasurement(wasTune);
}

void EnableVcelOutput() {
  VekoControl::EnableVcel();
  gPanel.VcelItem = !VekoState().VcelEnabled;
  Refresh(kEnableVcelItem);
}
void EnableVcompOutput() { VekoControl::EnableVcomp(); }

// The order matters: WatchHighVoltage reads the status word that WatchClampOff tests and moves the
// time ReenableVcel waits for. Tracking comes last, since an Off before it has cleared the
// tracking flags.
void Monitor() {
  WatchHighVoltage();
  ReenableVcel();
  WatchClampOff();
  TrackResistances();
}

void WatchHighVoltage() {
  VekoStateRec& s = VekoState();
  if (PState::VirtualHardware()) {
    s.HighVoltage = false;
  } else {
    gPanel.StatusWord = VekoControl::ReadStatus();
    VekoControl::TakeStatus(gPanel.StatusWord);
  }
  const double now = VekoClock::Now();
  if (s.HighVoltage) {
    // Pushed ahead on each pass with high voltage, so the delay counts from the last one seen: at
    // 100 s with an interval of 5, V-cel stays off until 105 s.
    gPanel.VcelReenableTime = now + gPanel.VcelReenableInterval;
    // VcelItem holds the opposite of VcelEnabled, so equal values mean the displayed switch is out
    // of date.
    if (gPanel.VcelItem == s.VcelEnabled) {
      gPanel.VcelItem = !s.VcelEnabled;
      Refresh(kEnableVcelItem);
    }
    if (now >= gPanel.HvBlinkTime) {
      gPanel.HvBlinkTime = now + 0.5;
      gPanel.HighVoltageShown = !gPanel.HighVoltageShown;
      Refresh(kHighVoltageItem);
      DetectOpenLoop();
    }
  } else {
    if (gPanel.HighVoltageShown) {
      gPanel.HighVoltageShown = false;
      Refresh(kHighVoltageItem);
    }
    // A zero time makes the indicator light up on the first pass of the next high-voltage spell.
    gPanel.HvBlinkTime = 0;
  }
}

void ReenableVcel() {
  VekoStateRec& s = VekoState();
  if (s.VcelEnabled) {
    if (gPanel.VcelItem == s.VcelEnabled) {
      gPanel.VcelItem = !s.VcelEnabled;
      Refresh(kEnableVcelItem);
    }
    return;
  }
  if (VekoClock::Now() < gPanel.VcelReenableTime) return;
  AmplAlert::Beep();
  VekoControl::EnableVcel();
  VekoControl::EnableVcomp();
  VekoClock::FlushAndWait(0.3);
  gPanel.VcelItem = !s.VcelEnabled;
  Refresh(kEnableVcelItem);
  Refresh(kEnableVcompItem);
}

void WatchClampOff() {
  if (VekoControl::ClampOffEngaged(gPanel.StatusWord) && VekoState().ClampActive) {
    Off();
    PanelErrorLine("\"CLAMP OFF\" button has been engaged on Vesk40 amplifier.");
  }
}

void TrackResistances() {
  if (!gPanel.TrackRcel && !gPanel.TrackRpel && !gPanel.TrackRcomp) return;
  const double now = VekoClock::Now();
  if (now < gPanel.NextTrackTime) return;
  bool wasTune = false;
  // One switch to tune serves all three resistances, so a clamped cell is interrupted once per
  // round.
  if (BeginMeasurement(wasTune)) {
    if (gPanel.TrackRcel) {
      MeasureOne(0);
      Refresh(kRcelItem);
    }
    if (gPanel.TrackRpel) {
      MeasureOne(1);
      Refresh(kRpelItem);
    }
    if (gPanel.TrackRcomp) {
      MeasureOne(2);
      Refresh(kRcompItem);
    }
    EndMeasurement(wasTune);
  }
  gPanel.NextTrackTime = now + gPanel.TrackingInterval;
}

void ClearTracking() {
  gPanel.TrackRcel = gPanel.TrackRpel = gPanel.TrackRcomp = false;
  Refresh(kRcelTrackItem);
  Refresh(kRpelTrackItem);
  Refresh(kRcompTrackItem);
}

void DetectOpenLoop() {
  if (!VekoAlert::ShowAlertOn() || gPanel.LoopSafety) return;
  VekoStateRec& s = VekoState();
  const int32_t source = s.VcSource;
  const int32_t other = 1 - source;
  double vcel = 0, vcomp = 0;
  const double here = Boards::ReadAdcVolts(s.VcelAdc);
  if (source == 0) vcel = here;
  else vcomp = here;
  // With the compensation controller on, both voltages are needed, so the monitor is switched to
  // the other source and back, with a flush each time so the reading belongs to the selected
  // source. With it off, V-cel alone is judged.
  if (s.CompCtrlMode != 0) {
    VekoControl::SetVcSource(other);
    VekoControl::FlushCommands();
    const double there = Boards::ReadAdcVolts(s.VcelAdc);
    VekoControl::SetVcSource(source);
    VekoControl::FlushCommands();
    if (other == 0) vcel = there;
    else vcomp = there;
  } else {
    vcomp = 0;
    if (source != 0) {
      VekoControl::SetVcSource(0);
      VekoControl::FlushCommands();
      vcel = Boards::ReadAdcVolts(s.VcelAdc);
      VekoControl::SetVcSource(source);
      VekoControl::FlushCommands();
    }
  }
  // With V-cel disabled the readings are multiplied by 15 before the comparison with 40: a reading
  // of 3 becomes 45 and counts, while with V-cel enabled it stays 3.
  const double factor = s.VcelEnabled ? 1.0 : 15.0;
  vcel *= factor;
  vcomp *= factor;
  if (std::fabs(vcel) < 40 && std::fabs(vcomp) < 40) return;
  const double now = VekoClock::Now();
  // The first reading over the limit only notes the time; one taken 3 s or more later engages the
  // safety.
  if (gPanel.LoopDetectTime == 0) gPanel.LoopDetectTime = now;
  else if (now - gPanel.LoopDetectTime >= 3.0) EngageLoopSafety();
}

void EngageLoopSafety() {
  if (gPanel.LoopSafety) return;
  VekoStateRec& s = VekoState();
  // The four settings are saved before the calls below lower them. The flag keeps a second call
  // from saving the lowered values over them.
  gPanel.LoopSafety = true;
  gPanel.SavedClampCtrlGain = s.ClampCtrlGain;
  gPanel.SavedClampCtrlMode = s.ClampCtrlMode;
  gPanel.SavedCompCtrlGain = s.CompCtrlGain;
  gPanel.SavedCompCtrlMode = s.CompCtrlMode;
  VekoControl::SetClampCtrlMode(0);
  VekoControl::SetClampCtrlGain(C().MinClampCtrlGain);
  VekoControl::SetCompCtrlGain(C().MinCompCtrlGain);
  // A controller that is off stays off; one that is on drops to mode 1, the plain P entry of its
  // list.
  if (s.CompCtrlMode != 0) VekoControl::SetCompCtrlMode(1);
  VekoControl::FlushCommands();
  VekoAlert::Show();
  Refresh(0);
}

void ReleaseLoopSafety() {
  if (!gPanel.LoopSafety) return;
  gPanel.LoopSafety = false;
  gPanel.LoopDetectTime = 0;
  VekoControl::SetClampCtrlMode(gPanel.SavedClampCtrlMode);
  VekoControl::SetClampCtrlGain(gPanel.SavedClampCtrlGain);
  VekoControl::SetCompCtrlGain(gPanel.SavedCompCtrlGain);
  // If the compensation controller has been switched off in the meantime it is left off, and the
  // saved mode is dropped.
  if (VekoState().CompCtrlMode != 0) VekoControl::SetCompCtrlMode(gPanel.SavedCompCtrlMode);
  VekoAlert::Hide();
  Refresh(0);
}

}  // namespace VekoPanel
