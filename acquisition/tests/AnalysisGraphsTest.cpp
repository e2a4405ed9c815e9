// Graph stores of the online analysis: ring and growth, chronological order, normalisation,
// ranges, paging, the common x axis and the points handed to the graph objects.
#include "AnalysisKit.h"

#include <array>

using namespace AnalysisTest;

namespace {

struct Drawn {
    int graph;
    double x, y;
    int curve;
    bool joined;
};

std::vector<Drawn>& drawn()
{
    static std::vector<Drawn> d;
    return d;
}

std::vector<std::array<double, 4>>& ranges()
{
    static std::vector<std::array<double, 4>> r;
    return r;
}

int g_objects[AnalysisStore::kGraphs];

} // namespace

class GraphStores : public AnalysisFixture
{
public:
    void SetUp() override
    {
        AnalysisFixture::SetUp();
        drawn().clear();
        ranges().clear();
        auto& l = AnalysisStore::links();
        l.graphObject = [](int g) -> void* { return &g_objects[g]; };
        l.addJoined = [](void* o, double x, double y, int c) {
            drawn().push_back({int(static_cast<int*>(o) - g_objects), x, y, c, true});
        };
        l.addUnjoined = [](void* o, double x, double y, int c) {
            drawn().push_back({int(static_cast<int*>(o) - g_objects), x, y, c, false});
        };
        l.setRange = [](void*, double a, double b, double c, double d) { ranges().push_back({a, b, c, d}); };
        // Function 1: the sweep count (x); function 2: a constant the test sets (y).
        function(0);
        yFunction = function(28, 1, 1, 0);
    }
    Onl::MethodGraph& graph(int g) { return Onl::methodRec(method)->graphs[g]; }
    // Graph g plots function 2 against function 1 in curve 0.
    Onl::MethodGraph& valueGraph(int g)
    {
        Onl::MethodGraph& m = graph(g);
        m.enabled = true;
        m.overlay = false;   // a new series restarts the store
        m.entries[0].active = true;
        m.entries[0].xFunction = 1;
        m.entries[0].yFunction = 2;
        m.x.autoRange = true;
        m.y.autoRange = true;
        return m;
    }
    // One analysed sweep with count n and y value v.
    void sweepWith(int n, double v, bool first = false)
    {
        Puls::sweep(sweep)->SweepCount = n;
        Onl::functionRec(yFunction)->constant = v;
        AnalysisStore::AnalyseSweepFinal(sweep, first, false);
    }
    std::vector<int32_t> order(int g)
    {
        std::vector<int32_t> v;
        int32_t index = 0, state = 0;
        while (AnalysisStore::NextStoredEntry(g, true, index, state))
            v.push_back(index);
        return v;
    }
    TreeNode yFunction = nullptr;
};

TEST_F(GraphStores, RingWrapsWithoutExtensionAndIteratesInTimeOrder)
{
    Settings::values().onlineExtend = false;
    valueGraph(0);
    for (int n = 1; n <= 1025; ++n)
        sweepWith(n, n * 0.5, n == 1);
    const AnalysisStore::GraphRecord& r = AnalysisStore::Graph(0);
    EXPECT_EQ(r.storeBytes, 1024 * 248);
    EXPECT_EQ(r.last, 0);
    EXPECT_EQ(r.max, 1023);
    EXPECT_EQ(AnalysisStore::StoredX(0, 0, 0), 1025);   // sweep 1025 overwrote entry 0
    const std::vector<int32_t> seen = order(0);
    ASSERT_EQ(seen.size(), 1024u);
    EXPECT_EQ(seen.front(), 1);
    EXPECT_EQ(seen.back(), 0);
    for (size_t k = 1; k < seen.size(); ++k)
        EXPECT_LT(AnalysisStore::StoredX(seen[k - 1], 0, 0), AnalysisStore::StoredX(seen[k], 0, 0)) << k;

    // With extension the store grows by 1024 entries instead.
    AnalysisStore::FreeGraphStores();
    Settings::values().onlineExtend = true;
    for (int n = 1; n <= 1025; ++n)
        sweepWith(n, 1.0, n == 1);
    EXPECT_EQ(AnalysisStore::Graph(0).storeBytes, 2048 * 248);
    EXPECT_EQ(AnalysisStore::Graph(0).last, 1024);
    EXPECT_EQ(AnalysisStore::StoredX(0, 0, 0), 1);
}

