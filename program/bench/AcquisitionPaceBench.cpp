// The pace of recording in the running program, one invocation for a day's kinds of use: its
// own start-up on the simulated board (in real time) with the simulated KORV 5 USB amplifier
// and its default windows open, a new data file, the pool's first sequence shaped anew for each
// part (20 us samples). Every part runs three times; figures are min/median/max of 3.
// - Cells: 1, 4 and 15 inputs x sweeps of 10 and 60 ms, each on three roads: the series from
//   the Control window's sequence list, interval 0 (the dead time between sweeps, median and
//   worst of a run); the same series as a protocol's Sweep step in a REPEAT loop (the mean
//   time per sweep beyond the sweep itself); the series with a 100 ms interval (each start's
//   distance from the grid of the board's first start).
// - One long series (1 input, 10 ms sweeps): the dead time's median and worst in every tenth
//   of it, and its growth from the first tenth to the last.
// - 250 starts on a 100 ms grid (1 input, 60 ms sweeps).
// - A file grown to 500 series of 2 sweeps (1 input, 10 ms), each run in a program of its own
//   on a new file: a series' start (the double click to the board's first run) and the gap
//   after its first sweep, the first ten series against the last ten.
// The run and its figures are the core benchmark's (protocol/bench/PaceBenchKit.h); a tap in
// front of the simulated amplifier notes every board run as the board stamped it. Baselines
// of the same runs: the board run's own length, and the scheduler's floor (a plain thread's
// median and worst wake-up lateness meanwhile). Goals: dead time median <= 1 ms and worst
// <= 3 ms above the floor in every cell, <= 2 ms and <= 5 ms in every tenth of the long
// series, and the last tenth no slower than the first beyond noise; Sweep step <= 2 ms; the median start off the grid
// within 0.2 ms of the floor's median and the worst within 1 ms of its worst; a series' start
// and its first-sweep gap at the last series within 20 % of the first, the gap after the first
// sweep of the new file within the worst dead time's goal; no dead time above 20 ms (a stall). A missed goal fails the test, so the program exits non-zero.
// Lengths: QG_BENCH_SWEEPS (sweeps per cell run, 100; a quarter of them on the grid),
// QG_BENCH_LONG (the long series, 3000), QG_BENCH_GRID (starts on the grid, 250),
// QG_BENCH_SERIES (series per file, 500); 0 leaves that part out. QG_BENCH_SHAPE
// "inputs:points" runs that cell alone. Figures go to AcquisitionPaceBench.txt in the system
// temp folder.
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
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ProgramRunKit;
using namespace AcquisitionPaceKit;

constexpr double kSample = 20e-6;
constexpr double kGrid = 0.1;
constexpr int kShort = 500;   // 10 ms
constexpr int kLong = 3000;   // 60 ms
constexpr char kReportName[] = "AcquisitionPaceBench.txt";

int Length(const char* name, int otherwise)
{
    return qEnvironmentVariableIsSet(name) ? qEnvironmentVariableIntValue(name) : otherwise;
}
int Sweeps() { return Length("QG_BENCH_SWEEPS", 100); }

// Starts a road's series as a user does and waits for its end. `began`, when given, gets the
// moment of the user's start on the tap's clock.
bool RunRoad(PaceBench::Road road, int sweeps, int points, PaceBench::BoardRuns& runs, double* began = nullptr)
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
    if (began)
        *began = PaceBench::Seconds();
    start();
    bool started = WaitFor([&] { return onBoard.tap.count.load() >= 1; }, 5000);
    if (!started) {
        // The start was not taken (seen now and then right after the sequence was reshaped):
        // the user starts it again.
        std::printf("  a start was not taken: started again\n");
        if (began)
            *began = PaceBench::Seconds();
        start();
        started = WaitFor([&] { return onBoard.tap.count.load() >= 1; });
    }
    const bool ended = started && WaitFor([] { return Idle(); }, 60000 + sweeps * 500);
    runs = onBoard.tap.take();
    const bool ok = ended && int(runs.size()) == sweeps;
    if (!ok)
        std::printf("  run: %s, %s, %d of %d sweeps seen\n", started ? "began" : "never began",
                    ended ? "ended" : "did not end", int(runs.size()), sweeps);
    return ok;
}

