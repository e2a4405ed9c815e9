// The analysis editor's Graphs and Layout pages with the two Graph Layout windows: the editor
// and both windows are registered with one command pool, so that each layout's two check
// strips are one control, as in the program. Core events run at once, in posting order.
#include "analysis/GraphLayoutWindow.h"
#include "analysis/OnlEdit.h"
#include "analysis/OnlEditForm.h"
#include "analysis/OnlEntry.h"
#include "analysis/OnlGraph.h"

#include "acquisition/AnalysisStore.h"
#include "app/ActionPool.h"
#include "app/ListBox.h"
#include "app/MultiCheck.h"
#include "graphics/GraphPane.h"
#include "graphics/Viewport.h"
#include "graphics/DataItem.h"
#include "graphics/Graph.h"
#include "graphics/TraceColor.h"
#include "settings/Settings.h"
#include "trees/OnlPool.h"
#include "trees/OnlRecords.h"
#include "trees/OnlTree.h"

#include <QtCore/QBuffer>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtGui/QStandardItem>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QApplication>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// The settings window and the marker dialog run modally: the next one is cancelled once shown.
void RejectNextDialog()
{
    // The modal dialog opens only after this function has returned and runs its own event loop, so
    // a repeating timer looks for it every 5 ms. Call this before the step that opens the dialog,
    // and once for each dialog: the timer goes on polling until it has rejected one.
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer] {
        // With no modal widget up, the cast gives null and the next tick tries again.
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            d->reject();
            // The lambda runs inside the timer's own signal, so the timer is released later, from
            // the event loop, and not here.
            timer->deleteLater();
        }
    });
    timer->start();
}

// The path stands outside the fixture because SettingsFile is a plain function and cannot reach
// the fixture's members.
QString gSettingsFile;
QString SettingsFile() { return gSettingsFile; }

