// Trace math: the expression language over whole traces (expansion, operands, shifts, the
// first operations, the refusals with their exact texts), the quoted equation form, the
// directives, chunked computation against one pass, and the sample pool's reuse.
#include "analysis/TraceMath.h"

#include "acquisition/AcqControl.h"
#include "analysis/equations/EquationVariables.h"
#include "analysis/measure/AnalysisUtil.h"
#include "base/ExprEval.h"
#include "settings/Settings.h"
#include "trees/RecordingRecords.h"

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTextStream>
#include <QtCore/QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <vector>

// Counts the allocations of this process while a test asks for it.
namespace {
// Both counters are constant-initialised, so allocations made before main already find the switch
// off. They are atomic because operator new can be entered from several threads at once.
std::atomic<bool> gCountNew{false};
std::atomic<long> gNewCalls{0};
}  // namespace

// Replaces the global allocator for the whole test program, so it has to sit outside the anonymous
// namespace. Memory comes from malloc, and each operator delete below must therefore hand it back
// with free.
void* operator new(std::size_t n)
{
    if (gCountNew)
        ++gNewCalls;
    // malloc(0) may return null, which would be taken for exhausted memory here, so a request for
    // zero bytes is raised to one.
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
// The array forms forward to the single-object forms, so an array allocation is counted once and
// not twice.
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    if (gCountNew)
        ++gNewCalls;
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

// A sweep of up to 36 traces served by the test's own accessor. A chunk view hands out the
// samples from `first` on, `count` of them, with the sample before at index -1.
struct FakeSweep {
    // The arrays have 37 slots so that a trace number is used directly as the index; slot 0 stays
    // unused.
    Puls::TraceRec rec[37];
    std::vector<float> data[37];
    bool present[37] = {};
    // first and chunk describe the view the accessor gives of every trace alike. first must not
    // lie beyond the end of a trace the text under test reads, or the pointer and the count handed
    // out make no sense.
    int32_t first = 0;
    int32_t chunk = -1;  // all from first on

    FakeSweep() { std::memset(rec, 0, sizeof rec); }
    // Replaces a trace completely, its length included, so a pointer handed out for the old
    // samples is no longer valid. The length is read from data[n] because v has been moved from by
    // then.
    void Set(int n, std::vector<float> v, double dx = 1e-3, double zero = 0)
    {
        data[n] = std::move(v);
        present[n] = true;
        rec[n].XInterval = dx;
        rec[n].ZeroOffset = zero;
        rec[n].DataPoints = int32_t(data[n].size());
    }
};
FakeSweep* gSweep = nullptr;

// The sweep argument is ignored and gSweep is used instead, so gSweep must be set before a
// computation that asks for samples. Record and samples are set to null first, which leaves the
// caller nothing stale on failure.
bool FakeAccessor(int32_t trace, void*, void** record, const float** samples, int32_t* count, char* err,
                  int32_t errHigh)
{
    *record = nullptr;
    *samples = nullptr;
    if (trace < 1 || trace > 36 || !gSweep->present[trace]) {
        // errHigh is the highest index of the caller's buffer and not its size: 127 means 128
        // bytes, the terminator included.
        std::snprintf(err, size_t(errHigh + 1), "Trace-%d not found", trace);
        return false;
    }
    FakeSweep& s = *gSweep;
    *record = &s.rec[trace];
    const int32_t size = int32_t(s.data[trace].size());
    // With 1000 samples, first = 950 and chunk = 100, only the 50 remaining samples are held.
    const int32_t held = s.chunk < 0 ? size - s.first : std::min(s.chunk, size - s.first);
    *samples = s.data[trace].data() + s.first;
    // A count of 0 asks for everything held, a larger one is cut down to that, and a smaller one
    // is left as it is.
    if (*count == 0 || *count > held)
        *count = held;
    return true;
}

constexpr int kN = 64;
// These three give both the operand samples and the expected results, so a change here changes
// both sides together. C runs through 1 to 5 and is never zero, which keeps the quotients by T3
// finite.
float A(int i) { return float(std::sin(0.3 * i) * 3 + 1); }
float B(int i) { return float(0.25 * i - 4); }
float C(int i) { return float(1 + (i % 5)); }

class TraceMathExpressions : public ::testing::Test {
protected:
    // The settings are copied before the first change, since TearDown writes that copy back.
    // value[0] is what the expression V1 reads, and the 0.125 given to trace 1 as zero offset is
    // what Z1 reads.
    void SetUp() override
    {
        saved = Settings::values();
        Settings::values().maxSamplePoints = 4096;
        Settings::values().value[0] = 2.5;
        TraceMath::Reset();
        EquationFunctions::InstallResolver();
        std::vector<float> a(kN), b(kN), c(kN), d(kN), e(kN);
        for (int i = 0; i < kN; ++i) {
            a[size_t(i)] = A(i);
            b[size_t(i)] = B(i);
            c[size_t(i)] = C(i);
            // Trace 4 cycles through -3 to 3, so it brings negative operands and zeros, while
            // trace 5 cycles through 2 to 4. The expected values in the first test repeat these
            // formulas by hand and must be kept in step with them.
            d[size_t(i)] = float(i % 7) - 3;
            e[size_t(i)] = 2.0f + float(i % 3);
        }
        sweep.Set(1, a, 1e-3, 0.125);
        sweep.Set(2, b);
        sweep.Set(3, c);
        sweep.Set(4, d);
        sweep.Set(5, e);
        // Buffer 1 is read from trace 33: the case B1*T3 expects 7 times C.
        sweep.Set(33, std::vector<float>(kN, 7.0f));
        Target(6, 99.0f);
        gSweep = &sweep;
    }
    void TearDown() override
    {
        Settings::values() = saved;
        gSweep = nullptr;
    }
    void Target(int n, float fill) { sweep.Set(n, std::vector<float>(kN, fill)); }
    // The error buffer starts out as "stale", so a successful computation that forgets to clear
    // the message is caught by the comparison with an empty string. The text goes through a zeroed
    // array of 128 with at most 127 characters copied, so it stays terminated.
    bool Run(const char* text, int target, std::string& error, bool fromStart = true)
    {
        char err[128] = "stale";
        char buffer[128] = {};
        std::strncpy(buffer, text, 127);
        const bool ok = TraceMath::Compute(buffer, 127, &FakeAccessor, target, &sweep, fromStart, err, 127);
        error = err;
        return ok;
    }

    Settings::Values saved;
    FakeSweep sweep;
};

const float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST_F(TraceMathExpressions, ComputeEachSampleLikeTheExpressionReadWithPriorities)
{
    struct Case {
        const char* text;
        std::function<float(int)> expected;
    };
    // A positive shift reads ahead: S(1,2) gives point i the sample i + 2, so the last two points
    // have no source and become NaN. In the quoted form, y is the target's own old sample, hence
    // 99 * 2 = 198. An empty text succeeds and leaves the 99 in place. The mean over 5 ms at 1 ms
    // per sample covers five samples, 15 / 5 = 3.
    const Case cases[] = {
        {"T1+T2*T3", [](int i) { return A(i) + B(i) * C(i); }},
        {"T1+T2*T3+T4*T5", [](int i) { return A(i) + B(i) * C(i) + float(i % 7 - 3) * float(2 + i % 3); }},
        {"(T1+T2)*T3", [](int i) { return (A(i) + B(i)) * C(i); }},
        {"T1*T2+T3*T4", [](int i) { return A(i) * B(i) + C(i) * float(i % 7 - 3); }},
        {"t1-t2/t3", [](int i) { return A(i) - B(i) / C(i); }},
        {"2*3", [](int) { return 6.0f; }},
        {"5-T1", [](int i) { return float(5.0 - A(i)); }},
        {"T1/2", [](int i) { return A(i) / 2; }},
        {"2(T1)", [](int i) { return 2 * A(i); }},
        {"2(T1+T2)", [](int i) { return 2 * (A(i) + B(i)); }},
        {"(0-5)*T1", [](int i) { return float(-5.0 * A(i)); }},
        {"T2", [](int i) { return B(i); }},
        {"B1*T3", [](int i) { return 7.0f * C(i); }},
        {"V1*T3", [](int i) { return float(2.5 * C(i)); }},
        {"T1-Z1", [](int i) { return float(A(i) - 0.125); }},
        {"M(3,0,0.005)", [](int) { return 3.0f; }},  // mean of 1..5
        {"2M*T3", [](int i) { return float(2e6 * C(i)); }},
        {"S(1,2)", [](int i) { return i < kN - 2 ? A(i + 2) : kNaN; }},
        {"S(1,-2)", [](int i) { return i >= 2 ? A(i - 2) : kNaN; }},
        {"T2+S(1,2)", [](int i) { return i < kN - 2 ? B(i) + A(i + 2) : kNaN; }},
        {"S(1,200)", [](int) { return kNaN; }},
        {"\"y*2\"", [](int) { return 198.0f; }},
        {"T3*2; YRANGE=5, NAME=\"Double\"", [](int i) { return C(i) * 2; }},
        {"", [](int) { return 99.0f; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The target is filled anew for each case because the previous one overwrote it, and both
        // the y equation and the empty text depend on finding 99 there.
        Target(6, 99.0f);
        std::string error;
        ASSERT_TRUE(Run(c.text, 6, error)) << error;
        EXPECT_EQ(error, "");
        for (int i = 0; i < kN; ++i) {
            const float want = c.expected(i), got = sweep.data[6][size_t(i)];
            // NaN compares unequal even to itself, so an expected NaN needs its own check. The
            // other values are compared within a few units in the last place, as the expected side
            // partly computes in double and partly in float.
            if (std::isnan(want))
                EXPECT_TRUE(std::isnan(got)) << i;
            else
                EXPECT_FLOAT_EQ(got, want) << i;
        }
    }
}

TEST_F(TraceMathExpressions, RefuseWhatTheLanguageDoesNotSayWithItsMessage)
{
    // Trace 5 is the target throughout this test, which is why T5 and S(5,1) are refused as
    // operands while other trace numbers are not.
    Target(5, 0);
    // The text has 125 characters and so passes through Run uncut. It overflows only on expansion:
    // twenty products follow a plus sign, and a pair of brackets around each adds 40 characters.
    const std::string longText = "T1+T2*T3+T1*T2+T3*T4+T1*T2+T3*T4+T1*T2+T3*T4+T1*T2+T3*T4+T1*T2+T3*T4+T1*T2+T3*T4+T1*T2"
                                 "+T3*T4+T1*T2+T3*T4+T1*T2+T3*T4+T1*T2+T3";
    struct Case {
        std::string text;
        const char* message;
    };
    // Messages are compared character by character, so their spelling is part of what is checked.
    // Traces 9 and 37 stand for two different refusals: 9 is a legal number with no trace behind
    // it, 37 is outside the range.
    const Case cases[] = {
        {"-5*T1", "Math. Error: operation symbol misplaced."},
        {"T1*-5", "Math. Error: operation symbol misplaced."},
        {"T5", "Math. Error: target trace cannot be used as operand."},
        {"T37", "Math. Error: illegal trace index."},
        {"B5", "Math. Error: illegal buffer index."},
        {"V33", "Math. Error: illegal value index."},
        {"Z37", "Math. Error: illegal zero index."},
        {"Z9", "Math. Error: trace index points to no trace."},
        {"( )", "Math. Error: there is no text inbetween brackets."},
        {"(T1", "Math. Error: closing bracket is missing."},
        {"T1)", "Math. Error: too many closing brackets."},
        {"(T1+)", "Math. Error: closing bracket not allowed after operation symbol."},
        {"T1+", "Math. Error: synthax error."},
        {"T1 T2", "Math. Error: missing operation symbol."},
        {"2*I1", "Math. Error: integration only as first operation."},
        {"T1+A1", "Math. Error: integration only as first operation."},
        {"T1*D2", "Math. Error: differantial only as first operation."},
        {"T1.5", "Math. Error: illegal character."},
        {"T1#", "Math. Error: illegal character."},
        // Lower-case prefixes are refused, not read as their upper-case namesakes.
        {"2m*T1", "Math. Error: syntax error in factor."},
        {"2 m*T1", "Math. Error: syntax error in factor."},
        {"3k*T1", "Math. Error: syntax error in factor."},
        {"S1", "Math. Error: opening \"(\" missing."},
        {"S(1;2)", "Math. Error: 1. comma missing."},
        {"S(1,x)", "Math. Error: syntax error in shift points."},
        {"S(1,2", "Math. Error: closing \")\" missing."},
        {"S(5,1)", "Math. Error: target trace cannot be used as operand."},
        {"M(1,0,1)", "Math. Error: illegal mean parameters."},
        {"M(1,a,1)", "Math. Error: error converting offset."},
        {"M(1,0;1)", "Math. Error: 2. comma missing."},
        {"M(9,0,1)", "Math. Error: trace index points to no trace."},
        // An operand that is not there fails the computation instead of leaving old samples.
        {"T1+T9", "Trace-9 not found"},
        {"\"y*2", "Math. Error: matching double quote (\") not found."},
        {"\"y*2;\"", "Math. Error: matching double quote (\") not found before semicolon."},
        {"\"y*(\"", nullptr},  // the equation language's own message
        {longText, "Math. Error: string expansion overflow."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        EXPECT_FALSE(Run(c.text.c_str(), 5, error));
        // A null message means that the wording belongs to the equation parser; it is then enough
        // that some text is reported.
        if (c.message)
            EXPECT_EQ(error, c.message);
        else
            EXPECT_NE(error, "");
    }
    std::string error;
    EXPECT_FALSE(Run("T1", 0, error));
    EXPECT_EQ(error, "Math. Error: target trace must be >= 1.");
}

// Here the missing trace is the first operand, where the table above has it as the second, so the
// failure has to come through from the first fetch as well.
TEST_F(TraceMathExpressions, MissingOperandLeavesNoHalfComputedSuccess)
{
    Target(6, 99.0f);
    std::string error;
    EXPECT_FALSE(Run("T9*2", 6, error));
    EXPECT_EQ(error, "Trace-9 not found");
}

// Expansion puts brackets around a product or quotient that follows a plus or minus. One that
// opens the text is computed first anyway and gets none, only a blank after the next sign:
// T1*T2+T3 becomes T1*T2+ T3. Blanks in the input are dropped, and the text ends at the semicolon
// before the directives.
TEST(TraceMathExpansion, BracketsGivePriorityToProductsAndQuotients)
{
    const std::pair<const char*, const char*> cases[] = {
        {"T1+T2*T3-T4/T5", "T1+(T2*T3)-(T4/T5)"},
        {"T1*T2+T3", "T1*T2+ T3"},
        {"(T1+T2*T3)*T4", "(T1+(T2*T3))*T4"},
        {"T1+ T2*T3; NAME=\"x\"", "T1+(T2*T3)"},
    };
    for (const auto& c : cases) {
        char out[TraceMath::kMaxExpansion + 4] = {};
        char text[128] = {};
        std::strncpy(text, c.first, 127);
        EXPECT_TRUE(TraceMath::Expand(text, 127, out));
        EXPECT_STREQ(out, c.second) << c.first;
    }
}

// I, A, C and D against an outside computation of the same random samples.
TEST_F(TraceMathExpressions, FirstOperationsAgreeWithAnOutsideTrapezoidAndDifference)
{
    // The fixed seed gives the same samples on each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 2.0f);
    const int n = 500;
    const double dx = 2e-4;
    std::vector<float> s(n);
    for (float& v : s)
        v = noise(random);
    sweep.Set(1, s, dx);
    QTemporaryDir dir;
    QFile in(dir.filePath("s.txt"));
    ASSERT_TRUE(in.open(QIODevice::WriteOnly | QIODevice::Text));
    // Nine significant digits are enough to bring a float back exactly, so the outside computation
    // starts from the very same samples.
    QTextStream(&in) << QString::number(double(s[0]), 'g', 9);
    for (int i = 1; i < n; ++i)
        QTextStream(&in) << ' ' << QString::number(double(s[size_t(i)]), 'g', 9);
    in.close();
    QProcess p;
    // The script prints four lines in the order of ops below: the cumulative trapezoid, the sum of
    // its positive pieces, the sum of its negative pieces with the sign turned, and the difference
    // divided by dx. Each row begins with 0 for the first sample, which has no predecessor.
    p.start("/usr/bin/python3",
            {"-c", "import numpy as np, sys\n"
                   "from scipy.integrate import cumulative_trapezoid as ct\n"
                   "s = np.loadtxt(sys.argv[1], dtype=np.float32).astype(np.float64); dx = " +
                       QString::number(dx, 'g', 17) +
                       "\n"
                       "d = (s[:-1] + s[1:]) * dx / 2\n"
                       "rows = [ct(s, dx=dx, initial=0), np.concatenate(([0], np.cumsum(np.where(d > 0, d, 0)))),\n"
                       "        np.concatenate(([0], np.cumsum(np.where(d < 0, -d, 0)))),\n"
                       "        np.concatenate(([0], np.diff(s) / dx))]\n"
                       "for r in rows: print(' '.join(repr(float(v)) for v in r))\n",
             in.fileName()});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QStringList lines = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed().split('\n');
    // If Python or one of its modules fails, the output does not have four lines; the check then
    // stops the test and shows what Python wrote to its error stream.
    ASSERT_EQ(lines.size(), 4) << p.readAllStandardError().toStdString();
    const char* ops[] = {"I1", "A1", "C1", "D1"};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(ops[k]);
        sweep.Set(6, std::vector<float>(n, 99.0f));
        std::string error;
        ASSERT_TRUE(Run(ops[k], 6, error)) << error;
        const QStringList values = lines[k].split(' ');
        ASSERT_EQ(values.size(), n);
        for (int i = 0; i < n; ++i) {
            const double want = values[i].toDouble();
            // The tolerance is relative with an absolute floor: 1e-5 for an expected 0 and about
            // 0.01 for an expected 1000. A purely relative one would demand an exact match at the
            // leading zeros.
            EXPECT_NEAR(sweep.data[6][size_t(i)], want, 1e-5 * (std::fabs(want) + 1)) << i;
        }
    }
    // A trace negative everywhere has no positive area.
    sweep.Set(2, std::vector<float>(n, -1.0f), dx);
    // The target is refilled with 99, so the zeros below must have been written by A2 and cannot
    // be left over from an earlier result.
    sweep.Set(6, std::vector<float>(n, 99.0f));
    std::string error;
    ASSERT_TRUE(Run("A2", 6, error));
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(sweep.data[6][size_t(i)], 0.0f) << i;
}

// Continuous acquisition computes a trace chunk by chunk; the chunks together must be the
// trace computed in one pass, sample for sample.
TEST_F(TraceMathExpressions, ChunksOfAGapFreeSweepEqualOnePass)
{
    const int n = 1000;
    std::mt19937 random(3);
    std::uniform_real_distribution<float> u(-5, 5);
    for (int t = 1; t <= 3; ++t) {
        std::vector<float> v(n);
        for (float& x : v)
            x = u(random);
        sweep.Set(t, v, 1e-4);
    }
    // The sizes add up to exactly 1000, so each is used once. The opening chunk of a single sample
    // gives the trapezoid no pair to work on, and chunk borders fall at uneven places.
    const int sizes[] = {1, 7, 100, 3, 250, 139, 500};
    for (const char* text : {"I1", "A2", "C3", "D1", "T1*T2+3", "I1+T2", "2*T3-T1/4", "2*(I1)-(D2)*T3"}) {
        SCOPED_TRACE(text);
        sweep.first = 0;
        sweep.chunk = -1;
        sweep.Set(6, std::vector<float>(n, 0.0f));
        std::string error;
        ASSERT_TRUE(Run(text, 6, error)) << error;
        // The one-pass result is copied out, because the next Set replaces the target's samples.
        const std::vector<float> whole = sweep.data[6];
        sweep.Set(6, std::vector<float>(n, 0.0f));
        int first = 0;
        for (int k = 0; first < n; ++k) {
            sweep.first = first;
            sweep.chunk = std::min(sizes[k % 7], n - first);
            // fromStart is true for the first chunk only. On later chunks a running integral has
            // to continue from the total reached before, and a difference or trapezoid needs the
            // sample just ahead of the view, which the accessor leaves reachable at index -1.
            ASSERT_TRUE(Run(text, 6, error, first == 0)) << error << " at " << first;
            first += sweep.chunk;
        }
        sweep.first = 0;
        sweep.chunk = -1;
        // Comparing bytes is stricter than comparing floats: it tells 0 from -0 and accepts a NaN
        // that has the same bits.
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(std::memcmp(&sweep.data[6][size_t(i)], &whole[size_t(i)], sizeof(float)), 0)
                << i << ": " << sweep.data[6][size_t(i)] << " vs " << whole[size_t(i)];
    }
}

TEST_F(TraceMathExpressions, LaterSweepsOfTheSameSizesAllocateNothing)
{
    // The nested brackets make several intermediate traces necessary at once, which gives the pool
    // something to reuse.
    const char* text = "(T1+T2)*(T3-T4)+2*(T5/(T1+1))";
    std::string error;
    // This first run may allocate as it likes; it fills the pool. The block count is taken after
    // it, and the counted runs must not raise it.
    ASSERT_TRUE(Run(text, 6, error)) << error;
    const int32_t blocks = TraceMath::PoolBlocks();
    gNewCalls = 0;
    gCountNew = true;
    bool ok = true;
    // Results are gathered in ok rather than asserted in the loop, since the test framework's own
    // allocations could be counted too. Run stands before ok in the condition, so it is executed
    // on each turn even after a failure.
    for (int sweepNo = 0; sweepNo < 5; ++sweepNo)
        ok = Run(text, 6, error) && ok;
    gCountNew = false;
    EXPECT_TRUE(ok) << error;
    EXPECT_EQ(gNewCalls.load(), 0);
    EXPECT_EQ(TraceMath::PoolBlocks(), blocks);
}

// A null sweep asks for a syntax check alone. The accessor is still passed, yet the target must
// keep the 99 from SetUp, which shows that nothing was computed into it.
TEST_F(TraceMathExpressions, WithoutASweepOnlyTheTextIsRead)
{
    char err[128] = {};
    EXPECT_TRUE(TraceMath::Compute("(T1+T2)*(I3)", 127, &FakeAccessor, 6, nullptr, true, err, 127)) << err;
    EXPECT_FALSE(TraceMath::Compute("T1+", 127, &FakeAccessor, 6, nullptr, true, err, 127));
    EXPECT_STREQ(err, "Math. Error: synthax error.");
    EXPECT_EQ(sweep.data[6][0], 99.0f);
    // The sequence's check reads the instructions without computing them: a function name
    // without its bracket is refused, what the equation language takes passes.
    const struct {
        const char* text;
        const char* message;   // empty: taken
    } texts[] = {
        {"\"tr[1]*COS\"", "Error parsing"},
        {"\"2*exp\"", "Error parsing"},
        {"\"ln\"", "Error parsing"},
        {"\"1+SIN\"", "Error parsing"},
        {"\"2*sin\";c", "Error parsing"},
        {"\"tr[1]*2", "Math. Error: matching double quote (\") not found."},
        {"T1+", "Math. Error: synthax error."},
        {"\"tr[1]*cos(x)\"", ""},
        {"\"exp(-x/1m)*y\"", ""},
        {"\"tr[1]*2\"", ""},
        {"\"sin (y) + tr[2]\";YRANGE=5", ""},
        {"T1*2", ""},
    };
    for (const auto& t : texts) {
        err[0] = 0;
        // An empty message stands for an accepted text, so its first character alone gives the
        // expected return value.
        EXPECT_EQ(TraceMath::CheckText(t.text, 127, 3, err, 127), !t.message[0]) << t.text << ": " << err;
        EXPECT_STREQ(err, t.message) << t.text;
    }
}

// The acquisition engine's computed traces: the trace math gives what the engine's own
// arithmetic gave for plain arithmetic, bit for bit, in one pass and in chunks.
std::vector<float> gEngineTraces[4];
// The range is served whole or not at all: a request reaching even one sample past the end gets
// null instead of a shortened count. Slot 0 is unused, as trace numbers start at 1.
const float* EngineLookup(int trace, int64_t first, int32_t count)
{
    if (trace < 1 || trace > 3 || first < 0 || first + count > int64_t(gEngineTraces[trace].size()))
        return nullptr;
    return gEngineTraces[trace].data() + first;
}

TEST(TraceMathEngine, PlainArithmeticEqualsTheEngineArithmeticBitForBit)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> u(-100, 100);
    const int n = 777;
    for (int t = 1; t <= 3; ++t) {
        gEngineTraces[t].resize(n);
        for (float& x : gEngineTraces[t])
            x = u(random);
    }
    // Each pair holds one calculation in two spellings, the trace math's first and the engine's
    // own second.
    const std::pair<const char*, const char*> cases[] = {
        {"T1*2", "Trace-1*2"},       {"T1+T2", "Trace-1+Trace-2"}, {"T1-T3", "Trace-1-Trace-3"},
        {"T2*T3", "Trace-2*Trace-3"}, {"T1/T2", "Trace-1/Trace-2"}, {"5-T1", "5-Trace-1"},
        {"T3/7", "Trace-3/7"},       {"0.25*T2", "0.25*Trace-2"},
    };
    const auto saved = AcqControl::links().computeTrace;
    for (const auto& [math, arithmetic] : cases) {
        SCOPED_TRACE(math);
        char text[129] = {}, message[256] = {};
        std::vector<float> least(n), computed(n);
        // Without the link, EvaluateInstruction uses the engine's arithmetic and fills the
        // reference in one pass. The link is then set for the same calculation in chunks, so the
        // two results come from different code.
        AcqControl::links().computeTrace = nullptr;
        std::strncpy(text, arithmetic, 128);
        ASSERT_TRUE(AcqControl::EvaluateInstruction(text, 4, 0, n, least.data(), &EngineLookup, message,
                                                    int(sizeof message)))
            << message;
        AcqControl::links().computeTrace = &TraceMath::ComputeForEngine;
        std::memset(text, 0, sizeof text);
        std::strncpy(text, math, 128);
        // The 777 samples are taken as 100, 250, 250 and 177, and each call writes at its own
        // offset into the one result array.
        for (int first = 0; first < n;) {
            const int count = std::min(first == 0 ? 100 : 250, n - first);
            ASSERT_TRUE(AcqControl::EvaluateInstruction(text, 4, first, count, computed.data() + first, &EngineLookup,
                                                        message, int(sizeof message)))
                << message;
            first += count;
        }
        EXPECT_EQ(std::memcmp(least.data(), computed.data(), n * sizeof(float)), 0);
    }
    AcqControl::links().computeTrace = saved;
}

// ---------------------------------------------------------------- directives

TEST(TraceMathDirectives, ReadTheirValuesAndRefuseBadOnesWithTheirMessages)
{
    struct Case {
        const char* text;
        bool ok;
        const char* message;
        std::function<void(const Puls::TraceRec&)> check;
    };
    // The record is preset with YRange 1.5, UseXStart 1 and Label "old", so a directive that is
    // accepted but changes nothing can be recognised: YRANGE=0, an empty NAME and XSTART=Q keep
    // those values. A long name is cut to 31 characters. Refused texts have no check function,
    // only their message.
    const Case cases[] = {
        {"T1*2; YRANGE=5, NAME=\"Double\"", true, "",
         [](const Puls::TraceRec& r) {
             EXPECT_EQ(r.YRange, 5.0);
             EXPECT_STREQ(r.Label, "Double");
         }},
        {"YRANGE=5", true, "", [](const Puls::TraceRec& r) { EXPECT_EQ(r.YRange, 5.0); }},
        {"yrange=2m", true, "", [](const Puls::TraceRec& r) { EXPECT_DOUBLE_EQ(r.YRange, 2e-3); }},
        {"YRANGE=0", true, "", [](const Puls::TraceRec& r) { EXPECT_EQ(r.YRange, 1.5); }},
        {"YRANGE=5 ,NAME=\"a\"", true, "", [](const Puls::TraceRec& r) { EXPECT_EQ(r.YRange, 5.0); }},
        {"YRANGE=5 NAME=\"a\"", false, "Math. Error: illegal terminator (\"N\") of YRANGE= (legal: comma or string end).",
         nullptr},
        {"YRANGE=x", false, "Math. Error: syntax error in value of YRANGE=.", nullptr},
        {"NAME=\"a23456789012345678901234567890123456\"", true, "",
         [](const Puls::TraceRec& r) { EXPECT_STREQ(r.Label, "a234567890123456789012345678901"); }},
        {"NAME=\"\"", true, "", [](const Puls::TraceRec& r) { EXPECT_STREQ(r.Label, "old"); }},
        {"NAME\"x\"", false, "Math. Error: syntax error in NAME (not followed by \"=\").", nullptr},
        {"NAME=x", false, "Math. Error: syntax error in NAME (no start quote).", nullptr},
        {"NAME=\"x", false, "Math. Error: syntax error in NAME (no end quote).", nullptr},
        {"XTRACE=3", true, "", [](const Puls::TraceRec& r) { EXPECT_EQ(r.XTraceId, 3); }},
        {"XTRACE=3, XSTART=t", true, "",
         [](const Puls::TraceRec& r) {
             EXPECT_EQ(r.XTraceId, 3);
             EXPECT_EQ(r.UseXStart, 1);
         }},
        {"XSTART=F", true, "", [](const Puls::TraceRec& r) { EXPECT_EQ(r.UseXStart, 0); }},
        {"XSTART=Q", true, "", [](const Puls::TraceRec& r) { EXPECT_EQ(r.UseXStart, 1); }},
        {"XTRACE=3 ", false, "Math. Error: illegal terminator (\" \") of XTRACE= (legal: comma or string end).",
         nullptr},
        {"XTRACE=37", false, "Math. Error: illegal value of XTRACE= (legal: 0..36).", nullptr},
        {"XTRACE=-1", false, "Math. Error: illegal value of XTRACE= (legal: 0..36).", nullptr},
        {"XTRACE=", false, "Math. Error: syntax error in value of XTRACE=.", nullptr},
        {"TCKIND(3, 12)", true, "",
         [](const Puls::TraceRec& r) {
             EXPECT_EQ(r.TcKind, 3);
             EXPECT_EQ(r.TcEnumerator, 12);
         }},
        {"TCKIND(256,1)", false, "Math. Error: illegal trace kind (legal: 0..255).", nullptr},
        {"TCKIND(x,1)", false, "Math. Error: converting trace kind failed.", nullptr},
        {"TCKIND(1 1)", false, "Math. Error: comma missing.", nullptr},
        {"TCKIND(1,y)", false, "Math. Error: converting trace enumeration failed.", nullptr},
        {"TCKIND(1,2", false, "Math. Error: \")\" missing.", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Puls::TraceRec r;
        // The record is cleared before the presets are written, so fields such as XTraceId and
        // TcKind start from 0 and a value found there was set by the directive.
        std::memset(&r, 0, sizeof r);
        r.YRange = 1.5;
        r.UseXStart = 1;
        std::strcpy(r.Label, "old");
        char err[128] = {};
        char text[128] = {};
        std::strncpy(text, c.text, 127);
        EXPECT_EQ(TraceMath::ApplyDirectives(&r, text, err, 127), c.ok);
        EXPECT_STREQ(err, c.message);
        if (c.check)
            c.check(r);
    }
}

TEST(TraceMathDirectives, TraceCountYRangeSourceAndSwitches)
{
    // A count of 0 is returned both when the directive is absent and when it is malformed; only
    // the message tells the two apart.
    const std::tuple<const char*, int32_t, const char*> counts[] = {
        {"TCOUNT=7", 7, ""},
        {"T1; TCOUNT=12,NAME=\"x\"", 12, ""},
        {"T1", 0, ""},
        {"TCOUNT=7;", 0, "Math. Error: illegal terminator (\";\") of TCOUNT= (legal: comma or string end)."},
        {"TCOUNT=q", 0, "Math. Error: syntax error in value of TCOUNT=."},
    };
    for (const auto& [text, count, message] : counts) {
        char err[128] = {};
        EXPECT_EQ(TraceMath::TraceCountOf(text, err, 127), count) << text;
        EXPECT_STREQ(err, message) << text;
    }
    const std::pair<const char*, const char*> sources[] = {
        {"YRANGE(2, 0.5)", ""},
        {"YRANGE(33,1)", "Math. Error: illegal trace count."},
        {"YRANGE(x,1)", "Math. Error: converting Y-range source failed."},
        {"YRANGE(2 1)", "Math. Error: comma missing."},
        {"YRANGE(2,z)", "Math. Error: converting Y-range factor failed."},
        {"YRANGE(2,1", "Math. Error: \")\" missing."},
    };
    for (const auto& [text, message] : sources) {
        char err[128] = {};
        // The first argument is null, so these cases exercise the reading of the source and factor
        // and not the setting of a range.
        TraceMath::ApplyYRangeOf(nullptr, text, err, 127);
        EXPECT_STREQ(err, message) << text;
    }
    EXPECT_TRUE(TraceMath::NoCont("T1; nocont"));
    EXPECT_FALSE(TraceMath::NoCont("T1"));
    EXPECT_FALSE(TraceMath::LockInAllowed("NOLOCKIN"));
    EXPECT_TRUE(TraceMath::LockInAllowed(""));
    EXPECT_TRUE(TraceMath::Available());
}


// A quoted equation over a trace reads tr[n] as an array; every point must still get, bit for
// bit, what the point-by-point evaluation of its text gives, the same failure included, over
// more points than one block of the compiled road.
constexpr int32_t kArrayPoints = 9000;
std::vector<float> gArrayTraces[4];
// Follows the same count convention as FakeAccessor, but serves whole traces without a record. It
// ignores its sweep argument, so the callers below may pass the address of a plain int.
bool ArrayTraces(int32_t trace, void*, void** record, const float** samples, int32_t* count, char* err,
                 int32_t errHigh)
{
    *record = nullptr;
    if (trace < 1 || trace > 3) {
        std::snprintf(err, size_t(errHigh) + 1, "Trace-%d not found", trace);
        return false;
    }
    *samples = gArrayTraces[trace].data();
    if (*count == 0 || *count > kArrayPoints)
        *count = kArrayPoints;
    return true;
}

TEST(TraceEquationArrays, TraceSamplesEqualThePointByPointEvaluation)
{
    // With four shown traces, tr[4] passes the index check and fails only at the accessor, whereas
    // tr[5] is refused before that. The two cases thus end in different messages.
    Settings::values().shownTraces = 4;
    EquationFunctions::InstallResolver();
    std::mt19937 random(5);
    std::uniform_real_distribution<float> u(-3, 3);
    for (int t = 1; t <= 3; ++t) {
        gArrayTraces[t].resize(kArrayPoints);
        for (float& v : gArrayTraces[t])
            v = u(random);
    }
    int sweep = 0;
    const double x0 = 0.25, dx = 1.0 / 3e4;
    struct Case {
        const char* equation;
        // Point k reads sample i0 + k - first. With i0 = 40 and first = 100 the first index is
        // -60, so sixty points lie ahead of the traces. With first = -10 the index starts at 10
        // and passes the last sample, 8999, at k = 8990, which gives the overflow.
        int32_t i0, n;
        int64_t first;      // the point the traces' first sample belongs to
        const char* error;  // of both roads, empty when every point succeeds
    };
    const Case cases[] = {
        {"tr[1]*2", 0, kArrayPoints, 0, ""},
        {"tr[2]-tr[1]", 0, kArrayPoints, 0, ""},
        {"exp(-x/1m)*tr[3] + y", 0, kArrayPoints, 0, ""},
        {"-tr[1+1]^2 / tr(3)", 0, kArrayPoints, 0, ""},
        {"tr[(i>4000)+1]*y", 0, kArrayPoints, 0, ""},         // an argument that changes
        {"tr[1]*2 + tr[3]", 40, kArrayPoints - 100, 100, ""},  // the first 60 points before the traces
        {"tr[1]*2", 0, kArrayPoints, -10, "Overflow of data index of trace-1"},
        {"tr[4]", 0, 50, 0, "Trace-4 not found"},
        {"tr[5]", 0, 50, 0, "Incorrect function index"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.equation);
        std::vector<float> y(size_t(c.n));
        for (int32_t k = 0; k < c.n; ++k)
            y[size_t(k)] = float(0.001 * k);
        std::vector<float> want(size_t(c.n));
        std::string wantError;
        // x is advanced by adding dx each time. Working it out as x0 + k * dx would round
        // differently, and the results are compared by their bits.
        double x = x0;
        for (int32_t k = 0; k < c.n; ++k) {
            // A new context is made for every point, so nothing remembered from one point can
            // influence the next in the reference.
            EquationFunctions::EquationContext e;
            EquationFunctions::InitContext(e);
            e.traceMode = true;
            e.sweep = &sweep;
            e.accessor = &ArrayTraces;
            e.x = x;
            e.y = y[size_t(k)];
            e.index = int32_t(c.i0 + k - c.first);  // counted from the traces' first point
            char text[64] = {};
            std::snprintf(text, sizeof text, "%s", c.equation);
            double v = 0;
            char err[128] = {};
            int32_t position = 0;
            // The reference stops at the first failing point and keeps its message; this is the
            // one the array evaluation has to report as well.
            if (!ExprEval::Evaluate(text, 63, &v, err, 127, &position, &EquationFunctions::Resolve, &e)) {
                wantError = err;
                break;
            }
            want[size_t(k)] = float(v);
            x += dx;
        }
        EXPECT_EQ(wantError, c.error);
        // ApplyEquation works in place, with the array serving as the input y and as the result,
        // so it gets a copy and y remains for the comparison after a failure.
        std::vector<float> got = y;
        char err[128] = {};
        const int32_t done = AnalysisUtil::ApplyEquation(&sweep, x0, dx, c.n, c.i0, got.data(), c.equation, 64,
                                                         nullptr, nullptr, err, 128, &ArrayTraces, c.first);
        // A failure at any point must leave the array untouched and return 0. In the overflow case
        // 8990 points could be computed before the failing one, and none of them may show up in
        // the result.
        if (c.error[0]) {
            EXPECT_EQ(done, 0);
            EXPECT_STREQ(err, c.error);
            EXPECT_EQ(got, y);
            continue;
        }
        ASSERT_EQ(done, c.n) << err;
        for (int32_t k = 0; k < c.n; ++k)
            ASSERT_EQ(std::memcmp(&got[size_t(k)], &want[size_t(k)], sizeof(float)), 0)
                << k << ": " << got[size_t(k)] << " " << want[size_t(k)];
    }
}

}  // namespace
