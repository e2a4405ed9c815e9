/*
 * Turns the TER device's settings into vendor writes: the exported C functions take a raw handle,
 * and the class members pass their own handle to them and hand back the status. The trigger period
 * takes another way, through the shared RiviviUSB call, so it has no TER export of its own.
 */
#include "usblib/families/TER.h"

#include "usblib/RiviviUsbApi.h"
#include "usblib/families/CoreServices.h"
#include "usblib/families/FamilyConventions.h"
#include "usblib/families/FamilyWords.h"

namespace {

constexpr uint8_t kTerRequest = 0x26;

} // namespace

extern "C" {

uint32_t TER_SetDacValue(void* h, int first, int value)
{
    // The two casts keep the low 16 bits and read them as signed: 65535 becomes -1, 40000 becomes
    // -25536, and 65536 wraps to 0.
    const int32_t wide = static_cast<int16_t>(static_cast<uint16_t>(value));
    return family::WriteFields(h, kTerRequest, 0, 0, static_cast<uint16_t>(first), wide);
}

#define TER_WORD_DEF(Name, Value) \
    uint32_t TER_##Name(void* h, int word) { return family::WriteWord(h, kTerRequest, Value, 0, uint16_t(word)); }
TER_WORD_ROWS(TER_WORD_DEF)
#undef TER_WORD_DEF

} // extern "C"

DeviceEnum CTERDevice::GetDeviceEnum() { return static_cast<DeviceEnum>(family::DeviceKindOf("CTERDevice")); }

uint32_t CTERDevice::SetDacValue(int first, int value) const { return TER_SetDacValue(GetDeviceHandle(), first, value); }

#define TER_WORD_MEMBER_DEF(Name, Value) \
    uint32_t CTERDevice::Name(int word) const { return TER_##Name(GetDeviceHandle(), word); }
TER_WORD_ROWS(TER_WORD_MEMBER_DEF)
#undef TER_WORD_MEMBER_DEF

uint32_t CTERDevice::SetTriggerPeriod(unsigned int period) const
{
    return RiviviUSB_SetTriggerPeriod(GetDeviceHandle(), period, 0);
}

// Defined here so that the library exports the constructor its callers use.
CTERDevice::CTERDevice() = default;
