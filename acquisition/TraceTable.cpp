/*
 * Loads trace samples into per-slot buffers, works out their ranges and drives the display through
 * the function pointers in links(). For a sweep, PrepareSweep loads the traces and sets the slot
 * ranges, then ShowTrace and HandOver pass each shown trace to the display. The current group,
 * series, sweep and trace are shared state: PrepareTrace decides by comparison with them whether
 * to clear the picture, so they must be updated after that comparison, not before. A slot entry
 * also works as a cache, since a trace already held from the same first point is not read again.
 */
#include "acquisition/TraceTable.h"

#include "app/PState.h"
#include "base/LinkRegister.h"
#include "base/Runtime.h"
#include "settings/Settings.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/TreeWalk.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace TraceTable {

namespace {

using Puls::trace;

SlotEntry g_slots[kEntries];
TreeNode g_group = nullptr, g_series = nullptr, g_sweep = nullptr, g_trace = nullptr;
double g_xOffset = 0.0;
// True once PrepareTrace has set up the picture. PrepareSweep and ClearDisplay set it back, which
// makes the next PrepareTrace apply the window range again.
bool g_drawn = false;
bool g_initialised = false;
// The size of the buffer AllocBuffer made for the slot, 0 before that. SetBuffer does not change
// it.
int32_t g_bufferBytes[kEntries] = {};
float* g_owned[kEntries] = {};   // the buffers the table allocated; lent buffers are not ours

const Settings::Values& Config() { return Settings::values(); }

bool ValidSlot(int32_t slot, int32_t lo, int32_t hi) { return slot >= lo && slot <= hi; }

int32_t SlotOf(TreeNode t) { return t ? trace(t)->TraceSlot : 0; }

// The settings index of a trace: a leak trace that refers to another trace takes its slot.
int32_t SettingsSlot(TreeNode t)
{
    // An index outside the settings arrays falls back to entry 0, so callers can index with the
    // result directly.
    const int32_t k = PulsTree::TraceSlot(t);
    return k >= 0 && k < Settings::kSlots ? k : 0;
}

// Without the link, or for a slot outside 1..36, the word is 0 and each bit test on it reads as
// off.
uint16_t Props(int32_t slot)
{
    return links().traceProps && slot >= 1 && slot <= 36 ? links().traceProps(slot) : 0;
}

bool ShowBit(int32_t slot) { return (Props(slot) & 0x1) != 0; }

void SeriesXRange(TreeNode series, double& xMin, double& xMax)
{
    // The defaults are set first, so the range is defined even when no link is installed.
    xMin = 0.0;
    xMax = 1.0;
    if (links().seriesXRange)
        links().seriesXRange(series, xMin, xMax);
}

// A stored interval that is 0, negative or not a number comes from a damaged or foreign file;
// dividing by it would turn the visible window into garbage.
bool UsableInterval(TreeNode t)
{
    const double dx = trace(t)->XInterval;
    return std::isfinite(dx) && dx > 0.0;
}

int32_t ChildCount(TreeNode n) { return n ? Tree::childCount(n) : 0; }

bool UsesXStart(TreeNode t) { return trace(t)->UseXStart != 0 && !Config().fixedXWidth; }

} // namespace

Links& links()
{
    // A local static is constructed at the first call, so static initialisers of other source
    // files can already use the table.
    static Links l;
    return l;
}
QG_LINK_TABLE("TraceTable", &links(),
              seriesXRange, selectedTrace, xScaleFactor, setXScaleFactor, normalizeXRange, refreshRangeItems,
              centerTrace, traceStartMean, traceProps, clearTraces, clearTrace, greyTrace, setTraceRange,
              setTraceStyle, setTraceData, setUnits, setRange, continuous, freeEquationBuffers,
              traceBufferShown, refreshTraceBuffer);

void InitModule()
{
    if (g_initialised)
        return;
    g_initialised = true;
    TreeWalk::InitModule();
}

