/*
 * Turns samples into painter paths for lines and markers and draws them in the scene of a
 * GraphicsWindow. Points stay in their own units; buildPath() derives the line, the markers and
 * the bounds from them, and paint() replays the finished paths through fullTransform(). New data,
 * a new range, another axis kind or another sort order therefore lead to buildPath(), while a
 * colour or a label needs only a repaint. The loading calls hold dataGuard while they change
 * points and build paths, since they may run outside the GUI thread; the drawing code tries that
 * lock for a millisecond and otherwise skips the trace.
 */
#include "graphics/DataItem.h"

#include <QtCore/QDebug>
#include <QtCore/QMetaObject>
#include <QtCore/QThread>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "graphics/GraphicsWindow.h"
#include "graphics/PlotScale.h"
#include "graphics/TraceColor.h"

// ---- point vectors

void appendPoint(DataPoints& v, double x, double y, int join)
{
    // The first point has nothing to join to, so its flag is forced to 0 and a path starts with a
    // move whatever the caller passed.
    v.push_back(DataPoint{x, y, v.empty() ? 0 : join});
}

// Each coordinate is tested on its own: a point (NaN, 3) adds nothing to the x extent but still
// widens the y extent. An empty vector gives a null rectangle.
QRectF pointsRect(const DataPoints& v)
{
    if (v.empty())
        return QRectF();
    double x0 = DBL_MAX, y0 = DBL_MAX, x1 = -DBL_MAX, y1 = -DBL_MAX;
    for (const DataPoint& p : v) {
        if (std::isfinite(p.x)) {
            x0 = std::min(x0, p.x);
            x1 = std::max(x1, p.x);
        }
        if (std::isfinite(p.y)) {
            y0 = std::min(y0, p.y);
            y1 = std::max(y1, p.y);
        }
    }
    QRectF r;
    r.setCoords(x0, y0, x1, y1);
    return r;
}

QPainterPath pointsPath(const DataPoints& v)
{
    QPainterPath path;
    if (v.empty())
        return path;
    path.moveTo(v.front().x, v.front().y);
    for (size_t i = 1; i < v.size(); ++i) {
        if (v[i].join)
            path.lineTo(v[i].x, v[i].y);
        else
            path.moveTo(v[i].x, v[i].y);
    }
    return path;
}

// Path of the samples whose x lies in [x0, x0 + width], both ends included. The join flags are not
// looked at, so the samples in view form one continuous line.
QPainterPath windowPath(const DataPoints& v, double x0, double width)
{
    QPainterPath path;
    if (v.empty() || width < 0)
        return path;
    const QRectF all = pointsRect(v);
    const double left = x0, right = x0 + width;
    const double top = all.top(), bottom = all.bottom();
    size_t last = 0;
    bool any = false;
    for (size_t i = 0; i < v.size(); ++i) {
        const DataPoint& p = v[i];
        // The y limits come from all points, so this part of the test drops no finite sample;
        // written as a negation, it also skips NaN, which fails every comparison.
        if (!(p.x >= left && p.x <= right && p.y >= top && p.y <= bottom))
            continue;
        if (!any) {
            // Starting one sample early lets the line enter from outside the window: if sample 5
            // is the first in view, the path moves to 4 and draws to 5. Sample 0 has no
            // predecessor and stands in for itself.
            const DataPoint& before = v[i ? i - 1 : 0];
            path.moveTo(before.x, before.y);
            any = true;
        }
        path.lineTo(p.x, p.y);
        last = i;
    }
    // Nothing in view: no path rather than a stroke from the origin.
    if (!any)
        return path;
    // With a single sample in view the path is very short, so it is extended to the following
    // sample, if there is one.
    if (path.elementCount() < 3 && last + 1 < v.size())
        path.lineTo(v[last + 1].x, v[last + 1].y);
    return path;
}

int markerCode(int shape)
{
    if (shape < 0)
        return 0;
    // Codes 0 to 27 pass unchanged and larger ones wrap by 27: 28 becomes 1, 30 becomes 3, and 54
    // becomes 0, which draws no marker.
    return shape < 28 ? shape : shape % 27;
}

QPainterPath markerPath(int shape, int size) { return markerPath(static_cast<GraphType::Marker>(markerCode(shape)), size); }

