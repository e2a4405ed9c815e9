// Amplifier start-up on the simulated PLIX 2 with the simulated amplifier: identification from
// the EEPROM and the version option file, the walk over the amplifiers and the second unit,
// the start-up question with scripted answers, the calibration report, the table file
// buffer, what is stored into the configuration, and the full hardware initialisation.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <deque>
#include <fstream>
#include <map>

#include "acquisition/BoardDriver.h"
#include "amplifier/control/AmplInit.h"
#include "amplifier/control/AmplServices.h"
#include "amplifier/service/Korv4TestMenu.h"
#include "base/MenuTable.h"
#include "amplifier/control/AmplStartup.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/Korv4Init.h"
#include "amplifier/control/Korv4Scale.h"
#include "amplifier/control/KorvInit.h"
#include "amplifier/control/tests/KorvFixture.h"
#include "app/PState.h"
#include "interfaces/PLIX2Access.h"
#include "interfaces/PLIX2Emulator.h"
#include "settings/Settings.h"

namespace {

// One recorded question box. def is the number of the default button, counted from 1 like the
// answers, so def 2 means b2.
struct Question {
  std::string text, b1, b2, b3;
  int def;
};

// A function-local static, so the plain-function hook and the tests share one list. It outlives a
// single test, which is why SetUp empties it.
std::vector<Question>& Asked() {
  static std::vector<Question> asked;
  return asked;
}
// Scripted replies, used from the front, one for each box. 1, 2 and 3 are the buttons b1, b2 and
// b3; 0 is a box closed without a button.
std::deque<int>& Answers() {
  static std::deque<int> answers;
  return answers;
}

// Stands in for the question box: it records the call, then replies at once. With no reply left it
// returns 0, so an unexpected box does not block the run but shows up in Asked(). The four texts
// become std::string and so must not be null; an absent button is an empty text.
int AmplStartupChoice(const char* text, const char* a, const char* b, const char* c, int def) {
  Asked().push_back({text, a, b, c, def});
  if (Answers().empty()) return 0;
  const int answer = Answers().front();
  Answers().pop_front();
  return answer;
}

// Replaces the timed wait. The requested time is ignored, but the flush must stay so that commands
// still held in the cache go out at the point where the code expects them to have taken effect.
void FlushOnly(double) { QUIBCache::Flush(); }

class AmplStartupTest : public KorvFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    home = QDir::currentPath();
    // Files are opened by relative name, so moving into the temporary folder keeps the tests away
    // from real calibration files and from each other's.
    QDir::setCurrent(dir.path());
    KorvFixture::SetUp();
    // The current table is fetched and changed in one entry only, so the other hooks stay as they
    // are.
    ServiceHooks::Table hooks = ServiceHooks::Get();
    hooks.choice = &AmplStartupChoice;
    ServiceHooks::Install(hooks);
    Asked().clear();
    Answers().clear();
    Korv4Init::InitModule();
    Korv4Init::SetWaitProc(&FlushOnly);
    AmplDefaults::Reset();
    Korv4Init::ResetTables();
    PLIX2Access::SetProcs(nullptr, nullptr);
    AmplServices::ClearRequests();
    // The settings are global. They are replaced as a whole first, because the four values set
    // below would otherwise stand on top of what an earlier test stored.
    Settings::values() = Settings::Values{};
    Settings::values().adBoard = Boards::kPlix2;
    Settings::values().activeAmpl = 1;
    Settings::values().amplBoards = 1;
    Settings::values().maxStimTraces = 1;
  }
  // Takes out the procedures that tests installed, since they live in static storage and would
  // reach into the next test. The working folder is restored before the fixture's dir member is
  // destroyed, so the folder being deleted is no longer the current one.
  void TearDown() override {
    Korv4Init::SetWaitProc(nullptr);
    PLIX2Access::SetProcs(nullptr, nullptr);
    KorvFixture::TearDown();
    QDir::setCurrent(home);
  }

  // A fresh simulated unit of n amplifiers carrying version in its page EEPROM.
  void Unit(int32_t n, const std::string& version, char letter = 'T') {
    // Detached first, because the assignment to amp destroys the previous amplifier and the board
    // would be left with a pointer to it.
    sim.attachDevice(nullptr);
    amp = std::make_unique<SimKorvAmplifier>(letter, n);
    sim.attachDevice(amp.get());
    std::vector<uint8_t>& page = amp->pageEeprom().memory();
    // The zeros also end the two texts copied below, which are written without their terminators.
    // An empty version therefore leaves nothing but zeros from byte 16 on.
    std::fill(page.begin(), page.begin() + 256, 0);
    std::memcpy(page.data(), "EEPROM_Korv", 11);
    std::memcpy(page.data() + 16, version.data(), version.size());
  }

  // Binary mode keeps the byte count exact, which the file size limits and the byte sum rely on.
  // The temporary stream is closed at the end of the statement, so the file is complete on return.
  void File(const char* name, const std::string& content) {
    std::ofstream(name, std::ios::binary) << content;
  }

  // A SCALE and a CFAST file of the amplifier with this serial (default calibration). The
  // writer dates the header; undated, its date field is cleared and the byte sum renewed.
  // Returns the date the SCALE file carries.
  std::string Tables(const char* scale, const char* cfast, const char* serial, bool dated) {
    AmplDescription& d = D();
    // The serial reaches the SCALE image through the shared description, so it is swapped in for
    // that one call and put back before the CFAST image is made.
    const std::string saved = d.CurrentSerial;
    std::snprintf(d.CurrentSerial, sizeof d.CurrentSerial, "%s", serial);
    ScaleRecord r;
    Korv4State::DefaultScale(r);
    r.BoardVersion = 'T';
    uint8_t* image = nullptr;
    int32_t length = 0;
    Korv4Scale::ScaleToFileImage(r, image, length);
    std::snprintf(d.CurrentSerial, sizeof d.CurrentSerial, "%s", saved.c_str());
    // Copied out now, because image and length are used again for the CFAST table further down.
    std::string bytes(reinterpret_cast<const char*>(image), size_t(length));
    if (!dated) {
      std::fill(bytes.begin() + 30, bytes.begin() + 42, '\0');
      // The sum field must be zero before adding up, or the old sum's own bytes would be counted
      // in the new one.
      std::fill(bytes.begin() + 276, bytes.begin() + 280, '\0');
      uint32_t sum = 0;
      // The cast keeps bytes from 0x80 up positive where char is signed; they would otherwise
      // lower the sum.
      for (char c : bytes) sum += uint8_t(c);
      // Stored with the low byte first: a sum of 0x1A2B becomes 2B 1A 00 00 in bytes 276 to 279.
      for (int i = 0; i < 4; ++i) bytes[size_t(276 + i)] = char((sum >> (8 * i)) & 0xFF);
    }
    File(scale, bytes);
    CFastTable t;
    std::memset(&t, 0, sizeof t);
    Korv4Scale::CFastToFileImage(t, image, length);
    File(cfast, std::string(reinterpret_cast<const char*>(image), size_t(length)));
    // The length is capped at the 12 bytes of the field, which may have no terminator. An undated
    // file gives an empty string.
    return std::string(bytes.data() + 30, strnlen(bytes.data() + 30, 12));
  }

  // Runs the start without the question dialog and returns its status code, 0 for success. The
  // message comes back in msg, while the two other outputs are dropped. The table loaders are
  // handed over in either case; loadTables decides whether tables are asked for.
  uint8_t Start(std::string& msg, bool loadTables = false) {
    uint8_t first = 0, code = 0;
    return Korv4Init::InitializeAndReport(msg, first, code, 5, false, true, loadTables,
                                          &AmplStartup::LoadScaleProc,
                                          &AmplStartup::LoadCFastProc);
  }

  // The one description shared with the code under test, so what a test writes here is seen there.
  // Being static, it can also be called from lambdas that capture nothing.
  static AmplDescription& D() { return AmplTypes::Description(); }

  // Each test has its own fixture object, hence its own empty folder, removed with its content
  // when the object goes.
  QTemporaryDir dir;
  QString home;
};

