// The calibration step sequence on the service bench with its calibration circuits: each
// circuit carries a known constant and linearisation, so a healthy sequence must recover them,
// and a fault in one circuit must show in its own step.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "amplifier/sim/tests/ServiceBenchFixture.h"
#include "amplifier/control/AmplAlert.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/Korv4Board.h"
#include "amplifier/service/Korv4CalHF.h"
#include "amplifier/service/Korv4TestRecord.h"
#include "base/Buffer.h"
#include "base/ZeroSearch.h"
#include "amplifier/service/Korv4Calibrate.h"
#include "amplifier/service/Korv4TestWindow.h"
#include "amplifier/control/KorvControl.h"
#include "base/ServiceHooks.h"

namespace {

namespace CsCal = Korv4Calibrate;
using CsCircuits = SimKorvAmplifier::CalibrationCircuits;
using CsBench = SimKorvAmplifier::ServiceBench;
using CsMux = SimKorvAmplifier;

constexpr uint16_t kCsVmonRangeBit = 1u << 9;

// Passes every run on to the amplifier, and lets a test look at the amplifier's registers at
// the start of each run (and raise the run's abort there).
class CsRunSpy final : public SimDevice {
 public:
  explicit CsRunSpy(SimKorvAmplifier* a) : amp(a) {}
  void runStarted(const SimBoardDriver& board, int32_t samples, double interval) override {
    if (onRun) onRun(*amp, interval);
    amp->runStarted(board, samples, interval);
  }
  bool adSample(int32_t channel, int32_t k, int16_t& value) const override {
    return amp->adSample(channel, k, value);
  }
  SimKorvAmplifier* amp;
  std::function<void(const SimKorvAmplifier&, double)> onRun;
};

struct CsAsked {
  std::vector<std::string> choices, queries, oks;
  std::vector<std::vector<std::string>> labels;
  int beeps = 0;
};
CsAsked& CsQuestions() {
  static CsAsked a;
  return a;
}
// The answers the prompts give, in order.
std::vector<int>& CsChoiceAnswers() {
  static std::vector<int> a;
  return a;
}
struct CsQueryAnswer {
  bool ok;
  double values[3];
};
std::vector<CsQueryAnswer>& CsQueryAnswers() {
  static std::vector<CsQueryAnswer> a;
  return a;
}
template <typename... A>
std::string CsNumber(const char* format, A... args) {
  char text[64];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}
uint8_t& CsLogLevel() {
  static uint8_t level = 0;
  return level;
}

class CalibrationSteps : public ServiceBenchFixture {
 protected:
  void SetUp() override {
    ServiceBenchFixture::SetUp();
    CsQuestions() = CsAsked{};
    CsChoiceAnswers().clear();
    CsQueryAnswers().clear();
    CsLogLevel() = 0;
    ServiceHooks::Table hooks = ServiceHooks::Get();
    hooks.debugLevel = [] { return CsLogLevel(); };
    hooks.writeInt = [](int32_t v, int32_t w) { Notebook() += CsNumber("%*d", w, v); };
    hooks.writeFixed = [](double v, int32_t w, int32_t d) { Notebook() += CsNumber("%*.*f", w, d, v); };
    hooks.writeScientific = [](double v, int32_t w, int32_t d) {
      Notebook() += CsNumber("%*.*e", w, d, v);
    };
    ServiceHooks::Install(hooks);
    AmplAlert::Prompts& p = AmplAlert::prompts();
    p.beep = [] { ++CsQuestions().beeps; };
    p.ok = [](const char* text) { CsQuestions().oks.push_back(text); };
    p.choice = [](const char* text, const char*, const char*, const char*, int) {
      CsQuestions().choices.push_back(text);
      if (CsChoiceAnswers().empty()) return 3;
      const int a = CsChoiceAnswers().front();
      CsChoiceAnswers().erase(CsChoiceAnswers().begin());
      return a;
    };
    p.queryThree = [](const char* caption, const char* const labels[3], double values[3],
                      const bool*) {
      CsQuestions().queries.push_back(caption);
      CsQuestions().labels.push_back({labels[0], labels[1], labels[2]});
      if (CsQueryAnswers().empty()) return false;
      const CsQueryAnswer a = CsQueryAnswers().front();
      CsQueryAnswers().erase(CsQueryAnswers().begin());
      for (int32_t i = 0; i < 3; ++i) values[i] = a.values[i];
      return a.ok;
    };
    amp->setCell(SimKorvAmplifier::ModelCircuit(2));
    SetBench(Healthy());
    amp->setCalibrationCircuits(truth);
    AmplTypes::Description().OptionBits |= kCsVmonRangeBit;
    S().HasVmon100 = 1;
  }
  void TearDown() override {
    AmplAlert::prompts() = AmplAlert::Prompts{};
    Korv4TestWindow::Reset();
    sim.attachDevice(amp.get());
    ServiceBenchFixture::TearDown();
  }

  // A healthy bench: mux gain 1 on every code (the VMON code inverts the DA), small offsets
  // on GND and VMON, no reference level at rest, the board's tap of the test DAC.
  CsBench Healthy() const {
    CsBench b;
    b.vref = 0;
    b.testDacTap = true;
    b.mux[CsMux::kVmon].gain = -1;
    b.mux[CsMux::kGnd].offset = muxOffset;
    b.mux[CsMux::kVmon].offset = vmonOffset;
    b.probeNull = probeNull;
    b.probeVoltsPerCount = 2e-5;
    b.integratorTau = 0.2;
    // The CC switch step shows inverted on VMON once, through the inverting VMON code.
    b.cc.switchStep = true;
    b.cc.stimNull = ccStimNull;
    b.cc.stepGainVmon = 1;
    return b;
  }
  void Spy(std::function<void(const SimKorvAmplifier&, double)> onRun) {
    spy.amp = amp.get();
    spy.onRun = std::move(onRun);
    sim.attachDevice(&spy);
  }
  std::string LogText() const { return Notebook(); }

