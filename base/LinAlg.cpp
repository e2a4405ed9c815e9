/*
 * Does arithmetic, inversion, printing and equation solving on small float matrices in the
 * caller's storage. Dimensions are checked before pointers, so a bad dimension is logged while a
 * null pointer ends the call silently. SolveLinearSystem factors A with LUDCMP, then hands the
 * factors and recorded row exchanges to LUBackSubstitute, which needs a successful factoring.
 * MatInvert goes its own way, eliminating with full pivoting.
 */
#include "base/LinAlg.h"

#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "base/NumericsLog.h"

namespace LinAlg {
namespace {

bool gInitialized = false;

inline float& At(float* A, int32_t i, int32_t j) { return A[i * kRow + j]; }
inline float At(const float* A, int32_t i, int32_t j) { return A[i * kRow + j]; }

// Returns the last value stored, or 0 when nothing was computed. Both operands are read before the
// same position of C is written, so C may be A or B.
template <typename Op>
float ElementWise(float* C, const float* A, const float* B, int32_t rows, int32_t columns, Op op) {
  if (!DimOk(rows) || !DimOk(columns) || !C || !A || !B) return 0;
  float last = 0;
  for (int32_t i = 0; i < rows; ++i)
    for (int32_t j = 0; j < columns; ++j) last = At(C, i, j) = op(At(A, i, j), At(B, i, j));
  return last;
}

}  // namespace

void InitModule() { gInitialized = true; }

bool DimOk(int32_t dimension) {
  if (dimension >= 0 && dimension <= kMaxDim) return true;
  NumericsLog::WriteLine(" Matrix- Index out of range!");
  return false;
}

float MatAdd(float* C, const float* A, const float* B, int32_t rows, int32_t columns) {
  return ElementWise(C, A, B, rows, columns, [](float a, float b) { return a + b; });
}

float MatSub(float* C, const float* A, const float* B, int32_t rows, int32_t columns) {
  return ElementWise(C, A, B, rows, columns, [](float a, float b) { return a - b; });
}

float MatScaleOffset(float* A, int32_t rows, int32_t columns, double factor, double offset) {
  if (!DimOk(rows) || !DimOk(columns) || !A) return 0;
  float last = 0;
  for (int32_t i = 0; i < rows; ++i)
    for (int32_t j = 0; j < columns; ++j)
      last = At(A, i, j) = static_cast<float>(At(A, i, j) * factor + offset);
  return last;
}

float MatMulSquare(float* C, const float* A, const float* B, int32_t n) {
  return MatMul(C, A, B, n, n, n);
}

float MatMul(float* C, const float* A, const float* B, int32_t m, int32_t k, int32_t p) {
  if (!DimOk(m) || !DimOk(k) || !DimOk(p) || !C || !A || !B) return 0;
  float result[kRow * kRow];  // C may be one of the factors
  float last = 0;
  for (int32_t i = 0; i < m; ++i)
    for (int32_t j = 0; j < p; ++j) {
      double sum = 0;
      for (int32_t q = 0; q < k; ++q) sum += At(A, i, q) * At(B, q, j);
      last = result[i * kRow + j] = static_cast<float>(sum);
    }
  // Copied only after all products are formed, because C may hold a factor still being read.
  // Elements of C beyond column p - 1 stay as they were.
  for (int32_t i = 0; i < m; ++i)
    std::memcpy(&At(C, i, 0), &result[i * kRow], size_t(p) * sizeof(float));
  return last;
}

void MatTranspose(float* A, int32_t rows, int32_t columns) {
  if (!DimOk(rows) || !DimOk(columns) || !A || columns == 1) return;
  // The longer side decides, so that a 2 by 3 matrix can move element (0, 2) from offset 2 to (2,
  // 0) at offset 52. The old contents of its unused third row land in the third column.
  const int32_t side = rows > columns ? rows : columns;
  for (int32_t i = 0; i < side; ++i)
    for (int32_t j = i + 1; j < side; ++j) std::swap(At(A, i, j), At(A, j, i));
}

double MatInvert(float* A, int32_t n) {
  if (!DimOk(n) || !A) return 0;
  int16_t pivotRow[kRow], pivotCol[kRow];
  double d = 1;
  for (int32_t i = 0; i < n; ++i) {
    float pivot = At(A, i, i);
    int32_t r = i, c = i;
    // Rows and columns before i already hold parts of the inverse, so the search for the largest
    // magnitude leaves them out.
    for (int32_t k = i; k < n; ++k)
      for (int32_t j = i; j < n; ++j)
        if (std::fabs(At(A, k, j)) > std::fabs(pivot)) {
          pivot = At(A, k, j);
          r = k;
          c = j;
        }
    pivotRow[i] = static_cast<int16_t>(r);
    pivotCol[i] = static_cast<int16_t>(c);
    // The element moving out of row/column i is negated, which keeps the sign of the
    // determinant right without counting the exchanges.
    if (r > i)
      for (int32_t j = 0; j < n; ++j) {
        const float t = At(A, i, j);
        At(A, i, j) = At(A, r, j);
        At(A, r, j) = -t;
      }
    if (c > i)
      for (int32_t j = 0; j < n; ++j) {
        const float t = At(A, j, i);
        At(A, j, i) = At(A, j, c);
        At(A, j, c) = -t;
      }
    pivot = At(A, i, i);
    // The search found nothing larger, so the whole remaining part is zero.
    if (pivot == 0) return 0;
    // Column i becomes the negated multipliers that the update below reads. Row i must stay
    // undivided until that update is done.
    for (int32_t j = 0; j < n; ++j)
      if (j != i) At(A, j, i) = -At(A, j, i) / pivot;
    for (int32_t j = 0; j < n; ++j) {
      if (j == i) continue;
      const float aji = At(A, j, i);
      for (int32_t k = 0; k < n; ++k)
        if (k != i) At(A, j, k) = static_cast<float>(At(A, j, k) + double(aji * At(A, i, k)));
    }
    for (int32_t k = 0; k < n; ++k)
      if (k != i) At(A, i, k) = At(A, i, k) / pivot;
    At(A, i, i) = 1 / pivot;
    // Rows (0, 2) and (3, 0) are exchanged to (3, 0) and (0, -2), so the product is 3 * -2 = -6,
    // the determinant with its sign.
    d *= pivot;
  }
  // Undoes the exchanges in reverse order. Inversion swaps the roles of rows and columns, so a row
  // exchange is undone on columns and a column exchange on rows. The last step had a single
  // candidate, hence the start at n - 2.
  for (int32_t k = n - 2; k >= 0; --k) {
    const int32_t r = pivotRow[k], c = pivotCol[k];
    if (r > k)
      for (int32_t j = 0; j < n; ++j) {
        const float t = At(A, j, k);
        At(A, j, k) = -At(A, j, r);
        At(A, j, r) = t;
      }
    if (c > k)
      for (int32_t j = 0; j < n; ++j) {
        const float t = At(A, k, j);
        At(A, k, j) = -At(A, c, j);
        At(A, c, j) = t;
      }
  }
  return d;
}

int32_t MatPrint(const float* A, int32_t rows, int32_t columns, int32_t width, int32_t digits,
                 bool fixed) {
  if (!DimOk(rows) || !DimOk(columns) || !A) return 0;
  for (int32_t i = 0; i < rows; ++i) {
    std::string line;
    for (int32_t j = 0; j < columns; ++j)
      line += fixed ? NumericsLog::Fixed(At(A, i, j), width, digits)
                    : NumericsLog::Scientific(At(A, i, j), width, digits);
    NumericsLog::WriteLine(line.c_str());
  }
  return rows - 1;
}

void MatPrintInt16(const int16_t* A, int32_t rows, int32_t columns, int32_t width) {
  if (!DimOk(rows) || !DimOk(columns) || !A) return;
  for (int32_t i = 0; i < rows; ++i) {
    std::string line;
    for (int32_t j = 0; j < columns; ++j) line += NumericsLog::Int(A[i * kRow + j], width);
    NumericsLog::WriteLine(line.c_str());
  }
}

void MatPrintBool(const uint8_t* A, int32_t rows, int32_t columns) {
  if (!DimOk(rows) || !DimOk(columns) || !A) return;
  for (int32_t i = 0; i < rows; ++i) {
    std::string line;
    for (int32_t j = 0; j < columns; ++j) line += A[i * kRow + j] ? " 1" : " 0";
    NumericsLog::WriteLine(line.c_str());
  }
}

// Leaves the upper factor on and above the diagonal and the lower one below it, its unit diagonal
// implied. index[j] is the row exchanged with row j at step j; parity may be null and changes sign
// with each real exchange.
bool LUDCMP(float* A, int32_t n, int16_t* index, double* parity) {
  if (!DimOk(n) || !A || !index) return false;
  double scale[kRow];
  if (parity) *parity = 1;
  for (int32_t i = 0; i < n; ++i) {
    double big = 0;
    for (int32_t j = 0; j < n; ++j) big = std::fmax(big, std::fabs(At(A, i, j)));
    if (big == 0) {
      NumericsLog::WriteLine("pause in LUDCMP - singular matrix");
      return false;
    }
    // Keeps a row of large numbers from winning by size alone: for rows (1, 100) and (0.5, 0.5)
    // the first column's merits are 0.01 and 1, so the second row becomes the pivot.
    scale[i] = 1 / big;
  }
  for (int32_t j = 0; j < n; ++j) {
    for (int32_t i = 0; i < j; ++i) {
      double sum = At(A, i, j);
      for (int32_t k = 0; k < i; ++k) sum -= At(A, i, k) * At(A, k, j);
      At(A, i, j) = static_cast<float>(sum);
    }
    double big = 0;
    int32_t pivot = j;
    for (int32_t i = j; i < n; ++i) {
      double sum = At(A, i, j);
      for (int32_t k = 0; k < j; ++k) sum -= At(A, i, k) * At(A, k, j);
      At(A, i, j) = static_cast<float>(sum);
      const double merit = scale[i] * std::fabs(sum);
      if (merit >= big) {  // on ties the later row
        big = merit;
        pivot = i;
      }
    }
    if (pivot != j) {
      for (int32_t k = 0; k < n; ++k) std::swap(At(A, pivot, k), At(A, j, k));
      if (parity) *parity = -*parity;
      // The former row j now lies at pivot and takes its scale along; scale[j] is not read again.
      scale[pivot] = scale[j];
    }
    index[j] = static_cast<int16_t>(pivot);
    if (At(A, j, j) == 0) return false;
    if (j != n - 1) {
      const float f = 1 / At(A, j, j);
      for (int32_t i = j + 1; i < n; ++i) At(A, i, j) *= f;
    }
  }
  return true;
}

void LUBackSubstitute(const float* A, int32_t n, const int16_t* index, float* x) {
  if (!DimOk(n) || !A || !index || !x) return;
  for (int32_t i = 0; i < n; ++i)
    if (index[i] < 0 || index[i] >= n) return;  // not an index array of this decomposition
  // Position of the first nonzero sum. Before it the solved values are all zero and need no
  // subtraction: for (0, 0, 5) without exchanges it becomes 2.
  int32_t first = -1;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t ip = index[i];
    double sum = x[ip];
    x[ip] = x[i];
    if (first >= 0)
      for (int32_t j = first; j < i; ++j) sum -= At(A, i, j) * x[j];
    else if (sum != 0)
      first = i;
    x[i] = static_cast<float>(sum);
  }
  // Goes upwards, since each unknown needs those after it. The division relies on the nonzero
  // diagonal that a successful LUDCMP leaves.
  for (int32_t i = n - 1; i >= 0; --i) {
    double sum = x[i];
    for (int32_t j = i + 1; j < n; ++j) sum -= At(A, i, j) * x[j];
    x[i] = static_cast<float>(sum / At(A, i, i));
  }
}

int32_t SolveLinearSystem(float* A, const float* b, float* x, int32_t n) {
  if (!DimOk(n) || !A || !b || !x) return 0;
  int16_t index[kRow];
  double parity;
  // Substitution works in place, so x starts as a copy of b. After a failed decomposition x still
  // holds that copy.
  for (int32_t i = 0; i < n; ++i) x[i] = b[i];
  if (!LUDCMP(A, n, index, &parity)) {
    NumericsLog::WriteLn();
    NumericsLog::WriteLine(" Error detected in procedure SolveLinearSystem ");
    return 0;
  }
  LUBackSubstitute(A, n, index, x);
  return 1;
}

}  // namespace LinAlg
