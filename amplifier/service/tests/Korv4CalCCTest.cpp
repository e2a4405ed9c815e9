// The current-clamp calibration on the service bench: the stimulus DA offsets and the CC
// offset DACs against the bench's nulls, the CC gains by option word, and the CC path
// calibrations with the step response the bench's CC switch gives. Each truth is the bench's
// own parameter.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "amplifier/sim/tests/ServiceBenchFixture.h"
#include "acquisition/Boards.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/service/Korv4CalCC.h"
#include "amplifier/service/Korv4CalHF.h"
#include "amplifier/service/Korv4SelfTest.h"
#include "base/Buffer.h"
#include "interfaces/TestReport.h"

namespace {

using CcMx = SimKorvAmplifier;

class CalCC : public ServiceBenchFixture {
 protected:
  void SetUp() override {
    ServiceBenchFixture::SetUp();
    Korv4CalCC::InitModule();
    TestReport::Reset();
    TestReport::SetLimitCheck(true);
    TestReport::SetFailedCount(0);
    bench.testDacTap = true;
    SetBench(bench);
  }
  // A fresh amplifier with these option bits (their CC gains follow from them).
  void Options(uint16_t bits) {
    AmplTypes::Description().OptionBits = bits;
    KorvControl::InitState(KorvStorage::WorkingState(), 0, 0, 0, false, false, false);
    KorvControl::ApplyAll(true);
    Flush();
    SetBench(bench);
  }
  std::string ReportName(const char* what) const {
    return testing::TempDir() + "korv4-calcc-" + what + "-" + std::to_string(getpid()) + ".txt";
  }
  static std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
    return lines;
  }
  SimKorvAmplifier::ServiceBench bench;
};

TEST_F(CalCC, StimulusStepIsJudgedEarlyOnlyWhenTheLateSampleSaturates) {
  struct Case {
    int16_t late, early;
    bool down;
  };
  // |sample30 / 2| >= 15000 with the division truncating toward zero.
  const Case cases[] = {
      {30000, 2, true},    {30000, 3, false},    {29999, -100, false}, {-30000, -5, true},
      {-30001, 10, false}, {2, 100, true},       {-29999, 100, true},  {3, -100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.late) + " " + std::to_string(c.early));
    int16_t samples[Korv4CalCC::kStepSamples] = {};
    samples[30] = c.late;
    samples[12] = c.early;
    EXPECT_EQ(Korv4CalCC::StimStepGoesDown(samples), c.down);
  }
}

TEST_F(CalCC, StimulusDacOffsetsAreTheBenchsNullAndX10StartsAtATenthOfX1) {
  bench.cc.switchStep = true;
  bench.cc.stepGainVmon = -40;
  bench.cc.stepTau = 0.1;
  bench.cc.stimNull = -0.3856;
  // Far from the null the step saturates the mux by sample 30: the search goes on at sample 12.
  SetBench(bench);
  Korv4CalCC::CalibrateStimOffsets(0.0);

  // The search ends at the DA value at which sample 30 (0.4 s after the latch at sample 11)
  // crosses its threshold of 3 AD units.
  const double perVolt = Boards::Params().daScale[S().StimDa];
  const double adPerVolt = Boards::Params().adScale[S().AdTest];
  const double rise = 1 - std::exp(-0.4 / bench.cc.stepTau);
  const double crossing =
      perVolt * (bench.cc.stimNull + 3 / (adPerVolt * bench.cc.stepGainVmon * rise));
  const ScaleRecord& scale = KorvStorage::WorkingScale();
  for (int k = 0; k < 2; ++k) EXPECT_NEAR(scale.DaOffsetCC[k], crossing, 1.0) << k;

  // The x1 search walks from 0 in steps of 128 and bisects: only the x10 search plays x1 / 10.
  const int32_t x10Start = scale.DaOffsetCC[0] / 10;
  bool played = false;
  for (const CcMx::Run& run : amp->runs())
    if (run.samples == Korv4CalCC::kStepSamples &&
        std::fabs(run.stimPeak * perVolt - std::abs(x10Start)) < 0.5)
      played = true;
  EXPECT_TRUE(played) << x10Start;
  // The step was latched at sample 11 of every search run.
  for (const CcMx::Latch& l : amp->latches()) {
    if (((l.word >> 8) & 0x3F) == 32 && l.sample >= 0 && l.run >= 0 &&
        amp->runs()[size_t(l.run)].samples == Korv4CalCC::kStepSamples) {
      EXPECT_EQ(l.sample, 11);
    }
  }
}

