// The Graph Layout windows in the started program on the simulated board, as a user sets them
// up: an analysis file loaded in the analysis editor, "Mean" of trace 1 shown on graph 1 and
// "Maximum" against "Sweep Count" on graph 2 through the editor's Graphs page, graph 2 moved
// to "Graph Layout 2" with that window's own selector, both windows opened from the Windows
// menu, and a series of 20 sweeps of an increasing step recorded from the Control window.
// Graph 3, not in use, goes to "Graph Layout 2" by its selector first, where it has nothing to
// draw, and is then shown with "Mean" against "Sweep Count" on the Graphs page: it stays there.
// Each window gains a point per sweep while the series runs; afterwards the test reads the
// data file with its own reader and computes the mean and the maximum of every sweep, which
// the points must show. Graph 1 draws "Maximum" as a second curve of the same trace: from the
// first point on both windows show axes with tick numbers and the Y unit, and the two curves
// of graph 1 differ in colour, in the graph's items and in the picture. With QG_LAYOUT_SHOTS
// set, pictures of both windows at the start, the first point, during and after the series go
// into that folder.
#include "program/ProgramStart.h"
#include "program/Quellograph.h"
#include "program/tests/ProgramRunKit.h"
#include "program/tests/EditorOpenKit.h"
#include "program/tests/StoredBundle.h"

#include "acquisition/AnalysisStore.h"
#include "acquisition/SeqCheck.h"
#include "analysis/GraphLayoutWindow.h"
#include "analysis/OnlEdit.h"
#include "analysis/OnlEditForm.h"
#include "analysis/OnlEntry.h"
#include "analysis/OnlGraph.h"
#include "analysis/online/OnlFunction.h"
#include "app/Action.h"
#include "app/ListBox.h"
#include "app/MultiCheck.h"
#include "app/PState.h"
#include "graphics/AxisItem.h"
#include "graphics/DataItem.h"
#include "graphics/Graph.h"
#include "graphics/GraphPane.h"
#include "graphics/Viewport.h"
#include "trees/OnlRecords.h"
#include "trees/OnlTree.h"
#include "trees/PulsTree.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"
#include "trees/Tree.h"

#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QListView>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

