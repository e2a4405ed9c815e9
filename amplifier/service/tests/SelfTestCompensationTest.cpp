// The compensation rows of the self-test on the healthy unit: each C-slow, G-series, series
// resistance, stimulus scale and C-fast row reads what its circuit's own parameters make of
// the settings the row chooses (the C-slow node also on the injection capacitors its range
// switches choose, C-fast behind the stimulus filter and C-fast 2 through its tau), and the
// C-slow node settles between the rows as a charged node does.
#include <cmath>
#include <string>

#include "amplifier/sim/tests/ServiceBenchFixture.h"
#include "amplifier/control/AmplStartup.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/service/Korv4SelfTest.h"
#include "interfaces/TestReport.h"

namespace {

class SelfTestCompensation : public ServiceBenchFixture {
 protected:
  void SetUp() override {
    ServiceBenchFixture::SetUp();
    Korv4SelfTest::InitModule();
    AmplDefaults::Reset();
    TestReport::Reset();
    amp->setHealthyServiceBench();
    amp->clearRecords();
  }
};

TEST_F(SelfTestCompensation, EachRowReadsItsCircuitsTruth) {
  // With the 100 pF C-fast range and the extended stimulus range, whose rows are measured too.
  AmplTypes::Description().OptionBits = (1u << 12) | (1u << 14);
  const SimKorvAmplifier::CalibrationCircuits& c = amp->calibrationCircuits();
  CompensationTestBlock comp{};
  StimTestBlock stim{};
  ASSERT_TRUE(Korv4SelfTest::TestStimulus(stim));
  ASSERT_TRUE(Korv4SelfTest::TestCompensation(comp));

  // The C-slow node's level per stimulus volt at a C-slow count, and the G-series time
  // constant at a G-series DAC, switch code and C-slow count.
  const auto node = [&](double counts) { return -c.stimDacGain * c.cslowScale / counts; };
  const auto tau = [&](double dac, int32_t code, double counts) {
    return c.gseriesScale * c.cslowScale / (dac * c.gseriesFactor[code] * counts);
  };
  const double rsFull = -4095 / c.rsScale * c.rsMonitorGain;
  const double cfast1 = c.stimDacGain / c.cfastAmpScale, cfast2 = c.cfast2Gain / 255;
  const double step = amp->bench().cc.cfastTauStep;
  // The voltage monitor's reading of the test DA on the stimulus input at a first stimulus
  // scale DAC's code, the second at 128: ten times the command the scale gives.
  const auto scaled = [&](double code) {
    return amp->bench().mux[SimKorvAmplifier::kVmon].gain * 10 * (code - c.stimScaleZero) /
           (c.stimScaleSlope * 128);
  };
  struct Case {
    const char* name;
    double measured, truth, tolerance;  // tolerance relative to the truth, or absolute at 0
  };
  const Case cases[] = {
      {"C-slow at full scale", comp.CSlow[0].Gain.value, node(4095), 0.01},
      {"C-slow step 1", comp.CSlow[1].Gain.value, node(2048), 0.01},
      {"C-slow step 2", comp.CSlow[2].Gain.value, node(4096), 0.01},
      {"C-slow step 16", comp.CSlow[5].Gain.value, node(32768), 0.01},
      // Each G-series code, at the interval its row measures with.
      {"G-series code 0", comp.GSeries[0].Tau.value, tau(410, 0, 2048), 0.02},
      {"G-series code 4", comp.GSeries[1].Tau.value, tau(410, 4, 2048), 0.02},
      {"G-series code 1", comp.GSeries[2].Tau.value, tau(410, 1, 2048), 0.02},
      {"G-series code 2", comp.GSeries[3].Tau.value, tau(410, 2, 2048), 0.02},
      {"G-series level", comp.GSeries[3].Base.value, node(2048), 0.02},
      {"C-slow fraction", comp.RsFactor.Tau.value,
       tau(410, 2, 2048) * (1 - 85 / c.rsFractionScale), 0.02},
      {"stimulus scale DAC at 0", stim.StimScaling[0].Gain.value, scaled(0), 0.01},
      {"stimulus scale DAC at 255", stim.StimScaling[1].Gain.value, scaled(255), 0.01},
      {"Rs off", stim.RSeries[1].Gain.value, 0, 1e-3},
      {"Rs at full scale", stim.RSeries[2].Gain.value, rsFull, 0.01},
      {"Rs range", stim.RSeries[3].Gain.value, rsFull * c.rsRangeFactor, 0.01},
      {"Rs short lag", stim.RsCompTau[0].Tau.value, c.rsCompTau[0], 0.05},
      {"Rs long lag", stim.RsCompTau[1].Tau.value, c.rsCompTau[1], 0.02},
      {"Rs lag's level", stim.RsCompTau[1].Base.value, rsFull * c.rsRangeFactor, 0.02},
      // The range switches put the node on one injection capacitor's drive, or on none.
      {"C-slow range 2 on 1 pF", comp.CSlowTo1pF[0].Gain.value, node(2048), 0.01},
      {"C-slow range 3 not on 1 pF", comp.CSlowTo1pF[1].Gain.value, 0, 1e-3},
      {"C-slow range 1 on 1 pF", comp.CSlowTo1pF[2].Gain.value, c.cslowDivider * node(2048),
       0.01},
      {"no C-slow range on 10 pF", comp.CSlowTo10pF[0].Gain.value, 0, 1e-3},
      {"C-slow ranges 1 and 2 not on 10 pF", comp.CSlowTo10pF[1].Gain.value, 0, 1e-3},
      {"C-slow range 3 on 10 pF", comp.CSlowTo10pF[2].Gain.value, node(2048), 0.01},
      {"C-fast off", comp.CFastAmp1_10pF[0].Gain.value, 0, 1e-3},
      {"C-fast 1 DAC", comp.CFastAmp1_10pF[1].Gain.value, 255 * cfast1, 0.01},
      {"C-fast 1 range 4", comp.CFastAmp1_10pF[4].Gain.value, c.cfast1Add[4] * cfast1, 0.01},
      {"C-fast 2 DAC", comp.CFastAmp2_10pF[1].Gain.value, 255 * cfast2, 0.01},
      {"C-fast 2 range 8", comp.CFastAmp2_10pF[5].Gain.value, c.cfast2Add[8] * cfast2, 0.01},
      // In the 100 pF range the C-fast drive reaches the 10 pF capacitor too, at its share.
      {"100 pF range, C-fast off", comp.CFastAmp1_100pF[0].Gain.value, 0, 1e-3},
      {"100 pF range, C-fast 1 DAC", comp.CFastAmp1_100pF[1].Gain.value,
       255 * cfast1 * c.cfastExtendedShare, 0.01},
      {"100 pF range, C-fast 1 range 4", comp.CFastAmp1_100pF[4].Gain.value,
       c.cfast1Add[4] * cfast1 * c.cfastExtendedShare, 0.01},
      {"100 pF range, C-fast 2 range 8", comp.CFastAmp2_100pF[5].Gain.value,
       c.cfast2Add[8] * cfast2 * c.cfastExtendedShare, 0.01},
      // C-fast 2 follows the command through its tau, (IC55 + 1) steps: the reference row at
      // code 0, then each code's lag beyond it.
      {"C-fast 2 lag at code 0", comp.CFastTaus[1].Tau.value, step, 0.06},
      {"C-fast 2 lag, code 1 beyond code 0", comp.CFastTaus[2].Tau.value, step, 0.03},
      {"C-fast 2 lag, code 2 beyond code 0", comp.CFastTaus[3].Tau.value, 2 * step, 0.04},
      // Nothing connects the stimulus to the 10 pF capacitor's drive in the stimulus test.
      {"no stimulus on 10 pF", stim.StimTo10pF.value, 0, 1e-3},
      {"reference in the extended stimulus range", stim.VrefX2.Gain.value,
       c.stimDacGain * c.extRangeFactor, 0.01},
  };
  for (const Case& k : cases) {
    const double allowed = k.truth == 0 ? k.tolerance : std::fabs(k.truth) * k.tolerance;
    EXPECT_NEAR(k.measured, k.truth, allowed) << k.name;
  }
  // The reference follows the command behind the stimulus filter the row switches on (10 kHz):
  // its edge crosses half way more than 10 us late, where the bare path would cross at once.
  EXPECT_GT(comp.CFastTaus[0].Tau.value, 10e-6);
  EXPECT_LT(comp.CFastTaus[0].Tau.value, 20e-6);
  // Each row's offset and noise are read 0.1 s after the row before: the node has settled by
  // then on the stimulus's zero.
  for (const GainOffsetNoise& row : comp.CSlow) {
    EXPECT_NEAR(row.Offset.value, 0, 2e-5);
    EXPECT_NEAR(row.Noise.value, 0, 2e-5);
  }
}

}  // namespace
