// The trace table on a real data file: the visible window, loading, automatic Y, overlay
// clearing and greying, stop checks and the series walk, seen through the display links.
#include "acquisition/TraceTable.h"

#include "app/PState.h"
#include "base/ArrayPrims.h"
#include "settings/Settings.h"
#include "trees/Bundle.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace Puls;

namespace {

// One call of the setTraceData link. The first sample is copied out at once, because a later load
// may overwrite the buffer the pointer leads to.
struct Shown {
    int slot;
    double x0, span;
    int count;
    float firstSample;
};

// Works both ways: the links write data, clears and greys here, and answer from xMin, xMax and
// props, which a test sets before the call it checks.
struct Seen {
    std::vector<Shown> data;
    int clears = 0;
    int greys = 0;
    double xMin = 0, xMax = 1;
    uint16_t props = 0x1;
};
Seen g_seen;

class TraceTableTest : public ::testing::Test
{
protected:
    // Runs before each test. A fatal assertion in here skips the test body, but TearDown still
    // runs, so TearDown has to cope with a bundle that was not fully created.
    void SetUp() override
    {
        // The settings are shared by the whole process and TearDown does not put them back, so the
        // switches the tests rely on are written again here.
        Settings::Values& v = Settings::values();
        // The limit that splits the window cases: a trace of 50 points fits the slot, one of 1000
        // does not.
        v.maxSamplePoints = 100;
        v.maxFileBytes = int64_t(1) << 40;
        v.autoYScaling = false;
        v.fixedYScale = false;
        v.overlayAll = v.overlaySweeps = v.overlayTraces = false;
        v.showLeak = false;
        ScratchBufferFree();
        ScratchBufferAlloc(1 << 20);
        g_seen = Seen();
        TraceTable::ResetModule();
        TraceTable::Links& l = TraceTable::links();
        // Starts from an empty table, so a link that a test does not expect cannot be left over
        // from an earlier one.
        l = TraceTable::Links();
        l.seriesXRange = [](TreeNode, double& a, double& b) { a = g_seen.xMin; b = g_seen.xMax; };
        l.traceProps = [](int32_t) { return g_seen.props; };
        l.clearTraces = [] { ++g_seen.clears; };
        l.greyTrace = [](int32_t) { ++g_seen.greys; };
        l.setTraceData = [](int32_t slot, double x0, double span, const float* s, int n) {
            // With a count of 0 the sample pointer is not read; the NAN stored instead equals
            // nothing, so no comparison can pass by chance.
            g_seen.data.push_back({slot, x0, span, n, n > 0 ? s[0] : NAN});
        };
        bundle.reset(new Bundle(nullptr));
        ASSERT_TRUE(bundle->createFile(dir.filePath(QStringLiteral("run.1.dat"))));
        tree = bundle->pulsTree();
        ASSERT_TRUE(tree);
    }
    void TearDown() override
    {
        // The links and the table's current nodes go before the bundle, because those nodes belong
        // to the tree that the bundle owns.
        TraceTable::links() = TraceTable::Links();
        TraceTable::ResetModule();
        bundle.reset();
        ScratchBufferFree();
    }

