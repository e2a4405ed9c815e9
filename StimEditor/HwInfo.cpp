/*
 * Builds default channel labels from the board layer's counts, overwrites those that an amplifier
 * occupies, and tells whether an input is a current or voltage monitor. The count and interval
 * queries initialise the board module before they ask it anything. What the amplifiers know
 * arrives through the function pointers in links(), which may be null and are tested before use;
 * the monitor tests accept the configured inputs from the settings as well.
 */
#include "StimEditor/HwInfo.h"

#include "acquisition/Boards.h"
#include "base/LinkRegister.h"
#include "settings/Settings.h"
#include "trees/StimRecords.h"

namespace {

QStringList names(const char* pattern, int count)
{
    QStringList l;
    for (int i = 0; i < count; ++i)
        l << QString::fromLatin1(pattern).arg(i);
    return l;
}

// Calls `f` with the amplifier number (from 1) and channels of every amplifier of a set-up
// with several.
template <class F>
void forEachAmplifier(F f)
{
    const HwInfo::Links& l = HwInfo::links();
    if (!l.amplifierChannels)
        return;
    HwInfo::AmplifierChannels c;
    // A false for index 0 ends the loop at once and leaves the default names as they are.
    for (int a = 0; l.amplifierChannels(a, c); ++a)
        f(a + 1, c);
}

}  // namespace

namespace HwInfo {

Links& links()
{
    // Built on first use, so it can be filled during static initialisation in whatever order that
    // runs.
    static Links l;
    return l;
}
QG_LINK_TABLE("HwInfo", &links(), amplifierChannels, isCurrentMonitor, isVoltageMonitor);

int dacCount()
{
    Boards::InitModule();
    return Boards::DacCount();
}

int adcCount()
{
    Boards::InitModule();
    return Boards::AdcCount();
}

QStringList dacNames()
{
    QStringList l = names("DA-%1", dacCount());
    forEachAmplifier([&l](int n, const AmplifierChannels& c) {
        // The bounds test drops -1 and numbers beyond the board's count: stimDac 1 on amplifier 2
        // turns DA-1 into Stim-2.
        if (c.stimDac >= 0 && c.stimDac < l.size())
            l[c.stimDac] = QStringLiteral("Stim-%1").arg(n);
    });
    return l;
}

QStringList adcNames()
{
    QStringList l = names("AD-%1", adcCount());
    forEachAmplifier([&l](int n, const AmplifierChannels& c) {
        if (c.voltageAdc >= 0 && c.voltageAdc < l.size())
            l[c.voltageAdc] = QStringLiteral("Vmon-%1").arg(n);
        if (c.currentAdc >= 0 && c.currentAdc < l.size())
            l[c.currentAdc] = QStringLiteral("Imon-%1").arg(n);
    });
    return l;
}

double minSampleInterval()
{
    Boards::InitModule();
    return Boards::BoardKind() == Boards::kPlix3 ? 1e-6 : 5e-6;
}

bool isCurrentInputChannel(int adc)
{
    // Refused first, so that a setting of -1 cannot match.
    if (adc < 0)
        return false;
    if (adc == Settings::values().currentIn)
        return true;
    return links().isCurrentMonitor && links().isCurrentMonitor(adc);
}

bool isVoltageInputChannel(int adc)
{
    if (adc < 0)
        return false;
    if (adc == Settings::values().voltageIn)
        return true;
    return links().isVoltageMonitor && links().isVoltageMonitor(adc);
}

bool isCurrentInput(const void* channelRecord)
{
    const auto* c = static_cast<const Stim::ChannelRec*>(channelRecord);
    return c && c->adMode == Stim::AnalogInput && isCurrentInputChannel(c->adChannel);
}

bool isVoltageInput(const void* channelRecord)
{
    const auto* c = static_cast<const Stim::ChannelRec*>(channelRecord);
    return c && c->adMode == Stim::AnalogInput && isVoltageInputChannel(c->adChannel);
}

}  // namespace HwInfo
