// The analysis editor's pool, lists and work copy, its form, and the online graph manager. The
// core events the editor posts run at once, in posting order, as the core thread runs them.
#include "analysis/OnlEdit.h"
#include "analysis/OnlEditForm.h"
#include "analysis/OnlEntry.h"
#include "analysis/OnlGraph.h"

#include "acquisition/AnalysisStore.h"
#include "app/ActionPool.h"
#include "app/DragBox.h"
#include "app/ListBox.h"
#include "graphics/Graph.h"
#include "graphics/Viewport.h"
#include "settings/Settings.h"
#include "trees/OnlPool.h"
#include "trees/OnlRecords.h"
#include "trees/OnlTree.h"
#include "trees/PulsTree.h"
#include "trees/StimTree.h"
#include "trees/TreeBytes.h"

#include <QtCore/QBuffer>
#include <QtCore/QMimeData>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTemporaryFile>
#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtTest/QAbstractItemModelTester>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

// With the default parent this lists the methods; with a method's index it lists that method's
// functions, because the model keeps functions as child rows of their method. A null model gives
// an empty list instead of a crash.
QStringList Rows(const QAbstractItemModel* m, const QModelIndex& parent = QModelIndex())
{
    QStringList l;
    for (int r = 0; m && r < m->rowCount(parent); ++r)
        l << m->index(r, 0, parent).data().toString();
    return l;
}

// The tree counts children from 1 and the model counts rows from 0, so entry i of this list
// belongs to rootChild(i + 1) and to model row i. A null pool gives an empty list.
QStringList PoolNames(OnlTree* pool)
{
    QStringList l;
    for (int i = 1; pool && i <= pool->rootChildCount(); ++i)
        l << QString::fromLatin1(OnlTree::labelText(Onl::methodRec(pool->rootChild(i))->name));
    return l;
}

// The label goes straight into the record's 32-character name field. Left empty, it makes
// functionItemText compose a text from the function code, operands and trace, such as "Mean_2"; a
// label such as "Peak" is shown instead of that text.
TreeNode AddFunction(OnlTree& tree, TreeNode method, int code, const char* label = "")
{
    TreeNode f = tree.newFunction(method, code);
    TreeBytes::SetChars(Onl::functionRec(f)->name, 32, label);
    return f;
}

// Runs the editor with no core thread. The lambda connected in SetUp receives each event posted
// through the action pool, notes it in posted and calls the matching core method before the
// posting call returns, so a test can check the pool, the work copy and the item model right after
// a GUI action.
class OnlEditor : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The settings outlive a single test, so the pool path is emptied here and again in
        // TearDown. Otherwise a path into an earlier test's temporary directory would still be set
        // when the next editor starts.
        Settings::SetPath(Settings::PathKey::OnlPool, QString());
        QByteArray table = ";FUNCTIONS, v3  test\n";
        for (const char* key :
             {"OnlEdit_OnlineControl", "Analysis1_Wipe", "Analysis2_Wipe", "OnlEdit_Wipe", "OnlEdit_CoreLoad",
              "OnlEdit_CoreLoadDefPool", "OnlEdit_CoreMerge", "OnlEdit_CoreSave", "OnlEdit_CoreUpdateRoot",
              "OnlEdit_CoreSaveMethod", "OnlEdit_CoreSwitchMethod", "OnlEdit_CoreAddMethod",
              "OnlEdit_CoreDelMethod", "OnlEdit_CoreMoveMethod"})
            table += QByteArray("      ") + key + "\n";
        QBuffer buffer(&table);
        buffer.open(QIODevice::ReadOnly);
        actions.reset(new ActionPool);
        // A fatal failure in SetUp makes gtest skip the test body but still run TearDown, where
        // resetting the pointers that are still null does nothing.
        ASSERT_TRUE(actions->readFunctions(buffer));
        editor.reset(new OnlEdit(actions.get()));
        graphs.reset(new OnlGraph(actions.get(), editor.get()));
        // The core's queue: every posted event runs at once, in order.
        QObject::connect(actions.get(), &ActionPool::sigPostEvent, [this](const QByteArray& text) {
            // The text is noted before it is dispatched. If a handler posts a further event from
            // inside its own call, posted still shows the two in the order they were posted.
            posted << text;
            // The key is the word before the first blank, while the handler gets the whole text
            // and so its argument too: "OnlEdit_CoreSwitchMethod 1" is matched without the 1. Keys
            // without a branch below, such as OnlEdit_CoreMerge, are only recorded.
            const QByteArray key = text.split(' ').first();
            OnlEdit* e = editor.get();
            if (key == "OnlEdit_CoreSaveMethod") e->coreSaveMethod(text);
            else if (key == "OnlEdit_CoreSwitchMethod") e->coreSwitchMethod(text);
            else if (key == "OnlEdit_CoreAddMethod") e->coreAddMethod(text);
            else if (key == "OnlEdit_CoreDelMethod") e->coreDelMethod(text);
            else if (key == "OnlEdit_CoreMoveMethod") e->coreMoveMethod(text);
            else if (key == "OnlEdit_CoreLoad") e->coreLoad(text);
            else if (key == "OnlEdit_CoreSave") e->coreSave(text);
        });
        // Comes after the connection above, so that any event posted while the form is being bound
        // is run as well.
        editor->initGUI();
        QCoreApplication::processEvents();   // the queued model build
    }
    void TearDown() override
    {
        // The reverse of the construction order: the graph manager was given a pointer to the
        // editor, so it goes first. The action pool, which both were given, stays until the
        // fixture itself is destroyed.
        graphs.reset();
        editor.reset();
        Settings::SetPath(Settings::PathKey::OnlPool, QString());
    }
    OnlEditForm& form() { return editor->form(); }
    void select(int row) { form().methList->setCurrentIndex(editor->model()->index(row, 0)); }
    // The current index of the method list is the parent of the function rows, so the result
    // follows whichever method is selected.
    QStringList functions() { return Rows(editor->model(), form().methList->currentIndex()); }
    // A pool file of the given methods, each with a "Mean" and a "Maximum" function.
    QString writePool(const QStringList& names)
    {
        // Built in memory with the same tree class the editor uses: one root, a child for each
        // method, and functions below those. An empty list of names would give a root without
        // methods, the kind of file AFailedLoadKeepsThePoolAndItsPath expects to be refused.
        OnlTree tree("Test Writer");
        TreeNode root = tree.newNode(nullptr);
        for (const QString& n : names) {
            TreeNode m = tree.newNode(root);
            Tree::setNodeLabel(m, n.toLatin1());
            // Code 10 is the mean and code 8 the maximum. Both are added without a label, so the
            // lists show "Mean_1" and "Maximum_1", in this order.
            AddFunction(tree, m, 10);
            AddFunction(tree, m, 8);
        }
        // The counter is raised before use, so a test's first pool is 1.onl, which is where the
        // window title "Analysis Editor: 1" comes from. Each further pool of the same test gets a
        // new name.
        const QString path = dir.path() + "/" + QString::number(++files) + ".onl";
        EXPECT_TRUE(tree.save(path));
        tree.closeFile();
        return path;
    }
    void load(const QString& path)
    {
        // The path has to be set first, because the event text passed to coreLoad carries no file
        // name. The call is made directly and so leaves no entry in posted; processEvents then
        // lets the queued rebuild of the item model run.
        Settings::SetPath(Settings::PathKey::OnlPool, path);
        editor->coreLoad("OnlEdit_CoreLoad");
        QCoreApplication::processEvents();
    }

    QTemporaryDir dir;
    int files = 0;
    QList<QByteArray> posted;
    // Members are destroyed in reverse order of declaration, so the action pool outlives the
    // editor and the graphs that hold pointers to it, and the temporary directory above outlives
    // all three.
    std::unique_ptr<ActionPool> actions;
    std::unique_ptr<OnlEdit> editor;
    std::unique_ptr<OnlGraph> graphs;
};

