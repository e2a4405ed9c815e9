// Least-squares polynomials of order 0 .. 3 over the sample index, and the zero crossing of a
// sampled curve by linear interpolation.
#pragma once

#include <cstdint>

namespace PolyFit {

void InitModule();

// Fits y = a0 + a1 x + a2 x^2 + a3 x^3 over x = 0 .. n - 1 (coefficients above the order are
// 0). Non-finite samples are missing values and left out of every sum. Returns 1 when fitted;
// 0, with nothing written, for null arrays, n < 3, an order outside 0 .. 3, or fewer finite
// samples than order + 1.
int32_t Fit(const float* y, int32_t n, int32_t order, double coefficients[4]);

// typeName "REAL": x and y are float arrays; "LONGREAL": double arrays; any other name gives
// the result 0. x[0] is the running setting: it starts at x0 and advances by dx for every
// sample passed. The result is the interpolated crossing, 0 without a sign change in the first
// count samples. With verbose the walk is written to the notebook.
void XZero(void* x, const void* y, double dx, int32_t count, const char* typeName,
           int32_t typeNameLength, double* result, bool verbose);

}  // namespace PolyFit
