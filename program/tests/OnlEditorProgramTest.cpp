// The analysis editor in the running program, as a user works with it: opened from the Windows
// menu, an analysis file loaded through its Load button, a method added with its button, a
// series recorded that the analysis fills the graphs of and whose data file keeps a copy of
// the method, a protocol's analysis step that selects a method, and the wipe key. The program
// lives in a child process of the test (the program object lives once per process).
#include "program/ProgramStart.h"
#include "program/tests/ProgramRunKit.h"

#include "acquisition/AnalysisStore.h"
#include "analysis/OnlEdit.h"
#include "analysis/OnlEditForm.h"
#include "app/Action.h"
#include "app/Control.h"
#include "app/PState.h"
#include "display/GetFile.h"
#include "program/Quellograph.h"
#include "protocol/ProtEditor.h"
#include "settings/Startup.h"
#include "trees/Bundle.h"
#include "trees/OnlPool.h"
#include "trees/OnlRecords.h"
#include "trees/OnlTree.h"
#include "trees/PulsTree.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QAction>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QListView>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace ProgramRunKit;

QStringList Rows(const QAbstractItemView* view)
{
    QStringList l;
    const QAbstractItemModel* m = view ? view->model() : nullptr;
    for (int r = 0; m && r < m->rowCount(view->rootIndex()); ++r)
        l << m->index(r, 0, view->rootIndex()).data().toString();
    return l;
}

QListView* ControlSequenceList()
{
    Quellograph* p = ProgramStart::program();
    const ActionPtr a = p ? p->actionOf("Control_SequList") : ActionPtr();
    for (const QPointer<QWidget>& w : a ? a->widgets() : QList<QPointer<QWidget>>())
        if (auto* v = qobject_cast<QListView*>(w.data()))
            return v;
    return nullptr;
}

// An analysis file of one method "MM": "Mean" on graph 1 and "Maximum" on graph 2.
void WritePool(const QString& path)
{
    OnlTree tree("Analysis File");
    TreeNode root = tree.newNode(nullptr);
    TreeNode m = tree.newNode(root);
    Tree::setNodeLabel(m, "MM");
    tree.newFunction(m, 10);
    tree.newFunction(m, 8);
    Onl::MethodRec* rec = Onl::methodRec(m);
    for (int g = 0; g < 2; ++g) {
        rec->graphs[g].enabled = true;
        rec->graphs[g].entries[0].active = true;
        rec->graphs[g].entries[0].yFunction = int16_t(g + 1);
    }
    Onl::onlRoot(root)->graphLayouts[0] = 1;
    Onl::onlRoot(root)->graphLayouts[1] = 1;
    ASSERT_TRUE(tree.save(path));
    tree.closeFile();
}

void FirstStart()
{
    ASSERT_TRUE(WaitFor([] { return Shown("Startup"); })) << "no hardware dialog";
    auto* startup = qobject_cast<Startup*>(Window("Startup"));
    ASSERT_NE(startup, nullptr);
    if (!startup->virtualBox->isChecked())
        QTest::mouseClick(startup->virtualBox, Qt::LeftButton);
    new Answerer([](QWidget* w) {
        auto* d = qobject_cast<GetFile*>(w);
        if (d)
            QTest::mouseClick(d->GetFile_Create, Qt::LeftButton);
        return d != nullptr;
    });
    QTest::mouseClick(startup->continueButton, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([] { return Shown("Control") && Shown("Oscilloscope"); }));
    auto* bundle = qobject_cast<Bundle*>(ProgramStart::program()->bundle());
    ASSERT_NE(bundle, nullptr);
    ASSERT_TRUE(WaitFor([bundle] { return bundle->isOpen(); })) << "no data file";
}

QByteArray CurrentLabel(OnlEdit* e)
{
    TreeNode m = e ? e->currentMethod() : nullptr;
    return m ? OnlTree::labelText(Onl::methodRec(m)->name) : QByteArray();
}

}  // namespace

