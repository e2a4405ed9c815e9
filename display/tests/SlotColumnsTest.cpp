// What the oscilloscope draws of a long trace: its min/max columns, fed from the core in
// appends of any size, set against a plain reduction of the same samples worked out here,
// column by column, with the strokes each column makes. Float traces go the core's way
// through the display slots; 16-bit and double traces straight to a trace vector.
#include <gtest/gtest.h>

#include <QtGui/QPainterPath>
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "display/TraceCache.h"
#include "graphics/GraphicsWindow.h"
#include "graphics/TraceColor.h"
#include "graphics/VectorItem.h"
#include "graphics/tests/SceneFixture.h"

namespace {

// The strokes and kept points a trace's columns give, from the samples alone: the first
// drawn sample on its own, then columns of `bucket` in x, each closed by the sample whose x
// (grown by dx from the first) reaches its end; the trace's last column stands at its end.
// Samples not finite (or of magnitude 1e128 and above) take no part in a column. The first
// sample is kept only when it lies in the range shown.
struct Drawn {
    std::vector<QPainterPath::Element> strokes;
    std::vector<QPointF> kept;
};

Drawn ReferenceColumns(const std::vector<double>& y, size_t first, size_t last, double x0, double dx,
                       double bucket, double xMin, double xMax)
{
    Drawn d;
    auto usable = [](double v) { return std::isfinite(v) && std::fabs(v) < 1e128; };
    auto stroke = [&d](QPainterPath::ElementType t, double x, double v) {
        QPainterPath::Element e;
        e.x = x;
        e.y = v;
        e.type = t;
        d.strokes.push_back(e);
    };
    double x = x0;
    bool penUp = true;
    if (usable(y[first])) {
        stroke(QPainterPath::MoveToElement, x, y[first]);
        penUp = false;
        if (x >= xMin && x <= xMax)
            d.kept.emplace_back(x, y[first]);
    }
    double end = x + bucket, mid = 0, prevLo = 0, prevHi = 0;
    bool havePrev = false;
    size_t i = first + 1;
    while (i < last) {
        double lo = DBL_MAX, hi = -DBL_MAX;
        do {
            x += dx;
            const double v = y[i++];
            if (usable(v)) {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        } while (i < last && end > x);
        const double at = i == last ? end : x;
        end += bucket;
        if (lo > hi) {
            penUp = true;
            havePrev = false;
            continue;
        }
        if (!havePrev) {
            prevLo = lo;
            prevHi = hi;
            havePrev = true;
        }
        const double m = (lo + hi) / 2;
        double keep = m;
        if (mid > m) {
            stroke(QPainterPath::MoveToElement, at, prevHi);
            stroke(QPainterPath::LineToElement, at, prevLo);
            stroke(QPainterPath::LineToElement, at, hi);
            keep = hi;
        } else if (mid < m) {
            stroke(QPainterPath::MoveToElement, at, prevLo);
            stroke(QPainterPath::LineToElement, at, prevHi);
            stroke(QPainterPath::LineToElement, at, lo);
            keep = lo;
        } else {
            stroke(penUp ? QPainterPath::MoveToElement : QPainterPath::LineToElement, at, m);
            penUp = false;
        }
        mid = m;
        prevLo = lo;
        prevHi = hi;
        d.kept.emplace_back(at, keep);
    }
    return d;
}

// What a path keeps of strokes: a move followed by another draws nothing, and neither does a
// line to the point it starts from.
std::vector<QPainterPath::Element> Drawing(const std::vector<QPainterPath::Element>& strokes)
{
    std::vector<QPainterPath::Element> out;
    for (const QPainterPath::Element& e : strokes) {
        if (e.isMoveTo() && !out.empty() && out.back().isMoveTo())
            out.back() = e;
        else if (e.isLineTo() && !out.empty() && out.back().x == e.x && out.back().y == e.y)
            continue;
        else
            out.push_back(e);
    }
    return out;
}

std::vector<QPainterPath::Element> Elements(const QPainterPath& p)
{
    std::vector<QPainterPath::Element> out;
    for (int k = 0; k < p.elementCount(); ++k)
        out.push_back(p.elementAt(k));
    return out;
}

// Sample values exactly; x to the rounding of a column's width, which the vector takes from
// the view's transform.
bool SameX(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b)); }

