// The scrolling display of a continuous sweep: about 20 updates per second of data, one page
// at a time, each shown trace through its display filter, zero lines of centred traces,
// automatic Y ranges; the online analysis of the first page; the oscilloscope's centre and fit
// commands while the sweep runs.
#include "acquisition/AcqControlInternal.h"

#include "acquisition/AnalysisStore.h"
#include "acquisition/StimLinks.h"
#include "acquisition/TraceTable.h"
#include "app/PState.h"
#include "base/GaussFilter.h"
#include "base/Runtime.h"
#include "settings/Settings.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/StimRecords.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace AcqControl {

using detail::C;
using detail::Context;
using detail::FilterState;
using detail::TraceState;

namespace {

// Without a traceShown link each trace counts as shown.
bool Shown(const TraceState& t) { return !links().traceShown || links().traceShown(t.slot); }

// Filters the next count inputs; the outputs whose window is complete (all with last) go to
// out. Inputs before the first one read as the first, after the last one as the last.
int32_t RunFilter(FilterState& f, const float* points, int32_t count, float* out, bool last)
{
    if (count > 0)
        f.carry.insert(f.carry.end(), points, points + count);
    // got and done count inputs and outputs from the trace's start, not from the page, so a page
    // turn leaves the filter undisturbed.
    f.got += std::max(count, 0);
    const int32_t n = f.rec.halfWidth;
    const int32_t s = std::clamp(f.rec.lookAhead, 0, n);
    // Output i reads inputs up to i + s, so the newest s outputs wait until more input comes or
    // last is set. With s = 3 and 10 inputs, outputs 0 to 6 are made now.
    const int64_t limit = last ? f.got : f.got - s;
    // Nothing can be made yet, but the inputs are already in carry and count for the next call.
    if (limit <= f.done || f.got <= 0)
        return 0;
    // base is the trace index of carry's first element; at() uses it to turn trace indices into
    // positions in carry and clamps them at both ends.
    const int64_t base = f.got - int64_t(f.carry.size());
    const float* x = f.carry.data();
    const int64_t top = f.got - 1;
    auto at = [&](int64_t k) { return double(x[std::clamp(k, std::max<int64_t>(base, 0), top) - base]); };
    const double* w = f.rec.coefficients;
    int32_t made = 0;
    for (int64_t i = f.done; i < limit; ++i) {
        double acc = w[n] * at(i);
        for (int32_t j = 1; j <= n; ++j) {
            acc += w[n + j] * at(i - j);
            if (j <= s)
                acc += w[n - j] * at(i + j);
        }
        out[made++] = float(acc);
    }
    f.done = limit;
    // Keep what the next outputs read: n inputs before the next one and those not filtered.
    const int64_t keepFrom = std::max<int64_t>(f.done - n, 0);
    // With n = s = 3 and 7 outputs done, inputs 4 to 9 stay: output 7 reads inputs 4 to 10.
    // Dropping more would make at() repeat an edge value in the middle of the trace.
    if (keepFrom > base)
        f.carry.erase(f.carry.begin(), f.carry.begin() + (keepFrom - base));
    return made;
}

// Feeds the trace's new buffer points to its filter and puts the outputs at their place in the
// page; complete finishes the page with the inputs it has (the filter itself goes on).
void FeedDisplay(TraceState& t, bool complete, bool last)
{
    Context& c = C();
    FilterState& f = c.filters[t.slot];
    // Points waiting for the zero window are not shown before their offset is known.
    const int32_t ready = std::max(t.inMemory - t.pending, 0);
    // Without a filter Show reads the acquisition buffer directly, unless a point carried over
    // from the previous page has to stand in front of the data.
    if (!f.on) {
        t.fed = t.pageFirst + ready;
        t.shownPoints = ready;
        if (t.lead > 0 && ready > t.copied) {
            // Behind the carried point: only what came since the last update is copied.
            if (t.shown.size() < size_t(ready + t.lead))
                t.shown.resize(size_t(std::max(t.capacity, ready) + t.lead));
            std::copy(t.buffer + t.copied, t.buffer + ready, t.shown.begin() + t.lead + t.copied);
            t.copied = ready;
        }
        return;
    }
    // fed is a trace index; less pageFirst it gives the first buffer point the filter has not had.
    // Feeding a point twice would shift the outputs that follow.
    const int32_t from = int32_t(std::max<int64_t>(t.fed - t.pageFirst, 0));
    const int32_t count = ready - from;
    if (t.shown.size() < size_t(std::max(t.capacity, 1) + t.lead))
        t.shown.resize(size_t(std::max(t.capacity, 1) + t.lead));
    // Outputs are placed by trace index. The first outputs after a page turn can still belong to
    // the old page, where the tail below has already shown them; their index here is negative and
    // they are dropped.
    auto place = [&](int64_t first, const float* p, int32_t n) {
        for (int32_t k = 0; k < n; ++k) {
            const int64_t i = first + k - t.pageFirst;
            if (i >= 0 && i + t.lead < int64_t(t.shown.size()))
                t.shown[size_t(i + t.lead)] = p[k];
        }
        // The count of shown points does not shrink within a page and does not pass the points
        // that are ready.
        t.shownPoints = int32_t(std::clamp<int64_t>(first + n - t.pageFirst, t.shownPoints, ready));
    };
    static std::vector<float> out;   // core thread only; grows to the largest block
    // A call can return more outputs than it gets inputs, since up to halfWidth earlier ones may
    // have been waiting; the extra room covers them.
    const size_t room = size_t(std::max(count, 0)) + size_t(2 * GaussFilter::kMaxHalfWidth + 2);
    if (out.size() < room)
        out.resize(room);
    int64_t first = f.done;
    const int32_t made = RunFilter(f, t.buffer + from, std::max(count, 0), out.data(), last);
    place(first, out.data(), made);
    t.fed = t.pageFirst + ready;
    // The tail is made on a copy of the state. Running the real filter with last set would advance
    // done past outputs that still need the next page's inputs, and the seam would keep the
    // repeated edge value.
    if (complete && !last) {
        // The page's last points wait for inputs of the next page: shown with what is in.
        FilterState peek = f;
        first = peek.done;
        const int32_t tail = RunFilter(peek, nullptr, 0, out.data(), true);
        place(first, out.data(), tail);
    }
}

void Show(TraceState& t)
{
    if (!links().showTrace || t.wholeTrace || t.inMemory <= 0 || !Shown(t))
        return;
    const double xi = Puls::trace(t.trace)->XInterval;
    const bool own = C().filters[t.slot].on || t.lead > 0;
    const float* p = own ? t.shown.data() : t.buffer;
    // The carried point counts as one more point and moves the start back by one interval: with
    // pageFirst 1000, lead 1 and xi 0.001 the trace starts at 0.999.
    if (t.shownPoints > 0)
        links().showTrace(t.slot, p, t.shownPoints + t.lead, double(t.pageFirst - t.lead) * xi, xi);
}

// The next page: the oscilloscope turns its page; with an overlay the pages shown stay in the
// background, otherwise the display is cleared for the new one.
void NextPage()
{
    Context& c = C();
    const Links& l = links();
    const bool overlay = (l.overlayPages && l.overlayPages()) || (l.overlaySweeps && l.overlaySweeps()) ||
                         (l.overlayAll && l.overlayAll());
    // This has to come before the loop below, which sets shownPoints to zero.
    for (TraceState& t : c.traces)
        if (overlay && l.keepShownPage && !t.wholeTrace && t.shownPoints > 0 && Shown(t))
            l.keepShownPage(t.slot);
    if (!overlay && l.clearDisplay)
        l.clearDisplay();
    for (TraceState& t : c.traces) {
        // The last point shown goes in front of the next page; a finished trace ends here.
        const bool carry = !t.wholeTrace && t.acquired < t.points && t.shownPoints > 0;
        if (carry) {
            // The last point is taken from the same array Show drew it from, using the old lead,
            // and by value because the resize below may move the array.
            const float last = C().filters[t.slot].on || t.lead > 0 ? t.shown[size_t(t.lead + t.shownPoints - 1)]
                                                                    : t.buffer[t.shownPoints - 1];
            if (t.shown.size() < size_t(std::max(t.capacity, 1) + 1))
                t.shown.resize(size_t(std::max(t.capacity, 1) + 1));
            t.shown[0] = last;
        }
        t.lead = carry ? 1 : 0;
        t.copied = 0;
        // From here the page's buffer index 0 stands for trace index pageFirst; fed and the
        // filter's counts are trace indices and need no reset.
        t.pageFirst += t.inMemory;
        t.inMemory = 0;
        t.shownPoints = 0;
        Puls::TraceRec* r = Puls::trace(t.trace);
        // The trace's record follows the page, so that it names the range now held in memory,
        // which is empty at this point.
        r->LoadedFirst = int32_t(t.pageFirst);
        r->LoadedPoints = 0;
    }
    ++c.page;
    if (l.setPage)
        l.setPage(c.page);
    // The update counter is relative to the page; left at its old value, UpdateDue would hold back
    // the new page until it had as many units.
    c.units = 0;
    // The axes are drawn at the start of the next UpdateDisplay.
    C().axesPending = true;
}

// Falls back on the master trace when no trace has the selected slot; null when there is no valid
// master either.
TraceState* Selected()
{
    Context& c = C();
    const int slot = links().selectedSlot ? links().selectedSlot() : -1;
    for (TraceState& t : c.traces)
        if (t.slot == slot)
            return &t;
    return c.master >= 0 && size_t(c.master) < c.traces.size() ? &c.traces[size_t(c.master)] : nullptr;
}

// The zero lines: a centred trace is centred once on the mean of its first points.
void CentreTraces()
{
    for (TraceState& t : C().traces) {
        if (t.zeroLineDrawn || t.zeroLinePoints <= 0 || t.pageFirst + t.inMemory < t.zeroLinePoints)
            continue;
        // Set before the tests below, so a trace is tried once even when its mean is unusable or
        // its first points are gone.
        t.zeroLineDrawn = true;
        if (t.pageFirst > 0)
            continue;   // the first points have left the buffer
        // With pageFirst at 0 the buffer starts at the trace's first point, and the wait above
        // ensures that it holds zeroLinePoints of them.
        const double mean = PulsTree::MeanValid(t.buffer, t.zeroLinePoints);
        if (std::isfinite(mean) && links().centreTrace)
            links().centreTrace(t.slot, mean);
    }
}

double ScopeWidthNow()
{
    Context& c = C();
    if (c.wholeWidth)
        return double(c.total) * c.interval;
    return links().scopeWidth ? links().scopeWidth() : 0.4;
}

} // namespace

