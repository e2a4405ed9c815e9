// The service bench's chirp filters: Filter 1 of the probe paths, Filter 2's two sections with
// their source, kind switch and offset DAC, the stimulus filter on the VMON code, the test
// integrator's auto-zero loop and the probe output's share on the MVPA05 code.
#include <algorithm>
#include <cmath>

#include "amplifier/sim/SimKorvAmplifier.h"
#include "interfaces/ADMeasure.h"

namespace {

constexpr double kChirpPi = 3.14159265358979323846;

// e^(M t) of a 2 x 2 matrix (row major) by scaling and squaring.
void BenchChirpExp(const double a[4], double t, double out[4]) {
  double m[4] = {a[0] * t, a[1] * t, a[2] * t, a[3] * t};
  const double norm =
      std::max(std::fabs(m[0]) + std::fabs(m[1]), std::fabs(m[2]) + std::fabs(m[3]));
  int32_t squarings = 0;
  for (double n = norm; n > 0.5 && squarings < 200; n /= 2) ++squarings;
  const double scale = std::ldexp(1.0, -squarings);
  for (double& v : m) v *= scale;
  double sum[4] = {1, 0, 0, 1}, term[4] = {1, 0, 0, 1};
  for (int32_t k = 1; k <= 16; ++k) {
    const double next[4] = {(term[0] * m[0] + term[1] * m[2]) / k,
                            (term[0] * m[1] + term[1] * m[3]) / k,
                            (term[2] * m[0] + term[3] * m[2]) / k,
                            (term[2] * m[1] + term[3] * m[3]) / k};
    std::copy(next, next + 4, term);
    for (int32_t i = 0; i < 4; ++i) sum[i] += term[i];
  }
  for (int32_t s = 0; s < squarings; ++s) {
    const double sq[4] = {sum[0] * sum[0] + sum[1] * sum[2], sum[0] * sum[1] + sum[1] * sum[3],
                          sum[2] * sum[0] + sum[3] * sum[2], sum[2] * sum[1] + sum[3] * sum[3]};
    std::copy(sq, sq + 4, sum);
  }
  std::copy(sum, sum + 4, out);
}

int32_t BenchChirpSetting(uint16_t reg) {
  switch (reg & 0xF) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    default: return -1;
  }
}

}  // namespace

void SimKorvAmplifier::chirpRunStarted(const SimBoardDriver& board, double interval) {
  // The interface takes AD sample k at k dt + delay + dt of the DA samples' time (its calibrated
  // DA-to-AD delay): a fraction of the sample before this one.
  m_readFraction =
      interval > 0 ? std::clamp(1 + AdReadOffset(board, interval) / interval, 0.0, 1.0) : 1.0;
}

double SimKorvAmplifier::stageSample(Stage& s, const double a[4], const double b[2],
                                     const double* in, double dt) {
  const double h = dt / kSubSteps;
  const double key[7] = {a[0], a[1], a[2], a[3], b[0], b[1], h};
  if (!std::equal(key, key + 7, s.key)) {
    // The exact answer of the stage to an input held over one part: x := phi x + gamma u,
    // gamma = A^-1 (phi - I) B.
    std::copy(key, key + 7, s.key);
    BenchChirpExp(a, h, s.phi);
    const double det = a[0] * a[3] - a[1] * a[2];
    const double p[2] = {(s.phi[0] - 1) * b[0] + s.phi[1] * b[1],
                         s.phi[2] * b[0] + (s.phi[3] - 1) * b[1]};
    s.gamma[0] = (a[3] * p[0] - a[1] * p[1]) / det;
    s.gamma[1] = (-a[2] * p[0] + a[0] * p[1]) / det;
  }
  std::copy(s.course, s.course + kSubSteps + 1, s.before);
  s.course[0] = s.x[0];
  for (int32_t j = 0; j < kSubSteps; ++j) {
    const double u = (in[j] + in[j + 1]) / 2;
    const double x0 = s.phi[0] * s.x[0] + s.phi[1] * s.x[1] + s.gamma[0] * u;
    const double x1 = s.phi[2] * s.x[0] + s.phi[3] * s.x[1] + s.gamma[1] * u;
    s.x[0] = x0;
    s.x[1] = x1;
    s.course[j + 1] = x0;
  }
  const double at = m_readFraction * kSubSteps;
  const int32_t j = std::min(int32_t(at), kSubSteps - 1);
  return s.before[j] + (s.before[j + 1] - s.before[j]) * (at - j);
}

void SimKorvAmplifier::settleStage(Stage& s, const double a[4], const double b[2], double input) {
  // A stage not run since the bench was set has long settled.
  const bool first = s.run < 0;
  s.run = m_benchRun;
  if (!first && !(m_benchGap > 0)) return;
  double x0 = input, x1 = 0;
  const double det = a[0] * a[3] - a[1] * a[2];
  if (det != 0) {
    // The state the held input leads to, and the way there: x(t) = xs + e^(A t) (x - xs).
    const double xs0 = -(a[3] * b[0] - a[1] * b[1]) * input / det;
    const double xs1 = -(-a[2] * b[0] + a[0] * b[1]) * input / det;
    double phi[4] = {0, 0, 0, 0};
    if (!first) BenchChirpExp(a, m_benchGap, phi);
    const double d0 = s.x[0] - xs0, d1 = s.x[1] - xs1;
    x0 = xs0 + phi[0] * d0 + phi[1] * d1;
    x1 = xs1 + phi[2] * d0 + phi[3] * d1;
  }
  s.x[0] = x0;
  s.x[1] = x1;
  std::fill(s.course, s.course + kSubSteps + 1, x0);
}

