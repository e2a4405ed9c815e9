#include "usblib/families/PressureControllers.h"

#include "usblib/UsbStatus.h"
#include "usblib/families/CoreServices.h"

#include <algorithm>
#include <cstring>

// Values travel as the devices' little-endian bytes.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "wire values are copied as they lie");

namespace {

constexpr uint8_t kTiroxGroup = 0x12, kTiraxGroup = 0x0C;

uint16_t TiroxValue(uint8_t command) { return family::CommandValue(kTiroxGroup, command); }
uint16_t TiraxValue(uint8_t command) { return family::CommandValue(kTiraxGroup, command); }

uint32_t PressureOut(void* h, uint16_t value, uint32_t index, const void* data, uint32_t length)
{
    return OvikUsb_VendorRequestOut(h, family::kCommandRequest, value, index & 0xFFFF, data, length);
}

uint32_t PressureIn(void* h, uint16_t value, uint32_t index, void* data, uint32_t length)
{
    return OvikUsb_VendorRequestIn(h, family::kCommandRequest, value, index & 0xFFFF, data, length, nullptr);
}

template <class W>
uint32_t PressureWrite(void* h, uint16_t value, uint32_t index, W v)
{
    return PressureOut(h, value, index, &v, sizeof v);
}

// A single value goes straight into the caller's result.
template <class W>
uint32_t PressureRead(void* h, uint16_t value, uint32_t index, W* result)
{
    return PressureIn(h, value, index, result, sizeof(W));
}

// Two values packed without a gap.
template <class A, class B>
uint32_t PressureWritePair(void* h, uint16_t value, uint32_t index, A a, B b)
{
    uint8_t data[sizeof(A) + sizeof(B)];
    std::memcpy(data, &a, sizeof a);
    std::memcpy(data + sizeof a, &b, sizeof b);
    return PressureOut(h, value, index, data, sizeof data);
}

// The answer lands in a scratch buffer; the results only on success.
template <class A, class B>
uint32_t PressureReadPair(void* h, uint16_t value, uint32_t index, A* a, B* b)
{
    if (!a || !b)
        return usbstatus::kInvalidParameter;
    uint8_t data[sizeof(A) + sizeof(B)] = {};
    const uint32_t st = PressureIn(h, value, index, data, sizeof data);
    if (st == 0) {
        std::memcpy(a, data, sizeof *a);
        std::memcpy(b, data + sizeof *a, sizeof *b);
    }
    return st;
}

} // namespace

// ---- the pressure controller ---------------------------------------------------

