/*
 * Connects the analysis editor's graph settings with the graphs on screen. syncGraph hands over
 * the edited method; from then on the redraw methods read its graph records, set axes, units,
 * entry styles and ranges on the Graph objects, and let them draw. The Graph pointers, ranges and
 * row counters live in AnalysisStore and are shared with the core, which comes in through static
 * functions that find the registered object. Graph numbers count from 0, and function numbers
 * inside a method from 1. A graph has to be added for its viewport before anything can be drawn in
 * it.
 */
#include "analysis/OnlGraph.h"

#include "analysis/OnlEdit.h"
#include "analysis/OnlGraphSettings.h"
#include "analysis/OnlMarker.h"
#include "app/Action.h"
#include "app/ActionPool.h"
#include "app/CoreProgram.h"
#include "graphics/AxisItem.h"
#include "graphics/Graph.h"
#include "graphics/GraphicsWindow.h"
#include "graphics/Viewport.h"
#include "trees/OnlRecords.h"
#include "trees/OnlTree.h"
#include "trees/Tree.h"

#include <QtCore/QPointer>
#include <QtCore/QThread>
#include <QtCore/QtDebug>

#include <limits>

namespace {

// A QPointer turns null when the object is destroyed, so the static functions can test it at any
// time.
QPointer<OnlGraph> gGraphs;
constexpr double kLarge = std::numeric_limits<double>::max();

bool ValidGraph(int g) { return g >= 0 && g < OnlGraph::kGraphs; }

// An index outside the table is a caller's mistake (a protocol's wipe above 13, a layout
// clear of graph 12): written to the notebook and ignored.
bool CheckGraph(int g, const char* where)
{
    if (ValidGraph(g))
        return true;
    // The note counts graphs from 1, as the user sees them.
    CoreProgram::note(QStringLiteral("OnlGraph::%1: no graph %2").arg(QLatin1String(where)).arg(g + 1));
    return false;
}

void ClearExtremes(OnlGraphState& r)
{
    for (int c = 0; c < AnalysisStore::kCurves; ++c) {
        // The limits start inverted, so the first value compared replaces both: after a 5, minimum
        // and maximum are 5.
        r.curveMax[c] = -kLarge;
        r.curveMin[c] = kLarge;
    }
}

}  // namespace

OnlGraph::OnlGraph(ActionPool* actions, OnlEdit* editor, QObject* parent)
    : QObject(parent), m_actions(actions), m_editor(editor)
{
    // Only the first object is registered; a further one leaves the static functions with the
    // first.
    if (!gGraphs)
        gGraphs = this;
    if (editor) {
        connect(editor, &OnlEdit::sigLayoutClear, this, &OnlGraph::wipe);
        connect(editor, &OnlEdit::sigLayoutClearAll, this, &OnlGraph::wipeAll);
        // Direct connections run the slot before the emit returns, in the emitting thread, so the
        // editor can rely on the result in its next line.
        connect(editor, &OnlEdit::sigSyncGraph, this, &OnlGraph::syncGraph, Qt::DirectConnection);
        connect(editor, &OnlEdit::sigRedrawAll, this, &OnlGraph::redrawAll);
        connect(editor, &OnlEdit::sigMethodChanged, this, &OnlGraph::redrawAll);
        connect(this, &OnlGraph::sigSaveMeth, editor, &OnlEdit::saveMethod);
        connect(editor, &OnlEdit::sigSelectGraph, this, &OnlGraph::select, Qt::DirectConnection);
        connect(editor, &OnlEdit::sigEditGraph, this, &OnlGraph::editGraph, Qt::DirectConnection);
        connect(editor, &OnlEdit::sigSetGraphTab, this, &OnlGraph::setGraphTab, Qt::DirectConnection);
        connect(editor, &OnlEdit::sigEditMarker, this, &OnlGraph::editMarker, Qt::DirectConnection);
        editor->setGraphs(this);
    }
    m_settings = new OnlGraphSettings(this, editor);
    connect(m_settings, &OnlGraphSettings::sigSaveMeth, this, &OnlGraph::sigSaveMeth);
    // The marker dialog is built on the settings dialog, so it has to come after it.
    m_marker = new OnlMarker(m_settings);
    connect(m_marker, &OnlMarker::sigRedraw, this, &OnlGraph::redraw);
    initGUI();
}

