// What the amplifier dialog's panel, window module and common control need of the modules that
// sit beside them: the amplifier monitor and its units, the per-amplifier channel table, the
// test-pulse window's core entries, the amplifier menu and settings, the debug windows and the
// two-electrode panel's dialog items. The providers fill their entries at start-up; each unset
// entry has the least behaviour named beside it, so the dialog works alone.
#pragma once

#include <cstdint>

namespace AmplPanelLinks {

struct Table {
  // Amplifier monitor units. Unset: nothing to update; the sensitivity is the gain list's own
  // value (mV/pA) in V/A.
  void (*updateMonitorChannels)();
  void (*showGain)();
  void (*gainChanged)();  // sends the gain to a remote amplifier and rescales the monitors
  double (*sensitivityOfGainCode)(int32_t entry);
  // Channel table. Unset: the monitor AD channel is remembered here; switching amplifiers
  // only selects the amplifier in the control model.
  void (*setMonitorAd)(int32_t adChannel);
  int32_t (*monitorAd)();
  void (*switchAmplifier)(int32_t amplifier);
  void (*restoreAmplifierState)(bool full);
  // The monitor's guard test of an item. Unset: executable and neither Delay nor item 182.
  bool (*isActiveItem)(int32_t item);
  double (*monitorRefreshInterval)();  // unset: 0.3 s
  // Test-pulse window core entries. Unset: nothing to show; the sample interval is 0 (unknown).
  void (*setDragItem)(const char* name, const char* unit, int32_t mode, int32_t width,
                      int32_t digits, double step, double minimum, double maximum,
                      double factor, int32_t zeroMode);
  void (*enableZap)();
  void (*refreshAmplUnits)();
  void (*syncAmplitudes)();
  double (*sampleInterval)();
  double (*filterFactor)();
  void (*updateSettings)(bool);
  void (*updateUnits)();
  double (*voltageScale)();
  void (*setVoltageScale)(double scale);
  void (*stopSound)();
  // Amplifier menu and settings. Unset: no menu, no information box.
  void (*updateMenu)();
  void (*amplifierInfo)();
  // Debug windows. Unset: no debug items.
  void (*debugDefineItems)();
  void (*debugBindItems)();
  void (*debugFillLists)();
  void (*debugRefresh)();
  // Self-test and calibration service entries of the KORV 4 family's service buttons and the
  // state report. Unset: recorded as requests of the service (AmplServices).
  void (*serviceCommand)(int32_t item);
};

// The one table; providers set their own entries and leave the others alone.
Table& Get();
void Reset();

}  // namespace AmplPanelLinks
