#pragma once
// Two pass-through interfaces. The generic development device issues any
// vendor request 'p' (0x70) with the caller's value, index and payload, for
// devices that have no family of their own yet. The Gilson bridge forwards
// commands to instruments of that maker hanging on one of our instruments:
// choose the instrument (slave), send a one-byte or a buffered command, read
// the last answer; request 'J' (0x4A), group 0x09, index 0.
//
// The generic device's members raise every failure, whatever the exception
// switch. The bridge class is checked and is not part of the library's
// interface: the Ovulex5 makes one and associates it with itself, so that its
// requests travel on the Ovulex5's connection. A negative size is refused with
// 0xE0100300 before anything is sent.

#include "usblib/OvikUsb.h"
#include "usblib/OvikUsbExport.h"

#include <cstdint>

// The bridge's one-byte commands (the slave's number, an immediate command):
// name, command.
#define GILSON_BYTE_ROWS(X) X(ConnectSlave, 0x0901) X(SendImmediate, 0x0902)

extern "C" {
OVIKUSB_API uint32_t GenericDevice_GetBuffer(void* h, uint16_t value, uint16_t index, uint8_t* data, int size,
                                             uint32_t* transferred);
OVIKUSB_API uint32_t GenericDevice_SetBuffer(void* h, uint16_t value, uint16_t index, const uint8_t* data, int size);

#define GILSON_BYTE_DECL(Name, Command) OVIKUSB_API uint32_t GilsonBridge_##Name(void* h, uint8_t byte);
GILSON_BYTE_ROWS(GILSON_BYTE_DECL)
#undef GILSON_BYTE_DECL
// The length comes before the bytes.
OVIKUSB_API uint32_t GilsonBridge_SendBuffered(void* h, int size, const uint8_t* data);
OVIKUSB_API uint32_t GilsonBridge_GetLastAnswer(void* h, int size, uint8_t* buffer, uint32_t* transferred);
}

namespace gilson {
constexpr uint16_t kSendBuffered = 0x0903, kLastAnswer = 0x0904;
// The bridge refuses a buffered command while the previous one is pending:
// that many more attempts, a pause apart.
constexpr int kBufferedRetries = 30;
constexpr uint32_t kRetryPauseMs = 100;
} // namespace gilson

class OVIKUSB_API CGenericDevelopDevice : public COvikUsb {
public:
    CGenericDevelopDevice();
    ~CGenericDevelopDevice() override;

    DeviceEnum GetDeviceEnum() override;
    void GetBuffer(unsigned short value, unsigned short index, unsigned char* data, int size, unsigned& transferred);
    void SetBuffer(unsigned short value, unsigned short index, unsigned char* data, int size);
    // A request without data stage.
    void SetValue(unsigned short value, unsigned short index);
};

class CGilsonDevice : public COvikUsb {
public:
    CGilsonDevice() = default;
    ~CGilsonDevice() override;

    DeviceEnum GetDeviceEnum() override;
#define GILSON_BYTE_MEMBER(Name, Command) void Name(unsigned char byte);
    GILSON_BYTE_ROWS(GILSON_BYTE_MEMBER)
#undef GILSON_BYTE_MEMBER
    // Tried again after a pause while the bridge refuses (only while the
    // exceptions are on: with them off the one refusal is the last status).
    void SendBuffered(int size, unsigned char* data);
    void GetLastAnswer(int size, unsigned char* buffer, unsigned* transferred);
};
