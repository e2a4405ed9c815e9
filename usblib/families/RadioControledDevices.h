#pragma once
// A device of the product range that controls others by radio: whether a radio
// control is present, the list of the radio-controlled devices' names, the
// radio connection to one of them by number, and the radio frequency. Each
// operation is one vendor request 0x65, index 0, its value the command. The
// radio connection is the device's own state; nothing of it is kept here.

#include "usblib/OvikUsb.h"
#include "usblib/OvikUsbExport.h"

#include <cstdint>

namespace radiolink {
constexpr uint8_t kRequest = 0x65;
constexpr uint16_t kHasRadioControl = 1, kGetDeviceNames = 2, kConnectDevice = 3, kDisConnectDevice = 4,
                   kStillConnected = 5, kSetFrequency = 6, kGetFrequency = 7;
} // namespace radiolink

extern "C" {
OVIKUSB_API uint32_t RadioControledDevices_HasRadioControl(void* h, uint16_t* result);
// `count` is the buffer's size in 16-bit words; *received gets the number of
// whole words that arrived. A size whose bytes do not fit 32 bits, or a missing
// buffer, is refused with 0xE0100300 before anything is sent.
OVIKUSB_API uint32_t RadioControledDevices_GetDeviceNames(void* h, uint32_t count, uint16_t* buffer,
                                                          uint32_t* received);
OVIKUSB_API uint32_t RadioControledDevices_ConnectDevice(void* h, uint32_t number); // its low 16 bits
OVIKUSB_API uint32_t RadioControledDevices_DisConnectDevice(void* h);
OVIKUSB_API uint32_t RadioControledDevices_StillConnected(void* h, uint16_t* result);
OVIKUSB_API uint32_t RadioControledDevices_SetFrequency(void* h, uint32_t frequency); // its low 16 bits
OVIKUSB_API uint32_t RadioControledDevices_GetFrequency(void* h, uint16_t* result);
}

// Every member returns the status of its request and raises nothing.
class OVIKUSB_API CRadioControledDevices : public COvikUsb {
public:
    CRadioControledDevices();
    CRadioControledDevices(const CRadioControledDevices& other) = default;
    ~CRadioControledDevices() override;

    DeviceEnum GetDeviceEnum() override;

    uint32_t HasRadioControl(unsigned short& result) const;
    uint32_t GetDeviceNames(unsigned count, unsigned short* buffer, unsigned& received) const;
    uint32_t ConnectDevice(unsigned short number) const;
    uint32_t DisConnectDevice() const;
    uint32_t StillConnected(unsigned short& result) const;
    uint32_t SetFrequency(unsigned short frequency) const;
    uint32_t GetFrequency(unsigned short& result) const;
};
