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

// The device's table. Counts, one 32-bit word: writer, reader, their member
// names, write command, read command. A 32-bit value and two 16-bit ones of a
// channel or entry: writer, reader, write command, read command.
#define PGA_COUNT_ROWS(X)                                                                                        \
    X(DefineNumFreqRanges, GetNumFreqRanges, DefineNumFrequencyRanges, GetNumFrequencyRanges,                      \
      pga::kDefineNumFreqRanges, pga::kGetNumFreqRanges)                                                           \
    X(DefineNumAmplifications, GetNumAmplifications, DefineNumAmplifications, GetNumAmplifications,                \
      pga::kDefineNumAmplifications, pga::kGetNumAmplifications)
#define PGA_TRIPLE_ROWS(X)                                              \
    X(SetGain, GetGain, pga::kSetGain, pga::kGetGain)                    \
    X(DefineAmplification, GetAmplification, pga::kDefineAmplification, pga::kGetAmplification)

extern "C" {
#define PGA_COUNT_DECL(Writer, Reader, WriterMember, ReaderMember, WriteCommand, ReadCommand) \
    OVIKUSB_API uint32_t PGA_##Writer(void* h, uint32_t count);                              \
    OVIKUSB_API uint32_t PGA_##Reader(void* h, uint32_t* count);
#define PGA_TRIPLE_DECL(Writer, Reader, WriteCommand, ReadCommand)                                               \
    OVIKUSB_API uint32_t PGA_##Writer(void* h, uint32_t index, uint32_t first, uint32_t second, uint32_t third); \
    OVIKUSB_API uint32_t PGA_##Reader(void* h, uint32_t index, uint32_t* first, uint32_t* second, uint32_t* third);
PGA_COUNT_ROWS(PGA_COUNT_DECL)
PGA_TRIPLE_ROWS(PGA_TRIPLE_DECL)
#undef PGA_COUNT_DECL
#undef PGA_TRIPLE_DECL
OVIKUSB_API uint32_t PGA_ApplyGains(void* h);
OVIKUSB_API uint32_t PGA_DefineFrequencyRange(void* h, uint32_t range, uint32_t frequency1, uint32_t frequency2,
                                              uint32_t third, uint32_t fourth);
OVIKUSB_API uint32_t PGA_GetFrequencyRange(void* h, uint32_t range, uint32_t* frequency1, uint32_t* frequency2,
                                           uint32_t* third, uint32_t* fourth);
}

// Every member returns the status of its request and raises nothing.
class OVIKUSB_API CPgaDevice : public COvikUsb {
public:
    CPgaDevice();
    CPgaDevice(const CPgaDevice& other) = default;
    ~CPgaDevice() override;

    DeviceEnum GetDeviceEnum() override;

#define PGA_COUNT_MEMBERS(Writer, Reader, WriterMember, ReaderMember, WriteCommand, ReadCommand) \
    uint32_t WriterMember(uint32_t count) const;                                                 \
    uint32_t ReaderMember(uint32_t& count) const;
#define PGA_TRIPLE_MEMBERS(Writer, Reader, WriteCommand, ReadCommand)                  \
    uint32_t Writer(uint32_t index, uint32_t first, uint32_t second, uint32_t third) const; \
    uint32_t Reader(uint32_t index, uint32_t& first, uint32_t& second, uint32_t& third) const;
    PGA_COUNT_ROWS(PGA_COUNT_MEMBERS)
    PGA_TRIPLE_ROWS(PGA_TRIPLE_MEMBERS)
#undef PGA_COUNT_MEMBERS
#undef PGA_TRIPLE_MEMBERS
    uint32_t ApplyGains() const;
    uint32_t DefineFrequencyRange(uint32_t range, uint32_t frequency1, uint32_t frequency2, uint32_t third,
                                  uint32_t fourth) const;
    uint32_t GetFrequencyRange(uint32_t range, uint32_t& frequency1, uint32_t& frequency2, uint32_t& third,
                               uint32_t& fourth) const;
};
