#include "graphics/VectorItem.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>
#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtWidgets/QGraphicsSceneMouseEvent>
#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "graphics/GraphicsWindow.h"
#include "graphics/PlotScale.h"
#include "graphics/TraceColor.h"

namespace {

std::atomic<int> g_screenWidth{0};
// Path generations are counted across all vectors: a vector made where a deleted one lived
// never takes up that one's count.
std::atomic<quint64> g_pathGenerations{0};

int screenWidth()
{
    const int fixed = g_screenWidth.load();
    if (fixed > 0)
        return fixed;
    const QScreen* s = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::primaryScreen()
                                                                                    : nullptr;
    return s ? s->availableGeometry().width() : 1920;
}

bool usable(double v) { return std::isfinite(v) && std::fabs(v) < 1e128; }

// Vectors of 16 bytes: what every processor the program runs on has, and what the compiler
// splits or widens by itself.
template <typename T>
struct Lanes;
template <>
struct Lanes<float> {
    typedef float V __attribute__((vector_size(16)));
    typedef int32_t I;
    typedef I Bits __attribute__((vector_size(16)));
};
template <>
struct Lanes<double> {
    typedef double V __attribute__((vector_size(16)));
    typedef int64_t I;
    typedef I Bits __attribute__((vector_size(16)));
};
template <>
struct Lanes<int16_t> {
    typedef int16_t V __attribute__((vector_size(16)));
};

// Extends lo/hi by the samples s[0, n) whose magnitude is below `limit` (a NaN never is), read
// in their own type a block of lanes at a time; lo and hi stay as they were when none is.
// Per sample only compares and selects: no branch, no conversion, no call.
template <typename T>
void BlockBounds(const T* s, int n, T limit, double& lo, double& hi)
{
    if (n <= 0)
        return;
    if constexpr (std::is_integral_v<T>) {
        (void)limit;
        typedef typename Lanes<T>::V V;
        constexpr int L = sizeof(V) / sizeof(T);
        T l = s[0], h = s[0];
        int i = 0;
        if (n >= L) {
            V vl, vh;
            std::memcpy(&vl, s, sizeof(V));
            vh = vl;
            for (; i + L <= n; i += L) {
                V a;
                std::memcpy(&a, s + i, sizeof(V));
                vl = a < vl ? a : vl;
                vh = a > vh ? a : vh;
            }
            if (i < n) {
                // The last few as the block that ends with the last sample.
                V a;
                std::memcpy(&a, s + n - L, sizeof(V));
                vl = a < vl ? a : vl;
                vh = a > vh ? a : vh;
                i = n;
            }
            for (int k = 0; k < L; ++k) {
                l = std::min<T>(l, vl[k]);
                h = std::max<T>(h, vh[k]);
            }
        }
        for (; i < n; ++i) {
            l = std::min(l, s[i]);
            h = std::max(h, s[i]);
        }
        lo = std::min(lo, double(l));
        hi = std::max(hi, double(h));
    } else {
        typedef typename Lanes<T>::V V;
        typedef typename Lanes<T>::Bits B;
        constexpr int L = sizeof(V) / sizeof(T);
        constexpr T inf = std::numeric_limits<T>::infinity();
        // Magnitude by the sign bit cleared; with `masked` an unusable sample stands in as the
        // bound it cannot move. Without, a NaN still never wins a compare, and infinities
        // (or samples beyond the limit) show in the bounds: only then is the block read again,
        // masked.
        const B magnitude = B{} + std::numeric_limits<typename Lanes<T>::I>::max();
        const V cap = V{} + limit, up = V{} + inf, down = V{} - inf;
        auto pass = [&](auto masked, T& l, T& h) {
            V l0 = up, l1 = up, h0 = down, h1 = down;
            auto take = [&](V a, V& vl, V& vh) {
                if constexpr (decltype(masked)::value) {
                    const B ua = (V)((B)a & magnitude) < cap;
                    const V al = ua ? a : up, ah = ua ? a : down;
                    vl = al < vl ? al : vl;
                    vh = ah > vh ? ah : vh;
                } else {
                    vl = a < vl ? a : vl;
                    vh = a > vh ? a : vh;
                }
            };
            int i = 0;
            for (; i + 2 * L <= n; i += 2 * L) {
                V a, b;
                std::memcpy(&a, s + i, sizeof(V));
                std::memcpy(&b, s + i + L, sizeof(V));
                take(a, l0, h0);
                take(b, l1, h1);
            }
            if (i + L <= n) {
                V a;
                std::memcpy(&a, s + i, sizeof(V));
                take(a, l0, h0);
                i += L;
            }
            if (i < n && n >= L) {
                // The last few as the block that ends with the last sample: a sample read
                // twice moves no bound.
                V a;
                std::memcpy(&a, s + n - L, sizeof(V));
                take(a, l1, h1);
                i = n;
            }
            l0 = l1 < l0 ? l1 : l0;
            h0 = h1 > h0 ? h1 : h0;
            // Across the lanes by halves: a column takes only a handful of blocks, and this
            // runs for every column.
            if constexpr (L == 4) {
                const V l2 = __builtin_shufflevector(l0, l0, 2, 3, 0, 1), h2 = __builtin_shufflevector(h0, h0, 2, 3, 0, 1);
                l0 = l2 < l0 ? l2 : l0;
                h0 = h2 > h0 ? h2 : h0;
            }
            l = l0[1] < l0[0] ? l0[1] : l0[0];
            h = h0[1] > h0[0] ? h0[1] : h0[0];
            for (; i < n; ++i) {
                const T v = s[i];
                if (!decltype(masked)::value || std::fabs(v) < limit) {
                    l = v < l ? v : l;
                    h = v > h ? v : h;
                }
            }
        };
        T l, h;
        pass(std::false_type(), l, h);
        if (!(std::fabs(l) < limit && std::fabs(h) < limit))
            pass(std::true_type(), l, h);
        if (l <= h) {
            lo = std::min(lo, double(l));
            hi = std::max(hi, double(h));
        }
    }
}

// Grows at by step, one addition per sample as a walk over the samples does, for at most n
// samples or until at no longer lies below end; returns the samples walked and whether at
// reached end. Between two powers of two every double is a multiple of one spacing, so each
// sum there rounds the same way: unless step falls halfway between two multiples (where
// rounding goes to the even one) every addition adds the same increment, and k of them add k
// times it, exactly. The run goes in such strides up to each power of two, and walks
// sample by sample where the shortcut does not hold (at not positive, a halfway step).
int GrowX(double& at, double step, double end, int n, bool& reached)
{
    auto fromBits = [](uint64_t b) {
        double d;
        std::memcpy(&d, &b, sizeof d);
        return d;
    };
    // Rounded down where that is cheap; the strides are then set right one at a time.
    auto down = [](double q) { return q >= 0 && q < 0x1p62 ? double(int64_t(q)) : q; };
    int i = 0;
    reached = false;
    while (i < n) {
        uint64_t bits;
        std::memcpy(&bits, &at, sizeof bits);
        const uint64_t exponent = bits >> 52;  // biased; 0 for at 0, 2048 and up when negative
        if (at > 0 && step > 0 && exponent >= 60 && exponent < 2000) {
            const double top = fromBits((exponent + 1) << 52);  // at lies in [top / 2, top)
            const double spacing = fromBits((exponent - 52) << 52);
            const double r = step * fromBits((2098 - exponent) << 52);  // step / spacing, exactly
            const double whole = down(r);
            if (r < 0x1p52 && r - whole != 0.5) {
                const double inc = (r - whole < 0.5 ? whole : whole + 1) * spacing;
                const double perInc = 1 / inc;
                // Strides that stay below top, and of them the first that reaches end.
                double room = down((top - at) * perInc);
                while (room > 0 && at + room * inc >= top)
                    room -= 1;
                while (at + (room + 1) * inc < top)
                    room += 1;
                const double limit = std::min(room, double(n - i));
                if (limit >= 1) {
                    double k = std::max(1.0, down((end - at) * perInc));
                    if (!(k <= limit))
                        k = limit + 1;  // beyond what may be strided (also for a NaN)
                    while (k > 1 && !(end > at + (k - 1) * inc))
                        k -= 1;
                    while (k <= limit && end > at + k * inc)
                        k += 1;
                    if (k <= limit) {
                        at += k * inc;
                        i += int(k);
                        reached = true;
                        return i;
                    }
                    at += limit * inc;
                    i += int(limit);
                    continue;  // up to top or to the last sample: on with a single step
                }
            }
        }
        at += step;
        ++i;
        if (!(end > at)) {
            reached = true;
            return i;
        }
    }
    return i;
}

// The largest magnitude a usable sample of type T has (see usable): for floats every finite
// one; 16-bit samples are all usable and take no limit.
template <typename T>
constexpr T UsableLimit()
{
    if constexpr (std::is_same_v<T, double>)
        return 1e128;
    else
        return std::numeric_limits<T>::infinity();
}

// Rounds to a multiple of 1e-12, halves away from zero.
double roundPico(double v) { return std::round(v * 1e12) / 1e12; }

}  // namespace

