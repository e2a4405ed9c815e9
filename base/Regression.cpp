/*
 * Fits straight lines by adding the chosen points into five sums, from which Result derives slope,
 * offset, errors and r2. The public variants check their arguments, cut n back to the data at hand
 * and leave the shortened n with the caller. The exponential ones feed ln |y| in place of y, so
 * their offset is the logarithm of the amplitude.
 */
#include "base/Regression.h"

#include <cmath>

namespace Regression {
namespace {

bool gInitialized = false;

void Add(RegressionSums& s, double x, double y) {
  s.sumX += x;
  s.sumY += y;
  s.sumXX += x * x;
  s.sumYY += y * y;
  s.sumXY += x * y;
}

// Shortens the window; false when the caller's arguments leave nothing to write.
bool Window(int32_t start, int32_t& n, int32_t lastValid) {
  // Sums are taken in 64 bits, so a large start or n cannot overflow. With start 10, n 8 and
  // lastValid 14 the window would end at 17, so n becomes 5.
  if (int64_t(lastValid) < int64_t(start) + 2) {
    n = 0;
  } else if (n > 1 && int64_t(start) + n - 1 > lastValid) {
    n = lastValid - start + 1;
  }
  return n > 1;
}

template <typename TX, typename TY>
void LinearT(const TX* x, const TY* y, int32_t start, int32_t& n, int32_t lastValid,
             RegressionResults* results) {
  RegressionSums sums{};
  if (Window(start, n, lastValid))
    for (int32_t i = start; i < start + n; ++i) Add(sums, x[i], y[i]);
  Result(n, results, sums);
}

template <typename T>
void LinearIndexT(const T* y, int32_t& n, int32_t available, RegressionResults* results) {
  RegressionSums sums{};
  if (n > available) n = available;
  if (n > 1)
    for (int32_t i = 0; i < n; ++i) Add(sums, i, y[i]);
  Result(n, results, sums);
}

}  // namespace

void InitModule() { gInitialized = true; }

void Result(int32_t count, RegressionResults* results, const RegressionSums& s) {
  if (!results) return;
  if (count < 2) {
    *results = RegressionResults{};
    return;
  }
  // D, E and T are N times the centred sums of xy, xx and yy. For (0,1), (1,3), (2,5): D = 12, E =
  // 6, T = 24, hence slope 2, offset 1, V 0 and r2 1. Equal x values make E zero and the results
  // non-finite.
  const double N = count;
  const double D = N * s.sumXY - s.sumX * s.sumY;
  const double E = N * s.sumXX - s.sumX * s.sumX;
  const double T = N * s.sumYY - s.sumY * s.sumY;
  const double slope = D / E;
  const double offset = (s.sumY - slope * s.sumX) / N;
  // V is the variance of the slope, with N - 2 degrees of freedom. Times the mean of x squared it
  // becomes the variance of the offset.
  double V = (T - slope * slope * E) / (E * (N - 2));
  if (V < 0) V = 0;  // a difference of sums can come out a hair below zero on a perfect line
  results->slope = slope;
  results->offset = offset;
  results->slopeError = std::sqrt(V);
  results->offsetError = std::sqrt(V * s.sumXX / N);
  results->r2 = D * D / (E * T);
}

void Linear(const float* x, const float* y, int32_t start, int32_t& n, int32_t lastValid,
            RegressionResults* results) {
  if (!x || !y || start < 0) return;
  LinearT(x, y, start, n, lastValid, results);
}

void LinearInt16(const int16_t* x, const int16_t* y, int32_t start, int32_t& n, int32_t lastValid,
                 RegressionResults* results) {
  if (!x || !y || start <= 0) return;
  LinearT(x, y, start, n, lastValid, results);
}

void Exp(const float* x, const float* y, int32_t start, int32_t& n, int32_t lastValid,
         RegressionResults* results) {
  if (!x || !y || start < 0) return;
  RegressionSums sums{};
  int32_t used = 0;
  if (Window(start, n, lastValid)) {
    for (int32_t i = start; i < start + n; ++i) {
      // A zero y gives minus infinity here and is skipped. Result must therefore get the number of
      // points added, not n, or its averages would be wrong.
      const double ly = std::log(std::fabs(double(y[i])));
      if (!std::isfinite(ly)) continue;
      Add(sums, x[i], ly);
      ++used;
    }
  }
  Result(used, results, sums);
}

void LinearIndex(const float* y, int32_t& n, int32_t available, RegressionResults* results) {
  if (!y) return;
  LinearIndexT(y, n, available, results);
}

void LinearIndexInt16(const int16_t* y, int32_t& n, int32_t available,
                      RegressionResults* results) {
  if (!y) return;
  LinearIndexT(y, n, available, results);
}

void ExpIndex(const float* y, int32_t& n, int32_t available, double x0,
              RegressionResults* results) {
  if (!y) return;
  RegressionSums sums{};
  int32_t used = 0;
  if (n > available) n = available;
  if (n > 1) {
    for (int32_t i = 0; i < n; ++i) {
      const double ly = std::log(std::fabs(double(y[i])));
      if (!std::isfinite(ly)) continue;
      // x0 shifts only the abscissa: the slope does not depend on it, while the offset is the
      // fitted value at x = 0, not at the first sample.
      Add(sums, x0 + i, ly);
      ++used;
    }
  }
  Result(used, results, sums);
}

}  // namespace Regression
