/*
 * Builds the amplifier menu for the configured type and carries out its commands. BuildMenu
 * decides from its flags, the amplifier description and the stored amplifier states which entries
 * appear, and keeps their item numbers, through which RefreshChecks later finds them. A chosen
 * command reaches a small handler that calls the matching public function; this changes the
 * description, the working state or a legacy setting, and the toggles finish with RefreshChecks so
 * that the marks agree. The same data yield the texts of the Info box. InitModule has to run
 * before a menu is built.
 */
#include "amplifier/control/AmplMenu.h"

#include <algorithm>
#include <cstring>

#include "acquisition/Boards.h"
#include "amplifier/control/AmplAlert.h"
#include "amplifier/control/AmplDefs.h"
#include "amplifier/control/AmplParams.h"
#include "amplifier/control/AmplStartup.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/KorvControl.h"
#include "amplifier/control/KorvStorage.h"
#include "app/Alert.h"
#include "base/LinkRegister.h"
#include "base/MenuTable.h"
#include "base/NumberFormat.h"

namespace AmplMenu {
namespace {

Procs gProcs;
bool gInitialised = false;
int32_t gMenu = 0;
int32_t gSubmenu = 0;
// Item number of each entry in the built menu, counted from 1 with separators included; 0 means
// the entry is absent. Code that touches an item tests for 0 first.
int32_t gItems[kEntries] = {};

constexpr int32_t kTextHigh = 127;
// Indexed by Entry, as are gItems and the present table in BuildMenu, so a new entry needs the
// same position in all of them.
const char* const kTexts[kEntries] = {
    "Enable Batch Control",  "C-fast Mode",          "Extended C-fast Range",
    "Extended Stimulus Range", "Log Tracking",       "Auto C-slow Settings",
    "Auto Rs-Comp Settings", "Timeout Settings",     "Monitor Refresh Interval",
    "Search Mode Delay",     "Minimum Test Pulse Interval", "Test and Calibrate",
    "Initialize",            "Info"};

AmplDescription& D() { return AmplTypes::Description(); }
KorvState& S() { return KorvStorage::WorkingState(); }
std::string CR() { return Alert::LineBreak(); }
// A text that fills its whole array has no terminating zero, so the search for the end stops at
// the array's size.
std::string Field(const char* data, size_t size) { return std::string(data, strnlen(data, size)); }
std::string Bounded(std::string text, size_t high = kTextHigh) {
  if (text.size() > high) text.resize(high);
  return text;
}
std::string TypeName() { return Field(D().TypeName, 15); }

void NoAction(int32_t) {}
void OnCFastRange(int32_t) { ToggleCFastRange(); }
void OnStimRange(int32_t) { ToggleStimulusRange(); }
void OnLogTracking(int32_t) { ToggleLogTracking(); }
void OnCSlow(int32_t) { AskCSlowParameters(); }
void OnTimeouts(int32_t) { AskTimeouts(); }
void OnRefresh(int32_t) { AskRefreshInterval(); }
void OnSearchDelay(int32_t) { AskSearchDelay(); }
void OnInitialize(int32_t) { AskReinitialize(); }
void OnInfo(int32_t) { ShowInfo(); }
void OnCFastMode(int32_t) { SelectCFastMode(); }

// Entries without a command here, such as kBatchControl and kTestCalibrate, get NoAction. So does
// kCFastMode, whose work is done by the two items of its submenu.
MenuTable::ItemHandler HandlerOf(Entry e) {
  switch (e) {
    case kExtCFast: return &OnCFastRange;
    case kExtStim: return &OnStimRange;
    case kLogTracking: return &OnLogTracking;
    case kCSlowSettings: return &OnCSlow;
    case kTimeouts: return &OnTimeouts;
    case kRefreshInterval: return &OnRefresh;
    case kSearchDelay: return &OnSearchDelay;
    case kInitialize: return &OnInitialize;
    case kInfo: return &OnInfo;
    default: return &NoAction;
  }
}

// The formatted number can start with blanks, which would leave gaps in the middle of a message,
// so they are stripped.
std::string Engineering(double value) {
  char buffer[40] = {};
  DC_Engineering(buffer, int32_t(sizeof buffer) - 1, value, 7, false);
  std::string t = buffer;
  while (!t.empty() && t.front() == ' ') t.erase(t.begin());
  return t;
}

void Join(std::string& text, const std::string& separator, const std::string& part) {
  if (!text.empty()) text += separator;
  text += part;
}

}  // namespace

Procs& procs() { return gProcs; }
QG_LINK_TABLE("AmplMenu", &procs(), startupDialog, interfaceDialog, reloadScale);

void InitModule() {
  if (gInitialised) return;
  // Set before the other modules are initialised, so a call that comes back here during their
  // start-up returns at once.
  gInitialised = true;
  AmplTypes::InitModule();
  MenuTable::InitModule();
  KorvControl::InitModule();
  KorvStorage::InitModule();
}

// Only forgets the handles and item numbers; the menus themselves are not disposed of. Use Dispose
// while a menu still exists.
void Reset() {
  gMenu = 0;
  gSubmenu = 0;
  std::fill(std::begin(gItems), std::end(gItems), 0);
}

// The submenu goes before the menu it is attached to, and Reset then clears the numbers so that
// nothing refers to a disposed menu.
void Dispose() {
  if (gSubmenu) MenuTable::DisposeMenu(gSubmenu);
  if (gMenu) MenuTable::DisposeMenu(gMenu);
  Reset();
}

int32_t Menu() { return gMenu; }
int32_t CFastSubmenu() { return gSubmenu; }
// An entry outside the table answers 0, the same as one that is not in the menu.
int32_t Item(Entry entry) { return entry >= 0 && entry < kEntries ? gItems[entry] : 0; }

void BuildMenu(const char* typeName, int32_t typeCode, bool showRefresh, bool showSearchDelay,
               bool showMinTestPulse, bool showTestCalibrate, bool showInitialize,
               bool showBatchControl) {
  // Also zeroes gItems, so entries left out this time keep no number from the previous menu, and a
  // failed NewNamedMenu leaves the module in the state of having no menu.
  Dispose();
  const AmplDescription& d = D();
  const bool korv4 = typeCode >= AmplDefs::kKorv4;
  const bool korv300 = typeCode == AmplDefs::kKorv3 && AmplTypes::Korv3Variant(d.OptionLetter) == 2;
  const bool showInfo = korv4 || d.AdBoardKind > 1 || korv300;
  bool extCFast = false, extStim = false;
  // The two extended-range items appear if at least one amplifier has the range. Whether they can
  // be used is decided in RefreshChecks for the amplifier in the working state.
  if (korv4)
    for (int32_t a = 0; a < std::min(d.AmplifierCount, AmplDefs::kMaxAmplifiers); ++a)
      if (const KorvState* s = KorvStorage::GetAmplifier(a)) {
        extCFast = extCFast || s->HasExtendedCFast;
        extStim = extStim || s->HasExtStimRange;
      }
  const bool optionY = korv4 && KorvControl::IsOptionY();
  // In the order of Entry. Rs-comp settings depend on option Y, and calibration needs both its
  // flag and a KORV 4 type.
  const bool present[kEntries] = {showBatchControl, korv4,          extCFast,         extStim,
                                  korv4,            korv4,          optionY,          korv4,
                                  showRefresh,      showSearchDelay, showMinTestPulse,
                                  showTestCalibrate && korv4,       showInitialize,   showInfo};
  const std::string name = Bounded(typeName ? typeName : "", 15);
  MenuTable::NewNamedMenu(gMenu, "AmplMenu", name.c_str());
  if (!gMenu) return;
  int32_t number = 0;
  // Returns the number the new item has in the menu. Separators must be added through it too: with
  // four entries and a separator, the next entry is item 6, and an uncounted separator would put
  // its handler on the wrong item.
  auto append = [&](const char* text) {
    MenuTable::AppendItem(gMenu, text);
    return ++number;
  };
  for (int32_t e = 0; e <= kMinTestPulse; ++e) {
    if (!present[e]) continue;
    gItems[e] = append(kTexts[e]);
    MenuTable::SetItemHandler(gMenu, gItems[e], HandlerOf(Entry(e)));
  }
  if (korv4 || showInitialize) append("-");
  for (Entry e : {kTestCalibrate, kInitialize}) {
    if (!present[e]) continue;
    gItems[e] = append(kTexts[e]);
    MenuTable::SetItemHandler(gMenu, gItems[e], HandlerOf(e));
  }
  if (showInfo) {
    append("-");
    gItems[kInfo] = append(kTexts[kInfo]);
    MenuTable::SetItemHandler(gMenu, gItems[kInfo], HandlerOf(kInfo));
  }
  // Has to come before RefreshChecks, which sets the marks of these items at the end of the build.
  for (Entry e : {kBatchControl, kExtCFast, kExtStim, kLogTracking})
    if (gItems[e]) MenuTable::MakeCheckable(gMenu, gItems[e]);
  if (korv4 && gItems[kCFastMode]) {
    MenuTable::NewMenu(gSubmenu, "CFastMode");
    if (gSubmenu) {
      MenuTable::AppendItem(gSubmenu, "Use Lookup Table");
      MenuTable::AppendItem(gSubmenu, "Computed");
      // Both items share one handler, which tells them apart by position: 1 is the lookup table, 2
      // is computed. SelectCFastMode and RefreshChecks rely on this order.
      for (int32_t i : {1, 2}) {
        MenuTable::SetItemHandler(gSubmenu, i, &OnCFastMode);
        MenuTable::MakeCheckable(gSubmenu, i);
      }
      MenuTable::SetSubmenu(gSubmenu, gMenu, gItems[kCFastMode]);
    }
  }
  // The label names what will be initialised: the amplifier for KORV 4, type and board for the
  // KORV 3 variant singled out above, and otherwise the board alone.
  if (gItems[kInitialize]) {
    std::string text = "Initialize ";
    if (korv4) {
      text += name;
    } else if (korv300) {
      char type[32];
      AmplTypes::TypeName(typeCode, type, 30);
      text += std::string(type) + " and " + BoardName();
    } else {
      text += BoardName();
    }
    MenuTable::SetItemText(gMenu, gItems[kInitialize], Bounded(text, 79).c_str());
  }
  if (gItems[kInfo]) MenuTable::SetItemText(gMenu, gItems[kInfo], Bounded(Description(), 79).c_str());
  RefreshChecks();
}

// Brings marks and enabling into line with the current state. Call it after a change to one of the
// settings shown; without a menu it does nothing.
void RefreshChecks() {
  if (!gMenu) return;
  const KorvState& s = S();
  if (gItems[kExtCFast]) {
    MenuTable::EnableItem(gMenu, gItems[kExtCFast], s.HasExtendedCFast != 0);
    MenuTable::SetItemCheck(gMenu, gItems[kExtCFast], s.CFastExtended != 0);
  }
  if (gItems[kExtStim]) {
    MenuTable::EnableItem(gMenu, gItems[kExtStim], s.HasExtStimRange != 0);
    MenuTable::SetItemCheck(gMenu, gItems[kExtStim], s.ExtStimRangeOn != 0);
  }
  if (gItems[kBatchControl])
    MenuTable::SetItemCheck(gMenu, gItems[kBatchControl], AmplDefaults::BatchControl());
  if (gItems[kLogTracking])
    MenuTable::SetItemCheck(gMenu, gItems[kLogTracking], legacy::Amplifier::LogTracking());
  if (gSubmenu) {
    // While the extended C-fast range is on, both modes are disabled and Computed is marked
    // whatever CFastComputed says. The stored choice is not overwritten, so it shows again once
    // the range is switched off.
    const bool free = !s.CFastExtended;
    MenuTable::EnableItem(gSubmenu, 1, free);
    MenuTable::EnableItem(gSubmenu, 2, free);
    const bool computed = s.CFastExtended || D().CFastComputed;
    MenuTable::SetItemCheck(gSubmenu, 2, computed);
    MenuTable::SetItemCheck(gSubmenu, 1, !computed);
  }
}

// Each part is added only if present. Type T with 2 amplifiers, serial 123 and option B gives
// "T/2, Serial No 123-B"; with one amplifier and no serial it is "T-B".
std::string ShortName() {
  const AmplDescription& d = D();
  std::string t = TypeName();
  if (d.AmplifierCount > 1) t += "/" + std::to_string(d.AmplifierCount);
  const std::string serial = Field(d.CurrentSerial, sizeof d.CurrentSerial);
  if (!serial.empty()) t += ", Serial No " + serial;
  if (d.OptionLetter) t += std::string("-") + d.OptionLetter;
  return t;
}

std::string BoardName() {
  char name[64] = {};
  Boards::BoardName(Boards::BoardKind(), name, int32_t(sizeof name));
  return name;
}

std::string BoardDescription() { return BoardName(); }

// KORV 4 is described by the amplifier alone. A KORV 3 with an option letter above B puts the
// amplifier first and adds the board if there is one. The remaining cases centre on the board and
// its unit number, preceded by the amplifier if a KORV 3 has option A or B.
std::string Description() {
  const AmplDescription& d = D();
  std::string t;
  if (d.Type >= AmplDefs::kKorv4) {
    t = ShortName();
  } else if (d.Type == AmplDefs::kKorv3 && d.OptionLetter > 'B') {
    t = ShortName();
    if (d.AdBoardKind != Boards::kNoBoard) t += ", " + BoardName();
  } else {
    if (d.Type == AmplDefs::kKorv3 && d.OptionLetter) t = ShortName() + ", ";
    t += BoardName();
    const std::string unit1 = Field(d.Unit1Number, sizeof d.Unit1Number);
    if (!unit1.empty()) t += ", Serial No " + unit1;
  }
  return Bounded(t, 79);
}

// Fills the four paragraphs of the Info box. The array must have four elements; their old contents
// are discarded.
void InfoTexts(std::string texts[4]) {
  const AmplDescription& d = D();
  const KorvState& s = S();
  const std::string cr = CR();
  const std::string serial = Field(d.CurrentSerial, sizeof d.CurrentSerial);
  const std::string device = Field(d.DeviceNumber, sizeof d.DeviceNumber);
  const std::string unit1 = Field(d.Unit1Number, sizeof d.Unit1Number);
  const std::string unit2 = Field(d.Unit2Number, sizeof d.Unit2Number);
  std::string& t1 = texts[0];
  std::string& t2 = texts[1];
  std::string& t3 = texts[2];
  std::string& t4 = texts[3];
  t1 = t2 = t3 = t4 = "";
  // DigOutLast is the index of the last output, so the count is one more: 15 gives "16 dig-out".
  const auto morx7 = [&] { return std::to_string(d.DigOutLast + 1) + " dig-out"; };
  if (d.Type <= AmplDefs::kKorv3) {
    t1 = TypeName();
    if (d.OptionLetter) t1 += std::string(", Version ") + d.OptionLetter;
    if (d.AdBoardKind != Boards::kNoBoard) {
      t1 += ", " + BoardDescription();
      if (!device.empty()) t2 = "Device Number: " + device + cr;
      // Compares only the first six characters, so a unit number that merely extends the serial
      // number is not repeated: serial 123456 hides unit 1234567, while unit 123 is shown.
      if (!unit1.empty() && unit1.compare(0, 6, serial.substr(0, 6)) != 0)
        t2 += "Unit-1 Number: " + unit1;
      if (!unit2.empty()) t3 = "Unit-2 Number: " + unit2;
      if (d.HasMorx7) t4 = cr + "MORX7: " + morx7();
    }
    if (!serial.empty()) t1 += cr + "Serial Number: " + serial;
  } else {
    t1 = TypeName();
    if (d.MultiAmplifier) t1 += "/" + std::to_string(d.AmplifierCount);
    t1 += ", Version " + (d.OptionLetter ? std::string(1, d.OptionLetter) : std::string("?"));
    t1 += ", " + BoardDescription();
    if (d.Emulation) t1 += " EMULATION";
    if (!serial.empty()) {
      const std::string s1 = Field(d.Unit1Serial, sizeof d.Unit1Serial);
      const std::string s2 = Field(d.Unit2Serial, sizeof d.Unit2Serial);
      t1 += cr + "Serial Number: ";
      // Two serials are listed only when the units really differ. Otherwise the common serial is
      // given, followed by the Unit-2 number if there is one.
      if (s2.empty() || s2 == s1)
        t1 += serial + (unit2.empty() ? "" : ", " + unit2);
      else
        t1 += s1 + ", " + s2;
    }
    if (!device.empty()) t2 = "Device Number: " + device + cr;
    if (s.HasTrueCc)
      t2 += "Has TRUE-CC, Slow Freq. VC";
    else if (s.HasCcFast)
      t2 += "Has CC-fast";
    std::string ranges;
    if (s.HasCc01) Join(ranges, ", ", "0.1pA/mV");
    if (s.HasCc1) Join(ranges, ", ", "1pA/mV");
    if (s.HasCc10) Join(ranges, ", ", "10pA/mV, 100pA/mV");
    t3 = "CC-ranges:  " + ranges;
    if (s.HasInternalVmon) {
      t3 += cr + "Has internal V-mon connection";
      if (s.HasVmon100) t3 += ", V-mon x 100";
    }
    if (s.HasExtendedCFast) t4 = "Has extended C-fast";
    if (s.HasExtStimRange) t4 += t4.empty() ? "Has ext.stim.range" : ", ext.stim.range";
    if (d.MultiAmplifier) {
      if (!t4.empty()) t4 += cr;
      t4 += TypeName() + "/" + std::to_string(d.AmplifierCount);
    }
    // With several amplifiers the text already ends in the type and count, so the probes continue
    // that line after a comma; otherwise they start a new line if something precedes them. The
    // digital outputs are listed only when there are no probes.
    if (d.ProbeCount > 0) {
      if (d.MultiAmplifier)
        t4 += ", ";
      else if (!t4.empty())
        t4 += cr;
      t4 += "Probes: " + std::to_string(d.ProbeCount) + "/" +
            (d.SelectorRevision ? std::string(1, d.SelectorRevision) : std::string());
    } else if (d.MultiAmplifier || d.HasMorx7) {
      t4 += t4.empty() ? "" : (d.MultiAmplifier ? ", " : cr);
      if (d.HasMorx7) t4 += "MORX7: ";
      t4 += morx7();
    }
  }
  if (Boards::AdcCount() > 8) {
    if (!t4.empty()) t4 += cr;
    t4 += std::to_string(Boards::DacCount()) + " DAC, " + std::to_string(Boards::AdcCount()) + " ADC";
  }
  // Each text is cut to 127 characters before empty ones are closed up, so moving them below needs
  // no further check.
  for (int k = 0; k < 4; ++k) texts[k] = Bounded(texts[k]);
  // Closes gaps from the back. If only t1 and t4 have text, t4 moves to t3 here and on to t2 in
  // the next step; in the reverse order t2 would stay empty.
  if (t3.empty()) {
    t3 = t4;
    t4.clear();
  }
  if (t2.empty()) {
    t2 = t3;
    t3 = t4;
    t4.clear();
  }
}

void ShowInfo() {
  std::string t[4];
  InfoTexts(t);
  AmplAlert::Big(t[0].c_str(), t[1].c_str(), t[2].c_str(), t[3].c_str());
}

// KORV 4 types go through the start-up dialog, the others through the interface dialog. An unset
// procedure is skipped.
void AskReinitialize() {
  const AmplDescription& d = D();
  const bool korv4 = d.Type >= AmplDefs::kKorv4;
  const std::string text = "Are you sure you want to RE-INITIALIZE the " +
                           (korv4 ? TypeName() : BoardName()) + " ?";
  AmplAlert::Beep();
  if (!AmplAlert::YesNo(text.c_str(), true)) return;
  if (korv4) {
    if (gProcs.startupDialog) gProcs.startupDialog(d.Type);
  } else if (gProcs.interfaceDialog) {
    gProcs.interfaceDialog(d.Type, d.AdBoardKind);
  }
  // The initialisation may have changed the description. Menu and item number are read only now,
  // so a menu rebuilt in the meantime is the one updated.
  if (gMenu && gItems[kInfo]) MenuTable::SetItemText(gMenu, gItems[kInfo], Description().c_str());
}

// The marks are refreshed after a failure too, so they show the state actually reached and not the
// one asked for.
void ToggleStimulusRange() {
  if (!KorvControl::ToggleExtStimRange(gProcs.reloadScale))
    AmplAlert::Ok("Changing Stimulus Range: scale file failed to load!");
  RefreshChecks();
}

void ToggleCFastRange() {
  KorvControl::ToggleCFastRange();
  RefreshChecks();
}

void ToggleLogTracking() {
  legacy::Amplifier::LogTracking() = !legacy::Amplifier::LogTracking();
  RefreshChecks();
}

void SelectCFastMode() {
  D().CFastComputed = MenuTable::ChosenItem() == 2;
  RefreshChecks();
}

void AskTimeouts() {
  AmplDescription& d = D();
  const char* const labels[3] = {"Auto C-fast [s]", "Auto Offset [s]", "Auto G-leak [s]"};
  double values[3] = {d.TimeoutCFast, d.TimeoutZero, d.TimeoutGLeak};
  const bool integer[3] = {false, false, false};
  if (!AmplAlert::QueryThree("Timeout parameters (min=1s, def=8s)", labels, values, integer)) return;
  // Raises shorter times to 1 s, so 0.5 becomes 1. The negated test also catches a value that is
  // not a number.
  for (double& x : values)
    if (!(x >= 1)) x = 1;
  d.TimeoutCFast = values[0];
  d.TimeoutZero = values[1];
  d.TimeoutGLeak = values[2];
}

// Asks until the values are acceptable or the dialog is cancelled; nothing is stored before that.
// The amplitude is shown in mV but kept in volts, so 5 is stored as 0.005.
void AskCSlowParameters() {
  const char* const labels[3] = {"Amplitude [mV] (def=5mV)", "Cycles (def=10)", "Timeout [s] (def=8s)"};
  const bool integer[3] = {false, true, false};
  const std::string cr = CR();
  // Declared outside the loop, so a refused entry comes back as typed and can be corrected.
  double values[3] = {1000 * S().CSlowAmplitude, double(S().CSlowCycles), S().CSlowTimeout};
  for (;;) {
    if (!AmplAlert::QueryThree("Auto C-slow parameters", labels, values, integer)) return;
    const double amplitude = values[0] / 1000;
    const double timeout = values[2] >= 1 ? values[2] : 1.0;
    const int32_t cycles = int32_t(values[1]);
    bool accepted = true;
    // Above 20 mV the user may insist: 25 gives 0.025 and a question, while exactly 20 passes
    // without one. Below 1 mV, or for a value that is not a number, there is no such choice.
    if (amplitude > 0.02) {
      const std::string text = "The C-slow Peak Amplitude ( " + Engineering(amplitude) +
                               "V ) is very large." + cr + "Default is 5mV.";
      AmplAlert::Beep();
      // Accept is the second of the three buttons, the first being blank, hence the comparison
      // with 2.
      accepted = AmplAlert::Choice(text.c_str(), "", "Accept", "Decline", 3) == 2;
    } else if (!(amplitude >= 0.001)) {
      const std::string text = "The C-slow Peak Amplitude ( " + Engineering(amplitude) +
                               "V ) must be  >=  1mV." + cr + "Default is 5mV.";
      AmplAlert::Beep();
      AmplAlert::Ok(text.c_str());
      accepted = false;
    }
    if (accepted && (cycles > 38 || cycles < 4)) {
      const std::string text = std::string(cycles > 38 ? "Too many" : "Too few") +
                               " C-slow Cycles: " + std::to_string(cycles) + "." + cr +
                               "Min is 4, max is 38, default is 10.";
      AmplAlert::Beep();
      AmplAlert::Choice(text.c_str(), "", "", "Ok", 3);
      accepted = false;
    }
    if (!accepted) continue;
    {
      // The three values are written under one lock, which the end of the block releases before
      // the settings are shared with the other amplifiers. The cycle count, by now between 4 and
      // 38, fits the 16-bit field.
      const KorvStorage::WriteLock lock;
      S().CSlowTimeout = timeout;
      S().CSlowAmplitude = amplitude;
      S().CSlowCycles = int16_t(cycles);
    }
    KorvStorage::ShareCommonSettings();
    return;
  }
}

void AskSearchDelay() {
  const double answer = AmplAlert::Real("Search Mode Delay [s] (default: 2s):", S().SearchDelay);
  {
    const KorvStorage::WriteLock lock;
    // Shorter delays are raised to the minimum without a message: 0.1 is stored as 0.3333.
    S().SearchDelay = answer >= 0.3333 ? answer : 0.3333;
  }
  KorvStorage::ShareCommonSettings();
}

void AskRefreshInterval() {
  double& interval = legacy::Amplifier::MonitorRefreshInterval();
  const double answer = AmplAlert::Fixed("Monitor refresh interval [s] (def: 0.3s):", interval, 3);
  // A negative answer restores the default of 0.3 s; 0 is kept as entered. The reference writes
  // straight into the setting.
  interval = answer < 0 ? 0.3 : answer;
}

}  // namespace AmplMenu
