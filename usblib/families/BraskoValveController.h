#pragma once
// The Brasko valve controller: valves with their modes, manual states and
// groups, analog thresholds and digital inputs, digital ports that can follow
// a valve, and the stored valve tables with their names. Every operation is
// one command request 0x4A of group 0x20; values are 32-bit little-endian
// words. The instrument pushes its state on endpoint 0x81 to the callback of
// the state push the device class inherits.
//
// Table entries are addressed as table x 4096 + entry in the 16-bit index, so
// only tables 0 to 15 and entries 0 to 255 have a place of their own; any
// other number is refused with 0xA010000D before anything is sent, since the
// cut-down index would address (and overwrite) another stored entry.
//
// The tester function drives a tester of the instrument through the
// connection of whatever device object it is given.

#include "usblib/OvikUsbExport.h"
#include "usblib/OvikUsbFunction.h"
#include "usblib/StatusSharing.h"

#include <cstdint>
#include <string>

// Codes of the instrument; the library passes them through.
enum BrvcValveModeEnum : int32_t {};
enum BrvcDisplayModeEnum : int32_t {};
enum PortDirectionEnum : int32_t {};

namespace brasko_vc {
constexpr uint8_t kRequest = 0x4A;
constexpr uint16_t kValveTableEntry = 0x2030, kClearValveTable = 0x2031, kTableName = 0x2034,
                   kTableNameByIndex = 0x2036, kDisplayMode = 0x2081;
constexpr unsigned kMaxTable = 15, kMaxEntry = 255;
constexpr int kNameBytes = 33; // a name of up to 32 characters and room for its end
} // namespace brasko_vc

// Words read per valve or port (name, value, member type).
#define BRASKOVC_INDEXED_GETTERS(X)                                                                              \
    X(GetValveActive, 0x2001, int) X(GetValveMode, 0x2002, BrvcValveModeEnum)                                   \
    X(GetValveManualState, 0x2004, int) X(GetValveManualGroup, 0x2006, int)                                     \
    X(GetAnalogThresholdLow, 0x2008, int) X(GetAnalogThresholdHigh, 0x2009, int)                                \
    X(GetDigitalPortDirection, 0x2010, PortDirectionEnum) X(IsValveDigitalInInverted, 0x2011, bool)             \
    X(GetValveDigitalInPort, 0x2012, unsigned int) X(IsDigitalOutPortInverted, 0x2013, bool)                    \
    X(GetDigitalOutPortValve, 0x2014, unsigned int) X(IsValveOpen, 0x2020, bool)                                \
    X(IsValveOpenInDigitalMode, 0x2021, bool) X(IsValveOpenInAnalogMode, 0x2022, bool)

// Words of the whole instrument (index 0).
#define BRASKOVC_GETTERS(X)                                                                                      \
    X(GetValvesActiveMap, 0x2003, unsigned int) X(GetValvesManualStateMap, 0x2005, unsigned int)                \
    X(GetAnalogVoltage, 0x2023, int) X(GetActiveRunningTableNumber, 0x2038, unsigned int)                       \
    X(GetCurrentEditTableNumber, 0x2039, unsigned int) X(GetTotalNumberOfValves, 0x2050, int)                   \
    X(GetTotalNumberOfDigitalPorts, 0x2051, int) X(GetTotalTableSize, 0x2052, int)                              \
    X(GetTotalNumberOfTables, 0x2053, int) X(GetCurrentNumberOfValves, 0x2058, int)                             \
    X(GetValveBoardRevision, 0x2060, unsigned int) X(GetDisplayMode, 0x2081, BrvcDisplayModeEnum)

// Words written per valve or port (SetTableStep: per step number).
#define BRASKOVC_INDEXED_SETTERS(X)                                                                              \
    X(SetValveActive, 0x2001, int) X(SetValveMode, 0x2002, BrvcValveModeEnum)                                   \
    X(SetValveManualState, 0x2004, int) X(SetValveManualGroup, 0x2006, int)                                     \
    X(SetAnalogThresholdLow, 0x2008, int) X(SetAnalogThresholdHigh, 0x2009, int)                                \
    X(SetDigitalPortDirection, 0x2010, PortDirectionEnum) X(SetValveDigitalInInvert, 0x2011, bool)              \
    X(SetValveDigitalInPort, 0x2012, unsigned int) X(SetDigitalOutPortInvert, 0x2013, bool)                     \
    X(SetDigitalOutPortValve, 0x2014, unsigned int) X(SetTableStep, 0x2041, int)

#define BRASKOVC_SETTERS(X)                                                                                      \
    X(SetValvesActiveMap, 0x2003, unsigned int) X(SetValvesManualStateMap, 0x2005, unsigned int)                \
    X(SetActiveRunningTableNumber, 0x2038, unsigned int) X(SetCurrentEditTableNumber, 0x2039, unsigned int)     \
    X(SetTableStepAll, 0x2042, int)

// Commands without data stage.
#define BRASKOVC_COMMANDS(X)                                                                                     \
    X(SetDefault, 0x2018) X(LoadValveTable, 0x2032) X(StoreValveTable, 0x2033) X(ClearTableName, 0x2034)