uint32_t TIROX_GetPumpSpeedUnit(void* h, uint32_t pump, int32_t* result)
{
    return PressureRead(h, TiroxValue(0x03), pump, result);
}
uint32_t TIROX_SetPumpSpeedUnit(void* h, uint32_t pump, int32_t unit)
{
    return PressureWrite(h, TiroxValue(0x03), pump, unit);
}
uint32_t TIROX_GetPumpModeType(void* h, uint32_t pump, ZEP_Pump_Mode_Type_Enum* result)
{
    return PressureRead(h, TiroxValue(0x04), pump, result);
}
uint32_t TIROX_SetPumpModeType(void* h, uint32_t pump, ZEP_Pump_Mode_Type_Enum mode)
{
    return PressureWrite(h, TiroxValue(0x04), pump, int32_t(mode));
}
uint32_t TIROX_GetValveActive(void* h, uint32_t valve, int32_t* result)
{
    return PressureRead(h, TiroxValue(0x05), valve, result);
}
uint32_t TIROX_SetValveActive(void* h, uint32_t valve, int32_t active)
{
    return PressureWrite(h, TiroxValue(0x05), valve, active);
}
uint32_t TIROX_LoadPressure(void* h, int32_t first, uint32_t second)
{
    return PressureWritePair(h, TiroxValue(0x06), 0, first, second);
}
uint32_t TIROX_IsBusy(void* h, int16_t* first, int16_t* second)
{
    return PressureReadPair(h, TiroxValue(0x07), 0, first, second);
}
uint32_t TIROX_FirePressurePulse(void* h, int32_t first, int32_t second)
{
    return PressureWritePair(h, TiroxValue(0x08), 0, first, second);
}
uint32_t TIROX_MeasureReservoir(void* h, int32_t* result) { return PressureRead(h, TiroxValue(0x09), 0, result); }
uint32_t TIROX_GetAnalogVoltageRange(void* h, uint32_t channel, uint16_t* first, uint16_t* second)
{
    return PressureReadPair(h, TiroxValue(0x20), channel, first, second);
}
uint32_t TIROX_SetAnalogVoltageRange(void* h, uint32_t channel, uint32_t first, uint32_t second)
{
    return PressureWritePair(h, TiroxValue(0x20), channel, uint16_t(first), uint16_t(second));
}
uint32_t TIROX_GetPressureRange(void* h, uint32_t channel, int32_t* first, int32_t* second)
{
    return PressureReadPair(h, TiroxValue(0x21), channel, first, second);
}
uint32_t TIROX_SetPressureRange(void* h, uint32_t channel, int32_t first, int32_t second)
{
    return PressureWritePair(h, TiroxValue(0x21), channel, first, second);
}
uint32_t TIROX_GetSupplyVoltage(void* h, uint16_t* result) { return PressureRead(h, TiroxValue(0x30), 0, result); }
uint32_t TIROX_GetAnalogVoltage(void* h, uint32_t channel, uint16_t* result)
{
    return PressureRead(h, TiroxValue(0x31), channel, result);
}
uint32_t TIROX_GetDigitalIn(void* h, uint32_t channel, uint16_t* result)
{
    return PressureRead(h, TiroxValue(0x32), channel, result);
}
uint32_t TIROX_SetPressureOffset(void* h) { return PressureOut(h, TiroxValue(0x99), 0, nullptr, 0); }

// A checked member's read; the value is the library's to give only on success.
#define PRESSURE_GET(Class, Member, RT, W, Call) \
    RT Class::Member                              \
    {                                             \
        W v{};                                    \
        ThrowCUsbExceptionOnError(Call);          \
        return static_cast<RT>(v);                \
    }

CTIROXFunction::~CTIROXFunction() = default;
void CTIROXFunction::FirePressurePulse(int first, int second)
{
    ThrowCUsbExceptionOnError(TIROX_FirePressurePulse(GetDeviceHandle(), first, second));
}
void CTIROXFunction::LoadPressure(int first, unsigned second)
{
    ThrowCUsbExceptionOnError(TIROX_LoadPressure(GetDeviceHandle(), first, second));
}
void CTIROXFunction::SetPressureOffset() { ThrowCUsbExceptionOnError(TIROX_SetPressureOffset(GetDeviceHandle())); }
PRESSURE_GET(CTIROXFunction, MeasureReservoir(), int, int32_t, TIROX_MeasureReservoir(GetDeviceHandle(), &v))
void CTIROXFunction::IsBusy(short& first, short& second)
{
    ThrowCUsbExceptionOnError(TIROX_IsBusy(GetDeviceHandle(), &first, &second));
}
PRESSURE_GET(CTIROXFunction, GetPumpSpeedUnit(uint16_t pump), int, int32_t,
             TIROX_GetPumpSpeedUnit(GetDeviceHandle(), pump, &v))
void CTIROXFunction::SetPumpSpeedUnit(uint16_t pump, int unit)
{
    ThrowCUsbExceptionOnError(TIROX_SetPumpSpeedUnit(GetDeviceHandle(), pump, unit));
}
PRESSURE_GET(CTIROXFunction, GetPumpModeType(uint16_t pump), ZEP_Pump_Mode_Type_Enum, ZEP_Pump_Mode_Type_Enum,
             TIROX_GetPumpModeType(GetDeviceHandle(), pump, &v))
void CTIROXFunction::SetPumpModeType(uint16_t pump, ZEP_Pump_Mode_Type_Enum mode)
{
    ThrowCUsbExceptionOnError(TIROX_SetPumpModeType(GetDeviceHandle(), pump, mode));
}
PRESSURE_GET(CTIROXFunction, GetValveActive(uint16_t valve), int, int32_t,
             TIROX_GetValveActive(GetDeviceHandle(), valve, &v))