void ResetModule()
{
    g_xOffset = 0.0;
    g_drawn = false;
    g_group = g_series = g_sweep = g_trace = nullptr;
    for (int32_t i = 0; i < 36; ++i) {
        SlotEntry& e = g_slots[i];
        std::free(g_owned[i]);
        g_owned[i] = nullptr;
        e = SlotEntry();
        e.xMax = e.yMax = 0.0;
        g_bufferBytes[i] = 0;
    }
}

SlotEntry* Entry(int32_t slot) { return ValidSlot(slot, 0, 36) ? &g_slots[slot] : nullptr; }

float* Buffer(int32_t slot) { return ValidSlot(slot, 0, 36) ? g_slots[slot].buffer : nullptr; }

// The size follows from the setting at the first allocation: 1000 sample points give 8000 bytes,
// room for 2000 floats. A later change of the setting does not resize a buffer that exists.
// Returns false if the slot is invalid or no memory was obtained.
bool AllocBuffer(int32_t slot, int32_t& size)
{
    if (!ValidSlot(slot, 0, 36))
        return false;
    SlotEntry& e = g_slots[slot];
    // After a lent buffer was taken back with SetBuffer(slot, nullptr), the slot returns to its
    // own buffer. Allocating again here would leak the first one.
    if (!e.buffer && g_owned[slot]) {
        e.buffer = g_owned[slot];
    } else if (!e.buffer) {
        const int64_t bytes = int64_t(std::max(Config().maxSamplePoints, 0)) * 8;
        e.buffer = static_cast<float*>(PulsTree::AllocZeroed(bytes));
        g_bufferBytes[slot] = e.buffer ? int32_t(bytes) : 0;
        g_owned[slot] = e.buffer;
    }
    size = g_bufferBytes[slot];
    return e.buffer != nullptr;
}

bool AttachBuffer(TreeNode t, int32_t slot)
{
    int32_t size = 0;
    if (!AllocBuffer(slot, size))
        return false;
    Puls::TraceRec* r = trace(t);
    // A trace whose samples are already in a buffer of its own keeps it. Otherwise the record
    // borrows the slot's memory, which the table still owns, so the trace must not free it.
    if (!r->BufferLoaded) {
        r->SampleBuffer = g_slots[slot].buffer;
        r->BufferBytes = size;
    }
    return true;
}

TreeNode SlotTrace(int32_t slot) { return ValidSlot(slot, 0, 36) ? g_slots[slot].trace : nullptr; }
int32_t SlotFirstPoint(int32_t slot) { return ValidSlot(slot, 0, 36) ? g_slots[slot].firstPoint : -1; }

// The lender keeps ownership, because the table frees only what is in g_owned. The entry's trace
// and first point stay as they were; the caller sets them separately.
void SetBuffer(int32_t slot, float* buffer)
{
    if (ValidSlot(slot, 0, 36))
        g_slots[slot].buffer = buffer;
}

void SetSlotTrace(int32_t slot, TreeNode t)
{
    // A slot without a buffer cannot hold a trace, so SetBuffer has to come before this call.
    if (ValidSlot(slot, 0, 36))
        g_slots[slot].trace = g_slots[slot].buffer ? t : nullptr;
}

void SetSlotFirstPoint(int32_t slot, int32_t n)
{
    if (ValidSlot(slot, 0, 36))
        g_slots[slot].firstPoint = n;
}

void GetXRange(int32_t slot, double& xMin, double& xMax)
{
    // For an invalid slot the outputs are left untouched, so the caller should give them values
    // beforehand.
    if (!ValidSlot(slot, 0, 36))
        return;
    xMin = g_slots[slot].xMin;
    xMax = g_slots[slot].xMax;
}

void SetXRange(int32_t slot, double xMin, double xMax)
{
    if (!ValidSlot(slot, 0, 36))
        return;
    g_slots[slot].xMin = xMin;
    g_slots[slot].xMax = xMax;
}

