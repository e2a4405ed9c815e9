/*
 * Turns the window's range into tick, grid and label geometry, paints it, and translates mouse and
 * wheel input into range proposals. A changed range arrives through newRange(), is copied into
 * range, and draw() passes it to spec, recomputes the ticks and has buildPath() rebuild the paths
 * that paint() later strokes. Settings and paths share axGuard, so a caller that cannot get the
 * lock logs a message and skips its work. Input handlers leave range alone: they emit sigRange,
 * and the item follows once the window's range has changed and newRange() is called.
 */
#include "graphics/AxisItem.h"

#include <QtCore/QDebug>
#include <QtGui/QCursor>
#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QAction>
#include <QtWidgets/QGraphicsSceneContextMenuEvent>
#include <QtWidgets/QGraphicsSceneHoverEvent>
#include <QtWidgets/QGraphicsSceneMouseEvent>
#include <QtWidgets/QGraphicsSceneWheelEvent>
#include <QtWidgets/QMenu>
#include <cmath>

#include "base/Decode.h"
#include "graphics/AxEdit.h"
#include "graphics/GraphicsWindow.h"
#include "graphics/PlotScale.h"
#include "graphics/TraceColor.h"

// Resources of a static library are registered by hand, outside any namespace.
static void initAxisCursorPictures() { Q_INIT_RESOURCE(AxisCursors); }

namespace {

// Painting and drawing wait this long for the guard; setters do not wait.
constexpr int kGuardWaitMs = 1;

// Both limits are inclusive. Zero, negative and NaN spans fail as well, since a comparison with
// NaN is false.
bool spanInBounds(double span) { return span <= 1e18 && span >= 1e-18; }

}  // namespace

AxisItem::AxisItem(GraphicsWindow* w, GraphType::Axis axis)
    : BaseItem(w, this, axis == GraphType::Axis::X ? 0 : 1), QGraphicsPathItem(nullptr),
      spec(axis, 5)
{
    // The static initialiser runs once per process, so the cursor pictures are registered before
    // the first QPixmap below loads one, however many axes are created.
    static const bool resources = (initAxisCursorPictures(), true);
    (void)resources;
    // An all-zero savedRange stands for "nothing saved"; the drag and wheel handlers test it with
    // isValid() before storing the current range.
    savedRange.xMin = savedRange.xMax = savedRange.yMin = savedRange.yMax = 0;
    savedRange.xSpan = savedRange.ySpan = 0;
    pen = QPen(TraceColor::colorOf(71), 0, Qt::SolidLine);
    // A cosmetic pen keeps its width on screen whatever the transform. paint() strokes in range
    // units, where an ordinary pen would be stretched along with the axes.
    pen.setCosmetic(true);
    // QGraphicsItem ignores a left press on an item that is neither selectable nor movable.
    // Without this flag the item would not grab the mouse and no drag would reach
    // mouseMoveEvent().
    setFlag(QGraphicsItem::ItemIsSelectable, true);
    setFlag(QGraphicsItem::ItemIsFocusable, true);
    if (isX())
        grabCursor = new QCursor(QPixmap(QStringLiteral(":/xAxisCursor.png")), 14, 2);
    else
        grabCursor = new QCursor(QPixmap(QStringLiteral(":/yAxisCursor.png")), 2, 14);
    setCursor(Qt::ArrowCursor);
    // The hover flag doubles as the interactive state, so an axis starts out passive until
    // setInteractive(true).
    setAcceptHoverEvents(false);
    if (BaseItem::window)
        range = BaseItem::window->range;
    clipRect = QRectF();
    BaseItem::newRange();
}

AxisItem::~AxisItem()
{
    // The editor holds pointers to spec and axGuard, so it goes first, while both members still
    // exist. resetAction needs no delete because the menu owns its actions.
    delete editor;
    delete menu;
    delete grabCursor;
}

// ---- settings

void AxisItem::setSpec(bool showGrid, bool showZero, bool autoRange, GraphType::Plot plot)
{
    // If the lock is taken, the whole call is dropped, including the switch of the interactive
    // state at the end. On success the ticks are new, but the paths stay as they were until draw()
    // or newPlot() rebuilds them.
    if (!axGuard.tryLock()) {
        qDebug() << "axGuard locked in setSpec()!";
        return;
    }
    spec.showGrid = showGrid;
    spec.showZero = showZero;
    spec.autoRange = autoRange;
    spec.setPlot(plot);
    spec.computeTicks();
    axGuard.unlock();
    setInteractive(!autoRange);
}

