// The two-electrode amplifier's panel core: the operating mode (Off, Tune, Clamp) and the
// clamp type, the controller settings kept apart for voltage and current clamp, the guarded
// way into Clamp (CLAMP OFF button, auto shut-off current, gain ramp from the minimum gain),
// the measurements and offset actions the panel offers, and the monitor that watches high
// voltage, the CLAMP OFF button and an open feedback loop while the Amplifier dialog is open.
// A wrong step here drives a large current through the cell, so every way into Clamp checks
// the amplifier first. Core thread only.
#pragma once

#include <cstdint>

namespace VekoPanel {

struct ClampSet {
  uint8_t StimFilter = 0;
  uint8_t CurrentFilter = 0;
  double ClampCtrlGain = 1;
  double ClampCtrlTau = 0.01;
  double PClampCtrlOffset = 0;
  double PIClampCtrlOffset = 0;
  uint8_t ClampCtrlMode = 0;
};

struct PanelState {
  bool Tune = false;
  bool Clamp = false;
  bool VoltageClampType = false;
  ClampSet VcSet, CcSet;
  bool LoopSafety = false;
  double LoopDetectTime = 0;
  uint8_t SavedClampCtrlMode = 0, SavedCompCtrlMode = 0;
  double SavedClampCtrlGain = 1, SavedCompCtrlGain = 1;
  double HvBlinkTime = 0;
  double VcelReenableTime = 0;
  double NextTrackTime = 0;
  double TrackingInterval = 0.5;
  double VcelReenableInterval = 5;
  double ShutoffUpper = 1e-5, ShutoffLower = -1e-5;
  uint8_t SavedMux = 0;
  uint8_t SavedTestStim = 4;
  // The items the monitor keeps: the high-voltage indicator, the tracking switches and the
  // displayed value of the V-cel enable item (on while V-cel is disabled).
  bool HighVoltageShown = false;
  bool TrackRcel = false, TrackRpel = false, TrackRcomp = false;
  bool VcelItem = false;
  // The layer's side: the holding-output flag, the status word, the clamp-mode code (3 voltage
  // clamp, 4 current clamp) and the holding value in its unit (mV or nA).
  bool HoldingOutput = true;
  uint16_t StatusWord = 0;
  int32_t ClampModeCode = 4;
  double Holding = 0;
};

PanelState& State();

void Reset();
void PanelOpened();
void Release();

void Tune();
void Clamp();
void Off();
void SetVoltageClamp();
void SetCurrentClamp();
void SelectClampType(bool current);
void ApplyClampType(bool voltageClamp, bool ramp);
void SaveClampSet();
void RestoreClampSet(const ClampSet& set, bool ramp);
void RampClampCtrlGain(double target);

bool BeginMeasurement(bool& wasTune);
void EndMeasurement(bool wasTune);
void MeasureRcel();
void MeasureRpel();
void MeasureRcomp();
void SetTracking(int32_t which, bool on);  // 0 R-cel, 1 R-pel, 2 R-comp
void ZeroVpel();
void ZeroVcel();
void ZeroVcomp();
void ClearOffsets();
void EnableVcelOutput();
void EnableVcompOutput();

void Monitor();
void WatchHighVoltage();
void ReenableVcel();
void WatchClampOff();
void TrackResistances();
void ClearTracking();
void DetectOpenLoop();
void EngageLoopSafety();
void ReleaseLoopSafety();

bool HoldingOutput();
void SetHoldingOutput(bool on);

// What the amplifier layer asks of the panel (AmplDrivers::vesk): releasing it, its periodic
// update and the clamp type.
void Close();
void PeriodicUpdate();
void SetCurrentClamp(bool on);

}  // namespace VekoPanel
