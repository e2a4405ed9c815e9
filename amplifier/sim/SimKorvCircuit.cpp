#include "amplifier/sim/SimKorvCircuit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double kCircuitPi = 3.14159265358979323846;
constexpr int32_t kAug = SimKorvCircuit::kMaxStates + 1;

// e^(M) of an m x m matrix (m <= kAug), row-major, by scaling and squaring a Taylor series.
void Expm(const double* m, int32_t size, double* out) {
  double norm = 0;
  for (int32_t i = 0; i < size; ++i) {
    double row = 0;
    for (int32_t j = 0; j < size; ++j) row += std::fabs(m[i * size + j]);
    norm = std::max(norm, row);
  }
  int32_t squarings = 0;
  while (norm > 0.25 && squarings < 60) {
    norm /= 2;
    ++squarings;
  }
  const double scale = std::ldexp(1.0, -squarings);
  double t[kAug * kAug], e[kAug * kAug], tmp[kAug * kAug];
  for (int32_t i = 0; i < size * size; ++i) t[i] = m[i] * scale;
  // Horner: e = I + t (I + t/2 (I + t/3 (...))).
  for (int32_t i = 0; i < size * size; ++i) e[i] = 0;
  for (int32_t i = 0; i < size; ++i) e[i * size + i] = 1;
  for (int32_t k = 18; k >= 1; --k) {
    for (int32_t i = 0; i < size; ++i)
      for (int32_t j = 0; j < size; ++j) {
        double s = 0;
        for (int32_t l = 0; l < size; ++l) s += t[i * size + l] * e[l * size + j];
        tmp[i * size + j] = s / k + (i == j ? 1.0 : 0.0);
      }
    std::memcpy(e, tmp, sizeof(double) * size_t(size * size));
  }
  for (int32_t q = 0; q < squarings; ++q) {
    for (int32_t i = 0; i < size; ++i)
      for (int32_t j = 0; j < size; ++j) {
        double s = 0;
        for (int32_t l = 0; l < size; ++l) s += e[i * size + l] * e[l * size + j];
        tmp[i * size + j] = s;
      }
    std::memcpy(e, tmp, sizeof(double) * size_t(size * size));
  }
  std::memcpy(out, e, sizeof(double) * size_t(size * size));
}

}  // namespace

bool SimKorvCircuit::Params::operator==(const Params& o) const {
  return currentClamp == o.currentClamp && pipetteR == o.pipetteR && sealR == o.sealR &&
         membraneC == o.membraneC && membraneR == o.membraneR && seriesR == o.seriesR &&
         pipetteC == o.pipetteC && cslow == o.cslow && gseries == o.gseries &&
         cfast1 == o.cfast1 && cfast2 == o.cfast2 && cfastTau == o.cfastTau && leak == o.leak &&
         gain == o.gain && filter1 == o.filter1 && filter2 == o.filter2;
}

void SimKorvCircuit::setParams(const Params& p) {
  if (m_built && p == m_p) return;
  const Params old = m_p;
  const bool kept = m_built;
  double x[kMaxStates];
  std::copy(m_x, m_x + kMaxStates, x);
  const int32_t oldN = m_n;
  // The states keep their meaning where the circuit keeps its shape (a gain or a filter set
  // anew in the middle of a run).
  const bool sameShape = kept && old.currentClamp == p.currentClamp &&
                         (old.membraneC > 0) == (p.membraneC > 0) &&
                         (old.membraneR > 0) == (p.membraneR > 0) &&
                         (old.cslow > 0 && old.gseries > 0) == (p.cslow > 0 && p.gseries > 0) &&
                         (old.cfast2 > 0 && old.cfastTau > 0) == (p.cfast2 > 0 && p.cfastTau > 0) &&
                         (old.filter1 > 0) == (p.filter1 > 0) && (old.filter2 > 0) == (p.filter2 > 0);
  m_p = p;
  build();
  if (sameShape && oldN == m_n) std::copy(x, x + kMaxStates, m_x);
}

