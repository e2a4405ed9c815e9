#include "usblib/families/SerialSkavlin.h"

#include "usblib/Pulvar50xApi.h"
#include "usblib/UsbStatus.h"
#include "usblib/families/CoreServices.h"
#include "usblib/families/FamilyConventions.h"
#include "usblib/families/FamilyWords.h"

#include <climits>
#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "wire words are copied as they lie");

namespace {

uint32_t Indexed(void* h, uint16_t command, int argument)
{
    return OvikUsb_VendorRequestOut(h, skavlin::kRequest, command, static_cast<uint16_t>(argument), nullptr, 0);
}

template <class W>
uint32_t Carried(void* h, uint16_t command, W argument)
{
    return family::WriteWord(h, skavlin::kRequest, command, 0, argument);
}

} // namespace

extern "C" {

#define SKAVLIN_INDEXED_DEF(Name, Command, T) \
    uint32_t Skavlin_##Name(void* h, T argument) { return Indexed(h, Command, argument); }
#define SKAVLIN_CARRIED_DEF(Name, Command, T) \
    uint32_t Skavlin_##Name(void* h, T argument) { return Carried(h, Command, argument); }
SKAVLIN_SETTING_ROWS(SKAVLIN_INDEXED_DEF, SKAVLIN_CARRIED_DEF)
#undef SKAVLIN_INDEXED_DEF
#undef SKAVLIN_CARRIED_DEF
uint32_t Skavlin_ClearTable(void* h) { return Indexed(h, skavlin::kClearTable, 0); }

uint32_t Skavlin_AddLoopEntry(void* h, uint16_t first, uint16_t second)
{
    return Carried(h, skavlin::kLoopEntry, uint32_t(first) | uint32_t(second) << 16);
}

uint32_t Skavlin_GetTablepointer(void* h, int* pointer)
{
    return family::ReadRequiredWord(h, skavlin::kRequest, skavlin::kGetTablepointer, 0, pointer, family::Keep::AsReceived);
}

} // extern "C"

// ---- CSerialPort --------------------------------------------------------------------

CSerialPort::~CSerialPort() = default;

DeviceEnum CSerialPort::GetDeviceEnum() { return static_cast<DeviceEnum>(family::DeviceKindOf("CSerialPort")); }

void CSerialPort::Send(const unsigned char* bytes, unsigned count)
{
    // The core's command takes a signed count: a larger one would turn negative.
    const uint32_t st = count > unsigned(INT_MAX) ? usbstatus::kInvalidParameter
                                                  : OvikMiscCommand_SerialSend(GetDeviceHandle(), bytes, int(count));
    ThrowCUsbExceptionOnError(st);
}

void CSerialPort::Receive(unsigned char* buffer, unsigned size, unsigned& received)
{
    uint32_t n = 0;
    const uint32_t st = size > unsigned(INT_MAX)
                            ? usbstatus::kInvalidParameter
                            : OvikMiscCommand_SerialReceive(GetDeviceHandle(), buffer, int(size), &n);
    received = st == 0 ? n : 0;
    ThrowCUsbExceptionOnError(st);
}

int CSerialPort::GetBytesAvailable()
{
    uint32_t count = 0;
    const uint32_t st = OvikMiscCommand_GetBytesAvailable(GetDeviceHandle(), &count);
    ThrowCUsbExceptionOnError(st);
    return st == 0 ? static_cast<int>(count) : 0;
}

// ---- CSkavlinDevice -----------------------------------------------------------------

CSkavlinDevice::~CSkavlinDevice() = default;

DeviceEnum CSkavlinDevice::GetDeviceEnum() { return static_cast<DeviceEnum>(family::DeviceKindOf("CSkavlinDevice")); }

#define SKAVLIN_SETTING_MEMBER_DEF(Name, Command, T) \
    uint32_t CSkavlinDevice::Name(T argument) { return family::Returning(Skavlin_##Name(GetDeviceHandle(), argument)); }
SKAVLIN_SETTING_ROWS(SKAVLIN_SETTING_MEMBER_DEF, SKAVLIN_SETTING_MEMBER_DEF)
#undef SKAVLIN_SETTING_MEMBER_DEF
uint32_t CSkavlinDevice::ClearTable() { return family::Returning(Skavlin_ClearTable(GetDeviceHandle())); }
uint32_t CSkavlinDevice::AddLoopEntry(unsigned short first, unsigned short second)
{
    return family::Returning(Skavlin_AddLoopEntry(GetDeviceHandle(), first, second));
}
uint32_t CSkavlinDevice::GetTablepointer(int& pointer)
{
    return family::Returning(Skavlin_GetTablepointer(GetDeviceHandle(), &pointer));
}

// Defined here so that the library exports the constructor its callers use.
CSerialPort::CSerialPort() = default;
CSkavlinDevice::CSkavlinDevice() = default;
