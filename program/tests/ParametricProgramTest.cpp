// Parametric analysis curves in the running program: an analysis file whose method plots the
// trace against the time of its points is loaded in the analysis editor, a series is recorded,
// and the analysis graph receives each sweep's curve; then the Data menu's export writes the
// online analysis beside the traces, the parametric table among it. The program lives in a
// child process of the test (the program object lives once per process).
#include "program/ProgramStart.h"
#include "program/tests/ProgramRunKit.h"

#include "acquisition/AnalysisStore.h"
#include "analysis/OnlEdit.h"
#include "analysis/OnlEditForm.h"
#include "analysis/OnlGraph.h"
#include "app/Action.h"
#include "app/PState.h"
#include "display/GetFile.h"
#include "export/ExportUtil.h"
#include "graphics/DataItem.h"
#include "graphics/Graph.h"
#include "program/Quellograph.h"
#include "settings/Settings.h"
#include "settings/Startup.h"
#include "trees/Bundle.h"
#include "trees/OnlRecords.h"
#include "trees/OnlTree.h"
#include "tools/ErrorLog.h"
#include "trees/PulsTree.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QAction>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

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

// One method "IV": "Trace" of slot 1 (function 1) against "Trace X Axis (Time)" (function 2)
// on graph 1, shown in the first layout.
void WritePool(const QString& path)
{
    OnlTree tree("Analysis File");
    TreeNode root = tree.newNode(nullptr);
    TreeNode m = tree.newNode(root);
    Tree::setNodeLabel(m, "IV");
    for (int code : {39, 47}) {
        TreeNode f = tree.newFunction(m, code);
        Onl::functionRec(f)->traceSlot = 1;
    }
    Onl::MethodGraph& g = Onl::methodRec(m)->graphs[0];
    g.enabled = true;
    g.overlay = false;
    g.entries[0].active = true;
    g.entries[0].xFunction = 2;
    g.entries[0].yFunction = 1;
    g.x.autoRange = g.y.autoRange = true;
    Onl::onlRoot(root)->graphLayouts[0] = 1;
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

size_t CurvePoints()
{
    Graph* g = OnlGraph::coreGraph(0);
    DataItem* d = g ? g->entry(0) : nullptr;
    if (!d)
        return 0;
    QMutexLocker lock(&d->dataGuard);
    return d->points.size();
}

}  // namespace

TEST(ParametricRun, DISABLED_TraceAgainstTimeIsDrawnAndExported)
{
    const QString dir = Env("QG_PARAMETRIC_DIR");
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
        const QString file = dir + "/IV.onl";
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
        ASSERT_TRUE(WaitFor([&] { return Rows(f.methList) == QStringList{"IV"}; }))
            << Rows(f.methList).join('|').toStdString();

        // Graph 1 is placed in the first layout window, which the user opens to watch it.
        QAction* layout = p->menuAction("Windows_Analysis1");
        ASSERT_NE(layout, nullptr);
        layout->trigger();
        ASSERT_TRUE(WaitFor([] { return Shown("Analysis1") && OnlGraph::coreGraph(0); }))
            << "the first layout window does not show graph 1";

        // A series of "Test": each sweep's trace against its time reaches graph 1.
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
        ASSERT_TRUE(WaitFor([] { return AnalysisStore::Graph(0).last >= 0; })) << "no sweep stored for graph 1";
        // With its layout window open, graph 1 also shows the curve.
        EXPECT_TRUE(WaitFor([] { return CurvePoints() > 1; })) << "graph 1 shows " << CurvePoints() << " points";
        const AnalysisStore::GraphRecord& r = AnalysisStore::Graph(0);
        EXPECT_LT(r.xMin, r.xMax) << "the time axis got no range";

        // "Export" with the analysis: the table of the curve follows the series' traces.
        QWidget* tree = Window("TreeDlg");
        ASSERT_NE(tree, nullptr);
        auto* pattern = tree->findChild<QLineEdit*>("TreeDlg_MarkString");
        ASSERT_NE(pattern, nullptr);
        pattern->setText("*");
        ActionPtr mark = p->actionOf("TreeDlg_MarkAll");
        ASSERT_TRUE(mark && mark->triggerIfEnabled());
        ASSERT_TRUE(WaitFor([] { return PulsTree::CurrentNode() == PulsTree::Root() && Tree::nodeMarked(PulsTree::Root()); }));
        Settings::Values& v = Settings::values();
        v.exportTarget = ExportUtil::kAscii;
        v.exportOnline = 1;
        v.asciiHeaders = true;
        const QString path = dir + "/iv.asc";
        new Answerer([path](QWidget* w) {
            auto* d = qobject_cast<QFileDialog*>(w);
            if (d) {
                d->selectFile(path);
                QMetaObject::invokeMethod(d, "accept");
            }
            return d != nullptr;
        });
        ActionPtr exportAction = p->actionOf("Data_Export");
        ASSERT_TRUE(exportAction && exportAction->triggerIfEnabled());
        ASSERT_TRUE(WaitFor([path] { return QFile::exists(path) && !ExportUtil::state().busy; }, 60000))
            << ProgramStart::program()->errorLog()->toPlainText().toStdString();
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = out.readAll().split('\n');
        int table = -1;
        for (int k = 0; k + 1 < lines.size(); ++k)
            if (lines[k].startsWith("Parametric") && !lines[k + 1].startsWith("\"Index\""))
                table = k;
        ASSERT_GE(table, 0) << "no parametric table in the export";
        // At least 1024 rows, each the row number and an X and a Y column per stored sweep.
        const int columns = 1 + 2 * (AnalysisStore::Graph(0).max + 1);
        ASSERT_GT(lines.size(), table + 1024);
        EXPECT_EQ(lines[table + 1].split(',').size(), columns) << lines[table + 1].toStdString();
        EXPECT_EQ(lines[table + 1].trimmed().split(',').first().trimmed(), QByteArray("0"));
        Answer(QStringLiteral("The Analysis-Pool was modified:"), QStringLiteral("Don't Save"));
    });
}

TEST(ParametricProgram, TraceAgainstTimeIsDrawnAfterEachSweepAndExported)
{
    QTemporaryDir home, dir;
    ASSERT_TRUE(home.isValid() && dir.isValid());
    QProcessEnvironment extra;
    extra.insert("QG_PARAMETRIC_DIR", dir.path());
    const Child run = RunChild("ParametricRun.DISABLED_TraceAgainstTimeIsDrawnAndExported", home.path(), extra, 150000);
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
}
