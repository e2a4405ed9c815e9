#include "usblib/families/WirelessStimulator.h"

#include "usblib/OvikUsbApi.h"
#include "usblib/RiviviUsbApi.h"
#include "usblib/StimulusMemory.h"
#include "usblib/UsbStatus.h"
#include "usblib/families/CoreServices.h"
#include "usblib/families/FamilyConventions.h"
#include "usblib/families/WirelessHeadstage.h"

namespace {

// Group starts and widths of the wireless system's digital sources.
constexpr allAerim40DigitalSourceEnumType kStimulatorSourceGroups[] = {
    {Aerim40DigitalSourceEnum(0), 16},   {Aerim40DigitalSourceEnum(16), 16},  {Aerim40DigitalSourceEnum(32), 32},
    {Aerim40DigitalSourceEnum(64), 32},  {Aerim40DigitalSourceEnum(96), 2},   {Aerim40DigitalSourceEnum(98), 1},
    {Aerim40DigitalSourceEnum(99), 1},   {Aerim40DigitalSourceEnum(100), 8},  {Aerim40DigitalSourceEnum(128), 64},
    {Aerim40DigitalSourceEnum(192), 16}, {Aerim40DigitalSourceEnum(208), 32}, {Aerim40DigitalSourceEnum(240), 2},
    {Aerim40DigitalSourceEnum(256), 64}, {Aerim40DigitalSourceEnum(320), 0},
};
constexpr int kStimulatorSourceEnd = 320;

// The group holding a value: the last whose start is not above it; null at or past the end.
const allAerim40DigitalSourceEnumType* StimulatorGroupOf(int value)
{
    if (value < 0 || value >= kStimulatorSourceEnd)
        return nullptr;
    const allAerim40DigitalSourceEnumType* found = nullptr;
    for (const auto& g : kStimulatorSourceGroups)
        if (int(g.first) <= value && g.bits > 0)
            found = &g;
    return found;
}

bool StimulatorDestinationDerivesSideband(PULVAR_DestinationEnum d) { return d == 1 || d == 4 || d == 10; }
bool StimulatorDestinationTakesSideband(PULVAR_DestinationEnum d) { return (d >= 6 && d <= 9) || d == 11; }

} // namespace

CAerim40_StimulatorFunction::CAerim40_StimulatorFunction(COvikUsb* device)
    : COvikUsbFunction(device), Loop(Pulvar50xDownload_CreateLoop())
{
}
CAerim40_StimulatorFunction::~CAerim40_StimulatorFunction() { Pulvar50xDownload_DestroyLoop(Loop); }

