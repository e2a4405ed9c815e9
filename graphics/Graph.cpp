/*
 * Builds the scene of one plot and keeps its clip, range, axes and data entries in step. Each new
 * range goes through setRange, which settles the clip first, then the window's range, then the two
 * layers. Axis signals come back through notify or autoRange, and clicks leave as text through
 * readout. Calls on an entry number go through entries(), so one loop serves a single slot as well
 * as all of them; the setters and the core's data functions create a missing entry first.
 */
#include "graphics/Graph.h"

#include <QtCore/QDebug>
#include <QtGui/QFontMetrics>
#include <cmath>

#include "base/Decode.h"
#include "base/LegacyText.h"
#include "graphics/AxEdit.h"
#include "graphics/AxisItem.h"
#include "graphics/BaseItem.h"
#include "graphics/DataItem.h"
#include "graphics/GraphLayer.h"
#include "graphics/GraphicsWindow.h"
#include "graphics/TextItem.h"
#include "graphics/TraceColor.h"
#include "graphics/Viewport.h"

namespace {

// The widest tick label the axes print; the clip leaves room for it.
const char* const kWidestLabel = "-9.79E-32";

// Accepts -1 to 3 with one comparison: -1 becomes 0 and 3 becomes 4, while -2 becomes -1, which is
// huge as unsigned and fails.
bool entryNumber(int e) { return static_cast<unsigned>(e + 1) < 5u; }

// The tolerance is relative: values near 1e6 may differ by about 1e-6. Zero therefore matches
// nothing but zero.
bool nearlyEqual(double a, double b) { return a == b || std::fabs(a - b) <= 1e-12 * std::max(std::fabs(a), std::fabs(b)); }

bool sameRect(const QRectF& a, const QRectF& b)
{
    return nearlyEqual(a.left(), b.left()) && nearlyEqual(a.top(), b.top()) && nearlyEqual(a.right(), b.right()) &&
           nearlyEqual(a.bottom(), b.bottom());
}

void registerGraphTypes()
{
    // The static initialiser runs once, when the first graph is built; later graphs pass over it.
    static const bool done = [] {
        GraphType::registerTypes();
        qRegisterMetaType<worldRange>("worldRange");
        return true;
    }();
    (void)done;
}

}  // namespace

Graph::Graph(Viewport* view, int graphId) : QObject(nullptr), id(graphId)
{
    registerGraphTypes();
    // Both early returns leave the window, layers and axes null. The null checks in the later
    // members rely on this, and drawable() stays false.
    if (!view) {
        qCritical() << "Graph::Graph: no Viewport available !!";
        return;
    }
    SubWindow maker;
    maker.create(view);
    window = maker.window;
    if (!window) {
        qCritical() << "Graph::Graph: no GraphicsWindow created !!";
        return;
    }
    window->plotFont = legacyFont(21, 10, 0);
    window->setFont(window->plotFont);
    font = window->plotFont;
    window->graph = this;

    dataLayer = new GraphLayer(window);
    window->attachLayer(dataLayer);
    axisLayer = new GraphLayer(window);
    xAxis = new AxisItem(window, GraphType::Axis::X);
    yAxis = new AxisItem(window, GraphType::Axis::Y);
    for (AxisItem* a : {xAxis, yAxis}) {
        connect(a, &AxisItem::sigAutoRange, this, &Graph::autoRange);
        axisLayer->addItem(a, -1);
    }
    window->attachLayer(axisLayer);
    // The layers follow the range only when setRange tells them.
    for (GraphLayer* layer : {dataLayer, axisLayer})
        disconnect(window, &GraphicsWindow::sigRChanged, layer, &GraphLayer::newRange);
    for (AxisItem* a : {xAxis, yAxis}) {
        if (a->editor) {
            connect(a->editor, &AxEdit::sigReplot, this, &Graph::newPlot);
            connect(a->editor, &AxEdit::sigRedraw, this, &Graph::redraw);
        }
        connect(a, &AxisItem::sigRange, this, &Graph::notify);
    }
    connect(window, &GraphicsWindow::sigClick, this, &Graph::readout);
    connect(this, &Graph::sigGraphClick, view, &Viewport::sigViewClick);
    // Queued, so that a kill() from another thread is carried out by the thread this object lives
    // in.
    connect(this, &Graph::sigGraphKill, this, &Graph::kill, Qt::QueuedConnection);
    connect(view, &Viewport::sigViewClear, this, &Graph::clear);
    connect(view, &Viewport::sigRedraw, this, &Graph::redraw, Qt::QueuedConnection);
    connect(window, &GraphicsWindow::sigGrow, this, &Graph::grow);
    newClip();
}

