#include "graphics/AxisSpec.h"

#include <cmath>
#include <limits>

#include "base/Decode.h"
#include "graphics/PlotScale.h"

namespace {
// Logarithmic plot bounds beyond this many powers describe no double value; they only come
// from bounds written directly, and are not turned into integers.
constexpr double kLogBound = 4096;

bool usableLogBounds(double a, double b)
{
    return std::isfinite(a) && std::isfinite(b) && std::fabs(a) < kLogBound && std::fabs(b) < kLogBound;
}
}  // namespace

AxisSpec::AxisSpec(GraphType::Axis a, int32_t ticks) : axis(a), tickCount(ticks) {}

double AxisSpec::setPlot(GraphType::Plot p)
{
    plotMin = toPlot(min, p);
    plotMax = toPlot(max, p);
    plot = p;
    switch (p) {
    case GraphType::Plot::linear:
    case GraphType::Plot::inverse:
    case GraphType::Plot::sqrt:
    case GraphType::Plot::square:
        format = GraphType::Form::engineering;
        break;
    case GraphType::Plot::log10:
    case GraphType::Plot::log2:
        format = GraphType::Form::integer;
        break;
    default:
        format = GraphType::Form::noLabel;
        break;
    }
    return plotMax;
}

void AxisSpec::setRange(double lo, double hi)
{
    min = lo;
    max = hi;
    setPlot(plot);
    computeTicks();
}

void AxisSpec::computeTicks()
{
    tickPos.clear();
    labels.clear();
    labelPos.clear();
    longTickPos.clear();
    switch (plot) {
    case GraphType::Plot::linear: linearTicks(); break;
    case GraphType::Plot::log10: log10Ticks(); break;
    case GraphType::Plot::log2: log2Ticks(); break;
    default: break;
    }
}

void AxisSpec::linearTicks()
{
    if (!std::isfinite(plotMin) || !std::isfinite(plotMax))
        return;
    const int32_t count = tickCount < 2 ? 2 : tickCount;
    const double width = std::fabs(plotMax - plotMin);
    double step = niceStep(width / (count - 1));
    if (std::floor(width / step) > count)
        step *= 2;
    double t = std::floor(plotMin / step) * step;
    if (plotMin > t)
        t += step;
    // A step below the spacing of doubles at t would never move t; and however the range
    // rounds, a linear axis never needs more than about twice its tick count.
    const int32_t cap = 2 * count + 2;
    while (t <= plotMax && tickPos.size() < cap) {
        labels << labelText(t, step);
        tickPos << t;
        labelPos << t;
        const double next = t + step;
        if (next == t)
            break;
        t = next;
    }
}

void AxisSpec::log10Ticks()
{
    if (!usableLogBounds(plotMin, plotMax))
        return;
    const int first = static_cast<int>(std::floor(plotMin));
    const int last = static_cast<int>(std::ceil(plotMax));
    bool done = false;
    for (int p = first; p < last && !done; ++p)
        for (int m = 1; m <= 9; ++m) {
            const double pos = toPlot(m * std::pow(10.0, p), GraphType::Plot::log10);
            if (pos < plotMin)
                continue;
            if (pos > plotMax) {
                done = true;
                break;
            }
            tickPos << pos;
        }

    const int n = std::abs(last - first);
    if (n >= 6) {
        for (int p = first; p < last; ++p) {
            const double value = std::pow(10.0, p);
            const double pos = toPlot(value, GraphType::Plot::log10);
            if (pos < plotMin)
                continue;
            if (pos > plotMax)
                break;
            labelPos << pos;
            labels << labelText(value, 1);
        }
        return;
    }
    static const int kAll[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    static const int kSome[] = {1, 2, 3, 5, 7};
    const bool some = n >= 3;
    const int* mult = some ? kSome : kAll;
    const int mcount = some ? 5 : 9;
    done = false;
    for (int p = first; p < last && !done; ++p)
        for (int i = 0; i < mcount; ++i) {
            const double value = mult[i] * std::pow(10.0, p);
            const double pos = toPlot(value, GraphType::Plot::log10);
            if (pos < plotMin)
                continue;
            if (pos > plotMax) {
                done = true;
                break;
            }
            labelPos << pos;
            labels << labelText(value, 1);
            if (some)
                longTickPos << pos;
        }
}

void AxisSpec::log2Ticks()
{
    if (!usableLogBounds(plotMin, plotMax))
        return;
    int first = static_cast<int>(std::floor(plotMin));
    const int last = static_cast<int>(std::ceil(plotMax));
    const int n = std::abs(last - first);
    int c = 1;
    if (n > 10) {
        c = n / 10;
        const int r = ((first % c) + c) % c;
        if (r != 0)
            first += c - r;
    }
    for (int p = first; p < last; p += c) {
        const double d = std::exp2(p);
        const double pos = toPlot(d, GraphType::Plot::log2);
        if (pos < plotMin)
            continue;
        if (pos > plotMax)
            break;
        tickPos << pos;
        labelPos << pos;
        if (d < 1 || d > 512)
            labels << "2^" + QByteArray::number(p);
        else
            labels << QByteArray::number(static_cast<int>(d));
    }
}

QByteArray AxisSpec::labelText(double value, double step) const
{
    QByteArray text;
    switch (format) {
    case GraphType::Form::integer: {
        const double a = std::fabs(value);
        if (a > 1000.0 - 2.220446049250313e-16 || a < 1)
            text = Decode::scientific(value, 7);
        else if (step < 1)
            text = Decode::scientific(value, 8);
        else
            text = Decode::integer(static_cast<int32_t>(std::trunc(value)), 10);
        break;
    }
    case GraphType::Form::scientific:
        text = Decode::scientific(value, 9);
        break;
    case GraphType::Form::engineering:
        if (plot == GraphType::Plot::linear && std::fabs(value) < 1e-4 * std::fabs(max - min))
            value = 0;
        text = Decode::engineering(value, 6, false);
        break;
    case GraphType::Form::time:
        text = Decode::duration(value, step < 1, false, true, false);
        break;
    default:
        break;
    }
    return text.trimmed();
}

double AxisSpec::tickSpacing() const
{
    if (tickPos.size() < 2)
        return std::numeric_limits<double>::quiet_NaN();
    return std::fabs(tickPos[1] - tickPos[0]);
}

double AxisSpec::span() const { return std::fabs(max - min); }

void AxisSpec::copySettings(const AxisSpec& o)
{
    axis = o.axis;
    autoRange = o.autoRange;
    includeZero = o.includeZero;
    manualTicks = o.manualTicks;
    showGrid = o.showGrid;
    showZero = o.showZero;
    tickCount = o.tickCount;
    format = o.format;
    plot = o.plot;
    label = o.label;
    unit = o.unit;
    min = o.min;
    max = o.max;
    plotMin = o.plotMin;
    plotMax = o.plotMax;
}
