// The lock-in's block detection over a 500,000-sample sweep at 100 points per sine cycle, with
// one and with ten cycles per block; the figure to compare with one 80 ms transfer period of an
// online computation.
#include "analysis/LockInCalc.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr int kSamples = 500000;
constexpr int kPointsPerCycle = 100;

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
    for (int i = 0; i < kSamples; ++i)
        x[size_t(i)] = float(1e-11 * std::sin(6.283185307179586 * i / kPointsPerCycle) + 1e-10);
    std::vector<float> out[LockInCalc::kOutputs];
    const int points = kSamples / ctx.PointsPerBlock;
    for (int k = 0; k < LockInCalc::kOutputs; ++k) {
        out[k].resize(size_t(points));
        ctx.Output[k] = out[k].data();
    }
    ctx.OutputPoints = points;
    for (auto _ : state) {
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
