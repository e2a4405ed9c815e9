// The amplifier menu and its dialogs with scripted answers: item numbers that move up when
// items are absent, the prompts and their limits, the C-slow dialog that asks again, the
// extended ranges with the high-gain rule, and the "Korv3Alert" question.
#include <deque>
#include <string>
#include <vector>

#include "amplifier/control/AmplAlert.h"
#include "amplifier/control/AmplMenu.h"
#include "amplifier/control/AmplParams.h"
#include "amplifier/control/AmplSettings.h"
#include "amplifier/control/MonitorUnits.h"
#include "amplifier/control/tests/KorvFixture.h"
#include "app/PState.h"
#include "base/MenuTable.h"
#include "settings/Settings.h"

namespace {

// The questions asked and the answers given, in order.
struct Script {
  // Holds prompts, dialogs and boxes in one sequence, so a test can check which came after which;
  // plain notices carry the prefix "ok:".
  std::vector<std::string> asked;
  // An empty queue means Cancel. An empty entry means a three-value dialog that was edited and
  // then cancelled; it must not be queued for a single-value prompt, which reads element 0.
  std::deque<std::vector<double>> values;  // one entry per prompt or three-value dialog
  // Button numbers from 1 to 3; once the queue is empty, Choice returns 0.
  std::deque<int> choices;
  bool cancel = false;
};
Script& Sc() {
  static Script s;
  return s;
}

// Passes the scripted number on without limiting it, so limits seen in the tests come from the
// code under test. The last argument is ignored.
double AmplMenuFixed(const char* prompt, double value, int) {
  Sc().asked.push_back(prompt);
  if (Sc().values.empty()) return value;  // Cancel gives the value back
  const double x = Sc().values.front()[0];
  Sc().values.pop_front();
  return x;
}
// Returns true only for a full entry of three numbers. The entry is copied before pop_front, which
// would destroy the element a reference pointed to.
bool Three(const char* caption, const char* const labels[3], double values[3], const bool*) {
  Sc().asked.push_back(std::string(caption) + "|" + labels[0] + "|" + labels[1] + "|" + labels[2]);
  if (Sc().values.empty()) return false;
  const std::vector<double> v = Sc().values.front();
  Sc().values.pop_front();
  if (v.empty()) {  // an edited, cancelled dialog
    // Overwrites the caller's values although the dialog counts as cancelled: a caller that used
    // them despite the false result would store 99.
    values[0] = values[1] = values[2] = 99;
    return false;
  }
  for (int k = 0; k < 3; ++k) values[k] = v[size_t(k)];
  return true;
}
// Records the text, the three button captions and the default number, joined by bars. "|||Ok|3"
// therefore means two empty buttons, "Ok" as the third, and 3 as default.
int Choice(const char* text, const char* b1, const char* b2, const char* b3, int def) {
  Sc().asked.push_back(std::string(text) + "|" + b1 + "|" + b2 + "|" + b3 + "|" + std::to_string(def));
  if (Sc().choices.empty()) return 0;
  const int c = Sc().choices.front();
  Sc().choices.pop_front();
  return c;
}

// Item 0 stands for an absent entry and gives an empty text, as does a menu without a slot.
std::string Text(int32_t item) {
  const MenuTable::MenuSlot* slot = MenuTable::Slot(AmplMenu::Menu());
  return slot && item > 0 ? slot->texts[item] : "";
}

class AmplMenuTest : public KorvFixture {
 protected:
  void SetUp() override {
    KorvFixture::SetUp();
    Sc() = Script{};
    AmplAlert::prompts() = AmplAlert::Prompts{};
    AmplAlert::Prompts& p = AmplAlert::prompts();
    p.fixed = &AmplMenuFixed;
    p.real = [](const char* t, double v) { return AmplMenuFixed(t, v, 0); };
    p.queryThree = &Three;
    p.choice = &Choice;
    p.ok = [](const char* t) { Sc().asked.push_back(std::string("ok:") + t); };
    p.beep = [] {};
    p.yesNo = [](const char*, bool) { return false; };
    // Starts from the table already installed and replaces one entry, so the other hooks keep
    // working. Error lines end up in the notebook, where the gain test looks for them.
    ServiceHooks::Table hooks = ServiceHooks::Get();
    hooks.writeError = [](const char* t) { Notebook() += t; };
    ServiceHooks::Install(hooks);
    MenuTable::InitModule();
    MenuTable::ResetModule();
    AmplMenu::Reset();
    AmplSettings::procs() = AmplSettings::Procs{};
    MonitorUnits::procs() = MonitorUnits::Procs{};
    Settings::values() = Settings::Values{};
    AmplDescription& d = AmplTypes::Description();
    d.Type = AmplDefs::kKorv5;
    std::strcpy(d.TypeName, "KORV5");
  }
  // The prompts go back to their defaults, so that later tests do not reach the scripted answers.
  void TearDown() override {
    AmplMenu::Dispose();
    AmplAlert::prompts() = AmplAlert::Prompts{};
    Settings::values() = Settings::Values{};
    KorvFixture::TearDown();
  }
  // Takes the type from the description; option letter and extension flags must be set before the
  // call, since they decide which items exist.
  void Build() {
    AmplMenu::BuildMenu("KORV5", AmplTypes::Description().Type, true, true, true, true, true, false);
  }
};

TEST_F(AmplMenuTest, ItemNumbersMoveUpWhenItemsAreAbsent) {
  using E = AmplMenu::Entry;
  // Zero means the item is absent. Each absent item lowers the following numbers by one: Timeouts
  // is 7 with all items, 6 without the Rs-comp settings, 5 when extended C-fast is missing too,
  // and 4 without the stimulus range.
  struct Case {
    char letter;
    bool extCFast, extStim;
    int32_t cfast, stim, rsComp, timeouts, refresh;
  } const cases[] = {
      {'T', true, true, 2, 3, 0, 6, 7},   // no option Y: no "Auto Rs-Comp Settings"
      {'Y', true, true, 2, 3, 6, 7, 8},   // with it the following items move down
      {'T', false, true, 0, 2, 0, 5, 6},  // "Extended Stimulus Range" takes the C-fast number
      {'T', false, false, 0, 0, 0, 4, 5},
  };
  for (const Case& c : cases) {
    AmplTypes::Description().OptionLetter = c.letter;
    S().HasExtendedCFast = c.extCFast;
    S().HasExtStimRange = c.extStim;
    Build();
    ASSERT_NE(0, AmplMenu::Menu());
    EXPECT_EQ(1, AmplMenu::Item(E::kCFastMode));
    EXPECT_EQ(c.cfast, AmplMenu::Item(E::kExtCFast)) << c.letter << c.extCFast;
    EXPECT_EQ(c.stim, AmplMenu::Item(E::kExtStim)) << c.letter << c.extCFast;
    EXPECT_EQ(c.rsComp, AmplMenu::Item(E::kRsCompSettings)) << c.letter;
    EXPECT_EQ(c.timeouts, AmplMenu::Item(E::kTimeouts)) << c.letter;
    EXPECT_EQ(c.refresh, AmplMenu::Item(E::kRefreshInterval)) << c.letter;
    EXPECT_EQ("Timeout Settings", Text(c.timeouts));
    // The item after the test pulse interval has to be a separator, whatever number the interval
    // has in this row.
    EXPECT_EQ("-", Text(AmplMenu::Item(E::kMinTestPulse) + 1));
    EXPECT_EQ("Initialize KORV5", Text(AmplMenu::Item(E::kInitialize)));
    EXPECT_EQ(AmplMenu::Item(E::kInitialize) + 2, AmplMenu::Item(E::kInfo));
    if (c.extCFast) {
      EXPECT_EQ("Extended C-fast Range", Text(c.cfast));
    }
    EXPECT_NE(0, AmplMenu::CFastSubmenu());
  }
}

TEST_F(AmplMenuTest, TestPulseIntervalAndAutoRsCompSettings) {
  double& interval = Settings::values().amplParams.Ampl_TestPulseInt;
  // A negative answer gives 0.3, while 0 is accepted as it is. The last case has no answer and
  // expects the 2.5 stored by the case before, so the order of the rows matters.
  const struct {
    std::vector<double> answer;
    double stored;
  } cases[] = {{{-1}, 0.3}, {{0}, 0}, {{2.5}, 2.5}, {{}, 2.5}};
  interval = 1;
  for (const auto& c : cases) {
    // An empty answer is not queued: the prompt then finds no entry and hands the current value
    // back, as on Cancel.
    if (!c.answer.empty()) Sc().values.push_back(c.answer);
    AmplSettings::EditTestPulseInterval();
    EXPECT_EQ(c.stored, interval);
  }
  EXPECT_EQ("Min. Test Pulse Interval [s]:", Sc().asked.back());

  Settings::AmplParams& p = Settings::values().amplParams;
  p.Ampl_RsCompOvershoot = p.Ampl_RsCompBackoff = 0.02;
  AmplTypes::Description().TimeoutRsComp = 8;
  Sc().values.push_back({});  // edited, then cancelled
  EXPECT_FALSE(AmplSettings::EditAutoRsComp());
  EXPECT_EQ(0.02, p.Ampl_RsCompOvershoot);
  EXPECT_EQ(0.02, p.Ampl_RsCompBackoff);
  EXPECT_EQ(8, AmplTypes::Description().TimeoutRsComp);
  // Percentages are stored as fractions, 5 as 0.05 and 10 as 0.10; the timeout of 0.5 s is raised
  // to 1.
  Sc().values.push_back({5, 10, 0.5});
  EXPECT_TRUE(AmplSettings::EditAutoRsComp());
  EXPECT_DOUBLE_EQ(0.05, p.Ampl_RsCompOvershoot);
  EXPECT_DOUBLE_EQ(0.10, p.Ampl_RsCompBackoff);
  EXPECT_EQ(1, AmplTypes::Description().TimeoutRsComp);
  EXPECT_EQ("Auto Rs-Comp Settings:|Overshoot Threshold [%]:|Backoff from Crossing [%]:|"
            "Timeout [s] (min=1s, def=8s)",
            Sc().asked.back());
}

TEST_F(AmplMenuTest, CSlowDialogAsksAgainUntilItsValuesAreAccepted) {
  S().CSlowAmplitude = 0.005;
  S().CSlowCycles = 10;
  S().CSlowTimeout = 8;
  // Each entry is refused for one reason: 30 mV is declined, 0.5 mV is below 1 mV, 40 cycles are
  // above 38 and 3 are below 4. The fifth dialog finds the queue empty, which cancels it and
  // leaves the stored values alone.
  Sc().values = {{30, 10, 8}, {0.5, 10, 8}, {5, 40, 8}, {5, 3, 8}};
  Sc().choices = {3, 1, 1};  // Decline the large amplitude, then the two cycle boxes
  AmplMenu::AskCSlowParameters();  // the fifth dialog is cancelled
  EXPECT_EQ(0.005, S().CSlowAmplitude);
  EXPECT_EQ(10, S().CSlowCycles);
  const std::vector<std::string>& a = Sc().asked;
  // Five dialogs and four boxes alternate, so even positions are dialogs and odd ones the box that
  // refused the values before.
  ASSERT_EQ(9u, a.size());
  EXPECT_EQ("Auto C-slow parameters|Amplitude [mV] (def=5mV)|Cycles (def=10)|Timeout [s] (def=8s)", a[0]);
  EXPECT_NE(std::string::npos, a[1].find("V ) is very large.\r\nDefault is 5mV.||Accept|Decline|3"));
  // Checks only the beginning and the end of the message, leaving the formatted amplitude between
  // them open.
  EXPECT_EQ(0u, a[1].find("The C-slow Peak Amplitude ( "));
  EXPECT_NE(std::string::npos, a[3].find("V ) must be  >=  1mV.\r\nDefault is 5mV."));
  EXPECT_EQ(0u, a[3].find("ok:The C-slow Peak Amplitude ( "));
  EXPECT_EQ("Too many C-slow Cycles: 40.\r\nMin is 4, max is 38, default is 10.|||Ok|3", a[5]);
  EXPECT_EQ("Too few C-slow Cycles: 3.\r\nMin is 4, max is 38, default is 10.|||Ok|3", a[7]);

  // Accepting the large amplitude stores it with a timeout of at least 1 s.
  Sc() = Script{};
  Sc().values = {{30, 12, 0.2}};
  // Button 2 is "Accept". The 30 mV are then stored as 0.03 V, and the timeout of 0.2 is raised to
  // 1.
  Sc().choices = {2};
  AmplMenu::AskCSlowParameters();
  EXPECT_DOUBLE_EQ(0.03, S().CSlowAmplitude);
  EXPECT_EQ(12, S().CSlowCycles);
  EXPECT_EQ(1, S().CSlowTimeout);
}

TEST_F(AmplMenuTest, TimeoutsSearchDelayAndRefreshIntervalHaveTheirLimits) {
  AmplDescription& d = AmplTypes::Description();
  d.TimeoutCFast = d.TimeoutZero = d.TimeoutGLeak = 8;
  // The 3 passes, while 0.2 and 0.5 are both raised to the minimum of 1; the answer labelled Auto
  // Offset goes to TimeoutZero.
  Sc().values = {{3, 0.2, 0.5}};
  AmplMenu::AskTimeouts();
  EXPECT_EQ(3, d.TimeoutCFast);
  EXPECT_EQ(1, d.TimeoutZero);
  EXPECT_EQ(1, d.TimeoutGLeak);
  EXPECT_EQ("Timeout parameters (min=1s, def=8s)|Auto C-fast [s]|Auto Offset [s]|Auto G-leak [s]",
            Sc().asked.back());

  // One entry for each of the two calls: 0.1 is raised to 0.3333, 4 is kept.
  Sc().values = {{0.1}, {4}};
  AmplMenu::AskSearchDelay();
  EXPECT_EQ(0.3333, S().SearchDelay);
  AmplMenu::AskSearchDelay();
  EXPECT_EQ(4, S().SearchDelay);
  EXPECT_EQ("Search Mode Delay [s] (default: 2s):", Sc().asked.back());

  // A negative interval gives the 0.3 s named as default in the prompt.
  Sc().values = {{-2}};
  AmplSettings::EditMonitorRefresh();
  EXPECT_EQ(0.3, legacy::Amplifier::MonitorRefreshInterval());
  EXPECT_EQ("Monitor refresh interval [s] (def: 0.3s):", Sc().asked.back());
}

TEST_F(AmplMenuTest, ExtendedCFastInTheHighRangeMovesTheGainToTheMediumRange) {
  S().HasExtendedCFast = 1;
  Build();
  // Gain items count six steps for each range plus a separator, so an item is range * 7 + step: 1
  // * 7 + 2 = 9 and 0 * 7 + 4 = 4 stay as they are. Range 2 with step 3 would be 17 and has to
  // move to 12, the top step of the medium range, with an error line.
  const struct {
    int32_t range, step;
    int32_t item;
    bool error;
  } cases[] = {{2, 3, 12, true}, {1, 2, 9, false}, {0, 4, 4, false}};
  for (const auto& c : cases) {
    // Each round starts with the mode off and an empty notebook, so neither the flag nor a message
    // can come from the round before.
    S().CFastExtended = 0;
    KorvControl::SetGainRange(c.range);
    KorvControl::SetGainStep(c.step);
    Notebook().clear();
    AmplSettings::ExtendedCFastChanged();
    EXPECT_EQ(1, S().CFastExtended);
    EXPECT_EQ(c.item, MonitorUnits::GainItem()) << c.range;
    EXPECT_EQ(c.error, Notebook().find("No high gain range in extended C-fast mode!") !=
                           std::string::npos)
        << c.range;
    EXPECT_TRUE(MenuTable::ItemChecked(AmplMenu::Menu(), AmplMenu::Item(AmplMenu::kExtCFast)));
  }
}

TEST_F(AmplMenuTest, ExtendedStimulusRangeReportsAScaleFileThatFailsToLoad) {
  S().HasExtendedCFast = 1;
  S().HasExtStimRange = 1;
  S().CFastExtended = 0;
  S().ExtStimRangeOn = 0;
  Build();
  AmplMenu::procs().reloadScale = [] { return false; };
  AmplSettings::ExtendedStimChanged();
  // Taken back before the checks, because a failing ASSERT leaves the test at once and would keep
  // the failing loader installed.
  AmplMenu::procs().reloadScale = nullptr;
  // The failed load does not undo the change: the stimulus range stays on, and extended C-fast has
  // been switched on with it.
  EXPECT_EQ(1, S().ExtStimRangeOn);
  EXPECT_EQ(1, S().CFastExtended);
  ASSERT_FALSE(Sc().asked.empty());
  EXPECT_EQ("ok:Changing Stimulus Range: scale file failed to load!", Sc().asked.back());
}

TEST_F(AmplMenuTest, InfoTextsMoveUpOverEmptyTexts) {
  AmplDescription& d = AmplTypes::Description();
  d.AmplifierCount = 1;
  d.MultiAmplifier = 0;
  d.ProbeCount = 0;
  d.HasMorx7 = 0;
  d.OptionLetter = 'T';
  // A zero first character makes the number an empty string.
  d.DeviceNumber[0] = 0;
  d.Unit2Number[0] = 0;
  // With the other current clamp flags cleared, HasCc01 alone supplies the range in the CC line.
  S().HasTrueCc = S().HasCcFast = 0;
  S().HasExtendedCFast = S().HasExtStimRange = 0;
  S().HasInternalVmon = 0;
  S().HasCc01 = 1;
  std::string t[4];
  AmplMenu::InfoTexts(t);
  EXPECT_EQ(0u, t[0].find("KORV5, Version T, "));
  EXPECT_EQ("CC-ranges:  0.1pA/mV", t[1]);  // the empty second text was taken up
  // Moving up leaves the last place empty.
  EXPECT_EQ("", t[3]);
}

TEST_F(AmplMenuTest, TheAlertAsksAndReturnsTheUsersAnswer) {
  // The object's name appears in the captions and the button text checked below.
  PState state(nullptr, QByteArray("Quellograph"));
  PState::SetAmplifierName("KORV300");
  AmplAlert::Reset();
  EXPECT_TRUE(AmplAlert::Open());
  // Opening again succeeds but does not count as a second opening.
  EXPECT_TRUE(AmplAlert::Open());
  EXPECT_EQ(1, AmplAlert::OpenCount());
  EXPECT_EQ("KORV300 Alert", AmplAlert::Title());
  EXPECT_EQ("KORV300 is set to:", AmplAlert::Items()[0].caption);
  EXPECT_EQ("Quellograph is set to:", AmplAlert::Items()[2].caption);
  EXPECT_EQ("Set Quellograph", AmplAlert::Items()[6].caption);
  const struct {
    int user, result;
  } cases[] = {{1, 1}, {2, 2}, {3, 3}, {0, 1}};
  for (const auto& c : cases) {
    Sc().choices = {c.user};
    EXPECT_EQ(c.result, AmplAlert::Ask("CC", "VC", "Modes differ", "Break", nullptr, 3));
  }
  EXPECT_NE(std::string::npos, Sc().asked.back().find("KORV300 is set to: CC"));
  EXPECT_NE(std::string::npos, Sc().asked.back().find("|Break|Set Quellograph|Read Again|3"));
  AmplAlert::Close();
  EXPECT_FALSE(AmplAlert::IsOpen());
  AmplAlert::Reset();
}

}  // namespace