void GetYRange(int32_t slot, double& yMin, double& yMax)
{
    if (!ValidSlot(slot, 0, 36))
        return;
    yMin = g_slots[slot].yMin;
    yMax = g_slots[slot].yMax;
}

// ---- loading ----

bool VisibleWindow(TreeNode t, int32_t& count, int32_t& first)
{
    // Besides computing the window, this stores the series' X range in the trace's slot. It
    // returns false, with an empty window, if the trace has no sweep or series above it or no
    // usable interval.
    count = first = 0;
    if (!t)
        return false;
    TreeNode sweepNode = Tree::parentNode(t);
    TreeNode series = sweepNode ? Tree::parentNode(sweepNode) : nullptr;
    if (!series || !UsableInterval(t))
        return false;
    const Puls::TraceRec* r = trace(t);
    const int32_t slot = r->TraceSlot;
    double xMin = 0, xMax = 1;
    SeriesXRange(series, xMin, xMax);
    SetXRange(slot, xMin, xMax);
    const double dx = r->XInterval;
    // Clamped to the int range before rounding: a window far beyond the trace stays empty.
    const auto clampRound = [](double v) {
        return RoundReal(std::max(-2147483647.0, std::min(v, 2147483647.0)));
    };
    // Times become sample indices: with an interval of 0.001 and a window of 0.5 to 1.5, first is
    // 500 and count is 1000 before the limits below apply.
    first = clampRound(xMin / dx);
    count = clampRound((xMax - xMin) / dx);
    count = std::min(count, r->DataPoints);
    if (first >= r->DataPoints || count <= 0) {
        first = r->DataPoints;
        count = 0;
    }
    if (int64_t(first) + count <= int64_t(Config().maxSamplePoints)) {
        first = 0;
        count = r->DataPoints;
    }
    first = std::max(first, 0);   // a window left of the trace's start reads from its start
    return true;
}

// Slots 33..36 are only refreshed through the link; if that does not succeed, the range test below
// rejects them. Slot 0 is accepted, so traces without a slot share entry 0 and each one loaded
// replaces the one before.
bool LoadTrace(TreeNode t)
{
    if (!t)
        return false;
    const int32_t slot = SlotOf(t);
    if (slot >= 33 && slot <= 36 && links().refreshTraceBuffer && links().refreshTraceBuffer(slot))
        return true;
    if (!ValidSlot(slot, 0, 32))
        return false;
    int32_t count = 0, first = 0;
    if (!AttachBuffer(t, slot) || !VisibleWindow(t, count, first))
        return false;
    SlotEntry& e = g_slots[slot];
    // The same trace from the same first point is taken as already loaded. To force a read, the
    // entry must be cleared first, as ReloadIfHeld does.
    if (!(e.trace == t && e.firstPoint == first)) {
        if (!PulsTree::LoadLeakCorrectedTrace(t, count, first))
            return false;
    }
    e.trace = t;
    // Taken from the record after loading, because TraceData compares the entry with LoadedFirst,
    // not with the first point requested here.
    e.firstPoint = trace(t)->LoadedFirst;
    return true;
}

// The counterpart of LoadTrace for samples already in memory: nothing is read from file.
bool CopyToSlot(TreeNode t)
{
    if (!t)
        return false;
    const int32_t slot = SlotOf(t);
    if (slot >= 33 && slot <= 36 && links().refreshTraceBuffer && links().refreshTraceBuffer(slot))
        return true;
    if (!ValidSlot(slot, 0, 32))
        return false;
    int32_t size = 0;
    if (!AllocBuffer(slot, size))
        return false;
    const Puls::TraceRec* r = trace(t);
    SlotEntry& e = g_slots[slot];
    // The size is in bytes and a float takes 4, so a buffer of 8000 bytes accepts at most 2000
    // samples; the rest is not copied. A negative LoadedPoints counts as 0.
    const int32_t n = std::min(std::max(r->LoadedPoints, 0), size / 4);
    if (r->SampleBuffer && r->SampleBuffer != e.buffer && n > 0)
        std::memmove(e.buffer, r->SampleBuffer, size_t(n) * sizeof(float));
    e.trace = t;
    e.firstPoint = r->LoadedFirst;
    return true;
}

