/*
 * Keeps menus in one fixed table, where a non-zero handle marks a slot as taken. Creating a menu
 * claims the first free slot, appending fills the next item entry, and disposing clears the slot
 * together with its submenus. Functions whose names end in Locked expect the caller to hold the
 * registry lock, while the public functions take it themselves and ignore invalid slots or items.
 * Most edits set change flags, through which a reader of the table can tell what to bring up to
 * date.
 */
#include "base/MenuTable.h"

#include <cstring>

#include "base/RegistryLock.h"
#include "base/Runtime.h"
#include "base/Strings.h"

namespace MenuTable {
namespace {

MenuSlot gTable[kSlotCount];
int32_t gChosenMenu = 0;
int32_t gChosenItem = 0;
uint8_t gAccessLevel = 0;
bool gInitialised = false;

// SetSubmenu installs this so that the parent item has a non-null handler, which ItemSelectable
// demands.
void DoNothing(int32_t) {}

// Slot 1 passes the range test, but FreeSlot starts at kFirstMenuSlot and does not hand it out.
bool ValidMenu(int32_t m) { return m >= 1 && m <= kLastSlot && gTable[m].handle != 0; }
bool ValidItem(int32_t i) { return i >= 1 && i <= kMaxItems; }

// Entry 0 is flagged with every item change, so one look at it tells whether anything in the menu
// needs attention.
void MarkChanged(int32_t m, int32_t i) {
  gTable[m].changed[0] = 1;
  gTable[m].changed[i] = 1;
}

void CopyText(char* dst, const char* src) {
  // The large bound stands for a source that ends at its NUL; a null source is copied as an empty
  // text.
  Strings::Assign(dst, kKeyHigh, src ? src : "", 1 << 20);
}

// Clears one item's state. Only clearing the menu entry (item 0) cuts the menu's link to its
// parent: a separator appended to a submenu must not detach it.
void ClearItem(int32_t m, int32_t i) {
  MenuSlot& s = gTable[m];
  s.handlers[i] = nullptr;
  s.submenus[i] = 0;
  // A zero first byte makes the key empty, which FindItem skips. The item's text is left as it
  // was.
  s.keys[i][0] = 0;
  s.checkable[i] = 0;
  s.checks[i] = 0;
  s.active[i] = 0;
  s.enabled[i] = 0;
  s.accessLevels[i] = 0;
  if (i == 0) {
    s.parentMenu = 0;
    s.parentItem = 0;
  }
  MarkChanged(m, i);
}

void ClearMenu(int32_t m) {
  gTable[m].handle = 0;
  gTable[m].itemCount = 0;
  // ClearItem flags what it clears, so all 32 change flags are set afterwards, even though the
  // slot is free again.
  for (int32_t i = 0; i <= kMaxItems; ++i) ClearItem(m, i);
}

int32_t FreeSlot() {
  for (int32_t m = kFirstMenuSlot; m <= kLastSlot; ++m)
    if (gTable[m].handle == 0) return m;
  return 0;
}

void EnableItemLocked(int32_t m, int32_t i, bool flag) {
  if (!ValidMenu(m) || !ValidItem(i)) return;
  // Returning on an unchanged state keeps the change flags quiet when a caller repeats the same
  // setting.
  if (bool(gTable[m].active[i]) == flag) return;
  gTable[m].active[i] = flag;
  MarkChanged(m, i);
}

void SetHandlerLocked(int32_t m, int32_t i, ItemHandler handler) {
  gTable[m].handlers[i] = handler;
  gTable[m].active[i] = handler != nullptr;
  MarkChanged(m, i);
}

void DisposeLocked(int32_t m) {
  if (!ValidMenu(m)) return;
  // All 31 entries are searched instead of the first itemCount, because SetSubmenu accepts any
  // valid item number, even one not yet appended.
  for (int32_t i = 1; i <= kMaxItems; ++i) {
    const int32_t sub = gTable[m].submenus[i];
    if (sub == 0) continue;
    gTable[m].submenus[i] = 0;  // cut first, so a cycle of links ends
    DisposeLocked(sub);
  }
  ClearMenu(m);
}

}  // namespace

void MakeKey(const char* text, int32_t high, char* key, int32_t keyHigh) {
  if (!key || keyHigh < 0) return;
  // The limit is the last usable index, so the key buffer needs limit + 1 bytes for the
  // terminator.
  const int32_t limit = keyHigh < kKeyHigh ? keyHigh : kKeyHigh;
  int32_t n = 0;
  int32_t p = 0;
  if (text) {
    while (p <= high && (text[p] == ' ' || text[p] == '\t')) ++p;
    // For example, "  Save As...", a tab and "Ctrl+S" give "SaveAs": blanks and dots are dropped
    // and the tab ends the key.
    for (; p <= high && text[p] != 0; ++p) {
      const char c = text[p];
      if (c == '\t' || c == '(' || c == ':') break;
      // The loop has already stopped at a NUL, which strchr would otherwise find as the end of its
      // own string.
      if (std::strchr(" \"'+.=[]_", c)) continue;
      if (n < limit) key[n++] = c;
    }
  }
  key[n] = 0;
}

void NewNamedMenu(int32_t& slot, const char* name, const char* title) {
  RegistryLock::Guard lock;
  const int32_t m = FreeSlot();
  // Written before the test, so the caller sees 0 when no slot is free.
  slot = m;
  if (m == 0) return;
  MenuSlot& s = gTable[m];
  MakeKey(name, 1 << 20, s.keys[0], kKeyHigh);
  CopyText(s.texts[0], title);
  s.handle = kMenuHandle;
  s.itemCount = 0;
  s.enabled[0] = 1;
}

void NewMenu(int32_t& slot, const char* name) { NewNamedMenu(slot, name, name); }

void DisposeMenu(int32_t& slot) {
  RegistryLock::Guard lock;
  // An invalid number is left in the caller's variable; it becomes 0 after an actual disposal.
  if (!ValidMenu(slot)) return;
  DisposeLocked(slot);
  slot = 0;
}

void DrawMenu(int32_t) {}

void SetSubmenu(int32_t submenu, int32_t menu, int32_t item) {
  RegistryLock::Guard lock;
  if (!ValidMenu(submenu) || !ValidMenu(menu) || !ValidItem(item)) return;
  // The link is kept on both sides: the parent's item names the submenu, and the submenu names its
  // parent menu and item. A handler set on that item before is replaced.
  gTable[menu].submenus[item] = submenu;
  gTable[submenu].parentMenu = menu;
  gTable[submenu].parentItem = item;
  SetHandlerLocked(menu, item, &DoNothing);
}

void EnableMenu(int32_t menu, bool flag) {
  RegistryLock::Guard lock;
  if (!ValidMenu(menu)) return;
  if (bool(gTable[menu].enabled[0]) == flag) return;
  gTable[menu].enabled[0] = flag;
  gTable[menu].changed[0] = 1;
}

int32_t ItemCount(int32_t menu) {
  RegistryLock::Guard lock;
  return ValidMenu(menu) ? gTable[menu].itemCount : 0;
}

void AppendItem(int32_t menu, const char* text) {
  RegistryLock::Guard lock;
  if (!ValidMenu(menu)) return;
  MenuSlot& s = gTable[menu];
  // Items are numbered from 1, so the new index is the old count plus one; a full menu of 31
  // ignores the call.
  const int32_t i = s.itemCount + 1;
  if (i > kMaxItems) return;
  const bool separator = text && text[0] == '-';
  if (separator) {
    // Clearing first removes a handler, key or submenu that was attached to this index before the
    // separator arrived.
    ClearItem(menu, i);
    CopyText(s.texts[i], "-");
  } else {
    if (s.keys[i][0] == 0) {
      char key[80];
      MakeKey(text, 1 << 20, key, kKeyHigh);
      // The item key is the menu key, an underscore and the key of the text: menu "File" with
      // "Open..." gives "File_Open". A key already present at this index is kept.
      Strings::Assign(s.keys[i], kKeyHigh, s.keys[0], kKeyHigh);
      Strings::Append(s.keys[i], kKeyHigh, "_", 1);
      Strings::Append(s.keys[i], kKeyHigh, key, kKeyHigh);
    }
    CopyText(s.texts[i], text);
  }
  s.itemCount = i;
  s.enabled[i] = !separator;
  EnableItemLocked(menu, i, !separator);
}

void SetItemHandler(int32_t menu, int32_t item, ItemHandler handler) {
  RegistryLock::Guard lock;
  if (!ValidMenu(menu) || !ValidItem(item)) return;
  SetHandlerLocked(menu, item, handler);
}

void SetItemText(int32_t menu, int32_t item, const char* text) {
  RegistryLock::Guard lock;
  if (!ValidMenu(menu) || !ValidItem(item)) return;
  CopyText(gTable[menu].texts[item], text);
  MarkChanged(menu, item);
}

void GetItemKey(int32_t menu, int32_t item, char* key, int32_t high) {
  if (!key || high < 0) return;
  RegistryLock::Guard lock;
  if (!ValidMenu(menu) || !ValidItem(item)) {
    key[0] = 0;
    return;
  }
  Strings::Assign(key, high, gTable[menu].keys[item], kKeyHigh);
}

void GetMenuKey(int32_t menu, char* key, int32_t high) {
  if (!key || high < 0) return;
  RegistryLock::Guard lock;
  // The caller's buffer stays as it was for an unknown menu; GetItemKey empties it instead.
  if (!ValidMenu(menu)) return;
  Strings::Assign(key, high, gTable[menu].keys[0], kKeyHigh);
}

void SetItemCheck(int32_t menu, int32_t item, bool flag) {
  RegistryLock::Guard lock;
  if (!ValidMenu(menu) || !ValidItem(item)) return;
  MenuSlot& s = gTable[menu];
  // An unchanged state returns before the item is marked checkable, so a fresh, unticked item
  // needs MakeCheckable.
  if (bool(s.checks[item]) == flag) return;
  s.checks[item] = flag;
  s.checkable[item] = 1;
  MarkChanged(menu, item);
}

bool ItemChecked(int32_t menu, int32_t item) {
  RegistryLock::Guard lock;
  return ValidMenu(menu) && ValidItem(item) && gTable[menu].checks[item] != 0;
}

void MakeCheckable(int32_t menu, int32_t item) {
  RegistryLock::Guard lock;
  if (!ValidMenu(menu) || !ValidItem(item)) return;
  gTable[menu].checkable[item] = 1;
}

void EnableItem(int32_t menu, int32_t item, bool flag) {
  RegistryLock::Guard lock;
  EnableItemLocked(menu, item, flag);
}

bool ItemSelectable(int32_t menu, int32_t item) {
  RegistryLock::Guard lock;
  if (!ValidMenu(menu) || !ValidItem(item)) return false;
  const MenuSlot& s = gTable[menu];
  // Switching off entry 0 blocks the whole menu without touching the items' own flags, which count
  // again once it is switched on.
  return s.enabled[0] && s.enabled[item] && s.active[item] && s.handlers[item] != nullptr &&
         s.accessLevels[item] <= gAccessLevel;
}

bool HasSubmenu(int32_t menu, int32_t item) {
  RegistryLock::Guard lock;
  return ValidMenu(menu) && ValidItem(item) && gTable[menu].submenus[item] != 0;
}

void ChooseItem(int32_t menu, int32_t item, const char*) {
  RegistryLock::Guard lock;
  // ItemSelectable takes the lock again while it is held here, so the registry lock must allow
  // nested locking by its holder.
  if (!ItemSelectable(menu, item)) return;
  gChosenMenu = menu;
  gChosenItem = item;
  // Copied while the lock is held, since the table may change as soon as it is released. The
  // handler may even dispose this menu, hence the second ValidMenu test below.
  const ItemHandler handler = gTable[menu].handlers[item];
  {
    RegistryLock::Release callOut;
    handler(item);
  }
  if (ValidMenu(menu)) MarkChanged(menu, item);
}

int32_t ChosenMenu() {
  RegistryLock::Guard lock;
  return gChosenMenu;
}

int32_t ChosenItem() {
  RegistryLock::Guard lock;
  return gChosenItem;
}

int32_t FindMenu(const char* key, int32_t high, int32_t first, int32_t last) {
  if (!key) return 0;
  RegistryLock::Guard lock;
  // Out-of-range bounds are clamped, and first greater than last simply finds nothing.
  if (first < 0) first = 0;
  if (last > kLastSlot) last = kLastSlot;
  for (int32_t m = first; m <= last; ++m)
    if (gTable[m].handle != 0 && Strings::EqualCap(gTable[m].keys[0], kKeyHigh, key, high))
      return m;
  return 0;
}

int32_t FindItem(int32_t menu, const char* key, int32_t high) {
  if (!key) return 0;
  RegistryLock::Guard lock;
  if (!ValidMenu(menu)) return 0;
  for (int32_t i = 1; i <= kMaxItems; ++i) {
    const char* k = gTable[menu].keys[i];
    // Empty keys are passed over, otherwise an empty search text could match a separator.
    if (k[0] != 0 && Strings::EqualCap(k, kKeyHigh, key, high)) return i;
  }
  return 0;
}

MenuSlot* Slot(int32_t slot) {
  return slot >= 0 && slot <= kLastSlot ? &gTable[slot] : nullptr;
}

void ResetModule() {
  RegistryLock::Guard lock;
  gChosenMenu = 0;
  gChosenItem = 0;
  gAccessLevel = 0;
  std::memset(gTable, 0, sizeof gTable);
  // The memset also zeroes the change flags; ClearMenu sets them again, so that the emptied slots
  // count as changed.
  for (int32_t m = 0; m <= kLastSlot; ++m) ClearMenu(m);
}

void InitModule() {
  if (gInitialised) return;
  gInitialised = true;
  Strings::InitModule();
  ResetModule();
}

}  // namespace MenuTable