TEST_F(GraphStores, StoreSizesBelowTheRedrawnSweepsAreRefused)
{
    Settings::values().onlineSweeps = 50;
    Settings::values().onlineMaxSwp = 100;
    valueGraph(0);
    sweepWith(1, 1.0, true);
    EXPECT_EQ(AnalysisStore::Graph(0).store, nullptr);
    EXPECT_EQ(AnalysisStore::Graph(0).last, -1);
    EXPECT_TRUE(captured().has(captured().boxes, "\"Analysis Sweeps\" must be >= \"Max. Sweep Redrawn\""));
    EXPECT_TRUE(captured().has(captured().errors, "Analysis storage: out of memory"));
}

TEST_F(GraphStores, NormalisationRescalesEveryStoredEntry)
{
    Onl::MethodGraph& m = valueGraph(0);
    m.normalize = 1;
    sweepWith(1, 1.0, true);
    EXPECT_EQ(AnalysisStore::StoredY(0, 0, 0), 1.0);
    sweepWith(2, 4.0);
    EXPECT_EQ(AnalysisStore::StoredY(0, 0, 0), 0.25);
    EXPECT_EQ(AnalysisStore::StoredY(1, 0, 0), 1.0);

    // After the ring wraps, the entries behind the newest one are rescaled as well.
    AnalysisStore::FreeGraphStores();
    Settings::values().onlineExtend = false;
    Settings::values().onlineSweeps = 256;
    for (int n = 1; n <= 258; ++n)
        sweepWith(n, 1.0, n == 1);
    ASSERT_EQ(AnalysisStore::Graph(0).last, 1);
    sweepWith(259, 2.0);
    for (int32_t e : {0, 1, 3, 100, 255})
        EXPECT_EQ(AnalysisStore::StoredY(e, 0, 0), 0.5) << e;
    EXPECT_EQ(AnalysisStore::StoredY(2, 0, 0), 1.0);

    // A first value of 0 (mode 1) and a single value (mode 2) divide by nothing.
    AnalysisStore::FreeGraphStores();
    sweepWith(1, 0.0, true);
    EXPECT_EQ(AnalysisStore::StoredY(0, 0, 0), 0.0);
    m.normalize = 2;
    AnalysisStore::FreeGraphStores();
    sweepWith(1, 3.0, true);
    EXPECT_EQ(AnalysisStore::StoredY(0, 0, 0), 3.0);
    sweepWith(2, 5.0);
    sweepWith(3, 4.0);
    EXPECT_EQ(AnalysisStore::StoredY(0, 0, 0), 0.0);
    EXPECT_EQ(AnalysisStore::StoredY(1, 0, 0), 1.0);
    EXPECT_EQ(AnalysisStore::StoredY(2, 0, 0), 0.5);
}

TEST_F(GraphStores, RangesWidenCentreAndFollowTheData)
{
    Onl::MethodGraph& m = valueGraph(0);
    for (int n = 1; n <= 3; ++n)
        sweepWith(7, 2.0, n == 1);
    const AnalysisStore::GraphRecord& r = AnalysisStore::Graph(0);
    EXPECT_DOUBLE_EQ(r.xMin, 7 - 0.7);
    EXPECT_DOUBLE_EQ(r.xMax, 7 + 0.7);
    EXPECT_DOUBLE_EQ(r.yMin, 1.8);
    EXPECT_DOUBLE_EQ(r.yMax, 2.2);
    ASSERT_FALSE(ranges().empty());
    const std::array<double, 4> want{6.3, 1.8, 7.7, 2.2};   // left, top, right, bottom as the graph takes them
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(ranges().back()[size_t(k)], want[size_t(k)], 1e-12) << k;

    // Include-zero starts a positive range at 0; a zero-width y range at 0 becomes -0.1 .. 0.1.
    AnalysisStore::FreeGraphStores();
    m.x.inclZero = true;
    sweepWith(2, 0.0, true);
    sweepWith(4, 0.0);
    EXPECT_EQ(r.xMin, 0);
    EXPECT_EQ(r.xMax, 4);
    EXPECT_DOUBLE_EQ(r.yMin, -0.1);
    EXPECT_DOUBLE_EQ(r.yMax, 0.1);

    // A centred fixed axis keeps its width around entry 0's value.
    AnalysisStore::FreeGraphStores();
    m.x.inclZero = false;
    m.y.autoRange = false;
    m.y.centered = true;
    m.y.curMin = 0;
    m.y.curMax = 4;
    AnalysisStore::InitRange(0, false);
    sweepWith(1, 10.0, true);
    EXPECT_EQ(r.yMin, 8);
    EXPECT_EQ(r.yMax, 12);
}

