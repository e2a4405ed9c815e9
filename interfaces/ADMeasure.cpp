#include "interfaces/ADMeasure.h"

#include <cmath>

#include "base/ServiceHooks.h"

namespace ADMeasure {

void InitModule() {}

void GetCorrections(int32_t kind, double& timeOffset, double& tau1, double& tau2, double& sign) {
  timeOffset = tau1 = tau2 = 0.0;
  sign = 1.0;
  switch (kind) {
    case 3:
    case 4:
      timeOffset = kind == 3 ? -4.65e-6 : 0.0;
      tau1 = 1.5e-7;
      tau2 = 4e-7;
      sign = -1.0;
      return;
    case 5:
      return;
    default:
      ServiceHooks::Get().fatalError("ADMeasure.GetCorrections() - unknown AD-board.");
      return;
  }
}

void Reset() {}

bool BuildSquareWave(int32_t code, int32_t half, int32_t cycles, int16_t* buffer, int32_t high) {
  if (!buffer || half < 1 || cycles < 1 || 2 * half * (cycles + 2) > high + 1) return false;
  const auto level = [](int64_t v) { return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v); };
  int32_t k = 0;
  for (int32_t i = 0; i < half; ++i) buffer[k++] = 0;
  for (int32_t i = 0; i < half; ++i) buffer[k++] = level(-int64_t(code));
  for (int32_t c = 0; c < cycles; ++c) {
    for (int32_t i = 0; i < half; ++i) buffer[k++] = level(code);
    for (int32_t i = 0; i < half; ++i) buffer[k++] = level(-int64_t(code));
  }
  for (int32_t i = 0; i < 2 * half; ++i) buffer[k++] = 0;
  return true;
}

bool AverageBlocks(int32_t half, int32_t cycles, const int16_t* samples, int32_t high,
                   int32_t* sums, int32_t sumsHigh, int16_t* averages) {
  if (!samples || !sums || half < 1 || cycles < 1 || 2 * half > sumsHigh + 1 ||
      2 * half * (cycles + 1) > high + 1)
    return false;
  for (int32_t i = 0; i < 2 * half; ++i) {
    int32_t s = 0;
    for (int32_t c = 1; c <= cycles; ++c) s += samples[2 * half * c + i];
    sums[i] = s;
    if (averages) averages[i] = int16_t(s / cycles);
  }
  return true;
}

bool TauFromSquareWave(int32_t start, int32_t half, int32_t cycles, double dt, int32_t mode,
                       const int32_t* sums, int32_t high, double& tau, double& amplitude,
                       double& base) {
  tau = amplitude = base = 0;
  if (!sums || half < 4 || 2 * half > high + 1 || start < 0 || start >= half - 2) return false;
  const int32_t tail = half - half / 4;
  double b = 0;
  for (int32_t i = tail; i < half; ++i) b += double(sums[i]) - sums[i + half];
  b /= (half - tail);
  double area = 0;
  const double first = double(sums[start]) - sums[start + half] - b;
  for (int32_t i = start; i < tail; ++i) area += double(sums[i]) - sums[i + half] - b;
  base = b;
  amplitude = first;
  if (first == 0 || area / first <= 0) return false;
  // A sampled exponential y0 r^k sums to y0 / (1 - r).
  const double r = 1 - first / area;
  if (!(r > 0 && r < 1)) return false;
  tau = -1 / std::log(r);
  return std::isfinite(tau);
}

void MeanAndNoise(const int16_t* samples, int32_t n, double& mean, double& noise) {
  mean = noise = 0;
  if (!samples || n < 1) return;
  for (int32_t i = 0; i < n; ++i) mean += samples[i];
  mean /= n;
  for (int32_t i = 0; i < n; ++i) noise += (samples[i] - mean) * (samples[i] - mean);
  noise = n > 1 ? std::sqrt(noise / (n - 1)) : 0;
}

}  // namespace ADMeasure
