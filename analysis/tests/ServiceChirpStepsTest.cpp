// The amplifier self-test's chirp steps with this layer's chirp analysis linked in, as the
// program links it at start-up, on the service bench of the simulated amplifier: each corner,
// Q and gain is checked against the bench's own filter parameters.
#include <algorithm>
#include <cmath>

#include "amplifier/sim/tests/ServiceBenchFixture.h"
#include "amplifier/control/AmplStartup.h"
#include "amplifier/service/Korv4SelfTest.h"
#include "amplifier/service/TestPlot.h"
#include "analysis/tests/ChirpLinks.h"
#include "interfaces/TestReport.h"

namespace {

using Bench = SimKorvAmplifier;
namespace SelfT = Korv4SelfTest;
constexpr double kPi = 3.14159265358979323846;

class ServiceChirpSteps : public ServiceBenchFixture {
 protected:
  void SetUp() override {
    ServiceBenchFixture::SetUp();
    chirp.emplace();
    SelfT::InitModule();
    AmplDefaults::Reset();
    TestReport::Reset();
    TestReport::SetLimitCheck(true);
    TestReport::SetFailedCount(0);
    bench.testDacTap = true;
    bench.filters.on = true;
    // The stimulus on the VMON code inverts, as the steps expect; FILTER1 shows Filter 1 as
    // its gain rows read it.
    bench.mux[Bench::kVmon].gain = -1;
    Apply();
  }
  void TearDown() override {
    chirp.reset();
    ServiceBenchFixture::TearDown();
  }
  void Apply() { SetBench(bench); }

  Bench::ServiceBench bench;
  std::optional<ChirpLinks> chirp;
};

// The -3 dB frequency of a second-order low pass of corner f0 and quality q (first order for
// q <= 0).
double Minus3dB(double f0, double q) {
  if (q <= 0) return f0;
  const double a = 2 - 1 / (q * q);
  return f0 * std::sqrt(a / 2 + std::sqrt(a * a / 4 + 1));
}

TEST_F(ServiceChirpSteps, TheTwoKindsOfFilter2AreToldApartByTheSecondSectionsQ) {
  struct Case {
    double q2;
    bool old;
  };
  for (const Case c : {Case{0.806, true}, Case{1.307, false}, Case{0.95, true}, Case{1.1, false}}) {
    SCOPED_TRACE(c.q2);
    bench.filters.q[1][1] = c.q2;
    Apply();
    double q = 0;
    EXPECT_EQ(SelfT::HasOldF2Filter(q), c.old);
    EXPECT_NEAR(q, c.q2, 0.05 * c.q2);
  }
}

TEST_F(ServiceChirpSteps, Filter2TestFindsEachSectionsCornerAndQ) {
  Bench::ChirpFilters& c = bench.filters;
  // The rows through the whole filter are taken relative to the last first-section reference,
  // which the kind switch of the row before set: with a first section that the switch leaves
  // alone, each of those rows is the second section by itself. Filter 1 is far above the band.
  c.countsPerHz[0] = 0.009;
  c.kindOffFactor[0] = 1;
  c.q[0][0] = c.q[0][1] = 0.541;
  c.countsPerHz[1] = 0.011;
  c.q[1][0] = 0.806;
  c.q[1][1] = 1.307;  // the new kind
  c.filter1Corner[0] = 2e6;
  bench.mux[Bench::kGnd].offset = 0.002;
  c.offsetVoltsPerCount = 0.01;
  Apply();
  KorvStorage::WorkingScale().FilterCalKind = 0;
  F2TestBlock f2{};
  ASSERT_TRUE(SelfT::TestF2(f2));
  EXPECT_EQ(KorvStorage::WorkingScale().FilterCalKind, 2);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const int dac = i < 3 ? 5 : 50;
    const int kind = i % 3 == 2 ? 1 : 0;
    const int section = i % 3 == 0 ? 0 : 1;
    const double corner = dac / (c.countsPerHz[section] * (kind ? 1 : c.kindOffFactor[section]));
    EXPECT_NEAR(f2.F2Response[i].Fo.value, corner, 0.03 * corner);
    EXPECT_NEAR(f2.F2Response[i].Q.value, c.q[section][kind], 0.05 * c.q[section][kind]);
  }
  // The offset DAC at 0, its calibrated value and 255, through the inverting output.
  const double gnd = c.outputGain * 0.002;
  EXPECT_NEAR(f2.OffsetDac.Min.value, gnd + (0 - c.offsetNull) * 0.01, 2e-3);
  EXPECT_NEAR(f2.OffsetDac.Max.value, gnd + (255 - c.offsetNull) * 0.01, 2e-3);
  EXPECT_NEAR(f2.MuxSource.Gain.value, c.outputGain, 0.02);
}

