// The libusb transport against a PLIX 3 that umockdev puts behind usbfs: the
// device is listed with its texts, answers vendor requests and an EEPROM read,
// carries bulk and interrupt transfers, streams isochronous packets that the
// data path delivers without loss, and is unplugged mid-stream without a hang.
// Runs under umockdev-wrapper (the preload library emulates /sys and /dev).
#include "usblib/DataPath.h"
#include "usblib/DeviceList.h"
#include "usblib/LibusbDriver.h"
#include "usblib/OvikUsbApi.h"
#include "usblib/Plix3Api.h"
#include "usblib/UsbBytes.h"
#include "usblib/UsbStatus.h"
#include "usblib/UsbTransport.h"
#include "usblib/UsbTypes.h"
#include "usblib/families/ClampAmp.h"
#include "usblib/families/MultiBatteryCharger.h"
#include "usblib/families/RiviviCleanCoat.h"
#include "usblib/families/Sw2to64.h"
#include "usblib/families/OvulexDevice.h"
#include "usblib/families/OvulexStatusPollLoop.h"
#include "platform/FlockMutex.h"

#include <gtest/gtest.h>
#include <umockdev.h>

#include <sys/ioctl.h>
#include <linux/usbdevice_fs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <future>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

bool Eventually(const std::function<bool()>& done, int ms = 20000)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::string Hex(const std::vector<uint8_t>& b)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (uint8_t v : b) {
        s += digits[v >> 4];
        s += digits[v & 15];
    }
    return s;
}

// The device side: a PLIX 3 as usbfs sees it. URBs are answered from the
// test's own address space (umockdev's handler runs in this process).
class MockPlix3 {
public:
    // Bus and port differ between test processes: the device's lock files are machine-wide.
    MockPlix3()
        : bus(2 + int(::getpid() % 250)), port(1 + int(::getpid() / 250 % 15)),
          node(Format("/dev/bus/usb/%03d/002", bus)),
          sys(Format("/sys/devices/pci0000:00/0000:00:14.0/usb%d/", bus) + Format("%d-", bus) + std::to_string(port))
    {
    }
    static std::string Format(const char* format, int value)
    {
        char b[64];
        std::snprintf(b, sizeof b, format, value);
        return b;
    }
    const int bus, port;
    const std::string node, sys;

    struct Vendor {
        uint8_t type, request;
        uint16_t value, index;
        std::vector<uint8_t> data;
    };

    static std::vector<uint8_t> Descriptors()
    {
        std::vector<uint8_t> d = {18, 1, 0x00, 0x02, 0, 0, 0, 64, uint8_t(OvikVendorId & 0xFF), uint8_t(OvikVendorId >> 8),
                                  0x01, 0xB1, 0x00, 0x01, 1, 2, 3, 1};
        const std::vector<uint8_t> config = {
            9, 2, 46, 0, 1, 1, 0, 0x80, 50,  // configuration 1, one interface
            9, 4, 0, 0, 4, 0xFF, 0, 0, 0,    // interface 0: vendor class, four endpoints
            7, 5, 0x01, 2, 0x00, 0x02, 0,    // bulk OUT
            7, 5, 0x81, 2, 0x00, 0x02, 0,    // bulk IN
            7, 5, 0x83, 3, 0x40, 0x00, 1,    // interrupt IN
            7, 5, 0x82, 1, 0x00, 0x04, 1};   // isochronous IN, 1024 bytes a microframe
        d.insert(d.end(), config.begin(), config.end());
        return d;
    }

