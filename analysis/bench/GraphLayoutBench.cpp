// The two Graph Layout windows while a recording runs at 20 sweeps a second: twelve active
// graphs of four entries each, six shown in each window. A core thread analyses a sweep every
// 50 ms and hands the new points to the GUI thread as the program does (queued calls on the
// graph objects); the GUI thread runs its event loop with a 1 ms timer tick. Measured per run
// of 100 sweeps: the GUI-thread time spent on the graphs per sweep (the queued drawing calls
// and the paints of the windows) and the longest gap between two ticks of the timer. Three
// runs each, for a series on freshly drawn graphs and for one right after the Wipe buttons;
// min, median and max of each figure are printed at the end. Goal: a sweep's graph work and
// the longest gap each fit in the core's 10 ms slice.
#include "acquisition/AnalysisStore.h"
#include "analysis/GraphLayoutWindow.h"
#include "analysis/OnlEdit.h"
#include "analysis/OnlGraph.h"
#include "app/ActionPool.h"
#include "graphics/Graph.h"
#include "graphics/GraphPane.h"
#include "graphics/Viewport.h"
#include "settings/Settings.h"
#include "trees/OnlRecords.h"
#include "trees/OnlTree.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/StimTree.h"
#include "analysis/bench/GraphBenchKit.h"

#include <QtCore/QBuffer>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QMutex>
#include <QtCore/QPointer>
#include <QtCore/QTemporaryFile>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

using GraphBenchKit::kEntries;
using GraphBenchKit::kGraphs;
constexpr int kSweepsPerRun = 100;
constexpr int kSweepMs = 50;
constexpr double kSliceMs = 10.0;

// Times the GUI thread's work on the graphs: the queued drawing calls and the paints.
class TimedApp : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* e) override
    {
        const QEvent::Type t = e->type();
        if (!measuring || (t != QEvent::MetaCall && t != QEvent::Paint && t != QEvent::UpdateRequest))
            return QApplication::notify(receiver, e);
        const auto start = std::chrono::steady_clock::now();
        const bool r = QApplication::notify(receiver, e);
        busyMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        return r;
    }
    bool measuring = false;
    double busyMs = 0;
};

struct World {
    std::unique_ptr<ActionPool> actions;
    std::unique_ptr<GraphLayoutWindow> layout1, layout2;
    std::unique_ptr<OnlEdit> editor;
    std::unique_ptr<OnlGraph> graphs;
    QTemporaryFile file;
    std::unique_ptr<PulsTree> pul;
    std::unique_ptr<StimTree> stimulus;
    TreeNode sweep = nullptr;
    TreeNode sequence = nullptr;
};

World* gWorld = nullptr;
bool gOk = true;
std::vector<double> gWorkMs[2], gGapMs[2];

// The core's drawing calls reach a graph on the GUI thread, as the program makes them.
template <class F>
void OnGui(void* g, F call)
{
    QPointer<Graph> guarded(static_cast<Graph*>(g));
    if (!guarded)
        return;
    QMetaObject::invokeMethod(qApp, [guarded, call] {
        if (guarded)
            call(guarded.data());
    }, Qt::QueuedConnection);
}

World& Setup()
{
    if (gWorld)
        return *gWorld;
    gWorld = new World;
    World& w = *gWorld;
    GraphBenchKit::UseFirstStartSettings();
    w.actions.reset(new ActionPool);
    if (!GraphBenchKit::ReadActions(*w.actions, {"OnlEdit_OnlineControl", "Analysis1_Wipe", "Analysis2_Wipe",
                                                 "Analysis1_Setup", "Analysis2_Setup", "OnlEdit_GrLayout1",
                                                 "OnlEdit_GrLayout2", "OnlEdit_Wipe"}))
        gOk = false;
    w.layout1.reset(new GraphLayoutWindow(w.actions.get(), 1));
    w.layout2.reset(new GraphLayoutWindow(w.actions.get(), 2));
    w.editor.reset(new OnlEdit(w.actions.get()));
    w.graphs.reset(new OnlGraph(w.actions.get(), w.editor.get()));
    for (QWidget* window : {static_cast<QWidget*>(w.layout1.get()), static_cast<QWidget*>(w.layout2.get()),
                            static_cast<QWidget*>(w.editor.get())})
        w.actions->registerDialog(window);
    w.actions->primePool(false);
    for (GraphLayoutWindow* l : {w.layout1.get(), w.layout2.get()}) {
        QObject::connect(w.editor.get(), &OnlEdit::sigLayoutSync, l, &GraphLayoutWindow::syncLayout);
        QObject::connect(l->pane(), &GraphPane::sigAddGraph, w.graphs.get(), &OnlGraph::addGraph);
        l->readSettings();
        l->initGUI();
    }
    w.editor->initGUI();
    QCoreApplication::processEvents();   // the queued model build

    AnalysisStore::InitModule();
    AnalysisStore::Links& l = AnalysisStore::links();
    l.currentMethod = &OnlEdit::coreCurrentMethod;
    l.analysisTreeExists = &OnlEdit::coreAnalysisTreeExists;
    l.graphObject = [](int g) -> void* { return OnlGraph::coreGraph(g); };
    l.addJoined = [](void* g, double x, double y, int e) {
        OnGui(g, [x, y, e](Graph* graph) { Graph::coreAddJoined(graph, x, y, e); });
    };
    l.addUnjoined = [](void* g, double x, double y, int e) {
        OnGui(g, [x, y, e](Graph* graph) { Graph::coreAddUnjoined(graph, x, y, e); });
    };
    l.setRange = [](void* g, double left, double top, double right, double bottom) {
        OnGui(g, [=](Graph* graph) { Graph::coreSetRange(graph, left, top, right, bottom); });
    };
    l.grey = [](void* g) { OnGui(g, [](Graph* graph) { Graph::coreGrey(graph); }); };
    AnalysisStore::SetNotebookFlag(false);

    TreeNode method = GraphBenchKit::SetUpMethod(*w.editor, false);
    if (!method) {
        gOk = false;
        return w;
    }
    // Graphs 1 to 6 in the first window, 7 to 12 in the second, as a protocol places them.
    w.layout1->showFront();
    w.layout2->showFront();
    w.editor->processEvent(QByteArray(), 0, 0, true, 0x003F, 0x0FC0);
    w.graphs->syncGraph(method);
    w.graphs->redrawAll();
    for (int g = 0; g < kGraphs; ++g)
        if (!OnlGraph::coreGraph(g))
            gOk = false;
    w.layout1->repaint();
    w.layout2->repaint();

    if (!GraphBenchKit::OpenRecording(w))
        gOk = false;
    return w;
}

