// What the KORV 4 calibration steps share: the calibration error state, the channel roles, the
// reference factor of the extended stimulus range, the gain measurement with automatic
// amplitude, the clamps of DAC values, the wait for the test integrator, the injection
// capacitor factors and the search of the probe offset DAC. Runs on the core thread inside a
// service command. Progress lines go to the service debug log, which writes nothing while the
// debug level stays 0.
#pragma once

#include <cstdint>

struct HFResult;

namespace Korv4Calibrate {

// Full scale of the 12-bit DACs in search limits and clamps: the double just above 4095, so
// that a search stuck at the limit still truncates to 4095.
constexpr double kDac12FullScale = 4095.000000000001;
static_assert(kDac12FullScale == 0x1.ffe0000000002p+11, "the 12-bit full scale");
// Upper limit of a corrected gain trim.
constexpr double kGainTrimLimit = 4093.999999999999;
static_assert(kGainTrimLimit == 0x1.ffbfffffffffep+11, "the gain trim limit");
// The reference factor of the extended stimulus range.
constexpr double kVrefScaleExtended = 5.0;
// AutoRangeGain gives up after this many measurements.
constexpr int32_t kAutoRangeRounds = 10;
// CalibrateProbeOffset's search.
constexpr int32_t kProbeOffsetRounds = 26;
constexpr double kProbeOffsetSettle = 0.1;  // s after each DAC write
constexpr int32_t kProbeOffsetDac = 17;     // IC4B
// WaitTestIntegrator.
constexpr double kIntegratorLimit = 2.0;   // V
constexpr double kIntegratorWait = 10.0;   // s

void InitModule();

// The error state of a calibration run. Fail keeps the first failure's text: it writes the text
// only while CalFailed is still false, then sets CalFailed. SetErrorText writes unconditionally
// (the run's set-up), Abort writes "Aborted". Texts are cut to 127 characters.
bool CalFailed();
void SetCalFailed(bool failed);
const char* CalErrorText();
void ClearError();
void Fail(const char* text);
void SetErrorText(const char* text);
void Abort();

// The interface channels wired to the current amplifier, read from the control state at each
// call: the test DA (to the amplifier's test input), the stimulus DA, the AD of the mux output
// (IMon1), the AD of IMon2 (after Filter 2) and the VMon AD.
struct Channels {
  int32_t testDa, stimDa, muxAd, imon2Ad, vmonAd;
};
Channels Roles();

// The injection capacitor factors (1 pF, 10 pF) by which the measured capacitances are
// multiplied. ResetCapFactors sets both to 1.0 and answers 1.0.
double ResetCapFactors();
double CapFactor(int32_t which);
void SetCapFactor(int32_t which, double factor);

// 1.0, or 1 / kVrefScaleExtended (0.2) while the extended-range work flag is set.
double VrefFactor();

// The gain from the stimulus DA to the mux output with an amplitude that brings the response
// to 3..7 V (8 V for gains below 1), divided by the mux gain. A path that finds no such
// amplitude within kAutoRangeRounds measurements fails the calibration (Fail) and answers the
// last gain measured.
double AutoRangeGain(double expected);

// value clamped to 0..255 (0..kDac12FullScale), rounded, written back and answered.
int32_t ClampDac8(double& value);
int32_t ClampDac12(double& value);

// Waits (up to kIntegratorWait of the program clock) until the test integrator's output on the
// PF1 mux code reads within kIntegratorLimit; the mux code is restored. Gives up silently.
void WaitTestIntegrator();

// Searches the probe offset DAC code that nulls the current monitor against the GND code at
// the output gain x10 (high gain range) or x40, and answers it. A code beyond 0..4094 (a search
// stuck at either limit) fails: CalFailed, the clamped code, and the alert "Probe Offset
// Calibration failed!". Leaves the output gain at x1.
int32_t CalibrateProbeOffset();

// --- The step sequence and its steps: gains and offsets, filters, compensation circuits ---
//
// Where the calibrated values live in the scale record (KorvStorage::WorkingScale):
// the external gain correction factors in SpareFactors[0..2]; per gain range the probe offset
// DAC in Ranges[r].Dac12Reg17, the gain trim in Dac12Reg19 (range 0's preset also sets the
// switch bits, the four 8-bit DACs, Dac12Reg18 and the feedback resistance in Gain); the mux
// zero offset, the mux gain and the stimulus DAC gain in SpareValues[0..2] (the mux gain also
// in KorvControl::MuxGain), the mux offset in AD units in AdOffset; the injection
// capacitances in CSlowInjection[1..3]; the second VMon range in VmonScale and VmonOffset; the
// VC stimulus DAC offset in DaOffsetVC; the pipette offset DAC's zero and scale in
// HoldingDacZero and HoldingDacScale; the stimulus scale DAC's zero and slope in ExtStimZero
// and ExtStimSlope; kCFastAmp, kCSlow, kGSeries, kRs, kRsFraction and kGLeak in CFastDacScale,
// CSlowDacScale, GSeriesDacScale, RsGScale, RsFractionDacScale and LeakScale; the
// linearisation tables CFast1Lin, CFast2Lin and CSlowLin (Add tables) in CFastTable1,
// CFastTable2 and CSlowTable (Count = LastIndex, Setting = Codes, FullScale = MaxDac, Add =
// Offsets), GSeriesLin, RsCompLin and GLeakLin (Factor tables) in RSeriesTable, RsGTable and
// LeakTable (Factor i = Factors[i], measured with the switch setting Codes[i]).
//
// A step never stores a value that is not finite: the field keeps its value, and the step
// fails (CalFailed, and its text names the field when it is the first failure).

// The sequence: the external gain factors' question, InitialSetup (a failure stops at once),
// then every step followed by CheckAbort, and the external gain factors applied when nothing
// failed. The argument has no effect.
bool CalibrateSteps(bool unused);
// True, with the error text "Aborted", when the run's abort flag is raised.
bool CheckAbort();
// "Calibration failed - " before the error text, a beep and the alert with the button "OK".
void ReportFailure();
// The record's name: type name, "/", amplifier index, "/", probe position, "/Ext" with the
// extended range, cut to 15 characters. The argument has no effect.
void SetScaleName(const char* unused);
void ResetExtGainFactors();
// When nothing has failed: the HF calibration of the medium and high range, then (still without
// a failure) the probe offsets of the three ranges; the HF results are written in every case.
// False when the calibration has failed.
bool CalibrateHFAndProbeOffsets(HFResult& hf);
// Factor i outside 0.8..1.2 (or not a number).
bool ExtGainFactorBad(int32_t i);
// The factor dialog; false when cancelled.
bool EditExtGainFactors();
// Range i's gain trim divided by factor i, when the result lies within 1..kGainTrimLimit.
void ApplyExtGainFactor(int32_t i);

// Gains and offsets.
bool InitialSetup();
double MuxOffset();
double MuxAmpGain();
double StimDacGain();
void CalibrateProbeOffsets();
void CalibrateInjectionCaps();
void MeasureInjectionCaps(double x, double& c1, double& c10);
void CalibrateVmonGain();
void CalibrateStimOffset();
void CalibrateVpOffset();
void CalibrateStimScale();
// The current-clamp stimulus offsets against the mux zero offset InitialSetup measured.
void CalibrateCCOffsets();

// Filters. CalibrateFilter2: the Filter 2 version (FilterCalKind), the offsets of the Filter 2
// path for the current and voltage monitor (CFastDac8Normal, CFastDac8Mode2: the offset DAC
// values the control model loads with its Filter 2 source) and the section constants of both
// Filter2Cal entries from chirp corners. MeasureFilter1Bandwidths: the -3 dB frequency of
// Filter 1 settings 0..LastFilter1Setting (SpareTable.Factors[0..3]). Their failures are logged;
// only a value that is not finite fails the calibration.
void CalibrateFilter2();
void MeasureFilter1Bandwidths();

// Compensation circuits and their linearisations.
void CalibrateCFast1();
void CalibrateCFast2();
void CalibrateCSlow();
void LoadGSeriesLin();
void CalibrateRs();
void CalibrateRsFraction();
void CalibrateGLeak();

}  // namespace Korv4Calibrate