// Counts whole units of pointsPerUpdate and reports an update when exactly one more is in. With 50
// points per update and the counter at 2, 160 points give unit 3 and an update; a jump to 260
// gives unit 5, moves the counter and skips the update. Once the master is complete each call is
// due.
bool UpdateDue(int32_t pointsInMemory, int32_t pointsPerUpdate, bool masterComplete, int32_t& unitsCounter)
{
    const int32_t units = pointsInMemory / std::max(pointsPerUpdate, 1);
    if (units <= unitsCounter && !masterComplete)
        return false;
    if (units == unitsCounter + 1 || masterComplete) {
        unitsCounter = units;
        return true;
    }
    unitsCounter = units;
    // With very small units one call easily brings in several, so a jump counts as due as well.
    return pointsPerUpdate < 5;
}

bool SetupFilter(int slot, double xInterval)
{
    if (slot < 1 || slot > kMaxTraces)
        return false;
    FilterState& f = C().filters[slot];
    RestartFilter(slot);
    const double hz = links().filterSetting ? links().filterSetting(slot) : 0.0;
    // The corner is a fraction of the sampling rate: 1000 Hz at an interval of 50 µs gives 0.05.
    double corner = hz * xInterval;
    if (corner <= 0 || xInterval <= 0) {
        f.on = false;
        f.corner = 0;
        return false;
    }
    // The coefficients are kept while the corner is unchanged. f.on is tested too because a failed
    // design leaves the old corner in place.
    if (corner == f.corner && f.on)
        return true;
    const double asked = corner;
    if (GaussFilter::Design(f.rec, corner, 0.0, false) <= 0) {
        f.on = false;
        return false;
    }
    f.on = true;
    f.corner = corner;
    // Design can raise the corner to the lowest it supports; the raised value is reported and
    // written back to the setting in Hz.
    if (corner > asked) {
        if (links().beep)
            links().beep();
        else
            StimLinks::Beep();
        char line[80];
        std::snprintf(line, sizeof line, "Filter: lowest corner frequency = %12.3E Hz", corner / xInterval);
        detail::NoteLine(line);
        if (links().setFilterSetting)
            links().setFilterSetting(slot, corner / xInterval);
    }
    return true;
}

