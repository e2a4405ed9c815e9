#include "base/ArrayPrims.h"

#include "base/ArrayKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iomanip>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const float kNaNf = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Runs `body` once with each build of the wide-lane kernels the processor runs (the
// conversions to 16 bits and the minimum and maximum searches), then goes back to the widest.
void ForEachIsa(const std::function<void()>& body) {
  ASSERT_TRUE(ArrayKernels::Supported(ArrayKernels::Isa::Baseline));
  for (int32_t i = 0; i < ArrayKernels::kIsaCount; ++i) {
    const auto isa = ArrayKernels::Isa(i);
    if (!ArrayKernels::Use(isa)) continue;
    ASSERT_EQ(ArrayKernels::Current(), isa);
    SCOPED_TRACE(ArrayKernels::IsaName(isa));
    body();
  }
  ASSERT_TRUE(ArrayKernels::Use(ArrayKernels::Best()));
}

struct RoundCase {
  double in;
  int16_t out;
};

TEST(ArrayPrims, ConversionsRoundHalfAwayAndKeepLow16Bits) {
  const RoundCase cases[] = {{0.0, 0},      {2.5, 3},          {-2.5, -3},   {2.4, 2},
                             {-0.4, 0},     {32767.4, 32767},  {40000, -25536},
                             {-32768.5, 32767 /* -32769 wraps */}, {kNaN, 0}, {1e12, -1}};
  ForEachIsa([&] {
    for (const auto& c : cases) {
      int16_t d = 99, f = 99;
      const float in = static_cast<float>(c.in);
      DoubleToInt16(&c.in, &d, 1);
      FloatToInt16(&in, &f, 1);
      EXPECT_EQ(d, c.out) << c.in;
      EXPECT_EQ(f, c.out) << c.in;
    }
  });
}

TEST(ArrayPrims, ScaledConversionsAndShortcuts) {
  const float nanSrc[3] = {kNaNf, 1, 2};
  float out[3];
  ScaleOffsetFloat(nanSrc, out, 3, 0.0, 2.5);  // gain 0 never reads the source
  for (float v : out) EXPECT_EQ(v, 2.5f);

  const float zero[1] = {0.0f};
  ScaleOffsetFloat(zero, out, 1, -1.0, 0.0);
  EXPECT_TRUE(std::signbit(out[0]));  // a plain negation

  const int16_t s16[3] = {-32768, 0, 32767};
  float f[3];
  Int16ToFloatScaled(s16, f, 3, 1.0, 10);
  EXPECT_EQ(f[0], -32758.f);
  EXPECT_EQ(f[2], 32777.f);
  Int16ToFloatScaled(s16, f, 3, -1.0, 10);
  EXPECT_EQ(f[0], 32778.f);
  Int16ToFloatScaled(s16, f, 3, 0.5, 1);
  EXPECT_EQ(f[2], 16384.5f);

  int16_t d16[3];
  int16_t one = 32760;
  OffsetInt16(&one, d16, 1, 100, false);
  EXPECT_EQ(d16[0], -32676);
  OffsetInt16(&one, d16, 1, 100, true);
  EXPECT_EQ(d16[0], 32767);
  const int16_t thousand = 1000;
  ScaleOffsetInt16(&thousand, d16, 1, 40.0, 0.0, true);
  EXPECT_EQ(d16[0], 32767);
  ScaleOffsetInt16(&thousand, d16, 1, -40.0, 0.0, true);
  EXPECT_EQ(d16[0], -32768);
  ScaleOffsetInt16(&thousand, d16, 1, 1.5, 0.4, false);  // offset rounds to 0: trunc(1500)
  EXPECT_EQ(d16[0], 1500);
  ScaleOffsetInt16(&thousand, d16, 1, -1.0, 2.6, false);  // r = 3: 3 - 1000
  EXPECT_EQ(d16[0], -997);

  const float big[4] = {-40000.f, -32768.6f, 32766.6f, 40000.f};
  FloatToInt16Scaled(big, d16, 3, 1.0, 0.0, true);
  EXPECT_EQ(d16[0], -32768);
  EXPECT_EQ(d16[1], -32768);
  EXPECT_EQ(d16[2], 32767);
  FloatToInt16Scaled(big, d16, 2, 0.0, -2.5, false);
  EXPECT_EQ(d16[0], -3);

  int32_t i32[2];
  const float fl[2] = {2.5f, -2.5f};
  FloatToInt32Scaled(fl, i32, 2, 1.0, 0.0);
  EXPECT_EQ(i32[0], 3);
  EXPECT_EQ(i32[1], -3);
  const double huge[2] = {1e300, -1e300};
  DoubleToInt32Scaled(huge, i32, 2, 1.0, 0.0);  // beyond 32 bits: clamped, not undefined
  EXPECT_EQ(i32[0], std::numeric_limits<int32_t>::max());
  EXPECT_EQ(i32[1], std::numeric_limits<int32_t>::min());
  const int16_t neg7 = -7;
  Int16ToInt32Scaled(&neg7, i32, 1, 0.5, 0.0);  // trunc(-3.5)
  EXPECT_EQ(i32[0], -3);

  float a[2] = {kNaNf, 1}, b[2] = {5, 6}, o[2];
  AddScaledFloat(a, b, o, 2, 0.0);  // factor 0 copies b
  EXPECT_EQ(o[0], 5.f);
  AddScaledFloat(a + 1, b, o, 1, -1.0);
  EXPECT_EQ(o[0], 4.f);
  AddScaledFloat(a + 1, b, o, 1, 0.25);
  EXPECT_EQ(o[0], 5.25f);

  const int16_t m = -32768;
  NegInt16(&m, d16, 1);
  EXPECT_EQ(d16[0], -32768);
}

struct DivCase {
  int32_t src;
  int32_t divisor;
  int16_t out;
};

TEST(ArrayPrims, DivInt32ToInt16DividesIn64BitsAndSaturates) {
  const DivCase cases[] = {
      {123, 0, 32767},        {-7, 2, -3},           {7, -2, -3},
      {40000000, 40000, 1000} /* a 40,000-sweep sum */, {-40000000, 40000, -1000},
      {100000, 2, 32767},     {-100000, 2, -32768},  {std::numeric_limits<int32_t>::min(), -1, 32767},
      {5, 40000, 0},          {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min(), 1}};
  for (const auto& c : cases) {
    int16_t out = 42;
    DivInt32ToInt16(&c.src, &out, 1, c.divisor);
    EXPECT_EQ(out, c.out) << c.src << " / " << c.divisor;
  }
}

TEST(ArrayPrims, NullArraysAndNonPositiveCountsWriteNothing) {
  std::vector<float> src(8, 1.f), dst(8, 7.f);
  std::vector<int16_t> s16(8, 1), d16(8, 7);
  const std::vector<std::function<void(float*, int16_t*, int32_t)>> members = {
      [&](float* d, int16_t*, int32_t n) { ScaleOffsetFloat(src.data(), d, n, 2, 1); },
      [&](float* d, int16_t*, int32_t n) { VecInt16ToFloat(s16.data(), d, n); },
      [&](float* d, int16_t*, int32_t n) { AddFloat(src.data(), src.data(), d, n); },
      [&](float* d, int16_t*, int32_t n) { UpsampleLinear(src.data(), d, n, 2); },
      [&](float* d, int16_t*, int32_t n) { FillFloat(d, n, 3); },
      [&](float* d, int16_t*, int32_t n) { VecBlockAverage(src.data(), d, n, 1, 1, 0); },
      [&](float* d, int16_t*, int32_t n) {
        int32_t below = 5, above = 5;
        HistogramFloat(src.data(), n, 0, 1, d, 4, &below, &above);
      },
      [&](float* d, int16_t*, int32_t n) {
        int32_t idx[1] = {0};
        InsertPointsFloat(src.data(), d, n, idx, 1);
      },
      [&](float*, int16_t* d, int32_t n) { FloatToInt16(src.data(), d, n); },
      [&](float*, int16_t* d, int32_t n) { DivInt32ToInt16(nullptr, d, n, 2); },
      [&](float*, int16_t* d, int32_t n) { ScaleOffsetInt16(s16.data(), d, n, 0, 5, false); },
      [&](float*, int16_t* d, int32_t n) { BlockAverageInt16(s16.data(), d, n, 1); },
  };
  for (size_t i = 0; i < members.size(); ++i) {
    for (int32_t n : {0, -1}) {
      members[i](dst.data(), d16.data(), n);
      members[i](nullptr, nullptr, 8);
    }
    EXPECT_EQ(dst, std::vector<float>(8, 7.f)) << "member " << i;
    EXPECT_EQ(d16, std::vector<int16_t>(8, 7)) << "member " << i;
  }
  EXPECT_EQ(SumFloat(nullptr, 5, false), 0);
  EXPECT_EQ(MeanInt16(s16.data(), 0), 0);
  EXPECT_EQ(DotFloat(src.data(), nullptr, 8), 0);
  EXPECT_EQ(IndexOfInt32(nullptr, 3, 1), -1);
  EXPECT_EQ(SumWords32(nullptr, 8), 0u);
}

