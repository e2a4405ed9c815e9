// The two-electrode amplifier's answers to the amplifier layer about channels: which channel
// carries which signal under which name, unit and scale, the gain and current filter set from
// the layer, the test-pulse item formats in current clamp, and the copy of the control state
// that a recorded series keeps. A wrong scale here enters the data factor of every stored
// current trace, so a gain the calibration does not give (0, negative, not finite) never
// becomes a scale. Core thread only.
#pragma once

#include <cstdint>

namespace VekoPanel {

// The monitor multiplexer's AD channel is not used above this number.
constexpr int32_t kMaxAdChannel = 15;
constexpr uint8_t kAmplifierKind = 17;

// The option file "VeskBoard.On": the service items and the free multiplexer choice.
bool BoardOption();

// Channel set-up after the amplifier was chosen or initialised.
void ResetChannels();
// Units, scales and offsets of the monitor table and the configuration's channel records.
void SetupMonitorChannels();
// Names of the configuration's AD and DA channels.
void NameChannels();
// The layer's clamp-mode code (3 voltage clamp, 4 current clamp) and holding value; with the
// Amplifier window open its holding box, caption and test-pulse amplitude follow at once.
void PublishClampType();

// The amplifier's holding range: the current-clamp holding current at most this many nA.
constexpr double kMaxHoldingNanoAmps = 100000;
// The layer's holding value for its clamp-mode code (volts in voltage clamp, nA in current
// clamp) sent to the stimulus DA and kept in the control state, which a recorded series
// stores. A value the amplifier cannot put out (beyond the DA's full scale, or a current
// beyond the amplifier's range) is refused with an error line: the control state and the DA
// keep what they held, and the holding value goes back to it. False when refused.
bool SendHolding(uint8_t modeCode, double& holding);
// The Amplifier window's I-mon and V-mon readouts from the monitor readings of the I-mon and
// V-mon AD channels, through the monitor table's offset and scale.
void ShowMonitorReadouts();

// The Configuration window's AD and DA channel lists (entry e is channel e - 1): the entries
// of the amplifier's channels named and enabled unless disable; the I-comp entry only with
// the compensation electrode.
using ListEntryProc = void (*)(int16_t item, int32_t entry, const char* text, bool enabled);
void SetAdcListEntries(int16_t item, bool disable, ListEntryProc setEntry);
void SetDacListEntries(int16_t item, bool disable, ListEntryProc setEntry);

double SetGain();
void ShowGain();
void SetCurrentFilter(double hz);
double StimScaleFactor();
void SetTestPulseItems();
// The Amplifier window's holding boxes in the amplifier's units: µA in current clamp (the
// holding current is held in nA), mV in voltage clamp.
void FormatHoldingItems();

// Puts the control state into the first amplifier state of that series: false when the
// series has no amplifier-state node or child.
bool StoreStateInSeries(int32_t series);

// The I-mon scale 1/Gain of the control state; false (and an error line naming the gain
// index) when the gain is not a calibrated one.
bool ImonScale(double& scale);

}  // namespace VekoPanel
