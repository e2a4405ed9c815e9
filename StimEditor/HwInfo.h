#pragma once
// What the stimulus editor asks of the interface: channel names and counts and the shortest
// sample interval. Answered from the board layer, which knows the configured board also
// while no driver is open, so that the editor is usable without hardware.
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

}  // namespace HwInfo
