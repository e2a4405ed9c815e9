#include "usblib/families/ClampAmp.h"

#include "usblib/UsbStatus.h"
#include "usblib/families/CoreServices.h"
#include "usblib/families/FamilyWords.h"
#include "usblib/families/OvulexStatusPollLoop.h"

#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "wire values are copied as they lie");

namespace {

using Op = COvulexStatusPollLoop::Operation;

// The core wants no buffer for a transfer without data stage.
uint32_t In(void* h, uint16_t command, uint16_t index, void* buffer, uint32_t length)
{
    return OvikUsb_VendorRequestIn(h, clampamp::kRequest, command, index, length ? buffer : nullptr, length, nullptr);
}

uint32_t Out(void* h, uint16_t command, uint16_t index, const void* buffer, uint32_t length)
{
    return OvikUsb_VendorRequestOut(h, clampamp::kRequest, command, index, length ? buffer : nullptr, length);
}

// A word whose pointer may be null: read whatever, stored when there is a place for it.
template <class T>
uint32_t ReadWord(void* h, uint16_t command, uint16_t index, T* value)
{
    static_assert(sizeof(T) == 4, "a word");
    return family::ReadWord(h, clampamp::kRequest, command, index, value, family::Keep::Always);
}

template <class T>
uint32_t WriteWord(void* h, uint16_t command, uint16_t index, T value)
{
    static_assert(sizeof(T) == 4, "a word");
    return family::WriteWord(h, clampamp::kRequest, command, index, value);
}

uint16_t Generic(uint8_t command) { return static_cast<uint16_t>(clampamp::kCommandBase + command); }

// A count whose bytes would not fit the transfer's length is refused.
bool CoeffBytes(int32_t count, uint32_t& bytes)
{
    if (count < 0 || count > 0xFFFF / 4)
        return false;
    bytes = static_cast<uint32_t>(count) * 4;
    return true;
}

} // namespace

