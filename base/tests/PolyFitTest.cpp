/*
 * Checks the polynomial fit and the search for a zero crossing against inputs whose answers are
 * known in advance. Samples are built from chosen coefficients with the index as x, fitted, and
 * compared with those coefficients; the straight-line case is also held against the linear
 * regression. The crossing search runs on double and float data through a type name, and its
 * verbose report is read back through the log capture. Outputs are preset to odd values such as 9,
 * 7 or -99, so a result that was not written shows up.
 */
#include "base/PolyFit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/Regression.h"
#include "NumericsLogCapture.h"

namespace {

const float kPolyFitNaN = std::numeric_limits<float>::quiet_NaN();

// Coefficients stand lowest power first, and those above the order are 0, so they double as the
// expected output.
struct PolyCase {
  int32_t n, order;
  double a[4];
};

TEST(PolyFit, RecoversConstructedPolynomials) {
  PolyFit::InitModule();
  const PolyCase cases[] = {
      {5, 2, {1, 0, 1, 0}},         {3, 0, {4.5, 0, 0, 0}},          {3, 2, {1, -2, 0.5, 0}},
      {4, 3, {1, 2, -1, 0.25}},     {50, 1, {-3, 0.125, 0, 0}},      {100, 3, {2, -0.5, 0.01, -1e-4}},
      {1000, 2, {10, 0.01, -2e-5, 0}}, {2000, 3, {5, 1e-3, -1e-6, 1e-9}},
  };
  for (const auto& c : cases) {
    std::vector<float> y(c.n);
    for (int32_t i = 0; i < c.n; ++i)
      y[i] = static_cast<float>(c.a[0] + c.a[1] * i + c.a[2] * i * i + c.a[3] * double(i) * i * i);
    // The 9s prove that Fit fills all four places: for order 0 the three higher coefficients must
    // come back as 0, not stay as they were.
    double got[4] = {9, 9, 9, 9};
    ASSERT_EQ(PolyFit::Fit(y.data(), c.n, c.order, got), 1) << c.n;
    for (int p = 0; p < 4; ++p) {
      // Tolerance from the float storage of the samples, scaled to the power of x.
      const double tol = 1e-5 * (1 + std::fabs(c.a[0])) * std::pow(double(c.n), -p) * 10;
      EXPECT_NEAR(got[p], c.a[p], tol) << "n " << c.n << " order " << c.order << " a" << p;
    }
  }
}

TEST(PolyFit, StraightLineMatchesTheRegression) {
  std::vector<float> y(37);
  for (int i = 0; i < 37; ++i) y[i] = std::sin(i * 0.37f) * 5 + i * 0.2f;
  double a[4];
  ASSERT_EQ(PolyFit::Fit(y.data(), 37, 1, a), 1);
  RegressionResults r{};
  // A variable is needed here because LinearIndex takes the count by reference and may shorten it.
  int32_t n = 37;
  Regression::LinearIndex(y.data(), n, 37, &r);
  EXPECT_NEAR(a[0], r.offset, 1e-9);
  EXPECT_NEAR(a[1], r.slope, 1e-10);
  // Coefficients above the order are exact zeros, not small remainders of the solution.
  EXPECT_EQ(a[2], 0);
  EXPECT_EQ(a[3], 0);
}

// Two samples are too few even for a constant, while three are enough for order 2, as the first
// test shows. A refused fit returns 0 and leaves the output alone.
TEST(PolyFit, RefusesUnderdeterminedFitsAndSkipsMissingSamples) {
  const float y[6] = {1, 3, 5, 7, 9, 11};
  struct Refused {
    const float* y;
    int32_t n, order;
  } refused[] = {{y, 2, 0}, {y, 3, 3} /* singular: 4 unknowns */, {y, 5, 4}, {y, 5, -1},
                 {nullptr, 5, 1}, {y, -5, 1}};
  for (const auto& c : refused) {
    double a[4] = {7, 7, 7, 7};
    EXPECT_EQ(PolyFit::Fit(c.y, c.n, c.order, a), 0) << c.n << " " << c.order;
    EXPECT_EQ(a[0], 7);
  }
  // Missing samples are left out of every sum, not only of the sum of y.
  const float gaps[7] = {1, kPolyFitNaN, 5, 7, std::numeric_limits<float>::infinity(), 11, 13};
  double a[4];
  ASSERT_EQ(PolyFit::Fit(gaps, 7, 1, a), 1);
  // The kept samples lie on 1 + 2x at x = 0, 2, 3, 5, 6. A gap must keep its index: closing up the
  // five values to x = 0..4 would give slope 3 instead of 2.
  EXPECT_NEAR(a[0], 1, 1e-9);
  EXPECT_NEAR(a[1], 2, 1e-9);
  ASSERT_EQ(PolyFit::Fit(gaps, 7, 0, a), 1);
  // The divisor is the count of samples used: 37 / 5 = 7.4, not 37 / 7.
  EXPECT_NEAR(a[0], (1 + 5 + 7 + 11 + 13) / 5.0, 1e-9);
  const float mostlyMissing[4] = {kPolyFitNaN, 2, kPolyFitNaN, 4};
  EXPECT_EQ(PolyFit::Fit(mostlyMissing, 4, 2, a), 0);  // two samples for three unknowns
}

// In the first case the sign changes between y = -1 at x = 1 and y = 1 at x = 2, so the result is
// 1 + 1/2 = 1.5, and x is left at 2, the sample that reached the crossing.
TEST(PolyFit, XZeroInterpolatesTheFirstCrossing) {
  struct Case {
    std::vector<double> y;
    double x0, dx;
    int32_t count;
    double result, xAfter;
  } cases[] = {
      {{-2, -1, 1}, 0, 1, 3, 1.5, 2},
      {{3, 1, -1, -5}, 10, 0.5, 4, 10.75, 11},
      {{-1, 0, 4}, 0, 2, 3, 2, 2},  // reaching 0 is a crossing
      {{1, 2, 3}, 0, 1, 3, 0, 3},   // none: 0, the setting advanced over all
      {{-2, -1, 1}, 0, 1, 2, 0, 2}, // the crossing lies beyond count
  };
  for (const auto& c : cases) {
    double xd = c.x0, result = -99;
    PolyFit::XZero(&xd, c.y.data(), c.dx, c.count, "LONGREAL", 8, &result, false);
    EXPECT_DOUBLE_EQ(result, c.result);
    EXPECT_DOUBLE_EQ(xd, c.xAfter);
    std::vector<float> yf(c.y.begin(), c.y.end());
    float xf = static_cast<float>(c.x0);
    // The type name and its length tell XZero how to read the untyped x and y. The starts and
    // samples are exact in float, so the result can be held to the same value.
    PolyFit::XZero(&xf, yf.data(), c.dx, c.count, "REAL", 4, &result, false);
    EXPECT_DOUBLE_EQ(result, c.result);
    EXPECT_FLOAT_EQ(xf, static_cast<float>(c.xAfter));
  }
  double x = 0, result = -99;
  const double y[3] = {-2, -1, 1};
  PolyFit::XZero(&x, y, 1, 3, "INTEGER", 7, &result, false);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(x, 0);
  // The whole name must match; beginning with REAL is not enough.
  PolyFit::XZero(&x, y, 1, 3, "REALX", 5, &result, false);
  EXPECT_EQ(result, 0);
}

TEST(PolyFit, XZeroVerboseWritesItsReport) {
  const std::string stars(79, '*');
  const double y[3] = {-2, -1, 1};
  {
    // Captured lines live in static storage shared by all captures, so each report gets its own
    // block: the constructor empties the store and the destructor removes the sink.
    NumericsLogCapture log;
    double x = 0, result;
    PolyFit::XZero(&x, y, 1, 3, "LONGREAL", 8, &result, true);
    const std::vector<std::string> want = {
        "", stars, "CALCULATE XZERO", stars, "START VALUE X:     0.00000E+00",
        "START VALUE Y:    -2.00000E+00", "", "XZero VAUE   :     1.50000E+00", stars};
    EXPECT_EQ(log.lines(), want);
  }
  {
    NumericsLogCapture log;
    float x = 0, yf[3] = {-2, -1, 1};
    double result;
    PolyFit::XZero(&x, yf, 1, 3, "REAL", 4, &result, true);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 8u);  // no line end before the result line
    EXPECT_EQ(lines[6], "XZero VAUE   :     1.50000E+00");
  }
}

}  // namespace
