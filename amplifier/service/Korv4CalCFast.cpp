/*
 * Measures how the current response changes with the C-fast settings and turns that into filters;
 * separately, it times the current clamp's voltage tracking. GenerateTable drives the first part:
 * for each configuration and tau, MeasureDerivatives takes averaged square-wave responses, then
 * the Gram matrix of the rows is inverted and the filters go into a copy of the table. State and
 * table are written back together under one lock. The acquisitions share two static buffers and
 * the routines read the live working state, so they must not run side by side.
 */
#include "amplifier/service/Korv4CalCFast.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "acquisition/Boards.h"
#include "amplifier/control/ADInit.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/AmplMeasure.h"
#include "amplifier/control/Korv4Board.h"
#include "amplifier/service/Korv4Calibrate.h"
#include "amplifier/control/Korv4Measure.h"
#include "amplifier/control/Korv4Scale.h"
#include "amplifier/service/Korv4SelfTest.h"
#include "amplifier/service/Korv4TestMenu.h"
#include "amplifier/service/Korv4TestWindow.h"
#include "amplifier/control/KorvControl.h"
#include "amplifier/control/KorvStorage.h"
#include "amplifier/service/KorvTest.h"
#include "base/ArrayPrims.h"
#include "base/DateTime.h"
#include "base/TestState.h"
#include "interfaces/ADMeasure.h"
#include "interfaces/QUIBCache.h"
#include "interfaces/TestReport.h"

