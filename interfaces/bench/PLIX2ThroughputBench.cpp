// Sustained continuous recording through the emulated PLIX 2: 2 units with 8 inputs and 4
// outputs each at the shortest frame interval (4 entries, 20 us per frame). One iteration
// is one 80 ms period of the transfer thread, followed by the caller's status, read and
// write of both units. Reports frames per second of wall time (per unit), the multiple of
// real time, and the transfer thread's CPU time as a share of the wall time.
#include <benchmark/benchmark.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <vector>

#include "interfaces/PLIX2DeviceHandle.h"
#include "interfaces/PLIX2Emulator.h"
#include "interfaces/PLIX2Service.h"

namespace {

constexpr int64_t kPeriodUs = 80000;

// Forwards to the emulator's clock and notes the CPU time of the thread that pauses.
class MeteredClock : public PLIX2TimeSource {
 public:
  explicit MeteredClock(PLIX2EmuClock& inner) : inner_(inner) {}
  void Pause(int ms, const std::function<bool()>& stop) override {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    threadCpuNs.store(int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec);
    inner_.Pause(ms, stop);
  }
  void Wake() override { inner_.Wake(); }
  void ThreadEnds() override { inner_.ThreadEnds(); }
  std::atomic<int64_t> threadCpuNs{0};

 private:
  PLIX2EmuClock& inner_;
};

void ContinuousThroughput(benchmark::State& state) {
  PLIX2Emulator emu;
  for (int index : {0, 1}) {
    PLIX2EmuIdentity id;
    id.deviceSerial = "BENCH";
    id.unitSerial = index ? "PX2B00000002" : "PX2A00000001";
    id.unitCount = 2;
    id.unitIndex = index;
    emu.AddUnit(id);
  }
  emu.Install();
  MeteredClock clock(emu.Clock());
  PLIX2_UseTime(&clock);
  PLIX2ServiceHandle service = nullptr;
  PLIX2DeviceHandle* device = nullptr;
  PLIX2Service_Open(&service, 0);
  PLIX2Service_Scan(service);
  if (PLIX2Service_OpenDevice(service, 0, 262144, &device) != 0) {
    state.SkipWithError("no device");
    return;
  }
  int inA[8] = {1, 3, 5, 7}, inB[8] = {2, 4, 6, 9}, outA[8] = {1, 2, 3, 4}, outB[8] = {};
  for (int u = 0; u < 2; ++u) device->SetupUnit(u, 4, inA, inB, outA, outB, 4, 0);
  std::vector<int16_t> in[8], out[4];
  for (auto& v : in) v.resize(300000);
  for (auto& v : out) v.assign(300000, 1234);
  int16_t* inPtr[8];
  const int16_t* outPtr[4];
  for (int c = 0; c < 8; ++c) inPtr[c] = in[c].data();
  for (int c = 0; c < 4; ++c) outPtr[c] = out[c].data();
  device->Arm();
  for (int u = 0; u < 2; ++u) device->WriteOutput(u, device->RingHeader(u)->outputCapacity - 1, outPtr);
  device->Start();
  uint64_t frames = 0;
  int errors = 0;
  const int64_t cpu0 = clock.threadCpuNs.load();
  const auto wall0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    emu.Clock().Advance(kPeriodUs);
    for (int u = 0; u < 2; ++u) {
      int error = 0, inFrames = 0, outFree = 0;
      if (device->UnitStatus(u, 0xFF, &error, nullptr, &inFrames, &outFree) || error) ++errors;
      device->ReadInput(u, inFrames, inPtr);
      device->WriteOutput(u, outFree, outPtr);
      if (u == 0) frames += uint64_t(inFrames);
    }
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  emu.Clock().Advance(kPeriodUs);  // lets the thread note its CPU time once more
  const double cpu = double(clock.threadCpuNs.load() - cpu0) * 1e-9;
  device->Stop();
  PLIX2Service_CloseDevice(device);
  PLIX2Service_Close(service);
  PLIX2Emulator::Uninstall();
  const double emulated = double(state.iterations()) * kPeriodUs * 1e-6;
  state.counters["frames_per_s"] = double(frames) / wall;
  state.counters["x_realtime"] = emulated / wall;
  state.counters["thread_cpu_share"] = cpu / wall;
  state.counters["errors"] = errors;
}

BENCHMARK(ContinuousThroughput)->Iterations(2000)->Unit(benchmark::kMillisecond);

}  // namespace
