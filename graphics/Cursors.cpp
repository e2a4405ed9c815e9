/*
 * Implements the plot's cursors: a free cross, a cross that reads the samples of a trace, and a
 * vertical bound line. Positions are kept in world units and drawn in scene coordinates through
 * toScene, with toWorld as its inverse for the mouse. A press sets the position and calls grab,
 * moves call drag, and the end calls release; the subclasses refine these steps to update text,
 * outline and slider. When the plot's scale or trace changes, adjust has to run so that transform,
 * range and plot rectangle agree again. The outline in bounds serves for hit testing and grows
 * while a cursor is dragged.
 */
#include "graphics/Cursors.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QRadialGradient>
#include <QtWidgets/QGraphicsSceneMouseEvent>
#include <QtWidgets/QGraphicsView>
#include <QtWidgets/QInputDialog>
#include <QtWidgets/QMenu>
#include <cfloat>
#include <cmath>

#include "app/Alert.h"
#include "app/CoreDialog.h"
#include "app/CoreProgram.h"
#include "app/EventUtil.h"
#include "base/Decode.h"
#include "graphics/GraphicsWindow.h"
#include "graphics/TraceColor.h"
#include "graphics/VectorItem.h"
#include "graphics/Viewport.h"

// Resources of a static library are registered by hand, outside any namespace.
static void initCursorPictures() { Q_INIT_RESOURCE(CursorPictures); }

namespace {

// Infinities also read "NaN", and then no unit is added.
QString number(double v, int width, const QString& unit)
{
    if (!std::isfinite(v))
        return QStringLiteral("NaN");
    return QString::fromLatin1(Decode::engineering(v, width, true)) + unit;
}

bool onGui()
{
    return onGuiThread();
}

}  // namespace

// ---- CursorItem

std::function<Qt::KeyboardModifiers()> CursorItem::modifiers = [] { return EventUtil::keyboardModifiers(); };

CursorItem::CursorItem(GraphicsWindow* s) : QGraphicsWidget(nullptr), window(s)
{
    range = worldRange();
    color = TraceColor::colorOf(63);
    setZValue(1);
    // The flags are saved before setInteractive changes them, because switching interaction off
    // restores exactly these.
    savedFlags = flags();
    setInteractive(true);
}

CursorItem::~CursorItem() { delete menu; }

QWidget* CursorItem::viewWidget() const { return window ? window->view : nullptr; }

void CursorItem::setInteractive(bool on)
{
    interactive = on;
    if (on) {
        setFlags(ItemIsMovable | ItemIsSelectable | ItemIsFocusable);
        setAcceptHoverEvents(true);
        setCursor(hoverShape);
        setFocusPolicy(Qt::ClickFocus);
    } else {
        setFlags(savedFlags);
        setAcceptHoverEvents(false);
        unsetCursor();
        setFocusPolicy(Qt::NoFocus);
    }
}

void CursorItem::moveToFraction(double f)
{
    setFraction(f);
    adjust();
}

// Hits are tested against the whole rectangle, not the thin lines of the marker, which would be
// hard to catch with the mouse.
QPainterPath CursorItem::shape() const
{
    QPainterPath p;
    p.addRect(bounds);
    return p;
}

// Transform and inverse are replaced together; if only one were renewed, mouse positions and
// drawing would disagree. A drag in progress ends here.
void CursorItem::syncScene()
{
    if (!window)
        return;
    dragging = highlighted = false;
    toScene = window->worldToScene();
    range = window->range;
    plotRect = window->plotRect;
    toWorld = toScene.inverted();
}

void CursorItem::reset()
{
    dragging = highlighted = false;
    setFraction(home);
}

void CursorItem::setXUnit(const QString& u)
{
    xUnit = u;
    updateText();
}

void CursorItem::setYUnit(const QString& u)
{
    yUnit = u;
    updateText();
}

// Calls the subclass's drag before highlighted is set, so a subclass whose outline depends on the
// highlight updates it again afterwards. The raised Z value keeps the held cursor above others at
// the normal value of 1.
void CursorItem::grab()
{
    setCursor(dragShape);
    drag();
    highlighted = true;
    labelColor = color;
    setZValue(3);
    sceneUpdate();
}

void CursorItem::release()
{
    highlighted = dragging = false;
    setCursor(hoverShape);
    setZValue(1);
}

