// How fast a core event travels: from the post on one thread to its dispatch on the core
// thread, and how many events the pump works off.
#include "app/ActionQueue.h"
#include "base/CoreEntries.h"
#include "base/ModDialog.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

void EnsureApplication()
{
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    ModDialog::InitModule();
    ActionQueue::InstallEntries();
}

// One text at a time: the time from posting it to the dispatcher's report on the core thread.
void BM_PostToDispatchLatency(benchmark::State& state)
{
    EnsureApplication();
    ActionQueue queue;
    std::atomic<int64_t> doneAt{0};
    QObject::connect(&queue, &ActionQueue::sigDoneEvent, &queue, [&](const QByteArray&) {
        doneAt = Clock::now().time_since_epoch().count();
    }, Qt::DirectConnection);
    queue.startQueue(true);
    for (auto _ : state) {
        doneAt = 0;
        const auto t0 = Clock::now();
        emit queue.sigPostEvent(QByteArrayLiteral("Bench_Item 1"));
        while (doneAt.load() == 0)
            std::this_thread::yield();
        const auto t1 = Clock::time_point(Clock::duration(doneAt.load()));
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    queue.shutdownCore();
}
BENCHMARK(BM_PostToDispatchLatency)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);

// A burst of posted texts worked off by the running core thread.
void BM_BurstThroughCoreThread(benchmark::State& state)
{
    EnsureApplication();
    const int n = int(state.range(0));
    ActionQueue queue;
    std::atomic<int> done{0};
    QObject::connect(&queue, &ActionQueue::sigDoneEvent, &queue, [&](const QByteArray&) { ++done; },
                     Qt::DirectConnection);
    queue.startQueue(true);
    const QByteArray text = QByteArrayLiteral("Bench_Item 12.5 mV");
    for (auto _ : state) {
        done = 0;
        for (int i = 0; i < n; ++i)
            emit queue.sigPostEvent(text);
        while (done.load() < n)
            std::this_thread::yield();
    }
    queue.shutdownCore();
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_BurstThroughCoreThread)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

// The pump alone: one cycle over n waiting texts on the calling thread (no sleep).
void BM_PumpCycle(benchmark::State& state)
{
    EnsureApplication();
    const int n = int(state.range(0));
    ActionQueue queue;
    queue.setCoreEnabled(true);
    const QByteArray text = QByteArrayLiteral("Bench_Item 12.5 mV");
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < n; ++i)
            queue.postEvent(text);
        state.ResumeTiming();
        queue.processCoreEvents();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PumpCycle)->Arg(1000);

// Posting alone, from four threads at once.
void BM_PostFromFourThreads(benchmark::State& state)
{
    EnsureApplication();
    static ActionQueue* queue = nullptr;
    if (state.thread_index() == 0)
        queue = new ActionQueue();
    const QByteArray text = QByteArrayLiteral("Bench_Item 1");
    for (auto _ : state)
        emit queue->sigPostEvent(text);
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        delete queue;
        queue = nullptr;
    }
}
BENCHMARK(BM_PostFromFourThreads)->Threads(4)->UseRealTime();

}  // namespace
