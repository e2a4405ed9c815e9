/*
 * Checks the random generators by their exact sequences, their range and the statistics of the
 * derived deviates. Seed selects the generator and restarts state that Uniform, Gaussian and
 * Exponential all draw from, so each test seeds before it draws. An unknown generator number must
 * give fixed failure values rather than hang.
 */
#include "base/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "NumericsLogCapture.h"

namespace {

struct SequenceCase {
  uint8_t generator;
  double first[4];  // from an independent transcription of the published recipes
};

TEST(Random, SeededGeneratorsReproduceTheirSequences) {
  const SequenceCase cases[] = {
      {Random::kRan1, {0.20042263585058254, 0.056034103754948154, 0.7543279818878744, 0.41428288495474586}},
      {Random::kRan2, {0.6701151920450966, 0.10767130002450896, 0.04392003081124611, 0.7563264591575927}},
  };
  for (const auto& c : cases) {
    Random::InitModule();
    Random::Seed(-2, c.generator);
    for (double want : c.first) EXPECT_NEAR(Random::Uniform(), want, 1e-15);
    std::vector<double> a(1000), b(1000);
    // Four numbers have already been drawn, so equal runs show that Seed resets the whole state,
    // not just part of it.
    Random::Seed(-2, c.generator);
    for (auto& v : a) v = Random::Uniform();
    Random::Seed(-2, c.generator);
    for (auto& v : b) v = Random::Uniform();
    EXPECT_EQ(a, b);
    double sum = 0;
    for (double v : a) {
      EXPECT_GE(v, 0.0);
      EXPECT_LT(v, 1.0);
      sum += v;
    }
    // The mean of 1000 uniform draws scatters by about 0.009, so 0.05 leaves more than five
    // standard deviations.
    EXPECT_NEAR(sum / a.size(), 0.5, 0.05);
  }
}

// The smallest int32_t has no positive counterpart, so it is the seed that breaks a plain
// negation.
TEST(Random, ExtremeSeedsAndClockSeedDrawInRange) {
  for (int32_t seed : {std::numeric_limits<int32_t>::min(), -1, 5, std::numeric_limits<int32_t>::max()})
    for (uint8_t g : {Random::kRan1, Random::kRan2}) {
      Random::Seed(seed, g);
      for (int i = 0; i < 300; ++i) {
        const double v = Random::Uniform();
        ASSERT_GE(v, 0.0) << seed;
        ASSERT_LT(v, 1.0) << seed;
      }
    }
  Random::SeedFromClock();
  const double v = Random::Uniform();
  EXPECT_GT(v, 0.0);
  EXPECT_LT(v, 1.0);
}

TEST(Random, GaussianAndExponentialDeviates) {
  Random::Seed(-7, Random::kRan1);
  const int n = 40000;
  double sum = 0, sumSq = 0, expSum = 0;
  for (int i = 0; i < n; ++i) {
    const double g = Random::Gaussian();
    sum += g;
    sumSq += g * g;
    expSum += Random::Exponential();
  }
  // With 40000 draws the mean scatters by 0.005 and the mean square by about 0.007. The fixed seed
  // makes the outcome repeatable.
  EXPECT_NEAR(sum / n, 0.0, 0.03);
  EXPECT_NEAR(sumSq / n, 1.0, 0.03);
  EXPECT_NEAR(expSum / n, 1.0, 0.03);
  // The spare of a pair is handed out next, and a new seed discards it.
  Random::Seed(-3, Random::kRan2);
  // This draw leaves a spare behind; if the next Seed kept it, the second Gaussian would return
  // the spare instead of the first value.
  const double first = Random::Gaussian();
  Random::Seed(-3, Random::kRan2);
  EXPECT_EQ(Random::Gaussian(), first);
}

TEST(Random, UnknownGeneratorIsReportedNotLooped) {
  NumericsLogCapture log;
  Random::Seed(-2, 7);
  EXPECT_EQ(Random::Uniform(), -1.0);
  EXPECT_EQ(Random::Exponential(), 0.0);
  EXPECT_EQ(log.text(), "WARNING: The random number routine has generated a value <= zero!\n");
  // Uniform stays at -1 here, so a loop that redraws until a value is accepted might never end;
  // NaN marks the failure instead.
  EXPECT_TRUE(std::isnan(Random::Gaussian()));
}

}  // namespace
