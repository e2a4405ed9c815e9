/*
 * Tells how a line segment lies against a rectangle. Both segment tests first sort out the easy
 * cases by outcodes, then pass the rest to clipSteps, which cuts at left and right before top and
 * bottom. pathCrosses runs that test over the straight pieces of a path until one hits.
 */
#include "graphics/Geometry.h"

#include <QtCore/QRectF>
#include <QtGui/QPainterPath>

namespace {

int outcode(double x, double y, const QRectF& r)
{
    // One bit for each side the point lies beyond: with r spanning 0 to 10 both ways, (-1, 12)
    // gives 1 | 8 = 9. Zero means inside or on the edge.
    int c = 0;
    if (x < r.left())
        c |= 1;
    else if (x > r.right())
        c |= 2;
    if (y < r.top())
        c |= 4;
    else if (y > r.bottom())
        c |= 8;
    return c;
}

// The two clipping steps shared by both tests; false when the segment misses r.
bool clipSteps(double& x1, double& y1, double& x2, double& y2, const QRectF& r)
{
    // A vertical segment makes m infinite, but it is never applied: the callers have already
    // dropped a segment whose ends share a side, so here x lies within r. The same holds for k and
    // level segments.
    const double m = (y2 - y1) / (x2 - x1);
    const double k = (x2 - x1) / (y2 - y1);
    const double left = r.left(), right = r.right(), top = r.top(), bottom = r.bottom();
    if (x1 < left) {
        y1 += (left - x1) * m;
        x1 = left;
    } else if (x1 > right) {
        y1 -= (x1 - right) * m;
        x1 = right;
    }
    if (x2 < left) {
        y2 += (left - x2) * m;
        x2 = left;
    } else if (x2 > right) {
        y2 -= (x2 - right) * m;
        x2 = right;
    }
    if ((y1 > bottom && y2 > bottom) || (y1 < top && y2 < top))
        return false;
    if (y1 < top) {
        x1 += (top - y1) * k;
        y1 = top;
    } else if (y1 > bottom) {
        x1 -= (y1 - bottom) * k;
        y1 = bottom;
    }
    if (y2 < top) {
        x2 += (top - y2) * k;
        y2 = top;
    } else if (y2 > bottom) {
        x2 -= (y2 - bottom) * k;
        y2 = bottom;
    }
    return !((x1 > right && x2 > right) || (x1 < left && x2 < left));
}

}  // namespace

bool clipSegment(double& x1, double& y1, double& x2, double& y2, const QRectF& r)
{
    const int c1 = outcode(x1, y1, r), c2 = outcode(x2, y2, r);
    if (c1 & c2)
        return false;
    if (c1 == 0 && c2 == 0)
        return true;
    // On false the ends may already have been moved, so the caller must not go on using them.
    return clipSteps(x1, y1, x2, y2, r);
}

bool segmentCrosses(double x1, double y1, double x2, double y2, const QRectF& r)
{
    const int c1 = outcode(x1, y1, r), c2 = outcode(x2, y2, r);
    // A segment wholly inside is no crossing, though clipSegment accepts it.
    if ((c1 & c2) || (c1 == 0 && c2 == 0))
        return false;
    return clipSteps(x1, y1, x2, y2, r);
}

bool pathCrosses(const QPainterPath& path, const QPainterPath& probe, double scale)
{
    // A closed rectangle has five elements, one move and four lines.
    if (path.isEmpty() || probe.elementCount() < 5)
        return false;
    QRectF test = probe.controlPointRect();
    if (!test.isValid())
        return false;
    if (scale != 1) {
        // Left 10, width 4 and scale 2 give a width of 8 from 6 to 14; the height doubles too,
        // downward from the same top.
        test.setSize(test.size() * scale);
        test.translate(-test.width() / 2, 0);
    }
    for (int i = 1; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (!e.isLineTo())
            continue;
        const QPainterPath::Element a = path.elementAt(i - 1);
        if (segmentCrosses(a.x, a.y, e.x, e.y, test))
            return true;
    }
    return false;
}
