/*
 * Checks the matrix routines against hand-worked examples and, for random matrices, against each
 * other: an inverse is multiplied back, its determinant is compared with the LU factors, and a
 * solution is recovered from its own right-hand side. A matrix is a flat array with a fixed row
 * stride of kRow, so an n x n matrix sits in the top left corner and element (i, j) is at i * kRow
 * + j. Refused input is judged by the return value, by untouched data and by the lines that a
 * NumericsLogCapture collects while it is in scope.
 */
#include "base/LinAlg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "NumericsLogCapture.h"

namespace {

using LinAlg::kRow;

// Row i starts at i * kRow however short the given rows are, and cells not given stay 0: {{2, 0},
// {0, 4}} puts the 4 at index kRow + 1. The caller must keep rows and columns within kRow.
std::vector<float> Matrix(std::initializer_list<std::initializer_list<float>> rows) {
  std::vector<float> m(kRow * kRow, 0.f);
  int i = 0;
  for (const auto& r : rows) {
    int j = 0;
    for (float v : r) m[i * kRow + j++] = v;
    ++i;
  }
  return m;
}

// The inverse is compared over the whole kRow x kRow array, so the cells outside the n x n corner
// must still be 0 after the call.
struct InvertCase {
  std::vector<float> a;
  int32_t n;
  double det;
  std::vector<float> inverse;
};

TEST(LinAlg, InvertExamples) {
  LinAlg::InitModule();
  const InvertCase cases[] = {
      {Matrix({{2, 0}, {0, 4}}), 2, 8, Matrix({{0.5f, 0}, {0, 0.25f}})},
      {Matrix({{0, 1}, {1, 0}}), 2, -1, Matrix({{0, 1}, {1, 0}})},
      {Matrix({{0, 0, 2}, {0, 3, 0}, {5, 0, 0}}), 3, -30, Matrix({{0, 0, 0.2f}, {0, 1 / 3.f, 0}, {0.5f, 0, 0}})},
  };
  for (const auto& c : cases) {
    // MatInvert replaces its argument by the inverse, so it works on a copy of the const case.
    std::vector<float> a = c.a;
    EXPECT_DOUBLE_EQ(LinAlg::MatInvert(a.data(), c.n), c.det);
    for (size_t k = 0; k < a.size(); ++k) EXPECT_NEAR(a[k], c.inverse[k], 1e-7) << k;
  }
  // The second row is twice the first: 1 * 4 - 2 * 2 = 0, and the return value 0 reports it.
  auto singular = Matrix({{1, 2}, {2, 4}});
  EXPECT_EQ(LinAlg::MatInvert(singular.data(), 2), 0);
  auto any = Matrix({{3}});
  // Order 0 gives the determinant of an empty matrix, 1, and touches no element.
  EXPECT_EQ(LinAlg::MatInvert(any.data(), 0), 1);
  EXPECT_EQ(any[0], 3);
}

TEST(LinAlg, DimensionsOutside0To25AreRefused) {
  NumericsLogCapture log;
  // The inputs hold 1 and the output 5, so a write by a refused call would show.
  std::vector<float> a(kRow * kRow, 1.f), b = a, c(kRow * kRow, 5.f);
  EXPECT_EQ(LinAlg::MatInvert(a.data(), 26), 0);
  EXPECT_EQ(LinAlg::MatAdd(c.data(), a.data(), b.data(), 2, -1), 0);
  EXPECT_EQ(LinAlg::MatMul(c.data(), a.data(), b.data(), 2, 26, 2), 0);
  LinAlg::MatTranspose(a.data(), 30, 2);
  int16_t idx[kRow];
  double parity;
  EXPECT_FALSE(LinAlg::LUDCMP(a.data(), 26, idx, &parity));
  EXPECT_EQ(a, std::vector<float>(kRow * kRow, 1.f));
  EXPECT_EQ(c, std::vector<float>(kRow * kRow, 5.f));
  // Five refused calls leave one line each, the void MatTranspose included.
  EXPECT_EQ(log.lines(), std::vector<std::string>(5, " Matrix- Index out of range!"));
}

TEST(LinAlg, RandomInverseTimesMatrixIsTheIdentity) {
  std::mt19937 gen(3);
  std::uniform_real_distribution<float> u(-1, 1);
  for (int32_t n : {1, 2, 3, 5, 10, 17, 25}) {
    std::vector<float> a(kRow * kRow, 0.f);
    // Adding 2 moves the diagonal to between 1 and 3, which makes a nearly singular matrix less
    // likely.
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) a[i * kRow + j] = u(gen) + (i == j ? 2.f : 0.f);
    std::vector<float> inv = a, lu = a, prod(kRow * kRow);
    const double det = LinAlg::MatInvert(inv.data(), n);
    LinAlg::MatMulSquare(prod.data(), inv.data(), a.data(), n);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) ASSERT_NEAR(prod[i * kRow + j], i == j ? 1 : 0, 2e-5) << n;
    // The determinant agrees with the LU decomposition's.
    int16_t idx[kRow];
    double parity;
    ASSERT_TRUE(LinAlg::LUDCMP(lu.data(), n, idx, &parity));
    // The determinant is the product of the factored matrix's diagonal, with parity giving the
    // sign for the row swaps.
    double luDet = parity;
    for (int i = 0; i < n; ++i) luDet *= lu[i * kRow + i];
    // A ratio is compared because the size of the determinant varies widely with n.
    EXPECT_NEAR(det / luDet, 1.0, 1e-4) << n;
    // And the solver reproduces a known solution.
    std::vector<float> x0(n), b(n), x(n), sys = a;
    for (int i = 0; i < n; ++i) x0[i] = u(gen);
    for (int i = 0; i < n; ++i) {
      // Summing in double leaves a single rounding to float in b, which keeps the 1e-4 tolerance
      // below meaningful.
      double s = 0;
      for (int j = 0; j < n; ++j) s += double(a[i * kRow + j]) * x0[j];
      b[i] = float(s);
    }
    ASSERT_EQ(LinAlg::SolveLinearSystem(sys.data(), b.data(), x.data(), n), 1);
    for (int i = 0; i < n; ++i) ASSERT_NEAR(x[i], x0[i], 1e-4) << n;
  }
}

