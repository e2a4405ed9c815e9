#include "StimEditor/HwInfo.h"

#include "acquisition/Boards.h"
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

}  // namespace

namespace HwInfo {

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

QStringList dacNames() { return names("DA-%1", dacCount()); }
QStringList adcNames() { return names("AD-%1", adcCount()); }

double minSampleInterval()
{
    Boards::InitModule();
    return Boards::BoardKind() == Boards::kPlix3 ? 1e-6 : 5e-6;
}

bool isCurrentInputChannel(int adc) { return adc >= 0 && adc == Settings::values().currentIn; }
bool isVoltageInputChannel(int adc) { return adc >= 0 && adc == Settings::values().voltageIn; }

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
