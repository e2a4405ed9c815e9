// Channel blocks fed packet by packet, without a device: frame markers,
// damaged frames, samples cut by packet boundaries, queues and thresholds.
#include "usblib/ChannelBlock.h"
#include "usblib/UsbStatus.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

struct Message {
    std::string text;
    int code;
};

// A frame stream written from the documented layout: `words` 16-bit words per
// frame, samples first, the marker block {0xFEEF, counter} or {0xFEEF, high,
// low, 0x0110} at word words - trailing - mode, then the trailing words.
struct FrameWriter {
    uint32_t words = 8, mode = 2, trailing = 0;
    std::vector<uint8_t> bytes;

    void Put16(uint16_t v)
    {
        bytes.push_back(uint8_t(v));
        bytes.push_back(uint8_t(v >> 8));
    }
    // `payload` gives the frame's sample bytes (words - mode - trailing words of them).
    void Frame(uint32_t counter, const std::vector<uint8_t>& payload)
    {
        const size_t start = bytes.size();
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        bytes.resize(start + 2 * (words - mode - trailing), 0);
        if (mode == 2) {
            Put16(0xFEEF);
            Put16(uint16_t(counter));
        } else if (mode == 4) {
            Put16(0xFEEF);
            Put16(uint16_t(counter >> 16));
            Put16(uint16_t(counter));
            Put16(0x0110);
        }
        for (uint32_t t = 0; t < trailing; ++t)
            Put16(uint16_t(0x7000 + t));
    }
};

class Block : public ::testing::Test {
protected:
    void SetUp() override
    {
        block = DacqCreate();
        ASSERT_NE(block, nullptr);
        DacqInit(block, this, nullptr, nullptr, [](void* user, const char* text, int code) {
            static_cast<Block*>(user)->messages.push_back({text, code});
        });
    }
    void TearDown() override { EXPECT_EQ(DacqDestroy(block), 0u); }

    int AddQueue(int sampleType, int dst, int frames = 1000, int queues = 1)
    {
        int h = -7;
        EXPECT_EQ(CBlock_AddQueue(block, &h, queues, frames, 0, sampleType, dst), 0u);
        return h;
    }

    void Feed(std::vector<uint8_t> stream, size_t packet)
    {
        for (size_t at = 0; at < stream.size(); at += packet) {
            const uint32_t n = uint32_t(std::min(packet, stream.size() - at));
            ASSERT_TRUE(dev_DacqPacketFits(block, n));
            dev_DacqFeedPacket(block, stream.data() + at, n);
        }
    }

    template <typename T>
    std::vector<T> ReadAll(int h, int queue = 0)
    {
        const int channels = Channels(h, queue);
        std::vector<T> out(CBlock_GetNumberOfAvailFramesQueue(block, h, queue) * size_t(channels));
        uint32_t got = 0;
        EXPECT_EQ(CBlock_ReadFrames(block, h, queue, out.data(), 0xFFFFFFFF, &got), 0u);
        out.resize(got * size_t(channels));
        return out;
    }

    int Channels(int h, int queue)
    {
        int c = 0, f, d, n;
        CBlock_GetChannel(block, h, queue, 0, &c, &f, &d, &n);
        return c;
    }

    std::vector<Message> Codes(int code) const
    {
        std::vector<Message> out;
        for (const auto& m : messages)
            if (m.code == code)
                out.push_back(m);
        return out;
    }

    void* block = nullptr;
    std::vector<Message> messages;
};

TEST_F(Block, CounterGapIsReportedOnce)
{
    ASSERT_EQ(CBlock_Init(block, 8), 0u);
    const int h = AddQueue(2, 2);
    ASSERT_EQ(CBlock_AddChannel(block, h, 0, 0, 0, 6), 0u);
    CBlock_SetCheckChecksum(block, 2, 0);
    ASSERT_EQ(DacqClearBuffers(block), 0u);
    FrameWriter w;
    for (uint32_t c : {5u, 6u, 8u, 9u})
        w.Frame(c, std::vector<uint8_t>(12, uint8_t(c)));
    Feed(w.bytes, 5);
    ASSERT_EQ(Codes(4).size(), 1u);
    EXPECT_EQ(Codes(4)[0].text, "Frames lost: Found 8, Expected 7");
    EXPECT_TRUE(Codes(5).empty());
    EXPECT_EQ(CBlock_GetNumberOfAvailFrames(block, h), 4u); // no data of the frames around it is lost
}