void CursorItem::drag() { dragging = true; }

void CursorItem::setWorldPos(const QPointF& p)
{
    x = p.x();
    y = p.y();
}

void CursorItem::setFraction(double f)
{
    x = xOfFraction(f);
    y = yOfFraction(f);
}

// Qt needs prepareGeometryChange before an item's outline changes, or its scene index keeps the
// old area. Every updateBounds therefore starts with this call, which takes effect on the GUI
// thread only.
void CursorItem::announce()
{
    if (onGui())
        prepareGeometryChange();
}

void CursorItem::sceneUpdate()
{
    if (window)
        window->update();
}

// The press is not passed to QGraphicsWidget. Drawing and outlines use scene coordinates as item
// coordinates, which holds only while the item itself stays at the origin; Qt's own moving would
// shift it.
void CursorItem::mousePressEvent(QGraphicsSceneMouseEvent* e)
{
    if (!interactive)
        return;
    lastPos = e->scenePos();
    // The right button opens menus; it never moves a cursor, so it does not grab the mouse.
    if (e->button() == Qt::RightButton) {
        e->ignore();
        return;
    }
    setWorldPos(toWorld.map(lastPos));
    grab();
    sceneUpdate();
}

void CursorItem::mouseMoveEvent(QGraphicsSceneMouseEvent* e)
{
    if (!interactive || e->buttons() == Qt::RightButton)
        return;
    lastPos = e->scenePos();
    // Outside the plot the cursor stays at its last position inside, which keeps the world
    // position within the visible area.
    if (!plotRect.contains(lastPos))
        return;
    setWorldPos(toWorld.map(lastPos));
    drag();
    sceneUpdate();
}

void CursorItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* e)
{
    if (!interactive)
        return;
    QGraphicsWidget::mouseReleaseEvent(e);
    release();
    sceneUpdate();
}

// Besides the highlight, this announces the focus, which a scan pair uses to give the keyboard to
// the cursor's slider.
void CursorItem::hoverEnterEvent(QGraphicsSceneHoverEvent*)
{
    if (!interactive)
        return;
    highlighted = true;
    emit sigFocusOn();
    update();
}

void CursorItem::hoverLeaveEvent(QGraphicsSceneHoverEvent*)
{
    if (!interactive)
        return;
    highlighted = false;
    update();
}

void CursorItem::contextMenuEvent(QGraphicsSceneContextMenuEvent* e)
{
    if (!interactive || !scene())
        return;
    // Where items overlap, only the topmost one under the pointer opens its menu.
    if (scene()->itemAt(e->scenePos(), QTransform()) != this)
        return;
    // The menu is built on first use and then kept, so the subclasses' buildMenu returns at once
    // if it exists.
    buildMenu();
    if (menu)
        menu->exec(e->screenPos());
}

// ---- FreeCross

FreeCross::FreeCross(GraphicsWindow* s, const QString& n) : CursorItem(s)
{
    name = n;
    dragShape = Qt::ArrowCursor;
    // Any name other than "A" gets the settings of the second cursor: home at 0.9, its own colour
    // and the square marker.
    const bool a = n == QLatin1String("A");
    home = a ? 0.1 : 0.9;
    color = TraceColor::colorOf(a ? 67 : 68);
    marker = markerPath(a ? GraphType::Marker::HairCrossCircle : GraphType::Marker::HairCrossSquare, 10);
    kindName = QStringLiteral("Measure Cursor");
    setToolTip(QStringLiteral("%1 (%2)").arg(kindName, name));
    // Registration has to come before the picture is loaded from the resource.
    initCursorPictures();
    const QPixmap picture(QStringLiteral(":/haircross.png"));
    // Without its picture the grab shows the plain cross.
    dragCursor = picture.isNull() ? QCursor(Qt::CrossCursor) : QCursor(picture, 8, 8);
    dragging = highlighted = false;
    setFraction(home);
    adjust();
}

// Highest slider value for the pixels of the plot: a width of 500 gives 499.
int FreeCross::plotWidth() const { return static_cast<int>(plotRect.width() - 1); }