void CAerim40_StimulatorFunction::SelectTimeSlot(int slot)
{
    ThrowCUsbExceptionOnError(PULVAR50x_SetHeadstage(GetDeviceHandle(), uint32_t(slot)));
}
int CAerim40_StimulatorFunction::GetTimeSlot()
{
    uint32_t v = 0;
    ThrowCUsbExceptionOnError(PULVAR50x_GetHeadstage(GetDeviceHandle(), &v));
    return int(v);
}
int CAerim40_StimulatorFunction::GetDACResolution()
{
    uint32_t v = 0;
    ThrowCUsbExceptionOnError(PULVAR50x_GetDacResolution(GetDeviceHandle(), &v));
    return int(v);
}
int CAerim40_StimulatorFunction::GetTimeResolutionInNanoSeconds()
{
    uint32_t v = 0;
    ThrowCUsbExceptionOnError(PULVAR50x_GetTimeResolutionInNanoSeconds(GetDeviceHandle(), &v));
    return int(v);
}
int CAerim40_StimulatorFunction::GetVoltageRangeInMicroVolt(unsigned channel)
{
    int v = 0;
    ThrowCUsbExceptionOnError(PULVAR50x_GetVoltageRangeInMicroVolt(GetDeviceHandle(), channel, &v));
    return v;
}
int CAerim40_StimulatorFunction::GetVoltageResolutionInMicroVolt(unsigned channel)
{
    int v = 0;
    ThrowCUsbExceptionOnError(PULVAR50x_GetVoltageResolutionInMicroVolt(GetDeviceHandle(), channel, &v));
    return v;
}
int CAerim40_StimulatorFunction::GetCurrentRangeInNanoAmp(unsigned channel)
{
    int v = 0;
    ThrowCUsbExceptionOnError(PULVAR50x_GetCurrentRangeInNanoAmp(GetDeviceHandle(), channel, &v));
    return v;
}
int CAerim40_StimulatorFunction::GetCurrentResolutionInNanoAmp(unsigned channel)
{
    int v = 0;
    ThrowCUsbExceptionOnError(PULVAR50x_GetCurrentResolutionInNanoAmp(GetDeviceHandle(), channel, &v));
    return v;
}
unsigned CAerim40_StimulatorFunction::GetBoostPreTime()
{
    uint32_t v = 0;
    ThrowCUsbExceptionOnError(PULVAR50x_GetBoostPreTime(GetDeviceHandle(), &v));
    return v;
}
unsigned CAerim40_StimulatorFunction::GetStimulationPatternMemory()
{
    uint32_t v = 0;
    ThrowCUsbExceptionOnError(PULVAR50x_GetAvailableMemory(GetDeviceHandle(), &v));
    return v;
}
unsigned CAerim40_StimulatorFunction::GetNumberOfAnalogChannels()
{
    uint32_t v = 0;
    ThrowCUsbExceptionOnError(PULVAR50x_GetNumberOfAnalogChannels(GetDeviceHandle(), &v));
    return v;
}
unsigned CAerim40_StimulatorFunction::GetNumberOfSyncoutChannels()
{
    uint32_t v = 0;
    ThrowCUsbExceptionOnError(PULVAR50x_GetNumberOfSyncoutChannels(GetDeviceHandle(), &v));
    return v;
}
unsigned CAerim40_StimulatorFunction::GetNumberOfTriggerInputs()
{
    uint32_t v = 0;
    ThrowCUsbExceptionOnError(PULVAR50x_GetNumberOfTriggerInputs(GetDeviceHandle(), &v));
    return v;
}
void CAerim40_StimulatorFunction::ClearChannelData(unsigned channel)
{
    ThrowCUsbExceptionOnError(PULVAR50x_ClearChannelData(GetDeviceHandle(), channel));
}
void CAerim40_StimulatorFunction::SendStart(unsigned mask)
{
    ThrowCUsbExceptionOnError(PULVAR50x_Start(GetDeviceHandle(), mask));
}
void CAerim40_StimulatorFunction::SendStop(unsigned mask, int index)
{
    ThrowCUsbExceptionOnError(PULVAR50x_Stop(GetDeviceHandle(), mask, index));
}

void CAerim40_StimulatorFunction::PrepareData(int channel, const int* amplitudes, const unsigned long long* durations,
                                              int count, PULVAR_DestinationEnum destination, unsigned parameter,
                                              unsigned char** data, int* dataSize, int** patternAmplitudes,
                                              unsigned long long** patternDurations, int* patternCount)
{
    // Without the caller's sideband a destination that plays it would get zeros.
    if (!StimulatorDestinationDerivesSideband(destination)) {
        ThrowCUsbExceptionOnError(pulvarstatus::kDestination);
        return;
    }
    ThrowCUsbExceptionOnError(Pulvar50x_PrepareData(
        GetDeviceHandle(), channel, amplitudes, nullptr, reinterpret_cast<const uint64_t*>(durations), count,
        destination, parameter, data, dataSize, patternAmplitudes, nullptr,
        reinterpret_cast<uint64_t**>(patternDurations), patternCount));
}
void CAerim40_StimulatorFunction::PrepareDataSync(int channel, const int* amplitudes, const unsigned* sideband,
                                                  const unsigned long long* durations, int count,
                                                  PULVAR_DestinationEnum destination, unsigned parameter,
                                                  unsigned char** data, int* dataSize, int** patternAmplitudes,
                                                  unsigned** patternSideband, unsigned long long** patternDurations,
                                                  int* patternCount)
{
    if (!StimulatorDestinationDerivesSideband(destination) && !StimulatorDestinationTakesSideband(destination)) {
        ThrowCUsbExceptionOnError(pulvarstatus::kDestination);
        return;
    }
    ThrowCUsbExceptionOnError(Pulvar50x_PrepareData(
        GetDeviceHandle(), channel, amplitudes, reinterpret_cast<const int*>(sideband),
        reinterpret_cast<const uint64_t*>(durations), count, destination, parameter, data, dataSize,
        patternAmplitudes, reinterpret_cast<int**>(patternSideband), reinterpret_cast<uint64_t**>(patternDurations),
        patternCount));
}
void CAerim40_StimulatorFunction::SendPreparedData(int channel, unsigned char* data, int size,
                                                   PULVAR_DestinationEnum destination)
{
    ThrowCUsbExceptionOnError(Pulvar50x_SendPreparedData(GetDeviceHandle(), channel, data, size, destination));
}
void CAerim40_StimulatorFunction::FreePrepareData(unsigned char** data, int** amplitudes, unsigned** sideband,
                                                  unsigned long long** durations)
{
    Pulvar50x_FreePrepareData(data, amplitudes, reinterpret_cast<int**>(sideband),
                              reinterpret_cast<uint64_t**>(durations));
}

