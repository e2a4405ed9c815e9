/*
 * Runs the scene behind one view: it maps world coordinates to scene pixels, keeps a background
 * image and paints traces from a stored picture, so that a frame need add only new strokes. World
 * values pass through worldTransform onto the whole scene and then through clipTransform into the
 * plot rectangle. Several calls made off the GUI thread are handed to it by signals or queued
 * calls. With output mode 0, completeLayout() must follow construction; other modes lay themselves
 * out at once. In a paint pass, drawBackground() notes the painter's state, which drawItems() then
 * relies on.
 */
#include "graphics/GraphicsWindow.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>
#include <QtGui/QPainter>
#include <QtGui/QPicture>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStyleOptionGraphicsItem>
#include <QtWidgets/QScrollBar>
#include <cmath>
#include <cstring>
#include <vector>

#include "app/Action.h"
#include "app/LegacyGlue.h"
#include "graphics/BaseItem.h"
#include "graphics/CursorPair.h"
#include "graphics/GraphLayer.h"
#include "graphics/GridItem.h"
#include "graphics/TraceColor.h"
#include "graphics/VectorItem.h"
#include "graphics/Viewport.h"

namespace {

const char* const kZoomTip =
    "<b>Zoom Function</b><br>Press Option and use the mouse wheel to zoom in/out.";

// The tolerance is relative, one part in 10^12 of the smaller value, so zero equals nothing but
// zero.
bool fuzzyEqual(double a, double b) { return std::fabs(a - b) * 1e12 <= std::min(std::fabs(a), std::fabs(b)); }

void registerTypes()
{
    static const bool done = [] {
        qRegisterMetaType<ItemList*>("ItemList*");
        qRegisterMetaType<BaseItem*>("BaseItem*");
        qRegisterMetaType<VectorItem*>("VectorItem*");
        return true;
    }();
    (void)done;
}

}  // namespace

GraphicsWindow::GraphicsWindow(Viewport* v, int mode) : QGraphicsScene(nullptr), view(v), outputMode(mode)
{
    registerTypes();
    GraphType::registerTypes();
    host = view ? view->parentWidget() : nullptr;
    pen = QPen(TraceColor::colorOf(colorIndex), 0, Qt::SolidLine);
    backBrush = QBrush(TraceColor::colorOf(backIndex));
    // Mode 0 only follows the view's size here and leaves layoutPending set, so that
    // completeLayout() can do the set-up later.
    if (outputMode == 0) {
        if (view)
            connect(view, &Viewport::sigResize, this, &GraphicsWindow::resize);
    } else {
        initScene();
        fitToView(true);
        growBack();
        layoutPending = 0;
    }

    // An automatic connection runs the slot directly when the signal is emitted on the scene's own
    // thread and queues it otherwise. This is what lets growBack(), update() and resize() emit a
    // signal and return when called elsewhere.
    const auto unique = static_cast<Qt::ConnectionType>(Qt::AutoConnection | Qt::UniqueConnection);
    connect(this, &GraphicsWindow::sigAttach, this, qOverload<ItemList*, BaseItem*, BaseItem*>(&GraphicsWindow::attach),
            Qt::QueuedConnection);
    connect(this, &GraphicsWindow::sigAddPoly, this, &GraphicsWindow::addPoly, unique);
    connect(this, &GraphicsWindow::sigRemPoly, this, qOverload<int, bool>(&GraphicsWindow::remPoly), unique);
    connect(this, &GraphicsWindow::sigAddVect, this, &GraphicsWindow::addVect, unique);
    connect(this, &GraphicsWindow::sigGrowBack, this, &GraphicsWindow::growBack, unique);
    connect(this, &GraphicsWindow::sigClear, this, &GraphicsWindow::clear, unique);
    connect(this, &GraphicsWindow::sigClearData, this, &GraphicsWindow::clearData, unique);
    connect(this, &GraphicsWindow::sigClearPrim, this, &GraphicsWindow::clearPrim, unique);
    connect(this, &GraphicsWindow::sigDelete, this, &GraphicsWindow::deleteLater, Qt::QueuedConnection);
    connectGrey(true);
    connect(this, &GraphicsWindow::sigCoreUpdate, this, qOverload<>(&GraphicsWindow::update), unique);
    connect(this, &GraphicsWindow::sigCoreResize, this, &GraphicsWindow::resize, unique);
    connect(this, &GraphicsWindow::sigAddGrid, this, &GraphicsWindow::addGrid, Qt::QueuedConnection);
    connect(this, &GraphicsWindow::sigAddBounds, this, &GraphicsWindow::addBounds, Qt::QueuedConnection);
    connect(this, &GraphicsWindow::sigAddScans, this, &GraphicsWindow::addScans, Qt::QueuedConnection);
    connect(this, &GraphicsWindow::sigAddCalip, this, &GraphicsWindow::addCalip, Qt::QueuedConnection);
    connect(this, &GraphicsWindow::sigSyncCursor, this, &GraphicsWindow::updateScanner, unique);
    connect(this, &GraphicsWindow::sigSyncCursor, this, &GraphicsWindow::updateCaliper, unique);
    connect(this, &GraphicsWindow::sigGrow, this, &GraphicsWindow::updateBounds, unique);
    connect(this, &GraphicsWindow::sigSyncGrid, this, &GraphicsWindow::syncGrid, unique);
}

