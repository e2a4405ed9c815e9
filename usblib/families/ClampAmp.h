#pragma once
// The clamp amplifier of the automated instruments: settings, measurements,
// display, digital outputs, cell emulator and stored command tables, each one
// vendor request 0x69 whose value is the command number (index 0 unless a
// selector, bit or output number goes there). Values are the amplifier's raw
// 32-bit little-endian words.
//
// Simple getters take a result pointer that may be null (the word is read and
// dropped); the getters that read straight into the caller's memory refuse a
// null one with 0xE0100300 before anything is sent. RunTable waits for the
// table's end through the instrument's status poll loop.

#include "usblib/OvikUsbExport.h"

#include <cstdint>

namespace clampamp {
constexpr uint8_t kRequest = 0x69;
constexpr uint16_t kConfigurationBit = 0x0176, kRunTable = 0x0210, kStopTable = 0x0211, kDisplayText = 0x5001;
constexpr uint16_t kCommandBase = 0xF000;
constexpr uint8_t kAllDigoutCommand = 0x20;
} // namespace clampamp

// Items read and written as one word: name, command, type.
#define CLAMPAMP_READ_WRITE_ROWS(X)                                                                             \
    X(Simulation, 0x0002, uint32_t) X(RecordingNumber, 0x0012, uint32_t) X(UClamp, 0x0171, int32_t)              \
    X(IClamp, 0x0172, int32_t) X(PGain, 0x0173, int32_t) X(IGain, 0x0174, int32_t) X(Filter, 0x0175, int32_t)    \
    X(CrossTalkOffset, 0x017A, int32_t) X(XGain, 0x017B, int32_t) X(UVOffset, 0x017C, int32_t)                  \
    X(UCOffset, 0x017D, int32_t) X(ICOffset, 0x017E, int32_t) X(CrossTalkOptimum, 0x017F, int32_t)

// Measurements, read only.
#define CLAMPAMP_READ_ROWS(X)                                                                                   \
    X(SerialNumber, 0x0141, uint32_t) X(ResistanceC, 0x0156, int32_t) X(ResistanceV, 0x0157, int32_t)           \
    X(CapacityC, 0x0158, int32_t) X(CapacityV, 0x0159, int32_t) X(CapacityX, 0x015A, int32_t)                   \
    X(UV, 0x015C, int32_t) X(UC, 0x015D, int32_t) X(IC, 0x015E, int32_t) X(Configuration, 0x0170, uint32_t)     \
    X(Compensation, 0x0180, int32_t) X(NUV_MS, 0x018C, int32_t) X(NUC_MS, 0x018D, int32_t)                      \
    X(NIC_MS, 0x018E, int32_t)

// The built-in cell emulator.
#define CLAMPAMP_EMULATOR_ROWS(X)                                                                               \
    X(ElectrodeResists, 0x4001, int32_t) X(CellCapacity, 0x4003, int32_t) X(CellResists, 0x4004, int32_t)       \
    X(CellPotential, 0x4005, int32_t) X(Noise, 0x4011, int32_t)

// Words read straight into the caller's place (a null place is refused by the
// core), G, and written, S: name, command, type.
#define CLAMPAMP_DIRECT_ROWS(G, S)                                                                            \
    G(Screen, 0x5002, int32_t) S(Screen, 0x5002, int32_t) G(UpdateDisplay, 0x5003, int32_t)                     \
    G(AllDigout, clampamp::kCommandBase + clampamp::kAllDigoutCommand, uint32_t)                                \
    S(AllDigout, clampamp::kCommandBase + clampamp::kAllDigoutCommand, uint32_t)

// Commands that carry no data: name, command.
#define CLAMPAMP_COMMAND_ROWS(X) \
    X(UpdateDisplay, 0x5003) X(Restart, 0x0160) X(TableDefBegin, 0x0200) X(TableDefEnd, 0x0201)

// Configuration bits: name, bit number (the index of command 0x0176).
#define CLAMPAMP_CONFIGURATION_BITS(X)                                                                          \
    X(Supply, 0) X(Relais, 1) X(Stream, 2) X(Axc, 3) X(CC_Gen, 4) X(CV_Gen, 5) X(RC_Gen, 6) X(RV_Gen, 7)        \
    X(Blu_Led, 8) X(Red_Led, 9) X(Blu_LedToggleSlow, 10) X(Red_LedToggleSlow, 11) X(Blu_LedToggleFast, 12)     \
    X(Red_LedToggleFast, 13) X(Red_LedSaturation, 14)

