// The FFT of FFT.h on double arrays. Both return n, or 0 when the data were left untouched
// (n not a power of two, null arrays).
#pragma once

#include <cstdint>

namespace SpectrumFFT {

void InitModule();
int32_t Forward(int32_t n, double* re, double* im);
int32_t Inverse(int32_t n, double* re, double* im);

}  // namespace SpectrumFFT
