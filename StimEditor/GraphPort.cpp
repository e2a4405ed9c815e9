/*
 * Draws curves in a graphics scene, framed by ticks, grid and labelled axes. GraphPort owns a
 * PlotArea view that paints background, grid and tick marks in scene units, while GraphPort writes
 * the numbers and titles into the margins around it. Both read the two BLAxis records held by
 * PlotArea, whose range, tick interval and unit prefix are filled in by setRange or zoom. A Ctrl
 * drag in the view emits sigZoom; GraphPort::zoom fits the view to that rectangle, renews the axes
 * and reports sigZoomed. Markers take their length from the y range in force, so the range has to
 * be set before they are added.
 */
#include "StimEditor/GraphPort.h"

#include <QtCore/QDebug>
#include <QtCore/QTime>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QGraphicsPathItem>
#include <QtWidgets/QGraphicsScene>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QRubberBand>

#include <cmath>

// ---------------------------------------------------------------------------------------------
// BLAxis

BLAxis::BLAxis(QObject* parent) : QObject(parent) { choosePrefix(200); }

// Picks the unit prefix from the decade of the span, and the factor that turns a plain value into
// the prefixed one. A span of 0.05 has decade -2, which first meets the -3 row: prefix m, factor
// 1000, so 0.05 is shown as 50.
void BLAxis::choosePrefix(double span)
{
    // These defaults stay for a zero or non-finite span and for one below 1e-12, which matches no
    // row.
    prefix = QLatin1Char(' ');
    factor = 1;
    const double a = std::fabs(span);
    if (!(a > 0) || !std::isfinite(a))
        return;
    const int e = int(std::floor(std::log10(a)));
    struct Step {
        int lowest;
        char16_t prefix;
        double factor;
    };
    static const Step kSteps[] = {{9, u'G', 1e-9},  {6, u'M', 1e-6},  {3, u'k', 1e-3},  {0, u' ', 1},
                                  {-3, u'm', 1e3},  {-6, u'\u00b5', 1e6}, {-9, u'n', 1e9}, {-12, u'p', 1e12}};
    // The rows run from the largest decade down, so the first match is the largest prefix that
    // fits; reordering them would break the choice.
    for (const Step& s : kSteps)
        if (e >= s.lowest) {
            prefix = QChar(s.prefix);
            factor = s.factor;
            return;
        }
}

// Gives a round distance between ticks, about 3 to 10 steps over the range. An empty or non-finite
// range keeps the present interval.
double BLAxis::ticInterval() const
{
    const double s = max - min;
    if (!(s > 0) || !std::isfinite(s))
        return tic;
    // Adding 0.5 rounds to the nearest power of ten on a log scale, so r lies between about 0.32
    // and 3.16. A span of 40 gives a = 100, r = 0.4 and tic 10; a span of 300 gives a = 100, r = 3
    // and tic 50.
    const double a = std::pow(10.0, std::floor(std::log10(s) + 0.5));
    const double r = s / a;
    if (r <= 1)
        return 0.1 * a;
    if (r <= 2)
        return 0.2 * a;
    if (r <= 5)
        return 0.5 * a;
    return a;
}

// ---------------------------------------------------------------------------------------------
// PlotArea

PlotArea::PlotArea(QWidget* parent) : Viewport(parent, 0, false), backColor(255, 0, 0, 20)
{
    setObjectName(QStringLiteral("plotArea_%1").arg(QTime::currentTime().toString(QStringLiteral("hh:mm:ss"))));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    xAxis.label = QStringLiteral("Time");
    yAxis.label = QStringLiteral("Current");
    xAxis.unit = QStringLiteral("s");
    yAxis.unit = QStringLiteral("A");
}

// The band exists only during a Ctrl drag, so this is mostly a delete of null. A band deleted here
// also leaves the child list, so the base class does not delete it again.
PlotArea::~PlotArea() { delete rubberBand; }

// Finds the whole multiples of tic inside lo..hi, returned as integer indices so that callers
// compute i * tic and gather no rounding error. On false, first and last are left untouched and
// nothing should be drawn.
bool PlotArea::tickSpan(double lo, double hi, double tic, long long& first, long long& last)
{
    if (!(tic > 0) || !std::isfinite(lo) || !std::isfinite(hi) || hi < lo)
        return false;
    // A hair of tolerance keeps a multiple that rounding put just outside the range.
    const double f = std::ceil(lo / tic - 1e-9), l = std::floor(hi / tic + 1e-9);
    // The upper limit keeps a tiny tic over a wide range from making the drawing loops run almost
    // without end. As for the tolerance above, 0.3 / 0.1 comes out just under 3 and would
    // otherwise lose its last tick.
    if (!(l >= f) || l - f > kMaxSteps)
        return false;
    first = (long long)f;
    last = (long long)l;
    return true;
}