void Cell(PaceBench::Report& report, int inputs, int points)
{
    PaceBench::Roads roads;
    roads.sweeps = Sweeps();
    roads.gridSweeps = roads.sweeps > 0 ? std::max(4, roads.sweeps / 4) : 0;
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
    // Every shape the program offers is held to a dead time of 1 ms median and 3 ms worst; with
    // the windows open, the worst counts above the scheduler's floor.
    PaceBench::Goals goals;
    goals.deadMedian = 1;
    goals.deadWorst = 3;
    goals.worstAboveFloor = true;
    report.figures(figures, roads, goals);
}

// One series of `sweeps`, three runs: the dead time in each tenth of it.
void LongSeries(PaceBench::Report& report, int sweeps)
{
    const int stretch = std::max(1, sweeps / 10);
    const int stretches = sweeps / stretch;
    char text[160];
    std::snprintf(text, sizeof text, "one series of %d sweeps of 10 ms, 1 input, per stretch of %d sweeps:\n", sweeps,
                  stretch);
    report.put(text);
    ShapeSequence(1, kShort, kSample, sweeps, 0);
    std::vector<std::vector<double>> medians(static_cast<size_t>(stretches)), worsts(static_cast<size_t>(stretches));
    std::vector<double> floors;
    int stalls = 0;
    for (int run = 0; run < 3; ++run) {
        PaceBench::BoardRuns runs;
        PaceBench::WakeLateness wake;
        const bool ok = RunRoad(PaceBench::Road::ControlWindow, sweeps, kShort, runs);
        floors.push_back(wake.end().worst);
        if (!ok) {
            report.put("  a run failed: not every sweep was started, or the series did not end\n");
            report.miss();
            return;
        }
        const std::vector<double> dead = PaceBench::DeadTimes(runs);
        stalls += PaceBench::Stalls(dead);
        // Dead time k follows sweep k + 1: the stretch of sweeps it lies in.
        for (int s = 0; s < stretches; ++s) {
            const size_t from = size_t(std::max(0, s * stretch - 1));
            const size_t to = std::min(dead.size(), size_t((s + 1) * stretch - 1));
            const std::vector<double> part(dead.begin() + long(from), dead.begin() + long(std::max(from, to)));
            medians[size_t(s)].push_back(PaceBench::Median(part));
            worsts[size_t(s)].push_back(PaceBench::Worst(part));
        }
    }
    const double floor = PaceBench::Median(floors);
    for (int s = 0; s < stretches; ++s) {
        std::snprintf(text, sizeof text, "sweeps %d-%d: dead time, median", s * stretch + 1, (s + 1) * stretch);
        report.line(text, medians[size_t(s)], 2);
        report.line("  worst", worsts[size_t(s)], 5, floor);
    }
    report.line("  floor: a plain thread's worst wake-up lateness", floors);
    // Growth: the last tenth's median over the first's, each run against itself; the noise is
    // the spread of the first tenth between the runs, at least a quarter of a millisecond.
    std::vector<double> growth;
    for (int run = 0; run < 3; ++run)
        growth.push_back(medians.back()[size_t(run)] - medians.front()[size_t(run)]);
    const std::vector<double>& first = medians.front();
    const double noise =
        std::max(0.25, *std::max_element(first.begin(), first.end()) - *std::min_element(first.begin(), first.end()));
    std::snprintf(text, sizeof text, "growth of the median, last stretch less the first (noise %.2f)", noise);
    report.line(text, growth, noise);
    report.stalls(stalls);
}

