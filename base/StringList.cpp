#include "base/StringList.h"

#include <cstring>

namespace StringList {
namespace {

using Buffer::BufferEntry;
using Buffer::BufferKind;

constexpr int32_t kSlot = sizeof(char*);
constexpr int32_t kGrowth = 2048;
constexpr int32_t kMaxBytes = kMaxTexts * kSlot;  // 2,000,000,000
constexpr int32_t kMaxArray = 0x7FFFF800;
bool g_initialised = false;

ListHeader* Header(const BufferEntry* e) {
  if (!e || e->kind != BufferKind::StringList) return nullptr;
  return static_cast<ListHeader*>(e->data);
}

ListHeader* MakeHeader(BufferEntry* e) {
  if (!e || e->kind != BufferKind::StringList) return nullptr;
  if (e->data) return static_cast<ListHeader*>(e->data);
  void* mem = nullptr;
  if (!Buffer::Allocate(e, sizeof(ListHeader), mem)) return nullptr;
  ListHeader* h = static_cast<ListHeader*>(mem);
  h->items = nullptr;
  h->capacity = 0;
  h->used = 0;
  h->maximum = kMaxBytes;
  h->changed = 0;
  Buffer::SetData(e, h, sizeof(ListHeader));
  return h;
}

int32_t Texts(const ListHeader* h) { return h ? h->used / kSlot : 0; }

// A copy of the text in the entry's heap; empty texts are null. False when memory runs out.
bool Copy(BufferEntry* e, const char* text, int32_t length, char*& copy) {
  copy = nullptr;
  if (length <= 0) return true;
  void* mem = nullptr;
  if (length == INT32_MAX || !Buffer::Allocate(e, length + 1, mem)) return false;
  copy = static_cast<char*>(mem);
  std::memcpy(copy, text, static_cast<size_t>(length));
  copy[length] = '\0';
  return true;
}

void FreeText(BufferEntry* e, char*& text) {
  if (!text) return;
  void* mem = text;
  Buffer::FreeBlock(e, static_cast<int32_t>(std::strlen(text)) + 1, mem);
  text = nullptr;
}

int32_t TextLength(const char* text, int32_t high) {
  if (!text || high < 0) return 0;
  return static_cast<int32_t>(strnlen(text, static_cast<size_t>(high) + 1));
}

}  // namespace

int32_t Count(const BufferEntry* list) { return Texts(Header(list)); }

void Get(const BufferEntry* list, int32_t i, char* text, int32_t high) {
  if (!text || high < 0) return;
  text[0] = '\0';
  const ListHeader* h = Header(list);
  if (i < 1 || i > Texts(h) || !h->items[i - 1]) return;
  const char* s = h->items[i - 1];
  const size_t n = strnlen(s, static_cast<size_t>(high) + 1);
  std::memcpy(text, s, n);
  if (n <= static_cast<size_t>(high)) text[n] = '\0';
}

int32_t Length(const BufferEntry* list, int32_t i) {
  const ListHeader* h = Header(list);
  if (i < 1 || i > Texts(h) || !h->items[i - 1]) return 0;
  return static_cast<int32_t>(std::strlen(h->items[i - 1]));
}

bool Set(BufferEntry* list, int32_t i, const char* text, int32_t high) {
  ListHeader* h = Header(list);
  if (i < 1 || i > Texts(h)) return false;
  char* copy = nullptr;
  if (!Copy(list, text, TextLength(text, high), copy)) return false;
  FreeText(list, h->items[i - 1]);
  h->items[i - 1] = copy;
  h->changed = 1;
  return true;
}

bool Append(BufferEntry* list, const char* text, int32_t high) {
  return AppendChars(list, text, TextLength(text, high));
}

bool AppendChars(BufferEntry* list, const char* text, int32_t length) {
  ListHeader* h = MakeHeader(list);
  if (!h) return false;
  if (!text || length < 0) length = 0;
  char* copy = nullptr;
  if (!Copy(list, text, length, copy)) return false;
  if (h->used >= h->maximum) {
    Delete(list, 1, 1);  // the list rolls: the oldest text goes
  } else if (h->used == h->capacity) {
    void* mem = nullptr;
    if (h->capacity > kMaxArray - kGrowth || !Buffer::Allocate(list, h->capacity + kGrowth, mem)) {
      FreeText(list, copy);
      return false;
    }
    if (h->used > 0) std::memcpy(mem, h->items, static_cast<size_t>(h->used));
    void* old = h->items;
    if (old) Buffer::FreeBlock(list, h->capacity, old);
    h->items = static_cast<char**>(mem);
    h->capacity += kGrowth;
    h->changed = 1;
  }
  h->items[Texts(h)] = copy;
  h->used += kSlot;
  return true;
}

bool InsertEmpty(BufferEntry* list, int32_t i, int32_t count) {
  if (count <= 0) return true;
  ListHeader* h = MakeHeader(list);
  if (!h || i < 1 || i > Texts(h) + 1) return false;
  const int64_t add = int64_t{count} * kSlot;
  if (add > h->maximum) return false;
  if (h->used + add > h->maximum) {
    if (count >= i - 1) return false;
    Delete(list, 1, count);
    i -= count;  // the same text as before stays behind the inserted ones
  }
  const int32_t n = Texts(h);
  if (h->used + add > h->capacity) {
    const int64_t capacity = int64_t{h->capacity} + (add + kGrowth - 1) / kGrowth * kGrowth;
    void* mem = nullptr;
    if (capacity > kMaxArray || !Buffer::Allocate(list, static_cast<int32_t>(capacity), mem))
      return false;
    char** items = static_cast<char**>(mem);
    if (i > 1) std::memcpy(items, h->items, sizeof(char*) * static_cast<size_t>(i - 1));
    std::memset(items + i - 1, 0, sizeof(char*) * static_cast<size_t>(count));
    if (n >= i)
      std::memcpy(items + i - 1 + count, h->items + i - 1, sizeof(char*) * static_cast<size_t>(n - i + 1));
    void* old = h->items;
    if (old) Buffer::FreeBlock(list, h->capacity, old);
    h->items = items;
    h->capacity = static_cast<int32_t>(capacity);
    h->changed = 1;
  } else {
    std::memmove(h->items + i - 1 + count, h->items + i - 1, sizeof(char*) * static_cast<size_t>(n - i + 1));
    std::memset(h->items + i - 1, 0, sizeof(char*) * static_cast<size_t>(count));
  }
  h->used += static_cast<int32_t>(add);
  return true;
}

void Delete(BufferEntry* list, int32_t i, int32_t count) {
  ListHeader* h = Header(list);
  const int32_t n = Texts(h);
  if (i < 1 || i > n || count <= 0) return;
  if (count > n - i + 1) count = n - i + 1;
  for (int32_t k = i - 1; k < i - 1 + count; ++k) FreeText(list, h->items[k]);
  std::memmove(h->items + i - 1, h->items + i - 1 + count, sizeof(char*) * static_cast<size_t>(n - i - count + 1));
  h->used -= count * kSlot;
  std::memset(h->items + (n - count), 0, sizeof(char*) * static_cast<size_t>(count));
  h->changed = 1;
}

void SetMaxCount(BufferEntry* list, int32_t n) {
  ListHeader* h = MakeHeader(list);
  if (!h) return;
  if (n < 2 || n > kMaxTexts) n = kMaxTexts;
  if (Texts(h) > n) Delete(list, 1, Texts(h) - n);
  h->maximum = n * kSlot;
}

int32_t MaxCount(const BufferEntry* list) {
  const ListHeader* h = Header(list);
  return h ? h->maximum / kSlot : kMaxTexts;
}

void SetChanged(BufferEntry* list, bool changed) {
  if (ListHeader* h = Header(list)) h->changed = changed ? 1 : 0;
}

bool Changed(const BufferEntry* list) {
  const ListHeader* h = Header(list);
  return h && h->changed != 0;
}

void InitModule() {
  if (g_initialised) return;
  g_initialised = true;
  Buffer::InitModule();
}

}  // namespace StringList
