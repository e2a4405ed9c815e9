// The option-Y output of the simulated KORV 4 amplifier. A letter-Y amplifier gives the DAC and
// the switch that the other letters use for the series resistance compensation (12-bit DAC 23,
// register 38 bit 1) to a trim of the stimulus reference's gain. The trim acts while the VrefX2
// switch (register 29 bit 3) doubles that reference. With the special cable from DA 0 into the
// probe input, the current monitor shows what the reference leaves unbalanced of a step on DA 0.
#include <cmath>

#include "amplifier/sim/SimKorvAmplifier.h"

namespace {

constexpr int32_t kOyVrefX2Reg = 29, kOyVrefX2Bit = 3;  // IC96
constexpr int32_t kOyTrimReg = 38, kOyTrimBit = 1;
constexpr int32_t kOyTrimDac = 23;

}  // namespace

bool SimKorvAmplifier::hasOptionYOutput() const { return m_letter == 'Y'; }

bool SimKorvAmplifier::referenceTrimOn(const uint16_t* r) const {
  return hasOptionYOutput() && (r[kOyVrefX2Reg] >> kOyVrefX2Bit & 1) &&
         (r[kOyTrimReg] >> kOyTrimBit & 1);
}

double SimKorvAmplifier::referenceTrimImon(const SimBoardDriver& board, int32_t k,
                                           const uint16_t* r) const {
  const ProbeInputBench& p = m_probeInput;
  if (!p.refGainCable) return 0;
  // Without the trim in the path the reference keeps its whole imbalance, as at code 0.
  const double u = p.refTrimNull - (referenceTrimOn(r) ? double(r[kOyTrimDac]) : 0.0);
  // Only the side below the null bends: a curve the secant search approaches from one end.
  const double bent = u > 0 && p.refTrimCurve != 1 ? std::pow(u, p.refTrimCurve) : u;
  return p.refTrimGain * bent * daVolts(board, 0, k);
}
