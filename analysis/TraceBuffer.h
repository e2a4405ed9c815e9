#pragma once
// The four trace buffers: scratch traces in memory into which recorded traces are added,
// subtracted and averaged, which can be scaled, transformed by an equation, shown in the
// oscilloscope like a trace and written back over a recorded trace. Each buffer is a trace
// with its own trace code (33..36) whose samples the trace table's slot of that code shows.
// Buffers are numbered 1..4 in texts, 0..3 here. Core thread only.
#include "trees/TreeNode.h"

#include <cstdint>
#include <string>

namespace ModDialog {
struct DialogRecType;
}

namespace TraceBuffer {

constexpr int kBuffers = 4;
constexpr int32_t kFirstCode = 33;
constexpr int kEquationSize = 128;   // 127 characters and a terminating zero

// Pending operations of a buffer.
enum Operation : uint8_t { None = 0, Add = 1, Subtract = 2, Accumulate = 3, Deaccumulate = 4, FromFile = 5 };

void InitModule();
// The core's start-up reset: no buffer has memory, none is selected, scaling 1 and 0.
void Reset();
// The first menu build: each buffer cleared with its name, buffer 1 selected with memory.
void SetUp();

// ---- queries ----
int BufferIndexOf(int32_t code);    // 0..3 for codes 33..36, else -1
int32_t TraceCodeOf(int index);     // 33 + index, else 0
// The buffer's trace record; null outside 0..3, without memory or without points.
TreeNode GetBuffer(int index);
// The buffer's trace code, or 0 when the buffer holds no points.
int32_t CodeOf(int index);
// The samples of a shown buffer inside the oscilloscope's x range of its slot; false when the
// buffer is not shown or nothing of it lies in the range.
bool Range(int index, int32_t& first, int32_t& count);
// Sample `row` counted from the left edge of the slot's x range, with its time; null (and
// NaN from ValueAt) when the buffer is empty or the sample lies outside its points.
const float* SampleAt(int index, int32_t row, double& x);
double ValueAt(int index, int32_t row, double& x);
// The buffer's record whatever its state (for the trace-properties and display code).
TreeNode Record(int index);
bool IsShown(int32_t code);
int ShownCount();
// Makes the trace table's slot of the code show the buffer; false when the buffer is empty,
// has no memory or the slot buffer cannot be had.
bool RefreshData(int32_t code);
// Unless the display is held, copies the buffer into its slot and runs the slot's filter.
bool SyncToTrace(int index);
// Subtracts the buffer from the trace's loaded samples over the smaller length.
void SubtractFromTrace(TreeNode trace, int index);

// The panel and dialog lists: the configured trace slots, "-", then the four buffers.
int32_t TraceCodeOfEntry(int entry);
int EntryOfTraceCode(int32_t code);
// Appends the list to item `item` of a dialog: one entry per configured trace slot, and with
// `withBuffers` "-" and "Buffer 1".."Buffer 4"; each name after `prefix`. The last entry's index.
int32_t FillNameList(ModDialog::DialogRecType& dialog, int32_t item, bool withBuffers, const char* prefix);
// The name of list entry `entry` of that list, after `prefix` ("-" for the separator).
std::string EntryName(int entry, const char* prefix);

int32_t PointCount(int index);
int32_t AccumulationCount(int index);
const float* Samples(int index);    // null without memory
bool ErrorFlag(int index);
double ScaleFactor(int index);
double ScaleOffset(int index);
const char* Equation(int index);
bool DisplayHeld();

// ---- selection, showing and clearing ----
int Selected();
void Select(int index, bool prepare);
bool Allocate(int index);
void ClearBuffer();
void ClearAll();
void Hold();
// The display hold alone, without taking the buffer's curve out of the oscilloscope.
void SetDisplayHold(bool on);
void Show();

// ---- operations on the selected buffer ----
// The samples of a trace that an operation takes, counted in its slot's samples: the whole
// trace with the use-full-trace setting, else the part inside the oscilloscope's x range;
// never past the samples from the first on. False when nothing lies in the range.
bool SlotRange(TreeNode trace, int32_t& first, int32_t& count);
// Applies the pending operation with the trace's samples; false when it failed (error flag).
bool ApplyOperation(TreeNode group, TreeNode series, TreeNode sweep, TreeNode trace);
void SetPending(Operation operation);
void Finish();
void Scale();
void ApplyEquation(bool withBoxes);
bool ReplaceTrace(TreeNode trace);
void RedrawTrace(TreeNode trace);

// The protocol's "Trace Buffer" event. source is an entry of the panel's source list
// (TraceCodeOfEntry), target a buffer 0..3, operation 0 none or 1..4, replace a trace slot
// (0 none), secondAction 0 none, 1 scaling (of the source, or with scaleBuffer of the buffer),
// 2 the equation. False when the event was refused or an operation failed.
bool ProtocolEvent(double factor, double offset, const char* equation, int32_t equationBound, int32_t source,
                   int32_t target, int32_t operation, int32_t replace, bool scaleBuffer, int32_t secondAction,
                   bool clearFirst, bool updateDisplay, bool updateAnalysis);

// ---- the running sweep average ----
// A series acquired with averaging repeats each sweep and keeps the running mean of its traces
// 1..4, in memory of the average's own (the buffers' samples and records stay the user's).
// StartAverage prepares `sweeps` repetitions of a sweep of `traces` traces; true also when no
// average is wished (off, or one sweep); false, with the message, when it cannot average.
bool StartAverage(int32_t sweeps, int32_t traces, bool off);
// Folds the sweep's traces into the mean and writes it over their samples; whether more
// repetitions are wanted. `stopping`: the program is stopping, so a trace shorter than the
// traces averaged before is incomplete and takes the mean instead of joining it.
bool AverageSweep(TreeNode sweep, bool stopping);
// Whether a trace is stored over its stored version (every repetition after the first).
bool AverageStoredTrace(TreeNode trace);
// A stopped series: whether the average is accepted (each trace averaged at least twice); the
// traces take the longest length averaged. Ends the average.
bool EndAverage(TreeNode sweep, bool stopping);
// Folds one trace in (its number in the sweep, 1..4, says which mean).
void AverageTrace(TreeNode trace, bool stopping);
int32_t AverageCount();
bool AverageActive();
void ResetAverage();
// The running mean of trace k (1..4), for the program's own checks; null before any.
const float* AverageSamples(int k);

// ---- the "Buffer" menu ----
// Sets the buffers up and builds the core's "Buffer" menu with its submenus "ImportBuffer",
// "ExportBuffer" and "TraceSource"; once, at the core's start-up.
bool BuildMenu();
// Checks, enabling and the count of "Accumulate Trace" after every action.
void UpdateBufferMenu();
// The menu's number in the core's menu table (0 before it is built).
int32_t MenuNumber();

// What the buffers need of the windows above: the "Buffer" menu follows the selection (unset:
// no menu).
struct Links {
    void (*updateMenu)() = nullptr;
};
Links& links();

}  // namespace TraceBuffer
