// The core's plain drawing entries: null windows, 1-based numbers, the factories behind
// them (clipped lines, markers on the range's edge, shades, texts, traces that keep their
// own samples) and the relay to the oscilloscope's display slots.
#include <gtest/gtest.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtTest/QSignalSpy>
#include <atomic>
#include <memory>
#include <vector>

#include "GraphicsTestSupport.h"
#include "SceneFixture.h"
#include "graphics/GraphLayer.h"
#include "graphics/GridItem.h"
#include "graphics/MarkItem.h"
#include "graphics/ShapeItems.h"
#include "graphics/TextItem.h"
#include "graphics/TraceColor.h"
#include "graphics/VectorItem.h"

namespace {

// Each test gets a new colour table and an empty slot relay. The relay is one object for the whole
// process, so it is cleared on both sides: a function installed by one test must not be called in
// another.
class CoreDraw : public ::testing::Test {
protected:
    void SetUp() override
    {
        TraceColor::create(1.0);
        GraphicsWindow::slotRelay() = GraphicsWindow::SlotRelay();
    }
    void TearDown() override
    {
        GraphicsWindow::slotRelay() = GraphicsWindow::SlotRelay();
        TraceColor::destroy();
    }
};

// A layer pointer may still be null when nothing has been drawn on it; that counts as empty, so
// tests can ask before the first drawing call.
int layerCount(GraphLayer* layer) { return layer ? layer->items().size() : 0; }

TEST_F(CoreDraw, EveryEntryIgnoresANullWindow)
{
    GraphicsWindow* none = nullptr;
    const float f[4] = {1, 2, 3, 4};
    const int16_t s[4] = {1, 2, 3, 4};
    // The 7s are markers: an entry that wrote its output arguments despite the null window would
    // change them.
    double a = 7, b = 7, c = 7, d = 7;
    int calls = 0;
    // The relay functions capture nothing and reach the counter through this static pointer. It
    // points to a local variable, so the functions may be called only while this test runs;
    // TearDown() removes them.
    static int* counter;
    counter = &calls;
    GraphicsWindow::slotRelay().setData = [](int, double, double, const float*, int) { ++*counter; };
    GraphicsWindow::slotRelay().clearSlot = [](int) { ++*counter; };
    GraphicsWindow::slotRelay().setRange = [](GraphicsWindow*, int, double, double, double, double) { ++*counter; };

    GraphicsWindow::coreClear(none);
    GraphicsWindow::coreClearTrace(none, 1);
    GraphicsWindow::coreGreyTrace(none, 1);
    GraphicsWindow::coreSetTraceData(none, 1, 0, 1, f, 4);
    GraphicsWindow::coreShowTrace(none, 1);
    GraphicsWindow::coreShade(none, 0, 0, 1, 1);
    GraphicsWindow::coreGetRange(none, a, b, c, d);
    GraphicsWindow::coreResolution(none, a, b);
    GraphicsWindow::coreLine(none, 0, 0, 1, 1);
    const double px[2] = {0, 1}, py[2] = {0, 1};
    GraphicsWindow::corePolyline(none, px, py, 2);
    GraphicsWindow::coreMarker(none, 0.5, 0.5);
    GraphicsWindow::coreTrace(none, 1, 0, 1, s, 4, 1, 0);
    GraphicsWindow::coreTraceFloat(none, 1, 0, 1, f, 4, 1, 0);
    GraphicsWindow::coreSetColor(none, 3);
    GraphicsWindow::coreSetLineStyle(none, 2);
    GraphicsWindow::coreSetMarker(none, 2);
    GraphicsWindow::coreSetTraceRange(none, 1, 0, 1, 0, 1);
    GraphicsWindow::coreSetRange(none, 0, 0, 1, 1);
    GraphicsWindow::coreSetGridTexts(none, "s", 1, "V", 1, 3);
    GraphicsWindow::coreText(none, 0.5, 0.5, "x");
    // The width is the one result returned by value, and it is 0 without a window.
    EXPECT_EQ(GraphicsWindow::coreTextWidth(none, "wide text", 9), 0);
    EXPECT_EQ(a, 7);
    EXPECT_EQ(d, 7);
    // The relay functions were installed, so a count of 0 shows that the slot entries stop at the
    // null window before they pass anything on.
    EXPECT_EQ(calls, 0);
}

TEST_F(CoreDraw, TraceSlotsCountFromOneAndShortTracesNeedTwoSamples)
{
    SceneFixture s;
    const int16_t shorts[4] = {0, 1, 0, 1};
    const float floats[4] = {0.5f, 0.25f, 0.5f, 0.75f};
    // Pairs the number the core passes with the key under which the vector is expected in the
    // window's map.
    struct Case {
        int slot;
        int key;
    };
    // Numbers count from one and keys from zero, so 3 gives key 2 and 512 gives key 511. Zero and
    // negative numbers end up at key 0, the same as number 1.
    for (const Case& c : {Case{0, 0}, Case{-5, 0}, Case{1, 0}, Case{3, 2}, Case{512, 511}}) {
        // Without clearing, the vector of the previous case would still be in the map and the size
        // check below would fail.
        s.window->clear();
        GraphicsWindow::coreTrace(s.window, c.slot, 0, 1, shorts, 4, 1, 0);
        EXPECT_TRUE(s.window->vectorInSlot(c.key)) << "slot " << c.slot;
        EXPECT_EQ(s.window->vectorMap.size(), 1) << "slot " << c.slot;
    }
    s.window->clear();
    GraphicsWindow::coreTrace(s.window, 1, 0, 1, shorts, 4, 1, 0);
    VectorItem* v = s.window->vectorInSlot(0);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->format, VectorItem::Short);
    EXPECT_EQ(v->pen.color(), TraceColor::colorOf(0));
    EXPECT_EQ(v->index, 0);
    // Four samples stay four points; nothing is merged for so short a trace.
    EXPECT_EQ(v->keptPoints().size(), 4u);

