#include "export/OnlineExport.h"

namespace OnlineExport {

bool HasAnalysis(TreeNode, int32_t) { return false; }
bool ExportAnalysis(TreeNode, int32_t) { return true; }
bool AnyMethodPlotted() { return false; }
void ArmNoDataMessage() {}
void ClearLineCount() {}

} // namespace OnlineExport
