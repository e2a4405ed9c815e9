#include "trees/OnlPool.h"

#include "base/LinkRegister.h"

#include "settings/Settings.h"
#include "trees/PoolTree.h"
#include "trees/TreeProcs.h"

using namespace Onl;

QPointer<OnlPool> OnlPool::current;
QPointer<OnlBndl> OnlBndl::current;
// The tree layer's messages of the analysis trees reach the error log.
QG_LINK_SIGNALS("OnlPool", []() -> QObject* { return OnlPool::current.data(); }, sigMess, sigCrit);
QG_LINK_SIGNALS("OnlBndl", []() -> QObject* { return OnlBndl::current.data(); }, sigMess, sigCrit);

OnlPool::OnlPool(const QByteArray& name) : OnlTree(name)
{
    // A new pool starts the results and their exports afresh.
    const TreeProcs::Procs& p = TreeProcs::procs();
    if (p.resetParametricPlot)
        p.resetParametricPlot();
    if (p.resetOnlineExport)
        p.resetOnlineExport();
    if (p.resetAnalysisStore)
        p.resetAnalysisStore();
    if (p.reallocateAnalysisStore)
        p.reallocateAnalysisStore();
    if (current) {
        emit sigCrit(QStringLiteral("A online pool exists already!"));
        return;
    }
    current = this;
}

OnlPool::~OnlPool()
{
    if (current == this)
        current = nullptr;
}

bool OnlPool::loadAtStart()
{
    const QString path = Settings::Path(Settings::PathKey::OnlPool);
    if (PoolTree::nothingToReadAtFirstStart(path, TreeProcs::procs().defaultOnlFile)) {
        // Counts as changed, as a default pool read from its file does: the first quit offers
        // to save it, so that later starts find the pool at its path.
        makeDefault();
        converted = 1;
        return true;
    }
    if (!loadPool(path)) {
        makeDefault();
        // Offered for saving at quit, under another name: the unread file stays as it is.
        if (PoolTree::unreadFile(path)) {
            unreadPath = path;
            converted = 1;
        }
    }
    return true;
}

bool OnlPool::savePool()
{
    const QString path = Settings::Path(Settings::PathKey::OnlPool);
    if (PoolTree::isSameFile(path, unreadPath)) {
        report(QStringLiteral("Error saving online tree: %1 could not be read and is not written over").arg(path));
        return false;
    }
    if (!PoolTree::savePoolFile(*this, path, QStringLiteral("Error saving online tree: ")))
        return false;
    unreadPath.clear();
    return true;
}

void OnlPool::updateGraphLayouts(const OnlRootRec* record)
{
    if (!record || !rootNode())
        return;
    OnlRootRec* mine = onlRoot(rootNode());
    for (int i = 0; i < kGraphs; ++i) {
        if (mine->graphLayouts[i] == record->graphLayouts[i])
            continue;
        if (mine->graphLayouts[i] != 0)
            emit sigClearGraph(i);
        mine->graphLayouts[i] = record->graphLayouts[i];
    }
}

OnlBndl::OnlBndl(const QByteArray& name) : OnlTree(name)
{
    if (!current)
        current = this;
}

OnlBndl::~OnlBndl()
{
    if (current == this)
        current = nullptr;
}

bool OnlBndl::addMethod(TreeNode method, bool storeFlag)
{
    if (!insertCopy(method, rootNode(), rootChildCount() + 1)) {
        emit sigMess(QStringLiteral("OnlBndl: Error creating method entry %1")
                         .arg(Tree::labelString(method)));
        return false;
    }
    setStoreFlag(lastChild(rootNode()), storeFlag);
    return true;
}
