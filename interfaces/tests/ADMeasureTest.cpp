// The sine gain-and-phase and square-wave settling measurements through the simulated board,
// against a path whose response the test computes on its own: a gain, a first-order lag with a
// pole per sample and a delay of whole samples between a DA and an AD channel.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <complex>
#include <string>
#include <vector>

#include "acquisition/BoardDriver.h"
#include "acquisition/Boards.h"
#include "acquisition/SimBoardDriver.h"
#include "base/ServiceHooks.h"
#include "interfaces/ADMeasure.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kDa = 1, kAd = 5;

class Path : public SimDevice {
 public:
  double gain = 1, pole = 0, offset = 0;  // offset in AD units
  int32_t delay = 0;
  void runStarted(const SimBoardDriver& board, int32_t samples, double) override {
    out.assign(size_t(samples), 0);
    double y = 0;
    for (int32_t k = 0; k < samples; ++k) {
      const double x = k >= delay ? board.daSample(kDa, k - delay) : 0.0;
      y = pole * y + (1 - pole) * gain * x;
      out[size_t(k)] =
          int16_t(std::lround(std::max(-32768.0, std::min(32767.0, y + offset))));
    }
    runs.push_back(out);
  }
  bool adSample(int32_t channel, int32_t k, int16_t& value) const override {
    if (channel != kAd || k < 0 || k >= int32_t(out.size())) return false;
    value = out[size_t(k)];
    return true;
  }
  // The responses of every run so far (the DA's return to 0 V is a run of its own).
  std::vector<std::vector<int16_t>> runs;

 private:
  std::vector<int16_t> out;
};

class ADMeasureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BoardSeam::Install(&sim);
    sim.attachDevice(&path);
    Boards::Reset();
    ADMeasure::Reset();
    ASSERT_TRUE(Boards::Initialize(Boards::kPlix2));
    double a, b, c, d;
    ADMeasure::GetCorrections(Boards::kPlix2, a, b, c, d);
  }
  void TearDown() override {
    sim.attachDevice(nullptr);
    Boards::Close();
    BoardSeam::Install(nullptr);
    Boards::Reset();
    ADMeasure::Reset();
  }
  // Volts on the AD per volt on the DA for a code passed through unchanged.
  double UnitGain() const { return sim.daUnitsPerVolt() / sim.adUnitsPerVolt(); }
  // The PLIX 2's DA-to-AD delay of the pair: slot times, -4.65 us and one sample interval back.
  double Delay(double dt) {
    const int16_t da[1] = {kDa}, ad[1] = {kAd};
    double daTime = 0, adTime = 0, interval = dt;
    EXPECT_TRUE(Boards::ChannelTimeOffsets(1, 1, da, ad, interval, &daTime, &adTime));
    return daTime - adTime - 4.65e-6 - dt;
  }
  SimBoardDriver sim;
  Path path;
};

TEST_F(ADMeasureTest, GainAndPhaseMatchThePathsFrequencyResponse) {
  struct Case {
    int32_t n, periods;
    double gain, pole;
    int32_t delay;
  } cases[] = {
      {100, 10, 1.0, 0.0, 0},  {20, 20, -0.5, 0.6, 1}, {10, 5, 2.0, 0.3, 3},
      {50, 8, 0.8, 0.9, 0},    {3, 100, 1.0, 0.2, 0},
  };
  const double dt = 1e-4;
  for (const Case& c : cases) {
    SCOPED_TRACE("n " + std::to_string(c.n) + " pole " + std::to_string(c.pole));
    path.gain = c.gain;
    path.pole = c.pole;
    path.delay = c.delay;
    double gain = 0, phase = 0;
    ADMeasure::GainAndPhase(kDa, kAd, 4.0, dt, c.n, c.periods, gain, phase);
    const double w = 2 * kPi / c.n;
    const std::complex<double> z = std::polar(1.0, -w);
    const std::complex<double> h =
        c.gain * (1 - c.pole) / (1.0 - c.pole * z) * std::pow(z, double(c.delay));
    double expectedPhase = std::arg(h) - w * Delay(dt) / dt;
    while (expectedPhase > kPi / 2) expectedPhase -= 2 * kPi;
    while (expectedPhase <= -3 * kPi / 2) expectedPhase += 2 * kPi;
    const double hold = (kPi / c.n) / std::sin(kPi / c.n);
    EXPECT_NEAR(gain, std::abs(h) * UnitGain() * hold, 1e-3 * std::abs(h));
    EXPECT_NEAR(phase, expectedPhase * 180 / kPi, 0.05);
    EXPECT_EQ(sim.daLevel(kDa), 0);
  }
}