QPainterPath markerPath(GraphType::Marker shape, int size)
{
    using M = GraphType::Marker;
    // Shapes are written in units of b, roughly the half width, around the origin. Sizes below 2
    // count as 2.
    const double b = size < 2 ? 2 : size;
    QPainterPath p;
    // Takes a flat list of x, y pairs: the first pair is a move, the others are lines. The list
    // needs an even, non-zero number of values, and an outline closes only if its last pair
    // repeats the first.
    auto poly = [&p, b](std::initializer_list<double> xy) {
        auto it = xy.begin();
        const double x = *it++ * b;
        const double y = *it++ * b;
        p.moveTo(x, y);
        while (it != xy.end()) {
            const double lx = *it++ * b;
            const double ly = *it++ * b;
            p.lineTo(lx, ly);
        }
    };
    auto circle = [&p, b] {
        p.moveTo(-b, -b);
        p.addEllipse(-b, -b, 2 * b, 2 * b);
    };
    auto square = [&poly] { poly({-0.75, -0.75, 0.75, -0.75, 0.75, 0.75, -0.75, 0.75, -0.75, -0.75}); };
    // The gap in the middle is fixed at 3 units to each side and does not scale with b; at size 5
    // each arm runs from 5 to 3.
    auto hairTiny = [&p, b] {
        p.moveTo(-b, 0);
        p.lineTo(-3, 0);
        p.moveTo(3, 0);
        p.lineTo(b, 0);
        p.moveTo(0, -b);
        p.lineTo(0, -3);
        p.moveTo(0, 3);
        p.lineTo(0, b);
    };
    switch (shape) {
    case M::None: break;
    case M::Dot: p.addEllipse(-1, -1, 2, 2); break;
    case M::Plus: poly({-1, 0, 1, 0}); poly({0, -1, 0, 1}); break;
    case M::FatPlus:
        poly({-1, -0.25, -0.25, -0.25, -0.25, -1, 0.25, -1, 0.25, -0.25, 1, -0.25, 1, 0.25, 0.25, 0.25, 0.25, 1,
              -0.25, 1, -0.25, 0.25, -1, 0.25, -1, -0.25});
        break;
    case M::Star: poly({0, -1, 0.75, 1, -1, -0.25, 1, -0.25, -0.75, 1, 0, -1}); break;
    case M::Diamond: poly({-1, 0, 0, 1, 1, 0, 0, -1, -1, 0}); break;
    case M::Cross: poly({-0.75, -0.75, 0.75, 0.75}); poly({-0.75, 0.75, 0.75, -0.75}); break;
    case M::FatCross:
        poly({-0.5, -1, 1, 0.75, 0.5, 1, -1, -0.75, -0.5, -1});
        poly({1, -0.75, -0.5, 1, -1, 0.75, 0.5, -1, 1, -0.75});
        break;
    case M::Square: square(); break;
    case M::Circle: circle(); break;
    case M::RhombusH: poly({-1, 0, 0, 0.5, 1, 0, 0, -0.5, -1, 0}); break;
    case M::RhombusV: poly({-0.5, 0, 0, 1, 0.5, 0, 0, -1, -0.5, 0}); break;
    case M::RhombusDown: poly({-0.75, -0.75, 0.5, -0.25, 0.75, 0.75, -0.5, 0.25, -0.75, -0.75}); break;
    case M::RhombusUp: poly({-0.5, -0.25, 0.75, -0.75, 0.5, 0.25, -0.75, 0.75, -0.5, -0.25}); break;
    case M::TriangleLeft: poly({-1, 0, 0.5, -0.75, 0.5, 0.75, -1, 0}); break;
    case M::TriangleRight: poly({-0.5, -0.75, 1, 0, -0.5, 0.75, -0.5, -0.75}); break;
    case M::TriangleUp: poly({-0.75, 0.5, 0, -1, 0.75, 0.5, -0.75, 0.5}); break;
    case M::TriangleDown: poly({-0.75, -0.5, 0.75, -0.5, 0, 1, -0.75, -0.5}); break;
    case M::SandBoxH: poly({-1, -1, 1, 1, 1, -1, -1, 1, -1, -1}); break;
    case M::SandBoxV: poly({-1, -1, 1, 1, -1, 1, 1, -1, -1, -1}); break;
    case M::SquarePlus: square(); poly({-0.75, 0, 0.75, 0}); poly({0, -0.75, 0, 0.75}); break;
    case M::SquareCross:
        square();
        // square() ends at its upper left corner, so this line continues from there as the first
        // diagonal. It must directly follow square().
        p.lineTo(0.75 * b, 0.75 * b);
        poly({-0.75, 0.75, 0.75, -0.75});
        break;
    case M::CirclePlus: poly({-1, 0, 1, 0}); poly({0, -1, 0, 1}); circle(); break;
    case M::CircleCross: poly({-0.75, -0.75, 0.75, 0.75}); poly({-0.75, 0.75, 0.75, -0.75}); circle(); break;
    case M::HairCrossSquare:
        hairTiny();
        p.moveTo(-b, -b);
        p.addRect(-b, -b, 2 * b, 2 * b);
        break;
    case M::HairCrossCircle:
        hairTiny();
        p.moveTo(0, 0);
        p.addEllipse(QPointF(0, 0), b + 1, b + 1);
        break;
    case M::HairCrossTiny: hairTiny(); break;
    case M::Pound:
        poly({-0.75, -0.5, 1, -0.5});
        poly({-1, 0.5, 0.75, 0.5});
        poly({-0.25, -1, -0.75, 1});
        poly({0.75, -1, 0.25, 1});
        break;
    }
    return p;
}

