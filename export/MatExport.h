#pragma once
// The MATLAB export (kind 2): one real double matrix per exported trace below the export
// level, then the shown trace buffers, in one ".mat" file. Core thread only.
#include <string>

namespace MatExport {

bool Export();

// A legal matrix name made unique within the MAT file being written: a name already given gets
// a number at its end, within 31 characters.
std::string UniqueName(const std::string& legal);
// Forgets the names given; a new MAT file starts with none.
void ClearNames();

} // namespace MatExport