TEST_F(ADMeasureTest, GainAndPhaseLimits) {
  struct Case {
    int32_t n, periods;
    double amplitude;
    bool runs;
    int32_t points;
  } cases[] = {
      {1, 10, 1.0, false, 0}, {101, 10, 1.0, false, 0}, {20, 0, 1.0, false, 0},
      {20, 10, 0.0, false, 0}, {100, 50, 1.0, true, 1200}, {20, 100, 1.0, true, 1200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("n " + std::to_string(c.n) + " periods " + std::to_string(c.periods));
    sim.resetCalls();
    double gain = -1, phase = -1;
    ADMeasure::GainAndPhase(kDa, kAd, c.amplitude, 1e-4, c.n, c.periods, gain, phase);
    EXPECT_EQ(sim.calls("p2Start") > 0, c.runs);
    if (!c.runs) {
      EXPECT_EQ(gain, 0);
      EXPECT_EQ(phase, 0);
    } else {
      char text[80];
      ADMeasure::DataArrayInfo(text, 79, "sine");
      EXPECT_EQ(std::string(text).rfind("sine: points=" + std::to_string(c.points) + " ", 0), 0u)
          << text;
      EXPECT_NEAR(gain, UnitGain() * (kPi / c.n) / std::sin(kPi / c.n), 1e-3);
    }
  }
}

TEST_F(ADMeasureTest, SettlingIsThePartOfTheStepNotYetReached) {
  struct Case {
    double gain, pole;
    int32_t delay;
  } cases[] = {{1.0, 0.0, 0}, {0.8, 0.3, 0}, {-0.5, 0.6, 0}, {1.5, 0.0, 1}, {-1.0, 0.5, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE("gain " + std::to_string(c.gain) + " pole " + std::to_string(c.pole));
    path.gain = c.gain;
    path.pole = c.pole;
    path.delay = c.delay;
    double gain = 0, s[3] = {-1, -1, -1};
    ADMeasure::SquareWaveSettling(kDa, kAd, 3.0, 1e-4, gain, s[0], s[1], s[2]);
    // After a long half period at -A the path steps toward +A: sample j after the edge is
    // g A (1 - 2 pole^(j - delay + 1)), and -g A while the delay lasts.
    auto level = [&](int32_t j) {
      return j < c.delay ? -1.0 : 1 - 2 * std::pow(c.pole, j - c.delay + 1);
    };
    double p = 0;
    for (int32_t j = 5; j < 45; ++j) p += level(j) / 40;
    EXPECT_NEAR(gain, std::fabs(c.gain * p) * UnitGain(), 1e-3);
    EXPECT_NEAR(ADMeasure::SquareWaveGain(kDa, kAd, 3.0, 1e-4), c.gain * p * UnitGain(), 1e-3);
    for (int32_t j = 0; j < 3; ++j) EXPECT_NEAR(s[j], (p - level(j)) / (2 * p), 2e-3) << j;
  }
  sim.resetCalls();
  double gain = -1, a = -1, b = -1, c = -1;
  ADMeasure::SquareWaveSettling(kDa, kAd, 0.0, 1e-4, gain, a, b, c);
  EXPECT_EQ(gain + a + b + c, 0);
  EXPECT_EQ(ADMeasure::SquareWaveGain(kDa, kAd, 0.0, 1e-4), 1e-10);
  EXPECT_EQ(sim.calls("p2Start"), 0);
}

TEST(ADMeasurePolar, QuadrantsAndTheNearAxisForm) {
  struct Case {
    double x, y, angle;
  } cases[] = {
      {1, 0, 0},          {0, 2, kPi / 2},       {0, -2, -kPi / 2},    {-1, 0, -kPi},
      {1, 1, kPi / 4},    {-1, 1, -5 * kPi / 4}, {-1, -1, -3 * kPi / 4}, {1e-4, 1, kPi / 2 - 1e-4},
      {0, 0, 0},
  };
  for (const Case& c : cases) {
    double m = -1, a = -1;
    ADMeasure::Polar(c.x, c.y, m, a);
    EXPECT_NEAR(m, std::hypot(c.x, c.y), 1e-12) << c.x << " " << c.y;
    EXPECT_NEAR(a, c.angle, 1e-9) << c.x << " " << c.y;
  }
}

TEST(ADMeasureHalfPeriod, WindowsCentredInEachHalf) {
  std::vector<int16_t> avg(100);
  for (int32_t i = 0; i < 100; ++i) avg[size_t(i)] = int16_t(i < 50 ? 1000 + i : -1000 - i);
  // Window 40 starts 5 samples into each half: means 1024.5 and -1074.5.
  EXPECT_DOUBLE_EQ(ADMeasure::HalfPeriodDifference(avg.data(), 50, 40), (1024.5 + 1074.5) / 2);
  EXPECT_EQ(ADMeasure::HalfPeriodDifference(avg.data(), 50, 0), 0);
  EXPECT_EQ(ADMeasure::HalfPeriodDifference(avg.data(), 50, 51), 0);
}

}  // namespace

namespace admeasure_fixes {

std::vector<std::string> gErrorLines;
void KeepError(const char* text) { gErrorLines.push_back(text); }

TEST(ADMeasureCorrections, BoardsWithoutATableMeasureUncorrectedAndSaySo) {
  struct Case {
    int32_t kind;
    double offset, tau1, tau2, sign;
    bool reported;
  };
  const Case cases[] = {{3, -4.65e-6, 1.5e-7, 4e-7, -1, false}, {4, 0, 1.5e-7, 4e-7, -1, false},
                        {5, 0, 0, 0, 1, false},                  {0, 0, 0, 0, 1, true},
                        {1, 0, 0, 0, 1, true},                   {2, 0, 0, 0, 1, true}};
  ServiceHooks::Table hooks{};
  hooks.writeError = &KeepError;
  ServiceHooks::Install(hooks);
  for (const Case& c : cases) {
    gErrorLines.clear();
    double offset = 9, tau1 = 9, tau2 = 9, sign = 9;
    ADMeasure::GetCorrections(c.kind, offset, tau1, tau2, sign);
    EXPECT_EQ(offset, c.offset) << c.kind;
    EXPECT_EQ(tau1, c.tau1) << c.kind;
    EXPECT_EQ(tau2, c.tau2) << c.kind;
    EXPECT_EQ(sign, c.sign) << c.kind;
    EXPECT_EQ(gErrorLines, c.reported ? std::vector<std::string>{"ADMeasure.GetCorrections() - unknown AD-board."}
                                      : std::vector<std::string>{})
        << c.kind;
  }
  ServiceHooks::InstallDefault();
  ADMeasure::Reset();
}

}  // namespace admeasure_fixes

TEST_F(ADMeasureTest, MeanAndNoiseNeedsThreeSamplesAndTakesAtMost1202) {
  double mean = 1, noise = 1;
  for (int32_t n : {1, 2}) {
    EXPECT_FALSE(ADMeasure::MeanAndNoise(kAd, n, mean, noise)) << n;
    EXPECT_EQ(mean, 0) << n;
    EXPECT_EQ(noise, 0) << n;
  }
  ASSERT_TRUE(ADMeasure::MeanAndNoise(kAd, 5000, mean, noise));
  char text[128] = {};
  ADMeasure::DataArrayInfo(text, 127, "noise");
  EXPECT_NE(std::string(text).find("points=1202"), std::string::npos) << text;
}

namespace admeasure_fits {

// The first python3 with numpy; empty when the machine has none.
const std::string& NumpyPython() {
  static const std::string found = [] {
    for (const char* python : {"python3", "/usr/bin/python3"})
      if (std::system((std::string(python) + " -c 'import numpy' >/dev/null 2>&1").c_str()) == 0)
        return std::string(python);
    return std::string();
  }();
  return found;
}

// Runs the script with the numbers on its standard input; the numbers it prints.
std::vector<double> RunNumpy(const char* script, const std::vector<double>& input) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("qg-admeasure-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  {
    std::ofstream(dir / "fit.py") << script;
    std::ofstream numbers(dir / "input.txt");
    numbers.precision(17);
    for (double v : input) numbers << v << ' ';
  }
  const std::string command =
      NumpyPython() + " " + (dir / "fit.py").string() + " < " + (dir / "input.txt").string();
  std::vector<double> out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    double v = 0;
    while (std::fscanf(p, "%lf", &v) == 1) out.push_back(v);
    EXPECT_EQ(::pclose(p), 0);
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return out;
}

// A least-squares fit of offset + a sin(phi) + b cos(phi) to the summed periods, phi at the
// sample instants shifted by the board's delay: the amplitude against the stimulus, with the
// DA's hold taken out, and the phase in degrees in (-270, 90].
const char* kSineFit = R"(
import sys, numpy as np
v = [float(x) for x in sys.stdin.read().split()]
n, periods, shift, per_unit, volts = int(v[0]), int(v[1]), v[2], v[3], v[4]
r = np.array(v[5:])
k = np.arange(len(r))
phi = 2 * np.pi / n * (k % n + 0.5 + shift)
A = np.column_stack([np.sin(phi), np.cos(phi), np.ones(len(r))])
(a, b, c), *_ = np.linalg.lstsq(A, r, rcond=None)
gain = np.hypot(a, b) * per_unit / volts * (np.pi / n) / np.sin(np.pi / n)
phase = np.arctan2(b * np.sign(per_unit), a * np.sign(per_unit))
if phase > np.pi / 2: phase -= 2 * np.pi
print(gain, np.degrees(phase))
)";

