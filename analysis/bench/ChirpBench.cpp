// The chirp analysis of one sweep after acquisition: the average of the chirp periods, gain and
// phase, the spectra and the filling of the eight result traces, for chirp periods of 2^16 and
// 2^18 samples, without and with a reference trace. The counters give the time per sweep against
// the sweep's own duration and the analysis buffer's allocations after the first sweep.
#include "analysis/ChirpTraces.h"

#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/StimRecords.h"
#include "trees/StimTree.h"

#include <QtCore/QTemporaryFile>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace Stim;

namespace {

constexpr double kDt = 1e-5;   // 100 kHz
// Each period becomes one stimulus segment, so the response holds 3 * c samples while a result
// trace holds c.
constexpr int kPeriods = 3;

// One synthetic sweep with its stimulus. The trace records only borrow the storage of response and
// results, so neither the response nor a result array may be resized once Trace has taken its
// pointer.
struct Sweep {
    std::unique_ptr<StimTree> stim;
    TreeNode seq = nullptr;
    QTemporaryFile file;
    std::unique_ptr<PulsTree> pul;
    TreeNode series = nullptr, sweep = nullptr;
    std::vector<float> response;
    std::vector<std::vector<float>> results;

    explicit Sweep(int c)
    {
        stim.reset(new StimTree("Stim"));
        TreeNode root = stim->newNode(nullptr);
        seq = stim->newNode(root);
        stim->initSequence(seq, "Chirp");
        seqRec(seq)->sampleInterval = kDt;
        seqRec(seq)->sweeps = 1;
        seqRec(seq)->chirpUsed = true;
        TreeNode ch = Tree::childNode(seq, 1) ? Tree::childNode(seq, 1) : stim->newChannel(seq);
        while (Tree::childCount(ch) < kPeriods)
            stim->newSegment(ch);
        ChannelRec* r = chanRec(ch);
        r->daMode = AnalogOutput;
        r->flags = ChannelFlag::Chirp;
        r->chirpKind = 2;
        r->chirpPresent = true;
        r->chirpMinPoints = 4;
        r->chirpAmpl = 0.01;
        // One cycle per period at the start: with c = 65536 a period lasts 0.65536 s, which gives
        // about 1.526 Hz.
        r->chirpStartFreq = 1 / (c * kDt);
        for (int i = 1; i <= kPeriods; ++i) {
            SegmentRec* g = segRec(Tree::childNode(ch, i));
            g->segClass = Chirp;
            g->duration = c * kDt;
            g->durInc = 0;
            g->durIncFactor = 1;
        }
        file.open();
        file.write(QByteArray(256, '\0'));
        file.flush();
        pul.reset(new PulsTree("Pul", nullptr));
        pul->newFile(&file);
        series = PulsTree::NewSeries(PulsTree::LastGroup(), true);
        sweep = PulsTree::NewSweep(series, 0);
        response.resize(size_t(kPeriods) * size_t(c));
        // The same values come out in each run. The remainder keeps the sine's argument below 100:
        // i = 400 gives 160000 % 100000 = 60000, hence sin(60).
        for (size_t i = 0; i < response.size(); ++i)
            response[i] = float(1e-9 * std::sin(0.001 * double(i * i % 100000)));
        Trace(0, 1, response.data(), int32_t(response.size()), true);
        results.resize(8);
        for (int k = 0; k < 8; ++k) {
            results[size_t(k)].assign(size_t(c), 0.0f);
            Trace(ChirpTraces::kFirstKind + k, 2 + k, results[size_t(k)].data(), c, false);
        }
    }
    // The records point into memory the vectors own. The vectors are destroyed before pul, so the
    // pointers are cleared here, while the tree and the arrays both still exist.
    ~Sweep()
    {
        for (int32_t i = 1; i <= Tree::childCount(sweep); ++i)
            Puls::trace(Tree::childNode(sweep, i))->SampleBuffer = nullptr;
    }
    // Kind 0 is the recorded response and keeps the channel and data kind NewTrace gave it;
    // another kind marks a virtual trace. With held false the record has its full length but
    // counts no point as loaded.
    void Trace(int kind, int slot, float* buffer, int32_t points, bool held)
    {
        Puls::TraceRec* r = Puls::trace(PulsTree::NewTrace(sweep, 0));
        r->TraceSlot = slot;
        r->SourceChannel = r->TraceInt1 = 1;
        r->XInterval = kDt;
        if (kind) {
            r->AdcChannel = int16_t(kind);
            r->DataKind = Puls::KindVirtual;
        }
        r->SampleBuffer = buffer;
        r->DataPoints = points;
        r->LoadedPoints = held ? points : 0;
        r->BufferBytes = int32_t(size_t(points) * sizeof(float));
    }
};

// The first argument is the samples per period, the second whether a reference is used. Each call
// builds its own sweep, outside the timed loop.
void Analyse(benchmark::State& state)
{
    const int c = int(state.range(0));
    const bool reference = state.range(1) != 0;
    ChirpTraces::InitModule();
    ChirpTraces::ResetSettings();
    ChirpTraces::ResetParams();
    ChirpTraces::links().chirpOn = [] { return true; };
    ChirpTraces::links().writeError = [](const char*) {};
    ChirpTraces::Params().CorrectionMode = reference ? 1 : 0;   // the response as its own reference
    Sweep s(c);
    ChirpTraces::ComputeSweepChirps(s.series, s.sweep, s.seq, false);   // the first sweep lays out
    // Read after the untimed first call, so the counter shows just what the repeated calls
    // allocate.
    const int32_t allocations = ChirpTraces::AnalysisAllocations();
    for (auto _ : state)
        benchmark::DoNotOptimize(ChirpTraces::ComputeSweepChirps(s.series, s.sweep, s.seq, false));
    state.counters["allocationsAfterFirst"] = double(ChirpTraces::AnalysisAllocations() - allocations);
    // The time to compare with: 3 * 65536 * 1e-5 is 1.966 s, and 7.864 s for the longer period.
    state.counters["sweepSeconds"] = kPeriods * c * kDt;
    // Puts default links back, so the stubs above do not outlast this benchmark.
    ChirpTraces::links() = ChirpTraces::Links();
}

BENCHMARK(Analyse)->Args({1 << 16, 0})->Args({1 << 16, 1})->Args({1 << 18, 0})->Args({1 << 18, 1})
    ->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(false);

} // namespace
