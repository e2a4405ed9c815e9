#pragma once
// What the replay module's files share: its message entries, the walk's abort test and the
// target operations' state.
#include "trees/TreeNode.h"

namespace Replay {

void WriteError(const char* text);
void AlertOk(const char* text);
// Between the nodes of a walk: waits while Wait is set, true on Stop or Halt.
bool TreeWalkAbort();
void ResetTargetState();
void ResetExportState();

} // namespace Replay
