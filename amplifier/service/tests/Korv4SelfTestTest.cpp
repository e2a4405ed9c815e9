// The self-test's shared steps on the service bench: the mux check that guards every test
// procedure, the corrections by the mux transfer, the C-fast crossing time, the service state
// of a run and the range file name. Each truth is the bench's own parameter.
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "amplifier/sim/tests/ServiceBenchFixture.h"
#include "amplifier/service/Korv4SelfTest.h"
#include "amplifier/control/AmplStartup.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/service/Korv4Protocol.h"
#include "amplifier/service/Korv4TestWindowRange.h"
#include "interfaces/ADMeasure.h"
#include "interfaces/TestReport.h"

namespace {

using StepMx = SimKorvAmplifier;
namespace SelfT = Korv4SelfTest;

class SelfTestSteps : public ServiceBenchFixture {
 protected:
  void SetUp() override {
    ServiceBenchFixture::SetUp();
    SelfT::InitModule();
    AmplDefaults::Reset();
    TestReport::Reset();
    TestReport::SetLimitCheck(true);
    TestReport::SetFailedCount(0);
    bench.testDacTap = true;
    SetBench(bench);
  }
  void Apply() { SetBench(bench); }
  // The board opened again as `kind`, with the unit's description and state on it and the
  // board's DA-to-AD timing in the measurements.
  void OpenBoard(uint8_t kind) {
    Boards::Close();
    ASSERT_TRUE(Boards::Initialize(kind));
    AmplTypes::Description().AdBoardKind = kind;
    KorvControl::ApplyDescription();
    KorvControl::ApplyAll(true);
    Flush();
    ASSERT_EQ(S().AdBoardKind, kind);
  }
  SimKorvAmplifier::ServiceBench bench;
};

TEST_F(SelfTestSteps, MuxCheckPassesOnlyARow3GainWithinItsRange) {
  struct Case {
    double gain;
    bool passes;
  };
  // 1.5 clips the 8 V row at the AD's full scale; the check must still see it.
  const Case cases[] = {{1.0, true}, {1.3999, true}, {0.7001, true}, {1.5, false},
                        {0.69, false}, {0.0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gain);
    bench.mux[StepMx::kTestDac].gain = c.gain;
    Apply();
    EXPECT_EQ(SelfT::CheckMux(), c.passes);
    EXPECT_NEAR(SelfT::MuxRecord().Rows[2].Gain.value, c.gain, 2e-3);
    // The silent check writes no report rows, so it counts no failures.
    EXPECT_EQ(TestReport::FailedCount(), 0);
  }
}

TEST_F(SelfTestSteps, AnAbortEndsTheMuxTransferAfterItsFirstRowAndLaterRowsStay) {
  MuxTransferBlock block{};
  for (GainOffsetNoise& row : block.Rows) row.Gain.value = 42;
  Korv4TestWindow::RaiseAbort();
  EXPECT_FALSE(SelfT::TestMuxTransfer(block, true));
  EXPECT_NE(block.Rows[0].Gain.value, 42);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(block.Rows[i].Gain.value, 42) << i;
  // Every later procedure fails in its check too, until the run is reset.
  EXPECT_FALSE(SelfT::CheckMux());
  Korv4TestWindow::Reset();
  EXPECT_TRUE(SelfT::CheckMux());
}

TEST_F(SelfTestSteps, MuxGainSwitchActsOnlyWithOptionBit0) {
  bench.mux[StepMx::kTestDac] = {1.0, 0.02, 0, 0, 0};
  bench.mux[StepMx::kGnd] = {1.0, 0.003, 0, 0, 0};
  bench.muxGainSwitch = 10;
  struct Case {
    uint16_t optionBits;
    double factor;
  };
  for (const Case c : {Case{1, 10.0}, Case{0, 1.0}}) {
    SCOPED_TRACE(c.optionBits);
    AmplTypes::Description().OptionBits = c.optionBits;
    Apply();
    MuxTransferBlock block{};
    ASSERT_TRUE(SelfT::TestMuxTransfer(block, true));
    EXPECT_NEAR(block.Rows[0].Offset.value, 0.003, 5e-4);
    EXPECT_NEAR(block.Rows[1].Offset.value, 0.003 * c.factor, 5e-4 * c.factor);
    EXPECT_NEAR(block.Rows[2].Gain.value, 1.0, 2e-3);
    EXPECT_NEAR(block.Rows[3].Gain.value, c.factor, 2e-2 * c.factor);
    EXPECT_NEAR(block.Rows[2].Offset.value, 0.02, 5e-4);
    // The switch is left off.
    EXPECT_EQ(amp->reg(39) & 2, 0);
  }
}

TEST_F(SelfTestSteps, CorrectedGainAndOffsetTakeTheMuxTransferOutOnce) {
  const double g3 = 1.25, off1 = 0.004, off3 = 0.03;
  const double pathGain = 0.8, pathOffset = 0.05, outAmp = 2.0;
  bench.mux[StepMx::kTestDac] = {g3, off3, 0, 0, 0};
  bench.mux[StepMx::kGnd] = {1.0, off1, 0, 0, 0};
  bench.mux[StepMx::kImon] = {pathGain, pathOffset, 0, 0, 0};
  bench.outAmpGain = outAmp;
  Apply();
  ASSERT_TRUE(SelfT::CheckMux());
  const Korv4Calibrate::Channels ch = Korv4Calibrate::Roles();
  KorvControl::SetTestMode(2);  // OutAmp
  KorvControl::SetGainStep(0);  // x1
  KorvControl::SetMux(SelfT::kMuxImon);
  Flush();

  GainOffsetNoise corrected{};
  SelfT::MeasureGainOffsetNoise(ch.testDa, ch.muxAd, corrected, true, true);
  const double G = outAmp * pathGain;
  EXPECT_NEAR(corrected.Gain.value, G / g3, 3e-3);
  EXPECT_NEAR(corrected.Offset.value, pathOffset - off1 - (G / g3) * (off3 - off1), 1e-3);

  GainOffsetNoise once{};
  once.Gain.value = G;
  once.Offset.value = pathOffset;
  SelfT::CorrectForMux(once);
  EXPECT_NEAR(once.Gain.value, G / g3, 3e-3);
  EXPECT_NEAR(once.Offset.value, pathOffset - off1, 1e-3);
  TestValue v{pathOffset};
  SelfT::CorrectMuxOffset(v);
  EXPECT_NEAR(v.value, pathOffset - off1, 1e-3);
}

TEST_F(SelfTestSteps, NotANumberFromAPathFailsItsRow) {
  bench.mux[StepMx::kTestDac].gain = 1.0;
  Apply();
  ASSERT_TRUE(SelfT::CheckMux());
  // A mux record whose row-3 gain is 0 (a dead path) divides the corrected gain by 0.
  SelfT::MuxRecord().Rows[2].Gain.value = 0;
  const Korv4Calibrate::Channels ch = Korv4Calibrate::Roles();
  KorvControl::SetMux(SelfT::kMuxGnd);
  GainOffsetNoise row{};
  row.Gain.lower = 0.9;
  row.Gain.upper = 1.1;
  SelfT::MeasureGainOffsetNoise(ch.testDa, ch.muxAd, row, true, true);
  EXPECT_FALSE(std::isfinite(row.Gain.value));
  EXPECT_GE(TestReport::FailedCount(), 1);
}

TEST_F(SelfTestSteps, WithoutTheChirpAnalysisTheFilter2RowsFailAndTheKindIsTheNewOne) {
  // This layer alone has no chirp analysis: what an earlier unit left in the rows must not
  // pass, and a Q that was never found does not make the filter the old kind.
  F2TestBlock f2{};
  for (FoQ& r : f2.F2Response) r.Fo.value = r.Q.value = 500;
  KorvStorage::WorkingScale().FilterCalKind = 1;
  double q = 0;
  EXPECT_FALSE(SelfT::HasOldF2Filter(q));
  EXPECT_TRUE(std::isnan(q));
  ASSERT_TRUE(SelfT::TestF2(f2));
  EXPECT_EQ(KorvStorage::WorkingScale().FilterCalKind, 2);
  for (const FoQ& r : f2.F2Response) {
    EXPECT_TRUE(std::isnan(r.Fo.value));
    EXPECT_TRUE(std::isnan(r.Q.value));
  }
  // The rows' limits are the widest: only the twelve values that are not a number fail.
  EXPECT_EQ(TestReport::FailedCount(), 12);
}

TEST_F(SelfTestSteps, CFastTauIsTheCrossingTimeOfTheBenchsFirstOrderResponse) {
  ASSERT_TRUE(SelfT::CheckMux());
  const double tau = 50e-6;
  const Korv4Calibrate::Channels ch = Korv4Calibrate::Roles();
  bench.mux[StepMx::kVmon] = {1.0, 0, 0, 1 / (2 * M_PI * tau), 0};
  Apply();
  KorvControl::SetMux(SelfT::kMuxVmon);
  Flush();
  TauAmpBase g{};
  SelfT::MeasureCFastTau(5.0, g);
  // The periodic first-order response to +-A with half period T starts each half at
  // -A tanh(T / 2 tau) and crosses 0 at tau ln(1 + tanh(T / 2 tau)).
  const double half = 40 * 5e-6;
  const double crossing = tau * std::log(1 + std::tanh(half / (2 * tau)));
  const double delay = ADMeasure::TotalDelay(ch.stimDa, ch.muxAd, 5e-6);
  EXPECT_NEAR(g.Tau.value, crossing + delay, 5e-6);
  EXPECT_GT(g.Tau.value, 0);

  // A flat response has its crossing at index 0; an unplugged AD none: both give Tau 0.
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    bench.mux[StepMx::kVmon] = {k == 0 ? 0.0 : 1.0, 0, 0, 0, 0};
    if (k == 1) bench.unpluggedAd = {ch.muxAd};
    Apply();
    TauAmpBase z{};
    z.Tau.value = 1;
    SelfT::MeasureCFastTau(5.0, z);
    EXPECT_EQ(z.Tau.value, 0);
  }
}

