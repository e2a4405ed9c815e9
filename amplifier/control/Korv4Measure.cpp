/*
 * Carries out the amplifier's automatic adjustments by setting it through KorvControl, acquiring a
 * response and correcting the settings from what was measured. Square-wave procedures go through
 * SquareResponse, which fills gStim and gResp; AverageBlocks then folds the cycles into gSums,
 * from which integrals give capacitance and conductance. These buffers and gState are shared by
 * all procedures, so two of them must not run at once. A run clears gState first, and its loops
 * end when an error appears there. Settings changed for a measurement are put back at the end,
 * except that continuous C-slow leaves them in place until RestoreIfSaved.
 */
#include "amplifier/control/Korv4Measure.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "acquisition/Boards.h"
#include "amplifier/control/ADInit.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/CSlowFit.h"
#include "amplifier/control/Korv4Init.h"
#include "amplifier/control/Korv4Scale.h"
#include "amplifier/control/KorvControl.h"
#include "amplifier/control/KorvStorage.h"
#include "base/DateTime.h"
#include "base/ServiceHooks.h"
#include "base/ZeroSearch.h"
#include "interfaces/ADMeasure.h"

namespace Korv4Measure {

namespace {

bool gInitialised = false;
// The outcome of the current run. Fail writes it only while it is kNoError, so the first error
// stands; Expired writes kTimeout whatever was there.
uint8_t gState = kNoError;
bool gTimeoutActive = true;

// Stimulus and response of one square response, the averaged sums of its cycles.
int16_t gStim[kMaxSamples + 1];
int16_t gResp[kMaxSamples + 1];
// Both half periods lie here one after the other, so a half period may have at most 200 samples.
// RsOscillation uses exactly that: 2 * 200 = 400 entries.
int32_t gSums[401];
int16_t gAverage[401];
constexpr int32_t kSumsHigh = 400;
constexpr uint8_t kAcquisitionError = 23;
constexpr double kMinInterval = 5e-6;
// The deadline of the automatic C-slow run in progress.
double gCSlowDeadline = HUGE_VAL;

// A reference to the live state, not a copy. The procedures reread fields such as Gain, CSlow or
// Filter1 after KorvControl setters have run and count on seeing the current values, which is why
// old settings are first copied into locals.
KorvState& S() { return KorvStorage::WorkingState(); }
MeasureSettings& M() { return KorvStorage::WorkingMeasure(); }
AmplDescription& Desc() { return AmplTypes::Description(); }

void Fail(uint8_t state) {
  if (gState == kNoError) gState = state;
}

// With timeouts switched off this never expires, and the loops are then bounded only by their pass
// counts and by errors.
bool Expired(double deadline) {
  if (gTimeoutActive && DateTime::Now() > deadline) {
    gState = kTimeout;
    return true;
  }
  return false;
}

// The inverse of what one AD count is in volts. A zero or non-finite conversion gives 1, so that
// the integrals can still divide by the result.
double AdUnitsPerVolt(int32_t channel) {
  const double v = Boards::AdcToVolts(1.0, channel);
  return v != 0 && std::isfinite(v) ? 1 / v : 1;
}

double Gain() { return S().Gain != 0 && std::isfinite(S().Gain) ? S().Gain : 1; }

int16_t Clip16(int32_t v) { return int16_t(std::clamp(v, -32768, 32767)); }

// The range is half open: from is included, to is not. An empty range gives 0 instead of dividing
// by zero.
double Mean(const int16_t* x, int32_t from, int32_t to) {
  double s = 0;
  for (int32_t i = from; i < to; ++i) s += x[i];
  return to > from ? s / (to - from) : 0;
}

// Subtracts the second half of the 2n sums from the first.
void SubtractHalves(int32_t n) {
  // The upper n sums are left as they were, so a second call would subtract them again. Callers
  // refill gSums with AverageBlocks before each use.
  for (int32_t i = 0; i < n; ++i) gSums[i] -= gSums[i + n];
}

// The DA channel of the C-slow stimulus: the external stimulus while it is active.
bool ExternalStimulus() { return S().ExtStimActive && S().ExtStimState == 1; }

}  // namespace

void InitModule() {
  if (gInitialised) return;
  gInitialised = true;
  CSlowFit::InitModule();
  ADMeasure::InitModule();
}

uint8_t State() { return gState; }
void SetState(uint8_t state) { gState = state; }
bool TimeoutActive() { return gTimeoutActive; }
void SetTimeoutActive(bool on) { gTimeoutActive = on; }

void Reset() {
  // CSlowSettingsSaved is cleared below, so settings saved by an earlier C-slow run are dropped,
  // not restored. SaveSettings then fills the saved fields with the present ones.
  gState = kNoError;
  {
    KorvStorage::WriteLock lock;
    MeasureSettings& m = M();
    m.CSlowSettingsSaved = 0;
    m.LastCSlowCycles = 50;
    m.LastCSlowHolding = 0;
    m.ZeroStep = 0.001;
    m.LastZeroTime = 0;
  }
  SaveSettings();
}

void Init() {
  gTimeoutActive = true;
  Reset();
  KorvStorage::WriteLock lock;
  // A zeroed table yields a sample interval of 0 for each set, which CFastTableStep treats as
  // having nothing to measure with.
  std::memset(&KorvStorage::WorkingCFast(), 0, sizeof(CFastTable));
}

// --- primitives

double SettleTime() { return S().Filter1 == 1 ? 3.2e-5 : 5.9e-5; }

// Solves 2 * n * (cycles + 2) <= kMaxSamples for the cycles; the 2 taken off are the extra cycles
// that SampleCount adds. For a large n the result can be zero or negative, which SquareResponse
// refuses as a range error.
int32_t CyclesLimit(int32_t n, int32_t cycles) {
  if (n < 1) return cycles;
  return std::min(kMaxSamples / (2 * n) - 2, cycles);
}

// A half period of 50 samples and 10 cycles take 2 * 50 * 12 = 1200 samples.
int32_t SampleCount(int32_t n, int32_t cycles) { return 2 * n * (cycles + 2); }

void SampleCounts(double dt, double halfPeriod, double settle, int32_t& lat, int32_t& start) {
  lat = std::max<int32_t>(1, int32_t(std::lround(halfPeriod)));
  start = dt > 0 ? std::max<int32_t>(1, int32_t(1 + settle / dt)) : 1;
}

// Aims at four samples per time constant, but not faster than 5 microseconds. It also switches
// filter 1: a period of 1.6e-4 s gives 4e-5 s and code 2, one of 3.2e-5 s gives 8e-6 s and code 1.
// The filter has to be set before SettleTime, which reads it. Callers must put the filter back
// themselves.
double ChooseInterval(double period, double& settle, double& minInterval) {
  const double x = std::max(period / 4, kMinInterval);
  const int32_t code = x < 1.1e-5 ? 1 : 2;
  if (S().Filter1 != code) KorvControl::SetFilter1(code);
  settle = SettleTime();
  minInterval = kMinInterval;
  return Boards::RoundSampleInterval(x);
}

double MaxAbsVolts(int32_t channel, const int16_t* samples, int32_t n) {
  int32_t m = 0;
  // Widened to 32 bits first, because the magnitude of -32768 does not fit in 16.
  for (int32_t i = 0; i < n; ++i) m = std::max(m, std::abs(int32_t(samples[i])));
  return std::fabs(Boards::AdcToVolts(m, channel));
}

// Subtracts one window of len samples from the one before it, so a constant baseline cancels out.
// It reads up to start + 2 * len, which must stay inside the half period. The factor 4 belongs to
// sums whose halves were already subtracted; the fits get 2 * amplitude before that step and 4 *
// amplitude after it.
double IntegralDiff(int32_t channel, double amplitude, const int32_t* sums, double dt,
                    int32_t start, int32_t len) {
  double s = 0;
  for (int32_t i = start; i < start + len; ++i) s += double(sums[i]) - sums[i + len];
  return s / AdUnitsPerVolt(channel) * dt / (4 * amplitude);
}

// Same scaling as IntegralDiff, but over a single window, so any baseline left in the sums counts
// in full.
double IntegralSum(int32_t channel, double amplitude, const int32_t* sums, double dt,
                   int32_t start, int32_t count) {
  double s = 0;
  for (int32_t i = start; i < start + count; ++i) s += sums[i];
  return s / AdUnitsPerVolt(channel) * dt / (4 * amplitude);
}

// Drives the square wave on top of the holding potential and records the response, halving the
// amplitude while the response is too large. The amplitude actually used goes back through the
// reference, and callers must scale by it. True means that no error occurred, not that the
// response was in range: that is what good tells.
bool SquareResponse(double& amplitude, int16_t* response, int32_t half, int32_t cycles,
                    double dt, double deadline, bool allowExternal, bool& good) {
  good = false;
  const int32_t n = SampleCount(half, cycles);
  if (half < 1 || cycles < 1 || n > kMaxSamples + 1) {
    Fail(kRangeError);
    return false;
  }
  // The deadline is brought forward by the length of one acquisition, so none is started that
  // could not end in time. An infinite deadline stays infinite.
  deadline -= n * dt;
  const bool external = allowExternal && ExternalStimulus();
  const int32_t da = external ? S().ExtStimDa : S().StimDa;
  double hold = S().VHold * S().StimScale;
  // On the external stimulus output the wave stands alone, without the holding potential.
  const int32_t holdCode = external ? 0 : Boards::VoltsToDac(da, hold);
  while (gState == kNoError) {
    if (Expired(deadline)) return false;
    double volts = amplitude * S().StimScale;
    const int32_t code = Boards::VoltsToDac(da, volts);
    ADMeasure::BuildSquareWave(code, half, cycles, gStim, kMaxSamples);
    // The sum is formed in 32 bits and then limited: 30000 + 5000 becomes 32767 instead of
    // wrapping to a negative level.
    for (int32_t i = 0; i < n; ++i) gStim[i] = Clip16(gStim[i] + holdCode);
    double interval = dt;
    if (!ADInit::AcquireOneChannel(da, S().AdTest, gStim, response, n, interval, false, false)) {
      Fail(kAcquisitionError);
      return false;
    }
    // Only the first three half periods are examined for the 8 V limit, which covers both
    // polarities.
    good = MaxAbsVolts(S().AdTest, response, std::min(3 * half, n)) < 8;
    // Halving ends once the DAC code is below 8, as the steps would become too coarse. A code of
    // 20 goes to 10 and then to 5, which is used even if the response is still too large.
    if (good || std::abs(code) / 2 < 4) break;
    amplitude /= 2;
  }
  return gState == kNoError;
}

// Averages n samples after dropping 10 at the start and 2 at the end. For n = 100 it takes 112
// samples and averages 100; for n = 500 the buffer limits it to 400 and 388; below 4 it takes 16
// and averages 4. A failed acquisition returns 0, so a caller can tell it from a true zero only by
// gState.
double AdMean(int32_t channel, int32_t n, bool corrected) {
  const int32_t m = n < 4 ? 16 : std::min(n + 12, 400);
  int16_t buffer[400];
  double dt = 1e-4;
  if (!ADInit::SampleAdc(channel, buffer, m, dt, corrected)) {
    Fail(kAcquisitionError);
    return 0;
  }
  double mean = Mean(buffer, 10, m - 2);
  if (corrected) mean += KorvControl::AdOffsetCorrection();
  return Boards::AdcToVolts(mean, channel);
}

double MeasureCurrent(int32_t n) { return AdMean(S().AdCurrent, n, false) / Gain(); }

double MeasureVoltage(int32_t n) {
  KorvState& s = S();
  // Amplifiers with a voltage channel of their own are read directly. Otherwise the voltage is
  // routed to the test input through the multiplexer, whose setting is put back after the reading.
  if (Desc().MultiAmplifier || s.HasInternalVmon)
    return AdMean(s.AdVoltage, n, false) * s.VmonScale - s.VmonOffset;
  const int32_t mux = s.Mux;
  KorvControl::SetMux(10);
  const double stim = s.StimScale != 0 ? s.StimScale : 1;
  const double v = AdMean(s.AdTest, n, true) / -stim;
  KorvControl::SetMux(mux);
  return v;
}

bool Variance(int32_t channel, double dt, double& noise, double& drift, bool routeB) {
  KorvControl::SetRouteB(routeB);
  return ADMeasure::Variance(channel, dt, noise, drift);
}

double CurrentNoise() {
  double noise = 0, drift = 0;
  const int32_t ad = S().AdCurrent;
  if (!Variance(ad, 1e-4, noise, drift, false)) Fail(kAcquisitionError);
  // The root is taken while still in counts, because AdcToVolts converts a reading and not its
  // square.
  return Boards::AdcToVolts(std::sqrt(noise), ad) / Gain();
}

// --- settings kept for automatic C-slow

void SaveSettings() {
  // Records the settings that AutoCSlow is about to change. It does not set CSlowSettingsSaved;
  // AutoCSlow does that only when it leaves its own settings in place. The saved C-slow, G-series
  // and range are not used by RestoreSettings but read directly by AutoCSlow after a recompute
  // run.
  KorvStorage::WriteLock lock;
  const KorvState& s = S();
  MeasureSettings& m = M();
  m.SavedCSlowRange = s.CSlowRange;
  m.SavedMux = s.Mux;
  m.SavedFilter1 = s.Filter1;
  m.SavedFilter2 = s.Filter2Frequency;
  m.SavedGainStep = s.GainStep;
  m.SavedRsOn = s.RsOn;
  m.SavedRsFraction = s.RsFraction;
  m.SavedExtStimScale = s.ExtStimScale;
  m.SavedStimFilter = s.StimFilter;
  m.SavedCSlow = s.CSlow;
  m.SavedGSeries = s.GSeries;
}

void RestoreSettings() {
  // A copy, so the values stay fixed while the setters below work on the live records.
  const MeasureSettings m = M();
  KorvControl::SetMux(m.SavedMux);
  KorvControl::SetFilter1(m.SavedFilter1);
  KorvControl::SetFilter2Frequency(m.SavedFilter2);
  KorvControl::SetGainStep(m.SavedGainStep);
  KorvControl::SetRsOn(m.SavedRsOn);
  KorvControl::SetRsFractionDac(m.SavedRsFraction);
  KorvControl::SetStimFilter(m.SavedStimFilter);
  if (S().RsOn) KorvControl::SetRsFraction(S().RsFraction);
  KorvStorage::WriteLock lock;
  // With the flag cleared a later RestoreIfSaved does nothing, so settings chosen in the meantime
  // are not overwritten by old ones.
  M().CSlowSettingsSaved = 0;
}

// Ends a continuous C-slow series. Procedures call it before they copy settings into locals;
// otherwise they would take the C-slow measuring settings for the user's and put those back at the
// end.
void RestoreIfSaved() {
  if (M().CSlowSettingsSaved) RestoreSettings();
}

// --- automatic leak

bool AutoGLeak() {
  // Steps the potential by 20 mV around the holding value and takes the change in current as
  // uncompensated conductance. The first pass corrects the leak; the second corrects it again and
  // succeeds only if less than 1e-8 S was left. A difference of 0.2 V at a gain of 1e10 V/A is 0.2
  // / 0.02 / 1e10 = 1e-9 S. On failure the old leak is put back.
  gState = kNoError;
  RestoreIfSaved();
  KorvState& s = S();
  const double deadline = DateTime::Now() + Desc().TimeoutGLeak;
  const double leak = s.GLeak;
  const int32_t filter1 = s.Filter1, mux = s.Mux;
  const double filter2 = s.Filter2Frequency;
  KorvControl::SetMux(14);
  KorvControl::SetFilter1(2);
  bool ok = false;
  for (int32_t pass = 0; pass < 2 && gState == kNoError; ++pass) {
    if (Expired(deadline)) break;
    double low = (s.VHold - 0.01) * s.StimScale, high = (s.VHold + 0.01) * s.StimScale;
    const int16_t a = Boards::VoltsToDac(s.StimDa, low), b = Boards::VoltsToDac(s.StimDa, high);
    for (int32_t i = 0; i < 2400; ++i) gStim[i] = a, gStim[2400 + i] = b;
    double dt = 6e-5;
    const bool acquired = ADInit::AcquireOneChannel(s.StimDa, s.AdCurrent, gStim, gResp,
                                                    kMaxSamples, dt, false, false);
    // The stimulus ends at its upper level, so the holding potential is set again at once, before
    // the error check, to cover a failed acquisition too.
    KorvControl::SetHolding(s.VHold);
    if (!acquired) {
      Fail(kAcquisitionError);
      break;
    }
    // Only the second half of each level is averaged. The 1200 samples before it, 72 ms at 60
    // microseconds each, are left for the current to settle.
    const double volts = Boards::AdcToVolts(Mean(gResp, 3600, 4800) - Mean(gResp, 1200, 2400),
                                            s.AdCurrent);
    const double m = volts / 0.02 / Gain();
    KorvControl::SetLeak(s.GLeak + m);
    // What remains either way counts: a negative remainder is an over-compensation.
    ok = pass == 1 && std::fabs(m) < 1e-8;
  }
  KorvControl::SetMux(mux);
  KorvControl::SetFilter1(filter1);
  // Filter 2 is never set in this procedure but is written again after filter 1, so its value
  // holds whatever SetFilter1 does to it.
  KorvControl::SetFilter2Frequency(filter2);
  if (!ok) {
    Fail(kNoConvergence);
    KorvControl::SetLeak(leak);
  }
  return ok;
}

// --- pipette-offset zeroing

bool ZeroSearch(double deadline) {
  KorvState& s = S();
  const ScaleRecord& sc = KorvStorage::WorkingScale();
  const double stim = s.StimScale != 0 ? s.StimScale : 1;
  const double minStep = 3.125e-4 / stim;
  // The starting step is kept between 1 and 20 smallest steps. With a stimulus scale of 1 that is
  // 3.125e-4 to 6.25e-3, so a stored step of 0.01 starts at 6.25e-3.
  double step = std::clamp(M().ZeroStep, minStep, 20 * minStep);
  const double counts = sc.HoldingDacScale != 0 ? sc.HoldingDacScale : 10240;
  // The limits are the offsets that map to holding DAC codes 0 and 4095. With a zero of 2048 and
  // 10240 counts per unit they are -0.2 and about 0.1999.
  const double lo = -sc.HoldingDacZero / counts;
  const double hi = (4095.000000000001 - sc.HoldingDacZero) / counts;
  ZeroSearchRec rec{};
  ::ZeroSearch::Init(lo, hi, step, minStep, 200 * minStep, rec);
  // Enough passes to cross the whole range in starting steps, so the loop ends even if the search
  // never reports that it is done. A range of 0.3999 in steps of 6.25e-3 allows 64.
  const int32_t passes = int32_t((hi - lo) / step) + 1;
  for (int32_t pass = 0; pass < passes && !rec.done; ++pass) {
    if (Expired(deadline)) return false;
    double dt = 2e-5;
    if (!ADInit::SampleAdc(s.AdCurrent, gResp, kMaxSamples, dt, false)) {
      Fail(kAcquisitionError);
      return false;
    }
    // The first 2400 samples are left out of the mean, as the current may still be settling after
    // the last change of offset.
    double x = s.VOffset;
    ::ZeroSearch::Step(x, Mean(gResp, 2400, 4800), rec);
    KorvControl::SetOffset(x);
  }
  // Running out of passes counts as a failure, just as a search that reports one does.
  return rec.done && !rec.failed;
}

// Searches twice: first at the lowest gain step, where a large offset is less likely to saturate
// the input, then from the offset found at the gain that was set before. The leak is zeroed so
// that its compensating current does not shift the zero. On failure the previous offset returns;
// on success the new one stays.
bool ZeroOffset(double deadline) {
  KorvState& s = S();
  const int32_t filter1 = s.Filter1, gainStep = s.GainStep, mux = s.Mux;
  const double filter2 = s.Filter2Frequency, offset = s.VOffset, leak = s.GLeak;
  KorvControl::SetLeak(0);
  KorvControl::SetGainStep(0);
  KorvControl::SetFilter1(2);
  KorvControl::SetMux(14);
  KorvControl::SetHolding(-s.LiquidJunction);
  {
    KorvStorage::WriteLock lock;
    // The starting step shrinks as the gain grows: 2e7 / 1e10 gives 2e-3. ZeroSearch then limits
    // it to its own range.
    M().ZeroStep = 2e7 / Gain();
  }
  bool ok = ZeroSearch(deadline);
  // When the gain step was already 0, the first search ran at the wanted gain and a second would
  // add nothing. The gain step goes back even if the first search failed.
  if (gainStep != 0) {
    KorvControl::SetGainStep(gainStep);
    if (ok) {
      {
        KorvStorage::WriteLock lock;
        M().ZeroStep = 2e7 / Gain();
      }
      ok = ZeroSearch(deadline);
    }
  }
  KorvControl::SetMux(mux);
  KorvControl::SetFilter1(filter1);
  KorvControl::SetFilter2Frequency(filter2);
  KorvControl::SetLeak(leak);
  if (!ok) {
    Fail(kNoConvergence);
    KorvControl::SetOffset(offset);
  }
  return ok;
}

bool AutoZero() {
  gState = kNoError;
  RestoreIfSaved();
  const bool ok = ZeroOffset(DateTime::Now() + Desc().TimeoutZero);
  KorvStorage::WriteLock lock;
  // The time is noted after a failure as well, so ZeroIfDue waits a full SearchDelay before trying
  // again.
  M().LastZeroTime = DateTime::Now();
  return ok;
}

// Unlike AutoZero, this leaves LastZeroTime alone, so it does not postpone the next periodic
// zeroing.
bool AutoVpOffset() {
  gState = kNoError;
  return ZeroOffset(DateTime::Now() + Desc().TimeoutZero);
}

// Tries a quick search at the present gain and falls back on the full ZeroOffset. False means
// either not yet due or failed; when not due, gState keeps the result of the previous run.
bool ZeroIfDue() {
  KorvState& s = S();
  if (DateTime::Now() < M().LastZeroTime + s.SearchDelay) return false;
  gState = kNoError;
  RestoreIfSaved();
  const int32_t filter1 = s.Filter1, mux = s.Mux;
  const double filter2 = s.Filter2Frequency, offset = s.VOffset, leak = s.GLeak;
  KorvControl::SetLeak(0);
  KorvControl::SetFilter1(2);
  KorvControl::SetMux(14);
  KorvControl::SetHolding(-s.LiquidJunction);
  {
    KorvStorage::WriteLock lock;
    // Repeated enlarging has no effect beyond a point, since ZeroSearch limits the step to 20
    // smallest steps.
    M().ZeroStep *= 8;
  }
  bool ok = ZeroSearch(DateTime::Now() + Desc().TimeoutZero);
  KorvControl::SetMux(mux);
  KorvControl::SetFilter1(filter1);
  KorvControl::SetFilter2Frequency(filter2);
  KorvControl::SetLeak(leak);
  if (!ok) {
    // The old offset returns before the fallback, so that ZeroOffset saves this value, not one
    // left by the failed search, as the one to go back to. The cleared state lets the second
    // attempt report its own result.
    KorvControl::SetOffset(offset);
    gState = kNoError;
    ok = ZeroOffset(DateTime::Now() + Desc().TimeoutZero);
  }
  KorvStorage::WriteLock lock;
  M().LastZeroTime = DateTime::Now();
  return ok;
}

// Switches the mode without a jump: going to mode 2, the current flowing now becomes the current
// to hold; going to another mode, the present voltage becomes the holding potential. The
// measurement must come before SetMode, while the old mode is still active.
void SwitchModeTracking(int32_t mode) {
  RestoreIfSaved();
  KorvState& s = S();
  if (mode == 2) {
    // The target range is 0 only when range 0 is already in use and HasCc10 is set; otherwise it
    // is 1. Going up from range 0 starts at gain step 0, and coming down from range 2 ends at step
    // 5.
    const int32_t t = s.GainRange == 0 && s.HasCc10 ? 0 : 1;
    if (s.GainRange < t) {
      KorvControl::SetGainStep(0);
      KorvControl::SetGainRange(t);
    } else if (s.GainRange > t) {
      KorvControl::SetGainRange(t);
      KorvControl::SetGainStep(5);
    }
    const double i = MeasureCurrent(500);
    KorvStorage::WriteLock lock;
    s.CcHold = i;
  } else {
    double v = MeasureVoltage(500);
    // Written as a negated test so that a NaN also becomes 0, along with readings outside -200 to
    // +100 mV.
    if (!(v >= -0.2 && v <= 0.1)) v = 0;
    KorvStorage::WriteLock lock;
    // Rounded to whole steps of 2 mV: -0.0613 is -30.65 steps and becomes -0.062.
    s.VHold = std::round(v / 0.002) * 0.002;
  }
  KorvControl::SetMode(mode);
}

// --- automatic C-slow

void ApplyCSlowCorrection(double dC, double dG, double& period, bool reset) {
  KorvState& s = S();
  double g = s.GSeries, c = s.CSlow;
  // In a recompute run or after a first estimate the arguments are whole values that replace the
  // old ones; otherwise they are corrections to be added.
  if (s.CSlowRecompute) {
    g = dG;
    c = dC;
  } else if (reset) {
    g = dG;
    c = dC;
  } else {
    g += dG;
    c += dC;
  }
  // The negated tests also catch NaN. The floors are 1e-10 S, or 10 GOhm, and 0.05 pF, so neither
  // value reaches the amplifier as zero or negative.
  if (!(g >= 1e-10)) g = 1e-10;
  if (!(c >= 5e-14)) c = 5e-14;
  KorvControl::SetGSeries(g);
  KorvControl::SetCSlow(c);
  // Taken from the state after the setters have run, so the period belongs to the values really in
  // use: 20 pF at 1e-7 S gives 2e-4 s.
  period = s.GSeries > 0 ? s.CSlow / s.GSeries : 1.6e-4;
}

// Measures the cell with the C-slow range at 0 and fits a single exponential, adapting the sample
// interval for up to six attempts. True means only that no error occurred: if no usable fit was
// found, the compensation is left unchanged and the period is whatever the last attempt chose.
bool CSlowFirstEstimate(double scale, double& period) {
  KorvState& s = S();
  period = 1.6e-4;
  const int32_t range = s.CSlowRange;
  KorvControl::SetCSlowRange(0);
  double amplitude = s.CSlowAmplitude;
  bool found = false, apply = false;
  double c = 0, g = 0;
  for (int32_t attempt = 0; attempt < 6 && gState == kNoError && !found; ++attempt) {
    double settle = 0, minInterval = 0;
    const double dt = std::min(ChooseInterval(period, settle, minInterval), 0.004);
    int32_t start = int32_t(2 * settle / dt) + 1;
    const int32_t cycles = CyclesLimit(50, s.CSlowCycles);
    bool good = false;
    if (!SquareResponse(amplitude, gResp, 50, cycles, dt, gCSlowDeadline, true, good)) break;
    {
      KorvStorage::WriteLock lock;
      M().LastCSlowCycles = 50;
      M().LastCSlowHolding = s.VHold;
    }
    ADMeasure::AverageBlocks(50, cycles, gResp, kMaxSamples, gSums, kSumsHigh, gAverage);
    const double perCount = 1 / (AdUnitsPerVolt(s.AdTest) * Gain() * cycles);
    if (s.HasCSlow2 && !s.CSlowRecompute)
      CSlowFit::DoSubtract(gSums, 2 * amplitude, dt, perCount, 50, start);
    double tau = 0, a = 0, base = 0;
    if (!ADMeasure::TauFromSquareWave(start, 50, cycles, dt, 0, gSums, kSumsHigh, tau, a, base))
      tau = 0;
    // Tau is in samples and should lie between 3 and 10. At a period of 1.6e-4 s the interval is
    // about 4e-5 s; a tau of 12 doubles the period and so brings tau to about 6. A failed fit
    // counts as 0 and leads to a shorter interval until the shortest is reached.
    if (tau > 10) {
      period *= 2;
      continue;
    }
    if (tau < 3 && dt > minInterval) {
      period *= 0.4;
      continue;
    }
    if (tau <= 0) continue;
    found = true;
    int32_t lat = 0;
    SampleCounts(dt, tau, settle, lat, start);
    // Two windows of two time constants each must fit into the half period of 50 samples after the
    // start; otherwise the loop ends without an estimate.
    if (start + 4 * lat <= 49) {
      SubtractHalves(50);
      // For an exponential, two adjacent windows of two time constants differ by (1 - e^-2)^2 =
      // 0.748 of the charge that follows the start, hence the division by 0.75.
      c = IntegralDiff(s.AdTest, amplitude, gSums, dt, start, 2 * lat) * scale / 0.75;
      g = c / (tau * dt);
      apply = true;
    }
  }
  // The estimate goes into the compensation once its range is back.
  KorvControl::SetCSlowRange(range);
  if (apply) ApplyCSlowCorrection(c, g, period, true);
  return gState == kNoError;
}

// Refines C-slow and G-series by measuring what the present compensation leaves over and
// correcting for it, until both corrections are small. It starts from the present values if they
// are marked valid and from a first estimate otherwise. The last integrals, window length and
// interval go back to AutoCSlow, which needs them for CSlowFitTau.
bool CSlowIterate(double scale, double& lastI, double& lastH, double& lastG, int32_t& lastLat,
                  double& lastDt) {
  KorvState& s = S();
  double amplitude = s.CSlowAmplitude;
  double period = 0;
  int32_t restarts = 0;
  if (M().CSlowTableValid && s.GSeries > 0) {
    period = s.CSlow / s.GSeries;
  } else {
    {
      KorvStorage::WriteLock lock;
      M().CSlowTableValid = 1;
    }
    ++restarts;
    if (!CSlowFirstEstimate(scale, period)) return false;
  }
  const int32_t cycles = s.CSlowCycles;
  bool done = false;
  for (int32_t pass = 0; pass < 10 && !done && restarts < 4 && gState == kNoError; ++pass) {
    double settle = 0, minInterval = 0;
    const double dt = ChooseInterval(period, settle, minInterval);
    int32_t lat = 0, start = 0;
    SampleCounts(dt, period / dt, settle, lat, start);
    int32_t n = start + 4 * lat;
    bool last = false;
    // A half period that would need more than 50 samples is cut to 50, and this pass is then the
    // last one unless it converges. With a start of 2 and a window of 4 samples n is only 18 and
    // the search goes on normally. A recompute run takes the full 50 for its fit.
    if (n > 50 || s.CSlowRecompute) {
      last = n > 50;
      n = 50;
    }
    // A replay of the stored stimulus and a fresh one are the same acquisition here.
    bool good = false;
    if (!SquareResponse(amplitude, gResp, n, cycles, dt, gCSlowDeadline, true, good))
      return false;
    {
      KorvStorage::WriteLock lock;
      M().LastCSlowCycles = uint32_t(n);
      M().LastCSlowHolding = s.VHold;
    }
    ADMeasure::AverageBlocks(n, cycles, gResp, kMaxSamples, gSums, kSumsHigh, gAverage);
    SubtractHalves(n);
    const double perCount = 1 / (AdUnitsPerVolt(s.AdTest) * Gain() * cycles);
    if (s.CSlowRecompute) {
      if (!CSlowFit::FitSecondComponent(gSums, 4 * amplitude, dt, perCount, n, start)) {
        // If the second component cannot be fitted it is dropped, and the search continues with
        // one component.
        KorvStorage::WriteLock lock;
        s.HasCSlow2 = 0;
      }
    } else if (s.HasCSlow2) {
      if (!CSlowFit::DoSubtract(gSums, 4 * amplitude, dt, perCount, n, start)) {
        KorvStorage::WriteLock lock;
        s.HasCSlow2 = 0;
      }
    }
    // The integrals need the 4 lat samples after start inside the half period.
    const int32_t span = std::min(lat, std::max((n - start) / 4, 1));
    const double I = IntegralDiff(s.AdTest, amplitude, gSums, dt, start, span) * scale;
    const double H = IntegralSum(s.AdTest, amplitude, gSums, dt, start, 4 * span) * scale;
    const double G = IntegralSum(s.AdTest, amplitude, gSums, dt, start + 2 * span, 2 * span) *
                     scale;
    lastI = I, lastH = H, lastG = G, lastLat = span, lastDt = dt;
    const double dC = 1.235 * H - 0.392 * I - 0.469 * G;
    const double dG = (2.995 * I - 0.418 * H + 1.84 * G) / (span * dt);
    // Relative size of each correction. Without a present value it counts as 1, which is still
    // applied but can never pass for convergence.
    const double N = s.CSlow > 0 ? std::fabs(dC / s.CSlow) : 1;
    const double P = s.GSeries > 0 ? std::fabs(dG / s.GSeries) : 1;
    if (s.CSlowRecompute) {
      ApplyCSlowCorrection(dC, dG, period, false);
      // Leaves done false, so a recompute run returns false even when it went well; AutoCSlow
      // judges it by gState instead.
      break;
    }
    // A correction larger than the value itself, or a NaN, means the starting point was wrong. The
    // values are then estimated afresh, until four restarts end the search.
    if (N <= 1 && P <= 1) {
      ApplyCSlowCorrection(dC, dG, period, false);
    } else {
      ++restarts;
      if (!CSlowFirstEstimate(scale, period)) return false;
    }
    // A pass's correction takes up only part of the mismatch (of G-series a third to two
    // thirds on a cell charged through its series resistance), so the error left after it is
    // about as large as the correction just applied: a search stopped on a 2 % correction left
    // R-series over 2 % off, one stopped on a 10 % correction over 5 %. Hence 0.5 %; 1 % in
    // the last two passes lets a search that moves between two sample intervals still end.
    const double limit = pass < 8 ? 0.005 : 0.01;
    done = N < limit && P < limit;
    if (last && !done) break;
  }
  return done;
}

namespace {
// Whether C-slow c1 through G-series g1 and c2 through g2 are the same cell to the first
// estimate's accuracy.
bool SameCell(double c1, double g1, double c2, double g2) {
  // The stored value must lie between 2/3 and 4/3 of the estimate: 36 pF against 30 pF passes, 100
  // pF against 20 pF does not. The estimate has to be the second argument, because the ratio is
  // taken against it.
  auto near = [](double a, double b) { return a > 0 && b > 0 && std::fabs(a / b - 1) < 1.0 / 3; };
  return near(c1, c2) && near(g1, g2);
}
}  // namespace

// Sets up the amplifier for the measurement, finds a starting point, iterates and then keeps the
// new values or puts back the old. With continuous set, a success leaves the measuring settings in
// place so that the next call can skip the setup; RestoreIfSaved ends that condition.
bool AutoCSlow(bool continuous) {
  gState = kNoError;
  KorvState& s = S();
  gCSlowDeadline = DateTime::Now() + s.CSlowTimeout;
  {
    KorvStorage::WriteLock lock;
    // The limited count is written back to the setting, so that half periods of 50 samples fit
    // into the buffers in every later step.
    s.CSlowCycles = int16_t(CyclesLimit(50, s.CSlowCycles));
  }
  // In a continuous series the saved settings must survive: saving again would record the
  // measuring settings as the ones to return to.
  const bool keep = continuous && M().CSlowSettingsSaved;
  if (!keep) {
    SaveSettings();
    KorvControl::SetRsOn(false);
    KorvControl::SetRsFractionDac(0);
    KorvControl::SetMux(14);
    KorvControl::SetStimFilter(true);
    static const int32_t kStep[3] = {5, 2, 0};
    KorvControl::SetGainStep(kStep[std::clamp<int32_t>(s.GainRange, 0, 2)]);
  }
  const double savedCSlow = s.CSlow, savedGSeries = s.GSeries;
  const int32_t savedRange = s.CSlowRange;
  const uint8_t savedTableValid = M().CSlowTableValid;
  if (s.CSlowRecompute)
    KorvControl::SetCSlowRange(0);
  else if (s.CSlowRange == 0)
    KorvControl::SetCSlowRange(s.GainRange == 2 || (!s.CFastExtended && s.CSlow <= 8e-11) ? 2 : 3);
  // Computed only after the gain step has been set, since Gain() has to be the gain of the
  // measurement.
  const double scale = 1 / (s.CSlowCycles * Gain());
  double I = 0, H = 0, G = 0, dt = 0;
  int32_t lat = 0;
  const bool fromLast = !s.CSlowRecompute && M().CSlowTableValid && s.GSeries > 0;
  if (fromLast && !keep) {
    // The last values may be another cell's: a search from them can settle on a minimum that
    // is not this cell's and report it as a success (a small cell after a large one came out
    // at a fifth of its capacitance). The first estimate, measured with the compensation off,
    // knows nothing of them: the search goes on from the last values only when they are this
    // cell's (within a third of the estimate, which a leaky cell's single exponential is), and
    // from the estimate otherwise.
    double period = 0;
    // When the cell differs, the estimate just applied stays and is marked valid, so that
    // CSlowIterate does not measure it a second time. When it is the same cell, the last values
    // are written back over the estimate, being the more accurate.
    if (CSlowFirstEstimate(scale, period) && !SameCell(savedCSlow, savedGSeries, s.CSlow, s.GSeries)) {
      KorvStorage::WriteLock lock;
      M().CSlowTableValid = 1;
    } else if (gState == kNoError) {
      KorvControl::SetCSlow(savedCSlow);
      KorvControl::SetGSeries(savedGSeries);
    }
  }
  bool converged = gState == kNoError && CSlowIterate(scale, I, H, G, lat, dt);
  if (!converged && fromLast && gState == kNoError) {
    // The last values belong to another cell (a large one before a small one): corrections
    // measured against them creep instead of converging. The search starts again from its
    // own first estimate, with its own time.
    {
      KorvStorage::WriteLock lock;
      M().CSlowTableValid = 0;
    }
    gCSlowDeadline = DateTime::Now() + s.CSlowTimeout;
    converged = CSlowIterate(scale, I, H, G, lat, dt);
  }
  bool ok = converged && gState == kNoError;
  if (s.CSlowRecompute) {
    ok = gState == kNoError;
    {
      KorvStorage::WriteLock lock;
      s.CSlowRecompute = 0;
    }
    // A recompute run only derives the second component, so C-slow, G-series and range return to
    // what they were before it.
    KorvControl::SetCSlow(M().SavedCSlow);
    KorvControl::SetGSeries(M().SavedGSeries);
    KorvControl::SetCSlowRange(M().SavedCSlowRange);
    RestoreSettings();
  } else {
    if (converged && lat > 0 && dt > 0) {
      const double f = (1.25 * I - 0.826 * H + 2.65 * G) / (lat * dt);
      KorvStorage::WriteLock lock;
      // Gives the conductance that yields f when in series with GSeries: f = 2e-8 and GSeries =
      // 1e-7 give 2e-15 / 8e-8 = 2.5e-8. The test keeps the divisor from being zero.
      if (s.GSeries != f) s.CSlowFitTau = f * s.GSeries / (s.GSeries - f);
    }
    if (ok && continuous) {
      KorvStorage::WriteLock lock;
      // Tells the next continuous call that its setup is still in place, and RestoreIfSaved that
      // there is something to undo.
      M().CSlowSettingsSaved = 1;
    } else {
      if (!ok) {
        KorvControl::SetCSlow(savedCSlow);
        KorvControl::SetGSeries(savedGSeries);
        KorvControl::SetCSlowRange(savedRange);
        // The values put back were not measured by this press: the next one starts from its
        // first estimate again unless an earlier press had measured them. (Left set, a press
        // after one refused its board started from the default period, too short for the cell,
        // and crept towards a C-slow a quarter of the cell's.)
        KorvStorage::WriteLock lock;
        M().CSlowTableValid = savedTableValid;
      }
      RestoreSettings();
    }
  }
  if (!ok) {
    Fail(kNoConvergence);
    char line[160];
    // Written after the old values are back, so the line shows what is now in use. G-series is
    // turned into MOhm: 1e-7 S reads as 10.
    std::snprintf(line, sizeof line,
                  "Auto C-slow failed (state %d): C-slow %.4g pF and R-series %.4g MOhm kept.", int(gState),
                  s.CSlow * 1e12, s.GSeries > 0 ? 1e-6 / s.GSeries : 0.0);
    ServiceHooks::Get().writeError(line);
  }
  {
    KorvStorage::WriteLock lock;
    s.AutoCSlowResult = ok ? 1 : 2;
  }
  KorvControl::ResetRoutes();
  gCSlowDeadline = HUGE_VAL;
  return ok;
}

// --- automatic C-fast

double CFastResponse(double amplitude, double dt, double deadline, int32_t cycles,
                     int32_t start, int32_t len) {
  // The two integration windows after the start fill the half period exactly: a start of 1 and a
  // length of 9 make 19 samples.
  const int32_t half = start + 2 * len;
  bool good = false;
  // An error returns 0, which looks like perfect compensation, so callers must check gState before
  // they use the value.
  if (!SquareResponse(amplitude, gResp, half, cycles, dt, deadline, false, good)) return 0;
  ADMeasure::AverageBlocks(half, cycles, gResp, kMaxSamples, gSums, kSumsHigh, gAverage);
  SubtractHalves(half);
  return IntegralDiff(S().AdTest, amplitude, gSums, dt, start, len) / cycles;
}

// First adjusts the capacitance in up to six passes, then tries all 16 time constants and keeps
// the one with the smallest remaining response. Not reaching the tolerance u in six passes is no
// failure; the result is false only on an error.
bool CFastAdjust(double u, double dt, double deadline, int32_t length, int32_t tauLength) {
  KorvState& s = S();
  for (int32_t pass = 0; pass < 6 && gState == kNoError; ++pass) {
    const double f = CFastResponse(0.01, dt, deadline, 10, 1, length);
    if (gState != kNoError) break;
    double h = s.CFast2 + f / Gain();
    // CFast2 cannot go below zero, so the shortfall is taken from CFast1. With CFast2 at 0.5 pF
    // and a correction of -0.8 pF, CFast1 drops by 0.3 pF and CFast2 becomes 0.
    if (h < 0) {
      KorvControl::SetCFast1(s.CFast1 + h);
      h = 0;
    }
    KorvControl::SetCFast2(h);
    if (std::fabs(f / Gain()) < u) break;
  }
  if (gState != kNoError) return false;
  int32_t best = -1;
  double bestValue = HUGE_VAL;
  const ScaleRecord& sc = KorvStorage::WorkingScale();
  for (int32_t step = 0; step < 16 && gState == kNoError; ++step) {
    KorvControl::SetCFastTau(sc.CFastTau[step]);
    const double v = std::fabs(CFastResponse(0.01, dt, deadline, 10, 1, tauLength));
    // The state is tested first because a failed response reads as 0 and would win over every
    // measured one.
    if (gState == kNoError && v < bestValue) {
      bestValue = v;
      best = step;
    }
  }
  if (best >= 0) KorvControl::SetCFastTau(sc.CFastTau[best]);
  return best >= 0;
}

bool AutoCFastComputed() {
  KorvState& s = S();
  const int32_t filter1 = s.Filter1, gainStep = s.GainStep, mux = s.Mux;
  const bool stimFilter = s.StimFilter, rsOn = s.RsOn;
  const double filter2 = s.Filter2Frequency, c1 = s.CFast1, c2 = s.CFast2;
  const int32_t range = std::clamp<int32_t>(s.GainRange, 0, 2);
  static const int32_t kStepExt[3] = {4, 1, 0}, kStep[3] = {5, 3, 0};
  static const double kTolExt[3] = {1e-12, 2e-13, 1e-13}, kTol[3] = {1e-13, 2e-14, 1e-14};
  const bool ext = s.CFastExtended;
  const int32_t length = ext ? 9 : 7, tauLength = ext ? 3 : 2;
  KorvControl::SetGainStep(ext ? kStepExt[range] : kStep[range]);
  KorvControl::SetFilter1(1);
  KorvControl::SetMux(14);
  KorvControl::SetStimFilter(false);
  KorvControl::SetRsOn(false);
  const double u = ext ? kTolExt[range] : kTol[range];
  const double deadline = DateTime::Now() + Desc().TimeoutCFast;
  bool ok = CFastAdjust(u, 5e-6, deadline, length, tauLength);
  // The capacitance was adjusted at the old time constant, so both are adjusted again at the new
  // one. The call stands before ok in the expression so that it runs even if the first round gave
  // false.
  if (gState == kNoError) ok = CFastAdjust(u, 5e-6, deadline, length, tauLength) && ok;
  if (gState != kNoError) {
    ok = false;
    KorvControl::SetCFast1(c1);
    KorvControl::SetCFast2(c2);
  }
  KorvControl::SetFilter1(filter1);
  KorvControl::SetFilter2Frequency(filter2);
  KorvControl::SetGainStep(gainStep);
  KorvControl::SetMux(mux);
  KorvControl::SetStimFilter(stimFilter);
  KorvControl::SetRsOn(rsOn);
  if (!ok && gState != kTimeout) Fail(kNoConvergence);
  KorvStorage::WriteLock lock;
  s.AutoCFastResult = ok ? 1 : 2;
  return ok;
}

namespace {

// Each set has 769 values: the sample interval, then three blocks of 16 by 16 weights. Blocks 0 to
// 2 correct CFast1, CFast2 and the time constant; the row follows the present time constant and
// the column is the sample. Weight(1, 2, 3, 4) is at 769 + 1 + 512 + 48 + 4 = 1334.
float Weight(int32_t set, int32_t block, int32_t row, int32_t column) {
  return Korv4Scale::CFastValue(KorvStorage::WorkingCFast(),
                                set * 769 + 1 + block * 256 + row * 16 + column);
}

}  // namespace

// The response of 16 points per half period, per unit of capacitance step, as floats.
bool CFastTableResponse(double dt, double& amplitude, int32_t cycles, float* values,
                        double deadline, bool& good) {
  const int32_t n = 16;
  if (!SquareResponse(amplitude, gResp, n, cycles, dt, deadline, false, good)) return false;
  ADMeasure::AverageBlocks(n, cycles, gResp, kMaxSamples, gSums, kSumsHigh, gAverage);
  const double unit = AdUnitsPerVolt(S().AdTest) * amplitude * Gain() * 2 * cycles;
  // The first half is subtracted from the second, the opposite of SubtractHalves; the signs in
  // CFastTableStep depend on this order.
  for (int32_t i = 0; i < n; ++i) values[i] = float((gSums[n + i] - gSums[i]) / unit);
  return true;
}

// One step of the table method; false on a measurement error.
bool CFastTableStep(double deadline, int32_t cycles, int32_t& set, int32_t wantedFilter,
                    bool& valid, bool& converged, bool adjustTau) {
  KorvState& s = S();
  const int32_t wantedSet = set;
  // Rows are 0.5 microseconds apart and begin at 0.5: a time constant of 2 microseconds is row 3,
  // and values outside the table use its first or last row.
  int32_t k = int32_t(std::lround(s.CFastTau * 2e6)) - 1;
  k = std::clamp(k, 0, 15);
  float values[16] = {};
  valid = false;
  converged = false;
  for (int32_t attempt = 0; attempt < 2 && !valid; ++attempt) {
    double amplitude = 0.01;
    bool good = false;
    const double dt = Korv4Scale::CFastValue(KorvStorage::WorkingCFast(), set * 769);
    if (!(dt > 0) || !CFastTableResponse(dt, amplitude, cycles, values, deadline, good)) {
      if (gState != kNoError) return false;
    }
    // The weights are meant for the full 10 mV step. A single halving gives 0.005, below the
    // limit, so a response that had to be reduced is rejected.
    valid = good && amplitude >= 0.009;
    if (valid || wantedFilter != 1 || attempt > 0) break;
    // A response too large with filter 1 at code 1 is tried once more at code 2, which goes with
    // table set 0. Filter and set are put back before returning.
    KorvControl::SetFilter1(2);
    set = 0;
  }
  if (!valid) {
    set = wantedSet;
    if (s.Filter1 != wantedFilter) KorvControl::SetFilter1(wantedFilter);
    // An unusable response is not an error: nothing is corrected, valid stays false, and the
    // caller may try another pass.
    return true;
  }
  double dC1 = 0, dC2 = 0, e = 0;
  for (int32_t j = 0; j < 16; ++j) {
    dC1 += Weight(set, 0, k, j) * values[j];
    dC2 += Weight(set, 1, k, j) * values[j];
    e += Weight(set, 2, k, j) * values[j];
  }
  const double tauBefore = s.CFastTau;
  if (adjustTau) {
    // The small constant keeps the division finite when CFast2 is 0. The limit of 2.5 allows a
    // change of at most 0.75 microseconds per step, and the time constant does not go below 1.5.
    e = std::clamp(e / (std::fabs(s.CFast2) + 2e-13), -2.5, 2.5);
    KorvControl::SetCFastTau(std::max(s.CFastTau - 3e-7 * e, 1.5e-6));
  }
  const double before = s.CFast1 + s.CFast2;
  double c1 = s.CFast1 - dC1, c2 = s.CFast2 - dC2;
  // A part that would turn negative is moved to the other one so that the sum is kept: -0.2 and 1
  // pF become 0 and 0.8.
  if (c1 < 0) c2 += c1, c1 = 0;
  if (c2 < 0) c1 += c2, c2 = 0;
  c1 = std::max(c1, 0.0);
  KorvControl::SetCFast1(c1);
  KorvControl::SetCFast2(c2);
  // The sum is compared, not the parts, since a shift between CFast1 and CFast2 alone leaves the
  // total compensation as it was.
  converged = std::fabs(s.CFast1 + s.CFast2 - before) < 1e-13 &&
              std::fabs(s.CFastTau - tauBefore) < 1e-6;
  set = wantedSet;
  if (s.Filter1 != wantedFilter) KorvControl::SetFilter1(wantedFilter);
  return true;
}

bool AutoCFastTable() {
  KorvState& s = S();
  const int32_t filter1 = s.Filter1, gainStep = s.GainStep, mux = s.Mux;
  const bool stimFilter = s.StimFilter, rsOn = s.RsOn;
  const double filter2 = s.Filter2Frequency, fraction = s.RsFraction, c1 = s.CFast1,
               c2 = s.CFast2;
  KorvControl::SetRsOn(false);
  KorvControl::SetRsFractionDac(0);
  KorvControl::SetMux(14);
  KorvControl::SetStimFilter(false);
  KorvControl::SetGainStep(0);
  // The table has sets only for filter codes 1 and 2, so any other code is replaced by 1 for the
  // measurement.
  if (s.Filter1 != 1 && s.Filter1 != 2) KorvControl::SetFilter1(1);
  const int32_t wanted = s.Filter1;
  int32_t set = wanted == 2 ? 0 : s.GainRange == 2 ? 2 : 1;
  const int32_t cycles = CyclesLimit(16, 40);
  const double deadline = DateTime::Now() + Desc().TimeoutCFast;
  const bool firstRun = !M().CFastFirstRunDone;
  {
    KorvStorage::WriteLock lock;
    M().CFastFirstRunDone = 1;
  }
  // The loop ends when the count reaches 3. The first run starts at 0 and needs three converged
  // steps, within 21 passes; later runs start at 1 and need two, within 11.
  int32_t count = firstRun ? 0 : 1;
  const int32_t passes = firstRun ? 21 : 11;
  bool valid = false, converged = false, ok = true;
  for (int32_t pass = 0; pass < passes && count <= 2 && ok; ++pass) {
    ok = CFastTableStep(deadline, cycles, set, wanted, valid, converged, true);
    if (converged) ++count;
  }
  // One last step with the time constant held fixed, so the capacitances end up matched to its
  // final value.
  if (ok) ok = CFastTableStep(deadline, cycles, set, wanted, valid, converged, false);
  if (!ok || gState != kNoError) {
    KorvControl::SetCFast1(c1);
    KorvControl::SetCFast2(c2);
  }
  KorvControl::SetFilter1(filter1);
  KorvControl::SetFilter2Frequency(filter2);
  KorvControl::SetRsOn(rsOn);
  KorvControl::SetRsFractionDac(fraction);
  KorvControl::SetMux(mux);
  KorvControl::SetGainStep(gainStep);
  KorvControl::SetStimFilter(stimFilter);
  const bool success = ok && gState == kNoError && valid && count > 2;
  if (!success) Fail(kNoConvergence);
  KorvStorage::WriteLock lock;
  s.AutoCFastResult = success ? 1 : 2;
  return success;
}

bool AutoCFast() {
  gState = kNoError;
  RestoreIfSaved();
  const KorvState& s = S();
  // The table method needs a loaded table and the normal C-fast range; in all other cases the
  // compensation is computed from measured integrals.
  const bool computed =
      s.CFastExtended || Desc().CFastComputed || !Korv4Init::CFastTableLoaded();
  const bool ok = computed ? AutoCFastComputed() : AutoCFastTable();
  KorvControl::ResetRoutes();
  return ok;
}

// --- automatic series-resistance compensation

bool RsOscillation(double threshold, double deadline, bool& oscillating) {
  // Looks for undershoot after the peak of the averaged response. Samples 159 to 198, the end of
  // the first half period, give the baseline and the noise. With a peak of 1000, noise of 10, a
  // minimum of -150 and a threshold of 0.1, 150 - 40 = 110 exceeds 100 and counts as oscillation.
  oscillating = false;
  KorvState& s = S();
  const int32_t half = 200, cycles = CyclesLimit(200, s.CSlowCycles);
  double amplitude = s.CSlowAmplitude;
  bool good = false;
  if (!SquareResponse(amplitude, gResp, half, cycles, 5e-6, deadline, false, good)) return false;
  ADMeasure::AverageBlocks(half, cycles, gResp, kMaxSamples, gSums, kSumsHigh, gAverage);
  double x[400];
  for (int32_t i = 0; i < 400; ++i) x[i] = gAverage[i];
  double mean = 0;
  for (int32_t i = 159; i < 199; ++i) mean += x[i];
  mean /= 40;
  double noise = 0;
  for (int32_t i = 0; i < 400; ++i) x[i] -= mean;
  for (int32_t i = 159; i < 199; ++i) noise += x[i] * x[i];
  noise = std::sqrt(noise / 40);
  int32_t peak = 0;
  for (int32_t i = 1; i < 199; ++i)
    if (x[i] > x[peak]) peak = i;
  // A peak at the very first sample, or a response that never returns to the baseline, cannot be
  // judged. False is then returned with gState unchanged, and AutoRsComp reports it as no
  // convergence.
  if (peak == 0) return false;
  int32_t j = peak;
  while (j <= 198 && x[j] > 0) ++j;
  if (j > 198) return false;
  double m = x[j];
  for (int32_t i = j; i <= 198; ++i) m = std::min(m, x[i]);
  oscillating = (-m - 4 * noise) > threshold * x[peak];
  return true;
}

bool AutoRsComp(double threshold, double margin) {
  gState = kNoError;
  RestoreIfSaved();
  KorvState& s = S();
  // Refused in mode 2 without an error: the result is false while gState stays kNoError.
  if (s.Mode == 2) return false;
  const int32_t range = s.CSlowRange, mux = s.Mux;
  const bool stimFilter = s.StimFilter, follow = s.RsFromResistance;
  const double fraction = s.RsFraction;
  const int32_t c = KorvControl::TauClass(s.RsTau);
  KorvControl::SetCSlowRange(0);
  KorvControl::SetStimFilter(false);
  KorvControl::SetMux(14);
  // Class 0 is given speed 2 for the search, which starts at 40 %. After a success that speed
  // stays; after a failure the old one returns.
  if (c == 0) KorvControl::SetRsSpeed(2);
  KorvControl::SetRsCompensation(0.4, 0.4, false);
  const double deadline = DateTime::Now() + Desc().TimeoutRsComp;
  double r = 0.04;
  bool ended = false, measured = true, previous = false;
  for (int32_t step = 0; step < 26 && !ended; ++step) {
    bool oscillating = false;
    if (!RsOscillation(threshold, deadline, oscillating)) {
      measured = false;
      break;
    }
    // Raises the compensation while the response is quiet and lowers it while it oscillates, so
    // the search closes in on the edge of oscillation.
    r = oscillating ? -std::fabs(r) : std::fabs(r);
    if (step > 0 && oscillating != previous) {
      // Each reversal halves the step: 0.04, 0.02, 0.01. At 0.01 the next reversal, the third,
      // ends the search.
      if (std::fabs(r) > 0.011)
        r /= 2;
      else
        ended = true;
    }
    previous = oscillating;
    // The final value lies a margin below the edge, so that the compensation does not stay where
    // oscillation begins.
    const double f = ended ? s.RsFraction - margin : s.RsFraction + r;
    KorvControl::SetRsFraction(f);
  }
  if (!measured || gState != kNoError) {
    KorvControl::SetRsSpeed(c);
    KorvControl::SetRsFraction(fraction);
    ended = false;
  } else {
    if (c != 0 && c != KorvControl::TauClass(s.RsTau)) KorvControl::SetRsSpeed(c);
    if (follow) KorvControl::SetRsCompensation(s.RsFraction, s.RsFraction, true);
  }
  KorvControl::SetMux(mux);
  KorvControl::SetStimFilter(stimFilter);
  KorvControl::SetCSlowRange(range);
  KorvControl::ResetRoutes();
  // A search that found no crossing, or whose response showed no usable overshoot, did not
  // converge.
  if (!ended) Fail(kNoConvergence);
  return ended;
}

}  // namespace Korv4Measure
