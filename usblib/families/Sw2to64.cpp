#include "usblib/families/Sw2to64.h"

#include "usblib/UsbStatus.h"
#include "usblib/families/CoreServices.h"
#include "usblib/families/FamilyConventions.h"
#include "usblib/families/FamilyWords.h"

#include <new>
#include <vector>

namespace {

// Bytes of a packed block of `count` settings (computed in 16 bits).
uint16_t Sw2to64PackedBytes(uint16_t count) { return static_cast<uint16_t>((count + 1) / 2); }

// A scratch buffer of n bytes, or false when it cannot be had.
bool Sw2to64Scratch(std::vector<uint8_t>& buffer, size_t n)
{
    try {
        buffer.assign(n, 0);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace

extern "C" {

uint32_t SW2TO64_GetNumber(void* h, uint16_t* value)
{
    return family::ReadWord(h, family::kCommandRequest, sw2to64::kNumber, 0, value, family::Keep::OnSuccess);
}

#define SW2TO64_RAW_IN_DEF(Name, Command)                                                                         \
    uint32_t SW2TO64_##Name(void* h, uint32_t size, uint8_t* bytes)                                               \
    {                                                                                                            \
        return family::ReadBuffer(h, family::kCommandRequest, Command, 0, size, bytes, family::EmptyBuffer::AsGiven); \
    }
#define SW2TO64_RAW_OUT_DEF(Name, Command)                                                                          \
    uint32_t SW2TO64_##Name(void* h, uint32_t size, const uint8_t* bytes)                                          \
    {                                                                                                             \
        return family::WriteBuffer(h, family::kCommandRequest, Command, 0, size, bytes, family::EmptyBuffer::AsGiven); \
    }
SW2TO64_RAW_ROWS(SW2TO64_RAW_IN_DEF, SW2TO64_RAW_OUT_DEF)
#undef SW2TO64_RAW_IN_DEF
#undef SW2TO64_RAW_OUT_DEF

#define SW2TO64_GET_DEF(Name, Command)                                                                  \
    uint32_t SW2TO64_##Name(void* h, uint16_t channel, uint8_t* setting)                                 \
    {                                                                                                    \
        return family::ReadWord(h, family::kCommandRequest, Command, channel, setting, family::Keep::OnSuccess); \
    }
#define SW2TO64_SET_DEF(Name, Command)                                                                  \
    uint32_t SW2TO64_##Name(void* h, uint16_t channel, uint8_t setting)                                  \
    {                                                                                                    \
        return family::WriteWord(h, family::kCommandRequest, Command, channel, setting);                 \
    }
SW2TO64_CHANNEL_ROWS(SW2TO64_GET_DEF, SW2TO64_SET_DEF)
#undef SW2TO64_GET_DEF
#undef SW2TO64_SET_DEF

uint32_t SW2TO64_SetChannels(void* h, uint16_t count, const uint8_t* settings)
{
    if (count && !settings)
        return usbstatus::kInvalidParameter;
    const uint16_t n = Sw2to64PackedBytes(count);
    std::vector<uint8_t> packed;
    if (!Sw2to64Scratch(packed, n))
        return usbstatus::kNoMemory;
    for (unsigned i = 0; i < n; ++i) {
        uint8_t b = settings[2 * i] & 0x0F;
        if (2 * i + 1 < count)
            b = static_cast<uint8_t>(b | (settings[2 * i + 1] & 0x0F) << 4);
        packed[i] = b;
    }
    return SW2TO64_SetChannelsRaw(h, n, n ? packed.data() : nullptr);
}

uint32_t SW2TO64_GetChannels(void* h, uint16_t count, uint8_t* settings)
{
    if (count && !settings)
        return usbstatus::kInvalidParameter;
    const uint16_t n = Sw2to64PackedBytes(count);
    std::vector<uint8_t> packed;
    if (!Sw2to64Scratch(packed, n))
        return usbstatus::kNoMemory;
    const uint32_t st = SW2TO64_GetChannelsRaw(h, n, n ? packed.data() : nullptr);
    for (unsigned i = 0; st == 0 && i < n; ++i) {
        settings[2 * i] = packed[i] & 0x0F;
        if (2 * i + 1 < count)
            settings[2 * i + 1] = static_cast<uint8_t>(packed[i] >> 4);
    }
    return st;
}

} // extern "C"

CSw2to64Device::~CSw2to64Device() = default;
DeviceEnum CSw2to64Device::GetDeviceEnum() { return family::DeviceKindOf("CSw2to64Device"); }

unsigned short CSw2to64Device::GetNumber()
{
    uint16_t v = 0;
    family::Raising(SW2TO64_GetNumber(GetDeviceHandle(), &v));
    return v;
}

#define SW2TO64_GET_MEMBER_DEF(Name, Command)                         \
    unsigned char CSw2to64Device::Name(unsigned short channel)        \
    {                                                                 \
        uint8_t v = 0;                                                \
        family::Raising(SW2TO64_##Name(GetDeviceHandle(), channel, &v)); \
        return v;                                                     \
    }
#define SW2TO64_SET_MEMBER_DEF(Name, Command)                                         \
    void CSw2to64Device::Name(unsigned short channel, unsigned char setting)          \
    {                                                                                 \
        family::Raising(SW2TO64_##Name(GetDeviceHandle(), channel, setting));          \
    }
#define SW2TO64_BLOCK_MEMBER_DEF(Name)                                                \
    void CSw2to64Device::Name(unsigned short count, unsigned char* settings)          \
    {                                                                                 \
        family::Raising(SW2TO64_##Name(GetDeviceHandle(), count, settings));           \
    }
SW2TO64_CHANNEL_ROWS(SW2TO64_GET_MEMBER_DEF, SW2TO64_SET_MEMBER_DEF)
SW2TO64_BLOCK_ROWS(SW2TO64_BLOCK_MEMBER_DEF)
#undef SW2TO64_GET_MEMBER_DEF
#undef SW2TO64_SET_MEMBER_DEF
#undef SW2TO64_BLOCK_MEMBER_DEF

// Defined here so that the library exports the constructor its callers use.
CSw2to64Device::CSw2to64Device() = default;
