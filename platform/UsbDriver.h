#pragma once
// The seam between the USB device library's transport layer and the kernel
// driver of the instruments: open a device or pipe file by path, send I/O
// control requests, read and write pipes with completions, cancel, list the
// present devices of the driver's interface class, and be told of arrival and
// removal. Linux has no such driver; UsbDriverSim stands in for it.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

// System error numbers the transport layer reacts to.
enum : uint32_t {
    kErrFileNotFound = 2,
    kErrAccessDenied = 5,
    kErrInvalidHandle = 6,
    kErrGenFailure = 31,
    kErrNotSupported = 50,
    kErrInvalidParameter = 87,
    kErrOperationAborted = 995,
    kErrIoPending = 997,
    kErrDeviceNotConnected = 1167,
    kErrNoSystemResources = 1450,
};

// Device-change events of the notification sink.
enum : uint32_t { kDeviceArrival = 0x8000, kDeviceRemoval = 0x8004 };

// One outstanding request: signalled when the driver completes it.
class UsbCompletion {
public:
    void Reset();
    void Complete(uint32_t status, uint32_t bytes);
    // Waits up to timeoutMs (UINT32_MAX: no limit); true when completed.
    bool Wait(uint32_t timeoutMs);
    uint32_t Status() const;
    uint32_t Bytes() const;

private:
    mutable std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
    uint32_t status_ = 0;
    uint32_t bytes_ = 0;
};

class UsbDriver {
public:
    using File = int64_t;
    static constexpr File kInvalidFile = -1;
    using NotifySink = void (*)(void* user, uint32_t event, const char* path);

    virtual ~UsbDriver() = default;

    // Interface paths of the present devices of the driver's class, in order.
    virtual std::vector<std::string> InterfacePaths() = 0;
    // Opens a device path, or a pipe path (device path, backslash, endpoint in decimal).
    virtual uint32_t Open(const std::string& path, File* file) = 0;
    virtual void Close(File file) = 0;
    // Returns 0 when done (bytes in *returned), kErrIoPending when `done` will be
    // completed later, or the request's error.
    virtual uint32_t IoControl(File file, uint32_t code, const void* in, uint32_t inLen, void* out,
                               uint32_t outLen, uint32_t* returned, UsbCompletion* done) = 0;
    // Same contract as IoControl.
    virtual uint32_t Read(File file, void* buf, uint32_t len, uint32_t* returned, UsbCompletion* done) = 0;
    virtual uint32_t Write(File file, const void* buf, uint32_t len, uint32_t* returned, UsbCompletion* done) = 0;
    // Ends what is outstanding on the file; the completions report kErrOperationAborted.
    virtual uint32_t Cancel(File file) = 0;
    // One sink for arrival and removal of devices of the class (null: none).
    virtual void SetNotifySink(NotifySink sink, void* user) = 0;

    // The hub stack's view of a device, found by its 18-byte device descriptor
    // and serial-number text: speed (0 low .. 3 super) and the PCI vendor of its
    // host controller. False when no port holds such a device.
    virtual bool HubConnection(const uint8_t descriptor[18], const std::string& serial, uint8_t* speed,
                               uint16_t* hostVendor) = 0;
    // False for a stand-in that cannot reach any device (no transport on this machine).
    virtual bool Present() const { return true; }
};

// A driver that sees no device: what a machine without the kernel driver has.
class UsbDriverNone : public UsbDriver {
public:
    std::vector<std::string> InterfacePaths() override { return {}; }
    uint32_t Open(const std::string&, File* file) override { *file = kInvalidFile; return kErrFileNotFound; }
    void Close(File) override {}
    uint32_t IoControl(File, uint32_t, const void*, uint32_t, void*, uint32_t, uint32_t* r, UsbCompletion*) override
    { if (r) *r = 0; return kErrInvalidHandle; }
    uint32_t Read(File, void*, uint32_t, uint32_t* r, UsbCompletion*) override { if (r) *r = 0; return kErrInvalidHandle; }
    uint32_t Write(File, const void*, uint32_t, uint32_t* r, UsbCompletion*) override { if (r) *r = 0; return kErrInvalidHandle; }
    uint32_t Cancel(File) override { return kErrInvalidHandle; }
    void SetNotifySink(NotifySink, void*) override {}
    bool HubConnection(const uint8_t*, const std::string&, uint8_t*, uint16_t*) override { return false; }
    bool Present() const override { return false; }
};

} // namespace platform
