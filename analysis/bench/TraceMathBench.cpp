// Computed traces of 10^6 points (an arithmetic expression, an integral and a quoted equation),
// and the running average of 4 traces of 100,000 points per sweep with the mean stored over the
// earlier repetition in a data file.
#include "analysis/TraceBuffer.h"
#include "analysis/TraceMath.h"
#include "analysis/equations/EquationVariables.h"
#include "base/ArrayPrims.h"
#include "settings/Settings.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/Tree.h"

#include <QtCore/QTemporaryFile>
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// Every trace of the data set and the sample limit set in Compute use this length.
constexpr int32_t kPoints = 1000000;

// Element 0 stays empty so that trace numbers 1 to 7 index the arrays directly. The samples form a
// sawtooth with a period of 1000 points: trace 2 at point 1500 holds 2 * 0.001 * 500 = 1.0.
struct Sweep {
    Puls::TraceRec rec[8];
    std::vector<float> data[8];
    Sweep()
    {
        // Clearing has to come before the loop, which sets just two fields per record and relies
        // on the rest being zero.
        std::memset(rec, 0, sizeof rec);
        for (int t = 1; t < 8; ++t) {
            data[t].resize(kPoints);
            for (int32_t k = 0; k < kPoints; ++k)
                data[t][size_t(k)] = float(t) * 0.001f * float(k % 1000);
            rec[t].XInterval = 1e-5;
            rec[t].DataPoints = kPoints;
        }
    }
};
// Built on the first call and shared by the three computed-trace benchmarks, so a result written
// into a trace is still there for the next one.
Sweep& TheSweep()
{
    static Sweep s;
    return s;
}

bool Accessor(int32_t trace, void*, void** record, const float** samples, int32_t* count, char*, int32_t)
{
    Sweep& s = TheSweep();
    if (trace < 1 || trace > 7)
        return false;
    *record = &s.rec[trace];
    *samples = s.data[trace].data();
    // The count goes in as a request and comes out as the answer: 0 or more than a trace holds
    // becomes the full length, a smaller request stays.
    if (*count == 0 || *count > kPoints)
        *count = kPoints;
    return true;
}

void Compute(benchmark::State& state, const char* text)
{
    Settings::values().maxSamplePoints = kPoints;
    EquationFunctions::InstallResolver();
    TraceMath::Reset();
    char buffer[128] = {};
    // At most 127 characters are copied into a zeroed array of 128, so the text stays terminated
    // even when it is cut.
    std::strncpy(buffer, text, 127);
    char err[128] = {};
    for (auto _ : state) {
        if (!TraceMath::Compute(buffer, 127, &Accessor, 7, &TheSweep(), true, err, 127))
            state.SkipWithError(err);
        benchmark::DoNotOptimize(TheSweep().data[7][kPoints - 1]);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPoints);
}

void BM_Arithmetic(benchmark::State& state) { Compute(state, "T1+T2*T3"); }
void BM_Integral(benchmark::State& state) { Compute(state, "I1"); }
void BM_QuotedEquation(benchmark::State& state) { Compute(state, "\"exp(-x/1m)*y\""); }
BENCHMARK(BM_Arithmetic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Integral)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuotedEquation)->Unit(benchmark::kMillisecond);

// One repetition: 4 traces of 100,000 points folded into the mean and stored over the trace's
// stored samples.
void BM_RunningAverageWithReplaceStore(benchmark::State& state)
{
    constexpr int32_t n = 100000;
    Settings::Values& v = Settings::values();
    v.maxSamplePoints = n;
    v.maxFileBytes = int64_t(1) << 40;
    ScratchBufferAlloc(int64_t(16) * n);
    // Declared before the tree and closed by its destructor after the tree is deleted, so the tree
    // has its file for its whole life.
    QTemporaryFile file;
    file.open();
    file.write(QByteArray(256, '\0'));
    auto* tree = new PulsTree("Pul", nullptr);
    tree->newFile(&file);
    TreeNode series = PulsTree::NewSeries(PulsTree::LastGroup(), true);
    TreeNode sweep = PulsTree::NewSweep(series, 0);
    std::vector<std::vector<float>> samples(4, std::vector<float>(n));
    for (int k = 0; k < 4; ++k) {
        TreeNode t = PulsTree::NewTrace(sweep, 0);
        Puls::TraceRec* r = Puls::trace(t);
        r->DataFormat = 2;
        r->DataFactor = r->ScaleFactor = 1.0;
        r->XInterval = 1e-5;
        // The record borrows the vector's memory. Neither the outer nor the inner vectors are
        // resized later, so the pointer stays valid until the tree is deleted.
        r->SampleBuffer = samples[size_t(k)].data();
        r->BufferBytes = n * 4;
        r->LoadedPoints = r->DataPoints = n;
        PulsTree::StoreTrace(t, false);
    }
    TraceBuffer::InitModule();
    TraceBuffer::StartAverage(1 << 30, 4, false);
    float level = 0;
    for (auto _ : state) {
        // A new constant per repetition, 1, then 2, then 3. Filling the 4 * 100,000 samples is
        // part of the measured time.
        level += 1;
        for (auto& s : samples)
            std::fill(s.begin(), s.end(), level);
        TraceBuffer::AverageSweep(sweep, false);
        for (int k = 1; k <= 4; ++k)
            PulsTree::StoreTrace(Tree::childNode(sweep, k), true);
    }
    delete tree;
}
BENCHMARK(BM_RunningAverageWithReplaceStore)->Unit(benchmark::kMillisecond);

}  // namespace
