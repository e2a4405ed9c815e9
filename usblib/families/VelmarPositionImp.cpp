/*
 * Gives two devices their 32-bit command words, each as an exported C function on a raw handle and
 * as a class member that calls it. The row lists in the header are expanded once for the exports
 * and once for the members, and the exports end in two word helpers that fix the request and the
 * rule for failed reads. Members pass the status to family::Checked together with the object,
 * while exports return it.
 */
#include "usblib/families/VelmarPositionImp.h"

#include "usblib/families/CoreServices.h"
#include "usblib/families/FamilyConventions.h"
#include "usblib/families/FamilyWords.h"

#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "wire values are copied as they lie");

namespace {

// The word is stored only when the device answered it.
template <class T>
uint32_t VelmarReadWord(void* h, uint16_t command, uint16_t index, T* value)
{
    // The commands here carry four bytes, so a row that names a narrower type such as uint16_t
    // stops the build instead of reaching the device.
    static_assert(sizeof(T) == 4, "a word");
    return family::ReadWord(h, family::kCommandRequest, command, index, value, family::Keep::OnSuccess);
}

template <class T>
uint32_t VelmarWriteWord(void* h, uint16_t command, uint16_t index, T value)
{
    static_assert(sizeof(T) == 4, "a word");
    return family::WriteWord(h, family::kCommandRequest, command, index, value);
}

} // namespace

extern "C" {

// The cast keeps the index within the 16-bit index field: list entry 65537 goes out as 1, and -1
// as 65535. The Velmar rows already take a uint16_t, so for them it changes nothing.
#define VELMAR_INDEXED_DEF(Prefix, Class, Name, Command, I, M)                                                     \
    uint32_t Prefix##_Get##Name(void* h, I index, uint32_t* value)                                                 \
    {                                                                                                              \
        return VelmarReadWord(h, Command, static_cast<uint16_t>(index), value);                                    \
    }                                                                                                              \
    uint32_t Prefix##_Set##Name(void* h, I index, uint32_t value)                                                  \
    {                                                                                                              \
        return VelmarWriteWord(h, Command, static_cast<uint16_t>(index), value);                                   \
    }
VELMAR_INDEXED_ROWS(VELMAR_INDEXED_DEF)
POSITIONIMP_INDEXED_ROWS(VELMAR_INDEXED_DEF)
#undef VELMAR_INDEXED_DEF

#define POSITIONIMP_WORD_DEF(Writer, Reader, Command, T, M)                                             \
    uint32_t PositionImp_##Writer(void* h, T value) { return VelmarWriteWord(h, Command, 0, value); } \
    uint32_t PositionImp_##Reader(void* h, T* value) { return VelmarReadWord(h, Command, 0, value); }
POSITIONIMP_WORD_ROWS(POSITIONIMP_WORD_DEF)
#undef POSITIONIMP_WORD_DEF
} // extern "C"

CVelmarDevice::~CVelmarDevice() = default;

// v starts at 0 because a failed read leaves it alone; if Checked returns after an error, the
// caller gets 0 and not an undefined value.
#define VELMAR_INDEXED_MEMBER_DEF(Prefix, Class, Name, Command, I, M)                \
    unsigned Class::Get##Name(M index)                                                \
    {                                                                                 \
        uint32_t v = 0;                                                               \
        family::Checked(this, Prefix##_Get##Name(GetDeviceHandle(), index, &v));      \
        return v;                                                                     \
    }                                                                                 \
    void Class::Set##Name(M index, unsigned value)                                    \
    {                                                                                 \
        family::Checked(this, Prefix##_Set##Name(GetDeviceHandle(), index, value));   \
    }
// The Class argument picks the class, so the same macro also defines the PositionImp members below
// and must stay defined until that second expansion.
VELMAR_INDEXED_ROWS(VELMAR_INDEXED_MEMBER_DEF)

CPositionImpDevice::~CPositionImpDevice() = default;

// T is the export's type and M the member's. The local has type T so that its address fits the
// export's pointer parameter; the return then converts it to M.
#define POSITIONIMP_WORD_MEMBER_DEF(Writer, Reader, Command, T, M)                                 \
    void CPositionImpDevice::Writer(M value) { family::Checked(this, PositionImp_##Writer(GetDeviceHandle(), value)); } \
    M CPositionImpDevice::Reader()                                                              \
    {                                                                                           \
        T v = 0;                                                                                \
        family::Checked(this, PositionImp_##Reader(GetDeviceHandle(), &v));                     \
        return v;                                                                               \
    }
POSITIONIMP_WORD_ROWS(POSITIONIMP_WORD_MEMBER_DEF)
#undef POSITIONIMP_WORD_MEMBER_DEF

POSITIONIMP_INDEXED_ROWS(VELMAR_INDEXED_MEMBER_DEF)
#undef VELMAR_INDEXED_MEMBER_DEF

// Defined here so that the library exports the constructor its callers use.
CVelmarDevice::CVelmarDevice() = default;
CPositionImpDevice::CPositionImpDevice() = default;
