/*
 * Solves the normal equations of a linear least-squares fit. CorrelationMatrix builds and inverts
 * the matrix of dot products, Project multiplies the inverse by the vectors' dot products with the
 * target, and Combine forms the weighted sum. Fit chains the first two through shared work arrays,
 * so one call must end before another starts.
 */
#include "base/ResponseCalc.h"

#include "base/ArrayPrims.h"
#include "base/LinAlg.h"

namespace ResponseCalc {
namespace {

bool gInitialized = false;
constexpr int32_t kMaxProjections = 32;
float gMatrix[LinAlg::kRow * LinAlg::kRow];
float gProjections[kMaxProjections];
double gDeterminant = 0;

}  // namespace

void InitModule() {
  if (gInitialized) return;
  gInitialized = true;
  LinAlg::InitModule();
}

double LastDeterminant() { return gDeterminant; }

double CorrelationMatrix(int32_t m, const float* const* vectors, int32_t n, float* matrix) {
  if (!LinAlg::DimOk(m) || !vectors || !matrix) return 0;
  // The matrix is symmetric, so each product is computed once and stored in both halves. Rows lie
  // kRow floats apart whatever m is: element [2][1] is at 2 * 26 + 1 = 53.
  for (int32_t i = 0; i < m; ++i)
    for (int32_t j = 0; j <= i; ++j)
      matrix[i * LinAlg::kRow + j] = matrix[j * LinAlg::kRow + i] =
          static_cast<float>(DotFloat(vectors[i], vectors[j], n));
  gDeterminant = LinAlg::MatInvert(matrix, m);
  return gDeterminant;
}

void Project(int32_t m, const float* const* vectors, const float* target, int32_t n,
             const float* inverse, float* coefficients) {
  if (!LinAlg::DimOk(m) || !vectors || !target || !inverse || !coefficients) return;
  for (int32_t j = 0; j < m; ++j)
    gProjections[j] = static_cast<float>(DotFloat(vectors[j], target, n));
  for (int32_t i = 0; i < m; ++i) {
    double sum = 0;
    // Summed in double, since terms of opposite sign can nearly cancel; only the final coefficient
    // is rounded to float.
    for (int32_t j = 0; j < m; ++j) sum += double(inverse[i * LinAlg::kRow + j]) * gProjections[j];
    coefficients[i] = static_cast<float>(sum);
  }
}

double Fit(int32_t m, const float* const* vectors, int32_t n, const float* target,
           float* coefficients) {
  if (!LinAlg::DimOk(m) || !vectors || !target || !coefficients) return 0;
  const double det = CorrelationMatrix(m, vectors, n, gMatrix);
  // A singular matrix leaves the inverse half-transformed: its coefficients would be garbage.
  if (det == 0) return 0;
  Project(m, vectors, target, n, gMatrix, coefficients);
  return det;
}

void Combine(int32_t m, const float* const* vectors, int32_t n, const float* coefficients,
             float* output) {
  if (!vectors || !coefficients || !output || n <= 0) return;
  // Output is cleared before any vector is read, so it must not overlap an input. Null vectors are
  // left out of the sum.
  FillFloat(output, n, 0);
  for (int32_t i = 0; i < m; ++i)
    if (vectors[i]) AddScaledFloat(vectors[i], output, output, n, coefficients[i]);
}

}  // namespace ResponseCalc
