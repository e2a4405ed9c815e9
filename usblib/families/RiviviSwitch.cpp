#include "usblib/families/RiviviSwitch.h"

#include "usblib/families/CoreServices.h"
#include "usblib/families/FamilyConventions.h"

#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "wire values are copied as they lie");

namespace {

// The core wants no buffer for a transfer without data stage.
uint32_t SwitchIn(void* h, uint16_t command, void* buffer, uint32_t length)
{
    return OvikUsb_VendorRequestIn(h, family::kCommandRequest, command, 0, length ? buffer : nullptr, length, nullptr);
}

uint32_t SwitchOut(void* h, uint16_t command, uint16_t index, const void* buffer, uint32_t length)
{
    return OvikUsb_VendorRequestOut(h, family::kCommandRequest, command, index, length ? buffer : nullptr, length);
}

// A value of `sizeof(T)` bytes, stored only when the device answered it.
template <class T>
uint32_t SwitchReadValue(void* h, uint16_t command, T* value)
{
    uint8_t b[sizeof(T)] = {};
    const uint32_t st = SwitchIn(h, command, b, sizeof b);
    if (st == 0 && value)
        std::memcpy(value, b, sizeof b);
    return st;
}

template <class T>
uint32_t SwitchWriteValue(void* h, uint16_t command, T value)
{
    uint8_t b[sizeof(T)];
    std::memcpy(b, &value, sizeof b);
    return SwitchOut(h, command, 0, b, sizeof b);
}

template <class T>
T SwitchGet(void* h, uint32_t (*get)(void*, T*))
{
    T v{};
    family::Raising(get(h, &v));
    return v;
}

} // namespace

extern "C" {

uint32_t RiviviImpedance_GetImpedanceTestFrequency(void* h, uint32_t* value)
{
    return SwitchReadValue(h, riviviswitch::kTestFrequency, value);
}
uint32_t RiviviImpedance_SetImpedanceTestFrequency(void* h, uint32_t value)
{
    return SwitchWriteValue(h, riviviswitch::kTestFrequency, value);
}
uint32_t RiviviImpedance_StartMeasurement(void* h, uint16_t value) { return SwitchWriteValue(h, riviviswitch::kStartMeasurement, value); }
uint32_t RiviviImpedance_GetReady(void* h, uint16_t* value) { return SwitchReadValue(h, riviviswitch::kReady, value); }
uint32_t RiviviImpedance_GetArraySize(void* h, uint16_t* value) { return SwitchReadValue(h, riviviswitch::kArraySize, value); }
uint32_t RiviviImpedance_GetResult(void* h, uint16_t count, uint16_t* results)
{
    return SwitchIn(h, riviviswitch::kResult, results, 2u * count);
}
uint32_t RiviviImpedance_GetAdapterCode(void* h, uint16_t* value) { return SwitchReadValue(h, riviviswitch::kAdapterCode, value); }

uint32_t RiviviSwitch_GetNumber(void* h, uint16_t* value) { return SwitchReadValue(h, riviviswitch::kNumber, value); }
uint32_t RiviviSwitch_GetPattern(void* h, uint32_t size, uint8_t* data)
{
    return OvikUsb_VendorRequestIn(h, family::kCommandRequest, riviviswitch::kGetPattern, 0, data, size & 0xFFFF, nullptr);
}
uint32_t RiviviSwitch_SetPattern(void* h, uint32_t size, const uint8_t* data)
{
    return OvikUsb_VendorRequestOut(h, family::kCommandRequest, riviviswitch::kSetPattern, 0, data, size & 0xFFFF);
}

uint32_t ChannelTest_SetWaveform(void* h, uint32_t value) { return SwitchOut(h, riviviswitch::kWaveform, uint16_t(value), nullptr, 0); }
uint32_t ChannelTest_SetFrequency(void* h, uint32_t value) { return SwitchWriteValue(h, riviviswitch::kFrequency, value); }
uint32_t ChannelTest_SetAmplitude(void* h, uint32_t value) { return SwitchOut(h, riviviswitch::kAmplitude, uint16_t(value), nullptr, 0); }
uint32_t ChannelTest_SetAttenuation(void* h, uint32_t value)
{
    return SwitchOut(h, riviviswitch::kAttenuation, uint16_t(value), nullptr, 0);
}

} // extern "C"

