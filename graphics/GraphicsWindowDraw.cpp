// The drawing state of a plot (colour index, pen, marker settings, font), the factories that
// make its lines, rectangles, markers, texts and trace vectors, and the plain entries through
// which the core draws: window pointers that may be null, numbers counted from 1, strings as
// character arrays. The slot entries reach the oscilloscope's display slots through the relay
// its cache installs.
#include <QtCore/QCoreApplication>
#include <QtCore/QThread>
#include <QtGui/QFontMetricsF>
#include <algorithm>
#include <cmath>
#include <utility>

#include "app/IndexConvert.h"
#include "base/LinkRegister.h"
#include "graphics/Geometry.h"
#include "graphics/GraphLayer.h"
#include "graphics/GraphicsWindow.h"
#include "graphics/GridItem.h"
#include "graphics/MarkItem.h"
#include "graphics/ShapeItems.h"
#include "graphics/TextItem.h"
#include "graphics/TraceColor.h"
#include "graphics/VectorItem.h"

namespace {

// The core's slot and trace numbers count from 1; 0 and below name the first.
int keyOf(int slot)
{
    // Slot 1 gives key 0 and slot 36 gives key 35, the last display slot. The entries below rely
    // on the key not being negative: those that use the relay test only its upper end.
    int32_t k = slot;
    return fromLegacyIndex(k);
}

// The world range as a rectangle with ordered edges, since a range may run backwards: xMin 10 and
// xMax 0 give left 0 and right 10. Its top is the smaller y value, as in any QRectF, whichever way
// the plot's y axis points.
QRectF rangeArea(const worldRange& r)
{
    QRectF a;
    a.setCoords(std::min(r.xMin, r.xMax), std::min(r.yMin, r.yMax), std::max(r.xMin, r.xMax),
                std::max(r.yMin, r.yMax));
    return a;
}

}  // namespace

GraphicsWindow::SlotRelay& GraphicsWindow::slotRelay()
{
    // A local static is built on the first call, so the relay exists even when another static
    // initialiser asks for it before main. All callers share this one table.
    static SlotRelay relay;
    return relay;
}
// Names each pointer of SlotRelay; a pointer added there belongs in this list too. The entries
// below test their pointer for null before they call through it.
QG_LINK_TABLE("GraphicsWindow", &GraphicsWindow::slotRelay(),
              setData, clearSlot, clearAll, setRange, setStyle, handData, greyQueued);

// ---- drawing state

void GraphicsWindow::setColorIndex(int index)
{
    // Both are kept because the factories differ in what they read: outlines, texts and traces
    // without a slot take the index, lines take the pen's colour.
    colorIndex = index;
    pen.setColor(TraceColor::colorOf(index));
}

QColor GraphicsWindow::indexColor(int index) const { return TraceColor::colorOf(index == -1 ? colorIndex : index); }

void GraphicsWindow::setLineStyle(int style)
{
    // Style 0 is Qt::NoPen; it and negative values leave the pen as it was, so no call here can
    // make lines invisible.
    if (style > 0)
        pen.setStyle(static_cast<Qt::PenStyle>(style));
}

void GraphicsWindow::setMarkerStyle(int shape, int size, int option)
{
    markerShape = shape;
    markerOption = option;
    // A size of 1 or less keeps the former size, while shape and option are taken in any case.
    if (size > 1)
        markerSize = size;
}

void GraphicsWindow::setPlotFont(int code, int size, int flags)
{
    // plotFont changes at once on the calling thread, so a text width asked for straight
    // afterwards is measured with the new font.
    plotFont = fontFromCode(code, size, flags);
    fontFlags = flags;
    // The scene's own font may be set only on the GUI thread. The queued call carries a copy of
    // the font, as plotFont may have changed again by the time it runs, and it is dropped if the
    // window is destroyed first.
    if (onGuiThread())
        setFont(plotFont);
    else
        QMetaObject::invokeMethod(this, [this, f = plotFont] { setFont(f); }, Qt::QueuedConnection);
}

void GraphicsWindow::setFontSize(int points)
{
    // QFont accepts only point sizes above 0. The scene's own font stays as it is; only plotFont
    // changes.
    if (points > 0)
        plotFont.setPointSize(points);
}

double GraphicsWindow::textWorldWidth(const QByteArray& text) const
{
    // Pixels per world unit, without the sign that a reversed x axis would give it. A text 50
    // pixels wide at 10 pixels per unit is 5 units wide.
    const double scale = std::fabs(worldToScene().m11());
    // Without a usable transform the width is 0 rather than infinite or NaN.
    if (scale == 0 || !std::isfinite(scale))
        return 0;
    return textAdvance(plotFont, QString::fromLatin1(text)) / scale;
}

