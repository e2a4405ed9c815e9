#include "interfaces/ADMeasure.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "acquisition/Boards.h"

#include "base/Runtime.h"
#include "base/ServiceHooks.h"

namespace ADMeasure {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Stimulus and response buffers hold 1202 samples; 1201 is the highest index passed on.
constexpr int32_t kBufferPoints = 1201;

// The samples of the last measurement, which DataArrayInfo describes.
std::vector<int16_t>& Last() {
  static std::vector<int16_t> samples;
  return samples;
}
void LastClear() { Last().clear(); }

// The board's DA-to-AD corrections of the last GetCorrections or range file.
CorrectionValues gCorrections;
uint8_t gLevel = 0;

// The measurements' traces go to the notebook from debug level 3 on.
bool Tracing() { return gLevel >= 3; }
void Text(const char* text) { ServiceHooks::Get().writeString(text); }
void Int(int32_t value, int32_t width = 0) { ServiceHooks::Get().writeInt(value, width); }
void Real(double value) { ServiceHooks::Get().writeScientific(value, 13, 5); }
void Ln() { ServiceHooks::Get().writeLn(); }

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

void Reset() {
  gCorrections = {};
  gLevel = 0;
  LastClear();
}

CorrectionValues Corrections() { return gCorrections; }
void SetCorrections(const CorrectionValues& values) { gCorrections = values; }
uint8_t DebugLevel() { return gLevel; }
void SetDebugLevel(uint8_t level) { gLevel = level; }

bool BuildSquareWave(int32_t code, int32_t half, int32_t cycles, int16_t* buffer, int32_t high) {
  if (!buffer || half < 1 || cycles < 1 || 2 * half * (cycles + 2) > high + 1) return false;
  const auto level = [](int64_t v) { return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v); };
  int32_t k = 0;
  for (int32_t i = 0; i < half; ++i) buffer[k++] = level(code / 2);
  for (int32_t c = 0; c <= cycles; ++c) {
    for (int32_t i = 0; i < half; ++i) buffer[k++] = level(-int64_t(code));
    for (int32_t i = 0; i < half; ++i) buffer[k++] = level(code);
  }
  for (int32_t i = 0; i < half; ++i) buffer[k++] = level(-int64_t(code) / 2);
  buffer[0] = buffer[k - 1] = 0;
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
  DataArrayInfo("SquareWave");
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
  DataArrayInfo("MeanAndNoise");
  // The first sample still carries the channel switch.
  MeanAndDeviation(ad, samples.data() + 1, n - 1, mean, noise);
  return true;
}

void MeanAndDeviation(int32_t ad, const int16_t* samples, int32_t count, double& mean,
                      double& deviation) {
  // The deviation is taken from the exact mean: a whole-unit mean would add up to one unit
  // squared of bias to every sample.
  MeanAndNoise(samples, count, mean, deviation);
  const double perUnit = Boards::AdcToVolts(1.0, ad);
  mean *= perUnit;
  deviation *= std::fabs(perUnit);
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

int32_t SampleShift(double) { return 0; }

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
  DataArrayInfo("GainAndPhase");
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
  if (Tracing()) {
    Text("GainAndPhase");
    Ln();
    Text("  out: ");
    for (int32_t i = 0; i < std::min(n, 10); ++i) Int(stimulus[size_t(i)], 7);
    Ln();
    Text("   in: ");
    for (int32_t i = 0; i < std::min(n, 10); ++i) Int(response[size_t(2 * n + i)], 7);
    Ln();
    Text("Phase: ");
    Real(phase);
  }
  if (n < 3) {
    phase = 0;
    gain /= 2;
  } else {
    if (phase < -3 * kPi / 2) phase += 2 * kPi;
    phase *= 57.29578;
    // The DA holds each sample for a whole interval: its fundamental is sin(x)/x of the sine's.
    gain *= (kPi / n) / std::sin(kPi / n);
  }
  if (Tracing()) {
    Text(" => Phase: ");
    Real(phase);
    Text(", Gain: ");
    Real(gain);
    Ln();
  }
}

void SquareWaveSettling(int32_t da, int32_t ad, double amplitude, double dt, double& gain,
                        double& first, double& second, double& third) {
  SquareWaveShape(da, ad, amplitude, dt, gain, first, second, third);
}

