#pragma once
// The Tolvane path measurement device: a pair of 32-bit values in, a
// measurement of two 32-bit values out (vendor request 0x4A, command group
// 0x05, index 0). Measure stores both results also after a failed transfer;
// they count only for status 0.

#include "usblib/OvikUsb.h"
#include "usblib/OvikUsbExport.h"

#include <cstdint>

// The pairs: name, command. O: written; I: read, both results stored.
#define TOLVANE_PAIR_ROWS(O, I) O(Set_Values, 0x501) I(Measure, 0x502)

extern "C" {
#define TOLVANE_OUT_DECL(Name, Command) OVIKUSB_API uint32_t Tolvane_##Name(void* h, unsigned int first, unsigned int second);
#define TOLVANE_IN_DECL(Name, Command) OVIKUSB_API uint32_t Tolvane_##Name(void* h, unsigned int* first, unsigned int* second);
TOLVANE_PAIR_ROWS(TOLVANE_OUT_DECL, TOLVANE_IN_DECL)
#undef TOLVANE_OUT_DECL
#undef TOLVANE_IN_DECL
}

// Every member returns the status of its request and raises nothing.
class OVIKUSB_API CTolvaneDevice : public COvikUsb {
public:
    CTolvaneDevice();
    CTolvaneDevice(const CTolvaneDevice& other) = default;
    ~CTolvaneDevice() override;

    DeviceEnum GetDeviceEnum() override;
#define TOLVANE_OUT_MEMBER(Name, Command) uint32_t Name(unsigned int first, unsigned int second) const;
#define TOLVANE_IN_MEMBER(Name, Command) uint32_t Name(unsigned int& first, unsigned int& second) const;
    TOLVANE_PAIR_ROWS(TOLVANE_OUT_MEMBER, TOLVANE_IN_MEMBER)
#undef TOLVANE_OUT_MEMBER
#undef TOLVANE_IN_MEMBER
};
