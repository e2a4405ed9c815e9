#include "amplifier/control/CSlowFit.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "amplifier/control/Korv4Measure.h"
#include "amplifier/control/KorvStorage.h"
#include "base/Minimizer.h"

namespace CSlowFit {

namespace {

bool gInitialised = false;
int32_t gRounds = 0;
double gError = 0;
constexpr int32_t kMaxPoints = 200;
constexpr int32_t kMaxRounds = 1000;

KorvState& S() { return KorvStorage::WorkingState(); }

bool Positive(double x) { return std::isfinite(x) && x > 0; }

}  // namespace

void InitModule() {
  if (gInitialised) return;
  gInitialised = true;
  Minimizer::InitModule();
}

void ResetDiagnostics() {
  gRounds = 0;
  gError = 0;
}

int32_t LastRounds() { return gRounds; }
double LastError() { return gError; }

double ExpTerm(double t, double a, double tau) { return a * std::exp(-t / tau); }

double TwoExpModel(double t, const double* p) {
  return ExpTerm(t, p[0], p[1]) + p[4] + ExpTerm(t, p[2], p[3]);
}

double RmsError(const double* p, const double* times, const double* values, int32_t from,
                int32_t to) {
  if (to - from < 2) return 0;
  double s = 0;
  for (int32_t i = from; i < to; ++i) {
    const double d = values[i] - TwoExpModel(times[i], p);
    s += d * d;
  }
  return std::sqrt(s / (to - from - 1));
}

bool DoSubtract(int32_t* sums, double amplitude, double dt, double perCount, int32_t n,
                int32_t start) {
  const double c2 = S().CSlow2, r2 = S().RSeries2;
  if (!Positive(c2) || !Positive(r2) || !Positive(perCount)) return false;
  if (S().CSlowRecompute) return true;
  const double settle = Korv4Measure::SettleTime();
  for (int32_t j = std::max(start, 0); j < n; ++j) {
    const double y = ExpTerm(settle + j * dt, amplitude / r2, c2 * r2);
    sums[j] -= int32_t(std::lround(y / (0.6 * perCount)));
  }
  return true;
}

bool FitSecondComponent(const int32_t* sums, double amplitude, double dt, double perCount,
                        int32_t n, int32_t start) {
  KorvState& s = S();
  if (!Positive(s.GSeries) || !Positive(s.CSlow)) return false;
  const double rs = 1 / s.GSeries;
  double r2 = 10 * rs, c2 = s.CSlow;
  if (Positive(s.RSeries2) && Positive(s.CSlow2) && rs < s.RSeries2) {
    r2 = s.RSeries2;
    c2 = s.CSlow2;
  }
  n = std::clamp(n, 0, kMaxPoints);
  std::vector<double> times(static_cast<size_t>(kMaxPoints)), values(static_cast<size_t>(kMaxPoints));
  const double settle = Korv4Measure::SettleTime();
  for (int32_t i = 0; i < n; ++i) {
    times[size_t(i)] = settle + i * dt;
    values[size_t(i)] = sums[i] * perCount;
  }
  const int32_t from = std::min(2 * std::max(start, 0), n);
  double p[5] = {amplitude / rs, s.CSlow * rs, amplitude / r2, c2 * r2, 0};
  double best[5];
  std::copy(p, p + 5, best);
  double bestValue = HUGE_VAL;
  Minimizer::initialStep = 0.05;
  Minimizer::Start(5);
  gRounds = 0;
  for (int32_t round = 0; round < kMaxRounds; ++round) {
    const double value = RmsError(p, times.data(), values.data(), from, n);
    // The best set is the one this value belongs to, taken before the minimiser moves on.
    if (value < bestValue) {
      bestValue = value;
      std::copy(p, p + 5, best);
    }
    Minimizer::Step(p, value);
    ++gRounds;
    if (Minimizer::ConvergedRel(1e-6)) break;
  }
  gError = bestValue;
  const double rSeries2 = amplitude / best[2];
  const double cSlow2 = best[3] / rSeries2;
  if (!std::isfinite(rSeries2) || !std::isfinite(cSlow2)) return false;
  KorvStorage::WriteLock lock;
  s.RSeries2 = rSeries2;
  s.CSlow2 = cSlow2;
  return true;
}

}  // namespace CSlowFit
