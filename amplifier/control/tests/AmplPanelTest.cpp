// What the Amplifier dialog does with a change: the acquisition guard, the gain list and gain
// switches, the filter choice for a bandwidth, the external stimulus scale, Rs prediction, the
// KORV 3 rules, the capacitance-tracking delay, the pipette-offset search and the readouts.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "acquisition/Boards.h"
#include "base/DateTime.h"
#include "amplifier/control/tests/AmplDialogFixture.h"

// A named namespace keeps the using-directive below from reaching the files batched after this one.
namespace ampl_panel_test {
namespace {

using namespace AmplItem;
namespace W = AmplWindow;

class AmplPanelTest : public AmplDialogFixture {
 protected:
  DialogConfig Korv3() {
    DialogConfig c;
    c.family = 1;
    c.activeAmpl = 6;
    c.letter = 'B';
    return c;
  }
  // The address of each latched word, in order.
  std::vector<int32_t> Addresses() {
    // The address is the high byte of a word: 0x1E05 >> 8 = 30, the gain step register used below.
    // The order of the words is kept, since the gain test depends on it.
    std::vector<int32_t> a;
    for (uint16_t w : Words()) a.push_back(w >> 8);
    return a;
  }
  // Gives the position of the first word sent to an address, or -1 if none was.
  static int32_t FirstOf(const std::vector<int32_t>& a, int32_t address) {
    const auto it = std::find(a.begin(), a.end(), address);
    return it == a.end() ? -1 : int32_t(it - a.begin());
  }
};

TEST_F(AmplPanelTest, GuardRefusesByRecordingStateAndItem) {
  ASSERT_TRUE(Open(DialogConfig{}));
  struct Case {
    bool acquiring, macro;
    int32_t item;
    bool refused;
  } const cases[] = {
      {false, false, Vzero, false}, {true, false, Vzero, true},  {true, true, Vzero, false},
      {true, false, Delay, false},  {true, false, StateReport, false},
      {true, false, Ipip1, false},  // a readout is never guarded
  };
  // Acquiring alone refuses Vzero, and a running macro lifts the refusal. Delay and StateReport
  // pass during a series even without a macro. The errors are cleared per case, so a refusal must
  // write exactly one line and a passed item none.
  for (const Case& c : cases) {
    state.setAcquiring(c.acquiring);
    state.setRunningMacro(c.macro);
    Errors().clear();
    EXPECT_EQ(AmplPanel::RefuseDuringAcquisition(int16_t(c.item)), c.refused) << c.item;
    EXPECT_EQ(Errors(), c.refused ? std::vector<std::string>{"Function cannot run while acquiring a Series!"}
                                  : std::vector<std::string>{})
        << c.item;
  }
  state.setRunningMacro(false);
  state.setAcquiring(false);
}

TEST_F(AmplPanelTest, RefusedChangeLeavesTheValueAndPassedItemsAct) {
  ASSERT_TRUE(Open(DialogConfig{}));
  state.setAcquiring(true);
  const double offset = AmplPanel::GetState().pipetteOffset;
  Send("Amplifier_Vzero 12");
  EXPECT_DOUBLE_EQ(AmplPanel::GetState().pipetteOffset, offset);
  // The one error belongs to Vzero. The count is still 1 after Delay and StateReport, which shows
  // that neither was refused.
  ASSERT_EQ(Errors().size(), 1u);
  Send("Amplifier_Delay 2.5");
  EXPECT_DOUBLE_EQ(W::Value(Delay), 2.5);
  Notebook().clear();
  Send("Amplifier_StateReport");
  // The report lists the KORV 4 registers (DAC and switch copies) before the state text.
  EXPECT_NE(Notebook().find("IC7A [ 0]"), std::string::npos) << Notebook();
  EXPECT_NE(Notebook().find("IC75 [18]"), std::string::npos) << Notebook();
  EXPECT_GT(Notebook().size(), Notebook().find("IC75 [18]") + 40) << "no state text after the registers";
  EXPECT_FALSE(Requested("KorvInit.StateReport"));
  EXPECT_EQ(Errors().size(), 1u);
  state.setRunningMacro(true);
  Send("Amplifier_Vzero 12");
  // The item takes the offset in mV and the state holds volts, so 12 becomes 0.012.
  EXPECT_NEAR(AmplPanel::GetState().pipetteOffset, 0.012, 1e-3);
  state.setRunningMacro(false);
  state.setAcquiring(false);
}

TEST_F(AmplPanelTest, GapFreeRecordingRefusesEvenUnderAMacro) {
  ASSERT_TRUE(Open(DialogConfig{}));
  struct Case {
    bool gapFree, acquiring, macro;
    const char* line;
  } const cases[] = {
      {true, false, false, "Amplifier functions are NOT allowed during gap-free acquisition!"},
      {true, true, true, "Amplifier functions are NOT allowed during gap-free acquisition!"},
      {false, true, true, nullptr},
      {false, true, false, "Function cannot run while acquiring a Series!"},
  };
  // A null line means that the change may go ahead. Gap-free recording is decided before the macro
  // flag, which is why the second case is refused although a macro runs. With the first argument
  // false, the item is not guarded and no state refuses it.
  for (const Case& c : cases) {
    const char* line = AmplPanel::GuardLine(true, c.gapFree, c.acquiring, c.macro);
    EXPECT_STREQ(line, c.line);
    EXPECT_EQ(AmplPanel::GuardLine(false, c.gapFree, c.acquiring, c.macro), nullptr);
  }
}

TEST_F(AmplPanelTest, GainListStepsOverSeparatorsAndStaysAtTheEnds) {
  ASSERT_TRUE(Open(Korv3()));
  Settings::values().iGain.Source = 17;
  struct Case {
    int32_t from;
    bool up;
    int32_t disabled;  // 1-based entry made unavailable, 0 none
    int32_t to;
  } const cases[] = {{5, true, 0, 7}, {18, true, 0, 18}, {0, false, 0, 0},
                     {7, false, 0, 5}, {5, true, 8, 5},   {12, true, 0, 14}};
  for (const Case& c : cases) {
    // Entries count from 1 and item values from 0, so the separators, entries 7 and 14, are the
    // values 6 and 13. Disabling entry 8 blocks value 7: the step up from 5 then finds no place to
    // go and stays. The loop also enables again what the case before had disabled.
    for (int32_t e = 1; e <= 19; ++e)
      if (e != 7 && e != 14) ModDialog::EnableListEntry(W::Dialog(), Gain, e, e != c.disabled);
    W::SetValue(Gain, c.from);
    AmplPanel::StepGainList(c.up);
    EXPECT_EQ(W::Value(Gain), c.to) << c.from << (c.up ? " up" : " down");
  }
}

TEST_F(AmplPanelTest, GainItemSettlesOnAnEnabledEntryInsideTheList) {
  ASSERT_TRUE(Open(DialogConfig{}));
  // Makes one run of entries available and leaves the separators disabled whatever the run, as a
  // selection must never settle on them.
  auto enableOnly = [](int32_t first, int32_t last) {
    const int32_t n = W::EntryCount(Gain);
    for (int32_t e = 1; e <= n; ++e)
      ModDialog::EnableListEntry(W::Dialog(), Gain, e, e >= first && e <= last && e != 7 && e != 14);
  };
  struct Case {
    int32_t first, last;  // enabled 1-based entries
    int32_t value;
    bool up;
    int32_t range, index;  // expected gain
  } const cases[] = {
      {1, 20, 6, true, 1, 0},    // the separator selects entry 8
      {1, 6, 6, true, 0, 5},     // entry 8 disabled: back to entry 6
      {1, 19, 19, true, 2, 4},   // the disabled last entry: the one before it
      {8, 13, 13, false, 1, 5},  // down onto the separator: the entry above it
  };
  for (const Case& c : cases) {
    enableOnly(c.first, c.last);
    W::SetValue(Gain, c.value);
    AmplCommon::ApplyGainItem(c.up, true);
    EXPECT_EQ(S().GainRange, c.range) << c.value;
    EXPECT_EQ(S().GainStep, c.index) << c.value;
    // An item value is range * 7 + index. Value 6 moving up becomes 7, which is range 1, index 0;
    // the disabled 19 falls back to 18 = 2 * 7 + 4; and 13 moving down becomes 12 = 1 * 7 + 5.
    EXPECT_EQ(W::Value(Gain), c.range * 7 + c.index) << c.value;
  }
  // No enabled entry at all: the gain stays.
  enableOnly(0, 0);
  W::SetValue(Gain, 19);
  AmplCommon::ApplyGainItem(true, true);
  // Range 1 and step 5 are what the last case above left behind. The item's 19 does not reach the
  // gain.
  EXPECT_EQ(S().GainRange, 1);
  EXPECT_EQ(S().GainStep, 5);
}

TEST_F(AmplPanelTest, GainIndexIsLoweredBeforeAndRaisedAfterTheRangeSwitch) {
  ASSERT_TRUE(Open(DialogConfig{}));
  constexpr int32_t kStepRegister = 30, kRangeRegister = 26;
  AmplCommon::SetGain(1, 3);
  // Reading the words here drops those of the preparing call, so Addresses sees just the switch
  // under test.
  Words();
  AmplCommon::SetGain(0, 1);
  std::vector<int32_t> a = Addresses();
  ASSERT_GE(FirstOf(a, kRangeRegister), 0);
  EXPECT_LT(FirstOf(a, kStepRegister), FirstOf(a, kRangeRegister));
  AmplCommon::SetGain(1, 1);
  Words();
  // Here the step rises while the range falls. Were the step written first, the amplifier would
  // pass through range 1 with step 3, a higher gain than either the old or the new setting.
  AmplCommon::SetGain(0, 3);
  a = Addresses();
  // In the reversed list the first match is the last write, so the same comparison now checks that
  // the final step write follows the final range write.
  std::reverse(a.begin(), a.end());
  EXPECT_LT(FirstOf(a, kStepRegister), FirstOf(a, kRangeRegister));  // the step comes last
  EXPECT_EQ(amp->gainRange(), 0);
}

TEST_F(AmplPanelTest, HighGainRangeDropsTheLargestCSlowRange) {
  ASSERT_TRUE(Open(DialogConfig{}));
  KorvControl::SetCSlowRange(3);
  ASSERT_EQ(S().CSlowRange, 3);
  // Gain range 2 does not go with C-slow range 3, so setting the gain also lowers the C-slow range
  // by one.
  AmplCommon::SetGain(2, 0);
  EXPECT_EQ(S().GainRange, 2);
  EXPECT_EQ(S().CSlowRange, 2);
}

TEST_F(AmplPanelTest, GainRangeStaysInCurrentClamp) {
  ASSERT_TRUE(Open(DialogConfig{}));
  Send("Amplifier_Mode 4");
  ASSERT_EQ(S().Mode, 2);
  const int32_t range = S().GainRange;
  Errors().clear();
  // The requested range always differs from the present one, so the refusal is for a real change
  // and not for a repeated setting.
  AmplCommon::SetGain(range == 0 ? 1 : 0, 2);
  EXPECT_EQ(S().GainRange, range);
  EXPECT_EQ(Errors(), std::vector<std::string>{"Gain Range cannot be changed while in Current Clamp Mode!"});
}

TEST_F(AmplPanelTest, BandwidthPicksFilterOneByBand) {
  ASSERT_TRUE(Open(DialogConfig{}));
  {
    // The lock is held for this one write and released at the end of the block, before the filter
    // code runs.
    const KorvStorage::WriteLock lock;
    S().HasVFilter = 1;  // the response can be switched, so filter 1 may go to 100 kHz
  }
  struct Case {
    double hz;
    int32_t filter1;
  } const cases[] = {{30100, 1}, {30100.5, 0}, {15100, 1}, {15100.5, 1}, {8100, 2}, {8100.5, 1}, {50000, 0}};
  // The limits belong to the lower band: up to 8100 Hz gives setting 2, above that and up to 30100
  // Hz gives 1, and anything higher gives 0. The 15100 Hz cases lie inside the middle band and
  // show no change there.
  for (const Case& c : cases) {
    AmplCommon::SetFilterForBandwidth(c.hz, false, true, false);
    EXPECT_EQ(S().Filter1, c.filter1) << c.hz;
  }
}

TEST_F(AmplPanelTest, BandwidthComparisonNeverDividesByZero) {
  // A stored bandwidth of zero or below cannot serve as the base of a relative comparison and
  // counts as unchanged. From 3000, 3100 is 3.3 % away and is still taken as the same, while 3200
  // at 6.7 % is a change.
  Settings::values().bandwidth.Value = 0;
  EXPECT_FALSE(AmplCommon::BandwidthChanged(3000));
  Settings::values().bandwidth.Value = -5;
  EXPECT_FALSE(AmplCommon::BandwidthChanged(3000));
  Settings::values().bandwidth.Value = 3000;
  EXPECT_FALSE(AmplCommon::BandwidthChanged(3100));
  EXPECT_TRUE(AmplCommon::BandwidthChanged(3200));
}

TEST_F(AmplPanelTest, ExternalScaleIsBroughtToWhatTheAmplifierTakes) {
  struct Case {
    double entered, taken;
  } const cases[] = {{0.005, 0.01}, {-0.005, -0.01}, {0.00005, 0}, {-0.5, -0.5},
                     {3, 1},        {-7, -1},        {0.2, 0.2}};
  // The sign is kept throughout. Tiny values become 0, small ones are raised to 0.01 and those
  // past 1 are cut to 1: -0.005 gives -0.01 and -7 gives -1.
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(AmplCommon::NormalizeExtScale(c.entered), c.taken) << c.entered;
  ASSERT_TRUE(Open(DialogConfig{}));
  Send("Amplifier_ExtScale -0.005");
  EXPECT_DOUBLE_EQ(W::Value(ExtScale), -0.01);
  EXPECT_DOUBLE_EQ(AmplCommon::GetState().vcExtScale, -0.01);
}

TEST_F(AmplPanelTest, PredictionWithoutCompensationRaisesTheCompensation) {
  ASSERT_TRUE(Open(DialogConfig{}));
  Send("Amplifier_RsPredictOn 1");
  ASSERT_EQ(AmplCommon::GetState().predictionOn, 1);
  // The fraction is cleared directly in the state, because with prediction on the RsComp item no
  // longer edits it. Entering 50 sets the prediction to 0.5, and the compensation is lifted from 0
  // to 0.01 to go with it.
  AmplCommon::GetState().rsFraction = 0;
  Send("Amplifier_RsComp 50");  // edits the prediction while prediction is on
  EXPECT_NEAR(AmplCommon::GetState().rsPrediction, 0.5, 1e-9);
  EXPECT_DOUBLE_EQ(AmplCommon::GetState().rsFraction, 0.01);
}

TEST_F(AmplPanelTest, AutoRsCompOnlyInWholeCell) {
  ASSERT_TRUE(Open(DialogConfig{}));
  Send("Amplifier_Mode 1");
  Errors().clear();
  const double fraction = S().RsFraction;
  Send("Amplifier_AutoRsComp");
  EXPECT_EQ(Errors(), std::vector<std::string>{"AutoRsComp in Whole cell mode only."});
  EXPECT_DOUBLE_EQ(S().RsFraction, fraction);
}

TEST_F(AmplPanelTest, TrackingNeedsADelay) {
  ASSERT_TRUE(Open(DialogConfig{}));
  Boxes().clear();
  // No delay has been entered in this dialog, so the switch is answered with a beep and a message,
  // and the item falls back to off.
  Send("Amplifier_CapTrack 1");
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"<beep>", "You must set a DELAY time beforehand!"}));
  EXPECT_EQ(W::Value(CapTrack), 0);
}

