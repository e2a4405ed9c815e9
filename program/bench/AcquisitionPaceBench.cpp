// The pace of recording in the running program: its own start-up on the simulated board (in
// real time) with the simulated KORV 5 USB amplifier and its default windows open, a new data
// file, the pool's first sequence shaped to 1, 4 and 15 inputs and to sweeps of 10 and 60 ms
// (20 us samples). For each shape, three runs of each road:
// - the series from the Control window's sequence list, interval 0: the dead time between
//   sweeps, median and worst of a run;
// - the same series as a protocol's Sweep step in a REPEAT loop: the mean time per sweep
//   beyond the sweep itself;
// - the series with a 100 ms interval: the latest start off the grid origin + k x 100 ms.
// A tap in front of the simulated amplifier notes every board run. The baselines of the same
// runs: the board run's own length, and the scheduler's floor (a plain thread's worst
// wake-up lateness meanwhile). Quoted min/median/max of 3; the program fails when a goal is
// missed: dead time median <= 2 ms and worst <= 5 ms above the floor, Sweep step <= 2 ms,
// grid <= 1 ms above the floor. Sweeps per run: QG_BENCH_SWEEPS (100; the grid runs a
// quarter); QG_BENCH_SHAPE "inputs:points" runs one shape alone. Figures go to AcquisitionPaceBench.txt in the system temp folder.
#include "program/ProgramStart.h"
#include "program/tests/AcquisitionPaceKit.h"
#include "program/tests/ProgramRunKit.h"

#include "protocol/ProtEditor.h"
#include "trees/StimRecords.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

