// The analysis editor in the running program, as a user works with it: opened from the Windows
// menu and with the Control window's button, an analysis file loaded through its Load button,
// two series recorded that the analysis fills the graphs of, one row per sweep, and whose data
// file keeps a copy of the method of each (read back from the file by the tests' own reader),
// a protocol from the pool whose analysis step selects a method, the data tree's selection
// taking up the method of a series' sequence, a method added with its button, and the wipe
// key. The program lives in a child process of the test (the program object lives once per
// process).
#include "program/ProgramStart.h"
#include "program/tests/EditorRunKit.h"
#include "program/tests/ProgramRunKit.h"
#include "program/tests/StoredBundle.h"

#include "acquisition/AnalysisStore.h"
#include "analysis/OnlEdit.h"
#include "analysis/OnlEditForm.h"
#include "app/Action.h"
#include "app/Control.h"
#include "app/ListBox.h"
#include "app/PState.h"
#include "display/TreeDlg.h"
#include "program/Quellograph.h"
#include "protocol/ProtEditor.h"
#include "trees/Bundle.h"
#include "trees/OnlPool.h"
#include "trees/OnlRecords.h"
#include "trees/OnlTree.h"
#include "trees/PulsTree.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"
#include "trees/StimTree.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QAction>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QListView>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

namespace {

using namespace EditorRunKit;

constexpr int kSweeps = 3;


// An analysis file of two methods: "MM" with "Mean" on graph 1 and "Maximum" on graph 2, and
// "Other" with "Mean" on graph 1. The graphs keep earlier rows (overlay), so each sweep adds
// one.
void WritePool(const QString& path)
{
    AnalysisFile file;
    for (TreeNode m : {file.method("MM", {10, 8}), file.method("Other", {10})})
        for (int g = 0; g < Tree::childCount(m); ++g)
            file.graph(m, g, g + 1).overlay = true;
    ASSERT_TRUE(file.save(path));
}

QByteArray CurrentLabel(OnlEdit* e)
{
    TreeNode m = e ? e->currentMethod() : nullptr;
    return m ? OnlTree::labelText(Onl::methodRec(m)->name) : QByteArray();
}

// A click on a row of a list, once the list takes clicks: the editor is disabled while a
// protocol executes, and it learns of the end a little after the run ends.
void ClickRow(QAbstractItemView* view, int row)
{
    EXPECT_TRUE(WaitFor([view] { return view->isEnabled() && view->isVisible(); })) << "the list takes no clicks";
    const QModelIndex index = view->model()->index(row, 0, view->rootIndex());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(index).center());
}

// The user clicks "Other", the second method of the editor's list.
void ChooseOther(OnlEdit* editor)
{
    ClickRow(editor->form().methList, 1);
    ASSERT_TRUE(WaitFor([editor] { return CurrentLabel(editor) == "Other"; }));
}

// The rows the analysis holds in graph g: one per sweep analysed since the last wipe.
int GraphRows(int g) { return AnalysisStore::Graph(g).last + 1; }

}  // namespace

