// The oscilloscope's display slots under a full sweep: the core thread feeds 32 slots with
// 500,000 float samples each in appends of 100 while the GUI thread paints frames, first
// without greying, then greying every slot's last trace into the background before the next
// sweep, as overlaid sweeps do. Each run is named by how its frames are painted and where its
// samples come from:
// - frames "whole": the scene painted whole onto an image, every frame (how every frame was
//   painted before the screen kept a picture: the baseline of the same run); frames
//   "screen": the view's own repaint, which takes the traces' finished strokes from its
//   picture and paints only those added since.
// - samples "cold": the appends read a 64 MB buffer written long before, as a replay would;
//   samples "written": the core writes each append's 100 samples into the slot's buffer
//   just before it appends them, as the program's core does when it hands a sweep's new
//   samples to the display (it copies them into the slot's buffer first). Only the appends
//   are timed then, not the writes, in wall time and in the core thread's own CPU time
//   (the CPU figure also holds about one read of the thread's CPU clock per 32 appends).
// - pace "full": the core appends as fast as it can; pace "board": at the fastest board's
//   13 M samples/s over all traces, which sets how many new columns each frame paints.
// Reported per run: the feed's rate (M samples/s of core time, min/median/max of the 3
// sweeps), the GUI frame's 95th percentile (min/median/max of the 3 sweeps), the time one
// frame of the finished 32 traces takes when nothing feeds them, and the core's wait for
// the greyed traces. Goals: a feed of 200 M samples/s (median, written samples) and GUI
// frames under 16 ms (median of the 95th percentiles, screen frames); beside them one plain
// min/max pass per pixel column over the same samples. Fails (exit 1) when a slot misses
// samples, the GUI paints no frame, a frame takes over a second, the screen frames did not
// come from the picture, or a goal is missed. Results go to the system temp folder unless
// --benchmark_out is given.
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
#include <cstring>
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
#include "display/bench/OsciScene.h"

namespace {

constexpr int kTraces = 32, kSamples = 500000, kChunk = 100, kSweeps = 3;
constexpr double kCoreSlice = 0.010;  // seconds

enum Frames { Whole = 0, Screen = 1 };
enum Samples { Cold = 0, Written = 1 };
enum Pace { Full = 0, Board = 1 };
// The fastest board's rate, gap-free, over all its inputs.
constexpr double kBoardRate = 13e6;  // samples/s

std::atomic<bool> gFailed{false};

// What one run gave, each figure per sweep (min/median/max taken later).
struct RunFigures {
    bool ran = false;
    std::vector<double> feed;      // M samples/s of the timed appends
    std::vector<double> feedCpu;   // M samples/s of the core thread's own CPU time (cold runs)
    std::vector<double> frameP95;  // ms, the 95th percentile frame of each sweep
    std::vector<double> still;     // ms, frames of the finished traces, nothing feeding
    double frameMean = 0, frameWorst = 0;
    double stall = 0;  // ms per sweep, the core's wait for greyed traces
};
RunFigures gRuns[2][2][2][2];  // [grey][frames][samples][pace]

// The calling thread's CPU time: what the core spent itself, without the time the machine's
// other work took its processor away.
double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double percentile95(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(double(v.size()) * 0.95))];
}

