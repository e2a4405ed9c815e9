// Writing and verifying a 4096-byte SCALE block (16 pages) through the simulated board and
// the simulated amplifier's page EEPROM, with every wait the transfers make, against a
// baseline that only makes the same waits. Fails when a transfer fails or when the whole
// takes longer than the waits plus the time the board needs to put out the samples of the
// runs (5 us per sample on the PLIX 2), with a quarter more for the select words' own runs.
// Figures go to the system temp folder.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "acquisition/BoardDriver.h"
#include "acquisition/Boards.h"
#include "acquisition/SimBoardDriver.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/Korv4Board.h"
#include "amplifier/control/Korv4State.h"
#include "amplifier/control/KorvControl.h"
#include "amplifier/control/KorvStorage.h"
#include "amplifier/sim/SimKorvAmplifier.h"
#include "amplifier/control/YelmEEPROM.h"
#include "base/Buffer.h"
#include "interfaces/QUIBCache.h"

namespace {

using Clock = std::chrono::steady_clock;

SimKorvAmplifier& Amp() {
  static SimBoardDriver sim;
  static SimKorvAmplifier amp('T');
  static bool open = false;
  if (!open) {
    BoardSeam::Install(&sim);
    sim.attachDevice(&amp);
    Buffer::InitModule();
    KorvControl::InitModule();
    YelmEEPROM::InitModule();
    Boards::Reset();
    QUIBCache::Reset();
    KorvStorage::Reset();
    AmplTypes::SetDefaults();
    open = Boards::Initialize(Boards::kPlix2);
    Korv4Board::InitDebug();
    Korv4Board::SetHardwareOutput(true);
    Korv4State::DefaultScale();
    KorvControl::InitState(KorvStorage::WorkingState(), 0, 0, 0, false, false, false);
    QUIBCache::Flush();
  }
  return amp;
}

void Select(bool on) { Korv4Board::SelectEEPROM(on); }

double gWrite = -1, gWaits = -1;
bool gFailed = false;

void BM_WriteAndVerifyScaleBlock(benchmark::State& state) {
  SimKorvAmplifier& amp = Amp();
  std::vector<uint8_t> block(4096);
  for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 7 + 3);
  char error[80];
  for (auto _ : state) {
    const auto t = Clock::now();
    const bool ok =
        YelmEEPROM::WritePages(60, block.data(), 4096, Select, 1, 13, 2, error, 79);
    gWrite = std::chrono::duration<double>(Clock::now() - t).count();
    state.SetIterationTime(gWrite);
    if (!ok) {
      gFailed = true;
      state.SkipWithError(error);
    }
  }
  state.counters["pages"] = amp.pageEeprom().pagesWritten();
}

// The waits of 16 page writes (1+1+1+6+1+1 ms each around the three commands) and of 16
// page reads (1+1 ms each).
void BM_WaitsOnlyBaseline(benchmark::State& state) {
  Amp();
  for (auto _ : state) {
    const auto t = Clock::now();
    for (int p = 0; p < 16; ++p)
      for (double w : {0.001, 0.001, 0.001, 0.006, 0.001, 0.001}) QUIBCache::FlushAndWait(w);
    for (int p = 0; p < 16; ++p)
      for (double w : {0.001, 0.001}) QUIBCache::FlushAndWait(w);
    gWaits = std::chrono::duration<double>(Clock::now() - t).count();
    state.SetIterationTime(gWaits);
  }
}

BENCHMARK(BM_WaitsOnlyBaseline)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteAndVerifyScaleBlock)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const auto path = std::filesystem::temp_directory_path() / "qg_yelm_eeprom_bench.txt";
  std::ofstream(path) << "write+verify 4096 bytes: " << gWrite * 1e3 << " ms; waits alone: "
                      << gWaits * 1e3 << " ms\n";
  std::printf("write+verify %.1f ms, waits alone %.1f ms (%s)\n", gWrite * 1e3, gWaits * 1e3,
              path.c_str());
  // Write enable, write and write disable runs of 36, 8324 and 36 samples, one 8324-sample
  // read per page.
  const double hardware = 16.0 * (36 + 8324 + 36 + 8324) * Boards::MinSampleInterval();
  if (gFailed || gWrite < 0 || gWaits <= 0 || gWrite > 1.25 * (gWaits + hardware)) return 1;
  return 0;
}
