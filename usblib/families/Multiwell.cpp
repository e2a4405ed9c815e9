#include "usblib/families/Multiwell.h"

#include "usblib/UsbStatus.h"
#include "usblib/families/CoreServices.h"
#include "usblib/families/FamilyWords.h"

#include <cstring>

namespace {

uint32_t MultiwellOut(void* h, uint8_t request, uint16_t value, uint16_t index, const void* data, uint32_t length)
{
    return OvikUsb_VendorRequestOut(h, request, value, index, length ? data : nullptr, length);
}

uint32_t MultiwellWordIn(void* h, uint8_t request, uint16_t value, uint16_t index, uint32_t* result)
{
    return family::ReadRequiredWord(h, request, value, index, result, family::Keep::Always);
}

uint32_t MultiwellWordOut(void* h, uint8_t request, uint16_t value, uint16_t index, uint32_t word)
{
    return family::WriteWord(h, request, value, index, word);
}

} // namespace

extern "C" {

#define MULTIWELL_CLAMP_COMMAND_DEF(Name, Value, Index) \
    uint32_t Multiwell_##Name(void* h) { return family::SendCommand(h, multiwell::kPlateRequest, Value, Index); }
MULTIWELL_CLAMP_COMMAND_ROWS(MULTIWELL_CLAMP_COMMAND_DEF)
#undef MULTIWELL_CLAMP_COMMAND_DEF
uint32_t Multiwell_GetPlateClampState(void* h, uint32_t* state)
{
    return MultiwellWordIn(h, multiwell::kPlateRequest, multiwell::kClamp, 0, state);
}
uint32_t Multiwell_GetPlateClampLockState(void* h, uint32_t* state)
{
    // The device answers the lock state on its own command number as index.
    return MultiwellWordIn(h, multiwell::kPlateRequest, multiwell::kLock, multiwell::kLock, state);
}
uint32_t Multiwell_SetPlateType(void* h, uint32_t type)
{
    return family::SendCommand(h, multiwell::kPlateRequest, multiwell::kPlateType, uint16_t(type));
}
uint32_t Multiwell_GetPlateType(void* h, uint32_t* type)
{
    return MultiwellWordIn(h, multiwell::kPlateRequest, multiwell::kPlateType, 0, type);
}
uint32_t Multiwell_SetPlateMux(void* h, uint32_t mux)
{
    return MultiwellWordOut(h, multiwell::kPlateRequest, multiwell::kPlateMux, 0, mux);
}
uint32_t Multiwell_GetPlateMux(void* h, uint32_t* mux)
{
    return MultiwellWordIn(h, multiwell::kPlateRequest, multiwell::kPlateMux, 0, mux);
}
uint32_t Multiwell_IsPlateTypeValid(void* h, uint32_t* valid)
{
    return MultiwellWordIn(h, multiwell::kPlateRequest, multiwell::kPlateTypeValid, 0, valid);
}

#define MULTIWELL_OPTO_DEF(Name, Value)                                                        \
    uint32_t MultiwellOptoStim_Get##Name(void* h, uint16_t channel, uint32_t* result)          \
    {                                                                                          \
        return MultiwellWordIn(h, multiwell::kOptoRequest, Value, channel, result);            \
    }                                                                                          \
    uint32_t MultiwellOptoStim_Set##Name(void* h, uint16_t channel, uint32_t value)            \
    {                                                                                          \
        return MultiwellWordOut(h, multiwell::kOptoRequest, Value, channel, value);            \
    }
MULTIWELL_OPTO_ROWS(MULTIWELL_OPTO_DEF)
#undef MULTIWELL_OPTO_DEF

uint32_t MultiwellOptoStim_GetColorStr(void* h, uint16_t channel, char* buffer, uint32_t length)
{
    if ((length && !buffer) || length > 0xFFFF)
        return usbstatus::kInvalidParameter;
    return OvikUsb_VendorRequestIn(h, multiwell::kOptoRequest, multiwell::kColorText, channel,
                                   length ? buffer : nullptr, length, nullptr);
}

uint32_t MultiwellOptoStim_SetColorStr(void* h, uint16_t channel, const char* bytes, uint32_t length)
{
    if ((length && !bytes) || length > 0xFFFF)
        return usbstatus::kInvalidParameter;
    return MultiwellOut(h, multiwell::kOptoRequest, multiwell::kColorText, channel, bytes, length);
}

} // extern "C"