OnlGraph::~OnlGraph()
{
    for (int g = 0; g < kGraphs; ++g) {
        OnlGraphState& r = AnalysisStore::Graph(g);
        // The store holds the graph as an untyped pointer and does not delete it; the cast is
        // needed for the right destructor to run.
        delete static_cast<Graph*>(r.graph);
        r.graph = nullptr;
    }
    delete m_settings.data();
    // An object that was never registered must not remove the registered one.
    if (gGraphs == this)
        gGraphs = nullptr;
}

OnlGraph* OnlGraph::instance() { return gGraphs.data(); }

void OnlGraph::initGUI()
{
    if (m_actions)
        for (const char* key : {"Oscilloscope_Wipe", "OnlEdit_Wipe", "Analysis1_Wipe", "Analysis2_Wipe"})
            if (m_actions->actionOf(key))
                m_actions->connectTrigger(key, this, &OnlGraph::wipeLayout);
    for (int g = 0; g < kGraphs; ++g) {
        // The wipe uses the graph, so it comes before the deletion. It also puts the counters to
        // -1, the state of an unused graph.
        wipeKeepingIndex(g);
        OnlGraphState& r = AnalysisStore::Graph(g);
        delete static_cast<Graph*>(r.graph);
        r.graph = nullptr;
        m_active[g] = false;
    }
}

// ---- core-facing ----

OnlGraphState* OnlGraph::graphRecord(int g)
{
    return gGraphs && ValidGraph(g) ? &AnalysisStore::Graph(g) : nullptr;
}

bool OnlGraph::coreGraphUsed(int g)
{
    // -1 is allowed here and asks whether any graph is in use. A graph counts as used from last =
    // 0 on, so one that coreRestart has reset is used, while a wiped one is not.
    if (!gGraphs || g < -1 || g >= kGraphs)
        return false;
    if (g >= 0)
        return AnalysisStore::Graph(g).last >= 0;
    for (int i = 0; i < kGraphs; ++i)
        if (AnalysisStore::Graph(i).last >= 0)
            return true;
    return false;
}

// Without a registered object this is false as well, so it is not simply the opposite of
// coreGraphUsed(-1).
bool OnlGraph::coreAllEmpty() { return gGraphs && !coreGraphUsed(-1); }

int OnlGraph::coreLastRow(int g) { return gGraphs && ValidGraph(g) ? AnalysisStore::Graph(g).max : 0; }

void OnlGraph::coreRestart(int g)
{
    if (!gGraphs || !CheckGraph(g, "coreRestart"))
        return;
    OnlGraphState& r = AnalysisStore::Graph(g);
    ClearExtremes(r);
    r.last = r.max = 0;
}

void OnlGraph::coreRedrawAll()
{
    // May be called from another thread: the call runs at once in the object's own thread and is
    // queued otherwise.
    if (OnlGraph* o = gGraphs.data())
        QMetaObject::invokeMethod(o, "redrawAll", Qt::AutoConnection);
}

void OnlGraph::coreInitRange(int g)
{
    if (OnlGraph* o = gGraphs.data(); o && CheckGraph(g, "coreInitRange"))
        QMetaObject::invokeMethod(o, [o, g] { o->initRange(g, true); }, Qt::AutoConnection);
}

Graph* OnlGraph::coreGraph(int g)
{
    return gGraphs && ValidGraph(g) ? static_cast<Graph*>(AnalysisStore::Graph(g).graph) : nullptr;
}

// ---- helpers ----

Onl::MethodGraph* OnlGraph::graphOf(int g) const
{
    // Null without a method or for an invalid number; the callers test this and so need no range
    // check of their own.
    return m_method && ValidGraph(g) ? &Onl::methodRec(m_method)->graphs[g] : nullptr;
}

TreeNode OnlGraph::functionOf(int index) const
{
    // Numbers outside 1 to the child count give null, such as an entry that still names a function
    // beyond the end.
    return m_method && index >= 1 && index <= Tree::childCount(m_method) ? Tree::childNode(m_method, index)
                                                                         : nullptr;
}

int OnlGraph::layoutOf(int g) const { return m_editor ? m_editor->graphLayout(g) : 0; }

void OnlGraph::updateActive()
{
    for (int g = 0; g < kGraphs; ++g) {
        const Onl::MethodGraph* m = graphOf(g);
        bool anyEntry = false;
        for (int e = 0; m && e < Onl::kEntries; ++e)
            anyEntry = anyEntry || m->entries[e].active;
        // A graph is active only if it has a record, a place in a layout, at least one active
        // entry and is enabled. The record is tested first because the last test reads through it.
        m_active[g] = m && layoutOf(g) != 0 && anyEntry && m->enabled;
        showNote(g);
    }
}

