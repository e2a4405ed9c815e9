/*
 * Checks how the buffers of a sweep are sized and placed, and how a 400-byte settings record is
 * converted to and from KorvState. The buffer tests set limits, add channels to the fixture's
 * sequence, call Setup and then compare the pointers and sizes it leaves behind; limits and
 * channels must be in place first, because the layout follows from them. The buffers are state
 * shared by the whole process, so the fixture releases them around each test. The settings tests
 * need no fixture: they place values at fixed byte offsets, convert them and compare fields or
 * bytes.
 */
#include "StimTestKit.h"

#include "acquisition/AcqBuffers.h"
#include "acquisition/AmplSettingsBlock.h"
#include "acquisition/Boards.h"

#include <random>

using namespace StimTest;

class AcqBuffersTest : public StimFixture
{
protected:
    void SetUp() override
    {
        StimFixture::SetUp();
        // Small limits keep the expected sizes easy to work out: 1000 points x 2 traces x 2 bytes
        // give the 4000-byte AD minimum, and 100 sample points x 4 bytes give a 400-byte trace.
        Settings::values().maxStimPoints = 1000;
        Settings::values().maxStimTraces = 2;
        Settings::values().maxSamplePoints = 100;
        // Drops buffers that an earlier test may have left, laid out for other limits.
        AcqBuffers::Release();
    }
    void TearDown() override
    {
        AcqBuffers::Release();
        StimFixture::TearDown();
    }
    // An input channel of `points` sample intervals on its own stimulus.
    TreeNode input(uint8_t mode, int points, bool store = true, int ad = 0)
    {
        TreeNode ch = addChannel(0, NoStimulus);
        chanRec(ch)->adMode = mode;
        chanRec(ch)->adChannel = int16_t(ad);
        chanRec(ch)->write = store;
        // Lets each input keep the length of its own segment, so one sequence can mix 1000, 3000,
        // 2000 and 5000 points.
        chanRec(ch)->separateTiming = true;
        addSegment(ch, Constant, 0, points);
        return ch;
    }
};

TEST_F(AcqBuffersTest, LaysOutAdBuffersInPassOrderWithOneDigitalInput)
{
    input(AnalogInput, 1000, true, 0);
    input(DigitalInput, 3000, true);
    input(AnalogInput, 2000, false, 1);
    input(DigitalWordIn, 5000, true);   // a second digital input gets no buffer
    int32_t counts[8] = {};
    int32_t n = 0;
    // 1000 + 3000 + 2000; the 5000 points of the second digital input are not counted.
    EXPECT_EQ(AcqBuffers::CountAdcSamples(seq, counts, 8, n), 6000);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(counts[0], 1000);   // stored analog, then the stored digital input, then unstored
    EXPECT_EQ(counts[1], 3000);
    EXPECT_EQ(counts[2], 2000);

    // The board fills every listed input with the sweep's whole read: the longest channel's
    // 5000 points and the after-stimulus points, whatever the input's own channel asks for.
    ASSERT_TRUE(AcqBuffers::Setup(seq));
    // The second digital input has no buffer, yet its 5000 points are the longest and so set the
    // read length for the other three.
    const int32_t read = 5000 + StimGen::AfterStimPoints();
    EXPECT_EQ(AcqBuffers::AdcChannelCount(), 3);
    EXPECT_EQ(AcqBuffers::AdcBlockBytes(), 3 * 2 * read);   // above the 4000-byte minimum
    // Pointer differences count 16-bit samples, while the block size above counts bytes, hence its
    // factor of 2.
    EXPECT_EQ(AcqBuffers::AdcBuffer(1) - AcqBuffers::AdcBuffer(0), read);
    EXPECT_EQ(AcqBuffers::AdcBuffer(2) - AcqBuffers::AdcBuffer(1), read);
    EXPECT_EQ(AcqBuffers::AdcSamples(2), read);
    // AD buffers are numbered from 0. Three are in use, so 3 is the first unused slot, and 22 lies
    // past the last possible one.
    EXPECT_EQ(AcqBuffers::AdcBuffer(3), nullptr);
    EXPECT_EQ(AcqBuffers::AdcBuffer(22), nullptr);
    EXPECT_EQ(AcqBuffers::BufferTable()[2], AcqBuffers::AdcBuffer(2));
}

