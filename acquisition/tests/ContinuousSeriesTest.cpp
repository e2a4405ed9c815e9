// A series of long sweeps through the series run: recorded continuously on the simulated
// board, written while they come in, and a process killed during one keeps every sweep it
// reported stored.
#include "SeriesTestKit.h"

#include "acquisition/AcqControl.h"
#include "acquisition/AnalysisStore.h"
#include "trees/OnlTree.h"

#include <QFileInfo>

#include <set>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace SeriesTest;

namespace {

class ContinuousSeries : public SeriesFixture
{
};

// Every sweep in the reopened file: at 100 µs, the step of the recording channel (10 points
// at 0, points - 20 at 0.5 V, 10 at 0) looped back at gain 2 (0.5 V x 3200 codes x 2). Gives the
// sweeps stored whole; a sweep cut short by a crash may only be the file's last one: its point
// count goes to `partial` (0 when there is none), and each of its samples must still be the
// one recorded at its place.
std::set<int> CheckStoredSweeps(const QString& path, int points, int* partial = nullptr)
{
    std::set<int> found;
    if (partial)
        *partial = 0;
    Bundle b(nullptr);
    EXPECT_TRUE(b.loadReview(path));
    const QByteArray file = ReadFile(path);
    TreeNode root = b.pulsTree() ? b.pulsTree()->rootNode() : nullptr;
    TreeNode last = nullptr;
    for (int g = 1; root && g <= Tree::childCount(root); ++g)
        for (int se = 1; se <= Tree::childCount(Tree::childNode(root, g)); ++se) {
            TreeNode series = Tree::childNode(Tree::childNode(root, g), se);
            for (int w = 1; w <= Tree::childCount(series); ++w)
                last = Tree::childNode(series, w);
        }
    for (int g = 1; root && g <= Tree::childCount(root); ++g)
        for (int se = 1; se <= Tree::childCount(Tree::childNode(root, g)); ++se) {
            TreeNode series = Tree::childNode(Tree::childNode(root, g), se);
            for (int w = 1; w <= Tree::childCount(series); ++w) {
                TreeNode sweep = Tree::childNode(series, w);
                const Puls::TraceRec* r = Puls::trace(Tree::firstChild(sweep));
                const std::vector<int16_t> samples = FileSamples(file, r);
                const int n = int(samples.size());
                EXPECT_EQ(n, r->DataPoints) << "the trace claims samples beyond the file";
                const bool cut = partial && sweep == last && n < points;
                if (cut)
                    *partial = n;
                else
                    EXPECT_EQ(n, points);
                int wrong = 0;
                for (int i = 0; i < std::min(n, points); ++i)
                    wrong += samples[size_t(i)] != (i >= 10 && i < points - 10 ? 3200 : 0);
                EXPECT_EQ(wrong, 0) << "sweep " << Puls::sweep(sweep)->SweepCount;
                if (n == points && wrong == 0)
                    found.insert(Puls::sweep(sweep)->SweepCount);
            }
        }
    b.close();
    return found;
}

} // namespace

TEST_F(ContinuousSeries, LongSweepsAreRecordedContinuouslyAndReopenWithAllSamples)
{
    recordingChannel(10000, 0.5);   // 1.0 s
    double duration = 0;
    bool possible = false, required = false;
    AcqControl::ContinuousPossible(seq, duration, possible, required);
    ASSERT_TRUE(possible);
    ASSERT_TRUE(run(2)) << why();
    EXPECT_FALSE(AcqControl::Continuous());   // switched off with the series' end
    ASSERT_EQ(Tree::childCount(lastSeries()), 2);
    bundle->close();
    EXPECT_EQ(CheckStoredSweeps(dir.filePath("series.dat"), 10000), (std::set<int>{1, 2}));
}