namespace {

using namespace ProgramRunKit;

constexpr int kSweeps = 20;

QString Dir() { return Env("QG_LAYOUT_DIR"); }
void Report(const QString& key, const QString& value) { AppendReport(Dir(), key, value); }


// One method "Layouts": "Sweep Count", and "Mean" and "Maximum" (no fit) of trace 1 over the
// whole trace.
void WriteAnalysisFile(const QString& path)
{
    OnlTree tree("Analysis File");
    TreeNode root = tree.newNode(nullptr);
    TreeNode method = tree.newNode(root);
    Tree::setNodeLabel(method, "Layouts");
    tree.newFunction(method, 0);
    for (int code : {10, 8}) {
        Onl::FunctionRec* f = Onl::functionRec(tree.newFunction(method, code));
        f->traceSlot = 1;
        f->cursorKind = 1;
        f->leftCursor = 0;
        f->rightCursor = 1;
        f->noFit = true;
        f->baselineMode = 0;
    }
    ASSERT_TRUE(tree.save(path));
    tree.closeFile();
}

// Runs `look` before each event this thread delivers, as long as it lives.
class EveryEvent : public QObject {
public:
    explicit EveryEvent(std::function<void()> look) : m_look(std::move(look))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~EveryEvent() override { QCoreApplication::instance()->removeEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent*) override
    {
        m_look();
        return false;
    }

private:
    std::function<void()> m_look;
};

int Points(int g)
{
    Graph* graph = OnlGraph::coreGraph(g);
    DataItem* d = graph ? graph->entry(0) : nullptr;
    return d ? int(d->points.size()) : -1;
}

QString PointsText(int g)
{
    Graph* graph = OnlGraph::coreGraph(g);
    DataItem* d = graph ? graph->entry(0) : nullptr;
    QStringList l;
    for (const DataPoint& p : d ? d->points : DataPoints())
        l << QString::number(p.x, 'g', 17) + ":" + QString::number(p.y, 'g', 17);
    return l.join(' ');
}

void Shoot(const char* name, const char* when)
{
    const QString dir = Env("QG_LAYOUT_SHOTS");
    if (!dir.isEmpty())
        if (QWidget* w = Window(name))
            w->grab().save(dir + "/" + name + "-" + when + ".png");
}

// What graph g shows once it has a point: the tick numbers of both axes, the units, the two
// curves' colours and what of that a grab of its view holds.
struct Drawn {
    int xLabels = 0, yLabels = 0;
    QString xUnit, yUnit;
    QColor first, second;
    int firstPixels = 0, secondPixels = 0, inkLeftOfPlot = 0, inkBelowPlot = 0;
};

Drawn Look(GraphLayoutWindow* w, int g)
{
    Drawn d;
    Graph* graph = OnlGraph::coreGraph(g);
    Viewport* view = w ? w->pane()->views.value(g) : nullptr;
    if (!graph || !view)
        return d;
    d.xLabels = int(graph->xAxis->spec.labels.size());
    d.yLabels = int(graph->yAxis->spec.labels.size());
    d.xUnit = QString::fromLatin1(graph->xAxis->unit());
    d.yUnit = QString::fromLatin1(graph->yAxis->unit());
    if (DataItem* e = graph->entry(0))
        d.first = e->color;
    if (DataItem* e = graph->entry(1))
        d.second = e->color;
    const QImage shot = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect plot = view->mapFromScene(graph->clip).boundingRect();
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            // The curves are drawn smoothed: a pixel of a curve lies near its colour.
            auto near = [&c](const QColor& k) {
                return k.isValid() && std::abs(c.red() - k.red()) < 40 && std::abs(c.green() - k.green()) < 40 &&
                       std::abs(c.blue() - k.blue()) < 40;
            };
            d.firstPixels += near(d.first);
            d.secondPixels += near(d.second);
            const bool ink = qGray(c.rgb()) < 100;
            d.inkLeftOfPlot += ink && x < plot.left() - 3 && y > plot.top() && y < plot.bottom();
            d.inkBelowPlot += ink && y > plot.bottom() + 3 && x > plot.left() && x < plot.right();
        }
    return d;
}

// A picture of a graph with its tick numbers, unit and curves: what the checks below ask of it.
bool Complete(const Drawn& d)
{
    return d.xLabels >= 2 && d.yLabels >= 2 && !d.yUnit.isEmpty() && d.inkLeftOfPlot > 20 && d.inkBelowPlot > 20
           && d.firstPixels > 10 && (!d.second.isValid() || d.secondPixels > 10);
}

// The views of the window that a user does not see whole: cut off by the window's edge or
// lying over another view, a view loses its graph's axes and numbers.
QString Cut(GraphLayoutWindow* w)
{
    QStringList l;
    const QRect window = w->rect();
    QList<QRect> seen;
    for (Viewport* v : w->pane()->views) {
        const QRect r(v->mapTo(w, QPoint(0, 0)), v->size());
        bool over = !window.contains(r);
        for (const QRect& o : seen)
            over = over || o.intersects(r);
        seen << r;
        if (over)
            l << QString("graph %1 %2x%3 at %4,%5 in %6x%7")
                     .arg(v->index + 1).arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y())
                     .arg(window.width()).arg(window.height());
    }
    return l.join(", ");
}

void OpenWindow(const char* key, const char* name)
{
    QAction* open = ProgramStart::program()->menuAction(key);
    ASSERT_NE(open, nullptr) << key;
    open->trigger();
    ASSERT_TRUE(WaitFor([name] { return Shown(name); })) << name << " did not open";
}

// The editor's Graphs page: graph g shown, its first entry plotting function `y` (1-based)
// against "Sweep Count".
void ShowGraph(OnlEditForm& f, OnlEdit* editor, int g, int y)
{
    f.graphList->setCurrentRow(g);
    f.grAxis->setChecked(true);
    ASSERT_TRUE(f.grAxis->isChecked());
    OnlEntry* row = editor->entry(0);
    ASSERT_NE(row, nullptr);
    row->setChecked(true);
    row->yBox->setCurrentIndex(y - 1);
    row->xBox->setCurrentIndex(0);
}

