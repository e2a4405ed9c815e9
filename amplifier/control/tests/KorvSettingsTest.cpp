// Clamp and compensation settings: realised values written back, codes outside their range,
// and the simulated amplifier selecting what the record says after each change.
#include <cmath>
#include <functional>

#include "KorvFixture.h"
#include "amplifier/control/ADInit.h"

namespace {

// Single bits, so that a test can combine them for Applied. A bit left out matters too:
// GainAndModeFollowTheirRules omits kKorvSettingsCc10 and expects current clamp to move to gain
// range 1.
constexpr uint16_t kTrueCc = 1 << 8, kKorvSettingsCc10 = 1 << 7, kKorvSettingsCc1 = 1 << 5, kKorvSettingsCc01 = 1 << 4,
                   kExtendedCFast = 1 << 12, kOption0 = 1 << 0;

}  // namespace

class KorvSettings : public KorvFixture {
 protected:
  // Brings the amplifier to a complete state, then drains the words ApplyAll has sent. Without the
  // drain, later checks that Words() is empty would see that traffic.
  void Applied(char letter, uint16_t bits) {
    Start(letter, bits);
    KorvControl::ApplyAll(true);
    Words();
  }
  // Only Mode 2 counts as current clamp; any other mode must show up as clamp mode 1. Filters and
  // compensations are not compared here, so tests that change them read the amplifier themselves.
  void ExpectAmplifierFollows() {
    EXPECT_TRUE(ImageMatchesShadow());
    EXPECT_EQ(amp->clampMode(), S().Mode == 2 ? 2 : 1);
    EXPECT_EQ(amp->gainRange(), S().GainRange);
    EXPECT_DOUBLE_EQ(amp->gain(), S().Gain);
  }
};

TEST_F(KorvSettings, ToDacClipsAndWritesTheRealisedValueBack) {
  // A 12-bit code ends at 4095, so 1.0 x 10240 is clipped and the value becomes about 0.4. The row
  // 0.5 / 10240 gives code 1 but keeps its value instead of becoming 1 / 10240: the write-back
  // shows clipping, not rounding. NaN gives code 0 and value 0.
  const struct {
    int32_t bits;
    double value, scale;
    int32_t code;
    double realised;
  } cases[] = {{12, 1.0, 10240, 4095, 4095.000000000001 / 10240},
               {8, 0.5, 100, 50, 0.5},
               {8, -1, 10, 0, 0},
               {8, 2.555, 100, 255, 2.55},
               {12, 0.5 / 10240, 10240, 1, 0.5 / 10240},
               {12, std::nan(""), 1, 0, 0}};
  for (const auto& c : cases) {
    double v = c.value;
    EXPECT_EQ(KorvControl::ToDac(c.bits, v, c.scale), c.code) << c.value;
    EXPECT_DOUBLE_EQ(v, c.realised) << c.value;
  }
}

