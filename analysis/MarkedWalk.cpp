/*
 * Walks from the root or from one group down to each sweep and runs the caller's function on it.
 * Each level loops over its children by 1-based index and calls the next level down. A false from
 * a replay or from the caller's function passes up through the levels at once and ends the walk.
 */
#include "analysis/MarkedWalk.h"

#include "app/PState.h"
#include "display/Replay.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/StimPool.h"
#include "trees/Tree.h"

namespace MarkedWalk {

TreeNode SequenceOf(TreeNode series)
{
    if (!series)
        return nullptr;
    // A null first child means a series without sweeps, so the sequence index comes from the
    // series record.
    TreeNode first = Tree::firstChild(series);
    return StimBndl::Sequence(first ? Puls::sweep(first)->StimCount : Puls::series(series)->StimIndex);
}

bool Sweep(TreeNode group, TreeNode series, TreeNode sweep, SweepProc proc)
{
    if (!sweep || PulsTree::IsExcluded(sweep))
        return true;
    if (!Replay::ReplayTarget(Tree::nodeIndex(group), Tree::nodeIndex(series), Tree::nodeIndex(sweep)))
        return false;
    return proc(series, sweep, SequenceOf(series));
}

bool Series(TreeNode group, TreeNode series, SweepProc proc)
{
    Replay::SelectTreeNode(series);
    for (int32_t i = 1; series && i <= Tree::childCount(series); ++i) {
        // A stop breaks the loop but still returns true; false is kept for a sweep that failed.
        if (PState::Stopped() || PState::Halted())
            break;
        if (!Sweep(group, series, Tree::childNode(series, i), proc))
            return false;
    }
    return true;
}

bool Group(TreeNode group, SweepProc proc)
{
    Replay::SelectTreeNode(group);
    for (int32_t i = 1; group && i <= Tree::childCount(group); ++i)
        if (!Series(group, Tree::childNode(group, i), proc))
            return false;
    return true;
}

bool Root(SweepProc proc)
{
    TreeNode root = PulsTree::Root();
    for (int32_t i = 1; root && i <= Tree::childCount(root); ++i)
        if (!Group(Tree::childNode(root, i), proc))
            return false;
    return true;
}

}  // namespace MarkedWalk
