// The KORV 300 debug items in the "Amplifier" dialog with the simulated KORV 300 on its bus: present
// only with "Korv300Debug.On" on the KORV 300, placed in their block, bound to the driver's debug
// level and show-alerts switch, and a connect switch that shows the driver's start-up result.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <deque>
#include <iterator>
#include <string>
#include <vector>

#include "amplifier/control/AmplAlert.h"
#include "amplifier/drivers/Korv300Ampl.h"
#include "amplifier/control/Korv300Debug.h"
#include "amplifier/control/Korv4Debug.h"
#include "amplifier/control/KorvDebugItems.h"
#include "amplifier/control/tests/KorvDebugFixture.h"

namespace {

struct Korv300DebugAsked {
  std::string text, b1, b2, b3;
};
// Collects the driver's questions in the order asked; the tests check both their number and their
// text.
std::vector<Korv300DebugAsked>& Questions() {
  static std::vector<Korv300DebugAsked> q;
  return q;
}
// The answers to the driver's questions, in order; answering "Retry" (3) makes the amplifier
// reachable.
std::deque<int>& Korv300DebugAnswers() {
  static std::deque<int> a;
  return a;
}

class Korv300DebugTest;
// The prompt hook captures nothing, so it calls Plug() on the running test through this pointer.
// SetUp() sets it before the hook goes in.
Korv300DebugTest* gKorv300DebugTest = nullptr;

class Korv300DebugTest : public KorvDebugFixture {
 public:
  void Plug() { Korv300Sim::Attach(korv300Bus, korv300); }