namespace Korv4CalCFast {

namespace {

bool gInitialised = false;

constexpr int32_t kMuxImon = 14;
constexpr int32_t kMaxOrder = 12;
constexpr double kTauUnit = 0.5e-6;  // the step between C-fast tau settings
constexpr int32_t kTaus = 16;

// The noise limits' high values (A rms); the low ones are a ninth of them.
constexpr double kNoiseLimitHigh[kEntries] = {4.5e-12, 6.000000000000001e-12, 2.4e-12};
static_assert(kNoiseLimitHigh[1] == 0x1.a636641c4df1bp-38, "the 30 kHz medium-range noise limit");

// AcquireAutoAmplitude fills both buffers; MeasureResponse averages gResponse straight after,
// before the next acquisition overwrites it.
int16_t gStimulus[kBufferHigh + 1];
int16_t gResponse[kBufferHigh + 1];

// A reference to the live state, not a copy: the KorvControl setters show through it, so code that
// must put a setting back copies the value first.
KorvState& St() { return KorvStorage::WorkingState(); }

}  // namespace

void InitModule() {
  if (gInitialised) return;
  gInitialised = true;
  TestState::InitModule();
  ADMeasure::InitModule();
  Korv4Measure::InitModule();
  KorvControl::InitModule();
  Korv4Board::InitModule();
  Korv4TestWindow::InitModule();
}

bool TestCCTracking(StimTestBlock& st) {
  constexpr uint16_t kTrueCC = 1u << 8;
  if (!(AmplTypes::Description().OptionBits & kTrueCC)) return true;
  if (!Korv4TestMenu::AskModelCircuit05G()) return false;
  Korv4Board::Reset();
  KorvControl::SetLfvc(0);
  KorvControl::SetLfvcTarget(0);
  KorvControl::SetCcGain(0);
  KorvControl::SetMode(2);
  KorvControl::SetMux(10);
  Korv4Board::SetRangeSwitchC(0);  // the HF switch bits
  TestReport::WriteTextLine("CCTracking");
  static const char* const kLabels[6] = {"   TauOff: ", "   Tau1:   ", "   Tau3:   ",
                                         "   Tau10:  ", "   Tau30:  ", "   Tau100: "};
  // Setting 0 runs even when CCTrackMax is negative. s also indexes the six labels and the two
  // limit tables, so kCCTrackingSlots must not exceed six.
  const int32_t last = std::clamp<int32_t>(st.CCTrackMax, 0, kCCTrackingSlots - 1);
  const int32_t ad = Korv4Calibrate::Roles().muxAd;
  for (int32_t s = 0; s <= last; ++s) {
    TestReport::NewLineText(kLabels[s]);
    // Each run starts from target 0: two seconds at setting 1, or with the tracking off for s = 0,
    // give the voltage of the previous run time to settle before the setting under test is
    // selected.
    KorvControl::SetLfvcTarget(0);
    Korv4Board::SetLfvc(s == 0 ? 0 : 1);
    QUIBCache::FlushAndWait(2.0);
    Korv4Board::SetLfvc(s);
    KorvControl::SetLfvcTarget(0.1);
    QUIBCache::FlushAndWait(0.01);
    const double vStart = -ADInit::ReadAdcVolts(ad, true);
    const double tStart = DateTime::Now();
    double dv = 0, dt = 0;
    // A slope over no time would be infinite: a coarse clock, or a first reading that already
    // moved by dV, reads on until time has passed. Between the readings of a wait of up to dT
    // the program's events run.
    do {
      Korv4TestWindow::ProcessEvents();
      dv = -ADInit::ReadAdcVolts(ad, true) - vStart;
      dt = DateTime::Now() - tStart;
    } while (!(dt > 0) || (std::fabs(dv) < kTrackingDV[s] && dt < kTrackingDT[s]));
    // A move of 0.2 V in 4 s gives 0.05 V/s; at setting index 3, a move of only 0.03 V ends the
    // wait after 10 s and gives 0.003 V/s.
    st.CCTracking[s].value = dv / dt;
    TestReport::WriteValueRow(st.CCTracking[s]);
    if (!Korv4SelfTest::StepDone()) return false;
  }
  Korv4Board::SetLfvc(0);
  KorvControl::SetLfvcTarget(0);
  KorvControl::SetMux(5);
  KorvControl::SetMode(1);
  KorvControl::SetLfvc(0);
  return true;
}

// Entry x belongs to SetConfiguration(x); for x = 0 the limits are 0.5 and 4.5 pA. GenerateTable
// fills in the value and compares it with these limits, but does not set them itself.
void InitNoiseLimits() {
  TestValue* limits = KorvTest::CFastNoiseLimits();
  for (int32_t x = 0; x < kEntries; ++x) {
    limits[x].value = 0;
    limits[x].upper = kNoiseLimitHigh[x];
    limits[x].lower = kNoiseLimitHigh[x] / 9;
  }
}

// Float 0 of an entry is its sample interval, hence the + 1. FilterIndex(1, 2, 3) = 769 + 1 + 512
// + 48 = 1330; the last coefficient of all is 2291 + 15 = 2306, the end of three entries.
int32_t FilterIndex(int32_t x, int32_t f, int32_t t) {
  return kEntryValues * x + 1 + kPoints * kPoints * f + kPoints * t;
}

// Samples are widened before abs, so -32768 counts as 32768.
double PeakVolts(const int16_t* samples, int32_t adChannel, int32_t start, int32_t count) {
  int32_t peak = 0;
  for (int32_t i = start; i < start + count; ++i) peak = std::max(peak, std::abs(int32_t(samples[i])));
  return Boards::AdcIntToVolts(peak, adChannel);
}

// running holds the full sum with only the first point halved; taking off half of the current
// point gives the trapezoid. Inputs 2, 4, 6 with factor 1 give 0, 3, 8.
void Integrate(const float* in, float* out, double factor) {
  out[0] = 0;
  double running = 0.5 * in[0];
  for (int32_t i = 1; i < kPoints; ++i) {
    running += in[i];
    out[i] = float((running - 0.5 * in[i]) * factor);
  }
}

double Dot(const float* a, const float* b, int32_t count) {
  double sum = 0;
  for (int32_t i = 0; i < count; ++i) sum += double(a[i]) * b[i];
  return sum;
}

// Each pass moves the largest remaining element to the diagonal and eliminates its column; every
// row or column exchange flips the sign of det. For {0, 2; 4, 0} the pivots are 4 and 2 with one
// row exchange, so det is -8 and the inverse {0, 0.25; 0.5, 0}.
bool InvertMatrix(float* m, int32_t n, double& det) {
  det = 1;
  if (n < 1 || n > kMaxOrder) return false;
  int32_t pr[kMaxOrder], pc[kMaxOrder];
  float t[kMaxOrder];
  auto at = [m, n](int32_t r, int32_t c) -> float& { return m[r * n + c]; };
  for (int32_t i = 0; i < n; ++i) {
    pr[i] = pc[i] = i;
    float best = std::fabs(at(i, i));
    for (int32_t r = i; r < n; ++r)
      for (int32_t c = i; c < n; ++c)
        if (std::fabs(at(r, c)) > best) {
          best = std::fabs(at(r, c));
          pr[i] = r;
          pc[i] = c;
        }
    const float pivot = at(pr[i], pc[i]);
    if (pr[i] != i) det = -det;
    if (pc[i] != i) det = -det;
    det *= pivot;
    // A zero pivot leaves the rest of the matrix uninverted: it must not be used.
    if (det == 0) return false;
    if (pr[i] != i)
      for (int32_t c = 0; c < n; ++c) std::swap(at(i, c), at(pr[i], c));
    if (pc[i] != i)
      for (int32_t r = 0; r < n; ++r) std::swap(at(r, i), at(r, pc[i]));
    // Column i is saved in t and replaced by a unit column, so the inverse grows in the space of
    // the matrix. The elimination below needs the saved factors, since the column itself is
    // already overwritten.
    for (int32_t k = 0; k < n; ++k) {
      t[k] = at(k, i);
      at(k, i) = 0;
    }
    t[i] = 0;
    at(i, i) = 1;
    for (int32_t c = 0; c < n; ++c) at(i, c) /= pivot;
    for (int32_t k = 0; k < n; ++k) {
      if (k == i || t[k] == 0) continue;
      for (int32_t c = 0; c < n; ++c) at(k, c) -= t[k] * at(i, c);
    }
  }
  // The exchanges are undone in reverse order and with the roles swapped: a column exchange of the
  // matrix is a row exchange of its inverse, and the other way round.
  for (int32_t r = n - 1; r >= 0; --r)
    if (pc[r] != r)
      for (int32_t c = 0; c < n; ++c) std::swap(at(r, c), at(pc[r], c));
  for (int32_t c = n - 1; c >= 0; --c)
    if (pr[c] != c)
      for (int32_t r = 0; r < n; ++r) std::swap(at(r, c), at(r, pr[c]));
  return true;
}

// work is symmetric before the inversion and is overwritten by the inverse. The dependence test is
// written as a negated comparison, so a determinant that is not a number also clears ok.
double InvertGram(const Row* rows, int32_t n, float* work, bool& ok) {
  double diagonal = 1;
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < n; ++j) work[j + n * i] = float(Dot(rows[i], rows[j], kPoints));
    diagonal *= work[i + n * i];
  }
  double det = 0;
  ok = InvertMatrix(work, n, det);
  // The determinant of a Gram matrix lies between 0 and the product of its diagonal; below
  // single precision of that product the rows are linearly dependent as far as floats go.
  if (ok && !(std::fabs(det) > std::numeric_limits<float>::epsilon() * diagonal)) ok = false;
  return det;
}

