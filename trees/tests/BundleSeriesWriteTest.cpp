// What a new series costs the disk does not grow with the file: each series moves the same
// bytes whether it is the 10th or the 150th, and the side files it grew hold what a whole save
// of their trees writes.
#include "BundleTestKit.h"

#include "trees/MarkTree.h"
#include "trees/OnlPool.h"
#include "trees/SolTree.h"
#include "trees/TreeProcs.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

// A named namespace keeps the using-directive below from reaching the files batched after this one.
namespace bundle_series_write_test {
using namespace BundleKit;

namespace {

// Bytes this process has read and written through system calls so far, as the kernel counts
// them, less what reading the count itself added since the last call.
class MovedBytes
{
public:
    int64_t operator()()
    {
        char text[4096];
        int64_t got = 0;
        const int fd = ::open("/proc/self/io", O_RDONLY);
        if (fd >= 0) {
            for (ssize_t n; got < int64_t(sizeof text) - 1 && (n = ::read(fd, text + got, sizeof text - 1 - size_t(got))) > 0;)
                got += n;
            ::close(fd);
        }
        text[got] = 0;
        int64_t sum = 0;
        for (const char* key : {"rchar:", "wchar:"})
            if (const char* at = std::strstr(text, key))
                sum += std::strtoll(at + std::strlen(key), nullptr, 10);
        m_ownReads += m_lastRead;
        m_lastRead = got;
        return sum - m_ownReads;
    }

private:
    int64_t m_ownReads = 0, m_lastRead = 0;
};

class BundleSeriesWrites : public BundleFixture
{
protected:
    void SetUp() override
    {
        BundleFixture::SetUp();
        // The analysis editor's method: a function on a trace and one on a pair of traces.
        ASSERT_TRUE(method.newNode(nullptr));
        TreeNode m = method.newNode(method.rootNode());
        ASSERT_TRUE(m && OnlTree::addFunction(&method, m, 10) && OnlTree::addFunction(&method, m, 53));
        Onl::functionRec(Tree::childNode(m, 1))->traceSlot = 2;
        Onl::functionRec(Tree::childNode(m, 2))->rightOperand = 3;
        saved = TreeProcs::procs();
    }
    void TearDown() override
    {
        TreeProcs::procs() = saved;
        BundleFixture::TearDown();
    }

    // A series as the acquisition records it: its state, solution, marker and a copy of the
    // analysis method made, the side files brought to the disk before the board starts, two
    // sweeps, the push at its end.
    void recordSeries(int id)
    {
        ASSERT_TRUE(rec.newSeries());
        TreeNode state = AmpBndl::FindState(Puls::series(rec.series)->AmplStateSeries, 1);
        TreeNode solution = Bundle::NewNode(bundle->solTree(), bundle->solTree()->rootNode());
        TreeNode marker = Bundle::NewNode(bundle->markerTree(), bundle->markerTree()->rootNode());
        ASSERT_TRUE(state && solution && marker);
        if (!bundle->onlTree()->rootNode()) {
            ASSERT_TRUE(bundle->onlTree()->newNode(nullptr));
        }
        Onl::functionRec(Tree::childNode(method.rootChild(1), 1))->leftCursor = id;
        ASSERT_TRUE(bundle->onlTree()->addMethod(method.rootChild(1), true));
        std::memcpy(Amp::state(state)->AmplBlock, &id, sizeof id);
        Sol::solutionRec(solution)->number = id + 1;
        qstrncpy(Mark::marker(marker)->Text, QByteArray("mark" + QByteArray::number(id)).constData(), 80);
        Bundle::PrepareSeries(Tree::parentNode(rec.series), rec.series);
        ASSERT_TRUE(rec.sweep(2 * id, id + 1));
        ASSERT_TRUE(rec.sweep(2 * id + 1, id + 1));
        Bundle::SyncSeries();
        ASSERT_TRUE(Tree::isStored(rec.series));
    }