    void Plug(UMockdevTestbed* tb)
    {
        GError* error = nullptr;
        {
            std::lock_guard<std::mutex> g(m_);
            gone_ = false;
        }
        if (!handler_) {
            handler_ = umockdev_ioctl_base_new();
            g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(&MockPlix3::OnIoctl), this);
        } else {
            umockdev_testbed_detach_ioctl(tb, node.c_str(), nullptr);
        }
        ASSERT_TRUE(umockdev_testbed_attach_ioctl(tb, node.c_str(), handler_, &error));
        const std::string record = "P: " + sys.substr(4) + "\nN: " + node.substr(5) +
                                   "\nE: SUBSYSTEM=usb\nE: DRIVER=usb\nE: BUSNUM=" + Format("%03d", bus) +
                                   "\nE: DEVNUM=002\nE: DEVNAME=" + node +
                                   "\nE: DEVTYPE=usb_device\n"
                                   "A: bConfigurationValue=1\\n\nA: busnum=" + std::to_string(bus) +
                                   "\\n\nA: devnum=2\\n\nA: speed=480\\n\n"
                                   "H: descriptors=" +
                                   Hex(Descriptors()) + "\n";
        ASSERT_TRUE(umockdev_testbed_add_from_string(tb, record.c_str(), &error));
        umockdev_testbed_uevent(tb, sys.c_str(), "add");
    }

    // Pulls the device as the kernel does: the URBs in flight end with
    // ESHUTDOWN and can still be reaped, every other usbfs call fails with
    // ENODEV, then the removal event comes.
    void Unplug(UMockdevTestbed* tb)
    {
        {
            std::lock_guard<std::mutex> g(m_);
            gone_ = true;
            for (usbdevfs_urb* urb : waiting_) {
                urb->status = -ESHUTDOWN;
                done_.push_back(urb);
            }
            waiting_.clear();
        }
        umockdev_testbed_uevent(tb, sys.c_str(), "remove");
        umockdev_testbed_remove_device(tb, sys.c_str());
    }

    void QueueInterrupt(std::vector<uint8_t> packet)
    {
        std::lock_guard<std::mutex> g(m_);
        interrupt_.push_back(std::move(packet));
        Serve();
    }

    std::vector<Vendor> VendorRequests()
    {
        std::lock_guard<std::mutex> g(m_);
        return vendor_;
    }
    uint64_t IsoPackets() const { return isoNext_.load(); }
    // Holds the isochronous stream after `packet` packets (UINT64_MAX: never).
    void PauseIsoAt(uint64_t packet) { isoPause_.store(packet); }

    ~MockPlix3()
    {
        if (handler_)
            g_object_unref(handler_);
    }

