// Writing string lists to text files, through the temporary Buffer heap entry "Store.tmp".
#pragma once

#include <cstdint>

#include "base/Buffer.h"

namespace TextStore {

// Writes the texts, each followed by LF, as the whole file; clears the changed flag.
// 0 on success, -1 when the entry is no list, else the file layer's error.
int32_t SaveText(Buffer::BufferEntry* list, const char* path, int32_t high);
// Builds the file content from text `first` on in a fresh "Store.tmp" entry.
bool JoinLines(Buffer::BufferEntry* list, int32_t first, Buffer::BufferEntry*& tmp, void*& data,
               int32_t& size);
// Writes the Block entry's data block (its full size) as the file.
int32_t SaveBlock(Buffer::BufferEntry* block, const char* path, int32_t high);
void InitModule();

}  // namespace TextStore
