// The replay module's operations on a marked target, on small trees of a real data file:
// averages, compression, collapse, the zero-offset dialog's rules, and what each keeps.
#include "display/Replay.h"

#include "base/ArrayPrims.h"
#include "settings/Settings.h"
#include "trees/AmpTree.h"
#include "trees/Bundle.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"

#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace Puls;

namespace {

// Runs each replay operation against a real recording file in a temporary directory and checks the
// resulting tree, records and samples. The operations take no arguments: a test builds series,
// marks nodes, selects a target with keepCurrent and then calls Replay, which reads its input from
// that state. Dialogs, alerts and errors go through link callbacks that read and write the globals
// below, so a test queues answers beforehand and inspects the lists afterwards. Samples are read
// back through the tree's loader, so the checks cover what was stored in the file. Two plain tests
// cover the pure rules for compression factors and dialog entries without the fixture.
QStringList g_errors;
QStringList g_alerts;
QList<QVector<int>> g_answers;   // the dialog's answers, in order
QList<QVector<int>> g_asked;     // the values each dialog showed
// The traceChannel link returns this node for whatever trace it is asked about, so every trace a
// test builds shares one stimulus channel.
TreeNode g_channel = nullptr;
bool g_lockIn = false;

// Fixture that gives each test a fresh bundle, one stimulus sequence with one channel and one
// segment, and helpers to build, mark and read back series. The globals outlive a test, so SetUp
// must empty them; otherwise messages or unused answers would leak into the next one.
class ReplayTargets : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_errors.clear();
        g_alerts.clear();
        g_answers.clear();
        g_asked.clear();
        g_lockIn = false;
        Settings::values().maxSamplePoints = 4096;
        Settings::values().maxFileBytes = int64_t(1) << 40;
        Settings::values().shownTraces = 8;
        Settings::values().notebookStore = false;
        ScratchBufferFree();
        ScratchBufferAlloc(1 << 20);
        // The links are static too: they are replaced by defaults first, so no callback from an
        // earlier test stays installed. Both error and critical land in g_errors, so one isEmpty
        // check covers both kinds.
        Bundle::links() = Bundle::Links();
        Bundle::links().error = [](const QString& t) { g_errors << t; };
        Bundle::links().critical = [](const QString& t) { g_errors << t; };
        Replay::Reset();
        Replay::links() = Replay::Links();
        Replay::links().writeError = [](const char* t) { g_errors << QString::fromLatin1(t); };
        Replay::links().alertOk = [](const char* t) { g_alerts << QString::fromLatin1(t); };
        // The array is both input and output. Its incoming values are recorded before the answer
        // overwrites them, which lets a test check what the dialog offered.
        Replay::links().queryFour = [](const char*, const char* const*, int v[4]) {
            g_asked << QVector<int>{v[0], v[1], v[2], v[3]};
            // With no answer queued the dialog reports false and leaves the values alone;
            // takeFirst must not run on an empty list.
            if (g_answers.isEmpty())
                return false;
            const QVector<int> a = g_answers.takeFirst();
            for (int i = 0; i < 4; ++i)
                v[i] = a[i];
            return true;
        };
        // This dialog does not record its values, so g_asked counts the four-value dialogs alone.
        Replay::links().queryTwo = [](const char*, const char* const*, int v[2]) {
            if (g_answers.isEmpty())
                return false;
            const QVector<int> a = g_answers.takeFirst();
            v[0] = a[0];
            v[1] = a[1];
            return true;
        };
        Replay::links().traceChannel = [](TreeNode, TreeNode) { return g_channel; };
        Replay::links().isLockInOrChirp = [](TreeNode) { return g_lockIn; };
        bundle.reset(new Bundle(nullptr));
        ASSERT_TRUE(bundle->createFile(dir.filePath(QStringLiteral("run.1.dat"))));
        tree = bundle->pulsTree();
        ASSERT_TRUE(tree);
        StimBndl* stim = bundle->stimTree();
        ASSERT_TRUE(stim && stim->rootNode());
        // The sequence must exist before series() runs, because each sweep stores its index.
        sequence = stim->newNode(stim->rootNode());
        ASSERT_TRUE(sequence);
        g_channel = StimBndl::NewChannel(sequence);
        ASSERT_TRUE(g_channel);
        segment = StimBndl::NewSegment(g_channel);
    }
    void TearDown() override
    {
        Replay::links() = Replay::Links();
        // The bundle is destroyed here, while the temporary directory holding its file still
        // exists; the directory goes later, with the fixture's members.
        bundle.reset();
        g_channel = nullptr;
        ScratchBufferFree();
    }

    // A series of sweeps with one trace each in the last group; samples are value + i.
    TreeNode series(const std::vector<float>& values, int points = 8, int32_t count = 1,
                    const std::vector<double>& zeroOffsets = {})
    {
        TreeNode s = PulsTree::NewSeries(PulsTree::LastGroup(), true);
        SetField(Puls::series(s)->Label, "IV");
        for (size_t w = 0; w < values.size(); ++w) {
            TreeNode sw = PulsTree::NewSweep(s, 0);
            // Ties the sweep to the fixture's stimulus sequence. The collapse tests rely on this
            // when they expect changes in that sequence and its segment.
            Puls::sweep(sw)->StimCount = Tree::nodeIndex(sequence);
            TreeNode t = PulsTree::NewTrace(sw, 0);
            TraceRec* r = trace(t);
            r->DataFormat = 2;
            // Factors of 1.0 keep the samples unscaled, so expected values can be written directly
            // in the tests.
            r->DataFactor = r->ScaleFactor = 1.0;
            r->AverageCount = count;
            // Sweeps beyond the end of zeroOffsets get 0.0, so the default empty list means no
            // offset anywhere.
            r->ZeroOffset = w < zeroOffsets.size() ? zeroOffsets[w] : 0.0;
            r->TraceSlot = 1;
            buffer.assign(size_t(points), 0.0f);
            // Sample i is the sweep's value plus i: a value of 10 with 8 points gives 10 to 17.
            // The slope reveals shifted or wrongly compressed points that a constant would hide.
            for (int i = 0; i < points; ++i)
                buffer[size_t(i)] = values[w] + float(i);
            // The record only borrows the fixture's buffer, for the duration of StoreTrace.
            // BufferBytes counts four bytes per float.
            r->SampleBuffer = buffer.data();
            r->BufferBytes = points * 4;
            r->LoadedPoints = points;
            r->DataPoints = points;
            EXPECT_TRUE(PulsTree::StoreTrace(t, false));
            // The loan ends here. The next sweep refills the same buffer, and a larger one may
            // move it, so a kept pointer would show another sweep's samples or dangle. DataPoints
            // stays, since samples() sizes its result by it.
            r->SampleBuffer = nullptr;
            r->BufferBytes = 0;
            r->LoadedPoints = 0;
        }
        return s;
    }
    // Marks the node, its ancestors up to the root and its whole subtree. It never clears a mark,
    // so calling it for two series leaves both marked.
    static void markBranch(TreeNode node)
    {
        for (TreeNode n = node; n; n = Tree::parentNode(n))
            Tree::setNodeMark(n, true);
        // The lambda calls itself, which needs a named std::function captured by reference. Child
        // indices start at 1.
        std::function<void(TreeNode)> down = [&](TreeNode n) {
            Tree::setNodeMark(n, true);
            for (int32_t i = 1; i <= Tree::childCount(n); ++i)
                down(Tree::childNode(n, i));
        };
        down(node);
    }
    // Reads a trace's samples back from the file into a vector of its own. The fill value of -1
    // makes points the loader left untouched stand out.
    std::vector<float> samples(TreeNode t)
    {
        std::vector<float> out(size_t(trace(t)->DataPoints), -1.0f);
        TraceRec* r = trace(t);
        // The whole record is saved and restored around the load, because it briefly points into a
        // local vector and must not keep that pointer or the load's bookkeeping.
        const TraceRec saved = *r;
        r->SampleBuffer = out.data();
        r->BufferBytes = int32_t(out.size() * 4);
        EXPECT_TRUE(tree->loadRaw(t, r->DataPoints, 0));
        *r = saved;
        return out;
    }
    TreeNode lastSeries() const { return Tree::lastChild(PulsTree::LastGroup()); }

    QTemporaryDir dir;
    std::unique_ptr<Bundle> bundle;
    PulsTree* tree = nullptr;
    TreeNode sequence = nullptr;
    TreeNode segment = nullptr;
    std::vector<float> buffer;
};