TEST_F(AmplStartupTest, IdentifiesTheAmplifiersFromTheEepromString) {
  struct Case {
    const char* version;
    // boards is the number of amplifiers really simulated and count the number the start must
    // settle on. For "123456T5" the 5 is refused with code 8 and the count falls back to 1.
    int32_t boards;
    uint8_t code;
    int32_t count;
  } const cases[] = {
      {"123456T3", 3, 0, 3},   // serial, letter, three amplifiers in the unit
      {"123456T", 1, 0, 1},    // without count: one amplifier
      {"123456T5", 1, 8, 1},   // count outside 1..4
      {"1234567", 1, 14, 1},   // seventh character a digit: no letter
      {"12345T", 1, 7, 1},     // too short
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    Unit(c.boards, c.version);
    std::string msg;
    EXPECT_EQ(Start(msg), c.code) << msg;
    EXPECT_EQ(D().AmplifierCount, c.count);
    if (c.code == 0) {
      EXPECT_STREQ(D().CurrentSerial, "123456");
      EXPECT_EQ(D().OptionLetter, 'T');
      EXPECT_EQ(msg, "KORV5_USB initialized.");
      EXPECT_EQ(D().MultiAmplifier != 0, c.count > 1);
    } else {
      // rfind with position 0 can match only at the start, so the comparison with 0 is a prefix
      // test; the reason after the dash is left open.
      EXPECT_EQ(msg.rfind("KORV5_USB: Error reading board version - ", 0), 0u) << msg;
    }
  }
}

TEST_F(AmplStartupTest, FirstProblemNamesTheFoundType) {
  // The monitor multiplexer does not follow the stimulus: the amplifier does not answer, and
  // the mux-gain check after it keeps the first message.
  Unit(1, "123456T");
  amp->setBoardStimDa(0, 4);
  std::string msg;
  // The returned code is that of the later mux-gain check, while msg keeps the earlier text. Code
  // and message can thus describe different problems.
  EXPECT_EQ(Start(msg), Korv4Init::kMuxGainBad);
  EXPECT_EQ(msg, "KORV5_USB NOT responding! Please, check  power and connections.");

  // The board does not open.
  Unit(1, "123456T");
  // The board is still open from the first half; only a closed one makes the start open it again
  // and meet the error status.
  Boards::Close();
  sim.setOpenStatus(-6);
  EXPECT_EQ(Start(msg), Korv4Init::kBoardError);
  EXPECT_EQ(msg.rfind("KORV5_USB initialization failed: ", 0), 0u) << msg;
  // The prefix alone is not enough: some text on the cause must follow it.
  EXPECT_GT(msg.size(), std::strlen("KORV5_USB initialization failed: "));
  sim.setOpenStatus(0);
}

