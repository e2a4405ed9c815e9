#include "base/ArrayPrims.h"

#include "base/ArrayKernels.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The loops are written for the vectoriser: contiguous, no per-sample branches or calls,
// saturation by clamping. Hot members are built three times, for any x86-64, for AVX2 and for
// AVX-512, and the loader picks the widest the processor has. Every build gives the same bits: no
// fused multiply-add (the file is built without contraction) and no reordered sums. The
// conversions to and from 16 bits, the float scaling, the 16-bit sum and the minimum and maximum
// searches are wide-lane kernels of their own (ArrayKernels), which these members call after
// checking their arguments and taking their shortcuts.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__linux__)
#define QG_KERNEL __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#else
#define QG_KERNEL
#endif
// Helpers are inlined into each build of their caller so that they use its instruction set.
#define QG_INLINE inline __attribute__((always_inline))

namespace {

// Rounding and integer conversion helpers (the scalar routines of the runtime, kept private
// here so that the primitives stand on their own).
inline double RoundHalfAway(double x) { return x >= 0 ? std::floor(x + 0.5) : std::ceil(x - 0.5); }

// Clamps to the signed 32-bit range before converting; NaN gives 0. Branch-free: the clamps
// compile to min/max and the NaN test to a mask.
QG_INLINE int32_t ToInt32(double x) {
  double v = x > -2147483648.0 ? x : -2147483648.0;
  v = v < 2147483647.0 ? v : 2147483647.0;
  const int32_t i = static_cast<int32_t>(v);  // truncates toward zero
  return x == x ? i : 0;
}

QG_INLINE int16_t Low16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }
QG_INLINE int16_t Low16Of(double x) { return Low16(ToInt32(x)); }

// Low 16 bits of RoundHalfAway(x), branch-free so that the loops vectorise: for x >= 0,
// floor(x + 0.5) equals trunc(x + 0.5), and for x < 0 ceil(x - 0.5) equals trunc(x - 0.5); the
// conversion truncates. Clamping to the 32-bit range first keeps the conversion defined (NaN
// lands on -2^31, whose low 16 bits are 0 as before).
QG_INLINE int32_t Round32(double x) {
  double v = x + std::copysign(0.5, x);
  v = v > -2147483648.0 ? v : -2147483648.0;
  v = v < 2147483647.0 ? v : 2147483647.0;
  return static_cast<int32_t>(v);
}
QG_INLINE int32_t RoundToInt32(double x) { return x == x ? Round32(x) : 0; }

// Limits: at or below -32768 gives -32768, at or above 32767 gives 32767. The clamps keep NaN.
QG_INLINE double Limit16(double v) {
  v = v < -32768.0 ? -32768.0 : v;
  return v > 32767.0 ? 32767.0 : v;
}
QG_INLINE int16_t Clamp16(int32_t v) {
  v = v < -32768 ? -32768 : v;
  return static_cast<int16_t>(v > 32767 ? 32767 : v);
}
inline int16_t Clamp16(int64_t v) {
  return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}

inline bool Bad(const void* p, int32_t n) { return p == nullptr || n <= 0; }
inline bool Bad(const void* a, const void* b, int32_t n) { return !a || !b || n <= 0; }
inline bool Bad(const void* a, const void* b, const void* c, int32_t n) {
  return !a || !b || !c || n <= 0;
}

inline bool IsFinite(double x) { return std::isfinite(x); }

template <typename T>
void CopyIfDifferent(const T* src, T* dst, int32_t n) {
  if (src != dst) std::memmove(dst, src, static_cast<size_t>(n) * sizeof(T));
}

// Float and double share the scale-and-offset family.
template <typename T>
QG_INLINE void AddOffsetT(const T* src, T* dst, int32_t n, double offset) {
  if (Bad(src, dst, n)) return;
  if (offset == 0) {
    CopyIfDifferent(src, dst, n);
    return;
  }
  for (int32_t i = 0; i < n; ++i) dst[i] = static_cast<T>(src[i] + offset);
}

