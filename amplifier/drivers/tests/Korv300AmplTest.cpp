// The KORV 300 driver's command layer in the "Amplifier" dialog, with the simulated KORV 300 on
// its bus: the number format, the commands of the items, gain indices that name no gain, the
// replies against the state, the busy amplifier, the error codes and their log, the poll
// schedule, the copy into the window, and the amplifier's own changes reaching the program.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <functional>
#include <map>
#include <limits>
#include <string>
#include <vector>

#include "amplifier/control/AmplAlert.h"
#include "amplifier/control/tests/AmplDialogFixture.h"

namespace korv300_ampl_test {
namespace {

using namespace AmplItem;
namespace W = AmplWindow;

class Korv300AmplTest : public AmplDialogFixture {
 protected:
  void SetUp() override {
    AmplDialogFixture::SetUp();
    AmplAlert::prompts().ok = [](const char* t) { Boxes().push_back(t); };
  }
  void TearDown() override {
    AmplAlert::prompts() = AmplAlert::Prompts{};
    AmplDialogFixture::TearDown();
  }
  // The dialog for the KORV 300 with the link to the amplifier up.
  void Connect(bool board = true, uint8_t type = 6) {
    DialogConfig c;
    c.family = 2;
    c.activeAmpl = type;
    c.letter = 'C';
    c.board = board;
    ASSERT_TRUE(Open(c));
    ASSERT_TRUE(OpenKorv300Link());
    korv300.ClearCommands();
  }
  static void Event(const std::string& event) { DialogText::Dispatch(event.c_str(), int32_t(event.size())); }
  // One reply as the amplifier's input report, worked off by one exchange pass.
  static void Reply(const std::string& text) {
    uint8_t r[64] = {};
    for (size_t i = 0; i < text.size() && i < 64; ++i) r[i] = uint8_t(text[i]);
    Korv300Port::OnReport(r, nullptr);
    Korv300Ampl::Exchange(false);
  }
  bool NotebookHas(const std::string& text) { return Notebook().find(text) != std::string::npos; }
  bool ErrorsHave(const std::string& text) {
    for (const std::string& e : Errors())
      if (e == text) return true;
    return false;
  }
};

TEST_F(Korv300AmplTest, NumberFormat) {
  const struct {
    double x;
    const char* text;
  } cases[] = {{0.05, " 5.000E-02"}, {-0.07, "-7.000E-02"}, {5e-10, " 5.000E-10"},
               {0, " 0.000E+00"},    {12345.6, " 1.235E+04"}, {1e-100, "1.000E-100"},
               {-2.5e100, "-2.500E+100"}};
  for (const auto& c : cases) EXPECT_EQ(Korv300Ampl::Number(c.x), c.text) << c.x;
}

TEST_F(Korv300AmplTest, ItemsSendTheirCommands) {
  const struct Case {
    bool board;
    const char* event;  // the user's change in the dialog; null: `setup` alone
    std::function<void()> setup;
    std::vector<std::string> sent;
  } cases[] = {
      // The items show mV and pA.
      {false, "Amplifier_VHold -70", nullptr, {"set_vhold -7.000E-02"}},
      {false, "Amplifier_VHold 50", nullptr, {"set_vhold  5.000E-02"}},
      {false, "Amplifier_IHold 500", nullptr, {"set_ihold  5.000E-10"}},
      {true, nullptr, [] { Settings::values().bandwidth.Value = 2500.5; Korv300Ampl::SetFilter(); },
       {"set_filter 2501"}},
      {true, nullptr, [] { Settings::values().bandwidth.Value = 2500.49; Korv300Ampl::SetFilter(); },
       {"set_filter 2500"}},
      {true, "Amplifier_CSlowRange 1", nullptr, {"set_cslowrange 30e-12"}},
      {true, "Amplifier_CSlowRange 2", nullptr, {"set_cslowrange 100e-12"}},
      {true, "Amplifier_CSlowRange 3", nullptr, {"set_cslowrange 1000e-12"}},
      {true, "Amplifier_CSlowRange 0", nullptr, {"set_cslowrange 0"}},
      {true, nullptr, [] { W::SetValue(CSlowRange, 9); Korv300Ampl::SetCSlowRange(); }, {"set_cslowrange 0"}},
      {true, "Amplifier_RsMode 1", nullptr, {"set_rsrange 100e-6"}},
      {true, "Amplifier_RsMode 0", nullptr, {"set_rsrange 0"}},
      {true, nullptr, [] { W::SetValue(RsComp, 0.5); Korv300Ampl::SetRsComp(); }, {"set_rscomp  5.000E+01"}},
      {true, "Amplifier_StimFilter 1", nullptr, {"set_extstim 20e-6"}},
      {true, "Amplifier_StimFilter 0", nullptr, {"set_extstim 2e-6"}},
      {false, nullptr, [] { W::SetValue(StimFilter, 0); Korv300Ampl::SetExtStim(); }, {"set_extstim off"}},
      {false, nullptr, [] { W::SetValue(StimFilter, 1); Korv300Ampl::SetExtStim(); }, {"set_extstim 2e-6"}},
      {false, nullptr, [] { W::SetValue(StimFilter, 2); Korv300Ampl::SetExtStim(); }, {"set_extstim 20e-6"}},
      {true, "Amplifier_AutoCFast", nullptr, {"auto_cfast on"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event ? c.event : c.sent.front());
    Connect(c.board);
    if (c.event) Event(c.event);
    if (c.setup) c.setup();
    EXPECT_EQ(Korv300Sent(), c.sent);
    Korv300Ampl::Close();
    AmplWindow::CloseDialog();
  }
  // The local type sends no setting.
  Connect(true, 7);
  Event("Amplifier_CSlowRange 2");
  Korv300Ampl::SetFilter();
  EXPECT_EQ(Korv300Sent(), std::vector<std::string>{});
}

TEST_F(Korv300AmplTest, GainIndexThatNamesNoGainSendsNothing) {
  const char* const texts[21] = {
      "set_gain 0.005", "set_gain 0.010", "set_gain 0.020", "set_gain 0.050", "set_gain 0.100",
      "set_gain 0.200", nullptr,          "set_gain 0.500", "set_gain 1.0",   "set_gain 2.0",
      "set_gain 5.0",   "set_gain 10.0",  "set_gain 20.0",  nullptr,          "set_gain 50.0",
      "set_gain 100.0", "set_gain 200.0", "set_gain 500.0", "set_gain 1000",  "set_gain 2000",
      nullptr};
  Connect();
  // The gain in force is the one the amplifier last confirmed: the previous entry's.
  for (int32_t index = 0; index < 21; ++index) {
    SCOPED_TRACE(index);
    korv300.ClearCommands();
    Errors().clear();
    W::SetValue(Gain, index);
    Korv300Ampl::SetGain();
    if (texts[index]) {
      EXPECT_EQ(Korv300Sent(), std::vector<std::string>{texts[index]});
      EXPECT_TRUE(Errors().empty());
    } else {
      EXPECT_EQ(Korv300Sent(), std::vector<std::string>{});
      EXPECT_EQ(W::Value(Gain), index - 1);
      ASSERT_EQ(Errors().size(), 1u);
      EXPECT_NE(Errors()[0].find("names no gain"), std::string::npos) << Errors()[0];
    }
  }
}

TEST_F(Korv300AmplTest, RepliesAgainstTheState) {
  Connect();
  const Korv300State& s = Korv300Ampl::State();
  const struct Case {
    const char* reply;
    uint8_t error;  // 0 none, 1 unknown, 2 parameter
    std::function<bool()> holds;
  } cases[] = {
      {"get_extstim 2e-6", 0, [&] { return s.ExtStim == 1; }},
      {"get_extstim 20e-6", 0, [&] { return s.ExtStim == 2; }},
      {"get_extstim 1e-5", 0, [&] { return s.ExtStim == 2; }},
      {"get_extstim off", 0, [&] { return s.ExtStim == 0; }},
      {"get_extstim on", 2, [&] { return s.ExtStim == 0; }},  // unchanged
      {"get_rscomp 50", 0, [&] { return std::fabs(s.RsComp - 0.5) < 1e-12; }},
      {"auto_offset 0.002", 0, [&] { return s.Vp == 0.002 && !s.AutoOffset; }},
      {"auto_offset on", 0, [&] { return s.AutoOffset && s.Vp == 0.002; }},
      {"auto_cslow on", 0, [&] { return s.AutoCSlow; }},
      {"auto_cslow maybe", 2, [&] { return s.AutoCSlow; }},
      {"auto_zap on", 1, [] { return true; }},
      {"set_mode lfvc10", 0, [&] { return s.Mode == 4 && Korv300Ampl::Variables().modeSeen; }},
      {"get_mode VC", 2, [&] { return s.Mode == 4; }},
      {"get_mode cc;more", 0, [&] { return s.Mode == 1; }},
      {"get_gain 5.0", 0, [&] { return s.Gain == 5.0; }},
      {"get_gain;5.0", 2, [&] { return s.Gain == 5.0; }},  // the argument ends at ';'
      {"get_gain high", 2, [&] { return s.Gain == 5.0; }},
      {"get_vhold   -0.03", 0, [&] { return s.VHold == -0.03; }},
      {"get_clipping on", 0, [&] { return s.Clipping; }},
      {"get_remote yes", 2, [&] { return !s.Remote; }},
      {"get_remote on", 0, [&] { return s.Remote && Korv300Ampl::Variables().remoteSeen; }},
      {"get_serialno    3001234567890123456", 0,
       [&] { return std::string(s.SerialNumber) == "300123456789012" && Korv300Ampl::Variables().serialSeen; }},
      {"get_revision 12-Dec-2013", 0, [&] { return std::string(s.Revision) == "12-Dec-2013"; }},
      {"get_temperature 20", 1, [] { return true; }},
      {"sorry", 0, [] { return true; }},    // 's' or 'g' without "set_"/"get_": ignored
      {"gone away", 0, [] { return true; }},
      {"hello", 1, [] { return true; }},    // 'h' other than "hard_reset"
      {"xyz 1", 1, [] { return true; }},
      {"unit_idle", 1, [] { return true; }},
  };
  for (const Case& c : cases) {
    Korv300Ampl::Variables().errorCode = 0;
    Korv300Ampl::ParseReply(c.reply);
    EXPECT_EQ(Korv300Ampl::Variables().errorCode, c.error) << c.reply;
    EXPECT_TRUE(c.holds()) << c.reply;
  }
  // A hard reset clears the state; the amplifier was remote, so remote operation is asked again.
  korv300.ClearCommands();
  Korv300Ampl::ParseReply("hard_reset");
  EXPECT_EQ(s.Gain, 1);
  EXPECT_FALSE(s.Remote);
  EXPECT_STREQ(s.SerialNumber, "");
  EXPECT_EQ(Korv300Sent(), std::vector<std::string>{"set_remote on"});
}

TEST_F(Korv300AmplTest, BusyAmplifierGetsTheRefusedCommandAgain) {
  Connect();
  Korv300Port::Clear();
  Korv300Ampl::ParseReply("unit_busy get_mode");
  EXPECT_TRUE(Korv300Ampl::Variables().unitBusy);
  EXPECT_EQ(Korv300Port::CommandCount(), 0);
  Korv300Ampl::ParseReply("unit_busy set_gain 2.0");
  ASSERT_EQ(Korv300Port::CommandCount(), 1);
  EXPECT_EQ(Korv300Port::Command(0), "set_gain 2.0");
  Korv300Ampl::ParseReply("get_gain 2.0");  // an applied value reply: no longer busy
  EXPECT_FALSE(Korv300Ampl::Variables().unitBusy);

  // On the amplifier: a command during an auto function is refused, logged, and sent again until
  // the amplifier takes it.
  Korv300Port::Clear();
  korv300.ClearCommands();
  korv300.SetActionTime(0.2);
  Event("Amplifier_AutoCFast");
  Event("Amplifier_CSlowRange 2");
  korv300Bus.Advance(0.05);
  Korv300Ampl::Exchange(false);  // refused: the amplifier is busy
  EXPECT_TRUE(Korv300Ampl::Variables().unitBusy);
  EXPECT_TRUE(Errors().empty());
  Event("Amplifier_RsMode 1");  // a new command while busy
  EXPECT_TRUE(ErrorsHave("## KORV300 is busy performing a prolonged action!  ## "));
  EXPECT_TRUE(ErrorsHave("## KORV300 parameters can presently not be changed ## "));
  const std::vector<std::string> sent = Korv300Sent();
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(sent.front(), "auto_cfast on");
  EXPECT_GE(std::count(sent.begin(), sent.end(), "set_rsrange 100e-6"), 1);
  EXPECT_EQ(korv300.State().cslowrange, 100e-12);
  EXPECT_EQ(korv300.State().rsrange, 100e-6);
  EXPECT_FALSE(korv300.Busy(korv300Bus.Now()));
  Korv300Ampl::Exchange(false);
  EXPECT_FALSE(Korv300Ampl::State().AutoCFast);  // "auto_cfast off" at the end of the action
}

TEST_F(Korv300AmplTest, ErrorsAreLoggedAtDebugLevelsOneAndTwoThenForgotten) {
  Connect();
  Korv300Ampl::DebugLevel() = 1;
  Korv300Ampl::Append("get_mode");
  Korv300Ampl::Append("set_gain 2.0");
  Korv300Port::Clear();
  Notebook().clear();
  Reply("xyz 1");
  EXPECT_TRUE(NotebookHas("KORV300 error - ")) << Notebook();
  EXPECT_TRUE(NotebookHas(": unknown command: \" xyz 1\" \n")) << Notebook();
  // The history dump, newest first.
  EXPECT_TRUE(NotebookHas("   -1: \"set_gain 2.0\" \n   -2: \"get_mode\" \n")) << Notebook();
  EXPECT_EQ(Korv300Ampl::Variables().errorCode, 0);
  Notebook().clear();
  Reply("get_mode LFVC10");
  EXPECT_TRUE(NotebookHas(": parameter error: \"get_mode LFVC10\"")) << Notebook();
  // A change is logged once with the reply that brought it.
  Notebook().clear();
  Reply("get_gain 5.0");
  EXPECT_TRUE(NotebookHas("received : ")) << Notebook();
  EXPECT_TRUE(NotebookHas(" - \"get_gain 5.0\"")) << Notebook();
  Notebook().clear();
  Reply("get_gain 5.0");
  EXPECT_FALSE(NotebookHas("received : ")) << Notebook();
  // Level 0: nothing written.
  Korv300Ampl::DebugLevel() = 0;
  Notebook().clear();
  Reply("xyz 1");
  EXPECT_EQ(Notebook(), "");
}

TEST_F(Korv300AmplTest, PollScheduleWithModulus47) {
  const struct {
    bool board;
    const char* second;
  } cases[] = {{true, "get_clipping"}, {false, "get_vmon"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.board);
    Connect(c.board);
    Korv300Ampl::Variables().pollModulus = 47;
    const char* const expected[3] = {"get_change", c.second, "get_cfast"};
    for (int32_t p = 0; p < 3; ++p) {
      Korv300Ampl::Variables().pollCounter = p;
      EXPECT_EQ(Korv300Ampl::PollCommand(true), expected[p]) << p;
    }
    // One cycle through the amplifier asks every parameter once.
    Korv300Ampl::Variables().pollCounter = 0;
    korv300.ClearCommands();
    for (int32_t i = 0; i < 47; ++i) {
      korv300Bus.Advance(0.05);
      Korv300Ampl::Exchange(true);
    }
    EXPECT_EQ(Korv300Ampl::Variables().pollCounter, 0);
    std::map<std::string, int> asked;
    for (const std::string& command : korv300.Commands()) ++asked[command];
    for (const char* parameter : {"get_cfast", "get_cslowrange", "get_cslowvalue", "get_extstim", "get_filter",
                                  "get_gain", "get_lfvc", "get_mode", "get_rscomp", "get_rseries",
                                  "get_rsrange", "get_tfast", "get_ihold", "get_vhold", "get_vp"})
      EXPECT_EQ(asked[parameter], 1) << parameter;
    EXPECT_EQ(asked["get_change"], 16);
    if (c.board) {
      EXPECT_EQ(asked["get_clipping"], 16);
    } else {
      EXPECT_EQ(asked["get_vmon"] + asked["get_imon"] + asked["get_noise"] + asked["get_clipping"], 16);
      EXPECT_EQ(asked["get_vmon"], 1);
      EXPECT_EQ(asked["get_imon"], 2);
    }
    Korv300Ampl::Variables().pollCounter = 46;
    korv300Bus.Advance(0.05);
    Korv300Ampl::Exchange(true);
    EXPECT_EQ(Korv300Ampl::Variables().pollCounter, 0);
    Korv300Ampl::Close();
    AmplWindow::CloseDialog();
  }
}

TEST_F(Korv300AmplTest, UpdateItemsLeavesTheEditedItemAlone) {
  Connect(false);
  Korv300State& s = Korv300Ampl::State();
  s.CFast = 3e-12;
  s.TauFast = 1e-6;
  s.VHold = -0.06;
  s.IHold = 2e-10;
  W::SetValue(CFastTot, 1e-12);
  ModDialog::SetCurrentItem(CFastTot);
  Korv300Ampl::UpdateItems();
  ModDialog::SetCurrentItem(0);
  EXPECT_EQ(W::Value(CFastTot), 1e-12);
  EXPECT_EQ(W::Value(CFastTau), 1e-6);
  EXPECT_DOUBLE_EQ(W::Value(VHold), -0.06);
  EXPECT_DOUBLE_EQ(W::Value(IHold), 0.2);
  // A NaN in the item counts as changed.
  W::SetValue(CFastTau, std::numeric_limits<double>::quiet_NaN());
  Korv300Ampl::UpdateItems();
  EXPECT_EQ(W::Value(CFastTau), 1e-6);

  const struct {
    double gain, cslowRange, rsRange;
    int32_t gainIndex, cslowCode, rsCode;
  } cases[] = {
      {0.005, 0, 0, 0, 0, 0},         {0.2, 0.9e-12, 1e-6, 5, 0, 0},  {0.5, 30e-12, 2e-6, 7, 1, 3},
      {1.0, 100e-12, 10e-6, 8, 2, 2}, {50, 1000e-12, 100e-6, 14, 3, 1}, {2000, 5e-10, 5.1e-5, 19, 3, 1},
  };
  for (const auto& c : cases) {
    s.Gain = c.gain;
    s.CSlowRange = c.cslowRange;
    s.RsRange = c.rsRange;
    Korv300Ampl::UpdateItems();
    EXPECT_EQ(W::Value(Gain), c.gainIndex) << c.gain;
    EXPECT_EQ(W::Value(CSlowRange), c.cslowCode) << c.cslowRange;
    EXPECT_EQ(W::Value(RsMode), c.rsCode) << c.rsRange;
  }
}

TEST_F(Korv300AmplTest, FrontPanelChangesReachTheWindow) {
  Connect(false, 7);
  korv300.TurnKnob(Korv300Sim::Amplifier::Knob::VHold, -0.04);
  korv300.SetModeSwitch("cc");
  for (int i = 0; i < 10; ++i) {
    korv300Bus.Advance(0.05);
    Korv300Ampl::Synchronize();
  }
  EXPECT_EQ(Korv300Ampl::State().VHold, -0.04);
  EXPECT_DOUBLE_EQ(W::Value(VHold), -0.04);
  EXPECT_EQ(Korv300Ampl::State().Mode, 1);
  EXPECT_EQ(W::Value(Mode), 1);
}

TEST_F(Korv300AmplTest, DetachIsReportedByTheNextPass) {
  Connect();
  korv300Bus.Detach(Korv300Sim::kPath);
  Korv300Ampl::Exchange(true);
  const char* const text = " ## The KORV300 was detached from the USB bus! ## ";
  EXPECT_TRUE(ErrorsHave(text));
  ASSERT_FALSE(Boxes().empty());
  EXPECT_EQ(Boxes().back(), text);
  EXPECT_FALSE(Korv300Port::IsOpen());
  // No wait runs against the closed port: the link is down until the next connection.
  EXPECT_FALSE(Korv300Ampl::Variables().linkActive);
  Errors().clear();
  Korv300Ampl::Exchange(true);
  EXPECT_FALSE(ErrorsHave(text));
  // A full reply queue is reported once by the next pass.
  Korv300Sim::Attach(korv300Bus, korv300);
  ASSERT_TRUE(OpenKorv300Link());
  for (int i = 0; i < 51; ++i) {
    uint8_t r[64] = {'g', 'e', 't', '_', 'v', 'p', ' ', '0'};
    Korv300Port::OnReport(r, nullptr);
  }
  Korv300Ampl::Exchange(false);
  EXPECT_EQ(std::count(Errors().begin(), Errors().end(), " ## KORV300 input buffer overflow! ## "), 1);
}

}  // namespace
}  // namespace korv300_ampl_test