TEST_F(KorvSettings, CompensationsRealiseWhatTheHardwareCan) {
  Applied('T', kTrueCc);
  // The request is far above the reachable total, which stops near 15.9 pF; both parts must still
  // carry a share.
  KorvControl::SetCFastTotal(1e-9);
  EXPECT_NEAR(S().CFast1 + S().CFast2, 1.59e-11, 2e-14);
  EXPECT_GT(S().CFast1, 0);
  EXPECT_GT(S().CFast2, 0);
  // Register 14 counts down from 2047 in steps of 0.1 mV: the limit 0.2047 V gives code 0, and
  // -0.01234 V is rounded to -0.0123 V, which gives 2047 + 123 = 2170.
  KorvControl::SetLfvcTarget(0.3);
  EXPECT_DOUBLE_EQ(S().LfvcVMemb, 0.2047);
  EXPECT_EQ(Shadow(14), 0);
  KorvControl::SetLfvcTarget(-0.01234);
  EXPECT_DOUBLE_EQ(S().LfvcVMemb, -0.0123);
  EXPECT_EQ(Shadow(14), 2047 + 123);
  // Written straight into the record to give the limit known inputs: 2e-6 x 1e-7 / 1e-11 is 0.02,
  // so a request of 0.99 is cut to about 0.929.
  S().CSlow = 1e-11;
  S().GSeries = 1e-7;
  // The stability limit 1 - 0.5 sqrt(2e-6 G / C) holds a larger request back; 0.9 lies below it.
  double f = KorvControl::SetRsCompensation(0.99, 0, false);
  EXPECT_NEAR(f, 1 - 0.5 * std::sqrt(0.02), 5e-4);
  EXPECT_DOUBLE_EQ(S().RsFraction, f);
  f = KorvControl::SetRsCompensation(0.9, 0, false);
  EXPECT_NEAR(f, 0.9, 5e-4);
  EXPECT_DOUBLE_EQ(S().RsFractionSet, S().RsResistance * 1e-7);
  double freq = 1000;
  KorvControl::ProgramFilter2(freq, 0);
  EXPECT_EQ(Shadow(10), 15);  // 1050 x 0.01417
  EXPECT_EQ(Shadow(12), 17);  // 1050 x 0.01589
  EXPECT_NEAR(freq, 1000, 1e-9);
  // The frequency is passed by reference: with kind 1 a request of 50 comes back as 100.
  freq = 50;
  KorvControl::ProgramFilter2(freq, 1);
  EXPECT_NEAR(freq, 100, 1e-9);
  EXPECT_EQ(Shadow(39) & 1, 1);
  KorvControl::SetCSlowRange(1);
  // The realised value is 3e-9 / 67583, about 4.4e-14 F, more than four times the request.
  KorvControl::SetCSlow(1e-14);
  // 1 / (0.01 x 3e-12) is asked for; the table's last range ends at 31 x 2048 + 4095 counts.
  EXPECT_DOUBLE_EQ(S().CSlow, 1 / ((31 * 2048 + 4095) / (10000 * 3e-13)));
  EXPECT_EQ(Shadow(20), 4095);
  Flush();
  EXPECT_NEAR(amp->cslow(), S().CSlow, S().CSlow * 1e-9);
  KorvControl::SetGSeries(2e-8);
  Flush();
  EXPECT_NEAR(amp->gseries(), S().GSeries, S().GSeries * 1e-9);
  KorvControl::SetLeak(1e-9);
  Flush();
  EXPECT_NEAR(amp->leak(), S().GLeak, S().GLeak * 1e-9);
  KorvControl::SetHolding(0.05);
  EXPECT_NEAR(S().VHold, 0.05, 1e-4);
  EXPECT_NEAR(amp->holdingVolts(), S().VHold, 1e-9);
  ExpectAmplifierFollows();
  // While ExtStimRangeOn is set, asking for range 1 ends in range 3. The low bits of register 42
  // then hold 2, so the register code is not the range index.
  S().ExtStimRangeOn = 1;
  KorvControl::SetCSlowRange(1);
  EXPECT_EQ(S().CSlowRange, 3);
  EXPECT_EQ(Shadow(42) & 3, 2);
  EXPECT_TRUE(ImageMatchesShadow());
}