void PlotArea::setShowGrid(bool on)
{
    showGrid = on;
    viewport()->update();
}

void PlotArea::setShowZero(bool on)
{
    showZero = on;
    viewport()->update();
}

void PlotArea::setBackColor(const QColor& color)
{
    backColor = color;
    resetCachedContent();
    viewport()->update();
}

void PlotArea::drawBackground(QPainter* painter, const QRectF&)
{
    const QRectF r = sceneRect();
    if (!(r.width() > 0) || !(r.height() > 0))
        return;
    const double left = r.left(), top = r.top(), right = r.right(), bottom = r.bottom();
    painter->save();
    painter->fillRect(r, backColor);
    QPen pen(Qt::gray);
    // A cosmetic pen keeps its width in pixels; otherwise the very different x and y scales would
    // stretch the lines.
    pen.setCosmetic(true);
    if (showZero) {
        pen.setStyle(Qt::DashLine);
        painter->setPen(pen);
        painter->drawLine(QPointF(left, 0), QPointF(right, 0));
        painter->drawLine(QPointF(0, top), QPointF(0, bottom));
    }
    long long a = 0, b = 0;
    if (showGrid) {
        pen.setStyle(Qt::DotLine);
        painter->setPen(pen);
        if (tickSpan(left, right, xAxis.tic, a, b))
            for (long long i = a; i <= b; ++i)
                painter->drawLine(QPointF(i * xAxis.tic, top), QPointF(i * xAxis.tic, bottom));
        if (tickSpan(top, bottom, yAxis.tic, a, b))
            for (long long i = a; i <= b; ++i)
                painter->drawLine(QPointF(left, i * yAxis.tic), QPointF(right, i * yAxis.tic));
    }
    QPen black(Qt::black);
    black.setCosmetic(true);
    painter->setPen(black);
    const double vw = std::max(1, viewport()->width()), vh = std::max(1, viewport()->height());
    // Scene units per pixel when the whole scene rectangle fills the viewport; they turn ticLength
    // from pixels into scene units on each axis.
    const double perPixelY = r.height() / vh, perPixelX = r.width() / vw;
    // The y scale is negative, so the scene's top is the smallest y and lies at the lower edge of
    // the screen: these ticks start there and point upwards.
    if (tickSpan(left, right, xAxis.tic, a, b))
        for (long long i = a; i <= b; ++i)
            painter->drawLine(QPointF(i * xAxis.tic, top), QPointF(i * xAxis.tic, top + ticLength * perPixelY));
    if (tickSpan(top, bottom, yAxis.tic, a, b))
        for (long long i = a; i <= b; ++i)
            painter->drawLine(QPointF(left, i * yAxis.tic), QPointF(left + ticLength * perPixelX, i * yAxis.tic));
    // From here coordinates are pixels, no longer scene units, until restore brings the transform
    // back.
    painter->resetTransform();
    painter->setPen(QPen(Qt::black, 1));
    painter->drawLine(QPointF(0, height()), QPointF(width(), height()));
    painter->restore();
}

void PlotArea::mousePressEvent(QMouseEvent* event)
{
    origin = event->pos();
    // The comparison is exact: Ctrl together with another modifier starts no band. A non-null
    // rubberBand is what tells the move and release handlers that a zoom drag is running.
    if (event->modifiers() == Qt::ControlModifier) {
        if (!rubberBand) {
            rubberBand = new QRubberBand(QRubberBand::Rectangle, this);
            QPalette pal = rubberBand->palette();
            pal.setBrush(QPalette::Highlight, QBrush(QColor(0, 0, 255, 80)));
            rubberBand->setPalette(pal);
        }
        rubberBand->setGeometry(QRect(origin, QSize()));
        rubberBand->show();
    } else {
        event->ignore();
    }
    Viewport::mousePressEvent(event);
}

void PlotArea::mouseMoveEvent(QMouseEvent* event)
{
    if (rubberBand)
        rubberBand->setGeometry(QRect(origin, event->pos()).normalized());
    QGraphicsView::mouseMoveEvent(event);
}

void PlotArea::mouseReleaseEvent(QMouseEvent* event)
{
    if (rubberBand) {
        const QRect band = QRect(origin, event->pos()).normalized();
        // One long side is enough, so a flat or narrow drag zooms too. QRect counts both corner
        // pixels, so a drag of 10 pixels has width 11 and passes, while a plain click does not.
        if (band.width() > 10 || band.height() > 10)
            emit sigZoom(mapToScene(band).boundingRect());
        rubberBand->hide();
        delete rubberBand;
        rubberBand = nullptr;
    } else {
        event->ignore();
    }
    QGraphicsView::mouseReleaseEvent(event);
}

void PlotArea::resizeEvent(QResizeEvent* event) { event->accept(); }

