#include "interfaces/ADMeasure.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "acquisition/Boards.h"

#include "base/Runtime.h"
#include "base/ServiceHooks.h"

namespace ADMeasure {

namespace {

// The board's DA-to-AD corrections of the last GetCorrections: delay (s), input and output
// filter time constants (s), and the sample correction in sample intervals.
struct Corrections {
  double delay = 0, tauIn = 0, tauOut = 0, samples = 0;
};
Corrections gCorrections;

}  // namespace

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
      break;
    case 5:
      break;
    default:
      // A board kind without a table measures uncorrected: the service goes on, and says so.
      ServiceHooks::Get().writeError("ADMeasure.GetCorrections() - unknown AD-board.");
      break;
  }
  gCorrections = {timeOffset, tau1, tau2, sign};
}

void Reset() { gCorrections = {}; }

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

namespace {

constexpr double kPi = 3.14159265358979323846;
// Stimulus and response buffers hold 1202 samples; 1201 is the highest index passed on.
constexpr int32_t kBufferPoints = 1201;

std::vector<int16_t>& Last() {
  static std::vector<int16_t> samples;
  return samples;
}

bool SquareRun(int32_t da, int32_t ad, double amplitude, int32_t half, int32_t cycles,
               double dt, std::vector<int32_t>& sums) {
  const int32_t n = 2 * half * (cycles + 2);
  std::vector<int16_t> stimulus(static_cast<size_t>(n));
  std::vector<int16_t>& response = Last();
  response.assign(static_cast<size_t>(n), 0);
  double volts = amplitude;
  const int16_t code = Boards::VoltsToDac(da, volts);
  if (!BuildSquareWave(code, half, cycles, stimulus.data(), n - 1)) return false;
  double interval = dt;
  if (!Boards::AcquireOneChannel(da, ad, interval, stimulus.data(), n - 1, response.data(), n - 1,
                                 n))
    return false;
  sums.assign(static_cast<size_t>(2 * half), 0);
  return AverageBlocks(half, cycles, response.data(), n - 1, sums.data(), 2 * half - 1, nullptr);
}

}  // namespace

double SquareWaveGain(int32_t da, int32_t ad, double amplitude, double dt) {
  if (amplitude == 0) return 1e-10;
  std::vector<int32_t> sums;
  double volts = amplitude;
  Boards::VoltsToDac(da, volts);
  if (volts == 0 || !SquareRun(da, ad, amplitude, 50, 10, dt, sums)) return 0;
  int16_t average[100];
  for (int32_t i = 0; i < 100; ++i) average[i] = int16_t(sums[size_t(i)] / 10);
  return Boards::AdcToVolts(HalfPeriodDifference(average, 50, 40), ad) / volts;
}

bool MeanAndNoise(int32_t ad, int32_t n, double& mean, double& noise) {
  mean = noise = 0;
  // Two samples leave one after the first is dropped: no deviation can be formed.
  if (n <= 2) return false;
  n = std::min(n, 1202);
  std::vector<int16_t>& samples = Last();
  samples.assign(static_cast<size_t>(n), 0);
  double interval = 1e-4;
  if (!Boards::SampleAdc(ad, interval, samples.data(), n - 1, n)) return false;
  // The first sample still carries the channel switch.
  MeanAndNoise(samples.data() + 1, n - 1, mean, noise);
  const double perUnit = Boards::AdcToVolts(1.0, ad);
  mean *= perUnit;
  noise *= std::fabs(perUnit);
  return true;
}

bool SquareWaveTau(int32_t da, int32_t ad, double amplitude, int32_t half, int32_t cycles,
                   double dt, double& tau, double& stepAmplitude, double& base) {
  tau = stepAmplitude = base = 0;
  std::vector<int32_t> sums;
  if (!SquareRun(da, ad, amplitude, half, cycles, dt, sums)) return false;
  double samples = 0, a = 0, b = 0;
  if (!TauFromSquareWave(1, half, cycles, dt, 0, sums.data(), 2 * half - 1, samples, a, b))
    return false;
  tau = samples * dt;
  stepAmplitude = Boards::AdcToVolts(a / cycles, ad);
  base = Boards::AdcToVolts(b / cycles, ad);
  return true;
}

void Polar(double x, double y, double& magnitude, double& angle) {
  magnitude = std::sqrt(x * x + y * y);
  angle = 0;
  if (magnitude == 0) return;
  if (x < 0) {
    angle = -kPi;
    x = -x;
    y = -y;
  }
  if (x > 0.001 * std::fabs(y))
    angle += std::atan(y / x);
  else if (y > 0)
    angle += kPi / 2 - x / y;
  else if (y < 0)
    angle += -kPi / 2 + x / y;
}

double HalfPeriodDifference(const int16_t* average, int32_t half, int32_t window) {
  if (!average || window <= 0 || window > half) return 0;
  const int32_t start = (half - window + 1) / 2;
  double first = 0, second = 0;
  for (int32_t i = start; i < start + window; ++i) {
    first += average[i];
    second += average[half + i];
  }
  return (first - second) / window / 2;
}