// `starts` sweeps of 60 ms on the 100 ms grid, three runs.
void Grid(PaceBench::Report& report, int starts)
{
    char text[160];
    std::snprintf(text, sizeof text, "%d starts on a %.0f ms grid, sweeps of 60 ms, 1 input:\n", starts, kGrid * 1e3);
    report.put(text);
    ShapeSequence(1, kLong, kSample, starts, kGrid);
    PaceBench::Figures f;
    for (int run = 0; run < 3 && f.ok; ++run) {
        PaceBench::BoardRuns runs;
        PaceBench::WakeLateness wake;
        f.ok = RunRoad(PaceBench::Road::Grid, starts, kLong, runs);
        PaceBench::AddGrid(f, runs, kGrid, wake.end());
    }
    if (!f.ok) {
        report.put("  a run failed: not every sweep was started, or the series did not end\n");
        report.miss();
        return;
    }
    report.grid(f, kGrid, starts, PaceBench::Goals());
}

void BenchScript()
{
    const QString dir = Env("QG_PACE_DIR");
    StartOnTheSimulatedDriver(dir + "/pace.dat", dir);
    if (::testing::Test::HasFatalFailure())
        return;
    StopTestPulse();
    ASSERT_NO_FATAL_FAILURE(LoadPaceProtocol(dir));
    PaceBench::Report report(kReportName);
    // QG_BENCH_SHAPE "inputs:points" runs that cell alone.
    const QStringList only = Env("QG_BENCH_SHAPE").split(':');
    if (Sweeps() > 0)
        for (int inputs : {1, 4, 15})
            for (int points : {kShort, kLong})
                if (only.size() != 2 || (only[0].toInt() == inputs && only[1].toInt() == points))
                    Cell(report, inputs, points);
    if (const int n = Length("QG_BENCH_LONG", 3000); n > 1)
        LongSeries(report, n);
    if (const int n = Length("QG_BENCH_GRID", 250); n > 1)
        Grid(report, n);
    report.put(std::string("goals so far: ") + (report.met() ? "met" : "MISSED") + "\n");
    AppendReport(dir, "met", report.met() ? "1" : "0");
}

// A new file grown to `series` series of 2 sweeps: for the first ten and the last ten series
// their median start and first-sweep gap, and the stalls among the gaps.
void FileScript()
{
    const QString dir = Env("QG_PACE_DIR");
    StartOnTheSimulatedDriver(dir + "/pace.dat", dir);
    if (::testing::Test::HasFatalFailure())
        return;
    StopTestPulse();
    const int series = Length("QG_BENCH_SERIES", 500);
    ShapeSequence(1, kShort, kSample, 2, 0);
    std::vector<double> starts, gaps;
    for (int k = 0; k < series; ++k) {
        PaceBench::BoardRuns runs;
        double began = 0;
        // The first series' gap is a dead time of the new file: its baseline is the floor
        // of the same moments.
        std::unique_ptr<PaceBench::WakeLateness> wake;
        if (k == 0)
            wake = std::make_unique<PaceBench::WakeLateness>();
        const bool ran = RunRoad(PaceBench::Road::ControlWindow, 2, kShort, runs, &began);
        if (wake)
            AppendReport(dir, "floorFirstSeries", QString::number(wake->end().worst));
        if (!ran) {
            AppendReport(dir, "failedAt", QString::number(k + 1));
            return;
        }
        starts.push_back((runs.front().first - began) * 1e3);
        gaps.push_back(PaceBench::DeadTimes(runs).front());
    }
    const size_t ten = std::min<size_t>(10, starts.size());
    const auto median = [](const std::vector<double>& v, size_t from, size_t to) {
        return PaceBench::Median(std::vector<double>(v.begin() + long(from), v.begin() + long(to)));
    };
    AppendReport(dir, "startFirst", QString::number(median(starts, 0, ten)));
    AppendReport(dir, "startLast", QString::number(median(starts, starts.size() - ten, starts.size())));
    AppendReport(dir, "gapFirst", QString::number(median(gaps, 0, ten)));
    AppendReport(dir, "gapLast", QString::number(median(gaps, gaps.size() - ten, gaps.size())));
    AppendReport(dir, "gapWorst", QString::number(PaceBench::Worst(gaps)));
    AppendReport(dir, "gapFirstSeries", QString::number(gaps.front()));
    AppendReport(dir, "stalls", QString::number(PaceBench::Stalls(gaps)));
    AppendReport(dir, "series", QString::number(int(starts.size())));
}

