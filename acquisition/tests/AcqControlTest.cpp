// Continuous acquisition: when a sequence runs continuously, the set-up checks, the file layout
// of large traces, each point written once at its place (checked by a reader of our own), the
// 2 GB stop, the size warning, compaction after a stop, the display pace and its filter.
#include "StimTestKit.h"

#include "acquisition/AcqControl.h"
#include "acquisition/AnalysisStore.h"
#include "acquisition/SeriesSetup.h"
#include "app/PState.h"
#include "base/Runtime.h"
#include "trees/NodeAccess.h"
#include "trees/OnlRecords.h"
#include "trees/OnlTree.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"

#include <QTemporaryFile>
#include <QtEndian>

#include <cmath>
#include <memory>

using namespace Stim;
using namespace StimTest;

namespace {

// Sample i of AD list position a: a pattern the reader can check without the writer's help.
int16_t Pattern(int a, int64_t i) { return int16_t((i * 7 + a * 1000) % 30000 - 15000); }

int64_t& delivered()
{
    static int64_t n = 0;
    return n;
}

} // namespace

class ContinuousRun : public StimFixture
{
public:
    void SetUp() override
    {
        StimFixture::SetUp();
        saved = Settings::values();
        Settings::values().maxSamplePoints = 50000;
        Settings::values().maxFileBytes = int64_t(1) << 40;
        Settings::values().saveStop = false;
        state.reset(new PState(nullptr, QByteArray("ContinuousTest")));
        ASSERT_TRUE(file.open());
        file.write(QByteArray(256, '\0'));
        pul = new PulsTree("Pul", nullptr);
        ASSERT_TRUE(pul->newFile(&file));
        series = PulsTree::NewSeries(PulsTree::LastGroup(), true);
        sweep = PulsTree::NewSweep(series, 0);
        Puls::sweep(sweep)->SweepCount = 1;
        std::memcpy(Puls::sweep(sweep)->Label, "Sweep1", 7);
        AcqControl::Reset();
        AcqControl::links() = AcqControl::Links();
        // The amplifier layer's scaling of every AD channel, the one the traces are made with.
        SeriesSetup::links() = SeriesSetup::Links();
        SeriesSetup::links().channelScaling = [](TreeNode, int, double& scale, double& offset) {
            scale = 1e-3;
            offset = 0;
        };
        delivered() = 0;
        AcqControl::links().readBlock = [](int16_t* const* buffers, int adCount, int64_t, int32_t count, bool) {
            for (int a = 0; a < adCount; ++a)
                for (int32_t k = 0; k < count; ++k)
                    buffers[a][k] = Pattern(a, delivered() + k);
            delivered() += count;
            return true;
        };
    }
    void TearDown() override
    {
        AcqControl::Reset();
        AcqControl::links() = AcqControl::Links();
        SeriesSetup::links() = SeriesSetup::Links();
        delete pul;
        state.reset();
        Settings::values() = saved;
        StimFixture::TearDown();
    }
    // An input channel recording AD `ad`; the first one carries the stimulus segments.
    TreeNode input(int ad, int factor = 1, TreeNode stim = nullptr)
    {
        TreeNode ch = addChannel(ad, stim ? NoStimulus : AnalogOutput);
        ChannelRec* c = chanRec(ch);
        c->adMode = AnalogInput;
        c->adChannel = int16_t(ad);
        c->write = true;
        c->compressFactor = factor;
        if (stim)
            c->linkedChannel = Tree::nodeIndex(stim);
        return ch;
    }
    TreeNode traceFor(TreeNode ch, TreeNode stim, int slot)
    {
        TreeNode t = PulsTree::NewTrace(sweep, 0);
        Puls::TraceRec* r = Puls::trace(t);
        r->TraceSlot = slot;
        r->TraceInt1 = Tree::nodeIndex(ch);
        r->SourceChannel = Tree::nodeIndex(stim);
        r->DataFormat = 0;
        r->DataFactor = r->ScaleFactor = 1e-3;   // a stored sample equals the raw sample
        r->XInterval = interval() * chanRec(ch)->compressFactor;
        std::snprintf(r->Label, sizeof r->Label, "Adc-%d", slot - 1);
        NodeAccess::SetNodeStoreFlag(t, true);
        return t;
    }
    // Steps the sweep with blocks of `block` samples; stopAt > 0 sets Stop after that many.
    int steps(int32_t block, int64_t stopAt = 0)
    {
        int n = 0;
        for (; n < 100000; ++n) {
            if (stopAt > 0 && delivered() >= stopAt)
                PState::SetStop();
            if (AcqControl::ContinuousStep(block))
                break;
        }
        return n;
    }
    QByteArray bytesAt(int64_t pos, int64_t n)
    {
        file.seek(pos);
        return file.read(n);
    }
    // The reader: point k of a trace from its offset, chunk size and stride.
    int16_t StoredPoint(TreeNode t, int64_t k)
    {
        const Puls::TraceRec* r = Puls::trace(t);
        int64_t byte = k * 2, pos = r->FileOffset + byte;
        if (r->InterleaveSize > 0)
            pos = r->FileOffset + byte / r->InterleaveSize * r->InterleaveSkip + byte % r->InterleaveSize;
        const QByteArray b = bytesAt(pos, 2);
        return b.size() == 2 ? qFromLittleEndian<int16_t>(b.constData()) : int16_t(-32768);
    }