bool LoadSlot(TreeNode t, bool fromFile) { return fromFile ? LoadTrace(t) : CopyToSlot(t); }

bool ReloadIfHeld(TreeNode, TreeNode, TreeNode t)
{
    if (!t)
        return false;
    const int32_t slot = SlotOf(t);
    if (!ValidSlot(slot, 1, 32))
        return false;
    // A trace that its slot does not hold needs no reload, and this counts as success.
    if (g_slots[slot].trace != t)
        return true;
    // Without clearing, LoadTrace would find the same trace and first point in the entry and skip
    // the read.
    ClearSlot(slot);
    return LoadTrace(t);
}

// Looks first for samples in the trace's own buffer, then in its slot, and reads the file only if
// load is true. The pointer is borrowed: a slot's buffer is overwritten when another trace is
// loaded into that slot. Slot 0 gives null here, although LoadTrace accepts it.
float* TraceData(TreeNode t, bool load)
{
    if (!t)
        return nullptr;
    const Puls::TraceRec* r = trace(t);
    if (r->SampleBuffer && r->BufferLoaded && r->BufferBytes > 0)
        return r->SampleBuffer;
    const int32_t slot = r->TraceSlot;
    if (!ValidSlot(slot, 1, 36))
        return nullptr;
    if (g_slots[slot].trace == t && g_slots[slot].firstPoint == r->LoadedFirst)
        return g_slots[slot].buffer;
    if (load && LoadTrace(t))
        return g_slots[slot].buffer;
    return nullptr;
}

float* ParamXData(TreeNode sweepNode, TreeNode yTrace, int32_t& count)
{
    count = 0;
    TreeNode x = PulsTree::ParamXTraceOf(sweepNode, yTrace);
    if (!x)
        return nullptr;
    float* data = TraceData(x, true);
    if (!data)
        return nullptr;
    // Read after TraceData, which may just have loaded the X trace. The shorter trace decides:
    // 1000 X points and 800 Y points give 800, so neither array is read past its loaded samples.
    count = std::min(trace(x)->LoadedPoints, trace(yTrace)->LoadedPoints);
    return data;
}

// ---- ranges and tests ----

bool SetYRange(TreeNode series, TreeNode t, bool seriesChanged, bool keepRange)
{
    if (!t)
        return false;
    // Auto scaling has precedence over the fixed scale, and that over gain and offset. Only auto
    // scaling can return true, meaning that the slot's range was changed.
    const Settings::Values& c = Config();
    const int32_t k = SettingsSlot(t);
    SlotEntry* e = Entry(SlotOf(t));
    if (!e)
        return false;
    Puls::TraceRec* r = trace(t);
    if (c.autoYScaling) {
        // A display range of 0 to 0 counts as not yet determined and is computed from the series;
        // keepRange suppresses this.
        if (!keepRange && (seriesChanged || (r->DisplayYMin == 0.0 && r->DisplayYMax == 0.0)))
            PulsTree::SetSeriesYRange(series, t);
        return AutoScaleY(t);
    }
    if (c.fixedYScale) {
        e->yMin = c.fixedYmin[k];
        e->yMax = c.fixedYmax[k];
        return false;
    }
    const double g = c.dispGain[k], o = c.dispOffset[k], R = r->YRange, y0 = r->YOffset;
    // The range is divided by the gain, so a gain of 0 or a non-finite one leaves the slot's range
    // as it was.
    if (g == 0.0 || !std::isfinite(g))
        return false;
    // With R 10, y0 0, gain 2 and offset 0.25 the shift is 5 and the range -10 to 0. With
    // freezeZeroLine the shift is divided by the gain too, which gives 2.5 and a range of -7.5 to
    // 2.5.
    const double s = c.freezeZeroLine ? o * 2 * R / g : o * 2 * R;
    e->yMax = (R - y0) / g - s;
    e->yMin = (-R - y0) / g - s;
    return false;
}

