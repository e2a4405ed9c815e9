// The data tree window on a program with its functions data base and a real data file: rows
// and selection, the saved position, removals, key debounce, find, marks, labels, comments,
// the text copy and title, settings, the item model under Qt's tester, and a picture.
#include "display/TreeDlg.h"
#include "display/TreeDlgForm.h"

#include "app/Action.h"
#include "app/ActionPool.h"
#include "app/Alert.h"
#include "app/Control.h"
#include "app/CoreProgram.h"
#include "app/PState.h"
#include "app/TreeHandler.h"
#include "app/tests/ModalHelpers.h"
#include "base/ArrayPrims.h"
#include "settings/Settings.h"
#include "trees/Bundle.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/TreeModel.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtGui/QBrush>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtTest/QAbstractItemModelTester>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace Puls;

namespace {

// A file-level variable because the dialogs take the settings path through a plain function
// pointer, which cannot capture the fixture and its temporary directory.
QString gTreeDlgSettingsFile;
QString TreeDlgSettingsFile() { return gTreeDlgSettingsFile; }

// Serves the calling thread's events until the condition holds or 15 seconds have passed. The
// condition runs many times, so it must have no side effects, and what queued events bring about
// can become true only because the loop serves them.
template <class F>
bool waitFor(F condition)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < 15000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asked once more, so a condition that becomes true during the last round of events still
    // counts although the time is up.
    return condition();
}

// Plays both threads of the program. The test body is the window's side; onCore() and fire() run
// code as the core through RunOffGuiThread. What the window posts to the core is recorded in
// posted and takes effect when the test calls runPosted(), so a test can look at the state between
// a request and its execution or let something else happen first. The usual order is createFile(),
// build(), openWindow().
class TreeDlgTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { Alert::Create(); }

    void SetUp() override
    {
        // googletest makes a new fixture for each test, so dir is a new directory and the settings
        // file does not exist until a test or the window writes it.
        gTreeDlgSettingsFile = dir.filePath(QStringLiteral("Settings.ini"));
        CoreDialog::setSettingsFileOf(&TreeDlgSettingsFile);
        // These values are shared by the whole process, so they are set again before every test
        // rather than relied on from the last one.
        Settings::values().maxSamplePoints = 4096;
        // The cast comes before the shift: a 32-bit int cannot hold 1 << 40.
        Settings::values().maxFileBytes = int64_t(1) << 40;
        Settings::values().shownTraces = 8;
        Settings::values().notebookStore = false;
        // Freed first, so each test starts with a new buffer of 1048576 bytes whatever ran before
        // it.
        ScratchBufferFree();
        ScratchBufferAlloc(1 << 20);
        // The links are static too. Assigning a default Links drops handlers left from elsewhere;
        // then error and critical get handlers that swallow the message.
        Bundle::links() = Bundle::Links();
        Bundle::links().error = [](const QString&) {};
        Bundle::links().critical = [](const QString&) {};
        // The program comes first because the control is built from it and its state. The window
        // comes last, in openWindow(), once a test has prepared its file and settings.
        program.reset(new CoreProgram(QStringLiteral("QUELLOGRAPH")));
        program->loadFunctions("Quellograph.glp");
        control.reset(new Control(program.get(), program->pstate()));
        program->registerDialog(control.get());
        bundle.reset(new Bundle(nullptr));
        tree = bundle->pulsTree();
    }
    void TearDown() override
    {
        // The state goes to idle while the window and the control still exist, so what they do in
        // answer happens on live objects.
        if (PState* s = program->pstate())
            s->Idle();
        // Reverse order of construction: the window was given raw pointers to the program and the
        // bundle, and the control one to the program, so each user goes before what it uses.
        dlg.reset();
        bundle.reset();
        control.reset();
        program.reset();
        // Puts back the static state the test changed; the path function would otherwise go on
        // naming a file in a directory that is deleted with the fixture.
        CoreDialog::setSettingsFileOf(nullptr);
        TreeDlg::setFirstShow(true);
        ScratchBufferFree();
    }

    // The ASSERT leaves this helper and not the calling test, which runs on after a failure here.
    void createFile(const char* name = "run.1.dat")
    {
        ASSERT_TRUE(bundle->createFile(dir.filePath(QLatin1String(name))));
        // Fetched again because the pointer from SetUp() was taken before there was a file.
        tree = bundle->pulsTree();
    }
    // groups x series x sweeps with one trace each; the first group is the file's own.
    void build(int groups, int series, int sweeps)
    {
        // Meant for a fresh file: the first round fills whatever group is last at that moment, and
        // only later rounds append groups. build(2, 1, 3) gives 2 groups, 2 series, 6 sweeps and 6
        // traces.
        for (int g = 1; g <= groups; ++g) {
            TreeNode group = g == 1 ? PulsTree::LastGroup() : tree->appendGroup(g);
            for (int s = 0; s < series; ++s) {
                TreeNode sn = PulsTree::NewSeries(group, true);
                // This label comes back in the expected texts, for example "IV: 1" for the first
                // series of a group.
                SetField(Puls::series(sn)->Label, "IV");
                for (int w = 0; w < sweeps; ++w)
                    PulsTree::NewTrace(PulsTree::NewSweep(sn, 0), 0);
            }
        }
    }
    // Opens the window as the program start would: registered, pool primed, then told that the GUI
    // is ready. A test that wants stored settings must write them before this call.
    void openWindow(bool firstShow = false)
    {
        // Static, and set before the construction so the new window finds it from its first line
        // on.
        TreeDlg::setFirstShow(firstShow);
        dlg.reset(new TreeDlg(program.get(), bundle.get()));
        program->registerDialog(dlg.get());
        program->primePool(true);
        // The spy stands before sigGuiReady, so events posted from that signal on are recorded;
        // anything posted while the window was built or the pool primed is not in it.
        posted.reset(new QSignalSpy(program.get(), &ActionPool::sigPostEvent));
        emit program->sigGuiReady();
        // Without an open file the window gets no tree, which is the state the test of commands
        // without a file needs.
        if (bundle->isOpen() && tree && tree->rootNode())
            dlg->newTree(tree->rootNode());
    }
    // The core thread takes the events the window posted, in order.
    void runPosted()
    {
        // Emptiness is tested anew in each round because fire() also serves the window's events,
        // and these may post further requests; they run here as well, after those already waiting.
        while (posted && !posted->isEmpty())
            fire(posted->takeFirst().at(0).toByteArray());
    }
    // Runs one command off the GUI thread and then serves the events it queued for the window, so
    // the caller sees the window's answer.
    void fire(const QByteArray& text)
    {
        RunOffGuiThread([&] { program->fireCoreEvent(text); });
        QCoreApplication::processEvents();
    }
    // Same path as fire() for arbitrary code. Signals emitted inside reach the window at the
    // latest in the processEvents() that follows, as far as one pass gets.
    template <class F>
    void onCore(F f)
    {
        RunOffGuiThread(f);
        QCoreApplication::processEvents();
    }
    // Numbers count from 1. A 0 is skipped and does not end the path: node(1, 2) is the second
    // series of group 1, but node(1, 0, 2) would be that same series and not a sweep.
    TreeNode node(int g, int s = 0, int w = 0, int t = 0) const
    {
        TreeNode n = Tree::childNode(tree->rootNode(), g);
        for (int i : {s, w, t})
            if (i > 0)
                n = Tree::childNode(n, i);
        return n;
    }
    TreeHandler* view() const { return dlg->form().TreeDlg_Select; }
    // Trimmed, so the comparisons do not depend on blanks around the path.
    QString currentPath() const { return dlg->current().pathName().trimmed(); }
    // Selects in the window and carries the request through to the core, so both sides agree
    // before a test goes on. The node must be one selectNode() accepts: a trace below the show
    // level makes it return false and fails here.
    void select(TreeNode n)
    {
        ASSERT_TRUE(dlg->selectNode(n));
        runPosted();
        ASSERT_EQ(PulsTree::CurrentNode(), n);
    }
    // The keys are given without their group: "level" is stored as "TreeDlg/level".
    void writeSettings(std::initializer_list<std::pair<const char*, QVariant>> values)
    {
        QSettings s(gTreeDlgSettingsFile, QSettings::IniFormat);
        s.beginGroup(QStringLiteral("TreeDlg"));
        for (const auto& v : values)
            s.setValue(QLatin1String(v.first), v.second);
        s.endGroup();
        // Written to disk here, so a reader that opens the file next finds the values.
        s.sync();
    }

    // Declared first and therefore destroyed last, after the members that may still have files
    // open in it.
    QTemporaryDir dir;
    std::unique_ptr<CoreProgram> program;
    std::unique_ptr<Control> control;
    std::unique_ptr<Bundle> bundle;
    std::unique_ptr<TreeDlg> dlg;
    std::unique_ptr<QSignalSpy> posted;
    // Borrowed from the bundle and of no use once the bundle is gone.
    PulsTree* tree = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Rows and selection