// Each test has its own temporary directory, so settings pass from one start() to the next within
// a test but not between tests. A test drives the widgets, then compares the editor, the windows,
// the work tree and the pool.
class GraphLayouts : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        gSettingsFile = dir.path() + "/settings.ini";
        CoreDialog::setSettingsFileOf(&SettingsFile);
        Settings::SetPath(Settings::PathKey::OnlPool, QString());
        start();
    }
    void TearDown() override
    {
        // The windows write their settings in stop(), so the settings path may be taken away only
        // after it.
        stop();
        CoreDialog::setSettingsFileOf(nullptr);
        Settings::SetPath(Settings::PathKey::OnlPool, QString());
    }
    // One program life: the pool, the editor with its graphs and both windows, as the program
    // makes them when the windows become ready.
    void start()
    {
        // The table is a header line followed by one indented key per line. It must be complete
        // before the buffer over it is opened, and it must outlive the read.
        QByteArray table = ";FUNCTIONS, v3  test\n";
        for (const char* key :
             {"OnlEdit_OnlineControl", "Analysis1_Wipe", "Analysis2_Wipe", "Analysis1_Setup", "Analysis2_Setup",
              "OnlEdit_GrLayout1", "OnlEdit_GrLayout2", "OnlEdit_CoreUpdateRoot", "OnlEdit_CoreSaveMethod"})
            table += QByteArray("      ") + key + "\n";
        QBuffer buffer(&table);
        buffer.open(QIODevice::ReadOnly);
        actions.reset(new ActionPool);
        ASSERT_TRUE(actions->readFunctions(buffer));
        // The windows, the editor and the graphs are built on raw pointers to the pool, and the
        // graphs on the editor too, which fixes this order and the one in stop().
        layout1.reset(new GraphLayoutWindow(actions.get(), 1));
        layout2.reset(new GraphLayoutWindow(actions.get(), 2));
        editor.reset(new OnlEdit(actions.get()));
        graphs.reset(new OnlGraph(actions.get(), editor.get()));
        // The casts give the braced list one element type; the mixed pointer classes would not
        // deduce one.
        for (QWidget* w : {static_cast<QWidget*>(layout1.get()), static_cast<QWidget*>(layout2.get()),
                           static_cast<QWidget*>(editor.get())})
            actions->registerDialog(w);
        actions->primePool(false);
        for (GraphLayoutWindow* w : {layout1.get(),
                                     layout2.get()}) {
            // Both windows get every sync signal. Each acts only on its own name, "Analysis1" or
            // "Analysis2", so no filter is needed here.
            QObject::connect(editor.get(), &OnlEdit::sigLayoutSync, w, &GraphLayoutWindow::syncLayout);
            QObject::connect(w->pane(), &GraphPane::sigAddGraph, graphs.get(), &OnlGraph::addGraph);
            QObject::connect(w, &GraphLayoutWindow::sigTouch, editor.get(), &OnlEdit::selectGraph);
            QObject::connect(w, &GraphLayoutWindow::sigCntxt, editor.get(), &OnlEdit::addCntxt);
        }
        // Each event goes into two lists: posted stays for the test to examine, while queued is
        // emptied as soon as the core part has run. The lambda captures the fixture, and the
        // connection ends when stop() destroys the pool.
        QObject::connect(actions.get(), &ActionPool::sigPostEvent, [this](const QByteArray& text) {
            posted << text;
            queued << text;
            if (runCore)
                runQueued();
        });
        for (GraphLayoutWindow* w : {layout1.get(),
                                     layout2.get()}) {
            // This picks up what an earlier stop() wrote, before the GUI is set up; the tiling
            // test depends on it after its restart.
            w->readSettings();
            w->initGUI();
        }
        editor->initGUI();
        QCoreApplication::processEvents();   // the queued model build
        // Events posted during start-up are dropped, so that a test finds only those it caused
        // itself.
        posted.clear();
    }
    void stop()
    {
        // The windows must still exist when their settings are written. The null check lets stop()
        // run when start() gave up early and made no windows.
        for (GraphLayoutWindow* w : {layout1.get(),
                                     layout2.get()})
            if (w)
                w->writeSettings();
        // Users go before what they point to: the graphs before the editor, and the pool last.
        layout1.reset();
        layout2.reset();
        graphs.reset();
        editor.reset();
        actions.reset();
    }
    void runQueued()
    {
        // Only the root update is carried out; other queued events are discarded by the clear
        // below. Matching the start of the text allows arguments after the key.
        for (const QByteArray& text : queued)
            if (text.startsWith("OnlEdit_CoreUpdateRoot"))
                editor->coreUpdateRoot(text);
        queued.clear();
    }
    OnlEditForm& form() { return editor->form(); }
    // The record is the editor's own, not a copy. A test may write to it directly, but the widgets
    // follow only after updateGraphUi().
    Onl::MethodRec* method() { return Onl::methodRec(editor->currentMethod()); }
    // Graph g made current and switched on through "show Graph".
    void show(int g, bool on = true)
    {
        // The check box acts on the graph that is current in the list, so the row has to be set
        // first.
        form().graphList->setCurrentRow(g);
        form().grAxis->setChecked(on);
    }
    // A click on box `box` (1..12) of a window's graph selector.
    static void tick(GraphLayoutWindow* w, int box) { w->selector->widgets().at(box - 1)->click(); }
    // Functions of the given codes replace those of the current method; the lists follow.
    void setFunctions(const QVector<int>& codes)
    {
        TreeNode m = editor->currentMethod();
        // Children are numbered from 1 and the rest move up after a removal, so taking child 1
        // until none is left empties the method.
        while (Tree::childCount(m) > 0) {
            TreeNode f = Tree::childNode(m, 1);
            editor->workTree()->removeNode(f);
        }
        for (int code : codes)
            editor->workTree()->newFunction(m, code);
        // The method's item in the list model has one row per function. Child i becomes row i - 1,
        // the offset between the function numbers in an entry and the rows of its lists: with
        // codes {10, 8}, code 8 is function 2 in row 1.
        const QModelIndex current = form().methList->currentIndex();
        QStandardItem* item = editor->model()->itemFromIndex(current);
        item->removeRows(0, item->rowCount());
        for (int i = 1; i <= Tree::childCount(m); ++i) {
            auto* child = new QStandardItem(OnlEdit::functionItemText(Tree::childNode(m, i)));
            child->setData(QVariant::fromValue(Onl::functionRec(Tree::childNode(m, i))), Onl::kFunctionRole);
            item->appendRow(child);
        }
        // The four entry rows choose from the functions below this index, so they are pointed at
        // it again once its rows have been replaced.
        for (int e = 0; e < 4; ++e)
            editor->entry(e)->setRootModelIndex(current);
    }

    QTemporaryDir dir;
    QList<QByteArray> posted, queued;
    // While this is false, events only collect in queued until a test calls runQueued(), which
    // imitates a core that lags behind the editor.
    bool runCore = true;
    // The pool is declared before everything that points to it, so the fixture's own destruction
    // would also release it last.
    std::unique_ptr<ActionPool> actions;
    std::unique_ptr<GraphLayoutWindow> layout1;
    std::unique_ptr<GraphLayoutWindow> layout2;
    std::unique_ptr<OnlEdit> editor;
    std::unique_ptr<OnlGraph> graphs;
};

