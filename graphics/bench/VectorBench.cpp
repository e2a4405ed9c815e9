// The vector item against the work it cannot avoid. Building: a trace of 10^5 and 10^6 float
// samples is built (decimated into min/max columns for a 1920-pixel screen) and compared
// with one plain min/max pass over the same samples, the baseline of the same run.
// Acquiring: 32 traces grow to 500,000 samples each in appends of 100 on a worker thread
// while the GUI thread paints the scene; reported are the frame time and the share of trace
// paints skipped because the trace was busy. Fails (exit 1) when a build keeps the wrong
// number of columns, costs over 50 times the baseline, an append loses samples or leaves
// other columns than a whole build, the appends take over a quarter of the time the fastest
// board needs to acquire the samples, a frame averages over 50 ms or any frame over 100 ms. Results
// go to the system temp folder unless --benchmark_out is given.
#include <benchmark/benchmark.h>

#include "cmake/BenchRun.h"

#include <QtCore/QDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "graphics/GraphicsWindow.h"
#include "graphics/TraceColor.h"
#include "graphics/VectorItem.h"
#include "graphics/Viewport.h"
#include "graphics/bench/PlotScene.h"

namespace {

std::atomic<bool> gFailed{false};
constexpr double kFastestInterval = 1e-6;  // seconds per sample, the fastest board
double gBaselineMs[2] = {0, 0};

double seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

std::vector<float> samples(size_t n)
{
    std::vector<float> y(n);
    for (size_t i = 0; i < n; ++i)
        y[i] = static_cast<float>(std::sin(i * 0.0007) + 0.2 * std::sin(i * 0.9));
    return y;
}

using Plot = PlotScene;

// A vector that counts the frames it could not paint because its builder held the path.
class CountingVector : public VectorItem {
public:
    using VectorItem::VectorItem;
    void paint(QPainter* p, const QStyleOptionGraphicsItem* o, QWidget* w) override
    {
        ++painted;
        if (!pathMutex.tryLock()) {
            ++skipped;
            return;
        }
        pathMutex.unlock();
        VectorItem::paint(p, o, w);
    }
    static std::atomic<long> painted, skipped;
};
std::atomic<long> CountingVector::painted{0};
std::atomic<long> CountingVector::skipped{0};

void BM_MinMaxBaseline(benchmark::State& state)
{
    const size_t n = static_cast<size_t>(state.range(0));
    const std::vector<float> y = samples(n);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto mm = std::minmax_element(y.begin(), y.end());
        benchmark::DoNotOptimize(mm);
        const double s = seconds(start);
        state.SetIterationTime(s);
        gBaselineMs[n > 100000] = s * 1e3;
        state.counters["ms_per_1e6"] = s * 1e3 * 1e6 / n;
    }
}
BENCHMARK(BM_MinMaxBaseline)->Arg(100000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_BuildVector(benchmark::State& state)
{
    const size_t n = static_cast<size_t>(state.range(0));
    const std::vector<float> y = samples(n);
    Plot plot;
    plot.window->setWorldRange(worldRange(0, -1.5, double(n), 1.5));
    VectorItem v(plot.window, VectorItem::Float, 0, double(n), y.data(), int(n));
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        v.rebuild();
        const double s = seconds(start);
        state.SetIterationTime(s);
        const double ms = s * 1e3;
        state.counters["ms_per_1e6"] = ms * 1e6 / n;
        const double base = gBaselineMs[n > 100000];
        if (base > 0) {
            state.counters["vs_baseline"] = ms / base;
            if (ms > 50 * base)
                gFailed = true;
        }
    }
    // 2 x 1920 columns across the plot, plus the first sample.
    const size_t kept = v.keptPoints().size();
    state.counters["columns"] = double(kept);
    if (kept < 3800 || kept > 3900)
        gFailed = true;
}
BENCHMARK(BM_BuildVector)->Arg(100000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_AppendWhilePainting(benchmark::State& state)
{
    constexpr int kTraces = 32, kSamples = 500000, kChunk = 100;
    const std::vector<float> y = samples(kSamples);
    for (auto _ : state) {
        Plot plot;
        plot.window->setWorldRange(worldRange(0, -1.5, kSamples, 1.5));
        std::vector<CountingVector*> traces;
        for (int t = 0; t < kTraces; ++t) {
            auto* v = new CountingVector(plot.window, VectorItem::Float, 0, kSamples, y.data(), 0);
            v->setColor(TraceColor::colorOf(t));
            plot.window->addPoly(v, t);
            traces.push_back(v);
        }
        CountingVector::painted = 0;
        CountingVector::skipped = 0;
        std::atomic<bool> done{false};
        const auto start = std::chrono::steady_clock::now();
        std::thread core([&] {
            for (int n = kChunk; n <= kSamples; n += kChunk)
                for (CountingVector* v : traces)
                    v->appendTrace(0, double(kSamples) * n / kSamples, y.data(), n);
            done = true;
        });
        QImage frame(960, 300, QImage::Format_ARGB32_Premultiplied);
        long frames = 0;
        double frameSeconds = 0, worst = 0;
        while (!done) {
            const auto f = std::chrono::steady_clock::now();
            QPainter p(&frame);
            plot.window->render(&p);
            p.end();
            const double s = seconds(f);
            frameSeconds += s;
            worst = std::max(worst, s);
            ++frames;
        }
        core.join();
        const double total = seconds(start);
        state.SetIterationTime(total);
        // Every sample is taken, and the grown traces hold the columns of a whole build.
        VectorItem whole(plot.window, VectorItem::Float, 0, kSamples, y.data(), kSamples);
        whole.rebuild();
        for (CountingVector* v : traces)
            if (v->total != kSamples || v->keptPoints().size() != whole.keptPoints().size() ||
                v->linePath().elementCount() != whole.linePath().elementCount())
                gFailed = true;
        state.counters["ms_per_1e6"] = total * 1e3 * 1e6 / (double(kTraces) * kSamples);
        state.counters["frames"] = double(frames);
        state.counters["frame_ms_mean"] = frames ? frameSeconds * 1e3 / frames : 0;
        state.counters["frame_ms_worst"] = worst * 1e3;
        const long painted = CountingVector::painted;
        state.counters["skipped_share"] = painted ? double(CountingVector::skipped) / painted : 0;
        // Acquisition must keep up with the fastest board (one sample per microsecond over
        // all inputs) with room to spare, and the GUI must stay responsive.
        const double acquisition = double(kTraces) * kSamples * kFastestInterval;
        state.counters["share_of_acquisition"] = total / acquisition;
        if (total > acquisition / 4 || (frames && frameSeconds / frames > 0.05) || worst > 0.1)
            gFailed = true;
    }
}
BENCHMARK(BM_AppendWhilePainting)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TraceColor::create(1.0);
    VectorItem::setScreenWidth(1920);
    RunBenchmarksWithTempOut(argc, argv, "graphics-vector-bench.json");
    TraceColor::destroy();
    if (gFailed) {
        std::fprintf(stderr, "vector bench failed: wrong column count, build too slow against the baseline, samples lost "
                             "in appends, appends slower than acquisition, or frames too slow\n");
        return 1;
    }
    return 0;
}
