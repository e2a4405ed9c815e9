// The amplifier menu of the current amplifier family: installed, labelled, marked and removed
// here, with the handlers of its settings entries (minimum test-pulse interval, Auto Rs-Comp
// settings, the extended C-fast and stimulus ranges) and the rule that the high gain range
// is not available in the extended ranges. The two-electrode amplifier's menu is its panel's.
// Core thread.
#pragma once

#include <cstdint>

namespace AmplSettings {

// What the settings need of the panels, the two-electrode amplifier and start-up. Unset
// entries: nothing happens (the Vesk menu does not exist, the dialog is closed).
struct Procs {
  bool (*dialogOpen)() = nullptr;
  void (*setDialogTitle)(const char* title) = nullptr;
  void (*updateDialogState)() = nullptr;  // AmplWindow::UpdateDialogState
  void (*refreshDialog)() = nullptr;      // ModDialog::RefreshAll of the amplifier dialog
  void (*setupChannels)() = nullptr;      // AmplInit::SetupChannels
  void (*afterReset)() = nullptr;         // AmplCommon::AfterReset
  void (*setupServiceMenu)() = nullptr;   // KorvInit::SetupServiceMenu
  void (*reinitialize)(int32_t item) = nullptr;  // AmplInit::Initialize
  // AmplCommon::StepGain(down) after the Gain item was set (unset: MonitorUnits::StepGain).
  void (*stepGain)(bool down) = nullptr;
  void (*setGainItem)(int32_t value) = nullptr;  // unset: MonitorUnits' Gain item
  // The Vesk 40 panel's menu (family 3).
  void (*veskInstall)() = nullptr;
  void (*veskRemove)() = nullptr;
  void (*veskMarks)() = nullptr;
  void (*veskTexts)() = nullptr;
};
Procs& procs();

void InitModule();
void InstallMenu();
void RemoveMenu();
void UpdateMenuTexts();
void UpdateMenuMarks();
void ShowInfo();
void EditMonitorRefresh();
void EditTestPulseInterval();
bool EditAutoRsComp();
void ExtendedCFastChanged();
void ExtendedStimChanged();
void CheckHighGainRange();
// The title the menu and dialog were given last.
const char* Title();

}  // namespace AmplSettings
