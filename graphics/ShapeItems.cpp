/*
 * Scene items for a line, a set of polylines and a rectangle, which keep their data coordinates
 * and derive the scene geometry from them. After a range or plot change the base class goes first;
 * then the item maps its data again and hands the result to applyGeometry(), which sets it on the
 * GUI thread. grow() works on the geometry shown instead, so its effect lasts until the data is
 * mapped again. PathItem leaves its points alone and changes a matrix and bounds; its buffers come
 * and go through a pool shared by the threads.
 */
#include "graphics/ShapeItems.h"

#include <QtCore/QMutex>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include "graphics/GraphicsWindow.h"
#include "graphics/PlotScale.h"
#include "graphics/TraceColor.h"

#include <algorithm>
#include <utility>

namespace {

// Geometry changes are the GUI thread's; elsewhere the window is only asked to repaint.
template <typename Apply>
void applyGeometry(BaseItem* item, Apply apply)
{
    if (onGuiThread()) {
        apply();
        return;
    }
    // Without a window there is nothing to queue the change on, and it is dropped.
    if (!item->window)
        return;
    // The item may be deleted before the queued call runs; `self` is null then and `apply`, which
    // holds a bare pointer to the item, is not called.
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
    // Zero is Qt::NoPen, but here zero and below keep the pen's default solid line.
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
        // Only the end points are converted, so the line stays straight on a logarithmic scale
        // too.
        l = plotTransform.map(QLineF(toPlot(l.x1(), px), toPlot(l.y1(), py), toPlot(l.x2(), px), toPlot(l.y2(), py)));
    }
    sceneLine = fullTransform().map(l);
    // Passed on by value, so that the GUI thread does not read sceneLine while another thread may
    // be writing it.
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
    // Into the coordinates before the clip transform, growth there, and back. It starts from the
    // line shown, so repeated calls add up.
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

// ---- Polylines

namespace {

// Buffers of path items gone, for the next ones (any thread may make or delete an item).
struct BufferPool {
    QMutex lock;
    std::vector<Polylines> kept;
    // The sum of bytesOf() over `kept`; whatever adds or removes a set must change it under the
    // same lock.
    size_t bytes = 0;
};
BufferPool& bufferPool()
{
    static BufferPool pool;
    return pool;
}
// 64 MiB. The limit on the number of sets below also bounds the search in reuse(), which runs
// under the lock.
constexpr size_t kPoolBytes = size_t(64) << 20;
constexpr size_t kPoolBuffers = 256;

size_t bytesOf(const Polylines& l)
{
    // Counts capacity, not size, as that is the memory held. A move keeps the capacity, so a set
    // counts the same when it leaves the pool as when it came in.
    return (l.x.capacity() + l.y.capacity()) * sizeof(double) + l.counts.capacity() * sizeof(int);
}

}  // namespace

Polylines Polylines::reuse(size_t points, size_t runs)
{
    Polylines l;
    {
        BufferPool& pool = bufferPool();
        QMutexLocker locker(&pool.lock);
        // The smallest set that holds the points, else the largest one (grown below).
        int best = -1;
        for (int i = 0; i < int(pool.kept.size()); ++i) {
            const size_t room = std::min(pool.kept[size_t(i)].x.capacity(), pool.kept[size_t(i)].y.capacity());
            if (best < 0) {
                best = i;
                continue;
            }
            const size_t bestRoom = std::min(pool.kept[size_t(best)].x.capacity(), pool.kept[size_t(best)].y.capacity());
            const bool fits = room >= points, bestFits = bestRoom >= points;
            // With sets for 500, 4000 and 1500 points, a request for 1000 takes the one for 1500,
            // and a request for 5000 takes the one for 4000.
            if ((fits && (!bestFits || room < bestRoom)) || (!fits && !bestFits && room > bestRoom))
                best = i;
        }
        if (best >= 0) {
            l = std::move(pool.kept[size_t(best)]);
            pool.kept.erase(pool.kept.begin() + best);
            pool.bytes -= bytesOf(l);
        }
    }
    // clear() keeps the capacity and leaves no old values for reserve() to copy when it has to
    // grow. This runs after the lock is released, so an allocation does not hold up other threads.
    l.x.clear();
    l.y.clear();
    l.counts.clear();
    l.x.reserve(points);
    l.y.reserve(points);
    l.counts.reserve(runs);
    return l;
}

void Polylines::recycle(Polylines&& lines)
{
    const size_t bytes = bytesOf(lines);
    if (bytes == 0)
        return;
    BufferPool& pool = bufferPool();
    QMutexLocker locker(&pool.lock);
    // When the pool is full the set is not moved from, and its memory is freed when the caller's
    // object ends.
    if (pool.bytes + bytes > kPoolBytes || pool.kept.size() >= kPoolBuffers)
        return;
    pool.bytes += bytes;
    pool.kept.push_back(std::move(lines));
}

// ---- PathItem

PathItem::PathItem(GraphicsWindow* w, Polylines&& lines, const QColor& c, int penStyle)
    : QGraphicsItem(nullptr), BaseItem(w, this, -1), m_lines(std::move(lines))
{
    linePen.setColor(c);
    if (penStyle > 0)
        linePen.setStyle(static_cast<Qt::PenStyle>(penStyle));
    linePen.setCosmetic(true);
    // The bounds come first, because setSceneTransform() maps them.
    m_plotBounds = pointBounds();
    setSceneTransform(fullTransform());
}

PathItem::~PathItem() { Polylines::recycle(std::move(m_lines)); }

// The bounds are in the coordinates of plotPoint(), so they hold only for the current plot scales.
// Without points the result is an empty rectangle at the origin.
QRectF PathItem::pointBounds() const
{
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (size_t i = 0; i < m_lines.x.size(); ++i) {
        const QPointF p = plotPoint(i);
        if (i == 0) {
            x0 = x1 = p.x();
            y0 = y1 = p.y();
            continue;
        }
        x0 = std::min(x0, p.x());
        x1 = std::max(x1, p.x());
        y0 = std::min(y0, p.y());
        y1 = std::max(y1, p.y());
    }
    return QRectF(QPointF(x0, y0), QPointF(x1, y1));
}

// Gives data coordinates when both scales are linear, else plot coordinates. The matrix in
// updatePath() includes plotTransform in just the second case, and the two choices must agree.
QPointF PathItem::plotPoint(size_t i) const
{
    if (isLinear())
        return QPointF(m_lines.x[i], m_lines.y[i]);
    return QPointF(toPlot(m_lines.x[i], static_cast<GraphType::Plot>(xPlot)),
                   toPlot(m_lines.y[i], static_cast<GraphType::Plot>(yPlot)));
}

void PathItem::setSceneTransform(const QTransform& t)
{
    // Qt requires this call before the value returned by boundingRect() changes, or the scene's
    // index goes stale.
    prepareGeometryChange();
    m_toScene = t;
    // One pixel around the lines for the pen, which is one pixel wide whatever the transform.
    m_bounds = m_lines.x.empty() ? QRectF() : t.mapRect(m_plotBounds).adjusted(-1, -1, 1, 1);
    QGraphicsItem::update();
}

void PathItem::updatePath()
{
    // The pass over the points is done on the calling thread; only the finished bounds and matrix
    // go to the GUI thread.
    const QRectF bounds = pointBounds();
    const QTransform t = isLinear() ? fullTransform() : plotTransform * fullTransform();
    applyGeometry(this, [this, bounds, t] {
        m_plotBounds = bounds;
        setSceneTransform(t);
    });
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
    // Reads from left to right: the present mapping, back out of the clip transform, the growth,
    // and in again. No point is touched.
    setSceneTransform(m_toScene * S.inverted() * window->growTransform * S);
}

QPainterPath PathItem::dataPath() const
{
    QPainterPath path;
    path.reserve(int(m_lines.x.size()));
    // `counts` holds the run lengths and `first` the index where a run begins: with 3 and 2, the
    // runs are points 0 to 2 and 3 to 4, with no line between 2 and 3. The sum must not exceed the
    // number of points.
    size_t first = 0;
    for (int n : m_lines.counts) {
        for (int i = 0; i < n; ++i) {
            const QPointF p(m_lines.x[first + size_t(i)], m_lines.y[first + size_t(i)]);
            if (i == 0)
                path.moveTo(p);
            else
                path.lineTo(p);
        }
        first += size_t(n);
    }
    return path;
}

QPainterPath PathItem::scenePath() const
{
    QPainterPath path;
    size_t first = 0;
    for (int n : m_lines.counts) {
        for (int i = 0; i < n; ++i) {
            // Unlike dataPath(), this includes the plot scales and any growth, as m_toScene does.
            const QPointF p = m_toScene.map(plotPoint(first + size_t(i)));
            if (i == 0)
                path.moveTo(p);
            else
                path.lineTo(p);
        }
        first += size_t(n);
    }
    return path;
}

// Hits are tested against the lines, one scene unit wide, not against the bounding rectangle. The
// path is built anew at each call, so the cost grows with the number of points.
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
    // `true` puts m_toScene in front of the painter's own transform, so the view's zoom still
    // applies.
    p->setTransform(m_toScene, true);
    // One buffer for the runs, each drawn as one connected line.
    static thread_local std::vector<QPointF> points;
    size_t first = 0;
    for (int n : m_lines.counts) {
        points.resize(size_t(std::max(n, 0)));
        for (int i = 0; i < n; ++i)
            points[size_t(i)] = plotPoint(first + size_t(i));
        // A run of one point draws nothing but still moves `first` on; a negative count is taken
        // as zero.
        if (n >= 2)
            p->drawPolyline(points.data(), n);
        first += size_t(std::max(n, 0));
    }
    p->restore();
}

