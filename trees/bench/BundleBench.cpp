// Recording into a bundle: 10,000 sweeps of 8 traces x 10,000 int16 samples appended the way the
// acquisition does (samples stored, sweep handed to the bundle's side files), then closed and
// packed; against one plain sequential write of the same bytes in sweep-sized blocks.
#include "trees/Bundle.h"
#include "trees/PulsTree.h"
#include "base/ArrayPrims.h"

#include "settings/Settings.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int kSweeps = 10000;
constexpr int kTraces = 8;
constexpr int kSamples = 10000;
constexpr int kSweepsPerSeries = 100;
constexpr int64_t kBytes = int64_t(kSweeps) * kTraces * kSamples * 2;

void BM_BundleAppendAndPack(benchmark::State& state)
{
    Settings::values().maxSamplePoints = 1 << 20;
    Settings::values().maxFileBytes = int64_t(1) << 40;
    Settings::values().shownTraces = 8;
    Settings::values().notebookStore = false;
    ScratchBufferFree();
    ScratchBufferAlloc(1 << 20);
    Bundle::links().note = Bundle::links().error = Bundle::links().critical = [](const QString&) {};
    std::vector<float> samples(kSamples);
    for (int k = 0; k < kSamples; ++k)
        samples[size_t(k)] = float(k % 2000 - 1000);
    for (auto _ : state) {
        QTemporaryDir dir(QStringLiteral("/work/build-bundle16-bench/bench-XXXXXX"));
        Bundle bundle(nullptr);
        const QString path = dir.filePath("bench.dat");
        if (!bundle.createFile(path)) {
            state.SkipWithError("cannot create the bundle");
            return;
        }
        TreeNode series = nullptr;
        for (int w = 0; w < kSweeps; ++w) {
            if (w % kSweepsPerSeries == 0)
                series = PulsTree::NewSeries(PulsTree::LastGroup(), true);
            TreeNode sweep = PulsTree::NewSweep(series, 0);
            for (int i = 0; i < kTraces; ++i) {
                TreeNode t = PulsTree::NewTrace(sweep, 0);
                Puls::TraceRec* r = Puls::trace(t);
                r->DataFormat = 0;
                r->DataFactor = r->ScaleFactor = 1.0;
                r->SampleBuffer = samples.data();
                r->BufferBytes = int32_t(samples.size() * 4);
                r->LoadedPoints = r->DataPoints = kSamples;
                if (!PulsTree::StoreTrace(t, false)) {
                    state.SkipWithError("store failed");
                    return;
                }
                r->SampleBuffer = nullptr;
            }
            Bundle::AppendSweep(Tree::parentNode(series), series, sweep, false);
        }
        bundle.close();
        if (QFile(path).size() < kBytes)
            state.SkipWithError("bundle too short");
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
    ScratchBufferFree();
}
BENCHMARK(BM_BundleAppendAndPack)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainSequentialWrite(benchmark::State& state)
{
    std::vector<int16_t> block(size_t(kTraces) * kSamples);
    for (size_t k = 0; k < block.size(); ++k)
        block[k] = int16_t(k % 2000 - 1000);
    for (auto _ : state) {
        QTemporaryDir dir(QStringLiteral("/work/build-bundle16-bench/bench-XXXXXX"));
        QFile out(dir.filePath("plain.bin"));
        if (!out.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot create the file");
            return;
        }
        const qint64 n = qint64(block.size() * 2);
        for (int w = 0; w < kSweeps; ++w)
            if (out.write(reinterpret_cast<const char*>(block.data()), n) != n) {
                state.SkipWithError("write failed");
                return;
            }
        out.close();
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_PlainSequentialWrite)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
