// Evaluation of the analysis functions: every code against a computation of its own, the
// unknown codes, the notebook lines, the I/O values and the equation's error line.
#include "AnalysisKit.h"

#include "base/NumberFormat.h"
#include "base/Runtime.h"

#include <functional>
#include <map>
#include <set>

using namespace AnalysisTest;

namespace {

// Stands for "no result" in the expected values; it compares unequal even to itself, so such
// values go through Same() or std::isnan.
const double kNaN = std::nan("");

// The analysed range of segment 2: samples 10 .. 89.
constexpr int kL = 10, kN = 80;

// lo and hi are offsets from kL, not sample indices, and neg holds the size of the negative part
// as a positive number.
struct Sums {
    double sum = 0, pos = 0, neg = 0, mean = 0, var = 0;
    int lo = 0, hi = 0;
};

Sums RangeSums(const std::vector<float>& y)
{
    Sums s;
    for (int i = kL; i < kL + kN; ++i) {
        s.sum += y[size_t(i)];
        if (y[size_t(i)] > 0)
            s.pos += y[size_t(i)];
        else
            s.neg -= y[size_t(i)];
        // The strict comparisons keep the first of equal extremes. With the fixture's samples the
        // minimum is sample 87 (lo = 77) and the maximum sample 11 (hi = 1).
        if (y[size_t(i)] < y[size_t(s.lo + kL)])
            s.lo = i - kL;
        if (y[size_t(i)] > y[size_t(s.hi + kL)])
            s.hi = i - kL;
    }
    s.mean = s.sum / kN;
    for (int i = kL; i < kL + kN; ++i)
        s.var += (y[size_t(i)] - s.mean) * (y[size_t(i)] - s.mean);
    // Sample variance: the divisor is 79 for the 80 samples.
    s.var /= kN - 1;
    return s;
}

// Least-squares slope and intercept of v[k] against k.
void Line(const std::vector<double>& v, double& slope, double& intercept)
{
    // At least two values are needed, as the slope's denominator is 0 for one. For v = {1, 3}: sx
    // = 1, sy = 4, sxx = 1, sxy = 3, so the slope is (6 - 4) / (2 - 1) = 2 and the intercept (4 -
    // 2) / 2 = 1.
    const double n = double(v.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t k = 0; k < v.size(); ++k) {
        sx += double(k);
        sy += v[k];
        sxx += double(k) * double(k);
        sxy += double(k) * v[k];
    }
    slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    intercept = (sy - slope * sx) / n;
}

// Two NaNs count as equal, one alone does not. The tolerance is 1e-6 absolute for an expected size
// up to 1 and relative above that, for example 10 for 1e7.
bool Same(double a, double b)
{
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    return std::fabs(a - b) <= 1e-6 * std::max(1.0, std::fabs(b));
}

} // namespace

class Evaluation : public AnalysisFixture
{
};

