#include "base/Minimizer.h"
#include "base/Simplex.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(Simplex, BuildsTheFirstSimplexFromTheStartPoint) {
  Simplex::InitModule();
  Simplex::initialStep = 0;
  ASSERT_TRUE(Simplex::Start(2));
  EXPECT_FLOAT_EQ(Simplex::initialStep, 0.1f);
  const double p = 0.1 * (std::sqrt(3.0) + 1) / (2 * 1.414213);
  const double q = 0.1 * (std::sqrt(3.0) - 1) / (2 * 1.414213);
  float x[2] = {1.0f, 2.0f};
  Simplex::Step(x, 5.0f);  // value at the start point; proposes vertex 1
  EXPECT_NEAR(x[0], 1 + p * 1, 1e-6);
  EXPECT_NEAR(x[1], 2 + q * 2, 1e-6);
  EXPECT_FALSE(Simplex::ConvergedAbs(1e9));
  const float v1[2] = {x[0], x[1]};
  Simplex::Step(x, 6.0f);  // vertex 2 is offset by the previous vertex's values
  EXPECT_NEAR(x[0], 1 + q * v1[0], 1e-6);
  EXPECT_NEAR(x[1], 2 + p * v1[1], 1e-6);
  EXPECT_FALSE(Simplex::ConvergedAbs(1e9));
  const float v2[2] = {x[0], x[1]};
  Simplex::Step(x, 7.0f);  // build done: reflect the worst (vertex 2) through the others
  EXPECT_NEAR(x[0], (1 + v1[0]) - v2[0], 1e-5);
  EXPECT_NEAR(x[1], (2 + v1[1]) - v2[1], 1e-5);
  EXPECT_FALSE(Simplex::ConvergedAbs(1e9));  // the build itself is no iteration
  Simplex::Step(x, 5.5f);
  EXPECT_TRUE(Simplex::ConvergedAbs(1e9));
}

template <typename T, typename Start, typename Step, typename Centroid>
void MinimiseQuadratic(Start start, Step step, Centroid centroid, double tolerance) {
  // Minimum at (3, -2, 0.5); a start with no zero parameter (the simplex offsets scale with them).
  auto f = [](const T* p) {
    return T((p[0] - 3) * (p[0] - 3) + 2 * (p[1] + 2) * (p[1] + 2) + 5 * (p[2] - 0.5) * (p[2] - 0.5));
  };
  ASSERT_TRUE(start(3));
  T x[3] = {1, 1, 1};
  for (int i = 0; i < 3000; ++i) step(x, f(x));
  T c[3];
  centroid(c);
  EXPECT_NEAR(c[0], 3, tolerance);
  EXPECT_NEAR(c[1], -2, tolerance);
  EXPECT_NEAR(c[2], 0.5, tolerance);
}

TEST(Simplex, BothPrecisionsFindAMinimum) {
  Simplex::initialStep = 0.5f;
  MinimiseQuadratic<float>(Simplex::Start, Simplex::Step, Simplex::Centroid, 1e-2);
  Minimizer::initialStep = 0.5;
  MinimiseQuadratic<double>(Minimizer::Start, Minimizer::Step, Minimizer::Centroid, 1e-5);
}

TEST(Simplex, RefusesParameterCountsBeyondItsCapacity) {
  for (int32_t n : {0, -1, 20, 1000}) {
    EXPECT_FALSE(Simplex::Start(n));
    EXPECT_FALSE(Minimizer::Start(n));
    float xf[2] = {1, 2};
    double xd[2] = {1, 2};
    Simplex::Step(xf, 1.0f);
    Minimizer::Step(xd, 1.0);
    EXPECT_EQ(xf[1], 2.0f);
    EXPECT_EQ(xd[1], 2.0);
  }
  EXPECT_TRUE(Minimizer::Start(19));
  double x[19];
  for (int i = 0; i < 19; ++i) x[i] = i + 1;
  for (int i = 0; i < 200; ++i) Minimizer::Step(x, x[0] * x[0]);
}

TEST(Simplex, RelativeConvergenceAtABestValueOfZero) {
  Minimizer::initialStep = 0.1;
  ASSERT_TRUE(Minimizer::Start(2));
  double x[2] = {1, 1};
  for (int i = 0; i < 5; ++i) Minimizer::Step(x, 0.0);  // build (3 calls), reflect, expand
  EXPECT_TRUE(Minimizer::ConvergedRel(1e-6));
  EXPECT_TRUE(Minimizer::ConvergedAbs(1e-6));
  ASSERT_TRUE(Minimizer::Start(1));
  double y[1] = {1};
  Minimizer::Step(y, 0.0);
  Minimizer::Step(y, 1.0);
  Minimizer::Step(y, 0.5);  // reflection between: one iteration completed
  EXPECT_FALSE(Minimizer::ConvergedRel(0.1));  // best 0, worst 1: no division, not converged
  EXPECT_TRUE(Minimizer::ConvergedAbs(2.0));
}

}  // namespace
