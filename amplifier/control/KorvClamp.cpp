// Control model: clamp mode, gain, filters, stimulus, holding and offset, current clamp.
#include <algorithm>
#include <cmath>

#include "acquisition/Boards.h"
#include "amplifier/control/ADInit.h"
#include "amplifier/control/Korv4Board.h"
#include "amplifier/control/KorvControl.h"
#include "amplifier/control/KorvControlInternal.h"
#include "amplifier/control/KorvSelector.h"
#include "base/ScalarMath.h"

namespace KorvControl {

using namespace detail;

namespace {

constexpr double kDac12Max = 4095.000000000001;
// Indexed by GainStep; the multiplier itself, not the index, is what SetGainStep sends to the
// board.
constexpr int32_t kStepFactors[6] = {1, 2, 4, 10, 20, 40};

// Kinds 0 and 3 share one calibration entry, 1 and 4 the other, because the current and voltage
// filter settings drive the same filter DACs. Kind 2 has no entry and yields null.
const FilterCalEntry* FilterEntry(int32_t kind) {
  if (kind == 0 || kind == 3) return &Scale().Filter2Cal[0];
  if (kind == 1 || kind == 4) return &Scale().Filter2Cal[1];
  return nullptr;
}

}  // namespace

// Conversions.

int32_t ToDac(int32_t bits, double& value, double scale) {
  const double max = bits == 8 ? 255.0 : kDac12Max;
  const double c = value * scale;
  // Negative and non-finite products become code 0 and also reset value to 0. Within range the
  // caller's value keeps its unrounded request, so only clipping is reported back: 8 bits with
  // scale 0.01 turns 30000 into 25500 and code 255.
  if (!std::isfinite(c) || c < 0) {
    value = 0;
    return 0;
  }
  if (c > max) {
    value = max / scale;
    return bits == 8 ? 255 : 4095;
  }
  return int32_t(RoundHalfAway(c));
}

double GainOf(int32_t range, int32_t step) {
  return RangeGain(range) * kStepFactors[std::clamp(step, 0, 5)];
}

double Filter1Freq(int32_t code) {
  switch (code) {
    case 0: return 100000;
    case 1: return 30000;
    case 3: return Desc().OptionLetter == 'Y' ? 15 : 30000;
    default: return 10000;
  }
}

// The switch and the slow setting take precedence over the filter. Otherwise the filter 1 code
// picks the time constant, and the table is not in order of speed: code 3 gives 2e-6, code 1 gives
// 5e-6.
double RsTauOf(bool on, bool slow, int32_t filter1) {
  if (!on) return 0;
  if (slow) return 1e-4;
  static const double kTau[4] = {1e-6, 5e-6, 1e-5, 2e-6};
  return kTau[std::clamp(filter1, 0, 3)];
}

int16_t DaOffsetFor() {
  return InCc() ? Scale().DaOffsetCC[S().CcGainIndex & 3] : Scale().DaOffsetVC;
}

int32_t AdOffsetCorrection() { return -int32_t(Scale().AdOffset); }

// Gain range 0 passes 100 times the current per volt, so with a CCStimScale of 1e-9 the result is
// 1e-7. Anything stored as a current must be reprogrammed when GainRange or CcRangeHigh changes.
double CcScale() {
  const double s = Scale().CCStimScale[S().CcRangeHigh ? 1 : 0];
  return S().GainRange == 0 ? s * 100 : s;
}

// The calibrated value is used with a board present and a nonzero StimScale, which also avoids the
// division by zero: 0.1 gives 10. The fallbacks 2 and 10 differ by the same 5 as RangeFactor.
double StimScaleDefault() {
  if (Boards::State() != 0 && Scale().StimScale != 0) return 1.0 / Scale().StimScale;
  return S().ExtStimRangeOn ? 2.0 : 10.0;
}

double RangeFactor(bool on) { return on ? 5.0 : 1.0; }

uint8_t ExtStimStateOf() {
  const KorvState& s = S();
  if (s.TestMode == 3) return 1;
  return (InCc() ? s.CcExtStimScale : s.ExtStimScale) != 0 ? 2 : 0;
}

void UpdateCcGainIndex() {
  const KorvStorage::WriteLock lock;
  KorvState& s = S();
  // Outside current clamp the index stays as SetCcGain stored it. In current clamp it follows the
  // hardware: indices 2 and 3 belong to gain range 0, and odd indices to the high current range.
  if (!InCc()) return;
  if (s.GainRange != 0)
    s.CcGainIndex = s.CcRangeHigh ? 1 : 0;
  else
    s.CcGainIndex = s.CcRangeHigh ? 3 : 2;
}

// Clamp mode.

void SetModeInputs(int32_t range, int32_t mode) {
  const KorvStorage::WriteLock lock;
  // Gain range 0 passes true to both paths. In the other ranges the path of the active mode gets
  // false and the other one true.
  Korv4Board::SetCcRangePath(!(mode == 2 && range != 0));
  Korv4Board::SetVcRangePath(!(mode != 2 && range != 0));
}

void SetClampMode(bool cc) {
  const KorvStorage::WriteLock lock;
  // The order is mirrored: entering current clamp sets the input paths before the mode bits,
  // leaving it sets them after.
  if (cc) {
    SetModeInputs(S().GainRange, 2);
    Korv4Board::SetClampModeBits(true);
  } else {
    Korv4Board::SetClampModeBits(false);
    SetModeInputs(S().GainRange, 1);
  }
}

void SetMode(int32_t mode) {
  const KorvStorage::WriteLock lock;
  KorvState& s = S();
  MeasureSettings& m = Measure();
  if (mode < 0 || mode > 2) return RangeError();
  const int32_t b = s.Mode;
  // The live fraction is filed under the mode being left, before s.Mode changes, so that each mode
  // gets its own fraction back further down.
  if (b == 2)
    m.RsFractionCC = s.RsFraction;
  else
    m.RsFractionVC = s.RsFraction;
  // SetRsOn(false) also clears s.RsOn, so the SetRsOn(s.RsOn) near the end leaves compensation off
  // after a real mode change, unless the HasCc10 case sets the flag again.
  if (mode != b) {
    SetRsOn(false);
    if (b == 2) Korv4Board::SetCcRangeBits(0);
  }
  if (mode == 0) s.TestCap = 2;
  // Stored before the calls below because SetTestCap and SetGainRange read s.Mode to decide what
  // to send.
  s.Mode = uint8_t(mode);
  s.DaOffset = DaOffsetFor();
  SetTestCap(s.TestCap);
  if (mode != 2) {
    if (!Alt()) s.RsFraction = m.RsFractionVC;
    if (s.HasTrueCc) Korv4Board::SetLfvc(0);
    SetExtStimScale(s.ExtStimScale);
    if (s.HasCcFast) ProgramHolding(s.VHold);
    SetClampMode(false);
    SetStimFilter(s.StimFilter);
    ProgramHolding(s.VHold);
    SetFilter1(Alt() ? s.Filter1 : m.Filter1VC);
    // ProgramLeak writes the realised value back through its argument; the copy protects the
    // stored GLeak.
    double leak = s.GLeak;
    ProgramLeak(leak);
    if (b == 2) SetCSlowRange(s.CSlowRangeVC);
    Korv4Board::SetVcBit(true);
  } else {
    // Without HasCc10 current clamp runs in gain range 1. With it ranges 0 and 1 are kept, and 2
    // falls back to 1.
    int32_t d = s.HasCc10 ? s.GainRange : 1;
    if (d == 2) d = 1;
    if (s.HasCc10) s.RsOn = 1;
    if (!Alt()) s.RsFraction = m.RsFractionCC;
    // Copied now because SetCSlowRange(0) below overwrites CSlowRange; the other branch reads the
    // copy when current clamp is left.
    s.CSlowRangeVC = s.CSlowRange;
    Korv4Board::SetRsOn(false);
    Korv4Board::SetStimFilter(false);
    SetGainRange(d);
    SetCSlowRange(0);
    // In current clamp SetFilter1 replaces this code with its own choice from CcGainIndex, so the
    // call has to follow SetGainRange, which updates that index.
    SetFilter1(2);
    // Must come after SetGainRange, which programs the stored leak again. Only the hardware goes
    // to zero; GLeak keeps its setting for voltage clamp.
    double leak = 0;
    ProgramLeak(leak);
    SetCFastInCc(s.CFastInCc);
    SetClampMode(true);
    Korv4Board::SetVcBit(false);
    SetCcRange(s.CcRangeHigh, true);
    SetCcExtStimScale(s.CcExtStimScale);
    SetLfvcTarget(s.LfvcVMemb);
  }
  SetLfvc(s.Lfvc);
  ProgramCFast(s.CFast1, s.CFast2);
  SetRsSlow(s.RsSlow);
  SetRsFraction(s.RsFraction);
  SetRsOn(s.RsOn);
  s.ExtStimState = ExtStimStateOf();
  if (mode != 0) ResetRoutes();
}

// Gain.

void SetGainRange(int32_t r) {
  const KorvStorage::WriteLock lock;
  KorvState& s = S();
  if (r < 0 || r > 2) return RangeError();
  // Unavailable ranges are replaced without an error. With extended C-fast, a request for range 2
  // keeps the present range, or takes 1 if the present one is 2.
  if (!Alt()) {
    if (InCc() && !s.HasCc10 && r == 0) r = 1;
    if (r == 2 && InCc()) r = 1;
    if (s.CFastExtended && !IsOptionY() && r == 2) r = s.GainRange == 2 ? 1 : s.GainRange;
  }
  s.GainRange = uint8_t(r);
  const ScaleRange& g = Scale().Ranges[r];
  Korv4Board::SetRangeDacB(g.Dac12Reg18);
  Korv4Board::SetRangeDacC(g.Dac12Reg19);
  Korv4Board::SetRangeDacA(g.Dac12Reg17);
  Korv4Board::SetGainTrimsA(g.Dac8Reg1, g.Dac8Reg0);
  Korv4Board::SetGainTrimsB(g.Dac8Reg3, g.Dac8Reg2);
  Korv4Board::SetRangeSwitchA(g.SwitchBitsA);
  Korv4Board::SetRangeSwitchC(g.SwitchBitsC);
  // For range 0 the input paths change before range switch B, for the other ranges after it (see
  // below).
  if (r == 0) SetModeInputs(0, s.Mode);
  // The range bits B are set directly on every change, with the Rs switch held off meanwhile.
  const bool rsOn = s.RsOn;
  // SetRsOn(false) clears s.RsOn as well, hence the saved copy that is put back after the switch.
  SetRsOn(false);
  Korv4Board::SetRangeSwitchB(g.SwitchBitsB);
  SetRsOn(rsOn);
  if (r != 0) SetModeInputs(r, s.Mode);
  s.DaOffset = DaOffsetFor();
  s.Gain = GainOf(r, s.GainStep);
  // From here on, settings whose DAC scale depends on the gain range are sent again: the offset
  // has a correction per range, and the leak and series-resistance scales contain the range gain.
  SetOffset(s.VOffset);
  SetLeak(s.GLeak);
  if (Alt())
    SetRsResistance(s.RsResistance);
  else
    SetRsFraction(s.RsFraction);
  SetRsOn(s.RsOn);
  UpdateCcGainIndex();
  Korv4Board::SetCcGainDac(Scale().CCGainDac[s.CcGainIndex & 3]);
  // CcScale changes by 100 between range 0 and the others, so the same holding current needs
  // another DAC voltage.
  if (InCc())
    SetCcHold(s.CcHold);
  else
    ProgramHolding(s.VHold);
}

void SetGainStep(int32_t step) {
  const KorvStorage::WriteLock lock;
  KorvState& s = S();
  if (step < 0 || step > 5) return RangeError();
  Korv4Board::SetGainStepBits(kStepFactors[step]);
  s.GainStep = uint8_t(step);
  s.Gain = GainOf(s.GainRange, step);
}

// Filters.

void SetFilter1(int32_t code) {
  const KorvStorage::WriteLock lock;
  KorvState& s = S();
  // The caller's code does not count in current clamp: CcGainIndex 2 and 3 get code 1, the others
  // code 2.
  if (InCc()) code = s.CcGainIndex == 2 || s.CcGainIndex == 3 ? 1 : 2;
  if (code < 0 || code > 3) return RangeError();
  // Codes 1 and 3 send the same bits here, so only SelectFilter1 tells them apart.
  static const int32_t kFlags[4] = {0, 2, 1, 2};
  Korv4Board::SelectFilter1(code);
  Korv4Board::SetFilter1Bits(kFlags[code]);
  s.Filter1 = uint8_t(code);
  s.Filter1Frequency = Filter1Freq(code);
  // Remembered outside current clamp only, so that SetMode can bring the voltage-clamp filter
  // back.
  if (!InCc()) Measure().Filter1VC = uint8_t(code);
}

void ResolveFilter2Kind(int32_t& kind, int32_t& effective, int32_t& voltageKind) {
  const KorvStorage::WriteLock lock;
  KorvState& s = S();
  // On return kind is the setting to store, effective the kind acting on the current signal and
  // voltageKind the one acting on the voltage signal; 2 means bypassed. As one filter serves both,
  // kinds 3 and 4 bypass it for the current. They fall back to 0 without the external stimulus
  // range or with mux 11.
  if (s.HasVFilter) {
    int32_t path = 0;
    if (!s.HasExtStimRange || s.Mux == 11) {
      if (kind == 3 || kind == 4) kind = 0;
      effective = voltageKind = kind;
    } else if (kind == 3 || kind == 4) {
      effective = 2;
      voltageKind = kind;
      path = 2;
    } else {
      effective = kind;
      voltageKind = 2;
    }
    SetStimPath(path);
    Korv4Board::SetFilter2Bypass(effective == 2);
    return;
  }
  // Bypass is not offered without the voltage filter, so a request for 2 keeps the present kind.
  // Callers must therefore store Filter2Kind after this call, not before.
  if (kind == 2) kind = s.Filter2Kind;
  if (kind > 1) kind = Measure().LastFilter2Kind >= 2 ? Measure().LastFilter2Kind : 0;
  effective = voltageKind = kind;
}

void ProgramFilter2(double& frequency, int32_t kind) {
  const KorvStorage::WriteLock lock;
  const FilterCalEntry* e = FilterEntry(kind);
  if (!std::isfinite(frequency)) return RangeError();
  frequency = std::max(frequency, 100.0);
  if (!e) return;
  const bool corrected = S().FilterCalKind <= 1;
  // The quadratic term bends the frequency to the filter's response: 10000 becomes 15000, which
  // gives code 150 with a factor of 0.01. The square root below is the exact inverse and turns
  // 15000 back into 10000.
  double a = corrected ? frequency + 5e-5 * frequency * frequency : frequency;
  int32_t stageA = ToDac(8, a, e->FactorA);
  const int32_t stageB = ToDac(8, a, e->FactorB);
  // Clipping in stage B lowers a, so stage A is computed again to match. With factors 0.01417 and
  // 0.01589, 12000 Hz gives a = 19200; B limits it to about 16048 (code 255), A drops from 255 to
  // 227, and the reported frequency is about 10517 Hz.
  if (stageB == 255) stageA = ToDac(8, a, e->FactorA);
  frequency = corrected ? (std::sqrt(2e-4 * a + 1) - 1) / 1e-4 : a;
  Korv4Board::SetButterworth(e->SwitchBit != 0);
  Korv4Board::SetFilter2DacsA(stageA);
  Korv4Board::SetFilter2DacsB(stageB);
}

void SetFilter2Frequency(double f) {
  const KorvStorage::WriteLock lock;
  KorvState& s = S();
  int32_t kind = s.Filter2Kind, effective = 0, voltage = 0;
  ResolveFilter2Kind(kind, effective, voltage);
  s.Filter2Kind = uint8_t(kind);
  // With the filter bypassed or lent to the voltage signal, the requested frequency is dropped and
  // Filter2Frequency keeps its old value.
  if (effective == 0 || effective == 1) {
    ProgramFilter2(f, kind);
    Measure().LastFilter2Kind = uint8_t(kind);
    s.Filter2Frequency = f;
  }
  UpdateBandwidth();
}

void SetFilter2Kind(int32_t kind) {
  const KorvStorage::WriteLock lock;
  KorvState& s = S();
  if (kind < 0 || kind > 4) return RangeError();
  int32_t effective = 0, voltage = 0;
  ResolveFilter2Kind(kind, effective, voltage);
  // ProgramFilter2 gets the stored field by reference, so the frequency in the record is corrected
  // to the realised one.
  if (effective == 0 || effective == 1)
    ProgramFilter2(s.Filter2Frequency, kind);
  else if (voltage == 3 || voltage == 4)
    ProgramFilter2(s.VFilterFrequency, kind);
  s.Filter2Kind = uint8_t(kind);
  UpdateBandwidth();
  UpdateVFilterBandwidth();
}

void SetVFilterFrequency(double f) {
  const KorvStorage::WriteLock lock;
  KorvState& s = S();
  int32_t kind = s.Filter2Kind, effective = 0, voltage = 0;
  ResolveFilter2Kind(kind, effective, voltage);
  s.Filter2Kind = uint8_t(kind);
  // If the filter is not on the voltage signal, the request is stored unprogrammed; SetFilter2Kind
  // applies it once kind 3 or 4 is chosen.
  if (voltage == 3 || voltage == 4) ProgramFilter2(f, kind);
  s.VFilterFrequency = f;
  UpdateVFilterBandwidth();
}

void SetBandwidth(double b) {
  const KorvStorage::WriteLock lock;
  const KorvState& s = S();
  if (s.Mux != 11) {
    // The filters in series obey 1/B² = 1/F² + 1/G², solved here for filter 2: F = 10000 and B =
    // 6000 give G = 7500. A bandwidth at or above F would make the root invalid, so it asks for
    // 1e6, which ProgramFilter2 clips to the highest setting.
    const double F = s.Filter1Frequency;
    if (b >= F)
      b = s.Filter1 == 3 && IsOptionY() ? 100 : 1e6;
    else if (b < 100)
      b = 100;
    else
      b = s.Filter2Kind == 2 ? 0 : std::sqrt(1 / (1 / (b * b) - 1 / (F * F)));
  }
  SetFilter2Frequency(b);
}

void UpdateBandwidth() {
  const KorvStorage::WriteLock lock;
  KorvState& s = S();
  const double F = s.Filter1Frequency, G = s.Filter2Frequency;
  // Mux 11 reports filter 2 alone, without filter 1 in series, which is why SetMux calls this
  // method.
  if (s.Mux == 11)
    s.Filter2Bandwidth = G;
  else if (s.Filter1 == 3 && IsOptionY())
    s.Filter2Bandwidth = 15;
  else if (s.Filter2Kind != 0 && s.Filter2Kind != 1)
    s.Filter2Bandwidth = F;
  else
    s.Filter2Bandwidth = 1 / std::sqrt(1 / (F * F) + 1 / (G * G));
}

void UpdateVFilterBandwidth() {
  const KorvStorage::WriteLock lock;
  KorvState& s = S();
  s.VFilterBandwidth = s.Filter2Kind == 3 || s.Filter2Kind == 4 ? s.VFilterFrequency : 100000;
}

void SetStimFilter(bool on) {
  const KorvStorage::WriteLock lock;
  KorvState& s = S();
  // In current clamp only the record changes; SetMode passes StimFilter to the board on return to
  // voltage clamp.
  if (!InCc()) Korv4Board::SetStimFilter(on);
  s.StimFilter = on;
  s.StimFilterFrequency = on ? 10000 : 100000;
}

// Stimulus.

void ProgramExtStim(double& x) {
  const KorvStorage::WriteLock lock;
  const KorvState& s = S();
  if (!std::isfinite(x)) x = 0;
  x = std::clamp(x, -10.0, 10.0);
  Korv4Board::SetExtStimOn(x != 0 && s.Mode != 0);
  Korv4Board::SetExtStimRouting(x == 0 ? 0 : s.TestMode == 3 ? 2 : 1);
  const double slope = Scale().ExtStimSlope, zero = Scale().ExtStimZero;
  // The two DACs are chosen so that main = slope * second * x + zero, with second at 255 while
  // main fits. With slope -10 and zero 128, x = 0.02 gives main 77. For x = 0.1 main would be
  // -127, so it is held at 0 and second falls to 128.
  const double d = slope * 255 * x + zero;
  double main = d, second = 255;
  if (d > 255.5) {
    main = 255;
    second = (255 - zero) / (slope * x);
  } else if (d < 0) {
    main = 0;
    second = -zero / (slope * x);
  }
  Korv4Board::SetExtStimDacs(ToDac(8, main, 1), ToDac(8, second, 1));
}

void SetExtStimScale(double x) {
  const KorvStorage::WriteLock lock;
  KorvState& s = S();
  // ProgramExtStim limits x to -10..10 through the reference, so outside current clamp the stored
  // value is the limited one.
  if (!InCc()) ProgramExtStim(x);
  s.ExtStimScale = x;
  s.ExtStimState = ExtStimStateOf();
}

void SetCcExtStimScale(double x) {
  const KorvStorage::WriteLock lock;
  KorvState& s = S();
  // x is a current per volt and v the bare factor for the DACs; a zero unit switches the input off
  // instead of dividing by it. With HasCc10 the factor cannot be graded: it is either 0 or 1 /
  // CcStimScale, so CcExtStimScale ends up as 0 or CcScale().
  const double unit = CcScale() * s.CcStimScale;
  double v = unit != 0 ? x / unit : 0;
  if (s.HasCc10) v = std::fabs(v) < 1e-4 || s.CcStimScale == 0 ? 0 : 1 / s.CcStimScale;
  if (InCc()) ProgramExtStim(v);
  s.CcExtStimScale = unit * v;
  s.ExtStimState = ExtStimStateOf();
}

void SetExternalStimulus(double x, int32_t kind) {
  const KorvStorage::WriteLock lock;
  KorvState& s = S();
  // Kind 1 needs a multi-amplifier; without one it is treated as off, as are unknown kinds.
  if (kind > 2 || kind < 0 || (kind == 1 && !s.MultiAmplifier)) kind = 0;
  if (kind != 0) {
    SetTestMode(kind == 1 ? 3 : 0);
    if (InCc())
      SetCcExtStimScale(x * CcScale());
    else
      SetExtStimScale(x);
  } else {
    SetTestMode(0);
    // Both scales are cleared because each setter reaches the hardware only in its own clamp mode.
    SetExtStimScale(0);
    SetCcExtStimScale(0);
  }
  s.ExtStimState = ExtStimStateOf();
}

void SetTestMode(int32_t t) {
  const KorvStorage::WriteLock lock;
  KorvState& s = S();
  // The paths go back to neutral first, so changing from one test mode to another cannot leave two
  // of them switched on.
  Korv4Board::SetExtStimRouting(s.ExtStimScale != 0 ? 1 : 0);
  Korv4Board::SetTestPathA(false);
  Korv4Board::SetTestPathB(false);
  SetTestCap(s.TestCap);
  switch (t) {
    case 0: break;
    case 1: Korv4Board::SetTestPathA(true); break;
    case 2: Korv4Board::SetTestPathB(true); break;
    case 3: Korv4Board::SetExtStimRouting(2); break;
    case 4:
      // Set ahead of the common assignment because SetTestCap reads TestMode to choose bits A.
      s.TestMode = 4;
      SetTestCap(s.TestCap);
      break;
    default: return RangeError();
  }
  s.TestMode = uint8_t(t);
  s.ExtStimState = ExtStimStateOf();
}

void SetTestCap(int32_t c) {
  const KorvStorage::WriteLock lock;
  KorvState& s = S();
  // Outside mode 0 the capacitor bits are held at zero and c is merely recorded.
  if (s.Mode != 0) {
    Korv4Board::SetTestCapBitsA(0);
    Korv4Board::SetTestCapBitsB(0);
    s.TestCap = uint8_t(c);
    return;
  }
  int32_t a = s.TestMode == 4 ? 1 : 2, b = 0;
  bool send = true;
  switch (c) {
    case 0: a = b = 0; break;
    case 2: b = 1; break;
    case 3:
      // Capacitor 3 is not used in gain range 2; setting 2 takes its place, in the record too.
      if (s.GainRange == 2) {
        c = 2;
        b = 1;
      } else {
        b = 2;
      }
      break;
    default:
      RangeError();
      send = false;
      break;
  }
  if (send) {
    Korv4Board::SetTestCapBitsA(a);
    Korv4Board::SetTestCapBitsB(b);
  }
  s.TestCap = uint8_t(c);
}

void SetStimPath(int32_t p) {
  const KorvStorage::WriteLock lock;
  if (p < 0 || p > 2) return RangeError();
  Korv4Board::SetStimPathBits(p == 0, p == 1, p == 2);
  Korv4Board::SetStimPathDac(p == 2 ? Scale().CFastDac8Mode2 : Scale().CFastDac8Normal);
  S().StimPath = uint8_t(p);
}

void SetExtStimRange(bool on) {
  const KorvStorage::WriteLock lock;
  KorvState& s = S();
  if (!s.HasExtStimRange) on = false;
  // Set first, since StimScaleDefault and UpdateVmonFactors read this flag.
  s.ExtStimRangeOn = on;
  s.StimScale = StimScaleDefault();
  UpdateVmonFactors();
  // Switching on programs the resistance before the range switch, switching off after it.
  if (on || Desc().ExtStimRangeFixed) {
    SetRsResistance(s.RsResistance);
    Korv4Board::SetExtStimRange(true);
  } else {
    Korv4Board::SetExtStimRange(false);
    SetRsResistance(s.RsResistance);
  }
  SetLeak(s.GLeak);
}

bool ToggleExtStimRange(bool (*loadScale)()) {
  const KorvStorage::WriteLock lock;
  KorvState& s = S();
  if (!s.HasExtStimRange) return true;
  const bool next = !s.ExtStimRangeOn;
  // The C-fast range follows the external stimulus range, so both are brought to the same setting
  // here.
  if (next != (s.CFastExtended != 0)) ToggleCFastRange();
  SetExtStimRange(next);
  // A failed load returns with the new range already set but without the re-application below.
  if (Boards::State() != 0 && loadScale && !loadScale()) return false;
  ApplyAllAndRoute();
  return true;
}

void SetVmon100(bool on) {
  const KorvStorage::WriteLock lock;
  KorvState& s = S();
  if (!s.HasVmon100)
    on = false;
  else
    Korv4Board::SetVmon100(on);
  s.Vmon100 = on;
  UpdateVmonFactors();
}

double UpdateVmonFactors() {
  const KorvStorage::WriteLock lock;
  KorvState& s = S();
  if (s.Vmon100) {
    s.VmonScale = Scale().VmonScale;
    s.VmonOffset = Scale().VmonOffset * Scale().VmonScale;
  } else {
    s.VmonScale = 0.1;
    s.VmonOffset = 0;
  }
  // The larger range multiplies both factors by 5: without Vmon100 the scale 0.1 becomes 0.5.
  const double f = RangeFactor(s.ExtStimRangeOn || Desc().ExtStimRangeFixed);
  s.VmonScale *= f;
  s.VmonOffset *= f;
  return s.VmonOffset;
}

void SetMux(int32_t code) {
  const KorvStorage::WriteLock lock;
  if (code < 0 || code > 15) return RangeError();
  Korv4Board::SetMux(code);
  S().Mux = uint8_t(code);
  UpdateBandwidth();
}

void SetOption0Switch(bool on) {
  const KorvStorage::WriteLock lock;
  // The field stays 0, so that a whole-state re-application switches the option off.
  if (Desc().OptionBits & 1) Korv4Board::SetSwitch39Bit1(on);
}

void SetOptionY(bool on, int32_t dac) {
  const KorvStorage::WriteLock lock;
  KorvState& s = S();
  if (IsOptionY()) {
    dac = std::clamp(dac, 0, 4095);
    Korv4Board::SetOptionYSwitch(on);
    Korv4Board::SetOptionYDac(dac);
  } else {
    on = false;
    dac = 0;
  }
  s.OptionYSwitch = on;
  s.OptionYDac = int16_t(dac);
}

void SetElectrodeMode(bool on) {
  const KorvStorage::WriteLock lock;
  KorvState& s = S();
  if (!s.HasElectrodeMode)
    on = false;
  else
    Korv4Board::SetElectrodeMode(on);
  s.ElectrodeMode = on;
}

// Holding and offset.

void ProgramHolding(double& x) {
  const KorvStorage::WriteLock lock;
  KorvState& s = S();
  // x is in volts at the pipette, or in units of CcScale in current clamp where the factor is
  // fixed at 10. The DA offset is kept in counts and is divided by counts per volt before it is
  // added.
  const double d = InCc() ? 10.0 : s.StimScale;
  if (d == 0 || !std::isfinite(d) || !std::isfinite(x)) return RangeError();
  const int32_t channel = std::clamp<int32_t>(s.StimDa, 0, Boards::kDaChannels - 1);
  const double perVolt = Boards::Params().daScale[channel];
  const double o = perVolt != 0 ? s.DaOffset / perVolt : 0.0;
  double v = d * x + o;
  const int16_t code = Boards::VoltsToDac(channel, v);
  // Undoes scaling and offset on v as VoltsToDac left it, so the caller stores that value.
  x = (v - o) / d;
  // The route setting is saved around SetDac and put back afterwards.
  const bool routeAOff = s.RouteAOff;
  ADInit::SetDac(channel, code, false);
  SetRouteAOff(routeAOff);
  KorvSelector::FollowHolding(x);
}

void SetHolding(double x) {
  const KorvStorage::WriteLock lock;
  KorvState& s = S();
  // In current clamp the voltage is only remembered, and SetMode programs it on return to voltage
  // clamp.
  if (!InCc()) {
    if (s.SelectorPosition > 0) x = std::clamp(x, -2.047, 2.048);
    ProgramHolding(x);
  }
  s.VHold = s.VHoldSet = x;
}

void SetOffset(double x) {
  const KorvStorage::WriteLock lock;
  KorvState& s = S();
  const double counts = Scale().HoldingDacScale;
  if (counts == 0 || !std::isfinite(counts) || !std::isfinite(x)) return RangeError();
  // The DAC's zero lies inside its range: 2048 / 10240 = 0.2, so an offset of 0 gives code 2048
  // and 0.05 gives 2560. An offset of 0.3 would need 5120; it is clipped to 4095, and about 0.2 is
  // stored.
  const double extra = Scale().HoldingDacZero / counts + Scale().HoldingOffset[std::clamp<int32_t>(s.GainRange, 0, 2)];
  double v = x + extra;
  Korv4Board::SetOffsetDac(ToDac(12, v, counts));
  s.VOffset = v - extra;
  KorvSelector::FollowHolding(s.VHold);
}

void SetLiquidJunction(double x) {
  const KorvStorage::WriteLock lock;
  KorvState& s = S();
  // Takes the old junction potential out of the offset and puts the new one in: offset 0.02 with
  // the junction going from 0.01 to 0.015 becomes 0.025.
  SetOffset(s.VOffset + x - s.LiquidJunction);
  s.LiquidJunction = x;
}

// Current clamp.

void SetCcRange(int32_t high, bool withHold) {
  const KorvStorage::WriteLock lock;
  KorvState& s = S();
  if (high < 0 || high > 1) return RangeError();
  if (high == 0 && !s.HasCc01)
    high = 1;
  else if (high == 1 && !s.HasCc1)
    high = 0;
  const int32_t flags = high ? 3 : 2;
  if (!InCc()) {
    // With default scales the high range passes ten times the current per volt. Going high, the
    // voltage is therefore reduced before the range bits switch; going low, the bits switch first.
    // Either way the holding current does not jump tenfold in between. CcRangeHigh is set before
    // the recalculation because CcScale reads it.
    Korv4Board::SetCcRangeBits(flags);
  } else if (high == 1) {
    s.CcRangeHigh = 1;
    SetCcExtStimScale(s.CcExtStimScale);
    if (withHold) SetCcHold(s.CcHold);
    Korv4Board::SetCcRangeBits(flags);
  } else {
    Korv4Board::SetCcRangeBits(flags);
    s.CcRangeHigh = 0;
    SetCcExtStimScale(s.CcExtStimScale);
    if (withHold) SetCcHold(s.CcHold);
  }
  s.CcRangeHigh = uint8_t(high);
  s.DaOffset = DaOffsetFor();
  UpdateCcGainIndex();
  Korv4Board::SetCcGainDac(Scale().CCGainDac[s.CcGainIndex & 3]);
}

void SetCcGain(int32_t g) {
  const KorvStorage::WriteLock lock;
  KorvState& s = S();
  if (g < 0 || g > 3) return RangeError();
  // These fallbacks build on each other: a gain of 2 or 3 without HasCc10 becomes 1, which without
  // HasCc1 becomes 0.
  if ((g == 3 || g == 2) && !s.HasCc10) g = 1;
  if (g == 1 && !s.HasCc1) g = 0;
  if (g == 0 && !s.HasCc01) g = 1;
  if (InCc()) {
    auto range = [&s](int32_t r) {
      if (s.GainRange != r) SetGainRange(r);
    };
    auto cc = [&s](int32_t h) {
      if (s.CcRangeHigh != h) SetCcRange(h, true);
    };
    switch (g) {
      case 1: range(1), cc(1); break;
      case 2: cc(0), range(0); break;
      case 3: cc(1), range(0); break;
      default: cc(0), range(1); break;
    }
    UpdateCcGainIndex();
    Korv4Board::SetCcGainDac(Scale().CCGainDac[s.CcGainIndex & 3]);
    return;
  }
  // Outside current clamp the choice is just stored; GainRange stays as it is.
  static const uint8_t kHigh[4] = {0, 1, 0, 1};
  s.CcRangeHigh = kHigh[g];
  s.CcGainIndex = uint8_t(g);
}

void SetCcHold(double i) {
  const KorvStorage::WriteLock lock;
  KorvState& s = S();
  const double c = CcScale();
  if (c == 0 || !std::isfinite(c) || !std::isfinite(i)) return RangeError();
  // With a scale of 1e-9, a current of 1e-10 becomes 0.1, which ProgramHolding multiplies by 10 to
  // get 1 V. The value it hands back is stored as the realised current.
  double v = i / c;
  if (InCc()) ProgramHolding(v);
  s.CcHold = v * c;
}

}  // namespace KorvControl