TEST_F(AmplPanelTest, Korv3CurrentClampLimitsBandwidthGainAndSearchMode) {
  ASSERT_TRUE(Open(Korv3()));
  W::SetValue(Filter2, 8);  // "10 kHz"
  W::SetValue(Gain, 15);
  // The switch to current clamp corrects both settings made above: the filter goes from entry 8 to
  // 6, which is 5 kHz, and the gain from 15 to 12, the last value below the second separator.
  Send("Amplifier_Mode 4");
  ASSERT_EQ(legacy::Amplifier::GetRecordingMode(), 4);
  EXPECT_EQ(W::Value(Filter2), 6);
  EXPECT_DOUBLE_EQ(Settings::values().bandwidth.Value, 5000);
  EXPECT_EQ(W::Value(Gain), 12);
  EXPECT_NE(std::find(Errors().begin(), Errors().end(),
                      "The KORV3 current bandwidth must be 5kHz or lower in CC-mode!"),
            Errors().end());
  Errors().clear();
  // Setting the state and then calling the handler stands for a click on the item. In current
  // clamp the handler takes the choice back.
  AmplPanel::GetState().korv3SearchMode = 1;
  AmplPanel::SearchModeChanged();
  EXPECT_EQ(AmplPanel::GetState().korv3SearchMode, 0);
  EXPECT_EQ(Errors(), std::vector<std::string>{"  ## Search mode only for voltage-clamp modes ## "});
}

