/*
 * Fills the default calibration record and turns a physical value into a DAC count plus a range
 * code. Both lookups multiply the request by a scale, start from the table's CurrentIndex and move
 * it no further than the limits demand, so the range last used influences the next choice. They
 * leave the result in the table's Chosen fields and overwrite the request with the value those
 * codes produce. Callers therefore read the table right after the call and send nothing when it
 * returns false. InitModule installs DefaultScale as the storage module's reset hook.
 */
#include "amplifier/control/Korv4State.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/Korv4Init.h"
#include "amplifier/control/Korv4Measure.h"
#include "amplifier/control/KorvStorage.h"
#include "base/ScalarMath.h"

namespace Korv4State {

namespace {

bool gInitialised = false;
// The tiny excess over 4095 keeps a product that rounding error lifts just above 4095 inside the
// range; rounding to a whole count still gives 4095.
constexpr double kDac12Max = 4095.000000000001;

bool Usable(double x) { return std::isfinite(x) && x != 0.0; }

bool Refuse() {
  Korv4Measure::SetState(Korv4Measure::kRangeError);
  return false;
}

void Offsets(OffsetRangeTable& t, int16_t last, double maxDac, double step) {
  t.LastIndex = last;
  t.MaxDac = maxDac;
  t.MinDac = 0;
  for (int16_t i = 0; i < 32; ++i) {
    t.Codes[i] = i;
    t.Offsets[i] = i * step;
  }
}

// Both lists must have the same length and fit the table's arrays, because nothing is checked
// while copying. CurrentIndex is not touched and keeps the zero from DefaultScale's memset.
void Factors(FactorRangeTable& t, std::initializer_list<int16_t> codes,
             std::initializer_list<double> factors, double minDac) {
  t.LastIndex = int16_t(codes.size() - 1);
  t.MaxDac = kDac12Max;
  t.MinDac = minDac;
  std::copy(codes.begin(), codes.end(), t.Codes);
  std::copy(factors.begin(), factors.end(), t.Factors);
}

}  // namespace

void InitModule() {
  if (gInitialised) return;
  gInitialised = true;
  AmplTypes::InitModule();
  KorvStorage::InitModule();
  KorvStorage::ResetScale = [] { DefaultScale(); };
}

void DefaultScale() {
  DefaultScale(KorvStorage::WorkingScale());
  AmplTypes::Description().ScaleLoaded = 0;
  Korv4Init::SetScaleTableLoaded(false);
}

void DefaultScale(ScaleRecord& s) {
  // Must come first: fields not set below, among them the CurrentIndex of the range tables, rely
  // on this zero.
  std::memset(&s, 0, sizeof s);
  static const uint16_t kReg18[3] = {4095, 475, 1024};
  static const uint16_t kReg19[3] = {3055, 619, 1480};
  static const uint16_t kBitsA[3] = {0, 0, 2};
  static const uint16_t kBitsB[3] = {0, 2, 3};
  static const uint16_t kBitsC[3] = {0, 1, 2};
  static const double kGain[3] = {5e6, 5e8, 5e10};
  for (int32_t r = 0; r < 3; ++r) {
    ScaleRange& g = s.Ranges[r];
    g.Dac12Reg17 = 2048;
    g.Dac8Reg0 = 255;
    g.Dac8Reg1 = 128;
    g.Dac8Reg2 = 255;
    g.Dac8Reg3 = 128;
    g.Dac12Reg18 = kReg18[r];
    g.Dac12Reg19 = kReg19[r];
    g.SwitchBitsA = kBitsA[r];
    g.SwitchBitsB = kBitsB[r];
    g.SwitchBitsC = kBitsC[r];
    g.Gain = kGain[r];
  }
  s.Filter2Cal[0] = {0.01417, 0.01589, 0};
  s.Filter2Cal[1] = {0.01, 0.01, 1};
  const double injection[4] = {0, 3e-13, 1e-12, 1e-11};
  const double fullScale[4] = {0, 3e-12, 1e-11, 1e-10};
  std::copy(injection, injection + 4, s.CSlowInjection);
  std::copy(fullScale, fullScale + 4, s.CSlowFullScale);
  s.CCStimScale[0] = 1e-9;
  s.CCStimScale[1] = 1e-8;
  for (int32_t i = 0; i < 16; ++i) s.CFastTau[i] = (i + 1) * 5e-7;
  s.CFastDacScale = 170.667;
  s.CSlowDacScale = 10000;
  s.GSeriesDacScale = 0.41;
  s.RsGScale = 20500;
  s.RsFractionDacScale = 171.85;
  s.LeakScale = 409.6;
  s.ExtStimSlope = -10;
  s.ExtStimZero = 128;
  s.HoldingDacScale = 10240;
  s.HoldingDacZero = 2048;
  s.StimScale = 0.1;
  s.CFastDac8Normal = 26;
  s.CFastDac8Mode2 = 26;
  s.Spare1 = 0;
  s.Spare2 = 1;
  // Steps of 2048 under a 4095 limit make neighbouring ranges overlap by half, which gives
  // OffsetLookup room to stay where it is.
  Offsets(s.CSlowTable, 31, kDac12Max, 2048);
  Factors(s.RSeriesTable, {7, 3, 1, 0}, {0.3, 1, 10, 100}, 3000);
  Offsets(s.CFastTable1, 7, 255, 200);
  Offsets(s.CFastTable2, 15, 255, 200);
  Factors(s.RsGTable, {0, 1}, {1, 10}, 3000);
  Factors(s.LeakTable, {0, 1}, {1, 10}, 3000);
  s.BoardVersion = 0;
  s.Reserved1 = 3;
  for (double& f : s.SpareFactors) f = 1;
  for (uint16_t& c : s.CCGainDac) c = 2048;
  s.FilterCalKind = 0;
  s.VmonScale = 0.01;
  s.VmonOffset = 0;
  s.YOptionDac = 2550;
}

bool OffsetLookup(double& value, double scale, OffsetRangeTable& t) {
  if (!Usable(scale) || !std::isfinite(value) || !std::isfinite(t.MaxDac) ||
      !std::isfinite(t.MinDac))
    return Refuse();
  const int32_t last = std::clamp<int32_t>(t.LastIndex, 0, 31);
  int32_t i = std::clamp<int32_t>(t.CurrentIndex, 0, last);
  const double a = value * scale;
  // With offsets 0, 200, 400 and MaxDac 255, a request of 300 moves from range 0 to 1 (code 100).
  // A following 230 stays in range 1 with code 30, and 190 would need -10, so it steps down to
  // range 0.
  if (t.MaxDac < a - t.Offsets[i]) {
    while (t.MaxDac < a - t.Offsets[i] && i < last) ++i;
  } else {
    while (t.MinDac > a - t.Offsets[i] && i > 0) --i;
    while (t.MaxDac < a - t.Offsets[i] && i < last) ++i;
  }
  const double d = a - t.Offsets[i];
  const double code = d > t.MaxDac ? t.MaxDac : (d < 0 ? 0.0 : d);
  t.ChosenDac = uint16_t(RoundHalfAway(code));
  t.ChosenCode = uint16_t(t.Codes[i]);
  t.CurrentIndex = int16_t(i);
  value = (t.Offsets[i] + t.ChosenDac) / scale;
  return true;
}

bool FactorLookup(double& value, double scale, FactorRangeTable& t) {
  if (!Usable(scale) || !std::isfinite(value) || !std::isfinite(t.MaxDac) ||
      !std::isfinite(t.MinDac))
    return Refuse();
  const int32_t last = std::clamp<int32_t>(t.LastIndex, 0, 15);
  // Checked before the first division, so a refusal leaves value and table untouched.
  for (int32_t k = 0; k <= last; ++k)
    if (!Usable(t.Factors[k])) return Refuse();
  int32_t i = std::clamp<int32_t>(t.CurrentIndex, 0, last);
  const double a = value * scale;
  // With factors 0.3, 1, 10, 100 and MinDac 3000, a request of 20000 climbs to factor 10 (code
  // 2000). Then 3500 stays there with code 350, as the lower range would need 3500; 2000 steps
  // down to factor 1.
  if (a / t.Factors[i] > t.MaxDac) {
    while (a / t.Factors[i] > t.MaxDac && i < last) ++i;
  } else {
    while (i > 0 && t.MinDac > a / t.Factors[i - 1]) --i;
    while (a / t.Factors[i] > t.MaxDac && i < last) ++i;
  }
  const double d = a / t.Factors[i];
  const double code = d > t.MaxDac ? t.MaxDac : (d < 0.5 ? 0.0 : d);
  t.ChosenDac = uint16_t(std::trunc(code + 0.5));
  t.ChosenCode = uint16_t(t.Codes[i]);
  t.CurrentIndex = int16_t(i);
  value = t.ChosenDac * t.Factors[i] / scale;
  return true;
}

}  // namespace Korv4State
