// A gap-free series in the running program on the simulated board with the FIFO it comes with:
// thirteen inputs, pages of 0.5 s, many more samples than the FIFO holds. Eleven inputs read a
// counting pattern of their own from the board; the others are the amplifier's current input,
// which the simulated amplifier drives, and the loop-back of its stimulus output (the board's
// two units have no more inputs free of both). The file is read back by the tests' own reader:
// every page must be there, whole, and each counting input must go on from the last sample of
// one page to the first of the next: nothing lost or doubled at a page turn.
//
// The series has 12 pages (6 s, about one and a half times the FIFO) unless QG_GAPFREE_PAGES
// asks for more; a run by hand sets 120 for the minute the fault was seen with.
#include "program/ProgramStart.h"
#include "program/tests/ProgramRunKit.h"
#include "program/tests/StimSetupKit.h"
#include "program/tests/StoredBundle.h"
#include "program/Quellograph.h"

#include "acquisition/BoardDriver.h"
#include "acquisition/GapFree.h"
#include "acquisition/SimBoardDriver.h"
#include "app/PState.h"
#include "app/WinMain.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"
#include "trees/Tree.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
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

constexpr double kPage = 0.5;
constexpr double kAskedInterval = 65e-6;
// The board inputs that neither the simulated amplifier (5, 6, 7 and 13) nor the amplifier's
// stimulus output looped back (3) drive: each reads a counting pattern.
constexpr int kCounting[] = {0, 1, 2, 4, 8, 9, 10, 11, 12, 14, 15};
constexpr int kCountingInputs = int(sizeof kCounting / sizeof kCounting[0]);
// The amplifier's current input, the counting inputs and the stimulus output's loop-back.
constexpr int kLoopBack = 3;
constexpr int kInputs = kCountingInputs + 2;
// Each counting input steps by one from its own start and wraps after kPeriod values.
constexpr int kPeriod = 30011;
constexpr int kLowest = -15000;
int16_t CountStart(int input) { return int16_t(kLowest + (2003 * input) % kPeriod); }

int Pages()
{
    const int asked = qEnvironmentVariableIntValue("QG_GAPFREE_PAGES");
    return asked > 12 ? asked : 12;
}

void Report(const QString& key, const QString& value) { AppendReport(Env("QG_GAPFREE_DIR"), key, value); }

// The "Test" sequence as a gap-free series of `pages` sweeps of one page each, back to back:
// the amplifier's channel first, then one channel per counting input without a stimulus.
void MakeGapFreeSequence(TreeNode seq, int pages)
{
    auto* q = static_cast<Stim::SequenceRec*>(seq);
    q->gapFree = true;
    q->sweeps = pages;
    q->sweepInterval = 0;
    q->sampleInterval = kAskedInterval;
    q->contAcqOff = true;
    q->leaks = 0;
    StimPool* pool = StimPool::current.data();
    while (Tree::childCount(seq) < kInputs)
        pool->newChannel(seq);
    for (int k = 0; k < kInputs; ++k) {
        TreeNode ch = Tree::childNode(seq, k + 1);
        auto* c = static_cast<Stim::ChannelRec*>(ch);
        if (k > 0) {
            c->daMode = Stim::NoStimulus;
            StimSetupKit::RecordInput(ch, k <= kCountingInputs ? kCounting[k - 1] : kLoopBack);
        }
        c->write = true;
        c->separateTiming = true;
        if (Tree::childCount(ch) == 0)
            pool->newSegment(ch);
        c->sameEverySweep = true;
        const int segments = Tree::childCount(ch);
        for (int i = 1; i <= segments; ++i) {
            StimSetupKit::PlainSegment(Tree::childNode(ch, i), Stim::Constant, 0, kPage / segments);
        }
    }
}

} // namespace

