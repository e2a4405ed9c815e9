#include "usblib/families/RadioControledDevices.h"

#include "usblib/UsbStatus.h"
#include "usblib/families/CoreServices.h"
#include "usblib/families/FamilyConventions.h"
#include "usblib/families/FamilyWords.h"

namespace {

uint32_t RadioIn(void* h, uint16_t command, void* data, uint32_t length, uint32_t* transferred = nullptr)
{
    return OvikUsb_VendorRequestIn(h, radiolink::kRequest, command, 0, length ? data : nullptr, length, transferred);
}

} // namespace

extern "C" {

#define RADIOLINK_GET_DEF(Name, Command)                                                              \
    uint32_t RadioControledDevices_##Name(void* h, uint16_t* result)                                   \
    {                                                                                                  \
        return family::ReadWord(h, radiolink::kRequest, Command, 0, result, family::Keep::AsReceived); \
    }
#define RADIOLINK_SET_DEF(Name, Command)                                                               \
    uint32_t RadioControledDevices_##Name(void* h, uint32_t value)                                     \
    {                                                                                                  \
        return family::WriteWord(h, radiolink::kRequest, Command, 0, uint16_t(value));                 \
    }
RADIOLINK_WORD_ROWS(RADIOLINK_GET_DEF, RADIOLINK_SET_DEF)
#undef RADIOLINK_GET_DEF
#undef RADIOLINK_SET_DEF

uint32_t RadioControledDevices_GetDeviceNames(void* h, uint32_t count, uint16_t* buffer, uint32_t* received)
{
    // A size whose bytes do not fit the transfer's 32-bit length would wrap to a shorter read.
    if (count > 0x7FFFFFFFu || (count && !buffer))
        return usbstatus::kInvalidParameter;
    uint32_t bytes = 0;
    const uint32_t st = RadioIn(h, radiolink::kGetDeviceNames, buffer, count * 2, &bytes);
    if (received)
        *received = bytes / 2;
    return st;
}

uint32_t RadioControledDevices_DisConnectDevice(void* h)
{
    return OvikUsb_VendorRequestOut(h, radiolink::kRequest, radiolink::kDisConnectDevice, 0, nullptr, 0);
}

} // extern "C"

CRadioControledDevices::~CRadioControledDevices() = default;

DeviceEnum CRadioControledDevices::GetDeviceEnum()
{
    return static_cast<DeviceEnum>(family::DeviceKindOf("CRadioControledDevices"));
}

#define RADIOLINK_GET_MEMBER_DEF(Name, Command)                                           \
    uint32_t CRadioControledDevices::Name(unsigned short& result) const                    \
    {                                                                                      \
        return family::Returning(RadioControledDevices_##Name(GetDeviceHandle(), &result)); \
    }
#define RADIOLINK_SET_MEMBER_DEF(Name, Command)                                           \
    uint32_t CRadioControledDevices::Name(unsigned short value) const                      \
    {                                                                                      \
        return family::Returning(RadioControledDevices_##Name(GetDeviceHandle(), value));  \
    }
RADIOLINK_WORD_ROWS(RADIOLINK_GET_MEMBER_DEF, RADIOLINK_SET_MEMBER_DEF)
#undef RADIOLINK_GET_MEMBER_DEF
#undef RADIOLINK_SET_MEMBER_DEF

uint32_t CRadioControledDevices::GetDeviceNames(unsigned count, unsigned short* buffer, unsigned& received) const
{
    return family::Returning(RadioControledDevices_GetDeviceNames(GetDeviceHandle(), count, buffer, &received));
}

uint32_t CRadioControledDevices::DisConnectDevice() const
{
    return family::Returning(RadioControledDevices_DisConnectDevice(GetDeviceHandle()));
}

// Defined here so that the library exports the constructor its callers use.
CRadioControledDevices::CRadioControledDevices() = default;
