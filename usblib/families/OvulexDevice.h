#pragma once
// The automated instruments' base device: stages with motor-driven axes,
// reference switches, an air valve and supervised supplies. Every command is
// vendor request 0x67. Motion commands name a controller (value bits 0-3) and
// an axis mask (bits 4-7: bit 0 the first axis, bit 1 the second) under their
// command code (bits 8-11) and wait for the end the instrument reports through
// the status poll loop; the parameters are single transfers of a group value
// and an item index.
//
// A controller above 15 or a mask above 3 would be added into the neighbouring
// bits and turn a move into a stop, or one group's parameter into another's:
// refused with 0xA010000D before anything is sent or marked in progress.
// Getters refuse a null result pointer with 0xE0100300 and send nothing; their
// results are written only after a transfer that succeeded.

#include "usblib/OvikUsb.h"
#include "usblib/OvikUsbExport.h"
#include "usblib/families/FamilyConventions.h"
#include "usblib/families/OvikBus.h"
#include "usblib/families/OvulexStatusPollLoop.h"

#include <cstdint>

namespace ovulex {
constexpr uint8_t kRequest = 0x67;
constexpr uint8_t kMaxController = 15, kMaxAxisMask = 3;
constexpr uint16_t kAirValveGroup = 0x0800, kSettingsGroup = 0x0B00, kUserGroup = 0x0C00;
constexpr uint16_t kMeasuredGroup = 0x1001, kLimitsGroup = 0x1002, kErrorGroup = 0x1003;
constexpr uint16_t kAxisGroup = 0x1100, kPhaseGroup = 0x1200;
enum MotionCode : uint8_t { kFindReference = 1, kMoveAbs = 2, kStop = 3, kCurrentAndAir = 4 };
} // namespace ovulex

// Instrument settings (group 0x0B00): name, index.
#define OVULEX_SETTING_ROWS(X)                                                                            \
    X(HWRevision, 0) X(HWConfig, 1) X(MinPressureWaitTime, 2) X(MinPressure, 3) X(MaxPressureWaitTime, 4) \
    X(MinNoPressureWaitTime, 5) X(MaxNoPressure, 6) X(MaxNoPressureWaitTime, 7)

// Supervised quantities (groups 0x1001-0x1003): name, index.
#define OVULEX_SUPERVISION_ROWS(X)                                                                       \
    X(VoltageValves, 2) X(VoltageRs485A, 3) X(VoltageRs485B, 4) X(VoltageAirvalve, 5) X(CurrentAirvalve, 6) \
    X(Voltage12V, 7) X(Airpressure, 8) X(Voltage5V, 9)

// Axis settings (group 0x1100 + mask << 4 + controller): name, index, the
// member's type, the wire type, the plain setter's argument type.
#define OVULEX_AXIS_ROWS(X)                                                  \
    X(SearchReferenceMethod, 0, uint32_t, uint32_t, uint32_t)                \
    X(SearchReferenceOffsetPos, 1, int32_t, int32_t, int32_t)                \
    X(SearchReferenceFastSpeed, 2, uint16_t, uint16_t, uint32_t)             \
    X(SearchReferenceFastAccel, 3, uint16_t, uint16_t, uint32_t)             \
    X(SearchReferenceFineSpeed, 4, uint16_t, uint16_t, uint32_t)             \
    X(SearchReferenceFineAccel, 5, uint16_t, uint16_t, uint32_t)             \
    X(SearchReferenceMoveOut, 6, int32_t, int32_t, int32_t)                  \
    X(AxisConfig, 7, uint32_t, uint32_t, uint32_t)

extern "C" {
// Motion; the waiting ones take the loop of the device's reports and a timeout
// in ms (0: do not wait, negative: wait for the end however long).
OVIKUSB_API uint32_t Ovulex_FindReference(void* loop, void* h, uint8_t controller, uint8_t mask, uint8_t phase0,
                                          int32_t timeoutMs);
OVIKUSB_API uint32_t Ovulex_MoveAbs(void* loop, void* h, uint8_t controller, uint8_t mask, int32_t first,
                                    int32_t second, int32_t timeoutMs);
OVIKUSB_API uint32_t Ovulex_StopMovement(void* loop, void* h, uint8_t controller, uint8_t mask, int32_t timeoutMs);
OVIKUSB_API uint32_t Ovulex_SetCurrentAndAir(void* loop, void* h, uint8_t controller, uint8_t mask, uint16_t setting,
                                             int32_t timeoutMs);
OVIKUSB_API uint32_t Ovulex_GetCurrentPosition(void* h, uint8_t controller, uint8_t mask, int32_t* first,
                                               int32_t* second);
OVIKUSB_API uint32_t Ovulex_SendBroadCast();

// Generic parameter transfers; a length of 0 has no data stage.
OVIKUSB_API uint32_t Ovulex_GetParameter(void* h, uint16_t value, uint16_t index, void* buffer, uint32_t length);
OVIKUSB_API uint32_t Ovulex_SetParameter(void* h, uint16_t value, uint16_t index, const void* buffer,
                                         uint32_t length);
OVIKUSB_API uint32_t Ovulex_GetParameterForAxes(void* h, uint16_t group, uint16_t index, uint8_t controller,
                                                uint8_t mask, void* buffer, uint32_t length);
OVIKUSB_API uint32_t Ovulex_SetParameterForAxes(void* h, uint16_t group, uint16_t index, uint8_t controller,
                                                uint8_t mask, const void* buffer, uint32_t length);
OVIKUSB_API uint32_t Ovulex_GetUserParameter(void* h, uint16_t number, void* buffer, uint32_t length);
OVIKUSB_API uint32_t Ovulex_SetUserParameter(void* h, uint16_t number, const void* buffer, uint32_t length);

OVIKUSB_API uint32_t Ovulex_GetAirValve(void* h, uint32_t* value);
OVIKUSB_API uint32_t Ovulex_SetAirValve(void* h, uint32_t value);
#define OVULEX_SETTING_EXPORTS(Name, Index)                          \
    OVIKUSB_API uint32_t Ovulex_Get##Name(void* h, uint32_t* value); \
    OVIKUSB_API uint32_t Ovulex_Set##Name(void* h, uint32_t value);
OVULEX_SETTING_ROWS(OVULEX_SETTING_EXPORTS)
#undef OVULEX_SETTING_EXPORTS
#define OVULEX_SUPERVISION_EXPORTS(Name, Index)                                                  \
    OVIKUSB_API uint32_t Ovulex_Get##Name(void* h, uint32_t* value);                             \
    OVIKUSB_API uint32_t Ovulex_Get##Name##Limit(void* h, uint32_t* first, uint32_t* second);    \
    OVIKUSB_API uint32_t Ovulex_Set##Name##Limit(void* h, uint32_t first, uint32_t second);      \
    OVIKUSB_API uint32_t Ovulex_GetError##Name(void* h, uint32_t* value);
OVULEX_SUPERVISION_ROWS(OVULEX_SUPERVISION_EXPORTS)
#undef OVULEX_SUPERVISION_EXPORTS
// Two-byte settings: the getter writes 16 bits, the setter sends the low 16 bits.
#define OVULEX_AXIS_EXPORTS(Name, Index, MT, WT, AT)                                                     \
    OVIKUSB_API uint32_t Ovulex_Get##Name(void* h, uint8_t controller, uint8_t mask, WT* value);         \
    OVIKUSB_API uint32_t Ovulex_Set##Name(void* h, uint8_t controller, uint8_t mask, AT value);
OVULEX_AXIS_ROWS(OVULEX_AXIS_EXPORTS)
#undef OVULEX_AXIS_EXPORTS
OVIKUSB_API uint32_t Ovulex_GetPhases(void* h, uint8_t controller, uint8_t mask, uint16_t* first, uint16_t* second);
}