TEST_F(TreeDlgTest, ANewTreeSelectsTheLastGroupAndTheRowsMirrorTheTree)
{
    createFile();
    build(3, 2, 2);
    openWindow();
    // The window has moved already, while the core still waits for the posted event; the check
    // after runPosted() covers the second half.
    EXPECT_EQ(dlg->current().node(), node(3));
    EXPECT_EQ(dlg->nodeOf(view()->currentIndex()), node(3));
    runPosted();
    EXPECT_EQ(PulsTree::CurrentNode(), node(3)) << "the core took the selection from its event";
    ASSERT_EQ(dlg->model()->rowCount(), 3);
    const QModelIndex sweep = dlg->indexOfNode(node(2, 1, 2));
    // Depth counts from the groups: group 1, series 2, sweep 3. The row's text is the label
    // followed by the node's number within its parent.
    EXPECT_EQ(TreeDlg::depthOf(sweep), 3);
    EXPECT_EQ(dlg->nodeOf(sweep), node(2, 1, 2));
    EXPECT_EQ(sweep.data().toString(), QStringLiteral("sweep: 2"));
    EXPECT_EQ(dlg->form().selectInfo->text(), QStringLiteral("Group_3"));
}

// A saved series number and the path expected after the restore, in a tree of 3 groups with 3
// series each.
struct RestoreCase {
    int series;
    const char* selected;
};

class TreeDlgRestore : public TreeDlgTest, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(TreeDlgRestore, TheSavedPositionIsRestoredOnce)
{
    // Level 2 ends the position at the series: the saved sweep 1 and trace 1 are valid numbers
    // here but must not pull the selection deeper.
    writeSettings({{"showLevel", 2}, {"level", 2}, {"group", 2}, {"series", GetParam().series}, {"sweep", 1},
                   {"trace", 1}});
    createFile();
    build(3, 3, 1);
    openWindow(true);
    EXPECT_EQ(dlg->showLevel(), 2);
    EXPECT_EQ(currentPath(), QLatin1String(GetParam().selected));
    EXPECT_FALSE(TreeDlg::firstShow());
    dlg->newTree(tree->rootNode());
    EXPECT_EQ(currentPath(), QStringLiteral("Group_3")) << "only the first tree restores";
}

