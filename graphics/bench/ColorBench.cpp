// Colour lookups through the table's one lock: 10^7 plain-colour lookups on the GUI thread
// alone (the baseline) and while the core thread looks up as many at the same time. Fails
// (exit 1) when a lookup answers a wrong colour or contention makes lookups over 100 times
// slower than the baseline of the same run. Results go to the system temp folder unless
// --benchmark_out is given.
#include <benchmark/benchmark.h>

#include "cmake/BenchRun.h"

#include <QtCore/QDir>
#include <QtGui/QGuiApplication>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "graphics/TraceColor.h"

namespace {

constexpr int kLookups = 10000000;
std::atomic<bool> gFailed{false};
double gBaselineNs = 0;

// Looks up kLookups plain colours and checks their red channels against the table.
void lookups(const std::vector<int>& reds)
{
    long sum = 0, want = 0;
    for (int i = 0; i < kLookups; ++i) {
        const int index = i & 255;
        sum += TraceColor::colorOf(index).red();
        want += reds[static_cast<size_t>(index % static_cast<int>(reds.size()))];
    }
    if (sum != want)
        gFailed = true;
}

std::vector<int> tableReds()
{
    std::vector<int> reds;
    for (const QColor& c : TraceColor::table())
        reds.push_back(c.red());
    return reds;
}

double seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

void BM_ColorOfGuiAlone(benchmark::State& state)
{
    const std::vector<int> reds = tableReds();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        lookups(reds);
        const double s = seconds(start);
        state.SetIterationTime(s);
        gBaselineNs = s * 1e9 / kLookups;
        state.counters["ns_per_lookup"] = gBaselineNs;
    }
}
BENCHMARK(BM_ColorOfGuiAlone)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ColorOfGuiWithCore(benchmark::State& state)
{
    const std::vector<int> reds = tableReds();
    for (auto _ : state) {
        std::atomic<bool> go{false};
        double coreSeconds = 0;
        std::thread core([&] {
            while (!go) {
            }
            const auto start = std::chrono::steady_clock::now();
            lookups(reds);
            coreSeconds = seconds(start);
        });
        go = true;
        const auto start = std::chrono::steady_clock::now();
        lookups(reds);
        const double s = seconds(start);
        core.join();
        state.SetIterationTime(s);
        const double ns = s * 1e9 / kLookups;
        state.counters["ns_per_lookup"] = ns;
        state.counters["core_ns_per_lookup"] = coreSeconds * 1e9 / kLookups;
        if (gBaselineNs > 0) {
            state.counters["vs_baseline"] = ns / gBaselineNs;
            if (ns > 100 * gBaselineNs)
                gFailed = true;
        }
    }
}
BENCHMARK(BM_ColorOfGuiWithCore)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    TraceColor::create(1.0);
    RunBenchmarksWithTempOut(argc, argv, "graphics-color-bench.json");
    TraceColor::destroy();
    if (gFailed) {
        std::fprintf(stderr, "colour lookups failed: wrong colour or lookups stalled under contention\n");
        return 1;
    }
    return 0;
}
