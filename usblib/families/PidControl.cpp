#include "usblib/families/PidControl.h"

#include "usblib/UsbStatus.h"
#include "usblib/families/CoreServices.h"
#include "usblib/families/FamilyConventions.h"
#include "usblib/families/FluidControl.h"
#include "usblib/families/FamilyWords.h"

#include <cstring>

// Values travel as the controller's little-endian bytes.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "wire values are copied as they lie");

namespace {

constexpr uint8_t kPidRequest = 0x28;
constexpr uint32_t kPidMinimum = 16, kPidMaximum = 32, kPidDecimalPoint = 48;
constexpr uint32_t kPidDevnameBytes = 24, kPidUnitCharacters = 3;
constexpr uint32_t kPidNumControlChannels = 0, kPidNumMeasureChannels = 1, kPidDeviceType = 29, kPidDevname = 28,
                   kPidUnit = 132, kPidBoardTemp = 133, kPidNumDevices = 135, kPidHasThermocouple = 138,
                   kPidFactoryReset = 35;
constexpr uint32_t kPidRead = 0x80;

uint32_t PidOut(void* h, uint32_t command, uint32_t index, const void* data, uint32_t length)
{
    return OvikUsb_VendorRequestOut(h, kPidRequest, command, index & 0xFFFF, data, length);
}

uint32_t PidWrite(void* h, uint32_t command, uint32_t index, int32_t value)
{
    return family::WriteWord(h, kPidRequest, command, index & 0xFFFF, value);
}

// The answer goes straight into the caller's result.
uint32_t PidRead(void* h, uint32_t command, uint32_t index, void* result, uint32_t length)
{
    return OvikUsb_VendorRequestIn(h, kPidRequest, command, index & 0xFFFF, result, length, nullptr);
}

// The characters of an answer up to its first zero byte, at most `limit`.
std::string PidText(const char* bytes, size_t limit)
{
    size_t n = 0;
    while (n < limit && bytes[n] != 0)
        ++n;
    return std::string(bytes, n);
}

} // namespace

static_assert(144 == (16 | kPidRead) && 211 == (83 | kPidRead), "a read is its write with bit 7 set");

