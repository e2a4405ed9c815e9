// The two-electrode amplifier's self-test measurements on the simulated unit wired to its
// model cell: the stimulus
// filter's index 0 and its relative figures, the controller measurement's offset code from
// one gain code to the next, the nulling procedure's last reading, the amplitude ratio and
// the offsets report.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "VekoModelCell.h"
#include "amplifier/drivers/VekoProtocol.h"

using VekoSelfTest::Results;

class VekoSelfTestTest : public VekoModelCellFixture {
 protected:
  void SetUp() override {
    VekoModelCellFixture::SetUp();
    // The multiplexer's own transfer, which the measurements take out.
    for (SimVeskAmplifier::Path& m : amp->plant().mux) m = {1.02, 0.004};
    char msg[256] = {};
    VekoInit::InitDevice(true, false, msg, 255);
    VekoProtocol::ClearResults();
    VekoSelfTest::MeasureMuxTransfer();
  }
  void TearDown() override {
    OnRun(nullptr);
    VekoModelCellFixture::TearDown();
  }
  // The means (512 samples) taken while the multiplexer shows channel; a run starts before
  // its words are taken, so the settings are those the board layer last sent.
  static bool IsMean(int32_t samples, int32_t channel) {
    return samples >= 510 && samples <= 514 && (VekoBoard::Cached(VekoBoard::kIC74) & 0xF) == channel;
  }
  static double DacVolts(int32_t r) { return VekoBoard::Cached(r) / 4000.0 - 0.512; }
  // The P controllers' gains, -constant / code.
  double ClampGain(int32_t code) const { return -amp->plant().clampGainConstant / code; }
  double CompGain(int32_t code) const { return -amp->plant().compGainConstant / code; }
  static int32_t gChirps;
};
int32_t VekoSelfTestTest::gChirps = 0;

TEST_F(VekoSelfTestTest, StimulusFilterFiguresAreRelativeToIndexZero) {
  amp->plant().stimFilter = {0.5, 0.003};
  gChirps = 0;
  cornerOf = [](const SimVeskAmplifier& a) {
    ++gChirps;
    return Corner(a);
  };
  // A stale transfer of an earlier run does not enter the new measurement.
  VekoSelfTest::SetMuxTransfer(2, 1);
  VekoSelfTest::MeasureStimFilter();
  EXPECT_NEAR(Results().MuxTransfer.Gain.value, 1.02, 1e-3);
  EXPECT_NEAR(Results().MuxTransfer.Offset.value, 0.004, 3e-4);

  EXPECT_EQ(gChirps, 10) << "index 0 takes no chirp";
  EXPECT_EQ(Results().StimFilterFoQ[0].Fo.value, 100000);
  const uint16_t codes[11] = {255, 248, 177, 123, 84, 62, 41, 25, 17, 12, 4};
  EXPECT_NEAR(Results().StimFilter[0].Gain.value, 0.5, 1e-3);
  for (int32_t i = 0; i <= 10; ++i) {
    const VekoGON& g = Results().StimFilter[i];
    if (i > 0) {
      EXPECT_NEAR(g.Gain.value, 1, 2e-3) << i;
      EXPECT_NEAR(Results().StimFilterFoQ[i].Fo.value,
                  (codes[i] - amp->plant().stimFilterCodeAt0) / amp->plant().stimFilterCodePerHz,
                  1e-6)
          << i;
    }
    // The offset at the filter's output referred to its input through index 0's gain, where
    // the filter has settled from the square wave within the mean's first samples.
    if (i == 0 || Results().StimFilterFoQ[i].Fo.value >= 1000) {
      EXPECT_NEAR(g.Offset.value, 0.003 / 0.5 / 10, 3e-5) << i;
    }
  }
}

