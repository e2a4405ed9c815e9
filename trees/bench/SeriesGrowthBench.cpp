// One data file grown to 500 series the way a day's recording grows it: each series gets its
// recording-tree records and its amplifier states, its side files are brought to the disk
// before its board would start (the series start), then its first sweep is stored and handed to
// the bundle (the first-sweep gap), more sweeps follow and the series is pushed to the disk at
// its end. The series start and the first-sweep gap of the last series must stay within 20 % of
// the first ones, measured in the same run: each side is the mean of the middle half of a window
// of 25 series (series 1-25 against 476-500), which neither a rare stall nor the steps in which
// a shared disk answers a push decide; each figure min/median/max of three files grown in turn.
// The run fails when the goal is missed. The thread's processor time of the same steps is shown
// beside them: the disk's waits hide how the work itself grows. The files lie under the system's temporary folder.
#include "trees/AmpTree.h"
#include "trees/Bundle.h"
#include "trees/PulsTree.h"
#include "base/ArrayPrims.h"

#include "settings/Settings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

constexpr int kSeries = 500;
constexpr int kWindow = 25;
constexpr int kSweepsPerSeries = 3;
constexpr int kTraces = 4;
constexpr int kSamples = 2000;
constexpr int kAmplifiers = 2;
constexpr double kGoal = 1.2;

struct RunFigures {
    double startFirst = 0, startLast = 0, sweepFirst = 0, sweepLast = 0;   // ms on the clock
    // ms of the thread's own processor time: the work without the waits for the disk.
    double startCpuFirst = 0, startCpuLast = 0, sweepCpuFirst = 0, sweepCpuLast = 0;
};
std::vector<RunFigures> g_runs;
bool g_failed = false;

[[noreturn]] void Fail(benchmark::State& state, const char* why)
{
    state.SkipWithError(why);
    std::fprintf(stderr, "SeriesGrowthBench: %s\n", why);
    std::exit(1);
}

void Prepare()
{
    Settings::values().maxSamplePoints = 1 << 20;
    Settings::values().maxFileBytes = int64_t(1) << 40;
    Settings::values().shownTraces = 8;
    Settings::values().notebookStore = false;
    ScratchBufferFree();
    ScratchBufferAlloc(1 << 20);
    Bundle::links().note = Bundle::links().error = Bundle::links().critical = [](const QString&) {};
}

double ThreadMs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