TEST_F(ADMeasureTest, GainAndPhaseAgreeWithALeastSquaresSineFit) {
  if (NumpyPython().empty()) GTEST_SKIP() << "python3 with numpy not present";
  struct Case {
    int32_t n, periods;
    double gain, pole, offset;
    int32_t delay;
  } cases[] = {
      {20, 10, 1.0, 0.0, 0, 0},   {20, 20, -0.5, 0.6, 300, 1}, {7, 40, 2.0, 0.3, -150, 3},
      {100, 10, 0.8, 0.9, 40, 0}, {3, 100, 1.0, 0.2, 0, 2},    {48, 30, 0.3, 0.95, 0, 5},
  };
  const double dt = 1e-4, amplitude = 4.0;
  for (const Case& c : cases) {
    SCOPED_TRACE("n " + std::to_string(c.n) + " pole " + std::to_string(c.pole));
    path.gain = c.gain;
    path.pole = c.pole;
    path.offset = c.offset;
    path.delay = c.delay;
    // The periods summed are those after the first two; the input holds them sample by sample.
    const int32_t periods = std::min(c.periods, 1201 / c.n - 2);
    double volts = amplitude;
    Boards::VoltsToDac(kDa, volts);
    std::vector<double> input = {double(c.n), double(periods),
                                 ADMeasure::TotalDelay(kDa, kAd, dt) / dt,
                                 Boards::AdcToVolts(1.0, kAd), volts};
    path.runs.clear();
    double gain = 0, phase = 0;
    ADMeasure::GainAndPhase(kDa, kAd, amplitude, dt, c.n, c.periods, gain, phase);
    const auto run = std::find_if(path.runs.begin(), path.runs.end(), [&](const auto& r) {
      return r.size() == size_t(c.n * (periods + 2));
    });
    ASSERT_NE(run, path.runs.end());
    const std::vector<int16_t>& r = *run;
    for (int32_t k = 2 * c.n; k < c.n * (periods + 2); ++k) input.push_back(r[size_t(k)]);
    const std::vector<double> fit = RunNumpy(kSineFit, input);
    ASSERT_EQ(fit.size(), 2u);
    EXPECT_NEAR(gain, fit[0], 1e-6 * std::fabs(fit[0]) + 1e-9);
    EXPECT_NEAR(phase, fit[1], 1e-4);
  }
}

