// The service prompts that ask the user to shield the probe input or to connect the model
// circuit (each checked by the gain measured through the probe input), and the probe input
// test of the full test: the input resistance on the 10 MOhm model circuit, the common-mode
// rejection, the offsets of the gain ranges, the probe output, the injection through the
// 1 pF and 10 pF test capacitors, the current noise spectrum of each gain range and, on
// option 'Y' amplifiers, the reference gain trim of the current stimulus range.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "acquisition/Boards.h"
#include "amplifier/control/ADInit.h"
#include "amplifier/control/AmplAlert.h"
#include "amplifier/control/AmplMeasure.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/Korv4Board.h"
#include "amplifier/service/Korv4Calibrate.h"
#include "amplifier/service/Korv4SelfTest.h"
#include "amplifier/service/Korv4TestMenu.h"
#include "amplifier/service/Korv4TestRecord.h"
#include "amplifier/service/Korv4TestWindow.h"
#include "amplifier/control/KorvControl.h"
#include "amplifier/service/TestMath.h"
#include "amplifier/service/TestPlot.h"
#include "amplifier/service/TestSpectra.h"
#include "base/ArrayPrims.h"
#include "base/ServiceHooks.h"
#include "base/TestState.h"
#include "base/ZeroSearch.h"
#include "interfaces/ADMeasure.h"
#include "interfaces/QUIBCache.h"
#include "interfaces/TestReport.h"

