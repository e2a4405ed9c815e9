#include "base/ZeroSearch.h"
#include "base/ZeroSearchInt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

// Runs the caller's loop: measure at x, hand the value back, until done (or a safety cap).
std::vector<double> RunSearch(ZeroSearchRec& rec, double x, const std::function<double(double)>& f,
                        int cap = 500) {
  std::vector<double> settings;
  for (int i = 0; i < cap && !rec.done; ++i) {
    settings.push_back(x);
    ZeroSearch::Step(x, f(x), rec);
  }
  settings.push_back(x);
  return settings;
}

TEST(ZeroSearch, WalksThenBracketsThenNarrows) {
  ZeroSearchRec rec;
  ZeroSearch::Init(-3200, 3200, 64, 4, 64, rec);
  const auto s = RunSearch(rec, 0, [](double x) { return x - 1000; });
  ASSERT_GE(s.size(), 5u);
  EXPECT_EQ(s[1], 64);  // the first doubling is capped by maxStep
  EXPECT_EQ(s[2], 128);
  EXPECT_EQ(s[3], 192);
  EXPECT_TRUE(rec.done);
  EXPECT_FALSE(rec.failed);
  EXPECT_NEAR(s.back(), 1000, 4);
  EXPECT_LT(s.size(), 25u);

  // A curved response: the secant steps end when the bracket is at most the tolerance wide.
  ZeroSearch::Init(-3200, 3200, 10, 0.5, 400, rec);
  const auto c = RunSearch(rec, 0, [](double x) { return std::tanh((x + 777) / 300); });
  EXPECT_TRUE(rec.done);
  EXPECT_FALSE(rec.failed);
  EXPECT_NEAR(c.back(), -777, 0.5);
  EXPECT_LE(rec.xB - rec.xA, 0.5);
  EXPECT_EQ(c[1], -20);  // grow is armed by Init: the first move is twice the step
  EXPECT_EQ(c[2], -60);
}

TEST(ZeroSearch, LimitsExactZeroAndDone) {
  ZeroSearchRec rec;
  ZeroSearch::Init(-3200, 3200, 64, 4, 64, rec);
  const auto s = RunSearch(rec, 0, [](double x) { return x + 5000; });
  EXPECT_TRUE(rec.done);
  EXPECT_TRUE(rec.failed);
  EXPECT_EQ(s.back(), -3200);

  ZeroSearch::Init(-3200, 3200, 64, 4, 64, rec);
  double x = 12.5;
  ZeroSearch::Step(x, 0.0, rec);
  EXPECT_TRUE(rec.done);
  EXPECT_EQ(x, 12.5);
  ZeroSearch::Step(x, 5.0, rec);  // a finished search proposes nothing new
  EXPECT_EQ(x, 12.5);
}

int RunInt(ZeroSearchIntRec& rec, int32_t x, int32_t threshold, std::vector<int32_t>* trail) {
  int steps = 0;
  for (; steps < 1000 && !rec.done; ++steps) {
    if (trail) trail->push_back(x);
    ZeroSearchInt::Step(x, x > threshold, rec);
  }
  if (trail) trail->push_back(x);
  return steps;
}

struct IntCase {
  int32_t lower, upper, step, tolerance, start, threshold;
  bool failed;
  int32_t result;
};

TEST(ZeroSearchInt, WalkAndBisection) {
  const IntCase cases[] = {
      {-100, 100, 1, 1, 0, 7, false, 7},      // unit walk, ends as soon as the bracket is 1 wide
      {-100, 100, 1, 0, 0, 7, false, 7},      // tolerance 0 still ends
      {-1000, 1000, 64, 1, 0, 300, false, 300},
      {-1000, 1000, 64, 1, 0, -300, false, -300},
      {-1000, 1000, 64, 4, 0, 300, false, 296},
      {-100, 100, 16, 1, 0, 500, true, 100},  // never positive: ends at the upper limit
      {-100, 100, 16, 1, 0, -500, true, -100},
  };
  for (const auto& c : cases) {
    ZeroSearchIntRec rec;
    ZeroSearchInt::Init(c.lower, c.upper, c.step, c.tolerance, rec);
    std::vector<int32_t> trail;
    const int steps = RunInt(rec, c.start, c.threshold, &trail);
    EXPECT_LT(steps, 100) << c.threshold;
    EXPECT_TRUE(rec.done);
    EXPECT_EQ(rec.failed, c.failed) << c.threshold;
    EXPECT_LE(std::abs(trail.back() - c.result), c.failed ? 0 : c.tolerance) << c.threshold;
    if (!c.failed) {
      EXPECT_LE(trail.back(), c.threshold);  // xA: the last non-positive setting
    }
  }
  ZeroSearchIntRec rec;
  ZeroSearchInt::Init(-100, 100, 1, 1, rec);
  std::vector<int32_t> trail;
  RunInt(rec, 0, 3, &trail);
  EXPECT_EQ(trail, (std::vector<int32_t>{0, 1, 2, 3, 4, 3}));
}

}  // namespace
