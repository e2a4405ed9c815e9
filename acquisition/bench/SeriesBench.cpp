// The two loads of a running series that grow with the board rate: making the traces of a
// sweep (compress and scale of 22 channels x 500,000 int16 samples) and the gap-free transfer
// through its temporary file (13 channels, blocks of 500,000 samples, no board). Each is
// compared in the same run with a plain int16-to-float conversion of the same samples and
// reported as a multiple of the fastest board rate, 13 channels at 1 us (13 million samples
// per second). Writes its figures to the system temp folder and exits non-zero when a step
// fails or either load cannot keep up with that rate.
#include "acquisition/GapFree.h"
#include "acquisition/SeriesInternal.h"
#include "acquisition/SeriesSetup.h"
#include "acquisition/StimGen.h"
#include "base/ArrayPrims.h"
#include "base/DateTime.h"
#include "settings/Settings.h"
#include "trees/StimRecords.h"
#include "trees/StimTree.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

using namespace Stim;

namespace {

constexpr int kTraceChannels = 22;
constexpr int kPoints = 500000;
constexpr int kGapChannels = 13;
constexpr int kGapSweeps = 4;
constexpr double kBoardRate = 13e6;   // samples per second: 13 channels at 1 us

struct Setup {
    std::vector<int16_t> samples;
    std::vector<float> traces;
    std::unique_ptr<StimTree> tree;
    TreeNode seq = nullptr;