// min, median and max of three or more figures
struct Spread {
    double lo = 0, mid = 0, hi = 0;
};
Spread spread(std::vector<double> v)
{
    Spread r;
    if (v.empty())
        return r;
    std::sort(v.begin(), v.end());
    r.lo = v.front();
    r.mid = v[v.size() / 2];
    r.hi = v.back();
    return r;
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

std::vector<std::vector<float>> makeSamples()
{
    std::vector<std::vector<float>> buffers(kTraces, std::vector<float>(kSamples));
    for (int s = 0; s < kTraces; ++s)
        for (int i = 0; i < kSamples; ++i)
            buffers[size_t(s)][size_t(i)] = float(std::sin(i * 0.0007 + s) + 0.2 * std::sin(i * 0.9));
    return buffers;
}

using Osci = OsciScene;

void BM_SweepWhilePainting(benchmark::State& state)
{
    const bool grey = state.range(0) != 0;
    const Frames framesBy = state.range(1) != 0 ? Screen : Whole;
    const Samples from = state.range(2) != 0 ? Written : Cold;
    const Pace pace = state.range(3) != 0 ? Board : Full;
    const std::vector<std::vector<float>> source = makeSamples();
    // Cold runs append straight from the source; written runs copy each append's samples
    // into these slot buffers first.
    std::vector<std::vector<float>> slotBuffers(kTraces, std::vector<float>(from == Written ? kSamples : 0));
    for (auto _ : state) {
        Osci osci;
        osci.window->setOverlayPainting(grey);
        for (int s = 0; s < kTraces; ++s)
            TraceCache::SlotTable()[s + 1].buffer =
                from == Written ? slotBuffers[size_t(s)].data() : const_cast<float*>(source[size_t(s)].data());
        std::atomic<bool> done{false};
        std::atomic<int> sweepNow{0};
        double stallTotal = 0;
        int stalledSweeps = 0;
        std::vector<double> sweepSeconds, sweepCpu;
        std::thread core([&] {
            for (int sweep = 0; sweep < kSweeps; ++sweep) {
                sweepNow = sweep;
                double timed = 0, timedCpu = 0;
                const auto start = std::chrono::steady_clock::now();
                const double cpuStart = threadSeconds();
                double stall = 0;
                for (int s = 0; s < kTraces; ++s) {
                    TraceCache::SetRange(osci.window, s, 0, 1, -1.5, 1.5);
                    TraceCache::SetStyle(s, grey && sweep > 0 ? 1 : 0, 1, 0);
                }
                for (int n = kChunk; n <= kSamples; n += kChunk) {
                    if (pace == Board)
                        std::this_thread::sleep_until(
                            start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                        std::chrono::duration<double>(double(n - kChunk) * kTraces / kBoardRate)));
                    if (from == Written)
                        for (int s = 0; s < kTraces; ++s)
                            std::memcpy(slotBuffers[size_t(s)].data() + n - kChunk, source[size_t(s)].data() + n - kChunk,
                                        kChunk * sizeof(float));
                    // The thread's CPU clock is a system call of about a microsecond (more
                    // under load): read before the wall clock starts and after it stops, so
                    // that the wall time holds the appends alone.
                    const double roundCpu = from == Written ? threadSeconds() : 0;
                    const auto round = std::chrono::steady_clock::now();
                    for (int s = 0; s < kTraces; ++s) {
                        const float* b = from == Written ? slotBuffers[size_t(s)].data() : source[size_t(s)].data();
                        if (n == kChunk) {
                            // The first append of a sweep greys the slot's old trace and
                            // waits for the GUI thread to have painted it.
                            const auto t = std::chrono::steady_clock::now();
                            TraceCache::SetData(s, 0, double(n) / kSamples, b, n);
                            stall += seconds(t);
                        } else {
                            TraceCache::SetData(s, 0, double(n) / kSamples, b, n);
                        }
                    }
                    if (from == Written) {
                        timed += seconds(round);
                        timedCpu += threadSeconds() - roundCpu;
                    }
                }
                sweepSeconds.push_back(from == Written ? timed : seconds(start));
                sweepCpu.push_back(from == Written ? timedCpu : threadSeconds() - cpuStart);
                if (sweep > 0) {
                    stallTotal += stall;
                    ++stalledSweeps;
                }
            }
            done = true;
        });
        QImage frame(960, 300, QImage::Format_ARGB32_Premultiplied);
        auto paintFrame = [&] {
            if (framesBy == Screen) {
                osci.view->viewport()->repaint();
            } else {
                QPainter p(&frame);
                osci.window->render(&p);
                p.end();
            }
        };
        long frames = 0;
        double frameSeconds = 0, worst = 0;
        std::vector<std::vector<double>> sweepFrames(kSweeps);
        while (!done) {
            QCoreApplication::processEvents();
            const int sweep = sweepNow;
            const auto f = std::chrono::steady_clock::now();
            paintFrame();
            const double s = seconds(f);
            frameSeconds += s;
            sweepFrames[size_t(sweep)].push_back(s * 1e3);
            worst = std::max(worst, s);
            ++frames;
        }
        core.join();
        QCoreApplication::processEvents();
        paintFrame();
        std::vector<double> still;
        for (int k = 0; k < 3; ++k) {
            const auto f = std::chrono::steady_clock::now();
            paintFrame();
            still.push_back(seconds(f) * 1e3);
        }
        for (int s = 0; s < kTraces; ++s)
            if (TraceCache::Vector(s)->count != kSamples)
                gFailed = true;
        if (frames == 0 || worst > 1.0)
            gFailed = true;
        if (framesBy == Screen && osci.window->picturedTraces() < kTraces) {
            std::fprintf(stderr, "the screen's frames did not come from its picture\n");
            gFailed = true;
        }
        double total = 0;
        for (double t : sweepSeconds)
            total += t;
        state.SetIterationTime(total / kSweeps);
        RunFigures& r = gRuns[grey][framesBy][from][pace];
        r = RunFigures();
        r.ran = true;
        const double samples = double(kTraces) * kSamples;
        for (size_t k = 0; k < sweepSeconds.size(); ++k) {
            r.feed.push_back(sweepSeconds[k] > 0 ? samples / sweepSeconds[k] * 1e-6 : 0);
            r.feedCpu.push_back(sweepCpu[k] > 0 ? samples / sweepCpu[k] * 1e-6 : 0);
        }
        for (const std::vector<double>& f : sweepFrames)
            r.frameP95.push_back(percentile95(f));
        r.still = still;
        r.frameMean = frames ? frameSeconds * 1e3 / frames : 0;
        r.frameWorst = worst * 1e3;
        r.stall = stalledSweeps ? stallTotal / stalledSweeps * 1e3 : 0;
        state.counters["feed_Msamples_per_s"] = spread(r.feed).mid;
        state.counters["frames"] = double(frames);
        state.counters["frame_ms_mean"] = r.frameMean;
        state.counters["frame_ms_p95"] = spread(r.frameP95).mid;
        state.counters["frame_ms_worst"] = r.frameWorst;
        state.counters["still_frame_ms"] = spread(r.still).mid;
        state.counters["grey_stall_ms_per_sweep"] = r.stall;
        state.counters["grey_stall_in_slices"] = r.stall * 1e-3 / kCoreSlice;
        for (int s = 0; s < kTraces; ++s)
            TraceCache::SlotTable()[s + 1].buffer = nullptr;
    }
}
// {grey, frames, samples, pace}: at full speed the baseline of frames painted whole from cold
// samples, then the screen's frames from written and from cold samples; at the fastest
// board's pace frames painted whole and the screen's; then greying at full speed.
BENCHMARK(BM_SweepWhilePainting)
    ->ArgNames({"grey", "screen", "written", "board_pace"})
    ->Args({0, Whole, Cold, Full})
    ->Args({0, Screen, Written, Full})
    ->Args({0, Screen, Cold, Full})
    ->Args({0, Whole, Written, Board})
    ->Args({0, Screen, Written, Board})
    ->Args({1, Screen, Written, Full})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