void VectorItem::setScreenWidth(int pixels) { g_screenWidth.store(pixels); }

VectorItem::VectorItem(GraphicsWindow* w, int format, double x0, double span, const void* s, int n)
    : QGraphicsItem(nullptr), BaseItem(w, this, -1), VStyle(0, format, Qt::black)
{
    pathGeneration = ++g_pathGenerations;
    resetRun(0);
    if (w)
        pen.setColor(TraceColor::colorOf(w->colorIndex));
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread())
        moveToThread(app->thread());
    if (w) {
        ownRange = w->range;
        BaseItem::transform = w->rangeTransform(ownRange, false);
        setTransform(fullTransform());
        silent = w->silent;
    }
    setSilent(silent != 0);
    xStart = x0;
    xEnd = x0 + span;
    count = n;
    samples = s;
}

VectorItem::~VectorItem() { dropMarkers(); }

int VectorItem::sampleBytes() const { return sampleSize(); }

// ---- data

void VectorItem::setTrace(double x0, double span, const void* s, int n)
{
    grey(false);
    {
        QMutexLocker lock(&pathMutex);
        xStart = x0;
        xEnd = x0 + span;
        samples = s;
        count = n;
        if (s != ownCopy.constData())
            ownCopy.clear();
        if (!(samples && count > 0 && span != 0))
            return;
    }
    rebuild();
}

void VectorItem::keepSamples(double x0, double span, const void* s, int n)
{
    QMutexLocker lock(&pathMutex);
    const int bytes = sampleBytes();
    if (!s || n < 1 || bytes < 1) {
        ownCopy.clear();
        samples = nullptr;
        count = 0;
    } else {
        ownCopy = QByteArray(static_cast<const char*>(s), n * bytes);
        samples = ownCopy.constData();
        count = n;
    }
    xStart = x0;
    xEnd = x0 + span;
}

bool VectorItem::ownsSamples() const
{
    QMutexLocker lock(&pathMutex);
    return samples && samples == ownCopy.constData();
}

void VectorItem::dropBorrowedSamples()
{
    QMutexLocker lock(&pathMutex);
    if (samples && samples != ownCopy.constData()) {
        samples = nullptr;
        count = 0;
    }
}