void BM_RecordingAt20SweepsPerSecond(benchmark::State& state)
{
    World& w = Setup();
    auto* app = static_cast<TimedApp*>(qApp);
    double workMs = 0, gapMs = 0;
    for (auto _ : state) {
        // A new series starts on freshly drawn graphs (a method selected, the data tree's
        // redraw); range 1: right after the Wipe buttons, with nothing redrawn.
        w.graphs->wipeAll();
        if (state.range(0) == 0)
            w.graphs->redrawAll();
        QCoreApplication::processEvents();
        std::atomic<bool> done{false};
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(1);
        QElapsedTimer since;
        double longest = 0;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            if (since.isValid())
                longest = std::max(longest, double(since.nsecsElapsed()) / 1e6);
            since.restart();
        });
        QEventLoop loop;
        app->busyMs = 0;
        app->measuring = true;
        tick.start();
        std::thread core([&] {
            auto next = std::chrono::steady_clock::now();
            for (int k = 0; k < kSweepsPerRun; ++k) {
                next += std::chrono::milliseconds(kSweepMs);
                {
                    QMutexLocker lock(&OnlEdit::workLock());
                    Puls::sweep(w.sweep)->SweepCount += 1;
                    AnalysisStore::EvaluateAll(w.sweep, w.sequence);
                    AnalysisStore::RefreshGraphs(w.sweep, false, false, false);
                }
                std::this_thread::sleep_until(next);
            }
            done = true;
            QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
        });
        loop.exec();
        core.join();
        // The points of the last sweep are drawn too.
        QCoreApplication::processEvents();
        tick.stop();
        app->measuring = false;
        workMs = app->busyMs / kSweepsPerRun;
        gapMs = longest;
        state.SetIterationTime(workMs / 1e3);
    }
    const int rows = AnalysisStore::Graph(0).last + 1;
    if (rows != kSweepsPerRun) {
        gOk = false;
        state.SkipWithError("the graphs do not hold a row per sweep");
    }
    gWorkMs[state.range(0)].push_back(workMs);
    gGapMs[state.range(0)].push_back(gapMs);
    state.counters["gui_ms_per_sweep"] = workMs;
    state.counters["longest_gap_ms"] = gapMs;
}

BENCHMARK(BM_RecordingAt20SweepsPerSecond)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

void Print(const char* what, std::vector<double> v)
{
    if (v.empty())
        return;
    std::sort(v.begin(), v.end());
    std::printf("%s: min %.3f ms, median %.3f ms, max %.3f ms\n", what, v.front(), v[v.size() / 2], v.back());
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApp app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bool goal = true;
    for (int k = 0; k < 2; ++k) {
        std::printf("%s\n", k == 0 ? "series on freshly drawn graphs:" : "series right after a Wipe:");
        Print("  GUI time on the graphs per sweep", gWorkMs[k]);
        Print("  longest gap between two GUI ticks", gGapMs[k]);
        for (const std::vector<double>* v : {&gWorkMs[k], &gGapMs[k]})
            goal = goal && !v->empty() && *std::max_element(v->begin(), v->end()) < kSliceMs;
    }
    std::printf("goal (all under %.0f ms): %s\n", kSliceMs, goal ? "met" : "missed");
    return gOk ? 0 : 1;
}