TEST(ArrayPrims, BlockAveragesAndUpsampling) {
  std::vector<float> src(10, 1.f), dst(10, -1.f);
  VecBlockAverage(src.data(), dst.data(), 10, 3, 1, 0);  // 3 does not divide 10
  EXPECT_EQ(dst, std::vector<float>(10, -1.f));
  const float ramp[6] = {1, 2, 3, 4, 5, 6};
  float avg[3];
  VecBlockAverage(ramp, avg, 6, 2, 2.0, 1.0);  // gain/k * sum + offset
  EXPECT_FLOAT_EQ(avg[0], 4.f);
  EXPECT_FLOAT_EQ(avg[2], 12.f);
  const double rampD[4] = {1, 2, 3, 4};
  double avgD[2];
  VecBlockAverageDouble(rampD, avgD, 4, 2, 1.0, 0.0);
  EXPECT_DOUBLE_EQ(avgD[1], 3.5);

  const int16_t s[3] = {1, 2, 4};
  int16_t d[3] = {9, 9, 9};
  BlockAverageInt16(s, d, 3, 2);
  EXPECT_EQ(d[0], 1);
  EXPECT_EQ(d[1], 9);  // the remainder is ignored
  const int16_t neg[2] = {-3, -4};
  BlockAverageInt16(neg, d, 2, 2);
  EXPECT_EQ(d[0], -3);  // truncation toward zero

  const float two[2] = {0, 4};
  float up[8];
  UpsampleLinear(two, up, 2, 4);
  const float want[8] = {-3, -2, -1, 0, 1, 2, 3, 4};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(up[i], want[i]) << i;
  std::vector<float> inPlace = {0, 4, 2, 0, 0, 0, 0, 0, 0};
  UpsampleLinear(inPlace.data(), inPlace.data(), 3, 3);
  const std::vector<float> wantInPlace = {-8.f / 3 + 0.0f, -4.f / 3, 0, 4.f / 3, 8.f / 3, 4,
                                          10.f / 3, 8.f / 3, 2};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(inPlace[i], wantInPlace[i], 1e-6) << i;
  float lone[3] = {9, 9, 9};
  const float one = 5;
  UpsampleLinear(&one, lone, 1, 3);
  EXPECT_EQ(lone[2], 5.f);
  EXPECT_EQ(lone[0], 9.f);
}

struct PointsCase {
  std::vector<float> src;
  std::vector<int32_t> indices;
  bool insert;
  std::vector<float> want;
};

TEST(ArrayPrims, PointRemovalAndInsertion) {
  const PointsCase cases[] = {
      {{0, 2, 4}, {2}, true, {0, 2, 4, 5}},
      {{0, 2, 4}, {0}, true, {0, 1, 2, 4}},
      {{0, 2, 4}, {2, 0}, true, {0, 1, 2, 4, 5}},
      {{7}, {0}, true, {7, 7}},  // a lone point is doubled, never read before the array
      {{0, 1, 2, 3, 4}, {3, 1}, false, {0, 2, 4}},
      {{0, 1, 2, 3, 4}, {1, 1, -2, 9}, false, {0, 2, 3, 4}},  // repeats and strays ignored
  };
  for (const auto& c : cases) {
    std::vector<int32_t> idx = c.indices;
    std::vector<float> dst(c.want.size() + 2, -99.f);
    const int32_t n = static_cast<int32_t>(c.src.size());
    if (c.insert)
      InsertPointsFloat(c.src.data(), dst.data(), n, idx.data(), int32_t(idx.size()));
    else
      RemovePointsFloat(c.src.data(), dst.data(), n, idx.data(), int32_t(idx.size()));
    EXPECT_EQ(std::vector<float>(dst.begin(), dst.begin() + c.want.size()), c.want);
    EXPECT_EQ(dst[c.want.size()], -99.f);  // nothing written past the result
    EXPECT_TRUE(std::is_sorted(idx.begin(), idx.end()));
  }
  std::vector<float> buf = {0, 2, 4, 0, 0};  // insertion in place
  std::vector<int32_t> idx = {0, 2};
  InsertPointsFloat(buf.data(), buf.data(), 3, idx.data(), 2);
  EXPECT_EQ(buf, (std::vector<float>{0, 1, 2, 4, 5}));
}

TEST(ArrayPrims, HistogramCountsFiniteValuesOnly) {
  const float v[] = {-0.5f, 0.5f, 9.99f, 10.0f, kNaNf, kInf, -kInf, 3.2f, 3.7f, 1e30f};
  float bins[10];
  std::fill(bins, bins + 10, 5.f);
  int32_t below = -1, above = -1;
  HistogramFloat(v, 10, 0.0, 1.0, bins, 10, &below, &above);
  EXPECT_EQ(below, 1);
  EXPECT_EQ(above, 2);
  const float want[10] = {1, 0, 0, 2, 0, 0, 0, 0, 0, 1};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(bins[i], want[i]) << i;

  HistogramFloat(v, 10, 0.0, 0.0, bins, 10, &below, &above);  // bin width 0: refused
  EXPECT_EQ(bins[3], 2.f);
  HistogramFloat(v, 10, 0.0, kNaN, bins, 10, &below, &above);
  EXPECT_EQ(bins[3], 2.f);
  // Offset 2 shifts the bins down by 2.
  HistogramFloat(v, 10, 2.0, 1.0, bins, 10, &below, &above);
  EXPECT_EQ(bins[5], 2.f);
  EXPECT_EQ(bins[1], 1.f);
}

TEST(ArrayPrims, ReductionsAndVariance) {
  const float nans[2] = {kNaNf, kNaNf};
  EXPECT_TRUE(std::isnan(MeanFloat(nans, 2, true)));
  EXPECT_TRUE(std::isnan(MeanFloat(nans, 2, false)));
  EXPECT_EQ(MeanFloat(nans, 0, true), 0);
  const float mixed[4] = {1, kNaNf, 3, kInf};
  EXPECT_DOUBLE_EQ(MeanFloat(mixed, 4, true), 2.0);
  EXPECT_DOUBLE_EQ(SumFloat(mixed, 3, true), 4.0);
  const double md[3] = {1, kNaN, 2};
  EXPECT_DOUBLE_EQ(MeanDouble(md, 3, true), 1.5);

  std::vector<int16_t> big(1000, 32767);
  EXPECT_EQ(SumInt16(big.data(), 1000), 32767000.0);
  EXPECT_EQ(DotInt16(big.data(), big.data(), 1000), 32767.0 * 32767 * 1000);
  const float a[3] = {1, 2, 3};
  EXPECT_EQ(DotFloat(a, a, 3), 14.0);

  double mean = -1;
  EXPECT_EQ(VarianceFloat(a, 1, &mean), 0);
  EXPECT_EQ(mean, -1);  // n < 2 leaves the mean alone
  const float q[4] = {1, 2, 3, 4};
  EXPECT_NEAR(VarianceFloat(q, 4, &mean), 5.0 / 3, 1e-12);
  EXPECT_EQ(mean, 2.5);
  // A constant whose squares round in single precision: the difference of sums must not go
  // negative.
  for (float c : {0.1f, 1.1f, 3.3f, 1234.567f, 0.7f}) {
    std::vector<float> k(997, c);
    const double var = VarianceFloat(k.data(), 997, &mean);
    EXPECT_GE(var, 0.0) << c;
    EXPECT_FALSE(std::isnan(std::sqrt(var)));
  }
}

struct MinMaxCase {
  std::vector<float> v;
  bool allowZero;
  double min, max;
  int32_t iMin, iMax;
};

TEST(ArrayPrims, MinMaxSkipsNonFiniteAndZeros) {
  const MinMaxCase cases[] = {
      {{0, 0, 0}, false, 0, 0, 0, 0},
      {{5, -1, 7}, true, -1, 7, 1, 2},
      {{kNaNf, 3, kInf, 2, 3}, true, 2, 3, 3, 1},
      {{0, 4, 0, -2}, false, -2, 4, 3, 1},
      {{1, 1, 1}, true, 1, 1, 0, 0},
  };
  ForEachIsa([&] {
    for (const auto& c : cases) {
      double mn = 99, mx = 99;
      int32_t i0 = 99, i1 = 99;
      VecMinMaxFloat(c.v.data(), int32_t(c.v.size()), &mn, &mx, &i0, &i1, c.allowZero);
      EXPECT_EQ(mn, c.min);
      EXPECT_EQ(mx, c.max);
      EXPECT_EQ(i0, c.iMin);
      EXPECT_EQ(i1, c.iMax);
      std::vector<double> d(c.v.begin(), c.v.end());
      VecMinMaxDouble(d.data(), int32_t(d.size()), &mn, &mx, &i0, &i1, c.allowZero);
      EXPECT_EQ(mn, c.min);
      EXPECT_EQ(i1, c.iMax);
    }
    const int16_t s[4] = {0, -5, 9, 9};
    int32_t mn, mx, i0, i1;
    VecMinMaxInt16(s, 4, &mn, &mx, &i0, &i1, false);
    EXPECT_EQ(mn, -5);
    EXPECT_EQ(mx, 9);
    EXPECT_EQ(i1, 2);
  });
}

TEST(ArrayPrims, ChecksumsReadLittleEndianWithTails) {
  const unsigned char six[6] = {1, 0, 0, 0, 2, 0};
  EXPECT_EQ(SumWords32(six, 6), 3u);
  const unsigned char three[3] = {1, 0, 5};
  EXPECT_EQ(SumWords16(three, 3), 6u);
  const unsigned char seven[7] = {0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x02, 0x03};
  EXPECT_EQ(SumWords32(seven, 7), 0xFFFFFFFFu + 0x0201u + 3u);  // wraps in 32 bits
  EXPECT_EQ(SumWords32(seven, 5), 0xFFFFFFFFu + 1u);
  EXPECT_EQ(SumBytes(seven, 7), 0xFFu * 4 + 6);
  EXPECT_EQ(SumWords16(seven, 0), 0u);
}

