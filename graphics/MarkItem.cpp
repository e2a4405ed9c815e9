/*
 * Draws one marker whose outline is in pixels and whose position alone follows the plot. The data
 * point is kept unchanged; updatePos() maps it to the scene again after a range or plot change,
 * while grow() shifts the position shown. grey() paints the marker into the window's background
 * and can then delete the item. markerMenu() stands apart and only builds the menu of shapes.
 */
#include "graphics/MarkItem.h"

#include <QtGui/QPainter>
#include <QtWidgets/QAction>
#include <QtWidgets/QActionGroup>
#include <QtWidgets/QMenu>
#include <cmath>

#include "graphics/DataItem.h"
#include "graphics/GraphicsWindow.h"
#include "graphics/PlotScale.h"
#include "graphics/TraceColor.h"
#include "graphics/Viewport.h"

namespace {

// The tolerance is relative, so 800 and 800.0000000001 count as equal, and so do two zeros.
bool sameSize(double a, double b) { return std::fabs(a - b) <= 1e-12 * std::max(std::fabs(a), std::fabs(b)); }

}  // namespace

MarkItem::MarkItem(GraphicsWindow* w, const QPointF& p, const QColor& c, int s)
    : QGraphicsPathItem(nullptr), BaseItem(w, this, -1), shape(markerCode(s)), dataPoint(p)
{
    // Without a window the size is 5, the colour is taken as given and the marker is not filled.
    outline = markerPath(shape, w ? w->markerSize : 5);
    setPath(outline);
    scenePoint = fullTransform().map(dataPoint);
    QPen pen(c.isValid() || !w ? c : TraceColor::colorOf(w->colorIndex));
    pen.setCosmetic(true);
    setPen(pen);
    setBrush(Qt::NoBrush);
    setPos(scenePoint);
    setFlags(ItemIsSelectable | ItemIsFocusable | ItemIgnoresTransformations);
    switch (static_cast<GraphType::MarkStyle>(w ? w->markerOption : 0)) {
    case GraphType::MarkStyle::Dense: setBrush(QBrush(Qt::black, Qt::Dense4Pattern)); break;
    case GraphType::MarkStyle::Solid: setBrush(QBrush(Qt::black, Qt::SolidPattern)); break;
    default: break;
    }
    if (w)
        w->update();
}

void MarkItem::updatePos()
{
    QPointF p = dataPoint;
    // On non-linear scales the point goes through toPlot() per axis and then plotTransform, which
    // leads back to the coordinates that fullTransform() expects.
    if (!isLinear())
        p = plotTransform.map(QPointF(toPlot(p.x(), static_cast<GraphType::Plot>(xPlot)),
                                      toPlot(p.y(), static_cast<GraphType::Plot>(yPlot))));
    scenePoint = fullTransform().map(p);
    if (onGuiThread()) {
        setPos(scenePoint);
    } else if (window) {
        // Positions belong to the GUI thread; the point is taken there at the repaint.
        QPointer<BaseItem> self(this);
        // The item may be gone before the queued call runs; the QPointer is then null and nothing
        // is touched. The call reads scenePoint when it runs, so several waiting calls end at the
        // newest point.
        QMetaObject::invokeMethod(window, [self, this] { if (self) setPos(scenePoint); }, Qt::QueuedConnection);
        window->update();
    }
}

void MarkItem::newRange()
{
    BaseItem::newRange();
    updatePos();
}

bool MarkItem::newPlot(GraphType::Plot p, GraphType::Axis a)
{
    const bool changed = BaseItem::newPlot(p, a);
    if (changed)
        updatePos();
    return changed;
}

void MarkItem::grow()
{
    if (!window)
        return;
    const QTransform& S = window->clipTransform;
    // Starts from the current position, so repeated calls add up until updatePos() maps the data
    // point again. If S scales by 100 and the growth by 0.5, x = 80 becomes 0.8, then 0.4, then
    // 40.
    scenePoint = S.map(window->growTransform.map(S.inverted().map(pos())));
    setPos(scenePoint);
}

void MarkItem::grey(bool remove)
{
    // A local copy, because `window` is a member and cannot be read after `delete this` below.
    GraphicsWindow* w = window;
    if (!w)
        return;
    if (!onGuiThread()) {
        BaseItem::grey(remove);  // passes itself to the GUI thread
        return;
    }
    QPainter painter;
    if (!w->background.isNull() && painter.begin(&w->background)) {
        painter.setBrush(brush());
        painter.setPen(pen());
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.drawPath(outline.translated(pos()));
        painter.end();
    }
    if (remove) {
        if (scene() == w)
            w->removeItem(this);
        // The item must come from `new` when `remove` is set, and the caller must not use it
        // afterwards.
        delete this;
    }
    w->invalidate(w->sceneRect(), QGraphicsScene::BackgroundLayer);
}

void MarkItem::paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*)
{
    p->save();
    // Rendering into a page or picture of another size than the view keeps the marker in
    // proportion to the plot.
    if (window && window->view) {
        const QSizeF target = p->window().size();
        const QSizeF contents = window->view->contentsRect().size();
        // An empty view would mean a division by zero. A page of 1600 x 1200 for a view of 800 x
        // 600 scales the marker by 2.
        if (!contents.isEmpty() &&
            (!sameSize(target.width(), contents.width()) || !sameSize(target.height(), contents.height())))
            p->scale(target.width() / contents.width(), target.height() / contents.height());
    }
    p->setBrush(brush());
    p->setPen(pen());
    p->drawPath(outline);
    p->restore();
}

QMenu* markerMenu()
{
    // An entry's place is its shape code. With the fixed size an extra name does not compile, and
    // a missing one leaves a null pointer at the end.
    static const char* const names[28] = {
        "None", "Dot", "Plus", "Fat Plus", "Star", "Diamond", "Cross", "Fat Cross", "Square", "Circle",
        "Rhombus H", "Rhombus V", "Rhombus Down", "Rhombus Up", "Triangle Left", "Triangle Right", "Triangle Up",
        "Triangle Down", "SandBox H", "SandBox V", "Square Plus", "Square Cross", "Circle Plus", "Circle Cross",
        "Hair Cross Square", "Hair Cross Circle", "Hair Cross Tiny", "Pound"};
    auto* menu = new QMenu(QStringLiteral("Marker"));
    // The group is a child of the menu, and the menu, having no parent, belongs to the caller.
    auto* group = new QActionGroup(menu);
    group->setExclusive(true);
    for (const char* n : names) {
        QAction* a = group->addAction(QString::fromLatin1(n));
        a->setCheckable(true);
        menu->addAction(a);
    }
    group->actions().first()->setChecked(true);
    return menu;
}
