// Sharing a device's status endpoint between loops and processes: master
// election, forwarding to slaves, take-over, and refusal of malformed messages.
#include "UsbSimFixture.h"

#include "usblib/StatusSharing.h"
#include "usblib/UsbStatus.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <sys/wait.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Collects what a loop delivers.
struct Sink {
    std::mutex m;
    std::vector<std::string> got;
    static void Status(void* user, const uint8_t* data, uint32_t length)
    {
        auto* s = static_cast<Sink*>(user);
        std::lock_guard<std::mutex> g(s->m);
        s->got.emplace_back(reinterpret_cast<const char*>(data), length);
    }
    bool WaitFor(const std::string& text, std::chrono::milliseconds limit = 20000ms)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            {
                std::lock_guard<std::mutex> g(m);
                for (auto& s : got)
                    if (s == text)
                        return true;
            }
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> g(m);
        return got.size();
    }
};

template <typename F>
bool Eventually(F f, std::chrono::milliseconds limit = 20000ms)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!f()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

std::vector<uint8_t> BytesOf(const std::string& s) { return {s.begin(), s.end()}; }

class StatusSharingTest : public UsbSimTest {
protected:
    void SetUp() override
    {
        UsbSimTest::SetUp();
        path = AddDevice("status");
        sim.SetInterruptEndpoint(path, 0x81);
        dev = Open(path);
        name = path.substr(path.rfind('\\') + 1);
    }
    void TearDown() override
    {
        hal_CloseDevice(&dev);
        for (const char* prefix : {"MASTER_", "MUTEX_"})
            ::unlink(platform::FlockMutex::FileOf(prefix + name).c_str());
        UsbSimTest::TearDown();
    }
    std::string path, name;
    HalHandle* dev = nullptr;
};

TEST_F(StatusSharingTest, MasterForwardsToSlaveAndSlaveTakesOverOnStop)
{
    Sink a, b;
    CUsbStatusPollLoop first, second;
    first.SetCallbacks(Sink::Status, nullptr, &a);
    second.SetCallbacks(Sink::Status, nullptr, &b);
    ASSERT_EQ(first.StartForDevice(dev, 0x81), 0);
    ASSERT_TRUE(Eventually([&] { return first.IsMaster(); }));
    EXPECT_EQ(first.StartForDevice(dev, 0x81), 1);
    ASSERT_EQ(second.StartForDevice(dev, 0x81), 0);
    ASSERT_TRUE(Eventually([&] { return first.PeerCount() == 1 && second.PeerCount() == 1; }));
    EXPECT_FALSE(second.IsMaster());

    sim.QueuePacket(path, 0x81, BytesOf("status-1"));
    EXPECT_TRUE(a.WaitFor("status-1"));
    EXPECT_TRUE(b.WaitFor("status-1"));

    first.Stop();
    ASSERT_TRUE(Eventually([&] { return second.IsMaster(); }));
    platform::MailslotWriter w; // the new master's slot is there once it says so
    EXPECT_TRUE(w.Open(CIpcMessagePipe::MailslotNameOf(name)));
    sim.QueuePacket(path, 0x81, BytesOf("status-2"));
    EXPECT_TRUE(b.WaitFor("status-2"));
    EXPECT_EQ(a.Count(), 1u);
    second.Stop();
}

TEST_F(StatusSharingTest, MalformedMessagesAreDropped)
{
    Sink a;
    CUsbStatusPollLoop loop;
    loop.SetCallbacks(Sink::Status, nullptr, &a);
    ASSERT_EQ(loop.StartForDevice(dev, 0x81), 0);
    ASSERT_TRUE(Eventually([&] { return loop.IsMaster(); }));
    platform::MailslotWriter w;
    ASSERT_TRUE(w.Open(CIpcMessagePipe::MailslotNameOf(name)));
    auto msg = [](uint8_t type, uint8_t len, size_t size = 102) {
        std::vector<uint8_t> m(size, 'x');
        m[0] = type;
        m[1] = len;
        return m;
    };
    const std::vector<std::vector<uint8_t>> bad = {
        msg('m', 4, 50),   // short
        msg('m', 4, 300),  // long: must not be read past the buffer
        msg('m', 101),     // length byte over the payload
        msg('z', 4),       // unknown type
        msg('a', 15),      // attach without a whole identifier
        msg('d', 200),
    };
    for (const auto& m : bad)
        ASSERT_TRUE(w.Write(m.data(), m.size()));
    auto good = msg('m', 2);
    good[2] = 'o';
    good[3] = 'k';
    ASSERT_TRUE(w.Write(good.data(), good.size()));
    ASSERT_TRUE(a.WaitFor("ok"));
    EXPECT_EQ(a.Count(), 1u);
    EXPECT_EQ(loop.PeerCount(), 0u);
    loop.Stop();
}

