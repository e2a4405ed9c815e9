// The pool side of the stimulus editor: the core events with their row checks and the
// snapshots they carry, files, the question at exit, and editing sequences and segments.
// The core thread is played by the test: it runs the posted events in order.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtWidgets/QAction>
#include <QtWidgets/QApplication>
#include <cmath>
#include <functional>
#include <cstring>
#include <QtCore/QFile>
#include <QtCore/QMimeData>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QToolButton>

#include "StimEditor/ChannelList.h"
#include "StimEditor/ChannelSelect.h"
#include "interfaces/HwInfo.h"
#include "app/ListBox.h"
#include "StimEditor/SegmentDelegates.h"
#include "StimEditor/StimEdit.h"
#include "StimEditor/StimEditForm.h"
#include "StimEditor/StimModel.h"
#include "acquisition/StimSweep.h"
#include "app/Alert.h"
#include "app/FileSelect.h"
#include "app/Control.h"
#include "app/DragBox.h"
#include "app/DragEdit.h"
#include "app/CoreProgram.h"
#include "app/PState.h"
#include "app/tests/ModalHelpers.h"
#include "base/LegacyText.h"
#include "settings/Settings.h"
#include "trees/StimPool.h"
#include "trees/TreeProcs.h"

namespace {

// The settings hook takes a plain function, which cannot reach the fixture's temporary folder. The
// path therefore travels through this global, set in SetUp before the hook is installed.
QString gStimPoolEditSettingsFile;
QString StimPoolEditSettingsFile() { return gStimPoolEditSettingsFile; }
// Collects every log line whatever its kind, so an "is empty" check also fails on a mere notice.
// Tests clear it right before the step whose messages they look at.
QStringList gStimPoolEditErrors;
QString gMergePath;
// Takes the place of the file selector during the merge test: it answers with the prepared path at
// once and reports a choice, so no dialog opens.
bool ChooseMergePath(QString& path, const QString&, int, const QString&)
{
    path = gMergePath;
    return true;
}
void StimPoolEditCaptureLog(CoreProgram::LogKind, const QString& line) { gStimPoolEditErrors << line; }

// Runs the program with its Control and StimEdit windows inside a temporary folder. Two trees
// matter to the tests: the pool, which the core events change, and the editor's work tree, whose
// sequence the controls edit directly. Clicks post text events that wait in a spy until the test
// runs them, so a test decides when an edit reaches the pool.
class StimPoolEditTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The log sink, the settings file and the pool path are in place before the program is
        // built, so start-up already logs into the list and uses the temporary folder.
        gStimPoolEditErrors.clear();
        CoreProgram::setLogSink(&StimPoolEditCaptureLog);
        gStimPoolEditSettingsFile = dir.filePath(QStringLiteral("Settings.ini"));
        CoreDialog::setSettingsFileOf(&StimPoolEditSettingsFile);
        Settings::SetPath(Settings::PathKey::StimPool, dir.filePath(QStringLiteral("Pool.pgf")));
        program.reset(new CoreProgram(QStringLiteral("QUELLOGRAPH")));
        program->loadFunctions("Quellograph.glp");
        control.reset(new Control(program.get(), program->pstate()));
        program->registerDialog(control.get());
        editor.reset(new StimEdit(program.get()));
        program->registerDialog(editor.get());
        // The windows are registered before the pool is primed. The tests rely on the result being
        // a pool with a single sequence named "Test".
        program->primePool(true);
        // The spy starts after priming but before the GUI reports ready: what that signal posts is
        // caught and run here, and each test begins with an empty queue.
        posted.reset(new QSignalSpy(program.get(), &ActionPool::sigPostEvent));
        emit program->sigGuiReady();
        runPosted();
    }
    void TearDown() override
    {
        // The windows hold a pointer to the program and must go first. The settings and log hooks
        // are taken out last, because the destructors may still use them.
        editor.reset();
        control.reset();
        program.reset();
        CoreDialog::setSettingsFileOf(nullptr);
        CoreProgram::setLogSink(nullptr);
    }
    // The core thread's part: the posted events, in order.
    QStringList runPosted()
    {
        QStringList texts;
        // Running an event may post further ones, so the loop goes on until the spy is empty
        // instead of walking a fixed list. The event is taken out before it runs, and its text is
        // kept for the caller's checks.
        while (!posted->isEmpty()) {
            const QByteArray text = posted->takeFirst().at(0).toByteArray();
            texts << QString::fromLatin1(text);
            fire(text);
        }
        return texts;
    }
    // The core thread takes the event; the GUI thread keeps running meanwhile.
    bool fire(const QByteArray& text)
    {
        bool taken = false;
        // The lambda writes to a local variable by reference, so the call has to be finished when
        // RunOffGuiThread returns. The result tells whether the program took the event.
        RunOffGuiThread([&] { taken = program->fireCoreEvent(text); });
        return taken;
    }
    // The tree the core events write to. Changes made in the window are not here until runPosted
    // has been called.
    StimPool* pool() const { return editor->poolOf(); }
    QStringList poolNames() const
    {
        QStringList l;
        // Tree children are counted from 1, rows of the list model from 0. The two name lists are
        // built separately so that tests can compare pool and list.
        for (int i = 1; i <= pool()->rootChildCount(); ++i)
            l << QString::fromLatin1(Tree::nodeLabel(pool()->rootChild(i)));
        return l;
    }
    QStringList listNames() const
    {
        QStringList l;
        for (int r = 0; r < editor->poolModelOf()->rowCount(); ++r)
            l << editor->poolModelOf()->index(r, 0).data().toString();
        return l;
    }
    const StimEditForm& f() const { return editor->form(); }
    void addSequences(int n)
    {
        for (int i = 0; i < n; ++i) {
            // The events run after each click, so the next click already finds the pool with the
            // sequence just added.
            f().StimEdit_AddSequence->click();
            runPosted();
        }
    }
    int segmentsOf(int sequence, int channel) const
    {
        return Tree::childCount(Tree::childNode(pool()->rootChild(sequence), channel));
    }

    // Declared first, hence destroyed last: the folder still exists while the other members go
    // away.
    QTemporaryDir dir;
    std::unique_ptr<CoreProgram> program;
    std::unique_ptr<Control> control;
    std::unique_ptr<StimEdit> editor;
    std::unique_ptr<QSignalSpy> posted;
};

}  // namespace

// Rows in events are one-based. In a pool of one the new sequence goes to row 2, and its duplicate
// to row 3 with a number added to the name; deleting list row 0 posts a 1. After each step the
// names in the pool and in the list must be the same.
TEST_F(StimPoolEditTest, AddDuplicateAndDeletePostOneBasedRowsAndKeepListAndPoolInStep)
{
    f().StimEdit_AddSequence->click();
    QStringList texts = runPosted();
    ASSERT_FALSE(texts.filter(QStringLiteral("StimEdit_CoreAddSeq")).isEmpty());
    // The event's name is searched for and its end compared, so the check does not depend on what
    // may stand between the name and the row.
    EXPECT_TRUE(texts.filter(QStringLiteral("StimEdit_CoreAddSeq")).first().endsWith(QStringLiteral(" 2")));
    EXPECT_EQ(listNames(), (QStringList{"Test", "New Sequence"}));
    EXPECT_EQ(poolNames(), listNames());

    f().StimEdit_DuplSequence->click();
    texts = runPosted();
    EXPECT_TRUE(texts.filter(QStringLiteral("StimEdit_CoreAddSeq")).first().endsWith(QStringLiteral(" 3")));
    EXPECT_EQ(listNames(), (QStringList{"Test", "New Sequence", "New Sequence1"}));
    EXPECT_EQ(poolNames(), listNames());

    // The change of selection posts events of its own. They are run first, so that the texts
    // checked below come from the delete.
    f().sequenceView->setCurrentIndex(editor->poolModelOf()->index(0, 0));
    runPosted();
    f().StimEdit_DelSequence->click();
    texts = runPosted();
    EXPECT_TRUE(texts.contains(QStringLiteral("StimEdit_CoreDelSeq 1")));
    EXPECT_EQ(listNames(), (QStringList{"New Sequence", "New Sequence1"}));
    EXPECT_EQ(poolNames(), listNames());
    // converted is the pool's "modified" flag: edits set it, and a successful save clears it.
    EXPECT_TRUE(pool()->converted);
}

TEST_F(StimPoolEditTest, LastSequenceStaysAndNinetyNineIsTheLimit)
{
    // With a single sequence left the button must not even post the event; a pool never becomes
    // empty this way.
    f().StimEdit_DelSequence->click();
    EXPECT_EQ(runPosted().filter(QStringLiteral("StimEdit_CoreDelSeq")).size(), 0);
    EXPECT_EQ(poolNames(), QStringList{"Test"});
    // The pool already holds one sequence, so the last of these clicks goes beyond the limit and
    // must change neither the list nor the pool.
    addSequences(StimEdit::maxSequences);  // one more than fits
    EXPECT_EQ(editor->poolModelOf()->rowCount(), StimEdit::maxSequences);
    EXPECT_EQ(pool()->rootChildCount(), StimEdit::maxSequences);
}

TEST_F(StimPoolEditTest, CoreEventRowsOutsideThePoolChangeNothing)
{
    addSequences(2);
    const QStringList before = poolNames();
    // The pool has three sequences. Row 4 is too high for a delete, but an insert may name the
    // place behind the last one, so there the first bad row is 5. The other lines try zero, a
    // negative row, a missing row, text instead of a number and text after a valid number.
    const char* const bad[] = {"StimEdit_CoreDelSeq 0",     "StimEdit_CoreDelSeq 4",     "StimEdit_CoreDelSeq x",
                               "StimEdit_CoreDelSeq",       "StimEdit_CoreAddSeq 5",     "StimEdit_CoreAddSeq -1",
                               "StimEdit_CoreMoveSeq 1 9",  "StimEdit_CoreMoveSeq 0 2",  "StimEdit_CoreMoveSeq 1",
                               "StimEdit_CoreSaveSeq 7",    "StimEdit_CoreSwitchSeq 2x", "StimEdit_CoreSave now"};
    for (const char* text : bad) {
        fire(text);
        EXPECT_EQ(poolNames(), before) << text;
    }
    // The row behind the last one is a valid insert.
    fire("StimEdit_CoreAddSeq 4");
    // This insert is accepted, which shows that the refusals above came from the rows and not from
    // the event being ignored altogether.
    EXPECT_EQ(pool()->rootChildCount(), 4);
}

// A drop names the row in front of which the item lands, counted while the dragged item is still
// in its place. Dropping list row 1 in front of row 4 posts "2 5": both numbers one-based, with no
// correction for the gap the item leaves. Upwards, 3 to 1 becomes "4 2".
TEST_F(StimPoolEditTest, DragMovesPostTheRowsCountedBeforeRemoval)
{
    addSequences(4);
    StimModel* model = editor->poolModelOf();
    const struct {
        int from, to;  // list rows; `to` the row the item is dropped in front of
        const char* expected;
    } moves[] = {{1, 4, "StimEdit_CoreMoveSeq 2 5"}, {3, 1, "StimEdit_CoreMoveSeq 4 2"}};
    for (const auto& m : moves) {
        // The model hands over ownership of the drag data, hence the unique_ptr.
        std::unique_ptr<QMimeData> data(model->mimeData({model->index(m.from, 0)}));
        model->dropMimeData(data.get(), Qt::MoveAction, m.to, 0, QModelIndex());
        const QStringList texts = runPosted();
        EXPECT_TRUE(texts.contains(QLatin1String(m.expected))) << texts.join(QLatin1Char('|')).toStdString();
        // The core's move and the list's own move are carried out separately; equal names prove
        // that both read the two rows in the same way.
        EXPECT_EQ(poolNames().join(QLatin1Char('|')).toStdString(), listNames().join(QLatin1Char('|')).toStdString());
    }
}