TEST_F(AmplStartupTest, VersionOptionFileGivesSerialLetterCountAndEmulation) {
  // With no version in the EEPROM, the values checked below can come only from the file.
  // "654321T2x" splits into serial 654321, letter T, count 2 and a trailing x that turns emulation
  // on.
  Unit(2, "");
  File("Korv5USBVersion.On", "654321T2x\n");
  std::string msg;
  Start(msg);
  EXPECT_STREQ(D().CurrentSerial, "654321");
  EXPECT_EQ(D().OptionLetter, 'T');
  EXPECT_EQ(D().AmplifierCount, 2);
  EXPECT_EQ(D().Emulation, 1);
}

TEST_F(AmplStartupTest, LetterThePlix2RefusesIsReportedAndBecomesR) {
  Unit(1, "123456X");
  std::string msg;
  // A refused letter is no start error: the box is shown, the letter is replaced and the start
  // goes on to return 0.
  EXPECT_EQ(Start(msg), 0) << msg;
  ASSERT_FALSE(Asked().empty());
  EXPECT_EQ(Asked()[0].text, "Incorrect Version \"X\" for the PLIX 2.");
  EXPECT_EQ(Asked()[0].b3, "OK");
  EXPECT_EQ(D().OptionLetter, 'R');

  // The replacement depends on the board: X, refused on the PLIX 2 above, is what a refused Q
  // turns into on the PLIX 3. The letter is changed in place, although the function returns false.
  char letter = 'Q';
  D().AdBoardKind = Boards::kPlix3;
  EXPECT_FALSE(Korv4Init::ValidVersionForAdBoard(letter));
  EXPECT_EQ(letter, 'X');
  EXPECT_EQ(Asked().back().text, "Incorrect Version \"Q\" for the PLIX 3.");
}

TEST_F(AmplStartupTest, SecondUnitIsLookedForOnlyWithSixteenAdChannels) {
  PLIX2Access::SetProcs(
      [](int32_t unit) { return std::string(unit == 2 ? "PLX2AB37" : "PLX2AB16"); }, nullptr);
  for (const int32_t units : {1, 2}) {
    SCOPED_TRACE(units);
    // With one interface unit the second is not looked for and its number stays empty. With two it
    // is looked for, but no amplifier answers there, so the count stays 0 in both rounds.
    sim.setUnits(units);
    Unit(1, "123456T1");
    std::string msg;
    EXPECT_EQ(Start(msg), 0) << msg;
    EXPECT_EQ(D().AmplifierCount, 1);
    EXPECT_EQ(D().Unit2Count, 0);
    // The second unit did not answer: its interface text names it ('7' + 17 is 'H').
    EXPECT_STREQ(D().Unit2Number, units == 2 ? "PLX2ABH" : "");
  }
}

TEST_F(AmplStartupTest, InterfaceVersionNeedsEightCharacters) {
  struct Case {
    const char* text;
    bool ok;
    const char* version;
  } const cases[] = {{"PLX2AB37", true, "PLX2ABH"}, {"PLX2AB3", false, ""}, {"", false, ""}};
  // Static, because the lambda below captures nothing and can read only static data. The text must
  // be set before each call.
  static const char* text = nullptr;
  PLIX2Access::SetProcs([](int32_t) { return std::string(text); }, nullptr);
  for (const Case& c : cases) {
    text = c.text;
    // Both outputs start with values that cannot be a result, which shows that a refused text
    // clears them as well and does not leave the old ones standing.
    std::string version = "old";
    char letter = 'x';
    EXPECT_EQ(Korv4Init::ReadInterfaceVersion(version, letter, false, false), c.ok) << c.text;
    EXPECT_EQ(version, c.version);
    EXPECT_EQ(letter, 0);
  }
}

TEST_F(AmplStartupTest, StatusTextsAndOptionFlags) {
  EXPECT_EQ(Korv4Init::StatusText(0), "no error");
  EXPECT_EQ(Korv4Init::StatusText(8), "KORV4/n EEPROM-string faulty");
  EXPECT_EQ(Korv4Init::StatusText(32), "not implemented");
  // Code 2 lies in a gap of the table and 33 past its last entry; both get the same fallback text.
  EXPECT_EQ(Korv4Init::StatusText(2), "unknow error");
  EXPECT_EQ(Korv4Init::StatusText(33), "unknow error");
  struct Case {
    char letter;
    bool ok;
    uint16_t flags;
  } const cases[] = {{'A', true, 0x0030}, {'G', true, 0x03FE}, {'P', true, 0x0031},
                     {'S', true, 0x3FFE}, {'Y', true, 0x7FFE}, {'Z', true, 0x002E},
                     {'V', false, 0x1234}, {'3', false, 0x1234}};
  for (const Case& c : cases) {
    // The start value shows whether the function wrote at all: for the refused letters V and 3 it
    // must still be 0x1234 afterwards.
    uint16_t flags = 0x1234;
    EXPECT_EQ(Korv4Init::OptionFlags(c.letter, flags), c.ok) << c.letter;
    EXPECT_EQ(flags, c.flags) << c.letter;
  }
  D().MultiAmplifier = 1;
  uint16_t flags = 0;
  Korv4Init::OptionFlags('T', flags);
  EXPECT_EQ(flags, 0x7FFE | 0x40);
}