// The mean of the middle half of the values.
double MiddleMean(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t from = v.size() / 4, to = v.size() - v.size() / 4;
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += v[i];
    return to > from ? sum / double(to - from) : 0.0;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0.0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

// The series' records as the acquisition makes them before its board starts.
TreeNode NewSeries()
{
    TreeNode series = PulsTree::NewSeries(PulsTree::LastGroup(), true);
    if (!series)
        return nullptr;
    Puls::SeriesRec* s = Puls::series(series);
    s->AmplStateSeries = AmpBndl::NewSeries(true, kAmplifiers);
    if (TreeNode amp = AmpBndl::FindSeries(s->AmplStateSeries)) {
        for (int32_t k = 1; k <= Tree::childCount(amp); ++k) {
            Amp::StateRec* st = Amp::state(Tree::childNode(amp, k));
            for (int i = 0; i < Amp::kAmplBlockSize; ++i)
                st->AmplBlock[i] = uint8_t(i * 7 + k);
            st->LockIn.Values[0] = 1e-3 * k;
        }
    }
    return series;
}

TreeNode StoreSweep(TreeNode series, std::vector<float>& samples)
{
    TreeNode sweep = PulsTree::NewSweep(series, 0);
    if (!sweep)
        return nullptr;
    for (int i = 0; i < kTraces; ++i) {
        TreeNode t = PulsTree::NewTrace(sweep, 0);
        Puls::TraceRec* r = Puls::trace(t);
        r->DataFormat = 0;
        r->DataFactor = r->ScaleFactor = 1.0;
        r->AmplifierIndex = uint8_t(1 + i % kAmplifiers);
        r->SampleBuffer = samples.data();
        r->BufferBytes = int32_t(samples.size() * 4);
        r->LoadedPoints = r->DataPoints = kSamples;
        if (!PulsTree::StoreTrace(t, false))
            return nullptr;
        r->SampleBuffer = nullptr;
        r->BufferBytes = 0;
    }
    Bundle::AppendSweep(Tree::parentNode(series), series, sweep, false);
    return sweep;
}

void BM_FileOf500Series(benchmark::State& state)
{
    Prepare();
    std::vector<float> samples(kSamples);
    for (int k = 0; k < kSamples; ++k)
        samples[size_t(k)] = float(k % 2000 - 1000);
    for (auto _ : state) {
        QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/qg-series-growth-XXXXXX"));
        Bundle bundle(nullptr);
        if (!dir.isValid() || !bundle.createFile(dir.filePath("grown.dat")))
            Fail(state, "cannot create the bundle");
        std::vector<double> start, sweep, startCpu, sweepCpu;
        QElapsedTimer clock;
        for (int s = 1; s <= kSeries; ++s) {
            clock.start();
            double cpu = ThreadMs();
            TreeNode series = NewSeries();
            if (!series)
                Fail(state, "no series");
            Bundle::PrepareSeries(Tree::parentNode(series), series);
            start.push_back(double(clock.nsecsElapsed()) * 1e-6);
            startCpu.push_back(ThreadMs() - cpu);
            clock.start();
            cpu = ThreadMs();
            if (!StoreSweep(series, samples))
                Fail(state, "store failed");
            sweep.push_back(double(clock.nsecsElapsed()) * 1e-6);
            sweepCpu.push_back(ThreadMs() - cpu);
            for (int w = 1; w < kSweepsPerSeries; ++w)
                if (!StoreSweep(series, samples))
                    Fail(state, "store failed");
            Bundle::SyncSeries();
            if (!Tree::isStored(series))
                Fail(state, "series not stored");
        }
        bundle.close();
        auto window = [](const std::vector<double>& v, size_t from) {
            return MiddleMean(std::vector<double>(v.begin() + long(from), v.begin() + long(from + kWindow)));
        };
        RunFigures f;
        f.startFirst = window(start, 0);
        f.startLast = window(start, kSeries - kWindow);
        f.sweepFirst = window(sweep, 0);
        f.sweepLast = window(sweep, kSeries - kWindow);
        f.startCpuFirst = window(startCpu, 0);
        f.startCpuLast = window(startCpu, kSeries - kWindow);
        f.sweepCpuFirst = window(sweepCpu, 0);
        f.sweepCpuLast = window(sweepCpu, kSeries - kWindow);
        g_runs.push_back(f);
        state.counters["start_1_ms"] = f.startFirst;
        state.counters["start_500_ms"] = f.startLast;
        state.counters["sweep1_1_ms"] = f.sweepFirst;
        state.counters["sweep1_500_ms"] = f.sweepLast;
    }
    ScratchBufferFree();
}
BENCHMARK(BM_FileOf500Series)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void Report(const char* what, double RunFigures::*first, double RunFigures::*last, bool goal)
{
    std::vector<double> a, b;
    for (const RunFigures& f : g_runs) {
        a.push_back(f.*first);
        b.push_back(f.*last);
    }
    const double ma = Median(a), mb = Median(b);
    const bool ok = !a.empty() && mb <= kGoal * ma;
    if (goal)
        g_failed = g_failed || !ok;
    std::printf("%-17s series 1-25: %.3f / %.3f / %.3f ms   series 476-500: %.3f / %.3f / %.3f ms   ratio %.2f  %s\n",
                what, *std::min_element(a.begin(), a.end()), ma, *std::max_element(a.begin(), a.end()),
                *std::min_element(b.begin(), b.end()), mb, *std::max_element(b.begin(), b.end()),
                ma > 0 ? mb / ma : 0.0, !goal ? "(shown)" : ok ? "ok" : "MISSED (goal 1.20)");
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_runs.empty()) {
        std::printf("SeriesGrowthBench: no run\n");
        return 1;
    }
    std::printf("min / median / max of %d files of %d series:\n", int(g_runs.size()), kSeries);
    Report("series start", &RunFigures::startFirst, &RunFigures::startLast, true);
    Report("first sweep", &RunFigures::sweepFirst, &RunFigures::sweepLast, true);
    Report("series start cpu", &RunFigures::startCpuFirst, &RunFigures::startCpuLast, false);
    Report("first sweep cpu", &RunFigures::sweepCpuFirst, &RunFigures::sweepCpuLast, false);
    return g_failed ? 1 : 0;
}
