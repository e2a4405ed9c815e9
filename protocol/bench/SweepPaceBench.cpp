// The pace of recording through the executor at the command queue's own pacing (its core
// thread and its synchronisation timer, as the program runs them), on the simulated board
// with its real-time clock and a data file open, without the program's windows: the core's
// part of the run AcquisitionPaceBench makes in the whole program (PaceBenchKit.h), on a
// sequence of one input and sweeps of 60 ms (20 us samples), the grid's interval 100 ms.
// The baselines of the same runs: the board run's own length, and the scheduler's floor.
// Sweeps per run: QG_BENCH_SWEEPS (1000 by default; the grid runs take a quarter of them).
// Exits non-zero when a run fails or a goal is missed: dead time median <= 2 ms and worst
// <= 5 ms, Sweep step <= 2 ms, no dead time above 20 ms, the median start off the grid within
// 0.2 ms of a plain thread's median wake-up lateness and the worst within 1 ms of its worst. Figures go to
// SweepPaceBench.txt in the system temp folder.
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
#include "protocol/bench/PaceBenchKit.h"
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
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace Stim;

namespace {

constexpr double kInterval = 20e-6;  // 20 us samples
constexpr int kPoints = 3000;        // a 60 ms sweep
constexpr double kGridInterval = 0.1;

// Sees every run the board starts: its start as the board stamped it and its length.
struct Starts : SimDevice {
  std::mutex lock;
  PaceBench::BoardRuns runs;
  void runStarted(const SimBoardDriver& board, int32_t samples, double interval) override {
    std::lock_guard<std::mutex> g(lock);
    // The board's own stamp, on the monotonic clock as PaceBench::Seconds.
    runs.push_back({board.lastRunStart(), samples * interval});
  }
  bool adSample(int32_t, int32_t, int16_t&) const override { return false; }
  PaceBench::BoardRuns take() {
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

// Starts a road's series as the user does and runs it out.
bool RunRoad(PaceBench::Road road, int sweeps, PaceBench::BoardRuns& runs) {
  Session& s = S();
  SequenceRec* q = seqRec(s.seq);
  q->sweeps = sweeps;
  q->sweepInterval = road == PaceBench::Road::Grid ? kGridInterval : 0;
  q->startWaitOff = true;
  s.starts.take();
  if (road == PaceBench::Road::SweepStep)
    s.editor->runProtocol(s.editor->findProtocol("Loop"));
  else
    s.editor->runSequence(s.list.index(0, 0));
  const bool ok = s.runOut(sweeps);
  runs = s.starts.take();
  if (!ok || int(runs.size()) != sweeps)
    std::printf("run failed: %d of %d sweeps started, %d stored\n", int(runs.size()), sweeps, StoredSweeps());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  PaceBench::Roads roads;
  roads.sweeps = qEnvironmentVariableIsSet("QG_BENCH_SWEEPS") ? qEnvironmentVariableIntValue("QG_BENCH_SWEEPS") : 1000;
  roads.gridSweeps = std::max(2, roads.sweeps / 4);
  roads.gridInterval = kGridInterval;
  roads.run = RunRoad;
  if (!S().open()) {
    std::printf("no data file or board\n");
    return 1;
  }
  PaceBench::Report report("SweepPaceBench.txt");
  char head[256];
  std::snprintf(head, sizeof head, "%d sweeps of %.1f ms per run (%d on the grid), 3 runs:\n", roads.sweeps,
                kPoints * kInterval * 1e3, roads.gridSweeps);
  report.put(head);
  // The worst dead time and the grid are held to their goals as measured, the floor beside them.
  report.figures(PaceBench::RunRoads(roads), roads, PaceBench::Goals());
  report.put(std::string("goals: ") + (report.met() ? "met" : "MISSED") + "\n");
  std::printf("written to %s\n", report.path().toLocal8Bit().constData());
  S().close();
  return report.met() ? 0 : 1;
}
