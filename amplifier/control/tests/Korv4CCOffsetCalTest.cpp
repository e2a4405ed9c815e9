// The CC stimulus offset calibration on the simulated KORV 5 amplifier in current clamp: the
// search for the CC offset DAC value at which the second current monitor reads 0 V, its notebook
// record and the stored value of the current CC gain.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "amplifier/control/AmplMeasure.h"
#include "amplifier/control/Korv4CCOffsetCal.h"
#include "KorvFixture.h"

namespace {

// The simulated amplifier's monitors do not follow DAC 15. This seam stands between it and the
// board and adds the least model of the stimulus offset: in current clamp the current monitor
// reads `response` AD counts at the DAC value the amplifier has latched. It notes the DAC value
// of every run that reads the monitor.
class CcOffsetSeam final : public SimDevice {
 public:
  CcOffsetSeam(SimKorvAmplifier& amp, int32_t monitor) : m_amp(amp), m_monitor(monitor) {}

  int32_t (*response)(int32_t dac) = nullptr;
  std::vector<int32_t> measured;  // DAC 15 at each run that read the monitor

  void runStarted(const SimBoardDriver& board, int32_t samples, double interval) override {
    m_amp.runStarted(board, samples, interval);
    m_noted = false;
  }
  bool adSample(int32_t channel, int32_t k, int16_t& value) const override {
    if (!m_amp.adSample(channel, k, value)) return false;
    if (channel != m_monitor || m_amp.clampMode() != 2) return true;
    const int32_t dac = m_amp.reg(15);
    if (!m_noted) {
      const_cast<CcOffsetSeam*>(this)->measured.push_back(dac);
      m_noted = true;
    }
    value = int16_t(std::clamp(value + response(dac), -32768, 32767));
    return true;
  }

