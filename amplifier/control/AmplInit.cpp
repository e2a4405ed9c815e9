#include "amplifier/control/AmplInit.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "acquisition/Boards.h"
#include "acquisition/IOPorts.h"
#include "amplifier/control/ADInit.h"
#include "amplifier/control/AmplChannels.h"
#include "amplifier/control/AmplDrivers.h"
#include "amplifier/control/AmplParams.h"
#include "amplifier/control/AmplServices.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/KorvControl.h"
#include "amplifier/control/KorvInit.h"
#include "amplifier/control/KorvStorage.h"
#include "app/PState.h"
#include "base/CoreEntries.h"
#include "base/LinkRegister.h"
#include "base/ServiceHooks.h"
#include "interfaces/QUIBCache.h"
#include "settings/SetupDialog.h"
#include "settings/Settings.h"

namespace AmplInit {
namespace {

bool gInitialised = false;
int16_t gBoards = 1, gBoards2 = 0;
Hooks gHooks{};

Settings::Values& V() { return Settings::values(); }
AmplDescription& D() { return AmplTypes::Description(); }
KorvState& S() { return KorvStorage::WorkingState(); }
bool BoardOpen() { return Boards::State() != 0; }
void Fatal(const char* text) { ServiceHooks::Get().fatalError(text); }
bool YesNo(const std::string& text) {
  return ServiceHooks::Get().choice(text.c_str(), "Yes", "No", "", 1) == 1;
}

void CopyText(char* dst, size_t size, const char* text) {
  std::strncpy(dst, text, size - 1);
  dst[size - 1] = 0;
}

std::string BoardName(uint8_t kind) {
  char name[64] = {};
  Boards::BoardName(kind, name, int32_t(sizeof name) - 1);
  return name;
}

void SetParam(Settings::UserParamRec& a, double scale, const char* name, const char* unit,
              uint8_t kind) {
  if (kind == 17 && V().activeAmpl > 7) kind = 16;
  CopyText(a.Title, sizeof a.Title, name);
  CopyText(a.YUnit, sizeof a.YUnit, unit);
  a.Factor = a.Default = scale;
  a.Value = 1.0;
  a.Offset = 0;
  a.Source = kind;
}

// The telegraph inputs of amplifiers without own control model.
void TelegraphInputs(double bandwidth, uint8_t bandwidthKind, uint8_t compensationKind) {
  Settings::Values& v = V();
  SetParam(v.bandwidth, bandwidth, "Bandwidth", "Hz", bandwidthKind);
  SetParam(v.cSlow, 0, "C-Slow", "F", compensationKind);
  SetParam(v.rSeries, 0, "R-Series", "Ohm", compensationKind);
  SetParam(v.rsValue, 0, "Rs-Value", "Ohm", compensationKind);
  SetParam(v.gLeak, 0, "G-Leak", "S", 16);
}

void PlainDefaults() {
  Settings::Values& v = V();
  v.voltageIn = 5;
  v.currentIn = 6;
  v.holdOut = 3;
}

}  // namespace

void SetHooks(const Hooks& hooks) { gHooks = hooks; }
QG_LINK_TABLE("AmplInit", &gHooks,
              stopTestPulse, selectTestPulseAmplitudes, resetTestPulse, setUpLookupTables,
              prepareProbeDialog, refreshWindows, openDialog, closeDialog, refreshDialog,
              setCurrentInput, setPanelMode);
Hooks CurrentHooks() { return gHooks; }

void InitModule() {
  if (gInitialised) return;
  gInitialised = true;
  KorvInit::InitModule();
}

void Reset() {
  gBoards = 1;
  gBoards2 = 0;
}

bool InitializeHardware(bool ask, bool withExit) {
  return DoInitializeHardware(ask, false, withExit);
}

bool DoInitializeHardware(bool ask, bool fromMenu, bool withExit) {
  Settings::Values& v = V();
  if (PState::VirtualHardware()) {
    PState::SetVirtualHardware(true);
    ask = false;
  }
  uint8_t boardKind = 0;
  if (v.adBoard == Boards::kPlix2 || v.adBoard == 5)
    boardKind = Boards::kPlix2;
  else if (v.adBoard == Boards::kPlix3)
    boardKind = Boards::kPlix3;
  else {
    Fatal("AmplInit.DoInitializeHardware() - unknown AD-board.");
    return false;
  }
  bool noConfirm = true;
  if (BoardOpen()) {
    legacy::Amplifier::CollectSettings();
    noConfirm = !fromMenu;
  }
  const char* exitLabel = withExit && !fromMenu ? "Exit" : "";
  Boards::SelectBoardKind(v.adBoard);
  if (BoardOpen()) legacy::Amplifier::CollectSettings();
  const std::string name = legacy::Amplifier::GetAmplifierName(v.activeAmpl, char(v.amplVersion));
  bool virtualHw = false, failed = false;
  const uint8_t family = PState::AmplKind();
  switch (family) {
    case legacy::Amplifier::Korv3Remote:
    case legacy::Amplifier::Korv300Remote: {
      v.vcStimScale = v.amplVersion == 'D' ? 0.2 : 0.1;
      v.ccStimScale = 1e-10;
      v.vmonInScale = v.vcStimScale;
      const std::string question = "Reset the " + name + " and " +
                                   legacy::Amplifier::GetBoardName(v.adBoard) + " ?";
      if (ask) {
        if (noConfirm || YesNo(question))
          failed = !AmplDrivers::Ask(AmplDrivers::remote().initialize, false, v.activeAmpl == 6, exitLabel);
      } else {
        ADInit::SetModel(1, boardKind);
        if (family == legacy::Amplifier::Korv300Remote && v.adBoard == Boards::kNoBoard)
          failed = !AmplDrivers::Ask(AmplDrivers::remote().initialize, false, v.activeAmpl == 6, exitLabel);
        else
          AmplDrivers::Do(AmplDrivers::remote().startWithoutHardware);
      }
      break;
    }
    case legacy::Amplifier::VeskFamily: {
      const std::string question = "Reset the " + name + " ?";
      std::string device = v.amplParams.Ampl_DeviceNumber;
      bool exit = false;
      AmplDrivers::Do(AmplDrivers::vesk().initializeHardware, device, ask, noConfirm, withExit, question.c_str(),
                      exit);
      CopyText(v.amplParams.Ampl_DeviceNumber, sizeof v.amplParams.Ampl_DeviceNumber,
               device.c_str());
      failed = exit;
      // Asked for the hardware and gone on without it ("Continue" where the board did not
      // open): the program runs without hardware, as the other families' start-ups report.
      virtualHw = ask && !exit && Boards::State() == Boards::kClosed;
      // The amplifier's menu and monitor units, as after any amplifier's start.
      if (ask) legacy::Amplifier::AfterStartup();
      break;
    }
    case legacy::Amplifier::KorvFamily: {
      int32_t model = 2;
      switch (v.activeAmpl) {
        case 1: model = 5; break;
        case 2: model = 6; break;
        case 3: model = 4; break;
        case 4: model = 3; break;
        default: break;
      }
      if (!ask) {
        KorvControl::ReinitState();
        legacy::Amplifier::CloseHardware();
        ADInit::SetModel(model, 3);
      } else if (noConfirm || YesNo("Reset the " + name + " ?")) {
        KorvInit::InitializeAndCheckForLife(model, withExit, virtualHw, failed);
        if (!virtualHw) {
          v.amplVersion = int8_t(D().OptionLetter);
          v.amplBoards = int16_t(D().AmplifierCount);
          v.amplBoards2 = int16_t(D().Unit2Count);
          v.isQuadro = S().UnitOption != 0;
        }
      }
      break;
    }
    default:
      if (ask) {
        bool run = noConfirm;
        if (fromMenu) {
          const std::string question =
              std::string("Are you sure you want to ") +
              (Boards::BoardKind() == v.adBoard ? "reset the " : "switch to the ") +
              BoardName(v.adBoard) + " ?";
          run = YesNo(question);
        }
        if (run) KorvInit::InitializeInterface(0, boardKind, true, exitLabel, virtualHw, failed);
      } else {
        ADInit::SetModel(0, boardKind);
      }
      break;
  }
  if (family == legacy::Amplifier::VeskFamily)
    AmplDrivers::Do(AmplDrivers::vesk().setAmplifierName);
  else
    KorvInit::StoreAmplifierSetup();
  legacy::Amplifier::ApplyThirdElectrode();
  if (ask) PState::SetVirtualHardware(virtualHw);
  failed = AfterInitialize(failed);
  if (gHooks.refreshWindows) gHooks.refreshWindows();
  return !failed;
}

bool Initialize() {
  if (!ConfirmStop("Initialize")) return false;
  // Initialising from the menu means: try the hardware again.
  if (PState::VirtualHardware()) PState::SetVirtualHardware(false);
  return DoInitializeHardware(true, true, false);
}

bool ConfirmStop(const std::string& name) {
  // A command asked again while an earlier one waits for its run to stop is not started twice.
  static bool stopping = false;
  if (stopping) return false;
  std::string text;
  if (PState::Acquiring())
    text = PState::Executing() ? name + " - A protocol is executing and a series is acquiring:"
                               : name + " - A Series is acquiring:";
  else if (PState::Executing())
    text = name + " - A protocol is executing:";
  if (!text.empty()) {
    if (ServiceHooks::Get().choice(text.c_str(), "Stop It", "Cancel", "", 2) != 1) return false;
    // The run is stopped as the Control window's Stop stops it, and the command goes on only
    // once the run has ended: a reset under a running sweep would lose what it acquires. The
    // core's pump goes on meanwhile, so the run stores its sweeps and closes its series.
    stopping = true;
    PState::SetStop();
    while (PState::Acquiring() || PState::Executing()) {
      CoreEntries::Get().processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    stopping = false;
  }
  if (gHooks.stopTestPulse) gHooks.stopTestPulse();
  return true;
}

bool AfterInitialize(bool failed) {
  Settings::Values& v = V();
  legacy::Amplifier::ApplySettings();
  if (gHooks.selectTestPulseAmplitudes) gHooks.selectTestPulseAmplitudes(false);
  v.adBoard = Boards::BoardKind();
  const uint8_t family = PState::AmplKind();
  const AmplDescription& d = D();
  // Only the PLIX 2 offers a test DA, and only with several amplifiers or the Vesk 40 on it.
  legacy::Amplifier::SetTestDac(v.adBoard == Boards::kPlix2 &&
                                (legacy::Amplifier::MultiAmplifier() || family == legacy::Amplifier::VeskFamily));
  if (family == legacy::Amplifier::VeskFamily) {
    // The Vesk 40 opens its board itself, without the board start's look for a MORX7 box:
    // the box is looked for here, and its bits are kept from the user's outputs.
    legacy::Amplifier::SetOutputLimits(15, 15, QUIBCache::DetectMorx7() && QUIBCache::ConfirmMorx7());
  } else {
    int32_t limit = d.DigOutLimit, last = d.DigOutLast;
    if (family == legacy::Amplifier::Korv3Remote) limit = 14, last = 4;
    legacy::Amplifier::SetOutputLimits(limit, last, d.HasMorx7 != 0);
    const KorvStorage::WriteLock lock;
    S().VHoldInverted = legacy::Amplifier::InvertedPolarity();
  }
  if (SettingsChanged()) SetupAmplifierChannels(v.activeAmpl);
  // A table file edited since the last start is read again; a new amplifier type, or settings
  // never stored, start from the built-in tables of the amplifier.
  if (!failed && gHooks.setUpLookupTables)
    gHooks.setUpLookupTables(v.header.NeverStored || v.activeAmpl != v.oldAmpl);
  IOPorts::Refresh();
  // The I/O control shows the DA channels as the configuration names and scales them: a name
  // or scale an amplifier setting gave a channel before the reset is gone with the setting.
  SetupDialog::CopyDaChannelDescriptions();
  // The holding value shown is put out again, limited to the range of the amplifier found: the
  // board's reset left the stimulus output at 0.
  legacy::Amplifier::ChangeHolding(0);
  if (gHooks.resetTestPulse) gHooks.resetTestPulse();
  IOPorts::SetDigitalOutWord(0);
  legacy::Amplifier::FlushCommands();
  if (!failed && v.activeAmpl == 6) AmplDrivers::Do(AmplDrivers::remote().afterInitHook);
  if (!failed && family == legacy::Amplifier::VeskFamily) legacy::Amplifier::UpdateHolding();
  if (gHooks.prepareProbeDialog && !gHooks.prepareProbeDialog() &&
      ServiceHooks::Get().choice("Probe Selector Dialog not initialized", "Continue", "Exit", "",
                                 2) != 1)
    failed = true;
  v.wasKorv4N = legacy::Amplifier::MultiAmplifier();
  gBoards = v.amplBoards;
  gBoards2 = v.amplBoards2;
  // A reset leaves the outputs set by hand at 0, so the values kept and shown for them are
  // cleared too; the amplifier's stimulus outputs keep the holding value it set again above.
  for (int32_t n = 0; n < 8; ++n)
    if (!AmplChannels::IsStimDac(n)) IOPorts::ShowDacValue(n, 0.0);
  return failed;
}

void AfterServiceAction() { AfterInitialize(false); }

bool SettingsChanged() {
  const Settings::Values& v = V();
  return !(v.activeAmpl == v.oldAmpl && v.wasKorv4N == legacy::Amplifier::MultiAmplifier() &&
           v.amplBoards == gBoards && v.amplBoards2 == gBoards2);
}

void SetAdChannel(int32_t entry, double scale, const char* name, const char* unit,
                  uint8_t kind) {
  if (entry < 0 || entry >= Settings::kAdcChannels) return;
  SetParam(V().adcTheo[entry], scale, name, unit, kind);
  SetupDialog::IoChannel& c = SetupDialog::IoChannelTable()[Settings::kDacChannels + entry];
  CopyText(c.title, sizeof c.title, name);
  CopyText(c.unit, sizeof c.unit, unit);
  c.factor = scale;
  c.offset = 0;
}

void SetDaChannel(int32_t entry, double scale, double offset, const char* name,
                  const char* unit) {
  if (entry < 0 || entry >= Settings::kDacChannels) return;
  Settings::DacTheoRec& a = V().dacTheo[entry];
  CopyText(a.Title, sizeof a.Title, name);
  CopyText(a.YUnit, sizeof a.YUnit, unit);
  a.Factor = scale;
  a.Offset = offset;
  SetupDialog::IoChannel& c = SetupDialog::IoChannelTable()[entry];
  CopyText(c.title, sizeof c.title, name);
  CopyText(c.unit, sizeof c.unit, unit);
  c.factor = scale;
  c.offset = offset;
}

void SetChannelDefaults() {
  Settings::Values& v = V();
  const int32_t code = v.activeAmpl;
  if (code == 0) {
    // The two-electrode amplifier has no channel defaults: its wiring comes from its EEPROM.
  } else if (code == 5 && legacy::Amplifier::MultiAmplifier()) {
    v.voltageIn = 0, v.currentIn = 1, v.holdOut = 0;
  } else {
    PlainDefaults();
  }
  if (code >= 1 && code <= 5) {
    v.vcStimScale = S().StimScale != 0 ? 1.0 / S().StimScale : 0.1;
    v.ccStimScale = 1e-9;
    v.vmonInScale = S().VmonScale;
  } else if (code == 6 || code == 7) {
    v.vcStimScale = v.amplVersion == 'D' ? 0.2 : 0.1;
    v.ccStimScale = 1e-10;
    v.vmonInScale = v.vcStimScale;
  } else if (code == 8) {
    v.vcStimScale = 0.1, v.ccStimScale = 1e-10, v.vmonInScale = 0.1;
  } else if (code == 9) {
    v.vcStimScale = 0.02, v.ccStimScale = 2e-9, v.vmonInScale = 0.02;
  }
  ValidateTestTrigger();
}

void SetMonitorChannels() {
  Settings::Values& v = V();
  SetChannelDefaults();
  for (int32_t i = 0; i < Settings::kAdcChannels; ++i)
    SetAdChannel(i, 1, ("Adc-" + std::to_string(i)).c_str(), "V", 16);
  for (int32_t i = 0; i < Settings::kDacChannels; ++i)
    SetDaChannel(i, 1, 0, ("Dac-" + std::to_string(i)).c_str(), "V");
  if (PState::AmplKind() == legacy::Amplifier::VeskFamily) {
    AmplDrivers::Do(AmplDrivers::vesk().resetChannels);
    AmplDrivers::Do(AmplDrivers::vesk().nameChannels);
    AmplDrivers::Do(AmplDrivers::vesk().setupMonitorChannels);
    return;
  }
  const KorvState& s = S();
  v.holdOut = s.StimDa;
  v.currentIn = s.AdCurrent;
  v.voltageIn = s.AdVoltage;
  v.vmonInScale = s.VmonScale;
  if (s.AdTest <= 15 && !v.isQuadro) SetAdChannel(s.AdTest, 1, "Mux", "V", 17);
  const double stim = v.vcStimScale != 0 ? 1.0 / v.vcStimScale : 1.0;
  if (legacy::Amplifier::MultiAmplifier()) {
    for (int32_t i = 0; i < v.amplBoards; ++i) {
      const KorvState* a = KorvStorage::GetAmplifier(i);
      if (!a) continue;
      const std::string n = std::to_string(i + 1);
      SetDaChannel(a->StimDa, stim, 0, ("Stim-" + n).c_str(), "V");
      SetAdChannel(a->AdVoltage, a->VmonScale, ("Vmon-" + n).c_str(), "V", 17);
      SetAdChannel(a->AdCurrent, a->Gain != 0 ? 1.0 / a->Gain : 1.0, ("Imon-" + n).c_str(), "A",
                   17);
    }
  } else {
    SetDaChannel(v.holdOut, stim, 0, "Stim-out", "V");
    SetAdChannel(v.voltageIn, v.vmonInScale, "V-mon", "V", 17);
    SetAdChannel(v.currentIn, s.Gain != 0 ? 1.0 / s.Gain : 1.0, "I-mon", "A", 17);
  }
  ValidateTestTrigger();
}

void SetupAmplifierChannels(int32_t type) {
  Settings::Values& v = V();
  const int32_t old = v.oldAmpl;
  v.activeAmpl = uint8_t(type);
  const double stim = v.vcStimScale != 0 ? 1.0 / v.vcStimScale : 1.0;
  if (type < 6) {
    SetMonitorChannels();
    return;
  }
  if (type == 6 || type == 7) {
    if (old != 6 && old != 7) PlainDefaults();
    for (int32_t i = 0; i < Settings::kAdcChannels; ++i) {
      Settings::UserParamRec& a = v.adcTheo[i];
      if (a.Source != 18) continue;
      a.Source = 16;
      a.Factor = a.Default = a.Value = 1;
      a.Offset = 0;
    }
    const uint8_t comp = PState::AmplKind() == legacy::Amplifier::Korv300Remote ? 17 : 16;
    SetDaChannel(v.holdOut, stim, 0, "Stim-out", "V");
    SetAdChannel(v.voltageIn, v.vmonInScale, "VoltageIn", "V", 17);
    SetAdChannel(v.currentIn, 1e-9, "CurrentIn", "A", 17);
    TelegraphInputs(10000, 17, comp);
  } else if (type == 9) {
    if (type != old) PlainDefaults();
    SetDaChannel(v.holdOut, stim, 0, "Stim-out", "V");
    SetAdChannel(v.voltageIn, v.vmonInScale, "VoltageIn", "V", 16);
    SetAdChannel(v.currentIn, 1e-9, "CurrentIn", "A", 3);
    TelegraphInputs(1000, 4, 16);
  } else {
    const bool unchanged = type == old;
    if (!unchanged) PlainDefaults();
    const uint8_t kept = v.adcTheo[v.currentIn & 15].Source;
    SetDaChannel(v.holdOut, stim, 0, "Stim-out", "V");
    SetAdChannel(v.voltageIn, v.vmonInScale, "VoltageIn", "V", 16);
    SetAdChannel(v.currentIn, 1e-9, "CurrentIn", "A",
                 unchanged && v.adcTheo[v.currentIn & 15].LookupName[0] ? kept : 16);
    TelegraphInputs(1000, 16, 16);
  }
  ValidateTestTrigger();
}

void ChangeAmplifierType(int32_t type) {
  Settings::Values& v = V();
  legacy::Amplifier::CollectSettings();
  bool changed = type != v.activeAmpl;
  if ((type == 6 && v.activeAmpl == 7) || (type == 7 && v.activeAmpl == 6)) changed = false;
  const bool hardware = BoardOpen();
  legacy::Amplifier::CloseHardware();
  if (gHooks.closeDialog) gHooks.closeDialog();
  v.activeAmpl = uint8_t(type);
  v.isQuadro = false;
  AmplDescription& d = D();
  uint8_t family = legacy::Amplifier::OtherAmplifier;
  switch (type) {
    case 0:
      v.adBoard = Boards::kPlix2, v.amplVersion = 'A', d.Type = AmplDefs::kVesk;
      family = legacy::Amplifier::VeskFamily;
      break;
    case 1:
      v.adBoard = Boards::kPlix2, v.amplVersion = 'T', d.Type = AmplDefs::kKorv5Usb;
      family = legacy::Amplifier::KorvFamily;
      break;
    case 2:
      v.adBoard = Boards::kPlix3, v.amplVersion = 'X', d.Type = AmplDefs::kKorv5Usb3;
      family = legacy::Amplifier::KorvFamily;
      break;
    case 6:
    case 7:
      d.Type = AmplDefs::kKorv3;
      family = AmplTypes::Korv3Variant(char(v.amplVersion)) == 2
                   ? legacy::Amplifier::Korv300Remote
                   : legacy::Amplifier::Korv3Remote;
      break;
    default: v.amplVersion = 0, d.Type = AmplDefs::kKorv2; break;
  }
  PState::SetAmplKind(family);
  {
    const KorvStorage::WriteLock lock;
    S().TypeCode = d.Type;
  }
  if (changed) SetMonitorChannels();
  InitializeHardware(hardware, false);
  OpenAmplifierDialog();
  legacy::Amplifier::UpdateMenus();
  legacy::Amplifier::ShowInitTitle();
  if (gHooks.refreshDialog) gHooks.refreshDialog();
  v.oldAmpl = v.activeAmpl;
}

bool OpenAmplifierDialog() {
  if (gHooks.openDialog && !gHooks.openDialog()) return false;
  const Settings::Values& v = V();
  if (v.activeAmpl == 6) AmplDrivers::Do(AmplDrivers::remote().dialogHook);
  legacy::Amplifier::RefreshMonitorUnits();
  if (gHooks.setCurrentInput) gHooks.setCurrentInput(v.currentIn);
  if (gHooks.setPanelMode) gHooks.setPanelMode(legacy::Amplifier::GetRecordingMode());
  legacy::Amplifier::RefreshMonitorUnits();
  legacy::Amplifier::SetElectrodeMode(uint8_t(v.elec3Mode));
  if (gHooks.refreshDialog) gHooks.refreshDialog();
  return true;
}

void Reinitialize() {
  legacy::Amplifier::CollectSettings();
  if (gHooks.closeDialog) gHooks.closeDialog();
  OpenAmplifierDialog();
  if (gHooks.refreshDialog) gHooks.refreshDialog();
}

bool ValidateTestTrigger() { return legacy::Amplifier::ValidateTestTrigger(); }

}  // namespace AmplInit
