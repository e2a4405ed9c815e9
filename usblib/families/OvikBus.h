#pragma once
// The module bus behind an instrument's USB controller: motor controllers,
// sensor modules, temperature sensors, voltage-mode outputs and extension
// boards, each reached by one vendor request 0x66 whose value and index pack
// the bus (0-7), module address (0-31), axis or channel (0-3) and either an
// item (kind and 13-bit number: the long form) or a command code (multiples of
// 8 up to 112, with a payload of at most 7 bytes: the short form).
//
// Addressing outside those ranges would land in a neighbouring field and reach
// another module, bus or motor, so it is refused with 0xA010000D before
// anything is sent; so is a command with bit 3 set (8, 24, ... 104) on axis 2
// or 3, which the value cannot carry. A buffer without length, a length
// without buffer or an array whose byte length does not fit gives 0xE0100300.
//
// The function objects hold only their owner: all addressing comes with each
// call, so copies are plain copies. Their members are checked: the status
// goes to the owner's ThrowCUsbExceptionOnError.

#include "usblib/OvikUsbExport.h"
#include "usblib/OvikUsbFunction.h"
#include "usblib/families/OvikBusTable.h"

#include <cstdint>

// Codes of the module's firmware, passed through unchanged.
enum OvulexCurrentModeEnum : int {};
enum VezovAvirAdcModeEnum : int {};

extern "C" {
// Generic transactions.
OVIKUSB_API uint32_t OvikBus_GetUsb(void* h, uint8_t kind, uint16_t item, uint8_t bus, uint8_t address,
                                    uint8_t axis, void* buffer, int length, uint32_t* received);
OVIKUSB_API uint32_t OvikBus_SetUsb(void* h, uint8_t kind, uint16_t item, uint8_t bus, uint8_t address,
                                    uint8_t axis, const void* buffer, int length);
#define OVIKBUS_GENERIC_ITEM(Name)                                                                               \
    OVIKUSB_API uint32_t OvikBus_Get##Name(void* h, uint16_t item, uint8_t bus, uint8_t address, uint8_t axis,  \
                                           void* buffer, int length);                                          \
    OVIKUSB_API uint32_t OvikBus_Set##Name(void* h, uint16_t item, uint8_t bus, uint8_t address, uint8_t axis,  \
                                           const void* buffer, int length);
OVIKBUS_GENERIC_ITEM(Parameter)
OVIKBUS_GENERIC_ITEM(ParameterEeprom)
OVIKBUS_GENERIC_ITEM(TempSensor)
OVIKBUS_GENERIC_ITEM(Extension)
OVIKBUS_GENERIC_ITEM(ParameterChannel)
OVIKBUS_GENERIC_ITEM(ParameterEepromChannel)
#undef OVIKBUS_GENERIC_ITEM
OVIKUSB_API uint32_t OvikBus_GetSensor(void* h, uint16_t item, uint8_t bus, uint8_t address, uint8_t axis,
                                       void* buffer, int length, uint32_t* received);
OVIKUSB_API uint32_t OvikBus_SetSensor(void* h, uint16_t item, uint8_t bus, uint8_t address, uint8_t axis,
                                       const void* buffer, int length);
OVIKUSB_API uint32_t OvikBus_GetXELORExtension(void* h, uint16_t item, uint8_t bus, uint8_t address, uint8_t axis,
                                               void* buffer, int length, uint32_t* received);
OVIKUSB_API uint32_t OvikBus_SetXELORExtension(void* h, uint16_t item, uint8_t bus, uint8_t address, uint8_t axis,
                                               const void* buffer, int length);
OVIKUSB_API uint32_t OvikBus_GetCommand(void* h, uint8_t command, uint8_t bus, uint8_t address, uint8_t axis,
                                        void* buffer, int length);
OVIKUSB_API uint32_t OvikBus_SetCommand(void* h, uint8_t command, uint8_t bus, uint8_t address, uint8_t axis,
                                        const void* buffer, int length);
OVIKUSB_API uint32_t OvikBus_GetCommandChannel(void* h, uint8_t command, uint8_t bus, uint8_t address,
                                               uint8_t channel, void* buffer, int length);
OVIKUSB_API uint32_t OvikBus_SetCommandChannel(void* h, uint8_t command, uint8_t bus, uint8_t address,
                                               uint8_t channel, const void* buffer, int length);

// One item or command per export, from the rows.
#define OVIKBUS_AXIS_GET(Member, MT, WT, Form, Code, Item) \
    OVIKUSB_API uint32_t OvikBus_##Member(void* h, uint8_t bus, uint8_t address, uint8_t axis, WT* value);
#define OVIKBUS_AXIS_SET(Member, MT, WT, Form, Code, Item) \
    OVIKUSB_API uint32_t OvikBus_##Member(void* h, uint8_t bus, uint8_t address, uint8_t axis, WT value);
