#include "usblib/UsbEnum.h"

#include "usblib/OvikUsbApi.h"
#include "usblib/UsbBytes.h"
#include "usblib/UsbStatus.h"
#include "platform/MessageWindow.h"

#include <cstring>
#include <new>

#ifndef OVIKUSB_VERSION_MAJOR
#define OVIKUSB_VERSION_MAJOR 1
#define OVIKUSB_VERSION_MINOR 0
#define OVIKUSB_VERSION_PATCH 0
#endif

namespace {

uint32_t Ioctl(HalHandle* d, uint32_t code, const void* in, uint32_t inLen, void* out, uint32_t outLen,
               uint32_t* n = nullptr)
{
    uint32_t bytes = 0;
    const uint32_t st = hal_IoControl(d, code, in, inLen, out, outLen, &bytes);
    if (n)
        *n = bytes;
    return st;
}

} // namespace

HalInterfaceEnum* hal_OpenInterfaceEnum()
{
    auto* e = new (std::nothrow) HalInterfaceEnum;
    if (e)
        e->paths = hal_Driver().InterfacePaths();
    return e;
}

InterfacePath* hal_NextInterfacePath(HalInterfaceEnum* e)
{
    if (!e)
        return nullptr;
    InterfacePath* p = nullptr;
    hal_GetInterfacePath(e, e->next++, &p);
    return p;
}

uint32_t hal_GetInterfacePath(HalInterfaceEnum* e, uint32_t index, InterfacePath** path)
{
    if (!path)
        return usbstatus::kInvalidParameter;
    *path = nullptr;
    if (!e || index >= e->paths.size())
        return usbstatus::kNotFound;
    *path = hal_MakeInterfacePath(e->paths[index].c_str());
    return *path ? 0 : usbstatus::kNoMemory;
}

void hal_CloseInterfaceEnum(HalInterfaceEnum* e) { delete e; }

uint32_t hal_GetDeviceDescriptor(HalHandle* device, uint8_t descriptor[18])
{
    const uint8_t sel[5] = {1, 0, 0, 0, 0};
    return Ioctl(device, kIoctlGetDescriptor, sel, 5, descriptor, 18);
}

uint8_t hal_GetNumConfigurations(HalHandle* device)
{
    return hal_IsObject(device, kHalDevice) ? device->descriptor[17] : 0;
}

uint32_t hal_GetConfiguration(HalHandle* device, uint8_t* value)
{
    uint8_t v = 0;
    const uint32_t st = Ioctl(device, kIoctlGetConfiguration, nullptr, 0, &v, 1);
    if (value)
        *value = v;
    return st;
}

uint32_t hal_GetConfigDescriptor(HalHandle* device, uint8_t index, uint8_t* buf, uint32_t length)
{
    const uint8_t sel[5] = {2, index, 0, 0, 0};
    return Ioctl(device, kIoctlGetDescriptor, sel, 5, buf, length);
}

uint32_t hal_GetInterfaceDescriptor(HalHandle* device, uint8_t config, uint8_t intf, uint8_t alt, uint8_t out[9])
{
    const uint8_t sel[5] = {4, config, intf, alt, 0};
    return Ioctl(device, kIoctlGetDescriptor, sel, 5, out, 9);
}

uint32_t hal_GetEndpointDescriptor(HalHandle* device, uint8_t config, uint8_t intf, uint8_t alt, uint8_t ep,
                                   uint8_t out[7])
{
    const uint8_t sel[5] = {5, config, intf, alt, ep};
    return Ioctl(device, kIoctlGetDescriptor, sel, 5, out, 7);
}

uint32_t hal_GetStringDescriptor(HalHandle* device, uint16_t language, uint8_t index, uint8_t* buf,
                                 uint32_t length, uint32_t* returned)
{
    const uint8_t sel[5] = {3, static_cast<uint8_t>(language), static_cast<uint8_t>(language >> 8), index, 0};
    return Ioctl(device, kIoctlGetDescriptor, sel, 5, buf, length, returned);
}

uint32_t hal_GetAlternateSetting(HalHandle* device, uint8_t intf, uint8_t* setting)
{
    const uint8_t sel[5] = {1, 0, intf, 0, 0};
    uint8_t info[48] = {};
    const uint32_t st = Ioctl(device, kIoctlInformation, sel, 5, info, 48);
    if (setting)
        *setting = info[3];
    return st;
}

uint32_t hal_ReleaseConfiguration(HalHandle* device)
{
    return Ioctl(device, kIoctlReleaseConfiguration, nullptr, 0, nullptr, 0);
}

uint32_t hal_SetConfiguration(HalHandle* device, uint8_t index)
{
    // Configuration index, entry count -1 (every interface at its default), room for the entries.
    uint8_t req[768] = {};
    usbbytes::Put16(req, index);
    usbbytes::Put32(req + 2, 0xFFFFFFFF);
    return Ioctl(device, kIoctlSetConfiguration, req, sizeof req, nullptr, 0);
}

uint32_t hal_SetAlternateSetting(HalHandle* device, uint8_t intf, uint8_t setting, int force)
{
    uint8_t current = 0;
    uint32_t st = hal_GetAlternateSetting(device, intf, &current);
    if (st != 0)
        return st;
    if (current == setting && !force)
        return 0;
    uint8_t req[6] = {intf, setting};
    usbbytes::Put32(req + 2, 0x7FFFFFFF);
    st = Ioctl(device, kIoctlSelectAlternate, req, 6, nullptr, 0);
    if (st == platform::kErrGenFailure) {
        // Give the bandwidth back: configuration index 0 with every interface at its default.
        hal_ReleaseConfiguration(device);
        hal_SetConfiguration(device, 0);
        return usbstatus::kNoBandwidth;
    }
    if (st == platform::kErrNoSystemResources)
        return usbstatus::kNoBandwidth;
    return st;
}

