// The oscilloscope's core module: the core dialog "Oscilloscope" whose 24 items are the
// oscilloscope window's controls, the "Osci" menu of display switches, and the display
// scaling kept in the program settings: per display slot a manual gain and offset, an
// automatic gain and offset or a fixed Y range, a display filter bandwidth, and the X range
// (fixed, or fractions of the sweep) with its page. The trace table applies them when it
// draws a sweep. Core thread only, unless an entry says otherwise.
#pragma once

#include <cstdint>

#include "trees/TreeNode.h"

class GraphicsWindow;

namespace ModDialog {
struct DialogRecType;
}

namespace OsciWindow {

constexpr int32_t kItems = 24;
constexpr int32_t kSlots = 37;  // settings entries 0..36; 1..32 traces, 33..36 buffers

enum Item : int16_t {
    kOsciWindow = 1, kWipe, kOverlSer, kOverlSwp, kDispTrace, kDFilter, kResetY, kYScale, kYScaleT,
    kYCenter, kYOffset, kYOffsetT, kResetX, kAutoSweep, kAutoSeries, kXmin, kXmax, kResetP,
    kPageLeft, kPage, kPageRight, kXmaxT, kXminT, kResetAllY
};

// What the module needs of the trace table, the run control and the recording tree. Each
// entry has a least behaviour until its provider installs it.
struct Procs {
    bool (*acquiring)();                 // a series is being acquired (the program state)
    bool (*continuous)();                // continuous acquisition runs
    bool (*continuousCenter)();          // the run control centred the traces itself
    bool (*continuousScale)();           // the run control scaled the current trace itself
    bool (*hasCurrentTrace)();
    bool (*hasCurrentSweep)();
    bool (*sweepAllStored)();            // every trace of the current sweep is stored
    int32_t (*currentLevel)();           // of the recording tree: 4 a trace
    void (*clearDisplay)();
    void (*clearAll)();
    bool (*redrawSweep)();
    void (*redrawSeries)();
    void (*reloadCurrent)();
    void (*resetAndRedraw)();
    double (*seriesDuration)(TreeNode series);  // sweep duration of a series
    double (*longestShownTrace)();       // sample count x interval over the current sweep's shown traces
    TreeNode (*traceInSlot)(int32_t slot);  // the current sweep's trace in a 1-based slot
    bool (*slotYRange)(int32_t slot, double& yMin, double& yMax);  // current display range
    bool (*slotXRange)(int32_t slot, double& xMin, double& xMax);
    double (*currentXStart)();           // X start of the current trace
    // The visible data range of the current trace, over the series when asked; false: none.
    bool (*visibleRange)(bool series, double& yMin, double& yMax);
    double (*visibleMean)(int32_t slot, double fraction);  // per shown trace, for centring
    bool (*noReferenceSeries)();
    uint8_t (*keyModifiers)();           // 2 Shift, 4 Meta, 8 Alt, 16 Control
    void (*beep)();
    void (*alert)(const char* text);
    void (*errorLine)(const char* text);
    // Asks for two reals; false after Cancel.
    bool (*queryTwo)(const char* title, const char* c0, double& v0, const char* c1, double& v1);
};
Procs& procs();
void InstallDefaultProcs();

void InitModule();
void Reset();
bool Open();
bool BuildMenu();
void Close();
::GraphicsWindow* GraphicsWindow();
ModDialog::DialogRecType& Dialog();
void SyncMenuChecks();
int32_t Menu();  // the "Osci" menu's slot, 0 before BuildMenu

int32_t CurrentTrace();
void SetCurrentTrace(int32_t slot);
double XScaleFactor();
void SetXScaleFactor(double page);
void NormalizeXRange();
void RefreshRangeItems();
void GetXRange(double& a, double& b);
void SetXRange(double a, double b);
void DisplayXRange(TreeNode series, double& xMin, double& xMax);
double PageCount(TreeNode series);
// True when the last page is reached (the page then equals the page count).
bool ClampPage();
void ResetPage();

// The Y range of a slot by its scaling entry i, the trace's range value R and zero value Z,
// its data minimum m and maximum M and the slot's current range; false keeps the current range.
bool SlotYRange(int32_t i, double R, double Z, double m, double M, double curMin, double curMax,
                double& yMin, double& yMax);
double VisibleMean(TreeNode trace, double fraction, double xMin, double xMax);
// These two scale the trace's own scaling slot (PulsTree::TraceSlot), which the trace table
// draws it with; `slot` stands in for a missing trace.
void CenterTrace(TreeNode trace, double y, int32_t slot);
void FitTrace(TreeNode trace, double yMax, double yMin, int32_t slot);
// The same by the trace's range value; for callers holding only the numbers.
void CenterTraceR(double R, double m, double M, double y, int32_t slot);
void FitTraceR(double R, double yMax, double yMin, int32_t slot);
void SetBandwidth(TreeNode trace, double factor);
void Redraw();
void Refresh(bool clearDisplay, bool resetSlots);

bool SubtractLeak();
bool SubtractZeroOffset();
bool SubtractRefSeries();
bool SubtractTraceBuffers();
bool OverlayTraces();
bool OverlaySweeps();
bool OverlaySeries();
bool OverlayPages();
bool FixedXWidth();
void SetSubtractLeak(bool on);
void SetOverlayTraces(bool on);
void SetOverlaySweeps(bool on);
void SetOverlaySeries(bool on);
void SetOverlayPages(bool on);
void SetFixedXWidth(bool on);
void SetSubtractZeroOffset(bool on);
void DisableRefSeries();
void DisableTraceBuffers();
void SaveOverlays();
void SetOverlays(bool traces, bool sweeps, bool series, bool pages);
void RestoreOverlays();

// Runs an item's change procedure as the dialog's event dispatch does after the user
// entered value (ignored for buttons).
void ItemChanged(int32_t item, double value);
// Runs the procedure of the "Osci" menu's item (1-based, separators counted).
void MenuChosen(int32_t item);

// Display settings computed by the window's rubber-band zoom on the GUI thread. The window
// posts them here and then the redraw event of "Oscilloscope_OsciWindow"; the core applies
// them on its own thread before it redraws, so it never reads half-written settings.
struct ZoomSettings {
    enum YKind : uint8_t { kNone = 0, kFixedRange = 1, kGainOffset = 2 };
    bool hasX = false;
    bool fixedX = false;
    double x0 = 0, x1 = 0;  // X-min and X-max when fixed, else start and end fractions
    uint8_t yKind[kSlots] = {};
    // kFixedRange: Y-min and Y-max; kGainOffset: gain factor and the offset by the range.
    double y0[kSlots] = {}, y1[kSlots] = {};
};
// Any thread; a second zoom before the core applied the first composes with it.
void PostZoom(const ZoomSettings& z);
// Core thread: applies a posted zoom; false when none was waiting.
bool ApplyPostedZoom();

// The mean of the trace's loaded samples over the first fraction of its visible window, for
// centring a trace while it is acquired; 0 when that holds no sample.
double TraceStartMean(TreeNode trace, double fraction);

// Gains read from a stored configuration: finite and at least the smallest accepted scale.
double SaneGain(double g);

}  // namespace OsciWindow