// Takes transform and range from the window's focus trace, or from the window itself if there is
// none. Returns true if a trace brought a new basis: another trace, or the same one with a changed
// transform.
bool FreeCross::followTrace()
{
    VectorItem* item = window ? window->focus : nullptr;
    // The focus pointer is only compared with the window's own items here. One that is in neither
    // container counts as no selection before any of its members is read.
    if (item && !window->vectorMap.values().contains(item) && !window->vectList.contains(item))
        item = nullptr;
    if (item && item != target) {
        target = item;
        targetObject = item;
        labelColor = item->color;
        toScene = item->fullTransform();
        toWorld = toScene.inverted();
        range = item->ownRange;
        plotRect = window->plotRect;
        // A last mouse position of (0, 0) stands for a cursor not yet moved, which goes home on
        // the new trace; a moved one keeps its world position.
        if (lastPos == QPointF(0, 0)) {
            dragging = highlighted = false;
            setFraction(home);
        }
        emit sigNewTrace(window->traceIndex(item->index));
        return true;
    }
    if (item) {
        if (toScene == item->fullTransform())
            return false;
        toScene = item->fullTransform();
        toWorld = toScene.inverted();
        range = item->ownRange;
        plotRect = window->plotRect;
        return true;
    }
    emit sigNewText(QStringLiteral("no trace selection"));
    target = nullptr;
    targetObject = nullptr;
    if (window) {
        range = window->range;
        toScene = window->worldToScene();
        toWorld = toScene.inverted();
        plotRect = window->plotRect;
    }
    return false;
}

void FreeCross::adjust()
{
    followTrace();
    // Without a target the text is not rewritten, as that would at once replace the message
    // followTrace has just sent.
    if (target)
        updateText();
    QPointF p(x, y);
    range.clamp(p);
    x = p.x();
    y = p.y();
    updateBounds();
    // The range goes out before the value: a slider that still ends at 400 would cut a position of
    // 450.
    emit sigInitSlider(0, plotWidth());
    emit sigSyncSlider(static_cast<int>(toScene.map(QPointF(x, y)).x()));
    sceneUpdate();
}

// The text goes out before the difference, and sigNewDelta makes the pair recompute from the
// current x and y.
void FreeCross::updateText()
{
    text = (number(x, 7, xUnit) + QStringLiteral(" , ") + number(y, 7, yUnit)).simplified();
    emit sigNewText(text);
    emit sigNewDelta();
}

// While held or highlighted the cross draws lines across the plot, so the outline covers the plot;
// otherwise it is the marker's rectangle at the cursor's place.
void FreeCross::updateBounds()
{
    announce();
    if (dragging || highlighted)
        bounds = plotRect;
    else
        bounds = marker.boundingRect().translated(toScene.map(QPointF(x, y)));
    sceneUpdate();
}

void FreeCross::grab()
{
    CursorItem::grab();
    // Replaces the plain shape that the base class has just set with the picture cursor.
    setCursor(dragCursor);
    updateText();
    updateBounds();
    emit sigInitSlider(0, plotWidth());
    emit sigSyncSlider(static_cast<int>(lastPos.x()));
}

void FreeCross::drag()
{
    dragging = true;
    updateText();
    updateBounds();
    emit sigSyncSlider(static_cast<int>(lastPos.x()));
}

void FreeCross::release()
{
    CursorItem::release();
    updateText();
    updateBounds();
    emit sigSyncSlider(static_cast<int>(lastPos.x()));
}

void FreeCross::setWorldPos(const QPointF& p)
{
    x = p.x();
    y = p.y();
    updateBounds();
}

void FreeCross::reset()
{
    dragging = highlighted = false;
    setFraction(home);
    adjust();
}

// Takes a slider value as a horizontal scene position and keeps y. Values outside the plot's width
// are ignored, as are all values while a modifier key is down. It sends nothing back to the
// slider, so the two cannot chase each other.
void FreeCross::syncValue(int v)
{
    if (CursorItem::modifiers() != Qt::NoModifier)
        return;
    if (v < 0 || v > (window ? window->plotRect.width() : 0))
        return;
    const double wx = toWorld.map(QPointF(v, 0)).x();
    setWorldPos(QPointF(wx, y));
    // Release reports the last mouse position to the slider, so that position has to follow the
    // slider as well.
    lastPos.setX(v);
    updateText();
    updateBounds();
}

