// The recording keeps the board's pace whatever its windows do: the program runs on the
// simulated board with the simulated KORV 5 USB amplifier and its default windows, a series
// starts from the Control window's list and then from a protocol's Sweep step, and once the
// first sweep is under way the window thread stops serving anything (a window that cannot
// keep up) until the board has started every sweep. The windows then catch up: the data tree
// shows every sweep in order with all its traces, the oscilloscope the last sweep, and the
// data file, read by the tests' own reader, holds every sweep in the order the board ran them.
// Run with a few inputs and with 15.
#include "program/ProgramStart.h"
#include "program/Quellograph.h"
#include "program/tests/AcquisitionPaceKit.h"
#include "program/tests/ProgramRunKit.h"
#include "program/tests/StoredBundle.h"

#include "display/TraceCache.h"
#include "display/TreeDlg.h"
#include "graphics/VectorItem.h"
#include "protocol/ProtEditor.h"
#include "trees/PulsTree.h"
#include "trees/StimRecords.h"
#include "trees/TreeModel.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace ProgramRunKit;
using namespace AcquisitionPaceKit;

constexpr int kPacePoints = 500;
constexpr int kPaceSweeps = 24;

// The shapes a stalled window meets: a few inputs at 20 us, and 15 inputs at the shortest
// interval the board gives them.
struct PaceShape {
    const char* name;
    int inputs;
    double interval;
};
const PaceShape kPaceShapes[] = {{"ThreeInputs", 3, 20e-6}, {"FifteenInputs", 15, 75e-6}};

QString PaceDir() { return Env("QG_PACE_DIR"); }
// The child's shape, from its parent.
int PaceInputs() { return Env("QG_PACE_INPUTS").toInt(); }
double PaceInterval() { return Env("QG_PACE_INTERVAL").toDouble(); }
void PaceReport(const QString& key, const QString& value) { AppendReport(PaceDir(), key, value); }

// The trace rows of every sweep row, as the tree shows them when it has caught up.
QString ExpectedRows(int inputs)
{
    QStringList rows;
    for (int k = 0; k < kPaceSweeps; ++k)
        rows << QString::number(inputs);
    return rows.join(',');
}

// The window thread serves nothing until the board has started `sweeps` runs (or 20 s went):
// how many it started meanwhile.
int StallWindowsUntil(const BoardTap& tap, int sweeps)
{
    QElapsedTimer clock;
    clock.start();
    while (tap.count.load() < sweeps && clock.elapsed() < 20000)
        QThread::yieldCurrentThread();
    return tap.count.load();
}

// The data tree's rows of the last series: each sweep row's text with the number of its
// trace rows, in row order, checked against the sweeps of the recording tree (read on the
// core thread).
QString TreeRows(int& matchingNodes)
{
    matchingNodes = 0;
    TreeDlg* tree = TreeDlg::instance();
    TreeNode series = nullptr;
    std::vector<TreeNode> sweeps;
    OnCore([&] {
        TreeNode group = PulsTree::LastGroup();
        series = group ? Tree::lastChild(group) : nullptr;
        for (int i = 1; series && i <= Tree::childCount(series); ++i)
            sweeps.push_back(Tree::childNode(series, i));
    });
    if (!tree || !series)
        return "no tree";
    const QModelIndex row = tree->indexOfNode(series);
    QStringList texts;
    for (int r = 0; row.isValid() && r < tree->model()->rowCount(row); ++r) {
        const QModelIndex sweepRow = tree->model()->index(r, 0, row);
        texts << QString::number(tree->model()->rowCount(sweepRow));
        if (r < int(sweeps.size()) && tree->nodeOf(sweepRow) == sweeps[size_t(r)])
            ++matchingNodes;
    }
    return texts.join(',');
}

// One series with the windows stalled after its first sweep; `start` starts it as a user does.
void StalledRun(const QString& road, const std::function<void()>& start)
{
    ASSERT_TRUE(WaitFor([] { return Idle(); }) && CoreCaughtUp());
    TapOnBoard onBoard(kPacePoints, PaceInterval());
    const int seriesBefore = SeriesInTree();
    start();
    if (::testing::Test::HasFatalFailure())
        return;
    ASSERT_TRUE(WaitFor([&] { return onBoard.tap.count.load() >= 1; })) << "no sweep started";
    PaceReport(road + "Stalled", QString::number(StallWindowsUntil(onBoard.tap, kPaceSweeps)));
    ASSERT_TRUE(WaitFor([] { return Idle(); }, 60000)) << road.toStdString() << " did not end";
    PaceReport(road + "Runs", QString::number(int(onBoard.tap.take().size())));
    PaceReport(road + "Series", QString::number(SeriesInTree() - seriesBefore));
    // The windows catch up on their own time.
    int matching = 0;
    const QString expected = ExpectedRows(PaceInputs());
    WaitFor([&] { return TreeRows(matching) == expected && matching == kPaceSweeps; });
    PaceReport(road + "TreeRows", TreeRows(matching));
    PaceReport(road + "TreeNodes", QString::number(matching));
    // The oscilloscope draws the sweeps handed to it on this thread's time: it catches up too.
    const auto shownPoints = [] {
        VectorItem* v = TraceCache::Vector(0);
        if (!v)
            return -1;
        QMutexLocker lock(&v->pathMutex);
        return v->count;
    };
    WaitFor([&] { return shownPoints() == kPacePoints; });
    PaceReport(road + "Shown", QString::number(shownPoints()));
    // Pictures of the windows once they caught up, to look at.
    if (QWidget* w = Window("Oscilloscope"))
        w->grab().save(PaceDir() + "/" + road + "-oscilloscope.png");
    if (TreeDlg* t = TreeDlg::instance())
        t->grab().save(PaceDir() + "/" + road + "-tree.png");
}

