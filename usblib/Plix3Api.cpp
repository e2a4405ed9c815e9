#include "usblib/Plix3Api.h"

#include "usblib/UsbBytes.h"
#include "usblib/UsbStatus.h"
#include "usblib/VendorRequest.h"

namespace {

HalHandle* H(void* h) { return static_cast<HalHandle*>(h); }

uint32_t Out(void* h, uint16_t value, int index, const void* data, uint32_t n)
{
    return hal_VendorRequestOut(H(h), kPlix3Request, value, static_cast<uint16_t>(index), data, n);
}

uint32_t In(void* h, uint16_t value, int index, void* data, uint32_t n, uint32_t* got = nullptr)
{
    return hal_VendorRequestIn(H(h), kPlix3Request, value, static_cast<uint16_t>(index), data, n, got);
}

uint32_t OutWord(void* h, uint16_t value, int index, uint32_t v)
{
    uint8_t b[4];
    usbbytes::Put32(b, v);
    return Out(h, value, index, b, 4);
}

uint32_t InWord(void* h, uint16_t value, int index, uint32_t* out)
{
    uint8_t b[4] = {};
    const uint32_t st = In(h, value, index, b, 4);
    if (st == 0 && out)
        *out = usbbytes::Le32(b);
    return st;
}

uint32_t InShort(void* h, uint16_t value, uint16_t* out)
{
    uint8_t b[2] = {};
    const uint32_t st = In(h, value, 0, b, 2);
    if (st == 0 && out)
        *out = usbbytes::Le16(b);
    return st;
}

// The EEPROM command record: control word, instruction, address.
uint32_t Command(void* h, int bus, uint32_t control, uint32_t instruction, uint32_t address)
{
    uint8_t b[12];
    usbbytes::Put32(b, control);
    usbbytes::Put32(b + 4, instruction);
    usbbytes::Put32(b + 8, address);
    return Out(h, 4, bus, b, 12);
}

} // namespace

extern "C" {

uint32_t PLIX3_DummyCommand(void* h, int value) { return OutWord(h, 1, 0, static_cast<uint32_t>(value)); }
uint32_t PLIX3_GetADCOffset(void* h, int ch, uint32_t* offset) { return InWord(h, 6, ch, offset); }
uint32_t PLIX3_SetADCOffset(void* h, int ch, int offset) { return OutWord(h, 6, ch, static_cast<uint32_t>(offset)); }
uint32_t PLIX3_GetDacIdleValue(void* h, int ch, uint32_t* value) { return InWord(h, 14, ch, value); }
uint32_t PLIX3_SetDacIdleValue(void* h, int ch, int value) { return OutWord(h, 14, ch, static_cast<uint32_t>(value)); }
uint32_t PLIX3_GetDacUseIdleValue(void* h, int ch, uint32_t* flag) { return InWord(h, 13, ch, flag); }
uint32_t PLIX3_SetDacUseIdleValue(void* h, int ch, int flag) { return OutWord(h, 13, ch, static_cast<uint32_t>(flag)); }
uint32_t PLIX3_GetDacqRunStatus(void* h, uint16_t* status) { return InShort(h, 10, status); }
uint32_t PLIX3_GetDigInState(void* h, uint16_t* state) { return InShort(h, 8, state); }

uint32_t PLIX3_SetDigOutState(void* h, uint16_t state)
{
    uint8_t b[2];
    usbbytes::Put16(b, state);
    return Out(h, 8, 0, b, 2);
}

uint32_t PLIX3_GetSampleInterval(void* h, uint32_t* interval) { return InWord(h, 3, 0, interval); }
uint32_t PLIX3_SetSampleInterval(void* h, uint32_t interval) { return OutWord(h, 3, 0, interval); }
uint32_t PLIX3_ReadClipping(void* h, int bus, uint32_t* flags) { return InWord(h, 7, bus, flags); }

uint32_t PLIX3_SendCommand(void* h, int bus, uint16_t word)
{
    uint8_t b[2];
    usbbytes::Put16(b, word);
    return Out(h, 9, bus, b, 2);
}

uint32_t PLIX3_GetEEpromPage(void* h, uint32_t page, void* buffer, int length, uint32_t* bytesRead, int bus)
{
    if (length < 0 || (length > 0 && !buffer))
        return usbstatus::kBadArgument;
    if (uint32_t st = Command(h, bus, 0x303, 3, page))
        return st;
    return In(h, 5, bus, buffer, static_cast<uint32_t>(length), bytesRead);
}

uint32_t PLIX3_SetEEpromPage(void* h, uint32_t page, const void* buffer, int length, int bus)
{
    if (length < 0 || (length > 0 && !buffer))
        return usbstatus::kBadArgument;
    if (uint32_t st = Command(h, bus, 5, 6, 0))
        return st;
    if (uint32_t st = Command(h, bus, 0x303, 2, page))
        return st;
    if (uint32_t st = Out(h, 5, bus, buffer, static_cast<uint32_t>(length)))
        return st;
    if (uint32_t st = Command(h, bus, 1, 5, 0))
        return st;
    // The EEPROM answers busy while it writes; a part that never finishes must not hang us.
    for (unsigned polls = 0;; ++polls) {
        if (polls == kPlix3EepromPolls)
            return usbstatus::kTimeout;
        uint32_t busy = 0;
        if (uint32_t st = InWord(h, 2, bus, &busy))
            return st;
        if (busy == 0)
            break;
    }
    return Command(h, bus, 4, 0, 0);
}

} // extern "C"
