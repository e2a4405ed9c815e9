#include "graphics/ShapeItems.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include "graphics/GraphicsWindow.h"
#include "graphics/PlotScale.h"
#include "graphics/TraceColor.h"

namespace {

// Geometry changes are the GUI thread's; elsewhere the window is only asked to repaint.
template <typename Apply>
void applyGeometry(BaseItem* item, Apply apply)
{
    if (onGuiThread()) {
        apply();
        return;
    }
    if (!item->window)
        return;
    QPointer<BaseItem> self(item);
    QMetaObject::invokeMethod(item->window, [self, apply] { if (self) apply(); }, Qt::QueuedConnection);
    item->window->update();
}

}  // namespace

// ---- LineItem

LineItem::LineItem(GraphicsWindow* w, const QLineF& l, const QColor& c, int penStyle)
    : QGraphicsLineItem(nullptr), BaseItem(w, this, -1), dataLine(l)
{
    sceneLine = fullTransform().map(dataLine);
    linePen.setColor(c);
    if (penStyle > 0)
        linePen.setStyle(static_cast<Qt::PenStyle>(penStyle));
    linePen.setCosmetic(true);
    setLine(sceneLine);
}

void LineItem::updateLine()
{
    QLineF l = dataLine;
    if (!isLinear()) {
        const auto px = static_cast<GraphType::Plot>(xPlot);
        const auto py = static_cast<GraphType::Plot>(yPlot);
        l = plotTransform.map(QLineF(toPlot(l.x1(), px), toPlot(l.y1(), py), toPlot(l.x2(), px), toPlot(l.y2(), py)));
    }
    sceneLine = fullTransform().map(l);
    const QLineF s = sceneLine;
    applyGeometry(this, [this, s] { setLine(s); });
}

void LineItem::newRange()
{
    BaseItem::newRange();
    updateLine();
}

bool LineItem::newPlot(GraphType::Plot p, GraphType::Axis a)
{
    const bool changed = BaseItem::newPlot(p, a);
    if (changed)
        updateLine();
    return changed;
}

void LineItem::grow()
{
    if (!window)
        return;
    const QTransform& S = window->clipTransform;
    sceneLine = S.map(window->growTransform.map(S.inverted().map(line())));
    setLine(sceneLine);
}

void LineItem::paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*)
{
    p->save();
    p->setPen(linePen);
    p->drawLine(line());
    p->restore();
}

// ---- PathItem

PathItem::PathItem(GraphicsWindow* w, const QPainterPath& path, const QColor& c, int penStyle)
    : QGraphicsPathItem(nullptr), BaseItem(w, this, -1), dataPath(path)
{
    linePen.setColor(c);
    if (penStyle > 0)
        linePen.setStyle(static_cast<Qt::PenStyle>(penStyle));
    linePen.setCosmetic(true);
    setSceneTransform(fullTransform());
}

void PathItem::setSceneTransform(const QTransform& t)
{
    prepareGeometryChange();
    m_toScene = t;
    // One pixel around the path for the pen, which is one pixel wide whatever the transform.
    m_bounds = t.mapRect(plotPath().controlPointRect()).adjusted(-1, -1, 1, 1);
    QGraphicsPathItem::update();
}

void PathItem::updatePath()
{
    QTransform t = fullTransform();
    if (!isLinear()) {
        const auto px = static_cast<GraphType::Plot>(xPlot);
        const auto py = static_cast<GraphType::Plot>(yPlot);
        QPainterPath p = dataPath;
        for (int i = 0; i < p.elementCount(); ++i) {
            const QPainterPath::Element e = p.elementAt(i);
            p.setElementPositionAt(i, toPlot(e.x, px), toPlot(e.y, py));
        }
        m_plotPath = p;
        t = plotTransform * t;
    } else {
        m_plotPath = QPainterPath();
    }
    applyGeometry(this, [this, t] { setSceneTransform(t); });
}

void PathItem::newRange()
{
    BaseItem::newRange();
    updatePath();
}

bool PathItem::newPlot(GraphType::Plot p, GraphType::Axis a)
{
    const bool changed = BaseItem::newPlot(p, a);
    if (changed)
        updatePath();
    return changed;
}

void PathItem::grow()
{
    if (!window)
        return;
    const QTransform& S = window->clipTransform;
    setSceneTransform(m_toScene * S.inverted() * window->growTransform * S);
}

QPainterPath PathItem::shape() const
{
    QPainterPathStroker stroker;
    stroker.setWidth(1);
    return stroker.createStroke(scenePath());
}

void PathItem::paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*)
{
    p->save();
    p->setPen(linePen);
    p->setBrush(Qt::NoBrush);
    p->setTransform(m_toScene, true);
    p->drawPath(plotPath());
    p->restore();
}

// ---- RectItem

RectItem::RectItem(GraphicsWindow* w, const QRectF& r, const QColor& c, const QBrush& fill)
    : QGraphicsRectItem(nullptr), BaseItem(w, this, -1), dataArea(r)
{
    const QColor colour = c.isValid() || !w ? c : TraceColor::colorOf(w->colorIndex);
    if (fill != QBrush(Qt::NoBrush))
        QGraphicsRectItem::setBrush(fill);
    setPen(QPen(colour));
    updateRect();
}

void RectItem::updateRect()
{
    QRectF r = dataArea;
    mapRectToPlot(r);
    sceneArea = fullTransform().mapRect(r);
    const QRectF s = sceneArea;
    applyGeometry(this, [this, s] { setRect(s); });
}

void RectItem::newRange()
{
    BaseItem::newRange();
    updateRect();
}

bool RectItem::newPlot(GraphType::Plot p, GraphType::Axis a)
{
    const bool changed = BaseItem::newPlot(p, a);
    if (changed)
        updateRect();
    return changed;
}

void RectItem::grow()
{
    if (!window)
        return;
    const QTransform& S = window->clipTransform;
    sceneArea = S.mapRect(window->growTransform.mapRect(S.inverted().mapRect(rect())));
    setRect(sceneArea);
}

void RectItem::setBrush(const QBrush& b)
{
    QGraphicsRectItem::setBrush(b);
    if (window)
        window->update();
}

void RectItem::paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*)
{
    QPen pen = this->pen();
    pen.setCosmetic(true);
    p->setPen(pen);
    if (brush().style() != Qt::NoBrush)
        p->setBrush(brush());
    else
        p->setBrush(Qt::NoBrush);
    p->drawRect(rect());
}