TEST_F(GraphLayouts, ShowingAGraphPutsItInTheFirstLayoutAndHidingItTakesItOut)
{
    show(2);
    EXPECT_TRUE(method()->graphs[2].enabled);
    EXPECT_EQ(editor->graphLayout(2), 1);
    // Bit g of a mask stands for graph g, so graph 2 gives 1 << 2 = 0x0004. The editor's strip,
    // the window's strip and the pane must all agree.
    EXPECT_EQ(form().OnlEdit_GrLayout1->value(), 0x0004);
    EXPECT_EQ(layout1->selector->value(), 0x0004);
    EXPECT_EQ(layout1->pane()->mask, 0x0004);
    EXPECT_EQ(layout2->pane()->mask, 0);
    // The core graph exists only while its graph is shown; after the hiding below, the same call
    // returns null.
    ASSERT_NE(OnlGraph::coreGraph(2), nullptr);
    EXPECT_EQ(form().graphList->item(2)->toolTip(), "Double-Click to Modify Graph");
    // The root's change reaches the pool through the core.
    EXPECT_TRUE(posted.contains("OnlEdit_CoreUpdateRoot"));
    EXPECT_EQ(Onl::onlRoot(editor->pool()->rootNode())->graphLayouts[2], 1);
    EXPECT_TRUE(editor->poolModified());

    // Graph 5 is shown before graph 2 is hidden, so that one used graph is left for the list to
    // move to.
    show(5);
    show(2, false);
    EXPECT_EQ(editor->graphLayout(2), 0);
    EXPECT_EQ(layout1->pane()->mask, 0x0020);
    EXPECT_EQ(OnlGraph::coreGraph(2), nullptr);
    EXPECT_EQ(form().graphList->item(2)->toolTip(), "Inactive Graph");
    EXPECT_EQ(form().graphList->item(2)->foreground().color(), QColor(Qt::gray));
    // The list goes to the first graph still used.
    EXPECT_EQ(form().graphList->currentRow(), 5);
    // With no graph in use the list falls back to its first row.
    show(5, false);
    EXPECT_EQ(form().graphList->currentRow(), 0);
}

