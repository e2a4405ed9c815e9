// The automatic measurements against the cell model of the simulated amplifier, and the
// two-exponential fit against an independent least-squares fit.
#include "amplifier/control/Korv4Measure.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "amplifier/control/AmplMeasure.h"
#include "amplifier/control/CSlowFit.h"
#include "amplifier/control/Korv4Init.h"
#include "amplifier/control/Korv4Scale.h"
#include "amplifier/control/tests/KorvFixture.h"
#include "base/ServiceHooks.h"
#include "interfaces/ADMeasure.h"

namespace {

class Korv4MeasureTest : public KorvFixture {
 protected:
  void SetUp() override {
    KorvFixture::SetUp();
    Korv4Measure::InitModule();
    KorvControl::ApplyAll(true);
    Flush();
    SimKorvAmplifier::Channels c;
    c.adTest = S().AdTest;
    amp->setChannels(c);
    Korv4Measure::Init();
    Korv4Init::ResetTables();
    AmplDescription& d = AmplTypes::Description();
    d.TimeoutGLeak = d.TimeoutZero = d.TimeoutCFast = d.TimeoutRsComp = 20;
    S().CSlowTimeout = 20;
  }

  // A cell for C-slow Auto: the membrane's capacitance and resistance behind the series
  // resistance, measured at the medium gain range.
  void PutCSlowCell(double cm, double rm, double rs) {
    SimKorvAmplifier::Cell cell;
    cell.membraneC = cm;
    cell.membraneR = rm;
    cell.seriesR = rs;
    amp->setCell(cell);
    KorvControl::SetGainRange(1);
    Flush();
  }

