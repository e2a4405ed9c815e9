// The sampled trace item: runs, clipping, decimation, appends, gaps, markers and the
// try-lock painting.
#include <gtest/gtest.h>

#include <QtGui/QPainter>
#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

#include "GraphicsTestSupport.h"
#include "SceneFixture.h"
#include "graphics/VectorItem.h"

namespace {

const float NaNf = std::numeric_limits<float>::quiet_NaN();

// Each run of the line starts with one MoveTo, so this counts its separate pieces; an empty path
// gives 0.
int moves(const QPainterPath& p)
{
    int n = 0;
    for (int i = 0; i < p.elementCount(); ++i)
        n += p.elementAt(i).type == QPainterPath::MoveToElement;
    return n;
}

double largestY(const QPainterPath& p)
{
    double m = 0;
    for (int i = 0; i < p.elementCount(); ++i)
        m = std::max(m, std::fabs(p.elementAt(i).y));
    return m;
}

struct ScreenWidth {
    explicit ScreenWidth(int px) { VectorItem::setScreenWidth(px); }
    ~ScreenWidth() { VectorItem::setScreenWidth(0); }
};

TEST(VectorItemTest, EverySampleOfAShortTraceIsDrawnAndKept)
{
    SceneFixture s;
    s.window->setWorldRange(worldRange(0, -1, 1000, 1000));
    std::vector<double> y(1000);
    for (int i = 0; i < 1000; ++i)
        y[i] = i;
    // Sample i lies at start + i * span / count: the step here is 1, so the last sample is at x =
    // 999 while the data area still runs to 1000.
    VectorItem v(s.window, VectorItem::Double, 0, 1000, y.data(), 1000);
    EXPECT_TRUE(v.hasNoPoints());  // nothing is built before asked
    v.rebuild();
    EXPECT_EQ(v.linePath().elementCount(), 1000);
    EXPECT_EQ(moves(v.linePath()), 1);
    ASSERT_EQ(v.keptPoints().size(), 1000u);
    EXPECT_DOUBLE_EQ(v.keptPoints()[999].x, 999);
    EXPECT_EQ(v.dataRect(), QRectF(QPointF(0, 0), QPointF(1000, 999)));

    // A trace wholly left of the range keeps nothing.
    VectorItem left(s.window, VectorItem::Double, -3000, 1000, y.data(), 1000);
    left.rebuild();
    EXPECT_TRUE(left.hasNoPoints());
}

TEST(VectorItemTest, BadInputDrawsNothing)
{
    SceneFixture s;
    const float y[4] = {1, 2, 3, 4};
    const struct { const void* samples; double span; int count; } cases[] = {
        {nullptr, 1, 4}, {y, 0, 4}, {y, 1, 0}, {y, 1, -5},
    };
    // Each case passes through the constructor, setTrace, rebuild and appendTrace, so none of them
    // may leave points behind for null samples, a zero span or a count of zero or less.
    for (const auto& c : cases) {
        VectorItem v(s.window, VectorItem::Float, 0, c.span, c.samples, c.count);
        v.setTrace(0, c.span, c.samples, c.count);
        v.rebuild();
        v.appendTrace(0, c.span, c.samples, c.count);
        EXPECT_TRUE(v.hasNoPoints());
        EXPECT_TRUE(v.linePath().isEmpty());
    }
}

TEST(VectorItemTest, NonFiniteSamplesSplitTheLine)
{
    SceneFixture s;
    s.window->setWorldRange(worldRange(0, -10, 10, 10));
    const float y[10] = {1, 2, 3, NaNf, 5, 6, std::numeric_limits<float>::infinity(), 8, 9, 1};
    VectorItem v(s.window, VectorItem::Float, 0, 10, y, 10);
    v.rebuild();
    // The runs are 1 2 3, 5 6 and 8 9 1: three moves, and eight elements because a run's first
    // sample is its move.
    EXPECT_EQ(moves(v.linePath()), 3);
    EXPECT_EQ(v.linePath().elementCount(), 8);
    EXPECT_EQ(v.keptPoints().size(), 8u);
}

TEST(VectorItemTest, AppendsContinueTheLineUntilTheTraceStopsGrowing)
{
    SceneFixture s;
    s.window->setWorldRange(worldRange(0, -1, 250, 2));
    std::vector<float> y(250);
    for (int i = 0; i < 250; ++i)
        y[i] = std::sin(i * 0.1f);
    VectorItem v(s.window, VectorItem::Float, 0, 100, y.data(), 100);
    v.appendTrace(0, 100, y.data(), 100);
    EXPECT_EQ(v.linePath().elementCount(), 100);
    // Span and count grow together, so the step stays 1 and the 100 points already drawn remain
    // valid; only samples 100 to 249 are new.
    v.appendTrace(0, 250, y.data(), 250);
    EXPECT_EQ(v.linePath().elementCount(), 250);
    EXPECT_EQ(moves(v.linePath()), 1);  // continued, not restarted
    EXPECT_EQ(v.total, 250);
    v.appendTrace(0, 250, y.data(), 250);  // no growth: a new sweep
    // Adding the sweep to the old line would give 500 elements.
    EXPECT_EQ(v.linePath().elementCount(), 250);
    EXPECT_EQ(moves(v.linePath()), 1);
    EXPECT_EQ(v.keptPoints().size(), 250u);
}

TEST(VectorItemTest, AnAppendedRunIsClippedFromItsOwnFirstSample)
{
    SceneFixture s;
    s.window->setWorldRange(worldRange(150, -1, 250, 2));
    std::vector<float> y(250, 0.5f);
    VectorItem v(s.window, VectorItem::Float, 0, 100, y.data(), 100);
    v.appendTrace(0, 100, y.data(), 100);
    // Samples 0 to 99 all lie left of 150, so the first append leaves no point for the second to
    // continue from.
    EXPECT_TRUE(v.hasNoPoints());
    v.appendTrace(0, 250, y.data(), 250);
    // Samples 150 .. 249 lie in view: every one of them is kept.
    ASSERT_EQ(v.keptPoints().size(), 100u);
    EXPECT_DOUBLE_EQ(v.keptPoints().front().x, 150);
    EXPECT_DOUBLE_EQ(v.keptPoints().back().x, 249);
}

// Columns computed from the description of the decimation, sample by sample.
struct Column {
    // x is where the column closes, kept the single y value stored for it.
    double x, kept;
};

// Takes samples dx apart and columns bucket wide. Sample 0 is left out, since the item keeps it as
// a point of its own. With dx 1 and bucket 10.4167 the first column takes samples 1 to 11, because
// x must reach the edge, and the second takes 12 to 21.
std::vector<Column> expectedColumns(const std::vector<float>& y, double dx, double bucket)
{
    std::vector<Column> out;
    double x = 0, end = bucket, mid = 0;
    size_t i = 1;
    while (i < y.size()) {
        double lo = DBL_MAX, hi = -DBL_MAX;
        // Taking a sample before testing the edge ensures progress even when a column is narrower
        // than dx.
        do {
            x += dx;
            const double v = y[i++];
            // A non-finite sample still moves x on, so a gap takes up its width without touching
            // lo or hi.
            if (std::isfinite(v)) {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        } while (i < y.size() && end > x);
        // The last column closes at its full edge, even if it is only partly filled.
        if (i == y.size())
            x = end;
        end += bucket;
        // lo stays above hi only when no finite sample was met. By now end has moved on, and mid
        // keeps the last real middle for the next comparison.
        if (lo > hi)
            continue;  // an empty column keeps nothing
        const double m = (lo + hi) / 2;
        // Keeps the extreme on the side of the previous middle. Coming from 0, a column of 0.2 to
        // 0.6 has middle 0.4 and keeps 0.2; coming from 1 it keeps 0.6.
        out.push_back({x, mid > m ? hi : mid < m ? lo : m});
        mid = m;
    }
    return out;
}

TEST(VectorItemTest, LongTracesDecimateIntoMinMaxColumns)
{
    ScreenWidth screen(1920);
    SceneFixture s(960, 200);
    s.window->setWorldRange(worldRange(0, -2, 40000, 2));
    // The column width below is worked out from 960 pixels, so with another plot width the
    // comparison would mean nothing.
    ASSERT_DOUBLE_EQ(s.window->plotRect.width(), 960);
    std::vector<float> y(40000);
    for (int i = 0; i < 40000; ++i)
        y[i] = static_cast<float>(std::sin(i * 0.002) + 0.3 * std::sin(i * 1.7));
    for (int i = 20000; i < 20040; ++i)
        y[i] = NaNf;  // wider than a column: one column has no usable sample
    VectorItem v(s.window, VectorItem::Float, 0, 40000, y.data(), 40000);
    v.rebuild();
    EXPECT_EQ(v.decimationBase, 3840);

    const double bucket = (40000.0 / 960) / 4;  // a pixel's width over q = 4
    const std::vector<Column> want = expectedColumns(y, 1, bucket);
    const DataPoints& got = v.keptPoints();
    ASSERT_EQ(got.size(), want.size() + 1);  // the first sample is kept on its own
    // 40000 / 10.4167 gives 3840 columns; the 40 NaN samples empty three of them, which the
    // tolerance covers.
    EXPECT_NEAR(double(want.size()), 3840, 10);
    for (size_t k = 0; k < want.size(); ++k) {
        ASSERT_NEAR(got[k + 1].x, want[k].x, 1e-6) << k;
        ASSERT_NEAR(got[k + 1].y, want[k].kept, 1e-6) << k;
    }
    // No stroke reaches for the ends of the double range: not the first column, not the gap.
    EXPECT_LT(largestY(v.linePath()), 2);
}

// An acquired trace that grows past the decimation threshold must end up as the same
// columns a build of the whole trace gives, while its path stays as small as the columns.
// Its range holds more samples than the threshold, so it is in columns from its start.
TEST(VectorItemTest, AppendsPastTheThresholdKeepTheColumnsOfAWholeBuild)
{
    ScreenWidth screen(1920);
    SceneFixture s(960, 200);
    // n is also the right end of the range, so the column width stays 10.4167 at every length and
    // a shorter trace shares its column edges with the full one.
    const int n = 40000;
    s.window->setWorldRange(worldRange(0, -2, n, 2));
    std::vector<float> y(n);
    for (int i = 0; i < n; ++i)
        y[i] = static_cast<float>(std::sin(i * 0.002) + 0.3 * std::sin(i * 1.7));
    for (int i = 33000; i < 33040; ++i)
        y[i] = NaNf;  // a gap wider than a column
    for (int i = 36000; i < 36300; ++i)
        y[i] = 0.25f;  // flat: columns whose middles repeat draw plain lines

    // Returns an AssertionResult so that a failure names the first differing element. Comparing
    // types also catches a line drawn across a gap where a move belongs.
    auto samePath = [](const QPainterPath& a, const QPainterPath& b) {
        if (a.elementCount() != b.elementCount())
            return ::testing::AssertionFailure() << a.elementCount() << " vs " << b.elementCount() << " elements";
        for (int i = 0; i < a.elementCount(); ++i) {
            const QPainterPath::Element e = a.elementAt(i), f = b.elementAt(i);
            if (e.type != f.type || std::fabs(e.x - f.x) > 1e-6 || std::fabs(e.y - f.y) > 1e-6)
                return ::testing::AssertionFailure() << "element " << i << " differs";
        }
        return ::testing::AssertionSuccess();
    };

    // 100 divides n evenly, 137 leaves a last chunk of 133, and 4000 adds hundreds of columns in
    // one append.
    for (const int chunk : {100, 137, 4000}) {
        SCOPED_TRACE(chunk);
        VectorItem v(s.window, VectorItem::Float, 0, 0, y.data(), 0);
        // These fall short of the threshold, just past it, in the gap, in the flat part and at the
        // end. They must ascend, as next only moves forward.
        const std::vector<int> checks = {30000, 30800, 33020, 36200, 39999, n};
        size_t next = 0;
        for (int m = chunk;; m += chunk) {
            m = std::min(m, n);
            v.appendTrace(0, m, y.data(), m);
            const size_t columns = v.keptPoints().size();
            EXPECT_TRUE(v.decimating) << m;
            // A column covers about ten samples, so a path that still held the raw samples would
            // break this limit.
            ASSERT_LE(v.linePath().elementCount(), int(3 * columns + 3)) << m;
            // One append can pass several checks: with chunks of 4000, m = 32000 serves both 30000
            // and 30800.
            while (next < checks.size() && checks[next] <= m) {
                // The checked lengths fall inside chunks: compare at the chunk's end.
                const std::vector<Column> want =
                    expectedColumns(std::vector<float>(y.begin(), y.begin() + m), 1, (double(n) / 960) / 4);
                // With a base of 3840 the threshold is 30720 samples: chunks of 100 take this
                // branch for the 30000 check, while chunks of 4000 are already at 32000 and do
                // not.
                if (m <= 8 * v.decimationBase) {
                    // Short of the threshold a whole build draws every sample; the growing
                    // trace holds the columns worked out sample by sample.
                    ASSERT_EQ(columns, want.size() + 1) << m;
                    for (size_t k = 0; k < want.size(); ++k) {
                        ASSERT_NEAR(v.keptPoints()[k + 1].x, want[k].x, 1e-6) << m << " " << k;
                        ASSERT_NEAR(v.keptPoints()[k + 1].y, want[k].kept, 1e-6) << m << " " << k;
                    }
                    // Must come before the continue, which returns to the inner while; otherwise
                    // the same check would repeat forever.
                    ++next;
                    continue;
                }
                VectorItem whole(s.window, VectorItem::Float, 0, m, y.data(), m);
                whole.rebuild();
                ASSERT_EQ(v.keptPoints().size(), whole.keptPoints().size()) << m;
                // This includes the last, partly filled column, whose extremes can change as
                // samples arrive: the growing trace must have revised it rather than added
                // another.
                for (size_t k = 0; k < columns; ++k) {
                    ASSERT_NEAR(v.keptPoints()[k].x, whole.keptPoints()[k].x, 1e-6) << m << " " << k;
                    ASSERT_NEAR(v.keptPoints()[k].y, whole.keptPoints()[k].y, 1e-6) << m << " " << k;
                }
                ASSERT_TRUE(samePath(v.linePath(), whole.linePath())) << m;
                // And both hold the columns worked out sample by sample.
                ASSERT_EQ(columns, want.size() + 1) << m;
                for (size_t k = 0; k < want.size(); ++k) {
                    ASSERT_NEAR(v.keptPoints()[k + 1].x, want[k].x, 1e-6) << m << " " << k;
                    ASSERT_NEAR(v.keptPoints()[k + 1].y, want[k].kept, 1e-6) << m << " " << k;
                }
                ++next;
            }
            if (m == n)
                break;
        }
        EXPECT_EQ(v.total, n);
        EXPECT_NEAR(double(v.keptPoints().size()), 3840, 10);
        EXPECT_LT(largestY(v.linePath()), 2);
    }
}

TEST(VectorItemTest, ExactTracesAreNeverDecimated)
{
    ScreenWidth screen(100);
    SceneFixture s;
    s.window->setWorldRange(worldRange(0, -1, 2000, 1));
    std::vector<int16_t> y(2000, 0);
    VectorItem v(s.window, VectorItem::Short, 0, 2000, y.data(), 2000);
    // Only the flag differs between the two builds. With it set, even 2000 equal values stay 2000
    // points, so flat stretches are not merged.
    v.vectorFlag = 1;
    v.rebuild();
    EXPECT_EQ(v.keptPoints().size(), 2000u);
    v.vectorFlag = 0;
    v.rebuild();
    EXPECT_LT(v.keptPoints().size(), 1000u);
}

TEST(VectorItemTest, MarkersWrapClampAndKeepTheirPixelSize)
{
    SceneFixture s;
    s.window->setWorldRange(worldRange(0, -1, 10, 1));
    const double y[5] = {0, 0.5, 0, -0.5, 0};
    VectorItem v(s.window, VectorItem::Double, 0, 10, y, 5);
    v.setMarker(30);
    EXPECT_EQ(v.markShape, 3);
    // A size that is too small is raised: 1 becomes 2.
    v.setMarkerSize(1, 0, 16);
    EXPECT_EQ(v.markSize, 2);
    v.setMarkerSize(6, 0, 16);
    v.rebuild();
    ASSERT_NE(v.markerGlyph, nullptr);
    // The glyph is stored in trace coordinates, where x spans 10 and y only 2. Mapped to pixels it
    // must be a square of twice the marker size, 2 * 6 = 12.
    const QRectF glyph = v.fullTransform().mapRect(v.markerGlyph->boundingRect());
    EXPECT_NEAR(glyph.width(), 12, 1e-6);
    EXPECT_NEAR(glyph.height(), 12, 1e-6);
    ASSERT_NE(v.markerPath, nullptr);
    EXPECT_EQ(v.markerPath->elementCount(), 5 * v.markerGlyph->elementCount());
    v.setMarker(-2);
    EXPECT_EQ(v.markShape, 0);
    v.setDisplay(false, 0);
    // Turning the display off empties the line without a rebuild() call.
    EXPECT_TRUE(v.linePath().isEmpty());
}

TEST(VectorItemTest, OwnRangeOnlyWhenNotFollowingTheWindow)
{
    SceneFixture s;
    const double y[3] = {0, 1, 2};
    VectorItem v(s.window, VectorItem::Double, 0, 3, y, 3);
    // The item still follows the window here, so the range passed in must be ignored.
    v.setWorldRange(worldRange(0, 0, 100, 100), true);
    EXPECT_TRUE(v.ownRange == s.window->range);
    v.followsWindow = 0;
    v.setWorldRange(worldRange(0, 0, 100, 100), true);
    EXPECT_DOUBLE_EQ(v.ownRange.xMax, 100);
    // The test never calls rebuild(), so setWorldRange itself must have built these points.
    EXPECT_EQ(v.keptPoints().size(), 3u);
}

TEST(VectorItemTest, PaintingSkipsABusyTrace)
{
    SceneFixture s;
    s.window->setWorldRange(worldRange(0, -1, 10, 1));
    const double y[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    VectorItem v(s.window, VectorItem::Double, 0, 10, y, 10);
    v.rebuild();
    // Each call paints on a fresh image, so ink from one cannot count in the next. The samples are
    // all 0 in a range of -1 to 1, which puts the line near row 100, inside the rows counted.
    auto draw = [&] {
        QImage img(400, 200, QImage::Format_ARGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        p.setTransform(v.fullTransform());
        v.paint(&p, nullptr, nullptr);
        p.end();
        int ink = 0;
        for (int x = 0; x < 400; ++x)
            for (int r = 95; r < 105; ++r)
                ink += img.pixelColor(x, r) != QColor(Qt::white);
        return ink;
    };
    EXPECT_GT(draw(), 100);
    // Waiting for the mutex would hang, as this same thread holds it; paint has to give up and
    // draw nothing.
    v.pathMutex.lock();
    EXPECT_EQ(draw(), 0);
    // Reached even if the check above fails, because EXPECT does not return; v must not be
    // destroyed while its mutex is locked.
    v.pathMutex.unlock();
}

}  // namespace