// ---------------------------------------------------------------------------------------------
// GraphPort

GraphPort::GraphPort(QWidget* parent) : QWidget(parent)
{
    plotArea = new PlotArea(this);
    scene = new QGraphicsScene(this);
    plotArea->setScene(scene);
    plotArea->setRenderHint(QPainter::Antialiasing, true);
    // Needs the view and its scene, so it comes after both. The viewport has no final size yet;
    // the scales are redone on resize and on paint.
    setRange(0, 0, 100, 40);
    layout = new QHBoxLayout(this);
    layout->setContentsMargins(m_margins);
    layout->addWidget(plotArea);
    connect(plotArea, &PlotArea::sigZoom, this, &GraphPort::zoom);
}

GraphPort::~GraphPort() = default;

// Stores the range of both axes. The last choosePrefix call for each axis decides, since only then
// are both ends new.
void GraphPort::setAxes(double xmin, double ymin, double xmax, double ymax)
{
    BLAxis& x = plotArea->xAxis;
    BLAxis& y = plotArea->yAxis;
    x.max = xmax;
    x.choosePrefix(x.max - x.min);
    x.min = xmin;
    x.choosePrefix(x.max - x.min);
    y.max = ymax;
    y.choosePrefix(y.max - y.min);
    y.min = ymin;
    y.choosePrefix(y.max - y.min);
}

void GraphPort::updateScales(double width, double height)
{
    m_scaledFor = plotArea->viewport()->size();
    BLAxis& x = plotArea->xAxis;
    BLAxis& y = plotArea->yAxis;
    // Pixels per axis unit: 500 pixels over 0..100 give 5. An empty range keeps the old scale and
    // avoids a division by zero.
    if (x.max > x.min)
        x.scale = width / (x.max - x.min);
    if (y.max > y.min)
        y.scale = height / (y.max - y.min);
    applyScale(x.scale, y.scale);
}

// Shows a new full range, with both minima before the maxima in the arguments. An empty, reversed
// or NaN range is ignored and the old one stays.
void GraphPort::setRange(double xmin, double ymin, double xmax, double ymax)
{
    if (!(xmin < xmax) || !(ymin < ymax))
        return;
    setAxes(xmin, ymin, xmax, ymax);
    scene->setSceneRect(xmin, ymin, xmax - xmin, ymax - ymin);
    // Reads the axes, so setAxes must have run before.
    updateScales(plotArea->viewport()->width(), plotArea->viewport()->height());
    plotArea->resetCachedContent();
    // Only queues a repaint, so the tick intervals computed below are ready when it happens.
    update();
    computeTicInterval(xmin, ymin, xmax, ymax);
}

void GraphPort::applyScale(double sx, double sy)
{
    plotArea->resetTransform();
    // The negative y factor turns the scene over, so that larger values appear higher up.
    plotArea->setTransform(QTransform::fromScale(sx, -sy));
}

void GraphPort::computeTicInterval(double xmin, double ymin, double xmax, double ymax)
{
    setAxes(xmin, ymin, xmax, ymax);
    plotArea->xAxis.tic = plotArea->xAxis.ticInterval();
    plotArea->yAxis.tic = plotArea->yAxis.ticInterval();
}

void GraphPort::setBackColor(const QColor& color) { plotArea->setBackColor(color); }

void GraphPort::clear() { scene->clear(); }

void GraphPort::setMargins(const QMargins& margins)
{
    m_margins = margins;
    layout->setContentsMargins(margins);
}

void GraphPort::setHeaderText(const QString& text)
{
    header = text;
    update();
}

void GraphPort::setXLabel(const QString& text)
{
    plotArea->xAxis.label = text;
    update();
}

void GraphPort::setYLabel(const QString& text)
{
    plotArea->yAxis.label = text;
    update();
}

void GraphPort::setXUnit(const QString& text)
{
    plotArea->xAxis.unit = text;
    update();
}

void GraphPort::setYUnit(const QString& text)
{
    plotArea->yAxis.unit = text;
    update();
}

void GraphPort::setShowGrid(bool on)
{
    plotArea->setShowGrid(on);
    scene->update();
}

void GraphPort::setShowZeroline(bool on)
{
    plotArea->setShowZero(on);
    scene->update();
}

// Unlike setRange, this leaves the scene rectangle alone and changes only the view and the axes.
// In scene units the rectangle's top is its smallest y, hence top goes in as ymin.
void GraphPort::zoom(const QRectF& rect)
{
    qDebug() << "GraphPort zoom" << rect;
    plotArea->fitInView(rect, Qt::IgnoreAspectRatio);
    computeTicInterval(rect.left(), rect.top(), rect.right(), rect.bottom());
    update();
    emit sigZoomed(rect);
}

