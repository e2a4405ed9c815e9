#include "usblib/families/RuzelGenDevice.h"

#include "usblib/families/CoreServices.h"
#include "usblib/families/FamilyConventions.h"

extern "C" uint32_t Ruzel_Gen_Set_Values(void* h, unsigned int first, unsigned int second)
{
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "wire values are copied as they lie");
    const unsigned int words[2] = {first, second};
    return OvikUsb_VendorRequestOut(h, family::kCommandRequest, ruzelgen::kSetValues, 0, words, sizeof words);
}

CRuzel_GenDevice::~CRuzel_GenDevice() = default;

DeviceEnum CRuzel_GenDevice::GetDeviceEnum()
{
    return static_cast<DeviceEnum>(family::DeviceKindOf("CRuzel_GenDevice"));
}

uint32_t CRuzel_GenDevice::Set_Values(unsigned int first, unsigned int second) const
{
    return family::Returning(Ruzel_Gen_Set_Values(GetDeviceHandle(), first, second));
}

// Defined here so that the library exports the constructor its callers use.
CRuzel_GenDevice::CRuzel_GenDevice() = default;
