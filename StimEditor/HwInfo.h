#pragma once
// What the stimulus editor asks of the interface: channel names and counts and the shortest
// sample interval. Answered from the board layer, which knows the configured board also
// while no driver is open, so that the editor is usable without hardware, and from the
// amplifier layer's channel table, which names the channels its amplifiers occupy.
#include <QtCore/QStringList>

namespace HwInfo {

QStringList dacNames();
QStringList adcNames();
int dacCount();
int adcCount();
double minSampleInterval();
// Whether a channel's input is the amplifier's current or voltage monitor.
bool isCurrentInput(const void* channelRecord);
bool isVoltageInput(const void* channelRecord);
bool isCurrentInputChannel(int adc);
bool isVoltageInputChannel(int adc);

// The channels one amplifier occupies; -1 where it has none.
struct AmplifierChannels {
    int stimDac = -1;
    int currentAdc = -1;
    int voltageAdc = -1;
};

// What the amplifier layer (a higher folder) answers, filled by the program at start-up.
// Unset, no amplifier names a channel and only the configured inputs count as monitors.
struct Links {
    // The channels of amplifier `index` (0-based) of a set-up with several amplifiers;
    // false for a single amplifier and beyond the last.
    bool (*amplifierChannels)(int index, AmplifierChannels& channels) = nullptr;
    // Whether the AD channel is a current or voltage monitor of a configured amplifier.
    bool (*isCurrentMonitor)(int adc) = nullptr;
    bool (*isVoltageMonitor)(int adc) = nullptr;
};
Links& links();

}  // namespace HwInfo