TEST_F(OnlEditor, AFreshStartListsTheDefaultPool)
{
    // SetUp left the pool path empty, so the editor falls back to its default pool: one method
    // with one function.
    EXPECT_EQ(Rows(editor->model()), QStringList{"Test Method"});
    EXPECT_EQ(functions(), QStringList{"Trace_1"});
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Analysis Editor:  default"));
    ASSERT_NE(OnlEdit::coreCurrentMethod(), nullptr);
    // The core side and the GUI side name the same node, the work copy, and not two copies that
    // could drift apart.
    EXPECT_EQ(OnlEdit::coreCurrentMethod(), editor->currentMethod());
    // The work tree holds just the copy of the current method. A count above 1 after a switch
    // would mean that the copy of the method left behind was not removed.
    EXPECT_EQ(editor->workTree()->rootChildCount(), 1);
}

TEST_F(OnlEditor, APoolFileLoadsAndASwitchWritesBackOnlyAChangedCopy)
{
    load(writePool({"IV", "Ramp", "Steps"}));
    ASSERT_EQ(Rows(editor->model()), (QStringList{"IV", "Ramp", "Steps"}));
    EXPECT_FALSE(editor->poolModified());
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Analysis Editor: 1"));

    // An unchanged copy is dropped.
    posted.clear();
    select(1);
    // The number is that of the method being left, counted from 1, not of the one chosen: leaving
    // row 0 posts 1 whichever row is selected next.
    EXPECT_EQ(posted, QList<QByteArray>{"OnlEdit_CoreSwitchMethod 1"});
    EXPECT_EQ(editor->workTree()->rootChildCount(), 1);
    EXPECT_EQ(OnlTree::labelText(Onl::methodRec(editor->currentMethod())->name), QByteArray("Ramp"));
    EXPECT_FALSE(editor->poolModified());

    // A function setting edited in the copy reaches the pool and is offered for saving.
    Onl::functionRec(Tree::childNode(editor->currentMethod(), 1))->leftCursor = 0.25;
    // Leaving "Ramp" is what triggers the write-back. It is row 1 in the model and therefore child
    // 2 of the pool, where the 0.25 has to turn up.
    select(2);
    EXPECT_DOUBLE_EQ(Onl::functionRec(Tree::childNode(editor->pool()->rootChild(2), 1))->leftCursor, 0.25);
    EXPECT_TRUE(editor->poolModified());
    EXPECT_EQ(editor->workTree()->rootChildCount(), 1);
}

