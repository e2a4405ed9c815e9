#pragma once
// The pipette pressure controller (kind 43), the pump system (kind 29) and its
// peristaltic pump device (kind 34), and the pressure curves a sensor module
// on a module bus holds.
//
// The controller and the pump system speak command requests 0x4A, group 0x12
// and 0x0C in the value's high byte; pump, valve and channel go in the index
// (low 16 bits). Their function objects' members are checked: the status goes
// to the owning device's ThrowCUsbExceptionOnError.
//
// A pressure curve's items are sensor items curve × 256 + 101 to 105; its
// arrays go in chunks of at most 10 values, each led by its start position.

#include "usblib/OvikUsb.h"
#include "usblib/OvikUsbExport.h"
#include "usblib/OvikUsbFunction.h"
#include "usblib/families/FamilyConventions.h"
#include "usblib/families/OvikBus.h"
#include "usblib/families/OvulexDevice.h"

#include <cstdint>

// The pump mode of the controller's firmware, passed through unchanged.
enum ZEP_Pump_Mode_Type_Enum : int32_t {};

extern "C" {
OVIKUSB_API uint32_t TIROX_GetPumpSpeedUnit(void* h, uint32_t pump, int32_t* result);
OVIKUSB_API uint32_t TIROX_SetPumpSpeedUnit(void* h, uint32_t pump, int32_t unit);
OVIKUSB_API uint32_t TIROX_GetPumpModeType(void* h, uint32_t pump, ZEP_Pump_Mode_Type_Enum* result);
OVIKUSB_API uint32_t TIROX_SetPumpModeType(void* h, uint32_t pump, ZEP_Pump_Mode_Type_Enum mode);
OVIKUSB_API uint32_t TIROX_GetValveActive(void* h, uint32_t valve, int32_t* result);
OVIKUSB_API uint32_t TIROX_SetValveActive(void* h, uint32_t valve, int32_t active);
OVIKUSB_API uint32_t TIROX_LoadPressure(void* h, int32_t first, uint32_t second);
OVIKUSB_API uint32_t TIROX_IsBusy(void* h, int16_t* first, int16_t* second);
OVIKUSB_API uint32_t TIROX_FirePressurePulse(void* h, int32_t first, int32_t second);
OVIKUSB_API uint32_t TIROX_MeasureReservoir(void* h, int32_t* result);
OVIKUSB_API uint32_t TIROX_GetAnalogVoltageRange(void* h, uint32_t channel, uint16_t* first, uint16_t* second);
OVIKUSB_API uint32_t TIROX_SetAnalogVoltageRange(void* h, uint32_t channel, uint32_t first, uint32_t second);
OVIKUSB_API uint32_t TIROX_GetPressureRange(void* h, uint32_t channel, int32_t* first, int32_t* second);
OVIKUSB_API uint32_t TIROX_SetPressureRange(void* h, uint32_t channel, int32_t first, int32_t second);
OVIKUSB_API uint32_t TIROX_GetSupplyVoltage(void* h, uint16_t* result);
OVIKUSB_API uint32_t TIROX_GetAnalogVoltage(void* h, uint32_t channel, uint16_t* result);
OVIKUSB_API uint32_t TIROX_GetDigitalIn(void* h, uint32_t channel, uint16_t* result);
OVIKUSB_API uint32_t TIROX_SetPressureOffset(void* h);

// Any parameter of any group: buffer and length go to the core unchanged.
OVIKUSB_API uint32_t TIRAX_GetParameter(void* h, uint32_t parameter, uint32_t index, void* buffer, uint32_t length);
OVIKUSB_API uint32_t TIRAX_SetParameter(void* h, uint32_t parameter, uint32_t index, const void* buffer,
                                        uint32_t length);
OVIKUSB_API uint32_t TIRAX_GetPumpMaxSpeed(void* h, uint32_t pump, uint16_t* result);
OVIKUSB_API uint32_t TIRAX_SetPumpMaxSpeed(void* h, uint32_t pump, uint32_t speed);
OVIKUSB_API uint32_t TIRAX_GetPumpSpeedUnit(void* h, uint32_t pump, int32_t* result);
OVIKUSB_API uint32_t TIRAX_SetPumpSpeedUnit(void* h, uint32_t pump, int32_t unit);
OVIKUSB_API uint32_t TIRAX_GetPumpModeType(void* h, uint32_t pump, ZEP_Pump_Mode_Type_Enum* result);
OVIKUSB_API uint32_t TIRAX_SetPumpModeType(void* h, uint32_t pump, ZEP_Pump_Mode_Type_Enum mode);
OVIKUSB_API uint32_t TIRAX_GetPumpCouple(void* h, uint32_t* result);
OVIKUSB_API uint32_t TIRAX_SetPumpCouple(void* h, uint32_t couple);
OVIKUSB_API uint32_t TIRAX_GetPumpEnableSpeedRatio(void* h, uint32_t* result);
OVIKUSB_API uint32_t TIRAX_SetPumpEnableSpeedRatio(void* h, uint32_t enable);
OVIKUSB_API uint32_t TIRAX_GetPumpManualOnOff(void* h, uint32_t pump, uint32_t* result);
OVIKUSB_API uint32_t TIRAX_SetPumpManualOnOff(void* h, uint32_t pump, uint32_t on);
OVIKUSB_API uint32_t TIRAX_GetPumpFunctionSpeeds(void* h, uint32_t pump, int16_t* first, int16_t* second);
OVIKUSB_API uint32_t TIRAX_SetPumpFunctionSpeeds(void* h, uint32_t pump, int32_t first, int32_t second);
OVIKUSB_API uint32_t TIRAX_GetPumpSpeedRatio(void* h, int32_t* result);
OVIKUSB_API uint32_t TIRAX_SetPumpSpeedRatio(void* h, int32_t ratio);
OVIKUSB_API uint32_t TIRAX_GetPumpFastOnOff(void* h, uint32_t pump, uint32_t* result);
OVIKUSB_API uint32_t TIRAX_SetPumpFastOnOff(void* h, uint32_t pump, uint32_t on);
OVIKUSB_API uint32_t TIRAX_GetPumpFastSpeed(void* h, uint32_t pump, int16_t* result);
OVIKUSB_API uint32_t TIRAX_SetPumpFastSpeed(void* h, uint32_t pump, int32_t speed);
OVIKUSB_API uint32_t TIRAX_GetAnalogVoltages(void* h, uint32_t channel, uint16_t* first, uint16_t* second);
OVIKUSB_API uint32_t TIRAX_SetAnalogVoltages(void* h, uint32_t channel, uint32_t first, uint32_t second);
OVIKUSB_API uint32_t TIRAX_GetUseBubble(void* h, uint32_t channel, uint32_t* result);
OVIKUSB_API uint32_t TIRAX_SetUseBubble(void* h, uint32_t channel, uint32_t use);
OVIKUSB_API uint32_t TIRAX_GetSupplyVoltage(void* h, uint16_t* result);
OVIKUSB_API uint32_t TIRAX_GetAnalogVoltage(void* h, uint32_t channel, uint16_t* result);
OVIKUSB_API uint32_t TIRAX_GetDigitalIn(void* h, uint32_t channel, uint16_t* result);
OVIKUSB_API uint32_t TIRAX_GetBubbleState(void* h, uint16_t* result);

// Chunks of at most 10 values; nothing after the first chunk that fails, and
// nothing at all for a count of 0 or below (answer 0). The low byte of the
// curve counts; a curve of 32 or more has no item on the module (0xA010000D).
OVIKUSB_API uint32_t ProgramPressureCurve_SetPressures(void* h, uint8_t bus, uint8_t address, int curve,
                                                       const int32_t* values, int count);
OVIKUSB_API uint32_t ProgramPressureCurve_SetSteps(void* h, uint8_t bus, uint8_t address, int curve,
                                                   const int32_t* values, int count);
OVIKUSB_API uint32_t ProgramPressureCurve_SetDurations(void* h, uint8_t bus, uint8_t address, int curve,
                                                       const int16_t* values, int count);
OVIKUSB_API uint32_t ProgramPressureCurve_SetProgramSize(void* h, uint8_t bus, uint8_t address, int curve,
                                                         uint32_t size);
OVIKUSB_API uint32_t ProgramPressureCurve_SetRepeats(void* h, uint8_t bus, uint8_t address, int curve,
                                                     uint32_t repeats);
OVIKUSB_API uint32_t ProgramPressureCurve_GetRepeats(void* h, uint8_t bus, uint8_t address, int curve,
                                                     uint32_t* result, uint32_t* received);
}