// ---- the data item

DataItem::DataItem(GraphicsWindow* w, int i, const QColor& c, int ls, uint8_t marker, int value)
    : BaseItem(w, this, i), QGraphicsPathItem(nullptr), VStyle(2, 1, c)
{
    markShape = static_cast<uint8_t>(markerCode(marker));
    markSize = 5;
    markSpacing = 16;
    markValue = value;
    VStyle::setLineStyle(ls);
    if (w) {
        range = w->range;
        clipRect = w->plotRect;
    }
    BaseItem::newRange();
}

// Puts the item into the scene once it has points, if the window asks for that. It takes dataGuard
// itself, so callers leave their locked block first, and the lock is released again before
// attach().
void DataItem::showIfFilled()
{
    if (!window || !window->autoShow || !graphic || graphic->scene() == window)
        return;
    bool filled;
    {
        QMutexLocker lock(&dataGuard);
        filled = !points.empty();
    }
    if (filled)
        attach();
}

// Every call rebuilds the whole path, so the cost of adding points one by one grows with the
// trace; setData() builds once for the whole array. A point with a non-finite coordinate is
// dropped.
void DataItem::addPoint(const QPointF& p, int join)
{
    if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
        return;
    {
        QMutexLocker lock(&dataGuard);
        appendPoint(points, p.x(), p.y(), join);
        buildPath();
    }
    showIfFilled();
}

template <typename T>
void DataItem::loadArrays(const T* x, const T* y, int count, bool greyFirst)
{
    // Only the first pair is checked for finite values; refused input leaves the present trace
    // untouched.
    if (!x || !y || count < 1 || !std::isfinite(static_cast<double>(x[0])) || !std::isfinite(static_cast<double>(y[0])))
        return;
    // Must come before the lock: grey() tries dataGuard itself, possibly on the GUI thread while
    // this thread waits, and would find it taken. It must also precede clearPoints(), which drops
    // the paths it draws.
    if (greyFirst)
        grey(false);
    {
        QMutexLocker lock(&dataGuard);
        clearPoints();
        points.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            appendPoint(points, static_cast<double>(x[i]), static_cast<double>(y[i]), 1);
        buildPath();
    }
    showIfFilled();
}

void DataItem::setData(const double* x, const double* y, int count, bool greyFirst) { loadArrays(x, y, count, greyFirst); }

void DataItem::setData(const float* x, const float* y, int count, bool greyFirst) { loadArrays(x, y, count, greyFirst); }

void DataItem::clear()
{
    {
        QMutexLocker lock(&dataGuard);
        linePath = QPainterPath();
        markPath = QPainterPath();
        points.clear();
        bottomRightText.clear();
        topLeftText.clear();
    }
    range = worldRange();
    xPlot = yPlot = prevXPlot = prevYPlot = 0;
    BaseItem::transform.reset();
    plotTransform.reset();
    if (window)
        font = window->plotFont;
}

// Takes no lock; the caller holds dataGuard, as loadArrays() does.
void DataItem::clearPoints()
{
    if (points.empty())
        return;
    linePath = QPainterPath();
    markPath = QPainterPath();
    points.clear();
    if (window)
        window->update();
}

void DataItem::rebuild()
{
    QMutexLocker lock(&dataGuard);
    buildPath();
}

// The stored points keep their order of arrival, because buildPath() sorts a copy. Switching
// sorting off therefore brings the original line back.
void DataItem::setSorted(bool on)
{
    if (on == sorted)
        return;
    sorted = on;
    QMutexLocker lock(&dataGuard);
    if (!points.empty())
        buildPath();
}

void DataItem::setColor(const QColor& c)
{
    VStyle::setColor(c);
    if (window)
        window->update();
}

