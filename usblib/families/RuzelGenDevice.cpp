#include "usblib/families/RuzelGenDevice.h"

#include "usblib/families/CoreServices.h"
#include "usblib/families/FamilyConventions.h"
#include "usblib/families/FamilyWords.h"

extern "C" {
#define RUZELGEN_PAIR_DEF(Name, Command)                                                                  \
    uint32_t Ruzel_Gen_##Name(void* h, unsigned int first, unsigned int second)                           \
    {                                                                                                     \
        return family::WriteFields(h, family::kCommandRequest, Command, 0, first, second);                \
    }
RUZELGEN_PAIR_ROWS(RUZELGEN_PAIR_DEF)
#undef RUZELGEN_PAIR_DEF
}

CRuzel_GenDevice::~CRuzel_GenDevice() = default;

DeviceEnum CRuzel_GenDevice::GetDeviceEnum()
{
    return static_cast<DeviceEnum>(family::DeviceKindOf("CRuzel_GenDevice"));
}

#define RUZELGEN_PAIR_MEMBER_DEF(Name, Command)                                            \
    uint32_t CRuzel_GenDevice::Name(unsigned int first, unsigned int second) const         \
    {                                                                                      \
        return family::Returning(Ruzel_Gen_##Name(GetDeviceHandle(), first, second));       \
    }
RUZELGEN_PAIR_ROWS(RUZELGEN_PAIR_MEMBER_DEF)
#undef RUZELGEN_PAIR_MEMBER_DEF

// Defined here so that the library exports the constructor its callers use.
CRuzel_GenDevice::CRuzel_GenDevice() = default;
