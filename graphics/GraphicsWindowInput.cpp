// What the user does in a plot and what leaves it: the rubber band and the Alt zoom, clicks
// in world coordinates, the focus that follows the selection, the context menu, the copy to
// the clipboard, printing and the silent mode. All of it runs on the GUI thread.
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QKeySequence>
#include <QtGui/QPainter>
#include <QtPrintSupport/QPrintDialog>
#include <QtPrintSupport/QPrinter>
#include <QtWidgets/QGraphicsSceneContextMenuEvent>
#include <QtWidgets/QGraphicsSceneMouseEvent>
#include <QtWidgets/QGraphicsSceneWheelEvent>
#include <QtWidgets/QMenu>
#include <cmath>

#include "base/ServiceHooks.h"
#include "graphics/GraphicsWindow.h"
#include "graphics/GridItem.h"
#include "graphics/VectorItem.h"
#include "graphics/Viewport.h"

namespace {

const char* const kWheelTip = "<b>Zoom Function</b><br>Press Option and use the mouse wheel to zoom in/out.";
const char* const kRubberTip = "<b>Zoom Function</b><br>Left-click and hold the mouse to drag zoom area.";

// The smallest band, in square pixels, that counts as a zoom request; and the least width
// and height of a band that is zoomed into.
constexpr double kMinBandArea = 200;
constexpr double kMinBandSide = 20;
// A step that would pass this limit is dropped, not clamped: at a magnification of 9.95 a factor
// of 1.02 would give 10.149, so zoomStep leaves the view at 9.95.
constexpr double kMaxMagnification = 10;

}  // namespace

// ---- the context menu

void GraphicsWindow::buildMenu()
{
    if (menu)
        return;
    // The view is the parent of the menu and deletes it along with itself.
    menu = new QMenu(view);
    QAction* copyAction = menu->addAction(QStringLiteral("&Copy"));
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setToolTip(QStringLiteral("Copy the window's contents to the clipboard"));
    connect(copyAction, &QAction::triggered, this, &GraphicsWindow::copy);
    QAction* printAction = menu->addAction(QStringLiteral("&Print"));
    printAction->setShortcut(QKeySequence::Print);
    printAction->setToolTip(QStringLiteral("Print the window's content"));
    connect(printAction, &QAction::triggered, this, &GraphicsWindow::print);
    QAction* unzoom = menu->addAction(QStringLiteral("Unzoom"));
    unzoom->setToolTip(QStringLiteral("Reset window's zoom status."));
    // Starts disabled because nothing is zoomed yet. The bool of sigZoomed drives setEnabled
    // below, so a zoom enables the entry and resetZoom, which emits false, disables it again.
    unzoom->setEnabled(false);
    connect(unzoom, &QAction::triggered, this, &GraphicsWindow::resetZoom);
    connect(this, &GraphicsWindow::sigZoomed, unzoom, &QAction::setEnabled);
    // Whichever of the menu and the grid is made second joins the two: here if the grid came
    // first, in addGrid if the menu did.
    if (grid)
        menu->addMenu(grid->menu());
}

void GraphicsWindow::contextMenuEvent(QGraphicsSceneContextMenuEvent* event)
{
    // The items under the pointer get the event first. The scene leaves it ignored when none of
    // them takes it, and the window's own menu opens just in that case.
    QGraphicsScene::contextMenuEvent(event);
    if (event->isAccepted() || !menu)
        return;
    event->accept();
    // popup returns at once; the chosen entry arrives later through its triggered signal.
    menu->popup(event->screenPos());
}

// ---- zoom modes

void GraphicsWindow::setRubberZoom(bool on)
{
    // The saved copy is what setSilent(false) puts back, so both must be written here.
    rubberZoom = savedRubberZoom = on ? 1 : 0;
    if (on)
        wheelZoom = 0;
    if (!view)
        return;
    view->setDragMode(on ? QGraphicsView::RubberBandDrag : QGraphicsView::NoDrag);
    view->setCursor(on ? Qt::CrossCursor : Qt::ArrowCursor);
    view->setToolTip(QString::fromLatin1(on ? kRubberTip : kWheelTip));
}

