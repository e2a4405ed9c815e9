// One full test-pulse step (compose, start, read, convert, draw, R-memb) for 8 amplifiers of
// 1000 points each on the simulated board, against the board's own round trip for the same
// channels and points; the CPU time of the step against its wall time (waiting for samples
// must not spin); and the pulse rate with the test-pulse interval at 0. Writes
// TestPulseBench.txt under the system temp folder; exits non-zero on failure.
#include <benchmark/benchmark.h>

#include <QtWidgets/QApplication>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "acquisition/BoardDriver.h"
#include "acquisition/Boards.h"
#include "acquisition/SimBoardDriver.h"
#include "amplifier/control/KorvStorage.h"
#include "amplifier/windows/TestPulse.h"
#include "app/CoreProgram.h"
#include "app/DragBox.h"
#include "app/ToggleButton.h"
#include "base/Buffer.h"
#include "base/DateTime.h"
#include "settings/Settings.h"
#include "settings/Setup.h"
#include "settings/SetupDialog.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kAmps = 8;
constexpr int kPoints = 1000;

std::map<std::string, double> gMedian;
std::vector<double> gCpuShare;
double gRate = 0;
bool gFailed = false;

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

struct Rig {
  SimBoardDriver sim;
  std::unique_ptr<CoreProgram> program;
  std::unique_ptr<TestPulse> window;

  Rig() {
    Settings::SetDefaults(true);
    Setup::setAmplBoards(kAmps);
    Setup::setAmplBoards2(0);
    Settings::values().amplParams.Ampl_TestPulseInt = 0;
    Buffer::InitModule();
    BoardSeam::Install(&sim);
    Boards::Reset();
    KorvStorage::Reset();
    Boards::Initialize(Boards::kPlix2);
    // Eight amplifiers, each with its own stimulus and monitor channels.
    for (int a = kAmps - 1; a >= 0; --a) {
      KorvStorage::SwitchAmplifier(a, nullptr);
      KorvState& s = KorvStorage::WorkingState();
      s.AmplifierNumber = uint8_t(a);
      s.StimDa = int16_t(a);
      s.AdCurrent = int16_t(2 * a);
      s.AdVoltage = int16_t(2 * a + 1);
      s.Mode = 1;
      s.Gain = 1e9;
    }
    KorvStorage::SwitchAmplifier(1, nullptr);
    KorvStorage::SwitchAmplifier(0, nullptr);
    SetupDialog::IoChannel* io = SetupDialog::IoChannelTable();
    for (int a = 0; a < kAmps; ++a) {
      io[a].factor = 10;
      io[Settings::kDacChannels + 2 * a].factor = 1e-9;
      io[Settings::kDacChannels + 2 * a + 1].factor = 0.1;
    }
    program.reset(new CoreProgram(QStringLiteral("QUELLOGRAPH")));
    program->loadFunctions("Quellograph.glp");
    window.reset(new TestPulse(program.get()));
    program->registerDialog(window.get());
    program->primePool(true);
    emit program->sigGuiReady();
    window->show();
    QCoreApplication::processEvents();
    // 24 channels make the board sample every 80 us: a 20 ms pulse gives 1000 points.
    window->form().TestPulse_PulseDur->setValue(0.02);
    window->form().TestPulse_PulseOn->setChecked(true);
    window->applyPulse(false, TestPulseCalc::ModeDouble);
  }
  ~Rig() {
    window.reset();
    program.reset();
    Boards::Close();
    BoardSeam::Install(nullptr);
    Boards::Reset();
    KorvStorage::Reset();
  }
};

Rig* gRig = nullptr;

