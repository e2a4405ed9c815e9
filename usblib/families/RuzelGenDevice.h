#pragma once
// The Ruzel_Gen generator: one command that takes a pair of 32-bit values
// (vendor request 0x4A, command group 0x07, index 0).

#include "usblib/OvikUsb.h"
#include "usblib/OvikUsbExport.h"

#include <cstdint>

namespace ruzelgen {
constexpr uint16_t kSetValues = 0x701;
}

extern "C" {
OVIKUSB_API uint32_t Ruzel_Gen_Set_Values(void* h, unsigned int first, unsigned int second);
}

// The member returns the status of its request and raises nothing.
class OVIKUSB_API CRuzel_GenDevice : public COvikUsb {
public:
    CRuzel_GenDevice();
    CRuzel_GenDevice(const CRuzel_GenDevice& other) = default;
    ~CRuzel_GenDevice() override;

    DeviceEnum GetDeviceEnum() override;
    uint32_t Set_Values(unsigned int first, unsigned int second) const;
};