void VectorItem::setLineStyle(int style)
{
    QMutexLocker lock(&pathMutex);
    VStyle::setLineStyle(style);
}

void VectorItem::setColor(const QColor& c)
{
    QMutexLocker lock(&pathMutex);
    VStyle::setColor(c);
}

void VectorItem::rebuild()
{
    {
        QMutexLocker lock(&pathMutex);
        clearPaths();
        resetRun(0);
        if (markShape != 0)
            buildMarkerGlyph();
        if (samples && count > 0 && xEnd != xStart && startRun(count, xStart, xEnd - xStart, 0))
            buildPath();
        updateDataRect();
    }
    announce();
}

void VectorItem::appendTrace(double x0, double span, const void* s, int n)
{
    // Read before swapped: most appends find nothing to do, and a read leaves the flag's
    // cache line shared.
    if (greyNext.load(std::memory_order_relaxed) && greyNext.exchange(0))
        grey(false);
    {
        QMutexLocker lock(&pathMutex);
        if (!appendLocked(x0, span, s, n))
            return;
    }
    announce();
}

void VectorItem::appendKept(double x0, double span, const QByteArray& kept, int n)
{
    if (greyNext.load(std::memory_order_relaxed) && greyNext.exchange(0))
        grey(false);
    const int bytes = sampleBytes();
    if (bytes < 1 || n < 0 || kept.size() < qint64(n) * bytes)
        n = 0;
    {
        QMutexLocker lock(&pathMutex);
        // Taken before the old copy is let go: the samples never point into freed bytes.
        ownCopy = kept;
        if (!appendLocked(x0, span, n > 0 ? ownCopy.constData() : nullptr, n))
            return;
    }
    announce();
}

bool VectorItem::appendLocked(double x0, double span, const void* s, int n)
{
    const double oldStart = xStart;
    xStart = x0;
    xEnd = x0 + span;
    samples = s;
    if (!ownCopy.isNull() && s != ownCopy.constData())
        ownCopy.clear();
    int fresh = n - total;
    int from;
    count = n;
    const int threshold = 8 * decimationBase;
    const bool passing = vectorFlag == 0 && !decimating && n - fresh <= threshold && n > threshold;
    if (fresh < 1 || passing) {
        // Not grown: a new sweep starts over. Growing past the decimation threshold
        // also starts over once, so that the whole trace is cut into columns.
        fresh = n;
        resetRun(0);
        clearPaths();
    } else if (fresh == n && !points.empty()) {
        // Only a run of one sample was drawn (it does not count): this run draws that
        // sample again, and must not keep it twice.
        clearPaths();
    }
    if (!samples || fresh < 1 || span == 0)
        return false;
    const double step = span / n;
    if (decimating && (x0 != oldStart || roundPico(step) != dx || vectorFlag != 0)) {
        // The columns were cut for another start or sample interval.
        fresh = n;
        resetRun(0);
        clearPaths();
    }
    const double first = x0 + (n - fresh) * step;
    if (markShape != 0)
        buildMarkerGlyph();
    from = n - fresh;
    bool extended = false;
    if (decimating) {
        extendColumns(n);
        extended = true;
    } else {
        // A trace that starts growing in a range holding more samples than the
        // threshold is cut into columns from its first samples on: it will be cut
        // into the same columns once it passes the threshold, and drawing its
        // beginning point by point would cost more than the rest of it.
        const bool wide = total == 0 && vectorFlag == 0 && xPlot == 0 &&
                          (ownRange.xMax - ownRange.xMin) / std::fabs(step) > threshold;
        if (!startRun(fresh, first, fresh * step, total))
            return false;
        buildPath(wide);
    }
    // Samples already measured keep their bounds: only the new run is read, and not
    // again when the columns read every one of its samples with the same limit (every
    // float and 16-bit sample counts for both; doubles of 1e128 and more only for the
    // bounds).
    updateDataRect(from, extended && format != Double && runFrom == from && runRead == n - from);
    return true;
}

void VectorItem::clear()
{
    // Waits for a build in progress: the owner frees or reuses the buffer right after, and
    // a build must not read it then. Painting holds the lock only to copy the paths.
    {
        QMutexLocker lock(&pathMutex);
        count = 0;
        xStart = xEnd = 0;
        samples = nullptr;
        ownCopy.clear();
        resetRun(0);
        yKnown = false;
        if (!points.empty()) {
            clearPaths();
            dropMarkers();
        }
        publishArea(QRectF());
    }
    announce();
}

void VectorItem::setWorldRange(const worldRange& r, bool redraw)
{
    if (followsWindow || !r.isValid())
        return;
    {
        QMutexLocker lock(&pathMutex);
        ownRange = r;
        setPlotRect(r);
    }
    publishTransform();
    if (redraw)
        setTrace(xStart, xEnd - xStart, samples, count);
}

void VectorItem::setDisplay(bool lines, int marker)
{
    if (!samples || count == 0 || xEnd == xStart)
        return;
    bool changed = false;
    if (marker != 0) {
        if (markerCode(marker) != markShape) {
            QMutexLocker lock(&pathMutex);
            VStyle::setMarker(marker, 5, 0, 16);
            dropMarkers();
            buildMarkerGlyph();
            changed = true;
        }
    } else {
        QMutexLocker lock(&pathMutex);
        VStyle::setMarker(0, 5, 0, 16);
        dropMarkers();
    }
    if (lines) {
        if (changed || lineStyle != 1)
            changed = true;
        setLineStyle(1);
    } else {
        QMutexLocker lock(&pathMutex);
        clearPaths();
        lineStyle = 0;
        if (markShape != 0)
            changed = true;
    }
    if (changed)
        rebuild();
    BaseItem::update();
}

