/*
 * Draws the grid of a plot window and keeps it in step with the window's range, clip and plot
 * scales. Range and plot changes recompute the ticks in xSpec and ySpec and then call
 * rebuildPath(), which turns the tick positions into one path in range coordinates; paint() maps
 * that path to the scene with fullTransform(). The caller takes gridGuard and rebuildPath() gives
 * it back, so nothing may unlock after that call. If the guard is busy, a rebuild or a paint is
 * skipped with a debug line. The style, set from the menu or by setStyle(), selects what is
 * painted.
 */
#include "graphics/GridItem.h"

#include <QtCore/QDebug>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtWidgets/QAction>
#include <QtWidgets/QActionGroup>
#include <QtWidgets/QMenu>
#include <algorithm>
#include <cmath>

#include "base/Decode.h"
#include "graphics/GraphicsWindow.h"
#include "graphics/TraceColor.h"

namespace {

// The function-local static runs the registration once, whichever thread makes the first item.
// Both spellings are registered so that a queued connection finds the type by either name.
void registerGridStyle()
{
    static const bool done = [] {
        qRegisterMetaType<GridItem::GridStyle>("GridItem::GridStyle");
        qRegisterMetaType<GridItem::GridStyle>("GridStyle");
        return true;
    }();
    (void)done;
}

// The painter's font, or a smaller size of it when `text` needs more than `room` in it.
QFont fittedFont(const QPainter& p, const QString& text, double room)
{
    QFont f = p.font();
    double width = QFontMetricsF(f, p.device()).horizontalAdvance(text);
    // A font sized in pixels reports a point size of -1, so the unit is settled here and kept for
    // the setters below.
    const bool points = f.pointSizeF() > 0;
    double size = points ? f.pointSizeF() : f.pixelSize();
    // Sizes do not scale the advance exactly (hinting): a few steps settle it.
    for (int i = 0; i < 8 && room > 0 && width > room && size > 1; ++i) {
        // Shrinks in proportion with 2 % to spare: size 10, width 120 and room 100 give 10 * 100 /
        // 120 * 0.98 = 8.17, or 8 for a font in pixels. With a room of zero or less the loop is
        // not entered and the font stays as it was.
        size = std::max(1.0, size * room / width * 0.98);
        if (points)
            f.setPointSizeF(size);
        else
            f.setPixelSize(std::max(1, int(size)));
        width = QFontMetricsF(f, p.device()).horizontalAdvance(text);
    }
    return f;
}

double fontSize(const QFont& f) { return f.pointSizeF() > 0 ? f.pointSizeF() : f.pixelSize(); }

QColor gridColor()
{
    QColor c = TraceColor::colorOf(61);
    c.setAlphaF(0.7);
    return c;
}

}  // namespace

GridItem::GridItem(GraphicsWindow* w, int ls)
    : BaseItem(w, this, -1), QGraphicsPathItem(nullptr), VStyle(3, 1, gridColor()), xSpec(GraphType::Axis::X, 10),
      ySpec(GraphType::Axis::Y, 10)
{
    registerGridStyle();
    // newRange() returns early when the stored range equals the window's, so the item starts from
    // zeros.
    range.xMin = range.xMax = range.yMin = range.yMax = range.xSpan = range.ySpan = 0;
    VStyle::setLineStyle(ls);
    newRange();
    // Needed for the case that newRange() above returned before its own base call, for want of a
    // window or a valid range.
    BaseItem::newRange();
}

// The menu has no parent, so the item owns it; the action group is the menu's child and goes with
// it.
GridItem::~GridItem() { delete contextMenu; }

QString GridItem::valueText(double v) const { return QString::fromLatin1(Decode::engineering(v, 6, true)); }

void GridItem::rebuildPath()
{
    path = QPainterPath();
    for (double t : xSpec.tickPos) {
        // With plot 0 the ticks are range coordinates already. Otherwise they are plot
        // coordinates, and plotTransform brings them back to the range so that fullTransform()
        // suits the path either way.
        const double x = xPlot == 0 ? t : plotTransform.map(QPointF(t, 0)).x();
        path.moveTo(x, range.yMin);
        path.lineTo(x, range.yMax);
    }
    for (double t : ySpec.tickPos) {
        const double y = yPlot == 0 ? t : plotTransform.map(QPointF(0, t)).y();
        path.moveTo(range.xMin, y);
        path.lineTo(range.xMax, y);
    }
    // Released before the scene is told of the change, so that a repaint finds the guard free.
    gridGuard.unlock();
    if (onGuiThread())
        prepareGeometryChange();
    else if (window)
        window->update();
}

