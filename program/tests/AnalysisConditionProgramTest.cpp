// Conditions and Set Value on an online-analysis result in the started program on the simulated
// driver: the user loads an analysis file in the analysis editor, whose method counts the
// sweeps, and runs a protocol that records a sequence sweep by sweep; after each sweep the IF
// steps on "Analysis-1" take the branches the sweep's number calls for and Set Value reads the
// same number. Nothing is linked by the test; the program lives in a child process (the program
// object exists once per process).
#include "program/ProgramStart.h"
#include "program/Quellograph.h"
#include "program/tests/ProgramRunKit.h"
#include "program/tests/SequenceRunKit.h"

#include "analysis/OnlEdit.h"
#include "analysis/OnlEditForm.h"
#include "app/PState.h"
#include "protocol/ProtEditor.h"
#include "settings/Setup.h"
#include "trees/OnlRecords.h"
#include "trees/OnlTree.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/StimPool.h"
#include "trees/Tree.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QListView>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <atomic>

namespace {

using namespace ProgramRunKit;
using namespace SequenceRunKit;

QString Dir() { return Env("QG_ANALYSIS_IF_DIR"); }
void Report(const QString& key, const QString& value) { AppendReport(Dir(), key, value); }
QString AnalysisFilePath() { return Dir() + "/Count.onl"; }

// An analysis file of one method "Count" whose one function is the sweep count.
void WriteAnalysisFile(const QString& path)
{
    OnlTree tree("Analysis File");
    TreeNode root = tree.newNode(nullptr);
    TreeNode method = tree.newNode(root);
    Tree::setNodeLabel(method, "Count");
    tree.newFunction(method, 0);
    ASSERT_TRUE(tree.save(path));
    tree.closeFile();
}

// After each sweep of the loop: Value-2 takes the result, Value-3 adds it up, and each IF
// branch adds its own power of ten to Value-1, so that the sums name what was read and taken.
QByteArray ProtocolFile(const QByteArray& sequence)
{
    return "PROTOCOL-FILE 1000\n"
           "\n"
           "PROTOCOL  \"AnalysisIf\"\n"
           "Value: Value-1 = 0.00\n"
           "Value: Value-2 = -1.00\n"
           "Value: Value-3 = 0.00\n"
           "REPEAT: sweeps 0s\n"
           "Sweep: \"" + sequence + "\",\"\",\"\"\n"
           "Value: Value-2 = Analysis-1\n"
           "Value: Value-3 INC Analysis-1\n"
           "IF: Analysis-1 > 0.50\n"
           "Value: Value-1 INC 1.00\n"
           "END_IF\n"
           "IF: Analysis-1 > 1.50\n"
           "Value: Value-1 INC 10.00\n"
           "END_IF\n"
           "IF: Analysis-1 < 1.50\n"
           "Value: Value-1 INC 100.00\n"
           "END_IF\n"
           "END_REPEAT\n"
           "\n";
}


// The analysis file written, then loaded through the analysis editor's Load button.
void LoadAnalysisFile()
{
    const QString file = AnalysisFilePath();
    ASSERT_NO_FATAL_FAILURE(WriteAnalysisFile(file));
    OnlEdit* editor = LoadInTheAnalysisEditor(file, {"Count"});
    ASSERT_NE(editor, nullptr);
    OnlEditForm& f = editor->form();
    ASSERT_TRUE(WaitFor([&] { return RowTexts(f.funcList).size() == 1; })) << RowTexts(f.funcList).join('|').toStdString();
}

void ChildScript()
{
    const QString dir = Dir();
    // A start that creates its data file without a dialog leaves the answer to that dialog
    // waiting for the next file dialog: the analysis editor's, so the answer is that file.
    ASSERT_NO_FATAL_FAILURE(StartOnTheSimulatedDriverAndStopTheTestPulse(AnalysisFilePath(), dir));
    LoadAnalysisFile();
    if (::testing::Test::HasFatalFailure())
        return;
    StimPool* pool = StimPool::current.data();
    ASSERT_TRUE(pool && pool->rootChildCount() > 0) << "no stimulus pool";
    const QByteArray sequence = Tree::nodeLabel(pool->rootChild(1));
    ASSERT_NO_FATAL_FAILURE(LoadProtocolFile(dir + "/analysis.pro", ProtocolFile(sequence)));
    ASSERT_NO_FATAL_FAILURE(RunProtocolUntilEnd("AnalysisIf"));
    // The numbers the data file gives the recorded sweeps, the latest last.
    QStringList counts;
    TreeNode group = PulsTree::LastGroup();
    for (int g = 1; group && g <= Tree::childCount(group); ++g) {
        TreeNode series = Tree::childNode(group, g);
        for (int s = 1; s <= Tree::childCount(series); ++s)
            counts << QString::number(Puls::sweep(Tree::childNode(series, s))->SweepCount);
    }
    Report("counts", counts.join(' '));
    Report("value1", Exact(Setup::value(0)));
    Report("value2", Exact(Setup::value(1)));
    Report("value3", Exact(Setup::value(2)));
    Report("done", "1");
}

}  // namespace

TEST(ProtocolAmplWiring, DISABLED_AnalysisChild)
{
    BoardSeam::SelectSimulated(true);
    RunProgram([] { ChildScript(); });
}

TEST(ProtocolAmplWiring, ConditionsAndSetValueReadTheAnalysisResultOfTheSweepJustRecorded)
{
    ChildLife get("QG_ANALYSIS_IF_DIR");
    ASSERT_NO_FATAL_FAILURE(get.RunToDone("ProtocolAmplWiring.DISABLED_AnalysisChild", 200000));
    const QStringList counts = get("counts").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    ASSERT_FALSE(counts.isEmpty()) << "no sweep recorded";
    double last = 0, sum = 0, branches = 0;
    for (const QString& c : counts) {
        last = c.toDouble();
        sum += last;
        branches += (last > 0.5 ? 1 : 0) + (last > 1.5 ? 10 : 0) + (last < 1.5 ? 100 : 0);
    }
    // Set Value read the count of each sweep just recorded: the last one stays, all add up.
    EXPECT_EQ(get("value2").toDouble(), last) << "counts " << get("counts").toStdString();
    EXPECT_EQ(get("value3").toDouble(), sum) << "counts " << get("counts").toStdString();
    // Each IF took the branch the count calls for, taken or not.
    EXPECT_EQ(get("value1").toDouble(), branches) << "counts " << get("counts").toStdString();
}
