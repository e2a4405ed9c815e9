/*
 * Compares the amplifier's live settings with those a lock-in calibration was made under, and
 * computes a calibration from a model of the recording path. Two shared records carry the state:
 * gParams holds the stored settings, gWorking the calibration in use, and callers change both
 * through the references handed out. EstimateCalibration fills gWorking with a result and the
 * settings behind it. CheckAmplifier later compares the live record with both records, clears
 * their validity flags when something differs, and may fall back from the measured to the
 * calculated calibration. Unset links fall back to defaults chosen where they are used.
 */
#include "amplifier/control/LockInAmpl.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "amplifier/control/ADInit.h"
#include "amplifier/control/AmplAlert.h"
#include "amplifier/control/KorvControl.h"
#include "amplifier/control/KorvStorage.h"
#include "amplifier/control/LockInAmplCalc.h"
#include "app/PState.h"
#include "base/LinkRegister.h"
#include "base/ServiceHooks.h"
#include "trees/StimRecords.h"

namespace LockInAmpl {
namespace {

bool gInit = false;
Params gParams;
Working gWorking;
Links gLinks;
// The latch limits the non-strict leak warning to one showing: 0 after it was shown, 1 again once
// CheckAmplifier finds leak compensation off.
uint8_t gLeakLatch = 1;   // 1 = armed
// Same scheme for the warning about Rs compensation without C-slow.
uint8_t gRsLatch = 1;

uint8_t AmplKind() { return gLinks.amplKind ? gLinks.amplKind() : PState::AmplKind(); }
uint8_t LockInState() { return gLinks.lockInState ? gLinks.lockInState() : 0; }

// C-slow compensation is on while a C-slow range is selected.
bool CSlowOn(const AmplSettingsRec& r) { return r.CSlowRange != 0; }

// The record counts amplifiers from 0, callers and messages from 1: a stored 0 gives 1.
int32_t AmplifierNumber(const AmplSettingsRec& r) { return r.AmplifierNumber + 1; }

const char* Filter1Name(int v) {
  switch (v) {
    case 0: return "Bessel 100 kHz";
    case 1: return "Bessel 30 kHz";
    case 2: return "Bessel 10 kHz";
    case 3: return "HQ 30 kHz";
    default: return "undefined";
  }
}

// Any value other than 0 and 2 reads as Butterworth, matching EstimateCalibration, which also
// takes the Butterworth formulas for all the rest.
const char* ResponseName(int v) { return v == 2 ? "Bypass" : v == 0 ? "Bessel" : "Butterworth"; }
const char* StimFilterName(int on) { return on ? "20 \xb5s" : " 2 \xb5s"; }

// Message fields of 56 characters.
void Line(char* out, const char* head, const char* value) {
  // The bound of 57 is 56 characters plus the terminator, so the target must hold 57 bytes; longer
  // text is cut off.
  std::snprintf(out, 57, "%s%s", head, value);
}

}  // namespace

Params& params() { return gParams; }
Working& working() { return gWorking; }
Links& links() { return gLinks; }
QG_LINK_TABLE("LockInAmpl", &links(),
              amplKind, lockInState, recompute, monitorAd, cSlowOff, checkChannel,
              amplifierState);

void InitModule() {
  // Later calls must leave the latches alone: CheckAmplifier calls this on each run, and re-arming
  // there would repeat the warnings every time.
  if (gInit)
    return;
  gInit = true;
  gLeakLatch = gRsLatch = 1;
}

// Re-arms both warnings in either case. With defaults it also puts back the initial values of the
// Korv fields, while gWorking and the stored attenuation and phase stay as they are.
void ResetCalibratedSettings(bool withDefaults) {
  gLeakLatch = gRsLatch = 1;
  if (!withDefaults)
    return;
  Params& p = gParams;
  p.KorvF2Bandw = 2300.0;
  p.KorvF2Freq = 3000.0;
  p.KorvStimFiltOn = 0;
  p.KorvAmpl = 0;
  p.KorvF2Resp = 0;
  p.KorvF1 = 0;
  p.KorvMux = 5;
  p.KorvGain = 0;
}

// The new mode is stored first and taken back after the message, so a refused mode 2 is visible in
// gParams while the box is open. Mode 0, which Report sets, cannot be refused.
void SetMode(uint8_t mode) {
  const uint8_t previous = gParams.LMode;
  gParams.LMode = mode;
  if (AmplKind() != 0 && mode == 2) {
    AmplAlert::Beep();
    AmplAlert::Ok("This mode can be used only with the KORV4/KORV5 amplifiers");
    gParams.LMode = previous;
  }
}

// Copies the stored calibration into the working one but leaves MeasuredValid and CalculatedValid
// alone; setting those is up to the caller.
void LoadCalibration() {
  const Params& p = gParams;
  Working& w = gWorking;
  w.Attenuation = p.IntAttenuation;
  w.Phase = p.IntPhase;
  w.Cycle = p.Cycle;
  w.Interval = p.Interval;
  w.ReadChannel = p.ReadChannel;
  w.F2Bandw = p.KorvF2Bandw;
  w.F2Freq = p.KorvF2Freq;
  w.StimFiltOn = p.KorvStimFiltOn;
  w.Ampl = p.KorvAmpl;
  w.F2Resp = p.KorvF2Resp;
  w.F1 = p.KorvF1;
  w.Mux = p.KorvMux;
  w.Gain = p.KorvGain;
}

// CheckAmplifier compares the live record with the filter settings kept here, so this belongs to
// the moment a calibration is taken. For amplifier kinds other than 0 nothing is stored.
void StoreCalibratedSettings(const AmplSettingsRec& live) {
  if (AmplKind() != 0)
    return;
  Params& p = gParams;
  p.KorvMux = live.Mux;
  p.KorvF1 = live.Filter1;
  p.KorvAmpl = live.AmplifierNumber;
  p.KorvF2Resp = live.Filter2Kind;
  p.KorvF2Bandw = live.Filter2Bandwidth;
  p.KorvF2Freq = live.Filter2Frequency;
  p.KorvStimFiltOn = live.StimFilter;
}

// Kinds other than 0 pass without a check. C-slow is dealt with before the channel test, so a
// false result for the wrong channel can leave C-slow already switched off.
bool PrepareMeasuredCalibration(AmplSettingsRec& live) {
  if (AmplKind() != 0)
    return true;
  if (CSlowOn(live)) {
    AmplAlert::Beep();
    if (!AmplAlert::YesNo("C-slow must be off. Turn C-slow off and continue ?", true))
      return false;
    // Without the link only the record's range is set to 0, which is what CSlowOn tests.
    if (gLinks.cSlowOff)
      gLinks.cSlowOff();
    else
      live.CSlowRange = 0;
  }
  // Without the link, -1 stands for no monitor channel; it passes only if the record itself holds
  // -1 for a current monitor.
  const int32_t ad = gLinks.monitorAd ? gLinks.monitorAd() : -1;
  if (ad == Imon2(live) || ad == Imon1(live))
    return true;
  AmplAlert::Beep();
  AmplAlert::Ok("Please select \"IMON1\" or \"IMON2\"!");
  return false;
}

void ReadChannelName(const AmplSettingsRec& r, int32_t channel, char* text, int32_t bound) {
  if (channel == Imon2(r))
    std::snprintf(text, bound, "Imon2");
  else if (channel == Imon1(r))
    std::snprintf(text, bound, "Imon1");
  else
    std::snprintf(text, bound, "AD-%d", channel);
}

int32_t SelectedAmplifier(const AmplSettingsRec& r) { return AmplifierNumber(r); }

// Comparing whole hundreds keeps small differences in the stored doubles from counting as a
// changed filter: 2260 and 2340 both give 23, while 2350 rounds up to 24.
int32_t BandwidthHundreds(double hz) { return static_cast<int32_t>(std::lround(hz / 100.0)); }

// The mode is already 0 when the box opens. A strict caller keeps its mode and has to act on its
// own false result.
void Report(const char* text, bool strict) {
  if (!strict)
    SetMode(0);
  AmplAlert::Beep();
  AmplAlert::Ok(text);
}

// In a non-strict check a measured calibration gives way to the calculated one. CalculatedValid is
// cleared with it, because an earlier estimate may belong to other settings and has to be made
// again.
void ReportMismatch(const char* title, const char* selected, const char* calibrated, bool strict) {
  const char* note = "";
  if (!strict && gParams.Calibration != 2) {
    gParams.Calibration = 1;
    gWorking.CalculatedValid = false;
    note = "Calculated Calibration is used!";
  }
  AmplAlert::Beep();
  AmplAlert::Big(title, selected, calibrated, note);
}

// Strict refuses on each violation; non-strict warns once and goes on, except for the C-slow
// conflict in mode 3, which fails both ways. The number is 1-based like SelectedAmplifier's
// result.
bool CheckAmplifier(const AmplSettingsRec& r, int32_t channel, bool strict, int32_t number) {
  InitModule();
  Params& p = gParams;
  Working& w = gWorking;
  // A different amplifier brings the warnings back even when their latches are spent, since the
  // user has not seen them for this one.
  const bool changed = number != AmplifierNumber(r);
  if (p.LMode == 3 && CSlowOn(r)) {
    Report("CSlow must be off for LockIn-\"Oncell\" mode!", strict);
    return false;
  }
  // The strict path returns before touching the latch, so a strict check does not use up the
  // non-strict warning.
  if (r.GLeak != 0.0) {
    if (strict) {
      Report("KORV Leak compensation cannot be used with the LockIn!", strict);
      return false;
    }
    if (gLeakLatch || changed) {
      Report("KORV Leak compensation should not be used with the LockIn!", strict);
      gLeakLatch = 0;
    }
  } else {
    gLeakLatch = 1;
  }
  // Rs compensation counts as a conflict only while C-slow is off; with C-slow on, the else branch
  // re-arms the warning.
  if (!CSlowOn(r) && r.RsOn) {
    if (strict) {
      Report("KORV Rs-Comp should not be used with CSlow off!", strict);
      return false;
    }
    if (gRsLatch || changed) {
      Report("KORV Rs-Comp should not be used with CSlow off!", strict);
      gRsLatch = 0;
    }
  } else {
    gRsLatch = 1;
  }
  if (p.LMode == 2 && LockInState() != 0 && !CSlowOn(r) && strict) {
    Report("Please perform an AutoCSlow Calibration first!", strict);
    return false;
  }
  // When m holds, differences in filter 1 and in the stimulus filter are ignored, both for the
  // estimate and for the mismatch report.
  const bool m = channel == Imon2(r) && r.Mux == 11;
  const bool sameF1 = r.Filter1 == w.F1 && r.StimFilter == w.StimFiltOn;
  const bool sameBw = BandwidthHundreds(r.Filter2Bandwidth) == BandwidthHundreds(w.F2Bandw);
  // Marks the estimate stale when a setting it was computed from has changed. These tests use
  // gWorking, where EstimateCalibration noted its settings. Filter 2 counts only on IMON2, because
  // the model leaves it out for IMON1: a bandwidth going from 2300 to 5000 Hz there does not make
  // the estimate stale.
  if (p.Calibration == 1) {
    if (channel != w.ReadChannel)
      w.CalculatedValid = false;
    else if (sameF1 && r.Filter2Kind == w.F2Resp && sameBw && r.GainRange != w.Gain)
      w.CalculatedValid = false;
    else if (sameF1 && (r.Filter2Kind != w.F2Resp || !sameBw) && w.ReadChannel == Imon2(r))
      w.CalculatedValid = false;
    else if (!sameF1 && !m)
      w.CalculatedValid = false;
  }
  char title[57] = {}, sel[57] = {}, cal[57] = {};
  const bool imon2 = channel == Imon2(r);
  bool differs = true;
  // From here the comparison is with the stored settings in gParams. The first difference found
  // ends the chain, so one box names one setting even if several differ.
  if (channel != p.ReadChannel) {
    char a[16], b[16];
    ReadChannelName(r, channel, a, sizeof a);
    ReadChannelName(r, p.ReadChannel, b, sizeof b);
    Line(title, "LockIn ERROR in Read Channel. ", "");
    Line(sel, "Selected Read Channel:    ", a);
    Line(cal, "Calibrated Read Channel: ", b);
  } else if (r.Filter1 != p.KorvF1 && !m) {
    Line(title, "LockIn ERROR in Filter 1 Setting. ", "");
    Line(sel, "Selected Setting:    ", Filter1Name(r.Filter1));
    Line(cal, "Calibrated Setting: ", Filter1Name(p.KorvF1));
  } else if (r.StimFilter != p.KorvStimFiltOn && !m) {
    Line(title, "LockIn ERROR in Stim Filter Time Constant. ", "");
    Line(sel, "Selected Time Constant:    ", StimFilterName(r.StimFilter));
    Line(cal, "Calibrated Time Constant: ", StimFilterName(p.KorvStimFiltOn));
  } else if (r.Filter2Kind != p.KorvF2Resp && imon2) {
    Line(title, "LockIn ERROR in Filter 2 Response. ", "");
    Line(sel, "Selected Response:    ", ResponseName(r.Filter2Kind));
    Line(cal, "Calibrated Response: ", ResponseName(p.KorvF2Resp));
  } else if (BandwidthHundreds(r.Filter2Bandwidth) != BandwidthHundreds(p.KorvF2Bandw) && imon2) {
    // Shown in kHz with one decimal and one leading blank below 10 kHz (" 2.3").
    char a[24], b[24];
    std::snprintf(a, sizeof a, "%4.1f kHz", BandwidthHundreds(r.Filter2Bandwidth) / 10.0);
    std::snprintf(b, sizeof b, "%4.1f kHz", BandwidthHundreds(p.KorvF2Bandw) / 10.0);
    Line(title, "LockIn ERROR in Filter 2 Bandwidth. ", "");
    Line(sel, "Selected Bandwidth:    ", a);
    Line(cal, "Calibrated Bandwidth: ", b);
  } else {
    differs = false;
  }
  // A difference voids the measured calibration whichever kind is selected, but it is shown only
  // while the measured one is in use.
  if (differs) {
    w.MeasuredValid = false;
    if (p.Calibration == 0)
      ReportMismatch(title, sel, cal, strict);
  }
  // ReportMismatch may just have changed Calibration from 0 to 1, so a non-strict mismatch returns
  // true and the strict one false. A stale estimate does not fail the check; callers see it in
  // CalculatedValid.
  return p.Calibration == 1 || p.Calibration == 2 || w.MeasuredValid;
}

namespace {
// The head stage's phase slope (degrees per hertz) by phase-model selector and gain range.
double StageSlope(const AmplSettingsRec& r, uint8_t phaseModel) {
  static const double kSlope[4][3] = {
      {0, -0.0008, -0.0016}, {-0.0007, -0.0005, -0.0018}, {-0.0024, -0.0009, -0.0016}, {-0.0005, -0.0015, -0.0028}};
  const int row = (phaseModel >= 1 && phaseModel <= 3) ? phaseModel - 1 : 3;
  return r.GainRange <= 2 ? kSlope[row][r.GainRange] : 0.0;
}
}  // namespace

// A slope of -0.0009 degrees per hertz gives 57.296 / 0.0009, about 63.7 kHz, so
// EstimateCalibration refuses from about 6.4 kHz on.
double EstimateStageCorner(const AmplSettingsRec& r, uint8_t phaseModel) {
  const double s = StageSlope(r, phaseModel);
  return s != 0.0 ? 360.0 / (6.283185307179585 * std::fabs(s)) : 0.0;
}

// All refusals come before the first write to gWorking, so a failed call leaves the previous
// estimate and its validity flag in place.
bool EstimateCalibration(const AmplSettingsRec& r, const EstimateInput& in) {
  InitModule();
  if (r.Mode == 3) {
    gParams.Calibration = 0;
    AmplAlert::Beep();
    AmplAlert::Ok("You can use the Internal Calibration only with the KORV4/KORV5 amplifiers");
    return false;
  }
  if (in.inputKind != 1) {
    AmplAlert::Beep();
    AmplAlert::Ok("You must use a trace with an analog ADC as input trace");
    return false;
  }
  // Filter 2 enters the model only on IMON2. The tests below are written as !(x > 0) so that a NaN
  // is refused along with zero and negative values.
  const bool imon2 = in.inputAd == Imon2(r);
  // The model divides by the period, the sample interval and (on IMON2) the filter-2
  // frequency: without them no estimate, rather than a NaN calibration.
  if (!(in.sinePeriod > 0.0) || !(in.sampleInterval > 0.0) || (imon2 && !(r.Filter2Frequency > 0.0))) {
    ServiceHooks::Get().writeError(" ## LockIn: no calibration estimate without sine period, sample interval"
                                   " and filter-2 frequency. ## ");
    return false;
  }
  double tau1, tau2, tau3;
  // A nonzero second correction means the record brings its own set; otherwise the values come
  // from the board kind. tau1 enters the phase as a plain time shift, tau2 and tau3 as first-order
  // lags.
  if (r.AdCorrections[1] != 0.0) {
    tau1 = r.AdCorrections[0], tau2 = r.AdCorrections[1], tau3 = r.AdCorrections[2];
  } else {
    int32_t kind = r.AdBoardKind;
    // An unknown board is logged and treated as kind 3, so the estimate still goes ahead.
    if (kind < 3 || kind > 5) {
      ServiceHooks::Get().writeError("ADInit.GetCorrections() - unknown AD-board.");
      kind = 3;
    }
    double sign = 1.0;
    ADInit::GetCorrections(kind, tau1, tau2, tau3, sign);
  }
  const double T = in.sinePeriod;
  const double F = 1.0 / T;
  const double omega = 6.283185307179585 / T;

  // Near and beyond filter 2's corner the filter takes most of the current away and turns it by
  // more than the remaining error of its model (and of its corner): the estimate there would be
  // a number, not the path. Refused, naming the sine and the corner, rather than computed.
  if (imon2 && r.Filter2Kind != 2 && F >= EstimateCornerFraction(r.Filter2Kind) * r.Filter2Frequency) {
    // For a 3000 Hz corner the limit is 2700 Hz with the Bessel response and 1500 Hz with
    // Butterworth.
    if (!in.quiet) {
      char text[256];
      std::snprintf(text, sizeof text,
                    "The Calculated Calibration cannot be used at %.0f Hz: the sine lies near or above the"
                    " filter-2 corner of %.0f Hz. Use a Measured Calibration or a higher filter-2 corner.",
                    F, r.Filter2Frequency);
      AmplAlert::Beep();
      AmplAlert::Ok(text);
    }
    return false;
  }
  // The head stage's own bandwidth, which the slope below takes as phase alone: where its loss
  // would exceed what the estimate promises, refused in the same way, naming its corner.
  const double stageCorner = EstimateStageCorner(r, in.phaseModel);
  // With phaseOnly set the attenuation is still computed and stored below, but without the head
  // stage's loss.
  if (!in.phaseOnly && stageCorner > 0.0 && F >= kEstimateStageFraction * stageCorner) {
    if (!in.quiet) {
      char text[256];
      std::snprintf(text, sizeof text,
                    "The Calculated Calibration cannot be used at %.0f Hz: the head stage's bandwidth (its"
                    " corner of %.0f Hz at this gain) takes more of the current there than the estimate"
                    " corrects. Use a Measured Calibration.",
                    F, stageCorner);
      AmplAlert::Beep();
      AmplAlert::Ok(text);
    }
    return false;
  }
  // These settings are what CheckAmplifier later tests the estimate against; a new model input
  // needs its copy here and a test there.
  Working& w = gWorking;
  w.Interval = in.sampleInterval;
  w.Cycle = T;
  w.ReadChannel = in.inputAd;
  w.Ampl = r.AmplifierNumber;
  w.Mux = r.Mux;
  w.F1 = r.Filter1;
  w.F2Freq = r.Filter2Frequency;
  w.F2Bandw = r.Filter2Bandwidth;
  w.F2Resp = r.Filter2Kind;
  w.StimFiltOn = r.StimFilter;

  // The stimulus filter is modelled as two equal poles with this time constant in seconds, hence
  // L(g) twice in A and the doubled degree factor in P.
  const double g = r.StimFilter ? 1.05e-5 : 5.000000000000001e-7;
  const bool korv4 = r.TypeCode == 2;
  double k, q1, q2, th;
  // Values for StagePhase and StageGain: a resistance, two capacitances and an extra lag in
  // seconds. Setting 2 puts the section's natural frequency at 1 / (2 pi * 16000 * sqrt(5.2e-10 *
  // 1e-9)), about 13.8 kHz. Phase model 3 does not use them.
  switch (r.Filter1) {
    case 0: k = 10000, q1 = 7.2e-11, q2 = 1e-10, th = 0; break;
    case 1: k = 10000, q1 = 2e-10, q2 = 4.7e-10, th = korv4 ? 1.5e-6 : 2.5e-6; break;
    case 2: k = 16000, q1 = 5.2e-10, q2 = 1e-9, th = 1e-5; break;
    default: k = 12000, q1 = 8.3e-11, q2 = 1.82e-9, th = korv4 ? 1.5e-6 : 2.5e-6; break;
  }
  double phiF2 = 0.0, gF2 = 1.0;
  // A bypassed filter 2 is not in the current's path: it adds no phase and no attenuation.
  if (imon2 && r.Filter2Kind != 2) {
    const double x = F / r.Filter2Frequency;
    if (r.Filter2Kind == 0)
      phiF2 = LockInCalc::Bessel4Phase(x), gF2 = LockInCalc::Bessel4Gain(x);
    else
      phiF2 = LockInCalc::Butterworth4Phase(x), gF2 = LockInCalc::Butterworth4Gain(x);
    // At 1 kHz this takes 5 degrees off the filter's lag and so raises P by 5 degrees.
    if (in.delaySelector < 2)
      phiF2 -= 0.005 * F;
  }
  // Samples per sine period, kept fractional: 1 ms at 20 us gives 50. The factors scale it for the
  // tagged records, and a zero factor2 leaves it unscaled instead of dividing by zero.
  double points = T / in.sampleInterval;
  if (r.Tag[5] == '8' && in.factor2 != 0)
    points = T / in.sampleInterval * in.factor1 / in.factor2;
  double phiH, gH;
  if (in.phaseModel == 3) {
    // The headstage's own filter-1 circuit: type 3, 1, "other" and 2 for filter 1 settings 0, 1,
    // 2 and 3.
    static const int kType[4] = {3, 1, 0, 2};
    // Settings above 3 are clamped to the last entry, and option Y makes a difference only for
    // type 2.
    LockInCalc::Filter1Response(F, kType[r.Filter1 < 3 ? r.Filter1 : 3], KorvControl::IsOptionY(), phiH, gH);
  } else {
    phiH = LockInCalc::StagePhase(k, q1, q2, th, F);
    gH = LockInCalc::StageGain(k, q1, q2, th, F);
  }
  const double s = StageSlope(r, in.phaseModel);
  const double c = r.TypeCode == 2 ? -2.0 : r.TypeCode == 4 ? -3.0 : 0.0;
  // Gain of a first-order pole at the sine's frequency; a tau of 0 gives 1.
  auto L = [omega](double tau) { return 1.0 / std::sqrt(1.0 + (omega * tau) * (omega * tau)); };
  // Each sample is taken as the mean over its interval, which costs sin(pw) / pw in amplitude and
  // half a sample in phase: 50 points give 0.9993 and 3.6 degrees.
  const double pw = M_PI / points;
  const double A = gF2 * gH * L(g) * L(g) * L(tau3) * L(tau2) * std::sin(pw) / pw;
  // Lags are subtracted from a full turn and time offsets added as degrees: 10 us at 1 kHz is 3.6
  // degrees. The result is not folded back into 0 to 360.
  const double P = 360.0 - phiH - phiF2 - 180.0 / points - 114.5915590261647 * std::atan(omega * g) -
                   57.29577951308233 * std::atan(omega * tau3) - 57.29577951308233 * std::atan(omega * tau2) +
                   57.29577951308233 * omega * (in.inputTimeOffset - in.stimTimeOffset + tau1) + s * F + c;
  w.Attenuation = A;
  w.Phase = P;
  w.CalculatedValid = true;
  w.Gain = r.GainRange;
  if (gParams.WriteFlag) {
    const ServiceHooks::Table& n = ServiceHooks::Get();
    n.writeLn();
    n.writeLine("         Calculated LockIn Calibration:");
    n.writeString("  Est. Int. Phase:");
    n.writeFixed(P, 6, 1);
    n.writeChar('\xb0');
    n.writeString("   Est. Att.:");
    n.writeFixed(A, 6, 3);
    n.writeLn();
  }
  return true;
}

namespace {

// Without the link, a missing input or a cleared flag passes. The number 0 matches no 1-based
// amplifier, which has no effect on a strict check.
bool CheckOne(TreeNodeRef sequence, TreeNodeRef lockIn, TreeNodeRef input, const AmplSettingsRec& r, bool checkFlag) {
  if (gLinks.checkChannel)
    return gLinks.checkChannel(sequence, lockIn, input, r, checkFlag, true, 0);
  if (!checkFlag || !input)
    return true;
  return CheckAmplifier(r, static_cast<const Stim::ChannelRec*>(input)->adChannel, true, 0);
}

}  // namespace

// With a single amplifier, type codes below 2 pass the built-in check untested. With several, an
// amplifier without a record or not connected to the input channel is skipped, so an input that
// belongs to none of them passes.
bool CheckAmplifiers(TreeNodeRef sequence, TreeNodeRef lockIn, TreeNodeRef input, const AmplSettingsRec& live) {
  if (live.MultiAmplifier == 0)
    return CheckOne(sequence, lockIn, input, live, live.TypeCode >= 2);
  const auto* in = static_cast<const Stim::ChannelRec*>(input);
  for (int32_t a = 0; a < live.AmplifierCountCopy; ++a) {
    const AmplSettingsRec* r = gLinks.amplifierState ? gLinks.amplifierState(a) : KorvStorage::GetAmplifier(a);
    if (!r || !in || in->adMode != Stim::AnalogInput)
      continue;
    if ((in->adChannel == Imon2(*r) || in->adChannel == Imon1(*r)) && !CheckOne(sequence, lockIn, input, *r, true))
      return false;
  }
  return true;
}

// The record is not const because the older models get RsOn cleared in it. Resetting out first
// keeps trace values from an earlier call from surviving.
void AmplifierInputs(AmplSettingsRec& r, Inputs& out) {
  out = Inputs{};
  out.modelFlag = r.TypeCode >= 2;
  if (r.TypeCode <= 1) {
    out.rsFraction = 1.0;
    out.secondValue = 0.0;
    r.RsOn = 0;
    out.cSlowOn = out.rsCompOn = false;
    if (gLinks.recompute && gLinks.recompute()) {
      out.traceValue1 = 0.0;
      out.traceValue2 = 1e-15;
    }
    return;
  }
  // The fraction is copied even while Rs compensation is off, so readers have to look at rsCompOn
  // before using it.
  out.rsFraction = r.RsFraction;
  out.secondValue = r.ControlValueD;
  out.cSlowOn = CSlowOn(r);
  out.rsCompOn = r.RsOn != 0;
}

}  // namespace LockInAmpl