QPainterPath GridItem::gridPath()
{
    // Waits without limit, unlike the tryLock() calls elsewhere. A thread that already holds the
    // guard would block itself here, as a QMutex is not recursive.
    QMutexLocker lock(&gridGuard);
    return path;
}

void GridItem::newRange()
{
    if (!window)
        return;
    const worldRange& R = window->range;
    if (!R.isValid() || R == range)
        return;
    range = R;
    BaseItem::newRange();
    if (!gridGuard.tryLock(1)) {
        qDebug("gridGuard locked in newRange()!");
        return;
    }
    // Range and plot go into the specs before their ticks are computed, and the ticks must be
    // there before rebuildPath() reads them.
    xSpec.setRange(R.xMin, R.xMax);
    ySpec.setRange(R.yMin, R.yMax);
    xSpec.setPlot(xSpec.plot);
    ySpec.setPlot(ySpec.plot);
    xSpec.computeTicks();
    ySpec.computeTicks();
    rebuildPath();
}

// The clip does not enter the tick positions, so the ticks stay and only the path is built again.
void GridItem::newClip(const QRectF&)
{
    if (!gridGuard.tryLock()) {
        qDebug("gridGuard locked in newClip()!");
        return;
    }
    rebuildPath();
}

bool GridItem::newPlot(GraphType::Plot p, GraphType::Axis a)
{
    if (!BaseItem::newPlot(p, a))
        return false;
    if (!gridGuard.tryLock()) {
        qDebug("gridGuard locked in newPlot()!");
        return true;
    }
    // Only the changed axis gets new ticks, but the path is rebuilt whole because the lines of
    // both axes share it.
    AxisSpec& spec = a == GraphType::Axis::X ? xSpec : ySpec;
    spec.setPlot(p);
    spec.computeTicks();
    rebuildPath();
    return true;
}

void GridItem::grow()
{
    BaseItem::newRange();
    emit sigNewLabel(style);
}

QRectF GridItem::boundingRect() const { return fullTransform().mapRect(range.toRect()); }

// Built at the first call and then kept. The item stays the owner, so callers must not delete the
// menu.
QMenu* GridItem::menu()
{
    if (contextMenu)
        return contextMenu;
    contextMenu = new QMenu(QStringLiteral("&Grid"));
    styleGroup = new QActionGroup(contextMenu);
    styleGroup->setExclusive(true);
    // The order must be that of GridStyle: changeGrid() passes an entry's index on as the style,
    // and setStyle() checks the entry at that index.
    for (const char* n : {"None", "Grid Only", "Bars Only", "Grid + Labels", "Grid + Values"}) {
        QAction* a = styleGroup->addAction(QString::fromLatin1(n));
        a->setCheckable(true);
        contextMenu->addAction(a);
    }
    styleGroup->actions().at(GridLabels)->setChecked(true);
    contextMenu->addSeparator();
    QAction* zero = contextMenu->addAction(QStringLiteral("Show Zero Line"));
    zero->setCheckable(true);
    zero->setChecked(true);
    connect(zero, &QAction::triggered, this, &GridItem::setZeroLine);
    // setChecked() does not send triggered(), so setStyle() can check an entry without coming back
    // through changeGrid().
    connect(styleGroup, &QActionGroup::triggered, this, &GridItem::changeGrid);
    return contextMenu;
}

void GridItem::setStyle(int s)
{
    // Keeps both the cast and the index into the menu entries valid; other numbers change nothing.
    if (s < NoGrid || s > GridValues)
        return;
    style = static_cast<GridStyle>(s);
    if (styleGroup)
        styleGroup->actions().at(s)->setChecked(true);
    if (gridGuard.tryLock())
        rebuildPath();
    else
        qDebug("gridGuard locked in setStyle()!");
    emit sigNewLabel(style);
    if (window)
        window->update();
}

