#include "graphics/VectorItem.h"

#include <QtGui/QPainter>

#include "graphics/GraphicsWindow.h"

VectorItem::VectorItem(GraphicsWindow* w, const QColor& c) : BaseItem(w, this, -1), VStyle(0, 0, c)
{
    if (w)
        BaseItem::transform = w->rangeTransform(w->range, false);
}

void VectorItem::setPoints(const QPolygonF& pts, const worldRange& r)
{
    prepareGeometryChange();
    QMutexLocker lock(&pathMutex);
    m_points = pts;
    range = r;
    if (BaseItem::window)
        BaseItem::transform = BaseItem::window->rangeTransform(r, false);
}

QPolygonF VectorItem::points() const
{
    QMutexLocker lock(&pathMutex);
    return m_points;
}

void VectorItem::grow()
{
    prepareGeometryChange();
    BaseItem::grow();
}

void VectorItem::greyPaint(QPainter* painter)
{
    if (!pathMutex.tryLock())
        return;
    painter->drawPolyline(fullTransform().map(m_points));
    pathMutex.unlock();
}

QRectF VectorItem::boundingRect() const
{
    QMutexLocker lock(&pathMutex);
    return fullTransform().map(m_points).boundingRect().adjusted(-1, -1, 1, 1);
}

void VectorItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (!pathMutex.tryLock())
        return;
    painter->setPen(pen);
    painter->drawPolyline(fullTransform().map(m_points));
    pathMutex.unlock();
}
