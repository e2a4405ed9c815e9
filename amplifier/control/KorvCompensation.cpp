// Control model: C-fast, C-slow and series conductance, series-resistance compensation, leak,
// the low-frequency voltage clamp and the mode-switch command streams.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "amplifier/control/Korv4Board.h"
#include "amplifier/control/Korv4Defs.h"
#include "amplifier/control/Korv4State.h"
#include "amplifier/control/KorvControl.h"
#include "amplifier/control/KorvControlInternal.h"
#include "base/ScalarMath.h"
#include "interfaces/QUIBCache.h"

namespace KorvControl {

using namespace detail;

namespace {

int32_t CSlowRangeIndex() { return std::clamp<int32_t>(S().CSlowRange, 0, 3); }

// Re-sends every register whose shadow differs from the kept image, after restoring it.
void RestoreRegisters(const uint16_t* kept) {
  uint16_t* shadow = KorvStorage::Registers();
  for (int32_t r = 0; r < Korv4Defs::kRegisters; ++r) {
    // Unchanged registers are skipped, which keeps the number of words sent small.
    if (shadow[r] == kept[r]) continue;
    switch (Korv4Board::RegisterKind(r)) {
      case Korv4Defs::kDac8: Korv4Board::WriteDac8(r, kept[r]); break;
      case Korv4Defs::kDac12: Korv4Board::WriteDac12(r, kept[r]); break;
      default:
        shadow[r] = kept[r];
        // Both halves of a switch pair are put back before the one send, so the partner already
        // matches when the loop reaches it and is not sent again.
        shadow[r ^ 1] = kept[r ^ 1];
        Korv4Board::SendSwitch(r);
        break;
    }
  }
}

// Collects the words of a mode switch in the command cache (cache mode on while it runs). A
// refused stream must not leave the other mode's words behind: the cache is emptied and the
// registers of the kept mode are sent again, so that shadow, record and amplifier agree.
template <typename Build>
bool CollectSwitch(uint16_t* stream, int32_t offset, int32_t length, std::string& msg, Build build) {
  const bool cache = QUIBCache::CacheMode(), tracking = QUIBCache::Tracking();
  // Words already waiting go out first, so the stream will hold nothing but the mode switch.
  // Registers and state are copied after that and before build changes them.
  QUIBCache::Flush();
  QUIBCache::SetMode(true, tracking);
  uint16_t kept[Korv4Defs::kRegisters];
  std::memcpy(kept, KorvStorage::Registers(), sizeof kept);
  const KorvState keptState = S();
  const int32_t latency = build();
  const bool ok = CopyModeStream(stream, offset, length, msg, latency);
  if (!ok) {
    QUIBCache::Clear();
    // The state is put back before the registers are sent again. On success this step is skipped,
    // and build itself has restored the fields it borrowed.
    S() = keptState;
    RestoreRegisters(kept);
  }
  QUIBCache::SetMode(cache, tracking);
  return ok;
}

int32_t CachedWords() {
  int32_t n = 0;
  const uint16_t* words = nullptr;
  uint16_t rest = 0;
  return QUIBCache::GetCommandStream(n, words, rest);
}

}  // namespace

// C-fast.

double CFastInjection() {
  const ScaleRecord& sc = Scale();
  // With injection values 1e-12 and 1e-11 this gives 1e-12 normally and about 7.67e-12 in the
  // extended range. A change of range thus changes the DAC code for the same capacitance, and
  // C-fast must be programmed again.
  return S().CFastExtended ? sc.CSlowInjection[2] + 0.6666666666700001 * sc.CSlowInjection[3]
                           : sc.CSlowInjection[2];
}

void ProgramCFast1(double& c) {
  const KorvStorage::WriteLock lock;
  const double injection = CFastInjection();
  if (injection == 0) return RangeError();
  OffsetRangeTable& t = Scale().CFastTable1;
  // With scale 170.667 and injection 1e-12, a request of 1e-12 F gives 170.667, so code 171 in
  // range 0, and c returns as about 1.002e-12. A refused lookup leaves c as requested and sends
  // nothing.
  if (!Korv4State::OffsetLookup(c, Scale().CFastDacScale / injection, t)) return;
  Korv4Board::SetCFast1Dac(t.ChosenDac);
  Korv4Board::SetCFast1Range(t.ChosenCode);
}

void ProgramCFast2(double& c) {
  const KorvStorage::WriteLock lock;
  const double injection = CFastInjection();
  if (injection == 0) return RangeError();
  OffsetRangeTable& t = Scale().CFastTable2;
  if (!Korv4State::OffsetLookup(c, Scale().CFastDacScale / injection, t)) return;
  Korv4Board::SetCFast2Range(t.ChosenCode);
  Korv4Board::SetCFast2Dac(t.ChosenDac);
}

void ProgramCFast(double a, double b) {
  const KorvStorage::WriteLock lock;
  KorvState& s = S();
  double c = 0, d = 0;
  // In current clamp 6e-13 F in total is left uncompensated, split in proportion: 4e-12 and 2e-12
  // are lowered by 4e-13 and 2e-13. The shares are added back before storing, so the record keeps
  // the full capacitance.
  if (InCc() && a + b > 0) {
    c = 6e-13 * a / (a + b);
    d = 6e-13 - c;
  }
  double x = a - c, y = b - d;
  ProgramCFast1(x);
  ProgramCFast2(y);
  s.CFast1 = x + c;
  s.CFast2 = y + d;
}

void SetCFast1(double c) {
  const KorvStorage::WriteLock lock;
  ProgramCFast1(c);
  S().CFast1 = c;
}

void SetCFast2(double c) {
  const KorvStorage::WriteLock lock;
  ProgramCFast2(c);
  S().CFast2 = c;
}

// The effective time constant: only part b passes through t, so t is weighted with b's share of
// the total.
double CFastTauOf(double a, double b, double t) { return a + b <= 0 ? 0 : t * b / (a + b); }

int32_t TauStep(double t) {
  // Picks the first step not shorter than t: with steps of 5e-7, 1.2e-6 gives index 2 (1.5e-6).
  // The factor 1.000001 matches the one in SetCFastTau, so a stored CFastTau fed back finds the
  // same step. Longer times, and NaN, end at 15.
  for (int32_t i = 0; i < 15; ++i)
    if (t <= 1.000001 * Scale().CFastTau[i]) return i;
  return 15;
}

void SetCFastTau(double t) {
  const KorvStorage::WriteLock lock;
  const int32_t i = TauStep(t);
  Korv4Board::SetCFastTau(i);
  S().CFastTau = 1.000001 * Scale().CFastTau[i];
}

void SetCFastFromTau(double te) {
  const KorvStorage::WriteLock lock;
  KorvState& s = S();
  const double total = s.CFast1 + s.CFast2;
  // Keeps the total and the effective time constant while the real one snaps to a step. With 2e-12
  // in both parts and te = 6e-7, the wanted 1.2e-6 becomes 1.5e-6; CFast2 is then reduced to
  // 1.6e-12 and CFast1 takes the other 2.4e-12, which gives 6e-7 again.
  const double x = te * total;
  if (total <= 0)
    SetCFastTau(0);
  else
    SetCFastTau(x / s.CFast2);
  const double T = s.CFastTau;
  if (T > 0 && std::isfinite(x / T))
    ProgramCFast(total - x / T, x / T);
  else
    ProgramCFast(total, 0);
}

void SetCFastTotal(double x) {
  const KorvStorage::WriteLock lock;
  KorvState& s = S();
  const double L = s.CFastExtended ? 2e-10 : 1.59e-11;
  if (!std::isfinite(x)) return RangeError();
  x = std::min(x, L);
  const double sum = s.CFast1 + s.CFast2;
  // The present split is kept; with CFast1 at 0 or an empty total both parts get half.
  const double share = s.CFast1 > 0 && sum > 0 ? s.CFast2 / sum : 0.5;
  s.CFast2 = share * x;
  s.CFast1 = x - share * x;
  const double te = CFastTauOf(s.CFast1, s.CFast2, s.CFastTau);
  SetCFastFromTau(te);
  const double realised = s.CFast1 + s.CFast2;
  // A part that reached the end of its table leaves the sum short. If more than 0.5 % is missing
  // and x is not close to the limit, half the shortfall goes to each part and one more attempt is
  // made with a shifted time constant, downwards if the last step is already in use.
  if (x > 1.005 * realised && x < 0.9 * L) {
    const double half = (x - realised) / 2;
    s.CFast1 += half;
    s.CFast2 += half;
    SetCFastFromTau(TauStep(s.CFastTau) > 14 ? te - 5.500000000000002e-7 : te + 5.500000000000002e-7);
  }
}

void SetCFastRange(bool on) {
  const KorvStorage::WriteLock lock;
  KorvState& s = S();
  if (!s.HasExtendedCFast) on = false;
  // Tested last, so a fixed extended range wins over a missing HasExtendedCFast.
  if (Desc().CFastExtendedFixed) on = true;
  Korv4Board::SetCFastExtended(on);
  s.CFastExtended = on;
}

void ToggleCFastRange() {
  const KorvStorage::WriteLock lock;
  KorvState& s = S();
  if (!s.HasExtendedCFast) return;
  SetCFastRange(!s.CFastExtended);
  // The injection value has changed, so the same capacitance needs new codes; the C-slow range
  // follows because 1 and 2 are not allowed in the extended range.
  SetCFastTotal(s.CFast1 + s.CFast2);
  SetCSlowRange(s.CSlowRange);
}

void SetCFastInCc(bool on) {
  const KorvStorage::WriteLock lock;
  KorvState& s = S();
  if (InCc()) {
    if (on) {
      ProgramCFast(s.CFast1, s.CFast2);
    } else {
      // Separate zeros go to the hardware, so CFast1 and CFast2 keep their settings.
      double zero1 = 0, zero2 = 0;
      ProgramCFast1(zero1);
      ProgramCFast2(zero2);
    }
  }
  s.CFastInCc = on;
}

void SetCcFast(bool on) {
  const KorvStorage::WriteLock lock;
  KorvState& s = S();
  if (!s.HasCcFast)
    on = false;
  else if (s.HasCc10)
    on = true;
  else
    Korv4Board::SetCcFastBit(on);
  s.CcFast = on;
}

// C-slow and series conductance.

void SetCSlowRange(int32_t r) {
  const KorvStorage::WriteLock lock;
  KorvState& s = S();
  if (r < 0 || r > 3) return RangeError();
  // The second rule acts on the result of the first: range 1 with extended C-fast becomes 3, and
  // in gain range 2 it then becomes 2.
  if (!Alt()) {
    if ((r == 1 || r == 2) && (s.CFastExtended || s.ExtStimRangeOn)) r = 3;
    if (r == 3 && s.GainRange == 2) r = 2;
  }
  static const int32_t kFlags[4] = {0, 4, 1, 2};
  Korv4Board::SetCSlowRangeBits(kFlags[r]);
  s.CSlowRange = uint8_t(r);
  // Both DAC scales contain the injection value of the range, so C-slow and series conductance are
  // programmed again, C-slow first because it limits the conductance.
  SetCSlow(s.CSlow);
  SetGSeries(s.GSeries);
}

void SetCSlow(double c) {
  const KorvStorage::WriteLock lock;
  KorvState& s = S();
  const int32_t range = CSlowRangeIndex();
  // Range 0 is off: the DAC is parked at 4080 and CSlow keeps its value for later.
  if (range == 0) {
    Korv4Board::SetCSlowDac(4080);
    return;
  }
  const ScaleRecord& sc = Scale();
  const double cmax = sc.CSlowFullScale[range];
  // The hardware works on the reciprocal, so a small capacitance needs a large code; the floor of
  // 1 % of full scale also prevents dividing by zero. In range 2 with default scales, 2e-12 F
  // gives 5e11 * 1e-8 = 5000, that is offset 2048 plus code 2952.
  double v = c < 0.01 * cmax ? 1 / (0.01 * cmax) : 1 / c;
  OffsetRangeTable& t = Scale().CSlowTable;
  if (!Korv4State::OffsetLookup(
          v, sc.CSlowDacScale * sc.CSlowInjection[range] * RangeFactor(s.ExtStimRangeOn), t))
    return;
  Korv4Board::SetCSlowRange(t.ChosenCode);
  Korv4Board::SetCSlowDac(t.ChosenDac);
  // Code 0 in range 0 would make v zero; 1e-6 F then stands for the unbounded result.
  if (v > 1e-18) {
    s.CSlow = 1 / v;
    // Keeps the time constant C/G at 5e-6 s or more: 2e-12 F allows at most 4e-7 S. Working on a
    // copy leaves the stored GSeries unchanged, whereas SetGSeries stores the limited value.
    double g = std::min(s.CSlow / 5e-6, s.GSeries);
    ProgramGSeries(g);
  } else {
    s.CSlow = 1e-6;
  }
}

void SetGSeries(double g) {
  const KorvStorage::WriteLock lock;
  KorvState& s = S();
  g = std::min(g, s.CSlow / 5e-6);
  ProgramGSeries(g);
  s.GSeries = g;
}

void ProgramGSeries(double& g) {
  const KorvStorage::WriteLock lock;
  const KorvState& s = S();
  const ScaleRecord& sc = Scale();
  const int32_t range = CSlowRangeIndex();
  double scale;
  if (range != 0) {
    // With 0.41 / 1e-12 = 4.1e11, a conductance of 1e-7 gives 41000. Factor 10 would still need
    // 4100, so factor 100 is taken with code 410. A zero injection value makes the scale infinite,
    // which FactorLookup refuses.
    scale = sc.GSeriesDacScale / sc.CSlowInjection[range] / RangeFactor(s.ExtStimRangeOn);
  } else {
    if (s.ExtStimRangeOn) return;
    scale = sc.GSeriesDacScale * 1e12;
  }
  FactorRangeTable& t = Scale().RSeriesTable;
  if (!Korv4State::FactorLookup(g, scale, t)) return;
  Korv4Board::SetGSeriesRange(t.ChosenCode);
  Korv4Board::SetGSeriesDac(t.ChosenDac);
}

void CSlowLimits(int32_t range, double& lower, double& gmax) {
  const KorvStorage::WriteLock lock;
  const ScaleRecord& sc = Scale();
  if (range >= 1 && range <= 3 && sc.CSlowFullScale[range] != 0) {
    // Asks for far more than the table can reach, so that the lookup clips and v returns as its
    // top. For range 2 with default scales that is 6.76e12, giving a lower limit of about 2.96e-13
    // F and 5.9e-8 S. The lookup also changes the Chosen fields and CurrentIndex of the shared
    // table, though nothing is sent.
    double v = 100 / sc.CSlowFullScale[range];
    if (Korv4State::OffsetLookup(v, sc.CSlowDacScale * sc.CSlowInjection[range], Scale().CSlowTable) &&
        v != 0) {
      lower = 2 / v;
      gmax = lower / 5e-6;
      return;
    }
  }
  lower = 0;
  gmax = 3.402823466385288e38;
}

// Series-resistance compensation.

void SetRsFractionDac(double f) {
  const KorvStorage::WriteLock lock;
  KorvState& s = S();
  const bool ccFixed = InCc() && s.HasCc10;
  // Without Alt the DAC is driven only while compensation is on; f is stored in either case, so
  // switching on later finds it. With HasCc10 current clamp keeps the DAC at 0.
  const bool driven = Alt() ? !ccFixed : (s.RsOn && !ccFixed && f > 0.001);
  if (driven)
    Korv4Board::SetRsCompDac(ToDac(8, f, Scale().RsFractionDacScale));
  else
    Korv4Board::SetRsCompDac(0);
  s.RsFraction = f;
}

void SetRsResistance(double r) {
  const KorvStorage::WriteLock lock;
  KorvState& s = S();
  // Compensation is off while its DAC and range change, and comes back only after both are set.
  Korv4Board::SetRsOn(false);
  const double gain = RangeGain(s.GainRange);
  FactorRangeTable& t = Scale().RsGTable;
  // The resistance scale falls as the gain rises: 20500 / 5e8 = 4.1e-5, so 7e6 ohms gives code
  // 287. r returns as the realised resistance.
  const bool found = gain != 0 && Korv4State::FactorLookup(r, Scale().RsGScale / gain, t);
  if (!found) {
    // Without a usable table the compensation stays off.
    Korv4Board::SetRsAltDac(0);
    s.RsResistance = 0;
    s.RsTau = RsTauOf(s.RsOn, s.RsSlow, s.Filter1);
    if (gain == 0) RangeError();
    return;
  }
  if (Alt()) {
    Korv4Board::SetRsAltDac(t.ChosenDac);
    Korv4Board::SetRsAltRange(t.ChosenCode);
    SetRsOn(s.RsOn);
  } else if (s.RsOn) {
    Korv4Board::SetRsAltDac(t.ChosenDac);
    Korv4Board::SetRsAltRange(t.ChosenCode);
    // Goes straight to the board because SetRsOn calls this method when Alt is false and would
    // recurse. The Alt branch above may use SetRsOn, which does not call back there.
    Korv4Board::SetRsOn(true);
  } else {
    Korv4Board::SetRsAltDac(0);
  }
  s.RsResistance = r;
  s.RsTau = RsTauOf(s.RsOn, s.RsSlow, s.Filter1);
}

void SetRsOn(bool on) {
  const KorvStorage::WriteLock lock;
  KorvState& s = S();
  // Option Y and gain range 2 have no compensation; the flag is cleared too, so callers that need
  // the old setting must save it first.
  if (IsOptionY() || s.GainRange == 2) on = false;
  s.RsOn = on;
  if (!Alt()) {
    SetRsFractionDac(s.RsFraction);
    SetRsResistance(s.RsResistance);
    return;
  }
  if (on)
    SetRsFractionDac(s.RsFraction);
  else
    Korv4Board::SetRsCompDac(0);
  Korv4Board::SetRsOn(on);
  s.RsTau = RsTauOf(s.RsOn, s.RsSlow, s.Filter1);
}

void SetRsSlow(bool on) {
  const KorvStorage::WriteLock lock;
  Korv4Board::SetRsSlow(on);
  S().RsSlow = on;
}

double SetRsCompensation(double f, double fr, bool follow) {
  const KorvStorage::WriteLock lock;
  KorvState& s = S();
  // Without a usable C-slow or series conductance there is nothing to compensate, and the
  // divisions below would fail.
  if (s.CSlow < 1e-15 || s.GSeries < 1.000000000000001e-9) {
    SetRsFractionDac(0);
    SetRsResistance(0);
    return s.RsFraction;
  }
  if (!InCc()) {
    // The faster the membrane charges, the lower the permitted fraction: G = 1e-7 and C = 5e-12
    // give e = 0.04 and a limit of 0.9. With e held at 1 or less, the limit lies between 0.5 and
    // 0.95.
    const double e = 2e-6 * s.GSeries / s.CSlow;
    const double limit = std::min(1 - 0.5 * std::sqrt(std::min(e, 1.0)), 0.95);
    f = std::min(f, limit);
  }
  SetRsFractionDac(f);
  if (Alt()) {
    SetRsResistance(f / s.GSeries);
    return s.RsFraction;
  }
  if (InCc()) follow = false;
  s.RsFromResistance = follow;
  if (!follow || s.RsFraction <= 0) fr = s.RsFraction;
  double g = s.GSeries;
  if (s.GainRange == 0) g = std::min(g, 5e6);
  if (s.GainRange == 1) g = std::min(g, 5e8);
  SetRsResistance(fr / g);
  // Worked out from the resistance actually reached, so the fraction reported includes the DAC
  // rounding. Without follow, RsFraction is set to the same figure.
  s.RsFractionSet = s.RsResistance * g;
  if (!follow) s.RsFraction = s.RsFractionSet;
  return s.RsFractionSet;
}

void SetRsFraction(double f) {
  const KorvStorage::WriteLock lock;
  const KorvState& s = S();
  SetRsCompensation(f, s.RsFractionSet, s.RsFromResistance);
}

int32_t TauClass(double t) {
  // Class numbers match the kinds of SetRsSpeed, not the order of speed: 2e-6 is class 3, 5e-6
  // class 4, 1e-5 class 2 and 1e-4 class 1.
  if (t < 1e-6) return 0;
  if (t < 3e-6) return 3;
  if (t < 6e-6) return 4;
  if (t < 1.1e-5) return 2;
  return 1;
}

void SetRsSpeed(int32_t kind) {
  const KorvStorage::WriteLock lock;
  KorvState& s = S();
  if (kind < 0 || kind > 4) return RangeError();
  // Read before SetRsOn(false), which sets RsTau to 0 and would make every earlier speed look like
  // off.
  const int32_t c = TauClass(s.RsTau);
  SetRsOn(false);
  if (IsOptionY() || s.GainRange == 2) kind = 0;
  s.RsOn = kind != 0;
  int32_t code = s.Filter1;
  double limit = 1;
  if (!IsOptionY()) {
    // Going from off or slow to a faster kind lowers the fraction, most for the fastest: 0.8
    // becomes 0.2 for kind 3, 0.3 for kind 4 and 0.4 for kind 2. Moving between the fast kinds
    // keeps it, except that kind 2 to kind 3 also drops to 0.2.
    switch (kind) {
      case 1: s.RsSlow = 1, code = 2; break;
      case 2:
        s.RsSlow = 0, code = 2;
        limit = InCc() || (c != 0 && c != 1) ? 1 : 0.4;
        break;
      case 3:
        s.RsSlow = 0, code = 3;
        limit = c == 3 || c == 4 ? 1 : 0.2;
        break;
      case 4:
        s.RsSlow = 0, code = 1;
        limit = c != 0 && c != 1 ? 1 : 0.3;
        break;
      default: break;
    }
  }
  if (!InCc() && limit < s.RsFraction) SetRsFraction(limit);
  if (code != s.Filter1) {
    SetFilter1(code);
    // SetFilter1 leaves Filter2Bandwidth alone, so it still holds the old overall bandwidth, and
    // filter 2 is readjusted to keep it.
    SetBandwidth(s.Filter2Bandwidth);
  }
  SetRsSlow(s.RsSlow);
  SetRsOn(s.RsOn);
}

// Leak.

void ProgramLeak(double& g) {
  const KorvStorage::WriteLock lock;
  FactorRangeTable& t = Scale().LeakTable;
  // With a range gain of 5e8 the scale is 409.6 * 5e8 = 2.048e11, so 1e-9 S gives code 205.
  if (!Korv4State::FactorLookup(g, Scale().LeakScale * RangeGain(S().GainRange), t)) return;
  Korv4Board::SetLeakDac(t.ChosenDac);
  Korv4Board::SetLeakRange(t.ChosenCode);
}

void SetLeak(double g) {
  const KorvStorage::WriteLock lock;
  ProgramLeak(g);
  S().GLeak = g > 0 ? g : 0;
}

// Low-frequency voltage clamp.

void SetLfvcTarget(double v) {
  const KorvStorage::WriteLock lock;
  KorvState& s = S();
  if (!s.HasTrueCc) {
    s.LfvcVMemb = 0;
    return;
  }
  if (!std::isfinite(v)) return RangeError();
  v = std::clamp(v, -0.2047, 0.2047);
  // One count is 1e-4 and the DAC runs backwards around 2047: -0.07 gives n = -700 and code 2747.
  // The limits of 0.2047 keep the code within 0..4094.
  const int32_t n = int32_t(RoundHalfAway(v * 10000));
  Korv4Board::SetLfvcDac(2047 - n);
  s.LfvcVMemb = n / 10000.0;
}

void SetLfvc(int32_t level) {
  const KorvStorage::WriteLock lock;
  KorvState& s = S();
  if (level < 0 || level > 5) return RangeError();
  if (!s.HasTrueCc) {
    s.Lfvc = 0;
    return;
  }
  // Outside current clamp the board gets 0 while the level is kept, and SetMode applies it on
  // entry.
  Korv4Board::SetLfvc(InCc() ? level : 0);
  s.Lfvc = uint8_t(level);
}

// Mode-switch command streams.

bool CheckModeSwitch(std::string& msg) {
  const KorvState& s = S();
  msg.clear();
  // The streams built below contain neither a gain range nor a leak command, so these settings
  // must already suit both modes.
  if (s.GainRange != 1)
    msg = "Gain range must be medium.";
  else if (s.CcGainIndex != 0 && s.CcGainIndex != 1)
    msg = "Current Clamp Gain must be 0.1pA/mV or 1.0pA/mV.";
  else if (s.GLeak != 0)
    msg = "Leak Comp. must be off.";
  else if (s.Lfvc)
    msg = "LFVC must be off.";
  return msg.empty();
}

bool CopyModeStream(uint16_t* stream, int32_t offset, int32_t length, std::string& msg,
                    int32_t latency) {
  int32_t n = 0;
  const uint16_t* words = nullptr;
  uint16_t rest = 0;
  QUIBCache::GetCommandStream(n, words, rest);
  // The words start early enough for the switch itself to fall on the requested offset: offset 100
  // with latency 12 and 20 words fills 88 to 107, so the stream needs at least 108 places.
  offset -= latency;
  if (offset < 0) {
    msg = "Switch offset too small.";
    return false;
  }
  // Also when the stream is too short for the words.
  if (!stream || length < offset + n) {
    msg = "Stimulus too long.";
    return false;
  }
  // Places without a command carry the rest word.
  std::fill(stream, stream + length, rest);
  std::copy(words, words + n, stream + offset);
  QUIBCache::Clear();
  msg.clear();
  return true;
}

bool BuildSwitchToVC(uint16_t* stream, int32_t offset, int32_t length, std::string& msg) {
  const KorvStorage::WriteLock lock;
  KorvState& s = S();
  if (s.Mode != 2) {
    msg = "Starting mode must be CC-mode.";
    return false;
  }
  if (!CheckModeSwitch(msg)) return false;
  return CollectSwitch(stream, offset, length, msg, [&s]() {
    MeasureSettings& m = Measure();
    const uint8_t rsOn = s.RsOn, filter1 = s.Filter1, cslowRange = s.CSlowRange;
    const double rsFraction = s.RsFraction;
    s.RsFraction = m.RsFractionVC;
    // Claims voltage clamp so that the setters below produce its commands. The switch happens only
    // when the stream is played, so Mode and the saved fields are put back before returning.
    s.Mode = 1;
    Korv4Board::SetRsOn(false);
    Korv4Board::SetCcRangeBits(0);
    // A copy, since ProgramExtStim may limit its argument.
    double ext = s.ExtStimScale;
    ProgramExtStim(ext);
    // Taken just before SetClampMode, so the words collected so far count as lead-in.
    const int32_t latency = CachedWords() - 3;
    SetClampMode(false);
    if (s.StimFilter) SetStimFilter(true);
    if (s.Filter1 != m.Filter1VC) SetFilter1(m.Filter1VC);
    if (s.CSlowRangeVC) SetCSlowRange(s.CSlowRangeVC);
    Korv4Board::SetVcBit(true);
    ProgramCFast(s.CFast1, s.CFast2);
    Korv4Board::SetRsCompDac(0);
    Korv4Board::SetRsAltDac(0);
    s.Mode = 2;
    s.RsOn = rsOn, s.RsFraction = rsFraction, s.Filter1 = filter1, s.CSlowRange = cslowRange;
    // SetFilter1 may have changed the derived values, so they are computed again from the restored
    // fields.
    s.Filter1Frequency = Filter1Freq(s.Filter1);
    s.RsTau = RsTauOf(s.RsOn, s.RsSlow, s.Filter1);
    return latency;
  });
}

bool BuildSwitchToCC(uint16_t* stream, int32_t offset, int32_t length, std::string& msg) {
  const KorvStorage::WriteLock lock;
  KorvState& s = S();
  if (s.Mode != 1) {
    msg = "Starting mode must be VC-mode.";
    return false;
  }
  if (!CheckModeSwitch(msg)) return false;
  return CollectSwitch(stream, offset, length, msg, [&s]() {
    MeasureSettings& m = Measure();
    const uint8_t rsOn = s.RsOn, filter1 = s.Filter1, cslowRange = s.CSlowRange;
    const double rsFraction = s.RsFraction;
    s.RsFraction = m.RsFractionCC;
    s.Mode = 2;
    if (s.HasCc10) s.RsOn = 1;
    Korv4Board::SetRsOn(false);
    if (s.StimFilter) Korv4Board::SetStimFilter(false);
    if (s.CSlowRange) SetCSlowRange(0);
    if (s.Filter1 != 2) SetFilter1(2);
    SetCFastInCc(s.CFastInCc);
    SetClampMode(true);
    Korv4Board::SetVcBit(false);
    // Passing false keeps SetCcHold, and with it a write of the holding DAC, out of the switch.
    SetCcRange(s.CcRangeHigh, false);
    ProgramCFast(s.CFast1, s.CFast2);
    SetRsFraction(s.RsFraction);
    // Taken at the end, unlike in BuildSwitchToVC, so that nearly the whole sequence runs ahead of
    // the requested offset.
    const int32_t latency = CachedWords() - 3;
    s.Mode = 1;
    s.RsOn = rsOn, s.RsFraction = rsFraction, s.Filter1 = filter1, s.CSlowRange = cslowRange;
    s.Filter1Frequency = Filter1Freq(s.Filter1);
    s.RsTau = RsTauOf(s.RsOn, s.RsSlow, s.Filter1);
    return latency;
  });
}

}  // namespace KorvControl
