// The shared routines of the KORV 4 calibration on the service bench: the error state, the
// clamps and constants, the reference factor, the gain measurement with automatic amplitude
// (and its end on a path that never settles on one), the wait for the test integrator and the
// search of the probe offset DAC.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "amplifier/sim/tests/ServiceBenchFixture.h"

namespace {

using Bench = SimKorvAmplifier::ServiceBench;
using Mx = SimKorvAmplifier::MuxCode;

// Copies the bytes so that two constants can be compared bit for bit. A double comparison with a
// tolerance would hide a difference in the last places, and the last places are what the two
// checks below pin down.
uint64_t CalBits(double x) {
  uint64_t b = 0;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// The error state is static and outlives a test, so it is cleared at the start and again at the
// end. Fail keeps an existing text, while SetErrorText and Abort replace it.
TEST(Korv4CalibrateState, ErrorTextKeepsTheFirstFailure) {
  Korv4Calibrate::ClearError();
  EXPECT_FALSE(Korv4Calibrate::CalFailed());
  EXPECT_STREQ(Korv4Calibrate::CalErrorText(), "");
  Korv4Calibrate::Fail("C-slow out of range");
  Korv4Calibrate::Fail("Filter 2 failed");
  EXPECT_TRUE(Korv4Calibrate::CalFailed());
  EXPECT_STREQ(Korv4Calibrate::CalErrorText(), "C-slow out of range");
  Korv4Calibrate::SetErrorText("set-up text");  // the set-up writes unconditionally
  EXPECT_STREQ(Korv4Calibrate::CalErrorText(), "set-up text");
  Korv4Calibrate::Abort();
  EXPECT_STREQ(Korv4Calibrate::CalErrorText(), "Aborted");
  EXPECT_TRUE(Korv4Calibrate::CalFailed());
  Korv4Calibrate::ClearError();
  // An overlong message is cut to 127 characters instead of being refused; 300 go in here.
  Korv4Calibrate::Fail(std::string(300, 'x').c_str());
  EXPECT_EQ(std::strlen(Korv4Calibrate::CalErrorText()), 127u);
  Korv4Calibrate::ClearError();
}

TEST(Korv4CalibrateState, ClampsConstantsAndFactors) {
  struct Case {
    bool twelve;
    double in;
    int32_t out;
  };
  // 255.6 shows that the limit holds after rounding, as rounding alone would give 256. The last
  // row is the double two steps above 4095, the same value as kDac12FullScale checked below, and
  // it must still come out as 4095.
  const Case cases[] = {{false, -3.2, 0},    {false, 255.6, 255},  {false, 127.5, 128},
                        {false, 12.49, 12},  {true, 4095.4, 4095}, {true, -1.0, 0},
                        {true, 2047.5, 2048}, {true, 4095.000000000001, 4095}};
  for (const Case& c : cases) {
    // The clamps take their argument by reference, so each case needs its own modifiable copy.
    double v = c.in;
    const int32_t r = c.twelve ? Korv4Calibrate::ClampDac12(v) : Korv4Calibrate::ClampDac8(v);
    EXPECT_EQ(r, c.out) << c.in;
    EXPECT_EQ(v, double(c.out)) << c.in;  // written back
  }
  // 4095 is 0x40AFFE0000000000, so this constant lies two representable steps above it. The next
  // one lies two steps below 4094 (0x40AFFC0000000000).
  EXPECT_EQ(CalBits(Korv4Calibrate::kDac12FullScale), 0x40AFFE0000000002ull);
  EXPECT_EQ(CalBits(Korv4Calibrate::kGainTrimLimit), 0x40AFFBFFFFFFFFFEull);
  // Both factors are moved away from 1.0 first, otherwise a reset that did nothing would pass.
  Korv4Calibrate::SetCapFactor(0, 1.3);
  Korv4Calibrate::SetCapFactor(1, 0.8);
  EXPECT_EQ(Korv4Calibrate::ResetCapFactors(), 1.0);
  EXPECT_EQ(Korv4Calibrate::CapFactor(0), 1.0);
  EXPECT_EQ(Korv4Calibrate::CapFactor(1), 1.0);
  KorvControl::SetForceVrefX2(true);
  EXPECT_DOUBLE_EQ(Korv4Calibrate::VrefFactor(), 0.2);
  KorvControl::SetForceVrefX2(false);
  EXPECT_EQ(Korv4Calibrate::VrefFactor(), 1.0);
}

class Korv4CalibrateBench : public ServiceBenchFixture {
 protected:
  // Stimulus peaks of the recorded runs in order, leaving out runs without a stimulus. The front
  // is the starting amplitude, the back the one the measurement settled on, and the size the
  // number of rounds.
  std::vector<double> Amplitudes() const {
    std::vector<double> a;
    for (const auto& r : amp->runs())
      if (r.stimPeak > 0) a.push_back(r.stimPeak);
    return a;
  }
};

TEST_F(Korv4CalibrateBench, ChannelRolesFollowTheControlState) {
  const Korv4Calibrate::Channels c = Korv4Calibrate::Roles();
  EXPECT_EQ(c.stimDa, S().StimDa);
  EXPECT_EQ(c.testDa, S().ExtStimDa);
  EXPECT_EQ(c.muxAd, S().AdTest);
  EXPECT_EQ(c.imon2Ad, S().AdCurrent);
  EXPECT_EQ(c.vmonAd, S().AdVoltage);
  // Changed after the first call to show that Roles reads the control state anew and keeps no
  // copy.
  S().AdTest = 12;
  EXPECT_EQ(Korv4Calibrate::Roles().muxAd, 12);
}

TEST_F(Korv4CalibrateBench, AutoRangeGainStartsByTheExpectedGainAndEndsInRange) {
  struct Case {
    double expected, path, start;
  };
  // The starts fit 5 V divided by the magnitude of the expected gain, limited to 8 V: 5 / 2 = 2.5,
  // 5 / 4 = 1.25, and 5 / 0.25 = 20 becomes 8. Two rows mislead on purpose: with path 0.6 the
  // first response is 2.5 * 0.6 = 1.5 V, too small, and with path 1.5 it is 8 * 1.5 = 12 V, too
  // large.
  const Case cases[] = {{0.25, 0.25, 8.0}, {2.0, 2.0, 2.5}, {2.0, 0.6, 2.5}, {0.25, 1.5, 8.0}, {-4.0, 3.0, 1.25}};
  // The result is divided by the mux gain, so a path of 0.25 must read as 0.5.
  KorvControl::SetMuxGain(0.5);
  for (const Case& c : cases) {
    Bench b;
    b.mux[Mx::kVmon].gain = c.path;
    SetBench(b);
    Mux(Mx::kVmon);
    amp->clearRecords();
    const double g = Korv4Calibrate::AutoRangeGain(c.expected);
    EXPECT_NEAR(g, c.path / 0.5, 0.004 * c.path) << c.expected << "/" << c.path;
    const std::vector<double> a = Amplitudes();
    ASSERT_FALSE(a.empty());
    EXPECT_NEAR(a.front(), c.start, 0.001) << c.expected << "/" << c.path;
    const double response = a.back() * c.path;
    // Below 8 V the final response must lie in the 3 to 7 V window. At the 8 V limit it may stay
    // under it, as with path 0.25, which gives 2 V.
    if (a.back() < 8)
      EXPECT_TRUE(response >= 3 && response < 7) << response;
    else
      EXPECT_LT(c.path, 1.0);
    EXPECT_FALSE(Korv4Calibrate::CalFailed());
  }
  KorvControl::SetMuxGain(1.0);
}

// A dead zone makes the gain depend on the amplitude: 8 V measure 1.25 (10 V of response),
// 4 V then 0.5 (2 V), and 8 V again, for ever. The rounds are counted instead.
TEST_F(Korv4CalibrateBench, AutoRangeGainGivesUpOnAPathWithoutAStableAmplitude) {
  Bench b;
  // Gain 2 with a dead zone of 3 V: 2 * (8 - 3) = 10 V and 2 * (4 - 3) = 2 V, one above the window
  // and one below it.
  b.mux[Mx::kVmon] = {2.0, 0, 0, 0, 3.0};
  SetBench(b);
  Mux(Mx::kVmon);
  amp->clearRecords();
  Korv4Calibrate::AutoRangeGain(2.0);
  EXPECT_EQ(Amplitudes().size(), size_t(Korv4Calibrate::kAutoRangeRounds));
  EXPECT_TRUE(Korv4Calibrate::CalFailed());
  EXPECT_STREQ(Korv4Calibrate::CalErrorText(), "Gain measurement found no stable amplitude");
  // A later failure leaves the first one's text.
  Korv4Calibrate::AutoRangeGain(2.0);
  // The error is seeded with a different text, because two failures of the same measurement carry
  // the same message and could not show which one was kept.
  Korv4Calibrate::ClearError();
  Korv4Calibrate::Fail("first");
  Korv4Calibrate::AutoRangeGain(2.0);
  EXPECT_STREQ(Korv4Calibrate::CalErrorText(), "first");
}

TEST_F(Korv4CalibrateBench, WaitTestIntegratorWaitsForItOnTheClock) {
  struct Case {
    double start, tau, waited;
  };
  // Settles below 2 V after tau ln(start / 2); never with tau 0: gives up after 10 s.
  const Case cases[] = {{1.5, 1.0, 0.0}, {5.0, 1.0, std::log(2.5)}, {5.0, 0.0, 10.0}};
  // For 5 V and tau 1 the wait is ln 2.5, about 0.92 s. The 0.05 s of slack bounds how late the
  // routine may notice that the level is reached.
  for (const Case& c : cases) {
    Bench b;
    b.integratorStart = c.start;
    b.integratorTau = c.tau;
    SetBench(b);
    Mux(Mx::kVmon);
    const double t0 = DateTime::Now();
    Korv4Calibrate::WaitTestIntegrator();
    const double waited = DateTime::Now() - t0;
    EXPECT_GE(waited, c.waited) << c.start << "/" << c.tau;
    EXPECT_LT(waited, c.waited + 0.05) << c.start << "/" << c.tau;
    EXPECT_EQ(S().Mux, Mx::kVmon);  // the mux code is back
    // The register is checked as well as the control state, since the two could disagree after the
    // mux is switched back.
    EXPECT_EQ(amp->reg(41) & 0xF, Mx::kVmon);
    // Running into the 10 s limit ends the wait without raising a calibration error.
    EXPECT_FALSE(Korv4Calibrate::CalFailed());
  }
}

TEST_F(Korv4CalibrateBench, ProbeOffsetSearchFindsTheNullingCode) {
  struct Case {
    int32_t range;
    double null;
    int32_t result;
    bool failed;
  };
  // The result column counts only for the failing rows, whose null lies outside 0 to 4095 and
  // whose search must end at the nearer limit.
  const Case cases[] = {
      {1, 2300.4, 0, false}, {2, 1700.0, 0, false}, {0, 3900.0, 0, false},
      {1, 5000.0, 4095, true}, {1, -600.0, 0, true}};
  for (const Case& c : cases) {
    Korv4Calibrate::ClearError();
    Alerts().clear();
    Bench b;
    b.probeNull = c.null;
    b.probeVoltsPerCount = 2e-5;
    b.mux[Mx::kGnd].offset = 0.003;
    b.mux[Mx::kImon].offset = 0.001;
    b.mux[Mx::kImon].noise = 0.0005;
    SetBench(b);
    amp->setCell(SimKorvAmplifier::ModelCircuit(2));
    KorvControl::SetGainRange(c.range);
    Flush();
    const double step = c.range == 2 ? 10 : 40;
    // The search matches the current monitor reading to the ground reading, so their offsets shift
    // the target. In range 1 that is 0.002 / (2e-5 * 40) = 2.5 counts, making 2302.9 from 2300.4;
    // in range 2 it is 10 counts.
    const double nulling = c.null + (0.003 - 0.001) / (2e-5 * step);
    // Latches from the set-up are skipped, so the count covers this search alone.
    const size_t latches = amp->latches().size();
    const int32_t result = Korv4Calibrate::CalibrateProbeOffset();
    // Each round writes the DAC once, and the result once more.
    int32_t writes = 0;
    for (size_t i = latches; i < amp->latches().size(); ++i) {
      const uint16_t w = amp->latches()[i].word;
      // Matches words with 16 in the high byte and bits 4, 5 and 6 set, such as 0x1070; bit 7 and
      // the low four bits are ignored.
      if ((w >> 8) == 16 && (w & 0x40) && ((w >> 4) & 3) == 3) ++writes;
    }
    EXPECT_LE(writes, Korv4Calibrate::kProbeOffsetRounds + 1);
    if (c.failed) {
      EXPECT_EQ(result, c.result);
      EXPECT_TRUE(Korv4Calibrate::CalFailed());
      ASSERT_EQ(Alerts().size(), 1u);
      EXPECT_EQ(Alerts()[0], "Probe Offset Calibration failed!");
    } else {
      EXPECT_NEAR(result, nulling, 2.0) << c.null;
      EXPECT_FALSE(Korv4Calibrate::CalFailed());
      EXPECT_TRUE(Alerts().empty());
    }
    // Holds for the failing rows too: the limit value that is returned is also the one left in the
    // register.
    EXPECT_EQ(amp->reg(17), uint16_t(result));
    EXPECT_EQ(amp->gainStepFactor(), 1);  // output gain back at x1
  }
  // The service debug log writes nothing at debug level 0.
  EXPECT_EQ(Notebook().find("Probe Offset"), std::string::npos) << Notebook();
  EXPECT_EQ(Notebook().find("iterations"), std::string::npos);
}

}  // namespace
