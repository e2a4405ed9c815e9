// The driver binding's sample work: the calibration of 10^7 DA and AD samples in both scale
// modes against a plain copy of as many samples, and the core thread's time for one
// continuous poll, read and append of a period on 2 joined emulated units with 8 inputs and
// 4 outputs at the shortest interval their sequence allows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "interfaces/PLIX2Access.h"
#include "interfaces/PLIX2AccessState.h"
#include "interfaces/PLIX2Emulator.h"

namespace {

namespace PA = PLIX2Access;
constexpr int32_t kSamples = 10000000;

std::vector<int16_t> Ramp() {
  std::vector<int16_t> v(kSamples);
  for (int32_t i = 0; i < kSamples; ++i) v[size_t(i)] = int16_t(i % 60001 - 30000);
  return v;
}

// Calibration values a unit could carry: neither mode may take a shortcut.
void Calibrate(int32_t mode) {
  PA::InitModule();
  PA::Reset();
  PA::detail::State& s = PA::detail::S();
  s.scaleMode = mode;
  s.unit[0].dacScale[0] = s.unit[0].adcScale[0] = 0.00031;
  s.unit[0].dacOffset[0] = s.unit[0].adcOffset[0] = 0.004;
}

void PlainCopy(benchmark::State& state) {
  const std::vector<int16_t> in = Ramp();
  std::vector<int16_t> out(kSamples);
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), sizeof(int16_t) * kSamples);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kSamples);
}

void ConvertDa(benchmark::State& state) {
  Calibrate(int32_t(state.range(0)));
  PA::detail::State& s = PA::detail::S();
  s.daCount = 1;
  s.daList[0] = 0;
  if (PA::detail::EnsureCache(1, kSamples) != 0) {
    state.SkipWithError("no cache");
    return;
  }
  std::vector<int16_t> in = Ramp();
  int16_t* sources[] = {in.data()};
  for (auto _ : state) {
    PA::detail::ConvertDaData(kSamples, sources, 0);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kSamples);
  PA::Shutdown();
}

void ConvertAd(benchmark::State& state) {
  Calibrate(int32_t(state.range(0)));
  PA::detail::State& s = PA::detail::S();
  s.adCount = 1;
  s.adList[0] = 0;
  const std::vector<int16_t> ramp = Ramp();
  std::vector<int16_t> in(kSamples);
  int16_t* pointers[] = {in.data()};
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(in.data(), ramp.data(), sizeof(int16_t) * kSamples);
    state.ResumeTiming();
    PA::detail::ConvertAdData(kSamples, pointers);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kSamples);
}

// One period of a continuous recording as the core thread serves it.
void PollReadAppendCycle(benchmark::State& state) {
  PLIX2Emulator emu;
  for (int u = 0; u < 2; ++u) {
    PLIX2EmuIdentity id;
    id.deviceSerial = "BENCH";
    id.unitSerial = u ? "PX2B00000002" : "PX2A00000001";
    id.unitCount = 2;
    id.unitIndex = u;
    for (double& x : id.adcScale) x = PA::kNominalScale;
    for (double& x : id.dacScale) x = PA::kNominalScale;
    emu.AddUnit(id);
  }
  emu.Install();
  PA::InitModule();
  PA::Reset();
  PA::SetFifoSize(262144);
  if (PA::OpenDeviceAt(0, 3) != 0) {
    state.SkipWithError("no device");
    return;
  }
  // 4 inputs and 2 outputs per unit fill 2 sequence entries: 10 us per frame.
  const int16_t da[] = {0, 1, 4, 5};
  const int16_t ad[] = {0, 1, 2, 3, 8, 9, 10, 11};
  constexpr int32_t kAhead = 40000;  // 0.4 s of stimulus ahead of the units
  std::vector<int16_t> out[4], in[8];
  for (auto& v : out) v.assign(kAhead, 1234);
  for (auto& v : in) v.resize(kAhead);
  int16_t* outs[] = {out[0].data(), out[1].data(), out[2].data(), out[3].data()};
  int16_t* ins[8];
  for (int c = 0; c < 8; ++c) ins[c] = in[c].data();
  bool pulse = false;
  if (PA::StartAcquisition(4, 8, kAhead, kAhead, da, 3, ad, 7, 1e-5, outs, 3, ins, 7, pulse,
                           false, true) != 0) {
    state.SkipWithError("no start");
    return;
  }
  int errors = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    emu.Clock().Advance(80000);
    state.ResumeTiming();
    int32_t available = 0;
    bool ended = false;
    if (PA::PollStatus(available, ended) != 0 || ended) ++errors;
    available = std::min(available, kAhead);
    if (PA::ReadSamples(available, ins, 7) != 0) ++errors;
    if (PA::AppendOutput(available, outs, 3) != 0) ++errors;
    frames += available;
  }
  PA::StopAcquisition();
  PA::Shutdown();
  PLIX2Emulator::Uninstall();
  state.counters["frames_per_cycle"] = double(frames) / double(state.iterations());
  state.counters["errors"] = errors;
}

BENCHMARK(PlainCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(ConvertDa)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(ConvertAd)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(PollReadAppendCycle)->Iterations(500)->Unit(benchmark::kMicrosecond);

}  // namespace
