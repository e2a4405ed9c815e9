// The compensation steps of the calibration: each drives its circuit's DAC at full scale,
// measures its gain through the mux (the circuit's constant), then measures the same path for
// every switch setting of its linearisation table.
#include <cmath>
#include <cstdio>

#include "amplifier/control/ADInit.h"
#include "amplifier/control/AmplMeasure.h"
#include "amplifier/control/Korv4Board.h"
#include "amplifier/service/Korv4Calibrate.h"
#include "amplifier/service/Korv4CalibrateLog.h"
#include "amplifier/control/KorvControl.h"
#include "interfaces/ADMeasure.h"
#include "base/ZeroSearch.h"
#include "interfaces/QUIBCache.h"

namespace Korv4Calibrate {

using namespace Steps;

namespace {

// Mux codes of the signals these steps route to the mux AD, where Gain and AutoRangeGain take
// their readings.
constexpr int32_t kCompMuxVref = 0, kCompMuxCSlow = 3, kCompMuxPf1 = 4, kCompMuxImon = 14, kCompMuxMvpa05 = 15;
constexpr int32_t kCompTestProbeOut = 1;

// The flush belongs to the switch: a gain measured before it could still see the signal selected
// earlier.
void CompMux(int32_t code) {
  KorvControl::SetMux(code);
  QUIBCache::Flush();
}

void CompFlush() { QUIBCache::Flush(); }

// Fixed-amplitude counterpart of AutoRangeGain, for paths whose gain is known well enough. The
// caller picks an amplitude that suits the path, because nothing here adapts it.
double Gain(int32_t da, double amplitude, bool hold) {
  const double g = AmplMeasure::MeasureGain(da, Roles().muxAd, amplitude, hold, true);
  ADMeasure::DataArrayInfo("Gain");
  return g;
}

// Entry i of a table name, for the failure text of a value that is not finite.
void EntryName(char* out, size_t size, const char* table, int32_t i) {
  std::snprintf(out, size, "%s[%d]", table, int(i));
}

// An Add table measured from settings 1..Count: Add i := scale x gain i.
void MeasureAddTable(OffsetRangeTable& t, const char* name, double scale, double first,
                     void (*setRange)(int32_t), int32_t logWidth, int32_t logDecimals) {
  const int32_t count = TableCount(t.LastIndex, 31);
  // Entry 0 is the reference setting and adds nothing, so measuring starts at entry 1.
  t.Offsets[0] = 0;
  double e = first;
  char entry[48];
  for (int32_t i = 1; i <= count; ++i) {
    setRange(t.Codes[i]);
    CompFlush();
    // The gain just measured becomes the expected gain of the next setting, so the amplitude
    // search starts near the right value when neighbouring settings are similar.
    e = AutoRangeGain(e);
    EntryName(entry, sizeof entry, name, i);
    // The result is a switch setting's contribution in DAC codes. With a full scale of 4095 and a
    // full-scale gain of 0.8, scale is 5118.75, and a setting with gain 0.4 gets Add 2047.5.
    StoreFinite(t.Offsets[i], scale * e, entry);
    LogFixed(t.Offsets[i], logWidth, logDecimals);
    Ln();
  }
}

}  // namespace

// Measures the DAC at full scale with its switches at 0, then the switches with the DAC at 0.
// CFast2 is held at zero throughout, since its signal would add to the same mux reading.
// StimDacGain must already be measured.
void CalibrateCFast1() {
  Korv4Board::Reset();
  ScaleRecord& sc = Scale();
  OffsetRangeTable& t = sc.CFastTable1;
  const double full = t.MaxDac;
  Korv4Board::SetCFast2Dac(0);
  Korv4Board::SetCFast2Range(0);
  Korv4Board::SetCFast1Range(0);
  Korv4Board::SetCFast1Dac(int32_t(std::trunc(full)));
  CompMux(kCompMuxPf1);
  const double b = Gain(Roles().stimDa, 8.0, false);
  // The negated comparison also catches a gain that is not a number. Returning here keeps the old
  // constant and table, and avoids dividing by a tiny b below.
  if (!(b >= 0.05)) {
    Fail("CFast1 gain is too low.");
    Log("CFast1 gain is too low: ");
    LogFixed(b, 10, 3);
    Ln();
    return;
  }
  // Dividing b by the stimulus DAC gain refers it to the stimulus after that DAC. For full 4095, b
  // 0.5 and a DAC gain of 0.1, the constant is 4095 / 5 = 819.
  StoreFinite(sc.CFastDacScale, full / (b / StimDacGain()), "kCFastAmp");
  Log("kCFastAmp = ");
  LogFixed(sc.CFastDacScale, 20, 10);
  Ln();
  // With the DAC at 0, the gains that follow come from the switch settings alone and can be
  // compared with b.
  Korv4Board::SetCFast1Dac(0);
  Log("CFast1Lin.Add[]:");
  Ln();
  MeasureAddTable(t, "CFast1Lin.Add", full / b, b,
                  Korv4Board::SetCFast1Range, 20, 10);
  Korv4Board::SetCFast1Range(0);
  CompFlush();
}

// Same scheme as CalibrateCFast1 with the roles swapped, but it yields no constant: the full-scale
// gain a serves just as the yardstick that turns the table's gains into DAC codes.
void CalibrateCFast2() {
  Korv4Board::Reset();
  OffsetRangeTable& t = Scale().CFastTable2;
  const double full = t.MaxDac;
  Korv4Board::SetCFast1Range(0);
  Korv4Board::SetCFast1Dac(0);
  Korv4Board::SetCFast2Range(t.Codes[0]);
  Korv4Board::SetCFast2Dac(int32_t(std::trunc(full)));
  CompMux(kCompMuxPf1);
  const double a = AutoRangeGain(0.15);
  if (!(a >= 0.05)) {
    Fail("CFast2 gain is too low.");
    Log("CFast2 gain is too low:");
    LogFixed(a, 10, 3);
    Ln();
    return;
  }
  // The DAC contribution has to go before the table is measured, or it would be counted again in
  // each entry.
  Korv4Board::SetCFast2Dac(0);
  Log("CFast2Lin.Add[]:");
  Ln();
  MeasureAddTable(t, "CFast2Lin.Add", full / a, a, Korv4Board::SetCFast2Range, 10, 1);
  Korv4Board::SetCFast2Range(0);
  CompFlush();
}

// The path inverts, so gains are negated on reading and the limits below apply to positive
// numbers. G-series stays at one fixed setting throughout, which keeps the table's gains
// comparable with the full-scale gain.
void CalibrateCSlow() {
  Korv4Board::Reset();
  ScaleRecord& sc = Scale();
  OffsetRangeTable& t = sc.CSlowTable;
  const double full = t.MaxDac;
  double b = 1.0;
  Korv4Board::SetGSeriesRange(1);
  Korv4Board::SetGSeriesDac(1024);
  Korv4Board::SetCSlowRange(0);
  Korv4Board::SetCSlowDac(int32_t(std::trunc(full)));
  CompMux(kCompMuxCSlow);
  double a = -AutoRangeGain(0.25);
  if (!(a >= 0.1)) {
    Fail("CSlow gain is too low.");
    Log("CSlow gain is too low.  Should be 0.25; is:");
    LogFixed(a, 10, 3);
  } else {
    Korv4Board::SetCSlowDac(0);
    // The table here uses the reciprocal of the gain, unlike MeasureAddTable. With full 4095 and a
    // = 0.25, b is 1023.75, and a setting with gain 0.5 gets Add 1023.75 / 0.5 = 2047.5.
    b = full * a;
    t.Offsets[0] = 0;
    Log("CSlowLin.Add[]:");
    Ln();
    const int32_t count = TableCount(t.LastIndex, 31);
    char entry[48];
    for (int32_t i = 1; i <= count; ++i) {
      Korv4Board::SetCSlowRange(t.Codes[i]);
      CompFlush();
      a = -AutoRangeGain(a);
      EntryName(entry, sizeof entry, "CSlowLin.Add", i);
      // A gain of 0.01 or less, or one that is not a number, gives Add 0 instead of a huge or
      // undefined quotient.
      StoreFinite(t.Offsets[i], a > 0.01 ? b / a : 0.0, entry);
      LogFixed(t.Offsets[i], 10, 1);
      Ln();
    }
  }
  StoreFinite(sc.CSlowDacScale, b / StimDacGain(), "kCSlow");
  Log("kCSlow = ");
  LogFixed(sc.CSlowDacScale, 10, 3);
  Ln();
}

// Builds the table from ratios of time constants: neighbouring settings are measured at the same
// DAC value, so the DAC cancels out. Needs kCSlow from CalibrateCSlow, and reads the old factors
// before the second loop overwrites them.
void LoadGSeriesLin() {
  Korv4Board::Reset();
  ScaleRecord& sc = Scale();
  FactorRangeTable& t = sc.RSeriesTable;
  const double amplitude = 6 * VrefFactor();
  Korv4Board::SetGSeriesRange(3);
  // One tenth of kCSlow serves as the C-slow DAC code. ClampDac12 writes the rounded code back
  // into cs, so the kGSeries formula below uses what was really loaded.
  double cs = sc.CSlowDacScale / 10;
  if (!std::isfinite(cs)) cs = kDac12FullScale;
  Korv4Board::SetCSlowDac(ClampDac12(cs));
  Korv4Board::SetCSlowRange(0);
  CompMux(kCompMuxCSlow);

  const int32_t count = TableCount(t.LastIndex, 15);
  double ratio[16] = {};
  for (int32_t pos = 1; pos <= count; ++pos) {
    // Point pos measures the switch settings of factors pos - 1 and pos at a G-series DAC
    // value chosen by the old factor pos.
    double g = 12000 / t.Factors[pos];
    // An old factor of 0 makes g infinite, so full scale is substituted before clamping. An old
    // factor of 10 gives code 1200, while a factor of 2 gives 6000, which is clamped to full
    // scale.
    if (!std::isfinite(g)) g = kDac12FullScale;
    Korv4Board::SetGSeriesDac(ClampDac12(g));
    Korv4Board::SetGSeriesRange(t.Codes[pos - 1]);
    CompFlush();
    double tauA = 0, ampA = 0, tauB = 0, ampB = 0;
    const bool okA = MuxTau(amplitude, 2e-4, tauA, ampA);
    Korv4Board::SetGSeriesRange(t.Codes[pos]);
    CompFlush();
    const bool okB = MuxTau(amplitude, 2e-5, tauB, ampB);
    if (pos == 1) {
      if (okB) {
        // Taken at the first point alone, from the setting that becomes factor 1. With kCSlow
        // 10000, cs is 1000, so g = 1200 and tauB = 1e-4 s give 1200 * 1e-4 * 0.1 = 0.012.
        StoreFinite(sc.GSeriesDacScale, g * tauB * cs / sc.CSlowDacScale, "kGSeries");
      } else {
        Fail("Error measuring tau in LoadGSeriesLin.");
        Log("kGSeries could not be estimated:");
        Ln();
        Log("Error measuring tau in LoadGSeriesLin. Tau, amp =");
        LogSci(tauB, 10, 2);
        Log("  ");
        LogSci(ampB, 10, 2);
        Ln();
      }
    }
    // A failed measurement leaves a small but non-zero ratio, so the reciprocal for factor 0 stays
    // finite and the check below reports the index.
    ratio[pos] = okA && okB ? tauA / tauB : 1e-4;
  }
  Log("kGSeries = ");
  LogSci(sc.GSeriesDacScale, 20, 10);
  Ln();

  Log("GSeriesLin.Factor[]:");
  Ln();
  // Without this exit ratio[1] would still be 0 and the reciprocal below infinite.
  if (count == 0) {
    // No switch setting to measure: factor 0 is the table's only one.
    t.Factors[0] = 1.0;
    LogFixed(t.Factors[0], 10, 3);
    Log("  (no switch setting measured)");
    Ln();
    return;
  }
  // Starting from the reciprocal makes factor 1 come out as 1. Ratios of 10 and 10 give the
  // factors 0.1, 1 and 10.
  StoreFinite(t.Factors[0], 1 / ratio[1], "GSeriesLin.Factor[0]");
  LogFixed(t.Factors[0], 10, 3);
  Ln();
  char entry[48];
  for (int32_t pos = 1; pos <= count; ++pos) {
    // A factor must exceed its predecessor by at least 1 percent. A breach is logged, but the
    // factor is still stored and the run does not fail.
    if (!(ratio[pos] >= 1.01)) {
      Log("GSeriesLin not monotonic at index ");
      LogInt(pos, 2);
      Ln();
    }
    EntryName(entry, sizeof entry, "GSeriesLin.Factor", pos);
    StoreFinite(t.Factors[pos], t.Factors[pos - 1] * ratio[pos], entry);
    LogFixed(t.Factors[pos], 10, 3);
    Ln();
  }
}

// Takes three gains from the test DA: c through the current monitor path, then f and l through the
// compensation path in its two ranges at full DAC. f and c give the constant, l and f the range
// factor.
void CalibrateRs() {
  Korv4Board::Reset();
  ScaleRecord& sc = Scale();
  const Channels ch = Roles();
  const double vref = VrefFactor();
  Log("RsComp");
  Ln();
  KorvControl::SetTestMode(kCompTestProbeOut);
  CompMux(kCompMuxMvpa05);
  const double c = Gain(ch.testDa, 5 * vref, true);
  LogFixed(c, 10, 3);
  Ln();

  KorvControl::SetExtStimScale(0);
  KorvControl::SetMux(kCompMuxVref);
  Korv4Board::SetRsAltRange(0);
  Korv4Board::SetRsSlow(false);
  Korv4Board::SetRsAltDac(4095);
  Korv4Board::SetRsOn(true);
  CompFlush();
  const double f = Gain(ch.testDa, 4 * vref, true);
  LogFixed(f, 10, 3);
  Korv4Board::SetRsAltRange(1);
  CompFlush();
  // A fifth of the previous amplitude, to match a second range that is roughly five times as
  // sensitive.
  const double l = Gain(ch.testDa, 0.8 * vref, true);
  LogFixed(l, 10, 3);
  // The circuit is switched off before the results are judged, so it is off whichever branch
  // follows.
  Korv4Board::SetRsAltRange(0);
  Korv4Board::SetRsAltDac(0);
  Korv4Board::SetRsOn(false);
  CompFlush();

  if (c > 0.2) {
    // f is expected to be negative, hence the minus sign. With c = 0.5 and f = -0.25 the constant
    // is about 8190. An f of 0 gives infinity, which StoreFinite rejects.
    StoreFinite(sc.RsGScale, -kDac12FullScale * c / f, "kRs");
    Log("kRs = ");
    LogSci(sc.RsGScale, 20, 10);
  } else {
    Log("kRs could not be assigned; IMonGain= ");
    LogSci(c, 10, 3);
  }
  Ln();

  FactorRangeTable& t = sc.RsGTable;
  Log("RsCompLin.Factor[]:");
  Ln();
  t.Factors[0] = 1.0;
  LogFixed(t.Factors[0], 10, 3);
  Ln();
  // Gains of -0.2 and -1.0 give factor 5. When f is too small to divide by, 0.001 is stored, which
  // lies outside the 3..8 window and is therefore logged below.
  StoreFinite(t.Factors[1], std::fabs(f) > 0.06 ? l / f : 0.001, "RsCompLin.Factor[1]");
  LogFixed(t.Factors[1], 10, 3);
  Ln();
  if (!(t.Factors[1] >= 3 && t.Factors[1] <= 8)) {
    Log("RsLin.Factor[1] is out of range: ");
    LogFixed(t.Factors[1], 10, 3);
    Ln();
    LogFixed(f, 10, 3);
    Log("  ");
    LogFixed(l, 10, 3);
    Ln();
  }
}

// Searches for the compensation DAC value that shortens the C-slow time constant to one tenth,
// which means 90 percent compensation. Relies on the switch code of G-series factor 1.
void CalibrateRsFraction() {
  Korv4Board::Reset();
  ScaleRecord& sc = Scale();
  const double amplitude = 0.5 * VrefFactor();
  Korv4Board::SetCSlowDac(1024);
  Korv4Board::SetCSlowRange(0);
  Korv4Board::SetGSeriesDac(1500);
  // The switch setting of G-series factor 1.
  Korv4Board::SetGSeriesRange(sc.RSeriesTable.Codes[1]);
  Korv4Board::SetRsCompDac(0);
  CompMux(kCompMuxCSlow);
  double tau0 = 0, amp = 0;
  // A failed measurement becomes 0, which the window below rejects. The step then logs the value
  // and keeps the old kRsFraction without failing the run.
  if (!MuxTau(amplitude, 2e-4, tau0, amp)) tau0 = 0;
  Log(" Starting tau (ms)");
  LogFixed(tau0 * 1000, 10, 3);
  Ln();
  if (!(tau0 >= 0.0015 && tau0 <= 0.006)) {
    Log("C-Slow time constant out of range.  Should be 3 ms; is");
    LogSci(tau0, 10, 3);
  } else {
    ZeroSearchRec search{};
    ZeroSearch::Init(0, 255, 16, 8, 16, search);
    double x = 64, tau1 = 0;
    for (int32_t rounds = 0; rounds < 26 && !search.done; ++rounds) {
      // ClampDac8 also writes the rounded code back into x, so the search steps from the value
      // that was really loaded.
      Korv4Board::SetRsCompDac(ClampDac8(x));
      CompFlush();
      if (!MuxTau(amplitude, 1e-4, tau1, amp)) tau1 = 0;
      ZeroSearch::Step(x, 0.1 * tau0 - tau1, search);
    }
    Log(" tau1 = ");
    LogFixed(tau1 * 1000, 10, 3);
    Ln();
    // The search ends at 90 percent compensation, so dividing by 0.9 extrapolates to full
    // compensation: a DAC value of 180 gives 200.
    StoreFinite(sc.RsFractionDacScale, x / 0.9, "kRsFraction");
    // The tolerance is 5 percent of the starting value. For tau0 = 3 ms the target is 0.3 ms, and
    // a miss of more than 0.15 ms is logged, with the result already stored.
    if (std::fabs(0.1 * tau0 - tau1) / tau0 > 0.05) {
      Log(" Poor convergence; Final Dac value");
      LogFixed(x, 10, 3);
    }
    Log(" kRsFraction = ");
    LogFixed(sc.RsFractionDacScale, 8, 1);
  }
  Ln();
  KorvControl::SetCSlowRange(0);
  CompFlush();
}

// Measures the leak path at full DAC in both ranges through the current monitor. The test DA is
// zeroed first so that it adds nothing to the stimulus DA's response.
void CalibrateGLeak() {
  Korv4Board::Reset();
  ScaleRecord& sc = Scale();
  ADInit::SetDac(Roles().testDa, 0, true);
  KorvControl::SetTestMode(kCompTestProbeOut);
  KorvControl::SetGainStep(0);
  KorvControl::SetMux(kCompMuxImon);
  Korv4Board::SetLeakDac(4095);
  Korv4Board::SetLeakRange(0);
  CompFlush();
  const double g0 = AutoRangeGain(1.0);
  Log("GLGain0 = ");
  LogFixed(g0, 10, 3);
  Ln();
  Korv4Board::SetLeakRange(1);
  CompFlush();
  const double g1 = AutoRangeGain(10.0);
  Log("GLGain1 = ");
  LogFixed(g1, 10, 3);
  Ln();
  // The leak is removed before the gains are judged, so a failed step does not leave it switched
  // in.
  Korv4Board::SetLeakDac(0);
  Korv4Board::SetLeakRange(0);
  CompFlush();

  // The leak path answers with a negative gain. A head stage with something connected can
  // outweigh it and answer positive: that is no leak gain, and would give a negative kGLeak.
  if (g0 < -0.7) {
    // With g0 = -1 and a stimulus DAC gain of 0.1 the constant is 409.5.
    StoreFinite(sc.LeakScale, -kDac12FullScale * StimDacGain() / g0, "kGLeak");
    Log("kGLeak = ");
    LogSci(sc.LeakScale, 20, 10);
    Ln();
    FactorRangeTable& t = sc.LeakTable;
    t.Factors[0] = 1.0;
    // Range 1 should be about ten times range 0. A weak g1 is replaced by 0.001, which falls
    // outside 7..15 and is logged without failing the run.
    StoreFinite(t.Factors[1], std::fabs(g1) > 7 ? g1 / g0 : 0.001, "GLeakLin.Factor[1]");
    if (!(t.Factors[1] >= 7 && t.Factors[1] <= 15)) {
      Log("GLeakLin.Factor[1] is out of range: ");
      LogFixed(t.Factors[1], 10, 3);
      Ln();
    }
  } else {
    // Reached also when g0 is not a number. The stored constant and table keep their earlier
    // values.
    Fail("kGLeak could not be assigned.");
    Log("kGLeak could not be assigned; GLGain= ");
    LogFixed(g0, 20, 10);
    Ln();
  }
}

}  // namespace Korv4Calibrate