TEST(ArrayPrims, MovesFillsAndStrides) {
  std::vector<int16_t> v = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(VecMove16(v.data(), v.data() + 1, 4), v.data() + 1);  // overlapping forward move
  EXPECT_EQ(v, (std::vector<int16_t>{1, 1, 2, 3, 4, 6}));
  std::vector<double> d = {1, 2, 3, 4};
  VecMove64(d.data() + 1, d.data(), 3);
  EXPECT_EQ(d, (std::vector<double>{2, 3, 4, 4}));
  const int32_t src[6] = {1, 2, 3, 4, 5, 6};
  int32_t dst[6] = {};
  VecCopyStrided32(src, dst, 3, 2, 1);
  EXPECT_EQ(dst[2], 5);
  float f[3];
  FillFloat(f, 3, 0.1);
  EXPECT_EQ(f[2], 0.1f);
  int32_t sorted[5] = {5, -1, 3, 3, 0};
  SortInt32(sorted, 5);
  EXPECT_EQ(sorted[0], -1);
  EXPECT_EQ(sorted[4], 5);
  EXPECT_EQ(IndexOfInt32(sorted, 5, 3), 2);
  EXPECT_EQ(IndexOfInt32(sorted, 5, 7), -1);
  const float x[2] = {1, 0};
  float y[2];
  ScalarDivFloat(x, y, 2, 2.0);
  EXPECT_EQ(y[0], 2.f);
  EXPECT_TRUE(std::isinf(y[1]));
}

TEST(ArrayPrims, ScratchBufferRefusesBadSizesAndKeepsTheFirstBlock) {
  ScratchBufferFree();
  for (int64_t bad : {int64_t(0), int64_t(-1), std::numeric_limits<int64_t>::min(),
                      std::numeric_limits<int64_t>::max()}) {
    EXPECT_FALSE(ScratchBufferAlloc(bad)) << bad;
    EXPECT_EQ(ScratchBuffer(), nullptr);
    EXPECT_EQ(ScratchBufferSize(), 0);
  }
  ASSERT_TRUE(ScratchBufferAlloc(100000));
  auto* p = static_cast<unsigned char*>(ScratchBuffer());
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(std::all_of(p - 8192, p + 100000, [](unsigned char c) { return c == 0; }));
  EXPECT_TRUE(ScratchBufferAlloc(500));  // a later call keeps the first block and size
  EXPECT_EQ(ScratchBuffer(), p);
  EXPECT_EQ(ScratchBufferSize(), 100000);
  EXPECT_EQ(ScratchBufferSize32(), 100000);
  ScratchBufferFree();
  EXPECT_EQ(ScratchBuffer(), nullptr);
  EXPECT_EQ(ScratchBufferSize(), 0);
}

}  // namespace

// ---------------------------------------------------------------- kernels against plain loops
//
// Each kernel is compared bit for bit with an element-by-element reference written from the
// definitions, over pools that mix edge values (NaN, infinities, halves around +-32768, the
// 32-bit limits, denormals, signed zeros) with random values, at odd lengths, misaligned
// starts and a destination start that differs from the source's.

namespace ref {

double RoundHalfAway(double x) { return x >= 0 ? std::floor(x + 0.5) : std::ceil(x - 0.5); }
int32_t ToInt32(double x) {
  if (std::isnan(x)) return 0;
  if (x <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  if (x >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(x);
}
int16_t Low16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF)); }
int16_t RoundLow16(double x) { return Low16(ToInt32(RoundHalfAway(x))); }
int16_t Limited(double v) {
  return v <= -32768.0 ? int16_t(-32768) : v >= 32767.0 ? int16_t(32767) : RoundLow16(v);
}

}  // namespace ref

constexpr int32_t kPool = 5200;
const int32_t kLengths[] = {1, 2, 3, 5, 7, 15, 17, 31, 33, 63, 65, 127, 129, 1001, 2049, 5003};

template <typename T>
std::vector<T> FloatPool(uint32_t seed) {
  const T half = T(0.5);
  const T edges[] = {std::numeric_limits<T>::quiet_NaN(), -std::numeric_limits<T>::quiet_NaN(),
                     std::numeric_limits<T>::infinity(), -std::numeric_limits<T>::infinity(),
                     T(32768.5), T(-32768.5), T(32767.5), T(-32767.5), T(32766.5), T(-32769.5),
                     T(0.0), T(-0.0), half, -half, std::nextafter(half, T(0)),
                     -std::nextafter(half, T(0)), T(1.5), T(-2.5), T(2.5),
                     std::numeric_limits<T>::denorm_min(), -std::numeric_limits<T>::denorm_min(),
                     std::numeric_limits<T>::min() / 4, T(2147483648.0), T(-2147483648.0),
                     T(2147483520.0), T(-2147483904.0), T(1e10), T(-1e10), T(8388609.0),
                     T(8388607.5), T(-8388607.5), T(4294967296.0 + 65536 * 3 + 5)};
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> wide(-70000, 70000), narrow(-3, 3);
  std::uniform_int_distribution<int> halves(-70000, 70000);
  std::vector<T> pool(kPool);
  const size_t nEdges = sizeof edges / sizeof edges[0];
  for (int32_t i = 0; i < kPool; ++i) {
    switch (i % 4) {
      case 0: pool[i] = edges[(i / 4) % nEdges]; break;
      case 1: pool[i] = T(wide(gen)); break;
      case 2: pool[i] = T(halves(gen) + 0.5); break;
      default: pool[i] = T(narrow(gen)); break;
    }
  }
  return pool;
}

template <typename T>
std::vector<T> IntPool(uint32_t seed) {
  const int64_t edges[] = {std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), -1, 0, 1,
                           -32768, 32767, 2};
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int64_t> u(std::numeric_limits<T>::min(),
                                           std::numeric_limits<T>::max());
  std::vector<T> pool(kPool);
  for (int32_t i = 0; i < kPool; ++i)
    pool[i] = T(i % 3 == 0 ? edges[(i / 3) % 8] : u(gen) >> (i % 5 == 1 ? 12 : 0));
  return pool;
}