    // A slot beyond the map's keys draws nothing.
    s.window->clear();
    GraphicsWindow::coreTrace(s.window, 600, 0, 1, shorts, 4, 1, 0);
    EXPECT_TRUE(s.window->vectorMap.isEmpty());

    // One 16-bit sample draws nothing, one float sample one point.
    GraphicsWindow::coreTrace(s.window, 2, 0, 1, shorts, 1, 1, 0);
    EXPECT_TRUE(s.window->vectorMap.isEmpty());
    // The same length of one that the 16-bit entry has just refused is accepted here and kept as a
    // single point, so the two entries differ in their smallest length.
    GraphicsWindow::coreTraceFloat(s.window, 2, 0.5, 0.1, floats, 1, 1, 0);
    VectorItem* one = s.window->vectorInSlot(1);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->format, VectorItem::Float);
    EXPECT_EQ(one->keptPoints().size(), 1u);
}

TEST_F(CoreDraw, TraceOptionsTakeTheWindowsMarkerSettings)
{
    SceneFixture s;
    const float floats[4] = {0.5f, 0.25f, 0.5f, 0.75f};
    // Shape 9 and size 7 are unusual enough to show that the vector takes the window's settings
    // and not values of its own. The spacing is a separate field and is set directly.
    s.window->setMarkerStyle(9, 7, 0);
    s.window->markerSpacing = 20;
    // The last two arguments switch the line and the markers. The other tests pass 1, 0 for a
    // plain line; 0, 1 here leaves the line path empty and fills the marker path.
    GraphicsWindow::coreTraceFloat(s.window, 4, 0, 1, floats, 4, 0, 1);
    VectorItem* v = s.window->vectorInSlot(3);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->markShape, 9);
    EXPECT_EQ(v->markSize, 7);
    EXPECT_EQ(v->markSpacing, 20);
    EXPECT_EQ(v->lineStyle, 0);  // markers only
    ASSERT_TRUE(v->markerPath);
    EXPECT_FALSE(v->markerPath->isEmpty());
    EXPECT_TRUE(v->linePath().isEmpty());
}

