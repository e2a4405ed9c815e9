#pragma once
// Flat exports of the PLIX 3 interface's own operations: request '2' with a
// sub-command in the value and a bus, channel or 0 in the index.

#include "usblib/OvikUsbExport.h"

#include <cstdint>

using PLIX3_KORV5_Bus_Enum = int32_t;
using PLIX3_ADC_Channel_Enum = int32_t;

enum : uint8_t { kPlix3Request = 0x32 };

// How many busy answers the EEPROM write waits through before giving up.
constexpr unsigned kPlix3EepromPolls = 1000;

extern "C" {
OVIKUSB_API uint32_t PLIX3_DummyCommand(void* h, int value);
OVIKUSB_API uint32_t PLIX3_GetADCOffset(void* h, int channel, uint32_t* offset);
OVIKUSB_API uint32_t PLIX3_SetADCOffset(void* h, int channel, int offset);
OVIKUSB_API uint32_t PLIX3_GetDacIdleValue(void* h, int channel, uint32_t* value);
OVIKUSB_API uint32_t PLIX3_SetDacIdleValue(void* h, int channel, int value);
OVIKUSB_API uint32_t PLIX3_GetDacUseIdleValue(void* h, int channel, uint32_t* flag);
OVIKUSB_API uint32_t PLIX3_SetDacUseIdleValue(void* h, int channel, int flag);
OVIKUSB_API uint32_t PLIX3_GetDacqRunStatus(void* h, uint16_t* status);
OVIKUSB_API uint32_t PLIX3_GetDigInState(void* h, uint16_t* state);
OVIKUSB_API uint32_t PLIX3_SetDigOutState(void* h, uint16_t state);
OVIKUSB_API uint32_t PLIX3_GetSampleInterval(void* h, uint32_t* interval);
OVIKUSB_API uint32_t PLIX3_SetSampleInterval(void* h, uint32_t interval);
OVIKUSB_API uint32_t PLIX3_ReadClipping(void* h, int bus, uint32_t* flags);
OVIKUSB_API uint32_t PLIX3_SendCommand(void* h, int bus, uint16_t word);
OVIKUSB_API uint32_t PLIX3_GetEEpromPage(void* h, uint32_t page, void* buffer, int length, uint32_t* bytesRead,
                                         int bus);
OVIKUSB_API uint32_t PLIX3_SetEEpromPage(void* h, uint32_t page, const void* buffer, int length, int bus);
}
