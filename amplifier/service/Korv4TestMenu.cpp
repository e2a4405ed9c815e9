/*
 * Builds the calibration and service menu and carries out the commands behind it, from external
 * gain and zero corrections to table storage and interface upgrades. BuildMenu creates the
 * entries, UpdateMenu sets their state from the shared amplifier records, and the handlers pass
 * each click on to a command. The longer commands first open a Korv4TestWindow::Command frame and
 * return if it refuses. Commands act on the currently selected amplifier and probe, which
 * AskAllOrActive and NextUnit step through. New scale records wait in temporary files until
 * StoreScaleTables writes them to their final place, and CheckScaleFileAccess tries the write
 * access beforehand.
 */
#include "amplifier/service/Korv4TestMenu.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include <QtCore/QFile>

#include "acquisition/Boards.h"
#include "amplifier/control/AmplAlert.h"
#include "amplifier/control/AmplDefs.h"
#include "amplifier/control/AmplInit.h"
#include "amplifier/control/AmplMenu.h"
#include "amplifier/control/AmplStartup.h"
#include "amplifier/control/AmplPanelLinks.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/AmplWindow.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/service/Korv4Calibrate.h"
#include "amplifier/control/Korv4EEPROM.h"
#include "amplifier/control/Korv4Init.h"
#include "amplifier/service/Korv4Protocol.h"
#include "amplifier/control/Korv4Scale.h"
#include "amplifier/service/Korv4SelfTest.h"
#include "amplifier/service/Korv4TestWindow.h"
#include "amplifier/control/KorvControl.h"
#include "amplifier/control/KorvStorage.h"
#include "amplifier/service/KorvTest.h"
#include "amplifier/control/ScaleDialogs.h"
#include "amplifier/service/TestMath.h"
#include "amplifier/service/TestSpectra.h"
#include "app/FileSelect.h"
#include "app/IOFiles.h"
#include "base/MenuTable.h"
#include "base/ModDialog.h"
#include "base/ServiceHooks.h"
#include "base/TestState.h"
#include "interfaces/PLIX2Access.h"
#include "interfaces/PLIX2Firmware.h"
#include "interfaces/TestReport.h"

