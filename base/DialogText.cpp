#include "base/DialogText.h"

#include <cstring>

#include "base/MenuTable.h"
#include "base/NumberParse.h"
#include "base/RegistryLock.h"
#include "base/Runtime.h"
#include "base/Strings.h"

namespace DialogText {

using ModDialog::DialogRecType;
using ModDialog::EventRecType;
using ModDialog::ItemRecType;

namespace {

constexpr int32_t kTextSize = 1024;  // events longer than 1023 characters never get here
bool gInitialised = false;

void Clear(EventRecType& rec, int16_t item) {
  std::memset(&rec, 0, sizeof rec);
  rec.item = item;
}

// Length of the text in text[0..high], capped to the event buffer.
int32_t TextLength(const char* text, int32_t high) {
  if (!text || high < 0) return 0;
  if (high >= kTextSize) high = kTextSize - 1;
  return Strings::Length(text, high);
}

// Reads the first name from pos: blanks skipped, then characters upper-cased up to the end,
// a blank (not consumed) or an underscore (consumed); at most 79 kept. Gives the position at
// which the name starts.
int32_t FirstName(const char* text, int32_t len, int32_t pos, char* name) {
  while (pos < len && text[pos] == ' ') ++pos;
  const int32_t start = pos;
  int32_t n = 0;
  while (pos < len && text[pos] != ' ') {
    const char c = text[pos++];
    if (c == '_') break;
    if (n < 79) name[n++] = char(CapChar(uint8_t(c)));
  }
  name[n] = 0;
  return start;
}

// The word from start up to the end or one of the stop characters; false when it is longer
// than maxChars.
bool WordUntil(const char* text, int32_t len, int32_t start, const char* stops, int32_t maxChars,
               char* word) {
  int32_t n = 0;
  for (int32_t p = start; p < len && !std::strchr(stops, text[p]); ++p) {
    if (n >= maxChars) {
      word[0] = 0;
      return false;
    }
    word[n++] = text[p];
  }
  word[n] = 0;
  return true;
}

// A menu event: the first name is a menu key of slots 2..40 and the word names one of its
// items. Gives the menu slot (0 when the name is no menu).
int32_t ParseMenu(const char* text, int32_t len, int32_t start, const char* name,
                  EventRecType& rec) {
  const int32_t menu =
      MenuTable::FindMenu(name, 79, MenuTable::kFirstMenuSlot, MenuTable::kLastSlot);
  if (menu == 0) return 0;
  Strings::Assign(rec.text, 79, name, 79);
  char word[80];
  if (!WordUntil(text, len, start, " ;:", 78, word)) return menu;
  const int32_t item = MenuTable::FindItem(menu, word, 79);
  if (item != 0) {
    Strings::Assign(rec.name, 79, "@", 1);
    rec.item = -2;
    rec.menu = menu;
    rec.value.integer = item;
  }
  return menu;
}

void ParseValue(DialogRecType& d, const char* source, int32_t len, int32_t start,
                EventRecType& rec) {
  char text[kTextSize];
  std::memcpy(text, source, size_t(len));
  text[len] = 0;

  // The item word, possibly quoted.
  int32_t p = start;
  char quote = 0;
  if (p < len && (text[p] == '"' || text[p] == '\'')) quote = text[p++];
  char word[128];
  int32_t n = 0;
  bool separated = false;
  for (; p < len; ++p) {
    const char c = text[p];
    if (quote ? c == quote : (c == ' ' || c == ':' || c == ';')) {
      separated = true;
      ++p;
      break;
    }
    if (n < 127) word[n++] = c;
  }
  word[n] = 0;

  int32_t index = 0;
  for (int32_t i = 1; i <= d.ItemCount && index == 0; ++i)
    if (d.Items[i] && Strings::EqualCap(d.Items[i]->ItemName, 79, word, 127)) index = i;
  if (index == 0) return;
  const ItemRecType& item = *d.Items[index];
  rec.item = int16_t(index);
  if (!separated) return;

  while (p < len && text[p] == ' ') ++p;
  char* value = text + p;
  const int32_t size = len - p + 1;  // the value text and its NUL
  switch (item.PointerKind) {
    case ModDialog::kLongReal:
    case ModDialog::kReal: {
      const char* unit = item.Unit[0] == ' ' ? item.Unit + 1 : item.Unit;
      char head[3] = {0, 0, 0};
      Strings::Assign(head, 2, unit, 6 - (unit - item.Unit) + 1);
      if (head[0] != 0 && size > 2) {
        const int32_t at = Strings::Pos(value, size - 1, head, 2, 1);
        if (at >= 1) value[at] = 0;
      }
      int32_t pos = 0, used = 0;
      double x = 0.0;
      if (!ParseReal(value, size, &pos, &used, true, &x)) x = 0.0;
      if (item.GuiScaler > 0) x /= item.GuiScaler;
      if (item.PointerKind == ModDialog::kLongReal)
        rec.value.longReal = x;
      else
        rec.value.real = float(x);
      break;
    }
    case ModDialog::kInteger:
    case ModDialog::kShortInt: {
      int32_t v = 0;
      ParseInt(value, size, &v);
      if (item.PointerKind == ModDialog::kInteger)
        rec.value.integer = v;
      else
        rec.value.shortInt = int16_t(v);
      break;
    }
    case ModDialog::kSet16: {
      uint16_t bits = 0;
      ParseBits(value, size, &bits);
      rec.value.set = bits;
      break;
    }
    case ModDialog::kBoolean: {
      const char c = value[0];
      rec.value.byte = (c >= '1' && c <= '9') || c == 'T' || c == 't';
      break;
    }
    case ModDialog::kByte: {
      int32_t pos = 0;
      int16_t v = 0;
      ReadShortAt(value, size, &pos, &v);
      rec.value.list.index = v;
      if (item.ItemKind == ModDialog::kList && item.v.list.FirstSetIndex > 0) {
        while (pos < size && value[pos] == ' ') ++pos;
        if (pos < size && value[pos] == '(') {
          ++pos;
          uint16_t second = 0;
          if (ReadCard16At(value, size, &pos, &second) && pos < size && value[pos] == ')')
            rec.value.list.second = second;
        }
      }
      break;
    }
    case ModDialog::kText: {
      int32_t vlen = Strings::Length(value, size - 1);
      if (vlen > 79) vlen = 79;
      if (vlen >= 2 && value[0] == '"' && value[vlen - 1] == '"') {
        std::memcpy(rec.text, value + 1, size_t(vlen - 2));
        rec.text[vlen - 2] = 0;
      } else {
        std::memcpy(rec.text, value, size_t(vlen));
        rec.text[vlen] = 0;
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace

bool ParseEvent(const char* text, int32_t high, EventRecType& rec) {
  Clear(rec, 0);
  const int32_t len = TextLength(text, high);
  char name[80];
  const int32_t start = FirstName(text, len, 0, name);
  if (ParseMenu(text, len, start, name, rec) != 0) return rec.item != 0;
  DialogRecType* d = nullptr;
  if (!ModDialog::FindOpen(name, 79, d)) return false;
  Strings::Assign(rec.name, 79, name, 79);
  RegistryLock::Guard lock;
  if (d->IsOpen) ParseValue(*d, text, len, start, rec);
  return rec.item != 0;
}

void Dispatch(const char* text, int32_t high) {
  if (!text || high < 0 || text[0] == ';') return;
  EventRecType rec;
  if (!ParseEvent(text, high, rec) || rec.item == 0) return;
  if (rec.name[0] == '@' && rec.name[1] == 0) {
    const int32_t menu =
        MenuTable::FindMenu(rec.text, 79, MenuTable::kFirstMenuSlot, MenuTable::kLastSlot);
    if (menu != 0) MenuTable::ChooseItem(menu, rec.value.integer, rec.text);
    return;
  }
  DialogRecType* d = nullptr;
  if (!ModDialog::FindOpen(rec.name, 79, d)) return;
  // A refused event leaves the undo record as it was.
  if (!ModDialog::ItemAccepts(*d, rec.item)) return;
  {
    RegistryLock::Guard lock;
    SaveItem(*d, rec.item, d->Undo);
  }
  ApplyEvent(*d, rec, false);
}

void ApplyEvent(DialogRecType& d, const EventRecType& event, bool undo) {
  const EventRecType rec = event;  // the dialog's own Undo may be passed in
  const int32_t i = rec.item;
  RegistryLock::Guard lock;
  if (!d.IsOpen || i < 1 || i > d.ItemCount || !ModDialog::ItemAccepts(d, i)) return;
  const ModDialog::ItemProcType itemProc = d.ItemProc;
  bool handled = false;
  if (itemProc) {
    RegistryLock::Release callOut;
    handled = itemProc(int16_t(i));
  }
  // The procedure may have closed or rebuilt the dialog.
  if (handled || !d.IsOpen || i > d.ItemCount || !d.Items || !d.Items[i]) return;
  ItemRecType& item = *d.Items[i];
  void* var = item.LRealPtr;
  if (!var) return;
  switch (item.PointerKind) {
    case ModDialog::kLongReal: *static_cast<double*>(var) = rec.value.longReal; break;
    case ModDialog::kReal: *static_cast<float*>(var) = rec.value.real; break;
    case ModDialog::kInteger: *static_cast<int32_t*>(var) = rec.value.integer; break;
    case ModDialog::kShortInt: *static_cast<int16_t*>(var) = rec.value.shortInt; break;
    case ModDialog::kSet16: {
      uint16_t* set = static_cast<uint16_t*>(var);
      const uint16_t diff = uint16_t(*set ^ rec.value.set);
      int16_t bit = 0;
      while (bit < 16 && !(diff & (1u << bit))) ++bit;
      *set = rec.value.set;
      if (item.ItemKind >= ModDialog::kRadioButton && item.ItemKind <= ModDialog::kMultiCheck)
        item.v.check.ChangedBit = bit;
      break;
    }
    case ModDialog::kBoolean: *static_cast<uint8_t*>(var) = rec.value.byte; break;
    case ModDialog::kByte: {
      const uint8_t byte = uint8_t(rec.value.list.index & 0xFF);
      if (item.ItemKind != ModDialog::kList) {
        *static_cast<uint8_t*>(var) = byte;
        break;
      }
      const int32_t entry = int32_t(rec.value.list.index) + 1;
      if (!ModDialog::ListEntryEnabled(d, i, entry)) break;
      *static_cast<uint8_t*>(var) = byte;
      if (item.v.list.MSet16Ptr) *item.v.list.MSet16Ptr = rec.value.list.second;
      break;
    }
    case ModDialog::kText: {
      char* target = static_cast<char*>(var);
      const int32_t n = Strings::Length(rec.text, 79);
      const int32_t keep = n < ModDialog::TextCapacity(item) ? n : ModDialog::TextCapacity(item);
      std::memmove(target, rec.text, size_t(keep));
      target[keep] = 0;
      break;
    }
    default:
      break;
  }
  ModDialog::NormalizeItem(d, i);
  ModDialog::SetCurrentItem(int16_t(i));
  if (!undo) {
    const ModDialog::Proc doProc = item.DoProc;
    if (doProc) {
      RegistryLock::Release callOut;
      doProc();
    }
  }
  ModDialog::RefreshItem(d, i);
  ModDialog::SetCurrentItem(0);
}

void SaveItem(DialogRecType& d, int32_t i, EventRecType& rec) {
  RegistryLock::Guard lock;
  Clear(rec, -1);
  if (i == -1) return;
  if (i == -2) {
    Strings::Assign(rec.name, 79, "@", 1);
    rec.item = -2;
    rec.menu = MenuTable::ChosenMenu();
    rec.value.integer = MenuTable::ChosenItem();
    MenuTable::GetMenuKey(rec.menu, rec.text, 79);
    return;
  }
  if (i < 1 || i > d.ItemCount) {
    rec.item = 0;
    return;
  }
  if (!d.IsOpen || !d.Items || !d.Items[i]) return;
  const ItemRecType& item = *d.Items[i];
  Strings::Assign(rec.name, 79, d.Name, 79);
  rec.item = int16_t(i);
  const void* var = item.LRealPtr;
  if (!var) return;
  switch (item.PointerKind) {
    case ModDialog::kLongReal: rec.value.longReal = *static_cast<const double*>(var); break;
    case ModDialog::kReal:
    case ModDialog::kInteger: std::memcpy(&rec.value, var, 4); break;
    case ModDialog::kShortInt:
    case ModDialog::kSet16: std::memcpy(&rec.value, var, 2); break;
    case ModDialog::kBoolean: rec.value.byte = *static_cast<const uint8_t*>(var); break;
    case ModDialog::kByte:
      rec.value.list.index = *static_cast<const uint8_t*>(var);
      if (item.ItemKind == ModDialog::kList && item.v.list.MSet16Ptr)
        rec.value.list.second = *item.v.list.MSet16Ptr;
      break;
    case ModDialog::kText: {
      const int32_t keep = ModDialog::TextCapacity(item);
      Strings::Assign(rec.text, keep, static_cast<const char*>(var), keep);
      break;
    }
    default:
      break;
  }
}

bool LookupKey(const char* key, int32_t high, int32_t start, DialogRecType*& d,
               EventRecType& rec) {
  d = nullptr;
  Clear(rec, -1);
  const int32_t len = TextLength(key, high);
  if (start < 0 || start > len) return false;
  char name[80];
  const int32_t first = FirstName(key, len, start, name);
  if (ParseMenu(key, len, first, name, rec) != 0) return rec.item == -2;
  DialogRecType* dialog = nullptr;
  if (!ModDialog::FindOpen(name, 79, dialog)) return false;
  char word[80];
  if (!WordUntil(key, len, first, " ;", 79, word) || word[0] == 0) return false;
  RegistryLock::Guard lock;
  for (int32_t i = 1; i <= dialog->ItemCount; ++i)
    if (dialog->Items && dialog->Items[i] &&
        Strings::EqualCap(dialog->Items[i]->ItemName, 79, word, 79)) {
      Strings::Assign(rec.name, 79, name, 79);
      rec.item = int16_t(i);
      d = dialog;
      return true;
    }
  return false;
}

void ResetModule() { ModDialog::SetCurrentItem(0); }

void InitModule() {
  if (gInitialised) return;
  gInitialised = true;
  Strings::InitModule();
  MenuTable::InitModule();
}

}  // namespace DialogText
