#include "amplifier/sim/SimKorvCircuit.h"

#include <algorithm>
#include <array>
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
         gain == o.gain && filter1 == o.filter1 && filter2 == o.filter2 && stimTau == o.stimTau &&
         std::equal(&stage[0][0], &stage[0][0] + 2 * kSections, &o.stage[0][0]) &&
         filter2Poles == o.filter2Poles && filter2Butterworth == o.filter2Butterworth && stagePole == o.stagePole &&
         filter2Lead == o.filter2Lead &&
         inputTau[0] == o.inputTau[0] && inputTau[1] == o.inputTau[1];
}

bool SimKorvCircuit::Params::hasStage() const {
  for (const auto& s : stage)
    if (s[0] > 0) return true;
  return false;
}

namespace {

// The circuit's shape: which states it has, in their order. States keep their meaning between
// two parameter sets of one shape.
bool SameShape(const SimKorvCircuit::Params& a, const SimKorvCircuit::Params& b) {
  using P = SimKorvCircuit::Params;
  auto key = [](const P& p) {
    std::array<int32_t, 12 + P::kSections> k{p.currentClamp, p.membraneC > 0, p.membraneR > 0,
                                            p.cslow > 0 && p.gseries > 0,
                                            p.cfast2 > 0 && p.cfastTau > 0,
                                            p.stimTau > 0 && !p.currentClamp,
                                            !p.hasStage() && p.filter1 > 0, p.filter2 > 0,
                                            p.filter2 > 0 ? p.filter2Poles : 0,
                                            p.stagePole > 0, p.inputTau[0] > 0, p.inputTau[1] > 0};
    for (int32_t i = 0; i < P::kSections; ++i)
      k[size_t(12 + i)] = p.stage[i][0] > 0 ? (p.stage[i][1] > 0 ? 2 : 1) : 0;
    return k;
  };
  return key(a) == key(b);
}

}  // namespace