Graph::~Graph()
{
    // The layers go before the window because their destructors still disconnect and detach from
    // it. They also delete their items, so the axes, the entries and the title need no delete
    // here.
    delete dataLayer;
    delete axisLayer;
    delete window;
}

// ---- geometry and range

void Graph::newClip()
{
    if (!window)
        return;
    const QFontMetrics fm(font);
    const int w = fm.horizontalAdvance(QString::fromLatin1(kWidestLabel));
    const int p = font.pointSize();
    // The margins grow with the font. With w = 80 and p = 10 the plot area loses 88 on the left,
    // 14 at the top, 42 on the right and 30 at the bottom.
    const QRectF next = window->sceneArea.adjusted(w + 8, p + 4, -(w / 2 + 2), -(2 * p + 10));
    const bool changed = !sameRect(next, clip);
    clip = next;
    if (changed)
        window->setClipRect(clip, false);
}

void Graph::grow()
{
    // Takes over the window's rectangle, so that the next newClip compares its result with this
    // one.
    if (window)
        clip = window->plotRect;
}

void Graph::setRange(worldRange r, bool standOffX, bool standOffY)
{
    if (!r.isValid()) {
        qDebug() << "illegal range passed to Graph!";
        r = worldRange(0, 0, 1, 1);
    }
    // Only a linear axis in automatic mode is given room at its ends; on other axes the range
    // stays exactly as passed.
    if (standOffX && xAxis && xAxis->plot() == GraphType::Plot::linear && xAxis->autoRange())
        r.expandX(2);
    if (standOffY && yAxis && yAxis->plot() == GraphType::Plot::linear && yAxis->autoRange())
        r.expandY(2);
    // Stored before the window test, so the range is kept even without a window. Below, the clip
    // and the window's range must be in place before the layers recompute from them, and the
    // layers need these explicit calls because their own range connection was cut in the
    // constructor.
    range = r;
    if (!window)
        return;
    newClip();
    window->setWorldRange(r);
    axisLayer->newRange();
    dataLayer->newRange();
}

worldRange Graph::dataRange() const
{
    worldRange out(0, 0, 0, 0);
    if (!dataLayer)
        return out;
    // A flat trace still has an extent in its other direction.
    const QRectF r = dataLayer->dataRect();
    if (!r.isNull())
        out = r;
    return out;
}

void Graph::autoRange(GraphType::Axis axis)
{
    // Only the chosen axis takes its extent from the data. With data over x 2 to 8 and a shown y
    // of -1 to 1, axis X yields x 2 to 8 and leaves y at -1 to 1, before setRange adds any room.
    worldRange r = dataRange();
    if (axis == GraphType::Axis::X) {
        r.yMin = range.yMin;
        r.yMax = range.yMax;
        r.ySpan = range.ySpan;
    } else {
        r.xMin = range.xMin;
        r.xMax = range.xMax;
        r.xSpan = range.xSpan;
    }
    // The range fresh from dataRange does not carry the present plot kinds, so they are copied
    // over.
    r.xPlot = range.xPlot;
    r.yPlot = range.yPlot;
    setRange(r, true, true);
}

void Graph::notify(worldRange r, bool standOff)
{
    if (!r.isValid())
        return;
    // With standOff set the graph does not change its own range: it only announces the wish with
    // its id, and a listener has to answer with setRange. Otherwise the range is applied exactly,
    // and an equal one is ignored.
    if (standOff) {
        emit sigGraphRange(r, id);
        return;
    }
    if (r != range) {
        if (window)
            window->clearBackground();
        setRange(r, false, false);
    }
}

