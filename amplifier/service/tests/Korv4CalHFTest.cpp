// The high-frequency calibration: its bins, compression, DAC mapping and model filter as table
// cases with expectations worked out here, and its run on the service bench's HF plant, whose
// true DACs the calibration must recover.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "amplifier/sim/tests/ServiceBenchFixture.h"
#include "acquisition/Boards.h"
#include "amplifier/service/Korv4CalHF.h"
#include "base/Buffer.h"
#include "base/NumberFormat.h"

namespace {

namespace HF = Korv4CalHF;
using Plant = SimKorvAmplifier::ServiceBench::HfPlant;

// A plant given by the DACs that flatten it: HFComp, GainTrim, FastFeedback, FastSeries,
// SlowFeedback, SlowSeries and the two tau range bits.
struct TrueDacs {
  // The member order differs from the DAC vector's, which puts both series DACs before both
  // feedback DACs, so comparing against stored DACs goes through Expected. The values are codes: 0
  // to 4095 for hf and gt, 8 bits for the rest.
  int32_t hf, gt, ff, fs, sf, ss;
  bool fastLong, slowLong;
};
// Inverts the DAC mapping: a tau is its range's reference times 256 over the feedback code, and an
// amplitude is 0.3 times the series code's distance below 128, over the same feedback code. For
// kMedium the fast tau is 58e-6 * 256 / 50 = 297 us and the fast amplitude 0.3 * 17 / 50 = 0.102.
// A feedback code of 0 would divide by zero, and a series code above 128 gives a negative
// amplitude.
Plant::Range PlantOf(const TrueDacs& d) {
  Plant::Range r;
  r.hfComp = d.hf;
  r.gainTrim = d.gt;
  r.fastTau = (d.fastLong ? 58e-6 : 8.2e-6) * 256 / d.ff;
  r.fastAmp = 0.3 * (128 - d.fs) / d.ff;
  r.slowTau = (d.slowLong ? 1e-3 : 100e-6) * 256 / d.sf;
  r.slowAmp = 0.3 * (128 - d.ss) / d.sf;
  return r;
}
// Medium range: main tau 90 us, fast 297 us / 0.1, slow 3 ms / 0.039.
constexpr TrueDacs kMedium{1000, 1300, 50, 111, 85, 117, true, true};
// High range: main tau 676 us, fast 150 us / 0.1, slow 4 ms / 0.042.
constexpr TrueDacs kHigh{2000, 1500, 99, 95, 64, 119, true, true};

// Each test starts with a fresh calibration heap and a bench whose plant has known answers for
// ranges 1 and 2; range 0 keeps the plant's defaults. The calibration's state is module-wide, so a
// test that sets descriptor or model fields sets what it relies on itself.
class HFCalibration : public ServiceBenchFixture {
 protected:
  // The base fixture comes first because the bench and amplifier used here belong to it. The run
  // list is cleared last, so that a test sees just the runs it causes.
  void SetUp() override {
    ServiceBenchFixture::SetUp();
    HF::InitModule();
    HF::ResetHeap();
    ASSERT_TRUE(HF::CreateHeap());
    SimKorvAmplifier::ServiceBench b;
    b.hfPlant.on = true;
    b.hfPlant.range[1] = PlantOf(kMedium);
    b.hfPlant.range[2] = PlantOf(kHigh);
    SetBench(b);
    amp->clearHfRuns();
  }
  // The entry is looked up by name and may be absent, since some tests dispose of it themselves.
  // ResetHeap then makes the module forget its heap, which would otherwise outlive the disposed
  // entry into the next test.
  void TearDown() override {
    Buffer::BufferEntry* heap = Buffer::FindEntry(HF::kHeapName, int32_t(sizeof HF::kHeapName) - 2);
    if (heap) Buffer::DisposeEntry(heap);
    HF::ResetHeap();
    ServiceBenchFixture::TearDown();
  }
  static ScaleRange& Entry(int32_t range) { return Scale().Ranges[range]; }
  // Value initialisation leaves the measured fields at 0, so a nonzero peakDeviation after a run
  // proves that the range was measured. The limits are fractions: 2 % for range 1 and 2.5 % for
  // range 2.
  static HFResult Record() {
    HFResult r{};
    r.Range[1].maxDeviation = 0.02;
    r.Range[2].maxDeviation = 0.025;
    return r;
  }
  // The entry's six DACs in the DAC vector's order.
  static std::vector<int32_t> EntryDacs(int32_t range) {
    // The register numbers are not in sequence: HFComp and GainTrim are 18 and 19, the series DACs
    // 1 and 3, the feedback DACs 0 and 2. StoreDacs takes its values in this same order.
    const ScaleRange& g = Entry(range);
    return {g.Dac12Reg18, g.Dac12Reg19, g.Dac8Reg1, g.Dac8Reg3, g.Dac8Reg0, g.Dac8Reg2};
  }
  // The square-wave measurements the plant answered (the settling reads are runs too).
  std::vector<SimKorvAmplifier::HfRun> SquareRuns() const {
    // Runs are told apart by their length alone, so this relies on no other read having exactly
    // kPlayedSamples samples.
    std::vector<SimKorvAmplifier::HfRun> runs;
    for (const auto& r : amp->hfRuns())
      if (r.samples == HF::kPlayedSamples) runs.push_back(r);
    return runs;
  }
  // Reorders the truth into the order of EntryDacs: series codes third and fourth, feedback codes
  // fifth and sixth.
  static std::vector<int32_t> Expected(const TrueDacs& d) {
    return {d.hf, d.gt, d.fs, d.ss, d.ff, d.sf};
  }
};

// The first ten widths add up to 62, so from first bin 2 the bins of 32 begin at sample 64, and 14
// of them end at 64 + 448 - 1 = 511, inside the half period of 513. From first bin 4 they begin at
// 66, and 12 of them end at 449.
TEST_F(HFCalibration, BinsWidenInPairsFromTheFirstBin) {
  struct Case {
    int32_t firstBin, count, lastEnd;
  } cases[] = {{2, 24, 511}, {4, 22, 449}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firstBin);
    HF::Descriptor().firstBin = c.firstBin;
    HF::Descriptor().halfPeriod = 513;
    // The bins are derived from the descriptor, so firstBin and halfPeriod must be set before this
    // call; a later change would leave stale bins.
    HF::BuildBins();
    const HF::Bins& b = HF::CompressionBins();
    ASSERT_EQ(b.n, c.count);
    EXPECT_EQ(b.start[0], c.firstBin);
    EXPECT_EQ(b.start[b.n - 1] + b.width[b.n - 1] - 1, c.lastEnd);
    for (int32_t k = 0; k < b.n; ++k) {
      // Each bin follows the one before; widths come in pairs of 1, 2, 4 .. 32.
      if (k > 0) {
        EXPECT_EQ(b.start[k], b.start[k - 1] + b.width[k - 1]);
      }
      EXPECT_EQ(b.width[k], 1 << std::min(k / 2, 5)) << k;
    }
  }
  // Reads the bins left by the last case, first bin 4: 66 + 11 * 32 = 418.
  EXPECT_EQ(HF::CompressionBins().start[21], 418);
}

