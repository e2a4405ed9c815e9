// What the amplifier layer calls of the modules above it: the two-electrode (Vesk 40) panel and
// the KORV 3 / KORV 300 dispatch (amplifier/drivers), the KORV 4 service menu (amplifier/service)
// and the simulated amplifiers of a run without hardware (amplifier/sim). Each of those folders
// fills its table at start-up (AmplLayers::Install); an unset entry behaves as a device that is
// not there: nothing is sent, a question is answered no and no simulated amplifier exists.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

class SimBoardDriver;
class SimKorvAmplifier;
class SimVeskAmplifier;

namespace AmplDrivers {

using Procedure = void (*)();
using ListEntryProc = void (*)(int16_t item, int32_t entry, const char* text, bool enabled);

// The Vesk 40 panel, its control, channels, menu and leak compensation.
struct Vesk {
  void (*reset)() = nullptr;
  void (*close)() = nullptr;
  void (*periodicUpdate)() = nullptr;
  void (*showMonitorReadouts)() = nullptr;
  void (*flushCommands)() = nullptr;
  // Whether the panel puts the holding out itself (unset: no).
  bool (*holdingOutput)() = nullptr;
  bool (*sendHolding)(uint8_t modeCode, double& holding) = nullptr;
  // Puts the amplifier's own holding back on its stimulus DA, as its state holds it (after a
  // series played its segments there); unset: the layer's DA entry is output instead.
  void (*restoreHolding)() = nullptr;
  void (*setCurrentClamp)(bool on) = nullptr;
  void (*setAdcListEntries)(int16_t item, bool disable, ListEntryProc setEntry) = nullptr;
  void (*setDacListEntries)(int16_t item, bool disable, ListEntryProc setEntry) = nullptr;
  // The series hooks of the hardware leak compensation (unset: a series may start).
  bool (*checkSeries)(void* sequence) = nullptr;
  void (*seriesPrepare)(int32_t& position) = nullptr;
  void (*seriesChannel)(int32_t position) = nullptr;
  void (*traceScaling)(void* sequence, void* trace, bool leakTrace) = nullptr;
  void (*traceScalingFactors)(void* sequence, void* trace, int32_t ad, double& factor, double& offset) = nullptr;
  void (*seriesFinished)(void* sequence) = nullptr;
  bool (*storeStateInSeries)(int32_t series) = nullptr;
  void (*setCurrentFilter)(double hz) = nullptr;
  void (*setGain)() = nullptr;
  // The start-up of the hardware (unset: nothing is opened and nothing stops the start).
  void (*initializeHardware)(std::string& deviceNumber, bool initialise, bool noConfirmation, bool exitAllowed,
                             const char* question, bool& exit) = nullptr;
  void (*setAmplifierName)() = nullptr;
  void (*resetChannels)() = nullptr;
  void (*nameChannels)() = nullptr;
  void (*setupMonitorChannels)() = nullptr;
  // The panel's items in the "Amplifier" dialog.
  void (*defineItems)() = nullptr;
  void (*bindItems)() = nullptr;
  void (*fillLists)() = nullptr;
  void (*setNumberFormats)() = nullptr;
  void (*formatHoldingItems)() = nullptr;
  void (*panelOpened)() = nullptr;
  void (*updateEnabling)() = nullptr;
  void (*setTestPulseItems)() = nullptr;
};

// The remote-controlled KORV 3 and KORV 300: the board dispatch and the KORV 300's own items.
struct Remote {
  void (*reset)() = nullptr;
  void (*shutdown)() = nullptr;
  void (*close)() = nullptr;
  void (*pollRemote)() = nullptr;
  // Opens the amplifier (unset: it cannot be opened).
  bool (*initialize)(bool remote, const char* exitLabel) = nullptr;
  void (*startWithoutHardware)() = nullptr;
  void (*afterInitHook)() = nullptr;
  void (*dialogHook)() = nullptr;
  void (*setFilter)() = nullptr;
  void (*setMode)() = nullptr;
  void (*sendLFVC)() = nullptr;
  bool (*isClipping)() = nullptr;
  bool (*gainInFirstGroup)() = nullptr;
  // The dialog items' handlers.
  Procedure sendCFastItem = nullptr;
  Procedure autoCFastItem = nullptr;
  Procedure sendCFastTauItem = nullptr;
  Procedure sendCSlowItem = nullptr;
  Procedure sendCSlowRangeItem = nullptr;
  Procedure autoCSlowItem = nullptr;
  Procedure sendRSeriesItem = nullptr;
  Procedure sendRsCompItem = nullptr;
  Procedure sendRsRangeItem = nullptr;
  Procedure sendExtStimItem = nullptr;
  Procedure softResetItem = nullptr;
  Procedure sendLFVCModeItem = nullptr;
  Procedure sendLFVCItem = nullptr;
  // The KORV 300 without a board.
  Procedure korv300AutoOffset = nullptr;
  Procedure korv300SendHoldingPotential = nullptr;
  Procedure korv300SendHoldingCurrent = nullptr;
  Procedure korv300SendPipetteOffset = nullptr;
  Procedure korv300SendMode = nullptr;
  Procedure korv300ShowMode = nullptr;
};

// The KORV 4 self-test and calibration service menu.
struct ServiceMenu {
  // Brings up every test and calibration module of the service, once.
  void (*initModule)() = nullptr;
  void (*reset)() = nullptr;
  void (*dispose)() = nullptr;
  // Builds the menu; `afterCommand` runs after each of its commands.
  void (*buildMenu)(bool asSubmenu, Procedure afterCommand) = nullptr;
  int32_t (*menu)() = nullptr;
  void (*calibrate)() = nullptr;
  void (*fullTest)() = nullptr;
  void (*refreshAmplifierDialog)() = nullptr;
  void (*joinUnits)() = nullptr;
  void (*splitUnits)() = nullptr;
  void (*saveProtocol)() = nullptr;
  void (*printProtocolFile)() = nullptr;
};

// The simulated amplifiers on the simulated board (unset: there are none).
struct Simulated {
  // The KORV 4 of `amplifiers` amplifiers, built once at the first call.
  SimKorvAmplifier* (*korv)(int32_t amplifiers) = nullptr;
  SimVeskAmplifier* (*vesk)() = nullptr;
  // Puts that amplifier on the board.
  void (*attachKorv)(SimBoardDriver& board, int32_t amplifiers) = nullptr;
  void (*attachVesk)(SimBoardDriver& board) = nullptr;
  // The remote-controlled amplifiers' simulated forms on the board.
  void (*useKorv300)(SimBoardDriver& board) = nullptr;
  void (*useKorv3)(SimBoardDriver& board) = nullptr;
};

Vesk& vesk();
Remote& remote();
ServiceMenu& serviceMenu();
Simulated& simulated();

// Calls an entry, or does nothing while it is unset.
template <class... P, class... A>
void Do(void (*proc)(P...), A&&... args) {
  if (proc) proc(std::forward<A>(args)...);
}
// Calls an entry, or answers `least` while it is unset.
template <class R, class... P, class... A>
R Ask(R (*proc)(P...), R least, A&&... args) {
  return proc ? proc(std::forward<A>(args)...) : least;
}

}  // namespace AmplDrivers