int GraphicsWindow::textAdvance(const QFont& font, const QString& text)
{
    return QFontMetrics(font).horizontalAdvance(text);
}

void GraphicsWindow::setGridStyle(int style)
{
    if (grid)
        grid->setStyle(style);
}

void GraphicsWindow::setGridTexts(const QByteArray& x, const QByteArray& y, int colour)
{
    // A negative colour selects index 61; the texts have no effect until a grid has been made.
    if (grid)
        grid->setUnits(x, y, colour < 0 ? 61 : colour);
}

void GraphicsWindow::setGridZeroLine(int on)
{
    if (!grid)
        return;
    grid->setZeroLine(on != 0);
    update();
}

void GraphicsWindow::showVector(int key)
{
    if (key < 0 || key > 511)
        return;
    // Held until the end, so that the GUI thread cannot take the vector out of the map and delete
    // it while it is rebuilt here.
    QMutexLocker lock(&mapMutex);
    // Several vectors may stand under one key; value() returns the one inserted last.
    VectorItem* v = vectorMap.value(key, nullptr);
    if (!v)
        return;
    v->rebuild();
    // Visibility belongs to the GUI thread. The queued call has the vector itself as its context,
    // so it is dropped if the vector is deleted before it runs.
    if (onGuiThread())
        v->setVisible(true);
    else
        QMetaObject::invokeMethod(v, [v] { v->setVisible(true); }, Qt::QueuedConnection);
}

// ---- the factories

template <typename Item>
Item* GraphicsWindow::intoLayer(GraphLayer*& layer, Item* item)
{
    // Noted before ensureLayer fills the pointer in, since afterwards a new layer looks like an
    // old one.
    const bool created = !layer;
    ensureLayer(layer);
    QCoreApplication* app = QCoreApplication::instance();
    // A layer made on a core thread belongs to that thread, and Qt lets an object be moved only
    // from the thread it belongs to. So the move to the GUI thread happens here, right after
    // creation, and not on later calls.
    if (created && app && layer->thread() != app->thread())
        layer->moveToThread(app->thread());
    // One above the highest position in use: an item greyed away leaves a gap, and the
    // item count would then name a position still taken.
    layer->addItem(item, -1);
    return item;
}

LineItem* GraphicsWindow::addLine(double x0, double y0, double x1, double y1)
{
    // The pen holds a free colour; the line is given the palette colour nearest to it.
    const int nearest = TraceColor::nearestIndex(pen.color(), false);
    const Qt::PenStyle style = pen.style();
    if (!range.isValid())
        return nullptr;
    // Moves the end points onto the edge where the line leaves the range: with x from 0 to 10, a
    // level line from -5 to 5 is stored as 0 to 5. A line wholly outside makes no item.
    if (!clipSegment(x0, y0, x1, y1, rangeArea(range)))
        return nullptr;
    auto* line = new LineItem(this, QLineF(x0, y0, x1, y1), TraceColor::colorOf(nearest), static_cast<int>(style));
    return intoLayer(primLayer, line);
}

PathItem* GraphicsWindow::addPolyline(const double* x, const double* y, int n)
{
    // A single run whose length is n, so clipping and the checks on the input are shared.
    return addPolylines(x, y, &n, 1);
}

namespace {

// The runs cut to the area: a run that leaves it ends there, and one begins where it comes back.
void clipRuns(const double* x, const double* y, const int* counts, int runs, const QRectF& area, Polylines& out)
{
    // A negative count takes no points: counts 3, -1, 2 begin their runs at points 0, 3 and 3.
    for (int r = 0, first = 0; r < runs; first += std::max(0, counts[r]), ++r) {
        const double* xs = x + first;
        const double* ys = y + first;
        // True while the last point written is the unmoved end of the segment before, so that the
        // next segment can join it.
        bool open = false;
        for (int i = 1; i < counts[r]; ++i) {
            // Copies, because clipSegment moves the ends in place and the test at the end of the
            // loop compares them with the input.
            double x0 = xs[i - 1], y0 = ys[i - 1], x1 = xs[i], y1 = ys[i];
            // One NaN or infinite coordinate makes the sum non-finite, so a bad point drops the
            // segments on both its sides and splits the run there.
            if (!std::isfinite(x0 + y0 + x1 + y1) || !clipSegment(x0, y0, x1, y1, area)) {
                open = false;
                continue;
            }
            // Begins a new output run unless this segment starts exactly where the last one ended.
            // back() is read only when open is set, which means a point has already been written.
            if (!open || x0 != out.x.back() || y0 != out.y.back()) {
                out.x.push_back(x0);
                out.y.push_back(y0);
                out.counts.push_back(1);
            }
            out.x.push_back(x1);
            out.y.push_back(y1);
            ++out.counts.back();
            // A moved end means the line left the area. With x from 0 to 10, the level points 5,
            // 15, 5 give two runs, 5 to 10 and 10 to 5, with counts 2 and 2.
            open = x1 == xs[i] && y1 == ys[i];
        }
    }
}

}  // namespace

