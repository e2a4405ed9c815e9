#pragma once
// The Tolvane path measurement device: a pair of 32-bit values in, a
// measurement of two 32-bit values out (vendor request 0x4A, command group
// 0x05, index 0). Measure stores both results also after a failed transfer;
// they count only for status 0.

#include "usblib/OvikUsb.h"
#include "usblib/OvikUsbExport.h"

#include <cstdint>

namespace tolvane {
constexpr uint16_t kSetValues = 0x501, kMeasure = 0x502;
}

extern "C" {
OVIKUSB_API uint32_t Tolvane_Set_Values(void* h, unsigned int first, unsigned int second);
OVIKUSB_API uint32_t Tolvane_Measure(void* h, unsigned int* first, unsigned int* second);
}

// Every member returns the status of its request and raises nothing.
class OVIKUSB_API CTolvaneDevice : public COvikUsb {
public:
    CTolvaneDevice();
    CTolvaneDevice(const CTolvaneDevice& other) = default;
    ~CTolvaneDevice() override;

    DeviceEnum GetDeviceEnum() override;
    uint32_t Set_Values(unsigned int first, unsigned int second) const;
    uint32_t Measure(unsigned int& first, unsigned int& second) const;
};
