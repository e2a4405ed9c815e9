#pragma once
// The data tree window: the recording tree of the open data file as an indented list of
// groups, series, sweeps and traces. The user walks, marks, labels, comments, finds and replays
// nodes here; the window follows the tree through its signals and hands every change of the
// tree to the core thread, which is the tree's only writer.
#include "app/CoreDialog.h"
#include "trees/PulsInfo.h"
#include "trees/TreeNode.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QModelIndex>
#include <QtCore/QMutex>
#include <QtCore/QPointer>
#include <QtCore/QVector>

#include <atomic>
#include <functional>
#include <memory>

class Bundle;
class PulsTree;
class QContextMenuEvent;
class QKeyEvent;
class QMenu;
class QMouseEvent;
class QAction;
class QPlainTextEdit;
class TreeItem;
class TreeModel;
struct TreeDlgForm;

class TreeDlg : public CoreDialog {
    Q_OBJECT
public:
    TreeDlg(ActionPool* program, Bundle* bundle);
    ~TreeDlg() override;

    static TreeDlg* instance();
    // Bridges for the core; nothing happens without the window.
    static void AdjLevel(int level);
    static void NewSelect(TreeNode node);
    // The first tree shown restores the saved position once; set at program start.
    static void setFirstShow(bool on);
    static bool firstShow();

    // The window's 29 control keys in registration order.
    static const QList<QByteArray>& windowKeys();

    const TreeDlgForm& form() const { return *ui; }
    TreeModel* model() const { return m_model; }
    TreeNode root() const { return m_root; }
    const PulsInfo& current() const { return m_current; }
    int showLevel() const { return m_showLevel; }
    bool autoShow() const { return m_autoShow; }
    bool isExpanded() const { return m_expanded; }
    const QList<int>& restoreList() const { return m_restore; }
    QString titleText() const;
    QString copyText() const;
    QMenu* contextMenu() const { return m_ctxMenu; }

    // Rows.
    TreeNode nodeOf(const QModelIndex& index) const;
    QModelIndex indexOfNode(TreeNode node) const;
    static int depthOf(const QModelIndex& index);
    QModelIndex nextAtLevel(const QModelIndex& index) const;
    QModelIndex indexOfItem(TreeItem* item) const;
    QModelIndex prevAtLevel(const QModelIndex& index) const;

    bool selectNode(TreeNode node, int follows = -1);
    // Whether a node has a row in the view (and therefore is alive).
    bool hasRow(TreeNode node) const { return m_rows.contains(node); }

    void relayout() override {}
    bool canPrint() override { return false; }
    void print() override {}
    bool canCopy() override { return true; }
    void copy() override;

signals:
    void sigNewTree(TreeNode root);
    void sigAddNode(TreeNode parent, TreeNode node);
    void sigRemNode(TreeNode node);
    void sigNewSelect(TreeNode node, int follows);
    void sigAdjLevel(uint level, int follows);
    void sigMessage(const QString& text);
    void sigTravel(const QModelIndex& index);
    void sigSyncNode(TreeNode node);
    void sigMarkAll();
    void sigTreeCreated();
    void sigTreeDeleted();
    void sigNewNode(TreeNode node);
    void sigSyncOnl(TreeNode node);
    void sigNewTarget(TreeNode node);

public slots:
    bool handleKey(QKeyEvent* e);
    bool handleMouse(QMouseEvent* e);
    void assignComment();
    TreeNode currSeries() const;
    // `follows` is the core's count of current nodes it set itself when it had the window
    // select `node` (or adjust the level), or -1 for a selection of the window's own.
    void newSelect(TreeNode node, int follows = -1);
    void syncNode(TreeNode node);
    void detachBndl();
    void attachBndl(bool b = true);
    void bndlLoaded();
    void processEvent(TreeNode node, const QByteArray& what, bool markedOnly, bool replay, bool wipeOscilloscope,
                      bool wipeAnalysis);
    void newTree(TreeNode node);
    void addNode(TreeNode parent, TreeNode node);
    void remNode(TreeNode node);
    void refreshBranch(TreeNode node);
    void adjLevel(uint level, int follows = -1);
    void readSettings() override;
    void writeSettings() override;
    void initGUI() override;
    void bndlClosed();

    // Navigation and commands (public for the key bindings and tests).
    void guiSelect(const QModelIndex& index);
    void right();
    void left();
    void up();
    void down();
    void home();
    void end();
    void pageUp();
    void pageDown();
    bool expand();
    bool collapse();
    void find();
    void applyVisible(int index);
    void updateMenu(bool open, bool readOnly);
    void toggleAuto(bool on);
    void showExpands(bool on);
    void showTweak(bool on);
    void showMakros(bool on);
    void updateBranch(bool acquiring);
    // What a protocol's sweeps left waiting, once it has ended or is paused.
    void resumeBranch();
    bool replay();
    void labelEdited();
    void syncMarkAll();
    void handleCtxMenu(QContextMenuEvent* e);