OVIKBUS_MOTOR_ROWS(OVIKBUS_AXIS_GET, OVIKBUS_AXIS_SET)
OVIKBUS_VOLTAGE_MODE_ROWS(OVIKBUS_AXIS_GET, OVIKBUS_AXIS_SET)
#undef OVIKBUS_AXIS_GET
#undef OVIKBUS_AXIS_SET
#define OVIKBUS_MODULE_GET(Member, Export, MT, WT, Kind, Item) \
    OVIKUSB_API uint32_t Export(void* h, uint8_t bus, uint8_t address, WT* value);
#define OVIKBUS_MODULE_SET(Member, Export, MT, WT, Kind, Item) \
    OVIKUSB_API uint32_t Export(void* h, uint8_t bus, uint8_t address, WT value);
OVIKBUS_MODULE_ROWS(OVIKBUS_MODULE_GET, OVIKBUS_MODULE_SET)
OVIKBUS_SENSOR_ROWS(OVIKBUS_MODULE_GET, OVIKBUS_MODULE_SET)
OVIKBUS_TEMP_SENSOR_ROWS(OVIKBUS_MODULE_GET, OVIKBUS_MODULE_SET)
OVIKBUS_EXTENSION_ROWS(OVIKBUS_MODULE_GET, OVIKBUS_MODULE_SET)
OVIKBUS_XELOR_ROWS(OVIKBUS_MODULE_GET, OVIKBUS_MODULE_SET)
#undef OVIKBUS_MODULE_GET
#undef OVIKBUS_MODULE_SET
#define OVIKBUS_INDEX_GET(Member, Export, MT, WT, IT, Kind, Item, Step) \
    OVIKUSB_API uint32_t Export(void* h, uint8_t bus, uint8_t address, IT index, WT* value);
#define OVIKBUS_INDEX_SET(Member, Export, MT, WT, IT, Kind, Item, Step) \
    OVIKUSB_API uint32_t Export(void* h, uint8_t bus, uint8_t address, IT index, WT value);
OVIKBUS_SENSOR_CHANNEL_ROWS(OVIKBUS_INDEX_GET, OVIKBUS_INDEX_SET)
OVIKBUS_TEMP_SENSOR_INDEX_ROWS(OVIKBUS_INDEX_GET, OVIKBUS_INDEX_SET)
OVIKBUS_XELOR_INDEX_ROWS(OVIKBUS_INDEX_GET, OVIKBUS_INDEX_SET)
#undef OVIKBUS_INDEX_GET
#undef OVIKBUS_INDEX_SET
// Array reads store the number of elements received (never null) whatever the status.
#define OVIKBUS_ARRAY_GET(Member, Export, ET, Item) \
    OVIKUSB_API uint32_t Export(void* h, uint8_t bus, uint8_t address, ET* values, int count, int* received);
#define OVIKBUS_ARRAY_SET(Member, Export, ET, Item) \
    OVIKUSB_API uint32_t Export(void* h, uint8_t bus, uint8_t address, const ET* values, int count);
OVIKBUS_SENSOR_ARRAY_ROWS(OVIKBUS_ARRAY_GET, OVIKBUS_ARRAY_SET)
#undef OVIKBUS_ARRAY_GET
#undef OVIKBUS_ARRAY_SET

// Operations with a payload of their own.
OVIKUSB_API uint32_t OvikBus_StartMCMovement(void* h, uint8_t bus, uint8_t address, uint8_t axis);
OVIKUSB_API uint32_t OvikBus_StopMCMovement(void* h, uint8_t bus, uint8_t address, uint8_t axis);
OVIKUSB_API uint32_t OvikBus_SetMCRotation(void* h, uint8_t bus, uint8_t address, uint8_t axis, uint8_t rotation);
OVIKUSB_API uint32_t OvikBus_GetMCReference(void* h, uint8_t bus, uint8_t address, uint8_t axis, uint8_t* byte0,
                                            uint8_t* byte1);
OVIKUSB_API uint32_t OvikBus_SetMCReference(void* h, uint8_t bus, uint8_t address, uint8_t axis, uint8_t byte0,
                                            uint8_t byte1);
OVIKUSB_API uint32_t OvikBus_SetSensorPressureOffset(void* h, uint8_t bus, uint8_t address, uint16_t channel);
OVIKUSB_API uint32_t OvikBus_GetSensorMovePump(void* h, uint8_t bus, uint8_t address, uint16_t pump,
                                               uint16_t* value, int32_t* steps);
OVIKUSB_API uint32_t OvikBus_SetSensorMovePump(void* h, uint8_t bus, uint8_t address, uint16_t pump,
                                               uint16_t value, int32_t steps);