void VectorItem::setMarker(int shape)
{
    QMutexLocker lock(&pathMutex);
    VStyle::setMarker(shape, 5, 0, 16);
    if (markShape != 0) {
        delete markerGlyph;
        markerGlyph = nullptr;
        buildMarkerGlyph();
    }
}

void VectorItem::setMarkerSize(int size, int option, int spacing)
{
    QMutexLocker lock(&pathMutex);
    VStyle::setMarker(markShape, size, option, spacing);
    if (markShape != 0) {
        delete markerGlyph;
        markerGlyph = nullptr;
        buildMarkerGlyph();
    }
}

void VectorItem::setSilent(bool on)
{
    silent = on ? 1 : 0;
    if (on) {
        unsetCursor();
        setFlags(GraphicsItemFlags());
        setAcceptHoverEvents(false);
    } else {
        setCursor(Qt::UpArrowCursor);
        setFlags(ItemIsSelectable | ItemIsFocusable);
        setAcceptHoverEvents(true);
    }
}

// ---- queries

bool VectorItem::hasNoPoints() const
{
    QMutexLocker lock(&pathMutex);
    return points.empty();
}

QPainterPath VectorItem::cursorShape() const
{
    QMutexLocker lock(&pathMutex);
    if (path.isEmpty() && tail.toPath().isEmpty() && !points.empty())
        return pointsPath(points);
    return mergedPath();
}

QPainterPath VectorItem::linePath() const
{
    QMutexLocker lock(&pathMutex);
    return mergedPath();
}

QPainterPath VectorItem::shape() const { return cursorShape(); }

bool VectorItem::pointsInside(const QRectF& viewRect) const
{
    QMutexLocker lock(&pathMutex);
    const QTransform t = fullTransform() * (window ? window->viewportTransform() : QTransform());
    for (const DataPoint& p : points)
        if (viewRect.contains(t.map(QPointF(p.x, p.y))))
            return true;
    return false;
}

// ---- the path builder

void VectorItem::resetRun(int startIndex)
{
    cursor = samples ? static_cast<const char*>(samples) + static_cast<size_t>(startIndex) * sampleBytes() : nullptr;
    x = dx = bucketWidth = mid = nextMarkerX = markerStep = 0;
    avail = 0;
    total = 0;
    penUp = true;
    decimating = false;
    nextIndex = 0;
    colOpen = colFull = false;
    decimationBase = 2 * screenWidth();
}

bool VectorItem::startRun(int n, double x0, double span, int startIndex)
{
    x = x0;
    avail = n;
    markerStep = 0;
    runCount = 0;
    cursor = static_cast<const char*>(samples) + static_cast<size_t>(startIndex) * sampleBytes();
    dx = 0;
    penUp = total <= 0;  // an appended run continues the line
    axisMapped = !isLinear();
    axisTransform = plotTransform;
    if (n <= 1)
        return true;
    dx = roundPico(span / n);
    const double p = fullTransform().m11();
    bucketWidth = p != 0 ? std::copysign(1 / std::fabs(p), dx) : dx;
    markerStep = markSpacing * bucketWidth;
    if (dx == 0)
        return false;
    if (xPlot == 0) {
        // Clipped to the own range with one sample to spare, counted from this run's own
        // first x: an appended run starts later than the trace.
        double m, u;
        if (dx > 0) {
            m = std::trunc((ownRange.xMin - x0) / dx);
            u = std::trunc((xEnd - ownRange.xMax) / dx);
            if (m >= 2) {
                m -= 1;
                m = std::min<double>(m, avail);
                avail -= static_cast<int>(m);
                cursor += static_cast<size_t>(m) * sampleBytes();
            } else {
                m = 0;
            }
            if (u > 0)
                avail -= static_cast<int>(std::min<double>(u - 1, avail));
        } else {
            m = std::trunc((x0 - ownRange.xMax) / dx);
            u = std::trunc((ownRange.xMin - xEnd) / dx);
            if (m >= 1) {
                m = std::min<double>(m, avail);
                avail -= static_cast<int>(m);
                cursor += static_cast<size_t>(m) * sampleBytes();
            } else {
                m = 0;
            }
            if (u > 0)
                avail -= static_cast<int>(std::min<double>(u, avail));
        }
        x += m * dx;
    }
    return avail >= 1;
}

QPointF VectorItem::nextPoint(bool first)
{
    double y;
    switch (format) {
    case Double: y = *reinterpret_cast<const double*>(cursor); break;
    case Short: y = *reinterpret_cast<const int16_t*>(cursor); break;
    default: y = *reinterpret_cast<const float*>(cursor); break;
    }
    cursor += sampleBytes();
    --avail;
    ++runCount;
    if (!first) {
        if (xPlot == 0)
            x += dx;
        else
            x = runCount * dx;
    }
    QPointF p(x, y);
    if (!isLinear())
        p = QPointF(toPlot(x, static_cast<GraphType::Plot>(xPlot)), toPlot(y, static_cast<GraphType::Plot>(yPlot)));
    if (axisMapped)
        p = axisTransform.map(p);
    return p;
}

bool VectorItem::outside(const QPointF& p) const
{
    return !usable(p.x()) || !usable(p.y()) || !ownRange.containsX(p.x());
}

void VectorItem::linePoint(const QPointF& p)
{
    if (lineStyle == 0)
        return;
    if (!usable(p.y()) || !usable(p.x())) {
        penUp = true;
        return;
    }
    if (penUp) {
        path.moveTo(p);
        penUp = false;
    } else {
        path.lineTo(p);
    }
}

