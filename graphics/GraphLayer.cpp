/*
 * Owns a set of plot items under integer slots and passes the window's range, clip, grow and grey
 * signals on to them. Slots hold guarded pointers, so an item deleted elsewhere reads as null and
 * is skipped. The relays that test attached() do nothing once the layer is detached from its
 * window.
 */
#include "graphics/GraphLayer.h"

#include <QtWidgets/QGraphicsItem>

#include "graphics/BaseItem.h"
#include "graphics/GraphicsWindow.h"

GraphLayer::GraphLayer(GraphicsWindow* w) : QObject(nullptr), window(w) { connectWindow(); }

GraphLayer::~GraphLayer() { clear(); }

void GraphLayer::connectWindow()
{
    if (!window)
        return;
    // Direct, so the items have been updated when the window's emit returns; unique, so calling
    // this again adds no second connection.
    const auto kind = static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::UniqueConnection);
    connect(window, &GraphicsWindow::sigRChanged, this, &GraphLayer::newRange, kind);
    connect(window, &GraphicsWindow::sigClip, this, &GraphLayer::newClip, kind);
    connect(window, &GraphicsWindow::sigGrow, this, &GraphLayer::growAll, kind);
    connect(window, &GraphicsWindow::sigGrey, this, qOverload<bool>(&GraphLayer::greyAll), kind);
}

void GraphLayer::setWindow(GraphicsWindow* w)
{
    // Null does not detach: the layer keeps its present window and is attached to it again.
    if (w) {
        if (window) {
            disconnect(window, nullptr, this, nullptr);
            window->detachLayer(this, false);
        }
        window = w;
    }
    connectWindow();
    if (window)
        window->attachLayer(this);
}

int GraphLayer::addItem(BaseItem* it, int index)
{
    // Takes the slot after the highest, leaving gaps alone: slots 0 and 3 give 4.
    if (index == -1)
        index = m_items.isEmpty() ? 0 : m_items.lastKey() + 1;
    // The occupant is deleted, so the item passed in must not already sit in this slot. A null
    // item just empties it.
    removeItem(index);
    if (it) {
        m_items.insert(index, it);
        if (window && it->graphic && it->graphic->scene() != window)
            it->attach();
    }
    return index;
}

void GraphLayer::removeItem(int index)
{
    auto found = m_items.find(index);
    if (found == m_items.end())
        return;
    BaseItem* it = found.value().data();
    // Out of the map before the delete, so no lookup during destruction can find it.
    m_items.erase(found);
    delete it;
}

BaseItem* GraphLayer::item(int index) const { return m_items.value(index).data(); }

QList<BaseItem*> GraphLayer::items() const
{
    // A separate list in slot order, so callers may change the map while they walk it.
    QList<BaseItem*> list;
    for (const QPointer<BaseItem>& p : m_items)
        if (p)
            list << p.data();
    return list;
}

QRectF GraphLayer::dataRect() const
{
    QRectF r;
    for (BaseItem* it : items())
        r = r.united(it->dataRect());
    return r;
}

void GraphLayer::clear()
{
    // The signals are cut before the items die, so none can reach a half-emptied layer.
    if (window) {
        disconnect(window, nullptr, this, nullptr);
        window->detachLayer(this, false);
    }
    removeAll();
}

void GraphLayer::removeAll()
{
    const QList<BaseItem*> list = items();
    m_items.clear();
    qDeleteAll(list);
}

// A window's own layers follow it without being listed among its attached ones.
bool GraphLayer::attached() const
{
    return window && (window->layerAttached(const_cast<GraphLayer*>(this)) || window->isOwnLayer(this));
}

void GraphLayer::growAll()
{
    if (!attached())
        return;
    for (BaseItem* it : items())
        it->grow();
}

void GraphLayer::updateAll()
{
    if (!window)
        return;
    for (BaseItem* it : items())
        it->update();
    window->update();
}

void GraphLayer::greyAll(bool remove)
{
    if (!attached())
        return;
    // Each item is looked up again before its turn: an item greyed away earlier in the
    // walk is gone from the map.
    const QList<int> keys = m_items.keys();
    for (int key : keys) {
        QPointer<BaseItem> it = m_items.value(key);
        if (it)
            it->grey(remove);
    }
    // Drops the slots whose items have gone. If 2 was the last of 0, 1 and 2 and its item went,
    // the next automatic index is 2 again.
    if (remove)
        for (auto i = m_items.begin(); i != m_items.end();)
            i = i.value() ? std::next(i) : m_items.erase(i);
}

void GraphLayer::newPlot(GraphType::Plot p, GraphType::Axis axis)
{
    if (!window)
        return;
    for (BaseItem* it : items())
        it->newPlot(p, axis);
}

void GraphLayer::newRange()
{
    // Graph::setRange calls this directly, and the test holds for that path too.
    if (!attached())
        return;
    for (BaseItem* it : items())
        it->newRange();
}

void GraphLayer::newClip(const QRectF& r)
{
    if (!attached())
        return;
    for (BaseItem* it : items())
        it->newClip(r);
}