    QTemporaryFile file;
    PulsTree* pul = nullptr;
    TreeNode series = nullptr, sweep = nullptr;
    std::unique_ptr<PState> state;
    Settings::Values saved;
};

TEST_F(ContinuousRun, ContinuousWhenLongOrEndingContinuous)
{
    struct Case {
        double intervals;
        uint8_t lastClass;
        bool possible, required;
    } cases[] = {{5000, Constant, false, false}, {10000, Constant, true, false}, {100, Continuous, false, true}};
    for (const Case& k : cases) {
        StimFixture::TearDown();
        StimFixture::SetUp();
        TreeNode ch = addChannel(0);
        addSegment(ch, Constant, 0, 100);
        addSegment(ch, k.lastClass, 0.1, k.intervals);
        double d = 0;
        bool possible = false, required = false;
        AcqControl::ContinuousPossible(seq, d, possible, required);
        EXPECT_EQ(possible, k.possible) << k.intervals;
        EXPECT_EQ(required, k.required) << k.intervals;
        seqRec(seq)->contAcqOff = true;
        AcqControl::ContinuousPossible(seq, d, possible, required);
        EXPECT_FALSE(possible || required);
    }
}

TEST_F(ContinuousRun, CompressionMultiplesAndTheirChecks)
{
    struct Case {
        int f1, f2, skip, offset;
        int32_t multiple;
        const char* error;
    } cases[] = {{2, 3, 0, 0, 6, nullptr},
                 {2, 4, 0, 0, 8, nullptr},
                 {4, 2, 0, 0, 4, nullptr},
                 {3, 3, 3, 0, 0, "## CompressionSkip must be >= 0 and < CompressionFactor! ##"},
                 {3, 3, 1, 1, 0, "## CompressionOffset must be <= 0 and >= -CompressionSkip! ##"},
                 {3, 3, 1, -2, 0, "## CompressionOffset must be <= 0 and >= -CompressionSkip! ##"}};
    for (const Case& k : cases) {
        StimFixture::TearDown();
        StimFixture::SetUp();
        TreeNode a = input(0, k.f1);
        TreeNode b = input(1, k.f2, a);
        chanRec(b)->compressSkip = k.skip;
        chanRec(b)->compressOffset = k.offset;
        int32_t m = 0;
        EXPECT_EQ(AcqControl::CompressionMultiple(seq, m), k.error == nullptr) << k.f1 << k.f2;
        if (k.error)
            EXPECT_TRUE(captured().has(captured().errors, k.error));
        else
            EXPECT_EQ(m, k.multiple);
    }
}

TEST_F(ContinuousRun, LargeTracesInterleaveInWholeSampleChunks)
{
    // 600,000 int16 points: 1,200,000 bytes each, blocks ((1.2e6 + 7999999) / 8e6 + (1.2e6 + 999999) / 1e6) / 2.
    EXPECT_EQ(AcqControl::InterleaveBlocks(1200000, 1200000), 1);
    EXPECT_EQ(AcqControl::InterleaveBlocks(40000000, 9000000), 7);   // (5 + 9) / 2
    EXPECT_EQ(AcqControl::ChunkBytes(1200000, 1, 2), 1200000);
    EXPECT_EQ(AcqControl::ChunkBytes(1000002, 3, 2), 333334);        // 166667 samples each
    EXPECT_EQ(AcqControl::ChunkBytes(1000004, 3, 4), 333336);        // rounded up to whole floats
}

TEST_F(ContinuousRun, EveryPointIsWrittenOnceAtItsPlace)
{
    // Two inputs of 600,000 points at 10 µs, the sweep ending in a Continuous segment.
    seqRec(seq)->sampleInterval = 1e-5;
    TreeNode a = input(0);
    addSegment(a, Constant, 0.1, 100);
    addSegment(a, Continuous, 0.2, 599900);
    TreeNode b = input(1, 1, a);
    Settings::values().maxFileBytes = 1000000;
    ASSERT_TRUE(AcqControl::SetupContinuous(seq, true, false));
    ASSERT_TRUE(AcqControl::Continuous());
    TreeNode ta = traceFor(a, a, 1), tb = traceFor(b, a, 2);
    ASSERT_TRUE(AcqControl::StartContinuousSweep(series, sweep));
    const Puls::TraceRec* ra = Puls::trace(ta);
    const Puls::TraceRec* rb = Puls::trace(tb);
    ASSERT_EQ(ra->DataPoints, 600000);
    EXPECT_EQ(ra->InterleaveSize, 1200000);
    EXPECT_EQ(ra->InterleaveSkip, 2400000);
    EXPECT_EQ(rb->FileOffset, ra->FileOffset + 1200000);

    steps(1000);
    ASSERT_TRUE(AcqControl::EndContinuousSweep());
    EXPECT_EQ(ra->DataPoints, 600000);
    EXPECT_EQ(rb->DataPoints, 600000);
    for (int64_t k = 0; k < 600000; k += 997) {
        ASSERT_EQ(StoredPoint(ta, k), Pattern(0, k)) << k;
        ASSERT_EQ(StoredPoint(tb, k), Pattern(1, k)) << k;
    }
    EXPECT_EQ(StoredPoint(tb, 599999), Pattern(1, 599999));
    EXPECT_EQ(PulsTree::RawDataEnd(), ra->FileOffset + 2400000);

    // About 20 display updates per second of data: 6 s.
    EXPECT_EQ(AcqControl::PointsPerUpdate(), 5000);
    EXPECT_GE(AcqControl::DisplayUpdates(), 115);
    EXPECT_LE(AcqControl::DisplayUpdates(), 125);
    // The size warning once: the sweep took less than 5 s.
    int warnings = 0;
    for (const std::string& e : captured().errors)
        warnings += e.find("Warning - file is getting too long") != std::string::npos;
    EXPECT_EQ(warnings, 1);
}

