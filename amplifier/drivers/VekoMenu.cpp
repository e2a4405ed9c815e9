/*
 * Runs the amplifier's menu: it builds the entries, asks for and checks the measuring and shutoff
 * settings behind them, and drives initialisation, calibration and the start-up check of the
 * device. A menu entry calls a small handler, which leads to a dialog loop that stores its values
 * only once they pass the checks, or to a procedure that works through VekoInit and VekoControl.
 * The menu and its entry numbers are shared file state, valid only between BuildMenu and
 * DisposeMenu. Calibrate and AskInitialize both end in Initialize, after the general hardware
 * initialisation, so the amplifier and both clamp sets are put in order again.
 */
#include "amplifier/drivers/VekoMenu.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "acquisition/Boards.h"
#include "amplifier/control/AmplAlert.h"
#include "amplifier/control/AmplInit.h"
#include "amplifier/control/AmplMenu.h"
#include "amplifier/control/AmplServices.h"
#include "amplifier/control/AmplSettings.h"
#include "amplifier/control/AmplStartup.h"
#include "amplifier/control/AmplWindow.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/drivers/VekoChannels.h"
#include "amplifier/drivers/VekoControl.h"
#include "amplifier/drivers/VekoEEPROM.h"
#include "amplifier/drivers/VekoInit.h"
#include "amplifier/drivers/VekoPanel.h"
#include "app/PState.h"
#include "app/QueryVal.h"
#include "base/KeyValueText.h"
#include "base/LinkRegister.h"
#include "base/MenuTable.h"
#include "base/ServiceHooks.h"
#include "settings/Settings.h"

