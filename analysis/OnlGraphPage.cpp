// The Graphs and Layout pages of the analysis editor: what a graph of the current method
// shows and how its overlay, wrap and shared X axis are coupled, its four entry rows, the
// requests for the graph settings and marker dialogs, and the placement of the graphs in the
// two Graph Layout windows, kept equal in the work root, both check strips, both windows and
// (through a core event) the pool's root.
#include "analysis/OnlEdit.h"

#include "analysis/OnlEditForm.h"
#include "analysis/OnlEntry.h"
#include "analysis/OnlGraph.h"
#include "analysis/online/FunctionCatalogue.h"
#include "app/Action.h"
#include "app/ActionPool.h"
#include "app/ListBox.h"
#include "app/MultiCheck.h"
#include "app/PState.h"
#include "graphics/TraceColor.h"
#include "trees/OnlPool.h"
#include "trees/OnlRecords.h"
#include "trees/OnlTree.h"
#include "trees/Tree.h"

#include <QtCore/QMutex>
#include <QtCore/QSignalBlocker>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>

#include <cstring>

namespace {

// Indexed directly by the layout number, 1 or 2; slot 0 is filler so that no offset is needed.
constexpr const char* kLayoutKeys[3] = {"", "OnlEdit_GrLayout1", "OnlEdit_GrLayout2"};

// Takes the function number as graph entries store it, counted from 1. With five functions in the
// method, 1 to 5 are looked up, while 0 and 6 answer -1, as does a null method.
int FunctionCode(TreeNode method, int index)
{
    if (!method || index < 1 || index > Tree::childCount(method))
        return -1;
    return Onl::functionRec(Tree::childNode(method, index))->code;
}

}  // namespace

// Points into the method's own record rather than at a copy, so the setters below write through it
// while holding workLock(). Null without a current method or for a graph number out of range,
// which callers test before use.
Onl::MethodGraph* OnlEdit::currentGraphRec(int g) const
{
    if (!m_currentMethod || g < 0 || g >= kGraphs)
        return nullptr;
    return &Onl::methodRec(m_currentMethod)->graphs[g];
}

// A list with no current row reports -1; that is read as graph 0, so the result is never negative.
int OnlEdit::currentGraph() const
{
    const int g = m_form->graphList->currentRow();
    return g < 0 ? 0 : g;
}

// Bit g stands for graph g: with graphs 0 and 3 in the layout the mask is 1 + 8 = 9.
// setRootLayouts reads a strip's value back with the same bit order.
ushort OnlEdit::layoutMask(int layout) const
{
    ushort mask = 0;
    for (int g = 0; g < kGraphs; ++g)
        if (graphLayout(g) == layout)
            mask = ushort(mask | (1u << g));
    return mask;
}

// Writes the editor's own table and, when there is one, the work root, so the two stay equal. It
// takes no lock itself: enableGraph and setRootLayouts call it with workLock() held.
void OnlEdit::setLayoutByte(int g, uint8_t layout)
{
    m_layouts[g] = layout;
    if (m_workRoot)
        Onl::onlRoot(m_workRoot)->graphLayouts[g] = layout;
}

// Goes through the pool's action for the strip when one is registered; the form's own widget is
// set directly just when there is no pool or no such action.
void OnlEdit::setStrip(int layout, ushort value)
{
    ActionPool* ap = program();
    if (ActionPtr a = ap ? ap->actionOf(kLayoutKeys[layout]) : ActionPtr()) {
        a->multiCheckSet(value, false);
        return;
    }
    (layout == 1 ? m_form->OnlEdit_GrLayout1 : m_form->OnlEdit_GrLayout2)->setValue(value, false);
}