void PaceChildScript()
{
    StartOnTheSimulatedDriver(PaceDir() + "/pace.dat", PaceDir());
    if (::testing::Test::HasFatalFailure())
        return;
    StopTestPulse();
    ShapeSequence(PaceInputs(), kPacePoints, PaceInterval(), kPaceSweeps, 0);
    if (::testing::Test::HasFatalFailure())
        return;
    StalledRun("control", [] { DoubleClickSequence(0); });
    if (::testing::Test::HasFatalFailure())
        return;
    ASSERT_NO_FATAL_FAILURE(LoadPaceProtocol(PaceDir()));
    ProtEditor* editor = ProtocolEditor();
    StalledRun("protocol", [editor] { editor->runProtocol(editor->findProtocol("Pace")); });
    PaceReport("done", "1");
}

}  // namespace

TEST(AcquisitionPaceRun, DISABLED_StalledWindows)
{
    BoardSeam::SelectSimulated(true);
    // One unit has 8 inputs; more take a second one.
    if (PaceInputs() > 8)
        BoardSeam::Simulated().setUnits(2);
    RunProgram(&PaceChildScript);
}

class AcquisitionPaceProgram : public ::testing::TestWithParam<PaceShape> {};

TEST_P(AcquisitionPaceProgram, AStalledWindowThreadSlowsNeitherTheRecordingNorLosesASweepOfTheWindows)
{
    const PaceShape shape = GetParam();
    QTemporaryDir home, dir;
    ASSERT_TRUE(home.isValid() && dir.isValid());
    QProcessEnvironment extra;
    extra.insert("QG_PACE_DIR", dir.path());
    extra.insert("QG_PACE_INPUTS", QString::number(shape.inputs));
    extra.insert("QG_PACE_INTERVAL", QString::number(shape.interval, 'g', 17));
    const Child run = RunChild("AcquisitionPaceRun.DISABLED_StalledWindows", home.path(), extra, 200000);
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    const ReportFile report(dir.path());
    ASSERT_EQ(report("done"), "1") << run.output.toStdString();
    const QString rows = ExpectedRows(shape.inputs);
    for (const QString road : {"control", "protocol"}) {
        SCOPED_TRACE(road.toStdString());
        // Every sweep started while the window thread served nothing.
        EXPECT_EQ(report(road + "Stalled"), QString::number(kPaceSweeps));
        EXPECT_EQ(report(road + "Runs"), QString::number(kPaceSweeps));
        EXPECT_EQ(report(road + "Series"), "1");
        // The data tree shows every sweep, in the recording's order, each with all its traces.
        EXPECT_EQ(report(road + "TreeRows"), rows);
        EXPECT_EQ(report(road + "TreeNodes"), QString::number(kPaceSweeps));
        // The oscilloscope shows the last sweep whole.
        EXPECT_EQ(report(road + "Shown"), QString::number(kPacePoints));
    }
    const StoredBundle::StoredFile file = StoredBundle::ReadBundle(report("file"));
    ASSERT_TRUE(file.why.isEmpty()) << file.why.toStdString();
    ASSERT_EQ(file.groups.size(), 1u);
    ASSERT_EQ(file.groups[0].size(), 2u);
    for (const StoredBundle::StoredSeries& s : file.groups[0]) {
        ASSERT_EQ(s.sweeps.size(), size_t(kPaceSweeps));
        for (size_t k = 0; k < s.sweeps.size(); ++k) {
            EXPECT_EQ(s.sweeps[k].traces.size(), size_t(shape.inputs)) << k;
            for (const StoredBundle::StoredTrace& t : s.sweeps[k].traces)
                EXPECT_EQ(t.points, kPacePoints) << k;
            // In the order the board ran them, each at least a sweep after the one before. A
            // sweep's time is counted back from the samples in at the first look, on the
            // program's clock, which ticks in milliseconds: each time may lie up to one tick
            // early, so two sweeps run back to back may look up to one tick closer.
            if (k > 0) {
                EXPECT_GE(s.sweeps[k].time - s.sweeps[k - 1].time, kPacePoints * shape.interval - 1e-3 - 1e-4) << k;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, AcquisitionPaceProgram, ::testing::ValuesIn(kPaceShapes),
                         [](const ::testing::TestParamInfo<PaceShape>& i) { return std::string(i.param.name); });
