#pragma once
// Shared by the two halves of the chirp module.
#include "base/Buffer.h"

#include <cstdint>

namespace ChirpTraces {

// x rounded to the nearest 32-bit integer, halves away from zero; false when out of range.
bool RoundChecked(double x, int32_t& out);
bool ChirpOn();
void WriteError(const char* text);
// A message box, and one after a beep.
void Ok(const char* text);
void BeepAndOk(const char* text);

namespace detail {
// Forgets the analysis buffer's bookkeeping; with release also gives its memory back.
void ForgetBuffers(bool release);

// A named Buffer heap entry of the module that holds `floats` zeroed 4-byte reals: kept while
// it is large enough, else made anew (its memory given back first). Null, with nothing held,
// when the heap cannot give it or the size does not fit one entry.
struct HeapFloats {
    const char* name;
    Buffer::BufferEntry* entry = nullptr;
    float* data = nullptr;
    int64_t capacity = 0;   // floats
};
float* Hold(HeapFloats& h, int64_t floats);
void Release(HeapFloats& h);
} // namespace detail

} // namespace ChirpTraces
