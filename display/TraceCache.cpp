#include "display/TraceCache.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMutexLocker>
#include <QtCore/QSemaphore>
#include <QtCore/QThread>
#include <QtGui/QPen>
#include <QtWidgets/QLabel>
#include <algorithm>
#include <iterator>
#include <memory>
#include <mutex>

#include "app/ListBox.h"
#include "base/LinkRegister.h"
#include "display/OsciWindow.h"
#include "display/TrProperties.h"
#include "graphics/BaseItem.h"
#include "graphics/GraphicsWindow.h"
#include "graphics/TraceColor.h"
#include "graphics/VectorItem.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/TreeNode.h"

namespace {

TraceSlotRec gOwnTable[TraceCache::kRecords];
std::atomic<TraceSlotRec*> gTable{gOwnTable};
std::atomic<GraphicsWindow*> gScene{nullptr};
std::atomic<bool> gFrozen{false};
// Set while a slot's new-data signal waits in the GUI thread's queue: appends in between are
// announced by that one signal, so a fast core cannot flood the GUI thread with events.
std::atomic<bool> gDataAnnounced[TraceCache::kSlots];

// The cache guard: the core emits on the cache only while holding it and the cache exists.
std::mutex gGuardMutex;
TraceCache* gCache = nullptr;

// The last range and style handed to each slot, known to the core thread only, so that a
// repeated request costs nothing and the GUI-owned vector is not read from the core.
worldRange gLastRange[TraceCache::kSlots];
bool gRangeKnown[TraceCache::kSlots] = {};
struct Style {
    int line = -1;
    int marker = -1;
};
Style gLastStyle[TraceCache::kSlots];
// Slots whose old trace is to be greyed before their next data (core thread only). They are
// greyed together in one wait for the GUI thread instead of one wait per slot.
bool gGreyPending[TraceCache::kSlots] = {};
bool gAnyGreyPending = false;

// Per slot, the operations the core queued for the GUI thread that have not run there yet.
// While one waits, every later core operation on the slot queues behind it, so that the slot
// sees the core's operations in the order they were made (a grey takes the strokes of the
// sweep handed over before it, a clear comes after the build it clears).
std::atomic<int> gQueued[TraceCache::kSlots];

bool validSlot(int slot) { return slot >= 0 && slot < TraceCache::kSlots; }

bool slotQueued(int slot) { return gQueued[slot].load(std::memory_order_acquire) > 0; }

TraceSlotRec* record(int slot) { return validSlot(slot) ? gTable.load() + slot + 1 : nullptr; }

// Runs f on the GUI thread after the events already posted, while the cache exists.
template <typename F>
void onGui(F f)
{
    std::lock_guard<std::mutex> lock(gGuardMutex);
    if (gCache)
        QMetaObject::invokeMethod(gCache, f, Qt::QueuedConnection);
}

// Runs f on the GUI thread behind the slot's queued operations, while the cache exists.
template <typename F>
void queueOnSlot(int slot, F f)
{
    std::lock_guard<std::mutex> lock(gGuardMutex);
    if (!gCache)
        return;
    gQueued[slot].fetch_add(1, std::memory_order_relaxed);
    QMetaObject::invokeMethod(
        gCache,
        [slot, f] {
            f();
            gQueued[slot].fetch_sub(1, std::memory_order_release);
        },
        Qt::QueuedConnection);
}

// Lets the slot's receivers know of new data: one signal at a time waits in the GUI
// thread's queue.
void announceData(int slot)
{
    if (gDataAnnounced[slot].load() || gDataAnnounced[slot].exchange(true))
        return;
    TraceCache* cache = nullptr;
    if (onGuiThread()) {
        // The cache is deleted on this thread only: its receivers here run without the guard.
        {
            std::lock_guard<std::mutex> lock(gGuardMutex);
            cache = gCache;
        }
        if (cache)
            emit cache->sigNewData(slot);
        else
            gDataAnnounced[slot].store(false);
        return;
    }
    std::lock_guard<std::mutex> lock(gGuardMutex);
    if (gCache)
        emit gCache->sigNewData(slot);
    else
        gDataAnnounced[slot].store(false);
}

// Detaches the vector from the samples it was handed and clears it; waits for a build that
// may be reading them.
void releaseVector(VectorItem* v)
{
    {
        QMutexLocker lock(&v->pathMutex);
        v->samples = nullptr;
        v->count = 0;
    }
    v->clear();
}

// The row list of the one trace list, read by the plain lookups from either thread.
QMutex gEntriesMutex;
QList<TraceList::Entry> gEntries;
bool gHaveList = false;

}  // namespace

