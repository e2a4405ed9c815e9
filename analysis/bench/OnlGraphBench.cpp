// The online graphs under a long recording: twelve graphs of four entries each, in one layout
// window, holding 10,000 analysed sweeps. Measured: the cost per sweep of evaluating the method,
// storing the new row in all twelve graphs and handing it to their graph objects (what the core
// does after every sweep), and `redrawAll` (a method selected, the data tree's redraw) with the
// paint of the twelve graphs that follows it. Baseline, in the same run: `redrawAll` and the
// paint of the same twelve graphs while they hold no row. Goals: a sweep's rows and redrawAll
// each fit in the core's 10 ms slice.
#include "acquisition/AnalysisStore.h"
#include "analysis/OnlEdit.h"
#include "analysis/OnlGraph.h"
#include "app/ActionPool.h"
#include "graphics/Graph.h"
#include "graphics/Viewport.h"
#include "settings/Settings.h"
#include "trees/OnlRecords.h"
#include "trees/OnlTree.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/StimTree.h"
#include "analysis/bench/GraphBenchKit.h"

#include <QtCore/QBuffer>
#include <QtCore/QMutex>
#include <QtCore/QTemporaryFile>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using GraphBenchKit::kEntries;
using GraphBenchKit::kGraphs;
constexpr int kStoredSweeps = 10000;
constexpr double kSliceMs = 10.0;

struct World {
    std::unique_ptr<ActionPool> actions;
    std::unique_ptr<OnlEdit> editor;
    std::unique_ptr<OnlGraph> graphs;
    std::vector<std::unique_ptr<Viewport>> views;
    QTemporaryFile file;
    std::unique_ptr<PulsTree> pul;
    std::unique_ptr<StimTree> stimulus;
    TreeNode sweep = nullptr;
    TreeNode sequence = nullptr;
};

World* gWorld = nullptr;
bool gOk = true;
double gSweepMs = 0, gRedrawMs = 0, gPaintMs = 0, gBaseRedrawMs = 0, gBasePaintMs = 0;

double Ms(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// One recorded sweep: its method evaluated, its row stored in every graph and drawn.
void AnalyseOne(World& w)
{
    Puls::sweep(w.sweep)->SweepCount += 1;
    QMutexLocker lock(&OnlEdit::workLock());
    AnalysisStore::EvaluateAll(w.sweep, w.sequence);
    AnalysisStore::RefreshGraphs(w.sweep, false, false, false);
}

void PaintAll(World& w)
{
    for (auto& v : w.views)
        benchmark::DoNotOptimize(v->grab());
}

int StoredRows()
{
    int rows = kStoredSweeps;
    for (int g = 0; g < kGraphs; ++g)
        rows = std::min(rows, AnalysisStore::Graph(g).last + 1);
    return rows;
}

World& Setup()
{
    if (gWorld)
        return *gWorld;
    gWorld = new World;
    World& w = *gWorld;
    GraphBenchKit::UseFirstStartSettings();
    w.actions.reset(new ActionPool);
    if (!GraphBenchKit::ReadActions(*w.actions,
                                    {"OnlEdit_OnlineControl", "Analysis1_Wipe", "Analysis2_Wipe", "OnlEdit_Wipe"}))
        gOk = false;
    w.editor.reset(new OnlEdit(w.actions.get()));
    w.graphs.reset(new OnlGraph(w.actions.get(), w.editor.get()));
    w.editor->initGUI();
    QCoreApplication::processEvents();   // the queued model build

    // The core's links as the program sets them, the drawing calls on this (the GUI) thread.
    AnalysisStore::InitModule();
    AnalysisStore::Links& l = AnalysisStore::links();
    l.currentMethod = &OnlEdit::coreCurrentMethod;
    l.analysisTreeExists = &OnlEdit::coreAnalysisTreeExists;
    l.graphObject = [](int g) -> void* { return OnlGraph::coreGraph(g); };
    l.addJoined = [](void* g, double x, double y, int e) { Graph::coreAddJoined(static_cast<Graph*>(g), x, y, e); };
    l.addUnjoined = [](void* g, double x, double y, int e) {
        Graph::coreAddUnjoined(static_cast<Graph*>(g), x, y, e);
    };
    l.setRange = [](void* g, double left, double top, double right, double bottom) {
        Graph::coreSetRange(static_cast<Graph*>(g), left, top, right, bottom);
    };
    l.grey = [](void* g) { Graph::coreGrey(static_cast<Graph*>(g)); };
    AnalysisStore::SetNotebookFlag(false);

    TreeNode method = GraphBenchKit::SetUpMethod(*w.editor, true);
    if (!method) {
        gOk = false;
        return w;
    }
    // All twelve in the first layout window, as a protocol's analysis step places them.
    w.editor->processEvent(QByteArray(), 0, 0, true, 0x0FFF, 0);
    for (int g = 0; g < kGraphs; ++g) {
        w.views.emplace_back(new Viewport(nullptr, uint16_t(g), false));
        w.views.back()->resize(400, 250);
        w.graphs->addGraph(w.views.back().get());
    }
    w.graphs->syncGraph(method);
    // The first paint sets up fonts and backing stores once; no figure includes it.
    PaintAll(w);

    // A sweep of a recording to analyse, and its sequence.
    if (!GraphBenchKit::OpenRecording(w))
        gOk = false;
    return w;
}

void BM_BaselineRedrawAllEmpty(benchmark::State& state)
{
    World& w = Setup();
    w.graphs->wipeAll();
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        w.graphs->redrawAll();
        gBaseRedrawMs = Ms(start);
        start = std::chrono::steady_clock::now();
        PaintAll(w);
        gBasePaintMs = Ms(start);
        state.SetIterationTime((gBaseRedrawMs + gBasePaintMs) / 1e3);
    }
    state.counters["redraw_ms"] = gBaseRedrawMs;
    state.counters["paint_ms"] = gBasePaintMs;
}