template <typename T>
QG_INLINE void ScaleOffsetT(const T* src, T* dst, int32_t n, double gain, double offset) {
  if (Bad(src, dst, n)) return;
  if (gain == 0) {
    const T v = static_cast<T>(offset);
    for (int32_t i = 0; i < n; ++i) dst[i] = v;
  } else if (gain == 1) {
    AddOffsetT(src, dst, n, offset);
  } else if (gain == -1) {
    if (offset == 0)
      for (int32_t i = 0; i < n; ++i) dst[i] = -src[i];
    else
      for (int32_t i = 0; i < n; ++i) dst[i] = static_cast<T>(offset - src[i]);
  } else if (offset == 0) {
    for (int32_t i = 0; i < n; ++i) dst[i] = static_cast<T>(src[i] * gain);
  } else {
    for (int32_t i = 0; i < n; ++i) dst[i] = static_cast<T>(src[i] * gain + offset);
  }
}

template <typename T>
QG_INLINE void BlockAverageT(const T* src, T* dst, int32_t n, int32_t k, double gain, double offset) {
  if (Bad(src, dst, n) || k <= 0 || k > n || n % k != 0) return;
  if (k == 1) {
    ScaleOffsetT(src, dst, n, gain, offset);
    return;
  }
  const double factor = gain / k;
  const int32_t blocks = n / k;
  for (int32_t b = 0; b < blocks; ++b) {
    double sum = 0;
    const T* p = src + static_cast<int64_t>(b) * k;
    for (int32_t j = 0; j < k; ++j) sum += p[j];
    dst[b] = static_cast<T>(factor * sum + offset);  // dst[b] lies at or before the block read
  }
}

template <typename T>
double MeanT(const T* p, int32_t n, bool finiteOnly) {
  if (Bad(p, n)) return 0;
  double sum = 0;
  int64_t used = 0;
  if (finiteOnly) {
    for (int32_t i = 0; i < n; ++i)
      if (IsFinite(p[i])) {
        sum += p[i];
        ++used;
      }
    if (used == 0) return std::numeric_limits<double>::quiet_NaN();
  } else {
    for (int32_t i = 0; i < n; ++i) sum += p[i];
    used = n;
  }
  return sum / static_cast<double>(used);
}

// The outputs the caller asked for; the indices are 0 when there is nothing to search.
template <typename T, typename R, typename Kernel>
void MinMaxT(const T* p, int32_t n, R* min, R* max, int32_t* minIndex, int32_t* maxIndex,
             bool allowZero, Kernel kernel) {
  if (minIndex) *minIndex = 0;
  if (maxIndex) *maxIndex = 0;
  if (Bad(p, n)) return;
  R lo, hi;
  int32_t iLo, iHi;
  kernel(p, n, allowZero, &lo, &hi, &iLo, &iHi);
  if (min) *min = lo;
  if (max) *max = hi;
  if (minIndex) *minIndex = iLo;
  if (maxIndex) *maxIndex = iHi;
}

inline uint32_t Le16(const unsigned char* b) { return b[0] | (uint32_t(b[1]) << 8); }
inline uint32_t Le32(const unsigned char* b) {
  return b[0] | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

// The bins are counted as 32-bit integers in the float array itself and converted at the end,
// so that counts above 2^24 stay exact while counting.
inline void BinIncrement(float* bin) {
  int32_t c;
  std::memcpy(&c, bin, sizeof c);
  ++c;
  std::memcpy(bin, &c, sizeof c);
}

constexpr int64_t kScratchLead = 8192;
struct Scratch {
  unsigned char* block = nullptr;
  int64_t size = 0;
  bool allocated = false;
} gScratch;

}  // namespace