TEST_F(CoreDraw, TraceVectorsKeepTheirOwnSamples)
{
    SceneFixture s;
    s.window->setWorldRange(worldRange(0, -10, 1, 10));
    // The buffer is on the heap so that it can really be freed below, which a vector still
    // pointing into it would not survive.
    auto buffer = std::make_unique<float[]>(100);
    for (int i = 0; i < 100; ++i)
        buffer[i] = static_cast<float>(i % 7);
    GraphicsWindow::coreTraceFloat(s.window, 1, 0, 1, buffer.get(), 100, 1, 0);
    VectorItem* v = s.window->vectorInSlot(0);
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->ownsSamples());
    // Different addresses show that the samples were copied and not just referred to.
    EXPECT_NE(v->samples, static_cast<const void*>(buffer.get()));
    const QPainterPath before = v->linePath();

    // The core reuses and frees its buffer; the vector rebuilds from its copy.
    for (int i = 0; i < 100; ++i)
        buffer[i] = 9;
    buffer.reset();
    // rebuild() computes the path again from the samples. Had it used the overwritten buffer, the
    // path would be flat at 9 and not equal to the one saved before.
    v->rebuild();
    EXPECT_EQ(v->linePath(), before);
    // The samples are i % 7, so they run from 0 to 6. In a QRectF bottom is the larger y, hence 6
    // for the highest sample.
    EXPECT_EQ(v->dataRect().bottom(), 6);

    // Data handed later by a caller replaces the copy.
    std::vector<float> later(10, 1.0f);
    // Unlike coreTraceFloat, setTrace() does not make the samples the vector's own, so whoever
    // calls it has to keep them alive while the vector uses them.
    v->setTrace(0, 1, later.data(), 10);
    EXPECT_FALSE(v->ownsSamples());
}

// Runs without the fixture and therefore creates and destroys the colour table itself.
TEST(CoreColour, GreyIndexAndRGB)
{
    TraceColor::create(1.0);
    struct Grey {
        int in, out;
    };
    // Numbers up to 256 are moved up by 256, so 5 gives 261 and 256 gives 512. Numbers above that
    // are grey already and come back unchanged, so applying the conversion twice does no harm.
    for (const Grey& g : {Grey{5, 261}, Grey{1, 257}, Grey{256, 512}, Grey{257, 257}, Grey{300, 300}})
        EXPECT_EQ(GraphicsWindow::coreGreyIndex(g.in), g.out) << g.in;

    TraceColor::setColor(5, QColor(128, 128, 128));
    TraceColor::setColor(6, QColor(255, 0, 0));
    CoreRGB grey{}, red{};
    // This entry uses the table index as it is: 5 reads what setColor(5) stored. coreSetColor, in
    // contrast, counts from one.
    GraphicsWindow::coreColorRGB(5, &grey);
    GraphicsWindow::coreColorRGB(6, &red);
    // Eight-bit parts are widened to 16 bits by multiplying with 257: 128 * 257 = 32896, and 255 *
    // 257 = 65535, so full intensity stays full.
    EXPECT_EQ(grey.red, 32896);
    EXPECT_EQ(grey.green, 32896);
    EXPECT_EQ(grey.blue, 32896);
    EXPECT_EQ(red.red, 65535);
    EXPECT_EQ(red.green, 0);
    EXPECT_EQ(red.blue, 0);
    GraphicsWindow::coreColorRGB(5, nullptr);  // no record, no write
    TraceColor::destroy();
}

