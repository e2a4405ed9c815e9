#pragma once
// The fluid control device: valves, PWM and digital outputs, ADC and digital
// inputs and thermocouples, each one vendor request 0x31 whose value is the
// command number (a read's has bit 7 set) and whose index is the low 16 bits
// of the channel or valve. The PID temperature controllers answer the
// thermocouple commands too and reach them through these exports.
//
// Every member of the class raises a failure at once, whatever the device's
// exception switch, and leaves the last status as it was.

#include "usblib/OvikUsb.h"
#include "usblib/OvikUsbExport.h"
#include "usblib/families/FamilyConventions.h"
#include "usblib/families/OvikBus.h"

#include <cstdint>

extern "C" {
OVIKUSB_API uint32_t FluidControl_SetValve(void* h, uint32_t valves);
OVIKUSB_API uint32_t FluidControl_GetValve(void* h, uint32_t* result);
OVIKUSB_API uint32_t FluidControl_SetDigout(void* h, uint32_t word);
OVIKUSB_API uint32_t FluidControl_GetDigout(void* h, uint32_t* result);
OVIKUSB_API uint32_t FluidControl_SetPWM(void* h, uint32_t channel, uint32_t value);
OVIKUSB_API uint32_t FluidControl_GetPWM(void* h, uint32_t channel, uint32_t* result);
OVIKUSB_API uint32_t FluidControl_SetSingleValve(void* h, uint32_t valve, uint32_t state);
OVIKUSB_API uint32_t FluidControl_GetSingleValve(void* h, uint32_t valve, uint16_t* result);
OVIKUSB_API uint32_t FluidControl_GetAdc(void* h, uint32_t channel, uint32_t* result);
OVIKUSB_API uint32_t FluidControl_GetDigin(void* h, uint32_t* result);
OVIKUSB_API uint32_t FluidControl_GetReferenceTemperature(void* h, uint32_t channel, int32_t* result);
OVIKUSB_API uint32_t FluidControl_GetThermocoupleTemperature(void* h, uint32_t channel, int32_t* result);
OVIKUSB_API uint32_t FluidControl_GetThermocoupleTemperatureAbs(void* h, uint32_t channel, int32_t* result);
OVIKUSB_API uint32_t FluidControl_CalibrateThermocouple(void* h, uint32_t channel);
OVIKUSB_API uint32_t FluidControl_GetThermocoupleCalibration(void* h, uint32_t channel, uint32_t* result);
OVIKUSB_API uint32_t FluidControl_SetThermocoupleNanovoltPerKelvin(void* h, uint32_t channel, uint32_t value);
OVIKUSB_API uint32_t FluidControl_GetThermocoupleNanovoltPerKelvin(void* h, uint32_t channel, uint32_t* result);
}

// Owns only its voltage-mode function object: a copy gets its own.
class OVIKUSB_API CFluidControlDevice : public COvikUsb {
public:
    CFluidControlDevice();
    CFluidControlDevice(const CFluidControlDevice& other);
    CFluidControlDevice& operator=(const CFluidControlDevice&) = delete;
    ~CFluidControlDevice() override;

    DeviceEnum GetDeviceEnum() override;
    COvikBus_VoltageMode* GetOvikBus_VoltageMode() const { return VoltageMode.Get(); }

    void SetValve(unsigned valves);
    unsigned GetValve();
    void SetDigout(unsigned word);
    unsigned GetDigout();
    unsigned GetDigin();
    void SetPWM(unsigned channel, unsigned value);
    unsigned GetPWM(unsigned channel);
    void SetSingleValve(uint16_t valve, uint16_t state);
    uint16_t GetSingleValve(uint16_t valve);
    unsigned GetAdc(unsigned channel);
    int GetReferenceTemperature(unsigned channel);
    int GetThermocoupleTemperature(unsigned channel);
    void CalibrateThermocouple(unsigned channel);
    unsigned GetThermocoupleCalibration(unsigned channel);
    void SetThermocoupleNanovoltPerKelvin(unsigned channel, unsigned value);
    unsigned GetThermocoupleNanovoltPerKelvin(unsigned channel);

private:
    family::OwnedFunction<COvikBus_VoltageMode> VoltageMode;
};