extern "C" {

// ---------------------------------------------------------------- conversions

QG_KERNEL void VecInt16ToFloat(const int16_t* src, float* dst, int32_t n) {
  if (Bad(src, dst, n)) return;
  for (int32_t i = 0; i < n; ++i) dst[i] = src[i];
}

QG_KERNEL void VecInt16ToDouble(const int16_t* src, double* dst, int32_t n) {
  if (Bad(src, dst, n)) return;
  for (int32_t i = 0; i < n; ++i) dst[i] = src[i];
}

QG_KERNEL void VecInt32ToFloat(const int32_t* src, float* dst, int32_t n) {
  if (Bad(src, dst, n)) return;
  for (int32_t i = 0; i < n; ++i) dst[i] = static_cast<float>(src[i]);
}

QG_KERNEL void VecInt32ToDouble(const int32_t* src, double* dst, int32_t n) {
  if (Bad(src, dst, n)) return;
  for (int32_t i = 0; i < n; ++i) dst[i] = src[i];
}

QG_KERNEL void VecFloatToDouble(const float* src, double* dst, int32_t n) {
  if (Bad(src, dst, n)) return;
  for (int32_t i = 0; i < n; ++i) dst[i] = src[i];
}

QG_KERNEL void VecDoubleToFloat(const double* src, float* dst, int32_t n) {
  if (Bad(src, dst, n)) return;
  for (int32_t i = 0; i < n; ++i) dst[i] = static_cast<float>(src[i]);
}

void DoubleToInt16(const double* src, int16_t* dst, int32_t n) {
  if (Bad(src, dst, n)) return;
  ArrayKernels::DoubleToInt16(src, dst, n);
}

void FloatToInt16(const float* src, int16_t* dst, int32_t n) {
  if (Bad(src, dst, n)) return;
  ArrayKernels::FloatToInt16(src, dst, n);
}

// ---------------------------------------------------------------- scaled conversions

QG_KERNEL void Int16ToFloatScaled(const int16_t* src, float* dst, int32_t n, double gain, int16_t offset) {
  if (Bad(src, dst, n)) return;
  if (gain == 0) {
    for (int32_t i = 0; i < n; ++i) dst[i] = offset;
  } else if (gain == 1) {
    for (int32_t i = 0; i < n; ++i) dst[i] = static_cast<float>(int32_t(offset) + src[i]);
  } else if (gain == -1) {
    for (int32_t i = 0; i < n; ++i) dst[i] = static_cast<float>(int32_t(offset) - src[i]);
  } else {
    ArrayKernels::Int16ToFloatScaled(src, dst, n, gain, offset);
  }
}

QG_KERNEL void Int16ToInt32Scaled(const int16_t* src, int32_t* dst, int32_t n, double gain, double offset) {
  if (Bad(src, dst, n)) return;
  for (int32_t i = 0; i < n; ++i) dst[i] = ToInt32(src[i] * gain + offset);
}

QG_KERNEL void Int32ToInt16Scaled(const int32_t* src, int16_t* dst, int32_t n, double gain, double offset) {
  if (Bad(src, dst, n)) return;
  for (int32_t i = 0; i < n; ++i) dst[i] = Low16Of(src[i] * gain + offset);
}

QG_KERNEL void Int32ScaleOffset(const int32_t* src, int32_t* dst, int32_t n, double gain, double offset) {
  if (Bad(src, dst, n)) return;
  if (gain == 1 && offset == 0) {
    CopyIfDifferent(src, dst, n);
    return;
  }
  for (int32_t i = 0; i < n; ++i) dst[i] = ToInt32(src[i] * gain + offset);
}

QG_KERNEL void FloatToInt32Scaled(const float* src, int32_t* dst, int32_t n, double gain, double offset) {
  if (Bad(src, dst, n)) return;
  if (gain == 0) {
    const int32_t v = ToInt32(RoundHalfAway(offset));
    for (int32_t i = 0; i < n; ++i) dst[i] = v;
    return;
  }
  for (int32_t i = 0; i < n; ++i) dst[i] = RoundToInt32(src[i] * gain + offset);
}

void DoubleToInt16Scaled(const double* src, int16_t* dst, int32_t n, double gain, double offset) {
  if (Bad(src, dst, n)) return;
  if (gain == 0) {
    const int16_t v = Low16Of(RoundHalfAway(offset));
    for (int32_t i = 0; i < n; ++i) dst[i] = v;
    return;
  }
  ArrayKernels::DoubleToInt16Scaled(src, dst, n, gain, offset);
}

QG_KERNEL void DoubleToInt32Scaled(const double* src, int32_t* dst, int32_t n, double gain, double offset) {
  if (Bad(src, dst, n)) return;
  if (gain == 0) {
    const int32_t v = ToInt32(RoundHalfAway(offset));
    for (int32_t i = 0; i < n; ++i) dst[i] = v;
    return;
  }
  for (int32_t i = 0; i < n; ++i) dst[i] = RoundToInt32(gain * src[i] + offset);
}

void FloatToInt16Scaled(const float* src, int16_t* dst, int32_t n, double gain, double offset,
                        bool limit) {
  if (Bad(src, dst, n)) return;
  if (gain == 0) {
    const int16_t v = Low16Of(RoundHalfAway(offset));
    for (int32_t i = 0; i < n; ++i) dst[i] = v;
    return;
  }
  ArrayKernels::FloatToInt16Scaled(src, dst, n, gain, offset, limit);
}

void DivInt32ToInt16(const int32_t* src, int16_t* dst, int32_t n, int32_t divisor) {
  if (Bad(src, dst, n)) return;
  if (divisor == 0) {
    FillInt16(dst, n, 32767);
    return;
  }
  const int64_t d = divisor;
  for (int32_t i = 0; i < n; ++i) dst[i] = Clamp16(int64_t(src[i]) / d);
}

// ---------------------------------------------------------------- moves and fills

void* VecMove16(const void* src, void* dst, int32_t n) {
  if (!Bad(src, dst, n) && src != dst) std::memmove(dst, src, size_t(n) * 2);
  return dst;
}

void* VecMove32(const void* src, void* dst, int32_t n) {
  if (!Bad(src, dst, n) && src != dst) std::memmove(dst, src, size_t(n) * 4);
  return dst;
}

void* VecMove64(const void* src, void* dst, int32_t n) {
  if (!Bad(src, dst, n) && src != dst) std::memmove(dst, src, size_t(n) * 8);
  return dst;
}

void VecCopyStrided16(const int16_t* src, int16_t* dst, int32_t n, int32_t srcStride,
                      int32_t dstStride) {
  if (Bad(src, dst, n)) return;
  for (int64_t i = 0; i < n; ++i) dst[i * dstStride] = src[i * srcStride];
}

void VecCopyStrided32(const int32_t* src, int32_t* dst, int32_t n, int32_t srcStride,
                      int32_t dstStride) {
  if (Bad(src, dst, n)) return;
  for (int64_t i = 0; i < n; ++i) dst[i * dstStride] = src[i * srcStride];
}

QG_KERNEL void FillInt16(int16_t* p, int32_t n, int16_t value) {
  if (Bad(p, n)) return;
  for (int32_t i = 0; i < n; ++i) p[i] = value;
}

QG_KERNEL void FillFloat(float* p, int32_t n, double value) {
  if (Bad(p, n)) return;
  const float v = static_cast<float>(value);
  for (int32_t i = 0; i < n; ++i) p[i] = v;
}

QG_KERNEL void FillDouble(double* p, int32_t n, double value) {
  if (Bad(p, n)) return;
  for (int32_t i = 0; i < n; ++i) p[i] = value;
}

// ---------------------------------------------------------------- element-wise arithmetic

QG_KERNEL void AddFloat(const float* a, const float* b, float* out, int32_t n) {
  if (Bad(a, b, out, n)) return;
  for (int32_t i = 0; i < n; ++i) out[i] = a[i] + b[i];
}

QG_KERNEL void SubFloat(const float* a, const float* b, float* out, int32_t n) {
  if (Bad(a, b, out, n)) return;
  for (int32_t i = 0; i < n; ++i) out[i] = a[i] - b[i];
}

QG_KERNEL void MulFloat(const float* a, const float* b, float* out, int32_t n) {
  if (Bad(a, b, out, n)) return;
  for (int32_t i = 0; i < n; ++i) out[i] = a[i] * b[i];
}

QG_KERNEL void DivFloat(const float* a, const float* b, float* out, int32_t n) {
  if (Bad(a, b, out, n)) return;
  for (int32_t i = 0; i < n; ++i) out[i] = a[i] / b[i];
}

QG_KERNEL void AddInt16Float(const int16_t* a, const float* b, float* out, int32_t n) {
  if (Bad(a, b, out, n)) return;
  for (int32_t i = 0; i < n; ++i) out[i] = a[i] + b[i];
}

QG_KERNEL void AddInt16Int32(const int16_t* a, const int32_t* b, int32_t* out, int32_t n) {
  if (Bad(a, b, out, n)) return;
  // Wraps like the 32-bit sum it is; computed unsigned to keep the wrap defined.
  for (int32_t i = 0; i < n; ++i)
    out[i] = static_cast<int32_t>(static_cast<uint32_t>(b[i]) + static_cast<uint32_t>(a[i]));
}

QG_KERNEL void AddScaledFloat(const float* a, const float* b, float* out, int32_t n, double factor) {
  if (Bad(a, b, out, n)) return;
  if (factor == 0) {
    CopyIfDifferent(b, out, n);
  } else if (factor == 1) {
    AddFloat(a, b, out, n);
  } else if (factor == -1) {
    SubFloat(b, a, out, n);
  } else {
    for (int32_t i = 0; i < n; ++i) out[i] = b[i] + static_cast<float>(factor * a[i]);
  }
}

QG_KERNEL void ScalarDivFloat(const float* src, float* dst, int32_t n, double x) {
  if (Bad(src, dst, n)) return;
  for (int32_t i = 0; i < n; ++i) dst[i] = static_cast<float>(x / src[i]);
}

QG_KERNEL void NegInt16(const int16_t* src, int16_t* dst, int32_t n) {
  if (Bad(src, dst, n)) return;
  for (int32_t i = 0; i < n; ++i) dst[i] = Low16(-int32_t(src[i]));
}

QG_KERNEL void NegFloat(const float* src, float* dst, int32_t n) {
  if (Bad(src, dst, n)) return;
  for (int32_t i = 0; i < n; ++i) dst[i] = -src[i];
}

QG_KERNEL void NegDouble(const double* src, double* dst, int32_t n) {
  if (Bad(src, dst, n)) return;
  for (int32_t i = 0; i < n; ++i) dst[i] = -src[i];
}

QG_KERNEL void OffsetInt16(const int16_t* src, int16_t* dst, int32_t n, int16_t offset, bool limit) {
  if (Bad(src, dst, n)) return;
  if (offset == 0) {
    CopyIfDifferent(src, dst, n);
  } else if (limit) {
    int32_t i = 0;
#if defined(__SSE2__)
    // The clamped sum is the processor's saturating 16-bit addition, which the vectoriser does
    // not find in the loop below (eight operations per register there). Both registers of a
    // step are read before either is written, so in place is safe; a destination that starts
    // less than a step after its source takes the loop below, element by element.
    if (dst == src || uintptr_t(dst) - uintptr_t(src) >= 32) {
      const __m128i o = _mm_set1_epi16(offset);
      for (; i + 16 <= n; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_adds_epi16(a, o));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 8), _mm_adds_epi16(b, o));
      }
    }
