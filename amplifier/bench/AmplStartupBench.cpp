// Amplifier start-up on the simulated PLIX 2 with one amplifier and with eight (two units of
// four), with the hardware protocol's own settle waits (2 s before a fresh start, about 2.3 s
// per amplifier), against a baseline in the same run that makes the same start with the waits
// reduced to the command-cache flush. Fails when a start fails or when the start with waits
// exceeds the baseline plus the waits by more than 5 % of the waits and 200 ms (a sleep may
// overrun a little on a loaded machine). Also the cost of one
// idle-work pass of the amplifier layer with nothing due. Figures go to the system temp
// folder.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "acquisition/BoardDriver.h"
#include "acquisition/Boards.h"
#include "acquisition/SimBoardDriver.h"
#include "amplifier/control/AmplStartup.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/Korv4Init.h"
#include "amplifier/sim/SimKorvAmplifier.h"
#include "base/Buffer.h"
#include "base/ServiceHooks.h"
#include "interfaces/QUIBCache.h"

namespace {

using Clock = std::chrono::steady_clock;

// Two interface units of four amplifiers each; the second on its own command port and
// channels.
class Units final : public SimDevice {
 public:
  explicit Units(int32_t amplifiers)
      : m_first('T', std::min(amplifiers, 4)), m_second('T', 4), m_two(amplifiers > 4) {
    SimKorvAmplifier::Channels c;
    // The voltage monitor is not read at start-up; its channel stays clear of the EEPROM
    // input, which both units share.
    c.commandPort = 12, c.stimDa = 7, c.adCurrent = 14, c.adVoltage = 20, c.adTest = 15;
    m_second.setChannels(c);
    for (int32_t b = 0; b < 4; ++b) m_second.setBoardStimDa(b, 7 - b);
    Version(m_first, std::min(amplifiers, 4));
    Version(m_second, 4);
  }
  void runStarted(const SimBoardDriver& board, int32_t samples, double interval) override {
    m_first.runStarted(board, samples, interval);
    if (m_two) m_second.runStarted(board, samples, interval);
  }
  bool adSample(int32_t channel, int32_t k, int16_t& value) const override {
    // A unit of four amplifiers brings its multiplexer to the special inputs 18 and 21.
    if (channel == 18) channel = 7;
    if (channel == 21) channel = 15;
    // The EEPROM input answers from the unit whose EEPROM is connected.
    if (m_two && channel == 13 && m_second.eepromSelected())
      return m_second.adSample(channel, k, value);
    return m_first.adSample(channel, k, value) || (m_two && m_second.adSample(channel, k, value));
  }

 private:
  static void Version(SimKorvAmplifier& a, int32_t count) {
    std::vector<uint8_t>& page = a.pageEeprom().memory();
    std::fill(page.begin(), page.begin() + 256, 0);
    std::memcpy(page.data(), "EEPROM_Korv", 11);
    const std::string v = "123456T" + std::to_string(count);
    std::memcpy(page.data() + 16, v.data(), v.size());
  }
  SimKorvAmplifier m_first, m_second;
  bool m_two;
};

void FlushOnly(double) { QUIBCache::Flush(); }

bool gFailed = false;
std::map<std::string, double> gMedian;
std::map<std::string, std::string> gUnit;

// One fresh start-up of n amplifiers; false when it did not find them all.
bool StartUp(int32_t amplifiers, bool waits) {
  static SimBoardDriver sim;
  static bool once = false;
  if (!once) {
    once = true;
    Buffer::InitModule();
    Korv4Init::InitModule();
    ServiceHooks::Table hooks{};
    hooks.writeString = [](const char*) {};
    hooks.writeLn = [] {};
    hooks.choice = [](const char*, const char*, const char*, const char*, int) { return 0; };
    ServiceHooks::Install(hooks);
  }
  Units units(amplifiers);
  sim.setUnits(amplifiers > 4 ? 2 : 1);
  sim.attachDevice(&units);
  BoardSeam::Install(&sim);
  Korv4Init::Reset();
  AmplTypes::Description().AdBoardKind = Boards::kPlix2;
  Korv4Init::SetWaitProc(waits ? nullptr : &FlushOnly);
  std::string msg;
  uint8_t first = 0, code = 0;
  Korv4Init::InitializeAndReport(msg, first, code, 5, false, true, false, nullptr, nullptr);
  const bool ok = code == 0 && AmplTypes::Description().AmplifierCount == amplifiers;
  Korv4Init::ReleaseHardware();
  sim.attachDevice(nullptr);
  BoardSeam::Install(nullptr);
  return ok;
}

void Run(benchmark::State& state, bool waits) {
  const int32_t n = int32_t(state.range(0));
  for (auto _ : state) {
    const auto t = Clock::now();
    const bool ok = StartUp(n, waits);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t).count());
    if (!ok) {
      gFailed = true;
      state.SkipWithError("start-up did not find the amplifiers");
    }
  }
}

void BM_StartupBaseline(benchmark::State& state) { Run(state, false); }
void BM_Startup(benchmark::State& state) { Run(state, true); }

void BM_IdleWorkNothingDue(benchmark::State& state) {
  legacy::Amplifier::InitModule();
  legacy::Amplifier::Hooks hooks{};
  hooks.dialogOpen = [] { return true; };
  legacy::Amplifier::SetHooks(hooks);
  for (auto _ : state) legacy::Amplifier::IdleWork();
  legacy::Amplifier::SetHooks({});
}

BENCHMARK(BM_StartupBaseline)->Arg(1)->Arg(8)->Iterations(1)->Repetitions(3)->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Startup)->Arg(1)->Arg(8)->Iterations(1)->Repetitions(3)->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleWorkNothingDue)->Repetitions(3);

// Keeps the median of every repetition set, to compare with the baseline afterwards.
class Reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
        const std::string name = r.run_name.function_name + "/" + r.run_name.args;
        gMedian[name] = r.GetAdjustedRealTime();
        gUnit[name] = benchmark::GetTimeUnitString(r.time_unit);
      }
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const std::filesystem::path out = std::filesystem::temp_directory_path() / "AmplStartupBench.txt";
  std::ofstream file(out);
  for (const auto& [name, t] : gMedian) file << name << " median " << t << " " << gUnit[name] << "\n";
  for (const int32_t n : {1, 8}) {
    const std::string arg = std::to_string(n);
    const auto with = gMedian.find("BM_Startup/" + arg);
    const auto without = gMedian.find("BM_StartupBaseline/" + arg);
    if (with == gMedian.end() || without == gMedian.end()) continue;
    // 2 s before the fresh start; per amplifier 1 + 0.1 + 1 + 0.1 s and the clipping test.
    const double waits = 2000.0 + n * 2250.0;
    const double excess = with->second - without->second - waits;
    file << n << " amplifiers: waits " << waits << " ms, excess " << excess << " ms\n";
    // Each wait may overrun a little on a loaded machine: 5 % of the waits, plus 200 ms.
    if (excess > 0.05 * waits + 200.0 || excess < -100.0) gFailed = true;
  }
  file << (gFailed ? "FAILED\n" : "OK\n");
  benchmark::Shutdown();
  return gFailed ? 1 : 0;
}
