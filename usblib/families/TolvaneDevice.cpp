#include "usblib/families/TolvaneDevice.h"

#include "usblib/families/CoreServices.h"
#include "usblib/families/FamilyConventions.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "wire values are copied as they lie");

extern "C" {

uint32_t Tolvane_Set_Values(void* h, unsigned int first, unsigned int second)
{
    const unsigned int words[2] = {first, second};
    return OvikUsb_VendorRequestOut(h, family::kCommandRequest, tolvane::kSetValues, 0, words, sizeof words);
}

uint32_t Tolvane_Measure(void* h, unsigned int* first, unsigned int* second)
{
    unsigned int words[2] = {};
    const uint32_t st =
        OvikUsb_VendorRequestIn(h, family::kCommandRequest, tolvane::kMeasure, 0, words, sizeof words, nullptr);
    if (first)
        *first = words[0];
    if (second)
        *second = words[1];
    return st;
}

} // extern "C"

CTolvaneDevice::~CTolvaneDevice() = default;

DeviceEnum CTolvaneDevice::GetDeviceEnum() { return static_cast<DeviceEnum>(family::DeviceKindOf("CTolvaneDevice")); }

uint32_t CTolvaneDevice::Set_Values(unsigned int first, unsigned int second) const
{
    return family::Returning(Tolvane_Set_Values(GetDeviceHandle(), first, second));
}

uint32_t CTolvaneDevice::Measure(unsigned int& first, unsigned int& second) const
{
    return family::Returning(Tolvane_Measure(GetDeviceHandle(), &first, &second));
}

// Defined here so that the library exports the constructor its callers use.
CTolvaneDevice::CTolvaneDevice() = default;
