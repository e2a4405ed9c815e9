// The KORV 300's connection on its simulated amplifier and bus (a virtual clock): start-up in
// remote and local operation, the send interval by firmware revision, the serial number, the
// option switches, the reply timeouts with their questions, the reset wait, closing, and the
// periodic synchronisation (lost remote operation, the program following a mode changed at the
// front panel, the knob warning, the monitors without AD board).
#include <unistd.h>

#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "amplifier/control/AmplAlert.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/Korv300Debug.h"
#include "amplifier/sim/Korv300Sim.h"
#include "amplifier/control/tests/AmplDialogFixture.h"

namespace korv300_connect_test {
namespace {

using namespace AmplItem;
namespace W = AmplWindow;

struct Question {
  std::string text, b1, b2, b3;
};

std::vector<Question>& Questions() {
  static std::vector<Question> q;
  return q;
}
// The user's answer to a question (1..3); unset: the default button.
std::function<int(const Question&)>& Answer() {
  static std::function<int(const Question&)> a;
  return a;
}

class Korv300ConnectTest : public AmplDialogFixture {
 protected:
  void SetUp() override {
    AmplDialogFixture::SetUp();
    ASSERT_TRUE(dir.isValid());
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(dir.path().toLocal8Bit().constData()), 0);
    Questions().clear();
    Answer() = nullptr;
    AmplAlert::prompts().choice = [](const char* t, const char* b1, const char* b2, const char* b3, int def) {
      const Question a{t, b1, b2, b3};
      Questions().push_back(a);
      return Answer() ? Answer()(a) : def;
    };
    AmplAlert::prompts().ok = [](const char* t) { Boxes().push_back(t); };
    AmplAlert::prompts().beep = [] { Boxes().push_back("<beep>"); };
    // The amplifier's monitor gives the stimulus back: the ext. stim check passes.
    sim.attachDevice(&path);
  }
  void TearDown() override {
    sim.attachDevice(nullptr);
    AmplAlert::prompts() = AmplAlert::Prompts{};
    AmplAlert::Reset();
    Answer() = nullptr;
    ASSERT_EQ(chdir(previous), 0);
    AmplDialogFixture::TearDown();
  }
  bool OpenKorv300(uint8_t type = 6, bool board = true) {
    DialogConfig c;
    c.family = 2;
    c.activeAmpl = type;
    c.letter = 'C';
    c.board = board;
    return Open(c);
  }
  static void Option(const char* name, const char* content) {
    FILE* f = std::fopen(name, "w");
    ASSERT_NE(f, nullptr);
    std::fputs(content, f);
    std::fclose(f);
  }
  // The commands came in this order (others between them).
  bool InOrder(const std::vector<std::string>& expected) {
    size_t at = 0;
    for (const std::string& c : korv300.Commands())
      if (at < expected.size() && c == expected[at]) ++at;
    if (at == expected.size()) return true;
    std::string all;
    for (const std::string& c : korv300.Commands()) all += c + "|";
    ADD_FAILURE() << "missing \"" << expected[at] << "\" in " << all;
    return false;
  }
  size_t Count(const std::string& command) {
    return size_t(std::count(korv300.Commands().begin(), korv300.Commands().end(), command));
  }
  bool ErrorsHave(const std::string& text) {
    return std::find(Errors().begin(), Errors().end(), text) != Errors().end();
  }
  // Periodic work for a while on the bus's clock.
  void Run(double seconds) {
    const double end = korv300Bus.Now() + seconds;
    while (korv300Bus.Now() < end) {
      korv300Bus.Advance(0.02);
      Korv300Ampl::Synchronize();
    }
  }
  bool Connected(bool remote = true) {
    return Korv300Ampl::Initialize(remote, "Exit", "\"Demo\" Mode") && Korv300Ampl::Variables().linkActive;
  }