GraphicsWindow::~GraphicsWindow()
{
    // The scene's own destructor deselects and removes items after this one has run: the
    // selection handler must not hear it.
    disconnect(this, &QGraphicsScene::selectionChanged, this, nullptr);
    // The rubber band link is held as a connection handle, so it is cut separately from the
    // selection signal.
    disconnect(m_rubberLink);
    // The pairs take their cursors out of the scene before the scene deletes its items.
    delete bounds;
    delete scanner;
    delete caliper;
    bounds = nullptr;
    scanner = nullptr;
    caliper = nullptr;
    delete textLayer;
    delete primLayer;
    delete markerLayer;
    textLayer = primLayer = markerLayer = nullptr;
    delete menu;
    menu = nullptr;
    // Vectors still in the scene are deleted with it; those taken out are ours.
    for (VectorItem* v : vectList)
        if (v->scene() != this)
            delete v;
    for (VectorItem* v : vectorMap)
        if (v->scene() != this)
            delete v;
}

void GraphicsWindow::initScene()
{
    // Runs only while the layout is pending, so a later call cannot reset the range, pen, fonts
    // and zoom to their defaults.
    if (!layoutPending)
        return;
    // Without an index Qt keeps no search tree for the items and need not update one as they move
    // or grow; lookups scan the items instead.
    setItemIndexMethod(QGraphicsScene::NoIndex);
    clipTransform.reset();
    setStickyFocus(true);
    range = worldRange(0, 0, 1, 1);
    pen = QPen(TraceColor::colorOf(colorIndex), 0, Qt::SolidLine);
    backBrush = QBrush(TraceColor::colorOf(backIndex), Qt::NoBrush);
    markerShape = 0;
    markerSpacing = 16;
    markerSize = 5;
    markerOption = 0;
    magX = magY = 1;
    textOption = 0;
    plotFont = QFont(QStringLiteral("Helvetica"), 10);
    fontFlags = 0;
    setFont(plotFont);
    if (view) {
        view->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        view->setScene(this);
        view->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        renderHints = 3;
        view->setCacheMode(QGraphicsView::CacheNone);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        view->setInteractive(true);
        // Full updates also suit paintFromPicture(): with partial ones, the items handed to
        // drawItems() could vary with the exposed region, and the stored picture would keep being
        // dropped.
        view->setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
        view->setOptimizationFlag(QGraphicsView::DontAdjustForAntialiasing, true);
        // The items are handed to drawItems, which may paint the traces from the picture.
        view->setOptimizationFlag(QGraphicsView::IndirectPainting, true);
        view->setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
        view->setResizeAnchor(QGraphicsView::AnchorUnderMouse);
        view->setDragMode(QGraphicsView::NoDrag);
        view->setCursor(Qt::ArrowCursor);
        view->setToolTip(QString::fromLatin1(kZoomTip));
        name = view->objectName().toLatin1();
    }
    connectRubber(true);
    connect(this, &QGraphicsScene::selectionChanged, this, &GraphicsWindow::selectionFollows, Qt::UniqueConnection);
    rubberZoom = savedRubberZoom = 0;
    wheelZoom = savedWheelZoom = 1;
    buildMenu();
    // The host's window title serves as the name when the view has no object name.
    if (name.isEmpty() && host)
        name = host->windowTitle().toLatin1();
}

