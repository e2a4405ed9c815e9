#include "display/TraceTableLinks.h"

#include <QtCore/QPointer>

#include "acquisition/TraceTable.h"
#include "display/OsciWindow.h"
#include "display/Replay.h"
#include "display/TrProperties.h"
#include "graphics/GraphicsWindow.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"

namespace TraceTableLinks {

namespace {

GraphicsWindow* Osci() { return OsciWindow::GraphicsWindow(); }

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
    l.clearTrace = [](int32_t d) { GraphicsWindow::coreClearTrace(Osci(), d); };
    l.greyTrace = [](int32_t d) { GraphicsWindow::coreGreyTrace(Osci(), d); };
    l.setTraceRange = [](int32_t d, double x0, double x1, double y0, double y1) {
        GraphicsWindow::coreSetTraceRange(Osci(), d, x0, x1, y0, y1);
    };
    l.setTraceStyle = [](int32_t d, int line, int marker) { GraphicsWindow::coreSetTraceStyle(d, 0, line, marker); };
    l.setTraceData = [](int32_t d, double x0, double span, const float* s, int n) {
        GraphicsWindow::coreSetTraceData(Osci(), d, x0, span, s, n);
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
    r.drawSweep = [](TreeNode sweep, bool draw) {
        TreeNode series = sweep ? Tree::parentNode(sweep) : nullptr;
        TreeNode group = series ? Tree::parentNode(series) : nullptr;
        return draw ? TraceTable::ShowSweep(group, series, sweep, true, true, true)
                    : TraceTable::PrepareSweep(sweep, true, true);
    };

    OsciWindow::Procs& o = OsciWindow::procs();
    o.hasCurrentTrace = [] { return TraceTable::CurrentTrace() != nullptr; };
    o.hasCurrentSweep = [] { return TraceTable::CurrentSweep() != nullptr; };
    o.clearDisplay = &TraceTable::ClearDisplay;
    o.clearAll = &TraceTable::ClearAll;
    o.redrawSweep = &RedrawSweep;
    o.redrawSeries = [] { TraceTable::ShowCurrentSeries(); };
    o.reloadCurrent = &TraceTable::ReloadCurrent;
    o.resetAndRedraw = &TraceTable::ResetAndRedraw;
}

} // namespace TraceTableLinks
