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
    bundle.reset();
    const QString path = dir.filePath("crash.dat");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(fds[0]);
        Bundle own(nullptr);
        if (!own.createFile(path))
            _exit(2);
        run(100000, true, nullptr, [&](int s) {
            const int32_t reported = s;
            if (write(fds[1], &reported, sizeof reported) != sizeof reported)
                _exit(3);
        });
        _exit(0);
    }
    ::close(fds[1]);
    std::set<int> reported;
    int32_t s = 0;
    const double deadline = DateTime::Now() + 30;
    while (reported.size() < 2 && DateTime::Now() < deadline && read(fds[0], &s, sizeof s) == sizeof s)
        reported.insert(s);
    // Into the middle of the next sweep.
    DateTime::Wait(0.5);
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << WEXITSTATUS(status);
    while (read(fds[0], &s, sizeof s) == sizeof s)
        reported.insert(s);
    ::close(fds[0]);
    ASSERT_GE(reported.size(), 2u);
    const std::set<int> found = CheckStoredSweeps(path, 10000);
    for (int r : reported)
        EXPECT_TRUE(found.count(r)) << "sweep " << r << " lost";
}