TEST(ADMeasurePolar, TheAngleIsAtan2OnTheModulesBranch) {
  // The near-axis form replaces atan by its first terms: within 1e-3 rad of atan2 everywhere,
  // on the branch (-3 pi / 2, pi / 2].
  for (double r : {1e-9, 0.5, 3.0, 1e6})
    for (int32_t i = 0; i < 3600; ++i) {
      const double t = 2 * kPi * i / 3600 - kPi + 1e-7;
      const double x = r * std::cos(t), y = r * std::sin(t);
      double expected = std::atan2(y, x);
      if (expected > kPi / 2) expected -= 2 * kPi;
      double m = -1, a = -1;
      ADMeasure::Polar(x, y, m, a);
      ASSERT_NEAR(a, expected, 1e-3) << x << " " << y;
      ASSERT_NEAR(m, std::hypot(x, y), 1e-12 * r) << x << " " << y;
    }
}

TEST_F(ADMeasureTest, MeasureTauRecoversTheLagsTimeConstant) {
  struct Case {
    double gain, pole;
    int32_t start;
  } cases[] = {{1.0, 0.8, 1}, {1.0, 0.9, 0}, {-0.5, 0.7, 2}, {1.5, 0.9, 1}, {0.8, 0.6, 3}};
  const double dt = 1e-4;
  for (const Case& c : cases) {
    SCOPED_TRACE("gain " + std::to_string(c.gain) + " pole " + std::to_string(c.pole));
    path.gain = c.gain;
    path.pole = c.pole;
    double tau = 0, amplitude = 0, base = 0;
    ASSERT_TRUE(ADMeasure::MeasureTau(kDa, kAd, 3.0, dt, c.start, true, tau, amplitude, base));
    // In the periodic state the lag steps from -Y to +A at each edge:
    // g A - g A 2 / (1 + q) pole^(k + 1) at sample k, q = pole^50.
    EXPECT_NEAR(tau, -dt / std::log(c.pole), 0.02 * -dt / std::log(c.pole));
    const double g = c.gain * UnitGain(), q = std::pow(c.pole, 50);
    EXPECT_NEAR(base, g, 5e-3 * std::fabs(g));
    EXPECT_NEAR(amplitude, -g * c.pole / (1 + q), 1e-2 * std::fabs(g));
  }
  double tau = -1, amplitude = -1, base = -1;
  sim.resetCalls();
  EXPECT_FALSE(ADMeasure::MeasureTau(kDa, kAd, 0.0, dt, 1, true, tau, amplitude, base));
  EXPECT_EQ(tau, 1e-6);
  EXPECT_EQ(amplitude + base, 0);
  EXPECT_EQ(sim.calls("p2Start"), 0);
}