void OnlGraph::showNote(int g)
{
    Graph* graph = coreGraph(g);
    Viewport* view = graph && graph->window ? graph->window->view : nullptr;
    // The note is a widget's property, so it is set only in the view's own thread; called from
    // elsewhere, the old note stays.
    if (!view || view->thread() != QThread::currentThread())
        return;
    const Onl::MethodGraph* m = graphOf(g);
    bool anyEntry = false;
    for (int e = 0; m && e < Onl::kEntries; ++e)
        anyEntry = anyEntry || m->entries[e].active;
    QString text;
    // A disabled graph is reported as such even if it has no entry either. With no method, or
    // nothing to report, the text stays empty and removes an earlier note.
    if (m && !m->enabled)
        text = QStringLiteral("Graph %1 is not in use.\nTick \"show Graph\" for it on the Graphs page of the analysis "
                              "editor.");
    else if (m && !anyEntry)
        text = QStringLiteral("Graph %1 plots no function.\nTick an entry for it on the Graphs page of the analysis "
                              "editor.");
    // arg() on a text without a place marker prints a warning, so empty text is passed as it is.
    view->setNote(text.isEmpty() ? text : text.arg(g + 1));
}

// ---- slots ----

void OnlGraph::syncGraph(TreeNode method)
{
    // Without a method the previous one stays in use.
    if (!method) {
        qDebug("OnlGraph::syncGraph(): mMeth not set !");
        return;
    }
    m_method = method;
    updateActive();
}

void OnlGraph::addGraph(Viewport* view)
{
    if (!view || !ValidGraph(view->index))
        return;
    const int g = view->index;
    OnlGraphState& r = AnalysisStore::Graph(g);
    // Each number holds one graph at most; replacing the pointer here would lose the first graph.
    if (r.graph) {
        CoreProgram::critical(QStringLiteral("Graph (%1) still exists !").arg(g));
        return;
    }
    auto* graph = new Graph(view, g);
    r.graph = graph;
    connect(view, &Viewport::sigViewClosed, this, &OnlGraph::remGraph);
    connect(graph, &Graph::sigGraphRange, this, &OnlGraph::newRange);
    connect(view, &Viewport::sigViewClicked, this, &OnlGraph::select);
    // These connections are made for the axes that exist; a graph may lack one.
    for (AxisItem* axis : {graph->xAxis, graph->yAxis})
        if (axis) {
            axis->setupMenu(true);
            connect(axis, &AxisItem::sigExternEdit, this, &OnlGraph::editAxis);
        }
    redraw(g, -1);
}

void OnlGraph::remGraph(int g)
{
    if (!CheckGraph(g, "remGraph"))
        return;
    // Wiped first, while the graph still exists to be cleared.
    wipe(g);
    OnlGraphState& r = AnalysisStore::Graph(g);
    delete static_cast<Graph*>(r.graph);
    r.graph = nullptr;
    m_active[g] = false;
    r.last = r.max = -1;
}

void OnlGraph::initParam(int g)
{
    const Onl::MethodGraph* m = graphOf(g);
    if (!m) {
        qDebug("OnlGraph::initParam(): mMeth[%d] not set !", g);
        return;
    }
    Graph* graph = coreGraph(g);
    if (!graph)
        return;
    // Unit and format are reset for both axes first, because applyUnits sets them only where an
    // active entry asks for it; otherwise those of the previous method would remain.
    graph->setAxisUnit(QByteArray(), false);
    graph->setAxisUnit(QByteArray(), true);
    graph->setAxisFormat(GraphType::Form::engineering, false);
    graph->setAxisFormat(GraphType::Form::engineering, true);
    graph->setAxisSpec(m->x.showGrid, m->x.showZero, m->x.autoRange, GraphType::Plot(m->x.plotKind), false);
    graph->newPlot(GraphType::Plot(m->x.plotKind), GraphType::Axis::X);
    graph->setAxisSpec(m->y.showGrid, m->y.showZero, m->y.autoRange, GraphType::Plot(m->y.plotKind), true);
    graph->newPlot(GraphType::Plot(m->y.plotKind), GraphType::Axis::Y);
    graph->setTitle(OnlTree::graphTitle(m).constData());
    for (int e = 0; e < Onl::kEntries; ++e) {
        const Onl::GraphEntry& entry = m->entries[e];
        if (!entry.active)
            continue;
        setupEntry(g, e);
        graph->setEntrySorted(e, m->sorted);
    }
    // Has to follow the format reset above, which would undo the time format.
    applyUnits(g);
}

