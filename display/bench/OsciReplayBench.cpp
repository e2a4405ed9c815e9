// Replaying a stored series through the trace table into the oscilloscope's display slots on
// a thread standing for the core, while the GUI thread takes the slots' queued changes: series
// of 100 and 1,000 sweeps, two traces of 1,000 samples each, with automatic Y scaling on and
// (the baseline of the same run) off. Each sweep's amplitude grows, so automatic Y widens its
// range again and again. Reported: the time per sweep. Fails (exit 1) when a sweep is not
// shown, a slot ends without its samples, or the time per sweep of the long series exceeds
// five times that of the short one (growth with the series' length instead of per sweep).
#include <benchmark/benchmark.h>

#include "cmake/BenchRun.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "acquisition/TraceTable.h"
#include "base/ArrayPrims.h"
#include "display/TraceCache.h"
#include "display/TraceTableLinks.h"
#include "graphics/GraphicsWindow.h"
#include "graphics/TraceColor.h"
#include "graphics/VectorItem.h"
#include "graphics/Viewport.h"
#include "settings/Settings.h"
#include "trees/Bundle.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"

namespace {

constexpr int kPoints = 1000, kTraces = 2;
// Written by the core thread and the GUI thread, hence atomic. Nothing clears it, so one failure
// in any run decides the exit code.
std::atomic<bool> gFailed{false};
std::map<std::pair<int, int>, double> gPerSweep;  // (sweeps, autoY) -> seconds per sweep

// One instance serves all four runs. Each run appends its own series to the same data file, so the
// file grows to 2,200 sweeps of two 4,000-byte traces, about 17.6 MB.
struct Fixture {
    Fixture()
    {
        Settings::Values& v = Settings::values();
        v.maxSamplePoints = 4096;
        v.maxFileBytes = int64_t(1) << 40;
        v.shownTraces = 8;
        v.overlayAll = v.overlaySweeps = v.overlayTraces = false;
        v.startTime = 0;
        v.endTime = 1;
        ScratchBufferFree();
        ScratchBufferAlloc(1 << 22);
        Bundle::links() = Bundle::Links();
        // Messages through these three links are dropped; a failure counts only through the return
        // values that set gFailed.
        Bundle::links().error = [](const QString&) {};
        Bundle::links().critical = [](const QString&) {};
        Bundle::links().note = [](const QString&) {};
        host.resize(960, 300);
        view = new Viewport(&host, 0, true);
        view->setGeometry(0, 0, 960, 300);
        host.show();
        window = new GraphicsWindow(view, 0);
        window->completeLayout();
        cache.reset(new TraceCache(window));
        TraceTableLinks::Install();
        bundle.reset(new Bundle(nullptr));
        if (!bundle->createFile(dir.filePath(QStringLiteral("bench.dat"))))
            gFailed = true;
    }
    // The cache was built on the window, so it goes first. The bundle is released here, while dir
    // still exists: dir is the first member, so it is destroyed last and removes the folder with
    // the data file.
    ~Fixture()
    {
        cache.reset();
        delete window;
        bundle.reset();
        ScratchBufferFree();
    }
    TreeNode series(int sweeps)
    {
        TreeNode s = PulsTree::NewSeries(PulsTree::LastGroup(), true);
        std::vector<float> buffer(kPoints);
        for (int w = 0; w < sweeps; ++w) {
            TreeNode sw = PulsTree::NewSweep(s, 0);
            for (int k = 1; k <= kTraces; ++k) {
                TreeNode t = PulsTree::NewTrace(sw, 0);
                Puls::TraceRec* r = Puls::trace(t);
                r->DataFormat = 2;
                r->DataFactor = r->ScaleFactor = 1.0;
                r->TraceSlot = k;
                r->XInterval = 1e-4;
                r->YRange = 10.0;
                // Peaks run from 0.1 in the first sweep to 10 in the 100th and 100 in the 1,000th.
                const double amplitude = 0.1 * (1 + w);
                for (int i = 0; i < kPoints; ++i)
                    buffer[size_t(i)] = float(amplitude * std::sin(i * 0.02 * k));
                // The record only borrows the local buffer, 4 bytes per float, for the StoreTrace
                // call below.
                r->SampleBuffer = buffer.data();
                r->BufferBytes = kPoints * 4;
                r->LoadedPoints = r->DataPoints = kPoints;
                if (!PulsTree::StoreTrace(t, false))
                    gFailed = true;
                // The next trace overwrites the buffer and it dies on return, so the record must
                // not keep pointing at it.
                r->SampleBuffer = nullptr;
                r->BufferBytes = 0;
                r->LoadedPoints = 0;
            }
        }
        return s;
    }

