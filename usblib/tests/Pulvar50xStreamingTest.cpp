// Streaming mode of the stimulus generator: the frames of both speeds, the
// per-trigger pacing, rate reports, queues, trigger set-up, and a whole run of
// the loop against a simulated device with isochronous pipes.
#include "UsbSimFixture.h"

#include "usblib/Pulvar50xStreaming.h"
#include "usblib/UsbStatus.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

// Samples queued per channel are drawn by the packet filler at each trigger's rate and packed into
// frames of 16 bytes at full speed or 32 at high speed, while reports from the device adjust the
// rates. The packet tests call the filler and the report decoder directly, with no thread: they
// create a loop, reset its rates for one speed, set up triggers, queue samples and then fill
// packets. The later tests run the whole loop on a simulated device with isochronous pipes and
// check the written transfers, the callbacks and the release of the pipes.
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
// The top byte is widened before the shift, because a value of 0x80 or more shifted by 24 would
// not fit a signed int.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
// Overwrites four bytes in little-endian order. The vector must already reach to at + 4, since it
// is not grown.
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t w)
{
    for (int i = 0; i < 4; ++i)
        v[at + i] = uint8_t(w >> (8 * i));
}

struct LoopDeleter {
    void operator()(Pulvar50xStreamingLoop* l) const { Pulvar50xStreaming_DestroyStreamingLoop(l); }
};
using LoopPtr = std::unique_ptr<Pulvar50xStreamingLoop, LoopDeleter>;

// The defaults give a ring of 4096 slots, of which 4095 hold samples, and no display buffer. All
// callbacks are null, so refill requests are seen only through PulvarStreamTakeRefillEvent.
LoopPtr MakeLoop(unsigned queueSize = 4096, unsigned display = 0)
{
    return LoopPtr(static_cast<Pulvar50xStreamingLoop*>(
        Pulvar50xStreaming_CreateStreamingLoop(queueSize, display, nullptr, nullptr, nullptr)));
}

// Sets up triggers without a device (the request fails; the tables are set before it).
void Triggers(Pulvar50xStreamingLoop* loop, std::vector<unsigned> channels, std::vector<unsigned> syncs,
              std::vector<unsigned> thresholds = {})
{
    const size_t n = channels.size();
    // The number of channel masks sets the number of triggers. Shorter lists are padded with
    // zeros, so a test can leave out sync masks and thresholds it does not need.
    syncs.resize(n);
    thresholds.resize(n);
    std::vector<unsigned> zero(n);
    Pulvar50xStreaming_SetupTrigger(nullptr, loop, unsigned(n), channels.data(), syncs.data(), zero.data(),
                                    zero.data(), thresholds.data());
}

TEST(StreamingPackets, EmptyQueuesSendOneMarkerFrameAndAskForRefill)
{
    for (bool hs : {false, true}) {
        SCOPED_TRACE(hs);
        auto loop = MakeLoop();
        PulvarStreamResetRates(loop.get(), hs);
        Triggers(loop.get(), {1}, {});
        // The filler byte 0xEE exposes any byte of the frame that the packet filler leaves
        // unwritten.
        std::vector<uint8_t> p(512, 0xEE);
        for (int k = 0; k < 3; ++k) {
            // Clears an event left from an earlier step, so the one checked below must come from
            // this packet.
            PulvarStreamTakeRefillEvent(loop.get());
            ASSERT_EQ(PulvarStreamFillPacket(loop.get(), p.data(), 512), hs ? 32u : 16u);
            EXPECT_TRUE(PulvarStreamTakeRefillEvent(loop.get()));
            std::vector<uint8_t> expected(hs ? 32 : 16, 0);
            if (hs) {
                // High-speed frames are framed by 0x7612 at the start and 0xCA7D in the last two
                // bytes, low byte first. A full-speed frame has no such words, so an empty one is
                // all zeros.
                expected[0] = 0x12, expected[1] = 0x76, expected[30] = 0x7D, expected[31] = 0xCA;
            }
            EXPECT_EQ(std::vector<uint8_t>(p.begin(), p.begin() + long(expected.size())), expected);
        }
    }
}

