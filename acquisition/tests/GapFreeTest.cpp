#include "SeriesTestKit.h"

#include "acquisition/SeriesInternal.h"
#include "acquisition/SimBoardDriver.h"
#include "trees/tests/BundleTestKit.h"

#include <QDir>

#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>

using namespace SeriesTest;

class GapFreeRun : public SeriesFixture
{
protected:
    void SetUp() override
    {
        SeriesFixture::SetUp();
        seqRec(seq)->gapFree = true;
    }
    // Starts the first sweep without simulated data (the board is closed).
    bool startGapFree(int sweeps)
    {
        seqRec(seq)->sweeps = sweeps;
        return SeriesSetup::StartSweep("", 0, seq, true, 1, 1, false, false);
    }
    std::vector<int16_t> stimulus(int n) const
    {
        const int16_t* p = StimGen::DaOut(0);
        return p ? std::vector<int16_t>(p, p + n) : std::vector<int16_t>();
    }
};

TEST_F(GapFreeRun, FileLengthAndOffsetsFollowTheBlockLayout)
{
    // Two slots; two sweeps of 499,946 samples back to back (a gap-free block holds no
    // after-stimulus points), a tail of 1 and 100 + 8 trailing samples: 1,000,001 samples in
    // blocks of 500,000 make 3 blocks of 2 slots.
    Settings::values().maxStimPoints = 500000;
    seqRec(seq)->contAcqOff = true;
    ScratchBufferFree();
    ASSERT_TRUE(ScratchBufferAlloc(int64_t(500064) * 16));
    TreeNode a = recordingChannel(499946);
    TreeNode b = recordingChannel(499946, 0.25, 1);
    chanRec(b)->daChannel = 1;
    (void)a;
    ASSERT_TRUE(startGapFree(2)) << why();
    ASSERT_TRUE(GapFree::IsRunning());
    EXPECT_EQ(GapFree::BlockSize(), 500000);
    EXPECT_EQ(GapFree::ChannelSlots(), 2);
    EXPECT_EQ(GapFree::DacTotal(), 1000001);
    EXPECT_EQ(GapFree::TempFileSize(), 6000000);
    EXPECT_EQ(GapFree::FileOffset(2, 7, 1), 2 * (7 + 500000 * (1 + 2 * 2)));

    // The file holds channel 1's stimulus in slot 1 of block 0, and sweep 2 continues in block 1.
    QFile f(QString::fromLocal8Bit(GapFree::TempFileName()));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const int16_t* da1 = StimGen::DaOut(1);
    ASSERT_TRUE(da1);
    for (int64_t p : {int64_t(0), int64_t(15), int64_t(400000)}) {
        f.seek(GapFree::FileOffset(0, p, 1));
        int16_t v = 0;
        ASSERT_EQ(f.read(reinterpret_cast<char*>(&v), 2), 2);
        EXPECT_EQ(v, da1[p]) << p;
    }
    const int64_t second = 499946;   // sweep 2 starts right after sweep 1
    f.seek(GapFree::FileOffset(1, second + 100 - 500000, 1));
    int16_t v = 0;
    ASSERT_EQ(f.read(reinterpret_cast<char*>(&v), 2), 2);
    EXPECT_EQ(v, da1[100]);
}

TEST_F(GapFreeRun, TempFileJoinsFolderAndName)
{
    recordingChannel(100);
    ASSERT_TRUE(startGapFree(2)) << why();
    EXPECT_EQ(QString::fromLocal8Bit(GapFree::TempFileName()), QDir(dir.path()).filePath("TempTemplate.tmp"));
    EXPECT_TRUE(QFile::exists(dir.filePath("TempTemplate.tmp")));
    GapFree::Terminate();
    EXPECT_FALSE(QFile::exists(dir.filePath("TempTemplate.tmp")));
}