TEST_F(OnlEditor, ChoosingAMethodKeepsWhatItsGraphsPlot)
{
    // Each method's graph 1 plots function 1 against function 2; the entry rows' lists follow
    // the function rows rebuilt for the method chosen, and must not write into its graphs.
    load(writePool({"First", "Second"}));
    // The current method is a copy taken when the pool was loaded, so changing only the two pool
    // methods would leave that copy with its old entries. All three are set alike.
    for (TreeNode m : {editor->pool()->rootChild(1), editor->pool()->rootChild(2), editor->currentMethod()}) {
        Onl::MethodGraph& g = Onl::methodRec(m)->graphs[0];
        g.enabled = true;
        g.entries[0].active = true;
        // Functions are numbered from 1 in the record and from 0 in the entry row's list, so
        // function 2 has to appear as row 1 in the xRow check below.
        g.entries[0].xFunction = 2;
        g.entries[0].yFunction = 1;
    }
    // Going to the second method, back and there again makes each copy pass through a write-back
    // and be shown once more, so a value that a rebuilt list wrote into a graph would show up.
    for (int row : {1, 0, 1}) {
        select(row);
        const Onl::GraphEntry& e = Onl::methodRec(editor->currentMethod())->graphs[0].entries[0];
        EXPECT_EQ(e.xFunction, 2) << row;
        EXPECT_EQ(e.yFunction, 1) << row;
        EXPECT_EQ(editor->entry(0)->xRow(), 1) << row;
    }
}

TEST_F(OnlEditor, AFailedLoadKeepsThePoolAndItsPath)
{
    const QString good = writePool({"IV", "Ramp"});
    load(good);
    // A file without methods, and one that is no pool file at all.
    OnlTree empty("Empty");
    // A root and nothing below it: the file is a well-formed tree that can be saved, but it has no
    // method to select.
    empty.newNode(nullptr);
    const QString none = dir.path() + "/none.onl";
    ASSERT_TRUE(empty.save(none));
    empty.closeFile();
    QFile junk(dir.path() + "/junk.onl");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(400, 'x'));
    junk.close();
    for (const QString& bad : {none, junk.fileName()}) {
        // Each round starts again from the good pool, so the second bad file is not judged by
        // whatever the first one left behind.
        Settings::SetPath(Settings::PathKey::OnlPool, good);
        editor->coreLoad("OnlEdit_CoreLoad");   // as openFile leaves it: the chosen path pending
        Settings::SetPath(Settings::PathKey::OnlPool, bad);
        editor->coreLoad("OnlEdit_CoreLoad");
        // The GUI's queued work runs only now, after both loads. The pool and the item model are
        // checked separately, since one could keep the good methods while the other lost them.
        QCoreApplication::processEvents();
        EXPECT_EQ(PoolNames(editor->pool()), (QStringList{"IV", "Ramp"})) << bad.toStdString();
        EXPECT_EQ(Rows(editor->model()), (QStringList{"IV", "Ramp"})) << bad.toStdString();
    }
}

// The model tester's complaints, collected while it watches.
QStringList gModelFaults;
// Qt takes a plain function as message handler, hence the global list, which each test has to
// clear first. The model tester marks a broken rule with "FAIL!"; all other messages are dropped
// while this handler is installed.
void CollectModelFaults(QtMsgType, const QMessageLogContext&, const QString& text)
{
    if (text.contains(QLatin1String("FAIL!")))
        gModelFaults << text;
}

TEST_F(OnlEditor, MethodsAreAddedDuplicatedAndDeleted)
{
    gModelFaults.clear();
    const QtMessageHandler previous = qInstallMessageHandler(&CollectModelFaults);
    // In Warning mode a violation is only logged, so the test runs on and can show all complaints
    // together at its end. The tester is attached before the load, so it also watches the model
    // being rebuilt.
    auto tester = std::make_unique<QAbstractItemModelTester>(editor->model(),
                                                             QAbstractItemModelTester::FailureReportingMode::Warning);
    load(writePool({"New Method", "Mean"}));
    posted.clear();
    editor->addMethod();
    // The order matters: the copy of method 1 is handed back before the pool grows. With two
    // methods present the new one becomes number 3.
    EXPECT_EQ(posted, (QList<QByteArray>{"OnlEdit_CoreSwitchMethod 1", "OnlEdit_CoreAddMethod 3"}));
    editor->addMethod();
    // "New Method" is already taken, so a number is appended, and the second addition moves on
    // from 1 to 2.
    EXPECT_EQ(PoolNames(editor->pool()), (QStringList{"New Method", "Mean", "New Method1", "New Method2"}));
    EXPECT_EQ(Rows(editor->model()), PoolNames(editor->pool()));
    EXPECT_EQ(functions(), QStringList{"Mean_1"});
    EXPECT_EQ(editor->workTree()->rootChildCount(), 1);

    // Duplicating "Mean" with an item "MEAN1" gives Mean2 (items compare without case).
    editor->model()->item(3)->setText("MEAN1");
    select(1);
    editor->duplicateMethod();
    EXPECT_EQ(Rows(editor->model()).last(), QStringLiteral("Mean2"));
    EXPECT_EQ(PoolNames(editor->pool()).last(), QStringLiteral("Mean2"));
    EXPECT_EQ(functions(), (QStringList{"Mean_1", "Maximum_1"}));

    // Deleting the first row selects the next method, whose copy is the pool's.
    select(0);
    // Row 0 is deleted while selected, so the method behind it moves up to row 0 and has to become
    // current, with a fresh copy in the work tree.
    editor->delMethod();
    EXPECT_EQ(PoolNames(editor->pool()), (QStringList{"Mean", "New Method1", "New Method2", "Mean2"}));
    EXPECT_EQ(Rows(editor->model()), (QStringList{"Mean", "New Method1", "MEAN1", "Mean2"}));
    EXPECT_EQ(OnlTree::labelText(Onl::methodRec(editor->currentMethod())->name), QByteArray("Mean"));
    EXPECT_EQ(editor->workTree()->rootChildCount(), 1);

    // The last method stays.
    while (editor->model()->rowCount() > 1)
        editor->delMethod();
    // With one row left this call must change nothing; the loop above ends only because each
    // earlier call takes away one row.
    editor->delMethod();
    EXPECT_EQ(editor->pool()->rootChildCount(), 1);
    EXPECT_EQ(editor->model()->rowCount(), 1);

    // 99 methods: adding and duplicating do nothing.
    QStringList many;
    for (int i = 0; i < 99; ++i)
        many << QStringLiteral("M%1").arg(i);
    // M0 to M98 fill the pool to its limit of 99, so neither the pool nor the item model may grow,
    // and the two must not come apart.
    load(writePool(many));
    editor->addMethod();
    editor->duplicateMethod();
    EXPECT_EQ(editor->pool()->rootChildCount(), 99);
    EXPECT_EQ(editor->model()->rowCount(), 99);
    // The tester goes before the previous handler returns, so nothing it reports bypasses the
    // list. The list is checked last, after normal message output is back.
    tester.reset();
    qInstallMessageHandler(previous);
    EXPECT_EQ(gModelFaults, QStringList()) << "the item model broke its contract";
}

