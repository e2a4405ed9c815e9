// The fastest gap-free road end to end: 13 inputs recorded gap-free on the simulated board
// (two PLIX 2 units, with the board's real-time clock), asked for at 1 us, each page (sweep of
// 0.1 s) stored in a data file and shown in the oscilloscope's slots while the GUI thread
// paints at 60 frames a second. The core side runs on a thread of its own, paced as the core
// thread paces it: a poll, then the time slice or the moment the series asks for. The sample
// interval is the one the series' own check grants 13 inputs; a longer one than asked is shown
// as the floor of the rate.
//
// Its length comes from QG_GAPFREE_SECONDS (60 by default). The baseline of the same run is
// the board's own time: the samples it delivers times its sample interval. Per run:
//   - lost samples: every input reads a counting pattern of its own, so the stored file, read
//     back through the bundle reader, must hold each page's samples exactly where the page's
//     block lies in the board's stream, and the blocks must follow one another without gaps;
//     the samples the board had produced but the run had not yet taken must also stay within
//     the board's FIFO (more would be lost on a real board);
//   - CPU: process CPU time (getrusage, all threads, the simulated board included) over wall
//     time, in cores;
//   - wall time against the board's time, and the GUI frames (mean, 99th percentile, worst).
// Three runs give min/median/max. Exits 1 when a run loses a sample, its file does not read
// back whole, the median CPU reaches one core, or the board cannot run 13 inputs at 1 us.
// Files go to the system temp folder (a minute holds about 2 x 20 MB at the granted rate).
#include <benchmark/benchmark.h>

#include "cmake/BenchRun.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include "acquisition/BoardDriver.h"
#include "acquisition/Boards.h"
#include "acquisition/GapFree.h"
#include "acquisition/SeqCheck.h"
#include "acquisition/SeriesSetup.h"
#include "acquisition/SimBoardDriver.h"
#include "acquisition/StimGen.h"
#include "acquisition/StimLinks.h"
#include "acquisition/TraceTable.h"
#include "app/CoreThread.h"
#include "app/PState.h"
#include "base/ArrayPrims.h"
#include "base/DateTime.h"
#include "display/Replay.h"
#include "display/TraceCache.h"
#include "graphics/GraphicsWindow.h"
#include "graphics/TraceColor.h"
#include "graphics/VectorItem.h"
#include "graphics/Viewport.h"
#include "settings/Settings.h"
#include "trees/Bundle.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/StimRecords.h"
#include "trees/StimTree.h"
#include "trees/TreeWalk.h"
#include "display/bench/OsciScene.h"

using namespace Stim;