// Mode 0 switches the wheel zoom off and leaves the rubber band as it is. Mode 1 gives the wheel
// without the band, and other values give both: mode 2 sets wheelZoom to 2 and rubberZoom to 1,
// with the cross cursor and the band's tip.
void GraphicsWindow::setWheelZoom(int mode)
{
    wheelZoom = savedWheelZoom = static_cast<uint8_t>(mode);
    if (mode != 0) {
        rubberZoom = savedRubberZoom = mode != 1 ? 1 : 0;
        if (view) {
            const bool band = mode != 1;
            view->setDragMode(band ? QGraphicsView::RubberBandDrag : QGraphicsView::NoDrag);
            view->setCursor(band ? Qt::CrossCursor : Qt::ArrowCursor);
            view->setToolTip(QString::fromLatin1(band ? kRubberTip : kWheelTip));
        }
    }
    // With neither zoom active there is nothing to explain, so the tip goes. This can happen just
    // for mode 0 while the band is off too.
    if (!wheelZoom && !rubberZoom && view)
        view->setToolTip(QString());
}

void GraphicsWindow::connectRubber(bool on)
{
    // The old link is cut first, so repeated calls with true still leave a single connection and
    // rubberChanged runs once per change.
    disconnect(m_rubberLink);
    if (on && view)
        m_rubberLink = connect(view, &QGraphicsView::rubberBandChanged, this, &GraphicsWindow::rubberChanged);
}

// ---- rubber band

void GraphicsWindow::rubberChanged(QRect viewRect, QPointF from, QPointF to)
{
    // A band dragged up or to the left has a negative width or height; normalizing makes the area
    // test independent of the direction.
    const QRectF band = QRectF(from, to).normalized();
    // Written as a negated >= so that a NaN area is refused as well. A band of 10 by 19 (190) is
    // ignored, one of 10 by 20 (200) counts. Qt ends a drag by sending null values; their area is
    // 0, so they stop here and the last real band survives for mouseReleaseEvent.
    if (!(band.width() * band.height() >= kMinBandArea) || !rubberZoom)
        return;
    rubberPending = 1;
    if (viewRect.isValid())
        rubberRect = viewRect;
}

// Tells whether a band holds something worth zooming into: two neighbouring points of the same
// visible trace must lie inside it. A line that merely crosses the band between two distant points
// does not count.
bool GraphicsWindow::rubberHit(const QRectF& sceneBand) const
{
    QList<VectorItem*> vectors = vectorMap.values();
    vectors += vectList;
    for (VectorItem* v : vectors) {
        if (!v->isVisible())
            continue;
        bool ok = false;
        // The band is brought into each trace's own coordinates once, instead of mapping every
        // point to the scene. A transform without an inverse leaves nothing to compare, so that
        // trace is skipped.
        const QTransform inverse = v->fullTransform().inverted(&ok);
        if (!ok)
            continue;
        const QRectF r = inverse.mapRect(sceneBand);
        // Reset for each trace, so the last point of one and the first of the next cannot form a
        // pair.
        bool previous = false;
        const QPainterPath line = v->linePath();
        if (!line.isEmpty()) {
            for (int i = 0; i < line.elementCount(); ++i) {
                const QPainterPath::Element e = line.elementAt(i);
                if (e.isMoveTo())
                    continue;
                const bool inside = r.contains(QPointF(e.x, e.y));
                if (inside && previous)
                    return true;
                previous = inside;
            }
            // The raw points are searched just for traces whose line path is empty.
            continue;
        }
        // Held while the points are read, so a thread that takes the same mutex to refill them
        // cannot change them under the loop. Both ways out of the loop release it.
        QMutexLocker lock(&v->pathMutex);
        for (const DataPoint& p : v->points) {
            const bool inside = r.contains(QPointF(p.x, p.y));
            if (inside && previous)
                return true;
            previous = inside;
        }
    }
    return false;
}