PathItem* GraphicsWindow::addPolylines(const double* x, const double* y, const int* counts, int runs)
{
    // The arrays must hold as many points as the counts add up to; only the pointers themselves
    // can be checked.
    if (!range.isValid() || !x || !y || !counts || runs < 1)
        return nullptr;
    const QRectF area = rangeArea(range);
    const double left = area.left(), right = area.right(), top = area.top(), bottom = area.bottom();
    size_t total = 0;
    bool line = false, inside = true;
    for (int r = 0; r < runs; ++r) {
        total += size_t(std::max(0, counts[r]));
        // At least one run needs two points, or there is nothing to join.
        line = line || counts[r] >= 2;
    }
    if (!line)
        return nullptr;
    // Stops at the first point outside. A NaN fails these comparisons as well, so it leads to
    // clipRuns, which leaves it out.
    for (size_t i = 0; i < total && inside; ++i)
        inside = x[i] >= left && x[i] <= right && y[i] >= top && y[i] <= bottom;
    Polylines lines = Polylines::reuse(total, size_t(runs));
    if (inside) {
        // The usual case: every point is shown, and the runs are taken as they are.
        lines.x.assign(x, x + total);
        lines.y.assign(y, y + total);
        lines.counts.assign(counts, counts + runs);
    } else {
        clipRuns(x, y, counts, runs, area, lines);
    }
    // Only clipping can end up empty here, as the unclipped case has at least two points. The
    // buffers are given back because no item takes them over.
    if (lines.x.empty()) {
        Polylines::recycle(std::move(lines));
        return nullptr;
    }
    const int nearest = TraceColor::nearestIndex(pen.color(), false);
    auto* item = new PathItem(this, std::move(lines), TraceColor::colorOf(nearest), static_cast<int>(pen.style()));
    return intoLayer(primLayer, item);
}

MarkItem* GraphicsWindow::addMarker(const QPointF& p, int colour, int shape)
{
    // The limits belong to the range: a marker on its edge is drawn.
    if (shape == 0 || !rangeArea(range).contains(p))
        return nullptr;
    auto* mark = new MarkItem(this, p, TraceColor::colorOf(colour), shape);
    return intoLayer(markerLayer, mark);
}

RectItem* GraphicsWindow::addRect(const QRectF& r, const QColor& c, const QBrush& fill)
{
    // Rectangles are not cut to the range, unlike lines and markers.
    return intoLayer(primLayer, new RectItem(this, r, c, fill));
}

RectItem* GraphicsWindow::addRect(const QRectF& r, const QColor& c) { return addRect(r, c, QBrush()); }

RectItem* GraphicsWindow::addRect(const QRectF& r) { return addRect(r, QColor(), QBrush()); }

RectItem* GraphicsWindow::addFilledRect(const QRectF& r, const QColor& c) { return addRect(r, c, QBrush(c)); }

RectItem* GraphicsWindow::addOutlineRect(const QRectF& r)
{
    return addRect(r, TraceColor::colorOf(colorIndex), QBrush());
}

TextItem* GraphicsWindow::addText(double x, double y, const char* text, int colour)
{
    return intoLayer(textLayer, new TextItem(this, QPointF(x, y), text, TraceColor::colorOf(colour)));
}

VectorItem* GraphicsWindow::makeTrace(int format, double x0, double span, const void* samples, int count, bool lines,
                                      bool markers, int key)
{
    // A trace of 16-bit samples needs two of them; a float trace may begin with one.
    const int least = format == VectorItem::Short ? 2 : 1;
    if (!samples || count < least || key < -1 || key > 511)
        return nullptr;
    // Key -1 stands for a trace without a slot, drawn in the current colour; otherwise the key is
    // also the colour index.
    const QColor colour = TraceColor::colorOf(key == -1 ? colorIndex : key);
    auto* v = new VectorItem(this, format, x0, span, nullptr, 0);
    // The core reuses its buffers as soon as it has drawn them: the vector keeps a copy.
    v->keepSamples(x0, span, samples, count);
    if (markers) {
        v->setMarker(markerShape);
        v->setMarkerSize(markerSize, markerOption, markerSpacing);
    }
    if (!lines)
        v->setLineStyle(0);
    v->setColor(colour);
    v->setSlot(key);
    // Samples, markers, line style, colour and slot are set before the path is built and before
    // addPoly makes the vector known to the window, which may go on with it on the GUI thread.
    v->rebuild();
    addPoly(v, key);
    return v;
}

