// Noise spectra of the KORV 4 service: the one-sided power density of a record, the data window,
// and the grouping of the spectrum's bins into bands whose widths grow with their start bin, so
// that a spectrum of 512 bins shows as some 50 points evenly spread on a logarithmic axis. The
// band table is module state: AverageBands groups with the divisor of the last build or reset.
// Core thread.
#pragma once

#include <cstdint>

class GraphicsWindow;

namespace TestSpectra {

constexpr int32_t kMaxBands = 63;
constexpr int32_t kBandTable = 64;
constexpr int32_t kDefaultDivisor = 10;

// A band-averaged spectrum; callers hold it as a local record and copy it whole.
struct BandSpectrumRec {
  double offset = 0;     // mean signal offset, divided by the averages
  double freqStep = 1;   // Hz per spectral bin
  int32_t points = 0;    // time samples per spectrum
  int32_t averages = 0;  // spectra accumulated
  int32_t bandDivisor = kDefaultDivisor;
  int32_t bandCount = 0;
  float bands[kBandTable] = {};  // mean power density per band (V^2/Hz)
};

// Once: MathLib, FFT and Strings.
void InitModule();

// Fills the band table for n time samples (n/2 bins): band i is (sum of the widths before it)
// div divisor + 1 bins wide, the last one cut to end at bin n/2 - 1, at most 63 bands. A divisor
// below 1 builds with 10 and records 10.
void BuildBands(int32_t n, int32_t divisor);
void ResetBandDivisor();
int32_t BandCount();
int32_t BandDivisor();
// Width of band i (0 outside the table).
int32_t BandWidth(int32_t i);

// One-sided power density of n real samples: im := 0, forward transform of re/im in place, then
// out[k] := (2 dt / n)(re[k]^2 + im[k]^2) for k = 0 .. n/2 (out may be re). An n that is not a
// power of two (or below 2) is refused: nothing is written, an error line names the call, false.
bool PowerSpectrum(float* re, float* im, double dt, int32_t n, float* out);

// Fills rec from a spectrum accumulated over `averages` records of n samples at dt: the bands
// of the current divisor, each the mean of its bins divided by the averages (an averages count
// below 1 divides nothing, the offset included).
void AverageBands(const float* spectrum, double offset, double dt, int32_t n, int32_t averages,
                  BandSpectrumRec& rec);

// spectrum[0 .. half] := 0.
void ClearSpectrum(float* spectrum, int32_t half);

// The data window of n points: 1.0, with tapers of m points at both ends, 1 - cos(pi i / m) at
// i and at n - 1 - i. Returns its mean square. m = 0 is the flat window (mean square 1).
double MakeWindow(int32_t n, int32_t m, float* window);

// Centre frequency (Hz) of each of rec's bands into centres[0 .. bandCount - 1].
void BandFrequencies(const BandSpectrumRec& rec, double* centres);

// Clears a plot window and draws the log-log decade grid of rec; nothing without a window.
void DrawAxes(GraphicsWindow* window, const BandSpectrumRec& rec);

}  // namespace TestSpectra
