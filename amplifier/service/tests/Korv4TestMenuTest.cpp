// The KORV 4 service menu: its two forms and their item numbers, the enabling and labelling of
// its items, the walk over the units with their names, the question before a long command,
// the external corrections with their checks and the trim limit, the write-access check of the
// scale file, and the PLIX 2 commands' name of the calibration backup.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "acquisition/Boards.h"
#include "amplifier/control/AmplAlert.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/Korv4Init.h"
#include "amplifier/control/Korv4State.h"
#include "amplifier/service/Korv4TestMenu.h"
#include "amplifier/control/KorvControl.h"
#include "amplifier/control/KorvStorage.h"
#include "base/MenuTable.h"
#include "base/ServiceHooks.h"
#include "interfaces/PLIX2Access.h"
#include "interfaces/PLIX2Emulator.h"
#include "interfaces/PLIX2Firmware.h"

namespace korv4testmenu {

namespace fs = std::filesystem;

// What the service hooks wrote, in order. Lines from writeError carry the prefix "error: ", so a
// test can tell the two kinds apart in one list.
std::vector<std::string> gLines;
// The questions put through the amplifier prompts, in the order asked. The hook's notebook choice
// goes to its own list, so the counts of the two never mix.
std::vector<std::string> gAsked;
std::vector<int> gAnswers;  // choices in order; the last one repeats
std::vector<std::vector<double>> gQueries;  // values a query answers with, in order
bool gYes = true;
int gAfter = 0;
// The questions of the scale dialogs, which ask through the notebook's choice dialog, and the
// button they get (0: the default button).
std::vector<std::string> gNotebookAsked;
int gNotebookAnswer = 0;

// Takes the next button number. An empty queue gives 0, which is no button. The last entry is
// never removed, so {2} answers every question with button 2, while {1, 2} gives 1, 2, 2 and so
// on.
int NextAnswer() {
  if (gAnswers.empty()) return 0;
  const int a = gAnswers.front();
  if (gAnswers.size() > 1) gAnswers.erase(gAnswers.begin());
  return a;
}

class Korv4TestMenuTest : public ::testing::Test {
 protected:
  // Everything the tests share is global, so each test starts by setting it back: the menu table,
  // the description, the storage, the menu's own state and the recorders above. Derived fixtures
  // must call this first and set their own values afterwards.
  void SetUp() override {
    MenuTable::InitModule();
    MenuTable::ResetModule();
    AmplTypes::SetDefaults();
    KorvStorage::Reset();
    Korv4TestMenu::ClearMenuState();
    gLines.clear();
    gAsked.clear();
    gAnswers.clear();
    gQueries.clear();
    gYes = true;
    gAfter = 0;
    // Starts from the table already installed, so the hooks that are not replaced below keep their
    // functions.
    ServiceHooks::Table hooks = ServiceHooks::Get();
    hooks.writeLine = [](const char* text) { gLines.emplace_back(text); };
    hooks.writeError = [](const char* text) { gLines.push_back(std::string("error: ") + text); };
    // Empty lines are dropped, so gLines counts only lines with text.
    hooks.writeLn = [] {};
    gNotebookAsked.clear();
    gNotebookAnswer = 0;
    hooks.choice = [](const char* text, const char*, const char*, const char*, int defaultButton) {
      gNotebookAsked.emplace_back(text);
      return gNotebookAnswer > 0 ? gNotebookAnswer : defaultButton;
    };
    ServiceHooks::Install(hooks);
    // A reference to the live table: each assignment takes effect at once, and a test may replace
    // a single prompt later.
    AmplAlert::Prompts& p = AmplAlert::prompts();
    p.beep = [] {};
    p.choice = [](const char* text, const char* b1, const char* b2, const char* b3, int def) {
      // The record has the form "text [b1|b2|b3] default", which the tests compare literally. An
      // empty label still leaves its bar, so a question with two buttons reads "[Cancel|New
      // Value|] 2".
      gAsked.push_back(std::string(text) + " [" + b1 + "|" + b2 + "|" + b3 + "] " + std::to_string(def));
      return NextAnswer();
    };
    p.yesNo = [](const char* text, bool) {
      gAsked.push_back(std::string("yesno: ") + text);
      return gYes;
    };
    p.ok = [](const char* text) { gAsked.push_back(std::string("ok: ") + text); };
    p.queryThree = [](const char* caption, const char* const labels[3], double values[3], const bool*) {
      gAsked.push_back(std::string("query: ") + caption + labels[0] + "|" + labels[1] + "|" + labels[2]);
      // An empty queue stands for a query the user cancels. The values are then left untouched.
      if (gQueries.empty()) return false;
      // Each queued entry must hold at least three values, one for each field of the dialog.
      for (int i = 0; i < 3; ++i) values[i] = gQueries.front()[size_t(i)];
      gQueries.erase(gQueries.begin());
      return true;
    };
  }
  void TearDown() override {
    Korv4TestMenu::DisposeMenu();
    AmplAlert::prompts() = AmplAlert::Prompts{};
    ServiceHooks::InstallDefault();
    AmplTypes::SetDefaults();
    KorvStorage::Reset();
  }
  static AmplDescription& D() { return AmplTypes::Description(); }
  // Describes a device with all its amplifiers on the first unit. More than one amplifier makes it
  // a multi-amplifier; 0 probes means there is no probe position to name or walk over.
  static void Name(const char* name, int amplifiers, int probes) {
    std::snprintf(D().TypeName, sizeof D().TypeName, "%s", name);
    D().AmplifierCount = amplifiers;
    D().Unit1Count = amplifiers;
    D().MultiAmplifier = amplifiers > 1;
    D().ProbeCount = probes;
  }
  // Selects the active unit. The amplifier counts from 0 and the probe from 1, with 0 for none:
  // Unit(1, 0) is shown as "2. amplifier", Unit(0, 3) as "3. probe".
  static void Unit(int amplifier, int probe) {
    KorvStorage::WorkingState().AmplifierNumber = uint8_t(amplifier);
    KorvStorage::WorkingState().SelectorPosition = uint8_t(probe);
  }
  // Reads the item texts of a menu into a vector. Menu items count from 1 and the vector from 0,
  // so item 12 is found at index 11.
  static std::vector<std::string> Texts(int32_t menu) {
    std::vector<std::string> texts;
    const MenuTable::MenuSlot* slot = MenuTable::Slot(menu);
    for (int32_t i = 1; i <= MenuTable::ItemCount(menu); ++i) texts.emplace_back(slot->texts[i]);
    return texts;
  }
  static bool Enabled(int32_t item) { return MenuTable::ItemSelectable(Korv4TestMenu::Menu(), item); }
  static bool Checked(int32_t item) { return MenuTable::ItemChecked(Korv4TestMenu::Menu(), item); }
};

// The first argument of BuildMenu picks the form: true gives the ten service commands alone, false
// adds the commands for the interface units, 19 items in all. The second call replaces the menu
// number, so it is read again.
TEST_F(Korv4TestMenuTest, TheTwoFormsOfTheMenu) {
  Korv4TestMenu::BuildMenu(true, [] { ++gAfter; }, nullptr, nullptr);
  const int32_t menu = Korv4TestMenu::Menu();
  ASSERT_NE(menu, 0);
  const std::vector<std::string> sub = {"Calibrate", "Full Test", "External Gain Calibration",
                                        "External Zero Calibration", "-", "Scale from/to EEPROM",
                                        "Scale from/to Disk", "-", "Save Protocol", "Print Protocol File"};
  EXPECT_EQ(Texts(menu), sub);
  // The short form lacks the unit commands, and an item number of 0 says so.
  for (int32_t i = 0; i < Korv4TestMenu::kUnitItems; ++i)
    EXPECT_EQ(Korv4TestMenu::ItemNumber(Korv4TestMenu::UnitItem(i)), 0);
  // The control keys by which the registry addresses the commands.
  const char* keys[] = {"Calibrate", "FullTest", "ExternalGainCalibration", "ExternalZeroCalibration",
                        "", "Scalefrom/toEEPROM", "Scalefrom/toDisk", "", "SaveProtocol",
                        "PrintProtocolFile"};
  // A key is the menu's prefix and the item text without its blanks: "Scale from/to EEPROM"
  // becomes "Calibrate_Scalefrom/toEEPROM". The two separators have no key and are skipped.
  for (int32_t i = 1; i <= 10; ++i) {
    if (!*keys[i - 1]) continue;
    char key[80] = {};
    MenuTable::GetItemKey(menu, i, key, 79);
    EXPECT_EQ(std::string(key), std::string("Calibrate_") + keys[i - 1]) << i;
  }
  // Updating must cope with the short form: it may not add or relabel items past the tenth.
  Korv4TestMenu::UpdateMenu();
  EXPECT_EQ(MenuTable::ItemCount(menu), 10);

  Korv4TestMenu::BuildMenu(false, nullptr, nullptr, nullptr);
  const int32_t alone = Korv4TestMenu::Menu();
  const std::vector<std::string> texts = Texts(alone);
  ASSERT_EQ(texts.size(), 19u);
  EXPECT_EQ(texts[10], "-");
  EXPECT_EQ(texts[17], "-");
  // Items 11 and 18 are separators, so the numbers run from 12 to 17 and then jump to 19.
  const int32_t numbers[] = {12, 13, 14, 15, 16, 17, 19};
  const char* names[] = {"Join Units", "Split Units", "Upgrade FPGA", "Upgrade Firmware",
                         "Upgrade Board Version", "Identify Amplifier Unit", "Version Information"};
  for (int32_t i = 0; i < Korv4TestMenu::kUnitItems; ++i) {
    EXPECT_EQ(Korv4TestMenu::ItemNumber(Korv4TestMenu::UnitItem(i)), numbers[i]);
    EXPECT_EQ(texts[size_t(numbers[i] - 1)], names[i]);
  }
}

TEST_F(Korv4TestMenuTest, AFullMenuTableLeavesNoMenu) {
  std::vector<int32_t> taken;
  // Fills the table until NewMenu leaves the slot at 0, its sign that no place is left. The
  // fillers are disposed of at the end.
  for (;;) {
    int32_t slot = 0;
    MenuTable::NewMenu(slot, "Filler");
    if (!slot) break;
    taken.push_back(slot);
  }
  Korv4TestMenu::BuildMenu(false, nullptr, nullptr, nullptr);
  EXPECT_EQ(Korv4TestMenu::Menu(), 0);
  Korv4TestMenu::UpdateMenu();  // nothing to update, nothing touched
  for (int32_t& s : taken) MenuTable::DisposeMenu(s);
}

TEST_F(Korv4TestMenuTest, ItemsFollowTheInterfaceTheKindAndTheStorage) {
  // The interface is closed in the test: the commands are off and the version item says so.
  ASSERT_EQ(Boards::State(), 0);
  // Kept to be put back at the end, because the selected kind belongs to the Boards module and the
  // test changes it more than once.
  const uint8_t kind = Boards::BoardKind();
  Boards::SelectBoardKind(Boards::kPlix3);
  D().Type = AmplDefs::kKorv5Usb;
  D().OptionBits = 0x2000;
  Korv4TestMenu::BuildMenu(false, nullptr, nullptr, nullptr);
  // Items 5 and 8 are missing from the list because they are separators.
  for (int32_t i : {1, 2, 3, 4, 6, 7, 9, 10}) EXPECT_FALSE(Enabled(i)) << i;
  EXPECT_EQ(std::string(MenuTable::Slot(Korv4TestMenu::Menu())->texts[19]), "Version Information");
  EXPECT_FALSE(Enabled(19));

  struct Case {
    uint16_t options;
    int probes, probe;
    bool toDisk;
    bool eepromChecked, diskChecked;
  } const cases[] = {
      {0x2000, 0, 0, false, true, false},   // the EEPROM keeps the record
      {0x2000, 0, 0, true, false, true},    // the user chose the disk
      {0x0000, 0, 0, false, false, true},   // no EEPROM option: always the disk
      {0x2000, 3, 2, false, false, true},   // a probe position: always the disk
  };
  // Each case sets all the inputs before the update, so no result depends on the case before it.
  // Exactly one of items 6 and 7 is checked each time.
  for (const Case& c : cases) {
    D().OptionBits = c.options;
    Name("KORV5_USB", 1, c.probes);
    Unit(0, c.probe);
    D().TablesFromDisk = c.toDisk;
    Korv4TestMenu::UpdateMenu();
    EXPECT_EQ(Checked(6), c.eepromChecked) << c.options << " " << c.probe << " " << c.toDisk;
    EXPECT_EQ(Checked(7), c.diskChecked) << c.options << " " << c.probe << " " << c.toDisk;
  }
  // The disk and EEPROM commands set the choice and check their item.
  Name("KORV5_USB", 1, 0);
  D().OptionBits = 0x2000;
  // There is no UpdateMenu call between the command and the check: the command has to refresh the
  // marks itself.
  Korv4TestMenu::ScaleToDisk();
  EXPECT_TRUE(D().TablesFromDisk);
  EXPECT_TRUE(Checked(7));
  Korv4TestMenu::ScaleToEEPROM();
  EXPECT_FALSE(D().TablesFromDisk);
  EXPECT_TRUE(Checked(6));

  // Option letter 'C': the board item is relabelled and off, the firmware item on.
  D().OptionLetter = 'C';
  // The board kind is still the PLIX 3 here, so it is the letter 'C' alone that turns the firmware
  // item on. Going to 'F' afterwards shows that the update also writes the usual label back.
  Korv4TestMenu::UpdateMenu();
  EXPECT_EQ(std::string(MenuTable::Slot(Korv4TestMenu::Menu())->texts[16]), "Set Serial Number");
  EXPECT_FALSE(Enabled(16));
  EXPECT_TRUE(Enabled(15));
  D().OptionLetter = 'F';
  Korv4TestMenu::UpdateMenu();
  EXPECT_EQ(std::string(MenuTable::Slot(Korv4TestMenu::Menu())->texts[16]), "Upgrade Board Version");
  EXPECT_FALSE(Enabled(15)) << "no PLIX 2 interface";
  for (int32_t i : {12, 13, 14}) EXPECT_FALSE(Enabled(i)) << i;
  // Only the board kind changes here. The four unit commands become selectable although the
  // interface is still closed; they do not need an open board.
  Boards::SelectBoardKind(Boards::kPlix2);
  Korv4TestMenu::UpdateMenu();
  for (int32_t i : {12, 13, 14, 15}) EXPECT_TRUE(Enabled(i)) << i;
  Boards::SelectBoardKind(kind);
}

// Each refused row departs from an accepted one in a single field: a serial number that is not
// accepted, another letter, a character in the serial that is no digit, a type of 0, or an empty
// serial.
TEST_F(Korv4TestMenuTest, UpgradableBoards) {
  struct Case {
    const char* serial;
    char letter;
    uint8_t type;
    bool upgradable;
  } const cases[] = {
      {"520462", 'F', 5, true},  {"520395", 'F', 5, true},  {"580054", 'F', 3, true},
      {"560235", 'F', 3, true},  {"520473", 'F', 5, false}, {"520462", 'G', 5, false},
      {"52046A", 'F', 5, false}, {"520462", 'F', 0, false}, {"", 'F', 5, false},
  };
  for (const Case& c : cases) {
    std::snprintf(D().CurrentSerial, sizeof D().CurrentSerial, "%s", c.serial);
    D().OptionLetter = c.letter;
    D().Type = c.type;
    EXPECT_EQ(Korv4TestMenu::BoardVersionUpgradable(), c.upgradable) << c.serial << " " << c.letter;
  }
}

// The amplifier is named only when there is more than one, and the probe only when there are
// probes. The stored amplifier 1 is printed as "2. amplifier", while probe 3 is printed as it is
// stored.
TEST_F(Korv4TestMenuTest, UnitNamesAndPositions) {
  struct Case {
    const char* type;
    int amplifiers, probes, amplifier, probe;
    const char* name;      // with amplifier and probe
    const char* position;
  } const cases[] = {
      {"KORV5_USB", 1, 0, 0, 0, "KORV5_USB", ""},
      {"KORV5", 2, 0, 1, 0, "KORV5/2, 2. amplifier", " (2. amplifier)"},
      {"KORV5_USB", 1, 3, 0, 3, "KORV5_USB, 3. probe", " (3. probe)"},
      {"KORV5", 2, 3, 0, 3, "KORV5/2, 1. amplifier, 3. probe", " (1. amplifier, 3. probe)"},
  };
  for (const Case& c : cases) {
    Name(c.type, c.amplifiers, c.probes);
    Unit(c.amplifier, c.probe);
    std::string name, position;
    Korv4TestMenu::AppendUnitName(name, 255, true, true);
    Korv4TestMenu::AppendUnitPosition(position, 255);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(position, c.position);
  }
  Name("KORV5", 2, 3);
  Unit(1, 2);
  std::string bare = "x";
  // The bound is the length of the whole string, not of the part added: with "x" already there and
  // a bound of 4, three characters of the type name still fit.
  Korv4TestMenu::AppendUnitName(bare, 4, false, false);
  EXPECT_EQ(bare, "xKOR") << "cut at the caller's bound";
}

// With several amplifiers or probes the question has three buttons: 1 cancels, 2 takes the active
// unit, 3 takes all. With a single unit it is a plain yes or no, and the result is never "all".
TEST_F(Korv4TestMenuTest, TheQuestionBeforeALongCommand) {
  Name("KORV5", 2, 0);
  Unit(0, 0);
  // Starts as true, so the false expected below can only come from the call.
  bool all = true;
  gAnswers = {2};
  EXPECT_TRUE(Korv4TestMenu::AskAllOrActive("Calibrate", "10 min", all));
  EXPECT_FALSE(all);
  ASSERT_EQ(gAsked.size(), 1u);
  EXPECT_EQ(gAsked[0],
            "Calibrate the KORV5/2, 1. amplifier.\r\n\r\nThis will take about 10 min for each "
            "amplifier.\r\n\r\nCalibrate all or the active amplifier only: [Cancel|Active Only|All] 3");
  gAnswers = {1};
  EXPECT_FALSE(Korv4TestMenu::AskAllOrActive("Calibrate", "10 min", all));

  Name("KORV5_USB", 1, 0);
  gAsked.clear();
  gYes = false;
  EXPECT_FALSE(Korv4TestMenu::AskAllOrActive("Test", "4 min", all));
  gYes = true;
  EXPECT_TRUE(Korv4TestMenu::AskAllOrActive("Test", "4 min", all));
  EXPECT_FALSE(all);
  ASSERT_EQ(gAsked.size(), 2u);
  EXPECT_EQ(gAsked[1], "yesno: Test the KORV5_USB.\r\nThis will take about 4 min. Do you want to proceed?");

  // One amplifier with several probes gets the three-button question too, worded for probes. Its
  // text is only searched for the part that differs.
  Name("KORV5_USB", 1, 3);
  Unit(0, 2);
  gAsked.clear();
  gAnswers = {1};
  Korv4TestMenu::AskAllOrActive("Test", "4 min", all);
  ASSERT_EQ(gAsked.size(), 1u);
  EXPECT_NE(gAsked[0].find("for each probe.\r\n\r\nTest all or the active probe only:"), std::string::npos);
}

// The trim value is divided by the factor and rounded: 2000 / 0.8 = 2500 and 2000 / 1.2 = 1666.7,
// stored as 1667. A set with one factor out of range is refused as a whole and may be entered
// again.
TEST_F(Korv4TestMenuTest, ExternalGainFactorsAreCheckedAndKeepTheTrimInRange) {
  ScaleRecord& s = KorvStorage::WorkingScale();
  for (int r = 0; r < 3; ++r) {
    s.SpareFactors[r] = 1.0;
    s.Ranges[r].Dac12Reg19 = 2000;
  }
  // 0.79 is refused, the user asks again and gives the bounds themselves.
  gQueries = {{0.79, 1.0, 1.0}, {0.8, 1.0, 1.2}};
  gAnswers = {2};
  Korv4TestMenu::BuildMenu(true, [] { ++gAfter; }, nullptr, nullptr);
  // Replaces the recording prompt, so yes/no questions are answered with no and leave no trace in
  // gAsked. gYes has no effect from here on.
  AmplAlert::prompts().yesNo = [](const char*, bool) { return false; };
  gNotebookAnswer = 2;  // declines the save
  Korv4TestMenu::ExternalGainCalibration();
  EXPECT_EQ(gNotebookAsked, std::vector<std::string>{"Save the modified SCALE file to disk?"});
  // The query, the refusal of 0.79 and the second query.
  ASSERT_EQ(gAsked.size(), 3u);
  EXPECT_EQ(gAsked[0], "query: External Gain Correction Factors:   Gain [0.005..0.2mV/pA]|"
                       "   Gain [0.5..20mV/pA]|   Gain [50..2000mV/pA]");
  EXPECT_EQ(gAsked[1], "Correction factors must be > 0.8 and < 1.2 ! [Cancel|New Value|] 2");
  EXPECT_DOUBLE_EQ(s.SpareFactors[0], 0.8);
  EXPECT_EQ(s.Ranges[0].Dac12Reg19, 2500);
  EXPECT_DOUBLE_EQ(s.SpareFactors[2], 1.2);
  EXPECT_EQ(s.Ranges[2].Dac12Reg19, 1667);
  EXPECT_EQ(gAfter, 1);
  EXPECT_TRUE(gLines.empty()) << "a declined save writes nothing";

  // 1.21 refused and cancelled: nothing changes and the after-command procedure is not run.
  gAsked.clear();
  gQueries = {{1.0, 1.21, 1.0}};
  gAnswers = {1};
  Korv4TestMenu::ExternalGainCalibration();
  // The query and its refusal. Button 1 ends the command there, so no second query follows.
  EXPECT_EQ(gAsked.size(), 2u);
  EXPECT_DOUBLE_EQ(s.SpareFactors[1], 1.0);
  EXPECT_EQ(gAfter, 1);
  // A cancelled query: the same.
  gQueries.clear();
  Korv4TestMenu::ExternalGainCalibration();
  EXPECT_EQ(gAfter, 1);

  // A factor that would drive the trim past its limit is dropped for its range.
  s.Ranges[1].Dac12Reg19 = 3500;
  s.SpareFactors[1] = 1.0;
  // 3500 / 0.85 is about 4117.6. The call reports false and leaves both the trim and the stored
  // factor as they were, so the two still belong together.
  EXPECT_FALSE(Korv4TestMenu::ApplyGainFactor(1, 0.85));  // 4117.6
  EXPECT_EQ(s.Ranges[1].Dac12Reg19, 3500);
  EXPECT_DOUBLE_EQ(s.SpareFactors[1], 1.0);
  s.Ranges[1].Dac12Reg19 = 0;
  // The lower limit holds even for a factor that changes nothing: 0 / 1.0 stays 0, which is below
  // the smallest trim allowed.
  EXPECT_FALSE(Korv4TestMenu::ApplyGainFactor(1, 1.0)) << "below 1";
}

// The three offsets are stored as entered, for the low, medium and high range in that order. The
// limits themselves pass, while -0.2001 refuses all three values and brings the query up again.
TEST_F(Korv4TestMenuTest, ExternalZeroOffsetsAreChecked) {
  ScaleRecord& s = KorvStorage::WorkingScale();
  // Cleared first, so the values checked at the end can only come from the second query.
  for (double& v : s.HoldingOffset) v = 0;
  Korv4TestMenu::BuildMenu(true, [] { ++gAfter; }, nullptr, nullptr);
  AmplAlert::prompts().yesNo = [](const char*, bool) { return false; };
  gNotebookAnswer = 2;  // declines the save
  gQueries = {{0.0, -0.2001, 0.0}, {-0.2, 0.1, 0.2}};
  gAnswers = {2};
  Korv4TestMenu::ExternalZeroCalibration();
  EXPECT_EQ(gNotebookAsked, std::vector<std::string>{"Save the modified SCALE file to disk?"});
  ASSERT_EQ(gAsked.size(), 3u);
  EXPECT_EQ(gAsked[0], "query: External Zero Offsets:   Offset [V] of low range|"
                       "   Offset [V] of med. range|   Offset [V] of high range");
  EXPECT_EQ(gAsked[1], "Offsets must be <= 0.2V and >= -0.2V ! [Cancel|New Value|] 2");
  EXPECT_DOUBLE_EQ(s.HoldingOffset[0], -0.2);
  EXPECT_DOUBLE_EQ(s.HoldingOffset[1], 0.1);
  EXPECT_DOUBLE_EQ(s.HoldingOffset[2], 0.2);
  EXPECT_EQ(gAfter, 1);
}

// Gives the tests a scale folder of their own and an amplifier with one serial number, set in the
// description and in the working state alike.
class Korv4ScaleAccess : public Korv4TestMenuTest {
 protected:
  // The base SetUp must run first: it resets the description and the storage and would wipe the
  // serial numbers set here.
  void SetUp() override {
    Korv4TestMenuTest::SetUp();
    // The process id keeps test processes that run at the same time out of each other's folder.
    dir = fs::temp_directory_path() / ("korv4access-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::snprintf(D().CurrentSerial, sizeof D().CurrentSerial, "%s", "520462");
    std::snprintf(KorvStorage::WorkingState().SerialNumber, 8, "%s", "520462");
  }
  void TearDown() override {
    // The owner's rights are given back first, since a folder without them could not be emptied.
    fs::permissions(dir, fs::perms::owner_all);
    fs::remove_all(dir);
    Korv4TestMenuTest::TearDown();
  }
  // Puts only the folder, with its closing slash, into the name buffer. The access check completes
  // the name in that same buffer, so this has to be called again before each check.
  void Folder(const fs::path& folder) {
    std::snprintf(Korv4Init::ScaleName(), size_t(Korv4Init::kNameHigh) + 1, "%s/",
                  folder.string().c_str());
  }
  fs::path dir;
};

TEST_F(Korv4ScaleAccess, TheCheckTriesTheFileThatWillBeWritten) {
  // The disk: a missing scale file is created and removed again.
  D().TablesFromDisk = 1;
  Folder(dir);
  EXPECT_TRUE(Korv4TestMenu::CheckScaleFileAccess());
  // A copy, because the next Folder call overwrites the buffer.
  const std::string scale = Korv4Init::ScaleName();
  EXPECT_EQ(fs::path(scale).parent_path(), dir);
  EXPECT_FALSE(fs::exists(scale));
  // An existing one stays as it is.
  { std::ofstream(scale) << "kept"; }
  Folder(dir);
  EXPECT_TRUE(Korv4TestMenu::CheckScaleFileAccess());
  std::ifstream in(scale);
  std::string content;
  in >> content;
  EXPECT_EQ(content, "kept");
  EXPECT_TRUE(gAsked.empty());

  // The superuser may write to a read-only file, so the refusal can only be seen as an ordinary
  // user.
  if (geteuid() != 0) {
    // Read-only: refused with the path.
    fs::permissions(scale, fs::perms::owner_read);
    Folder(dir);
    EXPECT_FALSE(Korv4TestMenu::CheckScaleFileAccess());
    ASSERT_EQ(gAsked.size(), 1u);
    EXPECT_EQ(gAsked[0], "Error writing to scale file,\r\nwrite access failed:\r\n\r\n" + scale +
                             " [Cancel||] 1");
  }
  // A folder that does not exist.
  gAsked.clear();
  Folder(dir / "missing");
  EXPECT_FALSE(Korv4TestMenu::CheckScaleFileAccess());
  ASSERT_EQ(gAsked.size(), 1u);
  // rfind from position 0 tests how the text begins. The path that follows is left out of the
  // comparison.
  EXPECT_EQ(gAsked[0].rfind("Error creating scale file,\r\nwrite access failed:\r\n\r\n", 0), 0u);
}

TEST_F(Korv4ScaleAccess, StoringTheTablesWritesBothRangesAndRemovesTheTemporaryFiles) {
  D().TablesFromDisk = 1;
  D().OptionBits = 1 << 14;  // the extended stimulus range
  Unit(0, 0);
  // The state has to agree with option bit 14 above, or the extended range would not be a range of
  // this amplifier.
  KorvStorage::WorkingState().HasExtStimRange = 1;
  // The record of this amplifier, so that its temporary files are read back as its own.
  ScaleRecord& scale = KorvStorage::WorkingScale();
  Korv4State::DefaultScale(scale);
  std::snprintf(scale.Serial, sizeof scale.Serial, "%s", "520462");
  // The record's board version and the description's option letter are set alike, as part of
  // making the record this amplifier's own.
  scale.BoardVersion = 'T';
  D().OptionLetter = 'T';
  Folder(dir);
  Korv4TestMenu::ResolveScaleFolder();
  Korv4Init::ScaleFileName(Korv4Init::ScaleName(), Korv4Init::kNameHigh, false);
  ASSERT_TRUE(Korv4TestMenu::SaveTempExtScale());
  ASSERT_TRUE(Korv4TestMenu::SaveTempScale());
  size_t temps = 0;
  // Each comparison adds 1 for a name that contains "_temp" and 0 for any other.
  for (const auto& e : fs::directory_iterator(dir)) temps += e.path().string().find("_temp") != std::string::npos;
  EXPECT_EQ(temps, 2u) << "a normal and an extended-range temporary file";
  // Only the first of the 128 flags is true; the initializer leaves the others false. One unit is
  // therefore stored, the one at amplifier 0 and probe 0.
  const bool calibrated[16 * 8] = {true};
  EXPECT_TRUE(Korv4TestMenu::StoreScaleTables(false, calibrated));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) EXPECT_EQ(n.find("_temp"), std::string::npos) << n;
  ASSERT_EQ(names.size(), 3u) << "the scale file of each range and the C-fast table";
  // One line for each file, in a fixed order: the normal range, the extended range, the C-fast
  // table.
  ASSERT_EQ(gLines.size(), 3u);
  EXPECT_EQ(gLines[0].rfind("Scale file '" + dir.string(), 0), 0u) << gLines[0];
  EXPECT_NE(gLines[1].find("_Ext"), std::string::npos) << gLines[1];
  EXPECT_EQ(gLines[2].rfind("CFast Table '", 0), 0u) << gLines[2];

