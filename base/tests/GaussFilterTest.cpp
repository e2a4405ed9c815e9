/*
 * Tests the design of Gaussian filter weights and their use on float and double arrays. Design
 * fills a record with 2n + 1 weights, where index n + j weighs the sample j before the current one
 * and n - j the one j after; Filter, FilterDouble and FilterPart run that record over the data.
 * The tests set options in a record and compare the outputs with a constant, a plainly written sum
 * or another run. Two things are shared between tests: the module record behind Setup and Apply,
 * and the instruction set chosen through ArrayKernels.
 */
#include "base/GaussFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "NumericsLogCapture.h"
#include "base/ArrayKernels.h"

namespace {

// Takes fc by value, so a corner that Design raises is not seen by the caller.
GaussFilterRec Designed(double fc, double delay = 0, bool useDelay = false) {
  GaussFilterRec rec{};
  EXPECT_GT(GaussFilter::Design(rec, fc, delay, useDelay), 0) << fc;
  return rec;
}

TEST(GaussFilter, SymmetricWeightsFollowTheGaussian) {
  for (double fc : {0.2, 0.05, 0.01, 0.003, 0.0045}) {
    GaussFilterRec rec{};
    double f = fc;
    const int32_t n = GaussFilter::Design(rec, f, 0, false);
    // For fc = 0.01 sigma is 13.25, and 3.5 * 13.25 = 46.4 is cut to n = 46.
    const double sigma = 0.132505 / fc;
    ASSERT_EQ(n, static_cast<int32_t>(3.5 * sigma)) << fc;
    EXPECT_EQ(f, fc);
    EXPECT_EQ(rec.lookAhead, n);
    double norm = 1;
    for (int i = 1; i <= n; ++i) norm += 2 * std::exp(-i * i / (2 * sigma * sigma));
    double sum = 0;
    for (int i = -n; i <= n; ++i) {
      const double want = std::exp(-i * i / (2 * sigma * sigma)) / norm;
      EXPECT_NEAR(rec.coefficients[n + i], want, 1e-15) << fc << " " << i;
      sum += rec.coefficients[n + i];
    }
    EXPECT_NEAR(sum, 1.0, 1e-12);
  }
}

TEST(GaussFilter, ShortWideAndIllegalDesigns) {
  NumericsLogCapture log;
  GaussFilterRec rec{};
  // 3.5 * 0.53 = 1.86 is cut to one sample a side. The sampled Gaussian would put 0.748 at the
  // centre; this shortest filter has weights of its own.
  double fc = 0.25;
  ASSERT_EQ(GaussFilter::Design(rec, fc, 2.0, true), 1);  // too short for a delay
  EXPECT_NEAR(rec.coefficients[0], 0.1405, 5e-5);
  EXPECT_NEAR(rec.coefficients[1], 0.7191, 5e-5);
  EXPECT_NEAR(rec.coefficients[2], 0.1405, 5e-5);
  EXPECT_FALSE(rec.useDelay);
  EXPECT_EQ(rec.lookAhead, 1);

  // Would need 3.5 * 132.505, cut to 463, samples a side, the count in the log line. The design
  // stops at 249 and returns the changed corner through fc.
  fc = 0.001;
  ASSERT_EQ(GaussFilter::Design(rec, fc, 0, false), 249);
  EXPECT_EQ(fc, 0.004216);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0], "Filter: Too many coefficients:    463");

  const GaussFilterRec before = rec;
  struct Bad {
    // A bad delay is logged, a bad corner is refused silently. The look-ahead is 1 / (fc * delay),
    // so a delay of 1e-12 asks for 1e14 samples.
    double fc, delay;
    bool useDelay;
    bool logged;
  } bad[] = {{0.01, 0, true, true},  {0.01, -1, true, true}, {0.01, NAN, true, true},
             {0.01, 1e-12, true, true} /* look-ahead beyond 32 bits */,
             {0, 1, false, false},   {-0.1, 1, false, false}, {NAN, 1, false, false}};
  for (const auto& b : bad) {
    NumericsLogCapture quiet;
    double f = b.fc;
    EXPECT_EQ(GaussFilter::Design(rec, f, b.delay, b.useDelay), 0) << b.fc << " " << b.delay;
    EXPECT_EQ(std::memcmp(&rec, &before, sizeof rec), 0);  // the record is left as it was
    if (b.logged)
      EXPECT_EQ(quiet.text(), "GaussFilter: Illegal DelayFactor.\n");
    else
      EXPECT_EQ(quiet.text(), "");
  }
}

