/*
 * Draws uniform deviates from one of two shuffled linear congruential generators and shapes them
 * into exponential and normal deviates. Seed must run before the first draw, because the scale
 * factors are zero until then; a negative seed makes the next uniform draw fill the chosen
 * generator's 97-entry table. The calls share the one state g, so a repeatable sequence needs the
 * same seed and the same order of calls.
 */
#include "base/Random.h"

#include <cmath>
#include <ctime>
#include <limits>

#include "base/NumericsLog.h"

namespace Random {
namespace {

// The moduli are small enough for multiplier * state + increment to fit in 32 signed bits: the
// largest, 7141 * 259199 + 54773, is 1,850,994,832.
constexpr int32_t M1 = 259200, IA1 = 7141, IC1 = 54773;
constexpr int32_t M2 = 134456, IA2 = 8121, IC2 = 28411;
constexpr int32_t M3 = 243000, IA3 = 4561, IC3 = 51349;
constexpr int32_t M = 714025, IA = 1366, IC = 150889;

struct State {
  int32_t seed = -1;
  uint8_t generator = kRan1;
  int32_t ix1 = 0, ix2 = 0, ix3 = 0;
  double r[97] = {};
  int32_t iy = 0;
  int32_t ir[97] = {};
  double rm1 = 0, rm2 = 0, rm = 0;
  double spare = 0;
  bool spareValid = false;
} g;

bool gInitialized = false;

int32_t AdvanceRan2(int32_t idum) {
  return static_cast<int32_t>((int64_t(IA) * idum + IC) % M);  // 64 bits: any stored seed word
}

// (c - seed) mod m for a negative seed, in 64 bits so that the most negative seed cannot overflow.
int32_t StartState(int64_t c, int32_t seed, int32_t m) {
  return static_cast<int32_t>(((c - seed) % m + m) % m);
}

// The third sequence picks a table slot, whose old entry is returned and then replaced from the
// other two. ix2 supplies the digits below the 1 / M1 step of ix1.
double Ran1() {
  if (g.seed < 0) {
    g.ix1 = StartState(IC1, g.seed, M1);
    g.ix1 = (IA1 * g.ix1 + IC1) % M1;
    g.ix2 = g.ix1 % M2;
    g.ix1 = (IA1 * g.ix1 + IC1) % M1;
    g.ix3 = g.ix1 % M3;
    for (int j = 0; j < 97; ++j) {
      g.ix1 = (IA1 * g.ix1 + IC1) % M1;
      g.ix2 = (IA2 * g.ix2 + IC2) % M2;
      g.r[j] = (g.ix1 + g.ix2 * g.rm2) * g.rm1;
    }
    g.seed = 1;
  }
  g.ix1 = (IA1 * g.ix1 + IC1) % M1;
  g.ix2 = (IA2 * g.ix2 + IC2) % M2;
  g.ix3 = (IA3 * g.ix3 + IC3) % M3;
  // Maps 0 .. M3 - 1 onto the slots 0 .. 96: ix3 = 121500 gives 48.
  const int32_t j = (97 * g.ix3) / M3;
  if (j < 0 || j > 96) {
    NumericsLog::WriteString("Pause in RAN1");
    return 0;
  }
  const double value = g.r[j];
  g.r[j] = (g.ix1 + g.ix2 * g.rm2) * g.rm1;
  return value;
}

double Ran2() {
  if (g.seed < 0) {
    // From here on seed is the generator's running word, 0 .. M - 1, so the table is not filled
    // again until Seed stores a negative value.
    g.seed = StartState(IC, g.seed, M);
    for (int j = 0; j < 97; ++j) {
      g.seed = AdvanceRan2(g.seed);
      g.ir[j] = g.seed;
    }
    g.seed = AdvanceRan2(g.seed);
    g.iy = g.seed;
  }
  const int32_t j = static_cast<int32_t>((int64_t(97) * g.iy) / M);
  if (j < 0 || j > 96) {
    NumericsLog::WriteString("Pause in RAN2");
    return -1;
  }
  g.iy = g.ir[j];
  g.seed = AdvanceRan2(g.seed);
  g.ir[j] = g.seed;
  return g.iy * g.rm;
}

// Seconds on the core's time scale: local time as a file time (seconds since 1601) minus
// 7,980,681,600, so that 1990-01-01 00:00 local is 4,294,944,000.
double NowSeconds() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  const double offset = static_cast<double>(local.tm_gmtoff);
  return static_cast<double>(t) + offset + 11644473600.0 - 7980681600.0;
}

}  // namespace

void InitModule() {
  if (gInitialized) return;
  gInitialized = true;
}

void Seed(int32_t seed, uint8_t generator) {
  g.seed = seed;
  g.generator = generator;
  g.rm1 = 3.858024691358025e-6;
  g.rm2 = 7.437377283274827e-6;
  g.rm = 1.400511186583103e-6;
  // A spare kept from the old sequence would otherwise be the first Gaussian after reseeding.
  g.spareValid = false;
}

void SeedFromClock() { Seed(-static_cast<int32_t>(std::trunc(NowSeconds() / 65536)), kRan1); }

double Uniform() {
  switch (g.generator) {
    case kRan1: return Ran1();
    case kRan2: return Ran2();
    default: return -1;
  }
}

double Exponential() {
  const double u = Uniform();
  if (u <= 0) {
    NumericsLog::WriteLine("WARNING: The random number routine has generated a value <= zero!");
    return 0;
  }
  return -std::log(u);
}

double Gaussian() {
  // Without a generator every draw is -1 and the polar method would never find a point.
  if (g.generator != kRan1 && g.generator != kRan2) return std::numeric_limits<double>::quiet_NaN();
  if (g.spareValid) {
    g.spareValid = false;
    return g.spare;
  }
  double a, b, r;
  // Rejects points outside the unit circle, and the origin, where log(r) / r is not finite. For a
  // = 0.6, b = -0.2: r = 0.4 and f is about 2.14, so -0.43 is returned and 1.28 kept for the next
  // call.
  do {
    a = 2 * Uniform() - 1;
    b = 2 * Uniform() - 1;
    r = a * a + b * b;
  } while (r >= 1 || r == 0);
  const double f = std::sqrt(-2 * std::log(r) / r);
  g.spare = a * f;
  g.spareValid = true;
  return b * f;
}

}  // namespace Random