TEST(OnlEditorRun, DISABLED_EditorMethodsSeriesAndProtocol)
{
    const QString dir = Env("QG_ONLEDIT_DIR");
    RunProgram([dir] {
        StartWithoutHardwareToNewFile(dir + "/Analysed.dat");
        if (::testing::Test::HasFatalFailure())
            return;
        Quellograph* p = ProgramStart::program();
        AppendReport(dir, "file", qobject_cast<Bundle*>(p->bundle())->filePath());
        OnlEdit* editor = OpenAnalysisEditor();
        ASSERT_NE(editor, nullptr);
        OnlEditForm& f = editor->form();
        ASSERT_TRUE(WaitFor([&] { return RowTexts(f.methList) == QStringList{"Test Method"}; }));
        EXPECT_TRUE(editor->windowTitle().startsWith(QStringLiteral("Analysis Editor: "))) << editor->windowTitle().toStdString();

        // The Control window's button shows that the editor is open, and closes and opens it.
        QWidget* controlWindow = Window("Control");
        ASSERT_NE(controlWindow, nullptr);
        auto* button = controlWindow->findChild<QToolButton*>("Control_OnlEdit");
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(WaitFor([button] { return button->isChecked(); })) << "the button does not show the open editor";
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(WaitFor([] { return !Shown("OnlEdit"); })) << "the button did not close the editor";
        EXPECT_FALSE(button->isChecked());
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(WaitFor([] { return Shown("OnlEdit"); })) << "the button did not open the editor";
        EXPECT_TRUE(button->isChecked());

        // An analysis file opened through the Load button.
        const QString file = dir + "/Methods.onl";
        WritePool(file);
        if (::testing::Test::HasFatalFailure())
            return;
        LoadAnalysisFile(f.OnlEdit_Load, file);
        ASSERT_TRUE(WaitFor([&] { return RowTexts(f.methList) == (QStringList{"MM", "Other"}); }))
            << RowTexts(f.methList).join('|').toStdString();
        EXPECT_TRUE(WaitFor([&] { return editor->windowTitle() == QStringLiteral("Analysis Editor: Methods"); }));
        EXPECT_EQ(RowTexts(f.funcList), (QStringList{"Mean_1", "Maximum_1"}));

        // The sequence "Test" names the method "MM" and runs three sweeps, as the user set it
        // in the stimulus editor.
        TreeNode test = StimPool::SequenceByName("Test");
        ASSERT_NE(test, nullptr);
        StimTree::setSequenceMethodName(test, "MM");
        Stim::seqRec(test)->sweeps = kSweeps;

        // The first series, analysed with "MM": a row per sweep in both graphs.
        ASSERT_NO_FATAL_FAILURE(ChooseOther(editor));
        const int rows0 = GraphRows(0), rows1 = GraphRows(1);
        TreeNode first = RecordDemoSeries("Test");
        ASSERT_NE(first, nullptr);
        ASSERT_EQ(Tree::childCount(first), kSweeps);
        EXPECT_EQ(CurrentLabel(editor), QByteArray("MM")) << "the series' sequence did not select its method";
        EXPECT_EQ(GraphRows(0) - rows0, kSweeps);
        EXPECT_EQ(GraphRows(1) - rows1, kSweeps);
        // Each row holds the values of its own sweep: the maximum of a sweep is never below
        // its mean.
        for (int k = GraphRows(0) - kSweeps; k < GraphRows(0); ++k)
            EXPECT_GE(AnalysisStore::StoredY(k, 1, 0), AnalysisStore::StoredY(k, 0, 0)) << "row " << k;

        // The second series with the method the user selected: only the first graph is used.
        ASSERT_GE(f.OnlEdit_OnlineControl->findText(QStringLiteral("Use Selected Method")), 0);
        f.OnlEdit_OnlineControl->setCurrentIndex(f.OnlEdit_OnlineControl->findText(QStringLiteral("Use Selected Method")));
        ASSERT_EQ(editor->onlineControl(), int(OnlEdit::UseSelectedMethod));
        ASSERT_NO_FATAL_FAILURE(ChooseOther(editor));
        const int second0 = GraphRows(0), second1 = GraphRows(1);
        TreeNode second = RecordDemoSeries("Test");
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(CurrentLabel(editor), QByteArray("Other"));
        EXPECT_EQ(GraphRows(0) - second0, Tree::childCount(second));
        EXPECT_EQ(GraphRows(1), second1) << "a graph the method does not use got rows";
        AppendReport(dir, "sweeps", QString::number(Tree::childCount(first)) + " " + QString::number(Tree::childCount(second)));

        // A protocol of the pool whose analysis step selects "MM", run by the executor.
        const QString pro = dir + "/pick.pro";
        {
            QFile pf(pro);
            ASSERT_TRUE(pf.open(QIODevice::WriteOnly | QIODevice::Text));
            pf.write("PROTOCOL-FILE 1000\n\nPROTOCOL  \"PickMM\"\nAnalysis: \"MM\"\n\n");
        }
        ProtEditor* protocol = ProtocolEditor();
        ASSERT_NE(protocol, nullptr);
        ASSERT_TRUE(protocol->loadProtocolFile(pro, false));
        const QModelIndex pick = protocol->findProtocol("PickMM");
        ASSERT_TRUE(pick.isValid());
        protocol->runProtocol(pick);
        EXPECT_TRUE(WaitFor([&] { return CurrentLabel(editor) == "MM" && !PState::Executing(); }))
            << "the protocol's analysis step did not select its method: " << CurrentLabel(editor).constData();
        EXPECT_EQ(f.methList->currentIndex().row(), 0);
        EXPECT_EQ(editor->onlineControl(), int(OnlEdit::UseSelectedMethod));

        // In automatic stimulus control, selecting a series in the data tree takes up the
        // method its sequence names.
        f.OnlEdit_OnlineControl->setCurrentIndex(
            f.OnlEdit_OnlineControl->findText(QStringLiteral("Automatic Stimulus Control")));
        ASSERT_EQ(editor->onlineControl(), int(OnlEdit::AutomaticStimulusControl));
        ASSERT_NO_FATAL_FAILURE(ChooseOther(editor));
        auto* tree = qobject_cast<TreeDlg*>(Window("TreeDlg"));
        ASSERT_NE(tree, nullptr);
        ASSERT_TRUE(WaitFor([&] { return tree->hasRow(first); }));
        tree->selectNode(first);
        EXPECT_TRUE(WaitFor([&] { return CurrentLabel(editor) == "MM"; })) << "the data tree's series kept "
                                                                         << CurrentLabel(editor).constData();

        // The data tree's redraw request reaches the graphs.
        QSignalSpy redraw(editor, &OnlEdit::sigRedrawAll);
        emit tree->sigSyncOnl(first);
        EXPECT_EQ(redraw.count(), 1);

        // A method added with the button.
        QTest::mouseClick(f.OnlEdit_AddMethod, Qt::LeftButton);
        ASSERT_TRUE(WaitFor([&] { return RowTexts(f.methList) == (QStringList{"MM", "Other", "New Method"}); }));
        EXPECT_TRUE(WaitFor([&] { return editor->pool()->rootChildCount() == 3; }));
        EXPECT_EQ(CurrentLabel(editor), QByteArray("New Method"));

        // The oscilloscope's wipe key clears the graphs.
        ASSERT_GT(GraphRows(0), 0);
        ActionPtr wipe = p->actionOf("Oscilloscope_Wipe");
        ASSERT_TRUE(wipe);
        wipe->forceTrigger();
        EXPECT_TRUE(WaitFor([] { return AnalysisStore::Graph(0).last == -1 && AnalysisStore::Graph(1).last == -1; }));

        // The pool changed: quitting asks, and the user does not keep it.
        Answer(QStringLiteral("The Analysis-Pool was modified:"), QStringLiteral("Don't Save"));
    });
}

