// Array primitives: plain C-linkage functions over whole sample arrays, and the shared
// scratch buffer.
//
// Common contract of every member:
//  - sources first, then the destination, then the count n (elements, not bytes, except for the
//    checksum sums whose length is in bytes), then parameters; non-array outputs come last;
//  - a null array or n <= 0 makes the member do nothing (result-returning members return 0);
//  - the destination may be the very source array (in place); only the moves support other
//    overlaps;
//  - a double factor or offset is applied in double and the result rounded once to the
//    destination type; float-by-float element operations work in single precision;
//  - integer results are truncated toward zero ("trunc") or rounded half away from zero as each
//    member says, and values that do not fit a 16-bit destination keep their low 16 bits unless a
//    limit flag clamps them; values beyond the 32-bit range are first clamped to it;
//  - exact gains 0, 1, -1 and an exact offset 0 take shortcuts (gain 0 does not read the source).
#pragma once

#include <cstdint>

extern "C" {

// Conversions.
void VecInt16ToFloat(const int16_t* src, float* dst, int32_t n);
void VecInt16ToDouble(const int16_t* src, double* dst, int32_t n);
void VecInt32ToFloat(const int32_t* src, float* dst, int32_t n);
void VecInt32ToDouble(const int32_t* src, double* dst, int32_t n);
void VecFloatToDouble(const float* src, double* dst, int32_t n);
void VecDoubleToFloat(const double* src, float* dst, int32_t n);
void DoubleToInt16(const double* src, int16_t* dst, int32_t n);
void FloatToInt16(const float* src, int16_t* dst, int32_t n);

// Scaled conversions.
void Int16ToFloatScaled(const int16_t* src, float* dst, int32_t n, double gain, int16_t offset);
void Int16ToInt32Scaled(const int16_t* src, int32_t* dst, int32_t n, double gain, double offset);
void Int32ToInt16Scaled(const int32_t* src, int16_t* dst, int32_t n, double gain, double offset);
void Int32ScaleOffset(const int32_t* src, int32_t* dst, int32_t n, double gain, double offset);
void FloatToInt32Scaled(const float* src, int32_t* dst, int32_t n, double gain, double offset);
void DoubleToInt16Scaled(const double* src, int16_t* dst, int32_t n, double gain, double offset);
void DoubleToInt32Scaled(const double* src, int32_t* dst, int32_t n, double gain, double offset);
void FloatToInt16Scaled(const float* src, int16_t* dst, int32_t n, double gain, double offset,
                        bool limit);
// Quotient in 64 bits, saturated to -32768..32767; divisor 0 fills 32767.
void DivInt32ToInt16(const int32_t* src, int16_t* dst, int32_t n, int32_t divisor);

// Moves and fills. The moves behave as a memory move and return dst.
void* VecMove16(const void* src, void* dst, int32_t n);
void* VecMove32(const void* src, void* dst, int32_t n);
void* VecMove64(const void* src, void* dst, int32_t n);
void VecCopyStrided16(const int16_t* src, int16_t* dst, int32_t n, int32_t srcStride,
                      int32_t dstStride);
void VecCopyStrided32(const int32_t* src, int32_t* dst, int32_t n, int32_t srcStride,
                      int32_t dstStride);
void FillInt16(int16_t* p, int32_t n, int16_t value);
void FillFloat(float* p, int32_t n, double value);
void FillDouble(double* p, int32_t n, double value);

// Element-wise arithmetic.
void AddFloat(const float* a, const float* b, float* out, int32_t n);
void SubFloat(const float* a, const float* b, float* out, int32_t n);
void MulFloat(const float* a, const float* b, float* out, int32_t n);
void DivFloat(const float* a, const float* b, float* out, int32_t n);
void AddInt16Float(const int16_t* a, const float* b, float* out, int32_t n);
void AddInt16Int32(const int16_t* a, const int32_t* b, int32_t* out, int32_t n);
void AddScaledFloat(const float* a, const float* b, float* out, int32_t n, double factor);
void ScalarDivFloat(const float* src, float* dst, int32_t n, double x);
void NegInt16(const int16_t* src, int16_t* dst, int32_t n);
void NegFloat(const float* src, float* dst, int32_t n);
void NegDouble(const double* src, double* dst, int32_t n);
void OffsetInt16(const int16_t* src, int16_t* dst, int32_t n, int16_t offset, bool limit);
void AddOffsetFloat(const float* src, float* dst, int32_t n, double offset);
void AddOffsetDouble(const double* src, double* dst, int32_t n, double offset);
void ScaleOffsetFloat(const float* src, float* dst, int32_t n, double gain, double offset);
void ScaleOffsetDouble(const double* src, double* dst, int32_t n, double gain, double offset);
void ScaleOffsetInt16(const int16_t* src, int16_t* dst, int32_t n, double gain, double offset,
                      bool limit);

// Block operations.
void VecBlockAverage(const float* src, float* dst, int32_t n, int32_t k, double gain,
                     double offset);
void VecBlockAverageDouble(const double* src, double* dst, int32_t n, int32_t k, double gain,
                           double offset);
void BlockAverageInt16(const int16_t* src, int16_t* dst, int32_t n, int32_t k);
// dst receives n * k points.
void UpsampleLinear(const float* src, float* dst, int32_t n, int32_t k);
// Both sort the caller's index list in place. Removal writes n minus the removed points,
// insertion n plus the inserted ones.
void RemovePointsFloat(const float* src, float* dst, int32_t n, int32_t* indices, int32_t m);
void InsertPointsFloat(const float* src, float* dst, int32_t n, int32_t* indices, int32_t m);
void SortInt32(int32_t* values, int32_t n);
int32_t IndexOfInt32(const int32_t* values, int32_t n, int32_t value);
// Non-finite values are not counted anywhere (NaN marks a missing value).
void HistogramFloat(const float* src, int32_t n, double offset, double binWidth, float* bins,
                    int32_t binCount, int32_t* below, int32_t* above);

// Reductions.
double SumInt16(const int16_t* p, int32_t n);
double MeanInt16(const int16_t* p, int32_t n);
double SumFloat(const float* p, int32_t n, bool finiteOnly);
double MeanFloat(const float* p, int32_t n, bool finiteOnly);
double MeanDouble(const double* p, int32_t n, bool finiteOnly);
double VarianceFloat(const float* p, int32_t n, double* mean);
double DotInt16(const int16_t* a, const int16_t* b, int32_t n);
double DotFloat(const float* a, const float* b, int32_t n);
void VecMinMaxInt16(const int16_t* p, int32_t n, int32_t* min, int32_t* max, int32_t* minIndex,
                    int32_t* maxIndex, bool allowZero);
void VecMinMaxFloat(const float* p, int32_t n, double* min, double* max, int32_t* minIndex,
                    int32_t* maxIndex, bool allowZero);
void VecMinMaxDouble(const double* p, int32_t n, double* min, double* max, int32_t* minIndex,
                     int32_t* maxIndex, bool allowZero);

// Checksums (length in bytes, little-endian words).
uint32_t SumBytes(const void* p, int32_t length);
uint32_t SumWords16(const void* p, int32_t length);
uint32_t SumWords32(const void* p, int32_t length);

// The shared scratch buffer: one zeroed block with an 8192-byte lead area before the usable
// bytes. The first successful allocation wins; later calls keep it. A size of zero or less, or
// one the machine cannot address, is refused and a failed allocation records no size: both
// return false.
bool ScratchBufferAlloc(int64_t size);
void* ScratchBuffer();
int64_t ScratchBufferSize();
int32_t ScratchBufferSize32();  // saturated at 2^31 - 1
void ScratchBufferFree();

}  // extern "C"
