/*
 * Keeps the list of open device records and passes requests on to the backend in force. A handle
 * is looked up in that list before its record is used, so an unknown or closed one is ignored or
 * reported as an error. A write that the device takes is followed by one short wait for input,
 * which runs the report or detach callback on the caller's thread. A callback may close the very
 * device being served, so data is copied out beforehand and handles are looked up again
 * afterwards.
 */
#include "platform/Hid.h"

#include <chrono>
#include <thread>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace platform {

struct HidDevice {
    int file = -1;
    std::string path;
    uint16_t vendorId = 0, productId = 0, version = 0;
    int32_t instance = 0;
    HidDetachCallback detachCallback = nullptr;
    void* detachData = nullptr;
    HidReportCallback reportCallback = nullptr;
    void* reportData = nullptr;
    // Anything longer than two characters counts as an error, so "OK" and the empty string both
    // mean none.
    char status[255] = {};
    uint8_t lastReport[kHidReportBytes] = {};
    uint8_t inBuffer[kHidBufferBytes] = {};
    // Set from the start of a read until the backend delivers a report or fails; a timeout leaves
    // it set.
    bool readPending = false;
};

namespace {

// How long an answer is waited for after a write, and how long an untimed write may take before
// the device counts as not connected: the core thread must never hang on a device.
constexpr double kAnswerWait = 0.05;
constexpr double kWriteLimit = 1.0;

HidBackend* gBackend = nullptr;
std::vector<HidDevice*> gDevices;

HidBackend& B() { return gBackend ? *gBackend : HidSystemBackend(); }

HidDevice* Find(HidHandle handle)
{
    if (!handle) return nullptr;
    const auto it = std::find(gDevices.begin(), gDevices.end(), handle);
    return it == gDevices.end() ? nullptr : *it;
}

void SetStatus(HidDevice& d, const char* text)
{
    std::strncpy(d.status, text, sizeof d.status - 1);
    d.status[sizeof d.status - 1] = 0;
}

// The first error since the open or the last flush stays.
void SetError(HidDevice& d, const char* text)
{
    if (std::strlen(d.status) <= 2) SetStatus(d, text);
}

bool SamePath(const std::string& a, const char* b)
{
    const size_t n = std::min<size_t>(std::strlen(b), 1024);
    if (std::min<size_t>(a.size(), 1024) != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

void StartRead(HidDevice& d)
{
    // Starting a read only marks it and clears the buffer; the backend is first asked in
    // WaitForAnswer.
    if (d.readPending) return;
    d.readPending = true;
    std::memset(d.inBuffer, 0, sizeof d.inBuffer);
}

// One short wait for the pending read (started here when none is). A completed read hands its
// report to the callback on this thread; the record may be closed by a callback, so nothing
// touches it afterwards.
void WaitForAnswer(HidDevice& d)
{
    StartRead(d);
    const int n = B().Read(d.file, d.inBuffer, kHidBufferBytes, B().Now() + kAnswerWait);
    if (n == 0) return;  // stays pending for a later wait
    d.readPending = false;
    if (n == -2) {
        // The detach callback may delete the record, and d.path with it, so the notice works on a
        // copy.
        const std::string path = d.path;
        HidDeviceChange(kHidDeviceRemoveComplete, path.c_str());
        return;
    }
    if (n < 1) return;
    std::memset(d.lastReport, 0, sizeof d.lastReport);
    // n includes the report id: 65 bytes read give 64 of data, while 9 give 8 and leave the rest
    // zero.
    std::memcpy(d.lastReport, d.inBuffer + 1, size_t(std::min(n - 1, kHidReportBytes)));
    std::memset(d.inBuffer, 0, sizeof d.inBuffer);
    if (!d.reportCallback) return;
    // The callback gets a stack copy, which stays valid even if it closes the device.
    uint8_t report[kHidReportBytes];
    std::memcpy(report, d.lastReport, sizeof report);
    d.reportCallback(report, d.reportData);
}

// 1: the device did not take the report before the deadline.
int WriteReport(HidDevice& d, const uint8_t report[kHidReportBytes], double timeout)
{
    uint8_t buffer[kHidBufferBytes];
    buffer[0] = 0;
    std::memcpy(buffer + 1, report, kHidReportBytes);
    const int n = B().Write(d.file, buffer, kHidBufferBytes, B().Now() + timeout);
    // A missed deadline leaves the status alone; HidWrite records it as an error, while
    // HidWriteTimed only returns 1.
    if (n == -1) return 1;
    if (n <= 0) {
        SetError(d, "No Connection to Device");
        return 0;
    }
    WaitForAnswer(d);
    return 0;
}

}  // namespace

// Open records keep file numbers issued by the backend that opened them, so a switch belongs
// before the first open or after the last close.
void SetHidBackend(HidBackend* backend) { gBackend = backend; }
double HidNow() { return B().Now(); }
void HidSleep(double seconds)
{
    if (seconds > 0) B().Sleep(seconds);
}

void HidBackend::Sleep(double seconds)
{
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// Matches are counted from 1 in enumeration order, so instance 2 skips the first device with these
// ids and an instance below 1 finds none. Asking again for an open device returns the same record
// with its callbacks kept, and a single HidClose ends it for every holder.
HidHandle HidOpen(uint16_t vendorId, uint16_t productId, int32_t instance)
{
    int32_t matches = 0;
    for (const HidBackend::Info& info : B().Devices()) {
        if (info.vendorId != vendorId || info.productId != productId) continue;
        if (++matches != instance) continue;
        for (HidDevice* d : gDevices)
            if (d->vendorId == vendorId && d->productId == productId && d->instance == instance) {
                SetStatus(*d, "OK");
                return d;
            }
        const int file = B().Open(info.path);
        if (file < 0) return nullptr;
        auto* d = new HidDevice;
        d->file = file;
        d->path = info.path;
        d->vendorId = vendorId;
        d->productId = productId;
        d->version = info.version;
        d->instance = instance;
        SetStatus(*d, "OK");
        gDevices.push_back(d);
        return d;
    }
    return nullptr;
}

void HidClose(HidHandle handle)
{
    HidDevice* d = Find(handle);
    if (!d) return;
    gDevices.erase(std::find(gDevices.begin(), gDevices.end(), d));
    B().Close(d->file);
    delete d;
}

// WriteReport returns 1 before any callback has run, so d is still valid when the error is set.
void HidWrite(HidHandle handle, const uint8_t report[kHidReportBytes])
{
    // A device that does not take the report within the limit is not connected.
    if (HidDevice* d = Find(handle); d && WriteReport(*d, report, kWriteLimit) == 1) SetError(*d, "No Connection to Device");
}

int32_t HidWriteTimed(HidHandle handle, const uint8_t report[kHidReportBytes], double timeout)
{
    HidDevice* d = Find(handle);
    return d ? WriteReport(*d, report, timeout) : 0;
}

void HidSetReportCallback(HidHandle handle, HidReportCallback callback, void* data)
{
    if (HidDevice* d = Find(handle)) {
        d->reportCallback = callback;
        d->reportData = data;
    }
}

void HidSetDetachCallback(HidHandle handle, HidDetachCallback callback, void* data)
{
    if (HidDevice* d = Find(handle)) {
        d->detachCallback = callback;
        d->detachData = data;
    }
}

void HidDeviceChange(uint32_t event, const char* path)
{
    if (!path || (event != kHidDeviceArrival && event != kHidDeviceRemoveComplete)) return;
    for (HidDevice* d : gDevices)
        if (SamePath(d->path, path)) {
            if (d->detachCallback) d->detachCallback(d->detachData);
            // Stops at the first match, because the callback may have closed a device and so
            // changed the list being walked.
            return;
        }
}

void HidRead(HidHandle handle, uint8_t report[kHidReportBytes])
{
    HidDevice* d = Find(handle);
    if (!d) return;
    WaitForAnswer(*d);
    // A callback during the wait may have closed the device; the caller's buffer is then left
    // untouched. After a wait without input the previous report is copied again, or zeros if none
    // has arrived.
    if ((d = Find(handle))) std::memcpy(report, d->lastReport, kHidReportBytes);
}

int32_t HidVersion(HidHandle handle)
{
    const HidDevice* d = Find(handle);
    return d ? d->version : 0;
}

bool HidLastError(HidHandle handle, char* text, int32_t length)
{
    const HidDevice* d = Find(handle);
    const char* status = d ? d->status : "Invalid Device Handle";
    if (text && length > 0) {
        std::strncpy(text, status, size_t(length - 1));
        text[length - 1] = 0;
    }
    return !d || std::strlen(status) > 2;
}

// A pending read stays pending and the last report is kept, so a HidRead after the flush can still
// return it.
void HidFlush(HidHandle handle)
{
    if (HidDevice* d = Find(handle)) {
        SetStatus(*d, "OK");
        B().Flush(d->file);
    }
}

void HidStartRead(HidHandle handle)
{
    if (HidDevice* d = Find(handle)) StartRead(*d);
}

std::vector<HidHandle> HidDevices() { return gDevices; }

bool HidReadPending(HidHandle handle)
{
    const HidDevice* d = Find(handle);
    return d && d->readPending;
}

}  // namespace platform