// Series 3 exists, so the position is restored as Series_2_3. Series 5 does not, and the window
// then falls back to the last group, Group_3, and not to the saved group 2.
INSTANTIATE_TEST_SUITE_P(Position, TreeDlgRestore,
                         ::testing::Values(RestoreCase{3, "Series_2_3"}, RestoreCase{5, "Group_3"}));

TEST_F(TreeDlgTest, RemovalsMoveTheSelectionAndTheLastGroupRowStaysEmpty)
{
    createFile();
    build(1, 2, 3);
    openWindow();
    select(node(1, 2, 2));
    TreeNode removed = node(1, 2, 2);
    // remSweep() is the removal the windows hear of, unlike the bare removeNode() used further
    // down.
    onCore([&] { tree->remSweep(removed); });
    EXPECT_EQ(currentPath(), QStringLiteral("Series_1_2")) << "the series of the removed sweep";
    EXPECT_FALSE(dlg->hasRow(removed));
    EXPECT_EQ(dlg->model()->rowCount(dlg->indexOfNode(node(1, 2))), 2);

    // The core removes the only group as it removes any node: the window hears of it first.
    TreeNode group = node(1);
    onCore([&] {
        emit tree->sigRemTreeNode(group);
        tree->removeNode(group);
    });
    ASSERT_EQ(dlg->model()->rowCount(), 1) << "the last group row stays";
    // The index itself is valid but has no node behind it, so whatever takes a node from a row
    // must be ready for null; the selection and mark calls below go through exactly that.
    const QModelIndex stale = dlg->model()->index(0, 0);
    EXPECT_EQ(dlg->nodeOf(stale), nullptr) << "without the freed node";
    EXPECT_EQ(dlg->model()->rowCount(stale), 0);
    EXPECT_EQ(dlg->current().node(), nullptr);
    dlg->guiSelect(stale);
    dlg->syncMarkAll();
    EXPECT_EQ(dlg->current().node(), nullptr) << "the empty row selects nothing";

    TreeNode fresh = nullptr;
    // The new group is used for checks only if the root really has a child afterwards.
    onCore([&] {
        fresh = tree->appendGroup(7);
        if (Tree::childCount(tree->rootNode()) == 0)
            fresh = nullptr;
    });
    if (fresh) {
        EXPECT_EQ(dlg->nodeOf(dlg->model()->index(0, 0)), fresh) << "a new group takes the row";
        EXPECT_EQ(dlg->model()->rowCount(), 1);
    }
}

// The series run drops the sweep it could not finish through the tree's facade: the window
// loses its row at once and leaves it as its current node before it is freed.
TEST_F(TreeDlgTest, ASweepTheSeriesRunDropsLeavesNoRowBehind)
{
    createFile();
    build(1, 1, 3);
    openWindow();
    select(node(1, 1, 3));
    // Two copies of the pointer: one is handed to the removal, the other keeps the old value for
    // the row check whatever happens to the first. It is compared, never followed.
    TreeNode dropped = node(1, 1, 3), doomed = dropped;
    onCore([&] { PulsTree::RemoveNode(doomed); });
    ASSERT_EQ(Tree::childCount(node(1, 1)), 2);
    EXPECT_FALSE(dlg->hasRow(dropped));
    EXPECT_EQ(dlg->model()->rowCount(dlg->indexOfNode(node(1, 1))), 2);
    EXPECT_EQ(currentPath(), QStringLiteral("Series_1_1"));
    EXPECT_EQ(dlg->currSeries(), node(1, 1));
}

// The core adds a series of sweeps while the window thread serves nothing: it goes on without
// waiting for the window, which then shows every sweep in order, each with its traces, and
// follows the newest sweep.
TEST_F(TreeDlgTest, TheCoreAddsSweepsWithoutWaitingForTheWindowWhichCatchesUpInOrder)
{
    constexpr int kSweeps = 40, kTraces = 3;
    createFile();
    build(1, 1, 1);
    openWindow();
    TreeNode series = nullptr;
    std::vector<TreeNode> sweeps;
    // Also publishes the work of the core thread: series and sweeps are read here only after done
    // was seen and the thread joined, so they need no lock.
    std::atomic<bool> done{false};
    // A thread of its own instead of onCore(), because the test thread must go on and show that it
    // serves nothing while the sweeps are added.
    std::thread core([&] {
        series = PulsTree::NewSeries(PulsTree::LastGroup(), true);
        for (int w = 0; w < kSweeps; ++w) {
            TreeNode sweep = PulsTree::NewSweep(series, 0);
            sweeps.push_back(sweep);
            for (int t = 0; t < kTraces; ++t)
                PulsTree::NewTrace(sweep, 0);
        }
        done = true;
    });
    // No events served meanwhile: a core that waited for the window would not get through.
    QElapsedTimer clock;
    clock.start();
    while (!done && clock.elapsed() < 15000)
        QThread::yieldCurrentThread();
    // An EXPECT, so a failure does not leave the test here: the waitFor() below then serves
    // events, which lets a core that waits for the window finish and be joined. Destroying a
    // thread that was not joined would end the whole process.
    EXPECT_TRUE(done.load()) << "the core waited for the window";
    ASSERT_TRUE(waitFor([&] { return done.load(); }));
    core.join();
    // The rows arrive through events, so the last sweep's row is awaited before the order is
    // checked.
    ASSERT_TRUE(waitFor([&] { return dlg->hasRow(sweeps.back()); }));
    const QModelIndex seriesRow = dlg->indexOfNode(series);
    ASSERT_EQ(dlg->model()->rowCount(seriesRow), kSweeps);
    for (int w = 0; w < kSweeps; ++w) {
        const QModelIndex row = dlg->model()->index(w, 0, seriesRow);
        EXPECT_EQ(dlg->nodeOf(row), sweeps[size_t(w)]) << w;
        ASSERT_EQ(dlg->model()->rowCount(row), kTraces) << w;
        // Model rows count from 0 and tree children from 1, hence t + 1.
        for (int t = 0; t < kTraces; ++t)
            EXPECT_EQ(dlg->nodeOf(dlg->model()->index(t, 0, row)), Tree::childNode(sweeps[size_t(w)], t + 1));
    }
    // The window stops at the sweep, the deepest level shown by default, while the core's own
    // current node is the last trace below it.
    EXPECT_EQ(dlg->current().node(), sweeps.back());
    EXPECT_EQ(view()->currentIndex(), dlg->indexOfNode(sweeps.back()));
    runPosted();
    EXPECT_EQ(PulsTree::CurrentNode(), Tree::lastChild(sweeps.back())) << "the core's current node is the newest";
}

