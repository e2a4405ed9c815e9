// Scale transforms, step rounding and tick computation.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "GraphicsTestSupport.h"
#include "base/Decode.h"
#include "graphics/AxisSpec.h"
#include "graphics/PlotScale.h"

using GraphType::Plot;

namespace {
const double kPlotScaleNaN = std::numeric_limits<double>::quiet_NaN();
const double kPlotScaleInf = std::numeric_limits<double>::infinity();

struct ScaleCase {
    const char* what;
    Plot plot;
    double in;
    double out;        // NaN: the result must be NaN
    const char* line;  // the debug line expected, or none
};

// GoogleTest finds this overload by argument type and prints the case's name in failures instead
// of its raw bytes.
void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.what; }

class ToPlot : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(ToPlot, ValueAndRangeLine)
{
    const ScaleCase& c = GetParam();
    // The capture must exist before toPlot runs, or the line would be missed.
    LogCapture log;
    const double got = toPlot(c.in, c.plot);
    // NaN compares unequal even to itself, so it needs its own check.
    if (std::isnan(c.out))
        EXPECT_TRUE(std::isnan(got)) << c.what;
    else
        EXPECT_DOUBLE_EQ(got, c.out) << c.what;
    // The whole list is compared, so a second line fails as much as a missing one. A null line
    // demands silence.
    if (c.line)
        EXPECT_EQ(log.lines(), QStringList{QString::fromLatin1(c.line)}) << c.what;
    else
        EXPECT_TRUE(log.lines().isEmpty()) << c.what << ": " << log.lines().join('|').toStdString();
}