// ---------------------------------------------------------------------------------------------
// Averages

struct AverageCase {
    const char* what;
    int32_t countA, countB;
    // The weights are the counts the average should effectively use, so their sum is also the
    // count expected on the result.
    double weightA, weightB;   // of the mean
};

class AverageWeights : public ReplayTargets, public ::testing::WithParamInterface<AverageCase> {};

TEST_P(AverageWeights, TwoSweepsGiveTheWeightedMeanCountAndZeroOffset)
{
    const AverageCase c = GetParam();
    TreeNode source = series({10.0f, 20.0f}, 8, 1, {1.0, 3.0});
    // series() stored both traces with a count of 1; the counts under test replace that in the
    // tree's records afterwards.
    trace(Tree::firstChild(Tree::childNode(source, 1)))->AverageCount = c.countA;
    trace(Tree::firstChild(Tree::childNode(source, 2)))->AverageCount = c.countB;
    markBranch(source);
    tree->keepCurrent(source);
    Replay::AverageSweep();
    ASSERT_TRUE(g_errors.isEmpty()) << g_errors.join('\n').toStdString();

    TreeNode group = PulsTree::LastGroup();
    EXPECT_EQ(FieldText(Puls::group(group)->Label), QByteArray("TempData"));
    TreeNode result = Tree::firstChild(group);
    ASSERT_TRUE(result);
    EXPECT_TRUE(FieldText(Puls::series(result)->Label).startsWith('*'));
    ASSERT_EQ(Tree::childCount(result), 1);
    TreeNode t = Tree::firstChild(Tree::firstChild(result));
    // For counts 3 and 1 the sum is 4, the zero offset (3 + 3) / 4 = 1.5 and the first sample (30
    // + 20) / 4 = 12.5.
    const double sum = c.weightA + c.weightB;
    EXPECT_EQ(trace(t)->AverageCount, int32_t(sum));
    EXPECT_NEAR(trace(t)->ZeroOffset, (1.0 * c.weightA + 3.0 * c.weightB) / sum, 1e-9);
    const std::vector<float> mean = samples(t);
    for (size_t i = 0; i < mean.size(); ++i)
        EXPECT_NEAR(mean[i], (10.0 * c.weightA + 20.0 * c.weightB) / sum + double(i), 1e-4) << i;
    EXPECT_FALSE(PulsTree::MarkedOnly()) << "marked-only mode ends with the operation";
}