TEST_F(GraphLayouts, TickingABoxMovesTheGraphBetweenLayouts)
{
    show(4);
    show(6);
    ASSERT_EQ(layout1->pane()->mask, 0x0050);
    // The layout is a single number per graph (0 none, 1 or 2), so entering the second layout
    // means leaving the first: 0x0050 becomes 0x0040 there and 0x0010 here.
    tick(layout2.get(), 5);
    EXPECT_EQ(editor->graphLayout(4), 2);
    EXPECT_EQ(form().OnlEdit_GrLayout1->value(), 0x0040);
    EXPECT_EQ(form().OnlEdit_GrLayout2->value(), 0x0010);
    EXPECT_EQ(layout1->pane()->mask, 0x0040);
    EXPECT_EQ(layout2->pane()->mask, 0x0010);
    // A change of the first strip leaves the graph that is in the second layout.
    tick(layout1.get(), 7);
    EXPECT_EQ(editor->graphLayout(6), 0);
    EXPECT_EQ(editor->graphLayout(4), 2);
    // The editor's strip is the same control as the window's.
    editor->form().OnlEdit_GrLayout2->widgets().at(4)->click();
    EXPECT_EQ(editor->graphLayout(4), 0);
    EXPECT_EQ(layout2->selector->value(), 0);
    EXPECT_EQ(layout2->pane()->mask, 0);
    EXPECT_EQ(Onl::onlRoot(editor->pool()->rootNode())->graphLayouts[4], 0);
}

TEST_F(GraphLayouts, SwappedGraphsAreSavedToThePool)
{
    show(0);
    show(4);
    tick(layout2.get(), 5);
    const Onl::OnlRootRec* pool = Onl::onlRoot(editor->pool()->rootNode());
    ASSERT_EQ(pool->graphLayouts[0], 1);
    ASSERT_EQ(pool->graphLayouts[4], 2);
    // Graph 1 to layout 2, then graph 5 to layout 1, before the core has taken the first
    // change: the work root then holds the pool's layout bytes in swapped places.
    runCore = false;
    posted.clear();
    // Entries 0 and 4 of the pool hold 1 and 2. The first tick makes the work root's 2 and 2, the
    // second 2 and 1: the same values in other places, which only a comparison position by
    // position can tell apart.
    tick(layout2.get(), 1);
    tick(layout1.get(), 5);
    EXPECT_EQ(posted.count("OnlEdit_CoreUpdateRoot"), 2);
    runQueued();
    runCore = true;
    // The pointer was taken before the swap and refers to the pool's own record, so these reads
    // show what the root update wrote there.
    EXPECT_EQ(pool->graphLayouts[0], 2);
    EXPECT_EQ(pool->graphLayouts[4], 1);
    EXPECT_EQ(std::memcmp(pool, editor->workTree()->rootNode(), sizeof(Onl::OnlRootRec)), 0);
    // A protocol's placement that changes nothing posts nothing.
    posted.clear();
    // The two masks repeat the state just reached, graph 4 in layout 1 and graph 0 in layout 2, so
    // the panes stay as they are and no root update may follow.
    editor->processEvent("", 0, 0, true, 0x0010, 0x0001);
    EXPECT_FALSE(posted.contains("OnlEdit_CoreUpdateRoot"));
    EXPECT_EQ(layout1->pane()->mask, 0x0010);
    EXPECT_EQ(layout2->pane()->mask, 0x0001);
}

