/*
 * Drives vendor control requests through the simulated USB driver and checks three things: the
 * setup bytes that go out, the status the caller gets back, and the lock held around a request.
 * The tests script answers and stalls on the fixture's sim per device path, then count and compare
 * what it logged. Opening a handle can itself send a query, so tests that count requests clear the
 * log after Open. Two tests fork to exercise the lock between processes; there the child ends by
 * _exit or a signal and never runs the fixture's teardown.
 */
#include "UsbSimFixture.h"

#include "usblib/UsbStatus.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>

namespace {

using VendorRequests = UsbSimTest;

TEST_F(VendorRequests, SetupBytesInBothDirections)
{
    const std::string path = AddDevice("setup");
    HalHandle* dev = Open(path);
    sim.ClearRequests(path);
    // The answer is keyed by request, value and index together, so it also shows that all three
    // reached the device unchanged.
    sim.SetAnswer(path, 0x43, 0x1234, 0xBEEF, {1, 2, 3, 4});
    uint8_t in[4] = {};
    uint32_t n = 0;
    ASSERT_EQ(hal_VendorRequestIn(dev, 0x43, 0x1234, 0xBEEF, in, 4, &n), 0u);
    EXPECT_EQ(n, 4u);
    const uint8_t out[3] = {9, 8, 7};
    ASSERT_EQ(hal_VendorRequestOut(dev, 0x29, 0xA5C3, 0x0102, out, 3), 0u);
    ASSERT_EQ(hal_VendorRequestOut(dev, 0x62, 0, 7, nullptr, 0), 0u); // no data stage

    const auto log = sim.Requests(path);
    ASSERT_EQ(log.size(), 3u);
    // Byte 2 carries the direction, 0x82 for IN and 0x02 for OUT. Byte 4 is the request, bytes 5
    // and 6 the value and 7 and 8 the index, low byte first: 0x1234 becomes 0x34, 0x12.
    EXPECT_EQ(log[0].setup, (std::array<uint8_t, 9>{0, 0, 0x82, 0, 0x43, 0x34, 0x12, 0xEF, 0xBE}));
    EXPECT_EQ(log[0].length, 4u);
    EXPECT_EQ(log[1].setup, (std::array<uint8_t, 9>{0, 0, 0x02, 0, 0x29, 0xC3, 0xA5, 0x02, 0x01}));
    EXPECT_EQ(log[1].data, std::vector<uint8_t>({9, 8, 7}));
    EXPECT_EQ(log[2].length, 0u);
    hal_CloseDevice(&dev);
}

TEST_F(VendorRequests, BufferAndLengthMustComeTogether)
{
    const std::string path = AddDevice("buflen");
    HalHandle* dev = Open(path);
    sim.ClearRequests(path);
    uint8_t buf[4];
    uint32_t n;
    // A null buffer with a length and a buffer with length 0 are both refused. The empty log below
    // shows that the refusal comes before anything is sent.
    EXPECT_EQ(hal_VendorRequestIn(dev, 0x40, 0, 0, nullptr, 4, &n), usbstatus::kInvalidParameter);
    EXPECT_EQ(hal_VendorRequestIn(dev, 0x40, 0, 0, buf, 0, &n), usbstatus::kInvalidParameter);
    EXPECT_EQ(hal_VendorRequestOut(dev, 0x40, 0, 0, nullptr, 4), usbstatus::kInvalidParameter);
    EXPECT_TRUE(sim.Requests(path).empty());
    // The lock was released each time.
    EXPECT_EQ(hal_LockRequestMutex(dev), 0u);
    hal_UnlockRequestMutex(dev);
    hal_CloseDevice(&dev);
}

// Status refinement: what a stall or a silent OUT failure turns into.
struct Refine {
    const char* name;
    // Read by the library while opening. 0xDEADBEEF counts as no answer and leaves the handle's
    // word at 0.
    uint32_t cannotStall;  // the device's cannot-stall word
    bool in;
    bool stall;            // the device stalls the request
    bool queryFails;       // the last-error query stalls too
    // The word the last-error query returns; when it is nonzero after a stall it becomes the
    // status of the call.
    uint32_t lastError;
    uint32_t expected;
    size_t requests;       // requests the device saw (the query included)
};

class Refinement : public UsbSimTest, public ::testing::WithParamInterface<Refine> {};

TEST_P(Refinement, ReportsTheDevicesReason)
{
    const Refine& c = GetParam();
    const std::string path = AddDevice("refine");
    // Has to be set before Open, because the handle keeps the word it read at that time.
    sim.SetQuery(path, 0x304, 0, c.cannotStall);
    HalHandle* dev = Open(path);
    EXPECT_EQ(dev->cannotStall, c.cannotStall == 0xDEADBEEF ? 0u : c.cannotStall);
    sim.ClearRequests(path);
    sim.SetAnswer(path, 0x55, 0, 0, {5, 6, 7, 8});
    sim.SetStall(path, 0x55, 0, c.stall);
    // Request 0x4E with value 0x301 is the last-error query; the cannot-stall query uses value
    // 0x304 of the same request.
    sim.SetStall(path, 0x4E, 0x301, c.queryFails);
    sim.SetLastUsbError(path, c.lastError);
    uint8_t buf[4] = {1, 2, 3, 4};
    uint32_t n;
    const uint32_t st = c.in ? hal_VendorRequestIn(dev, 0x55, 0, 0, buf, 4, &n)
                             : hal_VendorRequestOut(dev, 0x55, 0, 0, buf, 4);
    EXPECT_EQ(st, c.expected) << c.name;
    EXPECT_EQ(sim.Requests(path).size(), c.requests) << c.name;
    hal_CloseDevice(&dev);
}

// A stall costs a second request, the last-error query. Its word becomes the status, a word of 0
// gives 0xE01F0022, and a failing query gives 0xE0100004. Without a stall the query follows only
// an OUT request to a device whose cannot-stall word is 1, since such a device has no other way to
// report a rejection. There a word of 0 means success.
const Refine kRefine[] = {
    {"stall, no error", 0, true, true, false, 0, 0xE01F0022, 2},
    {"stall, device reason", 0, true, true, false, 0xA0110001, 0xA0110001, 2},
    {"stall, query fails", 0, false, true, true, 0, 0xE0100004, 2},
    {"IN success: no query", 1, true, false, false, 0xA0110001, 0, 1},
    {"OUT success, stalling device: no query", 0, false, false, false, 0xA0110001, 0, 1},
    {"OUT to cannot-stall device, rejected", 1, false, false, false, 0xA0110014, 0xA0110014, 2},
    {"OUT to cannot-stall device, accepted", 1, false, false, false, 0, 0, 2},
    {"OUT to cannot-stall device, query fails", 1, false, false, true, 0, 0xE0100004, 2},
    {"unknown query answer", 0xDEADBEEF, false, false, false, 5, 0, 1},
};

INSTANTIATE_TEST_SUITE_P(Cases, Refinement, ::testing::ValuesIn(kRefine));

TEST_F(VendorRequests, OtherVendorsNeverGetTheCannotStallQuery)
{
    const std::string path = AddDevice("foreign", 0x1234, 0x5678);
    // Scripted to answer 1, so the zeros below can only mean that the device was not asked. The
    // log is not cleared after Open, which makes the final check cover opening as well.
    sim.SetQuery(path, 0x304, 0, 1);
    HalHandle* dev = Open(path);
    EXPECT_EQ(dev->cannotStall, 0u);
    uint32_t word = 7;
    EXPECT_EQ(hal_GetCannotStallOutRequests(dev, &word), 0u);
    EXPECT_EQ(word, 0u);
    EXPECT_TRUE(sim.Requests(path).empty());
    hal_CloseDevice(&dev);
}

TEST_F(VendorRequests, LockTimeoutSendsNothing)
{
    const std::string path = AddDevice("timeout");
    HalHandle* a = Open(path);
    HalHandle* b = Open(path); // a second handle of the same device shares its lock
    sim.ClearRequests(path);
    // The timeout is set without a handle and so outlives this test's devices; the old value is
    // put back at the end for the tests that follow.
    const uint32_t old = hal_SetRequestLockTimeout(50);
    ASSERT_EQ(hal_LockRequestMutex(a), 0u);
    uint8_t buf[4];
    uint32_t n;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(hal_VendorRequestIn(b, 0x40, 0, 0, buf, 4, &n), usbstatus::kMutexTimeout);
    // 5 ms below the timeout that was set, which leaves room for timer granularity.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(45));
    uint32_t word;
    EXPECT_EQ(hal_GetCannotStallOutRequests(b, &word), usbstatus::kMutexTimeout);
    EXPECT_TRUE(sim.Requests(path).empty());
    // Another thread of this process waits for the holder too.
    std::thread t([&] { EXPECT_EQ(hal_VendorRequestIn(a, 0x40, 0, 0, buf, 4, &n), usbstatus::kMutexTimeout); });
    // Join before unlocking: if the lock were released first, the thread could get it and its
    // timeout check would fail.
    t.join();
    hal_UnlockRequestMutex(a);
    // Only the lock matters here, so any status other than the timeout will do.
    EXPECT_NE(hal_VendorRequestIn(b, 0x40, 0, 0, buf, 4, &n), usbstatus::kMutexTimeout);
    hal_SetRequestLockTimeout(old);
    hal_CloseDevice(&a);
    hal_CloseDevice(&b);
}

// Appends one line to a file shared by the processes of a test.
void Mark(const std::string& file, const std::string& text)
{
    // O_APPEND puts each write at the current end of the file, so two processes do not overwrite
    // each other's marks. The line goes out in a single write to keep it in one piece.
    int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    const std::string line = text + "\n";
    ASSERT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    ::close(fd);
}

TEST_F(VendorRequests, TwoProcessesAlternateUnderTheLock)
{
    const std::string path = AddDevice("twoproc");
    // Named before the fork, so getpid gives parent and child the same file.
    const std::string trace = platform::FlockMutex::LockDirectory() + "/ovikusb-trace-" + std::to_string(getpid());
    ::unlink(trace.c_str());
    // Each request is "inside the device" between its begin and end marks; a
    // second process entering meanwhile would interleave the marks.
    auto run = [&](char who) {
        // Runs after the fork, so each process installs a handler that tags the marks with its own
        // letter.
        sim.SetVendorHandler(path, [&, who](const platform::UsbDriverSim::Request& r, uint8_t* data, uint32_t* n)
                                       -> std::optional<uint32_t> {
            if (r.setup[4] == 0x4E && r.setup[5] == 0x04)
                return std::nullopt; // the cannot-stall query at open
            if (r.setup[4] != 0x4E) {
                Mark(trace, std::string("B") + who);
                // Widens the time between the two marks, so that a missing lock would show as an
                // overlap.
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                Mark(trace, std::string("E") + who);
                return std::nullopt;
            }
            // The last-error query answers the error of this process's own request.
            data[0] = static_cast<uint8_t>(who);
            // The word is sent low byte first: 'c' gives 0x63, 0, 0, 0 and so the status 0x63,
            // which the loop below compares with who.
            data[1] = data[2] = data[3] = 0;
            *n = 4;
            return 0u;
        });
        // Each 0x70 request stalls, so its status comes from the last-error query that follows it.
        sim.SetStall(path, 0x70, 0, true);
        HalHandle* dev = Open(path);
        bool ownAnswers = true;
        for (int i = 0; i < 15; ++i) {
            uint8_t buf[4];
            uint32_t n;
            const uint32_t st = hal_VendorRequestIn(dev, 0x70, 0, 0, buf, 4, &n);
            ownAnswers = ownAnswers && st == static_cast<uint32_t>(who);
        }
        hal_CloseDevice(&dev);
        return ownAnswers;
    };
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, so test reporting and the fixture's teardown stay with the
    // parent. Its result travels in the exit code.
    if (child == 0)
        _exit(run('c') ? 0 : 3);
    EXPECT_TRUE(run('p'));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child saw another process's answer";

    std::ifstream f(trace);
    std::vector<std::string> marks;
    for (std::string line; std::getline(f, line);)
        marks.push_back(line);
    ::unlink(trace.c_str());
    // Two processes, 15 requests each, two marks per request.
    ASSERT_EQ(marks.size(), 60u);
    int switches = 0;
    for (size_t i = 0; i < marks.size(); i += 2) {
        ASSERT_EQ(marks[i][0], 'B') << i;
        // With the lock held a begin mark is followed directly by its own end mark: "Bc" by "Ec".
        // "Bc" followed by "Bp" would be an overlap.
        ASSERT_EQ(marks[i + 1], "E" + marks[i].substr(1)) << "requests of two processes overlapped at " << i;
        if (i > 0 && marks[i] != marks[i - 2])
            ++switches;
    }
    EXPECT_GE(switches, 1); // both got turns
}

TEST_F(VendorRequests, AKilledHolderDoesNotBlockTheNext)
{
    const std::string path = AddDevice("killed");
    HalHandle* dev = Open(path); // opening takes the lock briefly: do it before the child holds it
    // The pipe tells the parent when the child has the lock; without it the parent could try first
    // and succeed.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        HalHandle* own = Open(path);
        if (!own || hal_LockRequestMutex(own) != 0)
            _exit(3);
        char c = 'x';
        (void)!write(ready[1], &c, 1);
        for (;;)
            pause(); // holds the lock until killed
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    const uint32_t old = hal_SetRequestLockTimeout(50);
    EXPECT_EQ(hal_LockRequestMutex(dev), usbstatus::kMutexTimeout); // the child holds it
    hal_SetRequestLockTimeout(old);
    kill(child, SIGKILL);
    int status;
    // Reaping the child makes sure it is really gone, and its lock with it, before the next
    // request is tried.
    waitpid(child, &status, 0);
    close(ready[0]);
    close(ready[1]);
    uint8_t buf[4];
    uint32_t n;
    EXPECT_EQ(hal_VendorRequestIn(dev, 0x64, 0x22, 0, buf, 4, &n), 0u);
    hal_CloseDevice(&dev);
}

TEST(RequestLockFile, NameCannotLeaveTheLockFolder)
{
    const std::string dir = platform::FlockMutex::LockDirectory() + "/";
    for (const char* name : {"../../etc/passwd", "OVIK_USB_Request_a/b", "..", ""}) {
        const std::string file = platform::FlockMutex::FileOf(name);
        // rfind from position 0 can match only at the start, so this tests for the folder as a
        // prefix. The next two checks rule out a further folder level and names such as "." or
        // "..".
        EXPECT_EQ(file.rfind(dir, 0), 0u) << name;
        EXPECT_EQ(file.find('/', dir.size()), std::string::npos) << name;
        EXPECT_NE(file[dir.size()], '.') << name;
    }
}

} // namespace
