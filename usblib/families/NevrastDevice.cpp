#include "usblib/families/NevrastDevice.h"

#include "usblib/UsbStatus.h"
#include "usblib/families/CoreServices.h"
#include "usblib/families/FamilyConventions.h"
#include "usblib/families/FamilyWords.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "wire values are copied as they lie");

namespace {

uint32_t NevrastOut(void* h, uint16_t command, const void* data, uint32_t length)
{
    return OvikUsb_VendorRequestOut(h, family::kCommandRequest, command, 0, length ? data : nullptr, length);
}

// count 16-bit words from the caller's array.
uint32_t NevrastOutWords(void* h, uint16_t command, int32_t count, const uint16_t* words)
{
    if (count < 0 || (count > 0 && !words))
        return usbstatus::kInvalidParameter;
    return NevrastOut(h, command, words, static_cast<uint32_t>(count) * 2u);
}

} // namespace

extern "C" {

uint32_t Nevrast_SetSwitches(void* h, uint32_t switches)
{
    return family::WriteWord(h, family::kCommandRequest, nevrast::kSetSwitches, 0, uint16_t(switches));
}

uint32_t Nevrast_SetAdcChannels(void* h, uint32_t channels)
{
    return family::WriteWord(h, family::kCommandRequest, nevrast::kSetAdcChannels, 0, uint8_t(channels));
}

uint32_t Nevrast_SetAdcSamplePos(void* h, int32_t count, const uint16_t* positions)
{
    return NevrastOutWords(h, nevrast::kSetAdcSamplePos, count, positions);
}

uint32_t Nevrast_SetDacMode(void* h, uint32_t mode)
{
    const uint8_t byte = uint8_t(mode);
    return NevrastOut(h, nevrast::kSetDacMode, &byte, 1);
}

uint32_t Nevrast_SetDacPulseform(void* h, int32_t count, const uint16_t* samples)
{
    return NevrastOutWords(h, nevrast::kSetDacPulseform, count, samples);
}

uint32_t Nevrast_SetDacPeriode(void* h, uint32_t period)
{
    return NevrastOut(h, nevrast::kSetDacPeriode, &period, sizeof period);
}

} // extern "C"

CNevrastDevice::CNevrastDevice()
{
    // Created and associated in this order: automated instrument, fluid control, acquisition.
    Ovulex = std::make_unique<COvulexDevice>();
    Ovulex->AssociateToThis(this);
    FluidControl = std::make_unique<nevrast::FluidControlUnit>();
    FluidControl->AssociateToThis(this);
    Dacq = std::make_unique<COvikUsbDacq>();
    Dacq->AssociateToThis(this);
}

CNevrastDevice::~CNevrastDevice()
{
    // The units' disconnect hooks (the instrument's poll) run while they still exist.
    if (IsConnected())
        Disconnect();
}

DeviceEnum CNevrastDevice::GetDeviceEnum() { return static_cast<DeviceEnum>(family::DeviceKindOf("CNevrastDevice")); }

void CNevrastDevice::SetSwitches(uint32_t switches)
{
    ThrowCUsbExceptionOnError(Nevrast_SetSwitches(GetDeviceHandle(), switches));
}

void CNevrastDevice::SetAdcChannels(uint32_t channels)
{
    ThrowCUsbExceptionOnError(Nevrast_SetAdcChannels(GetDeviceHandle(), channels));
}

void CNevrastDevice::SetAdcSamplePos(int32_t count, const uint16_t* positions)
{
    ThrowCUsbExceptionOnError(Nevrast_SetAdcSamplePos(GetDeviceHandle(), count, positions));
}

void CNevrastDevice::SetDacMode(uint32_t mode) { ThrowCUsbExceptionOnError(Nevrast_SetDacMode(GetDeviceHandle(), mode)); }

void CNevrastDevice::SetDacPeriode(uint32_t period)
{
    ThrowCUsbExceptionOnError(Nevrast_SetDacPeriode(GetDeviceHandle(), period));
}

void CNevrastDevice::SetDacPulseform(int32_t count, const uint16_t* samples)
{
    ThrowCUsbExceptionOnError(Nevrast_SetDacPulseform(GetDeviceHandle(), count, samples));
}