TEST_F(GraphLayouts, TheWrapRuleFollowsTheFunctionsAndTheAxes)
{
    // Codes: 0 "Sweep Count", 1 "Time", 10 "Mean", 39 "Trace".
    setFunctions({0, 1, 10, 39});
    // The x and y values are function numbers counted from 1 in the order set above, not codes: 1
    // is "Sweep Count", 2 "Time", 3 "Mean" and 4 "Trace".
    struct Case {
        int x, y;
        uint8_t plot;
        bool xAuto, yAuto;
        bool wrapEnabled, overlaySweepsShown;
    } cases[] = {
        {2, 4, 0, false, false, false, true},   // "Trace" against "Time"
        {1, 3, 0, false, false, true, false},   // values, linear and fixed
        {1, 3, 1, false, false, false, false},  // a logarithmic X axis
        {1, 3, 0, true, false, false, false},   // automatic X
        {1, 3, 0, false, true, false, false},   // automatic Y
    };
    show(1);
    Onl::MethodGraph& g = method()->graphs[1];
    for (const Case& c : cases) {
        g.entries[0].active = true;
        g.entries[0].xFunction = int16_t(c.x);
        g.entries[0].yFunction = int16_t(c.y);
        g.x.plotKind = c.plot;
        g.x.autoRange = c.xAuto;
        g.y.autoRange = c.yAuto;
        // Wrap is switched on again for every case, so a case that forbids it must clear it itself
        // and cannot pass on the 0 left by the one before.
        g.wrapMode = 1;
        editor->updateGraphUi(1);
        SCOPED_TRACE(testing::Message() << "x " << c.x << " y " << c.y << " plot " << int(c.plot));
        EXPECT_EQ(form().OnlEdit_Wrap->isEnabled(), c.wrapEnabled);
        EXPECT_EQ(g.wrapMode, c.wrapEnabled ? 1 : 0);
        EXPECT_EQ(form().OnlEdit_Wrap->currentIndex(), c.wrapEnabled ? 1 : 0);
        // The test never shows the editor, so isVisible() would be false throughout; isVisibleTo()
        // asks whether the box would appear along with its parent.
        EXPECT_EQ(form().grOvrlSweep->isVisibleTo(form().grAxis), c.overlaySweepsShown);
    }
    // A choice in the row's list changes the entry and runs the rule again.
    g.x.autoRange = g.y.autoRange = false;
    // The last case left Y automatic. With both ranges fixed again and function 3 against function
    // 1, the rule allows wrapping, which gives the next step something to switch off.
    editor->updateGraphUi(1);
    ASSERT_TRUE(form().OnlEdit_Wrap->isEnabled());
    // List rows count from 0, so row 3 is function 4, "Trace". Plotted against "Sweep Count" it
    // also brings up the row's warning icon.
    editor->entry(0)->setYIndex(3);
    EXPECT_EQ(g.entries[0].yFunction, 4);
    EXPECT_FALSE(form().OnlEdit_Wrap->isEnabled());
    EXPECT_TRUE(editor->entry(0)->warnIcon->isVisibleTo(editor->entry(0)));
}

TEST_F(GraphLayouts, OverlayAndOverlaySweepsAreCoupled)
{
    show(0);
    Onl::MethodGraph& g = method()->graphs[0];
    // The coupling keeps one rule: "Overlay" is never on without "Ovrl. Sweeps". Switching the
    // first on pulls the second along, and switching the second off drops the first.
    form().grOverlay->setChecked(true);
    EXPECT_TRUE(g.overlay);
    EXPECT_TRUE(form().grOvrlSweep->isChecked());
    EXPECT_TRUE(g.overlaySweeps);
    form().grOvrlSweep->setChecked(false);
    EXPECT_FALSE(g.overlaySweeps);
    EXPECT_FALSE(form().grOverlay->isChecked());
    EXPECT_FALSE(g.overlay);
    // Checking "Ovrl. Sweeps" alone leaves "Overlay".
    form().grOvrlSweep->setChecked(true);
    EXPECT_FALSE(g.overlay);
}

TEST_F(GraphLayouts, TheSharedXAxisStaysInItsLayout)
{
    for (int g : {0, 1, 2})
        show(g);
    // Box 3 moves graph 2 to the second layout, leaving graphs 0 and 1 together in the first.
    // Graph 2 is then the control that must keep its own range.
    tick(layout2.get(), 3);
    Onl::MethodRec* m = method();
    m->graphs[0].x.min = -7;
    m->graphs[0].x.max = 9;
    m->graphs[0].x.autoRange = false;
    form().graphList->setCurrentRow(0);
    // Checking the box copies the current graph's X range to the others in its layout, so graph 1
    // takes -7 to 9 with automatic range off. The flag is kept per layout, hence sharedX1 alone.
    form().grShareX->setChecked(true);
    EXPECT_TRUE(m->sharedX1);
    EXPECT_FALSE(m->sharedX2);
    EXPECT_EQ(m->graphs[1].x.min, -7.0);
    EXPECT_EQ(m->graphs[1].x.max, 9.0);
    EXPECT_FALSE(m->graphs[1].x.autoRange);
    EXPECT_NE(m->graphs[2].x.min, -7.0);
    // Closing the settings copies again.
    m->graphs[0].x.max = 11;
    // This is armed first because modifyGraph() does not return until its dialog has closed. The
    // dialog is cancelled, yet the new maximum of 11 must still reach graph 1.
    RejectNextDialog();
    editor->modifyGraph();
    EXPECT_EQ(m->graphs[1].x.max, 11.0);
    EXPECT_NE(m->graphs[2].x.max, 11.0);
    // A graph in no layout has nothing to share with.
    form().graphList->setCurrentRow(3);
    EXPECT_FALSE(form().grShareX->isChecked());
}

