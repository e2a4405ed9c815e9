#pragma once
// The core's walks over the children of a node. They honour the recording tree's
// marked-only mode and the program state's wait and stop requests, which higher modules
// provide through the procedure table below at start-up.
#include "trees/TreeNode.h"

namespace TreeWalk {

struct StateProcs {
    bool (*isSkipped)(TreeNode node) = nullptr;   // marked-only mode on and node not marked
    bool (*waiting)() = nullptr;                  // the program state's Wait bit
    bool (*stopWhileRunning)() = nullptr;
    bool (*halted)() = nullptr;
    bool (*stopped)() = nullptr;
};

void InitModule();
// Unset entries answer false.
void SetStateProcs(const StateProcs& procs);
const StateProcs& stateProcs();

typedef bool (*ContextProc)(void* context, void* object, TreeNode node, TreeNode child);
typedef bool (*AbortableProc)(void* context, TreeNode node, TreeNode child, uint8_t zero);
typedef bool (*ParentProc)(TreeNode node, TreeNode child, uint8_t zero);
typedef bool (*ChildProc)(TreeNode child, uint8_t zero);

// The last byte has no effect.
bool ForEachWithContext(void* context, void* object, TreeNode node, ContextProc proc, uint8_t);
bool ForEachAbortable(void* context, TreeNode node, AbortableProc proc, uint8_t);
bool ForEachWithParent(TreeNode node, ParentProc proc, uint8_t);
bool ForEach(TreeNode node, ChildProc proc, uint8_t);

bool AbortRequested();

} // namespace TreeWalk
