// The service bench's chirp filters: Filter 1 of the probe paths, Filter 2's two sections with
// their source, kind switch and offset DAC, the stimulus filter on the VMON code, the test
// integrator's auto-zero loop and the probe output's share on the MVPA05 code.
#include <algorithm>
#include <cmath>

#include "amplifier/SimKorvAmplifier.h"

namespace {

constexpr double kChirpPi = 3.14159265358979323846;

// e^(A t) of a 2 x 2 matrix (row major) by scaling and squaring.
void BenchChirpExp(const double a[4], double t, double out[4]) {
  double m[4] = {a[0] * t, a[1] * t, a[2] * t, a[3] * t};
  const double norm = std::max(std::fabs(m[0]) + std::fabs(m[1]), std::fabs(m[2]) + std::fabs(m[3]));
  int32_t squarings = 0;
  // Halves the norm until it is at most 0.5: a norm of 3 takes 3 squarings. The limit of 200 ends
  // the loop for an infinite norm.
  for (double n = norm; n > 0.5 && squarings < 200; n /= 2) ++squarings;
  const double scale = std::ldexp(1.0, -squarings);
  for (double& v : m) v *= scale;
  double sum[4] = {1, 0, 0, 1}, term[4] = {1, 0, 0, 1};
  // Taylor series of the scaled matrix. With a norm of at most 0.5, the terms after the 16th are
  // below double precision.
  for (int32_t k = 1; k <= 16; ++k) {
    const double next[4] = {(term[0] * m[0] + term[1] * m[2]) / k, (term[0] * m[1] + term[1] * m[3]) / k,
                            (term[2] * m[0] + term[3] * m[2]) / k, (term[2] * m[1] + term[3] * m[3]) / k};
    std::copy(next, next + 4, term);
    for (int32_t i = 0; i < 4; ++i) sum[i] += term[i];
  }
  // Each squaring doubles the time covered and so undoes one halving.
  for (int32_t s = 0; s < squarings; ++s) {
    const double sq[4] = {sum[0] * sum[0] + sum[1] * sum[2], sum[0] * sum[1] + sum[1] * sum[3],
                          sum[2] * sum[0] + sum[3] * sum[2], sum[2] * sum[1] + sum[3] * sum[3]};
    std::copy(sq, sq + 4, sum);
  }
  std::copy(sum, sum + 4, out);
}

// Exactly one of the low four bits must be set to name a setting: 4 gives index 2. No bit or
// several bits give -1.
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

// Advances one low-pass section by a sample. x[0] is the output and x[1] its slope; a q of 0 or
// less selects a first-order section that uses x[0] alone.
double SimKorvAmplifier::sectionSample(Section& s, double u, double f, double q, double dt) {
  // A section that settles well within one sample passes its input.
  const double settle = 2 * kChirpPi * f * dt / (q > 0 ? 2 * q : 1);
  if (!(f > 0) || !(dt > 0) || settle > 40) {
    // The slope is cleared and the output follows the input, so filtering can later resume from
    // there without a stale slope.
    s.x[1] = 0;
    return s.x[0] = u;
  }
  // The coefficients are kept until f, q or dt changes. The state is left alone, so a new setting
  // carries on from the present output.
  if (f != s.f || q != s.q || dt != s.dt) {
    // The exact answer of the continuous section to an input held over one sample.
    s.f = f;
    s.q = q;
    s.dt = dt;
    const double w = 2 * kChirpPi * f;
    if (q <= 0) {
      s.a[0] = std::exp(-w * dt);
      s.b[0] = 1 - s.a[0];
    } else {
      const double a[4] = {0, 1, -w * w, -w / q};
      BenchChirpExp(a, dt, s.a);
      // These input weights give unity gain at rest: with u constant, y = u and a slope of 0
      // reproduce themselves.
      s.b[0] = -(w / q) * s.a[1] - (s.a[3] - 1);
      s.b[1] = w * w * s.a[1];
    }
  }
  if (q <= 0) {
    s.x[0] = s.a[0] * s.x[0] + s.b[0] * u;
    return s.x[0];
  }
  // Both new values are computed from the old state before either is stored.
  const double y = s.a[0] * s.x[0] + s.a[1] * s.x[1] + s.b[0] * u;
  const double v = s.a[2] * s.x[0] + s.a[3] * s.x[1] + s.b[1] * u;
  s.x[0] = y;
  s.x[1] = v;
  return y;
}

double SimKorvAmplifier::filter1Sample(double x, double dt) {
  const ChirpFilters& c = m_bench.filters;
  const int32_t setting = BenchChirpSetting(registers(0)[28]);
  // A corner of 0 makes the section pass its input.
  if (setting < 0) return sectionSample(m_filter1, x, 0, 0, dt);
  return sectionSample(m_filter1, x, c.filter1Corner[setting], c.filter1Q[setting], dt);
}

double SimKorvAmplifier::stimFilterSample(double x, double dt) {
  const ChirpFilters& c = m_bench.filters;
  const int32_t on = (registers(0)[33] & 4) ? 1 : 0;
  return sectionSample(m_stimFilter, x, c.stimCorner[on], c.stimQ[on], dt);
}

double SimKorvAmplifier::autoZeroInput(double test, double dt) {
  const double tau = m_bench.filters.autoZeroTau;
  if (!m_bench.filters.on || !(tau > 0)) return test;
  // The integrator's value feeds back into its own input: with dt / tau = 0.01, a standing 1 V
  // raises the correction by 0.01 V per sample.
  m_autoZero += m_integrator * dt / tau;
  return test - m_autoZero;
}

// Leaves its result in m_f2Pol1 for filter2Output, so it has to run first in a sample. The sources
// add up when several bits are set.
void SimKorvAmplifier::filter2Section1(double imon, double vmon, double dt) {
  const ChirpFilters& c = m_bench.filters;
  const uint16_t* r = registers(0);
  double in = 0;
  if (r[31] & 4) in += imon;
  // m_lastMux is what the latest filter2Output call stored, so this path lags by one sample.
  if (r[31] & 8) in += m_lastMux;
  if (r[44] & 4) in += vmon;
  const int32_t kind = (r[39] & 1) ? 1 : 0;
  const bool bypassed = r[29] & 2;
  // Register counts become Hz; with the kind bit clear, the factor lowers or raises the corner for
  // the same count.
  const double f = bypassed ? 0 : r[10] / (c.countsPerHz[0] * (kind ? 1 : c.kindOffFactor[0]));
  m_f2Pol1 = sectionSample(m_f2Sections[0], in, f, c.q[0][kind], dt);
}

double SimKorvAmplifier::filter2Output(double muxVolts, double dt) {
  const ChirpFilters& c = m_bench.filters;
  const uint16_t* r = registers(0);
  m_lastMux = muxVolts;
  const int32_t kind = (r[39] & 1) ? 1 : 0;
  const bool bypassed = r[29] & 2;
  const double f = bypassed ? 0 : r[12] / (c.countsPerHz[1] * (kind ? 1 : c.kindOffFactor[1]));
  const double out = sectionSample(m_f2Sections[1], m_f2Pol1, f, c.q[1][kind], dt);
  // The offset is added after the filter and its gain, so it also acts when the sections are
  // bypassed. A count equal to offsetNull adds nothing.
  return c.outputGain * out + (double(r[6]) - c.offsetNull) * c.offsetVoltsPerCount;
}
