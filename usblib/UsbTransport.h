#pragma once
// Lowest layer of the library: device and pipe objects over the kernel
// driver's files, I/O control requests, pipe reads and writes, the ring of open
// devices, and the arrival and removal of devices (an unplugged device's
// objects stay valid and work again when it comes back).

#include "usblib/OvikUsbExport.h"
#include "platform/FlockMutex.h"
#include "platform/UsbDriver.h"

#include <cstdint>
#include <mutex>
#include <string>

// Names one device of the driver's interface class: {u32 size = 8; NUL-terminated path}.
struct InterfacePath {
    uint32_t size;
    // the path's characters follow
};
static_assert(sizeof(InterfacePath) == 4, "path text starts at byte 4");

InterfacePath* hal_MakeInterfacePath(const char* path); // null when out of memory
const char* hal_InterfacePathText(const InterfacePath* path); // "" for a null or malformed record
bool hal_IsInterfacePath(const void* record);               // a record this layer can use
InterfacePath* hal_CopyInterfacePath(const InterfacePath* path);
int hal_CompareInterfacePaths(const InterfacePath* a, const InterfacePath* b); // ignoring letter case
void hal_FreeInterfacePath(InterfacePath* path);

enum : uint8_t { kHalDevice = 1, kHalPipe = 2 };

// The driver's pipe information (query kind 2), the fields kept.
struct HalPipeInfo {
    uint16_t packetSize = 0;
    uint8_t address = 0;
    uint8_t interval = 0;
    uint32_t type = 0;
    uint32_t maxTransfer = 0;
    uint32_t flags = 0;
};

// One open device or pipe.
struct HalHandle {
    HalHandle* prev = nullptr;
    HalHandle* next = nullptr;
    platform::UsbDriver::File file = platform::UsbDriver::kInvalidFile;
    uint8_t kind = 0;
    platform::UsbCompletion overlapped; // synchronous calls wait on it
    std::mutex ioLock;                   // one I/O control request at a time
    // device
    HalHandle* lastPipe = nullptr;
    HalHandle* firstPipe = nullptr;
    int pipeCount = 0;
    int removed = 0;
    std::recursive_mutex pipeLock;
    InterfacePath* path = nullptr;
    uint8_t descriptor[18] = {};
    bool hasDescriptor = false;
    platform::FlockMutex* requestMutex = nullptr;
    uint32_t cannotStall = 0;
    // pipe
    HalHandle* device = nullptr;
    uint8_t endpoint[7] = {};
    HalPipeInfo info;
};

using HalDeviceChangeHandler = void (*)(void* user, uint32_t event, InterfacePath* path);

// Picks the driver backend (null: a driver that sees no device). The library
// does not own it; it must outlive every open device.
void hal_SetDriver(platform::UsbDriver* driver);
platform::UsbDriver& hal_Driver();
// 0 while a transport can reach devices, else the status that says none can.
uint32_t hal_TransportStatus();

// True when `object` is a live object of this layer of the given kind (0: either).
bool hal_IsObject(const void* object, uint8_t kind = 0);

uint32_t hal_OpenDevice(const InterfacePath* path, HalHandle** device);
uint32_t hal_CloseDevice(HalHandle** device);
uint32_t hal_IoControl(HalHandle* object, uint32_t code, const void* in, uint32_t inLen, void* out, uint32_t outLen,
                       uint32_t* returned);
uint32_t hal_WaitIo(HalHandle* object, uint32_t* bytes, uint32_t timeoutMs, platform::UsbCompletion* overlapped);
uint32_t hal_GetOverlappedResult(HalHandle* object, platform::UsbCompletion* overlapped, uint32_t* bytes);
uint32_t hal_CancelIo(HalHandle* object);
uint32_t hal_OpenPipe(HalHandle* device, uint8_t endpoint, HalHandle** pipe);
uint32_t hal_ClosePipe(HalHandle** pipe);
uint32_t hal_ReadPipe(HalHandle* pipe, void* buf, uint32_t* length, platform::UsbCompletion* overlapped);
uint32_t hal_WritePipe(HalHandle* pipe, const void* buf, uint32_t length, platform::UsbCompletion* overlapped);
uint32_t hal_ResetPipe(HalHandle* pipe);
uint32_t hal_GetPipeEndpoint(HalHandle* pipe, uint8_t endpoint[7]);
uint16_t hal_GetPipePacketSize(HalHandle* pipe);
uint8_t hal_GetPipeAttributes(HalHandle* pipe);
uint8_t hal_GetPipeInterval(HalHandle* pipe);
void hal_SetDeviceChangeHandler(HalDeviceChangeHandler handler, void* user);
int hal_OpenDeviceCount();       // devices in the ring
int hal_PipeCount(HalHandle* device); // pipes in a device's ring
uint32_t hal_ThreadLastError(); // status of the calling thread's last pipe read, write or reset

// Handlers of the driver's notifications (exposed for the notification path).
void hal_OnNotification(uint32_t event, const char* name);

// I/O control codes of the driver.
enum : uint32_t {
    kIoctlGetDescriptor = 0x70DD2004,
    kIoctlGetConfiguration = 0x70DD2008,
    kIoctlSetConfiguration = 0x70DD200C,
    kIoctlGetStatus = 0x70DD201C,
    kIoctlSelectAlternate = 0x70DD2020,
    kIoctlVendorRequest = 0x70DD2026,
    kIoctlCyclePort = 0x70DD2028,
    kIoctlReleaseConfiguration = 0x70DD202C,
    kIoctlDriverLock = 0x70DD2034,
    kIoctlResetPipe = 0x70DD2040,
    kIoctlLinkPipe = 0x70DD2044,
    kIoctlGetLinkToken = 0x70DD2048,
    kIoctlDriverVersion = 0x70DD2054,
    kIoctlInformation = 0x70DD2058,
};
