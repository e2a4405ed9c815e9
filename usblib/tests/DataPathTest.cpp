// The isochronous read loop over the simulated driver: packet delivery and
// rejection, the message queue, time-outs, unplugging, stopping from any thread.
#include "UsbStreamFixture.h"

#include "usblib/ChannelBlock.h"
#include "usblib/DataPath.h"
#include "usblib/UsbBytes.h"
#include "usblib/UsbStatus.h"

#include <atomic>
#include <thread>

namespace {

// Each good packet carries its 32-bit packet number.
void Numbered(uint8_t, uint64_t packet, uint8_t* data, uint32_t, uint32_t* length, uint32_t* status)
{
    usbbytes::Put32(data, uint32_t(packet));
    *length = 4;
    *status = 0;
}

// Packets a second for the tests that need a running stream, not a fast one: at a tenth of the
// full rate the channel thread may fall 30 buffers (300 ms) behind before the ring overflows,
// which a loaded test machine needs; the device itself rightly overflows when its consumer
// stalls longer.
constexpr double kRelaxedRate = 1600;

struct Counters {
    std::atomic<uint32_t> dataNext{0}, channelNext{0};
    std::atomic<bool> dataInOrder{true}, channelInOrder{true};
    std::atomic<int> finalCalls{0};
    std::atomic<bool> channelEndedBeforeFinal{false};
};

class DataPath : public StreamSimTest {
protected:
    void SetUp() override
    {
        StreamSimTest::SetUp();
        path = AddStreamingDevice("dp");
        dev = Open(path);
        settings.outstanding = 30;
        settings.buffers = 60;
        settings.packetsPerBuffer = 16; // 1 ms per read at 16000 packets a second
        settings.message = MessageLog::Handler;
        settings.user = &log;
        settings.gone = [](void* user) { static_cast<MessageLog*>(user)->Add("gone", -1); };
    }
    void TearDown() override
    {
        hal_StopReadLoop(&loop);
        hal_CloseDevice(&dev);
        StreamSimTest::TearDown();
    }
    bool Gone() { return log.WaitForCode(-1); }

