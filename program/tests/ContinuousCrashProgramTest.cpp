// A program killed with SIGKILL half-way through a long continuous sweep, on the simulated
// board: its data file, read by the tests' own reader, still holds the running series with the
// sweep's samples as far as they were synced while it ran, each one the sample the board gave.
// The sweep runs 6 s unless QG_KILL_SECONDS asks for more.
#include "program/ProgramStart.h"
#include "program/tests/ProgramRunKit.h"
#include "program/tests/RecordingRunKit.h"
#include "program/tests/StimSetupKit.h"
#include "program/tests/StoredBundle.h"
#include "program/Quellograph.h"

#include "acquisition/AcqControl.h"
#include "acquisition/BoardDriver.h"
#include "acquisition/SimBoardDriver.h"
#include "app/PState.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"
#include "trees/Tree.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtTest/QTest>
#include <QtWidgets/QListView>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

namespace {

using namespace ProgramRunKit;
using namespace RecordingRunKit;

constexpr double kInterval = 1e-4;
constexpr int kCountedInput = 2;   // a board input the simulated amplifier leaves free
constexpr int kPeriod = 30011;
constexpr int kLowest = -15000;

double SweepSeconds()
{
    const double asked = qEnvironmentVariableIntValue("QG_KILL_SECONDS");
    return asked > 6 ? asked : 6;
}
int64_t SweepPoints() { return std::llround(SweepSeconds() / kInterval); }

void Report(const QString& key, const QString& value) { AppendReport(Env("QG_KILL_DIR"), key, value); }

// The "Test" sequence as one long sweep: the amplifier's channel and one input that reads a
// counting pattern from the board, both stored.
void MakeLongSweep(TreeNode seq)
{
    StimSetupKit::CountedInputSweep(seq, kInterval, kCountedInput, [](TreeNode ch, int segments) {
        for (int i = 1; i <= segments; ++i) {
            StimSetupKit::PlainSegment(Tree::childNode(ch, i), Stim::Constant, 0,
                                       i == segments ? SweepSeconds() - (segments - 1) * 0.5 : 0.5);
        }
    });
}

// The stored trace of the counting input in the last series of the data file still open for
// recording; no trace when there is none yet.
bool CountedTrace(const QString& file, StoredBundle::StoredTrace& out, int& sweeps)
{
    return StoredBundle::LastOpenTrace(file, 1, out, sweeps);
}

} // namespace

// The child: first start on the simulated board, a new file, the long sweep from the Control
// window's sequence list; it is killed while the sweep runs.
TEST(ContinuousCrashRun, DISABLED_LongSweepUntilKilled)
{
    CountOnInput(kCountedInput, kPeriod, kLowest);
    RunOnTheSimulatedBoard(Env("QG_KILL_DIR") + "/killed.dat", Env("QG_KILL_DIR"), [] {
        [&] {
            TreeNode seq = StimPool::current ? StimPool::current->rootChild(1) : nullptr;
            ASSERT_NE(seq, nullptr);
            MakeLongSweep(seq);
            ASSERT_TRUE(CoreCaughtUp());
            ASSERT_NO_FATAL_FAILURE(DoubleClickSequence(0));
            ASSERT_TRUE(WaitFor([] { return PState::Acquiring() && AcqControl::Continuous(); }))
                << "no continuous sweep";
            Report("running", "1");
            // Killed from outside before this ends.
            WaitFor([] { return !PState::Acquiring(); }, int(SweepSeconds() * 4000));
            Report("ended", "1");
        }();
    });
}

TEST(ContinuousCrashProgram, KilledHalfWayThroughAContinuousSweepReopensWithItsSyncedSamples)
{
    ChildLife life("QG_KILL_DIR");
    const QTemporaryDir& dir = life.dir;
    QProcess p;
    ASSERT_NO_FATAL_FAILURE(life.Start(p, "ContinuousCrashRun.DISABLED_LongSweepUntilKilled"));
    auto output = [&p] { return QString::fromLocal8Bit(p.readAll()).right(6000).toStdString(); };
    const int64_t points = SweepPoints();
    // Killed once the file, as a reader finds it, holds half of the sweep; the sweep must not
    // have ended then.
    QElapsedTimer clock;
    clock.start();
    bool running = false, half = false;
    int64_t seen = 0;
    const int limit = WithinTestTime(120000, kWaitReserveMs);
    while (clock.elapsed() < limit && p.state() == QProcess::Running) {
        running = running || ReadReport(dir.path()).count("running");
        StoredBundle::StoredTrace t;
        int sweeps = 0;
        const QString file = ReadReport(dir.path())["file"];
        if (running && !file.isEmpty() && CountedTrace(file, t, sweeps))
            seen = t.points;
        if (running && seen >= points / 2) {
            half = true;
            break;
        }
        QThread::msleep(20);
    }
    ASSERT_TRUE(half) << "the sweep did not reach the file half-way (" << seen << " of " << points << ")\n"
                      << output();
    p.kill();   // SIGKILL
    ASSERT_TRUE(p.waitForFinished(20000));
    ASSERT_EQ(p.exitStatus(), QProcess::CrashExit);
    std::map<QString, QString> report = ReadReport(dir.path());
    EXPECT_EQ(report.count("ended"), 0u) << "the sweep ended before the kill";

    StoredBundle::StoredTrace t;
    int sweeps = 0;
    ASSERT_TRUE(CountedTrace(report["file"], t, sweeps)) << "the running series is not in the file";
    std::printf("killed with %lld of %lld points synced; reopened with %d\n", (long long)seen, (long long)points,
                int(t.points));
    EXPECT_EQ(sweeps, 1);
    EXPECT_GE(t.points, seen);
    EXPECT_LT(t.points, points);
    ASSERT_EQ(int64_t(t.samples.size()), int64_t(t.points)) << "the trace claims samples the file does not hold";
    // Every kept sample is the board's, from the sweep's first on.
    int64_t first = -1;
    EXPECT_EQ(CountBreaks(t.samples, kPeriod, kLowest, first), 0) << "first wrong sample " << first;
}
