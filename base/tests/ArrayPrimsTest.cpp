#include "base/ArrayPrims.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const float kNaNf = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

struct RoundCase {
  double in;
  int16_t out;
};

TEST(ArrayPrims, ConversionsRoundHalfAwayAndKeepLow16Bits) {
  const RoundCase cases[] = {{0.0, 0},      {2.5, 3},          {-2.5, -3},   {2.4, 2},
                             {-0.4, 0},     {32767.4, 32767},  {40000, -25536},
                             {-32768.5, 32767 /* -32769 wraps */}, {kNaN, 0}, {1e12, -1}};
  for (const auto& c : cases) {
    int16_t d = 99, f = 99;
    const float in = static_cast<float>(c.in);
    DoubleToInt16(&c.in, &d, 1);
    FloatToInt16(&in, &f, 1);
    EXPECT_EQ(d, c.out) << c.in;
    EXPECT_EQ(f, c.out) << c.in;
  }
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
