#pragma once
// Simulated kernel driver of the USB instruments: devices with scripted
// descriptors and strings that answer the driver's private I/O control
// requests, keep the driver's lock bits, record every vendor request with its
// set-up bytes, answer vendor requests from registers, scripted answers, stalls
// and a last-error word (or a caller's handler), can be unplugged and plugged
// in again, and feed isochronous IN pipes from a frame generator.

#include "platform/UsbDriver.h"

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <thread>

namespace platform {

class UsbDriverSim : public UsbDriver {
public:
    struct DeviceSpec {
        std::string path;
        std::array<uint8_t, 18> descriptor{};
        std::vector<uint8_t> config;             // configuration descriptor (index 0) with its interfaces and endpoints
        std::map<uint8_t, std::u16string> strings; // string descriptors, language 0x0409
        uint8_t speed = 2;                       // as the hub stack reports it
        uint16_t hostVendor = 0x8086;            // PCI vendor of the host controller
        uint8_t driverMajor = 2, driverMinor = 10;
        uint8_t activeConfig = 1;                // 0 = not configured
        bool shortLockFormOnly = false;          // driver that knows only the 4-byte lock request
        bool pipeInfoFails = false;              // pipe information query unsupported
        uint32_t selectAltError = 0;             // error of the alternate-setting request
    };
    // A device of vendor/product/release with manufacturer, product and serial
    // strings (an empty serial gives serial index 0) and a configuration with
    // interface 0: alternate 0 with bulk 0x01 OUT and 0x81 IN, alternate 1 with
    // iso 0x82 IN (max packet 0x1400) and bulk 0x02 OUT.
    static DeviceSpec MakeDevice(const std::string& path, uint16_t vendor, uint16_t product, uint16_t release,
                                 const std::string& manufacturer, const std::string& productText,
                                 const std::string& serial);
    // Replaces the configuration by one interface whose alternate settings 0 and 1
    // both carry bulk 0x01 OUT and 0x81 IN and the given isochronous IN endpoints
    // (setting 1 with `maxPacket`, setting 0 with `maxPacket0`), as streaming devices have.
    static void SetIsoEndpoints(DeviceSpec& spec, const std::vector<uint8_t>& endpoints, uint16_t maxPacket,
                                uint16_t maxPacket0);

    struct Request {
        std::array<uint8_t, 9> setup{};
        uint32_t length = 0;        // data-stage length
        std::vector<uint8_t> data;  // OUT: the bytes sent; IN: the bytes answered
        uint32_t status = 0;        // what the device answered
    };
    // Handler consulted before the defaults; nullopt leaves the request to them.
    using VendorHandler =
        std::function<std::optional<uint32_t>(const Request& req, uint8_t* data, uint32_t* returned)>;
    using FrameGenerator = std::function<void(uint8_t endpoint, uint64_t frame, uint8_t* buf, uint32_t len)>;
    // The device side of an isochronous IN endpoint, one packet (microframe) at a
    // time: write up to `capacity` bytes at `data`, set *length and *status (0 =
    // good packet). `packet` counts the endpoint's packets since the source was set.
    using IsoSource = std::function<void(uint8_t endpoint, uint64_t packet, uint8_t* data, uint32_t capacity,
                                         uint32_t* length, uint32_t* status)>;

    UsbDriverSim() = default;
    ~UsbDriverSim() override;
    UsbDriverSim(const UsbDriverSim&) = delete;
    UsbDriverSim& operator=(const UsbDriverSim&) = delete;

    void AddDevice(const DeviceSpec& spec);       // present at once, no notification
    void Unplug(const std::string& path);         // removal notification
    void Replug(const std::string& path);         // arrival notification
    void Notify(uint32_t event, const std::string& path); // a bare notification (e.g. a duplicate)