#endif
    // The clamped sum, worked in 16-bit lanes (twice as many per register as widening to 32
    // bits would give): the wrapped sum overflowed exactly when its sign differs from both
    // operands', and then it saturates toward the source's sign, which the offset shares.
    const uint16_t o = static_cast<uint16_t>(offset);
    for (; i < n; ++i) {
      const int16_t a = src[i];
      const int16_t s = static_cast<int16_t>(static_cast<uint16_t>(a) + o);
      const int16_t rail = static_cast<int16_t>((a >> 15) ^ 0x7FFF);
      dst[i] = static_cast<int16_t>((a ^ s) & (offset ^ s)) < 0 ? rail : s;
    }
  } else {
    for (int32_t i = 0; i < n; ++i) dst[i] = Low16(int32_t(src[i]) + offset);
  }
}

QG_KERNEL void AddOffsetFloat(const float* src, float* dst, int32_t n, double offset) {
  AddOffsetT(src, dst, n, offset);
}

QG_KERNEL void AddOffsetDouble(const double* src, double* dst, int32_t n, double offset) {
  AddOffsetT(src, dst, n, offset);
}

QG_KERNEL void ScaleOffsetFloat(const float* src, float* dst, int32_t n, double gain, double offset) {
  if (Bad(src, dst, n)) return;
  if (gain == 0 || gain == 1 || gain == -1)
    ScaleOffsetT(src, dst, n, gain, offset);
  else
    ArrayKernels::ScaleOffsetFloat(src, dst, n, gain, offset);
}

