// The service bench of the simulated amplifier and the measuring routines that run on it: the
// multiplexer paths with their gains, offsets, noise, bandwidth and limits, the test integrator
// and its settling on the clock, the high-frequency response and its six DACs, the clipping
// line, the cables, the register step on the control channel and the square-wave slope.
#include <cmath>
#include <iterator>
#include <vector>

#include "ServiceBenchFixture.h"
#include "amplifier/control/AmplMeasure.h"
#include "amplifier/control/Korv4CCOffsetCal.h"
#include "amplifier/control/Korv4Board.h"
#include "interfaces/ADMeasure.h"

namespace {

using Bench = SimKorvAmplifier::ServiceBench;
using Mx = SimKorvAmplifier::MuxCode;

class ServiceBenchPaths : public ServiceBenchFixture {
 protected:
  double MuxMean(int32_t code, double* noise = nullptr) {
    Mux(code);
    double mean = 0, sd = 0;
    EXPECT_TRUE(AmplMeasure::MeanAndNoise(S().AdTest, 1000, mean, sd, true));
    if (noise) *noise = sd;
    return mean;
  }
};

TEST_F(ServiceBenchPaths, EachMuxCodeCarriesItsPathsSignal) {
  Bench b;
  b.vref = 5.0;
  b.mux[Mx::kVref] = {0.98, 0.01, 0.002, 0, 0};
  b.mux[Mx::kGnd] = {1, -0.003, 0.0005, 0, 0};
  b.mux[Mx::kTestDac] = {0.5, 0.02, 0, 0, 0};
  b.mux[Mx::kVmon] = {1.1, 0.05, 0, 0, 0};
  b.mux[Mx::kPf1] = {2.0, 0, 0, 0, 0};
  b.integratorStart = 1.5;
  b.integratorTau = 0;  // holds its charge
  SetBench(b);
  Boards::SetDacVolts(S().StimDa, 2.0);
  struct Case {
    int32_t code;
    double mean, noise;
  };
  const Case cases[] = {
      {Mx::kVref, 5.0 * 0.98 + 0.01, 0.002},
      {Mx::kGnd, -0.003, 0.0005},
      {Mx::kTestDac, 0.02, 0},  // the test DAC reaches no path yet
      {Mx::kVmon, 2.0 * 1.1 + 0.05, 0},
      {Mx::kPf1, 3.0, 0},
      {6, 0, 0},  // a code the bench does not drive
  };
  for (const Case& c : cases) {
    double noise = 0;
    EXPECT_NEAR(MuxMean(c.code, &noise), c.mean, 0.0015) << "code " << c.code;
    if (c.noise > 0)
      EXPECT_NEAR(noise, c.noise, 0.15 * c.noise + 1.0 / 3200) << "code " << c.code;
    else
      EXPECT_LT(noise, 1.0 / 3200) << "code " << c.code;
  }
  // The test DAC's path on: the test DA now shows on its code.
  KorvControl::SetTestMode(1);
  Boards::SetDacVolts(S().ExtStimDa, 1.5);
  EXPECT_NEAR(MuxMean(Mx::kTestDac), 1.5 * 0.5 + 0.02, 0.0015);
  EXPECT_EQ(amp->testPath(), SimKorvAmplifier::kProbeOut);
}

TEST_F(ServiceBenchPaths, BandwidthLimitsAndFaults) {
  Bench b;
  b.mux[Mx::kVmon] = {1, 0, 0, 0, 0};
  SetBench(b);
  Mux(Mx::kVmon);
  const double flat = AmplMeasure::MeasureGain(S().StimDa, S().AdTest, 2.0, false, true);
  EXPECT_NEAR(flat, 1.0, 0.002);
  b.mux[Mx::kVmon].bandwidth = 40;  // tau 4 ms against half periods of 5 ms
  SetBench(b);
  const double slow = AmplMeasure::MeasureGain(S().StimDa, S().AdTest, 2.0, false, true);
  EXPECT_LT(slow, 0.8);
  EXPECT_GT(slow, 0.05);
  // Saturation: the output stops at the multiplexer's limit.
  b.mux[Mx::kVmon] = {10, 0, 0, 0, 0};
  b.muxLimit = 6.0;
  SetBench(b);
  Boards::SetDacVolts(S().StimDa, 2.0);
  EXPECT_NEAR(MuxMean(Mx::kVmon), 6.0, 0.001);
  // A dead zone: small inputs give nothing.
  b.mux[Mx::kVmon] = {1, 0, 0, 0, 0.5};
  b.muxLimit = 10.24;
  SetBench(b);
  Boards::SetDacVolts(S().StimDa, 0.4);
  EXPECT_NEAR(MuxMean(Mx::kVmon), 0.0, 0.001);
  Boards::SetDacVolts(S().StimDa, 2.0);
  EXPECT_NEAR(MuxMean(Mx::kVmon), 1.5, 0.001);
  // An unplugged AD reads 0; an unplugged DA reaches nothing.
  b.mux[Mx::kVmon] = {1, 0.25, 0, 0, 0};
  b.unpluggedDa = {S().StimDa};
  SetBench(b);
  EXPECT_NEAR(MuxMean(Mx::kVmon), 0.25, 0.001);
  b.unpluggedAd = {S().AdTest};
  SetBench(b);
  EXPECT_EQ(Boards::ReadAdcVolts(S().AdTest), 0.0);
}

// The clipping line is high while the held output exceeds the detector's level, and the
// interface's latch keeps a clip of a run that ended below it until the next read.
TEST_F(ServiceBenchPaths, ClippingLineFollowsTheHeldOutputAndTheLatchKeepsARunsClip) {
  Bench b;
  b.clipLevel = 10.5;
  SetBench(b);
  KorvControl::SetTestMode(2);  // OutAmp
  KorvControl::SetGainStep(1);  // x2
  Flush();
  struct Case {
    double volts;
    bool clips;
  };
  for (const Case c : {Case{5.2, false}, Case{5.3, true}, Case{-5.2, false}, Case{-5.3, true},
                       Case{0, false}}) {
    SCOPED_TRACE(c.volts);
    Boards::SetDacVolts(S().ExtStimDa, c.volts);
    KorvControl::IsClipping();  // what the latch held before
    EXPECT_EQ(KorvControl::IsClipping(), c.clips);
    EXPECT_EQ(KorvControl::IsClipping(), c.clips) << "the line stays as the output is held";
  }
  // A square wave whose peaks clip, ending at 0 V: the latch shows it once.
  AmplMeasure::MeasureGain(S().ExtStimDa, S().AdTest, 5.3, true, true);
  EXPECT_TRUE(KorvControl::IsClipping());
  EXPECT_FALSE(KorvControl::IsClipping());
  // Without a detector nothing clips.
  SetBench(Bench{});
  KorvControl::SetTestMode(2);
  Boards::SetDacVolts(S().ExtStimDa, 8.0);
  EXPECT_FALSE(KorvControl::IsClipping());
  EXPECT_FALSE(KorvControl::IsClipping());
}

TEST_F(ServiceBenchPaths, CurrentMonitorNoisePerRangeAndOutputGain) {
  Bench b;
  b.imonNoise[0] = 0.004;
  b.imonNoise[1] = 0.001;
  SetBench(b);
  amp->setCell(SimKorvAmplifier::ModelCircuit(2));  // the shield: no current
  struct Case {
    int32_t range, step;
    double noise;
  };
  const Case cases[] = {{0, 0, 0.004}, {1, 0, 0.001}, {1, 3, 0.010}, {2, 0, 0}};
  for (const Case& c : cases) {
    KorvControl::SetGainRange(c.range);
    KorvControl::SetGainStep(c.step);
    Flush();
    double mean = 0, noise = 0;
    ASSERT_TRUE(AmplMeasure::MeanAndNoise(S().AdCurrent, 1000, mean, noise, false));
    EXPECT_NEAR(noise, c.noise, 0.12 * c.noise + 1.0 / 3200) << c.range << "/" << c.step;
  }
}

TEST_F(ServiceBenchPaths, HeadStageNoiseFollowsBandwidthRangeAndWhatIsConnected) {
  Bench b;
  b.headStage.on = true;
  SetBench(b);
  const double base[3] = {5e6, 5e8, 5e10};  // transimpedance per range, V/A
  struct Case {
    const char* name;
    int32_t range, filter, circuit, step;
    double corner, sourceR, outputGain;
    int32_t mode = 1;
  };
  // Filter 1 codes 2 and 1: 10 and 30 kHz; circuit 2 is the shield, 0 the 10 MOhm model. In
  // current clamp the amplifier forces the current through the model circuit, whose thermal
  // current then does not flow.
  const Case cases[] = {
      {"medium, 10 kHz, shielded", 1, 2, 2, 3, 10e3, 1e15, 10},
      {"medium, 30 kHz, shielded", 1, 1, 2, 3, 30e3, 1e15, 10},
      {"medium, 10 kHz, 10 MOhm", 1, 2, 0, 3, 10e3, 10e6, 10},
      {"high, 30 kHz, shielded", 2, 1, 2, 0, 30e3, 1e15, 1},
      {"medium, 10 kHz, 10 MOhm, current clamp", 1, 2, 0, 3, 10e3, 0, 10, 2},
  };
  double measured[5] = {};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    amp->setCell(SimKorvAmplifier::ModelCircuit(c.circuit));
    KorvControl::SetMode(c.mode);
    KorvControl::SetGainRange(c.range);
    KorvControl::SetGainStep(c.step);
    KorvControl::SetFilter1(c.filter);
    Flush();
    double mean = 0;
    ASSERT_TRUE(AmplMeasure::MeanAndNoise(S().AdCurrent, 1000, mean, measured[i], false));
    const double expected = SimKorvAmplifier::HeadStageCurrentNoise(b.headStage, base[c.range],
                                                                    c.sourceR, c.corner) *
                            base[c.range] * c.outputGain;
    EXPECT_NEAR(measured[i], expected, 0.12 * expected + 1.0 / 3200);
  }
  // The medium range's 500 MOhm alone gives 0.57 pA rms in 10 kHz; the input stage adds little
  // there, and a wider filter lets more through.
  EXPECT_GT(measured[0] / (base[1] * 10), 0.5e-12);
  EXPECT_LT(measured[0] / (base[1] * 10), 0.8e-12);
  EXPECT_GT(measured[1], 1.5 * measured[0]);
  // The 10 MOhm model circuit's own thermal current is far above the feedback resistor's.
  EXPECT_GT(measured[2], 5 * measured[0]);
  // At 30 kHz the 50 GOhm range is quieter in amperes than the medium range.
  EXPECT_LT(measured[3] / base[2], measured[1] / (base[1] * 10));
}

