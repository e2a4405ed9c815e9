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

// The table of both instruments. One value of a pump, valve or channel (the
// index) or of the whole instrument: name, command, type read, type of the
// export's argument, type written, member type.
#define PRESSURE_SHARED_PUMP_ROWS(X)                                                                 \
    X(PumpSpeedUnit, 0x03, int32_t, int32_t, int32_t, int)                                             \
    X(PumpModeType, 0x04, ZEP_Pump_Mode_Type_Enum, ZEP_Pump_Mode_Type_Enum, int32_t, ZEP_Pump_Mode_Type_Enum)
#define TIROX_INDEXED_ROWS(X) PRESSURE_SHARED_PUMP_ROWS(X) X(ValveActive, 0x05, int32_t, int32_t, int32_t, int)
#define TIRAX_INDEXED_ROWS(X)                                                                        \
    X(PumpMaxSpeed, 0x02, uint16_t, uint32_t, uint16_t, uint16_t)                                      \
    PRESSURE_SHARED_PUMP_ROWS(X)                                                                       \
    X(PumpManualOnOff, 0x10, uint32_t, uint32_t, uint32_t, unsigned)                                   \
    X(PumpFastOnOff, 0x13, uint32_t, uint32_t, uint32_t, unsigned)                                     \
    X(PumpFastSpeed, 0x14, int16_t, int32_t, int16_t, short)                                           \
    X(UseBubble, 0x22, uint32_t, uint32_t, uint32_t, unsigned)
#define TIRAX_WHOLE_ROWS(X)                                                                          \
    X(PumpCouple, 0x05, uint32_t, uint32_t, uint32_t, unsigned)                                        \
    X(PumpEnableSpeedRatio, 0x06, uint32_t, uint32_t, uint32_t, unsigned)                              \
    X(PumpSpeedRatio, 0x12, int32_t, int32_t, int32_t, int)
// Two values of one channel or pump packed without a gap, same columns.
#define TIROX_PAIR_ROWS(X)                                                                           \
    X(AnalogVoltageRange, 0x20, uint16_t, uint32_t, uint16_t, unsigned short)                          \
    X(PressureRange, 0x21, int32_t, int32_t, int32_t, int)
#define TIRAX_PAIR_ROWS(X)                                                                           \
    X(PumpFunctionSpeeds, 0x11, int16_t, int32_t, int16_t, short)                                      \
    X(AnalogVoltages, 0x21, uint16_t, uint32_t, uint16_t, unsigned short)
// The controller's two-value operations on the whole device, packed without a
// gap: name, command, wire type of each value, member type of each value.
#define TIROX_OPERATION_PAIR_ROWS(X)                                                                  \
    X(LoadPressure, 0x06, int32_t, uint32_t, int, unsigned) X(FirePressurePulse, 0x08, int32_t, int32_t, int, int)
// Read-only 16-bit values: name, command.
#define PRESSURE_CHANNEL_READ_ROWS(X) X(AnalogVoltage, 0x31) X(DigitalIn, 0x32)
#define TIROX_INDEXED_READ_ROWS(X) PRESSURE_CHANNEL_READ_ROWS(X)
#define TIROX_WHOLE_READ_ROWS(X) X(SupplyVoltage, 0x30)
#define TIRAX_INDEXED_READ_ROWS(X) PRESSURE_CHANNEL_READ_ROWS(X)
#define TIRAX_WHOLE_READ_ROWS(X) X(SupplyVoltage, 0x30) X(BubbleState, 0x33)

// The pressure curves on the module bus: item = curve x 256 + offset.
// Arrays: name, offset, element type, type of the chunk's start field.
#define PRESSURE_CURVE_ARRAY_ROWS(X) \
    X(SetPressures, 101, int32_t, uint32_t) X(SetSteps, 102, int32_t, uint32_t) X(SetDurations, 103, int16_t, uint16_t)
// Single words written: name, offset, wire type.
#define PRESSURE_CURVE_WORD_ROWS(X) X(SetProgramSize, 104, uint16_t) X(SetRepeats, 105, uint32_t)