TEST_F(GapFreeRun, DescriptorsFollowThePlayingOrderAndTheBlockIndexFormula)
{
    struct Case {
        double delay;
        std::vector<int64_t> samples;   // per block of one sweep
        std::vector<int64_t> waits;
        int mainOffset;                 // the main block's place within the sweep
    };
    // With delay 0 the leak pulses follow the main pulse without a wait: the blocks exist. A
    // block is the sweep's 100 points: the after-stimulus points of a single sweep would be
    // samples of the stream that no sweep stores.
    const Case cases[] = {
        {-0.010, {100, 100, 100}, {0, 100, 0}, 2},
        {0.0, {100, 100, 100}, {0, 0, 0}, 0},
        {0.0025, {100, 100, 100}, {25, 0, 0}, 0},
    };
    TreeNode ch = recordingChannel(100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delay);
        leakPulses(ch, 2, c.delay, 1.0, 2);
        std::map<std::tuple<int, int, int>, std::pair<int64_t, int64_t>> blocks;
        ASSERT_TRUE(run(2, false, [&](int sweep, int phase, int leak) {
            blocks[{sweep, phase, leak}] = {GapFree::CurrentBlock(), GapFree::CurrentSweepStart()};
            return false;
        })) << why();
        ASSERT_EQ(GapFree::DescriptorCount(), 6);
        const GapFree::Descriptor* d = GapFree::Descriptors();
        for (int k = 0; k < 6; ++k) {
            EXPECT_EQ(d[k].samples, c.samples[size_t(k % 3)]) << k;
            if (k < 5) {
                EXPECT_EQ(d[k].wait, c.waits[size_t(k % 3)]) << k;
            }
            if (k > 0) {
                EXPECT_EQ(d[k].start, d[k - 1].start + d[k - 1].samples + d[k - 1].wait) << k;
            }
        }
        // Every phase started at the block the formula names: (s - 1) x 3 + its place, and its
        // samples begin where that block's descriptor starts.
        for (int sweep = 1; sweep <= 2; ++sweep) {
            const auto main = blocks.find({sweep, 2, 0});
            ASSERT_NE(main, blocks.end()) << sweep;
            EXPECT_EQ(main->second.first, (sweep - 1) * 3 + c.mainOffset) << sweep;
            EXPECT_EQ(main->second.second, d[main->second.first].start) << sweep;
            const auto leak2 = blocks.find({sweep, c.delay < 0 ? 1 : 3, 2});
            ASSERT_NE(leak2, blocks.end()) << sweep;
            EXPECT_EQ(leak2->second.first, (sweep - 1) * 3 + (c.delay < 0 ? 1 : 2)) << sweep;
        }
        TreeNode series = lastSeries();
        ASSERT_EQ(Tree::childCount(series), 2);
        // Without a board the response is the stimulus; in memory the leak is added back after
        // storing, and the summed leak of two pulses of size 1 is one pulse.
        const Puls::TraceRec* r = Puls::trace(Tree::firstChild(Tree::lastChild(series)));
        ASSERT_EQ(r->DataPoints, 100);
        const int16_t* main = StimGen::DaOut(0);
        const int16_t* leak = StimGen::DaLeak(0);
        const Puls::TraceRec* summed = Puls::trace(Tree::childNode(Tree::lastChild(series), 2));
        for (int i : {0, 50, 99}) {
            EXPECT_NEAR(r->SampleBuffer[i] / r->DataFactor, main[i], 1.0) << i;
            EXPECT_NEAR(summed->SampleBuffer[i] / summed->DataFactor, leak[i], 1.0) << i;
        }
    }
}

