#include "display/AcqControlLinks.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "acquisition/AcqControl.h"
#include "acquisition/Boards.h"
#include "acquisition/SeriesSetup.h"
#include "acquisition/TraceTable.h"
#include "base/GaussFilter.h"
#include "display/OsciWindow.h"
#include "display/TrProperties.h"
#include "display/TraceCache.h"
#include "graphics/GraphicsWindow.h"
#include "settings/Settings.h"
#include "trees/RecordingRecords.h"

namespace AcqControlLinks {

namespace {

GraphicsWindow* Osci()
{
    if (GraphicsWindow* w = OsciWindow::GraphicsWindow())
        return w;
    return TraceCache::Scene();
}

// The window's slots keep a pointer to the samples they draw and paint them on the GUI
// thread, while the acquisition refills its page buffers. Each slot therefore draws from a
// copy of its own; a copy that grows keeps the old block alive until the next sweep, since a
// paint may still be reading it.
struct SlotCopy {
    std::unique_ptr<float[]> data;
    int32_t capacity = 0;
    // What the copy holds of the page now shown: where it starts and how many points. The
    // page only grows between two updates, so an update copies just what is new, and again
    // the last points a filter may still settle.
    const float* source = nullptr;
    TreeNode trace = nullptr;
    double xStart = 0;
    int32_t held = 0;
};
// The points at a page's end that the display filter may write again once later inputs are in.
constexpr int32_t kSettling = 2 * GaussFilter::kMaxHalfWidth + 2;
SlotCopy gCopies[TraceTable::kEntries];
std::vector<std::unique_ptr<float[]>> gRetired;
TreeNode gSweepSeries = nullptr;

bool ValidSlot(int slot) { return slot >= 1 && slot < TraceTable::kEntries; }

// The slot's Y range from the oscilloscope's scaling of the trace; the trace record's display
// range when the scaling gives none.
void YRange(int slot, TreeNode trace, double& yMin, double& yMax)
{
    TraceTable::SetYRange(AcqControl::Series(), trace, false, true);
    const TraceTable::SlotEntry* e = TraceTable::Entry(slot);
    yMin = e ? e->yMin : 0;
    yMax = e ? e->yMax : 1;
    if (!(yMin < yMax) || !std::isfinite(yMin) || !std::isfinite(yMax)) {
        const Puls::TraceRec* r = Puls::trace(trace);
        yMin = r->DisplayYMin;
        yMax = r->DisplayYMax;
    }
    if (!(yMin < yMax)) {
        yMin = -1;
        yMax = 1;
    }
}

void ShowTrace(int slot, const float* points, int32_t count, double xStart, double xInterval)
{
    TreeNode trace = AcqControl::SlotTrace(slot);
    GraphicsWindow* w = Osci();
    if (!ValidSlot(slot) || !trace || !w || !points || count <= 0 || !(xInterval > 0))
        return;
    const float* copy = KeepPage(slot, trace, points, count, xStart);
    double yMin = 0, yMax = 1;
    YRange(slot, trace, yMin, yMax);
    // The page's range; a point carried from the previous page lies just left of it.
    const double width = AcqControl::DisplayWidth() > 0 ? AcqControl::DisplayWidth() : xInterval * count;
    const double page = std::max(xStart, AcqControl::PageStartTime());
    GraphicsWindow::coreSetTraceRange(w, slot, page, page + width, yMin, yMax);
    GraphicsWindow::coreSetTraceData(w, slot, xStart, xInterval * count, copy, count);
}

void DrawAxes(int slot, double xMin, double xMax, double, double)
{
    TreeNode trace = AcqControl::SlotTrace(slot);
    GraphicsWindow* w = Osci();
    if (!trace || !w || !(xMin < xMax))
        return;
    double yMin = 0, yMax = 1;
    YRange(slot, trace, yMin, yMax);
    GraphicsWindow::coreSetRange(w, xMin, yMin, xMax, yMax);
}

uint16_t Props(int slot) { return ValidSlot(slot) ? TrProperties::prop(slot - 1) : 0; }

} // namespace

const float* KeepPage(int slot, TreeNode trace, const float* points, int32_t count, double xStart)
{
    if (!ValidSlot(slot) || !points || count <= 0)
        return nullptr;
    if (AcqControl::Series() != gSweepSeries) {
        gSweepSeries = AcqControl::Series();
        gRetired.clear();
    }
    SlotCopy& c = gCopies[slot];
    const bool samePage = c.source == points && c.trace == trace && c.xStart == xStart && count >= c.held;
    const int32_t from = samePage ? std::max(c.held - kSettling, 0) : 0;
    if (count > c.capacity) {
        std::unique_ptr<float[]> grown(new float[size_t(std::max(count, 2 * c.capacity))]);
        if (c.data) {
            std::copy(c.data.get(), c.data.get() + from, grown.get());
            gRetired.push_back(std::move(c.data));
        }
        c.capacity = std::max(count, 2 * c.capacity);
        c.data = std::move(grown);
    }
    std::copy(points + from, points + count, c.data.get() + from);
    c.source = points;
    c.trace = trace;
    c.xStart = xStart;
    c.held = count;
    return c.data.get();
}

void Install()
{
    AcqControl::InitModule();
    AcqControl::Links& l = AcqControl::links();
    // A continuous file at its size limit stops the board as the series run does.
    l.stopBoard = &Boards::StopIfRunning;
    // Its blocks come from the board, or from the loop-back of a simulated run, as the series
    // run reads them.
    l.readBlock = &SeriesSetup::ReadBlock;
    l.scopeWidth = [] {
        double a = 0, b = 0;
        OsciWindow::DisplayXRange(AcqControl::Series(), a, b);
        return b > a && std::isfinite(b - a) ? b - a : 0.4;
    };
    l.scopeFixedXWidth = &OsciWindow::FixedXWidth;
    l.subtractsReference = &OsciWindow::SubtractRefSeries;
    l.disableReference = &OsciWindow::DisableRefSeries;
    l.subtractsTraceBuffers = &OsciWindow::SubtractTraceBuffers;
    l.disableTraceBuffers = &OsciWindow::DisableTraceBuffers;
    l.showTrace = &ShowTrace;
    l.filterSetting = [](int slot) {
        return ValidSlot(slot) ? Settings::values().digBandwidth[slot] : 0.0;
    };
    // The filter was raised to what it can do: the dialog's "DFilter" shows the new corner.
    l.setFilterSetting = [](int slot, double hz) {
        TreeNode trace = AcqControl::SlotTrace(slot);
        if (trace)
            OsciWindow::SetBandwidth(trace, hz * Puls::trace(trace)->XInterval);
    };
    l.selectedSlot = [] { return int(OsciWindow::CurrentTrace()); };
    l.centreTrace = [](int slot, double value) {
        OsciWindow::CenterTrace(AcqControl::SlotTrace(slot), value, slot);
    };
    l.setYRange = [](int slot, double yMin, double yMax) {
        OsciWindow::FitTrace(AcqControl::SlotTrace(slot), yMax, yMin, slot);
    };
    l.subtractsZero = &OsciWindow::SubtractZeroOffset;
    l.disableZeroSubtraction = [] { OsciWindow::SetSubtractZeroOffset(false); };
    l.traceShown = [](int slot) { return (Props(slot) & 1) != 0; };
    l.traceCentred = [](int slot) { return (Props(slot) & 4) != 0; };
    l.drawAxes = &DrawAxes;
    l.overlayPages = &OsciWindow::OverlayPages;
    l.overlaySweeps = &OsciWindow::OverlaySweeps;
    l.overlayAll = &OsciWindow::OverlaySeries;
    l.setPage = [](int32_t page) {
        OsciWindow::SetXScaleFactor(page);
        OsciWindow::RefreshRangeItems();
    };
    l.clearDisplay = &TraceTable::ClearDisplay;
    // The page stays on the window's background, faded, as earlier sweeps do when overlaid.
    l.keepShownPage = [](int slot) { GraphicsWindow::coreGreyTrace(Osci(), slot); };
}

} // namespace AcqControlLinks
