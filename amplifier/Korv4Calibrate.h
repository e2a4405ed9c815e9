// What the KORV 4 calibration steps share: the calibration error state, the channel roles, the
// reference factor of the extended stimulus range, the gain measurement with automatic
// amplitude, the clamps of DAC values, the wait for the test integrator, the injection
// capacitor factors and the search of the probe offset DAC. Runs on the core thread inside a
// service command. Progress lines go to the service debug log, which writes nothing while the
// debug level stays 0.
#pragma once

#include <cstdint>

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

}  // namespace Korv4Calibrate