TEST_F(GapFreeRun, TransferWithoutBoardRecordsTheElapsedSamplesUpToDacTotal)
{
    seqRec(seq)->sampleInterval = 1e-3;
    seqRec(seq)->contAcqOff = true;
    recordingChannel(2000, 0.5);
    ASSERT_TRUE(startGapFree(2)) << why();
    double start = 0;
    ASSERT_TRUE(GapFree::SweepStartTime(start));
    DateTime::AdvanceBase(0.5);
    const double before = DateTime::Now();
    ASSERT_TRUE(GapFree::ReadAndWrite());
    const double after = DateTime::Now();
    EXPECT_GE(GapFree::Acquired(), int64_t((before - start) / 1e-3));
    EXPECT_LE(GapFree::Acquired(), int64_t((after - start) / 1e-3));
    EXPECT_GE(GapFree::Acquired(), 500);

    // The recorded samples are the stimulus.
    const int32_t n = int32_t(GapFree::Acquired());
    std::vector<int16_t> back(static_cast<size_t>(n));
    int16_t* buffers[22] = {back.data()};
    ASSERT_TRUE(GapFree::ReadSamples(n, buffers, 21));
    EXPECT_EQ(back, stimulus(n));

    for (int i = 0; i < 20 && GapFree::Acquired() < GapFree::DacTotal(); ++i) {
        DateTime::AdvanceBase(0.5);
        ASSERT_TRUE(GapFree::ReadAndWrite());
        EXPECT_LE(GapFree::Acquired(), GapFree::DacTotal());
    }
    EXPECT_EQ(GapFree::Acquired(), GapFree::DacTotal());
    DateTime::AdvanceBase(0.5);
    ASSERT_TRUE(GapFree::ReadAndWrite());
    EXPECT_EQ(GapFree::Acquired(), GapFree::DacTotal());
    DateTime::ResetModule();
}

TEST_F(GapFreeRun, OneSweepWithoutLeaksOrAveragingDoesNotRunGapFree)
{
    recordingChannel(100);
    // Not simulated on a closed board the sweep cannot start, but gap-free must not have begun.
    startGapFree(1);
    EXPECT_FALSE(GapFree::Applies());
    EXPECT_FALSE(GapFree::IsRunning());
    EXPECT_FALSE(QFile::exists(dir.filePath("TempTemplate.tmp")));
}

TEST_F(GapFreeRun, LogLevelsOfTheOptionFile)
{
    recordingChannel(100);
    const QString home = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    struct Case {
        const char* content;
        const char* present;
        const char* absent;
    };
    const Case cases[] = {
        {"1", "   WriteDacBlock: channel =", "GapFree.BuildStimulus"},
        {"2", "GapFree.BuildStimulus", "   Next_Stimulus: prev. aqblock = "},
        {"3", "   Next_Stimulus: prev. aqblock = ", nullptr},
        {"0", "   LoadAdcBlock-", nullptr},   // not positive: level 3
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        QFile option(dir.filePath("GapFreeWrite.On"));
        ASSERT_TRUE(option.open(QIODevice::WriteOnly | QIODevice::Truncate));
        option.write(c.content);
        option.close();
        GapFree::ResetModule();
        captured() = Captured();
        ASSERT_TRUE(run(2, false)) << why();
        EXPECT_TRUE(captured().has(captured().lines, c.present));
        if (c.absent) {
            EXPECT_FALSE(captured().has(captured().lines, c.absent));
        }
    }
    QFile::remove(dir.filePath("GapFreeWrite.On"));
    QDir::setCurrent(home);
}

TEST_F(GapFreeRun, CheckSequenceRefusesWhatGapFreeCannotPlay)
{
    TreeNode ch = recordingChannel(100);
    struct Case {
        const char* text;
        std::function<void()> set;
        std::function<void()> undo;
    };
    const Case cases[] = {
        {"GapFree: Number of Sweeps must be set to 1 if continuous segments are used.",
         [&] { seqRec(seq)->sweeps = 2; addSegment(ch, Continuous, 0, 10); },
         [&] { TreeNode last = Tree::lastChild(ch); tree->removeNode(last); }},
        {"No active probe selector allowed during gap-free acquisition.",
         [&] { seqRec(seq)->htTemplate = true; Settings::values().probes = 2; },
         [&] { seqRec(seq)->htTemplate = false; Settings::values().probes = 0; }},
        {"Illegal trigger mode for gap-free acquisition.", [&] { seqRec(seq)->triggerMode = 2; },
         [&] { seqRec(seq)->triggerMode = 0; }},
        {"Hardware leak not allowed for gap-free acquisition.", [&] { seqRec(seq)->spareByte = 1; },
         [&] { seqRec(seq)->spareByte = 0; }},
        {"Mode switching not allowed for gap-free acquisition.",
         [&] { std::snprintf(chanRec(ch)->buildInstruction, 128, "VC-SWITCH=2"); },
         [&] { chanRec(ch)->buildInstruction[0] = 0; }},
        {"PLIX 3", [&] { Boards::SelectBoardKind(Boards::kPlix3); },
         [&] { Boards::SelectBoardKind(Boards::kPlix2); }},
    };
    char message[256];
    EXPECT_TRUE(GapFree::CheckSequence(seq, message, sizeof message));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        c.set();
        EXPECT_FALSE(GapFree::CheckSequence(seq, message, sizeof message));
        EXPECT_NE(std::string(message).find(c.text), std::string::npos) << message;
        c.undo();
    }
    EXPECT_TRUE(GapFree::CheckSequence(seq, message, sizeof message));
    seqRec(seq)->gapFree = false;
    seqRec(seq)->triggerMode = 3;
    EXPECT_TRUE(GapFree::CheckSequence(seq, message, sizeof message));
}