// The last case shows that counts of zero or below weigh as one: 0 and -2 give a count of 2, a
// zero offset of 2.0 and samples starting at 15.
INSTANTIATE_TEST_SUITE_P(Counts, AverageWeights,
                         ::testing::Values(AverageCase{"one each", 1, 1, 1, 1},
                                           AverageCase{"three and one", 3, 1, 3, 1},
                                           AverageCase{"unset counts count once", 0, -2, 1, 1}));

TEST_F(ReplayTargets, AFailedLoadFailsTheAverageAndRemovesItsResult)
{
    TreeNode source = series({10.0f, 20.0f});
    // The second trace's samples are of the other byte order: the tree refuses to load them.
    trace(Tree::firstChild(Tree::childNode(source, 2)))->DataKind = 0;
    markBranch(source);
    tree->keepCurrent(source);
    Replay::AverageSweep();
    // Looks for this message among the errors instead of comparing the whole list, so further
    // errors from the failed load do not matter.
    EXPECT_TRUE(g_errors.contains(QStringLiteral("Loading trace for averaging failed.")))
        << g_errors.join('\n').toStdString();
    TreeNode group = PulsTree::LastGroup();
    // Results carry a star before the label while the sources are plain "IV", so the check holds
    // whether the last group is the source's or one made for results.
    for (int32_t i = 1; i <= Tree::childCount(group); ++i)
        EXPECT_FALSE(FieldText(Puls::series(Tree::childNode(group, i))->Label).startsWith('*'))
            << "no partial average stays";
}