::testing::AssertionResult SameDrawing(const VectorItem& v, const Drawn& want)
{
    const std::vector<QPainterPath::Element> got = Drawing(Elements(v.linePath())),
                                             expected = Drawing(want.strokes);
    if (got.size() != expected.size())
        return ::testing::AssertionFailure() << got.size() << " strokes, expected " << expected.size();
    for (size_t k = 0; k < got.size(); ++k) {
        const QPainterPath::Element &g = got[k], &w = expected[k];
        if (g.type != w.type || !SameX(g.x, w.x) || g.y != w.y)
            return ::testing::AssertionFailure() << "stroke " << k << " of " << got.size() << ": (" << g.type << " "
                                                 << g.x << ", " << g.y << ") expected (" << w.type << " " << w.x
                                                 << ", " << w.y << ")";
    }
    const DataPoints& kept = v.keptPoints();
    if (kept.size() != want.kept.size())
        return ::testing::AssertionFailure() << kept.size() << " kept points, expected " << want.kept.size();
    for (size_t k = 0; k < kept.size(); ++k)
        if (!SameX(kept[k].x, want.kept[k].x()) || kept[k].y != want.kept[k].y())
            return ::testing::AssertionFailure() << "kept point " << k << " of " << kept.size() << " differs";
    return ::testing::AssertionSuccess();
}

enum class Shape { Noise, Steps, Gaps, FullScale };

template <typename T>
std::vector<T> MakeTrace(int n, Shape shape, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> noise(-1, 1);
    std::vector<T> y(static_cast<size_t>(n));
    const double scale = std::is_integral_v<T> ? 30000 : 1;
    for (int i = 0; i < n; ++i) {
        double v = 0;
        switch (shape) {
        case Shape::Noise: v = 0.7 * std::sin(i * 0.0011) + 0.3 * noise(gen); break;
        case Shape::Steps: v = (i / 700) % 3 == 0 ? 0.25 : 0.25 + 0.5 * noise(gen); break;  // flat runs repeat middles
        case Shape::Gaps: v = 0.5 * std::sin(i * 0.003) + 0.1 * noise(gen); break;
        case Shape::FullScale: v = noise(gen) < 0 ? -1 : 1; break;
        }
        y[size_t(i)] = static_cast<T>(v * scale);
    }
    if constexpr (std::is_floating_point_v<T>) {
        if (shape == Shape::Gaps) {
            const T nan = std::numeric_limits<T>::quiet_NaN(), inf = std::numeric_limits<T>::infinity();
            for (int i = n / 3; i < n / 3 + 400 && i < n; ++i)
                y[size_t(i)] = nan;  // wider than a column: a gap in the line
            for (int i = n / 2; i < n; i += 997)
                y[size_t(i)] = (i / 997) % 2 ? inf : nan;  // lone bad samples inside columns
            if constexpr (std::is_same_v<T, double>)
                y[size_t(n / 4)] = 1e130;  // finite, yet too large to draw
        }
    }
    if (shape == Shape::FullScale && std::is_same_v<T, int16_t>) {
        y[0] = std::numeric_limits<int16_t>::min();
        y[size_t(n - 1)] = std::numeric_limits<int16_t>::max();
    }
    return y;
}