// ---- on the simulated board ----

// A gap-free series played on the simulated PLIX 2, which loops DA back to AD: every sample
// stored for every sweep must be the stimulus that sweep played, at its place.
class GapFreeOnBoard : public GapFreeRun
{
protected:
    void SetUp() override
    {
        BoardSeam::Install(&sim);
        GapFreeRun::SetUp();
        ASSERT_TRUE(Boards::Initialize(Boards::kPlix2));
    }
    void TearDown() override
    {
        GapFreeRun::TearDown();
        Boards::Close();
        BoardSeam::Install(nullptr);
        Boards::Reset();
    }
    SimBoardDriver sim;
};

TEST_F(GapFreeOnBoard, StoresEverySampleOfEverySweepAsPlayed)
{
    struct Case {
        int channels;
        int sweeps;
        int points;
        double sweepInterval;   // seconds; 0: the sweeps follow one another
    };
    // Blocks of 10,000 samples: both series cross block boundaries while the board plays on.
    const Case cases[] = {
        {1, 4, 4000, 0.0},
        {2, 3, 3000, 0.4},
    };
    Settings::values().maxStimPoints = 10000;
    ScratchBufferFree();
    ASSERT_TRUE(ScratchBufferAlloc((int64_t(10000) + 64) * 16));
    seqRec(seq)->contAcqOff = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        const QString path = bundle->path();
        while (Tree::childCount(seq) > 0) {
            TreeNode last = Tree::lastChild(seq);
            tree->removeNode(last);
        }
        seqRec(seq)->sweepInterval = c.sweepInterval;
        for (int k = 0; k < c.channels; ++k) {
            TreeNode ch = recordingChannel(c.points, 0.5 - 0.3 * k, k);
            chanRec(ch)->daChannel = int16_t(k);
            // A ramp inside the sweep and a level that grows from sweep to sweep: a sample
            // taken from the wrong place or the wrong sweep cannot match.
            SegmentRec* middle = segRec(Tree::childNode(ch, 2));
            middle->segClass = Ramp;
            middle->voltInc = 0.1;
            middle->voltIncFactor = 1;
            chanRec(ch)->sameEverySweep = false;   // as the sequence check marks it
        }
        captured() = Captured();
        sim.resetCalls();
        int starts = 0;
        ASSERT_TRUE(run(c.sweeps, false, [&](int, int, int) {
            starts = std::max(starts, sim.calls("p2Start"));
            return false;
        })) << why();
        EXPECT_FALSE(captured().has(captured().errors, "GapFree")) << why();
        TreeNode series = lastSeries();
        ASSERT_EQ(Tree::childCount(series), c.sweeps);
        EXPECT_GT(GapFree::DacTotal(), GapFree::BlockSize());
        EXPECT_GT(sim.calls("p2AppendFifo"), 0);
        EXPECT_EQ(starts, 1) << "one board run for the whole series";

        // The stimulus of every sweep and channel, as the generator builds it.
        std::vector<std::vector<std::vector<int16_t>>> played(size_t(c.sweeps));
        for (int s = 1; s <= c.sweeps; ++s) {
            int32_t total = 0, stored = 0;
            ASSERT_TRUE(build(s, total, stored));
            for (int k = 0; k < c.channels; ++k)
                played[size_t(s - 1)].push_back(std::vector<int16_t>(StimGen::DaOut(k), StimGen::DaOut(k) + c.points));
        }
        // Reopen the file and check the stored samples straight from its bytes.
        bundle.reset();
        std::unique_ptr<Bundle> reopened(new Bundle(nullptr));
        ASSERT_TRUE(reopened->loadReview(path));
        const QByteArray file = ReadFile(path);
        // The recording bundle keeps its trees in side files: the raw data follow the header.
        const BundleKit::Header header = BundleKit::ParseHeader(file);
        ASSERT_EQ(header.signature, QByteArray("DAT1"));
        const QByteArray pul = BundleKit::ReadAll(IOFiles::changeExtension(path, ".pul"));
        int records = 0;
        ASSERT_EQ(BundleKit::TreeImageLength(pul, 0, pul.size(), &records), pul.size());
        EXPECT_EQ(records, 3 + c.sweeps * (1 + c.channels));
        TreeNode root = reopened->pulsTree()->rootNode();
        TreeNode group = Tree::lastChild(root);
        TreeNode stored = Tree::lastChild(group);
        ASSERT_EQ(Tree::childCount(stored), c.sweeps);
        for (int s = 1; s <= c.sweeps; ++s) {
            TreeNode sweep = Tree::childNode(stored, s);
            ASSERT_EQ(Tree::childCount(sweep), c.channels) << s;
            for (int k = 0; k < c.channels; ++k) {
                const Puls::TraceRec* r = Puls::trace(Tree::childNode(sweep, k + 1));
                ASSERT_EQ(r->DataPoints, c.points);
                EXPECT_GE(r->FileOffset, 256);
                const std::vector<int16_t> samples = FileSamples(file, r);
                const std::vector<int16_t>& expected = played[size_t(s - 1)][size_t(k)];
                int wrong = 0, first = -1;
                for (size_t i = 0; i < expected.size(); ++i)
                    if (i >= samples.size() || samples[i] != expected[i]) {
                        ++wrong;
                        first = first < 0 ? int(i) : first;
                    }
                EXPECT_EQ(wrong, 0) << "sweep " << s << " channel " << k << ", first wrong sample " << first;
            }
        }
        reopened->close();
        reopened.reset();
        bundle.reset(new Bundle(nullptr));
        ASSERT_TRUE(bundle->createFile(dir.filePath(QString("gapfree%1.dat").arg(c.channels))));
        GapFree::ResetModule();
    }
}

