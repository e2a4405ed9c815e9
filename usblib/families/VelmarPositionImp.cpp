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

uint32_t Velmar_GetCommand(void* h, uint16_t command, uint32_t* value)
{
    return VelmarReadWord(h, velmar::kCommand, command, value);
}
uint32_t Velmar_SetCommand(void* h, uint16_t command, uint32_t value)
{
    return VelmarWriteWord(h, velmar::kCommand, command, value);
}

#define POSITIONIMP_WORD_DEF(Writer, Reader, Command, T, M)                                             \
    uint32_t PositionImp_##Writer(void* h, T value) { return VelmarWriteWord(h, Command, 0, value); } \
    uint32_t PositionImp_##Reader(void* h, T* value) { return VelmarReadWord(h, Command, 0, value); }
POSITIONIMP_WORD_ROWS(POSITIONIMP_WORD_DEF)
#undef POSITIONIMP_WORD_DEF
uint32_t PositionImp_SetDeviceList(void* h, int32_t index, uint32_t value)
{
    return VelmarWriteWord(h, velmar::kDeviceList, static_cast<uint16_t>(index), value);
}
uint32_t PositionImp_GetDeviceList(void* h, int32_t index, uint32_t* value)
{
    return VelmarReadWord(h, velmar::kDeviceList, static_cast<uint16_t>(index), value);
}

} // extern "C"

CVelmarDevice::~CVelmarDevice() = default;

unsigned CVelmarDevice::GetCommand(unsigned short command)
{
    uint32_t v = 0;
    family::Checked(this, Velmar_GetCommand(GetDeviceHandle(), command, &v));
    return v;
}

void CVelmarDevice::SetCommand(unsigned short command, unsigned value)
{
    family::Checked(this, Velmar_SetCommand(GetDeviceHandle(), command, value));
}

CPositionImpDevice::~CPositionImpDevice() = default;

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

void CPositionImpDevice::SetDeviceList(int index, unsigned value)
{
    family::Checked(this, PositionImp_SetDeviceList(GetDeviceHandle(), index, value));
}

unsigned CPositionImpDevice::GetDeviceList(int index)
{
    uint32_t v = 0;
    family::Checked(this, PositionImp_GetDeviceList(GetDeviceHandle(), index, &v));
    return v;
}

// Defined here so that the library exports the constructor its callers use.
CVelmarDevice::CVelmarDevice() = default;
CPositionImpDevice::CPositionImpDevice() = default;
