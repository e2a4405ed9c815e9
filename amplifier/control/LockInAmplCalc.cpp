#include "amplifier/control/LockInAmplCalc.h"

#include <cmath>

namespace LockInCalc {
namespace {
constexpr double kDegrees = 57.29577951308233;
constexpr double kTwoPi = 6.283185307179585;

// The phase of num / den taken on the full circle, so that it goes on rising through the pole
// (den = 0) instead of jumping back by 180 degrees; the formula's atan(num / den) below the pole.
double Phase(double num, double den) { return std::atan2(num, den); }
}

double Bessel4Phase(double x) {
  const double a = x / 1.432, b = x / 1.606;
  return kDegrees * (Phase(1.916 * a, 1.0 - a * a) + Phase(1.241 * b, 1.0 - b * b));
}

double Bessel4Gain(double x) {
  const double a = x / 1.432, b = x / 1.606;
  const double p = (1.0 - a * a) * (1.0 - a * a) + (1.916 * a) * (1.916 * a);
  const double q = (1.0 - b * b) * (1.0 - b * b) + (1.241 * b) * (1.241 * b);
  return 1.0 / std::sqrt(p * q);
}

double Butterworth4Phase(double x) {
  const double d = 1.0 - x * x;
  return kDegrees * (Phase(1.848 * x, d) + Phase(0.765 * x, d));
}

double Butterworth4Gain(double x) {
  const double d = (1.0 - x * x) * (1.0 - x * x);
  return 1.0 / std::sqrt((d + (1.848 * x) * (1.848 * x)) * (d + (0.765 * x) * (0.765 * x)));
}

double StagePhase(double r, double c1, double c2, double tau, double f) {
  const double w = kTwoPi * f;
  return kDegrees * (Phase(2.0 * r * c1 * w, 1.0 - r * r * c1 * c2 * w * w) + std::atan(w * tau));
}

double StageGain(double r, double c1, double c2, double tau, double f) {
  const double w = kTwoPi * f;
  const double d = 1.0 - r * r * c1 * c2 * w * w;
  return 1.0 / std::sqrt((d * d + 4.0 * r * r * c1 * c1 * w * w) * (1.0 + (w * tau) * (w * tau)));
}

double FirstOrderGain(double tau, double omega) { return 1.0 / std::sqrt(1.0 + (omega * tau) * (omega * tau)); }

void Filter1Response(double f, int type, bool optionY, double& phase, double& gain) {
  struct Components { double Ca, Cb, R1, C1, C1b, R2, R3, C2, R4, tau; };
  static const Components kType1{2.2e-10, 2.7e-10, 4320, 1.32e-10, 4.7e-10, 33200, 4990, 5e-11, 1500, 1.5e-6};
  static const Components kType2Y{1.5e-6, 1e-7, 61900, 6.6e-11, 2.2e-12, 121000, 75000, 6e-11, 221000, 1.5e-6};
  static const Components kType2{3.3e-10, 2.2e-9, 15000, 6e-11, 2.2e-9, 15000, 2430, 6e-11, 2430, 1.5e-6};
  static const Components kType3{1e-10, 1e-10, 4320, 5e-11, 2.7e-10, 33200, 2430, 5e-11, 18200, 0};
  static const Components kOther{2.7e-10, 2.7e-9, 2210, 3.2e-10, 1e-9, 10000, 2000, 8.7e-10, 18200, 1e-5};
  const Components& c = type == 1 ? kType1 : type == 2 ? (optionY ? kType2Y : kType2) : type == 3 ? kType3 : kOther;
  // k is (2 pi)^2: the input pole R0 Ca and the sections 1 + s C1 (R1 + R2) + s^2 R1 R2 Cb C1 at
  // s = 2 pi i f, as their phase terms take them. With (4 pi)^2 the gain would square another
  // pole than the phase (K0 against W0) and halve each section's natural frequency: "Bessel
  // 10 kHz" would fall by 3 dB only at 18 kHz and the estimate would be 0.6 % high at 1 kHz.
  constexpr double R0 = 3920, k = kTwoPi * kTwoPi;
  const double K0 = k * c.Ca * c.Ca * R0 * R0, W0 = kTwoPi * R0 * c.Ca;
  const double T1 = k * c.R1 * c.R2 * c.Cb * c.C1, S1 = kTwoPi * c.C1 * (c.R1 + c.R2);
  const double T2 = k * c.R3 * c.R4 * c.C1b * c.C2, S2 = kTwoPi * c.C2 * (c.R3 + c.R4);
  const double d1 = 1.0 - f * f * T1, d2 = 1.0 - f * f * T2;
  phase = kDegrees * (Phase(f * S1, d1) + Phase(f * S2, d2) + std::atan(f * W0) + std::atan(kTwoPi * f * c.tau));
  gain = 1.0 / std::sqrt(1.0 + f * f * K0) / std::sqrt(d1 * d1 + f * f * S1 * S1) /
         std::sqrt(d2 * d2 + f * f * S2 * S2) * FirstOrderGain(c.tau, kTwoPi * f);
}

}  // namespace LockInCalc