TEST_F(AcqBuffersTest, AdSlotsHoldTheLongestSweepsReadWhenOnlyTheLastSweepGrows)
{
    // A segment kept for the last sweep alone makes sweep 3 the longest, with no duration
    // increment to tell: the slots must still hold its read.
    seqRec(seq)->sweeps = 3;
    input(AnalogInput, 1000);
    TreeNode late = input(AnalogInput, 600, true, 1);
    // Sweeps 1 and 2 need 1000 points, set by the first input. In sweep 3 the second input has 600
    // + 700 = 1300, which becomes the read length for both.
    addSegment(late, Constant, 0, 700, 3);
    ASSERT_TRUE(AcqBuffers::Setup(seq));
    const int32_t read = 1300 + StimGen::AfterStimPoints();
    EXPECT_EQ(AcqBuffers::AdcBuffer(1) - AcqBuffers::AdcBuffer(0), read);
    EXPECT_EQ(AcqBuffers::AdcSamples(1), read);
    EXPECT_GE(AcqBuffers::AdcBlockBytes(), 2 * 2 * read);
}

TEST_F(AcqBuffersTest, TraceSlotsTakeSixtyFourBytesBeyondTheirPoints)
{
    input(AnalogInput, 100);
    input(AnalogInput, 50, true, 1);
    ASSERT_TRUE(AcqBuffers::Setup(seq));
    ASSERT_EQ(AcqBuffers::TraceCount(), 2);
    auto* slot1 = static_cast<uint8_t*>(AcqBuffers::BufferTable()[AcqBuffers::kAdSlots]);
    auto* slot2 = static_cast<uint8_t*>(AcqBuffers::BufferTable()[AcqBuffers::kAdSlots + 1]);
    // 400 bytes of points plus 64 extra. The table holds the start of the slot, and the points
    // begin 16 bytes into it.
    EXPECT_EQ(slot2 - slot1, 464);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(AcqBuffers::TraceData(1)), slot1 + 16);
    EXPECT_EQ(AcqBuffers::TraceBytes(1), 400);
    // Traces are numbered from 1, unlike AD buffers, so both 0 and 33 lie outside the range of 32.
    EXPECT_EQ(AcqBuffers::TraceData(0), nullptr);
    EXPECT_EQ(AcqBuffers::TraceData(33), nullptr);
    EXPECT_EQ(AcqBuffers::TraceBytes(33), 0);
    // Two slots take just 928 bytes, so here the minimum of 100 points x 128 bytes = 12,800
    // decides the size.
    EXPECT_GE(AcqBuffers::TraceBlockBytes(), AcqBuffers::MinTraceBytes());
}

TEST_F(AcqBuffersTest, RefusesTooManyChannelsAndTraces)
{
    struct Case {
        int analog;
        int virtualTraces;
        const char* box;
    };
    // Each case goes one over its limit: 23 analog inputs against 22, and 1 analog plus 32 virtual
    // channels, 33 traces, against 32.
    for (const Case& c : {Case{23, 0, "Too many AD-Channels!"}, Case{1, 32, "Too many Traces!"}}) {
        SCOPED_TRACE(c.box);
        // Both cases share one fixture, so the channels of the previous case are removed first.
        while (Tree::childCount(seq) > 0) {
            TreeNode ch = Tree::lastChild(seq);
            tree->removeNode(ch);
        }
        // Clears the recorded boxes, so a message from the previous case cannot satisfy this one.
        captured() = Captured();
        for (int i = 0; i < c.analog; ++i)
            input(AnalogInput, 10, true, i % 8);
        for (int i = 0; i < c.virtualTraces; ++i)
            input(VirtualTrace, 10);
        EXPECT_FALSE(AcqBuffers::Setup(seq));
        EXPECT_TRUE(captured().has(captured().boxes, c.box));
    }
}

TEST_F(AcqBuffersTest, SizesBeyondTheAllocatorAreRefusedNotWrapped)
{
    // 104,857,600 points x 128 bytes overflow 32 bits; the layout must refuse, not wrap around.
    Settings::values().maxSamplePoints = 104857600;
    input(AnalogInput, 100);
    // The product is 13,421,772,800 bytes. Cut to 32 bits it would be 536,870,912, a size that
    // could well be allocated, and the traces would then run far past the block.
    EXPECT_EQ(AcqBuffers::MinTraceBytes(), int64_t(104857600) * 128);
    EXPECT_FALSE(AcqBuffers::Setup(seq));
    EXPECT_TRUE(captured().has(captured().errors, "Trace Buffers could not be allocated."));
    EXPECT_EQ(AcqBuffers::TraceData(1), nullptr);
}

// ---- the amplifier settings block ----

namespace {

// Byte offsets where any non-zero value reads as true and is written back as 1.
constexpr int kBooleanBytes[] = {226, 227, 228, 230, 233, 240, 244, 247, 248, 251, 252, 253, 254, 255, 256,
                                 258, 261, 262, 263, 282, 283, 285, 286, 291, 292, 293, 369, 370, 371};
// Byte offsets that are written as 0 whatever the source held.
constexpr int kReserved[] = {250, 284, 295, 374, 375};

bool IsBoolean(int i)
{
    for (int b : kBooleanBytes)
        if (b == i)
            return true;
    return false;
}
bool IsReserved(int i)
{
    for (int b : kReserved)
        if (b == i)
            return true;
    return false;
}

// The copy goes through memcpy because a byte array gives no alignment for a double.
void PutDouble(uint8_t* bytes, int at, double v) { std::memcpy(bytes + at, &v, 8); }
double GetDouble(const uint8_t* bytes, int at)
{
    double v;
    std::memcpy(&v, bytes + at, 8);
    return v;
}

} // namespace