void FreeCross::paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*)
{
    QPen pen(color);
    // A cosmetic pen keeps its width at any zoom.
    pen.setCosmetic(true);
    p->setPen(pen);
    p->drawPath(marker.translated(toScene.map(QPointF(x, y))));
    if (highlighted) {
        p->drawLine(toScene.map(QLineF(x, range.yMin, x, range.yMax)));
        p->drawLine(toScene.map(QLineF(range.xMin, y, range.xMax, y)));
    }
}

void FreeCross::buildMenu()
{
    if (menu)
        return;
    menu = new QMenu(viewWidget());
    connect(menu->addAction(QStringLiteral("Reset Cursor")), &QAction::triggered, this, &FreeCross::reset);
    connect(menu->addAction(QStringLiteral("Reset all Cursors")), &QAction::triggered, this,
            &CursorItem::sigResetAll);
}

// ---- HairCross

HairCross::HairCross(GraphicsWindow* s, const QString& n) : CursorItem(s)
{
    name = n;
    const bool a = n == QLatin1String("A");
    home = a ? 0.1 : 0.9;
    color = TraceColor::colorOf(a ? 69 : 70);
    marker = markerPath(a ? GraphType::Marker::HairCrossCircle : GraphType::Marker::HairCrossSquare, 10);
    kindName = QStringLiteral("Scan Cursor");
    setToolTip(QStringLiteral("%1 (%2)").arg(kindName, name));
    dragging = highlighted = false;
    setFraction(home);
    snap();
}

// The target is handed out only while targetObject is set, so callers must use this instead of
// reading target directly.
VectorItem* HairCross::liveTarget() const { return targetObject ? target : nullptr; }

// Samples, transforms and range are taken in one go, since an index into the samples makes sense
// only with the scale of the same trace.
void HairCross::takeBasis(VectorItem* item)
{
    samples = item->keptPoints();
    toScene = item->fullTransform();
    toWorld = toScene.inverted();
    range = item->ownRange;
    if (window)
        plotRect = window->plotRect;
}

void HairCross::attachTrace(VectorItem* item)
{
    if (!item)
        return;
    target = item;
    targetObject = item;
    labelColor = item->color;
    takeBasis(item);
    magnifier = QImage();
    // The cursor keeps its place on the new trace if that lies in the trace's x range, and goes
    // home otherwise.
    if (!range.containsX(probe.x())) {
        dragging = highlighted = false;
        setFraction(home);
        probe = QPointF(x, y);
    }
    if (window)
        emit sigNewTrace(window->traceIndex(item->index));
}

bool HairCross::refreshTarget()
{
    VectorItem* item = window ? window->focus : nullptr;
    if (!item) {
        emit sigNewText(QStringLiteral("no trace data"));
        target = nullptr;
        targetObject = nullptr;
        if (window)
            range = window->range;
        return false;
    }
    if (item != liveTarget())
        attachTrace(item);
    else
        takeBasis(item);
    return true;
}

// Sets sample to the first point whose x is not below the cursor's x; the points have to be in
// ascending x order for that. Here x stays the requested position, sample is the reading, and
// probe is the reading limited to the visible range, where the marker is drawn.
void HairCross::snap()
{
    if (samples.empty())
        return;
    // If no point lies at or beyond x, the reading stays NaN, which the text shows, and
    // sampleIndex keeps its earlier value.
    sample = QPointF(NAN, NAN);
    const bool ctrl = CursorItem::modifiers() & Qt::ControlModifier;
    QPointF prev(0, 0);
    for (size_t i = 0; i < samples.size(); ++i) {
        const DataPoint& s = samples[i];
        if (s.x >= x) {
            if (!ctrl) {
                // With points at x = 1, 2 and 4 and the cursor at 2.5, this picks the point at 4,
                // index 2.
                sample = QPointF(s.x, s.y);
            } else {
                const double ddx = s.x - prev.x(), ddy = s.y - prev.y();
                if (ddx != 0 && ddy != 0)  // a NaN difference counts as different
                    sample = QPointF(x, prev.y() + ddy / ddx * (x - prev.x()));
                else
                    sample = QPointF(x, s.y);
            }
            sampleIndex = static_cast<int>(i);
            break;
        }
        prev = QPointF(s.x, s.y);
    }
    probe = sample;
    range.clamp(probe);
    // The text comes first because it also refreshes the magnifier, whose size updateBounds needs.
    updateText();
    updateBounds();
    // The slider of this cursor counts samples, not pixels, so its range is 0 to the last index.
    emit sigInitSlider(0, static_cast<int>(samples.size()) - 1);
    emit sigSyncSlider(sampleIndex);
}