  static constexpr double muxOffset = 0.003, vmonOffset = -0.002, probeNull = 2100;
  static constexpr double ccStimNull = 0.05;
  CsCircuits truth = TruthCircuits();
  CsRunSpy spy{nullptr};

  static CsCircuits TruthCircuits() {
    CsCircuits c;
    // Linearisations that are not the table defaults, so that a copy of the defaults fails.
    for (int32_t i = 1; i < 8; ++i) c.cfast1Add[i] = 190.0 * i + 3 * i * i;
    for (int32_t i = 1; i < 16; ++i) c.cfast2Add[i] = 205.0 * i - 2 * i * i;
    for (int32_t i = 1; i < 32; ++i) c.cslowAdd[i] = 2048.0 * i * (1 + 0.002 * i);
    c.gseriesFactor[7] = 0.31;
    // Steep enough that the C-slow node settles within a gain measurement's first samples.
    c.gseriesFactor[1] = 30;
    c.gseriesFactor[0] = 290;
    c.vmonHighOffset = 0.004;
    return c;
  }
};

// The external gain factors' question before the sequence; a failing InitialSetup (the mux
// gain 0.5) ends the sequence right after it.
TEST_F(CalibrationSteps, ExternalGainFactorsAreAskedForOrResetBeforeTheSequence) {
  struct Case {
    double factors[3];
    std::vector<int> choices;
    std::vector<CsQueryAnswer> queries;
    double expected[3];
    bool asked;
    int okAlerts;
  };
  const Case cases[] = {
      {{1, 1, 1}, {}, {}, {1, 1, 1}, false, 0},
      {{1.05, 0.79, 1.1}, {}, {}, {1, 1, 1}, false, 0},
      {{1.05, 0.95, 1.1}, {2}, {}, {1.05, 0.95, 1.1}, true, 0},
      {{1.05, 0.95, 1.1}, {3}, {}, {1, 1, 1}, true, 0},
      {{1.05, 0.95, 1.1}, {1}, {{true, {0.9, 1.21, 1.0}}, {true, {0.9, 1.19, 1.0}}},
       {0.9, 1.19, 1.0}, true, 1},
      {{1.05, 0.95, 1.1}, {1}, {{false, {0.9, 0.9, 0.9}}}, {1, 1, 1}, true, 0},
  };
  CsBench b = Healthy();
  b.mux[CsMux::kTestDac].gain = 0.5;
  for (const Case& c : cases) {
    SetBench(b);
    CsQuestions() = CsAsked{};
    CsChoiceAnswers() = c.choices;
    CsQueryAnswers() = c.queries;
    for (int32_t i = 0; i < 3; ++i) Scale().SpareFactors[i] = c.factors[i];
    EXPECT_FALSE(CsCal::CalibrateSteps(false));
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(Scale().SpareFactors[i], c.expected[i]) << i;
    ASSERT_EQ(CsQuestions().choices.size(), c.asked ? 1u : 0u);
    if (c.asked) {
      EXPECT_EQ(CsQuestions().choices[0],
                "Do you want to re-apply the previous\r\n\"External Gain Correction "
                "Factors\"\r\n( 1.050, 0.950, 1.100) ?");
    }
    EXPECT_EQ(int(CsQuestions().oks.size()), c.okAlerts);
    if (c.okAlerts) {
      EXPECT_EQ(CsQuestions().oks[0], "Correction Factors must be > 0.8 and < 1.2!");
    }
    EXPECT_EQ(CsQuestions().queries.size(), c.queries.size());
    for (size_t q = 0; q < CsQuestions().queries.size(); ++q) {
      EXPECT_EQ(CsQuestions().queries[q], "External Gain Correction Factors:");
      EXPECT_EQ(CsQuestions().labels[q],
                (std::vector<std::string>{"   Gain [0.005..0.2mV/pA]", "   Gain [0.5..20mV/pA]",
                                          "   Gain [50..2000mV/pA]"}));
    }
    // The sequence stopped at InitialSetup: no compensation step ran.
    for (const auto& r : amp->runs()) EXPECT_NE(r.mux, CsMux::kPf1);
    EXPECT_STREQ(CsCal::CalErrorText(), "Error in InitialSetup: StimDac to Mux gain is wrong");
  }
}

TEST_F(CalibrationSteps, GainTrimIsDividedOnlyIntoItsRange) {
  struct Case {
    uint16_t trim;
    double factor;
    uint16_t expected;
  };
  const Case cases[] = {{0, 1.0, 0},       {4094, 1.0, 4094}, {4093, 1.0, 4093},
                        {3000, 1.2, 2500}, {1, 1.0, 1},       {3000, NAN, 3000},
                        {3000, 0.0, 3000}, {2000, 0.8, 2500}};
  for (const Case& c : cases) {
    Scale().Ranges[1].Dac12Reg19 = c.trim;
    Scale().SpareFactors[1] = c.factor;
    CsCal::ApplyExtGainFactor(1);
    EXPECT_EQ(Scale().Ranges[1].Dac12Reg19, c.expected) << c.trim << " / " << c.factor;
  }
  // A factor that is not a number is a bad one.
  Scale().SpareFactors[2] = NAN;
  EXPECT_TRUE(CsCal::ExtGainFactorBad(2));
  Scale().SpareFactors[2] = 0.8;
  EXPECT_FALSE(CsCal::ExtGainFactorBad(2));
  Scale().SpareFactors[2] = 1.2000001;
  EXPECT_TRUE(CsCal::ExtGainFactorBad(2));
}

TEST_F(CalibrationSteps, InitialSetupJudgesTheMuxAndStimulusGains) {
  struct Case {
    double muxGain, stimGain;
    bool extended;
    const char* error;
  };
  const Case cases[] = {
      {0.9, 0.1, false, ""},
      {1.1, 0.1, false, ""},
      {0.8999, 0.1, false, "Error in InitialSetup: StimDac to Mux gain is wrong"},
      {1.0, 0.1201, false, "Error in InitialSetup: StimDac to Vref gain is wrong"},
      {1.0, 0.0799, false, "Error in InitialSetup: StimDac to Vref gain is wrong"},
      // The extended range's reference is five times the stimulus: 0.5 +- 0.1.
      {1.0, 0.1, true, ""},
      {1.0, 0.125, true, "Error in InitialSetup: StimDac to Vref gain is wrong"},
  };
  for (const Case& c : cases) {
    CsBench b = Healthy();
    b.mux[CsMux::kTestDac].gain = c.muxGain;
    SetBench(b);
    CsCircuits circuits = truth;
    circuits.stimDacGain = c.stimGain;
    amp->setCalibrationCircuits(circuits);
    // The extended range's switch stays on through the board resets of the steps.
    AmplTypes::Description().ExtStimRangeFixed = c.extended;
    S().HasExtStimRange = 1;
    KorvControl::SetForceVrefX2(c.extended);
    KorvControl::SetExtStimRange(c.extended);
    Flush();
    CsCal::ClearError();
    const bool ok = CsCal::InitialSetup();
    EXPECT_EQ(ok, *c.error == 0) << c.muxGain << " " << c.stimGain;
    EXPECT_STREQ(CsCal::CalErrorText(), c.error);
    EXPECT_NEAR(CsCal::MuxAmpGain(), c.muxGain, 1e-4);
    EXPECT_NEAR(CsCal::StimDacGain(), c.stimGain * (c.extended ? 5 : 1), 1e-4);
    EXPECT_NEAR(CsCal::MuxOffset(), muxOffset, 1e-3);
    EXPECT_NEAR(Scale().AdOffset, muxOffset * 3200, 4);
    if (c.extended) {
      // The injection capacitors are measured at 8 V x 0.2 and divided back by the range, at
      // their step's settings: low range, x40, HF compensation 4095 and gain trim 1240.
      double c1 = 0, c10 = 0;
      amp->clearRecords();
      KorvControl::SetMode(0);
      KorvControl::SetGainRange(0);
      KorvControl::SetGainStep(5);
      KorvControl::SetTestMode(4);
      KorvControl::SetMux(14);
      Korv4Board::SetRangeDacB(4095);
      Korv4Board::SetRangeDacC(1240);
      Flush();
      CsCal::MeasureInjectionCaps(1.0, c1, c10);
      EXPECT_NEAR(c1, truth.injection[0], 0.01 * truth.injection[0]);
      EXPECT_NEAR(c10, truth.injection[1], 0.01 * truth.injection[1]);
    }
    AmplTypes::Description().ExtStimRangeFixed = 0;
    KorvControl::SetForceVrefX2(false);
    KorvControl::SetExtStimRange(false);
    Flush();
  }
}

TEST_F(CalibrationSteps, AWholeSequenceRecoversTheBenchsValues) {
  // Factors confirmed by the user are applied to the gain trims at the end.
  for (int32_t i = 0; i < 3; ++i) Scale().SpareFactors[i] = 1.0 + 0.05 * (i - 1);
  CsChoiceAnswers() = {2};
  const ScaleRecord before = Scale();
  const double t0 = DateTime::Now();
  const auto wall0 = std::chrono::steady_clock::now();
  CsLogLevel() = 1;
  ASSERT_TRUE(CsCal::CalibrateSteps(false)) << CsCal::CalErrorText() << LogText();
  const double simulated = DateTime::Now() - t0;
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  EXPECT_FALSE(CsCal::CalFailed());
  const ScaleRecord& s = Scale();
  const CsCircuits& c = truth;

  EXPECT_NEAR(CsCal::MuxAmpGain(), 1.0, 1e-4);
  EXPECT_NEAR(CsCal::StimDacGain(), c.stimDacGain, 1e-4);
  EXPECT_NEAR(CsCal::MuxOffset(), muxOffset, 2e-4);

  // C-fast 1 and 2: the constant and the offsets of every switch setting (one AD step of the
  // smallest gain is about 0.2 count of a table).
  EXPECT_NEAR(s.CFastDacScale, c.cfastAmpScale, 0.002 * c.cfastAmpScale);
  for (int32_t i = 0; i <= 7; ++i) EXPECT_NEAR(s.CFastTable1.Offsets[i], c.cfast1Add[i], 2) << i;
  for (int32_t i = 0; i <= 15; ++i) EXPECT_NEAR(s.CFastTable2.Offsets[i], c.cfast2Add[i], 2) << i;
  // C-slow: kCSlow and the DAC counts that each step setting adds.
  EXPECT_NEAR(s.CSlowDacScale, c.cslowScale, 0.002 * c.cslowScale);
  for (int32_t i = 0; i <= 31; ++i)
    EXPECT_NEAR(s.CSlowTable.Offsets[i], c.cslowAdd[i], 0.004 * c.cslowAdd[i] + 1) << i;
  // G-series: the constant at factor 1 and the factors by the switch codes of the table.
  EXPECT_NEAR(s.GSeriesDacScale, c.gseriesScale, 0.03 * c.gseriesScale);
  const int16_t* codes = s.RSeriesTable.Codes;
  for (int32_t i = 0; i <= 3; ++i) {
    const double f = c.gseriesFactor[codes[i]] / c.gseriesFactor[codes[1]];
    EXPECT_NEAR(s.RSeriesTable.Factors[i], f, 0.03 * f) << i;
  }
  // Series resistance and its range, the C-slow fraction within the search's resolution (8
  // counts of the fraction DAC, / 0.9), and the leak with its range (the cell model's).
  EXPECT_NEAR(s.RsGScale, c.rsScale, 0.002 * c.rsScale);
  EXPECT_EQ(s.RsGTable.Factors[0], 1.0);
  EXPECT_NEAR(s.RsGTable.Factors[1], c.rsRangeFactor, 0.002 * c.rsRangeFactor);
  EXPECT_NEAR(s.RsFractionDacScale, c.rsFractionScale, 8 / 0.9 + 1);
  EXPECT_NEAR(s.LeakScale, 409.6, 0.5);
  EXPECT_EQ(s.LeakTable.Factors[0], 1.0);
  EXPECT_NEAR(s.LeakTable.Factors[1], 10.0, 0.01);

  // The stimulus scale DACs: the zero within the search's resolution of 8, the slope from it.
  EXPECT_NEAR(s.ExtStimZero, c.stimScaleZero, 8);
  EXPECT_NEAR(s.ExtStimSlope, c.stimScaleSlope * s.ExtStimZero / c.stimScaleZero,
              0.005 * std::fabs(c.stimScaleSlope));
  // The VC stimulus offset nulls VMON against GND: (vmonOffset - muxOffset) / gain x 3200.
  EXPECT_NEAR(s.DaOffsetVC, (vmonOffset - muxOffset) * 3200, 4 + 1);
  // The pipette offset DAC: its scale, and the zero that reads GND less the estimated probe
  // offset (1.33 x the mux offset, PROBEOUT reading 0) with the stimulus at its offset.
  EXPECT_NEAR(s.HoldingDacScale, c.vpScale, 0.002 * c.vpScale);
  const double stimVolts = s.DaOffsetVC / 3200.0 * c.stimDacGain;
  const double vpZero = c.vpZero + (muxOffset - 1.33 * muxOffset - stimVolts) * c.vpScale;
  EXPECT_NEAR(s.HoldingDacZero, vpZero, 16 + 1);
  // The CC stimulus offsets x1 and x10: the stimulus that gives no CC switch step, to within
  // the search's decision level (3 AD counts of the step's early part, about 3 mV here).
  for (int32_t k = 0; k < 2; ++k) EXPECT_NEAR(s.DaOffsetCC[k], ccStimNull * 3200, 12) << k;
  // The probe offset DAC of each range nulls the current monitor against GND.
  for (int32_t r = 0; r < 3; ++r) {
    const double step = r == 2 ? 10 : 40;
    EXPECT_NEAR(s.Ranges[r].Dac12Reg17, probeNull + muxOffset / (2e-5 * step), 16 + 1) << r;
  }
  // The second VMon range: gain 10 gives 0.01 (its offset: VmonRangeAndItsOffset).
  EXPECT_NEAR(s.VmonScale, 0.1 / c.vmonHighGain, 1e-4);
  // The injection capacitors.
  EXPECT_NEAR(s.CSlowInjection[1], 0.319 * c.injection[0], 0.005 * c.injection[0]);
  EXPECT_NEAR(s.CSlowInjection[2], c.injection[0], 0.005 * c.injection[0]);
  EXPECT_NEAR(s.CSlowInjection[3], c.injection[1], 0.005 * c.injection[1]);
  // The range-0 preset, with its gain trim divided by the confirmed factor 0.95.
  EXPECT_EQ(s.Ranges[0].Gain, 5048000.0);
  EXPECT_EQ(s.Ranges[0].Dac12Reg18, 4095);
  EXPECT_EQ(s.Ranges[0].Dac12Reg19, 3216);  // 3055 / 0.95
  EXPECT_EQ(s.Ranges[1].Dac12Reg19, before.Ranges[1].Dac12Reg19);
  EXPECT_EQ(s.Ranges[2].Dac12Reg19, uint16_t(std::lround(before.Ranges[2].Dac12Reg19 / 1.05)));

  std::printf("[ figures  ] one CalibrateSteps on the bench: %.3f s wall for %.1f s simulated\n",
              wall, simulated);
}

}  // namespace

