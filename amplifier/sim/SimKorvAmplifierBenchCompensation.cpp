// The compensation circuits' own dynamics on the service bench: the C-slow node, which keeps
// charging toward what the stimulus DA holds between runs as within them, and the series
// resistance compensation, whose correction reaches the command through its lag. Each is a
// first-order lag read where the interface takes the AD sample, as the chirp filters are. The
// C-slow range switches connect the node to the injection capacitors' drive: the 1 pF one
// directly (range 2) or through its divider (range 1), the 10 pF one (range 3).
#include <algorithm>
#include <cmath>

#include "amplifier/sim/SimKorvAmplifier.h"

double SimKorvAmplifier::lagSample(CompensationLag& lag, double target, double tau, double dt) {
  if (lag.run != m_benchRun) {
    // Between runs the lag went on toward the level the DA held (this run's first sample).
    const bool first = lag.run < 0;
    lag.run = m_benchRun;
    double end = lag.x;
    if (tau > 0 && dt > 0) end = lag.u + (lag.x - lag.u) * std::exp(-dt / tau);
    lag.x = first || !(tau > 0) ? target : target + (end - target) * std::exp(-m_benchGap / tau);
    lag.u = target;
  }
  if (!(tau > 0) || !(dt > 0)) {
    lag.x = lag.u = target;
    return target;
  }
  // lag.x: the state at the start of the sample before, lag.u its input over it.
  const double read = lag.u + (lag.x - lag.u) * std::exp(-m_readFraction * dt / tau);
  lag.x = lag.u + (lag.x - lag.u) * std::exp(-dt / tau);
  lag.u = target;
  return read;
}

double SimKorvAmplifier::cslowNodeSample(double stim, double dt, const uint16_t* r) {
  const CalibrationCircuits& c = m_cal;
  const int32_t steps = (r[34] & 0xF) | ((r[35] & 1) << 4);
  const double cslowCounts = r[20] + c.cslowAdd[steps];
  const double target =
      cslowCounts > 0 ? -stim * c.stimDacGain * c.cslowScale / cslowCounts : 0.0;
  const double conductance = r[21] * c.gseriesFactor[(r[35] >> 1) & 7] * cslowCounts;
  // Without a series conductance the node holds its charge.
  if (!(conductance > 0)) return lagSample(m_cslowLag, m_cslowLag.x, 0, dt);
  const double fraction = std::max(1.0 - r[7] / c.rsFractionScale, 0.01);
  return lagSample(m_cslowLag, target, c.gseriesScale * c.cslowScale / conductance * fraction, dt);
}

double SimKorvAmplifier::rsCompSample(double test, double dt, int32_t path, const uint16_t* r) {
  const CalibrationCircuits& c = m_cal;
  // On a letter-Y unit these lines are the option-Y output, not the Rs compensation.
  const bool on = path == kProbeOut && !hasOptionYOutput() && (r[38] & 2);
  const double target =
      on ? -test * c.rsMonitorGain * r[23] / c.rsScale * ((r[38] & 4) ? c.rsRangeFactor : 1.0)
         : 0.0;
  // The correction's lag: the short one, or the long one with register 38 bit 3.
  return lagSample(m_rsLag, target, c.rsCompTau[(r[38] & 8) ? 1 : 0], dt);
}

double SimKorvAmplifier::cslowDrive(int32_t code, double node, const uint16_t* r) const {
  // The range switches: register 42 bits 0 (range 2) and 1 (range 3), register 43 bit 3
  // (range 1).
  const bool range2 = r[42] & 1, range3 = r[42] & 2, range1 = r[43] & 8;
  if (code == kPf1) return (range2 ? node : 0.0) + (range1 ? m_cal.cslowDivider * node : 0.0);
  if (code == kPf10) return range3 ? node : 0.0;
  return 0;
}