void DataItem::setLineStyle(int s)
{
    VStyle::setLineStyle(s);
    if (window)
        window->update();
}

void DataItem::setMarker(int shape, int size, int value)
{
    markShape = static_cast<uint8_t>(markerCode(shape));
    markValue = value;
    markSpacing = 1;
    markSize = size < 2 ? 2 : size;
    buildTemplate();
    if (window)
        window->update();
}

void DataItem::setLabel(const QByteArray& text, bool topLeft)
{
    (topLeft ? topLeftText : bottomRightText) = text;
    if (window)
        window->update();
}

// Labels of several traces are stacked by index. With a 10 point font, the top left baselines lie
// 16, 30, 44 below the clip edge for index 0, 1, 2, and the bottom right ones 28, 42, 56 above it.
// The bottom right text is measured so that it ends 10 units before the edge.
QPointF DataItem::labelOrigin(bool topLeft) const
{
    const int ps = font.pointSize();
    if (topLeft)
        return QPointF(clipRect.left() + 24, clipRect.top() + (ps + 4) * (index + 1) + 2);
    const double w = QFontMetricsF(window ? window->plotFont : font).horizontalAdvance(QString::fromUtf8(bottomRightText));
    return QPointF(clipRect.right() - (w + 10), clipRect.bottom() - (ps + 4) * (index + 2));
}

void DataItem::buildTemplate()
{
    // Scaled into world units once per range, so that the marker keeps its size on the
    // screen and only moves per point.
    const QTransform t = fullTransform();
    // A zero scale cannot be inverted, so there is no template and markers stay empty until a
    // usable transform arrives.
    if (t.m11() == 0 || t.m22() == 0) {
        markTemplate = QPainterPath();
        return;
    }
    // At 50 pixels per world unit, a half width of 5 becomes 0.1 here and 5 pixels again when
    // painted. If the y scale is negative, its sign cancels in the same way and the marker stays
    // upright.
    markTemplate = QTransform::fromScale(1 / t.m11(), 1 / t.m22()).map(markerPath(markShape, markSize));
}

// Expects dataGuard to be held by the caller and markTemplate to fit the current scale.
void DataItem::buildPath()
{
    linePath = QPainterPath();
    markPath = QPainterPath();
    DataPoints order;
    const DataPoints* seq = &points;
    if (sorted) {
        order = points;
        std::sort(order.begin(), order.end(), [](const DataPoint& a, const DataPoint& b) { return a.x < b.x; });
        seq = &order;
    }
    const bool mapped = !isLinear();
    const auto px = static_cast<GraphType::Plot>(xPlot);
    const auto py = static_cast<GraphType::Plot>(yPlot);
    bool first = true;
    for (const DataPoint& d : *seq) {
        QPointF p(d.x, d.y);
        if (mapped)
            p = plotTransform.map(QPointF(toPlot(d.x, px), toPlot(d.y, py)));
        if (lineStyle != 0) {
            // Join flags refer to the order of arrival and mean nothing after sorting. Flags 0, 1,
            // 0, 1 give two separate segments unsorted, but one line through all four points when
            // sorted.
            const bool move = sorted ? first : d.join == 0;
            if (move)
                linePath.moveTo(p);
            else
                linePath.lineTo(p);
        }
        if (markShape != 0)
            markPath.addPath(markTemplate.translated(p));
        first = false;
    }
    // dataBounds holds the raw data limits, before any axis mapping, and counts only points with
    // both coordinates finite. It stays null if there are none.
    double x0 = DBL_MAX, y0 = DBL_MAX, x1 = -DBL_MAX, y1 = -DBL_MAX;
    bool any = false;
    for (const DataPoint& d : points) {
        if (!std::isfinite(d.x) || !std::isfinite(d.y))
            continue;
        any = true;
        x0 = std::min(x0, d.x);
        x1 = std::max(x1, d.x);
        y0 = std::min(y0, d.y);
        y1 = std::max(y1, d.y);
    }
    dataBounds = QRectF();
    if (any)
        dataBounds.setCoords(x0, y0, x1, y1);
    const QRectF box = fullTransform().mapRect(pointsRect(*seq).united(markPath.boundingRect()));
    // Qt wants prepareGeometryChange() before the rectangle changes, as the scene index still
    // holds the old one.
    if (onGuiThread()) {
        prepareGeometryChange();
        bounds = box;
    } else {
        bounds = box;
        if (window)
            window->update();
    }
}

