// The data tree window's rows: built from the recording tree, kept in step with it, and the
// selection that moves over them (keys, mouse, navigation buttons, show level and find).
#include "display/TreeDlg.h"

#include "app/ActionPool.h"
#include "app/PState.h"
#include "app/TreeHandler.h"
#include "display/Replay.h"
#include "display/TreeDlgForm.h"
#include "trees/PulsTree.h"
#include "trees/TreeModel.h"

#include <QtCore/QThread>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLineEdit>

namespace {

// Without a program state nothing can be recording, so a missing instance counts as no.
bool Acquiring()
{
    PState* s = PState::instance();
    return s && s->acquiring();
}

} // namespace

// True while a protocol is running and not held in a wait. drainAdds uses it to tell the pause
// between two sweeps from the end of the work.
bool TreeDlg::protocolGoesOn()
{
    PState* s = PState::instance();
    return s && s->executing() && !s->waiting();
}

// ---------------------------------------------------------------------------------------------
// Rows and nodes

TreeNode TreeDlg::nodeOf(const QModelIndex& index) const
{
    if (!index.isValid() || !m_model)
        return nullptr;
    // The node's address lies in the row's data under its own role. The emptied last group row
    // carries none, so it gives null although its index is valid.
    return static_cast<TreeNode>(index.data(Qt::UserRole + 1).value<void*>());
}

// Climbs from the item to the root and notes the row numbers, then walks down the model with them.
// The third sweep of the first series in the second group gives 1, 0, 2. The root item gives an
// empty list and so the invalid index, which is how the model names its root.
QModelIndex TreeDlg::indexOfItem(TreeItem* item) const
{
    if (!m_model || !item)
        return QModelIndex();
    QVector<int> rows;
    for (TreeItem* i = item; i && i->parentItem(); i = i->parentItem())
        rows.prepend(i->row());
    QModelIndex index;
    for (int r : rows)
        index = m_model->index(r, 0, index);
    return index;
}

QModelIndex TreeDlg::indexOfNode(TreeNode node) const
{
    if (!m_model || !node)
        return QModelIndex();
    // The root node has no row and no entry in m_rows, so it gives an invalid index just as an
    // unknown node does. Callers that accept the root test for it first.
    return indexOfItem(m_rows.value(node));
}

// Counts from 1 for a top row and stops at 4; an invalid index gives 0. A row with two valid
// parents has depth 3, which matches the node level where the root is level 0.
int TreeDlg::depthOf(const QModelIndex& index)
{
    if (!index.isValid())
        return 0;
    int depth = 1;
    for (QModelIndex p = index.parent(); p.isValid() && depth < 4; p = p.parent())
        ++depth;
    return depth;
}

// Searched down from the ancestor, by address alone: the node may be one the core freed without
// telling the windows (the series run drops an unfinished sweep so), and is never read before it
// is found among the live ones.
bool TreeDlg::isDescendant(TreeNode node, TreeNode ancestor)
{
    if (!node || !ancestor)
        return false;
    // A node counts as its own descendant, so a removal check also catches the removed node
    // itself.
    if (node == ancestor)
        return true;
    const int32_t n = Tree::childCount(ancestor);
    // Child nodes are numbered from 1, unlike the rows, which start at 0.
    for (int32_t i = 1; i <= n; ++i)
        if (isDescendant(node, Tree::childNode(ancestor, i)))
            return true;
    return false;
}

// Writes a row's data and keeps m_rows in step with it, so that a node can be found from its
// address later.
void TreeDlg::setRowData(const QModelIndex& index, const PulsInfo& info)
{
    TreeItem* item = m_model ? m_model->itemFromIndex(index) : nullptr;
    if (!item || !index.isValid())
        return;
    TreeNode old = static_cast<TreeNode>(item->data(0, Qt::UserRole + 1).value<void*>());
    // The old entry goes only if it still points at this item; another row may have taken over
    // that node in the meantime.
    if (old && old != info.node() && m_rows.value(old) == item)
        m_rows.remove(old);
    item->setData(0, info.itemData());
    if (info.node())
        m_rows.insert(info.node(), item);
    // Silent while busy: the bulk loads either fill a model that no view has yet or announce the
    // change once at the end.
    if (!m_busy)
        emit m_model->dataChanged(index, index);
}

// Changes the window's own record and nothing else. The view moves with setCurrentIndex, and the
// core is asked with requestSelect.
void TreeDlg::setCurrent(TreeNode node) { m_current.setNode(node); }

