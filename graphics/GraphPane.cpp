/*
 * Creates, removes and tiles the graph views, keeping the map of views and the 16-bit mask in step
 * for graphs 0 to 15. sync() turns a wanted mask into one addGraph() or remGraph() call per
 * differing bit and lays the views out again after each. tile() rebuilds the layout from scratch,
 * taking the views in order of graph number. Clicks in a view are passed on as signals of the
 * pane.
 */
#include "graphics/GraphPane.h"

#include <QtWidgets/QGridLayout>
#include <QtWidgets/QMenu>
#include <cmath>

#include "graphics/GraphicsWindow.h"
#include "graphics/Viewport.h"

namespace {
// Single lines (one column or one row) hold at most this many views.
constexpr int kLineViews = 12;
}  // namespace

GraphPane::GraphPane(QWidget* parent) : QWidget(parent)
{
    layout = new QGridLayout();
    layout->setSpacing(2);
    layout->setContentsMargins(3, 3, 3, 3);
    setObjectName(QStringLiteral("GraphPane"));
    setStyleSheet(QStringLiteral("QWidget#GraphPane{ background-color: rgb(255, 255, 240) }"));
    setLayout(layout);
}

GraphPane::~GraphPane()
{
    // The keys are copied first because remGraph() erases from the map.
    const QList<int> numbers = views.keys();
    for (int n : numbers)
        remGraph(n);
}

void GraphPane::addGraph(int n)
{
    auto* view = new Viewport(this, static_cast<uint16_t>(n), true);
    connect(view, &Viewport::sigViewClick, this, &GraphPane::sigRead);
    connect(view, &Viewport::sigViewClicked, this, &GraphPane::sigTouch);
    connect(view, &Viewport::sigViewClicked, this, &GraphPane::addCntxt);
    view->setMinimumSize(viewMinimum());
    views.insert(n, view);
    if (n >= 0 && n < 16)
        mask = static_cast<uint16_t>(mask | (1u << n));
    emit sigAddGraph(view);
}

void GraphPane::remGraph(int n)
{
    auto found = views.find(n);
    if (found == views.end())
        return;
    Viewport* view = found.value();
    // The view leaves the map and the mask before it announces its closing, so a slot called then
    // no longer finds it here.
    views.erase(found);
    if (n >= 0 && n < 16)
        mask = static_cast<uint16_t>(mask & ~(1u << n));
    // The graph drawn in the view hears this first and lets go of its scene.
    view->announceClosed();
    // The view announces its closing once only.
    view->blockSignals(true);
    delete view;
    emit sigRemGraph(mask);
}

void GraphPane::sync(uint16_t wanted)
{
    if (wanted == mask) {
        tile(-1);
        return;
    }
    // XOR leaves the bits that differ: mask 0b0011 and wanted 0b0110 give 0b0101, so graph 0 is
    // removed and graph 2 added.
    const uint16_t change = static_cast<uint16_t>(wanted ^ mask);
    for (int i = 0; i < 16; ++i) {
        if (!(change & (1u << i)))
            continue;
        if (mask & (1u << i))
            remGraph(i);
        else
            addGraph(i);
        tile(-1);
    }
}

void GraphPane::tile(int c)
{
    // A negative value keeps the last choice; a new one is stored even when there is no view to
    // lay out yet.
    if (c >= 0)
        choice = c;
    if (views.isEmpty())
        return;
    for (Viewport* v : views)
        layout->removeWidget(v);
    // setLayout() does not replace an installed layout, so the old one must go first. Deleting a
    // layout leaves its widgets alive.
    delete layout;
    layout = new QGridLayout();
    layout->setSpacing(2);
    layout->setContentsMargins(2, 2, 2, 2);

    const QList<Viewport*> list = views.values();
    const int n = list.size();
    if (choice == 0) {
        layout->setColumnStretch(0, 1);
        for (int k = 0; k < n && k < kLineViews; ++k) {
            layout->addWidget(list.at(k), k, 0);
            layout->setRowStretch(k, 1);
        }
    } else if (choice == 3) {
        for (int k = 0; k < n && k < kLineViews; ++k)
            layout->addWidget(list.at(k), 0, k);
    } else {
        int d, f;
        // Eight and ten make two full lines of four or five; the square root would leave a short
        // last line.
        if (n == 8 || n == 10) {
            d = n / 2;
            f = 2;
        } else {
            d = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
            f = n / d + (n % d != 0 ? 1 : 0);
        }
        (void)f;
        const int r = n % d;
        for (int k = 0; k < n; ++k) {
            const int along = k - d * (k / d);
            const int line = k / d;
            const int span = (k == n - 1 && r != 0) ? d - r + 1 : 1;
            if (choice == 1) {
                layout->addWidget(list.at(k), along, line, span, 1);
                layout->setColumnStretch(line, 1);
                layout->setRowStretch(along, 1);
            } else {
                layout->addWidget(list.at(k), line, along, 1, span);
                layout->setRowStretch(line, 1);
                layout->setColumnStretch(along, 1);
            }
        }
    }
    setLayout(layout);
    layout->update();
    repaint();
}

void GraphPane::addCntxt(int n)
{
    auto found = views.find(n);
    if (found == views.end())
        return;
    // The host adds its entries to the scene's own menu before it opens.
    GraphicsWindow* w = found.value()->graphicsWindow();
    emit sigCntxt(w ? w->menu.data() : nullptr, n);
}
