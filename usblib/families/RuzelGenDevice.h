#pragma once
// The Ruzel_Gen generator: one command that takes a pair of 32-bit values
// (vendor request 0x4A, command group 0x07, index 0).

#include "usblib/OvikUsb.h"
#include "usblib/OvikUsbExport.h"

#include <cstdint>

// The pairs written: name, command.
#define RUZELGEN_PAIR_ROWS(X) X(Set_Values, 0x701)

extern "C" {
#define RUZELGEN_PAIR_DECL(Name, Command) \
    OVIKUSB_API uint32_t Ruzel_Gen_##Name(void* h, unsigned int first, unsigned int second);
RUZELGEN_PAIR_ROWS(RUZELGEN_PAIR_DECL)
#undef RUZELGEN_PAIR_DECL
}

// The member returns the status of its request and raises nothing.
class OVIKUSB_API CRuzel_GenDevice : public COvikUsb {
public:
    CRuzel_GenDevice();
    CRuzel_GenDevice(const CRuzel_GenDevice& other) = default;
    ~CRuzel_GenDevice() override;

    DeviceEnum GetDeviceEnum() override;
#define RUZELGEN_PAIR_MEMBER(Name, Command) uint32_t Name(unsigned int first, unsigned int second) const;
    RUZELGEN_PAIR_ROWS(RUZELGEN_PAIR_MEMBER)
#undef RUZELGEN_PAIR_MEMBER
};
