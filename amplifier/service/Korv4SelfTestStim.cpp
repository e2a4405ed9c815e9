// The stimulus test of the self-test: the stimulus buffer, its scaling, DAC and filter, G-leak,
// the reference voltage, the Vp offset DAC, and the series resistance with its compensation.
#include <algorithm>
#include <cmath>
#include <limits>

#include "amplifier/control/AmplMeasure.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/Korv4Board.h"
#include "amplifier/service/Korv4Calibrate.h"
#include "amplifier/service/Korv4SelfTest.h"
#include "amplifier/service/Korv4SelfTestChirp.h"
#include "amplifier/control/KorvControl.h"
#include "interfaces/ADMeasure.h"
#include "interfaces/QUIBCache.h"
#include "interfaces/TestReport.h"

namespace Korv4SelfTest {

namespace {

// Register numbers for the Korv4Board calls of this test: IC34 is written as 8-bit DACs, IC4A,
// IC12B and IC41 as 12-bit DACs, and the others are switch registers changed bit by bit.
constexpr int32_t kStimIC34A = 4, kStimIC34B = 5;
constexpr int32_t kStimIC4A = 16, kStimIC12B = 19, kStimIC41A = 22, kStimIC41B = 23;
constexpr int32_t kStimIC14 = 27, kStimIC96 = 29, kStimIC16 = 30, kStimIC38 = 33,
                  kStimIC45 = 38;
constexpr uint16_t kOptionVrefX2 = 1u << 14;

void StimBit(int32_t reg, int32_t bit, bool on) {
  Korv4Board::SetBit(reg, bit, on);
  Korv4Board::SendSwitch(reg);
}

void StimWait(double seconds) { QUIBCache::FlushAndWait(seconds); }

void RestReading(int32_t ad, double& mean, double& noise) {
  // After a failed reading both values are NaN, so the row cannot pass for a real offset and noise
  // of 0.
  if (!AmplMeasure::MeanAndNoise(ad, 512, mean, noise, true))
    mean = noise = std::numeric_limits<double>::quiet_NaN();
}

// A GON row whose gain is measured from da at amplitude, after its offset and noise at rest,
// less the mux transfer.
bool PathRow(int32_t da, double amplitude, bool hold, GainOffsetNoise& row, bool gainFirst) {
  const Korv4Calibrate::Channels ch = Korv4Calibrate::Roles();
  double mean = 0, noise = 0;
  // The flag turns the order round. With gainFirst the rest reading follows the gain without a
  // wait of its own, so the caller has to let the path settle beforehand, as the G-leak loop does
  // with 0.1 s. Otherwise the wait is done here and the gain comes last.
  if (gainFirst) {
    row.Gain.value = AmplMeasure::MeasureGain(da, ch.muxAd, amplitude, hold, true);
    RestReading(ch.muxAd, mean, noise);
  } else {
    StimWait(0.02);
    RestReading(ch.muxAd, mean, noise);
    row.Gain.value = AmplMeasure::MeasureGain(da, ch.muxAd, amplitude, hold, true);
  }
  // The row must be complete before CorrectForMuxPath, which works on the row as a whole, and the
  // report takes the corrected values.
  row.Offset.value = mean;
  row.Noise.value = noise;
  CorrectForMuxPath(row);
  TestReport::WriteGainOffsetNoise(row.Gain, row.Offset, row.Noise);
  return StepDone();
}

bool MgonRow(int32_t da, bool hold, GainOffsetNoise& row) {
  MeasureGainOffsetNoise(da, Korv4Calibrate::Roles().muxAd, row, hold, true);
  return StepDone();
}

}  // namespace

bool TestStimulus(StimTestBlock& s) {
  Korv4Board::Reset();
  if (!CheckMux()) return false;
  const Korv4Calibrate::Channels ch = Korv4Calibrate::Roles();
  ChirpStep::Template(256, ChirpStep::Small(), ChirpStep::kSmallHigh);
  KorvControl::SetTestMode(3);  // StimIn

  KorvControl::SetMux(kMuxStimBuf);
  if (!MgonRow(ch.testDa, true, s.StimBuffer)) return false;

  KorvControl::SetTestMode(3);
  KorvControl::SetMux(kMuxVmon);
  KorvControl::SetStimFilter(false);
  for (int32_t i = 0; i < 2; ++i) {
    // The two passes use the ends of the 8-bit range, code 0 and then code 255, with IC34B held at
    // 128.
    Korv4Board::WriteDac8(kStimIC34A, 255 * i);
    Korv4Board::WriteDac8(kStimIC34B, 128);
    if (!MgonRow(ch.testDa, true, s.StimScaling[i])) return false;
  }

  // From here on the stimulus DAC is the source. Throughout this test the hold argument follows
  // the source: true with the test DA, false with the stimulus DA.
  KorvControl::SetExtStimScale(0);
  for (int32_t j = 0; j < 2; ++j) {
    KorvControl::SetStimFilter(j == 1);
    if (!MgonRow(ch.stimDa, false, s.StimDacAndFilter[j])) return false;
  }

  // The filter's corner and Q on the VMON code, which inverts the stimulus, and its -3 dB
  // frequency in place of the corner.
  for (int32_t j = 0; j < 2; ++j) {
    StimBit(kStimIC38, 2, j == 1);
    FoQ& row = s.StimFilter[j];
    ChirpStep::Measure(ch.stimDa, ch.muxAd, 5.0, 5e-6, 256, 15, ChirpStep::Small(),
                       ChirpStep::kSmallHigh, false, true, true, -270);
    ChirpStep::CornerAndQ(5e-6, 256, ChirpStep::Small(), -90, 1000, row.Fo.value, row.Q.value);
    row.Fo.value = ChirpStep::Minus3dB(5e-6, 256, ChirpStep::Small(), 1000);
    TestReport::WriteFoQ(row.Fo, row.Q);
    if (!StepDone()) return false;
  }

  // The filter steps have changed switches and DACs, so the G-leak part starts from a reset board.
  // That is why test mode, mux and switches are all set again after it.
  Korv4Board::Reset();
  KorvControl::SetTestMode(2);  // OutAmp
  StimBit(kStimIC16, 3, true);
  Korv4Board::SetTestPathA(false);
  Korv4Board::SetCcFastBit(false);
  StimBit(kStimIC38, 2, true);
  KorvControl::SetMux(kMuxImon);
  for (int32_t i = 0; i < 2; ++i) {
    KorvControl::SetGainStep(0);
    Korv4Board::WriteDac12(kStimIC41A, 4095);
    StimBit(kStimIC45, 0, i == 1);
    StimWait(0.1);
    // The second setting is driven with a tenth of the amplitude, 0.5 instead of 5. The gain is
    // taken first, since the wait above has already let the path settle.
    if (!PathRow(ch.stimDa, i == 0 ? 5.0 : 0.5, false, s.GLeak[i], true)) return false;
  }

  KorvControl::SetTestMode(1);  // ProbeOut
  StimBit(kStimIC16, 3, false);
  Korv4Board::SetBit(kStimIC14, 2, false);
  Korv4Board::SetBit(kStimIC14, 3, false);
  Korv4Board::SendSwitch(kStimIC14);
  KorvControl::SetMux(kMuxImon);
  // IC41A goes from 4095 to 0 while bit 0 of IC45 stays on. The gain still measured then is what
  // gets past the closed DAC, which is the feed-through.
  Korv4Board::WriteDac12(kStimIC41A, 0);
  StimBit(kStimIC45, 0, true);
  s.GLeakFeedThru.value = AmplMeasure::MeasureGain(ch.stimDa, ch.muxAd, 8.0, false, true);
  TestReport::WriteValueRow(s.GLeakFeedThru);
  if (!StepDone()) return false;

  KorvControl::SetMux(kMuxVref);
  if (!MgonRow(ch.stimDa, false, s.Vref)) return false;
  if (AmplTypes::Description().OptionBits & kOptionVrefX2) {
    KorvControl::SetMux(kMuxVref);
    StimBit(kStimIC96, 3, true);
    // The result is kept and tested only after bit 3 of IC96 is off again, so that a run ended at
    // this step does not leave the doubled reference switched on.
    const bool done = MgonRow(ch.stimDa, false, s.VrefX2);
    StimBit(kStimIC96, 3, false);
    if (!done) return false;
  }

  // The Vp offset DAC at both ends and mid-scale.
  MinMaxOffsetNoise& vp = s.VpOffsetDac;
  // The mux still stands on the reference channel from the steps above. Codes and targets are
  // paired by index: 4095 fills Max, 0 fills Min and 2048 fills Offset.
  const int32_t codes[3] = {4095, 0, 2048};
  TestValue* values[3] = {&vp.Max, &vp.Min, &vp.Offset};
  double noiseMax = 0;
  for (int32_t k = 0; k < 3; ++k) {
    Korv4Board::WriteDac12(kStimIC4A, codes[k]);
    StimWait(0.1);
    double mean = 0, noise = 0;
    RestReading(ch.muxAd, mean, noise);
    values[k]->value = mean;
    // Once NaN, noiseMax stays NaN, because std::max returns its first argument when the
    // comparison is false; one failed reading therefore marks the whole row.
    noiseMax = std::isnan(noise) ? noise : std::max(noiseMax, noise);
  }
  vp.Noise.value = noiseMax;
  TestReport::WriteMinMaxOffsetNoise(vp.Max, vp.Min, vp.Offset, vp.Noise);

  KorvControl::SetMux(kMuxPf10);
  s.StimTo10pF.value = AmplMeasure::MeasureGain(ch.stimDa, ch.muxAd, 8.0, false, true);
  TestReport::WriteGainRow(s.StimTo10pF);
  if (!StepDone()) return false;

  // Revision Y amplifiers use the series resistance DACs for the reference gain trim.
  if (KorvControl::IsOptionY()) return true;

  Korv4Board::WriteDac12(kStimIC12B, 2048);
  KorvControl::SetMux(kMuxVref);
  KorvControl::SetTestMode(1);
  Korv4Board::SetBit(kStimIC45, 1, true);
  Korv4Board::SetBit(kStimIC45, 3, false);
  Korv4Board::SetBit(kStimIC45, 2, false);
  Korv4Board::SendSwitch(kStimIC45);
  // The four rows build on each other: DAC at 0 with bit 1 of IC45 on, DAC at 4095 with bit 1 off,
  // then bit 1 on again, and at last bit 2 on as well. The last one is driven with only 0.5 and
  // measured with its rest reading first.
  Korv4Board::WriteDac12(kStimIC41B, 0);
  if (!MgonRow(ch.testDa, true, s.RSeries[0])) return false;
  Korv4Board::WriteDac12(kStimIC41B, 4095);
  StimBit(kStimIC45, 1, false);
  if (!MgonRow(ch.testDa, true, s.RSeries[1])) return false;
  StimBit(kStimIC45, 1, true);
  if (!MgonRow(ch.testDa, true, s.RSeries[2])) return false;
  StimBit(kStimIC45, 2, true);
  if (!PathRow(ch.testDa, 0.5, true, s.RSeries[3], false)) return false;

  for (int32_t i = 0; i < 2; ++i) {
    StimBit(kStimIC45, 3, i == 1);
    TauAmpBase& row = s.RsCompTau[i];
    KorvControl::SetRouteAOff(true);
    KorvControl::SetRouteB(true);
    double tau = 0, amp = 0, base = 0;
    // A failed fit is entered as a tau of 0 and the row is still written, so the report shows it
    // and StepDone decides whether the run goes on.
    if (!ADMeasure::MeasureTau(ch.testDa, ch.muxAd, 0.5, i == 0 ? 5e-6 : 1e-5, 1, true, tau, amp,
                               base))
      tau = 0;
    row.Tau.value = tau;
    row.Amp.value = amp;
    row.Base.value = base;
    TestReport::WriteTauAmpBase(row.Tau, row.Amp, row.Base);
    if (!StepDone()) return false;
  }
  return true;
}

}  // namespace Korv4SelfTest