// The data tree reports a new current node: in automatic stimulus control the method its
// series' sequence names is selected; in the other modes, for names the pool lacks and for a
// series without a sequence nothing changes.
TEST_F(OnlEditor, ANewNodeSelectsTheMethodOfItsSeriesSequence)
{
    load(writePool({"IV", "Ramp", "Steps"}));
    StimTree stimulus("Stim");
    ASSERT_TRUE(stimulus.makeDefault());
    // Static, so that the lambda below can read it without a capture. It is assigned in a separate
    // statement because a static initialiser would run only once per process and keep an old node
    // if the test were repeated.
    static TreeNode sequence;
    sequence = stimulus.lastSequence();
    // The links are shared by the whole process, so the replaced seriesSequence has to be put back
    // at the end of the test.
    const AnalysisStore::Links saved = AnalysisStore::links();
    AnalysisStore::links().seriesSequence = [](TreeNode) { return sequence; };
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write(QByteArray(256, '\0'));
    PulsTree pul("Pul", nullptr);
    ASSERT_TRUE(pul.newFile(&file));
    TreeNode series = PulsTree::NewSeries(PulsTree::LastGroup(), true);
    ASSERT_NE(series, nullptr);
    TreeNode sweep = PulsTree::NewSweep(series, 0);
    ASSERT_NE(sweep, nullptr);
    QSignalSpy changed(editor.get(), &OnlEdit::sigMethodChanged);

    // The first two rows show that a sweep and a series both lead to the sequence. Each of the
    // other six differs from the first row in one condition, and that alone has to keep "IV"
    // selected.
    struct Case {
        const char* sequenceMethod;
        int control;
        TreeNode node;
        bool withSequence;
        const char* selected;   // the current method afterwards, starting from "IV"
    } cases[] = {
        {"Steps", OnlEdit::AutomaticStimulusControl, sweep, true, "Steps"},
        {"Ramp", OnlEdit::AutomaticStimulusControl, series, true, "Ramp"},
        {"Steps", OnlEdit::UseSelectedMethod, sweep, true, "IV"},
        {"Steps", OnlEdit::NoAnalysis, sweep, true, "IV"},
        {"Missing", OnlEdit::AutomaticStimulusControl, sweep, true, "IV"},
        {"", OnlEdit::AutomaticStimulusControl, sweep, true, "IV"},
        {"Steps", OnlEdit::AutomaticStimulusControl, sweep, false, "IV"},
        {"Steps", OnlEdit::AutomaticStimulusControl, nullptr, true, "IV"},
    };
    for (const Case& c : cases) {
        // The automatic mode of the previous row is switched off before "IV" is selected again, so
        // that it cannot take part in restoring the starting state.
        editor->setOnlineControl(OnlEdit::UseSelectedMethod);
        select(0);
        ASSERT_EQ(OnlTree::labelText(Onl::methodRec(editor->currentMethod())->name), QByteArray("IV"));
        StimTree::setSequenceMethodName(stimulus.lastSequence(), c.sequenceMethod);
        sequence = c.withSequence ? stimulus.lastSequence() : nullptr;
        editor->setOnlineControl(c.control);
        // Cleared only now, because going back to "IV" may itself switch methods, which would be
        // counted as a change made by selectAutoMethod.
        changed.clear();
        posted.clear();
        editor->selectAutoMethod(c.node);
        const QByteArray expected(c.selected);
        EXPECT_EQ(OnlTree::labelText(Onl::methodRec(editor->currentMethod())->name), expected) << c.sequenceMethod;
        EXPECT_EQ(form().methList->currentIndex().data().toString(), QString::fromLatin1(expected));
        EXPECT_EQ(changed.count(), expected == "IV" ? 0 : 1) << c.sequenceMethod;
        // A switch away from "IV" hands its copy back to the pool.
        EXPECT_EQ(posted, expected == "IV" ? QList<QByteArray>() : QList<QByteArray>{"OnlEdit_CoreSwitchMethod 1"});
    }
    AnalysisStore::links() = saved;
}

// A drag in a list: the dropped copy is inserted, then the view removes the source row.
void Drag(QStandardItemModel* model, const QModelIndex& source, int to)
{
    // Parent and row are read before the drop, since inserting the copy can shift the source.
    const QModelIndex parent = source.parent();
    const int from = source.row();
    std::unique_ptr<QMimeData> data(model->mimeData({source}));
    ASSERT_TRUE(model->dropMimeData(data.get(), Qt::MoveAction, to, 0, parent));
    // A copy inserted at or above the source pushes it down by one. Dragging row 0 to 3 removes
    // row 0 and leaves the copy at row 2; dragging row 2 to 0 has to remove row 3.
    model->removeRow(from < to ? from : from + 1, parent);
}