// Subtracting the first half from the second leaves 2e + slope * j, which divided by 2e gives 1 +
// slope * j / 2e. With slope 3, the bin at sample 4 of width 1 reads 1 + 12 / 2e, and the bin of
// samples 6 and 7 has mean 6.5 and reads 1 + 19.5 / 2e.
TEST_F(HFCalibration, CompressionReadsTheHalfPeriodStepAgainstTwiceTheExpected) {
  HF::SquareWave& w = HF::Descriptor();
  w.firstBin = 4;
  w.halfPeriod = 513;
  w.periods = 8;
  w.expected = 2;
  HF::BuildBins();
  const double e = w.expected * Boards::AdcScale(Korv4Calibrate::Roles().muxAd);
  // The second half rises by `slope` units per sample above +e; the first half is -e. delay:
  // samples by which the recorded response lags, shift: where the compression starts.
  struct Case {
    int32_t slope, delay, shift, offset;  // offset: the sample the bins then see
  } cases[] = {{0, 0, 0, 0}, {0, 1, 1, 0}, {3, 0, 0, 0}, {3, 1, 1, 0}, {3, 1, 0, -1}};
  // A shift equal to the delay cancels it. In the last case the lag is left uncorrected, so the
  // bins see the ramp one sample early and each mean drops by 1.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.slope << " " << c.delay << " " << c.shift);
    std::vector<int16_t> response(HF::kBufferSamples, 0);
    // With a delay, the samples before the response stay 0, as if recorded before the wave
    // arrived; m is the position in the period and j the position in its second half, negative
    // during the first.
    for (int32_t k = c.delay; k < HF::kPlayedSamples; ++k) {
      const int32_t m = (k - c.delay) % (2 * w.halfPeriod);
      const int32_t j = m - w.halfPeriod;
      response[size_t(k)] = int16_t(j < 0 ? -e : e + c.slope * j);
    }
    float row[HF::kRowSize] = {};
    HF::CompressResponse(response.data(), HF::kPlayedSamples, c.shift, row);
    const HF::Bins& b = HF::CompressionBins();
    for (int32_t i = 0; i < b.n; ++i) {
      double mean = 0;
      for (int32_t j = b.start[i]; j < b.start[i] + b.width[i]; ++j) mean += j + c.offset;
      mean /= b.width[i];
      const double expected = 1 + c.slope * mean / (2 * e);
      // On a flat wave the halves differ by exactly twice the expected level, so the ratio must be
      // exactly 1; the ramp's averages are compared with a tolerance for single precision.
      if (c.slope == 0) {
        EXPECT_EQ(row[i], 1.0f) << i;
      } else {
        EXPECT_NEAR(row[i], expected, 1e-6) << i;
      }
    }
  }
}