// The child: the simulated board with two units (16 inputs), its FIFO as it comes; a counting
// pattern on every input the amplifier leaves free; first start, a new file, the series.
TEST(GapFreeProgramRun, DISABLED_LongSeriesOnTheBoardsOwnFifo)
{
    const QString dir = Env("QG_GAPFREE_DIR");
    // A normal start without interface hardware: the simulated board stands in for it.
    BoardSeam::SelectSimulated(true);
    SimBoardDriver& board = BoardSeam::Simulated();
    board.setUnits(2);
    for (int k = 0; k < kCountingInputs; ++k) {
        std::vector<int16_t> pattern(kPeriod);
        for (int i = 0; i < kPeriod; ++i)
            pattern[size_t(i)] = int16_t(kLowest + (CountStart(k) - kLowest + i) % kPeriod);
        board.setAdPattern(kCounting[k], pattern);
    }
    RunProgram([dir] {
        [&] {
            StartOnTheSimulatedDriver(dir + "/gapfree.dat", dir);
            // The start's own lines (the simulated amplifier has no tables) are not the series'.
            const QString startErrors = ErrorLines();
            StopTestPulse();
            TreeNode seq = StimPool::current ? StimPool::current->rootChild(1) : nullptr;
            ASSERT_NE(seq, nullptr);
            const int pages = Pages();
            MakeGapFreeSequence(seq, pages);
            ASSERT_TRUE(CoreCaughtUp());
            ASSERT_NO_FATAL_FAILURE(DoubleClickSequence(0));
            ASSERT_TRUE(WaitFor([] { return PState::Acquiring(); })) << "the series did not start";
            const bool ended = WaitFor([] { return !PState::Acquiring() && !PState::Executing(); },
                                       int(pages * kPage * 4000) + 30000);
            Report("ended", ended ? "1" : "0");
            Report("interval", QString::number(static_cast<Stim::SequenceRec*>(seq)->sampleInterval, 'g', 17));
            Report("errors", ErrorLinesSince(startErrors));
        }();
    });
}

TEST(GapFreeProgram, PagesOfALongSeriesAreAllStoredAndFollowEachOtherInTheBoardsStream)
{
    QTemporaryDir home, dir;
    ASSERT_TRUE(home.isValid() && dir.isValid());
    const int pages = Pages();
    QProcessEnvironment extra;
    extra.insert("QG_GAPFREE_DIR", dir.path());
    const Child c = RunChild("GapFreeProgramRun.DISABLED_LongSeriesOnTheBoardsOwnFifo", home.path(), extra,
                             int(pages * kPage * 5000) + 120000);
    ASSERT_EQ(c.exitCode, 0) << c.output.toStdString();
    std::map<QString, QString> report = ReadReport(dir.path());
    ASSERT_EQ(report["ended"], "1") << report["errors"].toStdString();
    EXPECT_TRUE(report["errors"].isEmpty()) << report["errors"].toStdString();
    const double interval = report["interval"].toDouble();
    ASSERT_GT(interval, 0);
    const int points = int(std::lround(kPage / interval));
    ASSERT_GT(int64_t(pages) * points, 65536) << "the series must be longer than the board's FIFO";
    std::printf("gap-free: %d pages of %d points at %g s on %d inputs\n", pages, points, interval, kInputs);

    const StoredBundle::StoredFile file = StoredBundle::ReadBundle(report["file"]);
    ASSERT_TRUE(file.why.isEmpty()) << file.why.toStdString();
    ASSERT_FALSE(file.groups.empty());
    ASSERT_FALSE(file.groups.back().empty());
    const StoredBundle::StoredSeries& series = file.groups.back().back();
    ASSERT_EQ(int(series.sweeps.size()), pages) << report["errors"].toStdString();
    std::vector<std::vector<int16_t>> streams(static_cast<size_t>(kCountingInputs));
    for (int p = 0; p < pages; ++p) {
        const std::vector<StoredBundle::StoredTrace>& traces = series.sweeps[size_t(p)].traces;
        ASSERT_EQ(int(traces.size()), kInputs) << "page " << p + 1;
        for (int k = 0; k < kInputs; ++k) {
            ASSERT_EQ(traces[size_t(k)].points, points) << "page " << p + 1 << " input " << k + 1;
            ASSERT_EQ(int(traces[size_t(k)].samples.size()), points) << "page " << p + 1 << " input " << k + 1;
        }
        for (int k = 0; k < kCountingInputs; ++k) {
            const std::vector<int16_t>& s = traces[size_t(k + 1)].samples;
            streams[size_t(k)].insert(streams[size_t(k)].end(), s.begin(), s.end());
        }
    }
    // Each counting input from the board's first sample on, page after page, as one stream.
    for (int k = 0; k < kCountingInputs; ++k) {
        SCOPED_TRACE("board input " + std::to_string(kCounting[k]));
        const std::vector<int16_t>& s = streams[size_t(k)];
        EXPECT_EQ(s.front(), CountStart(k)) << "the series does not begin with the board's first sample";
        int64_t breaks = 0, first = -1;
        for (size_t i = 1; i < s.size(); ++i) {
            const int expected = s[i - 1] == kLowest + kPeriod - 1 ? kLowest : s[i - 1] + 1;
            if (s[i] != expected) {
                ++breaks;
                first = first < 0 ? int64_t(i) : first;
            }
        }
        EXPECT_EQ(breaks, 0) << "first break at sample " << first << ", page " << first / points + 1;
    }
}