TEST(GaussFilter, DelayCutsTheLaterSideWithARaisedCosine) {
  // 1 / (0.01 * 4) = 25 later samples remain of 46, so the weights at indices 0 to 20 are zero.
  const GaussFilterRec rec = Designed(0.01, 4.0, true);  // n = 46, s = 25, d = 21
  ASSERT_EQ(rec.halfWidth, 46);
  EXPECT_EQ(rec.lookAhead, 25);
  EXPECT_TRUE(rec.useDelay);
  const GaussFilterRec sym = Designed(0.01);
  for (int i = 0; i < 21; ++i) EXPECT_EQ(rec.coefficients[i], 0.0) << i;
  double sum = 0;
  for (int i = 0; i <= 92; ++i) sum += rec.coefficients[i];
  EXPECT_NEAR(sum, 1.0, 1e-12);
  // Ratios to the symmetric design show the taper: 0 at index d, rising to 1 at 2d - 1.
  const double k = rec.coefficients[46] / sym.coefficients[46];
  for (int i = 0; i < 21; ++i) {
    // Runs from 0 at i = 0 over 0.5 at i = 10 to 1 at i = 20. Keep 3.14159 as short as it is: full
    // pi would move the middle by about 7e-7, too much for the 1e-15 tolerance.
    const double taper = 0.5 - 0.5 * std::cos(i * 3.14159 / 20);
    EXPECT_NEAR(rec.coefficients[21 + i], k * taper * sym.coefficients[21 + i], 1e-15) << i;
  }
  EXPECT_NEAR(rec.coefficients[60], k * sym.coefficients[60], 1e-15);
}

TEST(GaussFilter, RefusesShortDataAndNullArrays) {
  NumericsLogCapture log;
  const GaussFilterRec rec = Designed(0.01);  // n = 46
  std::vector<float> src(10, 1.f), dst(10, -5.f);
  EXPECT_FALSE(GaussFilter::Filter(rec, src.data(), dst.data(), 10));
  EXPECT_EQ(log.text(), "GaussFilter: More Filter Coefficients than Data Points.\n");
  EXPECT_EQ(dst, std::vector<float>(10, -5.f));
  EXPECT_FALSE(GaussFilter::Filter(rec, nullptr, dst.data(), 10));
  EXPECT_FALSE(GaussFilter::Filter(rec, src.data(), nullptr, 10));
  const GaussFilterRec none{};
  EXPECT_FALSE(GaussFilter::Filter(none, src.data(), dst.data(), 10));
}

struct ConstantCase {
  double fc, delay;
  bool useDelay, mirror;
  int32_t count;
};

class GaussConstant : public ::testing::TestWithParam<ConstantCase> {};

// The weights sum to one, so a constant must come out unchanged even at both ends, where the
// window leaves the data and the missing samples have to be filled in.
TEST_P(GaussConstant, ConstantStaysConstant) {
  const auto c = GetParam();
  const GaussFilterRec base = Designed(c.fc, c.delay, c.useDelay);
  GaussFilterRec rec = base;
  rec.mirrorEnd = c.mirror;
  const int32_t count = c.count < 0 ? rec.halfWidth : c.count;  // -1: exactly n samples
  std::vector<float> src(count, 3.25f), dst(count, 0.f);
  ASSERT_TRUE(GaussFilter::Filter(rec, src.data(), dst.data(), count));
  for (int32_t i = 0; i < count; ++i) ASSERT_NEAR(dst[i], 3.25f, 2e-6) << i;
  std::vector<double> srcD(count, -7.5), dstD(count, 0);
  ASSERT_TRUE(GaussFilter::FilterDouble(rec, srcD.data(), dstD.data(), count));
  for (int32_t i = 0; i < count; ++i) ASSERT_NEAR(dstD[i], -7.5, 1e-12) << i;
}

// The counts go down to exactly n samples, which is still accepted; 47 is n + 1 for the corner
// 0.01. With a shift of 50 on 48 samples no output has its own centre in the data, yet the
// constant must come out.
INSTANTIATE_TEST_SUITE_P(
    Designs, GaussConstant,
    ::testing::Values(ConstantCase{0.25, 0, false, false, 5}, ConstantCase{0.01, 0, false, false, 1000},
                      ConstantCase{0.01, 0, false, true, 1000}, ConstantCase{0.01, 0, false, true, -1},
                      ConstantCase{0.01, 0, false, false, 47}, ConstantCase{0.01, 4, true, true, 200},
                      ConstantCase{0.01, 2, true, false, 48} /* shift 50 beyond the data */,
                      ConstantCase{0.001, 0, false, true, 600}, ConstantCase{0.001, 0, false, false, -1}),
    [](const ::testing::TestParamInfo<ConstantCase>& info) { return "case" + std::to_string(info.index); });