// The result is a filter whose dot product with rows[k] is factor and with the other rows below n
// is 0, up to rounding. Applied to a response it therefore picks out the share of row k alone.
void ApplyInverseRow(const Row* rows, const float* inverse, int32_t n, int32_t k, double factor,
                     float* out) {
  for (int32_t i = 0; i < kPoints; ++i) {
    double sum = 0;
    for (int32_t j = 0; j < n; ++j) sum += double(inverse[n * k + j]) * rows[j][i];
    out[i] = float(factor * sum);
  }
}

// Works in scaled volts and hands amplitude back unscaled. A failed acquisition is treated like
// too large a response: the amplitude is halved and tried again. If 0.1 V peaks at 9 V, 0.05 V
// peaks near 4.5 V on a linear path and is accepted.
bool AcquireAutoAmplitude(double& amplitude, double interval) {
  const Korv4Calibrate::Channels ch = Korv4Calibrate::Roles();
  const double c = St().StimScale;
  double amp = amplitude * c;
  double used = amp;
  bool ok = false;
  for (;;) {
    used = amp;
    const int16_t v = Boards::VoltsToDac(ch.stimDa, used);
    std::memset(gStimulus, 0, sizeof gStimulus);
    ADMeasure::BuildSquareWave(v, kHalf, kPeriods, gStimulus, kBufferHigh);
    double holding = St().VHold * c;
    const int16_t h = Boards::VoltsToDac(ch.stimDa, holding);
    OffsetInt16(gStimulus, gStimulus, kSamples, h, true);
    double dt = interval;
    // The peak is judged on samples 33 to 80, which leaves out the whole leading period.
    ok = ADInit::AcquireOneChannel(ch.stimDa, ch.muxAd, gStimulus, gResponse, kSamples, dt, false,
                                   true) &&
         PeakVolts(gResponse, ch.muxAd, 2 * kHalf + 1, 3 * kHalf) <= kPeakLimit;
    amp = used * 0.5;
    // Half of one DA step rounds back up to that step: an amplitude that plays the code it
    // played before would be halved for ever.
    double next = amp;
    const int16_t nextCode = Boards::VoltsToDac(ch.stimDa, next);
    if (ok || nextCode == 0 || nextCode == v) break;
  }
  amplitude = c != 0 ? used / c : 0;
  KorvControl::SetHolding(St().VHold);
  return ok;
}