// The order matters: initScene() sets the range that fitToView() maps, growBack() takes its size
// from the scene area set by fitToView(), and layoutPending is cleared last because initScene()
// does nothing once it is zero.
void GraphicsWindow::completeLayout()
{
    if (!layoutPending)
        return;
    initScene();
    fitToView(true);
    growBack();
    layoutPending = 0;
}

// Takes over the view's size and returns false if it is unchanged. When forced, the plot rectangle
// becomes the whole scene; otherwise its left and top stay put and its right and bottom move with
// the scene's edges, so the margins keep their width in pixels.
bool GraphicsWindow::fitToView(bool force)
{
    QMutexLocker lock(&itemMutex);
    const QSizeF now = view ? QSizeF(view->viewport()->size()) : sceneArea.size();
    QSizeF old = sceneArea.size();
    if (old.isEmpty() && force)
        old = now;
    growTransform.reset();
    if (fuzzyEqual(now.width(), old.width()) && fuzzyEqual(now.height(), old.height()) && !force)
        return false;
    sceneArea = QRectF(QPointF(0, 0), now);
    if (force) {
        plotRect = sceneArea;
        setWorldRange(range);
    } else {
        QRectF r = plotRect;
        // Example: a plot from x = 50 to 380 in a scene 400 wide ends at 480 when the scene grows
        // to 500. Its width goes from 330 to 430, so fx is about 1.3.
        r.setRight(r.right() + now.width() - old.width());
        r.setBottom(r.bottom() + now.height() - old.height());
        double fx = 1, fy = 1;
        // A scene shrunk so far that the margins leave no room keeps the former plot rectangle and
        // a growth factor of 1.
        if (r.isEmpty())
            r = plotRect;
        else {
            fx = r.width() / plotRect.width();
            fy = r.height() / plotRect.height();
        }
        growTransform = QTransform::fromScale(fx, fy);
        const bool keep = !r.isEmpty();
        plotRect = sceneArea;
        // The range itself is unchanged; the call recomputes worldTransform for the new scene
        // area.
        setWorldRange(range);
        if (keep) {
            plotRect = r;
            clipTransform = QTransform(r.width() / sceneArea.width(), 0, 0, r.height() / sceneArea.height(),
                                       r.left(), r.top());
        }
    }
    setSceneRect(sceneArea);
    // Unlocked before the signal, so that a directly connected slot can take itemMutex itself.
    lock.unlock();
    emit sigGrow();
    return true;
}

// The y scale is negative because scene y grows downwards while world y grows upwards. With xMin
// 0, xSpan 10 and a rectangle 500 wide from 0, sx is 50 and x = 4 lands at 200. With yMin 0, ySpan
// 1 and a height of 300 from 0, y = 0.25 lands at 225. Neither span may be zero.
QTransform GraphicsWindow::mapOnto(const worldRange& r, const QRectF& rect)
{
    const double sx = rect.width() / r.xSpan;
    const double sy = -(rect.height() / r.ySpan);
    return QTransform(sx, 0, 0, sy, rect.left() - sx * r.xMin, rect.bottom() - sy * r.yMin);
}

void GraphicsWindow::setWorldRange(const worldRange& r)
{
    // A range with an unusable span is ignored and the present one stays, as mapOnto() divides by
    // both spans.
    if (!isValidSpan(r.xSpan) || !isValidSpan(r.ySpan))
        return;
    const bool xChanged = !(r.xMin == range.xMin && r.xMax == range.xMax);
    const bool changed = xChanged || !(r.yMin == range.yMin && r.yMax == range.yMax) || r.xPlot != range.xPlot ||
                         r.yPlot != range.yPlot;
    // The comparisons above must come before this assignment. r may be the member range itself, as
    // in fitToView(); then nothing counts as changed and neither signal is sent, but the transform
    // is still renewed.
    range = r;
    worldTransform.reset();
    if (range.isValid() && !sceneArea.isEmpty())
        worldTransform = mapOnto(range, sceneArea);
    if (grid && gridFollowsRange) {
        // The grid is drawn by the GUI thread; a range set by the core reaches it there.
        if (onGuiThread()) {
            grid->newRange();
        } else {
            // The grid is the context of the queued call, so Qt drops the call if the grid is
            // deleted before it is served.
            GridItem* g = grid;
            QMetaObject::invokeMethod(g, [g] { g->newRange(); }, Qt::QueuedConnection);
        }
    }
    // sigXChanged tells of new x limits alone; sigRChanged also covers the y limits and a change
    // of plot type on either axis.
    if (xChanged)
        emit sigXChanged();
    if (changed)
        emit sigRChanged();
}