void CTIROXFunction::SetValveActive(uint16_t valve, int active)
{
    ThrowCUsbExceptionOnError(TIROX_SetValveActive(GetDeviceHandle(), valve, active));
}
void CTIROXFunction::GetPressureRange(uint16_t channel, int& first, int& second)
{
    ThrowCUsbExceptionOnError(TIROX_GetPressureRange(GetDeviceHandle(), channel, &first, &second));
}
void CTIROXFunction::SetPressureRange(uint16_t channel, int first, int second)
{
    ThrowCUsbExceptionOnError(TIROX_SetPressureRange(GetDeviceHandle(), channel, first, second));
}
void CTIROXFunction::GetAnalogVoltageRange(uint16_t channel, unsigned short& first, unsigned short& second)
{
    ThrowCUsbExceptionOnError(TIROX_GetAnalogVoltageRange(GetDeviceHandle(), channel, &first, &second));
}
void CTIROXFunction::SetAnalogVoltageRange(uint16_t channel, unsigned short first, unsigned short second)
{
    ThrowCUsbExceptionOnError(TIROX_SetAnalogVoltageRange(GetDeviceHandle(), channel, first, second));
}
PRESSURE_GET(CTIROXFunction, GetAnalogVoltage(uint16_t channel), uint16_t, uint16_t,
             TIROX_GetAnalogVoltage(GetDeviceHandle(), channel, &v))
PRESSURE_GET(CTIROXFunction, GetDigitalIn(uint16_t channel), uint16_t, uint16_t,
             TIROX_GetDigitalIn(GetDeviceHandle(), channel, &v))
PRESSURE_GET(CTIROXFunction, GetSupplyVoltage(), uint16_t, uint16_t, TIROX_GetSupplyVoltage(GetDeviceHandle(), &v))

CTIROXDevice::CTIROXDevice() : Function(this), Bus(this), Motor(this), Sensor(this) {}
CTIROXDevice::CTIROXDevice(const CTIROXDevice& other)
    : COvikUsb(other), Function(this, other.Function), Bus(this, other.Bus), Motor(this, other.Motor),
      Sensor(this, other.Sensor)
{
}
CTIROXDevice::~CTIROXDevice() = default;
DeviceEnum CTIROXDevice::GetDeviceEnum() { return DeviceEnum(family::DeviceKindOf("CTIROXDevice")); }

// ---- the pump system -----------------------------------------------------------