void VectorItem::addMarker(const QPointF& p)
{
    if (markShape != 0 && markerGlyph && markerPath)
        markerPath->addPath(markerGlyph->translated(p));
}

void VectorItem::keepPoint(const QPointF& p)
{
    if (outside(p))
        return;
    appendPoint(points, p.x(), p.y(), 1);
    addMarker(p);
}

void VectorItem::buildPath(bool columns)
{
    rescaleMarkers();
    if (markShape != 0 && !markerPath)
        markerPath = new QPainterPath;
    if (avail == 1) {
        keepPoint(nextPoint(true));
        return;
    }
    const bool decimate = vectorFlag == 0 && (columns || avail > 8 * decimationBase);
    if (!decimate) {
        markerStep = dx;
        QPointF p = nextPoint(true);
        linePoint(p);
        keepPoint(p);
        while (avail > 0) {
            p = nextPoint(false);
            linePoint(p);
            if (!outside(p)) {
                appendPoint(points, p.x(), p.y(), 1);
                addMarker(p);
            }
        }
        total += runCount;
        return;
    }

    beginColumns();
    feedColumns();
    refreshTail();
    nextIndex = static_cast<int>((cursor - static_cast<const char*>(samples)) / sampleBytes());
    total += runCount;
}

void VectorItem::beginColumns()
{
    const double plotWidth = window ? window->plotRect.width() : 0;
    const double q = plotWidth > 0 ? std::round(decimationBase / plotWidth) : 1;
    if (q > 0)
        bucketWidth /= q;
    if (std::fabs(dx) > std::fabs(bucketWidth))
        bucketWidth = dx;
    bucketEnd = x + bucketWidth;
    mid = 0;
    const QPointF p = nextPoint(true);
    linePoint(p);
    keepPoint(p);
    cols = ColumnState();
    cols.nextMarkerX = x + markerStep;
    cols.penUp = penUp;
    // Room for the columns up to the own range's end, taken at once: a path grown stroke by
    // stroke is moved many times, each move copying every element made so far.
    if (xPlot == 0) {
        const double edge = dx > 0 ? ownRange.xMax : ownRange.xMin;
        const double columns = std::fabs((edge - x) / bucketWidth) + 2;
        if (columns < double(1 << 16) && path.elementCount() > 0) {
            const int elements = path.elementCount() + 3 * static_cast<int>(columns);
            if (path.capacity() < elements)
                path.reserve(elements);
            points.reserve(points.size() + static_cast<size_t>(columns));
        }
    }
    colLo = DBL_MAX;
    colHi = -DBL_MAX;
    colOpen = colFull = false;
    decimating = true;
}

template <typename T>
void VectorItem::feedPlainColumn(const T* s, bool forward)
{
    // The column closes at the sample whose x, grown by the same additions as nextPoint's,
    // reaches its end, so that every column closes where a point-by-point walk closes it. The
    // x run alone finds that sample; the samples up to it are then read as one block.
    const int n = avail;
    const double step = dx, end = bucketEnd;
    double at = x;
    int i = 0;
    bool full = false;
    if (forward) {
        i = GrowX(at, step, end, n, full);
    } else {
        while (i < n) {
            at += step;
            ++i;
            if (!(end < at)) {
                full = true;
                break;
            }
        }
    }
    double lo = DBL_MAX, hi = -DBL_MAX;
    BlockBounds(s, i, UsableLimit<T>(), lo, hi);
    colLo = std::min(colLo, lo);
    colHi = std::max(colHi, hi);
    runLo = std::min(runLo, lo);
    runHi = std::max(runHi, hi);
    runRead += i;
    cursor += static_cast<size_t>(i) * sizeof(T);
    avail -= i;
    runCount += i;
    x = at;
    colOpen = true;
    if (full) {
        colFull = true;
        colCloseX = at;
    }
}

void VectorItem::feedColumns()
{
    const bool forward = dx > 0;
    // An append's samples are read a column at a time, each after its x run. Asking for all
    // their cache lines first lets them arrive together instead of one after the other; a
    // whole trace is left to the processor's own read-ahead.
    const size_t bytes = static_cast<size_t>(std::max(avail, 0)) * static_cast<size_t>(sampleBytes());
    for (size_t b = 0; b < std::min<size_t>(bytes, 4096); b += 64)
        __builtin_prefetch(cursor + b);
    // Linear axes and x from the run: the point is the sample at its x, which is all a
    // column needs; per sample only its bounds are taken.
    const bool plain = xPlot == 0 && isLinear() && !axisMapped;
    while (avail > 0) {
        if (colFull) {
            emitColumn(cols, path, markerPath, colCloseX, colLo, colHi);
            bucketEnd += bucketWidth;
            colLo = DBL_MAX;
            colHi = -DBL_MAX;
            colOpen = colFull = false;
        }
        if (plain) {
            switch (format) {
            case Double: feedPlainColumn(reinterpret_cast<const double*>(cursor), forward); break;
            case Short: feedPlainColumn(reinterpret_cast<const int16_t*>(cursor), forward); break;
            default: feedPlainColumn(reinterpret_cast<const float*>(cursor), forward); break;
            }
            continue;
        }
        const QPointF p = nextPoint(false);
        if (usable(p.y())) {
            colLo = std::min(colLo, p.y());
            if (p.y() >= colHi)
                colHi = p.y();
        }
        colOpen = true;
        if (!(forward ? bucketEnd > x : bucketEnd < x)) {
            // Full, but it is only closed when a later sample exists: the trace's last
            // column stands at its end boundary, and this one may yet be the last.
            colFull = true;
            colCloseX = p.x();
        }
    }
    penUp = cols.penUp;
}