void GraphicsWindow::getWorldRange(double& xMin, double& yMin, double& xMax, double& yMax) const
{
    xMin = range.xMin;
    yMin = range.yMin;
    xMax = range.xMax;
    yMax = range.yMax;
}

QTransform GraphicsWindow::rangeTransform(const worldRange& r, bool useScene) const
{
    // Maps onto the whole scene or onto the plot rectangle, without touching the window's own
    // range. An invalid range or an empty rectangle gives the identity.
    const QRectF& rect = useScene ? sceneArea : plotRect;
    if (!r.isValid() || rect.isEmpty())
        return QTransform();
    return mapOnto(r, rect);
}

void GraphicsWindow::setClipRect(const QRectF& rect, bool quiet)
{
    if (rect.isEmpty() || sceneArea.isEmpty())
        return;
    plotRect = rect;
    // Squeezes the scene area, which starts at (0, 0), into the rectangle. For a scene of 400 by
    // 300 and a rectangle of 300 by 240 at (50, 20), the scales are 0.75 and 0.8, so scene x = 400
    // goes to 350.
    clipTransform = QTransform(rect.width() / sceneArea.width(), 0, 0, rect.height() / sceneArea.height(), rect.left(),
                               rect.top());
    if (!quiet)
        emit sigClip(plotRect);
}

QTransform GraphicsWindow::worldToScene() const
{
    // Qt applies the left factor first: world to scene, then scene to plot rectangle. Swapping
    // them would scale and shift world values before they are mapped.
    return clipTransform.isIdentity() ? worldTransform : worldTransform * clipTransform;
}

void GraphicsWindow::resolution(double& dx, double& dy) const
{
    const QTransform t = worldToScene();
    // World units per scene unit: a scale of 50 gives 0.02. The diagonal terms suffice because
    // both transforms are built from scales and shifts; the absolute value removes the sign of the
    // flipped y axis.
    dx = 1.0 / std::fabs(t.m11());
    dy = 1.0 / std::fabs(t.m22());
}

QTransform GraphicsWindow::viewportTransform() const { return view ? view->viewportTransform() : QTransform(); }

bool GraphicsWindow::isShown() const { return view && host && view->isVisible() && host->isVisible(); }

void GraphicsWindow::setViewVisible(bool visible)
{
    if (view)
        view->setVisible(visible);
}

// ---- background picture

void GraphicsWindow::growBack()
{
    if (!onGuiThread()) {
        emit sigGrowBack();
        return;
    }
    {
        QMutexLocker lock(&itemMutex);
        // An image that already has the right size is kept with its contents; a new one holds
        // undefined pixels until clearBackground() fills it. An empty scene gives a null image,
        // which the painting code treats as no background.
        const QSize size = sceneArea.size().toSize();
        if (!background.isNull() && background.size() == size)
            return;
        background = size.isEmpty() ? QImage() : QImage(size, QImage::Format_ARGB32_Premultiplied);
    }
    clearBackground();
}

void GraphicsWindow::clearBackground()
{
    // The picture is painted by the GUI thread; the core's clears reach it there.
    if (!onGuiThread()) {
        QMetaObject::invokeMethod(this, [this] { clearBackground(); }, Qt::QueuedConnection);
        return;
    }
    if (background.isNull())
        return;
    background.fill(TraceColor::colorOf(backIndex));
    update();
}

void GraphicsWindow::fillBackground(const QColor& c)
{
    // Unlike clearBackground(), this requests no repaint, so the colour shows when the view is
    // next painted.
    if (!background.isNull() && c.isValid())
        background.fill(c);
}

void GraphicsWindow::drawBackground(QPainter* painter, const QRectF& rect)
{
    // Every pass begins here: remember whether it paints the screen, and the painter's
    // state, which a picture of it must begin with.
    m_backStart = passStart(painter);
    m_backStart.screen = view && painter->device() == view->viewport();
    paintBackground(painter, rect);
}

