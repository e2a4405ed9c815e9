// The lock-in's amplifier checks: the calculated calibration estimate against a computation
// written here from the model's formulas, the mismatch reports, the warning latches and the
// mode refusal.
#include "amplifier/control/LockInAmpl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "amplifier/control/AmplAlert.h"
#include "base/ServiceHooks.h"
#include "trees/StimRecords.h"
#include "amplifier/control/tests/LockInEstimateModel.h"

namespace {

// The hooks installed in SetUp are lambdas without captures, so they can't reach a fixture member.
// What they record goes into function-local statics behind these accessors. The statics outlive a
// single test, which is why SetUp clears them first.
std::vector<std::string>& LockInAmplBoxes() {
  static std::vector<std::string> b;
  return b;
}
// Every write hook appends to this one string, so a test can search for a whole notebook line
// however many calls it took to write it.
std::string& Notes() {
  static std::string n;
  return n;
}
std::string& LockInAmplErrors() {
  static std::string e;
  return e;
}

// Lock-in settings, hooks and links are globals of the process. SetUp therefore rebuilds them for
// each test, and the tests start from `rec` and change only the fields they are about.
class LockInAmplTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LockInAmplBoxes().clear();
    Notes().clear();
    LockInAmplErrors().clear();
    ServiceHooks::Table t{};
    t.writeString = [](const char* s) { Notes() += s; };
    t.writeLine = [](const char* s) { Notes() += std::string(s) + "\n"; };
    t.writeLn = [] { Notes() += "\n"; };
    t.writeChar = [](char c) { Notes() += c; };
    // Width and decimals arrive as arguments and a blank follows the number: 1.5 with w = 8 and d
    // = 2 is noted as four blanks, "1.50" and one blank.
    t.writeFixed = [](double v, int32_t w, int32_t d) {
      char b[64];
      std::snprintf(b, sizeof b, "%*.*f ", w, d, v);
      Notes() += b;
    };
    t.writeError = [](const char* s) { LockInAmplErrors() += std::string(s) + "\n"; };
    ServiceHooks::Install(t);
    AmplAlert::prompts() = AmplAlert::Prompts{};
    AmplAlert::prompts().ok = [](const char* s) { LockInAmplBoxes().push_back(s); };
    // The four parts are joined with '|', so an empty last part shows as a trailing '|'. The
    // expected text in BandwidthsCompareInHundredsOfHertz ends that way.
    AmplAlert::prompts().big = [](const char* a, const char* b, const char* c, const char* d) {
      LockInAmplBoxes().push_back(std::string(a) + "|" + b + "|" + c + "|" + d);
    };
    AmplAlert::prompts().beep = [] {};
    LockInAmpl::links() = LockInAmpl::Links{};
    // Kind 0 is one for which SetMode accepts mode 2; PiecewiseLinearOnlyForTheKorv4Family
    // switches to kind 1 to see it refused.
    LockInAmpl::links().amplKind = [] { return uint8_t(0); };
    // The links are in place before InitModule runs. Params and Working are replaced by their
    // defaults after it, so no value a previous test left there survives into this one.
    LockInAmpl::InitModule();
    LockInAmpl::params() = LockInAmpl::Params{};
    LockInAmpl::working() = LockInAmpl::Working{};
    LockInAmpl::ResetCalibratedSettings(true);
    rec = AmplSettingsRec{};
    rec.AdCurrent = 3;   // IMON2
    rec.AdTest = 1;      // IMON1
    rec.Filter2Bandwidth = 2300;
    rec.Filter2Frequency = 3000;
    rec.Mux = 5;
    rec.CSlowRange = 1;
    // In LockInEstimateModel the first value is a plain delay that moves only the phase. The other
    // two are time constants of poles, which lower the attenuation as well.
    rec.AdCorrections[0] = 1.2e-6;
    rec.AdCorrections[1] = 3.4e-6;
    rec.AdCorrections[2] = 5.6e-6;
    LockInAmpl::params().ReadChannel = 3;
  }
  // Hooks, prompts and links go back to their defaults, so that the next user of these globals in
  // the process does not write into this file's recorders.
  void TearDown() override {
    ServiceHooks::InstallDefault();
    AmplAlert::prompts() = AmplAlert::Prompts{};
    LockInAmpl::links() = LockInAmpl::Links{};
  }
  AmplSettingsRec rec{};
};