namespace {

using namespace ProgramRunKit;
using namespace AcquisitionPaceKit;

constexpr double kSample = 20e-6;
constexpr double kGrid = 0.1;

int Sweeps() { return qEnvironmentVariableIsSet("QG_BENCH_SWEEPS") ? qEnvironmentVariableIntValue("QG_BENCH_SWEEPS") : 100; }

// A plain thread's worst lateness at its moments (every 5 ms) while a run goes on beside it.
struct WakeLateness {
    std::atomic<bool> stop{false};
    double worstMs = 0;
    std::thread thread{[this] {
        auto at = Clock::now();
        while (!stop) {
            at += std::chrono::milliseconds(5);
            std::this_thread::sleep_until(at);
            worstMs = std::max(worstMs, std::chrono::duration<double, std::milli>(Clock::now() - at).count());
        }
    }};
    double end()
    {
        stop = true;
        thread.join();
        return worstMs;
    }
};

struct Run {
    bool ok = false;
    std::vector<std::pair<double, double>> runs;
    double floor = 0;
};

Run RunSeries(int sweeps, int points, const std::function<void()>& start)
{
    Run r;
    // The run before has ended and the core has handled what came with its end.
    WaitFor([] { return Idle(); });
    CoreCaughtUp();
    TapOnBoard onBoard(points, kSample);
    WakeLateness wake;
    start();
    bool began = WaitFor([&] { return onBoard.tap.count.load() >= 1; }, 5000);
    if (!began) {
        // The start was not taken (seen now and then right after the sequence was reshaped):
        // the user starts it again.
        std::printf("  a start was not taken: started again\n");
        start();
        began = WaitFor([&] { return onBoard.tap.count.load() >= 1; });
    }
    const bool ended = began && WaitFor([] { return Idle(); }, 60000 + sweeps * 500);
    r.floor = wake.end();
    r.runs = onBoard.tap.take();
    r.ok = ended && int(r.runs.size()) == sweeps;
    if (!r.ok)
        std::printf("  run: %s, %s, %d of %d sweeps seen\n", began ? "began" : "never began", ended ? "ended" : "did not end",
                    int(r.runs.size()), sweeps);
    return r;
}

FILE* gOut = nullptr;
bool gMet = true;

void Put(const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
    if (gOut) {
        std::fputs(text.toLocal8Bit().constData(), gOut);
        std::fflush(gOut);
    }
}

QString Three(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    while (v.size() < 3)
        v.push_back(v.empty() ? 0 : v.back());
    return QString::asprintf("min %8.3f  median %8.3f  max %8.3f ms", v[0], v[1], v[2]);
}

double Mid(std::vector<double> v) { return Median(std::move(v)); }

void Line(const char* what, const std::vector<double>& v, double goal = -1, double above = 0)
{
    QString text = QString::asprintf("  %-52s ", what) + Three(v);
    if (goal >= 0) {
        const bool met = Mid(v) - above <= goal;
        gMet = gMet && met;
        text += QString::asprintf("  goal <= %.0f ms%s: %s", goal, above > 0 ? " above the floor" : "", met ? "met" : "MISSED");
    }
    Put(text + "\n");
}

void Shape(int inputs, int points)
{
    const int sweeps = Sweeps();
    const int gridSweeps = std::max(4, sweeps / 4);
    std::vector<double> deadMedian, deadWorst, floorControl, step, floorStep, grid, floorGrid, length;
    bool ok = true;
    ShapeSequence(inputs, points, kSample, sweeps, 0);
    for (int k = 0; k < 3 && ok; ++k) {
        const Run r = RunSeries(sweeps, points, [] { DoubleClickSequence(0); });
        ok = r.ok;
        const std::vector<double> dead = DeadTimes(r.runs);
        deadMedian.push_back(Median(dead));
        deadWorst.push_back(Worst(dead));
        floorControl.push_back(r.floor);
        if (!r.runs.empty())
            length.push_back(r.runs.front().second * 1e3);
    }
    ProtEditor* editor = ProtocolEditor();
    for (int k = 0; k < 3 && ok && editor; ++k) {
        const Run r = RunSeries(sweeps, points, [editor] { editor->runProtocol(editor->findProtocol("Pace")); });
        ok = r.ok;
        const std::vector<double> dead = DeadTimes(r.runs);
        double sum = 0;
        for (double d : dead)
            sum += d;
        step.push_back(dead.empty() ? 0 : sum / double(dead.size()));
        floorStep.push_back(r.floor);
    }
    ShapeSequence(inputs, points, kSample, gridSweeps, kGrid);
    for (int k = 0; k < 3 && ok; ++k) {
        const Run r = RunSeries(gridSweeps, points, [] { DoubleClickSequence(0); });
        ok = r.ok;
        grid.push_back(GridLateness(r.runs, kGrid));
        floorGrid.push_back(r.floor);
    }
    Put(QString::asprintf("%d input(s), sweeps of %.0f ms, %d sweeps per run (%d on the grid):\n", inputs,
                          points * kSample * 1e3, sweeps, gridSweeps));
    if (!ok || !editor) {
        Put("  a run failed: not every sweep was started, or the series did not end\n");
        gMet = false;
        return;
    }
    Line("board run's own length (baseline)", length);
    Line("Control window: dead time between sweeps, median", deadMedian, 2);
    Line("Control window: dead time between sweeps, worst", deadWorst, 5, Mid(floorControl));
    Line("  floor: a plain thread's worst wake-up lateness", floorControl);
    Line("Sweep step in REPEAT: time per sweep beyond it", step, 2);
    Line("  floor meanwhile", floorStep);
    Line("interval 100 ms: latest start off the grid", grid, 1, Mid(floorGrid));
    Line("  floor meanwhile", floorGrid);
}

void BenchScript()
{
    const QString dir = Env("QG_PACE_DIR");
    StartOnTheSimulatedDriver(dir + "/pace.dat", dir);
    if (::testing::Test::HasFatalFailure())
        return;
    StopTestPulse();
    const QByteArray name(static_cast<const Stim::SequenceRec*>(StimPool::current->rootChild(1))->name);
    const QString pro = dir + "/pace.pro";
    {
        QFile f(pro);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Text));
        f.write("PROTOCOL-FILE 1000\n\nPROTOCOL  \"Pace\"\nREPEAT: sweeps 0s\nSweep: \"" + name +
                "\",\"\",\"\"\nEND_REPEAT\n\n");
    }
    ASSERT_TRUE(ProtocolEditor() && ProtocolEditor()->loadProtocolFile(pro, false));
    gOut = std::fopen(QDir::temp().filePath("AcquisitionPaceBench.txt").toLocal8Bit().constData(), "w");
    // QG_BENCH_SHAPE "inputs:points" runs that shape alone.
    const QStringList only = Env("QG_BENCH_SHAPE").split(':');
    for (int inputs : {1, 4, 15})
        for (int points : {500, 3000})
            if (only.size() != 2 || (only[0].toInt() == inputs && only[1].toInt() == points))
                Shape(inputs, points);
    Put(QString("goals: ") + (gMet ? "met" : "MISSED") + "\n");
    if (gOut)
        std::fclose(gOut);
    AppendReport(dir, "met", gMet ? "1" : "0");
}

}  // namespace

TEST(AcquisitionPaceBenchRun, DISABLED_InTheProgram)
{
    BoardSeam::SelectSimulated(true);
    // Two units: 16 inputs.
    BoardSeam::Simulated().setUnits(2);
    RunProgram(&BenchScript);
}

TEST(AcquisitionPaceBench, TheRecordingKeepsTheBoardsPaceWithTheWindowsOpen)
{
    QTemporaryDir home, dir;
    ASSERT_TRUE(home.isValid() && dir.isValid());
    QProcessEnvironment extra;
    extra.insert("QG_PACE_DIR", dir.path());
    const Child run = RunChild("AcquisitionPaceBenchRun.DISABLED_InTheProgram", home.path(), extra, 3600000);
    std::fputs(run.output.toLocal8Bit().constData(), stdout);
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(ReportFile(dir.path())("met"), "1") << "a goal was missed";
}