TEST_F(OnlEditor, DragAndDropMovesMethodsAndFunctions)
{
    gModelFaults.clear();
    const QtMessageHandler previous = qInstallMessageHandler(&CollectModelFaults);
    auto tester = std::make_unique<QAbstractItemModelTester>(editor->model(),
                                                             QAbstractItemModelTester::FailureReportingMode::Warning);
    load(writePool({"A", "B", "C"}));
    Drag(editor->model(), editor->model()->index(0, 0), 3);
    // The drop gives A, B, C, A for a moment, and removing row 0 leaves B, C, A. The pool has to
    // follow as one move, not as an added and a deleted method.
    EXPECT_EQ(Rows(editor->model()), (QStringList{"B", "C", "A"}));
    EXPECT_EQ(PoolNames(editor->pool()), (QStringList{"B", "C", "A"})) << QByteArrayList(posted).join("|").toStdString();
    EXPECT_EQ(OnlTree::labelText(Onl::methodRec(editor->currentMethod())->name), QByteArray("A"));

    // Function 1 of 3 moved to the end; the graphs follow their functions.
    editor->addFunction();
    // The node is kept across the drag: functions are reordered below the same work copy, so m and
    // rec still refer to the current method afterwards.
    TreeNode m = editor->currentMethod();
    Onl::MethodRec* rec = Onl::methodRec(m);
    rec->graphs[4].entries[0].xFunction = 1;
    rec->graphs[4].entries[0].yFunction = 3;
    const QModelIndex method = form().methList->currentIndex();
    Drag(editor->model(), editor->model()->index(0, 0, method), 3);
    EXPECT_EQ(functions(), (QStringList{"Maximum_1", "Mean_1", "Mean_1"}));
    EXPECT_EQ(OnlTree::functionName(Onl::functionRec(Tree::childNode(m, 1))->code), QByteArray("Maximum"));
    // Old functions 2, 3, 1 now stand at 1, 2, 3. The entry that plotted function 1 against 3
    // therefore has to name 3 and 2 to go on plotting the same data.
    EXPECT_EQ(rec->graphs[4].entries[0].xFunction, 3);
    EXPECT_EQ(rec->graphs[4].entries[0].yFunction, 2);
    // Each item carries a pointer to its function's record. After the move, row r must point to
    // the record of child r + 1, or an edit in the form would reach another function.
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(OnlModel::functionFromVariant(editor->model()->index(r, 0, method).data(Onl::kFunctionRole)),
                  Onl::functionRec(Tree::childNode(m, r + 1)));
    EXPECT_TRUE(editor->poolModified());
    tester.reset();
    qInstallMessageHandler(previous);
    EXPECT_EQ(gModelFaults, QStringList()) << "the item model broke its contract";
}

TEST_F(OnlEditor, ItemTextsNameOperandsTracesAndEquations)
{
    OnlTree tree("Texts");
    TreeNode m = tree.newNode(tree.newNode(nullptr));
    // Trace slots 33 and 34 appear as B1 and B2, that is, the slot less 32, while slot 2 stays a
    // plain 2. Equation and Constant show no trace at all.
    struct Case {
        int code, a, b, trace;
        const char* label;
        const char* text;
    } cases[] = {
        {10, 1, 1, 2, "", "Mean_2"},      {10, 1, 1, 33, "", "Mean_B1"}, {32, 3, 1, 1, "", "A3 / B1"},
        {35, 1, 4, 1, "", "SQR( A4 )"},   {36, 1, 7, 1, "", "1 / A7"},   {27, 1, 1, 1, "", "Equation"},
        {10, 1, 1, 2, "Peak", "Peak"},    {28, 1, 1, 1, "", "Constant"},
        // The catalogue's traits: the solutions read a Y trace, a user function does not.
        {62, 1, 1, 3, "", "Internal Solution_3"}, {63, 1, 1, 34, "", "External Solution_B2"},
        {108, 1, 1, 2, "", "User Parameter 3"},
        {69, 1, 1, 2, "", "Unknown Function Type: 69"},
    };
    for (const Case& c : cases) {
        TreeNode f = AddFunction(tree, m, c.code, c.label);
        Onl::functionRec(f)->leftOperand = int16_t(c.a);
        Onl::functionRec(f)->rightOperand = int16_t(c.b);
        Onl::functionRec(f)->traceSlot = int16_t(c.trace);
        EXPECT_EQ(OnlEdit::functionItemText(f), QString::fromLatin1(c.text)) << c.code;
    }
    // A code beyond the catalogue, as a damaged or newer file may carry, gets the catalogue's name.
    TreeNode unknown = AddFunction(tree, m, 10);
    // The code is overwritten in the finished record, so newFunction sees only the valid 10, and
    // the bad value arrives the way it would from a file.
    Onl::functionRec(unknown)->code = 200;
    EXPECT_EQ(OnlEdit::functionItemText(unknown), QStringLiteral("invalid function index. Please contact YELM."));
    EXPECT_EQ(OnlEdit::functionItemText(nullptr), QString());
}

