// The Parameters dialog's items and print order, the parameter printing and its small texts.
#include "analysis/ParamItems.h"
#include "analysis/ParamPrint.h"
#include "analysis/ShowPulsed.h"
#include "base/ModDialog.h"
#include "base/ServiceHooks.h"
#include "settings/Settings.h"
#include "trees/RecordingRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The lines are kept in a global because the hook is a plain function pointer and cannot carry a
// fixture with it. Each line is copied, so later changes to the printer's buffer do not matter.
std::vector<std::string> gParamPrintLines;
void ParamPrintCapture(const char* text) { gParamPrintLines.push_back(text); }

// Settings, service hooks, dialog and print line are shared by the whole process. The fixture
// saves the first two by value, starts each test with a stopped dialog and an empty line, and puts
// the saved values back.
class ParamPrintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = Settings::values();
    savedHooks = ServiceHooks::Get();
    // The table is a copy of the installed one with a single entry replaced, so the other hooks
    // keep working.
    ServiceHooks::Table hooks = savedHooks;
    hooks.writeLine = &ParamPrintCapture;
    ServiceHooks::Install(hooks);
    gParamPrintLines.clear();
    // The expected lines below are joined with this separator.
    std::strcpy(Settings::values().asciiSeparator, ", ");
    Settings::values().scientUnits = false;
    ShowPulsed::InitModule();
    ShowPulsed::Stop();
    ShowPulsed::Reset();
    ParamPrint::ClearLine();
  }
  void TearDown() override {
    // The dialog is stopped while the capturing hook is still installed; the old hooks come back
    // after that.
    ShowPulsed::Stop();
    ShowPulsed::Reset();
    ServiceHooks::Install(savedHooks);
    Settings::values() = saved;
  }
  // An empty result stands for every way an item can be absent: dialog not open, number above the
  // count, empty slot, or an item of kind kNone. Tests use it to ask whether an item exists.
  static std::string Name(int32_t i) {
    ModDialog::DialogRecType& d = ShowPulsed::Dialog();
    if (!d.IsOpen || i > d.ItemCount || !d.Items[i] || d.Items[i]->ItemKind == ModDialog::kNone) return "";
    return std::string(d.Items[i]->ItemName);
  }
  // Unlike Name() this checks nothing, so the dialog must have been started and the item must
  // exist.
  static std::string Caption(int32_t i) { return ShowPulsed::Dialog().Items[i]->Text; }
  Settings::Values saved;
  ServiceHooks::Table savedHooks;
};

TEST_F(ParamPrintTest, CleanNameDropsPunctuationAndKeepsUnderscores) {
  const std::pair<const char*, const char*> cases[] = {
      {"TraM-conductance", "TraMconductance"},  {"Secm3D Y Increment", "Secm3DYIncrement"},
      {"SecmX_slope", "SecmX_slope"},           {"TraPip. Resistance", "TraPipResistance"},
      {"SwpRMS-Noise", "SwpRMSNoise"},          {"TraLeak Comp. (x)", "TraLeakCompx"}};
  for (const auto& c : cases) EXPECT_EQ(ParamItems::CleanName(c.first), c.second) << c.first;
  // Names are cut at 31 characters, here from 40.
  EXPECT_EQ(ParamItems::CleanName(std::string(40, 'a')).size(), 31u);
}

