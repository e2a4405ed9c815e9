// Resets (initialises) the hardware of whichever amplifier family is configured and then
// makes the configuration agree with what was found: the amplifier channels, the stimulus and
// monitor scales, the output limits and the remembered amplifier counts. Also the change of
// the configured amplifier type. Core thread.
#pragma once

#include <cstdint>
#include <string>

namespace AmplInit {

// What the initialisation needs of the windows and modules above it. Unset entries: no test
// pulse to stop or reset, no lookup tables to set up, the probe-selector dialog prepared,
// nothing to refresh.
struct Hooks {
  void (*stopTestPulse)();
  // The test-pulse window takes the voltage-clamp amplitudes of the amplifier found, then its
  // pulse state and amplitude boxes start afresh.
  void (*selectTestPulseAmplitudes)(bool currentClamp);
  void (*resetTestPulse)();
  // The gain and bandwidth tables and the channels' lookup tables are read again; fromScratch
  // builds the amplifier's built-in tables first.
  void (*setUpLookupTables)(bool fromScratch);
  bool (*prepareProbeDialog)();
  void (*refreshWindows)();  // amplifier dialog title, menus, I/O control, test pulse
  // The amplifier dialog. Unset: there is no dialog window to open, close or refresh.
  bool (*openDialog)();
  void (*closeDialog)();
  void (*refreshDialog)();  // all items
  void (*setCurrentInput)(int32_t adChannel);  // the panel's current input
  void (*setPanelMode)(uint8_t mode);          // the panel's recording mode
};
void SetHooks(const Hooks& hooks);
Hooks CurrentHooks();  // to fill some entries and keep the others

void InitModule();
void Reset();

bool InitializeHardware(bool ask, bool withExit);
bool DoInitializeHardware(bool ask, bool fromMenu, bool withExit);
// The menu's "Initialize": leaves the running-without-hardware state first, so that the
// hardware is tried again.
bool Initialize();
bool ConfirmStop(const std::string& name);
// failed: the initialisation's outcome so far; answers it, possibly made true.
bool AfterInitialize(bool failed);
void AfterServiceAction();
bool SettingsChanged();
void SetChannelDefaults();
void SetMonitorChannels();
void SetupAmplifierChannels(int32_t type);
void SetAdChannel(int32_t entry, double scale, const char* name, const char* unit,
                  uint8_t kind);
void SetDaChannel(int32_t entry, double scale, double offset, const char* name,
                  const char* unit);
void ChangeAmplifierType(int32_t type);
bool OpenAmplifierDialog();
void Reinitialize();
bool ValidateTestTrigger();

}  // namespace AmplInit
