/*
 * Starts the amplifier from the stored settings and writes what was found back into them. A start
 * copies the stored device number into the description, lets the AmplStartup dialog run, and
 * copies the number back only if a board is open. StoreAmplifierSetup expects the description as
 * such a start leaves it, and brings the settings, the working state and the published name into
 * line with it. The gain groups are worked out from the working state, while the service entries
 * just pass calls on to the driver tables.
 */
#include "amplifier/control/KorvInit.h"

#include <algorithm>
#include <cstring>

#include "acquisition/Boards.h"
#include "amplifier/control/AmplDrivers.h"
#include "amplifier/control/AmplInit.h"
#include "amplifier/control/AmplServices.h"
#include "amplifier/control/AmplStartup.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/Korv4Board.h"
#include "amplifier/control/Korv4Init.h"
#include "amplifier/control/KorvStorage.h"
#include "app/PState.h"
#include "base/LinkRegister.h"
#include "base/MenuTable.h"
#include "base/ServiceHooks.h"
#include "interfaces/PLIX2Firmware.h"
#include "settings/Settings.h"

namespace KorvInit {
namespace {

// Set before the calls in InitModule, so a nested or repeated call returns at once. Reset leaves
// it alone.
bool gInitialised = false;
// Both pointers stay null until SetGainListProc; EnableGainEntries does nothing while either is
// null.
bool (*gDialogOpen)() = nullptr;
GainGroupsProc gApplyGroups = nullptr;

AmplDescription& D() { return AmplTypes::Description(); }
KorvState& S() { return KorvStorage::WorkingState(); }
Settings::Values& V() { return Settings::values(); }
bool BoardOpen() { return Boards::State() != 0; }

// size counts the terminator and must be at least 1, since the closing zero is written in any
// case. A longer source is cut: a 16-byte field keeps 15 characters. strnlen stops after size
// bytes even if the source has no terminator, and memmove allows the two to overlap.
void Copy(char* dst, size_t size, const char* src) {
  const size_t n = std::min(size - 1, strnlen(src, size));
  std::memmove(dst, src, n);
  dst[n] = 0;
}

void PublishName(const std::string& name) {
  PState::SetAmplifierName(name.c_str());
  Copy(D().TypeName, sizeof D().TypeName, name.c_str());
}

}  // namespace

void InitModule() {
  if (gInitialised) return;
  gInitialised = true;
  Korv4Init::InitModule();
  AmplStartup::InitModule();
  AmplDrivers::Do(AmplDrivers::serviceMenu().initModule);
  AmplDrivers::Do(AmplDrivers::serviceMenu().reset);
}

void Reset() {
  AmplStartup::Reset();
  AmplDrivers::Do(AmplDrivers::serviceMenu().reset);
}

// The result is a code as AmplifierTypeName takes it. A type not listed here, even an unknown one,
// becomes 5.
uint8_t ConfiguredCodeOfType(uint8_t type) {
  switch (type) {
    case AmplDefs::kKorv5Usb: return 1;
    case AmplDefs::kKorv5Usb3: return 2;
    case AmplDefs::kKorv5Plus: return 3;
    case AmplDefs::kKorv5: return 4;
    default: return 5;
  }
}

// The hardware output is closed first and reopened only for KorvFamily; other kinds see no dialog
// here and keep their activeAmpl. An unknown board ends the start with failed set, before the
// device number could be copied back.
void InitializeAndCheckForLife(int32_t model, bool exitAllowed, bool& virtualHardware,
                               bool& failed) {
  AmplDescription& d = D();
  Settings::AmplParams& p = V().amplParams;
  Copy(d.DeviceNumber, sizeof d.DeviceNumber, p.Ampl_DeviceNumber);
  virtualHardware = failed = false;
  Korv4Board::SetHardwareOutput(false);
  const uint8_t board = V().adBoard;
  if (board != Boards::kPlix2 && board != Boards::kPlix3) {
    failed = true;
    ServiceHooks::Get().fatalError("KorvInit.InitializeAndCheckForLife() - unknown AD-board.");
    return;
  }
  if (PState::AmplKind() == legacy::Amplifier::KorvFamily) {
    // Presets the description with the configured selector before the dialog runs. A configured
    // count of 0 or 1 leaves the description's own values.
    if (V().probes > 1) {
      d.ProbeCount = V().probes;
      d.SelectorRevision = char(p.Ampl_SelectorVersion);
    }
    Korv4Board::SetHardwareOutput(true);
    AmplStartup::StartupDialog(model, false, board == Boards::kPlix2, true, exitAllowed,
                               virtualHardware, failed);
    // d.Type is read after the dialog, so the settings take the type the description holds by then
    // and not the model that was passed in.
    V().activeAmpl = ConfiguredCodeOfType(d.Type);
  }
  // Without an open board the number in the settings stays as it was.
  if (BoardOpen()) Copy(p.Ampl_DeviceNumber, sizeof p.Ampl_DeviceNumber, d.DeviceNumber);
  if (!virtualHardware) legacy::Amplifier::AfterStartup();
}

// Unlike InitializeAndCheckForLife, this neither checks the board kind nor touches the hardware
// output or activeAmpl.
void InitializeInterface(int32_t model, uint8_t boardKind, bool showDialog,
                         const char* exitLabel, bool& virtualHardware, bool& failed) {
  AmplDescription& d = D();
  Settings::AmplParams& p = V().amplParams;
  Copy(d.DeviceNumber, sizeof d.DeviceNumber, p.Ampl_DeviceNumber);
  AmplStartup::InterfaceDialog(model, boardKind, true, showDialog, exitLabel, virtualHardware,
                               failed);
  if (BoardOpen()) Copy(p.Ampl_DeviceNumber, sizeof p.Ampl_DeviceNumber, d.DeviceNumber);
}

// Each case leaves in letter the option letter that the name published at the end is built from.
// The hardware output ends up open for KorvFamily only.
void StoreAmplifierSetup() {
  AmplDescription& d = D();
  Settings::Values& v = V();
  Settings::AmplParams& p = v.amplParams;
  Korv4Board::SetHardwareOutput(false);
  char letter = 0;
  switch (PState::AmplKind()) {
    case legacy::Amplifier::Korv3Remote:
    case legacy::Amplifier::Korv300Remote: {
      letter = char(v.amplVersion);
      v.amplBoards = 1;
      d.OptionLetter = letter;
      // Held to the end of this case, so the letter in the working state changes under the lock
      // that the GUI thread's copies rely on.
      const KorvStorage::WriteLock lock;
      S().OptionLetter = letter;
      legacy::Amplifier::SetMultiAmplifier(false);
      break;
    }
    case legacy::Amplifier::VeskFamily: letter = char(v.amplVersion); break;
    case legacy::Amplifier::KorvFamily: {
      Korv4Board::SetHardwareOutput(true);
      if (!BoardOpen()) {
        // With no board open, the setup is rebuilt from the settings. The stored numbers are taken
        // over only if settings were stored before and the amplifier choice is unchanged;
        // otherwise one amplifier would get the numbers of another.
        if (!v.header.NeverStored && v.oldAmpl == v.activeAmpl) {
          if (p.Ampl_KorvKind == S().TypeCode) {
            Copy(d.DeviceNumber, sizeof d.DeviceNumber, p.Ampl_DeviceNumber);
            // Kinds 0 and 1 keep the two numbers in the unit number fields. Higher kinds use the
            // serial fields, where the first unit also becomes the current one.
            if (p.Ampl_KorvKind < 2) {
              Copy(d.Unit1Number, sizeof d.Unit1Number, p.Ampl_SerialNumber1);
              Copy(d.Unit2Number, sizeof d.Unit2Number, p.Ampl_SerialNumber2);
            } else {
              Copy(d.CurrentSerial, sizeof d.CurrentSerial, p.Ampl_SerialNumber1);
              Copy(d.Unit1Serial, sizeof d.Unit1Serial, p.Ampl_SerialNumber1);
              Copy(d.Unit2Serial, sizeof d.Unit2Serial, p.Ampl_SerialNumber2);
            }
            if (p.Ampl_SerialNumber2[0]) {
              Boards::SetKindDefaults(Boards::BoardKind());
              Boards::SetSecondUnitSerial(true);
            }
          }
          if (v.probes > 1) {
            d.ProbeCount = std::min<int32_t>(v.probes, AmplDefs::kMaxProbes);
            d.SelectorRevision = char(p.Ampl_SelectorVersion);
          }
        }
        // amplBoards is the total of both units: 5 with amplBoards2 = 2 leaves 3 for the first
        // unit. Four or more there set isQuadro; fewer leave it unchanged.
        const int32_t unit1 = v.amplBoards - v.amplBoards2;
        AmplStartup::ApplyConfiguration(true, char(v.amplVersion), unit1, v.amplBoards2);
        if (unit1 >= 4) v.isQuadro = true;
      }
      if (d.Emulation && (v.activeAmpl == 1 || v.activeAmpl == 2 || v.activeAmpl == 4)) {
        if (KorvState* second = KorvStorage::GetAmplifier(1)) {
          const KorvStorage::WriteLock lock;
          second->AdCurrent = 4;
          second->AdVoltage = 3;
          second->StimDa = 2;
        }
      }
      // From here on the description is the source and the settings follow it, whether a board was
      // open or the branch above filled it in.
      letter = d.OptionLetter;
      v.amplVersion = int8_t(letter);
      v.amplBoards = int16_t(d.AmplifierCount);
      legacy::Amplifier::SetMultiAmplifier(d.MultiAmplifier != 0);
      // The probe count in the settings can only shrink here: 8 configured with 4 in the
      // description gives 4, while 2 configured with 4 stays 2. Without a selector at most 1
      // remains.
      if (d.ProbeCount <= 0) {
        v.probes = std::min<int16_t>(v.probes, 1);
        p.Ampl_SelectorVersion = 0;
      } else {
        p.Ampl_SelectorVersion = uint8_t(d.SelectorRevision);
        v.probes = int16_t(std::min<int32_t>(d.ProbeCount, v.probes));
      }
      // Raised to at least one stimulus trace per amplifier, never lowered.
      v.maxStimTraces = std::max<int32_t>(v.maxStimTraces, v.amplBoards);
      break;
    }
    default:
      v.amplVersion = 0;
      v.amplBoards = 1;
      legacy::Amplifier::SetMultiAmplifier(false);
      letter = 0;
      break;
  }
  PublishName(AmplifierTypeName(v.activeAmpl, letter, false));
}

std::string AmplifierTypeName(int32_t code, char versionLetter, bool withSuffix) {
  std::string name;
  switch (code) {
    case 0: name = "Vesk40"; break;
    case 1: name = "KORV5_USB"; break;
    case 2: name = "KORV5_USB_3"; break;
    case 3: name = "KORV5_Plus"; break;
    case 4: name = "KORV5"; break;
    case 5: name = "KORV4"; break;
    case 6:
    case 7: {
      const int32_t variant = AmplTypes::Korv3Variant(versionLetter);
      name = variant == 2 ? "KORV300" : variant == 3 ? "OMRA3" : "KORV3";
      if (withSuffix) name += code == 6 ? "_Remote" : "_Local";
      break;
    }
    case 8: name = "KORV2"; break;
    case 9: name = "Axon200B"; break;
    case 10: name = "Amplifier"; break;
    default: name = "Undefined"; break;
  }
  return name.substr(0, 31);
}

// Reads activeAmpl and amplVersion, so both must be settled before the call. The published name
// carries no addition: code 6 with variant 2 publishes "KORV300" and returns "KORV300 Remote".
// Code 9 replaces the short name instead of extending it, and code 10 and undefined codes return
// it unchanged.
std::string AmplifierLongName() {
  const Settings::Values& v = V();
  const int32_t code = v.activeAmpl;
  const std::string shortName = AmplifierTypeName(code, char(v.amplVersion), false);
  PublishName(shortName);
  std::string name = shortName;
  if (code <= 5 || code == 8)
    name += " Amplifier";
  else if (code == 6)
    name += " Remote";
  else if (code == 7)
    name += " Local";
  else if (code == 9)
    name = "Axon-200B Amplifier";
  return name.substr(0, 39);
}

void SetGainListProc(bool (*dialogOpen)(), GainGroupsProc apply) {
  gDialogOpen = dialogOpen;
  gApplyGroups = apply;
}
QG_LINK_ENTRIES("KorvInit", gDialogOpen, gApplyGroups);

// Outside Mode 2 all three groups start enabled. In Mode 2 the third is off and exactly one of the
// first two is on, chosen by amplifier family. On a false return the flags are already partly
// changed, so the caller must not use them.
bool GainGroups(bool& group1, bool& group2, bool& group3) {
  group1 = group2 = group3 = true;
  const KorvState& s = S();
  if (s.Mode == 2) {
    group3 = false;
    const uint8_t family = PState::AmplKind();
    const int32_t variant = AmplTypes::Korv3Variant(char(V().amplVersion));
    if (family == legacy::Amplifier::KorvFamily) {
      // Index 2 or 3 enables the first group, any other index the second.
      const bool low = s.CcGainIndex == 2 || s.CcGainIndex == 3;
      group1 = low;
      group2 = !low;
    } else if (family == legacy::Amplifier::Korv300Remote ||
               (family == legacy::Amplifier::Korv3Remote && variant != 0)) {
      group1 = AmplDrivers::Ask(AmplDrivers::remote().gainInFirstGroup, false);
      group2 = !group1;
    } else if (family == legacy::Amplifier::Korv3Remote) {
      group1 = false;
      group2 = true;
    } else {
      return false;
    }
  }
  // Applies in every mode: either extended range takes the third group away.
  if (s.CFastExtended || s.ExtStimRangeOn) group3 = false;
  return true;
}

void EnableGainEntries() {
  // The dialog is asked last, after both pointers are known to be set.
  if (!gDialogOpen || !gApplyGroups || !gDialogOpen()) return;
  bool a, b, c;
  if (GainGroups(a, b, c)) gApplyGroups(a, b, c);
}

// Both flags read false unless CheckFirmware sets them.
void CheckInterfaceFirmware(bool& virtualHardware, bool& failed) {
  virtualHardware = failed = false;
  AmplStartup::CheckFirmware(virtualHardware, failed);
}

// The output is closed after ReleaseAll, so whatever that still sends is not held back by the
// closed output.
void ReleaseAmplifier() {
  AmplStartup::ReleaseAll();
  Korv4Board::SetHardwareOutput(false);
}

// The service menu is disposed of before the amplifiers are released. Unlike ReleaseAmplifier,
// this leaves the hardware output setting as it is.
void Shutdown() {
  AmplDrivers::Do(AmplDrivers::serviceMenu().dispose);
  AmplStartup::ReleaseAll();
}

void CloseDebugWindows() {}

// The service menu hangs under the amplifier menu's "Test and Calibrate" item; its first two
// items refresh the amplifier panels after their command.
void SetupCalibrateMenu() {
  if (PState::AmplKind() != legacy::Amplifier::KorvFamily) return;
  AmplDrivers::Do(AmplDrivers::serviceMenu().buildMenu, true, &AmplInit::AfterServiceAction);
  // Asked for only after buildMenu has run, since the handlers need an existing menu; 0 means
  // there is none and they are skipped.
  if (const int32_t menu = AmplDrivers::Ask(AmplDrivers::serviceMenu().menu, 0)) {
    MenuTable::SetItemHandler(menu, 1, [](int32_t) { RunCalibrate(); });
    MenuTable::SetItemHandler(menu, 2, [](int32_t) { RunFullTest(); });
  }
}

void RunCalibrate() {
  AmplDrivers::Do(AmplDrivers::serviceMenu().calibrate);
  AmplDrivers::Do(AmplDrivers::serviceMenu().refreshAmplifierDialog);
}
void RunFullTest() {
  AmplDrivers::Do(AmplDrivers::serviceMenu().fullTest);
  AmplDrivers::Do(AmplDrivers::serviceMenu().refreshAmplifierDialog);
}
void JoinUnits() { AmplDrivers::Do(AmplDrivers::serviceMenu().joinUnits); }
void SplitUnits() { AmplDrivers::Do(AmplDrivers::serviceMenu().splitUnits); }
void WriteTestProtocols() { AmplDrivers::Do(AmplDrivers::serviceMenu().saveProtocol); }
void PrintTestProtocol() { AmplDrivers::Do(AmplDrivers::serviceMenu().printProtocolFile); }

}  // namespace KorvInit