TEST_F(ContinuousRun, CompressedTracesSkipUnstoredSegments)
{
    TreeNode a = input(0, 2);
    chanRec(a)->compressFlags = 0x2;   // averaging
    addSegment(a, Constant, 0.1, 9000);
    addSegment(a, Constant, 0.2, 1000, 0);   // not stored
    addSegment(a, Constant, 0.2, 2000);
    ASSERT_TRUE(AcqControl::SetupContinuous(seq, true, false));
    TreeNode t = traceFor(a, a, 1);
    ASSERT_TRUE(AcqControl::StartContinuousSweep(series, sweep));
    steps(333);
    ASSERT_TRUE(AcqControl::EndContinuousSweep());
    ASSERT_EQ(Puls::trace(t)->DataPoints, 5500);
    EXPECT_EQ(AcqControl::PointsSkipped(1), 1000);
    // Point k averages raw samples 2k and 2k + 1, and after the unstored segment 1000 later.
    for (int64_t k : {0, 1, 4499, 4500, 5499}) {
        const int64_t raw = k < 4500 ? 2 * k : 2 * k + 1000;
        const double mean = 0.5 * (Pattern(0, raw) + Pattern(0, raw + 1));
        EXPECT_NEAR(StoredPoint(t, k), mean, 1.0) << k;
    }
    EXPECT_EQ(AcqControl::PointsAcquired(0), 0);
    EXPECT_TRUE(captured().has(captured().errors, "illegal Trace or TraceCount"));
}

// A point of a compressed trace averages its group from skip + offset on, as in a sweep read
// whole; a photometry trace's group spans its excitation cycle, which is made of segments
// shorter than the group.
TEST_F(ContinuousRun, CompressedPointsStartAtSkipPlusOffsetAndPhotometryGroupsSpanTheirCycle)
{
    TreeNode cycle = input(0);
    for (int i = 0; i < 240; ++i)
        addSegment(cycle, Constant, 0.1, 50);   // 5 ms steps of a 10 ms cycle
    TreeNode photo = input(1, 100, cycle);
    TreeNode plain = input(2);
    addSegment(plain, Constant, 0.1, 12000);
    TreeNode late = input(3, 100, plain);
    for (TreeNode ch : {photo, late}) {
        chanRec(ch)->compressFlags = 0x2;   // averaging
        chanRec(ch)->compressSkip = 70;
    }
    chanRec(photo)->compressOffset = -50;   // the last 3 ms of the first step
    chanRec(photo)->photoTrace = 1;
    ASSERT_TRUE(AcqControl::SetupContinuous(seq, true, false));
    traceFor(cycle, cycle, 1);
    TreeNode tp = traceFor(photo, cycle, 2);
    traceFor(plain, plain, 3);
    TreeNode tl = traceFor(late, plain, 4);
    ASSERT_TRUE(AcqControl::StartContinuousSweep(series, sweep));
    steps(333);
    ASSERT_TRUE(AcqControl::EndContinuousSweep());
    const struct {
        TreeNode trace;
        int ad;
        int64_t first;
    } cases[] = {{tp, 1, 20}, {tl, 3, 70}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ad);
        ASSERT_EQ(Puls::trace(c.trace)->DataPoints, 120);
        for (int64_t k : {0, 1, 57, 119}) {
            double sum = 0;
            for (int64_t i = 0; i < 30; ++i)
                sum += Pattern(c.ad, 100 * k + c.first + i);
            EXPECT_NEAR(StoredPoint(c.trace, k), sum / 30, 1.0) << k;
        }
    }
}

TEST_F(ContinuousRun, StopCompactsAndMarksTheSweepWithoutSaveStop)
{
    TreeNode a = input(0);
    addSegment(a, Constant, 0.1, 12000);
    TreeNode b = input(1, 1, a);
    ASSERT_TRUE(AcqControl::SetupContinuous(seq, true, false));
    TreeNode ta = traceFor(a, a, 1), tb = traceFor(b, a, 2);
    ASSERT_TRUE(AcqControl::StartContinuousSweep(series, sweep));
    const int64_t rawEnd = PulsTree::RawDataEnd();
    steps(500, 3000);
    ASSERT_TRUE(AcqControl::EndContinuousSweep());
    const Puls::TraceRec* ra = Puls::trace(ta);
    const Puls::TraceRec* rb = Puls::trace(tb);
    // The block that was ready when Stop came is still taken: 3,500 points.
    EXPECT_EQ(ra->DataPoints, 3500);
    EXPECT_EQ(rb->FileOffset, rawEnd + 7000);   // moved next to the first trace's data
    for (int64_t k : {0, 1500, 3499})
        EXPECT_EQ(StoredPoint(tb, k), Pattern(1, k)) << k;
    EXPECT_EQ(ra->Label[0], '#');
    EXPECT_EQ(Puls::sweep(sweep)->Label[0], '#');
    EXPECT_EQ(Puls::series(series)->Label[0], '#');
    EXPECT_FALSE(NodeAccess::NodeStoreFlag(ta));
}