    void SetVendorHandler(const std::string& path, VendorHandler handler);
    void SetRegister(const std::string& path, uint32_t addr, uint32_t value);
    uint32_t Register(const std::string& path, uint32_t addr);
    void SetAnswer(const std::string& path, uint8_t request, uint16_t value, uint16_t index,
                   const std::vector<uint8_t>& bytes);
    void SetQuery(const std::string& path, uint16_t value, uint16_t index, uint32_t word);
    void SetStall(const std::string& path, uint8_t request, uint16_t value, bool stall);
    void SetLastUsbError(const std::string& path, uint32_t error);
    void SetFrameGenerator(const std::string& path, FrameGenerator gen);
    // Makes an IN endpoint an interrupt endpoint: its reads wait for packets
    // queued with QueuePacket (one packet per read, cut to the read's length)
    // and end with kErrOperationAborted when cancelled or closed.
    void SetInterruptEndpoint(const std::string& path, uint8_t endpoint);
    void QueuePacket(const std::string& path, uint8_t endpoint, const std::vector<uint8_t>& packet);
    // Isochronous reads of this device's iso IN endpoints then carry the driver's
    // packet records (header, n descriptors of offset/length/status, data) and are
    // filled packet by packet from `source`. packetsPerSecond > 0 paces the device:
    // a read completes no earlier than its last packet's time (the device clock
    // starts with the first read), so a test can run at a multiple of real time.
    void SetIsoSource(const std::string& path, IsoSource source, double packetsPerSecond = 0);
    // As a device does: an isochronous read started with a completion returns
    // pending at once and completes on the device's own thread when its last
    // packet's time has passed (device clock from the first read, at
    // packetsPerSecond); its packets are filled from the source then, with the
    // driver's lock held (the source must not call back into the driver).
    // Cancel, close and unplug end outstanding reads.
    void SetIsoAsync(const std::string& path, double packetsPerSecond);
    // Called with every write to a bulk or interrupt OUT pipe of the device, with
    // the driver's lock held.
    using WriteHandler = std::function<void(uint8_t endpoint, const uint8_t* data, uint32_t length)>;
    void SetWriteHandler(const std::string& path, WriteHandler handler);
    // Writes to the device's OUT pipes end with `error` (0: they succeed again).
    void SetWriteError(const std::string& path, uint32_t error);
    // Opening the device or its pipes ends with `error` while the device stays listed, as on
    // a system that does not let this user open it (kErrAccessDenied); 0: opens succeed again.
    void SetOpenError(const std::string& path, uint32_t error);
    // Called when the host cycles the device's port, with the driver's lock held
    // (the handler must not call back into the driver).
    using CycleHandler = std::function<void()>;
    void SetCyclePortHandler(const std::string& path, CycleHandler handler);
    // While held, iso reads are filled but stay outstanding until released (they
    // then complete) or cancelled; unplugging ends them with "device not connected".
    void HoldIsoReads(const std::string& path, bool hold);

    std::vector<Request> Requests(const std::string& path);
    void ClearRequests(const std::string& path);
    std::vector<uint32_t> IoctlCodes(const std::string& path);
    std::vector<uint8_t> Written(const std::string& path, uint8_t endpoint);
    uint32_t LockBits(const std::string& path);
    uint8_t ActiveConfiguration(const std::string& path);
    int OpenFiles(const std::string& path);