TEST(AmplSettings, WrittenAndReadBackKeepsEveryByteButTheDocumentedOnes)
{
    // The fixed seed gives the same bytes in every run, so a failure can be repeated.
    std::mt19937 random(7);
    uint8_t original[400];
    for (uint8_t& b : original)
        b = uint8_t(random());
    // Doubles that read back unchanged: finite values away from the correction triggers.
    for (int at = 8; at < 200; at += 8)
        PutDouble(original, at, 1.5 + at);
    for (int at : {264, 272, 296, 304, 312, 320, 328, 336, 360, 376, 384, 392})
        PutDouble(original, at, 0.25 * at);
    // With 1 here the 145.5 at 144 is kept; a 2 takes part in the nano-unit correction tested
    // below. A non-zero 371 keeps CSlow2 and RSeries2 from being cleared.
    original[237] = 1;
    original[371] = 1;
    for (int b : kBooleanBytes)
        original[b] = 5;   // a non-zero boolean reads as 1

    KorvState block{};
    Boards::ReadAmplSettings(original, &block);
    block.CSlow2 = 7;   // not in the stored form
    uint8_t written[400];
    Boards::WriteAmplSettings(written, &block);
    for (int i = 0; i < 400; ++i) {
        SCOPED_TRACE(i);
        if (IsReserved(i))
            EXPECT_EQ(written[i], 0);
        else if (IsBoolean(i))
            EXPECT_EQ(written[i], 1);
        else
            EXPECT_EQ(written[i], original[i]);
    }
    KorvState again{};
    // CSlow2 does not travel through the bytes, so it is preset to the same 7. The comparison of
    // the whole block then also shows that reading leaves it alone.
    again.CSlow2 = 7;
    Boards::ReadAmplSettings(written, &again);
    EXPECT_EQ(std::memcmp(&again, &block, sizeof block), 0);

    // No expectation follows; these calls pass by returning normally.
    Boards::ReadAmplSettings(nullptr, &again);   // nothing for a null stream or block
    Boards::WriteAmplSettings(written, nullptr);
}

TEST(AmplSettings, ReadingAppliesTheFourCorrections)
{
    struct Case {
        const char* what;
        uint8_t bool292;
        uint8_t byte237;
        double at144;
        double expected336;
        double expected144;
    };
    // The last two rows differ only in the value at 144: with 2 at 237, 2.5 is scaled by 1e-9,
    // while 1e-7 is already small and stays.
    const Case cases[] = {
        {"0 at 336 with 292 set", 1, 0, 1.0, 0.01, 1.0},
        {"0 at 336 with 292 clear", 0, 0, 1.0, 0.1, 1.0},
        {"nano-units at 144", 0, 2, 2.5, 0.1, 2.5e-9},
        {"small value at 144 stays", 0, 2, 1e-7, 0.1, 1e-7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t bytes[400] = {};
        bytes[292] = c.bool292;
        bytes[237] = c.byte237;
        PutDouble(bytes, 144, c.at144);
        PutDouble(bytes, 96, 42.0);
        KorvState block{};
        // Preset to non-zero, so the zeros expected below must come from the read.
        block.CSlow2 = block.RSeries2 = 3;
        Boards::ReadAmplSettings(bytes, &block);
        // The replacement values are compared exactly, the scaled one below with a tolerance,
        // because scaling may round.
        EXPECT_EQ(block.VmonScale, c.expected336);
        EXPECT_DOUBLE_EQ(block.CcHold, c.expected144);
        EXPECT_EQ(block.CcStimScale, 42.0);   // 0 takes the value at 96
        EXPECT_EQ(block.CSlow2, 0);           // boolean 371 clear
        EXPECT_EQ(block.RSeries2, 0);
    }
    uint8_t swapped[400] = {};
    const double v = 0.125;
    uint8_t raw[8];
    std::memcpy(raw, &v, 8);
    // Stores 0.125 in reverse byte order; the third argument of the read below asks for the swap
    // back.
    for (int i = 0; i < 8; ++i)
        swapped[336 + i] = raw[7 - i];
    KorvState block{};
    Boards::ReadAmplSettings(swapped, &block, true);
    EXPECT_EQ(block.VmonScale, 0.125);
    // The input must still hold the reversed bytes, which shows that the reader does not swap them
    // in place.
    EXPECT_EQ(GetDouble(swapped, 336) == 0.125, false);
}