namespace {

TEST_F(CalibrationSteps, AnAbortEndsTheSequenceAfterTheStepThatSawIt) {
  // The abort is raised while C-fast 1 measures its first switch setting.
  Spy([](const SimKorvAmplifier& a, double) {
    if ((a.reg(43) & 7) == 1 && a.reg(41) == CsMux::kPf1) Korv4TestWindow::RaiseAbort();
  });
  ScaleRecord& s = Scale();
  const OffsetRangeTable cfast2 = s.CFastTable2;
  const uint16_t trim = s.Ranges[0].Dac12Reg19;
  s.SpareFactors[0] = 0.9;
  CsChoiceAnswers() = {2};
  EXPECT_FALSE(CsCal::CalibrateSteps(false));
  EXPECT_STREQ(CsCal::CalErrorText(), "Aborted");
  // C-fast 2 (and every step after it) never ran: no run with its DAC up, its table as before.
  for (const auto& r : amp->runs()) EXPECT_NE(r.mux, CsMux::kCSlow);
  EXPECT_EQ(std::memcmp(&cfast2, &s.CFastTable2, sizeof cfast2), 0);
  EXPECT_EQ(s.Ranges[0].Dac12Reg19, trim);
}

TEST_F(CalibrationSteps, AFailingStepLetsTheSequenceGoOnButFailsIt) {
  // C-fast 1's gain is far too low; everything after it is still calibrated.
  truth.cfastAmpScale = 1e4;
  amp->setCalibrationCircuits(truth);
  ScaleRecord& s = Scale();
  const OffsetRangeTable cfast1 = s.CFastTable1;
  const double kCFastAmp = s.CFastDacScale;
  s.SpareFactors[2] = 1.1;
  CsChoiceAnswers() = {2};
  const uint16_t trim = s.Ranges[2].Dac12Reg19;
  EXPECT_FALSE(CsCal::CalibrateSteps(false));
  EXPECT_TRUE(CsCal::CalFailed());
  EXPECT_STREQ(CsCal::CalErrorText(), "CFast1 gain is too low.");
  EXPECT_EQ(std::memcmp(&cfast1, &s.CFastTable1, sizeof cfast1), 0);
  EXPECT_EQ(s.CFastDacScale, kCFastAmp);
  // Later steps ran: C-fast 2, the leak and the injection capacitors have their values.
  EXPECT_NEAR(s.CFastTable2.Offsets[15], truth.cfast2Add[15], 2);
  EXPECT_NEAR(s.LeakScale, 409.6, 0.5);
  EXPECT_NEAR(s.CSlowInjection[2], truth.injection[0], 0.005 * truth.injection[0]);
  // The factors are not applied after a failure.
  EXPECT_EQ(s.Ranges[2].Dac12Reg19, trim);
}

TEST_F(CalibrationSteps, TheRsStepIsLeftOutForOptionLetterY) {
  AmplTypes::Description().OptionLetter = 'Y';
  S().OptionLetter = 'Y';
  const double kRs = Scale().RsGScale;
  EXPECT_TRUE(KorvControl::IsOptionY());
  CsCal::CalibrateSteps(false);
  EXPECT_EQ(Scale().RsGScale, kRs);
  for (const auto& r : amp->runs()) EXPECT_NE(r.mux, CsMux::kMvpa05);
}

// Each circuit's fault shows in its own step, and the fields follow the rules for it.
TEST_F(CalibrationSteps, CompensationStepsByTheirCircuits) {
  ASSERT_TRUE(CsCal::InitialSetup());
  ScaleRecord& s = Scale();

  // C-slow gain 0.05: failed, kCSlow = 1 / StimDacGain, the Add table unchanged.
  {
    CsCircuits c = truth;
    c.cslowScale = 0.05 * 4095 / c.stimDacGain;
    amp->setCalibrationCircuits(c);
    const OffsetRangeTable before = s.CSlowTable;
    CsCal::ClearError();
    CsCal::CalibrateCSlow();
    EXPECT_STREQ(CsCal::CalErrorText(), "CSlow gain is too low.");
    EXPECT_NEAR(s.CSlowDacScale, 1 / CsCal::StimDacGain(), 1e-9);
    EXPECT_EQ(std::memcmp(&before, &s.CSlowTable, sizeof before), 0);
  }
  // A C-slow setting whose gain is 0.01 or below gets Add 0; its neighbours are measured.
  {
    CsCircuits c = truth;
    c.cslowAdd[5] = 4095 * 0.25 / 0.008;
    amp->setCalibrationCircuits(c);
    CsCal::ClearError();
    CsCal::CalibrateCSlow();
    EXPECT_FALSE(CsCal::CalFailed());
    EXPECT_EQ(s.CSlowTable.Offsets[5], 0.0);
    EXPECT_NEAR(s.CSlowTable.Offsets[4], c.cslowAdd[4], 0.004 * c.cslowAdd[4]);
    EXPECT_NEAR(s.CSlowTable.Offsets[6], c.cslowAdd[6], 0.004 * c.cslowAdd[6]);
  }
  amp->setCalibrationCircuits(truth);
  CsCal::CalibrateCSlow();

  // The G-series points 1 to 3 use the DAC values 4095 (clamped from 12000), 1200 and 120.
  {
    std::vector<int32_t> dacs;
    // The tau measurements run at 0.2 and 0.02 ms.
    Spy([&dacs](const SimKorvAmplifier& a, double interval) {
      const bool tau = std::fabs(interval - 2e-4) < 1e-9 || std::fabs(interval - 2e-5) < 1e-9;
      if (tau && (dacs.empty() || dacs.back() != a.reg(21)))
        dacs.push_back(a.reg(21));
    });
    CsCal::LoadGSeriesLin();
    EXPECT_EQ(dacs, (std::vector<int32_t>{4095, 1200, 120}));
    sim.attachDevice(amp.get());
  }
  // Taus that do not grow: factor 2's setting conducts less than factor 1's. The message
  // for that index only, and the factors still multiplied.
  {
    CsCircuits c = truth;
    c.gseriesFactor[1] = 0.9;
    c.gseriesFactor[0] = 9;
    amp->setCalibrationCircuits(c);
    const double old[4] = {0.31, 1, 0.9, 9};
    std::copy(old, old + 4, s.RSeriesTable.Factors);
    CsLogLevel() = 1;
    Notebook().clear();
    CsCal::ClearError();
    CsCal::LoadGSeriesLin();
    CsLogLevel() = 0;
    EXPECT_FALSE(CsCal::CalFailed());
    EXPECT_EQ(LogText().find("GSeriesLin not monotonic at index  1"), std::string::npos);
    EXPECT_NE(LogText().find("GSeriesLin not monotonic at index  2"), std::string::npos);
    EXPECT_EQ(LogText().find("GSeriesLin not monotonic at index  3"), std::string::npos);
    for (int32_t i = 0; i < 4; ++i) EXPECT_NEAR(s.RSeriesTable.Factors[i], old[i], 0.03 * old[i]);
  }
  amp->setCalibrationCircuits(truth);

  // A C-slow starting tau of 1.4 ms: kRsFraction unchanged, the C-slow range switched off.
  {
    CsCircuits c = truth;
    c.gseriesScale *= 1.4 / 2.73;
    amp->setCalibrationCircuits(c);
    s.RsFractionDacScale = 123.0;
    KorvControl::SetCSlowRange(2);
    Flush();
    CsCal::ClearError();
    CsCal::CalibrateRsFraction();
    EXPECT_EQ(s.RsFractionDacScale, 123.0);
    EXPECT_EQ(S().CSlowRange, 0);
    EXPECT_EQ(amp->cslow(), 0.0);
    EXPECT_FALSE(CsCal::CalFailed());
  }
  // G-leak: something connected to the head stage (the open pipette in the bath) cancels the
  // leak path's gain: "kGLeak could not be assigned." and kGLeak kept; the shield passes.
  {
    amp->setCalibrationCircuits(truth);
    s.LeakScale = 42.0;
    amp->setCell(SimKorvAmplifier::Cell{});
    CsCal::ClearError();
    CsCal::CalibrateGLeak();
    EXPECT_STREQ(CsCal::CalErrorText(), "kGLeak could not be assigned.");
    EXPECT_EQ(s.LeakScale, 42.0);
    amp->setCell(SimKorvAmplifier::ModelCircuit(2));
    CsCal::ClearError();
    CsCal::CalibrateGLeak();
    EXPECT_FALSE(CsCal::CalFailed());
    EXPECT_NEAR(s.LeakScale, 409.6, 0.5);
  }
}

TEST_F(CalibrationSteps, GainAndOffsetStepsByTheirCircuits) {
  ASSERT_TRUE(CsCal::InitialSetup());
  ScaleRecord& s = Scale();
  // An injection capacitor measured at 5e-12 F fails and becomes 1e-12; 10 pF is not judged.
  {
    CsCircuits c = truth;
    c.injection[0] = 5e-12;
    amp->setCalibrationCircuits(c);
    CsCal::ClearError();
    CsCal::CalibrateInjectionCaps();
    EXPECT_STREQ(CsCal::CalErrorText(), "Injection Capacitor: Measured value out of range.");
    EXPECT_EQ(s.CSlowInjection[2], 1e-12);
    EXPECT_NEAR(s.CSlowInjection[1], 0.319e-12, 1e-20);
    EXPECT_NEAR(s.CSlowInjection[3], c.injection[1], 0.005 * c.injection[1]);
    amp->setCalibrationCircuits(truth);
  }
  // The second VMon range: without option bit 9 nothing is measured.
  {
    AmplTypes::Description().OptionBits &= uint16_t(~kCsVmonRangeBit);
    s.VmonScale = 0.5;
    s.VmonOffset = 0.5;
    amp->clearRecords();
    CsCal::CalibrateVmonGain();
    EXPECT_EQ(s.VmonScale, 0.01);
    EXPECT_EQ(s.VmonOffset, 0.0);
    for (const auto& r : amp->runs())
      for (int16_t ad : r.adChannels) EXPECT_NE(ad, S().AdVoltage);
    AmplTypes::Description().OptionBits |= kCsVmonRangeBit;
  }
  // With it: the range's gain and its offset against the rest level (0 V after a reset with
  // no stimulus offset).
  {
    CsCircuits c = truth;
    c.vmonHighGain = 8;
    amp->setCalibrationCircuits(c);
    s.DaOffsetVC = 0;
    CsCal::CalibrateVmonGain();
    EXPECT_NEAR(s.VmonScale, 0.1 / 8, 1e-5);
    EXPECT_NEAR(s.VmonOffset, -c.vmonHighOffset, 1e-3);
    amp->setCalibrationCircuits(truth);
  }
  // The stimulus scale search that never brackets its zero falls back to 130.
  {
    CsCircuits c = truth;
    c.stimScaleZero = 400;
    amp->setCalibrationCircuits(c);
    CsCal::CalibrateStimScale();
    EXPECT_EQ(s.ExtStimZero, 130);
    amp->setCalibrationCircuits(truth);
  }
  // A pipette offset DAC whose zero is out of reach falls back to 2048; a span below 0.1 V
  // keeps kVpOffset.
  {
    CsCircuits c = truth;
    c.vpZero = 9000;
    c.vpScale = 1e5;
    amp->setCalibrationCircuits(c);
    s.HoldingDacScale = 777;
    CsCal::ClearError();
    CsCal::CalibrateVpOffset();
    EXPECT_EQ(s.HoldingDacZero, 2048);
    EXPECT_EQ(s.HoldingDacScale, 777);
    EXPECT_FALSE(CsCal::CalFailed());
    amp->setCalibrationCircuits(truth);
  }
}

// A value that is not finite never reaches the record: the field keeps its value and the
// failure names it.
TEST_F(CalibrationSteps, AValueThatIsNotFiniteIsNeverStored) {
  ASSERT_TRUE(CsCal::InitialSetup());
  ScaleRecord& s = Scale();
  struct Case {
    const char* name;
    void (*change)(CsCircuits&);
    void (*step)();
    double ScaleRecord::*field;
    const char* text;
  };
  const Case cases[] = {
      {"rs range gain 0", [](CsCircuits& c) { c.rsScale = INFINITY; }, CsCal::CalibrateRs,
       &ScaleRecord::RsGScale, "kRs could not be measured (no finite value)."},
      {"vmon range gain 0", [](CsCircuits& c) { c.vmonHighGain = 0; }, CsCal::CalibrateVmonGain,
       &ScaleRecord::VmonScale, "VmonGain could not be measured (no finite value)."},
  };
  for (const Case& c : cases) {
    CsCircuits circuits = truth;
    c.change(circuits);
    amp->setCalibrationCircuits(circuits);
    s.*c.field = 42.0;
    CsCal::ClearError();
    c.step();
    EXPECT_EQ(s.*c.field, 42.0) << c.name;
    EXPECT_TRUE(CsCal::CalFailed()) << c.name;
    EXPECT_STREQ(CsCal::CalErrorText(), c.text) << c.name;
  }
}

TEST_F(CalibrationSteps, TheScaleNameAndTheFailureAlert) {
  struct Case {
    const char* type;
    int32_t amplifier, probes, position;
    bool extended;
    const char* name;
  };
  const Case cases[] = {
      {"KORV 5", 0, 0, 3, false, "KORV 5/0/0"},
      {"KORV 5", 2, 4, 3, false, "KORV 5/2/3"},
      {"KORV 5", 1, 0, 0, true, "KORV 5/1/0/Ext"},
      {"KORV 5 USB 3.0", 1, 0, 0, true, "KORV 5 USB 3.0/"},
  };
  for (const Case& c : cases) {
    std::snprintf(AmplTypes::Description().TypeName, 16, "%s", c.type);
    AmplTypes::Description().ProbeCount = c.probes;
    S().AmplifierNumber = uint8_t(c.amplifier);
    S().SelectorPosition = uint8_t(c.position);
    KorvControl::SetForceVrefX2(c.extended);
    CsCal::SetScaleName("");
    EXPECT_STREQ(Scale().Label, c.name);
  }
  KorvControl::SetForceVrefX2(false);

  CsCal::ClearError();
  CsCal::Fail("kGLeak could not be assigned.");
  CsCal::ReportFailure();
  ASSERT_EQ(CsQuestions().choices.size(), 1u);
  EXPECT_EQ(CsQuestions().choices[0], "Calibration failed - kGLeak could not be assigned.");
  EXPECT_EQ(CsQuestions().beeps, 1);
}

}  // namespace

