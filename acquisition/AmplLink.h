// What the acquisition engine uses of the amplifier layer, which lives in a higher folder:
// the variables the I/O control dialog shows and edits, kept here so that both sides share
// one copy, and the amplifier procedures as a table the program fills at start-up. Each
// unset entry falls back to the least behaviour named beside it.
#pragma once

#include <cstdint>

namespace AmplLink {

constexpr int32_t kDaChannels = 8;
constexpr int32_t kAdChannels = 16;
constexpr int32_t kGainTableSize = 60;

struct Vars {
  uint16_t digitalIn = 0;             // last digital input word read
  double adMonitor[kAdChannels] = {};  // AD monitor values, volts
  double daValue[kDaChannels] = {};    // last value set per DA channel, volts
  double daFactor[kDaChannels] = {1, 1, 1, 1, 1, 1, 1, 1};  // display factor per DA channel
  double adScale[kAdChannels] = {};    // scale factor per AD channel
  int32_t maxDigitalOutBit = 15;
  int32_t maxDigitalInBit = 15;
  bool outputsEnabled = false;  // the amplifier layer's output switch (on after its reset)
  bool gainTableOn = false;     // the current gain comes from a lookup table
  int32_t gainTableCount = 0;
  double gainTable[kGainTableSize] = {};  // the current-gain table's gains, V/A
};

struct Procs {
  // The DA channel is the stimulus output of the current amplifier (unset: none is).
  bool (*isStimDac)(int32_t dac) = nullptr;
  // Updates the gain-dependent values after a change of the current gain (unset: nothing).
  void (*gainChanged)() = nullptr;
  // Refreshes the amplifier window's holding display (unset: nothing).
  void (*updateHolding)() = nullptr;
  // The amplifier monitor step; restart makes it read at once. It ends with
  // IOPorts::Refresh when it has read (unset: IOPorts::Refresh alone).
  void (*monitorStep)(double interval, bool a, bool b, bool c, bool restart) = nullptr;
  // Gap-free recording is running (unset: it never is).
  bool (*gapFreeRunning)() = nullptr;
};

Vars& vars();
Procs& procs();
// Back to the start-up values (the table entries are kept).
void ResetVars();

// The amplifier layer's digital output: the board's digital word while outputs are enabled.
bool SetDigitalOut(uint16_t word);
bool IsStimDac(int32_t dac);
void GainChanged();
void UpdateHolding();
bool GapFreeRunning();
// The value limited to the smallest and largest entries of the gain table.
double ClampToGainTable(double value);

}  // namespace AmplLink