TEST(StreamingPackets, SamplesPerPacketFollowTheRate)
{
    const struct {
        bool hs;
        uint32_t packetSize;
        std::vector<uint32_t> frames;  // per packet, repeating
    } cases[] = {
        {true, 1024, {6, 7, 7, 7, 7, 7, 7, 7, 6, 7}},
        {false, 1023, {55, 55, 55}},
        {false, 512, {32, 32}},  // cut to what fits a packet
    };
    for (const auto& c : cases) {
        auto loop = MakeLoop(65536);
        PulvarStreamResetRates(loop.get(), c.hs);
        Triggers(loop.get(), {1}, {});
        // Far more samples than the packets take, so the rate or the packet size sets the count
        // and never the queue.
        std::vector<short> samples(60000, 100);
        Pulvar50xStreaming_EnqueueData(loop.get(), 0, samples.data(), unsigned(samples.size()));
        std::vector<uint8_t> p(c.packetSize);
        for (uint32_t want : c.frames)
            EXPECT_EQ(PulvarStreamFillPacket(loop.get(), p.data(), c.packetSize), want * (c.hs ? 32 : 16));
    }
}

TEST(StreamingPackets, TheEmptiestQueueOfATriggerLimitsIt)
{
    auto loop = MakeLoop();
    PulvarStreamResetRates(loop.get(), false);
    // The mask 0b101 ties analog channels 0 and 2 to one trigger, and these must advance together.
    Triggers(loop.get(), {0b101}, {});
    std::vector<short> s(10, 8);
    Pulvar50xStreaming_EnqueueData(loop.get(), 0, s.data(), 3);
    Pulvar50xStreaming_EnqueueData(loop.get(), 2, s.data(), 10);
    std::vector<uint8_t> p(1023);
    EXPECT_EQ(PulvarStreamFillPacket(loop.get(), p.data(), 1023), 3u * 16);
    // Channel 2 gave up only 3 of its 10 samples, to stay in step with channel 0. The 7 left
    // behind are subtracted from the 4095 usable slots.
    EXPECT_EQ(Pulvar50xStreaming_GetDataQueueSpace(loop.get(), 2), 4095u - 7);
}