// Traces are below the rows shown by default; choosing one after the window caught up with a
// sweep the core added must still make it the target of the windows that follow the tree.
TEST_F(TreeDlgTest, ATraceChosenBelowTheShownRowsBecomesTheTargetAfterALateSweep)
{
    createFile();
    build(1, 1, 1);
    openWindow();
    // Level 3 shows groups, series and sweeps; traces would need level 4.
    ASSERT_EQ(dlg->showLevel(), 3);
    TreeNode sweep = nullptr;
    onCore([&] {
        sweep = PulsTree::NewSweep(Tree::lastChild(PulsTree::LastGroup()), 0);
        PulsTree::NewTrace(sweep, 0);
        PulsTree::NewTrace(sweep, 0);
    });
    // hasRow() asks the model, which holds the trace although the view does not show it. That is
    // why it can be true while selectNode() below returns false.
    ASSERT_TRUE(waitFor([&] { return dlg->hasRow(Tree::lastChild(sweep)); }));
    EXPECT_EQ(dlg->current().node(), sweep);
    runPosted();
    // Created after the window has caught up, so it records the choice of the trace and not the
    // following of the new sweep.
    QSignalSpy targets(dlg.get(), &TreeDlg::sigNewTarget);
    const TreeNode trace = Tree::childNode(sweep, 2);
    EXPECT_FALSE(dlg->selectNode(trace)) << "a trace has no shown row";
    ASSERT_FALSE(targets.isEmpty()) << "the chosen trace was told to no window";
    EXPECT_EQ(targets.last().at(0).value<TreeNode>(), trace);
    bool update = false;
    // The request is searched for among all posted events, since its place in the queue does not
    // matter here.
    for (const QList<QVariant>& e : *posted)
        update = update || e.at(0).toByteArray() == "Parameters_Update";
    EXPECT_TRUE(update) << "the Data Parameters window was not asked to show it";
    runPosted();
    EXPECT_EQ(PulsTree::CurrentNode(), trace);
}

// A sweep freed without telling the windows (the tree's own removal): the window's select
// request and label write for it must neither reach the core nor be read by a later removal.
TEST_F(TreeDlgTest, RequestsForASweepFreedUnannouncedAreDropped)
{
    createFile();
    build(1, 2, 3);
    openWindow();
    select(node(1, 1, 1));
    TreeNode kept = node(1, 1, 1);

    TreeNode freed = node(1, 2, 3);
    // Called directly and not through select(), which would run the posted request at once; here
    // it has to stay pending until the sweep is gone.
    ASSERT_TRUE(dlg->selectNode(freed));
    // Imitates an edit in the view: the text goes into the row, then labelEdited() turns it into a
    // write for the core.
    view()->model()->setData(view()->currentIndex(), QStringLiteral("late: 3"));
    dlg->labelEdited();
    TreeNode doomed = freed;
    // The bare removal sends no signal, so two pending requests now carry a pointer to a freed
    // node.
    onCore([&] { tree->removeNode(doomed); });
    ASSERT_EQ(Tree::childCount(node(1, 2)), 2);
    // Both requests arrive after the free. The current node staying at the earlier sweep shows
    // that the select request was dropped.
    runPosted();
    EXPECT_EQ(PulsTree::CurrentNode(), kept) << "the core keeps its live current node";
    EXPECT_NE(PulsTree::CurrentNode(), freed);

    // An announced removal afterwards searches its branch for the stale request, and a live
    // request still reaches the core.
    TreeNode series = node(1, 2);
    onCore([&] { tree->remSeries(series); });
    EXPECT_EQ(Tree::childCount(node(1)), 1);
    select(node(1, 1, 2));
}

TEST_F(TreeDlgTest, TheWindowsLateFollowOfACoreSelectionDoesNotUndoTheRootOfMarkAll)
{
    createFile();
    build(2, 2, 1);
    openWindow();
    select(node(1, 1));
    // "*" makes TreeDlg_MarkAll take the whole tree and set the root as the current node.
    dlg->form().TreeDlg_MarkString->setText(QStringLiteral("*"));
    // A replay walking the tree has the window select its series; the window follows queued, and
    // its request to make the series current reaches the core only after "Mark All" with "*"
    // made the root current, whether the window followed before the command ran or after.
    onCore([&] { TreeDlg::NewSelect(node(2, 1)); });
    ASSERT_EQ(dlg->current().node(), node(2, 1));
    fire("TreeDlg_MarkAll");
    runPosted();
    EXPECT_EQ(PulsTree::CurrentNode(), tree->rootNode()) << "followed before the command";
    // Both calls run in one go on the core side, so the command comes before the window has
    // followed. Above, onCore() had served the window before the command was fired.
    onCore([&] {
        TreeDlg::NewSelect(node(2, 2));
        program->fireCoreEvent("TreeDlg_MarkAll");
    });
    ASSERT_TRUE(waitFor([&] { return dlg->current().node() == node(2, 2); }));
    runPosted();
    EXPECT_EQ(PulsTree::CurrentNode(), tree->rootNode()) << "followed after the command";
    // The same for the level the core has the window adjust (a replay of the marked target).
    select(node(2, 1));
    // Going to level 1 from the series 2_1 leads to its group, which the next check confirms.
    onCore([&] { TreeDlg::AdjLevel(1); });
    ASSERT_EQ(dlg->current().node(), node(2));
    fire("TreeDlg_MarkAll");
    runPosted();
    EXPECT_EQ(PulsTree::CurrentNode(), tree->rootNode()) << "level adjusted";

    // Without a command of its own in between the core takes the node the window follows.
    onCore([&] { TreeDlg::NewSelect(node(1, 2)); });
    runPosted();
    EXPECT_EQ(PulsTree::CurrentNode(), node(1, 2));
}

