// A single marker symbol at one data point. It keeps its size on the screen whatever the
// view's transformation and moves with range and plot-scale changes. Also the "Marker" menu.
#pragma once

#include <QtWidgets/QGraphicsPathItem>

#include "graphics/BaseItem.h"

class QMenu;

class MarkItem : public QGraphicsPathItem, public BaseItem {
public:
    // An invalid colour takes the colour of the window's current colour index.
    MarkItem(GraphicsWindow* window, const QPointF& dataPoint, const QColor& color, int shape);

    using BaseItem::window;

    void updatePos();
    void newRange() override;
    bool newPlot(GraphType::Plot p, GraphType::Axis a) override;
    void grow() override;
    void grey(bool remove) override;
    QRectF boundingRect() const override { return outline.boundingRect(); }
    QRectF dataRect() const override { return outline.boundingRect(); }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    int shape;
    QPainterPath outline;
    QPointF dataPoint;
    QPointF scenePoint;
};

// A new menu "Marker" with the 28 shapes as exclusive checkable entries, each at the
// position of its code; "None" is checked.
QMenu* markerMenu();