namespace {

constexpr int kInputs = 13;
constexpr double kAsked = 1e-6;        // the sample interval asked for: 13 M samples/s
constexpr double kPageSeconds = 0.1;   // one page (sweep) of the display
constexpr int kPattern = 65521;        // a prime: no page length is a multiple of it
constexpr int kRuns = 3;
constexpr int kLeastPoints = 16382;

double LengthSeconds()
{
    const char* s = std::getenv("QG_GAPFREE_SECONDS");
    const double v = s ? std::atof(s) : 60.0;
    return v > 0 ? v : 60.0;
}

int16_t PatternValue(int input, int64_t k)
{
    return int16_t(((k + 4099 * int64_t(input)) % kPattern) - kPattern / 2);
}

double CpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

struct RunResult {
    bool ok = false;
    std::string why;
    int64_t expected = 0, lost = 0;   // samples of all inputs
    double interval = 0;              // the sample interval the board was run at
    double wall = 0, board = 0, cpu = 0;
    double backlogMs = 0;             // the most the board was ahead of the run
    double fifoMs = 0;
    long frames = 0;
    double frameMean = 0, frame99 = 0, frameWorst = 0;   // ms
    double readBack = 0;              // s
};

std::vector<RunResult> gRuns;
GraphicsWindow* gWindow = nullptr;
std::atomic<int> gErrors{0};

// The scene with the cache drawing, not frozen.
struct Osci : OsciScene {
    Osci() { TraceCache::SetFrozen(false); }
};

// The oscilloscope as the program wires the trace table to it, and the replay module showing
// each finished sweep.
void WireDisplay(GraphicsWindow* w)
{
    gWindow = w;
    TraceTable::ResetModule();
    TraceTable::Links& l = TraceTable::links();
    l = TraceTable::Links();
    l.traceProps = [](int32_t) -> uint16_t { return 0x3; };
    l.clearTraces = [] { GraphicsWindow::coreClearTraces(); };
    l.clearTrace = [](int32_t d) { GraphicsWindow::coreClearTrace(gWindow, d); };
    l.greyTrace = [](int32_t d) { GraphicsWindow::coreGreyTrace(gWindow, d); };
    l.setTraceRange = [](int32_t d, double x0, double x1, double y0, double y1) {
        GraphicsWindow::coreSetTraceRange(gWindow, d, x0, x1, y0, y1);
    };
    l.setTraceData = [](int32_t d, double x0, double span, const float* s, int n) {
        GraphicsWindow::coreSetTraceData(gWindow, d, x0, span, s, n);
    };
    Replay::Reset();
    Replay::links() = Replay::Links();
    TreeWalk::SetStateProcs({});
    SeriesSetup::links() = SeriesSetup::Links();
    Replay::InstallLinks();
}

void UnwireDisplay()
{
    SeriesSetup::links() = SeriesSetup::Links();
    TraceTable::links() = TraceTable::Links();
    TraceTable::ResetModule();
    TreeWalk::SetStateProcs({});
    gWindow = nullptr;
}

// A device on the board's inputs: AD 0..12 each read a counting pattern of their own, so a
// sample lost, doubled or taken from the wrong place cannot match.
class PatternSource final : public SimDevice {
public:
    void runStarted(const SimBoardDriver&, int32_t, double) override {}
    bool adSample(int32_t channel, int32_t k, int16_t& value) const override
    {
        if (channel < 0 || channel >= kInputs)
            return false;
        value = PatternValue(channel, k);
        return true;
    }
};

// The gap-free sequence: input 1 beside the one stimulus output (DA 0, a flat level, which the
// board needs to keep streaming), inputs 2-13 beside no output, on AD 0..12.
void BuildSequence(StimTree& tree, TreeNode seq, int pages, double interval, int points)
{
    tree.initSequence(seq, "GapFree13");
    SequenceRec* q = seqRec(seq);
    q->sampleInterval = interval;
    q->sweeps = pages;
    q->gapFree = true;
    q->contAcqOff = true;
    q->sweepInterval = 0;
    q->valid = 1;
    for (int c = 0; c < kInputs; ++c) {
        TreeNode ch = tree.newChannel(seq);
        ChannelRec* r = chanRec(ch);
        r->daChannel = 0;
        r->daMode = c == 0 ? AnalogOutput : NoStimulus;
        r->flags = 0;
        r->adMode = AnalogInput;
        r->adChannel = int16_t(c);
        r->write = true;
        std::memcpy(r->adUnit, "A", 2);
        r->leakSize = 1;
        r->leakHolding = 0;
        r->linkedChannel = c + 1;
        r->compressFactor = 1;
        SegmentRec* s = segRec(tree.newSegment(ch));
        s->segClass = Constant;
        s->voltage = 0;
        s->duration = points * interval;
        s->storeKind = 1;
        s->durIncMode = 0;
    }
}

// Reads the stored file back through the bundle reader: every page and input, each sample
// the next of its input's pattern. Gives the samples missing or wrong.
int64_t ReadBack(const QString& path, int pages, int page, const std::vector<GapFree::Descriptor>& blocks,
                 std::string& why)
{
    std::unique_ptr<Bundle> reopened(new Bundle(nullptr));
    if (!reopened->loadReview(path)) {
        why = "the data file does not open";
        return int64_t(pages) * page * kInputs;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        why = "the data file cannot be read";
        return int64_t(pages) * page * kInputs;
    }
    const uchar* bytes = file.map(0, file.size());
    const int64_t size = file.size();
    int64_t lost = 0;
    TreeNode root = reopened->pulsTree()->rootNode();
    TreeNode group = root ? Tree::lastChild(root) : nullptr;
    TreeNode series = group ? Tree::lastChild(group) : nullptr;
    const int stored = series ? Tree::childCount(series) : 0;
    if (stored != pages)
        why = "pages stored: " + std::to_string(stored) + " of " + std::to_string(pages);
    lost += int64_t(std::max(pages - stored, 0)) * page * kInputs;
    // The board's stream holds the pages one after another, each where its block begins.
    if (int(blocks.size()) != pages) {
        why = "blocks played: " + std::to_string(blocks.size()) + " of " + std::to_string(pages);
        return int64_t(pages) * page * kInputs;
    }
    for (int p = 1; p < pages; ++p) {
        const GapFree::Descriptor& b = blocks[size_t(p - 1)];
        if (b.start + b.samples + b.wait != blocks[size_t(p)].start && why.empty())
            why = "block " + std::to_string(p + 1) + " does not follow its predecessor";
    }
    for (int p = 1; p <= std::min(stored, pages); ++p) {
        TreeNode sweep = Tree::childNode(series, p);
        const int64_t at = blocks[size_t(p - 1)].start;   // board sample where the page starts
        int points = 0;
        const int traces = Tree::childCount(sweep);
        lost += int64_t(std::max(kInputs - traces, 0)) * page;
        for (int c = 0; c < std::min(traces, kInputs); ++c) {
            const Puls::TraceRec* r = Puls::trace(Tree::childNode(sweep, c + 1));
            points = std::max(points, r->DataPoints);
            lost += std::max(page - r->DataPoints, 0);
            const int64_t offset = int64_t(uint32_t(r->FileOffset));
            if (!bytes || offset + 2 * int64_t(r->DataPoints) > size) {
                lost += r->DataPoints;
                continue;
            }
            int64_t wrong = 0;
            const uchar* b = bytes + offset;
            for (int k = 0; k < r->DataPoints; ++k) {
                const int16_t v = int16_t(uint16_t(b[2 * k]) | uint16_t(b[2 * k + 1]) << 8);
                wrong += v != PatternValue(c, at + k);
            }
            if (wrong && why.empty())
                why = "page " + std::to_string(p) + " input " + std::to_string(c + 1) + ": " + std::to_string(wrong)
                      + " samples off the board's stream";
            lost += wrong;
        }
        // Pages tile the stream: a page holds its whole block, so the next page's first sample
        // is the one after this page's last.
        if (points != blocks[size_t(p - 1)].samples && why.empty())
            why = "page " + std::to_string(p) + " holds " + std::to_string(points) + " samples of its block's "
                  + std::to_string(blocks[size_t(p - 1)].samples);
    }
    if (bytes)
        file.unmap(const_cast<uchar*>(bytes));
    reopened->close();
    return lost;
}

RunResult RunOnce(double seconds, int index)
{
    RunResult out;
    const int pages = std::max(1, int(seconds / kPageSeconds + 0.5));
    Settings::Values& v = Settings::values();
    v.maxStimPoints = int32_t(kPageSeconds / kAsked);
    v.maxSamplePoints = v.maxStimPoints;
    v.maxFileBytes = int64_t(1) << 40;
    v.shownTraces = kInputs;
    v.notebookStore = false;
    v.saveStop = false;
    v.currentIn = 0;
    v.probes = 0;
    v.stimRanging = false;
    v.lockInOn = false;
    // A folder of the run's own, emptied before and after: two runs of the bench hold gigabytes.
    const QString dir = QDir::temp().filePath(QStringLiteral("GapFreeShownBench"));
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    std::snprintf(v.tempPath, sizeof v.tempPath, "%s", dir.toLocal8Bit().constData());
    ScratchBufferFree();
    ScratchBufferAlloc((int64_t(v.maxStimPoints) + 64) * 16);

    StimLinks::Procs& sp = StimLinks::procs();
    sp = StimLinks::Procs();
    sp.writeError = [](const char* t) {
        ++gErrors;
        std::fprintf(stderr, "error: %s\n", t);
    };
    sp.ioError = sp.ok = sp.writeError;
    sp.writeLine = [](const char* t) { std::fprintf(stderr, "%s\n", t); };
    sp.choice = [](const char* t, const char*, const char*, const char*, int) {
        ++gErrors;
        std::fprintf(stderr, "asked: %s\n", t);
        return 1;
    };
    sp.beep = [] {};

    // Two units: 16 inputs, the board's own way to 13 of them gap-free.
    SimBoardDriver sim;
    sim.setUnits(2);
    PatternSource source;
    sim.attachDevice(&source);
    BoardSeam::Install(&sim);
    std::unique_ptr<PState> state(new PState(nullptr, QByteArray("GapFreeBench")));
    Bundle::links() = Bundle::Links();
    Bundle::links().note = [](const QString&) {};
    Bundle::links().error = Bundle::links().critical = [](const QString& t) {
        ++gErrors;
        std::fprintf(stderr, "bundle: %s\n", t.toLocal8Bit().constData());
    };
    const QString path = QDir(dir).filePath(QStringLiteral("run%1.dat").arg(index));
    std::unique_ptr<Bundle> bundle(new Bundle(nullptr));
    Boards::InitModule();
    Boards::Reset();
    SeriesSetup::InitModule();
    Boards::LinkStimulusGenerator();
    GapFree::LinkNeighbours();
    GapFree::ResetModule();
    StimGen::Reset();
    std::unique_ptr<StimTree> tree(new StimTree("Bench"));
    TreeNode root = tree->newNode(nullptr);
    TreeNode seq = tree->newNode(root);

    Osci osci;
    WireDisplay(osci.window);
    if (!bundle->createFile(path) || !Boards::Initialize(Boards::kPlix2)) {
        out.why = "no data file or no board";
        UnwireDisplay();
        BoardSeam::Install(nullptr);
        return out;
    }
    // The interval the board grants 13 inputs when 1 us is asked for, as the series' own
    // check sets it; the pages keep their length in time.
    BuildSequence(*tree, seq, pages, kAsked, 1000);
    SeqCheck::CheckSampleInterval(seq);
    gErrors = 0;   // the check's note of the changed interval is the expected answer
    const double dt = seqRec(seq)->sampleInterval;
    const int page = int(kPageSeconds / dt + 0.5);
    while (Tree::childCount(seq) > 0) {
        TreeNode last = Tree::lastChild(seq);
        tree->removeNode(last);
    }
    BuildSequence(*tree, seq, pages, dt, page);
    // The least point limits the set-up allows (it refuses fewer than 16,382): the transfer
    // blocks and the buffers are the program's own for a page this short.
    v.maxStimPoints = v.maxSamplePoints = std::max(page, kLeastPoints);
    v.maxStimTraces = 9;
    ScratchBufferFree();
    ScratchBufferAlloc((int64_t(v.maxStimPoints) + 64) * 16);
    out.interval = dt;
    out.expected = int64_t(pages) * page * kInputs;
    out.board = double(pages) * page * dt;
    out.fifoMs = Boards::Params().fifoCapacity * dt * 1e3;

    // The board's lead over the run, taken at every counter query before the count.
    double boardStart = -1, backlog = 0;
    sim.setPollHook([&] {
        const double now = DateTime::Now();
        if (boardStart < 0 && sim.calls("p2Start") > 0)
            boardStart = now;
        if (boardStart >= 0)
            backlog = std::max(backlog, (now - boardStart) / dt - double(GapFree::Acquired()));
    });

    std::atomic<bool> done{false};
    bool coreOk = true;
    std::string coreWhy;
    QEventLoop loop;
    const double cpu0 = CpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    std::thread core([&] {
        using Clock = std::chrono::steady_clock;
        for (int s = 1; s <= pages && coreOk; ++s) {
            if (!SeriesSetup::StartSweep("", 0, seq, s == 1, s, 1, false, false)) {
                coreOk = false;
                coreWhy = "sweep " + std::to_string(s) + " did not start";
                break;
            }
            for (;;) {
                double now = 0;
                bool busy = false;
                if (!SeriesSetup::PollSweep(now, busy, s == pages, false)) {
                    coreOk = false;
                    coreWhy = "sweep " + std::to_string(s) + " failed";
                    break;
                }
                if (!busy)
                    break;
                // The core thread's pace: the time slice, or the moment the series is due.
                const double due = SeriesSetup::PollDue();
                Clock::time_point until = Clock::now() + std::chrono::milliseconds(CoreThread::kTimeSliceMs);
                if (due >= 0)
                    until = std::min(until, Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                               std::chrono::duration<double>(
                                                                   std::max(due - DateTime::Now(), 0.0))));
                std::this_thread::sleep_until(until);
            }
        }
        bool templateDone = false;
        SeriesSetup::EndSeries(templateDone, !coreOk);
        done = true;
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    // The GUI thread paints the oscilloscope at 60 frames a second while the pages arrive.
    QImage frame(960, 300, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> frames;
    QTimer paint;
    paint.setInterval(16);
    QObject::connect(&paint, &QTimer::timeout, [&] {
        const auto f = std::chrono::steady_clock::now();
        QPainter p(&frame);
        osci.window->render(&p);
        p.end();
        frames.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - f).count());
    });
    paint.start();
    if (!done)
        loop.exec();
    paint.stop();
    core.join();
    out.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    out.cpu = (CpuSeconds() - cpu0) / std::max(out.wall, 1e-9);
    QCoreApplication::processEvents();
    sim.setPollHook(nullptr);
    out.backlogMs = backlog * dt * 1e3;
    out.frames = long(frames.size());
    if (!frames.empty()) {
        double sum = 0;
        for (double f : frames)
            sum += f;
        out.frameMean = sum / double(frames.size());
        std::sort(frames.begin(), frames.end());
        out.frameWorst = frames.back();
        out.frame99 = frames[std::min(frames.size() - 1, size_t(double(frames.size()) * 0.99))];
    }

    std::vector<GapFree::Descriptor> blocks(GapFree::Descriptors(), GapFree::Descriptors() + GapFree::DescriptorCount());
    bundle.reset();
    Boards::Close();
    BoardSeam::Install(nullptr);
    Boards::Reset();
    GapFree::ResetModule();
    UnwireDisplay();
    tree.reset();
    state.reset();

    const auto r0 = std::chrono::steady_clock::now();
    std::string readWhy;
    out.lost = coreOk ? ReadBack(path, pages, page, blocks, readWhy) : out.expected;
    out.readBack = std::chrono::duration<double>(std::chrono::steady_clock::now() - r0).count();
    const double fifo = Boards::Params().fifoCapacity;
    if (backlog > fifo && readWhy.empty())
        readWhy = "the board ran more than its FIFO ahead of the run";
    out.ok = coreOk && out.lost == 0 && backlog <= fifo && gErrors == 0;
    out.why = !coreOk ? coreWhy : !readWhy.empty() ? readWhy : gErrors ? "errors reported" : "";
    QDir(dir).removeRecursively();
    StimGen::FreeBuffers();
    StimLinks::procs() = StimLinks::Procs();
    return out;
}

void BM_GapFree13x1MHzShownAndStored(benchmark::State& state)
{
    const double seconds = LengthSeconds();
    for (auto _ : state) {
        RunResult r = RunOnce(seconds, int(gRuns.size()) + 1);
        state.SetIterationTime(r.wall);
        state.counters["board_s"] = r.board;
        state.counters["interval_us"] = r.interval * 1e6;
        state.counters["M_samples_per_s"] = r.interval > 0 ? kInputs / r.interval * 1e-6 : 0;
        state.counters["wall_vs_board"] = r.board > 0 ? r.wall / r.board : 0;
        state.counters["cpu_cores"] = r.cpu;
        state.counters["lost_samples"] = double(r.lost);
        state.counters["board_lead_ms"] = r.backlogMs;
        state.counters["frame_ms_mean"] = r.frameMean;
        state.counters["frame_ms_p99"] = r.frame99;
        state.counters["frame_ms_worst"] = r.frameWorst;
        state.counters["read_back_s"] = r.readBack;
        if (!r.ok)
            state.SkipWithError(("run failed: " + r.why).c_str());
        gRuns.push_back(r);
    }
}
BENCHMARK(BM_GapFree13x1MHzShownAndStored)
    ->Iterations(1)
    ->Repetitions(kRuns)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

std::string Spread(std::vector<double> v, const char* format)
{
    std::sort(v.begin(), v.end());
    char text[128];
    if (v.empty())
        return "none";
    std::snprintf(text, sizeof text, format, v.front(), v[v.size() / 2], v.back());
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TraceColor::create(1.0);
    VectorItem::setScreenWidth(1920);
    RunBenchmarksWithTempOut(argc, argv, "gapfree-shown-bench.json");
    TraceColor::destroy();

    std::vector<double> cpu, ratio, lead, worst, p99;
    int64_t lost = 0, expected = 0;
    bool allOk = !gRuns.empty();
    std::string why;
    for (const RunResult& r : gRuns) {
        cpu.push_back(r.cpu);
        ratio.push_back(r.board > 0 ? r.wall / r.board : 0);
        lead.push_back(r.backlogMs);
        worst.push_back(r.frameWorst);
        p99.push_back(r.frame99);
        lost += r.lost;
        expected += r.expected;
        if (!r.ok) {
            allOk = false;
            why = r.why;
        }
    }
    std::vector<double> sorted = cpu;
    std::sort(sorted.begin(), sorted.end());
    const bool cpuMet = !sorted.empty() && sorted[sorted.size() / 2] < 1.0;
    const RunResult first = gRuns.empty() ? RunResult() : gRuns.front();
    // The rate is the board's to grant: a longer interval than asked is the floor, not a fault
    // of the run, and is shown as such.
    const double rate = first.interval > 0 ? kInputs / first.interval : 0;
    const bool rateMet = first.interval > 0 && first.interval <= kAsked * 1.0001;
    if (!rateMet && why.empty())
        why = "the board runs 13 gap-free inputs at " + std::to_string(first.interval * 1e6) + " us at the shortest";
    const bool met = allOk && cpuMet && rateMet;
    char text[1200];
    std::snprintf(text, sizeof text,
                  "gap-free %d inputs, asked 1 us, run at %.1f us (%.2f M samples/s, goal 13), %.0f s of board "
                  "time a run, shown and stored, %zu runs: lost samples %lld of %lld (goal 0); file read back "
                  "whole: %s; CPU %s cores (min/median/max, goal median < 1); wall over board time %s; board "
                  "ahead of the run at most %s ms (FIFO %.0f ms); GUI frame p99 %s ms, worst %s ms: %s%s%s\n",
                  kInputs, first.interval * 1e6, rate * 1e-6, first.board, gRuns.size(), static_cast<long long>(lost),
                  static_cast<long long>(expected), allOk ? "yes" : "no", Spread(cpu, "%.2f/%.2f/%.2f").c_str(),
                  Spread(ratio, "%.3f/%.3f/%.3f").c_str(), Spread(lead, "%.1f/%.1f/%.1f").c_str(), first.fifoMs,
                  Spread(p99, "%.1f/%.1f/%.1f").c_str(), Spread(worst, "%.1f/%.1f/%.1f").c_str(),
                  met ? "met" : "missed", why.empty() ? "" : " - ", why.c_str());
    std::fputs(text, stdout);
    if (FILE* f = std::fopen(QDir::temp().filePath(QStringLiteral("GapFreeShownBench.txt")).toLocal8Bit().constData(), "w")) {
        std::fputs(text, f);
        std::fclose(f);
    }
    return met ? 0 : 1;
}