// Fits the slot's Y range to the trace's display range, with gain and offset applied and a margin
// of 2 percent on both sides. Returns true only if the range was changed.
bool AutoScaleY(TreeNode t)
{
    if (!t)
        return false;
    SlotEntry* e = Entry(SlotOf(t));
    if (!e)
        return false;
    const Settings::Values& c = Config();
    const int32_t k = SettingsSlot(t);
    const Puls::TraceRec* r = trace(t);
    const double lo0 = r->DisplayYMin, hi0 = r->DisplayYMax;
    const double b = std::fabs(hi0 - lo0), g = c.autoGain[k], o = c.autoOffset[k];
    // The height becomes b / g around the same centre, then moves by f. For 0 to 10 with gain 0.5
    // and offset 0, ex is -5, the limits are -5 and 15, h is 0.4 and the stored range is -5.4 to
    // 15.4.
    const double ex = b * (1 - 1 / g) * 0.5, f = b * o / g;
    const double lo = lo0 + ex - f, hi = hi0 - ex - f;
    const double h = 0.02 * std::fabs(hi - lo);
    // A gain of 0 makes the limits infinite or NaN; the old range is kept then.
    if (!std::isfinite(lo) || !std::isfinite(hi) || !std::isfinite(h))
        return false;
    // Limits that still fall within the margin keep the present range, so slight growth of the
    // signal does not cause a rescale.
    if (e->yMin <= lo && lo <= e->yMin + h && e->yMax - h <= hi && hi <= e->yMax)
        return false;
    e->yMin = lo - h;
    e->yMax = hi + h;
    return true;
}

// A NaN value fails both comparisons and leaves the range unchanged.
void ExtendRange(double value, double& min, double& max)
{
    if (value < min)
        min = value;
    if (value > max)
        max = value;
}

bool IsDrawable(TreeNode t)
{
    if (!t || !PulsTree::IsIncluded(t))
        return false;
    const Puls::TraceRec* r = trace(t);
    if (r->Hidden || ((r->DataKind & 0x2) && !Config().showLeak))
        return false;
    // This is the slot resolved for leak traces, not the raw one from SlotOf, so a leak trace that
    // refers to another trace is shown or hidden with that trace.
    const int32_t k = PulsTree::TraceSlot(t);
    if (k < 1 || k > 36)
        return false;
    return ShowBit(k) || (links().traceBufferShown && links().traceBufferShown(k));
}

bool IsTraceShown(TreeNode t) { return IsDrawable(t) && !PulsTree::IsParamXTrace(t); }

void TraceStyle(int32_t slot, bool& vectors, bool& hasMarker, int32_t& marker)
{
    // A word of 0x0503, for example, means shown, drawn with lines and marker 5. Marker 0 means no
    // marker.
    const uint16_t p = Props(slot);
    vectors = (p & 0x2) != 0;
    marker = p >> 8;
    hasMarker = marker != 0;
}

// ---- showing ----

void PrepareTrace(TreeNode series, TreeNode t, bool seriesChanged, bool sweepChanged)
{
    if (!t || PulsTree::IsParamXTrace(t))
        return;
    SlotEntry* e = Entry(SlotOf(t));
    if (!e)
        return;
    const Settings::Values& c = Config();
    bool redraw = false;
    if (!g_drawn) {
        // With no current trace the display is always cleared. Otherwise overlaying all never
        // clears, overlaying sweeps clears on a new series, and overlaying traces, or a tree level
        // of 3 or more, clears on a new sweep; with none of these each pass clears.
        bool clear = true;
        if (g_trace) {
            if (c.overlayAll)
                clear = false;
            else if (c.overlaySweeps)
                clear = seriesChanged;
            else if (c.overlayTraces || PulsTree::CurrentLevel() >= 3)
                clear = sweepChanged;
        }
        if (clear)
            ClearDisplay();
        redraw = clear;
    }
    // Taken before the next two calls overwrite the entry; a different width or height means the
    // window range must be applied again.
    const double oldWidth = e->xMax - e->xMin, oldHeight = e->yMax - e->yMin;
    SeriesXRange(series, e->xMin, e->xMax);
    SetYRange(series, t, seriesChanged, false);
    if (e->xMax - e->xMin != oldWidth || e->yMax - e->yMin != oldHeight)
        redraw = true;
    if (!g_drawn || redraw)
        ApplyWindowRange(t);
    g_drawn = true;
}