// The expected table is finished before the loop starts, because w, series and ch belong to the
// first fixture and go with its TearDown. Inside the loop only plain numbers from here are used.
TEST_F(Evaluation, EveryCodeGivesItsOwnComputation)
{
    const Sums s = RangeSums(samples);
    const double xi = interval();
    std::vector<double> y, logs;
    for (int i = kL; i < kL + kN; ++i) {
        y.push_back(samples[size_t(i)]);
        logs.push_back(std::log(std::fabs(samples[size_t(i)])));
    }
    double slope = 0, icpt = 0, lslope = 0, licpt = 0;
    Line(y, slope, icpt);
    Line(logs, lslope, licpt);
    // The extreme of larger magnitude, either sign; here the maximum of about 1.154 beats the
    // minimum of about -0.224, so extr equals s.hi.
    const int extr = std::fabs(samples[size_t(kL + s.lo)]) > std::fabs(samples[size_t(kL + s.hi)]) ? s.lo : s.hi;
    const Puls::SweepRec* w = Puls::sweep(sweep);
    const double tod = DateTime::TimeOfDay(w->Time);
    // Operands: function 1 gives A = 0.75, function 2 gives B = 2.
    const double A = 0.75, B = 2.0;
    // Finds the first sample that lies on the other side of the threshold than its predecessor, in
    // either direction; a value equal to the threshold counts as not below. For 0.5 this is sample
    // 24, a dip to about 0.352, and for 0 it is sample 45. Without a crossing the result is -1,
    // which must not be used as an index.
    auto firstBelow = [&](double threshold) {
        for (int i = kL + 1; i < kL + kN; ++i)
            if ((samples[size_t(i - 1)] < threshold) != (samples[size_t(i)] < threshold))
                return i;
        return -1;
    };
    const int cross = firstBelow(0.5);
    // Counts both directions, so a dip through the threshold and back adds two.
    auto crossings = [&](double threshold) {
        int n = 0;
        for (int i = kL + 1; i < kL + kN; ++i)
            n += (samples[size_t(i - 1)] < threshold) != (samples[size_t(i)] < threshold);
        return double(n);
    };
    // Keyed by function code, for a function with operands 1 and 2 and constant 0.125 except where
    // the loop changes them. The one-operand codes 33 to 38, 73 and 74 work on the right operand,
    // B. For code 65, A = 0.75 selects bit 1 of 2, which is set. Code 102 moves the fitted
    // intercept from sample 10 back to x = 0, across the 10 samples before the segment and the 2
    // ms of x start.
    std::map<int, double> expected = {
        {0, 3}, {1, tod - 0}, {2, DateTime::TimeOfDay(12.5)}, {3, tod},
        {4, 0.5}, {5, 80 * xi}, {6, kNaN},
        {7, samples[size_t(kL + extr)]}, {8, samples[size_t(kL + s.hi)]}, {9, samples[size_t(kL + s.lo)]},
        {10, s.mean}, {11, (s.sum - 0.0) * xi}, {12, s.var}, {13, slope / xi},
        {14, extr * xi}, {15, s.pos * xi}, {16, s.neg * xi}, {17, 5e-12}, {18, 1e7},
        {19, 100}, {20, 101}, {21, kNaN}, {22, kNaN}, {23, kNaN}, {24, tod - DateTime::TimeOfDay(Puls::series(series)->Time)},
        {26, 10 * xi + 0.5 + 0.002}, {28, 0.125}, {29, A + B}, {30, A - B}, {31, A * B}, {32, A / B},
        {33, B}, {34, std::log10(B)}, {35, std::sqrt(B)}, {36, 1 / B}, {37, 1 / std::log10(B)},
        {38, 1 / std::sqrt(B)}, {52, 0}, {53, 0.5}, {54, 10 * xi}, {55, 0}, {56, 0}, {57, 0}, {58, 0}, {59, 0},
        {60, 21.5}, {61, 102}, {62, 3}, {63, 0}, {64, 0x8005}, {65, 1}, {66, samples[size_t(firstBelow(0.0))]}, {27, kNaN}, {67, kNaN},
        {71, 0}, {72, 0}, {73, std::atan(B)}, {74, 1 / std::atan(B)}, {75, s.lo * xi}, {76, s.hi * xi},
        {77, (cross - kL) * xi}, {79, samples[size_t(cross)]}, {80, 0}, {81, 0}, {82, 0}, {83, 1},
        {96, 4}, {97, 7}, {98, samples[50]}, {99, crossings(0.125)},
        {100, kNaN}, {101, kNaN}, {102, icpt - slope * (0.002 / xi + kL)}, {103, 0.5}, {104, 0.5},
        {105, std::fabs(xi / lslope)}, {106, 0.01}, {117, -0.07}};
    for (int k = 84; k <= 95; ++k)
        expected[k] = kNaN;   // the waveform routines are not linked in this test
    // Eight consecutive user values, 102 to 109, which the fixture stored in UserValue[2] to
    // UserValue[9].
    for (int k = 108; k <= 115; ++k)
        expected[k] = 102 + (k - 108);
    expected[116] = kNaN;   // a constant segment has no period
    expected[68] = 1 / StimLinks::SinePeriod(ch, 80 * xi);
    // A period of 0 makes the reciprocal infinite; the expected result is then NaN, not infinity.
    if (!std::isfinite(expected[68]))
        expected[68] = kNaN;
    expected[107] = StimLinks::SineAmplitude(ch);
    // A in B with a negative A: bit (-63 mod 64) = 1 of B = 2 is set.
    const std::set<int> unknown = {25, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 69, 70, 78};

    for (int code = 0; code <= 117; ++code) {
        SCOPED_TRACE(code);
        // A fresh fixture for each code keeps results from carrying over and makes the tested
        // function number 3 every time. The pair is balanced, since the framework's own SetUp came
        // before it and its TearDown follows.
        AnalysisFixture::TearDown();
        AnalysisFixture::SetUp();
        function(28, 1, 1, 0.75);
        function(28, 1, 1, 2.0);
        TreeNode f = function(code, 1, 2, 0.125);
        Onl::FunctionRec* r = Onl::functionRec(f);
        if (code == 13 || code == 102 || code == 105)
            r->rightOperand = 0;   // one-trace regression
        if (code == 79 || code == 77)
            r->constant = 0.5;
        if (code == 66 || code == 79)
            r->rightOperand = 0;
        // No baseline is subtracted here, so the expected integral is the plain sum times the
        // interval; the straight baseline has its own test below.
        if (code == 11)
            r->baselineMode = 0;
        if (code == 98)
            r->constant = 0.007;   // x = 5 ms after the trace's x start: sample 50
        AnalysisStore::EvaluateAll(sweep, seq);
        const double got = AnalysisStore::AnalysisValue(3);
        if (unknown.count(code)) {
            EXPECT_TRUE(std::isnan(got));
            EXPECT_STREQ(r->label, "unknown");
            EXPECT_STREQ(r->unit, "");
            EXPECT_FALSE(r->toNotebook);
            continue;
        }
        // A code that is in neither the table nor the unknown set gets an impossible expected
        // value, so it fails instead of passing unnoticed.
        double want = expected.count(code) ? expected[code] : -12345.0;
        if (code == 77 || code == 79)
            want = code == 77 ? (cross - kL) * xi : samples[size_t(cross)];
        EXPECT_TRUE(Same(got, want)) << "got " << got << " want " << want;
    }

    // The codes beyond the table are unknown as well.
    AnalysisFixture::TearDown();
    AnalysisFixture::SetUp();
    function(118);
    function(200);
    AnalysisStore::EvaluateAll(sweep, seq);
    EXPECT_TRUE(std::isnan(AnalysisStore::AnalysisValue(1)));
    EXPECT_TRUE(std::isnan(AnalysisStore::AnalysisValue(2)));
    EXPECT_EQ(std::string(AnalysisStore::HeaderLine()), "");
}