void ChildScript()
{
    const QString dir = Dir();
    const QString file = dir + "/Layouts.onl";
    StartOnTheSimulatedDriver(file, dir);
    if (::testing::Test::HasFatalFailure())
        return;
    StopTestPulse();

    OpenWindow("Windows_OnlEdit", "OnlEdit");
    if (::testing::Test::HasFatalFailure())
        return;
    auto* editor = qobject_cast<OnlEdit*>(Window("OnlEdit"));
    ASSERT_NE(editor, nullptr);
    OnlEditForm& f = editor->form();
    WriteAnalysisFile(file);
    if (::testing::Test::HasFatalFailure())
        return;
    LoadAnalysisFile(f.OnlEdit_Load, file);
    ASSERT_TRUE(WaitFor([&] { return RowTexts(f.methList) == QStringList{"Layouts"}; }))
        << RowTexts(f.methList).join('|').toStdString();
    ASSERT_TRUE(WaitFor([&] { return RowTexts(f.funcList).size() == 3; })) << RowTexts(f.funcList).join('|').toStdString();

    // The editor's add button opens the function picker; its right pane says what is chosen,
    // here a code whose help page the program folder lacks. Cancel adds nothing.
    {
        QStringList shown;
        QTimer::singleShot(0, [&shown] {
            auto* picker = qobject_cast<OnlFunction*>(QApplication::activeModalWidget());
            if (!picker)
                return;
            shown << picker->helpView->text();
            const bool exposed = QTest::qWaitForWindowExposed(picker);
            if (!exposed)
                shown << "the picker was not exposed";
            if (auto* trace = exposed ? picker->findChild<QRadioButton*>("function_39") : nullptr) {
                picker->tabWidget->setCurrentIndex(1);
                QApplication::processEvents();
                trace->click();
                shown << picker->helpView->text();
            }
            QTest::mouseClick(picker->buttonBox->button(QDialogButtonBox::Cancel), Qt::LeftButton);
        });
        QTest::mouseClick(f.OnlEdit_AddFunction, Qt::LeftButton);
        ASSERT_EQ(shown.size(), 2) << "the picker did not open";
        EXPECT_TRUE(shown[0].contains("<h3>Mean</h3>")) << shown[0].toStdString();
        EXPECT_TRUE(shown[1].contains("<h3>Trace</h3>")) << shown[1].toStdString();
        EXPECT_EQ(RowTexts(f.funcList).size(), 3);
    }

    f.methodEdit->setCurrentWidget(f.graphPage);
    ShowGraph(f, editor, 0, 2);
    // Graph 1's second curve: "Maximum" of the same trace.
    {
        OnlEntry* second = editor->entry(1);
        ASSERT_NE(second, nullptr);
        second->setChecked(true);
        second->yBox->setCurrentIndex(2);
        second->xBox->setCurrentIndex(0);
    }
    ShowGraph(f, editor, 1, 3);
    if (::testing::Test::HasFatalFailure())
        return;
    OpenWindow("Windows_Analysis2", "Analysis2");
    OpenWindow("Windows_Analysis1", "Analysis1");
    if (::testing::Test::HasFatalFailure())
        return;
    auto* layout1 = qobject_cast<GraphLayoutWindow*>(Window("Analysis1"));
    auto* layout2 = qobject_cast<GraphLayoutWindow*>(Window("Analysis2"));
    ASSERT_TRUE(layout1 && layout2);
    // Both come up at their start positions, whole on the screen (a real one: the offscreen
    // platform's 800 x 600 and its frames are no measure).
    QApplication::processEvents();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    for (GraphLayoutWindow* w : {layout1, layout2})
        EXPECT_TRUE(QGuiApplication::platformName() == "offscreen" || screen.contains(w->frameGeometry()))
            << w->name().constData() << " lies off the screen " << w->frameGeometry().x() << ","
            << w->frameGeometry().y() << " " << w->frameGeometry().width() << "x" << w->frameGeometry().height();
    Shoot("Analysis1", "start");
    Shoot("Analysis2", "start");
    if (!Env("QG_LAYOUT_SHOTS").isEmpty())
        if (QScreen* s = QGuiApplication::primaryScreen())
            s->grabWindow(0).save(Env("QG_LAYOUT_SHOTS") + "/screen-start.png");
    // Both shown graphs went to the first layout; the second, holding none, says how to fill it
    // instead of showing an empty pane. Box 2 of its selector moves graph 2 there.
    EXPECT_EQ(layout1->pane()->mask, 0x0003);
    EXPECT_TRUE(layout2->emptyNote->isVisible());
    EXPECT_FALSE(layout2->pane()->isVisible());
    EXPECT_TRUE(layout2->emptyNote->text().startsWith("No graph is shown in Graph Layout 2."));
    EXPECT_FALSE(layout1->emptyNote->isVisible());
    QTest::mouseClick(layout2->selector->widgets().at(1), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return layout2->pane()->mask == 0x0002 && layout1->pane()->mask == 0x0001; }))
        << layout1->pane()->mask << " " << layout2->pane()->mask;
    EXPECT_TRUE(layout2->pane()->isVisible());
    EXPECT_FALSE(layout2->emptyNote->isVisible());
    EXPECT_EQ(f.OnlEdit_GrLayout1->value(), 0x0001);
    EXPECT_EQ(f.OnlEdit_GrLayout2->value(), 0x0002);
    // Box 3 puts graph 3, not in use yet, into the second window: its view comes, with nothing
    // to draw. Shown on the Graphs page with "Mean" against "Sweep Count", it stays in that
    // window and draws the sweeps recorded from then on.
    QTest::mouseClick(layout2->selector->widgets().at(2), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] {
        Viewport* v = layout2->pane()->views.value(2);
        return layout2->pane()->mask == 0x0006 && v && v->isVisible();
    })) << "graph 3's view in Graph Layout 2: mask " << layout2->pane()->mask;
    EXPECT_LE(Points(2), 0);
    // Its view says why it stays empty; graph 2's, in use with an entry, says nothing.
    EXPECT_TRUE(layout2->pane()->views.value(2)->note().startsWith("Graph 3 is not in use."))
        << layout2->pane()->views.value(2)->note().toStdString();
    EXPECT_EQ(layout2->pane()->views.value(1)->note(), QString());
    // Two views need more than the window's start height: it grows to hold them.
    EXPECT_TRUE(WaitFor([&] { return Cut(layout2).isEmpty(); })) << Cut(layout2).toStdString();
    Shoot("Analysis2", "unused");
    ShowGraph(f, editor, 2, 2);
    if (::testing::Test::HasFatalFailure())
        return;
    EXPECT_TRUE(WaitFor([&] { return layout2->pane()->mask == 0x0006 && layout1->pane()->mask == 0x0001; }))
        << layout1->pane()->mask << " " << layout2->pane()->mask;
    EXPECT_EQ(layout2->pane()->views.value(2)->note(), QString());
    Report("layouts", QString::number(editor->graphLayout(0)) + " " + QString::number(editor->graphLayout(1)) + " " +
                          QString::number(editor->graphLayout(2)));

    StimPool* pool = StimPool::current.data();
    ASSERT_TRUE(pool && pool->rootChildCount() > 0) << "no stimulus pool";
    TreeNode sequence = pool->rootChild(1);
    const QString name = QString::fromLatin1(Tree::nodeLabel(sequence));
    Stim::seqRec(sequence)->sweeps = kSweeps;
    Stim::seqRec(sequence)->sweepInterval = 0;
    // The step grows by 0.5 mV from sweep to sweep.
    TreeNode channel = Tree::childNode(sequence, 1);
    ASSERT_GE(Tree::childCount(channel), 2);
    auto* step = static_cast<Stim::SegmentRec*>(Tree::childNode(channel, 2));
    step->voltage = 0.001;
    step->voltInc = 0.0005;
    step->voltIncFactor = 1;
    step->voltIncMode = 0;
    step->voltSource = 0;
    // As the stimulus editor's check marks a changed sequence: its level varies per sweep.
    SeqCheck::ComputeConstancy(sequence);

    // While the series runs: the sweeps analysed so far and the points each window shows.
    std::set<int> seen;
    bool ahead = false, during = false;
    Drawn first1, first2;
    bool firstSeen = false, firstDrawn = false;
    // The points reach the graphs as events of this thread: they are counted before every
    // event it delivers, so that a loaded machine, which lets the core analyse several sweeps
    // before a timer here comes round, still shows each step.
    const EveryEvent counts([&] {
        const int rows = AnalysisStore::Graph(0).last + 1;
        const int p0 = Points(0), p1 = Points(1);
        ahead = ahead || p0 > rows || p1 > rows;
        if (p0 == p1 && p0 > 0)
            seen.insert(p0);
        firstSeen = firstSeen || (p0 > 0 && p1 > 0);
    });
    QTimer watch;
    watch.setInterval(1);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!PState::Acquiring())
            return;
        const int p0 = Points(0), p1 = Points(1);
        // The windows paint the first points after they came: the pictures are looked at
        // until they show them (or the series has ended, looked at below).
        if (firstSeen && !firstDrawn) {
            first1 = Look(layout1, 0);
            first2 = Look(layout2, 1);
            firstDrawn = Complete(first1) && Complete(first2);
            if (firstDrawn) {
                Shoot("Analysis1", "first");
                Shoot("Analysis2", "first");
            }
        }
        if (!during && p0 >= kSweeps / 2 && p1 >= kSweeps / 2) {
            during = true;
            Shoot("Analysis1", "during");
            Shoot("Analysis2", "during");
        }
    });
    watch.start();
    QListView* control = SequenceList();
    ASSERT_NE(control, nullptr);
    const int row = RowTexts(control).indexOf(name);
    ASSERT_GE(row, 0) << name.toStdString();
    ASSERT_NO_FATAL_FAILURE(RecordSequenceRow(row));
    ASSERT_TRUE(WaitFor([] { return Points(0) == kSweeps && Points(1) == kSweeps && Points(2) == kSweeps; }))
        << Points(0) << " " << Points(1) << " " << Points(2);
    watch.stop();
    if (firstSeen && !firstDrawn)
        WaitFor([&] {
            first1 = Look(layout1, 0);
            first2 = Look(layout2, 1);
            return Complete(first1) && Complete(first2);
        });
    EXPECT_FALSE(ahead) << "a window showed a point of a sweep not analysed yet";
    EXPECT_GE(seen.size(), 3u) << "the points did not come sweep by sweep";
    // From the first point on: tick numbers on both axes, in the items and as ink beside and
    // below the plot, and the unit of the trace the functions read on Y.
    ASSERT_TRUE(firstSeen);
    const QString traceUnit = QString::fromLatin1(
        PulsTree::traceYUnit(Tree::childNode(Tree::childNode(Tree::childNode(PulsTree::LastGroup(), 1), 1), 1)));
    EXPECT_FALSE(traceUnit.isEmpty());
    for (const Drawn* d : {&first1, &first2}) {
        const char* which = d == &first1 ? "graph 1" : "graph 2";
        EXPECT_GE(d->xLabels, 2) << which;
        EXPECT_GE(d->yLabels, 2) << which;
        EXPECT_EQ(d->yUnit, traceUnit) << which;
        EXPECT_GT(d->inkLeftOfPlot, 20) << which << ": no tick numbers left of the plot";
        EXPECT_GT(d->inkBelowPlot, 20) << which << ": no tick numbers below the plot";
        EXPECT_GT(d->firstPixels, 10) << which << ": the first curve is not in the picture";
    }
    // Both curves of graph 1 read trace 1; each keeps a colour of its own, and both are drawn.
    EXPECT_TRUE(first1.first.isValid() && first1.second.isValid());
    EXPECT_NE(first1.first.rgb(), first1.second.rgb()) << first1.first.name().toStdString();
    EXPECT_GT(first1.secondPixels, 10) << "the second curve is not in the picture";
    Report("units", first1.xUnit + "|" + first1.yUnit + "|" + first2.yUnit);
    Shoot("Analysis1", "after");
    Shoot("Analysis2", "after");
    TreeNode group = PulsTree::LastGroup();
    ASSERT_NE(group, nullptr);
    Report("series", QString::number(Tree::childCount(group)));
    Report("graph1", PointsText(0));
    Report("graph2", PointsText(1));
    Report("graph3", PointsText(2));
    // A click into the second window's view fills its readout and makes graph 2 current in
    // the editor; a tiling button lays the pane out again.
    f.graphList->setCurrentRow(0);
    Viewport* view = layout2->pane()->views.value(1);
    ASSERT_NE(view, nullptr);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->viewport()->rect().center());
    EXPECT_TRUE(WaitFor([&] { return f.graphList->currentRow() == 1; })) << f.graphList->currentRow();
    EXPECT_TRUE(WaitFor([&] { return !layout2->readout->text().isEmpty(); })) << "no readout";
    Report("readout", layout2->readout->text());
    QTest::mouseClick(layout2->alignButtons[GraphLayoutWindow::AlignRow], Qt::LeftButton);
    EXPECT_EQ(layout2->tiling(), int(GraphLayoutWindow::AlignRow));
    for (GraphLayoutWindow* w : {layout1, layout2})
        EXPECT_TRUE(WaitFor([&] { return Cut(w).isEmpty(); })) << w->name().constData() << ": " << Cut(w).toStdString();
    // Wipe in the first window clears its graph and leaves the second's.
    QTest::mouseClick(layout1->wipeButton, Qt::LeftButton);
    EXPECT_TRUE(WaitFor([] { return Points(0) == 0; })) << Points(0);
    EXPECT_EQ(Points(1), kSweeps);
    Report("done", "1");
}


