#pragma once
// The TER resistance-measuring acquisition device: channel, mode and DAC value
// on request 0x26, and the period of its internal trigger on the core's 0x25.
// It streams like the core's other acquisition devices. Members return the
// status code and raise nothing.

#include "usblib/OvikUsbDacq.h"
#include "usblib/OvikUsbExport.h"

#include <cstdint>

// The settings of one 16-bit word (the argument's low 16 bits): name, value.
#define TER_WORD_ROWS(X) X(SetMode, 1) X(SetChannel, 2)

extern "C" {
// The value's low 16 bits, sign-extended into a 32-bit word.
OVIKUSB_API uint32_t TER_SetDacValue(void* h, int first, int value);
#define TER_WORD_DECL(Name, Value) OVIKUSB_API uint32_t TER_##Name(void* h, int word);
TER_WORD_ROWS(TER_WORD_DECL)
#undef TER_WORD_DECL
}

class OVIKUSB_API CTERDevice : public COvikUsbDacq {
public:
    CTERDevice();
    ~CTERDevice() override = default;

    DeviceEnum GetDeviceEnum() override;

    uint32_t SetDacValue(int first, int value) const;
#define TER_WORD_MEMBER(Name, Value) uint32_t Name(int word) const;
    TER_WORD_ROWS(TER_WORD_MEMBER)
#undef TER_WORD_MEMBER
    uint32_t SetTriggerPeriod(unsigned int period) const;
};