// The page's bindings, made once by initGUI after the entry rows exist.
void OnlEdit::initGraphPage()
{
    OnlEditForm& f = *m_form;
    connect(f.graphList, &QListWidget::currentRowChanged, this, &OnlEdit::updateGraphUi);
    connect(f.graphList, &QListWidget::itemDoubleClicked, this, &OnlEdit::showModifyGraph);
    connect(f.grAxis, &QGroupBox::toggled, this, &OnlEdit::enableGraph);
    connect(f.grOverlay, &QCheckBox::toggled, this, &OnlEdit::setOverlay);
    connect(f.grOvrlSweep, &QCheckBox::toggled, this, &OnlEdit::setOvrlSweep);
    connect(f.grShareX, &QCheckBox::toggled, this, &OnlEdit::setSharedX);
    connect(f.OnlEdit_Wrap, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &OnlEdit::setWrapMode);
    connectEntries(true);
    if (m_state)
        connect(m_state.data(), &PState::sigRunning, this, &OnlEdit::updateGui);
    if (ActionPool* ap = program())
        for (int layout = 1; layout <= 2; ++layout)
            if (ap->actionOf(kLayoutKeys[layout]))
                ap->connectTrigger(kLayoutKeys[layout], this, &OnlEdit::setRootLayouts);
}

// ---------------------------------------------------------------------------------------------
// Showing a graph

void OnlEdit::updateGraphUi(int g)
{
    // Called with a row from the list signal as well as directly. A row past the last graph is
    // ignored, and -1, which the list sends when its selection is cleared, shows graph 0.
    if (g >= kGraphs)
        return;
    if (g < 0)
        g = 0;
    const Onl::MethodGraph* graph = currentGraphRec(g);
    if (!graph)
        return;
    OnlEditForm& f = *m_form;
    f.methName->setText(QString::fromLatin1(currentMethodName()));
    f.grHeader->setText(QString::fromLatin1(OnlTree::graphTitle(graph)));
    const Onl::MethodRec* method = Onl::methodRec(m_currentMethod);
    const uint8_t layout = graphLayout(g);
    {
        // Without the block, setting the box would run setSharedX and write the displayed state
        // back into the method. The box also has to be right before checkWrap below, because
        // shareXAxis reads it.
        const QSignalBlocker block(f.grShareX);
        if (graph->enabled)
            f.grShareX->setEnabled(layout != 0);
        f.grShareX->setChecked(layout == 1 ? method->sharedX1 : layout == 2 ? method->sharedX2 : false);
    }
    {
        // Blocked for the same reason, and because the overlay boxes switch each other: merely
        // showing a graph could otherwise change its flags.
        const QSignalBlocker b1(f.grAxis), b2(f.grOverlay), b3(f.grOvrlSweep), b4(f.OnlEdit_Wrap);
        f.grAxis->setChecked(graph->enabled);
        f.grOverlay->setChecked(graph->overlay);
        f.grOvrlSweep->setChecked(graph->overlaySweeps);
        // A stored mode the combo box has no item for leaves the selection as it is.
        if (graph->wrapMode < f.OnlEdit_Wrap->count())
            f.OnlEdit_Wrap->setCurrentIndex(graph->wrapMode);
        // Runs after the stored mode is shown, since it may reset both the record and the combo
        // box to 0.
        checkWrap(g);
    }
    f.grEntries->setEnabled(graph->enabled);
    // Filling the rows must not reach activateEntry or setEntryTraces, which would store into the
    // entries being read. The former state is remembered so that a caller who had already
    // disconnected the rows does not get them reconnected.
    const bool wasConnected = m_entriesConnected;
    connectEntries(false);
    for (int e = 0; e < Onl::kEntries; ++e) {
        OnlEntry* row = m_entries[e];
        if (!row)
            continue;
        const Onl::GraphEntry& entry = graph->entries[e];
        row->setChecked(entry.active);
        if (!entry.active) {
            row->setInvalid(false);
            continue;
        }
        // Entries count functions from 1 and the rows from 0, so function 3 selects row 2 and an
        // unset 0 becomes -1, no selection.
        row->syncXIndex(entry.xFunction - 1);
        row->syncYIndex(entry.yFunction - 1);
        row->setTraceColorMark(entry.sameColour);
        row->setMarker(entry.markerKind, entry.markerSize);
        int colour = entry.markerColour;
        // An entry that follows the trace colour takes it from its Y function: trace slot 3 gives
        // colour index 2. With no valid Y function, with code 28 or with slot 0, the marker's own
        // colour stays.
        if (entry.sameColour && entry.yFunction >= 1 && entry.yFunction <= Tree::childCount(m_currentMethod)) {
            const Onl::FunctionRec* y = Onl::functionRec(Tree::childNode(m_currentMethod, entry.yFunction));
            if (y->code != 28 && y->traceSlot > 0)
                colour = y->traceSlot - 1;
        }
        row->setMarkColor(TraceColor::colorOf(colour));
        checkEntry(row);
    }
    if (wasConnected)
        connectEntries(true);
    f.grEntries->update();
    emit sigSelectGraph(g);
}

