// The calibration circuits of the service bench: what the calibration sequence measures of the
// C-fast, C-slow, G-series, Rs and C-slow fraction circuits, the stimulus DAC, the pipette
// offset DAC, the stimulus scale DACs, the injection capacitors (whose current reaches the
// current monitor through the HF plant's path) and the second VMon range.
// Each circuit is the inverse of its calibration: a healthy sequence recovers the constants
// and linearisations set here.
#include <algorithm>
#include <cmath>

#include "amplifier/sim/SimKorvAmplifier.h"

void SimKorvAmplifier::setCalibrationCircuits(const CalibrationCircuits& circuits) {
  m_cal = circuits;
  bool anyAdd = false;
  for (double a : m_cal.cslowAdd) anyAdd = anyAdd || a != 0;
  if (!anyAdd)
    for (int32_t i = 0; i < 32; ++i) m_cal.cslowAdd[i] = 2048.0 * i;
  m_calOn = true;
  m_cslowLag = m_rsLag = CompensationLag{};
}

double SimKorvAmplifier::calibrationVmon(double vmon) const {
  const uint16_t* r = registers(m_active);
  return (r[33] & 1) ? vmon * m_cal.vmonHighGain + m_cal.vmonHighOffset : vmon;
}

double SimKorvAmplifier::stimSeen(double stim, double dt) {
  return m_bench.filters.on ? stimFilterSample(stim, dt) : stim;
}

double SimKorvAmplifier::cfastDrive(double stim, double dt, const uint16_t* r) {
  const CalibrationCircuits& c = m_cal;
  const double one = stimSeen(stim, dt);
  double two = one;
  if (m_bench.filters.on) {
    const double tau = ((r[36] & 0xF) + 1) * m_bench.cc.cfastTauStep;
    two = lowPassSample(m_cfast2Lag, 1 / (2 * 3.14159265358979323846 * tau), 0,
                        m_stimFilter.course, dt);
  }
  return one * c.stimDacGain / c.cfastAmpScale * (r[9] + c.cfast1Add[r[43] & 7]) +
         two * c.cfast2Gain / 255.0 * (r[8] + c.cfast2Add[r[37] & 0xF]);
}

double SimKorvAmplifier::calibrationSignal(const SimBoardDriver& board, int32_t k, double dt,
                                           int32_t code, int32_t path, const uint16_t* r) {
  const CalibrationCircuits& c = m_cal;
  const double stim = daVolts(board, m_channels.stimDa, k);
  const double test = daVolts(board, m_channels.testDa, k);
  const double range = (r[29] & 8) ? c.extRangeFactor : 1.0;

  // The C-slow node and the Rs correction run on every sample, whatever the multiplexer shows.
  const double cslowNode = cslowNodeSample(stim, dt, r);
  const double rsComp = rsCompSample(test, dt, path, r);

  switch (code) {
    case kVref: {
      // The reference follows the command behind the stimulus filter.
      double v = stimSeen(stim, dt) * c.stimDacGain * range + (r[16] - c.vpZero) / c.vpScale;
      v += rsComp;
      if (path == kStimIn) v += test * extStimScale(r);
      return v;
    }
    case kPf1: return cfastDrive(stim, dt, r) + cslowDrive(code, cslowNode, r);
    case kPf10: {
      // The extended C-fast range's switch puts the C-fast drive on the 10 pF capacitor too.
      const double cfast = (r[29] & 4) ? c.cfastExtendedShare * cfastDrive(stim, dt, r) : 0.0;
      return cfast + cslowDrive(code, cslowNode, r);
    }
    // The voltage monitor shows ten times the command, as it shows the stimulus DA whose share
    // of the command is a tenth; the stimulus input adds the test DA scaled by its DACs.
    case kVmon:
      return path == kStimIn && clampMode(m_active) != 2 ? 10 * test * extStimScale(r) : 0.0;
    case kCSlow: return cslowNode;
    case kMvpa05: return path == kProbeOut ? mvpaCompensation(test * c.rsMonitorGain, dt, r) : 0.0;
    default: return 0;
  }
}
