#pragma once
// The Drazomet stimulator, offered as plain functions only (device kind 31):
// pulse form, power and voltage limits, check voltage, measured voltage,
// current factor, DAC offsets, a real-time clock and a status record. Each is
// one vendor request 0x4A of command group 0x06; the index is a 16-bit
// selector (the DAC offsets: first + 2 x second), taken modulo 65536.
//
// The clock record is six bytes holding the six fields in the reverse order of
// the arguments. The getters with several results store every field (null
// pointers skipped) also after a failed transfer; they count only for status 0.

#include "usblib/OvikUsbExport.h"

#include <cstdint>

namespace drazomet {
constexpr uint8_t kGroup = 0x06;
constexpr uint16_t kPulseform = 0x601, kMaxPower = 0x603, kMaxVoltage = 0x604, kCheckVoltage = 0x606,
                   kVoltage = 0x607, kDACOffset = 0x608, kRTC = 0x609, kStimulatorStatus = 0x610,
                   kCurrentFactor = 0x611;
} // namespace drazomet

// One 32-bit word of a selector: name, command. The settings read and write;
// the measured voltage only reads.
#define DRAZOMET_SETTING_ROWS(X)                                                                         \
    X(MaxPower, drazomet::kMaxPower) X(MaxVoltage, drazomet::kMaxVoltage) X(CheckVoltage, drazomet::kCheckVoltage) \
    X(CurrentFactor, drazomet::kCurrentFactor)
#define DRAZOMET_READING_ROWS(X) X(Voltage, drazomet::kVoltage)

extern "C" {
#define DRAZOMET_GET_DECL(Name, Command) \
    OVIKUSB_API uint32_t DrazometStimulator_Get##Name(void* h, uint32_t selector, unsigned int* value);
#define DRAZOMET_SET_DECL(Name, Command) \
    OVIKUSB_API uint32_t DrazometStimulator_Set##Name(void* h, uint32_t selector, int value);
DRAZOMET_SETTING_ROWS(DRAZOMET_GET_DECL)
DRAZOMET_SETTING_ROWS(DRAZOMET_SET_DECL)
DRAZOMET_READING_ROWS(DRAZOMET_GET_DECL)
#undef DRAZOMET_GET_DECL
#undef DRAZOMET_SET_DECL
OVIKUSB_API uint32_t DrazometStimulator_GetPulseform(void* h, uint32_t selector, int* w1, int* w2, int* w3, int* w4);
OVIKUSB_API uint32_t DrazometStimulator_SetPulseform(void* h, uint32_t selector, int w1, int w2, int w3, int w4);
OVIKUSB_API uint32_t DrazometStimulator_GetDACOffset(void* h, uint32_t first, uint32_t second, unsigned int* value);
OVIKUSB_API uint32_t DrazometStimulator_SetDACOffset(void* h, uint32_t first, uint32_t second, int value);
OVIKUSB_API uint32_t DrazometStimulator_GetRTC(void* h, char* c1, char* c2, char* c3, char* c4, char* c5, char* c6);
OVIKUSB_API uint32_t DrazometStimulator_SetRTC(void* h, int c1, int c2, int c3, int c4, int c5, int c6);
OVIKUSB_API uint32_t DrazometStimulator_GetStimulatorStatus(void* h, int* s1, int* s2, int* s3);
}
