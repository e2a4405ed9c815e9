// The pace of recording through the executor at the command queue's own pacing (its core
// thread and its synchronisation timer, as the program runs them), on the simulated board
// with its real-time clock and a data file open:
// - a series run from the Control window's sequence list (the sequence runner);
// - the same series as a protocol's Sweep step inside Repeat Sweeps;
// - a series with a sweep interval, whose starts are set against the interval's grid.
// The baseline of each run is the sweeps' own board time (samples x interval), measured by
// the board. Reported min/median/max of 3 runs: the dead time between sweeps (median and
// worst of a run), a Sweep step's cost beyond its sweep, and the latest start against the
// grid; beside each, the worst wake-up lateness of a plain thread during the same runs: the
// floor the machine's scheduler sets for any worst case. Sweeps per run: QG_BENCH_SWEEPS (1000
// by default; the interval runs take a quarter of them). Exits non-zero when a run fails
// or a goal is missed: dead time median <= 2 ms and worst <= 5 ms, Sweep step <= 2 ms,
// starts within 1 ms of the grid. Figures go to the system temp folder.
#include "acquisition/Boards.h"
#include "acquisition/GapFree.h"
#include "acquisition/SeriesSetup.h"
#include "acquisition/SimBoardDriver.h"
#include "acquisition/StimGen.h"
#include "acquisition/StimLinks.h"
#include "app/ActionQueue.h"
#include "app/CoreProgram.h"
#include "app/PState.h"
#include "base/ArrayPrims.h"
#include "protocol/ProtEditor.h"
#include "settings/Settings.h"
#include "trees/Bundle.h"
#include "trees/PulsTree.h"
#include "trees/StimRecords.h"
#include "trees/StimTree.h"
#include "trees/Tree.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtCore/QTemporaryDir>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace Stim;

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kInterval = 20e-6;  // 20 us samples
constexpr int kPoints = 3000;        // a 60 ms sweep
constexpr double kGridInterval = 0.1;

double Seconds() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

// Sees every run the board starts: its start on the board's clock and its length.
struct Starts : SimDevice {
  std::mutex lock;
  std::vector<std::pair<double, double>> runs;  // start, duration
  void runStarted(const SimBoardDriver&, int32_t samples, double interval) override {
    std::lock_guard<std::mutex> g(lock);
    runs.push_back({Seconds(), samples * interval});
  }
  bool adSample(int32_t, int32_t, int16_t&) const override { return false; }
  std::vector<std::pair<double, double>> take() {
    std::lock_guard<std::mutex> g(lock);
    return std::move(runs);
  }
};

int StoredSweeps();

struct Session {
  QTemporaryDir dir;
  SimBoardDriver sim;
  Starts starts;
  std::unique_ptr<PState> state;
  std::unique_ptr<Bundle> bundle;
  std::unique_ptr<StimTree> tree;
  TreeNode seq = nullptr;
  std::unique_ptr<ActionQueue> queue;
  std::unique_ptr<ProtEditor> editor;
  QStandardItemModel list{1, 1};