TEST(StreamingPackets, FrameLayoutsOfBothSpeeds)
{
    // Trigger 0: analog 0 and sync 1; trigger 1: analog 3 and sync 0.
    const short a0[] = {-8, -32768, 7, 32767};
    // The two samples are also the limit for trigger 1's sync queue, so both of its queues run dry
    // after the second frame.
    const short a3[] = {-1, 1000, -1000, 0};
    // Only the lowest bit of a sync value is sent: 3 plays as 1 and 2 as 0.
    const unsigned short s1[] = {1, 0, 3, 2};
    const unsigned short s0[] = {0, 1, 1, 0};
    for (bool hs : {false, true}) {
        SCOPED_TRACE(hs);
        auto loop = MakeLoop();
        PulvarStreamResetRates(loop.get(), hs);
        Triggers(loop.get(), {0b1, 0b1000}, {0b10, 0b1});
        Pulvar50xStreaming_EnqueueData(loop.get(), 0, a0, 4);
        Pulvar50xStreaming_EnqueueData(loop.get(), 3, a3, 2);
        Pulvar50xStreaming_EnqueueSyncout(loop.get(), 1, s1, 4);
        Pulvar50xStreaming_EnqueueSyncout(loop.get(), 0, s0, 2);
        std::vector<uint8_t> p(1024);
        const uint32_t F = hs ? 32 : 16;
        // The packet is as long as the trigger with the most samples needs. Trigger 1 runs out
        // after two frames and its fields are zero in the other two.
        ASSERT_EQ(PulvarStreamFillPacket(loop.get(), p.data(), 1024), 4 * F);
        for (int f = 0; f < 4; ++f) {
            SCOPED_TRACE(f);
            const uint8_t* fr = p.data() + f * F;
            const bool second = f < 2;  // trigger 1 has two samples
            if (hs) {
                EXPECT_EQ(Le16(fr), 0x7612);
                EXPECT_EQ(Le16(fr + 30), 0xCA7D);
                // High-speed analog words start at offset 4 with two bytes per channel, so channel
                // 3 sits at 4 + 2 * 3 = 10. They are plain signed little-endian samples.
                EXPECT_EQ(int16_t(Le16(fr + 4)), a0[f]);
                EXPECT_EQ(int16_t(Le16(fr + 10)), second ? a3[f] : 0);
                // One bit per trigger tells whether this frame carries a sample of it: 3 for both,
                // 1 for trigger 0 alone. This separates a real sample of zero from an unused
                // field.
                EXPECT_EQ(Le16(fr + 20), second ? 3 : 1);
                EXPECT_EQ(Le16(fr + 22), (s1[f] & 1) << 1 | (second ? (s0[f] & 1) : 0));
            } else {
                // Analog words high byte first: 12 bits of |s| >> 3 and a sign bit; markers in bits 6-7.
                const uint16_t w0 = uint16_t(fr[0] << 8 | fr[1]) & 0x1FFF;
                // -8 gives magnitude 1 plus the sign bit, 0x1001. 7 is lost in the shift and
                // becomes 0, and 32767 gives 0x0FFF.
                const uint16_t expected0[] = {0x1001, 0x1FFF, 0x0000, 0x0FFF};  // -32768 plays as -32767
                EXPECT_EQ(w0, expected0[f]);
                EXPECT_EQ(fr[0] & 0xC0, second ? 0xC0 : 0x40);
                const uint16_t w3 = uint16_t(fr[6] << 8 | fr[7]) & 0x1FFF;
                // -1 keeps its sign bit although its magnitude shifts to 0, and 1000 >> 3 is 125,
                // or 0x7D.
                const uint16_t expected3[] = {0x1000, 0x007D};
                EXPECT_EQ(w3, second ? expected3[f] : 0);
                // The sync bits use the top of channel 2's high byte, sync 1 in bit 7 and sync 0
                // in bit 6.
                EXPECT_EQ(fr[4] & 0xC0, ((s1[f] & 1) << 7) | (second ? (s0[f] & 1) << 6 : 0));
            }
        }
    }
}

TEST(StreamingPackets, DisplayKeepsTheNewestMeansOfTenSamples)
{
    auto loop = MakeLoop(4096, 4);
    PulvarStreamResetRates(loop.get(), false);
    Triggers(loop.get(), {1}, {});
    std::vector<short> s(60);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = short(i);
    Pulvar50xStreaming_EnqueueData(loop.get(), 0, s.data(), 60);
    std::vector<uint8_t> p(1023);
    PulvarStreamFillPacket(loop.get(), p.data(), 1023);  // 55 samples: 5 points
    const short* d = Pulvar50xStreaming_GetDisplayBuffer(loop.get(), 0);
    ASSERT_NE(d, nullptr);
    // Five means were made but only four fit, so the oldest, of 0 to 9, is gone. The mean of 10 to
    // 19 is 14.5 and is cut to 14.
    EXPECT_EQ(std::vector<short>(d, d + 4), (std::vector<short>{14, 24, 34, 44}));  // means of 10..19 .. 40..49
    PulvarStreamFillPacket(loop.get(), p.data(), 1023);  // 5 more: the sixth point
    // Samples 50 to 54 were kept from the first packet and complete a group with 55 to 59. The
    // buffer is updated in place, oldest point first, so the pointer fetched earlier shows the new
    // values.
    EXPECT_EQ(std::vector<short>(d, d + 4), (std::vector<short>{24, 34, 44, 54}));
    EXPECT_EQ(Pulvar50xStreaming_GetDisplayBuffer(loop.get(), 8), nullptr);
    EXPECT_EQ(Pulvar50xStreaming_GetDisplayBuffer(MakeLoop().get(), 0), nullptr);
}