TEST_F(CoreDraw, DrawingStateFromTheCore)
{
    SceneFixture s;
    GraphicsWindow::coreSetColor(s.window, 72);
    // Number 72 is stored as index 71, and its pen is black. Several tests below use it to draw in
    // a colour whose expected result is known.
    EXPECT_EQ(s.window->colorIndex, 71);
    EXPECT_EQ(s.window->pen.color(), QColor(Qt::black));
    GraphicsWindow::coreSetColor(s.window, 4);
    EXPECT_EQ(s.window->pen.color(), TraceColor::colorOf(3));

    // 0x103 has the low byte 3, which selects the dotted line.
    GraphicsWindow::coreSetLineStyle(s.window, 0x103);  // only the low byte counts
    EXPECT_EQ(s.window->pen.style(), Qt::DotLine);
    // Style 0 is not a style of its own; the pen keeps the dotted line set before.
    GraphicsWindow::coreSetLineStyle(s.window, 0);
    EXPECT_EQ(s.window->pen.style(), Qt::DotLine);

    s.window->setMarkerStyle(3, 9, 1);
    // Setting a marker from the core takes only the shape; the size returns to 5 and the option to
    // 0, whatever was set before.
    GraphicsWindow::coreSetMarker(s.window, 4);
    EXPECT_EQ(s.window->markerShape, 4);
    EXPECT_EQ(s.window->markerSize, 5);
    EXPECT_EQ(s.window->markerOption, 0);
    s.window->setMarkerStyle(4, 1, 0);
    EXPECT_EQ(s.window->markerSize, 5);  // a size of 1 is not taken

    // The order here is both lower limits, then both upper ones: x0, y0, x1, y1. The trace range
    // entry takes the limits in pairs per axis instead.
    GraphicsWindow::coreSetRange(s.window, -1, -2, 3, 4);
    double x0, y0, x1, y1;
    GraphicsWindow::coreGetRange(s.window, x0, y0, x1, y1);
    EXPECT_EQ(x0, -1);
    EXPECT_EQ(y0, -2);
    EXPECT_EQ(x1, 3);
    EXPECT_EQ(y1, 4);
    double dx, dy;
    GraphicsWindow::coreResolution(s.window, dx, dy);
    // The resolution is the world distance per pixel. The range spans 3 - (-1) = 4 across 400
    // pixels and 4 - (-2) = 6 over 200, so 0.01 and 0.03.
    EXPECT_DOUBLE_EQ(dx, 4.0 / 400);
    EXPECT_DOUBLE_EQ(dy, 6.0 / 200);

    s.window->setPlotFont(21, 12, 0);
    const double width = GraphicsWindow::coreTextWidth(s.window, "Trace", 5);
    // The font's advance is in pixels; multiplied by the x resolution it becomes a width in world
    // units, so it changes with the range as well as with the font.
    EXPECT_DOUBLE_EQ(width, GraphicsWindow::textAdvance(s.window->plotFont, QStringLiteral("Trace")) * dx);
    EXPECT_GT(width, 0);
}

TEST_F(CoreDraw, MarkersOnTheEdgeAreDrawnJustOutsideAreNot)
{
    SceneFixture s;
    s.window->setWorldRange(worldRange(0, 0, 10, 5));
    struct Case {
        double x, y;
        bool drawn;
    };
    // The limits belong to the range, corners included, and the comparison has no tolerance: even
    // a billionth below zero is outside.
    const Case cases[] = {{0, 0, true}, {10, 5, true}, {10, 2.5, true}, {5, 2.5, true},
                          {10.000001, 2.5, false}, {-1e-9, 1, false}, {5, 5.0001, false}};
    for (const Case& c : cases) {
        // The markers pile up on one layer, so each case looks at the change in the count and not
        // at the count itself.
        const int before = layerCount(s.window->markerLayer);
        GraphicsWindow::coreMarker(s.window, c.x, c.y);
        EXPECT_EQ(layerCount(s.window->markerLayer) - before, c.drawn ? 1 : 0) << c.x << ", " << c.y;
    }
    auto* mark = dynamic_cast<MarkItem*>(s.window->markerLayer->items().first());
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->shape, 1);
    EXPECT_EQ(mark->pen().color(), QColor(Qt::black));
    // Shape 0 is no marker.
    EXPECT_EQ(s.window->addMarker(QPointF(5, 2.5), 71, 0), nullptr);
}

TEST_F(CoreDraw, LinesAreClippedToTheRangeInTheNearestTraceColour)
{
    SceneFixture s;
    s.window->setWorldRange(worldRange(0, 0, 10, 10));
    // From x = 20 to x = 30 the line stays right of the range's edge at 10, although its y values
    // come down into the range. No item is made for it.
    GraphicsWindow::coreLine(s.window, 20, 20, 30, 5);  // wholly outside
    EXPECT_EQ(layerCount(s.window->primLayer), 0);
    GraphicsWindow::coreSetColor(s.window, 72);
    GraphicsWindow::coreSetLineStyle(s.window, 2);
    GraphicsWindow::coreLine(s.window, -5, 5, 15, 5);
    ASSERT_EQ(layerCount(s.window->primLayer), 1);
    auto* line = dynamic_cast<LineItem*>(s.window->primLayer->items().first());
    ASSERT_TRUE(line);
    // The line from x = -5 to x = 15 at height 5 is cut at both edges, which leaves 0 to 10.
    EXPECT_EQ(line->dataLine, QLineF(0, 5, 10, 5));
    // The item doesn't take the window's black pen as it is, but the table colour closest to it.
    // The line style is taken over unchanged.
    EXPECT_EQ(line->linePen.color(), TraceColor::colorOf(TraceColor::nearestIndex(Qt::black, false)));
    EXPECT_EQ(line->linePen.style(), Qt::DashLine);
}

