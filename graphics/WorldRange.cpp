/*
 * Keeps the bounds and spans of a plot's two axes and tests, clamps, widens, zooms or converts
 * them. Spans are stored, not computed on demand, so code that moves a bound must refresh its span
 * as well. Bounds are taken in the order given; only a conversion between scales sorts them.
 */
#include "graphics/WorldRange.h"

#include <cmath>
#include <utility>

#include "graphics/PlotScale.h"

namespace {
void registerOnce()
{
    // A static local is initialised once even with several threads, so later constructions only
    // pay for a check.
    static const bool done = [] {
        qRegisterMetaType<worldRange>("worldRange");
        return true;
    }();
    (void)done;
}
}  // namespace

worldRange::worldRange() { registerOnce(); }

worldRange::worldRange(double left, double top, double right, double bottom)
    : xMin(left), xMax(right), yMin(top), yMax(bottom), xSpan(std::fabs(right - left)),
      ySpan(std::fabs(bottom - top))
{
    registerOnce();
}

worldRange::worldRange(const QRectF& r) { registerOnce(); *this = r; }

worldRange& worldRange::operator=(const QRectF& r)
{
    xMin = r.left();
    xMax = r.right();
    yMin = r.top();
    yMax = r.bottom();
    xSpan = std::fabs(r.width());
    ySpan = std::fabs(r.height());
    // A rectangle carries no scale, so an earlier one is dropped with the old bounds.
    xPlot = yPlot = 0;
    return *this;
}

bool worldRange::isValid() const
{
    if (xSpan == 0 || ySpan == 0)
        return false;
    // NaN passes the zero test above and is caught here.
    for (double v : {xMin, xMax, yMin, yMax, xSpan, ySpan})
        if (!std::isfinite(v))
            return false;
    const double eps = 2.220446049250313e-16;
    return xSpan > eps && ySpan > eps;
}

bool worldRange::operator==(const worldRange& o) const
{
    // Spans follow from the bounds and are left out; equal numbers in different scales are
    // different ranges.
    return xMin == o.xMin && yMin == o.yMin && xMax == o.xMax && yMax == o.yMax && xPlot == o.xPlot &&
           yPlot == o.yPlot;
}

bool worldRange::contains(const QPointF& p) const
{
    // Written as a negation, this counts a NaN coordinate as inside, which is why clamp replaces
    // non-finite values before asking.
    return !(p.x() < xMin || p.x() > xMax || p.y() < yMin || p.y() > yMax);
}

void worldRange::clamp(QPointF& p) const
{
    // Infinity of either sign goes to the lower bound, not to the nearer edge.
    if (!std::isfinite(p.y()))
        p.setY(yMin);
    if (!std::isfinite(p.x()))
        p.setX(xMin);
    if (contains(p))
        return;
    if (std::min(p.y(), yMax) < yMin)
        p.setY(yMin);
    else if (p.y() > yMax)
        p.setY(yMax);
    if (std::max(xMin, p.x()) > xMax)
        p.setX(xMax);
    else if (p.x() < xMin)
        p.setX(xMin);
}

void worldRange::expandX(double percent)
{
    // The percentage is added at each end: 10 percent on 0 to 100 gives -10 to 110, a span of 120.
    const double d = percent * xSpan / 100;
    xMin -= d;
    xMax += d;
    xSpan = std::fabs(xMax - xMin);
}

void worldRange::expandY(double percent)
{
    const double d = percent * ySpan / 100;
    yMin -= d;
    yMax += d;
    ySpan = std::fabs(yMax - yMin);
}

void worldRange::zoomX(double f, double p)
{
    // A zero factor would collapse the range, and the negated test also rejects a NaN centre.
    if (f == 0 || f == 1 || !(p >= xMin && p <= xMax))
        return;
    // The point p keeps its relative place: 0 to 10 with f 0.5 about 2 becomes 1 to 6.
    xMax = (xMax - p) * f + p;
    xMin = p - (p - xMin) * f;
    xSpan = std::fabs(xMax - xMin);
}

void worldRange::zoomY(double f, double p)
{
    if (f == 0 || f == 1 || !(p >= yMin && p <= yMax))
        return;
    yMax = (yMax - p) * f + p;
    yMin = p - (p - yMin) * f;
    ySpan = std::fabs(yMax - yMin);
}

double worldRange::centerX() const { return isValid() ? xMin + xSpan * 0.5 : 0; }
double worldRange::centerY() const { return isValid() ? yMin + ySpan * 0.5 : 0; }

worldRange worldRange::inScales(GraphType::Plot px, GraphType::Plot py) const
{
    worldRange r = *this;
    // An invalid range comes back unchanged, still marked with its old scales rather than those
    // asked for.
    if (!isValid())
        return r;
    const auto oldX = static_cast<GraphType::Plot>(xPlot);
    const auto oldY = static_cast<GraphType::Plot>(yPlot);
    if (px != oldX) {
        r.xMin = convertScale(xMin, oldX, px);
        r.xMax = convertScale(xMax, oldX, px);
        r.xSpan = std::fabs(r.xMax - r.xMin);
        r.xPlot = static_cast<uint8_t>(px);
    }
    if (py != oldY) {
        r.yMin = convertScale(yMin, oldY, py);
        r.yMax = convertScale(yMax, oldY, py);
        r.ySpan = std::fabs(r.yMax - r.yMin);
        r.yPlot = static_cast<uint8_t>(py);
    }
    // A conversion may reverse the order of the bounds; the spans are absolute and need no change
    // after the swap.
    if (r.xMax < r.xMin)
        std::swap(r.xMin, r.xMax);
    if (r.yMax < r.yMin)
        std::swap(r.yMin, r.yMax);
    return r;
}

bool isValidValue(double v) { return std::isfinite(v) && std::fabs(v) < 1e128; }
// The sign is ignored, so a span of -5 passes like 5.
bool isValidSpan(double v) { return std::isfinite(v) && std::fabs(v) > 1e-32; }
