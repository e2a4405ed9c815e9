/*
 * Measures the amplifier on a model cell and turns the readings into the gains, offsets and codes
 * of the shared scale record. A typical step names itself, brings the hardware to a known state,
 * sets the signal path, measures, and stores its result or returns false. Calibrate starts from
 * default scales and runs the steps in a fixed order, because later ones work with values that
 * earlier ones stored. It stops at the first failure, quotes the current step's name, and asks the
 * user to change the probe switches between groups.
 */
#include "amplifier/drivers/VekoCalibrate.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "acquisition/Boards.h"
#include "amplifier/control/AmplAlert.h"
#include "amplifier/drivers/VekoBoard.h"
#include "amplifier/drivers/VekoClock.h"
#include "amplifier/drivers/VekoControl.h"
#include "amplifier/drivers/VekoInit.h"
#include "amplifier/drivers/VekoMeasure.h"
#include "amplifier/drivers/VekoProtocol.h"
#include "amplifier/drivers/VekoScale.h"
#include "amplifier/drivers/VekoSelfTest.h"
#include "base/DateTime.h"
#include "base/DebugLog.h"
#include "base/Regression.h"
#include "base/ServiceHooks.h"
#include "base/ZeroSearch.h"
#include "interfaces/QUIBCache.h"

namespace VekoCalibrate {
namespace {

using namespace VekoBoard;

constexpr double kPi = 3.14159265358979323846;

// Calibrate quotes this name when a step fails, so it must be set before anything in the step can
// fail.
char gStep[256] = {};

VekoScaleRec& Sc() { return VekoScale::Scale(); }
VekoStateRec& S() { return VekoControl::State(); }
const VekoScale::Constants& C() { return VekoScale::Consts(); }
VekoTestResults& R() { return VekoSelfTest::Results(); }

bool Finite(double k, double b) { return std::isfinite(k) && std::isfinite(b); }

// Least-squares line y = k x + b through n points (the window's last index is given one past
// the points: the regression wants it at least two above the start, which two points are not).
void Fit(const float* x, const float* y, int32_t n, double& k, double& b) {
  // The result is passed on unchecked. Points with equal x give no line, so callers test k and b
  // with Finite before they store them.
  RegressionResults r{};
  int32_t count = n;
  Regression::Linear(x, y, 0, count, n, &r);
  k = r.slope;
  b = r.offset;
}

// Mean of ten 512-sample means at 5e-5 s.
double MeanOfTen(int32_t channel) {
  // Ten means of 512 samples cover 5120 samples, or 0.256 s of signal; the noise figure is
  // dropped.
  double sum = 0;
  for (int32_t i = 0; i < 10; ++i) {
    double m = 0, noise = 0;
    VekoSelfTest::MeanAndNoise(channel, 5e-5, 512, m, noise);
    sum += m;
  }
  return sum / 10;
}

// The bracketing search of a 12-bit code against reading(x); x ends on the final setting.
// Converged only when it ended within 25 steps after it saw both signs: a search that runs
// into a limit of the code range has found no null at all.
template <typename Reading>
bool SearchCode(double tolerance, Reading reading, double& x) {
  ZeroSearchRec rec{};
  ZeroSearch::Init(0, 4095.000000000001, 40, tolerance, 40, rec);
  // The search starts in the middle of the code range. The reading callback must itself apply the
  // setting it is given, since nothing else here writes to the hardware.
  x = 2047.5;
  for (int32_t n = 1; n <= 26; ++n) {
    const double y = reading(x);
    ZeroSearch::Step(x, y, rec);
    // The 26th pass is there only to let the search end; ending on it still counts as a failure.
    if (rec.done) return n <= 25 && !rec.failed;
  }
  return false;
}

void Prompt(const char* text) {
  AmplAlert::Beep();
  AmplAlert::Ok(text);
}

// The controller's P-test nulling on V-cel for the zero corrections of I-cel and I-comp.
bool NullOnVcel(void (*setDac)(uint16_t), double minGain) {
  // The gain is a divisor below, so zero, negative, NaN and infinite values are refused before the
  // DAC is touched.
  if (!(minGain > 0 && std::isfinite(minGain))) return false;
  double v = 0;
  // Allows 27 readings and 26 corrections. The last reading is not followed by a correction, and
  // on success the DAC stays at the setting that was just measured, which the caller relies on.
  for (int32_t n = 1; n <= 27; ++n) {
    setDac(VoltsToDac12(v));
    VekoClock::Wait(0.01);
    double m = 0, noise = 0;
    VekoSelfTest::MeanAndNoise(S().VcelAdc, 5e-5, 512, m, noise);
    if (std::fabs(m) < 0.003) return true;
    if (n == 27) return false;
    // Dividing by 15 times the smallest gain keeps each correction small. With a gain of 10, a
    // reading of 0.15 V moves the offset by 1 mV, which is four DAC codes.
    v += m / (15 * minGain);
  }
  return false;
}

// Finds how the controller's output offset depends on its time constant, as a line through 16
// settings. The clamp controller is set up in both cases; the compensation case adds its own
// controller and reads another mux channel.
bool TauOffset(bool comp) {
  BeginStep(comp ? "CompCtrlTauOffset" : "ClampCtrlTauOffset", 255);
  VekoSelfTest::RestState();
  Boards::SetDacVolts(S().StimDac, 0);
  if (comp) Boards::SetDacVolts(S().TestDac, 0);
  SetClampMode(0);
  SetStimFilterBypass(true);
  SetClampCtrlGainPot(255);
  SetClampCtrlTauPot(255);
  SetClampCtrlModeSwitch(1);
  SetIC56Bit3(true);
  SetClampCtrlOffsetDac(2047);
  if (comp) {
    SetIC56Bit2Inv(true);
    SetCompSourceBit(true);
    SetCompCtrlGainPot(255);
    SetCompCtrlTauPot(255);
    SetCompCtrlModeSwitch(2);
    SetCompCtrlSwitch(true);
    SetIC711Bit0Inv(false);
    SetMux(13);
    SetIC711Bit2Inv(true);
    SetCompScaleDac(4095);
    SetCompScaleOffsetDac(127);
    SetCompCtrlOffsetDac(2047);
  } else {
    SetIC711Bit0Inv(false);
    SetMux(6);
  }
  float tau[16], offset[16];
  for (int32_t i = 0; i < 16; ++i) {
    // The codes 8, 24 and so on to 248 are the middles of 16 equal bands of the potentiometer.
    // Their time constants run from 0.0003125 to 0.0096875.
    const uint16_t code = uint16_t(16 * i + 8);
    tau[i] = float(code / 25600.0);
    if (comp)
      SetCompCtrlTauPot(code);
    else
      SetClampCtrlTauPot(code);
    VekoClock::FlushAndWait(comp ? 2 : 1);
    double sum = 0;
    for (int32_t j = 0; j < 10; ++j) sum += VekoMeasure::MeanVolts(S().MuxAdc, 0.04);
    offset[i] = float(sum / 10);
  }
  double k = 0, b = 0;
  Fit(tau, offset, 16, k, b);
  if (!Finite(k, b)) return false;
  (comp ? Sc().kCompCtrlTauOffset : Sc().kClampCtrlTauOffset) = k;
  (comp ? Sc().bCompCtrlTauOffset : Sc().bClampCtrlTauOffset) = b;
  // A flat line is stored but still fails the step.
  return k != 0;
}

// Fits the potentiometer code against the reciprocal of the gain, so that a wanted gain can later
// be turned into a code by a straight line.
bool ControllerGain(bool comp) {
  BeginStep(comp ? "CompPCtrlGain" : "ClampPCtrlGain", 255);
  if (comp)
    VekoSelfTest::MeasureCompController();
  else
    VekoSelfTest::MeasureClampController();
  const VekoGON* gon = comp ? R().CompController : R().ClampController;
  float x[32], y[32];
  for (int32_t i = 0; i < 32; ++i) {
    const double g = gon[i].Gain.value;
    // The controller inverts: a gain of 0 or above is no working controller.
    if (!(g < 0)) return false;
    // The sign is turned to make x positive: a gain of -10 becomes 0.1. The matching code is the
    // middle of one of 32 bands, from 4 to 252.
    x[i] = float(-1 / g);
    y[i] = float(8 * i + 4);
  }
  double k = 0, b = 0;
  Fit(x, y, 32, k, b);
  if (!Finite(k, b)) return false;
  (comp ? Sc().kCompCtrlGain : Sc().kClampCtrlGain) = k;
  (comp ? Sc().bCompCtrlGain : Sc().bClampCtrlGain) = b;
  return true;
}

bool ControllerZero(bool comp) {
  BeginStep(comp ? "PCompCtrlZeroCorrection" : "PClampCtrlZeroCorrection", 255);
  double& field = comp ? Sc().PCompCtrlOffset : Sc().PClampCtrlOffset;
  // The search starts from the stored offset, and the field changes only on success, so a failure
  // keeps the earlier value.
  double v = field;
  const bool ok =
      comp ? VekoSelfTest::ZeroPCompCtrlOffset(v) : VekoSelfTest::ZeroPClampCtrlOffset(v);
  if (ok) field = v;
  return ok;
}

// The V-cel or V-comp residual with its offset at zero and the clamp off.
bool VZero(bool comp) {
  BeginStep(comp ? "VCompZeroCorrection" : "VcelZeroCorrection", 255);
  VekoSelfTest::RestState();
  if (comp)
    VekoControl::SetVcompOffset(0);
  else
    VekoControl::SetVcelOffset(0);
  SetClampSwitch(false);
  VekoClock::FlushAndWait(8);
  double& field = comp ? Sc().VcompZeroCorrection : Sc().VcelZeroCorrection;
  field = 0;
  // Both signals are read on the V-cel input; this bit chooses which of them arrives there.
  SetVcSourceBit(comp ? 1 : 0);
  if (comp)
    EnableVcomp();
  else
    EnableVcel();
  const double m = MeanOfTen(S().VcelAdc);
  // The clamp is switched back on once the reading is done, and the flush sends the command now
  // instead of leaving it for the next step.
  SetClampSwitch(true);
  VekoControl::FlushCommands();
  field = m;
  return true;
}

// Measures the residual current signal in two stages: the controller's offset is first adjusted
// until V-cel is near zero, then the mux reading that remains is taken as the correction.
bool IZero(bool comp) {
  BeginStep(comp ? "IcompZeroCorrection" : "IcelZeroCorrection", 255);
  VekoSelfTest::RestState();
  double& field = comp ? Sc().IcompZeroCorrection : Sc().IcelZeroCorrection;
  // Cleared before the measurement; if the nulling fails it stays 0, so no old correction survives
  // a failed step.
  field = 0;
  SetIC56Bit2Inv(true);
  SetIC711Bit0Inv(false);
  SetMux(comp ? 10 : 2);
  SetVcSourceBit(comp ? 1 : 0);
  if (comp) {
    SetCompCtrlOffsetDac(VoltsToDac12(0));
    SetCompCtrlTauPot(255);
    SetCompCtrlGainPot(255);
    // Mode 3 here and mode 2 of the clamp controller below write the same switch pattern, 13,
    // because the two setters number their modes differently.
    SetCompCtrlModeSwitch(3);
    SetCompCtrlSwitch(true);
  } else {
    SetClampCtrlOffsetDac(VoltsToDac12(0));
    SetClampCtrlTauPot(255);
    SetClampCtrlGainPot(255);
    SetClampCtrlModeSwitch(2);
    SetIC56Bit3(true);
  }
  VekoClock::FlushAndWait(1);
  if (comp) {
    EnableVcomp();
    VekoControl::SetVcompOffset(0);
  } else {
    EnableVcel();
    VekoControl::SetVcelOffset(0);
  }
  if (!NullOnVcel(comp ? &SetCompCtrlOffsetDac : &SetClampCtrlOffsetDac,
                  comp ? C().MinCompCtrlGain : C().MinClampCtrlGain))
    return false;
  if (comp)
    VekoControl::SetIcompOffset(0);
  else
    VekoControl::SetIcelOffset(0);
  field = MeanOfTen(S().MuxAdc);
  return true;
}

}  // namespace

const char* CurrentStep() { return gStep; }

void BeginStep(const char* name, int32_t high) {
  // The name is cut to high characters and then to the buffer; a null name counts as empty and a
  // negative limit as 0.
  const size_t n = std::min(std::strlen(name ? name : ""), size_t(std::max(high, 0)));
  std::memcpy(gStep, name ? name : "", std::min(n, sizeof gStep - 1));
  gStep[std::min(n, sizeof gStep - 1)] = 0;
  DebugLog::WriteLine(gStep, int32_t(std::strlen(gStep)));
}

bool ConfirmModelCell() {
  AmplAlert::Beep();
  const char* text =
      "Connect both probes (Cel and Pel) to Model Cell.\r\n"
      "Connect \"Ref\" of Pel to \"Ref\" of Model Cell.\r\n"
      "Connect \"Chassis\" of Model Cell to \"Chassis\" on front of Vesk40.\r\n"
      "Switch Cel and Pel to BATH.\r\n"
      "Switch Rm to 100k, and Cm to 100nF.";
  // Only the third button, Ok, lets the calibration begin; any other answer ends it.
  return AmplAlert::Choice(text, "Cancel", "", "Ok", 3) == 3;
}

// Finds the code at which the output seen through the mux is zero and stores its voltage in b,
// then measures the output at both ends of the code range to get the scale k. On failure b has
// already been replaced, but k has not.
bool CalibrateOffsetDac(const char* name, int32_t mux, void (*setDac)(uint16_t), double& b,
                        double& k) {
  BeginStep(name, 255);
  VekoSelfTest::RestState();
  SetIC711Bit0Inv(false);
  SetMux(mux);
  double x = 0;
  const bool converged = SearchCode(
      2,
      [&](double at) {
        // The DAC takes whole codes, so the fraction of the search value is dropped here, although
        // b is worked out from the unrounded x.
        setDac(uint16_t(std::trunc(at)));
        return VekoSelfTest::MeanVolts(S().MuxAdc, 0.02);
      },
      x);
  // Turns the code into volts: x = 2100 gives 0.525 - 0.512 = 0.013 V.
  b = Dac12ToVolts(0) + x / 4000;
  setDac(0);
  VekoClock::FlushAndWait(0.01);
  const double lo = VekoSelfTest::MeanVolts(S().MuxAdc, 0.02);
  setDac(4095);
  VekoClock::FlushAndWait(0.01);
  const double hi = VekoSelfTest::MeanVolts(S().MuxAdc, 0.02);
  const double span = hi - lo;
  // Written as a negated comparison so that a NaN span fails as well as one that is too small or
  // reversed.
  if (!converged || !(span >= 0.1)) return false;
  // Nominal range divided by measured range: a span of 1.0 V gives a factor of 1.024.
  k = 1.024 / span;
  return true;
}

bool VpelOffset() {
  return CalibrateOffsetDac("VpelOffset:", 3, &SetVpelOffsetDac, Sc().bVpelOffset,
                            Sc().kVpelOffset);
}
bool IcelOffset() {
  return CalibrateOffsetDac("IcelOffset:", 4, &SetIcelOffsetDac, Sc().bIcelOffset,
                            Sc().kIcelOffset);
}
bool IcompOffset() {
  return CalibrateOffsetDac("IcompOffset:", 11, &SetIcompOffsetDac, Sc().bIcompOffset,
                            Sc().kIcompOffset);
}
bool VcelOffset() {
  return CalibrateOffsetDac("VcelOffset:", 5, &SetVcelOffsetDac, Sc().bVcelOffset,
                            Sc().kVcelOffset);
}
bool VcompOffset() {
  return CalibrateOffsetDac("VcompOffset:", 12, &SetVcompOffsetDac, Sc().bVcompOffset,
                            Sc().kVcompOffset);
}

// Converts the time constant to a corner frequency and that to a code, then reports the time
// constant the rounded code really gives. With tau 1 ms, k 0.1 and b 0, the frequency is 159.15,
// the code 16 and the realised value about 0.995 ms. Note that b comes before k here, the reverse
// of Fit.
uint16_t StimFilterCode(double tau, double b, double k, double& realised) {
  const double f = 1 / (2 * kPi * tau);
  const uint16_t code = Dac8Code(k * f + b, 1);
  realised = 1 / (2 * kPi * (code - b) / k);
  return code;
}

bool StimFilter() {
  BeginStep("StimFilter", 255);
  VekoSelfTest::MeasureStimFilter();
  const double g0 = R().StimFilter[0].Gain.value;
  bool ok = true;
  for (int32_t i = 0; i <= 10; ++i) {
    // A bad corner does not end the loop, so the remaining positions are still stored before the
    // step fails. Position 0 must pass too, although the fit leaves it out.
    if (!(R().StimFilterFoQ[i].Fo.value > 0)) {
      ok = false;
      continue;
    }
    // Position 0 keeps its own gain and the others are multiplied by it: 0.98 at position 3 with
    // 0.99 at position 0 is stored as 0.9702.
    Sc().StimFilterGain[i] = i == 0 ? g0 : R().StimFilter[i].Gain.value * g0;
    Sc().StimFilterOffset[i] = R().StimFilter[i].Offset.value;
  }
  if (!ok) return false;
  float f[10], code[10];
  for (int32_t i = 1; i <= 10; ++i) {
    f[i - 1] = float(R().StimFilterFoQ[i].Fo.value);
    // The codes still in the record are the y values of the fit, so they may be replaced only
    // after it, in the loop below.
    code[i - 1] = float(Sc().StimFilterCode[i]);
  }
  double k = 0, b = 0;
  Fit(f, code, 10, k, b);
  if (!Finite(k, b)) return false;
  for (int32_t i = 1; i <= 10; ++i) {
    double realised = 0;
    Sc().StimFilterCode[i] = StimFilterCode(Sc().StimFilterTau[i], b, k, realised);
  }
  return true;
}

bool ClampCtrlTauOffset() { return TauOffset(false); }
bool CompCtrlTauOffset() { return TauOffset(true); }

bool ClampCtrlErrorAmp() {
  BeginStep("ClampCtrlErrorAmp", 255);
  VekoSelfTest::MeasureClampCtrlError();
  const VekoGON& e = R().ClampCtrlError;
  Sc().kClampCtrlError = e.Gain.value;
  Sc().bClampCtrlError = e.Offset.value;
  // Gain and offset are stored in either case; a gain that is zero, negative or NaN fails the
  // step.
  return e.Gain.value > 0;
}

bool ClampPCtrlGain() { return ControllerGain(false); }
bool CompPCtrlGain() { return ControllerGain(true); }
bool PClampCtrlZeroCorrection() { return ControllerZero(false); }
bool PCompCtrlZeroCorrection() { return ControllerZero(true); }

bool IcelProbeGain() {
  BeginStep("IcelProbeGain", 255);
  if (!VekoSelfTest::MeasureIcelProbeGain()) return false;
  Sc().IcelProbeGain = R().IcelProbeGain.value;
  return true;
}

bool IcelGain() {
  BeginStep("IcelGain", 255);
  VekoSelfTest::RestState();
  Sc().TestDacGain = VekoMeasure::TestDacGain();
  Sc().TestDacOffset = VekoMeasure::TestDacOffset();
  VekoControl::SetTestStim(2);
  VekoControl::SetIC616Mode(4);
  VekoControl::SetMuxChannel(9);
  const double sense = C().SenseResistance;
  // Sets one gain position, measures it and stores code and gain. The test amplitude falls as the
  // nominal gain rises, which keeps the expected output at about the same level for each position.
  // The returned value is the measured gain before the sense resistance is applied.
  auto measure = [&](int32_t i, bool secondStage, double factor) {
    uint16_t code = 0;
    double gain = 0;
    VekoControl::GainTableEntry(i, code, gain);
    Sc().GainCode[i] = int16_t(code);
    SetGainPot(code);
    SetGainRangeBit(secondStage);
    const double m =
        VekoSelfTest::SquareWaveGain(S().TestDac, S().MuxAdc, 7 * sense / gain, 5e-4) * factor;
    Sc().Gain[i] = m * sense;
    return m;
  };
  double m0 = 0, m3 = 0;
  for (int32_t i = 0; i <= 5; ++i) {
    const double m = measure(i, i > 2, 1);
    if (i == 0) m0 = m;
    if (i == 3) m3 = m;
  }
  // The largest gains would saturate the monitor: they are taken with the second stage off
  // and scaled by its gain as measured between indices 3 and 0.
  const double r = m3 / m0;
  for (int32_t i = 6; i <= 9; ++i) measure(i, false, r);
  return std::isfinite(r);
}

bool GainOffsets() {
  for (int32_t i = 0; i <= 9; ++i) {
    double g = 0, mux = 0, current = 0, g1 = 0, mux1 = 0, current1 = 0;
    if (!VekoMeasure::GainAndOffsets(i, g, mux, current, 0)) return false;
    if (!VekoMeasure::GainAndOffsets(i, g1, mux1, current1, 1)) return false;
    // Both measurements must succeed, but only the current from the first one is kept.
    Sc().GainOffset[i] = current;
  }
  return true;
}

// Fits a line from corner frequency to filter code for each of the two ranges, works out the codes
// of all 22 filter settings, and then measures gain and offset at each setting.
bool IcelFilter() {
  BeginStep("IcelFilter", 255);
  VekoSelfTest::MeasureIcelFilter();
  bool fitted = true;
  for (int32_t r = 0; r < 2 && fitted; ++r) {
    const double f0 = R().IcelFilterFoQ[r][0].Fo.value;
    const double f1 = R().IcelFilterFoQ[r][1].Fo.value;
    if (!(f0 > 0 && f1 > 0)) {
      fitted = false;
      break;
    }
    const float x[2] = {float(f0), float(f1)};
    // These are the filter codes that belong to the two corners. Corners of 1000 and 5000 give a
    // slope of 32 / 4000 = 0.008 and an offset of 0.
    const float y[2] = {8, 40};
    double k = 0, b = 0;
    Fit(x, y, 2, k, b);
    // Two equal corners give no line; its codes would all land in the middle of the range.
    if (!Finite(k, b)) {
      fitted = false;
      break;
    }
    Sc().kIcelFilterFreq[r] = k;
    Sc().bIcelFilterFreq[r] = b;
  }
  if (!fitted) {
    // Without two usable lines the table falls back to code 0, gain 1 and offset 0 for all
    // settings, and the step fails.
    for (int32_t l = 0; l <= 21; ++l) {
      Sc().IcelFilterCode[0][l] = Sc().IcelFilterCode[1][l] = 0;
      Sc().IcelFilterGain[l] = 1;
      Sc().IcelFilterOffset[l] = 0;
    }
    return false;
  }
  for (int32_t r = 0; r < 2; ++r)
    for (int32_t l = 0; l <= 21; ++l) {
      double realised = 0;
      Sc().IcelFilterCode[r][l] =
          int16_t(VekoControl::ScaledDac8(r, VekoControl::FilterFrequency(l), realised));
    }
  bool ok = true;
  for (int32_t l = 0; l <= 21; ++l) {
    double g = 0, o = 0;
    // A failed setting does not stop the loop; the rest are still measured and the failure is
    // reported at the end.
    if (!VekoMeasure::FilterGainAndOffset(l, g, o)) ok = false;
    Sc().IcelFilterGain[l] = g;
    Sc().IcelFilterOffset[l] = o;
  }
  return ok;
}

// Replaces the offsets that StimFilter stored and uses the codes it worked out, so it has to run
// after that step.
bool StimFilterOffsets() {
  static const double kTau[11] = {1e-6, 5e-5, 7e-5, 1e-4, 1.5e-4, 2e-4,
                                  3e-4, 5e-4, 7e-4, 1e-3, 3e-3};
  BeginStep("StimFilterOffsets", 255);
  VekoSelfTest::RestState();
  SetIC56Bit0Inv(false);
  SetIC56Bit2Inv(false);
  SetIC711Bit0Inv(false);
  SetMux(0);
  SetIC46Bit1Inv(true);
  SetClampCtrlModeSwitch(2);
  for (int32_t i = 0; i <= 10; ++i) {
    SetStimFilterBypass(i == 0);
    SetStimFilterPot(Sc().StimFilterCode[i]);
    Boards::SetDacVolts(S().StimDac, 0);
    // Three time constants leave about 5 percent of a step change unsettled. The wait follows the
    // position, from 3e-6 at the first to 9e-3 at the last.
    VekoClock::FlushAndWait(3 * kTau[i]);
    Sc().StimFilterOffset[i] = -VekoSelfTest::MeanVolts(S().MuxAdc, 0.02);
  }
  return true;
}

bool VpelZeroCorrection() {
  BeginStep("VpelZeroCorrection", 255);
  // Cleared first, so that nothing applied from the record during this step brings in the old
  // value.
  Sc().VpelZeroCorrection = 0;
  VekoSelfTest::RestState();
  SetIC711Bit0Inv(false);
  SetMux(1);
  VekoControl::SetVpelOffset(0);
  Sc().VpelZeroCorrection = MeanOfTen(S().MuxAdc);
  return true;
}

bool VcelZeroCorrection() { return VZero(false); }
bool VcompZeroCorrection() { return VZero(true); }
bool IcelZeroCorrection() { return IZero(false); }
bool IcompZeroCorrection() { return IZero(true); }

// Compares the same square wave at the mux and at the V-mon input, so the ratio is the gain of the
// filter between them. The controller offset found at the start is not stored, but the step ends
// if no zero is found.
bool VpelFilterGainAndOffset() {
  BeginStep("VpelFilterGainAndOffset", 255);
  VekoSelfTest::RestState();
  double v = 0;
  if (!VekoSelfTest::ZeroPClampCtrlOffset(v)) return false;
  SetIC711Bit0Inv(false);
  SetIC56Bit0Inv(false);
  SetIC56Bit2Inv(false);
  Boards::SetDacVolts(S().TestDac, 0);
  SetClampCtrlGainPot(255);
  SetClampCtrlTauPot(255);
  SetClampCtrlModeSwitch(2);
  SetIC56Bit3(true);
  EnableVcel();
  SetVcSourceBit(0);
  SetMux(1);
  const double gM = VekoSelfTest::SquareWaveGain(S().TestDac, S().MuxAdc, 0.03, 5e-4);
  const double gF = VekoSelfTest::SquareWaveGain(S().TestDac, S().VmonAdc, 0.03, 5e-4);
  const double gain = gF / gM;
  if (!std::isfinite(gain)) return false;
  Sc().VpelFilterGain = gain;
  Boards::SetDacVolts(S().TestDac, 0);
  VekoClock::FlushAndWait(5);
  // The filter's own offset is what remains of V-mon after the amplified input is taken away:
  // 0.025 V with a gain of 2 and 0.010 V at the mux leaves 0.005 V.
  Sc().VpelFilterOffset =
      VekoSelfTest::MeanVolts(S().VmonAdc, 0.02) - gain * VekoSelfTest::MeanVolts(S().MuxAdc, 0.02);
  return true;
}

bool FixupClampCtrlOffsets() {
  BeginStep("FixupClampCtrlOffsets", 255);
  VekoControl::SetTuneMode(true);
  VekoControl::ResetAndApply();
  double x = 0;
  const bool converged = SearchCode(
      1,
      [&](double at) {
        VekoControl::SetClampCtrlOffset(Dac12ToVolts(0) + at / 4000);
        VekoClock::Wait(0.05);
        // The sign is turned because a positive V-cel calls for a higher offset, as in NullOnVcel;
        // the search thus sees a reading that rises with x.
        return -VekoSelfTest::MeanVolts(S().VcelAdc, 0.2);
      },
      x);
  if (!converged) return false;
  const double d = Dac12ToVolts(0) + x / 4000;
  // The remaining error is added to the existing corrections, not put in their place. An end value
  // of 2068 adds 0.517 - 0.512 = 0.005 V to both the controller offset and the intercept of its
  // time-constant line.
  Sc().PClampCtrlOffset += d;
  Sc().bClampCtrlTauOffset += d;
  return true;
}

bool Calibrate() {
  if (!ConfirmModelCell()) return false;
  char msg[256] = {};
  const uint8_t init = VekoInit::InitDevice(true, false, msg, 255);
  // A scale failure is accepted here because the scales are set to defaults below and measured
  // anew.
  if (init != VekoInit::kOk && init != VekoInit::kScaleFailed) {
    AmplAlert::Beep();
    AmplAlert::Ok(msg);
    return false;
  }
  VekoControl::SetTuneMode(false);
  VekoScale::Defaults();
  const bool hasComp = S().CompElectrode;
  Sc().HasCompElectrode = hasComp ? 1 : 0;
  VekoSelfTest::MeasureMuxTransfer();
  Sc().MuxGain = R().MuxTransfer.Gain.value;
  Sc().MuxOffset = R().MuxTransfer.Offset.value;

  using Step = bool (*)();
  // The order matters: the filter codes and gains stored in this group are used by later steps.
  // The compensation steps in this list run even without a compensation electrode; only the two in
  // kComp depend on it.
  static const Step kFirst[] = {VpelOffset,
                                IcelOffset,
                                IcompOffset,
                                VcelOffset,
                                VcompOffset,
                                StimFilter,
                                ClampCtrlTauOffset,
                                ClampCtrlErrorAmp,
                                ClampPCtrlGain,
                                CompCtrlTauOffset,
                                CompPCtrlGain,
                                PClampCtrlZeroCorrection,
                                PCompCtrlZeroCorrection,
                                IcelProbeGain,
                                IcelGain,
                                GainOffsets,
                                IcelFilter};
  static const Step kCelOff[] = {StimFilterOffsets, VpelZeroCorrection, VcelZeroCorrection,
                                 IcelZeroCorrection};
  static const Step kComp[] = {VcompZeroCorrection, IcompZeroCorrection};
  // Stops at the first failing step, so the name in gStep is still that of the step to report.
  auto run = [](const Step* steps, size_t n) {
    for (size_t i = 0; i < n; ++i)
      if (!steps[i]()) return false;
    return true;
  };
  bool ok = run(kFirst, std::size(kFirst));
  if (ok) {
    Prompt("Switch Cel to OFF.");
    ok = run(kCelOff, std::size(kCelOff));
  }
  if (ok && hasComp) ok = run(kComp, std::size(kComp));
  if (ok) {
    Prompt("Switch Cel and Pel to ON, Rm to 100k and Cm to OFF!");
    ok = VpelFilterGainAndOffset();
  }
  if (ok) {
    Prompt("Switch Cel and Pel to BATH.");
    ok = FixupClampCtrlOffsets();
  }
  if (!ok) {
    char text[300];
    std::snprintf(text, sizeof text, "Calibration failed in %s", gStep);
    Prompt(text);
    return false;
  }
  VekoSelfTest::RestState();
  VekoScaleRec& sc = Sc();
  // The tag, serial number and date fields are cleared before copying, so a shorter text leaves no
  // remains of a longer one.
  std::memset(sc.Tag, 0, sizeof sc.Tag);
  std::memcpy(sc.Tag, VekoScale::kScaleTag, std::strlen(VekoScale::kScaleTag));
  sc.BoardKind = S().AdBoardType;
  std::memset(sc.SerialNumber, 0, sizeof sc.SerialNumber);
  std::memcpy(sc.SerialNumber, S().SerialNumber, strnlen(S().SerialNumber, 7));
  char date[32] = {};
  DateTime::DateTextYMD(VekoClock::Now(), date, int32_t(sizeof date) - 1, false, false);
  std::memset(sc.CalibrationDate, 0, sizeof sc.CalibrationDate);
  std::memcpy(sc.CalibrationDate, date, strnlen(date, sizeof sc.CalibrationDate - 1));
  // Applied last, when the record is complete, so the amplifier goes on with the new scales.
  VekoControl::ResetAndApply();
  Prompt("Calibration succeeded.");
  return true;
}

void InitModule() {
  static bool initialised = false;
  if (initialised) return;
  initialised = true;
  QUIBCache::InitModule();
  VekoProtocol::InitModule();
  VekoSelfTest::InitModule();
  DateTime::InitModule();
  DebugLog::InitModule();
}

}  // namespace VekoCalibrate
