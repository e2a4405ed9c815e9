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

extern "C" {
OVIKUSB_API uint32_t Drevon_SetBathclamp(void* h, unsigned int channel, int on);
OVIKUSB_API uint32_t Drevon_SetDacValue(void* h, int channel, int value);
OVIKUSB_API uint32_t Drevon_SetDacAutoControl(void* h, unsigned int value);
OVIKUSB_API uint32_t Drevon_SetPidParameter(void* h, unsigned int a, int b, int c, int d, int e);
// The ramp record carries the seventh argument before the sixth.
OVIKUSB_API uint32_t Drevon_SetRampParameterEx(void* h, unsigned int a, int b, int c, int d, int e, int f, int g,
                                               unsigned int hh);
// As SetRampParameterEx(a, b, c, d, e, e, f, 0).
OVIKUSB_API uint32_t Drevon_SetRampParameter(void* h, unsigned int a, int b, int c, int d, int e, int f);
OVIKUSB_API uint32_t Drevon_RampStart(void* h, int value);
// The offset's low 16 bits, sign-extended into a 32-bit word.
OVIKUSB_API uint32_t Drevon_SetAdcOffset(void* h, unsigned int channel, int offset);
OVIKUSB_API uint32_t Drevon_BurnAdcOffset(void* h);
OVIKUSB_API uint32_t Drevon_ResetAdcOffset(void* h, unsigned int channel);
OVIKUSB_API uint32_t Drevon_SetSineParameter(void* h, unsigned int a, int b);
OVIKUSB_API uint32_t Drevon_SineStart(void* h, int value);
OVIKUSB_API uint32_t Drevon_SetPatternListEntry(void* h, unsigned int a, unsigned int b, unsigned int c, int d);
OVIKUSB_API uint32_t Drevon_PatternListStart(void* h, int value);
OVIKUSB_API uint32_t Drevon_SetAmplificationSwitch(void* h, unsigned int a, unsigned int b);
OVIKUSB_API uint32_t Drevon_SetChannelSwitch(void* h, unsigned int a, unsigned int b);
}

class OVIKUSB_API CDrevonDevice : public COvikUsbDacq {
public:
    CDrevonDevice();
    ~CDrevonDevice() override = default;

    DeviceEnum GetDeviceEnum() override;

    uint32_t SetBathclamp(unsigned int channel, bool on) const;
    uint32_t SetDacValue(int channel, int value) const;
    uint32_t SetDacAutoControl(unsigned int value) const;
    uint32_t SetPidParameter(unsigned int a, int b, int c, int d, int e) const;
    uint32_t SetRampParameter(unsigned int a, int b, int c, int d, int e, int f, int g, unsigned int h) const;
    uint32_t RampStart(int value) const;
    uint32_t SetDacOffset(unsigned int channel, int offset) const;
    uint32_t SetAdcOffset(unsigned int channel, int offset) const;
    uint32_t BurnDacOffset() const;
    uint32_t BurnAdcOffset() const;
    uint32_t ResetDacOffset(unsigned int channel) const;
    uint32_t ResetAdcOffset(unsigned int channel) const;
    uint32_t SetSineParameter(unsigned int a, int b) const;
    uint32_t SineStart(int value) const;
    uint32_t SetPatternListEntry(unsigned int a, unsigned int b, unsigned int c, int d) const;
    uint32_t PatternListStart(int value) const;
    uint32_t SetAmplificationSwitch(unsigned int a, unsigned int b) const;
    uint32_t SetChannelSwitch(unsigned int a, unsigned int b) const;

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