TEST_F(CalCC, OffsetDacsNullEachCcGainAgainstTheTargetAndEndInVoltageClamp) {
  bench.ccOffsetVoltsPerCount = 1e-3;
  const double shifts[4] = {0, 100, -200, 300};
  for (int g = 0; g < 4; ++g) bench.cc.offsetShift[g] = shifts[g];
  Options(Korv4CalCC::kOptionTrueCC | Korv4CalCC::kOptionCC01 | Korv4CalCC::kOptionCC1 |
          Korv4CalCC::kOptionCC10);
  const double target = 0.012;
  Korv4CalCC::CalibrateStimOffsets(target);
  const ScaleRecord& scale = KorvStorage::WorkingScale();
  for (int g = 0; g < 4; ++g)
    EXPECT_NEAR(scale.CCGainDac[g], bench.ccOffsetNull + shifts[g] + target / 1e-3, 1.0) << g;
  EXPECT_EQ(S().Mode, 1);
  // The stimulus DA offsets are not the TrueCC amplifier's.
  EXPECT_EQ(scale.DaOffsetCC[0], 0);
}

TEST_F(CalCC, AGainTheAmplifierLacksStillFillsItsSlotWithTheGainChosenInstead) {
  bench.ccOffsetVoltsPerCount = 1e-3;
  const double shifts[4] = {0, 100, -200, 300};
  for (int g = 0; g < 4; ++g) bench.cc.offsetShift[g] = shifts[g];
  Options(Korv4CalCC::kOptionTrueCC | Korv4CalCC::kOptionCC01 | Korv4CalCC::kOptionCC1);
  Korv4CalCC::CalibrateOffsetDacs(0.0);
  const ScaleRecord& scale = KorvStorage::WorkingScale();
  EXPECT_NEAR(scale.CCGainDac[0], 2048 + shifts[0], 1.0);
  // Without the 10 and 100 pA/mV gains the control model falls back to 1 pA/mV.
  for (int g = 1; g < 4; ++g) EXPECT_NEAR(scale.CCGainDac[g], 2048 + shifts[1], 1.0) << g;
}

