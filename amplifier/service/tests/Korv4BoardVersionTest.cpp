// Upgrade Board Version on the simulated amplifier: the version text written into the page
// EEPROM of each amplifier and read back by the initialisation that follows, the refusals that
// write nothing, a failed write that stops the walk, and the small chip's version write.
#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "amplifier/control/AmplAlert.h"
#include "amplifier/control/AmplServices.h"
#include "amplifier/control/AmplStartup.h"
#include "amplifier/control/Korv4EEPROM.h"
#include "amplifier/control/Korv4Init.h"
#include "amplifier/service/Korv4TestMenu.h"
#include "amplifier/control/YelmEEPROM.h"
#include "amplifier/control/tests/KorvFixture.h"
#include "interfaces/PLIX2Access.h"
#include "settings/Settings.h"

namespace {

std::vector<std::string>& Said() {
  static std::vector<std::string> said;
  return said;
}
std::deque<int>& Answers() {
  static std::deque<int> answers;
  return answers;
}

void FlushOnly(double) { QUIBCache::Flush(); }

class Korv4BoardVersionTest : public KorvFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    home = QDir::currentPath();
    QDir::setCurrent(dir.path());
    KorvFixture::SetUp();
    ServiceHooks::Table hooks = ServiceHooks::Get();
    hooks.choice = [](const char* text, const char*, const char*, const char*, int) {
      Said().push_back(std::string("choice: ") + text);
      if (Answers().empty()) return 0;
      const int a = Answers().front();
      Answers().pop_front();
      return a;
    };
    ServiceHooks::Install(hooks);
    AmplAlert::prompts().ok = [](const char* text) { Said().emplace_back(text); };
    AmplAlert::prompts().beep = [] {};
    Said().clear();
    Answers().clear();
    Korv4Init::InitModule();
    Korv4Init::SetWaitProc(&FlushOnly);
    AmplDefaults::Reset();
    Korv4Init::ResetTables();
    PLIX2Access::SetProcs(nullptr, nullptr);
    Settings::values() = Settings::Values{};
    Settings::values().adBoard = Boards::kPlix2;
    Settings::values().activeAmpl = 1;
    Settings::values().amplBoards = 1;
    Settings::values().maxStimTraces = 1;
  }
  void TearDown() override {
    AmplAlert::prompts() = AmplAlert::Prompts{};
    Korv4Init::SetWaitProc(nullptr);
    PLIX2Access::SetProcs(nullptr, nullptr);
    KorvFixture::TearDown();
    QDir::setCurrent(home);
  }

  // A unit of n amplifiers whose page EEPROM carries this version string, initialised.
  void Start(int32_t n, const std::string& version) {
    sim.attachDevice(nullptr);
    amp = std::make_unique<SimKorvAmplifier>(version[6], n);
    sim.attachDevice(amp.get());
    std::vector<uint8_t>& page = amp->pageEeprom().memory();
    std::fill(page.begin(), page.begin() + 256, 0);
    std::memcpy(page.data(), "EEPROM_Korv", 11);
    std::memcpy(page.data() + 16, version.data(), version.size());
    std::string msg;
    uint8_t first = 0, code = 0;
    ASSERT_EQ(Korv4Init::InitializeAndReport(msg, first, code, 5, false, true, false,
                                             &AmplStartup::LoadScaleProc,
                                             &AmplStartup::LoadCFastProc),
              0)
        << msg;
    // A PLIX 2 start accepts none of the older letters and takes 'R' instead; the board's own
    // letter is put back, as the interface it was built for reads it.
    D().OptionLetter = version[6];
  }
  std::string StoredVersion() const {
    const std::vector<uint8_t>& page = amp->pageEeprom().memory();
    return std::string(reinterpret_cast<const char*>(page.data() + 16),
                       strnlen(reinterpret_cast<const char*>(page.data() + 16), 9));
  }
  static AmplDescription& D() { return AmplTypes::Description(); }

  QTemporaryDir dir;
  QString home;
};