QG_KERNEL void ScaleOffsetDouble(const double* src, double* dst, int32_t n, double gain, double offset) {
  ScaleOffsetT(src, dst, n, gain, offset);
}

void ScaleOffsetInt16(const int16_t* src, int16_t* dst, int32_t n, double gain, double offset,
                      bool limit) {
  if (Bad(src, dst, n)) return;
  if (limit && gain != 0) {  // the limited sum takes the offset as it is, with no shortcut
    ArrayKernels::ScaleOffsetInt16(src, dst, n, gain, offset, true);
    return;
  }
  const int16_t r = Low16Of(RoundHalfAway(offset));
  if (gain == 0) {
    FillInt16(dst, n, r);
  } else if (gain == 1) {
    OffsetInt16(src, dst, n, r, false);
  } else if (gain == -1) {
    if (r == 0)
      NegInt16(src, dst, n);
    else
      for (int32_t i = 0; i < n; ++i) dst[i] = Low16(int32_t(r) - src[i]);
  } else {
    // An offset that rounds to 0 is not added at all.
    ArrayKernels::ScaleOffsetInt16(src, dst, n, gain, r != 0 ? offset : 0.0, false);
  }
}

// ---------------------------------------------------------------- block operations

void VecBlockAverage(const float* src, float* dst, int32_t n, int32_t k, double gain,
                     double offset) {
  BlockAverageT(src, dst, n, k, gain, offset);
}