// Each point is half the difference between the means of the two half periods, so a constant
// offset cancels. The row is computed even when the acquisition failed, so callers must look at
// the result before using it. A zero amplitude gives a row of zeros.
bool MeasureResponse(double interval, double& amplitude, Row out) {
  const bool ok = AcquireAutoAmplitude(amplitude, interval);
  int32_t sums[2 * kHalf] = {};
  ADMeasure::AverageBlocks(kHalf, kPeriods, gResponse, kBufferHigh, sums, 2 * kHalf - 1, nullptr);
  const double scale = Boards::Params().adScale[Korv4Calibrate::Roles().muxAd] * amplitude *
                       St().Gain * 2 * kPeriods;
  for (int32_t i = 0; i < kPoints; ++i)
    out[i] = scale != 0 ? float((double(sums[kHalf + i]) - sums[i]) / scale) : 0.0f;
  return ok;
}

// amplitude is carried from one measurement to the next, so a reduction stays in force for the
// rest; the rows remain comparable because each response is per volt. Rs is left off on return,
// and GenerateTable gives it back with the saved state.
bool MeasureDerivatives(double interval, double f, Row* rows) {
  const KorvState& s = St();
  const double c1 = s.CFast1, c2 = s.CFast2, tau = s.CFastTau;
  const int32_t gainStep = s.GainStep, mux = s.Mux;
  const double holding = s.VHold;
  KorvControl::SetRsOn(false);
  KorvControl::SetRsFraction(0);
  KorvControl::SetMux(kMuxImon);
  KorvControl::SetGainStep(0);
  KorvControl::SetHolding(-0.02);
  const bool high = s.GainRange == 2;
  double amplitude = high ? 0.05 : 0.1;
  const double dc = high ? 0.2e-12 : 1e-12;
  Row r0 = {};
  bool ok = MeasureResponse(interval, amplitude, r0);
  if (ok) {
    // Forward differences against r0, one setting moved at a time: C-fast 1 must be back at c1
    // before C-fast 2 moves, or row 2 would contain both changes.
    KorvControl::SetCFast1(c1 + dc);
    ok = MeasureResponse(interval, amplitude, rows[1]);
    for (int32_t i = 0; i < kPoints; ++i) rows[1][i] = float((rows[1][i] - r0[i]) / (dc * f));
    KorvControl::SetCFast1(c1);
    KorvControl::SetCFast2(c2 + dc);
    if (ok) ok = MeasureResponse(interval, amplitude, rows[2]);
    for (int32_t i = 0; i < kPoints; ++i) rows[2][i] = float((rows[2][i] - r0[i]) / (dc * f));
    KorvControl::SetCFast2(c2 + dc);
    // One tau setting either side, clamped to the table: at the table's ends a half-setting
    // step would select the same setting again and divide by a step of zero.
    const ScaleRecord& scale = KorvStorage::WorkingScale();
    const int32_t index = KorvControl::TauStep(tau);
    KorvControl::SetCFastTau(scale.CFastTau[std::max(index - 1, 0)]);
    const double below = s.CFastTau;
    // r0 now becomes the response at the lower tau. That is possible only because rows 1 and 2
    // have already been formed from its old content.
    if (ok) ok = MeasureResponse(interval, amplitude, r0);
    KorvControl::SetCFastTau(scale.CFastTau[std::min(index + 1, kTaus - 1)]);
    const double above = s.CFastTau;
    if (ok) ok = MeasureResponse(interval, amplitude, rows[3]);
    const double steps = (above - below) / kTauUnit;
    // The effect of tau is taken per unit of C-fast 2, using the raised value that was in force
    // during both tau measurements.
    const double denominator = steps * s.CFast2 * f;
    for (int32_t i = 0; i < kPoints; ++i)
      rows[3][i] = denominator != 0 ? float((rows[3][i] - r0[i]) / denominator) : 0.0f;
    KorvControl::SetCFastTau(tau);
    KorvControl::SetCFast2(c2);
    if (ok) ok = MeasureResponse(interval, amplitude, r0);
    // Row 2 must be final here, as row 0 is built from it and row 4 from row 0. The step interval
    // x f is 0.15 in all three configurations.
    Integrate(rows[2], rows[0], interval * f);
    Integrate(rows[0], rows[4], 1);
  }
  // These settings go back on failure too; rows not reached keep what they held before.
  KorvControl::SetGainStep(gainStep);
  KorvControl::SetMux(mux);
  KorvControl::SetHolding(holding);
  return ok;
}

