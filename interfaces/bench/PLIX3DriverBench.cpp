// The PLIX 3 driver on the simulated interface: run-length coding and download of a
// 10-minute stimulus at 10 us on 4 outputs, the resident memory of a connected driver
// streaming its 8 inputs, and the CPU time the calling thread spends in a 1 s waiting run
// (it must sleep, not spin).
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "interfaces/PLIX3Driver.h"
#include "platform/FlockMutex.h"
#include "platform/UsbDriverSim.h"
#include "usblib/Plix3Model.h"
#include "usblib/UsbTransport.h"

namespace {

constexpr double kInterval = 1e-5;
constexpr int32_t kTenMinutes = 60000000;  // samples at 10 us

// 10 ms steps between a few levels: a pulse protocol, 1000 samples a segment.
const std::vector<int16_t>& Stimulus() {
  static std::vector<int16_t> s = [] {
    std::vector<int16_t> v(static_cast<size_t>(kTenMinutes));
    for (size_t i = 0; i < v.size(); ++i) v[i] = int16_t(((i / 1000) % 4) * 800 - 1200);
    return v;
  }();
  return s;
}

double ResidentMB() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// One simulated interface, connected for the bench's life.
struct Rig {
  platform::UsbDriverSim sim;
  std::string path = "\\\\?\\usb#vid_2f4e&pid_b101#bench_" + std::to_string(::getpid()) +
                     "#{5e1ec7ed-0000-4000-8000-00000000a0b1}";
  std::unique_ptr<Plix3Model> model;
  bool open = false;
  Rig() {
    hal_SetDriver(&sim);
    model = std::make_unique<Plix3Model>(sim, path, "BENCH");
    open = PLIX3_Open(1);
  }
  ~Rig() {
    PLIX3_Close(0);
    model.reset();
    hal_SetDriver(nullptr);
    ::unlink(platform::FlockMutex::FileOf("OVIK_USB_Request_" + path.substr(path.rfind('\\') + 1)).c_str());
  }
};

void EncodeTenMinutes(benchmark::State& state) {
  const std::vector<int16_t>& s = Stimulus();
  PLIX3::Segments segments;
  for (auto _ : state) {
    PLIX3::EncodeSegments(int32_t(s.size()), s.data(), segments);
    benchmark::DoNotOptimize(segments.amplitudes.data());
  }
  state.counters["samples/s"] =
      benchmark::Counter(double(s.size()) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["segments"] = double(segments.amplitudes.size());
}
BENCHMARK(EncodeTenMinutes)->Unit(benchmark::kMillisecond);

// Encode and download of 4 outputs; the run starts without waiting and is stopped at once.
void DownloadFourOutputs(benchmark::State& state) {
  Rig rig;
  if (!rig.open) {
    state.SkipWithError("no interface");
    return;
  }
  const std::vector<int16_t>& s = Stimulus();
  const int16_t outputs[] = {0, 2, 3, 6};
  const int16_t* stimuli[] = {s.data(), s.data(), s.data(), s.data()};
  const bool wait = false;
  for (auto _ : state) {
    const int32_t r = PLIX3_ImmediateSampling(4, 0, int32_t(s.size()), int32_t(s.size()), outputs,
                                              nullptr, kInterval, stimuli, nullptr, &wait, false, false);
    PLIX3_StopAcquisition(0);
    if (r != 0) state.SkipWithError(PLIX3::StatusText(r).c_str());
  }
  state.counters["samples/s"] = benchmark::Counter(4.0 * double(s.size()) * double(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(DownloadFourOutputs)->Unit(benchmark::kMillisecond)->Iterations(3);

// Resident memory before the connection and after a second of streaming all inputs.
void ConnectedMemory(benchmark::State& state) {
  const double before = ResidentMB();
  double after = 0;
  for (auto _ : state) {
    Rig rig;
    if (!rig.open) {
      state.SkipWithError("no interface");
      return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    after = ResidentMB();
  }
  state.counters["MB before"] = before;
  state.counters["MB connected"] = after;
  state.counters["inputs"] = double(Plix3Model::kAnalogInputs);
}
BENCHMARK(ConnectedMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// The calling thread's CPU time as a share of a waiting run of 100,000 frames (1 s).
void WaitingRunCpu(benchmark::State& state) {
  Rig rig;
  if (!rig.open) {
    state.SkipWithError("no interface");
    return;
  }
  const int32_t d = 100000;
  std::vector<int16_t> stim(static_cast<size_t>(d), 500), resp(static_cast<size_t>(d));
  const int16_t outputs[] = {0}, inputs[] = {0};
  const int16_t* stimuli[] = {stim.data()};
  int16_t* responses[] = {resp.data()};
  const bool wait = true;
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    const double c0 = ThreadCpuSeconds();
    const auto w0 = std::chrono::steady_clock::now();
    const int32_t r = PLIX3_ImmediateSampling(1, 1, d, d, outputs, inputs, kInterval, stimuli,
                                              responses, &wait, false, false);
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    cpu += ThreadCpuSeconds() - c0;
    if (r != 0) state.SkipWithError(PLIX3::StatusText(r).c_str());
  }
  state.counters["cpu share"] = wall > 0 ? cpu / wall : 0;
  state.counters["cpu ms/run"] = 1000.0 * cpu / double(state.iterations());
}
BENCHMARK(WaitingRunCpu)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
