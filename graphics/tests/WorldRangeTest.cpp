// The world range record and the segment clipping and crossing tests.
#include <gtest/gtest.h>

#include <QtGui/QPainterPath>
#include <cmath>
#include <limits>

#include "graphics/Geometry.h"
#include "graphics/WorldRange.h"

namespace {
const double kWorldRangeNaN = std::numeric_limits<double>::quiet_NaN();
const double kWorldRangeInf = std::numeric_limits<double>::infinity();

TEST(WorldRangeTest, Validity)
{
    const struct { worldRange r; bool valid; } cases[] = {
        {worldRange(), true},
        {worldRange(5, 0, 1, 2), true},                 // reversed x keeps an absolute span
        {worldRange(0, 0, 1e-17, 1), false},            // below 2^-52
        {worldRange(0, 0, 1e-15, 1), true},
        {worldRange(0, 0, 0, 1), false},
        {worldRange(0, 0, kWorldRangeInf, 1), false},
        {worldRange(kWorldRangeNaN, 0, 1, 1), false},
        {worldRange(QRectF(0, 0, 400, 200)), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.r.isValid(), c.valid) << c.r.xMin << ".." << c.r.xMax << " " << c.r.xSpan;
    EXPECT_DOUBLE_EQ(worldRange(5, 0, 1, 2).xSpan, 4);
    EXPECT_TRUE(isValidSpan(1e-31) && !isValidSpan(1e-33) && !isValidSpan(kWorldRangeNaN));
    EXPECT_TRUE(isValidValue(-1e127) && !isValidValue(1e128) && !isValidValue(kWorldRangeInf));
}

TEST(WorldRangeTest, EqualityIgnoresSpansButNotScales)
{
    worldRange a(0, 0, 1, 1), b(0, 0, 1, 1);
    b.xSpan = 7;
    EXPECT_TRUE(a == b);
    b = a;
    b.yPlot = 1;
    EXPECT_TRUE(a != b);
    worldRange n(kWorldRangeNaN, 0, 1, 1);
    EXPECT_FALSE(n == n);
}

TEST(WorldRangeTest, ClampContainsAndCentre)
{
    const worldRange unit;
    const struct { QPointF in, out; } cases[] = {
        {{kWorldRangeNaN, 5}, {0, 1}}, {{0.5, 0.5}, {0.5, 0.5}}, {{-3, -3}, {0, 0}}, {{2, kWorldRangeInf}, {1, 0}}, {{0.2, 9}, {0.2, 1}}};
    for (const auto& c : cases) {
        QPointF p = c.in;
        unit.clamp(p);
        EXPECT_EQ(p, c.out) << c.in.x() << "," << c.in.y();
    }
    EXPECT_TRUE(unit.contains(QPointF(kWorldRangeNaN, 0.5)));  // NaN compares as inside
    EXPECT_FALSE(unit.containsX(kWorldRangeNaN));
    EXPECT_DOUBLE_EQ(worldRange(2, 0, 6, 1).centerX(), 4);
    EXPECT_EQ(worldRange(0, 0, 0, 1).centerX(), 0);
}

TEST(WorldRangeTest, ZoomAndExpand)
{
    const struct { double f, p, min, max; } cases[] = {
        {0.5, 2, 1, 6}, {0.5, 11, 0, 10}, {1, 5, 0, 10}, {0, 5, 0, 10}, {2, 5, -5, 15}, {0.5, kWorldRangeNaN, 0, 10}};
    for (const auto& c : cases) {
        worldRange r(0, 0, 10, 1);
        r.zoomX(c.f, c.p);
        EXPECT_DOUBLE_EQ(r.xMin, c.min) << c.f << " about " << c.p;
        EXPECT_DOUBLE_EQ(r.xMax, c.max);
        EXPECT_DOUBLE_EQ(r.xSpan, c.max - c.min);
    }
    worldRange r(0, -1, 1, 1);
    r.zoomY(0.5, 0);
    EXPECT_DOUBLE_EQ(r.yMin, -0.5);
    r.expandY(50);
    EXPECT_DOUBLE_EQ(r.yMin, -1);
    EXPECT_DOUBLE_EQ(r.ySpan, 2);
}

TEST(WorldRangeTest, InScalesConvertsAndOrdersTheBounds)
{
    const worldRange rev(5, 0, 1, 2);
    const worldRange same = rev.inScales(GraphType::Plot::linear, GraphType::Plot::linear);
    EXPECT_EQ(same.xMin, 1);
    EXPECT_EQ(same.xMax, 5);

    const worldRange decades = worldRange(1, 1, 1000, 8).inScales(GraphType::Plot::log10, GraphType::Plot::log2);
    EXPECT_DOUBLE_EQ(decades.xMin, 0);
    EXPECT_DOUBLE_EQ(decades.xMax, 3);
    EXPECT_DOUBLE_EQ(decades.yMax, 3);
    EXPECT_EQ(decades.xPlot, 1);
    EXPECT_EQ(decades.yPlot, 2);
    const worldRange back = decades.inScales(GraphType::Plot::linear, GraphType::Plot::linear);
    EXPECT_NEAR(back.xMax, 1000, 1e-9);

    const worldRange invalid(0, 0, 0, 1);
    EXPECT_EQ(invalid.inScales(GraphType::Plot::log10, GraphType::Plot::log10).xPlot, 0);
}

// ---- segments

TEST(Geometry, ClipSegment)
{
    const QRectF unit(0, 0, 1, 1);
    const struct { double x1, y1, x2, y2; bool visible; double cx1, cy1, cx2, cy2; } cases[] = {
        {-1, 0.5, 2, 0.5, true, 0, 0.5, 1, 0.5},
        {0, -1, 1, 1, true, 0.5, 0, 1, 1},
        {-2, -1, -1, 2, false, 0, 0, 0, 0},
        {0.2, 0.2, 0.8, 0.9, true, 0.2, 0.2, 0.8, 0.9},
        {-1, 2, 2, -1, true, 0, 1, 1, 0},
        {-1, 1.5, 1.5, 3, false, 0, 0, 0, 0},  // passes below the corner
    };
    for (const auto& c : cases) {
        double x1 = c.x1, y1 = c.y1, x2 = c.x2, y2 = c.y2;
        ASSERT_EQ(clipSegment(x1, y1, x2, y2, unit), c.visible) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
        if (!c.visible)
            continue;
        EXPECT_DOUBLE_EQ(x1, c.cx1);
        EXPECT_DOUBLE_EQ(y1, c.cy1);
        EXPECT_DOUBLE_EQ(x2, c.cx2);
        EXPECT_DOUBLE_EQ(y2, c.cy2);
    }
}

TEST(Geometry, CrossingsOfSegmentsAndPaths)
{
    const QRectF unit(0, 0, 1, 1);
    EXPECT_FALSE(segmentCrosses(0.2, 0.2, 0.8, 0.8, unit));  // wholly inside
    EXPECT_TRUE(segmentCrosses(-1, 0.5, 0.5, 0.5, unit));
    EXPECT_FALSE(segmentCrosses(-1, -1, -1, 2, unit));

    QPainterPath trace(QPointF(-2, 0.5));
    trace.lineTo(-1, 0.5);
    trace.lineTo(3, 0.5);
    QPainterPath probe;
    probe.addRect(unit);
    EXPECT_TRUE(pathCrosses(trace, probe, 1));
    QPainterPath above(QPointF(-2, 5));
    above.lineTo(3, 5);
    EXPECT_FALSE(pathCrosses(above, probe, 1));
    // Scaled by 4 about its top-left and moved left by half: x -2..2, y 0..4.
    QPainterPath short_(QPointF(-1.5, 3));
    short_.lineTo(-3, 3);
    EXPECT_FALSE(pathCrosses(short_, probe, 1));
    EXPECT_TRUE(pathCrosses(short_, probe, 4));
    QPainterPath line(QPointF(0, 0));
    line.lineTo(1, 1);
    EXPECT_FALSE(pathCrosses(line, line, 1));  // a probe of fewer than 5 elements
    EXPECT_FALSE(pathCrosses(QPainterPath(), probe, 1));
}

}  // namespace