  QTemporaryDir dir;
  char previous[4096] = {};
  Korv300Sim::BoardPath path;
};

TEST_F(Korv300ConnectTest, RemoteStartSetsRemoteResetsAndReadsTheAmplifier) {
  ASSERT_TRUE(OpenKorv300());
  korv300.State().serialno = "300777C";
  korv300.State().vhold = 0.02;
  ASSERT_TRUE(Connected());
  // The holding values go to 0.0 once the state is read; the queue sends them in turn.
  Korv300Sent();
  EXPECT_TRUE(InOrder({"set_remote on", "soft_reset", "set_extstim 20e-6", "get_revision", "get_mode",
                       "get_extstim", "get_serialno", "set_vhold 0.0", "set_ihold 0.0", "set_vp 0.0"}));
  EXPECT_EQ(korv300.State().vhold, 0);
  EXPECT_TRUE(Korv300Ampl::State().Remote);
  EXPECT_NE(Notebook().find("KORV300 serial number:      300777C\n"), std::string::npos) << Notebook();
  EXPECT_NE(Notebook().find("KORV300 firmware revision:  2.1\n"), std::string::npos);
  EXPECT_STREQ(AmplTypes::Description().CurrentSerial, "300777");
  EXPECT_EQ(AmplTypes::Description().OptionLetter, 'C');
  EXPECT_EQ(AmplTypes::Description().Type, 1);
  // At debug level 0 a gain that passes is not written.
  EXPECT_EQ(Notebook().find("gain [V-monitor] = "), std::string::npos);
  EXPECT_TRUE(Questions().empty());
}

TEST_F(Korv300ConnectTest, LocalStartReadsTheHoldingValuesAndRequiresVoltageClamp) {
  ASSERT_TRUE(OpenKorv300(7));
  korv300.State().mode = "cc";
  korv300.State().vhold = -0.03;
  // The user switches the amplifier to VC and tries again.
  Answer() = [this](const Question& a) {
    if (a.text != "Please switch the KORV300 to VC-mode.") return 2;
    korv300.State().mode = "vc";
    return 3;
  };
  ASSERT_TRUE(Connected(false));
  EXPECT_TRUE(InOrder({"set_remote off", "get_vhold", "get_ihold", "get_vp", "get_revision", "get_serialno"}));
  EXPECT_EQ(Count("soft_reset"), 0u);
  EXPECT_EQ(Count("set_vhold 0.0"), 0u);
  ASSERT_EQ(Questions().size(), 1u);
  EXPECT_EQ(Questions()[0].b2, "Abort");
  EXPECT_EQ(Questions()[0].b3, "Retry");
  EXPECT_EQ(Korv300Ampl::State().KnobVHold, -0.03);
  // "Abort" ends the connection: the link goes down and the start-up takes its way out.
  Korv300Ampl::Close();
  korv300.State().mode = "cc";
  Questions().clear();
  Answer() = [](const Question&) { return 2; };
  EXPECT_FALSE(Korv300Ampl::Initialize(false, "Exit", "\"Demo\" Mode"));
  EXPECT_FALSE(Korv300Ampl::Variables().linkActive);
}

TEST_F(Korv300ConnectTest, SendIntervalFollowsTheFirmwareRevision) {
  const struct {
    const char* revision;
    double interval;
  } cases[] = {{"2.1", 0.01}, {"12-Dec-2013", 0.01}, {"15-Mar-2011", 0.05}, {"01-Aug-2012", 0.05}};
  for (bool delayOption : {false, true}) {
    if (delayOption) Option("Korv300Delay.On", "0.02");
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.revision) + (delayOption ? " with Korv300Delay.On" : ""));
      ASSERT_TRUE(OpenKorv300());
      korv300.State().revision = c.revision;
      ASSERT_TRUE(Connected());
      EXPECT_DOUBLE_EQ(Korv300Port::Interval(), delayOption ? 0.02 : c.interval);
      EXPECT_STREQ(Korv300Debug::Firmware(), c.revision);
      Korv300Ampl::Close();
      W::CloseDialog();
    }
  }
}

TEST_F(Korv300ConnectTest, SerialNumberGivesTheVersionLetterUnlessTheOptionDoes) {
  const struct {
    const char* serial;
    const char* option;  // content of "Korv3Board.On"; null: absent
    char letter;
    const char* kept;
  } cases[] = {{"300123C", nullptr, 'C', "300123"},
               {"300123CX", nullptr, 'C', "300123"},
               {"3001", nullptr, 'C', "3001"},
               {"300123E", "F\n", 'F', "300123"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.serial);
    if (c.option) Option("Korv3Board.On", c.option);
    ASSERT_TRUE(OpenKorv300());
    korv300.State().serialno = c.serial;
    ASSERT_TRUE(Connected());
    EXPECT_EQ(AmplTypes::Description().OptionLetter, c.letter);
    EXPECT_EQ(Settings::values().amplVersion, c.letter);
    EXPECT_STREQ(AmplTypes::Description().CurrentSerial, c.kept);
    Korv300Ampl::Close();
    W::CloseDialog();
    std::remove("Korv3Board.On");
  }
}

