/*
 * Calibrates and measures the current-clamp path: it searches for the DAC offsets kept in the
 * working scale, and measures gains, offsets, noise and step responses into a StimTestBlock.
 * CalibrateCC picks one of three sequences by the option bits. Each sequence sets switches and
 * mux, drives a DA channel, reads the mux AD channel, writes a report row, and gives up with false
 * when StepDone says so. The board's switch, mux and mode settings are shared state that carries
 * over from one step to the next, so the order of the calls matters.
 */
#include "amplifier/service/Korv4CalCC.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "acquisition/Boards.h"
#include "amplifier/control/ADInit.h"
#include "amplifier/control/AmplMeasure.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/Korv4Board.h"
#include "amplifier/control/Korv4CCOffsetCal.h"
#include "amplifier/service/Korv4CalHF.h"
#include "amplifier/service/Korv4Calibrate.h"
#include "amplifier/service/Korv4SelfTest.h"
#include "amplifier/service/Korv4TestWindow.h"
#include "amplifier/control/KorvControl.h"
#include "amplifier/control/KorvStorage.h"
#include "amplifier/service/TestMath.h"
#include "base/Buffer.h"
#include "base/TestState.h"
#include "base/ZeroSearch.h"
#include "base/ZeroSearchInt.h"
#include "interfaces/ADMeasure.h"
#include "interfaces/QUIBCache.h"
#include "interfaces/TestReport.h"

