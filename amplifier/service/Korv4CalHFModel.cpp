// The high-frequency calibration's measurement and compensation model: the square-wave
// measurement through the test integrator, the compression into bins, and the model of four
// amplitudes and two taus with its mapping onto the six HF compensation DACs.
#include <algorithm>
#include <cmath>
#include <limits>

#include "acquisition/Boards.h"
#include "amplifier/control/ADInit.h"
#include "amplifier/control/Korv4Board.h"
#include "amplifier/service/Korv4CalHF.h"
#include "amplifier/service/Korv4Calibrate.h"
#include "amplifier/service/Korv4TestWindow.h"
#include "amplifier/control/KorvControl.h"
#include "amplifier/control/KorvStorage.h"
#include "base/ResponseCalc.h"
#include "base/Simplex.h"
#include "interfaces/ADMeasure.h"
#include "interfaces/QUIBCache.h"

namespace Korv4CalHF {
namespace {

// These objects are the only state the model functions share, so the order of calls matters.
// PrepareRange fills the descriptor, limits and bins, MeasureBasis the first two basis rows and k,
// and only then can BuildModel and FitAmplitudes give meaningful results.
SquareWave gWave;
Bins gBins;
Model gModel;
Rows gRows;
int32_t gAccumulator[2 * kHalfPeriod];
int16_t gAveraged[2 * kHalfPeriod];

constexpr int32_t kMuxPf1 = 4, kMuxImon = 14;
constexpr int32_t kTestIntegratorPath = 4;
constexpr int32_t kSettleReads = 500;
// Raw AD readings: the integrator counts as settled when a reading is below 640 in magnitude and
// has moved by less than 7 since the previous one.
constexpr int32_t kSettledLevel = 640, kSettledStep = 7;
constexpr double kSettleWait = 0.1, kDacSettle = 0.2;
constexpr int32_t kWideBinsFrom = 128;
constexpr int32_t kPlix2 = 3;

// The clamp keeps the index into Ranges within 0..2 whatever the working state holds.
int32_t CurrentRange() { return std::clamp<int32_t>(KorvStorage::WorkingState().GainRange, 0, 2); }
ScaleRange& CurrentEntry() { return KorvStorage::WorkingScale().Ranges[CurrentRange()]; }

// num / den without a division by zero: +-infinity, or NaN for 0 / 0.
float ModelRatio(float num, float den) {
  if (den != 0) return num / den;
  if (num == 0 || std::isnan(num)) return std::numeric_limits<float>::quiet_NaN();
  // A negative zero in den flips the sign, as IEEE division does: 1 / -0 gives -infinity, which
  // StoreDacs later turns into 0 and not into the limit.
  return std::copysign(std::numeric_limits<float>::infinity(), num) *
         (std::signbit(den) ? -1.0f : 1.0f);
}

// The comparison is made in single precision because ParamsToDacs sets the tau range bits with the
// same one. If the two differed near the threshold, the feedback DAC would be computed for one
// reference while the bit selects the other.
double FastReference(float fastTau) { return fastTau < float(kFastThreshold) ? kFastShort : kFastThreshold; }
double SlowReference(float slowTau) { return slowTau < float(kSlowThreshold) ? kSlowShort : kSlowThreshold; }

void FillRow(float* row, float value) { std::fill(row, row + gBins.n, value); }

}  // namespace

SquareWave& Descriptor() { return gWave; }
Bins& CompressionBins() { return gBins; }
Model& State() { return gModel; }
Rows& ModelRows() { return gRows; }

// Switches the live amplifier step by step. The integrator is brought to rest on the PF1 mux
// position first, because an integrator still drifting would add its own slope to the response
// measured afterwards on IMON.
bool PrepareRange(int32_t range) {
  const Korv4Calibrate::Channels ch = Korv4Calibrate::Roles();
  KorvControl::ReinitState();
  KorvControl::ApplyAll(false);
  KorvControl::SetMode(0);
  ADInit::SetDacVolts(ch.testDa, 0.0, true);
  KorvControl::SetTestMode(kTestIntegratorPath);
  KorvControl::SetMux(kMuxPf1);
  QUIBCache::Flush();
  int32_t a = ADInit::ReadAdc(ch.muxAd, true);
  // The limit is tested after the read but before the settled test, so the read of round 501 ends
  // the wait even if its value would pass. At 0.1 s a round the wait lasts roughly 50 s at most.
  for (int32_t count = 1;; ++count) {
    const int32_t previous = a;
    QUIBCache::FlushAndWait(kSettleWait);
    a = ADInit::ReadAdc(ch.muxAd, true);
    if (count > kSettleReads) {
      Korv4Calibrate::SetErrorText("Test integrator did not settle.");
      return false;
    }
    if (std::abs(a) < kSettledLevel && std::abs(a - previous) < kSettledStep) break;
  }
  gWave.halfPeriod = kHalfPeriod;
  // Eight periods are the most the heap blocks hold: 2 x 513 x (8 + 2) = 10260 of 10262 samples.
  gWave.periods = std::clamp(gWave.periods, 1, kDefaultPeriods);
  KorvControl::SetMux(kMuxImon);
  // Each case assigns expected afresh, so the capacitor correction after the switch is applied
  // once per call and does not build up over repeated calls.
  switch (range) {
    case 1:
      KorvControl::SetGainRange(1);
      KorvControl::SetGainStep(2);  // x4
      gWave.amplitude = 10, gWave.expected = 2, gWave.sampleInterval = 20e-6, gWave.firstBin = 4;
      break;
    case 2:
      KorvControl::SetGainRange(2);
      KorvControl::SetGainStep(0);  // x1
      gWave.amplitude = 1, gWave.expected = 5, gWave.sampleInterval = 40e-6, gWave.firstBin = 2;
      break;
    default:
      KorvControl::SetGainRange(0);
      KorvControl::SetGainStep(5);  // x40
      gWave.amplitude = 10, gWave.expected = 0.2, gWave.sampleInterval = 20e-6, gWave.firstBin = 2;
      break;
  }
  // The measured 1 pF injection capacitor.
  gWave.expected *= KorvStorage::WorkingScale().CSlowInjection[2] / 1e-12;
  const float limits[6] = {4095, 4095, 255, 255, 255, 255};
  std::copy(limits, limits + 6, gModel.limits);

  int16_t* stimulus = StimulusBuffer();
  // Without the heap there is no stimulus to write. The range and gain are already switched by
  // then, and no error text is set here.
  if (!stimulus) return false;
  const int16_t v = Boards::VoltsToDac(ch.testDa, gWave.amplitude);
  const int32_t written = 2 * gWave.halfPeriod * (gWave.periods + 2);
  ADMeasure::BuildSquareWave(v, gWave.halfPeriod, gWave.periods, stimulus, written - 1);
  // Every sample played beyond the square wave is 0, so the test DA ends at rest.
  std::fill(stimulus + written - 1, stimulus + kBufferSamples, int16_t(0));
  BuildBins();
  return true;
}

// With firstBin 2 the pairs start at samples 2, 4, 8, 16, 32 and 64 with widths 1 to 32. From
// sample 128 on the width stays 32, and the last pair starts at 448, which gives 24 bins ending at
// sample 511. With firstBin 4 there are 22 bins ending at sample 449.
void BuildBins() {
  gBins.n = 0;
  int32_t start = gWave.firstBin, width = 1;
  // Both bins of a pair must fit, in the half period as well as in the row, so n is always even
  // and a bin never reaches into the next half period.
  while (start + 2 * width < gWave.halfPeriod && gBins.n + 2 <= kRowSize) {
    for (int32_t k = 0; k < 2; ++k) {
      gBins.start[gBins.n] = int16_t(start + k * width);
      gBins.width[gBins.n] = int16_t(width);
      ++gBins.n;
    }
    start += 2 * width;
    if (start < kWideBinsFrom) width *= 2;
  }
}

void CompressResponse(const int16_t* response, int32_t count, int32_t shift, float* row) {
  const int32_t half = gWave.halfPeriod;
  // The response swings between minus and plus expected, so the difference of the two half periods
  // spans twice expected. Dividing by it makes a full, flat step read 1.
  const double g =
      2 * gWave.expected * Boards::AdcScale(Korv4Calibrate::Roles().muxAd);
  if (!response || count - shift <= 0 ||
      !ADMeasure::AverageBlocks(half, gWave.periods, response + shift, count - shift - 1,
                                gAccumulator, 2 * kHalfPeriod - 1, gAveraged)) {
    // A row of zeros reads as a deviation of 1 in each bin, so a failed acquisition looks like a
    // very bad response and not like a flat one. Only the first n points are written.
    FillRow(row, 0);
    return;
  }
  for (int32_t b = 0; b < gBins.n; ++b) {
    double sum = 0;
    // Bins end below the half period, so j + half stays inside the averaged pair of half periods.
    for (int32_t j = gBins.start[b]; j < gBins.start[b] + gBins.width[b]; ++j)
      sum += double(gAveraged[j + half]) - double(gAveraged[j]);
    row[b] = float(sum / (gBins.width[b] * g));
  }
}

void MeasureCompressedResponse(float* row) {
  const Korv4Calibrate::Channels ch = Korv4Calibrate::Roles();
  // The one sample beyond the ten periods is needed for the shift: 10261 samples less one leave
  // exactly 10260, a whole number of periods.
  const int32_t count = gWave.halfPeriod * 2 * (gWave.periods + 2) + 1;
  int16_t* stimulus = StimulusBuffer();
  int16_t* response = ResponseBuffer();
  // The acquisition gets a copy, so the descriptor's interval, which Convolve computes with, stays
  // as PrepareRange set it.
  double interval = gWave.sampleInterval;
  if (!stimulus || !response ||
      !ADInit::AcquireOneChannel(ch.testDa, ch.muxAd, stimulus, response, count, interval, true,
                                 true)) {
    FillRow(row, 0);
    return;
  }
  CompressResponse(response, count, Boards::BoardKind() == kPlix2 ? 1 : 0, row);
}

// In a periodic square wave the preceding half period is the mirror image of this one, hence the
// negated last bin as starting level. Each bin then moves y towards its input by 1 - exp(-width x
// interval / tau). With an input of 1 throughout, tau 100 us and a first bin of one 20 us sample,
// y goes from -1 to -1 + 0.181 x 2 = -0.637.
void Convolve(double tau, const float* in, float* out) {
  const int32_t n = gBins.n;
  if (n <= 0) return;
  const double before = -double(in[n - 1]);
  double y = before;
  for (int32_t b = 0; b < n; ++b) {
    const double e = std::exp(-gBins.width[b] * gWave.sampleInterval / tau);
    y += (1 - e) * (double(in[b]) - y);
    out[b] = float(y);
  }
}

void ParamsFromScale(double values[6]) {
  const ScaleRange& g = CurrentEntry();
  const double ref = CurrentRange() == 2 ? kMainRefHigh : kMainRef;
  // Bits 0 and 1 are the tau range bits ParamsToDacs writes; a feedback code means nothing without
  // them. Code 128 is a fast tau of 16.4 us with bit 0 clear and of 116 us with it set.
  const double fastRef = (g.SwitchBitsA & 1) ? kFastThreshold : kFastShort;
  const double slowRef = (g.SwitchBitsA & 2) ? kSlowThreshold : kSlowShort;
  // A DAC at 0 stands for no value of what it divides: 0, never an infinite value.
  const auto over = [](double num, double den) { return den != 0 ? num / den : 0.0; };
  values[0] = over(g.Dac12Reg18, g.Dac12Reg19);
  values[1] = over(ref * 4096, g.Dac12Reg18);
  values[2] = over(0.3 * (128.0 - g.Dac8Reg1), g.Dac8Reg0);
  values[3] = over(fastRef * 256, g.Dac8Reg0);
  values[4] = over(0.3 * (128.0 - g.Dac8Reg3), g.Dac8Reg2);
  values[5] = over(slowRef * 256, g.Dac8Reg2);
}

// Amplitudes of 1, 1, 0, 0 put both series DACs at 128, their neutral code, and HFCompDac at 2048.
// For a fast tau of 100 us the long reference applies: the feedback is 255 x 58 / 100 = 147.9, and
// a fast amplitude of 0.1 gives a series value of 128 - 0.3 x 147.9 = 83.6. The feedback values
// have to be computed before the series values that use them.
void ParamsToDacs(const float a[4], double fastTau, double slowTau, float dacs[6]) {
  ScaleRange& g = CurrentEntry();
  const float ft = float(fastTau), st = float(slowTau);
  dacs[kGainTrim] = ModelRatio(float(Korv4Calibrate::kDac12FullScale), a[1]);
  dacs[kHFComp] = ModelRatio(2048 * a[0], a[1]);
  const bool fastLong = !(ft < float(kFastThreshold));
  const bool slowLong = !(st < float(kSlowThreshold));
  // Only the two tau bits change; the other switch bits of the entry are kept. The record is
  // written here, while the amplifier follows when StoreDacs applies the gain range.
  g.SwitchBitsA = uint16_t((g.SwitchBitsA & ~3u) | (fastLong ? 1u : 0u) | (slowLong ? 2u : 0u));
  dacs[kFastFeedback] = ModelRatio(float(255 * FastReference(ft)), ft);
  dacs[kFastSeries] = 128 - 3 * a[2] * dacs[kFastFeedback];
  dacs[kSlowFeedback] = ModelRatio(float(255 * SlowReference(st)), st);
  dacs[kSlowSeries] = 128 - 3 * a[3] * dacs[kSlowFeedback];
}

// n takes a prefix of the vector: 2 stores the two 12-bit DACs, 4 adds the series pair, 6 both
// feedback DACs. The series DACs are stored only as a pair, so n = 3 clamps the third value but
// does not store it. The caller's vector receives the clamped values, not the truncated ones.
void StoreDacs(int32_t n, float* dacs, const float* limits, int32_t& clamps) {
  clamps = 0;
  for (int32_t k = 0; k < n && k < 6; ++k) {
    float& d = dacs[k];
    // This test has to come first: NaN fails both comparisons below and would reach the integer
    // conversion, which is undefined for it.
    if (!std::isfinite(d)) {
      // No code stands for such a value: the clamp that comes nearest.
      d = d > 0 ? limits[k] : 0.0f;
      ++clamps;
    } else if (d > limits[k]) {
      d = limits[k];
      ++clamps;
    } else if (d < 0) {
      d = 0;
      ++clamps;
    }
  }
  ScaleRange& g = CurrentEntry();
  const auto code = [&](int32_t k) { return uint16_t(std::trunc(dacs[k])); };
  if (n >= 1) g.Dac12Reg18 = code(kHFComp);
  if (n >= 2) g.Dac12Reg19 = code(kGainTrim);
  if (n >= 4) {
    g.Dac8Reg1 = code(kFastSeries);
    g.Dac8Reg3 = code(kSlowSeries);
  }
  if (n >= 5) g.Dac8Reg0 = code(kFastFeedback);
  if (n >= 6) g.Dac8Reg2 = code(kSlowFeedback);
  KorvControl::SetGainRange(CurrentRange());
}

// Reads back whole codes, so after a StoreDacs the vector also loses its fractions. The registers
// do not follow the vector order: the series DACs are 1 and 3, the feedback DACs 0 and 2.
void LoadDacs() {
  const ScaleRange& g = CurrentEntry();
  gModel.dacs[kHFComp] = g.Dac12Reg18;
  gModel.dacs[kGainTrim] = g.Dac12Reg19;
  gModel.dacs[kFastSeries] = g.Dac8Reg1;
  gModel.dacs[kSlowSeries] = g.Dac8Reg3;
  gModel.dacs[kFastFeedback] = g.Dac8Reg0;
  gModel.dacs[kSlowFeedback] = g.Dac8Reg2;
}

// Works on the distance of the series DAC from its neutral code 128, and turns the limited
// distance back into an amplitude of at most 1/3 in magnitude. For a fast tau of 200 us, k1 is
// 73.95; an amplitude of 0.5 asks for -110.9, is held at -73.95 and comes back as 0.333.
void LimitAmplitudes(double fastTau, double slowTau, float& a2, float& a3) {
  const float ft = float(fastTau), st = float(slowTau);
  float k1 = float(255 * FastReference(ft)) / ft;
  float off1 = -(3 * a2 * k1);
  float k2 = float(255 * SlowReference(st)) / st;
  float off2 = -(3 * a3 * k2);
  // Distances of -128..127 correspond to series codes 0..255.
  for (float* v : {&off1, &k1, &k2, &off2}) *v = std::clamp(*v, -128.0f, 127.0f);
  off1 = std::clamp(off1, -std::fabs(k1), std::fabs(k1));
  off2 = std::clamp(off2, -std::fabs(k2), std::fabs(k2));
  a2 = k1 != 0 ? off1 / -(3 * k1) : 0.0f;
  a3 = k2 != 0 ? off2 / -(3 * k2) : 0.0f;
}

// The path switches are set after StoreDacs has applied the gain range, and the wait comes last,
// so that the response belongs to the new DACs and path. The number of clamps is dropped: a row is
// measured with whatever the DACs could realise.
void MeasureWithParams(float* row, bool normalPath, int32_t n) {
  ParamsToDacs(gModel.a, gModel.fastTau, gModel.slowTau, gModel.dacs);
  int32_t clamps = 0;
  StoreDacs(n, gModel.dacs, gModel.limits, clamps);
  if (normalPath) {
    Korv4Board::SetRangeSwitchC(0);
  } else {
    Korv4Board::SetRangeDacB(0);
    Korv4Board::SetRangeSwitchC(CurrentRange() == 2 ? kHFSwitchHigh : kHFSwitchOther);
  }
  QUIBCache::FlushAndWait(kDacSettle);
  MeasureCompressedResponse(row);
}

void MeasureBasis() {
  const float start[4] = {1, 1, 0, 0};
  std::copy(start, start + 4, gModel.a);
  MeasureWithParams(gRows.basis[0], true, 6);
  MeasureWithParams(gRows.basis[1], false, 6);
  FillRow(gRows.target, 1);
  const float* rows[2] = {gRows.basis[0], gRows.basis[1]};
  // Finds k so that k[0] x normal path + k[1] x HF path comes closest to 1 in the bins; BuildModel
  // scales its two amplitudes from these.
  ResponseCalc::Fit(2, rows, gBins.n, gRows.target, gModel.k);
}

// Builds the three rows for scale s and fits them to a flat 1. Row 0 is the uncompensated
// response; rows 1 and 2 are what a unit of fast and slow amplitude adds to it.
void BuildModel(float c[4], float s) {
  const int32_t n = gBins.n;
  gModel.a[0] = gModel.k[0];
  gModel.a[1] = gModel.k[1] * s;
  const float a0 = gModel.a[0], a1 = gModel.a[1];
  const float(&b)[6][kRowSize] = gRows.basis;
  for (int32_t i = 0; i < n; ++i) gRows.m[0][i] = a0 * b[0][i] + a1 * b[1][i];
  if (gModel.direct) {
    // Basis rows 2 and 3 hold the fast measurement, 4 and 5 the slow one. Subtracting the row
    // without compensation and dividing by the 0.15 it was measured with gives the change per unit
    // amplitude.
    for (int32_t t = 1; t <= 2; ++t)
      for (int32_t i = 0; i < n; ++i)
        gRows.m[t][i] = a0 * (b[2 * t][i] - b[0][i]) / kBasisAmplitude +
                        a1 * (b[2 * t + 1][i] - b[1][i]) / kBasisAmplitude;
  } else {
    Convolve(gModel.fastTau, gRows.m[0], gRows.m[1]);
    Convolve(gModel.slowTau, gRows.m[0], gRows.m[2]);
  }
  FillRow(gRows.target, 1);
  const float* rows[3] = {gRows.m[0], gRows.m[1], gRows.m[2]};
  c[0] = c[1] = c[2] = c[3] = 0;
  ResponseCalc::Fit(3, rows, n, gRows.target, c);
  // The negated comparison also catches NaN. c[0] is the divisor of the next line and must stay
  // positive.
  if (!(c[0] >= 0.001f)) c[0] = 0.001f;
  float a2 = c[1] / c[0], a3 = c[2] / c[0];
  LimitAmplitudes(gModel.fastTau, gModel.slowTau, a2, a3);
  gModel.a[2] = a2;
  gModel.a[3] = a3;
  // The limited amplitudes go back into c, so ModelError judges a response within the DAC limits
  // and not the free fit.
  c[1] = a2 * c[0];
  c[2] = a3 * c[0];
  c[3] = 0;
}

float ModelError(const float c[4]) {
  const int32_t n = gBins.n;
  if (n <= 0) return 0;
  // Combine takes four rows here; the fourth repeats row 0 and adds nothing while c[3] is 0, as
  // BuildModel leaves it. A response of 0.8 in all bins gives an error of 0.1, since the deviation
  // is halved.
  const float* rows[4] = {gRows.m[0], gRows.m[1], gRows.m[2], gRows.m[0]};
  ResponseCalc::Combine(4, rows, n, c, gRows.response);
  double sum = 0;
  for (int32_t i = 0; i < n; ++i) {
    const double d = (1 - double(gRows.response[i])) * 0.5;
    sum += d * d;
  }
  return float(std::sqrt(sum / n));
}

// The scan gives 26 values; the last, 0.6 x 1.04^25, is about 1.5995. The count goes on past high,
// so a caller must give an array large enough for all values it will read.
int32_t ScaleSteps(float* values, int32_t high) {
  int32_t count = 0;
  for (float s = 0.6f; s < 1.6f; s *= 1.04f)
    if (count <= high) values[count++] = s;
  return count;
}

// Needs k from MeasureBasis, and in computed mode also its two basis rows; direct mode measures
// all six rows again for the current taus.
double FitAmplitudes() {
  if (Korv4TestWindow::AbortPressed()) return 1.0;
  const float start[4] = {1, 1, 0, 0};
  std::copy(start, start + 4, gModel.a);
  if (gModel.direct) {
    for (int32_t t = 0; t < 3; ++t) {
      // t = 1 raises the fast amplitude, t = 2 the slow one. It is put back to 0 afterwards so
      // that each pair of rows shows one compensation alone.
      if (t > 0) gModel.a[1 + t] = kBasisAmplitude;
      MeasureWithParams(gRows.basis[2 * t], true, 6);
      MeasureWithParams(gRows.basis[2 * t + 1], false, 6);
      if (t > 0) gModel.a[1 + t] = 0;
    }
  }
  float scales[32];
  const int32_t steps = ScaleSteps(scales, 31);
  float best = 1e6f, bestScale = scales[0];
  float c[4] = {}, bestC[4] = {};
  for (int32_t k = 0; k < steps; ++k) {
    BuildModel(c, scales[k]);
    const float e = ModelError(c);
    // A NaN error compares false and can never become the best scale.
    if (e < best) {
      best = e;
      bestScale = scales[k];
      std::copy(c, c + 4, bestC);
    }
  }
  // The refinement's error (of its last point) is what the run judges a tau pair by; its
  // centroid does not carry into the amplitudes, which come from the scan's best scale.
  Simplex::initialStep = kRefineStep;
  float vector[1] = {bestScale};
  Simplex::Start(1);
  float s = bestScale;
  for (int32_t k = 0; k < 16; ++k) {
    // The scale is taken before Step replaces the vector, so after the loop s is the last point
    // that was evaluated.
    s = vector[0];
    BuildModel(c, s);
    Simplex::Step(vector, ModelError(c));
  }
  Simplex::Centroid(vector);
  BuildModel(c, s);
  const double result = ModelError(c);
  // BuildModel has overwritten the amplitudes during the refinement, so they are set again last.
  // c[0] scales both main amplitudes, while the fast and slow ones are relative to it: c of 0.9
  // and 0.09 give a fast amplitude of 0.1.
  gModel.a[0] = bestC[0] * gModel.k[0];
  gModel.a[1] = bestC[0] * bestScale * gModel.k[1];
  gModel.a[2] = ModelRatio(bestC[1], bestC[0]);
  gModel.a[3] = ModelRatio(bestC[2], bestC[0]);
  return result;
}

}  // namespace Korv4CalHF
