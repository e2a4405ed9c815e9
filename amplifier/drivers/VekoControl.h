// The two-electrode amplifier's control model: its whole setting in one record and one
// operation per control. Each operation turns a physical value into register codes with the
// amplifier's calibration, writes the registers through the board layer and stores back the
// value the hardware really realises. Words collect in the command cache until FlushCommands
// (ApplyState and ShutDown flush by themselves). Core thread only.
#pragma once

#include <cstdint>

#include "amplifier/drivers/VekoState.h"

namespace VekoControl {

// The highest index each table knows; larger values are refused.
constexpr int32_t kMaxGainIndex = 9;
constexpr int32_t kMaxStimFilter = 10;
constexpr int32_t kMaxFilterCode = 21;
constexpr int32_t kMaxMux = 15;
constexpr int32_t kMaxTestStim = 5;
constexpr int32_t kMaxIC616Mode = 6;
// 50/59 of the 12-bit full scale.
constexpr double kCompScaleFull = 3470.338983050848;

// The resistance-measurement settings the panel edits.
struct MeasureSettings {
  double RpelMin = 300000, RpelMax = 1500000;
  double RcelStep = 1e-6, RcelCycle = 0.02;
  int16_t RcelCycles = 10;
  double RcelMin = 300000, RcelMax = 1500000;
  double RcompStep = 1e-6, RcompCycle = 0.02;
  int16_t RcompCycles = 10;
  double RcompMin = 30000, RcompMax = 150000;
  bool Flag = false;
};

VekoStateRec& State();
MeasureSettings& Measure();

void Reset();
void StateDefaults();
void ControlDefaults();
void ClearStatus();
void ResetAndApply();
void ApplyState();
void FlushCommands();
void ShutDown();
// The status word from the status input.
uint16_t ReadStatus();
void TakeStatus(uint16_t word);
bool ClampOffEngaged(uint16_t word);

bool SetClampActive(bool on);
void SetClampMode(bool voltageClamp);
void SetTuneMode(bool on);
void SetHoldingVoltage(double v);
void SetHoldingCurrent(double i);
void RefreshHolding();
// The stimulus DA back on what the amplifier holds (after something else drove it, a series'
// segments): the holding of the clamp type, or while tuning the zero current the tune runs.
void RestoreHoldingOutput();
void SetStimFilter(int32_t index);
void UpdateHoldingScale();
double SetGainIndex(int32_t index);
double UpdateGain();
double SetCurrentFilter(double hz);
double SetCurrentFilterCode(int32_t code);
double ApplyCurrentFilter(int32_t code, double hz);
uint16_t ScaledDac8(int32_t range, double x, double& realised);
void OffsetDacCode(double x, double correction, double b, double k, uint16_t& code,
                   double& realised);
void SetVpelOffset(double v);
void SetVcelOffset(double v);
void SetIcelOffset(double v);
void SetVcompOffset(double v);
void SetIcompOffset(double v);
void SetClampCtrlMode(int32_t mode);
void SetClampCtrlGain(double g);
void SetClampCtrlTau(double t);
bool SetClampCtrlOffset(double v);
void RefreshClampCtrlOffset();
void SetCompCtrlMode(int32_t mode);
void SetCompCtrlGain(double g);
void SetCompCtrlTau(double t);
bool SetCompCtrlOffset(double v);
void RefreshCompCtrlOffset();
void SetCompScale(double s);
void SetCompScaleOffset(double v);
void SetCompSource(int32_t source);
int32_t SetMuxChannel(int32_t channel);
void SetVcSource(int32_t source);
void SetLeakInput(bool on);
void SetIC56Bit1Switch(bool on);
void EnableVcel();
void EnableVcomp();
void SetTestStim(int32_t code);
void SetIC616Mode(int32_t code);
bool ClampCtrlIsP();
bool CompCtrlIsP();

// The tables.
double FilterFrequency(int32_t code);
int32_t FilterCode(double hz);
void GainTableEntry(int32_t index, uint16_t& code, double& gain);

}  // namespace VekoControl