TEST(ADMeasureTauFit, FlatAndSlowResponsesAndTheEndOfTheSums) {
  constexpr int32_t h = 50;
  // Period sums of a step that decays with tau samples: first half toward +A, second toward -A.
  auto sums = [](double tau, double level) {
    std::vector<int32_t> v(2 * h + 1, 0);
    for (int32_t k = 0; k < h; ++k) {
      const double y = level * (1 - 2 * std::exp(-(k + 1) / tau));
      v[size_t(k)] = int32_t(std::lround(10 * y));
      v[size_t(k + h)] = -v[size_t(k)];
    }
    // Behind the 2 h sums: what a read one past them would pick up.
    v[2 * h] = 1 << 30;
    return v;
  };
  struct Case {
    const char* name;
    double tau, level;
    int32_t start;
    bool exponential, fit;
    double expectedTau;
  } cases[] = {
      {"fast decay", 6, 100000, 1, true, true, 6},
      {"slow decay from 0", 1000, 100000, 0, true, true, 1000},
      {"slow decay from 1", 1000, 100000, 1, true, true, 1000},
      {"flat", 6, 0, 1, true, false, 1000000},
      {"flat, other mode", 6, 0, 1, false, false, 0},
      {"start past the middle", 6, 100000, 30, true, false, 1000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<int32_t> v = sums(c.tau, c.level);
    double tau = -1, amplitude = -1, base = -1;
    EXPECT_EQ(ADMeasure::GetTauFromSquareWave(c.start, h, 10, c.exponential, v.data(), 2 * h - 1,
                                              tau, amplitude, base),
              c.fit);
    EXPECT_NEAR(tau, c.expectedTau, 0.01 * c.expectedTau);
    EXPECT_TRUE(std::isfinite(amplitude) && std::isfinite(base));
  }
  // The other mode on a decay gives a finite positive figure.
  const std::vector<int32_t> v = sums(6, 100000);
  double tau = 0, amplitude = 0, base = 0;
  EXPECT_TRUE(ADMeasure::GetTauFromSquareWave(1, h, 10, false, v.data(), 2 * h - 1, tau,
                                              amplitude, base));
  EXPECT_TRUE(std::isfinite(tau) && tau > 0) << tau;
}

TEST_F(ADMeasureTest, CrossingTimeInterpolatesTheMidLevel) {
  constexpr int32_t h = 50;
  const double dt = 1e-4, delay = ADMeasure::TotalDelay(kDa, kAd, dt);
  struct Case {
    const char* name;
    int32_t slope, start;
    double at;  // samples; < 0: no crossing
  } cases[] = {
      {"falling through 0 at 12.5", -80, 1, 12.5},
      {"falling onto 0 at 10", -100, 1, 10},
      {"rising through 0 at 12.5", 80, 1, 12.5},
      {"already crossed where the search starts", -80, 20, 20},
      {"a steep edge between the first two samples", -2000, 0, 0.5},
      {"a search that starts at the half's end", -80, h, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The second half ends at 1000 (falling) or -1000 (rising); the first half is a ramp from
    // there to the other level: the mid level is 0.
    std::vector<int32_t> v(2 * h, 0);
    const int32_t from = c.slope < 0 ? 1000 : -1000;
    for (int32_t i = 0; i < h; ++i) v[size_t(i)] = std::max(-1000, std::min(1000, from + c.slope * i));
    for (int32_t i = h; i < 2 * h; ++i) v[size_t(i)] = from;
    const double t = ADMeasure::CrossingTime(v.data(), 2 * h - 1, c.start, h, kDa, kAd, dt);
    if (c.at < 0)
      EXPECT_EQ(t, 0);
    else
      EXPECT_NEAR(t, delay + c.at * dt, 1e-12);
  }
}

TEST_F(ADMeasureTest, MeanAndSlopeShowsThePathsDelay) {
  struct Case {
    double gain;
    int32_t delay;
    double from, to;
  } cases[] = {{1.0, 0, 0.2, 0.8}, {0.5, 2, 0.2, 0.8}, {-1.0, 1, 0.2, 0.8}, {1.0, 0, 0.0, 1.0}};
  const double amplitude = 5.0, dt = 1e-4;
  double volts = amplitude;
  Boards::VoltsToDac(kDa, volts);
  const double lsb = std::fabs(Boards::AdcToVolts(1.0, kAd));
  for (const Case& c : cases) {
    SCOPED_TRACE("gain " + std::to_string(c.gain) + " delay " + std::to_string(c.delay));
    path.gain = c.gain;
    path.delay = c.delay;
    // The averaged triangle is g A (j - 25 - delay) / 25 around its rising middle; the window's
    // half-period difference is its mean there.
    const int32_t first = int32_t(c.from * 50), last = int32_t(c.to * 50 + 0.9999);
    const double meanIndex = (first + last - 1) / 2.0;
    const double expected = c.gain * UnitGain() * volts * (meanIndex - 25 - c.delay) / 25;
    EXPECT_NEAR(ADMeasure::MeanAndSlope(kDa, kAd, amplitude, dt, c.from, c.to), expected,
                3 * lsb);
  }
  sim.resetCalls();
  EXPECT_EQ(ADMeasure::MeanAndSlope(kDa, kAd, amplitude, dt, 0.6, 0.4), 0);
  EXPECT_EQ(ADMeasure::MeanAndSlope(kDa, kAd, 0.0, dt, 0.2, 0.8), 0);
  EXPECT_EQ(sim.calls("p2Start"), 0);
  // Fractions past the half period stay inside it.
  path.gain = 1;
  path.delay = 0;
  EXPECT_NEAR(ADMeasure::MeanAndSlope(kDa, kAd, amplitude, dt, -1, 3),
              UnitGain() * volts * (24.5 - 25) / 25, 3 * lsb);
}

TEST(ADMeasureTriangle, PeriodsStartHalfAHalfPeriodInAndStopAtTheBuffersEnd) {
  std::vector<int16_t> b(1200, 7);
  ASSERT_TRUE(ADMeasure::BuildTriangleWave(1000, 50, 10, b.data(), 1200));
  // One period: 0 at its start and middle, -1000 a quarter in, +1000 three quarters in.
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(b[25], 0);
  EXPECT_EQ(b[26], -40);
  EXPECT_EQ(b[50], -1000);
  EXPECT_EQ(b[74], -40);
  EXPECT_EQ(b[75], 0);
  EXPECT_EQ(b[100], 1000);
  EXPECT_EQ(b[124], 40);
  // 11 periods end at 1125, the rest stays zero.
  for (int32_t k = 25; k < 1125; ++k) EXPECT_EQ(b[size_t(k)], b[size_t(25 + (k - 25) % 100)]) << k;
  for (int32_t k = 1125; k < 1200; ++k) EXPECT_EQ(b[size_t(k)], 0) << k;
  // A short buffer takes as many periods as fit behind half a period more.
  std::vector<int16_t> s(400, 7);
  ASSERT_TRUE(ADMeasure::BuildTriangleWave(1000, 50, 10, s.data(), 400));
  EXPECT_EQ(s[225 + 75], 1000);  // the third period
  for (int32_t k = 325; k < 400; ++k) EXPECT_EQ(s[size_t(k)], 0) << k;
  std::vector<int16_t> tiny(120, 7);
  EXPECT_FALSE(ADMeasure::BuildTriangleWave(1000, 50, 10, tiny.data(), 120));
  for (int16_t v : tiny) EXPECT_EQ(v, 0);
}

TEST(ADMeasureSine, PeriodsStartAHalfPeriodInAndTheLastSampleWrittenIsZero) {
  // h = 8: a half sine of -1000 sin(pi i / 8), then +1000 sin(pi i / 8), from sample 8 on.
  const double pi = std::acos(-1.0);
  std::vector<int16_t> period(16, 0);
  for (int32_t i = 1; i <= 4; ++i) {
    const auto c = int16_t(std::trunc(1000 * std::sin(pi * i / 8)));
    period[size_t(i)] = period[size_t(8 - i)] = int16_t(-c);
    period[size_t(8 + i)] = period[size_t(16 - i)] = c;
  }
  EXPECT_EQ(period[4], -1000);
  EXPECT_EQ(period[15], 382);
  struct Case {
    int32_t length, periods, written;
  } cases[] = {{200, 3, 4}, {8 + 16 * 2, 5, 2}, {8 + 16 * 2 + 15, 5, 2}, {200, 0, 1}};
  for (const Case& c : cases) {
    std::vector<int16_t> b(size_t(c.length), 7);
    ASSERT_TRUE(ADMeasure::BuildSineWave(1000, 8, c.periods, b.data(), c.length)) << c.length;
    const int32_t end = 8 + 16 * c.written;
    for (int32_t k = 0; k < c.length; ++k) {
      const int16_t want = k < 8 || k >= end - 1 ? 0 : period[size_t((k - 8) % 16)];
      EXPECT_EQ(b[size_t(k)], want) << c.length << " " << c.periods << " at " << k;
    }
  }
  std::vector<int16_t> tiny(23, 7);
  EXPECT_FALSE(ADMeasure::BuildSineWave(1000, 8, 3, tiny.data(), 23));
  for (int16_t v : tiny) EXPECT_EQ(v, 0);
}

TEST(ADMeasureSquare, HalfStepsFrameThePeriodsAndBothEndsAreZero) {
  // h = 50 and n = 10 fill exactly 1200 samples: a/2, 11 periods of -a then +a, -a/2; the
  // half steps truncate toward zero for either sign.
  for (const int32_t a : {1001, -1001}) {
    std::vector<int16_t> b(1200, 7);
    ASSERT_TRUE(ADMeasure::BuildSquareWave(a, 50, 10, b.data(), 1199));
    for (int32_t k = 0; k < 1200; ++k) {
      int32_t want = k < 50 ? a / 2 : k >= 1150 ? -a / 2 : ((k - 50) / 50) % 2 == 0 ? -a : a;
      if (k == 0 || k == 1199) want = 0;
      ASSERT_EQ(b[size_t(k)], want) << "a " << a << ", sample " << k;
    }
  }
  // One sample short: refused, and the buffer is left as it was.
  std::vector<int16_t> s(1199, 7);
  EXPECT_FALSE(ADMeasure::BuildSquareWave(1001, 50, 10, s.data(), 1198));
  for (int16_t v : s) EXPECT_EQ(v, 7);
}

TEST_F(ADMeasureTest, AdcMeanAndMeanAndDeviationInVolts) {
  path.offset = 1234;
  const double perUnit = Boards::AdcToVolts(1.0, kAd);
  EXPECT_NEAR(ADMeasure::AdcMean(kAd), 1234 * perUnit, 1e-12);
  double m1 = 0, m2 = 0;
  ADMeasure::AdcMean2(kAd, kAd, m1, m2);
  EXPECT_NEAR(m1, 1234 * perUnit, 1e-12);
  EXPECT_EQ(m1, m2);
  // A mean of 2.5 units: the deviation is taken from it, not from 2.
  const int16_t samples[4] = {1, 2, 3, 4};
  double mean = 0, deviation = 0;
  ADMeasure::MeanAndDeviation(kAd, samples, 4, mean, deviation);
  EXPECT_NEAR(mean, 2.5 * perUnit, 1e-12);
  EXPECT_NEAR(deviation, std::sqrt(5.0 / 3) * std::fabs(perUnit), 1e-12);
  ADMeasure::MeanAndDeviation(kAd, samples, 1, mean, deviation);
  EXPECT_EQ(deviation, 0);
}

std::vector<std::string> gLines;
std::string gOpen;
void KeepLine(const char* text) {
  gLines.push_back(gOpen + text);
  gOpen.clear();
}
void KeepString(const char* text) { gOpen += text; }
void KeepLn() { KeepLine(""); }
void KeepInt(int32_t v, int32_t) { gOpen += std::to_string(v) + " "; }
void KeepReal(double v, int32_t, int32_t) { gOpen += std::to_string(v) + " "; }
// The measurements' trace writers, kept line by line in gLines.
void KeepTraceLines() {
  ServiceHooks::Table hooks{};
  hooks.writeLine = &KeepLine;
  hooks.writeString = &KeepString;
  hooks.writeLn = &KeepLn;
  hooks.writeInt = &KeepInt;
  hooks.writeScientific = &KeepReal;
  ServiceHooks::Install(hooks);
}

TEST_F(ADMeasureTest, TheDebugLevelDecidesWhatTheMeasurementsWrite) {
  KeepTraceLines();
  path.pole = 0.8;
  auto run = [&](uint8_t level) {
    gLines.clear();
    gOpen.clear();
    ADMeasure::SetDebugLevel(level);
    double a, b, c;
    ADMeasure::MeasureTau(kDa, kAd, 3.0, 1e-4, 1, true, a, b, c);
    ADMeasure::GainAndPhase(kDa, kAd, 3.0, 1e-4, 20, 10, a, b);
    ADMeasure::MeanAndSlope(kDa, kAd, 3.0, 1e-4, 0.2, 0.8);
    std::string all;
    for (const std::string& l : gLines) all += l + "\n";
    return all;
  };
  EXPECT_EQ(run(0), "");
  EXPECT_EQ(ADMeasure::DebugLevel(), 0);
  const std::string two = run(2);
  EXPECT_NE(two.find("         DataArrayInfo - SquareWave:  points=  1200,  max= "), std::string::npos)
      << two;
  EXPECT_NE(two.find("         DataArrayInfo - GainAndPhase:  points=   240,"), std::string::npos);
  EXPECT_EQ(two.find("GetTauFromSquareWave"), std::string::npos);
  const std::string three = run(3);
  EXPECT_EQ(three.find("DataArrayInfo"), std::string::npos);
  for (const char* text : {"GetTauFromSquareWave\n", "  start: 1 , up: ", "   y1:", "Tau:",
                           "GainAndPhase\n", "  out: ", "   in: ", " => Phase: ", ", Gain: ",
                           "MeanAndSlope\n", "  AvgLength:40 ", "  StartIndex:10 ",
                           "  EndIndex:40 ", " => Mean: "})
    EXPECT_NE(three.find(text), std::string::npos) << text << "\n" << three;
  // Clipped samples are marked, the first one not judged.
  path.gain = 2.5;
  path.pole = 0;
  gLines.clear();
  ADMeasure::SetDebugLevel(2);
  double a, b;
  ADMeasure::GainAndPhase(kDa, kAd, 9.0, 1e-4, 20, 10, a, b);
  ASSERT_EQ(gLines.size(), 1u);
  EXPECT_NE(gLines[0].find("max=  32767,  min= -32768 overflow  underflow "), std::string::npos)
      << gLines[0];
  ADMeasure::Reset();
  EXPECT_EQ(ADMeasure::DebugLevel(), 0);
  ServiceHooks::InstallDefault();
}


// A signal on the AD channel that the test writes sample by sample, counted over all runs: what
// Variance takes in each of its passes is known exactly.
class Signal : public SimDevice {
 public:
  std::function<int16_t(int32_t pass, int32_t index, int64_t total)> value;
  SimBoardDriver* failAfter = nullptr;  // the board whose next start fails after run failRun
  int32_t failRun = -1;
  std::vector<int32_t> lengths;  // samples of every run
  void runStarted(const SimBoardDriver&, int32_t samples, double) override {
    const int32_t pass = int32_t(lengths.size());
    lengths.push_back(samples);
    out.assign(size_t(samples), 0);
    for (int32_t k = 0; k < samples; ++k) out[size_t(k)] = value(pass, k, total + k);
    total += samples;
    if (failAfter && pass == failRun) failAfter->failNext("p2Start", -30);
  }
  bool adSample(int32_t channel, int32_t k, int16_t& v) const override {
    if (channel != kAd || k < 0 || k >= int32_t(out.size())) return false;
    v = out[size_t(k)];
    return true;
  }

 private:
  std::vector<int16_t> out;
  int64_t total = 0;
};

class ADMeasureVariance : public ADMeasureTest {
 protected:
  void SetUp() override {
    ADMeasureTest::SetUp();
    sim.attachDevice(&signal);
    sim.setRunPace(0);
  }
  Signal signal;
};

// Hand-worked sample sets: 10 passes x 8 blocks x 63 = 5040 degrees of freedom for the noise,
// 10 passes x 7 = 70 for the drift.
TEST_F(ADMeasureVariance, NoiseAboutTheBlockMeansAndDriftOfTheBlockMeansWithinEachPass) {
  struct Case {
    const char* name;
    std::function<int16_t(int32_t, int32_t, int64_t)> value;
    double noise, drift;
  };
  const Case cases[] = {
      // +-3 about levels 0 0 0 0 0 0 0 8: every sample deviates by 3 from its block mean,
      // 5120 x 9 = 46080; the block means deviate from 1 by 1 seven times and by 7 once,
      // 7 + 49 = 56 per pass.
      {"steps",
       [](int32_t, int32_t i, int64_t) {
         return int16_t((i / 64 == 7 ? 8 : 0) + (i % 2 ? 3 : -3));
       },
       46080.0 / 5040, 560.0 / 70},
      // 0, 1, 0, 1: the block mean 0.5 is taken as 0, so each 1 counts in full: 2560.
      {"half unit", [](int32_t, int32_t i, int64_t) { return int16_t(i % 2); }, 2560.0 / 5040, 0},
      // -7 and -1: the mean -4 is whole, every sample deviates by 3.
      {"negative", [](int32_t, int32_t i, int64_t) { return int16_t(i % 2 ? -1 : -7); },
       46080.0 / 5040, 0},
      // A level that changes only from pass to pass is neither noise nor drift.
      {"pass levels", [](int32_t pass, int32_t, int64_t) { return int16_t(100 * pass - 300); },
       0, 0},
  };
  for (const Case& c : cases) {
    signal.lengths.clear();
    signal.value = c.value;
    double noise = -1, drift = -1;
    ASSERT_TRUE(ADMeasure::Variance(kAd, 1e-4, noise, drift)) << c.name;
    EXPECT_NEAR(noise, c.noise, 1e-12) << c.name;
    EXPECT_NEAR(drift, c.drift, 1e-12) << c.name;
    EXPECT_EQ(signal.lengths, std::vector<int32_t>(10, 512)) << c.name;
    EXPECT_DOUBLE_EQ(sim.lastInterval(), 1e-4) << c.name;
  }
}

TEST_F(ADMeasureVariance, NoiseAndASlowDriftAreToldApart) {
  // Gaussian noise of 10 units on a ramp of 0.05 units per sample: the blocks' means step by
  // 3.2, whose sample variance over 8 blocks is 6 x 3.2^2 = 61.44, plus the noise of a
  // 64-sample mean, 100 / 64. Within a block the ramp adds 0.05^2 (64^2 - 1) / 12 = 0.85.
  std::mt19937 random(7);
  std::normal_distribution<double> gauss(0, 10);
  signal.value = [&](int32_t, int32_t, int64_t total) {
    return int16_t(std::lround(0.05 * double(total) + gauss(random)));
  };
  double noise = 0, drift = 0;
  ASSERT_TRUE(ADMeasure::Variance(kAd, 2e-5, noise, drift));
  EXPECT_NEAR(noise, 100 + 0.85, 5);
  EXPECT_NEAR(drift, 61.44 + 100.0 / 64, 6);
  EXPECT_DOUBLE_EQ(sim.lastInterval(), 2e-5);
  // Noise alone leaves only the spread of the block means' own noise.
  signal.value = [&](int32_t, int32_t, int64_t) { return int16_t(std::lround(gauss(random))); };
  ASSERT_TRUE(ADMeasure::Variance(kAd, 2e-5, noise, drift));
  EXPECT_NEAR(noise, 100, 5);
  EXPECT_NEAR(drift, 100.0 / 64, 0.8);

  // A board that fails in the fourth pass gives no figures.
  signal.lengths.clear();
  signal.failAfter = &sim;
  signal.failRun = 2;
  noise = drift = 1;
  EXPECT_FALSE(ADMeasure::Variance(kAd, 2e-5, noise, drift));
  EXPECT_EQ(signal.lengths.size(), 3u);
  EXPECT_EQ(noise, 0);
  EXPECT_EQ(drift, 0);
}

TEST_F(ADMeasureVariance, DebugLevelThreeWritesTheFirstSamplesOfThreePasses) {
  KeepTraceLines();
  signal.value = [](int32_t pass, int32_t i, int64_t) { return int16_t(1000 * pass + i); };
  double noise = 0, drift = 0;
  for (uint8_t level : {0, 2, 3}) {
    signal.lengths.clear();
    gLines.clear();
    gOpen.clear();
    ADMeasure::SetDebugLevel(level);
    ASSERT_TRUE(ADMeasure::Variance(kAd, 1e-4, noise, drift));
    if (level < 3) {
      EXPECT_TRUE(gLines.empty()) << int(level) << ": " << gLines.front();
      continue;
    }
    ASSERT_EQ(gLines.size(), 3u);
    for (int32_t pass = 0; pass < 3; ++pass) {
      std::string line = "Variance-" + std::to_string(pass + 1) + " ";
      for (int32_t i = 0; i < 16; ++i) line += std::to_string(1000 * pass + i) + " ";
      EXPECT_EQ(gLines[size_t(pass)], line);
    }
  }
  ServiceHooks::InstallDefault();
}

}  // namespace admeasure_fits
