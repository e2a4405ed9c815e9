#include "usblib/families/GenericDevice.h"

#include "usblib/UsbStatus.h"
#include "usblib/families/CoreServices.h"
#include "usblib/families/FamilyConventions.h"
#include "usblib/families/FamilyWords.h"

namespace {

constexpr uint8_t kGenericRequest = 0x70;

uint32_t In(void* h, uint8_t request, uint16_t value, uint16_t index, uint8_t* data, int size, uint32_t* transferred)
{
    if (size < 0)
        return usbstatus::kInvalidParameter;
    return OvikUsb_VendorRequestIn(h, request, value, index, data, static_cast<uint32_t>(size), transferred);
}

uint32_t Out(void* h, uint8_t request, uint16_t value, uint16_t index, const uint8_t* data, int size)
{
    if (size < 0)
        return usbstatus::kInvalidParameter;
    return OvikUsb_VendorRequestOut(h, request, value, index, data, static_cast<uint32_t>(size));
}

} // namespace

extern "C" {

uint32_t GenericDevice_GetBuffer(void* h, uint16_t value, uint16_t index, uint8_t* data, int size,
                                 uint32_t* transferred)
{
    return In(h, kGenericRequest, value, index, data, size, transferred);
}

uint32_t GenericDevice_SetBuffer(void* h, uint16_t value, uint16_t index, const uint8_t* data, int size)
{
    return Out(h, kGenericRequest, value, index, data, size);
}

#define GILSON_BYTE_DEF(Name, Command) \
    uint32_t GilsonBridge_##Name(void* h, uint8_t byte) { return family::WriteWord(h, family::kCommandRequest, Command, 0, byte); }
GILSON_BYTE_ROWS(GILSON_BYTE_DEF)
#undef GILSON_BYTE_DEF

uint32_t GilsonBridge_SendBuffered(void* h, int size, const uint8_t* data)
{
    return Out(h, family::kCommandRequest, gilson::kSendBuffered, 0, data, size);
}

uint32_t GilsonBridge_GetLastAnswer(void* h, int size, uint8_t* buffer, uint32_t* transferred)
{
    return In(h, family::kCommandRequest, gilson::kLastAnswer, 0, buffer, size, transferred);
}

} // extern "C"

// ---- CGenericDevelopDevice ----------------------------------------------------------

CGenericDevelopDevice::~CGenericDevelopDevice() = default;

DeviceEnum CGenericDevelopDevice::GetDeviceEnum()
{
    return static_cast<DeviceEnum>(family::DeviceKindOf("CGenericDevelopDevice"));
}

void CGenericDevelopDevice::GetBuffer(unsigned short value, unsigned short index, unsigned char* data, int size,
                                      unsigned& transferred)
{
    uint32_t n = 0;
    const uint32_t st = GenericDevice_GetBuffer(GetDeviceHandle(), value, index, data, size, &n);
    family::Raising(st);
    transferred = n;
}

void CGenericDevelopDevice::SetBuffer(unsigned short value, unsigned short index, unsigned char* data, int size)
{
    family::Raising(GenericDevice_SetBuffer(GetDeviceHandle(), value, index, data, size));
}

void CGenericDevelopDevice::SetValue(unsigned short value, unsigned short index)
{
    family::Raising(GenericDevice_SetBuffer(GetDeviceHandle(), value, index, nullptr, 0));
}

// ---- CGilsonDevice --------------------------------------------------------------------

CGilsonDevice::~CGilsonDevice() = default;

DeviceEnum CGilsonDevice::GetDeviceEnum() { return static_cast<DeviceEnum>(family::DeviceKindOf("CGilsonDevice")); }

#define GILSON_BYTE_MEMBER_DEF(Name, Command) \
    void CGilsonDevice::Name(unsigned char byte) { ThrowCUsbExceptionOnError(GilsonBridge_##Name(GetDeviceHandle(), byte)); }
GILSON_BYTE_ROWS(GILSON_BYTE_MEMBER_DEF)
#undef GILSON_BYTE_MEMBER_DEF

void CGilsonDevice::SendBuffered(int size, unsigned char* data)
{
    // The pauses hold no request lock: the device's other requests go on meanwhile.
    for (int retries = 0;; ++retries) {
        try {
            ThrowCUsbExceptionOnError(GilsonBridge_SendBuffered(GetDeviceHandle(), size, data));
            return;
        } catch (const CUsbException&) {
            if (retries >= gilson::kBufferedRetries)
                throw;
        }
        family::SleepMs(gilson::kRetryPauseMs);
    }
}

void CGilsonDevice::GetLastAnswer(int size, unsigned char* buffer, unsigned* transferred)
{
    uint32_t n = 0;
    const uint32_t st = GilsonBridge_GetLastAnswer(GetDeviceHandle(), size, buffer, &n);
    if (st == 0 && transferred)
        *transferred = n;
    ThrowCUsbExceptionOnError(st);
}

// Defined here so that the library exports the constructor its callers use.
CGenericDevelopDevice::CGenericDevelopDevice() = default;
