/*
 * Compares the regression variants with an independent closed-form solution and pins down how they
 * treat short or invalid windows. Reference computes slope, offset, their errors and r2 from
 * centred sums, and ExpectNear compares all five. The count is passed by reference and may be
 * shortened by the call, so the tests set it again before reusing it. Invalid arguments leave the
 * result untouched, whereas a valid window with too few points is filled with zeros.
 */
#include "base/Regression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace {

// Closed-form reference through centred sums.
RegressionResults Reference(const std::vector<double>& x, const std::vector<double>& y) {
  // Kept as double so that the divisions below are not done in integers.
  const double n = x.size();
  double mx = 0, my = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    mx += x[i] / n;
    my += y[i] / n;
  }
  double sxx = 0, syy = 0, sxy = 0, sumXX = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    sxx += (x[i] - mx) * (x[i] - mx);
    syy += (y[i] - my) * (y[i] - my);
    sxy += (x[i] - mx) * (y[i] - my);
    sumXX += x[i] * x[i];
  }
  RegressionResults r;
  r.slope = sxy / sxx;
  r.offset = my - r.slope * mx;
  double sse = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    const double e = y[i] - r.offset - r.slope * x[i];
    sse += e * e;
  }
  // Two parameters are estimated, which leaves n - 2 degrees of freedom; the reference therefore
  // needs at least three points and some spread in x.
  const double s2 = sse / (n - 2);
  r.slopeError = std::sqrt(s2 / sxx);
  r.offsetError = std::sqrt(s2 * sumXX / (n * sxx));
  r.r2 = sxy * sxy / (sxx * syy);
  return r;
}

// A tolerance of 0 demands equality, and a NaN in any field fails at every tolerance.
void ExpectNear(const RegressionResults& a, const RegressionResults& b, double tol) {
  EXPECT_NEAR(a.slope, b.slope, tol);
  EXPECT_NEAR(a.offset, b.offset, tol);
  EXPECT_NEAR(a.slopeError, b.slopeError, tol);
  EXPECT_NEAR(a.offsetError, b.offsetError, tol);
  EXPECT_NEAR(a.r2, b.r2, tol);
}

TEST(Regression, PerfectLineHasZeroErrorsNotNaN) {
  Regression::InitModule();
  const float y[4] = {1, 3, 5, 7};
  RegressionResults r{};
  // More points are asked for than the 4 available, so the call must cut n to 4.
  int32_t n = 10;
  Regression::LinearIndex(y, n, 4, &r);
  EXPECT_EQ(n, 4);
  ExpectNear(r, RegressionResults{2, 1, 0, 0, 1}, 1e-12);
  // Lines whose sums round: the variance would come out a hair below zero.
  for (float step : {0.1f, 0.3f, 1.7f, 1e-3f}) {
    std::vector<float> line(1000);
    for (int i = 0; i < 1000; ++i) line[i] = 3 + step * i;
    n = 1000;
    Regression::LinearIndex(line.data(), n, 1000, &r);
    // A tiny negative variance would turn into NaN under the square root, so rounding must not
    // carry it below zero.
    EXPECT_FALSE(std::isnan(r.slopeError)) << step;
    EXPECT_FALSE(std::isnan(r.offsetError)) << step;
  }
}

