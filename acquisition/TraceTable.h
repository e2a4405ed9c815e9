#pragma once
// The trace table: the oscilloscope's current group, series, sweep and trace, and one entry per
// slot (0..36) with the float samples shown in that slot, the trace they belong to, the first
// point loaded and the slot's display ranges. It loads a trace's visible window into its slot,
// computes the ranges from the oscilloscope settings and hands samples, ranges and style to the
// display slots. Core thread only.
//
// Slot 0 is no slot; 1..32 the acquisition traces; 33..36 the online analysis' trace buffers.
// Display slot n is the oscilloscope's display index n - 1.
#include "trees/TreeNode.h"

#include <cstdint>

namespace TraceTable {

struct SlotEntry {
    float* buffer = nullptr;
    TreeNode trace = nullptr;
    int32_t firstPoint = -1;
    double xMin = 0, xMax = 1, yMin = 0, yMax = 1;
};

constexpr int kEntries = 37;

// What the table needs of the oscilloscope, its trace properties, the graphics bridges and the
// online analysis; filled by display/ at start-up. Unset entries do nothing and answer neutrally
// (no display, nothing shown, X range 0..1, the sweep's first trace selected).
struct Links {
    // Oscilloscope module.
    void (*seriesXRange)(TreeNode series, double& xMin, double& xMax) = nullptr;
    TreeNode (*selectedTrace)(TreeNode sweep) = nullptr;   // the sweep's trace the oscilloscope selects
    double (*xScaleFactor)() = nullptr;
    void (*setXScaleFactor)(double factor) = nullptr;
    void (*normalizeXRange)() = nullptr;
    void (*refreshRangeItems)() = nullptr;
    void (*centerTrace)(TreeNode trace, double y, int32_t slot) = nullptr;
    double (*traceStartMean)(TreeNode trace, double fraction) = nullptr;
    // Trace properties of a slot 1..36: the property word (bit 0 show, bit 1 line, bit 2
    // centre, second byte marker).
    uint16_t (*traceProps)(int32_t slot) = nullptr;
    // Graphics bridges to the oscilloscope window; display slot = slot - 1.
    void (*clearTraces)() = nullptr;
    void (*clearTrace)(int32_t displaySlot) = nullptr;
    void (*greyTrace)(int32_t displaySlot) = nullptr;
    void (*setTraceRange)(int32_t displaySlot, double xMin, double xMax, double yMin, double yMax) = nullptr;
    void (*setTraceStyle)(int32_t displaySlot, int lineStyle, int marker) = nullptr;
    void (*setTraceData)(int32_t displaySlot, double x0, double span, const float* samples, int count) = nullptr;
    void (*setUnits)(const char* xUnit, const char* yUnit) = nullptr;
    void (*setRange)(double left, double top, double right, double bottom) = nullptr;
    // Run control and online analysis.
    bool (*continuous)() = nullptr;
    void (*freeEquationBuffers)() = nullptr;
    bool (*traceBufferShown)(int32_t slot) = nullptr;     // slots 33..36
    bool (*refreshTraceBuffer)(int32_t slot) = nullptr;   // true: the buffer was valid and refreshed
};
Links& links();

void InitModule();
void ResetModule();

// Slots and buffers.
SlotEntry* Entry(int32_t slot);   // 0..36, else null
float* Buffer(int32_t slot);
bool AllocBuffer(int32_t slot, int32_t& size);
bool AttachBuffer(TreeNode trace, int32_t slot);
TreeNode SlotTrace(int32_t slot);
int32_t SlotFirstPoint(int32_t slot);
void SetBuffer(int32_t slot, float* buffer);
void SetSlotTrace(int32_t slot, TreeNode trace);
void SetSlotFirstPoint(int32_t slot, int32_t n);
void GetXRange(int32_t slot, double& xMin, double& xMax);
void SetXRange(int32_t slot, double xMin, double xMax);
void GetYRange(int32_t slot, double& yMin, double& yMax);

// Loading.
bool VisibleWindow(TreeNode trace, int32_t& count, int32_t& first);
bool LoadTrace(TreeNode trace);
bool CopyToSlot(TreeNode trace);
bool LoadSlot(TreeNode trace, bool fromFile);
bool ReloadIfHeld(TreeNode, TreeNode, TreeNode trace);
float* TraceData(TreeNode trace, bool load);
float* ParamXData(TreeNode sweep, TreeNode yTrace, int32_t& count);

// Ranges and tests.
bool SetYRange(TreeNode series, TreeNode trace, bool seriesChanged, bool keepRange);
bool AutoScaleY(TreeNode trace);
void ExtendRange(double value, double& min, double& max);
bool IsDrawable(TreeNode trace);
bool IsTraceShown(TreeNode trace);
void TraceStyle(int32_t slot, bool& vectors, bool& hasMarker, int32_t& marker);

// Showing.
void PrepareTrace(TreeNode series, TreeNode trace, bool seriesChanged, bool sweepChanged);
void ApplyWindowRange(TreeNode trace);
void HandOver(TreeNode trace);
void ShowTrace(TreeNode group, TreeNode series, TreeNode sweep, TreeNode trace);
bool PrepareSweep(TreeNode sweep, bool fromFile, bool resetZoom);
bool ShowSweep(TreeNode group, TreeNode series, TreeNode sweep, bool fromFile, bool checkStop, bool resetZoom);
bool ShowSweepByte(TreeNode group, TreeNode series, TreeNode sweep, uint8_t fromFile, uint8_t checkStop,
                   uint8_t resetZoom);
bool SelectTrace(TreeNode group, TreeNode series, TreeNode sweep, TreeNode trace, bool fromFile);
bool ShowCurrentSeries();
bool ShowSweepStep(void* context, TreeNode series, TreeNode sweep, uint8_t);
void RedrawCurrent();
void ReloadCurrent();

// Current state.
TreeNode CurrentTrace();
TreeNode CurrentSweep();
TreeNode CurrentSeries();
TreeNode CurrentGroup();
void SetCurrentSweep(TreeNode sweep);
double XOffset();
bool NotCurrentSeries(TreeNode series);

void ClearSlot(int32_t slot);
void ClearAll();
void Reset();
void ClearDisplay();
void ResetAndRedraw();

} // namespace TraceTable