TEST_F(ServiceBenchPaths, TestIntegratorSettlesOnTheProgramClock) {
  Bench b;
  b.integratorStart = 6.0;
  b.integratorTau = 1.0;
  SetBench(b);
  Mux(Mx::kPf1);
  const double first = Boards::ReadAdcVolts(S().AdTest);
  EXPECT_NEAR(first, 6.0, 0.02);
  DateTime::Sleep(1.0);
  EXPECT_NEAR(Boards::ReadAdcVolts(S().AdTest), 6.0 / M_E, 0.02);
  DateTime::Sleep(9.0);
  EXPECT_NEAR(Boards::ReadAdcVolts(S().AdTest), 0.0, 0.002);
  // A path that does not settle keeps its charge however long the clock runs.
  b.integratorTau = 0;
  SetBench(b);
  DateTime::Sleep(100.0);
  EXPECT_NEAR(Boards::ReadAdcVolts(S().AdTest), 6.0, 0.002);
}

// The auto-zero loop settles between runs as the integrator alone does: after a drive and a
// wait the integrator rests at 0 for a whole reading, and the loop, slow against the square
// wave, leaves its ramps at the full rate.
TEST_F(ServiceBenchPaths, TheAutoZeroLoopRestsBetweenRunsAndWhileNothingDrivesIt) {
  const SimKorvAmplifier::ServiceBench healthy = SimKorvAmplifier::HealthyServiceBench();
  ASSERT_GT(healthy.filters.autoZeroTau, 0);
  SetBench(healthy);
  TestIntegrator(2);
  Mux(Mx::kPf1);
  const int32_t da = S().ExtStimDa;
  // Driven for two seconds, the loop holds the integrator at rest against its input.
  Boards::SetDacVolts(da, 0.5);
  std::vector<int16_t> rest(1024);
  double interval = 2e-3;
  ASSERT_TRUE(Boards::SampleAdc(S().AdTest, interval, rest.data(), 1023, 1024));
  EXPECT_NEAR(rest.back(), 0, 2.0);
  Boards::SetDacVolts(da, 0);
  DateTime::Sleep(10.0);
  interval = 5e-5;
  ASSERT_TRUE(Boards::SampleAdc(S().AdTest, interval, rest.data(), 511, 512));
  double mean = 0, noise = 0;
  ADMeasure::MeanAndNoise(rest.data(), 512, mean, noise);
  EXPECT_NEAR(mean, 0, 2.0);
  EXPECT_LT(noise, 2.0);
  const double slope = TestMath::SquareWaveSlope(da, S().AdTest, 10.0);
  const double rate = healthy.integratorRate[0] / 10;
  EXPECT_NEAR(slope, rate, 0.01 * rate);
}