TEST_F(AmplStartupTest, StartupQuestionButtonsAndAnswers) {
  // Each row scripts the replies to an amplifier that does not answer. The first replies 3, which
  // repeats the start and brings the same box again, then 2, which closes the board and goes on
  // without hardware. Exit, and closing the box, set both failed and virtualHw but leave the board
  // open.
  struct Case {
    const char* name;
    bool answering, exitAllowed, selfTest;
    std::vector<int> answers;
    const char* exit;
    const char* second;
    int asked;
    bool virtualHw, failed, boardOpen;
  } const cases[] = {
      {"try again, then without hardware", false, true, false, {3, 2}, "Exit",
       "Run Without Hardware", 2, true, false, false},
      {"exit", false, true, false, {1}, "Exit", "Run Without Hardware", 1, true, true, true},
      {"box closed without exit", false, false, false, {0}, "", "Run Without Hardware", 1,
       true, true, true},
      {"self-test keeps the hardware", false, true, true, {2}, "Exit", "Cancel", 1, true,
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Unit(1, "123456T");
    amp->setAnswering(c.answering);
    // This flag makes the second button "Cancel" instead of "Run Without Hardware". Reply 2 then
    // still reports virtual hardware, but the board stays open.
    D().AltCompensation = c.selfTest;
    Asked().clear();
    Answers().assign(c.answers.begin(), c.answers.end());
    bool virtualHw = false, failed = false;
    AmplStartup::StartupDialog(5, false, true, false, c.exitAllowed, virtualHw, failed);
    ASSERT_EQ(int(Asked().size()), c.asked);
    // The last box is checked, so after "Try Again" it is the repeated question that must have the
    // same text and buttons.
    const Question& q = Asked().back();
    EXPECT_EQ(q.text, "Cannot read from KORV5_USB! Please, check power and connections.");
    EXPECT_EQ(q.b1, c.exit);
    EXPECT_EQ(q.b2, c.second);
    EXPECT_EQ(q.b3, "Try Again");
    EXPECT_EQ(q.def, 2);
    EXPECT_EQ(virtualHw, c.virtualHw);
    EXPECT_EQ(failed, c.failed);
    EXPECT_EQ(Boards::State() != 0, c.boardOpen);
    // The description is shared, so the flag must not carry over into the next row or the next
    // test.
    D().AltCompensation = 0;
    // The row that goes on without hardware closed the board; the next one needs it open again to
    // reach the amplifier check.
    if (Boards::State() == 0) {
      ASSERT_TRUE(Boards::Initialize(Boards::kPlix2));
    }
  }
}

TEST_F(AmplStartupTest, MissingTableOffersContinueAndKeepsTheHardware) {
  Unit(1, "123456T");
  Answers() = {2};
  // Both outputs start as true, so the checks below prove that the dialog sets them to false. The
  // fourth argument asks for the tables, and the temporary folder holds none.
  bool virtualHw = true, failed = true;
  AmplStartup::StartupDialog(5, false, true, true, true, virtualHw, failed);
  ASSERT_EQ(Asked().size(), 1u);
  EXPECT_EQ(Asked()[0].text, "No SCALE file loaded.");
  EXPECT_EQ(Asked()[0].b2, "Continue");
  EXPECT_FALSE(virtualHw);
  EXPECT_FALSE(failed);
  EXPECT_NE(Boards::State(), 0);
}

TEST_F(AmplStartupTest, CalibrationReportForOneAndForSeveralAmplifiers) {
  Tables("SCALE-123456.KORV", "CFAST-123456.KORV", "123456", false);
  Unit(1, "123456T");
  bool virtualHw = false, failed = false;
  Notebook().clear();
  AmplStartup::StartupDialog(5, false, true, true, true, virtualHw, failed);
  // No reply is scripted, so the box about the outdated file gets 0. Here that does not fail the
  // start, unlike the box for an amplifier that does not answer.
  EXPECT_FALSE(failed);
  EXPECT_NE(Notebook().find(
                "Calibration date of KORV5_USB unavailable - should be recalibrated.\n"),
            std::string::npos)
      << Notebook();
  ASSERT_EQ(Asked().size(), 1u);
  EXPECT_EQ(Asked()[0].text,
            "The calibration file is outdated. The amplifier should be recalibrated.");

  // The second amplifier's table is dated: its date is reported.
  const std::string date = Tables("SCALE-123456.KOR2", "CFAST-123456.KOR2", "123456", true);
  // Makes sure a real date was returned; with an empty one the text looked for below would say
  // nothing about the date.
  ASSERT_EQ(date.size(), 11u);
  Unit(2, "123456T2");
  Asked().clear();
  Notebook().clear();
  AmplStartup::StartupDialog(5, false, true, true, true, virtualHw, failed);
  EXPECT_NE(Notebook().find("Calibration date of KORV5_USB: \n"
                            "   KORV5_USB_1 unavailable - should be recalibrated.\n"
                            "   KORV5_USB_2: " + date + "\n"),
            std::string::npos)
      << Notebook();
  ASSERT_EQ(Asked().size(), 1u) << Asked()[0].text;
  EXPECT_EQ(Asked()[0].text.rfind("At least one calibration file is outdated.", 0), 0u);

  // Both dated: nothing to ask.
  Tables("SCALE-123456.KORV", "CFAST-123456.KORV", "123456", true);
  Unit(2, "123456T2");
  Asked().clear();
  Notebook().clear();
  AmplStartup::StartupDialog(5, false, true, true, true, virtualHw, failed);
  EXPECT_NE(Notebook().find("   KORV5_USB_1: " + date + "\n   KORV5_USB_2: " + date + "\n"),
            std::string::npos)
      << Notebook();
  EXPECT_TRUE(Asked().empty()) << Asked()[0].text;
}

TEST_F(AmplStartupTest, PowerCycleAfterFirmwareUpdateFailsTheStart) {
  // An interface unit whose record still has the first EEPROM layout: the start upgrades its
  // FIFO sizes, keeps its calibration in the home folder first, and asks for a power cycle.
  PLIX2Emulator emu;
  PLIX2EmuIdentity id;
  id.unitSerial = "424242080100000";
  id.deviceSerial = id.unitSerial;
  id.firmwareVersion = 8;
  id.fpgaVersion = 16;
  PLIX2EmuUnit& unit = emu.AddUnit(id);
  std::vector<uint8_t>& eeprom = unit.Eeprom();
  // The record begins at 0x3E00. r points into the unit's own memory, so after the start it shows
  // what was written there; it holds only while emu exists and the vector keeps its size.
  uint8_t* r = eeprom.data() + 0x3E00;
  std::memcpy(r + 64, "YELM PLIX2\0", 11);
  std::memcpy(r + 388, "\x08\0\0\0", 4);  // firmware 8: no image to write
  // The copy includes the terminator, four bytes in all. This text marks the layout, and the start
  // is expected to raise it from v01 to v03.
  std::memcpy(r + 396, "v01", 4);
  emu.Install();
  Unit(1, "123456T");
  bool virtualHw = false, failed = false;
  AmplStartup::StartupDialog(5, false, true, false, true, virtualHw, failed);
  // The access layer is shut down before the emulator is removed. Both happen ahead of the checks,
  // because a failing ASSERT leaves the test at once and would otherwise leave the emulator
  // installed.
  PLIX2Access::Shutdown();
  PLIX2Emulator::Uninstall();
  ASSERT_EQ(Asked().size(), 1u);
  EXPECT_EQ(Asked()[0].text,
            "PLIX2 EEPROM has been updated.\r\n\r\nYou now have to power the PLIX 2 off,then on again!\r\n"
            "Program will now quit.");
  // The box got no scripted reply, so the start fails without a button having been chosen.
  EXPECT_TRUE(failed);
  EXPECT_TRUE(virtualHw);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + 396)), "v03");
  // A three-byte size with the low byte first: F8 FF 03 is 248 + 65280 + 196608 = 262136.
  EXPECT_EQ(r[112] | r[113] << 8 | r[114] << 16, 262136);
  // The file name takes the first six digits of the unit serial 424242080100000.
  EXPECT_TRUE(QFile::exists("PLIX2Calib_424242.txt"));
}