// ---- TraceCache

TraceSlotRec* TraceCache::SlotTable() { return gTable.load(); }

void TraceCache::SetSlotTable(TraceSlotRec* recordZero)
{
    TraceSlotRec* old = gTable.load();
    TraceSlotRec* table = recordZero ? recordZero : gOwnTable;
    for (int r = 0; r < kRecords; ++r)
        table[r].vector.store(old[r].vector.load());
    gTable.store(table);
}

TraceCache* TraceCache::instance()
{
    std::lock_guard<std::mutex> lock(gGuardMutex);
    return gCache;
}

GraphicsWindow* TraceCache::Scene() { return gScene.load(); }

VectorItem* TraceCache::Vector(int slot)
{
    TraceSlotRec* r = record(slot);
    return r ? r->vector.load() : nullptr;
}

TraceCache::TraceCache(GraphicsWindow* scene) : m_scene(scene)
{
    qRegisterMetaType<worldRange>("worldRange");
    gScene.store(scene);
    for (int k = 0; k < kSlots; ++k) {
        gRangeKnown[k] = false;
        gLastStyle[k] = Style();
        gGreyPending[k] = false;
    }
    gAnyGreyPending = false;
    for (auto& q : gQueued)
        q.store(0);
    for (int n = kSlots - 1; n >= 0; --n) {
        auto* v = new VectorItem(scene, VectorItem::Float, 0, 1, nullptr, 0);
        QPen pen(TraceColor::colorOf(n));
        pen.setCosmetic(true);
        v->pen = pen;
        v->setSlot(n);
        v->followsWindow = 0;  // each slot keeps its own world range
        if (n >= 32)
            v->greyFlag = 0;  // trace buffers are never greyed
        if (scene)
            scene->addPoly(v, n);
        record(n)->vector.store(v);
    }
    for (auto& a : gDataAnnounced)
        a.store(false);
    // Connected first, so that it runs before the other receivers of the same signal.
    connect(this, &TraceCache::sigNewData, this, [](int slot) { gDataAnnounced[slot].store(false); },
            Qt::QueuedConnection);
    InstallRelay();
    std::lock_guard<std::mutex> lock(gGuardMutex);
    gCache = this;
}

// The scene's core drawing entries reach the display slots through this relay; each entry
// does nothing while no cache has made the slots.
void TraceCache::InstallRelay()
{
    GraphicsWindow::SlotRelay& relay = GraphicsWindow::slotRelay();
    relay.setData = &TraceCache::SetData;
    relay.clearSlot = &TraceCache::ClearSlot;
    relay.clearAll = &TraceCache::ClearAll;
    relay.setRange = &TraceCache::SetRange;
    relay.setStyle = &TraceCache::SetStyle;
    relay.handData = &TraceCache::HandData;
    relay.greyQueued = &TraceCache::GreyQueued;
}

TraceCache::~TraceCache()
{
    {
        std::lock_guard<std::mutex> lock(gGuardMutex);
        if (gCache == this)
            gCache = nullptr;
    }
    // What was still queued goes with the cache.
    for (auto& q : gQueued)
        q.store(0);
    gScene.store(nullptr);
    for (int n = 0; n < kSlots; ++n) {
        VectorItem* v = record(n)->vector.exchange(nullptr);
        if (!v)
            continue;
        // The scene deletes what it still holds; one already gone took its vectors along.
        if (m_scene && m_scene->vectorInSlot(n) == v)
            m_scene->remPoly(n, false);
        else if (!m_scene)
            continue;
        else if (!v->scene())
            delete v;
    }
}

void TraceCache::SetFrozen(bool on) { gFrozen.store(on); }
bool TraceCache::Frozen() { return gFrozen.load(); }