// ---- the device ------------------------------------------------------------------

CMultiwellDevice::CMultiwellDevice() = default;
CMultiwellDevice::~CMultiwellDevice() = default;

#define MULTIWELL_CLAMP_COMMAND_MEMBER_DEF(Name, Value, Index) \
    void CMultiwellDevice::Name() { ThrowCUsbExceptionOnError(Multiwell_##Name(GetDeviceHandle())); }
MULTIWELL_CLAMP_COMMAND_ROWS(MULTIWELL_CLAMP_COMMAND_MEMBER_DEF)
#undef MULTIWELL_CLAMP_COMMAND_MEMBER_DEF
unsigned CMultiwellDevice::GetPlateClampState()
{
    uint32_t v = 0;
    ThrowCUsbExceptionOnError(Multiwell_GetPlateClampState(GetDeviceHandle(), &v));
    return v;
}
unsigned CMultiwellDevice::GetPlateClampLockState()
{
    uint32_t v = 0;
    ThrowCUsbExceptionOnError(Multiwell_GetPlateClampLockState(GetDeviceHandle(), &v));
    return v;
}
void CMultiwellDevice::SetPlateType(MultiwellPlateTypeEnum type)
{
    ThrowCUsbExceptionOnError(Multiwell_SetPlateType(GetDeviceHandle(), unsigned(type)));
}
MultiwellPlateTypeEnum CMultiwellDevice::GetPlateType()
{
    uint32_t v = 0;
    ThrowCUsbExceptionOnError(Multiwell_GetPlateType(GetDeviceHandle(), &v));
    return MultiwellPlateTypeEnum(v);
}
void CMultiwellDevice::SetPlateMux(unsigned mux) { ThrowCUsbExceptionOnError(Multiwell_SetPlateMux(GetDeviceHandle(), mux)); }
unsigned CMultiwellDevice::GetPlateMux()
{
    uint32_t v = 0;
    ThrowCUsbExceptionOnError(Multiwell_GetPlateMux(GetDeviceHandle(), &v));
    return v;
}
bool CMultiwellDevice::IsPlateTypeValid()
{
    uint32_t v = 0;
    ThrowCUsbExceptionOnError(Multiwell_IsPlateTypeValid(GetDeviceHandle(), &v));
    return v != 0;
}

// ---- opto-stimulation ------------------------------------------------------------

CMultiwellOptoStimFunction::CMultiwellOptoStimFunction(COvikUsb* device) : COvikUsbFunction(device) {}
CMultiwellOptoStimFunction::~CMultiwellOptoStimFunction() = default;

#define MULTIWELL_OPTO_MEMBER_DEF(Name, Value)                                                     \
    unsigned CMultiwellOptoStimFunction::Get##Name(unsigned short channel)                         \
    {                                                                                              \
        uint32_t v = 0;                                                                            \
        ThrowCUsbExceptionOnError(MultiwellOptoStim_Get##Name(GetDeviceHandle(), channel, &v));    \
        return v;                                                                                  \
    }                                                                                              \
    void CMultiwellOptoStimFunction::Set##Name(unsigned short channel, unsigned value)             \
    {                                                                                              \
        ThrowCUsbExceptionOnError(MultiwellOptoStim_Set##Name(GetDeviceHandle(), channel, value)); \
    }
MULTIWELL_OPTO_ROWS(MULTIWELL_OPTO_MEMBER_DEF)
#undef MULTIWELL_OPTO_MEMBER_DEF

std::string CMultiwellOptoStimFunction::GetColorStr(unsigned short channel)
{
    char b[multiwell::kColorTextRead] = {};
    ThrowCUsbExceptionOnError(MultiwellOptoStim_GetColorStr(GetDeviceHandle(), channel, b, sizeof b));
    b[sizeof b - 1] = 0;
    return std::string(b);
}

void CMultiwellOptoStimFunction::SetColorStr(unsigned short channel, const std::string& text)
{
    // A text longer than one transfer is refused by the export.
    ThrowCUsbExceptionOnError(MultiwellOptoStim_SetColorStr(
        GetDeviceHandle(), channel, text.data(),
        text.size() > 0xFFFF ? uint32_t(0x10000) : uint32_t(text.size())));
}
