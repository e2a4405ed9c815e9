// The oscilloscope's display slots under a full sweep: the core thread feeds 32 slots with
// 500,000 float samples each in appends of 100 while the GUI thread paints the scene, first
// without greying (the baseline of the same run), then greying every slot's last trace into
// the background before the next sweep, as overlaid sweeps do. Reported per sweep: the core
// time, the GUI frame time, and the time the core waits for the GUI to paint the greyed
// traces, set against the core's 10 ms time slice. Then the feed's rate against its goal
// (200 M samples/s of core time, the median of the baseline's 3 sweeps; GUI frames under
// 16 ms, taken at the 95th percentile) and against one plain min/max pass per pixel column
// over the same samples. The GUI frame is given per sweep (its 95th percentile, min/median/max
// of the 3 sweeps), beside the time one frame of the finished 32 traces takes to paint when
// nothing feeds them: the floor that the picture itself sets. Fails (exit 1) when a slot misses
// samples, the GUI paints no frame, a frame takes over a second, or the feed misses its goal.
// Results go to the system temp folder unless --benchmark_out is given.
#include <benchmark/benchmark.h>

#include "cmake/BenchRun.h"

#include <QtCore/QCoreApplication>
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
#include <time.h>
#include <vector>

#include "display/TraceCache.h"
#include "graphics/GraphicsWindow.h"
#include "graphics/TraceColor.h"
#include "graphics/VectorItem.h"
#include "graphics/Viewport.h"

namespace {

constexpr int kTraces = 32, kSamples = 500000, kChunk = 100, kSweeps = 3;
constexpr double kCoreSlice = 0.010;  // seconds

std::atomic<bool> gFailed{false};
double gBaselineCore = 0;
double gFrameMeanMs = 0, gFrameWorstMs = 0;
std::vector<double> gBaselineSweeps;   // core seconds of each sweep of the run without grey
std::vector<double> gBaselineCpu;      // and the core thread's own CPU seconds in them

// The calling thread's CPU time: what the core spent itself, without the time the machine's
// other work took its processor away.
double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
std::vector<double> gSweepFrameP95Ms;  // the 95th percentile frame of each of those sweeps
std::vector<double> gStillFrameMs;     // frames of the finished traces with nothing feeding them

double percentile95(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(double(v.size()) * 0.95))];
}

// min, median and max of three or more figures
void spread(std::vector<double> v, double& lo, double& mid, double& hi)
{
    lo = mid = hi = 0;
    if (v.empty())
        return;
    std::sort(v.begin(), v.end());
    lo = v.front();
    mid = v[v.size() / 2];
    hi = v.back();
}