extern "C" {
#define PRESSURE_INDEXED_DECL(Prefix, Name, Command, R, A, W, M)                          \
    OVIKUSB_API uint32_t Prefix##_Get##Name(void* h, uint32_t index, R* result); \
    OVIKUSB_API uint32_t Prefix##_Set##Name(void* h, uint32_t index, A value);
#define PRESSURE_WHOLE_DECL(Prefix, Name, Command, R, A, W, M)              \
    OVIKUSB_API uint32_t Prefix##_Get##Name(void* h, R* result); \
    OVIKUSB_API uint32_t Prefix##_Set##Name(void* h, A value);
#define PRESSURE_PAIR_DECL(Prefix, Name, Command, R, A, W, M)                                      \
    OVIKUSB_API uint32_t Prefix##_Get##Name(void* h, uint32_t index, R* first, R* second); \
    OVIKUSB_API uint32_t Prefix##_Set##Name(void* h, uint32_t index, A first, A second);
#define PRESSURE_INDEXED_READ_DECL(Prefix, Name, Command) \
    OVIKUSB_API uint32_t Prefix##_Get##Name(void* h, uint32_t index, uint16_t* result);
#define PRESSURE_WHOLE_READ_DECL(Prefix, Name, Command) OVIKUSB_API uint32_t Prefix##_Get##Name(void* h, uint16_t* result);
#define PRESSURE_INDEXED_DECL_TIROX(...) PRESSURE_INDEXED_DECL(TIROX, __VA_ARGS__)
#define PRESSURE_PAIR_DECL_TIROX(...) PRESSURE_PAIR_DECL(TIROX, __VA_ARGS__)
#define PRESSURE_INDEXED_READ_DECL_TIROX(...) PRESSURE_INDEXED_READ_DECL(TIROX, __VA_ARGS__)
#define PRESSURE_WHOLE_READ_DECL_TIROX(...) PRESSURE_WHOLE_READ_DECL(TIROX, __VA_ARGS__)
#define PRESSURE_INDEXED_DECL_TIRAX(...) PRESSURE_INDEXED_DECL(TIRAX, __VA_ARGS__)
#define PRESSURE_WHOLE_DECL_TIRAX(...) PRESSURE_WHOLE_DECL(TIRAX, __VA_ARGS__)
#define PRESSURE_PAIR_DECL_TIRAX(...) PRESSURE_PAIR_DECL(TIRAX, __VA_ARGS__)
#define PRESSURE_INDEXED_READ_DECL_TIRAX(...) PRESSURE_INDEXED_READ_DECL(TIRAX, __VA_ARGS__)
#define PRESSURE_WHOLE_READ_DECL_TIRAX(...) PRESSURE_WHOLE_READ_DECL(TIRAX, __VA_ARGS__)
TIROX_INDEXED_ROWS(PRESSURE_INDEXED_DECL_TIROX)
TIROX_PAIR_ROWS(PRESSURE_PAIR_DECL_TIROX)
TIROX_INDEXED_READ_ROWS(PRESSURE_INDEXED_READ_DECL_TIROX)
TIROX_WHOLE_READ_ROWS(PRESSURE_WHOLE_READ_DECL_TIROX)
TIRAX_INDEXED_ROWS(PRESSURE_INDEXED_DECL_TIRAX)
TIRAX_WHOLE_ROWS(PRESSURE_WHOLE_DECL_TIRAX)
TIRAX_PAIR_ROWS(PRESSURE_PAIR_DECL_TIRAX)
TIRAX_INDEXED_READ_ROWS(PRESSURE_INDEXED_READ_DECL_TIRAX)
TIRAX_WHOLE_READ_ROWS(PRESSURE_WHOLE_READ_DECL_TIRAX)
#undef PRESSURE_INDEXED_DECL
#undef PRESSURE_WHOLE_DECL
#undef PRESSURE_PAIR_DECL
#undef PRESSURE_INDEXED_READ_DECL
#undef PRESSURE_WHOLE_READ_DECL
#undef PRESSURE_INDEXED_DECL_TIROX
#undef PRESSURE_PAIR_DECL_TIROX
#undef PRESSURE_INDEXED_READ_DECL_TIROX
#undef PRESSURE_WHOLE_READ_DECL_TIROX
#undef PRESSURE_INDEXED_DECL_TIRAX
#undef PRESSURE_WHOLE_DECL_TIRAX
#undef PRESSURE_PAIR_DECL_TIRAX
#undef PRESSURE_INDEXED_READ_DECL_TIRAX
#undef PRESSURE_WHOLE_READ_DECL_TIRAX

#define TIROX_OPERATION_PAIR_DECL(Name, Command, A, B, MA, MB) \
    OVIKUSB_API uint32_t TIROX_##Name(void* h, A first, B second);
TIROX_OPERATION_PAIR_ROWS(TIROX_OPERATION_PAIR_DECL)
#undef TIROX_OPERATION_PAIR_DECL
// The controller's other operations, each with a shape of its own.
OVIKUSB_API uint32_t TIROX_IsBusy(void* h, int16_t* first, int16_t* second);
OVIKUSB_API uint32_t TIROX_MeasureReservoir(void* h, int32_t* result);
OVIKUSB_API uint32_t TIROX_SetPressureOffset(void* h);

// Any parameter of any group: buffer and length go to the core unchanged.
OVIKUSB_API uint32_t TIRAX_GetParameter(void* h, uint32_t parameter, uint32_t index, void* buffer, uint32_t length);
OVIKUSB_API uint32_t TIRAX_SetParameter(void* h, uint32_t parameter, uint32_t index, const void* buffer,
                                        uint32_t length);

// Chunks of at most 10 values; nothing after the first chunk that fails, and
// nothing at all for a count of 0 or below (answer 0). The low byte of the
// curve counts; a curve of 32 or more has no item on the module (0xA010000D).
#define PRESSURE_CURVE_ARRAY_DECL(Name, Offset, E, P)                                                   \
    OVIKUSB_API uint32_t ProgramPressureCurve_##Name(void* h, uint8_t bus, uint8_t address, int curve, \
                                                     const E* values, int count);