void GridItem::changeGrid(QAction* a)
{
    QActionGroup* group = a ? a->actionGroup() : nullptr;
    if (!group)
        return;
    // An action outside the group gives -1, which is refused along with entries that are not
    // checked.
    const int i = group->actions().indexOf(a);
    if (i < 0 || !a->isChecked())
        return;
    setStyle(i);
}

void GridItem::setZeroLine(bool on)
{
    showZero = on;
    if (window)
        window->update();
}

void GridItem::setUnits(const QByteArray& x, const QByteArray& y, int index)
{
    xUnit = QString::fromUtf8(x);
    yUnit = QString::fromUtf8(y);
    colorIndex = index;
    // A negative index falls back to the colour entry that the grid lines use, while colorIndex
    // keeps the negative number.
    yColor = TraceColor::colorOf(index < 0 ? 61 : index);
    if (window)
        window->update();
}

// Changes the colour of the Y texts only; colorIndex and the units stay as setUnits() left them.
void GridItem::setColor(int index)
{
    yColor = TraceColor::colorOf(index < 0 ? 61 : index);
    if (window)
        window->update();
}

void GridItem::paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (path.isEmpty())
        return;
    // Comes before the test of the style, so the zero line shows with NoGrid too.
    if (showZero) {
        QPen zero = p->pen();
        zero.setStyle(Qt::SolidLine);
        zero.setBrush(QBrush(TraceColor::colorOf(57)));
        zero.setCosmetic(true);
        zero.setWidth(0);
        p->save();
        p->setPen(zero);
        p->setTransform(fullTransform());
        p->drawLine(QPointF(range.xMin, 0), QPointF(range.xMax, 0));
        p->restore();
    }
    if (style == NoGrid)
        return;
    if (!gridGuard.tryLock(1)) {
        qDebug("gridGuard locked in paint()!");
        return;
    }
    QPen grid = pen;
    grid.setBrush(QBrush(color));
    p->save();
    p->setPen(grid);
    // Replaces the painter's transform rather than adding to it, since fullTransform() leads from
    // range coordinates all the way to the scene.
    p->setTransform(fullTransform());
    switch (style) {
    case GridOnly: p->drawPath(path); break;
    case BarsOnly: drawBars(*p); break;
    case GridLabels:
        p->drawPath(path);
        drawSpacing(*p);
        break;
    case GridValues:
        p->drawPath(path);
        drawValues(*p);
        break;
    default: break;
    }
    p->restore();
    gridGuard.unlock();
}

void GridItem::drawBars(QPainter& p)
{
    beginText(p, 0.8);
    // A bar is as long as one tick step in the scene: with a step of 2, a span of 10 and a width
    // of 800 it runs from 100 to 100 + 800 * 2 / 10 = 260. An axis with another plot gets no bar,
    // as one step has no fixed length there.
    const double xs = xSpec.tickSpacing(), ys = ySpec.tickSpacing();
    const double W = window ? window->sceneArea.width() : 0;
    const double H = window ? window->sceneArea.height() : 0;
    const double b = H - 50;
    QPen bar = p.pen();
    bar.setStyle(Qt::SolidLine);
    bar.setCosmetic(true);
    p.setPen(bar);
    if (xPlot == 0)
        p.drawLine(QPointF(100, b), QPointF(100 + W * xs / range.xSpan, b));
    if (yPlot == 0)
        p.drawLine(QPointF(100, b), QPointF(100, b - H * ys / range.ySpan));
    bar.setColor(Qt::black);
    p.setPen(bar);
    if (xPlot == 0)
        p.drawText(QPointF(125, static_cast<int>(b + 20)), valueText(xs) + xUnit);
    // Reserves the width of a long sample value, so that a text no wider than that ends at x = 90,
    // clear of the bar at 100.
    const double e = QFontMetricsF(p.font()).horizontalAdvance(QStringLiteral("-9.79E-32"));
    if (!hideYText && yPlot == 0) {
        bar.setColor(yColor);
        p.setPen(bar);
        p.drawText(QPointF(90 - e, static_cast<int>(b)), valueText(ys) + yUnit);
    }
    p.restore();
}

