/*
 * Holds the error state and capacitor factors shared by the KORV 4 calibrations, and the measuring
 * steps they have in common. The failure flag and the error text are separate: Fail keeps the text
 * of the first failure, Abort replaces it, and SetErrorText leaves the flag alone. The measuring
 * functions take their channels from Roles and switch the live amplifier through KorvControl, so a
 * caller must know what they leave behind. WaitTestIntegrator puts the mux back, whereas
 * CalibrateProbeOffset ends on IMON with gain step x1.
 */
#include "amplifier/service/Korv4Calibrate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "acquisition/Boards.h"
#include "amplifier/control/AmplAlert.h"
#include "amplifier/control/AmplMeasure.h"
#include "amplifier/control/ADInit.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/service/Korv4CalCC.h"
#include "amplifier/service/Korv4CalHF.h"
#include "amplifier/control/Korv4Measure.h"
#include "amplifier/service/Korv4SelfTest.h"
#include "amplifier/control/Korv4State.h"
#include "amplifier/service/Korv4TestWindow.h"
#include "amplifier/service/KorvTest.h"
#include "amplifier/control/ScaleDialogs.h"
#include "amplifier/service/TestPlot.h"
#include "base/Strings.h"
#include "base/TestState.h"
#include "interfaces/TestReport.h"
#include "amplifier/control/Korv4Board.h"
#include "amplifier/control/KorvControl.h"
#include "amplifier/control/KorvStorage.h"
#include "base/DateTime.h"
#include "base/DebugLog.h"
#include "base/Runtime.h"
#include "base/ZeroSearch.h"
#include "interfaces/ADMeasure.h"
#include "interfaces/QUIBCache.h"