TEST_F(ParamPrintTest, DefineAllGivesTheItemsAndPrintOrder) {
  for (const bool scan : {false, true}) {
    // The scanner setting has to be in place before Start(), and the dialog stopped and reset, so
    // that the items are defined afresh for each pass.
    Settings::values().secmOn = scan;
    ShowPulsed::Stop();
    ShowPulsed::Reset();
    ASSERT_TRUE(ShowPulsed::Start());
    // The count is the same with and without the scanner: its items leave empty slots and the
    // numbers of the others do not move.
    EXPECT_EQ(ShowPulsed::Dialog().ItemCount, 907);
    // A field takes consecutive numbers, such as 3, 4 and 5 for RootDate, RootDateH and
    // RootDateLF. Names have passed through the cleaning: 444 is "TraPipResistance", while the
    // caption at 445 still reads "Pip. Resistance".
    const std::pair<int32_t, const char*> names[] = {
        {3, "Parameters_RootDate"},       {4, "Parameters_RootDateH"},     {5, "Parameters_RootDateLF"},
        {906, "Parameters_ROOT"},          {907, "Parameters_ROOTTitle"},   {903, "Parameters_GROUP"},
        {905, "Parameters_GROUPH"},        {465, "Parameters_TraMconductance"}, {444, "Parameters_TraPipResistance"},
        {261, "Parameters_SwpRMSNoise"},   {1, "Parameters_EditIntSol"},    {2, "Parameters_EditExtSol"},
        {888, "Parameters_AmplifierState"}, {886, "Parameters_AmplWithTrace"}, {777, "Parameters_AmplCCGain"}};
    for (const auto& n : names) EXPECT_EQ(Name(n.first), n.second) << n.first;
    EXPECT_EQ(Caption(445), "Pip. Resistance");
    EXPECT_EQ(Caption(5), "");
    EXPECT_EQ(Caption(905), "LF");
    EXPECT_EQ(Caption(904), "Titles");
    EXPECT_EQ(Caption(886), "List with Traces");
    // The scanner's items exist only with the scanner switched on.
    for (int32_t i : {60, 63, 492, 498, 588, 606, 636, 666, 715, 891})
      EXPECT_EQ(Name(i).empty(), !scan) << i;
    if (scan) {
      EXPECT_EQ(Name(606), "Parameters_SecmX_slope");
      EXPECT_EQ(Name(636), "Parameters_Secm3DYIncrement");
      EXPECT_EQ(Caption(715), "List with Series");
    }
    // Print order: as defined, sections in turn, the amplifier state before the scanner.
    std::vector<int32_t> order;
    for (int32_t k = 0; k < ParamItems::OrderCount(); ++k) order.push_back(ParamItems::OrderAt(k));
    // This guards the ten-element slice and the back() below against a short list.
    ASSERT_GE(order.size(), 20u);
    const std::vector<int32_t> head = {3, 6, 9, 42, 45, 48, 51, 54, 57, 120};
    EXPECT_EQ(std::vector<int32_t>(order.begin(), order.begin() + 10), head);
    // This gives the position in the print order, or order.size() for a number that is not in it.
    // The check without the scanner uses the latter to show that 60 is missing.
    auto at = [&](int32_t v) { return std::find(order.begin(), order.end(), v) - order.begin(); };
    // The print order does not follow the item numbers: 171 comes before 168, and 168 before 165.
    EXPECT_LT(at(171), at(168));
    EXPECT_LT(at(168), at(165));
    EXPECT_LT(at(486), at(387));
    EXPECT_LT(at(480), at(717));
    if (scan) {
      // Scanner items are not all gathered at the end: 60 directly follows 120, and 492 directly
      // follows 480.
      EXPECT_EQ(at(60), at(120) + 1);
      EXPECT_EQ(at(492), at(480) + 1);
      EXPECT_LT(at(717), at(588));
      EXPECT_EQ(order.back(), 651);
    } else {
      EXPECT_EQ(at(60), int(order.size()));
    }
  }
}

TEST_F(ParamPrintTest, DefaultPrintFlagsAreSetOnceAtStart) {
  ASSERT_TRUE(ShowPulsed::Start());
  // The pointer is kept across Stop() and Start(), so the last flag check also relies on the block
  // staying where it is.
  const uint8_t* f = ShowPulsed::Flags();
  for (int32_t i : {0, 45, 57, 123, 126, 138, 141, 144, 234, 237, 249, 252, 375, 378, 396, 903, 900, 897, 894})
    EXPECT_EQ(f[i], 1) << i;
  for (int32_t i : {3, 6, 9, 42, 48, 51, 906, 399, 486}) EXPECT_EQ(f[i], 0) << i;
  // Item 45 is on by default, so a second run of the defaults would switch it back on. Only Stop()
  // is called in between, without Reset().
  ShowPulsed::Flags()[45] = 0;
  ShowPulsed::Stop();
  ASSERT_TRUE(ShowPulsed::Start());
  EXPECT_EQ(f[45], 0) << "a second start keeps the flags it finds";
  // 4096 is the largest count accepted.
  EXPECT_TRUE(ShowPulsed::CheckItemCount(4096));
  EXPECT_FALSE(ShowPulsed::CheckItemCount(4097));
}

TEST_F(ParamPrintTest, IntWidthAndFileOffset) {
  // The widths go in steps: 4 for up to three digits, 8 for four to eight, 9 for nine and 12 for
  // ten. The sign of -5 fits into the 4.
  const std::pair<int32_t, int32_t> widths[] = {{999, 4},      {-5, 4},         {1000, 8},        {99999999, 8},
                                                {100000000, 9}, {999999999, 9}, {1000000000, 12}};
  for (const auto& w : widths) EXPECT_EQ(ParamPrint::IntWidth(w.first), w.second) << w.first;
  char text[80];
  // 1234 is set right in its width of 8, giving four blanks and the digits, and "-temp" follows.
  // The last argument limits the characters without the closing null, hence 79 for an array of 80.
  ParamPrint::PrintFileOffset(486, 1234, true, text, 79);
  EXPECT_STREQ(text, "    1234-temp");
  ParamPrint::PrintFileOffset(486, 0, false, text, 79);
  EXPECT_STREQ(text, "   0");
  // With a limit of 6 the same text is cut after four blanks and two digits.
  ParamPrint::PrintFileOffset(486, 1234, true, text, 6);
  EXPECT_STREQ(text, "    12");
}