// The board alone: the same 8 DA and 16 AD channels, 1000 points at 20 us, waited for and read.
void BM_BoardRoundTrip(benchmark::State& state) {
  static int16_t da[kAmps][kPoints] = {};
  static int16_t ad[2 * kAmps][kPoints] = {};
  int16_t* daTable[kAmps + 1];
  int16_t* adTable[2 * kAmps];
  int16_t daList[kAmps + 1], adList[2 * kAmps];
  for (int a = 0; a < kAmps; ++a) {
    daTable[a] = da[a];
    daList[a] = int16_t(a);
    adList[2 * a] = int16_t(2 * a);
    adList[2 * a + 1] = int16_t(2 * a + 1);
  }
  for (int i = 0; i < 2 * kAmps; ++i) adTable[i] = ad[i];
  for (auto _ : state) {
    const auto t = Clock::now();
    double interval = 20e-6;
    bool complete = false;
    bool ok = Boards::StartAcquisition(kAmps, 2 * kAmps, kPoints, kPoints, Boards::kOutputDa, daList, adList,
                                       interval, daTable, adTable, complete);
    int32_t count = 0;
    bool running = true, stalled = false;
    while (ok && (Boards::Available(count, running, stalled), count < kPoints && running))
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    ok = ok && Boards::ReadStimAndSample(2 * kAmps, kPoints, false, adTable);
    Boards::StopIfRunning();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t).count());
    if (!ok) {
      gFailed = true;
      state.SkipWithError("board round trip failed");
    }
  }
}

void BM_PulseStep(benchmark::State& state) {
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    const double c0 = CpuSeconds();
    const auto t = Clock::now();
    gRig->window->pulseStep(true);
    const double w = std::chrono::duration<double>(Clock::now() - t).count();
    state.SetIterationTime(w);
    cpu += CpuSeconds() - c0;
    wall += w;
    if (gRig->window->segmentPoints() != kPoints / 4 || gRig->window->enabledCount() != kAmps) {
      gFailed = true;
      state.SkipWithError("the pulse was not 8 x 1000 points");
    }
  }
  state.counters["cpu_share"] = wall > 0 ? cpu / wall : 0;
  gCpuShare.push_back(wall > 0 ? cpu / wall : 0);
}

// Unforced steps as the idle routine makes them, with the test-pulse interval at 0.
void BM_PulseRate(benchmark::State& state) {
  for (auto _ : state) {
    int pulses = 0;
    bool underWay = false;
    const double end = DateTime::Now() + 1.0;
    while (DateTime::Now() < end) {
      TestPulse::coreRunPulse(false);
      if (gRig->window->points() > 0) {
        underWay = true;
      } else if (underWay) {
        underWay = false;
        ++pulses;
      }
    }
    state.counters["pulses_per_s"] = pulses;
    gRate = pulses;
    state.SetIterationTime(1.0);
  }
}

BENCHMARK(BM_BoardRoundTrip)->Iterations(20)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PulseStep)->Iterations(20)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PulseRate)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);

class Reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
        gMedian[r.run_name.function_name] = r.GetAdjustedRealTime();
  }
};

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  gRig = new Rig();
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  delete gRig;
  const std::filesystem::path out = std::filesystem::temp_directory_path() / "TestPulseBench.txt";
  std::ofstream file(out);
  for (const auto& [name, t] : gMedian) file << name << " median " << t << " ms\n";
  double worstShare = 0;
  for (double share : gCpuShare) worstShare = std::max(worstShare, share);
  file << "pulse step CPU share (worst repetition) " << worstShare << "\n";
  file << "pulse rate " << gRate << " per s\n";
  const auto step = gMedian.find("BM_PulseStep"), board = gMedian.find("BM_BoardRoundTrip");
  if (step == gMedian.end() || board == gMedian.end()) {
    gFailed = true;
  } else {
    // Composing, converting 16 000 samples, drawing 16 traces and 8 resistances on top of the
    // board's own round trip: a few milliseconds, well under the pulse itself.
    const double excess = step->second - board->second;
    file << "pulse step over the board round trip " << excess << " ms\n";
    if (excess > 15.0) gFailed = true;
  }
  // The wait for the samples sleeps: most of the step is spent off the CPU.
  if (worstShare > 0.5) gFailed = true;
  if (gRate < 5) gFailed = true;
  file << (gFailed ? "FAILED\n" : "OK\n");
  benchmark::Shutdown();
  return gFailed ? 1 : 0;
}