    // A stored series of sweeps, each with traces in slots 1..traces; sample i of sweep w,
    // trace k is 1000 w + 100 k + i (so the first sample tells which window was loaded).
    TreeNode series(int sweeps, int points, int traces = 1, double dx = 0.001)
    {
        TreeNode s = PulsTree::NewSeries(PulsTree::LastGroup(), true);
        for (int w = 0; w < sweeps; ++w) {
            TreeNode sw = PulsTree::NewSweep(s, 0);
            for (int k = 1; k <= traces; ++k) {
                TreeNode t = PulsTree::NewTrace(sw, 0);
                TraceRec* r = trace(t);
                r->DataFormat = 2;
                // Both factors are 1, so the samples should come back from the file with the
                // values written, and tests may compare them exactly.
                r->DataFactor = r->ScaleFactor = 1.0;
                r->TraceSlot = k;
                r->XInterval = dx;
                r->YRange = 10.0;
                std::vector<float> buffer(static_cast<size_t>(points));
                for (int i = 0; i < points; ++i)
                    buffer[size_t(i)] = float(1000 * w + 100 * k + i);
                // The record only borrows the local vector. StoreTrace has to run while the vector
                // lives, and the pointer must be cleared before this loop pass ends and frees it.
                r->SampleBuffer = buffer.data();
                r->BufferBytes = points * 4;
                r->LoadedPoints = points;
                r->DataPoints = points;
                EXPECT_TRUE(PulsTree::StoreTrace(t, false));
                // Leaves the trace as one that is stored but not loaded, so samples seen later
                // must have come from the file.
                r->SampleBuffer = nullptr;
                r->BufferBytes = 0;
                r->LoadedPoints = 0;
            }
        }
        return s;
    }
    // Children count from 1 while the sample formula counts sweeps from 0: sweepOf(s, 2) was
    // written with w = 1, so its trace 1 starts at 1100.
    static TreeNode sweepOf(TreeNode s, int i) { return Tree::childNode(s, i); }
    static TreeNode traceOf(TreeNode s, int sw, int k = 1) { return Tree::childNode(sweepOf(s, sw), k); }

