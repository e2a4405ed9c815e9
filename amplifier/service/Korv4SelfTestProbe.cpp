// The probe, filter and output test and the C-fast output test of the self-test: Filter 1, the
// probe offset DAC, slow and fast feedback, HF compensation, the output amplifier, Filter 2,
// clipping, and the test integrator with its two injection capacitors.
#include <algorithm>
#include <cmath>
#include <limits>

#include "acquisition/Boards.h"
#include "amplifier/control/ADInit.h"
#include "amplifier/control/AmplMeasure.h"
#include "amplifier/control/Korv4Board.h"
#include "amplifier/service/Korv4Calibrate.h"
#include "amplifier/service/Korv4SelfTest.h"
#include "amplifier/service/Korv4SelfTestChirp.h"
#include "amplifier/control/KorvControl.h"
#include "amplifier/service/TestMath.h"
#include "interfaces/QUIBCache.h"
#include "interfaces/TestReport.h"

namespace Korv4SelfTest {

namespace {

// These numbers are the register argument of the Korv4Board calls below. The halves of IC7 and IC8
// are written as 8-bit DACs, those of IC4 and IC12 as 12-bit DACs, while IC2, IC14 and IC26 are
// switch registers whose bits are set first and then sent.
constexpr int32_t kProbeIC7A = 0, kProbeIC7B = 1, kProbeIC8A = 2, kProbeIC8B = 3;
constexpr int32_t kProbeIC4B = 17, kProbeIC12A = 18, kProbeIC12B = 19;
constexpr int32_t kProbeIC2 = 26, kProbeIC14 = 27, kProbeIC26 = 39;
// The probe offset DAC's span beyond which the wide-range limits apply (V).
constexpr double kWideProbeSpan = 0.6;

const double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr int32_t kChirpPoints = 256;
constexpr int32_t kChirpPeriods = 15;

void ProbeWait(double seconds) { QUIBCache::FlushAndWait(seconds); }

// SetBit and SendSwitch belong together: the changed bit goes out with the send that follows it.
// Where several bits of one register must change at the same moment, as in HfRange, set them all
// first and send once instead of calling this for each.
void ProbeBit(int32_t reg, int32_t bit, bool on) {
  Korv4Board::SetBit(reg, bit, on);
  Korv4Board::SendSwitch(reg);
}

// IC14 bits 0..1 from j, the other bits kept.
void HfRange(int32_t j) {
  Korv4Board::SetBit(kProbeIC14, 0, j & 1);
  Korv4Board::SetBit(kProbeIC14, 1, j & 2);
  Korv4Board::SendSwitch(kProbeIC14);
}

// A failed reading turns both results into NaN, so the row shows a failed measurement and not the
// value of an earlier step. Code that goes on computing with them has to let the NaN through.
void Rest(int32_t ad, bool measureSwitch, double& mean, double& noise) {
  if (!AmplMeasure::MeanAndNoise(ad, 512, mean, noise, measureSwitch)) mean = noise = kNan;
}

// One chirp measurement of the test DA on the IMon1 AD into the small buffer.
void ProbeChirp(int32_t testDa, int32_t muxAd, double volts, double dt) {
  ChirpStep::Measure(testDa, muxAd, volts, dt, kChirpPoints, kChirpPeriods, ChirpStep::Small(),
                     ChirpStep::kSmallHigh, true, true, false, -270);
}

void ReportGon(const GainOffsetNoise& r) {
  TestReport::WriteGainOffsetNoise(r.Gain, r.Offset, r.Noise);
}

// The result is that of StepDone, not of the measurement itself: false means that the run is to
// end here, and the callers return at once.
bool GonStep(int32_t da, int32_t ad, GainOffsetNoise& row, bool hold, bool correct) {
  MeasureGainOffsetNoise(da, ad, row, hold, correct);
  return StepDone();
}

// Two clipping readings in a row (the first of each pair discarded).
bool Clips() {
  ProbeWait(0.02);
  KorvControl::IsClipping();
  ProbeWait(0.02);
  return KorvControl::IsClipping();
}

}  // namespace

bool TestProbeAndOutput(ProbeTestBlock& p) {
  Korv4Board::Reset();
  if (!CheckMux()) return false;
  const Korv4Calibrate::Channels ch = Korv4Calibrate::Roles();
  // The highest Filter 1 setting, itself included: both loops over the settings run from 0 up to
  // and including it.
  const int32_t last = LastFilter1Setting();
  // The small buffer is prepared once for 256 points and shared by all the chirps of this test.
  // Each ProbeChirp puts its result there in place of the last one, so corner, -3 dB frequency and
  // gain must be read out before the next chirp starts.
  ChirpStep::Template(kChirpPoints, ChirpStep::Small(), ChirpStep::kSmallHigh);
  KorvControl::SetTestMode(1);  // ProbeOut

  KorvControl::SetMux(kMuxFilter1);
  KorvControl::SetFilter1(0);
  AmpY& response = p.Filter1Response;
  AmplMeasure::FilterResponse(ch.testDa, ch.muxAd, 5.0, 5e-6, response.Amp.value,
                              response.y1.value, response.y2.value, response.y3.value, true,
                              true);
  TestReport::WriteAmpY(p.Filter1Response.Amp, p.Filter1Response.y1, p.Filter1Response.y2,
                        p.Filter1Response.y3);

  for (int32_t s = 0; s <= last; ++s) {
    KorvControl::SetFilter1(s);
    MeasureGainOffsetNoise(ch.testDa, ch.muxAd, p.Filter1[s], true, true);
    FoQ& f = p.Filter1FoQ[s];
    // The FILTER1 code shows Filter 1 the way round its gain row reads it (+1): its corner lies
    // where the phase passes -90 degrees, as on every other path the chirp steps fit. (A search
    // for -270 could only meet an inverting path and never found a corner here.) The -3 dB
    // frequency replaces the corner of the fit.
    ProbeChirp(ch.testDa, ch.muxAd, 3.0, 5e-6);
    // Setting 0 gets no fit: its Q is entered as a fixed 0.5. Its Fo still comes from the -3 dB
    // search below, as for the other settings, where only the Q of the fit survives.
    if (s == 0)
      f.Q.value = 0.5;
    else
      ChirpStep::CornerAndQ(5e-6, kChirpPoints, ChirpStep::Small(), -90, 2000, f.Fo.value,
                            f.Q.value);
    f.Fo.value = ChirpStep::Minus3dB(5e-6, kChirpPoints, ChirpStep::Small(), 5000);
    TestReport::WriteFoQ(f.Fo, f.Q);
    if (!StepDone()) return false;
  }

  // The probe offset DAC at both ends and mid-scale.
  KorvControl::SetFilter1(2);
  // The test DA rests at 0, so that what the AD reads in this step comes from the offset DAC and
  // not from the test signal.
  ADInit::SetDac(ch.testDa, 0, true);
  MinMaxOffsetNoise& po = p.ProbeOffsetDac;
  // Codes and targets are paired by index: full scale 4095 fills Max, 0 fills Min and mid-scale
  // 2048 fills Offset. Change the order of one array only together with the other.
  const int32_t codes[3] = {4095, 0, 2048};
  TestValue* values[3] = {&po.Max, &po.Min, &po.Offset};
  double noiseMax = 0;
  for (int32_t k = 0; k < 3; ++k) {
    Korv4Board::WriteDac12(kProbeIC4B, codes[k]);
    ProbeWait(0.02);
    double mean = 0, noise = 0;
    Rest(ch.muxAd, true, mean, noise);
    values[k]->value = mean;
    // The order of the arguments matters. std::max returns its first argument when the comparison
    // is false, so a NaN in noiseMax stays there: noises of 0.1, NaN and 0.2 give NaN. With the
    // arguments swapped the last reading would hide the failed one.
    noiseMax = std::isnan(noise) ? noise : std::max(noiseMax, noise);
  }
  po.Noise.value = noiseMax;
  // Both ends must pass the span before the wide limits apply: -0.65 and 0.7 do, -0.65 and 0.5 do
  // not. A NaN fails the comparison and keeps the normal limits. Only the limits are copied, the
  // measured values stay, and it has to happen before the row is written, since the report is
  // given these limits.
  if (po.Min.value <= -kWideProbeSpan && po.Max.value > kWideProbeSpan) {
    po.Max.lower = p.ProbeOffsetDacWide.Max.lower;
    po.Max.upper = p.ProbeOffsetDacWide.Max.upper;
    po.Min.lower = p.ProbeOffsetDacWide.Min.lower;
    po.Min.upper = p.ProbeOffsetDacWide.Min.upper;
  }
  TestReport::WriteMinMaxOffsetNoise(po.Max, po.Min, po.Offset, po.Noise);

  KorvControl::SetFilter1(0);
  struct SlowTauStep {
    int32_t fs, ff, sf, ss;  // IC7B, IC7A, IC8B, IC8A; -1 unchanged
    double interval;
  };
  ProbeBit(kProbeIC2, 2, false);
  ProbeBit(kProbeIC2, 3, false);
  // Steps 0 and 1 work on IC7 with bit 2 of IC2 off and then on, and leave IC8 alone. Step 2
  // writes all four DACs with bits 2 and 3 off, and step 3 changes only IC8 with bit 3 on. The
  // interval grows from 5 to 100 microseconds along the way.
  const SlowTauStep steps[4] = {{160, 64, -1, -1, 5e-6},
                                {0, 255, -1, -1, 5e-6},
                                {128, 255, 160, 64, 4e-5},
                                {-1, -1, 0, 255, 1e-4}};
  for (int32_t n = 0; n < 4; ++n) {
    const SlowTauStep& st = steps[n];
    if (n == 1) ProbeBit(kProbeIC2, 2, true);
    // The test is for 0 or more because 0 is a real DAC code, used by steps 1 and 3; only -1
    // leaves the DAC as the step before set it.
    if (st.fs >= 0) Korv4Board::WriteDac8(kProbeIC7B, st.fs);
    if (st.ff >= 0) Korv4Board::WriteDac8(kProbeIC7A, st.ff);
    if (n == 2) {
      ProbeBit(kProbeIC2, 2, false);
      ProbeBit(kProbeIC2, 3, false);
    }
    if (n == 3) ProbeBit(kProbeIC2, 3, true);
    if (st.sf >= 0) Korv4Board::WriteDac8(kProbeIC8B, st.sf);
    if (st.ss >= 0) Korv4Board::WriteDac8(kProbeIC8A, st.ss);
    MeasureSlowTau(p, n, st.interval);
    if (!StepDone()) return false;
  }
  // Step 3 left IC8B at 0. It goes to 128 with IC8A at 255, the same pair that step 2 wrote to
  // IC7B and IC7A.
  Korv4Board::WriteDac8(kProbeIC8B, 128);
  Korv4Board::WriteDac8(kProbeIC8A, 255);

  KorvControl::SetMux(kMuxMvpa05);
  KorvControl::SetFilter1(2);
  Korv4Board::WriteDac12(kProbeIC12A, 0);
  Korv4Board::WriteDac12(kProbeIC12B, 1024);
  const double hfAmplitude[3] = {10.0, 4.0, 0.4};
  for (int32_t j = 0; j < 3; ++j) {
    HfRange(j);
    ProbeWait(0.2);
    GainOffsetNoise& row = p.HFComp[j];
    double mean = 0, noise = 0, phase = 0;
    Rest(ch.muxAd, true, mean, noise);
    row.Offset.value = mean;
    row.Noise.value = noise;
    AmplMeasure::GainAndPhase(ch.testDa, ch.muxAd, hfAmplitude[j], 5e-6, 100, 10, row.Gain.value,
                              phase, true, true);
    CorrectForMux(row);
    ReportGon(row);
    // The && keeps StepDone from being called for the first range, so the run can end here only
    // after the second or third row.
    if (j > 0 && !StepDone()) return false;
  }

  Korv4Board::WriteDac12(kProbeIC12B, 4095);
  KorvControl::SetFilter1(0);
  ProbeChirp(ch.testDa, ch.muxAd, 0.03, 5e-6);
  p.HF.value = ChirpStep::GainAt(5e-6, kChirpPoints, ChirpStep::Small(), 50000);
  const double hfCompGain = p.HFComp[2].Gain.value;
  // The chirp ran with the last HF range still selected, so its gain is divided by that range's
  // own gain from HFComp[2], times 6.25. With a gain of 0.8 the divisor is 5, and a reading of 10
  // becomes 2. A gain of 0.1 or less, or NaN, leaves the reading undivided instead of blowing it
  // up.
  if (hfCompGain > 0.1) p.HF.value /= hfCompGain * 6.25;
  TestReport::WriteGainRow(p.HF);

  KorvControl::SetFilter1(2);
  Korv4Board::WriteDac12(kProbeIC12B, 1024);
  Korv4Board::WriteDac12(kProbeIC12A, 1024);
  HfRange(0);

  KorvControl::SetGainStep(0);
  KorvControl::SetMux(kMuxImon);
  if (!GonStep(ch.testDa, ch.muxAd, p.ProbeToIMon1, true, true)) return false;

  KorvControl::SetTestMode(2);  // OutAmp
  KorvControl::SetFilter1(0);
  // The amplitude falls as the output gain rises: 5, 2.5, 1.25, 0.5, 0.25 and 0.125 for k = 0 to
  // 5. The factor 0.4 after k = 2 makes the step from 1.25 to 0.5. At x1 and at x40 the product is
  // the same: 5 * 1 = 0.125 * 40 = 5.
  double a = 5.0;
  for (int32_t k = 0; k < 6; ++k) {
    KorvControl::SetGainStep(k);
    GainOffsetNoise& row = p.OutputAmp[k];
    row.Gain.value = AmplMeasure::MeasureGain(ch.testDa, ch.muxAd, a, true, true);
    ProbeWait(0.1);
    double mean = 0, noise = 0;
    Rest(ch.muxAd, true, mean, noise);
    row.Offset.value = mean;
    row.Noise.value = noise;
    CorrectForMuxPath(row);
    ReportGon(row);
    if (!StepDone()) return false;
    a *= k == 2 ? 0.4 : 0.5;
  }

  KorvControl::SetGainStep(0);
  for (int32_t s = 0; s <= last; ++s) {
    KorvControl::SetFilter1(s);
    ProbeWait(0.02);
    GainOffsetNoise& row = p.OutputAmpFilter[s];
    double mean = 0, noise = 0;
    Rest(ch.muxAd, true, mean, noise);
    row.Offset.value = mean;
    row.Noise.value = noise;
    // Interval and read-out frequency go together. At 5 microseconds, 66666.6 Hz has 3 points per
    // cycle; at 10 microseconds, 16666.7 Hz has 6. The higher frequency would lie above half the
    // sampling rate of the slower chirp, which is 50 kHz.
    const double dt = s == 2 ? 1e-5 : 5e-6;
    ProbeChirp(ch.testDa, ch.muxAd, 3.0, dt);
    row.Gain.value =
        ChirpStep::GainAt(dt, kChirpPoints, ChirpStep::Small(), s == 2 ? 16666.7 : 66666.6);
    CorrectForMuxPath(row);
    ReportGon(row);
    if (!StepDone()) return false;
  }

  KorvControl::SetGainStep(0);
  ProbeWait(0.02);
  KorvControl::SetMux(kMuxF2Pol1);
  ProbeBit(kProbeIC26, 0, false);
  if (!GonStep(ch.testDa, ch.muxAd, p.Filter2[0], true, true)) return false;
  ProbeWait(0.02);
  KorvControl::SetMux(kMuxImon);
  // The second and third row are read on the imon2Ad channel instead of the mux channel, so the
  // mux correction is switched off for them. They differ in bit 0 of IC26.
  if (!GonStep(ch.testDa, ch.imon2Ad, p.Filter2[1], true, false)) return false;
  ProbeWait(0.02);
  ProbeBit(kProbeIC26, 0, true);
  if (!GonStep(ch.testDa, ch.imon2Ad, p.Filter2[2], true, false)) return false;

  // Clipping: the output limits found by raising the test DA until the amplifier reports it.
  ProbeBit(kProbeIC26, 0, false);
  KorvControl::SetGainStep(1);
  MinMaxOffsetNoise& clip = p.Clipping;
  // The first level tried is 5.0, and the loop ends at the first one that clips or once v has
  // passed 7.5. Clipping at 6.0 gives a Max of 12; without any clipping v stops near 7.6 and Max
  // is about 15.2.
  double v = 4.9;
  do {
    v += 0.1;
    ADInit::SetDacVolts(ch.testDa, v, true);
  } while (!Clips() && v <= 7.5);
  clip.Max.value = 2 * v;
  // The same search downwards, with -5.1 as its first level; clipping at -6.0 gives a Min of -12.
  v = -5.0;
  do {
    v -= 0.1;
    ADInit::SetDacVolts(ch.testDa, v, true);
  } while (!Clips() && v >= -7.5);
  ADInit::SetDac(ch.testDa, 0, true);
  clip.Min.value = 2 * v;
  KorvControl::SetGainStep(0);
  Korv4Board::WriteDac12(kProbeIC12A, 0);
  KorvControl::SetTestMode(1);
  // Offset serves as a flag here, not as a voltage: 0 when neither full-scale level clips, 10 for
  // the positive one, -10 for the negative one. If both clip, -10 remains because it is written
  // last.
  clip.Offset.value = 0;
  ADInit::SetDac(ch.testDa, 32767, true);
  if (Clips()) clip.Offset.value = 10;
  ADInit::SetDac(ch.testDa, -32767, true);
  if (Clips()) clip.Offset.value = -10;
  ADInit::SetDac(ch.testDa, 0, true);
  clip.Noise.value = 0;
  TestReport::WriteMinMaxOffsetNoise(clip.Max, clip.Min, clip.Offset, clip.Noise);
  KorvControl::SetMux(kMuxGnd);
  KorvControl::SetTestMode(0);
  return true;
}

bool TestCFastOut(CFastOutTestBlock& o) {
  Korv4Board::Reset();
  if (!CheckMux()) return false;
  const Korv4Calibrate::Channels ch = Korv4Calibrate::Roles();
  KorvControl::SetTestCap(2);
  KorvControl::SetMode(0);
  KorvControl::SetTestMode(4);  // TestInt
  KorvControl::SetCFast1(0);
  KorvControl::SetCFast2(0);
  KorvControl::SetCSlowRange(0);
  // Ten seconds in all pass after the compensation has been set to zero and before the first
  // offset is read.
  for (int32_t i = 0; i < 10; ++i) ProbeWait(1.0);

  // Offset and noise of both capacitors are taken first, before the slope measurement below drives
  // the test DA. The rows are completed, corrected for the mux and reported only in the loop, so
  // both values must be in place by then.
  double mean = 0, noise = 0;
  KorvControl::SetMux(kMuxPf1);
  ProbeWait(0.02);
  Rest(ch.muxAd, true, mean, noise);
  o.Out1pF.Offset.value = mean;
  o.Out1pF.Noise.value = noise;
  KorvControl::SetTestCap(3);
  KorvControl::SetMux(kMuxPf10);
  ProbeWait(0.02);
  Rest(ch.muxAd, true, mean, noise);
  o.Out10pF.Offset.value = mean;
  o.Out10pF.Noise.value = noise;

  struct Cap {
    int32_t cap, mux;
    GainOffsetNoise* row;
  };
  // Each entry ties a capacitor number to its own mux channel and row. The row is a pointer into
  // the caller's block, so the copied entry still writes its gain there.
  for (const Cap& c : {Cap{2, kMuxPf1, &o.Out1pF}, Cap{3, kMuxPf10, &o.Out10pF}}) {
    KorvControl::SetTestCap(c.cap);
    KorvControl::SetMux(c.mux);
    KorvControl::SetRouteB(true);
    c.row->Gain.value = TestMath::SquareWaveSlope(ch.testDa, ch.muxAd, 10.0);
    CorrectForMux(*c.row);
    ReportGon(*c.row);
    if (!StepDone()) return false;
  }

  // The auto-zero loop: a chirp of 1024 points at 50 ms, played twice and the second kept
  // (about 100 s); the frequency where the phase passes 0 and, as Q, the absolute gain there.
  constexpr int32_t kAutoZeroPoints = 1024;
  constexpr double kAutoZeroInterval = 0.05;
  float* large = ChirpStep::Large();
  ChirpStep::Template(kAutoZeroPoints, large, ChirpStep::kLargeHigh);
  ChirpStep::Measure(ch.testDa, ch.muxAd, 0.05, kAutoZeroInterval, kAutoZeroPoints, 1, large,
                     ChirpStep::kLargeHigh, true, true, false, -180);
  ChirpStep::CornerAndQ(kAutoZeroInterval, kAutoZeroPoints, large, 0, 0.04, o.AutoZero.Fo.value,
                        o.AutoZero.Q.value);
  // Element 1 of the measured buffer turns the relative value of the fit into an absolute gain. It
  // must be read before the large buffer is used for anything else.
  o.AutoZero.Q.value *= large[1];
  TestReport::WriteFoQ(o.AutoZero.Fo, o.AutoZero.Q);
  KorvControl::SetMode(1);
  KorvControl::SetTestMode(0);
  return true;
}

}  // namespace Korv4SelfTest
