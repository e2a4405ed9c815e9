/*
 * Turns a file into list entries in two stages: LoadFile brings the raw bytes into a heap block,
 * SplitText cuts them into lines. LoadText joins the two and owns the temporary entry. The list is
 * touched only after a complete read, so a failed load leaves it empty.
 */
#include "base/TextLoad.h"

#include <cstring>
#include <string>

#include "base/FileHooks.h"
#include "base/StringList.h"

namespace TextLoad {
namespace {

bool g_initialised = false;

// high is the index of the last character, so 4 takes at most five; a NUL ends the name sooner.
std::string Name(const char* path, int32_t high) {
  if (!path || high < 0) return std::string();
  return std::string(path, strnlen(path, static_cast<size_t>(high) + 1));
}

// A failed file operation's error, never 0.
int32_t Failure() {
  const int32_t e = FileHooks::Get().lastError();
  return e != 0 ? e : -1;
}

}  // namespace

int32_t LoadFile(const char* path, int32_t high, void*& data, Buffer::BufferEntry* block, bool& ok) {
  const FileHooks::Table& io = FileHooks::Get();
  ok = false;
  data = nullptr;
  FileHooks::Handle f = io.open(Name(path, high).c_str(), FileHooks::kRead);
  if (!f) return Failure();
  int32_t size = 0;
  if (!io.getSize(f, size)) {
    // Fetched before the close, which might replace the error.
    const int32_t e = Failure();
    io.close(f);
    return e;
  }
  if (size == 0) {  // an empty file needs no block
    io.close(f);
    ok = true;
    return 0;
  }
  if (!Buffer::InitHeap(block, size, data)) {
    io.close(f);
    return -1;
  }
  int32_t got = size;
  const bool read = io.read(f, got, data);
  // A short read fails too, even when the file layer reports no error: Failure then gives -1.
  const int32_t readError = read && got == size ? 0 : Failure();
  io.close(f);
  if (readError != 0) return readError;
  ok = true;
  return size;
}

void SplitText(const char* data, int32_t count, Buffer::BufferEntry* list, int32_t w, bool wrap) {
  // With w = 80 the limit is 79, or 39 with wrap.
  int32_t limit = wrap ? w / 2 - 1 : w - 1;
  if (limit < 1) limit = 1;  // a line must hold at least one character
  std::string line;
  for (int32_t k = 0; data && k < count; ++k) {
    const char c = data[k];
    if (c == '\0') continue;
    if (c == '\r' || c == '\n') {
      StringList::AppendChars(list, line.data(), static_cast<int32_t>(line.size()));
      line.clear();
      // CR LF ends one line, not two.
      if (c == '\r' && k + 1 < count && data[k + 1] == '\n') ++k;
      continue;
    }
    line.push_back(c);
    if (static_cast<int32_t>(line.size()) < limit) continue;
    size_t cut = line.size();
    if (wrap) {
      // Searches backwards but not below index 2, so a cut at a blank takes at least three
      // characters. With limit 9, "abc defgh" gives "abc " and keeps "defgh" for the next line.
      for (size_t j = line.size(); j-- > 2;) {
        if (line[j] == ' ' || line[j] == '\\') {
          cut = j + 1;
          break;
        }
      }
    }
    StringList::AppendChars(list, line.data(), static_cast<int32_t>(cut));
    line.erase(0, cut);
  }
  // A last line without a line end still counts.
  if (!line.empty()) StringList::AppendChars(list, line.data(), static_cast<int32_t>(line.size()));
}

int32_t LoadText(const char* path, int32_t high, Buffer::BufferEntry* list, int32_t w, bool wrap) {
  if (!list || list->kind != Buffer::BufferKind::StringList || StringList::Count(list) != 0)
    return -1;
  Buffer::BufferEntry* tmp = Buffer::NewEntry("Load.tmp", 8, Buffer::BufferKind::Block);
  if (!tmp) return -1;
  void* data = nullptr;
  bool ok = false;
  const int32_t result = LoadFile(path, high, data, tmp, ok);
  if (ok) SplitText(static_cast<const char*>(data), result, list, w, wrap);
  // data lies in this entry's block, so it goes only after the split.
  Buffer::DisposeEntry(tmp);
  if (!ok) return result;
  StringList::SetChanged(list, false);
  return 0;
}

void InitModule() {
  if (g_initialised) return;
  g_initialised = true;
  Buffer::InitModule();
  StringList::InitModule();
}

}  // namespace TextLoad