// Puts the cursor back on the sample it had, by index, so it stays with its point when the scale
// changes. Without an index it starts at its home share of the points: 55 points and home 0.1 give
// index 5.
void HairCross::softReset()
{
    const int n = static_cast<int>(samples.size());
    if (n == 0) {
        probe.setY(range.yMin);
        return;
    }
    dragging = highlighted = false;
    setFraction(home);
    if (sampleIndex < 0)
        sampleIndex = static_cast<int>(n * home);
    // After a trace has shrunk from 200 to 50 points, an index of 180 becomes 49.
    if (sampleIndex >= n)
        sampleIndex = n - 1;
    sample = QPointF(samples[sampleIndex].x, samples[sampleIndex].y);
    setWorldPos(sample);
}

void HairCross::reset()
{
    dragging = highlighted = false;
    setFraction(home);
    snap();
}

// The final snap starts from the x of the restored sample. If several points share that x, it
// settles on the first of them.
void HairCross::adjust()
{
    if (refreshTarget())
        softReset();
    snap();
}

void HairCross::clear()
{
    // The samples go first, so that softReset takes its branch for an empty trace and reads no
    // point.
    samples.clear();
    target = nullptr;
    targetObject = nullptr;
    toScene.reset();
    toWorld.reset();
    softReset();
    updateText();
    updateBounds();
    emit sigSyncSlider(sampleIndex);
}

// Chooses the point by index without a search and moves x onto it, so that a later snap starts
// from there. An index outside the samples is ignored.
void HairCross::syncValue(int i)
{
    if (i < 0 || i >= static_cast<int>(samples.size()))
        return;
    sampleIndex = i;
    sample = QPointF(samples[i].x, samples[i].y);
    setWorldPos(sample);
    probe = sample;
    range.clamp(probe);
    updateText();
    updateBounds();
}

void HairCross::newTarget(int i)
{
    VectorItem* item = window ? window->traceItem(i) : nullptr;
    if (!item || item == liveTarget())
        return;
    attachTrace(item);
    snap();
    sceneUpdate();
}

void HairCross::newIdent(const QString& s)
{
    ident = s;
    if (VectorItem* t = liveTarget())
        t->setToolTip(s);
}

// Without a trace to follow, the window's focus trace is tried; if there is none either, the
// cursor is not grabbed.
void HairCross::grab()
{
    if (!liveTarget() && !refreshTarget())
        return;
    CursorItem::grab();
    // The drag inside the base call snaps before dragging is set, so its outline is still the
    // small one. This second snap widens it to the plot.
    snap();
}

void HairCross::drag()
{
    snap();
    dragging = true;
}

void HairCross::release()
{
    CursorItem::release();
    snap();
}

// The x part is one wider than the y part, 8 against 7, or 11 against 10 with Ctrl. The tool tip
// changes only for a finite reading, so it never names a point for a NaN.
void HairCross::updateText()
{
    const bool ctrl = CursorItem::modifiers() & Qt::ControlModifier;
    const int w = ctrl ? 10 : 7;
    const QString yPart = number(sample.y(), w, yUnit);
    const QString xPart = number(sample.x(), w + 1, xUnit);
    if (std::isfinite(sample.x()))
        setToolTip(QStringLiteral("%1 (%2) @ pnt %3").arg(kindName, name).arg(sampleIndex));
    // The wider parts with Ctrl held are joined as usual rather than left out.
    text = (xPart + QStringLiteral(" , ") + yPart).simplified();
    emit sigNewText(text);
    emit sigNewDelta();
    updateMagnifier();
}

void HairCross::updateBounds()
{
    announce();
    const QPointF c = toScene.map(probe);
    if (dragging)
        bounds = plotRect;
    else
        bounds = marker.boundingRect().translated(c);
    // With Alt held the enlarged image replaces the marker, so the outline is the image's: at a
    // factor of 3, its 50 x 50 pixels would cover 150 x 150.
    if (!magnifier.isNull() && (CursorItem::modifiers() & Qt::AltModifier)) {
        const QSizeF s(std::round(magnifier.width() * double(magnification)),
                       std::round(magnifier.height() * double(magnification)));
        bounds = QRectF(c - QPointF(s.width() / 2, s.height() / 2), s);
    }
    sceneUpdate();
}