void ApplyWindowRange(TreeNode t)
{
    SlotEntry* e = Entry(SlotOf(t));
    if (!e)
        return;
    const Puls::TraceRec* r = trace(t);
    // The offset is kept in shared state for XOffset() and added only to the window range sent
    // out, not to the slot's entry.
    g_xOffset = UsesXStart(t) ? r->XStart : 0.0;
    if (links().setUnits) {
        // The arrays are named locals because the pointers from constData must stay valid during
        // the setUnits call.
        const QByteArray xu = Puls::FieldText(r->XUnit).left(7), yu = Puls::FieldText(r->YUnit).left(7);
        links().setUnits(xu.constData(), yu.constData());
    }
    if (links().setRange)
        links().setRange(e->xMin + g_xOffset, e->yMin, e->xMax + g_xOffset, e->yMax);
}

void HandOver(TreeNode t)
{
    const int32_t n = SlotOf(t);
    SlotEntry* e = Entry(n);
    if (!e || n < 1 || !ShowBit(n))
        return;
    const Links& l = links();
    const Settings::Values& c = Config();
    const int32_t d = n - 1;
    // Outside continuous mode the display slot is emptied before new data arrives. When
    // overlaying, greyTrace has to run first, while the old curve is still there.
    if (!(l.continuous && l.continuous())) {
        if ((c.overlayAll || c.overlaySweeps) && l.greyTrace)
            l.greyTrace(d);
        if (l.clearTrace)
            l.clearTrace(d);
    }
    const Puls::TraceRec* r = trace(t);
    // The samples handed over begin at LoadedFirst, so the range is made relative to that point:
    // with an interval of 0.001 and LoadedFirst 500 the shift is 0.5, and a window of 0.5 to 1.5
    // becomes 0 to 1.
    const double shift = r->XInterval * r->LoadedFirst;
    if (l.setTraceRange)
        l.setTraceRange(d, e->xMin - shift, e->xMax - shift, e->yMin, e->yMax);
    bool vectors = false, hasMarker = false;
    int32_t marker = 0;
    TraceStyle(n, vectors, hasMarker, marker);
    if (l.setTraceStyle)
        l.setTraceStyle(d, vectors ? 1 : 0, marker);
    // The trace's own samples come first and the slot's buffer is the fallback. With neither,
    // range and style are still sent but no data.
    const float* samples = r->SampleBuffer ? r->SampleBuffer : e->buffer;
    if (l.setTraceData && samples)
        l.setTraceData(d, r->TimeOffset, r->XInterval * r->LoadedPoints, samples, r->LoadedPoints);
}

void ShowTrace(TreeNode group, TreeNode series, TreeNode sweepNode, TreeNode t)
{
    if (!ValidSlot(SlotOf(t), 0, 32))
        return;
    // While HandOver calls the links, CurrentTrace returns null; the new trace becomes current
    // only after that.
    g_trace = nullptr;
    HandOver(t);
    g_group = group;
    g_series = series;
    g_sweep = sweepNode;
    g_trace = t;
}