namespace {

// The HF calibration and the probe offsets after it, on the service bench's HF plant (the
// plant's truths as the HF calibration's own tests give them).
class CalibrationHfStep : public ServiceBenchFixture {
 protected:
  using HfPlant = SimKorvAmplifier::ServiceBench::HfPlant;
  static HfPlant::Range PlantRange(int32_t hf, int32_t gt, int32_t ff, int32_t fs, int32_t sf,
                                   int32_t ss) {
    HfPlant::Range r;
    r.hfComp = hf;
    r.gainTrim = gt;
    r.fastTau = 58e-6 * 256 / ff;
    r.fastAmp = 0.3 * (128 - fs) / ff;
    r.slowTau = 1e-3 * 256 / sf;
    r.slowAmp = 0.3 * (128 - ss) / sf;
    return r;
  }
  void SetUp() override {
    ServiceBenchFixture::SetUp();
    Korv4CalHF::InitModule();
    Korv4CalHF::ResetHeap();
    ASSERT_TRUE(Korv4CalHF::CreateHeap());
    SimKorvAmplifier::ServiceBench b;
    b.hfPlant.on = true;
    b.hfPlant.range[1] = PlantRange(1000, 1300, 50, 111, 85, 117);
    b.hfPlant.range[2] = PlantRange(2000, 1500, 99, 95, 64, 119);
    b.probeNull = 2300;
    b.probeVoltsPerCount = 2e-5;
    SetBench(b);
    amp->setCell(SimKorvAmplifier::ModelCircuit(2));
  }
  void TearDown() override {
    Buffer::BufferEntry* heap =
        Buffer::FindEntry(Korv4CalHF::kHeapName, int32_t(sizeof Korv4CalHF::kHeapName) - 2);
    if (heap) Buffer::DisposeEntry(heap);
    Korv4CalHF::ResetHeap();
    ServiceBenchFixture::TearDown();
  }
  static HFResult Record(double maxDeviation) {
    HFResult r{};
    r.Range[1].maxDeviation = maxDeviation;
    r.Range[2].maxDeviation = maxDeviation;
    return r;
  }
};

TEST_F(CalibrationHfStep, ProbeOffsetsFollowOnlyAPassedHfCalibration) {
  struct Case {
    const char* name;
    bool failedBefore;
    double maxDeviation;
    bool hfRuns, probeOffsets, result;
  };
  const Case cases[] = {
      {"healthy", false, 0.025, true, true, true},
      {"HF fails", false, 1e-9, true, false, false},
      {"failed before", true, 0.025, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (ScaleRange& r : Scale().Ranges) r.Dac12Reg17 = 1111;
    Korv4CalHF::ResetHeap();
    Buffer::BufferEntry* heap =
        Buffer::FindEntry(Korv4CalHF::kHeapName, int32_t(sizeof Korv4CalHF::kHeapName) - 2);
    if (heap) Buffer::DisposeEntry(heap);
    ASSERT_TRUE(Korv4CalHF::CreateHeap());
    amp->clearHfRuns();
    Korv4Calibrate::ClearError();
    if (c.failedBefore) Korv4Calibrate::Fail("CSlow gain is too low.");
    HFResult record = Record(c.maxDeviation);
    EXPECT_EQ(Korv4Calibrate::CalibrateHFAndProbeOffsets(record), c.result);
    EXPECT_EQ(Korv4Calibrate::CalFailed(), !c.result);
    EXPECT_EQ(!amp->hfRuns().empty(), c.hfRuns);
    for (int32_t r = 0; r < 3; ++r) {
      if (c.probeOffsets) {
        EXPECT_NEAR(Scale().Ranges[r].Dac12Reg17, 2300, 17) << r;
      } else {
        EXPECT_EQ(Scale().Ranges[r].Dac12Reg17, 1111) << r;
      }
    }
    if (c.failedBefore) {
      EXPECT_STREQ(Korv4Calibrate::CalErrorText(), "CSlow gain is too low.");
    }
  }
}

}  // namespace

namespace {

// The filter steps on the bench's chirp filters. The chirp analysis is the analysis layer's and
// is not linked here, so every chirp acquisition fails: the offsets and the step's handling of
// failed chirps are what these tests see.
class CalibrationFilterSteps : public CalibrationSteps {
 protected:
  void SetUp() override {
    CalibrationSteps::SetUp();
    CsBench b = Healthy();
    b.mux[CsMux::kGnd].offset = 0;
    b.filters.on = true;
    b.filters.offsetNull = 128;
    b.filters.offsetVoltsPerCount = 2e-3;
    SetBench(b);
    ASSERT_TRUE(CsCal::InitialSetup());
  }
  // The offset rounds: readings of the IMon2 AD with the mux on GND.
  int32_t OffsetRounds() const {
    int32_t n = 0;
    for (const auto& r : amp->runs())
      if (r.mux == CsMux::kGnd)
        for (int16_t ad : r.adChannels) n += ad == S().AdCurrent;
    return n;
  }
  // The rounds a bare search needs on a linear reading with its zero at null.
  static int32_t SearchRounds(double null) {
    ZeroSearchRec search{};
    ZeroSearch::Init(0, 255, 32, 4, 32, search);
    double x = 90;
    int32_t rounds = 0;
    while (!search.done && rounds < 100) {
      ++rounds;
      ZeroSearch::Step(x, std::trunc(x) - null, search);
    }
    return rounds;
  }
};

TEST_F(CalibrationFilterSteps, OffsetSearchesRunAtLeastSixRoundsAndAtMostTwentyOne) {
  for (double null : {90.0, 100.0, 251.0}) {
    SCOPED_TRACE(null);
    CsBench b = amp->bench();
    b.filters.offsetNull = null;
    SetBench(b);
    const int32_t bare = SearchRounds(null);
    Scale().CFastDac8Mode2 = 7;
    CsCal::CalibrateFilter2();
    // A search done within 6 rounds still runs 6; a longer one runs until it is done (the
    // AD's quantisation can move its secant steps by a round), at most 21.
    if (bare <= 6) {
      EXPECT_EQ(OffsetRounds(), 6) << bare;
    } else {
      EXPECT_GT(OffsetRounds(), 6);
      EXPECT_LE(OffsetRounds(), 21);
    }
    EXPECT_NEAR(Scale().CFastDac8Normal, null, 4);
    // Without option bit 14 the voltage monitor's offset is the current monitor's.
    EXPECT_EQ(Scale().CFastDac8Mode2, Scale().CFastDac8Normal);
  }
  EXPECT_LE(SearchRounds(90.0), 3) << "the first case is a search done early";
}

TEST_F(CalibrationFilterSteps, FailedChirpsLeaveTheConstantsAndLaterFilter1Settings) {
  ScaleRecord& s = Scale();
  const FilterCalEntry before[2] = {s.Filter2Cal[0], s.Filter2Cal[1]};
  CsCal::ClearError();
  CsCal::CalibrateFilter2();
  for (int32_t e = 0; e < 2; ++e) {
    EXPECT_EQ(s.Filter2Cal[e].FactorA, before[e].FactorA) << e;
    EXPECT_EQ(s.Filter2Cal[e].FactorB, before[e].FactorB) << e;
  }
  // No chirp, no old-filter answer: the new Filter 2.
  EXPECT_EQ(s.FilterCalKind, 2);
  EXPECT_FALSE(CsCal::CalFailed());

  // Filter 1: settings up to the last one (2 for option letter Y) are set to 0 when their
  // chirp fails; the setting beyond keeps its value.
  for (char letter : {'T', 'Y'}) {
    SCOPED_TRACE(letter);
    AmplTypes::Description().OptionLetter = letter;
    S().OptionLetter = letter;
    for (int32_t i = 0; i < 4; ++i) s.SpareTable.Factors[i] = 1000.0 * (i + 1);
    CsCal::MeasureFilter1Bandwidths();
    const int32_t last = letter == 'Y' ? 2 : 3;
    for (int32_t i = 0; i < 4; ++i)
      EXPECT_EQ(s.SpareTable.Factors[i], i <= last ? 0.0 : 1000.0 * (i + 1)) << i;
  }
}

}  // namespace