  // Without the extended-range temporary file the unit's store fails, says so, and its
  // temporary file is still removed.
  gLines.clear();
  // The store above removed both temporary files, and only the normal one is written again, so the
  // extended one is missing.
  ASSERT_TRUE(Korv4TestMenu::SaveTempScale());
  EXPECT_FALSE(Korv4TestMenu::StoreScaleTables(false, calibrated));
  // Searched for in the whole list, so other lines may come before or after the error.
  EXPECT_NE(std::find(gLines.begin(), gLines.end(), "error: Error loading temp. SCALE file"), gLines.end());
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_EQ(e.path().string().find("_temp"), std::string::npos) << e.path();
}

// Only the first six characters of the text are used, and whatever is not a letter, a digit, '-'
// or '_' becomes '_'. "../../x" thus turns into six underscores, and no separator is left that
// could lead out of the folder. A shorter text is not padded.
TEST(Korv4TestMenuNames, TheCalibrationBackupStaysInItsFolder) {
  struct Case {
    const char* text;
    const char* name;
  } const cases[] = {{"PLIX2 unit", "PLIX2Calib_PLIX2_.txt"},
                     {"../../x", "PLIX2Calib_______.txt"},
                     {"a:b*c?d\\e", "PLIX2Calib_a_b_c_.txt"},
                     {"ab-_9", "PLIX2Calib_ab-_9.txt"},
                     {"", "PLIX2Calib_.txt"}};
  for (const Case& c : cases) EXPECT_EQ(Korv4TestMenu::CalibrationFileName(c.text), c.name) << c.text;
}

// The probe advances first; after the last one it goes back to 1 and the amplifier advances. The
// list begins with the starting unit, because NextUnit moves on before it returns.
TEST_F(Korv4TestMenuTest, TheWalkVisitsEveryProbeOfEveryAmplifier) {
  Name("KORV5", 2, 3);
  Unit(0, 1);
  std::vector<std::pair<int, int>> visited = {{1, 1}};
  while (Korv4TestMenu::NextUnit())
    visited.emplace_back(KorvStorage::WorkingState().AmplifierNumber + 1,
                         KorvStorage::WorkingState().SelectorPosition);
  const std::vector<std::pair<int, int>> expected = {{1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 2}, {2, 3}};
  EXPECT_EQ(visited, expected);
  // The walk ends on the last amplifier with its first probe, not on the unit it began with. A
  // caller that wants that unit back has to select it again.
  EXPECT_EQ(KorvStorage::WorkingState().AmplifierNumber, 1);
  EXPECT_EQ(KorvStorage::WorkingState().SelectorPosition, 1);
}

// The interface unit commands on the simulated PLIX 2: the single-device and single-unit
// checks and the firmware version come before anything is written or closed.
class Korv4UnitCommands : public Korv4TestMenuTest {
 protected:
  void SetUp() override {
    Korv4TestMenuTest::SetUp();
    home = fs::temp_directory_path() / ("korv4units-" + std::to_string(getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    // The working folder belongs to the whole process. It is moved to an empty one, so that a file
    // written under a bare name shows up in WroteAFile, and it must be put back.
    previous = fs::current_path();
    fs::current_path(home);
    // The emulator is in place before the access and firmware modules are reset, so they start out
    // on the simulated device.
    emu.Install();
    PLIX2Access::InitModule();
    PLIX2Access::Reset();
    PLIX2Firmware::InitModule();
    PLIX2Firmware::Reset();
  }
  // Undone from the top down: the board and the access module are shut while the emulator still
  // answers, and the process leaves the folder before it is deleted.
  void TearDown() override {
    Boards::Close();
    PLIX2Access::Shutdown();
    PLIX2Emulator::Uninstall();
    fs::current_path(previous);
    fs::remove_all(home);
    Korv4TestMenuTest::TearDown();
  }
  // Adds one simulated unit. The units of a joined device share the device serial and the count
  // and differ in unit serial and index.
  void Add(const char* unit, const char* device, int count, int index, int firmware) {
    PLIX2EmuIdentity id;
    id.unitSerial = unit;
    id.deviceSerial = device;
    id.unitCount = count;
    id.unitIndex = index;
    id.firmwareVersion = firmware;
    emu.AddUnit(id);
  }
  bool WroteAFile() const { return !fs::is_empty(home); }
  fs::path home, previous;
  PLIX2Emulator emu;
};

TEST_F(Korv4UnitCommands, UploadsRefuseAnythingButOneSingleUnit) {
  struct Case {
    const char* why;
    // The fields are in the order of Add: unit serial, device serial, unit count, unit index,
    // firmware version.
    std::vector<std::tuple<const char*, const char*, int, int, int>> units;
    std::vector<int> answers;  // the FPGA prompt's answer
    const char* refusal;
  } const cases[] = {
      {"two devices", {{"111111010300000", "111111010300000", 1, 0, 8}, {"222222010300000", "222222010300000", 1, 0, 8}},
       {2}, "ok: Error: multiple PLIX2 device connected - only one allowed!"},
      {"a joined device", {{"111111010300001", "111111010300001", 2, 0, 8}, {"222222010300002", "111111010300001", 2, 1, 8}},
       {2}, "ok: Error: this device has more than one unit. Split it first!"},
      {"firmware 7", {{"111111010300000", "111111010300000", 1, 0, 7}}, {2},
       "ok: PLIX2 Firmware must be upgraded to version 8 (or later) beforehand!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    PLIX2Emulator::Uninstall();
    // Builds a new emulator in the same storage, so that each case starts without the units of the
    // case before. It is uninstalled before it is destroyed, and the fixture's own destructor
    // later ends the new object.
    emu.~PLIX2Emulator();
    new (&emu) PLIX2Emulator();
    emu.Install();
    PLIX2Access::Reset();
    PLIX2Firmware::Reset();
    for (const auto& u : c.units) Add(std::get<0>(u), std::get<1>(u), std::get<2>(u), std::get<3>(u), std::get<4>(u));
    gAsked.clear();
    gAnswers = c.answers;
    Korv4TestMenu::UpgradeFPGA();
    ASSERT_FALSE(gAsked.empty());
    // The refusal has to be the last thing shown: a further prompt after it would mean that the
    // upload went on.
    EXPECT_EQ(gAsked.back(), c.refusal);
    EXPECT_FALSE(WroteAFile()) << "nothing written before the checks";
    // The board and the access module are closed here, before the next case destroys the emulator
    // they use.
    Boards::Close();
    PLIX2Access::Shutdown();
  }
}

TEST_F(Korv4UnitCommands, TheCalibrationBackupIsNeverOverwritten) {
  Add("111111010300000", "111111010300000", 1, 0, 8);
  ASSERT_TRUE(PLIX2Firmware::EnsureDeviceOpen());
  // Without a record the unit cannot be backed up, and nothing is written.
  Korv4TestMenu::SaveInterfaceCalibration();
  ASSERT_FALSE(gLines.empty());
  EXPECT_EQ(gLines.back(), "PLIX2 device information could not be read.");
  EXPECT_FALSE(WroteAFile());
  // A fresh record, as new hardware gets it.
  PLIX2Firmware::InitDeviceInfoDefault(0, 1, "111111010300000");
  // Written to the unit and then read back, so the backup below works from a record the unit
  // itself returned.
  ASSERT_TRUE(PLIX2Firmware::WriteDeviceInformation(0)) << PLIX2Firmware::ErrorText();
  ASSERT_TRUE(PLIX2Firmware::ReadDeviceInformation(0)) << PLIX2Firmware::ErrorText();
  char text[32] = {};
  PLIX2Access::GetDeviceText(1, text, 31);
  const std::string name = Korv4TestMenu::CalibrationFileName(text);
  EXPECT_EQ(name, "PLIX2Calib_111111.txt") << "the unit's own backup, not one shared by every unit";
  { std::ofstream(home / name) << "earlier backup"; }
  Korv4TestMenu::SaveInterfaceCalibration();
  std::ifstream in(home / name);
  std::string content;
  // Reads the whole line, blank included; the >> operator would stop after "earlier".
  std::getline(in, content);
  EXPECT_EQ(content, "earlier backup");
  ASSERT_FALSE(gLines.empty());
  // The canonical form is compared because the temporary folder may be reached through a symbolic
  // link, while the message gives the resolved path.
  EXPECT_EQ(gLines.back(), "PLIX2-Calibration saved to: \"" + (fs::canonical(home) / name).string() + "\"");
}

}  // namespace korv4testmenu