// Owns a poll loop and two bus function objects: copies are not offered.
class OVIKUSB_API COvulexDevice : public COvikUsb {
public:
    COvulexDevice();
    COvulexDevice(const COvulexDevice&) = delete;
    COvulexDevice& operator=(const COvulexDevice&) = delete;
    ~COvulexDevice() override;

    DeviceEnum GetDeviceEnum() override;
    uint32_t ConnectAction() override;
    void DisconnectAction() override;

    // Motion; without a timeout each waits for the instrument's end.
    void FindReference(uint8_t controller, uint8_t mask, int32_t timeoutMs = -1);
    void FindReferencePhase0(uint8_t controller, uint8_t mask, int32_t timeoutMs = -1);
    void MoveAbs(uint8_t controller, uint8_t mask, int32_t first, int32_t second, int32_t timeoutMs = -1);
    void StopMovement(uint8_t controller, uint8_t mask, int32_t timeoutMs = -1);
    void SetCurrentAndAir(uint8_t controller, uint8_t mask, uint16_t setting, int32_t timeoutMs = -1);
    void GetCurrentPosition(uint8_t controller, uint8_t mask, int32_t& first, int32_t& second);
    // 1 when every axis of the mask has a reference position (1 for no axis).
    int HasRef(uint8_t controller, uint8_t mask) const;

    void Init(void* context, OvulexReportFunction report) const;
    COvulexStatusPollLoop* GetLoopPointer() const { return Loop; }
    bool GetInMovement() const;
    void SetInMovement() const;
    uint32_t GetMovementError() const;
    void CancelPoolLoop();
    void CancelPoolLoopAndStopMovement();
    COvikBus* GetOvikBus() const { return Bus.Get(); }
    COvikBus_MotorControl* GetOvikBus_MotorControl() const { return Motor.Get(); }

    // Parameters and supervision.
    void GetParameter(uint16_t value, uint16_t index, void* buffer, uint32_t length);
    void SetParameter(uint16_t value, uint16_t index, const void* buffer, uint32_t length);
    void GetUserParameter(uint16_t number, void* buffer, uint32_t length);
    void SetUserParameter(uint16_t number, const void* buffer, uint32_t length);
    uint32_t GetAirValve();
    void SetAirValve(uint32_t value);
#define OVULEX_SETTING_MEMBERS(Name, Index) \
    uint32_t Get##Name();                   \
    void Set##Name(uint32_t value);
    OVULEX_SETTING_ROWS(OVULEX_SETTING_MEMBERS)
#undef OVULEX_SETTING_MEMBERS
#define OVULEX_SUPERVISION_MEMBERS(Name, Index)               \
    uint32_t Get##Name();                                     \
    void Get##Name##Limit(uint32_t& first, uint32_t& second); \
    void Set##Name##Limit(uint32_t first, uint32_t second);   \
    uint32_t GetError##Name();
    OVULEX_SUPERVISION_ROWS(OVULEX_SUPERVISION_MEMBERS)
#undef OVULEX_SUPERVISION_MEMBERS
#define OVULEX_AXIS_MEMBERS(Name, Index, MT, WT, AT)  \
    MT Get##Name(uint8_t controller, uint8_t mask); \
    void Set##Name(uint8_t controller, uint8_t mask, MT value);
    OVULEX_AXIS_ROWS(OVULEX_AXIS_MEMBERS)
#undef OVULEX_AXIS_MEMBERS
    void GetPhases(uint8_t controller, uint8_t mask, uint16_t& first, uint16_t& second);

private:
    COvulexStatusPollLoop* Loop;
    family::OwnedFunction<COvikBus> Bus;
    family::OwnedFunction<COvikBus_MotorControl> Motor;
};
