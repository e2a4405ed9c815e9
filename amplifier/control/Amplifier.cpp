/*
 * Holds the recording mode, the holding value and the last monitor readings, and connects them
 * with the settings, the I/O channel table and the AD/DA board. Most operations branch on the
 * family that PState keeps: the Vesk and the remote amplifiers are reached through driver entries,
 * the Korv family through KorvControl and the working state. UpdateHolding sends a holding value
 * through ConvertHolding, which derives the shown value and, where the driver asks for it, passes
 * it to OutputHolding and HoldingToDac for limiting and scaling. Work that belongs to the panel or
 * the test pulse goes through gHooks, so SetHooks must have filled an entry before its operation
 * has an effect.
 */
#include "amplifier/control/Amplifier.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "acquisition/AmplLink.h"
#include "acquisition/BoardDriver.h"
#include "acquisition/Boards.h"
#include "acquisition/SimBoardDriver.h"
#include "acquisition/IOPorts.h"
#include "amplifier/control/AmplInit.h"
#include "amplifier/control/AmplParams.h"
#include "amplifier/control/AmplRecord.h"
#include "amplifier/control/AmplDrivers.h"
#include "amplifier/control/AmplServices.h"
#include "amplifier/control/AmplStartup.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/Korv4Init.h"
#include "amplifier/control/KorvControl.h"
#include "amplifier/control/KorvInit.h"
#include "amplifier/control/KorvStorage.h"
#include "app/PState.h"
#include "base/DateTime.h"
#include "base/LinkRegister.h"
#include "base/Runtime.h"
#include "base/ServiceHooks.h"
#include "interfaces/QUIBCache.h"
#include "settings/SetupDialog.h"
#include "settings/Settings.h"
#include "trees/AmpTree.h"
#include "trees/RecordingRecords.h"