TEST(OnlEditorRun, DISABLED_EditorMethodsSeriesAndProtocol)
{
    const QString dir = Env("QG_ONLEDIT_DIR");
    RunProgram([dir] {
        FirstStart();
        if (::testing::Test::HasFatalFailure())
            return;
        Quellograph* p = ProgramStart::program();
        QAction* open = p->menuAction("Windows_OnlEdit");
        ASSERT_NE(open, nullptr);
        open->trigger();
        ASSERT_TRUE(WaitFor([] { return Shown("OnlEdit"); })) << "the editor did not open";
        auto* editor = qobject_cast<OnlEdit*>(Window("OnlEdit"));
        ASSERT_NE(editor, nullptr);
        OnlEditForm& f = editor->form();
        ASSERT_TRUE(WaitFor([&] { return Rows(f.methList) == QStringList{"Test Method"}; }));
        EXPECT_TRUE(editor->windowTitle().startsWith(QStringLiteral("Analysis Editor: "))) << editor->windowTitle().toStdString();

        // An analysis file opened through the Load button.
        const QString file = dir + "/Methods.onl";
        WritePool(file);
        if (::testing::Test::HasFatalFailure())
            return;
        Answer(QStringLiteral("The Analysis-Pool was modified:"), QStringLiteral("Don't Save"));
        new Answerer([file](QWidget* w) {
            auto* d = qobject_cast<QFileDialog*>(w);
            if (d) {
                d->selectFile(file);
                QMetaObject::invokeMethod(d, "accept");
            }
            return d != nullptr;
        });
        QTest::mouseClick(f.OnlEdit_Load, Qt::LeftButton);
        ASSERT_TRUE(WaitFor([&] { return Rows(f.methList) == QStringList{"MM"}; }))
            << Rows(f.methList).join('|').toStdString();
        EXPECT_TRUE(WaitFor([&] { return editor->windowTitle() == QStringLiteral("Analysis Editor: Methods"); }));
        EXPECT_EQ(Rows(f.funcList), (QStringList{"Mean_1", "Maximum_1"}));

        // A series of "Test": its sweep is analysed with the method, and the data file keeps a
        // copy of the method.
        Answer(QStringLiteral("Acquire demo data?"), QStringLiteral("Yes"));
        QListView* control = ControlSequenceList();
        ASSERT_NE(control, nullptr);
        const int test = Rows(control).indexOf(QStringLiteral("Test"));
        ASSERT_GE(test, 0);
        const QModelIndex testRow = control->model()->index(test, 0, control->rootIndex());
        const QPoint at = control->visualRect(testRow).center();
        QTest::mouseClick(control->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(control->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        ASSERT_TRUE(WaitFor([] { return PState::Acquiring(); })) << "the series did not start";
        ASSERT_TRUE(WaitFor([] { return !PState::Acquiring() && !PState::Executing(); }));
        TreeNode group = PulsTree::LastGroup();
        TreeNode series = group ? Tree::lastChild(group) : nullptr;
        ASSERT_NE(series, nullptr);
        const int sweeps = Tree::childCount(series);
        ASSERT_GT(sweeps, 0);
        // The sweep was analysed with the loaded method.
        EXPECT_TRUE(WaitFor([] { return QByteArray(AnalysisStore::HeaderLine()).contains("Mean[A], Maximum[A]"); }))
            << AnalysisStore::HeaderLine();
        OnlBndl* kept = OnlBndl::current.data();
        ASSERT_NE(kept, nullptr);
        ASSERT_GE(kept->rootChildCount(), 1);
        EXPECT_EQ(Tree::nodeLabel(kept->rootChild(kept->rootChildCount())), QByteArray("MM"));

        // A method added with the button; a protocol's analysis step selects "MM" again and
        // waits until it is selected.
        QTest::mouseClick(f.OnlEdit_AddMethod, Qt::LeftButton);
        ASSERT_TRUE(WaitFor([&] { return Rows(f.methList) == QStringList{"MM", "New Method"}; }));
        EXPECT_TRUE(WaitFor([&] { return editor->pool()->rootChildCount() == 2; }));
        EXPECT_EQ(CurrentLabel(editor), QByteArray("New Method"));
        ProtEditor* protocol = ProtocolEditor();
        ASSERT_NE(protocol, nullptr);
        bool returned = false;
        std::thread step([&] {
            emit protocol->sigSelMethodBlocking("MM", false);
            returned = true;
        });
        const bool done = WaitFor([&] { return returned; });
        step.join();
        ASSERT_TRUE(done);
        EXPECT_EQ(CurrentLabel(editor), QByteArray("MM"));
        EXPECT_EQ(f.methList->currentIndex().row(), 0);

        // The oscilloscope's wipe key clears the graphs.
        for (int g = 0; g < 2; ++g)
            AnalysisStore::Graph(g).last = AnalysisStore::Graph(g).max = 0;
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
    QTemporaryDir home, dir;
    ASSERT_TRUE(home.isValid() && dir.isValid());
    QProcessEnvironment extra;
    extra.insert("QG_ONLEDIT_DIR", dir.path());
    const Child run = RunChild("OnlEditorRun.DISABLED_EditorMethodsSeriesAndProtocol", home.path(), extra, 150000);
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
}