TEST_F(AmplStartupTest, TableFilesAboveTheLimitAreRefusedUnread) {
  // One byte above the limit and exactly on it: 10241 bytes are refused with code 16 and length 0,
  // while 10240 are read in full.
  File("big.kor", std::string(10241, 'a'));
  File("fits.kor", std::string(10240, 'b'));
  // A writable buffer of full size and not a literal, because a successful read replaces the name
  // with the whole path.
  char name[Korv4Init::kNameHigh + 1] = "big.kor";
  uint8_t* content = nullptr;
  int32_t length = -1;
  EXPECT_EQ(AmplStartup::ReadTableFile(name, content, length), 16);
  EXPECT_EQ(length, 0);
  ASSERT_EQ(Asked().size(), 1u);
  EXPECT_EQ(Asked()[0].text, "This is not a SCALE file (file too long): big.kor");

  // The name is written anew before each read, since the call may have changed the buffer.
  std::strcpy(name, "fits.kor");
  EXPECT_EQ(AmplStartup::ReadTableFile(name, content, length), 0);
  EXPECT_EQ(length, 10240);
  EXPECT_EQ(content[10239], 'b');
  EXPECT_EQ(std::string(name), (dir.path() + "/fits.kor").toStdString());

  std::strcpy(name, "missing.kor");
  EXPECT_NE(AmplStartup::ReadTableFile(name, content, length), 0);
  EXPECT_EQ(Asked().size(), 1u);  // a file that does not open is not shown
}

