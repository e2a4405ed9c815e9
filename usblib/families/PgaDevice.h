#pragma once
// The programmable-gain amplifier: a host-defined table of amplifications, a
// table of frequency ranges and a gain setting per channel, which take effect
// on a separate apply command. Each operation is one vendor request 0x27 whose
// value is the command; the index carries the channel, range or entry (low 16
// bits). Frequencies travel in the device's compact form: f / 1000 when f is a
// whole multiple of 1000, otherwise f with bit 31 set; a frequency with bit 31
// set of its own therefore comes back without it.
//
// The record reads store every field through its pointer (null pointers are
// skipped) also after a failed transfer; the fields count only for status 0.

#include "usblib/OvikUsb.h"
#include "usblib/OvikUsbExport.h"

#include <cstdint>

namespace pga {
constexpr uint8_t kRequest = 0x27;
constexpr uint16_t kSetGain = 1, kApplyGains = 2, kDefineNumFreqRanges = 33, kDefineFrequencyRange = 34,
                   kDefineNumAmplifications = 35, kDefineAmplification = 36, kGetNumFreqRanges = 129,
                   kGetFrequencyRange = 130, kGetNumAmplifications = 131, kGetAmplification = 132, kGetGain = 133;
constexpr uint32_t kExplicitFrequency = 0x80000000u;

constexpr uint32_t EncodeFrequency(uint32_t f) { return f % 1000 == 0 ? f / 1000 : (f | kExplicitFrequency); }
constexpr uint32_t DecodeFrequency(uint32_t word)
{
    return (word & kExplicitFrequency) ? (word & ~kExplicitFrequency) : word * 1000u;
}
} // namespace pga

extern "C" {
OVIKUSB_API uint32_t PGA_SetGain(void* h, uint32_t channel, uint32_t first, uint32_t second, uint32_t third);
OVIKUSB_API uint32_t PGA_ApplyGains(void* h);
OVIKUSB_API uint32_t PGA_DefineNumFreqRanges(void* h, uint32_t count);
OVIKUSB_API uint32_t PGA_DefineFrequencyRange(void* h, uint32_t range, uint32_t frequency1, uint32_t frequency2,
                                              uint32_t third, uint32_t fourth);
OVIKUSB_API uint32_t PGA_DefineNumAmplifications(void* h, uint32_t count);
OVIKUSB_API uint32_t PGA_DefineAmplification(void* h, uint32_t index, uint32_t first, uint32_t second,
                                             uint32_t third);
OVIKUSB_API uint32_t PGA_GetNumFreqRanges(void* h, uint32_t* count);
OVIKUSB_API uint32_t PGA_GetFrequencyRange(void* h, uint32_t range, uint32_t* frequency1, uint32_t* frequency2,
                                           uint32_t* third, uint32_t* fourth);
OVIKUSB_API uint32_t PGA_GetNumAmplifications(void* h, uint32_t* count);
OVIKUSB_API uint32_t PGA_GetAmplification(void* h, uint32_t index, uint32_t* first, uint32_t* second,
                                          uint32_t* third);
OVIKUSB_API uint32_t PGA_GetGain(void* h, uint32_t channel, uint32_t* first, uint32_t* second, uint32_t* third);
}

// Every member returns the status of its request and raises nothing.
class OVIKUSB_API CPgaDevice : public COvikUsb {
public:
    CPgaDevice();
    CPgaDevice(const CPgaDevice& other) = default;
    ~CPgaDevice() override;

    DeviceEnum GetDeviceEnum() override;

    uint32_t SetGain(uint32_t channel, uint32_t first, uint32_t second, uint32_t third) const;
    uint32_t ApplyGains() const;
    uint32_t DefineNumFrequencyRanges(uint32_t count) const;
    uint32_t DefineFrequencyRange(uint32_t range, uint32_t frequency1, uint32_t frequency2, uint32_t third,
                                  uint32_t fourth) const;
    uint32_t DefineNumAmplifications(uint32_t count) const;
    uint32_t DefineAmplification(uint32_t index, uint32_t first, uint32_t second, uint32_t third) const;
    uint32_t GetNumFrequencyRanges(uint32_t& count) const;
    uint32_t GetFrequencyRange(uint32_t range, uint32_t& frequency1, uint32_t& frequency2, uint32_t& third,
                               uint32_t& fourth) const;
    uint32_t GetNumAmplifications(uint32_t& count) const;
    uint32_t GetAmplification(uint32_t index, uint32_t& first, uint32_t& second, uint32_t& third) const;
    uint32_t GetGain(uint32_t channel, uint32_t& first, uint32_t& second, uint32_t& third) const;
};