TEST_F(ServiceChirpSteps, ProbeTestReadsFilter1AndTheOutputAmplifiersGainThroughIt) {
  Bench::ChirpFilters& c = bench.filters;
  // Corners well below the sampling rate, where neither the interface's own filters nor the
  // images of the held DA samples move the readings by more than a few per cent.
  const double corner[4] = {100e3, 15e3, 8e3, 12e3}, q[4] = {0.577, 0.577, 0.7, 1.2};
  std::copy(corner, corner + 4, c.filter1Corner);
  std::copy(q, q + 4, c.filter1Q);
  Apply();
  ProbeTestBlock p{};
  ASSERT_TRUE(SelfT::TestProbeAndOutput(p));
  // The gain of a second-order low pass at f.
  auto lowPass = [](double f, double f0, double q) {
    const double x = f / f0;
    return 1 / std::sqrt((1 - x * x) * (1 - x * x) + x * x / (q * q));
  };
  EXPECT_EQ(p.Filter1FoQ[0].Q.value, 0.5);
  for (int s = 1; s < 4; ++s) {
    SCOPED_TRACE(s);
    const double f3 = Minus3dB(corner[s], q[s]);
    EXPECT_NEAR(p.Filter1FoQ[s].Fo.value, f3, 0.03 * f3);
    EXPECT_NEAR(p.Filter1FoQ[s].Q.value, q[s], 0.06 * q[s]);
    // The output amplifier's gain through Filter 1 at the frequency bin the step reads; the
    // images of the held DA samples add a few thousandths at 66 kHz.
    const double dt = s == 2 ? 1e-5 : 5e-6;
    const double f = std::round((s == 2 ? 16666.7 : 66666.6) * dt * 256) / (dt * 256);
    const double g = lowPass(f, corner[s], q[s]);
    EXPECT_NEAR(p.OutputAmpFilter[s].Gain.value, g, 0.03 * g + 0.004);
  }
  // The step response through Filter 1 at 100 kHz: the step's full size is the path's gain,
  // and the part not yet reached shrinks from sample to sample.
  EXPECT_NEAR(p.Filter1Response.Amp.value, std::fabs(p.Filter1[0].Gain.value), 0.02);
  EXPECT_GT(p.Filter1Response.y1.value, p.Filter1Response.y2.value);
  EXPECT_GT(p.Filter1Response.y2.value, p.Filter1Response.y3.value);
  EXPECT_LT(p.Filter1Response.y3.value, 0.5);
}

TEST_F(ServiceChirpSteps, HFIsScaledByTheHFCompGainOnlyAboveATenth) {
  // The share on MVPA05 is both the 2 kHz HF Comp gain and the chirp's gain at 50 kHz (bin 64
  // of 256), where the analysis divides out the DA's hold loss x / sin x that this flat path
  // does not have.
  const double x = kPi * 64 / 256, hold = x / std::sin(x);
  struct Case {
    double share, hf, tolerance;
  };
  // The small share gives a response of a few AD units: its tolerance is wider, yet far from
  // the scaled value (0.178).
  for (const Case c : {Case{0.5, hold / 6.25, 0.03}, Case{0.08, 0.08 * hold, 0.15}}) {
    SCOPED_TRACE(c.share);
    bench.filters.mvpaProbeGain = c.share;
    Apply();
    ProbeTestBlock p{};
    ASSERT_TRUE(SelfT::TestProbeAndOutput(p));
    EXPECT_NEAR(p.HFComp[2].Gain.value, c.share, 0.02 * c.share);
    EXPECT_NEAR(p.HF.value, c.hf, c.tolerance * c.hf);
  }
}

TEST_F(ServiceChirpSteps, StimulusFilterCornersAndTheAutoZeroResonance) {
  bench.filters.stimCorner[0] = 15e3;
  bench.filters.stimCorner[1] = 3e3;
  bench.filters.stimQ[0] = bench.filters.stimQ[1] = 0.6;
  Apply();
  StimTestBlock s{};
  ASSERT_TRUE(SelfT::TestStimulus(s));
  for (int j = 0; j < 2; ++j) {
    SCOPED_TRACE(j);
    const double f3 = Minus3dB(bench.filters.stimCorner[j], 0.6);
    EXPECT_NEAR(s.StimFilter[j].Fo.value, f3, 0.04 * f3);
    EXPECT_NEAR(s.StimFilter[j].Q.value, 0.6, 0.05 * 0.6);
  }

  // The auto-zero loop makes the test integrator (still on the 10 pF capacitor of the step
  // before) a resonance at sqrt(rate / tau) whose gain there is rate x the integrator's leak
  // time constant.
  const double rate = 50, leak = 2.0, tau = 2.5;
  bench.integratorRate[1] = rate;
  bench.integratorTau = leak;
  bench.filters.autoZeroTau = tau;
  Apply();
  CFastOutTestBlock o{};
  ASSERT_TRUE(SelfT::TestCFastOut(o));
  const double fo = std::sqrt(rate / tau) / (2 * kPi);
  EXPECT_NEAR(o.AutoZero.Fo.value, fo, 0.03 * fo);
  EXPECT_NEAR(o.AutoZero.Q.value, rate * leak, 0.05 * rate * leak);
}

TEST_F(ServiceChirpSteps, AFitThatRunsPastTheBandReadsItsTopInsteadOfKeepingAValue) {
  // A flat Filter 2 never reaches -90 degrees within the chirp's band: each row reads the top
  // of its spectrum, where the corner lies or above, not what an earlier unit left, and fails
  // limits that lie below it.
  bench.filters.countsPerHz[0] = bench.filters.countsPerHz[1] = 1e-9;
  Apply();
  F2TestBlock f2{};
  for (int i = 0; i < 6; ++i) {
    FoQ& r = f2.F2Response[i];
    r.Fo.value = r.Q.value = 500;
    r.Fo.lower = i < 3 ? 100 : 1000;
    r.Fo.upper = i < 3 ? 2000 : 20000;
  }
  ASSERT_TRUE(SelfT::TestF2(f2));
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const FoQ& r = f2.F2Response[i];
    const double dt = i < 3 ? 2e-4 : 2e-5;
    EXPECT_NEAR(r.Fo.value, 127 / (256 * dt), 1e-6 / dt);
    EXPECT_TRUE(std::isfinite(r.Q.value) && r.Q.value != 500) << r.Q.value;
  }
  EXPECT_EQ(TestReport::FailedCount(), 6);
}

}  // namespace