bool CAerim40_StimulatorFunction::TriggerAddressValid(int slot, int event, int trigger)
{
    // Outside these the index would name another slot's or port's trigger.
    if (slot >= 0 && slot <= 3 && event >= 0 && event <= 1 && trigger >= 0 && trigger <= 3)
        return true;
    ThrowCUsbExceptionOnError(usbstatus::kOutOfRange);
    return false;
}

void CAerim40_StimulatorFunction::GetDigitalStimulatorTrigger(int slot, DigitalStimulatorTriggerEventEnum event,
                                                              int trigger, Aerim40DigitalSourceEnum& source, int& bit)
{
    if (!TriggerAddressValid(slot, event, trigger))
        return;
    void* h = GetDeviceHandle();
    uint32_t port = 0;
    if (uint32_t st = OvikUsb_GetRivivi9UsbPort(h, &port)) {
        ThrowCUsbExceptionOnError(st);
        return;
    }
    const uint32_t index = uint32_t(trigger + 4 * event + 8 * slot) + 32 * port;
    uint32_t value = 0;
    if (uint32_t st = RiviviUSB_GetDigitalSource(h, wireless::kDigitalSourceTarget, index, &value)) {
        ThrowCUsbExceptionOnError(st);
        return;
    }
    const auto* group = value < uint32_t(kStimulatorSourceEnd) ? StimulatorGroupOf(int(value)) : nullptr;
    if (!group)
        family::Raising(0xA010000F); // the value lies in no group
    source = group->first;
    bit = int(value) - int(group->first);
}

void CAerim40_StimulatorFunction::SetDigitalStimulatorTrigger(int slot, DigitalStimulatorTriggerEventEnum event,
                                                              int trigger, Aerim40DigitalSourceEnum source, int bit)
{
    if (!TriggerAddressValid(slot, event, trigger))
        return;
    const auto* group = StimulatorGroupOf(int(source));
    const int width = group ? int(group->first) + group->bits - int(source) : 0;
    if (bit < 0 || bit >= width)
        family::Raising(0xA0100010); // bit number outside the source's group
    void* h = GetDeviceHandle();
    uint32_t port = 0;
    if (uint32_t st = OvikUsb_GetRivivi9UsbPort(h, &port)) {
        ThrowCUsbExceptionOnError(st);
        return;
    }
    const uint32_t index = uint32_t(trigger + 4 * event + 8 * slot) + 32 * port;
    ThrowCUsbExceptionOnError(
        RiviviUSB_SetDigitalSource(h, wireless::kDigitalSourceTarget, index, uint32_t(int(source) + bit)));
}

DigitalStimulatorTriggerSlopeEnum CAerim40_StimulatorFunction::GetDigitalStimulatorTriggerSlope(
    int slot, DigitalStimulatorTriggerEventEnum event, int trigger)
{
    if (!TriggerAddressValid(slot, event, trigger))
        return DigitalStimulatorTriggerSlopeEnum(0);
    uint32_t bits = 0;
    ThrowCUsbExceptionOnError(Aerim40_GetDigitalStimulationTriggerSlope(GetDeviceHandle(), &bits, slot));
    return DigitalStimulatorTriggerSlopeEnum((bits >> ((trigger + 4 * event) & 31)) & 1);
}
void CAerim40_StimulatorFunction::SetDigitalStimulatorTriggerSlope(int slot, DigitalStimulatorTriggerEventEnum event,
                                                                   int trigger, DigitalStimulatorTriggerSlopeEnum slope)
{
    if (!TriggerAddressValid(slot, event, trigger))
        return;
    const unsigned s = unsigned(trigger + 4 * event) & 31;
    ThrowCUsbExceptionOnError(Aerim40_SetDigitalStimulationTriggerSlope(GetDeviceHandle(), (uint32_t(slope) & 1) << s,
                                                                        1u << s, slot));
}

void CAerim40_StimulatorFunction::InitStatusPoll(void* first, PulvarStatusCallback status, PulvarItemCallback event,
                                                 void* second) const
{
    Pulvar50xDownload_Init(Loop, first, status, event, second);
}
void CAerim40_StimulatorFunction::StartPoll() const { Pulvar50xDownload_StartPoll(Loop, GetDeviceHandle()); }
void CAerim40_StimulatorFunction::StopPoll() const { Pulvar50xDownload_StopPoll(Loop); }
void CAerim40_StimulatorFunction::ForceStatusEvent() const { Pulvar50xDownload_ForceStatusEvent(Loop); }