// Zero and negative input to a logarithm is replaced by 2^-52, so log2 gives -52 and log10 about
// -15.65, with a line naming the original value. The inverse of zero becomes DBL_MAX. The square
// root of zero or less gives NaN without a line, and infinities and NaN pass through silently.
INSTANTIATE_TEST_SUITE_P(
    Substitutes, ToPlot,
    ::testing::Values(
        ScaleCase{"log10 of 1000", Plot::log10, 1000, 3, nullptr},
        ScaleCase{"log10 of 0", Plot::log10, 0, std::log10(std::ldexp(1.0, -52)),
                  "Numeric Range Error: log10( 0 )"},
        ScaleCase{"log10 of -2.5", Plot::log10, -2.5, std::log10(std::ldexp(1.0, -52)),
                  "Numeric Range Error: log10( -2.5 )"},
        ScaleCase{"log2 of 8", Plot::log2, 8, 3, nullptr},
        ScaleCase{"log2 of -5", Plot::log2, -5, -52, "Numeric Range Error: log2( -5 )"},
        ScaleCase{"inverse of 4", Plot::inverse, 4, 0.25, nullptr},
        ScaleCase{"inverse of 0", Plot::inverse, 0, DBL_MAX, "Numeric Range Error: 1 / 0"},
        ScaleCase{"sqrt of 9", Plot::sqrt, 9, 3, nullptr},
        ScaleCase{"sqrt of 0", Plot::sqrt, 0, kPlotScaleNaN, nullptr},
        ScaleCase{"sqrt of -1", Plot::sqrt, -1, kPlotScaleNaN, nullptr},
        ScaleCase{"square of -3", Plot::square, -3, 9, nullptr},
        ScaleCase{"-inf on log10 passes", Plot::log10, -kPlotScaleInf, -kPlotScaleInf, nullptr},
        ScaleCase{"+inf on inverse passes", Plot::inverse, kPlotScaleInf, kPlotScaleInf, nullptr},
        ScaleCase{"NaN on log2 passes", Plot::log2, kPlotScaleNaN, kPlotScaleNaN, nullptr}),
    [](const ::testing::TestParamInfo<ScaleCase>& info) {
        // Test names may hold only letters, digits and underscores: "log10 of -2.5" becomes
        // "log10_of__2_5". Two cases must not end up with the same name.
        std::string n = info.param.what;
        // The cast matters because isalnum is undefined for a negative char.
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

TEST(FromPlot, InverseOfZeroIsAnErrorLineAndOtherScalesRoundTrip)
{
    LogCapture log;
    EXPECT_EQ(fromPlot(0, Plot::inverse), DBL_MAX);
    // This direction reports through the error log, whereas toPlot writes a debug line for the
    // same division by zero.
    EXPECT_EQ(log.errors(), QStringList{"Transformation Error with Plot::inverse : 0"});
    // Undoing a square is a square root, which rejects zero here just as toPlot does.
    EXPECT_TRUE(std::isnan(fromPlot(0, Plot::square)));
    EXPECT_TRUE(std::isnan(fromPlot(-4, Plot::square)));
    EXPECT_TRUE(std::isinf(fromPlot(kPlotScaleInf, Plot::log10)));
    EXPECT_EQ(fromPlot(3, Plot::log2), 8);
    // The values are all positive, since the logarithms and roots replace or reject the rest. The
    // tolerance grows with the value: about 1.2e-9 at 1234.5.
    for (Plot p : {Plot::linear, Plot::log10, Plot::log2, Plot::inverse, Plot::sqrt, Plot::square})
        for (double v : {0.37, 2.0, 1234.5})
            EXPECT_NEAR(fromPlot(toPlot(v, p), p), v, 1e-12 * v) << static_cast<int>(p) << " " << v;
}

TEST(NiceStep, RoundsToOneTwoFiveKeepingTheSign)
{
    // The leading digits decide and the power of ten is kept: 0.07 is 7 hundredths and goes down
    // to 0.05, while 7.6 goes up to 10. Zero stays zero, and -2.5 becomes -2 just as 2.5 becomes
    // 2.
    const struct { double in, out; } cases[] = {
        {0, 0}, {2.5, 2}, {0.25, 0.2}, {1.4, 1}, {3.6, 5}, {7.6, 10}, {10, 10}, {-2.5, -2}, {0.07, 0.05}, {420, 500}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(niceStep(c.in), c.out) << c.in;
}

// ---- ticks

QVector<double> steps(double from, double step, int n)
{
    // Each value is computed from its index, not by repeated adding, so rounding errors do not
    // build up.
    QVector<double> v;
    for (int i = 0; i < n; ++i)
        v << from + i * step;
    return v;
}

TEST(LinearTicks, PositionsFromTheRangeAndCount)
{
    // The count is a target, not a promise. The expected steps fit niceStep(span / (count - 1)):
    // 10 / 4 = 2.5 gives 2 and six ticks, and 10 / 2 = 5 gives three. For -0.3 to 0.7 the step is
    // 0.2, and ticks start at its first multiple inside the range, -0.2.
    const struct { double min, max; int count; QVector<double> ticks; } cases[] = {
        {0, 10, 5, steps(0, 2, 6)},
        {0, 10, 2, {0, 10}},
        {0, 10, 3, {0, 5, 10}},
        {-0.3, 0.7, 5, steps(-0.2, 0.2, 5)},
    };
    for (const auto& c : cases) {
        AxisSpec a(GraphType::Axis::X, c.count);
        a.setRange(c.min, c.max);
        // Stops the test on a wrong size, because the loop below indexes both lists.
        ASSERT_EQ(a.tickPos.size(), c.ticks.size()) << c.min << ".." << c.max << " / " << c.count;
        for (int i = 0; i < c.ticks.size(); ++i)
            EXPECT_NEAR(a.tickPos[i], c.ticks[i], 1e-12);
        EXPECT_EQ(a.labelPos, a.tickPos);
        EXPECT_EQ(a.labels.size(), a.labelPos.size());
    }
}

TEST(LinearTicks, EngineeringLabelsPrintNearZeroAsZero)
{
    AxisSpec a(GraphType::Axis::Y, 5);
    a.setRange(-0.3, 0.7);
    ASSERT_EQ(a.labels.size(), 5);
    EXPECT_EQ(a.labels[0], QByteArray("-200m"));
    // -0.2 + 0.2 lands a rounding error away from 0, below 1e-4 of the span.
    EXPECT_EQ(a.labels[1], Decode::engineering(0, 6, false).trimmed());
}

TEST(LinearTicks, EndWhereTheStepNoLongerMovesTheTick)
{
    // A tiny range high up: the step is below the spacing of doubles there.
    const struct { double min, max; int count; } cases[] = {
        {1e17, 1e17 + 10, 5}, {1e300, 1e300 * (1 + 1e-15), 20}, {0, 1, -3}, {0, 1, 0}};
    // Doubles near 1e17 lie 16 apart, so adding a step of about 5 gives the same number back. A
    // loop waiting to pass the end of the range would never finish.
    for (const auto& c : cases) {
        AxisSpec a(GraphType::Axis::X, c.count);
        a.setRange(c.min, c.max);
        // Counts below 2 are treated as 2 in this bound, so -3 and 0 allow six ticks and 20 allows
        // 42.
        EXPECT_LE(a.tickPos.size(), 2 * std::max(c.count, 2) + 2) << c.min;
    }
}

TEST(Ticks, RangesThatAreNotFiniteMakeNone)
{
    for (Plot p : {Plot::linear, Plot::log10, Plot::log2}) {
        for (auto bounds : {std::make_pair(kPlotScaleNaN, 1.0), std::make_pair(0.0, kPlotScaleInf), std::make_pair(-kPlotScaleInf, kPlotScaleNaN)}) {
            AxisSpec a(GraphType::Axis::X, 5);
            // The fields are written directly, bypassing setRange and setPlot, so computeTicks
            // itself has to cope with the bounds.
            a.plot = p;
            a.plotMin = bounds.first;
            a.plotMax = bounds.second;
            a.computeTicks();
            EXPECT_TRUE(a.tickPos.isEmpty() && a.labels.isEmpty()) << static_cast<int>(p);
        }
        // Bounds written directly far beyond any double's logarithm.
        AxisSpec a(GraphType::Axis::X, 5);
        a.plot = p;
        a.plotMin = -1e300;
        a.plotMax = 1e300;
        a.computeTicks();
        // The same bound as above for a count of 5: 2 * 5 + 2.
        EXPECT_LE(a.tickPos.size(), 12) << static_cast<int>(p);
    }
}

TEST(Log10Ticks, LabelsByNumberOfDecades)
{
    AxisSpec a(GraphType::Axis::X, 5);
    a.setPlot(Plot::log10);
    a.setRange(1, 100);
    // Two decades label every multiplier: 1 to 9, then 10 to 90. The upper end 100 would begin a
    // third decade and gets no tick.
    QList<QByteArray> want;
    for (int p = 0; p < 2; ++p)
        for (int m = 1; m <= 9; ++m)
            want << QByteArray::number(m * (p ? 10 : 1));
    EXPECT_EQ(a.labels, want);
    EXPECT_EQ(a.tickPos.size(), 18);
    EXPECT_TRUE(a.longTickPos.isEmpty());

    // Over six decades only the powers of ten are labelled, but all nine multipliers still get
    // ticks.
    a.setRange(1e-3, 1e3);
    EXPECT_EQ(a.labels, (QList<QByteArray>{"1E-03", "1E-02", "1E-01", "1", "10", "100"}));
    EXPECT_EQ(a.tickPos.size(), 6 * 9);

    a.setRange(1, 1e4);  // four decades: multipliers 1, 2, 3, 5, 7, each a long tick
    EXPECT_EQ(a.labels.size(), 4 * 5);
    EXPECT_EQ(a.longTickPos, a.labelPos);
    EXPECT_EQ(a.labels.last(), QByteArray("7E+03"));
}

TEST(Log2Ticks, PowersWithAStrideAboveTenOfThem)
{
    AxisSpec a(GraphType::Axis::X, 5);
    a.setPlot(Plot::log2);
    // The range runs from 2^0 to 2^12. The twelve powers 0 to 11 get ticks, the upper end does
    // not, and labels change to the power form from 2^10.
    a.setRange(1, 4096);
    QList<QByteArray> want;
    for (int p = 0; p <= 9; ++p)
        want << QByteArray::number(1 << p);
    want << "2^10" << "2^11";
    EXPECT_EQ(a.labels, want);
    EXPECT_EQ(a.tickPos, steps(0, 1, 12));

    // With 25 powers the stride becomes 2. Ticks fall on even exponents, so the first is -24, not
    // the range's start at -25.
    a.setRange(std::ldexp(1.0, -25), 1);
    want.clear();
    for (int p = -24; p <= -2; p += 2)
        want << "2^" + QByteArray::number(p);
    EXPECT_EQ(a.labels, want);
}

TEST(AxisSpecTest, ScaleChangesResetFormatAndEmptyTheListsWithoutTicks)
{
    AxisSpec a(GraphType::Axis::X, 5);
    a.setRange(0, 10);
    a.format = GraphType::Form::scientific;
    // An inverse scale has no ticks: the lists are emptied, not left over from the linear scale,
    // and the spacing is NaN.
    a.setPlot(Plot::inverse);
    a.computeTicks();
    EXPECT_TRUE(a.tickPos.isEmpty() && a.labels.isEmpty() && a.labelPos.isEmpty());
    EXPECT_TRUE(std::isnan(a.tickSpacing()));
    a.setPlot(Plot::linear);
    a.computeTicks();
    // The scientific format set earlier did not survive the changes of scale.
    EXPECT_EQ(a.format, GraphType::Form::engineering);
    EXPECT_DOUBLE_EQ(a.tickSpacing(), 2);

    AxisSpec b(GraphType::Axis::Y, 3);
    // The axis is copied along with the settings, so b turns from Y into X.
    b.copySettings(a);
    EXPECT_EQ(b.tickCount, 5);
    EXPECT_EQ(b.axis, GraphType::Axis::X);
    EXPECT_TRUE(b.tickPos.isEmpty());  // computed lists are not copied
}

TEST(AxisSpecTest, IntegerFormatAndNoLabel)
{
    AxisSpec a(GraphType::Axis::X, 5);
    a.format = GraphType::Form::integer;
    // Whole numbers print as plain digits at 1000 but in exponent form at 2000, and so do
    // fractions. A second argument of 0.5 adds a decimal: 5 prints as 5.0E+00.
    EXPECT_EQ(a.labelText(999, 1), QByteArray("999"));
    EXPECT_EQ(a.labelText(1000, 1), QByteArray("1000"));
    EXPECT_EQ(a.labelText(2000, 1), QByteArray("2E+03"));
    EXPECT_EQ(a.labelText(0.5, 1), QByteArray("5E-01"));
    EXPECT_EQ(a.labelText(5, 0.5), QByteArray("5.0E+00"));
    a.format = GraphType::Form::noLabel;
    EXPECT_TRUE(a.labelText(5, 1).isEmpty());
}

}  // namespace