  struct Settings {
    int32_t filter1, gainStep, mux, stimFilter, rsOn, cslowRange;
    double filter2, leak, rsFraction;
    bool operator==(const Settings& o) const {
      return filter1 == o.filter1 && gainStep == o.gainStep && mux == o.mux &&
             stimFilter == o.stimFilter && rsOn == o.rsOn && cslowRange == o.cslowRange &&
             filter2 == o.filter2 && leak == o.leak && rsFraction == o.rsFraction;
    }
  };
  static Settings Now() {
    const KorvState& s = S();
    return {s.Filter1, s.GainStep, s.Mux, s.StimFilter, s.RsOn, s.CSlowRange,
            s.Filter2Frequency, s.GLeak, s.RsFraction};
  }
  // Settings the procedures change on the way, set away from their working values.
  void Distinct() {
    KorvControl::SetMux(3);
    KorvControl::SetFilter1(3);
    KorvControl::SetGainStep(2);
    KorvControl::SetStimFilter(true);
    KorvControl::SetFilter2Frequency(3000);
    Flush();
  }
};

TEST_F(Korv4MeasureTest, Primitives) {
  EXPECT_EQ(Korv4Measure::CyclesLimit(50, 100), 46);
  EXPECT_EQ(Korv4Measure::CyclesLimit(200, 10), 10);
  EXPECT_EQ(Korv4Measure::CyclesLimit(16, 40), 40);
  EXPECT_EQ(Korv4Measure::SampleCount(50, 46), 4800);
  int32_t lat = 0, start = 0;
  Korv4Measure::SampleCounts(5e-6, 3.6, 5.9e-5, lat, start);
  EXPECT_EQ(lat, 4);
  EXPECT_EQ(start, 12);
  Korv4Measure::SampleCounts(1e-4, 0.2, 3.2e-5, lat, start);
  EXPECT_EQ(lat, 1);
  EXPECT_EQ(start, 1);
  KorvControl::SetFilter1(1);
  EXPECT_DOUBLE_EQ(Korv4Measure::SettleTime(), 3.2e-5);
  KorvControl::SetFilter1(2);
  EXPECT_DOUBLE_EQ(Korv4Measure::SettleTime(), 5.9e-5);
}

TEST_F(Korv4MeasureTest, MeasureCurrentReadsTheModel) {
  SimKorvAmplifier::Cell cell;
  cell.pipetteR = 5e7;
  amp->setCell(cell);
  KorvControl::SetHolding(0.02);
  Flush();
  const double i = Korv4Measure::MeasureCurrent(100);
  EXPECT_NEAR(i, 0.02 / 5e7, 0.02 * 0.02 / 5e7);
  EXPECT_EQ(Korv4Measure::State(), 0);
  // The model is noiseless: what remains is the AD's rounding.
  EXPECT_LT(Korv4Measure::CurrentNoise(), 2 * Boards::AdcToVolts(1, S().AdCurrent) / S().Gain);
}

TEST_F(Korv4MeasureTest, AutoGLeakCompensatesTheSealAndRestores) {
  SimKorvAmplifier::Cell cell;
  cell.sealR = 2e9;
  amp->setCell(cell);
  Distinct();
  const Settings before = Now();
  ASSERT_TRUE(Korv4Measure::AutoGLeak()) << int(Korv4Measure::State());
  EXPECT_EQ(Korv4Measure::State(), 0);
  EXPECT_NEAR(S().GLeak, 5e-10, 5e-11);
  Flush();
  EXPECT_NEAR(amp->leak(), 5e-10, 5e-11);
  Settings after = Now();
  after.leak = before.leak;
  EXPECT_TRUE(after == before);
}

// The remainder counts by its size: a negative slope the leak compensation cannot follow (it
// stops at zero) is no success.
TEST_F(Korv4MeasureTest, AutoGLeakFailsOnANegativeRemainder) {
  SimKorvAmplifier::Cell cell;
  cell.pipetteR = -4e7;
  amp->setCell(cell);
  KorvControl::SetLeak(3e-10);
  const double leak = S().GLeak;
  EXPECT_FALSE(Korv4Measure::AutoGLeak());
  EXPECT_EQ(Korv4Measure::State(), 19);
  EXPECT_DOUBLE_EQ(S().GLeak, leak);
}

// The bare resistor of an open pipette in the bath (5 MOhm, no cell) has no overshoot to find:
// the search gives up with "no convergence", the state its caller tells the user.
TEST_F(Korv4MeasureTest, AutoRsCompOnAnOpenPipetteEndsWithNoConvergence) {
  amp->setCell(SimKorvAmplifier::Cell{});
  EXPECT_FALSE(Korv4Measure::AutoRsComp(0.1, 0.05));
  EXPECT_EQ(Korv4Measure::State(), 19);
}

TEST_F(Korv4MeasureTest, ClippingResponseHalvesItsAmplitude) {
  SimKorvAmplifier::Cell cell;
  cell.pipetteR = 5e6;
  amp->setCell(cell);
  KorvControl::SetGainRange(1);
  KorvControl::SetMux(14);  // the current monitor on the test input, as the measurements set it
  Flush();
  std::vector<int16_t> r(4801);
  double amplitude = 0.05;
  bool good = false;
  ASSERT_TRUE(Korv4Measure::SquareResponse(amplitude, r.data(), 20, 10, 1e-5, 1e30, false, good));
  EXPECT_TRUE(good);
  EXPECT_LT(amplitude, 0.05);
  EXPECT_GT(amplitude, 0.05 / 4096);
  EXPECT_LT(Korv4Measure::MaxAbsVolts(S().AdTest, r.data(), 60), 8);
}

TEST_F(Korv4MeasureTest, ModeTrackingKeepsThePotential) {
  S().HasInternalVmon = 1;
  S().VmonScale = 0.1;
  S().VmonOffset = 0;
  const struct {
    double holding, expected;
  } cases[] = {{-0.0526, -0.052}, {-0.25, 0}, {0.15, 0}};
  for (const auto& c : cases) {
    KorvControl::SetMode(1);
    KorvControl::SetHolding(c.holding);
    Flush();
    Korv4Measure::SwitchModeTracking(1);
    EXPECT_NEAR(S().VHold, c.expected, 1e-9) << c.holding;
  }
}

TEST_F(Korv4MeasureTest, ZeroIfDueSearchesOnlyWhenDue) {
  SimKorvAmplifier::Cell cell;
  cell.offsetPotential = 0.004;
  amp->setCell(cell);
  S().SearchDelay = 1000;
  KorvStorage::WorkingMeasure().LastZeroTime = 0;
  EXPECT_TRUE(Korv4Measure::ZeroIfDue());
  Flush();
  EXPECT_NEAR(amp->offsetVolts(), 0.004, 3e-4);
  KorvControl::SetOffset(0);
  Flush();
  EXPECT_FALSE(Korv4Measure::ZeroIfDue());
  Flush();
  EXPECT_NEAR(amp->offsetVolts(), 0, 1e-4);
}

TEST_F(Korv4MeasureTest, MeasuringWrappers) {
  SimKorvAmplifier::Cell cell;
  cell.pipetteR = 5e7;
  amp->setCell(cell);
  Flush();
  // 0.1 V on the stimulus DA is 10 mV at the pipette.
  const double g = AmplMeasure::MeasureGain(S().StimDa, S().AdCurrent, 0.1, false, false);
  EXPECT_NEAR(g, S().Gain / (10 * 5e7), 0.02 * S().Gain / (10 * 5e7));
  double mean = 0, noise = 1;
  KorvControl::SetHolding(0.02);
  Flush();
  ASSERT_TRUE(AmplMeasure::MeanAndNoise(S().AdCurrent, 200, mean, noise, false));
  EXPECT_NEAR(mean, 0.02 / 5e7 * S().Gain, 0.02 * 0.02 / 5e7 * S().Gain);
  EXPECT_LT(noise, 0.01);
  KorvControl::SetHolding(0);
  cell = {};
  cell.membraneC = 2e-11;
  cell.membraneR = 1e9;
  cell.seriesR = 1e7;
  amp->setCell(cell);
  // The filters (filter 2 at its highest, 10.5 kHz) have settled by the first sample the
  // board takes after an edge, a sample interval less 4.65 us after it, and tau spans two.
  KorvControl::SetFilter1(1);
  KorvControl::SetFilter2Frequency(1e5);
  Flush();
  double tau = 0, a = 0, base = 0;
  ASSERT_TRUE(AmplMeasure::SquareWaveTau(S().StimDa, S().AdCurrent, 0.05, 50, 10, 1e-4, tau, a,
                                         base, false, false));
  const double expected = 2e-11 / (1 / 1e7 + 1 / 1e9);
  EXPECT_NEAR(tau, expected, 0.1 * expected);
  char text[80];
  AmplMeasure::DataArrayInfo(text, 79, "tau");
  EXPECT_EQ(std::string(text).rfind("tau: points=1200 ", 0), 0u) << text;
}

// Through a pipette resistor the current monitor follows the stimulus without lag: the sine
// gain is the resistor's (with the DA hold correction). On the widest path (filter 1 at
// 100 kHz, filter 2 bypassed, the fast stimulus filter) the filters settle within each held
// sample, and the board takes AD sample k 4.65 us before DA sample k: it reads DA sample k - 1
// exactly. Of the board's delay (one sample and 4.65 us) the phase then keeps what the held
// sample hides, 4.65 us. The square response shows an edge at the next sample, settled.
TEST_F(Korv4MeasureTest, SineAndSettlingWrappers) {
  SimKorvAmplifier::Cell cell;
  cell.pipetteR = 5e7;
  amp->setCell(cell);
  S().HasVFilter = 1;  // a unit whose filter 2 can be bypassed
  KorvControl::SetFilter1(0);
  KorvControl::SetFilter2Kind(2);
  KorvControl::SetStimFilter(false);
  Flush();
  ASSERT_EQ(amp->circuitParams().filter2, 0);
  const double expected = S().Gain / (10 * 5e7);
  const int32_t n = 50;
  const double dt = 1e-4;
  double gain = 0, phase = 99;
  AmplMeasure::GainAndPhase(S().StimDa, S().AdCurrent, 0.1, dt, n, 10, gain, phase, true, false);
  EXPECT_EQ(S().RouteAOff, 1);
  const double pi = std::acos(-1.0);
  EXPECT_NEAR(gain, expected * (pi / n) / std::sin(pi / n), 0.02 * expected);
  const double delay = ADMeasure::TotalDelay(S().StimDa, S().AdCurrent, dt);
  ASSERT_NEAR(delay, -dt - 4.65e-6, 1e-12);
  EXPECT_NEAR(phase, -360.0 * (delay + dt) / dt / n, 0.01);
  double settled = 0, first = -1, second = -1, third = -1;
  AmplMeasure::SquareWaveSettling(S().StimDa, S().AdCurrent, 0.1, dt, settled, first, second,
                                  third, false, false);
  EXPECT_EQ(S().RouteAOff, 0);
  EXPECT_NEAR(settled, expected, 0.02 * expected);
  EXPECT_NEAR(first, 1, 0.02);
  for (double f : {second, third}) EXPECT_NEAR(f, 0, 0.02);
}

TEST_F(Korv4MeasureTest, SilentModelTimesOut) {
  // The timeouts count the real time the board's runs take.
  sim.setRunPace(1.0);
  amp->setAnswering(false);
  AmplTypes::Description().TimeoutGLeak = 0;
  KorvControl::SetLeak(1e-9);
  const double leak = S().GLeak;
  EXPECT_FALSE(Korv4Measure::AutoGLeak());
  EXPECT_EQ(Korv4Measure::State(), 18);
  EXPECT_DOUBLE_EQ(S().GLeak, leak);
  S().CSlowTimeout = 0;
  EXPECT_FALSE(Korv4Measure::AutoCSlow(false));
  EXPECT_EQ(Korv4Measure::State(), 18);
  EXPECT_EQ(S().AutoCSlowResult, 2);
}

TEST_F(Korv4MeasureTest, PipetteOffsetZeroingFindsTheOffsetAndRestores) {
  SimKorvAmplifier::Cell cell;
  cell.pipetteR = 5e6;
  cell.offsetPotential = 0.021;
  amp->setCell(cell);
  Distinct();
  KorvControl::SetLeak(2e-10);
  const Settings before = Now();
  ASSERT_TRUE(Korv4Measure::AutoZero()) << int(Korv4Measure::State());
  Flush();
  EXPECT_NEAR(amp->offsetVolts(), 0.021, 3e-4);
  EXPECT_TRUE(Now() == before);
}

// One press of C-slow Auto on a fresh amplifier gives back the cell's own capacitance and
// series resistance, across healthy and leaky cells and time constants from 35 to 200 us, and
// leaves the measuring settings as they were (but for the C-slow range it switched on).
struct CSlowCell {
  double cm, rs, rm;
};

class AutoCSlowOnePress : public Korv4MeasureTest,
                          public ::testing::WithParamInterface<CSlowCell> {};

TEST_P(AutoCSlowOnePress, GivesBackTheMembraneCapacitanceAndTheSeriesResistance) {
  const CSlowCell k = GetParam();
  PutCSlowCell(k.cm, k.rm, k.rs);
  const Settings before = Now();
  ASSERT_TRUE(Korv4Measure::AutoCSlow(false)) << int(Korv4Measure::State());
  EXPECT_EQ(S().AutoCSlowResult, 1);
  const double c = S().CSlow, r = 1 / S().GSeries;
  std::printf("C-slow Auto, Rs %.3g Rm %.3g Cm %.3g: C-slow %.5g pF (%+.2f %%), R-series %.5g MOhm "
              "(%+.2f %%)\n",
              k.rs, k.rm, k.cm, c * 1e12, 100 * (c / k.cm - 1), r * 1e-6, 100 * (r / k.rs - 1));
  EXPECT_NEAR(c, k.cm, 0.02 * k.cm);
  EXPECT_NEAR(r, k.rs, 0.02 * k.rs);
  Flush();
  EXPECT_NEAR(amp->cslow(), c, 0.02 * c);
  Settings after = Now();
  after.cslowRange = before.cslowRange;
  EXPECT_TRUE(after == before);
}

INSTANTIATE_TEST_SUITE_P(Cells, AutoCSlowOnePress,
                         ::testing::Values(CSlowCell{5e-12, 10e6, 500e6},
                                           CSlowCell{20e-12, 5e6, 1e9},
                                           CSlowCell{2e-12, 20e6, 200e6},
                                           CSlowCell{5e-12, 10e6, 200e6},
                                           CSlowCell{30e-12, 2e6, 2e9},
                                           CSlowCell{20e-12, 10e6, 1e9}));

// A press that ends without a measurement (here its time is up at once; in the program, a
// board still busy with the test pulse) puts C-slow and G-series back, and the next press
// measures its first estimate again rather than start from values that were never measured.
TEST_F(Korv4MeasureTest, AutoCSlowAfterAFailedPressStartsAfresh) {
  constexpr double kCm = 5e-12, kRs = 10e6;
  PutCSlowCell(kCm, 500e6, kRs);
  const double c = S().CSlow, g = S().GSeries;
  S().CSlowTimeout = 0;
  EXPECT_FALSE(Korv4Measure::AutoCSlow(false));
  EXPECT_EQ(Korv4Measure::State(), 18);
  EXPECT_EQ(S().AutoCSlowResult, 2);
  EXPECT_EQ(S().CSlow, c);
  EXPECT_EQ(S().GSeries, g);
  S().CSlowTimeout = 20;
  ASSERT_TRUE(Korv4Measure::AutoCSlow(false)) << int(Korv4Measure::State());
  EXPECT_NEAR(S().CSlow, kCm, 0.02 * kCm);
  EXPECT_NEAR(1 / S().GSeries, kRs, 0.02 * kRs);
}

// One press on a cell after a press on another, in either order: the last values are another
// cell's, and a search from them could settle on a minimum that is not this cell's and call it
// a success. Each press gives the second cell back within 2 %; a press that still fails says so
// in the error log.
TEST_F(Korv4MeasureTest, AutoCSlowAfterAnotherCellGivesBackTheNewOne) {
  static std::vector<std::string> errors;
  errors.clear();
  const ServiceHooks::Table saved = ServiceHooks::Get();
  ServiceHooks::Table t = saved;
  t.writeError = [](const char* x) { errors.push_back(x); };
  ServiceHooks::Install(t);
  const CSlowCell large{80e-12, 2e6, 150e6}, small{1e-12, 100e6, 5e9}, medium{20e-12, 5e6, 1e9},
      leaky{5e-12, 10e6, 200e6};
  const struct Pair {
    CSlowCell first, second;
  } pairs[] = {
      {large, small}, {small, large}, {{100e-12, 1e6, 200e6}, {3e-12, 40e6, 1e9}}, {medium, small},
      {small, medium}, {large, leaky}, {leaky, large},
  };
  for (const Pair& p : pairs) {
    for (const CSlowCell& k : {p.first, p.second}) {
      SCOPED_TRACE(testing::Message() << "Cm " << k.cm << " Rs " << k.rs << " after Cm " << p.first.cm);
      PutCSlowCell(k.cm, k.rm, k.rs);
      ASSERT_TRUE(Korv4Measure::AutoCSlow(false)) << int(Korv4Measure::State());
      std::printf("C-slow Auto, Cm %.3g Rs %.3g: %.5g pF (%+.2f %%), %.5g MOhm (%+.2f %%)\n", k.cm, k.rs,
                  S().CSlow * 1e12, 100 * (S().CSlow / k.cm - 1), 1e-6 / S().GSeries,
                  100 * (1 / S().GSeries / k.rs - 1));
      EXPECT_NEAR(S().CSlow, k.cm, 0.02 * k.cm);
      EXPECT_NEAR(1 / S().GSeries, k.rs, 0.02 * k.rs);
    }
  }
  EXPECT_TRUE(errors.empty()) << errors.front();
  S().CSlowTimeout = 0;
  EXPECT_FALSE(Korv4Measure::AutoCSlow(false));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("Auto C-slow failed (state 18)", 0), 0u) << errors[0];
  ServiceHooks::Install(saved);
}