TEST_F(OnlEditor, DeletingAndMovingFunctionsRenumberTheirReferences)
{
    OnlTree tree("Refs");
    TreeNode m = tree.newNode(tree.newNode(nullptr));
    for (int i = 0; i < 4; ++i)
        AddFunction(tree, m, 10);
    // Looks the function up by position at each call, so after the removal below f(2) is the
    // former function 3 and f(3) the former 4.
    auto f = [m](int i) { return Onl::functionRec(Tree::childNode(m, i)); };
    Onl::MethodRec* rec = Onl::methodRec(m);
    // Function 3 copies the cursors of 4, function 4 adjusts to 2; graph 5 plots 4 against 2.
    f(3)->cursorSource = 4;
    f(4)->cursorAnchor = 2;
    // The first two values are the X and the Y function. Entry 1 uses the function about to be
    // deleted as its X; entry 2 uses only functions that remain, one below and one above the
    // deleted number.
    rec->graphs[5].entries[1] = Onl::GraphEntry{2, 4, 5, 0, 37, 5, true, true, true};
    rec->graphs[5].entries[2] = Onl::GraphEntry{1, 3, 5, 0, 37, 5, true, true, true};
    TreeNode second = Tree::childNode(m, 2);
    // The node leaves the tree first and the references are adjusted afterwards, so
    // renumberAfterDelete works on the remaining children, already in their new places.
    tree.removeNode(second);
    OnlEdit::renumberAfterDelete(m, 2);
    // Numbers above the deleted 2 drop by one, so 4 becomes 3. A reference to the deleted function
    // itself becomes 0, which names no function, and numbers below it stay.
    EXPECT_EQ(f(2)->cursorSource, 3);
    EXPECT_EQ(f(3)->cursorAnchor, 0);
    EXPECT_FALSE(rec->graphs[5].entries[1].active) << "an entry of the deleted function is switched off";
    EXPECT_EQ(rec->graphs[5].entries[2].yFunction, 2);
    EXPECT_EQ(rec->graphs[5].entries[2].xFunction, 1);

    // Function 1 of 3 moved to the end: 1 -> 3, 2 -> 1, 3 -> 2, everywhere.
    f(1)->cursorSource = 2;
    f(2)->cursorAnchor = 3;
    f(3)->cursorSource = 1;
    rec->graphs[11].entries[3] = Onl::GraphEntry{1, 2, 5, 0, 37, 5, true, true, true};
    rec->graphs[0].entries[0] = Onl::GraphEntry{3, 3, 5, 0, 37, 5, true, true, true};
    // The list gives the old numbers in their new order: old 2 stands first, old 3 second, old 1
    // last. Only the references are rewritten here; the nodes stay where they are, so f(1) is the
    // same record before and after.
    OnlEdit::renumberAfterMove(m, {2, 3, 1});
    EXPECT_EQ(f(1)->cursorSource, 1);
    EXPECT_EQ(f(2)->cursorAnchor, 2);
    EXPECT_EQ(f(3)->cursorSource, 3);
    // X 1 becomes 3 and Y 2 becomes 1. Each number is mapped once from its old value; renumbering
    // in successive passes could turn 2 into 1 and then that 1 into 3.
    EXPECT_EQ(rec->graphs[11].entries[3].xFunction, 3);
    EXPECT_EQ(rec->graphs[11].entries[3].yFunction, 1);
    EXPECT_EQ(rec->graphs[0].entries[0].xFunction, 2);
}

TEST_F(OnlEditor, FunctionsAreAddedAndDeletedInTheWorkCopy)
{
    load(writePool({"IV"}));
    editor->addFunction();
    EXPECT_EQ(functions(), (QStringList{"Mean_1", "Maximum_1", "Mean_1"}));
    EXPECT_EQ(Tree::childCount(editor->currentMethod()), 3);
    EXPECT_EQ(Tree::childCount(editor->pool()->rootChild(1)), 2) << "the pool changes only by write-back";
    form().funcList->setCurrentIndex(editor->model()->index(0, 0, form().methList->currentIndex()));
    editor->delFunction();
    EXPECT_EQ(functions(), (QStringList{"Maximum_1", "Mean_1"}));
    // Of the two calls, the first goes from two functions to one and the second has to be refused.
    editor->delFunction();
    editor->delFunction();
    EXPECT_EQ(functions().size(), 1) << "the last function stays";
    // Writes the copy back without a method switch, so the pool's count drops from 2 to 1 while
    // the same method stays current.
    editor->saveMethod();
    EXPECT_EQ(Tree::childCount(editor->pool()->rootChild(1)), 1);
    EXPECT_TRUE(editor->poolModified());
}

TEST_F(OnlEditor, TheFormIsDressedOnce)
{
    OnlEditForm& f = form();
    QStringList rows;
    // The layout may also hold items that are not entry rows, such as spacers, whose widget is
    // null. The cast skips them, so only the number and order of the rows count.
    for (int i = 0; i < f.grEntriesLayout->count(); ++i)
        if (auto* e = qobject_cast<OnlEntry*>(f.grEntriesLayout->itemAt(i)->widget()))
            rows << e->title();
    EXPECT_EQ(rows, (QStringList{"Graph Entry 1", "Graph Entry 2", "Graph Entry 3", "Graph Entry 4"}));
    EXPECT_EQ(f.graphList->count(), 12);
    EXPECT_EQ(f.graphList->item(11)->text(), QStringLiteral("Graph_12"));
    EXPECT_EQ(f.grHeader->maxLength(), 31);
    EXPECT_EQ(f.methName->maxLength(), 32);
    EXPECT_EQ(f.fnIdent->maxLength(), 32);
    EXPECT_EQ(f.equationEdit->maxLength(), 64);
    for (QSpinBox* s : {f.xSegOffs, f.ySegOffs})
        EXPECT_EQ(std::make_pair(s->minimum(), s->maximum()), std::make_pair(-100, 100));
    // The operands name functions of the shown method: its only function here.
    for (QSpinBox* s : {f.leftOp, f.rightOp})
        EXPECT_EQ(std::make_pair(s->minimum(), s->maximum()), std::make_pair(1, 1));
    EXPECT_FALSE(f.grAxis->isChecked());
    EXPECT_FALSE(f.OnlEdit_Wrap->isEnabled());
    EXPECT_EQ(f.OnlEdit_OnlineControl->count(), 3);
    // The list index is compared with the mode's value itself, so the entries must stand in the
    // order of the enum.
    EXPECT_EQ(f.OnlEdit_OnlineControl->currentIndex(), int(OnlEdit::AutomaticStimulusControl));
    EXPECT_EQ(f.fnIdent->placeholderText(), QStringLiteral("Function Name"));
    EXPECT_EQ(f.OnlEdit_LBound->value(), 0.0);
    EXPECT_EQ(f.OnlEdit_RBound->value(), 1.0);
    // A second binding adds nothing.
    editor->initGUI();
    EXPECT_EQ(f.graphList->count(), 12);
    EXPECT_EQ(f.OnlEdit_OnlineControl->count(), 3);
}