// With every sample of a continuous sweep in, the sweep waits for the imaging program, whether
// the board has nothing more to give (0) or the clock goes on (500): no last block is read and
// the sweep is not done until the values have come; those that come are copied into the ROI
// trace first and count.
TEST_F(ContinuousRun, WithEverySampleInTheSweepEndsOnceItsImagingValuesAreInItsRoiTrace)
{
    constexpr int32_t kCycles = 12;
    static bool arrived = false;
    static int32_t copied = 0;
    static int earlyFinals = 0;
    AcqControl::links().readBlock = [](int16_t* const* buffers, int adCount, int64_t, int32_t count, bool final) {
        if (final && copied < kCycles)
            ++earlyFinals;
        for (int a = 0; a < adCount; ++a)
            for (int32_t k = 0; k < count; ++k)
                buffers[a][k] = Pattern(a, delivered() + k);
        delivered() += count;
        return true;
    };
    // The ROI trace is the sweep's second: once its values have arrived, they go in as far as
    // its page has room.
    AcqControl::links().imagingChunk = [](float* const* positions, int32_t room) -> int32_t {
        const int32_t n = std::min(room, kCycles - copied);
        if (!arrived || n <= 0 || !positions[1])
            return 0;
        for (int32_t i = 0; i < n; ++i)
            positions[1][i] = 0.001f * float(copied + i + 1);
        copied += n;
        return n;
    };
    AcqControl::links().imagingSweepDone = [] { return copied == kCycles; };
    TreeNode a = input(0);
    addSegment(a, Constant, 0.1, 12000);
    TreeNode roi = addChannel(0, NoStimulus);
    chanRec(roi)->adMode = VirtualTrace;
    chanRec(roi)->photoTrace = 11;
    chanRec(roi)->compressFactor = 1000;
    chanRec(roi)->linkedChannel = Tree::nodeIndex(a);
    chanRec(roi)->write = true;
    for (const int32_t after : {0, 500}) {
        SCOPED_TRACE(after);
        arrived = false;
        copied = 0;
        earlyFinals = 0;
        delivered() = 0;
        sweep = PulsTree::NewSweep(series, 0);
        Puls::sweep(sweep)->SweepCount = 1;
        ASSERT_TRUE(AcqControl::SetupContinuous(seq, true, false));
        traceFor(a, a, 1);
        TreeNode tr = traceFor(roi, a, 2);
        ASSERT_TRUE(AcqControl::StartContinuousSweep(series, sweep));
        for (int i = 0; i < 100 && delivered() < 12000; ++i)
            ASSERT_FALSE(AcqControl::ContinuousStep(500));
        ASSERT_EQ(delivered(), 12000);
        for (int i = 0; i < 3; ++i)
            ASSERT_FALSE(AcqControl::ContinuousStep(after)) << "the imaging values have not come";
        arrived = true;
        bool done = false;
        for (int i = 0; i < 3 && !done; ++i)
            done = AcqControl::ContinuousStep(after);
        EXPECT_TRUE(done) << "the values came and were copied";
        EXPECT_EQ(earlyFinals, 0) << "the last block was read before the imaging program was done";
        ASSERT_TRUE(AcqControl::EndContinuousSweep());
        ASSERT_EQ(AcqControl::PointsAcquired(2), kCycles);
        for (int32_t k = 0; k < kCycles; ++k)
            EXPECT_EQ(StoredPoint(tr, k), k + 1) << k;
    }
}

TEST_F(ContinuousRun, SaveStopKeepsTheStoppedSweep)
{
    Settings::values().saveStop = true;
    TreeNode a = input(0);
    addSegment(a, Constant, 0.1, 12000);
    ASSERT_TRUE(AcqControl::SetupContinuous(seq, true, false));
    TreeNode ta = traceFor(a, a, 1);
    ASSERT_TRUE(AcqControl::StartContinuousSweep(series, sweep));
    steps(500, 3000);
    ASSERT_TRUE(AcqControl::EndContinuousSweep());
    EXPECT_EQ(Puls::trace(ta)->DataPoints, 3500);
    EXPECT_NE(Puls::sweep(sweep)->Label[0], '#');
    EXPECT_TRUE(NodeAccess::NodeStoreFlag(ta));
}