TEST_F(GraphLayouts, EntryRowsShowAndWriteTheirEntries)
{
    setFunctions({10, 8});
    show(0);
    Onl::MethodGraph& g = method()->graphs[0];
    g.entries[1].active = true;
    // Function 2 stands in list row 1 and function 1 in row 0, which is what xRow() and yRow()
    // must report below.
    g.entries[1].xFunction = 2;
    g.entries[1].yFunction = 1;
    g.entries[1].sameColour = false;
    g.entries[1].markerColour = 40;
    editor->updateGraphUi(0);
    OnlEntry* row = editor->entry(1);
    EXPECT_TRUE(row->isChecked());
    EXPECT_EQ(row->xRow(), 1);
    EXPECT_EQ(row->yRow(), 0);
    EXPECT_EQ(row->mark->color, TraceColor::colorOf(40));
    EXPECT_FALSE(row->warnIcon->isVisibleTo(row));
    row->setChecked(false);
    EXPECT_FALSE(g.entries[1].active);
    row->setChecked(true);
    EXPECT_TRUE(g.entries[1].active);
    row->setXIndex(0);
    EXPECT_EQ(g.entries[1].xFunction, 1);
    // The marker dialog request names the graph and the entry, and the row is shown again.
    QSignalSpy marker(editor.get(), &OnlEdit::sigEditMarker);
    RejectNextDialog();
    // The signal is emitted in place of a click on the marker. The dialog runs inside this call,
    // so the rejection has to be set up before it.
    emit row->sigEditMarker();
    ASSERT_EQ(marker.count(), 1);
    EXPECT_EQ(marker.at(0).at(0).toInt(), 0);
    EXPECT_EQ(marker.at(0).at(1).toInt(), 1);
}

TEST_F(GraphLayouts, AnEntrysYNameStandsByTheYAxisAndItsXNameByTheXAxis)
{
    setFunctions({10, 8});
    show(0);
    Onl::MethodGraph& g = method()->graphs[0];
    g.entries[0].active = true;
    g.entries[0].xFunction = 2;
    g.entries[0].yFunction = 1;
    g.x.hasLabel = g.y.hasLabel = true;
    // The fields above were written straight into the record, so the core graph must be set up
    // again before it can carry the names. Y is function 1, code 10, and X is function 2, code 8.
    graphs->setupEntry(0, 0);
    Graph* graph = OnlGraph::coreGraph(0);
    ASSERT_TRUE(graph && graph->entry(0));
    EXPECT_EQ(graph->entry(0)->topLeftText, OnlTree::functionName(10));
    EXPECT_EQ(graph->entry(0)->bottomRightText, OnlTree::functionName(8));
}

