// The world range of a plot: two bounds per axis, their spans, and the plot scale in which
// each axis's bounds are expressed.
#pragma once

#include <QtCore/QMetaType>
#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <cstdint>

#include "graphics/GraphType.h"

struct worldRange {
    worldRange();
    worldRange(double left, double top, double right, double bottom);
    worldRange(const QRectF& r);
    worldRange& operator=(const QRectF& r);

    bool isValid() const;
    bool operator==(const worldRange& o) const;
    bool operator!=(const worldRange& o) const { return !(*this == o); }
    QRectF toRect() const { return QRectF(xMin, yMin, xSpan, ySpan); }
    bool contains(const QPointF& p) const;
    bool containsX(double x) const { return x >= xMin && x <= xMax; }
    void clamp(QPointF& p) const;
    void expandX(double percent);
    void expandY(double percent);
    void zoomX(double f, double p);
    void zoomY(double f, double p);
    double centerX() const;
    double centerY() const;
    worldRange inScales(GraphType::Plot px, GraphType::Plot py) const;

    double xMin = 0;
    double xMax = 1;
    double yMin = 0;
    double yMax = 1;
    double xSpan = 1;
    double ySpan = 1;
    uint8_t xPlot = 0;
    uint8_t yPlot = 0;
};
Q_DECLARE_METATYPE(worldRange)

// A value a plot can hold: finite and below 1e128 in magnitude.
bool isValidValue(double v);
// A span a transform can divide by: finite and above 1e-32 in magnitude.
bool isValidSpan(double v);
