#pragma once
// The wireless recording system's plain functions: the receiver finds the
// headstages in range, assigns them to its four slots and switches their
// sampling, sensors and analog outputs. Each takes the device handle first,
// issues one request (code 0x2E, value = command) and returns its status.
// The function objects themselves are declared with the array family's.

#include "usblib/OvikUsbExport.h"
#include "usblib/RiviviFunctions.h"

#include <cstdint>

namespace wireless {
constexpr uint8_t kRequest = 0x2E;
// The receiver's digital routing request (code 0x2E, value 132).
constexpr uint32_t kDigitalSourceTarget = uint32_t(kRequest) << 16 | 132;
// An entry written to a slot that empties it.
constexpr uint32_t kNoHeadstage = 0xFFFF;
constexpr uint32_t kScanPending = 0xA0220036;
} // namespace wireless

extern "C" {
OVIKUSB_API uint32_t Aerim40_GetAvailableHeadstages(void* h, uint32_t maximum, uint32_t* entries, uint32_t* count);
#define AERIM40_SLOT_PAIR_DECL(Name, Command) \
    OVIKUSB_API uint32_t Aerim40_##Name(void* h, uint32_t* first, uint32_t* second, int slot);
AERIM40_SLOT_PAIR_ROWS(AERIM40_SLOT_PAIR_DECL)
#undef AERIM40_SLOT_PAIR_DECL
OVIKUSB_API uint32_t Aerim40_GetUserDefinedName(void* h, uint16_t serial, uint32_t size, uint8_t* buffer,
                                                uint32_t* received);
OVIKUSB_API uint32_t Aerim40_GetUserDefinedNameFromSelectedHS(void* h, uint32_t size, uint8_t* buffer,
                                                              uint32_t* received, int slot);
OVIKUSB_API uint32_t Aerim40_GetStimulusParameters(void* h, uint16_t serial, uint32_t wordCount, uint32_t* buffer);
// Bit 31 of the device's word is the flag, bits 0-30 the value.
OVIKUSB_API uint32_t Aerim40_GetAnalogOutChannel(void* h, int* flag, uint16_t output, uint32_t* value);
// A non-zero flag sends no value.
OVIKUSB_API uint32_t Aerim40_SetAnalogOutChannel(void* h, int flag, uint16_t output, uint32_t value);
// Five coefficient words; the flag is 1 when the device sent none.
OVIKUSB_API uint32_t Aerim40_GetAnalogOutFilter(void* h, int* flag, uint32_t* coefficients);
OVIKUSB_API uint32_t Aerim40_SetAnalogOutFilter(void* h, int flag, const uint32_t* coefficients);
OVIKUSB_API uint32_t Aerim40_GetDigitalStimulationTriggerSlope(void* h, uint32_t* bits, int slot);
OVIKUSB_API uint32_t Aerim40_SetDigitalStimulationTriggerSlope(void* h, uint32_t bits, uint32_t mask, int slot);
#define AERIM40_SLOT_GET_DECL(Name, Command, T) OVIKUSB_API uint32_t Aerim40_##Name(void* h, uint32_t* value, int slot);
#define AERIM40_SLOT_SET_DECL(Name, Command, T) OVIKUSB_API uint32_t Aerim40_##Name(void* h, uint32_t value, int slot);
#define AERIM40_DEVICE_GET_DECL(Name, Command, T) OVIKUSB_API uint32_t Aerim40_##Name(void* h, uint32_t* value);
#define AERIM40_DEVICE_SET_DECL(Name, Command, T) OVIKUSB_API uint32_t Aerim40_##Name(void* h, uint32_t value);
AERIM40_SLOT_WORD_ROWS(AERIM40_SLOT_GET_DECL, AERIM40_SLOT_SET_DECL)
AERIM40_DEVICE_WORD_ROWS(AERIM40_DEVICE_GET_DECL, AERIM40_DEVICE_SET_DECL)
// Extended slot: 0-3 that time slot on the port the device reports, 4-7 on
// port 0, 8-11 on port 1; anything else is out of range.
AERIM40_FIRMWARE_ROWS(AERIM40_SLOT_GET_DECL)
#undef AERIM40_SLOT_GET_DECL
#undef AERIM40_SLOT_SET_DECL
#undef AERIM40_DEVICE_GET_DECL
#undef AERIM40_DEVICE_SET_DECL
}
