// The measurement routines against computations written independently (numpy where a fit or
// a transform is involved), on a recorded sweep whose segments and samples each test shapes.
#include "analysis/measure/AnalysisUtil.h"

#include "PyCheck.h"
#include "acquisition/tests/AnalysisKit.h"
#include "base/ArrayPrims.h"
#include "base/ExprEval.h"
#include "base/NumericsLog.h"

#include <cmath>
#include <cstring>
#include <string>
#include <limits>

namespace {

using namespace AnalysisTest;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Fixture for the tests that need a recorded sweep: the base class supplies the tree, `samples`
// and `interval()`, and Reshape then fits both the segment durations and the trace to what one
// test wants.
class Measure : public AnalysisFixture {
protected:
    void SetUp() override
    {
        // The base SetUp comes first, since the tree and trace it makes are what the tests then
        // reshape. InitModule gives each test a freshly initialised module.
        AnalysisFixture::SetUp();
        AnalysisUtil::InitModule();
    }
    // Segments of the given lengths (the analysed one is the second) and samples y(i).
    template <class F>
    void Reshape(int pre, int mid, int post, F y)
    {
        // Durations are stored as time, so each count of samples is multiplied by the sampling
        // interval. The children of `ch` used here are numbered from 1, hence k + 1 for the
        // array's 0, 1 and 2.
        const int lengths[] = {pre, mid, post};
        for (int k = 0; k < 3; ++k)
            segRec(Tree::childNode(ch, k + 1))->duration = lengths[k] * interval();
        // The trace record only borrows this vector's memory. `assign` may move it when the size
        // grows, so the pointer and both point counts below have to be set again after every
        // change of length.
        samples.assign(size_t(pre + mid + post), 0.0f);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = float(y(int(i)));
        Puls::TraceRec* t = Puls::trace(trace);
        t->SampleBuffer = samples.data();
        t->LoadedPoints = t->DataPoints = int32_t(samples.size());
    }
    std::vector<double> Samples(int from, int count) const
    {
        return std::vector<double>(samples.begin() + from, samples.begin() + from + count);
    }
};

// ---- extremum and its fit ----

const char* kCubicMaximum = R"(
import sys, numpy as np
d = np.array(sys.stdin.read().split(), float)
seg, y = int(d[0]), d[1:]
n = len(y); i = int(np.argmax(y))
h = min(max(min(seg // 20, n), 5), 40)
lo = i - h if i - h > 0 else 0
hi = i + h if i + h < n else n - 1
m = hi - lo
c = np.polyfit(np.arange(m + 1), y[lo:hi + 1], 3)[::-1]
P = lambda x: c[0] + c[1] * x + c[2] * x * x + c[3] * x ** 3
D = (2 * c[2]) ** 2 - 4 * (3 * c[3]) * c[1]
x = lo + (-2 * c[2] - np.sqrt(D)) / (6 * c[3]) if D > 0 else -1
if lo <= x <= hi: print(P(x - lo), x)
elif P(0) > P(m): print(P(0), lo)
else: print(P(m), hi)
)";

TEST(FitExtremum, TheCubicThroughTheNeighbourhoodOfTheMaximum)
{
    // The reference fit runs in Python with numpy, which this macro requires for the rest of the
    // test.
    QG_NEEDS_NUMPY();
    // Segment and range lengths that give the half widths 40, 5 and 10 (limited to the range).
    const struct {
        // The script takes segPoints / 20, limits it to n and then to 5..40. So 2000 and 100 give
        // 100, cut to 40; 60 and 30 give 3, raised to 5; 300 and 10 give 15, cut to 10; 2000 and
        // 41 give 41, cut to 40.
        int segPoints, n;
    } cases[] = {{2000, 100}, {60, 30}, {300, 10}, {2000, 41}};
    for (const auto& c : cases) {
        std::vector<float> y(static_cast<size_t>(c.n));
        // The centre lies 0.3 samples off n / 2 (50.3 for n = 100) and a small sine is added, so
        // the fitted maximum does not simply fall on a sample.
        for (int j = 0; j < c.n; ++j)
            y[size_t(j)] = float(std::exp(-std::pow((j - c.n / 2.0 - 0.3) / (c.n / 4.0), 2)) + 0.05 * std::sin(1.7 * j));
        double v = 0, p = 0;
        // Code 8 asks for the maximum, matching the script's argmax. The range 0..n - 1 is
        // inclusive at both ends, and the value and position come back in v and p, the position in
        // samples.
        AnalysisUtil::FitExtremum(8, 0, y.data(), c.segPoints, 0, c.n - 1, v, p);
        // The script reads the segment length as its first number and takes everything after it as
        // samples, so this order must match its d[0] and d[1:].
        std::vector<double> input{double(c.segPoints)};
        input.insert(input.end(), y.begin(), y.end());
        const std::vector<double> expected = PyCheck::Run(kCubicMaximum, input);
        ASSERT_EQ(expected.size(), 2u);
        EXPECT_NEAR(v, expected[0], 1e-5) << c.segPoints << " " << c.n;
        EXPECT_NEAR(p, expected[1], 1e-3) << c.segPoints << " " << c.n;
    }
}

TEST(FitExtremum, ShortRangesAndTheFitSwitchKeepTheRawExtremum)
{
    // The three samples tell the codes apart: 7 picks the largest magnitude (-2.0 at index 1), 8
    // the maximum (1.5 at index 2) and 9 the minimum.
    const float y[] = {0.5f, -2.0f, 1.5f};
    const struct {
        int code, n;
        uint8_t fitByte;
        double value, position;
    } cases[] = {
        {7, 1, 0, 0.5, 0}, {9, 2, 0, -2.0, 1}, {8, 3, 0, 1.5, 2}, {7, 3, 0, -2.0, 1}, {8, 3, 1, 1.5, 2},
    };
    for (const auto& c : cases) {
        double v = 0, p = 0;
        AnalysisUtil::FitExtremum(c.code, c.fitByte, y, 2000, 0, c.n - 1, v, p);
        // Exact equality is meant here: the raw sample must come back untouched, and -2.0, 0.5 and
        // 1.5 have no rounding error as floats.
        EXPECT_EQ(v, c.value) << c.code << " " << c.n;
        EXPECT_EQ(p, c.position) << c.code << " " << c.n;
    }
}

TEST(FitExtremum, AParabolaWithItsVertexOutsideTakesTheNearerEnd)
{
    // y = (j + 5)^2 on 0..20: a minimum below the window is clamped to its left end.
    std::vector<float> y(21);
    // The whole parabola rises over the window, from 25 at j = 0 to 625 at j = 20, because its
    // vertex lies at j = -5.
    for (int j = 0; j < 21; ++j)
        y[size_t(j)] = float((j + 5.0) * (j + 5.0));
    double v = 0, p = 0;
    AnalysisUtil::FitExtremum(9, 0, y.data(), 400, 0, 20, v, p);
    EXPECT_NEAR(v, 25.0, 1e-3);
    // The tolerance is far tighter than for the value: a clamped position is the end index itself,
    // while the value still comes from the fitted polynomial.
    EXPECT_NEAR(p, 0.0, 1e-9);
}

TEST_F(Measure, BaselineSubtractionUsesEndLevelsByLength)
{
    QG_NEEDS_NUMPY();
    // The reference averages 1, 3 or 5 samples at each end and draws the line between those means
    // from sample 0 to sample n - 1, not between the centres of the averaged stretches.
    const char* script = R"(
import sys, numpy as np
y = np.array(sys.stdin.read().split(), float); n = len(y)
k = 5 if n >= 100 else 3 if n >= 50 else 1
a, b = y[:k].mean(), y[n - k:].mean()
print(*(y - (a + np.arange(n) * (b - a) / (n - 1))))
)";
    // One length for each averaging width: 40 takes single end samples, 60 takes three and 120
    // takes five.
    for (int n : {40, 60, 120}) {
        std::vector<float> y(static_cast<size_t>(n));
        // The bump at j = 1 and the dip at j = n - 2 lie inside the wider end averages but outside
        // a single-sample one, so using the wrong width shifts the line and shows in the result.
        for (int j = 0; j < n; ++j)
            y[size_t(j)] = float(0.01 * j + (j % 5 == 1 ? 0.3 : 0.0) - (j == n - 2 ? 0.2 : 0.0));
        const float* out = AnalysisUtil::SubtractBaseline(y.data(), n);
        ASSERT_NE(out, nullptr);
        // The result lies in the shared scratch buffer, not in memory of its own, so it has to be
        // read before the next call that uses that buffer. The input array stays separate.
        EXPECT_EQ(static_cast<const void*>(out), ScratchBuffer());
        const std::vector<double> expected = PyCheck::Run(script, std::vector<double>(y.begin(), y.end()));
        ASSERT_EQ(expected.size(), size_t(n));
        for (int j = 0; j < n; ++j)
            EXPECT_NEAR(out[j], expected[size_t(j)], 1e-5) << n << " " << j;
    }
}

// ---- auto peak ----

TEST_F(Measure, AutoPeakFindsTheBumpAndKeepsItsBounds)
{
    const int pre = 200, mid = 1500;
    // The bump is centred on sample 800 of the sweep. With 200 samples before the analysed
    // segment, that is sample 600 of the segment.
    Reshape(pre, mid, 200, [](int i) { return std::exp(-std::pow((i - 800) / 100.0, 2)); });
    TreeNode time = function(76);
    Onl::functionRec(time)->baselineMode = 2;
    const double t = AnalysisUtil::AutoPeak(time, sweep, trace, seq, samples.data() + pre, pre, mid);
    const double dx = interval();
    ASSERT_TRUE(std::isfinite(t));
    // The returned time includes the x start of 0.002, so it is taken off before the time is
    // turned back into a sample index within the segment.
    const int k = int(std::lround((t - 0.002) / dx));
    EXPECT_NEAR(k, 600, 2);
    const Onl::FunctionRec* r = Onl::functionRec(time);
    // The cursors are fractions of the segment, so multiplying by mid gives samples. They must
    // enclose the peak.
    EXPECT_LT(r->leftCursor * mid, k);
    EXPECT_GT(r->rightCursor * mid, k);
    // Two bounds placed evenly around the peak add up to twice its position, here 1200, which
    // tests the symmetry without fixing the width.
    EXPECT_NEAR(r->leftCursor * mid + r->rightCursor * mid, 2 * 600, 6);

    // "Extremum": the mean of w raw samples ending one past the peak.
    TreeNode value = function(7);
    Onl::functionRec(value)->baselineMode = 2;
    const double v = AnalysisUtil::AutoPeak(value, sweep, trace, seq, samples.data() + pre, pre, mid);
    const int w = 51;
    // With k = 600 the window begins at sample 200 + 600 - 51 + 2 = 751 and its 51 samples end at
    // 801, one past the peak at 800.
    EXPECT_NEAR(v, MeanFloat(samples.data() + pre + k - w + 2, w, false), 1e-6);
}

// The smoothing is longer than the filter can be: that is said once, not at every sweep; and
// a sweep with other samples in the same buffer is searched anew, not answered from the last.
int gClipped = 0;
TEST_F(Measure, AutoPeakSaysTheClippedFilterOnceAndFollowsEachSweepsSamples)
{
    // The count is kept at namespace scope because the sink is a lambda without captures and could
    // not reach a local variable. It is reset here so that a repeated run starts from zero.
    gClipped = 0;
    // Other log lines may pass through the sink as well, so only those with this phrase are
    // counted.
    NumericsLog::SetSink([](const char* text, bool) {
        if (std::string(text).find("Too many coefficients") != std::string::npos)
            ++gClipped;
    });
    const int pre = 200, mid = 1500;
    TreeNode time = function(76);
    Onl::functionRec(time)->baselineMode = 2;
    const double dx = interval();
    std::vector<double> found;
    // Moving the peak to 1100 and back shows that a stale answer is not given again. The last two
    // sweeps are identical, which covers a repeat of unchanged samples too.
    for (int at : {800, 1100, 800, 800}) {
        Reshape(pre, mid, 200, [at](int i) { return std::exp(-std::pow((i - at) / 100.0, 2)); });
        // The buffer stays where it is, as the program's sweeps reuse theirs.
        found.push_back(AnalysisUtil::AutoPeak(time, sweep, trace, seq, samples.data() + pre, pre, mid));
        // Expected positions are relative to the segment: 800 gives 600 and 1100 gives 900.
        EXPECT_NEAR(std::lround((found.back() - 0.002) / dx), at - pre, 2) << at;
    }
    // Equal samples must give equal results to the last bit, so nothing carried over from the
    // sweep at 1100 may enter the calculation.
    EXPECT_EQ(found[2], found[0]);
    EXPECT_EQ(found[3], found[0]);
    // The sink is global and would go on receiving the lines of later tests. Only EXPECT checks
    // stand above, so this reset is reached even when one of them fails.
    NumericsLog::SetSink(nullptr);
    EXPECT_EQ(gClipped, 1);
}

// A peak so early that the w raw samples ending one past it would start before the segment:
// the mean starts at the segment's first sample instead, never in the segment before.
TEST_F(Measure, AutoPeakNearTheSegmentStartAveragesFromItsFirstSample)
{
    // For a peak at 35 the usual window would start at 35 - 51 + 2 = -14, which is 14 samples
    // before the segment.
    const int pre = 200, mid = 1500, w = 51, peak = 35;
    Reshape(pre, mid, 200, [](int i) {
        // The preceding segment is held at -1 so that even one of its samples in the mean would
        // pull the value far outside the tolerance of 1e-6.
        return i < pre ? -1.0 : std::exp(-std::pow((i - pre - peak) / 10.0, 2));
    });
    TreeNode time = function(76);
    Onl::functionRec(time)->baselineMode = 2;
    const double t = AnalysisUtil::AutoPeak(time, sweep, trace, seq, samples.data() + pre, pre, mid);
    ASSERT_TRUE(std::isfinite(t));
    const int k = int(std::lround((t - 0.002) / interval()));
    // These two limits make sure the case is the intended one. Below w - 2 = 49 the usual start is
    // negative, while above w / 2 = 25 a window centred on the peak would still fit in the
    // segment.
    ASSERT_GT(k, w / 2);
    ASSERT_LT(k, w - 2);
    TreeNode value = function(7);
    Onl::functionRec(value)->baselineMode = 2;
    const double v = AnalysisUtil::AutoPeak(value, sweep, trace, seq, samples.data() + pre, pre, mid);
    // The window keeps its full 51 samples and is only moved to the segment's start; it is not
    // shortened.
    EXPECT_NEAR(v, MeanFloat(samples.data() + pre, w, false), 1e-6) << k;
}

TEST_F(Measure, AutoPeakWithoutAPeakGivesNaNAndLeavesTheCursors)
{
    const struct {
        const char* what;
        int mid;
        // A plain function pointer lets lambdas of different types share one array, which works
        // because none of them captures anything.
        double (*y)(int);
    } cases[] = {
        {"3 points", 3, [](int) { return 1.0; }},
        {"flat", 1500, [](int) { return 0.25; }},
        {"steady rise", 1500, [](int i) { return 0.001 * i; }},
    };
    for (const auto& c : cases) {
        // Each round reshapes the sweep before the pointer to sample 200 is taken, because a
        // longer trace may have moved the vector.
        Reshape(200, c.mid, 200, c.y);
        TreeNode f = function(8);
        Onl::functionRec(f)->baselineMode = 2;
        EXPECT_TRUE(std::isnan(AnalysisUtil::AutoPeak(f, sweep, trace, seq, samples.data() + 200, 200, c.mid)))
            << c.what;
        // A search that finds nothing must leave the full range 0..1 in the record, so a failed
        // sweep does not narrow the window for the next one.
        EXPECT_EQ(Onl::functionRec(f)->leftCursor, 0.0) << c.what;
        EXPECT_EQ(Onl::functionRec(f)->rightCursor, 1.0) << c.what;
    }
    // A segment the scratch buffer cannot hold is refused with the notebook line.
    Reshape(200, 1500, 200, [](int i) { return std::exp(-std::pow((i - 800) / 100.0, 2)); });
    // The same bump gave a peak in the first auto peak test, so a NaN here comes from the small
    // scratch buffer and not from the shape.
    ScratchBufferFree();
    ASSERT_TRUE(ScratchBufferAlloc(4000));
    TreeNode f = function(8);
    EXPECT_TRUE(std::isnan(AnalysisUtil::AutoPeak(f, sweep, trace, seq, samples.data() + 200, 200, 1500)));
    // The whole list is compared, which also shows that the three cases without a peak wrote no
    // error of their own.
    EXPECT_EQ(captured().errors, std::vector<std::string>{"Auto Peak: data exceed allocated scratch memory."});
}

// ---- crossings ----

TEST(Crossings, SquareWavesCountedByDirection)
{
    // 110 samples alternating 10 below and 10 above 0.5: 5 crossings each way.
    std::vector<float> below(110), above(110);
    // Eleven blocks of ten samples have ten boundaries. Since the number of blocks is odd, each
    // wave ends on the level it began with and so has five rises and five falls.
    for (int i = 0; i < 110; ++i) {
        below[size_t(i)] = (i / 10) % 2 ? 1.0f : 0.0f;
        above[size_t(i)] = (i / 10) % 2 ? 0.0f : 1.0f;
    }
    // Direction 0 counts both ways and 1 and 2 one way each. A direction outside these, such as 3,
    // is answered with -1, which no real count can be.
    const struct {
        const std::vector<float>* wave;
        int direction;
        double count;
    } cases[] = {{&below, 0, 10}, {&below, 1, 5}, {&below, 2, 5}, {&above, 1, 5}, {&above, 2, 5}, {&below, 3, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(AnalysisUtil::CountCrossings(0.5, c.wave->data(), 110, 1, c.direction), c.count)
            << (c.wave == &below ? "below " : "above ") << c.direction;
}

TEST(Crossings, PositionIsInterpolatedAndMissingCrossingsAreMarked)
{
    std::vector<float> ramp(100), flat(100, 2.0f);
    for (int i = 0; i < 100; ++i)
        ramp[size_t(i)] = float(0.1 * i);
    // The level 2.05 lies halfway between sample 20 (2.0) and sample 21 (2.1), hence 20.5. The
    // tolerance allows for 0.1 * i being stored as float.
    EXPECT_NEAR(AnalysisUtil::FindCrossing(2.05, ramp.data(), 100, 1, false, 0, true), 20.5, 1e-5);
    EXPECT_NEAR(AnalysisUtil::FindCrossing(2.05, ramp.data(), 100, 1, false, 1, true), 20.5, 1e-5);
    // The ramp ends at 9.9 and never reaches 20, and the answer is then the number of samples plus
    // one. A flat trace lying on the level itself gives -1 instead, so callers have two marks to
    // tell apart from a position.
    EXPECT_EQ(AnalysisUtil::FindCrossing(20.0, ramp.data(), 100, 1, false, 0, true), 101);
    EXPECT_EQ(AnalysisUtil::FindCrossing(2.0, flat.data(), 100, 1, false, 0, true), -1);
    // A sample that is not a number never ends the search.
    ramp[30] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_NEAR(AnalysisUtil::FindCrossing(4.05, ramp.data(), 100, 1, false, 0, true), 40.5, 1e-5);
}

TEST_F(Measure, TimeToThresholdIsNaNWhenNeverReached)
{
    // The analysed segment covers samples 10..89, so it runs from 0.1 to 0.89. A level of 5.0 is
    // out of reach, while 0.305 is crossed at 30.5, which is 20.5 samples after the segment start.
    Reshape(10, 80, 10, [](int i) { return 0.01 * i; });
    TreeNode f = function(77, 1, 1, 5.0);
    EXPECT_TRUE(std::isnan(AnalysisUtil::TimeToThreshold(f, trace, 5.0, samples.data() + 10, 80, 1, 10, 10)));
    const double t = AnalysisUtil::TimeToThreshold(f, trace, 0.305, samples.data() + 10, 80, 1, 10, 10);
    // The crossing 20.5 samples into the range, from the segment start, plus the x start.
    EXPECT_NEAR(t, 20.5 * interval() + 0.002, 1e-9);
    // The stored result time counts from the segment start and leaves out the 0.002 that the
    // returned value includes.
    EXPECT_NEAR(AnalysisStore::ResultTime(f), 20.5 * interval(), 1e-9);
}

TEST_F(Measure, SourceValuesStayInsideTheSourceTrace)
{
    // The sweep has 100 samples and the second trace only 50, so an index valid in the analysed
    // trace can lie past the end of the source.
    Reshape(10, 80, 10, [](int i) { return double(i); });
    std::vector<float> second(50);
    for (int i = 0; i < 50; ++i)
        second[size_t(i)] = float(100 + 2 * i);
    TreeNode other = PulsTree::NewTrace(sweep, 1);
    Puls::TraceRec* o = Puls::trace(other);
    *o = *Puls::trace(trace);
    // The record was copied whole from the first trace, so its slot, buffer and both point counts
    // must be replaced, or the lookup would read the first trace's samples.
    o->TraceSlot = 2;
    o->SampleBuffer = second.data();
    o->LoadedPoints = o->DataPoints = 50;
    char unit[8] = {};
    // Position 10.25 lies a quarter of the way from sample 10 (120) to sample 11 (122), which
    // interpolates to 120.5.
    EXPECT_NEAR(AnalysisUtil::SourceValueAt(seq, sweep, trace, 10.25, 2, 1, unit, sizeof unit), 120.5, 1e-9);
    EXPECT_STREQ(unit, "A");
    EXPECT_NEAR(AnalysisUtil::SourceValueAt(seq, sweep, trace, 10.0, 2, 3, nullptr, 0), 120.0, 1e-6);
    // Position 49.0 is refused although sample 49 exists: the upper end is exclusive, since
    // interpolating there would need a sample 50.
    for (double x : {49.0, 60.0, -0.5})
        EXPECT_TRUE(std::isnan(AnalysisUtil::SourceValueAt(seq, sweep, trace, x, 2, 1, nullptr, 0))) << x;
    // The stimulus: segment 2 stands at 0.5.
    EXPECT_EQ(AnalysisUtil::SourceValueAt(seq, sweep, trace, 40.0, 0, 1, nullptr, 0), 0.5);
    // `second` is a local vector that dies when the test returns, before the fixture takes the
    // tree down. The record must not keep a pointer into it.
    o->SampleBuffer = nullptr;
    o->LoadedPoints = 0;
}

// ---- action-potential kinetics ----

const char* kKinetics = R"(
import sys, numpy as np
d = np.array(sys.stdin.read().split(), float)
dx, c, pre, mid, post = d[0], d[1], int(d[2]), int(d[3]), int(d[4])
y = d[5:]
B0 = y[:pre].mean()
A = y[pre:pre + mid + post] - B0
N = len(A); off = 0
imax = int(np.argmax(A)); imin = int(np.argmin(A))
if imin <= imax: imin = N - 1
vmax, vmin = A[imax], A[imin]
L1, L2, Lh = c * vmax, (1 - c) * vmax, 0.5 * vmax
def T(j, lv):
    return (j - 1 + (lv - A[j - 1]) / (A[j] - A[j - 1])) * dx if j > 0 else 0.0
j = 0
while j < N and j < imax and A[j] < L1: j += 1
t1 = T(j, L1)
while j < N and j < imax and A[j] < L2: j += 1
t2 = T(j, L2)
j3 = next(j for j in range(imax + 1, N) if A[j] <= L2); t3 = T(j3, L2)
j4 = next(j for j in range(j3, N) if A[j] <= L1); t4 = T(j4, L1)
jh = [j for j in range(j3, j4) if L1 < A[j] <= Lh]
tau = T(jh[0], Lh) - t3 if jh else t4 - t3
print(B0, vmax, (off + imax) * dx, vmin, (off + imin) * dx, t2 - t1, (L2 - L1) / (t2 - t1), t1 + off * dx,
      t4 - t3, (L1 - L2) / (t4 - t3), t3 + off * dx, tau)
)";

// An artificial action potential of height 0.1 on a base near -0.07, peaking at sample 300. The
// small sine keeps the baseline from being constant, so its mean has to be computed.
double ActionPotential(int i)
{
    const double base = -0.07 + 0.0005 * std::sin(0.3 * i);
    // Up to the peak a Gaussian rises. After it an exponential falls while a second term pulls
    // below the base. Both branches give base + 0.1 at s = 0, so there is no jump.
    const double s = i - 300.0;
    if (s <= 0)
        return base + 0.1 * std::exp(-std::pow(s / 15.0, 2));
    // The subtracted term is largest at s = 60, where it takes off 0.012. The exponential still
    // adds about 0.0135 there, so the lowest point of the trace comes later.
    return base + 0.1 * std::exp(-s / 30.0) - 0.012 * (s / 60.0) * std::exp(1 - s / 60.0);
}

TEST_F(Measure, KineticsOfAnActionPotential)
{
    QG_NEEDS_NUMPY();
    const int pre = 200, mid = 600, post = 200;
    Reshape(pre, mid, post, &ActionPotential);
    // The fraction goes both to the script and, as the function's parameter, to the routine. With
    // 0.2 the rise and fall are timed between 20 % and 80 % of the peak above baseline.
    const double c = 0.2;
    // Five header numbers come before the samples, in the order in which the script unpacks them.
    std::vector<double> input{interval(), c, double(pre), double(mid), double(post)};
    input.insert(input.end(), samples.begin(), samples.end());
    const std::vector<double> expected = PyCheck::Run(kKinetics, input);
    ASSERT_EQ(expected.size(), 12u);
    // The script prints its twelve results in the order of the codes, so code 84 is compared with
    // entry 0 (the baseline mean) and code 95 with entry 11.
    for (int code = 84; code <= 95; ++code) {
        TreeNode f = function(code, 1, 1, c);
        const double v = AnalysisUtil::ApKinetics(seq, sweep, trace, f);
        // The bound is relative for large results such as slopes and never falls below 1e-6, which
        // serves for the small voltages and times.
        EXPECT_NEAR(v, expected[size_t(code - 84)], 1e-6 * std::max(1.0, std::fabs(expected[size_t(code - 84)])))
            << code;
    }
}

TEST_F(Measure, KineticsOnTooFewSamplesOrAFlatTraceGiveNaNOrNoDivision)
{
    Reshape(200, 600, 200, [](int) { return -0.07; });
    TreeNode f = function(89, 1, 1, 0.2);
    // Equal cursors leave no samples between them, and the result must then be NaN and not a
    // number computed from nothing.
    Onl::functionRec(f)->leftCursor = 0.5;
    Onl::functionRec(f)->rightCursor = 0.5;   // an empty window
    EXPECT_TRUE(std::isnan(AnalysisUtil::ApKinetics(seq, sweep, trace, f)));
    Onl::functionRec(f)->rightCursor = 1.0;
    // One function record is reused by changing its code. On a flat trace the levels coincide and
    // time differences may be zero; NaN or a finite number passes, an infinity does not.
    for (int code : {89, 91, 92, 95}) {
        Onl::functionRec(f)->code = uint8_t(code);
        const double v = AnalysisUtil::ApKinetics(seq, sweep, trace, f);
        EXPECT_FALSE(std::isinf(v)) << code;
    }
}

// ---- equations over samples ----

TEST(ApplyEquation, RunningIntegralAndDerivativePerSample)
{
    // Worked out at the third point of 1, 2, 4 with step 1: Q is 1.5 + 3 = 4.5 by trapezoids, dt
    // is 4 - 2 = 2, and y*2+x is 8 + 2 = 10.
    const struct {
        const char* equation;
        float third;
    } cases[] = {{"Q", 4.5f}, {"dt", 2.0f}, {"y*2+x", 10.0f}};
    for (const auto& c : cases) {
        // The results overwrite the samples, so each equation gets a fresh array. Q and dt must
        // nevertheless be formed from the original neighbours, not from values already replaced.
        float y[] = {1, 2, 4};
        char err[80] = {};
        EXPECT_EQ(AnalysisUtil::ApplyEquation(nullptr, 0, 1, 3, 0, y, c.equation, 64, nullptr, nullptr, err, 80), 3)
            << err;
        EXPECT_FLOAT_EQ(y[2], c.third) << c.equation;
    }
    // The first point has no predecessor, so both the integral and the derivative start at 0
    // there.
    float one[] = {7};
    char err[80] = {};
    ASSERT_EQ(AnalysisUtil::ApplyEquation(nullptr, 0, 1, 1, 0, one, "Q+dt", 64, nullptr, nullptr, err, 80), 1);
    EXPECT_EQ(one[0], 0.0f);
}

// The equation is read once per trace; every point must still get, bit for bit, what the
// evaluation of its text gives with that point's X, Y, Q, DT and I (X and Q as running sums,
// DT from the point before), over more points than one block of the compiled road.
struct Reference {
    // The values of the names at the current point. The test loop moves them forward after each
    // evaluation, and ReferenceNames only reads them.
    double x, y, q, dt, i, z;
};
// Answers the evaluator's questions about names from the Reference passed as context. Names are
// matched in capitals, and an unknown one returns false with a message.
bool ReferenceNames(bool lookup, const char* name, int32_t, const char*, int32_t, int32_t*, double,
                    bool* isValue, double* value, char* err, int32_t errHigh, void* context)
{
    const Reference& r = *static_cast<const Reference*>(context);
    const struct { const char* name; double value; } names[] = {
        {"X", r.x}, {"Y", r.y}, {"Q", r.q}, {"DT", r.dt}, {"I", r.i}, {"Z", r.z}};
    for (const auto& n : names)
        if (lookup && std::string(name) == n.name)
            return *isValue = true, *value = n.value, true;
    // errHigh is the highest index of the buffer, not its size, hence the + 1. The caller passes
    // 79 for its 80 characters.
    std::snprintf(err, size_t(errHigh) + 1, "Unknown token");
    return false;
}

TEST(ApplyEquation, EveryPointGetsWhatItsOwnEvaluationGives)
{
    // Starting the index at 17 and not 0 shows up any mix-up between the sweep's point number and
    // the position within the array.
    constexpr int32_t n = 9000, i0 = 17;
    const double x0 = 0.25, dx = 1.0 / 3e4;
    std::vector<float> y(n);
    for (int32_t k = 0; k < n; ++k)
        y[size_t(k)] = float(std::sin(k * 0.003) + 0.01 * (k % 7));
    // Z is the caller's accessor's, answered at each point.
    const AnalysisUtil::Accessor z = [](void*, TreeNode, int32_t index, const char* name, const double*, int32_t,
                                        double* value, char*, int32_t) {
        // The value is written only when the name matches, and the comma then makes the result
        // true. The index includes i0, so the first point gets 0.5 * 17 = 8.5.
        return std::string(name) == "Z" && (*value = 0.5 * index, true);
    };
    for (const char* equation : {"y*2", "exp(-x/1m)*y", "Q + dt*I", "x*y - q^2", "-y % 0.3", "sqrt(y) + z",
                                 "round(y*100) & 15", "y > x"}) {
        SCOPED_TRACE(equation);
        std::vector<float> want(n);
        // X starts at x0, and Q and DT are 0 at the first point.
        Reference r{x0, 0, 0, 0, 0, 0};
        // Each point is evaluated before the state moves on, so the names hold the values of point
        // k and not of its successor.
        for (int32_t k = 0; k < n; ++k) {
            r.y = y[size_t(k)];
            r.i = double(i0 + k);
            r.z = 0.5 * (i0 + k);
            double v = 0;
            char err[80] = {};
            int32_t position = 0;
            ASSERT_TRUE(ExprEval::Evaluate(equation, 63, &v, err, 79, &position, &ReferenceNames, &r)) << err;
            want[size_t(k)] = float(v);
            // The last point has no successor, so nothing is advanced after it.
            if (k + 1 < n) {
                const double next = y[size_t(k + 1)];
                // X is summed step by step, because x0 + k * dx would round differently and the
                // comparison is bit for bit. Q and DT use r.y as the previous sample, so they are
                // computed before the next round replaces it.
                r.x += dx;
                r.q += (r.y + next) * dx / 2;
                r.dt = (next - r.y) / dx;
            }
        }
        // The routine works in place, and `y` is needed unchanged for the next equation.
        std::vector<float> got = y;
        char err[80] = {};
        ASSERT_EQ(AnalysisUtil::ApplyEquation(nullptr, x0, dx, n, i0, got.data(), equation, 64, z, nullptr, err, 80),
                  n)
            << err;
        for (int32_t k = 0; k < n; ++k)
            ASSERT_EQ(std::memcmp(&got[size_t(k)], &want[size_t(k)], sizeof(float)), 0)
                << k << ": " << got[size_t(k)] << " " << want[size_t(k)];
    }
}

TEST(ApplyEquation, AFailureHalfwayLeavesTheSamplesAsTheyWere)
{
    // A variable that exists only at the first two points.
    const AnalysisUtil::Accessor firstTwo = [](void*, TreeNode, int32_t index, const char* name, const double*,
                                              int32_t, double* value, char* err, int32_t bound) {
        // The resolver hands names on as the evaluator reads them: in capitals.
        if (std::string(name) != "Z")
            return false;
        // Points 0 and 1 get 0 and 10, and point 2 is the first to fail.
        if (index < 2)
            return *value = 10.0 * index, true;
        // The accessor's own message has to reach the caller's buffer unchanged, as the check on
        // "z ends" below shows.
        std::snprintf(err, size_t(bound), "z ends");
        return false;
    };
    float y[] = {1, 2, 4, 8};
    char err[80] = {};
    // Two points could be computed before the failure, yet the result is 0 and not 2, and none of
    // their values may appear in the array.
    EXPECT_EQ(AnalysisUtil::ApplyEquation(nullptr, 0, 1, 4, 0, y, "y+z", 64, firstTwo, nullptr, err, 80), 0);
    EXPECT_STREQ(err, "z ends");
    EXPECT_EQ(std::vector<float>(y, y + 4), (std::vector<float>{1, 2, 4, 8}));
    // With only the first two points the same equation succeeds: 1 + 0 = 1 and 2 + 10 = 12.
    EXPECT_EQ(AnalysisUtil::ApplyEquation(nullptr, 0, 1, 2, 0, y, "y+z", 64, firstTwo, nullptr, err, 80), 2);
    EXPECT_EQ(std::vector<float>(y, y + 2), (std::vector<float>{1, 12}));

    int sweep = 0;
    // A sweep without samples is refused with a message. With neither sweep nor samples, a
    // constant equation still counts as evaluated for its one point.
    EXPECT_EQ(AnalysisUtil::ApplyEquation(&sweep, 0, 1, 1, 0, nullptr, "y", 64, nullptr, nullptr, err, 80), 0);
    EXPECT_STREQ(err, "Equation: calling with illegal parameters");
    EXPECT_EQ(AnalysisUtil::ApplyEquation(nullptr, 0, 1, 1, 0, nullptr, "1+2", 64, nullptr, nullptr, err, 80), 1);
}

// ---- a segment's value for a trace ----

struct Probe {
    // Counts the calls of the probe link. A static inside the function is reachable from a lambda
    // without captures; SetUp resets it for each test.
    static int& applied()
    {
        static int n = 0;
        return n;
    }
};

// Adds to the sweep a stand-alone probe link that writes its own holding into the channel, so the
// tests can see whose holding entered a value and whether the channel's was put back.
class SegmentValue : public Measure {
protected:
    void SetUp() override
    {
        Measure::SetUp();
        Probe::applied() = 0;
        // The channel's levels are relative to its holding, so the holding shows in the value.
        chanRec(ch)->flags |= 0x2;
        // The two holdings, -0.1 here and 0.25 from the probe, give segment 2 (level 0.5) the
        // distinct values 0.4 and 0.75.
        chanRec(ch)->holding = -0.1;
        AnalysisUtil::Links& l = AnalysisUtil::links();
        l.applyTraceValue = [](TreeNode, TreeNode, TreeNode stim) {
            ++Probe::applied();
            chanRec(stim)->holding = 0.25;
        };
    }
    void TearDown() override
    {
        // The links are global, so they go back to their defaults; otherwise later tests would
        // call this fake probe.
        AnalysisUtil::links() = AnalysisUtil::Links();
        Measure::TearDown();
    }
    TreeNode Segment(int k) const { return Tree::childNode(ch, k); }
};

TEST_F(SegmentValue, TheProbesHoldingCountsForTheTraceAndTheChannelKeepsItsOwn)
{
    // The segment's 0.5 plus the probe's holding of 0.25.
    EXPECT_NEAR(AnalysisUtil::TraceValue(sweep, trace, seq, Segment(2)), 0.75, 1e-12);
    EXPECT_EQ(Probe::applied(), 1);
    EXPECT_EQ(chanRec(ch)->holding, -0.1) << "the channel keeps its own holding";

    // Nothing to swap without a channel: no trace, no sweep or no segment gives 0.
    Probe::applied() = 0;
    EXPECT_EQ(AnalysisUtil::TraceValue(sweep, nullptr, seq, Segment(2)), 0);
    EXPECT_EQ(AnalysisUtil::TraceValue(nullptr, trace, seq, Segment(2)), 0);
    EXPECT_EQ(AnalysisUtil::TraceValue(sweep, trace, seq, nullptr), 0);
    // Kept so that the real channel can be set again further down, where the value without a probe
    // needs it.
    const auto source = Puls::trace(trace)->SourceChannel;
    Puls::trace(trace)->SourceChannel = 40;   // a stimulus channel the sequence does not have
    EXPECT_EQ(AnalysisUtil::TraceValue(sweep, trace, seq, Segment(2)), 0);
    // None of the refused calls may reach the probe, as it would change a holding.
    EXPECT_EQ(Probe::applied(), 0);

    // Without a probe template the channel's own holding counts.
    Puls::trace(trace)->SourceChannel = source;
    // Now the channel's own -0.1 counts: 0.5 - 0.1 = 0.4.
    AnalysisUtil::links().applyTraceValue = nullptr;
    EXPECT_NEAR(AnalysisUtil::TraceValue(sweep, trace, seq, Segment(2)), 0.4, 1e-12);
}

TEST_F(SegmentValue, APhotometryTraceGivesItsOwnValueForTheSweep)
{
    static TreeNode photo = nullptr;
    // Assigned separately from the declaration, because a static initialiser runs only once while
    // each run of the test has a new trace. The lambda below reads it without a capture.
    photo = trace;
    AnalysisUtil::Links& l = AnalysisUtil::links();
    l.isPhotoTrace = [](TreeNode t) { return t == photo; };
    EXPECT_TRUE(std::isnan(AnalysisUtil::TraceValue(sweep, trace, seq, Segment(2))))
        << "no value without the photometry's answer";
    l.photoTraceValue = [](TreeNode, int32_t sweepNumber, TreeNode) { return 1000.0 + sweepNumber; };
    // 1000 plus the sweep's number, 3, comes through unchanged: neither the segment's level nor a
    // holding is added, and the probe is not called.
    EXPECT_EQ(AnalysisUtil::TraceValue(sweep, trace, seq, Segment(2)), 1003);
    EXPECT_EQ(Probe::applied(), 0);
}

TEST_F(SegmentValue, AmplitudeAndScanRateOfTheEvaluationComeFromIt)
{
    Reshape(10, 80, 10, [](int i) { return double(i); });
    // The scan rate is the slope of a ramp, which runs from the level of the segment before to its
    // own.
    segRec(Segment(2))->segClass = Ramp;
    // Connects the evaluation to these routines, so it has to come before EvaluateAll.
    AnalysisUtil::FillAnalysisLinks();
    function(4);
    function(6);
    AnalysisStore::EvaluateAll(sweep, seq);
    EXPECT_NEAR(AnalysisStore::AnalysisValue(1), 0.75, 1e-12);
    // From segment 1 (0 over the holding) to segment 2 (0.5 over it) in 80 samples.
    EXPECT_NEAR(AnalysisStore::AnalysisValue(2), 0.5 / (80 * interval()), 1e-6);
    // One level for the amplitude and two for the scan rate make three probe calls, and the
    // channel has its own holding back after them.
    EXPECT_EQ(Probe::applied(), 3);
    EXPECT_EQ(chanRec(ch)->holding, -0.1);
}

// ---- the per-sweep evaluation with these routines ----

TEST_F(Measure, TheEvaluationUsesTheRoutines)
{
    // A step response: 0 before, 1 - exp(-t/20 samples) in segment 2, with a bump at sample 60.
    Reshape(10, 80, 10, [](int i) {
        // The drop to 0 at sample 90 lies outside the analysed segment, so it does not count as a
        // crossing in the last check.
        if (i < 10 || i >= 90)
            return 0.0;
        return 1 - std::exp(-(i - 10) / 20.0) + (i == 60 ? 0.5 : 0.0);
    });
    AnalysisUtil::FillAnalysisLinks();
    // The results are numbered from 1 in the order in which the functions are added here, so the
    // checks below depend on this order.
    function(10);
    function(8);
    function(76);
    function(77, 1, 1, 0.5);
    function(99, 1, 1, 0.5);
    AnalysisStore::EvaluateAll(sweep, seq);
    const double dx = interval();
    const float* seg = samples.data() + 10;
    EXPECT_NEAR(AnalysisStore::AnalysisValue(1), MeanFloat(seg, 80, true), 1e-9);
    // The bump at sample 60 reaches about 0.918 + 0.5 = 1.418, above the plateau, so it is the
    // maximum. It is sample 50 of the segment, which gives the time in the next check.
    EXPECT_NEAR(AnalysisStore::AnalysisValue(2), samples[60], 1e-9);
    EXPECT_NEAR(AnalysisStore::AnalysisValue(3), 50 * dx + 0.002, 1e-12);
    // 1 - exp(-j/20) reaches 0.5 at j = 20 ln 2: interpolated between samples 13 and 14.
    const double j = 13 + (0.5 - seg[13]) / (seg[14] - seg[13]);
    EXPECT_NEAR(AnalysisStore::AnalysisValue(4), j * dx + 0.002, 1e-9);
    // The curve passes 0.5 once on its way up, and the bump starts and ends above that level.
    EXPECT_EQ(AnalysisStore::AnalysisValue(5), 1);
}

}  // namespace