OVIKUSB_API uint32_t OvikBus_GetSensorRegulationTimeouts(void* h, uint8_t bus, uint8_t address, uint16_t* first,
                                                         uint16_t* second);
OVIKUSB_API uint32_t OvikBus_SetSensorRegulationTimeouts(void* h, uint8_t bus, uint8_t address, uint16_t first,
                                                         uint16_t second);
OVIKUSB_API uint32_t OvikBus_GetSensorPiezoState(void* h, uint8_t bus, uint8_t address, int32_t* first,
                                                 int32_t* second);
OVIKUSB_API uint32_t OvikBus_SetSensorPiezoState(void* h, uint8_t bus, uint8_t address, int32_t state);
OVIKUSB_API uint32_t OvikBus_GetSensorDACs(void* h, uint8_t bus, uint8_t address, uint16_t block, uint16_t* values,
                                           int count, int* received);
OVIKUSB_API uint32_t OvikBus_SetSensorDACs(void* h, uint8_t bus, uint8_t address, uint16_t block,
                                           const uint16_t* values, int count);
OVIKUSB_API uint32_t OvikBus_SensorStartSync(void* h, uint8_t bus, uint8_t address);
}

#define OVIKBUS_AXIS_MEMBER_GET(Member, MT, WT, Form, Code, Item) MT Member(uint8_t bus, uint8_t address, uint8_t axis);
#define OVIKBUS_AXIS_MEMBER_SET(Member, MT, WT, Form, Code, Item) \
    void Member(uint8_t bus, uint8_t address, uint8_t axis, MT value);
#define OVIKBUS_MODULE_MEMBER_GET(Member, Export, MT, WT, Kind, Item) MT Member(uint8_t bus, uint8_t address);
#define OVIKBUS_MODULE_MEMBER_SET(Member, Export, MT, WT, Kind, Item) \
    void Member(uint8_t bus, uint8_t address, MT value);
#define OVIKBUS_INDEX_MEMBER_GET(Member, Export, MT, WT, IT, Kind, Item, Step) \
    MT Member(uint8_t bus, uint8_t address, IT index);
#define OVIKBUS_INDEX_MEMBER_SET(Member, Export, MT, WT, IT, Kind, Item, Step) \
    void Member(uint8_t bus, uint8_t address, IT index, MT value);
#define OVIKBUS_ARRAY_MEMBER_GET(Member, Export, ET, Item) \
    void Member(uint8_t bus, uint8_t address, ET* values, int count, int& received);
#define OVIKBUS_ARRAY_MEMBER_SET(Member, Export, ET, Item) \
    void Member(uint8_t bus, uint8_t address, const ET* values, int count);

class OVIKUSB_API COvikBus : public COvikUsbFunction {
public:
    explicit COvikBus(COvikUsb* owner) : COvikUsbFunction(owner) {}
    ~COvikBus() override;
    void GetCommand(uint8_t command, uint8_t bus, uint8_t address, uint8_t axis, void* buffer, unsigned length);
    void SetCommand(uint8_t command, uint8_t bus, uint8_t address, uint8_t axis, const void* buffer, unsigned length);
    void GetParameter(uint16_t item, uint8_t bus, uint8_t address, uint8_t axis, void* buffer, unsigned length);
    void SetParameter(uint16_t item, uint8_t bus, uint8_t address, uint8_t axis, const void* buffer,
                      unsigned length);
    void GetParameterEeprom(uint16_t item, uint8_t bus, uint8_t address, uint8_t axis, void* buffer,
                            unsigned length);
    void SetParameterEeprom(uint16_t item, uint8_t bus, uint8_t address, uint8_t axis, const void* buffer,
                            unsigned length);
    OVIKBUS_MODULE_ROWS(OVIKBUS_MODULE_MEMBER_GET, OVIKBUS_MODULE_MEMBER_SET)
};

class OVIKUSB_API COvikBus_MotorControl : public COvikUsbFunction {
public:
    explicit COvikBus_MotorControl(COvikUsb* owner) : COvikUsbFunction(owner) {}
    ~COvikBus_MotorControl() override;
    OVIKBUS_MOTOR_ROWS(OVIKBUS_AXIS_MEMBER_GET, OVIKBUS_AXIS_MEMBER_SET)
    void StartMCMovement(uint8_t bus, uint8_t address, uint8_t axis);
    void StopMCMovement(uint8_t bus, uint8_t address, uint8_t axis);
    void SetMCRotation(uint8_t bus, uint8_t address, uint8_t axis, uint8_t rotation);
    // Stores byte 0 of the reference into `byte0` and returns byte 1.
    uint8_t GetMCReference(uint8_t bus, uint8_t address, uint8_t axis, uint8_t& byte0);
    void SetMCReference(uint8_t bus, uint8_t address, uint8_t axis, uint8_t byte0, uint8_t byte1);
};

