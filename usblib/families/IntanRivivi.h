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

// The commands of plain fields: name, command, index, parameters, the
// arguments in order, the fields as they travel (each at its wire width).
#define INTAN_COMMAND_ROWS(X)                                                                                  \
    X(SetBandwidthByIndex, intan::kSetBandwidth, 0, (int first, int second), (first, second),                   \
      (int32_t(first), int32_t(second)))                                                                         \
    X(SetDSPHighPassByIndex, intan::kSetDspHighPass, 0, (int index), (index), (int32_t(index)))                  \
    X(SetIntanRegister, intan::kSetRegister, address, (unsigned short address, int value), (address, value),     \
      (int32_t(value)))                                                                                          \
    X(SetDiagnosticMode, intan::kDiagnostic, 0, (unsigned char mode), (mode), (mode))
#define INTAN_LIST(...) __VA_ARGS__

extern "C" {
#define INTAN_QUERY_DECL(Name, Query) OVIKUSB_API uint32_t IntanRivivi_##Name(void* h, unsigned short index, int* value);
INTAN_QUERY_ROWS(INTAN_QUERY_DECL)
#undef INTAN_QUERY_DECL
#define INTAN_COMMAND_DECL(Name, Command, Index, Params, Args, Fields) \
    OVIKUSB_API uint32_t IntanRivivi_##Name(void* h, INTAN_LIST Params);
INTAN_COMMAND_ROWS(INTAN_COMMAND_DECL)
#undef INTAN_COMMAND_DECL
OVIKUSB_API uint32_t IntanRivivi_AmplifierSettle(void* h);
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
#define INTAN_COMMAND_MEMBER(Name, Command, Index, Params, Args, Fields) void Name Params;
    INTAN_COMMAND_ROWS(INTAN_COMMAND_MEMBER)
#undef INTAN_COMMAND_MEMBER
    void AmplifierSettle();
    void BeginImpedanceCheck(int* values, int count);
    long long GetDSPHighPassByIndex(unsigned short index);
    int GetIntanRegister(unsigned short chip, unsigned short reg);
#define INTAN_QUERY_MEMBER(Name, Query) int Name(unsigned short index);
    INTAN_QUERY_ROWS(INTAN_QUERY_MEMBER)
#undef INTAN_QUERY_MEMBER
};
