/*
 * Keeps dialogs as records, each with a block of item records, and links the open ones into a list
 * headed by gRoot. Init allocates the block, InitItem and the setters describe the items, Open
 * runs the set-up procedures, binds default storage and links the dialog, and Close frees it all.
 * Variables are bound after Open, since opening resets the bindings. A refresh runs the item's
 * update procedure, then its frame procedure, which formats the bound variable into the item's
 * text. The registry lock guards this state and is released around set-up, update and deactivate
 * procedures, so records are checked again afterwards.
 */
#include "base/ModDialog.h"

#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/ByteOrder.h"
#include "base/CoreEntries.h"
#include "base/DialogText.h"
#include "base/MenuTable.h"
#include "base/NumberFormat.h"
#include "base/RegistryLock.h"
#include "base/ServiceHooks.h"
#include "base/Runtime.h"
#include "base/Strings.h"

namespace ModDialog {
namespace {

constexpr int32_t kNameHigh = 79;
constexpr int32_t kUnlimited = 1 << 20;  // high bound of NUL-terminated arguments

// List walks start at its Next, the dialog opened last. It also stands in as the current dialog
// when none is open, so gCurrent need not be null.
DialogRecType gRoot;
DialogRecType* gCurrent = &gRoot;
int16_t gCurrentItem = 0;
uint8_t gAccessLevel = 0;
Proc gIdleProc = nullptr;
bool gInitialised = false;

// High bounds of the caller arrays that text items are bound to, by item record.
std::unordered_map<const ItemRecType*, int32_t> gTextBounds;

void NoProc() {}
void NoFrame(int16_t) {}
bool NoItemProc(int16_t) { return false; }
bool AllowHide(bool) { return true; }

void Copy(char* dst, int32_t dstHigh, const char* src) {
  Strings::Assign(dst, dstHigh, src ? src : "", kUnlimited);
}

// Index 0 is refused because it holds the template, whose text serves as the dialog's caption.
bool ValidItem(const DialogRecType& d, int32_t i) {
  return d.Items != nullptr && i >= 1 && i <= d.ItemCount && d.Items[i] != nullptr;
}

// Copies the template into an item; the copy's storage pointer is its own buffer.
void CopyTemplate(DialogRecType& d, ItemRecType& item) {
  const ItemRecType& t = *d.Items[0];
  std::memcpy(&item, &t, sizeof item);
  // The copied pointer would otherwise still lead to the template's buffer, and all items would
  // share one value.
  if (t.LRealPtr == &t.LRealBuffer) item.LRealPtr = &item.LRealBuffer;
}

// Sets the values from which items start. InitItem copies the template anew each time, so changes
// made to item 0 after Init reach items defined later.
void ResetTemplate(ItemRecType& t) {
  std::memset(&t, 0, sizeof t);
  t.Enabled = true;
  t.Executable = true;
  t.NumberMode = kFixedMode;
  t.ItemChanged = true;
  t.TotalLength = 3;
  t.Digits = 1;
  t.GuiScaler = 1.0;
  t.LRealPtr = &t.LRealBuffer;
  t.DoProc = &NoProc;
  t.UpdateProc = &NoProc;
  t.FrameProc = &NoFrame;
}

void FreeList(ItemRecType& item) {
  // The list fields of v hold a pointer to free just when the item is a list, so the kind must not
  // be changed before this call.
  if (item.ItemKind != kList) return;
  FreeMem(item.v.list.MenuLinesPtr);
  item.v.list.MenuLinesPtr = nullptr;
  item.v.list.MaxSelection = 0;
  item.v.list.MaxMenuLines = 0;
}

// Frees the item block with its list arrays and clears the caller's pointers into it.
void FreeItems(DialogRecType& d) {
  if (d.ItemBlock) {
    // The block has ItemCount + 1 records, so both loops include index 0 and the last item;
    // ItemCount must stay unchanged until they are done.
    for (int32_t i = 0; i <= d.ItemCount; ++i) {
      FreeList(d.ItemBlock[i]);
      // The map is keyed by address. A bound left behind would be applied to a later item that
      // happens to be allocated at the same place.
      gTextBounds.erase(&d.ItemBlock[i]);
    }
    FreeMem(d.ItemBlock);
  }
  if (d.Items)
    for (int32_t i = 0; i <= d.ItemCount; ++i) d.Items[i] = nullptr;
  d.ItemBlock = nullptr;
  d.Items = nullptr;
}

void Unlink(DialogRecType& d) {
  // The first open dialog has gRoot as its Prev, so removing it needs no special case.
  if (d.Prev) d.Prev->Next = d.Next;
  if (d.Next) d.Next->Prev = d.Prev;
  d.Prev = nullptr;
  d.Next = nullptr;
  // The current dialog must not stay on a record that has left the list, so the most recently
  // opened one takes over.
  if (gCurrent == &d) gCurrent = gRoot.Next ? gRoot.Next : &gRoot;
}

// Compares addresses and reads no field of d, so the answer does not depend on what the record
// contains.
bool IsLinked(const DialogRecType& d) {
  for (const DialogRecType* p = gRoot.Next; p; p = p->Next)
    if (p == &d) return true;
  return false;
}

void ResetLocked(DialogRecType& d) {
  // A record still in the open list is taken out first, so the list never holds a cleared
  // record.
  if (&d != &gRoot && IsLinked(d)) {
    FreeItems(d);
    Unlink(d);
  }
  // This also wipes ItemBlock and the links, which is why Init and Close free the items before
  // they come here.
  std::memset(&d, 0, sizeof d);
  d.ItemProc = &NoItemProc;
  d.ActivateProc = &NoProc;
  d.DeactivateProc = &NoProc;
  d.CycleProc = &NoProc;
  d.HideQuery = &AllowHide;
}

// Open calls this for each item. It sets storage, length and frame procedure by kind, discarding
// what BindItem or SetItemBuffer set earlier, while the number format from SetItemNumber survives
// for framed numbers and drag items.
void BindDefaults(ItemRecType& item) {
  item.DoProc = &NoProc;
  item.UpdateProc = &NoProc;
  item.FrameProc = &NoFrame;
  item.LRealPtr = &item.LRealBuffer;
  gTextBounds.erase(&item);
  switch (item.ItemKind) {
    case kButton:
    case kSwitch:
      item.PointerKind = kBoolean;
      item.v.button.CaptionText = item.Text;
      item.TotalLength = 79;
      break;
    case kRadioButton:
    case kCheckBox:
    case kFramedBool:
      item.PointerKind = kBoolean;
      break;
    case kMultiCheck:
      item.PointerKind = kSet16;
      item.TotalLength = 79;
      // Replaces the single digit that InitItem sets for this kind. Digits counts the usable bits
      // here, and NormalizeLocked masks the set with it.
      item.Digits = 16;
      break;
    case kLabel:
    case kEditText:
      item.PointerKind = kText;
      // Text items edit their own Text until SetItemBuffer or BindItem points them elsewhere.
      item.LRealPtr = item.Text;
      item.TotalLength = 79;
      break;
    case kFramedNumber:
      item.FrameProc = &NumberFrame;
      break;
    case kList:
      item.FrameProc = &ListFrame;
      item.PointerKind = kByte;
      item.v.list.MSet16Ptr = &item.v.list.MSet16Buffer;
      item.v.list.MSet16Buffer = 0;
      item.v.list.FirstSetIndex = 0;
      item.v.list.LowSelection = 0;
      break;
    case kViewport:
      item.v.viewport.GraphWindow = nullptr;
      break;
    case kNone:
      item.Visible = false;
      item.Enabled = false;
      item.Executable = false;
      break;
    default:
      break;
  }
}

void ShowLocked(DialogRecType& d) {
  if (d.IsOpen) {
    d.Shown = true;
    d.WindowChanged = true;
  } else {
    // Showing a dialog that is not open is not remembered: Open sets Shown to false, so Show or
    // Raise has to follow it.
    d.Shown = false;
  }
}

void HideLocked(DialogRecType& d) {
  d.Shown = false;
  d.Changed = false;
  if (d.IsOpen) d.WindowChanged = true;
}

bool ActivateLocked(DialogRecType& d) {
  // A hidden dialog cannot be activated, which is why Raise shows it first.
  if (!d.IsOpen || !d.Shown) return false;
  d.Active = true;
  d.WindowChanged = true;
  return true;
}

// The pointer kind's value as a real; booleans as 0 or 1. False for sets and texts.
bool ReadReal(const ItemRecType& item, double& x) {
  const void* p = item.LRealPtr;
  // The variable behind LRealPtr must have the type that PointerKind names; with a mismatch the
  // wrong number of bytes would be read here and written in WriteReal.
  switch (item.PointerKind) {
    case kLongReal: x = *static_cast<const double*>(p); return true;
    case kReal: x = *static_cast<const float*>(p); return true;
    case kInteger: x = *static_cast<const int32_t*>(p); return true;
    case kShortInt: x = *static_cast<const int16_t*>(p); return true;
    case kBoolean: x = *static_cast<const uint8_t*>(p) != 0 ? 1.0 : 0.0; return true;
    case kByte: x = *static_cast<const uint8_t*>(p); return true;
    default: return false;
  }
}

void WriteReal(ItemRecType& item, double x) {
  void* p = item.LRealPtr;
  switch (item.PointerKind) {
    case kLongReal: *static_cast<double*>(p) = x; break;
    case kReal: *static_cast<float*>(p) = float(x); break;
    case kInteger: *static_cast<int32_t*>(p) = RoundReal(x); break;
    case kShortInt: *static_cast<int16_t*>(p) = int16_t(RoundReal(x)); break;
    case kBoolean: *static_cast<uint8_t*>(p) = x > 0; break;
    case kByte: *static_cast<uint8_t*>(p) = uint8_t(RoundReal(x)); break;
    default: break;
  }
}

void NormalizeLocked(ItemRecType& item) {
  // Works on the bound variable itself, so the module's own value is corrected, not a copy.
  if (!item.LRealPtr) return;
  switch (item.ItemKind) {
    case kButton:
    case kSwitch:
    case kRadioButton:
    case kCheckBox:
    case kFramedBool: {
      // The value 1 alone counts as on; 2 or 255 becomes 0.
      uint8_t* b = static_cast<uint8_t*>(item.LRealPtr);
      *b = *b == 1 ? 1 : 0;
      break;
    }
    case kMultiCheck: {
      uint16_t* set = static_cast<uint16_t*>(item.LRealPtr);
      // Digits is the number of usable bits. With 3 the mask is (1 << 3) - 1 = 7, so a set of 0x1D
      // becomes 0x05; from 16 on the whole set is kept, and 0 or less clears it.
      if (item.Digits >= 16)
        item.Digits = 16;
      else
        *set = item.Digits <= 0 ? 0 : uint16_t(*set & ((1u << item.Digits) - 1));
      break;
    }
    case kFramedNumber:
    case kDrag: {
      double x;
      if (!ReadReal(item, x)) break;
      // Only drag items carry limits. They apply to the variable's own value, before GuiScaler is
      // used for display, and a NaN passes both comparisons unchanged.
      if (item.ItemKind == kDrag) {
        if (x > item.v.drag.Maximum)
          x = item.v.drag.Maximum;
        else if (x < item.v.drag.Minimum)
          x = item.v.drag.Minimum;
      }
      WriteReal(item, x);
      break;
    }
    case kList: {
      uint8_t* b = static_cast<uint8_t*>(item.LRealPtr);
      const int16_t count = item.v.list.MaxSelection;
      // The selection counts from 0: with 5 entries a value of 9 becomes 4. An empty list gives 0.
      if (*b >= count) *b = count > 0 ? uint8_t(count - 1) : 0;
      break;
    }
    default:
      break;
  }
}

bool EntryExists(const DialogRecType& d, int32_t i, int32_t e) {
  if (!ValidItem(d, i)) return false;
  const ItemRecType& item = *d.Items[i];
  // Entry numbers run from 1 to MaxSelection while the array starts at 0, hence the e - 1 wherever
  // an entry is read or written.
  return item.ItemKind == kList && e >= 1 && e <= item.v.list.MaxSelection &&
         item.v.list.MenuLinesPtr != nullptr;
}

void MarkList(DialogRecType& d, ItemRecType& item) {
  item.ItemChanged = true;
  item.ListChanged = true;
  d.Changed = true;
}

void GetListEntryLocked(const DialogRecType& d, int32_t i, int32_t e, char* text, int32_t high) {
  if (!text || high < 0) return;
  // Emptied first, so a missing entry yields an empty text.
  text[0] = 0;
  if (!EntryExists(d, i, e)) return;
  const ItemRecType& item = *d.Items[i];
  const char* entry = item.v.list.MenuLinesPtr[e - 1].text;
  int32_t p = 0;
  while (p < 77 && entry[p] == ' ') ++p;
  // The entry itself gets at most TotalLength - 1 characters, and the unit follows: "  Fast" with
  // unit " x" gives "Fast x".
  const int32_t keep = item.TotalLength - 1;
  int32_t n = 0;
  while (p + n < 78 && entry[p + n] != 0 && n < keep && n < high) {
    text[n] = entry[p + n];
    ++n;
  }
  text[n] = 0;
  Strings::Append(text, high, item.Unit, 7);
}

// Runs a module procedure without the registry lock.
void CallOut(Proc proc) {
  if (!proc) return;
  // The lock is back when this function returns, but other threads or the procedure itself may
  // have changed or closed the dialog meanwhile. Callers therefore check their record again.
  RegistryLock::Release callOut;
  proc();
}

void WriteLines(const std::vector<std::string>& lines) {
  // The lines are the caller's own copies, so no dialog record is read while the lock is released.
  RegistryLock::Release callOut;
  for (const std::string& line : lines) ServiceHooks::Get().writeLine(line.c_str());
}

void UpdateLocked(DialogRecType& d, int32_t i, bool force) {
  if (!ValidItem(d, i)) return;
  ItemRecType* item = d.Items[i];
  if (!item->LRealPtr) return;
  const uint8_t kind = item->ItemKind;
  // Kinds outside the range kSwitch to kList are updated only by force, so the numeric order of
  // the kind constants matters here.
  if (!(kind >= kSwitch && kind <= kList) && !force) return;
  CallOut(item->UpdateProc);
  // The procedure may have closed the dialog.
  if (!ValidItem(d, i) || d.Items[i] != item || !item->Visible) return;
  d.Changed = true;
  item->ItemChanged = true;
  DialogRecType* previous = gCurrent;
  // A frame procedure receives just an index and finds its item through gCurrent. The previous
  // dialog is put back afterwards, so refreshing one dialog does not change which one is current.
  gCurrent = &d;
  // Unlike the update procedure, this runs with the lock held.
  if (item->FrameProc) item->FrameProc(int16_t(i));
  gCurrent = previous;
}

ItemRecType* CurrentItemRec(int32_t i) {
  return ValidItem(*gCurrent, i) ? gCurrent->Items[i] : nullptr;
}

void AppendUnit(ItemRecType& item) { Strings::Append(item.Text, kNameHigh, item.Unit, 7); }

}  // namespace

void InitModule() {
  if (gInitialised) return;
  gInitialised = true;
  ByteOrder::InitModule();
  DialogText::InitModule();
  MenuTable::InitModule();
  Strings::InitModule();
  // Comes last because it already uses Strings and DialogText.
  ResetModule();
}

void ResetModule() {
  {
    RegistryLock::Guard lock;
    gCurrent = &gRoot;
    gCurrentItem = 0;
    gAccessLevel = 0;
    gIdleProc = &NoProc;
    // ResetLocked skips the list check for gRoot; wiping its Next leaves an empty open list.
    ResetLocked(gRoot);
    Copy(gRoot.Name, kNameHigh, "Root");
  }
  // Runs after the inner block has ended, and with it the guard.
  DialogText::ResetModule();
}

void Reset(DialogRecType& d) {
  RegistryLock::Guard lock;
  ResetLocked(d);
}

bool Init(DialogRecType& d, ItemRecType** items, const char* caption, const char* name,
          int16_t n) {
  RegistryLock::Guard lock;
  if (d.IsOpen) {
    char message[128];
    Copy(message, 127, "Cannot initialize \"");
    Strings::Append(message, 127, name ? name : "", kUnlimited);
    Strings::Append(message, 127, "\": already open!", kUnlimited);
    // The message is complete before the lock is released, and the lock is not held while the
    // alert is up.
    RegistryLock::Release callOut;
    CoreEntries::Get().beep();
    CoreEntries::Get().alertOk(message);
    return false;
  }
  if (!items || n < 0) return false;
  FreeItems(d);  // a dialog prepared before but never opened
  ResetLocked(d);
  d.ItemCount = n;
  d.Items = items;
  // The caller's array needs n + 1 entries. They are nulled first, so a failed allocation leaves
  // no stray pointers in it.
  for (int32_t i = 0; i <= n; ++i) items[i] = nullptr;
  // One block holds the template at index 0 and the items at 1 to n: three items take four
  // records.
  void* block = AllocZeroed(uint32_t(n + 1) * sizeof(ItemRecType));
  if (!block) {
    d.ItemCount = 0;
    d.Items = nullptr;
    return false;
  }
  d.ItemBlock = static_cast<ItemRecType*>(block);
  for (int32_t i = 0; i <= n; ++i) items[i] = &d.ItemBlock[i];
  ResetTemplate(*items[0]);
  d.Changed = true;
  for (int32_t i = 1; i <= n; ++i) CopyTemplate(d, *items[i]);
  // Set after the template has been copied, so the items do not start with the caption as their
  // text.
  Copy(items[0]->Text, kNameHigh, caption);
  // The caption doubles as the name when none is given, because Open warns about an empty name.
  Copy(d.Name, kNameHigh, name && name[0] ? name : caption);
  return true;
}

void DefineItem(DialogRecType& d, int32_t i, int32_t kind, const char* itemName,
                bool macroEnabled, const char* text) {
  InitItem(d, i, kind, itemName, macroEnabled, text);
}

void InitItem(DialogRecType& d, int32_t i, int32_t kind, const char* itemName, bool macroEnabled,
              const char* text) {
  RegistryLock::Guard lock;
  if (!ValidItem(d, i)) return;
  ItemRecType& item = *d.Items[i];
  // Must come before CopyTemplate, which overwrites the pointer to the list's entries; a repeated
  // definition would otherwise lose that memory.
  FreeList(item);
  gTextBounds.erase(&item);
  CopyTemplate(d, item);
  if (!itemName || itemName[0] == 0) {
    // An unnamed item stays invisible, since the template leaves Visible false.
    item.ItemKind = kNone;
    return;
  }
  if (kind < kButton || kind > kViewport) kind = kNone;
  item.Visible = true;
  item.ItemKind = uint8_t(kind);
  item.MacroEnabled = macroEnabled;
  Copy(item.Text, kNameHigh, text);
  // Item names carry the dialog's name in front: item "Speed" of dialog "Scan" becomes
  // "Scan_Speed".
  Copy(item.ItemName, kNameHigh, d.Name);
  Strings::Append(item.ItemName, kNameHigh, "_", 1);
  Strings::Append(item.ItemName, kNameHigh, itemName, kUnlimited);
  switch (kind) {
    case kSwitch:
    case kViewport:
      item.Executable = true;
      break;
    case kLabel:
    case kFramedNumber:
    case kFramedBool:
      // These kinds only display something, and ItemAccepts refuses an item that is not
      // executable.
      item.Executable = false;
      break;
    case kCheckBox:
    case kMultiCheck:
      item.Digits = 1;
      item.v.check.ChangedBit = -1;
      break;
    case kList:
      item.TotalLength = 79;
      break;
    default:
      break;
  }
  item.ItemChanged = true;
  d.Changed = true;
}

void SetItemNumber(DialogRecType& d, int32_t i, const char* unit, int32_t numberMode,
                   int32_t pointerKind, int32_t totalLength, int32_t digits, double step,
                   double minimum, double maximum, double guiScaler, bool accelerated,
                   int32_t zeroMode) {
  RegistryLock::Guard lock;
  if (!ValidItem(d, i)) return;
  ItemRecType& item = *d.Items[i];
  Copy(item.Unit, 7, unit);
  item.NumberMode = uint8_t(numberMode);
  item.PointerKind = uint8_t(pointerKind);
  item.TotalLength = int16_t(totalLength);
  item.Digits = int16_t(digits);
  item.ZeroMode = uint8_t(zeroMode);
  // A scaler of 0 would show every value as 0, so it means that the present one is kept, at first
  // 1.0 from the template.
  if (guiScaler != 0.0) item.GuiScaler = guiScaler;
  // TextCapacity takes this one off again: a length of 6 is stored as 7 and allows 6 characters.
  if (item.TotalLength < 79) ++item.TotalLength;
  if (item.ItemKind == kDrag) {
    // Limits, step and acceleration are ignored for other kinds.
    item.v.drag.Minimum = minimum;
    item.v.drag.Maximum = maximum;
    item.v.drag.StepSize = step;
    item.v.drag.Acceleration = accelerated ? 0.1 : 0.0;
    item.ItemChanged = true;
    d.Changed = true;
  }
}

void SetItemBuffer(DialogRecType& d, int32_t i, char* text, int32_t high) {
  RegistryLock::Guard lock;
  if (!ValidItem(d, i)) return;
  ItemRecType& item = *d.Items[i];
  if (item.ItemKind != kLabel && item.ItemKind != kEditText) return;
  if (!text) {
    item.LRealPtr = item.Text;
    item.TotalLength = 79;
    gTextBounds.erase(&item);
    return;
  }
  if (high < 0) return;
  // The item keeps the pointer, so the array must live as long as it is bound; a null text returns
  // the item to its own storage.
  item.LRealPtr = text;
  item.TotalLength = int16_t(high < 32767 ? high : 32767);
  // The true bound is kept apart from TotalLength, which SetItemNumber may later raise beyond the
  // caller's array.
  gTextBounds[&item] = high;
}

void BindItem(DialogRecType& d, int32_t i, void* variable, Proc doProc, Proc updateProc) {
  RegistryLock::Guard lock;
  if (!ValidItem(d, i)) return;
  ItemRecType& item = *d.Items[i];
  // Passing the pointer already bound keeps the text bound, so the procedures of a text item can
  // be exchanged alone.
  if (variable != item.LRealPtr) gTextBounds.erase(&item);
  if (variable)
    item.LRealPtr = variable;
  else if (item.ItemKind == kLabel || item.ItemKind == kEditText)
    item.LRealPtr = item.Text;
  else
    item.LRealPtr = &item.LRealBuffer;
  // Null procedures are replaced with ones that do nothing, so an omitted argument removes an
  // earlier procedure.
  item.DoProc = doProc ? doProc : &NoProc;
  item.UpdateProc = updateProc ? updateProc : &NoProc;
}

void SetHandlers(DialogRecType& d, ItemProcType itemProc, Proc activateProc,
                 Proc deactivateProc, Proc cycleProc, HideQueryType hideQuery) {
  // Belongs after Init, whose reset puts the neutral procedures back.
  RegistryLock::Guard lock;
  d.ItemProc = itemProc ? itemProc : &NoItemProc;
  d.ActivateProc = activateProc ? activateProc : &NoProc;
  d.DeactivateProc = deactivateProc ? deactivateProc : &NoProc;
  d.CycleProc = cycleProc ? cycleProc : &NoProc;
  d.HideQuery = hideQuery ? hideQuery : &AllowHide;
}

bool Open(DialogRecType& d, Proc setUp1, Proc setUp2, bool active) {
  RegistryLock::Guard lock;
  std::vector<std::string> lines;
  const bool wasEmpty = d.Name[0] == 0;
  // The underscore separates dialog and item in item names, so it may not occur in the dialog's
  // own name. Items defined by the set-up procedures are named after this shortened form.
  for (const char c : {' ', ':', ';', '_'}) Strings::RemoveAll(d.Name, kNameHigh, c);
  if (wasEmpty || d.Name[0] == 0) lines.emplace_back("Empty dialog name!");
  if (gRoot.Next) {
    bool taken = false;
    for (const DialogRecType* p = gRoot.Next; p; p = p->Next)
      if (p != &d && Strings::EqualCap(p->Name, kNameHigh, d.Name, kNameHigh)) taken = true;
    if (taken) {
      lines.push_back(std::string(d.Name) + " is already taken: ");
      for (const DialogRecType* p = gRoot.Next; p; p = p->Next)
        lines.push_back(std::string("   ") + p->Name);
    }
    const int32_t menu = MenuTable::FindMenu(d.Name, kNameHigh, 1, MenuTable::kLastSlot);
    if (menu != 0)
      lines.push_back(std::string(d.Name) + " is already used as menu[" + std::to_string(menu) +
                      "].");
  }
  // These are warnings: the dialog opens even when its name is empty or taken.
  WriteLines(lines);
  CallOut(setUp1);
  CallOut(setUp2);
  // A dialog that was open already, or was opened by its own set-up procedure, must not be linked
  // a second time, as that would break the list.
  if (!d.IsOpen) {
    d.Undo.item = 0;
    d.IsOpen = true;
    // A new dialog starts hidden, whatever the active argument says.
    d.Shown = false;
    d.Changed = true;
    d.Active = active;
    gCurrent = &d;
    for (int32_t i = d.ItemCount; i >= 1; --i)
      if (ValidItem(d, i)) BindDefaults(*d.Items[i]);
    // Links the dialog in directly behind gRoot, so the list runs from the newest dialog to the
    // oldest.
    d.Prev = &gRoot;
    d.Next = gRoot.Next;
    if (gRoot.Next) gRoot.Next->Prev = &d;
    gRoot.Next = &d;
    d.WindowChanged = true;
    d.NewlyOpened = true;
  }
  return true;
}

void Close(DialogRecType& d) {
  RegistryLock::Guard lock;
  if (!d.IsOpen) return;
  HideLocked(d);
  // The items still exist at this point, so the procedure can read its values for the last time.
  CallOut(d.DeactivateProc);
  if (!d.IsOpen) return;  // closed by its own procedure
  FreeItems(d);
  // The links are needed here and are wiped by the reset below.
  Unlink(d);
  gCurrent = gRoot.Next ? gRoot.Next : &gRoot;
  ResetLocked(d);
  // Set after the reset, which would have cleared it, so the closed record still reports a change.
  d.WindowChanged = true;
  d.NewlyOpened = false;
}

void Show(DialogRecType& d) {
  RegistryLock::Guard lock;
  ShowLocked(d);
}

void Hide(DialogRecType& d) {
  RegistryLock::Guard lock;
  HideLocked(d);
}

bool Activate(DialogRecType& d) {
  RegistryLock::Guard lock;
  return ActivateLocked(d);
}

bool Raise(DialogRecType& d) {
  RegistryLock::Guard lock;
  // On a dialog that is not open this leaves it hidden, and the activation below then returns
  // false.
  ShowLocked(d);
  return ActivateLocked(d);
}

void SetCaption(DialogRecType& d, const char* text) {
  RegistryLock::Guard lock;
  if (!d.IsOpen || !d.Items || !d.Items[0]) return;
  Copy(d.Items[0]->Text, kNameHigh, text);
  d.Items[0]->ItemChanged = true;
  d.Changed = true;
  d.WindowChanged = true;
}

bool FindOpen(const char* name, int32_t high, DialogRecType*& d) {
  d = nullptr;
  if (!name) return false;
  RegistryLock::Guard lock;
  for (DialogRecType* p = gRoot.Next; p; p = p->Next)
    if (p->IsOpen && Strings::EqualCap(p->Name, kNameHigh, name, high)) {
      // The pointer is valid until that dialog is closed or its record goes away; the lock no
      // longer protects it after the return.
      d = p;
      return true;
    }
  return false;
}

bool Refresh(DialogRecType& d) {
  RegistryLock::Guard lock;
  if (!d.IsOpen) return false;
  // If an update procedure closes the dialog, ValidItem rejects the remaining indices and the loop
  // runs out without effect.
  for (int32_t i = d.ItemCount; i >= 1; --i) UpdateLocked(d, i, false);
  return true;
}

bool RefreshAll(DialogRecType& d) {
  RegistryLock::Guard lock;
  if (!d.IsOpen) return false;
  d.Changed = true;
  if (d.Items && d.Items[0]) d.Items[0]->ItemChanged = true;
  // Force also reaches the kinds that Refresh leaves out, such as plain buttons.
  for (int32_t i = d.ItemCount; i >= 1; --i) UpdateLocked(d, i, true);
  return true;
}

void RefreshItem(DialogRecType& d, int32_t i) {
  RegistryLock::Guard lock;
  if (d.IsOpen) UpdateLocked(d, i, true);
}

void NormalizeValues(DialogRecType& d) {
  RegistryLock::Guard lock;
  for (int32_t i = d.ItemCount; i >= 1; --i)
    if (ValidItem(d, i)) NormalizeLocked(*d.Items[i]);
}

void NormalizeItem(DialogRecType& d, int32_t i) {
  RegistryLock::Guard lock;
  if (ValidItem(d, i)) NormalizeLocked(*d.Items[i]);
}

int16_t CurrentItem() {
  RegistryLock::Guard lock;
  return gCurrentItem;
}

void ClearList(DialogRecType& d, int32_t i, const char* shortCaption) {
  RegistryLock::Guard lock;
  if (!ValidItem(d, i) || d.Items[i]->ItemKind != kList) return;
  ItemRecType& item = *d.Items[i];
  // The short caption is kept in Unit, at most 7 characters, and GetListEntryLocked appends it to
  // each entry it returns.
  Copy(item.Unit, 7, shortCaption);
  FreeList(item);
  MarkList(d, item);
}

void AppendListEntry(DialogRecType& d, int32_t i, const char* text) {
  RegistryLock::Guard lock;
  if (!ValidItem(d, i) || d.Items[i]->ItemKind != kList) return;
  ListPart& list = d.Items[i]->v.list;
  if (list.MaxSelection >= list.MaxMenuLines) {
    // The room grows from 10 to 20, 40 and so on up to 20480; the next doubling, 40960, exceeds
    // the 16-bit count, and the new entry is dropped.
    const int32_t capacity = list.MaxMenuLines < 10 ? 10 : 2 * int32_t(list.MaxMenuLines);
    if (capacity > 32767) return;  // the counts are 16-bit
    void* grown = AllocZeroed(uint32_t(capacity) * sizeof(ListEntry));
    if (!grown) return;
    // The old entries are copied before their array is freed, and when the allocation fails the
    // list stays as it was.
    if (list.MenuLinesPtr && list.MaxSelection > 0)
      std::memcpy(grown, list.MenuLinesPtr, size_t(list.MaxSelection) * sizeof(ListEntry));
    FreeMem(list.MenuLinesPtr);
    list.MenuLinesPtr = static_cast<ListEntry*>(grown);
    list.MaxMenuLines = int16_t(capacity);
  }
  // Taken after the growth, because that moves the array.
  ListEntry& entry = list.MenuLinesPtr[list.MaxSelection];
  Copy(entry.text, 77, text);
  // A leading '-' marks a separator, which cannot be chosen, as in the menu table.
  entry.enabled = !(text && text[0] == '-');
  ++list.MaxSelection;
  MarkList(d, *d.Items[i]);
}

void GetListEntry(DialogRecType& d, int32_t i, int32_t e, char* text, int32_t high) {
  RegistryLock::Guard lock;
  GetListEntryLocked(d, i, e, text, high);
}

void SetListEntry(DialogRecType& d, int32_t i, int32_t e, const char* text) {
  RegistryLock::Guard lock;
  if (!EntryExists(d, i, e)) return;
  Copy(d.Items[i]->v.list.MenuLinesPtr[e - 1].text, 77, text);
  MarkList(d, *d.Items[i]);
}

void EnableListEntry(DialogRecType& d, int32_t i, int32_t e, bool flag) {
  RegistryLock::Guard lock;
  if (!EntryExists(d, i, e)) return;
  d.Items[i]->v.list.MenuLinesPtr[e - 1].enabled = flag;
  MarkList(d, *d.Items[i]);
}

bool ListEntryEnabled(DialogRecType& d, int32_t i, int32_t e) {
  RegistryLock::Guard lock;
  return EntryExists(d, i, e) && d.Items[i]->v.list.MenuLinesPtr[e - 1].enabled != 0;
}

bool ItemAccepts(DialogRecType& d, int32_t i) {
  RegistryLock::Guard lock;
  if (!ValidItem(d, i)) return false;
  const ItemRecType& item = *d.Items[i];
  return item.Executable && item.Enabled && item.AccessLevel <= gAccessLevel && item.Visible;
}

void UpdateItem(DialogRecType& d, int32_t i, bool force) {
  RegistryLock::Guard lock;
  UpdateLocked(d, i, force);
}

bool ForEachItem(DialogRecType& d, void (*proc)(DialogRecType& d, int32_t i, bool flag),
                 bool flag) {
  RegistryLock::Guard lock;
  if (!d.IsOpen) return false;
  // The procedure is called with the lock held, from the last item to the first. The indices are
  // not checked again, so a procedure that closes the dialog has to expect further calls.
  if (proc)
    for (int32_t i = d.ItemCount; i >= 1; --i) proc(d, i, flag);
  return true;
}

// Appends to the text of the current dialog's item. True means that a number was written; false
// tells NumberFrame to add no unit, as after "Off" or "overload".
bool FormatReal(int32_t i, double x, int32_t width) {
  RegistryLock::Guard lock;
  ItemRecType* item = CurrentItemRec(i);
  if (!item) return false;
  if (x == 0.0 && item->ZeroMode != 0) {
    Strings::Append(item->Text, kNameHigh, item->ZeroMode == 1 ? "Off" : "---", 3);
    return false;
  }
  // An infinite value (a reading beyond its input's range) is shown as such.
  if (std::isinf(x)) {
    const char* text = x > 0 ? "overload" : "-overload";
    Strings::Append(item->Text, kNameHigh, text, int32_t(std::strlen(text)));
    return false;
  }
  // Applied for display only; the variable keeps its value. A scaler of 1000 shows 0.25 as 250.
  x *= item->GuiScaler;
  switch (item->NumberMode) {
    case kIntegerMode:
      AppendInt(item->Text, kNameHigh, RoundReal(x), item->Digits);
      break;
    case kFixedMode: {
      // Remembered because the text may already have content, which the blanking of zeros must not
      // touch.
      const int32_t start = Strings::Length(item->Text, kNameHigh);
      AppendFixed(item->Text, kNameHigh, x, width, item->Digits);
      int32_t p = start;
      while (p < kNameHigh && item->Text[p] == ' ') ++p;
      // Blanks a zero while another zero follows: "000.5" becomes "  0.5", with one zero left
      // before the point.
      while (p + 1 < kNameHigh && item->Text[p] == '0' && item->Text[p + 1] == '0')
        item->Text[p++] = ' ';
      break;
    }
    case kScientificMode:
      AppendScientific(item->Text, kNameHigh, x, item->Digits);
      break;
    case kEngineeringMode:
      if (std::fabs(x) < 1e-18) x = 0.0;
      AppendEngineering(item->Text, kNameHigh, x, item->Digits);
      break;
    default:
      break;
  }
  return true;
}

bool FormatInt(int32_t i, int32_t value, int32_t width) {
  RegistryLock::Guard lock;
  ItemRecType* item = CurrentItemRec(i);
  if (!item) return false;
  if (value == 0 && item->ZeroMode != 0) {
    Strings::Append(item->Text, kNameHigh, item->ZeroMode == 1 ? "Off" : "---", 3);
    return false;
  }
  // Integer mode writes the value directly, without GuiScaler; the other modes go through
  // FormatReal and are scaled there.
  if (item->NumberMode == kIntegerMode) {
    AppendInt(item->Text, kNameHigh, value, item->Digits);
    return true;
  }
  return FormatReal(i, double(value), width);
}

void NumberFrame(int16_t i) {
  RegistryLock::Guard lock;
  ItemRecType* item = CurrentItemRec(i);
  if (!item || !item->LRealPtr) return;
  // The format functions append, so the old text has to go first.
  item->Text[0] = 0;
  // The unit shares the length with the number: a TotalLength of 10 and the unit " mm" leave 7
  // characters.
  const int32_t width = item->TotalLength - Strings::Length(item->Unit, 7);
  const void* p = item->LRealPtr;
  bool number;
  switch (item->PointerKind) {
    case kLongReal: number = FormatReal(i, *static_cast<const double*>(p), width); break;
    case kReal: number = FormatReal(i, *static_cast<const float*>(p), width); break;
    case kInteger: number = FormatInt(i, *static_cast<const int32_t*>(p), width); break;
    case kShortInt: number = FormatInt(i, *static_cast<const int16_t*>(p), width); break;
    case kByte: number = FormatInt(i, *static_cast<const uint8_t*>(p), width); break;
    case kBoolean: {
      Copy(item->Text, kNameHigh, *static_cast<const uint8_t*>(p) != 0 ? "TRUE" : "FALSE");
      // With fewer than 5 digits, the length of "FALSE", just the first letter stays: "T" or "F".
      if (item->Digits < 5) item->Text[1] = 0;
      AppendUnit(*item);
      return;
    }
    default:
      return;
  }
  if (!number) return;  // "Off" or "---"
  char* text = item->Text;
  const int32_t len = Strings::Length(text, kNameHigh);
  // A character above '9' just before the last one, such as a letter, ends the formatting here
  // without a unit.
  if (len >= 2 && uint8_t(text[len - 2]) > uint8_t('9')) return;
  if (item->NumberMode == kEngineeringMode && item->Unit[0] == ' ' && len >= 1) {
    // Compared as unsigned, because a prefix byte above 127 would be negative where char is signed
    // and would fail the test against ':'.
    const uint8_t last = uint8_t(text[len - 1]);
    if (last == ' ') {
      // The number ends in a blank and the unit begins with one. Dropping the first turns "1.5 "
      // and " V" into "1.5 V" with a single blank.
      text[len - 1] = 0;
    } else if (last >= uint8_t(':')) {
      // The prefix letter moves behind the unit's blank: "1.5 m" + " V" gives "1.5  mV".
      const char prefix = char(last);
      text[len - 1] = ' ';
      const char letter[2] = {prefix, 0};
      Strings::Append(text, kNameHigh, letter, 1);
      Strings::Append(text, kNameHigh, item->Unit + 1, 6);
      return;
    }
  }
  AppendUnit(*item);
}

void ListFrame(int16_t i) {
  RegistryLock::Guard lock;
  ItemRecType* item = CurrentItemRec(i);
  if (!item || !item->LRealPtr) return;
  // The bound byte counts from 0 and entries from 1, so 0 shows entry 1. A value beyond the list
  // gives an empty text.
  const int32_t e = int32_t(*static_cast<const uint8_t*>(item->LRealPtr)) + 1;
  char text[80];
  GetListEntryLocked(*gCurrent, i, e, text, kNameHigh);
  Copy(item->Text, kNameHigh, text);
}

DialogRecType& Root() { return gRoot; }

DialogRecType* CurrentDialog() {
  RegistryLock::Guard lock;
  return gCurrent;
}

void SetCurrentDialog(DialogRecType* d) {
  RegistryLock::Guard lock;
  gCurrent = d ? d : &gRoot;
}

void SetCurrentItem(int16_t i) {
  RegistryLock::Guard lock;
  gCurrentItem = i;
}

uint8_t AccessLevel() {
  RegistryLock::Guard lock;
  return gAccessLevel;
}

int32_t TextCapacity(const ItemRecType& item) {
  RegistryLock::Guard lock;
  // Gives the number of characters that fit without the terminator, as the smallest of what
  // TotalLength and the storage allow.
  int32_t n = item.TotalLength - 1;
  if (n > 79) n = 79;
  if (item.LRealPtr == static_cast<const void*>(item.Text)) {
    // own storage: 80 bytes
  } else if (item.LRealPtr == static_cast<const void*>(&item.LRealBuffer)) {
    // The item's value buffer is used as text here: 7 characters and the terminator.
    if (n > 7) n = 7;
  } else {
    const auto bound = gTextBounds.find(&item);
    // With a bound of 20 and TotalLength raised to 41, the result is 20 instead of 40. Storage
    // without a recorded bound is limited by TotalLength alone.
    if (bound != gTextBounds.end() && n > bound->second) n = bound->second;
  }
  return n < 0 ? 0 : n;
}

void SetIdleProc(Proc proc) {
  RegistryLock::Guard lock;
  gIdleProc = proc ? proc : &NoProc;
}

void CallIdleProc() {
  Proc idle;
  {
    RegistryLock::Guard lock;
    // Copied under the lock and called after it is released, so the idle procedure can run for
    // long or use this module without blocking others.
    idle = gIdleProc;
  }
  // The pointer is null until the first ResetModule or SetIdleProc.
  if (idle) idle();
}

}  // namespace ModDialog
