// A sweep that ends in a Continuous segment, recorded on the simulated board in the running
// program: the board must keep sampling past the end of the stimulus template (which holds only
// the segments before the Continuous one) until the user clicks Stop, and every sample taken
// until then is kept in the data file. Sweeps that run to their end, shorter than the board's
// FIFO and longer than twice it, store every sample of the level the board played.
#include "program/ProgramStart.h"
#include "program/tests/ProgramRunKit.h"
#include "program/tests/RecordingRunKit.h"
#include "program/tests/StimSetupKit.h"
#include "program/tests/StoredBundle.h"
#include "program/Quellograph.h"

#include "acquisition/AcqControl.h"
#include "acquisition/BoardDriver.h"
#include "acquisition/SimBoardDriver.h"
#include "app/Action.h"
#include "app/PState.h"
#include "settings/Settings.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"
#include "trees/Tree.h"

#include <QtCore/QTemporaryDir>
#include <QtWidgets/QAbstractButton>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

namespace {

using namespace ProgramRunKit;
using namespace RecordingRunKit;

constexpr double kInterval = 1e-4;
constexpr double kTemplate = 0.5;     // the Constant segment before the Continuous one
constexpr double kContinuous = 5.5;   // the Continuous segment's own length
constexpr int kCountedInput = 2;      // a board input the simulated amplifier leaves free
constexpr int kPeriod = 30011;
constexpr int kLowest = -15000;
// The user stops once the file holds this much: far past the stimulus template's end.
constexpr int kStopAt = int(2.0 / kInterval);
constexpr int kWholeSweep = int((kTemplate + kContinuous) / kInterval + 0.5);
// The simulated board's FIFO, small enough that twice it is a short sweep (the board's start-up
// check takes 16,000 samples in one run).
constexpr int32_t kFifo = 16384;

// Sweeps of a Constant step and a Continuous level on DA 1, which the board loops back to AD 1,
// run to their end.
constexpr double kLoopInterval = 5e-5;
constexpr int kLoopDa = 1;
struct WholeSweep {
    const char* key;
    std::vector<std::pair<double, double>> segments;
};
const std::vector<WholeSweep> kWholeSweeps = {
    {"short", {{0.4, 0.1}, {-0.25, 0.3}}},  // 8,000 samples
    {"long", {{0.4, 0.1}, {-0.25, 1.6}}},   // 34,000 samples
};

void Report(const QString& key, const QString& value) { AppendReport(Env("QG_CSEG_DIR"), key, value); }

// The "Test" sequence as one sweep of two channels, each a short Constant segment followed by
// a Continuous one: the amplifier's channel, and one input that reads a counting pattern from
// the board, both stored.
void MakeContinuousSweep(TreeNode seq)
{
    StimSetupKit::CountedInputSweep(seq, kInterval, kCountedInput, [](TreeNode ch, int segments) {
        for (int i = 1; i < segments; ++i)
            StimSetupKit::PlainSegment(Tree::childNode(ch, i), Stim::Constant, 0, kTemplate / (segments - 1));
        StimSetupKit::PlainSegment(Tree::childNode(ch, segments), Stim::Continuous, 0, kContinuous);
    });
}

// The stored samples of the counting input in the last series of the data file still open for
// recording; 0 while there are none.
int32_t CountedPointsInFile(const QString& file)
{
    StoredBundle::StoredTrace t;
    int sweeps = 0;
    return StoredBundle::LastOpenTrace(file, 1, t, sweeps) ? t.points : 0;
}

} // namespace

