// Reading whole text files into string lists, through the temporary Buffer heap entry
// "Load.tmp".
#pragma once

#include <cstdint>

#include "base/Buffer.h"

namespace TextLoad {

// Reads the file into the empty list, one text per line, lines cut at w - 1 characters
// (with wrap: w / 2 - 1, cut after the last blank or backslash). 0 on success, -1 when the
// entry is no empty list or the temporary entry or its block cannot be made, else the file
// layer's error.
int32_t LoadText(const char* path, int32_t high, Buffer::BufferEntry* list, int32_t w, bool wrap);
// Reads the whole file into the data block of the Block entry; the byte count, or -1 (no
// block) or the file layer's error (never 0 on failure).
int32_t LoadFile(const char* path, int32_t high, void*& data, Buffer::BufferEntry* block,
                 bool& ok);
// Appends the lines of the data to the list.
void SplitText(const char* data, int32_t count, Buffer::BufferEntry* list, int32_t w, bool wrap);
void InitModule();

}  // namespace TextLoad