// C-slow Auto's sums keep the membrane's steady current, so the search does not stop at the
// single exponential that nulls a leaky cell's transient (Cm (Rm / (Rs + Rm))^2 through
// Rs (Rs + Rm) / Rm); repeated, it settles on the membrane's own capacitance and the series
// resistance, for a healthy and a leaky cell alike. Each run starts from the last one's result.
TEST_F(Korv4MeasureTest, AutoCSlowRepeatedSettlesOnTheMembraneAndTheSeriesResistance) {
  struct Case {
    double cm, rs, rm;
  };
  const Case cases[] = {{5e-12, 10e6, 200e6}, {5e-12, 10e6, 500e6}, {20e-12, 5e6, 2e9}};
  for (const Case& k : cases) {
    PutCSlowCell(k.cm, k.rm, k.rs);
    for (int run = 0; run < 4; ++run)
      ASSERT_TRUE(Korv4Measure::AutoCSlow(false))
          << k.rm << " run " << run << " state " << int(Korv4Measure::State());
    std::printf("C-slow Auto x4, Rm %.3g: %.4g pF (Cm %.4g), %.4g MOhm (Rs %.4g)\n", k.rm,
                S().CSlow * 1e12, k.cm * 1e12, 1e-6 / S().GSeries, k.rs * 1e-6);
    EXPECT_NEAR(S().CSlow, k.cm, 0.01 * k.cm) << "Rm " << k.rm;
    EXPECT_NEAR(1 / S().GSeries, k.rs, 0.01 * k.rs) << "Rm " << k.rm;
  }
}

