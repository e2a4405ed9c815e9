// A straight line and a rectangle given in data values; both recompute their scene geometry
// when the range, a plot scale or the plot area changes.
#pragma once

#include <QtGui/QPen>
#include <QtWidgets/QGraphicsLineItem>
#include <QtWidgets/QGraphicsPathItem>
#include <vector>
#include <QtWidgets/QGraphicsRectItem>

#include "graphics/BaseItem.h"

class LineItem : public QGraphicsLineItem, public BaseItem {
public:
    LineItem(GraphicsWindow* window, const QLineF& dataLine, const QColor& color, int penStyle);

    using BaseItem::window;

    void updateLine();
    void newRange() override;
    bool newPlot(GraphType::Plot p, GraphType::Axis a) override;
    void grow() override;
    // A line adds nothing to a layer's data rectangle.
    QRectF boundingRect() const override { return QGraphicsLineItem::boundingRect(); }
    QRectF dataRect() const override { return QRectF(); }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    QLineF dataLine;
    QLineF sceneLine;
    QPen linePen;
};

// Connected lines in data values: runs of points, each run one connected line, as one scene
// item, so a picture of thousands of segments does not cost thousands of items. The points
// are kept once, as given, and painted through the item's transform: a picture of a million
// points is neither copied nor mapped point by point when it is made or the range changes.
struct Polylines {
    std::vector<double> x, y;
    std::vector<int> counts;  // points of each run, one run after the other in x and y

    // Empty buffers with room for the points and runs, from those of items gone before: a
    // picture redrawn on every edit then reuses memory it has, instead of faulting in fresh
    // pages for millions of points each time.
    static Polylines reuse(size_t points, size_t runs);
    // Keeps the buffers for reuse, within a bound on the memory so kept.
    static void recycle(Polylines&& lines);
};

class PathItem : public QGraphicsItem, public BaseItem {
public:
    PathItem(GraphicsWindow* window, Polylines&& lines, const QColor& color, int penStyle);
    ~PathItem() override;

    using BaseItem::window;

    void updatePath();
    void newRange() override;
    bool newPlot(GraphType::Plot p, GraphType::Axis a) override;
    void grow() override;
    QRectF boundingRect() const override { return m_bounds; }
    QPainterPath shape() const override;
    QRectF dataRect() const override { return QRectF(); }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    // The lines as a path: in data values, or in scene coordinates.
    QPainterPath dataPath() const;
    QPainterPath scenePath() const;
    const Polylines& lines() const { return m_lines; }

    QPen linePen;

private:
    QPointF plotPoint(size_t i) const;
    QRectF pointBounds() const;
    void setSceneTransform(const QTransform& t);

    Polylines m_lines;
    QRectF m_plotBounds;  // of the points on the plot scales
    QTransform m_toScene;
    QRectF m_bounds;
};

class RectItem : public QGraphicsRectItem, public BaseItem {
public:
    // An invalid colour takes the colour of the window's current colour index; a fill
    // without a pattern leaves the rectangle an outline.
    RectItem(GraphicsWindow* window, const QRectF& dataArea, const QColor& color, const QBrush& fill);

    using BaseItem::window;

    void updateRect();
    void newRange() override;
    bool newPlot(GraphType::Plot p, GraphType::Axis a) override;
    void grow() override;
    void setBrush(const QBrush& b);
    QRectF boundingRect() const override { return QGraphicsRectItem::boundingRect(); }
    QRectF dataRect() const override { return QGraphicsRectItem::boundingRect(); }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    QRectF dataArea;
    QRectF sceneArea;
};
