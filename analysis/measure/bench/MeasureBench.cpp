// The online analysis of one sweep of 100,000 points by a method of 20 functions (the
// evaluation the program runs after every sweep, with the analysis routines in its links),
// against the core's 10 ms slice; six functions that find their bounds themselves against the
// same six between fixed cursors; and the spectrum of 10^7 samples with the smallest and the
// largest spectrum buffer, with the process's peak memory after each. Figures go to the
// system's temporary folder. After the registered benchmarks, the goals are measured again,
// three runs each (min / median / max), written to MeasureBenchGoals.txt there, and the exit
// code is 1 when a median misses: the 20 functions within the 10 ms slice (with two of them
// finding their bounds and without), the six finding their bounds within 1 ms (the six between
// cursors are shown beside them). Every evaluation sees a sweep whose samples changed since the last one,
// as after a real sweep.
#include "acquisition/AnalysisStore.h"
#include "acquisition/StimLinks.h"
#include "analysis/measure/AnalysisUtil.h"
#include "analysis/measure/Spectrum.h"
#include "base/ArrayPrims.h"
#include "cmake/BenchRun.h"
#include "settings/Settings.h"
#include "trees/OnlRecords.h"
#include "trees/OnlTree.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/StimRecords.h"
#include "trees/StimTree.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryFile>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kPoints = 100000;
constexpr int kBefore = 10000, kAfter = 10000;
constexpr double kInterval = 1e-5;

struct Sweep {
    QTemporaryFile file;
    std::unique_ptr<StimTree> stim;
    std::unique_ptr<PulsTree> pul;
    std::unique_ptr<OnlTree> onl;
    TreeNode seq = nullptr, sweep = nullptr, method = nullptr, six = nullptr;
    std::vector<float> samples;

