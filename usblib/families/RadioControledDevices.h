#pragma once
// A device of the product range that controls others by radio: whether a radio
// control is present, the list of the radio-controlled devices' names, the
// radio connection to one of them by number, and the radio frequency. Each
// operation is one vendor request 0x65, index 0, its value the command. The
// radio connection is the device's own state; nothing of it is kept here.

#include "usblib/OvikUsb.h"
#include "usblib/OvikUsbExport.h"

#include <cstdint>

// The 16-bit words: name, command. G: a read into the caller's place, as
// received; S: a write of the value's low 16 bits.
#define RADIOLINK_WORD_ROWS(G, S) \
    G(HasRadioControl, 1) S(ConnectDevice, 3) G(StillConnected, 5) S(SetFrequency, 6) G(GetFrequency, 7)

namespace radiolink {
constexpr uint8_t kRequest = 0x65;
constexpr uint16_t kGetDeviceNames = 2, kDisConnectDevice = 4;
} // namespace radiolink

extern "C" {
#define RADIOLINK_GET_DECL(Name, Command) OVIKUSB_API uint32_t RadioControledDevices_##Name(void* h, uint16_t* result);
#define RADIOLINK_SET_DECL(Name, Command) OVIKUSB_API uint32_t RadioControledDevices_##Name(void* h, uint32_t value);
RADIOLINK_WORD_ROWS(RADIOLINK_GET_DECL, RADIOLINK_SET_DECL)
#undef RADIOLINK_GET_DECL
#undef RADIOLINK_SET_DECL
// `count` is the buffer's size in 16-bit words; *received gets the number of
// whole words that arrived. A size whose bytes do not fit 32 bits, or a missing
// buffer, is refused with 0xE0100300 before anything is sent.
OVIKUSB_API uint32_t RadioControledDevices_GetDeviceNames(void* h, uint32_t count, uint16_t* buffer,
                                                          uint32_t* received);
OVIKUSB_API uint32_t RadioControledDevices_DisConnectDevice(void* h);
}

// Every member returns the status of its request and raises nothing.
class OVIKUSB_API CRadioControledDevices : public COvikUsb {
public:
    CRadioControledDevices();
    CRadioControledDevices(const CRadioControledDevices& other) = default;
    ~CRadioControledDevices() override;

    DeviceEnum GetDeviceEnum() override;

#define RADIOLINK_GET_MEMBER(Name, Command) uint32_t Name(unsigned short& result) const;
#define RADIOLINK_SET_MEMBER(Name, Command) uint32_t Name(unsigned short value) const;
    RADIOLINK_WORD_ROWS(RADIOLINK_GET_MEMBER, RADIOLINK_SET_MEMBER)
#undef RADIOLINK_GET_MEMBER
#undef RADIOLINK_SET_MEMBER
    uint32_t GetDeviceNames(unsigned count, unsigned short* buffer, unsigned& received) const;
    uint32_t DisConnectDevice() const;
};
