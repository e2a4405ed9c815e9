// The two-electrode amplifier's self-test measurements on the model-cell bench: the stimulus
// filter's index 0 and its relative figures, the controller measurement's offset code from
// one gain code to the next, and the nulling procedure's last reading.
#include <cmath>

#include "VekoBench.h"
#include "amplifier/VekoProtocol.h"

using VekoSelfTest::Results;

class VekoSelfTestTest : public VekoBenchFixture {
 protected:
  void SetUp() override {
    VekoBenchFixture::SetUp();
    char msg[256] = {};
    VekoInit::InitDevice(true, false, msg, 255);
    VekoProtocol::ClearResults();
    VekoSelfTest::MeasureMuxTransfer();
  }
  void TearDown() override {
    bench.onRun = nullptr;
    VekoBenchFixture::TearDown();
  }
  // The means (512 samples) taken while the multiplexer shows channel.
  bool IsMean(int32_t samples, int32_t channel) const {
    return samples >= 510 && samples <= 514 && bench.mux() == channel;
  }
  static int32_t gChirps;
};
int32_t VekoSelfTestTest::gChirps = 0;

TEST_F(VekoSelfTestTest, StimulusFilterFiguresAreRelativeToIndexZero) {
  bench.plant.stimGain0 = 0.5;
  gChirps = 0;
  cornerOf = [](const VekoBench& b) {
    ++gChirps;
    return b.corner();
  };
  // A stale transfer of an earlier run does not enter the new measurement.
  VekoSelfTest::SetMuxTransfer(2, 1);
  VekoSelfTest::MeasureStimFilter();
  EXPECT_NEAR(Results().MuxTransfer.Gain.value, bench.plant.muxGain, 1e-3);
  EXPECT_NEAR(Results().MuxTransfer.Offset.value, bench.plant.muxOffset, 3e-4);

  EXPECT_EQ(gChirps, 10) << "index 0 takes no chirp";
  EXPECT_EQ(Results().StimFilterFoQ[0].Fo.value, 100000);
  const uint16_t codes[11] = {255, 248, 177, 123, 84, 62, 41, 25, 17, 12, 4};
  EXPECT_NEAR(Results().StimFilter[0].Gain.value, 0.5, 1e-3);
  for (int32_t i = 0; i <= 10; ++i) {
    const VekoGON& g = Results().StimFilter[i];
    if (i > 0) {
      EXPECT_NEAR(g.Gain.value, 1 - bench.plant.stimGainPerCode * (255 - codes[i]), 2e-3) << i;
      EXPECT_NEAR(Results().StimFilterFoQ[i].Fo.value,
                  (codes[i] - bench.plant.stimCodeAt0) / bench.plant.stimCodePerHz, 1e-6)
          << i;
    }
    // The offset at the filter's output referred to its input through index 0's gain.
    EXPECT_NEAR(g.Offset.value, bench.plant.stimOffset / 0.5 / 10, 3e-5) << i;
  }
}

TEST_F(VekoSelfTestTest, ControllerKeepsItsNulledCodeFromOneGainToTheNext) {
  bench.plant.clampNull = 0.2;  // 2848 codes
  std::vector<int32_t> starts;
  int32_t gain = -1;
  bench.onRun = [&](int32_t samples) {
    if (!IsMean(samples, 7) || bench.amp.reg(33) == gain) return;
    gain = bench.amp.reg(33);
    starts.push_back(bench.amp.reg(13));
  };
  VekoSelfTest::MeasureClampController();
  gain = -1;
  VekoSelfTest::MeasureClampController();
  ASSERT_EQ(starts.size(), 64u);
  EXPECT_EQ(starts[0], 2047);
  EXPECT_EQ(starts[32], 2047) << "a fresh run starts again from the middle";
  for (size_t i : {1u, 2u, 31u, 33u}) EXPECT_NEAR(starts[i], 2848, 40) << i;
  for (int32_t i = 0; i < 32; ++i)
    EXPECT_NEAR(Results().ClampController[i].Gain.value, bench.clampGain(8 * i + 4),
                2e-3 * std::fabs(bench.clampGain(8 * i + 4)))
        << i;
}

TEST_F(VekoSelfTestTest, NullingSucceedsUpToItsTwentySeventhReading) {
  struct Case {
    int32_t late;  // readings 10 mV off before the output comes to its null
    bool nulled;
    int32_t readings;
  } cases[] = {{0, true, 1}, {26, true, 27}, {27, false, 27}};
  for (const Case& c : cases) {
    int32_t readings = 0;
    bench.onRun = [&](int32_t samples) {
      if (!IsMean(samples, 7)) return;
      const double g = bench.clampGain(bench.amp.reg(33));
      bench.plant.clampNull = bench.dacVolts(13) - (readings < c.late ? 0.01 / g : 0);
      ++readings;
    };
    double v = 0.1;
    EXPECT_EQ(VekoSelfTest::ZeroPClampCtrlOffset(v), c.nulled) << c.late;
    EXPECT_EQ(readings, c.readings) << c.late;
  }
}

TEST_F(VekoSelfTestTest, AmplitudeRatioShowsAClippingPath) {
  // 10 V/V is linear for both amplitudes; 150 V/V clips the larger one at the AD's 10.24 V.
  struct Case {
    double gain, ratio;
  } cases[] = {{10, 1}, {150, 10.24 / 15}};
  for (const Case& c : cases) {
    bench.plant.vcelTestGain = c.gain;
    double ratio = 0;
    VekoMeasure::AmplitudeRatio(ratio);
    EXPECT_NEAR(ratio, c.ratio, 0.01) << c.gain;
  }
}
