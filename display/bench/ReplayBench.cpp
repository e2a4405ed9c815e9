// Replay of series of 100 and 1,000 sweeps with automatic Y on, through the trace table with
// the display bridges counting what they are handed:
// - stored: "Replay" of a whole series from the data file (the baseline of the run);
// - acquired: each sweep shown as it is acquired, with data ranges that grow every sweep, so
//   every new sweep changes the slot's range and draws the earlier sweeps again; and the same
//   with ranges that stay put.
// Reported per sweep, and the growth from 100 to 1,000 sweeps. Fails (exit 1) when a replay
// fails or the display is handed another number of traces than the rules give. Results go to
// the system temp folder unless --benchmark_out is given.
#include <benchmark/benchmark.h>

#include "cmake/BenchRun.h"

#include "acquisition/TraceTable.h"
#include "base/ArrayPrims.h"
#include "display/Replay.h"
#include "settings/Settings.h"
#include "trees/Bundle.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr int kPoints = 2000;
bool gFailed = false;
long gHanded = 0;
std::map<std::pair<int, int>, double> gPerSweep;   // (mode, sweeps) -> seconds per sweep

struct DataFile {
    explicit DataFile(int sweeps)
    {
        Settings::Values& v = Settings::values();
        v.maxSamplePoints = 100000;
        v.maxFileBytes = int64_t(1) << 40;
        v.autoYScaling = true;
        v.autoGain[1] = 1.0;
        v.autoOffset[1] = 0.0;
        v.overlaySweeps = true;
        v.notebookStore = false;
        bundle.reset(new Bundle(nullptr));
        if (!bundle->createFile(dir.filePath("bench.dat"))) {
            gFailed = true;
            return;
        }
        series = PulsTree::NewSeries(PulsTree::LastGroup(), true);
        std::vector<float> buffer(kPoints);
        for (int w = 0; w < sweeps; ++w) {
            TreeNode sw = PulsTree::NewSweep(series, 0);
            Puls::sweep(sw)->SweepCount = w + 1;
            TreeNode t = PulsTree::NewTrace(sw, 0);
            Puls::TraceRec* r = Puls::trace(t);
            r->DataFormat = 2;
            r->DataFactor = r->ScaleFactor = 1.0;
            r->TraceSlot = 1;
            r->XInterval = 1e-4;
            r->YRange = 10.0;
            for (int i = 0; i < kPoints; ++i)
                buffer[size_t(i)] = float((i % 200) * 0.01 * (w + 1));
            r->SampleBuffer = buffer.data();
            r->BufferBytes = kPoints * 4;
            r->LoadedPoints = kPoints;
            r->DataPoints = kPoints;
            if (!PulsTree::StoreTrace(t, false))
                gFailed = true;
            r->SampleBuffer = nullptr;
            r->BufferBytes = 0;
            r->LoadedPoints = 0;
            // 5 % more every sweep: beyond the 2 % the automatic range keeps as hysteresis.
            r->YMin = -0.5;
            r->YMax = 2.0 * std::pow(1.05, w);
            r->YRangeValid = 1;
        }
    }
    QTemporaryDir dir;
    std::unique_ptr<Bundle> bundle;
    TreeNode series = nullptr;
};

void LinkDisplay()
{
    TraceTable::ResetModule();
    TraceTable::Links& l = TraceTable::links();
    l = TraceTable::Links();
    l.seriesXRange = [](TreeNode, double& a, double& b) { a = 0; b = kPoints * 1e-4; };
    l.traceProps = [](int32_t) -> uint16_t { return 0x3; };
    l.setTraceData = [](int32_t, double, double, const float*, int) { ++gHanded; };
    Replay::Reset();
    Replay::InstallLinks();
}

// mode 0 stored replay, 1 acquired with growing ranges, 2 acquired with steady ranges.
void BM_Replay(benchmark::State& state)
{
    const int mode = int(state.range(0));
    const int sweeps = int(state.range(1));
    for (auto _ : state) {
        state.PauseTiming();
        DataFile file(sweeps);
        LinkDisplay();
        std::vector<float> own(kPoints, 0.25f);
        // While acquiring, only the sweeps recorded so far have a data range.
        for (int w = 1; mode != 0 && w <= sweeps; ++w) {
            Puls::TraceRec* r = Puls::trace(Tree::firstChild(Tree::childNode(file.series, w)));
            r->YRangeValid = 0;
            if (mode == 2)
                r->YMax = 2.0;
        }
        gHanded = 0;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        bool ok = true;
        if (mode == 0) {
            file.bundle->pulsTree()->keepCurrent(file.series);
            ok = Replay::Replay(true);
        } else {
            for (int w = 1; ok && w <= sweeps; ++w) {
                TreeNode sw = Tree::childNode(file.series, w);
                Puls::TraceRec* r = Puls::trace(Tree::firstChild(sw));
                r->SampleBuffer = own.data();
                r->BufferBytes = kPoints * 4;
                r->LoadedPoints = kPoints;
                r->YRangeValid = 1;
                ok = Replay::ShowSweep(PulsTree::LastGroup(), file.series, sw, w == sweeps);
                r->SampleBuffer = nullptr;
                r->BufferBytes = 0;
                r->LoadedPoints = 0;
            }
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        // Growing ranges draw sweep n after the n - 1 before it again.
        const long expected = mode == 1 ? long(sweeps) * (sweeps + 1) / 2 : sweeps;
        if (!ok || gHanded != expected) {
            std::fprintf(stderr, "mode %d, %d sweeps: replay %s, %ld traces handed over, %ld expected\n", mode, sweeps,
                         ok ? "ok" : "failed", gHanded, expected);
            gFailed = true;
        }
        const double perSweep = seconds / sweeps;
        gPerSweep[{mode, sweeps}] = perSweep;
        state.counters["us_per_sweep"] = perSweep * 1e6;
        state.counters["traces_drawn"] = double(gHanded);
        const auto base = gPerSweep.find({0, sweeps});
        state.counters["vs_stored_replay"] = base != gPerSweep.end() ? perSweep / base->second : 0;
        const auto small = gPerSweep.find({mode, 100});
        state.counters["per_sweep_growth_from_100"] = sweeps != 100 && small != gPerSweep.end()
                                                          ? perSweep / small->second
                                                          : 1.0;
        TraceTable::links() = TraceTable::Links();
        TraceTable::ResetModule();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Replay)
    ->ArgNames({"mode", "sweeps"})
    ->Args({0, 100})
    ->Args({1, 100})
    ->Args({2, 100})
    ->Args({0, 1000})
    ->Args({1, 1000})
    ->Args({2, 1000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ScratchBufferAlloc(1 << 22);
    RunBenchmarksWithTempOut(argc, argv, "replay-bench.json");
    ScratchBufferFree();
    if (gFailed) {
        std::fprintf(stderr, "replay bench failed\n");
        return 1;
    }
    return 0;
}