void RunOnTheSimulatedBoard(void (*script)())
{
    BoardSeam::SelectSimulated(true);
    // Two units: 16 inputs.
    BoardSeam::Simulated().setUnits(2);
    RunProgram(script);
}

}  // namespace

TEST(AcquisitionPaceBenchRun, DISABLED_InTheProgram) { RunOnTheSimulatedBoard(&BenchScript); }

TEST(AcquisitionPaceBenchRun, DISABLED_FileGrows) { RunOnTheSimulatedBoard(&FileScript); }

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

TEST(AcquisitionPaceBench, ANewFileGrowsToHundredsOfSeriesAtTheSamePace)
{
    const int series = Length("QG_BENCH_SERIES", 500);
    if (series < 20)
        GTEST_SKIP() << "QG_BENCH_SERIES below 20: no file grown";
    std::vector<double> startFirst, startLast, startRatio, gapFirst, gapLast, gapRatio, gapWorst, gapFirstSeries,
        floorFirstSeries;
    int stalls = 0;
    for (int run = 0; run < 3; ++run) {
        QTemporaryDir home, dir;
        ASSERT_TRUE(home.isValid() && dir.isValid());
        QProcessEnvironment extra;
        extra.insert("QG_PACE_DIR", dir.path());
        const Child child = RunChild("AcquisitionPaceBenchRun.DISABLED_FileGrows", home.path(), extra, 3600000);
        const ReportFile r(dir.path());
        if (child.exitCode != 0 || r("series").toInt() != series)
            std::fputs(child.output.toLocal8Bit().constData(), stdout);
        ASSERT_EQ(child.exitCode, 0);
        ASSERT_EQ(r("series").toInt(), series) << "the file did not grow to every series; failed at " << r("failedAt").toStdString();
        startFirst.push_back(r("startFirst").toDouble());
        startLast.push_back(r("startLast").toDouble());
        startRatio.push_back(startLast.back() / std::max(startFirst.back(), 1e-3));
        gapFirst.push_back(r("gapFirst").toDouble());
        gapLast.push_back(r("gapLast").toDouble());
        gapRatio.push_back(gapLast.back() / std::max(gapFirst.back(), 1e-3));
        gapWorst.push_back(r("gapWorst").toDouble());
        gapFirstSeries.push_back(r("gapFirstSeries").toDouble());
        floorFirstSeries.push_back(r("floorFirstSeries").toDouble());
        stalls += r("stalls").toInt();
    }
    PaceBench::Report report(kReportName, true);
    char head[160];
    std::snprintf(head, sizeof head, "a new file grown to %d series of 2 sweeps of 10 ms, 1 input (medians of 10):\n",
                  series);
    report.put(head);
    report.line("series start (double click to the board), series 1-10", startFirst);
    std::snprintf(head, sizeof head, "series start, series %d-%d", series - 9, series);
    report.line(head, startLast);
    report.line("  the last over the first", startRatio, 1.2, 0, "x");
    report.line("gap after the first sweep, series 1-10", gapFirst);
    std::snprintf(head, sizeof head, "gap after the first sweep, series %d-%d", series - 9, series);
    report.line(head, gapLast);
    report.line("  the last over the first", gapRatio, 1.2, 0, "x");
    // A dead time as any other: the worst's goal above the floor of its moments.
    report.line("gap after the first sweep of the new file", gapFirstSeries, PaceBench::Goals().deadWorst,
                PaceBench::Median(floorFirstSeries));
    report.line("  floor: a plain thread's worst wake-up lateness meanwhile", floorFirstSeries);
    report.line("worst gap after a first sweep", gapWorst);
    report.stalls(stalls);
    report.put(std::string("goals of the growing file: ") + (report.met() ? "met" : "MISSED") + "\n");
    EXPECT_TRUE(report.met()) << "a goal was missed";
}
