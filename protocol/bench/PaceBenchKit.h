#pragma once
// The run both pace benchmarks make, the core's alone (SweepPaceBench) and the whole program's
// (AcquisitionPaceBench): a series started three ways, three runs each, and from the board's
// own runs the figures of each:
// - from the Control window's sequence list, interval 0: the dead time between sweeps, median
//   and worst of a run;
// - as a protocol's Sweep step in a REPEAT loop: the mean time per sweep beyond the sweep;
// - with a sweep interval: each start's distance from the grid origin + k x interval, the
//   origin being the board's first start; its median and its worst.
// Beside every run, the floor the machine's scheduler sets: a plain thread's wake-up lateness
// meanwhile, its median beside a median, its worst beside a worst. Each benchmark says how it
// starts a road and waits for its end, and which of its goals count above the floor. A dead
// time above 20 ms is a stall, and one is too many.
#include <QtCore/QDir>
#include <QtCore/QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace PaceBench {

using Clock = std::chrono::steady_clock;

inline double Seconds() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

// The board's runs of one series: each one's start (Seconds()) and length, in s.
using BoardRuns = std::vector<std::pair<double, double>>;

// The dead time between runs (start of one less the end of the one before), in ms.
inline std::vector<double> DeadTimes(const BoardRuns& runs)
{
    std::vector<double> dead;
    for (size_t k = 1; k < runs.size(); ++k)
        dead.push_back((runs[k].first - runs[k - 1].first - runs[k - 1].second) * 1e3);
    return dead;
}

// Each start's distance from the grid the first start begins, origin + k x interval, in ms.
inline std::vector<double> GridOffsets(const BoardRuns& runs, double interval)
{
    std::vector<double> off;
    for (size_t k = 1; k < runs.size(); ++k)
        off.push_back(std::fabs(runs[k].first - (runs.front().first + double(k) * interval)) * 1e3);
    return off;
}

// Dead times above `limit` ms: a stall of the recording.
inline int Stalls(const std::vector<double>& dead, double limit = 20)
{
    return int(std::count_if(dead.begin(), dead.end(), [limit](double d) { return d > limit; }));
}

inline double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

inline double Worst(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

inline double Mean(const std::vector<double>& v)
{
    double sum = 0;
    for (double x : v)
        sum += x;
    return v.empty() ? 0 : sum / double(v.size());
}

// How late a plain thread wakes at its moments (every 5 ms) while a run goes on beside it. No
// start can be nearer its moment than the scheduler lets it be: its median is the floor of a
// median, its worst the floor of a worst case.
struct WakeLateness {
    std::atomic<bool> stop{false};
    std::vector<double> lateMs;
    std::thread thread{[this] {
        auto at = Clock::now();
        while (!stop) {
            at += std::chrono::milliseconds(5);
            std::this_thread::sleep_until(at);
            lateMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - at).count());
        }
    }};
    struct Floor {
        double median = 0, worst = 0;
    };
    Floor end()
    {
        stop = true;
        thread.join();
        Floor f;
        if (!lateMs.empty()) {
            std::sort(lateMs.begin(), lateMs.end());
            f.median = lateMs[lateMs.size() / 2];
            f.worst = lateMs.back();
        }
        return f;
    }
};

enum class Road { ControlWindow, SweepStep, Grid };

struct Roads {
    int sweeps = 0, gridSweeps = 0;
    double gridInterval = 0;
    // Sets the series up for a road, before its three runs.
    std::function<void(Road road, int sweeps)> shape;
    // Starts the series on a road and waits for its end: false when it did not end or a sweep
    // went missing. `runs` gets the board's runs.
    std::function<bool(Road road, int sweeps, BoardRuns& runs)> run;
};

// Three runs of a road each, min/median/max of 3 taken from them. The grid's figures: the
// median and the worst start off the grid, the floor's median and worst beside them.
struct Figures {
    bool ok = true;
    int stalls = 0;
    std::vector<double> length, deadMedian, deadWorst, floorControl, step, floorStep;
    std::vector<double> gridMedian, gridWorst, floorGridMedian, floorGridWorst, gridMedianAbove, gridWorstAbove;
};

// The grid's figures of one run into `f`.
inline void AddGrid(Figures& f, const BoardRuns& runs, double interval, const WakeLateness::Floor& floor)
{
    const std::vector<double> off = GridOffsets(runs, interval);
    f.gridMedian.push_back(Median(off));
    f.gridWorst.push_back(Worst(off));
    f.floorGridMedian.push_back(floor.median);
    f.floorGridWorst.push_back(floor.worst);
    f.gridMedianAbove.push_back(Median(off) - floor.median);
    f.gridWorstAbove.push_back(Worst(off) - floor.worst);
}