// Clears the input history and the counts but keeps the coefficients. As FeedDisplay places
// outputs by done, the next input must be the trace's first point.
void RestartFilter(int slot)
{
    if (slot < 1 || slot > kMaxTraces)
        return;
    FilterState& f = C().filters[slot];
    f.carry.clear();
    f.done = f.got = 0;
}

// Returns the number of outputs, which can differ from count: with a look-ahead of 3, ten inputs
// first give 7 outputs, and a call with last adds the 3 held back. out must have room for these.
// The state is the slot's own, shared with FeedDisplay.
int32_t FilterTrace(int slot, const float* points, int32_t count, float* out, bool last)
{
    FilterState* f = slot >= 1 && slot <= kMaxTraces ? &C().filters[slot] : nullptr;
    if (!f || !f->on) {
        if (count > 0)
            std::copy(points, points + count, out);
        return std::max(count, 0);
    }
    return RunFilter(*f, points, count, out, last);
}

void DrawAxes()
{
    C().axesPending = false;
    TraceState* t = Selected();
    if (!t || !links().drawAxes)
        return;
    const Puls::TraceRec* r = Puls::trace(t->trace);
    // The axis starts at the page's first point, not at the carried one, and spans the display
    // width.
    const double x0 = double(t->pageFirst) * r->XInterval;
    links().drawAxes(t->slot, x0, x0 + C().width, r->DisplayYMin, r->DisplayYMax);
}

