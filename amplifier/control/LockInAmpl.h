// The amplifier side of the software lock-in: refusing lock-in modes the amplifier cannot
// serve, comparing the amplifier settings with those of the calibration, preparing the
// amplifier for a measured calibration, and the internal ("Calculated") calibration estimate
// from a model of the KORV 4 / KORV 5 recording path. Core thread only; the lock-in modules
// are its only callers.
#pragma once

#include <cstdint>

#include "acquisition/AmplSettingsBlock.h"

namespace LockInAmpl {

using TreeNodeRef = void*;

// The lock-in settings record's fields that the amplifier checks use (by their settings keys).
struct Params {
  double IntAttenuation = 1.0;   // LockIn_IntAttenuation
  double IntPhase = 0.0;         // LockIn_IntPhase
  double Cycle = 0.0;            // LockIn_Cycle (s)
  double Interval = 0.0;         // LockIn_Interval (s)
  int32_t ReadChannel = 0;       // LockIn_ReadChannel
  uint8_t WriteFlag = 0;         // LockIn_WriteFlag
  uint8_t Calibration = 0;       // LockIn_Calibration: 0 Measured, 1 Calculated, 2 Manual
  uint8_t LMode = 0;             // LockIn_LMode
  double KorvF2Bandw = 2300.0;   // LockIn_KorvF2Bandw (Hz)
  double KorvF2Freq = 3000.0;    // LockIn_KorvF2Freq (Hz)
  uint8_t KorvStimFiltOn = 0;    // LockIn_KorvStimFiltOn
  uint8_t KorvAmpl = 0;          // LockIn_KorvAmpl
  uint8_t KorvF2Resp = 0;        // LockIn_KorvF2Resp
  uint8_t KorvF1 = 0;            // LockIn_KorvF1
  int32_t KorvMux = 5;           // LockIn_KorvMux
  uint8_t KorvGain = 0;          // LockIn_KorvGain
};

// The lock-in's working calibration.
struct Working {
  double Attenuation = 1.0, Phase = 0.0, Cycle = 0.0, Interval = 0.0;
  int32_t ReadChannel = 0;
  double F2Bandw = 0.0, F2Freq = 0.0;
  uint8_t StimFiltOn = 0, Ampl = 0, F2Resp = 0, F1 = 0, Gain = 0;
  int32_t Mux = 0;
  bool MeasuredValid = false;
  bool CalculatedValid = false;
};

Params& params();
Working& working();

// Answers of the lock-in and program modules (unset: the least behaviour named).
struct Links {
  uint8_t (*amplKind)() = nullptr;         // PState::AmplKind
  uint8_t (*lockInState)() = nullptr;      // the lock-in module's state byte: 0
  bool (*recompute)() = nullptr;           // the lock-in module's recompute flag: false
  int32_t (*monitorAd)() = nullptr;        // AmplChannels::MonitorAd: -1
  void (*cSlowOff)() = nullptr;            // switches C-slow compensation off and applies it
  // The lock-in channel check of the lock-in computation for one amplifier record; unset: the
  // amplifier part of it (CheckAmplifier on the input channel's AD channel) when checkFlag.
  bool (*checkChannel)(TreeNodeRef sequence, TreeNodeRef lockInChannel, TreeNodeRef inputChannel,
                       const AmplSettingsRec& record, bool checkFlag, bool strict, int32_t number) = nullptr;
  // The stored state of amplifier a (null: none); unset: KorvStorage::GetAmplifier.
  const AmplSettingsRec* (*amplifierState)(int32_t a) = nullptr;
};
Links& links();

// The two current monitors of a record: IMON2 is the second current monitor (field 45),
// IMON1 the main one (field 47).
inline int32_t Imon2(const AmplSettingsRec& r) { return r.AdCurrent; }
inline int32_t Imon1(const AmplSettingsRec& r) { return r.AdTest; }

void InitModule();
void ResetCalibratedSettings(bool withDefaults);
void SetMode(uint8_t mode);
void LoadCalibration();
void StoreCalibratedSettings(const AmplSettingsRec& live);
bool PrepareMeasuredCalibration(AmplSettingsRec& live);
bool CheckAmplifier(const AmplSettingsRec& record, int32_t readChannel, bool strict, int32_t number);

// The lock-in channel check for the amplifiers: the live record alone without several
// amplifiers; otherwise every amplifier whose IMON2 or IMON1 channel is the analog input
// channel. False at the first failure.
bool CheckAmplifiers(TreeNodeRef sequence, TreeNodeRef lockInChannel, TreeNodeRef inputChannel,
                     const AmplSettingsRec& live);

// The amplifier values the lock-in computation uses.
struct Inputs {
  bool modelFlag = false;     // model code 2 or more
  double rsFraction = 1.0;
  double secondValue = 0.0;
  double traceValue1 = 0.0, traceValue2 = 0.0;   // set only for the older models while recomputing
  bool cSlowOn = false, rsCompOn = false;
};
// Older models (codes 0 and 1) have their Rs compensation switched off in the record.
void AmplifierInputs(AmplSettingsRec& record, Inputs& out);

// The amplifier a state's settings had selected, 1-based.
int32_t SelectedAmplifier(const AmplSettingsRec& record);

// "Imon2", "Imon1" or "AD-" + channel; text holds at least 16 bytes.
void ReadChannelName(const AmplSettingsRec& r, int32_t channel, char* text, int32_t bound);
// The filter-2 bandwidth in whole hundreds of hertz (2340 -> 23).
int32_t BandwidthHundreds(double hz);

// What the estimate needs of the sequence, the lock-in channel and the input channel.
struct EstimateInput {
  double sinePeriod = 0.0;        // LockInTraces::SinePeriod of the lock-in channel (s)
  double sampleInterval = 0.0;    // the sequence's sample interval (s)
  int32_t factor1 = 1, factor2 = 1;   // the sequence's two integer factors
  int32_t inputAd = 0;            // the input channel's AD channel
  int32_t inputKind = 1;          // 1 analog
  double inputTimeOffset = 0.0;   // tin (s)
  double stimTimeOffset = 0.0;    // tstim (s)
  uint8_t phaseModel = 0;         // the record's phase-model selector (1, 2, 3 or other)
  uint8_t delaySelector = 0;      // below 2 adds the filter-2 delay term
  bool quiet = false;             // a refusal shows no message
  bool phaseOnly = false;         // only the phase is wanted (the attenuation's limits refuse nothing)
};
// The estimate holds for a sine below this fraction of filter 2's corner (on IMON2 with filter
// 2 in the path); nearer the corner and beyond it, it refuses. The filter's DAC realises the
// corner only to its step (up to 1.5 %), which turns the steep Butterworth response's phase by
// over a degree from half its corner on; the Bessel response's by a fifth of that.
inline double EstimateCornerFraction(int32_t filter2Kind) { return filter2Kind == 1 ? 0.5 : 0.9; }
// The head stage's bandwidth: the estimate takes the gain range's phase slope s (degrees per
// hertz) as phase alone, the low-frequency lag of a pole at 360 / (2 pi |s|) Hz whose loss it
// does not take. Below a tenth of that corner the loss stays under 0.5 % (1 - 1/sqrt(1.01)) and
// the lag within 0.02 degrees of the slope's; from it on the estimate refuses. (A cell whose
// admittance is nearly real, its series resistance far above 1 / (omega C), turns such a phase
// error into a many times larger error of its capacitance: at 10 kHz below a 64 kHz corner,
// 1.2 % loss and 0.07 degrees, a 3 MOhm / 50 pF cell's is 2.4 %.) Only the phase wanted
// (`phaseOnly`), the loss does not matter and nothing is refused for it.
constexpr double kEstimateStageFraction = 0.1;
// The head stage's corner in Hz for the record's gain range and the phase-model selector; 0
// when its slope is 0 (no loss to refuse).
double EstimateStageCorner(const AmplSettingsRec& record, uint8_t phaseModel);
// The internal calibration estimate; false (with a message) when it cannot be made.
bool EstimateCalibration(const AmplSettingsRec& record, const EstimateInput& in);

// Reports (not strict switches the lock-in off); the mismatch report's four-line box.
void Report(const char* text, bool strict);
void ReportMismatch(const char* title, const char* selected, const char* calibrated, bool strict);

}  // namespace LockInAmpl
