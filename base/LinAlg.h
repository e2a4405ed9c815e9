// Small dense float matrices stored row by row with a fixed row length of 26 elements:
// element (i, j) is at i * 26 + j whatever the matrix's own size. Every dimension must lie in
// 0 .. 25; an operation given another writes " Matrix- Index out of range!" and returns 0
// without touching the matrices. Products of two floats are formed in single precision and
// summed in double; results are stored as floats.
#pragma once

#include <cstdint>

namespace LinAlg {

constexpr int32_t kRow = 26;
constexpr int32_t kMaxDim = 25;

void InitModule();

bool DimOk(int32_t dimension);

float MatAdd(float* C, const float* A, const float* B, int32_t rows, int32_t columns);
float MatSub(float* C, const float* A, const float* B, int32_t rows, int32_t columns);
float MatScaleOffset(float* A, int32_t rows, int32_t columns, double factor, double offset);
// C may be A or B.
float MatMulSquare(float* C, const float* A, const float* B, int32_t n);
float MatMul(float* C, const float* A, const float* B, int32_t m, int32_t k, int32_t p);
// Transposes in place the square of side max(rows, columns); a single column is left alone.
void MatTranspose(float* A, int32_t rows, int32_t columns);
// Gauss-Jordan inversion in place with full pivoting; returns the determinant, 0 when A is
// singular (A is then left half-transformed).
double MatInvert(float* A, int32_t n);

int32_t MatPrint(const float* A, int32_t rows, int32_t columns, int32_t width, int32_t digits,
                 bool fixed);
void MatPrintInt16(const int16_t* A, int32_t rows, int32_t columns, int32_t width);
void MatPrintBool(const uint8_t* A, int32_t rows, int32_t columns);

// Solves A x = b (b is left alone, A is decomposed in place); 1, or 0 when A is singular.
int32_t SolveLinearSystem(float* A, const float* b, float* x, int32_t n);
// Crout's LU decomposition with implicit partial pivoting; false when singular.
bool LUDCMP(float* A, int32_t n, int16_t* index, double* parity);
// Forward and back substitution with a decomposed A; x holds b on entry.
void LUBackSubstitute(const float* A, int32_t n, const int16_t* index, float* x);

}  // namespace LinAlg
