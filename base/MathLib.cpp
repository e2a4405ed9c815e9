/*
 * Computes powers, converts angles and sorts doubles into finite, infinite and NaN by their bit
 * patterns; the shared constants are built from fixed bits at load time and written again by the
 * first InitModule call.
 */
#include "base/MathLib.h"

#include <cmath>
#include <cstring>

namespace MathLib {
namespace {

constexpr double kDegree = 0.01745329251994329;
bool initialised = false;

uint64_t Bits(double x) {
  uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}
double FromBits(uint64_t b) {
  double x;
  std::memcpy(&x, &b, sizeof x);
  return x;
}
float FromBits32(uint32_t b) {
  float x;
  std::memcpy(&x, &b, sizeof x);
  return x;
}

constexpr uint64_t kExponent = 0x7FF0000000000000ULL;
constexpr uint64_t kMantissa = 0x000FFFFFFFFFFFFFULL;

}  // namespace

// Set at load time as well, so that no module sees them unset.
double NaN = FromBits(0x7FFF000000000000ULL);
float NaNFloat = FromBits32(0x7FF80000u);
double Infinity = FromBits(0x7FF0000000000000ULL);

double Power(double base, double exponent) {
  return exponent == 0 ? 1.0 : std::pow(base, exponent);
}

double PowerInt(double base, int32_t exponent) {
  if (exponent == 0) return 1.0;
  // A zero base gives 0 for negative exponents too, so no infinity comes out of a division by
  // zero.
  if (base == 0 || std::isnan(base)) return 0.0;
  if (base > 0) return std::pow(base, exponent);
  const double p = std::pow(-base, exponent);
  // The sign returns for odd exponents: base -2 with exponent 3 computes 8 and returns -8. The
  // remainder of -3 is -1, hence the test against 0.
  return exponent % 2 != 0 ? -p : p;
}

double DegToRad(double angle) { return angle * kDegree; }
double RadToDeg(double angle) { return angle / kDegree; }

bool IsFinite(double x) { return (Bits(x) & kExponent) != kExponent; }
// A full exponent field alone would also match infinity; the non-zero mantissa tells NaN apart.
bool IsNaN(double x) { return (Bits(x) & kExponent) == kExponent && (Bits(x) & kMantissa) != 0; }
bool IsInfinite(double x) {
  return (Bits(x) & kExponent) == kExponent && (Bits(x) & kMantissa) == 0;
}

void InitConstants() {
  NaN = FromBits(0x7FFF000000000000ULL);
  NaNFloat = FromBits32(0x7FF80000u);
  Infinity = FromBits(0x7FF0000000000000ULL);
}

void InitModule() {
  if (initialised) return;
  initialised = true;
  InitConstants();
}

}  // namespace MathLib