void SimKorvCircuit::build() {
  m_built = true;
  for (Cache& c : m_cache) c.h = -1;
  std::fill(m_a, m_a + kMaxStates * kMaxStates, 0.0);
  std::fill(m_b, m_b + kMaxStates, 0.0);
  std::fill(m_ci, m_ci + kMaxStates, 0.0);
  std::fill(m_cv, m_cv + kMaxStates, 0.0);
  std::fill(m_c1, m_c1 + kMaxStates, 0.0);
  std::fill(m_jump, m_jump + kMaxStates, 0.0);
  std::fill(m_x, m_x + kMaxStates, 0.0);
  m_di = m_dv = m_d1 = 0;
  const Params& p = m_p;
  const bool cell = p.membraneC > 0 || p.membraneR > 0;
  const double access = p.seriesR > 0 ? p.seriesR : p.pipetteR;
  const double gm = p.membraneR > 0 ? 1 / p.membraneR : 0;
  const int32_t n = kMaxStates;
  int32_t k = 0;
  // The current through the pipette (A) as ic x + id u.
  double ic[kMaxStates] = {}, id = 0;
  if (!p.currentClamp) {
    m_dv = 1;
    if (cell) {
      if (p.membraneC > 0) {
        const int32_t vm = k++;
        m_a[vm * n + vm] = -(1 / access + gm) / p.membraneC;
        m_b[vm] = 1 / (access * p.membraneC);
        id += 1 / access;
        ic[vm] -= 1 / access;
      } else {
        id += gm / (1 + access * gm);
      }
    }
    if (p.sealR > 0) id += 1 / p.sealR;
    if (!cell && p.sealR <= 0 && p.pipetteR != 0) id += 1 / p.pipetteR;
    if (p.cslow > 0 && p.gseries > 0) {
      const int32_t vc = k++;
      m_a[vc * n + vc] = -p.gseries / p.cslow;
      m_b[vc] = p.gseries / p.cslow;
      id -= p.gseries;
      ic[vc] += p.gseries;
    }
    if (p.cfast2 > 0 && p.cfastTau > 0) {
      const int32_t lag = k++;
      m_a[lag * n + lag] = -1 / p.cfastTau;
      m_b[lag] = 1 / p.cfastTau;
      id -= p.cfast2 / p.cfastTau;
      ic[lag] += p.cfast2 / p.cfastTau;
    }
    id -= p.leak;
  } else {
    id = 1;
    if (cell) {
      if (p.membraneC > 0) {
        const int32_t vm = k++;
        m_a[vm * n + vm] = -gm / p.membraneC;
        m_b[vm] = 1 / p.membraneC;
        m_cv[vm] = 1;
        m_dv = access;
      } else {
        m_dv = 1 / gm + access;
      }
    } else {
      m_dv = p.sealR > 0 ? p.sealR : p.pipetteR;
    }
  }
  // The current monitor: gain x current through filter 1 and filter 2.
  double src[kMaxStates], srcD = p.gain * id, srcJump = p.gain;
  for (int32_t j = 0; j < n; ++j) src[j] = p.gain * ic[j];
  // The monitor after filter 1 alone, as the multiplexer carries it.
  bool tapped = false;
  for (const double f : {p.filter1, p.filter2}) {
    if (!(f > 0)) {
      if (!tapped) {
        std::copy(src, src + n, m_c1);
        m_d1 = srcD;
        tapped = true;
      }
      continue;
    }
    const double w = 2 * kCircuitPi * f;
    const int32_t y = k++;
    for (int32_t j = 0; j < n; ++j) m_a[y * n + j] += w * src[j];
    m_a[y * n + y] -= w;
    m_b[y] = w * srcD;
    // A charge that passes at once lifts the first filter's output.
    if (srcJump != 0) m_jump[y] = w * srcJump;
    srcJump = 0;
    std::fill(src, src + n, 0.0);
    src[y] = 1;
    srcD = 0;
    if (!tapped) {
      std::copy(src, src + n, m_c1);
      m_d1 = 0;
      tapped = true;
    }
  }
  std::copy(src, src + n, m_ci);
  m_di = srcD;
  m_n = k;
}