void SimKorvCircuit::setParams(const Params& p) {
  if (m_built && p == m_p) return;
  const bool kept = m_built && SameShape(m_p, p);
  double x[kMaxStates];
  std::copy(m_x, m_x + kMaxStates, x);
  const int32_t oldN = m_n;
  m_p = p;
  build();
  // The states keep their meaning where the circuit keeps its shape (a gain or a filter set
  // anew in the middle of a run).
  if (kept && oldN == m_n) std::copy(x, x + kMaxStates, m_x);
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
  // Behind a stimulus filter the pipette's charge flows as the filtered command's rate.
  bool smooth = false;
  if (!p.currentClamp) {
    // The pipette potential as pv x + pvD u.
    double pv[kMaxStates] = {}, pvD = 1;
    if (p.stimTau > 0) {
      const double g = p.stimTau;
      const int32_t s1 = k++, s2 = k++;
      m_a[s1 * n + s1] = -1 / g;
      m_b[s1] = 1 / g;
      m_a[s2 * n + s1] = 1 / g;
      m_a[s2 * n + s2] = -1 / g;
      pv[s2] = 1;
      pvD = 0;
      // The pipette's charge less C-fast 1's: (Cp - C1) d(vp)/dt.
      ic[s1] += (p.pipetteC - p.cfast1) / g;
      ic[s2] -= (p.pipetteC - p.cfast1) / g;
      smooth = true;
    }
    std::copy(pv, pv + n, m_cv);
    m_dv = pvD;
    // coef x vp into a state's rate, and into the current.
    auto rowAdd = [&](int32_t row, double coef) {
      for (int32_t j = 0; j < n; ++j) m_a[row * n + j] += coef * pv[j];
      m_b[row] += coef * pvD;
    };
    auto currentAdd = [&](double coef) {
      for (int32_t j = 0; j < n; ++j) ic[j] += coef * pv[j];
      id += coef * pvD;
    };
    if (cell) {
      if (p.membraneC > 0) {
        const int32_t vm = k++;
        m_a[vm * n + vm] = -(1 / access + gm) / p.membraneC;
        rowAdd(vm, 1 / (access * p.membraneC));
        currentAdd(1 / access);
        ic[vm] -= 1 / access;
      } else {
        currentAdd(gm / (1 + access * gm));
      }
    }
    if (p.sealR > 0) currentAdd(1 / p.sealR);
    if (!cell && p.sealR <= 0 && p.pipetteR != 0) currentAdd(1 / p.pipetteR);
    if (p.cslow > 0 && p.gseries > 0) {
      const int32_t vc = k++;
      m_a[vc * n + vc] = -p.gseries / p.cslow;
      rowAdd(vc, p.gseries / p.cslow);
      currentAdd(-p.gseries);
      ic[vc] += p.gseries;
    }
    if (p.cfast2 > 0 && p.cfastTau > 0) {
      const int32_t lag = k++;
      m_a[lag * n + lag] = -1 / p.cfastTau;
      rowAdd(lag, 1 / p.cfastTau);
      currentAdd(-p.cfast2 / p.cfastTau);
      ic[lag] += p.cfast2 / p.cfastTau;
    }
    currentAdd(-p.leak);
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
  // The current monitor: gain x current through filter 1 and filter 2, section by section.
  double src[kMaxStates], srcD = p.gain * id, srcJump = smooth ? 0.0 : p.gain;
  for (int32_t j = 0; j < n; ++j) src[j] = p.gain * ic[j];
  // A one-pole section of rate w, or a two-pole one y'' + alpha y' + beta y = beta x.
  auto onePole = [&](double w) {
    const int32_t y = k++;
    for (int32_t j = 0; j < n; ++j) m_a[y * n + j] += w * src[j];
    m_a[y * n + y] -= w;
    m_b[y] = w * srcD;
    // A charge that passes at once lifts the first section's output.
    if (srcJump != 0) m_jump[y] = w * srcJump;
    srcJump = 0;
    std::fill(src, src + n, 0.0);
    src[y] = 1;
    srcD = 0;
  };
  auto twoPole = [&](double alpha, double beta) {
    const int32_t y = k++, v = k++;
    m_a[y * n + v] = 1;
    for (int32_t j = 0; j < n; ++j) m_a[v * n + j] += beta * src[j];
    m_a[v * n + y] -= beta;
    m_a[v * n + v] -= alpha;
    m_b[v] = beta * srcD;
    // A charge that passes at once sets the section's rate going.
    if (srcJump != 0) m_jump[v] = beta * srcJump;
    srcJump = 0;
    std::fill(src, src + n, 0.0);
    src[y] = 1;
    srcD = 0;
  };
  for (const double t : p.inputTau)
    if (t > 0) onePole(1 / t);
  if (p.hasStage()) {
    for (const auto& s : p.stage) {
      if (!(s[0] > 0)) continue;
      if (s[1] > 0)
        twoPole(s[0] / s[1], 1 / s[1]);
      else
        onePole(1 / s[0]);
    }
  } else if (p.filter1 > 0) {
    onePole(2 * kCircuitPi * p.filter1);
  }
  if (p.stagePole > 0) onePole(1 / p.stagePole);
  // The monitor after filter 1 alone, as the multiplexer carries it.
  std::copy(src, src + n, m_c1);
  m_d1 = srcD;
  if (p.filter2 > 0) {
    const double w = 2 * kCircuitPi * p.filter2;
    if (p.filter2Poles == 4) {
      // The sections' natural frequencies and damping put the -3 dB point at the corner.
      const double w1 = p.filter2Butterworth ? w : 1.432 * w, w2 = p.filter2Butterworth ? w : 1.606 * w;
      const double d1 = p.filter2Butterworth ? 1.848 : 1.916, d2 = p.filter2Butterworth ? 0.765 : 1.241;
      twoPole(d1 * w1, w1 * w1);
      twoPole(d2 * w2, w2 * w2);
    } else {
      onePole(w);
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
    for (size_t i = 0; i + 1 < std::size(m_cache); ++i) m_cache[i] = m_cache[i + 1];
    slot = &m_cache[std::size(m_cache) - 1];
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
  const int32_t n = kMaxStates, m = m_n;
  // A state whose rate nothing drives (a membrane without conductance in current clamp) is an
  // integrator: it keeps what it holds. The others solve A x + B u = 0.
  bool kept[kMaxStates] = {};
  for (int32_t i = 0; i < m; ++i) {
    bool any = m_b[i] != 0;
    for (int32_t j = 0; j < m && !any; ++j) any = m_a[i * n + j] != 0;
    kept[i] = !any;
  }
  int32_t idx[kMaxStates], free = 0;
  for (int32_t i = 0; i < m; ++i)
    if (!kept[i]) idx[free++] = i;
  double g[kMaxStates][kMaxStates + 1];
  for (int32_t r = 0; r < free; ++r) {
    const int32_t i = idx[r];
    double rhs = -m_b[i] * u;
    for (int32_t j = 0; j < m; ++j)
      if (kept[j]) rhs -= m_a[i * n + j] * m_x[j];
    for (int32_t c = 0; c < free; ++c) g[r][c] = m_a[i * n + idx[c]];
    g[r][free] = rhs;
  }
  for (int32_t c = 0; c < free; ++c) {
    int32_t pivot = c;
    for (int32_t r = c + 1; r < free; ++r)
      if (std::fabs(g[r][c]) > std::fabs(g[pivot][c])) pivot = r;
    if (g[pivot][c] == 0) return;  // no settled state: the present one stays
    if (pivot != c)
      for (int32_t j = 0; j <= free; ++j) std::swap(g[c][j], g[pivot][j]);
    for (int32_t r = 0; r < free; ++r) {
      if (r == c || g[r][c] == 0) continue;
      const double f = g[r][c] / g[c][c];
      for (int32_t j = c; j <= free; ++j) g[r][j] -= f * g[c][j];
    }
  }
  for (int32_t r = 0; r < free; ++r) m_x[idx[r]] = g[r][free] / g[r][r];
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
  m_read = std::clamp(readOffset, -2 * dt, dt);
  // The lead's read point, k dt + m_read + lead, as a point of the sample m_leadSamples later,
  // at most dt into it.
  const double lead = m_p.filter2 > 0 ? std::max(m_p.filter2Lead, 0.0) : 0.0;
  m_leadSamples = lead > 0 ? std::max(int32_t(std::ceil((m_read + lead) / dt - 1e-9)) - 1, 0) : 0;
  m_leadRead = m_read + lead - m_leadSamples * dt;
  m_last = u0;
  if (settled) settle(u0);
  std::copy(m_x, m_x + kMaxStates, m_prev);
  m_prevU = u0;
}

SimKorvCircuit::Reading SimKorvCircuit::next(double u) {
  // The states at the starts of the two samples before this one, and the inputs held over them.
  double before[kMaxStates], older[kMaxStates];
  std::copy(m_x, m_x + kMaxStates, before);
  std::copy(m_prev, m_prev + kMaxStates, older);
  const double beforeU = m_last, olderU = m_prevU;
  advance(m_last, m_dt);
  step(m_last, u);
  // The state `o` seconds after this sample's start (o in (-2 dt, dt]) in x, and the input
  // held there.
  auto at = [&](double o, double* x) {
    const bool inThis = o > 0, inBefore = !inThis && o > -m_dt;
    const double* from = inThis ? m_x : inBefore ? before : older;
    const double held = inThis ? u : inBefore ? beforeU : olderU;
    std::copy(from, from + kMaxStates, x);
    propagate(x, held, inThis ? o : inBefore ? m_dt + o : 2 * m_dt + o);
    return held;
  };
  Reading r;
  double x[kMaxStates];
  double held = at(m_read, x);
  std::swap(x, m_x);
  r.imon = currentMonitor(held);
  r.imon1 = afterFilter1(held);
  r.vpip = pipettePotential(held);
  std::swap(x, m_x);
  r.imonLead = r.imon;
  if (m_leadSamples > 0 || m_leadRead != m_read) {
    held = at(m_leadRead, x);
    std::swap(x, m_x);
    r.imonLead = currentMonitor(held);
    std::swap(x, m_x);
  }
  std::copy(before, before + kMaxStates, m_prev);
  m_prevU = beforeU;
  m_last = u;
  return r;
}