namespace Korv4CalCC {

namespace {

bool gInitialised = false;

// Mux codes of these procedures.
constexpr int32_t kMuxCcAmp = 9, kMuxVmon = 10, kMuxImon = 14, kMuxMvpa05 = 15;

// The stimulus DA offset search: an integer search of at most 21 steps in DA units.
constexpr int32_t kStimLower = -3200, kStimUpper = 3200, kStimStep = 128, kStimTolerance = 1;
// Bounds the search, so that a reading that never settles cannot keep the loop running.
constexpr int32_t kStimRounds = 21;
constexpr int32_t kStimLatch = 11;          // the sample at which the CC stimulus switches in
constexpr double kStimInterval = 0.02;      // s
constexpr int32_t kStimLateSample = 30;     // judged here, unless saturated there
constexpr int32_t kStimEarlySample = 12;
constexpr int32_t kStimSaturated = 15000;   // |sample30 / 2| from here on
constexpr int32_t kStimThreshold = 3;       // AD units

// The register-step acquisitions of the CC path calibrations latch at sample 10.
constexpr int32_t kStepLatch = 10;
// Lies before the latch at sample 10, so it holds the level before the step.
constexpr int32_t kBaseSample = 5;

// The mean-and-noise readings of a DAC path: 512 samples at 50 us.
constexpr int32_t kPathSamples = 512;
// 512 samples at 50 us make a window of 25.6 ms.
constexpr double kPathInterval = 5e-5;
constexpr double kSettle = 0.1;

uint16_t Options() { return AmplTypes::Description().OptionBits; }
Korv4Calibrate::Channels Ch() { return Korv4Calibrate::Roles(); }
void Wait(double seconds) { QUIBCache::FlushAndWait(seconds); }

// Changes one bit and sends the register at once. Where several bits must change together, the
// callers use SetBit for each and send once.
void SwitchBit(int32_t reg, int32_t bit, bool on) {
  Korv4Board::SetBit(reg, bit, on);
  Korv4Board::SendSwitch(reg);
}

void SwitchNibble(int32_t reg, int32_t value) {
  Korv4Board::SetNibble(reg, value);
  Korv4Board::SendSwitch(reg);
}

double Nan() { return std::numeric_limits<double>::quiet_NaN(); }

// Mean and noise of n samples of ad at interval; not a number when the reading fails, so that
// its row fails instead of keeping an old value.
void MeanAndNoiseAt(int32_t ad, double interval, int32_t n, bool measure, double& mean,
                    double& noise) {
  // Static and shared by all calls, so n must not exceed kPathSamples and the contents last only
  // until the next reading.
  static int16_t samples[kPathSamples + 2];
  double dt = interval;
  if (!ADInit::SampleAdc(ad, samples, n, dt, measure)) {
    mean = noise = Nan();
    return;
  }
  ADMeasure::MeanAndDeviation(ad, samples, n, mean, noise);
}

// The square-wave tau of the path with the hold and measure switches set. A failing fit leaves
// the outputs as the fit left them; the procedures go on.
void MeasureTau(int32_t da, int32_t ad, double amplitude, double interval, int32_t mode,
                double& tau, double& amp, double& base, bool hold, bool measure) {
  // Both routes stay as set here after the measurement; nothing restores them.
  KorvControl::SetRouteAOff(hold);
  KorvControl::SetRouteB(measure);
  ADMeasure::MeasureTau(da, ad, amplitude, interval, mode, true, tau, amp, base);
}

double AdScale(int32_t ad) { return Boards::Params().adScale[ad]; }

// Writes data to switch register 32 while sampling the mux channel, so the buffer holds both the
// level before the step and the response to it. The callers release the test switches afterwards.
bool RegisterStep(int32_t data, double interval, int16_t* buffer) {
  return TestMath::AcquireWithRegisterStep(32, kStepLatch, data, Ch().muxAd, interval,
                                           kStepSamples, buffer, kStepSamples - 1);
}

// A register-step row: sample s less the base sample, in volts per volt of amplitude.
double StepValue(const int16_t* buffer, int32_t s, double amplitude) {
  // The scale is in AD units per volt. With a scale of 3200 and an amplitude of 1 V, a rise from
  // 100 to 1700 units gives 1600 / 3200 = 0.5. The amplitude must not be zero.
  return (double(buffer[s]) - buffer[kBaseSample]) / (AdScale(Ch().muxAd) * amplitude);
}

}  // namespace

// The flag is set before the other modules are started, so a call that comes back here during
// start-up returns at once.
void InitModule() {
  if (gInitialised) return;
  gInitialised = true;
  Korv4SelfTest::InitModule();
  TestState::InitModule();
  ZeroSearchInt::InitModule();
  Korv4Calibrate::InitModule();
  TestMath::InitModule();
  AmplMeasure::InitModule();
  KorvControl::InitModule();
  Korv4Board::InitModule();
  Korv4TestWindow::InitModule();
  ZeroSearch::InitModule();
  TestReport::InitModule();
}

// The mux zero offset matters only to the true-CC search, which uses it as its target; the other
// search works on the sign of a step and ignores it.
void CalibrateStimOffsets(double muxZeroOffset) {
  if (Options() & kOptionTrueCC)
    CalibrateOffsetDacs(muxZeroOffset);
  else
    CalibrateStimDacOffsets();
}

// Tells the search which way the step went: true when the judged sample is below 3 units. The late
// sample is judged as long as it is in range. At 29999 the half is 14999 and the late sample
// counts; at 30000 the half is 15000, so the sample just after the latch is judged instead, before
// the signal has run to its limit.
bool StimStepGoesDown(const int16_t* samples) {
  const int32_t late = samples[kStimLateSample];
  if (std::abs(late / 2) >= kStimSaturated) return samples[kStimEarlySample] < kStimThreshold;
  return late < kStimThreshold;
}

// Searches for the stimulus DA value at which the switched-in stimulus causes no step, first for
// the x1 range and then for x10, and stores each in DaOffsetCC. The probe offset is calibrated
// first, with the test DA at zero.
void CalibrateStimDacOffsets() {
  const Korv4Calibrate::Channels ch = Ch();
  KorvControl::SetTestMode(1);
  ADInit::SetDacVolts(ch.testDa, 0, true);
  Korv4Calibrate::CalibrateProbeOffset();
  KorvControl::SetMux(kMuxVmon);
  int16_t buffer[kStepSamples];
  // Declared outside the loop because the x10 search starts from the x1 result: 250 found for x1
  // gives a start value of 25.
  int32_t v = 0;
  for (int32_t k = 0; k < 2; ++k) {
    // Bit 0 connects the CC stimulus, bit 1 selects x10.
    Korv4Board::SetCcRangeBits(k == 0 ? 1 : 3);
    // Keeps the upper four bits as they are and sets the lower four to 12: a present word of 0x53
    // gives 0x5C.
    const int32_t word = (Korv4Board::SwitchPairWord(32) & 0xF0) | 12;
    ZeroSearchIntRec search{};
    ZeroSearchInt::Init(kStimLower, kStimUpper, kStimStep, kStimTolerance, search);
    // The x10 offset lies near a tenth of the x1 one (C++ division truncates toward zero).
    v = v / 10;
    for (int32_t round = 0; round < kStimRounds && !search.done; ++round) {
      ADInit::SetDac(ch.stimDa, int16_t(v), false);
      // Cleared each round, so an acquisition that delivers nothing is not judged on the samples
      // of the round before.
      for (int16_t& s : buffer) s = 0;
      TestMath::AcquireWithRegisterStep(32, kStimLatch, word, ch.muxAd, kStimInterval,
                                        kStepSamples, buffer, kStepSamples - 1);
      // Takes the stimulus off again, so that the next round also begins from the unconnected
      // state.
      ReleaseTestSwitches();
      ZeroSearchInt::Step(v, StimStepGoesDown(buffer), search);
    }
    // Held only for the store, not during the slow search; it is released at the end of each pass.
    const KorvStorage::WriteLock lock;
    KorvStorage::WorkingScale().DaOffsetCC[k] = int16_t(v);
  }
}

// Finds, for each of the four CC gains, the offset DAC value that brings the mux reading to
// target, and stores it in CCGainDac. It works in mode 2 and leaves the amplifier in mode 1.
void CalibrateOffsetDacs(double target) {
  Korv4Board::Reset();
  KorvControl::SetMode(2);
  KorvControl::SetMux(kMuxImon);
  const int32_t ad = Ch().muxAd;
  for (int32_t g = 0; g < 4; ++g) {
    KorvControl::SetCcGain(g);
    Korv4Board::SetRangeSwitchC(0);
    int32_t rounds = 0;
    const int32_t value = Korv4CCOffsetCal::Search(ad, true, target, 2047, rounds, false);
    const KorvStorage::WriteLock lock;
    KorvStorage::WorkingScale().CCGainDac[g] = uint16_t(value);
  }
  KorvControl::SetMode(1);
}

// Measures only the gains that the options name; the CC10 option stands for two of them, 2 and 3.
// The first failing gain ends the run, and mode 2 stays on in either case.
bool MeasureCCGains(StimTestBlock& stimTests) {
  TestReport::WriteTextLine("CCGains");
  KorvControl::SetMode(2);
  const uint16_t o = Options();
  if ((o & kOptionCC01) && !MeasureCCGain(stimTests, 0)) return false;
  if ((o & kOptionCC1) && !MeasureCCGain(stimTests, 1)) return false;
  if (o & kOptionCC10) {
    if (!MeasureCCGain(stimTests, 2)) return false;
    if (!MeasureCCGain(stimTests, 3)) return false;
  }
  return true;
}

bool MeasureCCGain(StimTestBlock& stimTests, int32_t gain) {
  if (gain < 0 || gain > 3) return false;
  bool twoPoint = false;
  // With the CC10 option the gain is set by gain code and gain DAC; without it by the range bits,
  // which exist for gains 0 and 1 only. The second way also asks for a two-point measurement.
  if (Options() & kOptionCC10) {
    KorvControl::SetMux(kMuxImon);
    KorvControl::SetCcGain(gain);
    Korv4Board::SetCcGainDac(2047);
    Korv4Board::SetRangeSwitchC(0);
  } else {
    KorvControl::SetMux(kMuxCcAmp);
    ReleaseTestSwitches();
    if (gain > 1) return false;
    Korv4Board::SetCcRangeBits(gain);
    twoPoint = true;
  }
  const Korv4Calibrate::Channels ch = Ch();
  return MeasureDacPath(ch.stimDa, ch.muxAd, stimTests.CCGains[gain], 1.0, twoPoint, false,
                        true);
}

bool MeasureDacPath(int32_t daChannel, int32_t adChannel, GainOffsetNoise& group,
                    double amplitude, bool twoPoint, bool hold, bool correct) {
  double offset = 0, noise = 0;
  if (twoPoint) {
    ADInit::SetDacVolts(daChannel, 0, hold);
    Wait(kSettle);
    MeanAndNoiseAt(adChannel, kPathInterval, kPathSamples, correct, offset, noise);
    ADInit::SetDacVolts(daChannel, amplitude, hold);
    Wait(kSettle);
    double high = 0;
    // Overwrites the noise of the first reading, so the noise reported is the one at full
    // amplitude while the offset is the one at zero.
    MeanAndNoiseAt(adChannel, kPathInterval, kPathSamples, correct, high, noise);
    // No amplitude gives no ratio: the row fails rather than dividing by zero.
    group.Gain.value = amplitude != 0 ? (high - offset) / amplitude : Nan();
  } else {
    MeanAndNoiseAt(adChannel, kPathInterval, kPathSamples, correct, offset, noise);
    group.Gain.value = AmplMeasure::MeasureGain(daChannel, adChannel, amplitude, hold, correct);
  }
  group.Offset.value = offset;
  group.Noise.value = noise;
  // Must come before the row is written, so that the report shows the corrected values.
  if (correct) Korv4SelfTest::CorrectForMuxPath(group);
  TestReport::WriteGainOffsetNoise(group.Gain, group.Offset, group.Noise);
  return Korv4SelfTest::StepDone();
}

void ReleaseTestSwitches() {
  // Test-connection switch 1 is the clamp mode's switch set; 2 and 3 the range path switches.
  Korv4Board::SetClampModeBits(false);
  Korv4Board::SetCcRangePath(false);
  Korv4Board::SetVcRangePath(false);
}

bool ShowStep(int32_t adChannel, const int16_t* samples, int32_t high) {
  (void)adChannel;
  (void)samples;
  (void)high;
  return false;
}

bool CalibrateTrueCC(StimTestBlock& st) {
  const Korv4Calibrate::Channels ch = Ch();
  Korv4Board::Reset();
  TestReport::WriteTextLine("CC FeedThru");
  KorvControl::SetMux(kMuxVmon);
  Korv4Board::SetBit(24, 1, false);
  Korv4Board::SetBit(24, 3, true);
  // Both bits are set first and sent once, so they switch together.
  Korv4Board::SendSwitch(24);
  SwitchBit(32, 3, true);
  Korv4SelfTest::MeasureGainOffsetNoise(ch.stimDa, ch.muxAd, st.CCFeedThru, false, true);
  if (!Korv4SelfTest::StepDone()) return false;

  ReleaseTestSwitches();
  TestReport::WriteTextLine("CCStepResponse ");
  KorvControl::SetMux(kMuxMvpa05);
  KorvControl::SetTestMode(1);
  double amp = 0;
  // The time constant goes to the first value and the fit's last output to the second, which is
  // halved and reported as a gain; amp is not used further.
  MeasureTau(ch.testDa, ch.muxAd, 0.1, 5e-6, 1, st.CCStepResponse[0].value, amp,
             st.CCStepResponse[1].value, true, true);
  st.CCStepResponse[1].value *= 0.5;
  TestReport::WriteValueRow(st.CCStepResponse[0]);
  TestReport::NewLine();
  TestReport::WriteGainRow(st.CCStepResponse[1]);
  if (!Korv4SelfTest::StepDone()) return false;

  KorvControl::SetTestMode(0);
  return MeasureCCGains(st);
}

bool CalibrateFastCC(StimTestBlock& st) {
  const Korv4Calibrate::Channels ch = Ch();
  // Indices 0 and 1 are the step response, 2 the voltage monitor, 3 to 5 the stimulus gains. The
  // pointers lead into st, so results are stored there directly.
  TestValue* ccStep[6] = {&st.CCStepResponse[0], &st.CCStepResponse[1], &st.CCVmon,
                          &st.CCStim[0],         &st.CCStim[1],         &st.CCStim[2]};
  Korv4Board::Reset();
  TestReport::WriteTextLine("CC FeedThru");
  KorvControl::SetTestMode(1);
  KorvControl::SetMux(kMuxCcAmp);
  Korv4Board::SetCcFastBit(true);
  Korv4SelfTest::MeasureGainOffsetNoise(ch.testDa, ch.muxAd, st.CCFeedThru, true, true);
  if (!Korv4SelfTest::StepDone()) return false;

  ADInit::SetDacVolts(ch.testDa, 0, true);
  TestReport::WriteTextLine("CCStepResponse ");
  Korv4Board::SetCcFastBit(false);
  SwitchBit(32, 3, true);
  KorvControl::SetMux(kMuxCcAmp);
  Wait(kSettle);
  double amp = 0;
  MeasureTau(ch.testDa, ch.muxAd, 0.1, 0.002, 1, ccStep[0]->value, amp, ccStep[1]->value, true,
             true);
  ccStep[1]->value = -(0.5 * ccStep[1]->value);
  TestReport::WriteValueRow(*ccStep[0]);
  TestReport::NewLine();
  TestReport::WriteGainRow(*ccStep[1]);
  if (!Korv4SelfTest::StepDone()) return false;

  TestReport::WriteTextLine("CCVmon");
  KorvControl::SetMux(kMuxVmon);
  SwitchNibble(33, 11);
  double tau = 0;
  MeasureTau(ch.testDa, ch.muxAd, 0.1, 0.002, 1, tau, amp, ccStep[2]->value, true, true);
  // A step response that shows no amplitude gives no ratio: like the plain CC path, the value
  // is then kept undivided and judged by its limits.
  ccStep[2]->value = -(0.5 * ccStep[2]->value);
  if (std::fabs(ccStep[1]->value) > 0.1) ccStep[2]->value /= ccStep[1]->value;
  TestReport::WriteGainRow(*ccStep[2]);
  if (!Korv4SelfTest::StepDone()) return false;

  TestReport::WriteTextLine("CCStimGain");
  KorvControl::SetMux(kMuxCcAmp);
  SwitchBit(32, 3, false);
  Wait(kSettle);
  // Needed because the first pass subtracts this very value: at zero the first result stays
  // absolute. If the passes read 0.5 and then 0.7, the second value stored is 0.2.
  ccStep[3]->value = 0;
  int16_t buffer[kStepSamples] = {};
  struct StimCase {
    int32_t word;
    double amplitude;
  };
  const StimCase cases[3] = {{48, 1.0}, {16, 1.0}, {0, 0.4}};
  for (int32_t i = 0; i < 3; ++i) {
    SwitchNibble(33, 3);
    Wait(kSettle);
    if (i > 0) {
      TestReport::NewLineText("      ");
    }
    ADInit::SetDacVolts(ch.stimDa, cases[i].amplitude, false);
    TestMath::AcquireWithRegisterStep(32, kStepLatch, cases[i].word, ch.muxAd, 0.002,
                                      kStepSamples, buffer, kStepSamples - 1);
    ReleaseTestSwitches();
    // The first value is absolute, the other two are differences to it.
    ccStep[3 + i]->value =
        double(buffer[20]) / (AdScale(ch.muxAd) * cases[i].amplitude) - ccStep[3]->value;
    TestReport::WriteGainRow(*ccStep[3 + i]);
    ShowStep(ch.muxAd, buffer, kStepSamples - 1);
  }
  return true;
}

// Relies on CalibrateCC for the board reset, the mux, the DAC values and the stimulus filter; it
// does none of this itself.
bool CalibratePlainCC(StimTestBlock& st) {
  const Korv4Calibrate::Channels ch = Ch();
  TestValue* ccStep[6] = {&st.CCStepResponse[0], &st.CCStepResponse[1], &st.CCVmon,
                          &st.CCStim[0],         &st.CCStim[1],         &st.CCStim[2]};
  TestReport::WriteTextLine("CC FeedThru");
  KorvControl::SetTestMode(1);
  Korv4SelfTest::MeasureGainOffsetNoise(ch.testDa, ch.muxAd, st.CCFeedThru, true, true);
  if (!Korv4SelfTest::StepDone()) return false;

  TestReport::WriteTextLine("CCStepResponse ");
  KorvControl::SetTestMode(1);
  KorvControl::SetMux(kMuxCcAmp);
  // The response is read 2 and 6 samples after the latch. s1 also serves the monitor and stimulus
  // rows below.
  int32_t s0 = 12, s1 = 16;
  ADInit::SetDacVolts(ch.testDa, 1, true);
  Korv4Board::SetCcRangeBits(0);
  int16_t buffer[kStepSamples] = {};
  RegisterStep(4, 1e-4, buffer);
  ReleaseTestSwitches();
  for (int32_t p = 0; p < 2; ++p) {
    ccStep[p]->value = StepValue(buffer, p == 0 ? s0 : s1, 1.0);
    TestReport::NewLine();
    TestReport::WriteValueRow(*ccStep[p]);
  }
  // A value above 2 this early is taken as a sign of a fast response, so the early sample then
  // stands for the later one in all rows that follow.
  if (std::fabs(ccStep[0]->value) > 2) {
    TestReport::WriteTextLine("### Short CC time constants? ###");
    s1 = s0;
    *ccStep[1] = *ccStep[0];
  }
  // Decided once for all later rows. With a step value of 0.8, a monitor reading of 0.4 becomes
  // 0.5; at 0.1 or less the readings stay undivided, which avoids dividing by almost nothing.
  const bool divide = std::fabs(ccStep[1]->value) > 0.1;

  TestReport::WriteTextLine("CCVmon");
  ADInit::SetDacVolts(ch.testDa, 1, true);
  KorvControl::SetMux(kMuxVmon);
  SwitchNibble(33, 10);
  RegisterStep(132, 1e-4, buffer);
  SwitchNibble(33, 2);
  ccStep[2]->value = StepValue(buffer, s1, 1.0);
  if (divide) ccStep[2]->value /= ccStep[1]->value;
  TestReport::WriteGainRow(*ccStep[2]);
  ShowStep(ch.muxAd, buffer, kStepSamples - 1);

  TestReport::WriteTextLine("CCStim");
  KorvControl::SetMux(kMuxCcAmp);
  // Takes the test signal away, so that the stimulus DA alone drives the rows below.
  ADInit::SetDacVolts(ch.testDa, 0, true);
  struct StimCase {
    int32_t stimSwitch;
    double amplitude;
    int32_t word;
  };
  // The switch values leave the stimulus unconnected, connect it at x1, and connect it at x10.
  // Each amplitude is divided out again in StepValue, so the three results compare directly.
  const StimCase cases[3] = {{0, 1.0, 4}, {1, 10.0, 12}, {3, 2.0, 28}};
  for (int32_t p = 0; p < 3; ++p) {
    if (p > 0) {
      TestReport::NewLineText("      ");
    }
    Korv4Board::SetCcRangeBits(cases[p].stimSwitch);
    ADInit::SetDacVolts(ch.stimDa, cases[p].amplitude, false);
    RegisterStep(cases[p].word, 1e-4, buffer);
    ReleaseTestSwitches();
    ccStep[3 + p]->value = StepValue(buffer, s1, cases[p].amplitude);
    if (divide) ccStep[3 + p]->value /= ccStep[1]->value;
    TestReport::WriteGainRow(*ccStep[3 + p]);
    ShowStep(ch.muxAd, buffer, kStepSamples - 1);
  }
  return true;
}

void DisposeHeap() {
  char path[sizeof Korv4CalHF::kHeapName];
  std::memcpy(path, Korv4CalHF::kHeapName, sizeof path);
  // FindEntry takes the index of the last character: the array size less one for the terminating
  // zero and one more because indices start at 0.
  Buffer::BufferEntry* entry = Buffer::FindEntry(path, int32_t(sizeof path) - 2);
  if (entry) Buffer::DisposeEntry(entry);
  // The HF calibration must not keep blocks of a heap that is gone.
  Korv4CalHF::ResetHeap();
}

}  // namespace Korv4CalCC

namespace Korv4SelfTest {

// The true-CC option is tested first and wins when both options are set. The board set-up below is
// for the plain path only; the other two sequences reset the board themselves.
bool CalibrateCC(StimTestBlock& stimTests) {
  const uint16_t options = AmplTypes::Description().OptionBits;
  if (options & Korv4CalCC::kOptionTrueCC) return Korv4CalCC::CalibrateTrueCC(stimTests);
  if (options & Korv4CalCC::kOptionFastCC) return Korv4CalCC::CalibrateFastCC(stimTests);
  const Korv4Calibrate::Channels ch = Korv4Calibrate::Roles();
  Korv4Board::Reset();
  KorvControl::SetTestMode(3);
  KorvControl::SetMux(10);
  Korv4Board::WriteDac8(4, 255);  // IC34A
  Korv4Board::WriteDac8(5, 128);  // IC34B
  KorvControl::SetExtStimScale(0);
  KorvControl::SetStimFilter(true);
  ADInit::SetDac(ch.stimDa, 0, false);
  return Korv4CalCC::CalibratePlainCC(stimTests);
}

}  // namespace Korv4SelfTest
