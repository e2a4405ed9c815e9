#pragma once
// The TER resistance-measuring acquisition device: channel, mode and DAC value
// on request 0x26, and the period of its internal trigger on the core's 0x25.
// It streams like the core's other acquisition devices. Members return the
// status code and raise nothing.

#include "usblib/OvikUsbDacq.h"
#include "usblib/OvikUsbExport.h"

#include <cstdint>

extern "C" {
// The value's low 16 bits, sign-extended into a 32-bit word.
OVIKUSB_API uint32_t TER_SetDacValue(void* h, int first, int value);
OVIKUSB_API uint32_t TER_SetMode(void* h, int mode);
OVIKUSB_API uint32_t TER_SetChannel(void* h, int channel);
}

class OVIKUSB_API CTERDevice : public COvikUsbDacq {
public:
    CTERDevice();
    ~CTERDevice() override = default;

    DeviceEnum GetDeviceEnum() override;

    uint32_t SetDacValue(int first, int value) const;
    uint32_t SetMode(int mode) const;
    uint32_t SetChannel(int channel) const;
    uint32_t SetTriggerPeriod(unsigned int period) const;
};