TEST_F(CoreDraw, APolylineIsOneItemCutWhereItLeavesTheRange)
{
    SceneFixture s;
    s.window->setWorldRange(worldRange(0, 0, 10, 10));
    // The middle point has a y inside the range, but all three x values lie beyond 10, so no part
    // of the polyline is visible.
    const double outX[3] = {20, 30, 40}, outY[3] = {20, 5, 20};
    GraphicsWindow::corePolyline(s.window, outX, outY, 3);  // wholly outside
    const double one[1] = {5};
    GraphicsWindow::corePolyline(s.window, one, one, 1);     // a single point is no line
    EXPECT_EQ(layerCount(s.window->primLayer), 0);
    GraphicsWindow::coreSetColor(s.window, 72);
    GraphicsWindow::coreSetLineStyle(s.window, 2);
    // In at the left, a step, out at the top and back in: two subpaths, no join across the cut.
    const double x[6] = {-5, 2, 2, 4, 6, 8}, y[6] = {5, 5, 8, 12, 8, 8};
    GraphicsWindow::corePolyline(s.window, x, y, 6);
    ASSERT_EQ(layerCount(s.window->primLayer), 1);
    auto* path = dynamic_cast<PathItem*>(s.window->primLayer->items().first());
    ASSERT_TRUE(path);
    const QPainterPath p = path->dataPath();
    // The first segment enters at x = 0. The one from (2, 8) to (4, 12) reaches y = 10 halfway, at
    // x = 3, and the one from (4, 12) to (6, 8) comes back at x = 5. The point outside is dropped
    // and replaced by these two crossings.
    const QPointF expected[] = {{0, 5}, {2, 5}, {2, 8}, {3, 10}, {5, 10}, {6, 8}, {8, 8}};
    // True marks an element that starts a new subpath. The second one is at the point of return,
    // so no stroke runs along the top edge from x = 3 to x = 5.
    const bool moves[] = {true, false, false, false, true, false, false};
    ASSERT_EQ(p.elementCount(), 7);
    for (int i = 0; i < 7; ++i) {
        // The crossings are computed, so they are compared with a small tolerance.
        EXPECT_NEAR(p.elementAt(i).x, expected[i].x(), 1e-9) << i;
        EXPECT_NEAR(p.elementAt(i).y, expected[i].y(), 1e-9) << i;
        EXPECT_EQ(p.elementAt(i).isMoveTo(), moves[i]) << i;
    }
    EXPECT_EQ(path->linePen.color(), TraceColor::colorOf(TraceColor::nearestIndex(Qt::black, false)));
    EXPECT_EQ(path->linePen.style(), Qt::DashLine);
}