// The sweeps of the recording, one by one; the figure is the mean of the last 1,000.
void BM_SweepStoresAndDrawsOneRowInAllGraphs(benchmark::State& state)
{
    World& w = Setup();
    w.graphs->wipeAll();
    for (auto _ : state) {
        for (int k = 0; k < kStoredSweeps - 1000; ++k)
            AnalyseOne(w);
        const auto start = std::chrono::steady_clock::now();
        for (int k = 0; k < 1000; ++k)
            AnalyseOne(w);
        gSweepMs = Ms(start) / 1000;
        state.SetIterationTime(gSweepMs / 1e3);
    }
    if (StoredRows() != kStoredSweeps) {
        gOk = false;
        state.SkipWithError("the graphs do not hold a row per sweep");
    }
    state.counters["rows"] = StoredRows();
    state.counters["sweep_ms"] = gSweepMs;
}

void BM_RedrawAllOf10000Sweeps(benchmark::State& state)
{
    World& w = Setup();
    if (StoredRows() != kStoredSweeps) {
        gOk = false;
        state.SkipWithError("run after the sweeps are stored");
        return;
    }
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        w.graphs->redrawAll();
        gRedrawMs = Ms(start);
        start = std::chrono::steady_clock::now();
        PaintAll(w);
        gPaintMs = Ms(start);
        state.SetIterationTime((gRedrawMs + gPaintMs) / 1e3);
    }
    state.counters["redraw_ms"] = gRedrawMs;
    state.counters["paint_ms"] = gPaintMs;
}

BENCHMARK(BM_BaselineRedrawAllEmpty)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SweepStoresAndDrawsOneRowInAllGraphs)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RedrawAllOf10000Sweeps)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const bool measured = gSweepMs > 0 && gRedrawMs > 0 && gBaseRedrawMs > 0;
    const bool sweepGoal = gSweepMs < kSliceMs;
    const bool redrawGoal = gRedrawMs < kSliceMs;
    const bool ok = gOk && measured && sweepGoal && redrawGoal;
    std::printf("12 graphs x 4 entries, %d sweeps: per sweep %.3f ms; redrawAll %.3f ms + paint %.1f ms "
                "(empty graphs: redrawAll %.3f ms + paint %.1f ms); core slice %.0f ms: %s\n",
                kStoredSweeps, gSweepMs, gRedrawMs, gPaintMs, gBaseRedrawMs, gBasePaintMs, kSliceMs,
                ok ? "ok" : !gOk || !measured ? "FAILED" : "GOAL MISSED");
    if (gWorld) {
        gWorld->views.clear();
        gWorld->graphs.reset();
        gWorld->editor.reset();
        gWorld->pul.reset();
        gWorld->stimulus.reset();
        gWorld->actions.reset();
    }
    return ok ? 0 : 1;
}
