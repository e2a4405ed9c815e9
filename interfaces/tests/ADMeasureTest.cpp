// The sine gain-and-phase and square-wave settling measurements through the simulated board,
// against a path whose response the test computes on its own: a gain, a first-order lag with a
// pole per sample and a delay of whole samples between a DA and an AD channel.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "acquisition/BoardDriver.h"
#include "acquisition/Boards.h"
#include "acquisition/SimBoardDriver.h"
#include "base/ServiceHooks.h"
#include "interfaces/ADMeasure.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kDa = 1, kAd = 5;

class Path : public SimDevice {
 public:
  double gain = 1, pole = 0;
  int32_t delay = 0;
  void runStarted(const SimBoardDriver& board, int32_t samples, double) override {
    out.assign(size_t(samples), 0);
    double y = 0;
    for (int32_t k = 0; k < samples; ++k) {
      const double x = k >= delay ? board.daSample(kDa, k - delay) : 0.0;
      y = pole * y + (1 - pole) * gain * x;
      out[size_t(k)] = int16_t(std::lround(std::max(-32768.0, std::min(32767.0, y))));
    }
  }
  bool adSample(int32_t channel, int32_t k, int16_t& value) const override {
    if (channel != kAd || k < 0 || k >= int32_t(out.size())) return false;
    value = out[size_t(k)];
    return true;
  }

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