TEST(GaussFilter, BodyIsTheConvolutionAndTheDelayShiftsIt) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<double> x(400);
  for (auto& v : x) v = u(gen);
  for (bool delay : {false, true}) {
    const GaussFilterRec rec = Designed(0.02, 3.0, delay);  // n = 23, s = 16 with the delay
    const int32_t n = rec.halfWidth, s = rec.lookAhead;
    std::vector<double> y(x.size());
    ASSERT_TRUE(GaussFilter::FilterDouble(rec, x.data(), y.data(), int32_t(x.size())));
    // An undelayed record also has a look-ahead, n, but its outputs stay in place; only a delayed
    // one puts the sum around sample i at i + s.
    const int32_t shift = delay ? s : 0;
    for (int32_t i = n; i < int32_t(x.size()) - n - shift; ++i) {
      double want = 0;
      for (int32_t j = -n; j <= n; ++j) want += rec.coefficients[n + j] * x[i - j];
      ASSERT_NEAR(y[i + shift], want, 1e-12) << i;
    }
    if (delay) {
      for (int32_t i = 0; i < s; ++i) EXPECT_EQ(y[i], y[s]);  // the head takes the first output
    }
  }
}

// Outputs are summed several at a time: each must still be the one sum, term by term in the
// order of the window (current, earlier, later), so that results do not move by a bit.
template <typename T>
void ExpectEverySumInWindowOrder(const GaussFilterRec& rec) {
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<T> x(3001);
  for (auto& v : x) v = T(u(gen));
  std::vector<T> y(x.size());
  const bool ok = std::is_same<T, float>::value
                      ? GaussFilter::Filter(rec, reinterpret_cast<const float*>(x.data()),
                                            reinterpret_cast<float*>(y.data()), int32_t(x.size()))
                      : GaussFilter::FilterDouble(rec, reinterpret_cast<const double*>(x.data()),
                                                  reinterpret_cast<double*>(y.data()), int32_t(x.size()));
  ASSERT_TRUE(ok);
  const int32_t n = rec.halfWidth, s = rec.lookAhead, L = int32_t(x.size()) - 1;
  const double* w = rec.coefficients;
  const int32_t shift = rec.useDelay ? s : 0;
  for (int32_t i = n + 1; i < L - n && i + shift <= L; ++i) {
    double acc = w[n] * x[i];
    for (int32_t j = 1; j <= n; ++j) acc += w[n + j] * double(x[i - j]);
    // Stops at s: in a delayed record the later weights beyond that are zero. The sum stays in
    // double and is rounded to T once.
    for (int32_t j = 1; j <= s; ++j) acc += w[n - j] * double(x[i + j]);
    ASSERT_EQ(y[i + shift], T(acc)) << i;
  }
}

TEST(GaussFilter, EveryOutputIsItsOwnSumInWindowOrder) {
  // The longest filter (a corner that asks for more), a short one and a delayed one, on every
  // instruction set the processor has: the wide builds must give the scalar bits.
  for (int32_t k = 0; k < ArrayKernels::kIsaCount; ++k) {
    if (!ArrayKernels::Use(ArrayKernels::Isa(k))) continue;
    SCOPED_TRACE(ArrayKernels::IsaName(ArrayKernels::Isa(k)));
    for (const GaussFilterRec& rec : {Designed(1e-4), Designed(0.05), Designed(0.004216, 5, true)}) {
      SCOPED_TRACE(rec.halfWidth);
      ExpectEverySumInWindowOrder<float>(rec);
      ExpectEverySumInWindowOrder<double>(rec);
    }
  }
  // A failed ASSERT in the helper leaves just the helper, so the best set is still restored for
  // the tests that follow.
  ASSERT_TRUE(ArrayKernels::Use(ArrayKernels::Best()));
}

// A part of the outputs is the same part of the whole filtering, wherever its ends fall
// against the lanes of the wide sums.
TEST(GaussFilter, APartIsThePartOfTheWhole) {
  std::vector<float> x(1500);
  for (size_t i = 0; i < x.size(); ++i) x[i] = float(std::sin(0.013 * double(i)) + 0.1 * double(i % 11));
  const GaussFilterRec rec = Designed(0.02);
  const int32_t count = int32_t(x.size()), n = rec.halfWidth;
  std::vector<float> whole(x.size());
  ASSERT_TRUE(GaussFilter::Filter(rec, x.data(), whole.data(), count));
  // Half-open ranges, with n = 23: a single output, starts and ends within the edge zones, and
  // lengths 31 and 33 on either side of 32.
  const int32_t ranges[][2] = {{0, count}, {n + 1, n + 2}, {n + 3, count - n - 5}, {7, 40},
                               {count - n - 3, count}, {500, 531}, {500, 533}};
  for (const auto& r : ranges) {
    SCOPED_TRACE(std::to_string(r[0]) + ".." + std::to_string(r[1]));
    std::vector<float> part(x.size(), -7.f);
    ASSERT_TRUE(GaussFilter::FilterPart(rec, x.data(), part.data(), count, r[0], r[1]));
    for (int32_t i = 0; i < count; ++i)
      ASSERT_EQ(part[i], i >= r[0] && i < r[1] ? whole[i] : -7.f) << i;
  }
}

