#include "usblib/families/ALAVC3.h"

#include "usblib/UsbStatus.h"
#include "usblib/UsbTransport.h"
#include "usblib/families/CoreServices.h"
#include "usblib/families/FamilyConventions.h"

#include <cstring>

namespace {

constexpr uint8_t kAlaCommandEndpoint = 0x02, kAlaStatusEndpoint = 0x81;
constexpr uint32_t kAlaReportBytes = 64, kAlaStatusBytes = 3;

// Waits for the outstanding read on the families' clock, for at most `limit` ms.
bool AlaAwait(platform::UsbCompletion& done, uint32_t limit)
{
    const uint64_t start = family::TickMs();
    while (!done.Wait(0)) {
        if (family::TickMs() - start >= limit)
            return false;
        family::SleepMs(1);
    }
    return true;
}

// One bounded read: a device that never answers gives kTimeout, and the read is
// cancelled before the pipe and the buffer go away.
uint32_t AlaReadStatus(void* pipe, uint8_t* buffer, uint32_t length)
{
    auto* p = static_cast<HalHandle*>(pipe);
    platform::UsbCompletion done;
    uint32_t n = length;
    uint32_t st = hal_ReadPipe(p, buffer, &n, &done);
    if (st != usbstatus::kPending)
        return st;
    if (!AlaAwait(done, CALAVC3Device::kStatusTimeoutMs)) {
        hal_CancelIo(p);
        done.Wait(UINT32_MAX); // the cancel ends it
        return usbstatus::kTimeout;
    }
    return done.Status();
}

} // namespace

DeviceEnum CALAVC3Device::GetDeviceEnum() { return static_cast<DeviceEnum>(family::DeviceKindOf("CALAVC3Device")); }

void CALAVC3Device::SetMode(unsigned char mode)
{
    Mode = mode;
    SetCommand();
}

void CALAVC3Device::SetValve(unsigned char valve)
{
    Valve = valve;
    SetCommand();
}

void CALAVC3Device::Set(unsigned char mode, unsigned char valve)
{
    Mode = mode;
    Valve = valve;
    SetCommand();
}

void CALAVC3Device::SetCommand()
{
    void* pipe = nullptr;
    family::Raising(OvikUsb_hal_OpenPipe(GetDeviceHandle(), kAlaCommandEndpoint, &pipe));
    uint8_t report[kAlaReportBytes] = {};
    report[0] = Mode;
    report[1] = Valve;
    report[2] = Third;
    const uint32_t st = OvikUsb_hal_WritePipe(pipe, report, sizeof report);
    OvikUsb_hal_ClosePipe(&pipe);
    family::Raising(st);
}

void CALAVC3Device::GetStatusBytes(unsigned char* first, unsigned char* second, unsigned char* third) const
{
    void* pipe = nullptr;
    family::Raising(OvikUsb_hal_OpenPipe(GetDeviceHandle(), kAlaStatusEndpoint, &pipe));
    uint8_t b[kAlaStatusBytes] = {};
    OvikUsb_hal_ResetPipe(pipe);
    const uint32_t st = AlaReadStatus(pipe, b, sizeof b);
    OvikUsb_hal_ClosePipe(&pipe);
    family::Raising(st);
    if (first)
        *first = b[0];
    if (second)
        *second = b[1];
    if (third)
        *third = b[2];
}

// Defined here so that the library exports the constructor its callers use.
CALAVC3Device::CALAVC3Device() = default;