 protected:
  void SetUp() override {
    // The base fixture comes first; the lines below add the question and answer queues and the
    // prompts on top of it.
    KorvDebugFixture::SetUp();
    gKorv300DebugTest = this;
    Questions().clear();
    Korv300DebugAnswers().clear();
    AmplAlert::prompts() = AmplAlert::Prompts{};
    AmplAlert::prompts().beep = [] { Boxes().push_back("<beep>"); };
    AmplAlert::prompts().choice = [](const char* t, const char* b1, const char* b2, const char* b3, int) {
      Questions().push_back({t, b1, b2, b3});
      // Without a queued answer the first button is taken, which is "Cancel" in the driver's
      // question. An unexpected question is so declined, and still counted in Questions().
      if (Korv300DebugAnswers().empty()) return 1;
      const int a = Korv300DebugAnswers().front();
      Korv300DebugAnswers().pop_front();
      // The simulator is attached before the answer goes back, so that the driver's next attempt
      // finds it.
      if (a == 3) gKorv300DebugTest->Plug();
      return a;
    };
  }
  void TearDown() override {
    AmplAlert::prompts() = AmplAlert::Prompts{};
    KorvDebugFixture::TearDown();
  }
  // Opens the dialog with family 2, which stands for the KORV 300 in these tests. The connect test
  // uses both 6 and 7 as active amplifier.
  bool OpenKorv300(uint8_t activeAmpl = 6) {
    DialogConfig c;
    c.family = 2;
    c.activeAmpl = activeAmpl;
    return Open(c);
  }
};

const char* const kNames[] = {"Korv300_SendH",      "Korv300_Send",     "Korv300_DebugWrite",
                              "Korv300_ShowAlerts", "Korv300_Connect",  "Korv300_SendDelay",
                              "Korv300_SendDelayH", "Korv300_Firmware", "Korv300_FirmwareItemH"};
// Runs in step with kNames, entry by entry. The first two are not in rising order: Korv300_SendH
// is 191 and Korv300_Send 190.
const int32_t kNumbers[] = {191, 190, 192, 193, 194, 195, 196, 197, 198};

TEST_F(Korv300DebugTest, ItemsOnlyWithTheOptionFileOnTheKorv300) {
  // The case without the option file must come first, because the file stays once Touch() has made
  // it. The second case shows that the file alone is not enough for another family.
  const struct Case {
    bool optionFile;
    uint8_t family;
    bool present;
  } cases[] = {{false, 2, false}, {true, 0, false}, {true, 2, true}};
  for (const Case& c : cases) {
    if (c.optionFile) Touch("Korv300Debug.On");
    DialogConfig config;
    config.family = c.family;
    config.activeAmpl = c.family == 2 ? 6 : 4;
    ASSERT_TRUE(Open(config)) << int(c.family);
    // Find() is expected to give 0 for an item that the dialog does not have.
    for (size_t i = 0; i < std::size(kNames); ++i)
      EXPECT_EQ(Find(kNames[i]), c.present ? kNumbers[i] : 0) << kNames[i] << " family " << int(c.family);
    AmplWindow::CloseDialog();
  }
  ASSERT_TRUE(OpenKorv300());
  EXPECT_NE(Dump(192).find("kind=11 "), std::string::npos) << Dump(192);
  EXPECT_NE(Dump(192).find("list=\"Debug Write: None|Debug Write: Changes|Debug Write: All\""), std::string::npos)
      << Dump(192);
  EXPECT_EQ(Dump(193).substr(0, 36), "kind=4 vis=1 en=1 cap=\"Show Alerts\"");
  EXPECT_EQ(Dump(194).substr(0, 32), "kind=2 vis=1 en=1 cap=\"Connect\"");
}

TEST_F(Korv300DebugTest, ItemsPlacedInTheirBlockBelowTheRunningTop) {
  Touch("Korv300Debug.On");
  ASSERT_TRUE(OpenKorv300());
  // The items 196 and 198 are 20 high and sit 3 below the top of the field beside them: 266
  // against 263, and 287 against 284.
  const struct Expect {
    int32_t item, left, top, width, height;
  } expected[] = {
      {191, 10, 200, 88, 16},  {190, 100, 200, 120, 16}, {192, 10, 221, 160, 16},
      {193, 10, 242, 160, 16}, {196, 10, 266, 80, 20},   {195, 90, 263, 80, 16},
      {198, 10, 287, 80, 20},  {197, 90, 284, 80, 16},   {194, 10, 305, 160, 16},
  };
  // Goes in as the top of the block and comes back as the top for what follows. The last row ends
  // at 305 + 16 = 321, and the expected 353 lies beyond it.
  int32_t top = 200;
  Korv300Debug::DefineItems(10, top);
  EXPECT_EQ(top, 353);
  for (const Expect& e : expected) {
    Korv300Debug::Place p{};
    ASSERT_TRUE(Korv300Debug::PlaceOf(e.item, p)) << e.item;
    EXPECT_EQ(p.left, e.left) << e.item;
    EXPECT_EQ(p.top, e.top) << e.item;
    EXPECT_EQ(p.width, e.width) << e.item;
    EXPECT_EQ(p.height, e.height) << e.item;
  }
  Korv300Debug::Place p{};
  // The block holds the items 190 to 198, so 225 has no place in it.
  EXPECT_FALSE(Korv300Debug::PlaceOf(225, p));
  // Without the option nothing is defined and the top stays.
  Korv300Debug::Reset();
  // Set again because the first call moved it; an unchanged 200 then shows that nothing was laid
  // out.
  top = 200;
  Korv300Debug::DefineItems(10, top);
  EXPECT_EQ(top, 200);
  EXPECT_FALSE(Korv300Debug::PlaceOf(194, p));
}

TEST_F(Korv300DebugTest, DebugWriteAndShowAlertsAreTheDriversSettings) {
  Touch("Korv300Debug.On");
  ASSERT_TRUE(OpenKorv300());
  EXPECT_EQ(AmplWindow::Value(192), 0);
  EXPECT_EQ(AmplWindow::Value(193), 1);   // alerts shown after the driver's reset
  // The level is the index in the list None, Changes, All. Only 2 switches the port's log on, and
  // 2 comes twice to show that it also comes on again after being off.
  const struct Step {
    int level;
    bool logAll;
  } steps[] = {{2, true}, {1, false}, {2, true}, {0, false}};
  for (const Step& s : steps) {
    Send("Amplifier_Korv300_DebugWrite " + std::to_string(s.level));
    EXPECT_EQ(Korv300Ampl::DebugLevel(), s.level);
    EXPECT_EQ(Korv300Port::Log(), s.logAll) << s.level;
  }
  Send("Amplifier_Korv300_ShowAlerts 0");
  EXPECT_FALSE(Korv300Ampl::ShowAlerts());
  // The driver's own changes show at the next refresh.
  Korv300Ampl::ShowAlerts() = true;
  Korv300Ampl::DebugLevel() = 1;
  // The two settings were written straight into the driver, past the dialog, so its items show
  // them only after this call.
  Korv300Debug::Refresh();
  EXPECT_EQ(AmplWindow::Value(193), 1);
  EXPECT_EQ(AmplWindow::Value(192), 1);
  // A raw command goes to the amplifier.
  ASSERT_TRUE(OpenKorv300Link());
  // The quotes keep the command and its argument together as one text. The simulator's mode below
  // shows that it was also carried out.
  Send("Amplifier_Korv300_Send \"set_mode cc\"");
  EXPECT_EQ(Korv300Sent(), std::vector<std::string>{"set_mode cc"});
  EXPECT_EQ(korv300.State().mode, "cc");
}

TEST_F(Korv300DebugTest, ConnectShowsTheStartUpResult) {
  // The value is what the switch shows after the event. In the last two cases the amplifier is
  // away: answer 1 gives up and leaves 0, while answer 3 plugs it in and ends at 1, with one
  // question each.
  const struct Case {
    uint8_t activeAmpl;
    bool reachable;
    std::vector<int> answers;
    const char* event;
    double value;
    size_t questions;
  } cases[] = {
      {6, true, {}, "1", 1, 0},
      {7, true, {}, "1", 1, 0},
      // Switching it off connects as well: the switch shows the result, not the click.
      {6, true, {}, "0", 1, 0},
      {6, false, {1}, "1", 0, 1},
      {6, false, {3}, "1", 1, 1},
  };
  Touch("Korv300Debug.On");
  for (const Case& c : cases) {
    ASSERT_TRUE(OpenKorv300(c.activeAmpl));
    // Opening the dialog may leave the driver connected, so it is closed and reset to make the
    // switch do the whole start-up.
    Korv300Ampl::Close();
    Korv300Ampl::Reset();
    // The simulator's state carries over from the case before, so it is attached or detached
    // explicitly each time.
    if (c.reachable) Plug();
    else korv300Bus.Detach(Korv300Sim::kPath);
    // Cleared only now, so that questions asked while the dialog opened are not counted.
    Questions().clear();
    Korv300DebugAnswers().assign(c.answers.begin(), c.answers.end());
    Send(std::string("Amplifier_Korv300_Connect ") + c.event);
    EXPECT_EQ(AmplWindow::Value(194), c.value) << c.event << " " << c.reachable;
    // Connected: the port is open and the amplifier took its first command.
    EXPECT_EQ(Korv300Port::IsOpen(), c.value == 1);
    EXPECT_EQ(Korv300Ampl::Variables().linkActive, c.value == 1);
    ASSERT_EQ(Questions().size(), c.questions);
    for (const Korv300DebugAsked& q : Questions()) {
      EXPECT_EQ(q.text, "KORV300: USB communication failed!  Please, check power and connections.");
      EXPECT_EQ(q.b1, "Cancel");
      EXPECT_EQ(q.b2, "");
      EXPECT_EQ(q.b3, "Retry");
    }
    // The next case opens the dialog again with its own active amplifier.
    AmplWindow::CloseDialog();
  }
}

}  // namespace
