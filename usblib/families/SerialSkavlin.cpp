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

constexpr uint8_t kSkavlinRequest = 0x30;
enum SkavlinCommand : uint16_t {
    kTrigger = 1, kLed = 3, kTablepointer = 4, kClearTable = 5, kTableEntry = 6, kRepeat = 7, kLumi = 8,
    kPersistency = 9, kLoopEntry = 0x10, kGetTablepointer = 0x84
};

uint32_t Indexed(void* h, uint16_t command, int argument)
{
    return OvikUsb_VendorRequestOut(h, kSkavlinRequest, command, static_cast<uint16_t>(argument), nullptr, 0);
}

template <class W>
uint32_t Carried(void* h, uint16_t command, W argument)
{
    return family::WriteWord(h, kSkavlinRequest, command, 0, argument);
}

} // namespace

extern "C" {

uint32_t Skavlin_SetTrigger(void* h, int trigger) { return Indexed(h, kTrigger, trigger); }
uint32_t Skavlin_SetLED(void* h, uint64_t pattern) { return Carried(h, kLed, pattern); }
uint32_t Skavlin_SetTablepointer(void* h, int pointer) { return Indexed(h, kTablepointer, pointer); }
uint32_t Skavlin_ClearTable(void* h) { return Indexed(h, kClearTable, 0); }
uint32_t Skavlin_AddTableEntry(void* h, uint64_t entry) { return Carried(h, kTableEntry, entry); }
uint32_t Skavlin_SetRepeat(void* h, int repeat) { return Indexed(h, kRepeat, repeat); }
uint32_t Skavlin_SetLumi(void* h, int luminance) { return Indexed(h, kLumi, luminance); }
uint32_t Skavlin_SetPersistency(void* h, uint32_t persistency) { return Carried(h, kPersistency, persistency); }

uint32_t Skavlin_AddLoopEntry(void* h, uint16_t first, uint16_t second)
{
    return Carried(h, kLoopEntry, uint32_t(first) | uint32_t(second) << 16);
}

uint32_t Skavlin_GetTablepointer(void* h, int* pointer)
{
    return family::ReadRequiredWord(h, kSkavlinRequest, kGetTablepointer, 0, pointer, family::Keep::AsReceived);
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

uint32_t CSkavlinDevice::SetTrigger(int trigger) { return family::Returning(Skavlin_SetTrigger(GetDeviceHandle(), trigger)); }
uint32_t CSkavlinDevice::SetLED(uint64_t pattern) { return family::Returning(Skavlin_SetLED(GetDeviceHandle(), pattern)); }
uint32_t CSkavlinDevice::SetTablepointer(int pointer)
{
    return family::Returning(Skavlin_SetTablepointer(GetDeviceHandle(), pointer));
}
uint32_t CSkavlinDevice::ClearTable() { return family::Returning(Skavlin_ClearTable(GetDeviceHandle())); }
uint32_t CSkavlinDevice::AddTableEntry(uint64_t entry)
{
    return family::Returning(Skavlin_AddTableEntry(GetDeviceHandle(), entry));
}
uint32_t CSkavlinDevice::SetRepeat(int repeat) { return family::Returning(Skavlin_SetRepeat(GetDeviceHandle(), repeat)); }
uint32_t CSkavlinDevice::SetLumi(int luminance) { return family::Returning(Skavlin_SetLumi(GetDeviceHandle(), luminance)); }
uint32_t CSkavlinDevice::SetPersistency(unsigned persistency)
{
    return family::Returning(Skavlin_SetPersistency(GetDeviceHandle(), persistency));
}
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