TEST_F(HFCalibration, StoreDacsTruncatesClampsAndCountsEveryValueWithoutACode) {
  ASSERT_TRUE(HF::PrepareRange(1));
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float value;
    int32_t stored, clamps;
  } cases[] = {{4094.7f, 4094, 0}, {4095.7f, 4095, 1}, {-0.2f, 0, 1},
               {std::nanf(""), 0, 1}, {inf, 4095, 1}, {-inf, 0, 1}};
  // The limits are tested on the value before truncation: 4095.7 and -0.2 would truncate to valid
  // codes, yet each counts as a clamp, while 4094.7 merely loses its fraction. NaN is stored as 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    float dacs[6] = {c.value, 3000, 100, 120, 200, 210};
    // Starting from -1 shows that StoreDacs sets the count instead of adding to it.
    int32_t clamps = -1;
    HF::StoreDacs(6, dacs, HF::State().limits, clamps);
    EXPECT_EQ(clamps, c.clamps);
    EXPECT_EQ(Entry(1).Dac12Reg18, c.stored);
    EXPECT_EQ(EntryDacs(1), (std::vector<int32_t>{c.stored, 3000, 100, 120, 200, 210}));
    Flush();
    EXPECT_EQ(amp->reg(18), c.stored) << "the range is applied";
  }
  // Fewer DACs leave the rest of the entry alone.
  float two[6] = {1000, 2000, 0, 0, 0, 0};
  int32_t clamps = 0;
  HF::StoreDacs(2, two, HF::State().limits, clamps);
  EXPECT_EQ(EntryDacs(1), (std::vector<int32_t>{1000, 2000, 100, 120, 200, 210}));
}

TEST_F(HFCalibration, ParamsToDacsChoosesTheTauRangesAndTheirDacs) {
  ASSERT_TRUE(HF::PrepareRange(1));
  struct Case {
    double fast, slow;
    int32_t bits;
    double fastRef, slowRef;
  } cases[] = {{58e-6, 1e-3, 3, 58e-6, 1e-3},
               {57.9e-6, 0.999e-3, 0, 8.2e-6, 100e-6},
               {30e-6, 2e-3, 2, 8.2e-6, 1e-3},
               {100e-6, 500e-6, 1, 58e-6, 100e-6}};
  const float a[4] = {1.2f, 1.5f, 0.1f, -0.05f};
  // The long ranges begin exactly at 58 us and 1 ms: 58 us sets bit 0, 57.9 us does not. With a
  // fast tau of 100 us the feedback is 255 * 58 / 100 = 147.9 and the series value 128 - 0.3 *
  // 147.9 = 83.6. The negative slow amplitude moves its series value above 128 instead.
  // ParamsToDacs also writes the range bits into the entry, whereas the DAC values wait for
  // StoreDacs.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fast);
    float dacs[6];
    HF::ParamsToDacs(a, c.fast, c.slow, dacs);
    EXPECT_EQ(Entry(1).SwitchBitsA & 3, c.bits);
    const double ff = 255 * c.fastRef / float(c.fast), sf = 255 * c.slowRef / float(c.slow);
    EXPECT_FLOAT_EQ(dacs[HF::kGainTrim], float(4095 / 1.5));
    EXPECT_FLOAT_EQ(dacs[HF::kHFComp], float(2048 * 1.2 / 1.5));
    EXPECT_NEAR(dacs[HF::kFastFeedback], ff, 1e-3 * ff);
    EXPECT_NEAR(dacs[HF::kFastSeries], 128 - 3 * 0.1 * ff, 1e-3 * ff);
    EXPECT_NEAR(dacs[HF::kSlowFeedback], sf, 1e-3 * sf);
    EXPECT_NEAR(dacs[HF::kSlowSeries], 128 + 3 * 0.05 * sf, 1e-3 * sf);
  }
  // A gain trim amplitude of 0 has no DAC: +infinity and 0 / 0 become clamps, never codes.
  const float zero[4] = {1, 0, 0, 0}, none[4] = {0, 0, 0, 0};
  // Both cases clamp twice. The trim is 4095 / 0, infinite, and is stored as 4095; the HF
  // compensation is 2048 / 0, stored as 4095, in the first case and 0 / 0, stored as 0, in the
  // second.
  for (const float* z : {zero, none}) {
    float dacs[6];
    HF::ParamsToDacs(z, 30e-6, 2e-3, dacs);
    int32_t clamps = 0;
    HF::StoreDacs(6, dacs, HF::State().limits, clamps);
    EXPECT_EQ(clamps, 2);
    EXPECT_EQ(Entry(1).Dac12Reg19, 4095);
    EXPECT_EQ(Entry(1).Dac12Reg18, z == zero ? 4095 : 0);
  }
}