TEST(StreamingReports, RatesAndBufferedFramesByReportForm)
{
    auto loop = MakeLoop();
    PulvarStreamResetRates(loop.get(), true);
    std::vector<uint8_t> r80(80, 0);
    // The 80-byte form starts with this fixed word, followed by eight rates from offset 4 and
    // eight buffered byte counts from offset 36.
    Put32(r80, 0, 0x6A31DE9A);
    for (int t = 0; t < 8; ++t) {
        Put32(r80, 4 + 4 * t, 100000 + t);
        Put32(r80, 36 + 4 * t, 160 * (t + 1));
    }
    PulvarStreamDecodeReport(loop.get(), r80.data(), 80, 80);
    EXPECT_EQ(Pulvar50xStreaming_GetCurrentRate(loop.get(), 7), 100007u);
    // Trigger 2 reports 160 * 3 = 480 bytes, which at 16 bytes a frame is 30 frames. The divisor
    // is 16 here although the loop is set to high speed.
    EXPECT_EQ(Pulvar50xStreaming_GetFramesBuffered(loop.get(), 2), 30u);

    Put32(r80, 0, 0x6A31DE9B);
    Put32(r80, 4, 5);
    PulvarStreamDecodeReport(loop.get(), r80.data(), 80, 80);   // wrong first word
    PulvarStreamDecodeReport(loop.get(), r80.data(), 79, 80);   // short packet
    // Both reports carried the rate 5 and were dropped whole, so the earlier value stands.
    EXPECT_EQ(Pulvar50xStreaming_GetCurrentRate(loop.get(), 0), 100000u);

    // In the 4-byte form bits 4 to 6 of the first byte name the trigger and bit 7 tells a buffered
    // count from a rate: 0x30 is the rate of trigger 3, 0xB0 its count. The other three bytes are
    // the value, high byte first.
    const uint8_t rate[4] = {0x30, 0x01, 0x02, 0x03}, buffered[4] = {0xB0, 0x00, 0x01, 0x00};
    PulvarStreamDecodeReport(loop.get(), rate, 4, 4);
    PulvarStreamDecodeReport(loop.get(), buffered, 4, 4);
    EXPECT_EQ(Pulvar50xStreaming_GetCurrentRate(loop.get(), 3), 0x010203u);
    EXPECT_EQ(Pulvar50xStreaming_GetFramesBuffered(loop.get(), 3), 0x100u / 16);

    std::vector<uint8_t> r28(28, 0);
    r28[3] = 0x56, r28[4] = 0x34, r28[5] = 0x12;  // trigger 1's rate, 24 bits
    // In the 28-byte form the 3-byte rates come first and the 4-byte counts start at offset 12, so
    // trigger 1 has its rate at 3 and its count at 12 + 4 = 16.
    Put32(r28, 16, 320);
    PulvarStreamDecodeReport(loop.get(), r28.data(), 28, 28);
    EXPECT_EQ(Pulvar50xStreaming_GetCurrentRate(loop.get(), 1), 0x123456u);
    EXPECT_EQ(Pulvar50xStreaming_GetFramesBuffered(loop.get(), 1), 20u);
    EXPECT_EQ(Pulvar50xStreaming_GetCurrentRate(loop.get(), 8), 0u);
}

TEST(StreamingQueues, WholeSamplesOnlyAndSpace)
{
    auto loop = MakeLoop(10);
    // One slot of the ring stays free, so a size of 10 holds 9 samples.
    EXPECT_EQ(Pulvar50xStreaming_GetDataQueueSpace(loop.get(), 0), 9u);
    EXPECT_EQ(Pulvar50xStreaming_GetSyncoutQueueSpace(loop.get(), 7), 9u);
    std::vector<short> s(20, 1);
    // The result is in bytes: 9 of the 20 samples fit, which makes 18. The rest are not queued, so
    // a caller has to offer them again.
    EXPECT_EQ(Pulvar50xStreaming_EnqueueData(loop.get(), 0, s.data(), 20), 18u);
    EXPECT_EQ(Pulvar50xStreaming_GetDataQueueSpace(loop.get(), 0), 0u);
    EXPECT_EQ(Pulvar50xStreaming_EnqueueData(loop.get(), 8, s.data(), 1), 0u);
    EXPECT_EQ(Pulvar50xStreaming_GetDataQueueSpace(loop.get(), 8), 0u);
    int tag = 0;
    Pulvar50xStreaming_SetUserData(loop.get(), &tag);
    EXPECT_EQ(Pulvar50xStreaming_GetUserData(loop.get()), &tag);
    Pulvar50xStreaming_DestroyStreamingLoop(nullptr);
}