TEST_F(Korv4MeasureTest, AutoCFastBothMethodsRestore) {
  for (bool table : {false, true}) {
    if (table) {
      CFastTable& t = KorvStorage::WorkingCFast();
      std::memset(&t, 0, sizeof t);
      for (int32_t set = 0; set < 3; ++set)
        Korv4Scale::SetCFastValue(t, 769 * set, float(5e-6 * (1 << set)));
      Korv4Init::SetCFastTableLoaded(true);
    }
    Distinct();
    KorvControl::SetRsOn(true);
    Flush();
    const Settings before = Now();
    Korv4Measure::AutoCFast();
    EXPECT_NE(Korv4Measure::State(), 18) << table;
    EXPECT_TRUE(Now() == before) << table;
  }
}

TEST_F(Korv4MeasureTest, AutoRsCompRestores) {
  SimKorvAmplifier::Cell cell;
  cell.membraneC = 2e-11;
  cell.seriesR = 1e7;
  amp->setCell(cell);
  KorvControl::SetMux(3);
  KorvControl::SetStimFilter(true);
  KorvControl::SetCSlowRange(2);
  const Settings before = Now();
  Korv4Measure::AutoRsComp(0.1, 0.05);
  Settings after = Now();
  after.rsFraction = before.rsFraction;
  after.rsOn = before.rsOn;
  EXPECT_TRUE(after == before);
  KorvControl::SetMode(2);
  EXPECT_FALSE(Korv4Measure::AutoRsComp(0.1, 0.05));
}