TEST_F(GraphStores, PagesFollowTheLimitsAndAZeroSpanNeverPages)
{
    Onl::MethodGraph& m = valueGraph(0);
    m.x.autoRange = false;
    m.x.min = 0;
    m.x.max = 10;
    m.x.curMin = 0;
    m.x.curMax = 10;
    m.wrapMode = 1;
    AnalysisStore::InitRange(0, false);
    sweepWith(1, 1.0, true);
    for (int n = 2; n <= 12; ++n)
        sweepWith(n, 1.0);
    const AnalysisStore::GraphRecord& r = AnalysisStore::Graph(0);
    EXPECT_EQ(r.page, 1);
    EXPECT_EQ(r.xMin, 10);
    EXPECT_EQ(r.xMax, 20);
    EXPECT_EQ(AnalysisStore::StoredX(0, 0, 0), 11);   // the store restarted with the new page's first point
    EXPECT_EQ(r.last, 1);

    // Limits of zero or unbounded span give no page at all.
    AnalysisStore::FreeGraphStores();
    AnalysisStore::Graph(0).page = 0;
    m.x.max = 0;
    m.x.curMax = 0;
    sweepWith(5, 1.0, true);
    EXPECT_FALSE(AnalysisStore::PageChanged(0));
    m.x.max = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(AnalysisStore::PageChanged(0));
    EXPECT_EQ(AnalysisStore::Graph(0).page, 0);
}

TEST_F(GraphStores, LatestPointsReachTheGraphsAndLayoutsShareTheirXAxis)
{
    valueGraph(0);
    valueGraph(3);
    Onl::onlRoot(Tree::parentNode(method))->graphLayouts[0] = 1;
    Onl::onlRoot(Tree::parentNode(method))->graphLayouts[3] = 1;
    sweepWith(2, 5.0, true);    // a notebook run: unjoined points
    sweepWith(3, 6.0, false);   // later sweeps: joined
    ASSERT_EQ(drawn().size(), 4u);
    EXPECT_FALSE(drawn()[0].joined);
    EXPECT_EQ(drawn()[0].x, 2);
    EXPECT_EQ(drawn()[0].y, 5);
    EXPECT_EQ(drawn()[1].graph, 3);
    EXPECT_TRUE(drawn()[2].joined);
    EXPECT_EQ(drawn()[2].x, 3);
    EXPECT_EQ(drawn()[2].y, 6);

    // A graph in no layout is not drawn.
    Onl::onlRoot(Tree::parentNode(method))->graphLayouts[3] = 0;
    drawn().clear();
    sweepWith(4, 1.0);
    ASSERT_EQ(drawn().size(), 1u);
    EXPECT_EQ(drawn()[0].graph, 0);

    // Common x: every graph of the layout takes the first one's x range.
    Onl::onlRoot(Tree::parentNode(method))->graphLayouts[3] = 1;
    Onl::methodRec(method)->sharedX1 = true;
    AnalysisStore::Graph(3).xMin = -50;
    AnalysisStore::CommonXRange(1);
    EXPECT_TRUE(AnalysisStore::CommonRangeChanged());
    EXPECT_EQ(AnalysisStore::Graph(3).xMin, AnalysisStore::Graph(0).xMin);
    EXPECT_EQ(AnalysisStore::Graph(3).xMax, AnalysisStore::Graph(0).xMax);
    EXPECT_EQ(graph(3).x.curMin, AnalysisStore::Graph(0).xMin);
}

TEST_F(GraphStores, TraceGraphEntriesNameTheirFunctionsByNumber)
{
    TreeNode tx = function(39);   // function 3: trace curve
    TreeNode ty = function(39);   // function 4
    Onl::functionRec(tx)->cursorKind = 1;
    Onl::functionRec(ty)->cursorKind = 1;
    Onl::MethodGraph& m = graph(5);
    m.enabled = true;
    m.entries[0].active = true;
    m.entries[0].xFunction = 3;
    m.entries[0].yFunction = 4;
    EXPECT_TRUE(AnalysisStore::IsTraceGraph(5));
    EXPECT_TRUE(AnalysisStore::AnyTraceGraph());
    sweepWith(1, 0.0, true);
    AnalysisStore::FunctionDescriptor d{};
    TreeNode owner = nullptr;
    ASSERT_TRUE(AnalysisStore::StoredDescriptor(0, 5, 0, true, d, owner));
    EXPECT_EQ(owner, sweep);
    EXPECT_EQ(d.function, 4);
    EXPECT_EQ(d.traceNumber, 1);
    EXPECT_EQ(d.rangeStart, 0);
    EXPECT_EQ(d.rangeCount, 100);
    // Deleting a function leaves a number that no longer resolves, never a dangling pointer.
    onl->removeNode(ty);
    EXPECT_EQ(AnalysisStore::MethodFunction(d.function), nullptr);
    EXPECT_FALSE(AnalysisStore::IsTraceGraph(5));
}

