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

namespace nevrast {
constexpr uint16_t kSetSwitches = 0x801, kSetAdcChannels = 0x802, kSetAdcSamplePos = 0x803, kSetDacMode = 0x804,
                   kSetDacPulseform = 0x805, kSetDacPeriode = 0x806;
// The unit that drives the instrument's fluid control, on the bundle's connection.
using FluidControlUnit = CFluidControlDevice;
} // namespace nevrast

extern "C" {
OVIKUSB_API uint32_t Nevrast_SetSwitches(void* h, uint32_t switches);        // its low 16 bits
OVIKUSB_API uint32_t Nevrast_SetAdcChannels(void* h, uint32_t channels);     // its low 8 bits
OVIKUSB_API uint32_t Nevrast_SetAdcSamplePos(void* h, int32_t count, const uint16_t* positions);
OVIKUSB_API uint32_t Nevrast_SetDacMode(void* h, uint32_t mode);             // its low 8 bits
OVIKUSB_API uint32_t Nevrast_SetDacPulseform(void* h, int32_t count, const uint16_t* samples);
OVIKUSB_API uint32_t Nevrast_SetDacPeriode(void* h, uint32_t period);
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

    void SetSwitches(uint32_t switches);
    void SetAdcChannels(uint32_t channels);
    void SetAdcSamplePos(int32_t count, const uint16_t* positions);
    void SetDacMode(uint32_t mode);
    void SetDacPeriode(uint32_t period);
    void SetDacPulseform(int32_t count, const uint16_t* samples);

    COvulexDevice* GetOvulexDevice() const { return Ovulex.get(); }
    nevrast::FluidControlUnit* GetFluidControlDevice() const { return FluidControl.get(); }
    COvikUsbDacq* GetDacqDevice() const { return Dacq.get(); }

private:
    std::unique_ptr<COvulexDevice> Ovulex;
    std::unique_ptr<nevrast::FluidControlUnit> FluidControl;
    std::unique_ptr<COvikUsbDacq> Dacq;
};
