// The lock-in's block detection over a 500,000-sample sweep at 100 points per sine cycle, with
// one and with ten cycles per block; the figure to compare with one 80 ms transfer period of an
// online computation.
#include "analysis/LockInCalc.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

// With the 1e-5 s sample interval used in both benchmarks, 100 points a cycle make a 1 kHz sine,
// and 500,000 samples are 5,000 whole cycles or 5 s.
constexpr int kSamples = 500000;
constexpr int kPointsPerCycle = 100;

// The context, the reference and the input are built once before the loop, so the time covers only
// the detection of blocks and the computation of their output points.
void DetectSweep(benchmark::State& state)
{
    const int cycles = int(state.range(0));
    LockInCalc::SetDefaults(LockInCalc::Params(), true);
    LockInCalc::Params().LMode = LockInCalc::SineDC;
    LockInCalc::Params().Calibration = LockInCalc::Manual;
    LockInCalc::LockInContext ctx;
    LockInCalc::ResetContext(ctx, true);
    ctx.Gseries = 1e-15;
    ctx.SineAmplitude = 0.01;
    ctx.DriveVoltage = -0.06;
    LockInCalc::SetupCycle(ctx, kPointsPerCycle * 1e-5, 1e-5, cycles);
    LockInCalc::BuildReference(ctx);
    std::vector<float> x(kSamples);
    // The double constant multiplies i first, so the division by the integer cycle length keeps
    // its fraction. Sample 25 is a quarter cycle and lies at the peak, 1e-10 + 1e-11 = 1.1e-10.
    for (int i = 0; i < kSamples; ++i)
        x[size_t(i)] = float(1e-11 * std::sin(6.283185307179586 * i / kPointsPerCycle) + 1e-10);
    std::vector<float> out[LockInCalc::kOutputs];
    // PointsPerBlock is read only after SetupCycle has had the cycle count. Blocks of 100 samples
    // would give 5,000 points, blocks of 1,000 samples 500; the integer division leaves out an
    // incomplete last block.
    const int points = kSamples / ctx.PointsPerBlock;
    for (int k = 0; k < LockInCalc::kOutputs; ++k) {
        out[k].resize(size_t(points));
        // The context gets a bare pointer into each vector, so the vectors must keep their size
        // and outlive the last ComputePoint.
        ctx.Output[k] = out[k].data();
    }
    ctx.OutputPoints = points;
    for (auto _ : state) {
        // The loop never changes the offset itself, it only hands it to DetectBlock. Starting
        // again from 0 makes each iteration work through the same sweep from its first sample.
        int64_t offset = 0;
        for (int p = 0; p < points; ++p) {
            LockInCalc::DetectBlock(ctx, x.data(), nullptr, offset);
            LockInCalc::ComputePoint(ctx, p);
        }
        benchmark::DoNotOptimize(out[0].data());
    }
}
BENCHMARK(DetectSweep)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

} // namespace

// ---- the online computation during a continuous recording at 100 kHz: one current trace,
// eight lock-in traces of it, and one 80 ms transfer (8,000 samples) per chunk.

#include "analysis/LockInTraces.h"
#include "settings/Settings.h"
#include "trees/AmpTree.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/StimRecords.h"
#include "trees/StimTree.h"

#include <QtCore/QTemporaryFile>

#include <algorithm>
#include <memory>