// Adds the curve as an item owned by the scene until clear. The range is not fitted to it; that is
// up to the caller.
void GraphPort::plotPath(const QPainterPath& path, const QColor& color)
{
    if (path.isEmpty())
        return;
    QPen pen(color, 0);
    pen.setCosmetic(true);
    scene->addPath(path, pen, Qt::NoBrush);
}

void GraphPort::addMarker(double x)
{
    QPen pen(Qt::darkGreen, 0);
    pen.setCosmetic(true);
    scene->addLine(x, plotArea->yAxis.min, x, plotArea->yAxis.max, pen);
}

// Returns the label texts that paintEvent draws for one axis, by the same rules; change both
// together. An x range of 0..0.05 with tic 0.01 gives 10, 20, 30, 40 and 50, the zero being left
// out.
QStringList GraphPort::tickLabels(bool xAxis) const
{
    const BLAxis& a = xAxis ? plotArea->xAxis : plotArea->yAxis;
    QStringList texts;
    long long first = 0, last = 0;
    if (!PlotArea::tickSpan(a.min, a.max, a.tic, first, last))
        return texts;
    for (long long i = first; i <= last; ++i) {
        const double v = i * a.tic;
        // The x axis leaves its left end unlabelled unless the range reaches below zero.
        if (xAxis && a.min >= 0 && v <= a.min + 1e-9 * a.tic)
            continue;
        texts << QString::number(v * a.factor);
    }
    return texts;
}

void GraphPort::paintEvent(QPaintEvent*)
{
    // The plot area may have been laid out after the last range or resize: the scales must
    // fit the viewport it has now, or the sweeps shrink into its middle.
    if (plotArea->viewport()->size() != m_scaledFor)
        updateScales(plotArea->viewport()->width(), plotArea->viewport()->height());
    QPainter p(this);
    QFont font(QStringLiteral("Arial"));
    font.setWeight(QFont::Normal);
    p.setFont(font);
    const QFontMetrics fm(font);
    const int h = fm.height();
    const int areaW = plotArea->width(), areaH = plotArea->height();
    if (showHeader)
        p.drawText(QRect(m_margins.left(), 5, areaW, h), Qt::AlignCenter, header);
    const BLAxis& x = plotArea->xAxis;
    const BLAxis& y = plotArea->yAxis;
    long long first = 0, last = 0;
    if (PlotArea::tickSpan(x.min, x.max, x.tic, first, last))
        for (long long i = first; i <= last; ++i) {
            const double v = i * x.tic;
            if (x.min >= 0 && v <= x.min + 1e-9 * x.tic)
                continue;
            const QString t = QString::number(v * x.factor);
            const int w = fm.horizontalAdvance(t);
            // mapFromScene answers in viewport pixels; the margins shift that to this widget's
            // coordinates.
            const QPoint pt = plotArea->mapFromScene(QPointF(v, 0));
            p.drawText(QRect(m_margins.left() + pt.x() - w / 2, height() - m_margins.bottom(), w, h),
                       Qt::AlignCenter, t);
        }
    if (PlotArea::tickSpan(y.min, y.max, y.tic, first, last))
        for (long long i = first; i <= last; ++i) {
            const double v = i * y.tic;
            const QPoint pt = plotArea->mapFromScene(QPointF(0, v));
            p.drawText(QRect(0, m_margins.top() + pt.y() - h / 2, m_margins.left() - 5, h),
                       Qt::AlignRight | Qt::AlignVCenter, QString::number(v * y.factor));
        }
    if (showLabels) {
        // Builds titles such as "Time [ms]"; the blank prefix is dropped, giving "Time [s]".
        auto title = [](const BLAxis& a) {
            const QString pre = a.prefix == QLatin1Char(' ') ? QString() : QString(a.prefix);
            return QStringLiteral("%1 [%2%3]").arg(a.label, pre, a.unit);
        };
        p.drawText(QRect(m_margins.left(), height() - h - 5, areaW, h), Qt::AlignCenter, title(x));
        p.save();
        // Moves the origin to the middle of the plot's height before turning, so the y title reads
        // upwards; its box is therefore areaH wide.
        p.translate(h / 2 + 5, m_margins.top() + areaH / 2);
        p.rotate(-90);
        p.drawText(QRect(-areaH / 2, -h / 2, areaH, h), Qt::AlignCenter, title(y));
        p.restore();
    }
}

void GraphPort::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateScales(plotArea->viewport()->width(), plotArea->viewport()->height());
}

void GraphPort::mousePressEvent(QMouseEvent* event) { QWidget::mousePressEvent(event); }

void GraphPort::mouseReleaseEvent(QMouseEvent* event)
{
    // The position is in this widget's pixels, not in axis units.
    emit sigClicked(QPointF(event->pos()));
    QWidget::mouseReleaseEvent(event);
}