uint32_t TIRAX_GetParameter(void* h, uint32_t parameter, uint32_t index, void* buffer, uint32_t length)
{
    return PressureIn(h, uint16_t(parameter), index, buffer, length);
}
uint32_t TIRAX_SetParameter(void* h, uint32_t parameter, uint32_t index, const void* buffer, uint32_t length)
{
    return PressureOut(h, uint16_t(parameter), index, buffer, length);
}
uint32_t TIRAX_GetPumpMaxSpeed(void* h, uint32_t pump, uint16_t* result)
{
    return PressureRead(h, TiraxValue(0x02), pump, result);
}
uint32_t TIRAX_SetPumpMaxSpeed(void* h, uint32_t pump, uint32_t speed)
{
    return PressureWrite(h, TiraxValue(0x02), pump, uint16_t(speed));
}
uint32_t TIRAX_GetPumpSpeedUnit(void* h, uint32_t pump, int32_t* result)
{
    return PressureRead(h, TiraxValue(0x03), pump, result);
}
uint32_t TIRAX_SetPumpSpeedUnit(void* h, uint32_t pump, int32_t unit)
{
    return PressureWrite(h, TiraxValue(0x03), pump, unit);
}
uint32_t TIRAX_GetPumpModeType(void* h, uint32_t pump, ZEP_Pump_Mode_Type_Enum* result)
{
    return PressureRead(h, TiraxValue(0x04), pump, result);
}
uint32_t TIRAX_SetPumpModeType(void* h, uint32_t pump, ZEP_Pump_Mode_Type_Enum mode)
{
    return PressureWrite(h, TiraxValue(0x04), pump, int32_t(mode));
}
uint32_t TIRAX_GetPumpCouple(void* h, uint32_t* result) { return PressureRead(h, TiraxValue(0x05), 0, result); }
uint32_t TIRAX_SetPumpCouple(void* h, uint32_t couple) { return PressureWrite(h, TiraxValue(0x05), 0, couple); }
uint32_t TIRAX_GetPumpEnableSpeedRatio(void* h, uint32_t* result)
{
    return PressureRead(h, TiraxValue(0x06), 0, result);
}
uint32_t TIRAX_SetPumpEnableSpeedRatio(void* h, uint32_t enable)
{
    return PressureWrite(h, TiraxValue(0x06), 0, enable);
}
uint32_t TIRAX_GetPumpManualOnOff(void* h, uint32_t pump, uint32_t* result)
{
    return PressureRead(h, TiraxValue(0x10), pump, result);
}
uint32_t TIRAX_SetPumpManualOnOff(void* h, uint32_t pump, uint32_t on)
{
    return PressureWrite(h, TiraxValue(0x10), pump, on);
}
uint32_t TIRAX_GetPumpFunctionSpeeds(void* h, uint32_t pump, int16_t* first, int16_t* second)
{
    return PressureReadPair(h, TiraxValue(0x11), pump, first, second);
}
uint32_t TIRAX_SetPumpFunctionSpeeds(void* h, uint32_t pump, int32_t first, int32_t second)
{
    return PressureWritePair(h, TiraxValue(0x11), pump, int16_t(first), int16_t(second));
}
uint32_t TIRAX_GetPumpSpeedRatio(void* h, int32_t* result) { return PressureRead(h, TiraxValue(0x12), 0, result); }
uint32_t TIRAX_SetPumpSpeedRatio(void* h, int32_t ratio) { return PressureWrite(h, TiraxValue(0x12), 0, ratio); }
uint32_t TIRAX_GetPumpFastOnOff(void* h, uint32_t pump, uint32_t* result)
{
    return PressureRead(h, TiraxValue(0x13), pump, result);
}
uint32_t TIRAX_SetPumpFastOnOff(void* h, uint32_t pump, uint32_t on)
{
    return PressureWrite(h, TiraxValue(0x13), pump, on);
}
uint32_t TIRAX_GetPumpFastSpeed(void* h, uint32_t pump, int16_t* result)
{
    return PressureRead(h, TiraxValue(0x14), pump, result);
}
uint32_t TIRAX_SetPumpFastSpeed(void* h, uint32_t pump, int32_t speed)
{
    return PressureWrite(h, TiraxValue(0x14), pump, int16_t(speed));
}
uint32_t TIRAX_GetAnalogVoltages(void* h, uint32_t channel, uint16_t* first, uint16_t* second)
{
    return PressureReadPair(h, TiraxValue(0x21), channel, first, second);
}
uint32_t TIRAX_SetAnalogVoltages(void* h, uint32_t channel, uint32_t first, uint32_t second)
{
    return PressureWritePair(h, TiraxValue(0x21), channel, uint16_t(first), uint16_t(second));
}
uint32_t TIRAX_GetUseBubble(void* h, uint32_t channel, uint32_t* result)
{
    return PressureRead(h, TiraxValue(0x22), channel, result);
}
uint32_t TIRAX_SetUseBubble(void* h, uint32_t channel, uint32_t use)
{
    return PressureWrite(h, TiraxValue(0x22), channel, use);
}
uint32_t TIRAX_GetSupplyVoltage(void* h, uint16_t* result) { return PressureRead(h, TiraxValue(0x30), 0, result); }
uint32_t TIRAX_GetAnalogVoltage(void* h, uint32_t channel, uint16_t* result)
{
    return PressureRead(h, TiraxValue(0x31), channel, result);
}
uint32_t TIRAX_GetDigitalIn(void* h, uint32_t channel, uint16_t* result)
{
    return PressureRead(h, TiraxValue(0x32), channel, result);
}
uint32_t TIRAX_GetBubbleState(void* h, uint16_t* result) { return PressureRead(h, TiraxValue(0x33), 0, result); }

CTIRAX_Function::~CTIRAX_Function() = default;
PRESSURE_GET(CTIRAX_Function, GetPumpMaxSpeed(uint16_t pump), uint16_t, uint16_t,
             TIRAX_GetPumpMaxSpeed(GetDeviceHandle(), pump, &v))
