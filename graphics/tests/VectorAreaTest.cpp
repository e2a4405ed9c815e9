// The data area of a trace that grows in min/max columns: after every append it must bound
// every finite sample appended so far, also those the columns do not draw (beyond the range
// shown, or too large to draw), whether the appends read the samples once or twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <limits>
#include <ostream>
#include <vector>

#include "SceneFixture.h"
#include "graphics/VectorItem.h"

namespace {

// The marks overwrite the generated noise at their index, which puts gaps, infinities or peaks at
// known places.
struct AreaCase {
    const char* name;
    int format;
    double xMax;  // of the range shown, from 0
    // a few samples set apart from the noise: index and value
    std::vector<std::pair<int, double>> marks;
};

// The chunk does not divide the count: 1459 appends of 137 reach 199883 and a last one adds the
// remaining 117.
constexpr int kAreaSamples = 200000, kAreaChunk = 137;
// Far above the largest mark, 2e150 in size, so clipping to the range shown never cuts the data
// area vertically.
constexpr double kAreaY = 1e200;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

const AreaCase kAreaCases[] = {
    {"FloatGapsAndInfinities", VectorItem::Float, 1.0, {{5000, kNaN}, {5001, kNaN}, {90000, kInf}, {120000, -kInf}, {150000, 3e30}}},
    {"FloatPastTheRange", VectorItem::Float, 0.6, {{180000, 50}, {190000, -70}}},
    {"DoubleBeyondTheDrawLimit", VectorItem::Double, 1.0, {{70000, 1e130}, {70001, kNaN}, {160000, -2e150}}},
    {"ShortFullScale", VectorItem::Short, 1.0, {{1000, -32768}, {199999, 32767}}},
};

void PrintTo(const AreaCase& c, std::ostream* os) { *os << c.name; }

class VectorArea : public ::testing::TestWithParam<AreaCase> {};

// Puts the static width back to 0 on scope exit, also when a fatal assertion returns early, so
// later tests don't inherit it.
struct AreaScreenWidth {
    explicit AreaScreenWidth(int px) { VectorItem::setScreenWidth(px); }
    ~AreaScreenWidth() { VectorItem::setScreenWidth(0); }
};

}  // namespace

TEST_P(VectorArea, BoundsEveryFiniteSampleAppended)
{
    const AreaCase& c = GetParam();
    AreaScreenWidth width(1920);
    SceneFixture s(960, 200);
    s.window->setWorldRange(worldRange(0, -kAreaY, c.xMax, kAreaY));
    std::vector<double> y(kAreaSamples);
    for (int i = 0; i < kAreaSamples; ++i)
        y[size_t(i)] = c.format == VectorItem::Short ? std::round(3000 * std::sin(i * 0.001)) : std::sin(i * 0.001) + 0.1 * std::sin(i * 0.9);
    for (const auto& m : c.marks)
        y[size_t(m.first)] = m.second;
    std::vector<float> f(y.begin(), y.end());
    std::vector<int16_t> h(y.size());
    for (size_t i = 0; i < y.size(); ++i)
        h[i] = int16_t(y[i]);
    const void* data = c.format == VectorItem::Float    ? static_cast<const void*>(f.data())
                       : c.format == VectorItem::Double ? static_cast<const void*>(y.data())
                                                        : static_cast<const void*>(h.data());
    // Sample i lies at i * dx. With xMax 0.6, samples past 120000 are out of range, so the marks
    // at 180000 (x = 0.9) and 190000 are not shown yet must widen the area.
    const double dx = 1.0 / kAreaSamples;
    VectorItem v(s.window, c.format, 0, 0, nullptr, 0);
    double lo = kInf, hi = -kInf;
    const QRectF shown(QPointF(0, -kAreaY), QPointF(c.xMax, kAreaY));
    // n is the total length after an append and from the total before it, so lo and hi take in
    // each sample once; from must read n before n moves on.
    for (int n = kAreaChunk, from = 0; from < kAreaSamples; from = n, n = std::min(n + kAreaChunk, kAreaSamples)) {
        for (int i = from; i < n; ++i) {
            const double value = c.format == VectorItem::Float ? double(f[size_t(i)]) : y[size_t(i)];
            if (std::isfinite(value)) {
                lo = std::min(lo, value);
                hi = std::max(hi, value);
            }
        }
        v.appendTrace(0, n * dx, data, n);
        QRectF want;
        // Top holds the lowest sample and bottom the highest. At n = 137000 the right edge, 0.685,
        // is cut to 0.6 in the case with the narrower range.
        want.setCoords(0, lo, n * dx, hi);
        if (v.dataRect() != want.intersected(shown)) {
            ADD_FAILURE() << "after " << n << " samples: " << v.dataRect().top() << ".." << v.dataRect().bottom()
                          << " for " << lo << ".." << hi;
            break;
        }
    }
    // Without columns the loop would have tested a different code path.
    EXPECT_TRUE(v.decimating);
}

INSTANTIATE_TEST_SUITE_P(Traces, VectorArea, ::testing::ValuesIn(kAreaCases),
                         [](const ::testing::TestParamInfo<AreaCase>& i) { return std::string(i.param.name); });
