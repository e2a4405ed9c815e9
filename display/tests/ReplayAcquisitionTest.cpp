// A series recorded on the simulated board appears in the oscilloscope's display slots sweep
// by sweep: the series run hands each finished sweep to the replay module, which shows it
// through the trace table in the slots of a real plot scene.
#include "../../acquisition/tests/SeriesTestKit.h"

#include "acquisition/TraceTable.h"
#include "display/Replay.h"
#include "display/TraceCache.h"
#include "graphics/GraphicsWindow.h"
#include "graphics/TraceColor.h"
#include "graphics/VectorItem.h"
#include "graphics/tests/SceneFixture.h"
#include "trees/TreeWalk.h"

namespace {

using namespace SeriesTest;

GraphicsWindow* g_window = nullptr;

class ReplayAcquisition : public SeriesFixture
{
public:
    static void SetUpTestSuite() { TraceColor::create(1.0); }
    void SetUp() override
    {
        SeriesFixture::SetUp();
        scene.reset(new SceneFixture(400, 200));
        cache.reset(new TraceCache(scene->window));
        TraceCache::SetFrozen(false);
        g_window = scene->window;
        // The trace table drawing into this scene as the program wires it to the oscilloscope.
        TraceTable::ResetModule();
        TraceTable::Links& l = TraceTable::links();
        l = TraceTable::Links();
        l.traceProps = [](int32_t) -> uint16_t { return 0x3; };
        l.clearTraces = [] { GraphicsWindow::coreClearTraces(); };
        l.clearTrace = [](int32_t d) { GraphicsWindow::coreClearTrace(g_window, d); };
        l.greyTrace = [](int32_t d) { GraphicsWindow::coreGreyTrace(g_window, d); };
        l.setTraceRange = [](int32_t d, double x0, double x1, double y0, double y1) {
            GraphicsWindow::coreSetTraceRange(g_window, d, x0, x1, y0, y1);
        };
        l.setTraceData = [](int32_t d, double x0, double span, const float* s, int n) {
            GraphicsWindow::coreSetTraceData(g_window, d, x0, span, s, n);
        };
        Replay::Reset();
        Replay::links() = Replay::Links();
        TreeWalk::SetStateProcs({});
        Replay::InstallLinks();
    }
    void TearDown() override
    {
        SeriesFixture::TearDown();
        TraceTable::links() = TraceTable::Links();
        TraceTable::ResetModule();
        TreeWalk::SetStateProcs({});
        cache.reset();
        scene.reset();
        g_window = nullptr;
    }
    std::unique_ptr<SceneFixture> scene;
    std::unique_ptr<TraceCache> cache;
};

TEST_F(ReplayAcquisition, ASeriesOnTheSimulatedBoardShowsEachSweepAsItIsAcquired)
{
    recordingChannel(200, 0.5);
    ASSERT_NE(SeriesSetup::links().showSweep, nullptr);
    std::vector<TreeNode> shownSweeps;
    const bool ok = run(3, true, nullptr, [&](int s) {
        TreeNode series = lastSeries();
        ASSERT_TRUE(series);
        TreeNode sweep = Tree::childNode(series, s);
        ASSERT_TRUE(sweep);
        EXPECT_EQ(TraceTable::CurrentSweep(), sweep) << s;
        TreeNode t = Tree::firstChild(sweep);
        const Puls::TraceRec* r = Puls::trace(t);
        const int slot = PulsTree::TraceSlot(t);
        ASSERT_GE(slot, 1);
        VectorItem* v = TraceCache::Vector(slot - 1);
        ASSERT_TRUE(v);
        // The slot's vector holds this sweep's samples, all of them, and no older ones.
        EXPECT_EQ(v->count, r->DataPoints) << s;
        EXPECT_EQ(v->samples, static_cast<const void*>(r->SampleBuffer)) << s;
        ASSERT_TRUE(r->SampleBuffer);
        // The step of the stimulus shows in the recorded current.
        const float* y = r->SampleBuffer;
        EXPECT_NE(y[100], y[2]) << s;
        shownSweeps.push_back(sweep);
    });
    ASSERT_TRUE(ok) << why();
    EXPECT_EQ(shownSweeps.size(), 3u);
    EXPECT_FALSE(Replay::IsReplaying());
}

} // namespace
