#pragma once
// The Drevon multi-channel potentiostat: one command request 0x2F whose value
// selects the command (index 0 but for the bath clamp's channel), with 16-bit
// fields cut from their arguments. It streams like the core's other
// acquisition devices and uses the core's acquisition commands for its data
// stream. Members return the status code and raise nothing.

#include "usblib/DrevonRequests.h"
#include "usblib/OvikUsbDacq.h"
#include "usblib/OvikUsbExport.h"

#include <cstdint>

// The commands whose fields are all 16 bits, each the low half of its
// argument: name, command, parameters, the fields in the order they travel.
#define DREVON_SHORT_ROWS(X)                                                                                  \
    X(SetDacAutoControl, 3, (unsigned int value), (value))                                                    \
    X(SetPidParameter, 4, (unsigned int a, int b, int c, int d, int e), (a, b, c, d, e))                      \
    X(RampStart, 6, (int value), (value)) X(ResetAdcOffset, 18, (unsigned int channel), (channel))           \
    X(SetSineParameter, 19, (unsigned int a, int b), (a, b)) X(SineStart, 20, (int value), (value))           \
    X(PatternListStart, 22, (int value), (value))                                                             \
    X(SetAmplificationSwitch, 31, (unsigned int a, unsigned int b), (a, b))                                   \
    X(SetChannelSwitch, 32, (unsigned int a, unsigned int b), (a, b))
// The commands of mixed 16- and 32-bit fields: name, command, parameters, the
// fields as they travel, each at its wire width. The ramp record carries the
// seventh argument before the sixth; the ADC offset is its low 16 bits,
// sign-extended into a 32-bit word.
#define DREVON_RECORD_ROWS(X)                                                                                   \
    X(SetDacValue, 2, (int channel, int value), (uint16_t(channel), uint32_t(value)))                           \
    X(SetRampParameterEx, 5, (unsigned int a, int b, int c, int d, int e, int f, int g, unsigned int hh),       \
      (uint16_t(a), uint16_t(b), uint16_t(c), uint16_t(d), uint32_t(e), uint32_t(g), uint32_t(f), uint32_t(hh))) \
    X(SetAdcOffset, 8, (unsigned int channel, int offset),                                                      \
      (uint16_t(channel), int32_t(int16_t(uint16_t(offset)))))                                                  \
    X(SetPatternListEntry, 21, (unsigned int a, unsigned int b, unsigned int c, int d),                         \
      (uint16_t(a), uint16_t(b), uint32_t(c), uint32_t(d)))
#define DREVON_WITH_HANDLE(...) (void* h, __VA_ARGS__)
#define DREVON_FIELDS(...) __VA_ARGS__

extern "C" {
#define DREVON_SHORT_DECL(Name, Command, Params, Fields) OVIKUSB_API uint32_t Drevon_##Name DREVON_WITH_HANDLE Params;
DREVON_SHORT_ROWS(DREVON_SHORT_DECL)
#undef DREVON_SHORT_DECL
#define DREVON_RECORD_DECL(Name, Command, Params, Fields) OVIKUSB_API uint32_t Drevon_##Name DREVON_WITH_HANDLE Params;
DREVON_RECORD_ROWS(DREVON_RECORD_DECL)
#undef DREVON_RECORD_DECL
OVIKUSB_API uint32_t Drevon_SetBathclamp(void* h, unsigned int channel, int on);
// As SetRampParameterEx(a, b, c, d, e, e, f, 0).
OVIKUSB_API uint32_t Drevon_SetRampParameter(void* h, unsigned int a, int b, int c, int d, int e, int f);
OVIKUSB_API uint32_t Drevon_BurnAdcOffset(void* h);
}

class OVIKUSB_API CDrevonDevice : public COvikUsbDacq {
public:
    CDrevonDevice();
    ~CDrevonDevice() override = default;

    DeviceEnum GetDeviceEnum() override;

#define DREVON_SHORT_MEMBER(Name, Command, Params, Fields) uint32_t Name Params const;
    DREVON_SHORT_ROWS(DREVON_SHORT_MEMBER)
#undef DREVON_SHORT_MEMBER

    uint32_t SetBathclamp(unsigned int channel, bool on) const;
    uint32_t SetDacValue(int channel, int value) const;
    uint32_t SetRampParameter(unsigned int a, int b, int c, int d, int e, int f, int g, unsigned int h) const;
    uint32_t SetDacOffset(unsigned int channel, int offset) const;
    uint32_t SetAdcOffset(unsigned int channel, int offset) const;
    uint32_t BurnDacOffset() const;
    uint32_t BurnAdcOffset() const;
    uint32_t ResetDacOffset(unsigned int channel) const;
    uint32_t SetPatternListEntry(unsigned int a, unsigned int b, unsigned int c, int d) const;

    // The data stream, through the core's acquisition commands (stream 0).
    uint32_t EnableChecksum(bool on) const;
    uint32_t EnableDigitalIn(bool on) const;
    uint32_t EnableTimestamp(bool on) const;
    uint32_t SetNumberOfChannels(unsigned int count) const;
    uint32_t SetOutputRate(unsigned int rate) const;
    // The word is stored also after a failed request.
    uint32_t GetAdcOffset(unsigned int channel, int& offset) const;
    uint32_t GetDacOffset(unsigned int channel, int& offset) const;
};
