// The amplifier monitor tick: at the monitor refresh interval it reads the idle board's AD
// channels and digital input, derives the parameters of the settings (C-slow, series
// resistance, leak, bandwidth, current gain, cell potential and the user parameters) from
// their sources, gives AD channels whose scale is another signal their scale, shows the I/O
// values and the test-pulse readouts, and closes the board with a message when a reading
// fails. Core thread only; it runs inside the idle loop's I/O refresh and must not block.
#pragma once

#include <cstdint>

namespace Settings {
struct UserParamRec;
}

namespace AmplMonitor {

// A lookup table of a parameter or an AD channel: rows (input, output) in order.
constexpr int32_t kLookupRows = 64;
struct LookupTable {
  bool enabled = false;
  int32_t count = 0;  // rows 0..count - 1 are counted
  double input[kLookupRows] = {};
  double output[kLookupRows] = {};
};

// What the tick needs of the modules beside and above it. Unset entries: least behaviour.
struct Procs {
  // The lookup table of a record (null: none), the current-gain telegraph table.
  const LookupTable* (*lookupTable)(const Settings::UserParamRec& record) = nullptr;
  const LookupTable* (*gainTelegraphTable)() = nullptr;
  // The test-pulse readouts (unset: nothing).
  void (*testPulseReadouts)(double x, bool full, bool c) = nullptr;
  // AmplCommon::UpdateClipping (unset: the control state's clipping bit).
  bool (*updateClipping)() = nullptr;
  // The remote amplifiers' parameter updates and gain reading (Korv3Board; unset: unchanged).
  void (*remoteParam)(int32_t which) = nullptr;  // 0 C-slow, 1 R-series, 2 Rs value, 3 bandwidth
  void (*readRemoteGain)() = nullptr;
  // The two-electrode amplifier's bandwidth (unset: unchanged).
  bool (*veskBandwidth)(double& value) = nullptr;
  // The I/O control window shows the new values (unset: IOPorts::Refresh).
  void (*showValues)() = nullptr;
  // The option file "KorvQuadro.On" was present at amplifier start (unset: it was not).
  bool (*quadroCopy)() = nullptr;
  // The KORV 3 current-monitor scale of a status word (Korv3Bits::GainScaleOfStatus; unset:
  // 1, as for a code outside its table).
  double (*korv3GainScale)(uint16_t status) = nullptr;
};
Procs& procs();

void InitModule();
void Reset();
bool MonitorOn();

// The tick (AmplLink's monitorStep); result that of the clipping update.
bool RefreshDisplays(double x, bool readMonitor, bool notifyTestPulse, bool c);
// The board reading.
void Refresh();
void EvaluateParameter(Settings::UserParamRec& record, const LookupTable* table);
void ApplyLookupTable(Settings::UserParamRec& record, const LookupTable* table);
double Lookup(const LookupTable& table, double value);
// The last readings of AD channels 0..15 (volts).
double Reading(int32_t ad);
// A reading of an AD channel taken by another measurement (the test pulse's baseline) kept as
// the channel's last reading.
void TakeReading(int32_t ad, double volts);
// Whether the channel's last reading is a live one: taken by a board reading or by the
// measurement that stands in for it, and no board reading failed or found no board since.
bool HasReading(int32_t ad);
uint16_t DigitalIn();
bool IsActiveItem(int32_t item, bool clickable);

}  // namespace AmplMonitor
