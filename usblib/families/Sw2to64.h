#pragma once
// The 2-to-64 channel switch box: one 4-bit setting (0 to 15) per channel, on
// command request 0x4A of group 0x03. Block transfers pack two settings into
// a byte: channel 2i in bits 0-3 of byte i, channel 2i + 1 in bits 4-7, the
// high half of an odd count's last byte 0. The members raise every failure at
// once and leave the device's last status alone (raising style).

#include "usblib/OvikUsb.h"
#include "usblib/OvikUsbExport.h"

#include <cstdint>

// The one-channel settings: name, command. G: read into the caller's place
// when the device answered; S: written. The channel travels in the index.
#define SW2TO64_CHANNEL_ROWS(G, S) G(GetChannel, 0x0305) S(SetChannel, 0x0306)
// The raw blocks of `size` (modulo 65536) packed bytes: name, command. In:
// read; Out: written. The core refuses a buffer that does not match its length.
#define SW2TO64_RAW_ROWS(In, Out) In(GetChannelsRaw, 0x0303) Out(SetChannelsRaw, 0x0304)
// The packed blocks of `count` settings (members raise on any failure).
#define SW2TO64_BLOCK_ROWS(X) X(GetChannels) X(SetChannels)

namespace sw2to64 {
constexpr uint16_t kNumber = 0x0301;
} // namespace sw2to64

extern "C" {
OVIKUSB_API uint32_t SW2TO64_GetNumber(void* h, uint16_t* value);
#define SW2TO64_RAW_IN_DECL(Name, Command) OVIKUSB_API uint32_t SW2TO64_##Name(void* h, uint32_t size, uint8_t* bytes);
#define SW2TO64_RAW_OUT_DECL(Name, Command) \
    OVIKUSB_API uint32_t SW2TO64_##Name(void* h, uint32_t size, const uint8_t* bytes);
SW2TO64_RAW_ROWS(SW2TO64_RAW_IN_DECL, SW2TO64_RAW_OUT_DECL)
#undef SW2TO64_RAW_IN_DECL
#undef SW2TO64_RAW_OUT_DECL
#define SW2TO64_GET_DECL(Name, Command) OVIKUSB_API uint32_t SW2TO64_##Name(void* h, uint16_t channel, uint8_t* setting);
#define SW2TO64_SET_DECL(Name, Command) OVIKUSB_API uint32_t SW2TO64_##Name(void* h, uint16_t channel, uint8_t setting);
SW2TO64_CHANNEL_ROWS(SW2TO64_GET_DECL, SW2TO64_SET_DECL)
#undef SW2TO64_GET_DECL
#undef SW2TO64_SET_DECL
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
#define SW2TO64_GET_MEMBER(Name, Command) unsigned char Name(unsigned short channel);
#define SW2TO64_SET_MEMBER(Name, Command) void Name(unsigned short channel, unsigned char setting);
#define SW2TO64_BLOCK_MEMBER(Name) void Name(unsigned short count, unsigned char* settings);
    SW2TO64_CHANNEL_ROWS(SW2TO64_GET_MEMBER, SW2TO64_SET_MEMBER)
    SW2TO64_BLOCK_ROWS(SW2TO64_BLOCK_MEMBER)
#undef SW2TO64_GET_MEMBER
#undef SW2TO64_SET_MEMBER
#undef SW2TO64_BLOCK_MEMBER
};