void TraceCache::GreyPending()
{
    bool marked[kSlots];
    std::copy(std::begin(gGreyPending), std::end(gGreyPending), marked);
    std::fill(std::begin(gGreyPending), std::end(gGreyPending), false);
    gAnyGreyPending = false;
    auto grey = [](int n) {
        if (VectorItem* v = Vector(n))
            v->grey(false);
    };
    if (onGuiThread()) {
        for (int n = 0; n < kSlots; ++n)
            if (marked[n])
                grey(n);
        return;
    }
    // The old traces' strokes are taken now, before new samples replace them; the GUI thread
    // paints them into the background later, and the core does not wait for it. A slot whose
    // last sweep is still to be built there is greyed there, once it is built.
    // Either way the strokes reach the background in slot order.
    for (int n = 0; n < kSlots; ++n) {
        if (!marked[n])
            continue;
        if (slotQueued(n)) {
            queueOnSlot(n, [grey, n] { grey(n); });
            continue;
        }
        std::lock_guard<std::mutex> lock(gGuardMutex);
        if (gCache)
            grey(n);
    }
}

bool TraceCache::GreyQueued(GraphicsWindow* window, int slot)
{
    if (!window || window != gScene.load() || !validSlot(slot) || onGuiThread() || !slotQueued(slot))
        return false;
    queueOnSlot(slot, [slot] {
        GraphicsWindow* scene = gScene.load();
        if (VectorItem* v = scene ? scene->vectorInSlot(slot) : nullptr)
            scene->greyPoly(v, slot);
    });
    return true;
}

void TraceCache::SetData(int slot, double x0, double span, const float* samples, int count)
{
    if (gFrozen.load() || !validSlot(slot))
        return;
    VectorItem* v = Vector(slot);
    if (!v)
        return;
    if (!onGuiThread() && slotQueued(slot)) {
        // Built now, it would come before what the GUI thread still has to build for the
        // slot: it takes its place behind it, on a copy.
        HandData(slot, x0, span, samples, count);
        return;
    }
    if (gAnyGreyPending)
        GreyPending();
    v->appendTrace(x0, span, samples, count);
    announceData(slot);
}

void TraceCache::HandData(int slot, double x0, double span, const float* samples, int count)
{
    if (gFrozen.load() || !validSlot(slot) || !Vector(slot))
        return;
    if (onGuiThread()) {
        SetData(slot, x0, span, samples, count);
        return;
    }
    if (gAnyGreyPending)
        GreyPending();
    const QByteArray kept = samples && count > 0
                                ? QByteArray(reinterpret_cast<const char*>(samples), int(size_t(count) * sizeof(float)))
                                : QByteArray();
    queueOnSlot(slot, [slot, x0, span, kept, count] {
        if (VectorItem* v = Vector(slot)) {
            v->appendKept(x0, span, kept, kept.isEmpty() ? 0 : count);
            announceData(slot);
        }
    });
}

void TraceCache::ReleaseBuffer(int slot)
{
    VectorItem* v = Vector(slot);
    if (!v)
        return;
    if (!onGuiThread() && slotQueued(slot)) {
        // The samples the owner frees are let go now; the clear itself waits its turn behind
        // the drawing queued before it.
        v->dropBorrowedSamples();
        queueOnSlot(slot, [slot] {
            if (VectorItem* queued = Vector(slot))
                releaseVector(queued);
        });
        return;
    }
    releaseVector(v);
}

void TraceCache::ClearSlot(int slot)
{
    TraceSlotRec* r = record(slot);
    if (!r || !r->buffer.load() || !r->vector.load())
        return;
    ReleaseBuffer(slot);
}

void TraceCache::ClearAll()
{
    for (int n = 0; n < kSlots; ++n)
        ClearSlot(n);
    GraphicsWindow* scene = gScene.load();
    if (!scene)
        return;
    onGui([scene] {
        if (gScene.load() == scene)
            scene->clearBackground();
    });
}

void TraceCache::SetRange(GraphicsWindow* window, int slot, double xMin, double xMax, double yMin, double yMax)
{
    if (!window || window != gScene.load() || !validSlot(slot) || !Vector(slot))
        return;
    const worldRange r(xMin, yMin, xMax, yMax);
    if (gRangeKnown[slot] && gLastRange[slot] == r)
        return;
    gRangeKnown[slot] = true;
    gLastRange[slot] = r;
    // The vector's transform is painted by the GUI thread: it changes there.
    std::lock_guard<std::mutex> lock(gGuardMutex);
    if (!gCache)
        return;
    QMetaObject::invokeMethod(
        gCache,
        [slot, r] {
            if (VectorItem* v = Vector(slot))
                v->setWorldRange(r, false);
        },
        Qt::QueuedConnection);
    emit gCache->sigNewRange(slot, r);
}