CRiviviImpedanceDevice::~CRiviviImpedanceDevice() = default;
DeviceEnum CRiviviImpedanceDevice::GetDeviceEnum() { return family::DeviceKindOf("CRiviviImpedanceDevice"); }
unsigned CRiviviImpedanceDevice::GetImpedanceTestFrequency()
{
    return SwitchGet<uint32_t>(GetDeviceHandle(), RiviviImpedance_GetImpedanceTestFrequency);
}
void CRiviviImpedanceDevice::SetImpedanceTestFrequency(unsigned value)
{
    family::Raising(RiviviImpedance_SetImpedanceTestFrequency(GetDeviceHandle(), value));
}
void CRiviviImpedanceDevice::StartMeasurement(unsigned short value)
{
    family::Raising(RiviviImpedance_StartMeasurement(GetDeviceHandle(), value));
}
unsigned short CRiviviImpedanceDevice::GetReady() { return SwitchGet<uint16_t>(GetDeviceHandle(), RiviviImpedance_GetReady); }
unsigned short CRiviviImpedanceDevice::GetArraySize() { return SwitchGet<uint16_t>(GetDeviceHandle(), RiviviImpedance_GetArraySize); }
void CRiviviImpedanceDevice::GetResult(unsigned short count, unsigned short* results)
{
    family::Raising(RiviviImpedance_GetResult(GetDeviceHandle(), count, results));
}
unsigned short CRiviviImpedanceDevice::GetAdapterCode()
{
    return SwitchGet<uint16_t>(GetDeviceHandle(), RiviviImpedance_GetAdapterCode);
}

CRiviviSwitchDevice::~CRiviviSwitchDevice() = default;
DeviceEnum CRiviviSwitchDevice::GetDeviceEnum() { return family::DeviceKindOf("CRiviviSwitchDevice"); }
unsigned short CRiviviSwitchDevice::GetNumber() { return SwitchGet<uint16_t>(GetDeviceHandle(), RiviviSwitch_GetNumber); }

void CRiviviSwitchDevice::GetPattern(unsigned char* pattern)
{
    family::Raising(RiviviSwitch_GetPattern(GetDeviceHandle(), riviviswitch::kPatternBytes, pattern));
}

void CRiviviSwitchDevice::GetPatternBool(bool* switches)
{
    unsigned char pattern[riviviswitch::kPatternBytes];
    GetPattern(pattern);
    for (unsigned s = 0; s < riviviswitch::kSwitches; ++s)
        switches[s] = (pattern[s / 8] >> (s % 8)) & 1;
}

void CRiviviSwitchDevice::GetPattern(std::vector<unsigned char>& pattern)
{
    unsigned char read[riviviswitch::kPatternBytes];
    GetPattern(read);
    pattern.assign(read, read + riviviswitch::kPatternBytes);
}

void CRiviviSwitchDevice::GetPatternBool(std::vector<bool>& switches)
{
    bool read[riviviswitch::kSwitches];
    GetPatternBool(read);
    switches.assign(read, read + riviviswitch::kSwitches);
}

void CRiviviSwitchDevice::SetPattern(unsigned short size, unsigned char* data)
{
    family::Raising(RiviviSwitch_SetPattern(GetDeviceHandle(), size, size ? data : nullptr));
}

void CRiviviSwitchDevice::SetPattern(const std::vector<unsigned char>& data)
{
    const uint32_t size = uint32_t(data.size()) & 0xFFFF;
    family::Raising(RiviviSwitch_SetPattern(GetDeviceHandle(), size, size ? data.data() : nullptr));
}

void CRiviviSwitchDevice::SetPattern(const std::vector<bool>& switches)
{
    std::vector<unsigned char> bytes((switches.size() + 7) / 8, 0);
    for (size_t s = 0; s < switches.size(); ++s)
        if (switches[s])
            bytes[s / 8] = static_cast<unsigned char>(bytes[s / 8] | 1u << (s % 8));
    SetPattern(bytes);
}

CChannelTestDevice::~CChannelTestDevice() = default;
DeviceEnum CChannelTestDevice::GetDeviceEnum() { return family::DeviceKindOf("CChannelTestDevice"); }
void CChannelTestDevice::SetWaveform(unsigned value) { family::Raising(ChannelTest_SetWaveform(GetDeviceHandle(), value)); }
void CChannelTestDevice::SetFrequency(unsigned value) { family::Raising(ChannelTest_SetFrequency(GetDeviceHandle(), value)); }
void CChannelTestDevice::SetAmplitude(unsigned value) { family::Raising(ChannelTest_SetAmplitude(GetDeviceHandle(), value)); }
void CChannelTestDevice::SetAttenuation(unsigned value)
{
    family::Raising(ChannelTest_SetAttenuation(GetDeviceHandle(), value));
}

// Defined here so that the library exports the constructor its callers use.
CRiviviSwitchDevice::CRiviviSwitchDevice() = default;
CRiviviImpedanceDevice::CRiviviImpedanceDevice() = default;
CChannelTestDevice::CChannelTestDevice() = default;
