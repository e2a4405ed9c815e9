#include "base/ScalarMath.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

double MakeNaN() {
  const uint64_t bits = 0x7FF8000000000001ULL;
  double x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

double nanValue = MakeNaN();

// floor(log(x) / log(base)) + 1, counted in integers so that the result does
// not rest on the rounding of the logarithms at powers of the base.
int32_t Digits(uint32_t x, uint32_t base) {
  int32_t d = 1;
  while (x >= base) {
    x /= base;
    ++d;
  }
  return d;
}

}  // namespace

extern "C" {

int32_t AbsIntAt(const int32_t* x) {
  return *x < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(*x)) : *x;
}
double AbsRealAt(const double* x) { return std::fabs(*x); }
double SignOf(double x) { return x < 0 ? -1.0 : 1.0; }
double& NaNValue() { return nanValue; }
double MachineEpsilon() { return DBL_EPSILON; }
double MaxDouble() { return DBL_MAX; }

bool IsFiniteFloat(float x) {
  uint32_t b;
  std::memcpy(&b, &x, sizeof b);
  return (b & 0x7F800000u) != 0x7F800000u;
}
bool IsFiniteDouble(double x) {
  uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return (b & 0x7FF0000000000000ULL) != 0x7FF0000000000000ULL;
}
bool IsFinitePoint(const double* xy) { return IsFiniteDouble(xy[0]) && IsFiniteDouble(xy[1]); }

double Ceil(double x) { return std::ceil(x); }
double Floor(double x) { return std::floor(x); }
double TruncReal(double x) { return x >= 0 ? std::floor(x) : std::ceil(x); }
double RoundHalfAway(double x) { return x >= 0 ? std::floor(x + 0.5) : std::ceil(x - 0.5); }
float RoundHalfAwayFloat(float x) { return static_cast<float>(RoundHalfAway(double(x))); }
double Exp(double x) { return std::exp(x); }
double Sqrt(double x) { return std::sqrt(x); }
double Fmod(double a, double b) { return std::fmod(a, b); }
double LnOrZero(double x) { return x > 0 ? std::log(x) : 0.0; }
double Log2(double x) { return std::log(x) / std::log(2.0); }
double Log10(double x) { return std::log10(x); }
double Pow10(double x) { return std::pow(10.0, x); }
double Pow2(double x) { return std::pow(2.0, x); }

double PowInt(double x, int32_t n) {
  if (n == 0) return 1.0;
  if (n == 1) return x;
  if (x == 0 || std::isnan(x)) return 0.0;
  if (x > 0) return std::pow(x, n);
  const double p = std::pow(-x, n);
  return n % 2 != 0 ? -p : p;
}

int32_t DecimalDigits(uint32_t x) { return Digits(x, 10); }

int32_t HexDigits(uint32_t x) { return Digits(x, 16); }

int32_t DecimalDigitsSigned(int32_t x) {
  if (x == 0) return 1;
  const uint32_t mag = x < 0 ? 0u - static_cast<uint32_t>(x) : static_cast<uint32_t>(x);
  return DecimalDigits(mag) + (x < 0 ? 1 : 0);
}

}  // extern "C"

void NibblePairDecode(QByteArray& text) {
  if (text.isEmpty()) return;
  const int pairs = text.size() / 2;
  int out = 0;
  for (int i = 0; i < pairs; ++i) {
    const unsigned char c0 = static_cast<unsigned char>(text[2 * i]);
    const unsigned char c1 = static_cast<unsigned char>(text[2 * i + 1]);
    if (c0 == 0) break;
    text[out++] = static_cast<char>((c0 - 32 + 16 * c1) & 0xFF);
  }
  text.resize(text.size() / 2);
  // After a zero pair the rest holds no data: clear it rather than keep stale characters.
  for (int i = out; i < text.size(); ++i) text[i] = '\0';
}
