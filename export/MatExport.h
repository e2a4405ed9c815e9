#pragma once
// The MATLAB export (kind 2): one real double matrix per exported trace below the export
// level, then the shown trace buffers, in one ".mat" file. Core thread only.
namespace MatExport {

bool Export();

} // namespace MatExport