std::string line(const char* name, const RunFigures& r)
{
    if (!r.ran)
        return std::string();
    const Spread f = spread(r.feed), c = spread(r.feedCpu), p = spread(r.frameP95), s = spread(r.still);
    char text[600];
    std::snprintf(text, sizeof text,
                  "  %s: feed %.1f M samples/s (min %.1f, max %.1f; core thread CPU %.1f, min %.1f, max %.1f); GUI "
                  "frame while fed, 95th percentile %.1f ms (min %.1f, max %.1f; mean %.1f, worst %.1f); finished "
                  "traces alone %.1f ms (min %.1f, max %.1f); grey wait %.1f ms per sweep\n",
                  name, f.mid, f.lo, f.hi, c.mid, c.lo, c.hi, p.mid, p.lo, p.hi, r.frameMean, r.frameWorst, s.mid,
                  s.lo, s.hi, r.stall);
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TraceColor::create(1.0);
    VectorItem::setScreenWidth(1920);
    RunBenchmarksWithTempOut(argc, argv, "display-slots-bench.json");
    TraceColor::destroy();
    // The least work in the same run.
    const std::vector<std::vector<float>> buffers = makeSamples();
    std::vector<double> base;
    for (int r = 0; r < 3; ++r)
        base.push_back(ColumnReductionSeconds(buffers, 960));
    const Spread b = spread(base);
    const double samples = double(kTraces) * kSamples;
    // Every frame under 16 ms is the goal; each sweep's 95th percentile stands for it, as on a
    // shared machine a single frame can lose its core to another process for longer than the
    // goal, and the median of the 3 sweeps is set against it. The worst frame is shown beside.
    const RunFigures& after = gRuns[0][Screen][Written][Full];
    const RunFigures& paced = gRuns[0][Screen][Written][Board];
    const bool feedMet = after.ran && spread(after.feed).mid >= 200;
    const bool frameMet = paced.ran && spread(paced.frameP95).mid < 16;
    std::string text = "display feed and GUI frames, 32 traces x 500,000 samples:\n";
    text += line("full speed, frames whole, samples cold (the baseline)", gRuns[0][Whole][Cold][Full]);
    text += line("full speed, screen frames, samples written before their append", after);
    text += line("full speed, screen frames, samples cold", gRuns[0][Screen][Cold][Full]);
    text += line("board pace (13 M samples/s), frames whole, samples written", gRuns[0][Whole][Written][Board]);
    text += line("board pace (13 M samples/s), screen frames, samples written", paced);
    text += line("full speed, screen frames, samples written, greying", gRuns[1][Screen][Written][Full]);
    char tail[400];
    std::snprintf(tail, sizeof tail,
                  "  one min/max pass per pixel column: %.1f M samples/s (%.1f / %.1f / %.1f ms per sweep)\n"
                  "  goals: feed >= 200 M samples/s (median, full speed, written samples): %s; GUI frame < 16 ms "
                  "(median 95th percentile, screen frames at the board's pace): %s\n",
                  samples / (b.mid > 0 ? b.mid : 1) * 1e-6, b.lo * 1e3, b.mid * 1e3, b.hi * 1e3,
                  feedMet ? "met" : "missed", frameMet ? "met" : "missed");
    text += tail;
    std::fputs(text.c_str(), stdout);
    if (FILE* f = std::fopen(QDir::temp().filePath(QStringLiteral("DisplayBench.txt")).toLocal8Bit().constData(), "w")) {
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
    if (!feedMet || !frameMet)
        gFailed = true;
    if (gFailed) {
        std::fprintf(stderr, "display bench failed: a slot missed samples, the GUI painted no frame or one over 1 s, "
                             "the screen painted without its picture, or a goal was missed\n");
        return 1;
    }
    return 0;
}