// The functions count in call order: 1 is the integral, 3 the word 2 that all the bit tests read,
// and 4, 6 and 8 are the bit tests, whose bit numbers come from 2, 5 and 7. Inserting a function
// shifts these numbers.
TEST_F(Evaluation, IntegralSubtractsTheStraightBaselineAndBitTestsStayInRange)
{
    TreeNode integral = function(11);
    Onl::functionRec(integral)->baselineMode = 1;
    function(28, 1, 1, -63);
    function(28, 1, 1, 2);
    function(65, 2, 3);   // bit 1 of 2: set
    function(28, 1, 1, 33);
    function(65, 5, 3);   // bit 33: beyond the 16-bit word, 0, and no shift out of range
    function(28, 1, 1, -1);
    function(65, 7, 3);   // bit 63 of 2: 0
    AnalysisStore::EvaluateAll(sweep, seq);
    const Sums s = RangeSums(samples);
    // The sum of a straight line over 80 samples is 80 times the mean of its end points, so no
    // loop is needed.
    const double base = 0.5 * (samples[kL] + samples[kL + kN - 1]) * kN;
    EXPECT_NEAR(AnalysisStore::AnalysisValue(1), (s.sum - base) * interval(), 1e-9);
    EXPECT_EQ(AnalysisStore::AnalysisValue(4), 1.0);
    EXPECT_EQ(AnalysisStore::AnalysisValue(6), 0.0);
    EXPECT_EQ(AnalysisStore::AnalysisValue(8), 0.0);
}