namespace VekoPanel {

// Null until a calibration procedure is linked in; Calibrate tests it before the call and reports
// that no calibration is available otherwise. A true result makes Calibrate write the scale to the
// EEPROM.
bool (*calibrateProc)() = nullptr;
QG_LINK_ENTRIES("VekoPanel", calibrateProc);

namespace {
CalibrationWatch gCalibrationWatch = nullptr;
}  // namespace

// The watch is called with true when a calibration begins and with false when it has ended; null
// turns it off.
void WatchCalibration(CalibrationWatch watch) { gCalibrationWatch = watch; }

namespace {

// Highest index of a message buffer, not its size: buffers are declared with one byte more, for
// the terminator.
constexpr int32_t kMessageHigh = 255;
// Bounds in A, s and cycles, shared by the parameter dialogs and by SettingsKeys, so a settings
// text cannot bring in a step, cycle length or count that the dialogs would refuse.
constexpr double kMaxStepCurrent = 1e-5;
constexpr double kMinCycle = 0.001, kMaxCycle = 0.1;
constexpr int32_t kMaxCycles = 100;
constexpr double kShutoffLimit = 1.5e-4;

MenuPrompts gPrompts;
int32_t gMenu = 0;
// Counts the appended items, separators included, and so is the number of the last one. Numbers
// start at 1; 0 in the entry variables below means that there is no such entry.
int32_t gEntries = 0;
int32_t gBatchEntry = 0, gInfoEntry = 0;
// The text the info entry's control key "AmplMenu_Vesk40Info" is made from.
constexpr const char* kInfoEntryKeyText = "Vesk40 Info";

VekoStateRec& MenuState() { return VekoControl::State(); }
VekoControl::MeasureSettings& M() { return VekoControl::Measure(); }
Settings::Values& MenuValues() { return Settings::values(); }
bool MenuBoardOpen() { return Boards::State() != 0; }

// Shows n values in one dialog, n being 2, 3 or 4; for another n nothing is asked and the result
// is false. The values are changed only when the dialog is confirmed. A missing dialog instance
// gives the same result as a cancelled one, so callers keep their settings.
bool QueryValDialog(const char* caption, int32_t n, const char* const labels[], double values[],
                    const bool integer[]) {
  if (!QueryVal::Instance()) return false;
  double d[4] = {};
  int32_t k[4] = {};
  void* target[4] = {};
  varType type[4] = {};
  // Each value is held both as a double and as an int32_t, and the target points to the one that
  // matches the type passed along. The dialog writes through an untyped pointer, so target and
  // type must be chosen by the same flag.
  for (int32_t i = 0; i < n; ++i) {
    d[i] = values[i];
    k[i] = int32_t(values[i]);
    target[i] = integer[i] ? static_cast<void*>(&k[i]) : static_cast<void*>(&d[i]);
    type[i] = integer[i] ? VarLong : VarDouble;
  }
  int ok = 0;
  if (n == 2)
    ok = QueryVal::QueryTwo(caption, 0, labels[0], 0, target[0], type[0], labels[1], 0, target[1],
                            type[1]);
  else if (n == 3)
    ok = QueryVal::QueryThree(caption, 0, labels[0], 0, target[0], type[0], labels[1], 0,
                              target[1], type[1], labels[2], 0, target[2], type[2]);
  else if (n == 4)
    ok = QueryVal::QueryFour(caption, 0, labels[0], 0, target[0], type[0], labels[1], 0,
                             target[1], type[1], labels[2], 0, target[2], type[2], labels[3], 0,
                             target[3], type[3]);
  if (ok != 1) return false;
  // Read back from the same copy the dialog wrote to; the other one still holds the old value.
  for (int32_t i = 0; i < n; ++i) values[i] = integer[i] ? double(k[i]) : d[i];
  return true;
}

bool Query(const char* caption, int32_t n, const char* const labels[], double values[],
           const bool integer[]) {
  // Without an installed prompt the standard dialog is used, so queries work before
  // InstallServices too.
  return (gPrompts.query ? gPrompts.query : &QueryValDialog)(caption, n, labels, values, integer);
}

// An interval: asked again until it is finite and above 0; a cancelled query keeps the old one.
double AskInterval(const char* prompt, double current) {
  for (;;) {
    const double v = AmplAlert::Real(prompt, current);
    if (std::isfinite(v) && v > 0) return v;
    AmplAlert::Ok("The interval must be a number > 0.");
  }
}

// The first failing check's message, or null.
const char* MeasureCheck(double step, double cycle, double count) {
  // NaN makes each comparison false. The checks on cycle and count are therefore written negated,
  // so that NaN fails them, while a NaN step passes its two range checks and is caught by the
  // isfinite test at the end. The bounds themselves are accepted: a cycle of 0.001 s or 0.1 s
  // passes.
  if (step < 0) return "Step current cannot be negative.";
  // The literal is split because a hex escape takes in as many hex digits as follow, and the A of
  // the unit would be read as one of them.
  if (step > kMaxStepCurrent) return "Step current cannot be greater than 10 \xB5" "A";
  if (!(cycle >= kMinCycle)) return "Cycle length must be > 1 ms.";
  if (!(cycle <= kMaxCycle)) return "Cycle length must be < 100 ms.";
  if (!(count > 0)) return "Cycle count must be > 0";
  if (count > kMaxCycles) return "Cycle count must be <= 100";
  if (!std::isfinite(step)) return "Step current cannot be greater than 10 \xB5" "A";
  return nullptr;
}

// Repeats until the entries pass MeasureCheck or the query is cancelled; the three references are
// written together at the end, so a refused or cancelled entry leaves no mixed set. After a
// refusal the dialog starts again from the stored values, not from the refused ones.
bool AskMeasure(const char* caption, double& step, double& cycle, int16_t& count) {
  static const char* const labels[3] = {"   Step current [A]:", "   Cycle length [s]:",
                                        "   Cycle count:"};
  static const bool integer[3] = {false, false, true};
  for (;;) {
    double v[3] = {step, cycle, double(count)};
    if (!Query(caption, 3, labels, v, integer)) return false;
    if (const char* message = MeasureCheck(v[0], v[1], v[2])) {
      AmplAlert::Ok(message);
      continue;
    }
    // The narrowing cannot overflow, as MeasureCheck limits the count to 100.
    step = v[0], cycle = v[1], count = int16_t(v[2]);
    return true;
  }
}

// Returns null for a usable pair, else a pointer into text, which must outlive the use of the
// message and not be changed before. The negated comparisons refuse NaN, and equal limits are
// refused too: 1e6 and 1e6 gives the third message.
const char* RangeCheck(const char* name, double lower, double upper, std::string& text) {
  if (!(lower >= 0)) text = std::string("Lower ") + name + " limit cannot be negative.";
  else if (!(upper > 0)) text = std::string("Upper ") + name + " limit must > 0.";
  else if (!(upper > lower) || !std::isfinite(upper))
    text = std::string("Upper ") + name + " limit must be > lower " + name + " limit.";
  else return nullptr;
  return text.c_str();
}

// Adds an item at the end and keeps gEntries in step with the menu. Items must be added through
// here, or later handlers and stored numbers would land on the wrong entry. Separators pass a null
// handler but still take a number.
void Append(const char* text, MenuTable::ItemHandler handler, int32_t* number = nullptr) {
  MenuTable::AppendItem(gMenu, text);
  ++gEntries;
  if (handler) MenuTable::SetItemHandler(gMenu, gEntries, handler);
  if (number) *number = gEntries;
}

void OnBatch(int32_t) {
  // The flag in AmplDefaults is the only record of the state; the check mark is then redrawn from
  // it.
  AmplDefaults::SetBatchControl(!AmplDefaults::BatchControl());
  UpdateMenuChecks();
}
void OnRefresh(int32_t) { AmplSettings::EditMonitorRefresh(); }
void OnTracking(int32_t) { AskTrackingInterval(); }
void OnTestPulse(int32_t) { AmplSettings::EditTestPulseInterval(); }
void OnVcel(int32_t) { AskVcelReenableInterval(); }
void OnRpip(int32_t) { AskRpipRanges(); }
void OnRcel(int32_t) { AskRcelParameters(); }
void OnShutoff(int32_t) { AskShutoffCurrents(); }
void OnTest(int32_t) { Test(); }
void OnCalibrate(int32_t) { Calibrate(); }
void OnInitialize(int32_t) { AskInitialize(); }
void OnInfo(int32_t) { ShowInfo(); }

// The initialisation with its message: 0 success, else the code of VekoInit.
uint8_t InitDevice(bool check, bool clamp, std::string& message) {
  // Zeroed first, so the message is an empty text if the initialisation writes none.
  char text[kMessageHigh + 1] = {};
  const uint8_t r = VekoInit::InitDevice(check, clamp, text, kMessageHigh);
  message = text;
  return r;
}

void RefreshDialog() {
  ModDialog::DialogRecType& d = AmplWindow::Dialog();
  if (d.IsOpen) ModDialog::RefreshAll(d);
}

// Gives both clamp types the same settings: the current ones are saved first, then the set of the
// active type is copied over the other. Without the save the copy could spread an older set.
void BothClampSets() {
  SaveClampSet();
  PanelState& p = State();
  if (p.VoltageClampType) p.CcSet = p.VcSet;
  else p.VcSet = p.CcSet;
}

}  // namespace

MenuPrompts& menuPrompts() { return gPrompts; }
void InstallServices() { gPrompts.query = &QueryValDialog; }
QG_LINK_TABLE("VekoMenu", &menuPrompts(), query);
int32_t MenuSlot() { return gMenu; }

// Can be called again at any time: an existing menu is disposed of first and all numbers start
// from 0.
void BuildMenu() {
  gEntries = gBatchEntry = gInfoEntry = 0;
  if (gMenu) MenuTable::DisposeMenu(gMenu);
  MenuTable::NewNamedMenu(gMenu, "AmplMenu", "Vesk40");
  // The entry numbers are still 0 here, so the update functions do nothing after a failed
  // creation.
  if (!gMenu) return;
  Append("Enable Batch Control", &OnBatch, &gBatchEntry);
  MenuTable::MakeCheckable(gMenu, gBatchEntry);
  Append("Monitor Refresh Interval", &OnRefresh);
  Append("Tracking Interval", &OnTracking);
  Append("Min. Test Pulse Interval", &OnTestPulse);
  Append("V-cel Re-enable Interval", &OnVcel);
  Append("R-pip Ranges", &OnRpip);
  Append("R-cel Parameters", &OnRcel);
  Append("Auto Shutoff Current", &OnShutoff);
  Append("-", nullptr);
  // This entry shifts those behind it: the info entry is number 14 with it and 13 without. That is
  // why the numbers needed later are stored by Append and not written as constants.
  if (BoardOption()) Append("Test Vesk40", &OnTest);
  Append("Calibrate Vesk40", &OnCalibrate);
  Append("Initialize Vesk40", &OnInitialize);
  Append("-", nullptr);
  // The info entry's text changes with the amplifier found (its serial number): the entry is
  // made under a fixed text so that its control key, which the window's menu finds it by,
  // stays the same, and then shows the info text.
  Append(kInfoEntryKeyText, &OnInfo, &gInfoEntry);
  MenuTable::SetItemText(gMenu, gInfoEntry, InfoText().c_str());
  MenuTable::DrawMenu(gMenu);
  UpdateMenuChecks();
}

void DisposeMenu() {
  if (gMenu) MenuTable::DisposeMenu(gMenu);
  // Clearing the numbers with the menu keeps later updates from reaching an entry that is gone.
  gMenu = gEntries = gBatchEntry = gInfoEntry = 0;
}

void UpdateMenuChecks() {
  if (gMenu && gBatchEntry > 0)
    MenuTable::SetItemCheck(gMenu, gBatchEntry, AmplDefaults::BatchControl());
}

void UpdateMenuTitle() {
  if (gMenu && gInfoEntry > 0) MenuTable::SetItemText(gMenu, gInfoEntry, InfoText().c_str());
}

// Makes the info line from the amplifier's record, for example "Vesk40, Serial No 40123-C" for
// serial number 40123 and revision C, or "Vesk40 info" when there is no serial number. The
// record's fields may fill their arrays without a terminator, so their lengths are taken with
// strnlen, bounded by the field size.
std::string InfoText() {
  std::string t(MenuState().AmplName, strnlen(MenuState().AmplName, sizeof MenuState().AmplName));
  const size_t serial = strnlen(MenuState().SerialNumber, sizeof MenuState().SerialNumber);
  if (serial > 0) {
    t += ", Serial No " + std::string(MenuState().SerialNumber, std::min<size_t>(serial, 7)) + "-";
    if (MenuState().Revision) t += MenuState().Revision;
  } else {
    t += " info";
  }
  // Longer texts are cut to 31 characters without notice.
  return t.substr(0, 31);
}

void ShowInfo() {
  std::string second = legacy::Amplifier::GetBoardName(MenuValues().adBoard);
  const char* device = MenuValues().amplParams.Ampl_DeviceNumber;
  if (device[0]) second += std::string(", Device Number: ") + device;
  std::string third;
  const int32_t ad = Settings::kAdcChannels, da = Settings::kDacChannels;
  // The channel counts are shown only for an interface with more than 8 AD channels; otherwise the
  // third line stays empty.
  if (ad > 8) third = std::to_string(da) + " DAC, " + std::to_string(ad) + " ADC";
  AmplAlert::Big(InfoText().c_str(), second.c_str(), third.c_str(), "");
}

namespace {
// A value read from the settings text outside the range its dialog allows is not taken: the
// measurement would divide by it or play a stimulus the amplifier cannot give.
template <typename T>
void KeepInRange(const char* key, T& value, T before, double low, double high, const char* unit) {
  // An unchanged value is accepted without a range test, so a key that leaves its setting alone
  // causes no error line. NaN fails both comparisons and is put back like any other bad value.
  // With 10 before and a range of 1 to 100, a count of 500 is reported and 10 stays.
  if (value == before || (double(value) >= low && double(value) <= high)) return;
  char line[160];
  std::snprintf(line, sizeof line, "%s %g out of range %g ... %g%s: %g kept.", key, double(value), low, high,
                unit, double(before));
  ServiceHooks::Get().writeError(line);
  value = before;
}
}  // namespace

void SettingsKeys(bool) {
  VekoControl::MeasureSettings& m = M();
  PanelState& p = State();
  // Must be copied before the keys are handled: it supplies the values KeepInRange falls back to.
  const VekoControl::MeasureSettings before = m;
  KeyValueText::Real("Ampl_MinRcelValue", m.RcelMin);
  KeyValueText::Real("Ampl_MaxRcelValue", m.RcelMax);
  KeyValueText::Real("Ampl_MinRpelValue", m.RpelMin);
  KeyValueText::Real("Ampl_MaxRpelValue", m.RpelMax);
  KeyValueText::Real("Ampl_MinRcompValue", m.RcompMin);
  KeyValueText::Real("Ampl_MaxRcompValue", m.RcompMax);
  KeyValueText::Real("Ampl_EnableVcelInterval", p.VcelReenableInterval);
  KeyValueText::Real("Ampl_RcelStepCurrent", m.RcelStep);
  KeyValueText::Real("Ampl_RcelCycleLength", m.RcelCycle);
  KeyValueText::Short("Ampl_RcelCycleCount", m.RcelCycles);
  KeyValueText::Real("Ampl_RcompStepCurrent", m.RcompStep);
  KeyValueText::Real("Ampl_RcompCycleLength", m.RcompCycle);
  KeyValueText::Short("Ampl_RcompCycleCount", m.RcompCycles);
  static double soundFactor = 1000;
  KeyValueText::Real("Ampl_SoundHz_Pro_mV", soundFactor);
  KeepInRange("Ampl_RcelCycleCount", m.RcelCycles, before.RcelCycles, 1, kMaxCycles, "");
  KeepInRange("Ampl_RcompCycleCount", m.RcompCycles, before.RcompCycles, 1, kMaxCycles, "");
  KeepInRange("Ampl_RcelStepCurrent", m.RcelStep, before.RcelStep, 0, kMaxStepCurrent, " A");
  KeepInRange("Ampl_RcompStepCurrent", m.RcompStep, before.RcompStep, 0, kMaxStepCurrent, " A");
  KeepInRange("Ampl_RcelCycleLength", m.RcelCycle, before.RcelCycle, kMinCycle, kMaxCycle, " s");
  KeepInRange("Ampl_RcompCycleLength", m.RcompCycle, before.RcompCycle, kMinCycle, kMaxCycle, " s");
}

void AskTrackingInterval() {
  PanelState& p = State();
  p.TrackingInterval = AskInterval("Tracking Interval [s]:", p.TrackingInterval);
  // The pending time was set with the former interval, so it is cleared with it. This happens
  // after a cancelled query as well, where the interval itself stays the same.
  p.NextTrackTime = 0;
}

void AskVcelReenableInterval() {
  PanelState& p = State();
  p.VcelReenableInterval = AskInterval("V-cel Re-enable Interval [s]:", p.VcelReenableInterval);
  p.VcelReenableTime = 0;
}

void AskRcelParameters() {
  VekoControl::MeasureSettings& m = M();
  // Cancelling the first dialog ends the whole entry; the R-comp parameters are then not asked
  // for. The second dialog appears only with a compensation electrode, and cancelling it keeps
  // what the first one stored.
  if (!AskMeasure("R-cel Parameters:", m.RcelStep, m.RcelCycle, m.RcelCycles)) return;
  if (MenuState().CompElectrode) AskMeasure("R-comp Parameters:", m.RcompStep, m.RcompCycle, m.RcompCycles);
}

void AskRpipRanges() {
  VekoControl::MeasureSettings& m = M();
  static const char* const labels[4] = {"   lower R-cel limit:", "   upper R-cel limit:",
                                        "   lower R-pel limit:", "   upper R-pel limit:"};
  static const bool integer[4] = {};
  for (;;) {
    double v[4] = {m.RcelMin, m.RcelMax, m.RpelMin, m.RpelMax};
    // Leaves only this loop: unlike in AskRcelParameters, a cancelled first dialog still leads to
    // the R-comp ranges when there is a compensation electrode.
    if (!Query("R-cel/R-pel Ranges [Ohm]:", 4, labels, v, integer)) break;
    std::string text;
    const char* message = RangeCheck("R-cel", v[0], v[1], text);
    // The second pair is checked only if the first passed, so text holds one message and the
    // pointer to it stays valid.
    if (!message) message = RangeCheck("R-pel", v[2], v[3], text);
    if (message) {
      AmplAlert::Ok(message);
      continue;
    }
    m.RcelMin = v[0], m.RcelMax = v[1], m.RpelMin = v[2], m.RpelMax = v[3];
    break;
  }
  if (!MenuState().CompElectrode) return;
  static const char* const comp[2] = {"   lower R-comp limit:", "   upper R-comp limit:"};
  for (;;) {
    double v[2] = {m.RcompMin, m.RcompMax};
    if (!Query("R-comp Ranges [Ohm]:", 2, comp, v, integer)) return;
    std::string text;
    if (const char* message = RangeCheck("R-comp", v[0], v[1], text)) {
      AmplAlert::Ok(message);
      continue;
    }
    m.RcompMin = v[0], m.RcompMax = v[1];
    return;
  }
}

void AskShutoffCurrents() {
  PanelState& p = State();
  static const char* const labels[2] = {"   lower limit [A]:", "   upper limit [A]:"};
  static const bool integer[2] = {};
  for (;;) {
    double v[2] = {p.ShutoffLower, p.ShutoffUpper};
    if (!Query("Auto Shutoff Currents:", 2, labels, v, integer)) return;
    const char* message = nullptr;
    // Limits of exactly -1.5e-4 and 1.5e-4 A are accepted, and NaN fails the negated tests. The
    // limits need not lie on either side of zero: 1e-5 and 1e-4 passes, while 1e-4 and 1e-5 fails
    // the last test.
    if (!(v[0] >= -kShutoffLimit)) message = "Lower limit not reasonable.";
    else if (!(v[1] <= kShutoffLimit)) message = "Upper limit not reasonable.";
    else if (!(v[0] < v[1])) message = "Upper limit must be > lower limit.";
    if (message) {
      AmplAlert::Ok(message);
      continue;
    }
    p.ShutoffLower = v[0], p.ShutoffUpper = v[1];
    return;
  }
}

// Brings the amplifier to its initial settings. With an open board or virtual hardware a reset is
// enough; otherwise the device goes through the full initialisation, and the reset follows only if
// that fails. A failure is shown but does not stop the rest, so the clamp sets, tuning and dialog
// are brought up to date in either case.
void Initialize() {
  ClearTracking();
  if (MenuBoardOpen() || PState::VirtualHardware()) {
    VekoControl::ResetAndApply();
  } else {
    std::string message;
    if (InitDevice(true, true, message) != VekoInit::kOk) {
      AmplAlert::Ok(message.c_str());
      VekoControl::ResetAndApply();
    }
  }
  BothClampSets();
  Tune();
  RefreshDialog();
}

void AskInitialize() {
  // Both questions come before the first change, so a refusal of either leaves the amplifier as it
  // was.
  if (!AmplAlert::YesNo("Initialize the Vesk ?", true)) return;
  if (!AmplInit::ConfirmStop("Initialize")) return;
  Tune();
  AmplInit::DoInitializeHardware(true, true, false);
  Initialize();
}

// Once confirmed, the procedure has no early return: after a failed initialisation, a missing
// procedure or a failed calibration it still initialises the hardware again and ends the watch.
// New steps must keep to this, or the watch would stay in its calibrating state.
void Calibrate() {
  if (!AmplInit::ConfirmStop("Calibrate")) return;
  if (gCalibrationWatch) gCalibrationWatch(true);
  SaveClampSet();
  VekoControl::SetTuneMode(false);
  std::string message;
  const uint8_t r = InitDevice(true, false, message);
  // A failed scale is let through here, though Initialize reports it as an error: the calibration
  // is what produces a new scale, so a bad one must not prevent it.
  if (r != VekoInit::kOk && r != VekoInit::kScaleFailed) {
    AmplAlert::Ok(message.c_str());
  } else {
    // Repeated after the initialisation, so that the calibration starts with tune mode off
    // whatever state that left.
    VekoControl::SetTuneMode(false);
    if (!calibrateProc) {
      AmplAlert::Ok("The calibration is not available.");
    } else if (calibrateProc()) {
      char text[kMessageHigh + 1] = {};
      // Reached only when the calibration returned true, so an aborted one does not overwrite the
      // stored scale. On failure text holds the reason that is shown.
      if (VekoEEPROM::WriteScale(VekoScale::Scale(), text, kMessageHigh))
        AmplAlert::Ok("Scale successfully written.");
      else
        AmplAlert::Ok(text);
    }
  }
  AmplInit::DoInitializeHardware(true, true, false);
  Initialize();
  if (gCalibrationWatch) gCalibrationWatch(false);
}

void Test() {
  SaveClampSet();
  AmplAlert::Ok("Not implemented yet.");
  Tune();
}

// Takes one of three ways: without initialise the device is released and set up unchecked; with
// consent, or where none is needed, StartupCheck opens and checks it; a refusal gives the
// unchecked set-up without a release. The settings and timers below are then brought up to date in
// all three cases. The exit flag can become true only through StartupCheck.
void InitializeHardware(std::string& deviceNumber, bool initialise, bool noConfirmation,
                        bool exitAllowed, const char* question, bool& exit) {
  exit = false;
  std::string message;
  if (!initialise) {
    Release();
    InitDevice(false, false, message);
  } else if (noConfirmation || AmplAlert::YesNo(question, true)) {
    bool stop = false;
    StartupCheck(deviceNumber, exitAllowed, stop, exit);
  } else {
    InitDevice(false, false, message);
  }
  Settings::Values& v = MenuValues();
  v.adBoard = Boards::kPlix2;
  // A revision of 0 leaves the version in the settings as it was.
  if (MenuState().Revision) v.amplVersion = int8_t(MenuState().Revision);
  v.currentIn = MenuState().ImonAdc;
  PanelState& p = State();
  p.HvBlinkTime = 0;
  p.VcelReenableTime = 0;
  ClearTracking();
  PublishClampType();
}

// Opens and initialises the device, asking after each failure how to go on. Repeat tries again
// with the same number, Use Last Found clears the number and tries again, Continue sets stop, and
// the remaining answer sets both stop and exit. Both stopping ways end in an unchecked set-up,
// whose message is dropped.
void StartupCheck(std::string& deviceNumber, bool exitAllowed, bool& stop, bool& exit) {
  stop = exit = false;
  for (;;) {
    bool lastFound = false;
    std::string message;
    bool ok = OpenDevice(deviceNumber, lastFound, message);
    // Runs only after a successful open, so message belongs to the step that failed first.
    if (ok) ok = InitDevice(true, true, message) == VekoInit::kOk;
    if (ok) break;
    const char* exitLabel = exitAllowed ? "Exit" : "";
    const char* middle = lastFound ? "Use Last Found" : "Continue";
    const int answer = AmplAlert::Choice(message.c_str(), exitLabel, middle, "Repeat", 3);
    if (answer == 3) continue;
    // Must be tested before the plain answer 2 below, as both share the middle button, whose label
    // depends on lastFound.
    if (answer == 2 && lastFound) {
      deviceNumber.clear();
      continue;
    }
    if (answer == 2) {
      stop = true;
      // The device may be open at this point, when it was the initialisation that failed, so it is
      // released before the unchecked set-up.
      Release();
      break;
    }
    exit = stop = true;
    break;
  }
  std::string message;
  if (stop) {
    InitDevice(false, false, message);
    return;
  }
  if (!CalibrationDate()) {
    AmplAlert::Beep();
    AmplAlert::Ok("The calibration is outdated. The amplifier should be recalibrated.");
  }
}

// Returns true without doing anything when a board is already open or the interface is of another
// kind. After a successful open deviceNumber is replaced by the number the driver reports, so the
// caller's variable names the device really in use.
bool OpenDevice(std::string& deviceNumber, bool& lastFound, std::string& message) {
  lastFound = false;
  if (MenuBoardOpen() || Boards::BoardKind() != Boards::kPlix2) return true;
  std::string error;
  const int32_t code = PLIX2Access::OpenDevice(deviceNumber.c_str(), error);
  if (code != 0) {
    // This code alone makes StartupCheck offer Use Last Found instead of Continue.
    lastFound = code == -9;
    message = "PLIX 2 error: " + error;
    return false;
  }
  deviceNumber = PLIX2Access::GetDeviceText(0);
  return true;
}

// Writes the calibration date, or a note that there is none, to the log and returns whether a date
// exists. The date is not compared with today's: any text in the field counts.
bool CalibrationDate() {
  // Zeroed and larger than the name field, so the copied name is terminated even when it fills its
  // field; AmplName must stay shorter than this buffer.
  char name[40] = {};
  std::memcpy(name, MenuState().AmplName, sizeof MenuState().AmplName);
  const std::string date(MenuState().CalibrationDate,
                         strnlen(MenuState().CalibrationDate, sizeof MenuState().CalibrationDate));
  const std::string line = std::string("Calibration date of ") + name +
                           (date.empty() ? " unavailable - should be recalibrated." : ": " + date);
  ServiceHooks::Get().writeLine(line.c_str());
  return !date.empty();
}

// The layer keeps the interface's 8 DA and 16 AD channels for every amplifier.
void SetAmplifierName() { PState::SetAmplifierName("Vesk40 Amplifier"); }

}  // namespace VekoPanel