// Draws the 50 x 50 pixels around the reading as a lens, only while Alt is held and a view exists.
void HairCross::updateMagnifier()
{
    if (!(CursorItem::modifiers() & Qt::AltModifier) || !viewWidget())
        return;
    const QPointF c = toScene.map(sample);
    const QRectF q(std::round(c.x() - 25), std::round(c.y() - 25), 50, 50);
    // The image is created once and refilled afterwards; attachTrace discards it when the trace
    // changes.
    if (magnifier.isNull())
        magnifier = QImage(50, 50, QImage::Format_RGB32);
    magnifier.fill(TraceColor::colorOf(62));
    QPainter p(&magnifier);
    p.setRenderHint(QPainter::Antialiasing, true);
    QRadialGradient g(QPointF(25, 25), 25, QPointF(15, 15));
    g.setColorAt(0, QColor(255, 255, 255, 191));
    g.setColorAt(0.2, QColor(255, 255, 127, 191));
    g.setColorAt(0.9, QColor(150, 150, 200, 63));
    g.setColorAt(0.95, QColor(0, 0, 0, 127));
    g.setColorAt(1, QColor(0, 0, 0, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(QRectF(0, 0, 50, 50));
    // The lens area is mapped back to world units, so only the part of the trace within its x span
    // is turned into a path.
    const QRectF world = toWorld.mapRect(q);
    QPainterPath path = toScene.map(windowPath(samples, world.left(), world.width()));
    // Shifts the path so that the reading falls on pixel (24, 24), where the tiny cross and the
    // red dot are drawn too.
    path.translate(24 - c.x(), 24 - c.y());
    if (CursorItem::modifiers() & Qt::ShiftModifier) {
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    }
    QPen pen(liveTarget() ? liveTarget()->color : QColor(Qt::black), 1);
    pen.setCosmetic(true);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QPainterPath clip;
    // The clip is inset by 2 pixels, which keeps the trace off the lens's rim; it is lifted again
    // for the cross.
    clip.addEllipse(QRectF(2, 2, 46, 46));
    p.setClipPath(clip);
    p.drawPath(path);
    p.setClipping(false);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    QColor half = color;
    half.setAlphaF(0.5);
    p.setPen(QPen(half, 0));
    p.drawPath(markerPath(GraphType::Marker::HairCrossTiny, 6).translated(24, 24));
    // The painter has to finish before the image's pixel is written directly.
    p.end();
    magnifier.setPixel(24, 24, qRgb(255, 0, 0));
}

// Save and restore keep the pen and the clip from affecting items painted later.
void HairCross::paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*)
{
    p->save();
    QPen pen(color);
    pen.setCosmetic(true);
    p->setPen(pen);
    const QPointF c = toScene.map(probe);
    if (!magnifier.isNull() && (CursorItem::modifiers() & Qt::AltModifier)) {
        const QSizeF s(magnifier.width() * double(magnification), magnifier.height() * double(magnification));
        const QRectF r(c - QPointF(s.width() / 2, s.height() / 2), s);
        p->setClipRect(r);
        p->drawImage(r, magnifier);
    } else {
        p->drawPath(marker.translated(c));
    }
    p->restore();
}

void HairCross::buildMenu()
{
    if (menu)
        return;
    menu = new QMenu(viewWidget());
    connect(menu->addAction(QStringLiteral("Reset Cursor ") + name), &QAction::triggered, this, &HairCross::reset);
    connect(menu->addAction(QStringLiteral("Reset all Cursors")), &QAction::triggered, this,
            &CursorItem::sigResetAll);
}

// ---- XBounds

XBounds::AskNumber XBounds::askNumber = [](QWidget* parent, const QString& title, const QString& label, double value,
                                           double lo, double hi, int decimals, bool* ok) {
    return QInputDialog::getDouble(parent, title, label, value, lo, hi, decimals, ok);
};

std::function<void()> XBounds::beep = [] { Alert::Instance()->beep(); };

XBounds::XBounds(GraphicsWindow* s, double f, const QString& n) : CursorItem(s)
{
    // The fraction is stored first, while the window's scale is not yet known; the second
    // setFraction below then places the line with the real transform and range.
    home = f;
    dragging = highlighted = false;
    setFraction(f);
    name = n;
    if (window) {
        toScene = window->worldToScene();
        range = window->range;
        plotRect = window->plotRect;
        toWorld = toScene.inverted();
    }
    setFraction(fraction);
    updateText();
    sceneUpdate();
    const bool left = isLeft();
    kindName = left ? QStringLiteral("Left Cursor") : QStringLiteral("Right Cursor");
    color = TraceColor::colorOf(left ? 65 : 66);
    setToolTip(QStringLiteral("%1 (%2)").arg(kindName, name));
}

// Decided by the home position, not the present one, so the left cursor keeps its role and label
// side even when dragged past the centre.
bool XBounds::isLeft() const
{
    const double centre = range.isValid() ? range.xMin + range.xSpan / 2 : 0;
    return xOfFraction(home) < centre;
}

// The fraction counts in offset and scale, which may differ from the visible range. With offset 0,
// scale 10 and a visible range from 0 to 5, a fraction of 0.25 puts x at 2.5, halfway across the
// view, so c is 0.5.
void XBounds::setFraction(double f)
{
    x = offset + f * scale;
    const double c = (offset - range.xMin + f * scale) / range.xSpan;
    y = yOfFraction(c);
    fraction = f;
    placeLine(x);
}

// The inverse of setFraction: with offset 0 and scale 10, x = 2.5 gives the fraction 0.25.
void XBounds::setWorldPos(const QPointF& p)
{
    x = p.x();
    y = p.y();
    const double px = range.xMin + ((p.x() - range.xMin) / range.xSpan) * range.xSpan;
    fraction = (px - offset) / scale;
    placeLine(p.x());
}

// A line beyond the plot is drawn 2 units inside the nearer edge, so it can still be seen and
// grabbed after zooming: in a plot from 0 to 500, a line at 620 appears at 498. Only the drawing
// moves; x and fraction keep their values.
void XBounds::placeLine(double wx)
{
    line = toScene.map(QLineF(wx, range.yMax, wx, range.yMin));
    if (line.x1() < plotRect.left())
        line = QLineF(plotRect.left() + 2, plotRect.top(), plotRect.left() + 2, plotRect.bottom());
    else if (line.x1() > plotRect.right())
        line = QLineF(plotRect.right() - 2, plotRect.top(), plotRect.right() - 2, plotRect.bottom());
    updateBounds();
}

void XBounds::updateBounds()
{
    announce();
    // Five units on each side make the thin line easy to catch; the label belongs to the outline
    // only during a drag.
    QRectF r = QRectF(line.p1(), line.p2()).normalized().adjusted(-5, 0, 5, 0);
    if (dragging)
        r = r.united(labelRect);
    bounds = r;
    sceneUpdate();
}

// Only the fraction is carried over to the new scale; x and the line are computed from it again.
void XBounds::adjust()
{
    if (window)
        syncScene();
    setFraction(fraction);
    updateText();
    sceneUpdate();
}

void XBounds::reset()
{
    dragging = highlighted = false;
    setFraction(home);
    adjust();
}

void XBounds::grab()
{
    CursorItem::grab();
    updateText();
}

void XBounds::drag()
{
    dragging = true;
    updateText();
}

// The new value is announced here and not during the drag, so receivers react once, when the
// cursor is let go.
void XBounds::release()
{
    CursorItem::release();
    updateText();
    emit sigNewX(x);
    emit sigNewFract(fraction);
}

void XBounds::updateText()
{
    text = (name + QStringLiteral(": ") + number(x, 7, xUnit) + QStringLiteral(" = ") +
            QString::fromLatin1(Decode::fixed(fraction * 100, 0, 2)) + QStringLiteral("%"))
               .simplified();
    emit sigNewText(text);
    emit sigNewDelta();
    // The tool tip doubles as the note that copyCrs sends.
    setToolTip(QStringLiteral("%1\n%2").arg(kindName, text));
    placeLabel();
}

// Places the label beside the line at 90 % of the height, right of a left cursor and left of a
// right one, and changes sides where it would leave the plot. With the plot's right edge at 500
// and w = 80, a left cursor at 100 has its label at 108, but one at 450 has it at 370.
void XBounds::placeLabel()
{
    const bool left = isLeft();
    const QFont f = window ? window->font() : QFont();
    const QFontMetricsF fm(f);
    labelRect = fm.boundingRect(text);
    const double s = f.pointSizeF() - fm.descent();
    QPointF a = toScene.map(QPointF(x, range.yMin + 0.9 * range.ySpan));
    const int w = static_cast<int>(labelRect.width() + 8);
    if (left)
        a.setX(static_cast<int>(a.x()) > static_cast<int>(plotRect.right() - w) ? a.x() - w : a.x() + 8);
    else
        a.setX(static_cast<int>(a.x()) <= static_cast<int>(plotRect.left() + w) ? a.x() + 8 : a.x() - w);
    const double t = s + 8;
    a.setY(static_cast<int>(plotRect.bottom() - t) > a.y() ? a.y() + t : a.y() - 8);
    labelRect.moveTopLeft(a);
    // The label position is the baseline for drawText, so the background rectangle is raised by
    // the text's height above it.
    labelRect.translate(0, -s);
    labelRect.adjust(-2, 0, 2, 0);
    labelPos = a;
    updateBounds();
}

void XBounds::paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*)
{
    const QPainter::RenderHints hints = p->renderHints();
    QPen pen(color, dragging ? 1 : 2);
    p->setPen(pen);
    // Without antialiasing the vertical line stays sharp; the former hints return before the text
    // is drawn.
    p->setRenderHint(QPainter::Antialiasing, false);
    p->drawLine(line);
    p->setRenderHints(hints);
    if (dragging || highlighted) {
        p->fillRect(labelRect, TraceColor::colorOf(window ? window->labelColorIndex : 62));
        if (window)
            p->setFont(window->font());
        p->setPen(labelColor.isValid() ? labelColor : QColor(Qt::black));
        p->drawText(labelPos, text);
    }
}