double SimKorvAmplifier::lowPassSample(Stage& s, double f, double q, const double* in, double dt) {
  if (s.run != m_benchRun) {
    // A stage without corner holds its input at once.
    const double none[4] = {0, 0, 0, 0}, pass[2] = {0, 0};
    if (!(f > 0) || !(dt > 0)) settleStage(s, none, pass, in[0]);
  }
  if (!(f > 0) || !(dt > 0)) {
    // No corner: the stage passes its input, read at the same point.
    std::copy(s.course, s.course + kSubSteps + 1, s.before);
    std::copy(in, in + kSubSteps + 1, s.course);
    s.x[0] = in[kSubSteps];
    s.x[1] = 0;
    const double at = m_readFraction * kSubSteps;
    const int32_t j = std::min(int32_t(at), kSubSteps - 1);
    return s.before[j] + (s.before[j + 1] - s.before[j]) * (at - j);
  }
  const double w = 2 * kChirpPi * f;
  if (q <= 0) {
    const double a[4] = {-w, 0, 0, -1}, b[2] = {w, 0};
    if (s.run != m_benchRun) settleStage(s, a, b, in[0]);
    return stageSample(s, a, b, in, dt);
  }
  const double a[4] = {0, 1, -w * w, -w / q}, b[2] = {0, w * w};
  if (s.run != m_benchRun) settleStage(s, a, b, in[0]);
  return stageSample(s, a, b, in, dt);
}

double SimKorvAmplifier::filter1Sample(double x, double dt) {
  const ChirpFilters& c = m_bench.filters;
  const int32_t setting = BenchChirpSetting(registers(m_active)[28]);
  double in[kSubSteps + 1];
  std::fill(in, in + kSubSteps + 1, x);
  m_filter1Read = setting < 0 ? lowPassSample(m_filter1, 0, 0, in, dt)
                              : lowPassSample(m_filter1, c.filter1Corner[setting],
                                              c.filter1Q[setting], in, dt);
  return m_filter1Read;
}

double SimKorvAmplifier::stimFilterSample(double x, double dt) {
  const ChirpFilters& c = m_bench.filters;
  const int32_t on = (registers(m_active)[33] & 4) ? 1 : 0;
  double in[kSubSteps + 1];
  std::fill(in, in + kSubSteps + 1, x);
  return lowPassSample(m_stimFilter, c.stimCorner[on], c.stimQ[on], in, dt);
}

bool SimKorvAmplifier::autoZeroSample(double test, double rate, double dt) {
  const double tau = m_bench.filters.autoZeroTau;
  if (!m_bench.filters.on || !(tau > 0)) return false;
  // dy/dt = rate (u - z) - y / leak, dz/dt = y / tau: y the integrator, z the loop's output.
  const double leak = m_bench.integratorTau > 0 ? 1 / m_bench.integratorTau : 0;
  const double a[4] = {-leak, -rate, 1 / tau, 0}, b[2] = {rate, 0};
  double in[kSubSteps + 1];
  std::fill(in, in + kSubSteps + 1, test);
  // Between runs the loop settles on as the program clock runs, as the integrator alone leaks.
  if (m_autoZeroLoop.run != m_benchRun) settleStage(m_autoZeroLoop, a, b, test);
  m_integrator = stageSample(m_autoZeroLoop, a, b, in, dt);
  return true;
}

void SimKorvAmplifier::filter2Section1(double imon, double vmon, double dt) {
  const ChirpFilters& c = m_bench.filters;
  const uint16_t* r = registers(m_active);
  // The source over the sample: Filter 1's course within it for the current monitor.
  const double held = ((r[31] & 8) ? m_lastMux : 0) + ((r[44] & 4) ? vmon : 0);
  const double otherImon = imon - m_filter1Read;
  double in[kSubSteps + 1];
  for (int32_t j = 0; j <= kSubSteps; ++j)
    in[j] = held + ((r[31] & 4) ? otherImon + m_filter1.course[j] : 0);
  if (!c.on) {
    // Routed without its filters: both sections pass their input as the monitors see it now.
    m_f2Pol1 = m_f2Out = in[kSubSteps];
    return;
  }
  const int32_t kind = (r[39] & 1) ? 1 : 0;
  const bool bypassed = r[29] & 2;
  double f[2];
  for (int32_t i = 0; i < 2; ++i)
    f[i] = bypassed ? 0 : r[10 + 2 * i] / (c.countsPerHz[i] * (kind ? 1 : c.kindOffFactor[i]));
  m_f2Pol1 = lowPassSample(m_f2Sections[0], f[0], c.q[0][kind], in, dt);
  m_f2Out = lowPassSample(m_f2Sections[1], f[1], c.q[1][kind], m_f2Sections[0].course, dt);
}

bool SimKorvAmplifier::filter2Modelled() const {
  return m_bench.filters.on || m_bench.filters.filter2Routed;
}

double SimKorvAmplifier::filter2Output(double muxVolts, double) {
  const ChirpFilters& c = m_bench.filters;
  m_lastMux = muxVolts;
  return (c.on ? c.outputGain : 1.0) * m_f2Out + f2OffsetVolts();
}

double SimKorvAmplifier::f2OffsetVolts() const {
  const ChirpFilters& c = m_bench.filters;
  return (double(registers(m_active)[6]) - c.offsetNull) * c.offsetVoltsPerCount;
}
