#include "amplifier/AmplWiring.h"

#include "acquisition/IOPorts.h"
#include "amplifier/control/AmplChannels.h"
#include "amplifier/control/AmplCommon.h"
#include "amplifier/control/AmplInit.h"
#include "amplifier/control/AmplMenu.h"
#include "amplifier/control/AmplMonitor.h"
#include "amplifier/control/AmplParams.h"
#include "amplifier/control/AmplPanel.h"
#include "amplifier/control/AmplPanelLinks.h"
#include "amplifier/control/AmplSettings.h"
#include "amplifier/control/AmplStartup.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/AmplWindow.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/drivers/Korv3Bits.h"
#include "amplifier/drivers/Korv3Board.h"
#include "amplifier/service/Korv4TestMenu.h"
#include "amplifier/control/KorvInit.h"
#include "amplifier/control/KorvStorage.h"
#include "amplifier/control/MonitorUnits.h"
#include "amplifier/control/ProbeTemplate.h"
#include "amplifier/control/ScaleDialogs.h"
#include "base/ModDialog.h"
#include "settings/Settings.h"
#include "settings/Setup.h"

namespace AmplWiring {
namespace {

using AmplItem::Gain;

bool GainIsList() { return AmplWindow::IsOpen() && AmplWindow::IsList(Gain); }

void InstallPanelLinks() {
  AmplPanelLinks::Table& t = AmplPanelLinks::Get();
  t.updateMonitorChannels = &MonitorUnits::UpdateMonitorChannels;
  t.showGain = &MonitorUnits::ShowGain;
  t.gainChanged = &MonitorUnits::GainChanged;
  t.sensitivityOfGainCode = &MonitorUnits::SensitivityOfGainCode;
  t.setMonitorAd = &AmplChannels::SetMonitorAd;
  t.monitorAd = &AmplChannels::MonitorAd;
  // The selector buttons keep each amplifier's own probe position.
  t.switchAmplifier = [](int32_t a) { AmplChannels::SwitchAmplifier(a, AmplChannels::kStoredPosition); };
  t.restoreAmplifierState = &AmplChannels::RestoreAmplifierState;
  t.isActiveItem = [](int32_t item) {
    const ModDialog::ItemRecType* r = AmplWindow::Item(item);
    return AmplMonitor::IsActiveItem(item, r && r->Executable);
  };
  t.monitorRefreshInterval = [] { return legacy::Amplifier::MonitorRefreshInterval(); };
  t.updateMenu = [] {
    AmplSettings::UpdateMenuTexts();
    AmplSettings::UpdateMenuMarks();
  };
  t.amplifierInfo = &AmplSettings::ShowInfo;
  t.serviceCommand = &Korv4TestMenu::ServiceCommand;
}

// The Gain item of the dialog, read and written while it is open. MonitorUnits' own least
// form (the control state's range and step) stands while the dialog is closed.
void InstallMonitorUnits() {
  MonitorUnits::Procs& p = MonitorUnits::procs();
  p.dialogOpen = &AmplWindow::IsOpen;
  p.gainItem = [] {
    if (AmplWindow::IsOpen() && AmplWindow::Defined(Gain)) return int32_t(AmplWindow::Value(Gain));
    MonitorUnits::Procs saved = MonitorUnits::procs();
    MonitorUnits::procs().gainItem = nullptr;
    const int32_t value = MonitorUnits::GainItem();
    MonitorUnits::procs() = saved;
    return value;
  };
  p.setGainItem = [](int32_t value) {
    if (AmplWindow::IsOpen() && AmplWindow::Defined(Gain)) AmplWindow::SetValue(Gain, value);
  };
  p.gainEntryEnabled = [](int32_t entry) {
    return GainIsList() && entry >= 1 && entry <= AmplWindow::EntryCount(Gain) &&
           ModDialog::ListEntryEnabled(AmplWindow::Dialog(), Gain, entry);
  };
  p.gainUp = &AmplCommon::GainUp;
  p.gainIsNumber = [] { return AmplWindow::IsOpen() && AmplWindow::Defined(Gain) && !AmplWindow::IsList(Gain); };
  p.gainNumber = [] { return AmplWindow::Value(Gain); };
  p.setGainNumber = [](double value) { AmplWindow::SetValue(Gain, value); };
  // The remote drivers take the gain from the settings' current gain, set just before.
  p.sendRemoteGain = [](double) { Korv3Board::SetGain(); };
  p.reapplyGainItem = [] { AmplWindow::Redraw(Gain); };
  p.monitorSelection = [] { return AmplPanel::GetState().monitorSelection; };
  // A new gain reaches the I/O control window's "Current Gain" as well.
  p.showCurrentGain = &IOPorts::RefreshCurrentGain;
  // The holding item's range follows the new stimulus scale.
  p.updateHoldingRange = [] {
    if (AmplWindow::IsOpen()) AmplWindow::FormatVHold();
  };
  // The pipette offset of the amplifiers that the panel drives by a DA offset.
  p.pipetteOffset = [] { return AmplPanel::GetState().pipetteOffset; };
  p.pipetteOffsetDa = [] { return double(AmplPanel::GetState().pipetteOffsetDa); };
}

void InstallChannels() {
  AmplChannels::Procs& p = AmplChannels::procs();
  p.dialogOpen = &AmplWindow::IsOpen;
  p.setPanelMonitorSelection = [](int32_t selection) { AmplPanel::GetState().monitorSelection = selection; };
  p.reapplyMonitorSelection = [] { AmplPanel::SelectMonitor(AmplPanel::GetState().monitorSelection, true); };
  p.syncPanelState = [] { AmplPanel::SyncPanelState(); };
  p.updateGainList = &AmplCommon::UpdateGainEntries;
  p.redrawDialog = [] {
    if (AmplWindow::IsOpen()) ModDialog::RefreshAll(AmplWindow::Dialog());
  };
  p.filterChangeNeeded = &AmplCommon::FilterChangeNeeded;
  p.setFilterForBandwidth = &AmplCommon::SetFilterForBandwidth;
  p.setVFilterForBandwidth = &AmplCommon::SetVFilterForBandwidth;
  p.lowGainRange = &Korv3Board::LowGainRange;
  // Gain ranging reads the monitors through the I/O control window's refresh.
  p.refreshMonitors = &IOPorts::Refresh;
  p.currentInputVolts = [] { return AmplMonitor::Reading(Settings::values().currentIn); };
  p.selectAmplifierAndProbe = &AmplChannels::SelectAmplifierAndProbe;
}

// The probe selector template reads the amplifiers' stored states and switches them through
// the channel table.
void InstallProbeTemplateState() {
  ProbeTemplate::Links& l = ProbeTemplate::links();
  l.amplifiersSetup = [] { return int32_t(Setup::amplBoards()); };
  l.amplifierState = &KorvStorage::GetAmplifier;
  l.currentAmplifier = [] { return int32_t(KorvStorage::WorkingState().AmplifierNumber); };
  l.switchAmplifier = &AmplChannels::SwitchAmplifier;
}

void InstallMonitor() {
  AmplMonitor::Procs& p = AmplMonitor::procs();
  p.updateClipping = [] {
    AmplCommon::UpdateClipping();
    return KorvStorage::WorkingState().Clipping != 0;
  };
  p.readRemoteGain = &Korv3Board::ReadGain;
  p.korv3GainScale = &Korv3Bits::GainScale;
  p.showValues = &IOPorts::Refresh;
  // The remote amplifiers report their compensation and filter values themselves.
  p.remoteParam = [](int32_t which) {
    switch (which) {
      case 0: Korv3Board::UpdateCSlowParam(); break;
      case 1: Korv3Board::UpdateRSeriesParam(); break;
      case 2: Korv3Board::UpdateRsValueParam(); break;
      case 3: Korv3Board::UpdateBandwidthParam(); break;
      default: break;
    }
  };
  // With the "KorvQuadro.On" switch a board of eight AD channels also fills the upper eight.
  p.quadroCopy = [] { return AmplTypes::Description().QuadroSwitch != 0; };
}

void InstallSettings() {
  AmplSettings::Procs& p = AmplSettings::procs();
  p.dialogOpen = &AmplWindow::IsOpen;
  p.updateDialogState = [] { AmplWindow::UpdateDialogState(); };
  p.refreshDialog = [] {
    if (AmplWindow::IsOpen()) ModDialog::RefreshAll(AmplWindow::Dialog());
  };
  p.afterReset = &AmplCommon::AfterReset;
  // The menu's "Initialize": asks before it stops a running series or protocol, resets the
  // hardware and brings the channel tables, output limits and digital word in line after it.
  p.reinitialize = [](int32_t) { AmplInit::Initialize(); };
  // A switched stimulus range names and scales the amplifier's channels anew.
  p.setupChannels = &AmplInit::SetMonitorChannels;
  p.stepGain = &AmplCommon::StepGain;
  p.setGainItem = [](int32_t value) {
    if (AmplWindow::IsOpen() && AmplWindow::Defined(Gain)) AmplWindow::SetValue(Gain, value);
  };
  AmplMenu::procs().reloadScale = &ScaleDialogs::LoadScaleMenu;
  // The menu's re-initialisation runs the amplifier's start-up again, as the first start did.
  AmplMenu::procs().startupDialog = [](int32_t type) {
    bool virtualHardware = false, failed = false;
    AmplStartup::StartupDialog(type, false, AmplTypes::Description().SecondUnitAllowed != 0, true, false,
                               virtualHardware, failed);
  };
  AmplMenu::procs().interfaceDialog = [](int32_t type, uint8_t boardKind) {
    bool virtualHardware = false, failed = false;
    AmplStartup::InterfaceDialog(type, boardKind, true, true, "", virtualHardware, failed);
  };
  p.setupServiceMenu = &KorvInit::SetupCalibrateMenu;
}

void InstallLayerHooks() {
  legacy::Amplifier::Hooks h = legacy::Amplifier::CurrentHooks();
  h.refreshMonitorUnits = &MonitorUnits::UpdateMonitorChannels;
  // A new amplifier type brings its own menu.
  h.updateMenus = [] {
    AmplSettings::RemoveMenu();
    AmplSettings::InstallMenu();
  };
  h.afterStartup = [] {
    AmplSettings::InstallMenu();
    MonitorUnits::UpdateMonitorChannels();
  };
  // After a re-initialisation from the Configuration window: the dialog's title and the
  // "Initialize " menu texts name the amplifier now in use.
  h.showInitTitle = &AmplSettings::UpdateMenuTexts;
  // A C-slow search that keeps the leak measures it first.
  h.extraMeasurement = [] { AmplCommon::MeasureGLeak(); };
  legacy::Amplifier::SetHooks(h);
  // The same after the menu's "Initialize".
  AmplInit::Hooks init = AmplInit::CurrentHooks();
  init.refreshWindows = &legacy::Amplifier::ShowInitTitle;
  AmplInit::SetHooks(init);
}

}  // namespace

void Install() {
  InstallPanelLinks();
  InstallMonitorUnits();
  InstallChannels();
  InstallMonitor();
  InstallSettings();
  InstallLayerHooks();
  InstallProbeTemplateState();
}

void Uninstall() {
  AmplPanelLinks::Table& t = AmplPanelLinks::Get();
  const AmplPanelLinks::Table keep = t;
  t = AmplPanelLinks::Table{};
  // Only this module's entries go; test-pulse, debug and service entries stay.
  t.setDragItem = keep.setDragItem;
  t.enableZap = keep.enableZap;
  t.refreshAmplUnits = keep.refreshAmplUnits;
  t.syncAmplitudes = keep.syncAmplitudes;
  t.sampleInterval = keep.sampleInterval;
  t.filterFactor = keep.filterFactor;
  t.updateSettings = keep.updateSettings;
  t.updateUnits = keep.updateUnits;
  t.voltageScale = keep.voltageScale;
  t.setVoltageScale = keep.setVoltageScale;
  t.stopSound = keep.stopSound;
  t.debugDefineItems = keep.debugDefineItems;
  t.debugBindItems = keep.debugBindItems;
  t.debugFillLists = keep.debugFillLists;
  t.debugRefresh = keep.debugRefresh;
  t.serviceCommand = keep.serviceCommand;
  MonitorUnits::procs() = MonitorUnits::Procs{};
  AmplChannels::procs() = AmplChannels::Procs{};
  AmplMonitor::procs() = AmplMonitor::Procs{};
  AmplSettings::procs() = AmplSettings::Procs{};
  AmplMenu::procs() = AmplMenu::Procs{};
  ProbeTemplate::Links& l = ProbeTemplate::links();
  l.amplifiersSetup = nullptr;
  l.amplifierState = nullptr;
  l.currentAmplifier = nullptr;
  l.switchAmplifier = nullptr;
  legacy::Amplifier::Hooks h = legacy::Amplifier::CurrentHooks();
  h.refreshMonitorUnits = nullptr;
  h.updateMenus = nullptr;
  h.afterStartup = nullptr;
  h.showInitTitle = nullptr;
  h.extraMeasurement = nullptr;
  legacy::Amplifier::SetHooks(h);
  AmplInit::Hooks init = AmplInit::CurrentHooks();
  init.refreshWindows = nullptr;
  AmplInit::SetHooks(init);
}

}  // namespace AmplWiring
