#include "amplifier/control/AmplDrivers.h"

#include "base/LinkRegister.h"

namespace AmplDrivers {
namespace {
Vesk gVesk{};
Remote gRemote{};
ServiceMenu gServiceMenu{};
Simulated gSimulated{};
}  // namespace

Vesk& vesk() { return gVesk; }
Remote& remote() { return gRemote; }
ServiceMenu& serviceMenu() { return gServiceMenu; }
Simulated& simulated() { return gSimulated; }

QG_LINK_TABLE("AmplDrivers.Vesk", &vesk(),
              reset, close, periodicUpdate, showMonitorReadouts, flushCommands, holdingOutput, sendHolding,
              restoreHolding,
              setCurrentClamp, setAdcListEntries, setDacListEntries, checkSeries, seriesPrepare, seriesChannel,
              traceScaling, traceScalingFactors, seriesFinished, storeStateInSeries, setCurrentFilter, setGain,
              initializeHardware, setAmplifierName, resetChannels, nameChannels, setupMonitorChannels,
              defineItems, bindItems, fillLists, setNumberFormats, formatHoldingItems, panelOpened,
              updateEnabling, setTestPulseItems);
QG_LINK_TABLE("AmplDrivers.Remote", &remote(),
              reset, shutdown, close, pollRemote, initialize, startWithoutHardware, afterInitHook, dialogHook,
              setFilter, setMode, sendLFVC, isClipping, gainInFirstGroup, sendCFastItem, autoCFastItem,
              sendCFastTauItem, sendCSlowItem, sendCSlowRangeItem, autoCSlowItem, sendRSeriesItem, sendRsCompItem,
              sendRsRangeItem, sendExtStimItem, softResetItem, sendLFVCModeItem, sendLFVCItem, korv300AutoOffset,
              korv300SendHoldingPotential, korv300SendHoldingCurrent, korv300SendPipetteOffset, korv300SendMode,
              korv300ShowMode);
QG_LINK_TABLE("AmplDrivers.ServiceMenu", &serviceMenu(),
              initModule, reset, dispose, buildMenu, menu, calibrate, fullTest, refreshAmplifierDialog, joinUnits, splitUnits,
              saveProtocol, printProtocolFile);
QG_LINK_TABLE("AmplDrivers.Simulated", &simulated(), korv, vesk, attachKorv, attachVesk, useKorv300,
              useKorv3);

}  // namespace AmplDrivers