TEST_F(AmplPanelTest, Korv3LowGainInCurrentClampDependsOnTheVersion) {
  struct Case {
    char letter;
    int32_t to;
  } const cases[] = {{'B', 3}, {'C', 3}, {'D', 3}, {'A', 7}};
  for (const Case& c : cases) {
    // The dialog is opened anew for each letter, since the amplifier version is part of the
    // configuration given to Open.
    AmplWindow::CloseDialog();
    DialogConfig k3 = Korv3();
    k3.letter = c.letter;
    ASSERT_TRUE(Open(k3));
    legacy::Amplifier::SetRecordingModeQuiet(4);
    W::SetValue(Gain, 3);
    // The quiet mode change leaves the gain item at 3, and this call applies the version's rule.
    // Letter A moves it to 7, the first value past the separator at 6, while B, C and D keep 3.
    AmplPanel::SyncPanelState();
    EXPECT_EQ(W::Value(Gain), c.to) << c.letter;
    legacy::Amplifier::SetRecordingModeQuiet(3);
  }
}

TEST_F(AmplPanelTest, Korv300KeepsTenKilohertzAndMapsHighEntries) {
  DialogConfig k300;
  k300.family = 2;
  k300.activeAmpl = 6;
  k300.letter = 'C';
  ASSERT_TRUE(Open(k300));
  W::SetValue(Filter2, 10);
  AmplPanel::Filter2Changed();
  // The same entry 10 stands for different bandwidths: 100 kHz with family 2 here, and 30 kHz with
  // family 1 below.
  EXPECT_DOUBLE_EQ(Settings::values().bandwidth.Value, 100000);
  AmplWindow::CloseDialog();
  ASSERT_TRUE(Open(Korv3()));
  W::SetValue(Filter2, 10);
  AmplPanel::Filter2Changed();
  EXPECT_DOUBLE_EQ(Settings::values().bandwidth.Value, 30000);
}

