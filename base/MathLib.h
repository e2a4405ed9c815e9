#pragma once
// Powers, angle conversion and the NaN and infinity tests and constants.
#include <cstdint>

namespace MathLib {

extern double NaN;       // bits 0x7FFF000000000000: the core's missing value
extern float NaNFloat;   // bits 0x7FF80000
extern double Infinity;  // positive infinity

double Power(double base, double exponent);
double PowerInt(double base, int32_t exponent);
double DegToRad(double angle);
double RadToDeg(double angle);
bool IsFinite(double x);
bool IsNaN(double x);
bool IsInfinite(double x);
void InitConstants();
void InitModule();

}  // namespace MathLib