// ---- RectItem

RectItem::RectItem(GraphicsWindow* w, const QRectF& r, const QColor& c, const QBrush& fill)
    : QGraphicsRectItem(nullptr), BaseItem(w, this, -1), dataArea(r)
{
    const QColor colour = c.isValid() || !w ? c : TraceColor::colorOf(w->colorIndex);
    // Calls the base version, as the setBrush() of this class would also ask the window to
    // repaint.
    if (fill != QBrush(Qt::NoBrush))
        QGraphicsRectItem::setBrush(fill);
    setPen(QPen(colour));
    updateRect();
}

void RectItem::updateRect()
{
    QRectF r = dataArea;
    // Changes the copy in place, so dataArea keeps the data coordinates for the next scale.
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
    // Grows the rectangle shown, not dataArea, so updateRect() undoes the effect.
    sceneArea = S.mapRect(window->growTransform.mapRect(S.inverted().mapRect(rect())));
    setRect(sceneArea);
}

// Hides the version of QGraphicsRectItem, which is not virtual: a call through a pointer to that
// class does not reach the window update.
void RectItem::setBrush(const QBrush& b)
{
    QGraphicsRectItem::setBrush(b);
    if (window)
        window->update();
}

void RectItem::paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*)
{
    QPen pen = this->pen();
    // Set on a copy, so the outline keeps its width under zoom while the item's own pen is
    // unchanged.
    pen.setCosmetic(true);
    p->setPen(pen);
    if (brush().style() != Qt::NoBrush)
        p->setBrush(brush());
    else
        p->setBrush(Qt::NoBrush);
    p->drawRect(rect());
}