void OnlGraph::applyUnits(int g)
{
    const Onl::MethodGraph* m = graphOf(g);
    Graph* graph = coreGraph(g);
    if (!m || !graph)
        return;
    // Active entries are taken in order and share the axes, so the last call for an axis decides
    // its unit.
    for (int e = 0; e < Onl::kEntries; ++e) {
        const Onl::GraphEntry& entry = m->entries[e];
        if (!entry.active)
            continue;
        if (!m->x.unitOff) {
            if (TreeNode fx = functionOf(entry.xFunction)) {
                graph->setAxisUnit(unitOf(fx), false);
                const int code = Onl::functionRec(fx)->code;
                // X functions with codes 1 to 3 are shown in time format; the Y axis has no such
                // case.
                if (code >= 1 && code <= 3)
                    graph->setAxisFormat(GraphType::Form::time, false);
            }
        }
        if (!m->y.unitOff)
            if (TreeNode fy = functionOf(entry.yFunction))
                graph->setAxisUnit(unitOf(fy), true);
    }
}

void OnlGraph::coreApplyUnits(int g)
{
    // Runs directly in the caller's thread, unlike coreInitRange, which goes through the object's
    // thread.
    if (OnlGraph* o = gGraphs.data(); o && ValidGraph(g))
        o->applyUnits(g);
}

void OnlGraph::setupEntry(int g, int e)
{
    const Onl::MethodGraph* m = graphOf(g);
    if (!m) {
        qDebug("OnlGraph::setupEntry(): mMeth[%d] not set !", g);
        return;
    }
    if (e < 0 || e >= Onl::kEntries)
        return;
    const Onl::GraphEntry& entry = m->entries[e];
    TreeNode fy = functionOf(entry.yFunction);
    Graph* graph = coreGraph(g);
    // Without a Y function there is no curve to name or style. A missing X function only leaves
    // its name empty.
    if (!fy || !graph)
        return;
    graph->setEntryStyle(entryColour(g, e), entry.markerKind, entry.markerSize, entry.connect, e);
    auto nameOf = [](TreeNode f, bool shown) {
        if (!shown || !f)
            return QByteArray();
        return OnlTree::shownName(f);
    };
    // The Y name stands at the top left, by the Y axis's end; the X name at the bottom right,
    // by the X axis's end.
    graph->setEntryText(nameOf(fy, m->y.hasLabel), true, e);
    // Curves against the same X function name it once, by the first of them: each further
    // name would stand beside the axis's end as a copy of the first.
    bool xNamed = false;
    // An earlier entry counts only if it is active and has a Y function, since only then was its
    // name written. If entries 0 and 2 both use X function 4, entry 2 gets empty text; if entry 0
    // is switched off, entry 2 carries the name.
    for (int k = 0; k < e; ++k)
        xNamed = xNamed || (m->entries[k].active && functionOf(m->entries[k].yFunction) &&
                            m->entries[k].xFunction == entry.xFunction);
    graph->setEntryText(nameOf(functionOf(entry.xFunction), m->x.hasLabel && !xNamed), false, e);
}

int OnlGraph::entryColour(int g, int e) const
{
    const Onl::MethodGraph* m = graphOf(g);
    return m ? OnlTree::entryColour(m_method, *m, e) : 0;
}

QByteArray OnlGraph::unitOf(TreeNode function)
{
    if (!function)
        return QByteArray();
    const Onl::FunctionRec* f = Onl::functionRec(function);
    // The unit may fill its field without a terminating zero, so the length is limited to the
    // field's size.
    const QByteArray unit = QByteArray(f->unit, int(qstrnlen(f->unit, sizeof f->unit)));
    // Functions of code 41 show the reciprocal unit: "ms" becomes "1/ms". A unit that already
    // starts with "1/" and an empty one stay.
    if (f->code == 41 && !unit.isEmpty() && !unit.startsWith("1/"))
        return "1/" + unit;
    return unit;
}

void OnlGraph::initRange(int g, bool apply)
{
    const Onl::MethodGraph* m = graphOf(g);
    if (!m) {
        qDebug("OnlGraph::initRange(): mMeth[%d] not set !", g);
        return;
    }
    OnlGraphState& r = AnalysisStore::Graph(g);
    double left = m->x.curMin, right = m->x.curMax;
    // With wrapping, each page shifts the window by its full width: from 0 to 10 on page 2, the X
    // axis shows 20 to 30. Page 0 uses the current limits instead.
    if (m->wrapMode != 0 && r.page > 0) {
        const double w = m->x.max - m->x.min;
        left = r.page * w + m->x.min;
        right = left + w;
    }
    r.xMin = left;
    r.xMax = right;
    r.yMin = m->y.curMin;
    r.yMax = m->y.curMax;
    Graph* graph = coreGraph(g);
    // newRange passes false: its range came from the graph itself and need not be set there again.
    if (apply && graph)
        graph->setRange(worldRange(left, m->y.curMin, right, m->y.curMax), true, true);
}

