#pragma once
// The multi-channel battery charger on command request 0x4A of group 0x10:
// per channel (the index, modulo 65536) voltages, currents, capacities, state
// and settings, one device-wide charging coefficient (index 0). Every value
// is a 32-bit little-endian word; reset and capacity test carry no data. The
// members record their status (checked style).

#include "usblib/OvikUsb.h"
#include "usblib/OvikUsbExport.h"

#include <cstdint>

// The charger's own codes, carried as 32-bit words; their members are the device's.
enum MbcChannelStateEnum : uint32_t {};
enum MbcChargingModeEnum : uint32_t {};
enum MbcRatedCapacityEnum : uint32_t {};

// Per-channel quantities read: name, command value, member type.
#define MBC_CHANNEL_READ_ROWS(X)                                                                              \
    X(ChargeCurrent, 0x1001, uint32_t) X(DischargeCurrent, 0x1002, uint32_t)                                  \
    X(FinalDischargeVoltage, 0x1003, uint32_t) X(DischargeCapacity, 0x1004, uint32_t)                         \
    X(BatteryVoltage, 0x1005, uint32_t) X(ChargingMode, 0x1008, MbcChargingModeEnum)                          \
    X(ChannelState, 0x100A, MbcChannelStateEnum) X(ChargeCapacity, 0x100B, uint32_t)                          \
    X(DischargeCurrentSetPoint, 0x100C, uint32_t) X(RatedCapacity, 0x100F, MbcRatedCapacityEnum)
// Per-channel settings written.
#define MBC_CHANNEL_WRITE_ROWS(X)                                                                             \
    X(FinalDischargeVoltage, 0x1003, uint32_t) X(ChargingMode, 0x1008, MbcChargingModeEnum)                   \
    X(DischargeCurrentSetPoint, 0x100C, uint32_t) X(RatedCapacityVolatile, 0x100E, MbcRatedCapacityEnum)      \
    X(RatedCapacity, 0x100F, MbcRatedCapacityEnum)

namespace mbc {
constexpr uint16_t kChannelReset = 0x1006, kChannels = 0x1007, kCapacityTest = 0x1009, kPCoefficient = 0x100D;
}

extern "C" {
#define MBC_GET_DECL(Name, Command, T) \
    OVIKUSB_API uint32_t MultiBatteryCharger_Get##Name(void* h, uint32_t channel, uint32_t* value);
#define MBC_SET_DECL(Name, Command, T) \
    OVIKUSB_API uint32_t MultiBatteryCharger_Set##Name(void* h, uint32_t channel, uint32_t value);
MBC_CHANNEL_READ_ROWS(MBC_GET_DECL)
MBC_CHANNEL_WRITE_ROWS(MBC_SET_DECL)
#undef MBC_GET_DECL
#undef MBC_SET_DECL
OVIKUSB_API uint32_t MultiBatteryCharger_ChannelReset(void* h, uint32_t channel);
OVIKUSB_API uint32_t MultiBatteryCharger_CapacityTest(void* h, uint32_t channel);
OVIKUSB_API uint32_t MultiBatteryCharger_GetChannels(void* h, uint32_t* value);
OVIKUSB_API uint32_t MultiBatteryCharger_GetChargingPCoefficient(void* h, uint32_t* value);
OVIKUSB_API uint32_t MultiBatteryCharger_SetChargingPCoefficient(void* h, uint32_t value);
}

class OVIKUSB_API CMultiBatteryChargerDevice : public COvikUsb {
public:
    CMultiBatteryChargerDevice();
    CMultiBatteryChargerDevice(const CMultiBatteryChargerDevice&) = default;
    ~CMultiBatteryChargerDevice() override;
    DeviceEnum GetDeviceEnum() override;

#define MBC_MEMBER_GET(Name, Command, T) T Get##Name(unsigned channel);
#define MBC_MEMBER_SET(Name, Command, T) void Set##Name(unsigned channel, T value);
    MBC_CHANNEL_READ_ROWS(MBC_MEMBER_GET)
    MBC_CHANNEL_WRITE_ROWS(MBC_MEMBER_SET)
#undef MBC_MEMBER_GET
#undef MBC_MEMBER_SET
    void ChannelReset(unsigned channel);
    void CapacityTest(unsigned channel);
    unsigned GetChannels();
    unsigned GetChargingPCoefficient();
    void SetChargingPCoefficient(unsigned value);
};