extern "C" {
#define BRASKOVC_IGET_DECL(Name, Value, T) \
    OVIKUSB_API uint32_t BraskoValveController_##Name(void* h, unsigned short number, unsigned int* result);
#define BRASKOVC_GET_DECL(Name, Value, T) OVIKUSB_API uint32_t BraskoValveController_##Name(void* h, unsigned int* result);
#define BRASKOVC_ISET_DECL(Name, Value, T) \
    OVIKUSB_API uint32_t BraskoValveController_##Name(void* h, unsigned short number, int value);
#define BRASKOVC_SET_DECL(Name, Value, T) OVIKUSB_API uint32_t BraskoValveController_##Name(void* h, int value);
#define BRASKOVC_CMD_DECL(Name, Value) OVIKUSB_API uint32_t BraskoValveController_##Name(void* h);
BRASKOVC_INDEXED_GETTERS(BRASKOVC_IGET_DECL)
BRASKOVC_GETTERS(BRASKOVC_GET_DECL)
BRASKOVC_INDEXED_SETTERS(BRASKOVC_ISET_DECL)
BRASKOVC_SETTERS(BRASKOVC_SET_DECL)
BRASKOVC_COMMANDS(BRASKOVC_CMD_DECL)
#undef BRASKOVC_IGET_DECL
#undef BRASKOVC_GET_DECL
#undef BRASKOVC_ISET_DECL
#undef BRASKOVC_SET_DECL
#undef BRASKOVC_CMD_DECL

// Both words are written back, also after a failed transfer.
OVIKUSB_API uint32_t BraskoValveController_GetValveTableEntry(void* h, unsigned short table, unsigned short entry,
                                                              unsigned int* value, int* flag);
OVIKUSB_API uint32_t BraskoValveController_SetValveTableEntry(void* h, unsigned short table, unsigned short entry,
                                                              unsigned int value, int flag);
OVIKUSB_API uint32_t BraskoValveController_ClearValveTable(void* h, unsigned short table);
// `size` bytes of the name as the instrument sends them.
OVIKUSB_API uint32_t BraskoValveController_GetTableName(void* h, char* buffer, int size);
OVIKUSB_API uint32_t BraskoValveController_GetTableNamebyIndex(void* h, unsigned short table, char* buffer, int size);
// The characters without an end; an empty name is refused (use ClearTableName).
OVIKUSB_API uint32_t BraskoValveController_SetTableName(void* h, const char* text, int length);
OVIKUSB_API uint32_t BraskoValveController_SetDisplayMode(void* h, int mode, int value);

OVIKUSB_API uint32_t BraskoValveControllerDeviceTester_GetIO(void* h, unsigned int* result);
OVIKUSB_API uint32_t BraskoValveControllerDeviceTester_GetSync(void* h, unsigned int* result);
OVIKUSB_API uint32_t BraskoValveControllerDeviceTester_SetADC(void* h, unsigned int value);
OVIKUSB_API uint32_t BraskoValveControllerDeviceTester_SetIO(void* h, unsigned int value);
OVIKUSB_API uint32_t BraskoValveControllerDeviceTester_SetIODirection(void* h, int value);
OVIKUSB_API uint32_t BraskoValveControllerDeviceTester_SetTrigger(void* h, unsigned int value);
OVIKUSB_API uint32_t BraskoValveControllerDeviceTester_SetTriggerSyncDirection(void* h, unsigned int value);
}

class OVIKUSB_API CBraskoValveControllerDevice : public COvikUsbDeviceStatePush {
public:
    CBraskoValveControllerDevice();
    ~CBraskoValveControllerDevice() override = default;

#define BRASKOVC_IGET_MEMBER(Name, Value, T) T Name(unsigned short number);
#define BRASKOVC_GET_MEMBER(Name, Value, T) T Name();
#define BRASKOVC_ISET_MEMBER(Name, Value, T) void Name(unsigned short number, T value);
#define BRASKOVC_SET_MEMBER(Name, Value, T) void Name(T value);
#define BRASKOVC_CMD_MEMBER(Name, Value) void Name();
    BRASKOVC_INDEXED_GETTERS(BRASKOVC_IGET_MEMBER)
    BRASKOVC_GETTERS(BRASKOVC_GET_MEMBER)
    BRASKOVC_INDEXED_SETTERS(BRASKOVC_ISET_MEMBER)
    BRASKOVC_SETTERS(BRASKOVC_SET_MEMBER)
    BRASKOVC_COMMANDS(BRASKOVC_CMD_MEMBER)
#undef BRASKOVC_IGET_MEMBER
#undef BRASKOVC_GET_MEMBER
#undef BRASKOVC_ISET_MEMBER
#undef BRASKOVC_SET_MEMBER
#undef BRASKOVC_CMD_MEMBER

    void GetValveTableEntry(unsigned short table, unsigned short entry, unsigned int& value, bool& flag);
    void SetValveTableEntry(unsigned short table, unsigned short entry, unsigned int value, bool flag);
    void ClearValveTable(unsigned short table);
    // At most 32 characters: the text up to the first zero of the 33 bytes read.
    std::string GetTableName();
    std::string GetTableNamebyIndex(unsigned short table);
    void SetTableName(const std::string& name);
    void SetDisplayMode(BrvcDisplayModeEnum mode, int value);
};

class OVIKUSB_API CBraskoValveControllerDeviceTesterFunction : public COvikUsbFunction {
public:
    explicit CBraskoValveControllerDeviceTesterFunction(COvikUsb* device) : COvikUsbFunction(device) {}
    ~CBraskoValveControllerDeviceTesterFunction() override = default;

    unsigned int GetIO();
    unsigned int GetSync();
    void SetADC(unsigned int value);
    void SetIO(unsigned int value);
    void SetIODirection(int value);
    void SetTrigger(unsigned int value);
    void SetTriggerSyncDirection(unsigned int value);
};