TEST_F(ContinuousSeries, KilledDuringAContinuousSweepKeepsEveryReportedSweep)
{
    recordingChannel(10000, 0.5);
    seqRec(seq)->sweepInterval = 0;
    const QString path = dir.filePath("crash.dat");
    // Killed in the middle of the sweep after the second.
    const std::set<int> reported = recordAndKill(path, 2, 30, 0.5);
    ASSERT_GE(reported.size(), 2u);
    int partial = 0;
    const std::set<int> found = CheckStoredSweeps(path, 10000, &partial);
    for (int r : reported)
        EXPECT_TRUE(found.count(r)) << "sweep " << r << " lost";
}

// Killed half-way through one long continuous sweep: the file reopens with that sweep as far
// as its samples reached the disk (synced at most a second apart), each sample the one
// recorded; the next recording into the file goes behind them and leaves them as they were.
TEST_F(ContinuousSeries, KilledHalfWayThroughAContinuousSweepKeepsItsSyncedSamples)
{
    // 4 s: the step of 1 s (10 at 0, 9980 at 0.5 V, 10 at 0), then 3 s held at 0.25 V.
    constexpr int kPoints = 40000;
    TreeNode ch = recordingChannel(10000, 0.5);
    addSegment(ch, Continuous, 0.25, 30000);
    seqRec(seq)->sweepInterval = 0;
    auto expected = [](int i) { return i < 10 ? 0 : i < 9990 ? 3200 : i < 10000 ? 0 : 1600; };
    const QString path = dir.filePath("halfway.dat");
    // Killed once the file holds two seconds of the sweep's samples.
    const std::set<int> reported =
        recordAndKill(path, 0, 30, 0, [&path] { return QFileInfo(path).size() >= 256 + 2 * 20000; });
    ASSERT_TRUE(reported.empty()) << "the sweep ended before the kill";
    std::vector<int16_t> kept;
    {
        Bundle b(nullptr);
        ASSERT_TRUE(b.loadReview(path));
        TreeNode group = Tree::firstChild(b.pulsTree()->rootNode());
        ASSERT_TRUE(group && Tree::childCount(group) == 1) << "the running series is not in the reopened file";
        TreeNode sweep = Tree::firstChild(Tree::firstChild(group));
        ASSERT_TRUE(sweep && Tree::childCount(sweep) == 1);
        const Puls::TraceRec* r = Puls::trace(Tree::firstChild(sweep));
        kept = FileSamples(ReadFile(path), r);
        EXPECT_EQ(int(kept.size()), r->DataPoints) << "the trace claims samples beyond the file";
        b.close();
    }
    ASSERT_GE(int(kept.size()), 10000) << "the sweep's synced samples are not in the reopened file";
    EXPECT_LT(int(kept.size()), kPoints);
    int wrong = 0;
    for (int i = 0; i < int(kept.size()); ++i)
        wrong += kept[size_t(i)] != expected(i);
    EXPECT_EQ(wrong, 0);

    // The next recording into the same file, a short sweep.
    bundle.reset(new Bundle(nullptr));
    ASSERT_TRUE(bundle->loadModify(path));
    ASSERT_TRUE(bundle->setStoring(true));
    tree->removeNode(ch);
    recordingChannel(2000, 0.5);
    ASSERT_TRUE(run(1)) << why();
    bundle->close();
    bundle.reset();
    Bundle b(nullptr);
    ASSERT_TRUE(b.loadReview(path));
    const QByteArray file = ReadFile(path);
    int series = 0;
    for (TreeNode g = Tree::firstChild(b.pulsTree()->rootNode()); g; g = Tree::nextAtLevel(g))
        series += Tree::childCount(g);
    ASSERT_EQ(series, 2);
    TreeNode group = Tree::firstChild(b.pulsTree()->rootNode());
    const Puls::TraceRec* first = Puls::trace(Tree::firstChild(Tree::firstChild(Tree::firstChild(group))));
    EXPECT_EQ(FileSamples(file, first), kept) << "the next recording overwrote the kept samples";
    b.close();
}