// The recording tree's current node is the core's: the window asks for it with an event.
void TreeDlg::requestSelect(TreeNode node, int follows)
{
    {
        // There is one slot, not a queue: a newer request replaces one that was not yet taken. The
        // lock ends before the event is posted, so whoever answers the event doesn't have to wait
        // for it.
        QMutexLocker lock(&m_mutex);
        m_selectRequest = node;
        m_selectFollows = follows;
    }
    postEvent("TreeDlg_Select");
}

// Besides disabling the widgets, the flag silences the row updates in setRowData and syncNodeData.
// Widgets are touched on the window's thread alone, while the running state is passed on from any
// thread.
void TreeDlg::setBusy(bool on)
{
    m_busy = on;
    if (onGuiThread()) {
        ui->markExpansion->setEnabled(!on && fileOpen());
        ui->TreeDlg_Select->setEnabled(!on);
    }
    if (PState* s = PState::instance())
        s->setRunning(on);
}

// Appends rows for the children of a row's node, each with its whole branch; an invalid parent
// stands for the root. With lastOnly just the newest child is added. A node without children is a
// success. On failure the rows made so far stay, and the caller has to clean up.
bool TreeDlg::insertChildRows(const QModelIndex& parent, bool lastOnly)
{
    TreeNode node = nodeOf(parent);
    if (!parent.isValid() || !node)
        node = m_root;
    if (!node || !m_model)
        return false;
    const int32_t n = Tree::childCount(node);
    if (n <= 0)
        return true;
    const int first = lastOnly ? n : 1;
    const int rowsBefore = m_model->rowCount(parent);
    if (!m_model->insertRows(rowsBefore, lastOnly ? 1 : n, parent))
        return false;
    for (int32_t i = first; i <= n; ++i) {
        // Maps the child number to its row. With four rows present and lastOnly set for the fifth
        // child, first and i are both 5, which gives row 4.
        const QModelIndex row = m_model->index(rowsBefore + (i - first), 0, parent);
        TreeNode child = Tree::childNode(node, i);
        if (!row.isValid() || !child)
            return false;
        PulsInfo info(child);
        setRowData(row, info);
        if (!insertChildRows(row, false))
            return false;
        // Done after the recursion, so the last child of the outermost call ends up as the current
        // one, not something deep inside its branch. Level 4 nodes are not made current here.
        if (info.level() >= 1 && info.level() <= 3)
            setCurrent(child);
    }
    return true;
}

void TreeDlg::clearTree()
{
    refreshTitle();
    if (m_model) {
        // The view lets go of the model before it is deleted, as it would otherwise keep working
        // on a dead one.
        ui->TreeDlg_Select->setModel(nullptr);
        delete m_model;
        m_model = nullptr;
        emit sigTreeDeleted();
    }
    // From here on everything that holds a node or a row item is emptied, the requests shared with
    // the core under their lock, since the addresses may be freed once the tree is gone.
    m_rows.clear();
    m_root = nullptr;
    m_current = PulsInfo();
    m_branchWaiting = nullptr;
    m_targetWaiting = false;
    {
        QMutexLocker lock(&m_mutex);
        m_selectRequest = nullptr;
        m_selectFollows = -1;
        m_writes.clear();
    }
    Replay::UpdateMenu();
}

void TreeDlg::newTree(TreeNode node)
{
    if (!node)
        return;
    // Rows belong to the window's thread. A call from elsewhere is passed on as a signal, and the
    // work is done there.
    if (!onGuiThread()) {
        emit sigNewTree(node);
        return;
    }
    clearTree();
    showTree(node);
}