// The grid has 4 * 3 * 3 * 2 * 2 * 3 * 4 * 3 = 5184 combinations at sines of 2000, 1000 and 250
// Hz. Each one is either compared with LockInEstimateModel or expected to be refused.
TEST_F(LockInAmplTest, EstimateMatchesTheModelOverAGridOfSettings) {
  int cases = 0;
  for (int f1 = 0; f1 <= 3; ++f1)
    for (int gain = 0; gain <= 2; ++gain)
      for (double period : {5e-4, 1e-3, 4e-3})
        for (int stim = 0; stim <= 1; ++stim)
          for (int input : {3, 1})
            for (int resp = 0; resp <= 2; ++resp)
              for (int model : {0, 1, 2, 3})
                for (int type : {2, 3, 4}) {
                  rec.Filter1 = uint8_t(f1);
                  rec.GainRange = uint8_t(gain);
                  rec.StimFilter = uint8_t(stim);
                  rec.Filter2Kind = uint8_t(resp);
                  // The type code reaches the model in two places: a constant phase term of -2, 0
                  // or -3 degrees for types 2, 3 and 4, and the filter-1 time constant, 1.5 us for
                  // type 2 against 2.5 us for the others at settings 1 and 3.
                  rec.TypeCode = uint8_t(type);
                  LockInAmpl::EstimateInput in;
                  in.sinePeriod = period;
                  in.sampleInterval = 1e-5;
                  in.inputAd = input;
                  in.inputTimeOffset = 2e-6;
                  in.stimTimeOffset = 1e-6;
                  in.phaseModel = uint8_t(model);
                  // A selector below 2 makes the model take 0.005 degrees per hertz off filter 2's
                  // lag, 5 degrees at 1 kHz. Type 3 gets 2 here, so the grid covers the path with
                  // and without that trim.
                  in.delaySelector = uint8_t(type == 3 ? 2 : 0);
                  // Near filter 2's corner and beyond it the estimate refuses, and so it does
                  // from a tenth of the head stage's corner on.
                  const double stage = LockInAmpl::EstimateStageCorner(rec, in.phaseModel);
                  // Filter 2 limits the estimate only when the input is the current monitor and
                  // the response is not 2, the bypass. The steepest slope in the model's table,
                  // 0.0028 degrees per hertz, sets the stage limit at 2046 Hz, just above the
                  // grid's fastest sine.
                  if ((input == rec.AdCurrent && resp != 2 &&
                       1 / period >= LockInAmpl::EstimateCornerFraction(resp) * rec.Filter2Frequency) ||
                      (stage > 0 && 1 / period >= LockInAmpl::kEstimateStageFraction * stage)) {
                    // Quiet keeps these expected refusals from opening boxes; the check after the
                    // loops that no box was shown depends on it.
                    in.quiet = true;
                    EXPECT_FALSE(LockInAmpl::EstimateCalibration(rec, in)) << period << " s on response " << resp;
                    continue;
                  }
                  ASSERT_TRUE(LockInAmpl::EstimateCalibration(rec, in));
                  double phase = 0;
                  const double att = LockInEstimateModel::Estimate(rec, in, phase);
                  const LockInAmpl::Working& w = LockInAmpl::working();
                  // The tolerance is relative and leaves room for rounding only. For a phase near
                  // 360 degrees it is about 4e-10 degrees.
                  EXPECT_NEAR(w.Attenuation, att, 1e-12 * std::fabs(att)) << f1 << gain << period << stim;
                  EXPECT_NEAR(w.Phase, phase, 1e-12 * std::fabs(phase)) << f1 << gain << period << stim;
                  EXPECT_TRUE(w.CalculatedValid);
                  ++cases;
                }
  // Without this count the test would also pass if every combination took the refusal branch and
  // nothing was compared.
  EXPECT_GT(cases, 0);
  EXPECT_TRUE(LockInAmplBoxes().empty());
}