// Works through the list's row change, so choosing the row that is already current refreshes
// nothing.
void OnlEdit::selectGraph(int g)
{
    if (g >= 0 && g < kGraphs)
        m_form->graphList->setCurrentRow(g);
}

// Acts when running ends; the page is left alone when it starts.
void OnlEdit::updateGui(bool running)
{
    if (!running)
        updateGraphUi(currentGraph());
}

void OnlEdit::markGraphList(int g)
{
    QListWidget* list = m_form->graphList;
    if (!m_currentMethod || list->count() < kGraphs)
        return;
    const Onl::MethodRec* m = Onl::methodRec(m_currentMethod);
    int firstUsed = -1;
    for (int i = 0; i < kGraphs; ++i) {
        QListWidgetItem* item = list->item(i);
        const bool used = m->graphs[i].enabled;
        item->setForeground(used ? QColor(Qt::black) : QColor(Qt::gray));
        item->setToolTip(used ? tr("Double-Click to Modify Graph") : tr("Inactive Graph"));
        if (used && firstUsed < 0)
            firstUsed = i;
    }
    // Keeps the requested graph if it is in use, else takes the first one in use, else 0. With
    // graphs 2 and 7 enabled, a request for 5 selects 2.
    const int select = g >= 0 && g < kGraphs && m->graphs[g].enabled ? g : firstUsed >= 0 ? firstUsed : 0;
    {
        // The row signal is blocked and the page refreshed by hand below, because the list stays
        // silent when the row does not change, and would cause a second refresh when it does.
        const QSignalBlocker block(list);
        list->setCurrentRow(select);
    }
    updateGraphUi(select);
}

// ---------------------------------------------------------------------------------------------
// The graph's own switches

void OnlEdit::enableGraph(bool on)
{
    const int g = currentGraph();
    Onl::MethodGraph* graph = currentGraphRec(g);
    if (!graph)
        return;
    {
        // The lock ends with this block, before syncLayouts takes it again. A disabled graph gives
        // up its place; an enabled one without a place goes to layout 1, while one already in
        // layout 2 stays there.
        QMutexLocker lock(&workLock());
        graph->enabled = on;
        if (!on)
            setLayoutByte(g, 0);
        else if (graphLayout(g) == 0)
            setLayoutByte(g, 1);
    }
    syncLayouts(nullptr);
    // Disabling may move the selection to another graph, so the number read at the start is used
    // for the redraw that follows.
    markGraphList(g);
    restyleGraph(g);
}

void OnlEdit::setOverlay(bool on)
{
    Onl::MethodGraph* graph = currentGraphRec(currentGraph());
    if (!graph)
        return;
    {
        QMutexLocker lock(&workLock());
        graph->overlay = on;
    }
    // Overlay requires overlaid sweeps, so switching it on checks that box too, whose signal
    // stores the flag through setOvrlSweep. Switching overlay off leaves the sweeps flag alone.
    if (on)
        m_form->grOvrlSweep->setChecked(true);
}

void OnlEdit::setOvrlSweep(bool on)
{
    Onl::MethodGraph* graph = currentGraphRec(currentGraph());
    if (!graph)
        return;
    {
        QMutexLocker lock(&workLock());
        graph->overlaySweeps = on;
    }
    // The reverse half of the coupling. The two handlers cannot loop, because a check box signals
    // only a real change; both touch the other box after releasing the lock the other handler
    // takes.
    if (!on)
        m_form->grOverlay->setChecked(false);
}

void OnlEdit::setWrapMode(int mode)
{
    Onl::MethodGraph* graph = currentGraphRec(currentGraph());
    // The combo box reports -1 when it has no selection; stored as a byte that would become 255.
    if (!graph || mode < 0)
        return;
    QMutexLocker lock(&workLock());
    graph->wrapMode = uint8_t(mode);
}