// The child: first start on the simulated board, a new file, the sweep from the Control
// window's sequence list; the user clicks Stop once two seconds are in the file.
TEST(ContinuousSegmentRun, DISABLED_RecordUntilStop)
{
    CountOnInput(kCountedInput, kPeriod, kLowest);
    BoardSeam::Simulated().setFifoSize(kFifo);
    RunOnTheSimulatedBoard(Env("QG_CSEG_DIR") + "/continuous.dat", Env("QG_CSEG_DIR"), [] {
        [&] {
            const QString file = ReadReport(Env("QG_CSEG_DIR"))["file"];
            ASSERT_FALSE(file.isEmpty());
            TreeNode seq = StimPool::current ? StimPool::current->rootChild(1) : nullptr;
            ASSERT_NE(seq, nullptr);
            MakeContinuousSweep(seq);
            ASSERT_TRUE(CoreCaughtUp());
            const ActionPtr stop = ProgramStart::program()->actionOf("Control_Stop");
            auto* stopButton = stop ? qobject_cast<QAbstractButton*>(stop->firstWidget()) : nullptr;
            ASSERT_NE(stopButton, nullptr);
            ASSERT_NO_FATAL_FAILURE(DoubleClickSequence(0));
            ASSERT_TRUE(WaitFor([] { return PState::Acquiring() && AcqControl::Continuous(); }))
                << "no continuous sweep";
            // The samples keep coming into the file while the Continuous segment runs.
            int32_t stored = 0;
            const bool reached = WaitFor([&] { return (stored = CountedPointsInFile(file)) >= kStopAt; }, 30000);
            Report("beforeStop", QString::number(stored));
            ASSERT_TRUE(reached) << "the file stopped growing at " << stored << " points";
            ASSERT_TRUE(PState::Acquiring()) << "the sweep ended by itself";
            stopButton->click();
            ASSERT_TRUE(WaitFor([] { return !PState::Acquiring() && !PState::Executing(); }));
            Report("stopped", "1");
            for (const WholeSweep& w : kWholeSweeps) {
                ASSERT_TRUE(OnCore([&w, seq] {
                    TreeNode ch = LoopBackSweeps(seq, 1, kLoopInterval, kLoopDa, w.segments);
                    static_cast<Stim::SequenceRec*>(seq)->contAcqOff = false;
                    static_cast<Stim::SegmentRec*>(Tree::lastChild(ch))->segClass = Stim::Continuous;
                }));
                const QString before = ErrorLines();
                ASSERT_NO_FATAL_FAILURE(DoubleClickSequence(0));
                ASSERT_TRUE(WaitFor([] { return PState::Acquiring() && AcqControl::Continuous(); }))
                    << "no continuous sweep " << w.key;
                const bool ended = WaitFor([] { return !PState::Acquiring() && !PState::Executing(); }, 30000);
                Report(QString(w.key) + "Ended", ended ? "1" : "0");
                Report(QString(w.key) + "Errors", ErrorLinesSince(before));
                ASSERT_TRUE(ended) << "the " << w.key << " sweep did not end";
            }
        }();
    });
}

TEST(ContinuousSegmentProgram, AContinuousLastSegmentKeepsRecordingUntilStop)
{
    ChildLife life("QG_CSEG_DIR");
    ASSERT_NO_FATAL_FAILURE(life.Run("ContinuousSegmentRun.DISABLED_RecordUntilStop", 120000));
    ASSERT_EQ(life.child.exitCode, 0) << life.child.output.right(6000).toStdString();
    std::map<QString, QString>& report = life.report;
    ASSERT_EQ(report["stopped"], "1");
    const int32_t beforeStop = report["beforeStop"].toInt();

    // The closed file, read by the tests' own reader: one sweep, with every sample up to the
    // Stop and none beyond what the board gave, each the board's counting pattern in turn.
    StoredBundle::StoredFile f;
    ASSERT_NO_FATAL_FAILURE(ReadBackLastSeries(report["file"], f));
    ASSERT_EQ(f.groups.back().size(), 1 + kWholeSweeps.size());
    const StoredBundle::StoredSeries& series = f.groups.back().front();
    ASSERT_EQ(series.sweeps.size(), 1u);
    ASSERT_GE(series.sweeps[0].traces.size(), 2u);
    const StoredBundle::StoredTrace& t = series.sweeps[0].traces[1];
    std::printf("stored %d points (%d in the file at Stop, %d the whole segment)\n", int(t.points), int(beforeStop),
                kWholeSweep);
    EXPECT_GE(t.points, beforeStop);
    EXPECT_LT(t.points, kWholeSweep);
    ASSERT_EQ(int64_t(t.samples.size()), int64_t(t.points));
    int64_t first = -1;
    EXPECT_EQ(CountBreaks(t.samples, kPeriod, kLowest, first), 0) << "first wrong sample " << first;

    // The sweeps run to their end, one shorter than the FIFO and one longer than twice it: each
    // stores all its samples, the board's loopback of the step and then of the Continuous level
    // (the output was fed while the sweep ran, and never ran dry).
    for (size_t i = 0; i < kWholeSweeps.size(); ++i) {
        const WholeSweep& w = kWholeSweeps[i];
        SCOPED_TRACE(w.key);
        EXPECT_EQ(report[QString(w.key) + "Ended"], "1");
        EXPECT_EQ(report[QString(w.key) + "Errors"], "");
        const StoredBundle::StoredSeries& s = f.groups.back()[i + 1];
        ASSERT_EQ(s.sweeps.size(), 1u);
        ASSERT_EQ(s.sweeps[0].traces.size(), 1u);
        const StoredBundle::StoredTrace& t = s.sweeps[0].traces[0];
        const int64_t step = std::llround(w.segments[0].second / kLoopInterval);
        const int64_t points = step + std::llround(w.segments[1].second / kLoopInterval);
        if (i == 1)
            ASSERT_GT(points, 2 * kFifo);
        else
            ASSERT_LT(points, kFifo);
        std::string first;
        EXPECT_EQ(OffTheStimulus(t.values, points,
                                 [&](int64_t k) { return k < step ? w.segments[0].first : w.segments[1].first; },
                                 1.0 / 3200, first),
                  0)
            << first;
    }
}
