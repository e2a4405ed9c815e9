// Least-squares straight lines through sample windows: linear, and exponential on ln |y|,
// with standard errors and the coefficient of determination.
#pragma once

#include <cstdint>

struct RegressionSums {
  double sumX, sumY, sumXX, sumYY, sumXY;
};

// The results of every regression.
struct RegressionResults {
  double slope;
  double offset;
  double slopeError;
  double offsetError;
  double r2;
};

namespace Regression {

void InitModule();

// Windowed variants: the points start .. start + n - 1, n shortened so that the window ends at
// lastValid; a window of fewer than two points gives all results 0. A start index below 0
// (LinearInt16: at or below 0) or a null array returns without writing the results.
void Linear(const float* x, const float* y, int32_t start, int32_t& n, int32_t lastValid,
            RegressionResults* results);
void LinearInt16(const int16_t* x, const int16_t* y, int32_t start, int32_t& n, int32_t lastValid,
                 RegressionResults* results);
void Exp(const float* x, const float* y, int32_t start, int32_t& n, int32_t lastValid,
         RegressionResults* results);

// Index variants: the points i = 0 .. n - 1 (n cut to the available points) at x = i, or
// x = x0 + i for ExpIndex. The exponential variants skip points with y = 0 (or non-finite
// logarithms); x still advances over them.
void LinearIndex(const float* y, int32_t& n, int32_t available, RegressionResults* results);
void LinearIndexInt16(const int16_t* y, int32_t& n, int32_t available, RegressionResults* results);
void ExpIndex(const float* y, int32_t& n, int32_t available, double x0, RegressionResults* results);

// The results from the sums of count points: all 0 for fewer than 2 points; exactly two points
// give non-finite errors.
void Result(int32_t count, RegressionResults* results, const RegressionSums& sums);

}  // namespace Regression
