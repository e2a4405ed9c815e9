/*
 * Holds the current table of file calls and a default filling of it over C stdio. The default
 * calls share one last-error value, which a later call may overwrite, so it has to be read right
 * after a failure. Under this filling a handle is a FILE pointer, so the table should be exchanged
 * only while no file is open.
 */
#include "base/FileHooks.h"
#include "base/LinkRegister.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace FileHooks {
namespace {

int32_t g_lastError = -1;

int32_t FromErrno(int e) {
  switch (e) {
    case ENOENT: case ENOTDIR: return kMissing;
    case EACCES: case EPERM: return 13;
    case ENOSPC: case EFBIG: return 2;
    default: return 8;
  }
}

FILE* AsFile(Handle h) { return static_cast<FILE*>(h); }

Handle PlainOpen(const char* name, uint16_t mode) {
  g_lastError = kOk;
  if (!name || !*name) { g_lastError = kEmptyName; return nullptr; }
  // Bit 0x0008 counts as a request to write, the same as kWrite.
  const bool rd = mode & kRead, wr = mode & (kWrite | 0x0008);
  if (!rd && !wr) { g_lastError = kBadCall; return nullptr; }
  FILE* f = nullptr;
  if (rd && wr) {
    // r+b keeps the existing contents, while w+b would empty them, so the latter is tried only
    // when the file does not exist.
    f = std::fopen(name, "r+b");
    if (!f && errno == ENOENT) f = std::fopen(name, "w+b");
  } else {
    f = std::fopen(name, rd ? "rb" : "wb");
  }
  if (!f) g_lastError = FromErrno(errno);
  return f;
}

void PlainClose(Handle h) {
  // fclose flushes buffered output, so a late write failure shows up here. Success leaves an
  // earlier last error in place.
  if (h && std::fclose(AsFile(h)) != 0) g_lastError = FromErrno(errno);
}

bool PlainRead(Handle h, int32_t& count, void* buffer) {
  g_lastError = kOk;
  if (!h || count <= 0 || !buffer) { g_lastError = kBadCall; count = -1; return false; }
  const size_t n = std::fread(buffer, 1, static_cast<size_t>(count), AsFile(h));
  // The end of the file is a success with count 0, not kEndOfFile; only a stream error with
  // nothing read fails.
  if (n == 0 && std::ferror(AsFile(h))) { g_lastError = 1; count = -1; return false; }
  count = static_cast<int32_t>(n);
  return true;
}

bool PlainReadLine(Handle h, int32_t& count, char* buffer) {
  g_lastError = kOk;
  if (!h || count <= 0 || !buffer) { g_lastError = kBadCall; count = -1; return false; }
  FILE* f = AsFile(h);
  int32_t n = 0;
  bool any = false;
  int c;
  // One place is kept for the NUL; a longer line is delivered in pieces by successive calls.
  while (n < count - 1 && (c = std::fgetc(f)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (c != '\r') buffer[n++] = static_cast<char>(c);
  }
  buffer[n] = '\0';
  // This separates an empty line, which succeeds with count 1, from the end of the file.
  if (!any) {
    g_lastError = std::ferror(f) ? 1 : kEndOfFile;
    count = -1;
    return false;
  }
  count = n + 1;
  return true;
}

bool PlainWriteLine(Handle h, const char* text) {
  g_lastError = kOk;
  if (!h || !text) { g_lastError = kBadCall; return false; }
  const size_t n = std::strlen(text);
  if (std::fwrite(text, 1, n, AsFile(h)) != n || std::fwrite("\r\n", 1, 2, AsFile(h)) != 2) {
    g_lastError = 2;
    return false;
  }
  return true;
}

bool PlainGetSize(Handle h, int32_t& size);

bool PlainSeek(Handle h, int origin, int32_t offset) {
  g_lastError = kOk;
  if (!h) { g_lastError = kBadCall; return false; }
  int32_t size = 0;
  if (!PlainGetSize(h, size)) return false;
  long base = 0;
  if (origin == kFromEnd) base = size;
  else if (origin == kFromCurrent) base = std::ftell(AsFile(h));
  else if (origin != kFromStart) { g_lastError = -1000040; return false; }
  long long pos = static_cast<long long>(base) + offset;
  if (pos < 0 || pos > size) {
    // In a file of 100 bytes, a target of 110 becomes 100. The move is still made and can return
    // true, so the clamping shows only in last error 11.
    pos = pos < 0 ? 0 : size;
    g_lastError = 11;
  }
  const bool ok = std::fseek(AsFile(h), static_cast<long>(pos), SEEK_SET) == 0;
  if (!ok) g_lastError = 11;
  return ok;
}

bool PlainGetPos(Handle h, int32_t& position) {
  g_lastError = kOk;
  position = -1;
  if (!h) { g_lastError = kBadCall; return false; }
  const long p = std::ftell(AsFile(h));
  if (p < 0 || p > INT32_MAX) { g_lastError = 11; return false; }
  position = static_cast<int32_t>(p);
  return true;
}

bool PlainGetSize(Handle h, int32_t& size) {
  size = -1;
  if (!h) { g_lastError = kBadCall; return false; }
  // fstat does not see bytes still in the stdio buffer, so they are flushed first.
  std::fflush(AsFile(h));
  struct stat st;
  if (fstat(fileno(AsFile(h)), &st) != 0 || st.st_size > INT32_MAX) { g_lastError = 3; return false; }
  size = static_cast<int32_t>(st.st_size);
  return true;
}

bool PlainWriteFile(const char* name, int32_t count, const void* buffer) {
  if (count < 0 || (count > 0 && !buffer)) { g_lastError = kBadCall; return false; }
  Handle h = PlainOpen(name, kWrite);
  if (!h) return false;
  bool ok = count == 0 || std::fwrite(buffer, 1, static_cast<size_t>(count), AsFile(h)) ==
                              static_cast<size_t>(count);
  // The data may reach the file only at fclose, so its result decides success as well.
  if (std::fclose(AsFile(h)) != 0) ok = false;
  if (!ok) g_lastError = 2;
  return ok;
}

bool PlainFileLength(const char* name, int32_t& size) {
  g_lastError = kOk;
  size = 0;
  if (!name || !*name) { g_lastError = kEmptyName; return false; }
  struct stat st;
  if (stat(name, &st) != 0) { g_lastError = kMissing; return false; }
  // A larger file is reported as INT32_MAX here, where PlainGetSize fails instead.
  size = st.st_size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(st.st_size);
  return true;
}

int32_t PlainLastError() { return g_lastError; }

void PlainErrorText(int32_t code, char* out, int32_t bound) {
  if (!out || bound <= 0) return;
  const char* text = "unknown error";
  switch (code) {
    case kOk: text = "no error"; break;
    case kBadCall: text = "bad call"; break;
    case kMissing: text = "file not found"; break;
    case kEndOfFile: text = "end of file"; break;
    case kEmptyName: text = "empty file name"; break;
    case 1: text = "read error"; break;
    case 2: text = "write error"; break;
    case 11: text = "position error"; break;
    case 13: text = "permission denied"; break;
    default: break;
  }
  std::snprintf(out, static_cast<size_t>(bound), "%s", text);
}

// The entries are matched by position and must follow the order of the fields in Table.
const Table kPlain = {PlainOpen,   PlainClose,   PlainRead,      PlainReadLine,
                      PlainWriteLine, PlainSeek, PlainGetPos,    PlainGetSize,
                      PlainWriteFile, PlainFileLength, PlainLastError, PlainErrorText};

Table g_table = kPlain;

}  // namespace

// The reference stays valid across Install and then shows the new entries, because the table is
// assigned in place.
const Table& Get() { return g_table; }
QG_LINK_TABLE_OVER("FileHooks", &g_table, &kPlain,
                   open, close, read, readLine, writeLine, seek, getPos, getSize, writeFile, fileLength,
                   lastError, errorText);
void Install(const Table& table) { g_table = table; }
void InstallDefault() { g_table = kPlain; }

}  // namespace FileHooks
