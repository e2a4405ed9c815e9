// A sampled trace drawn as a polyline in world coordinates; the window keeps its vectors in
// a slot map or a list. The points are guarded by the item's path mutex, which painting
// only tries, so a busy trace skips a frame.
#pragma once

#include <QtCore/QMutex>
#include <QtGui/QPolygonF>
#include <QtWidgets/QGraphicsItem>

#include "graphics/BaseItem.h"
#include "graphics/VStyle.h"

class VectorItem : public QGraphicsItem, public BaseItem, public VStyle {
public:
    VectorItem(GraphicsWindow* window, const QColor& color);

    void setSlot(int slot) { index = slot; }
    void setPoints(const QPolygonF& points, const worldRange& r);
    QPolygonF points() const;
    void grow() override;
    // Paints the trace with the painter's pen (the caller chooses the faded colour).
    void greyPaint(QPainter* painter);
    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    worldRange range;
    mutable QMutex pathMutex;

private:
    QPolygonF m_points;
};