extern "C" {

#define CLAMPAMP_GET_DEF(Name, Command, T) \
    uint32_t ClampAmp_Get##Name(void* h, T* value) { return ReadWord(h, Command, 0, value); }
#define CLAMPAMP_SET_DEF(Name, Command, T) \
    uint32_t ClampAmp_Set##Name(void* h, T value) { return WriteWord(h, Command, 0, value); }
#define CLAMPAMP_EMU_DEF(Name, Command, T)                                                         \
    uint32_t ClampAmp_Emu_Get##Name(void* h, T* value) { return ReadWord(h, Command, 0, value); } \
    uint32_t ClampAmp_Emu_Set##Name(void* h, T value) { return WriteWord(h, Command, 0, value); }
CLAMPAMP_READ_WRITE_ROWS(CLAMPAMP_GET_DEF)
CLAMPAMP_READ_WRITE_ROWS(CLAMPAMP_SET_DEF)
CLAMPAMP_READ_ROWS(CLAMPAMP_GET_DEF)
CLAMPAMP_EMULATOR_ROWS(CLAMPAMP_EMU_DEF)
#define CLAMPAMP_DIRECT_GET_DEF(Name, Command, T) \
    uint32_t ClampAmp_Get##Name(void* h, T* value) { return In(h, Command, 0, value, sizeof(T)); }
CLAMPAMP_DIRECT_ROWS(CLAMPAMP_DIRECT_GET_DEF, CLAMPAMP_SET_DEF)
#undef CLAMPAMP_DIRECT_GET_DEF
#undef CLAMPAMP_GET_DEF
#undef CLAMPAMP_SET_DEF
#undef CLAMPAMP_EMU_DEF

uint32_t ClampAmp_GetConfigurationBit(void* h, uint16_t bit, uint8_t* value)
{
    return In(h, clampamp::kConfigurationBit, bit, value, 1);
}

uint32_t ClampAmp_SetConfigurationBit(void* h, uint16_t bit, uint32_t value)
{
    const uint8_t b = static_cast<uint8_t>(value);
    return Out(h, clampamp::kConfigurationBit, bit, &b, 1);
}

uint32_t ClampAmp_GetDigout(void* h, uint16_t output, uint32_t* value) { return In(h, 0x0800, output, value, 4); }
uint32_t ClampAmp_SetDigout(void* h, uint16_t output, uint32_t value) { return WriteWord(h, 0x0800, output, value); }

uint32_t ClampAmp_GetDownsampleFactor(void* h, uint16_t selector, int32_t* value)
{
    return ReadWord(h, 0x0400, selector, value);
}

uint32_t ClampAmp_SetDownsampleFactor(void* h, uint16_t selector, int32_t value)
{
    return WriteWord(h, 0x0400, selector, value);
}

uint32_t ClampAmp_GetFilterCoeffs(void* h, uint16_t selector, int32_t count, int32_t* values)
{
    uint32_t bytes = 0;
    if (!CoeffBytes(count, bytes))
        return usbstatus::kInvalidParameter;
    return In(h, 0x0401, selector, values, bytes);
}

uint32_t ClampAmp_SetFilterCoeffs(void* h, uint16_t selector, int32_t count, const int32_t* values)
{
    uint32_t bytes = 0;
    if (!CoeffBytes(count, bytes))
        return usbstatus::kInvalidParameter;
    return Out(h, 0x0401, selector, values, bytes);
}

uint32_t ClampAmp_GetDisplayText(void* h, uint16_t selector, char* buffer, uint32_t length)
{
    return In(h, clampamp::kDisplayText, selector, buffer, length);
}

uint32_t ClampAmp_SetDisplayText(void* h, uint16_t selector, const char* text, uint32_t length)
{
    return Out(h, clampamp::kDisplayText, selector, text, length);
}

uint32_t ClampAmp_GetCommand(void* h, uint8_t command, int32_t* value) { return In(h, Generic(command), 0, value, 4); }
uint32_t ClampAmp_SetCommand(void* h, uint8_t command, int32_t value) { return WriteWord(h, Generic(command), 0, value); }

uint32_t ClampAmp_DoRamp(void* h, int32_t a, int32_t b, int32_t c, int32_t d)
{
    const int32_t v[4] = {a, b, c, d};
    return Out(h, 0x0011, 0, v, sizeof v);
}

#define CLAMPAMP_COMMAND_DEF(Name, Command) \
    uint32_t ClampAmp_##Name(void* h) { return family::SendCommand(h, clampamp::kRequest, Command, 0); }
CLAMPAMP_COMMAND_ROWS(CLAMPAMP_COMMAND_DEF)
#undef CLAMPAMP_COMMAND_DEF
uint32_t ClampAmp_Table_Wait(void* h, uint32_t wait) { return WriteWord(h, 0x0202, 0, wait); }

uint32_t ClampAmp_RunTable(void* loop, void* h, int32_t timeoutMs)
{
    COvulexStatusPollLoop* l = OvulexFindLoop(loop);
    if (!l)
        return usbstatus::kInvalidParameter;
    const uint32_t st = l->Run(Op::Table, timeoutMs, [&] { return Out(h, clampamp::kRunTable, 0, nullptr, 0); });
    if (st == ovulex::kTableCanceledAndStopped)
        ClampAmp_StopTable(loop, h, 0);
    return st;
}

uint32_t ClampAmp_StopTable(void*, void* h, int32_t) { return Out(h, clampamp::kStopTable, 0, nullptr, 0); }

uint32_t ClampAmp_CancelTableLoop(void* loop)
{
    COvulexStatusPollLoop* l = OvulexFindLoop(loop);
    if (!l)
        return usbstatus::kInvalidParameter;
    l->RequestCancel(Op::Table, 1);
    return 0;
}

uint32_t ClampAmp_CancelTableLoopAndStopTable(void* loop)
{
    COvulexStatusPollLoop* l = OvulexFindLoop(loop);
    if (!l)
        return usbstatus::kInvalidParameter;
    l->RequestCancel(Op::Table, 2);
    return 0;
}

} // extern "C"
