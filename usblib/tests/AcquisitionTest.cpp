// The acquisition class over a simulated streaming device: long runs without
// loss, frame-counter gaps, slow consumers, the start and stop sequence, the
// stream's endpoint and alternate setting, the recording file, the selections.
#include "UsbStreamFixture.h"

#include "usblib/ChannelBlock.h"
#include "usblib/OvikUsbDacq.h"
#include "usblib/UsbEnum.h"
#include "usblib/UsbStatus.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <tuple>
#include <unistd.h>

namespace {

// The device side: frames of `words` 16-bit words, `words - 2` samples then the
// 16-bit counter marker {0xFEEF, counter}, cut into packets of `bytesPerPacket`.
struct FrameDevice {
    uint32_t words = 4;
    uint64_t frames = 0;          // frames to send; then empty packets
    uint32_t bytesPerPacket = 80;
    uint64_t skipFrom = UINT64_MAX; // the counter jumps by one from this frame on
    std::atomic<uint64_t> byte{0};
    std::atomic<uint64_t> packets{0};
    std::vector<uint8_t> sent;    // the raw stream, when kept
    bool keep = false;

    static uint16_t Sample(uint64_t frame, uint32_t ch) { return uint16_t(frame * 3 + ch * 11); }
    uint16_t WordAt(uint64_t frame, uint32_t w) const
    {
        if (w < words - 2)
            return Sample(frame, w);
        if (w == words - 2)
            return 0xFEEF;
        return uint16_t(frame + (frame >= skipFrom ? 1 : 0));
    }
    platform::UsbDriverSim::IsoSource Source()
    {
        return [this](uint8_t, uint64_t, uint8_t* data, uint32_t cap, uint32_t* len, uint32_t* st) {
            ++packets;
            const uint64_t end = frames * words * 2;
            uint64_t at = byte;
            const uint32_t n = uint32_t(std::min<uint64_t>({bytesPerPacket, cap, end - std::min(end, at)}));
            for (uint32_t i = 0; i < n; ++i, ++at) {
                const uint64_t frame = at / (words * 2);
                const uint16_t w = WordAt(frame, uint32_t(at % (words * 2)) / 2);
                data[i] = uint8_t(at % 2 ? w >> 8 : w);
            }
            if (keep)
                sent.insert(sent.end(), data, data + n);
            byte = at;
            *len = n;
            *st = 0;
        };
    }
};

// Reads every block whenever the threshold handler is called and checks that
// channel `block` of frame k holds Sample(k, channel).
struct Consumer {
    COvikUsbDacq* dacq = nullptr;
    std::vector<int> channelOfBlock;
    std::vector<uint64_t> next;
    std::atomic<bool> inOrder{true};
    std::atomic<uint64_t> least{0};
    bool read = true;

