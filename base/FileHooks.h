// The calls of the core file layer that the runtime modules make, as a table of procedure
// variables. The program fills it at start-up with the file layer's core face; until then
// (and in the runtime's own tests) a plain filling over C stdio serves, with the same
// results and last-error values.
#pragma once

#include <cstdint>

namespace FileHooks {

// An open file. Made by open, given back by close.
using Handle = void*;

// Open modes (the file layer's flags).
constexpr uint16_t kRead = 0x0001;
constexpr uint16_t kWrite = 0x0002;

// Seek origins.
constexpr int kFromStart = 0;
constexpr int kFromEnd = 1;
constexpr int kFromCurrent = 2;

// Last-error values the runtime looks at.
constexpr int32_t kOk = 0;
constexpr int32_t kBadCall = -1;
constexpr int32_t kMissing = -2;
constexpr int32_t kEndOfFile = -38;
constexpr int32_t kEmptyName = -123;

struct Table {
  // Opens the named file (relative names against the current directory); null on failure.
  // kRead alone needs an existing file; kWrite alone creates or empties it; both open an
  // existing file for change or create it.
  Handle (*open)(const char* name, uint16_t mode);
  // Closes and releases the handle; null is ignored.
  void (*close)(Handle file);
  // Reads up to count bytes; count := bytes read, or -1.
  bool (*read)(Handle file, int32_t& count, void* buffer);
  // Reads one line into a buffer of count bytes (at most count - 1 characters, CR and LF
  // removed, NUL added); count := length + 1, or -1 (at the end: last error kEndOfFile).
  bool (*readLine)(Handle file, int32_t& count, char* buffer);
  // Writes the NUL-terminated text followed by CR LF.
  bool (*writeLine)(Handle file, const char* text);
  // Moves to origin + offset; a position outside the file is clamped and is an error.
  bool (*seek)(Handle file, int origin, int32_t offset);
  bool (*getPos)(Handle file, int32_t& position);
  bool (*getSize)(Handle file, int32_t& size);
  // Makes the file hold exactly count bytes of the buffer (count 0: an empty file).
  bool (*writeFile)(const char* name, int32_t count, const void* buffer);
  // Whether the file exists, and its size.
  bool (*fileLength)(const char* name, int32_t& size);
  int32_t (*lastError)();
  // The text of an error code, at most bound - 1 characters and a NUL.
  void (*errorText)(int32_t code, char* out, int32_t bound);
};

const Table& Get();
// Installs a filling; every entry must be set.
void Install(const Table& table);
// Back to the plain stdio filling.
void InstallDefault();

}  // namespace FileHooks
