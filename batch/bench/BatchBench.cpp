// The batch link's costs: receiving and interpreting one block of 1 MiB (20,000 lines of the
// vocabulary: value replies, sweep lists, Done words, unknown words), by the link alone and with
// its log window, and the round trip from a partner's command to the reply at the link's own
// timer intervals, measured by the Python partner over 300 commands (median and 99th
// percentile in ms). Results go to the system temp folder unless --benchmark_out is given.
#include <benchmark/benchmark.h>

#include "batch/BatchMan.h"
#include "cmake/BenchRun.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include <cstdio>

namespace {

const char* const kLines[] = {
    "Reply_Get Vhold 10.5 m", "Reply_SweepInfo 1,1000,2e-05,1.5,4096;3,500,1e-05,2,8192",
    "Reply_ExecuteSequence Done", "Reply_GetTarget 1,2,3,4,5", "Reply_Frobnicate 5",
    "Reply_CheckStimulus Passed", "Reply_GetTime 3725", "Reply_ListSequences \"IV\",\"Step\",\"Ramp\"",
};

QByteArray BigBlock(int number, int* lines)
{
    QByteArray b;
    char header[24];
    std::snprintf(header, sizeof header, "+%08d\nStarted\n", number);
    b += header;
    int n = 0;
    while (true) {
        const QByteArray line = QByteArray(kLines[n % 8]) + '\n';
        if (b.size() + line.size() > Batch::BatchJob::kSlotSize)
            break;
        b += line;
        ++n;
    }
    *lines = n;
    return b;
}

template <class Link>
void ReceiveBlock(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString in = QDir(dir.path()).filePath("Korv4Batch.In");
    QFile(in).open(QIODevice::WriteOnly);
    Link link;
    link.setRole(Batch::ReceiverPolling);
    link.setIntervals(1000000, 1000000, 2000, 1000000);
    if (!link.startLink(dir.path(), false, false)) {
        state.SkipWithError("no link");
        return;
    }
    int lines = 0;
    int interpreted = 0;
    QObject::connect(&link, &Batch::Parser::sigLogInput, [&interpreted] { ++interpreted; });
    int number = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QFile f(in);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(BigBlock(number, &lines));
        f.close();
        number += 2;
        interpreted = 0;
        link.Clear(true);
        state.ResumeTiming();
        link.receive();
    }
    if (interpreted < lines)
        state.SkipWithError("lines were not interpreted");
    state.counters["lines"] = lines;
    state.counters["MiB/s"] = benchmark::Counter(double(Batch::BatchJob::kSlotSize) / 1048576.0,
                                                 benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ReceiveAndInterpret1MiB(benchmark::State& state) { ReceiveBlock<Batch::BatchJob>(state); }
void BM_ReceiveInterpretAndShow1MiB(benchmark::State& state) { ReceiveBlock<Batch::BatchComm>(state); }

void BM_RoundTripWithPythonPartner(benchmark::State& state)
{
    QTemporaryDir dir;
    QFile(QDir(dir.path()).filePath("Korv4Batch.In")).open(QIODevice::WriteOnly);
    Batch::BatchJob link;
    link.setRole(Batch::ReceiverPolling);
    // The link's own intervals: tick and reply poll 20 ms, receive timeout 2 s.
    link.setIntervals(20, 20, 2000, 5000);
    if (!link.startLink(dir.path(), false, false)) {
        state.SkipWithError("no link");
        return;
    }
    // GetVersion answered as the program's host answers it.
    QObject::connect(&link, &Batch::Parser::sigCommandWord, [&link](const QString& word, const QString&, bool reply) {
        if (!reply && word == QLatin1String("GetVersion"))
            link.reply("GetVersion 1.2.0 [Build 1]");
    });
    for (auto _ : state) {
        QProcess partner;
        partner.setProcessChannelMode(QProcess::MergedChannels);
        partner.start(QStringLiteral(QG_PYTHON3), {QStringLiteral(QG_BATCH_PARTNER), "bench", dir.path(), "2",
                                                   QString::number(state.range(0))});
        while (partner.state() != QProcess::NotRunning)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const QString out = QString::fromLocal8Bit(partner.readAll());
        const QRegularExpressionMatch m =
            QRegularExpression("median ([0-9.]+) p99 ([0-9.]+) min ([0-9.]+) max ([0-9.]+)").match(out);
        if (!m.hasMatch()) {
            state.SkipWithError(out.toStdString().c_str());
            return;
        }
        state.counters["median_ms"] = m.captured(1).toDouble();
        state.counters["p99_ms"] = m.captured(2).toDouble();
        state.counters["min_ms"] = m.captured(3).toDouble();
        state.counters["max_ms"] = m.captured(4).toDouble();
    }
}

}  // namespace

BENCHMARK(BM_ReceiveAndInterpret1MiB)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_ReceiveInterpretAndShow1MiB)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_RoundTripWithPythonPartner)->Arg(300)->Iterations(1)->Unit(benchmark::kSecond)->Repetitions(3);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    RunBenchmarksWithTempOut(argc, argv, "BatchBench.json");
    return 0;
}