  bool open() {
    Settings::Values& v = Settings::values();
    v.maxStimPoints = 20000;
    v.maxSamplePoints = 500000;
    v.maxStimTraces = 5;
    v.maxFileBytes = int64_t(1) << 40;
    v.shownTraces = 8;
    v.notebookStore = false;
    v.saveStop = false;
    v.currentIn = 0;
    v.probes = 0;
    std::snprintf(v.tempPath, sizeof v.tempPath, "%s", dir.path().toLocal8Bit().constData());
    ScratchBufferAlloc((int64_t(v.maxStimPoints) + 64) * 16);
    StimLinks::Procs& p = StimLinks::procs();
    p.writeError = p.writeLine = p.ok = p.ioError = [](const char* t) { std::fprintf(stderr, "%s\n", t); };
    p.beep = [] {};
    p.daCodesPerVolt = [](int) { return 3200.0; };
    StimGen::Reset();
    state.reset(new PState(nullptr, QByteArray("SweepPaceBench")));
    Bundle::links().note = Bundle::links().error = Bundle::links().critical = [](const QString& t) {
      std::fprintf(stderr, "%s\n", t.toLocal8Bit().constData());
    };
    bundle.reset(new Bundle(nullptr));
    if (!bundle->createFile(dir.filePath("pace.dat"))) return false;
    sim.attachDevice(&starts);
    BoardSeam::Install(&sim);
    Boards::InitModule();
    Boards::Reset();
    SeriesSetup::InitModule();
    Boards::LinkStimulusGenerator();
    GapFree::LinkNeighbours();
    if (!Boards::Initialize(Boards::kPlix2)) return false;

    tree.reset(new StimTree("Pool"));
    TreeNode root = tree->newNode(nullptr);
    seq = tree->newNode(root);
    tree->initSequence(seq, "Seq1");
    SequenceRec* q = seqRec(seq);
    q->sampleInterval = kInterval;
    q->valid = 1;
    TreeNode ch = tree->newChannel(seq);
    ChannelRec* c = chanRec(ch);
    c->daChannel = 0;
    c->daMode = AnalogOutput;
    c->adMode = AnalogInput;
    c->adChannel = 0;
    c->write = true;
    c->leakSize = 1;
    c->linkedChannel = 1;
    c->compressFactor = 1;
    std::memcpy(c->adUnit, "A", 2);
    const double levels[] = {0, 0.5, 0};
    const int lengths[] = {100, kPoints - 200, 100};
    for (int k = 0; k < 3; ++k) {
      SegmentRec* s = segRec(tree->newSegment(ch));
      s->segClass = Constant;
      s->voltage = levels[k];
      s->duration = lengths[k] * kInterval;
      s->storeKind = 1;
    }

    ActionQueue::InstallEntries();
    queue.reset(new ActionQueue());
    queue->loadFunctions("Quellograph.glp");
    editor.reset(new ProtEditor(queue.get()));
    editor->setStimulusPool(tree.get());
    editor->connectQueue(queue.get());
    editor->hooks.hasStimulusEditor = [] { return true; };
    editor->hooks.hasStimulusPool = [] { return true; };
    editor->addProtocol("Loop", {"REPEAT: sweeps 0s", "Sweep: \"Seq1\"", "END_REPEAT"});
    queue->startQueue(true);
    return true;
  }

  void close() {
    if (queue) queue->shutdownCore();
    editor.reset();
    queue.reset();
    bundle.reset();
    Boards::Close();
    BoardSeam::Install(nullptr);
    state.reset();
  }

  bool busy() const { return editor->stepRequest || editor->runningToEnd || editor->sequenceRunning || PState::Executing(); }

  // Runs until the executor is idle; false past the deadline or when sweeps went missing.
  bool runOut(int sweeps) {
    // The user interface's thread waits in its event loop, as the program's does.
    QElapsedTimer t;
    t.start();
    const double deadline = 30000 + sweeps * 400.0;
    QEventLoop loop;
    QTimer look;
    bool began = false;
    QObject::connect(&look, &QTimer::timeout, [&] {
      began = began || busy() || t.elapsed() > 2000;
      if ((began && !busy()) || t.elapsed() > deadline) loop.quit();
    });
    look.start(5);
    loop.exec();
    return !busy() && StoredSweeps() == sweeps;
  }
};

int StoredSweeps() {
  TreeNode group = PulsTree::LastGroup();
  TreeNode series = group ? Tree::lastChild(group) : nullptr;
  return series ? Tree::childCount(series) : 0;
}

Session& S() {
  static Session s;
  return s;
}

struct Figures {
  double deadMedian = 0, deadMax = 0, stepCost = 0, gridLate = 0, sweep = 0;
};

Figures Measure(const std::vector<std::pair<double, double>>& runs, double interval) {
  Figures f;
  std::vector<double> dead;
  for (size_t k = 1; k < runs.size(); ++k) dead.push_back((runs[k].first - runs[k - 1].first - runs[k - 1].second) * 1e3);
  if (!dead.empty()) {
    std::vector<double> d = dead;
    std::sort(d.begin(), d.end());
    f.deadMedian = d[d.size() / 2];
    f.deadMax = d.back();
    double sum = 0;
    for (double x : dead) sum += x;
    f.stepCost = sum / double(dead.size());
  }
  for (size_t k = 0; k < runs.size(); ++k)
    f.gridLate = std::max(f.gridLate, std::fabs(runs[k].first - (runs[0].first + double(k) * interval)) * 1e3);
  f.sweep = runs.empty() ? 0 : runs[0].second * 1e3;
  return f;
}

enum class Road { ControlWindow, SweepStep, Grid };

// The floor the machine sets: how late a plain thread wakes at its moments (every 5 ms) while
// a run goes on beside it. No start can be nearer its moment than the scheduler lets it be.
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
  double end() {
    stop = true;
    thread.join();
    return worstMs;
  }
};
double gWakeWorst = 0;

