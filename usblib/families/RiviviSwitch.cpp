#include "usblib/families/RiviviSwitch.h"

#include "usblib/families/CoreServices.h"
#include "usblib/families/FamilyConventions.h"
#include "usblib/families/FamilyWords.h"

#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "wire values are copied as they lie");

namespace {

// A value of `sizeof(T)` bytes, stored only when the device answered it.
template <class T>
uint32_t SwitchReadValue(void* h, uint16_t command, T* value)
{
    return family::ReadWord(h, family::kCommandRequest, command, 0, value, family::Keep::OnSuccess);
}

template <class T>
uint32_t SwitchWriteValue(void* h, uint16_t command, T value)
{
    return family::WriteWord(h, family::kCommandRequest, command, 0, value);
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

#define SWITCH_READ_DEF(Prefix, Function, Command, T, M) \
    uint32_t Prefix##_##Function(void* h, T* value) { return SwitchReadValue(h, Command, value); }
#define SWITCH_WRITE_DEF(Prefix, Function, Command, T, M) \
    uint32_t Prefix##_##Function(void* h, T value) { return SwitchWriteValue(h, Command, value); }
#define SWITCH_INDEX_DEF(Prefix, Function, Command) \
    uint32_t Prefix##_##Function(void* h, uint32_t value) \
    {                                                                                          \
        return family::SendCommand(h, family::kCommandRequest, Command, uint16_t(value));     \
    }
#define IMPEDANCE_READ_DEF(...) SWITCH_READ_DEF(RiviviImpedance, __VA_ARGS__)
#define IMPEDANCE_WRITE_DEF(...) SWITCH_WRITE_DEF(RiviviImpedance, __VA_ARGS__)
#define SWITCH_OWN_READ_DEF(...) SWITCH_READ_DEF(RiviviSwitch, __VA_ARGS__)
#define CHANNELTEST_WRITE_DEF(...) SWITCH_WRITE_DEF(ChannelTest, __VA_ARGS__)
#define CHANNELTEST_INDEX_DEF(...) SWITCH_INDEX_DEF(ChannelTest, __VA_ARGS__)
IMPEDANCE_READ_ROWS(IMPEDANCE_READ_DEF)
IMPEDANCE_WRITE_ROWS(IMPEDANCE_WRITE_DEF)
SWITCH_READ_ROWS(SWITCH_OWN_READ_DEF)
CHANNELTEST_WRITE_ROWS(CHANNELTEST_WRITE_DEF)
CHANNELTEST_INDEX_ROWS(CHANNELTEST_INDEX_DEF)
#undef SWITCH_READ_DEF
#undef SWITCH_WRITE_DEF
#undef SWITCH_INDEX_DEF
#undef IMPEDANCE_READ_DEF
#undef IMPEDANCE_WRITE_DEF
#undef SWITCH_OWN_READ_DEF
#undef CHANNELTEST_WRITE_DEF
#undef CHANNELTEST_INDEX_DEF

#define SWITCH_BUFFER_IN_DEF(Prefix, Function, Command, N, E, Empty)                                         \
    uint32_t Prefix##_##Function(void* h, N count, E* data)                                                   \
    {                                                                                                        \
        return family::ReadBuffer(h, family::kCommandRequest, Command, 0, count, data, family::EmptyBuffer::Empty); \
    }
#define SWITCH_BUFFER_OUT_DEF(Prefix, Function, Command, N, E, Empty)                                         \
    uint32_t Prefix##_##Function(void* h, N count, const E* data)                                              \
    {                                                                                                         \
        return family::WriteBuffer(h, family::kCommandRequest, Command, 0, count, data, family::EmptyBuffer::Empty); \
    }
SWITCH_BUFFER_IN_ROWS(SWITCH_BUFFER_IN_DEF)
SWITCH_BUFFER_OUT_ROWS(SWITCH_BUFFER_OUT_DEF)
#undef SWITCH_BUFFER_IN_DEF
#undef SWITCH_BUFFER_OUT_DEF

} // extern "C"

CRiviviImpedanceDevice::~CRiviviImpedanceDevice() = default;
DeviceEnum CRiviviImpedanceDevice::GetDeviceEnum() { return family::DeviceKindOf("CRiviviImpedanceDevice"); }
void CRiviviImpedanceDevice::GetResult(unsigned short count, unsigned short* results)
{
    family::Raising(RiviviImpedance_GetResult(GetDeviceHandle(), count, results));
}

CRiviviSwitchDevice::~CRiviviSwitchDevice() = default;
DeviceEnum CRiviviSwitchDevice::GetDeviceEnum() { return family::DeviceKindOf("CRiviviSwitchDevice"); }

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
#define SWITCH_READ_MEMBER_DEF(Class, Prefix, Function, Command, T, M) \
    M Class::Function() { return SwitchGet<T>(GetDeviceHandle(), Prefix##_##Function); }
#define SWITCH_WRITE_MEMBER_DEF(Class, Prefix, Function, Command, T, M) \
    void Class::Function(M value) { family::Raising(Prefix##_##Function(GetDeviceHandle(), value)); }
#define SWITCH_INDEX_MEMBER_DEF(Class, Prefix, Function, Command) \
    void Class::Function(unsigned value) { family::Raising(Prefix##_##Function(GetDeviceHandle(), value)); }
#define IMPEDANCE_READ_MEMBER_DEF(...) SWITCH_READ_MEMBER_DEF(CRiviviImpedanceDevice, RiviviImpedance, __VA_ARGS__)
#define IMPEDANCE_WRITE_MEMBER_DEF(...) SWITCH_WRITE_MEMBER_DEF(CRiviviImpedanceDevice, RiviviImpedance, __VA_ARGS__)
#define SWITCH_OWN_READ_MEMBER_DEF(...) SWITCH_READ_MEMBER_DEF(CRiviviSwitchDevice, RiviviSwitch, __VA_ARGS__)
#define CHANNELTEST_WRITE_MEMBER_DEF(...) SWITCH_WRITE_MEMBER_DEF(CChannelTestDevice, ChannelTest, __VA_ARGS__)
#define CHANNELTEST_INDEX_MEMBER_DEF(...) SWITCH_INDEX_MEMBER_DEF(CChannelTestDevice, ChannelTest, __VA_ARGS__)
IMPEDANCE_READ_ROWS(IMPEDANCE_READ_MEMBER_DEF)
IMPEDANCE_WRITE_ROWS(IMPEDANCE_WRITE_MEMBER_DEF)
SWITCH_READ_ROWS(SWITCH_OWN_READ_MEMBER_DEF)
CHANNELTEST_WRITE_ROWS(CHANNELTEST_WRITE_MEMBER_DEF)
CHANNELTEST_INDEX_ROWS(CHANNELTEST_INDEX_MEMBER_DEF)
#undef SWITCH_READ_MEMBER_DEF
#undef SWITCH_WRITE_MEMBER_DEF
#undef SWITCH_INDEX_MEMBER_DEF
#undef IMPEDANCE_READ_MEMBER_DEF
#undef IMPEDANCE_WRITE_MEMBER_DEF
#undef SWITCH_OWN_READ_MEMBER_DEF
#undef CHANNELTEST_WRITE_MEMBER_DEF
#undef CHANNELTEST_INDEX_MEMBER_DEF

// Defined here so that the library exports the constructor its callers use.
CRiviviSwitchDevice::CRiviviSwitchDevice() = default;
CRiviviImpedanceDevice::CRiviviImpedanceDevice() = default;
CChannelTestDevice::CChannelTestDevice() = default;