TEST_F(ReplayTargets, AverageSeriesAveragesCorrespondingSweeps)
{
    TreeNode a = series({0.0f, 100.0f});
    TreeNode b = series({10.0f, 110.0f});
    TreeNode group = Tree::parentNode(a);
    markBranch(a);
    markBranch(b);
    tree->keepCurrent(group);
    Replay::AverageSeries();
    ASSERT_TRUE(g_errors.isEmpty()) << g_errors.join('\n').toStdString();
    TreeNode result = lastSeries();
    ASSERT_NE(Tree::parentNode(result), group);
    ASSERT_EQ(Tree::childCount(result), 2);
    // Sweeps pair up by position: the first pair gives (0 + 10) / 2 = 5, the second (100 + 110) /
    // 2 + 3 = 108 at sample 3.
    EXPECT_NEAR(samples(Tree::firstChild(Tree::childNode(result, 1)))[0], 5.0, 1e-4);
    EXPECT_NEAR(samples(Tree::firstChild(Tree::childNode(result, 2)))[3], 108.0, 1e-4);
}

TEST_F(ReplayTargets, SweepAndTraceLevelsAreRefusedForAverages)
{
    TreeNode source = series({1.0f});
    markBranch(source);
    // Selects a sweep, one level below a series. Each operation then answers with an alert, in
    // call order, and only AverageSweep's text leaves out the root.
    tree->keepCurrent(Tree::firstChild(source));
    Replay::AverageSweep();
    Replay::AverageSeries();
    Replay::CollapseTarget();
    EXPECT_EQ(g_alerts, QStringList({"The selection in the tree must be a series or group!",
                                     "The selection in the tree must be a series, group, or root!",
                                     "The selection in the tree must be a series, group, or root!"}));
}

TEST_F(ReplayTargets, NothingMarkedDoesNothing)
{
    TreeNode source = series({1.0f, 2.0f});
    tree->keepCurrent(source);
    // Counted after the source exists, so any additional group would come from the operations. The
    // empty g_asked further down shows that the zero-offset dialog never opened.
    const int32_t groups = Tree::childCount(tree->rootNode());
    Replay::AverageSweep();
    Replay::DuplicateTarget();
    Replay::RecomputeZeroOffset();
    EXPECT_EQ(Tree::childCount(tree->rootNode()), groups);
    EXPECT_TRUE(g_asked.isEmpty());
    EXPECT_TRUE(g_errors.isEmpty());
}

// Earlier results not saved go before the next operation; a series acquired but not saved stays.
TEST_F(ReplayTargets, OnlyEarlierResultsAreClearedBeforeTheNextOperation)
{
    TreeNode source = series({10.0f, 20.0f});
    // Storing is switched off only after the source is in the file, so the source can still be
    // loaded while the averages stay unstored.
    bundle->setStoring(false);
    markBranch(source);
    tree->keepCurrent(source);
    Replay::AverageSweep();
    TreeNode resultGroup = PulsTree::LastGroup();
    ASSERT_EQ(Tree::childCount(resultGroup), 1);
    ASSERT_FALSE(Tree::isStored(Tree::firstChild(resultGroup)));
    // A series recorded into the last group and not saved yet.
    TreeNode unsaved = PulsTree::NewSeries(resultGroup, false);
    SetField(Puls::series(unsaved)->Label, "unsaved");
    ASSERT_FALSE(Tree::isStored(unsaved));

    // The same source is averaged again, so both results would be labelled "*IV" and a leftover
    // first one would raise the count to 2.
    tree->keepCurrent(source);
    Replay::AverageSweep();
    ASSERT_TRUE(g_errors.isEmpty()) << g_errors.join('\n').toStdString();
    QList<QByteArray> labels;
    for (TreeNode g = Tree::firstChild(tree->rootNode()); g; g = Tree::nextAtLevel(g))
        for (int32_t i = 1; i <= Tree::childCount(g); ++i)
            labels << FieldText(Puls::series(Tree::childNode(g, i))->Label);
    EXPECT_TRUE(labels.contains("unsaved")) << "the unsaved series survives";
    EXPECT_EQ(labels.count("*IV"), 1) << "the first result went, the second is there";
}

// ---------------------------------------------------------------------------------------------
// Compression

TEST(ReplayCompression, SlotFactor)
{
    // A maximum above zero is the total compression wanted, and the channel's own factor is
    // divided out, rounding up: 10 over 3 gives 4, 9 over 3 gives 3. A maximum of 0 falls back to
    // the entered factor, and a channel factor of 0 acts as 1, so 7 stays 7.
    struct Case {
        int32_t maximum, channel, factor, expected;
    } const cases[] = {{10, 3, 2, 4}, {9, 3, 2, 3}, {1, 3, 2, 1}, {0, 3, 2, 2}, {0, 1, 5, 5}, {7, 0, 2, 7}};
    for (const Case& c : cases)
        EXPECT_EQ(Replay::SlotCompression(c.maximum, c.channel, c.factor), c.expected)
            << c.maximum << " " << c.channel << " " << c.factor;
}