TEST_F(StimPoolEditTest, WriteBackStoresTheSequenceAsItWasWhenPosted)
{
    addSequences(1);
    f().sequenceView->setCurrentIndex(editor->poolModelOf()->index(0, 0));
    runPosted();
    // Nothing is written to the pool yet. Leaving the sequence posts the write-back, which must
    // carry the 17 along, because the editor shows another sequence by the time it runs.
    f().StimEdit_stSweeps->setValue(17);
    // The user moves on before the core takes the write-back.
    f().sequenceView->setCurrentIndex(editor->poolModelOf()->index(1, 0));
    f().StimEdit_stSweeps->setValue(33);
    runPosted();
    EXPECT_EQ(Stim::seqRec(pool()->rootChild(1))->sweeps, 17);
    // The 33 is still missing here: the second sequence has not been left, so no write-back for it
    // was posted. It arrives after the next change of selection.
    EXPECT_EQ(Stim::seqRec(pool()->rootChild(2))->sweeps, 1);
    f().sequenceView->setCurrentIndex(editor->poolModelOf()->index(0, 0));
    runPosted();
    EXPECT_EQ(Stim::seqRec(pool()->rootChild(2))->sweeps, 33);
    // A switch away from a sequence identical to its pool copy leaves the pool unmodified.
    pool()->converted = 0;
    f().sequenceView->setCurrentIndex(editor->poolModelOf()->index(1, 0));
    runPosted();
    // The write-back compares before it marks. If it set the flag regardless, merely browsing the
    // list would lead to the question about saving at exit.
    EXPECT_FALSE(pool()->converted);
}

