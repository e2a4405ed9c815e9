/*
 * Exercises the module-wide table of menu slots: creating, naming, choosing from, nesting and
 * disposing menus. NewMenu writes a slot number into the caller's variable, and items are then
 * appended and numbered from 1, while index 0 of a slot's arrays belongs to the menu itself.
 * Handlers, checks and submenus are attached to items that already exist. The table is shared by
 * the tests, so the fixture empties it before each one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/MenuTable.h"

namespace {

int gHandled = 0;
int gHandledItem = 0;
void CountHandler(int32_t item) {
  ++gHandled;
  gHandledItem = item;
}

class MenuTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MenuTable::InitModule();
    // Frees the slots of the previous test, so the first menu of a test gets slot 2 again.
    MenuTable::ResetModule();
    gHandled = 0;
    gHandledItem = 0;
  }
  static std::string ItemKey(int32_t m, int32_t i) {
    char key[80];
    // The bound is the highest index of the array, not its size: 79 characters and the terminator
    // fill the 80 bytes.
    MenuTable::GetItemKey(m, i, key, 79);
    return key;
  }
};

TEST_F(MenuTableTest, SlotsFillFromTwoToFortyThenTheTableIsFull) {
  int32_t slot = -1;
  // The 39 menus take slots 2 to 40 in order.
  for (int32_t n = 1; n <= 39; ++n) {
    MenuTable::NewMenu(slot, "M");
    ASSERT_EQ(slot, n + 1);
  }
  MenuTable::NewMenu(slot, "Full");
  // A full table is reported as slot 0, which no menu owns; passing it on is harmless, as the next
  // checks show.
  EXPECT_EQ(slot, 0);
  // Operations on slot 0 change nothing.
  MenuTable::AppendItem(0, "Item");
  EXPECT_EQ(MenuTable::ItemCount(0), 0);
  EXPECT_EQ(MenuTable::Slot(0)->handle, 0u);
  int32_t two = 2;
  MenuTable::DisposeMenu(two);
  // DisposeMenu takes the variable by reference and zeroes it. The freed slot 2 is the one handed
  // out next.
  EXPECT_EQ(two, 0);
  MenuTable::NewMenu(slot, "Again");
  EXPECT_EQ(slot, 2);
}

TEST_F(MenuTableTest, KeysDropPunctuationAndEndAtParenthesisColonOrTab) {
  // Hyphens survive while spaces, quotes, brackets and underscores go. A tab ends the key only
  // after some text: the leading one in the second case is skipped.
  struct Case {
    const char* text;
    const char* key;
  } cases[] = {
      {"Auto C-slow Settings", "AutoC-slowSettings"},
      {"  \tLoad [file].dat", "Loadfiledat"},
      {"Gain (x10)", "Gain"},
      {"Mode: fast", "Mode"},
      {"Tab\tcut", "Tab"},
      {"a'b\"c+d=e_f", "abcdef"},
      {"", ""},
  };
  for (const Case& c : cases) {
    char key[80];
    MenuTable::MakeKey(c.text, 200, key, 79);
    EXPECT_STREQ(key, c.key) << c.text;
  }
  // At most 79 characters, and never more than the caller's array holds.
  const std::string longText(200, 'x');
  char key[80];
  MenuTable::MakeKey(longText.c_str(), 199, key, 79);
  EXPECT_EQ(std::strlen(key), 79u);
  char small[6];
  MenuTable::MakeKey(longText.c_str(), 199, small, 5);
  EXPECT_STREQ(small, "xxxxx");
}

TEST_F(MenuTableTest, ItemsGetMenuKeyUnderscoreTextKeyAndAThirtySecondIsRefused) {
  int32_t m = 0;
  // The key comes from the first text and the title in texts[0] from the second, so the two can
  // differ.
  MenuTable::NewNamedMenu(m, "Ampl Menu", "Amplifier");
  char key[80] = "untouched";
  MenuTable::GetMenuKey(m, key, 79);
  EXPECT_STREQ(key, "AmplMenu");
  EXPECT_STREQ(MenuTable::Slot(m)->texts[0], "Amplifier");
  MenuTable::AppendItem(m, "Auto C-slow Settings");
  MenuTable::AppendItem(m, "-");
  EXPECT_EQ(ItemKey(m, 1), "AmplMenu_AutoC-slowSettings");
  // A separator keeps its text but has an empty key and starts disabled.
  EXPECT_EQ(ItemKey(m, 2), "");
  EXPECT_STREQ(MenuTable::Slot(m)->texts[2], "-");
  EXPECT_FALSE(MenuTable::Slot(m)->enabled[2]);
  // Two items exist already, so numbers 3 to 31 fill the menu; the next append is dropped and the
  // count stays 31.
  for (int32_t i = 3; i <= 31; ++i) MenuTable::AppendItem(m, ("Item " + std::to_string(i)).c_str());
  EXPECT_EQ(MenuTable::ItemCount(m), 31);
  MenuTable::AppendItem(m, "Thirty-second");
  EXPECT_EQ(MenuTable::ItemCount(m), 31);
  // The search ignores case: the stored key is AmplMenu_Item31.
  EXPECT_EQ(MenuTable::FindItem(m, "amplmenu_item31", 79), 31);
  // Invalid menu: the key array is left as it was.
  std::strcpy(key, "untouched");
  MenuTable::GetMenuKey(17, key, 79);
  EXPECT_STREQ(key, "untouched");
}

TEST_F(MenuTableTest, ChooseItemRunsOnlySelectableItems) {
  int32_t m = 0;
  MenuTable::NewMenu(m, "Opt");
  MenuTable::AppendItem(m, "One");
  MenuTable::AppendItem(m, "-");
  MenuTable::AppendItem(m, "Three");
  MenuTable::SetItemHandler(m, 1, &CountHandler);
  MenuTable::SetItemHandler(m, 2, &CountHandler);  // a separator stays unselectable

  MenuTable::ChooseItem(m, 3, "Opt");  // no handler
  MenuTable::ChooseItem(m, 2, "Opt");  // separator
  EXPECT_EQ(gHandled, 0);
  // The menu and then the item are disabled one at a time, so each is shown to block the choice by
  // itself.
  MenuTable::EnableMenu(m, false);
  MenuTable::ChooseItem(m, 1, "Opt");
  EXPECT_EQ(gHandled, 0);
  MenuTable::EnableMenu(m, true);
  MenuTable::EnableItem(m, 1, false);
  MenuTable::ChooseItem(m, 1, "Opt");
  EXPECT_EQ(gHandled, 0);
  MenuTable::EnableItem(m, 1, true);

  // Cleared first, so that the mark found below must come from ChooseItem.
  MenuTable::Slot(m)->changed[1] = 0;
  MenuTable::ChooseItem(m, 1, "Opt");
  EXPECT_EQ(gHandled, 1);
  EXPECT_EQ(gHandledItem, 1);
  EXPECT_EQ(MenuTable::ChosenMenu(), m);
  EXPECT_EQ(MenuTable::ChosenItem(), 1);
  EXPECT_TRUE(MenuTable::Slot(m)->changed[1]);
}

TEST_F(MenuTableTest, ChecksMarkChangesOnlyWhenTheyDiffer) {
  int32_t m = 0;
  MenuTable::NewMenu(m, "Opt");
  MenuTable::AppendItem(m, "One");
  MenuTable::MenuSlot& s = *MenuTable::Slot(m);
  // Creating the menu and its item may leave marks; clearing them isolates those of SetItemCheck.
  s.changed[0] = s.changed[1] = 0;
  // Unchecking an unchecked item is no change, so it does not even make the item checkable.
  MenuTable::SetItemCheck(m, 1, false);
  EXPECT_FALSE(s.changed[1]);
  EXPECT_FALSE(s.checkable[1]);
  MenuTable::SetItemCheck(m, 1, true);
  EXPECT_TRUE(s.changed[1]);
  EXPECT_TRUE(s.checkable[1]);
  EXPECT_TRUE(MenuTable::ItemChecked(m, 1));
  EXPECT_FALSE(MenuTable::ItemChecked(m, 32));
}

TEST_F(MenuTableTest, DisposingAMenuDisposesItsSubmenusEvenInACycle) {
  int32_t top = 0, sub = 0, subsub = 0;
  MenuTable::NewMenu(top, "Top");
  MenuTable::NewMenu(sub, "Sub");
  MenuTable::NewMenu(subsub, "SubSub");
  for (const char* t : {"a", "b", "c"}) MenuTable::AppendItem(top, t);
  MenuTable::AppendItem(sub, "x");
  // The arguments are the submenu, the parent menu and the parent item: sub hangs below item 3 of
  // top.
  MenuTable::SetSubmenu(sub, top, 3);
  MenuTable::SetSubmenu(subsub, sub, 1);
  MenuTable::SetSubmenu(top, subsub, 1);  // a cycle back to the top
  EXPECT_TRUE(MenuTable::HasSubmenu(top, 3));
  EXPECT_TRUE(MenuTable::ItemSelectable(top, 3));  // the submenu item has a handler
  EXPECT_EQ(MenuTable::Slot(sub)->parentMenu, top);
  EXPECT_EQ(MenuTable::Slot(sub)->parentItem, 3);
  // A separator appended to a submenu keeps it attached.
  MenuTable::AppendItem(sub, "-");
  EXPECT_EQ(MenuTable::Slot(sub)->parentMenu, top);

  // DisposeMenu zeroes top but not sub and subsub, whose numbers stay although their slots are
  // freed. The old number of top is kept to check its slot too.
  const int32_t topSlot = top;
  MenuTable::DisposeMenu(top);
  EXPECT_EQ(top, 0);
  for (int32_t s : {topSlot, sub, subsub}) EXPECT_EQ(MenuTable::Slot(s)->handle, 0u) << s;
  int32_t again = 0;
  MenuTable::NewMenu(again, "Again");
  EXPECT_EQ(again, 2);
}

}  // namespace
