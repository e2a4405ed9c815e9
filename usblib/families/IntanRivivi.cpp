#include "usblib/families/IntanRivivi.h"

#include "usblib/OvikUsbApi.h"
#include "usblib/RiviviUsbApi.h"
#include "usblib/UsbStatus.h"
#include "usblib/families/FamilyWords.h"

#include <cstring>

namespace {

uint32_t IntanWord(void* h, uint16_t command, uint16_t index, int32_t value)
{
    return family::WriteCommandWord(h, command, index, value);
}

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

uint32_t IntanRivivi_SetBandwidthByIndex(void* h, int first, int second)
{
    const family::PackedFields<int32_t, int32_t> record(first, second);
    return Rivivi_SetCommand(h, intan::kSetBandwidth, 0, record.bytes, sizeof record.bytes);
}

uint32_t IntanRivivi_SetDSPHighPassByIndex(void* h, int index) { return IntanWord(h, intan::kSetDspHighPass, 0, index); }

uint32_t IntanRivivi_AmplifierSettle(void* h) { return Rivivi_SetCommand(h, intan::kSettle, 0, nullptr, 0); }

uint32_t IntanRivivi_SetIntanRegister(void* h, unsigned short address, int value)
{
    return IntanWord(h, intan::kSetRegister, address, value);
}

uint32_t IntanRivivi_SetDiagnosticMode(void* h, unsigned char mode)
{
    return Rivivi_SetCommand(h, intan::kDiagnostic, 0, &mode, 1);
}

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

void CIntanRivivi_Function::SetBandwidthByIndex(int first, int second)
{
    ThrowCUsbExceptionOnError(IntanRivivi_SetBandwidthByIndex(GetDeviceHandle(), first, second));
}
void CIntanRivivi_Function::SetDSPHighPassByIndex(int index)
{
    ThrowCUsbExceptionOnError(IntanRivivi_SetDSPHighPassByIndex(GetDeviceHandle(), index));
}
void CIntanRivivi_Function::AmplifierSettle() { ThrowCUsbExceptionOnError(IntanRivivi_AmplifierSettle(GetDeviceHandle())); }
void CIntanRivivi_Function::SetIntanRegister(unsigned short address, int value)
{
    ThrowCUsbExceptionOnError(IntanRivivi_SetIntanRegister(GetDeviceHandle(), address, value));
}
void CIntanRivivi_Function::SetDiagnosticMode(unsigned char mode)
{
    ThrowCUsbExceptionOnError(IntanRivivi_SetDiagnosticMode(GetDeviceHandle(), mode));
}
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