TEST_F(AmplPanelTest, ReadoutsFollowTheAmplifierAndReportClipping) {
  ASSERT_TRUE(Open(DialogConfig{}));
  const float samples[] = {1, 2, 3, -9.5f};
  AmplPanel::ReadoutChannel channel;
  channel.adChannel = 5;  // the V-monitor
  channel.clipThreshold = 9;
  channel.clipMode = 3;
  AmplPanel::ReadoutTrace trace;
  bool request = true, refresh = false;
  // The readout shows the mean of the samples, -3.5 / 4 = -0.875. The sample -9.5 is past the
  // threshold of 9 in size, yet clip mode 3 does not report it, while mode 1 does in the next
  // call.
  EXPECT_FALSE(AmplPanel::UpdateReadoutsFromTrace(channel, trace, samples, 4, true, false, request, refresh));
  EXPECT_TRUE(refresh);
  EXPECT_DOUBLE_EQ(W::Value(Vmon1), (1 + 2 + 3 - 9.5) / 4);
  // The request is set again so that the second call starts like the first. What differs is the
  // clip mode and the short time since the last refresh.
  request = true;
  channel.clipMode = 1;
  EXPECT_TRUE(AmplPanel::UpdateReadoutsFromTrace(channel, trace, samples, 4, true, false, request, refresh));
  EXPECT_FALSE(refresh);  // within the monitor refresh interval
  channel.adChannel = 9;  // neither monitor
  W::SetValue(Ipip1, 0);
  W::SetValue(Vmon1, 0);
  AmplPanel::UpdateReadoutsFromTrace(channel, trace, samples, 4, false, false, request, refresh);
  EXPECT_EQ(W::Value(Ipip1), 0);
  EXPECT_EQ(W::Value(Vmon1), 0);
}