class OVIKUSB_API CTIROXFunction : public COvikUsbFunction {
public:
    explicit CTIROXFunction(COvikUsb* owner) : COvikUsbFunction(owner) {}
    ~CTIROXFunction() override;

    void FirePressurePulse(int first, int second);
    void LoadPressure(int first, unsigned second);
    void SetPressureOffset();
    int MeasureReservoir();
    void IsBusy(short& first, short& second);
    int GetPumpSpeedUnit(uint16_t pump);
    void SetPumpSpeedUnit(uint16_t pump, int unit);
    ZEP_Pump_Mode_Type_Enum GetPumpModeType(uint16_t pump);
    void SetPumpModeType(uint16_t pump, ZEP_Pump_Mode_Type_Enum mode);
    int GetValveActive(uint16_t valve);
    void SetValveActive(uint16_t valve, int active);
    void GetPressureRange(uint16_t channel, int& first, int& second);
    void SetPressureRange(uint16_t channel, int first, int second);
    void GetAnalogVoltageRange(uint16_t channel, unsigned short& first, unsigned short& second);
    void SetAnalogVoltageRange(uint16_t channel, unsigned short first, unsigned short second);
    uint16_t GetAnalogVoltage(uint16_t channel);
    uint16_t GetDigitalIn(uint16_t channel);
    uint16_t GetSupplyVoltage();
};

