#pragma once
// A small layer of plain functions over USB HID devices: find a device by vendor id, product id
// and instance, open it, write 64-byte output reports and receive 64-byte input reports, and be
// told when the device goes away. The handle is the address of the layer's own device record,
// and every call first checks that the handle is one of the open records.
//
// Input reports reach the report callback only on the thread that waits in the layer (HidWrite,
// HidWriteTimed, HidRead), never on a thread of their own. A read that did not complete within
// its short wait stays pending and completes during a later wait; no second read is started while
// one is pending. Writes have a deadline and are abandoned after it; no thread is ever used.
//
// The devices come from a backend behind one seam: Linux hidraw (the default) or an in-process
// simulation (platform/HidSim.h). The layer is meant for one thread; it takes no locks.

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Report layout on the device handle: byte 0 the report id (0 on output), then 64 data bytes.
constexpr int kHidReportBytes = 64;
constexpr int kHidBufferBytes = kHidReportBytes + 1;
// Device-change events passed to HidDeviceChange.
constexpr uint32_t kHidDeviceArrival = 0x8000, kHidDeviceRemoveComplete = 0x8004;

class HidBackend {
public:
    struct Info {
        std::string path;
        uint16_t vendorId = 0, productId = 0, version = 0;
    };
    virtual ~HidBackend() = default;
    // The present HID devices in enumeration order.
    virtual std::vector<Info> Devices() = 0;
    // A file number >= 0 for the opened path, or -1.
    virtual int Open(const std::string& path) = 0;
    virtual void Close(int file) = 0;
    // Writes `length` bytes without waiting past `deadline` (seconds of Now). The bytes written;
    // -1 when the deadline passed before the device took the report.
    virtual int Write(int file, const uint8_t* data, int length, double deadline) = 0;
    // Waits until an input report is there or `deadline` has passed. The bytes read (at most
    // `length`), 0 when none came in time, -1 on a read error, -2 when the device is gone.
    virtual int Read(int file, uint8_t* data, int length, double deadline) = 0;
    virtual void Flush(int file) = 0;
    // The clock of the deadlines, in seconds from an arbitrary start.
    virtual double Now() = 0;
    // Lets `seconds` pass on that clock without using the processor (a real sleep here).
    virtual void Sleep(double seconds);
};

// The backend in force; null restores the system's (hidraw). The caller keeps ownership.
void SetHidBackend(HidBackend* backend);
HidBackend& HidSystemBackend();
// The clock of the backend in force: the time base of the deadlines and of a paced sender.
double HidNow();
// Waits on that clock: callers that poll a device between passes sleep here instead of spinning.
void HidSleep(double seconds);

struct HidDevice;  // the layer's record; callers hold only its address
using HidHandle = HidDevice*;
using HidReportCallback = void (*)(const uint8_t* report, void* data);  // 64 data bytes
using HidDetachCallback = void (*)(void* data);

// The instance-th (from 1) present device with these ids, opened or already open; null when there
// is none or it cannot be opened. Its status becomes "OK".
HidHandle HidOpen(uint16_t vendorId, uint16_t productId, int32_t instance);
void HidClose(HidHandle handle);
// Writes one output report and waits up to 50 ms for an input report.
void HidWrite(HidHandle handle, const uint8_t report[kHidReportBytes]);
// As HidWrite, but gives up when the device has not taken the report within `timeout` seconds:
// 1 not taken in time, else 0 (an unknown handle is ignored, as by HidWrite).
int32_t HidWriteTimed(HidHandle handle, const uint8_t report[kHidReportBytes], double timeout);
void HidSetReportCallback(HidHandle handle, HidReportCallback callback, void* data);
void HidSetDetachCallback(HidHandle handle, HidDetachCallback callback, void* data);
// Entry for device-change notices: the open device with this path (case-insensitive) gets its
// detach callback for an arrival or a completed removal; other events are ignored.
void HidDeviceChange(uint32_t event, const char* path);
// Waits up to 50 ms for an input report, then copies the last report received.
void HidRead(HidHandle handle, uint8_t report[kHidReportBytes]);
int32_t HidVersion(HidHandle handle);
// Copies the status text (cut to the buffer); true when it holds an error. An unknown handle
// gives "Invalid Device Handle" and true.
bool HidLastError(HidHandle handle, char* text, int32_t length);
// Status back to "OK"; pending output and input of the device are dropped.
void HidFlush(HidHandle handle);
// Starts a read without waiting (nothing when one is pending).
void HidStartRead(HidHandle handle);
// The open devices, oldest first.
std::vector<HidHandle> HidDevices();
bool HidReadPending(HidHandle handle);

}  // namespace platform