// Any x other than 0 and 1 selects the high range. The gain step chosen here applies to the noise
// reading; MeasureDerivatives goes to step 0 for its responses and then returns to this one.
void SetConfiguration(int32_t x, double& interval, double& frequency) {
  KorvControl::SetGainRange(1);
  switch (x) {
    case 0:
      KorvControl::SetFilter1(2);  // Bessel 10 kHz
      KorvControl::SetGainStep(3); // x10
      interval = 15e-6;
      frequency = 10000;
      break;
    case 1:
      KorvControl::SetFilter1(1);  // Bessel 30 kHz
      KorvControl::SetGainStep(2); // x4
      interval = 5e-6;
      frequency = 30000;
      break;
    default:
      KorvControl::SetGainStep(0);
      KorvControl::SetGainRange(2);
      KorvControl::SetFilter1(1);
      interval = 5e-6;
      frequency = 30000;
      break;
  }
}

int32_t GenerateTable(bool verbose) {
  (void)verbose;
  const KorvState saved = St();
  Korv4Board::Reset();
  KorvControl::SetStimFilter(false);
  KorvControl::SetMux(kMuxImon);
  KorvControl::SetCFast1(0.5e-12);
  KorvControl::SetCFast2(0.4e-12);
  KorvControl::SetCFastTau(1.5e-6);
  KorvControl::SetFilter2Frequency(25000);
  KorvControl::SetFilter2Kind(1);  // Butterworth
  int32_t result = kOk;
  bool singular = false;
  // The filters go into this copy, so a singular matrix found late still leaves the working table
  // untouched.
  CFastTable table = KorvStorage::WorkingCFast();
  TestValue* limits = KorvTest::CFastNoiseLimits();
  Row rows[kRows] = {};
  float work[4 * 4] = {};
  float filter[kPoints];
  for (int32_t x = 0; x < kEntries; ++x) {
    double interval = 0, f = 0;
    SetConfiguration(x, interval, f);
    Korv4Scale::SetCFastValue(table, kEntryValues * x, float(interval));
    QUIBCache::FlushAndWait(1.0);
    const double noise = Korv4Measure::CurrentNoise();
    limits[x].value = noise;
    // Both comparisons are strict: a noise equal to a limit is inside.
    if (limits[x].lower > noise)
      result = kNoiseLow;
    else if (noise > limits[x].upper)
      result = kNoiseHigh;
    // Index t stands for (t + 1) x 0.5 us: 1.5 us for t = 2 up to 8 us for t = 15.
    for (int32_t t = 2; t < kTaus; ++t) {
      KorvControl::SetCFastTau((t + 1) * kTauUnit);
      const bool ok = MeasureDerivatives(interval, f, rows);
      bool inverted3 = false, inverted4 = false;
      // The C-fast 1 and 2 filters come from rows 0 to 2, without the tau row. They must be
      // written before the order 4 inversion below, which reuses work.
      InvertGram(rows, 3, work, inverted3);
      if (!ok) result = kSaturation;
      for (int32_t k = 1; k <= 2; ++k) {
        ApplyInverseRow(rows, work, 3, k, 1 / f, filter);
        for (int32_t i = 0; i < kPoints; ++i)
          Korv4Scale::SetCFastValue(table, FilterIndex(x, k - 1, t) + i, filter[i]);
      }
      InvertGram(rows, 4, work, inverted4);
      ApplyInverseRow(rows, work, 4, 3, 1 / f, filter);
      for (int32_t i = 0; i < kPoints; ++i)
        Korv4Scale::SetCFastValue(table, FilterIndex(x, 2, t) + i, filter[i]);
      // A saturated measurement is reported as such; a measured tau whose rows cannot be
      // inverted would give filters from a partly inverted matrix.
      if (ok && !(inverted3 && inverted4)) singular = true;
    }
    for (int32_t fi = 0; fi < 3; ++fi)
      for (int32_t t = 0; t < 2; ++t)
        for (int32_t i = 0; i < kPoints; ++i)
          Korv4Scale::SetCFastValue(table, FilterIndex(x, fi, t) + i,
                                    Korv4Scale::CFastValue(table, FilterIndex(x, fi, 2) + i));
  }
  {
    // Noise and saturation codes do not hold the table back; only a singular matrix does.
    const KorvStorage::WriteLock lock;
    St() = saved;
    if (!singular) KorvStorage::WorkingCFast() = table;
  }
  // The setters have moved the amplifier away from the saved state, so the restored record has to
  // be applied again.
  KorvControl::ApplyAll(true);
  QUIBCache::Flush();
  return singular ? kSingular : result;
}

}  // namespace Korv4CalCFast
