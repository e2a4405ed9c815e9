// The replay module on a real data file: replay by level through the trace table, the program
// state's Skip, Stop, Halt and Wait, the sweep just acquired, the "Data" menu with its options,
// delete, the single-trace exports read back, and the levels without text or label.
#include "display/Replay.h"

#include "acquisition/TraceTable.h"
#include "app/PState.h"
#include "base/ArrayPrims.h"
#include "base/MenuTable.h"
#include "settings/Settings.h"
#include "trees/Bundle.h"
#include "trees/IgorWave.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/TreeWalk.h"

#include <QtCore/QFile>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

using namespace Puls;

namespace {

// One call of the setTraceData link. With no samples `first` is NAN, which compares unequal even
// to itself, so an empty draw cannot satisfy an expected list of first samples.
struct Shown {
    int slot;
    int count;
    float first;
};

std::vector<Shown> g_shown;
// Counts the same calls as g_shown, but atomically: the releasing thread of the Wait test reads it
// while the replay may still be drawing, which it could not do with the vector. Only SetUp sets it
// back, so it runs ahead of g_shown.size() once a test clears the list.
std::atomic<int> g_shownCount{0};
int g_clears = 0;
QStringList g_replay_errors, g_replay_alerts, g_questions, g_ioErrors;
bool g_answer = true;
// What the file selector link answers. SetUp leaves it alone, so an export test sets it before it
// calls ExportTrace.
QString g_chosenPath;
// Runs inside the drawing call, so a test can act in the middle of a replay. It is a plain
// function pointer: its lambdas cannot capture, and what they need reaches them through statics.
void (*g_onData)() = nullptr;

class ReplayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Settings::Values& v = Settings::values();
        v.maxSamplePoints = 1000;
        v.maxFileBytes = int64_t(1) << 40;
        // With scaling and overlays off, a plain replay draws each trace once, as the exact lists
        // expect. The settings are global and only those named here are reset; a test that depends
        // on another one sets it itself.
        v.autoYScaling = false;
        v.fixedYScale = false;
        v.overlayAll = v.overlaySweeps = v.overlayTraces = false;
        v.showLeak = false;
        v.notebookStore = false;
        ScratchBufferFree();
        ScratchBufferAlloc(1 << 20);
        g_shown.clear();
        g_shownCount = 0;
        g_clears = 0;
        g_replay_errors.clear();
        g_replay_alerts.clear();
        g_questions.clear();
        g_ioErrors.clear();
        g_answer = true;
        g_onData = nullptr;
        state.reset(new PState(nullptr, QByteArray("ReplayTest")));
        TraceTable::ResetModule();
        TraceTable::Links& l = TraceTable::links();
        // Assigning a default-constructed Links drops the hooks of an earlier test, so just the
        // ones set below are active.
        l = TraceTable::Links();
        // Hands out the fixture's range, so a test narrows the part of the trace shown by setting
        // xMin and xMax.
        l.seriesXRange = [](TreeNode, double& a, double& b) { a = xMin; b = xMax; };
        l.traceProps = [](int32_t) -> uint16_t { return 0x1; };
        l.clearTraces = [] { ++g_clears; };
        l.setTraceData = [](int32_t slot, double, double, const float* s, int n) {
            // Recorded before the hook runs, so a hook that interrupts the replay still finds the
            // current trace counted: a Stop at the first draw leaves {100}, not an empty list.
            g_shown.push_back({slot, n, n > 0 ? s[0] : NAN});
            ++g_shownCount;
            if (g_onData)
                g_onData();
        };
        Replay::Reset();
        Replay::links() = Replay::Links();
        Replay::Links& r = Replay::links();
        r.writeError = [](const char* t) { g_replay_errors << QString::fromLatin1(t); };
        r.alertOk = [](const char* t) { g_replay_alerts << QString::fromLatin1(t); };
        r.yesNo = [](const char* t, bool) {
            g_questions << QString::fromLatin1(t);
            // Read when the question is put, so a test can answer No first and Yes later without
            // setting the link again.
            return g_answer;
        };
        r.selectFile = [](char* path, int32_t size, const char*, const char*) {
            // Bounded by the caller's size and terminated; a longer path would be cut. Returning
            // true stands for a confirmed dialog.
            std::snprintf(path, size_t(size), "%s", g_chosenPath.toLocal8Bit().constData());
            return true;
        };
        r.ioError = [](const char* t) { g_ioErrors << QString::fromLatin1(t); };
        TreeWalk::SetStateProcs({});
        // Comes after the links and state procs were cleared; clearing them afterwards would drop
        // whatever had been put into them.
        Replay::InstallLinks();
        bundle.reset(new Bundle(nullptr));
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs without a
        // file and its tree.
        ASSERT_TRUE(bundle->createFile(path()));
        tree = bundle->pulsTree();
        ASSERT_TRUE(tree);
        // The range is static and outlives a test, so it is set back here. 0 to 1 covers a default
        // series entirely: 10 points at 0.001 end at 0.009.
        xMin = 0;
        xMax = 1;
    }
    void TearDown() override
    {
        // The marked-only switch belongs to the module, not to the bundle, and would carry over
        // into the next test.
        PulsTree::SetMarkedOnly(false);
        // The links return to their defaults before the bundle and the state are destroyed, so
        // nothing done during their destruction can reach this fixture's recorders.
        TraceTable::links() = TraceTable::Links();
        TraceTable::ResetModule();
        Replay::links() = Replay::Links();
        TreeWalk::SetStateProcs({});
        bundle.reset();
        state.reset();
        ScratchBufferFree();
    }

    QString path() const { return dir.filePath(QStringLiteral("replay.dat")); }

    // A stored series in the last group: sample i of sweep w (from 0), trace k is
    // tag + 1000 w + 100 k + i, so the first sample shown tells which trace was drawn.
    TreeNode series(int sweeps, int points, int traces = 1, float tag = 0, double dx = 0.001)
    {
        TreeNode s = PulsTree::NewSeries(PulsTree::LastGroup(), true);
        for (int w = 0; w < sweeps; ++w) {
            TreeNode sw = PulsTree::NewSweep(s, 0);
            sweep(sw)->SweepCount = w + 1;
            for (int k = 1; k <= traces; ++k) {
                TreeNode t = PulsTree::NewTrace(sw, 0);
                TraceRec* r = trace(t);
                r->DataFormat = 2;
                // Both factors at 1 leave the stored values unscaled; the tests compare first
                // samples for exact equality.
                r->DataFactor = r->ScaleFactor = 1.0;
                r->TraceSlot = k;
                r->XInterval = dx;
                r->YRange = 10.0;
                // Two bytes: the letter and its terminating zero.
                std::memcpy(r->XUnit, "s", 2);
                std::memcpy(r->YUnit, "A", 2);
                // Example: tag 50000, second sweep (w = 1), trace 2 starts at 50000 + 1000 + 200 =
                // 51200. The values of neighbouring traces stay apart up to 100 points and those
                // of sweeps up to 9 traces; beyond that a first sample may no longer name one
                // trace.
                std::vector<float> buffer(static_cast<size_t>(points));
                for (int i = 0; i < points; ++i)
                    buffer[size_t(i)] = tag + float(1000 * w + 100 * k + i);
                // The record only borrows the local vector for the time of StoreTrace.
                r->SampleBuffer = buffer.data();
                r->BufferBytes = points * 4;
                r->LoadedPoints = points;
                r->DataPoints = points;
                // EXPECT rather than ASSERT, because a fatal assertion needs a function that
                // returns void.
                EXPECT_TRUE(PulsTree::StoreTrace(t, false));
                // Detached before the vector goes out of scope, or the record would keep a
                // dangling pointer. With no buffer in memory, a later replay has to take the
                // samples from the file.
                r->SampleBuffer = nullptr;
                r->BufferBytes = 0;
                r->LoadedPoints = 0;
            }
        }
        return s;
    }
    std::vector<float> firstSamples() const
    {
        std::vector<float> out;
        for (const Shown& s : g_shown)
            out.push_back(s.first);
        return out;
    }
    // Marks the node and, by recursion, its whole branch. Children are numbered from 1, so the
    // loop includes childCount.
    static void markBranch(TreeNode node)
    {
        Tree::setNodeMark(node, true);
        for (int32_t i = 1; i <= Tree::childCount(node); ++i)
            markBranch(Tree::childNode(node, i));
    }

    // Static so that the range link can read them without capturing the fixture.
    static double xMin, xMax;
    // Declared before the bundle and therefore destroyed after it: the data file is let go before
    // its directory is removed.
    QTemporaryDir dir;
    std::unique_ptr<PState> state;
    std::unique_ptr<Bundle> bundle;
    // Belongs to the bundle. Tests that load the file again fetch it anew before using it.
    PulsTree* tree = nullptr;
};
double ReplayTest::xMin = 0;
double ReplayTest::xMax = 1;

