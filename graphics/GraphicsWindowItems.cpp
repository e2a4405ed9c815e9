// What a plot scene holds: trace vectors in the slot map and the list, layers and attached
// items, the clears and the greying of old traces into the background picture.
#include <QtCore/QCoreApplication>
#include <QtCore/QThread>
#include <QtGui/QPainter>
#include <QtWidgets/QMenu>

#include "graphics/BaseItem.h"
#include "graphics/CursorPair.h"
#include "graphics/GridItem.h"
#include "graphics/GraphLayer.h"
#include "graphics/GraphicsWindow.h"
#include "graphics/TraceColor.h"
#include "graphics/VectorItem.h"

namespace {

// Hands an object to the GUI thread before a request about it crosses there; only the
// thread that owns an object may move it.
void toGuiThread(QObject* o)
{
    QCoreApplication* app = QCoreApplication::instance();
    // Qt also refuses to move an object that has a parent, so what is handed over must have none.
    if (o && app && o->thread() == QThread::currentThread())
        o->moveToThread(app->thread());
}

// Key -1 names no slot colour (its lookup would be an illegal index): the vector's own
// colour is faded instead, as for the vectors of the list.
QColor GreyColor(int key, QColor own)
{
    return key >= 0 ? TraceColor::greyColorOf(key) : TraceColor::fadeColor(own, 0.4);
}

// The queued half of greyPoly. It works from a snapshot and does not touch the vector, which may
// have been refilled or deleted since.
void PaintGreyShot(GraphicsWindow* w, const VectorItem::GreyShot& shot, int key)
{
    // Tested when the request runs, not when it was made: the background may have been cleared in
    // between.
    if (w->background.isNull() || !w->overlayPainting)
        return;
    QPainter painter;
    if (!painter.begin(&w->background))
        return;
    QPen p(GreyColor(key, shot.color), 0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    // A cosmetic pen keeps its width on the screen whatever the painter's transform, so greyed
    // lines do not thicken with the scale.
    p.setCosmetic(true);
    painter.setPen(p);
    VectorItem::paintGrey(&painter, shot);
    painter.end();
}

}  // namespace

// ---- trace vectors

void GraphicsWindow::takeFocus(VectorItem* v)
{
    // v must not be null, since its index is read below; addPoly and addVect have both checked it.
    if (v == focus)
        return;
    // Set before the signals, so a receiver that looks at focus, as syncGrid does when given no
    // vector, finds the new one.
    focus = v;
    emit sigNextFocus(v->index);
    emit sigSyncCursor();
    emit sigSyncGrid(v);
}

// Takes a vector out of the scene and deletes it. The caller must have removed it from vectorMap
// or vectList first, or that container would keep a dangling pointer.
void GraphicsWindow::dropVector(VectorItem* v)
{
    if (v->scene() == this)
        removeItem(v);
    if (v == focus) {
        // The focus is cleared and announced while the object still exists, so nothing is left
        // pointing at it after the delete.
        focus = nullptr;
        emit sigClearFocus();
    }
    delete v;
}

void GraphicsWindow::addPoly(VectorItem* v, int key)
{
    // Slots run from 0 to 511, and -1 is accepted for a vector without a slot. Other keys are
    // refused, and the vector then stays with the caller.
    if (!v || key < -1 || key > 511)
        return;
    if (!onGuiThread()) {
        // Must precede the signal: once the request has crossed, the GUI thread works on the
        // vector, and just the thread that owns it can give it away.
        toGuiThread(v);
        emit sigAddPoly(v, key);
        return;
    }
    QMutexLocker lock(&mapMutex);
    v->setSlot(key);
    if (key >= 0) {
        VectorItem* old = vectorMap.value(key, nullptr);
        // The vector already stored under its own key stays as it is.
        if (old && old != v) {
            // The old trace is greyed with the mutex free, then the lock is taken again to change
            // the map.
            lock.unlock();
            greyPoly(old, key);
            lock.relock();
            vectorMap.remove(key);
            dropVector(old);
        }
        if (old != v)
            vectorMap.insert(key, v);
    } else {
        vectorMap.insert(key, v);
    }
    if (v->scene() != this)
        addItem(v);
    // Released before takeFocus, so receivers called directly by its signals can lock the map
    // themselves.
    lock.unlock();
    takeFocus(v);
}

void GraphicsWindow::remPoly(int key, bool grey)
{
    // Unlike addPoly, this takes no -1: just the slots 0 to 511 can be removed by key.
    if (key < 0 || key > 511)
        return;
    if (!onGuiThread()) {
        emit sigRemPoly(key, grey);
        return;
    }
    QMutexLocker lock(&mapMutex);
    auto found = vectorMap.find(key);
    // An empty slot is no error, so removing the same key twice is harmless.
    if (found == vectorMap.end())
        return;
    VectorItem* v = found.value();
    // Out of the map first, while locked; the greying and the delete then work on a vector that
    // lookups no longer find.
    vectorMap.erase(found);
    lock.unlock();
    // The greying reads the vector, so it must come before dropVector deletes it.
    if (grey)
        greyPoly(v, key);
    dropVector(v);
}

void GraphicsWindow::addVect(VectorItem* v)
{
    if (!v)
        return;
    if (!onGuiThread()) {
        toGuiThread(v);
        emit sigAddVect(v);
        return;
    }
    {
        QMutexLocker lock(&listMutex);
        vectList.append(v);
        if (v->scene() != this)
            addItem(v);
    }
    takeFocus(v);
}

VectorItem* GraphicsWindow::vectorAt(int index) const
{
    if (vectorMap.isEmpty())
        return nullptr;
    // The index is turned into a slot by toSlot here, while vectorInSlot takes the key as it is.
    return vectorMap.value(toSlot(index), nullptr);
}

VectorItem* GraphicsWindow::vectorInSlot(int key) const { return vectorMap.value(key, nullptr); }

// Moves the focus to the trace of a slot and selects it. An empty slot clears the focus without a
// signal, whereas an entirely empty map leaves it alone.
void GraphicsWindow::focusSlot(int key)
{
    if (vectorMap.isEmpty())
        return;
    VectorItem* v = vectorMap.value(key, nullptr);
    if (!v) {
        focus = nullptr;
        return;
    }
    if (v == focus)
        return;
    emit sigSyncCursor();
    // The vector is passed along because focus still names the old one at this point.
    emit sigSyncGrid(v);
    // Changing the selection would make the scene emit selectionChanged, once for each of the two
    // calls. The former blocking state is put back afterwards, so an outer block stays in force.
    const bool blocked = blockSignals(true);
    if (focus)
        focus->setSelected(false);
    focus = v;
    v->setSelected(true);
    blockSignals(blocked);
}

void GraphicsWindow::greyPoly(VectorItem* v, int key)
{
    if (!v || key < -1 || key > 511)
        return;
    if (!onGuiThread()) {
        // The core does not wait for the window: what is greyed is taken now, before the
        // caller refills the vector, and painted in the order the requests were made.
        const VectorItem::GreyShot shot = v->greyShot();
        // The snapshot is copied into the call, so the vector may change freely afterwards. Since
        // the window is the call's context, Qt drops the request if the window is destroyed first.
        if (!shot.empty())
            QMetaObject::invokeMethod(this, [this, shot, key] { PaintGreyShot(this, shot, key); }, Qt::QueuedConnection);
        return;
    }
    // Greying needs a background picture and overlay painting; without either the trace simply
    // leaves no grey copy.
    if (background.isNull() || !overlayPainting)
        return;
    QPainter painter;
    if (!painter.begin(&background))
        return;
    QPen p(GreyColor(key, v->color), 0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    p.setCosmetic(true);
    painter.setPen(p);
    v->greyPaint(&painter);
    painter.end();
}

// ---- clears

void GraphicsWindow::clearList()
{
    QMutexLocker lock(&listMutex);
    const QList<VectorItem*> list = vectList;
    vectList.clear();
    for (VectorItem* v : list)
        dropVector(v);
}

void GraphicsWindow::clearMap()
{
    QMutexLocker lock(&mapMutex);
    const QList<VectorItem*> list = vectorMap.values();
    vectorMap.clear();
    for (VectorItem* v : list)
        dropVector(v);
}

void GraphicsWindow::clear()
{
    if (!onGuiThread()) {
        emit sigClear();
        return;
    }
    growTransform.reset();
    // Traces greyed earlier live just in the background, so this removes them too. clearData
    // leaves the background alone for that reason.
    clearBackground();
    {
        // The order of locks is itemMutex first, then listMutex or mapMutex inside the two clears.
        // clearData keeps the same order; taking them the other way round elsewhere could
        // deadlock.
        QMutexLocker lock(&itemMutex);
        clearList();
        clearMap();
        // Each layer is null until ensureLayer has made it.
        for (GraphLayer* layer : {markerLayer, textLayer, primLayer})
            if (layer)
                layer->removeAll();
    }
    if (grid)
        grid->setUnits(QByteArray(), QByteArray(), 0);
    update();
}

// Removes traces and markers but keeps texts and primitives. With grey set, what goes is first
// painted into the background.
void GraphicsWindow::clearData(bool grey)
{
    if (!onGuiThread()) {
        emit sigClearData(grey);
        return;
    }
    {
        QMutexLocker lock(&itemMutex);
        growTransform.reset();
    }
    if (grey) {
        // Grey what the window holds now: greying queued behind this clear would find the
        // window empty, or find the traces that arrived after it. Attached layers still
        // hear sigGrey; the window's own receivers have done their part here.
        greyMarkers(true);
        greyMap(true);
        greyList(true);
        // The window's receivers are cut off for this one emission; otherwise their queued calls
        // would run later and grey traces that arrived after the clear.
        connectGrey(false);
        emit sigGrey(true);
        connectGrey(true);
    }
    {
        QMutexLocker lock(&itemMutex);
        // After greying, the list and the map have already been emptied; without it, this is where
        // the traces are deleted.
        clearList();
        clearMap();
        if (markerLayer)
            markerLayer->removeAll();
    }
    update();
}

// The counterpart of clearData: background, texts and primitives go, traces and markers stay.
void GraphicsWindow::clearPrim()
{
    if (!onGuiThread()) {
        emit sigClearPrim();
        return;
    }
    {
        QMutexLocker lock(&itemMutex);
        growTransform.reset();
    }
    // Runs between the two locked blocks, so itemMutex is free during it, as in clear.
    clearBackground();
    {
        QMutexLocker lock(&itemMutex);
        if (textLayer)
            textLayer->removeAll();
        if (primLayer)
            primLayer->removeAll();
    }
    update();
}

// ---- greying: the three receivers of sigGrey, each connected queued

void GraphicsWindow::connectGrey(bool on)
{
    if (!on) {
        // The stored handles cut just these three links and leave other receivers of sigGrey
        // connected.
        for (QMetaObject::Connection& c : m_greyLinks)
            disconnect(c);
        return;
    }
    // Switching on twice without switching off between would connect each receiver twice and
    // overwrite the handles of the first links.
    m_greyLinks[0] = connect(this, &GraphicsWindow::sigGrey, this, &GraphicsWindow::greyMarkers, Qt::QueuedConnection);
    m_greyLinks[1] = connect(this, &GraphicsWindow::sigGrey, this, &GraphicsWindow::greyMap, Qt::QueuedConnection);
    m_greyLinks[2] = connect(this, &GraphicsWindow::sigGrey, this, &GraphicsWindow::greyList, Qt::QueuedConnection);
}

void GraphicsWindow::greyMarkers(bool remove)
{
    if (!onGuiThread()) {
        // From another thread the request goes out as sigGrey, which reaches all its receivers and
        // not this method alone. The same holds for greyMap and greyList.
        emit sigGrey(remove);
        return;
    }
    if (!markerLayer)
        return;
    for (BaseItem* it : markerLayer->items())
        it->grey(remove);
}

void GraphicsWindow::greyMap(bool remove)
{
    if (!onGuiThread()) {
        emit sigGrey(remove);
        return;
    }
    QMutexLocker lock(&mapMutex);
    // Keys and values come in the same order, so position i in both lists names the same trace;
    // the key is needed for the slot's colour.
    const QList<int> keys = vectorMap.keys();
    const QList<VectorItem*> list = vectorMap.values();
    vectorMap.clear();
    // Released early because greying and deleting can take long and emit signals.
    lock.unlock();
    for (int i = 0; i < list.size(); ++i) {
        greyPoly(list.at(i), keys.at(i));
        if (remove)
            dropVector(list.at(i));
    }
}

void GraphicsWindow::greyList(bool remove)
{
    if (!onGuiThread()) {
        emit sigGrey(remove);
        return;
    }
    QMutexLocker lock(&listMutex);
    const QList<VectorItem*> list = vectList;
    vectList.clear();
    lock.unlock();
    QPainter painter;
    // One painter serves the whole list, as a picture accepts a single painter at a time. The flag
    // also records whether begin succeeded, so a failure skips the painting while the vectors are
    // still dropped.
    const bool painting = overlayPainting && !background.isNull() && painter.begin(&background);
    for (VectorItem* v : list) {
        if (painting) {
            QColor c = v->color;
            QPen p(TraceColor::fadeColor(c, 0.4), 0);
            p.setCosmetic(true);
            painter.setPen(p);
            v->greyPaint(&painter);
        }
        if (remove)
            dropVector(v);
    }
    if (painting)
        painter.end();
}

// ---- layers and attached items

void GraphicsWindow::attach(ItemList* list, BaseItem* item, BaseItem* replace)
{
    if (!item)
        return;
    if (!onGuiThread()) {
        toGuiThread(item);
        emit sigAttach(list, item, replace);
        return;
    }
    // Just the graphic of the replaced item leaves the scene here; the item itself is neither
    // deleted nor taken out of the list.
    if (replace && replace->graphic && replace->graphic->scene() == this)
        removeItem(replace->graphic);
    if (item->graphic && item->graphic->scene() != this)
        addItem(item->graphic);
    // attachLayer passes no list, because its items already belong to their layer.
    if (list)
        list->append(item);
}

void GraphicsWindow::attachLayer(GraphLayer* layer)
{
    if (!layer)
        return;
    // Scene membership belongs to the GUI thread: the items go there through attach.
    for (BaseItem* it : layer->items())
        if (it->graphic && it->graphic->scene() != this)
            attach(nullptr, it);
    // Attaching a layer again does not list it twice; it merely brings in graphics that are not
    // yet in the scene.
    if (!layers.contains(layer))
        layers.append(layer);
    update();
}

void GraphicsWindow::detachLayer(GraphLayer* layer, bool del)
{
    // A call from another thread is ignored here, not passed on by a signal as in attach.
    if (!onGuiThread() || !layer || layer->isEmpty())
        return;
    for (BaseItem* it : layer->items()) {
        if (it->graphic && it->graphic->scene() == this)
            removeItem(it->graphic);
        if (del)
            delete it;
    }
    layers.removeOne(layer);
    // Cuts every connection from the window to this layer, so it no longer hears range or grey
    // signals.
    disconnect(this, nullptr, layer, nullptr);
    update();
}

bool GraphicsWindow::layerAttached(GraphLayer* layer) const
{
    // The entries are QPointers, which turn null when a layer is deleted, so comparing with them
    // is harmless then.
    for (const QPointer<GraphLayer>& l : layers)
        if (l == layer)
            return true;
    return false;
}

bool GraphicsWindow::isOwnLayer(const GraphLayer* layer) const
{
    return layer && (layer == textLayer || layer == primLayer || layer == markerLayer);
}

// Takes the member pointer by reference and fills it on first use, so one routine can create the
// text, marker and primitive layers when they are needed.
GraphLayer* GraphicsWindow::ensureLayer(GraphLayer*& layer)
{
    if (!layer) {
        layer = new GraphLayer(this);
        // The window greys its own markers itself (sigGrey's first receiver); texts and
        // lines stay when data is greyed away.
        disconnect(this, &GraphicsWindow::sigGrey, layer, nullptr);
        connect(this, &GraphicsWindow::sigRChanged, layer, &GraphLayer::newRange, Qt::UniqueConnection);
    }
    return layer;
}

// ---- the grid and the cursor pairs

void GraphicsWindow::addGrid()
{
    if (grid)
        return;
    if (!onGuiThread()) {
        emit sigAddGrid();
        return;
    }
    QMutexLocker lock(&itemMutex);
    grid = new GridItem(this, 3);
    addItem(grid);
    if (menu)
        menu->addMenu(grid->menu());
    connect(this, &GraphicsWindow::sigGrow, grid, &GridItem::grow, Qt::UniqueConnection);
}

namespace {

// Puts both cursors of a pair into the scene when they are not in it, or takes them out.
void placeCursors(GraphicsWindow* w, CursorPair* pair, bool in)
{
    // The scene test makes repeated calls harmless: a cursor already where it should be is left
    // alone.
    for (CursorItem* c : {pair->first(), pair->second()}) {
        if (!c)
            continue;
        if (in && c->scene() != w)
            w->addItem(c);
        else if (!in && c->scene() == w)
            w->removeItem(c);
    }
}

}  // namespace

void GraphicsWindow::addBounds()
{
    if (bounds)
        return;
    if (!onGuiThread()) {
        emit sigAddBounds();
        return;
    }
    bounds = new Bounds(this);
    bounds->setUnitText(QStringLiteral("s"));
    // The bounds enter the scene at once and are merely hidden, whereas the scanner and the
    // caliper enter it when they are shown.
    placeCursors(this, bounds, true);
    // Shown only on request.
    bounds->first()->setVisible(false);
    bounds->second()->setVisible(false);
}

void GraphicsWindow::addScans()
{
    if (scanner)
        return;
    if (!onGuiThread()) {
        emit sigAddScans();
        return;
    }
    scanner = new Scanner(this, true);
    scanner->setUnitText(QStringLiteral("s"));
}

void GraphicsWindow::addCalip()
{
    if (caliper)
        return;
    if (!onGuiThread()) {
        emit sigAddCalip();
        return;
    }
    caliper = new Caliper(this, true);
    caliper->setUnitText(QStringLiteral("s"));
}

void GraphicsWindow::showBounds()
{
    if (!bounds)
        addBounds();
    // Tested again because from another thread addBounds just emits a signal, and the pair may not
    // exist yet. The request to show it then ends here; the scanner and the caliper do the same.
    if (!bounds)
        return;
    bounds->setShown(true);
}

void GraphicsWindow::showScanner()
{
    if (!scanner)
        addScans();
    if (!scanner)
        return;
    placeCursors(this, scanner, true);
    scanner->setShown(true);
    update();
}

void GraphicsWindow::showCaliper()
{
    if (!caliper)
        addCalip();
    if (!caliper)
        return;
    placeCursors(this, caliper, true);
    caliper->setShown(true);
}

void GraphicsWindow::hideBounds()
{
    if (!bounds)
        return;
    // The cursors stay in the scene and just stop being shown.
    bounds->setShown(false);
    update();
}

void GraphicsWindow::hideScanner()
{
    // A scanner that is not shown has nothing to undo, so the scene is not redrawn for it.
    if (!scanner || !scanner->isShown())
        return;
    placeCursors(this, scanner, false);
    scanner->setShown(false);
    update();
}

void GraphicsWindow::hideCaliper()
{
    if (!caliper || !caliper->isShown())
        return;
    placeCursors(this, caliper, false);
    caliper->setShown(false);
    update();
}

void GraphicsWindow::updateBounds()
{
    if (bounds)
        bounds->refresh();
}

void GraphicsWindow::updateScanner()
{
    if (scanner)
        scanner->refresh();
}

void GraphicsWindow::updateCaliper()
{
    if (caliper)
        caliper->refresh();
}

void GraphicsWindow::syncGrid(VectorItem* v)
{
    if (!gridFollowsRange)
        return;
    // Without a vector the focused trace decides; with neither, the range stays and the grid keeps
    // its colour.
    VectorItem* t = v ? v : focus;
    if (t)
        setWorldRange(t->ownRange);
    if (!grid)
        return;
    // A trace with a negative index has no colour of its own to lend the grid, so -1 gives 61
    // while index 7 gives 7.
    if (t)
        grid->setColor(t->index < 0 ? 61 : t->index);
    // Comes last, after setWorldRange has taken over the trace's range.
    grid->newRange();
}
