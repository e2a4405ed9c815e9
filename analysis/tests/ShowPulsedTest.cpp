// The values, units, titles and enabled state the "Parameters" dialog gives for the records on
// a path of a recording tree.
#include "analysis/ShowPulsed.h"
#include "base/ModDialog.h"
#include "settings/Settings.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/Tree.h"

#include <QtCore/QTemporaryFile>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Each test writes fields straight into the records of one path, calls Show, and reads the
// dialog's items back by index. The nodes are the last group, series, sweep and trace that SetUp
// adds. Settings and dialog are shared by the whole process, so SetUp saves or resets them and
// TearDown puts them back.
class ShowPulsedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = Settings::values();
    Settings::values().maxSamplePoints = 4096;
    Settings::values().secmOn = true;
    ASSERT_TRUE(file.open());
    file.write(QByteArray(256, '\0'));
    tree = new PulsTree("Pul", nullptr);
    ASSERT_TRUE(tree->newFile(&file));
    PulsTree::NewGroup(1);
    group = PulsTree::NewGroup(7);
    // Only the last series is kept, so its group holds five, the number the header test expects
    // for item 54.
    for (int k = 0; k < 5; ++k) series = PulsTree::NewSeries(group, true);
    sweep = PulsTree::NewSweep(series, 0);
    for (int k = 0; k < 3; ++k) trace = PulsTree::NewTrace(sweep, 0);
    // The numbers in the titles come from these fields and not from the place in the tree: 2, 5, 1
    // and 3 give TRACE_2_5_1_3.
    Puls::group(group)->GroupCount = 2;
    Puls::series(series)->SeriesCount = 5;
    Puls::sweep(sweep)->SweepCount = 1;
    Puls::trace(trace)->TraceSlot = 3;
    ShowPulsed::InitModule();
    ShowPulsed::Stop();
    ShowPulsed::Reset();
    ASSERT_TRUE(ShowPulsed::Start());
    // A hidden dialog takes no values, so without this every Show in the tests would leave the
    // items as they were.
    ModDialog::Show(ShowPulsed::Dialog());
  }
  void TearDown() override {
    ShowPulsed::Stop();
    ShowPulsed::Reset();
    delete tree;
    Settings::values() = saved;
  }
  // The level is the depth of the path: 4 down to a trace, 1 for a group alone with null nodes
  // below it.
  void Show(int32_t level = 4) { ShowPulsed::ShowParameters(PulsTree::Root(), group, series, sweep, trace, level); }
  static const ModDialog::ItemRecType& Item(int32_t i) { return *ShowPulsed::Dialog().Items[i]; }
  static std::string Text(int32_t i) { return Item(i).Text; }
  // A unit may fill all 8 bytes without a terminating null, hence the bounded length.
  static std::string Unit(int32_t i) { return std::string(Item(i).Unit, strnlen(Item(i).Unit, 8)); }
  static double Real(int32_t i) { return Item(i).LRealBuffer; }
  // Integer items keep their value in the first four bytes of the real's storage. Copying the
  // bytes reads it; converting the double would give another number.
  static int32_t Int(int32_t i) {
    int32_t v;
    std::memcpy(&v, &Item(i).LRealBuffer, sizeof v);
    return v;
  }
  Puls::TraceRec& T() { return *Puls::trace(trace); }
  Settings::Values saved;
  QTemporaryFile file;
  PulsTree* tree = nullptr;
  TreeNode group = nullptr, series = nullptr, sweep = nullptr, trace = nullptr;
};

TEST_F(ShowPulsedTest, HeadersFollowThePath) {
  std::strcpy(Puls::group(group)->Label, "cell A");
  Show();
  EXPECT_EQ(Text(45), "GROUP_2");
  EXPECT_EQ(Text(123), "SERIES_2_5");
  EXPECT_EQ(Text(234), "SWEEP_2_5_1");
  EXPECT_EQ(Text(375), "TRACE_2_5_1_3");
  EXPECT_EQ(Text(48), "cell A");
  EXPECT_EQ(Int(6), Tree::childCount(PulsTree::Root())) << "groups of the root";
  EXPECT_GE(Int(6), 1);
  EXPECT_EQ(Int(54), 5) << "series of the group";
  EXPECT_EQ(Int(243), 3) << "traces of the sweep";
  EXPECT_TRUE(ShowPulsed::Dialog().Changed);
}