// What the HF compensation stage makes of a voltage on the probe output, on the MVPA05 code:
// the plain path weighted by HFCompDac / GainTrimDac (1 at the reset's 1024 / 1024), and with an
// HF switch bit the fixed differentiator of that range, 4096 x 22 us or 330 us / GainTrimDac,
// whose gain grows with the frequency. The HF step's 6.25 is its gain at 50 kHz with the trim at
// 4095 over its gain at 2 kHz with the trim at 1024.
TEST_F(ServiceBenchPaths, TheHFCompensationStageOnMvpa05) {
  SetBench(SimKorvAmplifier::HealthyServiceBench());
  amp->setCalibrationCircuits(SimKorvAmplifier::CalibrationCircuits{});
  KorvControl::SetTestMode(1);  // ProbeOut
  Mux(Mx::kMvpa05);
  const double pi = 3.14159265358979323846;
  const double corner = SimKorvAmplifier::HealthyServiceBench().mux[Mx::kMvpa05].bandwidth;
  // The sine of 100 points at 5 us: 2 kHz, seen through the code's pole.
  const double f = 2000, pole = 1 / std::hypot(1.0, f / corner), w = 2 * pi * f;
  struct Case {
    int32_t hfComp, gainTrim, hfSwitch;
    double gain;
  };
  const Case cases[] = {
      {1024, 1024, 0, pole},
      {2048, 1024, 0, 2 * pole},
      {0, 1024, 0, 0},
      {0, 1024, 1, 4 * 22e-6 * w * pole},
      {0, 1024, 2, 4 * 330e-6 * w * pole},
      {0, 4095, 2, 4096.0 / 4095 * 330e-6 * w * pole},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hfComp << " " << c.gainTrim << " " << c.hfSwitch);
    Korv4Board::WriteDac12(18, c.hfComp);
    Korv4Board::WriteDac12(19, c.gainTrim);
    Korv4Board::SetBit(27, 0, c.hfSwitch & 1);
    Korv4Board::SetBit(27, 1, c.hfSwitch & 2);
    Korv4Board::SendSwitch(27);
    Flush();
    double gain = 0, phase = 0;
    const double amplitude = c.gain > 2 ? 0.4 : 4.0;
    AmplMeasure::GainAndPhase(S().ExtStimDa, S().AdTest, amplitude, 5e-6, 100, 10, gain, phase,
                              true, true);
    EXPECT_NEAR(gain, c.gain, 0.01 * c.gain + 0.002);
  }
}