// If worldToScene cannot be inverted, Qt returns the identity and the scene point comes back
// unchanged.
QPointF GraphicsWindow::toWorld(const QPointF& scenePos) const { return worldToScene().inverted().map(scenePos); }

void GraphicsWindow::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // The scene handles the press first, so its items have reacted and the selection may have
    // changed before sigClick goes out.
    QGraphicsScene::mousePressEvent(event);
    if (event->button() == Qt::LeftButton)
        emit sigClick(toWorld(event->scenePos()));
}

void GraphicsWindow::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    if (rubberPending) {
        // This is the band in view pixels, so the minimum side is measured on the screen whatever
        // the magnification.
        const QRectF r = rubberRect.normalized();
        const bool bigEnough = r.width() >= kMinBandSide && r.height() >= kMinBandSide;
        if (bigEnough && rubberZoom) {
            rubberPending = 0;
            // The band is drawn in the view; a wheel-zoomed view shows the scene enlarged,
            // so the band covers what it shows.
            const QRectF band = view ? view->mapToScene(r.toAlignedRect()).boundingRect() : r;
            // The factors say how much the band must grow to fill the plot: a band 200 wide in a
            // plot 800 wide gives 4. A band without width or height makes them infinite or NaN,
            // which the isfinite tests below refuse.
            const double fx = plotRect.width() / band.width();
            const double fy = plotRect.height() / band.height();
            if (rubberHit(band) && std::isfinite(fx) && std::isfinite(fy)) {
                // Must come before range and worldTransform are replaced below, as the band was
                // drawn over the old mapping.
                const QRectF w = worldToScene().inverted().mapRect(band);
                worldRange zoomed;
                zoomed.xMin = w.left();
                zoomed.xMax = w.right();
                // mapRect returns a normalized rectangle, so top() is the smaller world y even
                // where the scene's y axis points down.
                zoomed.yMin = w.top();
                zoomed.yMax = w.bottom();
                zoomed.xSpan = std::fabs(w.width());
                zoomed.ySpan = std::fabs(w.height());
                range = zoomed;
                worldTransform.reset();
                if (range.isValid() && !sceneArea.isEmpty())
                    worldTransform = mapOnto(range, sceneArea);
                // Moves the band's top left corner to the origin and stretches it to the plot's
                // size. With left 100, width 200 and fx 4, x = 100 goes to 0 and x = 300 to 800.
                growTransform = QTransform(fx, 0, 0, fy, -fx * band.left(), -fy * band.top());
                QList<VectorItem*> vectors;
                {
                    // The lock covers just the copying of the list; grow runs with the mutex free.
                    QMutexLocker lock(&mapMutex);
                    vectors = vectorMap.values();
                }
                for (VectorItem* v : vectors)
                    v->grow();
                emit sigZoomed(true);
                rubberRect = QRectF();
            }
        }
    }
    emit sigRelease(toWorld(event->scenePos()));
    QGraphicsScene::mouseReleaseEvent(event);
}

// ---- the Alt zoom

void GraphicsWindow::wheelEvent(QGraphicsSceneWheelEvent* event)
{
    // The comparison is exact, so Alt with Shift or Ctrl does not zoom. A usual notch of 120 gives
    // the factor 1.8 and one backwards gives 0.2; from 1 the steps reach 1.8, 3.24 and 5.832, and
    // the next, 10.4976, is refused.
    if (event->modifiers() == Qt::AltModifier)
        zoomStep(event->delta() / 150.0 + 1);
    QGraphicsScene::wheelEvent(event);
}

void GraphicsWindow::keyPressEvent(QKeyEvent* event)
{
    // Key events arrive accepted. Clearing the flag lets it mean "handled here" at the end, where
    // unhandled keys go on to the scene.
    event->setAccepted(false);
    if (event->modifiers() & Qt::AltModifier) {
        if (event->key() == Qt::Key_Period) {
            resetZoom();
            event->accept();
        } else if (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown) {
            // The two keys are reciprocal, so a Page Down takes back a Page Up.
            zoomStep(event->key() == Qt::Key_PageDown ? 1 / 1.02 : 1.02);
            event->accept();
        }
    }
    if (!event->isAccepted())
        QGraphicsScene::keyPressEvent(event);
}