TEST_F(CoreDraw, RunsOfLinesShareOneItemWithoutJoiningEachOther)
{
    SceneFixture s;
    s.window->setWorldRange(worldRange(0, 0, 10, 10));
    GraphicsWindow::coreSetColor(s.window, 72);
    // Three runs: a step, one wholly outside the range, and one that starts where the first
    // ended (still a run of its own: no line joins two runs).
    const double x[] = {1, 3, 3, 20, 30, 3, 6};
    const double y[] = {1, 1, 4, 20, 20, 4, 4};
    // The runs lie one after the other in x and y, and each count says how many points belong to
    // the next run. 3 + 2 + 2 matches the seven points.
    const int counts[] = {3, 2, 2};
    ASSERT_TRUE(s.window->addPolylines(x, y, counts, 3));
    ASSERT_EQ(layerCount(s.window->primLayer), 1);
    auto* path = dynamic_cast<PathItem*>(s.window->primLayer->items().first());
    ASSERT_TRUE(path);
    const QPainterPath p = path->dataPath();
    const QPointF expected[] = {{1, 1}, {3, 1}, {3, 4}, {3, 4}, {6, 4}};
    // The point (3, 4) appears twice: as the end of the first run and as the start of the third,
    // where the path moves instead of drawing. The run outside the range leaves no element.
    const bool moves[] = {true, false, false, true, false};
    ASSERT_EQ(p.elementCount(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(QPointF(p.elementAt(i).x, p.elementAt(i).y), expected[i]) << i;
        EXPECT_EQ(p.elementAt(i).isMoveTo(), moves[i]) << i;
    }
    EXPECT_EQ(path->linePen.color(), TraceColor::colorOf(TraceColor::nearestIndex(Qt::black, false)));
    // Nothing visible, no runs or a run of one point: no item.
    const int outside[] = {2};
    // Three points further on, the arrays start with the second run, (20, 20) to (30, 20), which
    // is wholly outside.
    EXPECT_FALSE(s.window->addPolylines(x + 3, y + 3, outside, 1));
    EXPECT_FALSE(s.window->addPolylines(x, y, counts, 0));
    const int single[] = {1};
    EXPECT_FALSE(s.window->addPolylines(x, y, single, 1));
    EXPECT_EQ(layerCount(s.window->primLayer), 1);
}

TEST_F(CoreDraw, RunsFollowTheRangeAndARedrawReusesTheBuffers)
{
    SceneFixture s;
    s.window->setWorldRange(worldRange(0, 0, 10, 10));
    // All points are inside the range, so nothing is cut and the arrays can be compared as a
    // whole. The second run has one point; it draws no line but stays in the counts.
    const std::vector<double> x{1, 2, 2, 5, 6}, y{1, 1, 3, 3, 9};
    const std::vector<int> counts{4, 1};
    GraphicsWindow::corePolylines(s.window, x.data(), y.data(), counts.data(), 2);
    ASSERT_EQ(layerCount(s.window->primLayer), 1);
    auto* first = dynamic_cast<PathItem*>(s.window->primLayer->items().first());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->lines().x, x);
    EXPECT_EQ(first->lines().counts, counts);
    // The geometry follows the range; the points stay as they are.
    const QRectF before = first->boundingRect();
    s.window->setWorldRange(worldRange(0, 0, 20, 20));
    // The bounding box is in drawing units, so a range twice as wide shows the same points at half
    // the scale.
    EXPECT_LT(first->boundingRect().width(), before.width());
    EXPECT_EQ(first->lines().x, x);
    // The next picture takes the buffers of the one it replaces.
    const double* buffer = first->lines().x.data();
    GraphicsWindow::coreClear(s.window);
    GraphicsWindow::corePolylines(s.window, x.data(), y.data(), counts.data(), 2);
    ASSERT_EQ(layerCount(s.window->primLayer), 1);
    auto* second = dynamic_cast<PathItem*>(s.window->primLayer->items().first());
    ASSERT_TRUE(second);
    // The same address means that the storage was handed on instead of allocated again, which
    // matters when the core redraws often.
    EXPECT_EQ(second->lines().x.data(), buffer);
    EXPECT_EQ(second->lines().y, y);
    // Leaving the range at the top and coming back: cut into two runs.
    const double cx[] = {1, 5, 9}, cy[] = {19, 23, 19};
    const int cn[] = {3};
    GraphicsWindow::corePolylines(s.window, cx, cy, cn, 1);
    ASSERT_EQ(layerCount(s.window->primLayer), 2);
    auto* cut = dynamic_cast<PathItem*>(s.window->primLayer->items().last());
    ASSERT_TRUE(cut);
    // One run of three points became two runs of two: (1, 19) to (2, 20), and (8, 20) to (9, 19).
    EXPECT_EQ(cut->lines().counts, std::vector<int>({2, 2}));
    EXPECT_NEAR(cut->lines().x[1], 2, 1e-9);
    EXPECT_NEAR(cut->lines().y[1], 20, 1e-9);
    EXPECT_NEAR(cut->lines().x[2], 8, 1e-9);
}