TEST_F(KorvSettings, GainAndModeFollowTheirRules) {
  Applied('T', kExtendedCFast | kKorvSettingsCc1 | kKorvSettingsCc01);
  S().CFastExtended = 1;
  // Range 2 is not available while CFastExtended is set: from range 0 the request changes nothing,
  // and repeating it after range 2 was selected with the flag clear falls back to 1.
  KorvControl::SetGainRange(0);
  KorvControl::SetGainRange(2);
  EXPECT_EQ(S().GainRange, 0);
  S().CFastExtended = 0;
  KorvControl::SetGainRange(2);
  S().CFastExtended = 1;
  KorvControl::SetGainRange(2);
  EXPECT_EQ(S().GainRange, 1);
  ExpectAmplifierFollows();
  KorvControl::SetRsOn(true);
  EXPECT_EQ(S().RsOn, 1);
  S().CFastExtended = 0;
  // RsOn was accepted at gain range 1; at range 2 the same request must leave both the record and
  // bit 1 of register 38 off.
  KorvControl::SetGainRange(2);
  KorvControl::SetRsOn(true);
  EXPECT_EQ(S().RsOn, 0);
  EXPECT_EQ(Shadow(38) & 2, 0);

  const double gain = S().Gain;
  KorvControl::SetGainStep(6);
  EXPECT_EQ(Korv4Measure::State(), 25);
  EXPECT_DOUBLE_EQ(S().Gain, gain);
  KorvControl::SetGainStep(3);
  EXPECT_DOUBLE_EQ(S().Gain, 5e10 * 10);
  ExpectAmplifierFollows();

  // Filter 0 is chosen before the switch because current clamp takes filter 2; with equal filters,
  // the check after returning to voltage clamp would prove nothing.
  KorvControl::SetFilter1(0);
  KorvControl::SetMode(2);  // without 10/100 pA/mV ranges
  EXPECT_EQ(S().GainRange, 1);
  EXPECT_EQ(S().Filter1, 2);
  EXPECT_DOUBLE_EQ(S().Filter1Frequency, 10000);
  ExpectAmplifierFollows();
  EXPECT_DOUBLE_EQ(amp->filter1(), 10000);
  KorvControl::SetMode(1);
  EXPECT_EQ(S().Filter1, 0);  // voltage clamp takes its own filter back
  ExpectAmplifierFollows();
}

TEST_F(KorvSettings, CurrentClampGainsAndOptionSwitches) {
  Applied('T', kKorvSettingsCc10 | kKorvSettingsCc1 | kKorvSettingsCc01 | kOption0);
  KorvControl::SetMode(2);
  KorvControl::SetCcGain(3);
  EXPECT_EQ(S().CcGainIndex, 3);
  EXPECT_EQ(S().CcRangeHigh, 1);
  EXPECT_EQ(S().GainRange, 0);
  EXPECT_TRUE(amp->ccRangeHigh());
  ExpectAmplifierFollows();
  KorvControl::SetCcGain(0);
  EXPECT_EQ(S().CcGainIndex, 0);
  EXPECT_FALSE(amp->ccRangeHigh());
  ExpectAmplifierFollows();
  // Switching on sets bit 1 of register 39 while the record field reads 0, so the two cannot be
  // compared directly.
  KorvControl::SetOption0Switch(true);
  EXPECT_EQ(Shadow(39) & 2, 2);
  EXPECT_EQ(S().Option0Switch, 0);
  EXPECT_TRUE(ImageMatchesShadow());
}