TEST_F(LockInAmplTest, EstimateRefusalsAndNotebookLines) {
  LockInAmpl::EstimateInput in;
  in.sinePeriod = 1e-3;
  in.sampleInterval = 1e-5;
  in.inputAd = 3;
  // No sample interval or no filter-2 frequency: no estimate instead of a NaN calibration.
  LockInAmpl::EstimateInput none = in;
  none.sampleInterval = 0;
  EXPECT_FALSE(LockInAmpl::EstimateCalibration(rec, none));
  AmplSettingsRec noF2 = rec;
  noF2.Filter2Frequency = 0;
  EXPECT_FALSE(LockInAmpl::EstimateCalibration(noF2, in));
  EXPECT_FALSE(LockInAmpl::working().CalculatedValid);
  EXPECT_NE(LockInAmplErrors().find("no calibration estimate"), std::string::npos);

  in.inputKind = 2;
  EXPECT_FALSE(LockInAmpl::EstimateCalibration(rec, in));
  // Exactly one box: the two refusals above, for the missing interval and the missing frequency,
  // opened none.
  ASSERT_EQ(LockInAmplBoxes().size(), 1u);
  EXPECT_EQ(LockInAmplBoxes()[0], "You must use a trace with an analog ADC as input trace");
  in.inputKind = 1;
  AmplSettingsRec mode3 = rec;
  mode3.Mode = 3;
  // Set to 1 beforehand so that the fall back to 0, checked below, is visible as a change made by
  // the refusal.
  LockInAmpl::params().Calibration = 1;
  EXPECT_FALSE(LockInAmpl::EstimateCalibration(mode3, in));
  EXPECT_EQ(LockInAmplBoxes().back(), "You can use the Internal Calibration only with the KORV4/KORV5 amplifiers");
  EXPECT_EQ(LockInAmpl::params().Calibration, 0);

  LockInAmpl::params().WriteFlag = 1;
  ASSERT_TRUE(LockInAmpl::EstimateCalibration(rec, in));
  EXPECT_NE(Notes().find("         Calculated LockIn Calibration:\n"), std::string::npos);
  EXPECT_NE(Notes().find("  Est. Int. Phase:"), std::string::npos);
  EXPECT_NE(Notes().find("   Est. Att.:"), std::string::npos);
}