private:
    static gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self)
    {
        static_cast<MockPlix3*>(self)->Handle(client);
        return TRUE;
    }

    static void Complete(UMockdevIoctlClient* client, long result, int error)
    {
        umockdev_ioctl_client_complete(client, result, error);
    }

    void Handle(UMockdevIoctlClient* client)
    {
        const unsigned long request = umockdev_ioctl_client_get_request(client);
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        void* pointer = nullptr;
        std::memcpy(&pointer, arg->data, sizeof pointer);
        std::lock_guard<std::mutex> g(m_);
        const bool reap = request == USBDEVFS_REAPURB || request == USBDEVFS_REAPURBNDELAY;
        if (gone_ && !(reap && !done_.empty()))
            return Complete(client, -1, ENODEV);
        switch (request) {
        case USBDEVFS_GET_CAPABILITIES:
            *static_cast<uint32_t*>(pointer) = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_NO_PACKET_SIZE_LIM;
            return Complete(client, 0, 0);
        case USBDEVFS_CLAIMINTERFACE:
        case USBDEVFS_RELEASEINTERFACE:
        case USBDEVFS_SETINTERFACE:
        case USBDEVFS_SETCONFIGURATION:
        case USBDEVFS_CLEAR_HALT:
        case USBDEVFS_RESETEP:
            return Complete(client, 0, 0);
        case USBDEVFS_IOCTL:
        case USBDEVFS_GETDRIVER:
            return Complete(client, -1, ENODATA); // no kernel driver holds the interface
        case USBDEVFS_SUBMITURB:
            return Complete(client, Submit(static_cast<usbdevfs_urb*>(pointer)), 0) , void();
        case USBDEVFS_DISCARDURB:
            return Complete(client, Discard(static_cast<usbdevfs_urb*>(pointer)) ? 0 : -1, EINVAL);
        case USBDEVFS_REAPURB:
        case USBDEVFS_REAPURBNDELAY: {
            Serve();
            if (done_.empty())
                return Complete(client, -1, EAGAIN);
            usbdevfs_urb* urb = done_.front();
            done_.pop_front();
            // The reaped URB's address goes back through umockdev, like any ioctl output.
            UMockdevIoctlData* slot = umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), nullptr);
            umockdev_ioctl_data_update(slot, 0, reinterpret_cast<guint8*>(&urb), sizeof urb);
            Complete(client, 0, 0);
            g_object_unref(slot);
            return;
        }
        default:
            return Complete(client, -1, ENOTTY);
        }
    }

    // Called with m_ held. 0 when accepted.
    long Submit(usbdevfs_urb* urb)
    {
        auto* buffer = static_cast<uint8_t*>(urb->buffer);
        urb->status = 0;
        urb->actual_length = 0;
        switch (urb->type) {
        case USBDEVFS_URB_TYPE_CONTROL:
            Control(urb, buffer);
            done_.push_back(urb);
            return 0;
        case USBDEVFS_URB_TYPE_BULK:
            if (urb->endpoint == 0x01) {
                loopback_.insert(loopback_.end(), buffer, buffer + urb->buffer_length);
                urb->actual_length = urb->buffer_length;
                done_.push_back(urb);
            } else {
                waiting_.push_back(urb);
            }
            return 0;
        case USBDEVFS_URB_TYPE_INTERRUPT:
            waiting_.push_back(urb);
            return 0;
        case USBDEVFS_URB_TYPE_ISO:
            waiting_.push_back(urb);
            return 0;
        default:
            return -EINVAL;
        }
    }

    // Called with m_ held: completes what the device has data for.
    void Serve()
    {
        for (size_t i = 0; i < waiting_.size();) {
            usbdevfs_urb* urb = waiting_[i];
            auto* buffer = static_cast<uint8_t*>(urb->buffer);
            bool ready = false;
            if (urb->type == USBDEVFS_URB_TYPE_BULK && !loopback_.empty()) {
                const size_t n = std::min<size_t>(loopback_.size(), size_t(urb->buffer_length));
                std::copy(loopback_.begin(), loopback_.begin() + long(n), buffer);
                loopback_.erase(loopback_.begin(), loopback_.begin() + long(n));
                urb->actual_length = int(n);
                ready = true;
            } else if (urb->type == USBDEVFS_URB_TYPE_INTERRUPT && !interrupt_.empty()) {
                const size_t n = std::min<size_t>(interrupt_.front().size(), size_t(urb->buffer_length));
                std::memcpy(buffer, interrupt_.front().data(), n);
                interrupt_.pop_front();
                urb->actual_length = int(n);
                ready = true;
            } else if (urb->type == USBDEVFS_URB_TYPE_ISO &&
                       isoNext_.load() + uint64_t(urb->number_of_packets) <= isoPause_.load()) {
                // Each packet carries its number; one packet in 37 is a short one of 2 bytes more.
                size_t offset = 0;
                for (int p = 0; p < urb->number_of_packets; ++p) {
                    usbdevfs_iso_packet_desc& d = urb->iso_frame_desc[p];
                    const uint64_t number = isoNext_++;
                    const unsigned length = number % 37 == 0 ? 6 : 4;
                    usbbytes::Put32(buffer + offset, uint32_t(number));
                    if (length == 6)
                        usbbytes::Put16(buffer + offset + 4, 0xBEEF);
                    d.actual_length = std::min(length, d.length);
                    d.status = 0;
                    offset += d.length;
                    urb->actual_length += int(d.actual_length);
                }
                ready = true;
            }
            if (ready) {
                done_.push_back(urb);
                waiting_.erase(waiting_.begin() + long(i));
            } else {
                ++i;
            }
        }
    }

    bool Discard(usbdevfs_urb* urb)
    {
        for (size_t i = 0; i < waiting_.size(); ++i)
            if (waiting_[i] == urb) {
                waiting_.erase(waiting_.begin() + long(i));
                urb->status = -ENOENT;
                done_.push_back(urb);
                return true;
            }
        return false;
    }

    void Control(usbdevfs_urb* urb, uint8_t* b)
    {
        const uint8_t type = b[0], request = b[1];
        const uint16_t value = usbbytes::Le16(b + 2), index = usbbytes::Le16(b + 4), length = usbbytes::Le16(b + 6);
        uint8_t* data = b + 8;
        std::vector<uint8_t> answer;
        bool stall = false;
        if (type == 0x80 && request == 6 && (value >> 8) == 3) {
            static const char* const texts[] = {nullptr, "Ovik", "PLIX 3", "SN4711"};
            const unsigned i = value & 0xFF;
            if (i == 0) {
                answer = {4, 3, 0x09, 0x04};
            } else if (i < 4) {
                answer = {uint8_t(2 + 2 * std::strlen(texts[i])), 3};
                for (const char* c = texts[i]; *c; ++c)
                    answer.insert(answer.end(), {uint8_t(*c), 0});
            } else {
                stall = true;
            }
        } else if (type == 0x80 && request == 0) {
            answer = {1, 0};
        } else if ((type & 0x60) == 0x40) {
            Vendor v{type, request, value, index, {}};
            if (!(type & 0x80))
                v.data.assign(data, data + length);
            vendor_.push_back(v);
            if (type & 0x80) {
                if (request == 0x4E && (value == 0x301 || value == 0x304)) {
                    answer = {0, 0, 0, 0}; // no last error; stalls what it does not know
                } else if (request == 0x32 && value == 5) {
                    for (uint16_t k = 0; k < length; ++k)
                        answer.push_back(uint8_t(eepromPage_ * 7 + k));
                } else {
                    stall = true;
                }
            } else if (request == 0x32 && value == 4 && length == 12) {
                eepromPage_ = usbbytes::Le32(data + 8); // the EEPROM command: control, instruction, address
            }
            if (!(type & 0x80))
                urb->actual_length = length;
        } else {
            stall = true;
        }
        if (stall) {
            urb->status = -EPIPE;
            return;
        }
        const size_t n = std::min<size_t>(answer.size(), length);
        if (n > 0)  // an empty answer has no data pointer to copy from
            std::memcpy(data, answer.data(), n);
        if (type & 0x80)
            urb->actual_length = int(n);
    }

    UMockdevIoctlBase* handler_ = nullptr;
    std::mutex m_;
    bool gone_ = false;
    std::deque<usbdevfs_urb*> done_;
    std::vector<usbdevfs_urb*> waiting_;
    std::deque<uint8_t> loopback_;
    std::deque<std::vector<uint8_t>> interrupt_;
    std::vector<Vendor> vendor_;
    uint32_t eepromPage_ = 0;
    std::atomic<uint64_t> isoNext_{0};
    std::atomic<uint64_t> isoPause_{UINT64_MAX};
};