namespace {

// One iteration is one transfer of 8,000 samples, not a whole sweep. A stimulus sequence and a
// recorded sweep that match each other are built by hand first; the loop then plays the
// acquisition's part, processing a chunk of the source trace and collecting the new points of the
// eight lock-in traces.
void OnlineTransfer(benchmark::State& state)
{
    constexpr double dt = 1e-5;
    constexpr int kTransfer = 8000, kTransfers = 50;
    Settings::values().maxSamplePoints = 100000;
    LockInCalc::SetDefaults(LockInCalc::Params(), true);
    LockInCalc::Params().LMode = LockInCalc::SineDC;
    LockInCalc::Params().Calibration = LockInCalc::Manual;
    StimTree stim("Stim");
    TreeNode seq = stim.newNode(stim.newNode(nullptr));
    stim.initSequence(seq, "Online");
    Stim::seqRec(seq)->sampleInterval = dt;
    Stim::seqRec(seq)->lockInUsed = true;
    // Either way the sine channel is the sequence's first child. The virtual channels'
    // linkedChannel and the traces' SourceChannel and TraceInt1 below are 1 to match it.
    TreeNode sine = Tree::childNode(seq, 1) ? Tree::childNode(seq, 1) : stim.newChannel(seq);
    Stim::ChannelRec* c = Stim::chanRec(sine);
    c->daMode = Stim::AnalogOutput;
    c->flags = Stim::ChannelFlag::LockIn;
    c->sineKind = 2;
    c->sineLockIn = true;
    c->sineCycle = kPointsPerCycle * dt;
    c->sineAmpl = 0.01;
    c->lockInAverage = 1;
    c->adMode = Stim::AnalogInput;
    c->linkedChannel = 1;
    c->compressFactor = 1;
    TreeNode seg = stim.newSegment(sine);
    Stim::segRec(seg)->segClass = Stim::SineWave;
    Stim::segRec(seg)->storeKind = 1;
    Stim::segRec(seg)->voltage = -0.06;
    // 8,000 x 50 x 1e-5 s = 4 s, exactly the length of the input that the transfers step through.
    Stim::segRec(seg)->duration = kTransfer * kTransfers * dt;
    const int kinds[8] = {1, 2, 3, 4, 5, 6, 10, 11};
    for (int kind : kinds) {
        TreeNode v = stim.newChannel(seq);
        Stim::chanRec(v)->adMode = Stim::VirtualTrace;
        Stim::chanRec(v)->adChannel = int16_t(kind);
        Stim::chanRec(v)->linkedChannel = 1;
    }
    AmpBndl amp("Amp Bndl");
    amp.newNode(nullptr);
    AmpBndl::NewSeries(true, 1);
    QTemporaryFile file;
    file.open();
    file.write(QByteArray(256, '\0'));
    file.flush();
    // The tree is given the address of the file, which is declared before it and therefore
    // destroyed after it.
    PulsTree pul("Pul", nullptr);
    pul.newFile(&file);
    TreeNode series = PulsTree::NewSeries(PulsTree::LastGroup(), true);
    Puls::series(series)->AmplStateSeries = 1;
    TreeNode sweep = PulsTree::NewSweep(series, 0);
    TreeNode source = PulsTree::NewTrace(sweep, 0);
    const int total = kTransfer * kTransfers;
    std::vector<float> x(static_cast<size_t>(total));
    for (int i = 0; i < total; ++i)
        x[size_t(i)] = float(1e-11 * std::sin(6.283185307179586 * i / kPointsPerCycle) + 1e-10);
    Puls::TraceRec* r = Puls::trace(source);
    r->TraceSlot = 1;
    r->TraceInt1 = r->SourceChannel = 1;
    r->AdcMode = Stim::AnalogInput;
    r->DataKind = Puls::KindCurrentMon;
    r->AmplifierIndex = 1;
    r->XInterval = dt;
    // The trace borrows the vector's memory. All 400,000 samples are in place and counted as
    // loaded from the start, so no iteration spends time on loading data.
    r->SampleBuffer = x.data();
    r->DataPoints = r->LoadedPoints = total;
    r->BufferBytes = int32_t(total * sizeof(float));
    // The acquisition asks for each lock-in trace's new points after every transfer.
    std::vector<std::vector<float>> outputs;
    std::vector<TreeNode> traces;
    for (int kind : kinds) {
        TreeNode t = PulsTree::NewTrace(sweep, 0);
        traces.push_back(t);
        // Room for one point per sine cycle: 400,000 / 100 = 4,000 for each trace, which is 80 per
        // transfer.
        outputs.emplace_back(size_t(total / kPointsPerCycle));
        Puls::TraceRec* o = Puls::trace(t);
        o->AdcMode = Stim::VirtualTrace;
        o->AdcChannel = int16_t(kind);
        o->DataKind = Puls::KindVirtual;
        o->SourceChannel = o->TraceInt1 = 1;
    }
    // Points already collected per trace. It is both the write position in the trace's output and
    // what is subtracted from its size to give the room left.
    std::vector<int32_t> taken(traces.size(), 0);
    std::vector<int32_t> counters(16, 0);
    LockInCalc::PrepareOnline(seq, counters.data());
    int transfer = 0;
    for (auto _ : state) {
        // Every 50th iteration begins the sweep anew, because the input holds no more transfers.
        // This restart lies inside the timed loop, so its cost is spread over the transfers in the
        // mean.
        if (transfer == 0) {
            LockInCalc::StartOnlineSweep(series, sweep);
            std::fill(taken.begin(), taken.end(), 0);
        }
        LockInCalc::ProcessChunk(seq, seg, transfer * kTransfer, kTransfer, source);
        // Each call appends behind the points taken before. With 80 points taken, the next ones go
        // to index 80 and at most 3,920 more are accepted.
        for (size_t k = 0; k < traces.size(); ++k)
            taken[k] += LockInCalc::TakeOnlinePoints(traces[k], outputs[k].data() + taken[k],
                                                     int32_t(outputs[k].size()) - taken[k]);
        transfer = (transfer + 1) % kTransfers;
        benchmark::DoNotOptimize(outputs[0].data());
    }
    LockInCalc::EndOnline();
    // The points computed, so that a set-up that failed cannot pass for a fast one.
    int finite = 0;
    for (float v : outputs[0])
        finite += std::isfinite(v) ? 1 : 0;
    state.counters["points"] = finite;
    // The input vector is declared after the tree and so is destroyed before it. Clearing the
    // pointers keeps the tree's traces from still referring to that memory when the tree itself is
    // taken down.
    for (int32_t i = 1; i <= Tree::childCount(sweep); ++i)
        Puls::trace(Tree::childNode(sweep, i))->SampleBuffer = nullptr;
}
BENCHMARK(OnlineTransfer)->Unit(benchmark::kMicrosecond);

} // namespace