bool RunOnce(Road road, int sweeps, Figures& out) {
  Session& s = S();
  WakeLateness floor;
  SequenceRec* q = seqRec(s.seq);
  q->sweeps = sweeps;
  q->sweepInterval = road == Road::Grid ? kGridInterval : 0;
  q->startWaitOff = true;
  s.starts.take();
  if (road == Road::SweepStep)
    s.editor->runProtocol(s.editor->findProtocol("Loop"));
  else
    s.editor->runSequence(s.list.index(0, 0));
  const bool ok = s.runOut(sweeps);
  gWakeWorst = floor.end();
  const auto runs = s.starts.take();
  if (!ok || int(runs.size()) != sweeps) {
    std::printf("run failed: %d of %d sweeps started, %d stored\n", int(runs.size()), sweeps,
                StoredSweeps());
    return false;
  }
  out = Measure(runs, q->sweepInterval);
  return true;
}

std::vector<double> Sorted(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int sweeps = qEnvironmentVariableIsSet("QG_BENCH_SWEEPS") ? qEnvironmentVariableIntValue("QG_BENCH_SWEEPS") : 1000;
  const int gridSweeps = std::max(2, sweeps / 4);
  if (!S().open()) {
    std::printf("no data file or board\n");
    return 1;
  }
  const QString outPath = QDir::temp().filePath(QStringLiteral("SweepPaceBench.txt"));
  FILE* f = std::fopen(outPath.toLocal8Bit().constData(), "w");
  auto put = [f](const std::string& text) {
    std::fputs(text.c_str(), stdout);
    if (f) std::fputs(text.c_str(), f);
    std::fflush(stdout);
  };
  auto line = [&](const char* what, std::vector<double> v) {
    v = Sorted(v);
    char text[256];
    std::snprintf(text, sizeof text, "%-58s min %8.3f  median %8.3f  max %8.3f ms\n", what, v[0], v[1], v[2]);
    put(text);
    return v[1];
  };
  bool ok = true;
  char head[256];
  std::snprintf(head, sizeof head, "%d sweeps of %.1f ms per run (board time, the baseline), 3 runs\n", sweeps,
                kPoints * kInterval * 1e3);
  put(head);

  std::vector<double> deadMedian, deadMax, stepCost, gridLate, wakeControl, wakeGrid;
  for (int r = 0; r < 3 && ok; ++r) {
    Figures g;
    ok = RunOnce(Road::ControlWindow, sweeps, g);
    wakeControl.push_back(gWakeWorst);
    deadMedian.push_back(g.deadMedian);
    deadMax.push_back(g.deadMax);
  }
  double controlMedian = 1e9, controlMax = 1e9;
  if (ok) {
    controlMedian = line("Control window: dead time between sweeps, median of a run", deadMedian);
    controlMax = line("Control window: dead time between sweeps, worst of a run", deadMax);
    line("  floor: a plain thread's worst wake-up lateness meanwhile", wakeControl);
  }
  for (int r = 0; r < 3 && ok; ++r) {
    Figures g;
    ok = RunOnce(Road::SweepStep, sweeps, g);
    stepCost.push_back(g.stepCost);
  }
  double step = 1e9;
  if (ok) step = line("Sweep step in Repeat Sweeps: cost beyond its sweep, mean", stepCost);
  for (int r = 0; r < 3 && ok; ++r) {
    Figures g;
    ok = RunOnce(Road::Grid, gridSweeps, g);
    wakeGrid.push_back(gWakeWorst);
    gridLate.push_back(g.gridLate);
  }
  double late = 1e9;
  if (ok) {
    char what[128];
    std::snprintf(what, sizeof what, "interval %.0f ms, %d sweeps: latest start off the grid", kGridInterval * 1e3,
                  gridSweeps);
    late = line(what, gridLate);
    line("  floor: a plain thread's worst wake-up lateness meanwhile", wakeGrid);
  }
  const bool met = ok && controlMedian <= 2 && controlMax <= 5 && step <= 2 && late <= 1;
  char summary[256];
  std::snprintf(summary, sizeof summary, "goals (dead time median <= 2, worst <= 5, Sweep step <= 2, grid <= 1 ms): %s\n",
                met ? "met" : "missed");
  put(summary);
  if (f) std::fclose(f);
  std::printf("written to %s\n", outPath.toLocal8Bit().constData());
  S().close();
  return met ? 0 : 1;
}
