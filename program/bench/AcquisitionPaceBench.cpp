// The pace of recording in the running program: its own start-up on the simulated board (in
// real time) with the simulated KORV 5 USB amplifier and its default windows open, a new data
// file, the pool's first sequence shaped to 1, 4 and 15 inputs and to sweeps of 10 and 60 ms
// (20 us samples). For each shape, three runs of each road:
// - the series from the Control window's sequence list, interval 0: the dead time between
//   sweeps, median and worst of a run;
// - the same series as a protocol's Sweep step in a REPEAT loop: the mean time per sweep
//   beyond the sweep itself;
// - the series with a 100 ms interval: the latest start off the grid origin + k x 100 ms.
// The run and its figures are the core benchmark's (protocol/bench/PaceBenchKit.h); here a tap
// in front of the simulated amplifier notes every board run. The baselines of the same runs:
// the board run's own length, and the scheduler's floor (a plain thread's worst wake-up
// lateness meanwhile). Quoted min/median/max of 3; the program fails when a goal is missed:
// dead time median <= 2 ms and worst <= 5 ms above the floor, Sweep step <= 2 ms, grid <= 1 ms
// above the floor. Sweeps per run: QG_BENCH_SWEEPS (100; the grid runs a quarter);
// QG_BENCH_SHAPE "inputs:points" runs one shape alone. Figures go to AcquisitionPaceBench.txt
// in the system temp folder.
#include "program/ProgramStart.h"
#include "program/tests/AcquisitionPaceKit.h"
#include "program/tests/ProgramRunKit.h"

#include "protocol/ProtEditor.h"
#include "protocol/bench/PaceBenchKit.h"
#include "trees/StimRecords.h"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

using namespace ProgramRunKit;
using namespace AcquisitionPaceKit;

constexpr double kSample = 20e-6;
constexpr double kGrid = 0.1;

int Sweeps() { return qEnvironmentVariableIsSet("QG_BENCH_SWEEPS") ? qEnvironmentVariableIntValue("QG_BENCH_SWEEPS") : 100; }

// Starts a road's series as a user does and waits for its end.
bool RunRoad(PaceBench::Road road, int sweeps, int points, PaceBench::BoardRuns& runs)
{
    // The run before has ended and the core has handled what came with its end.
    WaitFor([] { return Idle(); });
    CoreCaughtUp();
    ProtEditor* editor = ProtocolEditor();
    if (road == PaceBench::Road::SweepStep && !editor)
        return false;
    const auto start = [road, editor] {
        if (road == PaceBench::Road::SweepStep)
            editor->runProtocol(editor->findProtocol("Pace"));
        else
            DoubleClickSequence(0);
    };
    TapOnBoard onBoard(points, kSample);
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
    runs = onBoard.tap.take();
    const bool ok = ended && int(runs.size()) == sweeps;
    if (!ok)
        std::printf("  run: %s, %s, %d of %d sweeps seen\n", began ? "began" : "never began", ended ? "ended" : "did not end",
                    int(runs.size()), sweeps);
    return ok;
}

void Shape(PaceBench::Report& report, int inputs, int points)
{
    PaceBench::Roads roads;
    roads.sweeps = Sweeps();
    roads.gridSweeps = std::max(4, roads.sweeps / 4);
    roads.gridInterval = kGrid;
    // The grid's runs need the sequence shaped anew; the two roads before share one shape.
    roads.shape = [inputs, points](PaceBench::Road road, int sweeps) {
        if (road != PaceBench::Road::SweepStep)
            ShapeSequence(inputs, points, kSample, sweeps, road == PaceBench::Road::Grid ? kGrid : 0);
    };
    roads.run = [points](PaceBench::Road road, int sweeps, PaceBench::BoardRuns& runs) {
        return RunRoad(road, sweeps, points, runs);
    };
    const PaceBench::Figures figures = PaceBench::RunRoads(roads);
    char head[160];
    std::snprintf(head, sizeof head, "%d input(s), sweeps of %.0f ms, %d sweeps per run (%d on the grid):\n", inputs,
                  points * kSample * 1e3, roads.sweeps, roads.gridSweeps);
    report.put(head);
    // With the windows open, the worst dead time and the grid count above the scheduler's floor.
    PaceBench::Goals goals;
    goals.worstAboveFloor = goals.gridAboveFloor = true;
    report.figures(figures, roads, goals);
}

void BenchScript()
{
    const QString dir = Env("QG_PACE_DIR");
    StartOnTheSimulatedDriver(dir + "/pace.dat", dir);
    if (::testing::Test::HasFatalFailure())
        return;
    StopTestPulse();
    ASSERT_NO_FATAL_FAILURE(LoadPaceProtocol(dir));
    PaceBench::Report report("AcquisitionPaceBench.txt");
    // QG_BENCH_SHAPE "inputs:points" runs that shape alone.
    const QStringList only = Env("QG_BENCH_SHAPE").split(':');
    for (int inputs : {1, 4, 15})
        for (int points : {500, 3000})
            if (only.size() != 2 || (only[0].toInt() == inputs && only[1].toInt() == points))
                Shape(report, inputs, points);
    report.put(std::string("goals: ") + (report.met() ? "met" : "MISSED") + "\n");
    AppendReport(dir, "met", report.met() ? "1" : "0");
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