// A method put together by clicks while "Graph Layout 1" is already open: a new method (it
// starts with "Mean"), "Maximum" and "Sweep Count" added through the picker, graph 1 ticked
// "show Graph" with "Mean" and "Maximum" against "Sweep Count", then a series of the step
// recorded. In the same session the graph draws with the method's own style.
void BuiltInTheEditorScript()
{
    const QString dir = Dir();
    StartOnTheSimulatedDriver(dir + "/Built.onl", dir);
    if (::testing::Test::HasFatalFailure())
        return;
    StopTestPulse();
    OpenWindow("Windows_Analysis1", "Analysis1");
    if (::testing::Test::HasFatalFailure())
        return;
    auto* layout = qobject_cast<GraphLayoutWindow*>(Window("Analysis1"));
    OnlEdit* editor = EditorOpenKit::OpenAnalysisEditor();
    ASSERT_TRUE(layout && editor);
    OnlEditForm& f = editor->form();
    ASSERT_TRUE(WaitFor([&] { return f.OnlEdit_AddMethod->isEnabled() && !RowTexts(f.methList).isEmpty(); }));
    QTest::mouseClick(f.OnlEdit_AddMethod, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return RowTexts(f.funcList) == QStringList{"Mean_1"}; }))
        << RowTexts(f.funcList).join('|').toStdString();
    for (int code : {8, 0}) {
        EditorOpenKit::Pick seen;
        EditorOpenKit::PickInTheDialog(code, false, &seen);
        const int rows = RowTexts(f.funcList).size() + 1;
        QTest::mouseClick(f.OnlEdit_AddFunction, Qt::LeftButton);
        ASSERT_TRUE(WaitFor([&] { return RowTexts(f.funcList).size() == rows; }))
            << code << ": " << RowTexts(f.funcList).join('|').toStdString();
    }
    ASSERT_EQ(RowTexts(f.funcList), (QStringList{"Mean_1", "Maximum_1", "Sweep Count"}));
    // Mean and Maximum over the whole of trace 1.
    TreeNode method = editor->currentMethod();
    ASSERT_NE(method, nullptr);
    const QModelIndex methodRow = f.methList->currentIndex();
    for (int i = 1; i <= 2; ++i) {
        f.funcList->setCurrentIndex(editor->model()->index(i - 1, 0, methodRow));
        ASSERT_TRUE(WaitFor([&] { return editor->currentFunction() == Tree::childNode(method, i); })) << i;
        f.cursorKind->setCurrentIndex(1);
    }

    f.methodEdit->setCurrentWidget(f.graphPage);
    f.graphList->setCurrentRow(0);
    f.grAxis->setChecked(true);
    for (int e = 0; e < 2; ++e) {
        OnlEntry* row = editor->entry(e);
        ASSERT_NE(row, nullptr);
        row->setChecked(true);
        row->yBox->setCurrentIndex(e);
        row->xBox->setCurrentIndex(2);
    }
    ASSERT_TRUE(WaitFor([&] { return layout->pane()->mask == 0x0001; })) << layout->pane()->mask;

    StimPool* pool = StimPool::current.data();
    ASSERT_TRUE(pool && pool->rootChildCount() > 0) << "no stimulus pool";
    TreeNode sequence = pool->rootChild(1);
    const QString name = QString::fromLatin1(Tree::nodeLabel(sequence));
    constexpr int kBuilt = 6;
    Stim::seqRec(sequence)->sweeps = kBuilt;
    Stim::seqRec(sequence)->sweepInterval = 0;
    auto* step = static_cast<Stim::SegmentRec*>(Tree::childNode(Tree::childNode(sequence, 1), 2));
    step->voltage = 0.001;
    step->voltInc = 0.0005;
    step->voltIncFactor = 1;
    step->voltIncMode = 0;
    step->voltSource = 0;
    SeqCheck::ComputeConstancy(sequence);
    QListView* control = SequenceList();
    ASSERT_NE(control, nullptr);
    const int row = RowTexts(control).indexOf(name);
    ASSERT_GE(row, 0) << name.toStdString();
    ASSERT_NO_FATAL_FAILURE(RecordSequenceRow(row));
    Graph* graph = OnlGraph::coreGraph(0);
    ASSERT_NE(graph, nullptr);
    ASSERT_TRUE(WaitFor([&] {
        return graph->entry(0) && graph->entry(1) && graph->entry(0)->points.size() == size_t(kBuilt) &&
               graph->entry(1)->points.size() == size_t(kBuilt);
    }));

    // The method's style: each curve its own colour and diamonds, the legend naming both
    // functions and the X function, the grid on both axes.
    Viewport* view = layout->pane()->views.value(0);
    ASSERT_NE(view, nullptr);
    Drawn d;
    ASSERT_TRUE(WaitFor([&] {
        QApplication::processEvents();
        d = Look(layout, 0);
        return d.firstPixels > 10 && d.secondPixels > 10;
    })) << d.firstPixels << " " << d.secondPixels;
    if (const QString shots = Env("QG_LAYOUT_SHOTS"); !shots.isEmpty())
        view->viewport()->grab().save(shots + "/built-in-the-editor.png");
    DataItem* mean = graph->entry(0);
    DataItem* maximum = graph->entry(1);
    EXPECT_NE(mean->color.rgb(), maximum->color.rgb()) << mean->color.name().toStdString();
    for (DataItem* e : {mean, maximum}) {
        const QColor c = e->color;
        EXPECT_GT(std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}), 60)
            << "curve " << e->index << " is drawn in grey " << c.name().toStdString();
        EXPECT_GT(int(e->markShape), 0) << "curve " << e->index << " has no marker";
        EXPECT_FALSE(e->markPath.isEmpty()) << "curve " << e->index << " draws no marker";
    }
    EXPECT_EQ(mean->topLeftText, QByteArray("Mean"));
    EXPECT_EQ(maximum->topLeftText, QByteArray("Maximum"));
    // The X function is named once, not once per curve on top of each other.
    int xNames = 0;
    for (DataItem* e : {mean, maximum})
        xNames += e->bottomRightText == "Sweep Count";
    EXPECT_EQ(xNames, 1);
    EXPECT_FALSE(graph->xAxis->gridPath.isEmpty()) << "no grid along X";
    EXPECT_FALSE(graph->yAxis->gridPath.isEmpty()) << "no grid along Y";
    // Every point stands inside the frame, off its lines.
    const worldRange r = graph->range;
    for (DataItem* e : {mean, maximum})
        for (const DataPoint& p : e->points) {
            EXPECT_GT(p.x, r.xMin + 0.01 * r.xSpan) << e->index;
            EXPECT_LT(p.x, r.xMax - 0.01 * r.xSpan) << e->index;
            EXPECT_GT(p.y, r.yMin + 0.01 * r.ySpan) << e->index;
            EXPECT_LT(p.y, r.yMax - 0.01 * r.ySpan) << e->index;
        }
    Report("done", "1");
    Answer(QStringLiteral("The Analysis-Pool was modified:"), QStringLiteral("Don't Save"));
}

}  // namespace

