#include "usblib/families/BraskoUssing.h"

#include "usblib/UsbStatus.h"
#include "usblib/families/CoreServices.h"
#include "usblib/families/FamilyWords.h"

#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "wire values are copied as they lie");

namespace {

// The chamber in the low byte, the channel in the high byte.
uint16_t UssingUnitIndex(unsigned int chamber, unsigned int channel)
{
    return static_cast<uint16_t>(channel * 256u + (chamber & 0xFFu));
}

// The word lands in the caller's place whatever the transfer's outcome.
uint32_t UssingReadWord(void* h, uint16_t value, uint32_t index, unsigned int* result)
{
    return family::ReadRequiredWord(h, brasko_ussing::kRequest, value, index, result, family::Keep::AsReceived);
}

uint32_t UssingWriteWord(void* h, uint16_t value, uint32_t index, int word)
{
    if (value == 0x3206) // the high-current flag
        word = word != 0 ? 1 : 0;
    return family::WriteWord(h, brasko_ussing::kRequest, value, index, word);
}

template <class T>
T UssingAs(unsigned int word)
{
    return static_cast<T>(word);
}
template <>
bool UssingAs<bool>(unsigned int word)
{
    return word != 0;
}

} // namespace

extern "C" {

#define BRASKOUSSING_CGET_DEF(Name, Value, T)                                            \
    uint32_t BraskoUssing_##Name(void* h, unsigned int chamber, unsigned int* result)   \
    {                                                                                    \
        return UssingReadWord(h, Value, chamber, result);                                \
    }
#define BRASKOUSSING_GET_DEF(Name, Value, T) \
    uint32_t BraskoUssing_##Name(void* h, unsigned int* result) { return UssingReadWord(h, Value, 0, result); }
#define BRASKOUSSING_CSET_DEF(Name, Value, T) \
    uint32_t BraskoUssing_##Name(void* h, unsigned int chamber, int value) { return UssingWriteWord(h, Value, chamber, value); }
#define BRASKOUSSING_UGET_DEF(Name, Value, T)                                                                 \
    uint32_t BraskoUssing_##Name(void* h, unsigned int chamber, unsigned int channel, unsigned int* result) \
    {                                                                                                         \
        return UssingReadWord(h, Value, UssingUnitIndex(chamber, channel), result);                         \
    }
BRASKOUSSING_CHAMBER_GETTERS(BRASKOUSSING_CGET_DEF)
BRASKOUSSING_GETTERS(BRASKOUSSING_GET_DEF)
BRASKOUSSING_CHAMBER_SETTERS(BRASKOUSSING_CSET_DEF)
BRASKOUSSING_UNIT_GETTERS(BRASKOUSSING_UGET_DEF)
#undef BRASKOUSSING_CGET_DEF
#undef BRASKOUSSING_GET_DEF
#undef BRASKOUSSING_CSET_DEF
#undef BRASKOUSSING_UGET_DEF

uint32_t BraskoUssing_GetUnitDescription(void* h, unsigned int chamber, unsigned int channel, char* buffer, int size)
{
    if (size < 0 || (size > 0 && !buffer))
        return usbstatus::kInvalidParameter;
    return OvikUsb_VendorRequestIn(h, brasko_ussing::kRequest, brasko_ussing::kUnitDescription,
                                   UssingUnitIndex(chamber, channel), size ? buffer : nullptr,
                                   static_cast<uint32_t>(size), nullptr);
}

uint32_t BraskoUssing_SetPulse(void* h, int chamber, int first1, unsigned int second1, int first2,
                               unsigned int second2, int first3, unsigned int second3, int first4,
                               unsigned int second4, int first5, unsigned int second5, int mode)
{
    const uint32_t fields[11] = {uint32_t(first1), second1, uint32_t(first2), second2, uint32_t(first3), second3,
                                 uint32_t(first4), second4, uint32_t(first5), second5, uint32_t(mode)};
    static_assert(sizeof fields == brasko_ussing::kPulseBytes, "the pulse record");
    return OvikUsb_VendorRequestOut(h, brasko_ussing::kRequest, brasko_ussing::kSetPulse,
                                    static_cast<uint32_t>(chamber), fields, sizeof fields);
}

} // extern "C"