// Amp and Base of a C-fast tau come from the averaged period a: (a[10] - a[0]) and
// (a[10] + a[0]) over the stimulus in AD units times 10 and 20. A flat path of gain g gives
// Amp 0 and Base g / 10; a first-order one (tau 50 us, half periods of 200 us) starts each half
// at -(1 + tanh(T / 2 tau)) times its step below the end and decays by e^(-dt / tau) a sample.
TEST_F(SelfTestSteps, CFastTauAmpAndBaseAreReadOffTheAveragedPeriod) {
  ASSERT_TRUE(SelfT::CheckMux());
  struct Case {
    double gain, tau;
  };
  const Case cases[] = {{0.8, 0}, {1.0, 50e-6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tau);
    bench.mux[StepMx::kVmon] = {c.gain, 0, 0, c.tau > 0 ? 1 / (2 * M_PI * c.tau) : 0, 0};
    Apply();
    KorvControl::SetMux(SelfT::kMuxVmon);
    Flush();
    TauAmpBase g{};
    SelfT::MeasureCFastTau(5.0, g);
    if (c.tau == 0) {
      EXPECT_NEAR(g.Amp.value, 0, 1e-3);
      EXPECT_NEAR(g.Base.value, c.gain / 10, 1e-3);
      continue;
    }
    const double dt = 5e-6, start = 1 + std::tanh(40 * dt / (2 * c.tau));
    // Sample 0 lies 0 to 1 sample after the step, as the interface takes it.
    const double early = std::exp(-0.5 * dt / c.tau), late = std::exp(-10.5 * dt / c.tau);
    EXPECT_NEAR(g.Amp.value, c.gain * start * (early - late) / 10, 0.015);
    EXPECT_NEAR(g.Base.value, c.gain * (2 - start * (early + late)) / 20, 0.01);
  }
}