void SquareWaveShape(int32_t da, int32_t ad, double amplitude, double dt, double& gain,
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

bool Variance(int32_t ad, double dt, double& noise, double& drift) {
  noise = drift = 0;
  constexpr int32_t kPasses = 10, kPoints = 512, kBlocks = 8, kBlock = kPoints / kBlocks;
  std::vector<int16_t>& samples = Last();
  samples.assign(kPoints, 0);
  int64_t noiseSum = 0;
  double driftSum = 0;
  for (int32_t pass = 0; pass < kPasses; ++pass) {
    double interval = dt;
    if (!Boards::SampleAdc(ad, interval, samples.data(), kPoints - 1, kPoints)) {
      samples.clear();
      return false;
    }
    if (Tracing() && pass < 3) {
      Text("Variance-");
      Int(pass + 1);
      for (int32_t i = 0; i < 16; ++i) Int(samples[size_t(i)], 7);
      Ln();
    }
    // Each block is taken about its own whole-unit mean, so that what moves slower than a
    // block shows in the spread of the block means instead of in the noise.
    int32_t means[kBlocks];
    double meanOfMeans = 0;
    for (int32_t b = 0; b < kBlocks; ++b) {
      const int16_t* block = samples.data() + b * kBlock;
      int32_t sum = 0;
      for (int32_t i = 0; i < kBlock; ++i) sum += block[i];
      means[b] = int16_t(sum / kBlock);
      meanOfMeans += means[b];
      for (int32_t i = 0; i < kBlock; ++i) {
        const int64_t d = int64_t(block[i]) - means[b];
        noiseSum += d * d;
      }
    }
    meanOfMeans /= kBlocks;
    for (int32_t b = 0; b < kBlocks; ++b)
      driftSum += (means[b] - meanOfMeans) * (means[b] - meanOfMeans);
  }
  // Degrees of freedom: every block gives up one to its mean, every pass one to the mean of
  // its block means.
  noise = double(noiseSum) / (kPasses * kBlocks * (kBlock - 1));
  drift = driftSum / (kPasses * (kBlocks - 1));
  return true;
}

bool BuildTriangleWave(int32_t code, int32_t half, int32_t periods, int16_t* buffer,
                       int32_t length) {
  if (!buffer || length <= 0) return false;
  std::fill(buffer, buffer + length, int16_t(0));
  if (half < 2 || periods < 0) return false;
  const int32_t period = 2 * half, first = half / 2;
  // Written periods start half / 2 in, and at most as many as fit behind half samples.
  if (half + period > length) return false;
  for (int32_t i = 1; i <= half / 2; ++i) {
    const int16_t c = int16_t(std::trunc(2.0 * code / half * i));
    buffer[first + i] = int16_t(-c);
    buffer[first + half - i] = int16_t(-c);
    buffer[first + half + i] = c;
    buffer[first + period - i] = c;
  }
  for (int32_t p = 1, fill = half + period; p <= periods && fill + period <= length;
       ++p, fill += period)
    std::copy(buffer + first, buffer + first + period, buffer + first + p * period);
  return true;
}

bool BuildSineWave(int32_t code, int32_t half, int32_t periods, int16_t* buffer, int32_t length) {
  if (!buffer || length <= 0) return false;
  std::fill(buffer, buffer + length, int16_t(0));
  if (half < 2 || periods < 0) return false;
  const int32_t period = 2 * half, first = half;
  if (first + period > length) return false;
  const double pi = std::acos(-1.0);
  for (int32_t i = 1; i <= half / 2; ++i) {
    const int16_t c = int16_t(std::trunc(code * std::sin(pi / half * i)));
    buffer[first + i] = int16_t(-c);
    buffer[first + half - i] = int16_t(-c);
    buffer[first + half + i] = c;
    buffer[first + period - i] = c;
  }
  int32_t written = 1;
  for (int32_t fill = half + period; written <= periods && fill + period <= length; ++written, fill += period)
    std::copy(buffer + first, buffer + first + period, buffer + first + written * period);
  buffer[first + written * period - 1] = 0;
  return true;
}

bool GetTauFromSquareWave(int32_t start, int32_t half, int32_t periods, bool exponential,
                          const int32_t* sums, int32_t high, double& tau, double& amplitude,
                          double& base) {
  tau = amplitude = base = 0;
  const int32_t h = half, s = start;
  if (!sums || h < 2 || 2 * h > high + 1 || s < 0 || s > h - 1) return false;
  const int32_t* v = sums;
  const int32_t y1 = v[s], y3 = v[h - 1];
  const int32_t mid = int32_t((int64_t(y1) + y3) / 2);
  const bool falling = y1 > y3;
  // The third point, e + (e - s) + h, must stay inside the 2 h sums.
  int32_t e = s;
  while (e < h / 2 && 2 * (e + 1) - s + h <= 2 * h - 1 && (falling ? v[e] > mid : v[e] < mid))
    ++e;
  const int32_t delta = e - s;
  const double f = double(v[s]) - v[s + h];
  const double g = double(v[e]) - v[e + h];
  const double k = double(v[e + delta]) - v[e + delta + h];
  base = std::trunc((f - k) / 4);
  bool fit = false;
  double ratio = 0, m = 0;
  if (g == k) {
    tau = exponential ? 1000000 : 0;
  } else {
    ratio = (f - g) / (g - k);
    if (exponential) {
      if (ratio > 1.01) {
        tau = delta / std::log(ratio);
        fit = true;
      } else {
        tau = 1000000;
      }
    } else {
      const double far = std::fabs(k - f), near = std::fabs(k - g);
      // Equal distances give no decay to read: an infinite time constant is no result.
      if (far == 0 || near / far < 0.01 || near >= far) {
        tau = 0;
      } else {
        tau = -delta / std::log(near / far);
        fit = true;
      }
    }
    if (fit && (periods == 0 || ratio == 1 || !std::isfinite(tau) || tau == 0)) fit = false;
    if (fit) {
      m = (f - g) * ratio / (ratio - 1);
      amplitude = exponential && s > 0 ? m * std::exp(s / tau) * 0.25 / periods
                                       : m * 0.25 / periods;
      base = (f - m) * 0.5 / periods;
    }
  }
  if (Tracing()) {
    Text("GetTauFromSquareWave");
    Ln();
    Text("  start: ");
    Int(s);
    Text(falling ? ", down: " : ", up: ");
    Int(e);
    Text(" -> ");
    for (int32_t i = 0; i < 10 && i <= high; ++i) Int(v[i], 8);
    Ln();
    Text("   y1:");
    Int(y1);
    Text(",  y2:");
    Int(mid);
    Text(",  y3:");
    Int(y3);
    Ln();
    Text("   f:");
    Real(f);
    Text(",  g:");
    Real(g);
    Text(",  k:");
    Real(k);
    Ln();
    Text("amp1:");
    Real(m);
    Text(", ratio:");
    Real(ratio);
    Ln();
    Text("Tau:");
    Real(tau);
    Text(",  Amp:");
    Real(amplitude);
    Text(",  Base:");
    Real(base);
    Ln();
  }
  return fit;
}

bool MeasureTau(int32_t da, int32_t ad, double amplitude, double dt, int32_t start,
                bool exponential, double& tau, double& stepAmplitude, double& base) {
  tau = 1e-6;
  stepAmplitude = base = 0;
  double volts = amplitude;
  Boards::VoltsToDac(da, volts);
  if (amplitude == 0 || volts == 0) return false;
  std::vector<int32_t> sums;
  if (!SquareRun(da, ad, amplitude, 50, 10, dt, sums)) return false;
  double samples = 0, a = 0, b = 0;
  const bool fit = GetTauFromSquareWave(start, 50, 10, exponential, sums.data(), 99, samples, a, b);
  tau = samples * dt;
  stepAmplitude = Boards::AdcToVolts(a, ad) / volts;
  base = Boards::AdcToVolts(b, ad) / volts;
  return fit;
}

double CrossingTime(const int32_t* sums, int32_t high, int32_t start, int32_t half, int32_t da,
                    int32_t ad, double dt) {
  const int32_t h = half;
  if (!sums || h < 1 || 2 * h > high + 1 || start < 0) return 0;
  const int32_t* v = sums;
  const double mid = (double(v[h - 1]) + v[2 * h - 1]) / 2;
  // The first half starts where the second ended: above the mid level it falls through it.
  const bool falling = v[2 * h - 1] > mid;
  int32_t i = start;
  while (i < h && (falling ? v[i] > mid : v[i] < mid)) ++i;
  if (i == 0 || i >= h) return 0;
  double time = TotalDelay(da, ad, dt) + dt * i;
  const double step = double(v[i]) - v[i - 1];
  if (step != 0) {
    const double x = (mid - v[i]) / step;
    if (std::fabs(x) <= 1) time += dt * x;
  }
  return time;
}

double MeanAndSlope(int32_t da, int32_t ad, double amplitude, double dt, double from, double to) {
  constexpr int32_t kHalf = 50, kPeriods = 10, kPoints = 1200;
  // The window lies inside one half period: fractions outside 0..1 would reach past the
  // averaged period.
  from = std::max(0.0, std::min(1.0, from));
  to = std::max(0.0, std::min(1.0, to));
  const int32_t first = int32_t(std::trunc(from * kHalf));
  const int32_t last = std::min(kHalf, int32_t(std::trunc(to * kHalf + 0.9999)));
  double volts = amplitude;
  const int16_t code = Boards::VoltsToDac(da, volts);
  if (last <= first || volts == 0) return 0;
  std::vector<int16_t> stimulus(kPoints, 0);
  std::vector<int16_t>& response = Last();
  response.assign(kPoints, 0);
  BuildTriangleWave(code, kHalf, kPeriods, stimulus.data(), kPoints);
  double interval = dt;
  if (!Boards::AcquireOneChannel(da, ad, interval, stimulus.data(), kPoints - 1, response.data(),
                                 kPoints - 1, kPoints))
    return 0;
  DataArrayInfo("MeanAndSlope");
  int32_t average[2 * kHalf] = {};
  for (int32_t i = 0; i < 2 * kHalf; ++i) {
    int32_t sum = 0;
    for (int32_t p = 0; p < kPeriods; ++p) sum += response[size_t(kHalf + 2 * kHalf * p + i)];
    average[i] = sum / kPeriods;
  }
  double difference = 0;
  for (int32_t i = first; i < last; ++i) difference += double(average[i]) - average[i + kHalf];
  const double mean = Boards::AdcToVolts(difference / (last - first) / 2, ad);
  if (Tracing()) {
    Text("MeanAndSlope");
    Ln();
    Text("  AvgLength:");
    Int(40);
    Text("  HalfPeriod:");
    Int(kHalf);
    Text("  StartIndex:");
    Int(first);
    Text("  EndIndex:");
    Int(last);
    Ln();
    for (int32_t i = 0; i < kHalf; ++i) {
      Int(i, 5);
      Int(stimulus[size_t(kHalf + i)], 8);
      Int(response[size_t(kHalf + i)], 8);
      Int(average[i], 8);
      Ln();
    }
    Text(" => Mean: ");
    Real(mean);
    Ln();
  }
  return mean;
}

double AdcMean(int32_t ad) {
  constexpr int32_t kCount = 50;
  int16_t samples[kCount] = {};
  double interval = 2e-5;
  if (!Boards::SampleAdc(ad, interval, samples, kCount - 1, kCount)) return 0;
  double sum = 0;
  for (int16_t v : samples) sum += v;
  return Boards::AdcToVolts(sum / kCount, ad);
}

void AdcMean2(int32_t ad1, int32_t ad2, double& mean1, double& mean2) {
  mean1 = AdcMean(ad1);
  mean2 = AdcMean(ad2);
}

void DataArrayInfo(const char* name) {
  if (gLevel != 2) return;
  const std::vector<int16_t>& s = Last();
  std::string line = "         DataArrayInfo - ";
  line += name ? name : "";
  char number[32];
  std::snprintf(number, sizeof number, ":  points= %5d", int(s.size()));
  line += number;
  if (!s.empty()) {
    int32_t hi = s[0], lo = s[0];
    bool over = false, under = false;
    for (size_t i = 1; i < s.size(); ++i) {
      if (s[i] > hi) {
        hi = s[i];
        over = over || hi > 32766;
      }
      if (s[i] < lo) {
        lo = s[i];
        under = under || lo == -32768;
      }
    }
    std::snprintf(number, sizeof number, ",  max= %6d,  min= %6d", int(hi), int(lo));
    line += number;
    if (over) line += " overflow ";
    if (under) line += " underflow ";
  }
  ServiceHooks::Get().writeLine(line.c_str());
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
