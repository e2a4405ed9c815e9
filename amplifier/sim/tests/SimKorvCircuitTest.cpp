// The simulated cell against the closed form of its circuit: a command held over each sample
// (a step, a sampled sine) gives the current of the continuous circuit, read where the
// interface takes its samples, within 1e-6 of the analytic current, on the current monitor and
// on its tap after filter 1.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "amplifier/sim/SimKorvCircuit.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The current monitor's answer to a unit step of the command at t = 0, from the circuit's
// closed form: a constant, exponentials of the membrane, C-slow and C-fast 2, and the
// pipette's charge at the step, all through one optional one-pole filter of f Hz.
double StepAnswer(const SimKorvCircuit::Params& p, double t) {
  if (t <= 0) return 0;
  const double ra = p.seriesR > 0 ? p.seriesR : p.pipetteR;
  double constant = 0, charge = p.pipetteC - p.cfast1;
  std::vector<std::pair<double, double>> exps;  // amplitude, rate
  if (p.membraneC > 0) {
    const double gm = p.membraneR > 0 ? 1 / p.membraneR : 0;
    constant += gm / (1 + ra * gm);
    exps.push_back({1 / ra - gm / (1 + ra * gm), (1 / ra + gm) / p.membraneC});
  } else if (p.sealR <= 0) {
    constant += 1 / p.pipetteR;
  }
  if (p.sealR > 0) constant += 1 / p.sealR;
  if (p.cslow > 0 && p.gseries > 0) exps.push_back({-p.gseries, p.gseries / p.cslow});
  if (p.cfast2 > 0) exps.push_back({-p.cfast2 / p.cfastTau, 1 / p.cfastTau});
  constant -= p.leak;
  const double f = p.filter1 > 0 ? p.filter1 : p.filter2;
  double i = 0;
  if (f > 0) {
    const double w = 2 * kPi * f;
    i = constant * (1 - std::exp(-w * t)) + charge * w * std::exp(-w * t);
    for (const auto& [a, r] : exps) i += a * w / (w - r) * (std::exp(-r * t) - std::exp(-w * t));
  } else {
    i = constant;
    for (const auto& [a, r] : exps) i += a * std::exp(-r * t);
  }
  return p.gain * i;
}

struct Case {
  const char* name;
  SimKorvCircuit::Params params;
  bool sine;        // a sampled 1 kHz sine, else a 10 mV step at sample 20
  double dt;        // sample interval
  double readFrom;  // the read offset within the sample
};

SimKorvCircuit::Params Cell(double ra, double rm, double cm) {
  SimKorvCircuit::Params p;
  p.seriesR = ra;
  p.membraneR = rm;
  p.membraneC = cm;
  p.gain = 5e8;
  return p;
}

SimKorvCircuit::Params With(SimKorvCircuit::Params p, void (*edit)(SimKorvCircuit::Params&)) {
  edit(p);
  return p;
}

}  // namespace

