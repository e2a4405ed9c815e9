// One data trace of a graph: its points, the polyline and marker row built from them in
// world coordinates, and two short labels. Points arrive from the core thread while the
// scene paints on the GUI thread: `dataGuard` guards the points and both paths, and painting
// waits for it at most a millisecond. Also the marker outlines and the small functions on
// point vectors that vectors and cursors share.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QMutex>
#include <QtGui/QPainterPath>
#include <QtWidgets/QGraphicsPathItem>
#include <vector>

#include "graphics/BaseItem.h"
#include "graphics/GraphType.h"
#include "graphics/VStyle.h"

struct DataPoint {
    double x;
    double y;
    int join;  // 1: a line leads here from the point before; 0: a new piece starts here
};
using DataPoints = std::vector<DataPoint>;

// Appends the point; the first point of a vector never joins.
void appendPoint(DataPoints& v, double x, double y, int join);
// The smallest and largest finite x and y, each coordinate on its own; empty for no points.
QRectF pointsRect(const DataPoints& v);
// Moves and lines through the points by their join flags.
QPainterPath pointsPath(const DataPoints& v);
// The piece of the trace over x0 .. x0 + width, with one point to spare on either side.
QPainterPath windowPath(const DataPoints& v, double x0, double width);
// The outline of a marker shape of the given size (at least 2), centred on the origin.
QPainterPath markerPath(GraphType::Marker shape, int size);
QPainterPath markerPath(int shape, int size);
// Marker codes as stored: 28 and above wrap modulo 27, negative ones mean no marker.
int markerCode(int shape);

class DataItem : public BaseItem, public QGraphicsPathItem, public VStyle {
    Q_OBJECT
public:
    DataItem(GraphicsWindow* window, int index, const QColor& color, int lineStyle, uint8_t marker, int markValue);

    using BaseItem::window;
    using VStyle::pen;

    void addPoint(const QPointF& p, int join = 0);
    void setData(const double* x, const double* y, int count, bool greyFirst);
    void setData(const float* x, const float* y, int count, bool greyFirst);
    void clear();
    void rebuild();
    void setSorted(bool on);
    void setColor(const QColor& c);
    void setLineStyle(int s);
    void setMarker(int shape, int size, int value);
    void setLabel(const QByteArray& text, bool topLeft);
    // Where paint puts the first character of a label, in view coordinates.
    QPointF labelOrigin(bool topLeft) const;

    void newRange() override;
    void newClip(const QRectF& r) override;
    bool newPlot(GraphType::Plot p, GraphType::Axis a) override;
    void grow() override;
    void grey(bool remove) override;
    QRectF boundingRect() const override { return bounds; }
    QRectF dataRect() const override { return dataBounds; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    QPainterPath linePath;
    QPainterPath markPath;
    QPainterPath markTemplate;
    DataPoints points;
    QByteArray bottomRightText;
    QByteArray topLeftText;
    worldRange range;
    QRectF clipRect;
    QRectF bounds;
    QRectF dataBounds;
    bool sorted = false;
    QMutex dataGuard;

private:
    template <typename T>
    void loadArrays(const T* x, const T* y, int count, bool greyFirst);
    void clearPoints();
    void buildPath();
    void buildTemplate();
    void showIfFilled();
};
