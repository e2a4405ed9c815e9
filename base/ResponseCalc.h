// The least-squares combination of m measured response vectors (n samples each) that best
// matches a target response, through the inverse of their correlation matrix.
#pragma once

#include <cstdint>

namespace ResponseCalc {

void InitModule();

// Coefficients of the m vectors for the target. Returns the determinant of the correlation
// matrix; when it is 0 (singular, or m outside 0 .. 25) the coefficients are not written.
double Fit(int32_t m, const float* const* vectors, int32_t n, const float* target,
           float* coefficients);
// output = sum of coefficient_i * vector_i.
void Combine(int32_t m, const float* const* vectors, int32_t n, const float* coefficients,
             float* output);
// Fills the m x m matrix (rows of 26 floats) of dot products and inverts it in place; returns
// and keeps its determinant.
double CorrelationMatrix(int32_t m, const float* const* vectors, int32_t n, float* matrix);
// coefficient_i = sum_j inverse[i][j] * (vector_j . target).
void Project(int32_t m, const float* const* vectors, const float* target, int32_t n,
             const float* inverse, float* coefficients);
// The determinant of the last correlation matrix.
double LastDeterminant();

}  // namespace ResponseCalc