const SimKorvCircuit::Cache& SimKorvCircuit::cacheFor(double h) const {
  for (const Cache& c : m_cache)
    if (c.h == h) return c;
  Cache* slot = &m_cache[0];
  for (Cache& c : m_cache)
    if (c.h < 0) {
      slot = &c;
      break;
    }
  if (slot == &m_cache[0] && slot->h >= 0) {
    // All in use: the oldest goes.
    m_cache[0] = m_cache[1];
    m_cache[1] = m_cache[2];
    slot = &m_cache[2];
  }
  // The input held over h as one more state of the augmented circuit.
  const int32_t m = m_n + 1;
  double aug[kAug * kAug] = {}, e[kAug * kAug];
  for (int32_t i = 0; i < m_n; ++i) {
    for (int32_t j = 0; j < m_n; ++j) aug[i * m + j] = m_a[i * kMaxStates + j] * h;
    aug[i * m + m_n] = m_b[i] * h;
  }
  Expm(aug, m, e);
  slot->h = h;
  for (int32_t i = 0; i < m_n; ++i) {
    for (int32_t j = 0; j < m_n; ++j) slot->phi[i * kMaxStates + j] = e[i * m + j];
    slot->gamma[i] = e[i * m + m_n];
  }
  return *slot;
}

void SimKorvCircuit::propagate(double* x, double u, double h) const {
  if (m_n == 0 || !(h > 0)) return;
  const Cache& c = cacheFor(h);
  double y[kMaxStates];
  for (int32_t i = 0; i < m_n; ++i) {
    double s = c.gamma[i] * u;
    for (int32_t j = 0; j < m_n; ++j) s += c.phi[i * kMaxStates + j] * x[j];
    y[i] = s;
  }
  std::copy(y, y + m_n, x);
}

void SimKorvCircuit::settle(double u) {
  if (!m_built) build();
  // The states follow one another (each is driven by the ones before it only).
  for (int32_t i = 0; i < m_n; ++i) {
    const double diag = m_a[i * kMaxStates + i];
    if (diag == 0) continue;  // an integrator keeps what it holds
    double s = m_b[i] * u;
    for (int32_t j = 0; j < i; ++j) s += m_a[i * kMaxStates + j] * m_x[j];
    m_x[i] = -s / diag;
  }
}

void SimKorvCircuit::advance(double u, double h) {
  if (!m_built) build();
  propagate(m_x, u, h);
}

void SimKorvCircuit::step(double from, double to) {
  if (!m_built) build();
  if (m_p.currentClamp || from == to) return;
  const double charge = (m_p.pipetteC - m_p.cfast1) * (to - from);
  for (int32_t i = 0; i < m_n; ++i) m_x[i] += m_jump[i] * charge;
}

double SimKorvCircuit::currentMonitor(double u) const {
  double s = m_di * u;
  for (int32_t i = 0; i < m_n; ++i) s += m_ci[i] * m_x[i];
  return s;
}

double SimKorvCircuit::afterFilter1(double u) const {
  double s = m_d1 * u;
  for (int32_t i = 0; i < m_n; ++i) s += m_c1[i] * m_x[i];
  return s;
}

double SimKorvCircuit::pipettePotential(double u) const {
  double s = m_dv * u;
  for (int32_t i = 0; i < m_n; ++i) s += m_cv[i] * m_x[i];
  return s;
}

void SimKorvCircuit::begin(double u0, double dt, double readOffset, bool settled) {
  if (!m_built) build();
  m_dt = dt;
  m_read = std::clamp(readOffset, -dt, dt);
  m_last = u0;
  if (settled) settle(u0);
}

SimKorvCircuit::Reading SimKorvCircuit::next(double u) {
  Reading r;
  if (m_read <= 0) {
    // Read within the sample before, whose input still holds.
    double x[kMaxStates];
    std::copy(m_x, m_x + kMaxStates, x);
    propagate(x, m_last, m_dt + m_read);
    std::swap(x, m_x);
    r.imon = currentMonitor(m_last);
    r.imon1 = afterFilter1(m_last);
    r.vpip = pipettePotential(m_last);
    std::swap(x, m_x);
    advance(m_last, m_dt);
    step(m_last, u);
  } else {
    advance(m_last, m_dt);
    step(m_last, u);
    double x[kMaxStates];
    std::copy(m_x, m_x + kMaxStates, x);
    propagate(x, u, m_read);
    std::swap(x, m_x);
    r.imon = currentMonitor(u);
    r.imon1 = afterFilter1(u);
    r.vpip = pipettePotential(u);
    std::swap(x, m_x);
  }
  m_last = u;
  return r;
}