void VectorItem::extendColumns(int n)
{
    rescaleMarkers();
    if (markShape != 0 && !markerPath)
        markerPath = new QPainterPath;
    dropTail();
    const int start = std::max(nextIndex, 0);
    int k = std::max(n - start, 0);
    if (xPlot == 0 && k > 0 && dx != 0) {
        // Samples past the own range (one to spare) are never drawn.
        const double edge = dx > 0 ? ownRange.xMax + dx : ownRange.xMin + dx;
        const double inView = std::trunc((edge - x) / dx);
        k = static_cast<int>(std::max(0.0, std::min<double>(k, inView)));
    }
    cursor = static_cast<const char*>(samples) + static_cast<size_t>(start) * sampleBytes();
    avail = k;
    runLo = DBL_MAX;
    runHi = -DBL_MAX;
    runFrom = start;
    runRead = 0;
    feedColumns();
    refreshTail();
    nextIndex = n;
    total = n;
}

template <typename Strokes>
int VectorItem::emitColumn(ColumnState& s, Strokes& target, QPainterPath* markers, double at, double lo, double hi,
                           bool* startsWithLine)
{
    if (startsWithLine)
        *startsWithLine = false;
    if (lo > hi) {
        // A column without a usable sample: a gap in the trace.
        s.penUp = true;
        s.havePrev = false;
        return 0;
    }
    if (!s.havePrev) {
        // The first column (or the first after a gap) starts from its own range.
        s.prevMin = lo;
        s.prevMax = hi;
        s.havePrev = true;
    }
    const double newMid = (lo + hi) / 2;
    double kept;
    int ops = 0;
    if (s.mid > newMid) {
        strokeColumn(target, at, s.prevMax, s.prevMin, hi);
        kept = hi;
        ops = 3;
    } else if (s.mid < newMid) {
        strokeColumn(target, at, s.prevMin, s.prevMax, lo);
        kept = lo;
        ops = 3;
    } else {
        if (lineStyle != 0) {
            if (!usable(newMid) || !usable(at)) {
                s.penUp = true;
            } else if (s.penUp) {
                target.moveTo(at, newMid);
                s.penUp = false;
                ops = 1;
            } else {
                target.lineTo(at, newMid);
                ops = 1;
                if (startsWithLine)
                    *startsWithLine = true;
            }
        }
        kept = newMid;
    }
    s.mid = newMid;
    appendPoint(points, at, kept, 1);
    s.prevMin = lo;
    s.prevMax = hi;
    if (markers && usable(at) && usable(s.mid) && ownRange.containsX(at) && markShape != 0 && markerGlyph &&
        ((markerStep > 0 && at >= s.nextMarkerX) || (markerStep < 0 && at <= s.nextMarkerX))) {
        markers->addPath(markerGlyph->translated(QPointF(at, s.mid)));
        s.nextMarkerX += markerStep;
    }
    return ops;
}

template <typename Strokes>
void VectorItem::strokeColumn(Strokes& target, double at, double from, double to, double end)
{
    if constexpr (std::is_same_v<Strokes, QPainterPath>) {
        // Into a path the move and the first line go as one polygon of two points: one call
        // where each stroke call checks and marks the path again. The polygon's line is
        // added as it stands, so it is taken only where lineTo would keep it too (finite, and
        // not a repeat of the move's point).
        const QPointF a(at, from), b(at, to);
        if (std::isfinite(at) && std::isfinite(from) && std::isfinite(to) && !(b == a)) {
            QPointF* pair = columnStart.data();
            pair[0] = a;
            pair[1] = b;
            target.addPolygon(columnStart);
            target.lineTo(at, end);
            return;
        }
    }
    target.moveTo(at, from);
    target.lineTo(at, to);
    target.lineTo(at, end);
}

void VectorItem::refreshTail()
{
    dropTail();
    if (!colOpen)
        return;
    // Drawn as the trace's last column would be: standing at its end boundary.
    const double at = axisMapped ? axisTransform.map(QPointF(bucketEnd, 0)).x() : bucketEnd;
    ColumnState s = cols;
    // A leading line needs the path's end to start from; a leading move replaces this one.
    tail.moveTo(path.elementCount() > 0 ? path.currentPosition() : QPointF());
    const size_t before = points.size();
    bool line = false;
    const int ops = emitColumn(s, tail, markShape != 0 ? &tailMarker : nullptr, at, colLo, colHi, &line);
    tailKept = points.size() > before;
    if (ops > 0)
        tailLead = line;
    else
        tail.n = 0;
}

QPainterPath VectorItem::TailStrokes::toPath() const
{
    QPainterPath p;
    for (int i = 0; i < n; ++i) {
        if (line[i])
            p.lineTo(at[i]);
        else
            p.moveTo(at[i]);
    }
    return p;
}

void VectorItem::dropTail()
{
    if (tailKept && !points.empty())
        points.pop_back();
    tailKept = false;
    tailLead = false;
    tail.n = 0;
    tailMarker.clear();
}

namespace {

// The move and line elements [begin, end) of `from`, appended to `into` as they stand.
void AppendElements(QPainterPath& into, const QPainterPath& from, int begin, int end)
{
    for (int i = begin; i < end; ++i) {
        const QPainterPath::Element e = from.elementAt(i);
        if (e.isMoveTo())
            into.moveTo(e.x, e.y);
        else
            into.lineTo(e.x, e.y);
    }
}

}  // namespace

QPainterPath VectorItem::mergedPath() const
{
    const QPainterPath t = tail.toPath();
    if (t.isEmpty())
        return path;
    QPainterPath r = path;
    AppendElements(r, t, tailLead ? 1 : 0, t.elementCount());
    return r;
}