// Loads all traces of the sweep, hidden ones included, and sets the ranges of the shown ones,
// without handing over samples. A skipped sweep returns true with nothing loaded; a missing
// series, no selected trace or a failed load returns false.
bool PrepareSweep(TreeNode sweepNode, bool fromFile, bool resetZoom)
{
    if (!sweepNode)
        return false;
    TreeNode series = Tree::parentNode(sweepNode);
    if (!series)
        return false;
    if (PulsTree::IsSkipped(sweepNode))
        return true;
    const Links& l = links();
    TreeNode r = l.selectedTrace ? l.selectedTrace(sweepNode)
                                 : (ChildCount(sweepNode) > 0 ? Tree::childNode(sweepNode, 1) : nullptr);
    if (!r)
        return false;
    if (resetZoom && series != g_series && l.xScaleFactor && l.xScaleFactor() > 1.0000001) {
        if (l.normalizeXRange)
            l.normalizeXRange();
        if (l.setXScaleFactor)
            l.setXScaleFactor(1.0);
        // Without a current trace, PrepareTrace clears the display whatever the overlay settings
        // are, so curves drawn at the old zoom do not remain.
        g_trace = nullptr;
        if (l.refreshRangeItems)
            l.refreshRangeItems();
    }
    // Must be evaluated before ShowTrace or ShowSweepStep stores the new series and sweep, or no
    // change would ever be seen.
    const bool seriesChanged = series != g_series, sweepChanged = sweepNode != g_sweep;
    g_drawn = false;
    PrepareTrace(series, r, seriesChanged, sweepChanged);
    for (int32_t i = ChildCount(sweepNode); i >= 1; --i) {
        TreeNode t = Tree::childNode(sweepNode, i);
        if (!LoadSlot(t, fromFile))
            return false;
        if (!IsTraceShown(t))
            continue;
        const int32_t n = SlotOf(t);
        if ((Props(n) & 0x4) && !fromFile && l.centerTrace && l.traceStartMean)
            l.centerTrace(t, l.traceStartMean(t, 0.1), n);
        SlotEntry* e = Entry(n);
        if (!e)
            continue;
        // The range is computed afresh before the start time is added, so repeated passes do not
        // add it twice. With XStart 2, a window of 0 to 1 becomes 2 to 3.
        SeriesXRange(series, e->xMin, e->xMax);
        SetYRange(series, t, seriesChanged, false);
        if (UsesXStart(t)) {
            g_xOffset = trace(t)->XStart;
            e->xMin += g_xOffset;
            e->xMax += g_xOffset;
        } else {
            g_xOffset = 0.0;
        }
    }
    return true;
}

// False means a null sweep or a requested stop. A skipped sweep, or one that could not be
// prepared, returns true and leaves the current sweep as it was.
bool ShowSweep(TreeNode group, TreeNode series, TreeNode sweepNode, bool fromFile, bool checkStop, bool resetZoom)
{
    if (!sweepNode)
        return false;
    if (PulsTree::IsSkipped(sweepNode) || !PrepareSweep(sweepNode, fromFile, resetZoom))
        return true;
    // No sweep is current while its traces are handed over; it is set once all of them are done.
    g_sweep = nullptr;
    for (int32_t i = ChildCount(sweepNode); i >= 1; --i) {
        TreeNode t = Tree::childNode(sweepNode, i);
        if (IsTraceShown(t))
            ShowTrace(group, series, sweepNode, t);
    }
    g_sweep = sweepNode;
    return !(checkStop && PState::StopWhileRunning());
}

bool ShowSweepByte(TreeNode group, TreeNode series, TreeNode sweepNode, uint8_t fromFile, uint8_t checkStop,
                   uint8_t resetZoom)
{
    return ShowSweep(group, series, sweepNode, fromFile != 0, checkStop != 0, resetZoom != 0);
}

bool SelectTrace(TreeNode group, TreeNode series, TreeNode sweepNode, TreeNode t, bool fromFile)
{
    if (!t)
        return false;
    if (PulsTree::IsExcluded(t))
        return true;
    // Loading comes first, so a failure leaves the display and the current state unchanged. An
    // excluded trace has already returned true above, without being selected.
    if (!LoadSlot(t, fromFile))
        return false;
    const bool seriesChanged = series != g_series, sweepChanged = sweepNode != g_sweep;
    // Unlike PrepareSweep, this does not reset g_drawn first, so a trace selected into an existing
    // picture is added without clearing it.
    PrepareTrace(series, t, seriesChanged, sweepChanged);
    ShowTrace(group, series, sweepNode, t);
    g_sweep = sweepNode;
    return true;
}