// Flat exactly at the six right DAC values: a step on the probe output comes out as a step;
// each DAC off its value leaves its exponential (or, for the gain trim, a wrong step height).
TEST_F(ServiceBenchPaths, HighFrequencyResponseIsFlatOnlyWithItsRightDacs) {
  Bench b;
  b.hfModel = true;
  SetBench(b);
  amp->setCell(SimKorvAmplifier::ModelCircuit(2));
  KorvControl::SetTestMode(1);  // ProbeOut
  const SimKorvAmplifier::HfResponse& h = b.hf;
  const auto setDacs = [&](const int32_t v[6]) {
    for (int32_t i = 0; i < 4; ++i) Korv4Board::WriteDac8(i, v[i]);
    Korv4Board::WriteDac12(18, v[4]);
    Korv4Board::WriteDac12(19, v[5]);
    Flush();
  };
  const auto step = [&] {
    std::vector<int16_t> buffer(400, 0);
    for (size_t i = 100; i < buffer.size(); ++i) buffer[i] = 3200;  // 1 V
    double dt = 2e-6;
    EXPECT_TRUE(Boards::AcquireOneChannel(S().ExtStimDa, S().AdCurrent, dt, buffer.data(), 399,
                                          buffer.data(), 399, 400));
    return buffer;
  };
  setDacs(h.right);
  const double gainStep = amp->gainStepFactor();
  std::vector<int16_t> r = step();
  for (size_t i = 101; i < r.size(); ++i)
    ASSERT_NEAR(r[i], 3200 * gainStep, 1) << "sample " << i;
  for (int32_t dac = 0; dac < 6; ++dac) {
    int32_t v[6];
    std::copy(std::begin(h.right), std::end(h.right), v);
    v[dac] += dac == 4 ? 1000 : 40;
    setDacs(v);
    r = step();
    const double early = r[102] / (3200 * gainStep), late = r[399] / (3200 * gainStep);
    if (dac == 5) {
      EXPECT_NEAR(late, 1 + h.trimSensitivity * 40, 1e-3);
      EXPECT_NEAR(early, late, 1e-3);
    } else {
      EXPECT_GT(std::fabs(early - 1), 0.02) << "dac " << dac;
      EXPECT_NEAR(late, 1.0, dac == 2 || dac == 3 ? 0.02 : 1e-3) << "dac " << dac;
    }
  }
}