void Graph::newPlot(GraphType::Plot plot, GraphType::Axis axis)
{
    if (window)
        window->updatePlot(plot, axis);
}

// ---- readout

void Graph::readout(QPointF world)
{
    if (!drawable())
        return;
    const QString prefix = QStringLiteral("Graph%1: ").arg(QString::fromLatin1(window->name));
    const double x = xAxis->toData(world.x());
    const double y = yAxis->toData(world.y());
    auto number = [](double v, AxisItem* a) {
        // Infinite values are shown as NaN too.
        const QString value = std::isfinite(v) ? QString::fromLatin1(Decode::engineering(v, 7, true))
                                               : QStringLiteral("NaN");
        return value + LegacyTextToString(a->unit());
    };
    QString xText;
    // A time format on an axis that is not linear falls through to the plain number.
    if (xAxis->format() == GraphType::Form::time && xAxis->plot() == GraphType::Plot::linear)
        xText = QString::fromLatin1(Decode::duration(x, range.xMax < 60 || window->magX > 1, true, true, true));
    else
        xText = number(x, xAxis);
    const QString text = (prefix + xText + QStringLiteral(" , ") + number(y, yAxis)).simplified();
    emit sigGraphClick(text);
}

// ---- drawing slots

bool Graph::drawable() const { return window && window->isShown() && range.isValid(); }

QList<DataItem*> Graph::entries(int e) const
{
    QList<DataItem*> out;
    if (!dataLayer || !entryNumber(e))
        return out;
    // An empty slot gives an empty list, so callers loop without a null check.
    if (e >= 0) {
        if (auto* d = qobject_cast<DataItem*>(dataLayer->item(e)))
            out << d;
        return out;
    }
    for (BaseItem* it : dataLayer->items())
        if (auto* d = qobject_cast<DataItem*>(it))
            out << d;
    return out;
}

DataItem* Graph::entry(int e) const { return e >= 0 && dataLayer ? qobject_cast<DataItem*>(dataLayer->item(e)) : nullptr; }

void Graph::clear()
{
    if (!drawable())
        return;
    if (title)
        title->setText(QByteArray());
    // Entries are emptied but keep their slots and styles.
    for (DataItem* d : entries(-1))
        d->clear();
    window->clearBackground();
}

void Graph::greyData()
{
    if (drawable())
        dataLayer->greyAll(true);
}

void Graph::update()
{
    if (!drawable())
        return;
    axisLayer->updateAll();
    dataLayer->updateAll();
}

void Graph::redraw()
{
    // There is no drawable() test here, unlike in redrawEntry, so a hidden graph rebuilds its
    // paths as well.
    for (DataItem* d : entries(-1))
        d->rebuild();
}

void Graph::redrawEntry(int e)
{
    if (!drawable() || !entryNumber(e))
        return;
    for (DataItem* d : entries(e))
        d->rebuild();
    if (drawable()) {
        axisLayer->updateAll();
        dataLayer->updateAll();
    }
}

void Graph::kill()
{
    // Off the GUI thread this only emits; the queued connection calls kill() again, and that
    // second call deletes. On the GUI thread the object is gone on return, so the caller must not
    // touch it afterwards.
    if (!onGuiThread()) {
        emit sigGraphKill();
        return;
    }
    delete this;
}

// ---- members for the graph windows

bool Graph::makeEntry(int e)
{
    if (!entryNumber(e) || !dataLayer || !window)
        return false;
    // -1 never creates anything: it reports whether there is an entry to work on. A setter called
    // with -1 on an empty graph thus does nothing.
    if (e < 0)
        return !entries(-1).isEmpty();
    // An existing entry is kept with its points; adding to an occupied slot would delete it.
    if (entry(e))
        return true;
    auto* d = new DataItem(window, e, Qt::black, 1, 0, 0);
    // An entry made after a scale change draws in the scales the axes already use.
    d->newPlot(static_cast<GraphType::Plot>(xAxis->xPlot), GraphType::Axis::X);
    d->newPlot(static_cast<GraphType::Plot>(yAxis->yPlot), GraphType::Axis::Y);
    dataLayer->addItem(d, e);
    return entry(e) != nullptr;
}

