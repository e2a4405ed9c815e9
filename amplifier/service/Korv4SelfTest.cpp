#include "amplifier/service/Korv4SelfTest.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "acquisition/Boards.h"
#include "amplifier/control/ADInit.h"
#include "amplifier/control/AmplStartup.h"
#include "amplifier/control/AmplMeasure.h"
#include "amplifier/control/Korv4Board.h"
#include "amplifier/service/Korv4Calibrate.h"
#include "amplifier/service/Korv4TestWindow.h"
#include "amplifier/control/KorvControl.h"
#include "amplifier/control/KorvStorage.h"
#include "amplifier/service/KorvTest.h"
#include "amplifier/service/TestMath.h"
#include "amplifier/service/TestPlot.h"
#include "base/DateTime.h"
#include "base/TestState.h"
#include "interfaces/ADMeasure.h"
#include "interfaces/QUIBCache.h"
#include "interfaces/TestReport.h"

namespace Korv4SelfTest {

namespace {

bool gInitialised = false;
MuxTransferBlock gMux{};

constexpr int32_t kNoiseSamples = 512;
constexpr double kGainAmplitude = 5.0;

// C-fast tau: half period 40 samples at 5 us; one leading period, the periods summed, a closing
// period, all within the 1200 samples of the run.
constexpr int32_t kTauHalf = 40;
constexpr int32_t kTauPeriods = 10;
constexpr int32_t kTauSamples = 1200;
constexpr double kTauInterval = 5e-6;

const KorvState& St() { return KorvStorage::WorkingState(); }

void Wait(double seconds) { QUIBCache::FlushAndWait(seconds); }

}  // namespace

void InitModule() {
  if (gInitialised) return;
  gInitialised = true;
  TestState::InitModule();
  ADMeasure::InitModule();
  TestPlot::InitChirp();
  Korv4Calibrate::InitModule();
  TestPlot::InitModule();
  Korv4TestWindow::InitModule();
  TestMath::InitModule();
  AmplMeasure::InitModule();
  KorvControl::InitModule();
  Korv4Board::InitModule();
  KorvTest::InitModule();
  TestReport::InitModule();
}

bool StepDone() {
  TestMath::StopGenerator();
  return !Korv4TestWindow::Pause(0);
}

void MeasureGainOffsetNoise(int32_t daChannel, int32_t adChannel, GainOffsetNoise& group,
                            bool hold, bool correct) {
  ADInit::SetDac(daChannel, 0, hold);
  Wait(0.1);
  double offset = 0, noise = 0;
  // A failed reading must show as a failed row, never as the last unit's values.
  if (!AmplMeasure::MeanAndNoise(adChannel, kNoiseSamples, offset, noise, correct))
    offset = noise = std::numeric_limits<double>::quiet_NaN();
  group.Offset.value = offset;
  group.Noise.value = noise;
  group.Gain.value = AmplMeasure::MeasureGain(daChannel, adChannel, kGainAmplitude, hold, correct);
  if (correct) CorrectForMuxPath(group);
  TestReport::WriteGainOffsetNoise(group.Gain, group.Offset, group.Noise);
}

void CorrectForMux(GainOffsetNoise& group) {
  const double g3 = gMux.Rows[2].Gain.value;
  const double off1 = gMux.Rows[0].Offset.value;
  group.Gain.value /= g3;
  group.Offset.value -= off1;
}

void CorrectForMuxPath(GainOffsetNoise& group) {
  const double g3 = gMux.Rows[2].Gain.value;
  const double off1 = gMux.Rows[0].Offset.value;
  const double off3 = gMux.Rows[2].Offset.value;
  const double g = group.Gain.value / g3;
  group.Gain.value = g;
  group.Offset.value = group.Offset.value - off1 - g * (off3 - off1);
}

void CorrectMuxOffset(TestValue& value) { value.value -= gMux.Rows[0].Offset.value; }

MuxTransferBlock& MuxRecord() { return gMux; }

bool TestMuxTransfer(MuxTransferBlock& block, bool report) {
  Korv4Board::Reset();
  const Korv4Calibrate::Channels ch = Korv4Calibrate::Roles();
  for (int32_t i = 0; i < 4; ++i) {
    GainOffsetNoise& row = block.Rows[i];
    const double amplitude = i < 3 ? 8.0 : 0.1;
    KorvControl::SetMux(i < 2 ? kMuxGnd : kMuxTstDac);
    // The gain switch exists only with option bit 0; without it rows 2 and 4 repeat 1 and 3.
    KorvControl::SetOption0Switch(i % 2 == 1);
    row.Gain.value = AmplMeasure::MeasureGain(ch.testDa, ch.muxAd, amplitude, true, true);
    // 8 V through a gain above about 1.28 clips at the AD's full scale, and the clipped
    // reading would pass the range check: such a row is measured again at half the amplitude.
    if (i == 2 && std::fabs(row.Gain.value) * amplitude >= 0.99 * Boards::AdcMaxVolts())
      row.Gain.value = AmplMeasure::MeasureGain(ch.testDa, ch.muxAd, amplitude / 2, true, true);
    ADInit::SetDac(ch.testDa, 0, true);
    Wait(0.1);
    double offset = 0, noise = 0;
    if (!AmplMeasure::MeanAndNoise(ch.muxAd, kNoiseSamples, offset, noise, true))
      offset = noise = std::numeric_limits<double>::quiet_NaN();
    row.Offset.value = offset;
    row.Noise.value = noise;
    if (report) TestReport::WriteGainOffsetNoise(row.Gain, row.Offset, row.Noise);
    if (!StepDone()) return false;
  }
  KorvControl::SetOption0Switch(false);
  KorvControl::SetMux(kMuxGnd);
  const double g3 = block.Rows[2].Gain.value;
  // A gain that is not a number (a failed run) lies outside the range too.
  return g3 >= kMuxGainLow && g3 <= kMuxGainHigh;
}

bool CheckMux() { return TestMuxTransfer(gMux, false); }

void MeasureCFastTau(double amplitude, TauAmpBase& group) {
  const Korv4Calibrate::Channels ch = Korv4Calibrate::Roles();
  static int16_t stimulus[kTauSamples + 1];
  static int16_t response[kTauSamples + 1];
  int32_t sums[2 * kTauHalf] = {};
  int16_t period[2 * kTauHalf] = {};
  double volts = amplitude;
  const int16_t code = Boards::VoltsToDac(ch.stimDa, volts);
  std::memset(stimulus, 0, sizeof stimulus);
  std::memset(response, 0, sizeof response);
  ADMeasure::BuildSquareWave(code, kTauHalf, kTauSamples / (2 * kTauHalf) - 2, stimulus,
                             kTauSamples);
  double interval = kTauInterval;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  if (!ADInit::AcquireOneChannel(ch.stimDa, ch.muxAd, stimulus, response, kTauSamples, interval,
                                 false, true) ||
      !ADMeasure::AverageBlocks(kTauHalf, kTauPeriods, response, kTauSamples, sums,
                                2 * kTauHalf - 1, period)) {
    group.Tau.value = 0;
    group.Amp.value = group.Base.value = nan;
    return;
  }
  group.Tau.value =
      ADMeasure::CrossingTime(sums, 2 * kTauHalf - 1, 0, kTauHalf, ch.stimDa, ch.muxAd, interval);
  // Amp and Base are read off the averaged period, not the sums; a zero amplitude gives no
  // ratio (NaN fails its row).
  const double scale = Boards::Params().daScale[ch.stimDa] * volts;
  group.Amp.value = scale != 0 ? (double(period[10]) - period[0]) / (scale * 10) : nan;
  group.Base.value = scale != 0 ? (double(period[10]) + period[0]) / (scale * 20) : nan;
}

void MeasureSlowTau(ProbeTestBlock& probeTests, int32_t n, double interval) {
  if (n < 0 || n > 3) return;
  const Korv4Calibrate::Channels ch = Korv4Calibrate::Roles();
  Wait(0.01);
  const int32_t start = St().AdBoardKind == 3 ? 3 : 2;
  TauAmpBase& row = probeTests.SlowTau[n];
  KorvControl::SetRouteAOff(true);
  KorvControl::SetRouteB(true);
  double tau = 0, amp = 0, base = 0;
  if (!ADMeasure::MeasureTau(ch.testDa, ch.muxAd, 3.0, interval, start, true, tau, amp, base))
    tau = 0;
  row.Tau.value = tau;
  row.Amp.value = amp;
  row.Base.value = base;
  TestReport::WriteTauAmpBase(row.Tau, row.Amp, row.Base);
}

int32_t LastFilter1Setting() { return KorvControl::IsOptionY() ? 2 : 3; }

namespace {
// The control model leaves a flag whose switch the unit lacks as it was; the service state is
// the flag itself, so it is written after the switch.
void SetServiceFlags(bool first, bool second) {
  KorvControl::SetRouteAOff(first);
  KorvControl::SetRouteB(second);
  const KorvStorage::WriteLock lock;
  KorvState& s = KorvStorage::WorkingState();
  s.RouteAOff = first;
  s.RouteB = second;
}
}  // namespace

void SaveState(uint8_t saved[3]) {
  const KorvState& s = St();
  saved[0] = s.RouteAOff;
  saved[1] = s.RouteB;
  SetServiceFlags(true, false);
  saved[2] = Boards::NominalScales() ? 1 : 0;
  Boards::SetNominalScales(true);
}

void RestoreState(const uint8_t saved[3]) {
  Boards::SetNominalScales(saved[2] != 0);
  SetServiceFlags(saved[0] != 0, saved[1] != 0);
}

void MakeFileName(const char* base, char* out, int32_t outHigh) {
  if (!out || outHigh < 0) return;
  std::string text = base ? base : "";
  text += AmplDefaults::VersionText();
  for (char& c : text)
    if (c == '.') c = 'x';
  text += ".KORV";
  const size_t n = std::min(text.size(), size_t(outHigh));
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

}  // namespace Korv4SelfTest