void TraceCache::SetStyle(int slot, uint8_t greyNext, int lineStyle, int markerShape)
{
    VectorItem* v = validSlot(slot) ? Vector(slot) : nullptr;
    if (!v)
        return;
    if (greyNext) {
        gGreyPending[slot] = true;
        gAnyGreyPending = true;
    }
    Style& last = gLastStyle[slot];
    if (last.line == lineStyle && last.marker == markerShape)
        return;
    last.line = lineStyle;
    last.marker = markerShape;
    // The old trace goes into the background as it was drawn, before its style changes.
    if (gAnyGreyPending)
        GreyPending();
    onGui([slot, lineStyle, markerShape] {
        if (VectorItem* item = Vector(slot)) {
            item->setMarker(markerShape);
            item->setLineStyle(lineStyle);
            item->update();
        }
    });
}

// ---- TraceList

TraceList::BufferProcs& TraceList::bufferProcs()
{
    static BufferProcs p;
    return p;
}
QG_LINK_TABLE("TraceList", &TraceList::bufferProcs(), isShown, record, name, yUnit, xUnit);

TraceList::TraceList(ListBox* selector, QLabel* label, QObject* parent)
    : QObject(parent), m_box(selector), m_label(label)
{
    if (m_label) {
        m_label->setFrameShape(QFrame::NoFrame);
        m_label->setLineWidth(0);
        m_label->setContentsMargins(0, 0, 0, 0);
    }
    {
        QMutexLocker lock(&gEntriesMutex);
        gEntries.clear();
        gHaveList = true;
    }
    if (!PulsTree::links().isTraceShown)
        PulsTree::links().isTraceShown = &TraceList::IsTraceShown;
    if (m_box) {
        connect(m_box, &ListBox::sigIndexChanged, this, &TraceList::sigSelTrace);
        connect(m_box, &ListBox::sigIndexChanged, this, &TraceList::sigSelCursor);
        connect(m_box, &ListBox::sigIndexChanged, this, &TraceList::syncColor);
    }
}

TraceList::~TraceList()
{
    QMutexLocker lock(&gEntriesMutex);
    gEntries.clear();
    gHaveList = false;
}

bool TraceList::IsTraceShown(TreeNode trace)
{
    return trace && PulsTree::IsIncluded(trace) && !PulsTree::IsParamXTrace(trace) &&
           TrProperties::IsTraceShown(Puls::trace(trace)->TraceSlot);
}

int TraceList::RowOfSlot(int slot)
{
    QMutexLocker lock(&gEntriesMutex);
    if (!gHaveList)
        return -1;
    for (const Entry& e : gEntries)
        if (e.slot == slot)
            return e.row;
    return -1;
}

int TraceList::SlotOfRow(int row)
{
    QMutexLocker lock(&gEntriesMutex);
    if (!gHaveList)
        return -1;
    for (const Entry& e : gEntries)
        if (e.row == row)
            return e.slot;
    return -1;
}

QList<TraceList::Entry> TraceList::entries() const
{
    QMutexLocker lock(&gEntriesMutex);
    return gEntries;
}

namespace {

// Whether `series` is still a series of the open data tree. One the tree removed since (a
// collapse moves its sweeps into a new series, a deletion) is not, and its memory is gone.
bool InTheTree(TreeNode series)
{
    PulsTree* tree = PulsTree::instance();
    TreeNode root = tree ? tree->rootNode() : nullptr;
    for (int32_t g = 1; root && g <= Tree::childCount(root); ++g) {
        TreeNode group = Tree::childNode(root, g);
        for (int32_t s = 1; s <= Tree::childCount(group); ++s)
            if (Tree::childNode(group, s) == series)
                return true;
    }
    return false;
}

}  // namespace

// The list of a series the tree has removed since is emptied, never read.
void TraceList::force()
{
    if (m_series && !InTheTree(m_series)) {
        clear();
        return;
    }
    update(m_series);
}