void OnlEdit::setSharedX(bool on)
{
    const int g = currentGraph();
    Onl::MethodGraph* graph = currentGraphRec(g);
    if (!graph || !graph->enabled)
        return;
    {
        QMutexLocker lock(&workLock());
        Onl::MethodRec* m = Onl::methodRec(m_currentMethod);
        if (graphLayout(g) == 1)
            m->sharedX1 = on;
        else if (graphLayout(g) == 2)
            m->sharedX2 = on;
    }
    // When sharing was switched off this returns at once, and the other graphs keep the X settings
    // they last received.
    shareXAxis();
}

// Copies one way, from the current graph to the other enabled graphs of its layout: X axis and
// wrap mode, not the Y axis. With graph 2 current in layout 1, graph 5 in layout 1 follows and
// graph 7 in layout 2 does not.
void OnlEdit::shareXAxis()
{
    const int g = currentGraph();
    const Onl::MethodGraph* graph = currentGraphRec(g);
    if (!graph || !graph->enabled || !m_form->grShareX->isChecked())
        return;
    const uint8_t layout = graphLayout(g);
    Onl::MethodRec* m = Onl::methodRec(m_currentMethod);
    QMutexLocker lock(&workLock());
    for (int j = 0; j < kGraphs; ++j) {
        if (j == g || !m->graphs[j].enabled || graphLayout(j) != layout)
            continue;
        m->graphs[j].wrapMode = graph->wrapMode;
        m->graphs[j].x = graph->x;
    }
}

void OnlEdit::checkWrap(int g)
{
    Onl::MethodGraph* graph = currentGraphRec(g);
    if (!graph)
        return;
    OnlEditForm& f = *m_form;
    // Turns wrapping off in the record and on the page together; the block keeps the combo box
    // from storing the mode again through setWrapMode.
    auto noWrap = [&] {
        {
            QMutexLocker lock(&workLock());
            graph->wrapMode = 0;
        }
        const QSignalBlocker block(f.OnlEdit_Wrap);
        f.OnlEdit_Wrap->setCurrentIndex(0);
        f.OnlEdit_Wrap->setEnabled(false);
    };
    for (int e = 0; e < Onl::kEntries; ++e) {
        const Onl::GraphEntry& entry = graph->entries[e];
        if (!entry.active)
            continue;
        const int x = FunctionCode(m_currentMethod, entry.xFunction);
        const int y = FunctionCode(m_currentMethod, entry.yFunction);
        if (x < 0 || y < 0)
            break;
        // One active entry with an axis that is not a value function rules out wrapping for the
        // whole graph. This is also the one path that shows the overlay sweeps box.
        if (FunctionCatalogue::Kind(x) != FunctionCatalogue::ValueFunction
            || FunctionCatalogue::Kind(y) != FunctionCatalogue::ValueFunction) {
            noWrap();
            f.grOvrlSweep->show();
            shareXAxis();
            return;
        }
    }
    // Wrapping needs plot kind 0 on X and a fixed range on both axes; an automatic range on either
    // one disables it.
    if (graph->x.plotKind != 0 || graph->x.autoRange || graph->y.autoRange) {
        noWrap();
        shareXAxis();
    } else {
        f.OnlEdit_Wrap->setEnabled(true);
    }
    f.grOvrlSweep->hide();
}

// ---------------------------------------------------------------------------------------------
// Entry rows

void OnlEdit::connectEntries(bool on)
{
    // Repeated calls with the same state do nothing, so m_entriesConnected tells updateGraphUi
    // reliably whether to reconnect.
    if (on == m_entriesConnected)
        return;
    m_entriesConnected = on;
    for (OnlEntry* row : m_entries) {
        if (!row)
            continue;
        if (on) {
            connect(row, &OnlEntry::sigEditMarker, this, &OnlEdit::editMarker, Qt::UniqueConnection);
            connect(row, &QGroupBox::toggled, this, &OnlEdit::activateEntry, Qt::UniqueConnection);
            connect(row, &OnlEntry::sigChangeAxis, this, &OnlEdit::setEntryTraces, Qt::UniqueConnection);
        } else {
            disconnect(row, &OnlEntry::sigEditMarker, this, &OnlEdit::editMarker);
            disconnect(row, &QGroupBox::toggled, this, &OnlEdit::activateEntry);
            disconnect(row, &OnlEntry::sigChangeAxis, this, &OnlEdit::setEntryTraces);
        }
    }
}

