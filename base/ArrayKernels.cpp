#include "base/ArrayKernels.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#if !defined(__clang__)
// The AVX-512 intrinsics start their results from a deliberately undefined register, which
// GCC's flow analysis reports as maybe uninitialised once they are inlined.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#endif

// Helpers are inlined into each build of their caller so that they use its instruction set.
#define QG_INLINE inline __attribute__((always_inline))

namespace ArrayKernels {
namespace {

// Extremes found so far over the blocks walked in order: a later block replaces an extreme
// only when it improves on it strictly, so ties keep the earlier index.
template <typename T>
struct Extremes {
  bool any = false;
  T lo{}, hi{};
  int32_t iLo = 0, iHi = 0;
  void Merge(T bLo, int32_t biLo, T bHi, int32_t biHi) {
    if (!any) {
      any = true;
      lo = bLo;
      hi = bHi;
      iLo = biLo;
      iHi = biHi;
      return;
    }
    if (bLo < lo) {
      lo = bLo;
      iLo = biLo;
    }
    if (bHi > hi) {
      hi = bHi;
      iHi = biHi;
    }
  }
};

// A value the search passes over: NaN or infinite, or 0 when zeros are not allowed.
template <typename T>
bool UsedValue(T v, bool allowZero) {
  if constexpr (std::is_floating_point<T>::value)
    return std::isfinite(v) && (allowZero || v != 0);
  else
    return allowZero || v != 0;
}

// Element by element over [begin, end): for the rare blocks whose lane extremes cannot tell a
// skipped zero from a value.
template <typename T>
void WalkExtremes(const T* p, int64_t begin, int64_t end, bool allowZero, Extremes<T>& out) {
  for (int64_t i = begin; i < end; ++i)
    if (UsedValue(p[i], allowZero)) out.Merge(p[i], int32_t(i), p[i], int32_t(i));
}

}  // namespace

// The builds. Each lives in its own namespace; the x86-64 ones are compiled for their
// instruction set by a target pragma (GCC), and the baseline one needs no more than any
// x86-64 has. Other compilers and processors get the baseline (or plain C++) build only.
#if defined(__x86_64__) && defined(__GNUC__)

namespace sse2 {
#define QG_LANE_BYTES 16
#define QG_LANE_ISA 1
#include "base/ArrayKernels.inc"
#undef QG_LANE_BYTES
#undef QG_LANE_ISA
}  // namespace sse2

#if !defined(__clang__)
#define QG_WIDE_BUILDS 1
#pragma GCC push_options
#pragma GCC target("avx2,fma")
// The scaled conversion to 16 bits uses fused multiply-adds where it asks for them; the target
// switch drops the command line's no-contraction setting, so it is asked for again.
#pragma GCC optimize("fp-contract=off")
namespace avx2 {
#define QG_LANE_BYTES 32
#define QG_LANE_ISA 2
#include "base/ArrayKernels.inc"
#undef QG_LANE_BYTES
#undef QG_LANE_ISA
}  // namespace avx2
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx2,avx512f,avx512bw,avx512dq,avx512vl")
// AVX-512 brings fused multiply-add, and the target switch drops the command line's
// no-contraction setting: ask for it again, or a*b+c would round once instead of twice.
#pragma GCC optimize("fp-contract=off")
namespace avx512 {
#define QG_LANE_BYTES 64
#define QG_LANE_ISA 3
#include "base/ArrayKernels.inc"
#undef QG_LANE_BYTES
#undef QG_LANE_ISA
}  // namespace avx512
#pragma GCC pop_options
#endif

namespace baseline = sse2;

#else

namespace portable {
#define QG_LANE_BYTES 16
#define QG_LANE_ISA 0
#include "base/ArrayKernels.inc"
#undef QG_LANE_BYTES
#undef QG_LANE_ISA
}  // namespace portable

namespace baseline = portable;

#endif

namespace {

struct Table {
  void (*floatToInt16)(const float*, int16_t*, int32_t);
  void (*doubleToInt16)(const double*, int16_t*, int32_t);
  void (*floatToInt16Scaled)(const float*, int16_t*, int32_t, double, double, bool);
  void (*doubleToInt16Scaled)(const double*, int16_t*, int32_t, double, double);
  void (*int16ToFloatScaled)(const int16_t*, float*, int32_t, double, double);
  void (*scaleOffsetInt16)(const int16_t*, int16_t*, int32_t, double, double, bool);
  void (*scaleOffsetFloat)(const float*, float*, int32_t, double, double);
  int64_t (*sumInt16)(const int16_t*, int32_t);
  void (*minMaxInt16)(const int16_t*, int32_t, bool, Extremes<int16_t>&);
  void (*minMaxFloat)(const float*, int32_t, bool, Extremes<float>&);
  void (*minMaxDouble)(const double*, int32_t, bool, Extremes<double>&);
  void (*windowSumsFloat)(const float*, float*, int32_t, int32_t, const double*, int32_t, int32_t);
  void (*windowSumsDouble)(const double*, double*, int32_t, int32_t, const double*, int32_t,
                           int32_t);
};

#define QG_TABLE(ns)                                                                        \
  Table {                                                                                   \
    ns::FloatToInt16, ns::DoubleToInt16, ns::FloatToInt16Scaled, ns::DoubleToInt16Scaled, \
        ns::Int16ToFloatScaled, ns::ScaleOffsetInt16, ns::ScaleOffsetFloat, ns::SumInt16, \
        ns::MinMaxInt16, ns::MinMaxFloat, ns::MinMaxDouble, ns::WindowSumsFloat,           \
        ns::WindowSumsDouble                                                               \
  }

#ifdef QG_WIDE_BUILDS
const Table kTables[kIsaCount] = {QG_TABLE(baseline), QG_TABLE(avx2), QG_TABLE(avx512)};
#else
const Table kTables[kIsaCount] = {QG_TABLE(baseline), QG_TABLE(baseline), QG_TABLE(baseline)};
#endif

std::atomic<const Table*> gTable{nullptr};

const Table& Current_() {
  const Table* t = gTable.load(std::memory_order_acquire);
  if (!t) {
    t = &kTables[int32_t(Best())];
    gTable.store(t, std::memory_order_release);
  }
  return *t;
}

template <typename T, typename R>
void Report(const T* p, const Extremes<T>& e, R* lo, R* hi, int32_t* iLo, int32_t* iHi) {
  // The values are read back at their indices: of equal zeros, the first one's sign counts.
  const int32_t a = e.any ? e.iLo : 0, b = e.any ? e.iHi : 0;
  *iLo = a;
  *iHi = b;
  *lo = static_cast<R>(p[a]);
  *hi = static_cast<R>(p[b]);
}

}  // namespace

const char* IsaName(Isa isa) {
  switch (isa) {
    case Isa::Baseline: return "baseline";
    case Isa::Avx2: return "avx2";
    case Isa::Avx512: return "avx512";
  }
  return "?";
}

bool Supported(Isa isa) {
  switch (isa) {
    case Isa::Baseline: return true;
#ifdef QG_WIDE_BUILDS
    case Isa::Avx2:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    case Isa::Avx512:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
             __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq") &&
             __builtin_cpu_supports("avx512vl");
#endif
    default: return false;
  }
}

Isa Best() {
  for (int32_t i = kIsaCount - 1; i > 0; --i)
    if (Supported(Isa(i))) return Isa(i);
  return Isa::Baseline;
}

Isa Current() { return Isa(&Current_() - kTables); }

bool Use(Isa isa) {
  if (int32_t(isa) < 0 || int32_t(isa) >= kIsaCount || !Supported(isa)) return false;
  gTable.store(&kTables[int32_t(isa)], std::memory_order_release);
  return true;
}

void FloatToInt16(const float* src, int16_t* dst, int32_t n) {
  Current_().floatToInt16(src, dst, n);
}
void DoubleToInt16(const double* src, int16_t* dst, int32_t n) {
  Current_().doubleToInt16(src, dst, n);
}
void FloatToInt16Scaled(const float* src, int16_t* dst, int32_t n, double gain, double offset,
                        bool limit) {
  Current_().floatToInt16Scaled(src, dst, n, gain, offset, limit);
}
void DoubleToInt16Scaled(const double* src, int16_t* dst, int32_t n, double gain,
                         double offset) {
  Current_().doubleToInt16Scaled(src, dst, n, gain, offset);
}

void Int16ToFloatScaled(const int16_t* src, float* dst, int32_t n, double gain, double offset) {
  Current_().int16ToFloatScaled(src, dst, n, gain, offset);
}
void ScaleOffsetInt16(const int16_t* src, int16_t* dst, int32_t n, double gain, double offset,
                      bool limit) {
  Current_().scaleOffsetInt16(src, dst, n, gain, offset, limit);
}
void ScaleOffsetFloat(const float* src, float* dst, int32_t n, double gain, double offset) {
  Current_().scaleOffsetFloat(src, dst, n, gain, offset);
}
int64_t SumInt16(const int16_t* p, int32_t n) { return Current_().sumInt16(p, n); }

void MinMaxInt16(const int16_t* p, int32_t n, bool allowZero, int32_t* lo, int32_t* hi,
                 int32_t* iLo, int32_t* iHi) {
  Extremes<int16_t> e;
  Current_().minMaxInt16(p, n, allowZero, e);
  Report(p, e, lo, hi, iLo, iHi);
}
void MinMaxFloat(const float* p, int32_t n, bool allowZero, double* lo, double* hi, int32_t* iLo,
                 int32_t* iHi) {
  Extremes<float> e;
  Current_().minMaxFloat(p, n, allowZero, e);
  Report(p, e, lo, hi, iLo, iHi);
}
void MinMaxDouble(const double* p, int32_t n, bool allowZero, double* lo, double* hi,
                  int32_t* iLo, int32_t* iHi) {
  Extremes<double> e;
  Current_().minMaxDouble(p, n, allowZero, e);
  Report(p, e, lo, hi, iLo, iHi);
}

void WindowSums(const float* x, float* dst, int32_t begin, int32_t end, const double* w,
                int32_t n, int32_t s) {
  Current_().windowSumsFloat(x, dst, begin, end, w, n, s);
}
void WindowSums(const double* x, double* dst, int32_t begin, int32_t end, const double* w,
                int32_t n, int32_t s) {
  Current_().windowSumsDouble(x, dst, begin, end, w, n, s);
}

}  // namespace ArrayKernels
