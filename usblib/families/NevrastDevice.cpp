#include "usblib/families/NevrastDevice.h"

#include "usblib/UsbStatus.h"
#include "usblib/families/CoreServices.h"
#include "usblib/families/FamilyConventions.h"
#include "usblib/families/FamilyWords.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "wire values are copied as they lie");

namespace {

// count 16-bit words from the caller's array; none goes without data stage.
uint32_t NevrastOutWords(void* h, uint16_t command, int32_t count, const uint16_t* words)
{
    if (count < 0 || (count > 0 && !words))
        return usbstatus::kInvalidParameter;
    return OvikUsb_VendorRequestOut(h, family::kCommandRequest, command, 0, count ? words : nullptr,
                                    static_cast<uint32_t>(count) * 2u);
}

} // namespace

extern "C" {

#define NEVRAST_SETTING_DEF(Name, Command, W)                                           \
    uint32_t Nevrast_##Name(void* h, uint32_t value)                                    \
    {                                                                                   \
        return family::WriteWord(h, family::kCommandRequest, Command, 0, W(value));     \
    }
#define NEVRAST_ARRAY_DEF(Name, Command)                                                \
    uint32_t Nevrast_##Name(void* h, int32_t count, const uint16_t* words)              \
    {                                                                                   \
        return NevrastOutWords(h, Command, count, words);                               \
    }
NEVRAST_SETTING_ROWS(NEVRAST_SETTING_DEF)
NEVRAST_ARRAY_ROWS(NEVRAST_ARRAY_DEF)
#undef NEVRAST_SETTING_DEF
#undef NEVRAST_ARRAY_DEF

} // extern "C"

CNevrastDevice::CNevrastDevice()
{
    // Created and associated in this order: automated instrument, fluid control, acquisition.
    Ovulex = std::make_unique<COvulexDevice>();
    Ovulex->AssociateToThis(this);
    FluidControl = std::make_unique<nevrast::FluidControlUnit>();
    FluidControl->AssociateToThis(this);
    Dacq = std::make_unique<COvikUsbDacq>();
    Dacq->AssociateToThis(this);
}

CNevrastDevice::~CNevrastDevice()
{
    // The units' disconnect hooks (the instrument's poll) run while they still exist.
    if (IsConnected())
        Disconnect();
}

DeviceEnum CNevrastDevice::GetDeviceEnum() { return static_cast<DeviceEnum>(family::DeviceKindOf("CNevrastDevice")); }

#define NEVRAST_SETTING_MEMBER_DEF(Name, Command, W) \
    void CNevrastDevice::Name(uint32_t value) { ThrowCUsbExceptionOnError(Nevrast_##Name(GetDeviceHandle(), value)); }
#define NEVRAST_ARRAY_MEMBER_DEF(Name, Command)                                   \
    void CNevrastDevice::Name(int32_t count, const uint16_t* words)               \
    {                                                                             \
        ThrowCUsbExceptionOnError(Nevrast_##Name(GetDeviceHandle(), count, words)); \
    }
NEVRAST_SETTING_ROWS(NEVRAST_SETTING_MEMBER_DEF)
NEVRAST_ARRAY_ROWS(NEVRAST_ARRAY_MEMBER_DEF)
#undef NEVRAST_SETTING_MEMBER_DEF
#undef NEVRAST_ARRAY_MEMBER_DEF
