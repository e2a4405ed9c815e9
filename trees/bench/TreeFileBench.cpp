// Saving and loading a tree of 100,000 sweep-sized records, and loading recording trees of
// 100 kB to 45 MB, each against one plain read of the same number of bytes.
// Prints each load's time as a multiple of its plain read (best runs of this process); exits
// 1 when a benchmark failed and 2 when a recording tree misses its goal of 1.5 times.
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/Tree.h"
#include "trees/TreeLevel.h"

#include <QDataStream>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// 100 groups of 1,000 sweeps give the 100,000 records named in the line that main prints; that
// text is fixed, so it has to be changed along with these two counts.
constexpr int kGroups = 100;
constexpr int kSweepsPerGroup = 1000;
constexpr int32_t kSweepSize = 352;
constexpr int32_t kSmallSize = 40;

// A sweep-like record: mark word, label, flags, eight doubles, six integers and a reserved block.
struct SweepRecord {
    int32_t word;
    char label[32];
    int32_t flags;
    double values[8];
    int32_t numbers[6];
    char reserved[224];
};
// The fields add up without padding: 4 + 32 + 4 + 64 + 24 + 224 = 352 bytes. SweepLevel streams
// them one by one and then passes kSweepSize to endRecord, so a new field has to be taken out of
// the reserved block and added to both readRecord and writeRecord, in the same place.
static_assert(sizeof(SweepRecord) == kSweepSize, "sweep-sized record");

// Root and group records, moved as one raw block of 40 bytes. Nothing is converted field by field,
// so these levels add little to the cost measured for the sweeps.
class SmallLevel : public TreeLevel
{
public:
    SmallLevel(Tree* t, int index) : TreeLevel(t, index, kSmallSize, kSmallSize, "Small") {}
    bool readRecord(TreeNode n) override
    {
        if (!beginRecord())
            return false;
        stream()->readRawData(static_cast<char*>(n), kSmallSize);
        return endRecord(kSmallSize);
    }
    bool writeRecord(TreeNode n) override
    {
        if (!beginRecord())
            return false;
        stream()->writeRawData(static_cast<const char*>(n), kSmallSize);
        return endRecord(kSmallSize);
    }
    void initRecord(TreeNode) override {}
};

// The level that carries nearly all of the file. Each number goes through the stream operators on
// its own, so the benchmark includes the per-field cost that a plain read does not have.
class SweepLevel : public TreeLevel
{
public:
    explicit SweepLevel(Tree* t) : TreeLevel(t, 2, kSweepSize, kSweepSize, "Sweep") {}
    bool readRecord(TreeNode n) override
    {
        if (!beginRecord())
            return false;
        // Fields are read in the order in which writeRecord puts them; swapping two on one side
        // only would still move 352 bytes but mix up the values.
        auto* r = static_cast<SweepRecord*>(n);
        QDataStream& s = *stream();
        s >> r->word;
        s.readRawData(r->label, 32);
        s >> r->flags;
        for (double& v : r->values)
            s >> v;
        for (int32_t& v : r->numbers)
            s >> v;
        s.readRawData(r->reserved, sizeof r->reserved);
        return endRecord(kSweepSize);
    }
    bool writeRecord(TreeNode n) override
    {
        if (!beginRecord())
            return false;
        const auto* r = static_cast<const SweepRecord*>(n);
        QDataStream& s = *stream();
        s << r->word;
        s.writeRawData(r->label, 32);
        s << r->flags;
        for (double v : r->values)
            s << v;
        for (int32_t v : r->numbers)
            s << v;
        s.writeRawData(r->reserved, sizeof r->reserved);
        return endRecord(kSweepSize);
    }
    void initRecord(TreeNode) override {}
};

