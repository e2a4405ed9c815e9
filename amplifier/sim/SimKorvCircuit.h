// The simulated amplifier's cell and current monitor as one continuous linear circuit: the
// stimulus filter of the command, the pipette (its resistance and capacitance), the seal, the
// membrane (Rm parallel Cm, reached through the series resistance), the C-slow, C-fast and leak
// compensation, the gain and the two filters of the current monitor. The interface holds each
// DA value over its sample interval, so the circuit is advanced over each interval by its exact
// answer to the held command (the matrix exponential of the circuit). Behind the stimulus filter
// the pipette charges smoothly; without one, a step of the command charges the pipette
// capacitance at once (less what C-fast 1 injects with it). The monitors are read where the
// interface takes its AD samples, which need not be a DA sample's boundary.
//
// Filter 1 is either a one-pole corner or the head stage's own circuit, given as its sections
// 1 / (1 + a1 s + a2 s^2) (a2 = 0: a pole of time constant a1). Filter 2 is a one-pole corner or
// the amplifier's 4-pole Bessel or Butterworth filter at its -3 dB frequency.
// (Sections in series commute: the interface's input poles are placed before the tap after
// filter 1, so that both AD inputs see them.)
//
// Voltage clamp: the input is the pipette command (V); current clamp: the injected current
// (A). The outputs are the current monitor (V, after the filters) and the pipette potential
// (V, the voltage monitor shows ten times it).
#pragma once

#include <cstdint>
#include <vector>

class SimKorvCircuit {
 public:
  struct Params {
    bool currentClamp = false;
    // The cell, as SimKorvAmplifier::Cell describes it.
    double pipetteR = 5e6, sealR = 0, membraneC = 0, membraneR = 0, seriesR = 0, pipetteC = 0;
    // Compensation (voltage clamp): C-slow (F) through the series conductance (S), C-fast 1
    // (F, with the command's step), C-fast 2 (F) through its time constant (s), leak (S).
    double cslow = 0, gseries = 0, cfast1 = 0, cfast2 = 0, cfastTau = 0, leak = 0;
    double gain = 0;                // V per A of the current monitor
    double filter1 = 0, filter2 = 0;  // corners (Hz); 0 passes
    // Voltage clamp: the command through two poles of this time constant (s); 0: none.
    double stimTau = 0;
    // Filter 1 as the head stage's sections {a1, a2} (used when any is set, in place of
    // `filter1`); {0, 0} is none.
    static constexpr int32_t kSections = 4;
    double stage[kSections][2] = {};
    bool hasStage() const;
    // The head stage's own pole at its gain range (s), after its filter-1 sections; 0: none.
    double stagePole = 0;
    // The interface's AD input poles (s) on the current monitor and its tap; 0: none.
    double inputTau[2] = {};
    // Filter 2: 1 a one-pole corner, 4 the 4-pole filter (Bessel, or Butterworth when set).
    int32_t filter2Poles = 1;
    bool filter2Butterworth = false;
    // The current monitor after filter 2 as the interface samples it this much later (s) than
    // the command and the other monitors: the old filter 2 leads its ideal response by a fixed
    // time (its phase rises linearly with the frequency, its magnitude stays); 0: none.
    double filter2Lead = 0;
    bool operator==(const Params& o) const;
  };
  static constexpr int32_t kMaxStates = 19;

  void setParams(const Params& p);
  const Params& params() const { return m_p; }
  // The state the circuit settles to with the input held long at u (voltage clamp; in
  // current clamp a membrane without conductance has no such state and keeps its potential).
  void settle(double u);
  // Advances the state by h seconds with the input held at u.
  void advance(double u, double h);
  // The input steps from `from` to `to` at this instant: the pipette's charge goes at once.
  void step(double from, double to);
  // The monitors now, for the input u held now.
  double currentMonitor(double u) const;
  double pipettePotential(double u) const;
  double afterFilter1(double u) const;  // the current monitor before filter 2
  // A run of held inputs, each held over dt: begin with the input before the run held at u0
  // (settled first when `settled`, else from the present state), then next(u) for each sample
  // k answers the monitors the interface reads at k dt + readOffset (readOffset in [-2 dt, dt];
  // at or before 0 that is within one of the two samples before).
  // With a filter-2 lead the current monitor read at sample k is `imonLead` of the reading of
  // sample k + leadSamples(): the caller keeps that many readings back (and holds the last input
  // that much longer).
  struct Reading {
    double imon = 0, vpip = 0, imon1 = 0;  // imon1: the current monitor after filter 1
    double imonLead = 0;
  };
  int32_t leadSamples() const { return m_leadSamples; }
  void begin(double u0, double dt, double readOffset, bool settled);
  Reading next(double u);

 private:
  void build();
  // x := Phi(h) x + Gamma(h) u, the exact answer to u held over h.
  void propagate(double* x, double u, double h) const;
  struct Cache {
    double h = -1;
    double phi[kMaxStates * kMaxStates] = {}, gamma[kMaxStates] = {};
  };
  const Cache& cacheFor(double h) const;

  Params m_p;
  int32_t m_n = 0;                       // states in use
  double m_a[kMaxStates * kMaxStates] = {}, m_b[kMaxStates] = {};
  double m_ci[kMaxStates] = {}, m_di = 0;  // current monitor = ci x + di u
  double m_c1[kMaxStates] = {}, m_d1 = 0;  // after filter 1 = c1 x + d1 u
  double m_cv[kMaxStates] = {}, m_dv = 0;  // pipette potential = cv x + dv u
  double m_jump[kMaxStates] = {};        // the state's jump per coulomb through the pipette
  double m_x[kMaxStates] = {};
  bool m_built = false;
  mutable Cache m_cache[4];
  double m_dt = 0, m_read = 0, m_last = 0;
  // The filter-2 lead's reading: `m_leadRead` into the sample `m_leadSamples` after the one read.
  int32_t m_leadSamples = 0;
  double m_leadRead = 0;
  // The state at the start of the sample before, and the input held over it.
  double m_prev[kMaxStates] = {}, m_prevU = 0;
};
