#pragma once
// The Nevrast instrument: switches, an ADC whose channels and sampling
// positions the host sets, and a DAC that plays a pulse form with a mode and a
// period. Each setting is one vendor request 0x4A OUT of command group 0x08,
// index 0. An array of count 0 goes without data stage; a negative count, or a
// missing array, is refused with 0xE0100300 before anything is sent.
//
// CNevrastDevice is the library's own bundle of the instrument's three units
// (automated instrument, fluid control, acquisition), each associated with it
// and so on its connection. It is not part of the library's interface.

#include "usblib/families/FluidControl.h"
#include "usblib/OvikUsb.h"
#include "usblib/OvikUsbDacq.h"
#include "usblib/OvikUsbExport.h"
#include "usblib/families/OvulexDevice.h"

#include <cstdint>
#include <memory>

// The single settings: name, command, wire type (the caller's 32-bit value
// cut to that width).
#define NEVRAST_SETTING_ROWS(X) \
    X(SetSwitches, 0x801, uint16_t) X(SetAdcChannels, 0x802, uint8_t) X(SetDacMode, 0x804, uint8_t) X(SetDacPeriode, 0x806, uint32_t)
// The arrays of 16-bit words: name, command.
#define NEVRAST_ARRAY_ROWS(X) X(SetAdcSamplePos, 0x803) X(SetDacPulseform, 0x805)

namespace nevrast {
// The unit that drives the instrument's fluid control, on the bundle's connection.
using FluidControlUnit = CFluidControlDevice;
} // namespace nevrast

extern "C" {
#define NEVRAST_SETTING_DECL(Name, Command, W) OVIKUSB_API uint32_t Nevrast_##Name(void* h, uint32_t value);
#define NEVRAST_ARRAY_DECL(Name, Command) OVIKUSB_API uint32_t Nevrast_##Name(void* h, int32_t count, const uint16_t* words);
NEVRAST_SETTING_ROWS(NEVRAST_SETTING_DECL)
NEVRAST_ARRAY_ROWS(NEVRAST_ARRAY_DECL)
#undef NEVRAST_SETTING_DECL
#undef NEVRAST_ARRAY_DECL
}

// Members are checked: a failure is the device's last status and is raised
// while its exceptions are on. Owns its sub-devices: copies are not offered.
class CNevrastDevice : public COvikUsb {
public:
    CNevrastDevice();
    CNevrastDevice(const CNevrastDevice&) = delete;
    CNevrastDevice& operator=(const CNevrastDevice&) = delete;
    ~CNevrastDevice() override;

    DeviceEnum GetDeviceEnum() override;

#define NEVRAST_SETTING_MEMBER(Name, Command, W) void Name(uint32_t value);
#define NEVRAST_ARRAY_MEMBER(Name, Command) void Name(int32_t count, const uint16_t* words);
    NEVRAST_SETTING_ROWS(NEVRAST_SETTING_MEMBER)
    NEVRAST_ARRAY_ROWS(NEVRAST_ARRAY_MEMBER)
#undef NEVRAST_SETTING_MEMBER
#undef NEVRAST_ARRAY_MEMBER

    COvulexDevice* GetOvulexDevice() const { return Ovulex.get(); }
    nevrast::FluidControlUnit* GetFluidControlDevice() const { return FluidControl.get(); }
    COvikUsbDacq* GetDacqDevice() const { return Dacq.get(); }

private:
    std::unique_ptr<COvulexDevice> Ovulex;
    std::unique_ptr<nevrast::FluidControlUnit> FluidControl;
    std::unique_ptr<COvikUsbDacq> Dacq;
};