void Graph::setAxisFormat(GraphType::Form form, bool y)
{
    if (AxisItem* a = y ? yAxis : xAxis)
        a->setFormat(form);
}

void Graph::setAxisSpec(bool showGrid, bool showZero, bool autoRange, GraphType::Plot plot, bool y)
{
    if (AxisItem* a = y ? yAxis : xAxis)
        a->setSpec(showGrid, showZero, autoRange, plot);
}

void Graph::setAxisUnit(const QByteArray& unit, bool y)
{
    AxisItem* a = y ? yAxis : xAxis;
    // An unchanged unit returns before any repaint, so repeated calls cost little.
    if (!a || a->unit() == unit)
        return;
    if (unit.isEmpty())
        a->clrUnit();
    else
        a->setUnit(unit);
    // A unit learnt while the range stays as it is must still reach the picture.
    if (window && onGuiThread())
        window->QGraphicsScene::update();
}

void Graph::setEntryStyle(int colorIndex, int marker, int markerSize, bool lines, int e)
{
    if (!makeEntry(e))
        return;
    for (DataItem* d : entries(e)) {
        d->setColor(TraceColor::colorOf(colorIndex));
        // The item's own mark value is handed back, since setMarker sets all three together.
        d->setMarker(marker, markerSize, d->markValue);
        d->setLineStyle(lines ? 1 : 0);
    }
}

void Graph::setEntryText(const QByteArray& text, bool first, int e)
{
    if (!makeEntry(e))
        return;
    for (DataItem* d : entries(e))
        d->setLabel(text, first);
}

void Graph::setTitle(const char* text)
{
    if (!window || !axisLayer)
        return;
    const QByteArray bytes(text ? text : "");
    // The title item is made once; later calls replace just its text, and null counts as empty.
    if (title) {
        title->setText(bytes);
        return;
    }
    title = new TextItem(window, 0, -3, bytes, TraceColor::colorOf(71), 40);
    title->index = id;
    axisLayer->addItem(title, -1);
    QFont f = font;
    f.setPointSize(10);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 3);
    title->BaseItem::font = f;
    title->setFont(f);
    // Measured again in the title's own font, and placed in the present plot rectangle.
    title->setText(bytes);
    title->placeInPlot();
}

void Graph::setEntrySorted(int e, bool sorted)
{
    if (!makeEntry(e))
        return;
    for (DataItem* d : entries(e))
        d->setSorted(sorted);
}

// ---- plain functions for the core

bool Graph::usable(Graph* g, int e)
{
    // The order matters: a hidden graph fails before makeEntry can add an entry to it.
    return g && g->drawable() && g->makeEntry(e);
}

void Graph::addPoint(double x, double y, int e, int join)
{
    for (DataItem* d : entries(e))
        d->addPoint(QPointF(x, y), join);
}

void Graph::coreGrey(Graph* g)
{
    if (g && g->drawable())
        g->dataLayer->greyAll(true);
}

void Graph::coreAddJoined(Graph* g, double x, double y, int e)
{
    if (usable(g, e))
        g->addPoint(x, y, e, 1);
}

void Graph::coreAddUnjoined(Graph* g, double x, double y, int e)
{
    if (usable(g, e))
        g->addPoint(x, y, e, 0);
}

void Graph::coreSetRange(Graph* g, double left, double top, double right, double bottom)
{
    // Takes effect on a hidden graph too. drawable() itself asks for a valid range, so testing it
    // here would lock out a graph that still lacks one.
    if (g)
        g->setRange(worldRange(left, top, right, bottom), true, true);
}

void Graph::coreSetData(Graph* g, int e, const double* x, const double* y, int count, bool fresh)
{
    if (!usable(g, e))
        return;
    // With e = -1 every existing entry receives the same arrays.
    for (DataItem* d : g->entries(e))
        d->setData(x, y, count, fresh);
}

void Graph::coreSetDataF(Graph* g, int e, const float* x, const float* y, int count, bool fresh)
{
    if (!usable(g, e))
        return;
    for (DataItem* d : g->entries(e))
        d->setData(x, y, count, fresh);
}