TEST(SimKorvCircuit, AHeldCommandGivesTheContinuousCircuitsCurrent) {
  const Case cases[] = {
      {"resistor, no filter", With(SimKorvCircuit::Params{}, [](SimKorvCircuit::Params& p) {
         p.pipetteR = 10e6;
         p.gain = 5e8;
       }), false, 2e-5, 2e-5},
      {"cell, no filter", Cell(10e6, 500e6, 5e-12), false, 2e-5, 2e-5},
      {"cell and seal, filter 1, read before the sample",
       With(Cell(2e6, 200e6, 30e-12), [](SimKorvCircuit::Params& p) {
         p.sealR = 2e9;
         p.filter1 = 10e3;
       }), false, 2e-5, -4.65e-6},
      {"cell, pipette capacitance, filter 2",
       With(Cell(20e6, 2e9, 2e-12), [](SimKorvCircuit::Params& p) {
         p.pipetteC = 4e-12;
         p.filter2 = 3e3;
       }), false, 1e-5, 3e-6},
      {"C-slow, C-fast and leak compensation",
       With(Cell(10e6, 500e6, 5e-12), [](SimKorvCircuit::Params& p) {
         p.pipetteC = 4e-12;
         p.cfast1 = 3e-12;
         p.cfast2 = 0.5e-12;
         p.cfastTau = 2e-6;
         p.cslow = 4e-12;
         p.gseries = 1 / 12e6;
         p.leak = 1e-9;
         p.filter1 = 30e3;
       }), false, 1e-5, 0},
      {"sine on a cell, no filter", Cell(10e6, 500e6, 5e-12), true, 2e-5, 2e-5},
      {"cell, filters 1 and 2, read before the sample",
       With(Cell(10e6, 500e6, 5e-12), [](SimKorvCircuit::Params& p) {
         p.pipetteC = 3e-12;
         p.filter1 = 30e3;
         p.filter2 = 3e3;
       }), false, 5e-6, -4.65e-6},
      {"sine on a cell with seal, filter 1, read before the sample",
       With(Cell(2e6, 200e6, 30e-12), [](SimKorvCircuit::Params& p) {
         p.sealR = 1e9;
         p.pipetteC = 2e-12;
         p.filter1 = 10e3;
       }), true, 2e-5, -4.65e-6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t n = c.sine ? 150 : 200;
    std::vector<double> u(size_t(n), 0.0);
    for (int32_t k = 0; k < n; ++k)
      u[size_t(k)] = c.sine ? 0.01 * std::sin(2 * kPi * 1e3 * k * c.dt) : (k >= 20 ? 0.01 : 0.0);
    SimKorvCircuit circuit;
    circuit.setParams(c.params);
    circuit.begin(u[0], c.dt, c.readFrom, true);
    // The truth: the sum of the step answers of the held samples' changes, read at k dt + offset;
    // the monitor after filter 1 alone as a circuit without filter 2 (both filters: filter 2's
    // own answer is not in the closed form, only its tap before it).
    SimKorvCircuit::Params first = c.params;
    first.filter2 = 0;
    const bool both = c.params.filter1 > 0 && c.params.filter2 > 0;
    auto truthAt = [&](const SimKorvCircuit::Params& p, int32_t k) {
      double i = u[0] * StepAnswer(p, 1e3);  // settled at the first sample's command
      for (int32_t j = 1; j < n; ++j)
        i += (u[size_t(j)] - u[size_t(j - 1)]) * StepAnswer(p, (k - j) * c.dt + c.readFrom);
      return i;
    };
    double peak = 0, worst = 0, peak1 = 0, worst1 = 0;
    for (int32_t k = 0; k < n; ++k) {
      const SimKorvCircuit::Reading r = circuit.next(u[size_t(k)]);
      if (!both) {
        const double i = truthAt(c.params, k);
        peak = std::max(peak, std::fabs(i));
        worst = std::max(worst, std::fabs(r.imon - i));
      }
      const double i1 = truthAt(first, k);
      peak1 = std::max(peak1, std::fabs(i1));
      worst1 = std::max(worst1, std::fabs(r.imon1 - i1));
    }
    if (!both) {
      ASSERT_GT(peak, 0);
      EXPECT_LT(worst / peak, 1e-6) << "peak " << peak;
    }
    ASSERT_GT(peak1, 0);
    EXPECT_LT(worst1 / peak1, 1e-6) << "after filter 1, peak " << peak1;
  }
}

TEST(SimKorvCircuit, CurrentClampChargesTheMembraneThroughTheSeriesResistance) {
  SimKorvCircuit::Params p = Cell(10e6, 200e6, 10e-12);
  p.currentClamp = true;
  SimKorvCircuit circuit;
  circuit.setParams(p);
  const double dt = 1e-4, current = 50e-12;
  circuit.begin(0, dt, dt, true);
  for (int32_t k = 0; k < 100; ++k) {
    const double vpip = circuit.next(current).vpip;
    // Read at the end of sample k: the current has flowed for (k + 1) dt.
    const double t = (k + 1) * dt;
    const double truth = current * 10e6 + current * 200e6 * (1 - std::exp(-t / (200e6 * 10e-12)));
    ASSERT_NEAR(vpip, truth, 1e-6 * current * 210e6) << k;
  }
}

namespace {

using Complex = std::complex<double>;

// The current monitor's transfer function at s, from the circuit's closed form: the stimulus
// filter's two poles, the pipette and cell admittances less the compensation, the head stage's
// sections and (unless `firstOnly`) filter 2's two sections.
Complex Transfer(const SimKorvCircuit::Params& p, Complex s, bool firstOnly) {
  const Complex one(1, 0);
  const Complex vp = p.stimTau > 0 ? one / ((one + s * p.stimTau) * (one + s * p.stimTau)) : one;
  Complex y = s * (p.pipetteC - p.cfast1);
  const double ra = p.seriesR > 0 ? p.seriesR : p.pipetteR;
  if (p.membraneC > 0 || p.membraneR > 0) {
    const Complex ym = (p.membraneR > 0 ? 1 / p.membraneR : 0.0) + s * p.membraneC;
    y += one / (ra + one / ym);
  } else if (p.sealR <= 0) {
    y += 1 / p.pipetteR;
  }
  if (p.sealR > 0) y += 1 / p.sealR;
  if (p.cslow > 0 && p.gseries > 0) y -= s * p.cslow / (one + s * p.cslow / p.gseries);
  if (p.cfast2 > 0 && p.cfastTau > 0) y -= s * p.cfast2 / (one + s * p.cfastTau);
  y -= p.leak;
  Complex h = p.gain * vp * y;
  for (const auto& sec : p.stage)
    if (sec[0] > 0) h /= one + s * sec[0] + s * s * sec[1];
  if (firstOnly || !(p.filter2 > 0)) return h;
  const double w = 2 * kPi * p.filter2;
  const double w1 = p.filter2Butterworth ? w : 1.432 * w, w2 = p.filter2Butterworth ? w : 1.606 * w;
  const double d1 = p.filter2Butterworth ? 1.848 : 1.916, d2 = p.filter2Butterworth ? 0.765 : 1.241;
  return h / ((one + s * d1 / w1 + s * s / (w1 * w1)) * (one + s * d2 / w2 + s * s / (w2 * w2)));
}

// The steady answer to the held samples sin(w k dt), read at k dt + read: each line w + m ws of
// the held staircase (its weight (1 - e^(-j x dt)) / (j x dt)) through the circuit, read at the
// sample times, where every line falls on the sampled sine's own.
Complex HeldSineGain(const SimKorvCircuit::Params& p, double w, double dt, double read, bool firstOnly) {
  const double ws = 2 * kPi / dt;
  Complex g(0, 0);
  for (int32_t m = -4000; m <= 4000; ++m) {
    const double x = w + m * ws;
    const Complex hold = (Complex(1, 0) - std::exp(Complex(0, -x * dt))) / Complex(0, x * dt);
    g += hold * Transfer(p, Complex(0, x), firstOnly) * std::exp(Complex(0, x * read));
  }
  return g;
}

}  // namespace

// The head stage's sections, the stimulus filter and the 4-pole filter 2 against the closed
// form of the circuit's frequency response: a settled held sine within 1e-6 of it.
TEST(SimKorvCircuit, AHeldSineThroughTheHeadStageAndFilter2IsTheClosedForm) {
  struct SineCase {
    const char* name;
    SimKorvCircuit::Params params;
    double f, dt, read;
  };
  auto resistor = [] {
    SimKorvCircuit::Params p;
    p.pipetteR = 10e6;
    p.gain = 5e8;
    return p;
  };
  const SineCase cases[] = {
      {"resistor, full stage, Bessel 3 kHz, read before the sample",
       With(resistor(), [](SimKorvCircuit::Params& p) {
         p.stimTau = 5e-7;
         p.stage[0][0] = 3920 * 2.2e-10;
         p.stage[1][0] = 1.32e-10 * (4320 + 33200);
         p.stage[1][1] = 4320 * 33200 * 2.7e-10 * 1.32e-10;
         p.stage[2][0] = 5e-11 * (4990 + 1500);
         p.stage[2][1] = 4990 * 1500 * 4.7e-10 * 5e-11;
         p.stage[3][0] = 1.5e-6;
         p.filter2 = 3e3;
         p.filter2Poles = 4;
       }), 1e3, 1e-5, -4.65e-6},
      {"compensated cell with seal and pipette, stage, Butterworth 10 kHz",
       With(Cell(10e6, 500e6, 5e-12), [](SimKorvCircuit::Params& p) {
         p.sealR = 2e9;
         p.pipetteC = 3e-12;
         p.cfast1 = 1e-12;
         p.cslow = 4e-12;
         p.gseries = 1 / 12e6;
         p.leak = 1e-10;
         p.stimTau = 1.05e-5;
         p.stage[0][0] = 2 * 1e4 * 2e-10;
         p.stage[0][1] = 1e4 * 1e4 * 2e-10 * 4.7e-10;
         p.stage[1][0] = 2.5e-6;
         p.filter2 = 10e3;
         p.filter2Poles = 4;
         p.filter2Butterworth = true;
       }), 2e3, 5e-6, 3e-6},
      {"cell, stage only, read at the sample's end",
       With(Cell(10e6, 500e6, 5e-12), [](SimKorvCircuit::Params& p) {
         p.stimTau = 5e-7;
         p.stage[0][0] = 2 * 16000 * 5.2e-10;
         p.stage[0][1] = 16000.0 * 16000 * 5.2e-10 * 1e-9;
         p.stage[1][0] = 1e-5;
       }), 1e3, 2e-5, 2e-5},
  };
  for (const SineCase& c : cases) {
    SCOPED_TRACE(c.name);
    const double w = 2 * kPi * c.f;
    const Complex g = HeldSineGain(c.params, w, c.dt, c.read, false);
    const Complex g1 = HeldSineGain(c.params, w, c.dt, c.read, true);
    SimKorvCircuit circuit;
    circuit.setParams(c.params);
    circuit.begin(0, c.dt, c.read, true);
    const int32_t n = int32_t(std::lround(0.02 / c.dt)), last = int32_t(std::lround(0.002 / c.dt));
    double worst = 0, worst1 = 0;
    for (int32_t k = 0; k < n; ++k) {
      const SimKorvCircuit::Reading r = circuit.next(0.01 * std::sin(w * k * c.dt));
      if (k < n - last) continue;
      const Complex e = std::exp(Complex(0, w * k * c.dt));
      worst = std::max(worst, std::fabs(r.imon - 0.01 * (g * e).imag()));
      worst1 = std::max(worst1, std::fabs(r.imon1 - 0.01 * (g1 * e).imag()));
    }
    EXPECT_LT(worst / (0.01 * std::abs(g)), 1e-6) << "gain " << std::abs(g);
    EXPECT_LT(worst1 / (0.01 * std::abs(g1)), 1e-6) << "after filter 1, gain " << std::abs(g1);
  }
}

// The old filter 2's lead is a pure time shift of the current monitor behind it: its reading is
// the one of the same circuit without a lead read that much later, whether the lead ends within
// the sample (10 us) or in the next one (5 us); the other monitors are not moved.
TEST(SimKorvCircuit, TheFilter2LeadReadsTheCurrentMonitorThatMuchLater) {
  constexpr double kLead = 0.005 / 360, kRead = -4.65e-6;
  for (const double dt : {1e-5, 5e-6}) {
    SCOPED_TRACE(dt);
    SimKorvCircuit::Params p = Cell(10e6, 500e6, 5e-12);
    p.filter2 = 3000;
    p.filter2Poles = 4;
    p.filter1 = 30000;
    SimKorvCircuit led, plain, late;
    p.filter2Lead = kLead;
    led.setParams(p);
    p.filter2Lead = 0;
    plain.setParams(p);
    late.setParams(p);
    led.begin(0, dt, kRead, true);
    plain.begin(0, dt, kRead, true);
    const int32_t m = led.leadSamples();
    EXPECT_EQ(m, kRead + kLead > dt ? 1 : 0);
    // Read at k dt + kRead + kLead - m dt.
    late.begin(0, dt, kRead + kLead - m * dt, true);
    double peak = 0;
    for (int32_t k = 0; k < 400; ++k) {
      const double u = k < 40 ? 0.0 : 0.01 * std::sin(2 * kPi * 1000 * k * dt);
      const SimKorvCircuit::Reading a = led.next(u), b = plain.next(u), c = late.next(u);
      EXPECT_DOUBLE_EQ(a.imon, b.imon) << k;
      EXPECT_DOUBLE_EQ(a.vpip, b.vpip) << k;
      EXPECT_NEAR(a.imonLead, c.imon, 1e-9 * std::fabs(c.imon) + 1e-12) << k;
      peak = std::max(peak, std::fabs(a.imonLead - a.imon));
    }
    EXPECT_GT(peak, 1e-3);  // the lead is seen
  }
}
