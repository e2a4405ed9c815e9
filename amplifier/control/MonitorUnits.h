// Names, units and scales of the amplifier's monitor AD channels and its stimulus DA channel,
// set again after every gain, mode, monitor or amplifier change; the gain-code tables and the
// gain list steps of amplifiers whose gain is a list. Core thread only.
#pragma once

#include <cstdint>

namespace MonitorUnits {

// The gain list: entries 0..19 (values), 6 and 13 are separators.
constexpr int32_t kGainEntries = 20;

// The amplifier dialog's Gain item and the common control behind it. Unset entries: the
// item is the KORV 4 family's gain of the control state (range x 7 + step, 7 + step in
// current clamp) or the value set since, every entry but the separators is enabled (the high
// range not in the extended ranges), GainChanged applies the item to the control state, the
// item is not a number item.
struct Procs {
  bool (*dialogOpen)() = nullptr;  // unset: open
  int32_t (*gainItem)() = nullptr;
  void (*setGainItem)(int32_t value) = nullptr;
  bool (*gainEntryEnabled)(int32_t entry) = nullptr;  // entry 1..kGainEntries
  void (*gainUp)() = nullptr;                          // AmplCommon::GainUp
  bool (*gainIsNumber)() = nullptr;
  double (*gainNumber)() = nullptr;
  void (*setGainNumber)(double value) = nullptr;
  void (*sendRemoteGain)(double sensitivity) = nullptr;  // Korv3Board::SetGain
  void (*reapplyGainItem)() = nullptr;                    // ModDialog::ApplyLayout of Gain
  void (*showCurrentGain)() = nullptr;                    // IOPorts::ShowCurrentGain
  void (*updateHoldingRange)() = nullptr;                 // the window's holding item range
  void (*debugMuxName)() = nullptr;                       // the debug window's "Mux" name
  // The panel's monitor selection (-2: V-monitor on the Imon1 output). Unset: the channel
  // table's.
  int32_t (*monitorSelection)() = nullptr;
  // Families other than the KORV 4 family: the amplifier layer's pipette offset (V) and its
  // DA value (unset: 0 and unchanged); the Vesk panel's own channel update (unset: nothing).
  double (*pipetteOffset)() = nullptr;
  double (*pipetteOffsetDa)() = nullptr;
  void (*veskMonitorChannels)() = nullptr;
  // The current-gain table's next sensitivity (A/V) above (up) or below the given one
  // (unset: a number item's gain does not step).
  double (*nextGainRange)(double sensitivity, bool up) = nullptr;
};
Procs& procs();

void InitModule();

double SensitivityOfGainCode(int32_t code);
int32_t GainCodeOfSensitivity(double sensitivity);

void UpdateMonitorChannels();
void ShowGain();
void StepGain(bool down);
void GainChanged();
void GainItemChanged();
// The Gain item's value (through the procedure or the least form).
int32_t GainItem();
void SetGainItem(int32_t value);

}  // namespace MonitorUnits