TEST_F(AmplPanelTest, StepHoldingStopsAtTheItemLimit) {
  ASSERT_TRUE(Open(DialogConfig{}));
  legacy::Amplifier::SetHolding(1.0);
  // 1.0 plus 0.5 would go past the limit of the holding item, so the holding ends at the limit and
  // the step is not refused.
  AmplPanel::StepHolding(0.5);
  EXPECT_NEAR(legacy::Amplifier::GetHolding(), W::VHoldLimit(), 1e-12);
}

// A pipette in the bath on the simulated board: the current monitor (1 mV/pA) reads the
// holding DA's voltage less the pipette's offset potential through the pipette resistance.
class Pipette final : public SimDevice {
 public:
  double offset = 0.0123;
  int32_t holdDa = 3, currentAd = 6;
  // The holding voltage is taken once, when a run starts, and counts for all its samples. Dividing
  // the DA counts by the channel's scale turns them back into volts.
  void runStarted(const SimBoardDriver& board, int32_t, double) override {
    volts_ = board.daSample(holdDa, 0) / Boards::Params().daScale[holdDa];
  }
  bool adSample(int32_t channel, int32_t, int16_t& value) const override {
    if (channel != currentAd) return false;
    // The pipette is 10 Mohm, and the current is zero when the holding equals the offset, which is
    // the crossing the search looks for. A holding 10 mV above the offset gives 1 nA, or 1 V at
    // the input.
    const double amps = (volts_ - offset) / 10e6;
    const double counts = amps * 1e9 * Boards::Params().adScale[currentAd];  // 1 mV/pA
    // The limit comes before the cast because a cast of a larger number could wrap and turn the
    // sign around. With the offset of 0.5 V and a holding of 0 the input would be at -50 V.
    value = int16_t(std::clamp(std::lround(counts), -32768L, 32767L));
    return true;
  }
 private:
  double volts_ = 0;
};