TEST_F(OnlEditor, EntryRowsReportOnlyRealChoices)
{
    load(writePool({"IV"}));
    // The rows of a graph that is not shown take no input.
    form().grAxis->setChecked(true);
    OnlEntry* row = editor->entry(0);
    ASSERT_NE(row, nullptr);
    // The row on its own: the editor's handlers of its signals are taken off.
    QObject::disconnect(row, nullptr, editor.get(), nullptr);
    QSignalSpy axis(row, &OnlEntry::sigChangeAxis);
    row->setChecked(true);
    // The sync calls set the lists without reporting a choice, as needed when the form is filled
    // from a record. X now stands on row 1 and Y on row 0.
    row->syncXIndex(1);
    row->syncYIndex(0);
    EXPECT_EQ(axis.count(), 0);
    row->setYIndex(1);
    EXPECT_EQ(axis.count(), 1);
    row->setYIndex(1);
    EXPECT_EQ(axis.count(), 1) << "the same row again changes no text";
    // Row 1 is the second function, "Maximum". Y got there by the reported choice and X by the
    // silent one, and both lead to the function record.
    EXPECT_EQ(OnlTree::functionName(Onl::functionRec(row->yFunction())->code), QByteArray("Maximum"));
    EXPECT_EQ(OnlTree::functionName(Onl::functionRec(row->xFunction())->code), QByteArray("Maximum"));
    // The swatch's click is the row's request for its marker dialog (which the editor's swatch
    // test opens).
    QSignalSpy clicked(row, &OnlEntry::sigEditMarker);
    // Only a release is sent, with no press before it, so the swatch has to answer to the release
    // alone.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), Qt::RightButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(row->mark, &release);
    EXPECT_EQ(clicked.count(), 1);
    row->setInvalid(true);
    EXPECT_FALSE(row->warnIcon->isHidden());
    EXPECT_EQ(row->toolTip(), QStringLiteral("This combination of X fn and Y fn is invalid !"));
    row->setChecked(false);
    EXPECT_TRUE(row->mark->isHidden());
    EXPECT_FALSE(row->warnIcon->isHidden()) << "unchecking leaves the warning icon";
    // The same call as before now hides the icon, since the row is unchecked: the warning depends
    // on the checked state as well as on the argument, and is worked out only when setInvalid is
    // called.
    row->setInvalid(true);
    EXPECT_TRUE(row->warnIcon->isHidden());
    EXPECT_EQ(row->toolTip(), QStringLiteral("Modify Entry Properties (Color, Marker, ...)"));
    // An invalid root index leaves the row without a method, so there is no function to return and
    // the result is null.
    row->setRootModelIndex(QModelIndex());
    EXPECT_EQ(row->xFunction(), nullptr);
}

// ---- graphs ----

TEST_F(OnlEditor, ANewMethodHasTheGraphDefaults)
{
    editor->addMethod();
    const Onl::MethodRec* m = Onl::methodRec(editor->currentMethod());
    // The colour depends on the entry's position; the marker's size and kind are the same for all
    // four.
    const int colours[4] = {37, 42, 45, 50};
    for (const Onl::MethodGraph& g : m->graphs) {
        EXPECT_FALSE(g.enabled);
        for (const Onl::GraphAxis* a : {&g.x, &g.y}) {
            EXPECT_EQ(a->min, 0.0);
            EXPECT_EQ(a->max, 1.0);
            EXPECT_TRUE(a->autoRange);
            EXPECT_TRUE(a->showGrid);
            EXPECT_FALSE(a->showZero);
            EXPECT_TRUE(a->hasLabel);
        }
        for (int e = 0; e < 4; ++e) {
            // Function 1 exists in each new method, which starts with a single function, so the
            // default entries name a valid function from the outset.
            EXPECT_EQ(g.entries[e].xFunction, 1);
            EXPECT_EQ(g.entries[e].yFunction, 1);
            EXPECT_EQ(g.entries[e].markerSize, 5);
            EXPECT_EQ(g.entries[e].markerKind, 5);
            EXPECT_EQ(g.entries[e].markerColour, colours[e]);
            EXPECT_TRUE(g.entries[e].connect);
            EXPECT_TRUE(g.entries[e].sameColour);
        }
    }
}

