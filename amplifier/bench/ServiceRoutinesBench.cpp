// Costs of the service's inner loops: AccumulateSpectrum for one record of 1024 samples (the
// noise test takes dozens per band spectrum), and one pass of the run control's ProcessEvents
// through the program's own event queue with no event waiting (the service makes one after
// every measurement of a run of minutes). Figures go to the system temp folder.
#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>

#include <memory>
#include <random>
#include <vector>

#include "amplifier/service/Korv4TestWindow.h"
#include "amplifier/service/TestMath.h"
#include "amplifier/service/TestSpectra.h"
#include "app/ActionQueue.h"
#include "cmake/BenchRun.h"

namespace {

void BM_AccumulateSpectrum1024(benchmark::State& state) {
  TestMath::InitModule();
  const int32_t n = 1024;
  std::vector<int16_t> samples(n);
  std::mt19937 rng(5);
  std::normal_distribution<double> g(0, 300);
  for (int16_t& s : samples) s = int16_t(g(rng));
  std::vector<float> window(n), re(n), im(n), spectrum(n / 2 + 1, 0.0f);
  const double ms = TestSpectra::MakeWindow(n, 128, window.data());
  double offset = 0;
  for (auto _ : state) {
    TestMath::AccumulateSpectrum(samples.data(), re.data(), im.data(), 1.0 / 3200, 1e-4, n,
                                 window.data(), ms, offset, spectrum.data());
    benchmark::DoNotOptimize(spectrum.data());
  }
}
BENCHMARK(BM_AccumulateSpectrum1024);

void BM_ProcessEventsPass(benchmark::State& state) {
  static int argc = 1;
  static char name[] = "bench";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
  (void)app;
  static std::unique_ptr<ActionQueue> queue = std::make_unique<ActionQueue>();
  ActionQueue::InstallEntries();
  queue->setCoreEnabled(true);
  for (auto _ : state) Korv4TestWindow::ProcessEvents();
}
BENCHMARK(BM_ProcessEventsPass);

}  // namespace

int main(int argc, char** argv) {
  RunBenchmarksWithTempOut(argc, argv, "ServiceRoutinesBench.json");
  return 0;
}