TEST_F(ParamPrintTest, TraceKindTexts) {
  // The naming functions are shared by the process, so the old set is copied here and put back
  // after the loop.
  ParamPrint::KindNames savedNames = ParamPrint::kindNames();
  // Only kind 3 gets a name. The empty text for others must lead to plain "Virtual", as the row
  // with channel 5 expects.
  ParamPrint::kindNames().lockInKindName = [](int32_t kind, char* t, int32_t) {
    std::strcpy(t, kind == 3 ? "LockIn_GS" : "");
  };
  ParamPrint::kindNames().chirpTraceName = [](int32_t kind, char* t, int32_t) {
    std::sprintf(t, "Chirp%d", int(kind));
  };
  // Knows modes 1..5 and 11..15 only and leaves the text as it was for others.
  ParamPrint::kindNames().photoModeName = [](int32_t mode, char* t, int32_t) {
    if (mode >= 11 && mode <= 15) std::sprintf(t, "F%d", int(mode));
  };
  struct Case {
    int16_t kind;
    uint8_t mode;
    int16_t channel;
    const char* text;
    uint8_t abscissa = 1;  // 0 with no x trace: a parametric X trace
    int32_t xTrace = 0;
  };
  // Photometry channels run from 31 in rounds of five modes. Channel 44 is 13 past the start, two
  // full rounds and 3 over, so mode 14 in round 3: "F14_3". The first round has no number, as in
  // "F11". For parametric traces a suffix is added, -X without an x trace and -Y with one; plain
  // "Virtual" is replaced by "Parametric", and "SECM" stays as it is.
  const Case cases[] = {
      {Puls::KindVoltageMon, 1, 2, "Adc2-Vmon"}, {Puls::KindCurrentMon, 1, 0, "Adc0-Imon"},
      {0, 2, 0, "DigWord"},                        {0, 3, 4, "Dig4"},
      {0, 4, 0, "Virtual"},                        {0, 4, 3, "Virtual3"},
      {0, 9, 0, "???"},                            {Puls::KindLeak, 1, 1, "Leak"},
      {Puls::KindVirtual, 4, 85, "SECM"},          {Puls::KindVirtual, 4, 3, "LockIn_GS"},
      {Puls::KindVirtual, 4, 5, "Virtual"},        {Puls::KindVirtual, 4, 22, "Chirp22"},
      {Puls::KindVirtual, 4, 31, "F11"},           {Puls::KindVirtual, 4, 35, "F15"},
      {Puls::KindVirtual, 4, 36, "F11_2"},         {Puls::KindVirtual, 4, 80, "F15_10"},
      {Puls::KindVirtual, 4, 44, "F14_3"},         {Puls::KindVirtual, 4, 95, "Virtual"},
      {Puls::KindLeak, 1, 1, "Leak_Param-X", 0},   {0, 1, 1, "Adc1_Param-Y", 0, 2},
      {Puls::KindVirtual, 4, 95, "Parametric-X", 0}, {Puls::KindVirtual, 4, 95, "Parametric-Y", 0, 1},
      {Puls::KindVirtual, 4, 85, "SECM", 0}};
  for (const Case& c : cases) {
    Puls::TraceRec t{};
    t.DataKind = c.kind;
    t.AdcMode = c.mode;
    t.AdcChannel = c.channel;
    t.Abscissa = c.abscissa;
    t.XTraceId = c.xTrace;
    char text[80];
    // Old text in the buffer shows whether the result is really written, also where a naming
    // function leaves the text alone.
    std::strcpy(text, "stale text");
    ParamPrint::TraceKindText(&t, text, 79);
    EXPECT_STREQ(text, c.text) << c.kind << "/" << int(c.mode) << "/" << c.channel;
  }
  ParamPrint::kindNames() = savedNames;
  Puls::TraceRec t{};
  t.DataKind = Puls::KindVirtual;
  // With the names above, channel 40 would read "F15_2"; without them it has to fall back to
  // "Virtual".
  t.AdcChannel = 40;
  t.Abscissa = 1;
  char text[80] = "stale";
  ParamPrint::TraceKindText(&t, text, 79);
  EXPECT_STREQ(text, "Virtual") << "no photometry names installed";
}

