// The service bench's chirp filters measured with a sine at each corner: a second-order
// section answers with its Q there, the kind switch moves the Filter 2 corners, the IMon2 AD
// reads both sections and the offset DAC, and nothing changes while the filters are off.
#include <cmath>
#include <string>

#include "ServiceBenchFixture.h"
#include "amplifier/control/ADInit.h"
#include "amplifier/control/AmplMeasure.h"

namespace {

using ChirpBench = SimKorvAmplifier;

class ServiceBenchChirp : public ServiceBenchFixture {
 protected:
  void SetUp() override {
    ServiceBenchFixture::SetUp();
    bench.filters.on = true;
    bench.filters.filter1Corner[0] = 2e6;  // Filter 1 out of the band
  }
  // Gain of a sine of frequency f from da to ad, n points a period (the interface's sample
  // interval, 1 / (n f), a multiple of 5 us).
  double SineGain(int32_t da, int32_t ad, double f, int32_t n = 40) {
    double gain = 0, phase = 0;
    AmplMeasure::GainAndPhase(da, ad, 1.0, 1 / (n * f), n, 8, gain, phase, true, true);
    return gain;
  }
  // The Filter 2 path from the OutAmp test path through the current monitor.
  void Filter2Path(int32_t dac, bool kindSwitch, int32_t mux) {
    SetBench(bench);
    KorvControl::SetGainStep(0);
    KorvControl::SetTestMode(2);  // OutAmp
    KorvControl::SetFilter1(0);
    KorvControl::SetStimPath(0);  // Filter 2 from the current monitor
    Korv4Board::SetFilter2DacsA(dac);
    Korv4Board::SetFilter2DacsB(dac);
    Korv4Board::SetButterworth(kindSwitch);
    Mux(mux);
  }
  ChirpBench::ServiceBench bench;
};

// |H| of a second-order low pass of corner f0 and quality q at f.
double ChirpLowPass(double f, double f0, double q) {
  const double x = f / f0;
  return 1 / std::sqrt((1 - x * x) * (1 - x * x) + x * x / (q * q));
}

TEST_F(ServiceBenchChirp, EachFilter2SectionAnswersWithItsQAtItsCorner) {
  ChirpBench::ChirpFilters& c = bench.filters;
  // Corners of 5000 and 2500 Hz at DAC 50 with the kind switch on, halved with it off.
  c.countsPerHz[0] = 0.01;
  c.countsPerHz[1] = 0.02;
  c.kindOffFactor[0] = c.kindOffFactor[1] = 2;
  c.q[0][0] = 0.52, c.q[0][1] = 0.6, c.q[1][0] = 0.8, c.q[1][1] = 1.3;
  const Korv4Calibrate::Channels ch = Korv4Calibrate::Roles();
  struct Case {
    int32_t dac;
    bool kindSwitch;
  };
  for (const Case k : {Case{50, true}, Case{50, false}, Case{5, true}}) {
    SCOPED_TRACE(testing::Message() << k.dac << " " << k.kindSwitch);
    const int kind = k.kindSwitch ? 1 : 0;
    double corner[2];
    for (int i = 0; i < 2; ++i)
      corner[i] = k.dac / (c.countsPerHz[i] * (kind ? 1 : c.kindOffFactor[i]));
    // F2POL1 carries the first section.
    Filter2Path(k.dac, k.kindSwitch, ChirpBench::kF2Pol1);
    EXPECT_NEAR(SineGain(ch.testDa, ch.muxAd, corner[0]), c.q[0][kind], 0.02 * c.q[0][kind]);
    // The IMon2 AD both, through the output stage.
    const double both = ChirpLowPass(corner[1], corner[0], c.q[0][kind]) * c.q[1][kind];
    EXPECT_NEAR(SineGain(ch.testDa, ch.imon2Ad, corner[1]), std::fabs(c.outputGain) * both,
                0.02 * both);
  }
}

TEST_F(ServiceBenchChirp, StimulusFilterAndOffsetDacAndTheFiltersOff) {
  bench.filters.stimCorner[0] = 5e3;
  bench.filters.stimCorner[1] = 2e3;
  bench.filters.stimQ[0] = 0.6, bench.filters.stimQ[1] = 0.9;
  bench.filters.offsetVoltsPerCount = 0.01;
  const Korv4Calibrate::Channels ch = Korv4Calibrate::Roles();
  SetBench(bench);
  Mux(ChirpBench::kVmon);
  for (int on = 0; on < 2; ++on) {
    SCOPED_TRACE(on);
    KorvControl::SetStimFilter(on == 1);
    Flush();
    EXPECT_NEAR(SineGain(ch.stimDa, ch.muxAd, bench.filters.stimCorner[on], on ? 50 : 40),
                bench.filters.stimQ[on], 0.02 * bench.filters.stimQ[on]);
  }

  // The offset DAC moves the IMon2 AD by its volts per count from its null.
  Filter2Path(50, true, ChirpBench::kGnd);
  double mean = 0, noise = 0;
  for (const int32_t code : {0, 128, 255}) {
    SCOPED_TRACE(code);
    Korv4Board::SetStimPathDac(code);
    Flush();
    ASSERT_TRUE(AmplMeasure::MeanAndNoise(ch.imon2Ad, 200, mean, noise, false));
    EXPECT_NEAR(mean, (code - bench.filters.offsetNull) * 0.01, 2e-3);
  }

  // Off, the same paths are flat again.
  bench.filters.on = false;
  SetBench(bench);
  Mux(ChirpBench::kVmon);
  KorvControl::SetStimFilter(true);
  Flush();
  EXPECT_NEAR(SineGain(ch.stimDa, ch.muxAd, 2e3, 50), 1.0, 0.02);
}

// Routed without its filters, Filter 2 still takes the source the control model selects, flat
// and with its source's sign; F2POL1 shows its input through the inverting first section. The
// OutAmp path reads inverted on the current monitor. Not routed, the IMon2 AD is the current
// monitor alone.
TEST_F(ServiceBenchChirp, Filter2RoutedWithoutItsFiltersTakesItsSource) {
  bench.filters.on = false;
  bench.testDacTap = true;
  const Korv4Calibrate::Channels ch = Korv4Calibrate::Roles();
  struct Case {
    const char* name;
    bool routed;
    int32_t source, testPath, mux;
    bool imon2;
    double gain;
  };
  const Case cases[] = {
      {"the current monitor on F2POL1", true, 0, 2, ChirpBench::kF2Pol1, false, 1},
      {"the current monitor on the IMon2 AD", true, 0, 2, ChirpBench::kF2Pol1, true, -1},
      {"the mux output on the IMon2 AD", true, 1, 0, ChirpBench::kTestDac, true, 1},
      {"not routed", false, 1, 0, ChirpBench::kTestDac, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bench.filters.filter2Routed = c.routed;
    SetBench(bench);
    KorvControl::SetGainStep(0);
    KorvControl::SetTestMode(c.testPath);
    KorvControl::SetStimPath(c.source);
    Mux(c.mux);
    const int32_t ad = c.imon2 ? ch.imon2Ad : ch.muxAd;
    EXPECT_NEAR(AmplMeasure::MeasureGain(ch.testDa, ad, 5.0, true, !c.imon2), c.gain, 0.01);
  }
}

// On a unit of two amplifiers the filters answer from the registers of the board the board
// select picks: each board's Filter 2 has its own corner.
TEST_F(ServiceBenchChirp, EachBoardsFilterAnswersOnItsOwnSettings) {
  SimKorvAmplifier::Channels wired;
  wired.testDa = S().ExtStimDa;
  wired.stimDa = S().StimDa;
  wired.adTest = S().AdTest;
  wired.adCurrent = S().AdCurrent;
  wired.adVoltage = S().AdVoltage;
  sim.attachDevice(nullptr);
  amp = std::make_unique<SimKorvAmplifier>('T', 2);
  amp->setChannels(wired);
  sim.attachDevice(amp.get());
  const Korv4Calibrate::Channels ch = Korv4Calibrate::Roles();
  const ChirpBench::ChirpFilters& c = bench.filters;
  const int32_t dacs[2] = {50, 10};
  // Both boards set up alike with the board select open to all, then the second board's
  // Filter 2 DACs on their own.
  Korv4Board::SelectBoard(-1);
  KorvControl::ApplyAll(false);
  Filter2Path(dacs[0], true, ChirpBench::kF2Pol1);
  Flush();
  Korv4Board::SelectBoard(1);
  Korv4Board::SetFilter2DacsA(dacs[1]);
  Korv4Board::SetFilter2DacsB(dacs[1]);
  Flush();
  for (int32_t b : {1, 0}) {
    SCOPED_TRACE(b);
    Korv4Board::SelectBoard(b);
    Flush();
    const double corner = dacs[b] / c.countsPerHz[0];
    EXPECT_NEAR(SineGain(ch.testDa, ch.muxAd, corner), c.q[0][1], 0.02 * c.q[0][1]);
  }
}

// Between two runs the filters settle on what the DA holds: a level set and read at once, as
// the unit's start reads its mux gain, is the level, and the low Filter 2 corner that the
// interface's turnaround alone leaves unsettled is settled after a wait.
TEST_F(ServiceBenchChirp, TheFiltersSettleBetweenRuns) {
  const Korv4Calibrate::Channels ch = Korv4Calibrate::Roles();
  bench.filters.stimCorner[1] = 2e3;
  SetBench(bench);
  Mux(ChirpBench::kVmon);
  KorvControl::SetStimFilter(true);
  Flush();
  for (const double level : {1.0, -1.0, 0.5}) {
    SCOPED_TRACE(level);
    ADInit::SetDacVolts(ch.stimDa, level, false);
    EXPECT_NEAR(ADInit::ReadAdcVolts(ch.muxAd, false), level, 2e-3);
  }
  ADInit::SetDacVolts(ch.stimDa, 0, false);

  // Filter 2 at 100 Hz from the multiplexer output, which shows the stimulus DA.
  struct Case {
    double wait;
    bool settled;
  };
  for (const Case c : {Case{0, false}, Case{0.1, true}}) {
    SCOPED_TRACE(c.wait);
    Filter2Path(1, true, ChirpBench::kVmon);
    KorvControl::SetStimPath(1);  // Filter 2 from the multiplexer output
    KorvControl::SetStimFilter(false);
    Flush();
    ADInit::SetDacVolts(ch.stimDa, 0, false);
    DateTime::Wait(0.2);
    ADInit::ReadAdcVolts(ch.imon2Ad, false);
    ADInit::SetDacVolts(ch.stimDa, 1.0, false);
    DateTime::Wait(c.wait);
    const double read = std::fabs(ADInit::ReadAdcVolts(ch.imon2Ad, false));
    if (c.settled)
      EXPECT_NEAR(read, 1.0, 2e-3);
    else
      EXPECT_LT(read, 0.9);
  }
}


// The FILTER1 code taps Filter 1's output ahead of the output gain stage, with the filters in
// place or not: it reads the probe output at gain 1 whichever output gain is set, while the
// current monitor (IMON) carries that gain.
TEST_F(ServiceBenchChirp, Filter1IsTappedAheadOfTheOutputGain) {
  const Korv4Calibrate::Channels ch = Korv4Calibrate::Roles();
  struct Case {
    int32_t gainStep;
    double factor;
  };
  for (const bool filters : {true, false})
    for (const Case c : {Case{0, 1}, Case{1, 2}, Case{3, 10}}) {
      SCOPED_TRACE(std::to_string(c.gainStep) + (filters ? " filters" : ""));
      bench.filters.on = filters;
      SetBench(bench);
      KorvControl::SetGainStep(c.gainStep);
      KorvControl::SetTestMode(1);  // ProbeOut
      KorvControl::SetFilter1(2);
      Mux(ChirpBench::kFilter1);
      EXPECT_NEAR(AmplMeasure::MeasureGain(ch.testDa, ch.muxAd, 0.4, true, true), 1.0, 0.01);
      Mux(ChirpBench::kImon);
      EXPECT_NEAR(AmplMeasure::MeasureGain(ch.testDa, ch.muxAd, 0.4, true, true), c.factor,
                  0.01 * c.factor);
    }
}

}  // namespace