TEST_F(HFCalibration, ParamsFromScaleReadsBackWithinTheDacQuantisation) {
  struct Case {
    int32_t range;
    float a[4];
    double fast, slow;
  } cases[] = {{1, {1.0f, 1.0f, 0.1f, 0.05f}, 30e-6, 2e-3},
               {2, {0.8f, 1.6f, -0.2f, 0.1f}, 100e-6, 300e-6},
               {1, {1.3f, 1.1f, 0.0f, -0.1f}, 12e-6, 5e-3}};
  // Example from the first case: the fast feedback 255 * 8.2 / 30 = 69.7 is stored as 69, which
  // reads back as 8.2 us * 256 / 69 = 30.4 us against the ideal 30.1 us. That 1 % error is within
  // the allowed 1 / 68.7. Amplitudes come back scaled by 3 * 0.3 = 0.9.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fast);
    ASSERT_TRUE(HF::PrepareRange(c.range));
    float dacs[6];
    HF::ParamsToDacs(c.a, c.fast, c.slow, dacs);
    int32_t clamps = 0;
    HF::StoreDacs(6, dacs, HF::State().limits, clamps);
    // The tolerances assume plain truncation, so a clamped DAC would make the rest of the case
    // meaningless.
    ASSERT_EQ(clamps, 0);
    double v[6];
    HF::ParamsFromScale(v);
    // The forward map uses 255 and 3, the backward one 256 and 0.3; each DAC is truncated, so
    // a quantity that a code divides may be off by one code in that code.
    const double ref = c.range == 2 ? 330e-6 : 22e-6;
    const double hf = 2048 * c.a[0] / c.a[1], gt = 4095 / c.a[1];
    const double ff = 255 * (c.fast < 58e-6 ? 8.2e-6 : 58e-6) / c.fast;
    const double sf = 255 * (c.slow < 1e-3 ? 100e-6 : 1e-3) / c.slow;
    const auto near = [](double got, double want, double rel) {
      EXPECT_NEAR(got, want, std::fabs(want) * rel + 1e-12);
    };
    near(v[0], hf / gt, 1.0 / hf + 1.0 / gt);
    near(v[1], ref * 4096 / hf, 1.0 / hf);
    // A series DAC's truncation moves an amplitude by up to 0.3 / feedback.
    EXPECT_NEAR(v[2], 0.9 * c.a[2], (0.3 + std::fabs(0.9 * c.a[2])) / (ff - 1));
    near(v[3], c.fast * 256 / 255, 1.0 / (ff - 1));
    EXPECT_NEAR(v[4], 0.9 * c.a[3], (0.3 + std::fabs(0.9 * c.a[3])) / (sf - 1));
    near(v[5], c.slow * 256 / 255, 1.0 / (sf - 1));
  }
  // A DAC of 0 gives no value, and no infinite one.
  ScaleRange& g = Entry(1);
  ASSERT_TRUE(HF::PrepareRange(1));
  // The series DACs are left alone: their amplitudes are divided by the feedback codes, so a
  // feedback of 0 must already yield 0 for both the tau and the amplitude.
  g.Dac12Reg18 = g.Dac12Reg19 = g.Dac8Reg0 = g.Dac8Reg2 = 0;
  double v[6];
  HF::ParamsFromScale(v);
  for (double x : v) EXPECT_EQ(x, 0.0);
}