namespace legacy {
namespace Amplifier {
namespace {

bool gInitialised = false;
// Any entry may be null, and each use in this module tests for that first, so the layer also works
// while no panel is installed.
Hooks gHooks{};

// Layer variables (values of Reset).
// Whether holding, DA and digital outputs reach the board: one flag with the acquisition
// layer's, whose I/O ports and monitor refresh obey the same switch.
bool& OutputEnabled() { return AmplLink::vars().outputsEnabled; }
// gHolding is the value asked for, gHoldingOutput the value that UpdateHolding derived from it.
// They differ in on-cell mode by the cell potential.
double gHolding = 0, gHoldingOutput = 0;
uint8_t gMode = WholeCell;
bool gMulti = false;
// Readings in volts, indexed by AD channel and not yet scaled; MonitorValue applies the channel's
// factor.
double gReadings[16] = {};
int32_t gHighestIn = 15, gHighestOut = 15;
bool gReserved = false;
uint8_t gElectrode[4] = {};

Settings::Values& V() { return Settings::values(); }
KorvState& S() { return KorvStorage::WorkingState(); }
SetupDialog::IoChannel& Channel(int32_t entry) { return SetupDialog::IoChannelTable()[entry]; }
SetupDialog::IoChannel& AdChannel(int32_t ad) {
  // DA and AD entries share one table, the DA entries first. The clamp turns an AD number out of
  // range into the nearest valid entry, so -1 reads channel 0.
  return Channel(Settings::kDacChannels + std::clamp(ad, 0, Settings::kAdcChannels - 1));
}
uint8_t Family() { return PState::AmplKind(); }

struct KindText {
  const char* name;
  const char* shortName;
  const char* unit;  // null: no unit of its own
};
// The position in this table is the monitor kind that MonitorValue switches on and that IsUserKind
// tests. A row inserted in the middle would give wrong names and units to all kinds behind it.
const KindText kKinds[kMonitorKinds] = {
    {"I-mon", "I-mon", "A"},
    {"V-mon", "V-mon", "V"},
    {"C-fast", "C-fast", "F"},
    {"C-slow", "C-slow", "F"},
    {"R-series", "R-series", "Ohm "},
    {"Leak Comp.", "G-leak", "S"},
    {"Clipping", "Clipping", nullptr},
    {"Auto C-fast", "AutoCFast", nullptr},
    {"Auto C-slow", "AutoCSlow", nullptr},
    {"Pip. Pressure", "PipPres", "cm"},
    {"Pip. Resistance", "PipRes", "Ohm "},
    {"Temperature", "Temp", "\xB0"},
    {"Cell Potential", "CellPot", "V"},
    {"User_1", "User_1", nullptr},
    {"User_2", "User_2", nullptr},
    {"User_3", "User_3", nullptr},
    {"User_4", "User_4", nullptr},
    {"User_5", "User_5", nullptr},
    {"User_6", "User_6", nullptr},
    {"User_7", "User_7", nullptr},
    {"User_8", "User_8", nullptr},
    {"User_9", "User_9", nullptr},
    {"User_10", "User_10", nullptr},
    {"Timer", "Timer", "s"},
    {"Seal Resistance", "SealRes", "Ohm "},
    {"Time", "Time", "s"},
    {"X-position", "X-pos", nullptr},
    {"Y-position", "Y-pos", nullptr},
    {"Z-position", "Z-pos", nullptr},
    {"Piezo-position", "Piezo-pos", nullptr},
};

bool IsUserKind(int32_t kind) { return kind >= 13 && kind <= 22; }

// Converter units per volt. A channel without a scale of its own takes 3200, with which 0.07 V
// becomes 224 units.
double DaScale(int32_t c) {
  return c >= 0 && c < Boards::kDaChannels ? Boards::Params().daScale[c] : 3200.0;
}

void Write(const char* text) { ServiceHooks::Get().writeString(text); }

AmplifierCommand gCommand{};
// Storage behind the pointer that StateOfSeries returns; the next successful call overwrites it.
KorvState gStoredState{};

void SyncPanel(bool keep = false) {
  if (gHooks.syncPanelState) gHooks.syncPanelState(keep);
}
// Callers that have already written gHolding pass a step of 0, so that the panel takes over the
// new value without adding to it.
void AddHolding(double step) {
  if (gHooks.changeHolding) gHooks.changeHolding(step);
}
void Refresh(int32_t item) {
  if (gHooks.refreshItem) gHooks.refreshItem(item);
}
void Call(void (*proc)()) {
  if (proc) proc();
}

}  // namespace

// Replaces the whole table. A module that fills only some entries must start from CurrentHooks, or
// it clears those of the others.
void SetHooks(const Hooks& hooks) { gHooks = hooks; }
QG_LINK_TABLE("Amplifier", &gHooks,
              holdingLimit, stepGain, gainIndex, dialogOpen, testPulseOn, testPulsing, testPulseStep,
              periodicMeasurement, afterStartup, timerStart, syncPanelState, changeHolding, selectCcGain,
              autoCFast, autoCSlow, autoRsComp, extraMeasurement, refreshItem, selectMonitor,
              recomputeHoldingDa, testPulseSettings, updateMenus, showInitTitle, refreshMonitorUnits);
Hooks CurrentHooks() { return gHooks; }

void InitModule() {
  if (gInitialised) return;
  // Set first, so that an initialisation that leads back here does not start a second round.
  gInitialised = true;
  AmplTypes::InitModule();
  KorvControl::InitModule();
  KorvStorage::InitModule();
  AmplInit::InitModule();
  KorvInit::InitModule();
  QUIBCache::InitModule();
  DateTime::InitModule();
}

// Returns the layer's variables to their start values and then resets the modules and drivers it
// uses. The hooks and the initialised flag are kept, so panels need not register again.
void Reset() {
  OutputEnabled() = true;
  gHolding = gHoldingOutput = 0;
  gMode = WholeCell;
  gMulti = false;
  std::fill(std::begin(gReadings), std::end(gReadings), 0.0);
  gHighestIn = gHighestOut = 15;
  gReserved = false;
  SetTestDac(false);
  std::fill(std::begin(gElectrode), std::end(gElectrode), uint8_t(0));
  AmplInit::Reset();
  KorvInit::Reset();
  ScannerStub::Reset();
  AmplDrivers::Do(AmplDrivers::vesk().reset);
  AmplDrivers::Do(AmplDrivers::remote().reset);
}

// The drivers are closed first, while the board and the amplifier storage still exist.
// CloseHardware then releases the hardware and disposes of the storage, in this order.
void Shutdown() {
  AmplDrivers::Do(AmplDrivers::vesk().close);
  AmplDrivers::Do(AmplDrivers::remote().shutdown);
  CloseHardware();
  KorvInit::Shutdown();
  KorvStorage::Dispose();
}

bool CloseHardware() {
  AmplDrivers::Do(AmplDrivers::remote().close);
  Korv4Init::ReleaseHardware();
  KorvStorage::Dispose();
  return true;
}

void AfterStartup() {
  if (gHooks.afterStartup) gHooks.afterStartup();
}

void IdleWork() {
  const uint8_t family = Family();
  // Polled before the tests below, so a remote amplifier is served during an acquisition and with
  // the dialog closed.
  if (family == Korv3Remote || family == Korv300Remote) AmplDrivers::Do(AmplDrivers::remote().pollRemote);
  if (PState::Acquiring() || PState::Executing()) return;
  if (!gHooks.dialogOpen || !gHooks.dialogOpen()) return;
  const bool pulseOn = gHooks.testPulseOn && gHooks.testPulseOn();
  const bool pulsing = gHooks.testPulsing && gHooks.testPulsing();
  // A measurement of its own would disturb a test pulse, so it needs the pulse to be neither
  // switched on nor running.
  if (!pulsing && !pulseOn) {
    if (family == VeskFamily)
      AmplDrivers::Do(AmplDrivers::vesk().periodicUpdate);
    else if (gHooks.periodicMeasurement)
      gHooks.periodicMeasurement();
  }
  // With the pulse switched on, its step replaces the monitor refresh. With the pulse off but
  // still running, only the monitors are refreshed.
  if (pulseOn) {
    if (gHooks.testPulseStep) gHooks.testPulseStep();
  } else {
    IOPorts::RefreshMonitors(0, true, true, true, false);
    if (family == VeskFamily) AmplDrivers::Do(AmplDrivers::vesk().showMonitorReadouts);
  }
}

// Family and configuration.

uint8_t FamilyOf(uint8_t configuredType, char versionLetter) {
  // Type 0 is the Vesk and 1 to 5 are the Korv family. For 6 and 7 the version letter decides:
  // type 6 with 'C' gives Korv300Remote, with 'D' Korv3Remote. From 8 on it is OtherAmplifier.
  if (configuredType == 0) return VeskFamily;
  if (configuredType <= 5) return KorvFamily;
  if (configuredType <= 7)
    return AmplTypes::Korv3Variant(versionLetter) == 2 ? Korv300Remote : Korv3Remote;
  return OtherAmplifier;
}

// Family() reads the stored kind, not the settings, so this must follow each change of activeAmpl
// or amplVersion.
void SetFamilyFromConfiguration() {
  PState::SetAmplKind(FamilyOf(V().activeAmpl, char(V().amplVersion)));
}

void SetInterface() {
  AmplDescription& d = AmplTypes::Description();
  const uint8_t kind = V().adBoard;
  if (kind == Boards::kPlix2 || kind == Boards::kPlix3) {
    d.AdBoardKind = kind;
    return;
  }
  // An unknown board is replaced in the settings and in the description before the error is
  // reported, so the two agree afterwards.
  V().adBoard = d.AdBoardKind = Boards::kPlix2;
  ServiceHooks::Get().fatalError("Amplifier.SetInterface() - unknown AD-board.");
}

bool CheckADBoard() {
  const uint8_t kind = V().adBoard;
  if (kind != Boards::kPlix2 && kind != Boards::kPlix3) {
    ServiceHooks::Get().fatalError("Amplifier.CheckADBoard() - unknown AD-board.");
    return false;
  }
  bool virtualHw = false, failed = false;
  KorvInit::InitializeInterface(AmplTypes::Description().Type, kind, false, "", virtualHw,
                                failed);
  // True only for a board that really answered: a virtual interface, a failure or a closed board
  // each give false.
  return !virtualHw && !failed && Boards::State() != 0;
}

bool InitializeForBoard(bool ask, bool fromConfiguration) {
  // The simulated amplifier must be attached before the hardware is initialised, so that the
  // initialisation finds it on the board.
  AttachSimulatedAmplifier();
  if (!AmplInit::InitializeHardware(ask, !fromConfiguration)) return false;
  // A start without the device ("Simulate Amplifier", "Run Without Hardware") skips the
  // amplifier's own after-start, which installs its menu: the menu is the layer's either way.
  if (!fromConfiguration && PState::VirtualHardware()) UpdateMenus();
  if (fromConfiguration) ShowInitTitle();
  return true;
}

namespace {
int32_t gSimulatedAmplifiers = 1;
}  // namespace

void UseSimulatedAmplifiers(int32_t count) { gSimulatedAmplifiers = std::clamp(count, 1, 4); }

::SimKorvAmplifier* SimulatedAmplifier() {
  if (!BoardSeam::SimulatedSelected()) return nullptr;
  // The second argument is the answer when the driver has not filled this entry, so the caller
  // must be ready for null even with the simulated board selected.
  return AmplDrivers::Ask(AmplDrivers::simulated().korv, static_cast<::SimKorvAmplifier*>(nullptr),
                          gSimulatedAmplifiers);
}

::SimVeskAmplifier* SimulatedVesk() {
  if (!BoardSeam::SimulatedSelected()) return nullptr;
  return AmplDrivers::Ask(AmplDrivers::simulated().vesk, static_cast<::SimVeskAmplifier*>(nullptr));
}

void AttachSimulatedAmplifier() {
  if (!BoardSeam::SimulatedSelected()) return;
  const AmplDrivers::Simulated& sim = AmplDrivers::simulated();
  if (V().activeAmpl == 0) {
    AmplDrivers::Do(sim.attachVesk, BoardSeam::Simulated());
    return;
  }
  // The remote-controlled amplifiers have simulated forms of their own on the simulated board.
  if (FamilyOf(V().activeAmpl, char(V().amplVersion)) == Korv300Remote) {
    AmplDrivers::Do(sim.useKorv300, BoardSeam::Simulated());
    return;
  }
  if (FamilyOf(V().activeAmpl, char(V().amplVersion)) == Korv3Remote) {
    AmplDrivers::Do(sim.useKorv3, BoardSeam::Simulated());
    return;
  }
  // Reached by the types 1 to 5 and also by those from 8 on, since only type 0 and the two remote
  // families have returned above.
  AmplDrivers::Do(sim.attachKorv, BoardSeam::Simulated(), gSimulatedAmplifiers);
}

void SwitchAmplifierType(int32_t type) { AmplInit::ChangeAmplifierType(type); }
void Reinitialize() { AmplInit::Reinitialize(); }
void SetChannelDefaults() { AmplInit::SetChannelDefaults(); }
bool OpenAmplifierDialog() { return AmplInit::OpenAmplifierDialog(); }
bool Start() { return OpenAmplifierDialog(); }
void UpdateMenus() { Call(gHooks.updateMenus); }
void ShowInitTitle() { Call(gHooks.showInitTitle); }

std::string GetBoardName(uint8_t boardKind) {
  if (boardKind > 5) return "???";
  char name[64] = {};
  Boards::BoardName(boardKind, name, int32_t(sizeof name) - 1);
  return name;
}

std::string GetAmplifierName(uint8_t type, char versionLetter) {
  return KorvInit::AmplifierTypeName(type, versionLetter, true);
}

// Goes from the configured type to its position in the set-up list. Version letter 'C' moves types
// 6 and 7 to positions 2 and 3. For those two and for types 0, 1 and 2, SetupListType leads back
// to the same type.
uint8_t SetupListIndex() {
  const bool variant2 = AmplTypes::Korv3Variant(char(V().amplVersion)) == 2;
  switch (V().activeAmpl) {
    case 0: return 4;
    case 1: return 0;
    case 2: return 1;
    case 6: return variant2 ? 2 : 5;
    case 7: return variant2 ? 3 : 6;
    case 10: return 5;
    default: return 0;
  }
}

void SetupListType(int32_t position, uint8_t& type, char& letter) {
  // The configured letter is kept unless the position implies one: positions 2 and 3 are the 'C'
  // forms of types 6 and 7 and set the letter along with the type.
  letter = char(V().amplVersion);
  switch (position) {
    case 1: type = 2; break;
    case 2: type = 6, letter = 'C'; break;
    case 3: type = 7, letter = 'C'; break;
    case 4: type = 0; break;
    case 5: type = 10; break;
    default: type = 1; break;
  }
}

// False only for the Korv3 remote family with version letter 'D'. SetOCP and
// ApplyAmplifierRecordStep ask here before they switch to current clamp.
bool CurrentClampAvailable() {
  return !(Family() == Korv3Remote && AmplTypes::Korv3Variant(char(V().amplVersion)) == 3);
}

bool ApplyThirdElectrode() {
  // The setting survives only for program kinds 0 and 1, with a Vesk or with a Korv state that has
  // the electrode mode. Otherwise it is cleared, so read elec3Mode again after the call. A result
  // of true does not switch it on.
  if (PState::ProgramKind() < 2) {
    if (Family() == VeskFamily) return true;
    if (Family() == KorvFamily && S().HasElectrodeMode) return true;
  }
  V().elec3Mode = false;
  return false;
}

void SetAutoFilter(bool on) { V().autoFilter = Family() == OtherAmplifier ? false : on; }
void SetElectrodeMode(uint8_t mode) { gElectrode[2] = mode; }
uint8_t ElectrodeMode() { return gElectrode[2]; }

bool ValidateTestTrigger() {
  Settings::Values& v = V();
  // Clears the trigger and returns false, so "return reset()" both corrects the settings and tells
  // the caller that they were changed.
  auto reset = [&v] {
    v.testTrigMode = 0;
    v.testTrigChannel = 0;
    return false;
  };
  const uint8_t type = v.activeAmpl;
  const int16_t channel = v.testTrigChannel;
  if (type >= 1 && type <= 4) {
    // In mode 1 the trigger uses a DA channel, which must not be the holding output or, with
    // several amplifiers, any amplifier's stimulus output. Other modes are accepted as they are.
    if (v.testTrigMode != 1) return true;
    if (channel == v.holdOut) return reset();
    if (gMulti) {
      for (int32_t i = 0; i < AmplDefs::kMaxAmplifiers; ++i) {
        const KorvState* s = KorvStorage::GetAmplifier(i);
        if (s && s->StimDa == channel) return reset();
      }
    }
    return true;
  }
  if (type == 5) {
    v.testTrigBit = 0;
    if (v.testTrigMode == 3) {
      v.testTrigMode = 0;
      return false;
    }
    // Type 5 with several amplifiers accepts no test trigger. With one amplifier, just the holding
    // output is excluded.
    if (gMulti) return reset();
    if (v.testTrigMode == 1 && channel == v.holdOut) return reset();
    return true;
  }
  if ((type == 6 || type == 7) && Family() != Korv300Remote && v.testTrigMode == 3) {
    v.testTrigMode = 0;
    v.testTrigBit = 0;
    return false;
  }
  return true;
}

double CurrentStimScale() {
  // The reciprocal of CcStimScale: 0.1 gives 10. A scale of zero gives 1.0 and avoids the
  // division.
  if (Family() != KorvFamily || S().CcStimScale == 0) return 1.0;
  return 1.0 / S().CcStimScale;
}

bool MonitorTraceKind(TreeNode, TreeNode trace) {
  if (!trace) return false;
  Puls::TraceRec* t = Puls::trace(trace);
  uint8_t linked = 0, channel = 0;
  // An amplifier index below 1 counts as amplifier 1. The trace is written only after the link is
  // found, so a false result leaves it unchanged.
  if (!LinkTraceToAmplifier(t->AdcChannel, t->DataKind, t->AmplifierIndex >= 1 ? t->AmplifierIndex : 1, linked,
                            channel))
    return false;
  t->TcKind = 1;
  t->TcEnumerator = channel;
  return true;
}

bool MultiAmplifier() { return gMulti; }
void SetMultiAmplifier(bool on) { gMulti = on; }

void SetOutputLimits(int32_t highestIn, int32_t highestOut, bool reservedBits) {
  gHighestIn = highestIn;
  gReserved = reservedBits;
  // Reserved bits keep 14 and 15 from the user: a highest output of 15 becomes 13, while 7 stays
  // 7.
  gHighestOut = reservedBits ? std::min(highestOut, 13) : highestOut;
}
int32_t HighestUserOutBit() { return gHighestOut; }
int32_t HighestUserInBit() { return gHighestIn; }

// Holding, outputs and scaling.

uint8_t GetRecordingMode() { return gMode; }
void SetRecordingMode(uint8_t mode) {
  // Stored before the panel is synchronised, so that the panel finds the new mode. Item 123 is the
  // dialog's mode list. SetRecordingModeQuiet stores the mode alone, for a caller that updates the
  // panel itself.
  gMode = mode;
  SyncPanel();
  Refresh(123);
}
void SetRecordingModeQuiet(uint8_t mode) { gMode = mode; }
// In these modes ConvertHolding shows the holding with the opposite sign of the output: 0.07 V at
// the output appears as -0.07 V.
bool InvertedPolarity() { return gMode == InOut || gMode == OnCell; }
double GetHolding() { return gHolding; }
void SetHolding(double value) { gHolding = value; }
void ChangeHolding(double step) { AddHolding(step); }
// Gives direct access to gHolding. A value written through it reaches the amplifier only with a
// later UpdateHolding or OutputHolding.
double& HoldingVariable() { return gHolding; }
void SetOutputEnabled(bool on) { OutputEnabled() = on; }

void ConvertHolding(int32_t daChannel, uint8_t mode, double& holding, double offset,
                    double& output, double& shown, double& ccValue) {
  // The cell potential is taken off in on-cell mode only. A holding of 0.05 V and an offset of
  // 0.02 V give an output of 0.03 V, shown as -0.03 V.
  double v = mode == OnCell ? holding - offset : holding;
  if (AmplDrivers::Ask(AmplDrivers::vesk().holdingOutput, false)) {
    OutputHolding(daChannel, v);
    // OutputHolding may have limited v, so the caller's holding is worked back from it and agrees
    // with what was put out.
    holding = mode == OnCell ? v + offset : v;
  }
  output = v;
  // Just one of the two results is written, so the caller sets both beforehand. In current clamp
  // the holding counts in nanoamperes: 0.05 gives 5e-11 A.
  if (mode == CClamp)
    ccValue = v * 1e-9;
  else
    shown = InvertedPolarity() ? -v : v;
  if (daChannel >= 0 && daChannel <= 7) {
    SetupDialog::IoChannel& c = Channel(daChannel);
    // The channel entry keeps the output in value, the requested holding in second and the mode in
    // kind.
    c.value = v;
    c.second = holding;
    c.kind = mode;
  }
}

void UpdateHolding() {
  // The two-electrode amplifier puts its holding out itself and keeps it in its own state.
  if (Family() == VeskFamily) {
    AmplDrivers::Ask(AmplDrivers::vesk().sendHolding, false, gMode, gHolding);
    gHoldingOutput = gHolding;
    IOPorts::ShowDacValue(V().holdOut, gHoldingOutput);
    return;
  }
  double cellPotential = 0;
  // Kind 12 is the cell potential; MonitorValue sets it to zero first.
  MonitorValue(12, cellPotential);
  double shown = 0, cc = 0;
  ConvertHolding(V().holdOut, gMode, gHolding, cellPotential, gHoldingOutput, shown, cc);
  if (Family() == VeskFamily) return;
  // Taken after the conversion, so any output made there runs outside this lock.
  const KorvStorage::WriteLock lock;
  if (gMode == CClamp) {
    // Current clamp changes CcHold alone, so the voltage holding stays in the state. In the other
    // modes VHold takes the shown sign and VHoldSet the value as set.
    S().CcHold = cc;
  } else {
    S().VHold = shown;
    S().VHoldSet = gHolding;
  }
}

int16_t HoldingToDac(double& value, int32_t daChannel) {
  // Without the hook the limit is infinite and only the converter range below applies. The limit
  // works on the magnitude and the sign is kept.
  const double limit = gHooks.holdingLimit ? gHooks.holdingLimit(daChannel, gMode == CClamp)
                                           : std::numeric_limits<double>::infinity();
  if (limit < std::fabs(value)) value = std::copysign(limit, value);
  double d = DaScale(daChannel), e = 0;
  if (daChannel >= 0 && daChannel <= 7) {
    // The channel's factor multiplies the scale, while its offset is added after scaling and is
    // therefore in converter units, not in volts.
    d *= Channel(daChannel).factor;
    e = Channel(daChannel).offset;
  } else if (gMulti && daChannel == S().ExtStimDa && KorvControl::ExtStimStateOf() == 1 &&
             S().Mode == 1) {
    d *= S().StimScale;
  }
  double f = d * value + e;
  // The code is held within -32767 to 32767, and value is set back to the voltage this gives. With
  // a scale of 3200, factor 1 and offset 0, 10.5 V would need 33600; it becomes 32767 and value
  // about 10.24 V.
  if (f > 32767) {
    value = (32767 - e) / d;
    f = 32767;
  } else if (f < -32767) {
    value = (-32767 - e) / d;
    f = -32767;
  }
  return int16_t(RoundReal(f));
}

void OutputHolding(int32_t daChannel, double& value) {
  // The two-electrode amplifier scales and offsets its holding itself and keeps it in its own
  // state, not in the DA entry: what the window shows goes back on its stimulus DA.
  if (Family() == VeskFamily && daChannel == V().holdOut && AmplDrivers::vesk().restoreHolding) {
    if (OutputEnabled()) AmplDrivers::vesk().restoreHolding();
    // The driver works from its own state, so the value handed back is the layer's holding and not
    // the one passed in.
    value = gHolding;
    IOPorts::ShowDacValue(daChannel, value);
    return;
  }
  if (OutputEnabled()) {
    // Pending amplifier commands or routes are dealt with before the DA write. With the outputs
    // disabled this whole block is skipped, so value is shown as passed, without the limits of
    // HoldingToDac.
    FlushCommands();
    Boards::SetDac(daChannel, HoldingToDac(value, daChannel));
  }
  IOPorts::ShowDacValue(daChannel, value);
}

void OutputDigital(uint16_t word) {
  if (OutputEnabled()) Boards::SetDigital(word);
}

void FlushCommands() {
  switch (Family()) {
    case KorvFamily: KorvControl::ResetRoutes(); break;
    case VeskFamily: AmplDrivers::Do(AmplDrivers::vesk().flushCommands); break;
    default: QUIBCache::Flush(); break;
  }
}

double AdToPhysical(int32_t adChannel, double volts) {
  const SetupDialog::IoChannel& c = AdChannel(adChannel);
  return volts * c.factor + c.offset;
}

double AdRange(int32_t adChannel) {
  // A number above 15 stands for the current input. The range is a magnitude, so a negative factor
  // does not matter here; CurrentInputFullScale below keeps the sign.
  if (adChannel > 15) adChannel = V().currentIn;
  return std::fabs(AdChannel(adChannel).factor * Boards::AdcMaxVolts());
}

double CurrentInputFullScale() { return Boards::AdcMaxVolts() * AdChannel(V().currentIn).factor; }

bool AutoRange(double maximum, double minimum, bool move, bool log, bool volts,
               int32_t downSteps) {
  const uint8_t family = Family();
  if (family != KorvFamily && family != VeskFamily) return false;
  auto scale = [] { return std::fabs(AdChannel(V().currentIn).factor); };
  // The larger magnitude: a large inward current is as much a reason to step down as a
  // large outward one.
  double x = 0;
  if (volts) {
    x = std::max(std::fabs(maximum), std::fabs(minimum));
  } else {
    const double offset = AdChannel(V().currentIn).offset, m = scale();
    if (m == 0) return false;
    // Physical values are turned back into volts by removing the offset and dividing by the
    // factor. From the next step on, x is the used fraction of the converter range.
    x = std::max(std::fabs(maximum - offset), std::fabs(minimum - offset)) / m;
  }
  x /= Boards::AdcMaxVolts();
  auto gainIndex = [] { return gHooks.gainIndex ? int32_t(gHooks.gainIndex()) : 0; };
  const int32_t g0 = gainIndex();
  int32_t g1 = g0;
  // Limits the loop: when the gain list has reached its end, the factor no longer changes, x stays
  // below 0.2 and nothing else would stop it.
  for (int32_t pass = 0; pass < 16; ++pass) {
    const double m = scale();
    bool up = false, stop = true;
    int32_t n = 0;
    // Above 0.8 the gain goes down by downSteps at once and the loop ends. Below 0.2 it goes up
    // one step and is judged again, so that it cannot overshoot. Without move, n serves the log
    // only and there is one pass.
    if (x > 0.8) {
      n = downSteps;
    } else if (x < 0.2) {
      up = true;
      n = 1;
      stop = !move;
    }
    if (move && gHooks.stepGain)
      for (int32_t i = 0; i < n; ++i) gHooks.stepGain(up);
    g1 = gainIndex();
    const double l = scale();
    if (log) {
      const ServiceHooks::Table& nb = ServiceHooks::Get();
      Write("   limit = ");
      nb.writeEngineering(x, 9, false);
      Write(", ");
      nb.writeEngineering(0.2, 9, false);
      Write(", ");
      nb.writeEngineering(0.8, 9, false);
      Write(",");
      nb.writeInt(g0, 3);
      nb.writeInt(g1, 3);
      if (n > 0) Write(up ? " -> MoveUp" : " -> MoveDown");
      if (n > 1) {
        Write(" x ");
        nb.writeInt(n, 0);
      }
      nb.writeLn();
    }
    // Predicts the fraction at the new gain without a new measurement. If each step halves the
    // factor, 0.06 becomes 0.12 and then 0.24, and the third pass stops.
    if (l != 0) x = x * m / l;
    if (stop) break;
  }
  return g0 != g1;
}

void SetMonitorChannelList(int16_t item, bool disable, ListEntryProc setEntry) {
  const bool enabled = !disable;
  auto entry = [&](int32_t channel, const std::string& text) {
    // List entries count from 1 and AD channels from 0, so channel 3 is entry 4. The text may be a
    // temporary, so setEntry must take what it needs before it returns.
    if (channel >= 0 && channel <= 15) setEntry(item, channel + 1, text.c_str(), enabled);
  };
  if (Family() == VeskFamily) AmplDrivers::Do(AmplDrivers::vesk().setAdcListEntries, item, disable, setEntry);
  if (Family() == KorvFamily) {
    const AmplDescription& d = AmplTypes::Description();
    if (d.MultiAmplifier) {
      for (int32_t i = 0; i < d.AmplifierCount; ++i) {
        const KorvState* s = KorvStorage::GetAmplifier(i);
        if (!s) continue;
        if (!V().isQuadro) entry(s->AdTest, "Imon1 (active)");
        entry(s->AdVoltage, "Vmon-" + std::to_string(i + 1));
        entry(s->AdCurrent, "Imon-" + std::to_string(i + 1));
      }
    } else {
      const KorvState& s = S();
      entry(s.AdTest, "Imon1");
      if (s.HasInternalVmon) {
        entry(s.AdCurrent, "Imon2");
        entry(s.AdVoltage, "Vmon");
      } else {
        // A null text changes only the enable state and leaves the entry's existing text.
        if (s.AdCurrent >= 0 && s.AdCurrent <= 15)
          setEntry(item, s.AdCurrent + 1, nullptr, enabled);
        if (s.AdVoltage >= 0 && s.AdVoltage <= 15)
          setEntry(item, s.AdVoltage + 1, nullptr, enabled);
      }
    }
  }
  // Comes last, so that inputs the board does not have end up disabled whatever was set above:
  // with 8 inputs, entries 9 to 16.
  for (int32_t c = std::max(Boards::AdcCount(), 0); c <= 15; ++c)
    setEntry(item, c + 1, nullptr, false);
}

void SetStimulusChannelList(int16_t item, bool disable, ListEntryProc setEntry) {
  const bool enabled = !disable;
  auto entry = [&](int32_t channel, const char* text) {
    if (channel >= 0 && channel <= 7) setEntry(item, channel + 1, text, enabled);
  };
  if (Family() == VeskFamily) AmplDrivers::Do(AmplDrivers::vesk().setDacListEntries, item, disable, setEntry);
  if (Family() == KorvFamily) {
    const AmplDescription& d = AmplTypes::Description();
    if (d.MultiAmplifier) {
      bool any = false;
      for (int32_t i = 0; i < d.AmplifierCount; ++i) {
        const KorvState* s = KorvStorage::GetAmplifier(i);
        if (!s) continue;
        any = true;
        entry(s->StimDa, ("Stim-" + std::to_string(i + 1)).c_str());
      }
      // The test output gets its name only when at least one amplifier state exists and the
      // external stimulus state is 1; a unit option on board kind 3 or higher also rules it out.
      if (any && (!S().UnitOption || V().adBoard < 3) && KorvControl::ExtStimStateOf() == 1)
        entry(S().ExtStimDa, "Test-DA");
    } else {
      entry(S().StimDa, "Stim-DA");
    }
  }
  for (int32_t c = std::max(Boards::DacCount(), 0); c <= 7; ++c)
    setEntry(item, c + 1, nullptr, false);
}

namespace {
// The dialog whose list MarkAdcList or MarkDacList is writing (core thread, one at a time).
ModDialog::DialogRecType* gListDialog = nullptr;

// ListEntryProc has no parameter for the dialog, so it is taken from gListDialog, which is set
// only while a list is being marked.
void SetDialogListEntry(int16_t item, int32_t entry, const char* text, bool enabled) {
  if (!gListDialog) return;
  if (text) ModDialog::SetListEntry(*gListDialog, item, entry, text);
  ModDialog::EnableListEntry(*gListDialog, item, entry, enabled);
}
}  // namespace

void MarkAdcList(ModDialog::DialogRecType& d, int16_t slot, bool reserve) {
  gListDialog = &d;
  SetMonitorChannelList(slot, reserve, &SetDialogListEntry);
  gListDialog = nullptr;
}

void MarkDacList(ModDialog::DialogRecType& d, int16_t slot, bool reserve) {
  gListDialog = &d;
  SetStimulusChannelList(slot, reserve, &SetDialogListEntry);
  gListDialog = nullptr;
}

bool LinkTraceToAmplifier(int16_t adChannel, int16_t kindFlags, int32_t probe,
                          uint8_t& linkFlag, uint8_t& index) {
  int32_t link = -1;
  if (V().activeAmpl != 0) {
    // The test input is shared by the amplifiers and so belongs to none of them, except in the
    // quadro set-up.
    if (!V().isQuadro && adChannel == S().AdTest) return false;
    // Each probe has two monitor channels, an even one for flag 8 and an odd one for flag 16:
    // probe 3 gives 4 or 5. With both flags set, 8 wins. On false neither result is written.
    if (kindFlags & 8)
      link = 2 * probe - 2;
    else if (kindFlags & 16)
      link = 2 * probe - 1;
  }
  // The Vesk's monitor channels are its panel's; without it no trace is linked.
  if (link < 0) return false;
  linkFlag = 1;
  index = uint8_t(link);
  return true;
}

const KorvState* StateOfSeries(int32_t series, int32_t state) {
  TreeNode node = AmpBndl::FindState(series, state);
  if (!node) return nullptr;
  // Read into a local record first, so a failed read leaves the previously returned state intact.
  // The pointer returned is valid only until the next call.
  KorvState record{};
  if (!AmplRecord::ReadRecord(Amp::state(node)->AmplBlock, Amp::kAmplBlockSize, record, false))
    return nullptr;
  gStoredState = record;
  return &gStoredState;
}

int32_t ProbeOfTrace(int32_t series) {
  if (Family() != KorvFamily) return 1;
  const KorvState* s = StateOfSeries(series, 1);
  if (!s) return 0;
  // Amplifiers count first; with a selector each further position is a row of amplifiers.
  const int32_t amplifier = s->AmplifierNumber;
  const int32_t position = s->SelectorPosition;
  if (V().probes < 2 || position <= 0) return amplifier + 1;
  const int32_t perRow = std::max<int32_t>(AmplTypes::Description().AmplifierCount, 1);
  // With 2 amplifiers per row, AmplifierNumber 1 at selector position 2 gives 1 + 1 * 2 + 1 = 4. A
  // missing stored state has already given 0, and other families 1.
  return amplifier + (position - 1) * perRow + 1;
}

int32_t GainCode(int32_t series) {
  if (Family() != KorvFamily) return -1;
  const KorvState* s = &S();
  if (series > 0 && !(s = StateOfSeries(series, 1))) return -1;
  // Each gain range has 6 steps, so range 1 with step 2 gives -8. A series of 0 or below uses the
  // working state in place of a stored one.
  return -(s->GainRange * 6 + s->GainStep);
}

std::string AmplifierIdText() {
  char name[32] = {};
  PState::CopyAmplifierName(name, 31);
  const char* serial = AmplTypes::Description().CurrentSerial;
  // The serial is read up to 15 characters, so it need not be terminated within them. An empty one
  // gives "000000".
  return std::string(name) + "_" + (serial[0] ? std::string(serial, strnlen(serial, 15)) : "000000");
}

bool AutoSample(std::string& text) {
  text = "\"Auto Sample\" not implemented";
  return false;
}

// Operations offered to protocol and batch control.

bool SetOCP() {
  if (!CurrentClampAvailable()) {
    ServiceHooks::Get().choice("Set OCP: cannot set current clamp mode.", "", "", "OK", 3);
    return false;
  }
  // The current-clamp gain goes to its first entry before the mode changes, so the clamp starts
  // with that gain.
  if (Family() == KorvFamily && S().CcGainIndex != 0 && gHooks.selectCcGain) gHooks.selectCcGain(0);
  if (gMode != CClamp) {
    if (Family() == VeskFamily) {
      AmplDrivers::Do(AmplDrivers::vesk().setCurrentClamp, true);
    } else {
      gMode = CClamp;
      SyncPanel();
    }
  }
  // Zero is set after the switch to current clamp, so it acts as a current of zero.
  if (gHolding != 0) {
    gHolding = 0;
    AddHolding(0);
  }
  return true;
}

void SetHoldingValue(double value) {
  if (gMode == CClamp) {
    if (Family() == VeskFamily)
      AmplDrivers::Do(AmplDrivers::vesk().setCurrentClamp, false);
    else
      SyncPanel(true);
  }
  // Set after current clamp has been dealt with, so the requested value stands whatever that step
  // did to the holding.
  gHolding = value;
  AddHolding(0);
}

// The order matters: amplifier and probe first, so that the rest acts on the right one, then the
// mode, because it decides the unit of the holding, then the holding and the automatic
// compensations.
void ApplyAmplifierRecordStep(const AmplifierCommand& c) {
  const uint8_t family = Family();
  if (family != VeskFamily) {
    if (c.selection == 1 && c.amplifier != S().AmplifierNumber)
      KorvControl::SelectAmplifier(c.amplifier);
    if (V().probes > 1) {
      const int32_t probes = V().probes;
      switch (c.probeAction) {
        case 1:
        case 2: KorvControl::SelectProbe(std::clamp<int32_t>(c.probe, 1, probes)); break;
        // Steps to the next probe and wraps: with 4 probes, position 4 leads to 1 and position 0
        // also to 1.
        case 3: KorvControl::SelectProbe(S().SelectorPosition % probes + 1); break;
        default: break;
      }
    }
  }
  if (c.setMode) {
    if (family == VeskFamily) {
      AmplDrivers::Do(AmplDrivers::vesk().setCurrentClamp, c.mode == CClamp);
    } else if (c.mode != gMode && !(c.mode == CClamp && !CurrentClampAvailable())) {
      gMode = c.mode;
      SyncPanel();
    }
  }
  if (c.setHolding) {
    const double ccScale = V().ccStimScale != 0 ? V().ccStimScale : 1e-9;
    // In current clamp the command's number is scaled to nanoamperes: 2 with a ccStimScale of
    // 1e-10 gives 0.2. A scale of zero counts as 1e-9, which leaves the number unchanged.
    gHolding = gMode == CClamp ? c.holding * ccScale / 1e-9 : c.holding;
    AddHolding(0);
  }
  if (family != VeskFamily) {
    if (c.autoCFast) Call(gHooks.autoCFast);
    if (c.autoCSlow) {
      const bool keep = family == KorvFamily && c.keepLeak;
      // The leak is read before the automatic C-slow, which may change it, and is written back
      // afterwards. Item 111 is the leak item of the dialog.
      const double leak = S().GLeak;
      if (keep) Call(gHooks.extraMeasurement);
      Call(gHooks.autoCSlow);
      if (keep) {
        KorvControl::SetLeak(leak);
        Refresh(111);
      }
    }
    if (c.autoRsComp) Call(gHooks.autoRsComp);
  }
  // 1 switches the automatic filter on and 2 off; any other code leaves it as it is.
  if (c.autoFilter == 1 || c.autoFilter == 2) SetAutoFilter(c.autoFilter == 1);
}

void ApplyAmplifierRecord(const AmplifierCommand& command) {
  gCommand = command;
  if (V().probes > 0 && command.selection == 2 && Family() != VeskFamily) {
    // Selection 2 applies the complete command to each probe in turn, and the last one stays
    // selected unless the command itself chooses another. The flush follows once, after all steps.
    for (int32_t p = 1; p <= V().probes; ++p) {
      KorvControl::SelectProbe(p);
      ApplyAmplifierRecordStep(command);
    }
  } else {
    ApplyAmplifierRecordStep(command);
  }
  FlushCommands();
}

const AmplifierCommand& LastAmplifierCommand() { return gCommand; }

// Series hooks.

void SeriesStarting(const void*) {}
void SealResistanceChanged() {}
bool CheckSeriesStart(void* sequence) {
  // Only the Vesk driver can refuse a series; without its entry, and for other families, the start
  // is allowed.
  return Family() != VeskFamily || AmplDrivers::Ask(AmplDrivers::vesk().checkSeries, true, sequence);
}
void SeriesPrepare(int32_t& channel) {
  // -1 means no channel and stays when the family is not Vesk or the driver sets none.
  channel = -1;
  if (Family() == VeskFamily) AmplDrivers::Do(AmplDrivers::vesk().seriesPrepare, channel);
}
void SeriesChannel(int32_t channel) {
  if (Family() == VeskFamily) AmplDrivers::Do(AmplDrivers::vesk().seriesChannel, channel);
}
void TraceScaling(void* sequence, void* trace, bool flag) {
  if (Family() == VeskFamily) AmplDrivers::Do(AmplDrivers::vesk().traceScaling, sequence, trace, flag);
}
void TraceScalingFactors(void* sequence, void* trace, int32_t channel, double& factor,
                         double& offset) {
  if (Family() == VeskFamily)
    AmplDrivers::Do(AmplDrivers::vesk().traceScalingFactors, sequence, trace, channel, factor, offset);
}
void SeriesFinished(void* sequence) {
  if (Family() == VeskFamily) AmplDrivers::Do(AmplDrivers::vesk().seriesFinished, sequence);
}

// Monitor channels.

void CurrentInputChanged() {
  // The monitor is selected first, so the steps after it work with the new input.
  if (gHooks.selectMonitor) gHooks.selectMonitor(V().currentIn);
  Call(gHooks.recomputeHoldingDa);
  ApplyThirdElectrode();
  if (gHooks.testPulseSettings) gHooks.testPulseSettings(1);
}
void UpdateMonitorChannels() { Call(gHooks.refreshMonitorUnits); }
void RefreshMonitorUnits() { Call(gHooks.refreshMonitorUnits); }

// Monitor values.

void SetMonitorReading(int32_t adChannel, double volts) {
  // Readings for channels outside 0 to 15 are dropped.
  if (adChannel >= 0 && adChannel < 16) gReadings[adChannel] = volts;
}

bool IsMonitorAdChannel(int32_t adChannel) {
  // Only the voltage and current monitors of Korv amplifiers count; the shared test input AdTest
  // does not.
  switch (Family()) {
    case KorvFamily: {
      const AmplDescription& d = AmplTypes::Description();
      if (d.MultiAmplifier) {
        for (int32_t i = 0; i < d.AmplifierCount; ++i) {
          const KorvState* s = KorvStorage::GetAmplifier(i);
          if (s && (s->AdVoltage == adChannel || s->AdCurrent == adChannel)) return true;
        }
        return false;
      }
      return S().AdVoltage == adChannel || S().AdCurrent == adChannel;
    }
    default: return false;
  }
}

std::string MonitorKindName(int32_t kind) {
  return kind >= 0 && kind < kMonitorKinds ? kKinds[kind].name : "???";
}

void AppendMonitorKindShortName(int32_t kind, std::string& text) {
  if (kind >= 0 && kind < kMonitorKinds) text += kKinds[kind].shortName;
}

int32_t MonitorKindCount() { return V().secmOn ? 29 : 25; }

bool MonitorValue(int32_t kind, double& value) {
  // Cleared first, so an unknown kind returns false with a value of 0.
  value = 0;
  const Settings::Values& v = V();
  switch (kind) {
    // The mask keeps the index within the 16 readings. The reading is in volts and the factor
    // turns it into the physical unit; the channel's offset is not added.
    case 0: value = gReadings[v.currentIn & 15] * AdChannel(v.currentIn).factor; break;
    case 1: value = gReadings[v.voltageIn & 15] * AdChannel(v.voltageIn).factor; break;
    case 2: value = S().CFast1 + S().CFast2; break;
    case 3: value = v.cSlow.Value; break;
    case 4: value = v.rSeries.Value; break;
    case 5: value = v.gLeak.Value; break;
    case 6: value = S().Clipping; break;
    case 7: value = S().AutoCFastResult; break;
    case 8: value = S().AutoCSlowResult; break;
    case 9: value = v.pipettePressure.Value; break;
    case 10: value = v.pipetteResistance.Value; break;
    case 11: value = v.temperature.Value; break;
    case 12: value = v.cellPotential.Value; break;
    case 23: value = DateTime::Now() - (gHooks.timerStart ? gHooks.timerStart() : 0.0); break;
    case 24: value = v.sealResistance.Value; break;
    case 25: value = DateTime::TimeOfDay(DateTime::NowAbs()); break;
    case 26:
    case 27:
    case 28:
    case 29: return ScannerStub::GetPosition(kind - 26, value);
    default:
      if (!IsUserKind(kind)) return false;
      value = v.userParams[kind - 13].Value;
      break;
  }
  return true;
}

bool ParameterValue(int32_t index, double& value) {
  if (index < 0 || index > 29) return false;
  // Kinds from 26 on are scanner positions and exist only with secmOn.
  if (index >= 26 && !V().secmOn) return false;
  return MonitorValue(index, value);
}

bool MonitorValueText(int32_t kind, double& value, std::string& name, std::string& unit) {
  if (kind >= 26 && kind <= 29 && !V().secmOn) return false;
  // Name and unit are filled in even when this fails, so a caller can label an entry without a
  // value; only the return above leaves them untouched. A kind without a unit leaves the caller's
  // unit text as it was.
  const bool ok = MonitorValue(kind, value);
  name = MonitorKindName(kind);
  if (IsUserKind(kind)) {
    const Settings::UserParamRec& u = V().userParams[kind - 13];
    // Title and unit are fixed fields that need not end in a terminator, so the length is limited
    // to the size of the field.
    name.assign(u.Title, strnlen(u.Title, sizeof u.Title));
    unit.assign(u.YUnit, strnlen(u.YUnit, sizeof u.YUnit));
  } else if (kind >= 0 && kind < kMonitorKinds && kKinds[kind].unit) {
    unit = kKinds[kind].unit;
  }
  return ok;
}

}  // namespace Amplifier
}  // namespace legacy
