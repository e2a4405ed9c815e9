// Recording into a bundle: 10,000 sweeps of 8 traces x 10,000 int16 samples appended the way the
// acquisition does (samples stored, sweep handed to the bundle's side files, the files pushed to
// the disk at each series' end), then closed and packed; against one plain sequential write of
// the same bytes in sweep-sized blocks. A third benchmark times only the push to the disk at the
// end of a series of 100 sweeps (16 MB), the cost the durability adds per series. The bundle
// pushes its files to the disk at each series' end, so the fair baseline is the plain write
// that does the same: synced after every series' worth of blocks and once more when closed.
// The files lie under the system's temporary folder.
#include "trees/Bundle.h"
#include "trees/DiskSync.h"
#include "trees/PulsTree.h"
#include "base/ArrayPrims.h"

#include "settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kSweeps = 10000;
constexpr int kTraces = 8;
constexpr int kSamples = 10000;
constexpr int kSweepsPerSeries = 100;
constexpr int64_t kBytes = int64_t(kSweeps) * kTraces * kSamples * 2;

QString Scratch() { return QDir::tempPath() + QStringLiteral("/qg-bundle-bench-XXXXXX"); }

// A benchmark that cannot do its work fails the run.
[[noreturn]] void Fail(benchmark::State& state, const char* why)
{
    state.SkipWithError(why);
    std::fprintf(stderr, "BundleBench: %s\n", why);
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

// Stores one sweep of kTraces traces and hands it to the bundle.
bool RecordSweep(TreeNode series, std::vector<float>& samples)
{
    TreeNode sweep = PulsTree::NewSweep(series, 0);
    for (int i = 0; i < kTraces; ++i) {
        TreeNode t = PulsTree::NewTrace(sweep, 0);
        Puls::TraceRec* r = Puls::trace(t);
        r->DataFormat = 0;
        r->DataFactor = r->ScaleFactor = 1.0;
        r->SampleBuffer = samples.data();
        r->BufferBytes = int32_t(samples.size() * 4);
        r->LoadedPoints = r->DataPoints = kSamples;
        if (!PulsTree::StoreTrace(t, false))
            return false;
        r->SampleBuffer = nullptr;
    }
    Bundle::AppendSweep(Tree::parentNode(series), series, sweep, false);
    return true;
}

std::vector<float> Samples()
{
    std::vector<float> samples(kSamples);
    for (int k = 0; k < kSamples; ++k)
        samples[size_t(k)] = float(k % 2000 - 1000);
    return samples;
}

void BM_BundleAppendAndPack(benchmark::State& state)
{
    Prepare();
    std::vector<float> samples = Samples();
    for (auto _ : state) {
        QTemporaryDir dir(Scratch());
        Bundle bundle(nullptr);
        const QString path = dir.filePath("bench.dat");
        if (!bundle.createFile(path))
            Fail(state, "cannot create the bundle");
        TreeNode series = nullptr;
        for (int w = 0; w < kSweeps; ++w) {
            if (w % kSweepsPerSeries == 0)
                series = PulsTree::NewSeries(PulsTree::LastGroup(), true);
            if (!RecordSweep(series, samples))
                Fail(state, "store failed");
        }
        bundle.close();
        if (QFile(path).size() < kBytes)
            Fail(state, "bundle too short");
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
        QTemporaryDir dir(Scratch());
        QFile out(dir.filePath("plain.bin"));
        if (!out.open(QIODevice::WriteOnly))
            Fail(state, "cannot create the file");
        const qint64 n = qint64(block.size() * 2);
        for (int w = 0; w < kSweeps; ++w)
            if (out.write(reinterpret_cast<const char*>(block.data()), n) != n)
                Fail(state, "write failed");
        out.close();
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_PlainSequentialWrite)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainSequentialWriteSynced(benchmark::State& state)
{
    std::vector<int16_t> block(size_t(kTraces) * kSamples);
    for (size_t k = 0; k < block.size(); ++k)
        block[k] = int16_t(k % 2000 - 1000);
    for (auto _ : state) {
        QTemporaryDir dir(Scratch());
        QFile out(dir.filePath("plain.bin"));
        if (!out.open(QIODevice::WriteOnly))
            Fail(state, "cannot create the file");
        const qint64 n = qint64(block.size() * 2);
        for (int w = 0; w < kSweeps; ++w) {
            if (out.write(reinterpret_cast<const char*>(block.data()), n) != n)
                Fail(state, "write failed");
            if ((w + 1) % kSweepsPerSeries == 0 && !DiskSync::file(&out))
                Fail(state, "sync failed");
        }
        if (!DiskSync::file(&out))
            Fail(state, "sync failed");
        out.close();
        if (!DiskSync::folder(dir.path()))
            Fail(state, "folder sync failed");
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_PlainSequentialWriteSynced)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// One iteration: a series of kSweepsPerSeries sweeps is recorded untimed, then the data file and
// its side files are pushed to the disk, timed: the flush cost per series.
void BM_SeriesEndFlush(benchmark::State& state)
{
    Prepare();
    std::vector<float> samples = Samples();
    QTemporaryDir dir(Scratch());
    Bundle bundle(nullptr);
    if (!bundle.createFile(dir.filePath("flush.dat")))
        Fail(state, "cannot create the bundle");
    for (auto _ : state) {
        state.PauseTiming();
        TreeNode series = PulsTree::NewSeries(PulsTree::LastGroup(), true);
        for (int w = 0; w < kSweepsPerSeries; ++w)
            if (!RecordSweep(series, samples))
                Fail(state, "store failed");
        state.ResumeTiming();
        if (!bundle.syncFiles())
            Fail(state, "flush failed");
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kSweepsPerSeries) * kTraces * kSamples * 2);
    bundle.close();
    ScratchBufferFree();
}
BENCHMARK(BM_SeriesEndFlush)->Iterations(20)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