TEST_F(AmplPanelTest, SearchVzeroFindsThePipetteOffset) {
  DialogConfig other;
  other.family = 4;
  other.activeAmpl = 8;
  ASSERT_TRUE(Open(other));
  Pipette pipette;
  sim.attachDevice(&pipette);
  AmplPanelLinks::Get().sampleInterval = [] { return 1e-5; };  // the test pulse's interval
  // The search starts well away from the answer, so a result near 0.0123 cannot be the old value
  // left in place.
  AmplPanel::GetState().pipetteOffset = -0.05;
  AmplPanel::SearchVzero();
  EXPECT_NEAR(AmplPanel::GetState().pipetteOffset, pipette.offset, 1e-3) << Notebook() << Fatal();
  EXPECT_DOUBLE_EQ(SetupDialog::IoChannelTable()[3].value, AmplPanel::GetState().pipetteOffsetDa);
  // No crossing inside the search range: the old offset comes back.
  pipette.offset = 0.5;
  AmplPanel::GetState().pipetteOffset = 0.02;
  // Brings the DA value in line with the 0.02 just written, so that the number kept in da is the
  // one the failed search has to restore.
  AmplPanel::UpdateVzeroDac();
  const int32_t da = AmplPanel::GetState().pipetteOffsetDa;
  AmplPanel::SearchVzero();
  EXPECT_DOUBLE_EQ(AmplPanel::GetState().pipetteOffset, 0.02);
  EXPECT_EQ(AmplPanel::GetState().pipetteOffsetDa, da);
  // The pipette is a local object, so the fixture's amplifier must be attached again before it
  // goes out of scope.
  sim.attachDevice(amp.get());
}

TEST_F(AmplPanelTest, AutoZeroSetsTheJunctionPotentialBeforeTheSearch) {
  DialogConfig other;
  other.family = 4;
  other.activeAmpl = 8;
  ASSERT_TRUE(Open(other));
  Pipette pipette;
  sim.attachDevice(&pipette);
  AmplPanelLinks::Get().sampleInterval = [] { return 1e-5; };  // the test pulse's interval
  W::SetValue(Ljunc, 0.01);
  struct Case {
    uint8_t mode;
    double holding;
  } const cases[] = {{1, 0.01}, {3, -0.01}};
  for (const Case& c : cases) {
    legacy::Amplifier::SetRecordingModeQuiet(c.mode);
    // The junction potential becomes the holding, with a sign that depends on the mode: +0.01 in
    // mode 1 and -0.01 in mode 3. The offset found by the search is the same in both.
    AmplPanel::AutoZero();
    EXPECT_DOUBLE_EQ(legacy::Amplifier::GetHolding(), c.holding) << int(c.mode);
    EXPECT_NEAR(AmplPanel::GetState().pipetteOffset, pipette.offset, 1e-3);
  }
  sim.attachDevice(amp.get());
}