void CTIRAX_Function::SetPumpMaxSpeed(uint16_t pump, uint16_t speed)
{
    ThrowCUsbExceptionOnError(TIRAX_SetPumpMaxSpeed(GetDeviceHandle(), pump, speed));
}
PRESSURE_GET(CTIRAX_Function, GetPumpSpeedUnit(uint16_t pump), int, int32_t,
             TIRAX_GetPumpSpeedUnit(GetDeviceHandle(), pump, &v))
void CTIRAX_Function::SetPumpSpeedUnit(uint16_t pump, int unit)
{
    ThrowCUsbExceptionOnError(TIRAX_SetPumpSpeedUnit(GetDeviceHandle(), pump, unit));
}
PRESSURE_GET(CTIRAX_Function, GetPumpModeType(uint16_t pump), ZEP_Pump_Mode_Type_Enum, ZEP_Pump_Mode_Type_Enum,
             TIRAX_GetPumpModeType(GetDeviceHandle(), pump, &v))
void CTIRAX_Function::SetPumpModeType(uint16_t pump, ZEP_Pump_Mode_Type_Enum mode)
{
    ThrowCUsbExceptionOnError(TIRAX_SetPumpModeType(GetDeviceHandle(), pump, mode));
}
PRESSURE_GET(CTIRAX_Function, GetPumpCouple(), unsigned, uint32_t, TIRAX_GetPumpCouple(GetDeviceHandle(), &v))
void CTIRAX_Function::SetPumpCouple(unsigned couple)
{
    ThrowCUsbExceptionOnError(TIRAX_SetPumpCouple(GetDeviceHandle(), couple));
}
PRESSURE_GET(CTIRAX_Function, GetPumpEnableSpeedRatio(), unsigned, uint32_t,
             TIRAX_GetPumpEnableSpeedRatio(GetDeviceHandle(), &v))
void CTIRAX_Function::SetPumpEnableSpeedRatio(unsigned enable)
{
    ThrowCUsbExceptionOnError(TIRAX_SetPumpEnableSpeedRatio(GetDeviceHandle(), enable));
}
PRESSURE_GET(CTIRAX_Function, GetPumpManualOnOff(uint16_t pump), unsigned, uint32_t,
             TIRAX_GetPumpManualOnOff(GetDeviceHandle(), pump, &v))
void CTIRAX_Function::SetPumpManualOnOff(uint16_t pump, unsigned on)
{
    ThrowCUsbExceptionOnError(TIRAX_SetPumpManualOnOff(GetDeviceHandle(), pump, on));
}
void CTIRAX_Function::GetPumpFunctionSpeeds(uint16_t pump, short& first, short& second)
{
    ThrowCUsbExceptionOnError(TIRAX_GetPumpFunctionSpeeds(GetDeviceHandle(), pump, &first, &second));
}
void CTIRAX_Function::SetPumpFunctionSpeeds(uint16_t pump, short first, short second)
{
    ThrowCUsbExceptionOnError(TIRAX_SetPumpFunctionSpeeds(GetDeviceHandle(), pump, first, second));
}
PRESSURE_GET(CTIRAX_Function, GetPumpSpeedRatio(), int, int32_t, TIRAX_GetPumpSpeedRatio(GetDeviceHandle(), &v))
void CTIRAX_Function::SetPumpSpeedRatio(int ratio)
{
    ThrowCUsbExceptionOnError(TIRAX_SetPumpSpeedRatio(GetDeviceHandle(), ratio));
}
PRESSURE_GET(CTIRAX_Function, GetPumpFastOnOff(uint16_t pump), unsigned, uint32_t,
             TIRAX_GetPumpFastOnOff(GetDeviceHandle(), pump, &v))
void CTIRAX_Function::SetPumpFastOnOff(uint16_t pump, unsigned on)
{
    ThrowCUsbExceptionOnError(TIRAX_SetPumpFastOnOff(GetDeviceHandle(), pump, on));
}
PRESSURE_GET(CTIRAX_Function, GetPumpFastSpeed(uint16_t pump), short, int16_t,
             TIRAX_GetPumpFastSpeed(GetDeviceHandle(), pump, &v))