TEST_F(ShowPulsedTest, TraceNamesAndUnits) {
  struct Case {
    uint8_t mode;
    const char* name;
    const char* holdingUnit;
  };
  // Of these modes only 4 holds a current; the unnamed mode 7 shows dashes and still gets volts.
  for (const Case& c : {Case{4, "C-Clamp", "A"}, Case{3, "Whole-Cell", "V"}, Case{7, "-------", "V"},
                        Case{0, "In-Out", "V"}}) {
    T().RecordingMode = c.mode;
    Show();
    EXPECT_EQ(Text(399), c.name) << int(c.mode);
    EXPECT_EQ(Unit(489), c.holdingUnit) << int(c.mode);
  }
  for (const auto& c : {std::make_pair(3, "8-byte real"), std::make_pair(0, "2-byte integer"),
                        std::make_pair(4, "-------"), std::make_pair(200, "-------")}) {
    T().DataFormat = uint8_t(c.first);
    Show();
    EXPECT_EQ(Text(405), c.second) << c.first;
  }
  // The series conductance is shown as a resistance: 1 / 2e-8 S is 5e7 ohm. Zero and negative
  // values show 0 instead of a division's result.
  for (const auto& c : {std::make_pair(2e-8, 5e7), std::make_pair(0.0, 0.0), std::make_pair(-1e-9, 0.0)}) {
    T().GSeries = c.first;
    Show();
    EXPECT_DOUBLE_EQ(Real(456), c.second) << c.first;
  }
  std::memcpy(T().YUnit, "A", 2);
  std::memcpy(T().XUnit, "s", 2);
  T().Holding = -0.07;
  Show();
  EXPECT_EQ(Text(417), "A");
  EXPECT_EQ(Text(420), "s");
  EXPECT_EQ(Unit(429), "A");
  EXPECT_EQ(Unit(423), "s");
  EXPECT_DOUBLE_EQ(Real(489), -0.07);
  // The shown text of a real: formatted with its unit.
  EXPECT_NE(Text(489).find("m"), std::string::npos) << Text(489);
}

TEST_F(ShowPulsedTest, SweepWordsAndUserParameterTitles) {
  // 5 sets bits 0 and 2. 0x8001 is negative as a 16-bit number, yet must show just bits 15 and 0.
  Puls::sweep(sweep)->DigitalOut = 5;
  Puls::sweep(sweep)->DigitalIn = int16_t(0x8001);
  Puls::sweep(sweep)->UserValue[0] = 21.5;
  std::strcpy(Puls::series(series)->UserParamDescr[0].Name, "Temp");
  std::strcpy(Puls::series(series)->UserParamDescr[0].Unit, "C");
  std::strcpy(Puls::series(series)->AuxDescr[4].Name, "Flow");
  Show();
  EXPECT_EQ(Text(294), "0000000000000101");
  EXPECT_EQ(Text(297), "1000000000000001");
  EXPECT_EQ(Text(265), "Temp") << "the User1 row's title";
  EXPECT_EQ(Unit(264), "C");
  EXPECT_DOUBLE_EQ(Real(264), 21.5);
  EXPECT_EQ(Text(268), "User2") << "an empty name keeps the default";
  EXPECT_EQ(Text(163), "Flow") << "Aux5 takes the first of the second four";
  EXPECT_EQ(Text(151), "Aux1");
}

TEST_F(ShowPulsedTest, ScanParameters) {
  Puls::ScanParams& s = Puls::series(series)->Scan;
  std::memcpy(s.ScanTag, "SCM", 4);
  // Mode 11 and axis 9 have no name and must read as unknown.
  s.ScanMode = 11;
  s.ScanAxis = 9;
  s.ScanAlternate = 1;
  Show();
  EXPECT_EQ(Text(588), "unknown");
  EXPECT_EQ(Text(594), "unknown");
  EXPECT_EQ(Text(591), "Yes");
  EXPECT_EQ(Unit(612), " m/s");
  s.ScanMode = 9;
  s.ScanAxis = 4;
  // Stored in 16 signed bits this is -25536; the dialog has to show 40000 again.
  s.MatrixXIndex = int16_t(40000);
  Show();
  EXPECT_EQ(Text(588), "SF-Spectra");
  EXPECT_EQ(Text(594), "Piezo");
  EXPECT_EQ(Unit(612), " Hz/s");
  EXPECT_EQ(Int(663), 40000) << "the matrix index is unsigned";
  // Without the scanner switch only the mode is written.
  s.ScanMode = 2;
  // The record now says no, so the "Yes" expected below is the text left by the Show before.
  s.ScanAlternate = 0;
  Settings::values().secmOn = false;
  Show();
  EXPECT_EQ(Text(588), "2D-Scan");
  EXPECT_EQ(Text(591), "Yes");
}