class OVIKUSB_API COvikBus_Sensor : public COvikUsbFunction {
public:
    explicit COvikBus_Sensor(COvikUsb* owner) : COvikUsbFunction(owner) {}
    ~COvikBus_Sensor() override;
    OVIKBUS_SENSOR_ROWS(OVIKBUS_MODULE_MEMBER_GET, OVIKBUS_MODULE_MEMBER_SET)
    OVIKBUS_SENSOR_CHANNEL_ROWS(OVIKBUS_INDEX_MEMBER_GET, OVIKBUS_INDEX_MEMBER_SET)
    OVIKBUS_SENSOR_ARRAY_ROWS(OVIKBUS_ARRAY_MEMBER_GET, OVIKBUS_ARRAY_MEMBER_SET)
    void SetPressureOffset(uint8_t bus, uint8_t address, uint16_t channel);
    void GetMovePump(uint8_t bus, uint8_t address, uint16_t pump, uint16_t& value, int& steps);
    void SetMovePump(uint8_t bus, uint8_t address, uint16_t pump, uint16_t value, int steps);
    void GetRegulationTimeouts(uint8_t bus, uint8_t address, uint16_t& first, uint16_t& second);
    void SetRegulationTimeouts(uint8_t bus, uint8_t address, uint16_t first, uint16_t second);
    void GetPiezoState(uint8_t bus, uint8_t address, int& first, int& second);
    void SetPiezoState(uint8_t bus, uint8_t address, int state);
    void GetDACs(uint8_t bus, uint8_t address, uint16_t block, uint16_t* values, int count, int& received);
    void SetDACs(uint8_t bus, uint8_t address, uint16_t block, const uint16_t* values, int count);
    void StartSync(uint8_t bus, uint8_t address);
    // Gathers `count` ADC values in requests of at most 32, waiting 10 ms while
    // the module answers "DACQ not ready" (for at most kDacqWaitMs without a new
    // value, then ending with that code) and ending early on "No more data" or
    // an answer without values. `received` is set even when it raises.
    void GetADCsLoop(uint8_t bus, uint8_t address, uint16_t* values, int count, int& received);
    static constexpr uint32_t kDacqWaitMs = 5000;
};

class OVIKUSB_API COvikBus_TempSensor : public COvikUsbFunction {
public:
    explicit COvikBus_TempSensor(COvikUsb* owner) : COvikUsbFunction(owner) {}
    ~COvikBus_TempSensor() override;
    OVIKBUS_TEMP_SENSOR_ROWS(OVIKBUS_MODULE_MEMBER_GET, OVIKBUS_MODULE_MEMBER_SET)
    OVIKBUS_TEMP_SENSOR_INDEX_ROWS(OVIKBUS_INDEX_MEMBER_GET, OVIKBUS_INDEX_MEMBER_SET)
    int16_t GetTemperatur(uint8_t bus, uint8_t address); // sensor 0
};

class OVIKUSB_API COvikBus_VoltageMode : public COvikUsbFunction {
public:
    explicit COvikBus_VoltageMode(COvikUsb* owner) : COvikUsbFunction(owner) {}
    ~COvikBus_VoltageMode() override;
    OVIKBUS_VOLTAGE_MODE_ROWS(OVIKBUS_AXIS_MEMBER_GET, OVIKBUS_AXIS_MEMBER_SET)
};

class OVIKUSB_API COvikBus_Extension : public COvikUsbFunction {
public:
    explicit COvikBus_Extension(COvikUsb* owner) : COvikUsbFunction(owner) {}
    ~COvikBus_Extension() override;
    OVIKBUS_EXTENSION_ROWS(OVIKBUS_MODULE_MEMBER_GET, OVIKBUS_MODULE_MEMBER_SET)
};

class OVIKUSB_API COvikBus_XELORExtension : public COvikUsbFunction {
public:
    explicit COvikBus_XELORExtension(COvikUsb* owner) : COvikUsbFunction(owner) {}
    ~COvikBus_XELORExtension() override;
    OVIKBUS_XELOR_ROWS(OVIKBUS_MODULE_MEMBER_GET, OVIKBUS_MODULE_MEMBER_SET)
    OVIKBUS_XELOR_INDEX_ROWS(OVIKBUS_INDEX_MEMBER_GET, OVIKBUS_INDEX_MEMBER_SET)
};

#undef OVIKBUS_AXIS_MEMBER_GET
#undef OVIKBUS_AXIS_MEMBER_SET
#undef OVIKBUS_MODULE_MEMBER_GET
#undef OVIKBUS_MODULE_MEMBER_SET
#undef OVIKBUS_INDEX_MEMBER_GET
#undef OVIKBUS_INDEX_MEMBER_SET
#undef OVIKBUS_ARRAY_MEMBER_GET
#undef OVIKBUS_ARRAY_MEMBER_SET
