// The calibration's filter steps with this layer's chirp analysis linked in, as the program
// links it at start-up, on the service bench of the simulated amplifier: the Filter 2 section
// constants and the Filter 1 bandwidths are checked against the bench's own filter parameters.
#include <cmath>

#include "amplifier/sim/tests/ServiceBenchFixture.h"
#include "amplifier/service/Korv4Calibrate.h"
#include "amplifier/service/Korv4SelfTest.h"
#include "amplifier/service/TestPlot.h"
#include "analysis/tests/ChirpLinks.h"

namespace {

using CalBench = SimKorvAmplifier;

class CalibrationFilterChirp : public ServiceBenchFixture {
 protected:
  void SetUp() override {
    ServiceBenchFixture::SetUp();
    chirp.emplace();
    Korv4SelfTest::InitModule();
    bench.testDacTap = true;
    bench.vref = 0;
    bench.filters.on = true;
    bench.mux[CalBench::kVmon].gain = -1;
    amp->setCell(SimKorvAmplifier::ModelCircuit(2));
    SetBench(bench);
    amp->setCalibrationCircuits(SimKorvAmplifier::CalibrationCircuits{});
    ASSERT_TRUE(Korv4Calibrate::InitialSetup());
  }
  void TearDown() override {
    chirp.reset();
    ServiceBenchFixture::TearDown();
  }

  CalBench::ServiceBench bench;
  std::optional<ChirpLinks> chirp;
};

// The phase (radians) of a second-order low pass of corner f0 and quality q at f.
double CalPhase(double f, double f0, double q) {
  const double x = f / f0;
  return -std::atan2(x / q, 1 - x * x);
}

// The -3 dB frequency of a second-order low pass of corner f0 and quality q (first order for
// q <= 0).
double CalMinus3dB(double f0, double q) {
  if (q <= 0) return f0;
  const double a = 2 - 1 / (q * q);
  return f0 * std::sqrt(a / 2 + std::sqrt(a * a / 4 + 1));
}

TEST_F(CalibrationFilterChirp, Filter2SectionConstantsAreTheBenchsCountsPerHertz) {
  CalBench::ChirpFilters& c = bench.filters;
  c.countsPerHz[0] = 0.0093;
  c.countsPerHz[1] = 0.0108;
  SetBench(bench);
  ScaleRecord& s = Scale();
  Korv4Calibrate::ClearError();
  Korv4Calibrate::CalibrateFilter2();
  EXPECT_FALSE(Korv4Calibrate::CalFailed()) << Korv4Calibrate::CalErrorText();
  // The new kind (its second section's Q above 1 with the kind switch on).
  EXPECT_EQ(s.FilterCalKind, 2);
  // With the kind switch on a section's corner is its DAC / countsPerHz. The first section is
  // read after Filter 1 (setting 0), whose phase moves the -90 degree point below the corner:
  // the constant is the DAC over that point.
  const double dac = 50, f0 = dac / c.countsPerHz[0];
  double lo = f0 / 3, hi = f0;
  for (int32_t i = 0; i < 60; ++i) {
    const double f = (lo + hi) / 2;
    const double phase = CalPhase(f, f0, c.q[0][1]) + CalPhase(f, c.filter1Corner[0], c.filter1Q[0]);
    (phase > -M_PI / 2 ? lo : hi) = f;
  }
  const double kSection1 = dac / lo;
  EXPECT_NEAR(s.Filter2Cal[1].FactorA, kSection1, 0.02 * kSection1);
  EXPECT_NEAR(s.Filter2Cal[1].FactorB, c.countsPerHz[1], 0.05 * c.countsPerHz[1]);
  EXPECT_DOUBLE_EQ(s.Filter2Cal[0].FactorA, s.Filter2Cal[1].FactorA * 1.417);
  EXPECT_DOUBLE_EQ(s.Filter2Cal[0].FactorB, s.Filter2Cal[1].FactorB * 1.589);
}

TEST_F(CalibrationFilterChirp, Filter1BandwidthsAreTheBenchsMinus3dBFrequencies) {
  // Setting 0 at 40 kHz: the 100 kHz of the bench's default lies beyond what a chirp at 5 us
  // resolves, and its entry is then 0 with the finder's error line.
  CalBench::ChirpFilters& c = bench.filters;
  c.filter1Corner[0] = 40e3;
  SetBench(bench);
  ScaleRecord& s = Scale();
  Korv4Calibrate::MeasureFilter1Bandwidths();
  for (int32_t i = 0; i <= Korv4SelfTest::LastFilter1Setting(); ++i) {
    const double f = CalMinus3dB(c.filter1Corner[i], c.filter1Q[i]);
    EXPECT_NEAR(s.SpareTable.Factors[i], f, 0.05 * f) << i;
  }
}

}  // namespace
