// Stimulus template tree, stimulus pool and bundle copy.
#include "settings/Settings.h"
#include "trees/StimPool.h"
#include "trees/TreeProcs.h"
#include "trees/tests/PoolTreeFixture.h"
#include "trees/tests/RecordBytes.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

// A named namespace keeps the using-directive below from reaching the files batched after this one.
namespace stim_tree_test {
using namespace Stim;
using recbytes::Rec;

namespace {

// Builds a root record in either size. Each of the ten parameters has a first value (0.001 for p1
// up to 0.010 for p10) from offset 48 and a 32-byte name slot from offset 128.
Rec rootRecord(int32_t version, int size)
{
    Rec r(size);
    r.put<qint32>(0, version).text(8, "QG-TEST 1.0").put<qint32>(40, 50000);
    for (int i = 0; i < 10; ++i)
        r.f64(48 + 8 * i, 0.001 * (i + 1)).text(128 + 32 * i, QByteArray("p" + QByteArray::number(i + 1)).constData());
    r.text(448, "keep me");
    // Only the larger root has the table of further values at offset 580. It is stored by value
    // and then by parameter, ten doubles a row: entry 1 * 10 + 1 = 11 is read back as
    // params[1][2], while entries 0 to 9 would be the second values.
    if (size == kRootDisk)
        r.f64(580 + 8 * (1 * 10 + 1), 4.5);   // third value of p2's row
    return r;
}

// Two of the single-byte fields hold 2 instead of 1, so that a loader which turned them into plain
// switches would be caught by the field checks.
Rec sequenceRecord(const char* name, double interval)
{
    Rec r(kSequenceDisk);
    r.text(4, name).text(68, "IV").put<qint32>(100, 2).f64(112, interval).f64(128, 0.01)
        .put<qint32>(144, 3).u8(164, 2).u8(165, 1).u8(171, 2).u8(240, 1).u8(241, 1);
    return r;
}

// The numbers differ from field to field where the load test looks at them, such as 3, 0x21 and
// 77, so that a value read from a wrong offset does not pass by chance.
Rec channelRecord()
{
    Rec r(kChannelDisk);
    r.put<qint32>(4, 1).put<qint32>(8, 1).text(12, "pA").put<qint16>(20, 3).u8(22, 1).u8(23, 1)
        .put<qint16>(28, 2).u8(30, 1).put<qint32>(32, 1).put<qint32>(36, 1).text(40, "mV")
        .f64(48, -0.07).put<quint16>(76, 0x21).u8(216, 1).f64(232, 0.125).text(264, "x*2")
        .put<qint32>(392, 77);
    return r;
}

// Doubles lie at offsets such as 20 and 36, which are not multiples of 8. That works because Rec
// stores them byte by byte and never through a double pointer.
Rec segmentRecord(int cls, double duration)
{
    Rec r(kSegmentDisk);
    r.u8(4, cls).u8(5, 1).u8(7, 5).f64(8, -0.08).f64(20, 1.0).f64(36, duration).f64(48, 1.0).f64(72, 0.5);
    return r;
}

// Builds a whole file with one sequence, one channel and two segments. The version also selects
// the root size, and the header must announce the same size as the record has. With four levels
// the header takes 4 + 4 + 4 * 4 = 24 bytes, the base of the offsets patched in the tests below.
QByteArray stimFile(int32_t version = kVersion, const char* name = "Ramp", double interval = 2e-5)
{
    const int rootSize = version == kOldVersion ? kRootDiskOld : kRootDisk;
    recbytes::File f({rootSize, kSequenceDisk, kChannelDisk, kSegmentDisk});
    f.rec(rootRecord(version, rootSize), 1).rec(sequenceRecord(name, interval), 1).rec(channelRecord(), 2)
        .rec(segmentRecord(Ramp, 0.02), 0).rec(segmentRecord(Continuous, 0.1), 0);
    return f.data;
}

// A sequence of one channel with one constant segment of the given duration.
TreeNode addTimedSequence(StimTree& t, const char* name, double duration, double interval, int compress = 1)
{
    // The tree must already have a root. Nodes are made from the top down because each one needs
    // its parent. The sample points follow as duration / interval, so 1.0 at 1e-05 gives 100000.
    TreeNode s = t.newNode(t.rootNode());
    t.initSequence(s, name);
    seqRec(s)->sampleInterval = interval;
    TreeNode c = t.newNode(s);
    chanRec(c)->compressFactor = compress;
    segRec(t.newNode(c))->duration = duration;
    return s;
}

class StimTreeTest : public pooltest::PoolTreeFixture {};

TEST_F(StimTreeTest, CurrentFileLoadsFieldsAndSavesTheSameBytes)
{
    const QByteArray bytes = stimFile();
    ASSERT_TRUE(recbytes::writeFile(path("a.pgf"), bytes));
    StimTree t("Stim");
    ASSERT_TRUE(t.loadFile(path("a.pgf")));
    // A file in the current form needs no conversion, so the tree does not count as changed after
    // loading.
    EXPECT_EQ(t.converted, 0);

    const StimRootRec* r = rootRec(t.rootNode());
    EXPECT_EQ(r->version, kVersion);
    EXPECT_EQ(r->maxSamplePoints, 50000);
    // The first index is the parameter and the second the value, both from 0, so this is p3's
    // first value.
    EXPECT_DOUBLE_EQ(r->params[2][0], 0.003);
    EXPECT_DOUBLE_EQ(r->params[1][2], 4.5);
    EXPECT_EQ(StimTree::paramName(t.rootNode(), 9), QByteArray("p10"));

    TreeNode s = t.rootChild(1);
    EXPECT_EQ(Tree::nodeLabel(s), QByteArray("Ramp"));
    EXPECT_EQ(StimTree::sequenceMethodName(s), QByteArray("IV"));
    EXPECT_EQ(seqRec(s)->sweeps, 3);
    EXPECT_EQ(seqRec(s)->triggerMode, 2);
    EXPECT_EQ(seqRec(s)->htTemplate, 2);  // the HT-Template number, not a flag
    EXPECT_TRUE(seqRec(s)->gapFree && seqRec(s)->spareSwitch2);
    EXPECT_EQ(seqRec(s)->valid, 1);

    TreeNode c = Tree::firstChild(s);
    EXPECT_EQ(StimTree::channelDacUnit(c), QByteArray("mV"));
    EXPECT_EQ(StimTree::buildInstruction(c), QByteArray("x*2"));
    EXPECT_EQ(chanRec(c)->adChannel, 3);
    EXPECT_EQ(chanRec(c)->flags, 0x21);
    EXPECT_DOUBLE_EQ(chanRec(c)->holding, -0.07);
    EXPECT_DOUBLE_EQ(chanRec(c)->squareCycle, 0.125);
    EXPECT_EQ(chanRec(c)->spareInt2, 77);
    // Children are counted from 1, unlike the parameters, so 2 is the last segment of the file.
    EXPECT_EQ(segRec(Tree::childNode(c, 2))->segClass, Continuous);
    EXPECT_DOUBLE_EQ(segRec(Tree::firstChild(c))->scanRate, 0.5);
    EXPECT_TRUE(StimTree::hasContinuousSegment(s));

    // Saving to a second path and comparing all bytes also covers fields that no check above
    // names, such as the root text "keep me". The tree is closed first, so that it no longer holds
    // the file when it is read back.
    ASSERT_TRUE(t.save(path("b.pgf")));
    t.closeFile();
    EXPECT_EQ(recbytes::readFile(path("b.pgf")), bytes);
}

TEST_F(StimTreeTest, VersionNineRootIsConvertedAndRewrittenAtTheCurrentSize)
{
    ASSERT_TRUE(recbytes::writeFile(path("old.pgf"), stimFile(kOldVersion)));
    StimTree t("Stim");
    ASSERT_TRUE(t.loadFile(path("old.pgf")));
    // Loading the short root marks the tree as changed, but the version in memory stays the old
    // one; the comparison below shows that the saved file carries the current version.
    EXPECT_EQ(t.converted, 1);
    EXPECT_EQ(rootRec(t.rootNode())->version, kOldVersion);
    EXPECT_DOUBLE_EQ(rootRec(t.rootNode())->params[4][0], 0.005);
    ASSERT_TRUE(t.save(path("new.pgf")));
    t.closeFile();
    // The same file as a current one, except the further parameter values, which were never stored.
    QByteArray expected = stimFile();
    // The header of 24 bytes, the table at 580 and entry 11 of 8 bytes lead to byte 692, where the
    // current file has 4.5. An old root has no such table, so zero is expected there.
    std::memset(expected.data() + 24 + 580 + 8 * 11, 0, 8);
    EXPECT_EQ(recbytes::readFile(path("new.pgf")), expected);
}

TEST_F(StimTreeTest, BadFilesAreRefused)
{
    QByteArray wrong = stimFile();
    // The word is little-endian: 1000 is E8 03 00 00, so two bytes are enough to turn it into 7.
    wrong[24] = 7;   // the root's version word, 1000 -> 7
    wrong[25] = 0;
    recbytes::writeFile(path("v7.pgf"), wrong);
    StimTree t("Stim");
    recbytes::Catcher caught(&t);
    EXPECT_FALSE(t.loadFile(path("v7.pgf")));
    EXPECT_TRUE(caught.has(QStringLiteral("Tree version mismatch: 7, expected 1000 (%1)").arg(path("v7.pgf"))));

    int accepted = 0;
    // A fresh tree for each damaged file keeps the loads independent of each other.
    recbytes::mutate(stimFile(), path("m.pgf"), [](const QString& p) {
        StimTree m("Mutant");
        return m.loadFile(p);
    }, accepted);
    EXPECT_EQ(accepted, 0);
}

TEST_F(StimTreeTest, DefaultContentAndNewRecords)
{
    // The settings must be in place before makeDefault, which takes the point limit and both
    // channel numbers from them. Distinct values show that output 3 and input 5 are not swapped.
    Settings::values().maxSamplePoints = 123456;
    Settings::values().holdOut = 3;
    Settings::values().currentIn = 5;
    StimTree t("Stim");
    ASSERT_TRUE(t.makeDefault());
    EXPECT_FALSE(t.makeDefault());   // only on an empty tree
    const StimRootRec* r = rootRec(t.rootNode());
    EXPECT_EQ(r->version, kVersion);
    EXPECT_STREQ(r->versionText, "QG-TEST 1.0");
    EXPECT_EQ(r->maxSamplePoints, 123456);
    EXPECT_EQ(StimTree::paramName(t.rootNode(), 0), QByteArray("p1"));
    ASSERT_EQ(t.rootChildCount(), 1);
    TreeNode s = t.rootChild(1);
    EXPECT_EQ(Tree::nodeLabel(s), QByteArray("Test"));
    EXPECT_DOUBLE_EQ(seqRec(s)->sampleInterval, 5e-05);
    EXPECT_EQ(seqRec(s)->sweeps, 1);
    ASSERT_EQ(Tree::childCount(s), 1);
    TreeNode c = Tree::firstChild(s);
    EXPECT_EQ(chanRec(c)->daChannel, 3);
    EXPECT_EQ(chanRec(c)->adChannel, 5);
    ASSERT_EQ(Tree::childCount(c), 2);
    for (int i = 1; i <= 2; ++i) {
        const SegmentRec* g = segRec(Tree::childNode(c, i));
        EXPECT_EQ(g->segClass, Constant);
        EXPECT_DOUBLE_EQ(g->duration, 0.01);
        EXPECT_EQ(g->storeKind, 1);
        EXPECT_EQ(g->durIncMode, 5);
    }
    // The default content also selects its first sequence and first segment, so both current
    // pointers are usable right away.
    EXPECT_EQ(t.curSequence, s);
    EXPECT_EQ(t.curSegment, Tree::firstChild(c));
    EXPECT_FALSE(StimTree::hasContinuousSegment(s));
}

TEST_F(StimTreeTest, SegmentsAreAtLeastTwoSampleIntervals)
{
    struct Case { double interval; double expected; };
    // A new segment lasts 0.01 unless two sample intervals are longer: 2 * 0.02 = 0.04 wins, while
    // 2 * 5e-05 = 0.0001 does not. An interval of zero must not shrink the duration to zero.
    for (const Case& k : {Case{0.02, 0.04}, Case{0.0, 0.01}, Case{5e-05, 0.01}}) {
        StimTree t("Stim");
        t.makeDefault();
        seqRec(t.rootChild(1))->sampleInterval = k.interval;
        TreeNode g = t.addSegment(Tree::firstChild(t.rootChild(1)));
        ASSERT_TRUE(g);
        EXPECT_DOUBLE_EQ(segRec(g)->duration, k.expected) << k.interval;
    }
}

TEST_F(StimTreeTest, UniqueNamesAppendNumbersToTheBase)
{
    StimTree t("Stim");
    t.makeDefault();
    QByteArray name("Test");
    // The name is passed in as the base and changed in place. It is not yet a sequence, so "Test1"
    // stays free until the sequence below takes it.
    EXPECT_TRUE(t.uniqueSequenceName(name));
    EXPECT_EQ(name, QByteArray("Test1"));
    t.initSequence(t.newNode(t.rootNode()), "Test1");
    name = "Test";
    EXPECT_TRUE(t.uniqueSequenceName(name));
    EXPECT_EQ(name, QByteArray("Test2"));

    // With 31 characters there is no room left for a number, so a name of this length that is
    // already taken cannot be made unique.
    const QByteArray full(31, 'x');
    t.initSequence(t.newNode(t.rootNode()), full);
    name = full;
    EXPECT_FALSE(t.uniqueSequenceName(name));
}

TEST_F(StimTreeTest, PointChecksInvalidateSequencesThatNeedTooManyPoints)
{
    // Both limits are set, as each check has its own.
    Settings::values().maxSamplePoints = 50000;
    Settings::values().maxStimPoints = 50000;
    StimTree t("Stim");
    recbytes::Catcher caught(&t);
    // A null parent creates the root, which the sequences need.
    t.newNode(nullptr);
    // This one needs 1.0 / 1e-05 = 100000 points and exceeds the limit of 50000; the short one
    // needs 10000 and must stay valid although the check as a whole answers false.
    TreeNode longOne = addTimedSequence(t, "Long", 1.0, 1e-05);
    TreeNode shortOne = addTimedSequence(t, "Short", 0.1, 1e-05);
    EXPECT_FALSE(t.checkAcquPoints());
    EXPECT_EQ(seqRec(longOne)->valid, 0);
    EXPECT_EQ(seqRec(shortOne)->valid, 1);
    // One message for each sequence that fails, none for those that pass.
    ASSERT_EQ(caught.messages.size(), 1);
    EXPECT_EQ(caught.messages.first(),
              QStringLiteral("Stim: Sequence Long creates more sample points than allowed with the "
                             "current configuration! \nThe sequence has been invalidated!"));

    // Compression counts in the acquisition check only.
    StimTree c("Stim");
    c.newNode(nullptr);
    // A factor of 4 leaves 100000 / 4 = 25000 acquired points, below the limit, while the stimulus
    // still needs all 100000. The acquisition check runs first, since the other one invalidates
    // the sequence.
    TreeNode compressed = addTimedSequence(c, "Packed", 1.0, 1e-05, 4);
    EXPECT_TRUE(c.checkAcquPoints());
    EXPECT_EQ(seqRec(compressed)->valid, 1);
    EXPECT_FALSE(c.checkStimPoints());
    EXPECT_EQ(seqRec(compressed)->valid, 0);
}

TEST_F(StimTreeTest, MergeAddsSequencesUnderUniqueNamesAndSkipsOnlyWhatCannotBeNamed)
{
    const QByteArray full(31, 'L');
    recbytes::File f({kRootDisk, kSequenceDisk, kChannelDisk, kSegmentDisk});
    // The root announces four sequences, the number of names in the loop below.
    f.rec(rootRecord(kVersion, kRootDisk), 4);
    for (const QByteArray& name : {QByteArray("Test"), full, QByteArray("Test"), QByteArray("Other")})
        f.rec(sequenceRecord(name.constData(), 2e-5), 1).rec(channelRecord(), 1).rec(segmentRecord(Constant, 0.01), 0);
    recbytes::writeFile(path("merge.pgf"), f.data);

    StimTree pool("Pool");
    recbytes::Catcher caught(&pool);
    pool.makeDefault();
    pool.initSequence(pool.newNode(pool.rootNode()), full);
    pool.mergeFrom(path("merge.pgf"));
    QList<QByteArray> names;
    for (int i = 1; i <= pool.rootChildCount(); ++i)
        names << Tree::nodeLabel(pool.rootChild(i));
    // The pool holds "Test" and the full-length name beforehand. The first incoming "Test" becomes
    // "Test1" and the second "Test2", as names added during the merge count as well. The
    // full-length one is left out without ending the merge, so "Other" still arrives.
    EXPECT_EQ(names, (QList<QByteArray>{"Test", full, "Test1", "Test2", "Other"}));
    EXPECT_FALSE(caught.has("Error merging file"));
    EXPECT_EQ(pool.converted, 1);
}

TEST_F(StimTreeTest, MovingAndWorkPoolCopies)
{
    StimTree t("Stim");
    t.newNode(nullptr);
    for (const char* n : {"A", "B", "C"})
        addTimedSequence(t, n, 0.01, 1e-4);
    // Position 4 is one past the end, so A goes last and the order becomes B, C, A.
    t.moveSequence(1, 4);
    EXPECT_EQ(Tree::nodeLabel(t.rootChild(3)), QByteArray("A"));
    t.moveSequence(9, 1);   // nothing there: nothing changes
    EXPECT_EQ(t.rootChildCount(), 3);

    StimTree* work = nullptr;
    ASSERT_TRUE(StimTree::makeWorkPool(work));
    // Position 2 is C after the move. The caller owns the work pool and deletes it.
    t.copyToWorkPool(work, 2, true);
    ASSERT_EQ(work->rootChildCount(), 1);
    EXPECT_EQ(Tree::nodeLabel(work->rootChild(1)), QByteArray("C"));
    delete work;
}

class StimPoolTest : public StimTreeTest {};

// The provider is a plain function without arguments, so the path has to reach it through this
// variable. A test sets it before the pool is loaded.
QString g_defaultPool;
QString defaultPool() { return g_defaultPool; }

TEST_F(StimPoolTest, FirstStartReadsTheDefaultPoolAndSavesToTheConfiguredPath)
{
    g_defaultPool = path("DefPgf_Single.pgf");
    recbytes::writeFile(g_defaultPool, stimFile());
    TreeProcs::procs().defaultStimFile = defaultPool;
    // Marks a first start, so the pool comes from the default file while the configured path
    // serves only as the target for saving.
    Settings::values().header.NeverStored = true;
    Settings::values().maxSamplePoints = 70000;
    Settings::SetText(Settings::values().stimPool, path("mine.pgf"));

    StimPool pool("Stimulus Pool");
    EXPECT_TRUE(pool.loadAtStart());
    ASSERT_EQ(pool.rootChildCount(), 1);
    EXPECT_EQ(Tree::nodeLabel(pool.rootChild(1)), QByteArray("Ramp"));
    // The content was never saved to the configured path, so it counts as changed until savePool
    // succeeds and clears the mark.
    EXPECT_EQ(pool.converted, 1);
    ASSERT_TRUE(pool.savePool());
    EXPECT_EQ(pool.converted, 0);
    StimTree back("Back");
    ASSERT_TRUE(back.loadFile(path("mine.pgf")));
    // The configured limit has replaced the 50000 of the default file, and the new value was
    // saved.
    EXPECT_EQ(rootRec(back.rootNode())->maxSamplePoints, 70000);
}

// A pool file that does not exist is a reading error only when one was expected: on the first
// start the built-in pool is the start, and it is kept as changed so that the first quit saves it.
TEST_F(StimPoolTest, MissingPoolFileIsAnErrorOnlyAfterTheFirstStart)
{
    struct Case {
        const char* what;
        bool firstStart;
        bool defaultProvider;   // the installation names a default pool file (that is missing)
        bool reported;
        int converted;
    };
    const Case cases[] = {
        {"first start, no default pool file named", true, false, false, 1},
        {"first start, named default pool file missing", true, true, false, 1},
        {"later start, pool file gone", false, true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_defaultPool = path("not-installed.pgf");
        TreeProcs::procs().defaultStimFile = c.defaultProvider ? defaultPool : nullptr;
        Settings::values().header.NeverStored = c.firstStart;
        Settings::SetText(Settings::values().stimPool, path("never-written.pgf"));

        // The pool is built inside the loop so that it is gone before the next case, because a
        // second living pool would be reported as an error.
        StimPool pool("Stimulus Pool");
        recbytes::Catcher caught(&pool);
        // Starting succeeds even without a file, because the built-in content takes its place;
        // only the message and the changed mark tell the cases apart.
        EXPECT_TRUE(pool.loadAtStart());
        EXPECT_EQ(caught.has("Error reading stimulus tree!"), c.reported);
        ASSERT_EQ(pool.rootChildCount(), 1);
        EXPECT_EQ(Tree::nodeLabel(pool.rootChild(1)), QByteArray("Test"));
        EXPECT_EQ(pool.converted, c.converted);
    }
}

TEST_F(StimPoolTest, PoolWithoutSequencesFallsBackToTheDefaultContent)
{
    // This file is well formed and has a root, but no sequences. It shows that a successful load
    // is not enough: an empty pool is reported and replaced like an unreadable one.
    recbytes::File f({kRootDisk, kSequenceDisk, kChannelDisk, kSegmentDisk});
    f.rec(rootRecord(kVersion, kRootDisk), 0);
    recbytes::writeFile(path("empty.pgf"), f.data);
    Settings::SetText(Settings::values().stimPool, path("empty.pgf"));
    StimPool pool("Stimulus Pool");
    recbytes::Catcher caught(&pool);
    EXPECT_TRUE(pool.loadAtStart());
    EXPECT_TRUE(caught.has("Error reading stimulus tree!"));
    ASSERT_EQ(pool.rootChildCount(), 1);
    EXPECT_EQ(Tree::nodeLabel(pool.rootChild(1)), QByteArray("Test"));

    // The folder does not exist, so the file cannot be created; the failure must come back as
    // false and as a message with the full path.
    Settings::SetText(Settings::values().stimPool, dir.path() + "/no/such/folder/x.pgf");
    EXPECT_FALSE(pool.savePool());
    EXPECT_TRUE(caught.has("Error saving stimulus tree: " + dir.path() + "/no/such/folder/x.pgf"));
}

TEST_F(StimPoolTest, SecondPoolIsReported)
{
    recbytes::Log log;
    Tree::setErrorLog(&log);
    StimPool pool("Stimulus Pool");
    StimPool second("Second");
    // The log is taken out again before it goes out of scope, as the setting is shared by all
    // trees.
    Tree::setErrorLog(nullptr);
    QCoreApplication::processEvents();
    // The second pool must not take over: the static functions keep working on the first.
    EXPECT_EQ(StimPool::current, &pool);
    EXPECT_EQ(log.critical, QStringList{"A stimulation pool exists already!"});
}

TEST_F(StimPoolTest, EntryPointsAnswerNeutralValuesWithoutTheirObjects)
{
    // No pool or bundle may be alive here. The static functions work on the current object and
    // have to cope with its absence, answering null, zero or false.
    TreeNode node = nullptr;
    double v = 0.25;
    EXPECT_FALSE(StimBndl::AddSequence(nullptr, 1));
    EXPECT_EQ(StimBndl::SequenceCount(), 0);
    EXPECT_EQ(StimBndl::Sequence(1), nullptr);
    EXPECT_EQ(StimBndl::CurrentSequence(), nullptr);
    EXPECT_EQ(StimBndl::NewChannel(nullptr), nullptr);
    StimBndl::RemoveNode(node);
    EXPECT_EQ(StimPool::SequenceByName("Test"), nullptr);
    EXPECT_EQ(StimPool::ParamValue(0), 0.0);
    // Without a pool there is no parameter to look up, so the value passed in comes back even for
    // a parameter source.
    EXPECT_EQ(StimPool::SourceValue(v, 3), 0.25);
    EXPECT_FALSE(StimPool::CopyInto(nullptr, nullptr, 1));
}

TEST_F(StimPoolTest, ParameterSourcesAndDurations)
{
    StimPool pool("Stimulus Pool");
    pool.makeDefault();
    // Source codes are two above the parameter index, so code 3 reads index 1, while code 1 stands
    // for the value itself.
    StimPool::SetParamValue(1, -0.005);   // p2, source code 3
    double value = 0.3;
    EXPECT_DOUBLE_EQ(StimPool::SourceValue(value, 3), -0.005);
    EXPECT_DOUBLE_EQ(value, 0.3);
    EXPECT_DOUBLE_EQ(StimPool::SourceValue(value, 1), 0.3);
    double duration = 0.02;
    // A duration cannot be negative, so the -0.005 of p2 becomes 0. Unlike SourceValue, this call
    // also writes the result back into its argument.
    EXPECT_DOUBLE_EQ(StimPool::DurationSourceValue(duration, 3), 0.0);
    EXPECT_DOUBLE_EQ(duration, 0.0);
    TreeNode g = Tree::firstChild(Tree::firstChild(pool.rootChild(1)));
    StimPool::EnsureSegmentDuration(g, 0.008);
    // The segment starts at 0.01, shorter than two intervals of 0.008, and is therefore stretched
    // to 0.016.
    EXPECT_DOUBLE_EQ(segRec(g)->duration, 0.016);
    EXPECT_EQ(StimPool::SequenceByName("Test"), pool.rootChild(1));
}

TEST_F(StimPoolTest, BundleCopyUpdatesAndCopiesToThePool)
{
    StimPool pool("Stimulus Pool");
    pool.makeDefault();
    StimBndl bundle("Stim Bundle");
    recbytes::Catcher caught(&bundle);
    int opened = 0;
    QList<int> added;
    // The signals are connected before newRoot, because creating the root already announces the
    // bundle as open.
    QObject::connect(&bundle, &StimBndl::sigStimBndlOpen, [&] { ++opened; });
    QObject::connect(&bundle, &StimBndl::sigAddStimBndlSeq, [&](int p) { added << p; });
    bundle.newRoot();
    EXPECT_EQ(opened, 1);
    ASSERT_TRUE(StimBndl::AddSequence(pool.rootChild(1), 1));
    EXPECT_EQ(added, QList<int>{1});
    bundle.update(1);
    EXPECT_EQ(StimBndl::CurrentSequence(), bundle.rootChild(1));

    // Copied to the pool under a unique name.
    seqRec(bundle.curSequence)->valid = 0;
    ASSERT_TRUE(bundle.copyCurrentToPool(&pool));
    EXPECT_EQ(Tree::nodeLabel(pool.lastSequence()), QByteArray("Test1"));
    EXPECT_EQ(seqRec(pool.lastSequence())->valid, 1);
    EXPECT_EQ(pool.converted, 1);

    // A name that cannot be made unique is refused instead of entering the pool twice.
    const QByteArray full(31, 'N');
    Tree::setNodeLabel(bundle.curSequence, full);
    // The same full-length name has to be in the pool already, otherwise it would be unique as it
    // stands and the copy would succeed.
    pool.initSequence(pool.newNode(pool.rootNode()), full);
    const int before = pool.rootChildCount();
    EXPECT_FALSE(bundle.copyCurrentToPool(&pool));
    EXPECT_EQ(pool.rootChildCount(), before);
    EXPECT_TRUE(caught.has("Copying of bundle sequence '" + QString::fromLatin1(full) + "' to Stimulus-Pool failed !"));

    // A position without a sequence clears the current one, so no stale node stays selected.
    bundle.update(9);
    EXPECT_EQ(bundle.curSequence, nullptr);
}

TEST_F(StimPoolTest, BundleSideFileAndPart)
{
    recbytes::writeFile(path("data.pgf"), stimFile());
    StimBndl bundle("Stim Bundle");
    int opened = 0;
    QObject::connect(&bundle, &StimBndl::sigStimBndlOpen, [&] { ++opened; });
    EXPECT_FALSE(bundle.loadSideFile(QString()));
    // The name of the data file is passed, but the tree is read from the file with the same base
    // name and the ending pgf. The failed call with an empty name before it does not announce an
    // open bundle.
    ASSERT_TRUE(bundle.loadSideFile(path("data.dat")));
    EXPECT_EQ(opened, 1);

    QFile part(path("bundle.dat"));
    ASSERT_TRUE(part.open(QIODevice::ReadWrite));
    // The filler puts the tree at byte 256, so the load succeeds only if positions inside the tree
    // are taken relative to that start.
    part.write(QByteArray(256, '\0'));
    part.write(stimFile());
    part.flush();
    Settings::values().maxSamplePoints = 500000;
    EXPECT_TRUE(bundle.loadPart(&part, 256));
    // Loading a part selects the first sequence and announces the bundle once more.
    EXPECT_EQ(bundle.curSequence, bundle.rootChild(1));
    EXPECT_EQ(opened, 2);
}

} // namespace
}  // namespace stim_tree_test