TEST_F(CoreDraw, ShadeTextsAndGridTexts)
{
    SceneFixture s;
    s.window->setWorldRange(worldRange(0, 0, 10, 10));
    // Number 3 is table index 2; the shade and the text below both take this colour.
    GraphicsWindow::coreSetColor(s.window, 3);
    GraphicsWindow::coreShade(s.window, 1, 2, 4, 8);
    ASSERT_EQ(layerCount(s.window->primLayer), 1);
    auto* shade = dynamic_cast<RectItem*>(s.window->primLayer->items().first());
    ASSERT_TRUE(shade);
    QColor expected = TraceColor::colorOf(2);
    // The expected colour gets its alpha in the same call form, because QColor rounds the value
    // and a comparison with 0.3 itself could miss.
    expected.setAlphaF(0.3);
    EXPECT_EQ(shade->pen().color(), expected);
    EXPECT_EQ(shade->brush().color(), expected);
    EXPECT_EQ(shade->brush().style(), Qt::SolidPattern);
    // The four arguments are two opposite corners, (1, 2) and (4, 8), not a corner with a width
    // and a height.
    EXPECT_EQ(shade->dataArea, QRectF(QPointF(1, 2), QPointF(4, 8)));

    GraphicsWindow::coreText(s.window, 2, 3, "Peak \xb5V");
    ASSERT_EQ(layerCount(s.window->textLayer), 1);
    auto* text = dynamic_cast<TextItem*>(s.window->textLayer->items().first());
    ASSERT_TRUE(text);
    EXPECT_EQ(text->position, QPointF(2, 3));
    EXPECT_EQ(text->textColor, TraceColor::colorOf(2));
    // The text contains one byte outside ASCII, so only the part before it is compared.
    EXPECT_TRUE(text->text.startsWith(QStringLiteral("Peak ")));

    // The grid must exist before its texts are set, as the units are stored in the grid item.
    s.window->addGrid();
    GraphicsWindow::coreSetGridTexts(s.window, "s", 1, "A", 1, 5);
    EXPECT_EQ(s.window->grid->xUnit, QStringLiteral("s"));
    EXPECT_EQ(s.window->grid->yUnit, QStringLiteral("A"));
}

// The slot entries reach the display slots 0-based; slots above 35 go nowhere.
struct Relayed {
    // One shared record, since the relay functions capture nothing and need a fixed place for what
    // they receive. It outlives a test, so a test that uses it has to reset it first.
    static Relayed& last()
    {
        static Relayed r;
        return r;
    }
    int calls = 0;
    // Starts at a number that no call in the test passes on, so a function that was never reached
    // can be told from one called with slot 0.
    int slot = -99;
    double a = 0, b = 0, c = 0, d = 0;
    int count = 0;
    GraphicsWindow* window = nullptr;
};

TEST_F(CoreDraw, SlotEntriesRelayZeroBasedSlots)
{
    SceneFixture s;
    Relayed::last() = Relayed();
    GraphicsWindow::SlotRelay& r = GraphicsWindow::slotRelay();
    r.setData = [](int slot, double x0, double span, const float*, int n) {
        Relayed& l = Relayed::last();
        ++l.calls;
        l.slot = slot;
        l.a = x0;
        l.b = span;
        l.count = n;
    };
    r.clearSlot = [](int slot) {
        ++Relayed::last().calls;
        Relayed::last().slot = slot;
    };
    r.clearAll = [] { ++Relayed::last().calls; };
    r.setRange = [](GraphicsWindow* w, int slot, double x0, double x1, double y0, double y1) {
        Relayed& l = Relayed::last();
        ++l.calls;
        l.window = w;
        l.slot = slot;
        l.a = x0;
        l.b = x1;
        l.c = y0;
        l.d = y1;
    };
    // The style call reuses the number fields: a holds the grey, b the line and c the marker.
    r.setStyle = [](int slot, uint8_t grey, int line, int marker) {
        Relayed& l = Relayed::last();
        ++l.calls;
        l.slot = slot;
        l.a = grey;
        l.b = line;
        l.c = marker;
    };
    const float f[3] = {1, 2, 3};
    Relayed& l = Relayed::last();

    // 36 is the highest number that gets through; it arrives as slot 35.
    GraphicsWindow::coreSetTraceData(s.window, 36, 0.5, 2, f, 3);
    EXPECT_EQ(l.slot, 35);
    EXPECT_EQ(l.a, 0.5);
    EXPECT_EQ(l.count, 3);
    GraphicsWindow::coreSetTraceRange(s.window, 2, 1, 2, 3, 4);
    EXPECT_EQ(l.slot, 1);
    EXPECT_EQ(l.window, s.window);
    EXPECT_EQ(l.b, 2);  // both x limits, then both y limits
    EXPECT_EQ(l.c, 3);
    // Slot 0 stays 0 and does not become -1. This entry takes no window.
    GraphicsWindow::coreSetTraceStyle(0, 1, 2, 9);
    EXPECT_EQ(l.slot, 0);
    EXPECT_EQ(l.c, 9);
    GraphicsWindow::coreClearTrace(s.window, 5);
    EXPECT_EQ(l.slot, 4);
    GraphicsWindow::coreClearTraces();
    // One call each for data, range, style, a single clear and the clearing of all slots.
    EXPECT_EQ(l.calls, 5);

    GraphicsWindow::coreSetTraceData(s.window, 37, 0, 1, f, 3);
    GraphicsWindow::coreSetTraceRange(s.window, 40, 0, 1, 0, 1);
    GraphicsWindow::coreSetTraceStyle(37, 1, 1, 1);
    GraphicsWindow::coreClearTrace(s.window, 100);
    // The numbers 37, 40 and 100 would give slots above 35, so the count stays at 5.
    EXPECT_EQ(l.calls, 5);
}

