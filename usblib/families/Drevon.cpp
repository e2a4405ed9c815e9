#include "usblib/families/Drevon.h"

#include "usblib/Pulvar50xApi.h"
#include "usblib/RiviviUsbApi.h"
#include "usblib/UsbBytes.h"
#include "usblib/families/CoreServices.h"
#include "usblib/families/FamilyConventions.h"
#include "usblib/families/FamilyWords.h"

#include <cstring>
#include <initializer_list>

namespace {

constexpr uint8_t kDrevonRequest = 0x2F;

uint32_t DrevonOut(void* h, uint16_t value, uint16_t index, const uint8_t* data, uint32_t length)
{
    return OvikUsb_VendorRequestOut(h, kDrevonRequest, value, index, length ? data : nullptr, length);
}

// Fields of 16 bits, each the low half of its argument.
uint32_t DrevonShorts(void* h, uint16_t value, std::initializer_list<long long> fields)
{
    uint8_t b[16];
    uint32_t n = 0;
    for (long long f : fields) {
        usbbytes::Put16(b + n, static_cast<uint16_t>(f));
        n += 2;
    }
    return DrevonOut(h, value, 0, b, n);
}

uint32_t DrevonReadOffset(uint32_t (*read)(void*, uint32_t, uint32_t*), void* h, unsigned int channel, int& offset)
{
    uint32_t word = 0;
    const uint32_t st = read(h, channel, &word);
    std::memcpy(&offset, &word, sizeof word);
    return st;
}

} // namespace

extern "C" {

#define DREVON_SHORT_DEF(Name, Command, Params, Fields) \
    uint32_t Drevon_##Name DREVON_WITH_HANDLE Params { return DrevonShorts(h, Command, {DREVON_FIELDS Fields}); }
DREVON_SHORT_ROWS(DREVON_SHORT_DEF)
#undef DREVON_SHORT_DEF

#define DREVON_RECORD_DEF(Name, Command, Params, Fields)                       \
    uint32_t Drevon_##Name DREVON_WITH_HANDLE Params                             \
    {                                                                            \
        return family::WriteFields(h, kDrevonRequest, Command, 0, DREVON_FIELDS Fields); \
    }
DREVON_RECORD_ROWS(DREVON_RECORD_DEF)
#undef DREVON_RECORD_DEF

uint32_t Drevon_SetBathclamp(void* h, unsigned int channel, int on)
{
    return family::WriteFields(h, kDrevonRequest, 1, static_cast<uint16_t>(channel), uint16_t(on != 0 ? 1 : 0));
}

uint32_t Drevon_SetRampParameter(void* h, unsigned int a, int b, int c, int d, int e, int f)
{
    return Drevon_SetRampParameterEx(h, a, b, c, d, e, e, f, 0);
}

uint32_t Drevon_BurnAdcOffset(void* h) { return DrevonOut(h, 16, 0, nullptr, 0); }

} // extern "C"

DeviceEnum CDrevonDevice::GetDeviceEnum() { return static_cast<DeviceEnum>(family::DeviceKindOf("CDrevonDevice")); }

#define DREVON_SHORT_MEMBER_DEF(Name, Command, Params, Fields) \
    uint32_t CDrevonDevice::Name Params const { return Drevon_##Name(GetDeviceHandle(), DREVON_FIELDS Fields); }
DREVON_SHORT_ROWS(DREVON_SHORT_MEMBER_DEF)
#undef DREVON_SHORT_MEMBER_DEF

uint32_t CDrevonDevice::SetBathclamp(unsigned int channel, bool on) const
{
    return Drevon_SetBathclamp(GetDeviceHandle(), channel, on ? 1 : 0);
}
uint32_t CDrevonDevice::SetDacValue(int channel, int value) const
{
    return Drevon_SetDacValue(GetDeviceHandle(), channel, value);
}
uint32_t CDrevonDevice::SetRampParameter(unsigned int a, int b, int c, int d, int e, int f, int g,
                                         unsigned int h) const
{
    return Drevon_SetRampParameterEx(GetDeviceHandle(), a, b, c, d, e, f, g, h);
}
uint32_t CDrevonDevice::SetDacOffset(unsigned int channel, int offset) const
{
    return Drevon_SetDacOffset(GetDeviceHandle(), static_cast<int>(channel), offset);
}
uint32_t CDrevonDevice::SetAdcOffset(unsigned int channel, int offset) const
{
    return Drevon_SetAdcOffset(GetDeviceHandle(), channel, offset);
}
uint32_t CDrevonDevice::BurnDacOffset() const { return Drevon_BurnDacOffset(GetDeviceHandle()); }
uint32_t CDrevonDevice::BurnAdcOffset() const { return Drevon_BurnAdcOffset(GetDeviceHandle()); }
uint32_t CDrevonDevice::ResetDacOffset(unsigned int channel) const
{
    return Drevon_ResetDacOffset(GetDeviceHandle(), static_cast<int>(channel));
}
uint32_t CDrevonDevice::SetPatternListEntry(unsigned int a, unsigned int b, unsigned int c, int d) const
{
    return Drevon_SetPatternListEntry(GetDeviceHandle(), a, b, c, d);
}

uint32_t CDrevonDevice::EnableChecksum(bool on) const { return RiviviUSB_EnableChecksum(GetDeviceHandle(), on, 0); }
uint32_t CDrevonDevice::EnableDigitalIn(bool on) const { return RiviviUSB_EnableDigitalIn(GetDeviceHandle(), on, 0); }
uint32_t CDrevonDevice::EnableTimestamp(bool on) const { return RiviviUSB_EnableTimestamp(GetDeviceHandle(), on, 0); }
uint32_t CDrevonDevice::SetNumberOfChannels(unsigned int count) const
{
    return RiviviUSB_SetNumberOfChannels(GetDeviceHandle(), count, 0);
}
uint32_t CDrevonDevice::SetOutputRate(unsigned int rate) const { return PULVAR50x_SetOutputRate(GetDeviceHandle(), rate); }
uint32_t CDrevonDevice::GetAdcOffset(unsigned int channel, int& offset) const
{
    return DrevonReadOffset(RiviviUSB_GetAdcOffset, GetDeviceHandle(), channel, offset);
}
uint32_t CDrevonDevice::GetDacOffset(unsigned int channel, int& offset) const
{
    return DrevonReadOffset(RiviviUSB_GetDacOffset, GetDeviceHandle(), channel, offset);
}

// Defined here so that the library exports the constructor its callers use.
CDrevonDevice::CDrevonDevice() = default;
