/*
 * Checks the fit of a target curve as a weighted sum of given vectors, and the rebuilding of the
 * curve from the weights. Fit returns its determinant and also keeps it for LastDeterminant; a
 * return of 0 means that no coefficients were written.
 */
#include "base/ResponseCalc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "base/LinAlg.h"
#include "NumericsLogCapture.h"

namespace {

TEST(ResponseCalc, RecoversTheCombinationOfTheVectors) {
  ResponseCalc::InitModule();
  std::mt19937 gen(5);
  std::uniform_real_distribution<float> u(-1, 1);
  const int32_t n = 256;
  std::vector<std::vector<float>> v(3, std::vector<float>(n));
  for (auto& vec : v)
    for (auto& s : vec) s = u(gen);
  const float want[3] = {2, -3, 0.5f};
  std::vector<float> target(n);
  for (int32_t i = 0; i < n; ++i) target[i] = want[0] * v[0][i] + want[1] * v[1][i] + want[2] * v[2][i];
  const float* vecs[3] = {v[0].data(), v[1].data(), v[2].data()};
  float coeff[3];
  const double det = ResponseCalc::Fit(3, vecs, n, target.data(), coeff);
  EXPECT_NE(det, 0);
  EXPECT_EQ(ResponseCalc::LastDeterminant(), det);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(coeff[i], want[i], 1e-4);
  // The 99s show that Combine overwrites its output instead of adding to it.
  std::vector<float> out(n, 99.f);
  ResponseCalc::Combine(3, vecs, n, coeff, out.data());
  for (int32_t i = 0; i < n; ++i) ASSERT_NEAR(out[i], target[i], 1e-3);
}

TEST(ResponseCalc, SingularAndOutOfRangeFitsWriteNoCoefficients) {
  // b is twice a, so the scalar products are 16, 32, 32 and 64, and the determinant 16 * 64 - 32 *
  // 32 is exactly 0.
  std::vector<float> a(16, 1.f), b(16, 2.f), t(16, 3.f);
  const float* dependent[2] = {a.data(), b.data()};
  float coeff[2] = {7, 7};
  EXPECT_EQ(ResponseCalc::Fit(2, dependent, 16, t.data(), coeff), 0);
  EXPECT_EQ(coeff[0], 7);
  EXPECT_EQ(ResponseCalc::LastDeterminant(), 0);

  // Capturing starts after the singular fit, so the text compared below belongs to the oversized
  // fit alone.
  NumericsLogCapture log;
  std::vector<const float*> many(26, a.data());
  std::vector<float> c(26, 7);
  EXPECT_EQ(ResponseCalc::Fit(26, many.data(), 16, t.data(), c.data()), 0);
  EXPECT_EQ(c[0], 7);
  EXPECT_EQ(log.text(), " Matrix- Index out of range!\n");
}

}  // namespace
