/*
 * Sends a pair of 32-bit values to the device and reads a measured pair back, through exported C
 * functions and class members that wrap them. One row list is expanded twice, first into the
 * exports and then into the members, so both sides share their names. Nothing is kept between the
 * calls.
 */
#include "usblib/families/TolvaneDevice.h"

#include "usblib/families/CoreServices.h"
#include "usblib/families/FamilyConventions.h"
#include "usblib/families/FamilyWords.h"

extern "C" {

#define TOLVANE_OUT_DEF(Name, Command)                                                 \
    uint32_t Tolvane_##Name(void* h, unsigned int first, unsigned int second)          \
    {                                                                                  \
        return family::WriteFields(h, family::kCommandRequest, Command, 0, first, second); \
    }
#define TOLVANE_IN_DEF(Name, Command)                                                                      \
    uint32_t Tolvane_##Name(void* h, unsigned int* first, unsigned int* second)                            \
    {                                                                                                      \
        return family::ReadFields(h, family::kCommandRequest, Command, 0, family::Keep::Always, first, second); \
    }
// The first macro serves the written pairs, the second the read ones. Swapped, Set_Values would
// take pointers and no longer match its declaration.
TOLVANE_PAIR_ROWS(TOLVANE_OUT_DEF, TOLVANE_IN_DEF)
#undef TOLVANE_OUT_DEF
#undef TOLVANE_IN_DEF

} // extern "C"

CTolvaneDevice::~CTolvaneDevice() = default;

DeviceEnum CTolvaneDevice::GetDeviceEnum() { return static_cast<DeviceEnum>(family::DeviceKindOf("CTolvaneDevice")); }

#define TOLVANE_OUT_MEMBER_DEF(Name, Command)                                                 \
    uint32_t CTolvaneDevice::Name(unsigned int first, unsigned int second) const              \
    {                                                                                         \
        return family::Returning(Tolvane_##Name(GetDeviceHandle(), first, second));            \
    }
// The references go on as pointers, so the results land straight in the caller's variables, with
// no local copy that could hold back what a failed read stored.
#define TOLVANE_IN_MEMBER_DEF(Name, Command)                                                  \
    uint32_t CTolvaneDevice::Name(unsigned int& first, unsigned int& second) const            \
    {                                                                                         \
        return family::Returning(Tolvane_##Name(GetDeviceHandle(), &first, &second));          \
    }
TOLVANE_PAIR_ROWS(TOLVANE_OUT_MEMBER_DEF, TOLVANE_IN_MEMBER_DEF)
#undef TOLVANE_OUT_MEMBER_DEF
#undef TOLVANE_IN_MEMBER_DEF

// Defined here so that the library exports the constructor its callers use.
CTolvaneDevice::CTolvaneDevice() = default;