TEST_F(TreeDlgTest, KeysFasterThan200MillisecondsMoveOnce)
{
    createFile();
    build(1, 1, 6);
    openWindow();
    select(node(1, 1, 1));
    // Time counts from the last key that moved, not from the last key pressed. 1000 moves; 1100
    // and 1199 are too early; 1200 is exactly 200 after 1000 and moves, though just 1 after the
    // key before it; 1250 is 50 after 1200 and is ignored; 5000 moves.
    struct Press {
        ulong stamp;
        const char* expected;
    } const presses[] = {{1000, "Sweep_1_1_2"}, {1100, "Sweep_1_1_2"}, {1199, "Sweep_1_1_2"},
                         {1200, "Sweep_1_1_3"}, {1250, "Sweep_1_1_3"}, {5000, "Sweep_1_1_4"}};
    for (const Press& p : presses) {
        QKeyEvent e(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        // The stamps are set by hand, so the test needs no waiting and does not depend on the
        // speed of the machine.
        e.setTimestamp(p.stamp);
        QCoreApplication::sendEvent(view(), &e);
        EXPECT_EQ(currentPath(), QLatin1String(p.expected)) << p.stamp;
    }
    EXPECT_TRUE(posted->contains(QList<QVariant>{QByteArray("TreeDlg_CoreScrollDown")}));
}

TEST_F(TreeDlgTest, FindFollowsTreeOrderAndWraps)
{
    createFile();
    build(1, 2, 1);
    // Twelve sweeps in the first series: index codes would put the twelfth after series 2.
    TreeNode first = node(1, 1);
    // With the one sweep from build() this makes twelve.
    for (int w = 0; w < 11; ++w)
        PulsTree::NewSweep(first, 0);
    SetField(Puls::sweep(node(1, 2, 1))->Label, "probe");
    SetField(Puls::sweep(node(1, 1, 12))->Label, "probe");
    openWindow();
    // Closes the branches first, so the hits lie in sweeps that are not unfolded and the search
    // has to go by the tree.
    dlg->applyVisible(1);
    // Starting at series 2, the hit in series 1 lies behind the start: the first search finds
    // 1_2_1 and the second must wrap to reach 1_1_12.
    select(node(1, 2));
    dlg->form().TreeDlg_FindString->setText(QStringLiteral("probe"));
    dlg->find();
    EXPECT_EQ(currentPath(), QStringLiteral("Sweep_1_2_1")) << "the next hit in tree order";
    dlg->find();
    EXPECT_EQ(currentPath(), QStringLiteral("Sweep_1_1_12")) << "after the last hit the search wraps";
    dlg->find();
    EXPECT_EQ(currentPath(), QStringLiteral("Sweep_1_2_1"));
    // A text without a hit leaves the selection where it was.
    dlg->form().TreeDlg_FindString->setText(QStringLiteral("nowhere"));
    dlg->find();
    EXPECT_EQ(currentPath(), QStringLiteral("Sweep_1_2_1"));
}

// ---------------------------------------------------------------------------------------------
// Marks

TEST_F(TreeDlgTest, MarkUnmarkShiftAndStar)
{
    createFile();
    build(2, 2, 2);
    openWindow();
    select(node(1, 1, 1));
    fire("TreeDlg_MarkIt");
    select(node(1, 1, 2));
    fire("TreeDlg_MarkIt");
    // Marking a sweep goes both ways: down to its trace and up to its series and group. The
    // neighbouring series stays unmarked.
    for (TreeNode n : {node(1, 1, 1), node(1, 1, 1, 1), node(1, 1), node(1)})
        EXPECT_TRUE(Tree::nodeMarked(n));
    EXPECT_FALSE(Tree::nodeMarked(node(1, 2)));
    // Waited for because the rows take their colour from the marks later than the command sets
    // them.
    ASSERT_TRUE(waitFor([&] {
        return dlg->indexOfNode(node(1, 1)).data(Qt::BackgroundRole).value<QBrush>().color()
               == QColor(244, 164, 96, 127);
    })) << "the rows follow the marks";

    // Upwards an unmark clears a parent only when no marked child is left: after the first sweep
    // the series stays marked, after the second both series and group lose their mark.
    select(node(1, 1, 1));
    fire("TreeDlg_UnmarkIt");
    EXPECT_FALSE(Tree::nodeMarked(node(1, 1, 1)));
    EXPECT_TRUE(Tree::nodeMarked(node(1, 1))) << "the other sweep keeps its series marked";
    select(node(1, 1, 2));
    fire("TreeDlg_UnmarkIt");
    EXPECT_FALSE(Tree::nodeMarked(node(1, 1)));
    EXPECT_FALSE(Tree::nodeMarked(node(1)));

    // Shift on the button marks everything.
    QTest::mousePress(dlg->form().TreeDlg_MarkIt, Qt::LeftButton, Qt::ShiftModifier);
    fire("TreeDlg_MarkIt");
    EXPECT_TRUE(Tree::nodeMarked(node(2, 2, 2, 1)));
    QTest::mousePress(dlg->form().TreeDlg_UnmarkIt, Qt::LeftButton, Qt::ShiftModifier);
    fire("TreeDlg_UnmarkIt");
    EXPECT_FALSE(Tree::nodeMarked(node(2, 2, 2, 1)));
    EXPECT_FALSE(Tree::nodeMarked(node(1)));

    dlg->form().TreeDlg_MarkString->setText(QStringLiteral("*"));
    fire("TreeDlg_MarkAll");
    for (TreeNode n : {node(1), node(2, 2), node(2, 1, 2, 1)})
        EXPECT_TRUE(Tree::nodeMarked(n));
    EXPECT_EQ(PulsTree::CurrentNode(), tree->rootNode());
}

TEST_F(TreeDlgTest, CommandsWithoutAFileDoNothing)
{
    openWindow();
    // Each command is given to the core with no tree at all; the calls after the loop do the same
    // on the window's side.
    for (const char* key : {"TreeDlg_MarkIt", "TreeDlg_UnmarkIt", "TreeDlg_MarkAll", "TreeDlg_ShowIt",
                            "TreeDlg_Label", "TreeDlg_CoreScrollUp", "TreeDlg_Select"})
        fire(key);
    dlg->find();
    dlg->down();
    dlg->right();
    EXPECT_EQ(dlg->model(), nullptr);
    EXPECT_EQ(dlg->copyText(), QStringLiteral("Data Tree: No data file"));
}

// ---------------------------------------------------------------------------------------------
// Labels and comments

TEST_F(TreeDlgTest, LabelEditsAndCommentsReachTheTreeOnTheCoreThread)
{
    createFile();
    build(1, 2, 2);
    openWindow();
    // What is typed, what the core stores and what the row shows. A typed ": 7" is taken off and
    // the row gets the node's real number, so "new name: 7" is stored as "new name" and shown as
    // "new name: 1". Long labels are cut to 31 characters.
    struct Edit {
        TreeNode node;
        const char* typed;
        QByteArray stored;
        const char* row;
    } const edits[] = {
        {node(1, 1, 1), "new name: 7", "new name", "new name: 1"},
        {node(1, 2), "no colon", "no colon", "no colon: 2"},
        {node(1, 2, 2), "a label of forty characters, far too long", "a label of forty characters, fa",
         "a label of forty characters, fa: 2"},
    };
    // All edits before the core takes any event: each keeps its own node and text.
    for (const Edit& e : edits) {
        ASSERT_TRUE(dlg->selectNode(e.node));
        view()->model()->setData(view()->currentIndex(), QString::fromLatin1(e.typed));
        dlg->labelEdited();
        // The row shows the final text at once, before the core has stored anything.
        EXPECT_EQ(view()->currentIndex().data().toString(), QLatin1String(e.row));
    }
    // Checked between posting and running: the tree is changed on the core's side alone.
    for (const Edit& e : edits)
        EXPECT_NE(Tree::nodeLabel(e.node), e.stored) << "nothing written on the GUI thread";
    runPosted();
    for (const Edit& e : edits)
        EXPECT_EQ(Tree::nodeLabel(e.node), e.stored);

    // Longer than a comment can be: of the 100 characters 78 are stored.
    const QByteArray comment(100, 'c');
    program->setText("Control_Comment", comment);
    // A sweep is selected, yet the comment goes to the series above it.
    select(node(1, 1, 2));
    dlg->assignComment();
    EXPECT_TRUE(FieldText(Puls::series(node(1, 1))->Comment).isEmpty());
    runPosted();
    EXPECT_EQ(FieldText(Puls::series(node(1, 1))->Comment), QByteArray(78, 'c'));
    select(node(1, 1));
    EXPECT_EQ(dlg->form().selectInfo->text(), QStringLiteral("Series_1_1 (") + QString(78, QLatin1Char('c')) + ")");
}

// What follows the end of an acquisition (the series' rows, its comment, its selection and
// the events the window posts to the core) waits while a protocol runs on between its sweeps,
// and comes when the protocol ends or is paused, ending as after a plain acquisition.
TEST_F(TreeDlgTest, TheEndOfAnAcquisitionWaitsForTheProtocolsEndOrPause)
{
    createFile();
    build(1, 3, 2);
    openWindow();
    PState* state = program->pstate();
    // release is what ends the holding back; the case without a protocol needs none and expects
    // the result straight away.
    struct Case {
        const char* name;
        bool protocol;
        std::function<void()> release;
    } const cases[] = {
        {"no protocol", false, [] {}},
        {"protocol ends", true, [state] { state->setExecuting(false); }},
        {"protocol paused", true, [state] { state->Wait(); }},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case takes its own series, so a comment or selection left by the case before cannot
        // make it pass.
        TreeNode series = node(1, ++k);
        select(node(1, k, 2));
        program->setText("Control_Comment", QByteArray("cell ") + QByteArray::number(k));
        // Empties the record, so the check for "nothing posted" sees only what the end of the
        // acquisition causes.
        posted->clear();
        if (c.protocol)
            state->setExecuting(true);
        // Start and end of an acquisition in one go; the window reacts to the change back to
        // false.
        state->setAcquiring(true);
        state->setAcquiring(false);
        QCoreApplication::processEvents();
        if (c.protocol) {
            EXPECT_EQ(dlg->current().node(), node(1, k, 2)) << "the selection stays while the protocol runs";
            EXPECT_TRUE(posted->isEmpty()) << "nothing posted to the core between the sweeps";
            c.release();
            QCoreApplication::processEvents();
        }
        // From here all cases must look alike: the selection has gone up from the sweep to its
        // series, and the core follows once the events run.
        EXPECT_EQ(dlg->current().node(), series);
        runPosted();
        EXPECT_EQ(PulsTree::CurrentNode(), series);
        EXPECT_EQ(FieldText(Puls::series(series)->Comment), QByteArray("cell ") + QByteArray::number(k));
        // Back to idle for the next case; the paused protocol, for one, was never set to not
        // executing.
        state->Idle();
    }
}

TEST_F(TreeDlgTest, ProtocolReplayStepsMoveByLevel)
{
    createFile();
    build(1, 3, 1);
    openWindow();
    dlg->applyVisible(1);
    select(node(1, 1));
    posted->clear();
    // With the first flag set an unmarked neighbour is not stepped to. The same step with the flag
    // cleared, below, moves on and posts the request to show the series.
    dlg->processEvent(node(1, 1), "Next", true, true, false, false);
    EXPECT_EQ(currentPath(), QStringLiteral("Series_1_1")) << "the next series is not marked: nothing";
    EXPECT_TRUE(posted->isEmpty());
    dlg->processEvent(node(1, 1), "Next", false, true, false, false);
    EXPECT_EQ(currentPath(), QStringLiteral("Series_1_2"));
    EXPECT_TRUE(posted->contains(QList<QVariant>{QByteArray("TreeDlg_ShowIt")}));
    dlg->processEvent(node(1, 2), "Previous", false, false, false, false);
    EXPECT_EQ(currentPath(), QStringLiteral("Series_1_1"));
    // The node passed in decides where the step starts, not the selection: from a sweep in a
    // closed series nothing moves, and neither does it from a null node.
    dlg->processEvent(node(1, 3, 1), "Next", false, false, false, false);
    EXPECT_EQ(currentPath(), QStringLiteral("Series_1_1")) << "inside a collapsed branch there is no next row";
    dlg->processEvent(nullptr, "Next", false, true, false, false);
    EXPECT_EQ(currentPath(), QStringLiteral("Series_1_1"));
}

// ---------------------------------------------------------------------------------------------
// Copy, title and settings

TEST_F(TreeDlgTest, CopyAsTextAndTitles)
{
    createFile();
    build(2, 1, 3);
    openWindow();
    const QStringList lines = dlg->copyText().split(QLatin1Char('\n'));
    // Only the last suffix is taken off the file name, so "run.1.dat" gives "run.1".
    EXPECT_EQ(lines.value(0), QStringLiteral("Data Tree: run.1"));
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Data Tree: run.1"));
    // Each line has the path, the label and the number, with three blanks of indent per level
    // below the group.
    EXPECT_EQ(lines.value(1), QStringLiteral("Group_1: Exp-0: 1"));
    EXPECT_EQ(lines.value(2), QStringLiteral("   Series_1_1: IV: 1"));
    EXPECT_EQ(lines.value(3), QStringLiteral("      Sweep_1_1_1: sweep: 1"));
    EXPECT_TRUE(lines.contains(QStringLiteral("      Sweep_2_1_3: sweep: 3")));
    // One title line, then for each of the 2 groups 1 group, 1 series, 3 sweeps and 3 traces: 1 +
    // 2 * 8 = 17. The traces are copied although the window does not show them by default.
    EXPECT_EQ(lines.size(), 1 + 2 * (1 + 1 + 3 + 3));
    dlg->copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), dlg->copyText());

    bundle->close();
    QCoreApplication::processEvents();
    // Called by hand here, after which the window must have let go of its model.
    dlg->bndlClosed();
    EXPECT_EQ(dlg->copyText(), QStringLiteral("Data Tree: No data file"));
    EXPECT_EQ(dlg->model(), nullptr);

    ASSERT_TRUE(bundle->createFile(dir.filePath(QStringLiteral("E25.dat"))));
    // The title follows the newly created file without a newTree() call.
    EXPECT_EQ(dlg->titleText(), QStringLiteral("Data Tree: E25"));
}