// The least work the display can do for a sweep: one min/max pass per pixel column over
// every sample of every trace, on one core, with no drawing.
double ColumnReductionSeconds(const std::vector<std::vector<float>>& buffers, int columns)
{
    std::vector<float> lo(static_cast<size_t>(columns)), hi(static_cast<size_t>(columns));
    const auto start = std::chrono::steady_clock::now();
    for (const std::vector<float>& b : buffers) {
        const size_t per = b.size() / size_t(columns);
        for (int c = 0; c < columns; ++c) {
            const float* p = b.data() + size_t(c) * per;
            float l = p[0], h = p[0];
            for (size_t i = 1; i < per; ++i) {
                l = std::min(l, p[i]);
                h = std::max(h, p[i]);
            }
            lo[size_t(c)] = l;
            hi[size_t(c)] = h;
        }
        benchmark::DoNotOptimize(lo.data());
        benchmark::DoNotOptimize(hi.data());
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

struct Osci {
    Osci()
    {
        host.resize(960, 300);
        view = new Viewport(&host, 0, true);
        view->setFrameShape(QFrame::NoFrame);
        view->setGeometry(0, 0, 960, 300);
        host.show();
        window = new GraphicsWindow(view, 0);
        window->completeLayout();
        window->setWorldRange(worldRange(0, -1.5, 1, 1.5));
        window->growBack();
        cache.reset(new TraceCache(window));
    }
    ~Osci()
    {
        cache.reset();
        delete window;
    }
    QWidget host;
    Viewport* view;
    GraphicsWindow* window;
    std::unique_ptr<TraceCache> cache;
};

void BM_SweepWhilePainting(benchmark::State& state)
{
    const bool grey = state.range(0) != 0;
    std::vector<std::vector<float>> buffers(kTraces, std::vector<float>(kSamples));
    for (int s = 0; s < kTraces; ++s)
        for (int i = 0; i < kSamples; ++i)
            buffers[size_t(s)][size_t(i)] = float(std::sin(i * 0.0007 + s) + 0.2 * std::sin(i * 0.9));
    for (auto _ : state) {
        Osci osci;
        osci.window->setOverlayPainting(grey);
        for (int s = 0; s < kTraces; ++s)
            TraceCache::SlotTable()[s + 1].buffer = buffers[size_t(s)].data();
        std::atomic<bool> done{false};
        std::atomic<int> sweepNow{0};
        double coreTotal = 0, stallTotal = 0;
        int stalledSweeps = 0;
        std::vector<double> sweepSeconds, sweepCpu;
        std::thread core([&] {
            for (int sweep = 0; sweep < kSweeps; ++sweep) {
                sweepNow = sweep;
                const auto start = std::chrono::steady_clock::now();
                const double cpuStart = threadSeconds();
                double stall = 0;
                for (int s = 0; s < kTraces; ++s) {
                    TraceCache::SetRange(osci.window, s, 0, 1, -1.5, 1.5);
                    TraceCache::SetStyle(s, grey && sweep > 0 ? 1 : 0, 1, 0);
                }
                for (int n = kChunk; n <= kSamples; n += kChunk) {
                    for (int s = 0; s < kTraces; ++s) {
                        if (n == kChunk) {
                            // The first append of a sweep greys the slot's old trace and
                            // waits for the GUI thread to have painted it.
                            const auto t = std::chrono::steady_clock::now();
                            TraceCache::SetData(s, 0, double(n) / kSamples, buffers[size_t(s)].data(), n);
                            stall += seconds(t);
                        } else {
                            TraceCache::SetData(s, 0, double(n) / kSamples, buffers[size_t(s)].data(), n);
                        }
                    }
                }
                sweepSeconds.push_back(seconds(start));
                sweepCpu.push_back(threadSeconds() - cpuStart);
                coreTotal += sweepSeconds.back();
                if (sweep > 0) {
                    stallTotal += stall;
                    ++stalledSweeps;
                }
            }
            done = true;
        });
        QImage frame(960, 300, QImage::Format_ARGB32_Premultiplied);
        long frames = 0;
        double frameSeconds = 0, worst = 0;
        std::vector<double> frameTimes;
        std::vector<std::vector<double>> sweepFrames(kSweeps);
        while (!done) {
            QCoreApplication::processEvents();
            const int sweep = sweepNow;
            const auto f = std::chrono::steady_clock::now();
            QPainter p(&frame);
            osci.window->render(&p);
            p.end();
            const double s = seconds(f);
            frameSeconds += s;
            frameTimes.push_back(s);
            sweepFrames[size_t(sweep)].push_back(s * 1e3);
            worst = std::max(worst, s);
            ++frames;
        }
        core.join();
        QCoreApplication::processEvents();
        std::vector<double> still;
        for (int k = 0; k < 3; ++k) {
            const auto f = std::chrono::steady_clock::now();
            QPainter p(&frame);
            osci.window->render(&p);
            p.end();
            still.push_back(seconds(f) * 1e3);
        }
        for (int s = 0; s < kTraces; ++s)
            if (TraceCache::Vector(s)->count != kSamples)
                gFailed = true;
        if (frames == 0 || worst > 1.0)
            gFailed = true;
        const double perSweep = coreTotal / kSweeps;
        state.SetIterationTime(perSweep);
        std::sort(frameTimes.begin(), frameTimes.end());
        const double p95 =
            frameTimes.empty() ? 0 : frameTimes[std::min(frameTimes.size() - 1, size_t(double(frameTimes.size()) * 0.95))];
        if (!grey) {
            gBaselineCore = perSweep;
            gBaselineSweeps = sweepSeconds;
            gBaselineCpu = sweepCpu;
            gFrameMeanMs = frames ? frameSeconds * 1e3 / frames : 0;
            gFrameWorstMs = worst * 1e3;
            gSweepFrameP95Ms.clear();
            for (const std::vector<double>& f : sweepFrames)
                gSweepFrameP95Ms.push_back(percentile95(f));
            gStillFrameMs = still;
        }
        state.counters["core_ms_per_sweep"] = perSweep * 1e3;
        state.counters["core_vs_baseline"] = gBaselineCore > 0 ? perSweep / gBaselineCore : 0;
        state.counters["frames"] = double(frames);
        state.counters["frame_ms_mean"] = frames ? frameSeconds * 1e3 / frames : 0;
        state.counters["frame_ms_p95"] = p95 * 1e3;
        state.counters["frame_ms_worst"] = worst * 1e3;
        const double stall = stalledSweeps ? stallTotal / stalledSweeps : 0;
        state.counters["grey_stall_ms_per_sweep"] = stall * 1e3;
        state.counters["grey_stall_in_slices"] = stall / kCoreSlice;
        for (int s = 0; s < kTraces; ++s)
            TraceCache::SlotTable()[s + 1].buffer = nullptr;
    }
}
BENCHMARK(BM_SweepWhilePainting)->ArgName("grey")->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TraceColor::create(1.0);
    VectorItem::setScreenWidth(1920);
    RunBenchmarksWithTempOut(argc, argv, "display-slots-bench.json");
    TraceColor::destroy();
    // The feed against its goal and against the least work in the same run.
    std::vector<std::vector<float>> buffers(kTraces, std::vector<float>(kSamples));
    for (int s = 0; s < kTraces; ++s)
        for (int i = 0; i < kSamples; ++i)
            buffers[size_t(s)][size_t(i)] = float(std::sin(i * 0.0007 + s) + 0.2 * std::sin(i * 0.9));
    std::vector<double> base;
    for (int r = 0; r < 3; ++r)
        base.push_back(ColumnReductionSeconds(buffers, 960));
    std::sort(base.begin(), base.end());
    const double samples = double(kTraces) * kSamples;
    // The feed of each of the run's sweeps: min/median/max of 3, the median against the goal.
    std::vector<double> rates;
    for (double t : gBaselineSweeps)
        rates.push_back(t > 0 ? samples / t : 0);
    std::sort(rates.begin(), rates.end());
    const double feed = rates.empty() ? 0 : rates[rates.size() / 2];
    // Every frame under 16 ms is the goal; each sweep's 95th percentile stands for it, as on a
    // shared machine a single frame can lose its core to another process for longer than the
    // goal, and the median of the 3 sweeps is set against it. The worst frame is shown beside.
    std::vector<double> cpuRates;
    for (double t : gBaselineCpu)
        cpuRates.push_back(t > 0 ? samples / t * 1e-6 : 0);
    double cLo, cMid, cHi;
    spread(cpuRates, cLo, cMid, cHi);
    double fLo, fMid, fHi, sLo, sMid, sHi;
    spread(gSweepFrameP95Ms, fLo, fMid, fHi);
    spread(gStillFrameMs, sLo, sMid, sHi);
    const bool met = feed >= 200e6 && fMid < 16;
    char text[900];
    std::snprintf(text, sizeof text,
                  "display feed: %.1f M samples/s of core time (min %.1f, max %.1f; goal median >= 200; of the core "
                  "thread's own CPU time %.1f, min %.1f, max %.1f); one "
                  "min/max pass per pixel column: %.1f M samples/s (min %.1f, max %.1f ms per sweep); GUI frame "
                  "while fed, 95th percentile of each sweep: %.1f ms (min %.1f, max %.1f; goal median < 16; over "
                  "the run: mean %.1f ms, worst %.1f ms); one frame of the finished traces, nothing feeding: "
                  "%.1f ms (min %.1f, max %.1f): %s\n",
                  feed * 1e-6, rates.empty() ? 0 : rates.front() * 1e-6, rates.empty() ? 0 : rates.back() * 1e-6,
                  cMid, cLo, cHi, samples / base[1] * 1e-6, base[0] * 1e3, base[2] * 1e3, fMid, fLo, fHi, gFrameMeanMs,
                  gFrameWorstMs, sMid, sLo, sHi, met ? "met" : "missed");
    std::fputs(text, stdout);
    if (FILE* f = std::fopen(QDir::temp().filePath(QStringLiteral("DisplayBench.txt")).toLocal8Bit().constData(), "w")) {
        std::fputs(text, f);
        std::fclose(f);
    }
    if (!met)
        gFailed = true;
    if (gFailed) {
        std::fprintf(stderr, "display bench failed: a slot missed samples, the GUI painted no frame or one over 1 s, "
                             "or the feed missed its goal\n");
        return 1;
    }
    return 0;
}
