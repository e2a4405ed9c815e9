// The calibration step sequence: the external gain correction factors, the order of the steps
// with the abort check after each, the scale record's name and the failure alert.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "acquisition/AmplSettingsBlock.h"
#include "amplifier/control/AmplAlert.h"
#include "amplifier/control/AmplMeasure.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/service/Korv4CalHF.h"
#include "amplifier/service/Korv4Calibrate.h"
#include "amplifier/service/Korv4CalibrateLog.h"
#include "amplifier/service/Korv4TestWindow.h"
#include "amplifier/control/KorvControl.h"
#include "amplifier/control/KorvStorage.h"
#include "base/DebugLog.h"
#include "base/Runtime.h"
#include "interfaces/ADMeasure.h"

namespace Korv4Calibrate {

namespace Steps {

void Log(const char* text) { DebugLog::WriteString(text, int32_t(std::strlen(text))); }
void LogFixed(double value, int32_t width, int32_t decimals) {
  DebugLog::WriteFixed(value, width, decimals);
}
void LogSci(double value, int32_t width, int32_t decimals) {
  DebugLog::WriteScientific(value, width, decimals);
}
void LogInt(int32_t value, int32_t width) { DebugLog::WriteInt(value, width); }
void Ln() { DebugLog::WriteLn(); }

ScaleRecord& Scale() { return KorvStorage::WorkingScale(); }

// Only a finite value reaches the field. NaN or infinity leaves the old number in place, writes
// the text to the log and hands the same text to Fail, so a caller that ignores the result still
// leaves a failed calibration behind.
bool StoreFinite(double& field, double value, const char* name) {
  if (std::isfinite(value)) {
    field = value;
    return true;
  }
  const std::string text = std::string(name) + " could not be measured (no finite value).";
  Log(text.c_str());
  Ln();
  Fail(text.c_str());
  return false;
}

double Mean(int32_t ad, int32_t n, bool measure) {
  double mean = 0, noise = 0;
  AmplMeasure::MeanAndNoise(ad, n, mean, noise, measure);
  ADMeasure::DataArrayInfo("Mean");
  return mean;
}

// Both routes are set here before the run and are not put back, so a later step must set the
// routes it needs. tau and amp are handed straight to MeasureTau, so use them only when the result
// is true. The fitted base is dropped.
bool MuxTau(double amplitude, double dt, double& tau, double& amp) {
  const Channels c = Roles();
  KorvControl::SetRouteAOff(false);
  KorvControl::SetRouteB(true);
  double base = 0;
  const bool ok = ADMeasure::MeasureTau(c.stimDa, c.muxAd, amplitude, dt, 1, true, tau, amp, base);
  ADMeasure::DataArrayInfo("Time");
  return ok && std::isfinite(tau) && tau > 0;
}

// Clamps from both sides: with high 10, -1 gives 0, 7 stays 7 and 12 gives 10.
int32_t TableCount(int32_t lastIndex, int32_t high) {
  return lastIndex < 0 ? 0 : (lastIndex > high ? high : lastIndex);
}

}  // namespace Steps

using namespace Steps;

namespace {

constexpr double kFactorLow = 0.8, kFactorHigh = 1.2;

double* Factors() { return Scale().SpareFactors; }

void FactorText(char* out, size_t size) {
  const double* f = Factors();
  std::snprintf(out, size,
                "Do you want to re-apply the previous\r\n\"External Gain Correction "
                "Factors\"\r\n( %5.3f, %5.3f, %5.3f) ?",
                f[0], f[1], f[2]);
}

}  // namespace

void ResetExtGainFactors() {
  for (int32_t i = 0; i < 3; ++i) Factors()[i] = 1.0;
}

// An index outside 0..2 counts as bad, so Factors() is never read past its three entries here.
bool ExtGainFactorBad(int32_t i) {
  if (i < 0 || i > 2) return true;
  const double f = Factors()[i];
  // Written as "inside" so that a factor that is not a number counts as bad.
  return !(f >= kFactorLow && f <= kFactorHigh);
}

bool EditExtGainFactors() {
  static const char* const kLabels[3] = {"   Gain [0.005..0.2mV/pA]", "   Gain [0.5..20mV/pA]",
                                         "   Gain [50..2000mV/pA]"};
  static const bool kInteger[3] = {false, false, false};
  double values[3] = {Factors()[0], Factors()[1], Factors()[2]};
  for (;;) {
    const bool ok =
        AmplAlert::QueryThree("External Gain Correction Factors:", kLabels, values, kInteger);
    // The entries are stored before the answer is looked at, so a cancelled or rejected edit has
    // already changed the scale record. AskExtGainFactors relies on its own reset to clear a
    // cancelled one.
    for (int32_t i = 0; i < 3; ++i) Factors()[i] = values[i];
    if (!ok) return false;
    if (!ExtGainFactorBad(0) && !ExtGainFactorBad(1) && !ExtGainFactorBad(2)) return true;
    AmplAlert::Beep();
    AmplAlert::Ok("Correction Factors must be > 0.8 and < 1.2!");
  }
}

// Divides the range's trim by its factor: a trim of 1000 with a factor of 0.8 becomes 1250, if
// kGainTrimLimit allows it. A quotient outside 1..kGainTrimLimit, or one that is no number, leaves
// the trim as it was. Each call divides again, so it must run once per calibration.
void ApplyExtGainFactor(int32_t i) {
  if (i < 0 || i > 2) return;
  uint16_t& trim = Scale().Ranges[i].Dac12Reg19;
  const double v = double(trim) / Factors()[i];
  if (v >= 1 && v <= kGainTrimLimit) trim = uint16_t(RoundReal(v));
}

// An abort is recorded as a failed calibration, and its text is set in place of an earlier step's.
bool CheckAbort() {
  if (!Korv4TestWindow::Pause(0)) return false;
  SetErrorText("Aborted");
  SetCalFailed(true);
  return true;
}

void ReportFailure() {
  // The message is copied into a string of its own before SetErrorText is called. A second call
  // would build on whatever CalErrorText gives by then and could repeat the prefix.
  std::string text = std::string("Calibration failed - ") + CalErrorText();
  if (text.size() > 127) text.resize(127);
  SetErrorText(text.c_str());
  AmplAlert::Beep();
  AmplAlert::Choice(CalErrorText(), "", "", "OK", 3);
}

// Builds type/number/selector, such as ABC/0/2, with /Ext added for the external stimulus range or
// the doubled reference. The selector part is 0 when the description has no probes. Everything is
// cut to 15 characters, so a long type name costs the end of the label first.
void SetScaleName(const char*) {
  const AmplDescription& d = AmplTypes::Description();
  const KorvState& s = KorvStorage::WorkingState();
  std::string name(d.TypeName, strnlen(d.TypeName, 15));
  name += "/" + std::to_string(int32_t(s.AmplifierNumber));
  name += "/" + std::to_string(d.ProbeCount > 0 ? int32_t(s.SelectorPosition) : 0);
  if (s.ExtStimRangeOn || KorvControl::ForceVrefX2()) name += "/Ext";
  if (name.size() > 15) name.resize(15);
  char* label = Scale().Label;
  std::memset(label, 0, sizeof Scale().Label);
  std::memcpy(label, name.data(), name.size());
}

// A failure recorded earlier skips both measurements, but the results in hf are still written out.
bool CalibrateHFAndProbeOffsets(HFResult& hf) {
  if (!CalFailed()) SetCalFailed(!Korv4CalHF::Calibrate(hf, true, true));
  if (!CalFailed()) CalibrateProbeOffsets();
  Korv4CalHF::WriteFinalResults(hf);
  return !CalFailed();
}

namespace {

void AskExtGainFactors() {
  // One bad factor discards all three without asking the user.
  if (ExtGainFactorBad(0) || ExtGainFactorBad(1) || ExtGainFactorBad(2)) {
    ResetExtGainFactors();
    return;
  }
  const double* f = Factors();
  // The exact comparison works because ResetExtGainFactors stores exactly 1.0; untouched factors
  // raise no question.
  if (f[0] == 1.0 && f[1] == 1.0 && f[2] == 1.0) return;
  char text[200];
  FactorText(text, sizeof text);
  AmplAlert::Beep();
  const int answer = AmplAlert::Choice(text, "Edit", "Yes", "No", 3);
  if (answer == 2) return;
  // A confirmed edit or a plain Yes keeps the factors. No, or a cancelled edit, falls through to
  // the reset.
  if (answer == 1 && EditExtGainFactors()) return;
  ResetExtGainFactors();
}

bool RsStep() { return !KorvControl::IsOptionY(); }

}  // namespace

bool CalibrateSteps(bool) {
  AskExtGainFactors();
  if (!InitialSetup()) {
    Ln();
    Log(CalErrorText());
    return false;
  }
  // A null wanted means the step runs unconditionally. The steps return nothing, so their outcome
  // is read from CalFailed.
  struct Step {
    void (*run)();
    bool (*wanted)();
  };
  static const Step kSteps[] = {
      {CalibrateCFast1, nullptr},       {CalibrateCFast2, nullptr},
      {CalibrateCSlow, nullptr},        {LoadGSeriesLin, nullptr},
      {CalibrateRs, RsStep},            {CalibrateRsFraction, nullptr},
      {CalibrateGLeak, nullptr},        {CalibrateFilter2, nullptr},
      {CalibrateStimScale, nullptr},
      {CalibrateStimOffset, nullptr},   {CalibrateCCOffsets, nullptr},
      {CalibrateProbeOffsets, nullptr},
      {CalibrateVpOffset, nullptr},     {CalibrateVmonGain, nullptr},
      {CalibrateInjectionCaps, nullptr}};
  for (const Step& step : kSteps) {
    if (step.wanted && !step.wanted()) continue;
    // A failed step does not end the loop; only an abort does. The failure is picked up after the
    // last step.
    step.run();
    if (CheckAbort()) return false;
  }
  if (CalFailed()) return false;
  // The trims are corrected last, after the steps have run and only when none has failed.
  for (int32_t i = 0; i < 3; ++i) ApplyExtGainFactor(i);
  return true;
}

}  // namespace Korv4Calibrate