// A step entering at the probe output passes the fast and the slow feedback compensation: each
// DAC pair adds 0.3 (128 - series) / feedback times a low pass of its tau range's reference x
// 256 / feedback, which the square-wave fit reads as its time constant, an exponential of
// -amplitude and a base of 1 + amplitude. Series DACs at 128 add nothing: no exponential.
TEST_F(ServiceBenchPaths, FeedbackCompensationGivesItsDacsTimeConstantAndAmplitude) {
  SetBench(Bench{});
  amp->setCell(SimKorvAmplifier::ModelCircuit(2));
  KorvControl::SetTestMode(1);  // ProbeOut
  Mux(Mx::kFilter1);
  struct Case {
    bool fastRange, slowRange;
    int32_t ff, fs, sf, ss;
    double dt, tau, amplitude;
  };
  const Case cases[] = {
      {false, false, 64, 160, 255, 128, 5e-6, 8.2e-6 * 256 / 64, -0.15},
      {true, false, 255, 0, 255, 128, 5e-6, 58e-6 * 256 / 255, 0.3 * 128 / 255},
      {false, false, 255, 128, 64, 160, 4e-5, 100e-6 * 256 / 64, -0.15},
      {false, true, 255, 128, 255, 0, 1e-4, 1e-3 * 256 / 255, 0.3 * 128 / 255},
      {true, true, 255, 128, 255, 128, 5e-6, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ff << " " << c.fs << " " << c.sf << " " << c.ss);
    Korv4Board::SetBit(26, 2, c.fastRange);
    Korv4Board::SetBit(26, 3, c.slowRange);
    Korv4Board::SendSwitch(26);
    const int32_t dacs[4] = {c.ff, c.fs, c.sf, c.ss};
    for (int32_t i = 0; i < 4; ++i) Korv4Board::WriteDac8(i, dacs[i]);
    Flush();
    // FILTER1 shows Filter 1 ahead of the output gain: the path passes the probe output at 1.
    const double step = 1;
    double tau = 0, a = 0, base = 0;
    const bool fit = ADMeasure::MeasureTau(S().ExtStimDa, S().AdTest, 3.0, c.dt, 2, true, tau, a,
                                           base);
    if (c.tau == 0) {
      EXPECT_FALSE(fit);
      EXPECT_NEAR(AmplMeasure::MeasureGain(S().ExtStimDa, S().AdTest, 3.0, true, true), step,
                  0.002 * step);
      continue;
    }
    ASSERT_TRUE(fit);
    EXPECT_NEAR(base / step, 1 + c.amplitude, 0.01);
    EXPECT_NEAR(tau, c.tau, 0.02 * c.tau);
    // The interface takes its AD samples a little before the DA's: the fit, extrapolating to
    // the first sample, reads the amplitude up to 15 % high at the shortest time constant.
    EXPECT_NEAR(a / step, -c.amplitude, 0.025);
    EXPECT_GT(a / step * -c.amplitude, 0);
  }
}