TEST_F(AmplStartupTest, TypeNamesAndFoundTypeCodes) {
  // The letter selects within a type: type 6 gives the KORV300 name with C here and the KORV3 name
  // with A at the end of the test.
  EXPECT_EQ(KorvInit::AmplifierTypeName(6, 'C', true), "KORV300_Remote");
  EXPECT_EQ(KorvInit::AmplifierTypeName(7, 'D', true), "OMRA3_Local");
  EXPECT_EQ(KorvInit::AmplifierTypeName(1, 0, false), "KORV5_USB");
  EXPECT_EQ(KorvInit::AmplifierTypeName(11, 0, false), "Undefined");
  // The mapping cannot be reversed, as the found types 2 and 0 both give code 5.
  const std::pair<uint8_t, uint8_t> codes[] = {{5, 1}, {6, 2}, {4, 3}, {3, 4}, {2, 5}, {0, 5}};
  for (const auto& c : codes) EXPECT_EQ(KorvInit::ConfiguredCodeOfType(c.first), c.second);
  Settings::values().activeAmpl = 9;
  EXPECT_EQ(KorvInit::AmplifierLongName(), "Axon-200B Amplifier");
  Settings::values().activeAmpl = 6;
  Settings::values().amplVersion = 'A';
  EXPECT_EQ(KorvInit::AmplifierLongName(), "KORV3 Remote");
}

TEST_F(AmplStartupTest, GainListGroupsFollowTheClampMode) {
  // In mode 2 the gain index picks one group: index 3 the first, index 1 the second. In mode 1 all
  // three are enabled, except that the extended CFast range takes away the third.
  struct Case {
    uint8_t mode, ccGain, cfastExtended;
    bool g1, g2, g3;
  } const cases[] = {{2, 3, 0, true, false, false}, {2, 1, 0, false, true, false},
                     {1, 0, 0, true, true, true},   {1, 0, 1, true, true, false}};
  // Static so that the procedure below, which captures nothing, can write to it.
  static bool applied[3];
  KorvInit::SetGainListProc([] { return true; }, [](bool a, bool b, bool c) {
    applied[0] = a, applied[1] = b, applied[2] = c;
  });
  for (const Case& c : cases) {
    S().Mode = c.mode;
    S().CcGainIndex = c.ccGain;
    S().CFastExtended = c.cfastExtended;
    // Cleared for each row, so that groups enabled by the previous one cannot make this one pass.
    applied[0] = applied[1] = applied[2] = false;
    KorvInit::EnableGainEntries();
    EXPECT_EQ(applied[0], c.g1);
    EXPECT_EQ(applied[1], c.g2);
    EXPECT_EQ(applied[2], c.g3);
  }
  // The procedures would otherwise stay installed after this test and be called by later ones.
  KorvInit::SetGainListProc(nullptr, nullptr);
}

TEST_F(AmplStartupTest, StoredSetupAndChannelsOfTwoAmplifiers) {
  Unit(2, "123456T2");
  std::string msg;
  ASSERT_EQ(Start(msg), 0) << msg;
  // A value that does not fit the found setup, to show that storing overwrites it with 1. Likewise
  // maxStimTraces, set to 1 in SetUp, must follow the two amplifiers.
  Settings::values().probes = 3;
  KorvInit::StoreAmplifierSetup();
  const Settings::Values& v = Settings::values();
  EXPECT_EQ(v.amplBoards, 2);
  EXPECT_EQ(v.amplVersion, 'T');
  EXPECT_EQ(v.probes, 1);
  EXPECT_EQ(v.maxStimTraces, 2);
  EXPECT_TRUE(legacy::Amplifier::MultiAmplifier());

  AmplInit::SetMonitorChannels();
  for (int32_t i = 0; i < 2; ++i) {
    const KorvState* s = KorvStorage::GetAmplifier(i);
    ASSERT_NE(s, nullptr);
    const std::string n = std::to_string(i + 1);
    // The channel numbers in each amplifier's state are the indices into the settings tables, so a
    // title is looked up where that amplifier really sends or reads.
    EXPECT_EQ(std::string(v.dacTheo[s->StimDa].Title), "Stim-" + n);
    EXPECT_EQ(std::string(v.adcTheo[s->AdVoltage].Title), "Vmon-" + n);
    EXPECT_EQ(std::string(v.adcTheo[s->AdCurrent].Title), "Imon-" + n);
    EXPECT_EQ(v.adcTheo[s->AdCurrent].Source, 17);
  }
  // With a shared DA channel the second title would have overwritten the first.
  EXPECT_NE(KorvStorage::GetAmplifier(0)->StimDa, KorvStorage::GetAmplifier(1)->StimDa);

  // The Configuration window's lists name each amplifier's channels.
  static std::map<int32_t, std::pair<std::string, bool>> list;
  // A null text means that only the enabling changes: the title from an earlier call for that
  // entry is kept.
  const auto setEntry = [](int16_t, int32_t entry, const char* text, bool enabled) {
    list[entry] = {text ? text : list[entry].first, enabled};
  };
  list.clear();
  legacy::Amplifier::SetStimulusChannelList(7, false, setEntry);
  for (int32_t i = 0; i < 2; ++i) {
    const KorvState* s = KorvStorage::GetAmplifier(i);
    // List entries count from 1 and channels from 0, hence the + 1. Entry 16 further down is
    // therefore channel 15.
    EXPECT_EQ(list[s->StimDa + 1].first, "Stim-" + std::to_string(i + 1));
    EXPECT_TRUE(list[s->StimDa + 1].second);
  }
  // Stimulus and monitor entries use the same numbers, so the first list must go before the second
  // is collected.
  list.clear();
  legacy::Amplifier::SetMonitorChannelList(8, true, setEntry);
  const KorvState* second = KorvStorage::GetAmplifier(1);
  EXPECT_EQ(list[second->AdCurrent + 1].first, "Imon-2");
  EXPECT_EQ(list[second->AdVoltage + 1].first, "Vmon-2");
  EXPECT_FALSE(list[second->AdVoltage + 1].second);
  EXPECT_EQ(list[second->AdTest + 1].first, "Imon1 (active)");
  EXPECT_FALSE(list[16].second);  // beyond the board's eight AD channels
}

