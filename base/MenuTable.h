// The named menu table: the core's menus as records in 41 numbered slots (menus live in
// slots 2..40), each with up to 31 items. The Qt layer builds real menus from the table and
// keeps them in step with it; choosing an item runs its handler on the core thread.
//
// Every change takes the registry lock (base/RegistryLock.h); handlers run without it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace MenuTable {

constexpr int32_t kSlotCount = 41;
constexpr int32_t kFirstMenuSlot = 2;
constexpr int32_t kLastSlot = 40;
constexpr int32_t kMaxItems = 31;
constexpr int32_t kKeyHigh = 79;
constexpr uint64_t kMenuHandle = 2147483647u;  // placeholder while a menu lives in a slot

using ItemHandler = void (*)(int32_t item);

// One slot. Entry 0 of the item arrays describes the menu itself (key, title, enabled,
// changed); entries 1..31 the items.
struct MenuSlot {
  uint64_t handle;
  int32_t itemCount;
  char keys[32][80];
  char texts[32][80];
  ItemHandler handlers[32];
  uint8_t active[32];
  int32_t submenus[32];
  uint8_t accessLevels[32];
  uint8_t checks[32];
  uint8_t enabled[32];
  uint8_t changed[32];
  uint8_t checkable[32];
  int32_t parentMenu;
  int32_t parentItem;
};
static_assert(offsetof(MenuSlot, itemCount) == 8, "MenuSlot layout");
static_assert(offsetof(MenuSlot, keys) == 12, "MenuSlot layout");
static_assert(offsetof(MenuSlot, texts) == 2572, "MenuSlot layout");
static_assert(offsetof(MenuSlot, handlers) == 5136, "MenuSlot layout");
static_assert(offsetof(MenuSlot, active) == 5392, "MenuSlot layout");
static_assert(offsetof(MenuSlot, submenus) == 5424, "MenuSlot layout");
static_assert(offsetof(MenuSlot, accessLevels) == 5552, "MenuSlot layout");
static_assert(offsetof(MenuSlot, checkable) == 5680, "MenuSlot layout");
static_assert(offsetof(MenuSlot, parentMenu) == 5712, "MenuSlot layout");
static_assert(sizeof(MenuSlot) == 5720, "MenuSlot layout");

// Key of a name or item text: leading blanks and tabs skipped; blanks, quotes, '+', '.',
// '=', '[', ']' and '_' dropped; ends at a tab, '(' or ':'; at most 79 characters.
void MakeKey(const char* text, int32_t high, char* key, int32_t keyHigh);

// The slot number is written to slot; 0 when the table is full.
void NewNamedMenu(int32_t& slot, const char* name, const char* title);
void NewMenu(int32_t& slot, const char* name);
void DisposeMenu(int32_t& slot);
void DrawMenu(int32_t slot);
void SetSubmenu(int32_t submenu, int32_t menu, int32_t item);
void EnableMenu(int32_t menu, bool flag);
int32_t ItemCount(int32_t menu);
void AppendItem(int32_t menu, const char* text);
void SetItemHandler(int32_t menu, int32_t item, ItemHandler handler);
void SetItemText(int32_t menu, int32_t item, const char* text);
void GetItemKey(int32_t menu, int32_t item, char* key, int32_t high);
void GetMenuKey(int32_t menu, char* key, int32_t high);
void SetItemCheck(int32_t menu, int32_t item, bool flag);
bool ItemChecked(int32_t menu, int32_t item);
void MakeCheckable(int32_t menu, int32_t item);
void EnableItem(int32_t menu, int32_t item, bool flag);
bool ItemSelectable(int32_t menu, int32_t item);
bool HasSubmenu(int32_t menu, int32_t item);
void ChooseItem(int32_t menu, int32_t item, const char* menuKey);

// The menu and item chosen last (0 after the reset); handlers read them.
int32_t ChosenMenu();
int32_t ChosenItem();

// Slot of the menu in slots first..last whose key equals the text ignoring case; 0 when none.
int32_t FindMenu(const char* key, int32_t high, int32_t first, int32_t last);
// Index 1..31 of the item of a menu whose non-empty key equals the text ignoring case; 0 when
// none.
int32_t FindItem(int32_t menu, const char* key, int32_t high);

// The slot record (0..40) for the Qt layer's synchronisation, which must hold the registry
// lock while it reads or writes it; null outside 0..40.
MenuSlot* Slot(int32_t slot);

void ResetModule();
void InitModule();

}  // namespace MenuTable