void AxisItem::setFormat(GraphType::Form form)
{
    if (!axGuard.tryLock()) {
        qDebug() << "axGuard locked in setFormat()!";
        return;
    }
    spec.format = form;
    axGuard.unlock();
}

void AxisItem::setUnit(const QByteArray& unit)
{
    if (!axGuard.tryLock()) {
        qDebug() << "axGuard locked in setUnit()!";
        return;
    }
    spec.unit = unit;
    axGuard.unlock();
}

void AxisItem::clrUnit()
{
    if (!axGuard.tryLock()) {
        qDebug() << "axGuard locked in clrUnit()!";
        return;
    }
    spec.unit.clear();
    axGuard.unlock();
}

double AxisItem::toData(double plotValue) const { return fromPlot(plotValue, spec.plot); }

// An interactive axis shows the grab cursor and accepts hover events. In a silent window only the
// cursor changes, and isInteractive() keeps its former answer.
void AxisItem::setInteractive(bool on)
{
    if (on && grabCursor)
        setCursor(*grabCursor);
    else
        setCursor(Qt::ArrowCursor);
    if (!BaseItem::window || !BaseItem::window->silent)
        setAcceptHoverEvents(on);
}

// ---- broadcasts of the window

void AxisItem::newRange()
{
    // The base class is informed even when the range turns out to be invalid or unchanged; only
    // the rebuilding below is skipped in those cases.
    BaseItem::newRange();
    if (!BaseItem::window)
        return;
    const worldRange r = BaseItem::window->range;
    if (!r.isValid() || r == range)
        return;
    range = r;
    draw();
    if (!tickPath.isEmpty())
        attach();
}

void AxisItem::newClip(const QRectF& r)
{
    clipRect = r;
    draw();
}

bool AxisItem::newPlot(GraphType::Plot p, GraphType::Axis a)
{
    // The Y item answers to every axis code other than X. The test comes before
    // BaseItem::newPlot(), so a scale change meant for the other axis does not reach the base
    // class.
    const bool mine = isX() ? a == GraphType::Axis::X : a != GraphType::Axis::X;
    if (!mine || !BaseItem::newPlot(p, a))
        return false;
    if (axGuard.tryLock()) {
        spec.setPlot(p);
        spec.computeTicks();
        buildPath();
        axGuard.unlock();
    } else {
        qDebug() << "axGuard locked in newPlot()!";
    }
    // Called after the unlock, and also when the lock was missed, in which case the old paths
    // remain in use.
    geometryNotice();
    return true;
}

void AxisItem::grow()
{
    // The base version is called directly because newRange() of this class returns early when the
    // range is unchanged, as it may be after a mere resize. newClip() then forces the redraw.
    BaseItem::newRange();
    if (BaseItem::window)
        newClip(BaseItem::window->plotRect);
    attach();
}

QPainterPath AxisItem::shape() const
{
    QPainterPath path;
    path.addRect(axisRect);
    return path;
}

bool AxisItem::contains(const QPointF& p) const { return bounds.contains(p); }

// ---- ticks and paths

void AxisItem::draw()
{
    // The limits, ticks and paths change under one lock, so paint() cannot combine new ticks with
    // old paths. buildPath() takes no lock itself; axGuard is not recursive, and a second attempt
    // here would fail.
    if (axGuard.tryLock(kGuardWaitMs)) {
        if (isX()) {
            spec.min = range.xMin;
            spec.max = range.xMax;
        } else {
            spec.min = range.yMin;
            spec.max = range.yMax;
        }
        spec.setPlot(spec.plot);
        spec.computeTicks();
        buildPath();
        axGuard.unlock();
    } else {
        qDebug() << "axGuard locked in draw()!";
    }
    geometryNotice();
}

void AxisItem::geometryNotice()
{
    // prepareGeometryChange() touches the scene's index and belongs to the GUI thread; from other
    // threads a window update is requested instead.
    if (onGuiThread())
        prepareGeometryChange();
    else if (BaseItem::window)
        BaseItem::window->update();
}