struct Case {
    const char* name;
    int format;  // VectorItem::Format
    Shape shape;
    int samples;
    double x0, dx;
    double xMin, xMax;  // the range shown; its width is no round multiple of the columns
    int chunk;          // 0: one build of the whole trace
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The first and the one-past-last sample drawn: one to spare on each side of the range.
void DrawnSpan(const Case& c, size_t& first, size_t& last)
{
    const double m = std::trunc((c.xMin - c.x0) / c.dx);
    first = m >= 2 ? size_t(m - 1) : 0;
    last = size_t(c.samples);
    while (last > first + 1 && c.x0 + double(last - 1) * c.dx > c.xMax + c.dx)
        --last;
}

class SlotColumns : public ::testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite() { TraceColor::create(1.0); }
    void SetUp() override
    {
        VectorItem::setScreenWidth(1920);
        scene.reset(new SceneFixture(960, 200));
        const Case& c = GetParam();
        scene->window->setWorldRange(worldRange(c.xMin, -40000, c.xMax, 40000));
        ASSERT_DOUBLE_EQ(scene->window->plotRect.width(), 960);
    }
    void TearDown() override
    {
        scene.reset();
        VectorItem::setScreenWidth(0);
    }
    // Columns of a quarter pixel: twice the screen over the plot's 960 pixels.
    double bucket() const { return (GetParam().xMax - GetParam().xMin) / 960 / 4; }

    template <typename T>
    void check(VectorItem& v, const std::vector<T>& y, int upTo)
    {
        const Case& c = GetParam();
        Case grown = c;
        grown.samples = upTo;
        size_t first, last;
        DrawnSpan(grown, first, last);
        if (last <= first + 1) {
            // Not yet in view: nothing drawn, nothing kept.
            EXPECT_TRUE(v.keptPoints().empty()) << upTo;
            EXPECT_TRUE(v.linePath().isEmpty()) << upTo;
            return;
        }
        const std::vector<double> values(y.begin(), y.begin() + upTo);
        const Drawn want =
            ReferenceColumns(values, first, last, c.x0 + double(first) * c.dx, c.dx, bucket(), c.xMin, c.xMax);
        ASSERT_TRUE(SameDrawing(v, want)) << upTo << " samples";
    }

    std::unique_ptr<SceneFixture> scene;
};

TEST_P(SlotColumns, AreTheColumnsOfAPlainReduction)
{
    const Case& c = GetParam();
    auto run = [&](auto sample) {
        using T = decltype(sample);
        const std::vector<T> y = MakeTrace<T>(c.samples, c.shape, unsigned(c.samples) ^ unsigned(c.chunk));
        if (c.chunk == 0) {
            VectorItem v(scene->window, c.format, c.x0, c.samples * c.dx, y.data(), c.samples);
            v.rebuild();
            ASSERT_TRUE(v.decimating);
            check(v, y, c.samples);
            return;
        }
        VectorItem v(scene->window, c.format, c.x0, 0, y.data(), 0);
        // Checked at a few lengths on the way, each inside a column and an append.
        const std::vector<int> checks = {c.samples / 7, c.samples / 2 + 3, c.samples};
        size_t next = 0;
        for (int n = c.chunk;; n += c.chunk) {
            n = std::min(n, c.samples);
            v.appendTrace(c.x0, n * c.dx, y.data(), n);
            if (next < checks.size() && n >= checks[next]) {
                ASSERT_TRUE(v.decimating || v.keptPoints().empty()) << n;
                check(v, y, n);
                while (next < checks.size() && n >= checks[next])
                    ++next;
            }
            if (n == c.samples)
                break;
        }
    };
    switch (c.format) {
    case VectorItem::Short: run(int16_t()); break;
    case VectorItem::Double: run(double()); break;
    default: run(float()); break;
    }
}

