#include "app/WindowPlace.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QAbstractSlider>
#include <QtWidgets/QAbstractSpinBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <limits>

namespace {

// Left edges (or top edges) to try: a coarse grid over the room, the far end, and each edge
// that puts the window flush beside another window, where a tight gap is found exactly.
QVector<int> Starts(int low, int high, int length, const QVector<QRect>& windows, bool horizontal)
{
    QVector<int> starts;
    const int last = high - length + 1;
    if (last < low)
        return {low};
    constexpr int step = 8;
    for (int p = low; p < last; p += step)
        starts << p;
    starts << last;
    for (const QRect& r : windows) {
        for (int p : {horizontal ? r.right() + 1 : r.bottom() + 1, horizontal ? r.left() - length : r.top() - length})
            if (p >= low && p <= last)
                starts << p;
    }
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    return starts;
}

long long Overlap(const QRect& a, const QRect& b)
{
    const QRect i = a.intersected(b);
    return i.isEmpty() ? 0 : static_cast<long long>(i.width()) * i.height();
}

}  // namespace

WindowPlace FindClearPlace(const QRect& area, const QSize& size, const QVector<QRect>& controls,
                           const QVector<QRect>& windows)
{
    WindowPlace best;
    const QSize s = size.boundedTo(area.size());
    if (area.isEmpty() || s.isEmpty())
        return best;
    int bestCovered = std::numeric_limits<int>::max();
    long long bestCost = std::numeric_limits<long long>::max();
    const QVector<int> xs = Starts(area.left(), area.right(), s.width(), windows, true);
    const QVector<int> ys = Starts(area.top(), area.bottom(), s.height(), windows, false);
    for (int y : ys)
        for (int x : xs) {
            const QRect f(QPoint(x, y), s);
            int covered = 0;
            for (const QRect& c : controls)
                if (c.intersects(f) && ++covered > bestCovered)
                    break;
            if (covered > bestCovered)
                continue;
            long long cost = 0;
            for (const QRect& w : windows)
                cost += Overlap(f, w);
            if (covered < bestCovered || cost < bestCost) {
                bestCovered = covered;
                bestCost = cost;
                best.frame = f;
                best.covered = covered;
            }
        }
    return best;
}

namespace {

bool IsControl(const QWidget* c)
{
    return qobject_cast<const QAbstractButton*>(c) || qobject_cast<const QAbstractSpinBox*>(c)
           || qobject_cast<const QComboBox*>(c) || qobject_cast<const QAbstractSlider*>(c)
           || qobject_cast<const QAbstractItemView*>(c) || qobject_cast<const QLineEdit*>(c);
}

}  // namespace

QVector<QRect> ControlsOf(const QWidget* window)
{
    QVector<QRect> found;
    if (!window || !window->isVisible())
        return found;
    for (const QWidget* c : window->findChildren<QWidget*>()) {
        if (!c->isVisible() || c->window() != window)
            continue;
        // Only what the window shows of it: a control scrolled out of view is not in reach.
        const QRect seen = IsControl(c) ? c->visibleRegion().boundingRect() : QRect();
        if (!seen.isEmpty())
            found << QRect(c->mapToGlobal(seen.topLeft()), seen.size());
    }
    return found;
}

QVector<QRect> ControlsOnceShown(const QWidget* window)
{
    if (!window || window->isVisible())
        return ControlsOf(window);
    QVector<QRect> found;
    // The places its layouts give its widgets when it is shown: the layouts take the window's
    // size, and the sizes a closed window's widgets were given but not yet told of (a scroll
    // area places its contents when told) are told, parents first, as a show tells them.
    for (QWidget* w : QList<QWidget*>{const_cast<QWidget*>(window)} + window->findChildren<QWidget*>()) {
        if (w->window() != window)
            continue;
        if (QLayout* layout = w->layout())
            layout->activate();
        if (!w->testAttribute(Qt::WA_PendingResizeEvent))
            continue;
        w->setAttribute(Qt::WA_PendingResizeEvent, false);
        QResizeEvent told(w->size(), QSize());
        QCoreApplication::sendEvent(w, &told);
    }
    const QPoint origin = window->geometry().topLeft();
    for (const QWidget* c : window->findChildren<QWidget*>()) {
        if (c->window() != window || !c->isVisibleTo(window) || !IsControl(c))
            continue;
        // Cut to what its parents show of it (a scroll area's view).
        QRect seen(c->mapTo(window, QPoint()), c->size());
        for (const QWidget* p = c->parentWidget(); p && p != window; p = p->parentWidget())
            seen &= QRect(p->mapTo(window, QPoint()), p->size());
        seen &= window->rect();
        if (!seen.isEmpty())
            found << seen.translated(origin);
    }
    return found;
}