    QTemporaryDir dir;
    QWidget host;
    Viewport* view = nullptr;
    GraphicsWindow* window = nullptr;
    std::unique_ptr<TraceCache> cache;
    std::unique_ptr<Bundle> bundle;
};

Fixture* gFixture = nullptr;

void BM_ReplaySeries(benchmark::State& state)
{
    const int sweeps = int(state.range(0));
    const bool autoY = state.range(1) != 0;
    // Set before the core thread starts, so that thread sees the value without further locking.
    Settings::values().autoYScaling = autoY;
    TreeNode s = gFixture->series(sweeps);
    TreeNode group = PulsTree::LastGroup();
    for (auto _ : state) {
        TraceTable::Reset();
        std::atomic<bool> done{false};
        double elapsed = 0;
        // The lambda holds references to this iteration's locals, so the join below must stay
        // inside the loop body.
        std::thread core([&] {
            const auto start = std::chrono::steady_clock::now();
            // Children are numbered from 1, while series() counts its sweeps from 0.
            for (int w = 1; w <= sweeps; ++w)
                if (!TraceTable::ShowSweep(group, s, Tree::childNode(s, w), true, false, false))
                    gFailed = true;
            // Written before done is set. The time covers the ShowSweep calls, not the event pass
            // after the join.
            elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            done = true;
        });
        // The GUI thread has to keep handling events while the core runs; the 5 ms limit makes it
        // look at done again even when events keep coming.
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        core.join();
        // Changes queued after the loop's last pass are still waiting; this pass takes them before
        // the slots are checked.
        QCoreApplication::processEvents();
        state.SetIterationTime(elapsed);
        gPerSweep[{sweeps, autoY ? 1 : 0}] = elapsed / sweeps;
        // Slots count from 0 here, but TraceSlot was stored as 1 and 2.
        for (int slot = 0; slot < kTraces; ++slot)
            if (!TraceCache::Vector(slot) || TraceCache::Vector(slot)->count != kPoints)
                gFailed = true;
    }
    state.counters["ms/sweep"] = gPerSweep[{sweeps, autoY ? 1 : 0}] * 1e3;
}

BENCHMARK(BM_ReplaySeries)
    ->ArgNames({"sweeps", "autoY"})
    ->Args({100, 0})
    ->Args({100, 1})
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // The platform must be chosen before QApplication is built. A value already set is kept;
    // otherwise no screen is needed.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    TraceColor::create(1.0);
    // Holds widgets, so it is built after the application and, as a later local, destroyed before
    // it.
    Fixture fixture;
    gFixture = &fixture;
    RunBenchmarksWithTempOut(argc, argv, "osci-replay-bench.json");
    gFixture = nullptr;
    for (int autoY : {0, 1}) {
        const double shortRun = gPerSweep[{100, autoY}], longRun = gPerSweep[{1000, autoY}];
        std::printf("autoY %d: %.3f ms/sweep (100 sweeps), %.3f ms/sweep (1000 sweeps), growth %.2f\n", autoY,
                    shortRun * 1e3, longRun * 1e3, shortRun > 0 ? longRun / shortRun : 0.0);
        // A short run that was filtered out reads as 0 from the map and fails here. With 0.4 ms
        // for the short series, 2.0 ms for the long one passes and 2.1 ms fails.
        if (!(shortRun > 0) || longRun > 5 * shortRun)
            gFailed = true;
    }
    if (gFailed)
        std::printf("FAILED\n");
    return gFailed ? 1 : 0;
}