VectorItem* GraphicsWindow::addTrace(double x0, double span, const int16_t* samples, int count, bool lines,
                                     bool markers, int key)
{
    // The format tells makeTrace the type behind its untyped sample pointer, so the two must
    // agree.
    return makeTrace(VectorItem::Short, x0, span, samples, count, lines, markers, key);
}

VectorItem* GraphicsWindow::addTraceFloat(double x0, double span, const float* samples, int count, bool lines,
                                          bool markers, int key)
{
    return makeTrace(VectorItem::Float, x0, span, samples, count, lines, markers, key);
}

// ---- the core's entries

void GraphicsWindow::coreClearTraces()
{
    if (slotRelay().clearAll)
        slotRelay().clearAll();
}

void GraphicsWindow::coreClear(GraphicsWindow* w)
{
    if (w)
        w->clear();
}

void GraphicsWindow::coreClearTrace(GraphicsWindow* w, int slot)
{
    if (!w)
        return;
    const int key = keyOf(slot);
    // Only keys 0 to 35 have a display slot; a higher one is ignored here, though coreTrace and
    // coreShowTrace accept keys up to 511.
    if (key <= 35 && slotRelay().clearSlot)
        slotRelay().clearSlot(key);
}

int GraphicsWindow::coreGreyIndex(int colour)
{
    // The grey of a colour stands 256 places above it: colour 72 is index 71, its grey index 327,
    // returned as 328. Colours from 257 on come back unchanged.
    const int i = colour - 1;
    return (i < 256 ? i + 256 : i) + 1;
}

void GraphicsWindow::coreGreyTrace(GraphicsWindow* w, int slot)
{
    if (!w)
        return;
    const int key = keyOf(slot);
    if (onGuiThread()) {
        QMutexLocker lock(&w->mapMutex);
        VectorItem* v = w->vectorMap.value(key, nullptr);
        // The lock can go before the painting, since vectors are dropped on this very thread, and
        // core threads need not wait for the map meanwhile.
        lock.unlock();
        if (v)
            w->greyPoly(v, key);
        return;
    }
    // Strokes still to be built for the slot must be greyed too: the grey waits behind them.
    if (key <= 35 && slotRelay().greyQueued && slotRelay().greyQueued(w, key))
        return;
    // The GUI thread may drop a slot's vector at any time, but only after taking it out of
    // the map: held in the lock, the vector stays while its strokes are taken. The painting
    // itself follows on the GUI thread; the core goes on at once.
    QMutexLocker lock(&w->mapMutex);
    if (VectorItem* v = w->vectorMap.value(key, nullptr))
        w->greyPoly(v, key);
}

void GraphicsWindow::coreSetTraceData(GraphicsWindow* w, int slot, double x0, double span, const float* samples,
                                      int count)
{
    if (!w)
        return;
    const int key = keyOf(slot);
    if (key <= 35 && slotRelay().setData)
        slotRelay().setData(key, x0, span, samples, count);
}

void GraphicsWindow::coreHandTraceData(GraphicsWindow* w, int slot, double x0, double span, const float* samples,
                                       int count)
{
    if (!w)
        return;
    const int key = keyOf(slot);
    if (key <= 35 && slotRelay().handData)
        slotRelay().handData(key, x0, span, samples, count);
}

void GraphicsWindow::coreShowTrace(GraphicsWindow* w, int slot)
{
    if (w)
        w->showVector(keyOf(slot));
}

void GraphicsWindow::coreShade(GraphicsWindow* w, double left, double top, double right, double bottom)
{
    if (!w)
        return;
    // The copy is made 30 percent opaque, which leaves the palette colour itself as it was.
    QColor c = TraceColor::colorOf(w->colorIndex);
    c.setAlphaF(0.3);
    QRectF r;
    // Takes two corners, not a width and a height: left 2 and right 5 give a width of 3.
    r.setCoords(left, top, right, bottom);
    w->addFilledRect(r, c);
}

void GraphicsWindow::coreGetRange(GraphicsWindow* w, double& xMin, double& yMin, double& xMax, double& yMax)
{
    // Without a window the four values are left untouched, so the caller has to set them
    // beforehand.
    if (w)
        w->getWorldRange(xMin, yMin, xMax, yMax);
}

