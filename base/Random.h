// Uniform random generators RAN1 and RAN2 (the published first-edition recipes) with
// exponential and Gaussian deviates on top.
#pragma once

#include <cstdint>

namespace Random {

constexpr uint8_t kRan1 = 0;
constexpr uint8_t kRan2 = 1;

void InitModule();

// A negative seed makes the next draw initialise the chosen generator.
void Seed(int32_t seed, uint8_t generator);
// Seeds RAN1 with -trunc(now / 65536), now in seconds on the core's time scale.
void SeedFromClock();

double Uniform();      // in (0, 1); -1 when the generator choice is neither RAN1 nor RAN2
double Exponential();  // -ln u
double Gaussian();     // standard normal; NaN when no generator is chosen

}  // namespace Random