TEST(LinAlg, SolveAndSingularSystems) {
  auto a = Matrix({{2, 1}, {1, 3}});
  const float b[2] = {3, 5};
  float x[2];
  ASSERT_EQ(LinAlg::SolveLinearSystem(a.data(), b, x, 2), 1);
  // From 2x + y = 3 and x + 3y = 5 follow x = (9 - 5) / 5 = 0.8 and y = (10 - 3) / 5 = 1.4.
  EXPECT_NEAR(x[0], 0.8, 1e-6);
  EXPECT_NEAR(x[1], 1.4, 1e-6);
  EXPECT_EQ(b[0], 3);
  EXPECT_EQ(b[1], 5);

  NumericsLogCapture log;
  auto zeroRow = Matrix({{1, 2}, {0, 0}});
  EXPECT_EQ(LinAlg::SolveLinearSystem(zeroRow.data(), b, x, 2), 0);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"pause in LUDCMP - singular matrix", "",
                                                  " Error detected in procedure SolveLinearSystem "}));
  NumericsLogCapture quiet;
  auto dependent = Matrix({{1, 2}, {2, 4}});
  EXPECT_EQ(LinAlg::SolveLinearSystem(dependent.data(), b, x, 2), 0);
  EXPECT_EQ(quiet.lines().size(), 2u);  // no singular-matrix line without a zero row

  // A corrupt index array is not followed out of the matrix.
  const int16_t badIndex[2] = {0, 40};
  float y[2] = {1, 2};
  LinAlg::LUBackSubstitute(a.data(), 2, badIndex, y);
  EXPECT_EQ(y[1], 2);
}

TEST(LinAlg, ElementWiseProductsAndTranspose) {
  auto a = Matrix({{1, 2, 3}, {4, 5, 6}});
  auto b = Matrix({{1, 1, 1}, {1, 1, 2}});
  std::vector<float> c(kRow * kRow, 0.f);
  // The return value is the last element computed: 6 + 2 = 8 here, 6 - 2 = 4 for MatSub, then 4 *
  // 2 + 1 = 9 as MatScaleOffset works on c in place.
  EXPECT_EQ(LinAlg::MatAdd(c.data(), a.data(), b.data(), 2, 3), 8);
  EXPECT_EQ(c[kRow + 1], 6);
  EXPECT_EQ(LinAlg::MatSub(c.data(), a.data(), b.data(), 2, 3), 4);
  EXPECT_EQ(LinAlg::MatScaleOffset(c.data(), 2, 3, 2.0, 1.0), 9);

  auto bt = Matrix({{1, 0}, {0, 1}, {2, 3}});  // 3 x 2
  EXPECT_EQ(LinAlg::MatMul(c.data(), a.data(), bt.data(), 2, 3, 2), 4 * 0 + 5 * 1 + 6 * 3);
  EXPECT_EQ(c[0], 1 + 6);
  auto sq = Matrix({{1, 2}, {3, 4}});
  LinAlg::MatMulSquare(sq.data(), sq.data(), sq.data(), 2);  // the product may overwrite a factor
  EXPECT_EQ(sq[0], 7);
  EXPECT_EQ(sq[kRow + 1], 22);

  auto col = Matrix({{1}, {2}, {3}});
  const auto colBefore = col;
  // A single column is left as it is; its values do not move into the first row.
  LinAlg::MatTranspose(col.data(), 3, 1);
  EXPECT_EQ(col, colBefore);
  LinAlg::MatTranspose(a.data(), 2, 3);
  // Element (0, 2) moves to (2, 0), and the 4 from (1, 0) to (0, 1).
  EXPECT_EQ(a[kRow * 2], 3);
  EXPECT_EQ(a[1], 4);
}

TEST(LinAlg, PrintsOneLinePerRow) {
  NumericsLogCapture log;
  auto a = Matrix({{1.5f, -2}, {0.25f, 100}});
  EXPECT_EQ(LinAlg::MatPrint(a.data(), 2, 2, 8, 2, true), 1);
  EXPECT_EQ(LinAlg::MatPrint(a.data(), 1, 2, 10, 1, false), 0);
  std::vector<int16_t> ints(kRow * kRow, 0);
  ints[1] = -12;
  LinAlg::MatPrintInt16(ints.data(), 1, 2, 4);
  std::vector<uint8_t> bits(kRow * kRow, 0);
  bits[kRow] = 7;
  LinAlg::MatPrintBool(bits.data(), 2, 2);
  // The fixed form puts a space after each number, the exponent form relies on the width of 10
  // alone, and a nonzero byte such as 7 prints as 1.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"    1.50    -2.00 ", "    0.25   100.00 ",
                                                  "   1.5E+00  -2.0E+00", "   0 -12", " 0 0",
                                                  " 1 0"}));
}

}  // namespace