TEST_F(AmplStartupTest, ChannelsOfAmplifiersWithoutOwnControlModel) {
  // Created before the static PState calls and kept alive until the end of the test.
  PState state(nullptr, QByteArray("AmplStartupTest"));
  Settings::Values& v = Settings::values();
  struct Case {
    uint8_t type, family;
    uint8_t currentKind, bandwidthKind, cslowKind;
    double bandwidth;
  } const cases[] = {
      {9, legacy::Amplifier::OtherAmplifier, 3, 4, 16, 1000},
      {6, legacy::Amplifier::Korv300Remote, 17, 17, 17, 10000},
      {7, legacy::Amplifier::Korv3Remote, 17, 17, 16, 10000},
      {10, legacy::Amplifier::OtherAmplifier, 16, 16, 16, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.type));
    // Set back for each row to a type that none of the rows uses, so every row starts from the
    // same previous amplifier.
    v.oldAmpl = 1;
    PState::SetAmplKind(c.family);
    AmplInit::SetupAmplifierChannels(c.type);
    EXPECT_EQ(v.activeAmpl, c.type);
    EXPECT_EQ(v.currentIn, 6);
    EXPECT_STREQ(v.adcTheo[6].Title, "CurrentIn");
    EXPECT_EQ(v.adcTheo[6].Source, c.currentKind);
    EXPECT_STREQ(v.bandwidth.Title, "Bandwidth");
    EXPECT_EQ(v.bandwidth.Factor, c.bandwidth);
    EXPECT_EQ(v.bandwidth.Source, c.bandwidthKind);
    EXPECT_EQ(v.cSlow.Source, c.cslowKind);
    EXPECT_STREQ(v.dacTheo[3].Title, "Stim-out");
  }
}

TEST_F(AmplStartupTest, HardwareInitialisationOnTheSimulatedBoard) {
  PState state(nullptr, QByteArray("AmplStartupTest"));
  Tables("SCALE-123456.KORV", "CFAST-123456.KORV", "123456", false);
  Unit(1, "123456T");
  // Unit leaves the board open. It is closed here so that the initialisation has to open it by
  // itself.
  Boards::Close();
  PState::SetAmplKind(legacy::Amplifier::KorvFamily);
  EXPECT_TRUE(AmplInit::DoInitializeHardware(true, false, true));
  // The only question: the tables carry no calibration date.
  ASSERT_EQ(Asked().size(), 1u);
  EXPECT_EQ(Asked()[0].text.rfind("The calibration file is outdated.", 0), 0u);
  Asked().clear();
  EXPECT_FALSE(PState::VirtualHardware());
  EXPECT_NE(Boards::State(), 0);
  EXPECT_EQ(Settings::values().activeAmpl, 1);
  EXPECT_EQ(Settings::values().amplVersion, 'T');
  char name[32] = {};
  // The limit of 31 leaves the last of the 32 zeroed bytes as terminator.
  PState::CopyAmplifierName(name, 31);
  EXPECT_STREQ(name, "KORV5_USB");

  // Without hardware nothing is touched and nothing is asked.
  Boards::Close();
  PState::SetVirtualHardware(true);
  amp->clearWords();
  // Success means here that the start may go on, not that a board was found: the board stays
  // closed and the virtual flag stays set.
  EXPECT_TRUE(AmplInit::DoInitializeHardware(true, false, true));
  EXPECT_TRUE(Asked().empty());
  EXPECT_TRUE(PState::VirtualHardware());
  EXPECT_EQ(Boards::State(), 0);

  // The menu's "Initialize" tries the hardware again.
  EXPECT_TRUE(AmplInit::Initialize());
  EXPECT_FALSE(PState::VirtualHardware());
  EXPECT_NE(Boards::State(), 0);
}