// The head stage's bandwidth: its corner is where a pole's lag has the gain range's slope
// (360 / (2 pi |s|) Hz); from a tenth of it on, where its uncorrected loss passes 0.5 %, the
// estimate refuses on any channel with a box naming the sine and that corner, unless only its
// phase is wanted. Just below, and with a slope of 0, it is made.
TEST_F(LockInAmplTest, EstimateRefusesWhereTheHeadStageLosesMoreThanItCorrects) {
  struct Row {
    int gain, model;
    double slope;  // degrees per hertz, 0 when the row has none
    double hz;
    bool bypass, phaseOnly, refused;
  };
  const Row rows[] = {
      {2, 0, -0.0028, 2100, true, false, true},   // corner 20463 Hz, refused from 2046 Hz
      {2, 0, -0.0028, 2000, true, false, false},
      {2, 0, -0.0028, 2100, false, false, true},  // on IMON1, without filter 2 in the path
      {2, 0, -0.0028, 2100, true, true, false},   // only the phase wanted
      {1, 3, -0.0009, 10000, true, false, true},  // corner 63662 Hz
      {1, 3, -0.0009, 5000, true, false, false},
      {0, 1, 0.0, 50000, true, false, false},     // no slope, no stage limit
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "gain " << row.gain << " model " << row.model << " at " << row.hz << " Hz");
    AmplSettingsRec r = rec;
    r.GainRange = uint8_t(row.gain);
    // Response 2 keeps filter 2 out of the path on either channel. With its 3 kHz corner in play,
    // it could refuse the faster rows before the stage limit was reached.
    r.Filter2Kind = 2;
    LockInAmpl::EstimateInput in;
    in.sinePeriod = 1 / row.hz;
    // At 1 us even the 50 kHz row has 20 samples per sine period; the 10 us of the other tests
    // would leave two.
    in.sampleInterval = 1e-6;
    in.inputAd = row.bypass ? 3 : 1;
    in.phaseModel = uint8_t(row.model);
    in.phaseOnly = row.phaseOnly;
    // For a slope of -0.0028 this gives 360 / (2 pi * 0.0028) = 20463 Hz. A slope of 0 gives a
    // corner of 0, and the tolerance below is then 0 too, so the function must return exactly 0.
    const double corner = row.slope != 0 ? 360 / (2 * M_PI * std::fabs(row.slope)) : 0.0;
    EXPECT_NEAR(LockInAmpl::EstimateStageCorner(r, in.phaseModel), corner, 1e-9 * corner);
    LockInAmplBoxes().clear();
    // A fresh Working for each row, since a CalculatedValid left true by an accepted row would
    // hide a wrong result in the next.
    LockInAmpl::working() = LockInAmpl::Working{};
    EXPECT_EQ(LockInAmpl::EstimateCalibration(r, in), !row.refused);
    EXPECT_EQ(LockInAmpl::working().CalculatedValid, !row.refused);
    if (!row.refused) {
      EXPECT_TRUE(LockInAmplBoxes().empty());
      continue;
    }
    ASSERT_EQ(LockInAmplBoxes().size(), 1u);
    char text[256];
    std::snprintf(text, sizeof text,
                  "The Calculated Calibration cannot be used at %.0f Hz: the head stage's bandwidth (its corner of"
                  " %.0f Hz at this gain)",
                  row.hz, corner);
    // rfind from position 0 tests only how the box begins; whatever advice follows the corner is
    // left open.
    EXPECT_EQ(LockInAmplBoxes()[0].rfind(text, 0), 0u) << LockInAmplBoxes()[0];
    in.quiet = true;
    EXPECT_FALSE(LockInAmpl::EstimateCalibration(r, in));
    EXPECT_EQ(LockInAmplBoxes().size(), 1u) << "a quiet refusal said something";
  }
}

TEST_F(LockInAmplTest, BandwidthsCompareInHundredsOfHertz) {
  LockInAmpl::params().Calibration = 0;
  LockInAmpl::working().MeasuredValid = true;
  // 2340 Hz rounds to 23 hundreds, the same as the calibrated 2.3 kHz, and passes. 2360 Hz rounds
  // to 24 and is reported as 2.4 kHz.
  rec.Filter2Bandwidth = 2340;
  EXPECT_TRUE(LockInAmpl::CheckAmplifier(rec, 3, true, 1));
  EXPECT_TRUE(LockInAmplBoxes().empty());
  rec.Filter2Bandwidth = 2360;
  EXPECT_FALSE(LockInAmpl::CheckAmplifier(rec, 3, true, 1));
  ASSERT_EQ(LockInAmplBoxes().size(), 1u);
  EXPECT_EQ(LockInAmplBoxes()[0], "LockIn ERROR in Filter 2 Bandwidth. |Selected Bandwidth:     2.4 kHz|"
                        "Calibrated Bandwidth:  2.3 kHz|");
  // Not strict: the calculated calibration takes over.
  LockInAmpl::working().MeasuredValid = true;
  EXPECT_TRUE(LockInAmpl::CheckAmplifier(rec, 3, false, 1));
  EXPECT_NE(LockInAmplBoxes().back().find("|Calculated Calibration is used!"), std::string::npos);
  EXPECT_EQ(LockInAmpl::params().Calibration, 1);
}