extern "C" {
#define CLAMPAMP_GET_DECL(Name, Command, T) OVIKUSB_API uint32_t ClampAmp_Get##Name(void* h, T* value);
#define CLAMPAMP_SET_DECL(Name, Command, T) OVIKUSB_API uint32_t ClampAmp_Set##Name(void* h, T value);
#define CLAMPAMP_EMU_DECL(Name, Command, T)                                    \
    OVIKUSB_API uint32_t ClampAmp_Emu_Get##Name(void* h, T* value);           \
    OVIKUSB_API uint32_t ClampAmp_Emu_Set##Name(void* h, T value);
CLAMPAMP_READ_WRITE_ROWS(CLAMPAMP_GET_DECL)
CLAMPAMP_READ_WRITE_ROWS(CLAMPAMP_SET_DECL)
CLAMPAMP_READ_ROWS(CLAMPAMP_GET_DECL)
CLAMPAMP_EMULATOR_ROWS(CLAMPAMP_EMU_DECL)
CLAMPAMP_DIRECT_ROWS(CLAMPAMP_GET_DECL, CLAMPAMP_SET_DECL)
#undef CLAMPAMP_GET_DECL
#undef CLAMPAMP_SET_DECL
#undef CLAMPAMP_EMU_DECL

OVIKUSB_API uint32_t ClampAmp_GetConfigurationBit(void* h, uint16_t bit, uint8_t* value);
OVIKUSB_API uint32_t ClampAmp_SetConfigurationBit(void* h, uint16_t bit, uint32_t value); // its low byte
OVIKUSB_API uint32_t ClampAmp_GetDigout(void* h, uint16_t output, uint32_t* value);
OVIKUSB_API uint32_t ClampAmp_SetDigout(void* h, uint16_t output, uint32_t value);
OVIKUSB_API uint32_t ClampAmp_GetDownsampleFactor(void* h, uint16_t selector, int32_t* value);
OVIKUSB_API uint32_t ClampAmp_SetDownsampleFactor(void* h, uint16_t selector, int32_t value);
OVIKUSB_API uint32_t ClampAmp_GetFilterCoeffs(void* h, uint16_t selector, int32_t count, int32_t* values);
OVIKUSB_API uint32_t ClampAmp_SetFilterCoeffs(void* h, uint16_t selector, int32_t count, const int32_t* values);
// Up to `length` bytes of the text / the text without terminator.
OVIKUSB_API uint32_t ClampAmp_GetDisplayText(void* h, uint16_t selector, char* buffer, uint32_t length);
OVIKUSB_API uint32_t ClampAmp_SetDisplayText(void* h, uint16_t selector, const char* text, uint32_t length);
OVIKUSB_API uint32_t ClampAmp_GetCommand(void* h, uint8_t command, int32_t* value);
OVIKUSB_API uint32_t ClampAmp_SetCommand(void* h, uint8_t command, int32_t value);
OVIKUSB_API uint32_t ClampAmp_DoRamp(void* h, int32_t a, int32_t b, int32_t c, int32_t d);
#define CLAMPAMP_COMMAND_DECL(Name, Command) OVIKUSB_API uint32_t ClampAmp_##Name(void* h);
CLAMPAMP_COMMAND_ROWS(CLAMPAMP_COMMAND_DECL)
#undef CLAMPAMP_COMMAND_DECL
OVIKUSB_API uint32_t ClampAmp_Table_Wait(void* h, uint32_t wait);
// Runs the stored table and waits for its end (0: do not wait, negative: however long).
OVIKUSB_API uint32_t ClampAmp_RunTable(void* loop, void* h, int32_t timeoutMs);
// Stops the table; does not wait and leaves the loop's table state to the
// instrument's report. The loop and timeout are not used.
OVIKUSB_API uint32_t ClampAmp_StopTable(void* loop, void* h, int32_t timeoutMs);
OVIKUSB_API uint32_t ClampAmp_CancelTableLoop(void* loop);
OVIKUSB_API uint32_t ClampAmp_CancelTableLoopAndStopTable(void* loop);
}