TEST_F(ContinuousRun, FileLimitStopsBeforeWritingAndWarnsInMegabytes)
{
    TreeNode a = input(0);
    addSegment(a, Constant, 0.1, 12000);
    ASSERT_TRUE(AcqControl::SetupContinuous(seq, true, false));
    TreeNode ta = traceFor(a, a, 1);
    ASSERT_TRUE(AcqControl::StartContinuousSweep(series, sweep));
    Puls::trace(ta)->FileOffset = 2147483000;
    const std::vector<float> points(500, 0.5f);
    const int64_t size = file.size();
    AcqControl::WriteNewPoints(ta, points.data(), 500);   // 1,000 bytes past 2,147,483,000
    EXPECT_TRUE(captured().has(captured().boxes,
                               "ATTENTION: file length is limited to 2 giga bytes ! -> Acquisition stopped."));
    EXPECT_TRUE(PState::Stopped());
    EXPECT_EQ(AcqControl::PointsAcquired(1), 0);
    EXPECT_EQ(file.size(), size);

    char text[96];
    AcqControl::SizeWarningText(3000000, text, sizeof text);
    EXPECT_STREQ(text, " ### Warning - file is getting too long: 2 MB! ### ");
    AcqControl::SizeWarningText(1000000, text, sizeof text);
    EXPECT_STREQ(text, " ### Warning - file is getting too long: 977 kb! ### ");
}

TEST_F(ContinuousRun, PageWidthAndDisplayFilterAreRaisedToTheirMinimum)
{
    TreeNode a = input(0);
    addSegment(a, Constant, 0.1, 12000);
    Settings::values().maxSamplePoints = 10000;   // 1 s at 100 µs: the minimum width is 0.4 s
    AcqControl::links().scopeWidth = [] { return 0.1; };
    static double setting;
    setting = 1.0;
    AcqControl::links().filterSetting = [](int) { return setting; };
    AcqControl::links().setFilterSetting = [](int, double hz) { setting = hz; };
    ASSERT_TRUE(AcqControl::SetupContinuous(seq, true, false));
    EXPECT_TRUE(captured().has(captured().errors, "## Page width increased to minimum of  0.400 s! ##"));
    traceFor(a, a, 1);
    ASSERT_TRUE(AcqControl::StartContinuousSweep(series, sweep));
    EXPECT_NEAR(setting, 42.16, 1e-9);
    EXPECT_TRUE(captured().has(captured().lines, "Filter: lowest corner frequency =    4.216E+01 Hz"));
}

TEST(ContinuousPace, UpdatesFollowTheUnitsOfData)
{
    int32_t units = 0;
    int updates = 0;
    // 1 s at 10 kHz in blocks of 100 samples, 500 points per update: 20 updates.
    for (int32_t n = 100; n <= 10000; n += 100)
        updates += AcqControl::UpdateDue(n, 500, false, units);
    EXPECT_EQ(updates, 20);
    units = 0;
    EXPECT_FALSE(AcqControl::UpdateDue(1200, 500, false, units));   // two units at once, 500 points each
    EXPECT_EQ(units, 2);
    EXPECT_TRUE(AcqControl::UpdateDue(1200, 500, true, units));     // a complete master always
}

TEST(ContinuousFilter, BlocksGiveTheSameOutputAsOneRun)
{
    AcqControl::Reset();
    AcqControl::links() = AcqControl::Links();
    AcqControl::links().filterSetting = [](int) { return 500.0; };   // at 10 kHz: n = 9
    std::vector<float> input(3000);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = float(std::sin(double(i) * 0.05) + (i % 13 == 0 ? 1.0 : 0.0));
    // The whole array at once: the reference, padded with its first and last point.
    ASSERT_TRUE(AcqControl::SetupFilter(1, 1e-4));
    std::vector<float> whole(input.size());
    ASSERT_EQ(AcqControl::FilterTrace(1, input.data(), int32_t(input.size()), whole.data(), true), 3000);
    EXPECT_NE(whole[100], input[100]);
    for (int32_t block : {1, 7, 249, 1000}) {
        AcqControl::RestartFilter(1);
        std::vector<float> out(input.size() + 600);
        int32_t made = 0;
        for (int32_t from = 0; from < int32_t(input.size()); from += block) {
            const int32_t n = std::min<int32_t>(block, int32_t(input.size()) - from);
            const bool last = from + n >= int32_t(input.size());
            const int32_t got = AcqControl::FilterTrace(1, input.data() + from, n, out.data() + made, last);
            // The output never runs ahead of the input less the half-width, except at the end.
            EXPECT_LE(made + got, last ? from + n : std::max(from + n - 9, 0)) << block;
            made += got;
        }
        ASSERT_EQ(made, 3000) << block;
        for (size_t i = 0; i < input.size(); ++i)
            ASSERT_NEAR(out[i], whole[i], 1e-5) << "block " << block << " point " << i;
    }
    AcqControl::Reset();
    AcqControl::links() = AcqControl::Links();
}