// The CC offset calibration, which knows nothing of the bench, recovers the bench's CC offset
// null from the current monitor; and a unit's channel offset shows on its channel alone.
TEST_F(ServiceBenchPaths, CcStimulusOffsetIsFoundByItsCalibration) {
  Bench b;
  b.ccOffsetNull = 2710.0;
  b.ccOffsetVoltsPerCount = 1e-3;
  b.adOffsets = {{S().AdVoltage, 0.125}};
  SetBench(b);
  amp->setCell(SimKorvAmplifier::ModelCircuit(2));
  KorvControl::SetMode(2);
  Flush();
  ASSERT_EQ(amp->clampMode(), 2);
  Korv4Board::SetCcGainDac(2048);
  Flush();
  double mean = 0, noise = 0;
  ASSERT_TRUE(AmplMeasure::MeanAndNoise(S().AdCurrent, 500, mean, noise, false));
  EXPECT_NEAR(mean, (2048 - 2710.0) * 1e-3, 0.001);
  Korv4CCOffsetCal::Run();
  EXPECT_NEAR(Scale().CCGainDac[S().CcGainIndex & 3], 2710.0, 2.0);
  EXPECT_NEAR(amp->reg(15), 2710.0, 2.0);
  // In voltage clamp the DAC has no say.
  KorvControl::SetMode(1);
  Flush();
  ASSERT_TRUE(AmplMeasure::MeanAndNoise(S().AdCurrent, 500, mean, noise, false));
  EXPECT_NEAR(mean, 0.0, 0.001);
  double withOffset = 0, current = 0;
  ASSERT_TRUE(AmplMeasure::MeanAndNoise(S().AdVoltage, 500, withOffset, noise, false));
  b.adOffsets.clear();
  SetBench(b);
  ASSERT_TRUE(AmplMeasure::MeanAndNoise(S().AdVoltage, 500, mean, noise, false));
  EXPECT_NEAR(withOffset - mean, 0.125, 0.001);
  ASSERT_TRUE(AmplMeasure::MeanAndNoise(S().AdCurrent, 500, current, noise, false));
  EXPECT_NEAR(current, 0.0, 0.001);
}

// The compensations realise their nominal values bowed by their linearisation: exact at both
// ends of their DAC, off by the bow at mid-scale, and the cell model sees the bowed value.
TEST_F(ServiceBenchPaths, CompensationDacsFollowTheirLinearisation) {
  Bench b;
  b.cslowBow = 0.06;
  b.gseriesBow = -0.04;
  b.leakBow = 0.1;
  KorvControl::SetCSlowRange(1);
  Flush();
  struct Circuit {
    void (*set)(int32_t);
    double (SimKorvAmplifier::*value)(int32_t) const;
    double bow;
  };
  const Circuit circuits[] = {{&Korv4Board::SetCSlowDac, &SimKorvAmplifier::cslow, b.cslowBow},
                              {&Korv4Board::SetGSeriesDac, &SimKorvAmplifier::gseries, b.gseriesBow},
                              {&Korv4Board::SetLeakDac, &SimKorvAmplifier::leak, b.leakBow}};
  for (const Circuit& c : circuits)
    for (int32_t dac : {1, 1024, 2048, 3000, 4095}) {
      c.set(dac);
      Flush();
      amp->clearServiceBench();
      const double nominal = (amp.get()->*c.value)(0);
      SetBench(b);
      const double bowed = (amp.get()->*c.value)(0);
      ASSERT_NE(nominal, 0.0) << dac;
      const double u = dac / 4095.0;
      EXPECT_NEAR(bowed / nominal, 1 + c.bow * 4 * u * (1 - u), 1e-12) << dac;
    }
}

