#pragma once
// The VC3 valve controller of the outside firm ALA: no vendor requests; each
// command is a 64-byte report on OUT endpoint 2 carrying the mode and valve
// the object keeps, and the status is three bytes read from IN endpoint 0x81.
// A pipe is opened for each transfer and closed after it. Every failure is
// raised at once, whatever the exception switch; a status read the device
// does not answer ends after kStatusTimeoutMs with 0xE01F0007.

#include "usblib/OvikUsb.h"
#include "usblib/OvikUsbExport.h"

#include <cstdint>

class OVIKUSB_API CALAVC3Device : public COvikUsb {
public:
    static constexpr uint32_t kStatusTimeoutMs = 1000;

    CALAVC3Device();
    CALAVC3Device(const CALAVC3Device&) = default;
    ~CALAVC3Device() override = default;

    DeviceEnum GetDeviceEnum() override;

    // Each keeps its value also when the report fails, so the next report carries it.
    void SetMode(unsigned char mode);
    void SetValve(unsigned char valve);
    void Set(unsigned char mode, unsigned char valve);
    unsigned char GetMode() const { return Mode; }
    unsigned char GetValve() const { return Valve; }
    // A shorter answer leaves the missing bytes 0.
    void GetStatusBytes(unsigned char* first, unsigned char* second, unsigned char* third) const;

private:
    void SetCommand();

    uint8_t Mode = 0;
    uint8_t Valve = 0;
    uint8_t Third = 0;
};