void XBounds::buildMenu()
{
    if (menu)
        return;
    menu = new QMenu(viewWidget());
    connect(menu->addAction(QStringLiteral("Info to Notebook")), &QAction::triggered, this, &XBounds::copyCrs);
    connect(menu->addAction(QStringLiteral("Set Value")), &QAction::triggered, this, &XBounds::inVal);
    connect(menu->addAction(QStringLiteral("Set Fraction")), &QAction::triggered, this, &XBounds::inFract);
    connect(menu->addAction(QStringLiteral("Reset this Cursor")), &QAction::triggered, this, &XBounds::reset);
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Reset all Cursors")), &QAction::triggered, this,
            &CursorItem::sigResetAll);
}

// Beeps if there is no text. The note is written only if the window's host is a CoreDialog with a
// program; otherwise nothing happens.
void XBounds::copyCrs()
{
    if (text.isEmpty()) {
        beep();
        return;
    }
    auto* dialog = window ? qobject_cast<CoreDialog*>(window->host.data()) : nullptr;
    if (dialog && dialog->program())
        CoreProgram::note(toolTip());
}

void XBounds::inVal()
{
    bool ok = false;
    const double v = askNumber(viewWidget(), QStringLiteral("Value"), QStringLiteral("Set Cursor Value [%1]:").arg(xUnit),
                               x, -DBL_MAX, DBL_MAX, 10, &ok);
    // A value outside the visible range is refused with a beep and the cursor stays put. An
    // accepted one becomes a fraction in setWorldPos, from which adjust rebuilds line and label.
    if (!range.containsX(v)) {
        beep();
        return;
    }
    if (!ok)
        return;
    setWorldPos(QPointF(v, y));
    adjust();
}

void XBounds::inFract()
{
    bool ok = false;
    const double v = askNumber(viewWidget(), QStringLiteral("Fraction"), QStringLiteral("Set Fraction [%]:"),
                               fraction * 100, 0, 100, 2, &ok);
    // The dialog works in percent: an entry of 25 becomes the fraction 0.25.
    const double f = v / 100;
    if (!range.containsX(range.xMin + f * range.xSpan)) {
        beep();
        return;
    }
    if (!ok)
        return;
    setFraction(f);
    adjust();
}