// The factor and maximum are what the dialog returns; the other fields are the expected points of
// a 40-point trace and the channel's factor, which starts at 3.
struct CompressCase {
    const char* what;
    int factor, maximum;
    bool lockIn;
    int32_t pointsAfter;
    int32_t channelFactorAfter;
};

class CompressTarget : public ReplayTargets, public ::testing::WithParamInterface<CompressCase> {};

TEST_P(CompressTarget, CompressesTracesAndUpdatesTheChannel)
{
    const CompressCase c = GetParam();
    Stim::chanRec(g_channel)->compressFactor = 3;
    g_lockIn = c.lockIn;
    TreeNode source = series({0.0f}, 40);
    markBranch(source);
    tree->keepCurrent(source);
    // The order matters: factor first, then maximum.
    g_answers << QVector<int>{c.factor, c.maximum};
    Replay::CompressTarget();
    ASSERT_TRUE(g_errors.isEmpty()) << g_errors.join('\n').toStdString();
    TreeNode t = Tree::firstChild(Tree::firstChild(source));
    EXPECT_EQ(trace(t)->DataPoints, c.pointsAfter);
    EXPECT_EQ(Stim::chanRec(g_channel)->compressFactor, c.channelFactorAfter);
}

// Maximum 10 over channel factor 3 compresses by 4, so 40 points become 10 and the channel keeps
// 3. Factor 2 leaves 20 points and takes the channel from 3 to 6, unless the lock-in link answers
// true.
INSTANTIATE_TEST_SUITE_P(
    Factors, CompressTarget,
    ::testing::Values(CompressCase{"maximum 10 over channel factor 3", 2, 10, false, 10, 3},
                      CompressCase{"factor 2 doubles the channel", 2, 0, false, 20, 6},
                      CompressCase{"lock-in keeps its channel factor", 2, 0, true, 20, 3}));

// ---------------------------------------------------------------------------------------------
// Collapse

TEST_F(ReplayTargets, ThreeOneSweepSeriesCollapseIntoOne)
{
    TreeNode group = PulsTree::LastGroup();
    for (float v : {1.0f, 2.0f, 3.0f})
        markBranch(series({v}));
    ASSERT_EQ(Tree::childCount(group), 3);
    tree->keepCurrent(group);
    Replay::CollapseTarget();
    ASSERT_TRUE(g_errors.isEmpty()) << g_errors.join('\n').toStdString();
    // The sources are gone from the group; one starred series holds their sweeps.
    ASSERT_EQ(Tree::childCount(group), 1);
    TreeNode collected = Tree::firstChild(group);
    EXPECT_EQ(FieldText(Puls::series(collected)->Label), QByteArray("*IV"));
    ASSERT_EQ(Tree::childCount(collected), 3);
    for (int32_t i = 1; i <= 3; ++i) {
        TreeNode w = Tree::childNode(collected, i);
        // The sweeps are renumbered from 1 in their new order, and the stimulus sequence's sweep
        // count follows to 3.
        EXPECT_EQ(sweep(w)->SweepCount, i);
        EXPECT_EQ(samples(Tree::firstChild(w))[0], float(i)) << "the samples travel with their sweep";
    }
    EXPECT_EQ(Stim::seqRec(sequence)->sweeps, 3);
}

TEST_F(ReplayTargets, CollapseStopsAtASeriesWithTwoSweeps)
{
    TreeNode group = PulsTree::LastGroup();
    markBranch(series({1.0f}));
    markBranch(series({2.0f, 3.0f}));
    tree->keepCurrent(group);
    Replay::CollapseTarget();
    EXPECT_EQ(g_errors, QStringList({"Only Series with 1 sweep can be collapsed."}));
    // The refused collapse leaves both series in the group, including the first, which would have
    // qualified.
    EXPECT_EQ(Tree::childCount(group), 2);
}