// The input is constant within a bin, so stepping the recursion once per sample gives the value at
// the bin's end. The wave is periodic and antisymmetric, so the level before the step is minus the
// last bin's value. The recursion starts at the first bin and ignores the samples ahead of it.
TEST_F(HFCalibration, ConvolveIsTheFirstOrderLowPassOfTheBinsSamples) {
  HF::Descriptor().firstBin = 2;
  HF::Descriptor().sampleInterval = 20e-6;
  HF::BuildBins();
  const HF::Bins& b = HF::CompressionBins();
  float in[HF::kRowSize], out[HF::kRowSize];
  for (int32_t i = 0; i < b.n; ++i) in[i] = float(1 + 0.3 * std::sin(i * 0.7));
  for (double tau : {15e-6, 100e-6, 2e-3}) {
    SCOPED_TRACE(tau);
    HF::Convolve(tau, in, out);
    // Sample by sample over each bin's samples, from the level before the step.
    double y = -in[b.n - 1];
    const double e = std::exp(-20e-6 / tau);
    for (int32_t i = 0; i < b.n; ++i) {
      for (int32_t k = 0; k < b.width[i]; ++k) y = e * y + (1 - e) * in[i];
      EXPECT_NEAR(out[i], y, 1e-5) << i;
    }
  }
}

TEST_F(HFCalibration, ScaleScanTakesTwentySixSinglePrecisionSteps) {
  float s[32];
  const int32_t n = HF::ScaleSteps(s, 31);
  ASSERT_EQ(n, 26);
  float x = 0.6f;
  // The same running product in single precision accumulates the same rounding, which permits
  // exact equality; computing each step with a power would differ in the last bits. The 26th value
  // is 0.6 * 1.04^25 = 1.5995, and the count ends below the 31 asked for.
  for (int32_t k = 0; k < n; ++k, x *= 1.04f) EXPECT_EQ(s[k], x);
  EXPECT_NEAR(s[25], 1.5995, 1e-4);
}

TEST_F(HFCalibration, ModelFitsAKnownMixOfItsRows) {
  // A response with a droop of 0.1 at the fast tau is flattened by a fast amplitude of 0.1.
  HF::Descriptor().firstBin = 4;
  HF::Descriptor().sampleInterval = 20e-6;
  HF::BuildBins();
  const int32_t n = HF::CompressionBins().n;
  HF::Model& m = HF::State();
  HF::Rows& rows = HF::ModelRows();
  m.direct = false;
  m.fastTau = 50e-6;
  m.slowTau = 3e-3;
  // The weights 1 and 0 make the mixture the first basis row alone, so the fit has one known
  // answer.
  m.k[0] = 1;
  m.k[1] = 0;
  float ones[HF::kRowSize], low[HF::kRowSize];
  std::fill(ones, ones + n, 1.0f);
  HF::Convolve(m.fastTau, ones, low);
  for (int32_t i = 0; i < n; ++i) {
    rows.basis[0][i] = 1 - 0.1f * low[i] / 1.1f;  // x' + 0.1 LP(x') = 1 in bins
    rows.basis[1][i] = 0;
  }
  float c[4];
  HF::BuildModel(c, 1.0f);
  EXPECT_NEAR(c[1] / c[0], 0.1, 0.02);
  EXPECT_EQ(c[3], 0.0f);
  EXPECT_LT(HF::ModelError(c), 0.01f);
  // LimitAmplitudes keeps the fast amplitude within what FastSeries can give.
  float a2 = 5, a3 = -5;
  // Both amplitudes are changed in place. The series offset is 3 * amplitude * feedback and may
  // not exceed the feedback, so the amplitude's bound is 1/3 whatever the tau.
  HF::LimitAmplitudes(30e-6, 2e-3, a2, a3);
  // The offsets are held within their feedback DAC's value, which is held at 127.
  EXPECT_NEAR(a2, 1.0 / 3, 1e-6);
  EXPECT_NEAR(a3, -1.0 / 3, 1e-6);
  a2 = 0.1f, a3 = -0.05f;
  // At 30 us the feedback is 69.7, below 127, so 0.1 passes unchanged. At 2 ms it is 127.5: the
  // offset 0.15 * 127.5 = 19.125 divided by 3 * 127 gives 0.0502.
  HF::LimitAmplitudes(30e-6, 2e-3, a2, a3);
  EXPECT_FLOAT_EQ(a2, 0.1f);
  // The slow feedback of 127.5 is held at 127 after the offset was formed from it.
  EXPECT_NEAR(a3, -0.05 * 127.5 / 127, 1e-6);
}