namespace Korv4TestMenu {
namespace {

constexpr int32_t kTextHigh = 255;
constexpr int32_t kNameHigh = 79;
constexpr const char* kCrLf = "\r\n";
// IOFiles open modes of the write-access check: read, write, create and truncate; read and
// write of an existing file.
constexpr quint16 kCreateMode = 27;
constexpr quint16 kUpdateMode = 7;
// A temporary scale file longer than this is refused by LoadTempScale before anything is allocated
// for it.
constexpr int32_t kTempReadMax = 10240;

int32_t gMenu = 0;
// The menu position of each unit entry, counted from 1; 0 means that the menu does not have the
// entry.
int32_t gUnitItems[kUnitItems] = {};
Procedure gAfterCommand = nullptr;
std::string gTempName;
bool gExtWork = false;  // the "_Ext" temporary file is meant

// These helpers return references to the live shared records, not copies. What they show can
// change with the selected unit, so values needed across a selection must be copied first, as
// KeepUnit does.
AmplDescription& D() { return AmplTypes::Description(); }
KorvState& S() { return KorvStorage::WorkingState(); }
ScaleRecord& Scale() { return KorvStorage::WorkingScale(); }
bool BoardOpen() { return Boards::State() != 0; }
bool Selector() { return D().ProbeCount > 0; }
bool Multi() { return D().MultiAmplifier != 0 && D().AmplifierCount > 1; }
// Amplifiers count from 0, but probes from 1, with 0 standing for no probe selector. Texts
// therefore add 1 to the amplifier only, and slot numbers subtract 1 from the probe only.
int32_t CurrentAmplifier() { return S().AmplifierNumber; }
int32_t CurrentProbe() { return Selector() ? S().SelectorPosition : 0; }

void Line(const std::string& text) { ServiceHooks::Get().writeLine(text.c_str()); }
void NewLine() { ServiceHooks::Get().writeLn(); }
void Cut(std::string& text, int32_t high) {
  if (int32_t(text.size()) > high) text.resize(size_t(high));
}
std::string UnitName(bool withAmplifier, bool withProbe) {
  std::string s;
  AppendUnitName(s, kTextHigh, withAmplifier, withProbe);
  return s;
}

void After() {
  if (gAfterCommand) gAfterCommand();
}

// The name goes in as the suggestion and comes back as the choice; after a cancel it is unchanged.
// A folder request takes precedence over the save flag.
bool SelectFile(std::string& name, const char* filter, bool save, bool folder,
                const char* caption) {
  char buffer[kTextHigh + 1] = {};
  std::snprintf(buffer, sizeof buffer, "%s", name.c_str());
  const quint16 mode = folder ? FileSelect::Folder : save ? FileSelect::SaveFile : FileSelect::OpenFile;
  if (!FileSelect::SelectFile(buffer, kTextHigh, filter, int(std::strlen(filter)), mode, caption))
    return false;
  name = buffer;
  return true;
}

// The current amplifier and probe, selected again when the frame closes.
struct KeepUnit {
  int32_t amplifier = CurrentAmplifier();
  int32_t probe = CurrentProbe();
  // The amplifier goes first and the probe after it, so that the probe is chosen on the amplifier
  // that was current at the start. Nothing is selected again if the unit has not changed.
  ~KeepUnit() {
    if (CurrentAmplifier() != amplifier) SelectAmplifier(amplifier);
    if (Selector() && probe > 0 && CurrentProbe() != probe) KorvControl::SelectProbe(probe);
  }
};

// The three values of a correction dialog, asked again while one of them fails its check.
bool AskThree(const char* caption, const char* const labels[3], double values[3],
              bool (*valid)(double), const char* refusal) {
  static const bool kReals[3] = {false, false, false};
  for (;;) {
    // The dialog works on a copy, so cancelling it leaves the caller's values alone. After a
    // confirmed input the values are taken over even when one fails its check, so that the next
    // round shows what the user typed. Callers must ignore them when the result is false.
    double v[3] = {values[0], values[1], values[2]};
    if (!AmplAlert::QueryThree(caption, labels, v, kReals)) return false;
    bool ok = true;
    for (int32_t r = 0; r < 3 && ok; ++r) ok = valid(v[r]);
    for (int32_t r = 0; r < 3; ++r) values[r] = v[r];
    if (ok) return true;
    if (AmplAlert::Choice(refusal, "Cancel", "New Value", "", 2) != 2) return false;
  }
}

// Both ends are valid. A NaN fails the comparisons here and in ValidOffset, so it is refused like
// a value out of range.
bool ValidGain(double f) { return f >= 0.8 && f <= 1.2; }
bool ValidOffset(double v) { return std::fabs(v) <= 0.2; }

// The trial really opens the file: with kCreateMode it creates the file or empties an existing
// one. Callers therefore use that mode only where no file of value can exist, and delete the file
// afterwards.
bool TryOpen(const char* name, quint16 mode) {
  IOFile file;
  const bool ok = IOFiles::Open(name, mode, &file);
  IOFiles::Close(&file);
  delete file.file;  // a failed open leaves its file object in the record
  return ok;
}

// A file exists if its length can be read; the length itself does not matter, so an empty file
// counts too.
bool FileExists(const std::string& name) {
  int32_t size = 0;
  return IOFiles::FileLength(name.c_str(), int(name.size()), size);
}

void DeleteFile(const std::string& name) {
  if (!name.empty()) IOFiles::Delete(name.c_str(), int(name.size()));
}

// The table files of the current unit, their names built as for a unit without the emulation.
void BuildUnitNames() {
  // The emulation is set to 0 only while the names are built and put back right after. The scale
  // name must come first, because the CFast name is derived from it.
  AmplDescription& d = D();
  const uint8_t emulation = d.Emulation;
  d.Emulation = 0;
  Korv4Init::ScaleFileName(Korv4Init::ScaleName(), Korv4Init::kNameHigh, false);
  Korv4Init::CFastFileName(Korv4Init::CFastName(), Korv4Init::kNameHigh, Korv4Init::ScaleName(),
                           false);
  d.Emulation = emulation;
}

void SavedLine(const char* kind, const char* recordText, const char* name) {
  NewLine();
  if (D().TablesFromDisk)
    Line(std::string(kind) + " '" + name + "' saved.");
  else
    Line(recordText);
}

// Menu handlers.
void OnCalibrate(int32_t) { Calibrate(); }
void OnFullTest(int32_t) { FullTest(); }
void OnGain(int32_t) { ExternalGainCalibration(); }
void OnZero(int32_t) { ExternalZeroCalibration(); }
void OnEeprom(int32_t) { ScaleToEEPROM(); }
void OnDisk(int32_t) { ScaleToDisk(); }
void OnSave(int32_t) { SaveProtocol(); }
void OnPrint(int32_t) { PrintProtocolFile(); }
void OnJoin(int32_t) { JoinUnits(); }
void OnSplit(int32_t) { SplitUnits(); }
void OnFpga(int32_t) { UpgradeFPGA(); }
void OnIdentify(int32_t) { IdentifyUnit(); }
void OnVersion(int32_t) { AmplMenu::ShowInfo(); }
// The two upgrade commands are handed in by BuildMenu's caller; with a null pointer the entry's
// click does nothing.
Procedure gUpgradeFirmware = nullptr, gUpgradeBoard = nullptr;
void OnFirmware(int32_t) {
  if (gUpgradeFirmware) gUpgradeFirmware();
}
void OnBoard(int32_t) {
  if (gUpgradeBoard) gUpgradeBoard();
}

}  // namespace

void InitModule() {
  // The flag makes further calls do nothing, so more than one start-up path may call this.
  static bool initialised = false;
  if (initialised) return;
  initialised = true;
  Korv4TestWindow::InitModule();
  ScaleDialogs::InitModule();
  TestReport::Reset();
}

// This only forgets the menu's number and does not free the menu; DisposeMenu does that first and
// then comes here. The results of the last run and the protocol folder are cleared as well.
void ClearMenuState() {
  gMenu = 0;
  for (int32_t& n : gUnitItems) n = 0;
  gAfterCommand = nullptr;
  SetProtocolFolder("", 0);
  gTempName.clear();
  Results() = UnitResults{};
}

void Reset() {
  ClearMenuState();
  Korv4SelfTest::ResetTests();
  PLIX2Firmware::Reset();
}

void DisposeMenu() {
  if (gMenu) MenuTable::DisposeMenu(gMenu);
  ClearMenuState();
}

void Dispose() {
  DisposeMenu();
  KorvTest::Dispose();
}

int32_t Menu() { return gMenu; }
// An item outside the table gives 0, the same answer as for an entry that the menu does not have.
int32_t ItemNumber(UnitItem item) { return item >= 0 && item < kUnitItems ? gUnitItems[item] : 0; }
Procedure AfterCommand() { return gAfterCommand; }
const std::string& TempScaleFileName() { return gTempName; }

void BuildMenu(bool asSubmenu, Procedure afterCommand, Procedure upgradeFirmware,
               Procedure upgradeBoardVersion) {
  // An old menu must go before anything else is set up: disposing of it also clears the results,
  // the protocol folder and gAfterCommand, so a later call would wipe what is stored below.
  if (gMenu) DisposeMenu();
  KorvTest::SelectDefault(0.02, 0.025, Results().mux, Results().record, Results().hf);
  char range[kTextHigh + 1] = "Selftest_";
  Korv4Protocol::MakeFileName(range, kTextHigh);
  SetRangeFileName(range);
  TestReport::SetFailedCount(0);
  TestReport::SetLimitCheck(true);
  Korv4TestWindow::ClearRunFlags();
  gAfterCommand = afterCommand;
  gUpgradeFirmware = upgradeFirmware;
  gUpgradeBoard = upgradeBoardVersion;
  for (int32_t& n : gUnitItems) n = 0;
  if (!asSubmenu) {
    // These are the positions the rows below get in the full menu. Entries 1 to 10 are fixed, 11
    // is a separator, Join Units to Identify Amplifier Unit are 12 to 17, 18 is a separator and
    // Version Information is 19. As a submenu the numbers stay 0, and the menu ends after entry
    // 10.
    const int32_t numbers[kUnitItems] = {12, 13, 14, 15, 16, 17, 19};
    for (int32_t i = 0; i < kUnitItems; ++i)
      if (!gUnitItems[i]) gUnitItems[i] = numbers[i];
  }
  MenuTable::NewMenu(gMenu, "Calibrate");
  if (!gMenu) return;
  struct Row {
    const char* text;
    MenuTable::ItemHandler handler;
    int32_t unit;  // -1: always present
  };
  // The order of this table is the numbering of the menu, and separators count. UpdateMenu
  // addresses entries 1 to 4, 6, 7, 9 and 10 by plain number, and the unit entries use the list
  // above, so inserting or moving a row means changing both.
  const Row rows[] = {{"Calibrate", &OnCalibrate, -1},
                      {"Full Test", &OnFullTest, -1},
                      {"External Gain Calibration", &OnGain, -1},
                      {"External Zero Calibration", &OnZero, -1},
                      {"-", nullptr, -1},
                      {"Scale from/to EEPROM", &OnEeprom, -1},
                      {"Scale from/to Disk", &OnDisk, -1},
                      {"-", nullptr, -1},
                      {"Save Protocol", &OnSave, -1},
                      {"Print Protocol File", &OnPrint, -1},
                      {"-", nullptr, kJoin},
                      {"Join Units", &OnJoin, kJoin},
                      {"Split Units", &OnSplit, kSplit},
                      {"Upgrade FPGA", &OnFpga, kUpgradeFpga},
                      {"Upgrade Firmware", &OnFirmware, kUpgradeFirmware},
                      {"Upgrade Board Version", &OnBoard, kUpgradeBoard},
                      {"Identify Amplifier Unit", &OnIdentify, kIdentify},
                      {"-", nullptr, kVersionInfo},
                      {"Version Information", &OnVersion, kVersionInfo}};
  int32_t number = 0;
  for (const Row& r : rows) {
    // A skipped row must not raise the number, or the handlers after it would be attached to the
    // wrong entries.
    if (r.unit >= 0 && gUnitItems[r.unit] == 0) continue;
    MenuTable::AppendItem(gMenu, r.text);
    ++number;
    if (r.handler) MenuTable::SetItemHandler(gMenu, number, r.handler);
  }
  if (asSubmenu)
    MenuTable::SetSubmenu(gMenu, AmplMenu::Menu(), AmplMenu::Item(AmplMenu::kTestCalibrate));
  else
    MenuTable::DrawMenu(gMenu);
  // Called last because it needs the menu and the entry numbers in place.
  UpdateMenu();
}

void UpdateMenu() {
  // Without a menu there is nothing to show, so commands may call this at any time, as ScaleToDisk
  // does.
  if (!gMenu) return;
  const AmplDescription& d = D();
  const bool plix2 = InterfaceIsPlix2();
  const bool open = BoardOpen();
  const bool ready = D().Type >= AmplDefs::kKorv4 && open;
  // The EEPROM choice needs option bit 0x2000 and a unit without a probe number. If either is
  // missing the tables count as on disk whatever TablesFromDisk says, so exactly one of entries 6
  // and 7 is ticked, and both are greyed.
  const bool eepromScale = (d.OptionBits & 0x2000) != 0 && CurrentProbe() == 0;
  const bool onDisk = !eepromScale || d.TablesFromDisk;
  if (const int32_t v = gUnitItems[kVersionInfo]) {
    std::string text = open ? AmplMenu::Description() : std::string("Version Information");
    Cut(text, kNameHigh);
    MenuTable::SetItemText(gMenu, v, text.c_str());
    MenuTable::EnableItem(gMenu, v, open);
  }
  for (int32_t i : {1, 2, 3, 4, 9, 10}) MenuTable::EnableItem(gMenu, i, ready);
  MenuTable::EnableItem(gMenu, 6, ready && eepromScale);
  MenuTable::EnableItem(gMenu, 7, ready && eepromScale);
  MenuTable::SetItemCheck(gMenu, 6, !onDisk);
  MenuTable::SetItemCheck(gMenu, 7, onDisk);
  // Entries that are missing from a submenu have the number 0 and are passed over.
  auto enable = [](UnitItem item, bool on) {
    if (gUnitItems[item]) MenuTable::EnableItem(gMenu, gUnitItems[item], on);
  };
  enable(kJoin, plix2);
  enable(kSplit, plix2);
  enable(kUpgradeFpga, plix2);
  // The entry has no command behind it: it stays greyed rather than offer a click that does
  // nothing (the test window's own identification flashes the units during a test).
  enable(kIdentify, false);
  if (const int32_t b = gUnitItems[kUpgradeBoard]) {
    // With option letter C the board entry changes its text and is greyed, and the firmware entry
    // is open whatever the interface is. With other letters the firmware entry needs a PLIX 2
    // interface and the board entry a serial number from the list.
    if (d.OptionLetter == 'C') {
      MenuTable::SetItemText(gMenu, b, "Set Serial Number");
      MenuTable::EnableItem(gMenu, b, false);
      enable(kUpgradeFirmware, true);
    } else {
      MenuTable::SetItemText(gMenu, b, "Upgrade Board Version");
      MenuTable::EnableItem(gMenu, b, BoardVersionUpgradable());
      enable(kUpgradeFirmware, plix2);
    }
  }
}

// The answer is yes only for option letter F and a serial number made of digits that lies in one
// of the listed ranges. An empty serial or one with any other character gives false.
bool BoardVersionUpgradable() {
  const AmplDescription& d = D();
  if (d.Type == 0 || d.OptionLetter != 'F') return false;
  const char* serial = d.CurrentSerial;
  const size_t n = strnlen(serial, 15);
  if (n == 0) return false;
  long value = 0;
  for (size_t i = 0; i < n; ++i) {
    if (serial[i] < '0' || serial[i] > '9') return false;
    value = value * 10 + (serial[i] - '0');
    // The limit is checked after each digit, so the value cannot overflow even a 32-bit long: the
    // largest value that goes on is 99999999, and one more digit makes at most 999999999.
    if (value > 99999999) return false;
  }
  // Both ends of a range belong to it, and a single number is written as a range with equal ends.
  // 520470 lies in the second range, while 520475 falls between the second and the third and is
  // refused.
  static const long kRanges[][2] = {{520395, 520395}, {520462, 520472}, {520480, 520504},
                                    {560050, 560050}, {560213, 560214}, {560235, 560256},
                                    {560260, 560260}, {580053, 580054}};
  for (const auto& r : kRanges)
    if (value >= r[0] && value <= r[1]) return true;
  return false;
}

bool AskAllOrActive(const char* name, const char* duration, bool& all) {
  // The flag is cleared first, so that it is true only after an explicit choice of all units.
  all = false;
  AmplAlert::Beep();
  std::string text = std::string(name) + " the " + UnitName(true, true) + "." + kCrLf;
  // With one amplifier and no probe selector there is nothing to choose between, so a plain yes or
  // no is asked and the flag stays false.
  if (!Multi() && !Selector()) {
    text += std::string("This will take about ") + duration + ". Do you want to proceed?";
    Cut(text, kTextHigh);
    return AmplAlert::YesNo(text.c_str(), true);
  }
  const char* unit = Selector() ? "probe" : "amplifier";
  text += std::string(kCrLf) + "This will take about " + duration + " for each " + unit + "." +
          kCrLf + kCrLf + name + " all or the active " + unit + " only" + ":";
  Cut(text, kTextHigh);
  switch (AmplAlert::Choice(text.c_str(), "Cancel", "Active Only", "All", 3)) {
    case 3:
      all = true;
      // Choosing all moves to the first amplifier and the first probe, where a loop over NextUnit
      // has to begin; otherwise the units before the current one would be left out.
      SelectAmplifier(0);
      if (Selector()) KorvControl::SelectProbe(1);
      return true;
    case 2: return true;
    default: return false;
  }
}

bool NextUnit() {
  // Probes are the inner count and amplifiers the outer one. With three probes and one amplifier
  // the calls select probes 2 and 3; the next call goes back to probe 1 and returns false. The
  // selection at the start is not restored here, which is what KeepUnit is for.
  if (Selector()) {
    if (CurrentProbe() < D().ProbeCount) {
      KorvControl::SelectProbe(CurrentProbe() + 1);
      return true;
    }
    KorvControl::SelectProbe(1);
  }
  if (CurrentAmplifier() + 1 < D().AmplifierCount) {
    SelectAmplifier(CurrentAmplifier() + 1);
    return true;
  }
  return false;
}

// Commands should change the amplifier through this and not through KorvControl directly, because
// the new amplifier would otherwise not be in its service state.
void SelectAmplifier(int32_t index) {
  KorvControl::SelectAmplifier(index);
  // Never restored: the newly selected amplifier is put into its service state.
  uint8_t scratch[3] = {};
  Korv4SelfTest::SaveState(scratch);
}

void AppendUnitName(std::string& text, int32_t high, bool withAmplifier, bool withProbe) {
  // strnlen bounds the read to the field, so a type name that fills it without a terminator is
  // taken correctly.
  text += std::string(D().TypeName, strnlen(D().TypeName, sizeof D().TypeName));
  if (Multi()) {
    text += "/" + std::to_string(D().AmplifierCount);
    if (withAmplifier) text += ", " + std::to_string(CurrentAmplifier() + 1) + ". amplifier";
  }
  if (withProbe && Selector()) text += ", " + std::to_string(CurrentProbe()) + ". probe";
  // The cut applies to the whole text, including what the caller had in it before.
  Cut(text, high);
}

void AppendUnitPosition(std::string& text, int32_t high) {
  // For the first of several amplifiers with probe 2 this gives " (1. amplifier, 2. probe)"; with
  // a probe selector only, it gives " (2. probe)". For a single unit without a selector the string
  // stays empty and nothing is added.
  std::string s;
  if (Multi()) s = " (" + std::to_string(CurrentAmplifier() + 1) + ". amplifier";
  if (Selector()) s += (s.empty() ? " (" : ", ") + std::to_string(CurrentProbe()) + ". probe";
  if (!s.empty()) s += ")";
  text += s;
  Cut(text, high);
}

bool InitializeUnit() {
  // Both extended ranges are switched off first, so that the unit is initialised with its normal
  // ones.
  KorvControl::SetCFastRange(false);
  KorvControl::SetExtStimRange(false);
  std::string msg;
  uint8_t first = 0, code = 0;
  const uint8_t failed = Korv4Init::InitializeAmplifier(msg, first, code, D().Type, true,
                                                        D().SecondUnitAllowed != 0, false, true,
                                                        &AmplStartup::LoadScaleProc,
                                                        &AmplStartup::LoadCFastProc);
  if (failed) {
    Line("Initialization of " + std::string(D().TypeName, strnlen(D().TypeName, 16)) +
         " FAILED !");
    return false;
  }
  uint8_t scratch[3] = {};
  Korv4SelfTest::SaveState(scratch);
  return true;
}

// The whole interface is initialised again as the amplifier menu's Initialize does, so what a
// command wrote into the EEPROM or the table files (version letter, tables) is read back and used.
void ReinitializeAmplifier(bool showMessage) {
  // The amplifier number is kept because initialising may leave another one selected. It is
  // selected again only after the settings have been applied, and through the version that sets
  // the service state.
  const int32_t amplifier = CurrentAmplifier();
  Korv4Init::ResetState();
  bool virtualHardware = false, failed = false;
  AmplStartup::StartupDialog(D().Type, false, D().SecondUnitAllowed != 0, true, false,
                             virtualHardware, failed);
  KorvControl::ApplyAllAndRoute();
  if (CurrentAmplifier() != amplifier) SelectAmplifier(amplifier);
  UpdateMenu();
  if (showMessage) AmplAlert::Ok("Amplifier re-initialized!");
}

void RefreshAmplifierDialog() {
  if (AmplWindow::IsOpen()) ModDialog::RefreshAll(AmplWindow::Dialog());
}

// The board kind itself: the menu is refreshed with the interface closed too, where the checked
// query would stop the program on an unknown board.
bool InterfaceIsPlix2() { return Boards::BoardKind() == Boards::kPlix2; }

// Scale storage.

void ScaleToDisk() {
  // Only the flag changes, and no table is moved. From then on the flag is what the menu ticks and
  // the saved messages go by; ScaleToEEPROM is the counterpart.
  D().TablesFromDisk = 1;
  UpdateMenu();
}

void ScaleToEEPROM() {
  D().TablesFromDisk = 0;
  UpdateMenu();
}

bool ApplyGainFactor(int32_t range, double factor) {
  if (range < 0 || range > 2) return false;
  ScaleRecord& s = Scale();
  uint16_t& trim = s.Ranges[range].Dac12Reg19;
  // The trim is scaled from the old factor to the new one, so corrections do not pile up. A trim
  // of 2000 with factor 1.0 becomes 2500 for 0.8, and going back to 1.0 gives 2000 again. The
  // caller must hold the write lock.
  const double v = double(trim) * s.SpareFactors[range] / factor;
  // Written with a negation so that a NaN is refused too. On refusal neither the trim nor the
  // factor has been touched, and the two still fit each other.
  if (!(v >= 1) || v > Korv4Calibrate::kGainTrimLimit) return false;
  s.SpareFactors[range] = factor;
  // Adding 0.5 before the conversion rounds to the nearest code instead of cutting the fraction
  // off.
  trim = uint16_t(v + 0.5);
  return true;
}

void ExternalGainCalibration() {
  Korv4TestWindow::Command frame("External Gain Calibration");
  if (frame.refused()) return;
  const Korv4SelfTest::KeptState kept;
  static const char* const kLabels[3] = {"   Gain [0.005..0.2mV/pA]", "   Gain [0.5..20mV/pA]",
                                         "   Gain [50..2000mV/pA]"};
  double v[3];
  {
    // The lock covers only the copying, and it is taken again for the change. It must not be held
    // while the dialog waits for the user.
    const KorvStorage::WriteLock lock;
    for (int32_t r = 0; r < 3; ++r) v[r] = Scale().SpareFactors[r];
  }
  if (!AskThree("External Gain Correction Factors:", kLabels, v, &ValidGain,
                "Correction factors must be > 0.8 and < 1.2 !"))
    return;
  {
    const KorvStorage::WriteLock lock;
    for (int32_t r = 0; r < 3; ++r) ApplyGainFactor(r, v[r]);
  }
  // The current range is selected once more so that the changed trim of the record takes effect in
  // the running amplifier.
  KorvControl::SetGainRange(S().GainRange);
  SaveCorrectedScale();
  After();
}

void ExternalZeroCalibration() {
  Korv4TestWindow::Command frame("External Zero Calibration");
  if (frame.refused()) return;
  const Korv4SelfTest::KeptState kept;
  static const char* const kLabels[3] = {"   Offset [V] of low range", "   Offset [V] of med. range",
                                         "   Offset [V] of high range"};
  double v[3];
  {
    const KorvStorage::WriteLock lock;
    for (int32_t r = 0; r < 3; ++r) v[r] = Scale().HoldingOffset[r];
  }
  if (!AskThree("External Zero Offsets:", kLabels, v, &ValidOffset,
                "Offsets must be <= 0.2V and >= -0.2V !"))
    return;
  {
    const KorvStorage::WriteLock lock;
    // Offsets replace the old ones directly; unlike the gain factors they need no rescaling of
    // another field.
    for (int32_t r = 0; r < 3; ++r) Scale().HoldingOffset[r] = v[r];
  }
  KorvControl::SetGainRange(S().GainRange);
  SaveCorrectedScale();
  After();
}

void SaveCorrectedScale() {
  // If the user declines, nothing is reported and the correction stays in the working record only.
  if (!ScaleDialogs::AskSaveScale()) return;
  NewLine();
  if (D().TablesFromDisk)
    Line(std::string("Scale file '") + Korv4Init::ScaleName() + "' saved.");
  else
    Line("Scale record saved.");
}

void ResolveScaleFolder() {
  char* scale = Korv4Init::ScaleName();
  char folder[kTextHigh + 1] = {};
  // A scale name that already has a folder is left alone. Otherwise both names become just the
  // working folder with a separator, such as "/data" turned into "/data/". Any file name in them
  // is lost, so this has to run before the names are built.
  if (IOFiles::GetDirectory(scale, int(std::strlen(scale)), folder, kTextHigh) > 0) return;
  char here[kTextHigh + 1] = {};
  char full[kTextHigh + 1] = {};
  if (IOFiles::GetWorkingDir(here, kTextHigh))
    IOFiles::GetFullPath(here, int(std::strlen(here)), full, kTextHigh);
  std::string dir = full;
  if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += IOFiles::SeparatorText();
  std::snprintf(scale, size_t(Korv4Init::kNameHigh) + 1, "%s", dir.c_str());
  std::snprintf(Korv4Init::CFastName(), size_t(Korv4Init::kNameHigh) + 1, "%s", dir.c_str());
}

void TempScaleName() {
  char name[Korv4Init::kNameHigh + 1] = {};
  // The name is built in a copy, so the unit's real scale name is not changed.
  std::snprintf(name, sizeof name, "%s", Korv4Init::ScaleName());
  const uint8_t ext = S().ExtStimRangeOn;
  // The file name depends on the range flag, so the flag is raised just while the name is built
  // and then put back. The amplifier itself is not switched over.
  if (gExtWork) S().ExtStimRangeOn = 1;
  Korv4Init::ScaleFileName(name, Korv4Init::kNameHigh, false);
  S().ExtStimRangeOn = ext;
  gTempName = std::string(name) + "_temp";
  Cut(gTempName, kTextHigh);
}

bool CheckScaleFileAccess() {
  gTempName.clear();
  ResolveScaleFolder();
  Korv4Init::ScaleFileName(Korv4Init::ScaleName(), Korv4Init::kNameHigh, false);
  const char* problem = nullptr;
  std::string file;
  // With the tables in the EEPROM only the temporary file is needed, so creating that one is
  // tried. Otherwise the scale file itself is tested, and gTempName holds its name.
  if (Korv4EEPROM::TablesInEeprom() && CurrentProbe() == 0) {
    TempScaleName();
    file = gTempName;
    if (!TryOpen(file.c_str(), kCreateMode)) problem = "Error creating temporary file,";
    DeleteFile(file);
  } else {
    file = Korv4Init::ScaleName();
    gTempName = file;
    // An existing scale file is opened for update only, since the create mode would empty it. A
    // missing one is created for the trial and deleted again, so the check leaves no empty scale
    // file behind.
    if (FileExists(file)) {
      if (!TryOpen(file.c_str(), kUpdateMode)) problem = "Error writing to scale file,";
    } else {
      if (!TryOpen(file.c_str(), kCreateMode)) problem = "Error creating scale file,";
      DeleteFile(file);
    }
  }
  if (!problem) return true;
  AmplAlert::Beep();
  const std::string text = std::string(problem) + kCrLf + "write access failed:" + kCrLf + kCrLf + file;
  AmplAlert::Choice(text.c_str(), "Cancel", "", "", 1);
  return false;
}

bool SaveTempScale() {
  TempScaleName();
  uint8_t* image = nullptr;
  int32_t length = 0;
  {
    // The lock ends with the conversion; the slower file write runs without it. No image or a
    // length of 0 counts as a failure, and no file is written.
    const KorvStorage::WriteLock lock;
    Korv4Scale::ScaleToFileImage(Scale(), image, length);
  }
  return image && length > 0 &&
         IOFiles::WriteFile(gTempName.c_str(), int(gTempName.size()), length, image);
}

bool LoadTempScale() {
  TempScaleName();
  int32_t length = 0;
  // The length is checked before it sizes the buffer: a missing, empty or oversized file gives
  // false and leaves the working record as it is.
  if (!IOFiles::FileLength(gTempName.c_str(), int(gTempName.size()), length) || length <= 0 ||
      length > kTempReadMax)
    return false;
  std::string buffer(size_t(length), '\0');
  if (!IOFiles::ReadFile(gTempName.c_str(), int(gTempName.size()), length, &buffer[0]))
    return false;
  // The serial number and letter found in the file are needed by the call but not used further.
  char serial[16] = {};
  char letter = 0;
  return Korv4Init::ScaleFromBuffer(reinterpret_cast<uint8_t*>(&buffer[0]), length, serial, letter);
}

bool SaveTempExtScale() {
  // The flag must be false again on every way out, because TempScaleName would otherwise go on
  // naming the extended-range file. The result is therefore kept first and returned after the
  // reset; LoadTempExtScale does the same.
  gExtWork = true;
  const bool ok = SaveTempScale();
  gExtWork = false;
  return ok;
}

bool LoadTempExtScale() {
  gExtWork = true;
  const bool ok = LoadTempScale();
  gExtWork = false;
  return ok;
}

void DeleteTempScales() {
  TempScaleName();
  DeleteFile(gTempName);
  gExtWork = true;
  TempScaleName();
  gExtWork = false;
  DeleteFile(gTempName);
  // Built once more with the flag off, so that gTempName ends up naming the normal file again.
  TempScaleName();
}

void ReportFileError(const char* text) {
  ServiceHooks::Get().writeError(text);
  AmplAlert::Ok(text);
}

bool StoreScaleTables(bool all, const bool* calibrated) {
  ResolveScaleFolder();
  if (all) {
    SelectAmplifier(0);
    if (Selector()) KorvControl::SelectProbe(1);
  }
  bool result = true;
  do {
    // Each amplifier has 16 places, one per probe: the second amplifier with probe 3 uses slot 1 *
    // 16 + 2 = 18, and without a selector the first place is used.
    const int32_t slot = CurrentAmplifier() * 16 + (Selector() ? CurrentProbe() - 1 : 0);
    // In a do-while loop continue jumps to the condition, so NextUnit is still called and the loop
    // moves on. Units without a new calibration are passed over and do not affect the result; a
    // null list stores nothing.
    if (!calibrated || !calibrated[slot]) continue;
    // Each unit's records are written on their own: a failure of one unit does not keep a later
    // unit's extended-range record from being written beside its new normal one.
    bool unitOk = true;
    BuildUnitNames();
    if (ScaleDialogs::StoreScale()) {
      SavedLine("Scale file", "Scale record saved.", Korv4Init::ScaleName());
    } else {
      Line("Scale file failed to store.");
      unitOk = false;
    }
    if (S().HasExtStimRange) {
      // Loading the extended record replaces the working one, so it may happen only after the
      // normal record has been stored. The order of the && sees to that: after a failed store the
      // load is not even tried.
      if (unitOk && LoadTempExtScale()) {
        KorvControl::SetExtStimRange(true);
        BuildUnitNames();
        // Without the range switched on the name is the normal record's: writing would put
        // the extended-range record over it.
        if (S().ExtStimRangeOn && ScaleDialogs::StoreScale()) {
          SavedLine("Scale file", "Ext.Stim.Range scale record saved.", Korv4Init::ScaleName());
        } else {
          Line("Ext.Stim.Range scale file failed to store.");
          unitOk = false;
        }
        // The way back: the range goes off, the names become the normal ones again and the normal
        // record is loaded. The CFast table below and whatever follows then work with the normal
        // state.
        KorvControl::SetExtStimRange(false);
        BuildUnitNames();
        if (!LoadTempScale()) ReportFileError("Error loading temp. SCALE file");
      } else if (unitOk) {
        ReportFileError("Error loading temp. SCALE file");
        unitOk = false;
      }
    }
    // This has to come after the last load, since both temporary files are read above.
    DeleteTempScales();
    if (ScaleDialogs::StoreCFast()) {
      SavedLine("CFast Table", "CFast Table saved.", Korv4Init::CFastName());
    } else {
      Line("CFast Table failed to store.");
      unitOk = false;
    }
    result = result && unitOk;
  } while (all && NextUnit());
  return result;
}

// The commands.

void Calibrate() {
  Korv4TestWindow::Command frame("Calibrate");
  if (frame.refused()) return;
  // Declared after the frame and so destroyed before it: the unit that was current at the start is
  // selected again while the command is still open.
  KeepUnit keep;
  RunCalibration(false);
  RefreshAmplifierDialog();
  After();
}

// The PLIX 2 unit commands.

void JoinUnits() {
  Korv4TestWindow::Command frame("Join Units");
  if (frame.refused()) return;
  const std::string ask = std::string("Connect both units to the USB input of the computer.") +
                          kCrLf + "Power ON the unit which will be the master unit." + kCrLf +
                          "Power OFF the unit which will be the slave unit.";
  if (AmplAlert::Choice(ask.c_str(), "Abort", "OK", "", 2) != 2) return;
  PLIX2Firmware::InitModule();
  bool cancelled = false;
  const bool ok = PLIX2Firmware::JoinUnits(cancelled);
  // The hardware is closed before the result is looked at, so it happens after a cancel and an
  // error as well as after success.
  legacy::Amplifier::CloseHardware();
  if (cancelled) return;
  if (!ok) {
    AmplAlert::Ok(PLIX2Firmware::ErrorText());
    return;
  }
  const std::string done = std::string("Now, power both units off, then both on again.") + kCrLf +
                           kCrLf + "Make sure the \"Master Sync\" of the master unit " +
                           "is connected to the \"Slave Sync\" of the slave " +
                           "unit with an Ethernet cable.";
  AmplAlert::Choice(done.c_str(), "OK", "", "", 1);
}

void SplitUnits() {
  Korv4TestWindow::Command frame("Split Units");
  if (frame.refused()) return;
  const std::string ask = std::string("Connect any unit to be split to the USB input of ") +
                          "the computer, and power all ON." + kCrLf;
  if (AmplAlert::Choice(ask.c_str(), "Abort", "OK", "", 2) != 2) return;
  PLIX2Firmware::InitModule();
  const bool ok = PLIX2Firmware::SplitUnits();
  // As with joining, the hardware is closed whatever the result, and the error text is shown
  // afterwards.
  legacy::Amplifier::CloseHardware();
  if (!ok) {
    AmplAlert::Ok(PLIX2Firmware::ErrorText());
    return;
  }
  const std::string done = std::string("Now, power all units off.") + kCrLf + kCrLf +
                           "Make sure that any cable in the \"Master Sync\" " +
                           "as well as the \"Slave Sync\" connectors are removed.";
  AmplAlert::Choice(done.c_str(), "OK", "", "", 1);
}

// The checks go from the outside in: a device that can be opened, exactly one device, exactly one
// unit in it. Each failure shows its own message, so callers just return on false.
bool CheckSingleUnit() {
  int32_t count = 0;
  if (!PLIX2Firmware::EnsureDeviceOpen() || !PLIX2Firmware::DeviceCount(count)) {
    AmplAlert::Ok(PLIX2Firmware::ErrorText());
    return false;
  }
  if (count == 0) {
    AmplAlert::Ok("Error: no PLIX2 devices found!");
    return false;
  }
  if (count > 1) {
    AmplAlert::Ok("Error: multiple PLIX2 device connected - only one allowed!");
    return false;
  }
  const int32_t units = PLIX2Firmware::UnitCount();
  if (units <= 0) {
    AmplAlert::Ok("Error: no unit found in this device!");
    return false;
  }
  if (units > 1) {
    AmplAlert::Ok("Error: this device has more than one unit. Split it first!");
    return false;
  }
  return true;
}

std::string CalibrationFileName(const std::string& deviceText) {
  // At most six characters are taken, and a shorter text is used as it is. "AB/12 x" is cut to
  // "AB/12 " and gives "PLIX2Calib_AB_12_.txt".
  std::string part = deviceText.substr(0, 6);
  // The text comes from the device: nothing in it may lead the name into another folder.
  for (char& c : part)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
          c == '-'))
      c = '_';
  return "PLIX2Calib_" + part + ".txt";
}