class LibusbTransport : public ::testing::Test {
protected:
    void SetUp() override
    {
        testbed = umockdev_testbed_new();
        ASSERT_NE(testbed, nullptr);
        device.Plug(testbed);
        int error = 0;
        driver = MakeLibusbDriver(&error);
        ASSERT_NE(driver, nullptr) << "libusb_init: " << error;
        hal_SetDriver(driver.get());
        path = LibusbInterfacePath(OvikVendorId, 0xB101, device.bus, {device.port});
    }
    void TearDown() override
    {
        hal_SetDriver(nullptr);
        driver.reset();
        const std::string name = path.substr(path.rfind('\\') + 1);
        ::unlink(platform::FlockMutex::FileOf("OVIK_USB_Request_" + name).c_str());
        for (int bit = 0; bit < 32; ++bit)
            ::unlink(platform::FlockMutex::FileOf("OVIK_USB_Lock_" + name + "_" + std::to_string(bit)).c_str());
        if (testbed)
            g_object_unref(testbed);
    }

    HalHandle* Connect()
    {
        InterfacePath* p = hal_MakeInterfacePath(path.c_str());
        uint32_t status = 1;
        void* h = OvikUsb_ConnectByIdentifier(p, &status, 0xFFFFFFFF);
        hal_FreeInterfacePath(p);
        EXPECT_EQ(status, 0u) << std::hex << status;
        return static_cast<HalHandle*>(h);
    }

    UMockdevTestbed* testbed = nullptr;
    MockPlix3 device;
    std::unique_ptr<platform::UsbDriver> driver;
    std::string path;
};

TEST_F(LibusbTransport, ListsThePlix3WithItsNameAndSerialNumber)
{
    COvikUsbList list(8000);
    ASSERT_EQ(list.GetNumberOfDevices(), 1u);
    const COvikUsbListEntry& e = list.GetUsbListEntry(0);
    EXPECT_EQ(e.DeviceName, "PLIX 3");
    EXPECT_EQ(e.SerialNumber, "SN4711");
    EXPECT_EQ(e.Manufacturer, "Ovik");
    EXPECT_EQ(e.Id.ProductId, 0xB101u);
    EXPECT_STREQ(hal_InterfacePathText(static_cast<const InterfacePath*>(e.GetIdentifier())), path.c_str());
}