TEST_F(Block, ThirtyTwoBitCountersAndFalseMarkers)
{
    ASSERT_EQ(CBlock_Init(block, 8), 0u);
    const int h = AddQueue(2, 2);
    ASSERT_EQ(CBlock_AddChannel(block, h, 0, 0, 0, 4), 0u);
    CBlock_SetCheckChecksum(block, 4, 0);
    ASSERT_EQ(DacqClearBuffers(block), 0u);
    FrameWriter w;
    w.mode = 4;
    // The samples hold 0xFEEF without 0x0110 three words later: not a marker.
    const std::vector<uint8_t> fake = {0xEF, 0xFE, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00};
    w.Frame(0x0001FFFF, fake);
    w.Frame(0x00020000, fake);
    w.Frame(0x00020001, fake);
    Feed(w.bytes, 7);
    EXPECT_TRUE(messages.empty()) << messages[0].text;
    const auto samples = ReadAll<uint16_t>(h);
    ASSERT_EQ(samples.size(), 12u);
    EXPECT_EQ(samples[0], 0xFEEF);
    EXPECT_EQ(samples[3], 3);
}

TEST_F(Block, DamagedFrameIsCutOutWithOneMessage)
{
    for (size_t packet : {size_t(3), size_t(16), size_t(21), size_t(1000)}) {
        SCOPED_TRACE(packet);
        messages.clear();
        ASSERT_EQ(CBlock_Init(block, 8), 0u);
        const int h = AddQueue(2, 2);
        ASSERT_EQ(CBlock_AddChannel(block, h, 0, 0, 0, 6), 0u);
        CBlock_SetCheckChecksum(block, 2, 0);
        ASSERT_EQ(DacqClearBuffers(block), 0u);
        FrameWriter w;
        for (uint32_t c = 0; c < 10; ++c)
            w.Frame(c, std::vector<uint8_t>(12, uint8_t(0x10 + c)));
        w.bytes[4 * 16 + 12] = 0x34; // frame 4 loses its marker
        Feed(w.bytes, packet);
        ASSERT_EQ(Codes(5).size(), 1u);
        // The damaged frame and the frame whose marker block ends the search.
        EXPECT_EQ(Codes(5)[0].text, "Data lost: Removed 32 bytes");
        ASSERT_EQ(Codes(4).size(), 1u);
        EXPECT_EQ(Codes(4)[0].text, "Frames lost: Found 6, Expected 4");
        const auto samples = ReadAll<uint16_t>(h);
        ASSERT_EQ(samples.size(), 8u * 6);
        const uint8_t firsts[8] = {0x10, 0x11, 0x12, 0x13, 0x16, 0x17, 0x18, 0x19};
        for (size_t f = 0; f < 8; ++f)
            EXPECT_EQ(samples[f * 6], uint16_t(firsts[f] | firsts[f] << 8)) << f;
    }
}