void SaveInterfaceCalibration() {
  // Problems are only written to the protocol; there is no result, so the calling upgrade goes on
  // without a saved copy.
  if (!PLIX2Firmware::ReadDeviceInformation(0)) {
    Line("PLIX2 device information could not be read.");
    return;
  }
  // Named after the unit (its device text begins with its serial): the record's description is
  // the same on every unit, and a second unit's backup would never be written over the first.
  char text[32] = {};
  PLIX2Access::GetDeviceText(1, text, 31);
  const std::string name = CalibrationFileName(text);
  char full[kTextHigh + 1] = {};
  IOFiles::GetFullPath(name.c_str(), int(name.size()), full, kTextHigh);
  const bool ok = PLIX2Firmware::SaveCalibFile(full, false);
  Line(std::string(ok ? "PLIX2-Calibration saved to: " : "Error saving PLIX2-Calibration: ") +
       "\"" + full + "\"");
}

void UpgradeFPGA() {
  Korv4TestWindow::Command frame("Upgrade FPGA");
  if (frame.refused()) return;
  PLIX2Firmware::InitModule();
  if (!PLIX2Firmware::EnsureDeviceOpen()) {
    AmplAlert::Ok(PLIX2Firmware::ErrorText());
    return;
  }
  if (!PLIX2Access::IsOpen()) {
    AmplAlert::Ok("PLIX2 not open!");
    return;
  }
  int32_t driver = 0, firmware = 0, fpga = 0;
  // A status other than 0 is an error and is turned into a text; only with 0 are the version
  // numbers valid for the check below.
  if (const int32_t status = PLIX2Access::QueryUnit(0, driver, firmware, fpga)) {
    char text[128] = {};
    PLIX2Access::ErrorText(status, text, 127);
    AmplAlert::Ok(text);
    return;
  }
  if (firmware <= 7) {
    AmplAlert::Ok("PLIX2 Firmware must be upgraded to version 8 (or later) beforehand!");
    return;
  }
  const std::string ask = std::string("Uploading the FPGA takes about 5min.") + kCrLf + kCrLf +
                          "During that time the computer and" + kCrLf +
                          "the PLIX2 should not be disturbed.";
  if (AmplAlert::Choice(ask.c_str(), "Cancel", "Continue", "", 1) != 2) return;
  if (!CheckSingleUnit()) return;
  // The calibration is read from the device, so it has to be saved before the hardware is closed
  // for the upload. Cancelling the file choice afterwards ends the command with the hardware
  // already closed.
  SaveInterfaceCalibration();
  legacy::Amplifier::CloseHardware();
  std::string name;
  if (!SelectFile(name, "*.KORV", false, false, "Select FPGA File:")) return;
  // The chosen file goes to the interface module's FPGA upload, which runs on its own worker
  // while the service keeps the program's events going.
  bool ok = PLIX2Firmware::PrepareFpgaUpload(name.c_str()) && PLIX2Firmware::StartFpgaUpload();
  if (ok) {
    while (!PLIX2Firmware::FpgaUploadDone()) Korv4TestWindow::ProcessEvents();
    ok = PLIX2Firmware::FpgaUploadResult();
  }
  // Finishing runs in every case, also when preparing or starting failed, and comes before the
  // result is judged.
  PLIX2Firmware::FinishFpgaUpload(false);
  if (!ok) {
    AmplAlert::Ok(PLIX2Firmware::ErrorText());
    return;
  }
  AmplAlert::Beep();
  AmplAlert::Ok("Power now the unit off and wait a few seconds.");
  Line("FPGA uploaded: \"" + name + "\"");
}