TEST_F(HFCalibration, OptimiserStartsItsSimplexWithTheOffsetsOfStepPointTwo) {
  const double p = 0.2 * (std::sqrt(7.0) + 5) / (6 * 1.414213);
  const double q = 0.2 * (std::sqrt(7.0) - 1) / (6 * 1.414213);
  EXPECT_NEAR(p, 0.180212, 1e-6);
  EXPECT_NEAR(q, 0.038791, 1e-6);
  ASSERT_TRUE(HF::PrepareRange(1));
  float start[6] = {2100, 2500, 110, 105, 72, 126};
  int32_t clamps = 0;
  HF::StoreDacs(6, start, HF::State().limits, clamps);
  // PrepareRange plays a square wave of its own, which would otherwise be the first run in the
  // list.
  amp->clearHfRuns();
  HFRangeResult entry{};
  entry.maxDeviation = 1;
  EXPECT_TRUE(HF::Optimize(6, 6, entry));
  const auto runs = SquareRuns();
  ASSERT_EQ(runs.size(), 8u) << "seven points and the final check";
  const int32_t first[6] = {2100, 2500, 110, 105, 72, 126};
  // The offsets are relative and the results truncated: in the second point HFComp goes from 2100
  // to 2478 by p, and GainTrim from 2500 to 2596 by q. Six variables need seven simplex points, so
  // with the final check the eight runs leave no room for a further search step.
  for (int32_t k = 0; k < 6; ++k) {
    EXPECT_EQ(runs[0].dacs[k], first[k]);
    EXPECT_EQ(runs[1].dacs[k], int32_t(first[k] * (1 + (k == 0 ? p : q)))) << k;
  }
}

TEST_F(HFCalibration, FinalCheckPassesAPeakEqualToMaxDev) {
  const float start[6] = {2100, 2500, 110, 105, 72, 126};
  // Every call restores the same start DACs and clears the error text, so maxDev is the one thing
  // that differs between runs and a message can come only from the current one.
  const auto run = [&](double maxDev, HFRangeResult& entry) {
    float dacs[6];
    std::copy(start, start + 6, dacs);
    int32_t clamps = 0;
    HF::StoreDacs(6, dacs, HF::State().limits, clamps);
    entry = HFRangeResult{};
    entry.maxDeviation = maxDev;
    Korv4Calibrate::SetErrorText("");
    return HF::Optimize(6, 6, entry);
  };
  ASSERT_TRUE(HF::PrepareRange(1));
  HFRangeResult first, equal, below;
  ASSERT_TRUE(run(1.0, first));
  ASSERT_GT(first.peakDeviation, 0);
  EXPECT_NEAR(first.rmsDeviation, 0, first.peakDeviation);
  EXPECT_TRUE(run(first.peakDeviation, equal));
  EXPECT_EQ(equal.peakDeviation, first.peakDeviation) << "the bench answers alike";
  EXPECT_STREQ(Korv4Calibrate::CalErrorText(), "");
  // The largest double below the measured peak: the smallest possible excess must already fail,
  // which together with the equal case pins the comparison to a strict greater-than.
  const double limit = std::nextafter(first.peakDeviation, 0.0);
  EXPECT_FALSE(run(limit, below));
  char want[128] = "PeakDev (";
  AppendEngineering(want, 128, first.peakDeviation, 7);
  std::strcat(want, ") > MaxDev (");
  AppendEngineering(want, 128, limit, 7);
  std::strcat(want, ")");
  EXPECT_STREQ(Korv4Calibrate::CalErrorText(), want);
  EXPECT_EQ(std::string(want).rfind("PeakDev (", 0), 0u);
}

TEST_F(HFCalibration, TauScanFindsThePlantsTausOnTheFineGrid) {
  ASSERT_TRUE(HF::PrepareRange(1));
  // Both starting taus lie well away from the plant's 297 us and 3 ms, so the scan has to move to
  // pass.
  HF::State().fastTau = 100e-6;
  HF::State().slowTau = 1e-3;
  // Must precede the scan, which makes no measurements and works on the rows recorded here.
  HF::MeasureBasis();
  HF::ScanTaus();
  const Plant::Range truth = PlantOf(kMedium);
  // Converts a tau to its position on a grid with steps of 25 %, starting at 10 us for the fast
  // tau and 120 us for the slow one. The plant's taus lie at about 15.2 and 14.4, and 1.5 steps
  // correspond to a factor of 1.4.
  const double i = std::log(HF::State().fastTau / 10e-6) / std::log(1.25);
  const double j = std::log(HF::State().slowTau / 120e-6) / std::log(1.25);
  const double iTrue = std::log(truth.fastTau / 10e-6) / std::log(1.25);
  const double jTrue = std::log(truth.slowTau / 120e-6) / std::log(1.25);
  EXPECT_LE(std::fabs(i - iTrue), 1.5) << HF::State().fastTau;
  EXPECT_LE(std::fabs(j - jTrue), 1.5) << HF::State().slowTau;
  // The scan left no neighbour of its minimum unevaluated.
  int32_t a = 0, b = 0;
  EXPECT_TRUE(HF::FindGridMinimum(a, b, HF::kFineFastMax, HF::kFineSlowMax, HF::kFineQ));
}

