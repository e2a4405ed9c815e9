#include "usblib/families/DrazometStimulator.h"

#include "usblib/families/CoreServices.h"
#include "usblib/families/FamilyConventions.h"
#include "usblib/families/FamilyWords.h"

#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "wire values are copied as they lie");

namespace {

uint32_t DrazometSetWord(void* h, uint16_t command, uint32_t index, int value)
{
    return family::WriteWord(h, family::kCommandRequest, command, index & 0xFFFF, value);
}

// A word of a selector goes straight into the caller's place.
uint32_t DrazometGetWord(void* h, uint16_t command, uint32_t index, unsigned int* value)
{
    return family::ReadWord(h, family::kCommandRequest, command, index & 0xFFFF, value, family::Keep::AsReceived);
}

uint32_t DrazometDacIndex(uint32_t first, uint32_t second) { return (first + 2u * second) & 0xFFFF; }

} // namespace

extern "C" {

#define DRAZOMET_GET_DEF(Name, Command)                                                       \
    uint32_t DrazometStimulator_Get##Name(void* h, uint32_t selector, unsigned int* value)   \
    {                                                                                        \
        return DrazometGetWord(h, Command, selector, value);                                 \
    }
#define DRAZOMET_SET_DEF(Name, Command)                                                      \
    uint32_t DrazometStimulator_Set##Name(void* h, uint32_t selector, int value)             \
    {                                                                                        \
        return DrazometSetWord(h, Command, selector, value);                                 \
    }
DRAZOMET_SETTING_ROWS(DRAZOMET_GET_DEF)
DRAZOMET_SETTING_ROWS(DRAZOMET_SET_DEF)
DRAZOMET_READING_ROWS(DRAZOMET_GET_DEF)
#undef DRAZOMET_GET_DEF
#undef DRAZOMET_SET_DEF

uint32_t DrazometStimulator_GetPulseform(void* h, uint32_t selector, int* w1, int* w2, int* w3, int* w4)
{
    return family::ReadFields(h, family::kCommandRequest, drazomet::kPulseform, selector & 0xFFFF,
                              family::Keep::Always, w1, w2, w3, w4);
}

uint32_t DrazometStimulator_SetPulseform(void* h, uint32_t selector, int w1, int w2, int w3, int w4)
{
    return family::WriteFields(h, family::kCommandRequest, drazomet::kPulseform, selector & 0xFFFF, w1, w2, w3, w4);
}

uint32_t DrazometStimulator_GetDACOffset(void* h, uint32_t first, uint32_t second, unsigned int* value)
{
    return DrazometGetWord(h, drazomet::kDACOffset, DrazometDacIndex(first, second), value);
}

uint32_t DrazometStimulator_SetDACOffset(void* h, uint32_t first, uint32_t second, int value)
{
    return DrazometSetWord(h, drazomet::kDACOffset, DrazometDacIndex(first, second), value);
}

uint32_t DrazometStimulator_GetRTC(void* h, char* c1, char* c2, char* c3, char* c4, char* c5, char* c6)
{
    // The record holds the fields in reverse order.
    return family::ReadFields(h, family::kCommandRequest, drazomet::kRTC, 0, family::Keep::Always, c6, c5, c4, c3, c2,
                              c1);
}

uint32_t DrazometStimulator_SetRTC(void* h, int c1, int c2, int c3, int c4, int c5, int c6)
{
    return family::WriteFields(h, family::kCommandRequest, drazomet::kRTC, 0, uint8_t(c6), uint8_t(c5), uint8_t(c4),
                               uint8_t(c3), uint8_t(c2), uint8_t(c1));
}

uint32_t DrazometStimulator_GetStimulatorStatus(void* h, int* s1, int* s2, int* s3)
{
    return family::ReadFields(h, family::kCommandRequest, drazomet::kStimulatorStatus, 0, family::Keep::Always, s1, s2,
                              s3);
}

} // extern "C"
