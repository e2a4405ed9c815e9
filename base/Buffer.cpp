#include "base/Buffer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/ByteOrder.h"
#include "base/ServiceHooks.h"
#include "base/Strings.h"

namespace Buffer {
namespace {

// Largest request whose round-up to 2048 still fits a signed 32-bit size.
constexpr int32_t kMaxRequest = 0x7FFFF800;
constexpr int32_t kEntryGrowth = 2048;
constexpr int32_t kPoolGrowth = 2 * 1024 * 1024;
constexpr int32_t kCreateStep = 128 * 1024;
constexpr int32_t kTableGrowth = 32;  // entries
constexpr int32_t kSystemTableGrowth = 100;

void* PlainAllocate(size_t bytes) { return std::calloc(1, bytes); }
void PlainRelease(void* block) { std::free(block); }

bool g_initialised = false;
SystemAllocator g_allocator = {PlainAllocate, PlainRelease};
int32_t g_preferredKiB = 16000, g_warningKiB = 3600, g_minimumKiB = 400;

BufferEntry g_root;
BufferEntry* g_current = &g_root;
FreeRange* g_pool = nullptr;
bool g_poolMade = false;
void** g_systemBlocks = nullptr;
int32_t g_systemCount = 0, g_systemCapacity = 0;
int64_t g_obtained = 0;

void EmptyEntry(BufferEntry* e, BufferKind kind) {
  std::memset(e->comment, 0, sizeof e->comment);
  e->data = nullptr;
  e->size = 0;
  e->kind = kind;
  e->blocks = nullptr;
  e->freeList = nullptr;
}

void EmptyRoot() {
  std::memset(g_root.name, 0, sizeof g_root.name);
  g_root.parent = &g_root;
  EmptyEntry(&g_root, BufferKind::Directory);
  g_current = &g_root;
}

// A debugger can stop here after the user chose "BREAK".
void BreakHook() {}

void FatalChoice(const char* text) {
  if (ServiceHooks::Get().choice(text, "Continue", "BREAK", "", 2) == 2) BreakHook();
}

int64_t Round(int64_t size, int64_t step) { return (size + step - 1) / step * step; }

// --- address-ordered free lists

void* ListTake(FreeRange*& head, int32_t size) {
  for (FreeRange** link = &head; *link; link = &(*link)->next) {
    FreeRange* r = *link;
    if (r->size < size) continue;
    if (r->size == size) {
      *link = r->next;
    } else {
      FreeRange* rest = reinterpret_cast<FreeRange*>(reinterpret_cast<char*>(r) + size);
      rest->next = r->next;
      rest->size = r->size - size;
      *link = rest;
    }
    return r;
  }
  return nullptr;
}

// Inserts a range and merges it with free neighbours; a range that overlaps a free one
// (given back twice) is refused and the list left alone.
bool ListGive(FreeRange*& head, void* address, int32_t size) {
  char* a = static_cast<char*>(address);
  FreeRange* prev = nullptr;
  FreeRange* next = head;
  while (next && reinterpret_cast<char*>(next) < a) {
    prev = next;
    next = next->next;
  }
  if (prev && reinterpret_cast<char*>(prev) + prev->size > a) return false;
  if (next && a + size > reinterpret_cast<char*>(next)) return false;
  FreeRange* r = reinterpret_cast<FreeRange*>(a);
  r->size = size;
  r->next = next;
  if (next && a + size == reinterpret_cast<char*>(next)) {
    r->size += next->size;
    r->next = next->next;
  }
  if (prev && reinterpret_cast<char*>(prev) + prev->size == a) {
    prev->size += r->size;
    prev->next = r->next;
  } else if (prev) {
    prev->next = r;
  } else {
    head = r;
  }
  return true;
}

// Takes a range out of a free list again; it must lie wholly inside one free range.
bool RemoveFree(FreeRange*& head, void* address, int32_t size) {
  char* a = static_cast<char*>(address);
  for (FreeRange** link = &head; *link; link = &(*link)->next) {
    FreeRange* r = *link;
    char* start = reinterpret_cast<char*>(r);
    if (a < start || a >= start + r->size) continue;
    if (a + size > start + r->size) {
      FatalChoice("Fatal error 2 in 'Buffer.RemoveFree'!");
      return false;
    }
    const int32_t before = static_cast<int32_t>(a - start);
    const int32_t after = r->size - before - size;
    FreeRange* tail = nullptr;
    if (after > 0) {
      tail = reinterpret_cast<FreeRange*>(a + size);
      tail->size = after;
      tail->next = r->next;
    }
    if (before > 0) {
      r->size = before;
      r->next = tail ? tail : r->next;
    } else {
      *link = tail ? tail : r->next;
    }
    return true;
  }
  FatalChoice("Fatal error 1 in 'Buffer.RemoveFree'!");
  return false;
}

// --- the global pool

bool RecordSystemBlock(void* block, int64_t size) {
  if (g_systemCount == g_systemCapacity) {
    const int32_t capacity = g_systemCapacity + kSystemTableGrowth;
    void** table = static_cast<void**>(std::calloc(static_cast<size_t>(capacity), sizeof(void*)));
    if (!table) return false;
    if (g_systemBlocks) std::memcpy(table, g_systemBlocks, sizeof(void*) * g_systemCount);
    std::free(g_systemBlocks);
    g_systemBlocks = table;
    g_systemCapacity = capacity;
  }
  g_systemBlocks[g_systemCount++] = block;
  g_obtained += size;
  return true;
}

void ForgetLastSystemBlock(int64_t size) {
  g_allocator.release(g_systemBlocks[--g_systemCount]);
  g_systemBlocks[g_systemCount] = nullptr;
  g_obtained -= size;
}

std::string AmountText(int64_t amount) {
  char field[64];
  const bool kb = amount <= 1048576;
  std::snprintf(field, sizeof field, "%8.1f ", static_cast<double>(amount) / (kb ? 1024.0 : 1048576.0));
  const char* p = field;
  while (*p == ' ') ++p;
  return std::string(p) + (kb ? " kb" : " Mb");
}

bool CreatePool() {
  const int64_t minimum = int64_t{g_minimumKiB} * 1024;
  const int64_t warning = int64_t{g_warningKiB} * 1024;
  int64_t want = int64_t{g_preferredKiB} * 1024;
  const int64_t reserve = want > 256000 ? want - 256000 : 0;
  if (want < minimum) want = minimum;
  if (reserve < want && reserve >= warning) want = reserve;
  if (want < minimum || want <= 0) {
    ServiceHooks::Get().fatalError("Not enough heap space.");
    return false;
  }
  // Pool ranges carry 32-bit sizes.
  if (want > kMaxRequest) want = kMaxRequest;
  want = want / 16 * 16;
  void* block = nullptr;
  while (want >= minimum && want > 0) {
    block = g_allocator.allocate(static_cast<size_t>(want));
    if (block) break;
    want -= kCreateStep;
  }
  if (!block) {
    ServiceHooks::Get().fatalError("Heap allocation failed.");
    return false;
  }
  if (!RecordSystemBlock(block, want)) {
    g_allocator.release(block);
    return false;
  }
  if (want < warning) {
    const std::string text = "WARNING: only " + AmountText(want) +
                             " of memory could be allocated for the Buffer Heap !";
    if (ServiceHooks::Get().choice(text.c_str(), "Continue", "Abort", "", 1) == 2) {
      ServiceHooks::Get().fatalError("");
      ForgetLastSystemBlock(want);
      return false;
    }
  }
  g_pool = nullptr;
  ListGive(g_pool, block, static_cast<int32_t>(want));
  g_poolMade = true;
  return true;
}

void PoolGive(void* address, int32_t size) { ListGive(g_pool, address, size); }

void* PoolTake(int32_t size) {
  if (!g_poolMade && !CreatePool()) return nullptr;
  if (void* p = ListTake(g_pool, size)) return p;
  int32_t ask = size > kPoolGrowth ? size : kPoolGrowth;
  ask = static_cast<int32_t>(Round(ask, 16));
  void* block = nullptr;
  while (!block) {
    block = g_allocator.allocate(static_cast<size_t>(ask));
    // Lowering below the request itself could never serve it.
    if (block || ask - kPoolGrowth < kPoolGrowth || ask - kPoolGrowth < size) break;
    ask -= kPoolGrowth;
  }
  if (!block) return nullptr;
  if (!RecordSystemBlock(block, ask)) {
    g_allocator.release(block);
    return nullptr;
  }
  PoolGive(block, ask);
  return ListTake(g_pool, size);
}

// --- children tables

ChildTable* Table(const BufferEntry* dir) { return static_cast<ChildTable*>(dir->data); }

bool EnsureTable(BufferEntry* dir) {
  if (dir->data) return true;
  void* record = nullptr;
  void* items = nullptr;
  if (!Allocate(dir, sizeof(ChildTable), record)) return false;
  if (!Allocate(dir, kTableGrowth * int32_t{sizeof(BufferEntry*)}, items)) {
    FreeBlock(dir, sizeof(ChildTable), record);
    return false;
  }
  ChildTable* t = static_cast<ChildTable*>(record);
  t->items = static_cast<BufferEntry**>(items);
  t->capacity = kTableGrowth * int32_t{sizeof(BufferEntry*)};
  t->used = 0;
  dir->data = t;
  dir->size = sizeof(ChildTable);
  return true;
}

int32_t Count(const ChildTable* t) { return t ? t->used / int32_t{sizeof(BufferEntry*)} : 0; }

// Index of the name, or -1 with the insertion point in `position`.
int32_t Search(const BufferEntry* dir, const char* name, int32_t& position) {
  const ChildTable* t = dir->kind == BufferKind::Directory ? Table(dir) : nullptr;
  int32_t lo = 0, hi = Count(t);
  while (lo < hi) {
    const int32_t mid = (lo + hi) / 2;
    const int c = std::strcmp(t->items[mid]->name, name);
    if (c == 0) return mid;
    if (c < 0) lo = mid + 1; else hi = mid;
  }
  position = lo;
  return -1;
}

BufferEntry* Lookup(const BufferEntry* dir, const char* name) {
  int32_t pos = 0;
  const int32_t i = Search(dir, name, pos);
  return i < 0 ? nullptr : Table(dir)->items[i];
}

bool InsertChild(BufferEntry* dir, int32_t position, BufferEntry* child) {
  ChildTable* t = Table(dir);
  const int32_t n = Count(t);
  if (t->used == t->capacity) {
    const int64_t capacity = int64_t{t->capacity} + kTableGrowth * int64_t{sizeof(BufferEntry*)};
    void* items = nullptr;
    if (capacity > kMaxRequest || !Allocate(dir, static_cast<int32_t>(capacity), items)) return false;
    std::memcpy(items, t->items, static_cast<size_t>(t->used));
    void* old = t->items;
    FreeBlock(dir, t->capacity, old);
    t->items = static_cast<BufferEntry**>(items);
    t->capacity = static_cast<int32_t>(capacity);
  }
  std::memmove(t->items + position + 1, t->items + position,
               sizeof(BufferEntry*) * static_cast<size_t>(n - position));
  t->items[position] = child;
  t->used += sizeof(BufferEntry*);
  return true;
}

bool RemoveEntry(BufferEntry* dir, BufferEntry* child) {
  int32_t pos = 0;
  const int32_t i = Search(dir, child->name, pos);
  if (i < 0 || Table(dir)->items[i] != child) {
    FatalChoice("Fatal error in 'Buffer.RemoveEntry'!");
    return false;
  }
  ChildTable* t = Table(dir);
  std::memmove(t->items + i, t->items + i + 1, sizeof(BufferEntry*) * static_cast<size_t>(Count(t) - i - 1));
  t->used -= sizeof(BufferEntry*);
  t->items[Count(t)] = nullptr;
  return true;
}

// --- entries

bool Resolve(const char* path, int32_t high, BufferEntry*& dir, char (&name)[32]) {
  if (!path || high < 0) return false;
  const size_t len = strnlen(path, static_cast<size_t>(high) + 1);
  if (len == 0) return false;
  dir = path[0] == '/' ? &g_root : g_current;
  size_t i = path[0] == '/' ? 1 : 0;
  for (;;) {
    const char* slash = static_cast<const char*>(std::memchr(path + i, '/', len - i));
    const size_t end = slash ? static_cast<size_t>(slash - path) : len;
    const size_t partLen = end - i;
    if (partLen > static_cast<size_t>(kNameHigh)) return false;
    char part[32] = {};
    std::memcpy(part, path + i, partLen);
    if (!slash) {
      std::memcpy(name, part, sizeof part);
      return true;
    }
    if (partLen == 0) return false;
    BufferEntry* child = Lookup(dir, part);
    if (!child || child->kind != BufferKind::Directory) return false;
    dir = child;
    i = end + 1;
  }
}

void ReleaseMemory(BufferEntry* e) {
  BlockNode* node = e->blocks;
  while (node) {
    BlockNode* next = node->next;
    PoolGive(node->address, node->size);
    void* n = node;
    FreeBlock(e->parent, sizeof(BlockNode), n);
    node = next;
  }
  EmptyEntry(e, e->kind);
}

BufferEntry* CreateEntry(BufferEntry* dir, const char* name, BufferKind kind) {
  if (!EnsureTable(dir)) return nullptr;
  int32_t pos = 0;
  Search(dir, name, pos);
  void* record = nullptr;
  if (!Allocate(dir, sizeof(BufferEntry), record)) return nullptr;
  BufferEntry* e = static_cast<BufferEntry*>(record);
  std::memset(e, 0, sizeof *e);
  std::memcpy(e->name, name, sizeof e->name);
  e->parent = dir;
  EmptyEntry(e, kind);
  if (!InsertChild(dir, pos, e)) {
    FreeBlock(dir, sizeof(BufferEntry), record);
    return nullptr;
  }
  return e;
}

bool HasChildren(const BufferEntry* e) {
  return e->kind == BufferKind::Directory && Count(Table(e)) > 0;
}

bool IsWithin(const BufferEntry* e, const BufferEntry* ancestor) {
  for (;;) {
    if (e == ancestor) return true;
    if (e->parent == e) return false;
    e = e->parent;
  }
}

}  // namespace

BufferEntry* NewEntry(const char* path, int32_t high, BufferKind kind) {
  BufferEntry* dir = nullptr;
  char name[32];
  if (!Resolve(path, high, dir, name) || name[0] == '\0') return nullptr;
  if (BufferEntry* e = Lookup(dir, name)) {
    if (e->kind == BufferKind::Directory) return nullptr;
    ReleaseMemory(e);
    e->kind = kind;
    return e;
  }
  return CreateEntry(dir, name, kind);
}

BufferEntry* OpenEntry(const char* path, int32_t high, BufferKind kind) {
  BufferEntry* dir = nullptr;
  char name[32];
  if (!Resolve(path, high, dir, name) || name[0] == '\0') return nullptr;
  if (BufferEntry* e = Lookup(dir, name)) return e->kind == kind ? e : nullptr;
  return CreateEntry(dir, name, kind);
}

BufferEntry* FindEntry(const char* path, int32_t high) {
  BufferEntry* dir = nullptr;
  char name[32];
  if (!Resolve(path, high, dir, name)) return nullptr;
  return name[0] == '\0' ? dir : Lookup(dir, name);
}

void DisposeEntry(BufferEntry*& entry) {
  BufferEntry* e = entry;
  if (!e || e == &g_root || HasChildren(e)) return;
  BufferEntry* dir = e->parent;
  ReleaseMemory(e);
  if (!RemoveEntry(dir, e)) return;
  if (g_current == e) g_current = dir;
  void* record = e;
  FreeBlock(dir, sizeof(BufferEntry), record);
  entry = nullptr;
}

BufferEntry* MoveEntry(BufferEntry* entry, const char* newPath, int32_t high) {
  BufferEntry* dir = nullptr;
  char name[32];
  if (!entry || entry == &g_root || !Resolve(newPath, high, dir, name) || name[0] == '\0')
    return nullptr;
  if (Lookup(dir, name)) return entry;
  if (entry->kind == BufferKind::Directory && IsWithin(dir, entry)) return nullptr;
  BufferEntry* oldDir = entry->parent;
  // The block-list nodes belong to the parent's heap: under a new parent they are re-made
  // there, so that a later disposal gives each node back to the heap it came from.
  BlockNode* nodes = entry->blocks;
  if (dir != oldDir) {
    BlockNode* copied = nullptr;
    BlockNode** tail = &copied;
    bool ok = true;
    for (BlockNode* n = entry->blocks; n && ok; n = n->next) {
      void* mem = nullptr;
      ok = Allocate(dir, sizeof(BlockNode), mem);
      if (ok) {
        BlockNode* c = static_cast<BlockNode*>(mem);
        *c = *n;
        c->next = nullptr;
        *tail = c;
        tail = &c->next;
      }
    }
    if (!ok) {
      while (copied) {
        BlockNode* next = copied->next;
        void* mem = copied;
        FreeBlock(dir, sizeof(BlockNode), mem);
        copied = next;
      }
      return nullptr;
    }
    nodes = copied;
  }
  BufferEntry* moved = CreateEntry(dir, name, entry->kind);
  if (!moved) {
    for (BlockNode* n = dir != oldDir ? nodes : nullptr; n;) {
      BlockNode* next = n->next;
      void* mem = n;
      FreeBlock(dir, sizeof(BlockNode), mem);
      n = next;
    }
    return nullptr;
  }
  std::memcpy(moved->comment, entry->comment, sizeof moved->comment);
  moved->data = entry->data;
  moved->size = entry->size;
  moved->blocks = nodes;
  moved->freeList = entry->freeList;
  if (moved->kind == BufferKind::Directory) {
    const ChildTable* t = Table(moved);
    for (int32_t i = 0; i < Count(t); ++i) t->items[i]->parent = moved;
  }
  if (g_current == entry) g_current = moved;
  if (dir != oldDir) {
    for (BlockNode* n = entry->blocks; n;) {
      BlockNode* next = n->next;
      void* mem = n;
      FreeBlock(oldDir, sizeof(BlockNode), mem);
      n = next;
    }
  }
  if (RemoveEntry(oldDir, entry)) {
    void* record = entry;
    FreeBlock(oldDir, sizeof(BufferEntry), record);
  }
  return moved;
}

bool Allocate(BufferEntry* entry, int32_t size, void*& address) {
  address = nullptr;
  if (!entry || size <= 0 || size > kMaxRequest) return false;
  const int32_t n = RoundUp16(size);
  if (void* p = ListTake(entry->freeList, n)) {
    address = p;
    return true;
  }
  const int32_t chunk = static_cast<int32_t>(Round(n, kEntryGrowth));
  void* block = PoolTake(chunk);
  if (!block) return false;
  ListGive(entry->freeList, block, chunk);
  void* node = nullptr;
  if (!Allocate(entry->parent, sizeof(BlockNode), node)) {
    if (RemoveFree(entry->freeList, block, chunk)) PoolGive(block, chunk);
    return false;
  }
  BlockNode* b = static_cast<BlockNode*>(node);
  b->address = block;
  b->size = chunk;
  b->next = entry->blocks;
  entry->blocks = b;
  address = ListTake(entry->freeList, n);
  return address != nullptr;
}

void FreeBlock(BufferEntry* entry, int32_t size, void*& address) {
  if (!entry || !address || size <= 0 || size > kMaxRequest) return;
  if (ListGive(entry->freeList, address, RoundUp16(size))) address = nullptr;
}

bool InitHeap(BufferEntry* entry, int32_t size, void*& address) {
  address = nullptr;
  if (!entry || entry->kind != BufferKind::Block || entry->blocks || entry->data || size <= 0 ||
      size > kMaxRequest)
    return false;
  const int32_t chunk = static_cast<int32_t>(Round(size, kEntryGrowth));
  void* block = PoolTake(chunk);
  if (!block) return false;
  void* node = nullptr;
  if (!Allocate(entry->parent, sizeof(BlockNode), node)) {
    PoolGive(block, chunk);
    return false;
  }
  BlockNode* b = static_cast<BlockNode*>(node);
  b->address = block;
  b->size = chunk;
  b->next = nullptr;
  entry->blocks = b;
  entry->data = block;
  entry->size = size;
  address = block;
  return true;
}

void GetInfo(const BufferEntry* entry, BufferKind& kind, void*& data, int32_t& size) {
  kind = GetKind(entry);
  data = entry ? entry->data : nullptr;
  size = entry ? entry->size : 0;
}

void SetData(BufferEntry* entry, void* data, int32_t size) {
  if (!entry) return;
  entry->data = data;
  entry->size = size;
}

BufferKind GetKind(const BufferEntry* entry) { return entry ? entry->kind : BufferKind::Heap; }

void GetPath(const BufferEntry* entry, char* text, int32_t high) {
  if (!text || high < 0) return;
  text[0] = '\0';
  if (!entry) return;
  const BufferEntry* chain[256];
  int n = 0;
  for (const BufferEntry* e = entry; e->parent != e && n < 256; e = e->parent) chain[n++] = e;
  size_t used = 0;
  const size_t room = static_cast<size_t>(high) + 1;
  auto append = [&](const char* s) {
    while (*s && used + 1 < room) text[used++] = *s++;
    text[used] = '\0';
  };
  if (n == 0) append("/");
  while (n > 0) {
    append("/");
    append(chain[--n]->name);
  }
}

void GetName(const BufferEntry* entry, char* text, int32_t high) {
  if (!text || high < 0) return;
  text[0] = '\0';
  if (entry) std::snprintf(text, static_cast<size_t>(high) + 1, "%s", entry->name);
}

void SetComment(BufferEntry* entry, const char* text, int32_t high) {
  if (!entry || !text || high < 0) return;
  const size_t n = strnlen(text, static_cast<size_t>(high < kCommentHigh ? high : kCommentHigh) + 1);
  std::memset(entry->comment, 0, sizeof entry->comment);
  std::memcpy(entry->comment, text, n < sizeof entry->comment ? n : sizeof entry->comment - 1);
}

void GetComment(const BufferEntry* entry, char* text, int32_t high) {
  if (!text || high < 0) return;
  text[0] = '\0';
  if (entry) std::snprintf(text, static_cast<size_t>(high) + 1, "%s", entry->comment);
}

bool SetCurrent(BufferEntry* directory) {
  if (!directory || directory->kind != BufferKind::Directory) return false;
  g_current = directory;
  return true;
}

BufferEntry* GetCurrent() { return g_current; }

void ForEachChild(const BufferEntry* directory, void (*procedure)(BufferEntry* child)) {
  if (!directory || !procedure || directory->kind != BufferKind::Directory) return;
  const ChildTable* t = Table(directory);
  for (int32_t i = 0; i < Count(t); ++i) procedure(t->items[i]);
}

void EntryStatistics(const BufferEntry* entry, int64_t& blockBytes, int32_t& blockCount,
                     int64_t& freeBytes, int32_t& freeCount) {
  blockBytes = freeBytes = 0;
  blockCount = freeCount = 0;
  if (!entry) return;
  for (const BlockNode* b = entry->blocks; b; b = b->next, ++blockCount) blockBytes += b->size;
  for (const FreeRange* r = entry->freeList; r; r = r->next, ++freeCount) freeBytes += r->size;
}

void HeapStatistics(int64_t& obtained, int64_t& used, int64_t& free) {
  free = 0;
  if (!g_poolMade) CreatePool();
  for (const FreeRange* r = g_pool; r; r = r->next) free += r->size;
  obtained = g_obtained;
  used = obtained - free;
}

int32_t RoundUp16(int32_t size) {
  if (size < 0 || size > kMaxRequest) return -1;
  return static_cast<int32_t>(Round(size, 16));
}

int32_t AlignSize(int32_t size) {
  if (size <= 2) return size;
  if (size <= 4) return 4;
  if (size <= 8) return 8;
  return RoundUp16(size);
}

void CopyBytes(const void* source, int32_t sourceHigh, void* destination, int32_t destinationHigh) {
  if (!source || !destination || sourceHigh < 0 || destinationHigh < 0) return;
  const int32_t high = sourceHigh < destinationHigh ? sourceHigh : destinationHigh;
  std::memmove(destination, source, static_cast<size_t>(high) + 1);
}

void SetHeapSizes(int32_t preferredKiB, int32_t warningKiB, int32_t minimumKiB) {
  g_preferredKiB = preferredKiB;
  g_warningKiB = warningKiB;
  g_minimumKiB = minimumKiB;
}

void SetSystemAllocator(const SystemAllocator& allocator) {
  g_allocator.allocate = allocator.allocate ? allocator.allocate : PlainAllocate;
  g_allocator.release = allocator.release ? allocator.release : PlainRelease;
}

void ResetHeap() {
  std::free(g_systemBlocks);
  g_systemBlocks = nullptr;
  g_systemCount = g_systemCapacity = 0;
  g_obtained = 0;
  g_pool = nullptr;
  g_poolMade = false;
  EmptyRoot();
}

void ReleaseAll() {
  for (int32_t i = 0; i < g_systemCount; ++i) g_allocator.release(g_systemBlocks[i]);
  // Nothing may point into the released blocks afterwards.
  ResetHeap();
}

void InitModule() {
  if (g_initialised) return;
  g_initialised = true;
  ByteOrder::InitModule();
  Strings::InitModule();
  EmptyRoot();
}

}  // namespace Buffer