void VectorItem::buildMarkerGlyph()
{
    if (markerGlyph)
        return;
    const QTransform t = fullTransform();
    const double sx = t.m11(), sy = t.m22();
    QPainterPath shape = ::markerPath(markShape, markSize);
    if (sx != 0 && sy != 0)
        shape = QTransform::fromScale(1 / sx, 1 / sy).map(shape);
    markerGlyph = new QPainterPath(shape);
}

void VectorItem::rescaleMarkers()
{
    if (!markerPath || !markerGlyph || !window)
        return;
    const QTransform& g = window->growTransform;
    if (g.m11() == 1 && g.m22() == 1)
        return;
    if (g.m11() == 0 || g.m22() == 0)
        return;
    *markerGlyph = QTransform::fromScale(1 / g.m11(), 1 / g.m22()).map(*markerGlyph);
    *markerPath = QPainterPath();
    for (const DataPoint& d : points)
        markerPath->addPath(markerGlyph->translated(d.x, d.y));
}

void VectorItem::clearPaths()
{
    pathGeneration = ++g_pathGenerations;
    path = QPainterPath();
    points.clear();
    tailKept = false;
    dropTail();
    if (markerPath)
        *markerPath = QPainterPath();
}

void VectorItem::dropMarkers()
{
    delete markerPath;
    delete markerGlyph;
    markerPath = markerGlyph = nullptr;
}

void VectorItem::updateDataRect(int from, bool fromRun)
{
    if (from <= 0)
        yKnown = false;
    if (samples && count > 0) {
        double lo = yKnown ? yLow : DBL_MAX, hi = yKnown ? yHigh : -DBL_MAX;
        const int start = std::max(from, 0);
        // Every finite sample counts here, also those too large to draw.
        const int n = count - start;
        if (fromRun) {
            if (runLo <= runHi) {
                lo = std::min(lo, runLo);
                hi = std::max(hi, runHi);
            }
        } else switch (format) {
        case Double:
            BlockBounds(static_cast<const double*>(samples) + start, n, std::numeric_limits<double>::infinity(), lo, hi);
            break;
        case Short: BlockBounds(static_cast<const int16_t*>(samples) + start, n, int16_t(0), lo, hi); break;
        default:
            BlockBounds(static_cast<const float*>(samples) + start, n, std::numeric_limits<float>::infinity(), lo, hi);
            break;
        }
        if (lo <= hi) {
            yLow = lo;
            yHigh = hi;
            yKnown = true;
        }
    }
    const double lo = yKnown ? yLow : 0, hi = yKnown ? yHigh : 0;
    QRectF r;
    r.setCoords(std::min(xStart, xEnd), lo, std::max(xStart, xEnd), hi);
    publishArea(r.intersected(ownRange.toRect()));
}

void VectorItem::publishArea(const QRectF& area)
{
    if (onGuiThread()) {
        if (area != dataArea) {
            prepareGeometryChange();
            dataArea = area;
        }
        return;
    }
    const unsigned writes = areaWrites.load(std::memory_order_relaxed);
    areaWrites.store(writes + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    const double parts[4] = {area.x(), area.y(), area.width(), area.height()};
    for (int i = 0; i < 4; ++i)
        postedArea[i].store(parts[i], std::memory_order_relaxed);
    areaWrites.store(writes + 2, std::memory_order_release);
    if (areaPosted.load() || areaPosted.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            areaPosted = false;
            QRectF latest;
            for (;;) {
                const unsigned before = areaWrites.load(std::memory_order_acquire);
                double read[4];
                for (int i = 0; i < 4; ++i)
                    read[i] = postedArea[i].load(std::memory_order_relaxed);
                std::atomic_thread_fence(std::memory_order_acquire);
                if (!(before & 1) && areaWrites.load(std::memory_order_relaxed) == before) {
                    latest = QRectF(read[0], read[1], read[2], read[3]);
                    break;
                }
                QThread::yieldCurrentThread();
            }
            if (latest == dataArea)
                return;
            prepareGeometryChange();
            dataArea = latest;
        },
        Qt::QueuedConnection);
}

void VectorItem::publishTransform()
{
    QTransform t;
    {
        QMutexLocker lock(&pathMutex);
        t = fullTransform();
    }
    if (onGuiThread())
        setTransform(t);
    else
        QMetaObject::invokeMethod(this, [this, t] { setTransform(t); }, Qt::QueuedConnection);
}

void VectorItem::announce()
{
    if (window)
        window->update();
}

// ---- broadcasts

void VectorItem::newRange()
{
    if (!followsWindow || !window)
        return;
    {
        QMutexLocker lock(&pathMutex);
        BaseItem::newRange();
        ownRange = window->range;
    }
    publishTransform();
    setTrace(xStart, xEnd - xStart, samples, count);
}

bool VectorItem::newPlot(GraphType::Plot p, GraphType::Axis a)
{
    bool changed;
    {
        QMutexLocker lock(&pathMutex);
        changed = BaseItem::newPlot(p, a);
    }
    if (changed)
        rebuild();
    return changed;
}

void VectorItem::grow()
{
    QTransform t;
    {
        QMutexLocker lock(&pathMutex);
        BaseItem::grow();
        if (window)
            t = window->rangeTransform(ownRange, false);
        if (markShape != 0)
            rescaleMarkers();
    }
    if (!window)
        return;
    if (onGuiThread())
        setTransform(t);
    else
        QMetaObject::invokeMethod(this, [this, t] { setTransform(t); }, Qt::QueuedConnection);
}

void VectorItem::grey(bool)
{
    if (!greyFlag || !window || !window->overlayPainting || hasNoPoints())
        return;
    window->greyPoly(this, index);
}