void VecBlockAverageDouble(const double* src, double* dst, int32_t n, int32_t k, double gain,
                           double offset) {
  BlockAverageT(src, dst, n, k, gain, offset);
}

void BlockAverageInt16(const int16_t* src, int16_t* dst, int32_t n, int32_t k) {
  if (Bad(src, dst, n) || k <= 0) return;
  if (k == 1) {
    CopyIfDifferent(src, dst, n);
    return;
  }
  const int32_t blocks = n / k;
  for (int32_t b = 0; b < blocks; ++b) {
    int64_t sum = 0;
    const int16_t* p = src + static_cast<int64_t>(b) * k;
    for (int32_t j = 0; j < k; ++j) sum += p[j];
    dst[b] = static_cast<int16_t>(sum / k);  // a mean of 16-bit values fits 16 bits
  }
}

void UpsampleLinear(const float* src, float* dst, int32_t n, int32_t k) {
  if (Bad(src, dst, n) || k <= 0) return;
  if (k == 1) {
    CopyIfDifferent(src, dst, n);
    return;
  }
  // Written from the end backwards so that the output never overwrites a source point that is
  // still needed when dst is the source array.
  const int64_t kk = k;
  for (int64_t i = n - 1; i >= 1; --i) {
    const float hi = src[i], lo = src[i - 1];
    const double s = (double(hi) - double(lo)) / k;
    float* block = dst + i * kk;  // points (i*k) .. (i+1)*k - 1
    block[k - 1] = hi;
    for (int32_t j = k - 1; j >= 1; --j) block[j - 1] = lo + static_cast<float>(j * s);
  }
  const float first = src[0];
  if (n >= 2) {
    const double s = (double(src[1]) - double(first)) / k;
    dst[k - 1] = first;
    for (int32_t m = k - 1; m >= 1; --m) dst[k - 1 - m] = first - static_cast<float>(m * s);
  } else {
    dst[k - 1] = first;  // a lone point: only the point itself
  }
}

void SortInt32(int32_t* values, int32_t n) {
  if (!values || n <= 1) return;
  for (int32_t i = 1; i < n; ++i) {
    const int32_t v = values[i];
    int32_t j = i - 1;
    while (j >= 0 && values[j] > v) {
      values[j + 1] = values[j];
      --j;
    }
    values[j + 1] = v;
  }
}

