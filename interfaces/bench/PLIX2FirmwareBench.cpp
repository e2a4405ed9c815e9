// The PLIX 2 service module's costs: a whole unit record written with its block-by-block
// read-back on an emulated unit, and the gain-and-phase and time-constant measurements on a
// simulated first-order response.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "acquisition/BoardDriver.h"
#include "acquisition/Boards.h"
#include "acquisition/SimBoardDriver.h"
#include "interfaces/ADMeasure.h"
#include "interfaces/PLIX2Access.h"
#include "interfaces/PLIX2Emulator.h"
#include "interfaces/PLIX2Firmware.h"

namespace {

namespace FW = PLIX2Firmware;
constexpr int32_t kDa = 1, kAd = 5;

void RecordWriteWithVerify(benchmark::State& state) {
  PLIX2Emulator emu;
  PLIX2EmuIdentity id;
  id.unitSerial = "111111010300000";
  id.deviceSerial = id.unitSerial;
  PLIX2EmuUnit& unit = emu.AddUnit(id);
  uint8_t* r = unit.Eeprom().data() + 0x3E00;
  std::memcpy(r + 64, "YELM PLIX2", 11);
  std::memcpy(r + 396, "v01", 4);
  emu.Install();
  FW::InitModule();
  if (!FW::EnsureDeviceOpen() || !FW::ReadDeviceInformation(0)) {
    state.SkipWithError(FW::ErrorText());
    return;
  }
  for (auto _ : state) {
    if (!FW::WriteDeviceInformation(0)) state.SkipWithError(FW::ErrorText());
  }
  PLIX2Access::Shutdown();
  PLIX2Emulator::Uninstall();
}
BENCHMARK(RecordWriteWithVerify)->Unit(benchmark::kMicrosecond);

// A first-order lag with a pole per sample between the DA and the AD channel.
class Lag : public SimDevice {
 public:
  double pole = 0.8;
  void runStarted(const SimBoardDriver& board, int32_t samples, double) override {
    out.assign(size_t(samples), 0);
    double y = 0;
    for (int32_t k = 0; k < samples; ++k) {
      y = pole * y + (1 - pole) * board.daSample(kDa, k);
      out[size_t(k)] = int16_t(std::lround(std::clamp(y, -32768.0, 32767.0)));
    }
  }
  bool adSample(int32_t channel, int32_t k, int16_t& value) const override {
    if (channel != kAd || k < 0 || k >= int32_t(out.size())) return false;
    value = out[size_t(k)];
    return true;
  }

 private:
  std::vector<int16_t> out;
};

struct SimulatedPath {
  SimBoardDriver sim;
  Lag lag;
  bool open = false;
  SimulatedPath() {
    BoardSeam::Install(&sim);
    sim.attachDevice(&lag);
    Boards::Reset();
    ADMeasure::Reset();
    open = Boards::Initialize(Boards::kPlix2);
  }
  ~SimulatedPath() {
    sim.attachDevice(nullptr);
    Boards::Close();
    BoardSeam::Install(nullptr);
    Boards::Reset();
  }
};

void GainAndPhaseOnALag(benchmark::State& state) {
  SimulatedPath path;
  if (!path.open) {
    state.SkipWithError("no board");
    return;
  }
  double gain = 0, phase = 0;
  for (auto _ : state) {
    ADMeasure::GainAndPhase(kDa, kAd, 1.0, 1e-5, 20, 50, gain, phase);
    benchmark::DoNotOptimize(gain);
  }
}
BENCHMARK(GainAndPhaseOnALag)->Unit(benchmark::kMicrosecond);

void SquareWaveTauOnALag(benchmark::State& state) {
  SimulatedPath path;
  if (!path.open) {
    state.SkipWithError("no board");
    return;
  }
  double tau = 0, amplitude = 0, base = 0;
  for (auto _ : state) {
    ADMeasure::SquareWaveTau(kDa, kAd, 1.0, 50, 10, 1e-5, tau, amplitude, base);
    benchmark::DoNotOptimize(tau);
  }
}
BENCHMARK(SquareWaveTauOnALag)->Unit(benchmark::kMicrosecond);

void MeasureTauOnALag(benchmark::State& state) {
  SimulatedPath path;
  if (!path.open) {
    state.SkipWithError("no board");
    return;
  }
  double tau = 0, amplitude = 0, base = 0;
  for (auto _ : state) {
    ADMeasure::MeasureTau(kDa, kAd, 1.0, 1e-5, 1, true, tau, amplitude, base);
    benchmark::DoNotOptimize(tau);
  }
}
BENCHMARK(MeasureTauOnALag)->Unit(benchmark::kMicrosecond);

}  // namespace