// A stimulus generator with an isochronous IN endpoint for rate reports and an
// isochronous OUT endpoint for samples, both in each alternate setting.
class StreamingDevice : public UsbSimTest {
protected:
    std::string AddGenerator(uint8_t speed, uint16_t inSize, uint16_t outSize)
    {
        auto spec = platform::UsbDriverSim::MakeDevice(PathFor("gen"), OvikVendorId, 0xB101, 0x0100, "Ovik", "Gen", "S1");
        // A USB configuration descriptor written out by hand: the 9-byte header, then for each
        // alternate setting an interface and two endpoint descriptors. Attribute 1 makes an
        // endpoint isochronous, and the top bit of 0x82 makes it an IN endpoint.
        std::vector<uint8_t> c = {9, 2, 0, 0, 1, 1, 0, 0x80, 50};
        for (uint8_t alt = 0; alt < 2; ++alt) {
            c.insert(c.end(), {9, 4, 0, alt, 2, 0xFF, 0, 0, 0});
            c.insert(c.end(), {7, 5, 0x82, 1, uint8_t(inSize), uint8_t(inSize >> 8), 1});
            c.insert(c.end(), {7, 5, 0x03, 1, uint8_t(outSize), uint8_t(outSize >> 8), 1});
        }
        // The total length is known only now: 9 + 2 * (9 + 7 + 7) = 55. It fits the low byte, so
        // the high byte stays 0.
        c[2] = uint8_t(c.size());
        spec.config = c;
        spec.speed = speed;
        sim.AddDevice(spec);
        return spec.path;
    }
};

TEST_F(StreamingDevice, TriggerSetUpSendsTheRecordsAndRefusesSharedChannels)
{
    const std::string path = AddGenerator(2, 80, 512);
    HalHandle* dev = Open(path);
    auto loop = MakeLoop();
    unsigned ch[] = {0b11, 0b100}, sy[] = {1, 2}, w3[] = {5, 6}, w4[] = {7, 8}, th[] = {50, 60};
    sim.ClearRequests(path);
    EXPECT_EQ(Pulvar50xStreaming_SetupTrigger(dev, loop.get(), 2, ch, sy, w3, w4, th), 0u);
    auto req = sim.Requests(path);
    ASSERT_EQ(req.size(), 1u);
    std::vector<uint8_t> expected(40, 0);
    // A record is five little-endian words: analog mask, sync mask, zero, and the values from the
    // two following arrays. The thresholds do not appear in what is sent.
    const unsigned words[2][5] = {{0b11, 1, 0, 5, 7}, {0b100, 2, 0, 6, 8}};
    for (int t = 0; t < 2; ++t)
        for (int w = 0; w < 5; ++w)
            Put32(expected, 20 * t + 4 * w, words[t][w]);
    EXPECT_EQ(req[0].data, expected);

    // Both masks contain channel 1, and the sync masks below overlap in the same way. The refusal
    // comes before any request, so the device keeps its earlier set-up.
    unsigned shared[] = {0b11, 0b10}, sharedSync[] = {1, 1};
    sim.ClearRequests(path);
    EXPECT_EQ(Pulvar50xStreaming_SetupTrigger(dev, loop.get(), 2, shared, sy, w3, w4, th), usbstatus::kBadArgument);
    EXPECT_EQ(Pulvar50xStreaming_SetupTrigger(dev, loop.get(), 2, ch, sharedSync, w3, w4, th), usbstatus::kBadArgument);
    EXPECT_TRUE(sim.Requests(path).empty());
    // Never started: nothing to stop and nothing sent.
    EXPECT_EQ(Pulvar50xStreaming_StopLoop(dev, loop.get()), 0u);
    EXPECT_TRUE(sim.Requests(path).empty());
    hal_CloseDevice(&dev);
}

