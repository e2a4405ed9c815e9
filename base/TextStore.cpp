/*
 * Flattens a string list into one heap block and hands it to the file layer in a single write.
 * SaveText runs JoinLines, then Write, then disposes of the temporary entry whether the write
 * worked or not. SaveBlock skips the joining, since its data already lies in a block.
 */
#include "base/TextStore.h"

#include <cstring>
#include <string>

#include "base/FileHooks.h"
#include "base/StringList.h"

namespace TextStore {
namespace {

bool g_initialised = false;

std::string Name(const char* path, int32_t high) {
  if (!path || high < 0) return std::string();
  return std::string(path, strnlen(path, static_cast<size_t>(high) + 1));
}

int32_t Write(const char* path, int32_t high, int32_t size, const void* data) {
  if (FileHooks::Get().writeFile(Name(path, high).c_str(), size, data)) return 0;
  // A failure is never reported as 0, which SaveText takes for success.
  const int32_t e = FileHooks::Get().lastError();
  return e != 0 ? e : -1;
}

}  // namespace

// On true the caller must dispose of tmp, even when nothing was joined and data is null.
bool JoinLines(Buffer::BufferEntry* list, int32_t first, Buffer::BufferEntry*& tmp, void*& data,
               int32_t& size) {
  tmp = nullptr;
  data = nullptr;
  size = 0;
  if (Buffer::GetKind(list) != Buffer::BufferKind::StringList) return false;
  const int32_t n = StringList::Count(list);
  if (first < 1) first = 1;
  // Summed in 64 bits so that an oversized list is refused instead of wrapping. Each text costs
  // its length plus the LF: "ab" and "" need 3 + 1 = 4 bytes.
  int64_t total = 0;
  for (int32_t i = first; i <= n; ++i) total += StringList::Length(list, i) + 1;
  if (total > INT32_MAX) return false;
  tmp = Buffer::NewEntry("Store.tmp", 9, Buffer::BufferKind::Block);
  if (!tmp) return false;
  if (total == 0) return true;
  if (!Buffer::InitHeap(tmp, static_cast<int32_t>(total), data)) {
    Buffer::DisposeEntry(tmp);
    return false;
  }
  char* p = static_cast<char*>(data);
  for (int32_t i = first; i <= n; ++i) {
    const int32_t len = StringList::Length(list, i);
    if (len > 0) StringList::Get(list, i, p, len);  // exactly len characters, no NUL
    p[len] = '\n';
    p += len + 1;
  }
  size = static_cast<int32_t>(total);
  return true;
}

int32_t SaveText(Buffer::BufferEntry* list, const char* path, int32_t high) {
  if (Buffer::GetKind(list) != Buffer::BufferKind::StringList || !list) return -1;
  Buffer::BufferEntry* tmp = nullptr;
  void* data = nullptr;
  int32_t size = 0;
  if (!JoinLines(list, 1, tmp, data, size)) return -1;
  const int32_t result = Write(path, high, size, data);
  Buffer::DisposeEntry(tmp);
  // A failed write leaves the changed flag alone.
  if (result == 0) StringList::SetChanged(list, false);
  return result;
}

int32_t SaveBlock(Buffer::BufferEntry* block, const char* path, int32_t high) {
  if (!block || block->kind != Buffer::BufferKind::Block) return -1;
  return Write(path, high, block->size, block->data);
}

void InitModule() {
  if (g_initialised) return;
  g_initialised = true;
  Buffer::InitModule();
  StringList::InitModule();
}

}  // namespace TextStore
