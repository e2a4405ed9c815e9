// Byte-order-aware access to stored records and the byte-block primitives of the core.
//
// One field-list procedure per record type names each field as (offset in the stored
// record, address of the field in memory) through the accessor of the field's type; the
// accessor set chosen by Select decides whether the call reads the stored record natively,
// reads it byte-swapped, or writes it. Records are always stored little-endian.
#pragma once

#include <cstdint>

namespace ByteOrder {

enum Mode : int32_t { kReadNative = 0, kReadSwapped = 1, kWriteNative = 2 };

// Stores the record buffer and installs the accessor set of the mode (1 read swapped,
// 2 write native, any other value read native).
void Select(void* record, int32_t mode);
// Select with no buffer and mode 0.
void Reset();

// The accessor set, replaced as a whole by Select.
extern void (*Char)(int32_t offset, char* field);
extern void (*Boolean)(int32_t offset, bool* field);
extern void (*Byte)(int32_t offset, uint8_t* field);
extern void (*Short)(int32_t offset, int16_t* field);
extern void (*Word)(int32_t offset, uint16_t* field);
extern void (*Set16)(int32_t offset, uint16_t* field);
extern void (*Card16)(int32_t offset, uint16_t* field);
extern void (*Int)(int32_t offset, int32_t* field);
extern void (*Card)(int32_t offset, uint32_t* field);
extern void (*Real)(int32_t offset, float* field);
extern void (*LongReal)(int32_t offset, double* field);
extern void (*RealAsLongReal)(int32_t offset, double* field);  // stored as a 4-byte real
extern void (*Bytes)(int32_t offset, void* field, int32_t count);  // never swapped
extern void (*Words16)(int32_t offset, void* field, int32_t count);
extern void (*Words32)(int32_t offset, void* field, int32_t count);
extern void (*Words64)(int32_t offset, void* field, int32_t count);
extern void (*RealsAsLongReals)(int32_t offset, double* field, int32_t count);

// True when the first n bytes agree; false when either block is null; true for n <= 0.
bool EqualBytes(const void* a, const void* b, int64_t n);
// Sets n bytes; a null block is ignored.
void Fill(void* block, int64_t n, uint8_t value);
// Copies n bytes, overlap allowed; nothing for a null block, equal blocks or n <= 0.
void Move(const void* source, void* destination, int64_t n);

uint16_t Swap16(uint16_t v);
int16_t Swap16(int16_t v);
uint32_t Swap32(uint32_t v);
int32_t Swap32(int32_t v);
float SwapReal32(float v);
double SwapReal64(double v);
// Copy count items reversing the bytes of each (source and destination may be the same
// block); nothing for null blocks or count <= 0.
void Swap16Array(const void* source, void* destination, int64_t count);
void Swap32Array(const void* source, void* destination, int64_t count);
void Swap64Array(const void* source, void* destination, int64_t count);
// The matching array swap for item size 2, 4 or 8; other sizes do nothing.
void SwapArray(int32_t itemSize, const void* source, void* destination, int64_t count);

void InitModule();

}  // namespace ByteOrder
