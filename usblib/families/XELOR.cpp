#include "usblib/families/XELOR.h"

#include "usblib/UsbStatus.h"
#include "usblib/families/CoreServices.h"
#include "usblib/families/FamilyWords.h"

#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "wire words are copied as they lie");

namespace {

uint16_t Value(uint8_t selector) { return static_cast<uint16_t>(xelor::kGroup + selector); }

template <class W>
uint32_t Read(void* h, uint8_t selector, uint16_t item, W* result)
{
    static_assert(sizeof(W) == 4, "a word");
    return family::ReadRequiredWord(h, ovulex::kRequest, Value(selector), item, result, family::Keep::OnSuccess);
}

template <class W>
uint32_t Write(void* h, uint8_t selector, uint16_t item, W value)
{
    static_assert(sizeof(W) == 4, "a word");
    return family::WriteWord(h, ovulex::kRequest, Value(selector), item, value);
}

} // namespace

extern "C" {

#define XELOR_DEFS(Function, Name, Index, T)                                                \
    uint32_t Ovulex_XELOR##Function##_Get##Name(void* h, uint8_t selector, T* result)       \
    {                                                                                       \
        return Read(h, selector, Index, result);                                            \
    }                                                                                       \
    uint32_t Ovulex_XELOR##Function##_Set##Name(void* h, uint8_t selector, T value)         \
    {                                                                                       \
        return Write(h, selector, Index, value);                                            \
    }
#define XELOR_TEMP_DEFS(Name, Index, T) XELOR_DEFS(Temp, Name, Index, T)
#define XELOR_PROGRAM_DEFS(Name, Index, T) XELOR_DEFS(Program, Name, Index, T)
XELOR_TEMP_ROWS(XELOR_TEMP_DEFS)
XELOR_PROGRAM_ROWS(XELOR_PROGRAM_DEFS)
#undef XELOR_TEMP_DEFS
#undef XELOR_PROGRAM_DEFS
#undef XELOR_DEFS

uint32_t Ovulex_XELORProgram_GetState(void* h, int32_t* result) { return Read(h, 0, xelor::kStateItem, result); }
uint32_t Ovulex_XELORProgram_Start(void* h) { return Write(h, 0, xelor::kStateItem, int32_t(0)); }

} // extern "C"

#define XELOR_MEMBER_DEFS(Class, Function, Name, Index, T)                                           \
    T Class::Get##Name(uint8_t selector)                                                             \
    {                                                                                                \
        T v = 0;                                                                                     \
        ThrowCUsbExceptionOnError(Ovulex_XELOR##Function##_Get##Name(GetDeviceHandle(), selector, &v)); \
        return v;                                                                                    \
    }                                                                                                \
    void Class::Set##Name(uint8_t selector, T value)                                                 \
    {                                                                                                \
        ThrowCUsbExceptionOnError(Ovulex_XELOR##Function##_Set##Name(GetDeviceHandle(), selector, value)); \
    }
#define XELOR_TEMP_MEMBER_DEFS(Name, Index, T) XELOR_MEMBER_DEFS(COvulex_XELORTemp_Function, Temp, Name, Index, T)
#define XELOR_PROGRAM_MEMBER_DEFS(Name, Index, T) \
    XELOR_MEMBER_DEFS(COvulex_XELORProgram_Function, Program, Name, Index, T)

COvulex_XELORTemp_Function::~COvulex_XELORTemp_Function() = default;
XELOR_TEMP_ROWS(XELOR_TEMP_MEMBER_DEFS)

COvulex_XELORProgram_Function::~COvulex_XELORProgram_Function() = default;
XELOR_PROGRAM_ROWS(XELOR_PROGRAM_MEMBER_DEFS)
#undef XELOR_TEMP_MEMBER_DEFS
#undef XELOR_PROGRAM_MEMBER_DEFS
#undef XELOR_MEMBER_DEFS

int32_t COvulex_XELORProgram_Function::GetState()
{
    int32_t v = 0;
    ThrowCUsbExceptionOnError(Ovulex_XELORProgram_GetState(GetDeviceHandle(), &v));
    return v;
}

void COvulex_XELORProgram_Function::Start() { ThrowCUsbExceptionOnError(Ovulex_XELORProgram_Start(GetDeviceHandle())); }

// ---- CXELORDevice -----------------------------------------------------------------------

CXELORDevice::CXELORDevice() : Temp(this), Program(this), Sensor(this) {}
CXELORDevice::~CXELORDevice() = default;

DeviceEnum CXELORDevice::GetDeviceEnum() { return static_cast<DeviceEnum>(family::DeviceKindOf("CXELORDevice")); }