    std::string path;
    HalHandle* dev = nullptr;
    HalReadLoop* loop = nullptr;
    HalReadLoopSettings settings;
    MessageLog log;
};

TEST_F(DataPath, EveryPacketReachesBothHandlersInOrderAcrossManyWraps)
{
    static Counters c;
    c.dataNext = 0;
    c.channelNext = 0;
    c.dataInOrder = true;
    c.channelInOrder = true;
    sim.SetIsoSource(path, Numbered, kRelaxedRate);
    settings.channelMode = true;
    settings.data = [](void*, uint8_t* data, uint32_t length) {
        if (length != 4 || usbbytes::Le32(data) != c.dataNext++)
            c.dataInOrder = false;
    };
    settings.channel = [](void*, uint8_t* data, uint16_t length) -> uint32_t {
        if (length != 4 || usbbytes::Le32(data) != c.channelNext++)
            c.channelInOrder = false;
        return 0;
    };
    ASSERT_EQ(hal_StartReadLoop(dev, 0x82, &loop, settings), 0u);
    // 60 buffers of 16 packets: 3000 packets wrap the ring three times.
    EXPECT_TRUE(Eventually([] { return c.channelNext.load() > 3000; }, 20000));
    EXPECT_EQ(hal_GetLoopReadStatus(loop), usbstatus::kPending);
    EXPECT_GE(hal_GetLoopFillLevel(loop), 0);
    EXPECT_EQ(hal_StopReadLoop(&loop), 0u);
    EXPECT_EQ(loop, nullptr);
    EXPECT_TRUE(Gone());
    EXPECT_TRUE(c.dataInOrder);
    EXPECT_TRUE(c.channelInOrder);
    // The channel thread got every packet the data handler got.
    EXPECT_EQ(c.channelNext.load(), c.dataNext.load());
    EXPECT_TRUE(log.Codes(512).empty());
}

TEST_F(DataPath, PacketStatusesDecideWhatIsDelivered)
{
    static std::vector<uint32_t> delivered, fed;
    static std::mutex m;
    delivered.clear();
    fed.clear();
    // Every four packets: good, good with a stack status, bad, empty.
    sim.SetIsoSource(path, [](uint8_t, uint64_t packet, uint8_t* data, uint32_t, uint32_t* length, uint32_t* status) {
        usbbytes::Put32(data, uint32_t(packet));
        const uint32_t statuses[4] = {0, 0xC0030000, 0xC0000004, 0};
        *status = statuses[packet % 4];
        *length = packet % 4 == 3 ? 0 : 4;
    }, kRelaxedRate);
    settings.channelMode = true;
    settings.data = [](void*, uint8_t* data, uint32_t length) {
        std::lock_guard<std::mutex> g(m);
        delivered.push_back(length ? usbbytes::Le32(data) : 0xFFFFFFFF);
    };
    settings.channel = [](void*, uint8_t* data, uint16_t) -> uint32_t {
        std::lock_guard<std::mutex> g(m);
        fed.push_back(usbbytes::Le32(data));
        return 0;
    };
    ASSERT_EQ(hal_StartReadLoop(dev, 0x82, &loop, settings), 0u);
    ASSERT_TRUE(log.WaitForCode(1));
    EXPECT_EQ(hal_StopReadLoop(&loop), 0u);
    std::lock_guard<std::mutex> g(m);
    ASSERT_GE(delivered.size(), 3u);
    EXPECT_EQ(std::vector<uint32_t>(delivered.begin(), delivered.begin() + 3),
              (std::vector<uint32_t>{0, 1, 0xFFFFFFFF})); // packet 2 rejected, 3 empty
    ASSERT_GE(fed.size(), 2u);
    EXPECT_EQ(std::vector<uint32_t>(fed.begin(), fed.begin() + 2), (std::vector<uint32_t>{0, 1}));
    const auto acks = log.Codes(1);
    ASSERT_FALSE(acks.empty());
    EXPECT_EQ(acks[0].text.rfind("usbACK: 0 iPacket: 2 ErrorCount: 8 Status: c0000004 Length: 4 Text: ", 0), 0u)
        << acks[0].text;
}

TEST_F(DataPath, StartRefusals)
{
    auto old = platform::UsbDriverSim::MakeDevice(PathFor("old"), OvikVendorId, 0xB101, 0x100, "Ovik", "X", "S9");
    platform::UsbDriverSim::SetIsoEndpoints(old, {0x82}, 0x400, 0x400);
    old.driverMajor = 3;
    old.driverMinor = 17;
    sim.AddDevice(old);
    HalHandle* oldDev = Open(old.path);
    EXPECT_EQ(hal_StartReadLoop(oldDev, 0x82, &loop, settings), 0xE01F0005u);
    EXPECT_EQ(loop, nullptr);
    EXPECT_EQ(hal_StartReadLoop(dev, 0x86, &loop, settings), uint32_t(platform::kErrFileNotFound)); // no such pipe
    settings.outstanding = 60;
    EXPECT_EQ(hal_StartReadLoop(dev, 0x82, &loop, settings), usbstatus::kInvalidParameter);
    EXPECT_EQ(log.Codes(-1).size(), 3u); // every start said when it was done with the handlers
    hal_CloseDevice(&oldDev);
    EXPECT_EQ(hal_StopReadLoop(&loop), 0u); // an empty slot
}

TEST_F(DataPath, ReadTimeOutEndsTheReadThread)
{
    sim.SetIsoSource(path, Numbered);
    sim.HoldIsoReads(path, true);
    settings.timeoutMs = 30;
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(hal_StartReadLoop(dev, 0x82, &loop, settings), 0u);
    ASSERT_TRUE(log.WaitForCode(512));
    EXPECT_EQ(log.Codes(512)[0].text, "WaitIO: Request timeout (Status: e01f0007 Index: 0 Bytes: 0)");
    EXPECT_TRUE(Eventually([&] { return hal_GetLoopReadStatus(loop) == usbstatus::kTimeout; }));
    // The outstanding reads were cancelled, not waited for one time-out each.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(600));
    EXPECT_EQ(hal_StopReadLoop(&loop), 0u);
    EXPECT_TRUE(Gone());
}

TEST_F(DataPath, UnpluggedDeviceEndsTheStreamWithAMessage)
{
    sim.SetIsoSource(path, Numbered, 16000);
    settings.channelMode = true;
    settings.channel = [](void*, uint8_t*, uint16_t) -> uint32_t { return 0; };
    ASSERT_EQ(hal_StartReadLoop(dev, 0x82, &loop, settings), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    sim.Unplug(path);
    ASSERT_TRUE(log.WaitForCode(512));
    EXPECT_EQ(log.Codes(512)[0].text.rfind("ReadPipe: Device has been removed (Status: e01f0008 Index: ", 0), 0u);
    EXPECT_TRUE(Eventually([&] { return hal_GetLoopReadStatus(loop) == usbstatus::kRemoved; }));
    EXPECT_EQ(hal_StopReadLoop(&loop), 0u);
    EXPECT_TRUE(Gone());
}

TEST_F(DataPath, MessageQueueDropsWhatDoesNotFit)
{
    static std::atomic<bool> release{false};
    release = false;
    sim.SetIsoSource(path, Numbered);
    sim.HoldIsoReads(path, true);
    settings.timeoutMs = 60000;
    settings.message = [](void* user, const char* text, int code) {
        static_cast<MessageLog*>(user)->Add(text, code);
        if (std::string(text) == "first")
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    ASSERT_EQ(hal_StartReadLoop(dev, 0x82, &loop, settings), 0u);
    hal_PostLoopMessage(loop, "first", 7);
    ASSERT_TRUE(log.WaitFor([](const LoopMessage& m) { return m.text == "first"; }));
    // The read index stays at the first entry while its handler runs: 18 more fit.
    for (int i = 1; i <= 20; ++i)
        hal_PostLoopMessage(loop, ("m" + std::to_string(i)).c_str(), 7);
    release = true;
    ASSERT_TRUE(log.WaitFor([](const LoopMessage& m) { return m.text.rfind("m18", 0) == 0; }));
    sim.HoldIsoReads(path, false);
    EXPECT_EQ(hal_StopReadLoop(&loop), 0u);
    const auto got = log.Codes(7);
    ASSERT_EQ(got.size(), 18u); // first, m1 .. m17
    EXPECT_EQ(got.back().text, "m17");
    const auto full = log.Codes(7 | 0x100);
    ASSERT_EQ(full.size(), 1u);
    EXPECT_EQ(full[0].text, "m18 / Error Queue Full");
    hal_PostLoopMessage(nullptr, "nobody", 1); // nothing happens
}

TEST_F(DataPath, ChannelThreadThatFallsBehindEndsTheReadThread)
{
    sim.SetIsoSource(path, Numbered);
    settings.channelMode = true;
    settings.channel = [](void*, uint8_t*, uint16_t) -> uint32_t { return 1; }; // never takes the packet
    ASSERT_EQ(hal_StartReadLoop(dev, 0x82, &loop, settings), 0u);
    ASSERT_TRUE(log.WaitFor([](const LoopMessage& m) { return m.text == "Channel Buffer Overflow!"; }));
    EXPECT_TRUE(Eventually([&] { return hal_GetLoopReadStatus(loop) == usbstatus::kOutOfMemory; }));
    EXPECT_EQ(hal_StopReadLoop(&loop), 0u);
}

// A stop called from inside each of the loop's handlers frees nothing under a
// running thread; the record goes when the last thread has left it.
enum class From { Data, Channel, Buffer, Message };

class DataPathStopFrom : public DataPath, public ::testing::WithParamInterface<From> {};

TEST_P(DataPathStopFrom, Handler)
{
    static HalReadLoop** slot;
    static std::atomic<int> stops;
    static std::atomic<uint32_t> result;
    slot = &loop;
    stops = 0;
    result = 1;
    sim.SetIsoSource(path, Numbered, kRelaxedRate);
    settings.channelMode = true;
    settings.channel = [](void*, uint8_t*, uint16_t) -> uint32_t { return 0; };
    settings.buffer = [](void*, int) {};
    switch (GetParam()) {
    case From::Data:
        settings.data = [](void*, uint8_t* d, uint32_t) {
            if (usbbytes::Le32(d) == 50 && stops++ == 0)
                result = hal_StopReadLoop(slot);
        };
        break;
    case From::Channel:
        settings.channel = [](void*, uint8_t* d, uint16_t) -> uint32_t {
            if (usbbytes::Le32(d) == 50 && stops++ == 0)
                result = hal_StopReadLoop(slot);
            return 0;
        };
        break;
    case From::Buffer:
        settings.buffer = [](void*, int) {
            if (stops++ == 0)
                result = hal_StopReadLoop(slot);
        };
        break;
    case From::Message:
        settings.message = [](void* user, const char* text, int code) {
            static_cast<MessageLog*>(user)->Add(text, code);
            if (code == 9 && stops++ == 0)
                result = hal_StopReadLoop(slot);
        };
        break;
    }
    ASSERT_EQ(hal_StartReadLoop(dev, 0x82, &loop, settings), 0u);
    HalReadLoop* running = loop;
    if (GetParam() == From::Message)
        hal_PostLoopMessage(running, "stop now", 9);
    ASSERT_TRUE(Gone());
    EXPECT_EQ(result.load(), 0u);
    EXPECT_EQ(loop, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Threads, DataPathStopFrom,
                         ::testing::Values(From::Data, From::Channel, From::Buffer, From::Message));

TEST_F(DataPath, StopFromOutsideEndsWithTheFinalBufferCall)
{
    static Counters c;
    c.finalCalls = 0;
    c.channelNext = 0;
    static std::atomic<bool> channelDone{false};
    channelDone = false;
    sim.SetIsoSource(path, Numbered, 16000);
    settings.channelMode = true;
    settings.channel = [](void*, uint8_t*, uint16_t) -> uint32_t {
        ++c.channelNext;
        std::this_thread::sleep_for(std::chrono::microseconds(200)); // a consumer that is behind
        return 0;
    };
    settings.buffer = [](void*, int final) {
        if (final)
            ++c.finalCalls;
    };
    ASSERT_EQ(hal_StartReadLoop(dev, 0x82, &loop, settings), 0u);
    ASSERT_TRUE(Eventually([] { return c.channelNext.load() > 50; }));
    EXPECT_EQ(hal_StopReadLoop(&loop), 0u);
    EXPECT_EQ(c.finalCalls.load(), 1);
    EXPECT_TRUE(Gone()); // freed by the stop itself, before it returned
}

} // namespace

namespace {

// A handler that does not return in time: the stop reports it and leaves the
// record to the loop's threads, which free it when they are done.
TEST_F(DataPath, StopThatCannotWaitKeepsTheRecordForTheLastThread)
{
    static std::atomic<bool> inside{false}, release{false};
    inside = false;
    release = false;
    sim.SetIsoSource(path, Numbered, 16000);
    settings.channelMode = true;
    settings.channel = [](void*, uint8_t*, uint16_t) -> uint32_t {
        inside = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 0;
    };
    ASSERT_EQ(hal_StartReadLoop(dev, 0x82, &loop, settings), 0u);
    ASSERT_TRUE(Eventually([] { return inside.load(); }));
    const int previous = hal_SetLoopStopWait(5);
    EXPECT_EQ(hal_StopReadLoop(&loop), usbstatus::kTimeout);
    hal_SetLoopStopWait(previous);
    EXPECT_EQ(loop, nullptr);
    EXPECT_TRUE(log.Codes(-1).empty()); // still in use
    release = true;
    EXPECT_TRUE(Gone());
}

} // namespace

namespace {

// The same through the block object: its stop reports the time-out and its
// destruction waits for the loop's last thread.
TEST_F(DataPath, BlockOutlivesALoopThatCouldNotBeWaitedFor)
{
    static std::atomic<bool> inside{false}, release{false};
    inside = false;
    release = false;
    sim.SetIsoSource(path, Numbered, 16000);
    void* block = DacqCreate();
    DacqInit(
        block, nullptr, nullptr,
        [](void*, unsigned char*, unsigned int) {
            inside = true;
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        nullptr);
    ASSERT_EQ(DacqStartLoop(block, dev, -1, -1, -1, 16, 0), 0u);
    ASSERT_TRUE(Eventually([] { return inside.load(); }));
    const int previous = hal_SetLoopStopWait(5);
    EXPECT_EQ(DacqStopLoop(block, dev), usbstatus::kTimeout);
    hal_SetLoopStopWait(previous);
    EXPECT_EQ(DacqStartLoop(block, dev, -1, -1, -1, 16, 0), usbstatus::kInvalidParameter); // still busy
    EXPECT_EQ(DacqDestroy(block), 0u);
    EXPECT_EQ(CBlock_Init(block, 4), usbstatus::kBadArgument); // gone for the caller at once
    release = true;
    // The read thread leaves the block; the device may then close.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

} // namespace