TEST_F(Korv300ConnectTest, DebugOptionSetsTheLevel) {
  const struct {
    const char* content;
    uint8_t level;
  } cases[] = {{nullptr, 0}, {"3", 0}, {"2", 2}, {"2.2", 2}, {"1", 1}, {"", 1}, {"7", 1}, {"x", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content ? c.content : "absent");
    std::remove("Korv300Debug.On");
    if (c.content) Option("Korv300Debug.On", c.content);
    Korv300Ampl::PrepareInit();
    EXPECT_EQ(Korv300Ampl::DebugLevel(), c.level);
    EXPECT_FALSE(Korv300Ampl::Variables().linkActive);
  }
}

TEST_F(Korv300ConnectTest, ResetWaitResendsTheStimulusRangeThenGivesUp) {
  ASSERT_TRUE(OpenKorv300());
  ASSERT_TRUE(OpenKorv300Link());
  korv300.Ignore("set_extstim", true);
  korv300.ClearCommands();
  const double start = korv300Bus.Now();
  std::string message;
  EXPECT_FALSE(Korv300Ampl::SoftResetAndWait(message));
  EXPECT_EQ(message, "KORV300 communication error: timeout while waiting for KORV300 reset!");
  EXPECT_EQ(Korv300Ampl::Variables().errorCode, 5);
  EXPECT_EQ(Korv300Ampl::Variables().waitKind, 0);
  std::vector<double> sends;
  for (size_t i = 0; i < korv300.Commands().size(); ++i)
    if (korv300.Commands()[i] == "set_extstim 20e-6") sends.push_back(korv300.CommandTimes()[i] - start);
  ASSERT_EQ(sends.size(), 4u);
  for (int i = 1; i < 4; ++i) EXPECT_NEAR(sends[size_t(i)], 5.0 * i, 0.2) << i;
  EXPECT_NEAR(korv300Bus.Now() - start, 20, 0.2);
  // The answer ends the wait at once.
  korv300.Ignore("set_extstim", false);
  const double again = korv300Bus.Now();
  EXPECT_TRUE(Korv300Ampl::SoftResetAndWait(message));
  EXPECT_EQ(message, "");
  EXPECT_LT(korv300Bus.Now() - again, 1);
}

