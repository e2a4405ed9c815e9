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

uint32_t RadioOut16(void* h, uint16_t command, uint32_t value)
{
    return family::WriteWord(h, radiolink::kRequest, command, 0, uint16_t(value));
}

} // namespace

extern "C" {

uint32_t RadioControledDevices_HasRadioControl(void* h, uint16_t* result)
{
    return family::ReadWord(h, radiolink::kRequest, radiolink::kHasRadioControl, 0, result, family::Keep::AsReceived);
}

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

uint32_t RadioControledDevices_ConnectDevice(void* h, uint32_t number)
{
    return RadioOut16(h, radiolink::kConnectDevice, number);
}

uint32_t RadioControledDevices_DisConnectDevice(void* h)
{
    return OvikUsb_VendorRequestOut(h, radiolink::kRequest, radiolink::kDisConnectDevice, 0, nullptr, 0);
}

uint32_t RadioControledDevices_StillConnected(void* h, uint16_t* result)
{
    return family::ReadWord(h, radiolink::kRequest, radiolink::kStillConnected, 0, result, family::Keep::AsReceived);
}

uint32_t RadioControledDevices_SetFrequency(void* h, uint32_t frequency)
{
    return RadioOut16(h, radiolink::kSetFrequency, frequency);
}

uint32_t RadioControledDevices_GetFrequency(void* h, uint16_t* result)
{
    return RadioIn(h, radiolink::kGetFrequency, result, 2);
}

} // extern "C"

CRadioControledDevices::~CRadioControledDevices() = default;

DeviceEnum CRadioControledDevices::GetDeviceEnum()
{
    return static_cast<DeviceEnum>(family::DeviceKindOf("CRadioControledDevices"));
}

uint32_t CRadioControledDevices::HasRadioControl(unsigned short& result) const
{
    return family::Returning(RadioControledDevices_HasRadioControl(GetDeviceHandle(), &result));
}

uint32_t CRadioControledDevices::GetDeviceNames(unsigned count, unsigned short* buffer, unsigned& received) const
{
    return family::Returning(RadioControledDevices_GetDeviceNames(GetDeviceHandle(), count, buffer, &received));
}

uint32_t CRadioControledDevices::ConnectDevice(unsigned short number) const
{
    return family::Returning(RadioControledDevices_ConnectDevice(GetDeviceHandle(), number));
}

uint32_t CRadioControledDevices::DisConnectDevice() const
{
    return family::Returning(RadioControledDevices_DisConnectDevice(GetDeviceHandle()));
}

uint32_t CRadioControledDevices::StillConnected(unsigned short& result) const
{
    return family::Returning(RadioControledDevices_StillConnected(GetDeviceHandle(), &result));
}

uint32_t CRadioControledDevices::SetFrequency(unsigned short frequency) const
{
    return family::Returning(RadioControledDevices_SetFrequency(GetDeviceHandle(), frequency));
}

uint32_t CRadioControledDevices::GetFrequency(unsigned short& result) const
{
    return family::Returning(RadioControledDevices_GetFrequency(GetDeviceHandle(), &result));
}

// Defined here so that the library exports the constructor its callers use.
CRadioControledDevices::CRadioControledDevices() = default;