TEST_F(ParamPrintTest, LinesJoinFlaggedFieldsInColumns) {
  uint8_t flags[ShowPulsed::kFlagsBlockSize] = {};
  // The printer keeps the pointer and makes no copy: the flags raised below still count, and the
  // array has to live as long as printing uses it.
  ParamPrint::SetFlags(flags);
  // The width is a minimum: "7" is padded to three characters, while longer texts stay whole.
  ParamPrint::SetWidth(3);
  flags[399] = flags[402] = flags[405] = 1;
  flags[406] = 1;  // the line ends after item 405
  ParamPrint::PrintItem(399, "Whole-Cell", false);
  ParamPrint::PrintItem(402, "On-Cell", false);
  // An item without its flag adds neither text nor separator.
  ParamPrint::PrintItem(396, "not flagged", false);
  ParamPrint::PrintItem(405, "7", false);
  ASSERT_EQ(gParamPrintLines.size(), 1u);
  EXPECT_EQ(gParamPrintLines[0], "Whole-Cell, On-Cell,   7");
  // Writing a line also empties the buffer for the next one.
  EXPECT_STREQ(ParamPrint::Line(), "");
  // The next line starts without a separator.
  ParamPrint::PrintItem(402, "x", true);
  // The quotes count towards the width, so "x" with them fills 3 and gets no blanks. At width 16
  // below, "abc" takes 5 and gets 11.
  EXPECT_STREQ(ParamPrint::Line(), "\"x\"");
  ParamPrint::ClearLine();
  ParamPrint::SetWidth(16);
  ParamPrint::PrintItem(399, "abc", true);
  EXPECT_STREQ(ParamPrint::Line(), "           \"abc\"");
  ParamPrint::ClearLine();
  // A line keeps at most 1023 characters.
  const std::string wide(600, 'w');
  // Three fields of 600 with two separators would make 1804 characters. The line end flag of item
  // 399 is not set, so all of them go to the same line.
  for (int k = 0; k < 3; ++k) ParamPrint::PrintItem(399, wide.c_str(), false);
  EXPECT_EQ(std::strlen(ParamPrint::Line()), 1023u);
  ParamPrint::ClearLine();
}

TEST_F(ParamPrintTest, TitlesOfFlaggedItemsOnly) {
  ASSERT_TRUE(ShowPulsed::Start());
  uint8_t* f = ShowPulsed::Flags();
  gParamPrintLines.clear();
  ParamPrint::PrintTitles(3, 42, true);  // no ROOT field is flagged
  EXPECT_TRUE(gParamPrintLines.empty());
  EXPECT_STREQ(ParamPrint::Line(), "");
  // No line end flag is raised here, yet the titles come out as a finished line, so PrintTitles()
  // ends the line itself.
  f[3] = f[9] = 1;
  ParamPrint::SetWidth(3);
  ParamPrint::PrintTitles(3, 42, true);
  ASSERT_EQ(gParamPrintLines.size(), 1u);
  EXPECT_EQ(gParamPrintLines[0], "\"Date\", \"Program Version\"");
  gParamPrintLines.clear();
  // With false as the last argument nothing is written, although the same fields are still
  // flagged.
  ParamPrint::PrintTitles(3, 42, false);
  EXPECT_TRUE(gParamPrintLines.empty());
  // A pushed context prints through the dialog's flags at width 3 and gives the old one back.
  uint8_t other[ShowPulsed::kFlagsBlockSize] = {};
  ParamPrint::SetFlags(other);
  ParamPrint::SetWidth(16);
  // This local hides the fixture's member of the same name. The caller owns the storage for the
  // old context and must pass the same object to PopContext().
  ParamPrint::Context saved;
  ParamPrint::PushContext(saved);
  EXPECT_EQ(ParamPrint::Flags(), f);
  EXPECT_EQ(ParamPrint::Width(), 3);
  ParamPrint::PopContext(saved);
  EXPECT_EQ(ParamPrint::Flags(), other);
  EXPECT_EQ(ParamPrint::Width(), 16);
}

TEST_F(ParamPrintTest, SmallTexts) {
  char text[80];
  ParamPrint::YesNoText(true, text, 79);
  EXPECT_STREQ(text, "Yes");
  ParamPrint::YesNoText(false, text, 79);
  EXPECT_STREQ(text, "No");
  ParamPrint::DateText(0, text, 79);
  // Only the shape is checked: two characters, a dash, three, a dash and four make 11.
  EXPECT_EQ(std::strlen(text), 11u);
  EXPECT_EQ(text[2], '-');
  EXPECT_EQ(text[6], '-');
  // The setting is read at each call: 0.00125 has an exponent while it is on, and the prefix m, as
  // in 1.25 m, once it is off.
  Settings::values().scientUnits = true;
  ParamPrint::RealText(0.00125, text, 79);
  EXPECT_NE(std::string(text).find('E'), std::string::npos) << text;
  Settings::values().scientUnits = false;
  ParamPrint::RealText(0.00125, text, 79);
  EXPECT_EQ(std::string(text).find('E'), std::string::npos) << text;
  EXPECT_NE(std::string(text).find('m'), std::string::npos) << text;
}

}  // namespace