// Expects axGuard to be held. With no ticks or no window it returns before clearing anything, so
// the previous paths and rectangles survive.
void AxisItem::buildPath()
{
    if (spec.tickPos.isEmpty() || !BaseItem::window)
        return;
    tickPath = QPainterPath();
    gridPath = QPainterPath();
    axisRect = QRectF();
    bounds = QRectF();

    // The inverted transform converts pixels to range units. Subtracting the mapped origin removes
    // the translation and leaves pure lengths: at 50 pixels per unit, 4 pixels become 0.08. Ticks
    // thus keep their pixel length at every zoom.
    const QTransform T = BaseItem::window->rangeTransform(range, false).inverted();
    const QPointF o = T.map(QPointF(0, 0));
    const QPointF d4 = T.map(QPointF(4, 4)) - o;
    const QPointF d7 = T.map(QPointF(7, 7)) - o;
    const QPointF corner = T.map(BaseItem::window->sceneArea.bottomLeft());

    tickPath.moveTo(range.xMin, range.yMin);
    if (!isX()) {
        for (double t : spec.tickPos) {
            tickPath.moveTo(range.xMin, t);
            tickPath.lineTo(range.xMin - d4.x(), t);
            if (spec.showGrid) {
                gridPath.moveTo(range.xMin, t);
                gridPath.lineTo(range.xMax, t);
            }
        }
        for (double t : spec.longTickPos) {
            tickPath.moveTo(range.xMin, t);
            tickPath.lineTo(range.xMin - d7.x(), t);
        }
        // The strip between the plot's edge and the window's edge, where the labels go.
        // normalized() is needed because the corners may come in either order, which would give a
        // negative width or height.
        axisRect = QRectF(QPointF(corner.x(), range.yMax), QPointF(range.xMin, range.yMin)).normalized();
    } else {
        for (double t : spec.tickPos) {
            tickPath.moveTo(t, range.yMin);
            tickPath.lineTo(t, range.yMin + d4.y());
            if (spec.showGrid) {
                gridPath.moveTo(t, range.yMin);
                gridPath.lineTo(t, range.yMax);
            }
        }
        for (double t : spec.longTickPos) {
            tickPath.moveTo(t, range.yMin);
            tickPath.lineTo(t, range.yMin + d7.y());
        }
        axisRect = QRectF(QPointF(range.xMin, range.yMin), QPointF(range.xMax, corner.y())).normalized();
    }
    QRectF b = axisRect;
    if (spec.showGrid)
        b = b.united(gridPath.boundingRect());
    // The paths stay in range units, while bounds is mapped through fullTransform(). The grid is
    // included only when shown, so bounds grows from the label strip to cover the plot.
    bounds = fullTransform().mapRect(b);
}

// ---- painting

void AxisItem::paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*)
{
    p->save();
    p->setPen(pen);
    if (!axGuard.tryLock(kGuardWaitMs)) {
        qDebug() << "axGuard locked in paint()!";
        p->restore();
        return;
    }
    p->setTransform(fullTransform());
    p->drawRect(QRectF(range.xMin, range.yMin, range.xSpan, range.ySpan));
    // Zero lines are drawn on linear and square scales; on the others showZero has no effect. The
    // Y axis draws the horizontal line at 0, the X axis the vertical one, each only if 0 lies
    // within the range, ends included.
    const bool zeroScale = spec.plot == GraphType::Plot::linear || spec.plot == GraphType::Plot::square;
    if (spec.showZero && zeroScale) {
        p->save();
        QPen zero = p->pen();
        zero.setStyle(Qt::SolidLine);
        if (index == 1 && range.yMin <= 0 && 0 <= range.yMax) {
            zero.setColor(TraceColor::colorOf(57));
            p->setPen(zero);
            p->drawLine(QPointF(range.xMin, 0), QPointF(range.xMax, 0));
        } else if (index == 0 && range.xMin <= 0 && 0 <= range.xMax) {
            zero.setColor(TraceColor::colorOf(56));
            p->setPen(zero);
            p->drawLine(QPointF(0, range.yMin), QPointF(0, range.yMax));
        }
        p->restore();
    }
    // Combined with the transform already set, not replacing it: plotTransform acts first, then
    // fullTransform(). drawLabels() builds the same product so that labels line up with ticks.
    p->setTransform(plotTransform, true);
    p->drawPath(tickPath);
    drawLabels(*p);
    if (spec.showGrid) {
        QPen grid = p->pen();
        grid.setColor(TraceColor::colorOf(61));
        grid.setStyle(Qt::DotLine);
        p->setPen(grid);
        p->drawPath(gridPath);
    }
    p->restore();
    axGuard.unlock();
}

