// The service prompts that ask the user to shield the probe input or to connect the model
// circuit (each checked by the gain measured through the probe input), and the probe input
// test of the full test: the input resistance on the 10 MOhm model circuit, the common-mode
// rejection, the offsets of the gain ranges, the probe output, the injection through the
// 1 pF and 10 pF test capacitors and the current noise spectrum of each gain range.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "acquisition/Boards.h"
#include "amplifier/ADInit.h"
#include "amplifier/AmplAlert.h"
#include "amplifier/AmplMeasure.h"
#include "amplifier/AmplTypes.h"
#include "amplifier/Korv4Board.h"
#include "amplifier/Korv4Calibrate.h"
#include "amplifier/Korv4SelfTest.h"
#include "amplifier/Korv4TestMenu.h"
#include "amplifier/Korv4TestRecord.h"
#include "amplifier/Korv4TestWindow.h"
#include "amplifier/KorvControl.h"
#include "amplifier/TestSpectra.h"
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
constexpr double kPiNan = std::numeric_limits<double>::quiet_NaN();

// The square wave of MeasureSquareGain: 10 periods of half period 50 in 1200 samples.
constexpr int32_t kPiSquareHalf = 50;
constexpr int32_t kPiSquareCycles = 10;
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
  if (!AmplMeasure::MeanAndNoise(ch.muxAd, 512, mean, noise, true)) mean = noise = kPiNan;
}

// Half the difference between the means of the middle 25 samples of the first and of the
// second half period of the averaged period sums (AD units).
double PiHalfPeriodStep(const int32_t* sums) {
  constexpr int32_t kMiddle = 25;
  constexpr int32_t kFrom = (kPiSquareHalf - kMiddle) / 2;
  double first = 0, second = 0;
  for (int32_t i = kFrom; i < kFrom + kMiddle; ++i) {
    first += sums[i];
    second += sums[kPiSquareHalf + i];
  }
  return (first - second) / (2.0 * kMiddle * kPiSquareCycles);
}

}  // namespace

bool SwitchIn10M(double gain) { return gain >= 3; }
bool SwitchIn05G(double gain) { return gain >= 0.05 && gain < 3; }
bool InputOpenAt(double gain) { return gain < 0.24; }

void AppendModelCircuitName(std::string& text, int32_t high) {
  text += AmplTypes::Description().Type > 2 ? "Tavi5" : "Tavi4";
  if (int32_t(text.size()) > high) text.resize(size_t(high));
}

double MeasureSquareGain(int32_t daChannel, int32_t adChannel, double interval, double amplitude,
                         bool hold, bool measure) {
  double volts = amplitude;
  const int16_t code = Boards::VoltsToDac(daChannel, volts);
  if (volts == 0 || code == 0) return 1e-10;
  int16_t stimulus[kPiSquareSamples] = {};
  int16_t response[kPiSquareSamples] = {};
  if (!ADMeasure::BuildSquareWave(code, kPiSquareHalf, kPiSquareCycles, stimulus, kPiSquareSamples - 1))
    return kPiNan;
  double dt = interval;
  if (!ADInit::AcquireOneChannel(daChannel, adChannel, stimulus, response, kPiSquareSamples, dt,
                                 hold, measure))
    return kPiNan;
  int32_t sums[2 * kPiSquareHalf] = {};
  int16_t averages[2 * kPiSquareHalf] = {};
  if (!ADMeasure::AverageBlocks(kPiSquareHalf, kPiSquareCycles, response, kPiSquareSamples - 1, sums,
                                2 * kPiSquareHalf - 1, averages))
    return kPiNan;
  return Boards::AdcToVolts(PiHalfPeriodStep(sums), adChannel) / volts;
}

double MeasureSwitchGain() {
  Korv4Board::Reset();
  PiWait(0.01);
  const Korv4Calibrate::Channels ch = Korv4Calibrate::Roles();
  return MeasureSquareGain(ch.stimDa, ch.imon2Ad, 5e-4, 1.0, false, false);
}