bool AdjustWidth()
{
    Context& c = C();
    if (!c.continuous || c.master < 0 || c.interval <= 0)
        return false;
    int32_t points = RoundReal(ScopeWidthNow() / c.interval);
    // A fixed page is cut down to a whole multiple: 1030 points with a multiple of 64 become 1024.
    if (c.fixedPage)
        points -= points % std::max(c.multiple, 1);
    const bool fixedX = links().scopeFixedXWidth && links().scopeFixedXWidth();
    if (!c.fixedPage && !fixedX)
        points = std::min(points, c.largestDisplay);
    if (points < c.smallestDisplay) {
        points = c.smallestDisplay;
        // UpdateDisplay calls this each time, so the note is written only when the width really
        // changes.
        if (points != c.displayPoints && !c.fixedPage) {
            char line[120];
            std::snprintf(line, sizeof line,
                          "# Minimal possible display width is %8.3f seconds (internal limit for continuous display) !",
                          double(c.smallestDisplay) * c.interval);
            detail::NoteLine(line);
        }
    }
    if (points == c.displayPoints || points <= 0)
        return false;
    c.displayPoints = points;
    TraceState& m = c.traces[size_t(c.master)];
    bool shift = false;
    for (TraceState& t : c.traces) {
        // The width is counted in steps of c.interval; a trace with factor 4 gets 250 points of a
        // 1000-point page, at least 1 and no more than its buffer holds.
        t.pagePoints = std::min<int32_t>(std::max(points / t.factor, 1), t.capacity);
        shift = shift || t.inMemory >= t.pagePoints;
    }
    if (shift) {
        // The page holds more than the new width: what is in is shown and a new page begins.
        for (TraceState& t : c.traces)
            FeedDisplay(t, true, t.acquired >= t.points);
        // Traces are shown in reverse order, so the first one is drawn last.
        for (auto t = c.traces.rbegin(); t != c.traces.rend(); ++t)
            Show(*t);
        NextPage();
    }
    c.masterPagePoints = m.pagePoints;
    // A new width keeps the points of the current page, so the update counter is set to match
    // them; after NextPage both are 0.
    c.units = m.inMemory / std::max(c.pointsPerUpdate, 1);
    c.width = double(points) * c.interval;
    // Replaces the number NextPage has counted, since pages now have another length: 2500 points
    // acquired at 1000 per page make page 3.
    c.page = int32_t(m.acquired / std::max<int64_t>(m.pagePoints, 1)) + 1;
    DrawAxes();
    return true;
}

