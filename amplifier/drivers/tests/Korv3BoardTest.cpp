// The remote amplifier dispatch: every call reaches the driver of the family (the KORV 300's
// commands reach the simulated amplifier on its USB bus, the KORV 3's words the simulated KORV 3
// on the board's digital port), the KORV 300-only calls do nothing for
// other families, and the option file "Korv3Board.On" forces a letter A-Z only.
#include <unistd.h>

#include <QTemporaryDir>
#include <cstdio>
#include <string>
#include <vector>

#include "acquisition/Boards.h"
#include "amplifier/drivers/Korv3Board.h"
#include "amplifier/sim/Korv3Sim.h"
#include "interfaces/QUIBCache.h"
#include "amplifier/control/tests/AmplDialogFixture.h"

// A named namespace keeps the using-directive below from reaching the files batched after this one.
namespace korv3_board_test {
namespace {

using namespace AmplItem;
namespace W = AmplWindow;

class Korv3BoardTest : public AmplDialogFixture {
 protected:
  DialogConfig Family(uint8_t family, uint8_t type = 6) {
    DialogConfig c;
    c.family = family;
    c.activeAmpl = type;
    c.letter = family == 2 ? 'C' : 'B';
    return c;
  }
  void SetUp() override {
    AmplDialogFixture::SetUp();
    legacy::Amplifier::SetOutputEnabled(true);
  }
  void TearDown() override {
    sim.attachDevice(nullptr);
    Korv3Ampl::Reset();
    AmplDialogFixture::TearDown();
  }
  bool Open(const DialogConfig& c) {
    // The KORV 3 family finds the simulated KORV 3 on the board's digital port.
    if (c.family == 1) {
      korv3.omra = c.letter == 'D';
      sim.attachDevice(&korv3);
    }
    return AmplDialogFixture::Open(c);
  }
  // What each amplifier received: the KORV 300's commands, the KORV 3's words in hex.
  std::vector<std::string> Commands(const char* prefix) {
    if (std::string(prefix) == "Korv300: ") return Korv300Sent();
    QUIBCache::Flush();
    std::vector<std::string> out;
    for (uint16_t w : korv3.Words()) {
      char text[8];
      std::snprintf(text, sizeof text, "0x%04X", unsigned(w));
      out.push_back(text);
    }
    return out;
  }
  void ClearCommands() {
    Korv300Sent();
    korv300.ClearCommands();
    QUIBCache::Flush();
    korv3.ClearWords();
  }
  Korv3Sim::Amplifier korv3;
};

TEST_F(Korv3BoardTest, Korv300ItemsSendTheirCommands) {
  ASSERT_TRUE(Open(Family(2)));
  ASSERT_TRUE(Korv3Board::Initialize(true, "Exit", 3));
  ClearCommands();
  korv300.SetActionTime(0);  // each auto function is over before the next command
  AmplServices::ClearRequests();
  struct Case {
    const char* event;
    std::vector<std::string> commands;
  } const cases[] = {
      {"Amplifier_CSlowRange 2", {"set_cslowrange 100e-12"}},
      {"Amplifier_CSlowRange 0", {"set_cslowrange 0"}},
      {"Amplifier_RsMode 3", {"set_rsrange 2e-6"}},
      {"Amplifier_StimFilter 1", {"set_extstim 20e-6"}},
      // The LFVC mode goes out in current clamp only.
      {"Amplifier_LFVCVmembTau 4", {}},
      // The amplifier's reset brings the program back to voltage clamp, which it then sends.
      {"Amplifier_Reset", {"soft_reset", "set_extstim 20e-6", "set_mode vc"}},
      {"Amplifier_AutoCFast", {"auto_cfast on"}},
      {"Amplifier_AutoCSlow", {"auto_cslow on"}},
      {"Amplifier_CSlow 12", {"set_cslowvalue  1.200E-11"}},
  };
  for (const Case& c : cases) {
    AmplServices::ClearRequests();
    korv300.ClearCommands();
    Send(c.event);
    EXPECT_EQ(Commands("Korv300: "), c.commands) << c.event;
    EXPECT_TRUE(Commands("Korv3: ").empty()) << c.event;
  }
}

TEST_F(Korv3BoardTest, CallsReachTheDriverOfTheFamily) {
  struct Case {
    uint8_t family;
    const char* prefix;
  } const cases[] = {{2, "Korv300: "}, {1, "Korv3: "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.family));
    AmplWindow::CloseDialog();
    ASSERT_TRUE(Open(Family(c.family)));
    ASSERT_TRUE(Korv3Board::Initialize(true, "Exit", 3));
    ClearCommands();
    Settings::values().bandwidth.Value = 5000;
    Korv3Board::SetFilter();
    W::SetValue(Gain, 9);
    Korv3Board::SetGain();
    legacy::Amplifier::SetRecordingModeQuiet(3);
    Korv3Board::SetMode();
    const std::vector<std::string> expected =
        c.family == 2 ? std::vector<std::string>{"set_filter 5000", "set_gain 2.0", "set_mode vc"}
                      : std::vector<std::string>{"0x26A0", "0x2200", "0x3000", "0x2A00"};
    EXPECT_EQ(Commands(c.prefix), expected);
    EXPECT_EQ(Commands(c.family == 2 ? "Korv3: " : "Korv300: "), std::vector<std::string>{});
    // The KORV 300-only calls: nothing for the KORV 3, which gets the family code back.
    ClearCommands();
    EXPECT_EQ(Korv3Board::SendCFast(), c.family);
    EXPECT_EQ(Korv3Board::AutoCSlow(), c.family);
    EXPECT_EQ(Commands("Korv300: ").empty(), c.family != 2);
    EXPECT_TRUE(Commands("Korv3: ").empty());
    Korv3Board::Close();
  }
}

TEST_F(Korv3BoardTest, RemoteCheckOnlyForTheRemoteFamilies) {
  // The KORV 3's check finds the board closed and ends remote control; other families leave
  // it alone.
  struct Case {
    uint8_t family;
    bool korv3Check;
  } const cases[] = {{4, false}, {2, false}, {1, true}};
  ASSERT_TRUE(Open(Family(1)));
  ASSERT_TRUE(Korv3Board::Initialize(true, "Exit", 3));
  ASSERT_TRUE(Korv3Ampl::State().remoteActive);
  Boards::Close();
  for (const Case& c : cases) {
    PState::SetAmplKind(c.family);
    Korv3Board::CheckRemote();
    EXPECT_EQ(!Korv3Ampl::State().remoteActive, c.korv3Check) << int(c.family);
  }
}

TEST_F(Korv3BoardTest, LowGainRangeNeedsTheOpenDialog) {
  EXPECT_FALSE(Korv3Board::LowGainRange());
  ASSERT_TRUE(Open(Family(1)));
  W::SetValue(Gain, 4);
  EXPECT_TRUE(Korv3Board::LowGainRange());
  W::SetValue(Gain, 8);
  EXPECT_FALSE(Korv3Board::LowGainRange());
}

TEST_F(Korv3BoardTest, ClippingOnlyFromTheKorv300) {
  ASSERT_TRUE(Open(Family(2)));
  Korv300Ampl::State().Clipping = true;
  EXPECT_TRUE(Korv3Board::IsClipping());
  AmplCommon::UpdateClipping();
  EXPECT_EQ(W::Value(Clipping1), 1);
  PState::SetAmplKind(1);
  EXPECT_FALSE(Korv3Board::IsClipping());
}

TEST_F(Korv3BoardTest, OptionFileForcesALetterOnly) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(dir.path().toLocal8Bit().constData()), 0);
  struct Case {
    const char* content;  // null: no file
    bool found;
    char letter;
    bool noted;  // a notebook line says the file is ignored
  } const cases[] = {
      {"D", true, 'D', false},        {"Omra D\r\n", true, 'D', false},
      {"version C  \t\n", true, 'C', false}, {"", false, 0, false},
      {"d\n", false, 0, true},         {"C3\n", false, 0, true},
      {nullptr, false, 0, false},
  };
  for (const Case& c : cases) {
    std::remove("Korv3Board.On");
    if (c.content) {
      std::FILE* f = std::fopen("Korv3Board.On", "wb");
      ASSERT_NE(f, nullptr);
      std::fputs(c.content, f);
      std::fclose(f);
    }
    Notebook().clear();
    char letter = 'x';
    EXPECT_EQ(Korv3Board::OptionLetterFromFile(letter), c.found) << (c.content ? c.content : "none");
    EXPECT_EQ(letter, c.found ? c.letter : 'x') << (c.content ? c.content : "none");
    EXPECT_EQ(Notebook().find("file ignored") != std::string::npos, c.noted)
        << (c.content ? c.content : "none") << ": " << Notebook();
  }
  std::remove("Korv3Board.On");
  ASSERT_EQ(chdir(previous), 0);
}

TEST_F(Korv3BoardTest, OmraRefusesCurrentClamp) {
  DialogConfig omra = Family(1);
  omra.letter = 'D';
  ASSERT_TRUE(Open(omra));
  ASSERT_TRUE(Korv3Board::Initialize(true, "Exit", 3));
  legacy::Amplifier::SetRecordingModeQuiet(4);
  Errors().clear();
  Korv3Board::SetMode();
  EXPECT_EQ(Errors(), std::vector<std::string>{"Error: Omra3 cannot be set to CC-mode."});
  legacy::Amplifier::SetRecordingModeQuiet(3);
}

}  // namespace
}  // namespace korv3_board_test
