#include "usblib/families/TER.h"

#include "usblib/RiviviUsbApi.h"
#include "usblib/UsbBytes.h"
#include "usblib/families/CoreServices.h"

namespace {

constexpr uint8_t kTerRequest = 0x26;

uint32_t TerOut(void* h, uint16_t value, const uint8_t* data, uint32_t length)
{
    return OvikUsb_VendorRequestOut(h, kTerRequest, value, 0, data, length);
}

uint32_t TerShort(void* h, uint16_t value, int word)
{
    uint8_t b[2];
    usbbytes::Put16(b, static_cast<uint16_t>(word));
    return TerOut(h, value, b, sizeof b);
}

} // namespace

extern "C" {

uint32_t TER_SetDacValue(void* h, int first, int value)
{
    uint8_t b[6];
    usbbytes::Put16(b, static_cast<uint16_t>(first));
    const int32_t wide = static_cast<int16_t>(static_cast<uint16_t>(value));
    usbbytes::Put32(b + 2, static_cast<uint32_t>(wide));
    return TerOut(h, 0, b, sizeof b);
}

uint32_t TER_SetMode(void* h, int mode) { return TerShort(h, 1, mode); }

uint32_t TER_SetChannel(void* h, int channel) { return TerShort(h, 2, channel); }

} // extern "C"

DeviceEnum CTERDevice::GetDeviceEnum() { return 8; }

uint32_t CTERDevice::SetDacValue(int first, int value) const { return TER_SetDacValue(GetDeviceHandle(), first, value); }

uint32_t CTERDevice::SetMode(int mode) const { return TER_SetMode(GetDeviceHandle(), mode); }

uint32_t CTERDevice::SetChannel(int channel) const { return TER_SetChannel(GetDeviceHandle(), channel); }

uint32_t CTERDevice::SetTriggerPeriod(unsigned int period) const
{
    return RiviviUSB_SetTriggerPeriod(GetDeviceHandle(), period, 0);
}

// Defined here so that the library exports the constructor its callers use.
CTERDevice::CTERDevice() = default;