// Both counters are raised from callbacks while the test thread reads them, so they are atomic.
struct RunLog {
    std::atomic<int> refills{0};
    std::atomic<int> stops{0};
};

TEST_F(StreamingDevice, ARunStreamsFramesFollowsReportsAndReleasesEverything)
{
    for (uint8_t speed : {uint8_t(1), uint8_t(2)}) {
        SCOPED_TRACE(int(speed));
        const bool hs = speed == 2;
        const std::string path = AddGenerator(speed, 80, 512);
        HalHandle* dev = Open(path);
        const int filesBefore = sim.OpenFiles(path);
        // Rates count in units of 1/16384 sample per packet: 112640 is 6.875 samples and 901120 is
        // 55.
        std::atomic<uint32_t> reportRate{hs ? 112640u : 901120u};
        sim.SetIsoSource(
            path,
            [&](uint8_t, uint64_t, uint8_t* data, uint32_t cap, uint32_t* len, uint32_t* st) {
                // Builds a valid 80-byte report with one rate for all eight triggers. The rate is
                // read anew for each packet, so the test can change it during the run.
                std::vector<uint8_t> r(80, 0);
                Put32(r, 0, 0x6A31DE9A);
                for (int t = 0; t < 8; ++t)
                    Put32(r, 4 + 4 * t, reportRate.load());
                std::memcpy(data, r.data(), std::min<uint32_t>(cap, 80));
                *len = std::min<uint32_t>(cap, 80);
                *st = 0;
            },
            hs ? 8000 * 4 : 1000 * 4);
        // Declared before the loop so that it is destroyed after it, as the loop's callbacks write
        // to it.
        RunLog log;
        auto loop = LoopPtr(static_cast<Pulvar50xStreamingLoop*>(Pulvar50xStreaming_CreateStreamingLoop(
            1000, 0, [](void* c, unsigned) { static_cast<RunLog*>(c)->refills++; },
            [](void* c) { static_cast<RunLog*>(c)->stops++; }, &log)));
        unsigned ch[] = {1}, none[] = {0}, th[] = {50};
        ASSERT_EQ(Pulvar50xStreaming_SetupTrigger(dev, loop.get(), 1, ch, none, none, none, th), 0u);
        ASSERT_EQ(Pulvar50xStreaming_StartLoop(dev, loop.get()), 1u);
        EXPECT_EQ(Pulvar50xStreaming_StartLoop(dev, loop.get()), 0u);  // already running
        EXPECT_EQ(sim.OpenFiles(path), filesBefore + 2);
        // A rate of 8 samples per packet, different from the one reported so far, so seeing it
        // shows that reports are decoded while the loop runs.
        reportRate = 0x20000;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Frames done: 50 at the start, 50 more per pair handled; wait for a few pairs beyond the first ten.
        while ((Pulvar50xStreaming_GetCurrentRate(loop.get(), 5) != 0x20000 || log.refills.load() == 0 ||
                Pulvar50xStreaming_GetFramesDone(loop.get()) < 50 * 5) &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(Pulvar50xStreaming_GetCurrentRate(loop.get(), 5), 0x20000u);
        EXPECT_GT(log.refills.load(), 0);
        EXPECT_GE(Pulvar50xStreaming_GetFramesDone(loop.get()), 250u);

        sim.ClearRequests(path);
        EXPECT_EQ(Pulvar50xStreaming_StopLoop(dev, loop.get()), 1u);
        EXPECT_EQ(sim.OpenFiles(path), filesBefore);  // both pipes closed
        EXPECT_EQ(sim.Requests(path).size(), 1u);     // the device is told to stop
        EXPECT_EQ(log.stops.load(), 0);                // a stop asked for is no error
        EXPECT_EQ(Pulvar50xStreaming_StopLoop(dev, loop.get()), 0u);

        // What went out: whole transfer records; the first ten carry full zero packets,
        // later ones one marker frame per packet (nothing queued).
        const auto out = sim.Written(path, 0x03);
        // Both counts cover 8 milliseconds: 64 microframes at high speed or 8 frames at full
        // speed.
        const uint32_t n = hs ? 64 : 8, F = hs ? 32 : 16;
        // A record is a 14-byte header, a 12-byte entry per packet and 512 bytes of room per
        // packet. Its size stays the same when packets are short, so the output can be cut at
        // fixed steps: 33550 bytes at high speed, 4206 at full speed.
        const size_t record = 14 + n * (12 + 512);
        // Ten records come from the start, so at least two later ones are needed to check what the
        // filler produced.
        ASSERT_GE(out.size(), 12 * record);
        ASSERT_EQ(out.size() % record, 0u);
        for (size_t b = 0; b < out.size() / record; ++b) {
            const uint8_t* buf = out.data() + b * record;
            ASSERT_EQ(Le32(buf + 10), n);
            uint32_t expectedOffset = 14 + 12 * n;
            for (uint32_t k = 0; k < n; ++k) {
                const uint8_t* rec = buf + 14 + 12 * k;
                EXPECT_EQ(Le32(rec), expectedOffset);
                const uint32_t len = Le32(rec + 4);
                if (b < 10) {
                    EXPECT_EQ(len, 512u);
                } else {
                    ASSERT_EQ(len, F);
                    if (hs) {
                        EXPECT_EQ(Le16(buf + expectedOffset), 0x7612);
                        EXPECT_EQ(Le16(buf + expectedOffset + 30), 0xCA7D);
                    }
                    // Short packets lie directly behind one another, not 512 bytes apart. At high
                    // speed the data starts at 14 + 12 * 64 = 782 and the second packet at 814.
                    expectedOffset += len;
                }
                if (b < 10)
                    expectedOffset += 512;
            }
            if (b >= 10) {
                EXPECT_EQ(Le16(buf), 8);
                EXPECT_EQ(Le32(buf + 2), 0x8000u);
            }
        }
        hal_CloseDevice(&dev);
    }
}

TEST_F(StreamingDevice, AFailedSubmissionEndsTheRunWithTheStoppedCallback)
{
    const std::string path = AddGenerator(2, 80, 512);
    HalHandle* dev = Open(path);
    sim.SetIsoSource(
        path, [](uint8_t, uint64_t, uint8_t*, uint32_t, uint32_t* len, uint32_t* st) { *len = 0, *st = 0; }, 8000 * 4);
    RunLog log;
    // A lambda with captures cannot be passed as a plain function pointer, and the context already
    // carries the log, so the callback finds the loop through this static.
    static void* s_loop;
    auto loop = LoopPtr(static_cast<Pulvar50xStreamingLoop*>(Pulvar50xStreaming_CreateStreamingLoop(
        100, 0, nullptr,
        [](void* c) {
            // A stop from the loop's own thread cannot wait for that thread: refused, not hung.
            if (Pulvar50xStreaming_StopLoop(nullptr, s_loop) == 0)
                static_cast<RunLog*>(c)->stops++;
        },
        &log)));
    // Set before the start, since the callback may come at any time after it.
    s_loop = loop.get();
    ASSERT_EQ(Pulvar50xStreaming_StartLoop(dev, loop.get()), 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Removing the device during the run makes the next submissions fail, which ends the loop from
    // its own side.
    sim.Unplug(path);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (log.stops.load() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(log.stops.load(), 1);
    // The run ended by itself but its resources are still held, so a stop from another thread is
    // needed and returns 1.
    EXPECT_EQ(Pulvar50xStreaming_StopLoop(dev, loop.get()), 1u);  // still releases the run
    hal_CloseDevice(&dev);
}

} // namespace