TEST_F(LibusbTransport, VendorRequestsEepromReadAndLockBits)
{
    HalHandle* dev = Connect();
    ASSERT_NE(dev, nullptr);
    // Another handle of the same device finds every lock bit taken.
    InterfacePath* p = hal_MakeInterfacePath(path.c_str());
    uint32_t status = 0;
    EXPECT_EQ(OvikUsb_ConnectByIdentifier(p, &status, 0x4), nullptr);
    EXPECT_EQ(status, usbstatus::kDeviceLocked);

    uint8_t page[16] = {};
    uint32_t got = 0;
    ASSERT_EQ(PLIX3_GetEEpromPage(dev, 5, page, sizeof page, &got, 0), 0u);
    EXPECT_EQ(got, 16u);
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(page[k], uint8_t(5 * 7 + k)) << k;
    EXPECT_EQ(PLIX3_SetDigOutState(dev, 0x1234), 0u);
    const auto sent = device.VendorRequests();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().type, 0x40);
    EXPECT_EQ(sent.back().request, 0x32);
    EXPECT_EQ(sent.back().value, 8);
    EXPECT_EQ(sent.back().data, (std::vector<uint8_t>{0x34, 0x12}));
    // A query the device does not know stalls; it reports no error of its own.
    uint32_t word = 0;
    EXPECT_EQ(PLIX3_GetSampleInterval(dev, &word), usbstatus::kLastErrorMismatch);

    EXPECT_EQ(OvikUsb_Disconnect(dev), 0u);
    void* again = OvikUsb_ConnectByIdentifier(p, &status, 0x4);
    EXPECT_EQ(status, 0u) << "the lock bits went with the first handle";
    OvikUsb_Disconnect(again);
    hal_FreeInterfacePath(p);
}

TEST_F(LibusbTransport, BulkAndInterruptPipes)
{
    HalHandle* dev = Connect();
    ASSERT_NE(dev, nullptr);
    HalHandle *out = nullptr, *in = nullptr, *irq = nullptr;
    ASSERT_EQ(hal_OpenPipe(dev, 0x01, &out), 0u);
    ASSERT_EQ(hal_OpenPipe(dev, 0x81, &in), 0u);
    ASSERT_EQ(hal_OpenPipe(dev, 0x83, &irq), 0u);
    EXPECT_EQ(hal_GetPipePacketSize(out), 512);
    EXPECT_EQ(hal_GetPipePacketSize(irq), 64);

    uint8_t text[] = "stimulus words";
    ASSERT_EQ(hal_WritePipe(out, text, sizeof text, nullptr), 0u);
    uint8_t back[64] = {};
    uint32_t len = sizeof back;
    ASSERT_EQ(hal_ReadPipe(in, back, &len, nullptr), 0u);
    ASSERT_EQ(len, sizeof text);
    EXPECT_EQ(std::memcmp(back, text, len), 0);

    // An interrupt read stays pending until the device has a packet.
    platform::UsbCompletion done;
    uint8_t status[8] = {};
    uint32_t n = sizeof status;
    ASSERT_EQ(hal_ReadPipe(irq, status, &n, &done), usbstatus::kPending);
    uint32_t bytes = 0;
    EXPECT_EQ(hal_WaitIo(irq, &bytes, 50, &done), usbstatus::kTimeout);
    device.QueueInterrupt({7, 1, 2});
    ASSERT_TRUE(done.Wait(20000));
    EXPECT_EQ(done.Status(), 0u);
    EXPECT_EQ(done.Bytes(), 3u);
    EXPECT_EQ(status[0], 7);

    // A cancelled read ends as aborted.
    ASSERT_EQ(hal_ReadPipe(irq, status, &n, &done), usbstatus::kPending);
    EXPECT_EQ(hal_CancelIo(irq), 0u);
    ASSERT_TRUE(done.Wait(20000));
    EXPECT_EQ(done.Status(), platform::kErrOperationAborted);
    OvikUsb_Disconnect(dev);
}

struct Stream {
    std::atomic<uint64_t> next{0};
    std::atomic<bool> inOrder{true};
    std::atomic<uint32_t> longOnes{0};
    std::atomic<bool> gone{false};
    std::mutex m;
    std::vector<std::string> messages;
};

