// The data tree window's commands on the data: replay, marks, labels, comments, the current
// node for the core and the replay steps of protocols. Everything that writes the recording
// tree runs on the core thread; the window only posts the request with what it needs.
#include "display/TreeDlg.h"

#include "app/Action.h"
#include "app/ActionPool.h"
#include "app/PState.h"
#include "app/TreeHandler.h"
#include "display/Replay.h"
#include "display/TreeDlgForm.h"
#include "settings/Setup.h"
#include "trees/Bundle.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/TreeModel.h"

#include <QtCore/QThread>

#include <utility>

namespace {

PulsTree* TheTree() { return PulsTree::instance(); }

// The number behind a key's blank, or 0 without one.
int RequestId(const QByteArray& text, const QByteArray& key)
{
    if (text.size() <= key.size() + 1 || text.at(key.size()) != ' ')
        return 0;
    return text.mid(key.size() + 1).trimmed().toInt();
}

bool IsKey(const QByteArray& text, const char* key)
{
    const int n = int(qstrlen(key));
    return text.startsWith(key) && (text.size() == n || text.at(n) == ' ');
}

} // namespace

// On the core thread, which alone frees nodes, a node found in the tree stays until the caller
// returns.
bool TreeDlg::liveNode(TreeNode node)
{
    PulsTree* tree = TheTree();
    return node && tree && isDescendant(node, tree->rootNode());
}

void TreeDlg::queueWrite(TreeNode node, PendingWrite::Kind kind, const QByteArray& text)
{
    if (!node)
        return;
    int id;
    {
        QMutexLocker lock(&m_mutex);
        id = m_nextWrite++;
        PendingWrite w;
        w.node = node;
        w.kind = kind;
        w.text = text;
        m_writes.insert(id, w);
    }
    postEvent((kind == PendingWrite::Label ? QByteArray("TreeDlg_Label ") : QByteArray("TreeDlg_Text "))
              + QByteArray::number(id));
}

// Writes one queued label or comment into its node, if the node is still in the tree.
void TreeDlg::forceLabel(int id)
{
    if (onGuiThread())
        return;
    PendingWrite w;
    {
        QMutexLocker lock(&m_mutex);
        if (!m_writes.contains(id))
            return;
        w = m_writes.take(id);
        if (!liveNode(w.node))
            return;
        if (w.kind == PendingWrite::Label)
            Tree::setNodeLabel(w.node, w.text.left(31));
        else if (Tree::nodeLevel(w.node) == 2)
            Puls::SetField(Puls::series(w.node)->Comment, w.text.left(78));
        // A record already in the side file gets the text there too: written only at the quit,
        // a crash would lose it.
        Bundle::RewriteStoredNode(w.node);
    }
    emit sigSyncNode(w.node);
}

// ---------------------------------------------------------------------------------------------
// Replay and the current node

void TreeDlg::showIt(const QByteArray& key)
{
    if (onGuiThread())
        return;
    if (key != "TreeDlg_ShowIt" && key != "TreeDlg_ScrollRight" && key != "TreeDlg_ScrollDown"
        && key != "TreeDlg_CoreScrollDown")
        return;
    if (!fileOpen())
        return;
    if (key == "TreeDlg_ShowIt" || m_autoShow) {
        newSelect(PulsTree::CurrentNode());
        Replay::Replay(true);
        emit sigNewTarget(PulsTree::CurrentNode());
    }
    if (key != "TreeDlg_ShowIt")
        adjLevel(uint(PulsTree::CurrentLevel()));
}

void TreeDlg::showNo(const QByteArray& key)
{
    if (onGuiThread())
        return;
    if (key != "TreeDlg_ScrollUp" && key != "TreeDlg_CoreScrollUp")
        return;
    if (!fileOpen())
        return;
    if (m_autoShow) {
        newSelect(PulsTree::CurrentNode());
        Replay::Replay(true);
        emit sigNewTarget(PulsTree::CurrentNode());
    }
    adjLevel(uint(PulsTree::CurrentLevel()));
}

