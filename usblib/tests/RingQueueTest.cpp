// The byte ring between the channel thread and the consumer.
#include "usblib/RingQueue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Ring = std::unique_ptr<RingQueue, void (*)(RingQueue*)>;
Ring Make(uint32_t size) { return Ring(RingQueue_Create(size), RingQueue_Destroy); }

// Puts both positions where a test needs them without moving any data. The two stores are
// separate, so this is for a ring that no other thread is using.
void Place(RingQueue* q, uint32_t write, uint32_t read)
{
    q->write.store(write);
    q->read.store(read);
}

TEST(RingQueue, KeepsOneByteFree)
{
    Ring q = Make(8);
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(RingQueue_Write(q.get(), bytes, 8), 7u);
    EXPECT_EQ(RingQueue_Used(q.get()), 7u);
    EXPECT_EQ(RingQueue_Free(q.get()), 0u);
    // Seven of eight bytes are 87.5 percent, and the expected 87 shows that the fraction is
    // dropped.
    EXPECT_EQ(RingQueue_FillPercent(q.get()), 87u);
    EXPECT_EQ(RingQueue_Write(q.get(), bytes, 1), 0u);
    uint8_t out[7] = {};
    EXPECT_EQ(RingQueue_Read(q.get(), out, 7), 7u);
    EXPECT_EQ(std::memcmp(out, bytes, 7), 0);
    EXPECT_EQ(RingQueue_Used(q.get()), 0u);
    EXPECT_EQ(RingQueue_Create(0), nullptr);
}

struct WrapCase {
    const char* name;
    uint32_t write, read, length;
    uint32_t written, newWrite;
};

class RingQueueWrap : public ::testing::TestWithParam<WrapCase> {};

TEST_P(RingQueueWrap, WritesAroundTheEnd)
{
    const WrapCase& c = GetParam();
    Ring q = Make(8);
    // The filler differs from all the source values 10 to 17, so a byte that was never stored
    // cannot pass for a written one.
    std::memset(q->start, 0xEE, 8);
    Place(q.get(), c.write, c.read);
    const uint8_t src[8] = {10, 11, 12, 13, 14, 15, 16, 17};
    EXPECT_EQ(RingQueue_Write(q.get(), src, c.length), c.written);
    EXPECT_EQ(q->write.load(), c.newWrite);
    // The bytes sit at write, write + 1, ... around the end of the buffer.
    for (uint32_t i = 0; i < c.written; ++i)
        EXPECT_EQ(q->start[(c.write + i) % 8], src[i]) << i;
}

// Free space is size - 1 - used. With write 6 and read 3, 3 bytes are used and 4 are free, so a
// request for 5 stores 4 and write ends at (6 + 4) % 8 = 2. A write position of 8 counts as 0: 5
// bytes are used and 2 fit.
INSTANTIATE_TEST_SUITE_P(Cases, RingQueueWrap,
                         ::testing::Values(WrapCase{"SplitOverTheEnd", 6, 3, 5, 4, 2},
                                           WrapCase{"WriteAtSizeIsZero", 8, 3, 2, 2, 2},
                                           WrapCase{"ReadAtZeroStopsShort", 5, 0, 5, 2, 7},
                                           WrapCase{"Full", 2, 3, 4, 0, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RingQueue, ReadsAroundTheEndAndSkips)
{
    Ring q = Make(8);
    for (uint8_t i = 0; i < 8; ++i)
        q->start[i] = i;
    // Used is 3 - 5 + 8 = 6: positions 5 to 7, then 0 to 2.
    Place(q.get(), 3, 5);
    uint8_t out[6] = {};
    EXPECT_EQ(RingQueue_Used(q.get()), 6u);
    EXPECT_EQ(RingQueue_Read(q.get(), out, 6), 6u);
    const uint8_t expected[6] = {5, 6, 7, 0, 1, 2};
    EXPECT_EQ(std::memcmp(out, expected, 6), 0);
    EXPECT_EQ(q->read.load(), 3u);
    Place(q.get(), 1, 6);
    EXPECT_EQ(RingQueue_Read(q.get(), nullptr, 3), 3u); // skipped
    EXPECT_EQ(q->read.load(), 1u);
    // Committing moves write without copying: 1 + 7 = 8, which is stored as 0.
    RingQueue_CommitWrite(q.get(), 7);
    EXPECT_EQ(q->write.load(), 0u);
}

TEST(RingQueue, ProducerAndConsumerThreadsSeeEveryByteInOrder)
{
    Ring q = Make(101);
    constexpr uint32_t kTotal = 200000;
    // A full ring accepts part of a chunk or nothing. The next chunk is rebuilt from n, so the
    // producer resumes at the first byte not accepted.
    std::thread producer([&] {
        uint32_t n = 0;
        while (n < kTotal) {
            uint8_t chunk[7];
            const uint32_t want = std::min<uint32_t>(7, kTotal - n);
            for (uint32_t i = 0; i < want; ++i)
                chunk[i] = uint8_t((n + i) * 31);
            n += RingQueue_Write(q.get(), chunk, want);
        }
    });
    uint32_t got = 0;
    bool inOrder = true;
    while (got < kTotal) {
        const uint32_t used = RingQueue_Used(q.get());
        uint8_t buf[64];
        const uint32_t n = std::min<uint32_t>(used, sizeof buf);
        RingQueue_Read(q.get(), buf, n);
        // The factor 31 is odd, so the byte pattern repeats only after 256 bytes, and a shorter
        // loss or repetition breaks the comparison.
        for (uint32_t i = 0; i < n; ++i)
            inOrder = inOrder && buf[i] == uint8_t((got + i) * 31);
        got += n;
    }
    producer.join();
    EXPECT_TRUE(inOrder);
}

} // namespace