TEST(GaussFilter, EdgeOptionsHistoryMirrorSkipAndInPlace) {
  const GaussFilterRec sym = Designed(0.05);  // n = 9
  const int32_t n = sym.halfWidth;
  // Mirror: a step in the last sample is seen once without mirroring, never with it.
  std::vector<float> x(50, 0.f);
  x.back() = 1.f;
  std::vector<float> y(50);
  GaussFilterRec rec = sym;
  ASSERT_TRUE(GaussFilter::Filter(rec, x.data(), y.data(), 50));
  // Without options the last sample is repeated past the end, so all later weights meet a 1.
  // Mirroring puts the zeros before it there, and only the centre weight counts.
  double later = 0;
  for (int j = 1; j <= n; ++j) later += sym.coefficients[n - j];
  EXPECT_NEAR(y.back(), sym.coefficients[n] + later, 1e-6);
  rec.mirrorEnd = 1;
  ASSERT_TRUE(GaussFilter::Filter(rec, x.data(), y.data(), 50));
  EXPECT_NEAR(y.back(), sym.coefficients[n], 1e-6);

  // Skip: the outputs whose window passes the end are left alone.
  rec = sym;
  rec.skipEnd = 1;
  std::fill(y.begin(), y.end(), -9.f);
  ASSERT_TRUE(GaussFilter::Filter(rec, x.data(), y.data(), 50));
  // With n = 9 outputs 40 to 49 are left, even 40, whose window ends exactly on the last sample;
  // 39 is the last one written.
  EXPECT_EQ(y[49], -9.f);
  EXPECT_EQ(y[49 - n], -9.f);
  EXPECT_NE(y[49 - n - 1], -9.f);

  // History: filtering the tail of a longer array with the samples before it as history equals
  // filtering the whole array.
  std::vector<float> whole(200);
  for (int i = 0; i < 200; ++i) whole[i] = std::sin(i * 0.3f) + (i % 7);
  std::vector<float> full(200), part(100);
  ASSERT_TRUE(GaussFilter::Filter(sym, whole.data(), full.data(), 200));
  rec = sym;
  rec.historyBefore = 1;
  // With historyBefore the filter reads samples in front of the pointer, so at least n of them
  // must exist; here there are 100.
  ASSERT_TRUE(GaussFilter::Filter(rec, whole.data() + 100, part.data(), 100));
  for (int i = 0; i < 100 - n; ++i) ASSERT_EQ(part[i], full[100 + i]) << i;

  // In place equals out of place, also with history.
  std::vector<float> inPlace = whole;
  // Each output overwrites a sample that the following windows still need, so the filter has to
  // work from the old values.
  ASSERT_TRUE(GaussFilter::Filter(sym, inPlace.data(), inPlace.data(), 200));
  EXPECT_EQ(inPlace, full);
  inPlace = whole;
  ASSERT_TRUE(GaussFilter::Filter(rec, inPlace.data() + 100, inPlace.data() + 100, 100));
  for (int i = 0; i < 100; ++i) ASSERT_EQ(inPlace[100 + i], part[i]) << i;
}

TEST(GaussFilter, ModuleRecordAndResetOptions) {
  GaussFilter::InitModule();
  double fc = 0.05;
  ASSERT_EQ(GaussFilter::Setup(fc, 0, false), 9);
  GaussFilter::ModuleRecord().mirrorEnd = 1;
  GaussFilter::ModuleRecord().skipEnd = 1;
  GaussFilter::ResetOptions();
  EXPECT_FALSE(GaussFilter::ModuleRecord().mirrorEnd);
  EXPECT_FALSE(GaussFilter::ModuleRecord().skipEnd);
  std::vector<float> x(30, 2.f), y(30);
  // The weights survive ResetOptions. With skipEnd still set, y[29] would keep its 0.
  ASSERT_TRUE(GaussFilter::Apply(x.data(), y.data(), 30));
  EXPECT_NEAR(y[29], 2.f, 1e-6);
  std::vector<double> xd(30, 2.0), yd(30);
  EXPECT_TRUE(GaussFilter::ApplyDouble(xd.data(), yd.data(), 30));
}

}  // namespace
