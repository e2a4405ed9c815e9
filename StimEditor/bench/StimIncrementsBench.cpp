// The increments dialog filled for 5,000 sweeps: every value, the table, the summaries and one
// preview path per sweep, as one change of the sweep count makes them. Baseline: 5 sweeps.
// Goal: under 200 ms.
#include "StimEditor/StimIncrements.h"

#include <QtWidgets/QApplication>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

// Seconds, with -1 for a benchmark that has not run; main then reports a failure.
double gFull = -1, gBaseline = -1;
int gPaths = 0;

void run(benchmark::State& state, int sweeps, double& seconds)
{
    StimIncrements d;
    d.setVoltage(-0.08);
    d.setVoltageIncrement(1e-4);
    d.setDuration(0.01);
    d.setDurationIncrement(1e-5);
    // Starts from 2 sweeps, a count neither benchmark uses, so the timed call changes it in both.
    d.setSweeps(2);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        d.setSweeps(sweeps);
        // Inside the timed part, so that events queued by the change are counted too.
        QCoreApplication::processEvents();
        const double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(dt);
        seconds = dt;
    }
    // Kept from the large run alone; main expects 5000, one path per sweep.
    if (sweeps > 5)
        gPaths = d.pathItems().size();
}

void BM_Increments5(benchmark::State& state) { run(state, 5, gBaseline); }
void BM_Increments5000(benchmark::State& state) { run(state, 5000, gFull); }

BENCHMARK(BM_Increments5)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Increments5000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Must be set before QApplication is constructed, which picks the platform plugin. A platform
    // chosen by the caller is kept.
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const auto path = std::filesystem::temp_directory_path() / "qg_stimincrements.txt";
    std::ofstream out(path, std::ios::app);
    out << "increments_5000_ms " << gFull * 1e3 << " baseline_5_ms " << gBaseline * 1e3 << "\n";
    // Whether the run is valid decides the exit code; missing the 200 ms goal is only printed.
    // gFull is in seconds, hence the 0.2 below.
    const bool ok = gFull > 0 && gBaseline > 0 && gPaths == 5000;
    std::printf("Increments dialog at 5000 sweeps: %.1f ms; 5 sweeps baseline %.1f ms; goal 200 ms: %s\n",
                gFull * 1e3, gBaseline * 1e3, ok ? (gFull < 0.2 ? "met" : "missed") : "FAILED");
    return ok ? 0 : 1;
}
