// Two loads of continuous acquisition and online analysis that grow with the recording:
// - one continuous step of 22 channels at 100 kHz (a 10 ms slice: 1,000 samples per channel,
//   compression by 2, zero accumulation and subtraction, display filter, interleaved file writes), reported as its share of the
//   10 ms it has, compared with a plain int16-to-float conversion of the same samples;
// - a new extreme of a normalised analysis curve with 10^5 stored sweeps, compared with one
//   plain pass over the same 10^5 doubles.
// Writes its files to the system temp folder and exits non-zero when a step fails or the
// continuous step does not fit into its slice.
#include "acquisition/AcqControl.h"
#include "acquisition/AnalysisStore.h"
#include "app/PState.h"
#include "base/ArrayPrims.h"
#include "settings/Settings.h"
#include "trees/OnlRecords.h"
#include "trees/OnlTree.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/StimRecords.h"
#include "trees/StimTree.h"

#include <QDir>
#include <QTemporaryFile>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace Stim;

namespace {

constexpr int kChannels = 22;
constexpr int32_t kSlice = 1000;          // 10 ms at 10 us
constexpr double kInterval = 1e-5;
// At 1,000 samples a step this sweep lasts 2,000 steps, so a longer measurement has to restart it.
constexpr int64_t kSweepSamples = 2000000;   // 20 s

// Set by any set-up or step that goes wrong and never cleared. It becomes the exit code, and
// benchmarks that run later and test it skip themselves.
bool gFailed = false;

// The member order matters: members are destroyed in reverse, so `pul`, which was handed a raw
// pointer to the file, goes before `file` does.
struct Recording {
    std::unique_ptr<StimTree> stim;
    TreeNode seq = nullptr;
    std::unique_ptr<QTemporaryFile> file;
    std::unique_ptr<PulsTree> pul;
    std::unique_ptr<PState> state;
    TreeNode series = nullptr, sweep = nullptr;

    Recording()
    {
        Settings::Values& v = Settings::values();
        v.maxSamplePoints = 50000;
        // The cast makes the shift 64 bits wide; a plain int could not hold 2^40.
        v.maxFileBytes = int64_t(1) << 40;
        v.subtractZero = true;
        ScratchBufferAlloc(16 * 50000);
        state.reset(new PState(nullptr, QByteArray("Bench")));
        stim.reset(new StimTree("Bench"));
        TreeNode root = stim->newNode(nullptr);
        seq = stim->newNode(root);
        stim->initSequence(seq, "Continuous");
        seqRec(seq)->sampleInterval = kInterval;
        seqRec(seq)->sweeps = 1;
        for (int c = 0; c < kChannels; ++c) {
            TreeNode ch = stim->newChannel(seq);
            ChannelRec* r = chanRec(ch);
            r->daChannel = 0;
            // Only the first channel drives an output and owns segments. The other 21 are pure
            // inputs that refer to it through linkedChannel, which counts from 1.
            r->daMode = c == 0 ? AnalogOutput : NoStimulus;
            r->adMode = AnalogInput;
            r->adChannel = int16_t(c);
            r->linkedChannel = 1;
            r->compressFactor = 2;
            r->compressFlags = 0x2;
            r->zeroSegment = 1;   // the first 1 ms gives each trace its zero offset
            r->write = true;
            if (c == 0) {
                SegmentRec* a = segRec(stim->newSegment(ch));
                a->segClass = Constant;
                // 100 intervals of 10 us are the 1 ms that zeroSegment refers to. The continuous
                // segment takes the remaining 1,999,900 samples, which brings the sweep to
                // kSweepSamples.
                a->duration = 100 * kInterval;
                a->storeKind = 1;
                SegmentRec* b = segRec(stim->newSegment(ch));
                b->segClass = Continuous;
                b->duration = double(kSweepSamples - 100) * kInterval;
                b->storeKind = 1;
            }
        }
        file.reset(new QTemporaryFile(QDir::temp().filePath("qg_continuous_bench_XXXXXX.dat")));
        // Leaving the constructor here keeps `pul`, `series` and `sweep` null, so callers must
        // test gFailed before they call start().
        if (!file->open()) {
            gFailed = true;
            return;
        }
        // These 256 bytes match the raw data end that start() sets, so sample data begins behind
        // them.
        file->write(QByteArray(256, '\0'));
        pul.reset(new PulsTree("Bench", nullptr));
        if (!pul->newFile(file.get())) {
            gFailed = true;
            return;
        }
        series = PulsTree::NewSeries(PulsTree::LastGroup(), true);
        sweep = PulsTree::NewSweep(series, 0);
        Puls::sweep(sweep)->SweepCount = 1;
        for (int c = 1; c <= kChannels; ++c) {
            TreeNode t = PulsTree::NewTrace(sweep, 0);
            Puls::TraceRec* r = Puls::trace(t);
            r->TraceSlot = c;
            r->TraceInt1 = c;
            r->SourceChannel = 1;
            r->DataFormat = 0;
            r->DataFactor = r->ScaleFactor = 1e-3;
            // Compression by 2 turns 1,000 samples into 500 points, so a trace point spans two
            // sample intervals, 20 us.
            r->XInterval = 2 * kInterval;
        }
        // Stands in for the board and never fails. One counter runs on through all channels and
        // calls, 22,000 values per slice, so successive slices differ; it wraps within the int16
        // range.
        AcqControl::links().readBlock = [](int16_t* const* buffers, int adCount, int64_t, int32_t count, bool) {
            static int16_t value = 0;
            for (int a = 0; a < adCount; ++a)
                for (int32_t k = 0; k < count; ++k)
                    buffers[a][k] = value++;
            return true;
        };
        AcqControl::links().filterSetting = [](int) { return 2000.0; };
    }
    bool start()
    {
        // Every start goes back to the same file offset with the same series and sweep records, so
        // restarts do not need new tree nodes. The sweep is started only if the set-up succeeded.
        PulsTree::SetRawDataEnd(256);
        return AcqControl::SetupContinuous(seq, true, false) && AcqControl::StartContinuousSweep(series, sweep);
    }
};

void BM_ContinuousStep(benchmark::State& st)
{
    // Static, because the library calls this function several times, for finding the iteration
    // count and for the repetitions; the trees and the file are built once. The sweep itself is
    // started afresh in each call.
    static Recording rec;
    if (gFailed || !rec.start()) {
        st.SkipWithError("set-up failed");
        gFailed = true;
        return;
    }
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : st) {
        // A true result means that the sweep has ended. It is closed and started again with the
        // timer paused, so the reported step time leaves the restart out.
        if (AcqControl::ContinuousStep(kSlice)) {
            st.PauseTiming();
            AcqControl::EndContinuousSweep();
            if (!rec.start()) {
                gFailed = true;
                st.SkipWithError("restart failed");
                break;
            }
            st.ResumeTiming();
        }
    }
    // The step must fit into the 10 ms of data it handles (restarts included, to be safe).
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    // This check uses its own clock, which includes the restarts. For example, 500 steps in 2.5 s
    // are 5 ms each and pass, while 6 s would be 12 ms each and fail.
    if (st.iterations() > 0 && seconds / double(st.iterations()) > 0.01)
        gFailed = true;
}
BENCHMARK(BM_ContinuousStep)->Unit(benchmark::kMicrosecond)->Repetitions(3)->DisplayAggregatesOnly(false);

