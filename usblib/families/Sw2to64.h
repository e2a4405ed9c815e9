#pragma once
// The 2-to-64 channel switch box: one 4-bit setting (0 to 15) per channel, on
// command request 0x4A of group 0x03. Block transfers pack two settings into
// a byte: channel 2i in bits 0-3 of byte i, channel 2i + 1 in bits 4-7, the
// high half of an odd count's last byte 0. The members raise every failure at
// once and leave the device's last status alone (raising style).

#include "usblib/OvikUsb.h"
#include "usblib/OvikUsbExport.h"

#include <cstdint>

namespace sw2to64 {
constexpr uint16_t kNumber = 0x0301, kGetBlock = 0x0303, kSetBlock = 0x0304, kGetChannel = 0x0305,
                   kSetChannel = 0x0306;
} // namespace sw2to64

extern "C" {
OVIKUSB_API uint32_t SW2TO64_GetNumber(void* h, uint16_t* value);
// `size` (modulo 65536) packed bytes; the core refuses a buffer that does not match its length.
OVIKUSB_API uint32_t SW2TO64_GetChannelsRaw(void* h, uint32_t size, uint8_t* bytes);
OVIKUSB_API uint32_t SW2TO64_SetChannelsRaw(void* h, uint32_t size, const uint8_t* bytes);
OVIKUSB_API uint32_t SW2TO64_GetChannel(void* h, uint16_t channel, uint8_t* setting);
OVIKUSB_API uint32_t SW2TO64_SetChannel(void* h, uint16_t channel, uint8_t setting);
// Exactly `count` settings, packed on the wire; 0xE0100100 when the packing
// buffer cannot be had, 0xE0100300 for settings missing behind a count.
OVIKUSB_API uint32_t SW2TO64_GetChannels(void* h, uint16_t count, uint8_t* settings);
OVIKUSB_API uint32_t SW2TO64_SetChannels(void* h, uint16_t count, const uint8_t* settings);
}

class OVIKUSB_API CSw2to64Device : public COvikUsb {
public:
    CSw2to64Device();
    CSw2to64Device(const CSw2to64Device&) = default;
    ~CSw2to64Device() override;
    DeviceEnum GetDeviceEnum() override;

    unsigned short GetNumber();
    unsigned char GetChannel(unsigned short channel);
    void SetChannel(unsigned short channel, unsigned char setting);
    void GetChannels(unsigned short count, unsigned char* settings);
    void SetChannels(unsigned short count, unsigned char* settings);
};