void CTIRAX_Function::SetPumpFastSpeed(uint16_t pump, short speed)
{
    ThrowCUsbExceptionOnError(TIRAX_SetPumpFastSpeed(GetDeviceHandle(), pump, speed));
}
void CTIRAX_Function::GetAnalogVoltages(uint16_t channel, unsigned short& first, unsigned short& second)
{
    ThrowCUsbExceptionOnError(TIRAX_GetAnalogVoltages(GetDeviceHandle(), channel, &first, &second));
}
void CTIRAX_Function::SetAnalogVoltages(uint16_t channel, unsigned short first, unsigned short second)
{
    ThrowCUsbExceptionOnError(TIRAX_SetAnalogVoltages(GetDeviceHandle(), channel, first, second));
}
PRESSURE_GET(CTIRAX_Function, GetUseBubble(uint16_t channel), unsigned, uint32_t,
             TIRAX_GetUseBubble(GetDeviceHandle(), channel, &v))
void CTIRAX_Function::SetUseBubble(uint16_t channel, unsigned use)
{
    ThrowCUsbExceptionOnError(TIRAX_SetUseBubble(GetDeviceHandle(), channel, use));
}
PRESSURE_GET(CTIRAX_Function, GetSupplyVoltage(), uint16_t, uint16_t, TIRAX_GetSupplyVoltage(GetDeviceHandle(), &v))
PRESSURE_GET(CTIRAX_Function, GetBubbleState(), uint16_t, uint16_t, TIRAX_GetBubbleState(GetDeviceHandle(), &v))
PRESSURE_GET(CTIRAX_Function, GetAnalogVoltage(uint16_t channel), uint16_t, uint16_t,
             TIRAX_GetAnalogVoltage(GetDeviceHandle(), channel, &v))
PRESSURE_GET(CTIRAX_Function, GetDigitalIn(uint16_t channel), uint16_t, uint16_t,
             TIRAX_GetDigitalIn(GetDeviceHandle(), channel, &v))

CTIRAX_Device::CTIRAX_Device() : Function(this), Bus(this), Motor(this), Sensor(this) {}
CTIRAX_Device::CTIRAX_Device(const CTIRAX_Device& other)
    : COvikUsb(other), Function(this, other.Function), Bus(this, other.Bus), Motor(this, other.Motor),
      Sensor(this, other.Sensor)
{
}
CTIRAX_Device::~CTIRAX_Device() = default;
DeviceEnum CTIRAX_Device::GetDeviceEnum() { return DeviceEnum(family::DeviceKindOf("CTIRAX_Device")); }

CPeristaliticPumpDevice::CPeristaliticPumpDevice() : Motor(this) {}
CPeristaliticPumpDevice::CPeristaliticPumpDevice(const CPeristaliticPumpDevice& other)
    : COvikUsb(other), Motor(this, other.Motor)
{
}
CPeristaliticPumpDevice::~CPeristaliticPumpDevice() = default;
DeviceEnum CPeristaliticPumpDevice::GetDeviceEnum()
{
    return DeviceEnum(family::DeviceKindOf("CPeristaliticPumpDevice"));
}

// ---- pressure curves -----------------------------------------------------------

namespace {

constexpr int kCurveChunkValues = 10;
constexpr uint16_t kCurvePressures = 101, kCurveSteps = 102, kCurveDurations = 103, kCurveProgramSize = 104,
                   kCurveRepeats = 105;

// Only the curve's low byte counts; one of 32 or more gives an item past the
// 13 bits of the item field, which the module bus refuses.
uint16_t CurveItem(int curve, uint16_t offset) { return uint16_t((curve & 0xFF) * 256 + offset); }

// Chunks of at most 10 values, each led by the number of values sent before
// it in a start field of P bytes; the first failure ends the array.
template <class P, class E>
uint32_t CurveChunks(void* h, uint8_t bus, uint8_t address, int curve, uint16_t offset, const E* values, int count)
{
    if (count > 0 && !values)
        return usbstatus::kInvalidParameter;
    uint32_t st = 0;
    for (int start = 0; start < count && st == 0;) {
        const int n = std::min(count - start, kCurveChunkValues);
        uint8_t chunk[sizeof(P) + kCurveChunkValues * sizeof(E)];
        const P position = static_cast<P>(start);
        std::memcpy(chunk, &position, sizeof position);
        std::memcpy(chunk + sizeof position, values + start, n * sizeof(E));
        st = OvikBus_SetSensor(h, CurveItem(curve, offset), bus, address, 0, chunk, int(sizeof(P) + n * sizeof(E)));
        start += n;
    }
    return st;
}

} // namespace