void OnlGraph::redraw(int graf, int entry)
{
    const Onl::MethodGraph* m = graphOf(graf);
    // The note is renewed before the tests below, since those return for a disabled graph, which
    // is just the one that needs it.
    if (ValidGraph(graf))
        showNote(graf);
    // Entry -1 stands for all entries; a single entry has to be active.
    if (!m || entry < -1 || entry >= Onl::kEntries || !m->enabled || (entry >= 0 && !m->entries[entry].active))
        return;
    // The flags may be older than the last edit, so they are computed again before one is tested.
    updateActive();
    if (!m_active[graf])
        return;
    initParam(graf);
    initRange(graf, true);
    if (Graph* graph = coreGraph(graf))
        graph->redrawEntry(entry);
}

void OnlGraph::redrawAll()
{
    if (!m_method)
        return;
    updateActive();
    for (int g = 0; g < kGraphs; ++g) {
        // A graph that has no place in a layout is emptied, counters included.
        if (layoutOf(g) == 0) {
            wipe(g);
            continue;
        }
        OnlGraphState& r = AnalysisStore::Graph(g);
        Graph* graph = coreGraph(g);
        if (!graph)
            continue;
        const Onl::MethodGraph* m = graphOf(g);
        // With overlay, the drawn curves and their limits stay, and new ones are added to them.
        // Otherwise the limits are inverted again and the picture is cleared.
        if (!m->overlay) {
            r.xMin = r.yMin = kLarge;
            r.xMax = r.yMax = -kLarge;
            graph->clear();
        }
        // Back to the first page before initRange, which would otherwise shift a wrapped axis by
        // the old page.
        r.page = 0;
        if (m->enabled) {
            initParam(g);
            initRange(g, true);
        }
    }
}

void OnlGraph::newRange(worldRange range, int g)
{
    Onl::MethodGraph* m = graphOf(g);
    if (!m)
        return;
    // An axis that scales itself keeps its stored limits; only a fixed axis takes over the new
    // range, as its setting and its current state.
    if (!m->x.autoRange) {
        m->x.min = m->x.curMin = range.xMin;
        m->x.max = m->x.curMax = range.xMax;
    }
    if (!m->y.autoRange) {
        m->y.min = m->y.curMin = range.yMin;
        m->y.max = m->y.curMax = range.yMax;
    }
    // Copies the limits into the shared record before the editor is told to show them.
    initRange(g, false);
    emit sigSyncEdit(g);
}

// Empties one graph and marks it unused without touching the analysis index, which wipeAll resets.
// The number is not checked here, so callers must pass a valid one.
void OnlGraph::wipeKeepingIndex(int g)
{
    OnlGraphState& r = AnalysisStore::Graph(g);
    if (Graph* graph = static_cast<Graph*>(r.graph)) {
        r.xMin = r.yMin = kLarge;
        r.xMax = r.yMax = -kLarge;
        graph->clear();
    }
    m_active[g] = false;
    r.page = 0;
    ClearExtremes(r);
    r.last = r.max = -1;
}

void OnlGraph::wipe(int g)
{
    if (CheckGraph(g, "wipe"))
        wipeKeepingIndex(g);
}

void OnlGraph::wipeAll()
{
    // With all graphs empty, the count of analyses starts again; wiping one graph or one layout
    // leaves it.
    AnalysisStore::SetAnalysisIndex(0);
    for (int g = 0; g < kGraphs; ++g)
        wipeKeepingIndex(g);
}

void OnlGraph::wipeLayout()
{
    // Works only as a slot of an Action, because the key of the sender tells what to wipe. Called
    // directly, it does nothing.
    const auto* action = qobject_cast<const Action*>(sender());
    if (!action)
        return;
    const QByteArray key = action->key();
    // The two Analysis keys wipe the graphs of their own layout; the other wipe keys give 0 and
    // clear everything.
    const int layout = key == "Analysis1_Wipe" ? 1 : key == "Analysis2_Wipe" ? 2 : 0;
    if (layout == 0) {
        wipeAll();
        return;
    }
    for (int g = 0; g < kGraphs; ++g)
        if (layoutOf(g) == layout)
            wipeKeepingIndex(g);
}
