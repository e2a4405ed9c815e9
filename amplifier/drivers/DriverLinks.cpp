/*
 * Connects the amplifier layer to its drivers by storing function addresses and small lambdas in
 * three link tables. Each table is reached through an accessor that returns a reference, so the
 * assignments change the shared table itself, and code that calls through a table needs no include
 * of the driver headers. Install fills all three in one go and touches no hardware.
 */
#include "amplifier/drivers/DriverLinks.h"

#include "amplifier/control/AmplDrivers.h"
#include "amplifier/control/Korv300Debug.h"
#include "amplifier/drivers/Korv300Ampl.h"
#include "amplifier/drivers/Korv300Port.h"
#include "amplifier/drivers/Korv3Board.h"
#include "amplifier/drivers/VekoChannels.h"
#include "amplifier/drivers/VekoControl.h"
#include "amplifier/drivers/VekoLeak.h"
#include "amplifier/drivers/VekoMenu.h"
#include "amplifier/drivers/VekoPanel.h"
#include "amplifier/drivers/VekoPanelItems.h"

namespace DriverLinks {
namespace {

void InstallVesk() {
  AmplDrivers::Vesk& v = AmplDrivers::vesk();
  // The lambda makes the call with an empty argument list and drops any result. A plain address
  // fits a function pointer only when the signatures match, and default arguments are not part of
  // a pointer's type.
  v.reset = [] { VekoPanel::Reset(); };
  v.close = [] { VekoPanel::Close(); };
  v.periodicUpdate = &VekoPanel::PeriodicUpdate;
  v.showMonitorReadouts = &VekoPanel::ShowMonitorReadouts;
  v.flushCommands = &VekoControl::FlushCommands;
  v.holdingOutput = &VekoPanel::HoldingOutput;
  v.sendHolding = &VekoPanel::SendHolding;
  v.restoreHolding = &VekoControl::RestoreHoldingOutput;
  // Passes on just the on/off value, so anything else SetCurrentClamp may accept keeps its
  // default.
  v.setCurrentClamp = [](bool on) { VekoPanel::SetCurrentClamp(on); };
  v.setAdcListEntries = &VekoPanel::SetAdcListEntries;
  v.setDacListEntries = &VekoPanel::SetDacListEntries;
  v.checkSeries = &VekoPanel::CheckSeries;
  v.seriesPrepare = &VekoPanel::SeriesPrepare;
  v.seriesChannel = &VekoPanel::SeriesChannel;
  v.traceScaling = &VekoPanel::TraceScaling;
  v.traceScalingFactors = &VekoPanel::TraceScalingFactors;
  v.seriesFinished = &VekoPanel::SeriesFinished;
  v.storeStateInSeries = &VekoPanel::StoreStateInSeries;
  v.setCurrentFilter = &VekoPanel::SetCurrentFilter;
  v.setGain = [] { VekoPanel::SetGain(); };
  v.initializeHardware = &VekoPanel::InitializeHardware;
  v.setAmplifierName = &VekoPanel::SetAmplifierName;
  v.resetChannels = &VekoPanel::ResetChannels;
  v.nameChannels = &VekoPanel::NameChannels;
  v.setupMonitorChannels = &VekoPanel::SetupMonitorChannels;
  v.defineItems = &VekoPanel::DefineItems;
  v.bindItems = &VekoPanel::BindItems;
  v.fillLists = &VekoPanel::FillLists;
  v.setNumberFormats = &VekoPanel::SetNumberFormats;
  v.formatHoldingItems = &VekoPanel::FormatHoldingItems;
  v.panelOpened = &VekoPanel::PanelOpened;
  v.updateEnabling = &VekoPanel::UpdateEnabling;
  v.setTestPulseItems = &VekoPanel::SetTestPulseItems;
}

void InstallRemote() {
  // One table serves two drivers: the general entries lead to Korv3Board, the entries with korv300
  // in their name straight to Korv300Ampl.
  AmplDrivers::Remote& r = AmplDrivers::remote();
  r.reset = &Korv3Board::Reset;
  r.shutdown = &Korv3Board::Shutdown;
  r.close = &Korv3Board::Close;
  r.pollRemote = &Korv3Board::PollRemote;
  r.initialize = [](bool remote, const char* exitLabel) { return Korv3Board::Initialize(remote, exitLabel); };
  r.startWithoutHardware = &Korv3Board::StartWithoutHardware;
  r.afterInitHook = &Korv3Board::AfterInitHook;
  r.dialogHook = &Korv3Board::DialogHook;
  r.setFilter = &Korv3Board::SetFilter;
  r.setMode = &Korv3Board::SetMode;
  r.sendLFVC = [] { Korv3Board::SendLFVC(); };
  r.isClipping = &Korv3Board::IsClipping;
  r.gainInFirstGroup = &Korv3Board::GainInFirstGroup;
  r.sendCFastItem = &Korv3Board::SendCFastItem;
  r.autoCFastItem = &Korv3Board::AutoCFastItem;
  r.sendCFastTauItem = &Korv3Board::SendCFastTauItem;
  r.sendCSlowItem = &Korv3Board::SendCSlowItem;
  r.sendCSlowRangeItem = &Korv3Board::SendCSlowRangeItem;
  r.autoCSlowItem = &Korv3Board::AutoCSlowItem;
  r.sendRSeriesItem = &Korv3Board::SendRSeriesItem;
  r.sendRsCompItem = &Korv3Board::SendRsCompItem;
  r.sendRsRangeItem = &Korv3Board::SendRsRangeItem;
  r.sendExtStimItem = &Korv3Board::SendExtStimItem;
  r.softResetItem = &Korv3Board::SoftResetItem;
  r.sendLFVCModeItem = &Korv3Board::SendLFVCModeItem;
  r.sendLFVCItem = &Korv3Board::SendLFVCItem;
  // Apart from ShowMode, these functions test for themselves that the remote type is active and
  // the window open, so a call in any other state sends nothing.
  r.korv300AutoOffset = &Korv300Ampl::AutoOffset;
  r.korv300SendHoldingPotential = &Korv300Ampl::SendHoldingPotential;
  r.korv300SendHoldingCurrent = &Korv300Ampl::SendHoldingCurrent;
  r.korv300SendPipetteOffset = &Korv300Ampl::SendPipetteOffset;
  r.korv300SendMode = &Korv300Ampl::SendMode;
  r.korv300ShowMode = &Korv300Ampl::ShowMode;
}

void InstallKorv300Debug() {
  // These entries reach into the running driver: DebugLevel and ShowAlerts return references to
  // the driver's own variables, not copies of them.
  Korv300Debug::Links& l = Korv300Debug::links();
  // The driver takes a command of up to 63 characters.
  l.sendText = [](const char* command) { Korv300Ampl::SendText(command, 62); };
  l.setSendDelay = &Korv300Ampl::SetSendDelay;
  l.sendDelay = &Korv300Ampl::SendDelay;
  l.debugLevel = &Korv300Ampl::DebugLevel;
  l.showAlerts = &Korv300Ampl::ShowAlerts;
  // The labels decide the outcome: "Cancel" is the first button, for which Initialize returns
  // false, and the second label is empty.
  l.connect = [](bool remote) { return Korv300Ampl::Initialize(remote, "Cancel", ""); };
  l.setLog = &Korv300Port::SetLog;
}

}  // namespace

// The three steps fill separate tables, so their order does not matter, and a repeated call just
// stores the same entries again.
void Install() {
  InstallVesk();
  InstallRemote();
  InstallKorv300Debug();
}

}  // namespace DriverLinks