void RemovePointsFloat(const float* src, float* dst, int32_t n, int32_t* indices, int32_t m) {
  if (Bad(src, dst, n) || Bad(indices, m)) return;
  SortInt32(indices, m);
  int32_t next = 0;
  int64_t out = 0;
  for (int32_t i = 0; i < n; ++i) {
    // Entries below the current index (negative or repeated ones) are passed over.
    while (next < m && indices[next] < i) ++next;
    if (next < m && indices[next] == i) {
      ++next;
      continue;
    }
    dst[out++] = src[i];  // out <= i, so in-place removal is safe
  }
}

void InsertPointsFloat(const float* src, float* dst, int32_t n, int32_t* indices, int32_t m) {
  if (Bad(src, dst, n) || Bad(indices, m)) return;
  SortInt32(indices, m);
  // Count first so that the output can be written from the end (in place works too).
  int64_t inserted = 0;
  {
    int32_t next = 0;
    for (int32_t i = 0; i < n; ++i) {
      while (next < m && indices[next] < i) ++next;
      if (next < m && indices[next] == i) {
        ++inserted;
        ++next;
      }
    }
  }
  int64_t out = n + inserted;
  int32_t next = m - 1;
  for (int32_t i = n - 1; i >= 0; --i) {
    while (next >= 0 && indices[next] > i) --next;
    const float x = src[i];
    if (next >= 0 && indices[next] == i) {
      while (next >= 0 && indices[next] == i) --next;
      float mid;
      if (i + 1 < n)
        mid = x + (src[i + 1] - x) * 0.5f;
      else if (n >= 2)
        mid = x + (x - src[n - 2]) * 0.5f;
      else
        mid = x;  // a lone point has no neighbour to take a step from
      dst[--out] = mid;
    }
    dst[--out] = x;
  }
}

int32_t IndexOfInt32(const int32_t* values, int32_t n, int32_t value) {
  if (Bad(values, n)) return -1;
  for (int32_t i = 0; i < n; ++i)
    if (values[i] == value) return i;
  return -1;
}

void HistogramFloat(const float* src, int32_t n, double offset, double binWidth, float* bins,
                    int32_t binCount, int32_t* below, int32_t* above) {
  if (Bad(src, bins, n) || binCount < 1 || !(binWidth > 0)) return;
  int32_t nBelow = 0, nAbove = 0;
  std::memset(bins, 0, size_t(binCount) * sizeof(float));  // integer 0 and float 0 share bits
  for (int32_t i = 0; i < n; ++i) {
    const double v = src[i];
    if (!IsFinite(v)) continue;
    const double index = std::floor((v + offset) / binWidth);
    if (index < 0)
      ++nBelow;
    else if (index >= binCount)
      ++nAbove;
    else
      BinIncrement(&bins[static_cast<int32_t>(index)]);
  }
  for (int32_t b = 0; b < binCount; ++b) {
    int32_t c;
    std::memcpy(&c, &bins[b], sizeof c);
    bins[b] = static_cast<float>(c);
  }
  if (below) *below = nBelow;
  if (above) *above = nAbove;
}

// ---------------------------------------------------------------- reductions

double SumInt16(const int16_t* p, int32_t n) {
  if (Bad(p, n)) return 0;
  return static_cast<double>(ArrayKernels::SumInt16(p, n));
}

double MeanInt16(const int16_t* p, int32_t n) {
  if (Bad(p, n)) return 0;
  return SumInt16(p, n) / n;
}

double SumFloat(const float* p, int32_t n, bool finiteOnly) {
  if (Bad(p, n)) return 0;
  double sum = 0;
  if (finiteOnly) {
    for (int32_t i = 0; i < n; ++i)
      if (IsFinite(p[i])) sum += p[i];
  } else {
    for (int32_t i = 0; i < n; ++i) sum += p[i];
  }
  return sum;
}

double MeanFloat(const float* p, int32_t n, bool finiteOnly) { return MeanT(p, n, finiteOnly); }

double MeanDouble(const double* p, int32_t n, bool finiteOnly) { return MeanT(p, n, finiteOnly); }

double VarianceFloat(const float* p, int32_t n, double* mean) {
  if (!p || n < 2) return 0;
  double sum = 0, sumSq = 0;
  for (int32_t i = 0; i < n; ++i) {
    const float x = p[i];
    sum += x;
    sumSq += x * x;  // the square in single precision, summed in double
  }
  const double m = sum / n;
  if (mean) *mean = m;
  const double var = (sumSq - sum * m) / (n - 1);
  return var < 0 ? 0 : var;  // a difference of sums may come out a hair below zero
}

