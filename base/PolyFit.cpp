/*
 * Fits polynomials up to order 3 to equally spaced samples and finds the first zero crossing of a
 * sampled curve. Fit builds normal equations from power sums over a scaled abscissa, has Solve
 * eliminate them and scales the result back to sample indices. XZero picks the element type by
 * name and lets Walk step through the samples, optionally logging through NumericsLog.
 */
#include "base/PolyFit.h"

#include <cmath>
#include <cstring>
#include <string>

#include "base/ArrayPrims.h"
#include "base/NumericsLog.h"

namespace PolyFit {
namespace {

bool gInitialized = false;

// Solves the (k x k) system by Gaussian elimination with partial pivoting; false if singular.
bool Solve(double a[4][4], double b[4], int k) {
  for (int c = 0; c < k; ++c) {
    int p = c;
    for (int r = c + 1; r < k; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
    // Written as a negated comparison so that a NaN pivot is rejected along with zero.
    if (!(std::fabs(a[p][c]) > 0)) return false;
    if (p != c) {
      for (int j = 0; j < k; ++j) std::swap(a[p][j], a[c][j]);
      std::swap(b[p], b[c]);
    }
    for (int r = c + 1; r < k; ++r) {
      const double f = a[r][c] / a[c][c];
      for (int j = c; j < k; ++j) a[r][j] -= f * a[c][j];
      b[r] -= f * b[c];
    }
  }
  for (int r = k - 1; r >= 0; --r) {
    double s = b[r];
    for (int j = r + 1; j < k; ++j) s -= a[r][j] * b[j];
    b[r] = s / a[r][r];
  }
  return true;
}

// Power sums of x = 0 .. n - 1 in closed form, p = 0 .. 6.
void ClosedPowerSums(double n, double S[7]) {
  const double m = n - 1;
  S[0] = n;
  S[1] = n * m / 2;
  S[2] = n * m * (2 * n - 1) / 6;
  S[3] = n * n * m * m / 4;
  S[4] = n * m * (2 * n - 1) * (3 * m * m + 3 * m - 1) / 30;
  S[5] = n * n * m * m * (2 * m * m + 2 * m - 1) / 12;
  S[6] = n * m * (2 * n - 1) * (3 * m * m * m * m + 6 * m * m * m - 3 * m + 1) / 42;
}

// The name may fill its array without a NUL, so name[len] is read only when length exceeds len.
// The whole name must match: "REALX" is not "REAL".
bool NameIs(const char* name, int32_t length, const char* want) {
  const size_t len = std::strlen(want);
  if (!name || length < 0 || size_t(length) < len) return false;
  return std::strncmp(name, want, len) == 0 && (size_t(length) == len || name[len] == '\0');
}

// Only x[0] is used, as a running abscissa that is overwritten: after a hit it holds the x of the
// sample behind the crossing, otherwise it has advanced count steps. The result is 0 when no
// crossing is found.
template <typename T>
double Walk(T* x, const T* y, double dx, int32_t count, bool verbose, bool lineEndBeforeResult) {
  const double x0 = x[0];
  const std::string stars(79, '*');
  if (verbose) {
    NumericsLog::WriteLn();
    NumericsLog::WriteLine(stars.c_str());
    NumericsLog::WriteLine("CALCULATE XZERO");
    NumericsLog::WriteLine(stars.c_str());
    NumericsLog::WriteLine(("START VALUE X: " + NumericsLog::Scientific(x0, 15, 5)).c_str());
    NumericsLog::WriteLine(("START VALUE Y: " + NumericsLog::Scientific(y[0], 15, 5)).c_str());
  }
  double result = 0;
  double xp = x0, yp = y[0];
  for (int32_t i = 0; i < count; ++i) {
    const double xc = x[0], yc = y[i];
    if ((yc >= 0 && yp < 0) || (yc <= 0 && yp > 0)) {
      // Straight line through both points: (1, -1) and (2, 3) give (1 * 3 + 2 * 1) / 4 = 1.25. The
      // signs differ or yc is 0, so the divisor is not zero.
      result = (xp * yc - xc * yp) / (yc - yp);
      break;
    }
    xp = xc;
    yp = yc;
    x[0] = static_cast<T>(x[0] + dx);
  }
  if (verbose) {
    if (lineEndBeforeResult) NumericsLog::WriteLn();
    NumericsLog::WriteString(("XZero VAUE   : " + NumericsLog::Scientific(result, 15, 5)).c_str());
    NumericsLog::WriteLn();
    NumericsLog::WriteLine(stars.c_str());
  }
  return result;
}

}  // namespace

void InitModule() { gInitialized = true; }

int32_t Fit(const float* y, int32_t n, int32_t order, double coefficients[4]) {
  if (!y || !coefficients || n < 3 || order < 0 || order > 3 || n < order + 1) return 0;
  int32_t finite = 0;
  for (int32_t i = 0; i < n; ++i)
    if (std::isfinite(y[i])) ++finite;
  // Fewer usable samples than coefficients would leave the system undetermined.
  if (finite < order + 1) return 0;

  // x is scaled to u = x / s (s = n - 1) for the solution, which keeps the normal equations of
  // long sweeps well conditioned; the coefficients are scaled back at the end.
  const double s = n - 1;
  double S[7] = {};  // sums of u^p over the samples used
  double R[4] = {};  // sums of u^p * y
  // The closed form holds only if no index is missing; with gaps the sums are gathered in the loop
  // below.
  if (finite == n) {
    ClosedPowerSums(n, S);
    for (int p = 0; p < 7; ++p) S[p] /= std::pow(s, p);
  }
  for (int32_t i = 0; i < n; ++i) {
    if (!std::isfinite(y[i])) continue;
    const double u = i / s;
    double up = 1;
    for (int p = 0; p <= order; ++p) {
      R[p] += up * y[i];
      up *= u;
    }
    if (finite != n) {
      double uq = 1;
      for (int p = 0; p <= 2 * order; ++p) {
        S[p] += uq;
        uq *= u;
      }
    }
  }
  // Replaces the loop's sum for p = 0, so it has to cover the same finite samples as S[0].
  R[0] = SumFloat(y, n, true);

  const int k = order + 1;
  double a[4][4] = {};
  double b[4] = {};
  for (int r = 0; r < k; ++r) {
    // Each entry depends only on r + c; for order 1 the rows are S0 S1 and S1 S2.
    for (int c = 0; c < k; ++c) a[r][c] = S[r + c];
    b[r] = R[r];
  }
  if (!Solve(a, b, k)) return 0;
  double out[4] = {};
  for (int p = 0; p < k; ++p) {
    // As u = x / s, a slope of 5 per u with s = 100 becomes 0.05 per sample. Collecting in out
    // leaves the caller's coefficients untouched on failure; on success those above order become
    // 0.
    out[p] = b[p] / std::pow(s, p);
    if (!std::isfinite(out[p])) return 0;
  }
  for (int p = 0; p < 4; ++p) coefficients[p] = out[p];
  return 1;
}

// Both arrays must hold the type that typeName states. An unknown name, a null array or a count
// below 1 gives 0.
void XZero(void* x, const void* y, double dx, int32_t count, const char* typeName,
           int32_t typeNameLength, double* result, bool verbose) {
  double value = 0;
  if (x && y && count > 0) {
    if (NameIs(typeName, typeNameLength, "REAL"))
      value = Walk(static_cast<float*>(x), static_cast<const float*>(y), dx, count, verbose, false);
    else if (NameIs(typeName, typeNameLength, "LONGREAL"))
      value = Walk(static_cast<double*>(x), static_cast<const double*>(y), dx, count, verbose, true);
  }
  if (result) *result = value;
}

}  // namespace PolyFit
