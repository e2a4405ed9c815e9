/*
 * Evaluates low-pass responses in closed form, without state. The Bessel and Butterworth filters
 * are two second-order sections in series, so their phases add and their gains multiply; the
 * headstage model joins one second-order stage to a first-order one. A positive phase is a lag.
 */
#include "amplifier/LockInAmplCalc.h"

#include <cmath>

namespace LockInCalc {
namespace {
constexpr double kDegrees = 57.29577951308233;
}

double BesselPhase(double x) {
  const double a = x / 1.432, b = x / 1.606;
  return kDegrees * std::atan(1.916 * a / (1.0 - a * a)) + kDegrees * std::atan(1.241 * b / (1.0 - b * b));
}

double BesselGain(double x) {
  const double a = x / 1.432, b = x / 1.606;
  const double p = (1.0 - a * a) * (1.0 - a * a) + (1.916 * a) * (1.916 * a);
  const double q = (1.0 - b * b) * (1.0 - b * b) + (1.241 * b) * (1.241 * b);
  return 1.0 / std::sqrt(p * q);
}

double ButterworthPhase(double x) {
  const double y = x / (1.0 - x * x);
  return kDegrees * std::atan(1.848 * y) + kDegrees * std::atan(0.765 * y);
}

// At the corner, x = 1, d is 0 and the gain is 1 / (1.848 x 0.765), about 0.707.
double ButterworthGain(double x) {
  const double d = (1.0 - x * x) * (1.0 - x * x);
  return 1.0 / std::sqrt((d + (1.848 * x) * (1.848 * x)) * (d + (0.765 * x) * (0.765 * x)));
}

double SecondOrderPhase(double k, double q1, double q2, double tau, double f) {
  const double w = 2.0 * M_PI * f;
  return kDegrees * (std::atan(2.0 * k * q1 * w / (1.0 - k * k * q1 * q2 * w * w)) + std::atan(w * tau));
}

// At f = 0 the gain is 1.
double SecondOrderGain(double k, double q1, double q2, double tau, double f) {
  const double w = 2.0 * M_PI * f;
  const double d = 1.0 - k * k * q1 * q2 * w * w;
  return 1.0 / std::sqrt((d * d + 4.0 * k * k * q1 * q1 * w * w) * (1.0 + (w * tau) * (w * tau)));
}

}  // namespace LockInCalc