void AutoYRange()
{
    Context& c = C();
    if (!Settings::values().autoYScaling)
        return;
    bool changed = false;
    for (TraceState& t : c.traces) {
        Puls::TraceRec* r = Puls::trace(t.trace);
        // An empty range is first filled from the series; if it is still empty, the trace is left
        // alone.
        if (r->DisplayYMin == r->DisplayYMax && c.series)
            PulsTree::SetSeriesYRange(c.series, t.trace);
        if (r->DisplayYMin == r->DisplayYMax)
            continue;
        // The range only widens here; a limit that is not finite or exactly 0 is ignored.
        if (std::isfinite(t.yMin) && t.yMin != 0 && t.yMin < r->DisplayYMin) {
            r->DisplayYMin = t.yMin;
            changed = true;
        }
        if (std::isfinite(t.yMax) && t.yMax != 0 && t.yMax > r->DisplayYMax) {
            r->DisplayYMax = t.yMax;
            changed = true;
        }
        // AutoScaleY stands first so that it runs for each trace; after changed || it would be
        // skipped once a change was found.
        changed = TraceTable::AutoScaleY(t.trace) || changed;
    }
    if (changed)
        DrawAxes();
}

void UpdateDisplay()
{
    Context& c = C();
    if (c.master < 0 || size_t(c.master) >= c.traces.size())
        return;
    if (c.axesPending)
        DrawAxes();
    TraceState& m = c.traces[size_t(c.master)];
    // The width comes first because it can change pagePoints and turn the page, and the test for a
    // full page needs the new values.
    const bool widthChanged = AdjustWidth();
    const bool pageFull = m.pagePoints > 0 && m.inMemory >= m.pagePoints;
    const bool complete = m.acquired >= m.points;
    // UpdateDue also moves the unit counter, so it is asked only when nothing else calls for an
    // update.
    bool due = pageFull || widthChanged;
    if (!due)
        due = UpdateDue(m.inMemory, c.pointsPerUpdate, complete, c.units);
    if (!due)
        return;
    CentreTraces();
    for (TraceState& t : c.traces)
        FeedDisplay(t, pageFull, t.acquired >= t.points);
    for (auto t = c.traces.rbegin(); t != c.traces.rend(); ++t)
        Show(*t);
    ++c.displayUpdates;
    // The last page of a complete sweep stays on the display.
    if (pageFull && !complete)
        NextPage();
}

void AnalysePage()
{
    Context& c = C();
    // Set first, so AnalyseStep does not start the page again, even when the steps below stop
    // early.
    c.pageAnalysed = true;
    if (links().chirpPage)
        links().chirpPage(c.sweep);
    if (!detail::ComputeWholeTraces())
        return;
    if (!c.sweep)
        return;
    AnalysisStore::AnalyseSweepFinal(c.sweep, Puls::sweep(c.sweep)->SweepCount <= 1, false);
}

