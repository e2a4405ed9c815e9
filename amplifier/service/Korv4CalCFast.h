// The C-fast table of a KORV 4-family amplifier and the test of its current clamp's
// low-frequency voltage clamp (the tracking). The table holds, for each of three gain and
// filter configurations and each of the 16 C-fast time constants, three 16-point filters: applied
// to a 16-point current response they give its least-squares coefficients on the measured
// derivative rows with respect to C-fast 1, C-fast 2 and the C-fast tau. Core thread only,
// inside a service command.
#pragma once

#include <cstdint>

#include "amplifier/service/Korv4TestRecord.h"

namespace Korv4CalCFast {

constexpr int32_t kPoints = 16;      // points of a response row and of a filter
constexpr int32_t kRows = 5;         // work rows 0..4
constexpr int32_t kHalf = 16;        // half period of the square wave, samples
constexpr int32_t kPeriods = 40;     // periods summed after the leading one
constexpr int32_t kSamples = 2 * kHalf * (kPeriods + 2);  // 1344
constexpr int32_t kBufferHigh = 4000;                      // the buffers hold 4001 samples
constexpr int32_t kEntries = 3;
constexpr int32_t kEntryValues = 1 + 3 * kPoints * kPoints;  // 769 floats per entry
constexpr double kPeakLimit = 6.0;   // V of the response

// GenerateTable's result codes. kSingular: a Gram matrix of a measured tau could not be
// inverted, so its filters would be meaningless; the table is then left as it was.
enum Result : int32_t { kOk = 0, kNoiseLow = 1, kNoiseHigh = 2, kSaturation = 3, kSingular = 4 };

using Row = float[kPoints];

// Once: the modules it uses.
void InitModule();

// The tracking of a TrueCC amplifier (option bit 8; true at once without it), with the model
// circuit at 0.5 GOhm: for the settings 0 (off), 1, 3, 10, 30 and 100 up to CCTrackMax, the
// voltage monitor's slope (V/s) after the tracking target steps to 0.1 V, read until it moved by
// the setting's dV or its dT passed (and never over no time at all), into CCTracking. False when
// the prompt is refused or a step pause reports abort; it ends in voltage clamp with the
// tracking off and the mux on GND.
bool TestCCTracking(StimTestBlock& stimTests);
// The settings' least voltage change (V) and longest time (s).
constexpr double kTrackingDV[6] = {0.5, 0.5, 0.2, 0.2, 0.2, 0.2};
constexpr double kTrackingDT[6] = {2, 5, 10, 10, 20, 40};

// The C-fast noise values and limits of the three configurations: value 0, high limits 4.5,
// 6.0 and 2.4 pA rms, low limits a ninth of them.
void InitNoiseLimits();

// Generates the C-fast table of the working scale data: medium range 10 kHz (15 us), medium
// range 30 kHz (5 us) and high range 30 kHz (5 us), tau indices 2..15 measured and 0, 1 copies
// of 2. The noise of each configuration goes into the noise values first. Noise and saturation
// do not stop it: the code is the last problem found. The control state is given back as found.
// verbose is kept for the caller's debug choice; nothing is written while the debug level is 0.
int32_t GenerateTable(bool verbose);

// The gain and filter configuration of table entry x (0..2); the entry's sample interval and
// frequency.
void SetConfiguration(int32_t x, double& interval, double& frequency);

// The derivative rows of the current response at the current C-fast setting: row 1 with respect
// to C-fast 1, row 2 to C-fast 2, row 3 to the C-fast tau (one setting either side, clamped to the
// table, per 0.5 us of realised tau), row 0 the running integral of row 2 and row 4 that of row 0.
// False on saturation; once false, the remaining measurements are skipped.
bool MeasureDerivatives(double interval, double frequency, Row* rows);
// The half-period step of the current monitor (A per V of amplitude) of a square wave on the
// holding; amplitude may come back reduced.
bool MeasureResponse(double interval, double& amplitude, Row out);
// The square-wave acquisition, halving the amplitude until the response stays within
// kPeakLimit or the amplitude plays nothing; amplitude gets the one played.
bool AcquireAutoAmplitude(double& amplitude, double interval);
// The largest |sample| of samples[start .. start + count - 1] in volts of adChannel.
double PeakVolts(const int16_t* samples, int32_t adChannel, int32_t start, int32_t count);
// The running trapezoidal integral of 16 points times factor, from 0.
void Integrate(const float* in, float* out, double factor);
// The inverse of the Gram matrix of rows 0..n-1 into work (n x n), and its determinant. ok is
// false when the inversion failed or the determinant is tiny against the product of the
// matrix's diagonal (below single precision): the matrix is singular as far as floats go.
double InvertGram(const Row* rows, int32_t n, float* work, bool& ok);
// Gauss-Jordan inversion in place with complete pivoting (n at most 12); det the determinant.
// False when a pivot is zero: the matrix is singular and only partly inverted.
bool InvertMatrix(float* m, int32_t n, double& det);
double Dot(const float* a, const float* b, int32_t count);
// out[i] := factor x sum over j < n of inverse[n k + j] x rows[j][i].
void ApplyInverseRow(const Row* rows, const float* inverse, int32_t n, int32_t k, double factor,
                     float* out);

// Filter f (0 c1Filter, 1 c2Filter, 2 tauFilter) of tau index t in entry x: the float index of
// its first coefficient in the table.
int32_t FilterIndex(int32_t x, int32_t f, int32_t t);

}  // namespace Korv4CalCFast