    // The four side trees a series writes to.
    std::array<Tree*, 4> sideTrees() const
    {
        return {bundle->ampTree(), bundle->solTree(), bundle->markerTree(), bundle->onlTree()};
    }
    // One of the trees' write counters summed over the side trees.
    int64_t sideTotal(int64_t (Tree::*count)() const) const
    {
        int64_t n = 0;
        for (const Tree* t : sideTrees())
            n += (t->*count)();
        return n;
    }

    // Every side file grown series by series holds what a whole save of its tree writes.
    void expectSideFilesAreWholeSaves()
    {
        for (Tree* t : sideTrees()) {
            SCOPED_TRACE(t->name().constData());
            const QString grown = t->openFile() ? t->openFile()->fileName() : QString();
            ASSERT_FALSE(grown.isEmpty());
            const QByteArray bytes = ReadAll(grown);
            EXPECT_EQ(TreeImageLength(bytes, 0, bytes.size()), bytes.size());
            t->closeFile();
            const QString whole = dir.filePath(QStringLiteral("whole-") + QFileInfo(grown).fileName());
            ASSERT_TRUE(t->save(whole));
            EXPECT_EQ(bytes, ReadAll(whole));
            t->closeFile();
        }
    }

    OnlTree method{"Work"};
    TreeProcs::Procs saved;
};

TEST_F(BundleSeriesWrites, BytesPerSeriesStayTheSameAsTheFileGrows)
{
    constexpr int kEarly = 10, kLate = 150;
    const QString p = path();
    ASSERT_TRUE(bundle->createFile(p));
    MovedBytes moved;
    // The records the side trees lay out per series: a tree saved whole lays out all it holds.
    const auto laidOut = [this] { return sideTotal(&Tree::recordsLaidOut); };
    int64_t early = -1, late = -1, earlyRecords = -1, lateRecords = -1;
    for (int id = 1; id <= kLate; ++id) {
        const int64_t before = moved(), recordsBefore = laidOut();
        ASSERT_NO_FATAL_FAILURE(recordSeries(id));
        if (id == kEarly) {
            early = moved() - before;
            earlyRecords = laidOut() - recordsBefore;
        }
        if (id == kLate) {
            late = moved() - before;
            lateRecords = laidOut() - recordsBefore;
        }
    }
    ASSERT_GT(early, 0);
    EXPECT_EQ(late, early);
    ASSERT_GT(earlyRecords, 0);
    EXPECT_EQ(lateRecords, earlyRecords);

    ASSERT_NO_FATAL_FAILURE(expectSideFilesAreWholeSaves());
    EXPECT_EQ(Tree::childCount(bundle->ampTree()->rootNode()), kLate);
    EXPECT_EQ(Tree::childCount(bundle->onlTree()->rootNode()), kLate);
    bundle->close();
    // And the file reopens with every series' state, solution and marker.
    ASSERT_TRUE(bundle->loadReview(p));
    EXPECT_EQ(Tree::childCount(bundle->ampTree()->rootNode()), kLate);
    EXPECT_EQ(tags().size(), size_t(2 * kLate));
    bundle->close();
}

// The first sweep of a series: prepared before its board started, its store appends the series
// without looking at the side records again (a walk of every one of them, growing with the
// file); an edit of them meanwhile reaches the side file at the series' end. A series nobody
// prepared puts its side records in place at its first sweep, as before.
struct FirstSweep {
    const char* name;
    bool prepared;
};

class BundleFirstSweep : public BundleSeriesWrites, public ::testing::WithParamInterface<FirstSweep>
{
};

TEST_P(BundleFirstSweep, LaysTheSideTreesOutOnlyWhenNobodyPreparedTheSeries)
{
    const FirstSweep& c = GetParam();
    ASSERT_TRUE(bundle->createFile(path()));
    for (int id = 1; id <= 20; ++id)
        ASSERT_NO_FATAL_FAILURE(recordSeries(id));
    const auto compared = [this] { return sideTotal(&Tree::recordsCompared); };
    ASSERT_TRUE(rec.newSeries());
    TreeNode state = AmpBndl::FindState(Puls::series(rec.series)->AmplStateSeries, 1);
    ASSERT_TRUE(state);
    if (c.prepared)
        Bundle::PrepareSeries(Tree::parentNode(rec.series), rec.series);
    // The amplifier's state changes while the first sweep runs.
    const int edited = 4242;
    std::memcpy(Amp::state(state)->AmplBlock, &edited, sizeof edited);
    const QString ampSide = side(path(), ".amp");
    const QByteArray before = ReadAll(ampSide);
    const int64_t comparedBefore = compared();
    ASSERT_TRUE(rec.sweep(100));
    ASSERT_TRUE(Tree::isStored(rec.series));
    const QByteArray edit(reinterpret_cast<const char*>(&edited), sizeof edited);
    if (c.prepared) {
        EXPECT_EQ(compared(), comparedBefore);
        EXPECT_EQ(ReadAll(ampSide), before);
    } else {
        EXPECT_GT(compared(), comparedBefore);
        EXPECT_TRUE(ReadAll(ampSide).contains(edit));
    }
    ASSERT_TRUE(rec.sweep(101));
    Bundle::SyncSeries();
    EXPECT_TRUE(ReadAll(ampSide).contains(edit)) << "the edit never reached the side file";
    ASSERT_NO_FATAL_FAILURE(expectSideFilesAreWholeSaves());
    bundle->close();
    ASSERT_TRUE(bundle->loadReview(path()));
    EXPECT_EQ(tags().size(), size_t(2 * 20 + 2));
    bundle->close();
}

const FirstSweep kFirstSweeps[] = {
    {"prepared", true},
    {"notPrepared", false},
};
INSTANTIATE_TEST_SUITE_P(Series, BundleFirstSweep, ::testing::ValuesIn(kFirstSweeps),
                         [](const ::testing::TestParamInfo<FirstSweep>& i) { return std::string(i.param.name); });

// The analysis functions are written through the trace slots' kinds and channels: when these
// change between two series, the methods stored before are written as a whole save writes them
// now, whether the change reaches the first slot, a later one or only a pair's second trace.
struct SlotChange {
    const char* name;
    int slot;   // the slot whose channel moves by one after the third series
};
int g_movedSlot = -1;
void MovedSlotLabels(int slot, int& kind, int& channelPlusOne)
{
    kind = slot % 3;
    channelPlusOne = slot + (slot == g_movedSlot ? 2 : 1);
}

class BundleSeriesSlotChange : public BundleSeriesWrites, public ::testing::WithParamInterface<SlotChange>
{
};

TEST_P(BundleSeriesSlotChange, StoredMethodsFollowTheSlotsAsAWholeSave)
{
    ASSERT_TRUE(bundle->createFile(path()));
    g_movedSlot = -1;
    TreeProcs::procs().slotLabelParts = &MovedSlotLabels;
    for (int id = 1; id <= 6; ++id) {
        if (id == 4)
            g_movedSlot = GetParam().slot;
        ASSERT_NO_FATAL_FAILURE(recordSeries(id));
    }
    ASSERT_NO_FATAL_FAILURE(expectSideFilesAreWholeSaves());
    bundle->close();
}

const SlotChange kSlotChanges[] = {
    {"none", -1},
    {"traceOfTheFirstFunction", 2},
    {"secondTraceOfThePair", 3},
    {"slotNoFunctionUses", 9},
};
INSTANTIATE_TEST_SUITE_P(Slots, BundleSeriesSlotChange, ::testing::ValuesIn(kSlotChanges),
                         [](const ::testing::TestParamInfo<SlotChange>& i) { return std::string(i.param.name); });

} // namespace
} // namespace bundle_series_write_test