TEST_F(SelfTestSteps, RestoreStateGivesBackTheFlagsAndScalingModeEvenAfterAFailedStep) {
  struct Case {
    bool hold, sw, nominal;
  };
  const Case cases[] = {{false, false, false}, {true, true, true}, {false, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hold << c.sw << c.nominal);
    S().RouteAOff = c.hold;
    S().RouteB = c.sw;
    Boards::SetNominalScales(c.nominal);
    const uint8_t before[3] = {S().RouteAOff, S().RouteB, uint8_t(Boards::NominalScales())};
    uint8_t saved[3] = {};
    SelfT::SaveState(saved);
    EXPECT_EQ(S().RouteAOff, 1);
    EXPECT_EQ(S().RouteB, 0);
    EXPECT_TRUE(Boards::NominalScales());
    bench.mux[StepMx::kTestDac].gain = 1.5;
    Apply();
    EXPECT_FALSE(SelfT::CheckMux());
    SelfT::RestoreState(saved);
    EXPECT_EQ(S().RouteAOff, before[0]);
    EXPECT_EQ(S().RouteB, before[1]);
    EXPECT_EQ(uint8_t(Boards::NominalScales()), before[2]);
  }
}

TEST_F(SelfTestSteps, RangeFileNameAndLastFilter1Setting) {
  struct Case {
    const char* base;
    int high;
    const char* name;
  };
  const Case cases[] = {{"Selftest_", 63, "Selftest_9x8.KORV"},
                        {"a.b.", 63, "axbx9x8.KORV"},
                        {"Selftest_", 5, "Selft"},
                        {"", 63, "9x8.KORV"}};
  for (const Case& c : cases) {
    char out[64] = "stale";
    SelfT::MakeFileName(c.base, out, c.high);
    EXPECT_STREQ(out, c.name) << c.base;
  }
  char protocolName[64] = {};
  Korv4Protocol::MakeFileName(protocolName, 63);
  EXPECT_STREQ(protocolName, "Selftest_9x8.KORV");

  EXPECT_EQ(SelfT::LastFilter1Setting(), 3);
  Start('Y');
  EXPECT_EQ(SelfT::LastFilter1Setting(), 2);
}

