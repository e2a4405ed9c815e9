#include "usblib/DrevonRequests.h"

#include "usblib/UsbBytes.h"
#include "usblib/UsbTransport.h"
#include "usblib/VendorRequest.h"

namespace {
constexpr uint8_t kRequest = 0x2F;

// The request layer refuses a handle that is not an open device.
uint32_t Out(void* handle, uint16_t value, uint8_t* data, uint32_t length)
{
    return hal_VendorRequestOut(static_cast<HalHandle*>(handle), kRequest, value, 0, data, length);
}
} // namespace

extern "C" {

uint32_t Drevon_BurnDacOffset(void* handle) { return Out(handle, 9, nullptr, 0); }

uint32_t Drevon_ResetDacOffset(void* handle, int channel)
{
    uint8_t b[2];
    usbbytes::Put16(b, static_cast<uint16_t>(channel));
    return Out(handle, 17, b, 2);
}

uint32_t Drevon_SetDacOffset(void* handle, int channel, int offset)
{
    uint8_t b[4];
    usbbytes::Put16(b, static_cast<uint16_t>(channel));
    usbbytes::Put16(b + 2, static_cast<uint16_t>(offset));
    return Out(handle, 7, b, 4);
}

} // extern "C"