// A three-level tree: root, group, sweep. The levels are added in the order of their indices 0, 1
// and 2, and the root node is made only after that, so fill() finds it ready.
class BenchTree : public Tree
{
public:
    BenchTree() : Tree("Bench")
    {
        addLevel(new SmallLevel(this, 0));
        addLevel(new SmallLevel(this, 1));
        addLevel(new SweepLevel(this));
        newNode(nullptr);
    }
    // Adds its groups to whatever the tree already holds, so it is called once for each tree: a
    // second call would make 200 groups, and kGroups would no longer be the index of the last one
    // in BM_AppendSweep.
    void fill()
    {
        for (int g = 0; g < kGroups; ++g) {
            TreeNode group = newNode(rootNode());
            for (int s = 0; s < kSweepsPerGroup; ++s) {
                auto* r = static_cast<SweepRecord*>(newNode(group));
                r->numbers[0] = s;
                r->values[0] = s * 0.001;
                std::memcpy(r->label, "sweep", 5);
            }
        }
    }
};

// The filled tree and its saved file, shared by the save, load and plain read benchmarks. The
// directory is declared before the tree and so outlives it; the file is still there when the tree
// is destroyed.
struct Fixture {
    Fixture()
    {
        tree.fill();
        path = dir.filePath("bench.tree");
        tree.save(path);
        tree.closeFile();
        // Taken after closeFile, so that it is the length of the finished file; the plain read
        // sizes its buffer by it, and all three benchmarks derive their bytes per second from it.
        size = QFile(path).size();
    }
    QTemporaryDir dir;
    BenchTree tree;
    QString path;
    int64_t size = 0;
};

Fixture& fixture()
{
    // Built at the first call and kept to the end of the process. The benchmarks ask for it before
    // their timed loops, so filling and saving 100,000 records is never part of a measured time.
    static Fixture f;
    return f;
}

void BM_SaveTree(benchmark::State& state)
{
    Fixture& f = fixture();
    // A file of its own: the one at f.path has to stay as it is for the loads and plain reads.
    const QString out = f.dir.filePath("save.tree");
    for (auto _ : state) {
        if (!f.tree.save(out))
            state.SkipWithError("save failed");
        f.tree.closeFile();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * f.size);
}
BENCHMARK(BM_SaveTree)->Unit(benchmark::kMillisecond);

