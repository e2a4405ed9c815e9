// The simulated cell against the closed form of its circuit: a command held over each sample
// (a step, a sampled sine) gives the current of the continuous circuit, read where the
// interface takes its samples, within 1e-6 of the analytic current, on the current monitor and
// on its tap after filter 1.
#include <gtest/gtest.h>

#include <cmath>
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
