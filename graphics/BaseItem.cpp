#include "graphics/BaseItem.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QThread>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsItem>
#include <QtWidgets/QStyleOptionGraphicsItem>
#include <atomic>

#include "graphics/GraphicsWindow.h"
#include "graphics/PlotScale.h"
#include "graphics/Viewport.h"

bool onGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return true;
    // Asked on every append from the core: the calling thread's id costs a register read,
    // where its QThread takes a thread-local lookup. The GUI thread's id is learnt the first
    // time that thread asks for the running application.
    static std::atomic<const QCoreApplication*> knownApp{nullptr};
    static std::atomic<Qt::HANDLE> guiId{nullptr};
    const Qt::HANDLE me = QThread::currentThreadId();
    if (knownApp.load(std::memory_order_acquire) == app)
        return me == guiId.load(std::memory_order_relaxed);
    const bool gui = QThread::currentThread() == app->thread();
    if (gui) {
        knownApp.store(nullptr, std::memory_order_relaxed);
        guiId.store(me, std::memory_order_relaxed);
        knownApp.store(app, std::memory_order_release);
    }
    return gui;
}

BaseItem::BaseItem(GraphicsWindow* w, QGraphicsItem* g, int i) : QObject(nullptr), index(i), window(w), graphic(g)
{
    GraphType::registerTypes();
    if (window) {
        font = window->plotFont;
        transform = window->worldToScene();
        connect(window, &GraphicsWindow::sigZoomed, this, &BaseItem::zoomed);
    }
}

void BaseItem::newRange()
{
    if (!window)
        return;
    transform = window->rangeTransform(window->range, false);
    updatePlotTransform();
}

void BaseItem::setPlotRect(const worldRange& r)
{
    if (!window || !isValidSpan(r.xSpan) || !isValidSpan(r.ySpan))
        return;
    transform = window->rangeTransform(r, false);
    updatePlotTransform();
}

void BaseItem::newClip(const QRectF&) {}

bool BaseItem::newPlot(GraphType::Plot p, GraphType::Axis a)
{
    const auto code = static_cast<uint8_t>(p);
    if (a != GraphType::Axis::X) {
        if (code == yPlot)
            return false;
        prevYPlot = yPlot;
        yPlot = code;
    } else {
        if (code == xPlot)
            return false;
        prevXPlot = xPlot;
        xPlot = code;
    }
    updatePlotTransform();
    return true;
}

void BaseItem::grow()
{
    if (window)
        transform = transform * window->growTransform;
    updatePlotTransform();
}

void BaseItem::grey(bool remove)
{
    if (!window)
        return;
    if (!onGuiThread()) {
        if (thread() == QThread::currentThread())
            moveToThread(QCoreApplication::instance()->thread());
        QMetaObject::invokeMethod(this, [this, remove] { grey(remove); }, Qt::QueuedConnection);
        return;
    }
    if (graphic && !window->background.isNull()) {
        QPainter painter;
        if (painter.begin(&window->background)) {
            QPen pen = painter.pen();
            pen.setCosmetic(true);
            painter.setPen(pen);
            painter.setOpacity(0.3);
            painter.setRenderHint(QPainter::Antialiasing, true);
            // The picture is in scene coordinates; the item paints in its own. Qt's items
            // read their style option, so they get a default one.
            painter.setTransform(graphic->sceneTransform());
            QStyleOptionGraphicsItem option;
            graphic->paint(&painter, &option, nullptr);
            painter.end();
        }
    }
    if (remove) {
        detach();
        delete this;
    }
}

void BaseItem::zoomed(bool on)
{
    if (on && window)
        zoomTransform = window->viewportTransform();
    else
        zoomTransform.reset();
}

void BaseItem::updatePlotTransform()
{
    plotTransform.reset();
    if (isLinear() || !window)
        return;
    const worldRange& R = window->range;
    const worldRange P =
        R.inScales(static_cast<GraphType::Plot>(xPlot), static_cast<GraphType::Plot>(yPlot));
    const double sx = R.xSpan / P.xSpan;
    const double sy = R.ySpan / P.ySpan;
    plotTransform.scale(sx, sy);
    plotTransform.translate(R.xMin / sx - P.xMin, R.yMin / sy - P.yMin);
}

void BaseItem::mapRectToPlot(QRectF& r) const
{
    if (isLinear())
        return;
    const auto px = static_cast<GraphType::Plot>(xPlot);
    const auto py = static_cast<GraphType::Plot>(yPlot);
    QRectF p;
    p.setCoords(toPlot(r.left(), px), toPlot(r.top(), py), toPlot(r.right(), px), toPlot(r.bottom(), py));
    r = plotTransform.mapRect(p);
}

void BaseItem::attach()
{
    if (!window || !graphic)
        return;
    if (!onGuiThread()) {
        window->attach(nullptr, this, nullptr);
        return;
    }
    if (graphic->scene() != window)
        window->addItem(graphic);
}

void BaseItem::detach()
{
    if (!window || !graphic)
        return;
    if (!onGuiThread()) {
        QPointer<BaseItem> self(this);
        QMetaObject::invokeMethod(window, [self] { if (self) self->detach(); }, Qt::QueuedConnection);
        return;
    }
    if (graphic->scene() == window)
        window->removeItem(graphic);
}

QTransform BaseItem::beginText(QPainter& p, double opacity) const
{
    p.save();
    QTransform out = p.transform();
    const int mode = window ? window->outputMode : 0;
    const auto device = static_cast<GraphType::Device>(mode);
    if (device == GraphType::Device::clipboard) {
        p.scale(window->copyScale, window->copyScale);
        out = p.transform();
    } else if (device == GraphType::Device::printer) {
        p.scale(window->printScaleX, window->printScaleY);
        out = p.transform();
    }
    p.resetTransform();
    if (window)
        p.setTransform(window->viewportTransform());
    QFont f = font;
    p.setFont(f);
    p.setOpacity(opacity);
    if (device == GraphType::Device::clipboard) {
        p.scale(window->copyScale, window->copyScale);
    } else if (device == GraphType::Device::printer) {
        p.scale(window->printScaleX, window->printScaleY);
        f.setPointSize(f.pointSize() / 6);
        p.setFont(f);
    }
    return out;
}

void BaseItem::update()
{
    if (window)
        window->update();
}