    // Declared before the bundle and therefore destroyed after it, so the directory is not removed
    // while the data file may still be open.
    QTemporaryDir dir;
    std::unique_ptr<Bundle> bundle;
    // Borrowed from the bundle; it dangles once TearDown has reset the bundle.
    PulsTree* tree = nullptr;
};

TEST_F(TraceTableTest, VisibleWindowLoadsWholeTracesThatFitAndOnlyTheWindowOfLongerOnes)
{
    // Here first and count are what VisibleWindow reports, not what gets loaded. With 0.001 per
    // point, a range of 0.500 to 0.600 gives first point 500 and 100 points. A window wholly past
    // the end still succeeds, with a count of 0.
    struct Case {
        const char* what;
        int points;
        double dx, xMin, xMax;
        bool ok;
        int first, count;
    } cases[] = {
        {"fits the buffer: whole, whatever the range", 50, 0.001, 0.010, 0.020, true, 0, 50},
        {"fits, range past the end: still whole", 50, 0.001, 2.0, 2.1, true, 0, 50},
        {"long, window ends inside MaxSamplePoints: whole", 1000, 0.001, 0.020, 0.050, true, 0, 1000},
        {"long, window ends beyond: from its first point", 1000, 0.001, 0.500, 0.600, true, 500, 100},
        {"long, window past the end: nothing", 1000, 0.001, 2.0, 2.1, true, 1000, 0},
        {"long, window partly past the end", 1000, 0.001, 0.950, 1.050, true, 950, 100},
        {"X interval 0: not loadable", 1000, 0.0, 0.5, 0.6, false, 0, 0},
        {"X interval negative: not loadable", 1000, -0.001, 0.5, 0.6, false, 0, 0},
        {"X interval NaN: not loadable", 1000, std::nan(""), 0.5, 0.6, false, 0, 0},
        {"X interval infinite: not loadable", 1000, INFINITY, 0.5, 0.6, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TreeNode s = series(1, c.points, 1, 0.001);
        TreeNode t = traceOf(s, 1);
        // The interval under test goes in only after the series was stored with a sound one, so a
        // damaged value affects the loading alone.
        trace(t)->XInterval = c.dx;
        g_seen.xMin = c.xMin;
        g_seen.xMax = c.xMax;
        // Starting at -1 shows that VisibleWindow sets both outputs to 0 itself when it refuses a
        // trace.
        int32_t count = -1, first = -1;
        EXPECT_EQ(TraceTable::VisibleWindow(t, count, first), c.ok);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(TraceTable::LoadTrace(t), c.ok);
        if (c.ok && c.count > 0) {
            // The loader stops at the trace's end and at the MaxSamplePoints the slot shows.
            const int loaded = std::min({c.count, c.points - c.first, 100});
            // For the window from 0.950 to 1.050 the first point is 950 and the count 100, but
            // only 50 points are left: min(100, 1000 - 950, 100) = 50. The buffer then runs from
            // 1050 to 1099.
            EXPECT_EQ(trace(t)->LoadedFirst, c.first);
            EXPECT_EQ(trace(t)->LoadedPoints, loaded);
            EXPECT_EQ(TraceTable::Buffer(1)[0], float(100 + c.first));
            EXPECT_EQ(TraceTable::Buffer(1)[loaded - 1], float(100 + c.first + loaded - 1));
            EXPECT_EQ(TraceTable::SlotTrace(1), t);
            EXPECT_EQ(TraceTable::SlotFirstPoint(1), c.first);
        }
        TraceTable::ClearAll();
    }
}

TEST_F(TraceTableTest, SelectingTheSameTraceWithAnUnchangedWindowReadsNothing)
{
    TreeNode s = series(2, 1000);
    g_seen.xMin = 0.5;
    g_seen.xMax = 0.6;
    TreeNode t = traceOf(s, 1);
    // First point 500 of sweep 1, trace 1 holds 100 + 500 = 600, the sample expected below.
    ASSERT_TRUE(TraceTable::SelectTrace(PulsTree::LastGroup(), s, sweepOf(s, 1), t, true));
    ASSERT_EQ(g_seen.data.size(), 1u);
    EXPECT_EQ(g_seen.data[0].firstSample, 600.0f);
    EXPECT_EQ(g_seen.data[0].count, 100);
    EXPECT_EQ(TraceTable::CurrentTrace(), t);
    EXPECT_EQ(TraceTable::CurrentSweep(), sweepOf(s, 1));

    // A sentinel in the buffer survives a second selection: nothing was read from the file.
    TraceTable::Buffer(1)[0] = -7.0f;
    // Selecting again still has to return true: having nothing to read counts as success.
    ASSERT_TRUE(TraceTable::SelectTrace(PulsTree::LastGroup(), s, sweepOf(s, 1), t, true));
    EXPECT_EQ(TraceTable::Buffer(1)[0], -7.0f);

    // A moved window, or another trace in the slot, reads again.
    g_seen.xMin = 0.7;
    g_seen.xMax = 0.8;
    ASSERT_TRUE(TraceTable::SelectTrace(PulsTree::LastGroup(), s, sweepOf(s, 1), t, true));
    EXPECT_EQ(TraceTable::Buffer(1)[0], 800.0f);
    ASSERT_TRUE(TraceTable::SelectTrace(PulsTree::LastGroup(), s, sweepOf(s, 2), traceOf(s, 2), true));
    // Same window, other sweep: 1000 + 100 + 700 = 1800. The range did not move, so only the
    // change of trace can have caused this read.
    EXPECT_EQ(TraceTable::Buffer(1)[0], 1800.0f);

    // A damaged interval is refused, the slot untouched.
    trace(traceOf(s, 1))->XInterval = 0.0;
    EXPECT_FALSE(TraceTable::SelectTrace(PulsTree::LastGroup(), s, sweepOf(s, 1), traceOf(s, 1), true));
    EXPECT_EQ(TraceTable::SlotTrace(1), traceOf(s, 2));
}

TEST_F(TraceTableTest, AutomaticYKeepsTheRangeForSmallMovesAndNeverTakesNaNOrInfinity)
{
    Settings::values().autoYScaling = true;
    Settings::values().autoGain[1] = 1.0;
    Settings::values().autoOffset[1] = 0.0;
    TreeNode s = series(1, 10);
    TreeNode t = traceOf(s, 1);
    TraceRec* r = trace(t);
    r->DisplayYMin = -1.0;
    r->DisplayYMax = 1.0;
    // True means that the range changed. Data from -1 to 1 span 2, and the result adds 0.04, or 2
    // % of that span, at each end.
    ASSERT_TRUE(TraceTable::AutoScaleY(t));
    double lo = 0, hi = 0;
    TraceTable::GetYRange(1, lo, hi);
    EXPECT_DOUBLE_EQ(lo, -1.04);
    EXPECT_DOUBLE_EQ(hi, 1.04);

    // The data limits of each case are judged against the range -1.04 to 1.04. Limits of -1.02 and
    // 1.01 still lie inside it and change nothing, while 1.2 lies outside.
    struct Case {
        const char* what;
        double m, M;
        bool changes;
    } cases[] = {
        {"same data", -1.0, 1.0, false},
        {"moved outward by 1 % of the span", -1.02, 1.01, false},
        {"grown past the margin", -1.0, 1.2, true},
        {"shrunk by much", -0.2, 0.2, true},
        {"NaN", NAN, 1.0, false},
        {"infinite", -1.0, INFINITY, false},
        {"minus infinite", -INFINITY, 1.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        r->DisplayYMin = -1.0;
        r->DisplayYMax = 1.0;
        TraceTable::AutoScaleY(t);   // back to the reference range
        TraceTable::AutoScaleY(t);
        TraceTable::GetYRange(1, lo, hi);
        // Makes sure that the case starts from the reference range whatever the case before left
        // behind; otherwise an unchanged range would prove nothing.
        ASSERT_DOUBLE_EQ(hi, 1.04);
        r->DisplayYMin = c.m;
        r->DisplayYMax = c.M;
        EXPECT_EQ(TraceTable::AutoScaleY(t), c.changes);
        double lo2 = 0, hi2 = 0;
        TraceTable::GetYRange(1, lo2, hi2);
        EXPECT_TRUE(std::isfinite(lo2) && std::isfinite(hi2));
        // Compared exactly, not within rounding: a range that is kept must not be computed anew.
        if (!c.changes) {
            EXPECT_EQ(lo2, lo);
            EXPECT_EQ(hi2, hi);
        }
    }
}

TEST_F(TraceTableTest, OverlaySwitchesDecideWhatClearsAndKeepGreyCopies)
{
    // The clear counts are increases, not totals: first for moving from sweep 1 to sweep 2 of one
    // series, then for moving on to the other series.
    struct Case {
        const char* what;
        bool all, sweeps, traces;
        int clearsNewSweep, clearsNewSeries;   // added by the second sweep, then by another series
        bool greys;
    } cases[] = {
        {"overlay all: never clears", true, true, true, 0, 0, true},
        {"overlay sweeps: only a new series clears", false, true, true, 0, 1, true},
        {"overlay traces only: every new sweep clears", false, false, true, 1, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Forgets the sweep that the previous case ended on, so the first ShowSweep below is not
        // taken as a change from it.
        TraceTable::Reset();
        Settings::values().overlayAll = c.all;
        Settings::values().overlaySweeps = c.sweeps;
        Settings::values().overlayTraces = c.traces;
        TreeNode a = series(2, 20, 2);
        TreeNode b = series(1, 20, 2);
        TreeNode g = PulsTree::LastGroup();
        ASSERT_TRUE(TraceTable::ShowSweep(g, a, sweepOf(a, 1), true, false, false));
        // Sets the starting point only. Whether this first drawing clears is left open, which is
        // why the counts are compared as differences.
        const int clears0 = g_seen.clears;
        g_seen.greys = 0;
        ASSERT_TRUE(TraceTable::ShowSweep(g, a, sweepOf(a, 2), true, false, false));
        EXPECT_EQ(g_seen.clears - clears0, c.clearsNewSweep);
        EXPECT_EQ(g_seen.greys > 0, c.greys);
        if (c.greys) {
            // Series a has two traces per sweep, so greying must happen exactly once for each, not
            // once per redraw.
            EXPECT_EQ(g_seen.greys, 2);   // each trace's old drawing
        }
        const int clears1 = g_seen.clears;
        ASSERT_TRUE(TraceTable::ShowSweep(g, b, sweepOf(b, 1), true, false, false));
        EXPECT_EQ(g_seen.clears - clears1, c.clearsNewSeries);
        EXPECT_EQ(TraceTable::CurrentSweep(), sweepOf(b, 1));
        EXPECT_EQ(TraceTable::CurrentSeries(), b);
    }
}

TEST_F(TraceTableTest, ShowSweepDrawsEveryShownTraceAndReportsAPendingStopAfterDrawing)
{
    TreeNode s = series(1, 20, 3);
    TreeNode g = PulsTree::LastGroup();
    // Trace 2 is hidden by its channel: only 1 and 3 reach the display, last first.
    trace(traceOf(s, 1, 2))->Hidden = 1;
    // The fifth argument is the one that asks for the stop check; nothing is pending yet, so the
    // result is true.
    ASSERT_TRUE(TraceTable::ShowSweep(g, s, sweepOf(s, 1), true, true, false));
    ASSERT_EQ(g_seen.data.size(), 2u);
    // The display link counts slots from 0, so the trace in slot 3 arrives as 2 and the one in
    // slot 1 as 0.
    EXPECT_EQ(g_seen.data[0].slot, 2);
    EXPECT_EQ(g_seen.data[0].firstSample, 300.0f);
    EXPECT_EQ(g_seen.data[1].slot, 0);
    // 20 points at 0.001 each: the span covers the full count of intervals, not the 19 between
    // first and last sample.
    EXPECT_DOUBLE_EQ(g_seen.data[1].span, 0.020);

    PState state(nullptr, "QUELLOGRAPH");
    state.setRunning(true);
    PState::SetStop();
    // Emptied so that the size below counts the drawings of the stopped call alone.
    g_seen.data.clear();
    EXPECT_FALSE(TraceTable::ShowSweep(g, s, sweepOf(s, 1), true, true, false));
    EXPECT_EQ(g_seen.data.size(), 2u);   // drawn before the stop is reported
    // The same stop is still pending, but without the stop check it is not reported.
    EXPECT_TRUE(TraceTable::ShowSweep(g, s, sweepOf(s, 1), true, false, false));
    // The stop check is off here, so the false comes from the null sweep and not from the pending
    // stop.
    EXPECT_FALSE(TraceTable::ShowSweep(g, s, nullptr, true, false, false));
}

TEST_F(TraceTableTest, SeriesWalkShowsEverySweepInTurn)
{
    TreeNode s = series(4, 20, 2);
    TreeNode g = PulsTree::LastGroup();
    ASSERT_TRUE(TraceTable::SelectTrace(g, s, sweepOf(s, 1), traceOf(s, 1), true));
    // Drops the drawing made by the selection, which was needed because ShowCurrentSeries takes
    // its series from the current nodes.
    g_seen.data.clear();
    ASSERT_TRUE(TraceTable::ShowCurrentSeries());
    ASSERT_EQ(g_seen.data.size(), 8u);
    // Four sweeps of two traces give eight drawings, sweep by sweep and slot 1 before slot 2. For
    // example w = 2, k = 1 is entry 5 and starts at 2200.
    for (int w = 0; w < 4; ++w)
        for (int k = 0; k < 2; ++k)
            EXPECT_EQ(g_seen.data[size_t(2 * w + k)].firstSample, float(1000 * w + 100 * (k + 1)))
                << w << " " << k;
    EXPECT_EQ(TraceTable::CurrentSweep(), sweepOf(s, 4));
    // The walk moves the current nodes along and leaves them on the last trace it showed.
    EXPECT_EQ(TraceTable::CurrentTrace(), traceOf(s, 4, 2));
}

TEST_F(TraceTableTest, ResetForgetsTheCurrentNodesButKeepsTheBuffers)
{
    TreeNode s = series(1, 20);
    ASSERT_TRUE(TraceTable::SelectTrace(PulsTree::LastGroup(), s, sweepOf(s, 1), traceOf(s, 1), true));
    // Kept to compare the address later: the reset must neither free nor move the slot's buffer.
    float* buffer = TraceTable::Buffer(1);
    ASSERT_TRUE(buffer);
    TraceTable::ResetAndRedraw();
    EXPECT_FALSE(TraceTable::CurrentTrace());
    EXPECT_FALSE(TraceTable::SlotTrace(1));
    // -1 marks an empty slot, since 0 is a valid first point.
    EXPECT_EQ(TraceTable::SlotFirstPoint(1), -1);
    EXPECT_EQ(TraceTable::Buffer(1), buffer);
    EXPECT_TRUE(TraceTable::NotCurrentSeries(s));
}

} // namespace