TEST_F(GraphLayouts, TheWindowsTileAndKeepTheirSettings)
{
    // A first start: layout 1 in one column, layout 2 as a grid by columns, both panels shown.
    EXPECT_EQ(layout1->tiling(), GraphLayoutWindow::AlignCol);
    EXPECT_TRUE(layout1->alignButtons[0]->isChecked());
    EXPECT_EQ(layout2->tiling(), GraphLayoutWindow::AlignGridV);
    EXPECT_TRUE(layout2->alignButtons[1]->isChecked());
    EXPECT_TRUE(layout1->setupButton->isChecked());
    EXPECT_FALSE(layout1->expansion->isHidden());
    for (int g : {0, 1, 2})
        show(g);
    tick(layout2.get(), 3);
    // Checking a button from outside leaves the tiling.
    layout1->syncAlign(2);
    EXPECT_TRUE(layout1->alignButtons[2]->isChecked());
    EXPECT_EQ(layout1->tiling(), GraphLayoutWindow::AlignCol);
    layout1->alignButtons[3]->click();
    EXPECT_EQ(layout1->tiling(), GraphLayoutWindow::AlignRow);
    layout2->alignButtons[2]->click();
    layout2->setupButton->click();
    EXPECT_TRUE(layout2->expansion->isHidden());
    // Syncing the other window's name does nothing here.
    layout1->selector->setValue(0, true);
    // The strip now holds 0 while the pane still has graphs 0 and 1, mask 0x0003. The pane takes
    // the strip's value only when the sync carries its own window's name.
    layout1->syncLayout("Analysis2");
    EXPECT_EQ(layout1->pane()->mask, 0x0003);
    layout1->syncLayout("Analysis1");
    EXPECT_EQ(layout1->pane()->mask, 0);
    layout1->selector->setValue(0x0003, true);
    layout1->syncPane();

    // A second program life on the same settings file: stop() writes both windows' settings and
    // start() reads them into new windows.
    stop();
    start();
    EXPECT_EQ(layout1->tiling(), GraphLayoutWindow::AlignRow);
    EXPECT_TRUE(layout1->alignButtons[3]->isChecked());
    // The second window goes back to its first tiling in spite of the click on another button, and
    // no alignment key is written for it; only its hidden panel is remembered.
    EXPECT_EQ(layout2->tiling(), GraphLayoutWindow::AlignGridV);
    EXPECT_FALSE(layout2->setupButton->isChecked());
    EXPECT_TRUE(layout2->expansion->isHidden());
    QSettings s(gSettingsFile, QSettings::IniFormat);
    EXPECT_EQ(s.value("Analysis1/alignment").toInt(), 3);
    EXPECT_FALSE(s.contains("Analysis2/alignment"));
}

// The views of a window that a user does not see whole: past the window's edge or over another.
QStringList CutViews(GraphLayoutWindow* w)
{
    QStringList cut;
    // Each view is compared with those already visited, so an overlapping pair is tested once and
    // reported under the later view.
    QList<QRect> seen;
    for (Viewport* v : w->pane()->views) {
        // The corner is mapped into the window's coordinates, so that the rectangles can be
        // compared with one another and with the window's edge.
        const QRect r(v->mapTo(w, QPoint(0, 0)), v->size());
        bool over = !w->rect().contains(r);
        for (const QRect& o : seen)
            over = over || o.intersects(r);
        seen << r;
        if (over)
            cut << QString("graph %1 %2x%3 at %4,%5")
                       .arg(v->index + 1).arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
    }
    return cut;
}

TEST_F(GraphLayouts, TheSecondWindowHoldsItsViewsWholeInEveryTiling)
{
    // The second window starts 200 pixels high, less than one view's minimum with the bar.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The window has to be on screen before its geometry means anything, so the test waits until
    // it is exposed.
    layout2->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(layout2.get()));
    const struct {
        int graphs;
        int tiling;
    } cases[] = {{1, 1}, {2, 1}, {2, 0}, {5, 1}, {12, 1}, {12, 2}, {12, 0}, {12, 3}, {3, 3}};
    for (const auto& c : cases) {
        layout2->alignButtons[c.tiling]->click();
        // The lowest c.graphs bits are set: 5 graphs give 0x001F and 12 give 0x0FFF.
        const uint16_t mask = uint16_t((1u << c.graphs) - 1);
        // Clicks toggle, so only boxes that differ from the wanted mask are ticked. Going from 12
        // graphs to 3, 0x0FFF ^ 0x0007 = 0x0FF8 clicks boxes 4 to 12.
        for (int b = 0; b < 12; ++b)
            if (((layout2->selector->value() ^ mask) >> b) & 1u)
                tick(layout2.get(), b + 1);
        QCoreApplication::processEvents();
        ASSERT_EQ(layout2->pane()->mask, mask);
        const QString what = QString("%1 graphs, tiling %2, window %3x%4")
                                 .arg(c.graphs).arg(c.tiling).arg(layout2->width()).arg(layout2->height());
        EXPECT_EQ(CutViews(layout2.get()).join(", ").toStdString(), "") << what.toStdString();
        EXPECT_TRUE(screen.contains(layout2->frameGeometry())) << what.toStdString();
        // Where the screen has room, every view keeps its minimum size.
        for (Viewport* v : c.graphs <= 2 ? layout2->pane()->views.values() : QList<Viewport*>()) {
            EXPECT_TRUE(v->width() >= 240 && v->height() >= 150)
                << what.toStdString() << ": graph " << v->index + 1 << " " << v->width() << "x" << v->height();
        }
    }
}

