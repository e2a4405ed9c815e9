#include "usblib/families/FluidControl.h"

#include "usblib/families/CoreServices.h"
#include "usblib/families/FamilyWords.h"

// Values travel as the device's little-endian bytes.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "wire values are copied as they lie");

namespace {

constexpr uint8_t kFluidRequest = 0x31;

template <class W>
uint32_t FluidWrite(void* h, uint32_t command, uint32_t index, W value)
{
    return family::WriteWord(h, kFluidRequest, command, index & 0xFFFF, value);
}

// The answer goes straight into the caller's result.
template <class W>
uint32_t FluidRead(void* h, uint32_t command, uint32_t index, W* result)
{
    return family::ReadWord(h, kFluidRequest, command, index & 0xFFFF, result, family::Keep::AsReceived);
}

// A raising member's read: the value only when the request went through.
template <class W, class F>
W FluidRaisingRead(F read)
{
    W value{};
    family::Raising(read(&value));
    return value;
}

} // namespace

#define FLUID_WHOLE_DEFS(Name, SetCommand, GetCommand)                                                        \
    uint32_t FluidControl_Set##Name(void* h, uint32_t value) { return FluidWrite(h, SetCommand, 0, value); }  \
    uint32_t FluidControl_Get##Name(void* h, uint32_t* result) { return FluidRead(h, GetCommand, 0, result); }
#define FLUID_WHOLE_READ_DEFS(Name, GetCommand) \
    uint32_t FluidControl_Get##Name(void* h, uint32_t* result) { return FluidRead(h, GetCommand, 0, result); }
#define FLUID_CHANNEL_DEFS(Name, SetCommand, GetCommand, R, A, W, M, I)  \
    uint32_t FluidControl_Set##Name(void* h, uint32_t channel, A value)  \
    {                                                                     \
        return FluidWrite(h, SetCommand, channel, W(value));              \
    }                                                                     \
    uint32_t FluidControl_Get##Name(void* h, uint32_t channel, R* result) \
    {                                                                     \
        return FluidRead(h, GetCommand, channel, result);                 \
    }
#define FLUID_CHANNEL_READ_DEFS(Name, GetCommand, R, M)                   \
    uint32_t FluidControl_Get##Name(void* h, uint32_t channel, R* result) \
    {                                                                     \
        return FluidRead(h, GetCommand, channel, result);                 \
    }
FLUID_WHOLE_ROWS(FLUID_WHOLE_DEFS)
FLUID_WHOLE_READ_ROWS(FLUID_WHOLE_READ_DEFS)
FLUID_CHANNEL_ROWS(FLUID_CHANNEL_DEFS)
FLUID_CHANNEL_READ_ROWS(FLUID_CHANNEL_READ_DEFS)
FLUID_CHANNEL_READ_DEFS(ThermocoupleTemperatureAbs, 148, int32_t, int)
#define FLUID_CHANNEL_COMMAND_DEFS(Name, Command) \
    uint32_t FluidControl_##Name(void* h, uint32_t channel) { return family::SendCommand(h, kFluidRequest, Command, channel & 0xFFFF); }
FLUID_CHANNEL_COMMAND_ROWS(FLUID_CHANNEL_COMMAND_DEFS)
#undef FLUID_WHOLE_DEFS
#undef FLUID_WHOLE_READ_DEFS
#undef FLUID_CHANNEL_DEFS
#undef FLUID_CHANNEL_READ_DEFS
#undef FLUID_CHANNEL_COMMAND_DEFS

// ---- the device class --------------------------------------------------------

CFluidControlDevice::CFluidControlDevice() : VoltageMode(this) {}
CFluidControlDevice::CFluidControlDevice(const CFluidControlDevice& other)
    : COvikUsb(other), VoltageMode(this, other.VoltageMode)
{
}
CFluidControlDevice::~CFluidControlDevice() = default;

DeviceEnum CFluidControlDevice::GetDeviceEnum() { return DeviceEnum(family::DeviceKindOf("CFluidControlDevice")); }

#define FLUID_WHOLE_MEMBER_DEFS(Name, SetCommand, GetCommand)                                                 \
    void CFluidControlDevice::Set##Name(unsigned value)                                                       \
    {                                                                                                         \
        family::Raising(FluidControl_Set##Name(GetDeviceHandle(), value));                                    \
    }                                                                                                         \
    unsigned CFluidControlDevice::Get##Name()                                                                 \
    {                                                                                                         \
        return FluidRaisingRead<uint32_t>([&](uint32_t* v) { return FluidControl_Get##Name(GetDeviceHandle(), v); }); \
    }
#define FLUID_WHOLE_READ_MEMBER_DEFS(Name, GetCommand)                                                        \
    unsigned CFluidControlDevice::Get##Name()                                                                 \
    {                                                                                                         \
        return FluidRaisingRead<uint32_t>([&](uint32_t* v) { return FluidControl_Get##Name(GetDeviceHandle(), v); }); \
    }
#define FLUID_CHANNEL_MEMBER_DEFS(Name, SetCommand, GetCommand, R, A, W, M, I)                          \
    void CFluidControlDevice::Set##Name(I channel, M value)                                             \
    {                                                                                                   \
        family::Raising(FluidControl_Set##Name(GetDeviceHandle(), channel, value));                     \
    }                                                                                                   \
    M CFluidControlDevice::Get##Name(I channel)                                                         \
    {                                                                                                   \
        return FluidRaisingRead<R>([&](R* v) { return FluidControl_Get##Name(GetDeviceHandle(), channel, v); }); \
    }
#define FLUID_CHANNEL_READ_MEMBER_DEFS(Name, GetCommand, R, M)                                          \
    M CFluidControlDevice::Get##Name(unsigned channel)                                                  \
    {                                                                                                   \
        return FluidRaisingRead<R>([&](R* v) { return FluidControl_Get##Name(GetDeviceHandle(), channel, v); }); \
    }
FLUID_WHOLE_ROWS(FLUID_WHOLE_MEMBER_DEFS)
FLUID_WHOLE_READ_ROWS(FLUID_WHOLE_READ_MEMBER_DEFS)
FLUID_CHANNEL_ROWS(FLUID_CHANNEL_MEMBER_DEFS)
FLUID_CHANNEL_READ_ROWS(FLUID_CHANNEL_READ_MEMBER_DEFS)
#undef FLUID_WHOLE_MEMBER_DEFS
#undef FLUID_WHOLE_READ_MEMBER_DEFS
#undef FLUID_CHANNEL_MEMBER_DEFS
#define FLUID_CHANNEL_COMMAND_MEMBER_DEFS(Name, Command) \
    void CFluidControlDevice::Name(unsigned channel) { family::Raising(FluidControl_##Name(GetDeviceHandle(), channel)); }
FLUID_CHANNEL_COMMAND_ROWS(FLUID_CHANNEL_COMMAND_MEMBER_DEFS)
#undef FLUID_CHANNEL_READ_MEMBER_DEFS
#undef FLUID_CHANNEL_COMMAND_MEMBER_DEFS
