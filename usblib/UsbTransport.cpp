#include "usblib/UsbTransport.h"

#include "usblib/LibusbDriver.h"
#include "usblib/UsbStatus.h"
#include "usblib/VendorRequest.h"

#include <atomic>
#include <dlfcn.h>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <vector>

using platform::UsbDriver;

namespace {

platform::UsbDriverNone g_none;
// Chosen at first use: the simulated driver of a host program that offers one
// (its tests, which run the program on simulated devices), else libusb when it
// can be started here, else no transport. The host offers it as an exported
// function of this name; the released program has none.
std::atomic<UsbDriver*> g_driver{nullptr};
constexpr const char* kHostSimulatedDriver = "OvikUsbSimulatedDriver";
std::mutex g_driverLock;

void DriverSink(void*, uint32_t event, const char* path);

UsbDriver* Drv()
{
    UsbDriver* d = g_driver.load(std::memory_order_acquire);
    if (d)
        return d;
    std::lock_guard<std::mutex> g(g_driverLock);
    d = g_driver.load();
    if (!d) {
        using HostDriver = UsbDriver* (*)();
        if (auto host = reinterpret_cast<HostDriver>(dlsym(RTLD_DEFAULT, kHostSimulatedDriver)))
            d = host();
        // Lives until the process ends: its threads may be inside a callback at exit.
        if (!d) {
            UsbDriver* libusb = MakeLibusbDriver().release();
            d = libusb ? libusb : &g_none;
        }
        d->SetNotifySink(&DriverSink, nullptr);
        g_driver.store(d, std::memory_order_release);
    }
    return d;
}

// Ring of open devices.
std::recursive_mutex g_listLock;
HalHandle* g_first = nullptr;
HalHandle* g_last = nullptr;
int g_count = 0;

// Every live device and pipe object, so that a stale or foreign pointer is
// refused instead of followed.
std::mutex g_objectsLock;
std::set<const void*> g_objects;

std::mutex g_handlerLock;
HalDeviceChangeHandler g_handler = nullptr;
void* g_handlerUser = nullptr;

thread_local uint32_t t_lastError = 0;

void Register(HalHandle* h)
{
    std::lock_guard<std::mutex> g(g_objectsLock);
    g_objects.insert(h);
}

void Unregister(HalHandle* h)
{
    std::lock_guard<std::mutex> g(g_objectsLock);
    g_objects.erase(h);
}

void RingAppend(HalHandle*& first, HalHandle*& last, HalHandle* h)
{
    if (!first) {
        first = last = h;
        h->prev = h->next = h;
    } else {
        h->prev = last;
        h->next = first;
        last->next = h;
        first->prev = h;
        last = h;
    }
}

// Unlinks h when it is in the ring; true when it was.
bool RingRemove(HalHandle*& first, HalHandle*& last, HalHandle* h)
{
    if (!first || !h->next)
        return false;
    HalHandle* p = first;
    do {
        if (p == h) {
            if (first == last) {
                first = last = nullptr;
            } else {
                h->prev->next = h->next;
                h->next->prev = h->prev;
                if (first == h)
                    first = h->next;
                if (last == h)
                    last = h->prev;
            }
            h->prev = h->next = nullptr;
            return true;
        }
        p = p->next;
    } while (p != first);
    return false;
}

bool SamePath(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

uint32_t OpenFile(HalHandle* h, const std::string& path)
{
    h->overlapped.Reset();
    UsbDriver::File f = UsbDriver::kInvalidFile;
    const uint32_t st = Drv()->Open(path, &f);
    if (st != 0)
        return st;
    h->file = f;
    return 0;
}

void CloseFile(HalHandle* h)
{
    if (h->file != UsbDriver::kInvalidFile) {
        Drv()->Close(h->file);
        h->file = UsbDriver::kInvalidFile;
    }
}

std::string PipePath(const HalHandle* device, uint8_t endpoint)
{
    return std::string(hal_InterfacePathText(device->path)) + "\\" + std::to_string(endpoint);
}

uint32_t LinkPipe(HalHandle* pipe)
{
    uint8_t token[8] = {};
    uint32_t n = 0;
    uint32_t st = hal_IoControl(pipe, kIoctlGetLinkToken, nullptr, 0, token, 8, &n);
    if (st == 0)
        st = hal_IoControl(pipe->device, kIoctlLinkPipe, token, 8, nullptr, 0, &n);
    return st;
}

void FreePipe(HalHandle* pipe)
{
    CloseFile(pipe);
    Unregister(pipe);
    delete pipe;
}

void DriverSink(void*, uint32_t event, const char* path) { hal_OnNotification(event, path); }

} // namespace

// ---- interface paths -------------------------------------------------------

InterfacePath* hal_MakeInterfacePath(const char* path)
{
    if (!path)
        path = "";
    const size_t len = std::strlen(path);
    auto* rec = static_cast<InterfacePath*>(std::calloc(1, sizeof(InterfacePath) + len + 1));
    if (!rec)
        return nullptr;
    rec->size = 8;
    std::memcpy(reinterpret_cast<char*>(rec) + sizeof(InterfacePath), path, len);
    return rec;
}

bool hal_IsInterfacePath(const void* record)
{
    return record && static_cast<const InterfacePath*>(record)->size == 8;
}

const char* hal_InterfacePathText(const InterfacePath* path)
{
    if (!hal_IsInterfacePath(path))
        return "";
    return reinterpret_cast<const char*>(path) + sizeof(InterfacePath);
}

InterfacePath* hal_CopyInterfacePath(const InterfacePath* path)
{
    return hal_IsInterfacePath(path) ? hal_MakeInterfacePath(hal_InterfacePathText(path)) : nullptr;
}

int hal_CompareInterfacePaths(const InterfacePath* a, const InterfacePath* b)
{
    const char* x = hal_InterfacePathText(a);
    const char* y = hal_InterfacePathText(b);
    for (;; ++x, ++y) {
        const int cx = std::tolower(static_cast<unsigned char>(*x));
        const int cy = std::tolower(static_cast<unsigned char>(*y));
        if (cx != cy || !cx)
            return cx - cy;
    }
}

void hal_FreeInterfacePath(InterfacePath* path) { std::free(path); }

// ---- driver and objects ----------------------------------------------------

void hal_SetDriver(UsbDriver* driver)
{
    std::lock_guard<std::recursive_mutex> g(g_listLock);
    std::lock_guard<std::mutex> d(g_driverLock);
    if (UsbDriver* old = g_driver.load())
        old->SetNotifySink(nullptr, nullptr);
    g_driver.store(driver ? driver : &g_none);
    g_driver.load()->SetNotifySink(&DriverSink, nullptr);
}

UsbDriver& hal_Driver() { return *Drv(); }

uint32_t hal_TransportStatus() { return Drv()->Present() ? 0 : usbstatus::kNoTransport; }

bool hal_IsObject(const void* object, uint8_t kind)
{
    if (!object)
        return false;
    std::lock_guard<std::mutex> g(g_objectsLock);
    if (!g_objects.count(object))
        return false;
    const uint8_t k = static_cast<const HalHandle*>(object)->kind;
    return kind == 0 ? (k == kHalDevice || k == kHalPipe) : k == kind;
}

// ---- devices ---------------------------------------------------------------

uint32_t hal_OpenDevice(const InterfacePath* path, HalHandle** device)
{
    if (!device)
        return usbstatus::kInvalidParameter;
    *device = nullptr;
    if (!hal_IsInterfacePath(path))
        return usbstatus::kInvalidParameter;
    InterfacePath* own = hal_CopyInterfacePath(path);
    if (!own)
        return usbstatus::kNoMemory;
    auto* dev = new (std::nothrow) HalHandle;
    if (!dev) {
        hal_FreeInterfacePath(own);
        return usbstatus::kNoMemory;
    }
    dev->kind = kHalDevice;
    dev->path = own;
    if (const uint32_t opened = OpenFile(dev, hal_InterfacePathText(own))) {
        hal_FreeInterfacePath(own);
        delete dev;
        // A device that is there but may not be opened, or no transport at all, is
        // not a wrong serial number: say what is missing.
        if (opened == platform::kErrAccessDenied)
            return usbstatus::kNoPermission;
        return Drv()->Present() ? usbstatus::kNotFound : usbstatus::kNoTransport;
    }
    // The request lock is named after the last component of the path.
    std::string name = hal_InterfacePathText(own);
    const size_t slash = name.rfind('\\');
    if (slash != std::string::npos)
        name = name.substr(slash + 1);
    dev->requestMutex = new (std::nothrow) platform::FlockMutex;
    if (!dev->requestMutex || !dev->requestMutex->Open("OVIK_USB_Request_" + name)) {
        delete dev->requestMutex;
        CloseFile(dev);
        hal_FreeInterfacePath(own);
        delete dev;
        return usbstatus::kMutexCreation;
    }
    Register(dev);
    {
        std::lock_guard<std::recursive_mutex> g(g_listLock);
        RingAppend(g_first, g_last, dev);
        ++g_count;
    }
    uint8_t selector[5] = {1, 0, 0, 0, 0};
    uint32_t n = 0;
    dev->hasDescriptor =
        hal_IoControl(dev, kIoctlGetDescriptor, selector, 5, dev->descriptor, 18, &n) == 0 && n == 18;
    const uint32_t st = hal_GetCannotStallOutRequests(dev, &dev->cannotStall);
    if (st != 0) {
        hal_CloseDevice(&dev);
        return st;
    }
    *device = dev;
    return 0;
}

uint32_t hal_CloseDevice(HalHandle** device)
{
    if (!device || !hal_IsObject(*device, kHalDevice))
        return usbstatus::kInvalidParameter;
    HalHandle* dev = *device;
    {
        std::lock_guard<std::recursive_mutex> g(dev->pipeLock);
        while (dev->firstPipe) {
            HalHandle* p = dev->firstPipe;
            hal_ClosePipe(&p);
        }
    }
    // Pipes left out of the ring (their link failed) must not outlive their device.
    std::vector<HalHandle*> strays;
    {
        std::lock_guard<std::mutex> g(g_objectsLock);
        for (const void* o : g_objects) {
            auto* h = const_cast<HalHandle*>(static_cast<const HalHandle*>(o));
            if (h->kind == kHalPipe && h->device == dev)
                strays.push_back(h);
        }
    }
    for (HalHandle* p : strays)
        FreePipe(p);
    {
        std::lock_guard<std::recursive_mutex> g(g_listLock);
        if (RingRemove(g_first, g_last, dev))
            --g_count;
    }
    Unregister(dev);
    delete dev->requestMutex;
    CloseFile(dev);
    hal_FreeInterfacePath(dev->path);
    delete dev;
    *device = nullptr;
    return 0;
}

int hal_OpenDeviceCount()
{
    std::lock_guard<std::recursive_mutex> g(g_listLock);
    return g_count;
}

int hal_PipeCount(HalHandle* device)
{
    if (!hal_IsObject(device, kHalDevice))
        return 0;
    std::lock_guard<std::recursive_mutex> g(device->pipeLock);
    return device->pipeCount;
}

// ---- requests --------------------------------------------------------------

uint32_t hal_IoControl(HalHandle* object, uint32_t code, const void* in, uint32_t inLen, void* out, uint32_t outLen,
                       uint32_t* returned)
{
    if (returned)
        *returned = 0;
    if (!hal_IsObject(object))
        return usbstatus::kInvalidParameter;
    const HalHandle* dev = object->kind == kHalDevice ? object : object->device;
    if (object->file == UsbDriver::kInvalidFile && dev && dev->removed)
        return usbstatus::kRemoved;
    std::lock_guard<std::mutex> g(object->ioLock);
    object->overlapped.Reset();
    uint32_t bytes = 0;
    uint32_t st = Drv()->IoControl(object->file, code, in, inLen, out, outLen, &bytes, &object->overlapped);
    if (st == platform::kErrIoPending)
        st = hal_WaitIo(object, &bytes, UINT32_MAX, &object->overlapped);
    if (returned)
        *returned = bytes;
    return st;
}

uint32_t hal_WaitIo(HalHandle* object, uint32_t* bytes, uint32_t timeoutMs, platform::UsbCompletion* overlapped)
{
    if (!hal_IsObject(object) || !overlapped)
        return usbstatus::kInvalidParameter;
    if (bytes)
        *bytes = 0;
    if (!overlapped->Wait(timeoutMs))
        return usbstatus::kTimeout;
    if (bytes)
        *bytes = overlapped->Bytes();
    return overlapped->Status();
}

uint32_t hal_GetOverlappedResult(HalHandle* object, platform::UsbCompletion* overlapped, uint32_t* bytes)
{
    return hal_WaitIo(object, bytes, UINT32_MAX, overlapped);
}

uint32_t hal_CancelIo(HalHandle* object)
{
    if (!hal_IsObject(object))
        return usbstatus::kInvalidParameter;
    const HalHandle* dev = object->kind == kHalDevice ? object : object->device;
    if (object->file == UsbDriver::kInvalidFile && dev && dev->removed)
        return usbstatus::kRemoved;
    return Drv()->Cancel(object->file);
}

// ---- pipes -----------------------------------------------------------------

uint32_t hal_OpenPipe(HalHandle* device, uint8_t endpoint, HalHandle** pipe)
{
    if (pipe)
        *pipe = nullptr;
    if (!pipe || !hal_IsObject(device, kHalDevice))
        return usbstatus::kInvalidParameter;
    if (device->removed)
        return usbstatus::kRemoved;
    uint8_t config = 0;
    uint32_t n = 0;
    uint32_t st = hal_IoControl(device, kIoctlGetConfiguration, nullptr, 0, &config, 1, &n);
    if (st != 0)
        return st;
    if (config == 0)
        return usbstatus::kNotConfigured;
    auto* p = new (std::nothrow) HalHandle;
    if (!p)
        return usbstatus::kNoMemory;
    p->kind = kHalPipe;
    p->device = device;
    st = OpenFile(p, PipePath(device, endpoint));
    if (st != 0) {
        delete p;
        return st;
    }
    Register(p);
    const uint8_t sel[5] = {5, 255, 255, 255, endpoint};
    hal_IoControl(device, kIoctlGetDescriptor, sel, 5, p->endpoint, 7, &n);
    uint8_t info[24] = {};
    const uint8_t isel[5] = {2, 255, 255, 255, endpoint};
    if (hal_IoControl(device, kIoctlInformation, isel, 5, info, 24, &n) == 0) {
        p->info.packetSize = static_cast<uint16_t>(info[0] | (info[1] << 8));
        p->info.address = info[2];
        p->info.interval = info[3];
        p->info.type = info[4] | (info[5] << 8) | (info[6] << 16) | (uint32_t(info[7]) << 24);
        p->info.maxTransfer = info[16] | (info[17] << 8) | (info[18] << 16) | (uint32_t(info[19]) << 24);
        p->info.flags = info[20] | (info[21] << 8) | (info[22] << 16) | (uint32_t(info[23]) << 24);
    } else {
        // High-bandwidth endpoints carry the transactions per microframe in bits 11 and 12.
        const uint32_t m = p->endpoint[4] | (p->endpoint[5] << 8);
        p->info.packetSize = static_cast<uint16_t>((m & 0x1800) ? (m * ((m >> 11) + 1)) & 0xFFF : m);
        p->info.address = endpoint;
    }
    if (LinkPipe(p) == 0 && !device->removed) {
        std::lock_guard<std::recursive_mutex> g(device->pipeLock);
        RingAppend(device->firstPipe, device->lastPipe, p);
        ++device->pipeCount;
    }
    *pipe = p;
    return 0;
}

uint32_t hal_ClosePipe(HalHandle** pipe)
{
    if (!pipe || !hal_IsObject(*pipe, kHalPipe))
        return usbstatus::kInvalidParameter;
    HalHandle* p = *pipe;
    HalHandle* dev = p->device;
    if (hal_IsObject(dev, kHalDevice)) {
        std::lock_guard<std::recursive_mutex> g(dev->pipeLock);
        if (RingRemove(dev->firstPipe, dev->lastPipe, p))
            --dev->pipeCount;
    }
    FreePipe(p);
    *pipe = nullptr;
    return 0;
}

namespace {

template <typename Start>
uint32_t PipeTransfer(HalHandle* pipe, uint32_t* length, platform::UsbCompletion* overlapped, Start start)
{
    if (!hal_IsObject(pipe, kHalPipe))
        return t_lastError = usbstatus::kInvalidParameter;
    if (pipe->device->removed)
        return t_lastError = usbstatus::kRemoved;
    platform::UsbCompletion* c = overlapped ? overlapped : &pipe->overlapped;
    c->Reset();
    uint32_t bytes = 0;
    uint32_t st = start(c, &bytes);
    if (st == platform::kErrIoPending) {
        if (overlapped)
            return t_lastError = usbstatus::kPending;
        st = hal_WaitIo(pipe, &bytes, UINT32_MAX, c);
    }
    if (st == 0 && length)
        *length = bytes;
    return t_lastError = st;
}

} // namespace

uint32_t hal_ReadPipe(HalHandle* pipe, void* buf, uint32_t* length, platform::UsbCompletion* overlapped)
{
    if (!length)
        return t_lastError = usbstatus::kInvalidParameter;
    const uint32_t want = *length;
    return PipeTransfer(pipe, length, overlapped, [&](platform::UsbCompletion* c, uint32_t* bytes) {
        return Drv()->Read(pipe->file, buf, want, bytes, c);
    });
}

uint32_t hal_WritePipe(HalHandle* pipe, const void* buf, uint32_t length, platform::UsbCompletion* overlapped)
{
    uint32_t done = 0;
    return PipeTransfer(pipe, &done, overlapped, [&](platform::UsbCompletion* c, uint32_t* bytes) {
        return Drv()->Write(pipe->file, buf, length, bytes, c);
    });
}

uint32_t hal_ResetPipe(HalHandle* pipe)
{
    if (!hal_IsObject(pipe, kHalPipe))
        return t_lastError = usbstatus::kInvalidParameter;
    if (pipe->device->removed)
        return t_lastError = usbstatus::kRemoved;
    uint32_t n;
    return t_lastError = hal_IoControl(pipe, kIoctlResetPipe, nullptr, 0, nullptr, 0, &n);
}

uint32_t hal_ThreadLastError() { return t_lastError; }

uint32_t hal_GetPipeEndpoint(HalHandle* pipe, uint8_t endpoint[7])
{
    if (!hal_IsObject(pipe, kHalPipe) || !endpoint)
        return usbstatus::kInvalidParameter;
    std::memcpy(endpoint, pipe->endpoint, 7);
    return 0;
}

uint16_t hal_GetPipePacketSize(HalHandle* pipe) { return hal_IsObject(pipe, kHalPipe) ? pipe->info.packetSize : 0; }
uint8_t hal_GetPipeAttributes(HalHandle* pipe) { return hal_IsObject(pipe, kHalPipe) ? pipe->endpoint[3] : 0; }
uint8_t hal_GetPipeInterval(HalHandle* pipe) { return hal_IsObject(pipe, kHalPipe) ? pipe->endpoint[6] : 0; }

// ---- arrival and removal ---------------------------------------------------

void hal_SetDeviceChangeHandler(HalDeviceChangeHandler handler, void* user)
{
    std::lock_guard<std::mutex> g(g_handlerLock);
    g_handler = handler;
    g_handlerUser = user;
}

namespace {

void OnArrival(const char* name)
{
    std::lock_guard<std::recursive_mutex> g(g_listLock);
    if (!g_first)
        return;
    HalHandle* d = g_first;
    do {
        if (d->removed && SamePath(hal_InterfacePathText(d->path), name)) {
            // A file that cannot be reopened stays invalid; requests then report the system's error.
            OpenFile(d, hal_InterfacePathText(d->path));
            std::lock_guard<std::recursive_mutex> pg(d->pipeLock);
            if (HalHandle* p = d->firstPipe) {
                do {
                    OpenFile(p, PipePath(d, p->info.address ? p->info.address : p->endpoint[2]));
                    LinkPipe(p);
                    p = p->next;
                } while (p != d->firstPipe);
            }
            d->removed = 0;
        }
        d = d->next;
    } while (d != g_first);
}

void OnRemoval(const char* name)
{
    std::lock_guard<std::recursive_mutex> g(g_listLock);
    if (!g_first)
        return;
    HalHandle* d = g_first;
    do {
        if (SamePath(hal_InterfacePathText(d->path), name)) {
            std::lock_guard<std::recursive_mutex> pg(d->pipeLock);
            if (HalHandle* p = d->firstPipe) {
                do {
                    CloseFile(p);
                    p = p->next;
                } while (p != d->firstPipe);
            }
            CloseFile(d);
            d->removed = 1;
        }
        d = d->next;
    } while (d != g_first);
}

} // namespace

void hal_OnNotification(uint32_t event, const char* name)
{
    if ((event != platform::kDeviceArrival && event != platform::kDeviceRemoval) || !name)
        return;
    InterfacePath* path = hal_MakeInterfacePath(name);
    if (!path)
        return;
    if (event == platform::kDeviceArrival)
        OnArrival(name);
    else
        OnRemoval(name);
    HalDeviceChangeHandler handler;
    void* user;
    {
        std::lock_guard<std::mutex> g(g_handlerLock);
        handler = g_handler;
        user = g_handlerUser;
    }
    if (handler)
        handler(user, event, path);
    hal_FreeInterfacePath(path);
}
