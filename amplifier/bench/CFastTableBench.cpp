// The compute part of one C-fast table entry (one gain and filter configuration): for each of
// its 14 measured taus the two running integrals, the inverses of the 3 x 3 and 4 x 4 Gram
// matrices and the three filters, on rows of the shape a measurement gives. The measurements
// themselves (84 square-wave runs per entry) are the hardware's time. Figures go to the system
// temp folder.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "amplifier/service/Korv4CalCFast.h"
#include "cmake/BenchRun.h"

namespace {

namespace CF = Korv4CalCFast;

void BM_CFastEntryCompute(benchmark::State& state) {
  CF::Row measured[14][CF::kRows];
  std::mt19937 rng(11);
  std::normal_distribution<float> noise(0, 1e-3f);
  for (int t = 0; t < 14; ++t) {
    const double tau = 1.0 + 0.5 * t;
    for (int i = 0; i < CF::kPoints; ++i) {
      measured[t][1][i] = float(2.3 * std::exp(-i / 2.5)) + noise(rng);
      measured[t][2][i] = float(1.8 * std::exp(-i / tau) - 0.4 * std::exp(-i / 1.2)) + noise(rng);
      measured[t][3][i] = float(0.1 * i * std::exp(-i / tau)) + noise(rng);
    }
  }
  float work[16];
  float filter[3][CF::kPoints];
  for (auto _ : state) {
    for (int t = 0; t < 14; ++t) {
      CF::Row* rows = measured[t];
      CF::Integrate(rows[2], rows[0], 0.15);
      CF::Integrate(rows[0], rows[4], 1);
      bool ok3 = false, ok4 = false;
      CF::InvertGram(rows, 3, work, ok3);
      CF::ApplyInverseRow(rows, work, 3, 1, 1e-4, filter[0]);
      CF::ApplyInverseRow(rows, work, 3, 2, 1e-4, filter[1]);
      CF::InvertGram(rows, 4, work, ok4);
      CF::ApplyInverseRow(rows, work, 4, 3, 1e-4, filter[2]);
      benchmark::DoNotOptimize(filter);
      benchmark::DoNotOptimize(ok3 && ok4);
    }
  }
}
BENCHMARK(BM_CFastEntryCompute);

}  // namespace

int main(int argc, char** argv) {
  RunBenchmarksWithTempOut(argc, argv, "CFastTableBench.json");
  return 0;
}