namespace Korv4TestMenu {

namespace {

constexpr int32_t kPiHigh = 255;
constexpr const char* kPiBreak = "\r\n";
// Failed acquisitions report this value. Comparisons with it are false, so SwitchIn10M,
// SwitchIn05G and InputOpenAt all answer no and a prompt asks again instead of accepting a failed
// measurement.
constexpr double kPiNan = std::numeric_limits<double>::quiet_NaN();

// The square wave of MeasureSquareGain: 10 periods of half period 50 in 1200 samples.
constexpr int32_t kPiSquareHalf = 50;
constexpr int32_t kPiSquareCycles = 10;
// 2 * 50 * 12 = 1200 samples: the ten periods of the wave plus room for two more.
constexpr int32_t kPiSquareSamples = 2 * kPiSquareHalf * (kPiSquareCycles + 2);

// The mux codes the probe input test reads.
constexpr int32_t kPiMuxVref = 0, kPiMuxProbeOut = 6, kPiMuxImon = 14;

void PiWait(double seconds) { QUIBCache::FlushAndWait(seconds); }

std::string PiPosition() {
  std::string s;
  AppendUnitPosition(s, kPiHigh);
  return s;
}

std::string PiCircuitName() {
  std::string s;
  AppendModelCircuitName(s, kPiHigh);
  return s;
}

// A service prompt: "Abort", the middle button when there is one, "Continue" (the default).
int PiPrompt(const std::string& text, const char* middle) {
  AmplAlert::Beep();
  return AmplAlert::Choice(text.c_str(), "Abort", middle, "Continue", 3);
}

// The probe output (or the mux code set), 512 samples through the measure switch.
void PiMeasure(double& mean, double& noise) {
  const Korv4Calibrate::Channels ch = Korv4Calibrate::Roles();
  // What is read depends on the mux code the caller selected beforehand. On failure both results
  // become not a number, so no earlier reading can pass for a new one.
  if (!AmplMeasure::MeanAndNoise(ch.muxAd, 512, mean, noise, true)) mean = noise = kPiNan;
}

// Raises the abort flag and hands back false, so that a test can leave with a single return and
// its caller still sees that it was aborted.
bool PiAborted() {
  Korv4TestWindow::RaiseAbort();
  return false;
}

bool PiAbortRaised() { return TestState::flags[Korv4TestWindow::kAbort]; }

double PiGain(int32_t da, double amplitude, bool hold) {
  return AmplMeasure::MeasureGain(da, Korv4Calibrate::Roles().muxAd, amplitude, hold, true);
}

void PiReportGon(const GainOffsetNoise& row) {
  TestReport::WriteGainOffsetNoise(row.Gain, row.Offset, row.Noise);
}

// Half the difference between the means of the middle 25 samples of the first and of the
// second half period of the averaged period sums (AD units).
double PiHalfPeriodStep(const int32_t* sums) {
  // With a half period of 50 the window starts at (50 - 25) / 2 = 12, so samples 12 to 36 and 62
  // to 86 count. The samples next to each edge, where the response still settles, stay out.
  constexpr int32_t kMiddle = 25;
  constexpr int32_t kFrom = (kPiSquareHalf - kMiddle) / 2;
  double first = 0, second = 0;
  for (int32_t i = kFrom; i < kFrom + kMiddle; ++i) {
    first += sums[i];
    second += sums[kPiSquareHalf + i];
  }
  // The sums run over 25 samples and 10 periods, and the step is halved, hence 2 * 25 * 10 = 500.
  // A response of +100 and -100 units gives 25000 and -25000, and 50000 / 500 = 100, the amplitude
  // of the wave.
  return (first - second) / (2.0 * kMiddle * kPiSquareCycles);
}

}  // namespace

// The three limits answer separate questions about the gain MeasureSwitchGain returns and do not
// divide the scale between them: a gain of 0.1 satisfies both SwitchIn05G and InputOpenAt, and 3
// belongs to the 10 MOhm position.
bool SwitchIn10M(double gain) { return gain >= 3; }
bool SwitchIn05G(double gain) { return gain >= 0.05 && gain < 3; }
bool InputOpenAt(double gain) { return gain < 0.24; }

// The length limit applies to the whole text, including what the caller had in it before the name
// was appended.
void AppendModelCircuitName(std::string& text, int32_t high) {
  text += AmplTypes::Description().Type > 2 ? "Tavi5" : "Tavi4";
  if (int32_t(text.size()) > high) text.resize(size_t(high));
}

// Sends a square wave to the DA channel, folds the ten periods of the response into one, and
// divides the amplitude of that period by the stimulus volts. A failure at any stage gives not a
// number.
double MeasureSquareGain(int32_t daChannel, int32_t adChannel, double interval, double amplitude,
                         bool hold, bool measure) {
  double volts = amplitude;
  const int16_t code = Boards::VoltsToDac(daChannel, volts);
  // Without a stimulus there is nothing to divide by, so the answer is a tiny finite gain, not a
  // division by zero.
  if (volts == 0 || code == 0) return 1e-10;
  int16_t stimulus[kPiSquareSamples] = {};
  int16_t response[kPiSquareSamples] = {};
  // The helpers that build and average the wave take the highest index of an array, here 1199,
  // while the acquisition takes the number of samples.
  if (!ADMeasure::BuildSquareWave(code, kPiSquareHalf, kPiSquareCycles, stimulus,
                                  kPiSquareSamples - 1))
    return kPiNan;
  double dt = interval;
  if (!ADInit::AcquireOneChannel(daChannel, adChannel, stimulus, response, kPiSquareSamples, dt,
                                 hold, measure))
    return kPiNan;
  int32_t sums[2 * kPiSquareHalf] = {};
  int16_t averages[2 * kPiSquareHalf] = {};
  // The gain is computed from the sums and not from the rounded 16-bit averages, which keeps the
  // resolution gained by adding ten periods.
  if (!ADMeasure::AverageBlocks(kPiSquareHalf, kPiSquareCycles, response, kPiSquareSamples - 1,
                                sums, 2 * kPiSquareHalf - 1, averages))
    return kPiNan;
  return Boards::AdcToVolts(PiHalfPeriodStep(sums), adChannel) / volts;
}

// Resets the board so that the gain is measured from a known state. Whatever the caller had set up
// is lost, so the prompts that use this must come before a test's own settings; TestProbeInput
// resets and selects its range again after each of them.
double MeasureSwitchGain() {
  Korv4Board::Reset();
  PiWait(0.01);
  const Korv4Calibrate::Channels ch = Korv4Calibrate::Roles();
  return MeasureSquareGain(ch.stimDa, ch.imon2Ad, 5e-4, 1.0, false, false);
}

bool ProbeInputOpen() { return InputOpenAt(MeasureSwitchGain()); }

// Repeats the prompt until the measured gain shows an open input. It returns false when the user
// does not continue, but does not raise the abort flag; that is left to the caller.
bool AskShieldProbe(bool withModelCircuitNote, bool allProbes) {
  const std::string first =
      allProbes ? "Please remove anything from ALL probes and shield ALL probe inputs"
                : "Please remove anything from the probe and shield the probe input";
  std::string text = first + PiPosition() + ":";
  if (withModelCircuitNote)
    text += std::string(kPiBreak) + kPiBreak + "You will need the " + PiCircuitName() +
            " Model Circuit shortly.";
  for (;;) {
    // The buttons count from 1, with an empty middle one for none, so 3 is "Continue" and every
    // other answer ends the prompt.
    if (PiPrompt(text, "") != 3) return false;
    if (ProbeInputOpen()) break;
    text = "Something seems to be connected to the probe input" + PiPosition() + ". " + kPiBreak +
           kPiBreak + first;
  }
  PiWait(0.05);
  return true;
}

// Returns true when the gain is at least 3 or when the user chose "Cancel", so true does not prove
// that the switch is in position.
bool AskModelCircuit10M(bool offerCancel) {
  std::string text = "Please connect the " + PiCircuitName() +
                     " Model Circuit and set the switch to the 10 MOhm position" + PiPosition() +
                     ".";
  const char* middle = "";
  for (;;) {
    const int answer = PiPrompt(text, middle);
    // "Cancel" leaves the loop without a measurement and the calling test goes on.
    if (answer == 2) break;
    if (answer != 3) return false;
    if (SwitchIn10M(MeasureSwitchGain())) break;
    text = std::string("The switch does not seem to be in the 10 MOhm position.") + kPiBreak +
           kPiBreak + "Please set the switch to the 10 MOhm position:";
    // The "Cancel" button appears only after a check has failed, so the user has to try the 10
    // MOhm position at least once.
    if (offerCancel) middle = "Cancel";
  }
  PiWait(0.05);
  return true;
}

bool AskModelCircuit() { return AskModelCircuit10M(false); }

// Accepts gains from 0.05 to just under 3. With the switch still at 10 MOhm the gain is 3 or more
// and the prompt comes back. There is no way past the check except to abort.
bool AskModelCircuit05G() {
  std::string text = "Please connect the " + PiCircuitName() +
                     " Model Circuit and set the switch to the 0.5 GOhm position" + PiPosition() +
                     ".";
  for (;;) {
    if (PiPrompt(text, "") != 3) return false;
    if (SwitchIn05G(MeasureSwitchGain())) break;
    text = std::string("The switch does not seem to be in the 0.5 GOhm position.") + kPiBreak +
           kPiBreak + "Please set the switch to the 0.5 GOhm position:";
  }
  PiWait(0.05);
  return true;
}

// The per-range loops of TestProbeInput call this after each SetGainRange, so that the ranges are
// measured with the same DAC and switch settings. NoiseSpectrum sets its own values for the HF
// compensation, the gain trim and the HF switch bits.
void SetTestDacDefaults() {
  Korv4Board::SetRangeDacB(1024);    // HF compensation, IC12A
  Korv4Board::SetRangeDacC(1024);    // gain trim, IC12B
  Korv4Board::SetRangeDacA(2048);    // probe offset, IC4B
  Korv4Board::SetGainTrimsA(128, 255);  // fast taus, IC7B and IC7A
  Korv4Board::SetGainTrimsB(128, 255);  // slow taus, IC8B and IC8A
  Korv4Board::SetRangeSwitchC(0);    // the HF switch bits
  Korv4Board::SetRangeSwitchA(0);    // the tau range bits
}

// Searches for the offset DAC value that brings the probe output to zero, in at most 16 readings.
// The mux must already select the probe output. The last value tried stays in the DAC, also after
// a failure.
bool AdjustVpOffset() {
  constexpr int32_t kRounds = 16;
  constexpr int32_t kSamples = 1024;
  ZeroSearchRec search{};
  ZeroSearch::Init(0, Korv4Calibrate::kDac12FullScale, 256.0 * 10240.0, 1, 256, search);
  double x = 2048;
  // The first reading must belong to the setting the search starts from.
  Korv4Board::SetOffsetDac(int32_t(x));
  const int32_t ad = Korv4Calibrate::Roles().muxAd;
  int16_t samples[kSamples] = {};
  int32_t round = 0;
  while (round < kRounds) {
    ++round;
    double dt = 2e-5;
    double sum = 0;
    // Only the second half of the record, 512 samples, is summed, which leaves the first half for
    // the output to settle after the DAC change.
    if (ADInit::SampleAdc(ad, samples, kSamples, dt, true))
      for (int32_t i = kSamples / 2; i < kSamples; ++i) sum += samples[i];
    ZeroSearch::Step(x, -sum, search);
    // Written before the loop can end, so the DAC holds the value the search settled on and the
    // next reading belongs to it.
    Korv4Board::SetOffsetDac(int32_t(x));
    if (search.done) break;
  }
  // Running out of rounds counts as a failure just as a search that reports one.
  if (search.done && !search.failed) return true;
  ServiceHooks::Get().writeLine("Error in VpOffset adjustment");
  return false;
}

// Tells whether every sample lies within the margin of the record's mean and inside the limits of
// -8192 and 8192. An empty record passes.
bool WithinRange(const int16_t* samples, int32_t count, double margin) {
  if (count <= 0) return true;
  double mean = 0;
  for (int32_t i = 0; i < count; ++i) mean += samples[i];
  mean /= count;
  // With a margin of 2000 and a mean of 7000 the allowed band is 5000 to 8192, so a record close
  // to the limit is refused although its noise is small.
  const double low = std::max(-8192.0, mean - margin), high = std::min(8192.0, mean + margin);
  for (int32_t i = 0; i < count; ++i)
    if (samples[i] < low || samples[i] > high) return false;
  return true;
}

// A span that leaves the band table, or an empty one, gives not a number and is never read. First
// 9 and count 2 average the bands 9 and 10.
double BandMean(const TestSpectra::BandSpectrumRec& bands, int32_t first, int32_t count) {
  if (count <= 0 || first < 0 || first + count > TestSpectra::kBandTable) return kPiNan;
  double sum = 0;
  for (int32_t i = first; i < first + count; ++i) sum += bands.bands[i];
  return sum / count;
}

// Reads the probe output with 0 V and 5 V on the stimulus DA and reports both and their
// difference. It resets the board, so settings made before it do not survive.
void TestProbeOut(ProbeInputTestBlock& block) {
  const Korv4Calibrate::Channels ch = Korv4Calibrate::Roles();
  Korv4Board::Reset();
  KorvControl::SetGainRange(0);
  KorvControl::SetMux(kPiMuxProbeOut);
  const char* labels[2] = {"-   0V:", "-   5V:"};
  for (int32_t i = 0; i < 2; ++i) {
    Boards::SetDacVolts(ch.stimDa, i == 0 ? 0.0 : 5.0);
    PiWait(0.1);
    double noise = 0;
    PiMeasure(block.ProbeOut[i].value, noise);
    Korv4SelfTest::CorrectMuxOffset(block.ProbeOut[i]);
    TestReport::WriteLabelledValue(labels[i], block.ProbeOut[i], 1000, 9, 2);
  }
  // An offset common to both readings cancels in the difference.
  block.ProbeOut[2].value = block.ProbeOut[1].value - block.ProbeOut[0].value;
  TestReport::WriteLabelledValue("- diff:", block.ProbeOut[2], 1000, 9, 2);
  // The stimulus DA goes back to zero because the injection tests that follow drive the test DA
  // instead.
  Boards::SetDacVolts(ch.stimDa, 0.0);
}

// The steps build on each other: the 10 MOhm test decides whether the probe is a high gain one,
// which sets the lowest range, and the 1 pF gains give the scale of the noise spectra. Without the
// 10 MOhm test the HighGainProbe flag already in the record is used.
bool TestProbeInput(Korv4TestRecord& record, bool korv2Variant, bool withInput10M,
                    bool askModelCircuit, bool offerCancel) {
  ProbeInputTestBlock& b = record.ProbeInputTests;
  const Korv4Calibrate::Channels ch = Korv4Calibrate::Roles();
  bool inputOk = true;

  if (withInput10M) {
    if (askModelCircuit && !AskModelCircuit10M(offerCancel)) return PiAborted();
    Korv4Board::Reset();
    KorvControl::SetGainRange(0);
    GainOffsetNoise& in = b.Input10M;
    for (;;) {
      // Cleared for each try, since the user may have changed the connection before trying again.
      b.HighGainProbe = 0;
      KorvControl::SetMux(kPiMuxVref);
      // The stimulus measured directly through the mux. Dividing by it takes the gain of the
      // stimulus path out of the result.
      const double ref = PiGain(ch.stimDa, 2.0, false);
      KorvControl::SetMux(kPiMuxProbeOut);
      PiWait(0.2);
      double mean = 0;
      PiMeasure(mean, in.Noise.value);
      ADInit::SetDacVolts(ch.stimDa, 0.0, false);
      // With a reference of 1, a measured gain of -0.375 becomes 0.375 / 0.75 = 0.5, the value
      // expected of an ordinary probe.
      in.Gain.value = -PiGain(ch.stimDa, 2.0, false) / (0.75 * ref);
      // A resting output beyond 2 V, or a gain above 10, marks a high gain probe. In the first
      // case the offset is nulled before the gain is measured again.
      if (std::fabs(mean) > 2) {
        b.HighGainProbe = 1;
        AdjustVpOffset();
      } else if (std::fabs(in.Gain.value) > 10) {
        b.HighGainProbe = 1;
      }
      if (b.HighGainProbe) {
        in.Offset.value = -mean;
        // Measured again with 0.3 V, because at a gain near 50 the response to 2 V would be almost
        // seven times as large.
        in.Gain.value = -PiGain(ch.stimDa, 0.3, false) / (0.75 * ref);
        // The kind of probe must match as well as its gain: a Korv2 probe passes between 40 and
        // 60, an ordinary one between 0.3 and 0.7, and a probe of the other kind fails whatever
        // its gain.
        inputOk = korv2Variant && std::fabs(in.Gain.value - 50) < 10;
      } else {
        // Refers the offset to the probe input. At a gain of 0.5 the divisor is 0.75 * 1.5 =
        // 1.125, so an output of 0.0225 V is an offset of -0.02 V.
        in.Offset.value = -mean / (0.75 * (in.Gain.value + 1));
        inputOk = !korv2Variant && std::fabs(in.Gain.value - 0.5) < 0.2;
      }
      PiReportGon(in);
      if (inputOk) break;
      const int answer = AmplAlert::Choice(
          korv2Variant ? "Korv2-Probe gain wrong:" : "KORV-Probe gain wrong:", "Abort",
          "Try again", "Continue", 2);
      if (answer == 2) continue;
      // "Continue" runs the remaining tests but leaves inputOk false, so the function still
      // returns false at the end.
      if (answer == 3) break;
      return PiAborted();
    }
    if (!AskShieldProbe(false, false)) return PiAborted();
  }
  // A high gain probe has no low range results: the loops that start here skip range 0. The 10 pF
  // test below still covers all three.
  const int32_t lowest = b.HighGainProbe ? 1 : 0;

  // Common-mode rejection: the stimulus on the shielded input, seen on the current monitor.
  Korv4Board::Reset();
  KorvControl::SetGainRange(0);
  KorvControl::SetMux(kPiMuxImon);
  Korv4Board::SetRangeSwitchB(2);
  Korv4Board::SetCcRangePath(false);  // test switch 2
  Korv4Board::SetVcRangePath(false);  // test switch 3
  KorvControl::SetGainStep(3);
  PiWait(0.1);
  PiMeasure(b.CMR.Offset.value, b.CMR.Noise.value);
  ADInit::SetDacVolts(ch.stimDa, 2.0, false);
  PiWait(0.1);
  double v = 0, noise = 0;
  PiMeasure(v, noise);
  // The change of the output per volt of the 2 V stimulus, with the reading at rest subtracted. A
  // rise from 0.010 V to 0.040 V gives 133.3 * 0.03 / 2, about 2.
  b.CMR.Gain.value = 133.3 * (v - b.CMR.Offset.value) / 2;
  ADInit::SetDacVolts(ch.stimDa, 0.0, false);
  PiReportGon(b.CMR);

  KorvControl::SetMux(kPiMuxProbeOut);
  for (int32_t r = lowest; r <= 2; ++r) {
    KorvControl::SetGainRange(r);
    SetTestDacDefaults();
    PiWait(0.1);
    PiMeasure(v, noise);
    // In millivolts and with the sign turned: -0.003 V becomes 4. The higher ranges are stored
    // relative to range 0, so 4 there with 3 in range 0 is kept as 1.
    b.Offsets[r].value = -1000 * v / 0.75;
    if (r > 0) b.Offsets[r].value -= b.Offsets[0].value;
    TestReport::WriteValueRow(b.Offsets[r]);
  }

  TestProbeOut(b);

  struct Injection {
    // The amplitude is the test DA voltage, scale takes the output gain out of offset and noise,
    // and divisor turns the measured gain into the reported one. The output gain must fit the
    // other three: in range 0 a gain of 3.7875e-4 over 7.5e-5 gives 5.05.
    double amplitude, scale, divisor;
    int32_t outputGain;
  };
  // Per range: low and medium at x10 with 10 V, high at x1 with 0.5 V.
  const Injection oneP[3] = {{10, 0.1, 7.5e-5, 3}, {10, 0.1, 7.5e-5, 3}, {0.5, 1.0, 0.075, 0}};
  // The divisors are ten times those of the 1 pF table, as the capacitor is, so the rows of both
  // tests can be compared directly.
  const Injection tenP[3] = {{10, 0.1, 7.5e-4, 3}, {10, 0.1, 7.5e-4, 3}, {0.5, 1.0, 0.75, 0}};

  KorvControl::SetMux(kPiMuxProbeOut);
  KorvControl::SetTestCap(2);
  KorvControl::SetTestMode(4);  // the test integrator
  KorvControl::SetMode(0);
  for (int32_t r = lowest; r <= 2; ++r) {
    const Injection& j = oneP[r];
    GainOffsetNoise& row = b.Test1pF[r];
    KorvControl::SetGainStep(j.outputGain);
    KorvControl::SetGainRange(r);
    SetTestDacDefaults();
    PiWait(0.1);
    PiMeasure(row.Offset.value, row.Noise.value);
    row.Offset.value *= j.scale;
    row.Noise.value *= j.scale;
    double g = 0;
    // Averaging 16 measurements reduces random noise in the lowest range to about a quarter.
    if (r == 0) {
      for (int32_t i = 0; i < 16; ++i) g += PiGain(ch.testDa, j.amplitude, true);
      g /= 16;
    } else if (r == 1) {
      g = PiGain(ch.testDa, j.amplitude, true);
    } else {
      g = MeasureSquareGain(ch.testDa, ch.muxAd, 0.001, j.amplitude, true, true);
    }
    row.Gain.value = g / j.divisor;
  }
  // The rows are reported after all ranges have been measured, and an abort between rows ends the
  // test here.
  for (int32_t r = lowest; r <= 2; ++r) {
    KorvControl::SetGainRange(r);
    SetTestDacDefaults();
    PiReportGon(b.Test1pF[r]);
    if (!Korv4SelfTest::StepDone()) return PiAborted();
  }

  for (int32_t r = 0; r <= 2; ++r) {
    const Injection& j = tenP[r];
    GainOffsetNoise& row = b.Test10pF[r];
    KorvControl::SetGainStep(j.outputGain);
    KorvControl::SetGainRange(r);
    KorvControl::SetTestCap(3);
    SetTestDacDefaults();
    PiWait(0.1);
    PiMeasure(row.Offset.value, row.Noise.value);
    row.Offset.value *= j.scale;
    row.Noise.value *= j.scale;
    const double g = r < 2 ? PiGain(ch.testDa, j.amplitude, true)
                           : MeasureSquareGain(ch.testDa, ch.muxAd, 0.001, j.amplitude, true, true);
    row.Gain.value = g / j.divisor;
    PiReportGon(row);
  }

  Korv4Board::SetCFast1Dac(0);
  Korv4Board::SetCFast2Dac(0);
  Korv4Board::SetCFast1Range(1);
  Korv4Board::SetCFast2Range(0);
  // The measured 1 pF gain over its nominal value: 5.05 in range 0, or ten times the input gain
  // for a high gain probe. A gain of 5.555 gives 1.1, and the spectra are scaled by 1.1e-10.
  double f = b.HighGainProbe ? b.Test1pF[1].Gain.value / (10 * b.Input10M.Gain.value)
                             : b.Test1pF[0].Gain.value / 5.05;
  // Also a factor that is not a number: the noise rows are then scaled as nominal.
  if (!(f >= 0.6 && f <= 1.5)) f = 1.0;
  // Starts above the highest range, so an abort before the first spectrum cannot look like a
  // finished run.
  int32_t reached = 3;
  for (int32_t r = 2; r >= lowest; --r) {
    if (Korv4TestWindow::AbortPressed()) break;
    NoiseSpectrum(r, 1e-10 * f, b);
    reached = r;
  }

  if (KorvControl::IsOptionY() && AskRefGainSetup()) {
    // Trims for the present stimulus range and stores nothing in the scale record. The outcome
    // shows in the trim's own rows and does not alter the result of this test.
    RefGainTrim(false, record.RefGainTrim);
    AmplAlert::Ok("Please remove anything from the probe and shield the probe input.");
  }
  // NoiseSpectrum returns nothing, so an abort during the last spectrum can be seen only in the
  // flag and not in the range reached.
  return reached == lowest && !PiAbortRaised() && inputOk;
}


// First measures the transfer function with a chirp through the 1 pF capacitor, then removes the
// injection and averages 50 noise spectra, and divides them by that function. The work buffer
// carries the transfer function to the end and must not be reused in between. An abort returns
// before the four rows are written.
void NoiseSpectrum(int32_t range, double scale, ProbeInputTestBlock& block) {
  constexpr int32_t kPoints = 1024;
  constexpr int32_t kHalf = kPoints / 2;
  const Korv4Calibrate::Channels ch = Korv4Calibrate::Roles();
  Korv4Board::SetRangeDacB(4095);  // HF compensation
  Korv4Board::SetRangeDacC(4095);  // gain trim
  double dt = 1e-5;
  struct RangeSetUp {
    int32_t hfSwitch, rangeSwitches;
    bool testSwitch3;
    int32_t outputGain;
    double factor;
  };
  const RangeSetUp setUps[3] = {{0, 0, true, 4, 20}, {1, 2, false, 2, 4}, {2, 3, false, 0, 1}};
  // A range outside 0 to 2 is clamped, here and again for the index of the result rows.
  const RangeSetUp& u = setUps[range < 0 ? 0 : range > 2 ? 2 : range];
  Korv4Board::SetRangeSwitchC(u.hfSwitch);
  Korv4Board::SetCcRangePath(false);  // test switch 2
  Korv4Board::SetVcRangePath(u.testSwitch3);  // test switch 3
  Korv4Board::SetRangeSwitchB(u.rangeSwitches);
  KorvControl::SetGainStep(u.outputGain);

  KorvControl::SetTestCap(2);
  KorvControl::SetMux(kPiMuxImon);
  KorvControl::SetFilter1(2);
  std::vector<float> work(size_t(4 * kPoints + 1), 0.0f);
  std::vector<int16_t> samples(size_t(kPoints * 4), 0);
  TestPlot::MakeChirpTemplate(kPoints, work.data(), 4 * kPoints);

  // The transfer function through the 1 pF injection, at the largest amplitude that does not
  // saturate.
  double amplitude = 8, daAmplitude = 0;
  bool acquired = false;
  // Tries 8, 4, 2, 1 and 0.5 V in turn and stops at the first chirp that is acquired.
  while (amplitude >= 0.5) {
    double t = dt;
    if (TestPlot::AcquireChirpAverage(ch.testDa, ch.muxAd, amplitude, t, kPoints, 3, 10,
                                      work.data(), 4 * kPoints, samples.data(),
                                      int32_t(samples.size()) - 1, daAmplitude, true, true)) {
      acquired = true;
      break;
    }
    amplitude /= 2;
  }
  TestPlot::AnalyseResponse(kPoints, daAmplitude * u.factor, -270, ch.testDa, ch.muxAd, dt,
                            work.data(), 4 * kPoints);
  if (!acquired) ServiceHooks::Get().writeLine("Signal too large in Chirp.Acquire");

  // The injection must be off before the noise is recorded, and the pause lets the output settle
  // after the change of gain.
  KorvControl::SetTestCap(0);
  KorvControl::SetGainStep(5);
  PiWait(0.5);
  double g = 40;
  TestSpectra::BuildBands(kPoints, 10);
  std::vector<float> window(kPoints), spectrum(kHalf + 1, 0.0f), re(kPoints), im(kPoints);
  const double meanSquare = TestSpectra::MakeWindow(kPoints, 128, window.data());
  TestSpectra::ClearSpectrum(spectrum.data(), kHalf);
  double offsetSum = 0;

  // The output gain trim halves while the record stays well within range: a larger gain
  // for the spectrum.
  int32_t trim = 4096;
  for (int32_t round = 0; round < 5; ++round) {
    double t = dt;
    ADInit::SampleAdc(ch.muxAd, samples.data(), kPoints, t, true);
    // Each halving of the trim doubles g, so their product stays the same. From 4096 the trim
    // reaches 256 after four halvings, which takes g from 40 to at most 640.
    if (WithinRange(samples.data(), kPoints, 2000) && trim > 256) {
      trim /= 2;
      g *= 2;
      Korv4Board::SetRangeDacC(trim);
      PiWait(0.1);
    }
    if (Korv4TestWindow::Pause(0)) return;
  }

  for (int32_t round = 0; round < 50; ++round) {
    double t = dt;
    ADInit::SampleAdc(ch.muxAd, samples.data(), kPoints, t, true);
    // The factor turns AD units into current at the gain found above, so g has to follow every
    // trim change. With g at 640 and a scale of 1e-10 one unit counts as about 4.9e-17.
    TestMath::AccumulateSpectrum(samples.data(), re.data(), im.data(), scale / (3200 * g), dt,
                                 kPoints, window.data(), meanSquare, offsetSum, spectrum.data());
    if (Korv4TestWindow::Pause(0)) return;
  }
  // The spectrum at the probe input: twice through the gain (a power spectrum).
  DivFloat(spectrum.data(), work.data(), spectrum.data(), kHalf);
  DivFloat(spectrum.data(), work.data(), spectrum.data(), kHalf);
  TestSpectra::BandSpectrumRec bands;
  // The offsets were added up over the 50 records, hence the division.
  TestSpectra::AverageBands(spectrum.data(), offsetSum / 50, dt, kPoints, 50, bands);
  struct Band {
    int32_t first, count;
  };
  const Band rows[4] = {{9, 2}, {17, 3}, {28, 4}, {39, 4}};
  const int32_t r = range < 0 ? 0 : range > 2 ? 2 : range;
  for (int32_t i = 0; i < 4; ++i) {
    // Four rows for each range, one after the other: the last row of range 2 is 4 * 2 + 3 = 11.
    TestValue& row = block.Noise[4 * r + i];
    row.value = BandMean(bands, rows[i].first, rows[i].count);
    TestReport::WriteValueRow(row);
  }
}

}  // namespace Korv4TestMenu