void AnalyseStep()
{
    Context& c = C();
    if (c.pageAnalysed || !c.imagingDone || c.master < 0 || size_t(c.master) >= c.traces.size())
        return;
    const TraceState& m = c.traces[size_t(c.master)];
    if (m.pageFirst > 0)
        return;   // past the first page
    // A sweep shorter than the page counts as in when it is complete: with 1000 points per page
    // and 600 in the trace, 600 are enough.
    const bool pageIn = m.acquired >= std::min<int64_t>(m.pagePoints, m.points);
    const bool breakNext = PState::Skipped() && c.sequence && Stim::seqRec(c.sequence)->breakNext;
    if (pageIn || breakNext) {
        AnalysePage();
        return;
    }
    // At most one preview for every two display updates: the second needs 2 updates, the third 4.
    if (c.onlineActive && m.inMemory > 1 && c.displayUpdates >= 2 * c.analyses) {
        ++c.analyses;
        AnalysisStore::AnalysePreview(c.sweep, Puls::sweep(c.sweep)->SweepCount <= 1);
    }
}

int32_t IntermediateAnalyses() { return C().analyses; }
double DisplayWidth() { return C().width; }

bool CentreSelected(bool all)
{
    Context& c = C();
    if (!c.continuous)
        return false;
    TraceState* selected = Selected();
    for (TraceState& t : c.traces) {
        // Fewer than 10 points are not centred. The result still is true, as false only says that
        // no continuous sweep is running.
        if ((!all && &t != selected) || t.inMemory < 10)
            continue;
        const double mean = PulsTree::MeanValid(t.buffer, t.inMemory);
        if (std::isfinite(mean) && links().centreTrace)
            links().centreTrace(t.slot, mean);
    }
    DrawAxes();
    return true;
}

bool FitSelected()
{
    Context& c = C();
    if (!c.continuous)
        return false;
    TraceState* t = Selected();
    if (!t || t->inMemory <= 0)
        return true;
    // Finds the positions of the smallest and largest unfiltered points in memory: 2, 5, 1, 5
    // gives the range 1 to 5. In a flat trace both stay at 0 and the range is left as it is.
    int32_t lo = 0, hi = 0;
    for (int32_t i = 1; i < t->inMemory; ++i) {
        if (t->buffer[i] < t->buffer[lo])
            lo = i;
        if (t->buffer[i] > t->buffer[hi])
            hi = i;
    }
    if (lo != hi && links().setYRange) {
        links().setYRange(t->slot, t->buffer[lo], t->buffer[hi]);
        DrawAxes();
    }
    return true;
}

bool ShowContinuousSweep()
{
    Context& c = C();
    if (!c.continuous)
        return false;
    if (c.stop && c.firstCycle)
        return true;
    bool whole = false;
    for (TraceState& t : c.traces) {
        whole = whole || t.wholeTrace;
        Show(t);
    }
    // Show passes over whole traces, so a stored sweep that has one returns false.
    return !c.store || !whole;
}

TreeNode Series() { return C().continuous ? C().series : nullptr; }

TreeNode SlotTrace(int slot)
{
    if (!C().continuous)
        return nullptr;
    for (const TraceState& t : C().traces)
        if (t.slot == slot)
            return t.trace;
    return nullptr;
}

int32_t DisplayUpdates() { return C().displayUpdates; }
int32_t PointsPerUpdate() { return C().pointsPerUpdate; }
int32_t PageNumber() { return C().page; }

double PageStartTime()
{
    const Context& c = C();
    // Without a valid master the page start reads as 0.
    if (c.master < 0 || size_t(c.master) >= c.traces.size())
        return 0;
    const TraceState& m = c.traces[size_t(c.master)];
    return double(m.pageFirst) * Puls::trace(m.trace)->XInterval;
}

} // namespace AcqControl
