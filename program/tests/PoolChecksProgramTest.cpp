// A stimulus pool file opened or merged in the running program's stimulus editor: every sequence
// it holds passes the acquisition's sequence check as it is read, whatever its stored valid byte
// says, so a sequence that cannot run is marked invalid and the pool cannot be saved with it. The
// program lives in a child process of the test (the program object lives once per process).
#include "program/ProgramStart.h"
#include "program/tests/EditorRunKit.h"
#include "program/tests/ProgramRunKit.h"

#include "StimEditor/StimEdit.h"
#include "StimEditor/StimEditForm.h"
#include "app/Action.h"
#include "app/ToggleButton.h"
#include "program/Quellograph.h"
#include "trees/Bundle.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"
#include "trees/StimTree.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <atomic>
#include <memory>

#include <gtest/gtest.h>

namespace {

using namespace EditorRunKit;

// A pool file of two sequences, both stored as valid: "Test" as the editor makes it, and "Zero"
// with no sweep at all.
bool PoolChecksWriteFile(const QString& path)
{
    StimTree tree("Checked Pool");
    if (!tree.makeDefault())
        return false;
    TreeNode root = tree.rootNode();
    if (!tree.insertCopy(tree.rootChild(1), root, 2))
        return false;
    TreeNode zero = tree.rootChild(2);
    Tree::setNodeLabel(zero, "Zero");
    Stim::seqRec(zero)->sweeps = 0;
    for (int i = 1; i <= 2; ++i)
        Stim::seqRec(tree.rootChild(i))->valid = 1;
    const bool saved = tree.save(path);
    tree.closeFile();
    return saved;
}

// The core loads and merges the pool and replaces its sequences whenever the editor hands its
// copy over: the pool is read on the core thread, between two of its events.
int PoolChecksValid(const char* name)
{
    auto valid = std::make_shared<std::atomic<int>>(-2);
    const QByteArray label = name;
    OnCore([valid, label] {
        StimPool* pool = StimPool::current.data();
        TreeNode s = pool ? pool->findByLabel(label) : nullptr;
        *valid = s ? Stim::seqRec(s)->valid : -1;
    });
    return *valid;
}

// The first start to a new data file beside the pool file `pgf`, the pool file written, and the
// stimulus editor opened from the Control window; null (the failure said) when one fails.
StimEdit* StartWithThePoolFile(const QString& pgf)
{
    StartWithoutHardwareToNewFile(QFileInfo(pgf).path() + "/" + QFileInfo(pgf).completeBaseName() + ".dat");
    if (::testing::Test::HasFatalFailure())
        return nullptr;
    if (!PoolChecksWriteFile(pgf)) {
        ADD_FAILURE() << "cannot write " << pgf.toStdString();
        return nullptr;
    }
    return OpenStimulusEditor();
}

}  // namespace

TEST(PoolChecksRun, DISABLED_OpenAPoolWithASequenceThatCannotRun)
{
    const QString dir = Env("QG_POOLCHECKS_DIR");
    RunProgram([dir] {
        const QString file = dir + "/Checked.pgf";
        StimEdit* editor = StartWithThePoolFile(file);
        ASSERT_NE(editor, nullptr);
        const StimEditForm& f = editor->form();

        AnswerFileDialog(file);
        QTest::mouseClick(f.StimEdit_Load, Qt::LeftButton);
        ASSERT_TRUE(WaitFor([] { return PoolChecksValid("Zero") != -1; })) << "the pool file was not opened";
        EXPECT_EQ(PoolChecksValid("Test"), 1);
        EXPECT_EQ(PoolChecksValid("Zero"), 0) << "a sequence without sweeps passed as valid";

        // Merged once more, the file's sequences come in under new names and pass the same check.
        AnswerFileDialog(file);
        QTest::mouseClick(f.StimEdit_Merge, Qt::LeftButton);
        EXPECT_TRUE(WaitFor([] { return PoolChecksValid("Zero1") != -1; })) << "nothing was merged";
        EXPECT_EQ(PoolChecksValid("Test1"), 1);
        EXPECT_EQ(PoolChecksValid("Zero1"), 0);

        // Saving refuses the pool as long as it holds such a sequence.
        TakeBox(dir, QStringLiteral("Cannot store PGF-file"), QStringLiteral("save"), QStringLiteral("OK"), false);
        QTest::mouseClick(f.StimEdit_Save, Qt::LeftButton);
        EXPECT_TRUE(WaitFor([dir] { return ReadReport(dir).count("save") == 1; }, 5000)) << "the save was not refused";
    });
}

TEST(PoolChecksProgram, ASequenceOfAnOpenedOrMergedPoolThatCannotRunIsMarkedInvalid)
{
    ChildLife fresh("QG_POOLCHECKS_DIR");
    ASSERT_TRUE(fresh.valid());
    const Child run = fresh.Run("PoolChecksRun.DISABLED_OpenAPoolWithASequenceThatCannotRun", 100000);
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    const auto report = fresh.report;
    ASSERT_EQ(report.count("save"), 1u) << run.output.toStdString();
    EXPECT_EQ(report.at("save"), "Cannot store PGF-file: Some sequences are invalid!");
}

// The merge's file dialog waits for the window thread: the editor's checks, which the user can
// start while the dialog is up (or a check queued by a load just before), must not wait for the
// merge in turn.
TEST(PoolChecksRun, DISABLED_CheckWhileTheMergeAsksForItsFile)
{
    const QString dir = Env("QG_POOLCHECKS_DIR");
    RunProgram([dir] {
        const QString file = dir + "/Merged.pgf";
        StimEdit* editor = StartWithThePoolFile(file);
        ASSERT_NE(editor, nullptr);
        const StimEditForm& f = editor->form();
        if (f.StimEdit_Checking->isChecked())
            QTest::mouseClick(f.StimEdit_Checking, Qt::LeftButton);
        ASSERT_FALSE(f.StimEdit_Checking->isChecked());

        static bool checked = false;
        ToggleButton* checking = f.StimEdit_Checking;
        new Answerer([file, checking](QWidget* w) {
            auto* d = qobject_cast<QFileDialog*>(w);
            if (!d)
                return false;
            if (!checked) {
                checked = true;
                checking->click();   // the check runs here, on the window thread
            }
            return ChooseInFileDialog(d, file);
        });
        QTest::mouseClick(f.StimEdit_Merge, Qt::LeftButton);
        // The file's "Test" comes in beside the editor's own, its "Zero" under its name.
        EXPECT_TRUE(WaitFor([] { return PoolChecksValid("Zero") != -1; })) << "nothing was merged";
        EXPECT_TRUE(checked) << "no file dialog";
        EXPECT_TRUE(f.StimEdit_Checking->isChecked());
        AppendReport(dir, QStringLiteral("merged"), PoolChecksValid("Test1") == 1 ? "yes" : "no");
    });
}

TEST(PoolChecksProgram, TheEditorChecksWhileTheMergeAsksForItsFile)
{
    ChildLife fresh("QG_POOLCHECKS_DIR");
    ASSERT_TRUE(fresh.valid());
    const Child run = fresh.Run("PoolChecksRun.DISABLED_CheckWhileTheMergeAsksForItsFile", 60000);
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_EQ(fresh.report["merged"], "yes") << run.output.toStdString();
}