TEST_F(TreeDlgTest, SettingsDefaultsClampAndRoundTrip)
{
    // The level is kept within 1 to 4: 7 becomes 4, while 0 and -3 become 1. An invalid QVariant
    // stands for "nothing stored" and gives the default 3.
    struct Case {
        QVariant stored;
        int showLevel;
    } const cases[] = {{QVariant(), 3}, {7, 4}, {0, 1}, {-3, 1}, {2, 2}};
    openWindow();
    for (const Case& c : cases) {
        // Removed before each case, so the case without a stored value does not read the one
        // written before it.
        QFile::remove(gTreeDlgSettingsFile);
        if (c.stored.isValid())
            writeSettings({{"showLevel", c.stored}});
        dlg->readSettings();
        EXPECT_EQ(dlg->showLevel(), c.showLevel) << c.stored.toString().toStdString();
        EXPECT_TRUE(dlg->autoShow());
        EXPECT_FALSE(dlg->isExpanded());
        EXPECT_EQ(dlg->restoreList(), (QList<int>{2, 1, 1, 1, 1}));
    }
    createFile();
    build(2, 2, 2);
    // The window was opened before there was a file, so it has to be given the tree here.
    dlg->newTree(tree->rootNode());
    select(node(2, 1));
    dlg->writeSettings();
    QSettings s(gTreeDlgSettingsFile, QSettings::IniFormat);
    EXPECT_EQ(s.value(QStringLiteral("TreeDlg/level")).toInt(), 2);
    EXPECT_EQ(s.value(QStringLiteral("TreeDlg/group")).toInt(), 2);
    EXPECT_EQ(s.value(QStringLiteral("TreeDlg/series")).toInt(), 1);
    // With series 2_1 selected the position ends at level 2, and the numbers below it are stored
    // as 0.
    EXPECT_EQ(s.value(QStringLiteral("TreeDlg/sweep")).toInt(), 0) << "below the level: 0";
}

