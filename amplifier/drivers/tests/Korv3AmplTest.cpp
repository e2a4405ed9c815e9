// The KORV 3 driver: its words and status decoding as tables, and the driver on the simulated
// KORV 3 on the simulated board (words strobed out on channel 8, the status word on the digital
// input): remote start-up, the version by the bit-8 mirror and the gain read-back with the
// other users' output bits kept, the stimulus check, filter, gain and mode with their
// verification, the mode mismatch with its choices, the lost remote operation, and the
// protocol log.
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "acquisition/Boards.h"
#include "amplifier/control/AmplAlert.h"
#include "amplifier/control/AmplMonitor.h"
#include "amplifier/drivers/Korv3Bits.h"
#include "amplifier/drivers/Korv3Board.h"
#include "amplifier/sim/Korv3Sim.h"
#include "amplifier/control/tests/AmplDialogFixture.h"
#include "interfaces/QUIBCache.h"

namespace korv3_ampl_test {
namespace {

using namespace AmplItem;
namespace W = AmplWindow;

TEST(Korv3Bits, StatusWordsDecode) {
  const struct {
    uint16_t status;
    int32_t filter, gain, mode;
    bool remote;
  } cases[] = {
      {0x2C60, 4, 7, 2, true},       // 1000 Hz, middle range first step, VC, remote
      {0x0003, 11, 18, 6, false},    // both range bits: the high range; no filter and mode bits
      {0x0001, 11, 14, 6, false},    // high range, first step
      {0x0011, 11, 18, 6, false},    // high range, fifth step
      {0x0002, 11, 0, 6, false},     // low range
      {0x0016, 11, 5, 6, false},     // low range, sixth step
      {0x001A, 11, 5, 6, false},     // low range beyond its steps
      {0x0014, 11, 12, 6, false},    // middle range, sixth step
      {0x001C, 11, 12, 6, false},    // middle range beyond its steps
      {0x0800, 0, 7, 6, false},      // n = 1: 100 Hz
      {0x5800, 10, 7, 6, false},     // n = 11: 30 kHz
      {0x6000, 11, 7, 6, false},     // n = 12: 100 kHz
      {0x0020, 11, 7, 0, false},     // TEST
      {0x00C0, 11, 7, 5, false},     // CCFast
      {0x00E0, 11, 7, 6, false},     // unknown
      {0x0400, 11, 7, 6, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(Korv3Bits::FilterCodeFromStatus(c.status), c.filter);
    EXPECT_EQ(Korv3Bits::GainCodeFromStatus(c.status), c.gain);
    EXPECT_EQ(Korv3Bits::ModeFromStatus(c.status), c.mode);
    EXPECT_EQ(Korv3Bits::RemoteFromStatus(c.status), c.remote);
  }
  EXPECT_DOUBLE_EQ(Korv3Bits::FilterHz(4), 1000);
  EXPECT_DOUBLE_EQ(Korv3Bits::GainScale(0x2C60), 1 / 5e8);
  EXPECT_DOUBLE_EQ(Korv3Bits::GainScale(0x0003), 1 / 1e12);
  EXPECT_DOUBLE_EQ(Korv3Bits::CcStimScale(5), 1e-8);
  EXPECT_DOUBLE_EQ(Korv3Bits::CcStimScale(7), 1e-10);
}

TEST(Korv3Bits, CommandWords) {
  const uint16_t filters[12] = {0x2420, 0x2220, 0x2620, 0x20A0, 0x24A0, 0x22A0,
                                0x26A0, 0x2060, 0x2460, 0x2260, 0x2660, 0x20E0};
  for (int32_t code = 0; code < 12; ++code) EXPECT_EQ(Korv3Bits::FilterWord(code), filters[code]) << code;
  EXPECT_EQ(Korv3Bits::FilterWord(40), 0x20E0);
  const struct {
    int32_t code;
    bool exists;
    uint16_t step, range;
    double gain;
  } gains[] = {{0, true, 0x2000, 0x3200, 5e6},   {5, true, 0x2480, 0x3200, 2e8},
               {6, false, 0, 0, 0},              {7, true, 0x2000, 0x3000, 5e8},
               {12, true, 0x2480, 0x3000, 2e10}, {13, false, 0, 0, 0},
               {14, true, 0x2000, 0x3400, 5e10}, {18, true, 0x2080, 0x3400, 1e12},
               {19, false, 0, 0, 0},             {-1, false, 0, 0, 0}};
  for (const auto& g : gains) {
    SCOPED_TRACE(g.code);
    uint16_t step = 1, range = 1;
    EXPECT_EQ(Korv3Bits::GainWords(g.code, step, range), g.exists);
    EXPECT_EQ(step, g.step);
    EXPECT_EQ(range, g.range);
    EXPECT_DOUBLE_EQ(Korv3Bits::Gain(g.code), g.gain);
  }
  const uint16_t modes[6] = {0x2800, 0x2C00, 0x2A00, 0x2E00, 0x2880, 0x2C80};
  for (int32_t m = -1; m <= 6; ++m) {
    uint16_t w = 1;
    EXPECT_EQ(Korv3Bits::ModeWord(m, w), m >= 0 && m <= 5) << m;
    EXPECT_EQ(w, m >= 0 && m <= 5 ? modes[m] : 0) << m;
  }
  EXPECT_EQ(Korv3Bits::RemoteWord(true), 0x3800);
  EXPECT_EQ(Korv3Bits::RemoteWord(false), 0x1800);
  // The other users' bits 0 to 4 and 8 of the output word stay.
  EXPECT_EQ(Korv3Bits::Merge(0x4123, 0x3800), 0x3903);
  EXPECT_EQ(Korv3Bits::Merge(0x0000, 0xFFFF), 0xFEE0);
  EXPECT_EQ(Korv3Bits::Merge(0xFFFF, 0x0000), 0x011F);
}

struct Question {
  std::string text, b1, b2, b3;
};
std::vector<Question>& Questions() {
  static std::vector<Question> q;
  return q;
}
std::function<int(const Question&)>& Answer() {
  static std::function<int(const Question&)> a;
  return a;
}
double& VirtualNow() {
  static double t = 0;
  return t;
}

class Korv3AmplTest : public AmplDialogFixture {
 protected:
  void SetUp() override {
    AmplDialogFixture::SetUp();
    ASSERT_TRUE(dir.isValid());
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(dir.path().toLocal8Bit().constData()), 0);
    sim.attachDevice(&korv3);
    Questions().clear();
    Answer() = nullptr;
    AmplAlert::prompts().choice = [](const char* t, const char* b1, const char* b2, const char* b3, int def) {
      const Question q{t, b1, b2, b3};
      Questions().push_back(q);
      return Answer() ? Answer()(q) : def;
    };
    AmplAlert::prompts().ok = [](const char* t) { Boxes().push_back(t); };
    AmplAlert::prompts().beep = [] {};
    // The waits on a clock of the test's own: they take no time.
    savedClock = Korv3Ampl::WaitClock();
    Korv3Ampl::WaitClock().now = [] { return VirtualNow(); };
    Korv3Ampl::WaitClock().flushAndWait = [](double s) {
      QUIBCache::Flush();
      VirtualNow() += s;
    };
    legacy::Amplifier::SetOutputEnabled(true);
  }
  void TearDown() override {
    Korv3Ampl::Reset();
    Korv3Ampl::WaitClock() = savedClock;
    AmplAlert::prompts() = AmplAlert::Prompts{};
    AmplAlert::Reset();
    Answer() = nullptr;
    sim.attachDevice(nullptr);
    ASSERT_EQ(chdir(previous), 0);
    AmplDialogFixture::TearDown();
  }
  bool OpenKorv3(char letter = 'B', uint8_t type = 6) {
    DialogConfig c;
    c.family = 1;
    c.activeAmpl = type;
    c.letter = letter;
    korv3.omra = letter == 'D';
    return Open(c);
  }
  bool Start(bool remote = true) { return Korv3Ampl::Initialize(remote, "Exit", 3); }
  static void Option(const char* name, const char* content) {
    FILE* f = std::fopen(name, "w");
    ASSERT_NE(f, nullptr);
    std::fputs(content, f);
    std::fclose(f);
  }
  bool ErrorsHave(const std::string& text) {
    for (const std::string& e : Errors())
      if (e == text) return true;
    return false;
  }
  std::vector<uint16_t> Words() {
    QUIBCache::Flush();
    return korv3.Words();
  }

  QTemporaryDir dir;
  char previous[4096] = {};
  Korv3Sim::Amplifier korv3;
  Korv3Ampl::Clock savedClock;
};

TEST_F(Korv3AmplTest, RemoteStartEstablishesRemoteAndFindsTheVersion) {
  ASSERT_TRUE(OpenKorv3());
  korv3.Settings().mode = 3;
  ASSERT_TRUE(Start());
  EXPECT_TRUE(Korv3Ampl::State().remoteActive);
  const std::vector<uint16_t> words = Words();
  ASSERT_GE(words.size(), 5u);
  // Remote on, off, on, and the request; then VC.
  EXPECT_EQ(std::vector<uint16_t>(words.begin(), words.begin() + 5),
            (std::vector<uint16_t>{0x3800, 0x1800, 0x3800, 0x3800, 0x2A00}));
  EXPECT_TRUE(korv3.Settings().remote);
  EXPECT_EQ(korv3.Settings().mode, 2);
  // No mirror of bit 8, the low range takes: a "B".
  EXPECT_EQ(Settings::values().amplVersion, 'B');
  EXPECT_TRUE(Questions().empty());
}

TEST_F(Korv3AmplTest, VersionByTheMirrorAndTheGainReadBackKeepsTheOutputWord) {
  const struct {
    bool omra, lowRange;
    char letter;
  } cases[] = {{true, true, 'D'}, {false, true, 'B'}, {false, false, 'A'}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.letter);
    ASSERT_TRUE(OpenKorv3(c.omra ? 'D' : 'B'));
    korv3.lowRange = c.lowRange;
    ASSERT_TRUE(Start());
    korv3.Settings().step = 2;
    const int32_t gainBefore = korv3.GainCode();
    // A valve on bit 0 and a trigger line on bit 8 of the digital output.
    Boards::SetDigital(0x0101);
    EXPECT_EQ(Korv3Ampl::DetermineVersion(), c.letter);
    EXPECT_EQ(Boards::DigitalOutWord(), 0x0101);
    // The amplifier is left as it was found.
    EXPECT_EQ(korv3.GainCode(), gainBefore);
    EXPECT_EQ(korv3.Settings().mode, 2);
    EXPECT_TRUE(korv3.Settings().remote);
    Boards::SetDigital(0);
    Korv3Ampl::Reset();
    W::CloseDialog();
  }
}

TEST_F(Korv3AmplTest, StimulusCheckAsksUntilTheScalingIsRight) {
  const struct {
    double scaling;
    const char* message;
  } cases[] = {
      {-0.1, "Stimulus Scaling is set to -0.1.\r\nPlease switch it to +0.1 !"},
      {0, "Either STIM SCALING is set to OFF; or\r\nDAC[3] is not connected to STIM-INPUT; or\r\n"
          "ADC[5] is not connected to \"Vcomm MONITOR\"."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scaling);
    ASSERT_TRUE(OpenKorv3());
    korv3.stimScaling = c.scaling;
    Questions().clear();
    Notebook().clear();
    // "Retry" after the user set the switch right.
    Answer() = [this](const Question&) {
      korv3.stimScaling = 0.1;
      return 3;
    };
    ASSERT_TRUE(Start());
    ASSERT_EQ(Questions().size(), 1u);
    EXPECT_EQ(Questions()[0].text, c.message);
    EXPECT_EQ(Questions()[0].b1, "");
    EXPECT_EQ(Questions()[0].b2, "Continue");
    EXPECT_EQ(Questions()[0].b3, "Retry");
    EXPECT_EQ(Notebook().find("gain [V-monitor] = ") != std::string::npos, c.scaling == 0) << Notebook();
    Korv3Ampl::Reset();
    W::CloseDialog();
  }
  // "Continue" goes on with the scaling as it is.
  ASSERT_TRUE(OpenKorv3());
  korv3.stimScaling = 0;
  Questions().clear();
  Answer() = [](const Question&) { return 2; };
  EXPECT_TRUE(Start());
  EXPECT_EQ(Questions().size(), 1u);
}

TEST_F(Korv3AmplTest, SilentAmplifierOffersExitDemoAndRetry) {
  const struct {
    int answer;
    bool result, remoteActive;
  } cases[] = {{1, false, false}, {2, true, false}, {3, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    ASSERT_TRUE(OpenKorv3());
    korv3.silent = true;
    Questions().clear();
    Answer() = [this, &c](const Question& q) {
      if (q.b1 == "Exit") korv3.silent = false;
      return c.answer;
    };
    EXPECT_EQ(Start(), c.result);
    EXPECT_EQ(Korv3Ampl::State().remoteActive, c.remoteActive);
    ASSERT_FALSE(Questions().empty());
    EXPECT_EQ(Questions()[0].text, "KORV3 communication failed!  Please, check power and connections.");
    EXPECT_EQ(Questions()[0].b2, "\"Demo\" Mode");
    Korv3Ampl::Reset();
    W::CloseDialog();
  }
}

TEST_F(Korv3AmplTest, SettingsGoOutAndAreReadBack) {
  ASSERT_TRUE(OpenKorv3());
  ASSERT_TRUE(Start());
  korv3.ClearWords();
  const struct {
    double hz;
    int32_t code;
  } filters[] = {{150, 0}, {800, 4}, {7999, 7}, {8000, 8}, {50000, 11}, {49999, 10}};
  for (const auto& f : filters) {
    SCOPED_TRACE(f.hz);
    Settings::values().bandwidth.Value = f.hz;
    EXPECT_EQ(Korv3Ampl::FilterCodeFromHz(), f.code);
    Korv3Ampl::ApplyFilter();
    EXPECT_EQ(korv3.Settings().filter, f.code);
    EXPECT_DOUBLE_EQ(Settings::values().bandwidth.Value, Korv3Bits::FilterHz(f.code));
  }
  W::SetValue(Gain, 16);
  Korv3Ampl::ApplyGain();
  EXPECT_EQ(korv3.GainCode(), 16);
  EXPECT_DOUBLE_EQ(Settings::values().iGain.Value, 1 / 2e11);
  EXPECT_DOUBLE_EQ(Settings::values().ccStimScale, 1e-10);
  // Codes with no gain leave the amplifier where it is.
  for (int32_t code : {6, 13, 19}) {
    SCOPED_TRACE(code);
    korv3.ClearWords();
    Errors().clear();
    Korv3Ampl::SetGain(code);
    EXPECT_TRUE(Words().empty());
    EXPECT_EQ(korv3.GainCode(), 16);
    EXPECT_EQ(Errors(), std::vector<std::string>{"KORV3 - gain code " + std::to_string(code) +
                                                 " names no gain; nothing sent."});
  }
  korv3.ClearWords();
  Korv3Ampl::SetMode(7);
  EXPECT_TRUE(Words().empty());
  // Current clamp: CC first, then CC+Comm (CCFast with the fast flag).
  korv3.ClearWords();
  legacy::Amplifier::SetRecordingModeQuiet(4);
  Korv3Ampl::ApplyMode();
  EXPECT_EQ(Words(), (std::vector<uint16_t>{0x2E00, 0x2880}));
  EXPECT_EQ(korv3.Settings().mode, 4);
  // A mode that does not take.
  korv3.refuseModes = true;
  Errors().clear();
  legacy::Amplifier::SetRecordingModeQuiet(3);
  Korv3Ampl::ApplyMode();
  EXPECT_EQ(Errors(), std::vector<std::string>{"Error in KORV3 - Mode could not be set."});
}

TEST_F(Korv3AmplTest, OmraRefusesCurrentClampAndIsNamedInTheTexts) {
  ASSERT_TRUE(OpenKorv3('D'));
  ASSERT_TRUE(Start());
  ASSERT_EQ(Settings::values().amplVersion, 'D');
  korv3.ClearWords();
  legacy::Amplifier::SetRecordingModeQuiet(4);
  Errors().clear();
  Korv3Ampl::ApplyMode();
  EXPECT_EQ(Errors(), std::vector<std::string>{"Error: Omra3 cannot be set to CC-mode."});
  EXPECT_TRUE(Words().empty());
  EXPECT_EQ(Korv3Ampl::VariantText("The KORV3 is not in REMOTE mode anymore!"),
            "The Omra3 is not in REMOTE mode anymore!");
  // The lost remote operation names it too.
  legacy::Amplifier::SetRecordingModeQuiet(3);
  korv3.SetRemoteSwitch(false);
  AmplMonitor::Refresh();
  Answer() = [](const Question&) { return 1; };
  Korv3Ampl::CheckRemoteAndMode();
  ASSERT_EQ(Questions().size(), 1u);
  EXPECT_EQ(Questions()[0].text, "The Omra3 is not in REMOTE mode anymore!");
}

TEST_F(Korv3AmplTest, LostRemoteOperationIsAsked) {
  const struct {
    int answer;
    bool remoteActive, amplifierRemote;
  } cases[] = {{1, false, false}, {2, true, false}, {3, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    ASSERT_TRUE(OpenKorv3());
    ASSERT_TRUE(Start());
    legacy::Amplifier::SetRecordingModeQuiet(3);
    korv3.SetRemoteSwitch(false);
    AmplMonitor::Refresh();
    Questions().clear();
    // The user turns the switch back before choosing.
    Answer() = [this, &c](const Question&) {
      korv3.SetRemoteSwitch(true);
      return c.answer;
    };
    Korv3Ampl::CheckRemoteAndMode();
    ASSERT_EQ(Questions().size(), 1u);
    EXPECT_EQ(Questions()[0].text, "The KORV3 is not in REMOTE mode anymore!");
    EXPECT_EQ(Questions()[0].b1, "Deactivate");
    EXPECT_EQ(Questions()[0].b2, "Set Local");
    EXPECT_EQ(Questions()[0].b3, "Set Remote");
    EXPECT_EQ(Korv3Ampl::State().remoteActive, c.remoteActive);
    EXPECT_EQ(korv3.Settings().remote, c.amplifierRemote);
    Korv3Ampl::Reset();
    W::CloseDialog();
  }
}

TEST_F(Korv3AmplTest, ModeMismatchOffersBreakTakeOverAndReadAgain) {
  ASSERT_TRUE(OpenKorv3());
  ASSERT_TRUE(Start());
  legacy::Amplifier::SetRecordingModeQuiet(3);
  // The front panel goes to CC+Comm: the user takes it over.
  korv3.SetPanelMode(4);
  AmplMonitor::Refresh();
  Answer() = [](const Question& q) { return q.b1 == "Break" ? 2 : 3; };
  Korv3Ampl::CheckRemoteAndMode();
  ASSERT_EQ(Questions().size(), 1u);
  EXPECT_NE(Questions()[0].text.find("\"CC+Comm\""), std::string::npos) << Questions()[0].text;
  EXPECT_NE(Questions()[0].text.find("You must set either the KORV3 or AmplDialogTest:"), std::string::npos);
  EXPECT_EQ(Questions()[0].b2, "set AmplDialogT");  // 15 characters
  EXPECT_EQ(legacy::Amplifier::GetRecordingMode(), 4);
  // TEST cannot be taken over: the hint asks for VC or CC+Comm and "Break" leads to the
  // question; "Always Sync" then takes the next mode over without asking.
  Questions().clear();
  korv3.SetPanelMode(0);
  AmplMonitor::Refresh();
  Answer() = [this](const Question& q) {
    if (q.b1 == "Break") return 1;
    if (q.b1 == "Ignore") {
      korv3.SetPanelMode(1);
      return 2;
    }
    return 3;
  };
  Korv3Ampl::CheckRemoteAndMode();
  ASSERT_EQ(Questions().size(), 2u);
  EXPECT_NE(Questions()[0].text.find("You must set the KORV3 to \"VC\" or \"CC_Comm\""), std::string::npos);
  EXPECT_EQ(Questions()[0].b2, "");
  EXPECT_EQ(Questions()[1].text,
            "Do you want to:\r\n    - Ignore KORV3 mode settings; or \r\n    - Always syncronize AmplDialogTest to KORV3.");
  EXPECT_TRUE(Korv3Ampl::State().alwaysSync);
  EXPECT_EQ(legacy::Amplifier::GetRecordingMode(), 3);
  // The panel follows the program's new mode and sends it: both agree, nothing more is asked.
  Korv3Ampl::CheckRemoteAndMode();
  EXPECT_EQ(Questions().size(), 2u);
  EXPECT_EQ(korv3.Settings().mode, 2);
  // "Ignore" ends the watch.
  Korv3Ampl::Reset();
  W::CloseDialog();
  ASSERT_TRUE(OpenKorv3());
  ASSERT_TRUE(Start());
  legacy::Amplifier::SetRecordingModeQuiet(3);
  korv3.SetPanelMode(3);
  AmplMonitor::Refresh();
  Questions().clear();
  Answer() = [](const Question&) { return 1; };
  Korv3Ampl::CheckRemoteAndMode();
  EXPECT_TRUE(Korv3Ampl::State().ignoreMode);
  const size_t asked = Questions().size();
  Korv3Ampl::CheckRemoteAndMode();
  EXPECT_EQ(Questions().size(), asked);
}

TEST_F(Korv3AmplTest, ProtocolLogStartsWithItsPlaceholder) {
  Option("Korv3Protocol.On", "");
  ASSERT_TRUE(OpenKorv3());
  korv3.silent = true;
  Answer() = [](const Question&) { return 1; };
  EXPECT_FALSE(Start());
  Korv3Ampl::Close();
  std::ifstream in("Korv3Protocol.txt", std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  const std::string text = all.str();
  ASSERT_EQ(text.substr(0, 17), std::string("CRC") + std::string(12, ' ') + "\r\n");
  std::vector<std::string> lines;
  for (size_t at = 17; at < text.size();) {
    const size_t end = text.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << "every entry ends in CR LF";
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_GE(lines.size(), 3u);
  const std::string expected[] = {"KORV3 initialization...", "KORV3 initialization",
                                  "KORV3 communication failed!  Please, check power and connections."};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(lines[i]);
    // "dd-Mon-yyyy hh:mm:ss", three blanks, the text.
    ASSERT_GT(lines[i].size(), 23u);
    EXPECT_EQ(lines[i][2], '-');
    EXPECT_EQ(lines[i][11], ' ');
    EXPECT_EQ(lines[i].substr(20, 3), "   ");
    EXPECT_EQ(lines[i].substr(23), expected[i]);
  }
  // A second session appends and keeps the first line.
  Korv3Ampl::Reset();
  W::CloseDialog();
  ASSERT_TRUE(OpenKorv3());
  korv3.silent = false;
  ASSERT_TRUE(Start());
  Korv3Ampl::Close();
  std::ifstream again("Korv3Protocol.txt", std::ios::binary);
  std::stringstream all2;
  all2 << again.rdbuf();
  EXPECT_EQ(all2.str().substr(0, text.size()), text);
  EXPECT_EQ(all2.str().find("CRC", 3), std::string::npos);
}

TEST_F(Korv3AmplTest, ProtocolFileErrorsGoToTheNotebook) {
  Option("Korv3Protocol.On", "");
  ASSERT_EQ(mkdir("Korv3Protocol.txt", 0700), 0);  // a folder cannot be opened as the log
  ASSERT_TRUE(OpenKorv3());
  Errors().clear();
  ASSERT_TRUE(Start());
  bool found = false;
  for (const std::string& e : Errors()) found = found || e.rfind("Korv3Protocol error: ", 0) == 0;
  EXPECT_TRUE(found);
  EXPECT_TRUE(Korv3Ampl::State().remoteActive);
}

TEST_F(Korv3AmplTest, UnknownBoardIsFatal) {
  ASSERT_TRUE(OpenKorv3());
  Settings::values().adBoard = 5;
  Korv3Ampl::Initialize(true, "Exit", 3);
  EXPECT_EQ(Fatal(), "Korv3Ampl.Initialize() - unknown AD-board.");
}

}  // namespace
}  // namespace korv3_ampl_test
