#pragma once
// Small byte helpers the trees need until the shared base helpers exist.
#include <QByteArray>
#include <cstdint>

namespace TreeBytes {

// Sum modulo 2^32 of the block's whole little-endian 32-bit words plus the 1 to 3 tail bytes
// (1: + that byte; 2: + their 16-bit word; 3: + that word + the third byte); 0 for null or 0.
uint32_t SumWords32(const void* block, int32_t length);

// The NUL-terminated Latin-1 field (at most `capacity` bytes) as the bytes it holds, the form
// SetChars takes back; a window shows them with Tree::labelString.
QByteArray CharsToText(const char* field, int capacity);

// Copies at most capacity - 1 bytes of the text into the field and zero-fills the rest.
void SetChars(char* field, int capacity, const QByteArray& text);

} // namespace TreeBytes