TEST_F(SelfTestSteps, CompensationTestByOptionAndGuard) {
  struct Case {
    const char* name;
    uint16_t optionBits;
    double row3Gain;
    bool passes;
  };
  const Case cases[] = {{"no 100 pF range", 0, 1.0, true},
                        {"100 pF range", 1u << 12, 1.0, true},
                        {"broken mux", 1u << 12, 1.5, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AmplTypes::Description().OptionBits = c.optionBits;
    bench.mux[StepMx::kTestDac].gain = c.row3Gain;
    bench.mux[StepMx::kPf10] = {1.0, 0.01, 0, 0, 0};
    Apply();
    CompensationTestBlock block{};
    for (GainOffsetNoise& row : block.CFastAmp1_10pF) row.Gain.value = 42;
    for (GainOffsetNoise& row : block.CFastAmp1_100pF) row.Gain.value = 42;
    for (GainOffsetNoise& row : block.CFastAmp2_100pF) row.Gain.value = 42;
    block.CSlowTo10pF[2].Offset.value = 42;
    amp->clearWords();
    EXPECT_EQ(SelfT::TestCompensation(block), c.passes);
    if (!c.passes) {
      // Nothing is measured behind a failed mux check.
      EXPECT_EQ(block.CFastAmp1_10pF[0].Gain.value, 42);
      continue;
    }
    EXPECT_NE(block.CFastAmp1_10pF[0].Gain.value, 42);
    EXPECT_NEAR(block.CSlowTo10pF[2].Offset.value, 0.01, 2e-3);
    // IC96 bit 2 (register 29, the high nibble of the pair word at 28) selects 100 pF.
    bool ic96Bit2 = false;
    for (uint16_t w : amp->words())
      if (((w >> 8) & 0x3F) == 28 && (w & 0x40)) ic96Bit2 = true;
    const bool range100 = (c.optionBits & (1u << 12)) != 0;
    EXPECT_EQ(ic96Bit2, range100);
    EXPECT_EQ(amp->reg(29) & 4, 0);
    for (const GainOffsetNoise& row : block.CFastAmp1_100pF)
      EXPECT_EQ(row.Gain.value == 42, !range100);
    for (const GainOffsetNoise& row : block.CFastAmp2_100pF)
      EXPECT_EQ(row.Gain.value == 42, !range100);
    // Rows 2 to 5 are the differences to the reference they equal here.
    for (int i = 2; i <= 5; ++i) EXPECT_EQ(block.CFastTaus[i].Tau.value, 0) << i;
    // The C-slow range switches end at 1.
    EXPECT_EQ(amp->reg(42) & 3, 1);
  }
}

TEST_F(SelfTestSteps, AFailedTauFitStoresZeroAndTheTestGoesOn) {
  const Korv4Calibrate::Channels ch = Korv4Calibrate::Roles();
  bench.unpluggedDa = {ch.stimDa};
  bench.mux[StepMx::kPf10] = {1.0, 0.02, 0, 0, 0};
  Apply();
  CompensationTestBlock block{};
  for (TauAmpBase& row : block.GSeries) row.Tau.value = 42;
  block.RsFactor.Tau.value = 42;
  block.CSlowTo10pF[2].Offset.value = 42;
  EXPECT_TRUE(SelfT::TestCompensation(block));
  // The flat response leaves no decay to fit.
  for (const TauAmpBase& row : block.GSeries) EXPECT_EQ(row.Tau.value, 0);
  EXPECT_EQ(block.RsFactor.Tau.value, 0);
  EXPECT_NEAR(block.CSlowTo10pF[2].Offset.value, 0.02, 2e-3);
}

TEST_F(SelfTestSteps, StimulusTestRowsByOptionLetterAndBits) {
  struct Case {
    const char* name;
    char letter;
    uint16_t optionBits;
    bool vrefX2, rSeries;
  };
  const Case cases[] = {{"T without bit 14", 'T', 0, false, true},
                        {"T with bit 14", 'T', 1u << 14, true, true},
                        {"Y", 'Y', 0, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AmplTypes::Description().OptionLetter = c.letter;
    AmplTypes::Description().OptionBits = c.optionBits;
    bench.testDacTap = true;
    bench.vref = 5.0;
    Apply();
    StimTestBlock block{};
    block.VrefX2.Offset.value = 42;
    for (GainOffsetNoise& row : block.RSeries) row.Gain.value = 42;
    for (TauAmpBase& row : block.RsCompTau) row.Tau.value = 42;
    TestReport::SetFailedCount(0);
    EXPECT_TRUE(SelfT::TestStimulus(block));
    EXPECT_NEAR(block.Vref.Offset.value, 5.0, 0.01);
    EXPECT_EQ(block.VrefX2.Offset.value != 42, c.vrefX2);
    for (const GainOffsetNoise& row : block.RSeries) EXPECT_EQ(row.Gain.value != 42, c.rSeries);
    for (const TauAmpBase& row : block.RsCompTau) EXPECT_EQ(row.Tau.value != 42, c.rSeries);
    EXPECT_EQ(amp->reg(29) & 8, 0);  // the doubled reference is switched off again
    // The filter corner rows cannot pass unmeasured.
    EXPECT_TRUE(TestReport::Fails(block.StimFilter[0].Fo));
  }
}

TEST_F(SelfTestSteps, ProbeAndOutputRowsByOptionLetter) {
  for (char letter : {'T', 'Y'}) {
    SCOPED_TRACE(letter);
    AmplTypes::Description().OptionLetter = letter;
    bench.mux[StepMx::kImon] = {1.0, 0, 0, 0, 0};
    bench.outAmpGain = 1.0;
    Apply();
    ProbeTestBlock block{};
    for (GainOffsetNoise& row : block.Filter1) row.Offset.value = 42;
    for (GainOffsetNoise& row : block.OutputAmpFilter) row.Offset.value = 42;
    EXPECT_TRUE(SelfT::TestProbeAndOutput(block));
    const int last = letter == 'Y' ? 2 : 3;
    for (int s = 0; s < 4; ++s) {
      EXPECT_EQ(block.Filter1[s].Offset.value == 42, s > last) << s;
      EXPECT_EQ(block.OutputAmpFilter[s].Offset.value == 42, s > last) << s;
    }
    // A path that never clips: twice the last voltage tried.
    EXPECT_NEAR(block.Clipping.Max.value, 15.2, 1e-6);
    EXPECT_NEAR(block.Clipping.Min.value, -15.2, 1e-6);
    EXPECT_EQ(block.Clipping.Offset.value, 0);
    // The amplitude falls as the output gain rises, so the output stays at 5 V: each row reads
    // its output gain.
    const double gains[6] = {1, 2, 4, 10, 20, 40};
    for (int k = 0; k < 6; ++k)
      EXPECT_NEAR(block.OutputAmp[k].Gain.value, gains[k], 0.01 * gains[k]) << k;
  }
}

// The rise-time rows of the range file the program ships, as the Full Test reads them for the
// board the unit is on, against the healthy simulated unit's Filter 1: at 100 kHz it passes its
// board's row, left at 30 kHz it fails it. A PLIX 2 takes AD sample k 4.65 us before DA update
// k, so y1 is taken just before the step and stays near 1, and y2 and y3 judge the rise; a
// PLIX 3 takes it at the update, so y1 still sees the old level and y2, a whole sample interval
// into the rise, judges it.
TEST_F(SelfTestSteps, TheShippedRiseTimeRowsPassA100kHzFilter1AndFailOneLeftAt30kHz) {
  struct Case {
    uint8_t board;
    double corner;
    bool passes;
  };
  const Case cases[] = {{Boards::kPlix2, 100e3, true},
                        {Boards::kPlix2, 30e3, false},
                        {Boards::kPlix3, 100e3, true},
                        {Boards::kPlix3, 30e3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.board) + " at " + std::to_string(c.corner));
    OpenBoard(c.board);
    amp->setHealthyServiceBench();
    SimKorvAmplifier::ServiceBench healthy = SimKorvAmplifier::HealthyServiceBench();
    healthy.filters.filter1Corner[0] = c.corner;
    SetBench(healthy);
    MuxTransferBlock mux{};
    Korv4TestRecord record{};
    HFResult hf{};
    char file[512] = {};
    std::snprintf(file, sizeof file, "%s", QG_RANGE_FILE);
    ASSERT_TRUE(Korv4TestWindow::ReadRangeFile(file, 511, mux, record, hf));
    ProbeTestBlock block = record.ProbeTests;
    ASSERT_TRUE(SelfT::TestProbeAndOutput(block));
    const AmpY& r = block.Filter1Response;
    const bool passes = !TestReport::Fails(r.Amp) && !TestReport::Fails(r.y1) && !TestReport::Fails(r.y2) &&
                        !TestReport::Fails(r.y3);
    EXPECT_EQ(passes, c.passes) << "amp " << r.Amp.value << ", y1 " << r.y1.value << ", y2 " << r.y2.value
                                << ", y3 " << r.y3.value;
    EXPECT_FALSE(TestReport::Fails(r.y1)) << "y1 is taken before the filter answers: " << r.y1.value;
    // A slower filter answers later: the 30 kHz unit fails on the rise, not on its amplitude.
    EXPECT_FALSE(TestReport::Fails(r.Amp)) << r.Amp.value;
  }
}

TEST_F(SelfTestSteps, ProbeOffsetDacBeyondHalfAVoltTakesTheWideLimits) {
  struct Case {
    double voltsPerCount;
    bool wide;
  };
  for (const Case c : {Case{1e-4, false}, Case{4e-4, true}}) {
    SCOPED_TRACE(c.voltsPerCount);
    bench.probeVoltsPerCount = c.voltsPerCount;
    bench.mux[StepMx::kFilter1] = {1.0, 0, 0, 0, 0};
    Apply();
    ProbeTestBlock block{};
    block.ProbeOffsetDac.Max = {0, 0.1, 0.5};
    block.ProbeOffsetDac.Min = {0, -0.5, -0.1};
    block.ProbeOffsetDacWide.Max = {0, 0.5, 2.0};
    block.ProbeOffsetDacWide.Min = {0, -2.0, -0.5};
    EXPECT_TRUE(SelfT::TestProbeAndOutput(block));
    const MinMaxOffsetNoise& po = block.ProbeOffsetDac;
    // The DAC's ends around its null, on the FILTER1 code ahead of the output gain stage.
    const double span = 2047 * c.voltsPerCount;
    EXPECT_NEAR(po.Max.value, span, 0.02 * span);
    EXPECT_NEAR(po.Min.value, -span, 0.02 * span);
    EXPECT_EQ(po.Min.value <= -0.6 && po.Max.value > 0.6, c.wide);
    EXPECT_EQ(po.Max.upper, c.wide ? 2.0 : 0.5);
    EXPECT_EQ(po.Min.lower, c.wide ? -2.0 : -0.5);
    EXPECT_FALSE(TestReport::Fails(po.Max));
  }
}

TEST_F(SelfTestSteps, CFastOutSlopesAreTheIntegratorsRatesThroughTheMux) {
  bench.integratorRate[0] = 100.0;
  bench.integratorRate[1] = 150.0;
  bench.mux[StepMx::kPf1] = {0.5, 0, 0, 0, 0};
  bench.mux[StepMx::kPf10] = {0.5, 0, 0, 0, 0};
  bench.mux[StepMx::kTestDac].gain = 1.25;
  Apply();
  CFastOutTestBlock block{};
  EXPECT_TRUE(SelfT::TestCFastOut(block));
  // The slope of a 10 V square wave is 0.1 x the rate (see SquareWaveSlope); the path's gain
  // 0.5 stays in, the mux transfer of row 3 (1.25) is taken out once.
  EXPECT_NEAR(block.Out1pF.Gain.value, 0.1 * 100.0 * 0.5 / 1.25, 0.01 * 4.0);
  EXPECT_NEAR(block.Out10pF.Gain.value, 0.1 * 150.0 * 0.5 / 1.25, 0.01 * 6.0);
  EXPECT_TRUE(TestReport::Fails(block.AutoZero.Fo));
}

}  // namespace