// One stream layout, demultiplexed from packets of every size: the result must
// not depend on where the packets cut the stream.
struct SplitCase {
    const char* name;
    int sampleType, dst, check;
    uint32_t words, trailing;
    int offset, first, count; // channel range
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class BlockSplit : public Block, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(BlockSplit, EverySampleLandsInItsSlot)
{
    const SplitCase& c = GetParam();
    const uint32_t s = c.sampleType & 0xFF;
    const bool sign = c.sampleType & 0x100;
    constexpr uint32_t kFrames = 37;
    // Sample bytes: channel j of frame k gets bytes (k * 17 + j * 5 + b) ... with -1 in frame 3.
    auto sampleBytes = [&](uint32_t k, uint32_t j, std::vector<uint8_t>& out) {
        for (uint32_t b = 0; b < s; ++b)
            out.push_back(k == 3 ? 0xFF : uint8_t(k * 17 + j * 5 + b * 101));
    };
    auto expected = [&](uint32_t k, uint32_t j) -> int64_t {
        std::vector<uint8_t> b;
        sampleBytes(k, j, b);
        uint64_t v = 0;
        for (uint32_t i = 0; i < s; ++i)
            v |= uint64_t(b[i]) << (8 * i);
        if (sign && s < 4 && (v >> (8 * s - 1)) & 1)
            v |= ~uint64_t(0) << (8 * s);
        return c.dst == 2 ? int64_t(uint16_t(v)) : int64_t(uint32_t(v));
    };
    for (size_t packet : {1, 2, 3, 5, 7, 8, 10, 13, 16, 31, 64, 4096}) {
        SCOPED_TRACE(packet);
        ASSERT_EQ(CBlock_Init(block, int(c.words)), 0u);
        const int h = AddQueue(c.sampleType, c.dst);
        ASSERT_EQ(CBlock_AddChannel(block, h, 0, c.offset, c.first, c.count), 0u);
        CBlock_SetCheckChecksum(block, uint32_t(c.check), c.trailing);
        ASSERT_EQ(DacqClearBuffers(block), 0u);
        FrameWriter w;
        w.words = c.words;
        w.mode = uint32_t(c.check == 2 || c.check == 4 ? c.check : 0);
        w.trailing = w.mode ? c.trailing : 0;
        for (uint32_t k = 0; k < kFrames; ++k) {
            std::vector<uint8_t> payload(size_t(c.offset), 0xAA);
            for (int j = 0; j < c.first + c.count; ++j)
                sampleBytes(k, uint32_t(j), payload);
            w.Frame(k, payload);
        }
        Feed(w.bytes, packet);
        EXPECT_TRUE(messages.empty());
        std::vector<int64_t> got;
        if (c.dst == 2) {
            for (uint16_t v : ReadAll<uint16_t>(h))
                got.push_back(v);
        } else {
            for (uint32_t v : ReadAll<uint32_t>(h))
                got.push_back(v);
        }
        ASSERT_EQ(got.size(), size_t(kFrames) * c.count);
        for (uint32_t k = 0; k < kFrames; ++k)
            for (int j = 0; j < c.count; ++j)
                ASSERT_EQ(got[k * c.count + j], expected(k, uint32_t(c.first + j))) << "frame " << k << " ch " << j;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, BlockSplit,
    ::testing::Values(SplitCase{"Plain16", 2, 2, 2, 8, 0, 0, 0, 6},
                      SplitCase{"Signed16To32", 0x102, 4, 2, 8, 0, 0, 1, 4},
                      SplitCase{"Unsigned16To32", 2, 4, 4, 10, 1, 0, 0, 5},
                      SplitCase{"Signed24", 0x103, 4, 2, 8, 0, 0, 0, 4},
                      SplitCase{"Unsigned24", 3, 4, 2, 8, 0, 0, 0, 4},
                      SplitCase{"Signed24Unchecked", 0x103, 4, 0, 8, 0, 0, 0, 5},
                      SplitCase{"ThirtyTwoUnchecked", 4, 4, 0, 8, 0, 0, 0, 4},
                      SplitCase{"ThirtyTwoWithOffset", 4, 4, 2, 12, 0, 2, 1, 3},
                      SplitCase{"Unchecked16FromOddOffset", 2, 2, 0, 4, 0, 1, 0, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Block, SplitThreeByteSampleKeepsItsSign)
{
    for (int type : {0x103, 3}) {
        SCOPED_TRACE(type);
        ASSERT_EQ(CBlock_Init(block, 2), 0u); // one 3-byte sample and a pad byte per frame
        const int h = AddQueue(type, 4);
        ASSERT_EQ(CBlock_AddChannel(block, h, 0, 0, 0, 1), 0u);
        CBlock_SetCheckChecksum(block, 0, 0);
        ASSERT_EQ(DacqClearBuffers(block), 0u);
        uint8_t first[1] = {0xFF}, second[3] = {0xFF, 0xFF, 0x00};
        dev_DacqFeedPacket(block, first, 1);
        dev_DacqFeedPacket(block, second, 3);
        const auto v = ReadAll<int32_t>(h);
        ASSERT_EQ(v.size(), 1u);
        EXPECT_EQ(v[0], type == 0x103 ? -1 : 16777215);
    }
}

// Several blocks of mixed sample types and channel ranges share one stream whose small
// rings wrap inside a packet, while the consumer drains them packet by packet: every
// sample lands in its own slot whether packets hold whole frames or cut them anywhere.
TEST_F(Block, MixedBlocksWrapTheirRingsAndKeepEverySample)
{
    struct Lane {
        int handle, queue, offset; // byte offset of the sample in the frame
        uint32_t source, dst;
        bool sign;
    };
    constexpr uint32_t kWords = 12, kFrames = 100;
    auto payloadByte = [](uint32_t frame, uint32_t i) { return uint8_t(frame * 31 + i * 7 + (i == 1 ? 0x80 : 0)); };
    auto expected = [&](const Lane& l, uint32_t frame) {
        uint32_t v = 0;
        for (uint32_t i = 0; i < l.source; ++i)
            v |= uint32_t(payloadByte(frame, uint32_t(l.offset) + i)) << (8 * i);
        if (l.sign && l.source < 4 && (v >> (8 * l.source - 1)) & 1)
            v |= ~uint32_t(0) << (8 * l.source);
        return l.dst == 2 ? v & 0xFFFF : v;
    };
    for (int check : {2, 0}) {
        for (size_t packet : {5, 24, 40, 48}) {
            SCOPED_TRACE(testing::Message() << "check " << check << ", packet " << packet);
            messages.clear();
            ASSERT_EQ(CBlock_Init(block, int(kWords)), 0u);
            const int a = AddQueue(2, 2, 9);        // words 0, 1 and 6 in one queue
            const int b = AddQueue(0x102, 4, 9, 2); // signed 16 to 32 bits: word 3; words 4 and 5
            const int c = AddQueue(0x103, 4, 9);    // signed 24 bits from byte 14
            ASSERT_EQ(CBlock_AddChannel(block, a, 0, 0, 0, 2), 0u);
            ASSERT_EQ(CBlock_AddChannel(block, a, 0, 10, 1, 1), 0u);
            ASSERT_EQ(CBlock_AddChannel(block, b, 0, 0, 3, 1), 0u);
            ASSERT_EQ(CBlock_AddChannel(block, b, 1, 0, 4, 2), 0u);
            ASSERT_EQ(CBlock_AddChannel(block, c, 0, 14, 0, 1), 0u);
            for (int h : {a, b, c})
                ASSERT_EQ(CBlock_UpdateQueueSize(block, h), 0u);
            CBlock_SetCheckChecksum(block, uint32_t(check), 1);
            ASSERT_EQ(DacqClearBuffers(block), 0u);
            const std::vector<Lane> lanes = {{a, 0, 0, 2, 2, false},  {a, 0, 2, 2, 2, false},
                                             {a, 0, 12, 2, 2, false}, {b, 0, 6, 2, 4, true},
                                             {b, 1, 8, 2, 4, true},   {b, 1, 10, 2, 4, true},
                                             {c, 0, 14, 3, 4, true}};
            FrameWriter w;
            w.words = kWords;
            w.mode = check ? 2 : 0;
            w.trailing = check ? 1 : 0;
            for (uint32_t k = 0; k < kFrames; ++k) {
                std::vector<uint8_t> payload;
                for (uint32_t i = 0; i < 2 * (kWords - w.mode - w.trailing); ++i)
                    payload.push_back(payloadByte(k, i));
                w.Frame(k, payload);
            }
            std::vector<std::vector<uint32_t>> got(4); // a/0, b/0, b/1, c/0
            const std::pair<int, int> queues[4] = {{a, 0}, {b, 0}, {b, 1}, {c, 0}};
            for (size_t at = 0; at < w.bytes.size(); at += packet) {
                const uint32_t n = uint32_t(std::min(packet, w.bytes.size() - at));
                ASSERT_TRUE(dev_DacqPacketFits(block, n));
                dev_DacqFeedPacket(block, w.bytes.data() + at, n);
                for (size_t q = 0; q < 4; ++q) {
                    if (queues[q].first == a) {
                        for (uint16_t v : ReadAll<uint16_t>(a))
                            got[q].push_back(v);
                    } else {
                        for (uint32_t v : ReadAll<uint32_t>(queues[q].first, queues[q].second))
                            got[q].push_back(v);
                    }
                }
            }
            EXPECT_TRUE(messages.empty());
            size_t seen[4] = {};
            for (uint32_t k = 0; k < kFrames; ++k)
                for (const Lane& l : lanes) {
                    const size_t q = l.handle == a ? 0 : l.handle == c ? 3 : 1 + size_t(l.queue);
                    ASSERT_LT(seen[q], got[q].size()) << "frame " << k;
                    ASSERT_EQ(got[q][seen[q]++], expected(l, k)) << "frame " << k << ", byte " << l.offset;
                }
            for (size_t q = 0; q < 4; ++q)
                EXPECT_EQ(seen[q], got[q].size());
        }
    }
}

TEST_F(Block, QueueSetUpRefusals)
{
    EXPECT_EQ(CBlock_Init(block, 0), usbstatus::kOutOfRange);
    ASSERT_EQ(CBlock_Init(block, 8), 0u);
    int h = 42;
    EXPECT_EQ(CBlock_AddQueue(block, &h, 1, 10, 0, 3, 2), usbstatus::kBadArgument);
    EXPECT_EQ(h, 42); // untouched
    EXPECT_EQ(CBlock_AddQueue(block, &h, 1, 10, 0, 4, 2), usbstatus::kBadArgument);
    EXPECT_EQ(CBlock_AddQueue(block, &h, 1, 10, 0, 5, 4), usbstatus::kBadArgument);
    EXPECT_EQ(CBlock_AddQueue(nullptr, &h, 1, 10, 0, 2, 2), usbstatus::kBadArgument);
    int dangling = 0;
    EXPECT_EQ(CBlock_AddQueue(&dangling, &h, 1, 10, 0, 2, 2), usbstatus::kBadArgument); // not a block
    h = AddQueue(2, 2, 10, 2);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(CBlock_AddChannel(block, h, 2, 0, 0, 1), usbstatus::kBadArgument);  // no such queue
    EXPECT_EQ(CBlock_AddChannel(block, 5, 0, 0, 0, 1), usbstatus::kBadArgument);  // no such block
    EXPECT_EQ(CBlock_AddChannel(block, -1, 0, 0, 0, 1), usbstatus::kBadArgument);
    EXPECT_EQ(CBlock_AddChannel(block, h, 0, 0, 6, 3), usbstatus::kBadArgument);  // beyond the frame
    EXPECT_EQ(CBlock_AddChannel(block, h, 0, 0, 2, 3), 0u);
    int C = 0, F = 0, D = 0, n = 0;
    EXPECT_EQ(CBlock_GetChannel(block, h, 0, 0, &C, &F, &D, &n), 0u);
    EXPECT_EQ(std::vector<int>({C, F, D, n}), std::vector<int>({3, 0, 2, 3}));
    EXPECT_EQ(CBlock_GetChannel(block, h, 0, 1, &C, &F, &D, &n), usbstatus::kBadArgument);
    EXPECT_EQ(CBlock_GetNumberOfQueues(block, h), 2);
    EXPECT_EQ(CBlock_GetNumberOfQueues(block, 9), 0);
    uint32_t got = 1;
    EXPECT_EQ(CBlock_ReadFrames(block, 9, 0, nullptr, 5, &got), usbstatus::kBadArgument);
    EXPECT_EQ(CBlock_GetNumberOfAvailFrames(block, AddQueue(2, 2)), 0u); // no ring yet
}

TEST_F(Block, AvailableFramesAreTheSmallestQueue)
{
    ASSERT_EQ(CBlock_Init(block, 4), 0u);
    const int h = AddQueue(2, 2, 100, 2);
    ASSERT_EQ(CBlock_AddChannel(block, h, 0, 0, 0, 2), 0u);
    ASSERT_EQ(CBlock_AddChannel(block, h, 1, 0, 2, 2), 0u);
    CBlock_SetCheckChecksum(block, 0, 0);
    ASSERT_EQ(DacqClearBuffers(block), 0u);
    std::vector<uint8_t> frames(10 * 8, 1);
    Feed(frames, 8);
    uint32_t got = 0;
    ASSERT_EQ(CBlock_ReadFrames(block, h, 1, nullptr, 3, &got), 0u); // skipped
    EXPECT_EQ(got, 3u);
    EXPECT_EQ(CBlock_GetNumberOfAvailFramesQueue(block, h, 0), 10u);
    EXPECT_EQ(CBlock_GetNumberOfAvailFramesQueue(block, h, 1), 7u);
    EXPECT_EQ(CBlock_GetNumberOfAvailFrames(block, h), 7u);
    EXPECT_EQ(CBlock_GetNumberOfAvailFramesQueue(block, h, 2), 0u);
    // Resizing rebuilds the rings: their data is gone.
    EXPECT_EQ(CBlock_SetQueueSizeAll(block, 50, 5), 0u);
    EXPECT_EQ(CBlock_GetNumberOfAvailFrames(block, h), 0u);
}

TEST_F(Block, OverflowIsReportedOncePerSecond)
{
    ASSERT_EQ(CBlock_Init(block, 4), 0u);
    const int h = AddQueue(2, 2, 8);
    ASSERT_EQ(CBlock_AddChannel(block, h, 0, 0, 0, 4), 0u);
    ASSERT_EQ(DacqClearBuffers(block), 0u);
    // Room for 7 frames: a packet of 5 frames needs 7.
    EXPECT_TRUE(dev_DacqPacketFits(block, 40));
    std::vector<uint8_t> packet(40, 2);
    dev_DacqFeedPacket(block, packet.data(), 40);
    EXPECT_FALSE(dev_DacqPacketFits(block, 40));
    EXPECT_FALSE(dev_DacqPacketFits(block, 40));
    ASSERT_EQ(Codes(3).size(), 1u);
    EXPECT_EQ(Codes(3)[0].text, "RingQueue overflow: Handle 0, Queue size 8 frames");
    uint32_t got = 0;
    CBlock_ReadFrames(block, h, 0, nullptr, 5, &got);
    EXPECT_TRUE(dev_DacqPacketFits(block, 40));
}

TEST_F(Block, ThresholdPassCallsUntilTheConsumerStopsTaking)
{
    struct Calls {
        std::vector<std::vector<int>> seen;
        void* block;
        uint32_t take;
    } calls{{}, block, 4};
    DacqInit(
        block, &calls,
        [](void* user, int handle, uint32_t available, uint32_t threshold) {
            auto* c = static_cast<Calls*>(user);
            c->seen.push_back({handle, int(available), int(threshold)});
            uint32_t got;
            CBlock_ReadFrames(c->block, handle < 0 ? 0 : handle, 0, nullptr, c->take, &got);
            if (handle < 0)
                CBlock_ReadFrames(c->block, 1, 0, nullptr, c->take, &got);
        },
        nullptr, nullptr);
    ASSERT_EQ(CBlock_Init(block, 2), 0u);
    int h0 = -1, h1 = -1;
    ASSERT_EQ(CBlock_AddQueue(block, &h0, 1, 100, 5, 2, 2), 0u);
    ASSERT_EQ(CBlock_AddQueue(block, &h1, 1, 100, 20, 2, 2), 0u);
    CBlock_AddChannel(block, h0, 0, 0, 0, 1);
    CBlock_AddChannel(block, h1, 0, 0, 1, 1);
    ASSERT_EQ(DacqClearBuffers(block), 0u);
    std::vector<uint8_t> frames(12 * 4, 0);
    Feed(frames, 48);
    dev_DacqThresholdPass(block, false);
    // Block 0 (threshold 5): 12 -> 8 -> 4 frames; block 1 (threshold 20) not called.
    EXPECT_EQ(calls.seen, (std::vector<std::vector<int>>{{0, 12, 5}, {0, 8, 5}}));
    calls.seen.clear();
    dev_DacqThresholdPass(block, true); // the final pass empties every block
    EXPECT_EQ(calls.seen, (std::vector<std::vector<int>>{{0, 4, 5}, {1, 12, 20}, {1, 8, 20}, {1, 4, 20}}));
    calls.seen.clear();
    Feed(frames, 48);
    CBlock_SetCommonThreshold(block, 10);
    dev_DacqThresholdPass(block, false);
    EXPECT_EQ(calls.seen, (std::vector<std::vector<int>>{{-1, 12, 10}}));
    calls.take = 0; // a consumer that takes nothing is not called again and again
    calls.seen.clear();
    Feed(frames, 48);
    dev_DacqThresholdPass(block, false);
    EXPECT_EQ(calls.seen.size(), 1u);
}

} // namespace
