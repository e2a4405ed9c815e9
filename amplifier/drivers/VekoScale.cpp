/*
 * Holds the circuit constants and the calibration record as two module-wide objects that callers
 * change through references. Reset comes first, then new constants if there are some, and Defaults
 * last, because the default gains are computed from the sense resistance in force at that moment.
 */
#include "amplifier/drivers/VekoScale.h"

#include <cstring>

namespace VekoScale {
namespace {
Constants gConstants;
VekoScaleRec gScale{};

constexpr uint16_t kStimCode[11] = {255, 248, 177, 123, 84, 62, 41, 25, 17, 12, 4};
constexpr double kStimTau[11] = {0, 5e-5, 7e-5, 1e-4, 1.5e-4, 2e-4, 3e-4, 5e-4, 7e-4, 1e-3, 3e-3};
constexpr double kGainFactor[10] = {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000};
constexpr uint16_t kGainCode[10] = {255, 128, 51, 255, 128, 51, 26, 13, 5, 3};
}  // namespace

Constants& Consts() { return gConstants; }
VekoScaleRec& Scale() { return gScale; }

void Reset() {
  gConstants = Constants();
  std::memset(&gScale, 0, sizeof gScale);
}

// An index outside 0 to 10 gives the same pair as index 0, code 255 with tau 0, whereas
// GainTableEntry moves an outside index to the nearest end.
void StimFilterEntry(int32_t index, uint16_t& code, double& tau) {
  if (index < 0 || index > 10) {
    code = 255;
    tau = 0;
    return;
  }
  code = kStimCode[index];
  tau = kStimTau[index];
}

void GainTableEntry(int32_t index, uint16_t& code, double& factor) {
  if (index < 0) index = 0;
  if (index > 9) index = 9;
  code = kGainCode[index];
  factor = kGainFactor[index];
}

void DefaultRecord(VekoScaleRec& s) {
  std::memset(&s, 0, sizeof s);
  // Seven characters are copied; the clear above supplies the eighth byte, the terminator that
  // IsVekoState also compares.
  std::memcpy(s.Tag, kScaleTag, 7);
  s.BoardKind = 3;
  s.kVcelOffset = s.kVpelOffset = s.kIcelOffset = s.kVcompOffset = s.kIcompOffset = 1;
  s.Spare1 = 1;
  for (int32_t i = 0; i < 11; ++i) {
    StimFilterEntry(i, s.StimFilterCode[i], s.StimFilterTau[i]);
    s.StimFilterGain[i] = 1;
  }
  s.kClampCtrlGain = 255;
  s.kClampCtrlError = 1;
  s.MuxGain = 1;
  s.TestDacGain = 1;
  s.IcelFilterLowRangeLast = 10;
  s.kIcelFilterFreq[0] = 1.769344982501772;
  s.kIcelFilterFreq[1] = 0.01450862885651452;
  for (int32_t i = 0; i < 22; ++i) s.IcelFilterGain[i] = 1;
  // Entries 0 to 2 stay zero. Index 3 with the default sense resistance gives 10 * 51000 = 510000.
  for (int32_t i = 3; i < 10; ++i) {
    uint16_t code = 0;
    double factor = 0;
    GainTableEntry(i, code, factor);
    s.GainCode[i] = int16_t(code);
    s.Gain[i] = factor * gConstants.SenseResistance;
  }
  s.IcelProbeGain = 1;
  s.CcStimFactor = gConstants.SenseResistance;
  s.VpelFilterGain = 100;
  s.Spare3 = 1;
  s.kCompCtrlGain = 255;
  s.kClampCtrlTauOffset = 1;
  s.kCompCtrlTauOffset = 1;
}

void Defaults() { DefaultRecord(gScale); }

}  // namespace VekoScale