uint32_t ProgramPressureCurve_SetPressures(void* h, uint8_t bus, uint8_t address, int curve, const int32_t* values,
                                           int count)
{
    return CurveChunks<uint32_t>(h, bus, address, curve, kCurvePressures, values, count);
}
uint32_t ProgramPressureCurve_SetSteps(void* h, uint8_t bus, uint8_t address, int curve, const int32_t* values,
                                       int count)
{
    return CurveChunks<uint32_t>(h, bus, address, curve, kCurveSteps, values, count);
}
uint32_t ProgramPressureCurve_SetDurations(void* h, uint8_t bus, uint8_t address, int curve, const int16_t* values,
                                           int count)
{
    return CurveChunks<uint16_t>(h, bus, address, curve, kCurveDurations, values, count);
}
uint32_t ProgramPressureCurve_SetProgramSize(void* h, uint8_t bus, uint8_t address, int curve, uint32_t size)
{
    const uint16_t steps = static_cast<uint16_t>(size);
    return OvikBus_SetSensor(h, CurveItem(curve, kCurveProgramSize), bus, address, 0, &steps, sizeof steps);
}
uint32_t ProgramPressureCurve_SetRepeats(void* h, uint8_t bus, uint8_t address, int curve, uint32_t repeats)
{
    return OvikBus_SetSensor(h, CurveItem(curve, kCurveRepeats), bus, address, 0, &repeats, sizeof repeats);
}
uint32_t ProgramPressureCurve_GetRepeats(void* h, uint8_t bus, uint8_t address, int curve, uint32_t* result,
                                         uint32_t* received)
{
    return OvikBus_GetSensor(h, CurveItem(curve, kCurveRepeats), bus, address, 0, result, sizeof *result, received);
}

CProgramPressureCurve::~CProgramPressureCurve() = default;

void CProgramPressureCurve::Program(uint8_t bus, uint8_t address, int curve, const int* pressures, const int* steps,
                                    const short* durations, int count)
{
    ThrowCUsbExceptionOnError(
        ProgramPressureCurve_SetPressures(GetDeviceHandle(), bus, address, curve, pressures, count));
    ThrowCUsbExceptionOnError(ProgramPressureCurve_SetSteps(GetDeviceHandle(), bus, address, curve, steps, count));
    ThrowCUsbExceptionOnError(
        ProgramPressureCurve_SetDurations(GetDeviceHandle(), bus, address, curve, durations, count));
    ThrowCUsbExceptionOnError(ProgramPressureCurve_SetProgramSize(GetDeviceHandle(), bus, address, curve,
                                                                  static_cast<uint32_t>(count)));
}

void CProgramPressureCurve::SetRepeats(uint8_t bus, uint8_t address, int curve, unsigned repeats)
{
    ThrowCUsbExceptionOnError(ProgramPressureCurve_SetRepeats(GetDeviceHandle(), bus, address, curve, repeats));
}

unsigned CProgramPressureCurve::GetRepeats(uint8_t bus, uint8_t address, int curve)
{
    uint32_t repeats = 0, received = 0;
    ThrowCUsbExceptionOnError(
        ProgramPressureCurve_GetRepeats(GetDeviceHandle(), bus, address, curve, &repeats, &received));
    return repeats;
}

#undef PRESSURE_GET

// ---- CTIRAXDevice ---------------------------------------------------------------------

CTIRAXDevice::~CTIRAXDevice() = default;

DeviceEnum CTIRAXDevice::GetDeviceEnum() { return static_cast<DeviceEnum>(family::DeviceKindOf("CTIRAXDevice")); }

// Defined here so that the library exports the constructor its callers use.
CTIRAXDevice::CTIRAXDevice() = default;