// What the window's panels and checks set in memory-only bytes reaches the pool with the
// write-back, but only a change a pool file keeps marks the pool modified.
TEST_F(StimPoolEditTest, WriteBackMarksThePoolModifiedOnlyForKeptChanges)
{
    // Each case changes one thing in the work copy; the last member says whether the pool must
    // count as modified afterwards. The first three cases touch values that live in memory only,
    // the rest fields that a pool file stores.
    const struct {
        const char* name;
        std::function<void(Stim::SequenceRec*, Stim::ChannelRec*)> change;
        bool modified;
    } cases[] = {
        {"input marks",
         [](Stim::SequenceRec*, Stim::ChannelRec* c) {
             c->currentMonitor = !c->currentMonitor;
             c->voltageMonitor = true;
         },
         false},
        {"run-time values",
         [](Stim::SequenceRec*, Stim::ChannelRec* c) {
             c->generatedPoints = 77;
             c->daScale = 3;
         },
         false},
        {"checked again", [](Stim::SequenceRec* q, Stim::ChannelRec*) { q->valid = 1; }, false},
        {"sweeps", [](Stim::SequenceRec* q, Stim::ChannelRec*) { q->sweeps += 1; }, true},
        {"holding", [](Stim::SequenceRec*, Stim::ChannelRec* c) { c->holding += 0.01; }, true},
        {"last stored channel field", [](Stim::SequenceRec*, Stim::ChannelRec* c) { c->spareInt2 += 1; }, true},
        {"segment duration",
         [](Stim::SequenceRec*, Stim::ChannelRec* c) { Stim::segRec(Tree::firstChild(c))->duration += 0.001; }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        f().sequenceView->setCurrentIndex(editor->poolModelOf()->index(0, 0));
        // Events left from the selection or the previous case run now, before the flags are set,
        // so they cannot disturb the result.
        runPosted();
        Stim::ChannelRec* ch = editor->currentChannel();
        ASSERT_NE(ch, nullptr);
        TreeNode work = Tree::parentNode(ch);
        // Both copies start unchecked; "checked again" passes the work copy.
        Stim::seqRec(pool()->rootChild(1))->valid = 0;
        Stim::seqRec(work)->valid = 0;
        // Cleared last, directly before the change, so a set flag can only come from the
        // write-back below.
        pool()->converted = 0;
        c.change(Stim::seqRec(work), ch);
        // The write-back is fired directly, without leaving the sequence, so the work copy stays
        // available for the comparison.
        fire("StimEdit_CoreSaveSeq 1");
        // Two separate demands: the flag depends on the case, but the branch must be copied
        // completely in every case, memory-only bytes included. Skipping the copy for an
        // "unmodified" sequence would lose the input marks.
        EXPECT_EQ(bool(pool()->converted), c.modified);
        EXPECT_TRUE(Tree::sameBranch(pool()->rootChild(1), work)) << "the work copy did not reach the pool";
    }
}

// The table has the names in row 0 and the values in row 1, one column per parameter. The edit
// changes p1 only. If the event copied the whole table, the 7.0 that the pool received for p3 in
// the meantime would be overwritten by the older value on display.
TEST_F(StimPoolEditTest, ParameterUpdateCopiesOnlyWhatTheUserChanged)
{
    pool()->setParamValue(2, 7.0);  // a protocol's pending change of p3
    f().pgf_paramsTable->item(1, 0)->setData(Qt::EditRole, 0.25);
    runPosted();
    EXPECT_DOUBLE_EQ(pool()->paramValue(0), 0.25);
    EXPECT_DOUBLE_EQ(pool()->paramValue(2), 7.0);
}

TEST_F(StimPoolEditTest, SaveWritesOnlyValidPoolsAndKeepsTheFlagOnFailure)
{
    const QString path = dir.filePath(QStringLiteral("Pool.pgf"));
    // A sequence not marked valid stops the save in the window already: no event is posted and no
    // file appears.
    Stim::seqRec(pool()->rootChild(1))->valid = 0;
    // invokeMethod finds the slot by its name, so the test can call it whatever its access level
    // is.
    editor->metaObject()->invokeMethod(editor.get(), "saveFile");
    EXPECT_TRUE(runPosted().filter(QStringLiteral("StimEdit_CoreSave")).isEmpty());
    EXPECT_FALSE(QFile::exists(path));

    Stim::seqRec(pool()->rootChild(1))->valid = 1;
    pool()->converted = 1;
    editor->metaObject()->invokeMethod(editor.get(), "saveFile");
    runPosted();
    EXPECT_TRUE(QFile::exists(path));
    // The flag is cleared by a save that succeeded. Below, the write into a missing folder fails,
    // and the flag must stay so that the user is still asked at exit.
    EXPECT_FALSE(pool()->converted);

    // A folder that does not exist: the save fails and the pool stays modified.
    Settings::SetPath(Settings::PathKey::StimPool, dir.filePath(QStringLiteral("missing/Pool.pgf")));
    pool()->converted = 1;
    editor->metaObject()->invokeMethod(editor.get(), "saveFile");
    runPosted();
    EXPECT_TRUE(pool()->converted);
}

// The chosen path is kept aside as pending until the core has read the file. If the setting
// changed at once, a later save would go to a path whose contents were never loaded.
TEST_F(StimPoolEditTest, FailedLoadKeepsThePoolPath)
{
    const QString before = Settings::Path(Settings::PathKey::StimPool);
    const QStringList names = poolNames();
    const QString broken = dir.filePath(QStringLiteral("Broken.pgf"));
    QFile bad(broken);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a pool");
    bad.close();
    // The user opens a file that is no pool.
    FileSelect::Create();
    const QString cwd = QDir::currentPath();
    // The working directory belongs to the whole process, so it is put back after the dialog.
    QDir::setCurrent(dir.path());
    // The dialog blocks openFile, so the answer must be prepared beforehand. A failing ASSERT
    // inside leaves the lambda only, not the test.
    ModalAnswerer answer([&](QWidget* w) {
        auto* d = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(d, nullptr);
        d->selectFile(broken);
        // QFileDialog::accept is protected, hence the call by name.
        QMetaObject::invokeMethod(d, "accept");
    });
    editor->metaObject()->invokeMethod(editor.get(), "openFile");
    FileSelect::Destroy();
    QDir::setCurrent(cwd);
    // At this point the load event is posted but has not run. The same path check is repeated
    // below, after the core has tried the file and given up.
    EXPECT_EQ(editor->pendingPoolPath(), broken);
    EXPECT_EQ(Settings::Path(Settings::PathKey::StimPool), before);
    EXPECT_TRUE(runPosted().contains(QStringLiteral("StimEdit_CoreLoad")));
    EXPECT_EQ(Settings::Path(Settings::PathKey::StimPool), before);
    EXPECT_EQ(poolNames(), names);
    EXPECT_TRUE(gStimPoolEditErrors.contains(QStringLiteral("Error reading stimulus tree!")));
}

// The program asks its windows through sigSaveFiles, and a window vetoes the exit by setting the
// bool behind the pointer. "Cancel" sets it; "Don't Save" leaves it false although the pool is
// still modified.
TEST_F(StimPoolEditTest, QuitWithModifiedPoolAsksAndCancelKeepsRunning)
{
    Alert::Create();
    pool()->converted = 1;
    const struct {
        const char* button;
        bool cancel;
    } answers[] = {{"Cancel", true}, {"Don't Save", false}};
    for (const auto& a : answers) {
        QString asked;
        ModalAnswerer answer([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            asked = box->text();
            // The button is found by its visible text, trimmed, so a changed caption shows up as
            // an unanswered question.
            for (QAbstractButton* b : box->buttons())
                if (b->text().trimmed() == QLatin1String(a.button))
                    b->click();
        });
        bool cancel = false;
        // The variable is read right after the emission, so this works only while the slot runs
        // directly and not through a queued connection.
        emit program->sigSaveFiles(&cancel);
        EXPECT_EQ(asked, QStringLiteral("The Stimulus-Pool was modified:"));
        EXPECT_EQ(cancel, a.cancel) << a.button;
    }
    Alert::Destroy();
}

TEST_F(StimPoolEditTest, SegmentsInsertAcrossTheTimingGroupAndStayBehindContinuous)
{
    // A second channel sharing the first one's timing.
    TreeNode work = editor->workTreeOf()->rootChild(1);
    // The channel is added to the work tree behind the window's back. It gets as many segments as
    // the first one, because channels with common timing need matching rows, and
    // refillCurrentSequence then rebuilds the model from the tree.
    TreeNode second = editor->workTreeOf()->addChannel(work);
    ASSERT_NE(second, nullptr);
    const int before = Tree::childCount(Tree::childNode(work, 1));
    while (Tree::childCount(second) < before)
        editor->workTreeOf()->addSegment(second);
    editor->metaObject()->invokeMethod(editor.get(), "refillCurrentSequence");
    ASSERT_EQ(Tree::childCount(Tree::childNode(work, 2)), before);
    // Only the timing channel adds segments; its followers get them too.
    f().channelView->setCurrentIndex(f().channelView->model()->index(1, 0, f().sequenceView->currentIndex()));
    // The current channel is the second one here, a follower; the button stays closed since its
    // segments are decided by the timing channel.
    EXPECT_FALSE(f().StimEdit_AddSegment->isEnabled());
    f().channelView->setCurrentIndex(f().channelView->model()->index(0, 0, f().sequenceView->currentIndex()));
    f().StimEdit_AddSegment->click();
    EXPECT_EQ(Tree::childCount(Tree::childNode(work, 1)), before + 1);
    EXPECT_EQ(Tree::childCount(Tree::childNode(work, 2)), before + 1);
    // A Continuous last segment: nothing may follow it.
    for (int c = 1; c <= 2; ++c)
        Stim::segRec(Tree::lastChild(Tree::childNode(work, c)))->segClass = Stim::Continuous;
    // The refused insert may open a window. These answerers close it, so that the click below
    // returns.
    ModalAnswerer close([](QWidget* w) { w->close(); });
    ModalAnswerer close2([](QWidget* w) { w->close(); });
    f().StimEdit_AddSegment->click();
    EXPECT_EQ(Tree::childCount(Tree::childNode(work, 1)), before + 1);
    // The count alone would not show a new segment replacing the old one; the class proves that
    // the Continuous segment is still last.
    EXPECT_EQ(Stim::segRec(Tree::lastChild(Tree::childNode(work, 1)))->segClass, Stim::Continuous);
}

TEST_F(StimPoolEditTest, RelevantSegmentCannotBeDeleted)
{
    TreeNode work = editor->workTreeOf()->rootChild(1);
    TreeNode second = editor->workTreeOf()->addChannel(work);
    ASSERT_NE(second, nullptr);
    while (Tree::childCount(second) < Tree::childCount(Tree::childNode(work, 1)))
        editor->workTreeOf()->addSegment(second);
    // The second channel is linked to channel 1 and names segment 2 as its relevant Y segment,
    // while channel 1 itself names only segment 1. The refusal below can therefore come only from
    // the linked channel. Channel and segment numbers in the records are one-based.
    Stim::ChannelRec* linked = Stim::chanRec(second);
    linked->linkedChannel = 1;
    linked->relXSegment = 1;
    linked->relYSegment = 2;
    Stim::chanRec(Tree::childNode(work, 1))->relXSegment = 1;
    Stim::chanRec(Tree::childNode(work, 1))->relYSegment = 1;
    f().sequenceView->setCurrentIndex(editor->poolModelOf()->index(0, 0));
    editor->metaObject()->invokeMethod(editor.get(), "refillCurrentSequence");
    const QModelIndex ch = f().channelView->model()->index(0, 0, f().sequenceView->currentIndex());
    f().channelView->setCurrentIndex(ch);
    // Model row 1 is segment 2, the one that the second channel names.
    f().segmentView->setCurrentIndex(f().segmentView->model()->index(1, 0, ch));
    const int before = Tree::childCount(Tree::childNode(work, 1));
    f().StimEdit_DelSegment->click();
    EXPECT_EQ(Tree::childCount(Tree::childNode(work, 1)), before);
    EXPECT_TRUE(gStimPoolEditErrors.contains(QStringLiteral("Relevant Y-Segment can't be deleted!"))) << gStimPoolEditErrors.join('|').toStdString();
}

TEST_F(StimPoolEditTest, TitleNamesThePoolFile)
{
    // The title shows the file name of Pool.pgf without folder and suffix.
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Stimulus Editor: Pool"));
}

TEST_F(StimPoolEditTest, DuplicatingThreeSegmentsTwiceRepeatsTheBlockBehindIt)
{
    TreeNode work = editor->workTreeOf()->rootChild(1);
    TreeNode ch = Tree::childNode(work, 1);
    while (Tree::childCount(ch) < 5)
        editor->workTreeOf()->addSegment(ch);
    // The voltage serves as a tag that is copied with the segment, so the final order can be read
    // back from the tree.
    for (int i = 1; i <= 5; ++i)
        Stim::segRec(Tree::childNode(ch, i))->voltage = i;  // tags 1..5
    editor->metaObject()->invokeMethod(editor.get(), "refillCurrentSequence");
    const QModelIndex chan = f().channelView->model()->index(0, 0, f().sequenceView->currentIndex());
    f().channelView->setCurrentIndex(chan);
    f().segmentView->setCurrentIndex(f().segmentView->model()->index(1, 0, chan));
    ModalAnswerer answer([](QWidget* w) {
        auto* d = qobject_cast<DuplicateSegments*>(w);
        ASSERT_NE(d, nullptr);
        // Row 1 is current, so the block may start at segment 2 and hold at most the four segments
        // 2 to 5.
        EXPECT_EQ(d->howMany->maximum(), 4);
        d->howMany->setValue(3);
        d->howOften->setValue(2);
        d->accept();
    });
    editor->metaObject()->invokeMethod(editor.get(), "duplSegments");
    QList<int> order;
    for (int i = 1; i <= Tree::childCount(ch); ++i)
        order << int(Stim::segRec(Tree::childNode(ch, i))->voltage);
    // The block 2, 3, 4 is inserted twice directly behind itself and segment 5 moves to the end: 5
    // + 2 * 3 = 11 segments. The original block counts neither as one of the two copies nor as
    // moved.
    EXPECT_EQ(order, (QList<int>{1, 2, 3, 4, 2, 3, 4, 2, 3, 4, 5}));
}

TEST_F(StimPoolEditTest, BundleSequenceReachesThePoolThroughTheCore)
{
    // The default tree also has one sequence called "Test", so the copy must get a number in the
    // pool: "Test1".
    StimTree bundleTree("Stim Bundle");
    ASSERT_TRUE(bundleTree.makeDefault());
    Stim::seqRec(bundleTree.rootChild(1))->sweeps = 9;
    editor->setBundleStimulus(&bundleTree);
    editor->metaObject()->invokeMethod(editor.get(), "bundleToPool");
    // Nothing reaches the pool on the GUI thread.
    EXPECT_EQ(pool()->rootChildCount(), 1);
    // The list already shows the new sequence while the pool still has one; both agree after the
    // posted events have run.
    EXPECT_EQ(listNames(), (QStringList{"Test", "Test1"}));
    runPosted();
    EXPECT_EQ(poolNames(), listNames());
    EXPECT_EQ(Stim::seqRec(pool()->rootChild(2))->sweeps, 9);
    // The sequence is checked on its way into the pool, which is what allows the pool to be saved.
    EXPECT_EQ(Stim::seqRec(pool()->rootChild(2))->valid, 1);
    EXPECT_EQ(f().sequenceView->currentIndex().row(), 1);
    // The bundle tree is a local variable and the editor outlives it, so the pointer is taken back
    // before the test ends.
    editor->setBundleStimulus(nullptr);
}

TEST_F(StimPoolEditTest, AddedChannelTakesTheDialogsChoiceUpToThirtyTwo)
{
    TreeNode work = editor->workTreeOf()->rootChild(1);
    const int before = Tree::childCount(work);
    ModalAnswerer answer([](QWidget* w) {
        auto* d = qobject_cast<ChannelSelect*>(w);
        ASSERT_NE(d, nullptr);
        // DA-0 is used by the first channel.
        EXPECT_FALSE(d->DacChannel->isItemEnabled(0));
        d->setOutMode(1);
        // The qualified call runs Qt's own setCurrentIndex, which emits the change signal when the
        // index differs, as a choice by the user would. Many tests below set list boxes in this
        // way.
        d->DacChannel->QComboBox::setCurrentIndex(2);
        d->accept();
    });
    f().StimEdit_AddChannel->click();
    ASSERT_EQ(Tree::childCount(work), before + 1);
    const Stim::ChannelRec* added = Stim::chanRec(Tree::childNode(work, before + 1));
    EXPECT_EQ(added->daMode, Stim::AnalogOutput);
    EXPECT_EQ(added->daChannel, 2);
    // A new channel is linked to itself; with the one-based count that is the number before + 1.
    EXPECT_EQ(added->linkedChannel, before + 1);
    EXPECT_GE(Tree::childCount(Tree::childNode(work, before + 1)), 1);

    // The tree is filled to the limit directly, without a dialog for every channel. The click that
    // follows must leave the count alone and log the reason.
    while (Tree::childCount(work) < StimEdit::maxChannels)
        editor->workTreeOf()->addChannel(work);
    // Accepts the dialog if it opens at all; the test does not demand that it does.
    ModalAnswerer again([](QWidget* w) {
        if (auto* d = qobject_cast<ChannelSelect*>(w))
            d->accept();
    });
    f().StimEdit_AddChannel->click();
    EXPECT_EQ(Tree::childCount(work), StimEdit::maxChannels);
    EXPECT_TRUE(gStimPoolEditErrors.contains(QStringLiteral("No further channels can be added.")));
}

TEST_F(StimPoolEditTest, ChannelHoldsAtMostNineThousandNineHundredNinetyNineSegments)
{
    TreeNode ch = Tree::childNode(editor->workTreeOf()->rootChild(1), 1);
    // The segments go straight into the tree and the model is rebuilt once afterwards, which
    // spares thousands of clicks with their updates.
    while (Tree::childCount(ch) < StimEdit::maxSegments)
        editor->workTreeOf()->addSegment(ch);
    editor->metaObject()->invokeMethod(editor.get(), "refillCurrentSequence");
    f().StimEdit_AddSegment->click();
    EXPECT_EQ(Tree::childCount(ch), StimEdit::maxSegments);
}

TEST_F(StimPoolEditTest, MergeAppendsSameNamedSequencesWithNumbers)
{
    // A pool file with two sequences named like the pool's own.
    gMergePath = dir.filePath(QStringLiteral("Other.pgf"));
    {
        // The scope ends the temporary tree before the merge reads the file. The file holds the
        // default "Test" and a second added sequence.
        StimTree file("Other");
        ASSERT_TRUE(file.makeDefault());
        ASSERT_NE(StimTree::addSequence(nullptr, &file, file.rootNode()), nullptr);
        ASSERT_TRUE(file.save(gMergePath));
    }
    // The user picks that file in the selector.
    auto saved = TreeProcs::procs().selectFile;
    // The selector is a function pointer shared by the whole program, so the old one is put back
    // as soon as the events have run.
    TreeProcs::procs().selectFile = &ChooseMergePath;
    f().StimEdit_Merge->click();
    runPosted();
    TreeProcs::procs().selectFile = saved;
    QElapsedTimer clock;
    clock.start();
    // The list may be filled later than the pool, through the GUI's event loop. The loop handles
    // events until the three rows are there, or gives up after ten seconds and lets the checks
    // below fail.
    while (listNames().size() != 3 && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Both sequences from the file collide with the pool's "Test" and are numbered in their order
    // instead of replacing it.
    EXPECT_EQ(poolNames(), (QStringList{"Test", "Test1", "Test2"}));
    EXPECT_EQ(listNames(), poolNames());
    EXPECT_TRUE(pool()->converted);
}

namespace {

TEST_F(StimPoolEditTest, TemplateAdjustmentAppendsOnlyForALongerTemplate)
{
    Stim::ChannelRec* c = editor->currentChannel();
    ASSERT_NE(c, nullptr);
    TreeNode ch = c;
    TreeNode sequence = Tree::parentNode(ch);
    const double h = Stim::seqRec(sequence)->sampleInterval;
    // The template length is given in sample points: the channel's duration divided by the sample
    // interval, rounded because the division rarely gives a whole number exactly.
    const int d = int(std::round(StimSweep::MaxChannelDuration(sequence, ch) / h));
    const int before = Tree::childCount(ch);
    editor->adjustToTemplate(d);
    EXPECT_EQ(Tree::childCount(ch), before);
    // Ten points more than the channel has become a segment of their own, of 10 * h. An equal
    // length, tested before, adds nothing.
    editor->adjustToTemplate(d + 10);
    ASSERT_EQ(Tree::childCount(ch), before + 1);
    EXPECT_NEAR(Stim::segRec(Tree::lastChild(ch))->duration, 10 * h, 1e-12);
    // A shorter template takes the difference from the last segment.
    const double last = Stim::segRec(Tree::lastChild(ch))->duration;
    // The channel is now d + 10 points long, so d + 6 takes four points off: the added segment
    // shrinks from 10 to 6 points.
    editor->adjustToTemplate(d + 6);
    EXPECT_NEAR(Stim::segRec(Tree::lastChild(ch))->duration, last - 4 * h, 1e-12);
}

TEST_F(StimPoolEditTest, RenameCutsBeforeTheUniquenessTestAndAddSeqItemTakesTheFirstMatch)
{
    addSequences(1);
    ASSERT_GE(editor->poolModelOf()->rowCount(), 2);
    QStandardItemModel* m = editor->poolModelOf();
    // Names keep at most 31 characters, so 40 letters are cut to 31.
    m->item(1)->setText(QString(40, QLatin1Char('A')));
    EXPECT_EQ(m->item(1)->text(), QString(31, QLatin1Char('A')));
    // Cut to 31 characters this name equals row 2's: it gets a number instead.
    m->item(0)->setText(QString(35, QLatin1Char('A')));
    // The number has to fit into the 31 characters too: the last letter makes room for the "1", 30
    // + 1. Testing for uniqueness before the cut would let two equal names through, since 35
    // letters differ from 31.
    EXPECT_EQ(m->item(0)->text(), QString(30, QLatin1Char('A')) + QLatin1Char('1'));
    m->item(0)->setText(QString());
    EXPECT_EQ(m->item(0)->text(), QStringLiteral("New Sequence"));

    const int rows = m->rowCount();
    // A name that is already in the list adds no row; the sequence with that name is selected
    // instead, here row 1. An unknown name such as "CV" is appended and selected.
    ASSERT_TRUE(QMetaObject::invokeMethod(editor.get(), "addSeqItem", Qt::DirectConnection,
                                          Q_ARG(QByteArray, QByteArray(31, 'A'))));
    EXPECT_EQ(m->rowCount(), rows);
    EXPECT_EQ(editor->form().sequenceView->currentIndex().row(), 1);
    ASSERT_TRUE(QMetaObject::invokeMethod(editor.get(), "addSeqItem", Qt::DirectConnection,
                                          Q_ARG(QByteArray, QByteArray("CV"))));
    EXPECT_EQ(m->rowCount(), rows + 1);
    EXPECT_EQ(editor->form().sequenceView->currentIndex().row(), rows);
}

}  // namespace

namespace {

TEST_F(StimPoolEditTest, SegmentsMoveByDragAndSeveralAreDeletedAtOnce)
{
    TreeNode ch = editor->currentChannel();
    ASSERT_NE(ch, nullptr);
    while (Tree::childCount(ch) < 5) {
        f().StimEdit_AddSegment->click();
        runPosted();
    }
    // Durations in whole milliseconds serve as tags: segment i starts with i ms, so the list shows
    // the order at a glance.
    auto durations = [&] {
        QList<int> d;
        for (int i = 1; i <= Tree::childCount(ch); ++i)
            d << int(std::lround(Stim::segRec(Tree::childNode(ch, i))->duration * 1e3));
        return d;
    };
    for (int i = 1; i <= 5; ++i) {
        Stim::segRec(Tree::childNode(ch, i))->duration = i * 1e-3;
        Stim::segRec(Tree::childNode(ch, i))->segClass = Stim::Constant;
    }
    // The second argument is the row where the segment ends up, unlike the drop row of a drag.
    // Moving 0 to 3 gives 2, 3, 4, 1, 5, and 3 to 0 is its exact reverse.
    ASSERT_TRUE(editor->moveSegment(0, 3));
    EXPECT_EQ(durations(), (QList<int>{2, 3, 4, 1, 5}));
    // The selection follows the moved segment, so the user goes on editing the same one.
    EXPECT_EQ(f().segmentView->currentIndex().row(), 3);
    ASSERT_TRUE(editor->moveSegment(3, 0));
    EXPECT_EQ(durations(), (QList<int>{1, 2, 3, 4, 5}));

    // A continuous segment stays last: it cannot be moved up, nor can one move behind it.
    Stim::segRec(Tree::childNode(ch, 5))->segClass = Stim::Continuous;
    EXPECT_FALSE(editor->moveSegment(4, 1));
    EXPECT_FALSE(editor->moveSegment(1, 4));
    EXPECT_EQ(durations(), (QList<int>{1, 2, 3, 4, 5}));
    // Constant again, so that the deletion below is not affected by the rule for the last segment.
    Stim::segRec(Tree::childNode(ch, 5))->segClass = Stim::Constant;

    // Two from row 2 on; then far too many from the first row keeps one.
    const QModelIndex chanIndex = f().channelView->currentIndex();
    f().segmentView->setCurrentIndex(editor->poolModelOf()->index(1, 0, chanIndex));
    // Returns how many segments went. Starting at row 1, the segments of 2 and 3 ms are removed.
    EXPECT_EQ(editor->deleteSegments(2), 2);
    EXPECT_EQ(durations(), (QList<int>{1, 4, 5}));
    // Every edit was checked, and the sequence stayed valid.
    EXPECT_TRUE(editor->isChecking()) << gStimPoolEditErrors.join('|').toStdString();
    EXPECT_EQ(Stim::seqRec(Tree::parentNode(ch))->valid, 1);
}

}  // namespace

namespace {

TEST_F(StimPoolEditTest, SecondFailedRecheckSwitchesCheckingOff)
{
    addSequences(1);
    f().sequenceView->setCurrentIndex(editor->poolModelOf()->index(0, 0));
    runPosted();
    ASSERT_TRUE(editor->isChecking());
    Stim::ChannelRec* c = editor->currentChannel();
    ASSERT_NE(c, nullptr);
    TreeNode sequence = Tree::parentNode(c);
    // A fault no repair removes: two analog channels on the same DA.
    TreeNode second = editor->workTreeOf()->addChannel(sequence);
    ASSERT_NE(second, nullptr);
    while (Tree::childCount(second) < Tree::childCount(c))
        editor->workTreeOf()->addSegment(second);
    // Both channels now use the analog output with the same channel number. The repair cannot
    // decide which one to change, so the recheck fails as well and checking is switched off.
    c->daMode = Stim::AnalogOutput;
    Stim::chanRec(second)->daMode = Stim::AnalogOutput;
    Stim::chanRec(second)->daChannel = c->daChannel;
    gStimPoolEditErrors.clear();
    Alert::Create();
    QString shown;
    ModalAnswerer answer([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        shown = box->text();
        box->accept();
    });
    // The answerer has to exist already, because recheck shows the message and waits for it.
    editor->recheck();
    Alert::Destroy();
    EXPECT_EQ(shown, QStringLiteral("Checking disabled because of multiple errors !"));
    EXPECT_FALSE(editor->isChecking());
    // While checking is off, adding sequences is closed too, and the faulty sequence keeps valid
    // at 0.
    EXPECT_FALSE(f().StimEdit_AddSequence->isEnabled());
    EXPECT_EQ(Stim::seqRec(sequence)->valid, 0);
    EXPECT_TRUE(gStimPoolEditErrors.contains(QStringLiteral("DAC %1 is already used.").arg(c->daChannel)))
        << gStimPoolEditErrors.join('|').toStdString();

    // Edits are no longer checked; selecting another sequence tries again and, when that one
    // passes, switches checking back on.
    gStimPoolEditErrors.clear();
    // The fault is still there, so an empty log shows that recheck did nothing.
    editor->recheck();
    EXPECT_TRUE(gStimPoolEditErrors.isEmpty());
    f().sequenceView->setCurrentIndex(editor->poolModelOf()->index(1, 0));
    runPosted();
    // The first sequence still has its fault. Checking comes back because the newly selected one
    // passed, and the button opens with it.
    EXPECT_TRUE(editor->isChecking()) << gStimPoolEditErrors.join('|').toStdString();
    EXPECT_TRUE(f().StimEdit_AddSequence->isEnabled());
}

TEST_F(StimPoolEditTest, DataStartTimeBeyondItsSegmentIsCorrected)
{
    Stim::ChannelRec* c = editor->currentChannel();
    ASSERT_NE(c, nullptr);
    TreeNode sequence = Tree::parentNode(c);
    Stim::SequenceRec* s = Stim::seqRec(sequence);
    // Segment numbers are one-based, so the start time is limited by the duration of the first
    // segment.
    s->dataStartSegment = 1;
    const Stim::SegmentRec* start = Stim::segRec(Tree::childNode(c, 1));
    gStimPoolEditErrors.clear();
    // Emits the box's signal by hand, as an edit by the user would, with a time twice as long as
    // the segment.
    emit f().StimEdit_dataStartTime->sigRValueChanged(start->duration * 2);
    // The corrected start is one sample before the segment's end, so at least one point remains in
    // it. With a segment of 10 ms and an interval of 0.1 ms, 20 ms would become 9.9 ms. Record and
    // box must both show it.
    EXPECT_NEAR(s->dataStartTime, start->duration - s->sampleInterval, 1e-12);
    EXPECT_NEAR(f().StimEdit_dataStartTime->value(), s->dataStartTime, 1e-9);
    EXPECT_TRUE(gStimPoolEditErrors.contains(QStringLiteral("DataStartTime was corrected because it began after DataStartSegment.")))
        << gStimPoolEditErrors.join('|').toStdString();
}

TEST_F(StimPoolEditTest, LoadedParametersThatDifferFromThePoolMarkItModified)
{
    pool()->converted = 0;
    // Work copy and pool differ in a single value, which is enough to mark the pool as modified.
    Stim::rootRec(editor->workTreeOf()->rootNode())->params[3][0] += 1;
    QMetaObject::invokeMethod(editor.get(), "checkAfterLoad");
    EXPECT_EQ(pool()->converted, 1);
    pool()->converted = 0;
    // Now the pool's value is made equal, and the same check must leave the cleared flag alone.
    Stim::rootRec(pool()->rootNode())->params[3][0] = Stim::rootRec(editor->workTreeOf()->rootNode())->params[3][0];
    QMetaObject::invokeMethod(editor.get(), "checkAfterLoad");
    EXPECT_EQ(pool()->converted, 0);
}

}  // namespace

namespace {

// Segment settings: ramps keep scan rate and duration in step, levels and durations come from
// the stimulus parameters, current clamp stores nA, and a continuous segment stays last.
TEST_F(StimPoolEditTest, RampScanRatesAndDurationsFollowEachOther)
{
    Stim::ChannelRec* c = editor->currentChannel();
    ASSERT_NE(c, nullptr);
    ASSERT_GE(Tree::childCount(c), 1);
    // No flags, so the levels are absolute. The ramp is the first segment and starts from the
    // holding value.
    c->flags = 0;
    c->holding = -0.07;
    f().segmentView->setCurrentIndex(f().segmentView->model()->index(0, 0, f().channelView->currentIndex()));
    Stim::SegmentRec* s = Stim::segRec(Tree::childNode(c, 1));
    s->segClass = Stim::Ramp;
    s->voltSource = 0;
    s->voltage = -0.02;
    s->duration = 0.1;
    editor->updateScanRates();
    // From -0.07 to -0.02 are 0.05 within 0.1 s, which gives 0.5 per second.
    EXPECT_NEAR(s->scanRate, 0.5, 1e-12);
    // A rate with the wrong sign could never reach the level. The duration is taken from its size,
    // 0.05 / 0.5 = 0.1 s, and the sign is then corrected to match the direction of the ramp.
    s->scanRate = -0.5;
    editor->updateRampDurations();
    EXPECT_NEAR(s->duration, 0.1, 1e-12);
    EXPECT_NEAR(s->scanRate, 0.5, 1e-12);
    EXPECT_NEAR(f().segDuration->value(), 0.1, 1e-12);
}

TEST_F(StimPoolEditTest, ContinuousOnlyAsTheLastSegmentAndSharedByTheTimingGroup)
{
    TreeNode work = editor->workTreeOf()->rootChild(1);
    TreeNode first = Tree::childNode(work, 1);
    while (Tree::childCount(first) < 5) {
        f().StimEdit_AddSegment->click();
        runPosted();
    }
    TreeNode second = editor->workTreeOf()->addChannel(work);
    while (Tree::childCount(second) < 5)
        editor->workTreeOf()->addSegment(second);
    editor->metaObject()->invokeMethod(editor.get(), "refillCurrentSequence");
    const QModelIndex chan = f().channelView->model()->index(0, 0, f().sequenceView->currentIndex());
    f().channelView->setCurrentIndex(chan);
    // A known start: all five segments of both channels are Constant, so a Continuous found later
    // was set by the test's own choice.
    for (int i = 1; i <= 5; ++i)
        for (TreeNode ch : {first, second})
            Stim::segRec(Tree::childNode(ch, i))->segClass = Stim::Constant;

    f().segmentView->setCurrentIndex(f().segmentView->model()->index(2, 0, chan));
    f().segTypeBox->QComboBox::setCurrentIndex(Stim::Continuous);
    // Segment 3 of 5 is not the last, so the choice is refused. The box must go back to Constant
    // as well, or it would show a class that the record does not have.
    EXPECT_EQ(Stim::segRec(Tree::childNode(first, 3))->segClass, Stim::Constant);
    EXPECT_EQ(f().segTypeBox->currentIndex(), int(Stim::Constant));

    f().segmentView->setCurrentIndex(f().segmentView->model()->index(4, 0, chan));
    f().segTypeBox->QComboBox::setCurrentIndex(Stim::Continuous);
    EXPECT_EQ(Stim::segRec(Tree::childNode(first, 5))->segClass, Stim::Continuous);
    // The two channels share their timing, so the change made in the first one reaches the same
    // segment of the second.
    EXPECT_EQ(Stim::segRec(Tree::childNode(second, 5))->segClass, Stim::Continuous);
}

TEST_F(StimPoolEditTest, SourcesCopyTheirParameterAndCurrentClampStoresNanoamperes)
{
    Stim::ChannelRec* c = editor->currentChannel();
    ASSERT_NE(c, nullptr);
    f().segmentView->setCurrentIndex(f().segmentView->model()->index(0, 0, f().channelView->currentIndex()));
    Stim::SegmentRec* s = Stim::segRec(Tree::childNode(c, 1));
    Stim::StimRootRec* root = Stim::rootRec(editor->workTreeOf()->rootNode());
    // The parameter as the table's update event leaves it in the work copy and the pool.
    root->params[2][0] = 0.025;
    Stim::rootRec(pool()->rootNode())->params[2][0] = 0.025;
    // Two fixed entries come before the parameters, so entry 4 is params[2]. The record stores the
    // list entry, not the parameter's index.
    f().segDurSource->QComboBox::setCurrentIndex(2 + 2);   // p-3
    EXPECT_EQ(s->durSource, 4);
    EXPECT_DOUBLE_EQ(s->duration, 0.025);
    EXPECT_DOUBLE_EQ(f().segDuration->value(), 0.025);
    root->params[3][0] = -1;
    Stim::rootRec(pool()->rootNode())->params[3][0] = -1;
    f().segDurSource->QComboBox::setCurrentIndex(2 + 3);   // p-4, negative
    // A parameter may be negative, a duration may not: the -1 is taken as 0.
    EXPECT_DOUBLE_EQ(s->duration, 0);

    c->daMode = Stim::AnalogOutput;
    c->amplMode = 2;
    // With these settings the channel stores its level in nanoamperes, while the box works in
    // amperes: the stored 100 shows as 1e-7, and an entry of 2e-10 is stored as 0.2.
    c->flags = Stim::ChannelFlag::StimScale;
    s->voltSource = 0;
    s->voltage = 100;
    editor->metaObject()->invokeMethod(editor.get(), "refillCurrentSequence");
    f().segmentView->setCurrentIndex(f().segmentView->model()->index(0, 0, f().channelView->currentIndex()));
    EXPECT_DOUBLE_EQ(f().segVoltage->value(), 1e-7);
    f().segVoltage->setValue(2e-10);
    // Emitted explicitly so that the editor takes the value as a finished entry.
    emit f().segVoltage->sigRValueChanged(2e-10);
    EXPECT_DOUBLE_EQ(s->voltage, 0.2);
}

TEST_F(StimPoolEditTest, ParameterEventsCombineWithThePoolValue)
{
    Stim::StimRootRec* root = Stim::rootRec(pool()->rootNode());
    // The stored value is 6 before every row. Operation 0 sets, 1 adds, 2 subtracts, 3 multiplies
    // and 4 divides, so an operand of 2 gives 8, 4, 12 and 3. A division by zero yields 0 instead
    // of infinity, and the unknown operation 9 behaves like setting.
    const struct {
        int op;
        double operand, expected;
    } rows[] = {{1, 2, 8}, {2, 2, 4}, {3, 2, 12}, {4, 2, 3}, {4, 0, 0}, {0, 5, 5}, {9, -1, -1}};
    QSignalSpy shown(editor.get(), &StimEdit::sigSetWorkParam);
    for (const auto& r : rows) {
        root->params[4][0] = 6;
        editor->pgfEvent(4, r.op, r.operand);
        EXPECT_DOUBLE_EQ(root->params[4][0], r.expected) << r.op;
        ASSERT_FALSE(shown.isEmpty());
        // The second argument of the signal is the new value. Taking out one signal per event also
        // proves, by the empty spy at the end, that no event sent two.
        EXPECT_EQ(shown.takeLast().at(1).toDouble(), r.expected);
    }
    // A parameter number from a protocol line beyond the ten is refused.
    gStimPoolEditErrors.clear();
    // The whole record is copied so that the byte comparison also notices a write beside the ten
    // parameters.
    const Stim::StimRootRec before = *root;
    editor->pgfEvent(12, 0, 1);
    editor->pgfEvent(-1, 0, 1);
    EXPECT_EQ(std::memcmp(&before, root, sizeof before), 0);
    // One message for each of the two refused numbers, 12 and -1, and no signal to the table.
    EXPECT_EQ(gStimPoolEditErrors.size(), 2);
    EXPECT_TRUE(shown.isEmpty());
}

TEST_F(StimPoolEditTest, SwappedParametersMarkThePoolModified)
{
    Stim::StimRootRec* work = Stim::rootRec(editor->workTreeOf()->rootNode());
    Stim::StimRootRec* stored = Stim::rootRec(pool()->rootNode());
    // Both sides start with identical values and names, so the first call must report no change.
    std::memcpy(work->params, stored->params, sizeof work->params);
    std::memcpy(work->paramNames, stored->paramNames, sizeof work->paramNames);
    pool()->converted = 0;
    EXPECT_FALSE(editor->paramsChanged());
    EXPECT_EQ(pool()->converted, 0);
    // The same values in other places: a sum would not see it.
    work->params[0][0] = 1;
    work->params[1][0] = 2;
    stored->params[0][0] = 2;
    stored->params[1][0] = 1;
    // 1 and 2 against 2 and 1: the totals agree, the places do not. The comparison has to go place
    // by place.
    EXPECT_TRUE(editor->paramsChanged());
    EXPECT_EQ(pool()->converted, 1);
}

// Handles events until the condition holds and gives up after 15 seconds with false. Focus changes
// arrive through the event loop, so a plain check right after setFocus could come too early.
template <class P>
bool WaitFor(P&& done)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > 15000)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

TEST_F(StimPoolEditTest, DurationCheckWaitsUntilTheBoxIsLeft)
{
    Stim::ChannelRec* c = editor->currentChannel();
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(editor->isChecking());
    Stim::SequenceRec* q = Stim::seqRec(Tree::parentNode(c));
    f().segmentView->setCurrentIndex(f().segmentView->model()->index(0, 0, f().channelView->currentIndex()));
    Stim::SegmentRec* s = Stim::segRec(Tree::childNode(c, 1));
    // The editor counts how often the slot ran. The counter tells "ran without checking" from "did
    // not run", which the valid flag alone cannot.
    const auto runs = [&] { return editor->slotRuns().value("segDurationEditFinished"); };

    editor->show();
    // The delay depends on the box having the keyboard focus, which it gets only in a shown and
    // active window.
    QApplication::setActiveWindow(editor->window());
    f().segDuration->setFocus();
    ASSERT_TRUE(WaitFor([&] { return f().segDuration->hasFocus(); }));

    // Typing: the value is taken, the check (which marks the sequence valid) waits.
    q->valid = 0;
    f().segDuration->setValue(0.2);
    EXPECT_DOUBLE_EQ(s->duration, 0.2);
    // valid was cleared by hand and a passed check sets it to 1. As long as it is 0, no check has
    // run.
    EXPECT_EQ(q->valid, 0);
    // Return keeps the focus in the box: still no check.
    emit f().segDuration->dragEdit()->editingFinished();
    // editingFinished also comes with Return. The slot ran, saw that the box still has the focus
    // and stayed connected for the next time.
    EXPECT_EQ(runs(), 1);
    EXPECT_EQ(q->valid, 0);
    // Leaving the box runs it once, and the box lets go of the slot.
    f().StimEdit_stSweeps->setFocus();
    ASSERT_TRUE(WaitFor([&] { return q->valid == 1; }));
    // The second run is the one caused by leaving. It checks and disconnects, so the signal
    // emitted below no longer raises the count.
    EXPECT_EQ(runs(), 2);
    EXPECT_DOUBLE_EQ(s->duration, 0.2);
    emit f().segDuration->dragEdit()->editingFinished();
    EXPECT_EQ(runs(), 2);

    // Without the focus the check runs at once.
    q->valid = 0;
    f().segDuration->setValue(0.3);
    // The box does not have the focus now, so there is no later moment to wait for. The check is
    // done within setValue, and the slot is not connected again: the count stays at 2.
    EXPECT_EQ(q->valid, 1);
    EXPECT_DOUBLE_EQ(s->duration, 0.3);
    EXPECT_EQ(runs(), 2);
}

TEST_F(StimPoolEditTest, BreakControlsNeedALongOrContinuousSweep)
{
    Stim::ChannelRec* c = editor->currentChannel();
    ASSERT_NE(c, nullptr);
    TreeNode ch = Tree::childNode(Tree::parentNode(c), Tree::nodeIndex(c));
    Stim::SequenceRec* q = Stim::seqRec(Tree::parentNode(c));
    // A definite start with short Constant segments of 10 ms, no leak pulses and the break option
    // on, so that its removal can be seen.
    q->contAcqOff = 0;
    q->breakNext = 1;
    c->leakPulsesOn = false;
    c->breakMode = 1;
    for (int i = 1; i <= Tree::childCount(ch); ++i) {
        Stim::segRec(Tree::childNode(ch, i))->segClass = Stim::Constant;
        Stim::segRec(Tree::childNode(ch, i))->duration = 0.01;
    }
    f().segmentView->setCurrentIndex(f().segmentView->model()->index(0, 0, f().channelView->currentIndex()));
    const auto shown = [&](bool on) {
        // isHidden is used rather than isVisible: the window is not shown here, and isVisible
        // would be false for every child whatever the editor had set.
        EXPECT_EQ(f().StimEdit_stBreakNext->isEnabled(), on);
        EXPECT_EQ(f().chBreakMode->isHidden(), !on);
        EXPECT_EQ(f().chBreakLevel->isHidden(), !on);
    };

    // A short sweep cannot be broken: the option goes off in the box and the sequence.
    editor->updateBreakControls();
    shown(false);
    EXPECT_FALSE(f().StimEdit_stBreakNext->isChecked());
    // The option must go in the record too, or a sequence would keep a break setting that the
    // disabled box no longer lets the user change.
    EXPECT_EQ(q->breakNext, 0);

    // A sweep of 2 s can; the level follows the channel's break mode.
    f().segDuration->setValue(2.0);
    // The single call of setValue refreshes the controls on its own; the direct calls of
    // updateBreakControls are for fields changed behind the editor's back.
    shown(true);
    EXPECT_TRUE(f().chBreakLevel->isEnabled());
    c->breakMode = 0;
    editor->updateBreakControls();
    // Break mode 0 has no use for a level: its box stays visible but is disabled.
    EXPECT_FALSE(f().chBreakLevel->isEnabled());

    // A short sweep ending in a continuous segment runs continuously and can be broken too.
    Stim::segRec(Tree::childNode(ch, 1))->duration = 0.01;
    Stim::segRec(Tree::childNode(ch, Tree::childCount(ch)))->segClass = Stim::Continuous;
    // The sweep is short again. The Continuous class of the last segment alone keeps the break
    // controls open.
    editor->updateBreakControls();
    shown(true);
}

}  // namespace

namespace {

// Channel settings on a sequence of two channels: the editor's first channel and a second
// one sharing its timing, the second current.
class StimChannelTest : public StimPoolEditTest {
protected:
    // Builds on the base fixture. The channels get different outputs, DA-0 and DA-1, so the
    // sequence has no conflict at the start. The second channel has no input; tests that take its
    // output away and want to keep the channel must set an input first.
    void SetUp() override
    {
        StimPoolEditTest::SetUp();
        work = editor->workTreeOf()->rootChild(1);
        first = Tree::childNode(work, 1);
        second = editor->workTreeOf()->addChannel(work);
        while (Tree::childCount(second) < Tree::childCount(first))
            editor->workTreeOf()->addSegment(second);
        Stim::ChannelRec* a = Stim::chanRec(first);
        Stim::ChannelRec* b = Stim::chanRec(second);
        a->daMode = Stim::AnalogOutput;
        a->daChannel = 0;
        b->daMode = Stim::AnalogOutput;
        b->daChannel = 1;
        b->adMode = Stim::AdOff;
        b->flags = 0;
        editor->metaObject()->invokeMethod(editor.get(), "refillCurrentSequence");
        select(2);
    }
    // Takes the channel's number counted from 1, like the tree and the records, and turns it into
    // the zero-based model row.
    void select(int channel)
    {
        f().channelView->setCurrentIndex(
            f().channelView->model()->index(channel - 1, 0, f().sequenceView->currentIndex()));
    }
    // These nodes belong to the editor's work tree. If a channel is deleted there, its pointer
    // must not be used any more.
    TreeNode work = nullptr, first = nullptr, second = nullptr;
};

TEST_F(StimChannelTest, RelevantSegmentMenuSetsTheRowOfTheCurrentSegment)
{
    while (Tree::childCount(first) < 3) {
        editor->workTreeOf()->addSegment(first);
        editor->workTreeOf()->addSegment(second);
    }
    Stim::ChannelRec* b = Stim::chanRec(second);
    b->linkedChannel = 1;
    b->relXSegment = b->relYSegment = 1;
    editor->metaObject()->invokeMethod(editor.get(), "refillCurrentSequence");
    select(2);
    const QModelIndex chan = f().channelView->currentIndex();
    // The slot has no argument, so the three entries can differ only through the action that sent
    // the signal. These stand-alone actions play the part of the context menu.
    QAction x(QStringLiteral("X")), y(QStringLiteral("Y")), both(QStringLiteral("X and Y"));
    for (QAction* a : {&x, &y, &both})
        QObject::connect(a, SIGNAL(triggered()), editor.get(), SLOT(setAsRelSegment()));

    f().segmentView->setCurrentIndex(f().segmentView->model()->index(1, 0, chan));
    x.trigger();
    // Model row 1 is stored as segment 2. "X" changes X only, "Y" then changes Y only, and the
    // last entry sets both.
    EXPECT_EQ(b->relXSegment, 2);
    EXPECT_EQ(b->relYSegment, 1);
    f().segmentView->setCurrentIndex(f().segmentView->model()->index(2, 0, chan));
    y.trigger();
    EXPECT_EQ(b->relXSegment, 2);
    EXPECT_EQ(b->relYSegment, 3);
    EXPECT_EQ(f().chRelYSeg->value(), 3);
    f().segmentView->setCurrentIndex(f().segmentView->model()->index(0, 0, chan));
    both.trigger();
    EXPECT_EQ(b->relXSegment, 1);
    EXPECT_EQ(b->relYSegment, 1);

    // Only the menu's entries set it.
    f().segmentView->setCurrentIndex(f().segmentView->model()->index(2, 0, chan));
    // Called directly, the slot has no sending action. It must not guess: row 2 is current, yet
    // both numbers stay at 1.
    QMetaObject::invokeMethod(editor.get(), "setAsRelSegment");
    EXPECT_EQ(b->relXSegment, 1);
    EXPECT_EQ(b->relYSegment, 1);
}

TEST_F(StimChannelTest, SegmentLevelsCloseForAChannelWithoutOutput)
{
    // The input keeps the channel alive when its output is switched off further down; without one
    // it would be deleted.
    Stim::chanRec(second)->adMode = Stim::AnalogInput;
    editor->metaObject()->invokeMethod(editor.get(), "refillCurrentSequence");
    select(2);
    // The controls that make sense only with an output. The kind of storing is not among them,
    // because a channel that only records still needs it.
    const QList<QWidget*> levels{f().segTypeBox, f().segVoltSource, f().segVoltage, f().segScanrate,
                                 f().StimEdit_IncrHelp};
    const auto enabled = [&](bool on) {
        for (QWidget* w : levels)
            EXPECT_EQ(w->isEnabled(), on) << w->objectName().toStdString();
    };
    QMetaObject::invokeMethod(editor.get(), "enableSegments", Q_ARG(bool, false));
    enabled(false);
    QMetaObject::invokeMethod(editor.get(), "enableSegments", Q_ARG(bool, true));
    enabled(true);

    // The output kind opens and closes them; another channel with an output opens them again.
    f().chDacMode->QComboBox::setCurrentIndex(Stim::NoStimulus);
    ASSERT_EQ(Tree::childCount(work), 2);
    enabled(false);
    EXPECT_TRUE(f().segStoreKind->isEnabled());
    // The state follows the selected channel: open for the first with its output, closed again for
    // the second without one.
    select(1);
    EXPECT_TRUE(f().segTypeBox->isEnabled());
    select(2);
    EXPECT_FALSE(f().segTypeBox->isEnabled());
    Stim::chanRec(first)->daChannel = 2;   // DA-0 free for the second channel again
    f().chDacMode->QComboBox::setCurrentIndex(Stim::AnalogOutput);
    EXPECT_EQ(Stim::chanRec(second)->daMode, Stim::AnalogOutput);
    EXPECT_TRUE(f().segTypeBox->isEnabled());
    EXPECT_TRUE(f().segVoltage->isEnabled());
}

// The second channel has no input, so without an output it would do nothing at all. The editor
// removes it instead of keeping an empty channel; the pointer to it is invalid from here on.
TEST_F(StimChannelTest, NoStimulusWithoutInputDeletesTheChannel)
{
    f().chDacMode->QComboBox::setCurrentIndex(Stim::NoStimulus);
    EXPECT_EQ(Tree::childCount(work), 1);
}

TEST_F(StimChannelTest, UsedOutputsAreReportedAndCancellingTheDialogChangesNothing)
{
    gStimPoolEditErrors.clear();
    // The arguments are the output kind, the channel and the bit. DA-0 belongs to the first
    // channel and is refused with a message, whereas DA-2 is free and passes.
    EXPECT_FALSE(editor->checkOutputFree(Stim::AnalogOutput, 0, 0));
    EXPECT_EQ(gStimPoolEditErrors, QStringList{QStringLiteral("DA-0 is already used!")});
    EXPECT_TRUE(editor->checkOutputFree(Stim::AnalogOutput, 2, 0));

    // The second channel asks for DA 0 through its kind: the dialog opens and is cancelled.
    Stim::ChannelRec* b = Stim::chanRec(second);
    // Without an output the channel's number 0 does no harm. Choosing the analog kind makes it
    // collide with the first channel, and that opens the dialog.
    b->daMode = Stim::NoStimulus;
    b->daChannel = 0;
    b->adMode = Stim::AnalogInput;
    editor->metaObject()->invokeMethod(editor.get(), "refillCurrentSequence");
    select(2);
    QString title;
    ModalAnswerer cancel([&](QWidget* w) {
        title = w->windowTitle();
        QMetaObject::invokeMethod(w, "reject");
    });
    f().chDacMode->QComboBox::setCurrentIndex(Stim::AnalogOutput);
    EXPECT_EQ(title, QStringLiteral("Select Input and Output"));
    // Cancelling must restore everything: the record keeps its kinds, and the list box, which
    // already showed the new kind, goes back.
    EXPECT_EQ(b->daMode, Stim::NoStimulus);
    EXPECT_EQ(b->adMode, Stim::AnalogInput);
    EXPECT_EQ(f().chDacMode->currentIndex(), int(Stim::NoStimulus));
}

TEST_F(StimChannelTest, DigitalWordExcludesBitsElsewhere)
{
    // A word output drives the whole digital port. No other channel may then use a single bit or a
    // second word, but analog outputs are unaffected.
    Stim::chanRec(first)->daMode = Stim::DigitalWordOut;
    editor->updateOutputChoices();
    EXPECT_FALSE(f().chDacMode->isItemEnabled(Stim::DigitalOutput));
    EXPECT_FALSE(f().chDacMode->isItemEnabled(Stim::DigitalWordOut));
    EXPECT_TRUE(f().chDacMode->isItemEnabled(Stim::AnalogOutput));
    gStimPoolEditErrors.clear();
    // Bit 3 is refused although no channel names that bit; the word covers it.
    EXPECT_FALSE(editor->checkOutputFree(Stim::DigitalOutput, 0, 3));
    EXPECT_EQ(gStimPoolEditErrors, QStringList{QStringLiteral("Digital port is already used!")});
}

TEST_F(StimChannelTest, CompressionSkipStaysBelowTheFactor)
{
    Stim::ChannelRec* b = Stim::chanRec(second);
    b->adMode = Stim::AnalogInput;
    f().compressFactor->setValue(4);
    EXPECT_EQ(b->compressFactor, 4);
    f().compressSkip->setValue(4);
    // With a factor of 4 there are points 0 to 3 in each group, so skipping 4 would leave none.
    // The box and the record are both cut to 3.
    EXPECT_EQ(f().compressSkip->value(), 3);
    EXPECT_EQ(b->compressSkip, 3);
    f().compressOffset->setValue(2);
    EXPECT_EQ(b->compressOffset, 2);
    // The flags by their names: 0x1 four-byte reals, 0x2 means, 0x4 the digital filter.
    b->compressFlags = 0;
    f().compressStoreMean->setChecked(true);
    // Every box changes its own bit and keeps the others: 0x2, then 0x2 + 0x1 = 0x3, then 0x3 +
    // 0x4 = 0x7.
    EXPECT_EQ(b->compressFlags, 0x2);
    f().compressStoreReal->setChecked(true);
    EXPECT_EQ(b->compressFlags, 0x3);
    f().compressFilter->setChecked(true);
    EXPECT_EQ(b->compressFlags, 0x7);
}

TEST_F(StimChannelTest, LeakPulsesStartWithFourAtAQuarterAndTheLastOffClearsTheCount)
{
    Stim::SequenceRec* s = Stim::seqRec(work);
    Stim::ChannelRec* b = Stim::chanRec(second);
    b->adMode = Stim::AnalogInput;
    b->linkedChannel = 2;
    f().stNumberLeaks->setValue(0);
    // The count must be zero beforehand, since the default of four is filled in for a sequence
    // that has no leak pulses yet.
    ASSERT_EQ(s->leaks, 0);
    f().StimEdit_leakPulseOn->setChecked(true);
    EXPECT_TRUE(b->leakPulsesOn);
    EXPECT_EQ(f().stNumberLeaks->value(), 4);
    // The count belongs to the sequence, the size to the channel. Four pulses of a quarter add up
    // to one full pulse.
    EXPECT_EQ(s->leaks, 4);
    EXPECT_DOUBLE_EQ(b->leakSize, 0.25);
    EXPECT_EQ(b->leakStore, 1);
    f().StimEdit_leakPulseOn->setChecked(false);
    EXPECT_EQ(f().stNumberLeaks->value(), 0);
    // This was the last channel with leak pulses, so the sequence's count goes back to 0 with it.
    EXPECT_EQ(s->leaks, 0);

    // A digital output pulses at full size.
    b->daMode = Stim::DigitalOutput;
    b->digOutBit = 2;
    f().StimEdit_leakPulseOn->setChecked(true);
    // A bit is either on or off and cannot be scaled to a quarter, hence the size of 1.
    EXPECT_DOUBLE_EQ(b->leakSize, 1.0);
}

TEST_F(StimChannelTest, UnitTextsAreCutAtWholeCharacters)
{
    f().chDacUnit->setText(QStringLiteral("abcdefghij"));
    emit f().chDacUnit->editingFinished();
    // The field has room for seven bytes and the terminating zero, so ten letters are cut to
    // seven.
    EXPECT_STREQ(Stim::chanRec(second)->daUnit, "abcdefg");
    f().chDacUnit->setText(QStringLiteral("abcdef") + QChar(0x03A9));
    emit f().chDacUnit->editingFinished();
    // Six letters leave one byte, too little for the omega. It is dropped completely, because half
    // a character would be unreadable. With a single letter in front, as below, it fits.
    EXPECT_STREQ(Stim::chanRec(second)->daUnit, "abcdef");
    f().chDacUnit->setText(QStringLiteral("G") + QChar(0x03A9));
    emit f().chDacUnit->editingFinished();
    EXPECT_EQ(LegacyTextToString(QByteArray(Stim::chanRec(second)->daUnit)), QStringLiteral("G") + QChar(0x03A9));
}

TEST_F(StimChannelTest, APhotometryKindIsAssignedOnce)
{
    Stim::ChannelRec* a = Stim::chanRec(first);
    // The first channel is the wavelength output, and the second records with an input and no
    // output of its own, linked to it.
    a->flags = Stim::ChannelFlag::Wavelength;
    a->photoSegments = 1;
    Stim::ChannelRec* b = Stim::chanRec(second);
    b->daMode = Stim::NoStimulus;
    b->adMode = Stim::AnalogInput;
    b->linkedChannel = 1;
    gStimPoolEditErrors.clear();
    EXPECT_TRUE(editor->assignPhotoWavelength(second, 2)) << gStimPoolEditErrors.join('|').toStdString();
    EXPECT_EQ(b->photoTrace, 2);
    // The same request again fails even for the channel that already has the kind. Kind 6 is
    // refused as well.
    EXPECT_FALSE(editor->assignPhotoWavelength(second, 2));
    EXPECT_TRUE(gStimPoolEditErrors.contains(QStringLiteral("Photometry: there is already a Photo Channel of this type!")));
    EXPECT_FALSE(editor->assignPhotoWavelength(second, 6));
}

// The waveform classes stay for an analog output; a digital kind takes the segment back to
// Constant.
TEST_F(StimChannelTest, DigitalKindsResetTheSegmentClassAnalogKeepsIt)
{
    Stim::ChannelRec* b = Stim::chanRec(second);
    b->daMode = Stim::NoStimulus;
    b->adMode = Stim::AnalogInput;
    Stim::SegmentRec* s = Stim::segRec(Tree::childNode(second, 1));
    editor->metaObject()->invokeMethod(editor.get(), "refillCurrentSequence");
    select(2);
    f().segmentView->setCurrentIndex(f().segmentView->model()->index(0, 0, f().channelView->currentIndex()));
    s->segClass = Stim::Ramp;
    // Record and list box are brought to Ramp together, so the box does not report a change of its
    // own later.
    f().segTypeBox->syncIndex(Stim::Ramp);
    // DA-2 is free, so choosing the analog output opens no dialog.
    b->daChannel = 2;
    f().chDacMode->QComboBox::setCurrentIndex(Stim::AnalogOutput);
    EXPECT_EQ(b->daMode, Stim::AnalogOutput);
    EXPECT_EQ(s->segClass, Stim::Ramp);
    f().chDacMode->QComboBox::setCurrentIndex(Stim::DigitalWordOut);
    EXPECT_EQ(b->daMode, Stim::DigitalWordOut);
    // Ramp has no meaning for a word output. The class in the record is checked, not just the box,
    // because the record is what ends up in the pool.
    EXPECT_EQ(s->segClass, Stim::Constant);
}

}  // namespace

namespace {

// Relative levels need an analog output without a lookup table; a file template needs an
// analog or word output without leak pulses. A refused box unchecks itself.
TEST_F(StimChannelTest, RelativeAndTemplateAreRefusedWhereTheyCannotWork)
{
    Stim::ChannelRec* b = Stim::chanRec(second);
    b->flags = Stim::ChannelFlag::DaScaling;
    // The slot unchecks the box by itself when it refuses, so box and flag agree afterwards. With
    // the scaling flag cleared the same click is accepted.
    f().chRelative->setChecked(true);
    EXPECT_FALSE(f().chRelative->isChecked());
    EXPECT_FALSE(b->flags & Stim::ChannelFlag::Relative);
    b->flags = 0;
    f().chRelative->setChecked(true);
    EXPECT_TRUE(b->flags & Stim::ChannelFlag::Relative);

    b->leakPulsesOn = true;
    // Opened by hand, so that the refusal by the slot is tested and not a box that is merely
    // closed.
    f().chFileTemplate->setEnabled(true);
    f().chFileTemplate->setChecked(true);
    EXPECT_FALSE(f().chFileTemplate->isChecked());
    EXPECT_FALSE(b->flags & Stim::ChannelFlag::FileTemplate);
}

}  // namespace

namespace {

TEST_F(StimChannelTest, SegmentOfTheTimingOwnerStaysWhileAnyChannelOfItsGroupNamesIt)
{
    // A third channel records the second one's output and names its segment 2 as relevant Y.
    TreeNode third = editor->workTreeOf()->addChannel(work);
    ASSERT_NE(third, nullptr);
    while (Tree::childCount(third) < Tree::childCount(first))
        editor->workTreeOf()->addSegment(third);
    // All three channels form one timing group owned by the first, and none names a segment other
    // than 1. The third is then changed alone.
    for (TreeNode c : {first, second, third}) {
        Stim::chanRec(c)->separateTiming = false;
        Stim::chanRec(c)->linkedChannel = 1;
        Stim::chanRec(c)->relXSegment = Stim::chanRec(c)->relYSegment = 1;
    }
    Stim::ChannelRec* t = Stim::chanRec(third);
    t->daMode = Stim::NoStimulus;
    t->adMode = Stim::AnalogInput;
    t->adChannel = 2;
    // The third channel is linked to the second, not to the timing owner. A search limited to the
    // channels linked to channel 1 would miss its claim on segment 2.
    t->linkedChannel = 2;
    t->relYSegment = 2;
    editor->metaObject()->invokeMethod(editor.get(), "refillCurrentSequence");
    select(1);
    const QModelIndex ch = f().channelView->currentIndex();
    f().segmentView->setCurrentIndex(f().segmentView->model()->index(1, 0, ch));
    const int before = Tree::childCount(first);
    ASSERT_GE(before, 2);
    gStimPoolEditErrors.clear();
    f().StimEdit_DelSegment->click();
    // Exactly one message is expected: the delete stops at the claim and does not go on to other
    // complaints.
    EXPECT_EQ(gStimPoolEditErrors, QStringList{QStringLiteral("Relevant Y-Segment can't be deleted!")});
    for (TreeNode c : {first, second, third})
        EXPECT_EQ(Tree::childCount(c), before);
    // Without the name the row goes from the whole group.
    t->relYSegment = 1;
    gStimPoolEditErrors.clear();
    // The same click now succeeds, and the row disappears from all three channels, so that the
    // group's segments still match.
    f().StimEdit_DelSegment->click();
    EXPECT_TRUE(gStimPoolEditErrors.isEmpty()) << gStimPoolEditErrors.join('|').toStdString();
    for (TreeNode c : {first, second, third})
        EXPECT_EQ(Tree::childCount(c), before - 1);
}

TEST_F(StimPoolEditTest, OpenedPoolFileIsListedAtOnceAndAFailedOpenKeepsThePool)
{
    // A pool file of two sequences, written by the pool tree itself.
    const QString path = dir.filePath(QStringLiteral("Other.pgf"));
    {
        // The inner scope ends this pool before the editor opens the file.
        StimPool other("Other");
        ASSERT_TRUE(other.makeDefault());
        Tree::setNodeLabel(other.rootChild(1), "First");
        ASSERT_TRUE(other.insertCopyAtRoot(other.rootChild(1), 2));
        Tree::setNodeLabel(other.rootChild(2), "Second");
        StimTree::setRootParamName(other.rootNode(), 0, "Vstep");
        Stim::rootRec(other.rootNode())->params[0][0] = 0.02;
        ASSERT_TRUE(other.save(path));
    }
    // Three sequences in the pool against two in the file: rows left over from the old pool would
    // show up in the lists.
    addSequences(2);
    ASSERT_EQ(pool()->rootChildCount(), 3);
    FileSelect::Create();
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(dir.path());
    // Answers the dialog, runs the posted load and then handles events twice, because what the
    // first round delivers may queue more for the windows. The answerer lives inside the lambda
    // and serves one dialog.
    auto open = [&](const QString& file) {
        ModalAnswerer answer([&](QWidget* w) {
            auto* d = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(d, nullptr);
            d->selectFile(file);
            QMetaObject::invokeMethod(d, "accept");
        });
        editor->metaObject()->invokeMethod(editor.get(), "openFile");
        runPosted();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    };
    open(path);
    const QStringList expected{QStringLiteral("First"), QStringLiteral("Second")};
    EXPECT_EQ(poolNames(), expected);
    EXPECT_EQ(listNames(), expected);
    // Here the load succeeded, and the setting takes over the path. The broken file further down
    // must leave it untouched.
    EXPECT_EQ(Settings::Path(Settings::PathKey::StimPool), path);
    // The Control window lists the same sequences, and the editor shows the first with the
    // file's parameters.
    auto* list = control->findChild<QListView*>(QStringLiteral("Control_SequList"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->model()->rowCount(list->rootIndex()), 2);
    EXPECT_EQ(list->model()->index(1, 0, list->rootIndex()).data().toString(), QStringLiteral("Second"));
    EXPECT_EQ(f().sequenceView->currentIndex().row(), 0);
    EXPECT_EQ(Tree::nodeLabel(editor->workTreeOf()->rootChild(1)), QByteArray("First"));
    EXPECT_EQ(f().pgf_paramsTable->item(0, 0)->text(), QStringLiteral("Vstep"));
    EXPECT_DOUBLE_EQ(f().pgf_paramsTable->item(1, 0)->data(Qt::EditRole).toDouble(), 0.02);
    // A pool just read equals its file, so it must not count as modified although it replaced
    // another one.
    EXPECT_FALSE(pool()->converted);

    // A file that is no pool leaves the pool, the lists and the path as they were.
    const QString broken = dir.filePath(QStringLiteral("Broken.pgf"));
    QFile bad(broken);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a pool at all");
    bad.close();
    // Cleared so that the message found below belongs to the broken file.
    gStimPoolEditErrors.clear();
    open(broken);
    EXPECT_EQ(poolNames(), expected);
    EXPECT_EQ(listNames(), expected);
    EXPECT_EQ(Settings::Path(Settings::PathKey::StimPool), path);
    EXPECT_TRUE(gStimPoolEditErrors.contains(QStringLiteral("Error reading stimulus tree!")));
    FileSelect::Destroy();
    QDir::setCurrent(cwd);
}

TEST_F(StimPoolEditTest, ParameterTableShowsThePoolsNamesAndATypedNameReachesTheSourceLists)
{
    TreeNode root = pool()->rootNode();
    for (int i = 0; i < Stim::kParams; ++i) {
        StimTree::setRootParamName(root, i, "par" + QByteArray::number(i + 1));
        Stim::rootRec(root)->params[i][0] = 0.5 * i;
    }
    // Builds the model anew from the pool, which was filled here without any event.
    editor->metaObject()->invokeMethod(editor.get(), "createPoolModel");
    for (int i = 0; i < Stim::kParams; ++i) {
        const QString name = QStringLiteral("par%1").arg(i + 1);
        EXPECT_EQ(f().pgf_paramsTable->item(0, i)->text(), name);
        EXPECT_DOUBLE_EQ(f().pgf_paramsTable->item(1, i)->data(Qt::EditRole).toDouble(), 0.5 * i);
        // The source lists begin with two fixed entries, so parameter i stands at i + 2. Column 3,
        // renamed below, is entry 5.
        EXPECT_EQ(f().segVoltSource->itemText(i + 2), name);
        EXPECT_EQ(f().segDurSource->itemText(i + 2), name);
    }
    f().pgf_paramsTable->item(0, 3)->setText(QStringLiteral("Vhold"));
    EXPECT_EQ(f().segVoltSource->itemText(5), QStringLiteral("Vhold"));
    EXPECT_EQ(f().segDurSource->itemText(5), QStringLiteral("Vhold"));
    // The lists show the typed name at once, but the pool gets it only through the posted event.
    // Parameter 4 proves that the event leaves the neighbouring names alone.
    runPosted();
    EXPECT_EQ(StimTree::paramName(pool()->rootNode(), 3), QByteArray("Vhold"));
    // The other names stay the pool's.
    EXPECT_EQ(StimTree::paramName(pool()->rootNode(), 4), QByteArray("par5"));
}

TEST_F(StimChannelTest, ChannelRowsAreLabelledByOutputAndInputKind)
{
    Settings::Values& v = Settings::values();
    // The settings are shared by all tests, so the photometry kind is remembered and put back at
    // the end.
    const uint8_t photo = v.photoKind;
    Stim::ChannelRec c;
    // A record outside any tree, cleared completely so that fields not named in a row are zero.
    std::memset(&c, 0, sizeof c);
    const QStringList das{QStringLiteral("DA-0"), QStringLiteral("Stim-1")};
    const QStringList ads{QStringLiteral("AD-0"), QStringLiteral("Imon-1")};
    // Analog outputs are looked up in the list of names, so number 7 with two names gives
    // "unknown" instead of reading past the end. Digital kinds build their text without the list.
    const struct {
        uint8_t daMode;
        int16_t daChannel, bit;
        const char* out;
    } outputs[] = {{Stim::NoStimulus, 0, 0, "unknown"},   {Stim::AnalogOutput, 1, 0, "Stim-1"},
                   {Stim::AnalogOutput, 7, 0, "unknown"}, {Stim::DigitalWordOut, 0, 0, "Dig-WORD"},
                   {Stim::DigitalOutput, 0, 5, "DigOut-5"}};
    for (const auto& o : outputs) {
        c.daMode = o.daMode;
        c.daChannel = o.daChannel;
        c.digOutBit = o.bit;
        EXPECT_EQ(StimEdit::outputLabel(&c, das), QString::fromLatin1(o.out)) << o.out;
    }
    // Some labels depend on the photometry setting: trace 5 is "Photo_Ca" with kind 1 but plain
    // "Virtual" with kind 0. On analog inputs trace 2 gives "Photo_W2" for channel 0 and "unknown"
    // for channel 1, whereas trace 4 on channel 1 keeps the input's own name.
    const struct {
        uint8_t photoKind, adMode;
        int16_t adChannel;
        int32_t photoTrace;
        const char* in;
    } inputs[] = {{0, Stim::AdOff, 0, 0, "unknown"},         {0, Stim::AnalogInput, 1, 0, "Imon-1"},
                  {0, Stim::DigitalInput, 9, 0, "DigIn-9"},  {0, Stim::DigitalWordIn, 0, 0, "Dig-WORD"},
                  {0, Stim::VirtualTrace, 14, 0, "LockIn_Imp|Z|"}, {0, Stim::VirtualTrace, 21, 0, "Chirp_Avg"},
                  {0, Stim::VirtualTrace, 28, 0, "Chirp_Imp|Z|"},  {0, Stim::VirtualTrace, 17, 0, "Virtual"},
                  {1, Stim::VirtualTrace, 0, 4, "Photo_R"},  {1, Stim::VirtualTrace, 0, 5, "Photo_Ca"},
                  {0, Stim::VirtualTrace, 0, 5, "Virtual"},  {1, Stim::AnalogInput, 0, 2, "Photo_W2"},
                  {1, Stim::AnalogInput, 1, 2, "unknown"},   {1, Stim::AnalogInput, 1, 4, "Imon-1"}};
    for (const auto& i : inputs) {
        v.photoKind = i.photoKind;
        c.adMode = i.adMode;
        c.adChannel = i.adChannel;
        c.photoTrace = i.photoTrace;
        EXPECT_EQ(editor->inputLabel(&c, ads), QString::fromLatin1(i.in)) << i.in;
    }
    v.photoKind = photo;
}

TEST_F(StimChannelTest, DigitalInputBitIsWrittenOnlyForAOneBitInput)
{
    Stim::ChannelRec* b = Stim::chanRec(second);
    const struct {
        uint8_t adMode;
        int16_t expected;
    } cases[] = {{Stim::DigitalWordIn, 0}, {Stim::AnalogInput, 0}, {Stim::DigitalInput, 6}};
    for (const auto& k : cases) {
        b->adMode = k.adMode;
        b->adChannel = 0;
        // Setting an index that is already shown emits no signal. The box first goes to another
        // entry so that the 6 is a real change in every round; the 3 would also be visible if it
        // were wrongly stored.
        f().chDigIn->setCurrentIndex(k.expected == 0 ? 3 : 0);
        f().chDigIn->setCurrentIndex(6);
        EXPECT_EQ(b->adChannel, k.expected) << int(k.adMode);
    }
    // The row of the channel names the new bit.
    EXPECT_EQ(f().channelView->currentIndex().data(Stim::kInNameRole).toString(), QStringLiteral("DigIn-6"));
}

TEST_F(StimChannelTest, ContinuousSegmentStaysLastOnADrag)
{
    // With its own timing the second channel can be rearranged without the first one following.
    for (TreeNode c : {first, second})
        Stim::chanRec(c)->separateTiming = true;
    while (Tree::childCount(second) < 3)
        editor->workTreeOf()->addSegment(second);
    while (Tree::childCount(second) > 3) {
        TreeNode last = Tree::lastChild(second);
        editor->workTreeOf()->removeNode(last);
    }
    // Durations of 1, 2 and 3 ms identify the segments, and the third is the Continuous one.
    for (int i = 1; i <= 3; ++i) {
        Stim::segRec(Tree::childNode(second, i))->segClass = i == 3 ? Stim::Continuous : Stim::Constant;
        Stim::segRec(Tree::childNode(second, i))->duration = i * 1e-3;
    }
    editor->metaObject()->invokeMethod(editor.get(), "refillCurrentSequence");
    select(2);
    StimModel* model = editor->poolModelOf();
    const QModelIndex ch = f().channelView->currentIndex();
    ASSERT_EQ(model->rowCount(ch), 3);
    // The continuous segment cannot be picked up.
    EXPECT_FALSE(model->flags(model->index(2, 0, ch)) & Qt::ItemIsDragEnabled);
    EXPECT_TRUE(model->flags(model->index(0, 0, ch)) & Qt::ItemIsDragEnabled);
    // Nothing may be dropped behind it; in front of it is fine.
    std::unique_ptr<QMimeData> drag(model->mimeData({model->index(0, 0, ch)}));
    // Row 3 is the place behind the last segment. The query and the drop itself must both refuse,
    // since the view asks first but a drop can also be called directly.
    EXPECT_FALSE(model->canDropMimeData(drag.get(), Qt::MoveAction, 3, 0, ch));
    EXPECT_FALSE(model->dropMimeData(drag.get(), Qt::MoveAction, 3, 0, ch));
    EXPECT_EQ(Stim::segRec(Tree::lastChild(second))->segClass, Stim::Continuous);
    EXPECT_TRUE(model->canDropMimeData(drag.get(), Qt::MoveAction, 2, 0, ch));
    const double firstDuration = Stim::segRec(Tree::childNode(second, 1))->duration;
    model->dropMimeData(drag.get(), Qt::MoveAction, 2, 0, ch);
    // Dropped in front of row 2, the first segment ends up as segment 2, because the row it left
    // closes up: the order is now 2, 1, 3.
    EXPECT_EQ(Stim::segRec(Tree::childNode(second, 2))->duration, firstDuration);
    EXPECT_EQ(Stim::segRec(Tree::lastChild(second))->segClass, Stim::Continuous);
    // A segment drag never moves rows of another level.
    EXPECT_EQ(Tree::childCount(work), 2);
    EXPECT_EQ(editor->poolModelOf()->rowCount(f().sequenceView->currentIndex()), 2);
}

}  // namespace

namespace {

// Describes two amplifiers: the first with output 0 and inputs 0 and 1, the second with output 1
// and inputs 2 and 3, current before voltage. The false for any higher index ends the enumeration.
bool TwoAmplifiers(int index, HwInfo::AmplifierChannels& c)
{
    if (index > 1)
        return false;
    c.stimDac = index == 0 ? 0 : 1;
    c.currentAdc = index == 0 ? 0 : 2;
    c.voltageAdc = index == 0 ? 1 : 3;
    return true;
}

TEST(HwInfoTest, AmplifiersNameTheirStimulusOutputsAndMonitors)
{
    const QStringList plainDa = HwInfo::dacNames(), plainAd = HwInfo::adcNames();
    ASSERT_GE(plainDa.size(), 4);
    ASSERT_GE(plainAd.size(), 4);
    EXPECT_EQ(plainDa.first(), QStringLiteral("DA-0"));
    EXPECT_EQ(plainAd.at(3), QStringLiteral("AD-3"));
    HwInfo::links().amplifierChannels = &TwoAmplifiers;
    const QStringList da = HwInfo::dacNames(), ad = HwInfo::adcNames();
    // The links are shared by the whole program. They are reset before the checks, as soon as both
    // lists have been fetched.
    HwInfo::links() = HwInfo::Links();
    EXPECT_EQ(da.mid(0, 3), (QStringList{"Stim-1", "Stim-2", "DA-2"}));
    // Names are replaced in place and not added: the size stays, and DA-2 and AD-4, which belong
    // to no amplifier, keep their plain names.
    EXPECT_EQ(da.size(), plainDa.size());
    EXPECT_EQ(ad.mid(0, 5), (QStringList{"Imon-1", "Vmon-1", "Imon-2", "Vmon-2", "AD-4"}));
}

TEST(HwInfoTest, AmplifierMonitorsCountAsInputsBesideTheConfiguredOnes)
{
    Settings::Values& v = Settings::values();
    const int16_t current = v.currentIn, voltage = v.voltageIn;
    v.currentIn = 0;
    v.voltageIn = 1;
    Stim::ChannelRec c;
    std::memset(&c, 0, sizeof c);
    c.adMode = Stim::AnalogInput;
    // Input 2 is neither the configured current input 0 nor the voltage input 1, so the answer is
    // no until an amplifier claims it.
    c.adChannel = 2;
    EXPECT_FALSE(HwInfo::isCurrentInput(&c));
    // Lambdas without captures convert to the plain function pointers of the links. They claim
    // input 2 as a current and input 3 as a voltage monitor.
    HwInfo::links().isCurrentMonitor = [](int adc) { return adc == 2; };
    HwInfo::links().isVoltageMonitor = [](int adc) { return adc == 3; };
    EXPECT_TRUE(HwInfo::isCurrentInput(&c));
    EXPECT_FALSE(HwInfo::isVoltageInput(&c));
    // Each answer is kept in the record's mark of that monitor, which the recording reads.
    EXPECT_TRUE(c.currentMonitor);
    EXPECT_FALSE(c.voltageMonitor);
    // Input 1 is known from the settings only, and no amplifier names it. It must still count, so
    // the links add to the settings and do not replace them.
    c.adChannel = 1;
    EXPECT_TRUE(HwInfo::isVoltageInput(&c));
    EXPECT_TRUE(c.voltageMonitor);
    EXPECT_FALSE(HwInfo::isCurrentInput(&c));
    // The question about the current also clears the mark left from input 2. A mark that was only
    // ever set would stay wrong after a change of channel.
    EXPECT_FALSE(c.currentMonitor);
    c.adMode = Stim::DigitalInput;
    EXPECT_FALSE(HwInfo::isVoltageInput(&c));
    EXPECT_FALSE(c.voltageMonitor) << "a digital input is no monitor: its old mark is cleared";
    HwInfo::links() = HwInfo::Links();
    v.currentIn = current;
    v.voltageIn = voltage;
}

}  // namespace