const Case kCases[] = {
    // Grown in appends that end inside columns and inside a block of lanes.
    {"FloatNoiseGrownBy100", VectorItem::Float, Shape::Noise, 100003, 0, 1, 0, 100003, 100},
    {"FloatStepsGrownBy137", VectorItem::Float, Shape::Steps, 100003, 0, 1, 0, 100003, 137},
    {"FloatGapsGrownBy1", VectorItem::Float, Shape::Gaps, 40009, 0, 1, 0, 40009, 1},
    {"Int16FullScaleGrownBy100", VectorItem::Short, Shape::FullScale, 100003, 0, 1, 0, 100003, 100},
    {"Int16NoiseGrownBy4001", VectorItem::Short, Shape::Noise, 100003, 0, 1, 0, 100003, 4001},
    {"DoubleGapsGrownBy33", VectorItem::Double, Shape::Gaps, 100003, 0, 1, 0, 100003, 33},
    // Built whole, fewer samples than the range holds: the columns stop at the last one.
    {"FloatShortOfItsRange", VectorItem::Float, Shape::Noise, 35011, 0, 1, 0, 100003, 0},
    {"Int16ShortOfItsRange", VectorItem::Short, Shape::Steps, 35011, 0, 1, 0, 100003, 0},
    // Zoomed in: only the samples in view, one to spare on each side, make columns.
    {"FloatZoomedBuiltWhole", VectorItem::Float, Shape::Noise, 200000, 0, 1, 50000.5, 150003.5, 0},
    {"Int16ZoomedBuiltWhole", VectorItem::Short, Shape::Noise, 200000, 0, 1, 50000.5, 150003.5, 0},
    {"FloatZoomedToTheStartGrownBy100", VectorItem::Float, Shape::Gaps, 200000, 0, 1, 0, 100003.5, 100},
    {"Int16ZoomedGrownBy100IntoView", VectorItem::Short, Shape::Noise, 200000, 0, 1, 50000.5, 150003.5, 100},
    // Samples at a rate of their own: 0.5 apart; 0.1 apart, which no double is, so that x
    // gathers the rounding of every addition, from before 0 on and across powers of two.
    {"FloatHalfStepsGrownBy100", VectorItem::Float, Shape::Noise, 120001, 0, 0.5, 0, 60000.7, 100},
    {"FloatTenthStepsFromBeforeZeroGrownBy100", VectorItem::Float, Shape::Noise, 120001, -3000.05, 0.1, -3000.05,
     9000.07, 100},
    {"Int16TenthStepsBuiltWhole", VectorItem::Short, Shape::Steps, 120001, 0.35, 0.1, 0.35, 12000.47, 0},
};
INSTANTIATE_TEST_SUITE_P(Traces, SlotColumns, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// A trace shorter than the plot is wide, in its own range, is drawn sample by sample.
TEST(SlotColumnsShort, ATraceShorterThanThePlotKeepsEverySample)
{
    TraceColor::create(1.0);
    VectorItem::setScreenWidth(1920);
    {
        SceneFixture scene(960, 200);
        scene.window->setWorldRange(worldRange(0, -2, 700, 2));
        const std::vector<float> y = MakeTrace<float>(700, Shape::Noise, 7);
        VectorItem v(scene.window, VectorItem::Float, 0, 0, y.data(), 0);
        for (int n = 100; n <= 700; n += 100)
            v.appendTrace(0, n, y.data(), n);
        EXPECT_FALSE(v.decimating);
        ASSERT_EQ(v.keptPoints().size(), 700u);
        for (size_t i = 0; i < 700; ++i)
            ASSERT_EQ(v.keptPoints()[i].y, double(y[i])) << i;
        EXPECT_EQ(v.linePath().elementCount(), 700);
    }
    VectorItem::setScreenWidth(0);
}

// Where a column follows a flat one and steps away from it, its move and first line fall on
// one point: the path keeps what its own move and line calls keep there (no line of no
// length), element for element, as for every other stroke.
TEST(SlotColumnsPath, HoldsTheElementsItsStrokeCallsMake)
{
    TraceColor::create(1.0);
    VectorItem::setScreenWidth(1920);
    const Case cases[] = {
        {"FloatStepsGrownBy137", VectorItem::Float, Shape::Steps, 100003, 0, 1, 0, 100003, 137},
        {"Int16StepsBuiltWhole", VectorItem::Short, Shape::Steps, 100003, 0, 1, 0, 100003, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneFixture scene(960, 200);
        scene.window->setWorldRange(worldRange(c.xMin, -40000, c.xMax, 40000));
        auto run = [&](auto sample) {
            using T = decltype(sample);
            const std::vector<T> y = MakeTrace<T>(c.samples, c.shape, 5);
            VectorItem v(scene.window, c.format, c.x0, c.chunk ? 0 : c.samples * c.dx, y.data(), c.chunk ? 0 : c.samples);
            if (c.chunk == 0)
                v.rebuild();
            for (int n = c.chunk; c.chunk && n < c.samples + c.chunk; n += c.chunk)
                v.appendTrace(c.x0, std::min(n, c.samples) * c.dx, y.data(), std::min(n, c.samples));
            ASSERT_TRUE(v.decimating);
            const std::vector<double> values(y.begin(), y.end());
            const Drawn want = ReferenceColumns(values, 0, size_t(c.samples), c.x0, c.dx,
                                                (c.xMax - c.xMin) / 960 / 4, c.xMin, c.xMax);
            QPainterPath made;
            for (const QPainterPath::Element& e : want.strokes) {
                if (e.isMoveTo())
                    made.moveTo(e.x, e.y);
                else
                    made.lineTo(e.x, e.y);
            }
            const std::vector<QPainterPath::Element> got = Elements(v.linePath()), expected = Elements(made);
            int repeats = 0;
            for (size_t k = 1; k < want.strokes.size(); ++k)
                repeats += want.strokes[k].isLineTo() && want.strokes[k].x == want.strokes[k - 1].x &&
                           want.strokes[k].y == want.strokes[k - 1].y;
            ASSERT_GT(repeats, 0) << "no line of no length to keep out";
            ASSERT_EQ(got.size(), expected.size());
            for (size_t k = 0; k < got.size(); ++k)
                ASSERT_TRUE(got[k].type == expected[k].type && SameX(got[k].x, expected[k].x) &&
                            got[k].y == expected[k].y)
                    << "element " << k;
        };
        if (c.format == VectorItem::Short)
            run(int16_t());
        else
            run(float());
    }
    VectorItem::setScreenWidth(0);
}

// The core's way: float samples through a display slot, appended from another thread.
TEST(SlotColumnsCore, ASlotFedFromTheCoreHoldsTheReferenceColumns)
{
    TraceColor::create(1.0);
    VectorItem::setScreenWidth(1920);
    {
        SceneFixture scene(960, 200);
        scene.window->setWorldRange(worldRange(0, -2, 1.000003, 2));
        std::unique_ptr<TraceCache> cache(new TraceCache(scene.window));
        TraceCache::SetFrozen(false);
        const int n = 500000;
        const double dx = 2e-6;
        std::vector<float> y = MakeTrace<float>(n, Shape::Gaps, 11);
        TraceCache::SlotTable()[4].buffer = y.data();
        std::thread core([&] {
            for (int m = 100; m <= n; m += 100)
                TraceCache::SetData(3, 0, m * dx, y.data(), m);
        });
        core.join();
        VectorItem* v = TraceCache::Vector(3);
        ASSERT_TRUE(v);
        EXPECT_TRUE(v->decimating);
        const std::vector<double> values(y.begin(), y.end());
        const Drawn want = ReferenceColumns(values, 0, size_t(n), 0, dx, 1.000003 / 960 / 4, 0, 1.000003);
        EXPECT_TRUE(SameDrawing(*v, want));
        TraceCache::ReleaseBuffer(3);
        TraceCache::SlotTable()[4].buffer = nullptr;
        cache.reset();
    }
    VectorItem::setScreenWidth(0);
}

}  // namespace