TEST_F(Evaluation, HeaderAndValueLinesLineUp)
{
    function(0);
    TreeNode mean = function(10);
    function(28, 1, 1, 1.5);
    Onl::functionRec(mean)->toNotebook = true;
    std::vector<std::string> lines;
    // The link lambda captures nothing and reaches the local vector through this static pointer,
    // which therefore has to be set anew on every run.
    static std::vector<std::string>* sink;
    sink = &lines;
    AnalysisStore::links().writeLine = [](const char* t) { sink->push_back(t); };
    AnalysisStore::EvaluateAll(sweep, seq);
    // One evaluation writes two lines, the header first and the values second.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Sweep #, Sweep Count,   Mean[A],  Constant");
    char mean8[32] = {}, c8[32] = {};
    AppendEngineering(mean8, sizeof mean8, RangeSums(samples).mean, 8);
    AppendEngineering(c8, sizeof c8, 1.5, 8);
    std::string c(c8);
    ASSERT_EQ(c.back(), ' ');   // no prefix letter: the blank moves to the front
    c.pop_back();
    // Count in 7, separator; each value: separator (not before the first), a blank, 8 characters.
    EXPECT_EQ(lines[1], std::string("      3, ") + "        3" + ", " + " " + mean8 + ", " + " " + " " + c);
    // The first column is 7 characters wide in both lines, "Sweep #" above and the right-aligned
    // count below, so their first commas must fall in the same place.
    EXPECT_EQ(lines[0].find(','), lines[1].find(','));
}

// A replayed sweep writes its lines again, each ending with the separator and the mark; the
// recorded sweep's lines, before and after, carry none. A line too long for the notebook keeps
// its mark and loses values instead.
TEST_F(Evaluation, ReplayedLinesCarryTheirMarkAndRecordedLinesNone)
{
    struct Case {
        const char* separator;
        int functions;
    };
    // The first two cases fit on a line and differ in the separator that comes before the mark;
    // 120 functions overrun the line bound.
    const Case cases[] = {{", ", 2}, {"\t", 2}, {", ", 120}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("separator '") + c.separator + "', " + std::to_string(c.functions) + " functions");
        AnalysisFixture::TearDown();
        AnalysisFixture::SetUp();
        std::snprintf(Settings::values().asciiSeparator, sizeof Settings::values().asciiSeparator, "%s", c.separator);
        for (int k = 0; k < c.functions; ++k)
            function(k == 0 ? 10 : 28, 1, 1, 1.5 + k);
        std::vector<std::string> lines;
        static std::vector<std::string>* sink;
        sink = &lines;
        AnalysisStore::links().writeLine = [](const char* t) { sink->push_back(t); };
        AnalysisStore::AnalyseSweepFinal(sweep, true, true);
        ASSERT_EQ(lines.size(), 2u);
        const std::vector<std::string> recorded = lines;
        const std::string mark = std::string(c.separator) + "replayed";
        for (const std::string& l : recorded) {
            EXPECT_EQ(l.find("replayed"), std::string::npos) << l;
            // Compares two conditions: a line must fill the bound exactly when the case has more
            // than 100 functions, so the short cases must stay off the limit and the long one must
            // reach it.
            EXPECT_EQ(l.size() == size_t(AnalysisStore::kLineBound - 1), c.functions > 100) << l.size();
        }
        // The second pass shows that marks do not pile up: each replay must again end in one mark
        // after the recorded text.
        for (int replay = 0; replay < 2; ++replay) {
            lines.clear();
            AnalysisStore::AnalyseSweep(sweep, true, false);
            ASSERT_EQ(lines.size(), 2u);
            for (size_t k = 0; k < 2; ++k) {
                const std::string& l = lines[k];
                ASSERT_GE(l.size(), mark.size());
                EXPECT_EQ(l.substr(l.size() - mark.size()), mark) << l;
                EXPECT_LE(l.size(), size_t(AnalysisStore::kLineBound - 1));
                // With ", " the mark takes 10 characters. On a full line these come out of the
                // values, so the rest is a shorter beginning of the recorded line; on a short line
                // it must equal the whole recorded line.
                const std::string body = l.substr(0, l.size() - mark.size());
                if (c.functions < 100)
                    EXPECT_EQ(body, recorded[k]);
                else
                    EXPECT_EQ(body, recorded[k].substr(0, body.size())) << "the values before the mark changed";
            }
        }
        lines.clear();
        AnalysisStore::AnalyseSweepFinal(sweep, true, true);
        EXPECT_EQ(lines, recorded) << "a recording after a replay is marked";
    }
}