    // UsbDriver
    std::vector<std::string> InterfacePaths() override;
    uint32_t Open(const std::string& path, File* file) override;
    void Close(File file) override;
    uint32_t IoControl(File file, uint32_t code, const void* in, uint32_t inLen, void* out, uint32_t outLen,
                       uint32_t* returned, UsbCompletion* done) override;
    uint32_t Read(File file, void* buf, uint32_t len, uint32_t* returned, UsbCompletion* done) override;
    uint32_t Write(File file, const void* buf, uint32_t len, uint32_t* returned, UsbCompletion* done) override;
    uint32_t Cancel(File file) override;
    void SetNotifySink(NotifySink sink, void* user) override;
    bool HubConnection(const uint8_t descriptor[18], const std::string& serial, uint8_t* speed,
                       uint16_t* hostVendor) override;

private:
    struct Dev {
        DeviceSpec spec;
        bool present = true;
        uint32_t openError = 0;
        std::map<uint8_t, uint8_t> alt;              // interface -> alternate setting
        std::map<File, uint32_t> lockHolders;        // file -> lock bits it holds
        VendorHandler handler;
        std::map<uint32_t, uint32_t> regs;
        std::map<std::array<uint16_t, 3>, std::vector<uint8_t>> answers;
        std::set<std::pair<uint8_t, uint16_t>> stalls;
        uint32_t lastError = 0;
        FrameGenerator generator;
        uint64_t frame = 0;
        IsoSource iso;
        double isoRate = 0;
        std::map<uint8_t, uint64_t> isoPackets;        // endpoint -> packets sent
        int64_t isoClockStartNs = -1;
        bool isoHold = false;
        std::vector<std::pair<File, UsbCompletion*>> heldReads;
        std::vector<std::pair<uint32_t, uint32_t>> heldStatus; // status and bytes of each held read
        std::vector<Request> requests;
        std::vector<uint32_t> ioctls;
        std::map<uint8_t, std::vector<uint8_t>> written;
        std::set<uint64_t> linkedTokens;
        std::map<uint8_t, std::deque<std::vector<uint8_t>>> packets; // interrupt endpoints
        double isoAsyncRate = 0;
        WriteHandler writeHandler;
        uint32_t writeError = 0;
        CycleHandler cycleHandler;
    };
    struct AsyncRead {
        int64_t dueNs;
        File file;
        std::string device;
        uint8_t endpoint;
        uint8_t* buf;
        uint32_t len;
        uint64_t first;
        UsbCompletion* done;
    };
    // Fills the packets of one transfer record from the source; the error count
    // and byte total. Returns false for a record that is not one.
    static bool FillIso(const IsoSource& source, uint8_t endpoint, uint64_t first, uint8_t* buf, uint32_t len,
                        uint32_t* errors, uint32_t* bytes);
    void EndAsyncReads(const File* file, const std::string* device, uint32_t status); // called with m_ held
    void AsyncLoop();
    struct PendingRead {
        File file;
        std::string device;
        uint8_t endpoint;
        uint8_t* buf;
        uint32_t len;
        UsbCompletion* done;
    };
    void EndPendingReads(File file); // interrupt reads of the file; called with m_ held
    struct FileRec {
        std::string device; // lower-case key
        bool pipe = false;
        uint8_t endpoint = 0;
        bool stale = false;
    };

    Dev* Find(const std::string& path);
    Dev& Must(const std::string& path);
    const uint8_t* FindInterface(const Dev& d, uint8_t intf, uint8_t alt) const;
    const uint8_t* FindEndpoint(const Dev& d, uint8_t intf, uint8_t alt, uint8_t index) const;
    const uint8_t* FindActiveEndpoint(const Dev& d, uint8_t address) const;
    uint32_t IsoRead(File file, uint8_t* buf, uint32_t len, uint32_t* returned, UsbCompletion* done);
    void EndHeldReads(Dev& d, const File* only, uint32_t status); // called with m_ held
    uint32_t Vendor(Dev& d, const uint8_t* setup, uint8_t* data, uint32_t len, uint32_t* returned);
    uint32_t DriverLock(Dev& d, File file, const uint8_t* in, uint32_t inLen, std::unique_lock<std::mutex>& g);
    uint32_t Dispatch(File file, uint32_t code, const uint8_t* in, uint32_t inLen, uint8_t* out, uint32_t outLen,
                      uint32_t* returned, std::unique_lock<std::mutex>& g);

    std::mutex m_;
    std::condition_variable lockCv_;
    std::vector<std::string> order_;       // lower-case keys in the order added
    std::map<std::string, Dev> devices_;   // by lower-case path
    std::map<File, FileRec> files_;
    std::vector<PendingRead> pendingReads_;
    File nextFile_ = 100;
    std::vector<AsyncRead> asyncReads_;
    std::condition_variable asyncCv_;
    std::thread asyncThread_;
    bool asyncStop_ = false;
    NotifySink sink_ = nullptr;
    void* sinkUser_ = nullptr;
};

} // namespace platform