void GraphicsWindow::coreResolution(GraphicsWindow* w, double& dx, double& dy)
{
    if (w)
        w->resolution(dx, dy);
}

void GraphicsWindow::coreLine(GraphicsWindow* w, double x0, double y0, double x1, double y1)
{
    if (w)
        w->addLine(x0, y0, x1, y1);
}

void GraphicsWindow::corePolyline(GraphicsWindow* w, const double* x, const double* y, int n)
{
    if (w)
        w->addPolyline(x, y, n);
}

void GraphicsWindow::corePolylines(GraphicsWindow* w, const double* x, const double* y, const int* counts, int runs)
{
    if (w)
        w->addPolylines(x, y, counts, runs);
}

void GraphicsWindow::coreMarker(GraphicsWindow* w, double x, double y)
{
    // Colour 71 and shape 1 are fixed: the current colour and the shape from coreSetMarker do not
    // affect these single markers, only those on traces use that shape.
    if (w)
        w->addMarker(QPointF(x, y), 71, 1);
}

void GraphicsWindow::coreTrace(GraphicsWindow* w, int slot, double x0, double span, const int16_t* samples, int count,
                               uint8_t lines, uint8_t markers)
{
    if (w)
        w->addTrace(x0, span, samples, count, lines != 0, markers != 0, keyOf(slot));
}

void GraphicsWindow::coreTraceFloat(GraphicsWindow* w, int slot, double x0, double span, const float* samples,
                                    int count, uint8_t lines, uint8_t markers)
{
    if (w)
        w->addTraceFloat(x0, span, samples, count, lines != 0, markers != 0, keyOf(slot));
}

void GraphicsWindow::coreSetColor(GraphicsWindow* w, int colour)
{
    if (w)
        w->setColorIndex(qtIndex(colour));
}

void GraphicsWindow::coreSetLineStyle(GraphicsWindow* w, int style)
{
    // Only the low byte counts: 0x102 sets style 2, and 0x100 becomes 0, which keeps the present
    // style.
    if (w)
        w->setLineStyle(style & 0xff);
}

void GraphicsWindow::coreSetMarker(GraphicsWindow* w, int shape)
{
    // Each call also puts the size back to 5 and the option to 0.
    if (w)
        w->setMarkerStyle(shape, 5, 0);
}

void GraphicsWindow::coreSetTraceRange(GraphicsWindow* w, int slot, double xMin, double xMax, double yMin,
                                       double yMax)
{
    if (!w)
        return;
    const int key = keyOf(slot);
    // The relay takes both x limits and then both y limits, whereas coreSetRange takes the two
    // minima first. All are doubles, so the compiler does not notice a mix-up.
    if (key <= 35 && slotRelay().setRange)
        slotRelay().setRange(w, key, xMin, xMax, yMin, yMax);
}

void GraphicsWindow::coreSetRange(GraphicsWindow* w, double xMin, double yMin, double xMax, double yMax)
{
    if (w)
        w->setWorldRange(worldRange(xMin, yMin, xMax, yMax));
}

void GraphicsWindow::coreSetTraceStyle(int slot, uint8_t greyNext, int lineStyle, int marker)
{
    const int key = keyOf(slot);
    if (key <= 35 && slotRelay().setStyle)
        slotRelay().setStyle(key, greyNext, lineStyle, marker);
}

void GraphicsWindow::coreSetGridTexts(GraphicsWindow* w, const char* x, int, const char* y, int, int colour)
{
    // The two bounds are ignored, so the strings must end in a zero byte; a null pointer gives an
    // empty text.
    if (w)
        w->setGridTexts(QByteArray(x ? x : ""), QByteArray(y ? y : ""), qtIndex(colour));
}

double GraphicsWindow::coreTextWidth(GraphicsWindow* w, const char* text, int)
{
    if (!w || !text)
        return 0;
    return w->textWorldWidth(QByteArray(text));
}

void GraphicsWindow::coreText(GraphicsWindow* w, double x, double y, const char* text)
{
    // The stored index was already converted in coreSetColor and must not go through qtIndex
    // again.
    if (w)
        w->addText(x, y, text, w->colorIndex);
}

void GraphicsWindow::coreColorRGB(int colour, CoreRGB* out)
{
    if (!out)
        return;
    const QColor c = TraceColor::colorOf(colour);
    // Scales 0..1 to 0..65535, so a full component gives 65535; the cast drops any fraction.
    out->red = static_cast<uint16_t>(c.redF() * 65535.0);
    out->green = static_cast<uint16_t>(c.greenF() * 65535.0);
    out->blue = static_cast<uint16_t>(c.blueF() * 65535.0);
}
