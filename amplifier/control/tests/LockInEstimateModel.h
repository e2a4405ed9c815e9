// The recording-path model of the lock-in's "Calculated" calibration, written from its formulas
// for the tests that check the estimate: the unit test over a grid of settings and the program
// test on the amplifier record a recorded series stored.
#pragma once

#include <cmath>

#include "acquisition/AmplSettingsBlock.h"
#include "amplifier/control/LockInAmpl.h"

namespace LockInEstimateModel {

inline double Deg(double r) { return r * 180.0 / M_PI; }

// The headstage's filter-1 circuit of the third phase model at f (Hz): type 1, 2, 3 or other,
// the components of a type-2 circuit without the 'Y' option.
inline void Headstage(double f, int type, double& phase, double& gain) {
  struct C { double Ca, Cb, R1, C1, C1b, R2, R3, C2, R4, tau; };
  static const C kTypes[4] = {
      {2.7e-10, 2.7e-9, 2210, 3.2e-10, 1e-9, 10000, 2000, 8.7e-10, 18200, 1e-5},      // other
      {2.2e-10, 2.7e-10, 4320, 1.32e-10, 4.7e-10, 33200, 4990, 5e-11, 1500, 1.5e-6},  // 1
      {3.3e-10, 2.2e-9, 15000, 6e-11, 2.2e-9, 15000, 2430, 6e-11, 2430, 1.5e-6},      // 2
      {1e-10, 1e-10, 4320, 5e-11, 2.7e-10, 33200, 2430, 5e-11, 18200, 0}};            // 3
  const C& c = kTypes[type >= 1 && type <= 3 ? type : 0];
  const double R0 = 3920, tp = 2 * M_PI, k = tp * tp;
  const double K0 = k * c.Ca * c.Ca * R0 * R0, W0 = tp * R0 * c.Ca;
  const double T1 = k * c.R1 * c.R2 * c.Cb * c.C1, S1 = tp * c.C1 * (c.R1 + c.R2);
  const double T2 = k * c.R3 * c.R4 * c.C1b * c.C2, S2 = tp * c.C2 * (c.R3 + c.R4);
  const double d1 = 1 - f * f * T1, d2 = 1 - f * f * T2;
  phase = Deg(std::atan2(f * S1, d1) + std::atan2(f * S2, d2) + std::atan(f * W0) + std::atan(tp * f * c.tau));
  gain = 1 / std::sqrt(1 + f * f * K0) / std::sqrt(d1 * d1 + f * f * S1 * S1) / std::sqrt(d2 * d2 + f * f * S2 * S2) /
         std::sqrt(1 + tp * f * c.tau * tp * f * c.tau);
}

// The attenuation (returned) and phase (degrees) of the path at the sine frequency.
inline double Estimate(const AmplSettingsRec& r, const LockInAmpl::EstimateInput& in, double& phase) {
  const double T = in.sinePeriod, F = 1.0 / T, w = 2.0 * M_PI / T;
  const double tau1 = r.AdCorrections[0], tau2 = r.AdCorrections[1], tau3 = r.AdCorrections[2];
  const double g = r.StimFilter ? 10.5e-6 : 0.5e-6;
  const double kk[4] = {1e4, 1e4, 1.6e4, 1.2e4};
  const double q1s[4] = {7.2e-11, 2e-10, 5.2e-10, 8.3e-11};
  const double q2s[4] = {1e-10, 4.7e-10, 1e-9, 1.82e-9};
  const int f1 = r.Filter1 > 3 ? 3 : r.Filter1;
  double th = 0;
  if (f1 == 1 || f1 == 3)
    th = r.TypeCode == 2 ? 1.5e-6 : 2.5e-6;
  else if (f1 == 2)
    th = 1e-5;
  const double k = kk[f1], q1 = q1s[f1], q2 = q2s[f1];
  double pf = 0, gf = 1;
  // A bypassed filter 2 (response 2) is not in the path.
  if (in.inputAd == r.AdCurrent && r.Filter2Kind != 2) {
    const double x = F / r.Filter2Frequency;
    if (r.Filter2Kind == 0) {
      const double a = x / 1.432, b = x / 1.606;
      pf = Deg(std::atan(1.916 * a / (1 - a * a))) + Deg(std::atan(1.241 * b / (1 - b * b)));
      gf = 1 / std::sqrt((std::pow(1 - a * a, 2) + std::pow(1.916 * a, 2)) *
                         (std::pow(1 - b * b, 2) + std::pow(1.241 * b, 2)));
    } else {
      const double y = x / (1 - x * x);
      pf = Deg(std::atan(1.848 * y)) + Deg(std::atan(0.765 * y));
      gf = 1 / std::sqrt((std::pow(1 - x * x, 2) + std::pow(1.848 * x, 2)) *
                         (std::pow(1 - x * x, 2) + std::pow(0.765 * x, 2)));
    }
    if (in.delaySelector < 2)
      pf -= 0.005 * F;
  }
  const double pts = T / in.sampleInterval;
  double ph, gh;
  if (in.phaseModel == 3) {
    // Filter 1 at 100 kHz, 30 kHz, 10 kHz and HQ 30 kHz: the circuits 3, 1, other and 2.
    static const int kType[4] = {3, 1, 0, 2};
    Headstage(F, kType[f1], ph, gh);
  } else {
    const double d = 1 - k * k * q1 * q2 * w * w;
    ph = Deg(std::atan(2 * k * q1 * w / d) + std::atan(w * th));
    gh = 1 / std::sqrt((d * d + 4 * k * k * q1 * q1 * w * w) * (1 + w * th * w * th));
  }
  double slope[4][3] = {{0, -8e-4, -1.6e-3}, {-7e-4, -5e-4, -1.8e-3}, {-2.4e-3, -9e-4, -1.6e-3},
                        {-5e-4, -1.5e-3, -2.8e-3}};
  const int row = in.phaseModel >= 1 && in.phaseModel <= 3 ? in.phaseModel - 1 : 3;
  const double c = r.TypeCode == 2 ? -2 : r.TypeCode == 4 ? -3 : 0;
  auto L = [w](double t) { return 1 / std::sqrt(1 + w * w * t * t); };
  const double u = M_PI / pts;
  phase = 360 - ph - pf - 180 / pts - Deg(2 * std::atan(w * g)) - Deg(std::atan(w * tau3)) -
          Deg(std::atan(w * tau2)) + Deg(w * (in.inputTimeOffset - in.stimTimeOffset + tau1)) +
          slope[row][r.GainRange] * F + c;
  return gf * gh * L(g) * L(g) * L(tau3) * L(tau2) * std::sin(u) / u;
}

}  // namespace LockInEstimateModel