TEST_F(HFCalibration, CalibrationFlattensBothRangesWithThePlantsDacs) {
  HFResult record = Record();
  ASSERT_TRUE(HF::Calibrate(record, true, true)) << Korv4Calibrate::CalErrorText();
  struct Case {
    int32_t range;
    TrueDacs truth;
  } cases[] = {{1, kMedium}, {2, kHigh}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    const HFRangeResult& r = record.Range[c.range];
    // A range that was never measured would keep 0 and pass the limit below.
    EXPECT_GT(r.peakDeviation, 0);
    EXPECT_LE(r.peakDeviation, r.maxDeviation);
    const std::vector<int32_t> got = EntryDacs(c.range), want = Expected(c.truth);
    // Within a few codes: 2.5 % of a 12-bit DAC, 10 codes of an 8-bit one.
    for (size_t k = 0; k < 6; ++k) EXPECT_NEAR(got[k], want[k], k < 2 ? 0.025 * want[k] : 10) << k;
    const Plant::Range p = PlantOf(c.truth);
    EXPECT_NEAR(r.tau1, p.fastTau, 0.15 * p.fastTau);
    EXPECT_NEAR(r.tau2, p.slowTau, 0.15 * p.slowTau);
    EXPECT_NEAR(r.amp1, p.fastAmp, 0.02);
    EXPECT_NEAR(r.mainTau, SimKorvAmplifier::HfMainTau(amp->bench().hfPlant, c.range),
                0.05 * r.mainTau);
    EXPECT_EQ(Entry(c.range).SwitchBitsA & 3, (c.truth.fastLong ? 1 : 0) | (c.truth.slowLong ? 2 : 0));
  }
  EXPECT_EQ(record.Range[0].peakDeviation, 0) << "the low range is never run";
}

TEST_F(HFCalibration, AFailingMediumRangeLeavesTheHighRangeUnrun) {
  HFResult record = Record();
  // A limit no measurement meets, so range 1 goes through its whole calibration and fails at the
  // final check.
  record.Range[1].maxDeviation = 1e-9;
  record.Range[2].peakDeviation = 0.5;
  EXPECT_FALSE(HF::Calibrate(record, true, true));
  // The stale 0.5 must be cleared even though this range never runs, or the record would show an
  // old result as new.
  EXPECT_EQ(record.Range[2].peakDeviation, 0);
  ASSERT_FALSE(SquareRuns().empty());
  for (const auto& run : SquareRuns()) ASSERT_EQ(run.range, 1);
  EXPECT_EQ(std::string(Korv4Calibrate::CalErrorText()).rfind("PeakDev (", 0), 0u);
}

TEST_F(HFCalibration, AnAbortAtTheStartEndsTheFirstRangeAtTheScansFirstTest) {
  Korv4TestWindow::RaiseAbort();
  HFResult record = Record();
  EXPECT_FALSE(HF::Calibrate(record, true, true));
  // PrepareRange and MeasureBasis measured; the scan measured nothing.
  const auto runs = SquareRuns();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].hfSwitch, 0);
  EXPECT_EQ(runs[1].dacs[HF::kHFComp], 0);
  EXPECT_EQ(runs[1].hfSwitch, HF::kHFSwitchOther);
  EXPECT_EQ(record.Range[1].peakDeviation, 0);
  // An abort seen by a scan step names itself.
  Korv4TestWindow::Reset();
  ASSERT_TRUE(HF::PrepareRange(1));
  HF::State().direct = false;
  Korv4TestWindow::RaiseAbort();
  HF::ScanGrid(0, 9, 0, 9, 9, 9, HF::kCoarseQ);
  EXPECT_STREQ(Korv4Calibrate::CalErrorText(), "aborted");
  // The abort is still raised here, and the fit answers with the finite value 1.0.
  EXPECT_EQ(HF::FitAmplitudes(), 1.0);
}

TEST_F(HFCalibration, CalibrateWithoutRangesOnlyCreatesTheHeap) {
  Buffer::BufferEntry* heap = Buffer::FindEntry(HF::kHeapName, int32_t(sizeof HF::kHeapName) - 2);
  ASSERT_NE(heap, nullptr);
  Buffer::DisposeEntry(heap);
  EXPECT_FALSE(HF::HeapExists()) << "an entry disposed by its name is gone";
  HFResult record = Record();
  record.Range[1].peakDeviation = 0.3;
  amp->clearRecords();
  // With no range selected the call succeeds, but it still recreates the missing heap and clears
  // the old results.
  EXPECT_TRUE(HF::Calibrate(record, false, false));
  EXPECT_TRUE(HF::HeapExists());
  EXPECT_TRUE(amp->runs().empty());
  EXPECT_EQ(record.Range[1].peakDeviation, 0);
}

