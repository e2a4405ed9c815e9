#include "display/TraceTableLinks.h"

#include <QtCore/QPointer>
#include <algorithm>
#include <cmath>

#include "acquisition/TraceTable.h"
#include "display/OsciWindow.h"
#include "display/Replay.h"
#include "display/TrProperties.h"
#include "display/TraceCache.h"
#include "graphics/GraphicsWindow.h"
#include "trees/PulsTree.h"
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

} // namespace

void Install()
{
    TraceTable::InitModule();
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
    l.setTraceData = [](int32_t d, double x0, double span, const float* s, int n) {
        GraphicsWindow::coreSetTraceData(Osci(), d + 1, x0, span, s, n);
    };
    // While acquiring, a centred trace is centred on the mean of its first samples; the axis
    // texts of the plot follow the shown trace's units.
    l.traceStartMean = &OsciWindow::TraceStartMean;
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
    p.traceTableBuffer = [](int32_t index, int64_t& capacity) -> float* {
        int32_t size = 0;
        if (!TraceTable::AllocBuffer(index, size)) {
            capacity = 0;
            return nullptr;
        }
        capacity = size;
        return TraceTable::Buffer(index);
    };

    Replay::Links& r = Replay::links();
    r.resetTraceTable = &TraceTable::ResetAndRedraw;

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
}

} // namespace TraceTableLinks