TEST(OnlEditorProgram, EditorLoadsAddsSelectsAndTheAnalysisUsesItsMethod)
{
    ChildLife fresh("QG_ONLEDIT_DIR");
    ASSERT_TRUE(fresh.valid());
    const Child run = fresh.Run("OnlEditorRun.DISABLED_EditorMethodsSeriesAndProtocol", 150000);
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();

    // The data file as the program left it: its online-analysis tree holds a copy of the method
    // each series was analysed with.
    const std::map<QString, QString> report = fresh.report;
    ASSERT_EQ(report.count("file"), 1u);
    ASSERT_EQ(report.count("sweeps"), 1u);
    const StoredBundle::StoredFile stored = StoredBundle::ReadBundle(report.at("file"));
    ASSERT_TRUE(stored.why.isEmpty()) << stored.why.toStdString();
    std::vector<StoredBundle::StoredSeries> series;
    for (const auto& group : stored.groups)
        for (const auto& s : group)
            if (!s.sweeps.empty())
                series.push_back(s);
    ASSERT_EQ(series.size(), 2u);
    const QStringList sweeps = report.at("sweeps").split(' ');
    EXPECT_EQ(int(series[0].sweeps.size()), sweeps.value(0).toInt());
    EXPECT_EQ(int(series[1].sweeps.size()), sweeps.value(1).toInt());
    // A copy per series, in recording order: "MM" with its two functions, then "Other".
    ASSERT_TRUE(stored.hasOnlTree);
    ASSERT_EQ(stored.methods.size(), 2u);
    EXPECT_EQ(stored.methods[0].name, QByteArray("MM"));
    EXPECT_EQ(stored.methods[1].name, QByteArray("Other"));
    EXPECT_EQ(stored.methods[0].functions, 2);
    EXPECT_EQ(stored.methods[1].functions, 1);
}
