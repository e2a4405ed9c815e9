// One run of the sequence rules on the largest sequence the editor allows: 32 channels of
// 9,999 segments whose durations and levels step over 1,000 sweeps. The rules run after nearly
// every edit, so this is the editor's response time. Baseline: the same sequence with 1 sweep.
#include "StimEditor/SeqRules.h"
#include "settings/Settings.h"
#include "trees/StimRecords.h"
#include "trees/StimTree.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

using namespace Stim;
using namespace Stim::ChannelFlag;

namespace {

// Not constants: main may replace kSegments from the environment before the benchmarks run, and
// makeSequence reads both when it builds the tree.
int kChannels = 32;
int kSegments = 9999;

// seq points to a node inside tree, so it is valid only as long as the tree lives. Moving a Big is
// fine, because the tree object itself stays in place.
struct Big {
    std::unique_ptr<StimTree> tree{new StimTree("Bench")};
    TreeNode seq = nullptr;
};

Big makeSequence(int sweeps)
{
    Big b;
    TreeNode root = b.tree->newNode(nullptr);
    b.seq = b.tree->newNode(root);
    b.tree->initSequence(b.seq, "Big");
    SequenceRec* q = seqRec(b.seq);
    q->sampleInterval = 1e-3;
    q->sweeps = sweeps;
    q->dataStartSegment = 1;
    for (int c = 1; c <= kChannels; ++c) {
        TreeNode ch = b.tree->newChannel(b.seq);
        ChannelRec* r = chanRec(ch);
        // Channel 1 is the only one with an output and records nothing. The others record an input
        // and are linked to channel 1.
        r->daMode = c == 1 ? AnalogOutput : NoStimulus;
        r->daChannel = 0;
        r->flags = 0;
        r->adMode = c == 1 ? AdOff : AnalogInput;
        // Channel 2 gets input 0 and channel 32 gets input 30, within the 32 inputs that limits()
        // allows.
        r->adChannel = int16_t(c - 2);
        r->linkedChannel = 1;
        r->relXSegment = r->relYSegment = r->zeroSegment = 1;
        r->compressFactor = 1;
        r->leakStore = 0;
        r->leakSize = 1;
        // Counts the children already there, so the total comes out right whether or not
        // newChannel made some segments itself.
        while (Tree::childCount(ch) < kSegments)
            b.tree->newSegment(ch);
        // Child positions are counted from 1 here.
        for (int i = 1; i <= kSegments; ++i) {
            SegmentRec* s = segRec(Tree::childNode(ch, i));
            s->segClass = Constant;
            s->storeKind = 1;
            s->duration = 2e-3;
            s->durIncFactor = 1;
            s->durInc = 1e-6;
            s->voltage = 0.01;
            s->voltIncFactor = 1;
            s->voltInc = 1e-5;
        }
    }
    return b;
}

SeqRules::Limits limits()
{
    SeqRules::Limits l;
    l.dacCount = 4;
    l.adcCount = 32;
    return l;
}

// Times in seconds; -1 means the benchmark has not run, which main reports as a failure. This also
// covers a command-line filter that leaves one of them out.
double gFull = -1, gBaseline = -1;
bool gOk = true;

void run(benchmark::State& state, int sweeps, double& seconds)
{
    Settings::values().maxStimPoints = 104857600;
    Settings::values().maxSamplePoints = 104857600;
    // Built before the timed loop, so the cost of making the tree is not part of the result.
    Big b = makeSequence(sweeps);
    SeqRules::Hooks hooks;
    hooks.error = [](const QString& t) { std::fprintf(stderr, "%s\n", qPrintable(t)); };
    // Nobody is there to answer, so the question goes to stderr and a fixed answer is returned.
    hooks.choice = [](const QString& t, const QString&, const QString&) {
        std::fprintf(stderr, "asked: %s\n", qPrintable(t));
        return 2;
    };
    // The window checks every output's amplitudes against its range.
    hooks.outputRange = [](TreeNode) { return 10.0; };
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = SeqRules::Check(b.tree.get(), b.seq, limits(), hooks);
        const double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // The benchmarks use manual time, so the library reports this value, which spans the Check
        // call alone.
        state.SetIterationTime(dt);
        seconds = dt;
        if (!ok) {
            // Remembered apart from the library's own error report, because main takes its exit
            // code from gOk.
            gOk = false;
            state.SkipWithError("the sequence did not pass");
        }
    }
}

void BM_CheckOneSweep(benchmark::State& state) { run(state, 1, gBaseline); }
void BM_Check1000Sweeps(benchmark::State& state) { run(state, 1000, gFull); }

// A single iteration, so each benchmark checks a freshly built sequence once.
BENCHMARK(BM_CheckOneSweep)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Check1000Sweeps)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // QG_SEQRULES_SEGMENTS makes a smaller run for profiling.
    if (const char* n = std::getenv("QG_SEQRULES_SEGMENTS"))
        kSegments = std::max(1, std::atoi(n));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const auto path = std::filesystem::temp_directory_path() / "qg_seqrules.txt";
    // Appends, so the results of earlier runs stay in the file.
    std::ofstream out(path, std::ios::app);
    out << "check_1000_sweeps_ms " << gFull * 1e3 << " baseline_1_sweep_ms " << gBaseline * 1e3 << "\n";
    const bool ok = gOk && gFull > 0 && gBaseline > 0;
    std::printf("Check of 32 x 9999 x 1000: %.1f ms; 1 sweep baseline %.1f ms: %s\n", gFull * 1e3,
                gBaseline * 1e3, ok ? "ok" : "FAILED");
    return ok ? 0 : 1;
}
