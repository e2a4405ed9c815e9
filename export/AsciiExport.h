#pragma once
// The ASCII export (columns of numbers in a ".asc" file, one block per sweep or one for a
// trace) and the helpers every export writer shares: the choice of the export file, line
// output, padded texts, full-sweep paging and the exported range of a trace. Core thread only.
#include "trees/TreeNode.h"

#include <cstdint>
#include <string>

namespace AsciiExport {

// Proposes the data file's path (or the last export's) with extension and asks for a new
// file; false when cancelled or when the open data file is chosen, the path is then emptied.
bool ChooseExportFile(const char* title, const char* extension);

// The line of the export state, ended by CR LF, while ok holds.
void WriteLine();
void WriteEmptyLine();
// text right-aligned in width (two less when quoted, then between double quotes); longer
// texts whole.
void AppendPadded(std::string& line, const std::string& text, int width, bool quoted);

// Full-sweep paging: back to the first page, whether another page remains, the next page.
void ResetPaging();
bool HasMorePages(TreeNode sweep, TreeNode trace);
bool NextPage(TreeNode sweep, TreeNode trace);
// The samples of the displayed part of the trace: start index in the loaded samples, count.
bool TraceRange(TreeNode series, TreeNode sweep, TreeNode trace, const float*& samples, int32_t& start,
                int32_t& count);
bool IsExportable(TreeNode trace);
// The samples of the parametric X trace of yTrace on the page on display, indexed like
// yTrace's loaded samples, and their count; null when the X trace has none there.
const float* ParamXSamples(TreeNode sweep, TreeNode yTrace, int32_t& count);

// The writer (export kind 0).
bool Export();

// The analysis line count: the notebook lines the online analysis wrote since an export of a
// series last cleared it.
void CountLine();
void ClearLineCount();
int64_t LineCount();

} // namespace AsciiExport