TEST_F(HFCalibration, StimulusEndsAtZeroWhateverTheBlockHeldBefore) {
  int16_t* stimulus = HF::StimulusBuffer();
  ASSERT_NE(stimulus, nullptr);
  for (int32_t k = 0; k < HF::kBufferSamples; ++k) EXPECT_EQ(stimulus[k], 0) << k;
  // A nonzero pattern, so that the zeros expected below must have been written by PrepareRange and
  // cannot be left over from the fresh block.
  std::fill(stimulus, stimulus + HF::kBufferSamples, int16_t(0x5555));
  ASSERT_TRUE(HF::PrepareRange(1));
  EXPECT_EQ(stimulus[10259], 0);
  EXPECT_EQ(stimulus[10260], 0);
  // Sample 513 is the first of the second half period, which is negative: -10 V * 3200 units per
  // volt.
  EXPECT_EQ(stimulus[513], -32000) << "10 V on the test DA";
  float row[HF::kRowSize];
  HF::MeasureCompressedResponse(row);
  EXPECT_EQ(amp->runs().back().samples, HF::kPlayedSamples);
}

TEST_F(HFCalibration, HeapCreationFailureIsShownAndRunsNoRange) {
  Buffer::BufferEntry* heap = Buffer::FindEntry(HF::kHeapName, int32_t(sizeof HF::kHeapName) - 2);
  Buffer::DisposeEntry(heap);
  // The system gives nothing more, and what the heap holds is taken.
  Buffer::SetSystemAllocator({[](size_t) -> void* { return nullptr; }, [](void*) {}});
  static const char kFiller[] = "HFHeapFiller";
  Buffer::BufferEntry* filler =
      Buffer::NewEntry(kFiller, int32_t(sizeof kFiller) - 2, Buffer::BufferKind::Heap);
  ASSERT_NE(filler, nullptr);
  void* block = nullptr;
  // Takes blocks until the allocator refuses one; the bound keeps the loop finite if it never
  // does.
  for (int32_t k = 0; k < 100000 && Buffer::Allocate(filler, HF::kBlockBytes, block); ++k) {
  }
  HFResult record = Record();
  amp->clearRecords();
  const bool ok = HF::Calibrate(record, true, true);
  // The filler and the allocator are undone before the checks, because the last one needs memory
  // to create the heap again.
  Buffer::DisposeEntry(filler);
  Buffer::SetSystemAllocator({nullptr, nullptr});
  EXPECT_FALSE(ok);
  EXPECT_FALSE(HF::HeapExists());
  EXPECT_STREQ(Korv4Calibrate::CalErrorText(), "Heap creation failed!");
  EXPECT_EQ(Alerts(), (std::vector<std::string>{"Heap creation failed!"}));
  EXPECT_TRUE(amp->runs().empty());
  EXPECT_TRUE(HF::CreateHeap()) << "the next creation succeeds";
}

TEST_F(HFCalibration, PrepareRangeWaitsForTheTestIntegrator) {
  struct Case {
    double tau;
    bool settles;
  } cases[] = {{2.0, true}, {0.0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tau);
    // Copies the present bench so that the HF plant set up by the fixture stays in place.
    SimKorvAmplifier::ServiceBench b = amp->bench();
    b.integratorTau = c.tau;
    b.integratorStart = 5;
    SetBench(b);
    Korv4Calibrate::SetErrorText("");
    // This is the bench's simulated clock, so the waits measured here are not real time.
    const double t0 = DateTime::Now();
    EXPECT_EQ(HF::PrepareRange(1), c.settles);
    const double waited = DateTime::Now() - t0;
    if (c.settles) {
      // Settled once a read's step falls below 7 units: the leak of 0.1 s at 2 s.
      const double due = 2.0 * std::log(5 * (1 - std::exp(-0.05)) * 3200 / 7);
      EXPECT_GE(waited, due - 0.1);
      EXPECT_LE(waited, due + 0.6);
      EXPECT_EQ(amp->reg(41) & 0xF, 14) << "the mux on IMON";
    } else {
      EXPECT_STREQ(Korv4Calibrate::CalErrorText(), "Test integrator did not settle.");
      // With a tau of 0 the bench's integrator never settles, so PrepareRange gives up by its time
      // limit, a little over 50 s.
      EXPECT_GE(waited, 50.1);
      EXPECT_LT(waited, 51.0);
      Flush();
      EXPECT_EQ(amp->reg(41) & 0xF, 4) << "nothing set up after PF1";
    }
  }
}

}  // namespace