TEST(Regression, AllVariantsAgreeWithTheClosedForm) {
  const std::vector<double> x = {-3, 1, 2, 4, 5, 7, 11, 12};
  const std::vector<double> y = {-4.1, 3.9, 6.2, 7.8, 10.1, 15.5, 21.0, 25.7};
  const std::vector<float> xf(x.begin(), x.end()), yf(y.begin(), y.end());
  std::vector<double> xd(xf.begin(), xf.end()), yd(yf.begin(), yf.end());  // as the floats hold them
  RegressionResults r{};
  int32_t n = 5;
  Regression::Linear(xf.data(), yf.data(), 2, n, 7, &r);  // points 2 .. 6
  ExpectNear(r, Reference({xd.begin() + 2, xd.begin() + 7}, {yd.begin() + 2, yd.begin() + 7}), 1e-9);

  n = 100;  // shortened to the last valid index
  Regression::Linear(xf.data(), yf.data(), 1, n, 7, &r);
  EXPECT_EQ(n, 7);
  ExpectNear(r, Reference({xd.begin() + 1, xd.end()}, {yd.begin() + 1, yd.end()}), 1e-9);

  const std::vector<int16_t> xi = {0, 1, 2, 3, 4, 5}, yi = {10, 12, 15, 15, 19, 20};
  n = 5;
  Regression::LinearInt16(xi.data(), yi.data(), 1, n, 5, &r);
  ExpectNear(r, Reference({1, 2, 3, 4, 5}, {12, 15, 15, 19, 20}), 1e-9);
  // The index variants take the number of samples as their limit (6 for six values), while the
  // variants with a start take the last valid index (5 for the same array).
  n = 6;
  Regression::LinearIndexInt16(yi.data(), n, 6, &r);
  ExpectNear(r, Reference({0, 1, 2, 3, 4, 5}, {10, 12, 15, 15, 19, 20}), 1e-9);

  // Exponentials: a line through ln |y|, zeros skipped.
  const float e = std::exp(1.0f);
  const float ey[4] = {e, e * e, 0, e * e * e * e};
  n = 4;
  Regression::ExpIndex(ey, n, 4, 0.0, &r);
  // The logarithms are 1, 2 and 4 at x = 0, 1 and 3, which lie on 1 + x. The zero at x = 2 is
  // dropped, but its place still counts.
  EXPECT_NEAR(r.slope, 1, 1e-6);
  EXPECT_NEAR(r.offset, 1, 1e-6);
  const float ex[4] = {10, 11, 12, 13}, eneg[4] = {-2, 0, -2 * e * e, -2 * e * e * e};
  n = 4;
  Regression::Exp(ex, eneg, 0, n, 3, &r);
  EXPECT_NEAR(r.slope, 1, 1e-6);
  // The values are -2 times e to the power x - 10, so ln |y| = x + ln 2 - 10, and the sign is
  // lost.
  EXPECT_NEAR(r.offset, std::log(2.0) - 10, 1e-5);
}

TEST(Regression, WindowsThatAreTooShortOrInvalid) {
  const float x[6] = {0, 1, 2, 3, 4, 5}, y[6] = {1, 2, 4, 8, 16, 32};
  const RegressionResults sentinel{9, 9, 9, 9, 9};
  RegressionResults r = sentinel;
  int32_t n = 4;
  // Start 2 with last valid index 3 leaves two points. Linear gives that up, setting n and the
  // results to 0, while LinearIndex below still fits two points.
  Regression::Linear(x, y, 2, n, 3, &r);  // last valid = start + 1
  EXPECT_EQ(n, 0);
  ExpectNear(r, RegressionResults{0, 0, 0, 0, 0}, 0);

  // Calls that must return without writing; the sentinel is restored before each one. LinearInt16
  // counts start 0 as invalid.
  struct Untouched {
    const char* what;
    std::function<void(RegressionResults*)> call;
  };
  int32_t m = 4;
  const int16_t s[6] = {1, 2, 3, 4, 5, 6};
  const Untouched cases[] = {
      {"negative start", [&](RegressionResults* p) { Regression::Linear(x, y, -1, m, 5, p); }},
      {"int16 start 0", [&](RegressionResults* p) { Regression::LinearInt16(s, s, 0, m, 5, p); }},
      {"null x", [&](RegressionResults* p) { Regression::Linear(nullptr, y, 0, m, 5, p); }},
      {"null y", [&](RegressionResults* p) { Regression::LinearIndex(nullptr, m, 5, p); }},
  };
  for (const auto& c : cases) {
    r = sentinel;
    c.call(&r);
    ExpectNear(r, sentinel, 0);
  }

  // Two points: exact slope, non-finite errors.
  n = 2;
  Regression::LinearIndex(y, n, 6, &r);
  EXPECT_EQ(r.slope, 1);
  // The line passes through both points, but n - 2 = 0 leaves nothing to estimate the errors from.
  EXPECT_FALSE(std::isfinite(r.slopeError));
  n = 1;
  Regression::LinearIndex(y, n, 6, &r);
  ExpectNear(r, RegressionResults{0, 0, 0, 0, 0}, 0);
}

}  // namespace
