#pragma once
// The export of online-analysis results beside the traces. Until the analysis export is
// built, no scope has analysis to export and exporting it writes nothing and succeeds.
#include "trees/TreeNode.h"

#include <cstdint>

namespace OnlineExport {

// Scope 0 a sweep, 1 a series, 2 the whole file.
bool HasAnalysis(TreeNode series, int32_t scope);
bool ExportAnalysis(TreeNode series, int32_t scope);
bool AnyMethodPlotted();
void ArmNoDataMessage();
void ClearLineCount();

} // namespace OnlineExport