TEST_F(KorvSettings, CodesOutsideTheirRangeChangeNothing) {
  Applied('T', kTrueCc);
  const std::pair<const char*, std::function<void()>> refusals[] = {
      {"SetMode(3)", [] { KorvControl::SetMode(3); }},
      {"SetGainRange(3)", [] { KorvControl::SetGainRange(3); }},
      {"SetGainStep(-1)", [] { KorvControl::SetGainStep(-1); }},
      {"SetFilter1(4)", [] { KorvControl::SetFilter1(4); }},
      {"SetFilter2Kind(5)", [] { KorvControl::SetFilter2Kind(5); }},
      {"SetStimPath(3)", [] { KorvControl::SetStimPath(3); }},
      {"SetMux(16)", [] { KorvControl::SetMux(16); }},
      {"SetCSlowRange(4)", [] { KorvControl::SetCSlowRange(4); }},
      {"SetCcRange(2)", [] { KorvControl::SetCcRange(2, true); }},
      {"SetCcGain(4)", [] { KorvControl::SetCcGain(4); }},
      {"SetLfvc(6)", [] { KorvControl::SetLfvc(6); }},
      {"SetRsSpeed(5)", [] { KorvControl::SetRsSpeed(5); }},
      {"SetGainStepBits(3)", [] { Korv4Board::SetGainStepBits(3); }},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.first);
    // State 25 reports a refusal. It is cleared before each call, so that an earlier refusal
    // cannot satisfy the check for this one.
    Korv4Measure::Reset();
    const KorvState before = S();
    uint16_t regs[48];
    std::memcpy(regs, KorvStorage::Registers(), sizeof regs);
    r.second();
    EXPECT_EQ(Korv4Measure::State(), 25);
    EXPECT_EQ(std::memcmp(&before, &S(), sizeof before), 0);
    EXPECT_EQ(std::memcmp(regs, KorvStorage::Registers(), sizeof regs), 0);
    EXPECT_TRUE(Words().empty());
  }
  // These two act partly first: the test mode clears its paths, the test capacitor keeps
  // the refused code.
  Korv4Measure::Reset();
  KorvControl::SetTestMode(7);
  EXPECT_EQ(Korv4Measure::State(), 25);
  EXPECT_EQ(S().TestMode, 0);
  EXPECT_FALSE(Words().empty());
  KorvControl::SetMode(0);
  Words();
  Korv4Measure::Reset();
  // The record keeps the refused code 1, so only the two registers and the empty word list show
  // that the amplifier was not touched.
  const uint16_t r39 = Shadow(39), r42 = Shadow(42);
  KorvControl::SetTestCap(1);
  EXPECT_EQ(Korv4Measure::State(), 25);
  EXPECT_EQ(S().TestCap, 1);
  EXPECT_EQ(Shadow(39), r39);
  EXPECT_EQ(Shadow(42), r42);
  EXPECT_TRUE(Words().empty());
  KorvControl::SetGainRange(2);
  KorvControl::SetTestCap(3);  // at gain range 2 the large capacitor is refused
  EXPECT_EQ(S().TestCap, 2);
  EXPECT_TRUE(ImageMatchesShadow());
}

TEST_F(KorvSettings, BoardModelsAndUnknownBoardKinds) {
  AmplDescription& d = AmplTypes::Description();
  Boards::Close();
  ADInit::SetModel(2, 3);
  EXPECT_EQ(d.Type, 0);
  EXPECT_EQ(d.Korv4Addressing, 1);
  ADInit::SetModel(5, 4);
  EXPECT_EQ(d.AdBoardKind, 3);
  EXPECT_EQ(d.OptionLetter, 'R');
  EXPECT_EQ(Boards::BoardKind(), 3);
  // Selecting the same model again must not fetch the corrections a second time, which the counter
  // shows.
  const int32_t fetches = ADInit::CorrectionFetches();
  ADInit::SetModel(5, 4);
  EXPECT_EQ(ADInit::CorrectionFetches(), fetches);
  d.ProbeCount = 1;
  d.HasMorx7 = 1;
  ADInit::SetInitParameters();
  EXPECT_EQ(d.DigOutLast, 5);
  EXPECT_EQ(d.DigOutLimit, 13);
  EXPECT_EQ(Fatal(), "");

  const std::pair<std::function<void()>, const char*> fatal[] = {
      {[] {
         Boards::SelectBoardKind(0);
         ADInit::GetBoardType();
       },
       "Korv4AD.GetBoardType() - unknown AD-board."},
      {[] { ADInit::SetBoardType(2); }, "ADInit.SetBoardType() - unknown AD-board."},
      {[] {
         double a, b, c, e;
         ADInit::GetCorrections(1, a, b, c, e);
       },
       "ADInit.GetCorrections() - unknown AD-board."},
  };
  for (const auto& f : fatal) {
    // The fatal text is captured instead of ending the process, so several cases can run in one
    // test; clearing it first ties each message to its own call.
    Fatal().clear();
    f.first();
    EXPECT_EQ(Fatal(), f.second);
  }
  // Without an AD board there is nothing to correct, and no reason to end the program.
  Fatal().clear();
  // The three corrections start at 1, so a sum of 0 shows that the call has overwritten them.
  double t = 1, a = 1, b = 1, sign = 0;
  ADInit::GetCorrections(5, t, a, b, sign);
  EXPECT_EQ(Fatal(), "");
  EXPECT_EQ(t + a + b, 0);
}
