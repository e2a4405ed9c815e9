// The walk of the recomputing dialogs (lock-in, chirp) over the marked part of the data tree:
// a group's series, a series' sweeps, each sweep replayed first so that its traces are loaded,
// and the sequence each series was recorded with. The per-sweep computation is the caller's.
// Core thread only.
#pragma once

#include "trees/TreeNode.h"

namespace MarkedWalk {

// One sweep's computation with the sequence of its series; false ends the walk.
using SweepProc = bool (*)(TreeNode series, TreeNode sweep, TreeNode sequence);

// The sequence a series was recorded with (its first sweep's, else the series' own index).
TreeNode SequenceOf(TreeNode series);

// An excluded sweep is passed over (true); a sweep the replay cannot load ends the walk.
bool Sweep(TreeNode group, TreeNode series, TreeNode sweep, SweepProc proc);
// Every sweep of a series, until Stop or Halt; false at the first failed sweep.
bool Series(TreeNode group, TreeNode series, SweepProc proc);
bool Group(TreeNode group, SweepProc proc);
// Every group of the tree.
bool Root(SweepProc proc);

}  // namespace MarkedWalk
