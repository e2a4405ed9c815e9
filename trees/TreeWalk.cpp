/*
 * Runs a callback over a node's direct children in order and stops at the first false. The public
 * walks differ only in what they pass on, except the abortable one, which also obeys wait and stop
 * requests from the shared procedure table.
 */
#include "trees/TreeWalk.h"

#include "base/LinkRegister.h"
#include "trees/NodeAccess.h"

#include <thread>

namespace TreeWalk {

namespace {

bool g_initialised = false;
StateProcs g_procs;

bool ask(bool (*proc)()) { return proc && proc(); }

bool skipped(TreeNode node) { return g_procs.isSkipped && g_procs.isSkipped(node); }

// Visits the children 1, 2, ... until NodeChild answers null or `visit` answers false.
template <typename Visit>
bool eachChild(TreeNode node, Visit visit)
{
    // A skipped node counts as a completed walk, so callers see true although nothing was visited.
    if (skipped(node))
        return true;
    for (int32_t i = 1;; ++i) {
        // Children are fetched by 1-based index until null, with no count taken beforehand.
        TreeNode child = NodeAccess::NodeChild(node, i);
        if (!child)
            return true;
        if (!visit(child))
            return false;
    }
}

} // namespace

void InitModule()
{
    if (g_initialised)
        return;
    g_initialised = true;
}

void SetStateProcs(const StateProcs& procs)
{
    g_procs = procs;
}

const StateProcs& stateProcs() { return g_procs; }
QG_LINK_TABLE("TreeWalk", &stateProcs(), isSkipped, waiting, stopWhileRunning, halted, stopped);

bool AbortRequested()
{
    return ask(g_procs.stopWhileRunning) || ask(g_procs.halted) || ask(g_procs.stopped);
}

bool ForEachWithContext(void* context, void* object, TreeNode node, ContextProc proc, uint8_t)
{
    return proc && eachChild(node, [&](TreeNode child) { return proc(context, object, node, child); });
}

bool ForEachAbortable(void* context, TreeNode node, AbortableProc proc, uint8_t)
{
    if (!proc)
        return false;
    const bool completed = eachChild(node, [&](TreeNode child) {
        if (!proc(context, node, child, 0))
            return false;
        // Holds the walk between children while waiting is set; a stop request must end it here,
        // or the loop could spin on.
        while (ask(g_procs.waiting)) {
            if (AbortRequested())
                return false;
            std::this_thread::yield();
        }
        return true;
    });
    if (!completed)
        return false;
    // A stop request also turns a finished walk into false, but a skipped node still answers true.
    return skipped(node) || !AbortRequested();
}

bool ForEachWithParent(TreeNode node, ParentProc proc, uint8_t)
{
    return proc && eachChild(node, [&](TreeNode child) { return proc(node, child, 0); });
}

bool ForEach(TreeNode node, ChildProc proc, uint8_t)
{
    return proc && eachChild(node, [&](TreeNode child) { return proc(child, 0); });
}

} // namespace TreeWalk