// A replay of a file of 1, 2 and 5 series, as a whole and series by series, after recording
// them: each graph then shows one point per sweep of the series replayed last, the same as
// its store, and its x range fits those points. Series k has k + 1 sweeps, so that the
// series' ranges differ.
TEST_F(GraphStores, ReplayedSeriesLeaveOnePointPerSweepAndAFittingRange)
{
    struct Curve {
        std::vector<std::pair<double, double>> points;
    };
    static Curve shown;   // what graph 0's curve 0 draws: setPoints replaces, the adds append
    auto& l = AnalysisStore::links();
    l.addJoined = l.addUnjoined = [](void* o, double x, double y, int c) {
        if (o == &g_objects[0] && c == 0)
            shown.points.emplace_back(x, y);
    };
    l.setPoints = [](void* o, int c, const double* x, const double* y, int n) {
        if (o != &g_objects[0] || c != 0)
            return;
        shown.points.clear();
        for (int k = 0; k < n; ++k)
            shown.points.emplace_back(x[k], y[k]);
    };
    valueGraph(0);
    Onl::onlRoot(Tree::parentNode(method))->graphLayouts[0] = 1;
    std::vector<TreeNode> all{series};
    for (int seriesCount : {1, 2, 5}) {
        SCOPED_TRACE(seriesCount);
        while (int(all.size()) < seriesCount)
            all.push_back(PulsTree::NewSeries(PulsTree::LastGroup(), true));
        const std::vector<TreeNode> file(all.begin(), all.begin() + seriesCount);
        for (size_t k = 0; k < file.size(); ++k) {
            Puls::series(file[k])->SeriesCount = int32_t(k + 1);
            while (Tree::childCount(file[k]) < int(k) + 2) {
                TreeNode w = PulsTree::NewSweep(file[k], 0);
                Puls::sweep(w)->Time = Puls::sweep(sweep)->Time;
            }
            for (int n = 1; n <= Tree::childCount(file[k]); ++n)
                Puls::sweep(Tree::childNode(file[k], n))->SweepCount = n;
        }
        shown.points.clear();
        // Recorded: each series' sweeps analysed as they come.
        for (TreeNode s : file)
            for (int n = 1; n <= Tree::childCount(s); ++n) {
                Onl::functionRec(yFunction)->constant = 10.0 * Puls::series(s)->SeriesCount + n;
                AnalysisStore::AnalyseSweepFinal(Tree::childNode(s, n), n == 1, false);
            }
        const auto check = [&](TreeNode last, const char* how) {
            SCOPED_TRACE(how);
            const int sweeps = Tree::childCount(last);
            std::vector<std::pair<double, double>> store;
            int32_t index = 0, state = 0;
            while (AnalysisStore::NextStoredEntry(0, true, index, state))
                store.emplace_back(AnalysisStore::StoredX(index, 0, 0), AnalysisStore::StoredY(index, 0, 0));
            ASSERT_EQ(int(store.size()), sweeps);
            for (int n = 1; n <= sweeps; ++n)
                EXPECT_EQ(store[size_t(n - 1)], std::make_pair(double(n), 10.0 * Puls::series(last)->SeriesCount + n));
            EXPECT_EQ(shown.points, store);
            EXPECT_LE(AnalysisStore::Graph(0).xMin, 1.0);
            EXPECT_GE(AnalysisStore::Graph(0).xMax, double(sweeps));
            // Fitted, not left wider by an earlier series: the points span the range.
            const double span = AnalysisStore::Graph(0).xMax - AnalysisStore::Graph(0).xMin;
            EXPECT_LE(span, sweeps > 1 ? double(sweeps - 1) : 0.2 + 1e-12);
            ASSERT_FALSE(ranges().empty());
            EXPECT_EQ(ranges().back()[0], AnalysisStore::Graph(0).xMin);
            EXPECT_EQ(ranges().back()[2], AnalysisStore::Graph(0).xMax);
        };
        const auto replay = [&](TreeNode s) {
            for (int n = 1; n <= Tree::childCount(s); ++n) {
                Onl::functionRec(yFunction)->constant = 10.0 * Puls::series(s)->SeriesCount + n;
                AnalysisStore::AnalyseSweep(Tree::childNode(s, n), false, false);
            }
        };
        // The whole file, then each series alone, from the last to the first.
        for (TreeNode s : file)
            replay(s);
        check(file.back(), "whole");
        for (auto it = file.rbegin(); it != file.rend(); ++it) {
            replay(*it);
            check(*it, "one by one");
        }
    }
}