#define BRASKOUSSING_CGET_MEMBER_DEF(Name, Value, T)                                    \
    T CBraskoUssingFunction::Name(unsigned int chamber)                                \
    {                                                                                  \
        unsigned int word = 0;                                                         \
        ThrowCUsbExceptionOnError(BraskoUssing_##Name(GetDeviceHandle(), chamber, &word)); \
        return UssingAs<T>(word);                                                      \
    }
#define BRASKOUSSING_GET_MEMBER_DEF(Name, Value, T)                            \
    T CBraskoUssingFunction::Name()                                           \
    {                                                                         \
        unsigned int word = 0;                                                \
        ThrowCUsbExceptionOnError(BraskoUssing_##Name(GetDeviceHandle(), &word)); \
        return UssingAs<T>(word);                                             \
    }
#define BRASKOUSSING_CSET_MEMBER_DEF(Name, Value, T)                                                      \
    void CBraskoUssingFunction::Name(unsigned int chamber, T value)                                      \
    {                                                                                                    \
        ThrowCUsbExceptionOnError(BraskoUssing_##Name(GetDeviceHandle(), chamber, static_cast<int>(value))); \
    }
#define BRASKOUSSING_UGET_MEMBER_DEF(Name, Value, T)                                             \
    T CBraskoUssingFunction::Name(unsigned int chamber, unsigned int channel)                   \
    {                                                                                           \
        unsigned int word = 0;                                                                  \
        ThrowCUsbExceptionOnError(BraskoUssing_##Name(GetDeviceHandle(), chamber, channel, &word)); \
        return UssingAs<T>(word);                                                               \
    }
BRASKOUSSING_CHAMBER_GETTERS(BRASKOUSSING_CGET_MEMBER_DEF)
BRASKOUSSING_GETTERS(BRASKOUSSING_GET_MEMBER_DEF)
BRASKOUSSING_CHAMBER_SETTERS(BRASKOUSSING_CSET_MEMBER_DEF)
BRASKOUSSING_UNIT_GETTERS(BRASKOUSSING_UGET_MEMBER_DEF)
#undef BRASKOUSSING_CGET_MEMBER_DEF
#undef BRASKOUSSING_GET_MEMBER_DEF
#undef BRASKOUSSING_CSET_MEMBER_DEF
#undef BRASKOUSSING_UGET_MEMBER_DEF

std::string CBraskoUssingFunction::GetUnitDescription(unsigned int chamber, unsigned int channel)
{
    char b[brasko_ussing::kDescriptionBytes] = {};
    ThrowCUsbExceptionOnError(
        BraskoUssing_GetUnitDescription(GetDeviceHandle(), chamber, channel, b, brasko_ussing::kDescriptionBytes));
    b[brasko_ussing::kDescriptionBytes - 1] = 0;
    return std::string(b);
}

void CBraskoUssingFunction::SetPulse(int chamber, int first1, unsigned int second1, int first2, unsigned int second2,
                                     int first3, unsigned int second3, int first4, unsigned int second4, int first5,
                                     unsigned int second5, UssingPulvarModeEnum mode)
{
    ThrowCUsbExceptionOnError(BraskoUssing_SetPulse(GetDeviceHandle(), chamber, first1, second1, first2, second2,
                                                    first3, second3, first4, second4, first5, second5,
                                                    static_cast<int>(mode)));
}

CBraskoUssingDevice::CBraskoUssingDevice() : Function(new CBraskoUssingFunction(this)) {}

CBraskoUssingDevice::~CBraskoUssingDevice() { delete Function; }