// Owns only function objects: a copy gets its own, bound to the copy.
class OVIKUSB_API CTIROXDevice : public COvikUsb {
public:
    CTIROXDevice();
    CTIROXDevice(const CTIROXDevice& other);
    CTIROXDevice& operator=(const CTIROXDevice&) = delete;
    ~CTIROXDevice() override;

    DeviceEnum GetDeviceEnum() override;
    CTIROXFunction* GetTIROXFunction() const { return Function.Get(); }
    COvikBus* GetOvikBus() const { return Bus.Get(); }
    COvikBus_MotorControl* GetOvikBus_MotorControl() const { return Motor.Get(); }
    COvikBus_Sensor* GetOvikBus_Sensor() const { return Sensor.Get(); }

private:
    // Made in this order and, as members, gone in the reverse one.
    family::OwnedFunction<CTIROXFunction> Function;
    family::OwnedFunction<COvikBus> Bus;
    family::OwnedFunction<COvikBus_MotorControl> Motor;
    family::OwnedFunction<COvikBus_Sensor> Sensor;
};

class OVIKUSB_API CTIRAX_Function : public COvikUsbFunction {
public:
    explicit CTIRAX_Function(COvikUsb* owner) : COvikUsbFunction(owner) {}
    ~CTIRAX_Function() override;

