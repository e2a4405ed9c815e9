// The scrolling display of a continuous sweep: about 20 updates per second of data, one page
// at a time, each shown trace through its display filter; the oscilloscope's centre and fit
// commands while the sweep runs.
#include "acquisition/AcqControlInternal.h"

#include "acquisition/StimLinks.h"
#include "app/PState.h"
#include "base/GaussFilter.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace AcqControl {

using detail::C;
using detail::Context;
using detail::TraceState;

namespace {

std::vector<float>& Filtered()
{
    static std::vector<float> v;
    return v;
}

void Show(TraceState& t)
{
    if (!links().showTrace || t.inMemory <= 0)
        return;
    const double xi = Puls::trace(t.trace)->XInterval;
    std::vector<float>& out = Filtered();
    out.resize(size_t(t.inMemory));
    const int32_t n = FilterTrace(t.slot, t.buffer, t.inMemory, out.data(), false);
    links().showTrace(t.slot, out.data(), n, double(t.pageFirst) * xi, xi);
}

void NextPage()
{
    Context& c = C();
    for (TraceState& t : c.traces) {
        t.pageFirst += t.inMemory;
        t.inMemory = 0;
        Puls::TraceRec* r = Puls::trace(t.trace);
        r->LoadedFirst = int32_t(t.pageFirst);
        r->LoadedPoints = 0;
    }
    ++c.page;
    c.units = 0;
}

TraceState* Selected()
{
    Context& c = C();
    const int slot = links().selectedSlot ? links().selectedSlot() : -1;
    for (TraceState& t : c.traces)
        if (t.slot == slot)
            return &t;
    return c.master >= 0 && size_t(c.master) < c.traces.size() ? &c.traces[size_t(c.master)] : nullptr;
}

} // namespace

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
    return pointsPerUpdate < 5;
}

bool SetupFilter(int slot, double xInterval)
{
    if (slot < 1 || slot > kMaxTraces)
        return false;
    detail::FilterState& f = C().filters[slot];
    const double hz = links().filterSetting ? links().filterSetting(slot) : 0.0;
    double corner = hz * xInterval;
    if (corner <= 0 || xInterval <= 0) {
        f.on = false;
        f.corner = 0;
        return false;
    }
    if (corner == f.corner && f.on)
        return true;
    const double asked = corner;
    if (GaussFilter::Design(f.rec, corner, 0.0, false) <= 0) {
        f.on = false;
        return false;
    }
    f.on = true;
    f.corner = corner;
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

int32_t FilterTrace(int slot, const float* points, int32_t count, float* out, bool)
{
    if (count <= 0)
        return 0;
    const detail::FilterState* f = slot >= 1 && slot <= kMaxTraces ? &C().filters[slot] : nullptr;
    if (!f || !f->on || !GaussFilter::Filter(f->rec, points, out, count))
        std::copy(points, points + count, out);
    return count;
}

void UpdateDisplay()
{
    Context& c = C();
    if (c.master < 0 || size_t(c.master) >= c.traces.size())
        return;
    TraceState& m = c.traces[size_t(c.master)];
    const bool pageFull = m.pagePoints > 0 && m.inMemory >= m.pagePoints;
    const bool complete = m.acquired >= m.points;
    bool due = pageFull;
    if (!due)
        due = UpdateDue(m.inMemory, c.pointsPerUpdate, complete, c.units);
    if (!due)
        return;
    for (auto t = c.traces.rbegin(); t != c.traces.rend(); ++t)
        Show(*t);
    ++c.displayUpdates;
    if (pageFull && !complete)
        NextPage();
}

bool CentreSelected(bool all)
{
    Context& c = C();
    if (!c.continuous)
        return false;
    TraceState* selected = Selected();
    for (TraceState& t : c.traces) {
        if ((!all && &t != selected) || t.inMemory < 10)
            continue;
        const double mean = PulsTree::MeanValid(t.buffer, t.inMemory);
        if (std::isfinite(mean) && links().centreTrace)
            links().centreTrace(t.slot, mean);
    }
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
    int32_t lo = 0, hi = 0;
    for (int32_t i = 1; i < t->inMemory; ++i) {
        if (t->buffer[i] < t->buffer[lo])
            lo = i;
        if (t->buffer[i] > t->buffer[hi])
            hi = i;
    }
    if (lo != hi && links().setYRange)
        links().setYRange(t->slot, t->buffer[lo], t->buffer[hi]);
    return true;
}

bool ShowContinuousSweep()
{
    Context& c = C();
    if (!c.continuous)
        return false;
    if (c.stop && c.firstCycle)
        return true;
    for (TraceState& t : c.traces)
        Show(t);
    return true;
}

int32_t DisplayUpdates() { return C().displayUpdates; }
int32_t PointsPerUpdate() { return C().pointsPerUpdate; }
int32_t PageNumber() { return C().page; }

} // namespace AcqControl
