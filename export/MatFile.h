#pragma once
// The MAT-file writer: a MATLAB 5 file of real double matrices, written strictly in order
// through a buffer of its own, and the trace matrices of the MATLAB export (time or parametric
// X, values, stimulus). Core thread only.
#include "trees/TreeNode.h"

#include <cstdint>
#include <string>

namespace MatFile {

bool Open(const char* path);
void WriteHeader();
void WriteMatrixHeader(int32_t rows, int32_t columns, const std::string& name);
void WriteDouble(double value);
void WriteInt32(int32_t value);
void WriteInt16(int16_t value);
void WriteBytes(const void* source, size_t count);
int PadTo8(int64_t length);
void Flush();
// Puts the file in place of an earlier one when the export ran `whole` and every write went
// through; otherwise throws it away and keeps the earlier file.
bool Close(bool whole);
void Reset();
bool Failed();
bool IsOpen();

// The end of the last complete matrix; a failed matrix cuts the file back to it.
void MarkComplete();
bool CutToLastComplete();

// One trace matrix; false when the trace or its X trace could not be had or a write failed.
bool WriteTrace(const std::string& name, TreeNode group, TreeNode series, TreeNode sweep, TreeNode trace);

} // namespace MatFile
