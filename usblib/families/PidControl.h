#pragma once
// The multi-channel PID temperature controllers. The loops run in the
// controller's firmware; the library only sets and reads its parameters,
// bounds and readings, each one vendor request 0x28 whose value is the command
// number and whose index is the low 16 bits of the channel (0 for device-wide
// quantities). A read's number is its write's with bit 7 set; a parameter's
// minimum, maximum and decimal-point position are read with the read number
// + 16, + 32 and + 48. Values pass in the controller's own scaling, unchecked.
//
// Most members raise a failure at once, whatever the exception switch; the
// readings a caller polls (value, heater state, channel counts, thermocouple)
// are checked instead, so a poll with exceptions off sees the last status.

#include "usblib/OvikUsb.h"
#include "usblib/OvikUsbExport.h"

#include <cstdint>
#include <string>

// Codes of the controller's firmware, passed through unchanged.
enum KelvoDeviceTypeEnum : int32_t {};
enum KelvoSensorTypeEnum : int32_t {};

// Per-channel parameters: name, write number, read number.
#define PIDCONTROL_PARAMETER_ROWS(X) \
    X(Setpoint, 16, 144)             \
    X(Device, 17, 145)               \
    X(OnOff, 18, 146)                \
    X(Calibration, 19, 147)          \
    X(P, 24, 152)                    \
    X(I, 25, 153)                    \
    X(D, 26, 154)                    \
    X(MaxP, 27, 155)                 \
    X(HeaterLimit, 80, 208)          \
    X(EnableHeaterLimit, 81, 209)    \
    X(EnableThermocouple, 82, 210)   \
    X(SensorType, 83, 211)

// Parameters with bounds: the spelling of their bound reads, read number.
#define PIDCONTROL_BOUND_ROWS(X) \
    X(Setpoint, 144)             \
    X(Calibration, 147)          \
    X(P, 152)                    \
    X(I, 153)                    \
    X(D, 154)                    \
    X(Maxp, 155)

// Per-channel readings: name, read number.
#define PIDCONTROL_READING_ROWS(X) \
    X(Value, 131)                  \
    X(Volti, 134)                  \
    X(ValueHires, 136)             \
    X(HeaterTemp, 137)             \
    X(ResX, 240)                   \
    X(ResS, 241)                   \
    X(Res1, 242)                   \
    X(Res2, 243)                   \
    X(PwrSet, 244)                 \
    X(PwrOut, 245)                 \
    X(Duty, 246)                   \
    X(UOut, 247)                   \
    X(IOut, 248)                   \
    X(ROut, 249)                   \
    X(POut, 250)                   \
    X(Current, 251)

extern "C" {
#define PIDCONTROL_PARAMETER_EXPORTS(Name, Write, Read)                                           \
    OVIKUSB_API uint32_t PidControl_Get##Name(void* h, uint32_t channel, int32_t* result); \
    OVIKUSB_API uint32_t PidControl_Set##Name(void* h, uint32_t channel, int32_t value);
PIDCONTROL_PARAMETER_ROWS(PIDCONTROL_PARAMETER_EXPORTS)
#undef PIDCONTROL_PARAMETER_EXPORTS
#define PIDCONTROL_BOUND_EXPORTS(Name, Read)                                                        \
    OVIKUSB_API uint32_t PidControl_Get##Name##Min(void* h, uint32_t channel, int32_t* result); \
    OVIKUSB_API uint32_t PidControl_Get##Name##Max(void* h, uint32_t channel, int32_t* result); \
    OVIKUSB_API uint32_t PidControl_Get##Name##Decp(void* h, uint32_t channel, int32_t* result);
PIDCONTROL_BOUND_ROWS(PIDCONTROL_BOUND_EXPORTS)
#undef PIDCONTROL_BOUND_EXPORTS
#define PIDCONTROL_READING_EXPORTS(Name, Read) \
    OVIKUSB_API uint32_t PidControl_Get##Name(void* h, uint32_t channel, int32_t* result);
PIDCONTROL_READING_ROWS(PIDCONTROL_READING_EXPORTS)
#undef PIDCONTROL_READING_EXPORTS
OVIKUSB_API uint32_t PidControl_GetBoardTemp(void* h, int32_t* result);
OVIKUSB_API uint32_t PidControl_GetNumDevices(void* h, int32_t* result);
OVIKUSB_API uint32_t PidControl_GetHasThermocouple(void* h, int32_t* result);
OVIKUSB_API uint32_t PidControl_GetDeviceType(void* h, int32_t* result);
OVIKUSB_API uint32_t PidControl_SetDeviceType(void* h, int32_t type);
OVIKUSB_API uint32_t PidControl_GetNumControlChannels(void* h, uint32_t* result);
OVIKUSB_API uint32_t PidControl_SetNumControlChannels(void* h, uint32_t count);
OVIKUSB_API uint32_t PidControl_GetNumMeasureChannels(void* h, uint32_t* result);
OVIKUSB_API uint32_t PidControl_SetNumMeasureChannels(void* h, uint32_t count);
// The 24 bytes of the name as they come.
OVIKUSB_API uint32_t PidControl_GetDevname(void* h, uint32_t channel, char* buffer);
// The text's characters and its terminating zero byte.
OVIKUSB_API uint32_t PidControl_SetDevname(void* h, uint32_t channel, const char* text);
// At most 3 characters and a zero byte into a buffer of 4.
OVIKUSB_API uint32_t PidControl_GetUnit(void* h, uint32_t channel, char* buffer);
// Commands without data whose argument rides in the index (its low 16 bits):
// name, command.
#define PIDCONTROL_INDEX_COMMAND_ROWS(X) X(SetDeviceDefault, 32) X(SetChannelDefault, 33)
#define PIDCONTROL_INDEX_COMMAND_DECL(Name, Command) OVIKUSB_API uint32_t PidControl_##Name(void* h, uint32_t index);
PIDCONTROL_INDEX_COMMAND_ROWS(PIDCONTROL_INDEX_COMMAND_DECL)
#undef PIDCONTROL_INDEX_COMMAND_DECL
OVIKUSB_API uint32_t PidControl_FactoryReset(void* h);
}

