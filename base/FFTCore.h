// The in-place radix-2 complex FFT shared by FFT (float) and SpectrumFFT (double). The twiddle
// factors come from tables computed once per stage (in double, rounded once for the float
// tables); the butterflies compute in the element type, so the float transform runs at the
// full width of the vector unit.
#pragma once

#include <cstdint>

namespace FFTCore {

inline bool PowerOfTwo(int32_t n) { return n > 0 && (n & (n - 1)) == 0; }

// sign -1: X[k] = sum x[t] exp(-2 pi i k t / n); +1 the inverse without scaling. Does nothing
// unless n is a power of two and both arrays are given.
bool Transform(int32_t n, float* re, float* im, int sign);
bool Transform(int32_t n, double* re, double* im, int sign);

}  // namespace FFTCore
