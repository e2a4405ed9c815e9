#include "usblib/families/PgaDevice.h"

#include "usblib/families/CoreServices.h"
#include "usblib/families/FamilyConventions.h"
#include "usblib/families/FamilyWords.h"

#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "wire values are copied as they lie");

namespace {

uint32_t PgaOut(void* h, uint16_t command, uint32_t index, const void* data, uint32_t length)
{
    return OvikUsb_VendorRequestOut(h, pga::kRequest, command, index & 0xFFFF, length ? data : nullptr, length);
}

uint32_t PgaIn(void* h, uint16_t command, uint32_t index, void* data, uint32_t length)
{
    return OvikUsb_VendorRequestIn(h, pga::kRequest, command, index & 0xFFFF, data, length, nullptr);
}

// A 32-bit value and two 16-bit ones: an amplification entry or a gain setting.
uint32_t PgaWriteTriple(void* h, uint16_t command, uint32_t index, uint32_t first, uint32_t second, uint32_t third)
{
    return family::WriteFields(h, pga::kRequest, command, index & 0xFFFF, first, uint16_t(second), uint16_t(third));
}

uint32_t PgaReadTriple(void* h, uint16_t command, uint32_t index, uint32_t* first, uint32_t* second,
                       uint32_t* third)
{
    uint8_t b[8] = {};
    const uint32_t st = PgaIn(h, command, index, b, sizeof b);
    uint32_t f;
    uint16_t s, t;
    std::memcpy(&f, b, 4);
    std::memcpy(&s, b + 4, 2);
    std::memcpy(&t, b + 6, 2);
    if (first)
        *first = f;
    if (second)
        *second = s;
    if (third)
        *third = t;
    return st;
}

uint32_t PgaWriteCount(void* h, uint16_t command, uint32_t count)
{
    return family::WriteWord(h, pga::kRequest, command, 0, count);
}

} // namespace

extern "C" {

#define PGA_COUNT_DEF(Writer, Reader, WriterMember, ReaderMember, WriteCommand, ReadCommand)   \
    uint32_t PGA_##Writer(void* h, uint32_t count) { return PgaWriteCount(h, WriteCommand, count); } \
    uint32_t PGA_##Reader(void* h, uint32_t* count)                                            \
    {                                                                                          \
        return family::ReadWord(h, pga::kRequest, ReadCommand, 0, count, family::Keep::AsReceived); \
    }
#define PGA_TRIPLE_DEF(Writer, Reader, WriteCommand, ReadCommand)                                             \
    uint32_t PGA_##Writer(void* h, uint32_t index, uint32_t first, uint32_t second, uint32_t third)           \
    {                                                                                                         \
        return PgaWriteTriple(h, WriteCommand, index, first, second, third);                                  \
    }                                                                                                         \
    uint32_t PGA_##Reader(void* h, uint32_t index, uint32_t* first, uint32_t* second, uint32_t* third)        \
    {                                                                                                         \
        return PgaReadTriple(h, ReadCommand, index, first, second, third);                                    \
    }
PGA_COUNT_ROWS(PGA_COUNT_DEF)
PGA_TRIPLE_ROWS(PGA_TRIPLE_DEF)
#undef PGA_COUNT_DEF
#undef PGA_TRIPLE_DEF

uint32_t PGA_ApplyGains(void* h) { return PgaOut(h, pga::kApplyGains, 0, nullptr, 0); }

uint32_t PGA_DefineFrequencyRange(void* h, uint32_t range, uint32_t frequency1, uint32_t frequency2, uint32_t third,
                                  uint32_t fourth)
{
    return family::WriteFields(h, pga::kRequest, pga::kDefineFrequencyRange, range & 0xFFFF,
                               pga::EncodeFrequency(frequency1), pga::EncodeFrequency(frequency2), third, fourth);
}

uint32_t PGA_GetFrequencyRange(void* h, uint32_t range, uint32_t* frequency1, uint32_t* frequency2, uint32_t* third,
                               uint32_t* fourth)
{
    uint32_t words[4] = {};
    const uint32_t st = PgaIn(h, pga::kGetFrequencyRange, range, words, sizeof words);
    if (frequency1)
        *frequency1 = pga::DecodeFrequency(words[0]);
    if (frequency2)
        *frequency2 = pga::DecodeFrequency(words[1]);
    if (third)
        *third = words[2];
    if (fourth)
        *fourth = words[3];
    return st;
}

} // extern "C"

CPgaDevice::~CPgaDevice() = default;

DeviceEnum CPgaDevice::GetDeviceEnum() { return static_cast<DeviceEnum>(family::DeviceKindOf("CPgaDevice")); }

#define PGA_COUNT_MEMBER_DEF(Writer, Reader, WriterMember, ReaderMember, WriteCommand, ReadCommand)     \
    uint32_t CPgaDevice::WriterMember(uint32_t count) const                                          \
    {                                                                                                \
        return family::Returning(PGA_##Writer(GetDeviceHandle(), count));                            \
    }                                                                                                \
    uint32_t CPgaDevice::ReaderMember(uint32_t& count) const                                         \
    {                                                                                                \
        return family::Returning(PGA_##Reader(GetDeviceHandle(), &count));                           \
    }
#define PGA_TRIPLE_MEMBER_DEF(Writer, Reader, WriteCommand, ReadCommand)                                \
    uint32_t CPgaDevice::Writer(uint32_t index, uint32_t first, uint32_t second, uint32_t third) const  \
    {                                                                                                   \
        return family::Returning(PGA_##Writer(GetDeviceHandle(), index, first, second, third));         \
    }                                                                                                   \
    uint32_t CPgaDevice::Reader(uint32_t index, uint32_t& first, uint32_t& second, uint32_t& third) const \
    {                                                                                                   \
        return family::Returning(PGA_##Reader(GetDeviceHandle(), index, &first, &second, &third));      \
    }
PGA_COUNT_ROWS(PGA_COUNT_MEMBER_DEF)
PGA_TRIPLE_ROWS(PGA_TRIPLE_MEMBER_DEF)
#undef PGA_COUNT_MEMBER_DEF
#undef PGA_TRIPLE_MEMBER_DEF

uint32_t CPgaDevice::ApplyGains() const { return family::Returning(PGA_ApplyGains(GetDeviceHandle())); }

uint32_t CPgaDevice::DefineFrequencyRange(uint32_t range, uint32_t frequency1, uint32_t frequency2, uint32_t third,
                                          uint32_t fourth) const
{
    return family::Returning(PGA_DefineFrequencyRange(GetDeviceHandle(), range, frequency1, frequency2, third, fourth));
}

uint32_t CPgaDevice::GetFrequencyRange(uint32_t range, uint32_t& frequency1, uint32_t& frequency2, uint32_t& third,
                                       uint32_t& fourth) const
{
    return family::Returning(
        PGA_GetFrequencyRange(GetDeviceHandle(), range, &frequency1, &frequency2, &third, &fourth));
}

// Defined here so that the library exports the constructor its callers use.
CPgaDevice::CPgaDevice() = default;
