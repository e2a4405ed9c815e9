// A series of long sweeps through the series run: recorded continuously on the simulated
// board, written while they come in, and a process killed during one keeps every sweep it
// reported stored.
#include "SeriesTestKit.h"

#include "acquisition/AcqControl.h"

#include <set>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace SeriesTest;

namespace {

class ContinuousSeries : public SeriesFixture
{
};

// Every sweep of the last series in the reopened file: 1 s at 100 µs, the step of the
// recording channel looped back at gain 2 (0.5 V x 3200 codes x 2).
std::set<int> CheckStoredSweeps(const QString& path, int points)
{
    std::set<int> found;
    Bundle b(nullptr);
    EXPECT_TRUE(b.loadReview(path));
    const QByteArray file = ReadFile(path);
    TreeNode root = b.pulsTree() ? b.pulsTree()->rootNode() : nullptr;
    for (int g = 1; root && g <= Tree::childCount(root); ++g)
        for (int se = 1; se <= Tree::childCount(Tree::childNode(root, g)); ++se) {
            TreeNode series = Tree::childNode(Tree::childNode(root, g), se);
            for (int w = 1; w <= Tree::childCount(series); ++w) {
                TreeNode sweep = Tree::childNode(series, w);
                const Puls::TraceRec* r = Puls::trace(Tree::firstChild(sweep));
                const std::vector<int16_t> samples = FileSamples(file, r);
                EXPECT_EQ(int(samples.size()), points);
                if (int(samples.size()) != points)
                    continue;
                EXPECT_EQ(samples[5], 0);
                EXPECT_EQ(samples[size_t(points / 2)], 3200);
                EXPECT_EQ(samples[size_t(points - 5)], 0);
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
    const std::set<int> found = CheckStoredSweeps(path, 10000);
    for (int r : reported)
        EXPECT_TRUE(found.count(r)) << "sweep " << r << " lost";
}