TEST_F(OnlEditor, AGraphShowsItsWrapPageAndRefusesASecondViewport)
{
    Onl::MethodGraph& g = Onl::methodRec(editor->currentMethod())->graphs[3];
    g.wrapMode = 1;
    g.x.autoRange = false;
    g.x.min = 0;
    g.x.max = 10;
    g.x.curMin = 2;
    g.x.curMax = 5;
    Viewport view(nullptr, 3, false);
    graphs->addGraph(&view);
    ASSERT_NE(OnlGraph::coreGraph(3), nullptr);
    OnlGraphState* r = OnlGraph::graphRecord(3);
    ASSERT_NE(r, nullptr);
    r->page = 3;
    // With wrapping on, a page is as wide as the X range, here 10, so page 3 runs from 0 + 3 * 10
    // = 30 to 40. The current range of 2 to 5 plays no part.
    graphs->initRange(3, true);
    EXPECT_EQ(r->xMin, 30.0);
    EXPECT_EQ(r->xMax, 40.0);
    r->page = 0;
    graphs->initRange(3, false);
    EXPECT_EQ(r->xMin, 2.0);
    EXPECT_EQ(r->xMax, 5.0);
    // Without wrapping the page number is ignored: page 3 still shows the current range from 2.
    g.wrapMode = 0;
    r->page = 3;
    graphs->initRange(3, false);
    EXPECT_EQ(r->xMin, 2.0);

    Graph* first = OnlGraph::coreGraph(3);
    Viewport again(nullptr, 3, false);
    graphs->addGraph(&again);
    EXPECT_EQ(OnlGraph::coreGraph(3), first);

    // Zooming with an automatic X and a manual Y axis changes only Y.
    g.y.autoRange = false;
    QSignalSpy sync(graphs.get(), &OnlGraph::sigSyncEdit);
    g.x.autoRange = true;
    // The arguments are X minimum, Y minimum, X maximum and Y maximum. X ranges automatically and
    // keeps its 0, while Y takes -2 to 8, and the editor is told once.
    graphs->newRange(worldRange(-1, -2, 7, 8), 3);
    EXPECT_EQ(g.x.min, 0.0);
    EXPECT_EQ(g.y.min, -2.0);
    EXPECT_EQ(g.y.max, 8.0);
    EXPECT_EQ(sync.count(), 1);
    // The viewport is a local and is destroyed before the fixture's graph manager, so the graph is
    // taken off while its viewport still exists.
    graphs->remGraph(3);
    EXPECT_EQ(OnlGraph::coreGraph(3), nullptr);
}

TEST_F(OnlEditor, CoreFunctionsCheckTheirGraphs)
{
    // The store is shared between tests, so all twelve graphs are emptied first; -1 in last and
    // max stands for a graph without rows.
    for (int g = 0; g < 12; ++g)
        AnalysisStore::Graph(g).last = AnalysisStore::Graph(g).max = -1;
    // An index of -1 asks whether any graph is in use, and so turns true once graph 4 is
    // restarted, while -2 is out of range and simply gives false.
    EXPECT_FALSE(OnlGraph::coreGraphUsed(-2));
    EXPECT_FALSE(OnlGraph::coreGraphUsed(-1));
    EXPECT_TRUE(OnlGraph::coreAllEmpty());
    EXPECT_EQ(OnlGraph::coreLastRow(12), 0);
    EXPECT_EQ(OnlGraph::graphRecord(12), nullptr);
    OnlGraph::coreRestart(4);
    EXPECT_TRUE(OnlGraph::coreGraphUsed(4));
    EXPECT_TRUE(OnlGraph::coreGraphUsed(-1));
    // A restarted graph has its last row at 0, the same answer an index out of range gets, so
    // coreLastRow alone does not tell the two apart; coreGraphUsed does.
    EXPECT_EQ(OnlGraph::coreLastRow(4), 0);
    OnlGraph::coreRestart(12);   // ignored
    graphs->wipe(12);            // ignored
    editor->layoutClear(12);     // ignored

    // The static functions have to cope with the manager being gone. Both queries then answer
    // false, so a false from coreAllEmpty does not prove that a graph holds data.
    graphs.reset();
    EXPECT_EQ(OnlGraph::graphRecord(0), nullptr);
    EXPECT_FALSE(OnlGraph::coreGraphUsed(4));
    EXPECT_FALSE(OnlGraph::coreAllEmpty());
}

TEST_F(OnlEditor, TheSecondLayoutsWipeLeavesTheFirstAndTheIndex)
{
    // Bit 0 of the first mask puts graph 0 in layout 1 and bit 1 of the second puts graph 1 in
    // layout 2. Graph 2 is in neither, so the three graphs filled below cover each case.
    editor->processEvent("", 0, 0, true, 0x0001, 0x0002);
    for (int g = 0; g < 3; ++g)
        AnalysisStore::Graph(g).last = AnalysisStore::Graph(g).max = 4;
    AnalysisStore::SetAnalysisIndex(9);
    actions->actionOf("Analysis2_Wipe")->forceTrigger();
    EXPECT_EQ(AnalysisStore::Graph(0).last, 4);
    EXPECT_EQ(AnalysisStore::Graph(1).last, -1);
    EXPECT_EQ(AnalysisStore::Graph(2).last, 4);
    EXPECT_EQ(AnalysisStore::AnalysisIndex(), 9);
    // The editor's own wipe clears graph 0, which the second layout's wipe spared, and also sets
    // the analysis index back from 9 to 0.
    actions->actionOf("OnlEdit_Wipe")->forceTrigger();
    EXPECT_EQ(AnalysisStore::Graph(0).last, -1);
    EXPECT_EQ(AnalysisStore::AnalysisIndex(), 0);
}

}  // namespace