class ServiceMeasures : public ServiceBenchFixture {};

TEST_F(ServiceMeasures, RegisterStepLatchesItsWordAtTheIndex) {
  const int32_t w = 0x5A;
  std::vector<int16_t> buffer(40, 0);
  amp->clearRecords();
  ASSERT_TRUE(TestMath::AcquireWithRegisterStep(32, 11, w, S().AdTest, 1e-4, 40, buffer.data(), 39));
  const std::vector<int16_t> played = sim.daOutput(TestMath::kControlDa);
  ASSERT_GE(played.size(), 40u);
  for (int32_t k = 0; k < 40; ++k)
    EXPECT_EQ(uint16_t(played[size_t(k)]),
              k == 11 ? uint16_t(((w | 0x8000) & ~0x4000) + 32 * 256) : uint16_t((w | 0xC000) + 32 * 256))
        << "sample " << k;
  std::vector<SimKorvAmplifier::Latch> step;
  for (const auto& l : amp->latches())
    if (l.word == uint16_t(32 * 256 + w)) step.push_back(l);
  ASSERT_EQ(step.size(), 1u);
  EXPECT_EQ(step[0].sample, 11);
  EXPECT_EQ(amp->runs()[size_t(step[0].run)].samples, 40);
  EXPECT_EQ(amp->reg(32), w & 0xF);
  EXPECT_EQ(amp->reg(33), w >> 4);
  // An index outside the run is refused before anything is played.
  const size_t runs = amp->runs().size();
  EXPECT_FALSE(TestMath::AcquireWithRegisterStep(32, 40, w, S().AdTest, 1e-4, 40, buffer.data(), 39));
  EXPECT_FALSE(TestMath::AcquireWithRegisterStep(32, 5, w, S().AdTest, 1e-4, 41, buffer.data(), 39));
  EXPECT_EQ(amp->runs().size(), runs);
}

TEST_F(ServiceMeasures, SquareWaveSlopeIsTheIntegratorsRate) {
  Bench b;
  b.integratorRate[0] = 120.0;
  b.integratorRate[1] = 900.0;
  b.integratorTau = 2.0;
  SetBench(b);
  const int32_t da = S().ExtStimDa;
  EXPECT_EQ(TestMath::SquareWaveSlope(da, S().AdTest, 0.0), 1e-10);
  EXPECT_TRUE(amp->runs().empty());
  struct Case {
    int32_t cap, code;
    double rate, amplitude;
  };
  const Case cases[] = {{2, Mx::kPf1, 120.0, 1.0}, {3, Mx::kPf10, 900.0, 0.3}, {2, Mx::kPf1, 120.0, -2.0}};
  for (const Case& c : cases) {
    TestIntegrator(c.cap);
    Mux(c.code);
    Boards::SetDacVolts(da, 0.7);
    const double slope = TestMath::SquareWaveSlope(da, S().AdTest, c.amplitude);
    // Rise over 25 samples in each half period, twice, over amplitude x 10 x 0.1 ms x 50.
    const double expected = 2 * c.rate * 25 * 1e-4 / (10 * 1e-4 * 50);
    EXPECT_NEAR(slope, expected, 0.01 * expected) << "cap " << c.cap;
    EXPECT_EQ(sim.daLevel(da), 0);
  }
}

}  // namespace
