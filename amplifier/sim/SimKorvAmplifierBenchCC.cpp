// The service bench's current clamp and C-fast: the step that switching the CC stimulus in
// leaves on the CCAMP and VMON codes, the CC offset DAC's null per CC gain, and the current the
// pipette capacitance leaves on the current monitor less what the C-fast circuits inject.
#include <cmath>

#include "amplifier/sim/SimKorvAmplifier.h"
#include "base/DateTime.h"

namespace {

constexpr double kCcPi = 3.14159265358979323846;

double Lag(double& y, double x, double tau, double dt) {
  if (tau <= 0) return y = x;
  y += (x - y) * (1 - std::exp(-dt / tau));
  return y;
}

double Pole(double& y, double x, double f, double dt) {
  if (f <= 0) return y = x;
  y += (x - y) * (1 - std::exp(-2 * kCcPi * f * dt));
  return y;
}

}  // namespace

int32_t SimKorvAmplifier::ccGainOf(int32_t board) const {
  const bool high = ccRangeHigh(board);
  return gainRange(board) == 0 ? (high ? 3 : 2) : (high ? 1 : 0);
}

double SimKorvAmplifier::ccBenchImon(int32_t k, double dt, double command, int32_t board) {
  const CcBench& c = m_bench.cc;
  const uint16_t* r = registers(board);
  if (clampMode(board) == 2)
    return -c.offsetShift[ccGainOf(board)] * m_bench.ccOffsetVoltsPerCount;
  if (!c.cfast || clampMode(board) != 1) return 0;
  if (k == 0) {
    // Between runs the holding has been applied long enough for the C-fast lags to settle.
    m_cfastLast = m_cfastLag1 = m_cfastLag2 = command;
    m_cfastY1 = m_cfastY2 = 0;
  }
  const double c1 = c.cfastPerCount * (r[9] + 200.0 * (r[43] & 7));
  const double c2 = c.cfastPerCount * (r[8] + 200.0 * (r[37] & 0xF));
  const double tau = ((r[36] & 0xF) + 1) * c.cfastTauStep;
  const double lag1 = m_cfastLag1, lag2 = m_cfastLag2;
  Lag(m_cfastLag1, command, c.cfast1Lag, dt);
  Lag(m_cfastLag2, command, tau, dt);
  const double current = (c.pipetteC * (command - m_cfastLast) - c1 * (m_cfastLag1 - lag1) -
                          c2 * (m_cfastLag2 - lag2)) / dt;
  m_cfastLast = command;
  Pole(m_cfastY1, current * gain(board), filter1(board), dt);
  return Pole(m_cfastY2, m_cfastY1, filter2(board), dt);
}

double SimKorvAmplifier::ccTracking(int32_t board) {
  const CcBench& c = m_bench.cc;
  const uint16_t* r = registers(board);
  const double now = DateTime::Now();
  const double elapsed = m_lfvcTime > 0 ? now - m_lfvcTime : 0;
  m_lfvcTime = now;
  static const int32_t kCodes[5] = {14, 12, 8, 13, 9};
  int32_t setting = 0;
  for (int32_t i = 0; i < 5; ++i)
    if ((r[25] & 0xF) == kCodes[i]) setting = i + 1;
  const double tau = c.lfvcTau[setting];
  const double target = (2047.0 - r[14]) * 1e-4;
  if (clampMode(board) == 2 && tau > 0 && elapsed > 0)
    m_lfvcVolts += (target - m_lfvcVolts) * (1 - std::exp(-elapsed / tau));
  return -c.lfvcGain * m_lfvcVolts;
}

double SimKorvAmplifier::ccSwitchStep(const SimBoardDriver& board, int32_t k, double dt,
                                      int32_t code) {
  const CcBench& c = m_bench.cc;
  if (k == 0) m_ccStepSample = -1;
  if (code != kCcAmp && code != kVmon) return 0;
  double out = 0;
  bool replacesDa = false;  // VMON shows what the bench adds in place of the stimulus DA
  if (c.lfvc && code == kVmon) {
    // A run's samples are read at the potential its start found: the clock moves between runs.
    if (k == 0) m_lfvcShown = ccTracking(m_active);
    out += m_lfvcShown;
    replacesDa = true;
  }
  if (c.switchStep) {
    if (m_ccStepSample < 0 && !m_latches.empty()) {
      const Latch& l = m_latches.back();
      if (l.run == int32_t(m_runs.size()) - 1 && l.sample == k && ((l.word >> 8) & 0x3F) == 32)
        m_ccStepSample = k;
    }
    if (m_ccStepSample >= 0) {
      const double drive = daVolts(board, m_channels.stimDa, k) - c.stimNull +
                           daVolts(board, m_channels.testDa, k) * c.testGain;
      const double t = (k - m_ccStepSample + 1) * dt;
      const double gain = code == kCcAmp ? c.stepGainCcAmp : c.stepGainVmon;
      out += gain * drive * (1 - std::exp(-t / c.stepTau));
      if (code == kVmon) replacesDa = true;
    }
  }
  if (replacesDa) out -= daVolts(board, m_channels.stimDa, k);
  return out;
}