bool ProbeInputOpen() { return InputOpenAt(MeasureSwitchGain()); }

bool AskShieldProbe(bool withModelCircuitNote, bool allProbes) {
  const std::string first =
      allProbes ? "Please remove anything from ALL probes and shield ALL probe inputs"
                : "Please remove anything from the probe and shield the probe input";
  std::string text = first + PiPosition() + ":";
  if (withModelCircuitNote)
    text += std::string(kPiBreak) + kPiBreak + "You will need the " + PiCircuitName() +
            " Model Circuit shortly.";
  for (;;) {
    if (PiPrompt(text, "") != 3) return false;
    if (ProbeInputOpen()) break;
    text = "Something seems to be connected to the probe input" + PiPosition() + ". " + kPiBreak +
           kPiBreak + first;
  }
  PiWait(0.05);
  return true;
}

bool AskModelCircuit10M(bool offerCancel) {
  std::string text = "Please connect the " + PiCircuitName() +
                     " Model Circuit and set the switch to the 10 MOhm position" + PiPosition() +
                     ".";
  const char* middle = "";
  for (;;) {
    const int answer = PiPrompt(text, middle);
    if (answer == 2) break;
    if (answer != 3) return false;
    if (SwitchIn10M(MeasureSwitchGain())) break;
    text = std::string("The switch does not seem to be in the 10 MOhm position.") + kPiBreak +
           kPiBreak + "Please set the switch to the 10 MOhm position:";
    if (offerCancel) middle = "Cancel";
  }
  PiWait(0.05);
  return true;
}

bool AskModelCircuit() { return AskModelCircuit10M(false); }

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

void SetTestDacDefaults() {
  Korv4Board::SetRangeDacB(1024);    // HF compensation, IC12A
  Korv4Board::SetRangeDacC(1024);    // gain trim, IC12B
  Korv4Board::SetRangeDacA(2048);    // probe offset, IC4B
  Korv4Board::SetGainTrimsA(128, 255);  // fast taus, IC7B and IC7A
  Korv4Board::SetGainTrimsB(128, 255);  // slow taus, IC8B and IC8A
  Korv4Board::SetRangeSwitchC(0);    // the HF switch bits
  Korv4Board::SetRangeSwitchA(0);    // the tau range bits
}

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
    if (ADInit::SampleAdc(ad, samples, kSamples, dt, true))
      for (int32_t i = kSamples / 2; i < kSamples; ++i) sum += samples[i];
    ZeroSearch::Step(x, -sum, search);
    Korv4Board::SetOffsetDac(int32_t(x));
    if (search.done) break;
  }
  if (search.done && !search.failed) return true;
  ServiceHooks::Get().writeLine("Error in VpOffset adjustment");
  return false;
}

bool WithinRange(const int16_t* samples, int32_t count, double margin) {
  if (count <= 0) return true;
  double mean = 0;
  for (int32_t i = 0; i < count; ++i) mean += samples[i];
  mean /= count;
  const double low = std::max(-8192.0, mean - margin), high = std::min(8192.0, mean + margin);
  for (int32_t i = 0; i < count; ++i)
    if (samples[i] < low || samples[i] > high) return false;
  return true;
}

double BandMean(const TestSpectra::BandSpectrumRec& bands, int32_t first, int32_t count) {
  if (count <= 0 || first < 0 || first + count > TestSpectra::kBandTable) return kPiNan;
  double sum = 0;
  for (int32_t i = first; i < first + count; ++i) sum += bands.bands[i];
  return sum / count;
}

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
  block.ProbeOut[2].value = block.ProbeOut[1].value - block.ProbeOut[0].value;
  TestReport::WriteLabelledValue("- diff:", block.ProbeOut[2], 1000, 9, 2);
  Boards::SetDacVolts(ch.stimDa, 0.0);
}

}  // namespace Korv4TestMenu