TEST_F(StatusSharingTest, StatePushExports)
{
    void* push = OvikUsbDeviceStatePush_CreateLoop();
    EXPECT_EQ(OvikUsbDeviceStatePush_StartPoll(push, dev), 0u); // no function: nothing starts
    struct Got {
        std::mutex m;
        std::vector<uint8_t> last;
    } got;
    OvikUsbDeviceStatePush_SetCallback(
        push,
        [](void* user, uint32_t length, uint8_t* data) {
            auto* g = static_cast<Got*>(user);
            std::lock_guard<std::mutex> l(g->m);
            g->last.assign(data, data + length);
        },
        &got);
    EXPECT_EQ(OvikUsbDeviceStatePush_StartPoll(push, dev), 0u);
    EXPECT_EQ(OvikUsbDeviceStatePush_StartPoll(push, dev), 1u);
    sim.QueuePacket(path, 0x81, {1, 2, 3});
    EXPECT_TRUE(Eventually([&] {
        std::lock_guard<std::mutex> l(got.m);
        return got.last == std::vector<uint8_t>{1, 2, 3};
    }));
    OvikUsbDeviceStatePush_DestroyLoop(push);
    OvikUsbDeviceStatePush_DestroyLoop(nullptr);
    ASSERT_EQ(OvikUsbDeviceStatePush_TriggerStatus(dev), 0u);
    const auto r = sim.Requests(path).back();
    EXPECT_EQ(r.setup, Setup(false, 0x4A, 0x1F00, 0));
}

// A caller that sees IsMaster() may write to the master's slot at once. Fresh
// pipes, each watched in a tight loop so that the first moment the flag shows
// is the one tried.
TEST(StatusSharingMaster, SlotExistsOnceMasterIsSeen)
{
    const std::string name = "qg-master-race-" + std::to_string(::getpid());
    int rounds = 0, refused = 0;
    const auto end = std::chrono::steady_clock::now() + 200ms;
    while (std::chrono::steady_clock::now() < end || rounds < 10) {
        CIpcMessagePipe pipe(100);
        ASSERT_EQ(pipe.Start(name), 0);
        const auto limit = std::chrono::steady_clock::now() + 20s;
        while (!pipe.IsMaster() && std::chrono::steady_clock::now() < limit)
            std::this_thread::yield();
        ASSERT_TRUE(pipe.IsMaster());
        platform::MailslotWriter w;
        if (!w.Open(CIpcMessagePipe::MailslotNameOf(name)))
            ++refused;
        ++rounds;
        pipe.Stop();
        ASSERT_FALSE(pipe.IsMaster());
    }
    for (const char* prefix : {"MASTER_", "MUTEX_"})
        ::unlink(platform::FlockMutex::FileOf(prefix + name).c_str());
    EXPECT_EQ(refused, 0) << "of " << rounds << " rounds";
}

// Two processes on one simulated device: a killed master leaves its role to the slave.
TEST(StatusSharingProcesses, KilledMasterIsReplacedBySlave)
{
    const std::string path = "\\\\?\\usb#vid_2f4e&pid_b101#fork_" + std::to_string(::getpid()) +
                             "#{5e1ec7ed-0000-4000-8000-00000000a0b1}";
    const std::string name = path.substr(path.rfind('\\') + 1);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);

    // A child process: its own driver with the device, packets tagged with `tag` every 10 ms.
    auto child = [&](char tag) -> pid_t {
        const pid_t pid = ::fork();
        if (pid != 0)
            return pid;
        ::close(report[0]);
        platform::UsbDriverSim sim;
        sim.AddDevice(platform::UsbDriverSim::MakeDevice(path, OvikVendorId, 0xB101, 0x100, "Ovik", "PLIX 3", "S"));
        sim.SetInterruptEndpoint(path, 0x81);
        hal_SetDriver(&sim);
        InterfacePath* p = hal_MakeInterfacePath(path.c_str());
        HalHandle* dev = nullptr;
        if (hal_OpenDevice(p, &dev) != 0)
            ::_exit(2);
        static int fd;
        static char me;
        fd = report[1];
        me = tag;
        CUsbStatusPollLoop* loop = new CUsbStatusPollLoop();
        loop->SetCallbacks(
            [](void*, const uint8_t* data, uint32_t length) {
                char line[8] = {me, ':', length ? char(data[0]) : '?', '\n'};
                (void)!::write(fd, line, 4);
            },
            nullptr, nullptr);
        loop->StartForDevice(dev, 0x81);
        bool told = false;
        for (int n = 0;; ++n) {
            if (loop->IsMaster() && !told) {
                const char line[4] = {me, ':', 'M', '\n'};
                (void)!::write(fd, line, 4);
                told = true;
            }
            sim.QueuePacket(path, 0x81, {uint8_t(tag)});
            std::this_thread::sleep_for(10ms);
        }
    };
    std::string seen;
    auto waitLine = [&](const std::string& line) {
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < end) {
            pollfd pfd{report[0], POLLIN, 0};
            if (::poll(&pfd, 1, 100) > 0) {
                char buf[256];
                const ssize_t n = ::read(report[0], buf, sizeof buf);
                if (n > 0)
                    seen.append(buf, size_t(n));
            }
            const size_t at = seen.find(line);
            if (at != std::string::npos) {
                seen.erase(0, at + line.size());
                return true;
            }
        }
        return false;
    };

    const pid_t a = child('A');
    ASSERT_TRUE(waitLine("A:M\n"));
    const pid_t b = child('B');
    const bool slaveGotMasterPackets = waitLine("B:A\n");
    ::kill(a, SIGKILL);
    ::waitpid(a, nullptr, 0);
    const bool tookOver = waitLine("B:M\n") && waitLine("B:B\n");
    ::kill(b, SIGKILL);
    ::waitpid(b, nullptr, 0);
    ::close(report[0]);
    ::close(report[1]);
    for (const char* prefix : {"MASTER_", "MUTEX_", "OVIK_USB_Request_"})
        ::unlink(platform::FlockMutex::FileOf(prefix + name).c_str());
    EXPECT_TRUE(slaveGotMasterPackets);
    EXPECT_TRUE(tookOver);
}

} // namespace