TEST_F(ContinuousRun, ZeroWindowGivesTheOffsetAndTheDisplaySubtractsIt)
{
    // A 50 ms stored zero segment first: its second half gives the zero offset.
    Settings::values().subtractZero = true;
    TreeNode a = input(0);
    chanRec(a)->zeroSegment = 1;
    addSegment(a, Constant, 0.0, 500);
    addSegment(a, Constant, 0.1, 11000);
    bool present = false;
    EXPECT_EQ(AcqControl::ZeroWindowPoints(seq, present), 500);
    EXPECT_TRUE(present);
    // What the display is handed: never a point before its offset is known.
    static std::vector<std::vector<float>> handed;
    handed.clear();
    AcqControl::links().showTrace = [](int, const float* p, int32_t n, double, double) {
        handed.emplace_back(p, p + std::min(n, 600));
    };
    ASSERT_TRUE(AcqControl::SetupContinuous(seq, true, false));
    TreeNode ta = traceFor(a, a, 1);
    ASSERT_TRUE(AcqControl::StartContinuousSweep(series, sweep));
    steps(100);
    ASSERT_TRUE(AcqControl::EndContinuousSweep());
    double sum = 0;
    for (int64_t i = 250; i < 500; ++i)
        sum += Pattern(0, i);
    const double zero = sum / 250 * 1e-3;
    const Puls::TraceRec* r = Puls::trace(ta);
    EXPECT_NEAR(r->ZeroOffset, zero, 1e-9);
    // The file keeps the raw data; the buffer shown holds it less the offset.
    for (int64_t k : {0, 499, 500, 7000, 11499}) {
        EXPECT_EQ(StoredPoint(ta, k), Pattern(0, k)) << k;
        EXPECT_NEAR(r->SampleBuffer[k], Pattern(0, k) * 1e-3 - zero, 1e-5) << k;
    }
    ASSERT_FALSE(handed.empty());
    EXPECT_GE(handed.front().size(), 600u);   // the first hand-over comes after the window
    for (const std::vector<float>& h : handed)
        for (size_t k = 0; k < h.size(); ++k)
            ASSERT_NEAR(h[k], Pattern(0, int64_t(k)) * 1e-3 - zero, 1e-5) << k;
}

TEST_F(ContinuousRun, ZeroSubtractionWithoutAZeroWindowIsSwitchedOff)
{
    // A stored zero segment longer than 0.1 s cannot be waited for.
    Settings::values().subtractZero = true;
    TreeNode a = input(0);
    chanRec(a)->zeroSegment = 1;
    addSegment(a, Constant, 0.0, 2000);
    addSegment(a, Constant, 0.1, 10000);
    bool present = true;
    EXPECT_EQ(AcqControl::ZeroWindowPoints(seq, present), 0);
    EXPECT_FALSE(present);
    ASSERT_TRUE(AcqControl::SetupContinuous(seq, true, false));
    traceFor(a, a, 1);
    ASSERT_TRUE(AcqControl::StartContinuousSweep(series, sweep));
    EXPECT_TRUE(captured().has(captured().errors, "## \"Zero Subtraction\" disabled:                    ##"));
    EXPECT_TRUE(captured().has(captured().lines, "## Conditions not met for continuous acquisition ! ##"));
    EXPECT_FALSE(Settings::values().subtractZero);
}

TEST_F(ContinuousRun, ComputedTracesFollowTheirSourcesAndWholeTracesComeAtTheEnd)
{
    TreeNode a = input(0);
    addSegment(a, Constant, 0.1, 12000);
    TreeNode b = input(1, 1, a);
    auto computed = [&](const char* instruction) {
        TreeNode ch = addChannel(2, NoStimulus);
        chanRec(ch)->adMode = VirtualTrace;
        chanRec(ch)->linkedChannel = Tree::nodeIndex(a);
        std::snprintf(chanRec(ch)->buildInstruction, sizeof chanRec(ch)->buildInstruction, "%s", instruction);
        return ch;
    };
    TreeNode sum = computed("NAME=Diff; Trace-1 - Trace-2");
    TreeNode whole = computed("NOCONT; Trace-2 + 1");
    ASSERT_TRUE(AcqControl::SetupContinuous(seq, true, false));
    TreeNode ta = traceFor(a, a, 1);
    traceFor(b, a, 2);
    TreeNode ts = traceFor(sum, a, 3), tw = traceFor(whole, a, 4);
    ASSERT_TRUE(AcqControl::StartContinuousSweep(series, sweep));
    steps(700);
    ASSERT_TRUE(AcqControl::EndContinuousSweep());
    EXPECT_EQ(Puls::trace(ta)->DataPoints, 12000);
    ASSERT_EQ(Puls::trace(ts)->DataPoints, 12000);
    ASSERT_EQ(Puls::trace(tw)->DataPoints, 12000);
    for (int64_t k : {0, 699, 700, 5000, 11999}) {
        // Stored samples are the values x 1000 (the traces' data factor).
        EXPECT_EQ(StoredPoint(ts, k), Pattern(0, k) - Pattern(1, k)) << k;
        EXPECT_EQ(StoredPoint(tw, k), Pattern(1, k) + 1000) << k;
    }
    EXPECT_TRUE(captured().errors.empty());
}

TEST_F(ContinuousRun, AMissingSourceTraceEndsTheSweepWithItsName)
{
    TreeNode a = input(0);
    addSegment(a, Constant, 0.1, 12000);
    TreeNode ch = addChannel(2, NoStimulus);
    chanRec(ch)->adMode = VirtualTrace;
    chanRec(ch)->linkedChannel = Tree::nodeIndex(a);
    std::snprintf(chanRec(ch)->buildInstruction, sizeof chanRec(ch)->buildInstruction, "Trace-9 * 2");
    ASSERT_TRUE(AcqControl::SetupContinuous(seq, true, false));
    traceFor(a, a, 1);
    traceFor(ch, a, 2);
    ASSERT_TRUE(AcqControl::StartContinuousSweep(series, sweep));
    EXPECT_LT(steps(500), 3);
    EXPECT_TRUE(captured().has(captured().errors, "Trace-9 not found"));
}