void GraphicsWindow::paintBackground(QPainter* painter, const QRectF& rect)
{
    const bool white = TraceColor::colorOf(backIndex) == QColor(Qt::white);
    // Output modes other than 0 use the image only if the background colour is white; with another
    // colour, or without an image, the area is filled with plain white.
    if (!background.isNull() && (outputMode == 0 || white)) {
        painter->drawImage(sceneArea, background, QRectF(background.rect()));
        if (view)
            view->paintIndex(painter);
        return;
    }
    painter->fillRect(rect, Qt::white);
}

GraphicsWindow::PassStart GraphicsWindow::passStart(QPainter* painter)
{
    PassStart s;
    s.view = painter->worldTransform();
    s.pen = painter->pen();
    s.brush = painter->brush();
    s.font = painter->font();
    s.hints = painter->renderHints();
    return s;
}

void GraphicsWindow::beginLike(QPainter& p, const PassStart& s)
{
    // setRenderHints() with true only adds hints, so those already set are switched off first.
    p.setRenderHints(p.renderHints(), false);
    p.setRenderHints(s.hints, true);
    p.setPen(s.pen);
    p.setBrush(s.brush);
    p.setFont(s.font);
    p.setWorldTransform(s.view);
}

void GraphicsWindow::drawItems(QPainter* painter, int numItems, QGraphicsItem* items[],
                               const QStyleOptionGraphicsItem options[], QWidget* widget)
{
    // paintFromPicture() returns false before it has drawn anything with this painter, so the
    // ordinary path can still paint the complete list.
    if (!paintFromPicture(painter, numItems, items, options, widget))
        QGraphicsScene::drawItems(painter, numItems, items, options, widget);
}