#define PIDCONTROL_PARAMETER_DEFS(Name, Write, Read)                                  \
    static_assert(Read == (Write | kPidRead), #Name " reads with its write | 0x80"); \
    uint32_t PidControl_Get##Name(void* h, uint32_t channel, int32_t* result)        \
    {                                                                                 \
        return PidRead(h, Read, channel, result, sizeof *result);                     \
    }                                                                                 \
    uint32_t PidControl_Set##Name(void* h, uint32_t channel, int32_t value)          \
    {                                                                                 \
        return PidWrite(h, Write, channel, value);                                    \
    }
PIDCONTROL_PARAMETER_ROWS(PIDCONTROL_PARAMETER_DEFS)
#undef PIDCONTROL_PARAMETER_DEFS

#define PIDCONTROL_BOUND_DEFS(Name, Read)                                              \
    uint32_t PidControl_Get##Name##Min(void* h, uint32_t channel, int32_t* result)    \
    {                                                                                  \
        return PidRead(h, Read + kPidMinimum, channel, result, sizeof *result);        \
    }                                                                                  \
    uint32_t PidControl_Get##Name##Max(void* h, uint32_t channel, int32_t* result)    \
    {                                                                                  \
        return PidRead(h, Read + kPidMaximum, channel, result, sizeof *result);        \
    }                                                                                  \
    uint32_t PidControl_Get##Name##Decp(void* h, uint32_t channel, int32_t* result)   \
    {                                                                                  \
        return PidRead(h, Read + kPidDecimalPoint, channel, result, sizeof *result);   \
    }
PIDCONTROL_BOUND_ROWS(PIDCONTROL_BOUND_DEFS)
#undef PIDCONTROL_BOUND_DEFS

#define PIDCONTROL_READING_DEFS(Name, Read)                                     \
    uint32_t PidControl_Get##Name(void* h, uint32_t channel, int32_t* result)  \
    {                                                                           \
        return PidRead(h, Read, channel, result, sizeof *result);               \
    }
PIDCONTROL_READING_ROWS(PIDCONTROL_READING_DEFS)
#undef PIDCONTROL_READING_DEFS

uint32_t PidControl_GetBoardTemp(void* h, int32_t* result) { return PidRead(h, kPidBoardTemp, 0, result, 4); }
uint32_t PidControl_GetNumDevices(void* h, int32_t* result) { return PidRead(h, kPidNumDevices, 0, result, 4); }
uint32_t PidControl_GetHasThermocouple(void* h, int32_t* result)
{
    return PidRead(h, kPidHasThermocouple, 0, result, 4);
}
uint32_t PidControl_GetDeviceType(void* h, int32_t* result)
{
    return PidRead(h, kPidDeviceType | kPidRead, 0, result, 4);
}
uint32_t PidControl_SetDeviceType(void* h, int32_t type) { return PidWrite(h, kPidDeviceType, 0, type); }
// A count is written with the count itself in the index as well.
uint32_t PidControl_GetNumControlChannels(void* h, uint32_t* result)
{
    return PidRead(h, kPidNumControlChannels | kPidRead, 0, result, 4);
}
uint32_t PidControl_SetNumControlChannels(void* h, uint32_t count)
{
    return PidWrite(h, kPidNumControlChannels, count, static_cast<int32_t>(count));
}
uint32_t PidControl_GetNumMeasureChannels(void* h, uint32_t* result)
{
    return PidRead(h, kPidNumMeasureChannels | kPidRead, 0, result, 4);
}
uint32_t PidControl_SetNumMeasureChannels(void* h, uint32_t count)
{
    return PidWrite(h, kPidNumMeasureChannels, count, static_cast<int32_t>(count));
}

uint32_t PidControl_GetDevname(void* h, uint32_t channel, char* buffer)
{
    return PidRead(h, kPidDevname | kPidRead, channel, buffer, kPidDevnameBytes);
}

uint32_t PidControl_SetDevname(void* h, uint32_t channel, const char* text)
{
    if (!text)
        return usbstatus::kInvalidParameter;
    return PidOut(h, kPidDevname, channel, text, static_cast<uint32_t>(std::strlen(text) + 1));
}

uint32_t PidControl_GetUnit(void* h, uint32_t channel, char* buffer)
{
    if (!buffer)
        return usbstatus::kInvalidParameter;
    char scratch[4] = {};
    const uint32_t st = PidRead(h, kPidUnit, channel, scratch, sizeof scratch);
    if (st == 0) {
        const std::string unit = PidText(scratch, kPidUnitCharacters);
        std::memcpy(buffer, unit.data(), unit.size());
        buffer[unit.size()] = 0;
    }
    return st;
}

#define PIDCONTROL_INDEX_COMMAND_DEF(Name, Command) \
    uint32_t PidControl_##Name(void* h, uint32_t index) { return family::SendCommand(h, kPidRequest, Command, index & 0xFFFF); }
PIDCONTROL_INDEX_COMMAND_ROWS(PIDCONTROL_INDEX_COMMAND_DEF)
#undef PIDCONTROL_INDEX_COMMAND_DEF
uint32_t PidControl_FactoryReset(void* h) { return PidOut(h, kPidFactoryReset, 0, nullptr, 0); }

// ---- the device classes ------------------------------------------------------

CPIDControlDevice::~CPIDControlDevice() = default;
CHELVODevice::~CHELVODevice() = default;
CKELVODevice::~CKELVODevice() = default;
DeviceEnum CHELVODevice::GetDeviceEnum() { return DeviceEnum(family::DeviceKindOf("CHELVODevice")); }
DeviceEnum CKELVODevice::GetDeviceEnum() { return DeviceEnum(family::DeviceKindOf("CKELVODevice")); }

// A raising member leaves the last status alone; a checked one records it.
#define PID_RAISING(call) family::Raising(call)
#define PID_CHECKED(call) ThrowCUsbExceptionOnError(call)

#define PID_CHANNEL_GET(Member, RT, W, Style)                        \
    RT CPIDControlDevice::Member(unsigned channel)                   \
    {                                                                \
        W v{};                                                       \
        Style(PidControl_##Member(GetDeviceHandle(), channel, &v)); \
        return static_cast<RT>(v);                                   \
    }
#define PID_DEVICE_GET(Member, RT, W, Style)                \
    RT CPIDControlDevice::Member()                          \
    {                                                       \
        W v{};                                              \
        Style(PidControl_##Member(GetDeviceHandle(), &v)); \
        return static_cast<RT>(v);                          \
    }
#define PID_CHANNEL_SET(Member, AT)                                                      \
    void CPIDControlDevice::Member(unsigned channel, AT value)                           \
    {                                                                                    \
        PID_RAISING(PidControl_##Member(GetDeviceHandle(), channel, int32_t(value)));   \
    }

PID_CHANNEL_GET(GetSetpoint, int, int32_t, PID_RAISING)
PID_CHANNEL_GET(GetDevice, int, int32_t, PID_RAISING)
PID_CHANNEL_GET(GetOnOff, int, int32_t, PID_RAISING)
PID_CHANNEL_GET(GetCalibration, int, int32_t, PID_RAISING)
PID_CHANNEL_GET(GetP, int, int32_t, PID_RAISING)
PID_CHANNEL_GET(GetI, int, int32_t, PID_RAISING)
PID_CHANNEL_GET(GetD, int, int32_t, PID_RAISING)
PID_CHANNEL_GET(GetMaxP, int, int32_t, PID_RAISING)
PID_CHANNEL_GET(GetHeaterLimit, int, int32_t, PID_CHECKED)
PID_CHANNEL_GET(GetSensorType, KelvoSensorTypeEnum, int32_t, PID_RAISING)
PID_CHANNEL_GET(GetEnableHeaterLimit, bool, int32_t, PID_CHECKED)
PID_CHANNEL_GET(GetEnableThermocouple, bool, int32_t, PID_CHECKED)
#define PIDCONTROL_BOUND_MEMBER_DEFS(Name, Read)                      \
    PID_CHANNEL_GET(Get##Name##Min, int, int32_t, PID_RAISING)       \
    PID_CHANNEL_GET(Get##Name##Max, int, int32_t, PID_RAISING)       \
    PID_CHANNEL_GET(Get##Name##Decp, int, int32_t, PID_RAISING)
PIDCONTROL_BOUND_ROWS(PIDCONTROL_BOUND_MEMBER_DEFS)
#undef PIDCONTROL_BOUND_MEMBER_DEFS
PID_CHANNEL_GET(GetValue, int, int32_t, PID_CHECKED)
PID_CHANNEL_GET(GetValueHires, int, int32_t, PID_CHECKED)
PID_CHANNEL_GET(GetHeaterTemp, int, int32_t, PID_CHECKED)
PID_CHANNEL_GET(GetVolti, int, int32_t, PID_RAISING)
PID_CHANNEL_GET(GetResX, int, int32_t, PID_RAISING)
PID_CHANNEL_GET(GetResS, int, int32_t, PID_RAISING)
PID_CHANNEL_GET(GetRes1, int, int32_t, PID_RAISING)
PID_CHANNEL_GET(GetRes2, int, int32_t, PID_RAISING)
PID_CHANNEL_GET(GetPwrSet, int, int32_t, PID_RAISING)
PID_CHANNEL_GET(GetPwrOut, int, int32_t, PID_RAISING)
PID_CHANNEL_GET(GetDuty, int, int32_t, PID_RAISING)
PID_CHANNEL_GET(GetUOut, int, int32_t, PID_RAISING)
PID_CHANNEL_GET(GetIOut, int, int32_t, PID_RAISING)
PID_CHANNEL_GET(GetROut, int, int32_t, PID_RAISING)
PID_CHANNEL_GET(GetPOut, int, int32_t, PID_RAISING)
PID_CHANNEL_GET(GetCurrent, int, int32_t, PID_RAISING)
PID_DEVICE_GET(GetBoardTemp, int, int32_t, PID_RAISING)
PID_DEVICE_GET(GetNumDevices, int, int32_t, PID_RAISING)
PID_DEVICE_GET(GetDeviceType, KelvoDeviceTypeEnum, int32_t, PID_RAISING)
PID_DEVICE_GET(GetHasThermocouple, bool, int32_t, PID_CHECKED)
PID_DEVICE_GET(GetNumControlChannels, unsigned, uint32_t, PID_CHECKED)
PID_DEVICE_GET(GetNumMeasureChannels, unsigned, uint32_t, PID_CHECKED)

PID_CHANNEL_SET(SetSetpoint, int)
PID_CHANNEL_SET(SetDevice, int)
PID_CHANNEL_SET(SetCalibration, int)
PID_CHANNEL_SET(SetP, int)
PID_CHANNEL_SET(SetI, int)
PID_CHANNEL_SET(SetD, int)
PID_CHANNEL_SET(SetMaxP, int)
PID_CHANNEL_SET(SetHeaterLimit, int)
PID_CHANNEL_SET(SetOnOff, bool)
PID_CHANNEL_SET(SetEnableHeaterLimit, bool)
PID_CHANNEL_SET(SetEnableThermocouple, bool)
PID_CHANNEL_SET(SetSensorType, KelvoSensorTypeEnum)

std::string CPIDControlDevice::GetDevname(unsigned channel)
{
    char name[kPidDevnameBytes] = {};
    PID_RAISING(PidControl_GetDevname(GetDeviceHandle(), channel, name));
    return PidText(name, sizeof name);
}

std::string CPIDControlDevice::GetUnit(unsigned channel)
{
    char unit[4] = {};
    PID_RAISING(PidControl_GetUnit(GetDeviceHandle(), channel, unit));
    return unit;
}

void CPIDControlDevice::SetDevname(unsigned channel, const std::string& name)
{
    // The string's own bytes up to its end, the zero byte included.
    PID_RAISING(PidOut(GetDeviceHandle(), kPidDevname, channel, name.c_str(), uint32_t(name.size() + 1)));
}

void CPIDControlDevice::SetDeviceType(KelvoDeviceTypeEnum type)
{
    PID_RAISING(PidControl_SetDeviceType(GetDeviceHandle(), type));
}
void CPIDControlDevice::SetNumControlChannels(unsigned count)
{
    PID_RAISING(PidControl_SetNumControlChannels(GetDeviceHandle(), count));
}
void CPIDControlDevice::SetNumMeasureChannels(unsigned count)
{
    PID_RAISING(PidControl_SetNumMeasureChannels(GetDeviceHandle(), count));
}
void CPIDControlDevice::FactoryReset() { PID_RAISING(PidControl_FactoryReset(GetDeviceHandle())); }

void CPIDControlDevice::CalibrateThermocouple(unsigned channel)
{
    PID_CHECKED(FluidControl_CalibrateThermocouple(GetDeviceHandle(), channel));
}
int CPIDControlDevice::GetThermocoupleCalibration(unsigned channel)
{
    uint32_t v = 0;
    PID_CHECKED(FluidControl_GetThermocoupleCalibration(GetDeviceHandle(), channel, &v));
    return static_cast<int>(v);
}
unsigned CPIDControlDevice::GetThermocoupleNanovoltPerKelvin(unsigned channel)
{
    uint32_t v = 0;
    PID_CHECKED(FluidControl_GetThermocoupleNanovoltPerKelvin(GetDeviceHandle(), channel, &v));
    return v;
}
void CPIDControlDevice::SetThermocoupleNanovoltPerKelvin(unsigned channel, unsigned value)
{
    PID_CHECKED(FluidControl_SetThermocoupleNanovoltPerKelvin(GetDeviceHandle(), channel, value));
}
int CPIDControlDevice::GetThermocoupleReferenceTemp(unsigned channel)
{
    int32_t v = 0;
    PID_CHECKED(FluidControl_GetReferenceTemperature(GetDeviceHandle(), channel, &v));
    return v;
}
int CPIDControlDevice::GetThermocoupleTemp(unsigned channel)
{
    int32_t v = 0;
    PID_CHECKED(FluidControl_GetThermocoupleTemperature(GetDeviceHandle(), channel, &v));
    return v;
}
int CPIDControlDevice::GetThermocoupleTempAbs(unsigned channel)
{
    int32_t v = 0;
    PID_CHECKED(FluidControl_GetThermocoupleTemperatureAbs(GetDeviceHandle(), channel, &v));
    return v;
}

#undef PID_CHANNEL_GET
#undef PID_DEVICE_GET
#undef PID_CHANNEL_SET
#undef PID_RAISING
#undef PID_CHECKED

// Defined here so that the library exports the constructor its callers use.
CPIDControlDevice::CPIDControlDevice() = default;
CHELVODevice::CHELVODevice() = default;
CKELVODevice::CKELVODevice() = default;
