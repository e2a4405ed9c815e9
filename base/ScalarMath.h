#pragma once
// Scalar arithmetic with C linkage for the window layer and the array
// primitives: absolute values, finiteness tests, rounding, wrappers of the
// standard functions with the program's handling of edge values, machine
// constants, digit counts and the decoding of bytes sent as character pairs.
#include <QtCore/QByteArray>
#include <cstdint>

extern "C" {
int32_t AbsIntAt(const int32_t* x);  // the most negative value stays itself
double AbsRealAt(const double* x);
double SignOf(double x);             // -1 for x < 0, else 1 (also -0 and NaN)
double& NaNValue();                  // quiet NaN, bits 0x7FF8000000000001
double MachineEpsilon();
double MaxDouble();
bool IsFiniteFloat(float x);
bool IsFiniteDouble(double x);
bool IsFinitePoint(const double* xy);
double Ceil(double x);
double Floor(double x);
double TruncReal(double x);
double RoundHalfAway(double x);
float RoundHalfAwayFloat(float x);
double Exp(double x);
double Sqrt(double x);
double Fmod(double a, double b);
double LnOrZero(double x);  // 0 for x <= 0
double Log2(double x);
double Log10(double x);
double Pow10(double x);
double Pow2(double x);
double PowInt(double x, int32_t n);
int32_t DecimalDigits(uint32_t x);
int32_t HexDigits(uint32_t x);
int32_t DecimalDigitsSigned(int32_t x);
}

// Pairs (c0, c1) become the byte (c0 - 32 + 16 * c1) mod 256, written from the
// start of text, which is cut to half its length; an odd last character drops.
void NibblePairDecode(QByteArray& text);
