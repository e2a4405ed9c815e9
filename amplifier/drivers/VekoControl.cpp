/*
 * Holds the amplifier's setting in one file-wide record and turns control values into register
 * words. A setter for a physical value computes a code from the calibration, hands it to VekoBoard
 * and stores the value that code stands for, so the record shows the quantised setting and not the
 * request. Some changes run on into a dependent control: a new controller mode or tau resends the
 * controller offset, a new stimulus filter the holding. ApplyState replays the record in a fixed
 * order and flushes; after single setters the caller flushes. While TuneMode is set, the holding
 * setters change the record but not the DA.
 */
#include "amplifier/drivers/VekoControl.h"

#include <cmath>
#include <cstring>

#include "acquisition/Boards.h"
#include "amplifier/drivers/VekoBoard.h"
#include "amplifier/drivers/VekoScale.h"
#include "base/Runtime.h"
#include "interfaces/QUIBCache.h"

namespace VekoControl {
namespace {

VekoStateRec gState{};
MeasureSettings gMeasure;

constexpr double kFilterHz[22] = {1,    2,    3,    5,    7,    10,   20,   30,
                                  50,   70,   100,  200,  300,  500,  700,  1000,
                                  2000, 3000, 5000, 7000, 10000, 20000};
// Entry i is the exclusive upper limit of filter code i. For 1200 Hz the first larger entry is
// 1500 at index 15, so code 15 (1000 Hz) is chosen.
constexpr double kFilterThreshold[21] = {1.5,  2.5,  4,    6,    8,    15,   25,
                                         40,   60,   80,   150,  250,  400,  600,
                                         800,  1500, 2500, 4000, 6000, 8000, 15000};
// Codes per unit of tau. A tau of 0.005 gives 128 ahead of Dac8Code, and dividing a code by the
// same factor gives the tau back.
constexpr double kTauSteps = 25600;

VekoStateRec& S() { return gState; }
VekoScaleRec& Sc() { return VekoScale::Scale(); }
VekoScale::Constants& C() { return VekoScale::Consts(); }

// Until the hardware is initialised (and after a shut-down) the record changes alone.
void OutputHolding(double volts) {
  // A calibration that yields no finite scale must not drive the stimulus output.
  if (VekoBoard::WritesEnabled() && std::isfinite(volts)) Boards::SetDacVolts(S().StimDac, volts);
}

// The gain sits in the divisor, so a small gain needs a large code; the floor keeps a zero or tiny
// request from blowing the quotient up. With k 100, b 0 and g 3 the quotient is 33.3; if the code
// becomes 33, the realised gain is 100 / 33 = 3.03, and that is what callers store.
uint16_t GainCode(double g, double minimum, double k, double b, double& realised) {
  if (g < minimum) g = minimum;
  const uint16_t code = VekoBoard::Dac8Code(b + k / g, 1);
  realised = k / (code - b);
  return code;
}

uint16_t TauCode(double t) { return VekoBoard::Dac8Code(kTauSteps * t, 1); }

}  // namespace

VekoStateRec& State() { return gState; }
MeasureSettings& Measure() { return gMeasure; }

// Codes outside the table take its ends: -3 gives 1 Hz and 40 gives 20000 Hz.
double FilterFrequency(int32_t code) {
  if (code < 0) code = 0;
  return code > 21 ? 20000 : kFilterHz[code];
}

// The comparison is strict, so 1.5 Hz already takes code 1 (2 Hz). Zero and negative values give
// code 0; a NaN fails each comparison and ends at 21.
int32_t FilterCode(double hz) {
  for (int32_t code = 0; code < 21; ++code)
    if (hz < kFilterThreshold[code]) return code;
  return 21;
}

// The scale table's factor comes without the sense resistance, which is multiplied in here.
void GainTableEntry(int32_t index, uint16_t& code, double& gain) {
  double factor = 0;
  VekoScale::GainTableEntry(index, code, factor);
  gain = factor * C().SenseResistance;
}

// The record is zeroed before the defaults go in, so BoardSupported is 0 when StateDefaults picks
// MuxAdc and the result is channel 18. Code that sets BoardSupported later must choose MuxAdc
// again.
void Reset() {
  gMeasure = MeasureSettings();
  std::memset(&gState, 0, sizeof gState);
  StateDefaults();
  gState.CompElectrode = false;
}

// Leaves BoardSupported and CompElectrode as they are, and reads the former for MuxAdc, so it can
// be called again once the board is known. Only the record changes; ApplyState carries it to the
// hardware.
void StateDefaults() {
  VekoStateRec& s = S();
  std::memset(s.Tag, 0, sizeof s.Tag);
  std::memcpy(s.Tag, VekoScale::kScaleTag, 7);
  std::memset(s.AmplName, 0, sizeof s.AmplName);
  std::memcpy(s.AmplName, "Vesk", 4);
  std::memset(s.CalibrationDate, 0, sizeof s.CalibrationDate);
  std::memset(s.SerialNumber, 0, sizeof s.SerialNumber);
  s.Revision = 'A';
  s.StimDac = 3;
  s.LeakDac = 10;
  s.TestDac = 10;
  s.VmonAdc = 4;
  s.VcelAdc = 6;
  s.ImonAdc = 5;
  s.MuxAdc = s.BoardSupported ? 7 : 18;
  s.StatusDigIn = 17;
  s.CommandDigOut = 9;
  s.HoldingVoltage = 0;
  s.HoldingCurrent = 0;
  ControlDefaults();
}

// Touches neither the two holding values nor the channel numbers, so ResetAndApply keeps the
// holding. The minimum controller gain comes from the calibration constants, which must therefore
// be in place first.
void ControlDefaults() {
  VekoStateRec& s = S();
  s.ClampActive = true;
  s.TuneMode = true;
  s.HighVoltage = false;
  s.VoltageClamp = false;
  s.ClampCtrlMode = 1;
  s.HoldScale = 10;
  s.HoldOffset = 0;
  s.VmonScale = 100;
  s.StimFilter = 5;
  s.StimFilterOffset = 0;
  s.StimFilterTau = 0;
  s.VpelOffset = s.VcelOffset = s.IcelOffset = s.VcompOffset = s.IcompOffset = 0;
  s.VcelEnabled = true;
  s.PClampCtrlOffset = s.PIClampCtrlOffset = 0;
  s.ClampCtrlTau = 0.01;
  s.ClampCtrlGain = s.ClampCtrlGainSent = C().MinClampCtrlGain;
  s.CompCtrlMode = 0;
  s.PCompCtrlOffset = s.PICompCtrlOffset = 0;
  s.CompCtrlGain = 1;
  s.CompCtrlTau = 0.01;
  s.CompScale = 1;
  s.CompScaleOffset = 0;
  s.CompSource = 1;
  s.IC616Mode = 0;
  s.CurrentFilterRange = 0;
  s.CurrentFilter = 15;
  s.CurrentFilterHz = FilterFrequency(15);
  s.CurrentFilterOffset = 0;
  s.Gain = 1;
  s.VmonOffset = 0;
  s.TestStim = 4;
  s.Mux = 10;
  s.VcSource = 0;
  s.IC56Bit1 = false;
  s.LeakInput = false;
  s.Rpel = s.Rcel = s.Rcomp = 0;
  s.GainIndex = 3;
  ClearStatus();
}

void ClearStatus() {
  VekoStateRec& s = S();
  s.VpelZeroed = s.VcelZeroed = s.IcelZeroed = s.VcompZeroed = s.IcompZeroed = 0;
  s.RpelValid = s.RcelValid = s.RcompValid = 0;
}

void ResetAndApply() {
  ControlDefaults();
  ApplyState();
}

void FlushCommands() { QUIBCache::Flush(); }

// A second call returns at once. Afterwards OutputHolding leaves the DA alone and ReadStatus
// yields 0.
void ShutDown() {
  if (!VekoBoard::WritesEnabled()) return;
  VekoBoard::InitHardware(false);
  VekoBoard::SetWritesEnabled(false);
}

// With writes disabled the word is 0, which reads as no high voltage and clamp-off not engaged.
uint16_t ReadStatus() {
  return VekoBoard::WritesEnabled() ? Boards::ReadDigitalChannel(S().StatusDigIn) : 0;
}

// Bit 9 (0x0200) reports high voltage. It can only clear VcelEnabled: when the bit drops again the
// flag stays false until EnableVcel or ControlDefaults sets it.
void TakeStatus(uint16_t word) {
  S().HighVoltage = (word & (1u << 9)) != 0;
  if (S().HighVoltage) S().VcelEnabled = false;
}

bool ClampOffEngaged(uint16_t word) { return (word & (1u << 10)) != 0; }

bool SetClampActive(bool on) {
  bool result = false;
  if (on) {
    // Mode 1 is left for mode 0 while the switch turns on. SetClampCtrlMode overwrites the
    // recorded mode, so the way back names mode 1 explicitly.
    if (S().ClampCtrlMode == 1) {
      SetClampCtrlMode(0);
      VekoBoard::SetClampSwitch(true);
      SetClampCtrlMode(1);
    } else {
      VekoBoard::SetClampSwitch(true);
    }
    result = true;
    // The status is read after switching on. If bit 10 is set, the switch goes off again and both
    // record and return value say inactive, so a caller has to look at the result.
    if (ClampOffEngaged(ReadStatus())) {
      VekoBoard::SetClampSwitch(false);
      result = false;
    }
  } else {
    VekoBoard::SetClampSwitch(false);
  }
  S().ClampActive = result;
  return result;
}

void SetClampMode(bool voltageClamp) {
  VekoBoard::SetClampMode(voltageClamp ? 1 : 0);
  // The record must change before RefreshHolding, which picks the holding voltage or current from
  // it; the other way round the DA would get the holding of the mode just left.
  S().VoltageClamp = voltageClamp;
  RefreshHolding();
}

void SetTuneMode(bool on) {
  VekoStateRec& s = S();
  // Cleared during the change in both directions, because the holding setters skip the DA while it
  // is set and SetClampMode has to put the new holding out.
  s.TuneMode = false;
  if (on) {
    const double holdingCurrent = s.HoldingCurrent;
    const double gain = s.ClampCtrlGain;
    const double tau = s.ClampCtrlTau;
    const bool voltageClamp = s.VoltageClamp;
    const uint8_t mode = s.ClampCtrlMode;
    // Makes the refresh inside SetClampMode put out zero current. A recorded holding of 50 thus
    // stays off the DA while tuning and returns to the record below.
    s.HoldingCurrent = 0;
    SetClampCtrlTau(0.01);
    SetClampCtrlGain(C().MinClampCtrlGain);
    SetClampMode(false);
    SetClampCtrlMode(1);
    if (!s.ClampActive) SetClampActive(true);
    // Plain assignments instead of setters: the hardware stays at the tune values while the record
    // gets back the user's setting, which leaving tune mode sends. ClampCtrlGainSent is not
    // restored and so still tells the gain really in the pot.
    s.HoldingCurrent = holdingCurrent;
    s.ClampCtrlGain = gain;
    s.ClampCtrlTau = tau;
    s.VoltageClamp = voltageClamp;
    s.ClampCtrlMode = mode;
  } else {
    const double gain = s.ClampCtrlGain;
    const double tau = s.ClampCtrlTau;
    const bool voltageClamp = s.VoltageClamp;
    const uint8_t mode = s.ClampCtrlMode;
    SetClampCtrlTau(tau);
    SetClampMode(voltageClamp);
    SetClampCtrlMode(mode);
    SetClampCtrlGain(gain);
  }
  s.TuneMode = on;
}

// With HoldScale 10 and HoldOffset 0, a holding of -0.05 puts -0.5 V on the DA. While tuning only
// the record changes, and the value goes out when tune mode ends.
void SetHoldingVoltage(double v) {
  if (!S().TuneMode) OutputHolding(S().HoldScale * (v + S().HoldOffset));
  S().HoldingVoltage = v;
}

void SetHoldingCurrent(double i) {
  // CcStimFactor turns the current into the equivalent stimulus voltage, so the scale and offset
  // of voltage clamp apply to it too.
  if (!S().TuneMode) OutputHolding(S().HoldScale * (i * Sc().CcStimFactor + S().HoldOffset));
  S().HoldingCurrent = i;
}

void RefreshHolding() {
  if (S().VoltageClamp) SetHoldingVoltage(S().HoldingVoltage);
  else SetHoldingCurrent(S().HoldingCurrent);
}

void RestoreHoldingOutput() {
  // Tuning, the hardware runs current clamp at zero holding current whatever the record keeps.
  if (S().TuneMode) OutputHolding(S().HoldScale * S().HoldOffset);
  else RefreshHolding();
}

// Index 0 bypasses the filter and leaves its pot alone. An index out of range changes nothing.
void SetStimFilter(int32_t index) {
  if (index < 0 || index > kMaxStimFilter) return;
  VekoBoard::SetStimFilterBypass(index == 0);
  if (index > 0) VekoBoard::SetStimFilterPot(Sc().StimFilterCode[index]);
  S().StimFilter = uint8_t(index);
  S().StimFilterOffset = Sc().StimFilterOffset[index];
  S().StimFilterTau = Sc().StimFilterTau[index];
  // Each filter has its own gain and offset, so the scale is renewed first and the holding sent
  // second; without this the DA would keep a voltage computed for the former filter.
  UpdateHoldingScale();
  RefreshHolding();
}

// Divides out the filter gain and the controller error factor: a filter gain of 0.1 with a factor
// of 1 gives a scale of 10. The offset is taken from the record, so SetStimFilter must store it
// beforehand.
void UpdateHoldingScale() {
  const int32_t index = S().StimFilter <= kMaxStimFilter ? S().StimFilter : 0;
  S().HoldScale = 1.0 / Sc().StimFilterGain[index] / Sc().kClampCtrlError;
  S().HoldOffset = S().StimFilterOffset;
}

// A refused index returns the gain in force. The range bit is on for indices 3 to 9.
double SetGainIndex(int32_t index) {
  if (index < 0 || index > kMaxGainIndex) return S().Gain;
  VekoBoard::SetGainPot(uint16_t(Sc().GainCode[index]));
  VekoBoard::SetGainRangeBit(index > 2);
  S().GainIndex = uint8_t(index);
  return UpdateGain();
}

// The sense resistance is both factor and divisor and cancels but for rounding: probe gain 2,
// filter gain 0.5 and table gain 10 give 10. The result depends on filter and gain index alike, so
// the setters of both end here.
double UpdateGain() {
  VekoStateRec& s = S();
  if (s.CurrentFilter > kMaxFilterCode || s.GainIndex > kMaxGainIndex) return s.Gain;
  const double r = C().SenseResistance;
  s.Gain = (r * Sc().IcelProbeGain * Sc().IcelFilterGain[s.CurrentFilter]) *
           (Sc().Gain[s.GainIndex] / r);
  return s.Gain;
}

double SetCurrentFilter(double hz) { return ApplyCurrentFilter(FilterCode(hz), hz); }

double SetCurrentFilterCode(int32_t code) {
  return ApplyCurrentFilter(code, FilterFrequency(code));
}

uint16_t ScaledDac8(int32_t range, double x, double& realised) {
  range = range == 1 ? 1 : 0;
  const double k = Sc().kIcelFilterFreq[range];
  const double b = Sc().bIcelFilterFreq[range];
  const uint16_t code = VekoBoard::Dac8Code(x * k + b, 1);
  realised = (code - b) / k;
  return code;
}

// Returns the total gain, since each filter code has its own gain. A code out of range writes
// nothing and returns the present gain.
double ApplyCurrentFilter(int32_t code, double hz) {
  if (code < 0 || code > kMaxFilterCode) return S().Gain;
  const int32_t range = code > Sc().IcelFilterLowRangeLast ? 1 : 0;
  uint16_t p = uint16_t(Sc().IcelFilterCode[range][code]);
  // A zero entry in the table means no stored pot code for this range and filter; the code is then
  // computed from the range's line. This is the one place where the requested frequency itself
  // counts.
  if (p == 0) {
    double realised = 0;
    p = ScaledDac8(range, hz, realised);
  }
  VekoBoard::SetFilterRange(range);
  VekoBoard::SetFilterPots(p);
  VekoBoard::SetFilterPots2(VekoBoard::FilterPot2Code(p));
  VekoBoard::SetIC60A(43);
  VekoBoard::SetIC60B(159);
  VekoBoard::SetIC62A(67);
  VekoBoard::SetIC62B(102);
  S().CurrentFilterRange = uint8_t(range);
  S().CurrentFilter = uint8_t(code);
  // The record takes the table frequency, not the request: 1200 Hz is kept as 1000.
  S().CurrentFilterHz = FilterFrequency(code);
  S().CurrentFilterOffset = Sc().IcelFilterOffset[code];
  return UpdateGain();
}

void OffsetDacCode(double x, double correction, double b, double k, uint16_t& code,
                   double& realised) {
  const double cq = RoundReal(k * correction * 4000) / 4000.0;
  code = VekoBoard::VoltsToDac12(k * x + b + cq);
  realised = (VekoBoard::Dac12ToVolts(code) - b - cq) / k;
}

// The record's field is the output argument, so it receives the realised offset directly. The four
// setters below follow the same pattern with their own constants.
void SetVpelOffset(double v) {
  uint16_t code = 0;
  OffsetDacCode(v, Sc().VpelZeroCorrection, Sc().bVpelOffset, Sc().kVpelOffset, code,
                S().VpelOffset);
  VekoBoard::SetVpelOffsetDac(code);
}

void SetVcelOffset(double v) {
  uint16_t code = 0;
  OffsetDacCode(v, Sc().VcelZeroCorrection, Sc().bVcelOffset, Sc().kVcelOffset, code,
                S().VcelOffset);
  VekoBoard::SetVcelOffsetDac(code);
}

void SetIcelOffset(double v) {
  uint16_t code = 0;
  OffsetDacCode(v, Sc().IcelZeroCorrection, Sc().bIcelOffset, Sc().kIcelOffset, code,
                S().IcelOffset);
  VekoBoard::SetIcelOffsetDac(code);
}

void SetVcompOffset(double v) {
  uint16_t code = 0;
  OffsetDacCode(v, Sc().VcompZeroCorrection, Sc().bVcompOffset, Sc().kVcompOffset, code,
                S().VcompOffset);
  VekoBoard::SetVcompOffsetDac(code);
}

void SetIcompOffset(double v) {
  uint16_t code = 0;
  OffsetDacCode(v, Sc().IcompZeroCorrection, Sc().bIcompOffset, Sc().kIcompOffset, code,
                S().IcompOffset);
  VekoBoard::SetIcompOffsetDac(code);
}

bool ClampCtrlIsP() { return S().ClampCtrlMode == 0 || S().ClampCtrlMode == 2; }
// The numbering differs from the clamp controller's: here modes 1 and 3 use the P offset, while 0,
// 2 and 4 use the PI one.
bool CompCtrlIsP() { return S().CompCtrlMode == 1 || S().CompCtrlMode == 3; }

void SetClampCtrlMode(int32_t mode) {
  if (mode < 0 || mode > 3) return;
  VekoBoard::SetClampCtrlModeSwitch(mode);
  VekoBoard::SetIC56Bit3(true);
  S().ClampCtrlMode = uint8_t(mode);
  // P and PI modes have separate offsets and corrections, so the offset DAC must be rewritten for
  // the new mode.
  RefreshClampCtrlOffset();
}

void SetClampCtrlGain(double g) {
  double realised = 0;
  const uint16_t code = GainCode(g, C().MinClampCtrlGain, Sc().kClampCtrlGain,
                                 Sc().bClampCtrlGain, realised);
  VekoBoard::SetClampCtrlGainPot(code);
  S().ClampCtrlGain = S().ClampCtrlGainSent = realised;
}

void SetClampCtrlTau(double t) {
  const uint16_t code = TauCode(t);
  VekoBoard::SetClampCtrlTauPot(code);
  S().ClampCtrlTau = code / kTauSteps;
  // In PI modes the offset correction is a linear function of tau, so it has to follow the tau
  // just stored.
  RefreshClampCtrlOffset();
}

bool SetClampCtrlOffset(double v) {
  const bool p = ClampCtrlIsP();
  const double volts =
      p ? v + Sc().PClampCtrlOffset
        : v + (Sc().bClampCtrlTauOffset + Sc().kClampCtrlTauOffset * S().ClampCtrlTau);
  // Maps volts to 12-bit steps of 0.25 mV: -0.512 V is 0 and 0 V is 2048. The record keeps v
  // without the correction, so a refresh does not add it twice.
  VekoBoard::SetClampCtrlOffsetDac(VekoBoard::Dac12Code((volts + 0.512) * 4000, 0));
  (p ? S().PClampCtrlOffset : S().PIClampCtrlOffset) = v;
  return p;
}

void RefreshClampCtrlOffset() {
  SetClampCtrlOffset(ClampCtrlIsP() ? S().PClampCtrlOffset : S().PIClampCtrlOffset);
}

void SetCompCtrlMode(int32_t mode) {
  // Without the compensation electrode each request becomes mode 0, even one out of range, and the
  // controller switch is turned off.
  if (!S().CompElectrode) mode = 0;
  if (mode < 0 || mode > 4) return;
  VekoBoard::SetCompCtrlModeSwitch(mode);
  S().CompCtrlMode = uint8_t(mode);
  VekoBoard::SetCompCtrlSwitch(mode != 0);
  RefreshCompCtrlOffset();
}

void SetCompCtrlGain(double g) {
  double realised = 0;
  const uint16_t code = GainCode(g, C().MinCompCtrlGain, Sc().kCompCtrlGain,
                                 Sc().bCompCtrlGain, realised);
  VekoBoard::SetCompCtrlGainPot(code);
  S().CompCtrlGain = realised;
}

void SetCompCtrlTau(double t) {
  const uint16_t code = TauCode(t);
  VekoBoard::SetCompCtrlTauPot(code);
  S().CompCtrlTau = code / kTauSteps;
  RefreshCompCtrlOffset();
}

bool SetCompCtrlOffset(double v) {
  const bool p = CompCtrlIsP();
  const double volts =
      p ? v + Sc().PCompCtrlOffset
        : v + (Sc().bCompCtrlTauOffset + Sc().kCompCtrlTauOffset * S().CompCtrlTau);
  VekoBoard::SetCompCtrlOffsetDac(VekoBoard::Dac12Code((volts + 0.512) * 4000, 0));
  (p ? S().PCompCtrlOffset : S().PICompCtrlOffset) = v;
  return p;
}

void RefreshCompCtrlOffset() {
  SetCompCtrlOffset(CompCtrlIsP() ? S().PCompCtrlOffset : S().PICompCtrlOffset);
}

// The negated test also catches NaN, which becomes 1 like other values outside 1 to 1000. The
// scale is the divisor: 10 asks for 347.03, and code 347 realises 3470.339 / 347 = 10.001.
void SetCompScale(double s) {
  if (!(s >= 1 && s <= 1000)) s = 1;
  const uint16_t code = VekoBoard::Dac12Code(kCompScaleFull / s, 1);
  VekoBoard::SetIC711Bit2Inv(true);
  VekoBoard::SetCompScaleDac(code);
  S().CompScale = kCompScaleFull / code;
  RefreshCompCtrlOffset();
}

void SetCompScaleOffset(double v) {
  const uint16_t code = VekoBoard::VoltsToDac8(v);
  VekoBoard::SetCompScaleOffsetDac(code);
  S().CompScaleOffset = VekoBoard::Dac8ToVolts(code);
}

void SetCompSource(int32_t source) {
  VekoBoard::SetCompSourceBit(source == 0);
  S().CompSource = uint8_t(source);
}

// Returns the channel in force, which is the old one when the request is refused. The IC711 bit
// written here is also driven by SetTestStim, so the later of the two calls decides it.
int32_t SetMuxChannel(int32_t channel) {
  if (channel < 0 || channel > kMaxMux) return S().Mux;
  VekoBoard::SetIC711Bit0Inv(false);
  VekoBoard::SetMux(channel);
  S().Mux = uint8_t(channel);
  return channel;
}

void SetVcSource(int32_t source) {
  if (source != 0 && source != 1) return;
  VekoBoard::SetVcSourceBit(source);
  S().VcSource = uint8_t(source);
}

void SetLeakInput(bool on) {
  VekoBoard::SetLeakInputSwitch(on);
  S().LeakInput = on;
}

void SetIC56Bit1Switch(bool on) {
  VekoBoard::SetIC56Bit1(on);
  S().IC56Bit1 = on;
}

void EnableVcel() {
  VekoBoard::EnableVcel();
  S().VcelEnabled = true;
}

void EnableVcomp() { VekoBoard::EnableVcomp(); }

void SetTestStim(int32_t code) {
  static const bool kIC56Bit0[6] = {false, true, true, false, true, true};
  static const bool kIC56Bit2[6] = {true, true, true, true, false, false};
  static const bool kIC711Bit0[6] = {true, false, true, false, true, false};
  if (code < 0 || code > kMaxTestStim) return;
  // The tables hold the wanted levels and the setters take them inverted. Code 4 has true, false,
  // true and so sends false, true, false.
  VekoBoard::SetIC56Bit0Inv(!kIC56Bit0[code]);
  VekoBoard::SetIC56Bit2Inv(!kIC56Bit2[code]);
  VekoBoard::SetIC711Bit0Inv(!kIC711Bit0[code]);
  S().TestStim = uint8_t(code);
}

void SetIC616Mode(int32_t code) {
  static const bool kBit0[7] = {true, false, false, true, true, false, true};
  static const bool kBit1[7] = {false, true, false, true, false, true, true};
  static const bool kBit2[7] = {false, true, false, false, true, false, true};
  if (code < 0 || code > kMaxIC616Mode) return;
  // Only bit 0 goes through an inverting setter; code 2, with all three levels false, sends true,
  // false, false.
  VekoBoard::SetIC616Bit0Inv(!kBit0[code]);
  VekoBoard::SetIC616Bit1(kBit1[code]);
  VekoBoard::SetIC616Bit2(kBit2[code]);
}

void ApplyState() {
  VekoStateRec& s = S();
  const bool tune = s.TuneMode;
  // Tune mode is off during the replay because the holding setters would otherwise skip the DA;
  // the saved flag is put back at the end.
  s.TuneMode = false;
  std::memset(s.CalibrationDate, 0, sizeof s.CalibrationDate);
  std::memcpy(s.CalibrationDate, Sc().CalibrationDate, 15);
  s.VmonScale = 1.0 / Sc().VpelFilterGain;
  s.VmonOffset = Sc().VpelFilterOffset;
  SetClampActive(s.ClampActive);
  SetClampCtrlTau(s.ClampCtrlTau);
  SetClampMode(s.VoltageClamp);
  SetClampCtrlMode(s.ClampCtrlMode);
  SetStimFilter(s.StimFilter);
  SetVpelOffset(s.VpelOffset);
  SetVcelOffset(s.VcelOffset);
  SetIcelOffset(s.IcelOffset);
  SetVcompOffset(s.VcompOffset);
  SetIcompOffset(s.IcompOffset);
  SetClampCtrlGain(s.ClampCtrlGain);
  SetCompCtrlMode(s.CompCtrlMode);
  SetCompCtrlOffset(s.PCompCtrlOffset);
  SetCompCtrlGain(s.CompCtrlGain);
  SetCompCtrlTau(s.CompCtrlTau);
  SetCompScale(s.CompScale);
  SetCompScaleOffset(s.CompScaleOffset);
  SetCompSource(s.CompSource);
  SetIC616Mode(s.IC616Mode);
  // Going through the frequency gives the same filter again, since each table frequency maps back
  // to its own code: 1000 lies below 1500 and gives 15.
  SetCurrentFilter(s.CurrentFilterHz);
  SetGainIndex(s.GainIndex);
  SetTestStim(s.TestStim);
  SetMuxChannel(s.Mux);
  SetVcSource(s.VcSource);
  SetIC56Bit1Switch(s.IC56Bit1);
  SetLeakInput(s.LeakInput);
  EnableVcel();
  RefreshClampCtrlOffset();
  RefreshCompCtrlOffset();
  RefreshHolding();
  s.TuneMode = tune;
  // Must follow EnableVcel, which sets VcelEnabled unconditionally; the status can then clear it
  // if high voltage is on.
  TakeStatus(ReadStatus());
  FlushCommands();
}

}  // namespace VekoControl
