// The wide-lane kernels behind the array primitives that convert to and from 16 bits, scale
// floats, sum 16-bit samples, look for the extremes of an array and sum the Gaussian filter's
// windows. Each is built once per instruction set; the widest one the processor runs is used
// unless a caller (a test, a benchmark) picks another. Every build gives the same bits as the
// element-by-element definitions in ArrayPrims.h and GaussFilter.h.
//
// The entry points take non-null arrays and n > 0, and no shortcut values: the primitives in
// ArrayPrims.cpp check their arguments and take their shortcuts before calling here.
#pragma once

#include <cstdint>

namespace ArrayKernels {

enum class Isa : int32_t { Baseline = 0, Avx2 = 1, Avx512 = 2 };
constexpr int32_t kIsaCount = 3;
const char* IsaName(Isa isa);

bool Supported(Isa isa);
Isa Best();
Isa Current();
// Every later call uses the build for `isa`; refused (false, nothing changed) when the
// processor lacks it.
bool Use(Isa isa);

void FloatToInt16(const float* src, int16_t* dst, int32_t n);
void DoubleToInt16(const double* src, int16_t* dst, int32_t n);
void FloatToInt16Scaled(const float* src, int16_t* dst, int32_t n, double gain, double offset,
                        bool limit);
void DoubleToInt16Scaled(const double* src, int16_t* dst, int32_t n, double gain,
                         double offset);

// gain * src + offset in double, rounded once to float. An offset of exactly 0 is not added.
void Int16ToFloatScaled(const int16_t* src, float* dst, int32_t n, double gain, double offset);
// gain * src + offset in double, truncated: with `limit` clamped to -32768..32767 first,
// otherwise clamped to the 32-bit range and cut to its low 16 bits; NaN gives 0.
void ScaleOffsetInt16(const int16_t* src, int16_t* dst, int32_t n, double gain, double offset,
                      bool limit);
// gain * src + offset in double, rounded once to float. An offset of exactly 0 is not added.
void ScaleOffsetFloat(const float* src, float* dst, int32_t n, double gain, double offset);
// The exact sum.
int64_t SumInt16(const int16_t* p, int32_t n);

// The extremes and the first index of each; with nothing to use (every value skipped) both
// extremes are p[0] at index 0.
void MinMaxInt16(const int16_t* p, int32_t n, bool allowZero, int32_t* lo, int32_t* hi,
                 int32_t* iLo, int32_t* iHi);
void MinMaxFloat(const float* p, int32_t n, bool allowZero, double* lo, double* hi, int32_t* iLo,
                 int32_t* iHi);
void MinMaxDouble(const double* p, int32_t n, bool allowZero, double* lo, double* hi,
                  int32_t* iLo, int32_t* iHi);

// The Gaussian filter's full-window outputs begin .. end - 1: each w[n]·x[i], then
// w[n + j]·x[i - j] for j = 1 .. n, then w[n - j]·x[i + j] for j = 1 .. s, added in that order
// in double and rounded once to the array's type. x[begin - n] .. x[end - 1 + s] are read.
void WindowSums(const float* x, float* dst, int32_t begin, int32_t end, const double* w,
                int32_t n, int32_t s);
void WindowSums(const double* x, double* dst, int32_t begin, int32_t end, const double* w,
                int32_t n, int32_t s);

}  // namespace ArrayKernels