TEST(GraphLayoutRun, DISABLED_Child)
{
    BoardSeam::SelectSimulated(true);
    RunProgram([] { ChildScript(); });
}

TEST(GraphLayoutProgram, EachLayoutWindowShowsItsGraphsPointsSweepBySweep)
{
    QTemporaryDir home, dir;
    ASSERT_TRUE(home.isValid() && dir.isValid());
    QProcessEnvironment extra;
    extra.insert("QG_LAYOUT_DIR", dir.path());
    const Child run = RunChild("GraphLayoutRun.DISABLED_Child", home.path(), extra, 200000);
    auto r = ReadReport(dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    ASSERT_EQ(r["done"], "1") << run.output.toStdString();
    EXPECT_EQ(r["layouts"], "1 2 2");

    // The last series of the data file, sweep by sweep: its mean and maximum of trace 1.
    const StoredBundle::StoredFile stored = StoredBundle::ReadBundle(r["file"]);
    ASSERT_FALSE(stored.groups.empty()) << r["file"].toStdString();
    ASSERT_FALSE(stored.groups.back().empty());
    const StoredBundle::StoredSeries& series = stored.groups.back().back();
    ASSERT_EQ(int(series.sweeps.size()), kSweeps);
    const QStringList graph1 = r["graph1"].split(' ', Qt::SkipEmptyParts);
    const QStringList graph2 = r["graph2"].split(' ', Qt::SkipEmptyParts);
    ASSERT_EQ(graph1.size(), kSweeps);
    ASSERT_EQ(graph2.size(), kSweeps);
    const QStringList graph3 = r["graph3"].split(' ', Qt::SkipEmptyParts);
    ASSERT_EQ(graph3.size(), kSweeps);
    double lastMax = -1e300;
    for (int k = 0; k < kSweeps; ++k) {
        ASSERT_FALSE(series.sweeps[size_t(k)].traces.empty());
        const std::vector<double>& v = series.sweeps[size_t(k)].traces[0].values;
        ASSERT_FALSE(v.empty());
        double sum = 0, max = v[0];
        for (double x : v) {
            sum += x;
            max = std::max(max, x);
        }
        const double mean = sum / double(v.size());
        const QStringList p1 = graph1[k].split(':'), p2 = graph2[k].split(':'), p3 = graph3[k].split(':');
        ASSERT_EQ(p1.size(), 2);
        ASSERT_EQ(p2.size(), 2);
        ASSERT_EQ(p3.size(), 2);
        EXPECT_EQ(p1[0].toDouble(), k + 1) << "sweep " << k + 1;
        EXPECT_EQ(p2[0].toDouble(), k + 1) << "sweep " << k + 1;
        EXPECT_EQ(p3[0].toDouble(), k + 1) << "sweep " << k + 1;
        // The samples the analysis reads are 4-byte floats of the stored values.
        const double scale = std::max(1e-12, std::fabs(max));
        EXPECT_NEAR(p1[1].toDouble(), mean, 1e-6 * scale) << "mean of sweep " << k + 1;
        EXPECT_NEAR(p3[1].toDouble(), mean, 1e-6 * scale) << "graph 3, mean of sweep " << k + 1;
        EXPECT_NEAR(p2[1].toDouble(), max, 1e-6 * scale) << "maximum of sweep " << k + 1;
        // The step grows from sweep to sweep, and so does its response.
        EXPECT_GT(max, lastMax) << "sweep " << k + 1;
        lastMax = max;
    }
}

TEST(GraphLayoutRun, DISABLED_BuiltInTheEditor)
{
    BoardSeam::SelectSimulated(true);
    RunProgram([] { BuiltInTheEditorScript(); });
}

TEST(GraphLayoutProgram, AGraphBuiltInTheEditorDrawsWithTheMethodsStyleInTheSameSession)
{
    QTemporaryDir home, dir;
    ASSERT_TRUE(home.isValid() && dir.isValid());
    QProcessEnvironment extra;
    extra.insert("QG_LAYOUT_DIR", dir.path());
    const Child run = RunChild("GraphLayoutRun.DISABLED_BuiltInTheEditor", home.path(), extra, 200000);
    auto r = ReadReport(dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_EQ(r["done"], "1") << run.output.toStdString();
}