void GraphicsWindow::zoomStep(double f)
{
    if (!wheelZoom || !std::isfinite(f))
        return;
    const double nx = f * magX;
    const double ny = f * magY;
    if (nx > kMaxMagnification || ny > kMaxMagnification)
        return;
    // A step below the natural size returns to the unzoomed view instead of shrinking the plot.
    if (nx < 1 || ny < 1) {
        resetZoom();
        return;
    }
    magX = nx;
    magY = ny;
    emit sigMagnif(nx);
    if (nx == 1 && ny == 1)
        return;
    // The view accumulates its scale, so it gets the step f and not the total held in magX and
    // magY.
    if (view)
        view->scale(f, f);
    emit sigZoomed(true);
}

void GraphicsWindow::resetZoom()
{
    emit sigZoomed(false);
    if (wheelZoom) {
        magX = magY = 1;
        emit sigMagnif(1);
    } else {
        emit sigMagnif(magX);
    }
    // Drops the accumulated scale of all steps at once.
    if (view)
        view->resetTransform();
}

// ---- focus follows the selection

void GraphicsWindow::selectionFollows()
{
    // Drawing a band selects the items it touches; that selection must not move the focus.
    if (rubberPending)
        return;
    const QList<QGraphicsItem*> chosen = selectedItems();
    if (chosen.size() != 1)
        return;
    auto* v = dynamic_cast<VectorItem*>(chosen.first());
    // A single chosen item that is no trace makes the cast null, which clears the focus without a
    // signal.
    focus = v;
    if (!v)
        return;
    emit sigNextFocus(v->index);
    emit sigSyncCursor();
    emit sigSyncGrid(v);
}

// ---- silent mode

