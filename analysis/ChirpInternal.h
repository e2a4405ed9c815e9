#pragma once
// Shared by the two halves of the chirp module.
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
} // namespace detail

} // namespace ChirpTraces
