// The drawn-item base, layers and the drawing style.
#include <gtest/gtest.h>

#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <cmath>

#include "cmake/QtTestWait.h"
#include "GraphicsTestSupport.h"
#include "SceneFixture.h"
#include "graphics/GraphLayer.h"
#include "graphics/PlotScale.h"
#include "graphics/TraceColor.h"
#include "graphics/VStyle.h"

namespace {

using GraphType::Axis;
using GraphType::Plot;

// The rows run in order against one item, so each expectation depends on the state the row before
// left. Setting log10 on X a second time reports false because nothing changed. Row three changes
// y to 2 and leaves x at 1, and the last row puts only y back to 0.
TEST(BaseItemTest, NewPlotPicksTheAxisAndReportsChange)
{
    SceneFixture s;
    ProbeItem item(s.window, QRectF(0, 0, 1, 1));
    const struct { Plot p; Axis a; bool changed; uint8_t x, y; } steps[] = {
        {Plot::log10, Axis::X, true, 1, 0},
        {Plot::log10, Axis::X, false, 1, 0},
        {Plot::log2, Axis::Z, true, 1, 2},  // Z counts as Y
        {Plot::linear, Axis::Y, true, 1, 0},
    };
    for (const auto& st : steps) {
        EXPECT_EQ(item.newPlot(st.p, st.a), st.changed);
        EXPECT_EQ(item.xPlot, st.x);
        EXPECT_EQ(item.yPlot, st.y);
    }
    // The last row took y from 2 to 0, so the remembered previous value is 2.
    EXPECT_EQ(item.prevYPlot, 2);
}

TEST(BaseItemTest, PlotTransformStretchesTheScaleOntoTheWorldRange)
{
    SceneFixture s;
    s.window->setWorldRange(worldRange(1, -1, 1000, 1));
    ProbeItem item(s.window, QRectF());
    // Both axes are still linear here, which needs no stretching.
    EXPECT_TRUE(item.getPlotTransform().isIdentity());
    item.newPlot(Plot::log10, Axis::X);
    // log10 spans 0..3 across the world's 1..1000: a plot value v lands on 1 + v * 999 / 3.
    const QTransform t = item.getPlotTransform();
    // Traced for 10: toPlot gives 1, and the transform puts it at 1 + 333 = 334. The ends 1 and
    // 1000 map onto themselves.
    for (double v : {1.0, 10.0, 100.0, 1000.0})
        EXPECT_NEAR(t.map(QPointF(toPlot(v, Plot::log10), 0.5)).x(), 1 + std::log10(v) * 999 / 3, 1e-9);
    EXPECT_NEAR(t.map(QPointF(0, 0.5)).y(), 0.5, 1e-12);  // y stays linear
    // QRectF takes a width, so this spans 10 to 100. Their logarithms 1 and 2 land on 1 + 333 =
    // 334 and 1 + 666 = 667.
    QRectF r(10, 0, 90, 1);
    item.mapRectToPlot(r);
    EXPECT_NEAR(r.left(), 334, 1e-9);
    EXPECT_NEAR(r.right(), 667, 1e-9);
    // ProbeItem inherits transform from both QGraphicsItem and BaseItem, so the plain name would
    // be ambiguous. The qualifier picks the BaseItem field.
    EXPECT_TRUE(item.fullTransform() == item.BaseItem::transform);
}

TEST(BaseItemTest, RangeAndPlotRectTransforms)
{
    SceneFixture s;
    ProbeItem item(s.window, QRectF());
    item.setPlotRect(worldRange(0, 0, 2, 4));
    // The fixture is 400 by 200 and scene y grows downwards, so the upper right corner of the
    // range lands on (400, 0).
    EXPECT_EQ(item.BaseItem::transform.map(QPointF(2, 4)), QPointF(400, 0));
    const QTransform before = item.BaseItem::transform;
    // A width of 1e-40 would need an enormous scale factor. The rectangle is ignored and the
    // transform from the last usable one stays.
    item.setPlotRect(worldRange(0, 0, 1e-40, 1));  // span not usable
    EXPECT_TRUE(item.BaseItem::transform == before);
    // Going back to the window's own range drops the plot rectangle set above: (1, 1) is now the
    // upper right corner instead of (2, 4).
    item.newRange();
    EXPECT_EQ(item.BaseItem::transform.map(QPointF(1, 1)), QPointF(400, 0));
}

TEST(GraphLayerTest, KeysAndDeletion)
{
    SceneFixture s;
    GraphLayer layer(s.window);
    // A key of -1 asks the layer to choose. An empty layer gives 0, and later, with 2 and 7 in
    // use, the choice is 8, one above the highest.
    EXPECT_EQ(layer.addItem(new ProbeItem(s.window, QRectF()), -1), 0);
    layer.removeItem(0);
    layer.addItem(new ProbeItem(s.window, QRectF()), 2);
    // QPointer turns null when its object is destroyed, which lets the test see the deletion
    // without touching freed memory.
    QPointer<BaseItem> seven = new ProbeItem(s.window, QRectF());
    layer.addItem(seven, 7);
    EXPECT_EQ(layer.addItem(new ProbeItem(s.window, QRectF()), -1), 8);
    EXPECT_EQ(layer.item(7), seven.data());
    EXPECT_EQ(layer.item(7)->graphic->scene(), s.window);  // added items enter the scene
    // Adding null under a used key deletes the item there and frees the key, so 2 and 8 are left.
    layer.addItem(nullptr, 7);
    EXPECT_TRUE(seven.isNull());
    EXPECT_EQ(layer.items().size(), 2);
    layer.addItem(nullptr, 3);  // a missing key is no error
    layer.clear();
    EXPECT_TRUE(layer.items().isEmpty());
}

TEST(GraphLayerTest, OnlyAnAttachedLayerHearsItsWindow)
{
    SceneFixture s;
    // Giving the window to the constructor does not attach the layer. That takes setWindow,
    // further down.
    GraphLayer layer(s.window);
    auto* item = new ProbeItem(s.window, QRectF(0, 0, 1, 1));
    layer.addItem(item, -1);
    s.window->setWorldRange(worldRange(0, 0, 2, 2));
    s.window->setClipRect(QRectF(10, 10, 100, 100), false);
    layer.growAll();
    layer.greyAll(true);
    // The counters only go up, so a sum of zero proves that none of the calls above reached the
    // item.
    EXPECT_EQ(item->ranges + item->clips + item->grows, 0);
    layer.newPlot(Plot::log10, Axis::Y);
    EXPECT_EQ(item->yPlot, 1);  // newPlot needs only the window

    layer.setWindow(s.window);
    EXPECT_TRUE(s.window->layerAttached(&layer));
    // The range and clip changes made before attaching are not replayed, so one further change of
    // each leaves both counters at 1.
    s.window->setWorldRange(worldRange(0, 0, 3, 3));
    s.window->setClipRect(QRectF(0, 0, 50, 50), false);
    EXPECT_EQ(item->ranges, 1);
    EXPECT_EQ(item->clips, 1);
    s.window->updatePlot(Plot::linear, Axis::Y);
    EXPECT_EQ(item->yPlot, 0);
    s.window->detachLayer(&layer);
    EXPECT_FALSE(s.window->layerAttached(&layer));
    // Detaching also takes the layer's items out of the scene.
    EXPECT_NE(item->graphic->scene(), s.window);
}

TEST(GraphLayerTest, LayerGoneBeforeItsWindowLeavesNoDanglingEntry)
{
    SceneFixture s;
    {
        // The inner scope destroys the layer while its window is still alive.
        GraphLayer empty(s.window);
        empty.setWindow(s.window);
        EXPECT_TRUE(s.window->layerAttached(&empty));
    }
    // The walk has to skip the entry whose layer is gone.
    s.window->updatePlot(Plot::log2, Axis::X);  // walks the attached layers
    // The entry is not removed from the list. It stays as a null pointer, so code going through
    // the layers must test each one.
    EXPECT_EQ(s.window->layers.size(), 1);
    EXPECT_TRUE(s.window->layers.first().isNull());
}

TEST(GraphLayerTest, LayerOutlivingItsWindowForgetsIt)
{
    // The fixture is on the heap so that it can be destroyed before the layer on the stack.
    auto* s = new SceneFixture;
    GraphLayer layer(s->window);
    layer.addItem(new ProbeItem(s->window, QRectF(0, 0, 1, 1)), -1);
    layer.setWindow(s->window);
    delete s;  // the scene deletes the items in it
    // A layer that kept its pointers would reach deleted items in clear below and again in its
    // destructor.
    EXPECT_EQ(layer.window, nullptr);
    EXPECT_TRUE(layer.items().isEmpty());
    layer.clear();
}

TEST(VStyleTest, MarkerAndSampleSize)
{
    VStyle v(2, 0, Qt::red);
    EXPECT_TRUE(v.pen.isCosmetic());
    // Shapes 28 and 55 fall back to 1 while 27 is kept, and sizes 0 and 1 are raised to 2. Shape
    // and size are corrected independently: 3 with 9 passes through untouched.
    const struct { int shape, size; uint8_t wantShape; int wantSize; } cases[] = {
        {28, 0, 1, 2}, {27, 5, 27, 5}, {55, 1, 1, 2}, {3, 9, 3, 9}};
    for (const auto& c : cases) {
        v.setMarker(c.shape, c.size, 4, 12);
        EXPECT_EQ(v.markShape, c.wantShape) << c.shape;
        EXPECT_EQ(v.markSize, c.wantSize);
        EXPECT_EQ(v.markSpacing, 12);
    }
    v.setLineStyle(3);
    EXPECT_EQ(v.pen.style(), Qt::DotLine);
    v.setLineStyle(0);
    EXPECT_EQ(v.pen.style(), Qt::DotLine);  // 0 draws no line and leaves the pen
    // The pairs are a format and its expected sample size. Format 7 is not a known one and yields
    // 0.
    const int sizes[][2] = {{0, 4}, {1, 8}, {2, 2}, {7, 0}};
    for (const auto& sz : sizes) {
        v.format = sz[0];
        EXPECT_EQ(v.sampleSize(), sz[1]);
    }
}

// An item in the middle of the scene, filled black: greyed it lightens the background there.
ProbeItem* blackBox(SceneFixture& s)
{
    // The box covers x 150 to 250 and y 50 to 150, so the tests read pixel (200, 100) at its
    // centre and (10, 10) well outside it.
    auto* item = new ProbeItem(s.window, QRectF(150, 50, 100, 100));
    item->setBrush(Qt::black);
    item->attach();
    return item;
}

TEST(GreyTest, PaintsFaintlyIntoTheBackgroundAndRemoves)
{
    TraceColor::create(1.0);
    SceneFixture s;
    QPointer<ProbeItem> item = blackBox(s);
    const QRgb before = s.window->background.pixel(200, 100);
    // The argument says whether the item goes away after being painted. With false it survives, so
    // the same item can be greyed again below.
    item->grey(false);
    const QRgb after = s.window->background.pixel(200, 100);
    EXPECT_NE(before, after);
    // Black at opacity 0.3 keeps 0.7 of what was there. A white background would drop from 255 to
    // about 178, while an opaque box would give 0.
    EXPECT_GT(qGray(after), 100);  // at opacity 0.3, not black
    EXPECT_EQ(s.window->background.pixel(10, 10), before);
    item->grey(true);
    EXPECT_TRUE(item.isNull());
    TraceColor::destroy();
}

TEST(GreyTest, FromAWorkerTheItemIsPaintedAndRemovedOnTheGuiThread)
{
    TraceColor::create(1.0);
    SceneFixture s;
    QPointer<ProbeItem> item = blackBox(s);
    const QRgb before = s.window->background.pixel(200, 100);
    // The worker gets the plain pointer, and the QPointer is read on this thread alone.
    ProbeItem* raw = item.data();
    auto worker = startWorker([raw] { raw->grey(true); });
    worker->wait();
    ASSERT_FALSE(item.isNull());  // queued: nothing happened on the worker
    EXPECT_EQ(s.window->background.pixel(200, 100), before);
    // The queued request needs this thread's event loop, so the check is repeated until the item
    // has gone.
    QG_TRY_VERIFY(item.isNull(), 20000);
    EXPECT_NE(s.window->background.pixel(200, 100), before);
    TraceColor::destroy();
}

TEST(AttachTest, FromAWorkerItemsEnterTheSceneOnTheGuiThread)
{
    SceneFixture s;
    auto* item = new ProbeItem(nullptr, QRectF());
    // The item was built without a window and gets one by hand. The qualifier is needed because
    // QGraphicsItem has a window() too.
    item->BaseItem::window = s.window;
    GraphLayer* layer = nullptr;
    ItemList list;
    // Despite its name this holds the item, and only if the item already belonged to the GUI
    // thread when the worker looked.
    QObject* movedThread = nullptr;
    // The lambda writes to locals by reference, so the worker must finish before they are read or
    // go out of scope.
    auto worker = startWorker([&] {
        // An item made on the worker, added to a layer there and attached to a caller's list.
        auto* own = new ProbeItem(s.window, QRectF(0, 0, 5, 5));
        layer = new GraphLayer(s.window);
        layer->addItem(own, -1);
        s.window->attach(&list, item, nullptr);
        movedThread = own->thread() == QCoreApplication::instance()->thread() ? own : nullptr;
    });
    worker->wait();
    EXPECT_NE(movedThread, nullptr);  // handed to the GUI thread before the request
    // The list and the scene are untouched until this thread handles events.
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(item->graphic->scene(), nullptr);
    QG_TRY_VERIFY(list.size() == 1 && item->graphic->scene() == s.window &&
                                 layer->item(0)->graphic->scene() == s.window,
                             20000);
    // Both are deleted while the fixture still lives. Deleting the item takes it out of the scene,
    // which would otherwise delete it as well.
    delete layer;
    delete item;
}

TEST(BeginTextTest, ScalesForTheClipboardAndThePrinter)
{
    SceneFixture s;
    ProbeItem item(s.window, QRectF());
    QImage img(10, 10, QImage::Format_ARGB32);
    // Mode 0 does not scale, mode 3 scales by a fixed 6, and mode 1 uses the printer scale. That
    // scale is set to 2.5 for every row, which shows that the other two modes ignore it.
    const struct { int mode; double sx; } cases[] = {{0, 1}, {3, 6}, {1, 2.5}};
    for (const auto& c : cases) {
        s.window->outputMode = c.mode;
        s.window->printScaleX = 2.5;
        s.window->printScaleY = 2.5;
        QPainter p(&img);
        const QTransform out = item.beginText(p, 0.5);
        EXPECT_DOUBLE_EQ(out.m11(), c.sx) << c.mode;
        EXPECT_DOUBLE_EQ(p.opacity(), 0.5);
        // The painter gets the view's own scale multiplied by the mode's factor, while the
        // returned transform holds the factor alone.
        EXPECT_DOUBLE_EQ(p.transform().m11(), s.window->viewportTransform().m11() * c.sx);
        // Matches the painter state that beginText leaves saved for its caller to restore.
        p.restore();
    }
    s.window->outputMode = 0;
}

}  // namespace