    uint16_t GetPumpMaxSpeed(uint16_t pump);
    void SetPumpMaxSpeed(uint16_t pump, uint16_t speed);
    int GetPumpSpeedUnit(uint16_t pump);
    void SetPumpSpeedUnit(uint16_t pump, int unit);
    ZEP_Pump_Mode_Type_Enum GetPumpModeType(uint16_t pump);
    void SetPumpModeType(uint16_t pump, ZEP_Pump_Mode_Type_Enum mode);
    unsigned GetPumpCouple();
    void SetPumpCouple(unsigned couple);
    unsigned GetPumpEnableSpeedRatio();
    void SetPumpEnableSpeedRatio(unsigned enable);
    unsigned GetPumpManualOnOff(uint16_t pump);
    void SetPumpManualOnOff(uint16_t pump, unsigned on);
    void GetPumpFunctionSpeeds(uint16_t pump, short& first, short& second);
    void SetPumpFunctionSpeeds(uint16_t pump, short first, short second);
    int GetPumpSpeedRatio();
    void SetPumpSpeedRatio(int ratio);
    unsigned GetPumpFastOnOff(uint16_t pump);
    void SetPumpFastOnOff(uint16_t pump, unsigned on);
    short GetPumpFastSpeed(uint16_t pump);
    void SetPumpFastSpeed(uint16_t pump, short speed);
    void GetAnalogVoltages(uint16_t channel, unsigned short& first, unsigned short& second);
    void SetAnalogVoltages(uint16_t channel, unsigned short first, unsigned short second);
    unsigned GetUseBubble(uint16_t channel);
    void SetUseBubble(uint16_t channel, unsigned use);
    uint16_t GetSupplyVoltage();
    uint16_t GetBubbleState();
    uint16_t GetAnalogVoltage(uint16_t channel);
    uint16_t GetDigitalIn(uint16_t channel);
};

// Owns only function objects: a copy gets its own, bound to the copy.
class OVIKUSB_API CTIRAX_Device : public COvikUsb {
public:
    CTIRAX_Device();
    CTIRAX_Device(const CTIRAX_Device& other);
    CTIRAX_Device& operator=(const CTIRAX_Device&) = delete;
    ~CTIRAX_Device() override;

    DeviceEnum GetDeviceEnum() override;
    CTIRAX_Function* GetTIRAX_Function() const { return Function.Get(); }
    COvikBus* GetOvikBus() const { return Bus.Get(); }
    COvikBus_MotorControl* GetOvikBus_MotorControl() const { return Motor.Get(); }
    COvikBus_Sensor* GetOvikBus_Sensor() const { return Sensor.Get(); }

private:
    family::OwnedFunction<CTIRAX_Function> Function;
    family::OwnedFunction<COvikBus> Bus;
    family::OwnedFunction<COvikBus_MotorControl> Motor;
    family::OwnedFunction<COvikBus_Sensor> Sensor;
};

// The TIRAX instrument as an automated instrument: the base device's
// motion, parameters and supervision under the TIRAX kind. It owns a poll
// loop: copies are not offered.
class OVIKUSB_API CTIRAXDevice : public COvulexDevice {
public:
    CTIRAXDevice();
    ~CTIRAXDevice() override;
    DeviceEnum GetDeviceEnum() override;
};

// Not part of the library's interface: it has no operation of its own.
class CPeristaliticPumpDevice : public COvikUsb {
public:
    CPeristaliticPumpDevice();
    CPeristaliticPumpDevice(const CPeristaliticPumpDevice& other);
    CPeristaliticPumpDevice& operator=(const CPeristaliticPumpDevice&) = delete;
    ~CPeristaliticPumpDevice() override;
    DeviceEnum GetDeviceEnum() override;

private:
    family::OwnedFunction<COvikBus_MotorControl> Motor;
};

// Made by the user with the device whose module bus holds the sensor module.
class OVIKUSB_API CProgramPressureCurve : public COvikUsbFunction {
public:
    explicit CProgramPressureCurve(COvikUsb* owner) : COvikUsbFunction(owner) {}
    ~CProgramPressureCurve() override;

    // Pressures, steps and durations of `count` steps each, then the program
    // size; with exceptions on it stops at the first step that fails.
    void Program(uint8_t bus, uint8_t address, int curve, const int* pressures, const int* steps,
                 const short* durations, int count);
    void SetRepeats(uint8_t bus, uint8_t address, int curve, unsigned repeats);
    unsigned GetRepeats(uint8_t bus, uint8_t address, int curve);
};
