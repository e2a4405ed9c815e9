// Segment clipping and crossing tests on plain coordinates.
#pragma once

class QPainterPath;
class QRectF;

// Clips the segment to r in place; false when nothing of it is visible.
bool clipSegment(double& x1, double& y1, double& x2, double& y2, const QRectF& r);
// True when the segment has an end outside r and passes through r.
bool segmentCrosses(double x1, double y1, double x2, double y2, const QRectF& r);
// True when one line segment of path crosses the rectangle of probe (a closed rectangle
// path), widened by scale about its horizontal start.
bool pathCrosses(const QPainterPath& path, const QPainterPath& probe, double scale);