uint32_t hal_GetStatus(HalHandle* device, uint16_t* status)
{
    const uint8_t sel[2] = {0, 0};
    uint8_t w[2] = {};
    const uint32_t st = Ioctl(device, kIoctlGetStatus, sel, 2, w, 2);
    if (status)
        *status = usbbytes::Le16(w);
    return st;
}

uint32_t hal_CyclePort(HalHandle* device) { return Ioctl(device, kIoctlCyclePort, nullptr, 0, nullptr, 0); }

uint32_t hal_GetDriverVersion(HalHandle* device, uint8_t* major, uint8_t* minor)
{
    uint8_t v[4] = {};
    const uint32_t st = Ioctl(device, kIoctlDriverVersion, nullptr, 0, v, 4);
    if (major)
        *major = v[0];
    if (minor)
        *minor = v[1];
    return st;
}

uint32_t hal_DriverLock(HalHandle* device, uint32_t operation, uint32_t mask)
{
    uint8_t req[8];
    usbbytes::Put32(req, operation);
    usbbytes::Put32(req + 4, mask);
    uint32_t st = Ioctl(device, kIoctlDriverLock, req, 8, nullptr, 0);
    if (st == usbstatus::kInvalidParameter && hal_IsObject(device, kHalDevice))
        st = Ioctl(device, kIoctlDriverLock, req, 4, nullptr, 0); // a driver that knows only the short form
    return st;
}

namespace {

// Walks the endpoints of the active configuration; visit(interface, address, attributes) returns true to stop.
template <typename Visit>
uint32_t WalkEndpoints(HalHandle* device, Visit visit)
{
    uint8_t value = 0;
    uint32_t st = hal_GetConfiguration(device, &value);
    if (st != 0)
        return st;
    const uint8_t config = static_cast<uint8_t>(value - 1);
    uint8_t head[10] = {};
    st = hal_GetConfigDescriptor(device, config, head, 10);
    if (st != 0)
        return st;
    for (uint8_t i = 0; i < head[4]; ++i) {
        uint8_t alt = 0;
        st = hal_GetAlternateSetting(device, i, &alt);
        if (st != 0)
            return st;
        uint8_t id[9] = {};
        st = hal_GetInterfaceDescriptor(device, config, i, alt, id);
        if (st != 0)
            return st;
        for (uint8_t j = 0; j < id[4]; ++j) {
            uint8_t ep[7] = {};
            if (hal_GetEndpointDescriptor(device, config, i, alt, j, ep) != 0)
                continue;
            if (visit(i, ep[2], ep[3]))
                return 0;
        }
    }
    return 0;
}

} // namespace

uint32_t hal_ListEndpoints(HalHandle* device, uint8_t type, uint8_t direction, uint32_t* count, uint8_t* addresses,
                           uint32_t capacity)
{
    if (!count || (capacity && !addresses))
        return usbstatus::kInvalidParameter;
    *count = 0;
    return WalkEndpoints(device, [&](uint8_t, uint8_t address, uint8_t attributes) {
        if ((attributes & 3) == type && (address & 0x80) == (direction & 0x80)) {
            if (*count >= capacity)
                return true;
            addresses[(*count)++] = address;
        }
        return false;
    });
}

uint32_t hal_FindInterfaceOfEndpoint(HalHandle* device, uint8_t endpoint, uint8_t* intf)
{
    bool found = false;
    const uint32_t st = WalkEndpoints(device, [&](uint8_t i, uint8_t address, uint8_t) {
        if (address == endpoint) {
            found = true;
            if (intf)
                *intf = i;
        }
        return found;
    });
    if (st != 0)
        return st;
    return found ? 0 : usbstatus::kOutOfRange;
}

namespace {

bool FindOnHub(HalHandle* device, uint8_t* speed, uint16_t* vendor)
{
    if (!hal_IsObject(device, kHalDevice) || !device->hasDescriptor)
        return false;
    char serial[256] = {};
    if (OvikUsb_GetSerialNumber(device, serial, sizeof serial) != 0)
        return false;
    return hal_Driver().HubConnection(device->descriptor, serial, speed, vendor);
}

} // namespace

uint8_t hal_GetDeviceSpeed(HalHandle* device)
{
    uint8_t speed = 0xFF;
    uint16_t vendor = 0;
    return FindOnHub(device, &speed, &vendor) ? speed : 0xFF;
}

uint32_t hal_GetHostControllerVendorId(HalHandle* device)
{
    uint8_t speed = 0;
    uint16_t vendor = 0;
    return FindOnHub(device, &speed, &vendor) ? vendor : 0;
}

uint32_t hal_GetDllVersion(uint32_t* high, uint32_t* low)
{
    // The library's own file version, as its build set it.
    if (high)
        *high = (OVIKUSB_VERSION_MAJOR << 16) | OVIKUSB_VERSION_MINOR;
    if (low)
        *low = OVIKUSB_VERSION_PATCH << 16;
    return 0;
}

bool hal_PostUserMessage(void* window, uint32_t offset, uintptr_t wParam, intptr_t lParam)
{
    if (!window)
        return false;
    static_cast<platform::MessageWindow*>(window)->Post(platform::kWmUser + offset, wParam, lParam);
    return true;
}