void TreeDlg::forceCurr(const QByteArray& key)
{
    if (onGuiThread() || !IsKey(key, "TreeDlg_Select"))
        return;
    TreeNode node;
    int follows;
    {
        QMutexLocker lock(&m_mutex);
        node = m_selectRequest;
        follows = m_selectFollows;
    }
    const bool stale = follows >= 0 && follows != m_coreCurrents.load();
    if (PulsTree* tree = TheTree(); tree && !stale && liveNode(node))
        tree->keepCurrent(node);
    Replay::UpdateMenu();
}

// ---------------------------------------------------------------------------------------------
// Marks

void TreeDlg::markAll(bool mark)
{
    if (PulsTree* tree = TheTree())
        tree->markClan(tree->rootNode(), mark);
}

namespace {

void MarkCommand(TreeDlg* w, bool mark, std::atomic<int>& modifiers, const std::function<void(bool)>& markAll)
{
    PState* state = PState::instance();
    if (state)
        state->setRunning(true);
    const int mods = modifiers.exchange(0);
    if ((mods & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        == Qt::ShiftModifier)
        markAll(mark);
    else if (PulsTree* tree = TheTree())
        tree->markCurrent(mark);
    emit w->sigMarkAll();
    if (state)
        state->setRunning(false);
}

} // namespace

void TreeDlg::markIt(const QByteArray& key)
{
    if (onGuiThread() || key != "TreeDlg_MarkIt" || !fileOpen())
        return;
    MarkCommand(this, true, m_markModifiers, [this](bool m) { markAll(m); });
}

void TreeDlg::unmarkIt(const QByteArray& key)
{
    if (onGuiThread() || key != "TreeDlg_UnmarkIt" || !fileOpen())
        return;
    MarkCommand(this, false, m_markModifiers, [this](bool m) { markAll(m); });
}

void TreeDlg::markNamed(const QByteArray& key)
{
    if (onGuiThread() || key != "TreeDlg_MarkAll" || !fileOpen())
        return;
    PulsTree* tree = TheTree();
    if (!tree)
        return;
    QByteArray pattern;
    TreeNode current;
    {
        QMutexLocker lock(&m_mutex);
        pattern = m_markPattern.left(31);
        current = m_selectRequest;
    }
    if (pattern.isEmpty())
        return;
    if (pattern == "*") {
        tree->markClan(tree->rootNode(), true);
        tree->keepCurrent(tree->rootNode());
        ++m_coreCurrents;
    } else {
        if (liveNode(current))
            tree->keepCurrent(current);
        tree->markAllByName(pattern);
    }
    emit sigMarkAll();
}

// ---------------------------------------------------------------------------------------------
// Labels and comments

void TreeDlg::treeLabel(const QByteArray& key)
{
    if (onGuiThread() || !IsKey(key, "TreeDlg_Label"))
        return;
    if (const int id = RequestId(key, "TreeDlg_Label")) {
        forceLabel(id);
        return;
    }
    if (!fileOpen())
        return;
    if (Replay::EditNodeLabel())
        Bundle::RewriteStoredNode(PulsTree::CurrentNode());
    emit sigSyncNode(PulsTree::CurrentNode());
}

void TreeDlg::treeText(const QByteArray& key)
{
    if (onGuiThread() || !IsKey(key, "TreeDlg_Text"))
        return;
    if (const int id = RequestId(key, "TreeDlg_Text")) {
        forceLabel(id);
        return;
    }
    if (Replay::EditNodeText())
        Bundle::RewriteStoredNode(PulsTree::CurrentNode());
    emit sigSyncNode(PulsTree::CurrentNode());
}

void TreeDlg::labelEdited()
{
    if (!m_model)
        return;
    const QModelIndex row = ui->TreeDlg_Select->currentIndex();
    TreeNode node = nodeOf(row);
    if (!row.isValid() || !node)
        return;
    const QByteArray text = Tree::labelBytes(row.data(Qt::DisplayRole).toString());
    const int colon = text.indexOf(':');
    const QByteArray label = (colon < 0 ? text : text.left(colon)).left(31);
    PulsInfo info(node);
    info.setText(label);
    setRowData(row, info);
    if (node == m_current.node())
        m_current.text = info.text;
    queueWrite(node, PendingWrite::Label, label);
}

void TreeDlg::assignComment() { assignCommentTo(currSeries()); }

void TreeDlg::assignCommentTo(TreeNode series)
{
    ActionPool* ap = program();
    Action* action = ap ? ap->actionOf("Control_Comment").data() : nullptr;
    if (!action)
        return;
    const QByteArray text = action->widgetText(0);
    if (text.isEmpty())
        return;
    if (!series)
        return;
    queueWrite(series, PendingWrite::Comment, text.left(78));
    postEvent("Parameters_Update");
    if (Setup::clearComment())
        ap->setText("Control_Comment", QByteArray());
}

void TreeDlg::updateBranch(bool acquiring)
{
    if (acquiring) {
        // A new series began while the end of the one before still waits: that one takes its
        // rows and its comment now, before the new step's comment reaches the Control window.
        if (m_branchWaiting && m_branchWaiting != currSeries())
            settleBranch(std::exchange(m_branchWaiting, nullptr), false);
        return;
    }
    TreeNode series = currSeries();
    if (!series || !m_rows.contains(series))
        return;
    if (protocolGoesOn()) {
        // Between the sweeps of a running protocol nobody is idle: what follows the end of an
        // acquisition (and the core events it posts) would only hold up the next sweep. It
        // waits for the protocol's end or its pause, and ends in the same rows, comment and
        // selection.
        if (m_branchWaiting && m_branchWaiting != series)
            settleBranch(m_branchWaiting, false);
        m_branchWaiting = series;
        return;
    }
    m_branchWaiting = nullptr;
    m_targetWaiting = false;
    settleBranch(series, true);
}

void TreeDlg::resumeBranch()
{
    if ((!m_branchWaiting && !m_targetWaiting) || PState::Acquiring() || protocolGoesOn())
        return;
    TreeNode series = std::exchange(m_branchWaiting, nullptr);
    const bool target = std::exchange(m_targetWaiting, false);
    if (series && m_rows.contains(series) && settleBranch(series, true))
        return;
    if (target && m_current.node())
        nodeChanged();
}

bool TreeDlg::settleBranch(TreeNode series, bool select)
{
    refreshBranch(series);
    assignCommentTo(series);
    if (!select || series == m_current.node())
        return false;
    if (!onGuiThread()) {
        emit sigNewSelect(series, m_coreCurrents.load());
        return false;
    }
    return selectNode(series);
}

// ---------------------------------------------------------------------------------------------
// Protocol replay steps

void TreeDlg::processEvent(TreeNode node, const QByteArray& what, bool markedOnly, bool replay,
                           bool wipeOscilloscope, bool wipeAnalysis)
{
    if (!node || !m_rows.contains(node))
        return;
    QModelIndex row = indexOfNode(node);
    if (what == "Next")
        row = nextAtLevel(row);
    else if (what == "Previous")
        row = prevAtLevel(row);
    TreeNode target = nodeOf(row);
    if (!row.isValid() || !target)
        return;
    if (markedOnly && !Tree::nodeMarked(target))
        return;
    ActionPool* ap = program();
    if (wipeOscilloscope && ap)
        ap->trigger("Oscilloscope_Wipe");
    if (wipeAnalysis && ap)
        ap->trigger("OnlEdit_Wipe");
    newSelect(target);
    if (replay)
        postEvent("TreeDlg_ShowIt");
}
