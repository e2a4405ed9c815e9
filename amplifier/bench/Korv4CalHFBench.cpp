// Costs of the high-frequency calibration's computing: one cell of the coarse tau grid (the model
// fit with computed rows: 26 scales, 16 refinement points and the last fit, about 42 fits) and the
// whole coarse 10 x 10 scan (its 55 cells with slow tau above fast tau). The basis rows are those
// of a response with a main pole and two droops, so the fits work on rows like the measured ones.
// Figures go to the system temp folder.
#include <benchmark/benchmark.h>

#include <cmath>

#include "amplifier/service/Korv4CalHF.h"
#include "amplifier/service/Korv4TestWindow.h"
#include "cmake/BenchRun.h"

namespace {

namespace HF = Korv4CalHF;

void PrepareRows() {
  HF::InitModule();
  HF::Descriptor().firstBin = 4;
  HF::Descriptor().sampleInterval = 20e-6;
  HF::BuildBins();
  const HF::Bins& b = HF::CompressionBins();
  HF::Rows& rows = HF::ModelRows();
  for (int32_t i = 0; i < b.n; ++i) {
    const double t = (b.start[i] + 0.5 * b.width[i]) * 20e-6;
    const double droop = 1 - 0.1 * (1 - std::exp(-t / 300e-6)) - 0.04 * (1 - std::exp(-t / 3e-3));
    rows.basis[0][i] = float(0.55 * (1 - 2 * std::exp(-t / 90e-6)) * droop);
    rows.basis[1][i] = float(0.15 * std::exp(-t / 90e-6) * droop);
  }
  HF::State().k[0] = 1.6f;
  HF::State().k[1] = 3.1f;
  HF::State().direct = false;
}

void BM_CoarseGridCell(benchmark::State& state) {
  PrepareRows();
  for (auto _ : state) {
    HF::SetGridTaus(3, 6, HF::kCoarseQ);
    benchmark::DoNotOptimize(HF::FitAmplitudes());
  }
}
BENCHMARK(BM_CoarseGridCell)->Unit(benchmark::kMicrosecond);

void BM_CoarseScan(benchmark::State& state) {
  PrepareRows();
  for (auto _ : state) {
    HF::ClearGrid();
    HF::ScanGrid(0, HF::kCoarseMax, 0, HF::kCoarseMax, HF::kCoarseMax, HF::kCoarseMax,
                 HF::kCoarseQ);
    benchmark::DoNotOptimize(HF::TauGrid()[3][6]);
  }
}
BENCHMARK(BM_CoarseScan)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  Korv4TestWindow::Reset();
  RunBenchmarksWithTempOut(argc, argv, "Korv4CalHFBench.json");
  return 0;
}
