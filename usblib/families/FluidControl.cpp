#include "usblib/families/FluidControl.h"

#include "usblib/families/CoreServices.h"

// Values travel as the device's little-endian bytes.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "wire values are copied as they lie");

namespace {

constexpr uint8_t kFluidRequest = 0x31;

uint32_t FluidOut(void* h, uint32_t command, uint32_t index, const void* data, uint32_t length)
{
    return OvikUsb_VendorRequestOut(h, kFluidRequest, command, index & 0xFFFF, data, length);
}

template <class W>
uint32_t FluidWrite(void* h, uint32_t command, uint32_t index, W value)
{
    return FluidOut(h, command, index, &value, sizeof value);
}

// The answer goes straight into the caller's result.
template <class W>
uint32_t FluidRead(void* h, uint32_t command, uint32_t index, W* result)
{
    return OvikUsb_VendorRequestIn(h, kFluidRequest, command, index & 0xFFFF, result, sizeof(W), nullptr);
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

uint32_t FluidControl_SetValve(void* h, uint32_t valves) { return FluidWrite(h, 1, 0, valves); }
uint32_t FluidControl_GetValve(void* h, uint32_t* result) { return FluidRead(h, 129, 0, result); }
uint32_t FluidControl_SetDigout(void* h, uint32_t word) { return FluidWrite(h, 2, 0, word); }
uint32_t FluidControl_GetDigout(void* h, uint32_t* result) { return FluidRead(h, 130, 0, result); }
uint32_t FluidControl_SetPWM(void* h, uint32_t channel, uint32_t value) { return FluidWrite(h, 3, channel, value); }
uint32_t FluidControl_GetPWM(void* h, uint32_t channel, uint32_t* result) { return FluidRead(h, 131, channel, result); }
uint32_t FluidControl_SetSingleValve(void* h, uint32_t valve, uint32_t state)
{
    return FluidWrite(h, 4, valve, static_cast<uint16_t>(state));
}
uint32_t FluidControl_GetSingleValve(void* h, uint32_t valve, uint16_t* result)
{
    return FluidRead(h, 132, valve, result);
}
uint32_t FluidControl_GetAdc(void* h, uint32_t channel, uint32_t* result) { return FluidRead(h, 144, channel, result); }
uint32_t FluidControl_GetDigin(void* h, uint32_t* result) { return FluidRead(h, 145, 0, result); }
uint32_t FluidControl_GetReferenceTemperature(void* h, uint32_t channel, int32_t* result)
{
    return FluidRead(h, 146, channel, result);
}
uint32_t FluidControl_GetThermocoupleTemperature(void* h, uint32_t channel, int32_t* result)
{
    return FluidRead(h, 147, channel, result);
}
uint32_t FluidControl_GetThermocoupleTemperatureAbs(void* h, uint32_t channel, int32_t* result)
{
    return FluidRead(h, 148, channel, result);
}
uint32_t FluidControl_CalibrateThermocouple(void* h, uint32_t channel) { return FluidOut(h, 33, channel, nullptr, 0); }
uint32_t FluidControl_GetThermocoupleCalibration(void* h, uint32_t channel, uint32_t* result)
{
    return FluidRead(h, 161, channel, result);
}
uint32_t FluidControl_SetThermocoupleNanovoltPerKelvin(void* h, uint32_t channel, uint32_t value)
{
    return FluidWrite(h, 34, channel, value);
}
uint32_t FluidControl_GetThermocoupleNanovoltPerKelvin(void* h, uint32_t channel, uint32_t* result)
{
    return FluidRead(h, 162, channel, result);
}

// ---- the device class --------------------------------------------------------

CFluidControlDevice::CFluidControlDevice() : VoltageMode(this) {}
CFluidControlDevice::CFluidControlDevice(const CFluidControlDevice& other)
    : COvikUsb(other), VoltageMode(this, other.VoltageMode)
{
}
CFluidControlDevice::~CFluidControlDevice() = default;

DeviceEnum CFluidControlDevice::GetDeviceEnum() { return DeviceEnum(family::DeviceKindOf("CFluidControlDevice")); }

void CFluidControlDevice::SetValve(unsigned valves)
{
    family::Raising(FluidControl_SetValve(GetDeviceHandle(), valves));
}
unsigned CFluidControlDevice::GetValve()
{
    return FluidRaisingRead<uint32_t>([&](uint32_t* v) { return FluidControl_GetValve(GetDeviceHandle(), v); });
}
void CFluidControlDevice::SetDigout(unsigned word) { family::Raising(FluidControl_SetDigout(GetDeviceHandle(), word)); }
unsigned CFluidControlDevice::GetDigout()
{
    return FluidRaisingRead<uint32_t>([&](uint32_t* v) { return FluidControl_GetDigout(GetDeviceHandle(), v); });
}
unsigned CFluidControlDevice::GetDigin()
{
    return FluidRaisingRead<uint32_t>([&](uint32_t* v) { return FluidControl_GetDigin(GetDeviceHandle(), v); });
}
void CFluidControlDevice::SetPWM(unsigned channel, unsigned value)
{
    family::Raising(FluidControl_SetPWM(GetDeviceHandle(), channel, value));
}
unsigned CFluidControlDevice::GetPWM(unsigned channel)
{
    return FluidRaisingRead<uint32_t>([&](uint32_t* v) { return FluidControl_GetPWM(GetDeviceHandle(), channel, v); });
}
void CFluidControlDevice::SetSingleValve(uint16_t valve, uint16_t state)
{
    family::Raising(FluidControl_SetSingleValve(GetDeviceHandle(), valve, state));
}
uint16_t CFluidControlDevice::GetSingleValve(uint16_t valve)
{
    return FluidRaisingRead<uint16_t>(
        [&](uint16_t* v) { return FluidControl_GetSingleValve(GetDeviceHandle(), valve, v); });
}
unsigned CFluidControlDevice::GetAdc(unsigned channel)
{
    return FluidRaisingRead<uint32_t>([&](uint32_t* v) { return FluidControl_GetAdc(GetDeviceHandle(), channel, v); });
}
int CFluidControlDevice::GetReferenceTemperature(unsigned channel)
{
    return FluidRaisingRead<int32_t>(
        [&](int32_t* v) { return FluidControl_GetReferenceTemperature(GetDeviceHandle(), channel, v); });
}
int CFluidControlDevice::GetThermocoupleTemperature(unsigned channel)
{
    return FluidRaisingRead<int32_t>(
        [&](int32_t* v) { return FluidControl_GetThermocoupleTemperature(GetDeviceHandle(), channel, v); });
}
void CFluidControlDevice::CalibrateThermocouple(unsigned channel)
{
    family::Raising(FluidControl_CalibrateThermocouple(GetDeviceHandle(), channel));
}
unsigned CFluidControlDevice::GetThermocoupleCalibration(unsigned channel)
{
    return FluidRaisingRead<uint32_t>(
        [&](uint32_t* v) { return FluidControl_GetThermocoupleCalibration(GetDeviceHandle(), channel, v); });
}
void CFluidControlDevice::SetThermocoupleNanovoltPerKelvin(unsigned channel, unsigned value)
{
    family::Raising(FluidControl_SetThermocoupleNanovoltPerKelvin(GetDeviceHandle(), channel, value));
}
unsigned CFluidControlDevice::GetThermocoupleNanovoltPerKelvin(unsigned channel)
{
    return FluidRaisingRead<uint32_t>(
        [&](uint32_t* v) { return FluidControl_GetThermocoupleNanovoltPerKelvin(GetDeviceHandle(), channel, v); });
}