// Keeps the finished strokes of the traces in m_picture, together with the background and the
// items below them. If nothing else has changed, new strokes are painted in a narrow strip and
// copied in; otherwise the picture is painted afresh. The open columns are laid over it on the
// screen, and the items above the traces follow in the normal way.
bool GraphicsWindow::paintFromPicture(QPainter* painter, int numItems, QGraphicsItem* items[],
                                      const QStyleOptionGraphicsItem options[], QWidget* widget)
{
    const bool screen = m_backStart.screen && view && widget == view->viewport() && painter->device() == widget;
    // The mark serves one pass: a drawItems() call without a drawBackground() before it is not
    // taken for a screen pass.
    m_backStart.screen = false;
    if (!screen)
        return false;  // a copy, a print or another paint device: painted whole, the picture kept
    // Forgets the picture, so that the next frame able to use one paints it whole.
    auto drop = [this] {
        m_pictured.clear();
        m_picture = QImage();
        return false;
    };
    if (outputMode != 0 || background.isNull())
        return drop();
    // The traces must follow one another in the painting order: what lies between two of
    // them could not be painted between their strokes. Hidden items paint nothing.
    int first = -1, last = -1;
    for (int i = 0; i < numItems; ++i)
        if (items[i]->isVisible() && dynamic_cast<VectorItem*>(items[i])) {
            if (first < 0)
                first = i;
            last = i;
        }
    if (first < 0)
        return drop();
    std::vector<VectorItem*> vectors;
    for (int i = first; i <= last; ++i) {
        if (!items[i]->isVisible())
            continue;
        auto* v = dynamic_cast<VectorItem*>(items[i]);
        // Another visible item between the traces, or a trace that is not fully opaque, rules the
        // picture out, since paintLine() is given no opacity.
        if (!v || v->effectiveOpacity() != 1)
            return drop();
        vectors.push_back(v);
    }
    const int traces = int(vectors.size());
    std::vector<VectorItem::FrameStrokes> strokes(static_cast<size_t>(traces));
    std::vector<char> taken(static_cast<size_t>(traces), 0);
    // The entry is valid only if the same vector still stands at the same place in the order;
    // otherwise the picture must be painted whole.
    auto pictured = [&](int j) -> const PicturedTrace* {
        return j < m_pictured.size() && m_pictured[j].vector == vectors[size_t(j)] ? &m_pictured[j] : nullptr;
    };
    for (int j = 0; j < traces; ++j) {
        const PicturedTrace* t = pictured(j);
        // Asks for the strokes beyond those already painted, without waiting. A trace that is busy
        // stays untaken, and the picture's older strokes stand in for it in this frame.
        taken[size_t(j)] = vectors[size_t(j)]->takeStrokes(strokes[size_t(j)], t ? t->painted : 0, 0);
        if (taken[size_t(j)] && !(strokes[size_t(j)].plain && strokes[size_t(j)].rising))
            return drop();
    }
    // Taken after the background was painted, so it can differ from m_backStart; the picture's
    // painter has to go through both states in the same order.
    const PassStart items0 = passStart(painter);
    const QTransform& viewT = items0.view;
    QWidget* port = view->viewport();
    const qreal ratio = port->devicePixelRatioF();
    const QSize size(qRound(port->width() * ratio), qRound(port->height() * ratio));
    if (size.isEmpty())
        return drop();

    // What lies below the traces, recorded: the picture holds it painted.
    QPicture below;
    QByteArray belowBytes;
    {
        QPainter rec(&below);
        beginLike(rec, m_backStart);
        view->paintIndex(&rec);
        beginLike(rec, items0);
        if (first > 0)
            QGraphicsScene::drawItems(&rec, first, items, options, widget);
        rec.end();
        // The recorded commands are compared byte by byte with those of the last picture, which
        // reveals a change in what lies below the traces without any notice from the items.
        belowBytes = QByteArray(below.data(), int(below.size()));
    }

    // Any difference in size, pixel ratio, background image, scene area, view transform or
    // recorded items makes the stored pixels unusable. QImage's cache key changes when the image
    // is altered, so a refilled background is noticed too.
    bool whole = m_pictured.size() != traces || m_picture.size() != size || m_picture.devicePixelRatioF() != ratio ||
                 m_pictureBack != background.cacheKey() || m_pictureArea != sceneArea || m_pictureView != viewT ||
                 m_pictureBelow != belowBytes || m_backStart.view != viewT;
    std::vector<QTransform> device(static_cast<size_t>(traces));
    for (int j = 0; j < traces; ++j) {
        // The device transforms are needed in both cases, so the loop goes on filling them after
        // whole has become true.
        device[size_t(j)] = vectors[size_t(j)]->deviceTransform(viewT);
        if (whole)
            continue;
        const PicturedTrace* t = pictured(j);
        const VectorItem::FrameStrokes& s = strokes[size_t(j)];
        if (!t)
            whole = true;
        else if (taken[size_t(j)])
            whole = t->generation != s.generation || t->pen != s.pen || t->device != device[size_t(j)] ||
                    t->clip != s.clip || t->drawn != (s.count > 0) || s.count < t->painted;
    }

    // The background and the items below the traces, as the whole scene paints them.
    auto paintBelowTraces = [&](QPainter& p) {
        beginLike(p, m_backStart);
        paintBackground(&p, sceneRect());
        beginLike(p, items0);
        if (first > 0)
            QGraphicsScene::drawItems(&p, first, items, options, widget);
    };
    if (whole) {
        // Painted whole: every trace's line from its start.
        for (int j = 0; j < traces; ++j) {
            // The first request may have returned just the strokes after the painted ones. A whole
            // picture needs them from 0, so such a trace is asked again, this time with a wait.
            VectorItem::FrameStrokes& s = strokes[size_t(j)];
            // An append holds the lock for microseconds; a build may hold it longer.
            if (!taken[size_t(j)] || s.from > 0)
                taken[size_t(j)] = vectors[size_t(j)]->takeStrokes(s, 0, 20);
            if (!taken[size_t(j)])
                return drop();  // a trace being rebuilt: this frame is painted as it comes
            if (!s.plain)
                return drop();
        }
        m_pictured.clear();
        m_picture = QImage(size, QImage::Format_ARGB32_Premultiplied);
        m_picture.setDevicePixelRatio(ratio);
        m_picture.fill(Qt::transparent);
        QPainter p(&m_picture);
        paintBelowTraces(p);
        for (int j = 0; j < traces; ++j) {
            const VectorItem::FrameStrokes& s = strokes[size_t(j)];
            p.save();
            p.setWorldTransform(device[size_t(j)]);
            VectorItem::paintLine(&p, s.line, QPainterPath(), s.pen, s.clip);
            p.restore();
            m_pictured.append(PicturedTrace{vectors[size_t(j)], s.generation, s.count, s.pen,
                                            device[size_t(j)], s.clip, s.count > 0});
        }
        m_pictureBack = background.cacheKey();
        m_pictureArea = sceneArea;
        m_pictureView = viewT;
        m_pictureBelow = belowBytes;
    }

    // The strips of the picture that change: where this frame's new strokes fall, and where
    // the open columns stand (painted on the screen only), each with room for antialiased
    // edges, in the picture's pixels.
    auto pixels = [&](const QRectF& r, int& left, int& right) {
        // Example at ratio 2: a rectangle from x = 100.4 to 110.2 covers pixels 200.8 to 220.4,
        // giving left 197 and right 225. The result is clamped to the picture; false means there
        // is nothing to paint.
        left = std::max(0, int(std::floor(r.left() * ratio)) - 3);
        right = std::min(size.width(), int(std::ceil(r.right() * ratio)) + 4);
        return !r.isNull() && left < right;
    };
    QRectF added, open;
    for (int j = 0; j < traces; ++j) {
        const VectorItem::FrameStrokes& s = strokes[size_t(j)];
        if (!taken[size_t(j)])
            continue;
        // A picture just painted whole already holds these strokes, so nothing is added then.
        if (!whole && s.count > m_pictured[j].painted)
            added |= device[size_t(j)].mapRect(s.line.controlPointRect());
        if (!s.tail.isEmpty())
            open |= device[size_t(j)].mapRect(s.tail.controlPointRect());
    }
    int addedLeft = 0, addedRight = 0, openLeft = 0, openRight = 0;
    const bool adds = pixels(added, addedLeft, addedRight), opens = pixels(open, openLeft, openRight);
    std::vector<VectorItem::FrameStrokes> inStrip(static_cast<size_t>(traces));
    if (adds || opens) {
        // Every trace's strokes from the last element left of the strips on, up to what this
        // frame took of it (a busy one: up to what the picture holds).
        const int from = std::min(adds ? addedLeft : size.width(), opens ? openLeft : size.width());
        for (int j = 0; j < traces; ++j) {
            const QTransform& d = device[size_t(j)];
            // The strip's left edge can be turned back into an x of the item only if the transform
            // merely scales and shifts, with x growing to the right.
            if (d.type() > QTransform::TxScale || !(d.m11() > 0))
                return drop();
            // Inverts the device transform with two units to spare: from = 197 at ratio 2 gives
            // 98.5 - 2 = 96.5, and with dx = 50 and m11 = 2 the item's x is 23.25.
            const double x = (from / ratio - 2 - d.dx()) / d.m11();
            const int upTo = taken[size_t(j)] ? strokes[size_t(j)].count : m_pictured[j].painted;
            if (!vectors[size_t(j)]
                     ->takeStrokesFrom(inStrip[size_t(j)], x, upTo, m_pictured[j].generation, 20))
                return drop();
        }
        if (m_pictureScratch.size() != size || m_pictureScratch.devicePixelRatioF() != ratio) {
            m_pictureScratch = QImage(size, QImage::Format_ARGB32_Premultiplied);
            m_pictureScratch.setDevicePixelRatio(ratio);
        }
    }
    // Paints the strip [left, right) of the scratch image as the whole picture is painted
    // there, with the open columns or without; what the items paint outside it is not used.
    auto paintStrip = [&](int left, int right, bool tails) {
        const QRectF strip(left / ratio, 0, (right - left) / ratio, size.height() / ratio);
        QPainter p(&m_pictureScratch);
        // Source mode replaces the pixels; filling with transparent in the normal mode would leave
        // the previous strip in place.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(strip, Qt::transparent);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setClipRect(strip);
        paintBelowTraces(p);
        for (int j = 0; j < traces; ++j) {
            p.save();
            p.setWorldTransform(device[size_t(j)]);
            VectorItem::paintLine(&p, inStrip[size_t(j)].line,
                                  tails && taken[size_t(j)] ? strokes[size_t(j)].tail : QPainterPath(), m_pictured[j].pen,
                                  m_pictured[j].clip);
            p.restore();
        }
    };
    if (adds) {
        paintStrip(addedLeft, addedRight, false);
        // The format has four bytes per pixel. A strip from 197 to 225 is 28 pixels, so 112 bytes
        // per row are copied, starting at byte 788.
        const size_t bytes = size_t(addedRight - addedLeft) * 4;
        for (int y = 0; y < size.height(); ++y)
            std::memcpy(m_picture.scanLine(y) + size_t(addedLeft) * 4,
                        m_pictureScratch.constScanLine(y) + size_t(addedLeft) * 4, bytes);
    }
    // The count moves on only after the strokes are in the picture; the next frame asks for
    // strokes from here.
    for (int j = 0; j < traces; ++j)
        if (taken[size_t(j)])
            m_pictured[j].painted = std::max(m_pictured[j].painted, strokes[size_t(j)].count);
    // This reuses the scratch image, so it must come after the added strip has been copied. Its
    // open columns never enter m_picture, as they may look different in the next frame.
    if (opens)
        paintStrip(openLeft, openRight, true);

    painter->save();
    // The picture was painted with the view transform already applied; without the reset it would
    // be applied twice.
    painter->resetTransform();
    painter->drawImage(QPointF(0, 0), m_picture);
    // The target is in logical units and the source in pixels of the scratch image, hence the
    // division by the ratio on one side only.
    if (opens)
        painter->drawImage(QRectF(openLeft / ratio, 0, (openRight - openLeft) / ratio, size.height() / ratio),
                           m_pictureScratch, QRectF(openLeft, 0, openRight - openLeft, size.height()));
    painter->restore();
    if (last + 1 < numItems)
        QGraphicsScene::drawItems(painter, numItems - last - 1, items + last + 1, options + last + 1, widget);
    return true;
}