    static void OnThreshold(void* user, int block, unsigned int)
    {
        auto* c = static_cast<Consumer*>(user);
        if (!c->read)
            return;
        std::vector<short> buf(4096);
        for (size_t b = 0; b < c->next.size(); ++b) {
            if (block >= 0 && size_t(block) != b)
                continue;
            unsigned got = 0;
            do {
                c->dacq->ChannelBlock_ReadFramesI16(int(b), buf.data(), unsigned(buf.size()), got);
                for (unsigned i = 0; i < got; ++i)
                    if (uint16_t(buf[i]) != FrameDevice::Sample(c->next[b]++, uint32_t(c->channelOfBlock[b])))
                        c->inOrder = false;
            } while (got);
        }
        c->least = *std::min_element(c->next.begin(), c->next.end());
    }
};

struct TestDacq : COvikUsbDacq {
    HalHandle* Handle() const { return static_cast<HalHandle*>(GetDeviceHandle()); }
};

// How many times real time the simulated device's clock runs in the long run
// (instrumented builds convert more slowly). With the consumer's queue below this
// leaves it seconds of slack, and the channel ring (370 reads of 128 packets) above
// one second, so a loaded test machine does not overflow either.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double kLongRunSpeedup = 30;
#else
constexpr double kLongRunSpeedup = 40;
#endif

class Acquisition : public StreamSimTest {
protected:
    void Connect(COvikUsb& dev) { ASSERT_EQ(dev.Connect(), 0u); }
    MessageLog log;
};

TEST_F(Acquisition, TenMinutesOfSimulatedDataArriveWithoutLoss)
{
    // A full-speed device: one 1 ms packet of 10 frames (2 samples + marker), 10 kHz.
    const std::string path = AddStreamingDevice("long", {0x82}, 1);
    FrameDevice device;
    device.frames = 10ull * 60 * 10000;
    sim.SetIsoSource(path, device.Source(), 1000.0 * kLongRunSpeedup);
    COvikUsbDacq dacq;
    Connect(dacq);
    Consumer consumer;
    consumer.dacq = &dacq;
    consumer.channelOfBlock = {0, 1};
    consumer.next = {0, 0};
    dacq.Init(Consumer::OnThreshold, nullptr, [](void* user, const char* text, int code) {
        if (code != 1) // the priority message of an unprivileged process
            std::fprintf(stderr, "message %d: %s\n", code, text), static_cast<Consumer*>(user)->inOrder = false;
    }, &consumer);
    dacq.SetSelectedChannels(std::deque<bool>{true, true, false, false}, 3000000, 1000, SampleSizeSigned16, 4);
    dacq.ChannelBlock_SetCheckChecksum(2, 0);
    // 128 packets per read at full speed, and a deep ring: slack for a busy test machine.
    ASSERT_EQ(dacq.StartDacq(-1, 30, 400, 1024, 0), 0u);
    // Below the threshold of 1000 frames the rest waits for the final pass of the stop.
    EXPECT_TRUE(Eventually([&] { return consumer.least.load() + 1000 > device.frames || !consumer.inOrder; }, 120000));
    EXPECT_EQ(dacq.StopDacq(0), 0u);
    EXPECT_TRUE(consumer.inOrder);
    EXPECT_EQ(consumer.next, (std::vector<uint64_t>{device.frames, device.frames}));
}

TEST_F(Acquisition, CounterGapAndSlowConsumerAreReported)
{
    const std::string path = AddStreamingDevice("gap");
    FrameDevice device;
    device.frames = 1000000;
    device.skipFrom = 7;
    sim.SetIsoSource(path, device.Source(), 8000.0 * 10);
    COvikUsbDacq dacq;
    Connect(dacq);
    dacq.Init(nullptr, nullptr, MessageLog::Handler, &log); // nobody reads the queues
    dacq.SetSelectedChannels(2, 100, 10, SampleSizeSigned16, 4);
    dacq.ChannelBlock_SetCheckChecksum(2, 0);
    ASSERT_EQ(dacq.StartLoop(-1, -1, -1, -1, 0), 0u);
    ASSERT_TRUE(log.WaitFor([](const LoopMessage& m) { return m.text == "Channel Buffer Overflow!"; }));
    EXPECT_GT(dacq.GetChannelDataFillSize(), 0);
    EXPECT_EQ(dacq.StopLoop(), 0u);
    const auto gaps = log.Codes(4);
    ASSERT_EQ(gaps.size(), 1u);
    EXPECT_EQ(gaps[0].text, "Frames lost: Found 8, Expected 7");
    const auto overflow = log.Codes(3);
    ASSERT_EQ(overflow.size(), 1u); // the read loop ended within the second
    EXPECT_EQ(overflow[0].text, "RingQueue overflow: Handle 0, Queue size 100 frames");
    EXPECT_TRUE(log.Codes(5).empty());
    EXPECT_EQ(dacq.GetChannelDataFillSize(), 0);
}

TEST_F(Acquisition, StartChoosesEndpointPacketsAndAlternateSetting)
{
    struct Case {
        uint8_t speed;
        std::vector<uint8_t> endpoints;
        int stream, outstanding, buffers, packets;
        uint32_t status;
        uint8_t endpoint;   // the pipe that streams
        uint64_t submitted; // packets in the reads outstanding after the start
    } cases[] = {
        {2, {0x82}, 0, -1, -1, -1, 0, 0x82, 30 * 128},
        {1, {0x82}, 0, -1, -1, -1, 0, 0x82, 30 * 16},
        {2, {0x82, 0x84}, 2, 4, 8, 2, 0, 0x84, 4 * 2},
        {2, {0x82, 0x84}, 3, -1, -1, -1, 0xE01F0005, 0, 0},
        {2, {0x84, 0x86}, 0, 2, 6, 1, 0, 0x84, 2}, // no 0x82: the first listed
        {2, {0x82}, 0, 5, 7, -1, usbstatus::kInvalidParameter, 0, 0},
        {2, {0x82}, 0, 0, -1, -1, usbstatus::kInvalidParameter, 0, 0},
        {2, {0x82}, 0, -1, -1, 0, usbstatus::kInvalidParameter, 0, 0},
        {255, {0x82}, 0, -1, -1, -1, 0xA010000C, 0, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        const std::string path = AddStreamingDevice("ep" + std::to_string(n++), c.endpoints, c.speed);
        std::atomic<uint64_t> packets{0};
        std::atomic<int> endpoint{0};
        sim.SetIsoSource(path, [&](uint8_t ep, uint64_t, uint8_t*, uint32_t, uint32_t* len, uint32_t* st) {
            ++packets;
            endpoint = ep;
            *len = 0;
            *st = 0;
        });
        sim.HoldIsoReads(path, true);
        sim.SetQuery(path, 0x303, uint16_t(c.stream), 1); // the stream needs alternate setting 1
        {
            TestDacq dacq;
            ASSERT_EQ(dacq.Connect(), 0u);
            EXPECT_EQ(dacq.StartLoop(-1, c.outstanding, c.buffers, c.packets, unsigned(c.stream)), c.status);
            uint8_t alt = 9;
            if (c.status == 0) {
                EXPECT_EQ(packets.load(), c.submitted);
                EXPECT_EQ(endpoint.load(), c.endpoint);
                EXPECT_EQ(hal_GetAlternateSetting(dacq.Handle(), 0, &alt), 0u);
                EXPECT_EQ(alt, 1);
                sim.HoldIsoReads(path, false);
                EXPECT_EQ(dacq.StopLoop(), 0u);
            }
            EXPECT_EQ(hal_GetAlternateSetting(dacq.Handle(), 0, &alt), 0u);
            EXPECT_EQ(alt, 0); // back to the setting without bandwidth
        }
        sim.Unplug(path);
    }
}

TEST_F(Acquisition, StartAndStopOrderTheDeviceAndTheLoop)
{
    const std::string path = AddStreamingDevice("order", {0x82, 0x84});
    FrameDevice device;
    device.frames = 100000;
    device.keep = true;
    sim.SetIsoSource(path, device.Source(), 8000.0 * 10);
    char dir[] = "/tmp/qg-usb-raw-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/stream.raw";
    TestDacq dacq;
    ASSERT_EQ(dacq.Connect(), 0u);
    dacq.SetFilename(file);
    sim.ClearRequests(path);
    EXPECT_EQ(dacq.StartDacq(-1, 5, 7, -1, 2), usbstatus::kInvalidParameter);
    for (const auto& r : sim.Requests(path))
        EXPECT_NE(r.setup[4], 0x18) << "no start request when the loop did not start";
    ASSERT_EQ(dacq.StartDacq(-1, -1, -1, -1, 2), 0u);
    auto requests = sim.Requests(path);
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().setup, Setup(false, 0x18, 8, 0)); // stream 2: mask 4, after the loop runs
    EXPECT_EQ(requests.back().data, std::vector<uint8_t>(4, 0));
    EXPECT_TRUE(Eventually([&] { return device.byte.load() > 4000; }));
    sim.SetStall(path, 0x19, 8, true);
    const auto t0 = std::chrono::steady_clock::now();
    const uint32_t stopped = dacq.StopDacq(2);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(200));
    EXPECT_NE(stopped, 0u); // the failed stop request is reported first
    EXPECT_EQ(dacq.GetChannelDataFillSize(), 0); // and the loop stopped all the same
    // The recording holds exactly the stream the device sent.
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> recorded((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(recorded.size(), device.sent.size());
    EXPECT_TRUE(recorded == device.sent);
    // A file that cannot be made stops the start with the system's error.
    dacq.SetFilename(file + "/no/such/dir/x.raw");
    EXPECT_EQ(dacq.StartLoop(-1, -1, -1, -1, 0), uint32_t(ENOTDIR));
    ::unlink(file.c_str());
    ::rmdir(dir);
}

TEST_F(Acquisition, SelectionsLayOutBlocksAndQueues)
{
    COvikUsbDacq dacq;
    const std::deque<bool> mask = {false, true, true, false, false, true, false, false};
    struct Range {
        int block, queue, index, channels, offset, channel, count;
        bool operator==(const Range& o) const
        {
            return std::tie(block, queue, index, channels, offset, channel, count) ==
                   std::tie(o.block, o.queue, o.index, o.channels, o.offset, o.channel, o.count);
        }
    };
    auto layout = [&] {
        std::vector<Range> out;
        for (int b = 0; b < 8; ++b)
            for (int q = 0; q < dacq.ChannelBlock_GetNumberOfQueues(b); ++q)
                for (int i = 0;; ++i) {
                    Range r{b, q, i, 0, 0, 0, 0};
                    if (dacq.ChannelBlock_GetChannelQueueWithByteOffset(b, q, i, r.channels, r.offset, r.channel,
                                                                        r.count) != 0)
                        break;
                    out.push_back(r);
                }
        return out;
    };
    dacq.SetSelectedChannels(mask, 100, 10, SampleSizeSigned16, 8);
    EXPECT_EQ(layout(), (std::vector<Range>{{0, 0, 0, 1, 0, 1, 1}, {1, 0, 0, 1, 0, 2, 1}, {2, 0, 0, 1, 0, 5, 1}}));
    dacq.SetSelectedData(mask, 100, 10, SampleSizeSigned16, 8);
    EXPECT_EQ(layout(), (std::vector<Range>{{0, 0, 0, 3, 0, 1, 1}, {0, 0, 1, 3, 0, 2, 1}, {0, 0, 2, 3, 0, 5, 1}}));
    dacq.SetSelectedData(4, 100, 10, SampleSizeSigned16, 8);
    EXPECT_EQ(layout(), (std::vector<Range>{{0, 0, 0, 4, 0, 0, 4}}));
    dacq.SetSelectedChannelsQueue(2, 100, 10, SampleSizeSigned16, 8);
    EXPECT_EQ(dacq.AddSelectedChannelsQueue(4, std::deque<bool>{true, false, false, true}, 100, 10, SampleSizeSigned16),
              1);
    EXPECT_EQ(layout(), (std::vector<Range>{{0, 0, 0, 1, 0, 0, 1}, {0, 1, 0, 1, 0, 1, 1},
                                            {1, 0, 0, 1, 0, 4, 1}, {1, 1, 0, 1, 0, 7, 1}}));
    // A refused size pair makes no block; the selection goes on without it.
    dacq.SetSelectedChannels(3, 100, 10, SampleSize24, 8);
    EXPECT_TRUE(layout().empty());
    dacq.SetSelectedChannels(2, 100, 10, SampleSize24, SampleDstSize32, 8);
    EXPECT_EQ(layout().size(), 2u);
    try {
        dacq.ChannelBlock_Init(0);
        ADD_FAILURE() << "no exception";
    } catch (const CUsbException& e) {
        EXPECT_EQ(uint32_t(e.GetStatus()), usbstatus::kOutOfRange);
    }
    EXPECT_TRUE(layout().empty()); // the table is emptied all the same
    EXPECT_EQ(dacq.GetDeviceEnum(), 2);
    EXPECT_EQ(dacq.GetChannelDataFillSize(), 0);
    EXPECT_EQ(dacq.HWInfo(), nullptr);
    int source = 0, bit = 0;
    EXPECT_THROW(dacq.GetDigitalSource(DigitalTargetEnum(0), 0, nullptr, 0, source, bit), CUsbException);
}

} // namespace

namespace {

TEST_F(Acquisition, DestroyingARunningAcquisitionStopsItFirst)
{
    const std::string path = AddStreamingDevice("destroy");
    FrameDevice device;
    device.frames = 1000000;
    sim.SetIsoSource(path, device.Source(), 8000.0 * 10);
    MessageLog log2;
    {
        auto dacq = std::make_unique<COvikUsbDacq>();
        ASSERT_EQ(dacq->Connect(), 0u);
        dacq->Init(nullptr, nullptr, MessageLog::Handler, &log2);
        dacq->SetSelectedChannels(2, 1000, 10, SampleSizeSigned16, 4);
        ASSERT_EQ(dacq->StartLoop(-1, -1, -1, -1, 0), 0u);
        EXPECT_TRUE(Eventually([&] { return device.byte.load() > 1000; }));
    } // no StopLoop: the destructor stops the loop before the object goes
    const uint64_t sent = device.byte.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(device.byte.load(), sent); // nothing reads the device any more
}

} // namespace
