#pragma once
// What the stimulus editor asks of the interface: channel names and counts and the shortest
// sample interval. Answered from the board layer, which knows the configured board also
// while no driver is open, so that the editor is usable without hardware, and from the
// amplifier layer's channel table, which names the channels its amplifiers occupy.
#include <QtCore/QStringList>
#include <QtCore/QVector>

#include <cstddef>
#include <cstdint>

class QDataStream;

namespace HwInfo {

QStringList dacNames();
QStringList adcNames();
int dacCount();
int adcCount();
double minSampleInterval();
// Whether a channel's input is the amplifier's current or voltage monitor; the answer is kept
// in the channel record's mark of that monitor.
bool isCurrentInput(void* channelRecord);
bool isVoltageInput(void* channelRecord);
bool isCurrentInputChannel(int adc);
bool isVoltageInputChannel(int adc);

// What the amplifier windows and the data tree ask, from the settings alone: the configured
// board kind (3 and 4 have drivers) and amplifier type (1 and 2 have channel layouts).
int16_t amplifierBoards();
// Channel numbers in the order the amplifier windows consume them; empty for other types.
QVector<int16_t> inputChannelNumbers();
QVector<int16_t> outputChannelNumbers();
// Names by the amplifier layout: monitors and stimulus outputs of each amplifier board.
// Input names are translated (context "HwInfo"), output names are not.
QStringList inputChannelNames();
QStringList outputChannelNames();
// Board kind 3: the board layer's counts; kind 4: derived from the amplifier boards; else 0.
int inputChannelCount();
int outputChannelCount();

// The board- and amplifier-dependent parts of a stored amplifier state, in the stream's byte
// order. A null block reads and writes nothing.
struct AmpStateExtra {
    double values[8];
    bool flags[4];
};
// 68 bytes of fields (the struct's size is padded); only the stream form is stored.
static_assert(offsetof(AmpStateExtra, flags) == 64, "flags follow the doubles");
constexpr int kAmpStateExtraStreamBytes = 96;
void writeAmpStateExtra(QDataStream& s, const AmpStateExtra* block);
void readAmpStateExtra(QDataStream& s, AmpStateExtra* block);

// The two-electrode family's amplifier block: a packed record whose fields sit at fixed byte
// offsets, in the host's byte order.
struct Family3State {
    uint8_t bytes[329];
};
constexpr int kFamily3StreamBytes = 392;
void writeFamily3State(QDataStream& s, const Family3State* block);
void readFamily3State(QDataStream& s, Family3State* block);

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