// Each sweep reads its whole stretch from the file, the after-stimulus points included, into
// every input's buffer. With eight inputs at nearly the largest sweep the board allows, a slot
// sized without those points lets each read spill into the next slot and the last one past
// its slot; a guard pattern laid over the whole block before the series must stay wherever no
// read belongs, and every stored sample must still be the one recorded at its place.
TEST_F(GapFreeOnBoard, EveryInputsReadStaysInsideItsOwnBufferSlot)
{
    constexpr int kInputs = 8, kStimulated = 4, kSweeps = 3, kPoints = 1998;
    constexpr int32_t kPeriod = 509;
    constexpr int16_t kGuard = 0x5A5A;
    Settings::values().maxStimPoints = 2000;
    Settings::values().maxStimTraces = 9;   // a block minimum with room behind the last slot
    ScratchBufferFree();
    ASSERT_TRUE(ScratchBufferAlloc((int64_t(2000) + 64) * 16));
    seqRec(seq)->contAcqOff = true;
    seqRec(seq)->sweeps = kSweeps;
    seqRec(seq)->sampleInterval = 1.2e-4;   // the board's interval for four outputs and eight inputs
    for (int k = 0; k < kInputs; ++k) {
        TreeNode ch = k < kStimulated ? recordingChannel(kPoints, 0.4 - 0.2 * k, k) : addChannel(0, NoStimulus);
        if (k < kStimulated) {
            chanRec(ch)->daChannel = int16_t(k);
            continue;
        }
        // An input of its own: the board gives it a counting pattern of its own.
        ChannelRec* c = chanRec(ch);
        c->adMode = AnalogInput;
        c->adChannel = int16_t(k);
        c->write = true;
        c->separateTiming = true;
        std::memcpy(c->adUnit, "A", 2);
        addSegment(ch, Constant, 0, kPoints);
        std::vector<int16_t> pattern(kPeriod);
        for (int32_t i = 0; i < kPeriod; ++i)
            pattern[size_t(i)] = int16_t(1000 * k + i);
        sim.setAdPattern(k, pattern);
    }
    const int32_t read = kPoints + StimGen::AfterStimPoints();

    // The series lays the block out the same way again and keeps what it holds.
    ASSERT_TRUE(AcqBuffers::Setup(seq));
    int16_t* const block = AcqBuffers::AdcBuffer(0);
    const int64_t blockSamples = AcqBuffers::AdcBlockBytes() / 2;
    std::fill(block, block + blockSamples, kGuard);

    ASSERT_TRUE(run(kSweeps, false)) << why();
    EXPECT_FALSE(captured().has(captured().errors, "GapFree")) << why();
    ASSERT_EQ(AcqBuffers::AdcBuffer(0), block);
    ASSERT_EQ(AcqBuffers::AdcBlockBytes() / 2, blockSamples);
    ASSERT_EQ(AcqBuffers::AdcChannelCount(), kInputs);
    for (int i = 0; i < kInputs; ++i) {
        SCOPED_TRACE(i);
        const int16_t* slot = AcqBuffers::AdcBuffer(i);
        const int16_t* next = i + 1 < kInputs ? AcqBuffers::AdcBuffer(i + 1) : block + blockSamples;
        EXPECT_GE(AcqBuffers::AdcSamples(i), read);
        EXPECT_LE(slot + read, next);
        // Behind the slot, up to the next one or the block's end, nothing was written.
        const int16_t* end = slot + AcqBuffers::AdcSamples(i);
        EXPECT_EQ(std::count(end, next, kGuard), next - end);
    }
    EXPECT_GT(block + blockSamples - (AcqBuffers::AdcBuffer(kInputs - 1) + AcqBuffers::AdcSamples(kInputs - 1)), 0)
        << "the fixture must leave room behind the last slot";

    std::vector<std::vector<int16_t>> played;
    int32_t total = 0, stored = 0;
    ASSERT_TRUE(build(1, total, stored));
    for (int k = 0; k < kStimulated; ++k)
        played.emplace_back(StimGen::DaOut(k), StimGen::DaOut(k) + kPoints);
    const QString path = bundle->path();
    bundle.reset();
    const QByteArray file = ReadFile(path);
    std::unique_ptr<Bundle> reopened(new Bundle(nullptr));
    ASSERT_TRUE(reopened->loadReview(path));
    TreeNode series = Tree::lastChild(Tree::lastChild(reopened->pulsTree()->rootNode()));
    ASSERT_EQ(Tree::childCount(series), kSweeps);
    ASSERT_EQ(GapFree::DescriptorCount(), kSweeps);
    for (int s = 1; s <= kSweeps; ++s) {
        TreeNode sweep = Tree::childNode(series, s);
        ASSERT_EQ(Tree::childCount(sweep), kInputs) << s;
        const int64_t start = GapFree::Descriptors()[s - 1].start;
        for (int k = 0; k < kInputs; ++k) {
            const Puls::TraceRec* r = Puls::trace(Tree::childNode(sweep, k + 1));
            ASSERT_EQ(r->DataPoints, kPoints);
            const std::vector<int16_t> samples = FileSamples(file, r);
            int wrong = 0, first = -1;
            for (int i = 0; i < kPoints; ++i) {
                const int16_t expected = k < kStimulated ? played[size_t(k)][size_t(i)]
                                                         : int16_t(1000 * k + (start + i) % kPeriod);
                if (size_t(i) >= samples.size() || samples[size_t(i)] != expected) {
                    ++wrong;
                    first = first < 0 ? i : first;
                }
            }
            EXPECT_EQ(wrong, 0) << "sweep " << s << " input " << k << ", first wrong sample " << first;
        }
    }
    reopened->close();
}