HalReadLoopSettings StreamSettings(Stream& s)
{
    HalReadLoopSettings settings;
    settings.outstanding = 8;
    settings.buffers = 16;
    settings.packetsPerBuffer = 16;
    settings.timeoutMs = 2000;
    settings.user = &s;
    settings.data = [](void* user, uint8_t* data, uint32_t length) {
        auto* st = static_cast<Stream*>(user);
        const uint64_t expected = st->next++;
        if (length < 4 || usbbytes::Le32(data) != uint32_t(expected) || length != (expected % 37 == 0 ? 6u : 4u))
            st->inOrder = false;
        if (length == 6)
            ++st->longOnes;
    };
    settings.message = [](void* user, const char* text, int) {
        auto* st = static_cast<Stream*>(user);
        std::lock_guard<std::mutex> g(st->m);
        st->messages.push_back(text);
    };
    settings.gone = [](void* user) { static_cast<Stream*>(user)->gone = true; };
    return settings;
}

TEST_F(LibusbTransport, IsochronousPacketsReachTheDataPathWithoutLoss)
{
    HalHandle* dev = Connect();
    ASSERT_NE(dev, nullptr);
    Stream s;
    HalReadLoop* loop = nullptr;
    ASSERT_EQ(hal_StartReadLoop(dev, 0x82, &loop, StreamSettings(s)), 0u);
    EXPECT_TRUE(Eventually([&] { return s.next.load() > 2000; }));
    EXPECT_EQ(hal_StopReadLoop(&loop), 0u);
    EXPECT_TRUE(Eventually([&] { return s.gone.load(); }));
    EXPECT_TRUE(s.inOrder);
    EXPECT_GT(s.longOnes.load(), 50u);
    OvikUsb_Disconnect(dev);
}

TEST_F(LibusbTransport, UnplugMidStreamReportsTheRemovalAndNothingHangs)
{
    struct Seen {
        std::atomic<int> removed{0};
    } seen;
    COvikUsbList list(8000, nullptr, [](void* user, COvikUsbListEntry*) { ++static_cast<Seen*>(user)->removed; },
                      &seen);
    ASSERT_EQ(list.GetNumberOfDevices(), 1u);
    HalHandle* dev = Connect();
    ASSERT_NE(dev, nullptr);
    Stream s;
    HalReadLoop* loop = nullptr;
    device.PauseIsoAt(1024); // reads stay outstanding from there on (64 reads of 16 packets)
    ASSERT_EQ(hal_StartReadLoop(dev, 0x82, &loop, StreamSettings(s)), 0u);
    ASSERT_TRUE(Eventually([&] { return s.next.load() >= 1024; }));
    device.Unplug(testbed);
    EXPECT_TRUE(Eventually([&] { return hal_GetLoopReadStatus(loop) == usbstatus::kRemoved; }))
        << std::hex << hal_GetLoopReadStatus(loop);
    EXPECT_TRUE(Eventually([&] { return seen.removed.load() == 1 && list.GetNumberOfDevices() == 0; }));
    EXPECT_EQ(hal_StopReadLoop(&loop), 0u);
    EXPECT_TRUE(Eventually([&] { return s.gone.load(); }));
    EXPECT_TRUE(s.inOrder) << "every packet before the unplug arrived";
    uint32_t word = 0;
    EXPECT_EQ(PLIX3_GetSampleInterval(dev, &word), usbstatus::kRemoved);
    OvikUsb_Disconnect(dev);
}

TEST_F(LibusbTransport, ReplugArrivesAndTheOpenDeviceWorksAgain)
{
    struct Seen {
        std::atomic<int> arrived{0}, removed{0};
    } seen;
    COvikUsbList list(
        8000, [](void* user, COvikUsbListEntry*) { ++static_cast<Seen*>(user)->arrived; },
        [](void* user, COvikUsbListEntry*) { ++static_cast<Seen*>(user)->removed; }, &seen);
    HalHandle* dev = Connect();
    ASSERT_NE(dev, nullptr);
    device.Unplug(testbed);
    ASSERT_TRUE(Eventually([&] { return seen.removed.load() == 1; }));
    uint32_t word = 0;
    EXPECT_EQ(PLIX3_GetSampleInterval(dev, &word), usbstatus::kRemoved);
    device.Plug(testbed);
    ASSERT_TRUE(Eventually([&] { return seen.arrived.load() >= 1 && list.GetNumberOfDevices() == 1; }));
    // The same device object reaches the device again.
    uint8_t page[4] = {};
    uint32_t got = 0;
    EXPECT_EQ(PLIX3_GetEEpromPage(dev, 2, page, sizeof page, &got, 0), 0u);
    EXPECT_EQ(page[1], uint8_t(2 * 7 + 1));
    OvikUsb_Disconnect(dev);
}