    Setup()
    {
        Settings::Values& v = Settings::values();
        v.maxStimPoints = kPoints;
        v.maxStimTraces = 9;
        v.maxSamplePoints = kPoints;
        const std::string temp = std::filesystem::temp_directory_path().string();
        std::snprintf(v.tempPath, sizeof v.tempPath, "%s", temp.c_str());
        ScratchBufferAlloc((int64_t(kPoints) + 64) * 16);
        samples.resize(size_t(kTraceChannels) * kPoints);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = int16_t((i * 7919) % 20000 - 10000);
        traces.assign(samples.size(), 0.0f);

        tree.reset(new StimTree("Bench"));
        TreeNode root = tree->newNode(nullptr);
        seq = tree->newNode(root);
        tree->initSequence(seq, "GapFree");
        SequenceRec* q = seqRec(seq);
        q->sampleInterval = 1e-5;
        q->sweeps = kGapSweeps;
        q->gapFree = true;
        for (int c = 0; c < kGapChannels; ++c) {
            TreeNode ch = tree->newChannel(seq);
            ChannelRec* r = chanRec(ch);
            r->daChannel = int16_t(c < 8 ? c : 0);
            r->daMode = c < 8 ? AnalogOutput : NoStimulus;
            r->adMode = AnalogInput;
            r->adChannel = int16_t(c);
            r->linkedChannel = c + 1;
            r->compressFactor = 1;
            SegmentRec* s = segRec(tree->newSegment(ch));
            s->segClass = Constant;
            s->voltage = 0.01 * c;
            s->duration = (kPoints - 16) * q->sampleInterval;
            s->storeKind = 1;
        }
    }
};

Setup& setup()
{
    static Setup s;
    return s;
}

void Baseline()
{
    Setup& s = setup();
    VecInt16ToFloat(s.samples.data(), s.traces.data(), int32_t(s.samples.size()));
    benchmark::DoNotOptimize(s.traces.data());
}

void MakeTraces()
{
    Setup& s = setup();
    for (int c = 0; c < kTraceChannels; ++c)
        SeriesSetup::Compress(s.samples.data() + size_t(c) * kPoints, s.traces.data() + size_t(c) * kPoints, kPoints, 1,
                              0, 1.0 / 3200, 0.001, 0, 0, false, false, false);
    benchmark::DoNotOptimize(s.traces.data());
}

// One whole gap-free series without a board: the build writes the DA stream, then transfer
// steps move every block through the file while the clock is advanced a block at a time.
bool GapFreeBuild()
{
    Setup& s = setup();
    SeriesSetup::detail::Context& c = SeriesSetup::detail::C();
    c.pool = s.seq;
    c.bundleSeq = nullptr;
    c.simulated = false;
    c.averageCount = 1;
    c.sweepNumber = 1;
    c.phase = 2;
    c.leakIndex = 0;
    GapFree::EndOfSeries();
    if (!GapFree::BuildStimulus())
        return false;
    double start = 0;
    return GapFree::StartStimulus(start);
}

int64_t GapFreeTransfer()
{
    const double dt = seqRec(setup().seq)->sampleInterval;
    int64_t moved = 0;
    while (GapFree::Acquired() < GapFree::DacTotal()) {
        const int64_t before = GapFree::Acquired();
        DateTime::AdvanceBase(GapFree::BlockSize() * dt);
        if (!GapFree::ReadAndWrite())
            return -1;
        moved += GapFree::Acquired() - before;
    }
    return moved * kGapChannels;
}

void BM_PlainConversion(benchmark::State& state)
{
    for (auto _ : state)
        Baseline();
    state.SetItemsProcessed(state.iterations() * int64_t(kTraceChannels) * kPoints);
}
BENCHMARK(BM_PlainConversion)->Unit(benchmark::kMillisecond);

void BM_MakeTraces(benchmark::State& state)
{
    for (auto _ : state)
        MakeTraces();
    state.SetItemsProcessed(state.iterations() * int64_t(kTraceChannels) * kPoints);
}
BENCHMARK(BM_MakeTraces)->Unit(benchmark::kMillisecond);

template <typename F>
std::vector<double> Seconds(F f, int runs)
{
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        const auto a = std::chrono::steady_clock::now();
        f();
        t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count());
    }
    std::sort(t.begin(), t.end());
    return t;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const double samples = double(kTraceChannels) * kPoints;
    const auto base = Seconds(Baseline, 3);
    const auto traces = Seconds(MakeTraces, 3);
    bool ok = true;
    int64_t moved = 0;
    std::vector<double> transfer;
    for (int run = 0; run < 3; ++run) {
        if (!GapFreeBuild()) {
            ok = false;
            break;
        }
        const auto t = Seconds([&] { moved = GapFreeTransfer(); }, 1);
        ok = ok && moved > 0;
        transfer.push_back(t[0]);
    }
    GapFree::EndOfSeries();
    GapFree::Terminate();
    if (!ok || transfer.size() != 3) {
        std::printf("gap-free transfer failed\n");
        return 1;
    }
    std::sort(transfer.begin(), transfer.end());
    const double traceMultiple = samples / traces[1] / kBoardRate;
    const double transferMultiple = double(moved) / transfer[1] / kBoardRate;
    const std::filesystem::path out = std::filesystem::temp_directory_path() / "SeriesBench.txt";
    FILE* f = std::fopen(out.string().c_str(), "w");
    auto line = [&](const char* name, const std::vector<double>& t, double n) {
        char text[256];
        std::snprintf(text, sizeof text, "%s: min %.4f s, median %.4f s, max %.4f s, %.3g samples/s\n", name, t[0],
                      t[1], t[2], n / t[1]);
        std::fputs(text, stdout);
        if (f)
            std::fputs(text, f);
    };
    line("plain int16-to-float conversion", base, samples);
    line("MakeTraces, 22 x 500,000", traces, samples);
    line("gap-free transfer, 13 channels", transfer, double(moved));
    char summary[256];
    std::snprintf(summary, sizeof summary,
                  "MakeTraces: %.1f x the fastest board rate (%.2f x the plain conversion time); gap-free transfer: "
                  "%.1f x the fastest board rate (goal >= 1 each)\n",
                  traceMultiple, traces[1] / base[1], transferMultiple);
    std::fputs(summary, stdout);
    if (f) {
        std::fputs(summary, f);
        std::fclose(f);
    }
    std::printf("written to %s\n", out.string().c_str());
    StimGen::FreeBuffers();
    return traceMultiple >= 1 && transferMultiple >= 1 ? 0 : 1;
}
