// The probe input and the reference gain trim on the service bench of the simulated KORV 4
// amplifier: the reference on the VREF code, the probe output on mux code 6 with the model
// circuit, the Vp offset DAC, the injection capacitors and the command feed, and what the
// stimulus and the special DA 0 cable add to the current monitor.
#include <algorithm>
#include <cmath>

#include "amplifier/sim/SimKorvAmplifier.h"

namespace {

constexpr int32_t kRefTrimDac = 23;
constexpr int32_t kVpOffsetDac = 16;                 // IC4A
constexpr int32_t kTestCapReg = 42;
constexpr int32_t kL3 = 40;
constexpr double kModel10M = 10e6;

}  // namespace

int32_t SimKorvAmplifier::probeRange(int32_t board) const {
  switch ((registers(board)[kL3] >> 2) & 3) {
    case 0: return 0;
    case 2: return 1;
    case 3: return 2;
    default: return -1;
  }
}

double SimKorvAmplifier::probeInputVref(const SimBoardDriver& board, int32_t k) const {
  // With the calibration circuits in place they carry the stimulus DAC's share of VREF: the
  // probe input's reference is that same share, not a second one.
  if (!m_probeInput.on || m_calOn) return 0;
  return m_probeInput.vrefGain * daVolts(board, m_channels.stimDa, k);
}

double SimKorvAmplifier::probeOutput(const SimBoardDriver& board, int32_t k,
                                     int32_t muxBoard) const {
  if (!m_probeInput.on) return 0;
  const ProbeInputBench& p = m_probeInput;
  const int32_t b = muxBoard < 0 ? 0 : muxBoard;
  const uint16_t* r = registers(b);
  const int32_t range = probeRange(b);
  double out = range >= 0 ? p.restOffset[range] : 0;
  const double vp = p.vpNull - double(r[kVpOffsetDac]);
  out += (vp > 0 && p.vpCurve != 1 ? std::pow(vp, p.vpCurve) : vp) * p.vpVoltsPerCount;
  const double stim = daVolts(board, m_channels.stimDa, k);
  // The 10 MOhm position of the model circuit carries the reference into the probe input;
  // anything else leaves only the command potential on the probe output.
  const bool model10M = m_cell.pipetteR == kModel10M && m_cell.sealR == 0 &&
                        m_cell.membraneC == 0 && m_cell.membraneR == 0;
  out += model10M ? -0.75 * p.vrefGain * p.inputGain * stim : p.stimFeed * stim;
  if (testPath(b) == kTestInt && range >= 0) {
    const int32_t cap = (r[kTestCapReg] & 8) ? 1 : (r[kTestCapReg] & 4) ? 0 : -1;
    const double test = daVolts(board, m_channels.testDa, k);
    if (cap >= 0) out += p.injection[cap][range] * test;
    if (cap >= 0 && p.injectedCurrent)
      out -= p.outputShare * p.transimpedance[range] * injectedCurrent(test, r);
  }
  return out;
}

double SimKorvAmplifier::probeInputImon(const SimBoardDriver& board, int32_t k,
                                        int32_t muxBoard, double dt) {
  if (!m_probeInput.on) return 0;
  const ProbeInputBench& p = m_probeInput;
  const uint16_t* r = registers(muxBoard < 0 ? 0 : muxBoard);
  const double stim = daVolts(board, m_channels.stimDa, k);
  double imon = p.cmr / 133.3 * stim;
  const int32_t b = muxBoard < 0 ? 0 : muxBoard;
  const int32_t range = probeRange(b);
  // The probe's current reads positive on the current monitor and on the IMon2 output.
  if (gainRange(b) < 0 && range >= 0 && clampMode(b) != 2)
    imon += stim / 10.0 / m_cell.pipetteR * p.transimpedance[range] * gainStepFactor(b);
  if (m_bench.headStage.on && gainRange(b) < 0 && range >= 0)
    imon += headStageVolts(b, p.transimpedance[range], dt) * gainStepFactor(b);
  else if (range >= 0 && p.noise[range] > 0)
    imon += p.noise[range] * gainStepFactor(b) * std::normal_distribution<double>(0, 1)(m_noise);
  // The reference's imbalance is a probe current like the cell's.
  imon += referenceTrimImon(board, k, r);
  return imon;
}

void SimKorvAmplifier::probeInputRunStarted(const SimBoardDriver& board) {
  if (!m_probeInput.on || !m_probeInput.refGainCable) return;
  const auto& list = board.lastDaList();
  if (std::find(list.begin(), list.end(), int16_t(0)) != list.end())
    m_refTrimRuns.push_back(registers(m_active)[kRefTrimDac]);
}
