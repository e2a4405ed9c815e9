#include "amplifier/service/Korv4SelfTestChirp.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "amplifier/service/TestPlot.h"

namespace Korv4SelfTest {
namespace ChirpStep {

namespace {

constexpr int32_t kWorkHigh = 4096;
constexpr double kSaturation = 32000;
const double kNoResult = std::numeric_limits<double>::quiet_NaN();

float gSmall[kSmallHigh + 1];
float gLarge[kLargeHigh + 1];
int16_t gWork[kWorkHigh + 1];

}  // namespace

float* Small() { return gSmall; }
float* Large() { return gLarge; }

void Template(int32_t n, float* buffer, int32_t high) { TestPlot::MakeChirpTemplate(n, buffer, high); }

void Measure(int32_t da, int32_t ad, double volts, double dt, int32_t n, int32_t periods,
             float* buffer, int32_t high, bool hold, bool measure, bool invert,
             double phaseRef) {
  // The response and phase halves start as no result: what no acquisition fills stays so.
  std::fill(buffer, buffer + 2 * n, float(kNoResult));
  double interval = dt, amplitude = 0;
  const bool ok = TestPlot::AcquireChirpAverage(da, ad, volts, interval, n, periods, 1, buffer,
                                                high, gWork, kWorkHigh, amplitude, hold, measure);
  if (!ok) {
    bool saturated = false;
    for (int32_t i = 0; i < n; ++i)
      if (std::fabs(buffer[i]) > kSaturation) saturated = true;
    if (!saturated) {
      std::fill(buffer, buffer + 2 * n, float(kNoResult));
      return;
    }
  }
  if (invert)
    for (int32_t i = 0; i < n; ++i) buffer[i] = -buffer[i];
  TestPlot::AnalyseResponse(n, amplitude, phaseRef, da, ad, interval, buffer, high);
}

namespace {

// A search that ran up to the spectrum's last bin without finding its point: what it was
// looking for lies there or above, as the corner of a filter wider than the chirp's band does.
// Its outputs then stand for that bin. A spectrum that was not measured has no such bin.
bool RanPastTheTop(double dt, int32_t n, const float* buffer, double frequency) {
  const int32_t top = n / 2 - 1;
  if (top < 1 || !(dt > 0) || !std::isfinite(frequency)) return false;
  if (!std::isfinite(buffer[1]) || !std::isfinite(buffer[top]) || !(buffer[1] > 0)) return false;
  return std::fabs(frequency * dt * n - top) < 1e-6;
}

}  // namespace

void CornerAndQ(double dt, int32_t n, const float* buffer, double seekPhase, double start,
                double& fo, double& q) {
  fo = q = kNoResult;
  if (!TestPlot::FindCornerFrequencyAndQ(dt, n, buffer, seekPhase, start, fo, q) &&
      !(RanPastTheTop(dt, n, buffer, fo) && std::isfinite(q)))
    fo = q = kNoResult;
}

double Minus3dB(double dt, int32_t n, const float* buffer, double start) {
  double f = kNoResult;
  if (!TestPlot::Find3dBFrequency(dt, n, buffer, start, f) && !RanPastTheTop(dt, n, buffer, f))
    f = kNoResult;
  return f;
}

double GainAt(double dt, int32_t n, const float* buffer, double frequency) {
  double g = kNoResult;
  if (!TestPlot::FindGainFromFreq(dt, n, buffer, frequency, g)) g = kNoResult;
  return g;
}

}  // namespace ChirpStep
}  // namespace Korv4SelfTest