void BM_PlainConversionOfASlice(benchmark::State& st)
{
    std::vector<int16_t> in(size_t(kChannels) * kSlice, 7);
    std::vector<float> out(in.size());
    for (auto _ : st) {
        for (size_t i = 0; i < in.size(); ++i)
            out[i] = float(in[i]) * 1e-3f;
        // Without this the compiler could drop the conversion, since nothing else reads the
        // result.
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_PlainConversionOfASlice)->Unit(benchmark::kMicrosecond)->Repetitions(3);

struct Analysis {
    std::unique_ptr<OnlTree> onl;
    TreeNode method = nullptr;
    Analysis()
    {
        Settings::values().onlineSweeps = 100000;
        Settings::values().onlineMaxSwp = 100;
        onl.reset(new OnlTree("Bench"));
        TreeNode root = onl->newNode(nullptr);
        method = onl->newNode(root);
        onl->newFunction(method, 28);
        Onl::MethodGraph& g = Onl::methodRec(method)->graphs[0];
        g.enabled = true;
        g.normalize = 1;
        g.entries[0].active = true;
        g.entries[0].xFunction = 1;
        g.entries[0].yFunction = 1;
        AnalysisStore::SetCurrentMethod(method);
        AnalysisStore::ResetGraph(0);
        // The store must exist before the loop below writes through r.store.
        if (!AnalysisStore::EnsureGraphStore(0, 100000, false)) {
            gFailed = true;
            return;
        }
        AnalysisStore::GraphRecord& r = AnalysisStore::Graph(0);
        for (int32_t e = 0; e < 100000; ++e) {
            const double y = 0.5;
            // The double sits 8 bytes into its entry, so it is copied bytewise instead of through
            // a cast pointer. The index is widened first to keep the offset in 64 bits.
            std::memcpy(r.store + int64_t(e) * AnalysisStore::kEntryBytes + 8, &y, 8);
        }
        // 99999 is the zero-based index of the last of the 100,000 entries. The stored maximum of
        // 1.0 lies below the first value offered, 2.0, so the very first call already finds a new
        // extreme.
        r.last = r.max = 99999;
        r.curveMax[0] = 1.0;
    }
};

void BM_NewExtremeOf100kSweeps(benchmark::State& st)
{
    static Analysis a;
    if (gFailed) {
        st.SkipWithError("set-up failed");
        return;
    }
    // The analysis is static too and keeps its maximum between runs. Starting again from 2.0 would
    // offer a value below that maximum, and the run would fail with "no new extreme".
    static double next = 2.0;   // each run of the loop goes on from the last extreme
    for (auto _ : st) {
        // A copy is passed, so `next` keeps the raw value whatever Normalise does to its argument.
        double y = next;
        bool changed = false;
        AnalysisStore::Normalise(0, 0, y, changed);
        if (!changed) {
            gFailed = true;
            st.SkipWithError("no new extreme");
            break;
        }
        // The growth is far above double rounding, so each value exceeds the one before, yet a
        // million steps only take 2.0 to about 2.21.
        next *= 1.0000001;
    }
}
BENCHMARK(BM_NewExtremeOf100kSweeps)->Unit(benchmark::kMicrosecond)->Repetitions(3);

void BM_PlainPassOver100kDoubles(benchmark::State& st)
{
    std::vector<double> v(100000, 0.5);
    for (auto _ : st) {
        for (double& x : v)
            x *= 1.0000001;
        benchmark::DoNotOptimize(v.data());
    }
}
BENCHMARK(BM_PlainPassOver100kDoubles)->Unit(benchmark::kMicrosecond)->Repetitions(3);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return gFailed ? 1 : 0;
}