// Accepts any node of the tree and starts from its topmost ancestor. Expects the old tree to be
// cleared already, as newTree does.
bool TreeDlg::showTree(TreeNode node)
{
    TreeNode root = Tree::topAncestor(node);
    if (!root)
        root = node;
    const int32_t level = Tree::nodeLevel(root);
    if (level < 0 || level > 7)
        return false;
    m_root = root;
    m_model = new TreeModel(QVector<TreeItemData>{PulsInfo(root).itemData()}, this);
    // Busy while the rows are built, so that none of them sends its own change signal. The view
    // gets the model when it is complete.
    setBusy(true);
    if (!insertChildRows(QModelIndex(), false)) {
        emit sigMessage(QStringLiteral("### Loading Tree failed: "));
        clearTree();
        setBusy(false);
        return false;
    }
    ui->TreeDlg_Select->setModel(m_model);
    setBusy(false);
    refreshTitle();
    const bool restoring = firstShow();
    if (restoring) {
        setFirstShow(false);
        if (m_restore.size() >= 5) {
            // Entries 1 to 4 of the remembered place are child numbers, one per level. With show
            // level 2 and the numbers 1 and 3, the walk takes the first child of the root and then
            // the third child of that one. A child that no longer exists ends the walk with null,
            // and the choice made during loading stays.
            const int indices[] = {m_restore[1], m_restore[2], m_restore[3], m_restore[4]};
            TreeNode found = nullptr;
            const int depth = m_showLevel >= 1 && m_showLevel <= 4 ? m_showLevel : 0;
            if (depth == 0) {
                found = Tree::firstChild(m_root);
            } else {
                TreeNode n = m_root;
                for (int d = 0; d < depth && n; ++d)
                    n = Tree::childNode(n, indices[d]);
                found = n;
            }
            if (found) {
                setCurrent(found);
                requestSelect(found);
            }
        }
    }
    // On a first show without a remembered place no row is selected. In the other cases the node
    // that loading or restoring made current is.
    if (!restoring || m_restore.size() >= 5)
        selectNode(m_current.node());
    // Takes an index from zero, hence the minus one. It expands and collapses rows, so the view
    // must have its model by now.
    applyVisible(m_showLevel - 1);
    emit sigTreeCreated();
    return true;
}

void TreeDlg::addNode(TreeNode parent, TreeNode node)
{
    if (!node)
        return;
    if (!onGuiThread()) {
        // A whole tree or a branch that came with its children is read by the window while
        // the core waits (a file opened, a copy); a single new node is handed over.
        if (!parent || Tree::childCount(node) > 0)
            emit sigAddNode(parent, node);
        else
            queueAdd(parent, node);
        return;
    }
    if (!parent) {
        newTree(node);
        return;
    }
    // A node that already has a row is left alone, so announcing it twice does no harm.
    if (!m_model || m_rows.contains(node))
        return;
    QModelIndex parentRow;
    if (parent != m_root) {
        parentRow = indexOfNode(parent);
        // Must stop here: the invalid index would otherwise be read as the root, and the row would
        // land among the groups.
        if (!parentRow.isValid())
            return;
    } else if (m_model->rowCount() == 1 && !nodeOf(m_model->index(0, 0))) {
        // The row the last removed group left behind takes the new group.
        const QModelIndex row = m_model->index(0, 0);
        setRowData(row, PulsInfo(node));
        insertChildRows(row, false);
        selectNode(node);
        return;
    }
    // insertChildRows adds the last child of the parent, so a node in any other place would get
    // the wrong row.
    if (Tree::lastChild(parent) != node)
        return;
    if (insertChildRows(parentRow, true))
        selectNode(node);
}

void TreeDlg::queueAdd(TreeNode parent, TreeNode node)
{
    PendingAdd add;
    add.parent = parent;
    add.node = node;
    // Position and data are read now, on the caller's thread, and travel with the request. The
    // window can then make the row without reading a node that the core has moved on from.
    add.position = Tree::nodeIndex(node);
    add.info = PulsInfo(node);
    QMutexLocker lock(&m_mutex);
    m_adds.append(std::move(add));
    // One queued call serves all adds that gather before it runs, so a burst of new nodes costs
    // the window one pass.
    if (m_addsPosted)
        return;
    m_addsPosted = true;
    // Removals and new trees wait for the window and so come after every add posted before
    // them; a node announced here is alive when its row is made.
    QMetaObject::invokeMethod(this, [this] { drainAdds(); }, Qt::QueuedConnection);
}