// Lets a worker thread play the core while the test's own thread is the GUI thread, and checks
// which work moves to the GUI thread and which must not wait for it.
TEST_F(CoreDraw, ShowAndGreyTraceFromTheCoreThread)
{
    SceneFixture s;
    s.window->setWorldRange(worldRange(0, -1, 1, 1));
    s.window->setOverlayPainting(true);
    std::vector<float> y(50);
    for (int i = 0; i < 50; ++i)
        y[i] = (i % 2) ? 0.5f : -0.5f;
    // The lambda refers to the samples and the window by reference, so both have to outlive the
    // worker. The wait below doesn't succeed before the worker has finished.
    auto worker = startWorker([&] {
        GraphicsWindow::coreTraceFloat(s.window, 3, 0, 1, y.data(), 50, 1, 0);
        GraphicsWindow::coreLine(s.window, 0, 0, 1, 0.5);
        GraphicsWindow::coreText(s.window, 0.5, 0.5, "t");
    });
    ASSERT_TRUE(waitUntil([&] { return worker->isFinished() && s.window->vectorInSlot(2); }));
    VectorItem* v = s.window->vectorInSlot(2);
    // The vector was requested on the worker but belongs to the GUI thread, as Qt requires for
    // objects that live in a scene.
    EXPECT_EQ(v->thread(), QCoreApplication::instance()->thread());
    EXPECT_EQ(v->scene(), s.window);
    // The line reaches the scene separately from the vector, so it needs a wait of its own before
    // its layer can be checked.
    EXPECT_TRUE(waitUntil([&] {
        const QList<BaseItem*> items = s.window->primLayer ? s.window->primLayer->items() : QList<BaseItem*>();
        return items.size() == 1 && items.first()->graphic->scene() == s.window;
    }));
    EXPECT_EQ(s.window->textLayer->thread(), QCoreApplication::instance()->thread());

    // Greying from the core does not wait for the GUI thread: the strokes are taken at once,
    // and the core may clear the vector right after; the GUI thread paints them when it gets
    // there.
    const QImage clean = s.window->background;
    std::atomic<bool> handedOver{false};
    auto greyer = startWorker([&] {
        GraphicsWindow::coreGreyTrace(s.window, 3);
        // Clearing right after greying is the point of the test: if the greying still needed the
        // vector's strokes later on, they would be gone.
        v->clear();
        handedOver = true;
    });
    QElapsedTimer clock;
    clock.start();
    // The loop only yields and handles no events, so the GUI thread serves nothing meanwhile. If
    // greying waited for it, the flag would stay false, and the limit of ten seconds turns the
    // deadlock into a failed check.
    while (!handedOver && clock.elapsed() < 10000)
        QThread::yieldCurrentThread();
    EXPECT_TRUE(handedOver.load()) << "the core waited for the GUI thread";
    EXPECT_EQ(s.window->background, clean) << "painted before the GUI thread served it";
    // Now the GUI thread gets to paint. The background changes although the vector was cleared
    // before, which shows that the strokes were taken earlier.
    ASSERT_TRUE(waitUntil([&] { return greyer->isFinished() && s.window->background != clean; }));

    // A key without a vector greys nothing.
    const QImage greyed = s.window->background;
    // Number 9 is key 8, where no trace was drawn.
    auto none = startWorker([&] { GraphicsWindow::coreGreyTrace(s.window, 9); });
    ASSERT_TRUE(waitUntil([&] { return none->isFinished(); }));
    EXPECT_EQ(s.window->background, greyed);

    v->setVisible(false);
    // Showing brings back the hidden vector itself; no samples are passed again.
    GraphicsWindow::coreShowTrace(s.window, 3);
    EXPECT_TRUE(v->isVisible());
}

}  // namespace