TEST_F(CalCC, CcGainsMeasuredAreThoseTheOptionWordNames) {
  struct Case {
    uint16_t bits;
    bool measured[4];
  };
  const Case cases[] = {
      {Korv4CalCC::kOptionCC01 | Korv4CalCC::kOptionCC10, {true, false, true, true}},
      {Korv4CalCC::kOptionCC01 | Korv4CalCC::kOptionCC1, {true, true, false, false}},
      {Korv4CalCC::kOptionCC1, {false, true, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    Options(uint16_t(c.bits | Korv4CalCC::kOptionTrueCC));
    ASSERT_TRUE(Korv4SelfTest::CheckMux());
    StimTestBlock st{};
    for (GainOffsetNoise& row : st.CCGains) row.Gain.value = 42;
    EXPECT_TRUE(Korv4CalCC::MeasureCCGains(st));
    for (int g = 0; g < 4; ++g) EXPECT_EQ(st.CCGains[g].Gain.value != 42, c.measured[g]) << g;
  }
}

TEST_F(CalCC, CcGainIsTheStimulusCurrentOnTheCurrentMonitor) {
  Options(Korv4CalCC::kOptionTrueCC | Korv4CalCC::kOptionCC01 | Korv4CalCC::kOptionCC1 |
          Korv4CalCC::kOptionCC10);
  ASSERT_TRUE(Korv4SelfTest::CheckMux());
  StimTestBlock st{};
  ASSERT_TRUE(Korv4CalCC::MeasureCCGains(st));
  // The stimulus DA drives ccScale x volts / 10 into the cell, and the current monitor reads
  // it at the low range's gain: gain 2 at ccScale 1e-7 A/V, gain 3 (the high CC range) at
  // 1e-6 A/V. (With the HF switch bits at 0 the bench's medium range selects no gain.)
  const double gain = 5e6 * amp->gainStepFactor();
  const double expected[2] = {1e-7 * gain / 10, 1e-6 * gain / 10};
  for (int g = 2; g < 4; ++g)
    EXPECT_NEAR(st.CCGains[g].Gain.value, expected[g - 2], 0.02 * expected[g - 2]) << g;
}

// The TRUE-CC path on the healthy unit with the 10 MOhm model circuit on its input: the step
// response is the pipette potential monitor's settling, its level half the probe output's
// gain there, and each CC gain reads its current at the gain range it goes with: 0.1 and
// 1 pA/mV in the medium range, 10 and 100 pA/mV in the low one, so the four read alike in
// pairs. A slow monitor shows in the step response.
TEST_F(CalCC, TrueCcRowsOnTheHealthyUnit) {
  Options(Korv4CalCC::kOptionTrueCC | Korv4CalCC::kOptionCC01 | Korv4CalCC::kOptionCC1 |
          Korv4CalCC::kOptionCC10);
  for (double tau : {3e-6, 20e-6}) {
    SCOPED_TRACE(tau);
    amp->setHealthyServiceBench();
    amp->bench().mux[CcMx::kMvpa05].bandwidth = 1 / (2 * M_PI * tau);
    amp->setCell(SimKorvAmplifier::ModelCircuit(0));
    ASSERT_TRUE(Korv4SelfTest::CheckMux());
    StimTestBlock st{};
    ASSERT_TRUE(Korv4SelfTest::CalibrateCC(st));
    EXPECT_NEAR(st.CCStepResponse[0].value, tau, 0.15 * tau);
    EXPECT_NEAR(st.CCStepResponse[1].value, 0.5 * amp->calibrationCircuits().rsMonitorGain, 0.01);
    const double step = amp->gainStepFactor();
    const double expected[4] = {1e-9 * 5e8 * step / 10, 1e-8 * 5e8 * step / 10,
                                1e-7 * 5e6 * step / 10, 1e-6 * 5e6 * step / 10};
    for (int g = 0; g < 4; ++g) {
      EXPECT_NEAR(st.CCGains[g].Gain.value, expected[g], 0.02 * expected[g]) << g;
      // The model circuit's thermal current does not flow in current clamp: what is left is
      // the feedback resistor's, below 1 mV.
      EXPECT_LT(st.CCGains[g].Noise.value, 1e-3) << g;
    }
  }
}

TEST_F(CalCC, AGainAboveOneWithoutItsOptionIsRefused) {
  Options(Korv4CalCC::kOptionCC01 | Korv4CalCC::kOptionCC1);
  StimTestBlock st{};
  st.CCGains[2].Gain.value = 42;
  EXPECT_FALSE(Korv4CalCC::MeasureCCGain(st, 2));
  EXPECT_FALSE(Korv4CalCC::MeasureCCGain(st, 3));
  EXPECT_EQ(st.CCGains[2].Gain.value, 42);
  EXPECT_TRUE(Korv4CalCC::MeasureCCGain(st, 0));
}

TEST_F(CalCC, PlainCcStepResponseAndTheRowsItDivides) {
  bench.cc.switchStep = true;
  bench.cc.testGain = 3;
  bench.cc.stepGainCcAmp = 0.8;
  bench.cc.stepGainVmon = 2;
  struct Case {
    double tau;
    bool shortTau;
  };
  // The test DA's 1 V drives the step row: a 0.1 ms tau gives 0.8 x 3 x (1 - e^-3) at sample
  // 12 (three samples after the latch at 10), more than 2; 10 ms gives far less.
  for (const Case c : {Case{1e-4, true}, Case{1e-2, false}}) {
    SCOPED_TRACE(c.tau);
    bench.cc.stepTau = c.tau;
    SetBench(bench);
    ASSERT_TRUE(Korv4SelfTest::CheckMux());
    StimTestBlock st{};
    st.CCStepResponse[1].upper = 99;
    const std::string name = ReportName(c.shortTau ? "short" : "long");
    ASSERT_TRUE(TestReport::OpenReport(name.c_str()));
    EXPECT_TRUE(Korv4SelfTest::CalibrateCC(st));
    TestReport::CloseReport();
    const auto step = [&](int samples) {
      return 0.8 * 3 * (1 - std::exp(-samples * 1e-4 / c.tau));
    };
    EXPECT_NEAR(st.CCStepResponse[0].value, step(3), 2e-3);
    bool warned = false;
    for (const std::string& line : Lines(name))
      if (line.find("### Short CC time constants? ###") != std::string::npos) warned = true;
    EXPECT_EQ(warned, c.shortTau);
    if (c.shortTau) {
      // The whole row is taken over, its limits too.
      EXPECT_EQ(st.CCStepResponse[1].value, st.CCStepResponse[0].value);
      EXPECT_EQ(st.CCStepResponse[1].upper, st.CCStepResponse[0].upper);
    } else {
      EXPECT_NEAR(st.CCStepResponse[1].value, step(7), 2e-3);
    }
    // Judged at the same sample as the divisor, the VMON step is the ratio of the codes' gains,
    // and each stimulus step of amplitude A, per volt of A, is 1 / testGain.
    EXPECT_NEAR(st.CCVmon.value, 2.0 / 0.8, 2e-3);
    for (int p = 0; p < 3; ++p) EXPECT_NEAR(st.CCStim[p].value, 1.0 / 3, 2e-3) << p;
    std::remove(name.c_str());
  }
}

TEST_F(CalCC, StepRowsWithoutAStepAreNotDividedInEitherCcPath) {
  // No switch step on the bench: the step rows read nothing, and dividing by them would give
  // infinite values instead of rows their limits judge.
  for (uint16_t bits : {uint16_t(0), uint16_t(Korv4CalCC::kOptionFastCC)}) {
    SCOPED_TRACE(bits);
    Options(bits);
    ASSERT_TRUE(Korv4SelfTest::CheckMux());
    StimTestBlock st{};
    EXPECT_TRUE(Korv4SelfTest::CalibrateCC(st));
    EXPECT_LE(std::fabs(st.CCStepResponse[1].value), 0.1);
    EXPECT_TRUE(std::isfinite(st.CCVmon.value));
    for (const TestValue& v : st.CCStim) EXPECT_TRUE(std::isfinite(v.value));
  }
}

TEST_F(CalCC, AnAbortEndsTheCcPathAfterItsFeedThroughRow) {
  Options(Korv4CalCC::kOptionTrueCC | Korv4CalCC::kOptionCC01);
  ASSERT_TRUE(Korv4SelfTest::CheckMux());
  StimTestBlock st{};
  st.CCStepResponse[0].value = 42;
  Korv4TestWindow::RaiseAbort();
  EXPECT_FALSE(Korv4SelfTest::CalibrateCC(st));
  EXPECT_TRUE(std::isfinite(st.CCFeedThru.Gain.value));
  EXPECT_EQ(st.CCStepResponse[0].value, 42);
}

TEST_F(CalCC, DisposeHeapFreesTheHfWorkHeapAndTheHfCalibrationForgetsIt) {
  ASSERT_TRUE(Korv4CalHF::CreateHeap());
  char path[] = "Korv4CalHFHeap";
  ASSERT_NE(Buffer::FindEntry(path, int32_t(sizeof path) - 2), nullptr);
  Korv4CalCC::DisposeHeap();
  EXPECT_EQ(Buffer::FindEntry(path, int32_t(sizeof path) - 2), nullptr);
  EXPECT_FALSE(Korv4CalHF::HeapExists());
  Korv4CalCC::DisposeHeap();  // none left: nothing happens
  // A new heap can be had again.
  EXPECT_TRUE(Korv4CalHF::CreateHeap());
  Korv4CalCC::DisposeHeap();
}

}  // namespace
