#pragma once
// Array headstages built on Intan amplifier chips: band and digital high-pass
// chosen by index into the device's own tables, raw chip registers, settling,
// a diagnostic mode and the impedance check. Writes are commands on request
// 0x2E, reads are 32-bit queries on request 0x4E; the class members raise
// through the owner's error policy.

#include "usblib/OvikUsbExport.h"
#include "usblib/OvikUsbFunction.h"

#include <cstdint>

namespace intan {
constexpr uint16_t kSetBandwidth = 64, kSetDspHighPass = 65, kSettle = 66, kSetRegister = 67, kDiagnostic = 68,
                   kImpedanceCheck = 69;
constexpr uint16_t kUpperFrequency = 320, kLowerFrequency = 321, kDspHighPass = 322, kRegister = 323,
                   kImpedanceResult = 324;
} // namespace intan

// Words of one index read through the chip's queries: name, query.
#define INTAN_QUERY_ROWS(X)                                                                         \
    X(GetUpperFrequencyByIndex, intan::kUpperFrequency) X(GetLowerFrequencyByIndex, intan::kLowerFrequency) \
    X(GetImpedanceResult, intan::kImpedanceResult)

extern "C" {
#define INTAN_QUERY_DECL(Name, Query) OVIKUSB_API uint32_t IntanRivivi_##Name(void* h, unsigned short index, int* value);
INTAN_QUERY_ROWS(INTAN_QUERY_DECL)
#undef INTAN_QUERY_DECL
OVIKUSB_API uint32_t IntanRivivi_SetBandwidthByIndex(void* h, int first, int second);
OVIKUSB_API uint32_t IntanRivivi_SetDSPHighPassByIndex(void* h, int index);
OVIKUSB_API uint32_t IntanRivivi_AmplifierSettle(void* h);
OVIKUSB_API uint32_t IntanRivivi_SetIntanRegister(void* h, unsigned short address, int value);
OVIKUSB_API uint32_t IntanRivivi_SetDiagnosticMode(void* h, unsigned char mode);
// count words sent unchanged; a negative count or a null list with words to send is refused (0xE0100300).
OVIKUSB_API uint32_t IntanRivivi_BeginImpedanceCheck(void* h, const int* values, int count);
// 0xFFFFFFFF from the device is the marker -1; any other word is its unsigned value.
OVIKUSB_API uint32_t IntanRivivi_GetDSPHighPassByIndex(void* h, unsigned short index, long long* value);
// Only the chip's low byte counts: index = chip x 256 + register.
OVIKUSB_API uint32_t IntanRivivi_GetIntanRegister(void* h, unsigned short chip, unsigned short reg, int* value);
}

class OVIKUSB_API CIntanRivivi_Function : public COvikUsbFunction {
public:
    explicit CIntanRivivi_Function(COvikUsb* device);
    ~CIntanRivivi_Function() override;
    void SetBandwidthByIndex(int first, int second);
    void SetDSPHighPassByIndex(int index);
    void AmplifierSettle();
    void SetIntanRegister(unsigned short address, int value);
    void SetDiagnosticMode(unsigned char mode);
    void BeginImpedanceCheck(int* values, int count);
    long long GetDSPHighPassByIndex(unsigned short index);
    int GetIntanRegister(unsigned short chip, unsigned short reg);
#define INTAN_QUERY_MEMBER(Name, Query) int Name(unsigned short index);
    INTAN_QUERY_ROWS(INTAN_QUERY_MEMBER)
#undef INTAN_QUERY_MEMBER
};
