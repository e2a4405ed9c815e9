#include "usblib/families/Quorl.h"

#include "usblib/RiviviUsbApi.h"
#include "usblib/UsbStatus.h"
#include "usblib/families/FamilyWords.h"

#include <cstring>

namespace {

uint32_t QuorlRead(void* h, uint16_t command, uint32_t index, uint32_t* word)
{
    return family::ReadCommandWord(h, command, index, word, family::Keep::Always);
}

uint32_t QuorlWrite(void* h, uint16_t command, uint32_t index, uint32_t word)
{
    return family::WriteCommandWord(h, command, index, word);
}

// A word as the member's result: a boolean reading is true for any non-zero word.
template <class T>
T QuorlAs(uint32_t w)
{
    return T(w);
}
template <>
bool QuorlAs<bool>(uint32_t w)
{
    return w != 0;
}

} // namespace

extern "C" {

#define QUORL_UNIT_READ_DEF(Name, Command, T) \
    uint32_t QUORL_##Name(void* h, uint32_t* word) { return QuorlRead(h, Command, 0, word); }
#define QUORL_HEADSTAGE_READ_DEF(Name, Command, T) \
    uint32_t QUORL_##Name(void* h, uint32_t headstage, uint32_t* word) { return QuorlRead(h, Command, headstage, word); }
#define QUORL_UNIT_WRITE_DEF(Name, Command, T) \
    uint32_t QUORL_##Name(void* h, T value) { return QuorlWrite(h, Command, 0, uint32_t(value)); }
#define QUORL_HEADSTAGE_WRITE_DEF(Name, Command, T)                   \
    uint32_t QUORL_##Name(void* h, uint32_t headstage, T value)       \
    {                                                                 \
        return QuorlWrite(h, Command, headstage, uint32_t(value));    \
    }
QUORL_UNIT_READS(QUORL_UNIT_READ_DEF)
QUORL_HEADSTAGE_READS(QUORL_HEADSTAGE_READ_DEF)
QUORL_UNIT_WRITES(QUORL_UNIT_WRITE_DEF)
QUORL_HEADSTAGE_WRITES(QUORL_HEADSTAGE_WRITE_DEF)
#undef QUORL_UNIT_READ_DEF
#undef QUORL_HEADSTAGE_READ_DEF
#undef QUORL_UNIT_WRITE_DEF
#undef QUORL_HEADSTAGE_WRITE_DEF

uint32_t QUORL_GetHeadstageSerialNumber(void* h, uint32_t headstage, char* buffer, uint32_t size)
{
    return Rivivi_GetCommand(h, quorl::kSerialNumber, headstage, buffer, size, nullptr);
}

} // extern "C"

CQUORLFunction::CQUORLFunction(COvikUsb* device) : COvikUsbFunction(device) {}
CQUORLFunction::~CQUORLFunction() = default;

#define QUORL_UNIT_READ_MEMBER_DEF(Name, Command, T)                          \
    T CQUORLFunction::Name()                                                  \
    {                                                                         \
        uint32_t w = 0;                                                       \
        ThrowCUsbExceptionOnError(QUORL_##Name(GetDeviceHandle(), &w));       \
        return QuorlAs<T>(w);                                                 \
    }
#define QUORL_HEADSTAGE_READ_MEMBER_DEF(Name, Command, T)                          \
    T CQUORLFunction::Name(unsigned headstage)                                     \
    {                                                                              \
        uint32_t w = 0;                                                            \
        ThrowCUsbExceptionOnError(QUORL_##Name(GetDeviceHandle(), headstage, &w)); \
        return QuorlAs<T>(w);                                                      \
    }
#define QUORL_UNIT_WRITE_MEMBER_DEF(Name, Command, T) \
    void CQUORLFunction::Name(T value) { ThrowCUsbExceptionOnError(QUORL_##Name(GetDeviceHandle(), value)); }
#define QUORL_HEADSTAGE_WRITE_MEMBER_DEF(Name, Command, T)                             \
    void CQUORLFunction::Name(unsigned headstage, T value)                             \
    {                                                                                  \
        ThrowCUsbExceptionOnError(QUORL_##Name(GetDeviceHandle(), headstage, value));  \
    }
QUORL_UNIT_READS(QUORL_UNIT_READ_MEMBER_DEF)
QUORL_HEADSTAGE_READS(QUORL_HEADSTAGE_READ_MEMBER_DEF)
QUORL_UNIT_WRITES(QUORL_UNIT_WRITE_MEMBER_DEF)
QUORL_HEADSTAGE_WRITES(QUORL_HEADSTAGE_WRITE_MEMBER_DEF)
#undef QUORL_UNIT_READ_MEMBER_DEF
#undef QUORL_HEADSTAGE_READ_MEMBER_DEF
#undef QUORL_UNIT_WRITE_MEMBER_DEF
#undef QUORL_HEADSTAGE_WRITE_MEMBER_DEF

std::string CQUORLFunction::GetHeadstageSerialNumber(unsigned headstage)
{
    char b[quorl::kSerialRead] = {};
    ThrowCUsbExceptionOnError(QUORL_GetHeadstageSerialNumber(GetDeviceHandle(), headstage, b, sizeof b));
    b[sizeof b - 1] = 0;
    return std::string(b);
}

unsigned CQUORLFunction::GetFilterConfiguration(QUORLDacqGroupChannelEnum group, unsigned index,
                                                FilterConfiguration_t& out)
{
    return RiviviUSB_GetFilterConfigurationStruct(GetDeviceHandle(), int(group), index, &out);
}