TEST_F(Korv4MeasureTest, DoSubtractNeedsASecondComponent) {
  std::vector<int32_t> sums(50, 1000);
  S().CSlow2 = 0;
  S().RSeries2 = 1e7;
  EXPECT_FALSE(CSlowFit::DoSubtract(sums.data(), 0.02, 1e-5, 1e-12, 50, 5));
  EXPECT_EQ(sums, std::vector<int32_t>(50, 1000));
  S().CSlow2 = 5e-12;
  EXPECT_TRUE(CSlowFit::DoSubtract(sums.data(), 0.02, 1e-5, 1e-12, 50, 5));
  EXPECT_EQ(sums[4], 1000);
  EXPECT_LT(sums[5], 1000);
}

// An independent fit of a + b e^(-t/u) + c e^(-t/v) (baseline 0): for each pair of time
// constants on a fine grid the amplitudes follow by linear least squares.
struct Fit {
  double a1, t1, a2, t2, sse;
};
Fit IndependentFit(const std::vector<double>& t, const std::vector<double>& y, size_t from) {
  Fit best{0, 0, 0, 0, HUGE_VAL};
  for (double t1 = 2e-5; t1 < 1e-3; t1 *= 1.01)
    for (double t2 = t1 * 1.5; t2 < 4e-3; t2 *= 1.01) {
      double s11 = 0, s12 = 0, s22 = 0, b1 = 0, b2 = 0;
      for (size_t i = from; i < t.size(); ++i) {
        const double e1 = std::exp(-t[i] / t1), e2 = std::exp(-t[i] / t2);
        s11 += e1 * e1, s12 += e1 * e2, s22 += e2 * e2, b1 += e1 * y[i], b2 += e2 * y[i];
      }
      const double det = s11 * s22 - s12 * s12;
      if (det == 0) continue;
      const double a1 = (b1 * s22 - b2 * s12) / det, a2 = (s11 * b2 - s12 * b1) / det;
      double sse = 0;
      for (size_t i = from; i < t.size(); ++i) {
        const double d = y[i] - a1 * std::exp(-t[i] / t1) - a2 * std::exp(-t[i] / t2);
        sse += d * d;
      }
      if (sse < best.sse) best = {a1, t1, a2, t2, sse};
    }
  return best;
}

