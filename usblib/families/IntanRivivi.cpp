#include "usblib/families/IntanRivivi.h"

#include "usblib/OvikUsbApi.h"
#include "usblib/RiviviUsbApi.h"
#include "usblib/UsbStatus.h"
#include "usblib/families/FamilyWords.h"

#include <cstring>

namespace {

uint32_t IntanQuery(void* h, uint16_t query, uint16_t index, uint32_t& word)
{
    return Query_Uint32_by_Index(h, query, index, &word);
}

uint32_t IntanQueryInt(void* h, uint16_t query, uint16_t index, int* value)
{
    if (!value)
        return usbstatus::kInvalidParameter;
    uint32_t w = 0;
    const uint32_t st = IntanQuery(h, query, index, w);
    *value = int(w);
    return st;
}

} // namespace

extern "C" {

#define INTAN_QUERY_DEF(Name, Query)                                        \
    uint32_t IntanRivivi_##Name(void* h, unsigned short index, int* value) \
    {                                                                       \
        return IntanQueryInt(h, Query, index, value);                       \
    }
INTAN_QUERY_ROWS(INTAN_QUERY_DEF)
#undef INTAN_QUERY_DEF

#define INTAN_COMMAND_DEF(Name, Command, Index, Params, Args, Fields)                    \
    uint32_t IntanRivivi_##Name(void* h, INTAN_LIST Params)                               \
    {                                                                                     \
        return family::WriteCommandFields(h, Command, Index, INTAN_LIST Fields);          \
    }
INTAN_COMMAND_ROWS(INTAN_COMMAND_DEF)
#undef INTAN_COMMAND_DEF

uint32_t IntanRivivi_AmplifierSettle(void* h) { return Rivivi_SetCommand(h, intan::kSettle, 0, nullptr, 0); }

uint32_t IntanRivivi_BeginImpedanceCheck(void* h, const int* values, int count)
{
    // The transfer length is 16 bits.
    if (count < 0 || count > 0xFFFF / 4 || (count > 0 && !values))
        return usbstatus::kInvalidParameter;
    return Rivivi_SetCommand(h, intan::kImpedanceCheck, 0, count ? values : nullptr, uint32_t(count) * 4);
}

uint32_t IntanRivivi_GetDSPHighPassByIndex(void* h, unsigned short index, long long* value)
{
    if (!value)
        return usbstatus::kInvalidParameter;
    uint32_t w = 0;
    const uint32_t st = IntanQuery(h, intan::kDspHighPass, index, w);
    *value = w == 0xFFFFFFFFu ? -1LL : static_cast<long long>(w);
    return st;
}

uint32_t IntanRivivi_GetIntanRegister(void* h, unsigned short chip, unsigned short reg, int* value)
{
    return IntanQueryInt(h, intan::kRegister, uint16_t((chip & 0xFF) * 256 + reg), value);
}

} // extern "C"

CIntanRivivi_Function::CIntanRivivi_Function(COvikUsb* device) : COvikUsbFunction(device) {}
CIntanRivivi_Function::~CIntanRivivi_Function() = default;

#define INTAN_COMMAND_MEMBER_DEF(Name, Command, Index, Params, Args, Fields)                 \
    void CIntanRivivi_Function::Name Params                                                  \
    {                                                                                        \
        ThrowCUsbExceptionOnError(IntanRivivi_##Name(GetDeviceHandle(), INTAN_LIST Args));   \
    }
INTAN_COMMAND_ROWS(INTAN_COMMAND_MEMBER_DEF)
#undef INTAN_COMMAND_MEMBER_DEF
void CIntanRivivi_Function::AmplifierSettle() { ThrowCUsbExceptionOnError(IntanRivivi_AmplifierSettle(GetDeviceHandle())); }
void CIntanRivivi_Function::BeginImpedanceCheck(int* values, int count)
{
    ThrowCUsbExceptionOnError(IntanRivivi_BeginImpedanceCheck(GetDeviceHandle(), values, count));
}
#define INTAN_QUERY_MEMBER_DEF(Name, Query)                                        \
    int CIntanRivivi_Function::Name(unsigned short index)                          \
    {                                                                              \
        int v = 0;                                                                 \
        ThrowCUsbExceptionOnError(IntanRivivi_##Name(GetDeviceHandle(), index, &v)); \
        return v;                                                                  \
    }
INTAN_QUERY_ROWS(INTAN_QUERY_MEMBER_DEF)
#undef INTAN_QUERY_MEMBER_DEF
long long CIntanRivivi_Function::GetDSPHighPassByIndex(unsigned short index)
{
    long long v = 0;
    ThrowCUsbExceptionOnError(IntanRivivi_GetDSPHighPassByIndex(GetDeviceHandle(), index, &v));
    return v;
}
int CIntanRivivi_Function::GetIntanRegister(unsigned short chip, unsigned short reg)
{
    int v = 0;
    ThrowCUsbExceptionOnError(IntanRivivi_GetIntanRegister(GetDeviceHandle(), chip, reg, &v));
    return v;
}