TEST_F(AmplPanelTest, Korv4AutoZeroReachesTheAmplifier) {
  ASSERT_TRUE(Open(DialogConfig{}));
  legacy::Amplifier::SetRecordingModeQuiet(3);
  {
    const KorvStorage::WriteLock lock;
    S().LiquidJunction = 0.005;
  }
  // Drops the words sent so far, so that any found after AutoZero come from it.
  Words();
  AmplPanel::AutoZero();
  EXPECT_DOUBLE_EQ(legacy::Amplifier::GetHolding(), -0.005);
  EXPECT_FALSE(Words().empty());
  // The panel keeps its own copy of the offset, which must agree with the amplifier's state after
  // the search.
  EXPECT_DOUBLE_EQ(AmplPanel::GetState().pipetteOffset, S().VOffset);
}

}  // namespace

namespace {

// Adds nothing to the fixture and gives the tests below a suite name of their own.
class AmplModeSwitchTest : public AmplPanelTest {};

TEST_F(AmplModeSwitchTest, ClampModeSwitchReachesTheAmplifierGentlyOrDirectly) {
  ASSERT_TRUE(Open(DialogConfig{}));
  struct Case {
    bool gentle;
  } const cases[] = {{true}, {false}};
  for (const Case& c : cases) {
    AmplCommon::GetState().gentleSwitch = c.gentle;
    {
      const KorvStorage::WriteLock lock;
      S().CcHold = 7e-12;  // a leftover that the direct switch clears
    }
    Send("Amplifier_Mode 4");
    ASSERT_EQ(S().Mode, 2) << c.gentle;
    // The state and the simulated amplifier are checked separately: S().Mode shows what the
    // program believes, clampMode() what actually arrived over the wire.
    EXPECT_EQ(amp->clampMode(), 2) << c.gentle;
    if (!c.gentle) {
      EXPECT_DOUBLE_EQ(S().CcHold, 0);
    }
    // In current clamp the holding is given in nA, while CcHold is in A: 7e-12 would read as
    // 0.007.
    EXPECT_DOUBLE_EQ(legacy::Amplifier::GetHolding(), S().CcHold / 1e-9) << c.gentle;
    EXPECT_NE(Dump("VHoldH").find("I-Membrane"), std::string::npos);
    // Going back to voltage clamp is checked as well, and it gives the second case the same
    // starting mode as the first.
    Send("Amplifier_Mode 3");
    EXPECT_EQ(S().Mode, 1) << c.gentle;
    EXPECT_EQ(amp->clampMode(), 1) << c.gentle;
    EXPECT_NE(Dump("VHoldH").find("V-Membrane"), std::string::npos);
  }
}

TEST_F(AmplModeSwitchTest, TrackingWritesItsLineOnARaster) {
  ASSERT_TRUE(Open(DialogConfig{}));
  Settings::values().amplParams.Ampl_WriteCapTrack = 1;
  // Tracking cannot be switched on without a delay, so this has to come before the TrackGLeak
  // line.
  W::SetValue(Delay, 0.05);
  Send("Amplifier_TrackGLeak 1");
  ASSERT_EQ(W::Value(TrackGLeak), 1);
  Notebook().clear();
  const double deadline = DateTime::Now() + 10;
  double tickStart = 0;  // when the tick that wrote the line began
  // The ticks are repeated until the line appears, since a tick before its due time need not
  // write. The deadline of 10 s ends the loop if it never does.
  while (Notebook().find("leak: ") == std::string::npos && DateTime::Now() < deadline) {
    tickStart = DateTime::Now();
    AmplCommon::CapTrackTick();
  }
  EXPECT_NE(Notebook().find("leak: "), std::string::npos);
  // Only leak tracking was switched on, so no capacitance may appear in the notebook.
  EXPECT_EQ(Notebook().find("pF  "), std::string::npos);
  // The next tick lies ahead of the one that wrote, at most one delay after it, however late
  // a loaded machine ran it.
  const double next = AmplCommon::GetState().nextTrackTime;
  EXPECT_GT(next, tickStart);
  EXPECT_LE(next, DateTime::Now() + 0.05);
}

}  // namespace
}  // namespace ampl_panel_test