TEST_F(ContinuousRun, DisplayShowsFilteredPagesWithAxesZeroLinesAndRanges)
{
    // A 6 s sweep ending Continuous, shown in pages of 0.5 s: every page gets its axes first
    // and its points through the 100 Hz display filter; the centred trace is centred once.
    TreeNode a = input(0);
    addSegment(a, Constant, 0.1, 100);
    addSegment(a, Continuous, 0.2, 59900);
    struct Seen {
        std::vector<double> axes;
        int64_t shownUpTo = 0;
        int pages = 0, centred = 0;
        double lastX = -1;
        bool filtered = false;
    };
    static Seen seen;
    seen = Seen();
    AcqControl::links().scopeWidth = [] { return 0.5; };
    AcqControl::links().filterSetting = [](int) { return 100.0; };
    AcqControl::links().traceCentred = [](int) { return true; };
    AcqControl::links().centreTrace = [](int, double) { ++seen.centred; };
    AcqControl::links().drawAxes = [](int, double x0, double x1, double, double) {
        seen.axes.push_back(x0);
        EXPECT_NEAR(x1 - x0, 0.5, 1e-9);
    };
    AcqControl::links().showTrace = [](int, const float* p, int32_t n, double x0, double xi) {
        if (x0 != seen.lastX)
            ++seen.pages;
        seen.lastX = x0;
        seen.shownUpTo = std::max<int64_t>(seen.shownUpTo, RoundReal(x0 / xi) + n);
        const int64_t k = RoundReal(x0 / xi) + n / 2;
        seen.filtered = seen.filtered || std::fabs(p[n / 2] - Pattern(0, k) * 1e-3) > 1e-3;
    };
    ASSERT_TRUE(AcqControl::SetupContinuous(seq, true, false));
    traceFor(a, a, 1);
    ASSERT_TRUE(AcqControl::StartContinuousSweep(series, sweep));
    steps(250);
    EXPECT_EQ(seen.pages, 12);
    EXPECT_EQ(seen.shownUpTo, 60000);
    EXPECT_TRUE(seen.filtered);
    EXPECT_EQ(seen.centred, 1);
    ASSERT_GE(seen.axes.size(), 12u);
    EXPECT_DOUBLE_EQ(seen.axes[0], 0.0);
    EXPECT_DOUBLE_EQ(seen.axes.back(), 5.5);
    EXPECT_EQ(AcqControl::PageNumber(), 12);
}

TEST_F(ContinuousRun, PagesTurnTheScopeCarryTheLastPointAndClearUnlessOverlaid)
{
    // A 6 s sweep in pages of 0.5 s. Each page turns the oscilloscope's page; without an overlay
    // the display is cleared at the set-up, the sweep start and every page, with one the shown
    // pages stay; from the second page on the line starts at the previous page's last point.
    struct Case {
        const char* name;
        bool pages, sweeps, all, filter;
        int clears;   // set-up + sweep start + page turns
        int kept;
    } const cases[] = {
        {"no overlay", false, false, false, false, 1 + 1 + 11, 0},
        {"no overlay, filtered", false, false, false, true, 1 + 1 + 11, 0},
        {"overlay pages", true, false, false, false, 1 + 1, 11},
        {"overlay sweeps", false, true, false, true, 1, 11},
        {"overlay all", false, false, true, false, 0, 11},
    };
    TreeNode a = input(0);
    addSegment(a, Constant, 0.1, 100);
    addSegment(a, Continuous, 0.2, 59900);
    struct Seen {
        Case c;
        int clears = 0, kept = 0;
        std::vector<int32_t> pages;
        double lastX = -1, lastShown = 0;
        int carriedWrong = 0, carried = 0;
    };
    static Seen seen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seen = Seen();
        seen.c = c;
        AcqControl::Reset();
        Puls::sweep(sweep)->SweepCount = 1;
        AcqControl::links().scopeWidth = [] { return 0.5; };
        AcqControl::links().filterSetting = [](int) { return seen.c.filter ? 100.0 : 0.0; };
        AcqControl::links().overlayPages = [] { return seen.c.pages; };
        AcqControl::links().overlaySweeps = [] { return seen.c.sweeps; };
        AcqControl::links().overlayAll = [] { return seen.c.all; };
        AcqControl::links().clearDisplay = [] { ++seen.clears; };
        AcqControl::links().keepShownPage = [](int slot) {
            EXPECT_EQ(slot, 1);
            ++seen.kept;
        };
        AcqControl::links().setPage = [](int32_t page) { seen.pages.push_back(page); };
        AcqControl::links().showTrace = [](int, const float* p, int32_t n, double x0, double xi) {
            if (x0 != seen.lastX && seen.lastX >= 0) {
                // A new page: its first point is the one the last page ended with, a sample
                // before the page's start.
                ++seen.carried;
                const double page = double(seen.pages.back() - 1) * 0.5;
                if (std::fabs(x0 - (page - xi)) > 1e-9 || p[0] != seen.lastShown)
                    ++seen.carriedWrong;
            }
            seen.lastX = x0;
            seen.lastShown = p[n - 1];
        };
        ASSERT_TRUE(AcqControl::SetupContinuous(seq, true, false));
        if (Tree::childCount(sweep) == 0)
            traceFor(a, a, 1);
        ASSERT_TRUE(AcqControl::StartContinuousSweep(series, sweep));
        steps(250);
        EXPECT_EQ(seen.clears, c.clears);
        EXPECT_EQ(seen.kept, c.kept);
        std::vector<int32_t> expected(12);
        for (int i = 0; i < 12; ++i)
            expected[size_t(i)] = i + 1;
        EXPECT_EQ(seen.pages, expected);
        EXPECT_EQ(seen.carried, 11);
        EXPECT_EQ(seen.carriedWrong, 0);
        AcqControl::EndContinuousSweep();
        AcqControl::ContinuousOff();
    }
}