void UpgradeFirmware() {
  Korv4TestWindow::Command frame("Upgrade Firmware");
  if (frame.refused()) return;
  std::string name;
  // The file is asked for before the device is touched, so a cancel here leaves the hardware as it
  // was.
  if (!SelectFile(name, "*.KORV", false, false, "Select Firmware File:")) return;
  PLIX2Firmware::InitModule();
  if (!CheckSingleUnit()) return;
  // The backup must come before the upload, while the device still has its present firmware and is
  // open.
  SaveInterfaceCalibration();
  if (!PLIX2Firmware::UploadFirmwareFile(name.c_str(), 0)) AmplAlert::Ok(PLIX2Firmware::ErrorText());
  legacy::Amplifier::CloseHardware();
  AmplAlert::Ok("Power now the unit off and on again.");
}

void IdentifyUnit() {}

// The Amplifier window's buttons.
void ServiceCommand(int32_t item) {
  // Item numbers other than those listed are ignored.
  switch (item) {
    case AmplItem::Calibrate:
      Calibrate();
      RefreshAmplifierDialog();
      break;
    case AmplItem::FullTest:
      FullTest();
      RefreshAmplifierDialog();
      break;
    case AmplItem::SaveTest: SaveProtocol(); break;
    case AmplItem::PrintTest: PrintProtocolFile(); break;
    case AmplItem::JoinUnits: JoinUnits(); break;
    case AmplItem::SplitUnits: SplitUnits(); break;
    default: break;
  }
}

}  // namespace Korv4TestMenu

namespace Korv4Tests {
void InitModule() {
  // The whole chain runs once. Korv4TestWindow and ScaleDialogs are initialised here and again
  // from Korv4TestMenu::InitModule, so their own functions have to tolerate a second call.
  static bool initialised = false;
  if (initialised) return;
  initialised = true;
  MenuTable::InitModule();
  Korv4Init::InitModule();
  KorvStorage::InitModule();
  Korv4EEPROM::InitModule();
  Korv4Protocol::InitModule();
  Korv4TestWindow::InitModule();
  Korv4TestMenu::InitModule();
  ScaleDialogs::InitModule();
  AmplMenu::InitModule();
  PLIX2Firmware::InitModule();
}
}  // namespace Korv4Tests