TEST_F(AmplStartupTest, NormalStartOnTheSimulatedDriver) {
  PState state(nullptr, QByteArray("AmplStartupTest"));
  // The files carry the serial 000001 because the simulated driver's own amplifier reports it, as
  // the check at the end shows.
  Tables("SCALE-000001.KORV", "CFAST-000001.KORV", "000001", false);
  Boards::Close();
  sim.attachDevice(nullptr);
  // An installed driver goes before the simulated one, so the fixture's must be taken out before
  // the selection has an effect.
  BoardSeam::Install(nullptr);
  BoardSeam::SelectSimulated(true);
  PState::SetAmplKind(legacy::Amplifier::KorvFamily);
  Answers() = {3};  // the calibration box
  // The results are copied before the clean-up, because closing the board changes the state they
  // are read from.
  const bool ok = legacy::Amplifier::InitializeForBoard(true, false);
  const bool open = Boards::State() != 0;
  const std::string serial = D().CurrentSerial;
  // The order matters: the board is closed while the driver that opened it is still selected, and
  // only then is the fixture's driver put back for TearDown.
  Boards::Close();
  BoardSeam::Simulated().attachDevice(nullptr);
  BoardSeam::SelectSimulated(false);
  BoardSeam::Install(&sim);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(open);
  EXPECT_FALSE(PState::VirtualHardware());
  EXPECT_EQ(serial, "000001");
  EXPECT_EQ(D().OptionLetter, 'T');
}

TEST_F(AmplStartupTest, UnknownBoardKindsAreFatal) {
  // Each row pairs an entry point with its fatal text. The text is collected and the call returns,
  // so the lambdas can also check the result left behind, such as the failed flag or SetInterface
  // falling back to the PLIX 2.
  struct Case {
    const char* text;
    void (*call)();
  } const cases[] = {
      {"KorvInit.InitializeAndCheckForLife() - unknown AD-board.",
       [] {
         bool v = false, f = false;
         KorvInit::InitializeAndCheckForLife(5, true, v, f);
         EXPECT_TRUE(f);
       }},
      {"Korv4Init.ReplaceAmplType() - unknown AD-board.",
       [] {
         std::string msg = "KORV4 initialized.";
         D().OptionLetter = 0;
         Korv4Init::ReplaceAmplType(msg);
       }},
      {"Korv4Init.ValidVersionForAdBoard() - unknown AD-board.",
       [] {
         char letter = 'T';
         Korv4Init::ValidVersionForAdBoard(letter);
       }},
      {"AmplInit.DoInitializeHardware() - unknown AD-board.",
       [] { EXPECT_FALSE(AmplInit::DoInitializeHardware(true, false, true)); }},
      {"Amplifier.SetInterface() - unknown AD-board.",
       [] {
         legacy::Amplifier::SetInterface();
         EXPECT_EQ(Settings::values().adBoard, Boards::kPlix2);
       }},
      {"Amplifier.CheckADBoard() - unknown AD-board.",
       [] { EXPECT_FALSE(legacy::Amplifier::CheckADBoard()); }},
  };
  for (const Case& c : cases) {
    Fatal().clear();
    // Both places that hold the board kind are set to the unknown value 2, and again for every
    // row, because SetInterface changes the setting.
    Settings::values().adBoard = 2;
    D().AdBoardKind = 2;
    c.call();
    EXPECT_EQ(Fatal(), c.text);
  }
}

TEST_F(AmplStartupTest, ScannerAndServiceStandIns) {
  Settings::values().secmOn = true;
  ScannerStub::Open();
  EXPECT_FALSE(Settings::values().secmOn);
  ASSERT_EQ(Asked().size(), 1u);
  EXPECT_EQ(Asked()[0].text, "Not implemented in this version.");
  EXPECT_TRUE(ImagingStub::Start());

  PState state(nullptr, QByteArray("AmplStartupTest"));
  PState::SetAmplKind(legacy::Amplifier::KorvFamily);
  // Emptied first, so that the empty list at the end proves that setting up the menu recorded no
  // request.
  AmplServices::ClearRequests();
  KorvInit::SetupCalibrateMenu();
  // The service menu itself, not a recorded request.
  ASSERT_NE(Korv4TestMenu::Menu(), 0);
  EXPECT_EQ(MenuTable::ItemCount(Korv4TestMenu::Menu()), 10);
  EXPECT_TRUE(AmplServices::Requests().empty());
  // The menu outlives the call that made it and would still be there for later tests.
  Korv4TestMenu::DisposeMenu();
}

// Checks the order of choice: an installed driver wins, then the simulated one if selected,
// otherwise the normal driver. It uses no fixture, so it sets the starting state itself.
TEST(BoardSeamSwitch, SimulatedBoardIsTheDriverOfANormalStart) {
  BoardSeam::Install(nullptr);
  EXPECT_NE(&BoardSeam::Driver(), static_cast<BoardDriver*>(&BoardSeam::Simulated()));
  BoardSeam::SelectSimulated(true);
  EXPECT_EQ(&BoardSeam::Driver(), static_cast<BoardDriver*>(&BoardSeam::Simulated()));
  SimBoardDriver other;
  BoardSeam::Install(&other);
  EXPECT_EQ(&BoardSeam::Driver(), static_cast<BoardDriver*>(&other));
  // other is a local object, so it must be taken out before the test returns or the seam would
  // keep a pointer to a destroyed driver.
  BoardSeam::Install(nullptr);
  BoardSeam::SelectSimulated(false);
}

}  // namespace