TEST_F(ReplayTargets, CollapseRefusesIncrementsBeyondTheFirstSweep)
{
    Stim::segRec(segment)->voltInc = 0.01;
    TreeNode group = PulsTree::LastGroup();
    markBranch(series({1.0f}));
    TreeNode second = series({2.0f});
    // The second series claims sweep number 2, where a voltage increment would matter. The
    // collapse still goes through, because the increment is already zeroed when the first sweep is
    // taken.
    sweep(Tree::firstChild(second))->SweepCount = 2;
    markBranch(second);
    tree->keepCurrent(group);
    Replay::CollapseTarget();
    EXPECT_TRUE(g_errors.isEmpty()) << "the first sweep clears the increments";
    EXPECT_EQ(Stim::segRec(segment)->voltInc, 0.0);
    EXPECT_EQ(Tree::childCount(group), 1);
}

// ---------------------------------------------------------------------------------------------
// Duplicate

TEST_F(ReplayTargets, DuplicateCopiesSeriesAndSamples)
{
    TreeNode source = series({5.0f, 6.0f});
    markBranch(source);
    tree->keepCurrent(source);
    Replay::DuplicateTarget();
    ASSERT_TRUE(g_errors.isEmpty()) << g_errors.join('\n').toStdString();
    TreeNode copy = lastSeries();
    ASSERT_NE(copy, source);
    ASSERT_EQ(Tree::childCount(copy), 2);
    TreeNode t = Tree::firstChild(Tree::childNode(copy, 2));
    // A different file offset proves the copy has samples of its own in the file. Sample 2 of its
    // second sweep is 6 + 2 = 8.
    EXPECT_NE(trace(t)->FileOffset, trace(Tree::firstChild(Tree::childNode(source, 2)))->FileOffset);
    EXPECT_EQ(samples(t)[2], 8.0f);
    EXPECT_FALSE(Tree::nodeMarked(copy));
}

// ---------------------------------------------------------------------------------------------
// Zero offset

TEST(ReplayZeroOffset, EntryRulesInTheirOrder)
{
    // Several rows break more than one rule, and the expected message is that of the first check
    // to fail: target 0 with left -1 and right 0 reports the target. The last row sits on the
    // outer limits and is accepted, which nullptr signals.
    struct Case {
        int target, left, right;
        const char* message;
    } const cases[] = {
        {0, -1, 0, "Index of Target Trace must be >= 1 !"},
        {33, -1, 0, "Index of Target Trace must be <= 32 !"},
        {1, -1, 0, "Left bound must be >= 0 % !"},
        {1, 100, 0, "Left bound must be <= 99 % !"},
        {1, 10, 0, "Right bound must be >= 1 % !"},
        {1, 10, 101, "Right bound must be <= 100 % !"},
        {1, 50, 50, "Left bound must be < right bound!"},
        {32, 0, 100, nullptr},
    };
    for (const Case& c : cases) {
        const char* m = Replay::CheckZeroOffsetEntries(c.target, c.left, c.right);
        if (c.message)
            EXPECT_STREQ(m, c.message) << c.target << " " << c.left << " " << c.right;
        else
            EXPECT_EQ(m, nullptr);
    }
}

TEST_F(ReplayTargets, ZeroOffsetDialogAsksAgainWithTheEnteredValues)
{
    TreeNode source = series({1.0f});
    markBranch(source);
    tree->keepCurrent(source);
    // The first answer fails because its bounds are equal, which forces a second round; the second
    // answer passes and ends the loop.
    g_answers << QVector<int>{2, 50, 50, 0} << QVector<int>{2, 20, 80, 3};
    Replay::RecomputeZeroOffset();
    EXPECT_EQ(g_alerts, QStringList({"Left bound must be < right bound!"}));
    ASSERT_EQ(g_asked.size(), 2);
    EXPECT_EQ(g_asked[0], (QVector<int>{1, 10, 90, 0})) << "the reset values first";
    EXPECT_EQ(g_asked[1], (QVector<int>{2, 50, 50, 0})) << "then what was entered";
    EXPECT_EQ(Replay::params().zeroTarget, 2);
    // Bounds are entered in percent but kept as fractions, so 20 becomes 0.2 and 80 becomes 0.8.
    EXPECT_DOUBLE_EQ(Replay::params().zeroLeft, 0.2);
    EXPECT_DOUBLE_EQ(Replay::params().zeroRight, 0.8);
    EXPECT_EQ(Replay::params().zeroSegment, 3);
}

} // namespace