TEST_F(Korv300ConnectTest, SilentAmplifierTimesOutAndTheUserChooses) {
  const struct {
    int answer;  // to "communication failed"
    bool result, link;
  } cases[] = {{1, false, false}, {2, true, false}, {3, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    ASSERT_TRUE(OpenKorv300());
    korv300.SetSilent(true);
    Questions().clear();
    Errors().clear();
    // "Retry" finds the amplifier answering again.
    Answer() = [this, &c](const Question&) {
      korv300.SetSilent(false);
      return c.answer;
    };
    const double start = korv300Bus.Now();
    EXPECT_EQ(Korv300Ampl::Initialize(true, "Exit", "\"Demo\" Mode"), c.result);
    EXPECT_EQ(Korv300Ampl::Variables().linkActive, c.link);
    ASSERT_GE(Questions().size(), 1u);
    EXPECT_EQ(Questions()[0].text, "KORV300 communication failed!  Please, check power and connections.");
    EXPECT_EQ(Questions()[0].b1, "Exit");
    EXPECT_EQ(Questions()[0].b2, "\"Demo\" Mode");
    EXPECT_EQ(Questions()[0].b3, "Retry");
    EXPECT_TRUE(ErrorsHave("## KORV300 communication error: timeout while setting remote mode! ## "));
    // The connect delay, then the reply timeout.
    EXPECT_GE(korv300Bus.Now() - start, Korv300Ampl::kConnectDelay + Korv300Ampl::kReplyTimeout);
    Korv300Ampl::Close();
    W::CloseDialog();
  }
}

TEST_F(Korv300ConnectTest, CloseReturnsTheAmplifierToVoltageClampAndLocal) {
  ASSERT_TRUE(OpenKorv300());
  ASSERT_TRUE(Connected());
  Korv300Sent();
  korv300.SetModeSwitch("cc");
  Korv300Ampl::State().Mode = 1;
  korv300.ClearCommands();
  Korv300Ampl::Close();
  EXPECT_EQ(korv300.Commands(), (std::vector<std::string>{"set_mode vc", "set_remote off"}));
  EXPECT_FALSE(korv300.State().remote);
  EXPECT_FALSE(Korv300Port::IsOpen());
  // In VC only local operation is asked for.
  ASSERT_TRUE(Connected());
  Korv300Sent();
  korv300.ClearCommands();
  Korv300Ampl::Close();
  EXPECT_EQ(korv300.Commands(), std::vector<std::string>{"set_remote off"});
}

TEST_F(Korv300ConnectTest, LostRemoteOperationIsAsked) {
  const struct {
    int answer;
    bool link, remote;
  } cases[] = {{1, false, false}, {3, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    ASSERT_TRUE(OpenKorv300());
    ASSERT_TRUE(Connected());
    Questions().clear();
    Answer() = [&c](const Question&) { return c.answer; };
    korv300.SetRemoteSwitch(false);
    for (int i = 0; i < 400 && Questions().empty(); ++i) Run(0.05);
    ASSERT_FALSE(Questions().empty());
    EXPECT_EQ(Questions()[0].text, "The KORV300 is not in REMOTE mode anymore!");
    EXPECT_EQ(Questions()[0].b1, "Deactivate");
    EXPECT_EQ(Questions()[0].b2, "Set Local");
    EXPECT_EQ(Questions()[0].b3, "Set Remote");
    EXPECT_EQ(Korv300Ampl::Variables().linkActive, c.link);
    EXPECT_EQ(korv300.State().remote, c.remote);
    Korv300Ampl::Close();
    W::CloseDialog();
  }
}

TEST_F(Korv300ConnectTest, ModeChangedAtTheFrontPanelAsksAndAlwaysSyncFollows) {
  ASSERT_TRUE(OpenKorv300());
  ASSERT_TRUE(Connected());
  legacy::Amplifier::SetRecordingModeQuiet(3);
  Answer() = [](const Question& a) {
    if (a.b1 == "Break") return 1;
    if (a.b1 == "Ignore") return 2;  // "Always Sync"
    return 3;
  };
  korv300.SetModeSwitch("cc");
  const double start = korv300Bus.Now();
  for (int i = 0; i < 400 && Questions().empty(); ++i) Run(0.05);
  ASSERT_EQ(Questions().size(), 2u);
  // The amplifier had its 8 s to switch back before the user is asked.
  EXPECT_GE(korv300Bus.Now() - start, Korv300Ampl::kModeSwitchWait);
  EXPECT_NE(Questions()[0].text.find("Waiting for KORV300 to switch mode..."), std::string::npos)
      << Questions()[0].text;
  EXPECT_NE(Questions()[0].text.find("\"CC\""), std::string::npos);
  EXPECT_NE(Questions()[0].text.find("voltage clamp"), std::string::npos);
  EXPECT_EQ(Questions()[0].b2, "");
  EXPECT_EQ(Questions()[1].text,
            "Do you want to:\r\n    - Ignore KORV300 mode settings; or \r\n    - Always syncronize AmplDialogTest to KORV300.");
  EXPECT_EQ(legacy::Amplifier::GetRecordingMode(), 4);
  EXPECT_TRUE(Korv300Ampl::Variables().alwaysSync);
  // From now on the program follows without a question (the program's own mode command gone
  // out first).
  Run(1);
  Questions().clear();
  korv300.SetModeSwitch("vc");
  for (int i = 0; i < 100 && legacy::Amplifier::GetRecordingMode() == 4; ++i) Run(0.05);
  EXPECT_EQ(legacy::Amplifier::GetRecordingMode(), 3);
  EXPECT_TRUE(Questions().empty());
}

TEST_F(Korv300ConnectTest, ModeSwitchedBackWithinTheWaitAsksNothing) {
  ASSERT_TRUE(OpenKorv300());
  ASSERT_TRUE(Connected());
  legacy::Amplifier::SetRecordingModeQuiet(3);
  Korv300Ampl::State().Mode = 1;  // the mirror saw CC; the amplifier is back in VC
  Korv300Ampl::Synchronize();
  EXPECT_TRUE(Questions().empty());
  EXPECT_EQ(Korv300Ampl::State().Mode, 0);
  // "Ignore" stops the mode check until the next connection.
  Answer() = [](const Question&) { return 1; };  // "Break", then "Ignore"
  korv300.SetModeSwitch("cc");
  for (int i = 0; i < 400 && Questions().size() < 2; ++i) Run(0.05);
  ASSERT_EQ(Questions().size(), 2u);
  EXPECT_TRUE(Korv300Ampl::Variables().ignoreMode);
  Run(10);
  EXPECT_EQ(Questions().size(), 2u);
  EXPECT_EQ(legacy::Amplifier::GetRecordingMode(), 3);
}

TEST_F(Korv300ConnectTest, KnobWarningAtMostEveryFiveSeconds) {
  ASSERT_TRUE(OpenKorv300());
  ASSERT_TRUE(Connected());
  Korv300Sent();
  auto warnings = [] {
    size_t n = 0;
    for (const auto& q : Questions()) n += q.text == "The 3 knobs for VHold, IHold, and VP should not be used!";
    return n;
  };
  korv300.TurnKnob(Korv300Sim::Amplifier::Knob::VHold, 0.01);
  for (int i = 0; i < 100 && warnings() == 0; ++i) Run(0.05);
  ASSERT_EQ(warnings(), 1u);
  EXPECT_EQ(Questions().back().b3, "Ok");
  EXPECT_NE(Notebook().find("VHold=    10.0 mV/  0.000 mV, IHold=     0.0 pA/    0.0 pA, Vp=     0.0 mV/    0.0 mV"),
            std::string::npos)
      << Notebook();
  EXPECT_EQ(Korv300Ampl::State().KnobVHold, 0.01);
  const double first = korv300Bus.Now();
  korv300.TurnKnob(Korv300Sim::Amplifier::Knob::Vp, 0.02);
  Run(3);
  EXPECT_EQ(warnings(), 1u);
  // Between warnings the references stay.
  EXPECT_EQ(Korv300Ampl::State().KnobVp, 0);
  for (int i = 0; i < 200 && warnings() == 1; ++i) Run(0.05);
  EXPECT_EQ(warnings(), 2u);
  EXPECT_GE(korv300Bus.Now() - first, Korv300Ampl::kKnobWarningInterval);
}

TEST_F(Korv300ConnectTest, WithoutBoardTheMonitorsComeFromTheAmplifier) {
  ASSERT_TRUE(OpenKorv300(6, false));
  ASSERT_TRUE(Connected());
  korv300.State().vmon = -0.065;
  korv300.State().imon = 2e-11;
  korv300.State().noise = 1.5e-12;
  EXPECT_TRUE(Korv300Ampl::Variables().ignoreMode);
  Run(3);
  EXPECT_DOUBLE_EQ(W::Value(Vmon1), -0.065);
  EXPECT_DOUBLE_EQ(W::Value(Ipip1), 2e-11);
  EXPECT_DOUBLE_EQ(W::Value(Noise), 1.5e-12);
}

TEST_F(Korv300ConnectTest, UnconnectedStimulusIsAskedWithTheChannels) {
  ASSERT_TRUE(OpenKorv300());
  path.monitorGain = 0;
  Answer() = [this](const Question& a) {
    if (a.b2 == "Abort" && a.text.find("EXTERNAL INPUT") != std::string::npos) {
      path.monitorGain = 1;
      return 3;
    }
    return 1;
  };
  ASSERT_TRUE(Connected());
  ASSERT_GE(Questions().size(), 1u);
  EXPECT_EQ(Questions()[0].text,
            "The stimulus output DAC[3] is not connected to \"EXTERNAL INPUT\"; or\r\n"
            "the voltage input ADC[5] is not connected to \"VOLTAGE MONITOR\".");
  EXPECT_NE(Notebook().find("gain [V-monitor] =    0.00E+00"), std::string::npos) << Notebook();
}

}  // namespace
}  // namespace korv300_connect_test