 private:
  SimKorvAmplifier& m_amp;
  int32_t m_monitor;
  mutable bool m_noted = false;
};

// The notebook as the program's notebook writes numbers: right-aligned in the width, then a
// blank.
std::string Int(int32_t v, int32_t w) {
  char t[32];
  std::snprintf(t, sizeof t, "%*d ", int(w), int(v));
  return t;
}
std::string Fixed(double v, int32_t w, int32_t d) {
  char t[64];
  std::snprintf(t, sizeof t, "%*.*f ", int(w), int(d), v);
  return t;
}

// The record the calibration must leave for a run over the DAC values `used` that ends at
// `result`.
std::string Record(const char* range, int32_t start, const std::vector<int32_t>& used, int32_t result) {
  std::string t = "\n" + std::string(range) + "\n" + std::string(18, ' ') + Int(start, 6) + " = " +
                  Fixed((start - 2048) * 0.15, 10, 1) + " mV";
  for (int32_t v : used) t += "   " + Int(v, 6) + "\n";
  return t + "iterations: " + Int(int32_t(used.size()), 2) + " -> " + Int(result, 6) + " = " +
         Fixed((result - 2048) * 0.15, 10, 1) + " mV";
}

constexpr uint16_t kCc01 = 1 << 4, kCc1 = 1 << 5, kCc10 = 1 << 7;

class Korv4CCOffsetCalTest : public KorvFixture {
 protected:
  void SetUp() override {
    Start('S', kCc01 | kCc1 | kCc10);
    ServiceHooks::Table hooks{};
    hooks.writeString = [](const char* t) { Notebook() += t; };
    hooks.writeLine = [](const char* t) { Notebook() += std::string(t) + "\n"; };
    hooks.writeLn = [] { Notebook() += "\n"; };
    hooks.writeInt = [](int32_t v, int32_t w) { Notebook() += Int(v, w); };
    hooks.writeFixed = [](double v, int32_t w, int32_t d) { Notebook() += Fixed(v, w, d); };
    ServiceHooks::Install(hooks);
    seam = std::make_unique<CcOffsetSeam>(*amp, S().AdCurrent);
    sim.attachDevice(seam.get());
    KorvControl::ApplyAll(true);
    KorvControl::SetMode(2);
    Flush();
    ASSERT_EQ(amp->clampMode(), 2);
  }
  void TearDown() override {
    sim.attachDevice(nullptr);
    KorvFixture::TearDown();
  }
  // The monitor's mean in volts at the DAC value the amplifier holds now.
  static double Reading() {
    double mean = 0, noise = 0;
    EXPECT_TRUE(AmplMeasure::MeanAndNoise(S().AdCurrent, 1000, mean, noise, false));
    return mean;
  }
  std::unique_ptr<CcOffsetSeam> seam;
};

// Zero crossings placed so that the interpolation between the brackets is exact.
int32_t Linear2176(int32_t dac) { return 2 * (dac - 2176); }
int32_t Linear1920(int32_t dac) { return 3 * (dac - 1920); }
int32_t Linear2432(int32_t dac) { return dac - 2432; }

TEST_F(Korv4CCOffsetCalTest, FindsTheDacValueWhoseOffsetReadsZero) {
  const struct Case {
    int32_t ccGain;
    const char* range;
    int32_t (*response)(int32_t);
    std::vector<int32_t> used;
    int32_t result;
  } cases[] = {
      // Below the zero: one step up brackets it, the interpolation hits it.
      {1, "CC10pA", &Linear2176, {2048, 2304, 2176}, 2176},
      // Above it: the search steps down.
      {0, "CC1pA", &Linear1920, {2048, 1792, 1920}, 1920},
      // Two steps of 256 before the sign changes.
      {3, "CC1000pA", &Linear2432, {2048, 2304, 2560, 2432}, 2432},
  };
  for (const Case& c : cases) {
    KorvControl::SetCcGain(c.ccGain);
    ASSERT_EQ(S().CcGainIndex, c.ccGain);
    {
      const KorvStorage::WriteLock lock;
      for (uint16_t& v : Scale().CCGainDac) v = 2048;
    }
    Flush();
    seam->response = c.response;
    seam->measured.clear();
    Notebook().clear();
    Korv4CCOffsetCal::Run();
    EXPECT_EQ(Notebook(), Record(c.range, 2048, c.used, c.result)) << c.range;
    EXPECT_EQ(seam->measured, c.used) << c.range;
    // Stored for the current CC gain only, set on the amplifier, and the monitor reads 0 there.
    for (int32_t g = 0; g < 4; ++g)
      EXPECT_EQ(Scale().CCGainDac[g], g == c.ccGain ? c.result : 2048) << c.range << " gain " << g;
    EXPECT_EQ(Shadow(15), c.result) << c.range;
    EXPECT_TRUE(ImageMatchesShadow()) << c.range;
    EXPECT_EQ(Reading(), 0.0) << c.range;
  }
  // The exact text of one record, written out.
  EXPECT_EQ(Record("CC1000pA", 2048, {2048, 2304, 2560, 2432}, 2432),
            "\nCC1000pA\n                    2048  =        0.0  mV     2048 \n     2304 \n     2560 \n"
            "     2432 \niterations:  4  ->   2432  =       57.6  mV");
}

// A response that the regula falsi approaches only slowly (far steeper above the zero than below)
// still ends after 26 measurements; a zero out of reach ends at the top of the DAC range.
int32_t Lopsided(int32_t dac) { return dac < 2300 ? dac - 2300 : 30000; }
int32_t OutOfReach(int32_t dac) { return dac - 6000; }

TEST_F(Korv4CCOffsetCalTest, EndsAfterAtMost26RoundsOrAtTheLimit) {
  const struct Case {
    int32_t (*response)(int32_t);
    size_t rounds;
    int32_t lowest, highest;  // the result lies between
  } cases[] = {
      {&Lopsided, 26, 2049, 2299},
      {&OutOfReach, 9, 4095, 4095},
  };
  KorvControl::SetCcGain(1);
  for (const Case& c : cases) {
    {
      const KorvStorage::WriteLock lock;
      Scale().CCGainDac[1] = 2048;
    }
    seam->response = c.response;
    seam->measured.clear();
    Notebook().clear();
    Korv4CCOffsetCal::Run();
    ASSERT_EQ(seam->measured.size(), c.rounds);
    const int32_t result = Scale().CCGainDac[1];
    EXPECT_GE(result, c.lowest);
    EXPECT_LE(result, c.highest);
    EXPECT_EQ(Notebook(), Record("CC10pA", 2048, seam->measured, result));
    EXPECT_EQ(Shadow(15), result);
  }
}

TEST_F(Korv4CCOffsetCalTest, NothingOutsideCurrentClamp) {
  KorvControl::SetMode(1);
  Flush();
  seam->response = &Linear2176;
  seam->measured.clear();
  Notebook().clear();
  const uint16_t before = Shadow(15);
  Korv4CCOffsetCal::Run();
  EXPECT_EQ(Notebook(), "");
  EXPECT_TRUE(seam->measured.empty());
  EXPECT_EQ(Shadow(15), before);
  for (uint16_t v : Scale().CCGainDac) EXPECT_EQ(v, 2048);
}

}  // namespace
