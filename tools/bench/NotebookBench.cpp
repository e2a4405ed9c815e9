// How the notebook keeps up with the core: a worker thread writes readout lines (label,
// engineering value, unit, line end: four requests per line) and the GUI thread works them
// off. Reports the GUI thread's CPU time per line and the largest backlog of queued
// requests, against a baseline that appends the same lines directly on the GUI thread, and
// checks that the GUI stays responsive at 1,000 lines/s. Results also go to a file under the
// system temp folder; the run exits non-zero when a check fails.
#include "tools/Notebook.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

namespace {

bool gFailed = false;
QStringList gReport;

double ThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void WriteReadout(int i)
{
    Notebook::WriteString("Rseries ", 7);
    Notebook::WriteEngineering(1.0e6 + i, 10, 8);
    Notebook::WriteString("Ohm", 2);
    Notebook::WriteLn();
}

// Worker writes `lines` readout lines as fast as it can (or paced at `perSecond`); the GUI
// thread processes events until every line is shown.
struct Drain {
    double guiCpu = 0;
    double wall = 0;
    int maxBacklog = 0;   // queued requests not yet run
    qint64 maxGap = 0;    // longest pause between ticks of a 10 ms GUI timer, ms
};

Drain RunLines(int lines, int bufferLength, int perSecond)
{
    Notebook notebook(nullptr, nullptr);
    notebook.setBufferLength(bufferLength);
    std::atomic<int> posted{0};
    int shown = 0;
    Drain d;
    QObject::connect(&notebook, &Editor::sigUpdate, [&] {
        ++shown;
        d.maxBacklog = std::max(d.maxBacklog, (posted.load() - shown) * 4);
    });
    QElapsedTimer tickClock;
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        d.maxGap = std::max(d.maxGap, tickClock.restart());
    });
    const double cpu0 = ThreadCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    tickClock.start();
    tick.start();
    std::thread worker([&] {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < lines; ++i) {
            if (perSecond > 0)
                std::this_thread::sleep_until(start + std::chrono::microseconds(int64_t(i) * 1000000 / perSecond));
            WriteReadout(i);
            ++posted;
        }
    });
    while (shown < lines)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    worker.join();
    d.wall = wall.elapsed() / 1000.0;
    d.guiCpu = ThreadCpuSeconds() - cpu0;
    return d;
}

void BM_ReadoutLines(benchmark::State& state)
{
    const int lines = 100000;
    const int length = int(state.range(0));
    Drain d;
    for (auto _ : state) {
        d = RunLines(lines, length, 0);
        state.SetIterationTime(d.wall);
    }
    state.counters["gui_us_per_line"] = d.guiCpu / lines * 1e6;
    state.counters["max_backlog_requests"] = d.maxBacklog;
    gReport << QStringLiteral("buffer %1: %2 us GUI per line, backlog %3 requests, %4 s")
                   .arg(length)
                   .arg(d.guiCpu / lines * 1e6, 0, 'f', 2)
                   .arg(d.maxBacklog)
                   .arg(d.wall, 0, 'f', 2);
}
BENCHMARK(BM_ReadoutLines)->Arg(500)->Arg(100000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// Baseline: the same lines appended directly on the GUI thread, no pieces, no queue.
void BM_BaselineDirectAppend(benchmark::State& state)
{
    const int lines = 100000;
    double cpu = 0;
    for (auto _ : state) {
        Editor view;
        view.document()->setMaximumBlockCount(int(state.range(0)));
        const double cpu0 = ThreadCpuSeconds();
        for (int i = 0; i < lines; ++i)
            view.appendPlainText(QStringLiteral("Rseries %1 M\u2126").arg(1.0 + i * 1e-6, 8, 'f', 4));
        cpu = ThreadCpuSeconds() - cpu0;
        state.SetIterationTime(cpu);
    }
    state.counters["gui_us_per_line"] = cpu / lines * 1e6;
    gReport << QStringLiteral("baseline buffer %1: %2 us GUI per line").arg(state.range(0)).arg(cpu / lines * 1e6, 0, 'f', 2);
}
BENCHMARK(BM_BaselineDirectAppend)->Arg(500)->Arg(100000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// 1,000 lines/s for three seconds: the GUI timer must keep ticking.
void BM_ResponsiveAt1000LinesPerSecond(benchmark::State& state)
{
    Drain d;
    for (auto _ : state) {
        d = RunLines(3000, 500, 1000);
        state.SetIterationTime(d.wall);
    }
    state.counters["max_tick_gap_ms"] = double(d.maxGap);
    state.counters["max_backlog_requests"] = d.maxBacklog;
    const bool ok = d.maxGap < 100;
    gReport << QStringLiteral("1000 lines/s: longest GUI pause %1 ms, backlog %2 requests: %3")
                   .arg(d.maxGap)
                   .arg(d.maxBacklog)
                   .arg(ok ? QStringLiteral("responsive") : QStringLiteral("NOT RESPONSIVE"));
    if (!ok) {
        gFailed = true;
        state.SkipWithError("the GUI stalled");
    }
}
BENCHMARK(BM_ResponsiveAt1000LinesPerSecond)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    QFile out(QDir::tempPath() + QStringLiteral("/notebook-bench.txt"));
    if (out.open(QIODevice::WriteOnly | QIODevice::Text)) {
        QTextStream s(&out);
        for (const QString& line : qAsConst(gReport))
            s << line << '\n';
    }
    return gFailed ? 1 : 0;
}
