// In-place radix-2 complex FFT on float arrays (real and imaginary parts apart). n must be a
// power of two; other counts and null arrays leave the data untouched. No scaling either way:
// Forward then Inverse gives n times the input.
#pragma once

#include <cstdint>

namespace FFT {

void InitModule();
void Forward(int32_t n, float* re, float* im);
void Inverse(int32_t n, float* re, float* im);

}  // namespace FFT