TEST_F(GraphLayouts, AnEmptyGraphsViewSaysWhyUntilItPlotsAFunction)
{
    setFunctions({0, 10});
    // "show Graph" brings the views back new: each look asks the pane for graph 3's.
    auto note = [this] {
        Viewport* view = layout2->pane()->views.value(2);
        return view ? view->note() : QStringLiteral("no view");
    };
    tick(layout2.get(), 3);
    EXPECT_TRUE(note().startsWith("Graph 3 is not in use.")) << note().toStdString();
    show(2);
    // Box 3 had already placed graph 2 in the second layout before it was in use. Showing it keeps
    // that place and does not move it to the first.
    EXPECT_EQ(editor->graphLayout(2), 2);
    EXPECT_TRUE(note().startsWith("Graph 3 plots no function.")) << note().toStdString();
    editor->entry(0)->setChecked(true);
    EXPECT_EQ(note(), QString());
    editor->entry(0)->setChecked(false);
    EXPECT_TRUE(note().startsWith("Graph 3 plots no function.")) << note().toStdString();
}

TEST_F(GraphLayouts, WipingTheFirstLayoutLeavesTheSecond)
{
    for (int g : {0, 1})
        show(g);
    tick(layout2.get(), 2);
    // Both graphs get the same fill, so a difference afterwards can come only from the wipe. It
    // resets last to -1 in graph 0 and must leave the 3 in graph 1.
    for (int g : {0, 1})
        AnalysisStore::Graph(g).last = AnalysisStore::Graph(g).max = 3;
    layout1->wipeButton->click();
    EXPECT_EQ(AnalysisStore::Graph(0).last, -1);
    EXPECT_EQ(AnalysisStore::Graph(1).last, 3);
}

TEST_F(GraphLayouts, AClickedGraphBecomesCurrentAndItsMenuOffersTheSettings)
{
    show(0);
    show(3);
    // Showing graph 3 last left it current, so the touch on graph 0 makes a visible change. The
    // signal goes from the pane through the window to the editor.
    emit layout1->pane()->sigTouch(0);
    EXPECT_EQ(form().graphList->currentRow(), 0);
    QMenu menu;
    menu.addAction("Zoom");
    emit layout1->pane()->sigCntxt(&menu, 0);
    // The same menu is offered twice on purpose: the second pass must not add another "Modify
    // Graph".
    emit layout1->pane()->sigCntxt(&menu, 0);
    int entries = 0;
    for (QAction* a : menu.actions())
        entries += a->text() == "Modify Graph";
    EXPECT_EQ(entries, 1);
    QSignalSpy edit(editor.get(), &OnlEdit::sigEditGraph);
    RejectNextDialog();
    // The added entry is the last one. Triggering it opens the settings modally, hence the
    // rejection set up just before.
    menu.actions().last()->trigger();
    ASSERT_EQ(edit.count(), 1);
    EXPECT_EQ(edit.at(0).at(0).toInt(), 0);
    // An empty menu gets nothing.
    QMenu empty;
    emit layout1->pane()->sigCntxt(&empty, 3);
    EXPECT_TRUE(empty.isEmpty());
    emit layout1->pane()->sigRead("Graph1: 1 s, 2 V");
    EXPECT_EQ(layout1->readout->text(), "Graph1: 1 s, 2 V");
}

}  // namespace