// A series longer than the board's FIFO (the simulated board's own 65,536) starts with what the
// FIFO takes and is fed as it drains. Its pages tile the board's stream: an input driven by a
// counting pattern goes on from the last sample of one page to the first of the next, with no
// sample lost or doubled at a page turn.
TEST_F(GapFreeOnBoard, SeriesLongerThanTheFifoIsFedAsItDrainsAndItsPagesTileTheStream)
{
    constexpr int kSweeps = 4, kPoints = 24000;   // 96,000 samples of each input
    constexpr int32_t kPeriod = 30011;            // longer than a page, prime to it
    constexpr int kCounted = 3;
    // Transfer blocks larger than the FIFO, as the program's own 500,000: the block alone
    // cannot be the board's start.
    Settings::values().maxStimPoints = 100000;
    ScratchBufferFree();
    ASSERT_TRUE(ScratchBufferAlloc((int64_t(100000) + 64) * 16));
    seqRec(seq)->contAcqOff = true;
    seqRec(seq)->sampleInterval = 2e-5;
    recordingChannel(kPoints, 0.3, 0);
    TreeNode counted = addChannel(0, NoStimulus);
    ChannelRec* c = chanRec(counted);
    c->adMode = AnalogInput;
    c->adChannel = int16_t(kCounted);
    c->write = true;
    c->separateTiming = true;
    std::memcpy(c->adUnit, "V", 2);
    addSegment(counted, Constant, 0, kPoints);
    std::vector<int16_t> pattern(kPeriod);
    for (int32_t i = 0; i < kPeriod; ++i)
        pattern[size_t(i)] = int16_t(i - 15000);
    sim.setAdPattern(kCounted, pattern);
    ASSERT_LT(Boards::Params().fifoCapacity, kSweeps * kPoints) << "the series must be longer than the FIFO";

    int starts = 0;
    sim.resetCalls();
    ASSERT_TRUE(run(kSweeps, false, [&](int, int, int) {
        starts = std::max(starts, sim.calls("p2Start"));
        return false;
    })) << why();
    EXPECT_TRUE(captured().errors.empty()) << why();
    EXPECT_EQ(starts, 1) << "one board run for the whole series";
    EXPECT_GT(sim.calls("p2AppendFifo"), 0);

    const QString path = bundle->path();
    bundle.reset();
    const QByteArray file = ReadFile(path);
    std::unique_ptr<Bundle> reopened(new Bundle(nullptr));
    ASSERT_TRUE(reopened->loadReview(path));
    TreeNode series = Tree::lastChild(Tree::lastChild(reopened->pulsTree()->rootNode()));
    ASSERT_EQ(Tree::childCount(series), kSweeps);
    // The counting input, page after page, as one stream.
    std::vector<int16_t> stream;
    for (int s = 1; s <= kSweeps; ++s) {
        TreeNode sweep = Tree::childNode(series, s);
        ASSERT_EQ(Tree::childCount(sweep), 2) << s;
        const Puls::TraceRec* r = Puls::trace(Tree::childNode(sweep, 2));
        ASSERT_EQ(r->DataPoints, kPoints) << s;
        const std::vector<int16_t> samples = FileSamples(file, r);
        ASSERT_EQ(int(samples.size()), kPoints) << s;
        stream.insert(stream.end(), samples.begin(), samples.end());
    }
    int breaks = 0;
    size_t first = 0;
    for (size_t i = 1; i < stream.size(); ++i) {
        const int expected = stream[i - 1] == kPeriod - 1 - 15000 ? -15000 : stream[i - 1] + 1;
        if (stream[i] != expected && breaks++ == 0)
            first = i;
    }
    EXPECT_EQ(breaks, 0) << "the stream breaks first at sample " << first << " (page " << first / kPoints + 1
                         << ")";
    reopened->close();
}

// A gap-free start the board refuses ends the series with the board's own text, as a plain
// sweep's start does.
TEST_F(GapFreeOnBoard, RefusedStartSaysWhy)
{
    recordingChannel(2000, 0.3, 0);
    seqRec(seq)->contAcqOff = true;
    sim.failNext("p2Start", BoardDriver::kFifoTooSmall);
    EXPECT_FALSE(run(3, false));
    EXPECT_TRUE(captured().has(captured().errors, "more samples than the FIFO holds")) << why();
}