// ---- repaint and lifetime

void GraphicsWindow::update()
{
    if (!onGuiThread()) {
        // One pending update paints every change made before it is served.
        if (!m_coreUpdatePosted.load() && !m_coreUpdatePosted.exchange(true))
            emit sigCoreUpdate();
        return;
    }
    // Cleared before the paint, which the viewport merely schedules here, so that a later change
    // from the core posts an update of its own.
    m_coreUpdatePosted = false;
    if (view)
        view->viewport()->update();
}

GraphicsWindow* GraphicsWindow::coreMakeOnView(QWidget* viewport)
{
    auto* view = qobject_cast<Viewport*>(viewport);
    // A widget that is not a Viewport yields a null scene.
    if (!view)
        return nullptr;
    auto* w = new GraphicsWindow(view, 0);
    // The scene lives as long as the view that shows it.
    w->setParent(view);
    w->completeLayout();
    return w;
}

bool GraphicsWindow::coreIsShown(GraphicsWindow* w) { return w && w->isShown(); }

void GraphicsWindow::coreUpdate(GraphicsWindow* w)
{
    if (w)
        w->update();
}

QWidget* GraphicsWindow::viewWidgetOf(GraphicsWindow* w) { return w ? w->view : nullptr; }

void GraphicsWindow::installGlueEntries()
{
    LegacyGlue::GraphicsHooks hooks;
    hooks.make = &GraphicsWindow::coreMakeOnView;
    hooks.isShown = &GraphicsWindow::coreIsShown;
    hooks.update = &GraphicsWindow::coreUpdate;
    LegacyGlue::setGraphicsHooks(hooks);
    // Without it an Action bound to a scene drops its view, and a window that looks for its
    // view through the Action after the glue made the scene finds none.
    Action::setGraphicsViewOf(&GraphicsWindow::viewWidgetOf);
}

void GraphicsWindow::repaint()
{
    // Paints at once instead of scheduling, and does not hand the call over as update() does, so
    // it must be called on the GUI thread.
    if (view)
        view->viewport()->repaint();
}

void GraphicsWindow::deleteLater()
{
    if (!onGuiThread()) {
        emit sigDelete();
        return;
    }
    QObject::deleteLater();
}

void GraphicsWindow::resize()
{
    if (!onGuiThread()) {
        emit sigCoreResize();
        return;
    }
    // An unchanged size ends here; the image and the vectors need work only when the scene area
    // has changed.
    if (!fitToView(false))
        return;
    growBack();
    QList<VectorItem*> vectors;
    {
        QMutexLocker lock(&mapMutex);
        vectors = vectorMap.values();
    }
    {
        QMutexLocker lock(&listMutex);
        vectors += vectList;
    }
    // The vectors were copied under their mutexes and grow with neither lock held, so grow()
    // cannot block on them or hold up other users of the lists.
    for (VectorItem* v : vectors)
        v->grow();
}

void GraphicsWindow::updatePlot(GraphType::Plot plot, GraphType::Axis axis)
{
    for (const QPointer<GraphLayer>& layer : layers)
        if (layer)
            layer->newPlot(plot, axis);
}