// ---------------------------------------------------------------------------------------------
// Replay

TEST_F(ReplayTest, ReplayByLevelDrawsEverySweepBelowTheNodeAndATraceAlone)
{
    // The tags keep the two series apart: values below 50000 come from a, the others from b.
    TreeNode a = series(2, 10, 1, 0);
    TreeNode b = series(2, 10, 2, 50000);
    // Sweeps are the outer order and traces the inner one: series b gives 50100 and 50200 from its
    // first sweep, then 51100 and 51200. Root and group expect the same list because both series
    // lie in the one group.
    struct Case {
        const char* what;
        TreeNode node;
        std::vector<float> shown;   // first samples, in drawing order
    } cases[] = {
        {"root: every group", PulsTree::Root(), {100, 1100, 50100, 50200, 51100, 51200}},
        {"group", PulsTree::LastGroup(), {100, 1100, 50100, 50200, 51100, 51200}},
        {"series", b, {50100, 50200, 51100, 51200}},
        {"sweep", Tree::childNode(a, 2), {1100}},
        {"trace alone", Tree::childNode(Tree::childNode(b, 2), 2), {51200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Replay takes no node; it works on the current one, so this is what selects the level of
        // the case.
        tree->keepCurrent(c.node);
        // The trace table and the record list start anew for each case, so a draw left from the
        // level before cannot pass for one of this level.
        TraceTable::Reset();
        g_shown.clear();
        EXPECT_TRUE(Replay::Replay(true));
        EXPECT_EQ(firstSamples(), c.shown);
        EXPECT_FALSE(Replay::IsReplaying());
    }
    EXPECT_TRUE(g_replay_errors.isEmpty()) << g_replay_errors.join('|').toStdString();
}

TEST_F(ReplayTest, ASecondReplayWhileOneRunsIsRefusedWithItsLine)
{
    TreeNode s = series(2, 10);
    tree->keepCurrent(s);
    g_onData = [] {
        // Clears itself first, so it runs at the first sweep only. Left in place it would run
        // again at the second and double the refusal lines.
        g_onData = nullptr;
        // Called from inside the first draw, while the outer replay is still under way. Both entry
        // points are refused with the same line, hence two equal entries below.
        EXPECT_FALSE(Replay::Replay(true));
        EXPECT_FALSE(Replay::ReplayTarget(1, 1, 1));
    };
    EXPECT_TRUE(Replay::Replay(true));
    EXPECT_EQ(g_replay_errors, QStringList({"Cannot replay while replaying... ", "Cannot replay while replaying... "}));
    // The refused calls leave the running replay untouched: it goes on to its second sweep.
    EXPECT_EQ(firstSamples(), (std::vector<float>{100, 1100}));
}

TEST_F(ReplayTest, SkipStopAndHaltEndTheSeriesReplay)
{
    // Each request is made during the draw of the first of three sweeps. Skip and Stop both leave
    // only {100}, but Skip counts as success and is used up, while Stop fails and its bit stays.
    // Halt lets 1100 and 2100 follow and still makes the result false.
    struct Case {
        const char* what;
        void (*request)(PState&);
        bool result;
        std::vector<float> shown;
        // The whole status word is compared, so a bit left over or lost by mistake fails the case
        // too.
        uint16_t statusAfter;
    } cases[] = {
        {"Skip passes over the rest and is cleared", [](PState& p) { p.Skip(); }, true, {100}, PState::RunningBit},
        {"Stop while running ends after the sweep", [](PState& p) { p.Stop(); }, false, {100},
         PState::RunningBit | PState::StopBit},
        // Outside a wait the walk answers a Halt at its end.
        {"Halt fails the replay", [](PState& p) { p.Halt(); }, false, {100, 1100, 2100},
         PState::RunningBit | PState::HaltBit},
    };
    TreeNode s = series(3, 10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Stop and Halt stay set after their cases, so the control bits are cleared before the
        // next one; running is then set again, as each expected status contains RunningBit.
        state->resetCtrl();
        state->setRunning(true);
        tree->keepCurrent(s);
        TraceTable::Reset();
        g_shown.clear();
        // The hook cannot capture, so the request and the state reach it through statics. They are
        // assigned separately because an initialiser would run in the first pass only and keep the
        // first case's request.
        static void (*request)(PState&);
        static PState* st;
        request = c.request;
        st = state.get();
        g_onData = [] {
            g_onData = nullptr;
            request(*st);
        };
        EXPECT_EQ(Replay::Replay(true), c.result);
        EXPECT_EQ(firstSamples(), c.shown);
        EXPECT_EQ(state->status(), c.statusAfter);
        state->setRunning(false);
    }
}

TEST_F(ReplayTest, WaitHoldsTheReplayBetweenSweepsUntilReleased)
{
    TreeNode s = series(3, 10);
    tree->keepCurrent(s);
    static PState* st;
    st = state.get();
    // Asks for the wait during the first draw; the replay then has to stop before the second
    // sweep.
    g_onData = [] {
        g_onData = nullptr;
        st->Wait();
    };
    // -1 means that the thread stored nothing, which a count of zero could not be told from.
    std::atomic<int> seenWhileWaiting{-1};
    // Replay blocks this thread for as long as the wait lasts, so the release has to come from
    // another one, started beforehand.
    std::thread release([&] {
        // The limit lets the thread end, and join return, even if no wait is ever entered.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!st->waiting() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        // Gives a replay that ignores the wait time to draw further sweeps, so that the count read
        // next would exceed 1.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Read before the release; afterwards the remaining sweeps could already be counted.
        seenWhileWaiting = g_shownCount.load();
        st->resetCtrl();
    });
    EXPECT_TRUE(Replay::Replay(true));
    // The thread refers to locals of this test, so it must have ended before they are read or go
    // out of scope.
    release.join();
    EXPECT_EQ(seenWhileWaiting.load(), 1);
    EXPECT_EQ(firstSamples(), (std::vector<float>{100, 1100, 2100}));
}

TEST_F(ReplayTest, AcquiredSweepsShowTheirOwnSamplesAndAGrowingRangeRedrawsTheEarlierOnes)
{
    Settings::Values& v = Settings::values();
    v.autoYScaling = true;
    v.overlaySweeps = true;
    // SetUp does not reset gain and offset, so the scaling gets a known start here.
    v.autoGain[1] = 1.0;
    v.autoOffset[1] = 0.0;
    TreeNode s = series(3, 10);
    // Each acquired sweep holds its samples in memory; sweeps 1 and 2 span the same data range,
    // sweep 3 a wider one.
    std::vector<std::vector<float>> own(3);
    // Half the height of each sweep's range: -1 to 1 twice, then -3 to 3. Only the third step
    // widens the range.
    const double half[] = {1.0, 1.0, 3.0};
    for (int w = 0; w < 3; ++w) {
        TreeNode t = Tree::firstChild(Tree::childNode(s, w + 1));
        TraceRec* r = trace(t);
        own[size_t(w)].assign(10, float(-0.5));
        // The first sample tells the source: 7000, 7001 and 7002 come from memory, while the file
        // holds 100, 1100 and 2100 for the same sweeps.
        own[size_t(w)][0] = float(7000 + w);
        r->SampleBuffer = own[size_t(w)].data();
        r->BufferBytes = 40;
        r->LoadedPoints = 10;
        // The range is set by hand and does not follow from the samples, whose marker of 7000 and
        // more lies far outside it.
        r->YMin = -half[w];
        r->YMax = half[w];
        r->YRangeValid = 0;   // known once the sweep is acquired
    }
    TreeNode g = PulsTree::LastGroup();
    // Once shown, a sweep's samples are the file's: its buffer goes back to the run.
    auto show = [&](int w, bool last) {
        // w counts from 1 here, as the tree does; the buffers in `own` count from 0.
        TreeNode sw = Tree::childNode(s, w);
        TraceRec* r = trace(Tree::firstChild(sw));
        // Made valid only now, just before its sweep is shown. If sweep 3 were valid from the
        // start, its wider range would already be known at sweep 1 and there would be no growth to
        // test.
        r->YRangeValid = 1;
        g_shown.clear();
        const bool ok = Replay::ShowSweep(g, s, sw, last);
        // The vector still owns the samples. Detaching the record makes a later redraw of this
        // sweep read the file, which the third step relies on.
        r->SampleBuffer = nullptr;
        r->BufferBytes = 0;
        return ok;
    };
    ASSERT_TRUE(show(1, false));
    EXPECT_EQ(firstSamples(), (std::vector<float>{7000}));
    // Taken after the first sweep, whose own clearing does not matter. The count must stay the
    // same for sweep 2 and rise for sweep 3.
    const int clearsBefore = g_clears;
    // An unchanged range: only the new sweep, overlaid.
    ASSERT_TRUE(show(2, false));
    EXPECT_EQ(firstSamples(), (std::vector<float>{7001}));
    EXPECT_EQ(g_clears, clearsBefore);
    // The range grew: the picture is cleared, sweeps 1 and 2 are drawn again from the file,
    // then sweep 3 from memory.
    ASSERT_TRUE(show(3, true));
    EXPECT_EQ(firstSamples(), (std::vector<float>{100, 1100, 7002}));
    EXPECT_GT(g_clears, clearsBefore);
    EXPECT_FALSE(Replay::IsReplaying());
}

// ---------------------------------------------------------------------------------------------
// The "Data" menu

class ReplayMenuTest : public ReplayTest
{
protected:
    void SetUp() override
    {
        ReplayTest::SetUp();
        // The menu table outlives a test. Emptied here, it makes BuildMenus create the menus
        // rather than find those of the test before.
        MenuTable::ResetModule();
        ASSERT_TRUE(Replay::BuildMenus());
        ASSERT_NE(Replay::menus().data, 0);
    }
    static QByteArray text(int32_t menu, int32_t item)
    {
        return QByteArray(MenuTable::Slot(menu)->texts[item]);
    }
    // The item's own flag; the menu as a whole has its flag at entry 0.
    static bool enabled(int32_t menu, int32_t item) { return MenuTable::Slot(menu)->active[item] != 0; }
};

TEST_F(ReplayMenuTest, TextsAreExactAndTheDerivedKeysResolve)
{
    const Replay::Menus& m = Replay::menus();
    const char* const data[] = {
        "Replay", "Show Stimulus", "Copy Stimulus To Pool", "Reference Series", "-", "Delete", "-", "Export",
        "Export Full Sweep", "Export Format: ASCII", "Export Mode", "ASCII Text Format", "-", "Import Trace",
        "Export Trace", "-", "With Marked Target and Children", "  Replay Target", "  Print Target",
        "  Export Target", "  Export Full Target", "  Recompute Zero Offset", "  Average Sweep", "  Average Series",
        "  Duplicate Target", "  Compress Target", "  Collapse Target", "  Delete Target"};
    // The text of item 10 follows the export target, so the target is set before the update; 0
    // gives "Export Format: ASCII".
    Settings::values().exportTarget = 0;
    Replay::UpdateMenu();
    // Fatal on a mismatch, as the loop below reads items 1 to 28.
    ASSERT_EQ(MenuTable::ItemCount(m.data), 28);
    // A second build finds the menu already there.
    const int32_t dataSlot = m.data;
    ASSERT_TRUE(Replay::BuildMenus());
    EXPECT_EQ(Replay::menus().data, dataSlot);
    // 9 is the length of "RefSeries"; the search runs from the first menu slot to the last.
    EXPECT_EQ(MenuTable::FindMenu("RefSeries", 9, MenuTable::kFirstMenuSlot, MenuTable::kLastSlot), m.refSeries);
    EXPECT_EQ(MenuTable::ItemCount(m.refSeries), 2);
    for (int32_t i = 1; i <= 28; ++i)
        EXPECT_EQ(text(m.data, i), QByteArray(data[i - 1])) << i;
    EXPECT_EQ(MenuTable::ItemCount(m.exportTarget), 18);
    EXPECT_EQ(MenuTable::ItemCount(m.asciiForm), 5);
    EXPECT_FALSE(enabled(m.data, Replay::kMarkedHeading));
    // A key is the menu's prefix, an underscore and the item's text without blanks: "  Replay
    // Target" becomes Data_ReplayTarget, while a hyphen stays, as in ExportTarget_Igor-MakeGraphs.
    // The separators of "Data" and its items that carry a submenu are left out.
    const struct {
        int32_t menu;
        int32_t item;
        const char* key;
    } keys[] = {
        {m.data, 1, "Data_Replay"}, {m.data, 2, "Data_ShowStimulus"}, {m.data, 3, "Data_CopyStimulusToPool"},
        {m.data, 6, "Data_Delete"}, {m.data, 8, "Data_Export"}, {m.data, 9, "Data_ExportFullSweep"},
        {m.data, 17, "Data_WithMarkedTargetandChildren"}, {m.data, 18, "Data_ReplayTarget"},
        {m.data, 19, "Data_PrintTarget"}, {m.data, 20, "Data_ExportTarget"}, {m.data, 21, "Data_ExportFullTarget"},
        {m.data, 22, "Data_RecomputeZeroOffset"}, {m.data, 23, "Data_AverageSweep"},
        {m.data, 24, "Data_AverageSeries"}, {m.data, 25, "Data_DuplicateTarget"},
        {m.data, 26, "Data_CompressTarget"}, {m.data, 27, "Data_CollapseTarget"}, {m.data, 28, "Data_DeleteTarget"},
        {m.refSeries, 1, "RefSeries_Set"}, {m.refSeries, 2, "RefSeries_Off"},
        {m.exportTarget, 1, "ExportTarget_ASCII"}, {m.exportTarget, 2, "ExportTarget_IgorPro"},
        {m.exportTarget, 3, "ExportTarget_MatLab"}, {m.exportTarget, 5, "ExportTarget_TraceTimerelativetoSweep"},
        {m.exportTarget, 6, "ExportTarget_TraceTimerelativetoSeries"},
        {m.exportTarget, 7, "ExportTarget_TraceTimerelativetoTimer"},
        {m.exportTarget, 8, "ExportTarget_RelativeTraceTime"},
        {m.exportTarget, 10, "ExportTarget_Igor-AllowRawDataAccess"},
        {m.exportTarget, 11, "ExportTarget_Igor-CreateBinaryWave"},
        {m.exportTarget, 12, "ExportTarget_Igor-CreateTextWave"}, {m.exportTarget, 13, "ExportTarget_Igor-MakeGraphs"},
        {m.exportTarget, 14, "ExportTarget_Igor-MakeLayouts"},
        {m.exportTarget, 15, "ExportTarget_Igor-OneGraphperFullSweep"},
        {m.exportTarget, 17, "ExportTarget_IgorforMacOS"}, {m.exportTarget, 18, "ExportTarget_IgorforWindows"},
        {m.exportMode, 1, "ExportMode_Traces"}, {m.exportMode, 2, "ExportMode_Stimulus"},
        {m.exportMode, 3, "ExportMode_Analysis-Graphs"}, {m.exportMode, 4, "ExportMode_Analysis-Notebook"},
        {m.asciiForm, 1, "ASCIIForm_Spaceseparator"}, {m.asciiForm, 2, "ASCIIForm_Commaseparator"},
        {m.asciiForm, 3, "ASCIIForm_TABseparator"}, {m.asciiForm, 5, "ASCIIForm_Includeheaders"},
        {m.import, 1, "Import_fromASCIIfile"}, {m.import, 2, "Import_fromBinaryfile"},
        {m.import, 3, "Import_fromIgorWave"}, {m.exportTrace, 1, "Export_asASCIIfile"},
        {m.exportTrace, 2, "Export_asBinaryfile"}, {m.exportTrace, 3, "Export_asIgorWave"},
        {m.exportTrace, 4, "Export_asStimulusTemplatefile"},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.key);
        // Zeroed and one byte longer than the limit passed on, so the text stays terminated.
        char key[80] = {};
        MenuTable::GetItemKey(k.menu, k.item, key, 79);
        EXPECT_STREQ(key, k.key);
        // The way back: the key has to lead to the same item, so two items of a menu with equal
        // keys would show up here.
        EXPECT_EQ(MenuTable::FindItem(k.menu, k.key, int32_t(std::strlen(k.key))), k.item);
    }
    // The submenus hang at their items of "Data".
    const struct {
        int32_t submenu, item;
    } hangs[] = {{m.refSeries, 4}, {m.exportTarget, 10}, {m.exportMode, 11}, {m.asciiForm, 12}, {m.import, 14},
                 {m.exportTrace, 15}};
    for (const auto& h : hangs)
        EXPECT_EQ(MenuTable::Slot(m.data)->submenus[h.item], h.submenu) << h.item;
}

TEST_F(ReplayMenuTest, UpdateFollowsOpenReadOnlyDeletableAndWait)
{
    const Replay::Menus& m = Replay::menus();
    series(1, 10);
    struct Expect {
        // `replay` also stands for Average Sweep and `del` for Delete Target; `import` and
        // `exportItems` cover each item of their submenus, and `menu` is the flag of "Data" as a
        // whole.
        bool replay, del, import, exportItems, menu;
    };
    auto check = [&](const char* what, const Expect& e) {
        SCOPED_TRACE(what);
        Replay::UpdateMenu();
        EXPECT_EQ(enabled(m.data, Replay::kReplay), e.replay);
        EXPECT_EQ(enabled(m.data, Replay::kAverageSweep), e.replay);
        EXPECT_EQ(enabled(m.data, Replay::kDelete), e.del);
        EXPECT_EQ(enabled(m.data, Replay::kDeleteTarget), e.del);
        // Expected in every state, even without a file: choosing a format changes a setting and
        // needs no data.
        EXPECT_TRUE(enabled(m.data, Replay::kExportFormat));
        for (int i = 1; i <= 3; ++i)
            EXPECT_EQ(enabled(m.import, i), e.import) << i;
        for (int i = 1; i <= 4; ++i)
            EXPECT_EQ(enabled(m.exportTrace, i), e.exportItems) << i;
        // Read from `enabled`, not from `active` as in the helper. Under Wait the two differ: the
        // items keep their own flags while entry 0 goes off.
        EXPECT_EQ(MenuTable::Slot(m.data)->enabled[0] != 0, e.menu);
    };
    check("open for writing", {true, true, true, true, true});
    state->Wait();
    check("Wait disables the whole menu", {true, true, true, true, false});
    // Ends the wait, so that the next check sees the effect of the closed file alone.
    state->resetCtrl();
    bundle->close();
    check("no file", {false, false, false, false, true});
    ASSERT_TRUE(bundle->loadReview(path()));
    // Read-only: deleting stays possible for what the scratch file holds.
    check("read-only", {true, true, false, true, true});
}

TEST_F(ReplayMenuTest, OptionHandlersKeepTheExportSettingsConsistent)
{
    const Replay::Menus& m = Replay::menus();
    Settings::Values& v = Settings::values();
    struct Case {
        const char* what;
        // Prepares the settings that matter to the case. With nullptr they stay as the cases
        // before left them, apart from the export target.
        void (*before)(Settings::Values&);
        int32_t menu;   // 0 ExportTarget, 1 ExportMode, 2 ASCIIForm
        int32_t item;
        bool (*after)(const Settings::Values&);
    } cases[] = {
        {"MatLab turns the notebook analysis into none", [](Settings::Values& s) { s.exportOnline = 2; }, 0, 3,
         [](const Settings::Values& s) { return s.exportTarget == 2 && s.exportOnline == 0; }},
        {"ASCII keeps the notebook analysis", [](Settings::Values& s) { s.exportOnline = 2; }, 0, 1,
         [](const Settings::Values& s) { return s.exportTarget == 0 && s.exportOnline == 2; }},
        {"ASCII with nothing chosen switches traces on",
         [](Settings::Values& s) { s.exportSweep = false; s.exportStimulus = false; s.exportOnline = 0; }, 0, 1,
         [](const Settings::Values& s) { return s.exportSweep; }},
        {"trace time relative to timer", nullptr, 0, 7, [](const Settings::Values& s) { return s.exportTime == 2; }},
        {"Make Layouts with graphs off switches both on",
         [](Settings::Values& s) { s.igorGraph = false; s.igorLayout = false; }, 0, 14,
         [](const Settings::Values& s) { return s.igorGraph && s.igorLayout; }},
        {"graphs off switches layouts off", [](Settings::Values& s) { s.igorGraph = true; s.igorLayout = true; }, 0,
         13, [](const Settings::Values& s) { return !s.igorGraph && !s.igorLayout; }},
        {"create text wave", nullptr, 0, 12, [](const Settings::Values& s) { return s.igorMode == 2; }},
        {"Igor for Windows", [](Settings::Values& s) { s.igorOS = 0; }, 0, 18,
         [](const Settings::Values& s) { return s.igorOS == 1; }},
        {"analysis graphs toggles 1 and 0", [](Settings::Values& s) { s.exportOnline = 1; }, 1, 3,
         [](const Settings::Values& s) { return s.exportOnline == 0; }},
        {"analysis notebook", [](Settings::Values& s) { s.exportTarget = 0; s.exportOnline = 1; }, 1, 4,
         [](const Settings::Values& s) { return s.exportOnline == 2; }},
        {"Comma gives a comma and a blank", nullptr, 2, 2,
         [](const Settings::Values& s) { return std::strcmp(s.asciiSeparator, ", ") == 0; }},
        {"TAB gives a tab and a blank", nullptr, 2, 3,
         [](const Settings::Values& s) { return std::strcmp(s.asciiSeparator, "\t ") == 0; }},
        {"Space gives two blanks", nullptr, 2, 1,
         [](const Settings::Values& s) { return std::strcmp(s.asciiSeparator, "  ") == 0; }},
        {"headers toggle", [](Settings::Values& s) { s.asciiHeaders = false; }, 2, 5,
         [](const Settings::Values& s) { return s.asciiHeaders; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set back before `before` runs, so a case can still choose another target. ASCII also
        // keeps the notebook item enabled, which its case needs.
        v.exportTarget = 0;
        if (c.before)
            c.before(v);
        // Brings the enabled flags in line with the settings just changed; the assertion below
        // requires the item to be selectable.
        Replay::UpdateMenu();
        const int32_t menu = c.menu == 0 ? m.exportTarget : c.menu == 1 ? m.exportMode : m.asciiForm;
        ASSERT_TRUE(enabled(menu, c.item));
        // Goes through the menu rather than calling a handler directly, so the link between item
        // and handler is tested as well.
        MenuTable::ChooseItem(menu, c.item, "");
        EXPECT_TRUE(c.after(v));
    }
    // The menu follows: the chosen format's text and checks.
    MenuTable::ChooseItem(m.exportTarget, 2, "");
    EXPECT_EQ(text(m.data, Replay::kExportFormat), QByteArray("Export Format: Igor Pro"));
    EXPECT_TRUE(MenuTable::ItemChecked(m.exportTarget, 2));
    EXPECT_FALSE(MenuTable::ItemChecked(m.exportTarget, 1));
    EXPECT_FALSE(enabled(m.exportMode, 4));   // the notebook form is ASCII's only
    // The last case of the table switched the headers on, and that setting still holds.
    EXPECT_TRUE(MenuTable::ItemChecked(m.asciiForm, 5));
}

// ---------------------------------------------------------------------------------------------
// Delete

TEST_F(ReplayTest, DeleteRefusesWithoutAFileWhileAcquiringAndInAReadOnlyFile)
{
    TreeNode s = series(2, 10);
    tree->keepCurrent(s);
    state->setAcquiring(true);
    Replay::Delete();
    EXPECT_EQ(g_replay_errors, QStringList{"Cannot delete while performing another task such as acquiring! "});
    state->setAcquiring(false);
    bundle->close();
    // With the file closed, this gives the first of the two alerts expected below.
    Replay::Delete();
    ASSERT_TRUE(bundle->loadReview(path()));
    tree = bundle->pulsTree();
    // The nodes from before the close belong to the tree that was given up, so the series is
    // looked up again.
    tree->keepCurrent(Tree::firstChild(PulsTree::LastGroup()));
    Replay::Delete();
    EXPECT_EQ(g_replay_alerts, QStringList({"No open data file!", "Cannot delete: Data file is opend for read-only!"}));
    // The refusals come before the question, so the user is not asked about something that cannot
    // be done.
    EXPECT_TRUE(g_questions.isEmpty());
    EXPECT_EQ(Tree::childCount(PulsTree::LastGroup()), 1);
}

TEST_F(ReplayTest, DeleteAsksByLevelAndRemovesTheBranchOnYes)
{
    TreeNode keep = series(1, 10);
    TreeNode s = series(2, 10);
    tree->keepCurrent(Tree::childNode(s, 2));
    // The answer No comes first: the question is put, and both sweeps have to be there afterwards.
    g_answer = false;
    Replay::Delete();
    EXPECT_EQ(g_questions, QStringList{"Really delete Sweep?\r\nData in file will be modified."});
    EXPECT_EQ(Tree::childCount(s), 2);
    g_answer = true;
    tree->keepCurrent(s);
    Replay::Delete();
    // Only the newest entry counts, as the sweep's question is still in the list.
    EXPECT_EQ(g_questions.last(), QStringLiteral("Really delete Series?\r\nData in file will be modified."));
    EXPECT_EQ(Tree::childCount(PulsTree::LastGroup()), 1);
    // Compared as a node, not just by count: the series left over must be the neighbour and not a
    // rest of the deleted one.
    EXPECT_EQ(Tree::firstChild(PulsTree::LastGroup()), keep);
}

TEST_F(ReplayTest, DeleteTargetRemovesOnlyTheMarkedTraces)
{
    TreeNode s = series(2, 10, 2);
    // The marks form a path from the series over sweep 1 to its trace 2. Sweep 2 and trace 1 stay
    // unmarked.
    Tree::setNodeMark(s, true);
    Tree::setNodeMark(Tree::childNode(s, 1), true);
    Tree::setNodeMark(Tree::childNode(Tree::childNode(s, 1), 2), true);
    // Taken before the delete, so that the remaining trace can be identified as the unmarked one.
    TreeNode other = Tree::childNode(Tree::childNode(s, 1), 1);
    tree->keepCurrent(s);
    // This test uses the fixture without menus, so it builds them itself to reach the item's
    // handler.
    MenuTable::ResetModule();
    ASSERT_TRUE(Replay::BuildMenus());
    MenuTable::ChooseItem(Replay::menus().data, Replay::kDeleteTarget, "");
    EXPECT_EQ(g_questions, QStringList{"Really delete Series?\r\nData in file will be modified."});
    // Series and sweep 1 carry marks too but remain with their unmarked children; only the marked
    // trace is gone.
    ASSERT_EQ(Tree::childCount(s), 2);
    ASSERT_EQ(Tree::childCount(Tree::childNode(s, 1)), 1);
    EXPECT_EQ(Tree::childNode(Tree::childNode(s, 1), 1), other);
    EXPECT_EQ(Tree::childCount(Tree::childNode(s, 2)), 2);
    // The restriction to marked nodes must end with the command, or later walks would pass over
    // unmarked ones.
    EXPECT_FALSE(PulsTree::MarkedOnly());
}

TEST_F(ReplayTest, DeleteOfScratchTracesInAReadOnlyFileAsksAndKeepsTheStoredNodes)
{
    series(2, 10);
    bundle->close();
    ASSERT_TRUE(bundle->loadReview(path()));
    tree = bundle->pulsTree();
    ASSERT_TRUE(Bundle::IsReadOnly());
    TreeNode group = PulsTree::LastGroup();
    TreeNode stored = Tree::firstChild(group);
    // Makes sure the series read back counts as stored; the different treatment of the two series
    // rests on this flag.
    ASSERT_TRUE(Tree::nodeStoreFlag(stored));
    // A result series of the scratch file, never written to the data file.
    TreeNode result = PulsTree::NewSeries(group, false);
    TreeNode sw = PulsTree::NewSweep(result, 0);
    TreeNode t = PulsTree::NewTrace(sw, 0);
    ASSERT_TRUE(result && sw && t);
    // Set by hand, since no samples are written for this trace.
    trace(t)->InScratchFile = 1;
    // Everything is marked, the stored series included, so the marks cannot be what saves it.
    markBranch(group);
    tree->keepCurrent(group);
    g_answer = false;
    Replay::Delete();
    EXPECT_EQ(g_questions, QStringList{"Really delete Group?\r\nData in file will be modified."});
    // The stored series and the result series are both still there after No.
    EXPECT_EQ(Tree::childCount(group), 2);
    g_answer = true;
    Replay::Delete();
    // After Yes only the result series is gone. The group, though it is the current node, and the
    // stored series with its two sweeps remain.
    ASSERT_EQ(Tree::childCount(group), 1);
    EXPECT_EQ(Tree::firstChild(group), stored);
    EXPECT_EQ(Tree::childCount(stored), 2);
    EXPECT_TRUE(g_replay_alerts.isEmpty());
}

// ---------------------------------------------------------------------------------------------
// Single-trace exports

QByteArray ReadAll(const QString& p)
{
    QFile f(p);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An Igor binary wave of version 5 read from its documented layout: name, points, X step,
// units (short ones in the header, long ones after the data) and the samples.
struct IgorRead {
    // Stays false until the version, checksum, sample type and size have been accepted; the other
    // fields count only when it is true.
    bool ok = false;
    QByteArray name, xUnit, yUnit;
    int32_t points = 0;
    double dx = 0;
    std::vector<float> samples;
};

IgorRead ReadIgor(const QByteArray& b)
{
    IgorRead r;
    // 384 bytes are the two headers, 64 and 320, in front of the samples; anything shorter could
    // not be read at the offsets below.
    if (b.size() < 384)
        return r;
    const uchar* p = reinterpret_cast<const uchar*>(b.constData());
    // The version word reveals the byte order: a big-endian 5 reads as 1280 in little-endian.
    // Another version is taken for big-endian here and then turned away by the check that follows.
    const bool big = qFromLittleEndian<qint16>(p) != 5;
    auto i16 = [&](int at) { return big ? qFromBigEndian<qint16>(p + at) : qFromLittleEndian<qint16>(p + at); };
    auto i32 = [&](int at) { return big ? qFromBigEndian<qint32>(p + at) : qFromLittleEndian<qint32>(p + at); };
    auto f64 = [&](int at) {
        quint64 w = big ? qFromBigEndian<quint64>(p + at) : qFromLittleEndian<quint64>(p + at);
        double d;
        std::memcpy(&d, &w, 8);
        return d;
    };
    if (i16(0) != 5)
        return r;
    // The 192 header words must add up to zero in 16 bits. The sum is cut back to 16 bits at each
    // step, so the wrap-around is part of the check.
    int16_t sum = 0;
    for (int i = 0; i < 384; i += 2)
        sum = int16_t(sum + i16(i));
    const int32_t dataEUnits = i32(16), dimEUnits0 = i32(20);
    const int w = 64;
    r.points = i32(w + 12);
    // Type 2 is the 32-bit float. The count is tested for a negative value before it enters the
    // size check, and that check covers the samples and long units read below.
    if (sum != 0 || i16(w + 16) != 2 || r.points < 0 || b.size() < 384 + 4 * r.points + dataEUnits + dimEUnits0)
        return r;
    r.name = QByteArray(b.constData() + w + 28);
    r.dx = f64(w + 84);
    const int after = 384 + 4 * r.points;   // no formula, no note
    // A long unit follows the samples; a short one sits in a four-byte header field. Four letters
    // such as "Volt" fill that field without a terminator, hence the cut to 4.
    r.yUnit = dataEUnits > 0 ? b.mid(after, dataEUnits) : QByteArray(b.constData() + w + 148).left(4);
    r.xUnit = dimEUnits0 > 0 ? b.mid(after + dataEUnits, dimEUnits0) : QByteArray(b.constData() + w + 152).left(4);
    for (int i = 0; i < r.points; ++i) {
        quint32 bits = big ? qFromBigEndian<quint32>(p + 384 + 4 * i) : qFromLittleEndian<quint32>(p + 384 + 4 * i);
        float f;
        std::memcpy(&f, &bits, 4);
        r.samples.push_back(f);
    }
    r.ok = true;
    return r;
}

TEST_F(ReplayTest, SingleTraceExportsWriteTheShownSamplesInTheirFormats)
{
    // Tag 0.5 makes sample i equal 100.5 + i, exact in a float; point 5 is 105.5, the first value
    // shown.
    TreeNode s = series(1, 20, 1, 0.5f);
    TreeNode t = Tree::firstChild(Tree::firstChild(s));
    tree->keepCurrent(t);
    // The slot shows 5 ms .. 9 ms: points 5..9.
    xMin = 0.005;
    xMax = 0.009;
    const std::vector<float> shown{105.5f, 106.5f, 107.5f, 108.5f, 109.5f};

    g_chosenPath = dir.filePath("t.asc");
    Replay::ExportTrace(1);
    QByteArray ascii;
    for (float v : shown) {
        char line[32];
        // Each line has 16 bytes: 14 characters for the number, then CR LF.
        std::snprintf(line, sizeof line, "%14.7E\r\n", double(v));
        ascii += line;
    }
    EXPECT_EQ(ReadAll(g_chosenPath), ascii);
    // Checks the first line against a literal too, so the result does not rest only on the format
    // string used above.
    EXPECT_EQ(ReadAll(g_chosenPath).left(16), QByteArray(" 1.0550000E+02\r\n"));

    g_chosenPath = dir.filePath("t.bin");
    Replay::ExportTrace(2);
    QByteArray bin = ReadAll(g_chosenPath);
    // Five samples of four bytes. Fatal, as the loop reads all 20.
    ASSERT_EQ(bin.size(), 20);
    for (int i = 0; i < 5; ++i) {
        // Decoded as little-endian whatever the machine, so the file's byte order is tested and
        // not the host's.
        const quint32 bits = qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(bin.constData()) + 4 * i);
        float f;
        std::memcpy(&f, &bits, 4);
        EXPECT_EQ(f, shown[size_t(i)]) << i;
    }

    // Templates of traces kept in nano-units (data-kind bit 3) are scaled to the base unit.
    for (int16_t kind : {int16_t(0), int16_t(0x08)}) {
        trace(t)->DataKind = kind;
        g_chosenPath = dir.filePath(QStringLiteral("t%1.tpl").arg(kind));
        Replay::ExportTrace(4);
        const QByteArray tpl = ReadAll(g_chosenPath);
        ASSERT_EQ(tpl.size(), 20);
        const float f0 = [&] {
            const quint32 bits = qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(tpl.constData()));
            float f;
            std::memcpy(&f, &bits, 4);
            return f;
        }();
        // The product is formed in double and rounded to float once; the comparison is exact, so
        // an export that rounds in another order could differ.
        EXPECT_EQ(f0, kind ? float(105.5 * 999999999.9999996) : 105.5f) << kind;
    }

    // Igor waves for both systems: the name from the file name, X step and units.
    std::memcpy(trace(t)->YUnit, "Volt", 5);
    for (uint8_t os : {uint8_t(0), uint8_t(1)}) {
        SCOPED_TRACE(int(os));
        Settings::values().igorOS = os;
        // The blank and the hyphen in the file name have to become underscores in the wave name:
        // "cell 3-a0" gives cell_3_a0.
        g_chosenPath = dir.filePath(QStringLiteral("cell 3-a%1").arg(os));
        Replay::ExportTrace(3);
        // The chosen path has no extension; the export adds .ibw.
        const QString written = g_chosenPath + ".ibw";
        const QByteArray ibw = ReadAll(written);
        const IgorRead r = ReadIgor(ibw);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.name, QByteArray("cell_3_a") + char('0' + os));
        EXPECT_EQ(r.points, 5);
        EXPECT_DOUBLE_EQ(r.dx, 0.001);
        EXPECT_EQ(r.xUnit, QByteArray("s"));
        EXPECT_EQ(r.yUnit, QByteArray("Volt"));
        EXPECT_EQ(r.samples, shown);
        // Setting 1 writes little-endian, where the version word reads as 5 directly; setting 0
        // writes big-endian.
        EXPECT_EQ(qFromLittleEndian<qint16>(reinterpret_cast<const uchar*>(ibw.constData())) == 5, os == 1);
        // The program's own reader takes it as well.
        QFile f(written);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // Room for twice the samples expected, so the count returned comes from the file and not
        // from the buffer's size.
        std::vector<float> back(10);
        int32_t count = 0;
        EXPECT_EQ(Igor::ReadBinaryWave(&f, back.data(), 1, 10, count), Igor::kOk);
        EXPECT_EQ(count, 5);
    }
    EXPECT_TRUE(g_replay_alerts.isEmpty());
    EXPECT_TRUE(g_ioErrors.isEmpty());
}

TEST_F(ReplayTest, SingleTraceExportRefusals)
{
    TreeNode s = series(1, 20);
    TreeNode sw = Tree::firstChild(s);
    g_chosenPath = dir.filePath("never.asc");
    // A sweep is current, so the first export is refused because of the level.
    tree->keepCurrent(sw);
    Replay::ExportTrace(1);
    tree->keepCurrent(Tree::firstChild(sw));
    xMin = 1.0;   // beyond the trace's end
    xMax = 2.0;
    Replay::ExportTrace(1);
    // The range still holds no data, yet only the format is reported: it is checked before the
    // samples are looked for.
    Replay::ExportTrace(7);
    EXPECT_EQ(g_replay_alerts, QStringList({"The selection in the Replay window is not a Trace!", "There are no data to export"}));
    EXPECT_EQ(g_replay_errors, QStringList{"unknown export format"});
    EXPECT_FALSE(QFile::exists(g_chosenPath));
    // An unwritable place reports the open failure.
    xMin = 0;
    xMax = 0.01;
    // The range changes here after the table has already been used, so the table is cleared before
    // the next export.
    TraceTable::ClearAll();
    // The folder does not exist, so the file cannot be created. The trace and range are valid this
    // time, which leaves opening as the only step to fail.
    g_chosenPath = dir.filePath("missing/folder/t.bin");
    Replay::ExportTrace(2);
    EXPECT_EQ(g_ioErrors, QStringList{"Error opening file"});
}

// ---------------------------------------------------------------------------------------------
// Texts and labels

TEST_F(ReplayTest, LevelsWithoutTextOrLabelSayTheirLine)
{
    TreeNode s = series(1, 10);
    tree->keepCurrent(Tree::firstChild(s));
    // Rules out another reason for the refusal: the node is stored, so it is the sweep level that
    // has no text. The same holds for the root and its label below.
    ASSERT_TRUE(PulsTree::CurrentNodeStored());
    EXPECT_FALSE(Replay::EditNodeText());
    tree->keepCurrent(PulsTree::Root());
    ASSERT_TRUE(PulsTree::CurrentNodeStored());
    EXPECT_FALSE(Replay::EditNodeLabel());
    EXPECT_EQ(g_replay_errors, QStringList({"This Level does not have a Text.", "This Level does not have a Label."}));
}

} // namespace