    Sweep()
    {
        Settings::Values& v = Settings::values();
        v.onlineResults = 32;
        v.maxStimPoints = kPoints + 16;
        ScratchBufferAlloc(int64_t(kPoints) * 16);
        StimLinks::procs().writeLine = [](const char*) {};
        StimLinks::procs().writeError = [](const char*) {};

        stim.reset(new StimTree("Stim"));
        TreeNode root = stim->newNode(nullptr);
        seq = stim->newNode(root);
        stim->initSequence(seq, "Bench");
        Stim::seqRec(seq)->sampleInterval = kInterval;
        TreeNode ch = stim->newChannel(seq);
        Stim::ChannelRec* c = Stim::chanRec(ch);
        c->adMode = Stim::AnalogInput;
        c->daMode = Stim::AnalogOutput;
        c->write = true;
        const int lengths[] = {kBefore, kPoints - kBefore - kAfter, kAfter};
        for (int k = 0; k < 3; ++k) {
            TreeNode seg = stim->newSegment(ch);
            Stim::SegmentRec* s = Stim::segRec(seg);
            s->segClass = Stim::Constant;
            s->voltage = k == 1 ? 0.5 : 0;
            s->duration = lengths[k] * kInterval;
            s->storeKind = 1;
        }

        // An action potential on a noisy baseline.
        samples.resize(kPoints);
        uint32_t state = 7;
        for (int i = 0; i < kPoints; ++i) {
            state = state * 1664525u + 1013904223u;
            const double s = i - 30000.0;
            const double ap = s <= 0 ? std::exp(-std::pow(s / 1500, 2)) : std::exp(-s / 3000) - 0.1 * (s / 6000) * std::exp(1 - s / 6000);
            samples[size_t(i)] = float(-0.07 + 0.1 * ap + 1e-4 * (double(state >> 8) / double(1u << 24) - 0.5));
        }
        file.open();
        file.write(QByteArray(256, '\0'));
        pul.reset(new PulsTree("Pul", nullptr));
        pul->newFile(&file);
        TreeNode series = PulsTree::NewSeries(PulsTree::LastGroup(), true);
        sweep = PulsTree::NewSweep(series, 0);
        Puls::sweep(sweep)->SweepCount = 1;
        TreeNode trace = PulsTree::NewTrace(sweep, 0);
        Puls::TraceRec* t = Puls::trace(trace);
        t->TraceSlot = 1;
        t->TraceInt1 = Tree::nodeIndex(ch);
        t->SourceChannel = Tree::nodeIndex(ch);
        t->XInterval = kInterval;
        t->SampleBuffer = samples.data();
        t->LoadedPoints = t->DataPoints = kPoints;
        t->LoadedFirst = 0;

        onl.reset(new OnlTree("Onl"));
        TreeNode top = onl->newNode(nullptr);
        // Six functions that may find their bounds themselves: the extremes, their times and
        // the peak of either sign.
        six = onl->newNode(top);
        for (int code : {7, 8, 9, 14, 75, 76}) {
            Onl::FunctionRec* r = Onl::functionRec(onl->newFunction(six, code));
            r->traceSlot = 1;
            r->leftOperand = 1;
            r->ySegOffset = 1;
            r->xSegOffset = 1;
            r->leftCursor = 0;
            r->rightCursor = 1;
            r->noFit = 1;
        }
        method = onl->newNode(top);
        // 20 functions: raw and fitted extremes, auto bounds, means, charges, crossings and
        // the kinetics.
        const int codes[] = {7, 8, 9, 14, 75, 76, 10, 11, 12, 15, 16, 77, 99, 8, 76, 85, 86, 89, 92, 95};
        int k = 0;
        for (int code : codes) {
            Onl::FunctionRec* r = Onl::functionRec(onl->newFunction(method, code));
            r->traceSlot = 1;
            r->leftOperand = 1;
            r->rightOperand = 0;
            r->ySegOffset = 1;
            r->xSegOffset = 1;
            r->cursorKind = 0;
            r->leftCursor = 0;
            r->rightCursor = 1;
            r->constant = code >= 89 ? 0.2 : -0.02;
            r->noFit = k < 6 ? 0 : 1;
            r->toNotebook = true;
            ++k;
        }
        AnalysisStore::InitModule();
        AnalysisStore::SetCurrentMethod(method);
        AnalysisStore::ResetModule();
        AnalysisUtil::FillAnalysisLinks();
    }
};

// Argument 1: two of the functions find their bounds automatically (the smoothing of the
// whole segment dominates); 0: the same functions between fixed cursors.
Sweep& TheSweep();

void MethodOfTwentyFunctions(benchmark::State& state)
{
    Sweep& s = TheSweep();
    AnalysisStore::SetCurrentMethod(s.method);
    for (int n = 14; n <= 15; ++n)
        Onl::functionRec(AnalysisStore::MethodFunction(n))->baselineMode = state.range(0) ? 2 : 0;
    for (auto _ : state) {
        AnalysisStore::EvaluateAll(s.sweep, s.seq);
        benchmark::DoNotOptimize(AnalysisStore::AnalysisValue(20));
    }
    state.counters["slice_ms"] = 10;
    int nan = 0;
    for (int n = 1; n <= 20; ++n)
        nan += std::isnan(AnalysisStore::AnalysisValue(n)) ? 1 : 0;
    state.counters["nan_results"] = nan;
}
BENCHMARK(MethodOfTwentyFunctions)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

Sweep& TheSweep()
{
    static Sweep s;
    return s;
}

