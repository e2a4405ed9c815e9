// The executor at the command queue's default pace: a core thread that ticks once per core
// time slice and a synchronisation thread that counts one user-interface synchronisation per
// sync slice. Measures the steps per second of a Repeat of 1000 Beeps (against the same
// protocol ticked without any pacing) and how late a 1 s absolute wait and a 1 s repeat
// period end. Exits non-zero when a run stalls or a 1 s wait ends later than the executor's
// pace allows: a waiting step is looked at again on the first tick after three sync slices,
// which at the default slices is every second core slice.
#include "app/ActionPool.h"
#include "app/ActionQueue.h"
#include "app/CoreThread.h"
#include "app/PState.h"
#include "protocol/ProtEditor.h"
#include "protocol/ProtSimpleEvents.h"
#include "protocol/ProtWait.h"
#include "protocol/ProtocolModel.h"

#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
std::vector<Clock::time_point> gBeeps;
void RecordBeep() { gBeeps.push_back(Clock::now()); }

struct Session {
  PState state{nullptr, "ProtExecutorBench"};
  ActionPool pool;
  std::unique_ptr<ProtEditor> editor{new ProtEditor(&pool)};
};

Session& session() {
  static Session s;
  return s;
}

bool Busy(ProtEditor* e) { return e->stepRequest || e->runningToEnd || e->sequenceRunning; }

// Runs the named protocol to its end; paced, on a core and a sync thread at the default
// slices, else by ticks that follow one another at once. Calls watch after each tick.
// False when the run did not end within the deadline.
template <class Watch>
bool Run(const QByteArray& name, bool paced, Watch watch, double deadlineS = 120) {
  ProtEditor* e = session().editor.get();
  e->runProtocol(e->findProtocol(name));
  const auto deadline = Clock::now() + std::chrono::duration<double>(deadlineS);
  if (!paced) {
    while (Busy(e) && Clock::now() < deadline) {
      for (int i = 0; i < 3; ++i) e->legacySynced();
      e->readyForEvent();
      watch();
    }
    return !Busy(e);
  }
  std::atomic<bool> done{false};
  std::thread sync([&] {
    while (!done) {
      e->legacySynced();
      std::this_thread::sleep_for(std::chrono::milliseconds(ActionQueue::kSyncSliceMs));
    }
  });
  std::thread core([&] {
    while (Busy(e) && Clock::now() < deadline) {
      e->readyForEvent();
      watch();
      std::this_thread::sleep_for(std::chrono::milliseconds(CoreThread::kTimeSliceMs));
    }
    done = true;
  });
  core.join();
  sync.join();
  return !Busy(e);
}

bool gFailed = false;
double gWorstWaitLateMs = 0, gWorstPeriodLateMs = 0;

void Steps(benchmark::State& state, bool paced) {
  for (auto _ : state) {
    gBeeps.clear();
    const auto start = Clock::now();
    if (!Run("R1000", paced, [] {}) || gBeeps.size() != 1000) {
      gFailed = true;
      state.SkipWithError("the repeat did not run its 1000 passes");
    }
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(s);
    // Each pass is two steps: the Repeat and its Beep.
    state.counters["steps_per_s"] = 2000.0 / s;
  }
}
void BM_RepeatUnpaced(benchmark::State& state) { Steps(state, false); }
void BM_RepeatPaced(benchmark::State& state) { Steps(state, true); }

void BM_WaitLateness(benchmark::State& state) {
  ProtEditor* e = session().editor.get();
  auto* wait = static_cast<ProtWait*>(e->protocolModel()->eventAt(e->protocolModel()->index(0, 0, e->findProtocol("W1"))));
  for (auto _ : state) {
    Clock::time_point began{}, ended{};
    bool was = false;
    Run("W1", true, [&] {
      if (wait->waiting && !was) began = Clock::now();
      if (!wait->waiting && was) ended = Clock::now();
      was = wait->waiting;
    });
    const double lateMs = std::chrono::duration<double, std::milli>(ended - began).count() - 1000.0;
    gWorstWaitLateMs = std::max(gWorstWaitLateMs, lateMs);
    state.counters["late_ms"] = lateMs;
    state.SetIterationTime(std::chrono::duration<double>(ended - began).count());
  }
}

void BM_PeriodLateness(benchmark::State& state) {
  for (auto _ : state) {
    gBeeps.clear();
    Run("P1", true, [] {});
    if (gBeeps.size() != 2) {
      gFailed = true;
      state.SkipWithError("the repeat did not make two passes");
      continue;
    }
    const double lateMs = std::chrono::duration<double, std::milli>(gBeeps[1] - gBeeps[0]).count() - 1000.0;
    gWorstPeriodLateMs = std::max(gWorstPeriodLateMs, lateMs);
    state.counters["late_ms"] = lateMs;
    state.SetIterationTime(std::chrono::duration<double>(gBeeps[1] - gBeeps[0]).count());
  }
}

BENCHMARK(BM_RepeatUnpaced)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepeatPaced)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WaitLateness)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeriodLateness)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ProtBeep::setBeepProc(&RecordBeep);
  ProtEditor* e = session().editor.get();
  e->addProtocol("R1000", {"REPEAT: 1000 x 0s", "Beep", "END_REPEAT"});
  e->addProtocol("W1", {"Wait: abs 1s"});
  e->addProtocol("P1", {"REPEAT: 2 x 1s", "Beep", "END_REPEAT"});
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  session().editor.reset();
  ProtBeep::setBeepProc(nullptr);
  std::printf("worst lateness: 1 s wait %.1f ms, 1 s repeat period %.1f ms (core slice %d ms)\n",
              gWorstWaitLateMs, gWorstPeriodLateMs, CoreThread::kTimeSliceMs);
  const bool ok = !gFailed && gWorstWaitLateMs <= 2 * CoreThread::kTimeSliceMs;
  return ok ? 0 : 1;
}
