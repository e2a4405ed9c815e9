// Data trace items: points, paths, markers, labels, greying and the point-vector functions.
#include <gtest/gtest.h>

#include <QtCore/QThread>
#include <QtGui/QPainter>
#include <cmath>
#include <limits>

#include "GraphicsTestSupport.h"
#include "SceneFixture.h"
#include "graphics/DataItem.h"
#include "graphics/TraceColor.h"

namespace {

using GraphType::Marker;
const double NaN = std::numeric_limits<double>::quiet_NaN();

struct El {
    QPainterPath::ElementType type;
    double x, y;
};

// Curves come out as their separate control points, so a comparison of these lists covers ellipses
// as well as lines.
std::vector<El> elements(const QPainterPath& p)
{
    std::vector<El> out;
    for (int i = 0; i < p.elementCount(); ++i) {
        const QPainterPath::Element e = p.elementAt(i);
        out.push_back({e.type, e.x, e.y});
    }
    return out;
}

// A wrong element count ends this helper at once, which keeps the indexing below in range.
// ASSERT_EQ returns from the helper only, not from the calling test.
void expectPath(const QPainterPath& got, const std::vector<El>& want, const char* what)
{
    const std::vector<El> g = elements(got);
    ASSERT_EQ(g.size(), want.size()) << what;
    for (size_t i = 0; i < g.size(); ++i) {
        EXPECT_EQ(g[i].type, want[i].type) << what << " element " << i;
        EXPECT_NEAR(g[i].x, want[i].x, 1e-9) << what << " element " << i;
        EXPECT_NEAR(g[i].y, want[i].y, 1e-9) << what << " element " << i;
    }
}

const auto Mv = QPainterPath::MoveToElement;
const auto Ln = QPainterPath::LineToElement;

struct DataScene : SceneFixture {
    // The window is made by the base class first. Each axis then shows 0 .. 10 on 400 x 200
    // pixels, so the x and y scales differ and a mix-up of the two shows.
    DataScene() : SceneFixture(400, 200) { window->setWorldRange(worldRange(0, 0, 10, 10)); }
};

TEST(DataItemTest, PointsBuildThePolylineByJoinOrByX)
{
    DataScene s;
    DataItem item(s.window, 0, Qt::red, 1, 0, 0);
    item.addPoint(QPointF(3, 4), 1);  // the first point never joins
    // addPoint() drops a pair with a NaN or infinite value entirely. The next good point, (1, 2),
    // therefore joins straight to (3, 4), and three of the five points remain.
    item.addPoint(QPointF(NaN, 2), 1);
    item.addPoint(QPointF(1, std::numeric_limits<double>::infinity()), 1);
    item.addPoint(QPointF(1, 2), 1);
    item.addPoint(QPointF(2, 8), 0);
    ASSERT_EQ(item.points.size(), 3u);
    EXPECT_EQ(item.points[0].join, 0);
    expectPath(item.linePath, {{Mv, 3, 4}, {Ln, 1, 2}, {Mv, 2, 8}}, "arrival order");
    EXPECT_EQ(item.dataRect(), QRectF(QPointF(1, 2), QPointF(3, 8)));

    // Sorted by x, the join flags no longer count: (2, 8) came with join 0 and still gets a line.
    item.setSorted(true);
    expectPath(item.linePath, {{Mv, 1, 2}, {Ln, 2, 8}, {Ln, 3, 4}}, "sorted");
    EXPECT_TRUE(item.markPath.isEmpty());
    // The scene box covers the points where the window draws them.
    const QRectF box = item.boundingRect();
    // World y grows upwards and scene y downwards, so the upper left corner of the box belongs to
    // the smallest x and the largest y.
    const QPointF corner = s.window->worldToScene().map(QPointF(1, 8));
    EXPECT_NEAR(box.left(), corner.x(), 1e-6);
    EXPECT_NEAR(box.top(), corner.y(), 1e-6);
}

TEST(DataItemTest, ArrayLoadsNeedAFiniteFirstPairAndKeepLaterGaps)
{
    DataScene s;
    DataItem item(s.window, 0, Qt::red, 1, 0, 0);
    const double x[] = {1, 2, 3, 4};
    const double y[] = {5, NaN, 6, 7};
    // Unlike addPoint(), an array load keeps a NaN after the first pair as a point of its own, so
    // indexes still match the arrays.
    item.setData(x, y, 4, false);
    ASSERT_EQ(item.points.size(), 4u);
    EXPECT_EQ(item.points[0].join, 0);
    EXPECT_EQ(item.points[3].join, 1);
    EXPECT_EQ(item.dataRect(), QRectF(QPointF(1, 5), QPointF(4, 7)));  // the gap is left out

    const float fx[] = {NaN, 1}, fy[] = {0, 1};
    // A first pair that is not finite refuses the whole load, and the four old points stay. The
    // good load after it replaces them instead of adding to them.
    item.setData(fx, fy, 2, false);
    EXPECT_EQ(item.points.size(), 4u);  // ignored
    const float gx[] = {0.5f, 1.5f}, gy[] = {2, 3};
    item.setData(gx, gy, 2, false);
    ASSERT_EQ(item.points.size(), 2u);
    EXPECT_DOUBLE_EQ(item.points[1].x, 1.5);
    // Neither a zero count nor a null array clears the item; the two points from the last good
    // load remain.
    item.setData(x, y, 0, false);
    item.setData(static_cast<const double*>(nullptr), y, 4, false);
    EXPECT_EQ(item.points.size(), 2u);
}

TEST(DataItemTest, AutoShowAddsAFilledItemToTheScene)
{
    DataScene s;
    // On the heap because the scene takes ownership of an item added to it, and the first point
    // does that adding. The quiet item below stays out of the scene and can live on the stack.
    auto* item = new DataItem(s.window, 0, Qt::red, 1, 0, 0);
    EXPECT_EQ(item->scene(), nullptr);
    item->addPoint(QPointF(1, 1));
    EXPECT_EQ(item->scene(), s.window);
    s.window->autoShow = 0;
    DataItem quiet(s.window, 1, Qt::red, 1, 0, 0);
    quiet.addPoint(QPointF(1, 1));
    EXPECT_EQ(quiet.scene(), nullptr);
}

TEST(DataItemTest, MarkersKeepTheirPixelSizeAcrossRanges)
{
    DataScene s;
    DataItem item(s.window, 0, Qt::red, 0, 0, 0);
    item.addPoint(QPointF(2, 2));
    item.addPoint(QPointF(5, 5), 1);
    EXPECT_TRUE(item.markTemplate.isEmpty());  // no marker until one is chosen
    // Size 4 gives a square of 1.5 * 4 = 6 pixels a side, the number checked for each range below.
    item.setMarker(int(Marker::Square), 4, 0);
    item.rebuild();
    EXPECT_TRUE(item.linePath.isEmpty());  // line style 0
    // The ranges stretch x and y very differently, one of them 100 to 1. A marker kept in fixed
    // world units would come out distorted.
    for (const worldRange& r : {worldRange(0, 0, 10, 10), worldRange(0, 0, 100, 1), worldRange(-1, 1, 7, 1000)}) {
        s.window->setWorldRange(r);
        item.newRange();
        const QRectF one = item.fullTransform().mapRect(item.markTemplate.boundingRect());
        EXPECT_NEAR(one.width(), 6, 1e-6);  // the square's side is 1.5 x its size, in pixels
        EXPECT_NEAR(one.height(), 6, 1e-6);
        const QRectF row = item.fullTransform().mapRect(item.markPath.boundingRect());
        const QPointF a = item.fullTransform().map(QPointF(2, 2)), b = item.fullTransform().map(QPointF(5, 5));
        // Both markers are centred on their points, so the row is wider than the distance of the
        // points by half a marker at each end, 6 pixels in all.
        EXPECT_NEAR(row.width(), std::fabs(b.x() - a.x()) + 6, 1e-6);
    }
}

TEST(DataItemTest, MarkerCodesWrapAndNegativeOnesMeanNone)
{
    DataScene s;
    // Codes above 27 wrap by 27: 30 becomes 3 and 54 becomes 0, but 27 itself is valid and stays.
    // Negative codes become 0, and sizes below 2 are raised to 2.
    const struct { int shape, size, wantShape, wantSize; } cases[] = {
        {30, 1, 3, 2}, {27, 5, 27, 5}, {54, 3, 0, 3}, {-4, 5, 0, 5}, {-200, 9, 0, 9}, {9, -3, 9, 2},
    };
    for (const auto& c : cases) {
        DataItem item(s.window, 0, Qt::red, 1, 0, 0);
        item.setMarker(c.shape, c.size, 7);
        EXPECT_EQ(item.markShape, c.wantShape) << c.shape;
        EXPECT_EQ(item.markSize, c.wantSize) << c.shape;
        EXPECT_EQ(item.markSpacing, 1);
        EXPECT_EQ(item.markValue, 7);
        item.addPoint(QPointF(1, 1));  // a negative code must not reach the outline table
    }
    DataItem built(s.window, 0, Qt::red, 1, 200, 0);
    // The constructor wraps as setMarker() does: 200 - 7 * 27 = 11.
    EXPECT_EQ(built.markShape, 200 % 27);
}

TEST(DataItemTest, GreyPaintsFadedAndKeepsThePoints)
{
    DataScene s;
    TraceColor::create(1.0);
    DataItem item(s.window, 0, QColor(0, 0, 255), 1, 0, 0);
    // A level line through the middle of the window, so the pixel at (5, 5) is certain to lie on
    // it.
    const double x[] = {0, 10}, y[] = {5, 5};
    item.setData(x, y, 2, false);
    const QPointF mid = s.window->worldToScene().map(QPointF(5, 5));
    const QColor before = s.window->background.pixelColor(mid.toPoint());
    // Greying draws at once into the window's background image and then drops the line path. The
    // points stay, which is what lets rebuild() bring the line back.
    item.grey(true);
    EXPECT_TRUE(item.linePath.isEmpty());
    EXPECT_EQ(item.points.size(), 2u);
    const QColor after = s.window->background.pixelColor(mid.toPoint());
    EXPECT_NE(after, before);
    // Black or a neutral grey would have equal red and blue, so this also proves that the trace's
    // own colour was used.
    EXPECT_GT(after.blue(), after.red());  // faded blue, not black
    item.rebuild();
    EXPECT_FALSE(item.linePath.isEmpty());
}

// While another thread holds dataGuard, paint() and grey() must give up with a log line and not
// wait. The worker lets go only after both calls have returned, so a blocking lock in either would
// hang this test.
TEST(DataItemTest, PaintAndGreySkipABusyGuard)
{
    DataScene s;
    LogCapture log;
    DataItem item(s.window, 3, Qt::red, 1, 0, 0);
    item.addPoint(QPointF(1, 1));
    item.addPoint(QPointF(2, 2), 1);
    QMutex started;
    started.lock();
    QMutex release;
    release.lock();
    auto worker = startWorker([&] {
        item.dataGuard.lock();
        started.unlock();
        release.lock();
        item.dataGuard.unlock();
        release.unlock();
    });
    started.lock();
    QImage img(400, 200, QImage::Format_ARGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        item.paint(&p, nullptr, nullptr);
    }
    item.grey(true);
    release.unlock();
    worker->wait();
    started.unlock();
    // The 3 is the item's index from its constructor. The two messages differ in form: only the
    // one from paint() has a colon after the index.
    EXPECT_TRUE(log.lines().contains("3: dataGuard locked in paint()!"));
    EXPECT_TRUE(log.lines().contains("3 dataGuard locked in grey()!"));
    // grey() would have emptied the path, so a path still filled shows that it left before
    // changing anything.
    EXPECT_FALSE(item.linePath.isEmpty());  // the greying did not happen
    EXPECT_EQ(img.pixelColor(100, 100), QColor(Qt::white));
}

TEST(DataItemTest, LabelsStackByIndex)
{
    DataScene s;
    DataItem lower(s.window, 0, Qt::red, 1, 0, 0), upper(s.window, 1, Qt::blue, 1, 0, 0);
    lower.setLabel("Imon", false);
    upper.setLabel("Imon", false);
    const double ps = lower.font.pointSize();
    const QPointF a = lower.labelOrigin(false), b = upper.labelOrigin(false);
    // A label line is the point size plus 4 high. With a 10 point font, index 0 stands 28 above
    // the plot's bottom and index 1 stands 42 above it, so equal texts do not overlap.
    EXPECT_NEAR(a.y() - b.y(), ps + 4, 1e-9);
    EXPECT_NEAR(a.y(), s.window->plotRect.bottom() - 2 * (ps + 4), 1e-9);
    EXPECT_NEAR(a.x(), b.x(), 1e-9);
    EXPECT_LT(a.x(), s.window->plotRect.right() - 10);
    // At the top the stack grows downwards instead: index 1 gets two line heights plus 2 below the
    // edge.
    EXPECT_NEAR(upper.labelOrigin(true).y(), s.window->plotRect.top() + 2 * (ps + 4) + 2, 1e-9);
    EXPECT_NEAR(upper.labelOrigin(true).x(), s.window->plotRect.left() + 24, 1e-9);
}

TEST(DataItemTest, ClearResetsPointsTextsAndScales)
{
    DataScene s;
    DataItem item(s.window, 0, Qt::red, 1, 0, 0);
    item.addPoint(QPointF(1, 1));
    item.setLabel("x", true);
    // Sets the x axis to log10, so that the reset of xPlot to 0 below is a real change.
    item.newPlot(GraphType::Plot::log10, GraphType::Axis::X);
    item.clear();
    EXPECT_TRUE(item.points.empty());
    EXPECT_TRUE(item.topLeftText.isEmpty());
    EXPECT_EQ(item.xPlot, 0);
    EXPECT_TRUE(item.range == worldRange());
}

TEST(PointVectorTest, RectPathAndWindow)
{
    DataPoints v;
    // An empty vector must give a null rectangle and an empty path, not a box at the origin.
    EXPECT_TRUE(pointsRect(v).isNull());
    EXPECT_TRUE(pointsPath(v).isEmpty());
    appendPoint(v, 0, 1, 1);
    // appendPoint() stores a NaN as it is; leaving out bad pairs is the work of
    // DataItem::addPoint(). pointsRect() skips it, so y spans 0 .. 3 from the other four points.
    appendPoint(v, 1, NaN, 1);
    appendPoint(v, 2, 3, 0);
    appendPoint(v, 3, 0, 1);
    appendPoint(v, 4, 2, 1);
    EXPECT_EQ(v[0].join, 0);
    EXPECT_EQ(pointsRect(v), QRectF(QPointF(0, 0), QPointF(4, 3)));
    // The gap is filled before the path is built. The move at x = 2 then comes from that point's
    // join of 0 and not from a NaN.
    v[1].y = 7;
    expectPath(pointsPath(v), {{Mv, 0, 1}, {Ln, 1, 7}, {Mv, 2, 3}, {Ln, 3, 0}, {Ln, 4, 2}}, "pointsPath");
}

TEST(PointVectorTest, WindowPathTakesOnePointToSpare)
{
    DataPoints v;
    for (int i = 0; i < 5; ++i)
        appendPoint(v, i, i % 2, 1);
    // Only the third point is inside: from the second, through it, on to the fourth.
    expectPath(windowPath(v, 1.5, 1), {{Mv, 1, 1}, {Ln, 2, 0}, {Ln, 3, 1}}, "middle");
    // A line back onto the start point adds nothing to a path.
    expectPath(windowPath(v, -1, 1.5), {{Mv, 0, 0}, {Ln, 1, 1}}, "first");
    // The window runs from x = 1 to 3, and the path ends at 3, not at 4. A point exactly on the
    // right edge thus already serves as the spare one, while x = 1 on the left edge counts as
    // inside and brings in x = 0.
    expectPath(windowPath(v, 1, 2), {{Mv, 0, 0}, {Ln, 1, 1}, {Ln, 2, 0}, {Ln, 3, 1}}, "three inside");
    // No points are drawn for a window beyond the data, for one of negative width or for an empty
    // vector; the spare point is not added on its own.
    EXPECT_TRUE(windowPath(v, 10, 1).isEmpty());
    EXPECT_TRUE(windowPath(v, 0, -1).isEmpty());
    EXPECT_TRUE(windowPath(DataPoints(), 0, 1).isEmpty());
}

// The outlines, written out independently: each token is M or L with x,y in units of the
// size b (a trailing 'a' marks an absolute number), E x,y,w,h an ellipse, R x,y,w,h a
// rectangle, O r an ellipse about the origin with both radii b + r.
const char* const kOutlines[28] = {
    "",
    "E-1a,-1a,2a,2a",
    "M-1,0 L1,0 M0,-1 L0,1",
    "M-1,-.25 L-.25,-.25 L-.25,-1 L.25,-1 L.25,-.25 L1,-.25 L1,.25 L.25,.25 L.25,1 L-.25,1 L-.25,.25 L-1,.25 "
    "L-1,-.25",
    "M0,-1 L.75,1 L-1,-.25 L1,-.25 L-.75,1 L0,-1",
    "M-1,0 L0,1 L1,0 L0,-1 L-1,0",
    "M-.75,-.75 L.75,.75 M-.75,.75 L.75,-.75",
    "M-.5,-1 L1,.75 L.5,1 L-1,-.75 L-.5,-1 M1,-.75 L-.5,1 L-1,.75 L.5,-1 L1,-.75",
    "M-.75,-.75 L.75,-.75 L.75,.75 L-.75,.75 L-.75,-.75",
    "M-1,-1 E-1,-1,2,2",
    "M-1,0 L0,.5 L1,0 L0,-.5 L-1,0",
    "M-.5,0 L0,1 L.5,0 L0,-1 L-.5,0",
    "M-.75,-.75 L.5,-.25 L.75,.75 L-.5,.25 L-.75,-.75",
    "M-.5,-.25 L.75,-.75 L.5,.25 L-.75,.75 L-.5,-.25",
    "M-1,0 L.5,-.75 L.5,.75 L-1,0",
    "M-.5,-.75 L1,0 L-.5,.75 L-.5,-.75",
    "M-.75,.5 L0,-1 L.75,.5 L-.75,.5",
    "M-.75,-.5 L.75,-.5 L0,1 L-.75,-.5",
    "M-1,-1 L1,1 L1,-1 L-1,1 L-1,-1",
    "M-1,-1 L1,1 L-1,1 L1,-1 L-1,-1",
    "M-.75,-.75 L.75,-.75 L.75,.75 L-.75,.75 L-.75,-.75 M-.75,0 L.75,0 M0,-.75 L0,.75",
    "M-.75,-.75 L.75,-.75 L.75,.75 L-.75,.75 L-.75,-.75 L.75,.75 M-.75,.75 L.75,-.75",
    "M-1,0 L1,0 M0,-1 L0,1 M-1,-1 E-1,-1,2,2",
    "M-.75,-.75 L.75,.75 M-.75,.75 L.75,-.75 M-1,-1 E-1,-1,2,2",
    "M-1,0 L-3a,0 M3a,0 L1,0 M0,-1 L0,-3a M0,3a L0,1 M-1,-1 R-1,-1,2,2",
    "M-1,0 L-3a,0 M3a,0 L1,0 M0,-1 L0,-3a M0,3a L0,1 M0,0 O1a",
    "M-1,0 L-3a,0 M3a,0 L1,0 M0,-1 L0,-3a M0,3a L0,1",
    "M-.75,-.5 L1,-.5 M-1,.5 L.75,.5 M-.25,-1 L-.75,1 M.75,-1 L.25,1",
};

// Builds the expected outline from the table without calling markerPath(), so an error there
// cannot hide in both sides of the comparison.
QPainterPath fromTokens(const QString& text, double b)
{
    QPainterPath p;
    for (const QString& tok : text.split(' ', Qt::SkipEmptyParts)) {
        const QChar op = tok.at(0);
        QVector<double> n;
        for (const QString& part : tok.mid(1).split(',')) {
            const bool abs = part.endsWith('a');
            const double v = (abs ? part.chopped(1) : part).toDouble();
            // Plain numbers scale with b, and those marked 'a' do not. At b = 4, -.75 becomes -3
            // and -3a stays -3. The number after O is never scaled, since it is added to b below:
            // O1a gives radii of 5.
            n << (abs || op == 'O' ? v : v * b);
        }
        if (op == 'M')
            p.moveTo(n[0], n[1]);
        else if (op == 'L')
            p.lineTo(n[0], n[1]);
        else if (op == 'E')
            p.addEllipse(n[0], n[1], n[2], n[3]);
        else if (op == 'R')
            p.addRect(n[0], n[1], n[2], n[3]);
        else if (op == 'O')
            p.addEllipse(QPointF(0, 0), b + n[0], b + n[0]);
    }
    return p;
}

TEST(MarkerOutlineTest, EveryShapeMatchesItsTable)
{
    for (int size : {1, 4, 7}) {
        // Sizes below 2 are drawn as 2, so size 1 here must give the outline of b = 2.
        const double b = size < 2 ? 2 : size;
        for (int code = 0; code < 28; ++code) {
            const QPainterPath want = fromTokens(QString::fromLatin1(kOutlines[code]), b);
            const QByteArray what = "code " + QByteArray::number(code) + " size " + QByteArray::number(size);
            expectPath(markerPath(static_cast<Marker>(code), size), elements(want), what.constData());
        }
    }
    // The typed call does not wrap: code 28 is outside the table and gives an empty path. The
    // integer call does wrap, so 30 becomes 3, the same outline as FatPlus, while a negative code
    // gives none.
    EXPECT_TRUE(markerPath(static_cast<Marker>(28), 5).isEmpty());
    EXPECT_TRUE(markerPath(-3, 5).isEmpty());
    EXPECT_EQ(markerPath(30, 5), markerPath(Marker::FatPlus, 5));
}

}  // namespace
