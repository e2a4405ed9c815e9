// CPU that a single-value Acquire uses while it waits 1 s for its samples (a triggered
// start whose trigger comes after a second), against a baseline that polls the FIFO
// counter without sleeping for the same second. Fails when the wait costs more than a
// fifth of the baseline. Figures go to the system temp folder.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "acquisition/BoardDriver.h"
#include "acquisition/Boards.h"
#include "acquisition/SimBoardDriver.h"

namespace {

using Clock = std::chrono::steady_clock;

// Process CPU time adds up all threads, so work on a helper thread counts while sleeping adds
// nothing. A single reading means little; callers subtract two.
double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Both benchmarks share this one simulator. The driver is installed before the board is
// initialised, and `open` stays false when Initialize fails, so the next call goes through the
// whole set-up again.
SimBoardDriver& Board() {
  static SimBoardDriver sim;
  static bool open = false;
  if (!open) {
    BoardSeam::Install(&sim);
    Boards::InitModule();
    Boards::Reset();
    open = Boards::Initialize(Boards::kPlix2);
    sim.setCompleteInStart(false);
  }
  return sim;
}

// -1 stands for "not measured". The verdict in main rejects it, so a run in which a filter leaves
// out either benchmark counts as failed.
double gAcquireCpu = -1.0, gBaselineCpu = -1.0;

// Holds the trigger for one second from now.
void TriggerAfterOneSecond(SimBoardDriver& sim) {
  const Clock::time_point release = Clock::now() + std::chrono::seconds(1);
  sim.holdTrigger(true);
  // The hook is still in use after this function returns, so it copies the release time; the
  // simulator can be captured by reference because it is a static.
  sim.setPollHook([&sim, release] {
    if (Clock::now() >= release) sim.holdTrigger(false);
  });
}

void BM_SingleValueAcquireWaiting(benchmark::State& state) {
  SimBoardDriver& sim = Board();
  int16_t sample = 0;
  int16_t* ad[1] = {&sample};
  const int16_t daList[1] = {0}, adList[1] = {3};
  for (auto _ : state) {
    TriggerAfterOneSecond(sim);
    const double cpu = CpuSeconds();
    const auto wall = Clock::now();
    double interval = 1e-5;
    const bool ok = Boards::Acquire(0, 1, 0, 1, Boards::kTriggered, daList, adList, interval,
                                    nullptr, ad);
    gAcquireCpu = CpuSeconds() - cpu;
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - wall).count());
    if (!ok) state.SkipWithError("Acquire failed");
  }
  state.counters["cpu_ms"] = gAcquireCpu * 1e3;
}

void BM_BusyPollBaseline(benchmark::State& state) {
  SimBoardDriver& sim = Board();
  const int16_t daList[1] = {0}, adList[1] = {3};
  for (auto _ : state) {
    double interval = 1e-5;
    bool complete = false;
    int16_t sample = 0;
    int16_t* ad[1] = {&sample};
    TriggerAfterOneSecond(sim);
    // The start comes before the first CPU reading, so the baseline covers the polling loop and
    // the stop, not the preparation.
    Boards::StartAcquisition(0, 1, 0, 1, Boards::kTriggered, daList, adList, interval, nullptr,
                             ad, complete);
    const double cpu = CpuSeconds();
    const auto wall = Clock::now();
    while (Boards::FifoCount() < 1) {
    }
    Boards::Stop();
    gBaselineCpu = CpuSeconds() - cpu;
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - wall).count());
  }
  state.counters["cpu_ms"] = gBaselineCpu * 1e3;
}

// One iteration is enough, because it waits a full second and the globals keep just the last
// figure. With manual time the reported time is the wall time set in the loop; CPU goes into its
// own counter.
BENCHMARK(BM_BusyPollBaseline)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SingleValueAcquireWaiting)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const auto path = std::filesystem::temp_directory_path() / "qg_acquire_wait.txt";
  std::ofstream out(path, std::ios::app);
  out << "acquire_cpu_ms " << gAcquireCpu * 1e3 << " baseline_cpu_ms " << gBaselineCpu * 1e3
      << "\n";
  // With a baseline of 1000 ms the wait has to stay below 200 ms.
  const bool ok = gAcquireCpu >= 0.0 && gBaselineCpu > 0.0 && gAcquireCpu < 0.2 * gBaselineCpu;
  std::printf("Acquire waiting 1 s: %.1f ms CPU; busy-poll baseline %.1f ms CPU: %s\n",
              gAcquireCpu * 1e3, gBaselineCpu * 1e3, ok ? "ok" : "FAILED");
  return ok ? 0 : 1;
}