// The row is known only through sender(), so this works as a slot of a row's signal and does
// nothing when called directly.
void OnlEdit::activateEntry(bool on)
{
    auto* row = qobject_cast<OnlEntry*>(sender());
    Onl::MethodGraph* graph = currentGraphRec(currentGraph());
    if (!row || !graph || row->index() < 0 || row->index() >= Onl::kEntries)
        return;
    Onl::GraphEntry& entry = graph->entries[row->index()];
    {
        QMutexLocker lock(&workLock());
        entry.active = on;
    }
    row->setXIndex(entry.xFunction - 1);
    row->setYIndex(entry.yFunction - 1);
    checkEntry(row);
    restyleGraph(currentGraph());
}

void OnlEdit::setEntryTraces(const QString&, GraphType::Axis axis)
{
    auto* row = qobject_cast<OnlEntry*>(sender());
    if (m_model->dropped || !row || row->index() < 0 || row->index() > 3)
        return;
    const int g = currentGraph();
    Onl::MethodGraph* graph = currentGraphRec(g);
    if (!graph)
        return;
    Onl::GraphEntry& entry = graph->entries[row->index()];
    {
        // Only the axis that changed is stored. A row without a selection, -1, is stored as 0,
        // which FunctionCode treats as no function.
        QMutexLocker lock(&workLock());
        if (axis == GraphType::Axis::X)
            entry.xFunction = int16_t(row->xRow() + 1);
        else if (axis == GraphType::Axis::Y)
            entry.yFunction = int16_t(row->yRow() + 1);
    }
    checkEntry(row);
    // The new function may be of another kind, which can allow or forbid wrapping.
    checkWrap(g);
    restyleGraph(g);
}

// A graph the layout window made before its entries were set was drawn without their colours,
// markers, legend and grid: it takes them again from the edited method as soon as they change.
void OnlEdit::restyleGraph(int g)
{
    if (m_graphs && g >= 0 && g < kGraphs)
        m_graphs->redraw(g, -1);
}

// Judges what the row currently selects, not the stored entry: X and Y must be of the same kind. A
// missing function counts as code 0, so a row with both missing is not marked invalid.
void OnlEdit::checkEntry(OnlEntry* row)
{
    if (!row)
        return;
    TreeNode x = row->xFunction();
    TreeNode y = row->yFunction();
    const int xCode = x ? Onl::functionRec(x)->code : 0;
    const int yCode = y ? Onl::functionRec(y)->code : 0;
    row->setInvalid(FunctionCatalogue::Kind(xCode) != FunctionCatalogue::Kind(yCode));
}

void OnlEdit::editMarker()
{
    auto* row = qobject_cast<OnlEntry*>(sender());
    if (!row || row->index() < 0 || row->index() > 3)
        return;
    const int g = currentGraph();
    // The dialog takes the activation from this window; while it is open that must not run
    // deactivate. The graph number is read beforehand, and the page is refreshed from the record
    // afterwards.
    suspendActivation(true);
    emit sigEditMarker(g, row->index());
    suspendActivation(false);
    updateGraphUi(g);
}

// ---------------------------------------------------------------------------------------------
// The graph settings window

void OnlEdit::suspendActivation(bool on)
{
    // Suspension is not counted: a single call with false ends it, however many calls with true
    // came before.
    if (on) {
        disconnect(this, &CoreDialog::sigDeactivated, this, &OnlEdit::deactivate);
    } else {
        connect(this, &CoreDialog::sigDeactivated, this, &OnlEdit::deactivate, Qt::UniqueConnection);
    }
}

void OnlEdit::modifyGraph()
{
    const int g = currentGraph();
    suspendActivation(true);
    emit sigEditGraph(g);
    suspendActivation(false);
    updateGraphUi(g);
    // Comes after the refresh, which sets the share box it reads, and passes X settings changed in
    // the window on to the graphs sharing them.
    shareXAxis();
}