// ---- painting

void VectorItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    // The lock is held only to take shared copies of the paths: drawing them takes far longer
    // than an append, which must not wait for it. The builder's next change detaches its own.
    if (!pathMutex.tryLock())
        return;
    if (points.empty()) {
        pathMutex.unlock();
        return;
    }
    const QPainterPath line = lineStyle != 0 ? path : QPainterPath();
    const TailStrokes lineTail = lineStyle != 0 ? tail : TailStrokes();
    const bool withMarkers = markShape != 0 && markerPath && !markerPath->isEmpty();
    const QPainterPath marks = withMarkers ? *markerPath : QPainterPath();
    const QPainterPath marksTail = withMarkers ? tailMarker : QPainterPath();
    const QPen linePen = pen;
    const QRectF clip = ownRange.toRect();
    pathMutex.unlock();

    painter->save();
    paintLine(painter, line, lineTail.n > 0 ? lineTail.toPath() : QPainterPath(), linePen, clip);
    if (withMarkers) {
        QPen solid = linePen;
        solid.setStyle(Qt::SolidLine);
        painter->setPen(solid);
        painter->drawPath(marks);
        if (!marksTail.isEmpty())
            painter->drawPath(marksTail);
    }
    painter->restore();
}

void VectorItem::paintLine(QPainter* painter, const QPainterPath& line, const QPainterPath& tail, const QPen& pen,
                           const QRectF& clip)
{
    painter->setPen(pen);
    painter->setClipRect(clip);
    painter->setRenderHint(QPainter::Antialiasing, true);
    if (!line.isEmpty())
        painter->drawPath(line);
    if (!tail.isEmpty())
        painter->drawPath(tail);
}

namespace {

// The elements [from, to) of a path as a path of their own, starting at the element before
// `from` when the part joins the line drawn so far.
QPainterPath PathPart(const QPainterPath& path, int from, int to, bool joinPrevious)
{
    QPainterPath part;
    if (joinPrevious && from > 0) {
        const QPainterPath::Element e = path.elementAt(from - 1);
        part.moveTo(e.x, e.y);
    }
    AppendElements(part, path, from, to);
    return part;
}

}  // namespace

bool VectorItem::takeStrokes(FrameStrokes& s, int from, int waitMs) const
{
    if (!pathMutex.tryLock(waitMs))
        return false;
    const bool lines = lineStyle != 0 && !points.empty();
    s.count = lines ? path.elementCount() : 0;
    s.from = std::max(0, std::min(from, s.count));
    if (s.from == 0)
        s.line = lines ? path : QPainterPath();
    else
        s.line = PathPart(path, s.from, s.count, s.from < s.count && !path.elementAt(s.from).isMoveTo());
    s.tail = lines && tail.n > 0 ? tail.toPath() : QPainterPath();
    s.pen = pen;
    s.clip = ownRange.toRect();
    s.generation = pathGeneration;
    s.plain = !(markShape != 0 && markerPath && !markerPath->isEmpty()) && !(markShape != 0 && !tailMarker.isEmpty()) &&
              (!lines || (pen.style() == Qt::SolidLine && pen.isCosmetic() && pen.widthF() <= 1));
    s.rising = xPlot == 0 && isLinear() && !axisMapped && !(dx < 0);
    pathMutex.unlock();
    return true;
}

bool VectorItem::takeStrokesFrom(FrameStrokes& s, double x, int count, quint64 generation, int waitMs) const
{
    if (!pathMutex.tryLock(waitMs))
        return false;
    const bool lines = lineStyle != 0 && !points.empty();
    const int n = lines ? std::min(count, path.elementCount()) : 0;
    int i = n;
    while (i > 0 && !(path.elementAt(i - 1).x < x))
        --i;
    s.line = PathPart(path, i, n, i > 0);
    s.from = std::max(0, i - 1);
    s.count = n;
    s.generation = pathGeneration;
    pathMutex.unlock();
    return s.generation == generation;
}

VectorItem::GreyShot VectorItem::greyShot() const
{
    QMutexLocker lock(&pathMutex);
    return shotLocked();
}

VectorItem::GreyShot VectorItem::shotLocked() const
{
    GreyShot shot;
    shot.transform = fullTransform();
    if (lineStyle != 0) {
        shot.line = path;
        if (tail.n > 0)
            shot.lineTail = tail.toPath();
    }
    shot.markers = markShape != 0 && markerPath;
    if (shot.markers) {
        shot.marks = *markerPath;
        shot.marksTail = tailMarker;
    }
    shot.color = color;
    return shot;
}

void VectorItem::paintGrey(QPainter* painter, const GreyShot& shot)
{
    painter->setTransform(shot.transform);
    painter->setRenderHint(QPainter::Antialiasing, true);
    QPen solid = painter->pen();
    solid.setStyle(Qt::SolidLine);
    painter->setPen(solid);
    if (!shot.line.isEmpty())
        painter->drawPath(shot.line);
    if (!shot.lineTail.isEmpty())
        painter->drawPath(shot.lineTail);
    if (shot.markers) {
        painter->drawPath(shot.marks);
        painter->drawPath(shot.marksTail);
    }
}

void VectorItem::greyPaint(QPainter* painter)
{
    if (!pathMutex.tryLock())
        return;
    const GreyShot shot = shotLocked();
    pathMutex.unlock();
    paintGrey(painter, shot);
}

void VectorItem::contextMenuEvent(QGraphicsSceneContextMenuEvent* event)
{
    if (window)
        emit window->sigVecCntxt(this, event);
}

void VectorItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        QGraphicsItem::mousePressEvent(event);
    else
        event->ignore();
}