void GraphicsWindow::setSilent(bool on)
{
    if (silent == (on ? 1 : 0))
        return;
    silent = on ? 1 : 0;
    if (on) {
        // The live flags are cleared while the saved ones stay, so leaving silent mode brings back
        // the zoom modes last set.
        rubberZoom = 0;
        wheelZoom = 0;
    } else {
        rubberZoom = savedRubberZoom;
        wheelZoom = savedWheelZoom;
    }
    if (view) {
        view->setInteractive(!on);
        view->setViewportUpdateMode(on ? QGraphicsView::NoViewportUpdate : QGraphicsView::FullViewportUpdate);
        if (!on)
            view->setRenderHints(static_cast<QPainter::RenderHints>(renderHints));
        view->setHorizontalScrollBarPolicy(on ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
        view->setVerticalScrollBarPolicy(on ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    }
    // The band is linked again just when silent mode ends and no layout is pending.
    connectRubber(!on && !layoutPending);
    QList<VectorItem*> vectors;
    {
        // The two mutexes are taken one after the other, not nested, and both are free again when
        // the vectors are told.
        QMutexLocker lock(&mapMutex);
        vectors = vectorMap.values();
    }
    {
        QMutexLocker lock(&listMutex);
        vectors += vectList;
    }
    for (VectorItem* v : vectors)
        v->setSilent(on);
}

// ---- copy and print

bool GraphicsWindow::copyImage()
{
    const QSizeF plot = view ? QSizeF(view->viewport()->size()) : sceneArea.size();
    if (plot.isEmpty()) {
        ServiceHooks::Get().writeError("Copy: the plot has no area to copy.");
        return false;
    }
    // Six times the plot, unless that passes the pixel budget: then as large as it allows.
    double scale = 6;
    const double pixels = plot.width() * plot.height() * scale * scale;
    // The scale applies to both sides, hence the root. A plot of 1000 by 500 at 6 would take 18
    // million pixels; were the budget 2 million, the scale would be sqrt(2000000 / 500000) = 2.
    if (pixels > kMaxCopyPixels)
        scale = std::sqrt(kMaxCopyPixels / (plot.width() * plot.height()));
    // Truncation keeps the image within the budget, but it can bring a very thin side to 0, which
    // leaves the image null and ends in the error below.
    const QSize size(static_cast<int>(plot.width() * scale), static_cast<int>(plot.height() * scale));
    QImage image;
    if (!size.isEmpty())
        image = QImage(size, QImage::Format_RGB32);
    if (image.isNull()) {
        ServiceHooks::Get().writeError("Copy: not enough memory for the image of the plot.");
        return false;
    }
    image.fill(Qt::white);
    // Both values are changed for this one render and put back after it, so later painting on the
    // screen sees the old ones.
    const int oldMode = outputMode;
    const double oldScale = copyScale;
    outputMode = 3;
    copyScale = scale;
    {
        // The block ends the painter before the image goes to the clipboard.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        if (view)
            view->render(&painter, QRectF(image.rect()), view->viewport()->rect(), Qt::KeepAspectRatio);
        else
            render(&painter, QRectF(image.rect()), sceneArea, Qt::KeepAspectRatio);
    }
    outputMode = oldMode;
    copyScale = oldScale;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        ServiceHooks::Get().writeError("Copy: no clipboard.");
        return false;
    }
    clipboard->setImage(image);
    return true;
}

// Gives the menu a slot without a result; copyImage has already reported a failure itself.
void GraphicsWindow::copy() { copyImage(); }

void GraphicsWindow::print()
{
    const int oldMode = outputMode;
    outputMode = 1;
    printer = new QPrinter(QPrinter::HighResolution);
    printer->setPageOrientation(QPageLayout::Landscape);
    printDialog = new QPrintDialog(printer, host);
    printDialog->setOptions(QAbstractPrintDialog::PrintShowPageSize | QAbstractPrintDialog::PrintPageRange |
                            QAbstractPrintDialog::PrintCollateCopies);
    printDialog->setWindowTitle(tr("Print Dialog"));
    connect(printDialog, &QDialog::rejected, this, &GraphicsWindow::printEscape);
    connect(printDialog, &QDialog::accepted, this, &GraphicsWindow::printFinish);
    // exec runs its own event loop, so printFinish is called from inside it while printer still
    // exists. That is why both objects are deleted just after it returns, the dialog before the
    // printer it refers to.
    printDialog->exec();
    delete printDialog;
    printDialog = nullptr;
    delete printer;
    printer = nullptr;
    outputMode = oldMode;
}

void GraphicsWindow::printFinish()
{
    // print sets the pointer back to null when it is done, so outside a running print there is
    // nothing to do.
    if (!printer)
        return;
    QPainter painter;
    if (!painter.begin(printer)) {
        ServiceHooks::Get().writeError("Print: the printer could not be opened.");
        return;
    }
    const QRectF source = view ? QRectF(view->viewport()->rect()) : sceneArea;
    QRectF target = printer->pageLayout().paintRectPixels(printer->resolution());
    // The painter's origin already lies at the corner of the printable area; keeping the margin
    // offset would shift the picture by the margins twice.
    target.moveTo(0, 0);
    // An empty source would divide by zero; the scales then keep their former values.
    if (source.width() > 0 && source.height() > 0) {
        printScaleX = target.width() / source.width();
        printScaleY = target.height() / source.height();
    }
    // The picture is stretched to fill the page, so the two directions can have different scales:
    // a source of 1000 by 500 on 6000 by 4000 gives 6 and 8. The copy to the clipboard keeps the
    // proportions instead.
    if (view)
        view->render(&painter, target, source.toAlignedRect(), Qt::IgnoreAspectRatio);
    else
        render(&painter, target, source, Qt::IgnoreAspectRatio);
    painter.end();
}

// done hides the dialog before it emits rejected, so the second entry finds it invisible and
// stops.
void GraphicsWindow::printEscape()
{
    // Closing the dialog reports its rejection again: only a dialog still open is closed,
    // or the two would call each other without end.
    if (printDialog && printDialog->isVisible())
        printDialog->done(0);
}