// An automated instrument's move and table through the real transport: the
// commands go out as control requests and wait until the status report that
// ends them comes in on endpoint 0x81 (here the device's bulk IN, which
// returns what is written to its bulk OUT).
TEST_F(LibusbTransport, AnInstrumentsMoveAndTableEndWithTheirStatusReports)
{
    HalHandle* dev = Connect();
    ASSERT_NE(dev, nullptr);
    void* loop = Ovulex_CreateLoop(nullptr, nullptr);
    ASSERT_EQ(Ovulex_StartPoll(loop, dev), 0u);
    HalHandle* out = nullptr;
    ASSERT_EQ(hal_OpenPipe(dev, 0x01, &out), 0u);
    auto vendorCount = [&](uint8_t request) {
        size_t n = 0;
        for (const auto& v : device.VendorRequests())
            n += v.request == request;
        return n;
    };
    auto report = [&](uint8_t moved, uint8_t outcome, uint8_t tableEnded) {
        std::vector<uint8_t> r(40, 0);
        r[0] = moved;
        r[2] = outcome;
        r[32] = tableEnded;
        ASSERT_EQ(hal_WritePipe(out, r.data(), uint32_t(r.size()), nullptr), 0u);
    };

    auto move = std::async(std::launch::async, [&] { return Ovulex_MoveAbs(loop, dev, 1, 3, 500, -2000, -1); });
    ASSERT_TRUE(Eventually([&] { return vendorCount(0x67) == 1; }));
    report(1, 0x03, 0);
    ASSERT_EQ(move.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(move.get(), 0xA0110003u);
    const auto sent = device.VendorRequests();
    EXPECT_EQ(sent.back().value, 0x0231);
    EXPECT_EQ(sent.back().data, (std::vector<uint8_t>{0xF4, 0x01, 0x00, 0x00, 0x30, 0xF8, 0xFF, 0xFF}));

    auto table = std::async(std::launch::async, [&] { return ClampAmp_RunTable(loop, dev, -1); });
    ASSERT_TRUE(Eventually([&] { return vendorCount(0x69) == 1; }));
    report(0, 0, 1);
    ASSERT_EQ(table.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(table.get(), 0u);

    hal_ClosePipe(&out);
    Ovulex_DestroyLoop(loop);
    OvikUsb_Disconnect(dev);
    const std::string name = path.substr(path.rfind('\\') + 1);
    for (const char* prefix : {"MASTER_", "MUTEX_"})
        ::unlink(platform::FlockMutex::FileOf(prefix + name).c_str());
}

// The accessories' commands through the real transport: each goes out as one
// control request with its value, index and packed data; a read the device
// stalls comes back as the transport's status.
TEST_F(LibusbTransport, AccessoryCommandsGoOutAsControlRequests)
{
    HalHandle* dev = Connect();
    ASSERT_NE(dev, nullptr);
    const uint8_t settings[] = {1, 2, 3};
    const size_t before = device.VendorRequests().size(); // the connect's own
    EXPECT_EQ(RiviviClean_SetMinVoltage(dev, uint32_t(-500)), 0u);
    EXPECT_EQ(SW2TO64_SetChannels(dev, 3, settings), 0u);
    EXPECT_EQ(MultiBatteryCharger_ChannelReset(dev, 3), 0u);
    auto sent = device.VendorRequests();
    sent.erase(sent.begin(), sent.begin() + long(before));
    ASSERT_EQ(sent.size(), 3u);
    for (const auto& v : sent) {
        EXPECT_EQ(v.type, 0x40);
        EXPECT_EQ(v.request, 0x4A);
    }
    EXPECT_EQ(sent[0].value, 0x0E04);
    EXPECT_EQ(sent[0].data, (std::vector<uint8_t>{0x0C, 0xFE, 0xFF, 0xFF}));
    EXPECT_EQ(sent[1].value, 0x0304);
    EXPECT_EQ(sent[1].data, (std::vector<uint8_t>{0x21, 0x03}));
    EXPECT_EQ(sent[2].value, 0x1006);
    EXPECT_EQ(sent[2].index, 3);
    EXPECT_TRUE(sent[2].data.empty());
    uint32_t running = 7;
    EXPECT_EQ(RiviviClean_IsRunning(dev, &running), usbstatus::kLastErrorMismatch);
    EXPECT_EQ(running, 7u);
    OvikUsb_Disconnect(dev);
}

} // namespace