TEST_F(Korv4MeasureTest, TwoExponentialFitAgreesWithLeastSquares) {
  KorvControl::SetFilter1(2);
  const double dt = 1e-5, amplitude = 0.04, perCount = 1e-13, settle = Korv4Measure::SettleTime();
  // A cell of 20 pF behind 10 MOhm with a second compartment of 8 pF behind 100 MOhm.
  const double p[5] = {amplitude / 1e7, 2e-4, amplitude / 1e8, 8e-4, 0};
  const int32_t n = 120, start = 3;
  std::vector<int32_t> sums(static_cast<size_t>(n));
  uint32_t seed = 99;
  for (int32_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    const double noise = (int32_t(seed >> 16) % 7 - 3) * 0.5;
    sums[size_t(i)] = int32_t(std::lround(CSlowFit::TwoExpModel(settle + i * dt, p) / perCount + noise));
  }
  S().GSeries = 1.1e-7;  // start values near, not at, the answer
  S().CSlow = 1.8e-11;
  S().RSeries2 = 0;
  S().CSlow2 = 0;
  ASSERT_TRUE(CSlowFit::FitSecondComponent(sums.data(), amplitude, dt, perCount, n, start));
  std::vector<double> t, y;
  for (int32_t i = 0; i < n; ++i) {
    t.push_back(settle + i * dt);
    y.push_back(sums[size_t(i)] * perCount);
  }
  const Fit ref = IndependentFit(t, y, 2 * start);
  const double r2 = amplitude / ref.a2, c2 = ref.t2 / r2;
  // Both minimise the same error: the simplex ends no worse than the grid.
  const double refRms = std::sqrt(ref.sse / double(n - 2 * start - 1));
  EXPECT_LE(CSlowFit::LastError(), refRms * 1.01);
  EXPECT_NEAR(S().RSeries2, r2, 0.05 * r2);
  EXPECT_NEAR(S().CSlow2, c2, 0.05 * c2);
  EXPECT_NEAR(S().RSeries2, 1e8, 0.1e8);
  EXPECT_NEAR(S().CSlow2, 8e-12, 0.8e-12);
}

}  // namespace