void TreeDlg::drainAdds()
{
    QVector<PendingAdd> adds;
    {
        QMutexLocker lock(&m_mutex);
        // The list is taken and the flag cleared under the same lock. The core can go on adding
        // while rows are made, and its next add posts a new call.
        adds.swap(m_adds);
        m_addsPosted = false;
    }
    if (!m_model || adds.isEmpty())
        return;
    const PendingAdd* last = nullptr;
    QModelIndex shown;
    PulsInfo shownInfo;
    for (const PendingAdd& a : adds) {
        if (m_rows.contains(a.node))
            continue;
        QModelIndex parentRow, row;
        if (a.parent != m_root) {
            parentRow = indexOfNode(a.parent);
            if (!parentRow.isValid())
                continue;
        } else if (m_model->rowCount() == 1 && !nodeOf(m_model->index(0, 0))) {
            // The row the last removed group left behind takes the new group.
            row = m_model->index(0, 0);
        }
        if (!row.isValid()) {
            const int rows = m_model->rowCount(parentRow);
            // The node must belong directly behind the existing rows. With four rows, position 5
            // is added as row 4, while position 7 is skipped, as its row would stand for the wrong
            // child.
            if (a.position != rows + 1 || !m_model->insertRows(rows, 1, parentRow))
                continue;
            row = m_model->index(rows, 0, parentRow);
        }
        setRowData(row, a.info);
        last = &a;
        if (a.info.level() >= 1 && a.info.level() <= 3)
            m_current = a.info;
        // Remembers the newest row that the show level lets be seen. For a new series with three
        // sweeps at show level 2, last is the third sweep and shown is the series.
        if (a.info.level() <= m_showLevel) {
            shown = row;
            shownInfo = a.info;
        }
    }
    if (!last)
        return;
    // The newest node becomes the core's current one, as each did when its row was made.
    requestSelect(last->node);
    // With nothing visible added the view stays where it is, although the core has been asked for
    // the newest node.
    if (!shown.isValid())
        return;
    ui->TreeDlg_Select->setCurrentIndex(shown);
    // The loop may have left a deeper node as the current one; the record has to match the row
    // that is now marked in the view.
    m_current = shownInfo;
    ui->TreeDlg_Select->scrollTo(shown);
    if (!Acquiring() && protocolGoesOn()) {
        // Rows shown after their sweep, between two sweeps of a protocol: the windows that
        // follow the target take it when the protocol ends or pauses.
        showStatus();
        m_targetWaiting = true;
        return;
    }
    nodeChanged();
}

// Forgets waiting requests that point into a branch about to go. Must run while the branch still
// exists, because isDescendant walks down through it.
void TreeDlg::dropPending(TreeNode removed)
{
    if (m_branchWaiting && isDescendant(m_branchWaiting, removed))
        m_branchWaiting = nullptr;
    QMutexLocker lock(&m_mutex);
    if (m_selectRequest && isDescendant(m_selectRequest, removed))
        m_selectRequest = nullptr;
    for (auto it = m_writes.begin(); it != m_writes.end();)
        it = isDescendant(it->node, removed) ? m_writes.erase(it) : it + 1;
}

// The order matters: first the waiting requests are dropped, then the selection leaves the branch,
// and last the rows go. The node must still be readable all through this.
void TreeDlg::remNode(TreeNode node)
{
    if (!m_model || !node)
        return;
    if (!onGuiThread()) {
        emit sigRemNode(node);
        return;
    }
    dropPending(node);
    const QModelIndex row = indexOfNode(node);
    if (!row.isValid()) {
        // The root has no row, so removing it, or a node without a parent, clears the whole
        // window.
        if (!Tree::parentNode(node) || node == m_root)
            clearTree();
        return;
    }
    TreeNode current = m_current.node();
    if (current && isDescendant(current, node)) {
        // The window's own signals are held back while the selection moves, so that listeners are
        // not led through the tree in the middle of a removal.
        const bool blocked = blockSignals(true);
        TreeNode parent = Tree::parentNode(node);
        // Tried in this order: the parent unless it is the root, the next and the previous node of
        // the same level, then the first group. One inside the removed branch is passed over, and
        // so is one that selectNode refuses, for instance because it lies below the show level.
        const TreeNode candidates[] = {parent != m_root ? parent : nullptr, Tree::nextAtLevel(node),
                                       Tree::prevAtLevel(node), Tree::firstChild(m_root)};
        bool moved = false;
        for (TreeNode c : candidates)
            if (c && !isDescendant(c, node) && (moved = selectNode(c)))
                break;
        blockSignals(blocked);
        // Without a replacement the window keeps no node that is about to be freed.
        if (!moved && isDescendant(m_current.node(), node))
            m_current = PulsInfo();
    }
    pruneRows(row);
}

void TreeDlg::pruneRows(const QModelIndex& index)
{
    if (!m_model || !index.isValid())
        return;
    // Goes from the last child to the first, so that removing a row doesn't shift the ones still
    // to be visited.
    for (int r = m_model->rowCount(index) - 1; r >= 0; --r)
        pruneRows(m_model->index(r, 0, index));
    if (m_model->rowCount(index) > 0)
        return;
    TreeNode node = nodeOf(index);
    if (node)
        m_rows.remove(node);
    if (!index.parent().isValid() && m_model->rowCount() < 2) {
        // The last group row stays, but empty: its node is gone.
        if (TreeItem* item = m_model->itemFromIndex(index)) {
            // Without the node's address in its data, nodeOf gives null for this row. That is the
            // mark by which addNode and drainAdds know they can reuse it.
            TreeItemData empty;
            empty.insert(Qt::DisplayRole, QString());
            item->setData(0, empty);
            emit m_model->dataChanged(index, index);
        }
        return;
    }
    m_model->removeRows(index.row(), 1, index.parent());
}