// The online analysis follows every recorded sweep: after a normal sweep from the series run,
// in a continuous one from its first page. Function 1 counts the sweep, function 2 takes the
// largest sample of trace 1.
TEST_F(ContinuousSeries, TheOnlineAnalysisRunsAfterEverySweep)
{
    Settings::values().onlineResults = 32;
    OnlTree onl("Onl");
    TreeNode method = onl.newNode(onl.newNode(nullptr));
    onl.newFunction(method, 0);
    AnalysisStore::InitModule();
    AnalysisStore::links() = AnalysisStore::Links();
    static TreeNode sequence;
    sequence = seq;
    AnalysisStore::links().seriesSequence = [](TreeNode) { return sequence; };
    AnalysisStore::SetCurrentMethod(method);
    AnalysisStore::ResetModule();
    // 0.2 s sweeps run normally; the same channel made 1 s long runs continuously.
    TreeNode ch = recordingChannel(2000, 0.5);
    TreeNode middle = Tree::childNode(ch, 2);
    for (int sweeps : {3, 2}) {
        if (sweeps == 2)
            segRec(middle)->duration = 9980 * interval();
        AnalysisStore::SetAnalysisIndex(0);
        int analysed = 0;
        ASSERT_TRUE(run(sweeps, true, nullptr, [&](int s) { analysed += AnalysisStore::AnalysisIndex() == s; }))
            << why();
        EXPECT_EQ(analysed, sweeps);
        EXPECT_EQ(AnalysisStore::AnalysisValue(1), sweeps);
        EXPECT_EQ(std::string(AnalysisStore::ValueLine()).substr(0, 7), "      " + std::to_string(sweeps));
    }
    AnalysisStore::FreeAll();
    AnalysisStore::SetCurrentMethod(nullptr);
    AnalysisStore::links() = AnalysisStore::Links();
}

// A sweep longer than the ring of the simulated board: every block read loops back its own
// part of the stimulus, not the ring's first content again.
TEST_F(ContinuousSeries, ASweepLongerThanItsRingLoopsBackEveryPart)
{
    Settings::values().maxSamplePoints = 2000;
    TreeNode ch = recordingChannel(6010, 0.5);   // 10 at 0, 5990 at 0.5, 10 at 0
    segRec(Tree::childNode(ch, 2))->duration = 3000 * interval();
    addSegment(ch, Constant, 0.25, 2990);
    addSegment(ch, Continuous, 0, 100);
    ASSERT_TRUE(run(1)) << why();
    TreeNode sweep = Tree::lastChild(lastSeries());
    const Puls::TraceRec* r = Puls::trace(Tree::firstChild(sweep));
    ASSERT_EQ(r->DataPoints, 6110);
    bundle->close();
    const std::vector<int16_t> samples = FileSamples(ReadFile(dir.filePath("series.dat")), r);
    ASSERT_EQ(samples.size(), 6110u);
    struct Probe {
        size_t at;
        int16_t value;
    } probes[] = {{5, 0}, {1000, 3200}, {2500, 3200}, {3015, 0}, {4000, 1600}, {5900, 1600}};
    for (const Probe& p : probes)
        EXPECT_EQ(samples[p.at], p.value) << p.at;
}

TEST_F(ContinuousSeries, AContinuousSegmentReadsItsLevelBackPastTheStimulusBuffer)
{
    // The DA buffer ends with the steps; the board holds the output at the Continuous
    // segment's level while the rest of the sweep is recorded, and the loop-back reads it.
    TreeNode ch = recordingChannel(6010, 0.5);   // 10 at 0, 5990 at 0.5, 10 at 0
    addSegment(ch, Continuous, 0.25, 3000);
    ASSERT_TRUE(run(1)) << why();
    TreeNode sweep = Tree::lastChild(lastSeries());
    const Puls::TraceRec* r = Puls::trace(Tree::firstChild(sweep));
    ASSERT_EQ(r->DataPoints, 9010);
    bundle->close();
    const std::vector<int16_t> samples = FileSamples(ReadFile(dir.filePath("series.dat")), r);
    ASSERT_EQ(samples.size(), 9010u);
    struct Probe {
        size_t at;
        int16_t value;
    } probes[] = {{1000, 3200}, {6005, 0}, {6500, 1600}, {8000, 1600}, {9009, 1600}};
    for (const Probe& p : probes)
        EXPECT_EQ(samples[p.at], p.value) << p.at;
}