TEST_F(ContinuousRun, AWiderScopeWidensThePageAndTooNarrowIsRaised)
{
    TreeNode a = input(0);
    addSegment(a, Constant, 0.1, 100);
    addSegment(a, Continuous, 0.2, 59900);
    Settings::values().maxSamplePoints = 100000;
    static double width;
    width = 0.5;
    AcqControl::links().scopeWidth = [] { return width; };
    ASSERT_TRUE(AcqControl::SetupContinuous(seq, true, false));
    traceFor(a, a, 1);
    ASSERT_TRUE(AcqControl::StartContinuousSweep(series, sweep));
    for (int i = 0; i < 4; ++i)
        AcqControl::ContinuousStep(1000);
    width = 2.0;
    AcqControl::ContinuousStep(1000);
    EXPECT_DOUBLE_EQ(AcqControl::DisplayWidth(), 2.0);
    width = 0.01;
    AcqControl::ContinuousStep(1000);
    EXPECT_DOUBLE_EQ(AcqControl::DisplayWidth(), 0.4);
    EXPECT_TRUE(captured().has(captured().lines, "# Minimal possible display width is    0.400 seconds "
                                                 "(internal limit for continuous display) !"));
    steps(1000);
    ASSERT_TRUE(AcqControl::EndContinuousSweep());
    for (int64_t k : {0, 4999, 5000, 59999})
        EXPECT_EQ(StoredPoint(Tree::childNode(sweep, 1), k), Pattern(0, k)) << k;
}

TEST_F(ContinuousRun, TheLastContinuousSegmentTakesTheDurationAcquired)
{
    Settings::values().saveStop = true;
    TreeNode a = input(0);
    addSegment(a, Constant, 0.1, 1000);
    TreeNode last = addSegment(a, Continuous, 0.2, 59000);
    ASSERT_TRUE(AcqControl::SetupContinuous(seq, true, false));
    traceFor(a, a, 1);
    ASSERT_TRUE(AcqControl::StartContinuousSweep(series, sweep));
    steps(500, 5000);   // the block that was ready when Stop came is taken: 5,500 points
    ASSERT_TRUE(AcqControl::EndContinuousSweep());
    EXPECT_EQ(Puls::trace(Tree::childNode(sweep, 1))->DataPoints, 5500);
    EXPECT_NEAR(segRec(last)->duration, 4500 * interval(), 1e-12);
}

TEST_F(ContinuousRun, AnalysisPreviewsTheFirstPageAndTakesItOnceWhenIn)
{
    // A trace graph makes the online analysis active: previews every other display update,
    // then one final analysis when the page is in.
    OnlTree onl("Onl");
    TreeNode method = onl.newNode(onl.newNode(nullptr));
    onl.newFunction(method, 39);
    Onl::MethodGraph& g = Onl::methodRec(method)->graphs[0];
    g.enabled = true;
    g.entries[0].active = true;
    g.entries[0].xFunction = 1;
    g.entries[0].yFunction = 1;
    AnalysisStore::InitModule();
    AnalysisStore::links() = AnalysisStore::Links();
    static TreeNode sequence;
    sequence = seq;
    AnalysisStore::links().seriesSequence = [](TreeNode) { return sequence; };
    AnalysisStore::SetCurrentMethod(method);
    AnalysisStore::ResetModule();
    ASSERT_TRUE(AnalysisStore::AnyTraceGraph());

    TreeNode a = input(0);
    addSegment(a, Constant, 0.1, 12000);
    ASSERT_TRUE(AcqControl::SetupContinuous(seq, true, false));
    traceFor(a, a, 1);
    ASSERT_TRUE(AcqControl::StartContinuousSweep(series, sweep));
    // 24 blocks of 500 points, one display update each (500 points per update).
    for (int i = 0; i < 23; ++i)
        AcqControl::ContinuousStep(500);
    const int finalDuring = AnalysisStore::AnalysisIndex();
    steps(500);
    EXPECT_EQ(finalDuring, 0);
    EXPECT_EQ(AnalysisStore::AnalysisIndex(), 1);
    EXPECT_GE(AcqControl::IntermediateAnalyses(), 11);
    EXPECT_LE(AcqControl::IntermediateAnalyses(), 13);
    AnalysisStore::FreeAll();
    AnalysisStore::SetCurrentMethod(nullptr);
    AnalysisStore::links() = AnalysisStore::Links();
}