void BM_LoadTree(benchmark::State& state)
{
    Fixture& f = fixture();
    // One tree takes all the loads, so whatever loadFile does with the content of the load before
    // is part of the measured time.
    BenchTree tree;
    for (auto _ : state) {
        if (!tree.loadFile(f.path))
            state.SkipWithError("load failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * f.size);
}
BENCHMARK(BM_LoadTree)->Unit(benchmark::kMillisecond);

// The physical limit: the same bytes in one read.
void BM_PlainRead(benchmark::State& state)
{
    Fixture& f = fixture();
    // Allocated once outside the loop. An iteration is then only the opening, the read and the
    // closing by QFile's destructor.
    QByteArray buffer(int(f.size), '\0');
    for (auto _ : state) {
        QFile file(f.path);
        file.open(QIODevice::ReadOnly);
        benchmark::DoNotOptimize(file.read(buffer.data(), f.size));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * f.size);
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

// Recording trees as acquisition leaves them: groups of up to 100 series, 10 sweeps each with
// eight traces, about 45 kB of file per series. The sizes run from about 100 kB (2 series) to
// 45 MB (1,000 series in 10 groups): small trees show the cost per record and per load, large
// ones the cost per byte.
const int kRecordingSeries[] = {2, 22, 110, 380, 1000};

// Builds a recording tree in memory, saves it and keeps only the file; the tree ends with the
// constructor. A series has 1 + 10 + 80 = 91 nodes, so 1,000 series make 91,000 nodes besides the
// groups and the root.
struct RecordingFixture {
    explicit RecordingFixture(int seriesCount)
    {
        PulsTree tree("Pul", nullptr);
        // Takes the root if the new tree already has one and makes it otherwise, so there is a
        // single root in either case.
        TreeNode root = tree.rootNode() ? tree.rootNode() : tree.newNode(nullptr);
        TreeNode group = nullptr;
        for (int s = 0; s < seriesCount; ++s) {
            // True for s = 0 as well, so group is set before the first series needs it. With 110
            // series the first group gets 100 and the second the remaining 10.
            if (s % 100 == 0)
                group = tree.newNode(root);
            TreeNode series = tree.newNode(group);
            for (int w = 0; w < 10; ++w) {
                auto* sweep = static_cast<Puls::SweepRec*>(tree.newNode(series));
                sweep->Time = w * 0.5;
                for (int c = 0; c < 8; ++c) {
                    auto* trace = static_cast<Puls::TraceRec*>(tree.newNode(sweep));
                    trace->DataPoints = 10000;
                    trace->XInterval = 1e-5;
                    // Offsets run on through the ten sweeps of a series, from 0 to (9 * 8 + 7) *
                    // 20000 = 1,580,000, and start again with the next series. They only fill the
                    // record; no samples are written.
                    trace->FileOffset = (w * 8 + c) * 20000;
                }
            }
        }
        path = dir.filePath("recording.pul");
        ok = tree.save(path);
        tree.closeFile();
        size = QFile(path).size();
    }
    QTemporaryDir dir;
    QString path;
    bool ok = false;
    int64_t size = 0;
};

RecordingFixture& recording(int seriesCount)
{
    static std::map<int, std::unique_ptr<RecordingFixture>> fixtures;
    // The lookup adds an empty pointer for a new size, which is filled just below. The fixture
    // itself lives on the heap, so the returned reference stays valid for as long as the map does.
    std::unique_ptr<RecordingFixture>& f = fixtures[seriesCount];
    if (!f)
        f = std::make_unique<RecordingFixture>(seriesCount);
    return *f;
}

void BM_LoadRecordingTree(benchmark::State& state, int seriesCount)
{
    RecordingFixture& f = recording(seriesCount);
    if (!f.ok) {
        state.SkipWithError("recording tree not written");
        return;
    }
    PulsTree tree("Pul", nullptr);
    for (auto _ : state) {
        if (!tree.loadFile(f.path))
            state.SkipWithError("load failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * f.size);
}

void BM_PlainReadRecording(benchmark::State& state, int seriesCount)
{
    RecordingFixture& f = recording(seriesCount);
    QByteArray buffer(int(f.size), '\0');
    for (auto _ : state) {
        QFile file(f.path);
        file.open(QIODevice::ReadOnly);
        benchmark::DoNotOptimize(file.read(buffer.data(), f.size));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * f.size);
}

// Each size's load right after its plain read, three times each, so that the two of a size
// see the machine alike.
void RegisterRecordingBenchmarks()
{
    // The names built here, such as BM_LoadRecordingTree/110, are the keys under which main looks
    // up the times; both places have to form them alike.
    for (int series : kRecordingSeries) {
        const std::string arg = "/" + std::to_string(series);
        benchmark::RegisterBenchmark(("BM_PlainReadRecording" + arg).c_str(), BM_PlainReadRecording, series)
            ->Repetitions(3)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_LoadRecordingTree" + arg).c_str(), BM_LoadRecordingTree, series)
            ->Repetitions(3)->Unit(benchmark::kMillisecond);
    }
}

// One sweep appended to the stored tree during acquisition.
void BM_AppendSweep(benchmark::State& state)
{
    // A tree of its own, since the appends make it grow and would change the shared fixture for
    // the other benchmarks.
    BenchTree tree;
    tree.fill();
    QTemporaryDir dir;
    // Unlike in the fixtures, no closeFile follows: the appends go on with the tree as just
    // stored.
    tree.save(dir.filePath("append.tree"));
    TreeNode group = tree.child(tree.rootNode(), kGroups);
    for (auto _ : state) {
        // Making the node is timed together with writing it. The group starts with 1,000 sweeps
        // and gains one with each iteration.
        if (!tree.append(tree.newNode(group)))
            state.SkipWithError("append failed");
    }
}
BENCHMARK(BM_AppendSweep)->Unit(benchmark::kMicrosecond);

constexpr double kRecordingGoal = 1.5;

// Prints the usual console table and meanwhile keeps the shortest time of each benchmark, from
// which main forms the ratios once all runs are over.
class Collector : public benchmark::ConsoleReporter
{
public:
    Collector() : ConsoleReporter(OO_Tabular) {}
    std::map<std::string, double> best;      // real time
    std::map<std::string, double> bestCpu;   // on a loaded machine, the fairer of the two
    bool failed = false;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            // A failed run gives no time but is remembered, so that main can exit with 1.
            if (r.error_occurred) {
                failed = true;
                continue;
            }
            // Repetitions also yield aggregate rows such as mean and standard deviation. They have
            // to be left out: a deviation of 0.1 ms would otherwise pass for the best time.
            if (r.run_type != Run::RT_Iteration)
                continue;
            // The registered name without suffixes such as the repetition count, so the three
            // repetitions share one key.
            const std::string name = r.run_name.function_name;
            // Adjusted times are per iteration in the benchmark's own unit. Two benchmarks can be
            // divided by each other only because both are registered in milliseconds.
            keepBest(best, name, r.GetAdjustedRealTime());
            keepBest(bestCpu, name, r.GetAdjustedCPUTime());
        }
    }
    // The load's best time over the plain read's best time; negative when either is missing.
    double times(const char* load, const char* plain, bool cpu = false) const
    {
        const std::map<std::string, double>& m = cpu ? bestCpu : best;
        const auto l = m.find(load);
        const auto p = m.find(plain);
        return l == m.end() || p == m.end() || p->second <= 0 ? -1.0 : l->second / p->second;
    }

private:
    static void keepBest(std::map<std::string, double>& m, const std::string& name, double t)
    {
        // Looked up with find, because operator[] would create an entry of 0 that no time could
        // beat.
        auto it = m.find(name);
        if (it == m.end() || t < it->second)
            m[name] = t;
    }
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Has to come before the run, which only sees what is registered by then.
    RegisterRecordingBenchmarks();
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();

    // Shown for information only; the goal and exit code 2 concern the recording trees alone.
    const double sweeps = collector.times("BM_LoadTree", "BM_PlainRead");
    if (sweeps >= 0)
        std::printf("\nload of 100,000 sweep records: %.2f times the plain read (CPU time: %.2f)\n",
                    sweeps, collector.times("BM_LoadTree", "BM_PlainRead", true));
    bool missed = false;
    for (int series : kRecordingSeries) {
        const std::string load = "BM_LoadRecordingTree/" + std::to_string(series);
        const std::string plain = "BM_PlainReadRecording/" + std::to_string(series);
        const double times = collector.times(load.c_str(), plain.c_str());
        // A size without both times, for instance one left out by a filter on the command line,
        // counts neither as met nor as missed. Leaving here also keeps recording() below from
        // building a tree just to print its size.
        if (times < 0)
            continue;
        // Exactly 1.5 still meets the goal: 30 ms against 20 ms passes, 31 ms against 20 ms (1.55)
        // does not.
        const bool over = times > kRecordingGoal;
        missed = missed || over;
        std::printf("load of a recording tree of %4d series (%6.2f MB): %.2f times the plain read"
                    " (CPU time: %.2f; goal at most %.1f)%s\n",
                    series, recording(series).size / 1e6, times,
                    collector.times(load.c_str(), plain.c_str(), true), kRecordingGoal,
                    over ? " !" : "");
    }
    // Comes before the goal, so a run with both a failure and a miss exits with 1.
    if (collector.failed) {
        std::fprintf(stderr, "a benchmark failed\n");
        return 1;
    }
    return missed ? 2 : 0;
}