double DaAdDelay(int32_t da, int32_t ad, double dt) {
  const int16_t daList[1] = {int16_t(da)};
  const int16_t adList[1] = {int16_t(ad)};
  double daTime = 0, adTime = 0, interval = dt;
  if (!Boards::ChannelTimeOffsets(1, 1, daList, adList, interval, &daTime, &adTime))
    daTime = adTime = 0;
  return daTime - adTime + gCorrections.delay + gCorrections.samples * dt;
}

double TotalDelay(int32_t da, int32_t ad, double dt) { return DaAdDelay(da, ad, dt); }

void GainAndPhase(int32_t da, int32_t ad, double amplitude, double dt, int32_t n,
                  int32_t periods, double& gain, double& phase) {
  gain = phase = 0;
  if (n < 2 || n > 100 || periods <= 0 || amplitude == 0) return;
  const int32_t fit = kBufferPoints / n;
  if (fit < 2) return;
  periods = std::min(periods, fit - 2);
  double volts = amplitude;
  const int16_t code = Boards::VoltsToDac(da, volts);
  if (volts == 0) return;
  std::vector<int16_t> stimulus(size_t(kBufferPoints) + 1, 0);
  for (int32_t i = 0; i < n; ++i)
    stimulus[size_t(i)] = int16_t(::RoundReal(code * std::sin(2 * kPi / n * (i + 0.5))));
  for (size_t i = size_t(n); i < stimulus.size(); ++i) stimulus[i] = stimulus[i - size_t(n)];
  const int32_t points = n * (periods + 2);
  std::vector<int16_t>& response = Last();
  response.assign(size_t(points), 0);
  double interval = dt;
  const bool ran = Boards::AcquireOneChannel(da, ad, interval, stimulus.data(), points - 1,
                                             response.data(), points - 1, points);
  Boards::SetDacVolts(da, 0.0);
  if (!ran) return;
  // The response is taken against the stimulus as the AD saw it: the board's delay between the
  // DA update and the AD sample shifts every reference phase by the same fraction of a period.
  const double shift = TotalDelay(da, ad, interval) / interval;
  double s = 0, c = 0;
  for (int32_t p = 2; p < periods + 2; ++p)
    for (int32_t i = 0; i < n; ++i) {
      const double phi = 2 * kPi / n * (i + 0.5 + shift);
      const double r = response[size_t(p * n + i)];
      s += r * std::sin(phi);
      c += r * std::cos(phi);
    }
  const double scale = n * periods * volts / 2;
  Polar(Boards::AdcToVolts(s, ad) / scale, Boards::AdcToVolts(c, ad) / scale, gain, phase);
  if (n < 3) {
    phase = 0;
    gain /= 2;
    return;
  }
  if (phase < -3 * kPi / 2) phase += 2 * kPi;
  phase *= 57.29578;
  // The DA holds each sample for a whole interval: its fundamental is sin(x)/x of the sine's.
  gain *= (kPi / n) / std::sin(kPi / n);
}

void SquareWaveSettling(int32_t da, int32_t ad, double amplitude, double dt, double& gain,
                        double& first, double& second, double& third) {
  gain = first = second = third = 0;
  std::vector<int32_t> sums;
  double volts = amplitude;
  Boards::VoltsToDac(da, volts);
  if (volts == 0 || !SquareRun(da, ad, amplitude, 50, 10, dt, sums)) return;
  int16_t average[100];
  for (int32_t i = 0; i < 100; ++i) average[i] = int16_t(sums[size_t(i)] / 10);
  const double p = Boards::AdcToVolts(HalfPeriodDifference(average, 50, 40), ad);
  gain = std::fabs(p / volts);
  if (p == 0) return;
  // The part of the step not yet reached: the same figure for an inverting path, where the
  // step and the samples both change sign.
  double* out[3] = {&first, &second, &third};
  for (int32_t j = 0; j < 3; ++j) *out[j] = (p - Boards::AdcToVolts(average[j], ad)) / (2 * p);
}

bool Variance(int32_t ad, double dt, double& a, double& b) {
  a = b = 0;
  constexpr int32_t kCount = 1000, kSettle = 10;
  std::vector<int16_t>& samples = Last();
  samples.assign(kCount, 0);
  double interval = dt;
  if (!Boards::SampleAdc(ad, interval, samples.data(), kCount - 1, kCount)) return false;
  double mean = 0, noise = 0;
  MeanAndNoise(samples.data() + kSettle, kCount - kSettle, mean, noise);
  const double perUnit = Boards::AdcToVolts(1.0, ad);
  a = noise * noise * perUnit * perUnit;
  b = mean * perUnit;
  return true;
}

void DataArrayInfo(char* text, int32_t high, const char* name) {
  if (!text || high < 0) return;
  const std::vector<int16_t>& s = Last();
  int32_t lo = 0, hi = 0, over = 0, under = 0;
  if (!s.empty()) lo = hi = s[0];
  for (int16_t v : s) {
    lo = std::min<int32_t>(lo, v);
    hi = std::max<int32_t>(hi, v);
    over += v == 32767;
    under += v == -32768;
  }
  std::snprintf(text, static_cast<size_t>(high) + 1, "%s: points=%zu max=%d min=%d%s%s",
                name ? name : "", s.size(), hi, lo, over ? " OVERFLOW" : "",
                under ? " UNDERFLOW" : "");
}

}  // namespace ADMeasure
