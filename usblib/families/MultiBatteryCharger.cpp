#include "usblib/families/MultiBatteryCharger.h"

#include "usblib/families/CoreServices.h"
#include "usblib/families/FamilyConventions.h"
#include "usblib/families/FamilyWords.h"

#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "wire values are copied as they lie");

namespace {

// The word is stored only when the device answered it.
uint32_t ChargerReadWord(void* h, uint16_t command, uint32_t channel, uint32_t* value)
{
    return family::ReadWord(h, family::kCommandRequest, command, uint16_t(channel), value, family::Keep::OnSuccess);
}

uint32_t ChargerWriteWord(void* h, uint16_t command, uint32_t channel, uint32_t value)
{
    return family::WriteWord(h, family::kCommandRequest, command, uint16_t(channel), value);
}

uint32_t ChargerCommand(void* h, uint16_t command, uint32_t channel)
{
    return OvikUsb_VendorRequestOut(h, family::kCommandRequest, command, uint16_t(channel), nullptr, 0);
}

} // namespace

extern "C" {

#define MBC_GET_DEF(Name, Command, T)                                                        \
    uint32_t MultiBatteryCharger_Get##Name(void* h, uint32_t channel, uint32_t* value)       \
    {                                                                                        \
        return ChargerReadWord(h, Command, channel, value);                                  \
    }
#define MBC_SET_DEF(Name, Command, T)                                                        \
    uint32_t MultiBatteryCharger_Set##Name(void* h, uint32_t channel, uint32_t value)        \
    {                                                                                        \
        return ChargerWriteWord(h, Command, channel, value);                                 \
    }
MBC_CHANNEL_READ_ROWS(MBC_GET_DEF)
MBC_CHANNEL_WRITE_ROWS(MBC_SET_DEF)
#undef MBC_GET_DEF
#undef MBC_SET_DEF

uint32_t MultiBatteryCharger_ChannelReset(void* h, uint32_t channel) { return ChargerCommand(h, mbc::kChannelReset, channel); }
uint32_t MultiBatteryCharger_CapacityTest(void* h, uint32_t channel) { return ChargerCommand(h, mbc::kCapacityTest, channel); }
uint32_t MultiBatteryCharger_GetChannels(void* h, uint32_t* value) { return ChargerReadWord(h, mbc::kChannels, 0, value); }
uint32_t MultiBatteryCharger_GetChargingPCoefficient(void* h, uint32_t* value)
{
    return ChargerReadWord(h, mbc::kPCoefficient, 0, value);
}
uint32_t MultiBatteryCharger_SetChargingPCoefficient(void* h, uint32_t value)
{
    return ChargerWriteWord(h, mbc::kPCoefficient, 0, value);
}

} // extern "C"

CMultiBatteryChargerDevice::~CMultiBatteryChargerDevice() = default;
DeviceEnum CMultiBatteryChargerDevice::GetDeviceEnum() { return family::DeviceKindOf("CMultiBatteryChargerDevice"); }

#define MBC_MEMBER_GET(Name, Command, T)                                                     \
    T CMultiBatteryChargerDevice::Get##Name(unsigned channel)                                \
    {                                                                                        \
        uint32_t v = 0;                                                                      \
        family::Checked(this, MultiBatteryCharger_Get##Name(GetDeviceHandle(), channel, &v)); \
        return static_cast<T>(v);                                                            \
    }
#define MBC_MEMBER_SET(Name, Command, T)                                                     \
    void CMultiBatteryChargerDevice::Set##Name(unsigned channel, T value)                    \
    {                                                                                        \
        family::Checked(this, MultiBatteryCharger_Set##Name(GetDeviceHandle(), channel, value)); \
    }
MBC_CHANNEL_READ_ROWS(MBC_MEMBER_GET)
MBC_CHANNEL_WRITE_ROWS(MBC_MEMBER_SET)
#undef MBC_MEMBER_GET
#undef MBC_MEMBER_SET

void CMultiBatteryChargerDevice::ChannelReset(unsigned channel)
{
    family::Checked(this, MultiBatteryCharger_ChannelReset(GetDeviceHandle(), channel));
}

void CMultiBatteryChargerDevice::CapacityTest(unsigned channel)
{
    family::Checked(this, MultiBatteryCharger_CapacityTest(GetDeviceHandle(), channel));
}

unsigned CMultiBatteryChargerDevice::GetChannels()
{
    uint32_t v = 0;
    family::Checked(this, MultiBatteryCharger_GetChannels(GetDeviceHandle(), &v));
    return v;
}

unsigned CMultiBatteryChargerDevice::GetChargingPCoefficient()
{
    uint32_t v = 0;
    family::Checked(this, MultiBatteryCharger_GetChargingPCoefficient(GetDeviceHandle(), &v));
    return v;
}

void CMultiBatteryChargerDevice::SetChargingPCoefficient(unsigned value)
{
    family::Checked(this, MultiBatteryCharger_SetChargingPCoefficient(GetDeviceHandle(), value));
}

// Defined here so that the library exports the constructor its callers use.
CMultiBatteryChargerDevice::CMultiBatteryChargerDevice() = default;