// The roads in turn, three runs each; stops at the first run that fails.
inline Figures RunRoads(const Roads& roads)
{
    Figures f;
    for (Road road : {Road::ControlWindow, Road::SweepStep, Road::Grid}) {
        const int sweeps = road == Road::Grid ? roads.gridSweeps : roads.sweeps;
        if (sweeps <= 0)
            continue;
        if (roads.shape)
            roads.shape(road, sweeps);
        for (int k = 0; k < 3 && f.ok; ++k) {
            BoardRuns runs;
            WakeLateness wake;
            f.ok = roads.run(road, sweeps, runs) && int(runs.size()) == sweeps;
            const WakeLateness::Floor floor = wake.end();
            const std::vector<double> dead = DeadTimes(runs);
            if (road == Road::ControlWindow) {
                f.deadMedian.push_back(Median(dead));
                f.deadWorst.push_back(Worst(dead));
                f.floorControl.push_back(floor.worst);
                f.stalls += Stalls(dead);
                if (!runs.empty())
                    f.length.push_back(runs.front().second * 1e3);
            } else if (road == Road::SweepStep) {
                f.step.push_back(Mean(dead));
                f.floorStep.push_back(floor.worst);
                f.stalls += Stalls(dead);
            } else {
                AddGrid(f, runs, roads.gridInterval, floor);
            }
        }
        if (!f.ok)
            break;
    }
    return f;
}

// The goals, in ms; a goal above the floor counts the median of the floor's runs off first.
// The grid's goals count each run's start offsets above that run's own floor: the median start
// above the plain thread's median lateness, the worst above its worst.
struct Goals {
    double deadMedian = 2, deadWorst = 5, step = 2, gridMedian = 0.2, gridWorst = 1;
    bool worstAboveFloor = false;
};

// Lines of min/median/max of 3 to the output and to a file in the system's temporary folder.
class Report {
public:
    // `append`: the lines go after those an earlier report of the same run wrote.
    explicit Report(const char* fileName, bool append = false)
        : path_(QDir::temp().filePath(QString::fromUtf8(fileName)))
    {
        file_ = std::fopen(path_.toLocal8Bit().constData(), append ? "a" : "w");
    }
    ~Report()
    {
        if (file_)
            std::fclose(file_);
    }
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    void put(const std::string& text)
    {
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
        if (file_) {
            std::fputs(text.c_str(), file_);
            std::fflush(file_);
        }
    }

    // A goal below 0 is none; `above` is subtracted from the median before it is compared.
    void line(const std::string& what, std::vector<double> v, double goal = -1, double above = 0,
              const char* unit = "ms")
    {
        std::sort(v.begin(), v.end());
        while (v.size() < 3)
            v.push_back(v.empty() ? 0 : v.back());
        char text[160];
        std::snprintf(text, sizeof text, "  %-56s min %8.3f  median %8.3f  max %8.3f %s", what.c_str(), v[0], v[1], v[2],
                      unit);
        std::string out = text;
        if (goal >= 0) {
            const bool met = v[1] - above <= goal;
            met_ = met_ && met;
            std::snprintf(text, sizeof text, "  goal <= %g %s%s: %s", goal, unit, above > 0 ? " above the floor" : "",
                          met ? "met" : "MISSED");
            out += text;
        }
        put(out + "\n");
    }

    // The figures of one set of roads, each against its goal; a failed run misses them all.
    void figures(const Figures& f, const Roads& roads, const Goals& goals)
    {
        if (!f.ok) {
            put("  a run failed: not every sweep was started, or the series did not end\n");
            met_ = false;
            return;
        }
        if (roads.sweeps > 0) {
            line("board run's own length (baseline)", f.length);
            line("Control window: dead time between sweeps, median", f.deadMedian, goals.deadMedian);
            line("Control window: dead time between sweeps, worst", f.deadWorst, goals.deadWorst,
                 goals.worstAboveFloor ? Median(f.floorControl) : 0);
            line("  floor: a plain thread's worst wake-up lateness", f.floorControl);
            line("Sweep step in REPEAT: time per sweep beyond it", f.step, goals.step);
            line("  floor meanwhile", f.floorStep);
            stalls(f.stalls);
        }
        if (roads.gridSweeps > 0)
            grid(f, roads.gridInterval, roads.gridSweeps, goals);
    }

    // The grid's lines: the median and worst start off the grid, each against the plain
    // thread's in the same runs.
    void grid(const Figures& f, double interval, int starts, const Goals& goals)
    {
        char what[96];
        std::snprintf(what, sizeof what, "interval %.0f ms, %d starts: median start off the grid", interval * 1e3,
                      starts);
        line(what, f.gridMedian);
        line("  floor: a plain thread's median wake-up lateness", f.floorGridMedian);
        line("  the one above the other, per run", f.gridMedianAbove, goals.gridMedian);
        line("  worst start off the grid", f.gridWorst);
        line("  floor: a plain thread's worst wake-up lateness", f.floorGridWorst);
        line("  the one above the other, per run", f.gridWorstAbove, goals.gridWorst);
    }

    // Dead times above 20 ms in the runs just shown: none is the goal.
    void stalls(int count)
    {
        char text[96];
        std::snprintf(text, sizeof text, "  stalls (a dead time above 20 ms) in these runs: %d  goal 0: %s\n", count,
                      count == 0 ? "met" : "MISSED");
        met_ = met_ && count == 0;
        put(text);
    }

    // Counts a goal that is not a figure's, such as a run that could not be made at all.
    void miss() { met_ = false; }
    bool met() const { return met_; }
    QString path() const { return path_; }

private:
    QString path_;
    FILE* file_ = nullptr;
    bool met_ = true;
};

}  // namespace PaceBench
