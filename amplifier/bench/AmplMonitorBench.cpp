// The amplifier monitor's cost on the core's idle loop, on the simulated PLIX 2 with the
// simulated amplifier: an idle pass while no tick is due (should be a few microseconds) against
// the bare timer check as its baseline, and one monitor tick (board reading, parameters, I/O
// scales) against the board reading alone. Fails when the idle pass costs more than 20 us
// above its baseline, or the tick more than its reading plus 50 % and 1 ms. Figures go to the
// system temp folder.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "acquisition/AmplLink.h"
#include "acquisition/BoardDriver.h"
#include "acquisition/Boards.h"
#include "acquisition/SimBoardDriver.h"
#include "amplifier/control/AmplMonitor.h"
#include "amplifier/control/AmplParams.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/KorvControl.h"
#include "amplifier/control/KorvStateText.h"
#include "amplifier/control/KorvStorage.h"
#include "amplifier/sim/SimKorvAmplifier.h"
#include "base/Buffer.h"
#include "base/ServiceHooks.h"
#include "settings/Settings.h"

namespace {

bool gFailed = false;
std::map<std::string, double> gMedian;
std::map<std::string, std::string> gUnit;

// The simulated board with one amplifier, opened once for every benchmark.
void Open() {
  static SimBoardDriver sim;
  static std::unique_ptr<SimKorvAmplifier> amp;
  if (amp) return;
  ServiceHooks::Table hooks{};
  hooks.writeString = [](const char*) {};
  hooks.writeLn = [] {};
  hooks.choice = [](const char*, const char*, const char*, const char*, int) { return 0; };
  ServiceHooks::Install(hooks);
  amp = std::make_unique<SimKorvAmplifier>('T');
  BoardSeam::Install(&sim);
  sim.attachDevice(amp.get());
  Buffer::InitModule();
  KorvControl::InitModule();
  Boards::Reset();
  KorvStorage::Reset();
  AmplTypes::SetDefaults();
  AmplTypes::Description().OptionLetter = 'T';
  if (!Boards::Initialize(Boards::kPlix2)) gFailed = true;
  KorvControl::InitState(KorvStorage::WorkingState(), 0, 0, 0, false, false, false);
  Settings::Values& v = Settings::values();
  v.currentIn = KorvStorage::WorkingState().AdCurrent;
  v.voltageIn = KorvStorage::WorkingState().AdVoltage;
  v.cSlow.Source = v.rSeries.Source = v.gLeak.Source = v.rsValue.Source = v.bandwidth.Source = 17;
  AmplLink::vars().outputsEnabled = true;
  AmplMonitor::procs().showValues = [] {};
  legacy::Amplifier::MonitorRefreshInterval() = 1.0;
  AmplMonitor::Reset();
}

void BM_TimerCheckBaseline(benchmark::State& state) {
  Open();
  bool full = false;
  KorvStateText::MonitorDue(full);
  for (auto _ : state) benchmark::DoNotOptimize(KorvStateText::MonitorDue(full));
}

void BM_IdlePassNotDue(benchmark::State& state) {
  Open();
  AmplMonitor::RefreshDisplays(0, true, false, false);  // the tick that makes the next ones wait
  for (auto _ : state) benchmark::DoNotOptimize(AmplMonitor::RefreshDisplays(0, true, false, false));
}

void BM_BoardReadingBaseline(benchmark::State& state) {
  Open();
  double volts[Boards::kAdChannels];
  uint16_t digital[2];
  for (auto _ : state) {
    double interval = 1e-5;
    if (!Boards::ReadAllAdc(volts, 15, digital, interval)) {
      gFailed = true;
      state.SkipWithError("the board reading failed");
      break;
    }
  }
}

void BM_MonitorTick(benchmark::State& state) {
  Open();
  for (auto _ : state) {
    KorvStateText::ResetMonitorTimer();  // every pass is a due tick
    AmplMonitor::RefreshDisplays(0, true, false, false);
  }
  if (Boards::State() != Boards::kIdle) {
    gFailed = true;
    state.SkipWithError("the tick closed the board");
  }
}

BENCHMARK(BM_TimerCheckBaseline)->Repetitions(3);
BENCHMARK(BM_IdlePassNotDue)->Repetitions(3);
BENCHMARK(BM_BoardReadingBaseline)->Repetitions(3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MonitorTick)->Repetitions(3)->Unit(benchmark::kMicrosecond);

class Reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
        const std::string name = r.run_name.function_name;
        gMedian[name] = r.GetAdjustedRealTime() *
                        (r.time_unit == benchmark::kMicrosecond ? 1000.0 : 1.0);  // ns
        gUnit[name] = "ns";
      }
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const std::filesystem::path out = std::filesystem::temp_directory_path() / "AmplMonitorBench.txt";
  std::ofstream file(out);
  for (const auto& [name, t] : gMedian) file << name << " median " << t << " " << gUnit[name] << "\n";
  auto median = [](const char* name) {
    const auto it = gMedian.find(name);
    return it == gMedian.end() ? -1.0 : it->second;
  };
  const double idle = median("BM_IdlePassNotDue"), timer = median("BM_TimerCheckBaseline");
  const double tick = median("BM_MonitorTick"), reading = median("BM_BoardReadingBaseline");
  if (idle >= 0 && timer >= 0 && idle - timer > 20000) gFailed = true;
  if (tick >= 0 && reading >= 0 && tick > 1.5 * reading + 1e6) gFailed = true;
  file << "idle pass above the timer check: " << idle - timer << " ns\n";
  file << "tick above the board reading: " << tick - reading << " ns\n";
  file << (gFailed ? "FAILED\n" : "OK\n");
  benchmark::Shutdown();
  return gFailed ? 1 : 0;
}