// The child of a gap-free series killed while it runs: the series as above, but long, with the
// temporary file it plays from reported once it is open.
TEST(GapFreeProgramRun, DISABLED_LongSeriesUntilKilled)
{
    const QString dir = Env("QG_GAPFREE_DIR");
    BoardSeam::SelectSimulated(true);
    BoardSeam::Simulated().setUnits(2);
    RunProgram([dir] {
        [&] {
            StartOnTheSimulatedDriver(dir + "/killed.dat", dir);
            StopTestPulse();
            TreeNode seq = StimPool::current ? StimPool::current->rootChild(1) : nullptr;
            ASSERT_NE(seq, nullptr);
            MakeGapFreeSequence(seq, 2000);
            ASSERT_TRUE(CoreCaughtUp());
            ASSERT_NO_FATAL_FAILURE(DoubleClickSequence(0));
            ASSERT_TRUE(WaitFor([] { return PState::Acquiring() && GapFree::IsRunning(); })) << "no gap-free series";
            QString temp;
            ASSERT_TRUE(OnCore([&temp] { temp = QString::fromLocal8Bit(GapFree::TempFileName()); }));
            ASSERT_TRUE(WaitFor([&temp] { return !temp.isEmpty() && QFileInfo(temp).size() > 0; }));
            Report("temp", QFileInfo(temp).absoluteFilePath());
            // Killed from outside before this ends.
            WaitFor([] { return !PState::Acquiring(); }, 600000);
            Report("ended", "1");
        }();
    });
}

TEST(GapFreeProgramRun, DISABLED_StartAfterTheKill)
{
    const QString dir = Env("QG_GAPFREE_DIR");
    RunAgain(dir + "/after.dat", [dir] {
        Report("leftAfterStart", QFileInfo::exists(ReadReport(dir)["temp"]) ? "yes" : "no");
    });
}

TEST(GapFreeProgram, TheTemporaryFileOfAKilledRunIsGoneAfterTheNextStart)
{
    ChildLife life("QG_GAPFREE_DIR");
    QProcess p;
    ASSERT_NO_FATAL_FAILURE(life.Start(p, "GapFreeProgramRun.DISABLED_LongSeriesUntilKilled"));
    QElapsedTimer clock;
    clock.start();
    QString temp;
    const int limit = WithinTestTime(180000, kWaitReserveMs);
    while (temp.isEmpty() && p.state() == QProcess::Running && clock.elapsed() < limit) {
        temp = ReadReport(life.dir.path())["temp"];
        if (temp.isEmpty())
            p.waitForFinished(50);
    }
    ASSERT_FALSE(temp.isEmpty()) << "the child reported no temporary file within " << limit << " ms\n"
                                 << QString::fromLocal8Bit(p.readAll()).right(6000).toStdString();
    p.kill();  // SIGKILL
    ASSERT_TRUE(p.waitForFinished(20000));
    ASSERT_EQ(p.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(ReadReport(life.dir.path()).count("ended"), 0u) << "the series ended before the kill";
    ASSERT_TRUE(QFileInfo::exists(temp)) << "the killed run left no temporary file to clean up";

    ASSERT_TRUE(life.Passes("GapFreeProgramRun.DISABLED_StartAfterTheKill", 120000));
    EXPECT_EQ(life("leftAfterStart"), "no") << life.lines();
    EXPECT_FALSE(QFileInfo::exists(temp));
}