void OnlEdit::modifyGraphX()
{
    // The tab applies to the next opening of the window, so it has to be announced before
    // modifyGraph.
    emit sigSetGraphTab(0, 0);
    modifyGraph();
}

void OnlEdit::modifyGraphY()
{
    emit sigSetGraphTab(1, 0);
    modifyGraph();
}

void OnlEdit::showModifyGraph(QListWidgetItem*)
{
    emit sigSetGraphTab(2, 5);
    modifyGraph();
}

void OnlEdit::addCntxt(QMenu* menu, int)
{
    if (!menu || menu->isEmpty())
        return;
    // The action is made once and reused for later menus; the test below keeps it from appearing
    // twice in one menu.
    if (!m_modifyGraph) {
        m_modifyGraph = new QAction(tr("Modify Graph"), this);
        connect(m_modifyGraph, &QAction::triggered, this, &OnlEdit::modifyGraph);
    }
    if (!menu->actions().contains(m_modifyGraph))
        menu->addAction(m_modifyGraph);
}

// ---------------------------------------------------------------------------------------------
// Layouts

void OnlEdit::setRootLayouts()
{
    auto* action = qobject_cast<Action*>(sender());
    if (!m_workRoot || !action)
        return;
    const QByteArray key = action->key();
    const int layout = key == kLayoutKeys[1] ? 1 : key == kLayoutKeys[2] ? 2 : 0;
    if (layout == 0)
        return;
    const ushort v = action->multiCheckValue();
    // Maps 1 to 2 and 2 to 1.
    const int other = 3 - layout;
    {
        QMutexLocker lock(&workLock());
        // A checked graph moves here even from the other layout; an unchecked one is cleared
        // unless it belongs to the other. If strip 1 holds 3, graphs 0 and 1 get layout 1, graph 2
        // drops from 1 to 0, and graph 4 in layout 2 stays.
        for (int g = 0; g < kGraphs; ++g) {
            if ((v >> g) & 1u)
                setLayoutByte(g, uint8_t(layout));
            else if (graphLayout(g) != other)
                setLayoutByte(g, 0);
        }
    }
    syncLayouts(action);
}

void OnlEdit::syncLayouts(QObject* sender)
{
    const auto* action = qobject_cast<const Action*>(sender);
    const QByteArray key = action ? action->key() : QByteArray();
    const ushort m1 = layoutMask(1), m2 = layoutMask(2);
    // The strip that was clicked already shows its value, so only the other is set. The other
    // window is told first, as it can only have lost graphs to this one.
    if (key == kLayoutKeys[1]) {
        setStrip(2, m2);
        emit sigLayoutSync("Analysis2");
        emit sigLayoutSync("Analysis1");
    } else if (key == kLayoutKeys[2]) {
        setStrip(1, m1);
        emit sigLayoutSync("Analysis1");
        emit sigLayoutSync("Analysis2");
    } else {
        // Without a strip as the origin, both are emptied and both windows told before the real
        // masks go in. The masks come from the layout table, so emptying the strips does not lose
        // them.
        setStrip(1, 0);
        setStrip(2, 0);
        emit sigLayoutSync("Analysis1");
        emit sigLayoutSync("Analysis2");
        setStrip(1, m1);
        setStrip(2, m2);
        emit sigLayoutSync("Analysis1");
        emit sigLayoutSync("Analysis2");
    }
    bool differs = false;
    {
        QMutexLocker lock(&workLock());
        // Byte by byte: two graphs that swapped their layouts leave any sum of the record
        // unchanged.
        TreeNode poolRoot = m_pool ? m_pool->rootNode() : nullptr;
        differs = poolRoot && m_workRoot && std::memcmp(m_workRoot, poolRoot, sizeof(Onl::OnlRootRec)) != 0;
    }
    // Done after the lock is released, and only for a real difference, so a sync that changes
    // nothing does not mark the analysis as modified.
    if (differs) {
        markModified();
        postEvent("OnlEdit_CoreUpdateRoot");
    }
    // A changed layout can change which shared X flag applies to the current graph and whether its
    // box is enabled.
    updateGraphUi(currentGraph());
}
