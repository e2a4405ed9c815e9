// The Buffer heap: the core's own memory, one large pool taken from the system and handed
// out through a tree of named entries, like files in folders. Disposing of an entry gives
// all of its memory back at once; every system block is released together at the end.
// The heap has no lock: one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Buffer {

enum class BufferKind : uint8_t { Block = 0, Directory = 1, Heap = 2, StringList = 3 };

constexpr int32_t kNameHigh = 31;     // a name part holds at most 31 characters
constexpr int32_t kCommentHigh = 127;

struct BlockNode {
  BlockNode* next;
  void* address;
  int32_t size;
};

struct FreeRange {
  FreeRange* next;
  int32_t size;
};

struct BufferEntry {
  char name[32];
  char comment[128];
  BufferEntry* parent;  // the root is its own parent
  void* data;           // Block: data block; Directory: children table; StringList: list header
  int32_t size;
  BufferKind kind;
  BlockNode* blocks;    // memory owned by the entry; nodes come from the parent's heap
  FreeRange* freeList;  // free ranges inside the blocks, ascending addresses
};

struct ChildTable {
  BufferEntry** items;  // sorted by name (unsigned bytes)
  int32_t capacity;     // bytes
  int32_t used;         // bytes
};

// Memory from the system; allocate must give zero-filled memory or null.
struct SystemAllocator {
  void* (*allocate)(size_t bytes);
  void (*release)(void* block);
};

// Paths are character arrays with their high bound ("/a/b", or relative to the current
// directory). Every operation that cannot do its work returns null or false.
BufferEntry* NewEntry(const char* path, int32_t high, BufferKind kind);
BufferEntry* OpenEntry(const char* path, int32_t high, BufferKind kind);
BufferEntry* FindEntry(const char* path, int32_t high);
void DisposeEntry(BufferEntry*& entry);
BufferEntry* MoveEntry(BufferEntry* entry, const char* newPath, int32_t high);

bool Allocate(BufferEntry* entry, int32_t size, void*& address);
void FreeBlock(BufferEntry* entry, int32_t size, void*& address);
bool InitHeap(BufferEntry* entry, int32_t size, void*& address);

void GetInfo(const BufferEntry* entry, BufferKind& kind, void*& data, int32_t& size);
void SetData(BufferEntry* entry, void* data, int32_t size);
BufferKind GetKind(const BufferEntry* entry);
void GetPath(const BufferEntry* entry, char* text, int32_t high);
void GetName(const BufferEntry* entry, char* text, int32_t high);
void SetComment(BufferEntry* entry, const char* text, int32_t high);
void GetComment(const BufferEntry* entry, char* text, int32_t high);
bool SetCurrent(BufferEntry* directory);
BufferEntry* GetCurrent();
void ForEachChild(const BufferEntry* directory, void (*procedure)(BufferEntry* child));

void EntryStatistics(const BufferEntry* entry, int64_t& blockBytes, int32_t& blockCount,
                     int64_t& freeBytes, int32_t& freeCount);
void HeapStatistics(int64_t& obtained, int64_t& used, int64_t& free);

int32_t RoundUp16(int32_t size);
int32_t AlignSize(int32_t size);
void CopyBytes(const void* source, int32_t sourceHigh, void* destination, int32_t destinationHigh);

// Heap sizes in KiB, stored by program start-up (preferred 16000, warning 3600, minimum 400).
void SetHeapSizes(int32_t preferredKiB, int32_t warningKiB, int32_t minimumKiB);
void SetSystemAllocator(const SystemAllocator& allocator);  // null entries: calloc/free

void ResetHeap();
void ReleaseAll();
void InitModule();

}  // namespace Buffer