namespace {

// The context carries the group node that ShowTrace records as current. A trace that is not shown
// counts as success; only a failed load returns false.
bool ShowTraceStep(void* context, void*, TreeNode sweepNode, TreeNode t)
{
    if (!IsTraceShown(t) || PulsTree::IsExcluded(t))
        return true;
    if (!LoadSlot(t, true))
        return false;
    TreeNode series = Tree::parentNode(sweepNode);
    ShowTrace(static_cast<TreeNode>(context), series, sweepNode, t);
    return true;
}

} // namespace

bool ShowSweepStep(void* context, TreeNode series, TreeNode sweepNode, uint8_t)
{
    // PrepareSweep compares the sweep's series with g_series, so the assignment below has to
    // follow it.
    if (!PrepareSweep(sweepNode, true, true))
        return false;
    g_series = series;
    g_sweep = nullptr;
    if (!TreeWalk::ForEachWithContext(context, nullptr, sweepNode, ShowTraceStep, 0))
        return false;
    g_sweep = sweepNode;
    return true;
}

bool ShowCurrentSeries()
{
    if (!g_series)
        return false;
    // ShowSweepStep sets the series without a group, so the group may be unset; the parent of the
    // series then stands in.
    TreeNode group = g_group ? g_group : Tree::parentNode(g_series);
    return TreeWalk::ForEachAbortable(group, g_series, ShowSweepStep, 0);
}

void RedrawCurrent()
{
    if (!g_trace)
        return;
    // With a current sweep all its shown traces are drawn again; without one only the current
    // trace is reloaded.
    if (g_sweep) {
        if (!ShowSweep(g_group, g_series, g_sweep, true, false, true))
            g_sweep = nullptr;
    } else {
        ReloadCurrent();
    }
}

void ReloadCurrent()
{
    if (g_trace)
        SelectTrace(g_group, g_series, g_sweep, g_trace, true);
}

// ---- current state ----

TreeNode CurrentTrace() { return g_trace; }
TreeNode CurrentSweep() { return g_sweep; }
TreeNode CurrentSeries() { return g_series; }
TreeNode CurrentGroup() { return g_group; }
void SetCurrentSweep(TreeNode sweepNode) { g_sweep = sweepNode; }
double XOffset() { return g_xOffset; }
// Also true for the current series when no trace is current.
bool NotCurrentSeries(TreeNode series) { return !(series == g_series && g_trace); }

// Forgets the trace but keeps the buffer, which the next load reuses. A first point of -1 marks
// the entry as not loaded, and slot 0 has no display index to clear.
void ClearSlot(int32_t slot)
{
    SlotEntry* e = Entry(slot);
    if (!e)
        return;
    e->trace = nullptr;
    e->firstPoint = -1;
    e->xMin = e->yMin = 0.0;
    e->xMax = e->yMax = 1.0;
    if (slot >= 1 && links().clearTrace)
        links().clearTrace(slot - 1);
}

void ClearAll()
{
    // Stops at 32, so the entries of the online analysis' buffers in 33..36 are kept.
    for (int32_t i = 0; i <= 32; ++i)
        ClearSlot(i);
}

void Reset()
{
    ClearAll();
    g_group = g_series = g_sweep = g_trace = nullptr;
}

// Clears only the picture: the slots keep their traces and samples, so drawing again need not read
// the file.
void ClearDisplay()
{
    g_drawn = false;
    if (links().freeEquationBuffers)
        links().freeEquationBuffers();
    if (links().clearTraces)
        links().clearTraces();
}

void ResetAndRedraw()
{
    ClearDisplay();
    Reset();
    // The same 0 to 1 range that ClearSlot puts into each entry, so window and table agree.
    if (links().setRange)
        links().setRange(0, 0, 1, 1);
}

} // namespace TraceTable
