#include "amplifier/service/TestSpectra.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/FFT.h"
#include "base/MathLib.h"
#include "base/ServiceHooks.h"
#include "base/Strings.h"
#include "graphics/GraphicsWindow.h"

namespace TestSpectra {
namespace {

bool gInitialised = false;
int16_t gWidths[kBandTable] = {};
int32_t gCount = 0;
int32_t gDivisor = kDefaultDivisor;

constexpr double kPi = 3.14159265358979323846;

bool PowerOfTwo(int32_t n) { return n >= 2 && (n & (n - 1)) == 0; }

}  // namespace

void InitModule() {
  if (gInitialised) return;
  gInitialised = true;
  MathLib::InitModule();
  FFT::InitModule();
  Strings::InitModule();
}

void BuildBands(int32_t n, int32_t divisor) {
  if (divisor < 1) divisor = kDefaultDivisor;
  std::fill(std::begin(gWidths), std::end(gWidths), int16_t(0));
  const int32_t half = n / 2;
  int32_t sum = 0, i = 0;
  while (sum < half && i < kMaxBands) {
    int32_t width = sum / divisor + 1;
    if (sum + width > half) width = half - sum;
    gWidths[i] = int16_t(width);
    sum += width;
    ++i;
  }
  gCount = i;
  gDivisor = divisor;
}

void ResetBandDivisor() { gDivisor = kDefaultDivisor; }
int32_t BandCount() { return gCount; }
int32_t BandDivisor() { return gDivisor; }
int32_t BandWidth(int32_t i) { return i >= 0 && i < kBandTable ? gWidths[i] : 0; }

bool PowerSpectrum(float* re, float* im, double dt, int32_t n, float* out) {
  if (!re || !im || !out || !PowerOfTwo(n)) {
    // A caller's mistake, not a measurement: it goes to the error log, not the silent one.
    char line[96];
    std::snprintf(line, sizeof line, "TestSpectra.PowerSpectrum: %d points is no power of two.",
                  int(n));
    ServiceHooks::Get().writeError(line);
    return false;
  }
  std::fill(im, im + n, 0.0f);
  FFT::Forward(n, re, im);
  const double f = 2.0 * dt / n;
  for (int32_t k = 0; k <= n / 2; ++k)
    out[k] = float(f * (double(re[k]) * re[k] + double(im[k]) * im[k]));
  return true;
}

void AverageBands(const float* spectrum, double offset, double dt, int32_t n, int32_t averages,
                  BandSpectrumRec& rec) {
  BuildBands(n, gDivisor);
  // Without a count there is nothing to divide by: the offset stays a sum as the bands do.
  rec.offset = averages >= 1 ? offset / averages : offset;
  rec.freqStep = n * dt > 0 ? 1.0 / (n * dt) : 1.0;
  rec.points = n;
  rec.averages = averages;
  rec.bandDivisor = gDivisor;
  rec.bandCount = gCount;
  const double e = averages >= 1 ? 1.0 / averages : 1.0;
  int32_t bin = 0;
  for (int32_t i = 0; i < gCount; ++i) {
    double sum = 0;
    for (int32_t j = 0; j < gWidths[i]; ++j) sum += spectrum ? spectrum[bin + j] : 0.0f;
    bin += gWidths[i];
    rec.bands[i] = float(sum * e / gWidths[i]);
  }
  for (int32_t i = gCount; i < kBandTable; ++i) rec.bands[i] = 0;
}

void ClearSpectrum(float* spectrum, int32_t half) {
  if (spectrum && half >= 0) std::fill(spectrum, spectrum + half + 1, 0.0f);
}

double MakeWindow(int32_t n, int32_t m, float* window) {
  if (!window || n <= 0) return 1.0;
  std::fill(window, window + n, 1.0f);
  for (int32_t i = 0; i < m && i < n; ++i) {
    const float w = float(1 - std::cos(kPi * i / m));
    window[i] = w;
    window[n - 1 - i] = w;
  }
  double sum = 0;
  for (int32_t i = 0; i < n; ++i) sum += double(window[i]) * window[i];
  return sum / n;
}

void BandFrequencies(const BandSpectrumRec& rec, double* centres) {
  if (!centres) return;
  BuildBands(rec.points, rec.bandDivisor);
  int32_t bin = 0;
  for (int32_t i = 0; i < rec.bandCount && i < gCount; ++i) {
    centres[i] = (bin + 0.5 * (gWidths[i] - 1)) * rec.freqStep;
    bin += gWidths[i];
  }
}

void DrawAxes(GraphicsWindow* window, const BandSpectrumRec& rec) {
  if (!window || rec.bandCount < 1) return;
  GraphicsWindow::coreClear(window);
  double lowest = 1e30, highest = -1e30;
  for (int32_t i = 0; i < rec.bandCount; ++i)
    if (rec.bands[i] > 0) {
      lowest = std::min(lowest, double(rec.bands[i]));
      highest = std::max(highest, double(rec.bands[i]));
    }
  if (highest <= 0) lowest = 1e-20, highest = 1e-19;
  const double x0 = std::floor(std::log10(rec.freqStep)),
               x1 = std::ceil(std::log10(rec.freqStep * rec.points / 2.0));
  const double y0 = std::floor(std::log10(lowest)), y1 = std::ceil(std::log10(highest));
  GraphicsWindow::coreSetRange(window, x0, y0, x1, y1);
  GraphicsWindow::coreSetLineStyle(window, 3);
  for (double x = x0; x <= x1; ++x) GraphicsWindow::coreLine(window, x, y0, x, y1);
  for (double y = y0; y <= y1; ++y) GraphicsWindow::coreLine(window, x0, y, x1, y);
  GraphicsWindow::coreSetLineStyle(window, 1);
}

}  // namespace TestSpectra