TEST_F(LockInAmplTest, ManualCalibrationReportsNothing) {
  LockInAmpl::params().Calibration = 2;
  EXPECT_TRUE(LockInAmpl::CheckAmplifier(rec, 7, true, 1));
  EXPECT_TRUE(LockInAmplBoxes().empty());
}

TEST_F(LockInAmplTest, LeakWarningOncePerArming) {
  // Manual calibration reports no mismatches, so the boxes counted below come from the leak check
  // alone.
  LockInAmpl::params().Calibration = 2;
  rec.GLeak = 1e-9;
  EXPECT_TRUE(LockInAmpl::CheckAmplifier(rec, 3, false, 1));
  EXPECT_TRUE(LockInAmpl::CheckAmplifier(rec, 3, false, 1));
  ASSERT_EQ(LockInAmplBoxes().size(), 1u);
  EXPECT_EQ(LockInAmplBoxes()[0], "KORV Leak compensation should not be used with the LockIn!");
  EXPECT_TRUE(LockInAmpl::CheckAmplifier(rec, 3, false, 2));   // another amplifier
  EXPECT_EQ(LockInAmplBoxes().size(), 2u);
  // A call without leak opens no box but arms the warning again, so the next call with leak brings
  // the count to 3.
  rec.GLeak = 0;
  LockInAmpl::CheckAmplifier(rec, 3, false, 1);   // re-arms
  rec.GLeak = 1e-9;
  LockInAmpl::CheckAmplifier(rec, 3, false, 1);
  EXPECT_EQ(LockInAmplBoxes().size(), 3u);
  // The strict check refuses with its own wording, even though the call just before has already
  // used up the warning for this amplifier.
  EXPECT_FALSE(LockInAmpl::CheckAmplifier(rec, 3, true, 1));
  EXPECT_EQ(LockInAmplBoxes().back(), "KORV Leak compensation cannot be used with the LockIn!");
}

TEST_F(LockInAmplTest, PiecewiseLinearOnlyForTheKorv4Family) {
  // Mode 1 is set while the kind still allows mode 2, which gives the refused call below a known
  // mode to leave untouched.
  LockInAmpl::SetMode(1);
  LockInAmpl::links().amplKind = [] { return uint8_t(1); };
  LockInAmpl::SetMode(2);
  EXPECT_EQ(LockInAmpl::params().LMode, 1);
  ASSERT_EQ(LockInAmplBoxes().size(), 1u);
  EXPECT_EQ(LockInAmplBoxes()[0], "This mode can be used only with the KORV4/KORV5 amplifiers");
  LockInAmpl::links().amplKind = [] { return uint8_t(0); };
  LockInAmpl::SetMode(2);
  EXPECT_EQ(LockInAmpl::params().LMode, 2);
}