TEST_F(VekoSelfTestTest, ControllerKeepsItsNulledCodeFromOneGainToTheNext) {
  amp->plant().clampNull = 0.2;  // 2848 codes
  std::vector<int32_t> starts;
  int32_t gain = -1;
  OnRun([&](int32_t samples) {
    if (!IsMean(samples, 7) || VekoBoard::Cached(VekoBoard::kIC44B) == gain) return;
    gain = VekoBoard::Cached(VekoBoard::kIC44B);
    starts.push_back(VekoBoard::Cached(VekoBoard::kIC22B));
  });
  VekoSelfTest::MeasureClampController();
  gain = -1;
  VekoSelfTest::MeasureClampController();
  ASSERT_EQ(starts.size(), 64u);
  EXPECT_EQ(starts[0], 2047);
  EXPECT_EQ(starts[32], 2047) << "a fresh run starts again from the middle";
  for (size_t i : {1u, 2u, 31u, 33u}) EXPECT_NEAR(starts[i], 2848, 40) << i;
  for (int32_t i = 0; i < 32; ++i)
    EXPECT_NEAR(Results().ClampController[i].Gain.value, ClampGain(8 * i + 4),
                2e-3 * std::fabs(ClampGain(8 * i + 4)))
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
    OnRun([&](int32_t samples) {
      if (!IsMean(samples, 7)) return;
      const double g = ClampGain(VekoBoard::Cached(VekoBoard::kIC44B));
      amp->plant().clampNull = DacVolts(VekoBoard::kIC22B) - (readings < c.late ? 0.01 / g : 0);
      ++readings;
    });
    double v = 0.1;
    EXPECT_EQ(VekoSelfTest::ZeroPClampCtrlOffset(v), c.nulled) << c.late;
    EXPECT_EQ(readings, c.readings) << c.late;
  }
}

TEST_F(VekoSelfTestTest, AmplitudeRatioShowsAClippingPath) {
  // The P-test drives V-cel at 15 V per volt of the controller's output: a controller gain of
  // 1 is linear for both amplitudes; 10 (150 V/V) clips the larger one at the AD's 10.24 V.
  struct Case {
    double gain, ratio;
  } cases[] = {{1, 1}, {10, 10.24 / 15}};
  for (const Case& c : cases) {
    amp->plant().clampGainConstant = 255 * c.gain;
    double ratio = 0;
    VekoMeasure::AmplitudeRatio(ratio);
    EXPECT_NEAR(ratio, c.ratio, 0.01) << c.gain;
  }
}

TEST_F(VekoSelfTestTest, OffsetsReportMeasuresEachDacAtThreeCodes) {
  const std::string name = testing::TempDir() + "veko-offsets-" + std::to_string(getpid()) + ".txt";
  // Open limits, as a range file without these entries leaves them: no value is marked.
  for (auto& dac : Results().Offsets1)
    for (ValueTriple& v : dac) v = ValueTriple{};
  for (ValueTriple& v : Results().Offsets2) v = ValueTriple{};
  for (ValueTriple& v : Results().Offsets3) v = ValueTriple{};
  ASSERT_TRUE(TestReport::OpenReport(name.c_str()));
  VekoSelfTest::Offsets();
  TestReport::CloseReport();

  const SimVeskAmplifier::Plant& p = amp->plant();
  auto volts = [](int32_t code) { return code / 4000.0 - 0.512; };
  const SimVeskAmplifier::Path* paths[5] = {&p.vpelOffsetDac, &p.icelOffsetDac, &p.vcelOffsetDac,
                                            &p.icompOffsetDac, &p.vcompOffsetDac};
  const int32_t codes[3] = {1, 2048, 4095};
  for (int32_t d = 0; d < 5; ++d)
    for (int32_t k = 0; k < 3; ++k)
      EXPECT_NEAR(Results().Offsets1[d][k].value,
                  paths[d]->gain * volts(codes[k]) + paths[d]->offset, 5e-4)
          << d << " " << k;
  for (int32_t k = 0; k < 3; ++k)
    EXPECT_NEAR(Results().Offsets2[k].value, ClampGain(255) * (volts(codes[k]) - p.clampNull),
                1e-3)
        << k;
  const int32_t compCodes[3] = {1, 128, 255};
  for (int32_t k = 0; k < 3; ++k)
    EXPECT_NEAR(Results().Offsets3[k].value,
                CompGain(255) * (volts(compCodes[k]) - p.compNull), 1e-3)
        << k;
  QUIBCache::Flush();
  EXPECT_EQ(amp->reg(11), 2048) << "back in the rest state";

  // Each block: its label, then one line of three values per DAC.
  std::ifstream in(name);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  std::remove(name.c_str());
  std::vector<std::string> labels;
  std::vector<int32_t> rows;
  for (const std::string& l : lines) {
    if (l.rfind("Offsets", 0) == 0) {
      labels.push_back(l);
      rows.push_back(0);
    } else if (!rows.empty() && std::count(l.begin(), l.end(), 'E') == 3 &&
               l.find("FAILED") == std::string::npos) {
      ++rows.back();
    }
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"Offsets1", "Offsets2", "Offsets3"}));
  EXPECT_EQ(rows, (std::vector<int32_t>{5, 1, 1}));
}