namespace Korv4Calibrate {
namespace {

bool gInitialised = false;
bool gFailed = false;
char gErrorText[128] = "";
// Index 1 is used for which == 1 and index 0 for any other value, so no argument can reach outside
// the array.
double gCapFactors[2] = {1.0, 1.0};

constexpr int32_t kMuxPf1 = 4, kMuxGnd = 5, kMuxImon = 14;
constexpr int32_t kStepX1 = 0, kStepX10 = 3, kStepX40 = 5;

void Log(const char* text) { DebugLog::WriteString(text, int32_t(std::strlen(text))); }

void PutText(const char* text) {
  std::strncpy(gErrorText, text ? text : "", sizeof gErrorText - 1);
  // strncpy writes no terminator when the text fills the space, so texts over 127 characters are
  // cut here.
  gErrorText[sizeof gErrorText - 1] = 0;
}

double MeanOf(int32_t ad, bool measure) {
  double mean = 0, noise = 0;
  AmplMeasure::MeanAndNoise(ad, 1000, mean, noise, measure);
  return mean;
}

}  // namespace

void InitModule() {
  if (gInitialised) return;
  // Set before the calls below, so a module that initialises this one in turn returns at once
  // instead of recursing.
  gInitialised = true;
  Korv4State::InitModule();
  Korv4CalHF::InitModule();
  AmplDefs::InitModule();
  ADInit::InitModule();
  Korv4Measure::InitModule();
  AmplTypes::InitModule();
  Korv4CalCC::InitModule();
  TestPlot::InitModule();
  AmplMeasure::InitModule();
  KorvControl::InitModule();
  KorvStorage::InitModule();
  Korv4SelfTest::InitModule();
  Korv4TestWindow::InitModule();
  KorvTest::InitModule();
  ScaleDialogs::InitModule();
  QUIBCache::InitModule();
  ZeroSearch::InitModule();
  TestReport::InitModule();
  DateTime::InitModule();
  Strings::InitModule();
  TestState::InitModule();
  DebugLog::InitModule();
}

bool CalFailed() { return gFailed; }
void SetCalFailed(bool failed) { gFailed = failed; }
const char* CalErrorText() { return gErrorText; }
void ClearError() {
  gFailed = false;
  gErrorText[0] = 0;
}
// A later failure is usually a consequence of the first, so only the first text is kept. A text
// put by SetErrorText without the flag is still replaced.
void Fail(const char* text) {
  if (!gFailed) PutText(text);
  gFailed = true;
}
void SetErrorText(const char* text) { PutText(text); }
void Abort() {
  PutText("Aborted");
  gFailed = true;
}

// Read from the working state at each call, so a changed channel assignment takes effect at once.
// The values are matched to the fields of Channels by position.
Channels Roles() {
  const KorvState& s = KorvStorage::WorkingState();
  return {s.ExtStimDa, s.StimDa, s.AdTest, s.AdCurrent, s.AdVoltage};
}

double ResetCapFactors() {
  gCapFactors[0] = gCapFactors[1] = 1.0;
  return 1.0;
}
double CapFactor(int32_t which) { return gCapFactors[which == 1 ? 1 : 0]; }
void SetCapFactor(int32_t which, double factor) { gCapFactors[which == 1 ? 1 : 0] = factor; }

double VrefFactor() { return KorvControl::ForceVrefX2() ? 1.0 / kVrefScaleExtended : 1.0; }

// Looks for a stimulus whose response is near 5 V, using each measured gain to choose the next
// amplitude. Expecting 2 it starts with 2.5 V; a measured gain of 4 gives 10 V, so the next round
// uses 1.25 V and accepts the 5 V response. Gains below 1 are measured with 8 V.
double AutoRangeGain(double expected) {
  const Channels c = Roles();
  double x = expected, a = 0, g = 0;
  bool found = false;
  // A clipping or non-linear path can swing between 8 V and 5 / |g| for ever, with the
  // amplifier switched into a test path: the rounds are counted.
  for (int32_t round = 0; round < kAutoRangeRounds && !found; ++round) {
    if (std::fabs(x) < 1 && a < 8)
      a = 8;
    else
      a = std::fabs(5 / x);
    g = AmplMeasure::MeasureGain(c.stimDa, c.muxAd, a, false, true);
    x = g;
    const double response = std::fabs(a * g);
    // At 8 V a gain below 1 is accepted however small the response, because the amplitude is not
    // raised further. This also keeps a gain of 0 from reaching the division above.
    found = (a == 8 && std::fabs(g) < 1) || (response >= 3 && response < 7);
  }
  ADMeasure::DataArrayInfo("Gain");
  if (!found) {
    Log("  gain measurement found no amplitude");
    DebugLog::WriteLn();
    Fail("Gain measurement found no stable amplitude");
  }
  // The mux gain is taken out of the result. After a failure the last measured gain is still
  // returned, so callers have to look at the failure flag.
  return g / KorvControl::MuxGain();
}

// The rounded value is also written back, so the caller goes on computing with exactly the code
// that is set: 300 becomes 255 and -3 becomes 0.
int32_t ClampDac8(double& value) {
  value = RoundReal(std::clamp(value, 0.0, 255.0));
  return int32_t(value);
}

int32_t ClampDac12(double& value) {
  value = RoundReal(std::clamp(value, 0.0, kDac12FullScale));
  return int32_t(value);
}

void WaitTestIntegrator() {
  const int32_t mux = KorvStorage::WorkingState().Mux;
  const int32_t ad = Roles().muxAd;
  KorvControl::SetMux(kMuxPf1);
  KorvControl::SetRouteB(true);
  QUIBCache::Flush();
  const double t0 = DateTime::Now();
  const auto reading = [ad] { return std::fabs(Boards::ReadAdcVolts(ad)); };
  if (reading() > kIntegratorLimit) {
    Log("waiting for the test integrator to settle..");
    bool late = false;
    // The time is looked at only while the reading is still too high, so an integrator that
    // settles at the last moment is not reported as late. A timeout is only logged and does not
    // set the failure flag.
    while (reading() > kIntegratorLimit && !(late = DateTime::Now() - t0 > kIntegratorWait)) {
    }
    Log(late ? "..did not settle!" : "done.");
    DebugLog::WriteLn();
  }
  KorvControl::SetMux(mux);
  QUIBCache::Flush();
}

// Searches the DAC code at which the current monitor reads the same as the mux's ground position.
// The ground reading is taken first and subtracted in each round, which removes the offset of the
// AD path itself.
int32_t CalibrateProbeOffset() {
  const Channels c = Roles();
  KorvControl::SetMux(kMuxGnd);
  QUIBCache::Flush();
  const double ref = MeanOf(c.muxAd, true);
  // The higher gain enlarges the remaining offset, so the search can resolve smaller steps of the
  // DAC.
  KorvControl::SetGainStep(KorvStorage::WorkingState().GainRange == 2 ? kStepX10 : kStepX40);
  Log("  Probe Offset Dac: ");
  DebugLog::WriteLn();
  KorvControl::SetMux(kMuxImon);
  ZeroSearchRec search{};
  ZeroSearch::Init(0, kDac12FullScale, 256, 16, 256, search);
  double v = 2048;
  int32_t rounds = 0;
  while (rounds < kProbeOffsetRounds && !search.done) {
    ++rounds;
    const int32_t d = int32_t(std::trunc(v));
    Korv4Board::SetRangeDacA(d);
    QUIBCache::FlushAndWait(kProbeOffsetSettle);
    double m = 0;
    for (int32_t i = 0; i < 8; ++i) m += MeanOf(c.muxAd, true);
    ZeroSearch::Step(v, m / 8 - ref, search);
    Log("   ");
    DebugLog::WriteInt(d, 6);
    DebugLog::WriteLn();
  }
  int32_t result = int32_t(std::trunc(v));
  Korv4Board::SetRangeDacA(std::clamp(result, 0, 4095));
  Log(" iterations:");
  DebugLog::WriteInt(rounds, 3);
  DebugLog::WriteLn();
  DebugLog::WriteInt(result, 6);
  Log("   ");
  // Code 2048 is the middle and counts as 0 mV, each step as 0.15 mV: code 2148 is logged as 15.0
  // mV.
  DebugLog::WriteFixed((result - 2048) * 0.15, 10, 1);
  Log(" mV");
  DebugLog::WriteLn();
  // The search cannot go below its lower limit, so a zero below 0 ends there as code 0 without
  // a sign change: that is as far out of range as a negative code.
  const bool belowRange = result < 0 || (result == 0 && search.failed);
  if (result >= 4095 || belowRange) {
    Log(result >= 4095 ? "  Probe Offset Dac is out of range (4095)! "
                       : "  Probe Offset Dac is out of range (0)! ");
    // Only the flag is set; the alert carries the message, and the stored error text stays as it
    // was.
    gFailed = true;
    result = result >= 4095 ? 4095 : 0;
    AmplAlert::Ok("Probe Offset Calibration failed!");
  }
  KorvControl::SetGainStep(kStepX1);
  QUIBCache::Flush();
  return result;
}

}  // namespace Korv4Calibrate
