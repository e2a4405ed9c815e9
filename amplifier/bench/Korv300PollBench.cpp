// The KORV 300 driver's exchange pass on the simulated amplifier: the cost of a pass with nothing
// due, the simulated time of one whole poll cycle (47 idle commands) at the send intervals of the
// older and the later firmware, and the CPU the calling thread spends per simulated second of
// polling when the program runs a pass every 10 ms.
#include <benchmark/benchmark.h>

#include <ctime>

#include "amplifier/drivers/Korv300Ampl.h"
#include "amplifier/sim/Korv300Sim.h"
#include "base/ServiceHooks.h"
#include "platform/HidSim.h"
#include "settings/Settings.h"

namespace {

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Rig {
  platform::HidSim bus;
  Korv300Sim::Amplifier amplifier;
  explicit Rig(double interval) {
    ServiceHooks::Table hooks{};
    hooks.writeLine = [](const char*) {};
    hooks.writeError = [](const char*) {};
    ServiceHooks::Install(hooks);
    Settings::values().adBoard = 3;
    Korv300Sim::Attach(bus, amplifier);
    platform::SetHidBackend(&bus);
    Korv300Ampl::Reset();
    Korv300Port::Open(interval, 0, false);
    Korv300Ampl::Variables().linkActive = true;
    Korv300Ampl::Variables().pollModulus = 47;
  }
  ~Rig() {
    Korv300Ampl::Close();
    platform::SetHidBackend(nullptr);
  }
};

void ExchangeWithNothingDue(benchmark::State& state) {
  Rig rig(0.05);
  Korv300Ampl::Exchange(true);  // sends; the next send lies 50 ms ahead
  for (auto _ : state) Korv300Ampl::Exchange(true);
}
BENCHMARK(ExchangeWithNothingDue);

void PollCycle(benchmark::State& state) {
  const double interval = state.range(0) / 1000.0;
  Rig rig(interval);
  double simulated = 0;
  for (auto _ : state) {
    const double start = rig.bus.Now();
    int32_t sent = 0;
    while (sent < 47) {
      rig.bus.Advance(0.001);  // the program's passes come every millisecond or so
      const uint16_t before = Korv300Port::SentCount();
      Korv300Ampl::Exchange(true);
      sent += Korv300Port::SentCount() != before;
    }
    simulated = rig.bus.Now() - start;
  }
  state.counters["simulated_s"] = simulated;
}
BENCHMARK(PollCycle)->Arg(50)->Arg(10)->Iterations(3);

void CpuPerSecondOfPolling(benchmark::State& state) {
  Rig rig(0.05);
  double cpu = 0;
  for (auto _ : state) {
    const double start = CpuSeconds(), begin = rig.bus.Now();
    while (rig.bus.Now() - begin < 1.0) {
      rig.bus.Advance(0.01);
      Korv300Ampl::Exchange(true);
    }
    cpu = CpuSeconds() - start;
  }
  state.counters["cpu_ms_per_s"] = cpu * 1000;
}
BENCHMARK(CpuPerSecondOfPolling)->Iterations(3);

}  // namespace