class OVIKUSB_API CPIDControlDevice : public COvikUsb {
public:
    CPIDControlDevice();
    CPIDControlDevice(const CPIDControlDevice&) = default;
    ~CPIDControlDevice() override;

    int GetSetpoint(unsigned channel);
    int GetDevice(unsigned channel);
    int GetOnOff(unsigned channel);
    int GetCalibration(unsigned channel);
    int GetP(unsigned channel);
    int GetI(unsigned channel);
    int GetD(unsigned channel);
    int GetMaxP(unsigned channel);
    int GetHeaterLimit(unsigned channel);
#define PIDCONTROL_BOUND_MEMBERS(Name, Read) \
    int Get##Name##Min(unsigned channel);    \
    int Get##Name##Max(unsigned channel);    \
    int Get##Name##Decp(unsigned channel);
    PIDCONTROL_BOUND_ROWS(PIDCONTROL_BOUND_MEMBERS)
#undef PIDCONTROL_BOUND_MEMBERS
#define PIDCONTROL_READING_MEMBERS(Name, Read) int Get##Name(unsigned channel);
    PIDCONTROL_READING_ROWS(PIDCONTROL_READING_MEMBERS)
#undef PIDCONTROL_READING_MEMBERS
    KelvoSensorTypeEnum GetSensorType(unsigned channel);
    bool GetEnableHeaterLimit(unsigned channel);
    bool GetEnableThermocouple(unsigned channel);
    std::string GetDevname(unsigned channel);
    std::string GetUnit(unsigned channel);
    int GetBoardTemp();
    int GetNumDevices();
    KelvoDeviceTypeEnum GetDeviceType();
    bool GetHasThermocouple();
    unsigned GetNumControlChannels();
    unsigned GetNumMeasureChannels();

    void SetSetpoint(unsigned channel, int value);
    void SetDevice(unsigned channel, int value);
    void SetCalibration(unsigned channel, int value);
    void SetP(unsigned channel, int value);
    void SetI(unsigned channel, int value);
    void SetD(unsigned channel, int value);
    void SetMaxP(unsigned channel, int value);
    void SetHeaterLimit(unsigned channel, int value);
    void SetOnOff(unsigned channel, bool on);
    void SetEnableHeaterLimit(unsigned channel, bool enable);
    void SetEnableThermocouple(unsigned channel, bool enable);
    void SetSensorType(unsigned channel, KelvoSensorTypeEnum type);
    void SetDevname(unsigned channel, const std::string& name);
    void SetDeviceType(KelvoDeviceTypeEnum type);
    void SetNumControlChannels(unsigned count);
    void SetNumMeasureChannels(unsigned count);
    void FactoryReset();

    // Through the fluid-control thermocouple commands, which the controllers answer.
    void CalibrateThermocouple(unsigned channel);
    int GetThermocoupleCalibration(unsigned channel);
    unsigned GetThermocoupleNanovoltPerKelvin(unsigned channel);
    void SetThermocoupleNanovoltPerKelvin(unsigned channel, unsigned value);
    int GetThermocoupleReferenceTemp(unsigned channel);
    int GetThermocoupleTemp(unsigned channel);
    int GetThermocoupleTempAbs(unsigned channel);
};

class OVIKUSB_API CHELVODevice : public CPIDControlDevice {
public:
    CHELVODevice();
    CHELVODevice(const CHELVODevice&) = default;
    ~CHELVODevice() override;
    DeviceEnum GetDeviceEnum() override;
};

class OVIKUSB_API CKELVODevice : public CPIDControlDevice {
public:
    CKELVODevice();
    CKELVODevice(const CKELVODevice&) = default;
    ~CKELVODevice() override;
    DeviceEnum GetDeviceEnum() override;
};
