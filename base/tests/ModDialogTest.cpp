/*
 * Takes dialog records through their life: Init creates the items, InitItem gives them a kind,
 * Open links the dialog in, SetItemNumber and BindItem set format and variable, and Close takes it
 * out again. Item 0 stands for the dialog itself and the others count from 1. Open dialogs form a
 * chain with the newest in front, shared through module state. The parameterized tests write a
 * variable as raw bytes of its kind, make one call, and compare the text shown or the value
 * written back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "RuntimeTestSupport.h"
#include "base/CoreEntries.h"
#include "base/MenuTable.h"
#include "base/ModDialog.h"

using namespace ModDialog;

namespace {

// Holds the latest alert text; together with gBeeps it stands in for the message box and the
// sound.
std::string gAlert;
int gBeeps = 0;
void CaptureAlert(const char* text) { gAlert = text; }
void CountBeep() { ++gBeeps; }

class ModDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ModDialog::InitModule();
    // Open compares dialog names with menu names, so menus left by an earlier test could add clash
    // lines.
    MenuTable::ResetModule();
    ModDialog::ResetModule();
    gAlert.clear();
    gBeeps = 0;
    CoreEntries::Table t{};
    t.alertOk = &CaptureAlert;
    t.beep = &CountBeep;
    CoreEntries::Install(t);
  }
  void TearDown() override {
    // The chain of open dialogs points into these members, so they must be closed before the
    // fixture is destroyed. Close is also called for records that a test never opened or has
    // already closed.
    for (DialogRecType* d : {&a, &b, &c}) Close(*d);
    CoreEntries::InstallDefault();
    ServiceHooks::InstallDefault();
  }
  // A dialog with one item of the kind, open.
  ItemRecType& OneItem(int32_t kind, const char* unit = "", int32_t mode = kFixedMode,
                       int32_t pk = kLongReal, int32_t total = 8, int32_t digits = 2,
                       int32_t zero = 0) {
    EXPECT_TRUE(Init(a, items, "Caption", "Dlg", 1));
    InitItem(a, 1, kind, "X", true, "");
    Open(a, nullptr, nullptr, false);
    // The 0 and 10 are the range. The variable is bound last, and tests write their bytes into
    // value afterwards, before a refresh.
    SetItemNumber(a, 1, unit, mode, pk, total, digits, 1, 0, 10, 1.0, false, zero);
    BindItem(a, 1, &value, nullptr, nullptr);
    return *items[1];
  }
  DialogRecType a{}, b{}, c{};
  // Index 0 is the dialog's own item, which leaves room for at most seven others.
  ItemRecType* items[8] = {};
  ItemRecType* itemsB[8] = {};
  ItemRecType* itemsC[8] = {};
  // Eight aligned bytes hold the largest variable used here, a double.
  alignas(8) unsigned char value[8] = {};
};

TEST_F(ModDialogTest, InitPreparesTemplateAndItemsAndRefusesAnOpenDialog) {
  ASSERT_TRUE(Init(a, items, "My Caption", "", 3));
  EXPECT_STREQ(a.Name, "My Caption");  // no name: the caption
  EXPECT_STREQ(items[0]->Text, "My Caption");
  EXPECT_EQ(a.ItemCount, 3);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(items[i]->TotalLength, 3);
    EXPECT_EQ(items[i]->GuiScaler, 1.0);
    // Until a variable is bound, the value pointer leads to the item's own buffer.
    EXPECT_EQ(items[i]->LRealPtr, &items[i]->LRealBuffer);
  }
  Open(a, nullptr, nullptr, true);
  // Open rewrites the name as a key, dropping the space; the caption text is a separate field.
  EXPECT_STREQ(a.Name, "MyCaption");
  ItemRecType* before = items[1];
  EXPECT_FALSE(Init(a, items, "Other", "Other", 2));
  EXPECT_EQ(gAlert, "Cannot initialize \"Other\": already open!");
  EXPECT_EQ(gBeeps, 1);
  // The refused Init must leave the open dialog's items and count alone, or its item pointers
  // would be lost.
  EXPECT_EQ(a.ItemCount, 3);
  EXPECT_EQ(items[1], before);
  EXPECT_TRUE(a.IsOpen);
}

TEST_F(ModDialogTest, InitItemByKind) {
  ASSERT_TRUE(Init(a, items, "C", "Dlg", 7));
  InitItem(a, 1, kSwitch, "Sw", false, "On");
  InitItem(a, 2, kLabel, "Lbl", false, "text");
  InitItem(a, 3, kCheckBox, "Chk", true, "");
  InitItem(a, 4, kList, "Lst", false, "");
  InitItem(a, 5, 15, "Tree", false, "");  // Qt-only kinds become 0
  InitItem(a, 6, kDrag, "", false, "");   // no name: unused
  // The array ends at index 7, so acting on 8 would write past it.
  DefineItem(a, 8, kButton, "Out", false, "");  // outside 1..n: nothing
  // An item's name is the dialog's name, an underscore and its own name.
  EXPECT_STREQ(items[1]->ItemName, "Dlg_Sw");
  EXPECT_STREQ(items[1]->Text, "On");
  EXPECT_TRUE(items[1]->Executable && items[1]->Visible);
  EXPECT_FALSE(items[2]->Executable);
  EXPECT_EQ(items[3]->Digits, 1);
  EXPECT_EQ(items[3]->v.check.ChangedBit, -1);
  EXPECT_TRUE(items[3]->MacroEnabled);
  EXPECT_EQ(items[4]->TotalLength, 79);
  EXPECT_EQ(items[5]->ItemKind, kNone);
  EXPECT_EQ(items[6]->ItemKind, kNone);
  EXPECT_FALSE(items[6]->Visible);

  Open(a, nullptr, nullptr, false);
  EXPECT_EQ(items[1]->PointerKind, kBoolean);
  EXPECT_EQ(items[1]->v.button.CaptionText, items[1]->Text);
  EXPECT_EQ(items[2]->PointerKind, kText);
  // A label's variable is its own text, whereas a list gets a byte for its selection.
  EXPECT_EQ(items[2]->LRealPtr, items[2]->Text);
  EXPECT_EQ(items[4]->PointerKind, kByte);
  EXPECT_EQ(items[4]->v.list.MSet16Ptr, &items[4]->v.list.MSet16Buffer);
  EXPECT_FALSE(items[6]->Enabled || items[6]->Executable);
}

TEST_F(ModDialogTest, OpenCleansTheNameAndReportsEmptyNamesAndClashes) {
  runtime_test::Captured::Install();
  // A reference to the shared capture, so it also shows the lines collected after the second
  // Install below.
  const std::vector<std::string>& lines = runtime_test::Captured::Lines();
  ASSERT_TRUE(Init(a, items, "C", "My_Dlg: 1;", 0));
  Open(a, nullptr, nullptr, false);
  // Unlike in a menu key, the colon does not cut off the rest: the 1 after it stays.
  EXPECT_STREQ(a.Name, "MyDlg1");
  EXPECT_TRUE(lines.empty());
  EXPECT_TRUE(Refresh(a));  // no items

  int32_t menu = 0;
  MenuTable::NewMenu(menu, "Tools");
  // Names are compared without regard to case. A clash is reported but does not stop the dialog
  // from opening, which is why two namesakes can be searched for below.
  ASSERT_TRUE(Init(b, itemsB, "C", "mydlg1", 0));
  Open(b, nullptr, nullptr, false);
  ASSERT_TRUE(Init(c, itemsC, "C", "TOOLS", 0));
  Open(c, nullptr, nullptr, false);
  EXPECT_EQ(lines, (std::vector<std::string>{"mydlg1 is already taken: ", "   MyDlg1",
                                                   "TOOLS is already used as menu[2]."}));
  DialogRecType* found = nullptr;
  ASSERT_TRUE(FindOpen("MYDLG1", 79, found));
  EXPECT_EQ(found, &b);  // the newest namesake

  Close(c);
  DialogRecType empty{};
  ItemRecType* none[1] = {};
  ASSERT_TRUE(Init(empty, none, "", "", 0));
  runtime_test::Captured::Install();
  Open(empty, nullptr, nullptr, false);
  EXPECT_EQ(lines, std::vector<std::string>{"Empty dialog name!"});
  EXPECT_TRUE(empty.IsOpen);
  // This record is local and unknown to TearDown, so it must leave the chain before the function
  // returns.
  Close(empty);
}

TEST_F(ModDialogTest, ShowHideActivateAndCloseOrder) {
  ASSERT_TRUE(Init(a, items, "A", "A", 1));
  ASSERT_TRUE(Init(b, itemsB, "B", "B", 1));
  EXPECT_FALSE(Activate(a));  // not open
  // Show does nothing to a dialog that is not open.
  Show(a);
  EXPECT_FALSE(a.Shown);
  Open(a, nullptr, nullptr, false);
  Open(b, nullptr, nullptr, false);
  EXPECT_EQ(CurrentDialog(), &b);
  EXPECT_FALSE(Activate(a));  // open but not shown
  // Raise shows the dialog as well as activating it, while Activate just above refuses one that is
  // not shown.
  EXPECT_TRUE(Raise(a));
  EXPECT_TRUE(a.Shown && a.Active && a.WindowChanged);
  a.Changed = true;
  Hide(a);
  // Hiding drops a pending change along with the window.
  EXPECT_FALSE(a.Shown || a.Changed);

  Close(b);
  EXPECT_EQ(CurrentDialog(), &a);
  // Close clears the caller's item pointers, so an item reference taken earlier must not be used
  // after it.
  EXPECT_EQ(itemsB[1], nullptr);
  EXPECT_TRUE(b.WindowChanged);
  EXPECT_FALSE(b.IsOpen || b.NewlyOpened);
  Close(a);
  // With no dialog open the current one is the root record, not null.
  EXPECT_EQ(CurrentDialog(), &Root());
  EXPECT_EQ(Root().Next, nullptr);
}

TEST_F(ModDialogTest, ListEntriesGrowAndKeepDashesDisabled) {
  ASSERT_TRUE(Init(a, items, "C", "Dlg", 1));
  InitItem(a, 1, kList, "L", false, "");
  Open(a, nullptr, nullptr, false);
  const ListPart& list = items[1]->v.list;
  // The space for lines starts at 10 and doubles when full: the 11th entry makes it 20 and the
  // 21st makes it 40.
  const int expected[] = {10, 10, 20, 40};
  const int counts[] = {1, 10, 11, 21};
  int appended = 0;
  for (int k = 0; k < 4; ++k) {
    while (appended < counts[k]) {
      AppendListEntry(a, 1, appended == 2 ? "-off" : ("  entry " + std::to_string(appended)).c_str());
      ++appended;
    }
    EXPECT_EQ(list.MaxMenuLines, expected[k]) << counts[k];
  }
  EXPECT_EQ(list.MaxSelection, 21);
  EXPECT_STREQ(list.MenuLinesPtr[2].text, "-off");
  // Entries count from 1 here but from 0 in MenuLinesPtr, so entry 3 is the line at index 2 that
  // starts with a dash.
  EXPECT_FALSE(ListEntryEnabled(a, 1, 3));
  EXPECT_TRUE(ListEntryEnabled(a, 1, 21));
  EXPECT_FALSE(ListEntryEnabled(a, 1, 22));

  ClearList(a, 1, "ms");
  SetItemNumber(a, 1, "", kFixedMode, kByte, 5, 0, 0, 0, 0, 0, false, 0);  // TotalLength 6
  // Clearing releases the lines and sets the unit that later entries get.
  ClearList(a, 1, " V");
  EXPECT_EQ(list.MenuLinesPtr, nullptr);
  AppendListEntry(a, 1, "  123456789");
  char text[80];
  GetListEntry(a, 1, 1, text, 79);
  // The leading spaces go, the rest is cut to five characters, and the unit is added after the
  // cut: 12345 and then V with its space.
  EXPECT_STREQ(text, "12345 V");
  GetListEntry(a, 1, 2, text, 79);
  // Asking past the last entry gives an empty text.
  EXPECT_STREQ(text, "");
  SetListEntry(a, 1, 1, "abc");
  GetListEntry(a, 1, 1, text, 3);  // the caller's bound holds
  EXPECT_STREQ(text, "abc");
}

// The field zero picks how a value of 0 is shown: 0 as a number, 1 as Off, 2 as dashes.
struct FrameCase {
  int32_t mode, pk, total, digits, zero;
  const char* unit;
  double value;
  const char* text;
};

// The parameter interface is added to the fixture, because TestWithParam would bring in a second
// Test base.
class NumberFrameTest : public ModDialogTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(NumberFrameTest, ShowsTheVariable) {
  const FrameCase& fc = GetParam();
  // SetItemNumber stores one more than the length it is given, so passing total - 1 makes total
  // the stored TotalLength.
  ItemRecType& item = OneItem(kFramedNumber, fc.unit, fc.mode, fc.pk, fc.total - 1, fc.digits,
                              fc.zero);
  // The bytes must have the layout of the bound kind, since the item reads them through an untyped
  // pointer.
  switch (fc.pk) {
    case kLongReal: std::memcpy(value, &fc.value, 8); break;
    case kInteger: { int32_t v = int32_t(fc.value); std::memcpy(value, &v, 4); break; }
    case kBoolean: value[0] = fc.value != 0; break;
    default: break;
  }
  RefreshItem(a, 1);
  EXPECT_STREQ(item.Text, fc.text);
  EXPECT_TRUE(item.ItemChanged && a.Changed);
}

// In the integer case digits is the width: -42 in 5 places gets two leading spaces. A boolean
// shortens to T with 3 digits and is spelled out with 5. A prefix joins the unit, so 1.5e-3 with V
// ends in mV, and an infinite value replaces both number and unit.
INSTANTIATE_TEST_SUITE_P(
    Formats, NumberFrameTest,
    ::testing::Values(FrameCase{kFixedMode, kLongReal, 9, 2, 0, " ms", 0.5, "  0.50  ms"},
                      FrameCase{kFixedMode, kLongReal, 9, 2, 1, " ms", 0.0, "Off"},
                      FrameCase{kFixedMode, kLongReal, 9, 2, 2, " ms", 0.0, "---"},
                      FrameCase{kIntegerMode, kInteger, 9, 5, 0, " pA", -42, "  -42 pA"},
                      FrameCase{kFixedMode, kBoolean, 9, 3, 0, " on", 1, "T on"},
                      FrameCase{kFixedMode, kBoolean, 9, 5, 0, "", 0, "FALSE"},
                      FrameCase{kEngineeringMode, kLongReal, 9, 5, 0, " V", 1.5e-3, " 1.5  mV"},
                      FrameCase{kFixedMode, kLongReal, 9, 2, 0, " V", NAN, "    nan "},
                      FrameCase{kEngineeringMode, kLongReal, 9, 5, 0, " V", -INFINITY, "-overload"},
                      FrameCase{kFixedMode, kLongReal, 9, 2, 0, " V", INFINITY, "overload"}));

TEST_F(ModDialogTest, EngineeringUnitsFollowThePrefix) {
  ItemRecType& item = OneItem(kFramedNumber, " V", kEngineeringMode, kLongReal, 8, 6);
  const double x = 1.5;
  std::memcpy(value, &x, 8);
  RefreshItem(a, 1);
  const std::string shown = item.Text;
  // The value 1.5 needs no prefix, so the one space before V must be the unit's own, with no gap
  // left where a prefix would stand.
  EXPECT_EQ(shown.substr(shown.size() - 2), " V") << shown;
  EXPECT_EQ(shown.find("  V"), std::string::npos) << shown;
}

// For a multiple check digits is the number of valid bits, and for a list entries is the number of
// lines that limits the selection.
struct NormalizeCase {
  int32_t kind, pk, digits, entries;
  double minimum, maximum, in, out;
};

class NormalizeTest : public ModDialogTest, public ::testing::WithParamInterface<NormalizeCase> {};

TEST_P(NormalizeTest, BringsTheVariableIntoRange) {
  const NormalizeCase& nc = GetParam();
  ASSERT_TRUE(Init(a, items, "C", "Dlg", 1));
  InitItem(a, 1, nc.kind, "X", false, "");
  Open(a, nullptr, nullptr, false);
  for (int e = 0; e < nc.entries; ++e) AppendListEntry(a, 1, "e");
  // Number format and range are set for the numeric kinds alone; for the other kinds the next
  // statement sets Digits directly.
  if (nc.kind == kDrag || nc.kind == kFramedNumber)
    SetItemNumber(a, 1, "", kFixedMode, nc.pk, 8, nc.digits, 1, nc.minimum, nc.maximum, 1, false,
                  0);
  items[1]->Digits = int16_t(nc.digits);
  BindItem(a, 1, value, nullptr, nullptr);
  // Clears the bytes that a variable narrower than eight bytes does not cover.
  std::memset(value, 0, sizeof value);
  double got = 0;
  switch (nc.pk) {
    case kLongReal: std::memcpy(value, &nc.in, 8); break;
    case kShortInt: { int16_t v = int16_t(nc.in); std::memcpy(value, &v, 2); break; }
    case kSet16: { uint16_t v = uint16_t(nc.in); std::memcpy(value, &v, 2); break; }
    default: value[0] = uint8_t(nc.in); break;
  }
  NormalizeValues(a);
  switch (nc.pk) {
    case kLongReal: std::memcpy(&got, value, 8); break;
    case kShortInt: { int16_t v; std::memcpy(&v, value, 2); got = v; break; }
    case kSet16: { uint16_t v; std::memcpy(&v, value, 2); got = v; break; }
    default: got = value[0]; break;
  }
  EXPECT_EQ(got, nc.out);
}

// A range of 0 to 0 means no limit, so 12.7 stays. Four bits keep 255 & 15 = 15, while a count of
// 20 exceeds the 16 bits of the set and keeps them all. A list selection counts from 0, so 5 among
// three entries becomes 2, and an empty list gives 0. A check box byte of 7 is no valid boolean
// and becomes 0.
INSTANTIATE_TEST_SUITE_P(
    Kinds, NormalizeTest,
    ::testing::Values(NormalizeCase{kDrag, kLongReal, 2, 0, 0, 10, 12.7, 10},
                      NormalizeCase{kDrag, kLongReal, 2, 0, 0, 10, -1, 0},
                      NormalizeCase{kFramedNumber, kLongReal, 2, 0, 0, 0, 12.7, 12.7},
                      NormalizeCase{kDrag, kShortInt, 2, 0, -100, 100, 7, 7},
                      NormalizeCase{kMultiCheck, kSet16, 4, 0, 0, 0, 255, 15},
                      NormalizeCase{kMultiCheck, kSet16, 20, 0, 0, 0, 0xFFFF, 0xFFFF},
                      NormalizeCase{kList, kByte, 1, 3, 0, 0, 5, 2},
                      NormalizeCase{kList, kByte, 1, 0, 0, 0, 5, 0},
                      NormalizeCase{kCheckBox, kBoolean, 1, 0, 0, 0, 7, 0},
                      NormalizeCase{kCheckBox, kBoolean, 1, 0, 0, 0, 1, 1}));

TEST_F(ModDialogTest, DragWritesRoundedValuesBackToIntegerVariables) {
  ASSERT_TRUE(Init(a, items, "C", "Dlg", 1));
  InitItem(a, 1, kDrag, "X", false, "");
  Open(a, nullptr, nullptr, false);
  SetItemNumber(a, 1, "", kFixedMode, kShortInt, 8, 0, 1, 0.5, 99.5, 1, true, 0);
  EXPECT_EQ(items[1]->v.drag.Acceleration, 0.1);
  // 200 is first limited to the maximum of 99.5 and then rounded to fit the 16-bit variable, so
  // the stored value ends up half a unit above the maximum.
  int16_t v = 200;
  BindItem(a, 1, &v, nullptr, nullptr);
  NormalizeItem(a, 1);
  EXPECT_EQ(v, 100);  // 99.5 rounds half up
}

}  // namespace
