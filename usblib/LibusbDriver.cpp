/*
 * Serves the platform's USB driver interface through libusb: files are opened by path, and control
 * codes, reads and writes on them become libusb calls. Files of one device share a single libusb
 * handle, which is closed when its last user and last running request are gone. Pipe transfers are
 * submitted asynchronously and finished from libusb's event handling, which one thread keeps
 * going, while a second thread hands arrivals and removals to the registered sink. m_ guards
 * devices and files; smaller locks guard transfers, departed devices and notifications, so that
 * event handling can proceed while another thread holds m_.
 */
#include "usblib/LibusbDriver.h"

#include "usblib/UsbBytes.h"
#include "usblib/UsbStatus.h"
#include "usblib/UsbTypes.h"
#include "platform/FlockMutex.h"

#include <libusb.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

using platform::UsbCompletion;
using platform::UsbDriver;
using usbbytes::Le16;
using usbbytes::Le32;
using usbbytes::Put16;
using usbbytes::Put32;

namespace {

// Control requests wait as long as the request lock does.
constexpr unsigned kControlTimeoutMs = 5000;
// Status that Done writes into the record of each isochronous packet that did not complete.
constexpr uint32_t kIsoPacketFailed = 0xE0100B00;
// Only reported in the pipe information answer; Prepare limits lengths by INT_MAX instead.
constexpr uint32_t kMaxTransfer = 0x400000;

// Device keys and the entries of gone_ go through here, so paths that differ only in case name the
// same device. The cast to unsigned char is needed because tolower is undefined for negative
// values other than EOF.
std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The last component of a path: what names the device's lock files.
std::string LastComponent(const std::string& path)
{
    const size_t slash = path.rfind('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Takes a zero or negative libusb result. A positive byte count would fall into the default and
// read as a failure, so callers with a count test for n < 0 first.
uint32_t FromLibusb(int e)
{
    switch (e) {
    case LIBUSB_SUCCESS: return 0;
    case LIBUSB_ERROR_ACCESS: return 5;
    case LIBUSB_ERROR_NO_DEVICE: return usbstatus::kRemoved;
    case LIBUSB_ERROR_NOT_FOUND: return platform::kErrFileNotFound;
    case LIBUSB_ERROR_PIPE: return usbstatus::kStall;
    case LIBUSB_ERROR_TIMEOUT: return usbstatus::kTimeout;
    case LIBUSB_ERROR_NO_MEM: return usbstatus::kNoMemory;
    case LIBUSB_ERROR_INVALID_PARAM: return usbstatus::kInvalidParameter;
    case LIBUSB_ERROR_NOT_SUPPORTED: return platform::kErrNotSupported;
    case LIBUSB_ERROR_BUSY: return usbstatus::kDeviceLocked;
    default: return platform::kErrGenFailure;
    }
}

// Gives the outcome of a transfer as a whole. For a completed isochronous transfer Done replaces
// it with a status worked out from the packets.
uint32_t FromTransfer(libusb_transfer_status s)
{
    switch (s) {
    case LIBUSB_TRANSFER_COMPLETED: return 0;
    case LIBUSB_TRANSFER_CANCELLED: return platform::kErrOperationAborted;
    case LIBUSB_TRANSFER_NO_DEVICE: return usbstatus::kRemoved;
    case LIBUSB_TRANSFER_STALL: return usbstatus::kStall;
    case LIBUSB_TRANSFER_TIMED_OUT: return usbstatus::kTimeout;
    case LIBUSB_TRANSFER_OVERFLOW: return 0xE0100008; // data overrun
    default: return platform::kErrGenFailure;
    }
}

// A configuration descriptor written back out from libusb's parsed form.
std::vector<uint8_t> RawConfiguration(const libusb_config_descriptor* c)
{
    // Bytes 2 and 3 hold the total length, which is known only once everything below has been
    // appended, so they start as zero and are filled in at the end.
    std::vector<uint8_t> out = {9, LIBUSB_DT_CONFIG, 0, 0, c->bNumInterfaces, c->bConfigurationValue,
                                c->iConfiguration, c->bmAttributes, c->MaxPower};
    // Class or vendor descriptors that libusb did not parse sit in extra. They go straight after
    // the descriptor they followed, because a reader of the raw bytes assigns them by position.
    out.insert(out.end(), c->extra, c->extra + c->extra_length);
    for (int i = 0; i < c->bNumInterfaces; ++i) {
        const libusb_interface& intf = c->interface[i];
        for (int a = 0; a < intf.num_altsetting; ++a) {
            const libusb_interface_descriptor& d = intf.altsetting[a];
            out.insert(out.end(), {9, LIBUSB_DT_INTERFACE, d.bInterfaceNumber, d.bAlternateSetting, d.bNumEndpoints,
                                   d.bInterfaceClass, d.bInterfaceSubClass, d.bInterfaceProtocol, d.iInterface});
            out.insert(out.end(), d.extra, d.extra + d.extra_length);
            for (int e = 0; e < d.bNumEndpoints; ++e) {
                const libusb_endpoint_descriptor& ep = d.endpoint[e];
                // An endpoint descriptor has 7 bytes, or 9 with the refresh and synch address of
                // audio devices. The length byte must match what is really appended, or a reader
                // stepping from length to length would lose its place.
                const uint8_t len = ep.bLength >= 9 ? 9 : 7;
                out.insert(out.end(), {len, LIBUSB_DT_ENDPOINT, ep.bEndpointAddress, ep.bmAttributes,
                                       uint8_t(ep.wMaxPacketSize & 0xFF), uint8_t(ep.wMaxPacketSize >> 8),
                                       ep.bInterval});
                if (len == 9)
                    out.insert(out.end(), {ep.bRefresh, ep.bSynchAddress});
                out.insert(out.end(), ep.extra, ep.extra + ep.extra_length);
            }
        }
    }
    // One interface with two plain endpoints and no extras gives 9 + 9 + 7 + 7 = 32.
    Put16(out.data() + 2, static_cast<uint16_t>(out.size()));
    return out;
}

std::vector<uint8_t> RawDevice(const libusb_device_descriptor& d)
{
    // Rebuilds the 18 bytes in the order of the USB device descriptor. HubConnection compares this
    // result byte for byte with a caller's descriptor, so a changed field position would break its
    // matching too.
    std::vector<uint8_t> b(18);
    b[0] = 18;
    b[1] = LIBUSB_DT_DEVICE;
    Put16(&b[2], d.bcdUSB);
    b[4] = d.bDeviceClass;
    b[5] = d.bDeviceSubClass;
    b[6] = d.bDeviceProtocol;
    b[7] = d.bMaxPacketSize0;
    Put16(&b[8], d.idVendor);
    Put16(&b[10], d.idProduct);
    Put16(&b[12], d.bcdDevice);
    b[14] = d.iManufacturer;
    b[15] = d.iProduct;
    b[16] = d.iSerialNumber;
    b[17] = d.bNumConfigurations;
    return b;
}

std::vector<uint8_t> RawEndpoint(const libusb_endpoint_descriptor& e)
{
    // Stays at 7 bytes for audio endpoints as well, unlike the endpoint entries in
    // RawConfiguration.
    return {7, LIBUSB_DT_ENDPOINT, e.bEndpointAddress, e.bmAttributes, uint8_t(e.wMaxPacketSize & 0xFF),
            uint8_t(e.wMaxPacketSize >> 8), e.bInterval};
}

// Copies what fits and succeeds even when the answer is cut short. A caller with room for 9 bytes
// of a 32-byte configuration gets the 9-byte header, reads the total length from it and can ask
// again with a larger buffer. With a null out nothing is copied and the count is 0.
uint32_t Answer(const std::vector<uint8_t>& bytes, uint8_t* out, uint32_t outLen, uint32_t* returned)
{
    const uint32_t n = std::min<uint32_t>(outLen, static_cast<uint32_t>(bytes.size()));
    if (n && out)
        std::memcpy(out, bytes.data(), n);
    *returned = out ? n : 0;
    return 0;
}

// Owns the libusb context passed to it, both threads, and one device reference and at most one
// open handle per Dev record.
class Libusb final : public UsbDriver {
public:
    explicit Libusb(libusb_context* ctx) : ctx_(ctx)
    {
        // The threads start in the constructor's body, not in the initialiser list: they are
        // declared ahead of the mutexes, queue and stop flag they use, which have to exist before
        // either loop runs.
        events_ = std::thread([this] { EventLoop(); });
        notifier_ = std::thread([this] { NotifyLoop(); });
        if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) {
            // No enumerate flag is given, so devices already plugged in raise no arrival here;
            // they are found through InterfacePaths. Where hotplug is not supported the driver
            // works without notifications.
            libusb_hotplug_register_callback(
                ctx_, static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED |
                                                        LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
                static_cast<libusb_hotplug_flag>(0), LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
                LIBUSB_HOTPLUG_MATCH_ANY, &Libusb::Hotplug, this, &hotplug_);
        }
    }

    ~Libusb() override
    {
        // The order of the steps matters. Notifications end first, then the files are closed while
        // the event thread still runs, because Close waits for cancelled transfers to come back
        // through Done. Only then are the threads stopped and the context given up.
        if (hotplug_)
            libusb_hotplug_deregister_callback(ctx_, hotplug_);
        // Close takes m_ itself, so the file numbers are copied out under the lock and closed
        // after it is released.
        std::vector<File> open;
        {
            std::lock_guard<std::mutex> g(m_);
            for (auto& f : files_)
                open.push_back(f.first);
        }
        for (File f : open)
            Close(f);
        {
            std::lock_guard<std::mutex> g(notifyLock_);
            stop_ = true;
        }
        // Wakes both threads: the notifier from its condition variable, and the event thread from
        // libusb's wait, which could otherwise last another 100 ms.
        notifyCv_.notify_all();
        libusb_interrupt_event_handler(ctx_);
        events_.join();
        notifier_.join();
        // Closing files gives back the handles but keeps the device references in the records.
        // They have to be dropped before the context goes.
        for (auto& d : devices_)
            if (d.second.device)
                libusb_unref_device(d.second.device);
        libusb_exit(ctx_);
    }

    std::vector<std::string> InterfacePaths() override
    {
        std::vector<std::string> paths;
        libusb_device** list = nullptr;
        // A negative count means failure and leaves the list null, so the result is simply empty.
        // PathOf gives an empty string for devices this driver does not serve.
        const ssize_t n = libusb_get_device_list(ctx_, &list);
        for (ssize_t i = 0; i < n; ++i) {
            const std::string p = PathOf(list[i]);
            if (!p.empty())
                paths.push_back(p);
        }
        if (list)
            libusb_free_device_list(list, 1);
        return paths;
    }

    uint32_t Open(const std::string& path, File* file) override
    {
        *file = kInvalidFile;
        // A path may carry an endpoint address as a last component of decimal digits: device path
        // plus \129 opens a pipe on endpoint 0x81. A plain device path ends in a component with
        // other characters and is taken whole, which leaves endpoint at -1.
        std::string devicePath = path;
        int endpoint = -1;
        const size_t slash = path.rfind('\\');
        if (slash != std::string::npos && slash + 1 < path.size() &&
            std::all_of(path.begin() + long(slash) + 1, path.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            devicePath = path.substr(0, slash);
            endpoint = std::atoi(path.c_str() + slash + 1);
            if (endpoint > 255)
                return platform::kErrFileNotFound;
        }
        std::lock_guard<std::mutex> g(m_);
        const std::string key = Lower(devicePath);
        // The record is created on first use and stays after the last close with a null handle, so
        // the next open finds it again.
        Dev& d = devices_[key];
        d.path = devicePath;
        if (!d.handle) {
            // The device is searched anew for each fresh handle, because one that was unplugged
            // and plugged in again is a different libusb device at the same path. The old
            // reference is exchanged for the one Find returns.
            libusb_device* found = Find(key);
            if (!found)
                return platform::kErrFileNotFound;
            if (d.device)
                libusb_unref_device(d.device);
            d.device = found;
            {
                std::lock_guard<std::mutex> gl(goneLock_);
                // The device is in libusb's list again, so an earlier removal must not make
                // Dispatch and Prepare refuse it.
                gone_.erase(key);
            }
            d.claimed.clear();
            d.alt.clear();
            const int e = libusb_open(d.device, &d.handle);
            if (e != 0) {
                d.handle = nullptr;
                return FromLibusb(e);
            }
            // A kernel driver bound to an interface would make claiming it fail. With this set,
            // libusb detaches that driver on claim and attaches it again on release. The result is
            // ignored since not every platform supports it.
            libusb_set_auto_detach_kernel_driver(d.handle, 1);
        }
        if (endpoint >= 0) {
            const int intf = InterfaceOf(d, uint8_t(endpoint));
            if (intf < 0) {
                // The new file is not counted in users yet. If this call opened the handle, nobody
                // else would close it; if other files use the device, this does nothing.
                ReleaseIfUnused(d);
                return platform::kErrFileNotFound;
            }
            const uint32_t st = Claim(d, intf);
            if (st != 0) {
                ReleaseIfUnused(d);
                return st;
            }
        }
        // Counted only after the last step that can fail, so each increment has a FileRec whose
        // Close takes it back.
        ++d.users;
        *file = nextFile_++;
        FileRec& r = files_[*file];
        r.device = key;
        r.pipe = endpoint >= 0;
        r.endpoint = uint8_t(endpoint < 0 ? 0 : endpoint);
        return 0;
    }

    void Close(File file) override
    {
        {
            std::lock_guard<std::mutex> g(m_);
            auto it = files_.find(file);
            if (it == files_.end() || it->second.closing)
                return;
            // From here Prepare refuses new transfers and a second Close returns at once. Transfer
            // prepares, registers and submits under m_, so whatever it accepted before this flag
            // is already in xfers_ when the cancelling below begins.
            it->second.closing = true;
        }
        {
            // Outstanding transfers end before their buffers and the handle may go.
            std::unique_lock<std::mutex> x(xferLock_);
            // Cancelling only asks for the end; the record disappears when Done has run. A null
            // t->t means Done is already about to free that transfer, so it must not be touched.
            for (Xfer* t : xfers_)
                if (t->file == file && t->t)
                    libusb_cancel_transfer(t->t);
            doneCv_.wait_for(x, std::chrono::seconds(10), [&] {
                return std::none_of(xfers_.begin(), xfers_.end(), [&](const Xfer* t) { return t->file == file; });
            });
        }
        std::lock_guard<std::mutex> g(m_);
        // Other threads may have changed the map while m_ was free, so the entry is looked up
        // again. It is still there, because only the Close that set the closing flag erases it.
        auto it = files_.find(file);
        const std::string key = it->second.device;
        files_.erase(it); // its lock files close with it, which releases the lock bits
        auto d = devices_.find(key);
        if (d != devices_.end()) {
            --d->second.users;
            ReleaseIfUnused(d->second);
        }
    }

    uint32_t IoControl(File file, uint32_t code, const void* in, uint32_t inLen, void* out, uint32_t outLen,
                       uint32_t* returned, UsbCompletion* done) override
    {
        uint32_t bytes = 0;
        // The request runs to its end on the calling thread even when a completion is given.
        const uint32_t st = Dispatch(file, code, static_cast<const uint8_t*>(in), inLen, static_cast<uint8_t*>(out),
                                     outLen, &bytes);
        if (returned)
            *returned = bytes;
        // With a completion the result is delivered through it, errors included, and the return
        // value is the pending status. The completion may therefore be signalled before this call
        // returns.
        if (done) {
            done->Complete(st, bytes);
            return platform::kErrIoPending;
        }
        return st;
    }

    uint32_t Read(File file, void* buf, uint32_t len, uint32_t* returned, UsbCompletion* done) override
    {
        return Transfer(file, static_cast<uint8_t*>(buf), len, true, returned, done);
    }

    uint32_t Write(File file, const void* buf, uint32_t len, uint32_t* returned, UsbCompletion* done) override
    {
        // libusb has one buffer pointer type for both directions, hence the cast. Prepare accepts
        // the call only on an OUT endpoint, where the buffer is read and not written.
        return Transfer(file, static_cast<uint8_t*>(const_cast<void*>(buf)), len, false, returned, done);
    }

    uint32_t Cancel(File file) override
    {
        // Asks libusb to cancel and returns without waiting. Each transfer still ends through
        // Done, normally with the aborted status, or with its real result if it finished first.
        // Synchronous reads and writes of other threads on this file are ended as well.
        std::lock_guard<std::mutex> g(m_);
        if (!files_.count(file))
            return platform::kErrInvalidHandle;
        std::lock_guard<std::mutex> x(xferLock_);
        for (Xfer* t : xfers_)
            if (t->file == file && t->t)
                libusb_cancel_transfer(t->t);
        return 0;
    }

    void SetNotifySink(NotifySink sink, void* user) override
    {
        // Function and user pointer change together under the lock under which NotifyLoop copies
        // them, so a new function is not called with an old pointer. A delivery already under way
        // goes on with the pair it copied.
        std::lock_guard<std::mutex> g(notifyLock_);
        sink_ = sink;
        sinkUser_ = user;
    }

    bool HubConnection(const uint8_t descriptor[18], const std::string& serial, uint8_t* speed,
                       uint16_t* hostVendor) override
    {
        libusb_device** list = nullptr;
        const ssize_t n = libusb_get_device_list(ctx_, &list);
        bool found = false;
        for (ssize_t i = 0; i < n && !found; ++i) {
            libusb_device_descriptor d;
            if (libusb_get_device_descriptor(list[i], &d) != 0 || RawDevice(d) != std::vector<uint8_t>(descriptor, descriptor + 18))
                continue;
            // Without a serial to compare, or for a device that reports none, the descriptor alone
            // decides and the first match in libusb's list wins. Reading the serial needs an open
            // handle, so a device that cannot be opened is passed over.
            if (!serial.empty() && d.iSerialNumber) {
                libusb_device_handle* h = nullptr;
                if (libusb_open(list[i], &h) != 0)
                    continue;
                unsigned char text[256] = {};
                const int got = libusb_get_string_descriptor_ascii(h, d.iSerialNumber, text, sizeof text - 1);
                libusb_close(h);
                if (got < 0 || serial != reinterpret_cast<const char*>(text))
                    continue;
            }
            found = true;
            const int s = libusb_get_device_speed(list[i]);
            // libusb counts low 1, full 2, high 3, super 4 and faster ones above; the answer is 0
            // for low or unknown, 1 for full, 2 for high and 3 for super. A value of 5 gives 4 and
            // is capped to 3.
            if (speed)
                *speed = static_cast<uint8_t>(s <= LIBUSB_SPEED_LOW ? 0 : std::min(s - 1, 3));
            if (hostVendor)
                *hostVendor = HostControllerVendor(libusb_get_bus_number(list[i]));
        }
        if (list)
            libusb_free_device_list(list, 1);
        return found;
    }

private:
    // One device path and what its files share. The handle stays open while users or busy is above
    // zero; claimed and alt describe that handle and are cleared when it closes.
    struct Dev {
        std::string path;
        libusb_device* device = nullptr;
        libusb_device_handle* handle = nullptr;
        int users = 0;
        std::set<int> claimed;
        std::map<int, int> alt; // interface -> alternate setting selected
        int busy = 0;           // requests running without the driver's lock
    };
    // One open file, either on the device as a whole or, with pipe set, on a single endpoint.
    // Erasing the record also destroys the lock files it holds.
    struct FileRec {
        std::string device; // lower-case key
        bool pipe = false;
        uint8_t endpoint = 0;
        bool closing = false;
        std::map<int, std::unique_ptr<platform::FlockMutex>> locks; // lock bit -> its held lock file
    };
    // State of one read or write. libusb keeps its address as user data, so it must stay in place
    // from submission until Done deletes it; if submission fails, Transfer deletes it instead.
    struct Xfer {
        Libusb* self = nullptr;
        libusb_transfer* t = nullptr;
        File file = kInvalidFile;
        UsbCompletion* done = nullptr;
        std::shared_ptr<UsbCompletion> own; // a synchronous caller's completion
        uint8_t* record = nullptr; // iso: the caller's transfer record
        uint32_t recordLen = 0;
        std::vector<uint8_t> data; // iso: the packets' data, back to back
    };

    static std::string PathOf(libusb_device* dev)
    {
        libusb_device_descriptor d;
        if (libusb_get_device_descriptor(dev, &d) != 0 || !LibusbServes(d.idVendor, d.idProduct))
            return {};
        uint8_t ports[8];
        const int n = libusb_get_port_numbers(dev, ports, sizeof ports);
        std::vector<int> chain;
        for (int i = 0; i < n; ++i)
            chain.push_back(ports[i]);
        // The sign carries the distinction on to LibusbInterfacePath: address 5 is passed as -5
        // and written as ".a5", which cannot be mistaken for port 5. Such a path changes when the
        // device gets a new address.
        if (chain.empty())
            chain.push_back(-int(libusb_get_device_address(dev))); // no port chain known: the bus address
        return LibusbInterfacePath(d.idVendor, d.idProduct, libusb_get_bus_number(dev), chain);
    }

    // Called with m_ held; a new reference, or null.
    libusb_device* Find(const std::string& key)
    {
        libusb_device** list = nullptr;
        const ssize_t n = libusb_get_device_list(ctx_, &list);
        libusb_device* found = nullptr;
        for (ssize_t i = 0; i < n && !found; ++i)
            if (Lower(PathOf(list[i])) == key)
                found = libusb_ref_device(list[i]);
        // Freeing the list drops the list's references; the device found survives through the
        // extra one taken in the loop, which the caller now owns.
        if (list)
            libusb_free_device_list(list, 1);
        return found;
    }

    // Uses Linux sysfs: usbN is the root hub of bus N, and its parent directory is the host
    // controller, which has a vendor file if it is a PCI device. %x also accepts the 0x prefix
    // found there. Elsewhere, or without that file, the answer is 0.
    static uint16_t HostControllerVendor(int bus)
    {
        char link[64];
        std::snprintf(link, sizeof link, "/sys/bus/usb/devices/usb%d/../vendor", bus);
        FILE* f = std::fopen(link, "r");
        if (!f)
            return 0;
        unsigned v = 0;
        const int got = std::fscanf(f, "%x", &v);
        std::fclose(f);
        return got == 1 ? static_cast<uint16_t>(v) : 0;
    }

    // A handle can stay open after its device was unplugged, so requests ask here as well as
    // testing the handle.
    bool Gone(const std::string& key)
    {
        std::lock_guard<std::mutex> g(goneLock_);
        return gone_.count(key) > 0;
    }

    // Runs a request that may wait for the device without the driver's lock
    // (the event thread must stay free); the handle stays open meanwhile.
    template <typename F>
    int Unlocked(Dev& d, std::unique_lock<std::mutex>& g, F request)
    {
        // busy stops ReleaseIfUnused from closing the handle if the last file is closed during the
        // request. The file's record may be gone afterwards, so iterators and pointers into files_
        // must be looked up again; d stays valid because devices_ entries are not erased.
        ++d.busy;
        g.unlock();
        const int r = request();
        g.lock();
        --d.busy;
        // Makes up for a close that had to leave the handle open because of this request.
        ReleaseIfUnused(d);
        return r;
    }

    // Called with m_ held. Interfaces are released before the handle closes, which is also when
    // libusb gives them back to a kernel driver it detached. The device reference is kept until
    // Open replaces it or the driver ends.
    void ReleaseIfUnused(Dev& d)
    {
        if (d.users > 0 || d.busy > 0 || !d.handle)
            return;
        for (int intf : d.claimed)
            libusb_release_interface(d.handle, intf);
        d.claimed.clear();
        d.alt.clear();
        libusb_close(d.handle);
        d.handle = nullptr;
    }

    // An interface is claimed once per handle and shared by the pipes on it, so opening a second
    // endpoint of the same interface returns 0 without asking libusb.
    uint32_t Claim(Dev& d, int intf)
    {
        if (d.claimed.count(intf))
            return 0;
        const int e = libusb_claim_interface(d.handle, intf);
        if (e != 0)
            return FromLibusb(e);
        d.claimed.insert(intf);
        return 0;
    }

    // The active configuration, or null (then nothing is configured).
    static libusb_config_descriptor* Active(const Dev& d)
    {
        libusb_config_descriptor* c = nullptr;
        return d.device && libusb_get_active_config_descriptor(d.device, &c) == 0 ? c : nullptr;
    }

    // Compares the numbers in the descriptors, not the array positions, since interface numbers
    // may have gaps. The result points into c and is lost once c is freed. A null c gives null.
    static const libusb_interface_descriptor* Setting(const libusb_config_descriptor* c, int intf, int alt)
    {
        for (int i = 0; c && i < c->bNumInterfaces; ++i)
            for (int a = 0; a < c->interface[i].num_altsetting; ++a) {
                const libusb_interface_descriptor& s = c->interface[i].altsetting[a];
                if (s.bInterfaceNumber == intf && s.bAlternateSetting == alt)
                    return &s;
            }
        return nullptr;
    }

    // The endpoint of the address in the selected settings, and its interface.
    static const libusb_endpoint_descriptor* ActiveEndpoint(const Dev& d, const libusb_config_descriptor* c,
                                                            uint8_t address, int* intf = nullptr)
    {
        for (int i = 0; c && i < c->bNumInterfaces; ++i) {
            // The number comes from the descriptor, and the array position serves only when an
            // interface has no settings. An interface absent from d.alt has not been switched
            // since the handle was opened or the configuration changed, so its setting 0 counts.
            const int number = c->interface[i].num_altsetting ? c->interface[i].altsetting[0].bInterfaceNumber : i;
            auto a = d.alt.find(number);
            const libusb_interface_descriptor* s = Setting(c, number, a == d.alt.end() ? 0 : a->second);
            for (int e = 0; s && e < s->bNumEndpoints; ++e)
                if (s->endpoint[e].bEndpointAddress == address) {
                    if (intf)
                        *intf = number;
                    return &s->endpoint[e];
                }
        }
        return nullptr;
    }

    int InterfaceOf(const Dev& d, uint8_t address)
    {
        libusb_config_descriptor* c = Active(d);
        // Stays -1 when no setting of the active configuration has the address, which Open reports
        // as file not found.
        int intf = -1;
        if (!ActiveEndpoint(d, c, address, &intf)) {
            // An endpoint of another setting: its interface is claimed all the same.
            for (int i = 0; c && i < c->bNumInterfaces && intf < 0; ++i)
                for (int a = 0; a < c->interface[i].num_altsetting && intf < 0; ++a) {
                    const libusb_interface_descriptor& s = c->interface[i].altsetting[a];
                    for (int e = 0; e < s.bNumEndpoints; ++e)
                        if (s.endpoint[e].bEndpointAddress == address)
                            intf = s.bInterfaceNumber;
                }
        }
        // libusb accepts null here, so a device without an active configuration needs no separate
        // path.
        libusb_free_config_descriptor(c);
        return intf;
    }

    uint32_t Dispatch(File file, uint32_t code, const uint8_t* in, uint32_t inLen, uint8_t* out, uint32_t outLen,
                      uint32_t* returned)
    {
        *returned = 0;
        // Held through the whole request except where Unlocked gives it up around a call that may
        // wait for the device. After such a call fit must not be used again, and the cases below
        // return without it.
        std::unique_lock<std::mutex> g(m_);
        auto fit = files_.find(file);
        if (fit == files_.end())
            return platform::kErrInvalidHandle;
        Dev& d = devices_[fit->second.device];
        if (!d.handle || Gone(fit->second.device))
            return usbstatus::kRemoved;
        libusb_device_handle* h = d.handle;
        switch (code) {
        case 0x70DD2004: { // get descriptor
            // Byte 0 is the descriptor type and the rest depends on it: a configuration index at
            // 1, interface number at 2, alternate setting at 3 and endpoint at 4. For strings,
            // bytes 1 and 2 are the language and byte 3 the string index.
            if (inLen < 5)
                return usbstatus::kInvalidParameter;
            switch (in[0]) {
            case LIBUSB_DT_DEVICE: {
                libusb_device_descriptor dd;
                if (int e = libusb_get_device_descriptor(d.device, &dd))
                    return FromLibusb(e);
                return Answer(RawDevice(dd), out, outLen, returned);
            }
            case LIBUSB_DT_CONFIG: {
                libusb_config_descriptor* c = nullptr;
                if (int e = libusb_get_config_descriptor(d.device, in[1], &c))
                    return e == LIBUSB_ERROR_NOT_FOUND ? usbstatus::kStall : FromLibusb(e);
                const std::vector<uint8_t> raw = RawConfiguration(c);
                libusb_free_config_descriptor(c);
                return Answer(raw, out, outLen, returned);
            }
            case LIBUSB_DT_INTERFACE: {
                libusb_config_descriptor* c = nullptr;
                if (libusb_get_config_descriptor(d.device, in[1], &c) != 0)
                    return usbstatus::kStall;
                const libusb_interface_descriptor* s = Setting(c, in[2], in[3]);
                std::vector<uint8_t> raw;
                if (s)
                    raw = {9, LIBUSB_DT_INTERFACE, s->bInterfaceNumber, s->bAlternateSetting, s->bNumEndpoints,
                           s->bInterfaceClass, s->bInterfaceSubClass, s->bInterfaceProtocol, s->iInterface};
                libusb_free_config_descriptor(c);
                return s ? Answer(raw, out, outLen, returned) : usbstatus::kStall;
            }
            case LIBUSB_DT_ENDPOINT: {
                std::vector<uint8_t> raw;
                // Three times 255 means the settings now in use, and byte 4 is then an endpoint
                // address such as 0x81. Otherwise byte 4 is a position in the named setting, where
                // 0 is the first endpoint.
                if (in[1] == 255 && in[2] == 255 && in[3] == 255) {
                    libusb_config_descriptor* c = Active(d);
                    if (const libusb_endpoint_descriptor* e = ActiveEndpoint(d, c, in[4]))
                        raw = RawEndpoint(*e);
                    libusb_free_config_descriptor(c);
                } else {
                    libusb_config_descriptor* c = nullptr;
                    if (libusb_get_config_descriptor(d.device, in[1], &c) == 0) {
                        const libusb_interface_descriptor* s = Setting(c, in[2], in[3]);
                        if (s && in[4] < s->bNumEndpoints)
                            raw = RawEndpoint(s->endpoint[in[4]]);
                        libusb_free_config_descriptor(c);
                    }
                }
                return raw.empty() ? usbstatus::kStall : Answer(raw, out, outLen, returned);
            }
            case LIBUSB_DT_STRING: {
                uint8_t buf[255];
                // The answer is the raw descriptor, with its length and type bytes ahead of the
                // UTF-16 text. buf may live on this stack because Unlocked returns only after the
                // request has ended.
                const int n = Unlocked(d, g, [&] { return libusb_get_string_descriptor(h, in[3], Le16(in + 1), buf, sizeof buf); });
                if (n < 0)
                    return FromLibusb(n);
                return Answer(std::vector<uint8_t>(buf, buf + n), out, outLen, returned);
            }
            default:
                return usbstatus::kStall;
            }
        }
        case 0x70DD2008: { // get configuration
            int value = 0;
            if (int e = Unlocked(d, g, [&] { return libusb_get_configuration(h, &value); }))
                return FromLibusb(e);
            const uint8_t v = static_cast<uint8_t>(value);
            return Answer({v}, out, outLen, returned);
        }
        case 0x70DD200C: { // set configuration
            if (inLen < 6)
                return usbstatus::kInvalidParameter;
            libusb_config_descriptor* c = nullptr;
            // The request names a configuration by index, while libusb wants the value stored in
            // its descriptor; index 0 commonly has value 1.
            if (libusb_get_config_descriptor(d.device, Le16(in), &c) != 0)
                return usbstatus::kStall;
            const int value = c->bConfigurationValue;
            libusb_free_config_descriptor(c);
            // libusb refuses to change the configuration with a busy error while interfaces are
            // claimed. The remembered settings go too, since a newly set configuration starts with
            // setting 0 everywhere.
            for (int intf : d.claimed)
                libusb_release_interface(h, intf);
            d.claimed.clear();
            d.alt.clear();
            return FromLibusb(Unlocked(d, g, [&] { return libusb_set_configuration(h, value); }));
        }
        case 0x70DD201C: { // get status
            uint8_t w[2] = {};
            // The standard and device parts of the request type are zero bits, so the direction
            // alone makes this the standard device status request.
            const int n = Unlocked(d, g, [&] {
                return libusb_control_transfer(h, LIBUSB_ENDPOINT_IN, LIBUSB_REQUEST_GET_STATUS, 0, 0, w, 2,
                                               kControlTimeoutMs);
            });
            return n < 0 ? FromLibusb(n) : Answer({w[0], w[1]}, out, outLen, returned);
        }
        case 0x70DD2020: { // select alternate setting
            if (inLen < 6)
                return usbstatus::kInvalidParameter;
            // libusb changes the setting only on a claimed interface, so the claim comes first.
            // Byte 0 is the interface, byte 1 the setting.
            if (uint32_t st = Claim(d, in[0]))
                return st;
            if (int e = libusb_set_interface_alt_setting(h, in[0], in[1]))
                return e == LIBUSB_ERROR_NOT_FOUND ? usbstatus::kStall : FromLibusb(e);
            // Recorded only after success, so that ActiveEndpoint looks in the setting the device
            // really uses.
            d.alt[in[0]] = in[1];
            return 0;
        }
        case 0x70DD2026: { // vendor request
            if (inLen != 9)
                return usbstatus::kInvalidParameter;
            // Bit 0x80 of byte 2 selects reading from the device. Byte 4 is the request code,
            // bytes 5 and 6 its value, bytes 7 and 8 its index.
            const bool toHost = in[2] & 0x80;
            const uint8_t type = static_cast<uint8_t>((toHost ? LIBUSB_ENDPOINT_IN : LIBUSB_ENDPOINT_OUT) |
                                                      LIBUSB_REQUEST_TYPE_VENDOR | LIBUSB_RECIPIENT_DEVICE);
            // The length field of a USB control request has 16 bits; a longer buffer would be cut
            // silently by the cast below.
            if (outLen > 0xFFFF)
                return usbstatus::kInvalidParameter;
            // The out buffer carries the data in both directions: it is sent for a request to the
            // device and filled for one to the host.
            const int n = Unlocked(d, g, [&] {
                return libusb_control_transfer(h, type, in[4], Le16(in + 5), Le16(in + 7), out,
                                               static_cast<uint16_t>(out ? outLen : 0), kControlTimeoutMs);
            });
            if (n < 0)
                return FromLibusb(n);
            *returned = static_cast<uint32_t>(n);
            return 0;
        }
        case 0x70DD2028: // cycle port
            return FromLibusb(Unlocked(d, g, [&] { return libusb_reset_device(h); }));
        case 0x70DD202C: // release configuration
            // As for setting a configuration, claims have to go first. The value -1 tells libusb
            // to leave the device unconfigured.
            for (int intf : d.claimed)
                libusb_release_interface(h, intf);
            d.claimed.clear();
            d.alt.clear();
            return FromLibusb(Unlocked(d, g, [&] { return libusb_set_configuration(h, -1); }));
        case 0x70DD2034: // driver lock
            return DriverLock(d, file, in, inLen, g);
        case 0x70DD2040: // reset pipe
            if (!fit->second.pipe)
                return usbstatus::kInvalidParameter;
            return FromLibusb(libusb_clear_halt(h, fit->second.endpoint));
        case 0x70DD2044: // link pipe: every pipe of an open device is linked
            return inLen == 8 && !fit->second.pipe ? 0 : usbstatus::kInvalidParameter;
        case 0x70DD2048: { // link token
            if (!fit->second.pipe)
                return usbstatus::kInvalidParameter;
            // The token is the file number in the first four bytes and the endpoint address in the
            // fifth; the other three stay zero.
            std::vector<uint8_t> token(8);
            Put32(token.data(), static_cast<uint32_t>(file));
            token[4] = fit->second.endpoint;
            return Answer(token, out, outLen, returned);
        }
        case 0x70DD2054: // driver version
            return Answer({kLibusbTransportMajor, kLibusbTransportMinor, 0, 0}, out, outLen, returned);
        case 0x70DD2058: // interface or pipe information
            return Information(d, in, inLen, out, outLen, returned);
        default:
            return usbstatus::kInvalidParameter;
        }
    }

    uint32_t Information(const Dev& d, const uint8_t* in, uint32_t inLen, uint8_t* out, uint32_t outLen,
                         uint32_t* returned)
    {
        if (inLen < 5)
            return usbstatus::kInvalidParameter;
        libusb_config_descriptor* c = Active(d);
        if (!c)
            return usbstatus::kStall;
        // Remains the answer when the interface or endpoint asked for is not in the active
        // configuration.
        uint32_t st = usbstatus::kStall;
        // Byte 0 chooses the kind: 1 is an interface, with its number in byte 2, and 2 is a pipe,
        // with its endpoint address in byte 4.
        if (in[0] == 1) {
            auto a = d.alt.find(in[2]);
            if (const libusb_interface_descriptor* s = Setting(c, in[2], a == d.alt.end() ? 0 : a->second)) {
                std::vector<uint8_t> r(48);
                r[2] = s->bInterfaceNumber;
                r[3] = s->bAlternateSetting;
                r[4] = s->bInterfaceClass;
                r[5] = s->bInterfaceSubClass;
                r[6] = s->bInterfaceProtocol;
                Put32(&r[16], s->bNumEndpoints);
                st = Answer(r, out, outLen, returned);
            }
        } else if (in[0] == 2) {
            if (const libusb_endpoint_descriptor* e = ActiveEndpoint(d, c, in[4])) {
                uint32_t size = e->wMaxPacketSize;
                if ((e->bmAttributes & 3) == LIBUSB_TRANSFER_TYPE_ISOCHRONOUS) {
                    // Bits 11 and 12 of the packet size count extra transactions per microframe at
                    // high speed, and libusb works them in: 0x1400 means 1024 bytes three times,
                    // so 3072. For other endpoint types the mask below keeps just the 11 size
                    // bits.
                    const int iso = libusb_get_max_iso_packet_size(d.device, e->bEndpointAddress);
                    if (iso > 0)
                        size = static_cast<uint32_t>(iso);
                } else {
                    size &= 0x7FF;
                }
                std::vector<uint8_t> r(24);
                Put16(&r[0], static_cast<uint16_t>(size));
                r[2] = e->bEndpointAddress;
                r[3] = e->bInterval;
                Put32(&r[4], e->bmAttributes & 3u);
                Put32(&r[16], kMaxTransfer);
                st = Answer(r, out, outLen, returned);
            }
        } else {
            st = usbstatus::kInvalidParameter;
        }
        libusb_free_config_descriptor(c);
        return st;
    }

    // The driver's lock bits live in lock files that every user's processes
    // share; a bit is held by one open handle at a time.
    uint32_t DriverLock(Dev& d, File file, const uint8_t* in, uint32_t inLen, std::unique_lock<std::mutex>& g)
    {
        FileRec* f = &files_[file];
        if (inLen != 8)
            return usbstatus::kInvalidParameter; // the short form is the old drivers' only
        // Operation 2 releases, 1 waits for the locks and 8 tries without waiting. The mask names
        // the lock bits: 5 stands for bits 0 and 2, each with a lock file of its own.
        const uint32_t op = Le32(in), mask = Le32(in + 4);
        const std::string base = "OVIK_USB_Lock_" + LastComponent(d.path) + "_";
        if (op == 2) {
            for (int bit = 0; bit < 32; ++bit)
                if (mask >> bit & 1)
                    f->locks.erase(bit);
            return 0;
        }
        if (op != 1 && op != 8)
            return usbstatus::kInvalidParameter;
        std::vector<int> taken;
        // Gives back only the bits taken by this call. Bits the file held before stay held when
        // the request fails.
        auto undo = [&] {
            for (int bit : taken)
                f->locks.erase(bit);
        };
        for (int bit = 0; bit < 32; ++bit) {
            // A bit this file already holds counts as granted, otherwise the file would wait for
            // its own lock.
            if (!(mask >> bit & 1) || f->locks.count(bit))
                continue;
            auto lock = std::make_unique<platform::FlockMutex>();
            if (!lock->Open(base + std::to_string(bit))) {
                undo();
                return usbstatus::kMutexCreation;
            }
            if (op == 8) {
                if (!lock->Lock(0)) {
                    undo();
                    return usbstatus::kDeviceLocked;
                }
            } else {
                // Wait without holding the driver's state; give up when the device or handle goes.
                const std::string key = f->device;
                bool got = false;
                while (!got) {
                    // Waits in slices of 100 ms, so that a closed file or an unplugged device is
                    // noticed soon. m_ is free during each slice, which lets other requests and
                    // Close go on.
                    got = Unlocked(d, g, [&] { return lock->Lock(100) ? 1 : 0; }) != 0;
                    auto fit = files_.find(file);
                    if (fit == files_.end() || fit->second.closing || Gone(key) || !d.handle) {
                        // If the file was erased meanwhile, its locks went with it and f no longer
                        // points to a record, so undo may run only while the entry exists.
                        if (fit != files_.end())
                            undo();
                        return usbstatus::kRemoved;
                    }
                    // Taken from the fresh lookup, since the pointer from before the wait may not
                    // be relied on.
                    f = &fit->second;
                }
            }
            f->locks[bit] = std::move(lock);
            taken.push_back(bit);
        }
        return 0;
    }

    uint32_t Transfer(File file, uint8_t* buf, uint32_t len, bool in, uint32_t* returned, UsbCompletion* done)
    {
        if (returned)
            *returned = 0;
        // A waiting caller's completion lives with the transfer record, so that it
        // outlasts the completing thread's last touch of it.
        std::shared_ptr<UsbCompletion> own = done ? nullptr : std::make_shared<UsbCompletion>();
        auto* x = new (std::nothrow) Xfer;
        if (!x)
            return usbstatus::kNoMemory;
        x->self = this;
        x->file = file;
        x->own = own;
        x->done = done ? done : own.get();
        uint32_t st = 0;
        {
            std::lock_guard<std::mutex> g(m_);
            // m_ covers preparing, registering and submitting, so Close cannot release the handle
            // between these steps.
            st = Prepare(*x, buf, len, in);
            if (st == 0) {
                // The transfer may finish before libusb_submit_transfer returns. Done then has to
                // wait for this lock before it removes the record, so it cannot erase x before the
                // outcome of the submission has been handled here.
                std::lock_guard<std::mutex> xl(xferLock_);
                xfers_.insert(x);
                const int e = libusb_submit_transfer(x->t);
                if (e != 0) {
                    xfers_.erase(x);
                    st = FromLibusb(e);
                }
            }
        }
        if (st != 0) {
            // Done does not run for a transfer that was not submitted, so the record is freed
            // here. x->t is null when Prepare failed before allocating it.
            if (x->t)
                libusb_free_transfer(x->t);
            delete x;
            // Failures go through the completion too, so an asynchronous caller has one place to
            // look for the result, as with IoControl.
            if (done) {
                done->Complete(st, 0);
                return platform::kErrIoPending;
            }
            return st;
        }
        // Done may already have deleted x, so nothing below may touch it; own keeps the completion
        // alive for the waiting caller.
        if (done)
            return platform::kErrIoPending;
        // The wait has no limit of its own, and the transfers are submitted without a timeout. It
        // ends when the transfer completes, fails or is cancelled through Cancel or Close.
        own->Wait(UINT32_MAX);
        if (returned)
            *returned = own->Bytes();
        return own->Status();
    }

    // Called with m_ held: fills the libusb transfer for a read or write on a pipe.
    uint32_t Prepare(Xfer& x, uint8_t* buf, uint32_t len, bool in)
    {
        auto fit = files_.find(x.file);
        if (fit == files_.end() || !fit->second.pipe)
            return platform::kErrInvalidHandle;
        if (fit->second.closing)
            return platform::kErrOperationAborted;
        const uint8_t ep = fit->second.endpoint;
        // Bit 0x80 of an endpoint address marks the direction to the host: 0x81 can be read and
        // 0x01 written, but not the other way round.
        if (bool(ep & 0x80) != in)
            return platform::kErrInvalidParameter;
        Dev& d = devices_[fit->second.device];
        if (!d.handle || Gone(fit->second.device))
            return usbstatus::kRemoved;
        libusb_config_descriptor* c = Active(d);
        const libusb_endpoint_descriptor* e = ActiveEndpoint(d, c, ep);
        const int type = e ? e->bmAttributes & 3 : -1;
        libusb_free_config_descriptor(c);
        if (type < 0)
            return usbstatus::kInvalidParameter;
        if (type == LIBUSB_TRANSFER_TYPE_ISOCHRONOUS) {
            // The driver's transfer record: a 14-byte header (error count at 6,
            // packets at 10), per packet {offset, length, status}, then the data.
            const uint32_t n = len >= 14 ? Le32(buf + 10) : 0;
            // Dividing instead of multiplying keeps a huge count from wrapping. With n = 2 the
            // table ends at 14 + 24 = 38, so len must be at least 38. Once this holds, the 12 * i
            // and 12 * n below cannot overflow.
            if (len < 14 || n == 0 || n > (len - 14) / 12 || n > INT_MAX)
                return platform::kErrInvalidParameter;
            uint64_t total = 0;
            for (uint32_t i = 0; i < n; ++i) {
                const uint32_t off = Le32(buf + 14 + 12 * i), cap = Le32(buf + 18 + 12 * i);
                // Data must start behind the packet table, at 38 or later for two packets.
                // Comparing cap with len - off avoids a sum that could wrap, which is why off is
                // checked against len first.
                if (off < 14 + 12 * n || off > len || cap > len - off)
                    return platform::kErrInvalidParameter; // a record that points outside the buffer
                total += cap;
            }
            x.t = libusb_alloc_transfer(int(n));
            if (!x.t)
                return usbstatus::kNoMemory;
            x.record = buf;
            x.recordLen = len;
            // libusb expects the packets back to back, while the record may place them at other
            // offsets, so they get a buffer of their own and Done copies received data to its
            // place. The buffer has its final size before its address is handed over.
            x.data.resize(total);
            libusb_fill_iso_transfer(x.t, d.handle, ep, x.data.data(), int(total), int(n), &Libusb::Done, &x, 0);
            for (uint32_t i = 0; i < n; ++i)
                x.t->iso_packet_desc[i].length = Le32(buf + 18 + 12 * i);
            return 0;
        }
        if (len > INT_MAX)
            return platform::kErrInvalidParameter;
        x.t = libusb_alloc_transfer(0);
        if (!x.t)
            return usbstatus::kNoMemory;
        // libusb works directly on the caller's buffer here, so that buffer has to stay valid
        // until the completion is signalled.
        if (type == LIBUSB_TRANSFER_TYPE_INTERRUPT)
            libusb_fill_interrupt_transfer(x.t, d.handle, ep, buf, int(len), &Libusb::Done, &x, 0);
        else
            libusb_fill_bulk_transfer(x.t, d.handle, ep, buf, int(len), &Libusb::Done, &x, 0);
        return 0;
    }

    // Called by libusb's event handling once for each submitted transfer. It must not take m_,
    // because a thread holding m_ may be waiting for events to be handled.
    static void LIBUSB_CALL Done(libusb_transfer* t)
    {
        auto* x = static_cast<Xfer*>(t->user_data);
        Libusb* self = x->self;
        uint32_t status = FromTransfer(t->status);
        uint32_t bytes = static_cast<uint32_t>(std::max(t->actual_length, 0));
        if (x->record && t->status == LIBUSB_TRANSFER_COMPLETED) {
            uint32_t errors = 0, sum = 0;
            for (int i = 0; i < t->num_iso_packets; ++i) {
                // The entry's offset was checked in Prepare; the length and status after it are
                // overwritten with the result.
                uint8_t* rec = x->record + 14 + 12 * i;
                const libusb_iso_packet_descriptor& p = t->iso_packet_desc[i];
                // A failed packet counts as 0 bytes, and min keeps the copy within the length that
                // Prepare checked.
                const uint32_t got = p.status == LIBUSB_TRANSFER_COMPLETED ? std::min(p.actual_length, p.length) : 0;
                if (got)
                    std::memcpy(x->record + Le32(rec), libusb_get_iso_packet_buffer(t, unsigned(i)), got);
                Put32(rec + 4, got);
                Put32(rec + 8, p.status == LIBUSB_TRANSFER_COMPLETED ? 0 : kIsoPacketFailed);
                if (p.status != LIBUSB_TRANSFER_COMPLETED)
                    ++errors;
                sum += got;
            }
            // With three packets of 512 bytes of which the second failed, the entries read 512, 0
            // and 512, the error count is 1, bytes is 1024 and the status is the general failure.
            // The caller still has the data of the good packets.
            Put32(x->record + 6, errors);
            bytes = sum;
            // Like the system's stack: a read whose packets partly failed completes with ERROR_GEN_FAILURE.
            status = errors ? uint32_t(platform::kErrGenFailure) : 0u;
        }
        {
            // From here on nobody cancels it: the transfer is about to be freed.
            std::lock_guard<std::mutex> g(self->xferLock_);
            x->t = nullptr;
        }
        // Freed before completion is signalled, so that a woken caller finds libusb finished with
        // its buffer.
        libusb_free_transfer(t);
        x->done->Complete(status, bytes);
        {
            // Only now may a close go on and free what the completion belongs to.
            std::lock_guard<std::mutex> g(self->xferLock_);
            self->xfers_.erase(x);
            delete x;
        }
        self->doneCv_.notify_all();
    }

    static int LIBUSB_CALL Hotplug(libusb_context*, libusb_device* dev, libusb_hotplug_event event, void* user)
    {
        auto* self = static_cast<Libusb*>(user);
        const std::string path = PathOf(dev);
        // Returning 0 keeps the callback registered; a nonzero value would remove it.
        if (path.empty())
            return 0;
        const bool arrived = event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED;
        {
            // Not the driver's lock: a thread holding it may be waiting for this one.
            std::lock_guard<std::mutex> g(self->goneLock_);
            // Recorded at once, ahead of the sink being told, so requests on a departed device are
            // refused before the library has handled the notification.
            if (arrived)
                self->gone_.erase(Lower(path));
            else
                self->gone_.insert(Lower(path));
        }
        {
            std::lock_guard<std::mutex> g(self->notifyLock_);
            self->pending_.emplace_back(arrived ? platform::kDeviceArrival : platform::kDeviceRemoval, path);
        }
        self->notifyCv_.notify_all();
        return 0;
    }

    void EventLoop()
    {
        while (true) {
            {
                std::lock_guard<std::mutex> g(notifyLock_);
                if (stop_)
                    return;
            }
            // Limits each round to 100 ms, so that stop_ is looked at regularly even when nothing
            // happens on the bus.
            timeval tv{0, 100000};
            libusb_handle_events_timeout_completed(ctx_, &tv, nullptr);
        }
    }

    // Arrival and removal reach the library on a thread of their own: its
    // handlers open and close devices, which the event thread must never wait for.
    void NotifyLoop()
    {
        std::unique_lock<std::mutex> g(notifyLock_);
        for (;;) {
            // The flag wins over the queue: notifications still waiting when the driver ends are
            // dropped.
            notifyCv_.wait(g, [this] { return stop_ || !pending_.empty(); });
            if (stop_)
                return;
            // Copied, because popping destroys the queued pair. The path pointer given to the sink
            // is valid only during that call.
            const auto next = pending_.front();
            pending_.pop_front();
            NotifySink sink = sink_;
            void* user = sinkUser_;
            // The lock is released for the call so that the sink may itself use SetNotifySink and
            // Hotplug can keep queueing.
            g.unlock();
            if (sink)
                sink(user, next.first, next.second.c_str());
            g.lock();
        }
    }

    libusb_context* ctx_;
    libusb_hotplug_callback_handle hotplug_ = 0;
    std::thread events_, notifier_;

    // Lock order: m_ before xferLock_. The event thread takes only xferLock_,
    // goneLock_ and notifyLock_, never m_, so that m_ may be held across
    // libusb calls that wait for event handling (closing a handle).
    std::mutex m_;
    // Keyed by lower-case path. Entries are not erased while the driver lives, which lets Unlocked
    // and DriverLock hold a Dev reference while m_ is free.
    std::map<std::string, Dev> devices_;
    std::map<File, FileRec> files_;
    // Counts up instead of reusing freed numbers, so that a stale number does not soon refer to a
    // newer file.
    File nextFile_ = 1;

    std::mutex xferLock_;
    std::condition_variable doneCv_;
    // Transfers submitted and not yet finished by Done; Close waits until none of its file is left
    // here.
    std::set<Xfer*> xfers_;

    std::mutex goneLock_;
    std::set<std::string> gone_; // lower-case paths of devices that left

    std::mutex notifyLock_;
    std::condition_variable notifyCv_;
    std::deque<std::pair<uint32_t, std::string>> pending_;
    NotifySink sink_ = nullptr;
    void* sinkUser_ = nullptr;
    bool stop_ = false;
};

} // namespace

// Bus 1 with ports 2 and 3 gives #1-2.3 after the ids, and the address form -5 gives #1.a5. Find
// rebuilds this text for each device and compares it, so the same device has to produce the same
// path every time.
std::string LibusbInterfacePath(uint16_t vendor, uint16_t product, int bus, const std::vector<int>& ports)
{
    char head[64];
    std::snprintf(head, sizeof head, "\\\\?\\usb#vid_%04x&pid_%04x#%d", vendor, product, bus);
    std::string path = head;
    for (size_t i = 0; i < ports.size(); ++i) {
        if (ports[i] < 0)
            path += ".a" + std::to_string(-ports[i]);
        else
            path += (i == 0 ? "-" : ".") + std::to_string(ports[i]);
    }
    return path + "#{5e1ec7ed-0000-4000-8000-00000000a0b1}";
}

// Decides which devices get a path at all: PathOf returns nothing for the rest, so they are
// neither listed, opened nor announced.
bool LibusbServes(uint16_t vendor, uint16_t product)
{
    return vendor == OvikVendorId || (vendor == 0x04B4 && (product == 0x6473 || product == 0x8613 || product == 0x00F3));
}

// error, if given, receives libusb's code, which is 0 on success. On failure the result is null;
// otherwise the driver takes over the context and ends it in its destructor.
std::unique_ptr<platform::UsbDriver> MakeLibusbDriver(int* error)
{
    libusb_context* ctx = nullptr;
    const int e = libusb_init(&ctx);
    if (error)
        *error = e;
    if (e != 0)
        return nullptr;
    return std::make_unique<Libusb>(ctx);
}
