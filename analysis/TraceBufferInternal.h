#pragma once
// What the buffer store (TraceBuffer.cpp) and the operations on the buffers
// (TraceBufferOps.cpp) share inside the module.
#include "analysis/TraceBuffer.h"
#include "trees/RecordingRecords.h"

namespace TraceBuffer::detail {

struct Buffer {
    float* memory = nullptr;
    int64_t bytes = 0;
    int32_t points = 0;
    int32_t accumulated = 0;
    uint8_t busy = 0;
    uint8_t scaleSource = 0;
    uint8_t pending = None;
    uint8_t error = 0;
    int32_t sourceTrace = 1;
    char name[256] = {};
    char lastFile[256] = {};
    // Kept apart: "Clear" leaves them.
    double factor = 1.0;
    double offset = 0.0;
    char equation[kEquationSize] = {};
};


Buffer& Buf(int i);
bool Valid(int i);
TreeNode Node(int i);
Puls::TraceRec* Rec(int i);
int32_t Capacity();
void ErrorLine(const char* text);
void UpdateMenu();
// Empties buffer i (its memory stays; scaling and equation too); withName also resets its
// name, source trace and last file.
void Clear(int i, bool withName);
// The selected buffer without preparing it (-1: none).
void SetSelected(int i);

}  // namespace TraceBuffer::detail