TEST_F(Evaluation, ResultsBeyondTheArrayStillReachTheNotebookAndIOValues)
{
    Settings::values().onlineResults = 2;
    // The array is allocated again so that the new size of 2 takes effect; SetUp had prepared the
    // module with 32.
    ASSERT_TRUE(AnalysisStore::AllocCurrentResults());
    TreeNode a = function(28, 1, 1, 1);
    TreeNode b = function(28, 1, 1, 2);
    TreeNode c = function(28, 1, 1, 3);
    // Targets count from 1, so 32 lands in value[31]. The targets 0 and 33 lie outside the range
    // and must not be reported, which is why shownValues() holds just 32. The function with target
    // 32 is the third, whose result has no place in the array of 2.
    Onl::functionRec(a)->targetValue = 0;
    Onl::functionRec(b)->targetValue = 33;
    Onl::functionRec(c)->targetValue = 32;
    AnalysisStore::EvaluateAll(sweep, seq);
    EXPECT_EQ(AnalysisStore::AnalysisValue(2), 2.0);
    EXPECT_TRUE(std::isnan(AnalysisStore::AnalysisValue(3)));
    EXPECT_EQ(Settings::values().value[31], 3.0);
    EXPECT_EQ(shownValues(), std::vector<int>{32});
    EXPECT_NE(std::string(AnalysisStore::ValueLine()).find("3"), std::string::npos);
}

TEST_F(Evaluation, EquationsAndSecondTracesReportTheirErrors)
{
    function(10);
    TreeNode good = function(27);
    // Analysis-1 refers to function 1, the mean, which comes earlier in the method.
    OnlTree::setFunctionEquation(good, "Analysis-1 * 2 + 1");
    TreeNode bad = function(27);
    // The error position counts characters from 1, blanks included: the "*" found where an operand
    // is due is the fifth.
    OnlTree::setFunctionEquation(bad, "1 + * 2");
    TreeNode slope = function(13, 1, 5);   // trace slot 5 does not exist
    AnalysisStore::EvaluateAll(sweep, seq);
    EXPECT_NEAR(AnalysisStore::AnalysisValue(2), RangeSums(samples).mean * 2 + 1, 1e-9);
    EXPECT_TRUE(std::isnan(AnalysisStore::AnalysisValue(3)));
    EXPECT_TRUE(std::isnan(AnalysisStore::AnalysisValue(4)));
    (void)slope;
    EXPECT_TRUE(captured().has(captured().errors, "operand expected at position 5"));
    EXPECT_TRUE(captured().has(captured().errors, "Second trace not found!"));
}

TEST_F(Evaluation, PartlyLoadedTraceAndMissingSegmentGiveNaN)
{
    function(10);
    TreeNode far = function(10);
    // Offset 9 on the relevant segment 1 asks for segment 10 of a channel that has three; the
    // valid function 1 beside it must still give its mean.
    Onl::functionRec(far)->ySegOffset = 9;
    Puls::trace(trace)->LoadedFirst = 0;
    AnalysisStore::EvaluateAll(sweep, seq);
    EXPECT_FALSE(std::isnan(AnalysisStore::AnalysisValue(1)));
    EXPECT_TRUE(std::isnan(AnalysisStore::AnalysisValue(2)));
    // A loaded part that does not begin at sample 0 is enough for NaN, although segment 2 starts
    // later, at sample 10.
    Puls::trace(trace)->LoadedFirst = 5;
    AnalysisStore::EvaluateAll(sweep, seq);
    EXPECT_TRUE(std::isnan(AnalysisStore::AnalysisValue(1)));
    Puls::trace(trace)->LoadedFirst = 0;
}