double DotInt16(const int16_t* a, const int16_t* b, int32_t n) {
  if (Bad(a, b, n)) return 0;
  double sum = 0;
  for (int32_t i = 0; i < n; ++i) sum += int32_t(a[i]) * int32_t(b[i]);
  return sum;
}

double DotFloat(const float* a, const float* b, int32_t n) {
  if (Bad(a, b, n)) return 0;
  double sum = 0;
  for (int32_t i = 0; i < n; ++i) sum += double(a[i]) * double(b[i]);
  return sum;
}

void VecMinMaxInt16(const int16_t* p, int32_t n, int32_t* min, int32_t* max, int32_t* minIndex,
                    int32_t* maxIndex, bool allowZero) {
  MinMaxT(p, n, min, max, minIndex, maxIndex, allowZero, ArrayKernels::MinMaxInt16);
}

void VecMinMaxFloat(const float* p, int32_t n, double* min, double* max, int32_t* minIndex,
                    int32_t* maxIndex, bool allowZero) {
  MinMaxT(p, n, min, max, minIndex, maxIndex, allowZero, ArrayKernels::MinMaxFloat);
}

void VecMinMaxDouble(const double* p, int32_t n, double* min, double* max, int32_t* minIndex,
                     int32_t* maxIndex, bool allowZero) {
  MinMaxT(p, n, min, max, minIndex, maxIndex, allowZero, ArrayKernels::MinMaxDouble);
}

// ---------------------------------------------------------------- checksums

QG_KERNEL uint32_t SumBytes(const void* p, int32_t length) {
  if (Bad(p, length)) return 0;
  const auto* b = static_cast<const unsigned char*>(p);
  uint32_t sum = 0;
  for (int32_t i = 0; i < length; ++i) sum += b[i];
  return sum;
}

QG_KERNEL uint32_t SumWords16(const void* p, int32_t length) {
  if (Bad(p, length)) return 0;
  const auto* b = static_cast<const unsigned char*>(p);
  uint32_t sum = 0;
  const int32_t words = length / 2;
  for (int32_t i = 0; i < words; ++i) sum += Le16(b + 2 * i);
  if (length % 2) sum += b[length - 1];
  return sum;
}

QG_KERNEL uint32_t SumWords32(const void* p, int32_t length) {
  if (Bad(p, length)) return 0;
  const auto* b = static_cast<const unsigned char*>(p);
  uint32_t sum = 0;
  const int32_t words = length / 4;
  for (int32_t i = 0; i < words; ++i) sum += Le32(b + 4 * i);
  const unsigned char* tail = b + 4 * words;
  switch (length % 4) {
    case 1: sum += tail[0]; break;
    case 2: sum += Le16(tail); break;
    case 3: sum += Le16(tail) + tail[2]; break;
    default: break;
  }
  return sum;
}

// ---------------------------------------------------------------- the shared scratch buffer

bool ScratchBufferAlloc(int64_t size) {
  if (gScratch.allocated) return gScratch.block != nullptr;
  if (size <= 0) return false;
  if (static_cast<uint64_t>(size) >
      static_cast<uint64_t>(std::numeric_limits<size_t>::max() / 2) - kScratchLead)
    return false;
  auto* block = static_cast<unsigned char*>(std::calloc(size_t(size + kScratchLead), 1));
  if (!block) return false;  // nothing recorded: the size never describes a missing block
  gScratch.block = block;
  gScratch.size = size;
  gScratch.allocated = true;
  return true;
}

void* ScratchBuffer() { return gScratch.block ? gScratch.block + kScratchLead : nullptr; }

int64_t ScratchBufferSize() { return gScratch.size; }

int32_t ScratchBufferSize32() {
  return gScratch.size > std::numeric_limits<int32_t>::max()
             ? std::numeric_limits<int32_t>::max()
             : static_cast<int32_t>(gScratch.size);
}

void ScratchBufferFree() {
  std::free(gScratch.block);
  gScratch = Scratch{};
}

}  // extern "C"