// One evaluation of the current method, in ms, on samples changed a little before it.
double Evaluation()
{
    Sweep& s = TheSweep();
    static uint32_t turn = 0;
    float& changed = s.samples[size_t(kBefore + (turn++ * 7919u) % (kPoints - kBefore - kAfter))];
    changed = std::nextafter(changed, 1.0f);
    const auto t0 = std::chrono::steady_clock::now();
    AnalysisStore::EvaluateAll(s.sweep, s.seq);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

struct Figures {
    double min, median, max;
};

// Three runs, each the median of kEvaluations warm evaluations (the first evaluation of a
// method designs its filter and fills the caches, which a recording pays once, not per sweep).
constexpr int kEvaluations = 50;

Figures ThreeRuns(TreeNode method, const std::function<void(bool)>& bounds)
{
    AnalysisStore::SetCurrentMethod(method);
    bounds(true);
    Evaluation();
    std::vector<double> runs;
    for (int run = 0; run < 3; ++run) {
        std::vector<double> ms;
        for (int k = 0; k < kEvaluations; ++k) {
            bounds(true);
            ms.push_back(Evaluation());
        }
        std::nth_element(ms.begin(), ms.begin() + kEvaluations / 2, ms.end());
        runs.push_back(ms[kEvaluations / 2]);
    }
    std::sort(runs.begin(), runs.end());
    return {runs[0], runs[1], runs[2]};
}

int CheckGoals()
{
    Sweep& s = TheSweep();
    const auto twenty = [&](bool autoBounds) {
        return [&s, autoBounds](bool) {
            for (int n = 14; n <= 15; ++n)
                Onl::functionRec(Tree::childNode(s.method, n))->baselineMode = autoBounds ? 2 : 0;
        };
    };
    const auto sixOf = [&](bool autoBounds) {
        return [&s, autoBounds](bool) {
            for (int n = 1; n <= Tree::childCount(s.six); ++n)
                Onl::functionRec(Tree::childNode(s.six, n))->baselineMode = autoBounds ? 2 : 0;
        };
    };
    const Figures fixed20 = ThreeRuns(s.method, twenty(false));
    const Figures auto20 = ThreeRuns(s.method, twenty(true));
    const Figures fixed6 = ThreeRuns(s.six, sixOf(false));
    const Figures auto6 = ThreeRuns(s.six, sixOf(true));
    constexpr double kSlice = 10, kSix = 1;
    const double ratio = auto6.median / std::max(fixed6.median, 1e-6);
    const bool slice = fixed20.median <= kSlice && auto20.median <= kSlice;
    const bool six = auto6.median <= kSix;
    const QString text = QString::asprintf(
        "20 functions, fixed cursors:        %.2f / %.2f / %.2f ms (slice %.0f ms)\n"
        "20 functions, two finding bounds:   %.2f / %.2f / %.2f ms (slice %.0f ms) %s\n"
        "6 functions, fixed cursors:         %.3f / %.3f / %.3f ms\n"
        "6 functions, finding their bounds:  %.3f / %.3f / %.3f ms (goal <= %.0f ms), median %.1f times the fixed %s\n",
        fixed20.min, fixed20.median, fixed20.max, kSlice, auto20.min, auto20.median, auto20.max, kSlice,
        slice ? "PASS" : "FAIL", fixed6.min, fixed6.median, fixed6.max, auto6.min, auto6.median, auto6.max, kSix,
        ratio, six ? "PASS" : "FAIL");
    std::fputs(text.toUtf8().constData(), stdout);
    QFile file(QDir::temp().filePath("MeasureBenchGoals.txt"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(text.toUtf8());
    return slice && six ? 0 : 1;
}

void SpectrumOfTenMillion(benchmark::State& state)
{
    static std::vector<float> y;
    if (y.empty()) {
        y.resize(10000000);
        for (size_t i = 0; i < y.size(); ++i)
            y[i] = float(std::sin(0.01 * double(i)) + 0.001 * double(i % 97));
    }
    Settings::values().maxFFTSamples = int32_t(state.range(0));
    std::vector<double> out(size_t(state.range(0)) + 1);
    int32_t points = 0;
    for (auto _ : state)
        points = Spectrum::LogPower(out.data(), y.data(), int32_t(y.size()), 1e-5, false);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["points"] = points;
    state.counters["peak_MiB"] = double(usage.ru_maxrss) / 1024;
}
BENCHMARK(SpectrumOfTenMillion)->Arg(1024)->Arg(262144)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    RunBenchmarksWithTempOut(argc, argv, "MeasureBench.json");
    return CheckGoals();
}