void TreeDlg::refreshRows(TreeNode node)
{
    // Walks the nodes and not the rows. Nodes without a row, the root among them, are passed over
    // by syncNodeData, but their children are still visited.
    std::function<void(TreeNode)> walk = [&](TreeNode n) {
        syncNodeData(n);
        for (int32_t i = 1; i <= Tree::childCount(n); ++i)
            walk(Tree::childNode(n, i));
    };
    walk(node);
}

void TreeDlg::refreshBranch(TreeNode node)
{
    // A queued refresh may arrive after its node went: only nodes with a row are alive.
    if (!m_model || !node || (node != m_root && !m_rows.contains(node)))
        return;
    // Painting is held back so that a large branch is redrawn once and not row by row.
    ui->TreeDlg_Select->setUpdatesEnabled(false);
    refreshRows(node);
    ui->TreeDlg_Select->setUpdatesEnabled(true);
}

void TreeDlg::syncNodeData(TreeNode node)
{
    if (!node || !m_model)
        return;
    const QModelIndex row = indexOfNode(node);
    if (!row.isValid())
        return;
    setRowData(row, PulsInfo(node));
    if (!m_busy)
        ui->TreeDlg_Select->update(row);
}

void TreeDlg::syncNode(TreeNode node)
{
    if (!node || !m_rows.contains(node))
        return;
    syncNodeData(node);
    // The current record is a copy of the node's data, so it is read again when that very node has
    // changed.
    if (node == m_current.node())
        m_current.setNode(node);
    nodeChanged();
}

void TreeDlg::syncData(const QModelIndex& index)
{
    if (TreeNode node = nodeOf(index))
        setRowData(index, PulsInfo(node));
}

void TreeDlg::syncMarkAll()
{
    if (!m_model || !m_root)
        return;
    const QModelIndex remembered = ui->TreeDlg_Select->currentIndex();
    setBusy(true);
    refreshRows(m_root);
    setBusy(false);
    // The one signal in place of the many held back while busy. It spans the top rows alone; the
    // repaint below takes care of the rows deeper down.
    if (m_model->rowCount() > 0)
        emit m_model->dataChanged(m_model->index(0, 0), m_model->index(m_model->rowCount() - 1, 0));
    ui->TreeDlg_Select->viewport()->update();
    // Where the view's row and the current record have come apart, the view's row wins.
    if (remembered.isValid() && nodeOf(remembered) != m_current.node())
        guiSelect(remembered);
    if (m_current.node())
        m_current.setNode(m_current.node());
}

// ---------------------------------------------------------------------------------------------
// Row walks

bool TreeDlg::travelBranch(const QModelIndex& index)
{
    // Visits the row first and then what lies below it. The walks do nothing themselves: expand,
    // collapse and find connect a slot to sigTravel for one walk and disconnect it afterwards.
    if (!index.isValid() || !m_model)
        return false;
    emit sigTravel(index);
    for (int r = 0; r < m_model->rowCount(index); ++r)
        travelBranch(m_model->index(r, 0, index));
    return true;
}

bool TreeDlg::travelBranchReverse(const QModelIndex& index)
{
    if (!index.isValid() || !m_model)
        return false;
    // Children come before their parent here, the order collapse needs.
    for (int r = m_model->rowCount(index) - 1; r >= 0; --r)
        travelBranchReverse(m_model->index(r, 0, index));
    emit sigTravel(index);
    return true;
}