// Bit for bit, except that any NaN matches any NaN: which of two NaN operands an addition
// passes on is the processor's choice, not a result of rounding.
template <typename D>
bool SameBits(D a, D b) {
  if constexpr (std::is_floating_point<D>::value)
    if (std::isnan(a) && std::isnan(b)) return true;
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// run(sourceStart, n, dst) runs the kernel on the pools from sourceStart; want(i) is the
// reference for pool index i.
template <typename D>
void ExpectKernelMatches(const std::string& what, const std::function<void(int32_t, int32_t, D*)>& run,
                         const std::function<D(int32_t)>& want) {
  for (int32_t n : kLengths) {
    for (int32_t start : {0, 1, 3}) {
      const int32_t dstStart = (start + 2) % 4 + 1;
      std::vector<D> out(size_t(n) + 8);
      std::memset(out.data(), 0x5A, out.size() * sizeof(D));
      const D guard = out[0];
      run(start, n, out.data() + dstStart);
      for (int32_t i = 0; i < n; ++i) {
        const D w = want(start + i);
        ASSERT_TRUE(SameBits(out[dstStart + i], w))
            << what << " n=" << n << " start=" << start << " i=" << i << " got "
            << double(out[dstStart + i]) << " want " << double(w);
      }
      ASSERT_TRUE(SameBits(out[dstStart - 1], guard)) << what << " wrote before its destination";
      ASSERT_TRUE(SameBits(out[dstStart + n], guard)) << what << " wrote past its destination";
    }
  }
}

struct GainOffset {
  double gain, offset;
};
const GainOffset kGains[] = {{0, 2.5},     {0, -2.5},   {1, 0},        {1, 0.5},     {-1, 0},
                             {-1, 3.0},    {-1, -2.6},  {3200, 0},     {3200, 0.25}, {0.3, -7.5},
                             {-1.7, 1e-3}, {1e6, 0},    {kNaN, 0},     {2, kNaN},    {65536, 1},
                             {0.5, 0.5},   {-0.5, -0.5}, {-1e6, 5.0},  {kInf, 1},
                             {1.7, -2.6}};

TEST(ArrayPrims, ConversionKernelsMatchPlainLoops) {
  const auto f = FloatPool<float>(1), f2 = FloatPool<float>(2);
  const auto d = FloatPool<double>(3);
  const auto s16 = IntPool<int16_t>(4);
  const auto s32 = IntPool<int32_t>(5);
  using ref::Low16;
  using ref::RoundLow16;
  using ref::ToInt32;

  ExpectKernelMatches<float>("VecInt16ToFloat", [&](int32_t s, int32_t n, float* o) { VecInt16ToFloat(&s16[s], o, n); },
                             [&](int32_t i) { return float(s16[i]); });
  ExpectKernelMatches<double>("VecInt16ToDouble", [&](int32_t s, int32_t n, double* o) { VecInt16ToDouble(&s16[s], o, n); },
                              [&](int32_t i) { return double(s16[i]); });
  ExpectKernelMatches<float>("VecInt32ToFloat", [&](int32_t s, int32_t n, float* o) { VecInt32ToFloat(&s32[s], o, n); },
                             [&](int32_t i) { return float(s32[i]); });
  ExpectKernelMatches<double>("VecInt32ToDouble", [&](int32_t s, int32_t n, double* o) { VecInt32ToDouble(&s32[s], o, n); },
                              [&](int32_t i) { return double(s32[i]); });
  ExpectKernelMatches<double>("VecFloatToDouble", [&](int32_t s, int32_t n, double* o) { VecFloatToDouble(&f[s], o, n); },
                              [&](int32_t i) { return double(f[i]); });
  ExpectKernelMatches<float>("VecDoubleToFloat", [&](int32_t s, int32_t n, float* o) { VecDoubleToFloat(&d[s], o, n); },
                             [&](int32_t i) { return float(d[i]); });
  ForEachIsa([&] {
    ExpectKernelMatches<int16_t>("DoubleToInt16", [&](int32_t s, int32_t n, int16_t* o) { DoubleToInt16(&d[s], o, n); },
                                 [&](int32_t i) { return RoundLow16(d[i]); });
    ExpectKernelMatches<int16_t>("FloatToInt16", [&](int32_t s, int32_t n, int16_t* o) { FloatToInt16(&f[s], o, n); },
                                 [&](int32_t i) { return RoundLow16(double(float(ref::RoundHalfAway(f[i])))); });
  });
  ExpectKernelMatches<int16_t>("NegInt16", [&](int32_t s, int32_t n, int16_t* o) { NegInt16(&s16[s], o, n); },
                               [&](int32_t i) { return Low16(-int32_t(s16[i])); });
  ExpectKernelMatches<float>("NegFloat", [&](int32_t s, int32_t n, float* o) { NegFloat(&f[s], o, n); },
                             [&](int32_t i) { return -f[i]; });
  ExpectKernelMatches<double>("NegDouble", [&](int32_t s, int32_t n, double* o) { NegDouble(&d[s], o, n); },
                              [&](int32_t i) { return -d[i]; });
  ExpectKernelMatches<float>("AddFloat", [&](int32_t s, int32_t n, float* o) { AddFloat(&f[s], &f2[s], o, n); },
                             [&](int32_t i) { return f[i] + f2[i]; });
  ExpectKernelMatches<float>("SubFloat", [&](int32_t s, int32_t n, float* o) { SubFloat(&f[s], &f2[s], o, n); },
                             [&](int32_t i) { return f[i] - f2[i]; });
  ExpectKernelMatches<float>("MulFloat", [&](int32_t s, int32_t n, float* o) { MulFloat(&f[s], &f2[s], o, n); },
                             [&](int32_t i) { return f[i] * f2[i]; });
  ExpectKernelMatches<float>("DivFloat", [&](int32_t s, int32_t n, float* o) { DivFloat(&f[s], &f2[s], o, n); },
                             [&](int32_t i) { return f[i] / f2[i]; });
  ExpectKernelMatches<float>("AddInt16Float", [&](int32_t s, int32_t n, float* o) { AddInt16Float(&s16[s], &f2[s], o, n); },
                             [&](int32_t i) { return float(s16[i]) + f2[i]; });
  ExpectKernelMatches<int32_t>("AddInt16Int32", [&](int32_t s, int32_t n, int32_t* o) { AddInt16Int32(&s16[s], &s32[s], o, n); },
                               [&](int32_t i) { return int32_t(uint32_t(s32[i]) + uint32_t(int32_t(s16[i]))); });
  for (bool limit : {false, true})
    for (int16_t off : {int16_t(0), int16_t(100), int16_t(-32768), int16_t(32767)})
      ExpectKernelMatches<int16_t>("OffsetInt16", [&](int32_t s, int32_t n, int16_t* o) { OffsetInt16(&s16[s], o, n, off, limit); },
                                   [&](int32_t i) {
                                     const int32_t v = int32_t(s16[i]) + off;
                                     return limit ? int16_t(std::min(32767, std::max(-32768, v))) : Low16(v);
                                   });

  for (const GainOffset& go : kGains) {
    const double g = go.gain, b = go.offset;
    const std::string at = " gain " + std::to_string(g) + " offset " + std::to_string(b);
    ExpectKernelMatches<double>("ScaleOffsetDouble" + at, [&](int32_t s, int32_t n, double* o) { ScaleOffsetDouble(&d[s], o, n, g, b); },
                                [&](int32_t i) {
                                  if (g == 0) return b;
                                  if (g == 1) return b == 0 ? d[i] : d[i] + b;
                                  if (g == -1) return b == 0 ? -d[i] : b - d[i];
                                  return b == 0 ? d[i] * g : d[i] * g + b;
                                });
    ExpectKernelMatches<float>("AddOffsetFloat" + at, [&](int32_t s, int32_t n, float* o) { AddOffsetFloat(&f[s], o, n, b); },
                               [&](int32_t i) { return b == 0 ? f[i] : float(f[i] + b); });
    ExpectKernelMatches<float>("AddScaledFloat" + at, [&](int32_t s, int32_t n, float* o) { AddScaledFloat(&f[s], &f2[s], o, n, g); },
                               [&](int32_t i) {
                                 if (g == 0) return f2[i];
                                 if (g == 1) return f[i] + f2[i];
                                 if (g == -1) return f2[i] - f[i];
                                 return f2[i] + float(g * f[i]);
                               });
    ExpectKernelMatches<float>("ScalarDivFloat" + at, [&](int32_t s, int32_t n, float* o) { ScalarDivFloat(&f[s], o, n, g); },
                               [&](int32_t i) { return float(g / f[i]); });
    ExpectKernelMatches<int32_t>("Int16ToInt32Scaled" + at, [&](int32_t s, int32_t n, int32_t* o) { Int16ToInt32Scaled(&s16[s], o, n, g, b); },
                                 [&](int32_t i) { return ToInt32(s16[i] * g + b); });
    ExpectKernelMatches<int16_t>("Int32ToInt16Scaled" + at, [&](int32_t s, int32_t n, int16_t* o) { Int32ToInt16Scaled(&s32[s], o, n, g, b); },
                                 [&](int32_t i) { return Low16(ToInt32(s32[i] * g + b)); });
    ExpectKernelMatches<int32_t>("Int32ScaleOffset" + at, [&](int32_t s, int32_t n, int32_t* o) { Int32ScaleOffset(&s32[s], o, n, g, b); },
                                 [&](int32_t i) { return ToInt32(s32[i] * g + b); });
    ExpectKernelMatches<int32_t>("FloatToInt32Scaled" + at, [&](int32_t s, int32_t n, int32_t* o) { FloatToInt32Scaled(&f[s], o, n, g, b); },
                                 [&](int32_t i) { return ToInt32(ref::RoundHalfAway(g == 0 ? b : f[i] * g + b)); });
    ExpectKernelMatches<int32_t>("DoubleToInt32Scaled" + at, [&](int32_t s, int32_t n, int32_t* o) { DoubleToInt32Scaled(&d[s], o, n, g, b); },
                                 [&](int32_t i) { return ToInt32(ref::RoundHalfAway(g == 0 ? b : g * d[i] + b)); });
    const int16_t off16 = int16_t(ref::ToInt32(b));
    ForEachIsa([&] {
      ExpectKernelMatches<float>("ScaleOffsetFloat" + at, [&](int32_t s, int32_t n, float* o) { ScaleOffsetFloat(&f[s], o, n, g, b); },
                                 [&](int32_t i) {
                                   if (g == 0) return float(b);
                                   if (g == 1) return b == 0 ? f[i] : float(f[i] + b);
                                   if (g == -1) return b == 0 ? -f[i] : float(b - f[i]);
                                   return b == 0 ? float(f[i] * g) : float(f[i] * g + b);
                                 });
      ExpectKernelMatches<float>("Int16ToFloatScaled" + at, [&](int32_t s, int32_t n, float* o) { Int16ToFloatScaled(&s16[s], o, n, g, off16); },
                                 [&](int32_t i) {
                                   if (g == 0) return float(off16);
                                   if (g == 1) return float(int32_t(off16) + s16[i]);
                                   if (g == -1) return float(int32_t(off16) - s16[i]);
                                   return off16 == 0 ? float(s16[i] * g) : float(s16[i] * g + off16);
                                 });
      for (bool limit : {false, true}) {
        const std::string lim = limit ? " limited" : "";
        ExpectKernelMatches<int16_t>("ScaleOffsetInt16" + at + lim,
                                     [&](int32_t s, int32_t n, int16_t* o) { ScaleOffsetInt16(&s16[s], o, n, g, b, limit); },
                                     [&](int32_t i) {
                                       const int16_t r = RoundLow16(b);
                                       if (g == 0) return r;
                                       const double v = s16[i] * g + b;
                                       if (limit) return v <= -32768.0 ? int16_t(-32768) : v >= 32767.0 ? int16_t(32767) : Low16(ToInt32(v));
                                       if (g == 1) return Low16(int32_t(s16[i]) + r);
                                       if (g == -1) return Low16(int32_t(r) - s16[i]);
                                       return r != 0 ? Low16(ToInt32(v)) : Low16(ToInt32(s16[i] * g));
                                     });
      }
      ExpectKernelMatches<int16_t>("DoubleToInt16Scaled" + at, [&](int32_t s, int32_t n, int16_t* o) { DoubleToInt16Scaled(&d[s], o, n, g, b); },
                                   [&](int32_t i) { return RoundLow16(g == 0 ? b : g * d[i] + b); });
      for (bool limit : {false, true}) {
        const std::string lim = limit ? " limited" : "";
        ExpectKernelMatches<int16_t>("FloatToInt16Scaled" + at + lim,
                                     [&](int32_t s, int32_t n, int16_t* o) { FloatToInt16Scaled(&f[s], o, n, g, b, limit); },
                                     [&](int32_t i) {
                                       if (g == 0) return RoundLow16(b);
                                       const double v = f[i] * g + b;
                                       return limit ? ref::Limited(v) : RoundLow16(v);
                                     });
      }
    });
  }
}

// Long runs of ordinary samples, where whole blocks hold no edge value, with a few edge values
// planted in some blocks only: the clean blocks and the others must give the same bits as the
// plain loops, and so must a conversion done in place.
TEST(ArrayPrims, ConversionsMatchPlainLoopsInCleanAndEdgeBlocks) {
  constexpr int32_t kN = 3001;
  std::mt19937 gen(21);
  std::uniform_real_distribution<double> narrow(-12, 12);
  std::uniform_int_distribution<int> halves(-40000, 40000);
  std::vector<double> d(kN);
  for (int32_t i = 0; i < kN; ++i) d[i] = i % 3 ? narrow(gen) : halves(gen) + 0.5;
  // Edges in the third and the ninth block of 256; the blocks around them stay clean.
  const double planted[] = {kNaN, 1e10, -std::numeric_limits<double>::infinity(), 2147483648.5,
                            -32768.5, 1073741824.0};
  for (int k = 0; k < 6; ++k) d[k % 2 ? 2100 + 7 * k : 600 + 13 * k] = planted[k];
  std::vector<float> f(d.begin(), d.end());
  using ref::RoundLow16;
  const auto check = [&](const std::string& what, const std::vector<int16_t>& got,
                         const std::function<int16_t(int32_t)>& want) {
    for (int32_t i = 0; i < kN; ++i)
      ASSERT_EQ(got[i], want(i)) << what << " i=" << i << " source " << d[i];
  };
  ForEachIsa([&] {
    std::vector<int16_t> out(kN);
    DoubleToInt16(d.data(), out.data(), kN);
    check("DoubleToInt16", out, [&](int32_t i) { return RoundLow16(d[i]); });
    FloatToInt16(f.data(), out.data(), kN);
    check("FloatToInt16", out, [&](int32_t i) { return RoundLow16(double(f[i])); });
    {
      std::vector<float> buf = f;  // in place: the results overwrite the floats they came from
      auto* in16 = reinterpret_cast<int16_t*>(buf.data());
      FloatToInt16(buf.data(), in16, kN);
      check("FloatToInt16 in place", std::vector<int16_t>(in16, in16 + kN),
            [&](int32_t i) { return RoundLow16(double(f[i])); });
      buf = f;
      FloatToInt16Scaled(buf.data(), in16, kN, 3200.0, 0.25, true);
      check("FloatToInt16Scaled in place", std::vector<int16_t>(in16, in16 + kN),
            [&](int32_t i) { return ref::Limited(f[i] * 3200.0 + 0.25); });
      std::vector<double> dbuf = d;
      auto* d16 = reinterpret_cast<int16_t*>(dbuf.data());
      DoubleToInt16Scaled(dbuf.data(), d16, kN, -0.7, 3.0);
      check("DoubleToInt16Scaled in place", std::vector<int16_t>(d16, d16 + kN),
            [&](int32_t i) { return RoundLow16(-0.7 * d[i] + 3.0); });
      std::vector<int16_t> s16(kN);
      for (int32_t i = 0; i < kN; ++i) s16[i] = int16_t(ref::ToInt32(d[i] * 0.5));
      for (bool limit : {false, true}) {
        std::vector<int16_t> io = s16;
        ScaleOffsetInt16(io.data(), io.data(), kN, 1.7, -2.6, limit);
        check(std::string("ScaleOffsetInt16 in place") + (limit ? " limited" : ""), io,
              [&](int32_t i) {
                const double v = s16[i] * 1.7 - 2.6;
                return limit ? int16_t(std::min(32767.0, std::max(-32768.0, std::trunc(v))))
                             : ref::Low16(ref::ToInt32(v));
              });
      }
    }
    // Moderate gains, and gains (1e6, 20000) that send most samples past the 16-bit range.
    for (const GainOffset go : {GainOffset{3200, 0.25}, GainOffset{-0.7, 3.0}, GainOffset{1e6, 0.5},
                                GainOffset{20000, -1.5}}) {
      const double g = go.gain, b = go.offset;
      const std::string at = " gain=" + std::to_string(g);
      DoubleToInt16Scaled(d.data(), out.data(), kN, g, b);
      check("DoubleToInt16Scaled" + at, out, [&](int32_t i) { return RoundLow16(g * d[i] + b); });
      for (bool limit : {false, true}) {
        FloatToInt16Scaled(f.data(), out.data(), kN, g, b, limit);
        check("FloatToInt16Scaled" + at + (limit ? " limited" : ""), out, [&](int32_t i) {
          const double v = f[i] * g + b;
          return limit ? ref::Limited(v) : RoundLow16(v);
        });
      }
    }
  });
}

// In place at every length around the register groups and from several starts within a cache
// line: the last group of a short array reads sources that earlier groups have already
// overwritten with results, so it must not be converted again over them (lengths past two
// groups may), and values before a register boundary may be converted on their own first.
TEST(ArrayPrims, ConversionsInPlaceAtShortLengths) {
  const auto f = FloatPool<float>(31);
  const auto d = FloatPool<double>(32);
  using ref::RoundLow16;
  struct Case {
    const char* what;
    bool isDouble;
    std::function<void(void*, int32_t)> run;
    std::function<int16_t(int32_t)> want;
  };
  const Case cases[] = {
      {"FloatToInt16", false, [](void* p, int32_t n) { FloatToInt16(static_cast<float*>(p), static_cast<int16_t*>(p), n); },
       [&](int32_t i) { return RoundLow16(double(f[i])); }},
      {"FloatToInt16Scaled", false,
       [](void* p, int32_t n) { FloatToInt16Scaled(static_cast<float*>(p), static_cast<int16_t*>(p), n, -0.7, 3.0, false); },
       [&](int32_t i) { return RoundLow16(f[i] * -0.7 + 3.0); }},
      {"FloatToInt16Scaled limited", false,
       [](void* p, int32_t n) { FloatToInt16Scaled(static_cast<float*>(p), static_cast<int16_t*>(p), n, 3200.0, 0.25, true); },
       [&](int32_t i) { return ref::Limited(f[i] * 3200.0 + 0.25); }},
      {"DoubleToInt16", true, [](void* p, int32_t n) { DoubleToInt16(static_cast<double*>(p), static_cast<int16_t*>(p), n); },
       [&](int32_t i) { return RoundLow16(d[i]); }},
      {"DoubleToInt16Scaled", true,
       [](void* p, int32_t n) { DoubleToInt16Scaled(static_cast<double*>(p), static_cast<int16_t*>(p), n, 3200.0, 0.25); },
       [&](int32_t i) { return RoundLow16(3200.0 * d[i] + 0.25); }},
  };
  // Each start within a 64-byte line, in elements of the source.
  std::vector<double> store(90);
  char* line = reinterpret_cast<char*>(store.data());
  line += (64 - reinterpret_cast<uintptr_t>(line) % 64) % 64;
  ForEachIsa([&] {
    for (const Case& c : cases)
      for (int32_t off : {0, 1, 3, 6, 7})
        for (int32_t n = 1; n <= 70; ++n) {
          const size_t size = c.isDouble ? sizeof(double) : sizeof(float);
          char* buf = line + size * size_t(off);
          std::memcpy(buf, c.isDouble ? static_cast<const void*>(d.data()) : f.data(), size * size_t(n));
          c.run(buf, n);
          const auto* out = reinterpret_cast<const int16_t*>(buf);
          for (int32_t i = 0; i < n; ++i)
            ASSERT_EQ(out[i], c.want(i)) << c.what << " in place, n=" << n << " off=" << off << " i=" << i;
        }
  });
}

// ScaleOffsetInt16 takes a faster path when 32768 |gain| + |offset| stays below 2^31, so that no
// sum can leave the 32-bit range, and with limits a faster one still when that bound is below
// 32767. Gains and offsets just inside and just outside those bounds:
// inside, the extreme samples land next to +-2^31 and must truncate there; outside, they pass it
// and must be clamped. Every sample value is run, with the lengths and starts of the table tests.
TEST(ArrayPrims, ScaleOffsetInt16MatchesPlainLoopsAroundThe32BitBound) {
  std::vector<int16_t> all(65536 + 3);
  for (size_t i = 0; i < all.size(); ++i) all[i] = int16_t(uint16_t(i * 40503u));
  const GainOffset border[] = {
      {65535.99, -300.5}, {-65535.99, 300.5},  // inside: up to 2147483320.5
      {65535.0, 32767.0}, {-65535.0, -32767.0},  // inside: the bound is 2^31 - 1
      {65536.0, 0.0},     {-65536.0, 0.0},      // the bound is 2^31: the clamped path
      {65536.0, -0.5},    {65535.99, 400.5},    // just past it
      {0.99, 3.0},        {-1.7, 2.6},          // inside the limits, and past them
      {1.0001, 0.5},      {-0.99, -2.5}};
  ForEachIsa([&] {
    for (const GainOffset& go : border)
      for (bool limit : {false, true}) {
        const double g = go.gain, b = go.offset;
        const int16_t r = ref::RoundLow16(b);
        const std::string what = "ScaleOffsetInt16 gain " + std::to_string(g) + " offset " +
                                 std::to_string(b) + (limit ? " limited" : "");
        const auto want = [&](int16_t x) {
          const double v = x * g + (limit || r != 0 ? b : 0.0);
          if (limit) return v <= -32768.0 ? int16_t(-32768) : v >= 32767.0 ? int16_t(32767) : ref::Low16(ref::ToInt32(v));
          return ref::Low16(ref::ToInt32(v));
        };
        ExpectKernelMatches<int16_t>(what, [&](int32_t s, int32_t n, int16_t* o) { ScaleOffsetInt16(&all[s], o, n, g, b, limit); },
                                     [&](int32_t i) { return want(all[i]); });
        std::vector<int16_t> out(all.size());
        ScaleOffsetInt16(all.data(), out.data(), int32_t(all.size()), g, b, limit);
        for (size_t i = 0; i < all.size(); ++i) ASSERT_EQ(out[i], want(all[i])) << what << " sample " << all[i];
      }
  });
}

// Every 16-bit sample through ScaleOffsetInt16 against the definition: the sum in double, then
// truncated and limited, or cut to its low 16 bits (without the limits an offset that rounds
// to 0 is not added). Decimal gains put the sums of every tenth or so sample within a rounding
// of an integer, where only the double sum decides the truncation; gains next to 1, negative,
// tiny, huge and not finite; offsets of 0 of both signs, halves, integers, large and NaN. All
// samples from an aligned and a misaligned start and in place, then every tail of up to two
// groups of the widest build, behind a long run and alone, out of place and in place.
TEST(ArrayPrims, ScaleOffsetInt16MatchesTheDefinitionForEverySample) {
  const GainOffset table[] = {
      {1.7, 3.0},          {1.7, -0.0},         {0.7, 3.0},          {0.1, 0.0},
      {0.1, -2.5},         {3200 * 0.0003125, 0.5}, {3200 * 0.0003125, -7.0}, {-1.7, 3.0},
      {-0.1, 0.5},         {-3200 * 0.0003125, 0.0}, {3200 * 0.00031, -0.5}, {1 + 0x1p-52, 0.0}, {1 - 0x1p-53, 0.5},
      {0.9999999, -1.0},   {1.0000001, 32767.0}, {2.5, 0.5},         {0.5, -0.25},
      {1e-300, -0.0},      {0x1p-40, 2.5},      {-1e-12, -0.5},      {70000.3, 0.0},
      {1e6, -1.5},         {1e300, 1.0},        {-65536.0, 40000.5}, {0.3, 1e5},
      {1.7, -1e12},        {kInf, 0.0},         {kNaN, 1.0},         {1.7, kNaN}};
  constexpr int32_t kAll = 65536, kGroups = 32;  // two groups of the widest build
  constexpr int32_t kRun = 512;
  std::vector<int16_t> src(kAll + 1);
  for (int32_t i = 0; i <= kAll; ++i) src[i] = int16_t(uint16_t(uint32_t(i) * 40503u));  // every value once
  ForEachIsa([&] {
    for (const GainOffset& go : table)
      for (bool limit : {false, true}) {
        const double g = go.gain, b = go.offset;
        const int16_t r = ref::RoundLow16(b);
        const auto want = [&](int16_t x) {
          if (g == 0) return r;
          const double v = x * g + (limit || r != 0 ? b : 0.0);
          if (limit) return v <= -32768.0 ? int16_t(-32768) : v >= 32767.0 ? int16_t(32767) : ref::Low16(ref::ToInt32(v));
          if (g == 1) return ref::Low16(int32_t(x) + r);  // 3200 * 0.0003125 is exactly 1
          if (g == -1) return ref::Low16(int32_t(r) - x);
          return ref::Low16(ref::ToInt32(v));
        };
        std::ostringstream what;
        what << std::setprecision(17) << "gain " << g << " offset " << b << (limit ? " limited" : "");
        // n samples from `start`, into a separate array or in place.
        const auto check = [&](int32_t start, int32_t n, bool inPlace) {
          std::vector<int16_t> buf(src.begin(), src.begin() + (start + n));
          std::vector<int16_t> out(size_t(start + n) + 1, int16_t(0x5A5A));
          int16_t* d = inPlace ? &buf[start] : &out[start];
          ScaleOffsetInt16(&buf[start], d, n, g, b, limit);
          for (int32_t i = 0; i < n; ++i)
            ASSERT_EQ(d[i], want(src[start + i]))
                << what.str() << " sample " << src[start + i] << " n=" << n << " start=" << start
                << (inPlace ? " in place" : "");
          if (!inPlace) {
            ASSERT_EQ(out[start + n], int16_t(0x5A5A)) << what.str() << " wrote past the end, n=" << n;
            if (start > 0) {
              ASSERT_EQ(out[start - 1], int16_t(0x5A5A)) << what.str() << " wrote before the start, n=" << n;
            }
          }
        };
        for (int32_t start : {0, 1}) check(start, kAll, false);
        check(1, kAll, true);
        for (int32_t tail = 0; tail <= kGroups && !HasFatalFailure(); ++tail)
          for (bool inPlace : {false, true}) {
            check(1, kRun + tail, inPlace);
            if (tail > 0) check(1, tail, inPlace);
          }
        if (HasFatalFailure()) return;  // one configuration's report is enough
      }
  });
}

// OffsetInt16 with limits on every sample value, in place (the results overwrite the samples
// they came from) at every length around its steps of 16, and into a destination one sample
// after its source, where each sum takes the result just written, as the element-by-element
// loop gives.
TEST(ArrayPrims, OffsetInt16LimitedInPlaceAndOverlapping) {
  std::vector<int16_t> all(65536 + 40);
  for (size_t i = 0; i < all.size(); ++i) all[i] = int16_t(uint16_t(i * 40503u));
  const auto clamp = [](int32_t v) { return int16_t(std::min(32767, std::max(-32768, v))); };
  for (int16_t off : {int16_t(1), int16_t(-1), int16_t(100), int16_t(-32768), int16_t(32767)}) {
    for (int32_t n : {65536 + 33, 1, 7, 15, 16, 17, 31, 32, 33}) {
      std::vector<int16_t> io(all.begin() + 1, all.begin() + 1 + n);
      OffsetInt16(io.data(), io.data(), n, off, true);
      for (int32_t i = 0; i < n; ++i)
        ASSERT_EQ(io[i], clamp(all[1 + i] + off)) << "offset " << off << " n=" << n << " i=" << i;
    }
    std::vector<int16_t> got(all.begin(), all.begin() + 200), want = got;
    OffsetInt16(got.data(), got.data() + 1, 199, off, true);
    for (int32_t i = 0; i < 199; ++i) want[i + 1] = clamp(want[i] + off);
    ASSERT_EQ(got, want) << "offset " << off << " one sample after its source";
  }
}

// FloatToInt16Scaled over `src` against the definition, with and without the limits, from an
// aligned and a misaligned start.
void ExpectScaledFloatsMatch(const std::vector<float>& src, double g, double b) {
  for (bool limit : {false, true})
    for (size_t start : {size_t(0), size_t(1)}) {
      const int32_t n = int32_t(src.size() - start);
      std::vector<int16_t> out(src.size());
      FloatToInt16Scaled(&src[start], out.data(), n, g, b, limit);
      for (int32_t i = 0; i < n; ++i) {
        const double v = src[start + i] * g + b;
        ASSERT_EQ(out[i], limit ? ref::Limited(v) : ref::RoundLow16(v))
            << "gain " << g << " offset " << b << (limit ? " limited" : "") << " source "
            << src[start + i] << " sum " << v << " start " << start;
      }
    }
}

// FloatToInt16Scaled skips its clamps for groups whose sources are all small enough that the
// sums stay within the limits (or the 32-bit range). Runs of consecutive floats around the
// sources whose sums land on the limits, on their halves and next to +-2^31, so that groups
// fall wholly below the cut, wholly above it, and across it; from an aligned and a misaligned
// start.
TEST(ArrayPrims, FloatToInt16ScaledMatchesPlainLoopsWhereTheClampsStart) {
  const GainOffset gains[] = {{3200, 0.25}, {-3200, 0.25}, {0.7, -3.0},   {1.0 / 3, 0.5},
                              {65536.5, 0}, {-1e5, 100.5}, {3.0, 32766.0}, {1e-3, -32767.0}};
  // Also around +-2^22, where the float lanes clamp their nearest integer.
  const double targets[] = {32766.5, 32767.0, 32767.5, 32768.0, -32767.5, -32768.0, -32768.5,
                            -32769.0, 2147483646.5, 2147483647.0, 2147483647.5, -2147483647.5,
                            -2147483648.0, -2147483648.5, 4194303.5, 4194304.0, 4194304.5,
                            4194305.0, -4194303.5, -4194304.0, -4194304.5, -4194305.0};
  ForEachIsa([&] {
    for (const GainOffset& go : gains) {
      const double g = go.gain, b = go.offset;
      std::vector<float> src;
      for (double t : targets) {
        float x = float((t - b) / g);
        for (int k = 0; k < 40; ++k) x = std::nextafter(x, -std::numeric_limits<float>::infinity());
        for (int k = 0; k < 80; ++k, x = std::nextafter(x, std::numeric_limits<float>::infinity()))
          src.push_back(x);
      }
      ExpectScaledFloatsMatch(src, g, b);
    }
  });
}

// On AVX-512, FloatToInt16Scaled converts groups in float lanes and sends only the groups with
// a sum too close to a half for float arithmetic to round like the double definition (or past
// the float lanes' range) the double way. Runs of ordinary samples with sums planted on halves,
// a few float steps either side of them and on integers, for gains that are floats and gains
// that are not, offsets small and large, and gains at and past the ends of the float lanes'
// range.
TEST(ArrayPrims, FloatToInt16ScaledMatchesPlainLoopsNextToHalves) {
  const GainOffset gains[] = {{3200, 0.25},      {3276.8, 0},           {1.0 / 3, 0.5},
                              {-0.7, 3.0},       {1 / 3.2768e-4, -2.6}, {1e-3, 30000.5},
                              {-7.25, 1e-7},     {1e6 + 0.1, -65536.5}, {65536.5, 70000.25},
                              {0x1p-59, 0.5},    {0x1p59, 0},           {0x1p61, 0.5}};
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> u(-1, 1);
  ForEachIsa([&] {
    for (const GainOffset& go : gains) {
      const double g = go.gain, b = go.offset;
      std::vector<float> src(4000);
      for (size_t i = 0; i < src.size(); ++i) {
        const double k = std::floor(u(gen) * 40000);
        if (i % 37 == 5) {  // on a half, or up to three float steps either side
          float x = float((k + 0.5 - b) / g);
          for (int s = int(i % 7) - 3; s != 0; s += s > 0 ? -1 : 1)
            x = std::nextafter(x, s > 0 ? kInf : -kInf);
          src[i] = x;
        } else if (i % 53 == 7) {
          src[i] = float((k - b) / g);
        } else {
          src[i] = float(u(gen) * 40000 / std::fabs(g));
        }
      }
      ExpectScaledFloatsMatch(src, g, b);
    }
  });
}

// Every length up to three steps of the widest conversion, from sources 0, 3 and 6 floats into
// a register and into a destination at another start, on ordinary samples with at most one NaN (planted
// in turn at every position and nowhere), so that each step and the overlapping last one go the
// float or the double way in every combination; nothing may be written outside the results.
TEST(ArrayPrims, FloatToInt16ScaledAtEveryShortLength) {
  std::mt19937 gen(8);
  std::uniform_real_distribution<double> u(-12, 12);
  std::vector<float> base(64);
  for (float& x : base) x = float(u(gen));
  const GainOffset gains[] = {{3200, 0.25}, {-0.7, 3.0}, {3276.8, -0.5}};
  ForEachIsa([&] {
    for (const GainOffset& go : gains)
      for (bool limit : {false, true})
        for (int32_t n = 1; n <= 48; ++n)
          for (int32_t start = 0; start < 8; start += 3)
            for (int32_t nan = -1; nan < n; ++nan) {
              std::vector<float> src(base.begin(), base.begin() + start + n);
              if (nan >= 0) src[size_t(start + nan)] = kNaN;
              std::vector<int16_t> out(size_t(n) + 10, int16_t(0x5A5A));
              const int32_t at = 1 + start % 4;
              FloatToInt16Scaled(&src[size_t(start)], &out[size_t(at)], n, go.gain, go.offset, limit);
              for (int32_t i = -at; i < n + 10 - at; ++i) {
                int16_t want = int16_t(0x5A5A);
                if (i >= 0 && i < n) {
                  const double v = src[size_t(start + i)] * go.gain + go.offset;
                  want = limit ? ref::Limited(v) : ref::RoundLow16(v);
                }
                ASSERT_EQ(out[size_t(at + i)], want) << "gain " << go.gain << (limit ? " limited" : "")
                                                     << " n=" << n << " start=" << start << " NaN at "
                                                     << nan << " i=" << i;
              }
            }
  });
}

// The minimum and maximum walk as the definition states it: skipped values, the first used
// value setting both, strict improvements only.
template <typename T, typename R>
void MinMaxWalk(const T* p, int32_t n, bool allowZero, R& lo, R& hi, int32_t& iLo, int32_t& iHi) {
  lo = hi = R(p[0]);
  iLo = iHi = 0;
  bool first = true;
  for (int32_t i = 0; i < n; ++i) {
    const R v = R(p[i]);
    if (std::is_floating_point<T>::value && !std::isfinite(double(v))) continue;
    if (!allowZero && v == 0) continue;
    if (first) {
      lo = hi = v;
      iLo = iHi = i;
      first = false;
    } else if (v < lo) {
      lo = v;
      iLo = i;
    } else if (v > hi) {
      hi = v;
      iHi = i;
    }
  }
}

// Runs long enough that a 32-bit lane summing them alone would overflow many times over, at
// both ends of the range and alternating, from a misaligned start and with an odd tail.
TEST(ArrayPrims, SumInt16IsExactOverLongRuns) {
  constexpr int32_t kN = 9 * 1024 * 1024 + 37;
  std::vector<int16_t> v(size_t(kN) + 1);
  struct Case {
    const char* what;
    std::function<int16_t(int32_t)> value;
  };
  const Case cases[] = {{"all -32768", [](int32_t) { return int16_t(-32768); }},
                        {"all 32767", [](int32_t) { return int16_t(32767); }},
                        {"alternating", [](int32_t i) { return int16_t(i % 3 ? 32767 : -32768); }}};
  for (const Case& c : cases) {
    int64_t want = 0;
    for (int32_t i = 0; i < kN; ++i) {
      v[size_t(i) + 1] = c.value(i);
      want += v[size_t(i) + 1];
    }
    ForEachIsa([&] {
      ASSERT_EQ(SumInt16(v.data() + 1, kN), double(want)) << c.what;
      EXPECT_EQ(MeanInt16(v.data() + 1, kN), double(want) / kN) << c.what;
    });
  }
}

TEST(ArrayPrims, MinMaxKernelsMatchTheWalk) {
  const auto f = FloatPool<float>(7);
  const auto d = FloatPool<double>(8);
  const auto s16 = IntPool<int16_t>(9);
  // Ramps (every block improves), plateaus (ties across blocks) and all-skipped runs.
  std::vector<float> shapesW(kPool);
  for (int32_t i = 0; i < kPool; ++i)
    shapesW[i] = i < 1500 ? float(i % 700) : i < 2600 ? 5.f : i < 3000 ? 0.f : (i % 11 == 0 ? kNaNf : -float(i));
  std::vector<int16_t> shapes16W(kPool);
  for (int32_t i = 0; i < kPool; ++i) shapes16W[i] = int16_t(i < 3000 ? (i % 2100) - 1000 : (i < 4200 ? 0 : 7));
  const std::vector<float>& shapes = shapesW;
  const std::vector<int16_t>& shapes16 = shapes16W;
  ForEachIsa([&] {
  for (bool allowZero : {false, true})
    for (int32_t n : kLengths)
      for (int32_t start : {0, 1, 3, 2500, 2990})
        if (start + n <= kPool) {
          const auto at = [&](const char* k) {
            return std::string(k) + " n=" + std::to_string(n) + " start=" + std::to_string(start) +
                   (allowZero ? " zeros" : "");
          };
          for (const auto* src : {&f, &shapes}) {
            double lo, hi, wLo, wHi;
            int32_t iLo, iHi, wiLo, wiHi;
            VecMinMaxFloat(src->data() + start, n, &lo, &hi, &iLo, &iHi, allowZero);
            MinMaxWalk<float, double>(src->data() + start, n, allowZero, wLo, wHi, wiLo, wiHi);
            ASSERT_TRUE(SameBits(lo, wLo) && SameBits(hi, wHi) && iLo == wiLo && iHi == wiHi)
                << at("VecMinMaxFloat") << ": " << lo << "@" << iLo << " " << hi << "@" << iHi;
            std::vector<double> dd(src->begin() + start, src->begin() + start + n);
            VecMinMaxDouble(dd.data(), n, &lo, &hi, &iLo, &iHi, allowZero);
            ASSERT_TRUE(SameBits(lo, wLo) && SameBits(hi, wHi) && iLo == wiLo && iHi == wiHi) << at("VecMinMaxDouble");
          }
          {
            double lo, hi, wLo, wHi;
            int32_t iLo, iHi, wiLo, wiHi;
            VecMinMaxDouble(d.data() + start, n, &lo, &hi, &iLo, &iHi, allowZero);
            MinMaxWalk<double, double>(d.data() + start, n, allowZero, wLo, wHi, wiLo, wiHi);
            ASSERT_TRUE(SameBits(lo, wLo) && SameBits(hi, wHi) && iLo == wiLo && iHi == wiHi) << at("VecMinMaxDouble");
          }
          for (const auto* src : {&s16, &shapes16}) {
            int32_t lo, hi, iLo, iHi, wLo, wHi, wiLo, wiHi;
            VecMinMaxInt16(src->data() + start, n, &lo, &hi, &iLo, &iHi, allowZero);
            MinMaxWalk<int16_t, int32_t>(src->data() + start, n, allowZero, wLo, wHi, wiLo, wiHi);
            ASSERT_TRUE(lo == wLo && hi == wHi && iLo == wiLo && iHi == wiHi)
                << at("VecMinMaxInt16") << ": " << lo << "@" << iLo << " " << hi << "@" << iHi;
          }
          int64_t sum = 0;
          for (int32_t i = 0; i < n; ++i) sum += s16[start + i];
          ASSERT_EQ(SumInt16(s16.data() + start, n), double(sum)) << at("SumInt16");
        }
  });
}

// Shapes that the lane-by-lane search treats apart: extremes in the tail shorter than a
// register group, ties between lanes and between the blocks that long 16-bit arrays are cut
// into, and skipped zeros that stand in for the top or the bottom value.
struct MinMaxShape {
  const char* name;
  int32_t n;
  bool allowZero;
  std::function<int16_t(int32_t)> value;
};

TEST(ArrayPrims, MinMaxLanesKeepTheFirstIndexAcrossTailsTiesAndBlocks) {
  constexpr int32_t kLong = 9000001;  // more than one block of chunks in every build
  const MinMaxShape shapes[] = {
      {"zeros and the top value", 6, false, [](int32_t i) { return int16_t(i % 2 ? 32767 : 0); }},
      {"zeros and the bottom value", 7, false, [](int32_t i) { return int16_t(i == 1 ? -32768 : i == 5 ? 5 : 0); }},
      {"zeros only", 300, false, [](int32_t) { return int16_t(0); }},
      {"zeros allowed", 300, true, [](int32_t i) { return int16_t(i % 7 ? 0 : 9); }},
      {"extreme last in the tail", 1000, true, [](int32_t i) { return int16_t(500 - i); }},
      {"tail equal to an earlier lane", 777, false, [](int32_t i) { return int16_t(i == 3 || i == 776 ? 4000 : (i % 13) - 6); }},
      {"equal extremes in every lane", 4099, true, [](int32_t i) { return int16_t(i % 64 == 40 ? -9 : i % 64 == 17 ? 9 : 1); }},
      {"top-value block before a positive block", kLong, false,
       [](int32_t i) { return int16_t(i < 8500000 ? (i % 1000 == 7 ? 32767 : 0) : i % 5 ? 3 + i % 90 : 0); }},
      {"ties across blocks", kLong, true,
       [](int32_t i) { return int16_t(i == 2200000 || i == 8900000 ? -32768 : i == 4300001 || i == 8400000 ? 32767 : (i * 7) % 601 - 300); }},
  };
  for (const MinMaxShape& c : shapes) {
    std::vector<int16_t> v(static_cast<size_t>(c.n));
    for (int32_t i = 0; i < c.n; ++i) v[i] = c.value(i);
    int32_t wLo, wHi, wiLo, wiHi;
    MinMaxWalk<int16_t, int32_t>(v.data(), c.n, c.allowZero, wLo, wHi, wiLo, wiHi);
    ForEachIsa([&] {
      int32_t lo, hi, iLo, iHi;
      VecMinMaxInt16(v.data(), c.n, &lo, &hi, &iLo, &iHi, c.allowZero);
      EXPECT_TRUE(lo == wLo && hi == wHi && iLo == wiLo && iHi == wiHi)
          << c.name << ": " << lo << "@" << iLo << " " << hi << "@" << iHi << ", want " << wLo << "@"
          << wiLo << " " << wHi << "@" << wiHi;
    });
  }

  struct FloatShape {
    std::vector<float> v;
    bool allowZero;
  };
  std::vector<float> descending(1001), plateau(333, 2.f);
  for (int32_t i = 0; i < 1001; ++i) descending[i] = 100.f - float(i) * 0.25f;
  plateau[332] = -kInf;
  const FloatShape floats[] = {
      {{-0.0f, 0.0f, 3}, true}, {{0.0f, -0.0f}, true}, {{kNaNf, kNaNf, kNaNf}, true},
      {{kInf, -kInf, kNaNf, 0.0f}, false}, {{kNaNf, 5, 3, kNaNf, 7, 3}, true},
      {descending, true}, {plateau, false}};
  for (const FloatShape& c : floats) {
    const int32_t n = int32_t(c.v.size());
    double wLo, wHi;
    int32_t wiLo, wiHi;
    MinMaxWalk<float, double>(c.v.data(), n, c.allowZero, wLo, wHi, wiLo, wiHi);
    const std::vector<double> d(c.v.begin(), c.v.end());
    ForEachIsa([&] {
      double lo, hi;
      int32_t iLo, iHi;
      VecMinMaxFloat(c.v.data(), n, &lo, &hi, &iLo, &iHi, c.allowZero);
      EXPECT_TRUE(SameBits(lo, wLo) && SameBits(hi, wHi) && iLo == wiLo && iHi == wiHi)
          << "float n=" << n << ": " << lo << "@" << iLo << " " << hi << "@" << iHi;
      VecMinMaxDouble(d.data(), n, &lo, &hi, &iLo, &iHi, c.allowZero);
      EXPECT_TRUE(SameBits(lo, wLo) && SameBits(hi, wHi) && iLo == wiLo && iHi == wiHi)
          << "double n=" << n << ": " << lo << "@" << iLo << " " << hi << "@" << iHi;
    });
  }
}

// Values from a narrow range tie everywhere, so the first index decides: at every start
// offset within a 64-byte line and at lengths around the register and chunk sizes of every
// build, where whole chunks, the padded last chunk and arrays shorter than a register meet.
TEST(ArrayPrims, MinMaxFirstIndexAtEveryStartOffset) {
  std::mt19937 gen(77);
  std::uniform_int_distribution<int> small(-3, 3);
  constexpr int32_t kMax = 2200;
  std::vector<int16_t> s16(kMax + 64);
  std::vector<float> f(kMax + 64);
  std::vector<double> d(kMax + 64);
  for (size_t i = 0; i < s16.size(); ++i) {
    s16[i] = int16_t(small(gen));
    f[i] = i % 37 == 5 ? kNaNf : float(small(gen)) * 0.5f;
    d[i] = double(small(gen)) * 0.25;
  }
  // 64-byte aligned views of the same values, so that an offset in elements fixes the line
  // position.
  std::vector<double> store16(kMax / 4 + 32), storeF(kMax / 2 + 48), storeD(kMax + 72);
  const auto aligned = [](auto& store, auto* type) {
    char* b = reinterpret_cast<char*>(store.data());
    b += (64 - reinterpret_cast<uintptr_t>(b) % 64) % 64;
    return reinterpret_cast<std::remove_pointer_t<decltype(type)>*>(b);
  };
  int16_t* a16 = aligned(store16, static_cast<int16_t*>(nullptr));
  float* aF = aligned(storeF, static_cast<float*>(nullptr));
  double* aD = aligned(storeD, static_cast<double*>(nullptr));
  ForEachIsa([&] {
    for (int32_t n : {1, 7, 8, 15, 16, 17, 31, 32, 33, 63, 64, 65, 129, 255, 256, 257, 300, 511, 512, 513, 1030, 2100})
      for (int32_t off = 0; off < 32; ++off)
        for (bool allowZero : {false, true}) {
          const std::string at = " n=" + std::to_string(n) + " off=" + std::to_string(off) + (allowZero ? " zeros" : "");
          {
            std::copy(s16.begin() + off, s16.begin() + off + n, a16 + off);
            int32_t lo, hi, iLo, iHi, wLo, wHi, wiLo, wiHi;
            VecMinMaxInt16(a16 + off, n, &lo, &hi, &iLo, &iHi, allowZero);
            MinMaxWalk<int16_t, int32_t>(a16 + off, n, allowZero, wLo, wHi, wiLo, wiHi);
            ASSERT_TRUE(lo == wLo && hi == wHi && iLo == wiLo && iHi == wiHi)
                << "int16" << at << ": " << lo << "@" << iLo << " " << hi << "@" << iHi << ", want " << wLo << "@" << wiLo << " " << wHi << "@" << wiHi;
          }
          // Float and double searches report in double.
          const auto real = [&](const char* type, auto* arr, const auto& src, auto minMax) {
            using T = std::remove_pointer_t<decltype(arr)>;
            std::copy(src.begin() + off, src.begin() + off + n, arr + off);
            double lo, hi, wLo, wHi;
            int32_t iLo, iHi, wiLo, wiHi;
            minMax(arr + off, n, &lo, &hi, &iLo, &iHi, allowZero);
            MinMaxWalk<T, double>(arr + off, n, allowZero, wLo, wHi, wiLo, wiHi);
            ASSERT_TRUE(SameBits(lo, wLo) && SameBits(hi, wHi) && iLo == wiLo && iHi == wiHi)
                << type << at << ": " << lo << "@" << iLo << " " << hi << "@" << iHi << ", want " << wLo << "@" << wiLo << " " << wHi << "@" << wiHi;
          };
          if (off < 16) real("float", aF, f, VecMinMaxFloat);
          if (off < 8) real("double", aD, d, VecMinMaxDouble);
          ASSERT_FALSE(::testing::Test::HasFatalFailure());
        }
  });
}