TEST_F(ShowPulsedTest, AGroupWithoutSeriesDisablesEveryValue) {
  Show();
  EXPECT_TRUE(Item(3).Enabled);
  T().DataPoints = 100;
  Show();
  EXPECT_EQ(Int(384), 100);
  // The new group has no series, so the path ends at level 1.
  ShowPulsed::ShowParameters(PulsTree::Root(), PulsTree::NewGroup(3), nullptr, nullptr, nullptr, 1);
  // Value items sit at every third index; those of kind kNone hold no value and are skipped.
  for (int32_t v = 3; v <= 885; v += 3) {
    if (Item(v).ItemKind == ModDialog::kNone) continue;
    EXPECT_FALSE(Item(v).Enabled) << v;
  }
  EXPECT_EQ(Int(384), 0);
  EXPECT_EQ(Text(375), "TRACE_2_5_1_3") << "the headers are not rebuilt";
  Show();
  EXPECT_TRUE(Item(3).Enabled);
  EXPECT_TRUE(Item(384).Enabled);
  EXPECT_EQ(Int(384), 100);
}

TEST_F(ShowPulsedTest, HiddenWindowChangesNothing) {
  Show();
  ShowPulsed::OnHide(true);
  EXPECT_FALSE(ShowPulsed::Dialog().Shown);
  T().DataPoints = 55;
  Show();
  EXPECT_NE(Int(384), 55);
  ModDialog::Show(ShowPulsed::Dialog());
  // Showing the window again does not fill it by itself here; the value 55 is checked after
  // another Show.
  Show();
  EXPECT_EQ(Int(384), 55);
}

// CheckItemChange returns false for an item that may take the change and true for the others,
// out-of-range indices such as 908 included.
TEST_F(ShowPulsedTest, OnlyShownEnabledCheckBoxesTakeChanges) {
  Show();
  EXPECT_FALSE(ShowPulsed::CheckItemChange(4)) << "a show box";
  EXPECT_FALSE(ShowPulsed::CheckItemChange(906)) << "a level box";
  EXPECT_TRUE(ShowPulsed::CheckItemChange(3)) << "a value";
  EXPECT_TRUE(ShowPulsed::CheckItemChange(1)) << "a hidden button";
  EXPECT_TRUE(ShowPulsed::CheckItemChange(0));
  EXPECT_TRUE(ShowPulsed::CheckItemChange(908));
  // The same item 4 gave false above, so its state decides and not only its index.
  ShowPulsed::Dialog().Items[4]->Enabled = false;
  EXPECT_TRUE(ShowPulsed::CheckItemChange(4)) << "a disabled box";
}

}  // namespace

namespace {

// The labels and numbers the listing hands to the solution check.
std::vector<std::string> gChecked;

TEST_F(ShowPulsedTest, ListedSolutionNumbersAreCheckedAgainstTheFile) {
  ShowPulsed::links().checkSolution = [](const char* label, int32_t bound, int32_t number) {
    // The bound is taken as the label's last index, so at most bound + 1 characters are read.
    gChecked.push_back(std::string(label, strnlen(label, size_t(bound) + 1)) + " " + std::to_string(number));
  };
  const struct {
    int32_t internal, external;
    std::vector<std::string> checked;
  } cases[] = {
      {3, 7, {"Internal Solution 3", "External Solution 7"}},
      // "No Solution" is never looked for.
      {0, 2, {"External Solution 2"}},
      {4, 0, {"Internal Solution 4"}},
      {0, 0, {}},
  };
  for (const auto& c : cases) {
    gChecked.clear();
    T().InternalSolution = c.internal;
    T().ExternalSolution = c.external;
    Show();
    // The comparison includes the order: internal before external.
    EXPECT_EQ(gChecked, c.checked) << c.internal << "/" << c.external;
  }
  // The link is shared beyond this test, so it is cleared once the cases are done.
  ShowPulsed::links().checkSolution = nullptr;
}

}  // namespace