void DataItem::newRange()
{
    BaseItem::newRange();
    if (!window)
        return;
    const worldRange& R = window->range;
    if (!R.isValid())
        return;
    // An unchanged range skips the costly rebuild. The axis kinds are compared too, because the
    // mapping can change while the limits stay equal.
    if (R.xMin == range.xMin && R.yMin == range.yMin && R.xMax == range.xMax && R.yMax == range.yMax &&
        R.xPlot == range.xPlot && R.yPlot == range.yPlot)
        return;
    range = R;
    // The template comes first, since buildPath() copies it to each point.
    buildTemplate();
    QMutexLocker lock(&dataGuard);
    if (!points.empty())
        buildPath();
}

// An empty rectangle is ignored and the last usable clip stays.
void DataItem::newClip(const QRectF& r)
{
    if (r.width() > 0 && r.height() > 0)
        clipRect = r;
}

bool DataItem::newPlot(GraphType::Plot p, GraphType::Axis a)
{
    if (!BaseItem::newPlot(p, a))
        return false;
    QMutexLocker lock(&dataGuard);
    buildPath();
    return true;
}

void DataItem::grow()
{
    BaseItem::newRange();
    if (window)
        newClip(window->plotRect);
    // Zeroing the stored range makes it differ from the window's, so that newRange() does not
    // return early and rebuilds template and path.
    range = worldRange();
    range.xMin = range.xMax = range.yMin = range.yMax = range.xSpan = range.ySpan = 0;
    range.xPlot = range.yPlot = 0;
    newRange();
}

// Prints the trace, faded, into the window's background picture, where it remains after the item
// gets new points. With remove set, the paths are dropped afterwards but the points stay.
void DataItem::grey(bool remove)
{
    if (!window || window->background.isNull())
        return;
    // A blocking queued call to one's own thread would deadlock, so it is made only from other
    // threads. The caller must not hold dataGuard.
    if (!onGuiThread()) {
        // The picture belongs to the GUI thread; the caller waits so that the greyed
        // trace is in it before new points replace it.
        QMetaObject::invokeMethod(window, [this, remove] { grey(remove); }, Qt::BlockingQueuedConnection);
        return;
    }
    QPainter painter;
    if (!painter.begin(&window->background)) {
        qDebug().noquote() << QString::number(index) + " painter failed to grey()!";
    } else {
        QPen p = QGraphicsPathItem::pen();
        QColor c = color;
        p.setColor(TraceColor::fadeColor(c, 0.4));
        // The painter works in world units; a cosmetic pen keeps its width in pixels under that
        // scaling.
        p.setCosmetic(true);
        painter.setPen(p);
        painter.setTransform(fullTransform());
        // The clip is given in world units, so it has to follow setTransform().
        painter.setClipRect(range.toRect());
        if (dataGuard.tryLock(1)) {
            painter.drawPath(linePath);
            painter.drawPath(markPath);
            if (remove) {
                linePath = QPainterPath();
                markPath = QPainterPath();
            }
            dataGuard.unlock();
        } else {
            qDebug().noquote() << QString::number(index) + " dataGuard locked in grey()!";
        }
        painter.end();
    }
    // Views may cache the background layer, so it has to be invalidated for the changed picture to
    // appear.
    window->invalidate(window->sceneRect(), QGraphicsScene::BackgroundLayer);
}

void DataItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    // Waiting longer would stall the GUI while a large trace is loaded; this frame goes without
    // the item instead.
    if (!dataGuard.tryLock(1)) {
        qDebug().noquote() << QString::number(index) + ": dataGuard locked in paint()!";
        return;
    }
    painter->save();
    if (!points.empty()) {
        QPen p = pen;
        p.setBrush(QBrush(color));
        painter->setPen(p);
        // Replaces the painter's transform instead of combining with it, so the paths go through
        // fullTransform() alone.
        painter->setTransform(fullTransform());
        if (lineStyle != 0 && !linePath.isEmpty()) {
            painter->setClipRect(range.toRect());
            painter->drawPath(linePath);
        }
        if (markShape != 0 && !markPath.isEmpty()) {
            painter->setClipRect(range.toRect());
            painter->drawPath(markPath);
        }
    }
    beginText(*painter, 0.8);
    painter->setPen(pen);
    if (!bottomRightText.isEmpty())
        painter->drawText(labelOrigin(false), QString::fromUtf8(bottomRightText));
    if (!topLeftText.isEmpty())
        painter->drawText(labelOrigin(true), QString::fromUtf8(topLeftText));
    // There is one save() above but two restores: the count balances only if beginText() leaves a
    // saved state of its own.
    painter->restore();
    painter->restore();
    dataGuard.unlock();
}
