// A straight line and a rectangle given in data values; both recompute their scene geometry
// when the range, a plot scale or the plot area changes.
#pragma once

#include <QtGui/QPen>
#include <QtWidgets/QGraphicsLineItem>
#include <QtWidgets/QGraphicsPathItem>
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

// A polyline in data values: many connected segments as one scene item, so a picture of
// thousands of segments does not cost thousands of items. The path is kept once, in data
// values, and painted through the item's transform: a picture of a million points is neither
// copied nor mapped point by point when it is made or when the range changes.
class PathItem : public QGraphicsPathItem, public BaseItem {
public:
    PathItem(GraphicsWindow* window, const QPainterPath& dataPath, const QColor& color, int penStyle);

    using BaseItem::window;

    void updatePath();
    void newRange() override;
    bool newPlot(GraphType::Plot p, GraphType::Axis a) override;
    void grow() override;
    QRectF boundingRect() const override { return m_bounds; }
    QPainterPath shape() const override;
    QRectF dataRect() const override { return QRectF(); }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    // The path in scene coordinates.
    QPainterPath scenePath() const { return m_toScene.map(plotPath()); }

    QPainterPath dataPath;
    QPen linePen;

private:
    const QPainterPath& plotPath() const { return m_plotPath.isEmpty() ? dataPath : m_plotPath; }
    void setSceneTransform(const QTransform& t);

    QPainterPath m_plotPath;  // dataPath on the plot scales; empty while both are linear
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