// The value cut to the row's width.
#define PRESSURE_CURVE_WORD_DECL(Name, Offset, W) \
    OVIKUSB_API uint32_t ProgramPressureCurve_##Name(void* h, uint8_t bus, uint8_t address, int curve, uint32_t value);
PRESSURE_CURVE_ARRAY_ROWS(PRESSURE_CURVE_ARRAY_DECL)
PRESSURE_CURVE_WORD_ROWS(PRESSURE_CURVE_WORD_DECL)
#undef PRESSURE_CURVE_ARRAY_DECL
#undef PRESSURE_CURVE_WORD_DECL
OVIKUSB_API uint32_t ProgramPressureCurve_GetRepeats(void* h, uint8_t bus, uint8_t address, int curve,
                                                     uint32_t* result, uint32_t* received);
}

// The members of one instrument's rows.
#define PRESSURE_INDEXED_MEMBERS(Name, Command, R, A, W, M) \
    M Get##Name(uint16_t index);                             \
    void Set##Name(uint16_t index, M value);
#define PRESSURE_WHOLE_MEMBERS(Name, Command, R, A, W, M) \
    M Get##Name();                                         \
    void Set##Name(M value);
#define PRESSURE_PAIR_MEMBERS(Name, Command, R, A, W, M)  \
    void Get##Name(uint16_t index, M& first, M& second); \
    void Set##Name(uint16_t index, M first, M second);
#define PRESSURE_INDEXED_READ_MEMBERS(Name, Command) uint16_t Get##Name(uint16_t index);
#define PRESSURE_WHOLE_READ_MEMBERS(Name, Command) uint16_t Get##Name();

class OVIKUSB_API CTIROXFunction : public COvikUsbFunction {
public:
    explicit CTIROXFunction(COvikUsb* owner) : COvikUsbFunction(owner) {}
    ~CTIROXFunction() override;

#define TIROX_OPERATION_PAIR_MEMBER(Name, Command, A, B, MA, MB) void Name(MA first, MB second);
    TIROX_OPERATION_PAIR_ROWS(TIROX_OPERATION_PAIR_MEMBER)
#undef TIROX_OPERATION_PAIR_MEMBER
    void SetPressureOffset();
    int MeasureReservoir();
    void IsBusy(short& first, short& second);
    TIROX_INDEXED_ROWS(PRESSURE_INDEXED_MEMBERS)
    TIROX_PAIR_ROWS(PRESSURE_PAIR_MEMBERS)
    TIROX_INDEXED_READ_ROWS(PRESSURE_INDEXED_READ_MEMBERS)
    TIROX_WHOLE_READ_ROWS(PRESSURE_WHOLE_READ_MEMBERS)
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

    TIRAX_INDEXED_ROWS(PRESSURE_INDEXED_MEMBERS)
    TIRAX_WHOLE_ROWS(PRESSURE_WHOLE_MEMBERS)
    TIRAX_PAIR_ROWS(PRESSURE_PAIR_MEMBERS)
    TIRAX_INDEXED_READ_ROWS(PRESSURE_INDEXED_READ_MEMBERS)
    TIRAX_WHOLE_READ_ROWS(PRESSURE_WHOLE_READ_MEMBERS)
};
#undef PRESSURE_INDEXED_MEMBERS
#undef PRESSURE_WHOLE_MEMBERS
#undef PRESSURE_PAIR_MEMBERS
#undef PRESSURE_INDEXED_READ_MEMBERS
#undef PRESSURE_WHOLE_READ_MEMBERS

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
