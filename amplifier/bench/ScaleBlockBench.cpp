// Writing and verifying the working SCALE table as its 4096-byte EEPROM block (16 pages)
// through the KORV 4 EEPROM module, the simulated board and the simulated amplifier's page
// EEPROM, with every wait of the transfers and of the EEPROM selection, against a baseline that
// makes only those waits. Fails when the write fails, when the block read back differs from
// the table, or when the whole takes longer than the waits plus the board's output time of the
// runs (5 us per sample on the PLIX 2) with a quarter more. Figures go to the system temp
// folder.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "acquisition/BoardDriver.h"
#include "acquisition/Boards.h"
#include "acquisition/SimBoardDriver.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/Korv4Board.h"
#include "amplifier/control/Korv4EEPROM.h"
#include "amplifier/control/Korv4State.h"
#include "amplifier/control/KorvControl.h"
#include "amplifier/control/KorvStorage.h"
#include "amplifier/sim/SimKorvAmplifier.h"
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
    Korv4EEPROM::InitModule();
    Boards::Reset();
    QUIBCache::Reset();
    KorvStorage::Reset();
    AmplTypes::SetDefaults();
    open = Boards::Initialize(Boards::kPlix2);
    Korv4Board::InitDebug();
    Korv4Board::SetHardwareOutput(true);
    Korv4State::DefaultScale();
    KorvState& s = KorvStorage::WorkingState();
    KorvControl::InitState(s, 0, 2, 0, false, false, false);
    SimKorvAmplifier::EepromWiring w;
    w.outputDa = s.CommandPort;
    w.inputAd = s.EepromPort;
    w.inputBit = 12;
    w.invertSelect = true;
    amp.setEepromWiring(w);
    QUIBCache::Flush();
  }
  return amp;
}

double gWrite = -1, gWaits = -1;
bool gFailed = false;

void BM_WriteAndVerifyScaleBlock(benchmark::State& state) {
  SimKorvAmplifier& amp = Amp();
  std::snprintf(KorvStorage::WorkingScale().CalibDate, 16, "%s", "17-Dec-2026");
  char msg[256] = {};
  for (auto _ : state) {
    const auto t = Clock::now();
    const bool ok = Korv4EEPROM::WriteScale(msg);
    gWrite = std::chrono::duration<double>(Clock::now() - t).count();
    state.SetIterationTime(gWrite);
    if (!ok) {
      gFailed = true;
      state.SkipWithError(msg);
    }
  }
  std::vector<uint8_t> block(Korv4EEPROM::kScaleBlock);
  Korv4EEPROM::BuildScaleBlock(KorvStorage::WorkingScale(), block.data());
  const int32_t page = Korv4EEPROM::TablePage(false);
  if (std::memcmp(block.data(), amp.pageEeprom().memory().data() + page * 256, block.size()) != 0)
    gFailed = true;
  state.counters["pages"] = amp.pageEeprom().pagesWritten();
}

// The waits of the selection (0.05 s), of 16 page writes (1+1+1+6+1+1 ms each around the three
// commands) and of 16 page reads (1+1 ms each).
void BM_WaitsOnlyBaseline(benchmark::State& state) {
  Amp();
  for (auto _ : state) {
    const auto t = Clock::now();
    QUIBCache::FlushAndWait(0.05);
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
  const auto path = std::filesystem::temp_directory_path() / "qg_scale_block_bench.txt";
  std::ofstream(path) << "SCALE block write+verify: " << gWrite * 1e3 << " ms; waits alone: "
                      << gWaits * 1e3 << " ms\n";
  std::printf("SCALE block write+verify %.1f ms, waits alone %.1f ms (%s)\n", gWrite * 1e3,
              gWaits * 1e3, path.c_str());
  const double hardware = 16.0 * (36 + 8324 + 36 + 8324) * Boards::MinSampleInterval();
  if (gFailed || gWrite < 0 || gWaits <= 0 || gWrite > 1.25 * (gWaits + hardware)) return 1;
  return 0;
}