bool TreeDlg::travelPath(const QModelIndex& index)
{
    if (!index.isValid() || !m_model)
        return false;
    for (QModelIndex i = index; i.isValid(); i = i.parent())
        emit sigTravel(i);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Selection

void TreeDlg::guiSelect(const QModelIndex& index) { selectRow(index, -1); }

// Moves view, record and core to a row. Returns at once for the node that is already current, so a
// repeated choice sends nothing.
void TreeDlg::selectRow(const QModelIndex& index, int follows)
{
    TreeNode node = nodeOf(index);
    if (!node || node == m_current.node())
        return;
    TreeHandler* view = ui->TreeDlg_Select;
    view->scrollTo(index);
    // The record is set before the view's current index moves. A reaction to that move which asks
    // for the same node then ends at the check above.
    setCurrent(node);
    requestSelect(node, follows);
    view->setCurrentIndex(index);
    view->update(index);
    // While recording, the windows that follow the selection are not told, which spares them work
    // between samples.
    if (Acquiring())
        return;
    emit sigNewNode(node);
    nodeChanged();
}

// Returns true when the row was selected in the view. False doesn't mean nothing happened: for a
// node below the show level the core has still been asked.
bool TreeDlg::selectNode(TreeNode node, int follows)
{
    if (!node || !m_rows.contains(node))
        return false;
    const QModelIndex row = indexOfNode(node);
    if (!row.isValid())
        return false;
    requestSelect(node, follows);
    const int32_t level = Tree::nodeLevel(node);
    const bool children = Tree::childCount(node) > 0;
    // A level 2 node with children is announced even while recording; other nodes above level 4
    // wait until it is over, and childless ones are not announced.
    if ((children && level == 2) || (!Acquiring() && children && level < 4))
        emit sigNewNode(node);
    if (level > m_showLevel) {
        // A node below the shown rows has no row of its own to stand on, yet it is the one
        // chosen: the windows that follow the target show it, not the shown row above it.
        if (!Acquiring()) {
            emit sigNewTarget(node);
            postEvent("Parameters_Update");
        }
        return false;
    }
    ui->TreeDlg_Select->setCurrentIndex(row);
    setCurrent(node);
    ui->TreeDlg_Select->scrollTo(row);
    nodeChanged();
    return true;
}

void TreeDlg::nodeChanged()
{
    // The status line follows even during a recording. The menus and the windows that follow the
    // target are left alone until then.
    showStatus();
    if (Acquiring())
        return;
    Replay::UpdateMenu();
    emit sigNewTarget(m_current.node());
    updateContextMenu();
    postEvent("Parameters_Update");
}

void TreeDlg::newSelect(TreeNode node, int follows)
{
    if (!node)
        return;
    if (!onGuiThread()) {
        // The counter is read here, on the caller's thread, so its value belongs to this request
        // and not to the moment the window gets to it.
        emit sigNewSelect(node, m_coreCurrents.load());
        return;
    }
    if (node == m_current.node())
        return;
    selectNode(node, follows);
}

void TreeDlg::adjLevel(uint requested, int follows)
{
    int level = int(requested);
    // Level 0 is taken as 1. Levels beyond 3 or below the shown rows are ignored.
    if (level == 0)
        level = 1;
    if (level > 3 || level > m_showLevel)
        return;
    if (!onGuiThread()) {
        emit sigAdjLevel(uint(level), m_coreCurrents.load());
        return;
    }
    QModelIndex row = ui->TreeDlg_Select->currentIndex();
    if (!row.isValid())
        row = indexOfNode(m_current.node());
    const int d = depthOf(row);
    if (d == 0 || d == level)
        return;
    TreeNode node = nodeOf(row);
    // Climbs by parents or descends by first children until the level fits. From level 3 to 1 it
    // takes two parents, from 1 to 3 two first children. A missing child ends it with null, and
    // the selection stays.
    while (node && Tree::nodeLevel(node) != level)
        node = level < Tree::nodeLevel(node) ? Tree::parentNode(node) : Tree::firstChild(node);
    if (node)
        selectRow(indexOfNode(node), follows);
}

void TreeDlg::applyVisible(int index)
{
    m_showLevel = index + 1;
    TreeHandler* view = ui->TreeDlg_Select;
    // The selection moves up to a row that stays visible before the rows below it are folded away.
    if (m_current.node() && m_current.level() > m_showLevel)
        adjLevel(uint(m_showLevel));
    if (!m_model)
        return;
    view->collapseAll();
    // Depth 0 opens the top rows. Show level 3 comes in as index 2 and expands to depth 1, so rows
    // of levels 1 to 3 are seen; index 0 leaves all folded.
    if (index >= 1)
        view->expandToDepth(index - 1);
    view->scrollTo(view->currentIndex(), QAbstractItemView::PositionAtCenter);
    view->resizeColumnToContents(0);
}

// ---------------------------------------------------------------------------------------------
// Navigation

QModelIndex TreeDlg::nextAtLevel(const QModelIndex& index) const
{
    TreeHandler* view = ui->TreeDlg_Select;
    const int depth = depthOf(index);
    // Steps through the rows as displayed and passes over those of other depths. It can so go from
    // the last sweep of one series to the first of the next, but doesn't enter folded branches.
    for (QModelIndex i = view->indexBelow(index); i.isValid(); i = view->indexBelow(i))
        if (depthOf(i) == depth)
            return i;
    return QModelIndex();
}

QModelIndex TreeDlg::prevAtLevel(const QModelIndex& index) const
{
    TreeHandler* view = ui->TreeDlg_Select;
    const int depth = depthOf(index);
    for (QModelIndex i = view->indexAbove(index); i.isValid(); i = view->indexAbove(i))
        if (depthOf(i) == depth)
            return i;
    return QModelIndex();
}

void TreeDlg::left()
{
    const QModelIndex row = ui->TreeDlg_Select->currentIndex();
    TreeNode node = nodeOf(row);
    // A top row has the root as its parent node, and the root has no row to go to.
    if (!row.isValid() || !node || Tree::parentNode(node) == m_root)
        return;
    guiSelect(row.parent());
}

void TreeDlg::right()
{
    TreeHandler* view = ui->TreeDlg_Select;
    const QModelIndex row = view->currentIndex();
    if (!m_model || !row.isValid())
        return;
    if (m_model->rowCount(row) == 0) {
        beep();
        return;
    }
    // Opened first, because indexBelow finds displayed rows alone; the first child is then the row
    // directly below.
    view->expand(row);
    const QModelIndex below = view->indexBelow(row);
    if (below.isValid() && depthOf(below) != depthOf(row))
        guiSelect(below);
}

void TreeDlg::up()
{
    const QModelIndex row = prevAtLevel(ui->TreeDlg_Select->currentIndex());
    if (!row.isValid()) {
        beep();
        return;
    }
    guiSelect(row);
    // The core gets its own scroll event besides the selection, and not when the end was reached
    // and the beep sounded.
    postEvent("TreeDlg_CoreScrollUp");
}

void TreeDlg::down()
{
    const QModelIndex row = nextAtLevel(ui->TreeDlg_Select->currentIndex());
    if (!row.isValid()) {
        beep();
        return;
    }
    guiSelect(row);
    postEvent("TreeDlg_CoreScrollDown");
}

void TreeDlg::home()
{
    const QModelIndex row = ui->TreeDlg_Select->home();
    // Already being at the end is silent here, while the page keys beep.
    if (row.isValid() && row != ui->TreeDlg_Select->currentIndex())
        guiSelect(row);
}

void TreeDlg::end()
{
    const QModelIndex row = ui->TreeDlg_Select->end();
    if (row.isValid() && row != ui->TreeDlg_Select->currentIndex())
        guiSelect(row);
}

void TreeDlg::pageUp()
{
    const QModelIndex row = ui->TreeDlg_Select->pageUp();
    if (!row.isValid() || row == ui->TreeDlg_Select->currentIndex())
        beep();
    else
        guiSelect(row);
}

void TreeDlg::pageDown()
{
    const QModelIndex row = ui->TreeDlg_Select->pageDown();
    if (!row.isValid() || row == ui->TreeDlg_Select->currentIndex())
        beep();
    else
        guiSelect(row);
}

bool TreeDlg::expand()
{
    const QModelIndex row = ui->TreeDlg_Select->currentIndex();
    if (!row.isValid())
        return false;
    if (!m_model || m_model->rowCount(row) == 0) {
        beep();
        return true;
    }
    // Connected for this one walk. Left in place, the slot would also expand rows during the walks
    // of collapse and find.
    const auto c = connect(this, &TreeDlg::sigTravel, this, &TreeDlg::condExpand);
    const bool ok = travelBranch(row);
    disconnect(c);
    return ok;
}

bool TreeDlg::collapse()
{
    TreeHandler* view = ui->TreeDlg_Select;
    const QModelIndex row = view->currentIndex();
    if (!row.isValid())
        return false;
    if (!view->isExpanded(row)) {
        beep();
        return true;
    }
    // Folding the children before their parent leaves the whole branch closed, so opening the row
    // again shows one level and not the old state.
    const auto c = connect(this, &TreeDlg::sigTravel, view, &QTreeView::collapse);
    const bool ok = travelBranchReverse(row);
    disconnect(c);
    return ok;
}

void TreeDlg::condExpand(const QModelIndex& index)
{
    if (m_model && m_model->rowCount(index) > 0)
        ui->TreeDlg_Select->expand(index);
    else
        ui->TreeDlg_Select->collapse(index);
}

void TreeDlg::expandSlot(const QModelIndex& index) { ui->TreeDlg_Select->expand(index); }

// Compares group, series, sweep and trace in turn, and the first difference decides: 1, 2, 7, 1
// comes before 1, 3, 1, 1.
bool TreeDlg::nodeLess(const PulsInfo& a, const PulsInfo& b)
{
    const int32_t ia[] = {a.groupIndex, a.seriesIndex, a.sweepIndex, a.traceIndex};
    const int32_t ib[] = {b.groupIndex, b.seriesIndex, b.sweepIndex, b.traceIndex};
    return std::lexicographical_compare(ia, ia + 4, ib, ib + 4);
}

void TreeDlg::find()
{
    const QString text = ui->TreeDlg_FindString->text();
    if (text.isEmpty() || !m_model || !m_model->index(0, 0).isValid())
        return;
    const QModelIndexList hits = m_model->match(m_model->index(0, 0), Qt::DisplayRole, text, -1,
                                                Qt::MatchContains | Qt::MatchFixedString | Qt::MatchCaseSensitive
                                                    | Qt::MatchRecursive);
    QModelIndex hit;
    // Tree order by the path indices, whatever the number of children per level.
    const PulsInfo& here = m_current;
    // Takes the first hit behind the current node, or the very first when there is no current one.
    // Rows without a node are skipped.
    for (const QModelIndex& h : hits) {
        TreeNode node = nodeOf(h);
        if (node && (!here.node() || nodeLess(here, PulsInfo(node)))) {
            hit = h;
            break;
        }
    }
    // Nothing further down, so the search starts again from the top. If the current node is the
    // one hit, guiSelect finds it current already and does nothing.
    if (!hit.isValid()) {
        for (const QModelIndex& h : hits)
            if (nodeOf(h)) {
                hit = h;
                break;
            }
    }
    if (!hit.isValid())
        return;
    // Opens the rows above the hit so that it can be seen, even below the show level. For a top
    // row the parent is invalid and the walk does nothing.
    const auto c = connect(this, &TreeDlg::sigTravel, this, &TreeDlg::expandSlot);
    travelPath(hit.parent());
    disconnect(c);
    guiSelect(hit);
}

// ---------------------------------------------------------------------------------------------
// Keys and mouse in the view

bool TreeDlg::handleKey(QKeyEvent* e)
{
    if (!e)
        return false;
    const ulong stamp = e->timestamp();
    // Keys closer than 200 ms to the last handled one are swallowed, so a held key can't outrun
    // the window. With the last at 1000, one at 1150 is dropped and one at 1200 is handled.
    // Dropped keys don't move the time forward. The flag lets the first key through, when there is
    // no earlier time to compare.
    if (m_keyHandled && ulong(stamp - m_lastKeyTime) < 200) {
        e->accept();
        return true;
    }
    m_keyHandled = true;
    m_lastKeyTime = stamp;
    const bool alt = e->modifiers() & Qt::AltModifier;
    m_markModifiers = int(e->modifiers());
    switch (e->key()) {
    case Qt::Key_Left:
        // With Alt held, left and right are not for the tree and go on to the dialog below.
        if (!alt) {
            left();
            e->accept();
            return true;
        }
        break;
    case Qt::Key_Up: up(); e->accept(); return true;
    case Qt::Key_Right:
        if (!alt) {
            right();
            e->accept();
            return true;
        }
        break;
    case Qt::Key_Down: down(); e->accept(); return true;
    default: break;
    }
    // Ignored beforehand, so that an accepted event afterwards shows that the dialog really took
    // it.
    e->ignore();
    const bool accepted = CoreDialog::event(e) && e->isAccepted();
    if (!accepted)
        e->ignore();
    return accepted;
}

bool TreeDlg::handleMouse(QMouseEvent* e)
{
    if (!e)
        return false;
    TreeHandler* view = ui->TreeDlg_Select;
    const QModelIndex row = view->indexAt(e->pos());
    if (!row.isValid()) {
        e->ignore();
        return false;
    }
    const int d = depthOf(row);
    const bool alt = e->modifiers() & Qt::AltModifier;
    // True for a click in the indentation left of the row. At depth 3 with an indentation of 20
    // that is x up to 40. There the event is accepted for a node without children and otherwise
    // left open to the view.
    if (!alt && e->pos().x() <= (d - 1) * view->indentation()) {
        TreeNode node = nodeOf(row);
        if (!m_model || !node || Tree::childCount(node) == 0)
            e->accept();
        else
            e->ignore();
    } else {
        e->ignore();
    }
    guiSelect(row);
    // On a release no button is held any more, so replay follows the click once and not already at
    // the press. It is posted even if the row was current before.
    if (e->buttons() == Qt::NoButton && m_autoShow)
        postEvent("TreeDlg_ShowIt");
    return e->isAccepted();
}
