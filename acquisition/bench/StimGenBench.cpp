// One sweep of eight analog channels of 500,000 points (constant, ramp and sine segments
// with DA scaling by factor) and one channel scaled by an equation, against a plain
// float-to-16-bit conversion of the same points in the same run. Writes its figures to
// the system temp folder and exits non-zero when a build fails or the plain classes take
// more than three times the plain conversion.
#include "acquisition/StimGen.h"
#include "acquisition/StimLinks.h"
#include "base/ArrayPrims.h"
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

constexpr int kChannels = 8;
// The three segments of each channel add up to this: 100,000 + 200,000 + 200,000 points.
constexpr int kPoints = 500000;
constexpr double kInterval = 1e-5;

struct Setup {
    std::unique_ptr<StimTree> tree;
    TreeNode plain = nullptr;
    TreeNode equation = nullptr;
    std::vector<float> floats;
    std::vector<int16_t> codes;

    Setup()
    {
        Settings::Values& v = Settings::values();
        v.maxStimPoints = kPoints + 16;
        v.maxStimTraces = 9;
        // All eight outputs begin with mode 0 and a factor. Output 0 also gets an equation text,
        // which comes into play when Build switches its mode to 2.
        for (int d = 0; d < 8; ++d) {
            v.dacTheo[d].DacMode = 0;
            v.dacTheo[d].Factor = 1.25;
        }
        std::strcpy(v.dacTheo[0].TextBuffer, "AMPL*2+0.1");
        ScratchBufferAlloc((int64_t(kPoints) + 64) * 16);
        tree.reset(new StimTree("Bench"));
        TreeNode root = tree->newNode(nullptr);
        plain = sequence(root, "Plain", kChannels, 1);
        equation = sequence(root, "Equation", 1, 0);
        // Eight channels of 500,000 points make 4 million floats, as many points as the
        // eight-channel sweep, so the two times can be compared directly.
        floats.assign(size_t(kChannels) * kPoints, 0.25f);
        codes.assign(floats.size(), 0);
    }
    TreeNode sequence(TreeNode root, const char* name, int channels, int firstDa)
    {
        TreeNode seq = tree->newNode(root);
        tree->initSequence(seq, name);
        seqRec(seq)->sampleInterval = kInterval;
        for (int c = 0; c < channels; ++c) {
            TreeNode ch = tree->newChannel(seq);
            ChannelRec* r = chanRec(ch);
            // firstDa works as a switch, not as an offset: 0 puts every channel on output 0,
            // anything else gives channel c output c. "Plain" passes 1 and so uses outputs 0 to 7.
            r->daChannel = int16_t(firstDa == 0 ? 0 : c);
            r->flags = 0x20;   // DA scaling
            r->adMode = AdOff;
            // A cycle of 1000 points gives 200 full cycles in the 200,000-point sine segment.
            r->sineCycle = 1000 * kInterval;
            r->sineAmpl = 0.5;
            const struct {
                uint8_t cls;
                double level;
                int points;
            } segments[] = {{Constant, 0.1, 100000}, {Ramp, 0.8, 200000}, {SineWave, 0.0, 200000}};
            for (const auto& s : segments) {
                SegmentRec* g = segRec(tree->newSegment(ch));
                g->segClass = s.cls;
                g->voltage = s.level;
                g->duration = s.points * kInterval;
                g->durIncMode = 0;
            }
        }
        return seq;
    }
};

// Built by the first caller, so that call also pays for the construction. If a filter leaves out
// all benchmarks, this falls into the first baseline run in main, where the median of three keeps
// it out of the ratio.
Setup& setup()
{
    static Setup s;
    return s;
}

// DA 0 is scaled by the equation only for the equation channel.
bool Build(TreeNode seq)
{
    // Both sequences have a channel on output 0, so the mode has to be set again before each
    // build; otherwise the plain sweep could inherit the equation.
    Settings::values().dacTheo[0].DacMode = seq == setup().equation ? 2 : 0;
    int32_t total = 0, stored = 0;
    return StimGen::Stimulus(seq, 1, total, stored, 0, 0, false);
}

void Baseline()
{
    Setup& s = setup();
    FloatToInt16Scaled(s.floats.data(), s.codes.data(), int32_t(s.floats.size()), 3200.0, 0.0, true);
    benchmark::DoNotOptimize(s.codes.data());
}

void BM_PlainConversion(benchmark::State& state)
{
    for (auto _ : state)
        Baseline();
    state.SetItemsProcessed(state.iterations() * int64_t(kChannels) * kPoints);
}
BENCHMARK(BM_PlainConversion)->Unit(benchmark::kMillisecond);

void BM_SweepEightChannels(benchmark::State& state)
{
    for (auto _ : state)
        if (!Build(setup().plain))
            state.SkipWithError("build failed");
    state.SetItemsProcessed(state.iterations() * int64_t(kChannels) * kPoints);
}
BENCHMARK(BM_SweepEightChannels)->Unit(benchmark::kMillisecond);

void BM_EquationChannel(benchmark::State& state)
{
    for (auto _ : state)
        if (!Build(setup().equation))
            state.SkipWithError("build failed");
    // One channel only, so 500,000 points per iteration against 4 million above; the rates stay
    // comparable per point.
    state.SetItemsProcessed(state.iterations() * int64_t(kPoints));
}
BENCHMARK(BM_EquationChannel)->Unit(benchmark::kMillisecond);

template <typename F>
std::vector<double> Seconds(F f, int runs)
{
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        const auto a = std::chrono::steady_clock::now();
        f();
        t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count());
    }
    // Sorting makes index 0 the minimum, and with three runs 1 the median and 2 the maximum. The
    // callers rely on those positions, so they must ask for exactly three runs.
    std::sort(t.begin(), t.end());
    return t;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    bool ok = true;
    const auto base = Seconds(Baseline, 3);
    // Build stands on the left of && so that it runs even after an earlier failure; the other way
    // round a failed run would be followed by timings of nothing.
    const auto plain = Seconds([&] { ok = Build(setup().plain) && ok; }, 3);
    const auto equation = Seconds([&] { ok = Build(setup().equation) && ok; }, 3);
    const double points = double(kChannels) * kPoints;
    // Both medians cover the same 4 million points. A sweep of 30 ms against a conversion of 12 ms
    // gives 2.5 and passes; 40 ms gives 3.33 and fails.
    const double ratio = plain[1] / base[1];
    const std::filesystem::path out = std::filesystem::temp_directory_path() / "StimGenBench.txt";
    if (FILE* f = std::fopen(out.string().c_str(), "w")) {
        auto line = [&](const char* name, const std::vector<double>& t, double n) {
            std::fprintf(f, "%s: min %.4f s, median %.4f s, max %.4f s, %.3g points/s\n", name, t[0], t[1], t[2],
                         n / t[1]);
            std::printf("%s: min %.4f s, median %.4f s, max %.4f s, %.3g points/s\n", name, t[0], t[1], t[2],
                        n / t[1]);
        };
        line("plain conversion", base, points);
        line("sweep of 8 channels", plain, points);
        // The equation channel is reported but has no part in the ratio; it affects the exit code
        // only when its build fails.
        line("equation channel", equation, kPoints);
        std::fprintf(f, "sweep / plain conversion: %.2f (goal <= 3)\n", ratio);
        std::printf("sweep / plain conversion: %.2f (goal <= 3), written to %s\n", ratio, out.string().c_str());
        std::fclose(f);
    }
    StimGen::FreeBuffers();
    return ok && ratio <= 3 ? 0 : 1;
}