void AxisItem::drawLabels(QPainter& p)
{
    if (spec.tickPos.isEmpty() || !BaseItem::window)
        return;
    beginText(p, 0.8);
    // Positions are mapped by hand and the text is drawn at the result, so the glyphs are not
    // stretched by the axis scaling.
    const QTransform M = plotTransform * fullTransform();
    const QFontMetrics fm = p.fontMetrics();
    const int ps = font.pointSize();
    QPointF origin;
    int rightLimit = 0;
    const int n = std::min(spec.labels.size(), spec.labelPos.size());
    for (int i = 0; i < n; ++i) {
        const QString text = QString::fromLatin1(spec.labels.at(i));
        const int w = fm.horizontalAdvance(text);
        if (!isX()) {
            const QPointF q = M.map(QPointF(range.xMin, spec.labelPos.at(i)));
            // Right-aligned, ending 6 pixels left of the axis: with the axis at 60 and a text 30
            // wide, it starts at 24 and ends at 54.
            origin = QPointF(q.x() - (w + 6), q.y() + (fm.ascent() - 4) / 2 + 1);
        } else {
            const QPointF q = M.map(QPointF(spec.labelPos.at(i), range.yMin));
            origin = QPointF(q.x() - (w * 0.5 - 1), q.y() + ps + 4);
            // Drops an X label that would crowd the last one drawn. A label starting at 100 and 30
            // wide sets the limit to 138, so a next one starting at 130 is skipped and one at 139
            // is drawn.
            if (i > 0 && origin.x() <= rightLimit)
                continue;
            rightLimit = static_cast<int>(origin.x() + w + 8);
        }
        p.drawText(origin, text);
    }
    if (!spec.unit.isEmpty()) {
        QString title = QStringLiteral("[") + QString::fromLatin1(spec.unit) + QStringLiteral("]");
        const QRectF scene = BaseItem::window->sceneArea;
        QPointF at;
        if (!isX()) {
            const int tw = fm.horizontalAdvance(title);
            // origin still holds the place of the last label. If the title does not fit to its
            // left, it is turned to read upwards: for a width of 40 it runs from 64 up to 24 below
            // the top.
            if (origin.x() < tw + 4) {
                at = QPointF(-tw - 24, fm.height() + 4);
                p.rotate(-90);
            } else {
                at = QPointF(4, scene.top() + 40);
            }
        } else {
            // A time axis shows the unit of its maximum instead of spec.unit: a duration text of
            // "12 ms" gives "[ms]". An empty spec.unit still suppresses the title.
            if (spec.format == GraphType::Form::time) {
                const QByteArray d = Decode::duration(spec.max, false, false, false, true).trimmed();
                const QList<QByteArray> words = d.split(' ');
                title = QStringLiteral("[") + QString::fromLatin1(words.isEmpty() ? QByteArray() : words.last()) +
                        QStringLiteral("]");
            }
            at = QPointF(clipRect.right() - fm.horizontalAdvance(title), scene.bottom() - 4);
        }
        p.drawText(at, title);
    }
    p.restore();
}

// ---- interaction

void AxisItem::contextMenuEvent(QGraphicsSceneContextMenuEvent* event)
{
    if (menu)
        menu->exec(event->screenPos());
}

void AxisItem::focusInEvent(QFocusEvent* event) { QGraphicsPathItem::focusInEvent(event); }

void AxisItem::focusOutEvent(QFocusEvent* event) { QGraphicsPathItem::focusOutEvent(event); }

void AxisItem::hoverEnterEvent(QGraphicsSceneHoverEvent* event) { QGraphicsPathItem::hoverEnterEvent(event); }

void AxisItem::hoverLeaveEvent(QGraphicsSceneHoverEvent* event)
{
    QGraphicsPathItem::hoverLeaveEvent(event);
    // Wheel steps were sent with standOff false; leaving the axis sends the range once more with
    // true, and clearing the flag first prevents a repeat.
    if (isInteractive() && wheelChanged) {
        wheelChanged = false;
        emit sigRange(range, true);
    }
}

void AxisItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        QGraphicsPathItem::mousePressEvent(event);
    else
        event->ignore();
}

void AxisItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    if (!menu)
        return;
    // Keeps the range from before the first change, for the menu's Reset. Later moves find it
    // valid and leave it alone.
    if (!savedRange.isValid())
        savedRange = range;
    if (!isInteractive())
        return;
    const QPointF delta = event->scenePos() - event->lastScenePos();
    const double d = isX() ? delta.x() : delta.y();
    if (d == 0)
        return;
    worldRange r = range;
    if (isX()) {
        // Each move event shifts by 1% of the span, whatever the distance. With 0 to 200, a move
        // to the right proposes -2 to 198; both ends move together, so the span is kept.
        const double step = r.xSpan * 0.01 * (d < 0 ? 1 : -1);
        r.xMin += step;
        r.xMax += step;
    } else {
        const double step = r.ySpan * 0.01 * (d < 0 ? 1 : -1);
        r.yMin += step;
        r.yMax += step;
    }
    if (resetAction) {
        resetAction->setEnabled(true);
        emit sigRange(r, false);
    }
}

void AxisItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    QGraphicsPathItem::mouseReleaseEvent(event);
    if (isInteractive())
        emit sigRange(range, true);
}

void AxisItem::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event)
{
    if (!isInteractive())
        return;
    emit sigAutoRange(axisCode());
    event->accept();
}

void AxisItem::wheelEvent(QGraphicsSceneWheelEvent* event)
{
    if (!savedRange.isValid())
        savedRange = range;
    if (!isInteractive())
        return;
    // One usual wheel notch of 120 gives a factor of 1.3, and -120 gives 0.7.
    const double f = event->delta() / 400.0 + 1;
    const QPointF world = inverseTransform().map(event->scenePos());
    const double P = isX() ? world.x() : world.y();
    worldRange r = range;
    const Qt::KeyboardModifiers mods = event->modifiers();
    // The modifiers must match exactly. Shift zooms about the pointer; Shift+Alt passes the end of
    // the range nearer to the pointer instead. Anything else goes to the base class.
    if (mods == Qt::ShiftModifier) {
        if (isX())
            r.zoomX(f, P);
        else
            r.zoomY(f, P);
    } else if (mods == (Qt::ShiftModifier | Qt::AltModifier)) {
        if (isX()) {
            const double middle = range.isValid() ? range.centerX() : 0;
            r.zoomX(f, P <= middle ? range.xMin : range.xMax);
        } else {
            const double middle = range.isValid() ? range.centerY() : 0;
            r.zoomY(f, P <= middle ? range.yMin : range.yMax);
        }
    } else {
        QGraphicsPathItem::wheelEvent(event);
        return;
    }
    if (!r.isValid())
        return;
    // Spans are converted back from plot units before the limits are tested, and a step that
    // leaves the limits on either axis is discarded without a signal.
    const double xs = fromPlot(r.xSpan, static_cast<GraphType::Plot>(r.xPlot));
    const double ys = fromPlot(r.ySpan, static_cast<GraphType::Plot>(r.yPlot));
    if (!spanInBounds(xs) || !spanInBounds(ys))
        return;
    if (resetAction)
        resetAction->setEnabled(true);
    wheelChanged = true;
    emit sigRange(r, false);
}

// ---- menu

void AxisItem::setupMenu(bool external)
{
    // Only the first call counts; a later one cannot switch between the built-in and the external
    // editor.
    if (menu)
        return;
    menu = new QMenu(QStringLiteral("Axis"));
    QAction* modify = menu->addAction(QStringLiteral("Modify"));
    resetAction = menu->addAction(QStringLiteral("Reset"));
    resetAction->setEnabled(false);
    externalEdit = external;
    if (!externalEdit) {
        editor = new AxEdit(&spec, BaseItem::window);
        editor->setGuard(&axGuard);
        connect(editor, &AxEdit::sigRedraw, this, &AxisItem::draw);
    }
    connect(modify, &QAction::triggered, this, &AxisItem::notifyEditor);
    connect(resetAction, &QAction::triggered, this, &AxisItem::resetRange);
}

void AxisItem::notifyEditor()
{
    if (externalEdit) {
        emit sigExternEdit(axisCode());
        return;
    }
    if (editor)
        editor->run();
}

void AxisItem::resetRange()
{
    // The saved range must be sent before it is zeroed below. Zeroing it lets the next drag or
    // wheel event save a fresh starting point.
    emit sigRange(savedRange, false);
    if (resetAction)
        resetAction->setEnabled(false);
    savedRange.xMin = savedRange.xMax = savedRange.yMin = savedRange.yMax = 0;
    savedRange.xSpan = savedRange.ySpan = 0;
}