// With several amplifiers only those recording the input channel on a current monitor are
// checked; a single amplifier checks the live record, and only for the newer models.
TEST_F(LockInAmplTest, CheckAmplifiersPicksTheAmplifiersOfTheInputChannel) {
  // Static because the capture-free link lambdas use them; `checked` would keep its entries if the
  // test were repeated, hence the clear.
  static AmplSettingsRec amps[3];
  static std::vector<int> checked;
  checked.clear();
  for (int a = 0; a < 3; ++a) {
    amps[a] = AmplSettingsRec{};
    amps[a].AmplifierNumber = uint8_t(a);
    // Current monitors are 10, 12 and 14 and test channels 11, 13 and 15, so a channel number
    // belongs to one amplifier only.
    amps[a].AdCurrent = int16_t(10 + 2 * a);
    amps[a].AdTest = int16_t(11 + 2 * a);
  }
  LockInAmpl::links().amplifierState = [](int32_t a) -> const AmplSettingsRec* { return a < 3 ? &amps[a] : nullptr; };
  LockInAmpl::links().checkChannel = [](void*, void*, void*, const AmplSettingsRec& r, bool flag, bool strict, int32_t n) {
    EXPECT_TRUE(strict);
    EXPECT_EQ(n, 0);
    // Amplifier and flag are stored in one number: n when the flag is set, -1 - n when it is not.
    // Amplifier 0 thus gives 0 or -1, which a plain minus sign could not tell apart.
    checked.push_back(flag ? r.AmplifierNumber : -1 - r.AmplifierNumber);
    return r.AmplifierNumber != 2;
  };
  Stim::ChannelRec input{};
  input.adMode = Stim::AnalogInput;
  input.adChannel = 13;   // amplifier 1's IMON1
  AmplSettingsRec live = amps[0];
  live.MultiAmplifier = 1;
  live.AmplifierCountCopy = 3;
  EXPECT_TRUE(LockInAmpl::CheckAmplifiers(nullptr, nullptr, &input, live));
  EXPECT_EQ(checked, (std::vector<int>{1}));
  input.adChannel = 14;   // amplifier 2's IMON2: its check fails
  EXPECT_FALSE(LockInAmpl::CheckAmplifiers(nullptr, nullptr, &input, live));
  // The channel number is still 14, whose check failed a moment ago; the digital mode alone makes
  // the call succeed without checking an amplifier.
  input.adMode = Stim::DigitalInput;
  checked.clear();
  EXPECT_TRUE(LockInAmpl::CheckAmplifiers(nullptr, nullptr, &input, live));
  EXPECT_TRUE(checked.empty());
  // One amplifier: the live record, its check flag from the model code.
  live.MultiAmplifier = 0;
  // The input is still digital here, yet the single amplifier is checked. Type 1 comes without the
  // flag and is stored as -1, type 3 with it and is stored as 0.
  live.TypeCode = 1;
  LockInAmpl::CheckAmplifiers(nullptr, nullptr, &input, live);
  live.TypeCode = 3;
  LockInAmpl::CheckAmplifiers(nullptr, nullptr, &input, live);
  EXPECT_EQ(checked, (std::vector<int>{-1, 0}));
}

TEST_F(LockInAmplTest, AmplifierInputsByModel) {
  rec.RsFraction = 0.7;
  rec.ControlValueD = 4.5;
  rec.RsOn = 1;
  rec.TypeCode = 3;
  LockInAmpl::Inputs in;
  LockInAmpl::AmplifierInputs(rec, in);
  EXPECT_TRUE(in.modelFlag);
  EXPECT_DOUBLE_EQ(in.rsFraction, 0.7);
  EXPECT_DOUBLE_EQ(in.secondValue, 4.5);
  EXPECT_TRUE(in.cSlowOn);
  EXPECT_TRUE(in.rsCompOn);
  // The older models: no Rs compensation, and while recomputing the two trace values.
  rec.TypeCode = 1;
  LockInAmpl::links().recompute = [] { return true; };
  // `in` still holds the values of the newer model, so 0.7 and 4.5 have to be overwritten with 1.0
  // and 0.0, not merely left alone.
  LockInAmpl::AmplifierInputs(rec, in);
  EXPECT_FALSE(in.modelFlag);
  EXPECT_DOUBLE_EQ(in.rsFraction, 1.0);
  EXPECT_DOUBLE_EQ(in.secondValue, 0.0);
  // The call also changes the record it is given: RsOn was 1 and is switched off in `rec` itself.
  EXPECT_EQ(rec.RsOn, 0);
  EXPECT_FALSE(in.cSlowOn || in.rsCompOn);
  EXPECT_DOUBLE_EQ(in.traceValue2, 1e-15);
}

}  // namespace