    // Core events: run on the core thread, return at once on the GUI thread.
    void showIt(const QByteArray& key);
    void showNo(const QByteArray& key);
    void forceCurr(const QByteArray& key);
    void markIt(const QByteArray& key);
    void unmarkIt(const QByteArray& key);
    void markNamed(const QByteArray& key);
    void treeLabel(const QByteArray& key);
    void treeText(const QByteArray& key);
    void markAll(bool mark);

private slots:
    void fileMenu();
    void forceLabel(int id);
    void syncData(const QModelIndex& index);
    void syncNodeData(TreeNode node);
    void condExpand(const QModelIndex& index);
    void expandSlot(const QModelIndex& index);

private:
    // A row the core announced: what the window shows of it, taken where the tree is written.
    struct PendingAdd {
        TreeNode parent = nullptr;
        TreeNode node = nullptr;
        int32_t position = 0;
        PulsInfo info;
    };

    struct PendingWrite {
        TreeNode node = nullptr;
        enum Kind { Label, Comment } kind = Label;
        QByteArray text;
    };

    bool onGuiThread() const;
    void postEvent(const QByteArray& text);
    void refreshTitle();
    void showStatus();
    void updateContextMenu();
    void setBusy(bool on);
    void clearTree();
    bool showTree(TreeNode node);
    bool insertChildRows(const QModelIndex& parent, bool lastOnly);
    void setRowData(const QModelIndex& index, const PulsInfo& info);
    void pruneRows(const QModelIndex& index);
    void nodeChanged();
    void setCurrent(TreeNode node);
    void selectRow(const QModelIndex& index, int follows);
    void requestSelect(TreeNode node, int follows = -1);
    void queueWrite(TreeNode node, PendingWrite::Kind kind, const QByteArray& text);
    void dropPending(TreeNode removed);
    void queueAdd(TreeNode parent, TreeNode node);
    void drainAdds();
    bool travelBranch(const QModelIndex& index);
    bool travelBranchReverse(const QModelIndex& index);
    bool travelPath(const QModelIndex& index);
    void refreshRows(TreeNode node);
    bool fileOpen() const;
    void runOnGui(const std::function<void()>& f);
    bool eventFilter(QObject* watched, QEvent* e) override;
    bool fileReadOnly() const;
    void beep();
    static bool isDescendant(TreeNode node, TreeNode ancestor);
    // A protocol runs and nobody paused it.
    static bool protocolGoesOn();
    void assignCommentTo(TreeNode series);
    // The rows and the comment of a series whose acquisition ended, and (select) the series
    // made current: true when the selection moved.
    bool settleBranch(TreeNode series, bool select);
    static bool liveNode(TreeNode node);
    static bool nodeLess(const PulsInfo& a, const PulsInfo& b);

    std::unique_ptr<TreeDlgForm> ui;
    TreeModel* m_model = nullptr;
    TreeNode m_root = nullptr;
    PulsInfo m_current;
    QPlainTextEdit* m_copyBuffer = nullptr;
    QMenu* m_ctxMenu = nullptr;
    QMenu* m_fileMenu = nullptr;
    QList<QAction*> m_editingActions;
    QList<int> m_restore;
    std::atomic<bool> m_autoShow{true};
    bool m_expanded = false;
    bool m_busy = false;
    int m_showLevel = 3;
    QPointer<Bundle> m_bundle;
    QPointer<PulsTree> m_tree;
    QList<QMetaObject::Connection> m_bundleConnections;
    ulong m_lastKeyTime = 0;
    bool m_keyHandled = false;
    // Rows by node: only live nodes have one, since removals wait for the window.
    QHash<TreeNode, TreeItem*> m_rows;
    // The series whose end of acquisition waits for the protocol's end or pause, and whether
    // the windows that follow the target wait for it too (GUI thread).
    TreeNode m_branchWaiting = nullptr;
    bool m_targetWaiting = false;

    // Shared with the core thread.
    mutable QMutex m_mutex;
    TreeNode m_selectRequest = nullptr;
    int m_selectFollows = -1;
    QMap<int, PendingWrite> m_writes;
    // New rows from the core, shown in one go when the window gets to them: the core never
    // waits for the window to add a sweep's rows.
    QVector<PendingAdd> m_adds;
    bool m_addsPosted = false;
    int m_nextWrite = 1;
    QByteArray m_markPattern;
    std::atomic<int> m_markModifiers{0};
    // The current nodes the core set by itself ("Mark All" with "*" makes the root current).
    // The window follows the core's selections queued, and its request to make such a node
    // current reaches the core later still: once the core has set its current node itself in
    // between, the request is stale and would undo what the user asked for last.
    std::atomic<int> m_coreCurrents{0};
};