void GridItem::drawSpacing(QPainter& p)
{
    beginText(p, 1);
    const double xs = xSpec.tickSpacing(), ys = ySpec.tickSpacing();
    const QPointF origin(30, (window ? window->plotRect.height() : 0) - 10);
    const bool yText = !hideYText && yPlot == 0;
    // Each text keeps its place: the X text ends before the Y text, the Y text before the place
    // where owners put their own texts (labelOffset).
    constexpr double kGap = 4;
    const QString x = QStringLiteral(" X: ") + valueText(xs) + xUnit;
    const QString y = QStringLiteral("Y: ") + valueText(ys) + yUnit;
    QFont f = p.font();
    if (xPlot == 0) {
        // With a Y text the X text has 100 - 30 - 4 = 66 units of room. With hideYText set it has
        // 110 - 30 - 4 = 76.
        const double end = yText ? origin.x() + 70 : labelOffset();
        const QFont fx = fittedFont(p, x, end - origin.x() - kGap);
        if (fontSize(fx) < fontSize(f))
            f = fx;
    }
    if (yText) {
        // The Y text starts at 30 + 70 = 100 and has 180 - 100 - 4 = 76 units. The smaller of the
        // two fitted fonts wins.
        const QFont fy = fittedFont(p, y, labelOffset() - origin.x() - 70 - kGap);
        if (fontSize(fy) < fontSize(f))
            f = fy;
    }
    // One size for both, so that they read alike.
    p.setFont(f);
    QPen pen = p.pen();
    if (xPlot == 0) {
        pen.setColor(Qt::black);
        p.setPen(pen);
        p.drawText(origin, x);
    }
    if (yText) {
        pen.setColor(yColor);
        p.setPen(pen);
        p.drawText(origin + QPointF(70, 0), y);
    }
    p.restore();
}

void GridItem::drawValues(QPainter& p)
{
    beginText(p, 0.8);
    // Qt applies the left factor first: plot coordinates to range, then range to scene.
    const QTransform M = plotTransform * fullTransform();
    const double bottom = window ? window->plotRect.bottom() : 0;
    const int ps = font.pointSize();
    const QFontMetricsF fm(p.font());
    // The label texts of a spec: one per labelled tick.
    const int nx = std::min<int>(xSpec.labels.size(), xSpec.labelPos.size());
    int limit = 0;
    for (int i = 0; i < nx; ++i) {
        QString t = QString::fromLatin1(xSpec.labels.at(i));
        const double w = fm.horizontalAdvance(t);
        if (i == 0 || i == nx - 1)
            t += xUnit;
        const QPointF q = M.map(QPointF(xSpec.labelPos.at(i), range.yMin));
        const double x = std::max(q.x(), 0.0) + 4;
        // A lower edge that maps above the scene is replaced by the bottom of the plot, so the X
        // texts stay in view.
        const double y = (q.y() < 0 ? bottom : q.y()) - 8;
        // Drops a label that would start inside the previous one: a text at x = 4 with a width of
        // 40 sets the limit to 52, and the next must start beyond that.
        if (i > 0 && limit >= x)
            continue;
        p.drawText(QPointF(x, y), t);
        limit = static_cast<int>(x + w + 8);
    }
    const int ny = std::min<int>(ySpec.labels.size(), ySpec.labelPos.size());
    int yLimit = static_cast<int>(bottom);
    for (int j = 0; j < ny; ++j) {
        QString t = QString::fromLatin1(ySpec.labels.at(j));
        // A label at the lower edge is dropped by the test against `bottom` below, so the second
        // one carries the unit, not the first.
        if (j == 1 || j == ny - 1)
            t += yUnit;
        const QPointF q = M.map(QPointF(range.xMin, ySpec.labelPos.at(j)));
        const double y = (q.y() < 0 ? bottom : q.y()) + fm.ascent() + 4;
        const double x = std::max(q.x(), 0.0) + 4;
        if (y >= bottom || y >= yLimit)
            continue;
        p.drawText(QPointF(x, y), t);
        yLimit = static_cast<int>(y + ps + 8);
    }
    p.restore();
}