void TraceList::update(TreeNode node)
{
    TreeNode series = PulsTree::seriesOf(node);
    PulsTree* tree = PulsTree::instance();
    if (!series || !tree)
        return;
    const TreeNodes::NodeHeader* h = TreeNodes::header(series);
    if (!h->children || h->children->empty())
        return;
    TreeNode sweep = h->children->front();
    const TreeNodes::NodeHeader* sh = TreeNodes::header(sweep);
    if (!sh->children || sh->children->empty())
        return;
    const TreeNodes::NodeHeader* nh = TreeNodes::header(node);
    m_selSlot = nh->level == 4 ? nh->position - 1 : 0;
    m_series = series;
    QList<Entry> traces;
    for (const PulsTree::TraceEntry& t : tree->traceEntries(sweep))
        traces.append({t.node, t.slot, t.index, t.name, t.xUnit, t.yUnit});
    fill(traces);
}

void TraceList::fill(const QList<Entry>& traces)
{
    QList<Entry> list = traces;
    QStringList texts;
    for (Entry& e : list) {
        // The slot comes from the data file: one outside the display slots maps no row.
        if (e.slot < 0 || e.slot >= 32)
            e.slot = -1;
        texts << e.label;
    }
    const BufferProcs& b = bufferProcs();
    for (int k = 0; k < 4 && b.isShown; ++k) {
        if (!b.isShown(33 + k))
            continue;
        const QString name = b.name ? b.name(k) : QStringLiteral("Trace Buffer %1").arg(k + 1);
        const QByteArray y = b.yUnit ? b.yUnit(k) : QByteArray();
        const QString text = name.left(name.indexOf(QLatin1Char(':')) < 0 ? name.size() : name.indexOf(QLatin1Char(':'))) +
                             QLatin1String(" [") + QString::fromLatin1(y) + QLatin1Char(']');
        texts << text;
        list.append({b.record ? b.record(k) : nullptr, 32 + k, int(texts.size()) - 1, text,
                     b.xUnit ? b.xUnit(k) : QByteArray(), y});
    }
    if (m_curRow < 0 || m_curRow >= texts.size()) {
        m_curRow = 0;
        m_selSlot = 0;
    }
    {
        QMutexLocker lock(&gEntriesMutex);
        gEntries = list;
    }
    if (m_box) {
        m_box->clear();
        m_box->addItems(texts);
        m_box->update();
    }
    selectTrace(m_selSlot);
    emit sigUpdScanBay(texts);
}

void TraceList::clear()
{
    m_series = nullptr;
    m_selSlot = 0;
    m_curRow = 0;
    {
        QMutexLocker lock(&gEntriesMutex);
        gEntries.clear();
    }
    if (m_box)
        m_box->clear();
    syncColor(0);
    selectTrace(0);
    emit sigSelTrace(0);
}

void TraceList::selectTrace(int slot)
{
    if (slot < 0)
        return;
    const int row = RowOfSlot(slot);
    if (m_box && row >= 0)
        m_box->setCurrentIndex(row);
    // The row travels with the event: the core must not read the selector.
    emit sigLegacyUpd(QByteArrayLiteral("Oscilloscope_DispTrace ") + QByteArray::number(row < 0 ? 0 : row));
}

void TraceList::legacyUpd(const QByteArray& text)
{
    if (QThread::currentThread() == QCoreApplication::instance()->thread())
        return;
    const int space = text.lastIndexOf(' ');
    bool ok = false;
    const int row = space < 0 ? 0 : text.mid(space + 1).trimmed().toInt(&ok);
    int slot = SlotOfRow(ok ? row : 0);
    if (slot < 0)
        slot = 0;
    OsciWindow::SetCurrentTrace(slot + 1);
}

void TraceList::syncColor(int row)
{
    if (row < 0)
        return;
    int index = SlotOfRow(row);
    if (index > TraceColor::table().size())
        index = 71;
    if (index < 0)
        return;
    m_curRow = row;
    m_selSlot = index;
    if (!m_label)
        return;
    m_label->setAutoFillBackground(true);
    QPalette p = m_label->palette();
    p.setColor(QPalette::All, QPalette::Window, TraceColor::colorOf(index));
    m_label->setPalette(p);
    m_label->repaint();
}
