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

// The device's table. Values of the whole device, 32 bits: name, write
// command, read command.
#define FLUID_WHOLE_ROWS(X) X(Valve, 1, 129) X(Digout, 2, 130)
#define FLUID_WHOLE_READ_ROWS(X) X(Digin, 145)
// Values of one channel or valve: name, write command, read command, type
// read, type of the export's argument, type written, member type, member
// index type.
#define FLUID_CHANNEL_ROWS(X)                                                  \
    X(PWM, 3, 131, uint32_t, uint32_t, uint32_t, unsigned, unsigned)            \
    X(SingleValve, 4, 132, uint16_t, uint32_t, uint16_t, uint16_t, uint16_t)    \
    X(ThermocoupleNanovoltPerKelvin, 34, 162, uint32_t, uint32_t, uint32_t, unsigned, unsigned)
// Read-only values of one channel: name, read command, type read, member type.
#define FLUID_CHANNEL_READ_ROWS(X)                                                                  \
    X(Adc, 144, uint32_t, unsigned) X(ReferenceTemperature, 146, int32_t, int)                       \
    X(ThermocoupleTemperature, 147, int32_t, int) X(ThermocoupleCalibration, 161, uint32_t, unsigned)
// Commands of one channel that carry no data: name, command.
#define FLUID_CHANNEL_COMMAND_ROWS(X) X(CalibrateThermocouple, 33)

extern "C" {
#define FLUID_WHOLE_DECL(Name, SetCommand, GetCommand)                   \
    OVIKUSB_API uint32_t FluidControl_Set##Name(void* h, uint32_t value); \
    OVIKUSB_API uint32_t FluidControl_Get##Name(void* h, uint32_t* result);
#define FLUID_WHOLE_READ_DECL(Name, GetCommand) OVIKUSB_API uint32_t FluidControl_Get##Name(void* h, uint32_t* result);
#define FLUID_CHANNEL_DECL(Name, SetCommand, GetCommand, R, A, W, M, I)                     \
    OVIKUSB_API uint32_t FluidControl_Set##Name(void* h, uint32_t channel, A value); \
    OVIKUSB_API uint32_t FluidControl_Get##Name(void* h, uint32_t channel, R* result);
#define FLUID_CHANNEL_READ_DECL(Name, GetCommand, R, M) \
    OVIKUSB_API uint32_t FluidControl_Get##Name(void* h, uint32_t channel, R* result);
FLUID_WHOLE_ROWS(FLUID_WHOLE_DECL)
FLUID_WHOLE_READ_ROWS(FLUID_WHOLE_READ_DECL)
FLUID_CHANNEL_ROWS(FLUID_CHANNEL_DECL)
FLUID_CHANNEL_READ_ROWS(FLUID_CHANNEL_READ_DECL)
#define FLUID_CHANNEL_COMMAND_DECL(Name, Command) OVIKUSB_API uint32_t FluidControl_##Name(void* h, uint32_t channel);
FLUID_CHANNEL_COMMAND_ROWS(FLUID_CHANNEL_COMMAND_DECL)
#undef FLUID_CHANNEL_COMMAND_DECL
#undef FLUID_WHOLE_DECL
#undef FLUID_WHOLE_READ_DECL
#undef FLUID_CHANNEL_DECL
#undef FLUID_CHANNEL_READ_DECL
// No member: the temperature the thermocouple reads on its own.
OVIKUSB_API uint32_t FluidControl_GetThermocoupleTemperatureAbs(void* h, uint32_t channel, int32_t* result);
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

#define FLUID_WHOLE_MEMBERS(Name, SetCommand, GetCommand) \
    void Set##Name(unsigned value);                        \
    unsigned Get##Name();
#define FLUID_WHOLE_READ_MEMBERS(Name, GetCommand) unsigned Get##Name();
#define FLUID_CHANNEL_MEMBERS(Name, SetCommand, GetCommand, R, A, W, M, I) \
    void Set##Name(I channel, M value);                                     \
    M Get##Name(I channel);
#define FLUID_CHANNEL_READ_MEMBERS(Name, GetCommand, R, M) M Get##Name(unsigned channel);
    FLUID_WHOLE_ROWS(FLUID_WHOLE_MEMBERS)
    FLUID_WHOLE_READ_ROWS(FLUID_WHOLE_READ_MEMBERS)
    FLUID_CHANNEL_ROWS(FLUID_CHANNEL_MEMBERS)
#define FLUID_CHANNEL_COMMAND_MEMBERS(Name, Command) void Name(unsigned channel);
    FLUID_CHANNEL_READ_ROWS(FLUID_CHANNEL_READ_MEMBERS)
    FLUID_CHANNEL_COMMAND_ROWS(FLUID_CHANNEL_COMMAND_MEMBERS)
#undef FLUID_WHOLE_MEMBERS
#undef FLUID_WHOLE_READ_MEMBERS
#undef FLUID_CHANNEL_MEMBERS
#undef FLUID_CHANNEL_READ_MEMBERS
#undef FLUID_CHANNEL_COMMAND_MEMBERS

private:
    family::OwnedFunction<COvikBus_VoltageMode> VoltageMode;
};