// C-fast Auto gives back the pipette's capacitance: the computed method balances the sampled
// charge of the pipette against C-fast's through the head stage, which spreads both alike.
TEST_F(Korv4MeasureTest, AutoCFastFindsThePipetteCapacitance) {
  for (const double cp : {1.5e-12, 3e-12, 6e-12}) {
    SimKorvAmplifier::Cell cell;
    cell.pipetteR = 10e6;
    cell.sealR = 2e9;
    cell.pipetteC = cp;
    amp->setCell(cell);
    KorvControl::SetCFast1(0);
    KorvControl::SetCFast2(0);
    Flush();
    ASSERT_TRUE(Korv4Measure::AutoCFast()) << cp << " state " << int(Korv4Measure::State());
    EXPECT_EQ(S().AutoCFastResult, 1);
    const double found = S().CFast1 + S().CFast2;
    std::printf("C-fast Auto: %.4g pF for %.4g pF (tau %.3g us)\n", found * 1e12, cp * 1e12, S().CFastTau * 1e6);
    EXPECT_NEAR(found, cp, 0.02 * cp) << "C-fast 1 " << S().CFast1 << ", 2 " << S().CFast2
                                      << ", tau " << S().CFastTau;
    Flush();
    EXPECT_NEAR(amp->circuitParams().cfast1 + amp->circuitParams().cfast2, found, 0.01 * cp);
  }
}
