#include "usblib/families/ExternTesters.h"

#include "usblib/UsbStatus.h"
#include "usblib/families/CoreServices.h"
#include "usblib/families/FamilyConventions.h"
#include "usblib/families/FamilyWords.h"

#include <cstring>

namespace {

// A negative size would become a transfer of gigabytes: refused.
uint32_t DTesterOut(void* h, const void* data, int32_t size)
{
    if (size < 0)
        return usbstatus::kInvalidParameter;
    return OvikUsb_VendorRequestOut(h, family::kCommandRequest, externtester::kStream, 0, data, uint32_t(size));
}

uint32_t DTesterIn(void* h, void* data, int32_t size, uint32_t* transferred)
{
    if (transferred)
        *transferred = 0;
    if (size < 0)
        return usbstatus::kInvalidParameter;
    return OvikUsb_VendorRequestIn(h, family::kCommandRequest, externtester::kStream, 0, data, uint32_t(size), transferred);
}

} // namespace

extern "C" {

#define EXTERNTESTER_WRITE_DEF(Name, Bytes) \
    uint32_t ExternDTester_##Name(void* h, Bytes data, int32_t size) { return DTesterOut(h, data, size); }
EXTERNTESTER_WRITE_ROWS(EXTERNTESTER_WRITE_DEF)
#undef EXTERNTESTER_WRITE_DEF
uint32_t ExternDTester_Read(void* h, uint8_t* data, int32_t size, uint32_t* transferred)
{
    return DTesterIn(h, data, size, transferred);
}
uint32_t ExternDTester_Read2(void* h, char* buffer, int32_t size) { return DTesterIn(h, buffer, size, nullptr); }

uint32_t ExternBCTester_GetCalib(void* h, int32_t* value)
{
    return family::ReadWord(h, family::kCommandRequest, externtester::kCalib, 0, value, family::Keep::OnSuccess);
}

uint32_t ExternBCTester_SetCalib(void* h, uint16_t value)
{
    return OvikUsb_VendorRequestOut(h, family::kCommandRequest, externtester::kCalib, value, nullptr, 0);
}

} // extern "C"

CExternDTesterDevice::~CExternDTesterDevice() = default;
DeviceEnum CExternDTesterDevice::GetDeviceEnum() { return family::DeviceKindOf("CExternDTesterDevice"); }

void CExternDTesterDevice::Write(unsigned char* data, int size)
{
    family::Checked(this, ExternDTester_Write(GetDeviceHandle(), size ? data : nullptr, size));
}

void CExternDTesterDevice::Write2(const std::string& text)
{
    const int32_t size = static_cast<int32_t>(text.size());
    family::Checked(this, ExternDTester_Write2(GetDeviceHandle(), size ? text.data() : nullptr, size));
}

void CExternDTesterDevice::Read(unsigned char* data, int size, unsigned& transferred)
{
    uint32_t n = 0;
    const uint32_t st = ExternDTester_Read(GetDeviceHandle(), size ? data : nullptr, size, &n);
    transferred = n;
    family::Checked(this, st);
}

std::string CExternDTesterDevice::Read2()
{
    char buffer[externtester::kTextBuffer] = {};
    family::Checked(this, ExternDTester_Read2(GetDeviceHandle(), buffer, int32_t(externtester::kTextBuffer)));
    buffer[externtester::kTextBuffer - 1] = 0;
    return std::string(buffer);
}

CExternBCTester::~CExternBCTester() = default;
DeviceEnum CExternBCTester::GetDeviceEnum() { return family::DeviceKindOf("CExternBCTester"); }

uint32_t CExternBCTester::GetCalib(int& value)
{
    int32_t v = 0;
    const uint32_t st = ExternBCTester_GetCalib(GetDeviceHandle(), &v);
    if (st == 0)
        value = v;
    return family::Returning(st);
}

uint32_t CExternBCTester::SetCalib(unsigned short value)
{
    return family::Returning(ExternBCTester_SetCalib(GetDeviceHandle(), value));
}

// Defined here so that the library exports the constructor its callers use.
CExternBCTester::CExternBCTester() = default;
CExternDTesterDevice::CExternDTesterDevice() = default;
