#include "display/TraceTableLinks.h"

#include <QtCore/QPointer>
#include <algorithm>
#include <cmath>

#include "acquisition/AcqControl.h"
#include "acquisition/TraceTable.h"
#include "app/QueryVal.h"
#include "display/OsciWindow.h"
#include "display/Replay.h"
#include "display/TrProperties.h"
#include "display/TraceCache.h"
#include "graphics/GraphicsWindow.h"
#include "graphics/TraceColor.h"
#include "trees/PulsTree.h"
#include "trees/TraceImport.h"
#include "settings/Settings.h"
#include "trees/RecordingRecords.h"

namespace TraceTableLinks {

namespace {

// The core dialog's plot once the dialog is open; before, the scene of the window's slots,
// which the dialog takes over when it opens.
GraphicsWindow* Osci()
{
    if (GraphicsWindow* w = OsciWindow::GraphicsWindow())
        return w;
    return TraceCache::Scene();
}

// The sweep's trace in the oscilloscope's current slot, else its first trace.
TreeNode SelectedTrace(TreeNode sweep)
{
    TreeNode t = nullptr;
    if (PulsTree::TraceBySlot(sweep, OsciWindow::CurrentTrace(), t) && t)
        return t;
    return Tree::childCount(sweep) > 0 ? Tree::childNode(sweep, 1) : nullptr;
}

bool RedrawSweep()
{
    TreeNode sweep = TraceTable::CurrentSweep();
    if (!sweep)
        return false;
    TreeNode series = Tree::parentNode(sweep);
    const bool ok = TraceTable::ShowSweep(series ? Tree::parentNode(series) : nullptr, series, sweep, true,
                                          false, true);
    if (!ok)
        TraceTable::SetCurrentSweep(nullptr);
    return ok;
}

// Sample count times X interval of a trace; 0 for a damaged interval.
double TraceLength(TreeNode t)
{
    const Puls::TraceRec* r = Puls::trace(t);
    const double d = double(r->DataPoints) * r->XInterval;
    return std::isfinite(d) && d > 0 ? d : 0;
}

// The longest trace of the series' first sweep: the X range's fractions refer to it.
double SeriesDuration(TreeNode series)
{
    if (!series || Tree::childCount(series) < 1)
        return 0;
    TreeNode sweep = Tree::childNode(series, 1);
    double longest = 0;
    for (int32_t k = 1; k <= Tree::childCount(sweep); ++k)
        longest = std::max(longest, TraceLength(Tree::childNode(sweep, k)));
    return longest;
}

double LongestShownTrace()
{
    TreeNode sweep = TraceTable::CurrentSweep();
    double longest = 0;
    for (int32_t k = 1; sweep && k <= Tree::childCount(sweep); ++k) {
        TreeNode t = Tree::childNode(sweep, k);
        if (TraceTable::IsTraceShown(t))
            longest = std::max(longest, TraceLength(t));
    }
    return longest;
}

// ---- the oscilloscope module's view of the shown sweep

TreeNode TraceInSlot(int32_t slot)
{
    TreeNode t = nullptr;
    TreeNode sweep = TraceTable::CurrentSweep();
    return sweep && PulsTree::TraceBySlot(sweep, slot, t) ? t : nullptr;
}

// The loaded samples of a trace that lie in the X range the oscilloscope shows; false when
// the trace holds no samples of its own there.
bool VisibleSamples(TreeNode t, const float*& samples, int64_t& count)
{
    samples = nullptr;
    count = 0;
    if (!t)
        return false;
    const Puls::TraceRec* r = Puls::trace(t);
    const double dx = r->XInterval;
    // A trace shown while it was acquired is brought into its slot from the file.
    const float* data = TraceTable::TraceData(t, true);
    const int64_t loaded = r->LoadedPoints > 0 ? r->LoadedPoints : 0;
    if (!data || loaded == 0 || !(dx > 0) || !std::isfinite(dx))
        return false;
    double xMin = 0, xMax = 0;
    OsciWindow::DisplayXRange(Tree::parentNode(Tree::parentNode(t)), xMin, xMax);
    const double from = std::floor(xMin / dx) - double(r->LoadedFirst);
    const double to = std::floor(xMax / dx) - double(r->LoadedFirst);
    if (!std::isfinite(from) || !std::isfinite(to))
        return false;
    const int64_t first = int64_t(std::max(0.0, std::min(from, double(loaded))));
    const int64_t last = int64_t(std::max(0.0, std::min(to, double(loaded))));
    if (last <= first)
        return false;
    samples = data + first;
    count = last - first;
    return true;
}

bool Extent(const float* samples, int64_t count, double& lo, double& hi)
{
    bool any = false;
    for (int64_t k = 0; k < count; ++k) {
        const double v = samples[k];
        if (!std::isfinite(v))
            continue;
        lo = any ? std::min(lo, v) : v;
        hi = any ? std::max(hi, v) : v;
        any = true;
    }
    return any;
}

bool VisibleExtent(TreeNode t, double& lo, double& hi, int64_t minimum)
{
    const float* samples = nullptr;
    int64_t count = 0;
    return VisibleSamples(t, samples, count) && count >= minimum && Extent(samples, count, lo, hi);
}

// The range of the current trace's visible samples; over the series, every sweep's trace of
// the same slot is loaded in turn and extends it. With automatic Y scaling each trace keeps
// its range and the series' common range is the result.
bool VisibleRange(bool series, double& yMin, double& yMax)
{
    const int32_t slot = OsciWindow::CurrentTrace();
    TreeNode t = TraceInSlot(slot);
    if (!t || !VisibleExtent(t, yMin, yMax, 2))
        return false;
    const bool autoY = Settings::values().autoYScaling;
    TreeNode seriesNode = Tree::parentNode(Tree::parentNode(t));
    if (!(series || autoY) || !seriesNode)
        return true;
    Puls::TraceRec* own = Puls::trace(t);
    const double ownMin = yMin, ownMax = yMax;
    bool reloaded = false;
    for (int32_t i = 1; i <= Tree::childCount(seriesNode); ++i) {
        TreeNode other = nullptr;
        if (!PulsTree::TraceBySlot(Tree::childNode(seriesNode, i), slot, other) || !other)
            continue;
        Puls::TraceRec* r = Puls::trace(other);
        double lo = ownMin, hi = ownMax;
        if (series && other != t) {
            reloaded = true;
            if (!TraceTable::LoadTrace(other) || !VisibleExtent(other, lo, hi, 1))
                lo = ownMin, hi = ownMax;
            else if (!autoY) {
                yMin = std::min(yMin, lo);
                yMax = std::max(yMax, hi);
            }
        }
        if (autoY) {
            r->YMin = lo;
            r->YMax = hi;
            r->YRangeValid = 1;
        }
    }
    // The slot shows the current trace again.
    if (reloaded)
        TraceTable::LoadTrace(t);
    if (autoY) {
        PulsTree::SetSeriesYRange(seriesNode, t);
        yMin = own->DisplayYMin;
        yMax = own->DisplayYMax;
    }
    return std::isfinite(yMin) && std::isfinite(yMax) && yMin <= yMax;
}

// The mean of the first fraction of a slot's visible samples.
double VisibleMean(int32_t slot, double fraction)
{
    const float* samples = nullptr;
    int64_t count = 0;
    if (!VisibleSamples(TraceInSlot(slot), samples, count))
        return 0;
    const int64_t n = int64_t(fraction * double(count));
    double sum = 0;
    int64_t used = 0;
    for (int64_t k = 0; k < n && k < count; ++k)
        if (std::isfinite(samples[k])) {
            sum += samples[k];
            ++used;
        }
    return used > 0 ? sum / double(used) : 0;
}

bool SlotRange(int32_t slot, bool y, double& lo, double& hi)
{
    const TraceTable::SlotEntry* e = TraceTable::Entry(slot);
    if (!e || !e->trace)
        return false;
    lo = y ? e->yMin : e->xMin;
    hi = y ? e->yMax : e->xMax;
    return true;
}

bool SweepAllStored()
{
    TreeNode sweep = TraceTable::CurrentSweep();
    if (!sweep)
        return false;
    for (int32_t k = 1; k <= Tree::childCount(sweep); ++k)
        if (!Tree::isStored(Tree::childNode(sweep, k)))
            return false;
    return true;
}

// The current slot's trace of the sweep being acquired continuously, with the samples loaded
// so far.
TreeNode ContinuousTrace(const float*& samples, int64_t& count)
{
    const int32_t slot = OsciWindow::CurrentTrace();
    TreeNode t = AcqControl::SlotTrace(slot);
    samples = nullptr;
    count = 0;
    if (!t)
        return nullptr;
    const Puls::TraceRec* r = Puls::trace(t);
    samples = r->SampleBuffer ? r->SampleBuffer : TraceTable::Buffer(slot);
    count = samples && r->LoadedPoints > 0 ? r->LoadedPoints : 0;
    return t;
}

// During continuous acquisition the run's own pages are centred and scaled: the sweep in
// the slot grows while the user presses the button.
bool ContinuousCenter()
{
    const float* samples = nullptr;
    int64_t count = 0;
    TreeNode t = ContinuousTrace(samples, count);
    if (t && count > 0)
        OsciWindow::CenterTrace(t, OsciWindow::TraceStartMean(t, 1.0), OsciWindow::CurrentTrace());
    return true;
}

bool ContinuousScale()
{
    const float* samples = nullptr;
    int64_t count = 0;
    TreeNode t = ContinuousTrace(samples, count);
    double lo = 0, hi = 0;
    if (t && count > 1 && Extent(samples, count, lo, hi))
        OsciWindow::FitTrace(t, hi, lo, OsciWindow::CurrentTrace());
    return true;
}

bool QueryTwo(const char* title, const char* c0, double& v0, const char* c1, double& v1)
{
    return QueryVal::QueryTwo(title, 0, c0, 0, &v0, VarDouble, c1, 0, &v1, VarDouble) != 0;
}

} // namespace

void Install()
{
    TraceTable::InitModule();
    TraceCache::InstallRelay();
    TraceTable::Links& l = TraceTable::links();
    l.seriesXRange = &OsciWindow::DisplayXRange;
    l.selectedTrace = &SelectedTrace;
    l.xScaleFactor = &OsciWindow::XScaleFactor;
    l.setXScaleFactor = &OsciWindow::SetXScaleFactor;
    l.normalizeXRange = &OsciWindow::NormalizeXRange;
    l.refreshRangeItems = &OsciWindow::RefreshRangeItems;
    l.centerTrace = &OsciWindow::CenterTrace;
    l.traceProps = [](int32_t slot) -> uint16_t { return TrProperties::prop(slot - 1); };
    l.clearTraces = [] { GraphicsWindow::coreClearTraces(); };
    // The trace table hands over 0-based display slots; the core drawing entries count
    // slots from 1.
    l.clearTrace = [](int32_t d) { GraphicsWindow::coreClearTrace(Osci(), d + 1); };
    l.greyTrace = [](int32_t d) { GraphicsWindow::coreGreyTrace(Osci(), d + 1); };
    l.setTraceRange = [](int32_t d, double x0, double x1, double y0, double y1) {
        GraphicsWindow::coreSetTraceRange(Osci(), d + 1, x0, x1, y0, y1);
    };
    l.setTraceStyle = [](int32_t d, int line, int marker) {
        GraphicsWindow::coreSetTraceStyle(d + 1, 0, line, marker);
    };
    // A sweep's trace is copied and drawn on the GUI thread's time: the core goes on with the
    // next sweep instead of building the oscilloscope's paths between sweeps.
    l.setTraceData = [](int32_t d, double x0, double span, const float* s, int n) {
        GraphicsWindow::coreHandTraceData(Osci(), d + 1, x0, span, s, n);
    };
    // While acquiring, a centred trace is centred on the mean of its first samples; the axis
    // texts of the plot follow the shown trace's units.
    l.traceStartMean = &OsciWindow::TraceStartMean;
    // A continuous sweep's pages add to the shown trace instead of replacing it.
    l.continuous = &AcqControl::Continuous;
    // The grid paints on the GUI thread: its texts change there, not under a paint.
    l.setUnits = [](const char* x, const char* y) {
        GraphicsWindow* w = Osci();
        if (!w)
            return;
        const QByteArray xu(x ? x : ""), yu(y ? y : "");
        QPointer<GraphicsWindow> guard(w);
        QMetaObject::invokeMethod(w, [guard, xu, yu] {
            if (guard)
                GraphicsWindow::coreSetGridTexts(guard.data(), xu.constData(), 7, yu.constData(), 7, 0);
        }, Qt::AutoConnection);
    };
    l.setRange = [](double left, double top, double right, double bottom) {
        if (GraphicsWindow* w = Osci())
            GraphicsWindow::coreSetRange(w, left, top, right, bottom);
    };

    PulsTree::Links& p = PulsTree::links();
    p.resetTraceTable = &TraceTable::Reset;
    p.isTraceShown = &TraceTable::IsTraceShown;
    // A trace row of the data tree and an exported graph take the colour of the trace's slot.
    // A trace without a slot stays black.
    p.traceColor = [](int32_t slot) {
        return uint32_t((slot >= 0 ? TraceColor::colorOf(slot) : QColor(Qt::black)).rgba());
    };
    p.traceTableBuffer = [](int32_t index, int64_t& capacity) -> float* {
        int32_t size = 0;
        if (!TraceTable::AllocBuffer(index, size)) {
            capacity = 0;
            return nullptr;
        }
        capacity = size;
        return TraceTable::Buffer(index);
    };

    // A loaded trace subtracts the reference series and its trace buffer as the trace
    // properties of its slot say; after an import the trace table shows the trace again.
    TraceImport::Hooks& import = TraceImport::hooks();
    import.slotSubtractsReference = &TrProperties::refCorr;
    import.slotTraceBuffer = &TrProperties::buffIndex;
    import.selectCurrentTrace = [] {
        TraceTable::SelectTrace(PulsTree::CurrentGroup(), PulsTree::CurrentSeries(), PulsTree::CurrentSweep(),
                                PulsTree::CurrentTrace(), true);
    };

    Replay::Links& r = Replay::links();
    r.resetTraceTable = &TraceTable::ResetAndRedraw;
    // A target operation starts and ends on a fresh display; it counts the shown traces.
    r.resetAndRedraw = &TraceTable::ResetAndRedraw;
    r.isTraceShown = &TraceTable::IsTraceShown;

    OsciWindow::Procs& o = OsciWindow::procs();
    o.hasCurrentTrace = [] { return TraceTable::CurrentTrace() != nullptr; };
    o.hasCurrentSweep = [] { return TraceTable::CurrentSweep() != nullptr; };
    o.clearDisplay = &TraceTable::ClearDisplay;
    o.clearAll = &TraceTable::ClearAll;
    o.redrawSweep = &RedrawSweep;
    o.redrawSeries = [] { TraceTable::ShowCurrentSeries(); };
    o.reloadCurrent = &TraceTable::ReloadCurrent;
    o.resetAndRedraw = &TraceTable::ResetAndRedraw;
    o.seriesDuration = &SeriesDuration;
    o.longestShownTrace = &LongestShownTrace;
    o.traceInSlot = &TraceInSlot;
    o.visibleRange = &VisibleRange;
    o.visibleMean = &VisibleMean;
    o.slotYRange = [](int32_t slot, double& lo, double& hi) { return SlotRange(slot, true, lo, hi); };
    o.slotXRange = [](int32_t slot, double& lo, double& hi) { return SlotRange(slot, false, lo, hi); };
    o.currentXStart = [] {
        TreeNode t = TraceTable::CurrentTrace();
        return t ? Puls::trace(t)->XStart : 0.0;
    };
    o.sweepAllStored = &SweepAllStored;
    o.continuous = &AcqControl::Continuous;
    o.continuousCenter = &ContinuousCenter;
    o.continuousScale = &ContinuousScale;
    o.queryTwo = &QueryTwo;
}

} // namespace TraceTableLinks