TEST_F(Korv4BoardVersionTest, EachAmplifierGetsTheNewLetterAndTheStartUsesIt) {
  struct Case {
    int32_t amplifiers;
    const char* before;
    std::vector<std::string> said;
    const char* after;
  } const cases[] = {
      {2, "520462F2",
       {"Upgrading board 520462I2/0 successful.", "Upgrading board 520462I2/1 successful."},
       "520462I2"},
      {1, "560213F", {"Upgrading board 560213I successful."}, "560213I"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    Start(c.amplifiers, c.before);
    ASSERT_EQ(D().OptionLetter, 'F');
    ASSERT_TRUE(Korv4TestMenu::BoardVersionUpgradable());
    Said().clear();
    Answers() = {2};  // the start without table files goes on
    Korv4TestMenu::UpgradeBoardVersion();
    std::vector<std::string> oks;
    for (const std::string& s : Said())
      if (s.rfind("choice: ", 0) != 0) oks.push_back(s);
    std::vector<std::string> expected = c.said;
    expected.push_back("Amplifier re-initialized!");
    EXPECT_EQ(oks, expected);
    EXPECT_EQ(StoredVersion(), c.after);
    // The start that follows read the new text from the chip: its letter is the one it names.
    const std::string asked = std::string("choice: Incorrect Version \"I\" for the PLIX 2.");
    EXPECT_NE(std::find(Said().begin(), Said().end(), asked), Said().end());
    EXPECT_EQ(D().AmplifierCount, c.amplifiers);
    EXPECT_STREQ(D().CurrentSerial, std::string(c.after, 6).c_str());
    EXPECT_FALSE(Korv4TestMenu::BoardVersionUpgradable());
    EXPECT_EQ(KorvStorage::WorkingState().AmplifierNumber, 0);
  }
}

TEST_F(Korv4BoardVersionTest, RefusalsWriteNothing) {
  struct Case {
    const char* version;
    bool close;
    const char* refusal;
  } const cases[] = {
      {"520462F2", true, "The KORV is not yet initialized."},
      {"520473F2", false, "The version of this KORV does not need to be upgraded."},
      {"520462G2", false, "The version of this KORV does not need to be upgraded."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    Start(2, c.version);
    if (c.close) Boards::Close();
    const std::vector<uint8_t> before = amp->pageEeprom().memory();
    const int32_t written = amp->pageEeprom().pagesWritten();
    Said().clear();
    Korv4TestMenu::UpgradeBoardVersion();
    EXPECT_EQ(Said(), std::vector<std::string>{c.refusal});
    EXPECT_EQ(amp->pageEeprom().pagesWritten(), written);
    EXPECT_TRUE(amp->pageEeprom().memory() == before);
  }
}

TEST_F(Korv4BoardVersionTest, AFailedWriteEndsTheWalkAndTheAmplifierIsStillStartedAgain) {
  Start(2, "520462F2");
  KorvControl::SelectAmplifier(1);
  // The first write lands with one bit wrong; the read-back finds it.
  amp->pageEeprom().corruptNextWrite(16 + 6);
  Said().clear();
  Answers() = {2};
  Korv4TestMenu::UpgradeBoardVersion();
  std::vector<std::string> oks;
  for (const std::string& s : Said())
    if (s.rfind("choice: ", 0) != 0) oks.push_back(s);
  EXPECT_EQ(oks, (std::vector<std::string>{"Upgrading version failed.", "Amplifier re-initialized!"}));
  EXPECT_EQ(KorvStorage::WorkingState().AmplifierNumber, 1) << "the amplifier in use is kept";
}

// Amplifiers without a version page keep the text in the small chip, with one zero after it,
// written in the amplifier's chip-select mode.
TEST_F(Korv4BoardVersionTest, TheSmallChipTakesTheTextInTheAmplifiersLineMode) {
  struct Case {
    bool ampCarriesCs, csMode, written;
  } const cases[] = {{true, true, true}, {false, false, true}, {true, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.ampCarriesCs) + std::to_string(c.csMode));
    YelmEEPROM::Reset();
    std::fill(amp->pageEeprom().memory().begin(), amp->pageEeprom().memory().begin() + 256, 0xFF);
    std::vector<uint8_t>& mem = amp->smallEeprom().memory();
    std::fill(mem.begin(), mem.end(), 0xFF);
    std::memcpy(mem.data(), "520462F", 8);
    amp->setCsEeprom(c.ampCarriesCs);
    D().CsEeprom = c.csMode;
    EXPECT_EQ(Korv4EEPROM::WriteBoardVersion("520462I", 7, false), c.written);
    EXPECT_EQ(KorvStorage::WorkingState().EepromKind, 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(mem.data()), 9),
              c.written ? std::string("520462I\0\xFF", 9) : std::string("520462F\0\xFF", 9));
    if (c.written) {
      char text[16] = {};
      ASSERT_TRUE(Korv4EEPROM::ReadVersionString(text, 15, false));
      EXPECT_STREQ(text, "520462I");
    }
  }
}

}  // namespace