TEST_F(TreeDlgTest, FileMenuAndContextMenuFollowTheFileState)
{
    createFile();
    build(1, 1, 1);
    openWindow();
    struct State {
        bool open, readOnly;
    } const states[] = {{true, true}, {true, false}, {false, false}};
    for (const State& st : states) {
        dlg->updateMenu(st.open, st.readOnly);
        // An action the program does not know counts as disabled.
        auto enabled = [&](const char* key) {
            Action* a = program->actionOf(key).data();
            return a && a->isEnabled();
        };
        EXPECT_TRUE(enabled("File_New"));
        EXPECT_TRUE(enabled("File_Modify"));
        EXPECT_EQ(enabled("File_Close"), st.open);
        // These would change the file, so they need it open and writable; closing needs it open
        // only.
        for (const char* key : {"File_NewGroup", "File_NewExperiment", "TreeDlg_Merge"})
            EXPECT_EQ(enabled(key), st.open && !st.readOnly) << key << " " << st.open << st.readOnly;
    }
    ASSERT_EQ(dlg->form().TreeDlg_File->menu() != nullptr, true);

    select(node(1, 1, 1));
    dlg->handleCtxMenu(nullptr);
    ASSERT_TRUE(dlg->contextMenu());
    QStringList texts;
    for (QAction* a : dlg->contextMenu()->actions())
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(texts.value(0), QStringLiteral("Replay"));
    EXPECT_TRUE(texts.contains(QStringLiteral("Mark")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Label")));
    for (QAction* a : dlg->contextMenu()->actions()) {
        if (a->text() == QLatin1String("Comment")) {
            EXPECT_FALSE(a->isEnabled()) << "a sweep has no comment";
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The item model while the tree changes

TEST_F(TreeDlgTest, TheModelPassesQtsTesterWhileTheTreeChanges)
{
    createFile();
    build(2, 2, 2);
    openWindow();
    // The tester watches the model's signals and checks its structure at each change; Fatal makes
    // a broken rule end the run at the place where it happens.
    QAbstractItemModelTester tester(dlg->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    TreeNode added = nullptr, sweep = nullptr;
    onCore([&] {
        added = PulsTree::NewSeries(PulsTree::LastGroup(), true);
        sweep = PulsTree::NewSweep(added, 0);
        PulsTree::NewTrace(sweep, 0);
    });
    EXPECT_TRUE(dlg->hasRow(added));
    // The core added series, sweep and trace, but the window stops at its show level of 3.
    EXPECT_EQ(dlg->current().node(), sweep) << "the newest node down to the show level is the current one";
    runPosted();
    EXPECT_EQ(PulsTree::CurrentNode(), Tree::firstChild(sweep)) << "the core's current node goes deeper";
    TreeNode series = node(1, 2);
    onCore([&] { tree->remSeries(series); });
    EXPECT_FALSE(dlg->hasRow(series));
    QTest::mousePress(dlg->form().TreeDlg_MarkIt, Qt::LeftButton, Qt::ShiftModifier);
    fire("TreeDlg_MarkIt");
    // The brush style is enough here; the exact colour is checked in the test of the marks.
    ASSERT_TRUE(waitFor([&] { return dlg->indexOfNode(added).data(Qt::BackgroundRole).value<QBrush>().style()
                                      != Qt::NoBrush; }));
    EXPECT_EQ(dlg->model()->rowCount(), 2);
}

// ---------------------------------------------------------------------------------------------
// A picture to look at: two groups, three series, marks and comments.

TEST_F(TreeDlgTest, Screenshot)
{
    createFile("E25.dat");
    build(1, 2, 3);
    TreeNode second = tree->appendGroup(2);
    TreeNode s = PulsTree::NewSeries(second, true);
    SetField(Puls::series(s)->Label, "Cell 2");
    for (int w = 0; w < 2; ++w) {
        TreeNode sweep = PulsTree::NewSweep(s, 0);
        PulsTree::NewTrace(sweep, 0);
        PulsTree::NewTrace(sweep, 0);
    }
    SetField(Puls::series(node(1, 1))->Comment, "control, 20 mV steps");
    // Level 4 gives the traces rows of their own, which select() needs below for the trace
    // 2_1_1_2; at the default level it would fail.
    writeSettings({{"showLevel", 4}, {"expanded", true}});
    openWindow();
    select(node(1, 2, 2));
    fire("TreeDlg_MarkIt");
    select(node(2, 1, 1, 2));
    fire("TreeDlg_MarkIt");
    // The series with a comment is chosen last, so the picture also shows the comment in the info
    // line.
    select(node(1, 1));
    dlg->show();
    dlg->showTweak(true);
    ASSERT_TRUE(waitFor([&] { return dlg->isVisible(); }));
    QCoreApplication::processEvents();
    const QImage image = dlg->grab().toImage();
    ASSERT_FALSE(image.isNull());
    // The picture goes to the directory named by the environment variable, or to the system's
    // temporary directory. It must not go to dir, which is deleted after the test.
    const QString out = qEnvironmentVariableIsSet("QG_SCREENSHOT_DIR")
                            ? qEnvironmentVariable("QG_SCREENSHOT_DIR")
                            : QDir::tempPath();
    EXPECT_TRUE(image.save(QDir(out).filePath(QStringLiteral("TreeDlg.png"))));
}

} // namespace
