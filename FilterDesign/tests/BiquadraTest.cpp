/*
 * Tests the exported functions as a C caller would use them, and RunGuarded directly for the
 * failure path. Tabulated figures fix individual coefficients, while the response tests put all
 * stages of a filter in series and evaluate the result independently of the library's own response
 * function. Further tests cover arguments outside the design range, negative gain and identical
 * results across repeated and concurrent calls. Most loop over kKinds, so a check applies to all
 * four functions.
 */
#include "FilterDesign/Biquadra.h"
#include "FilterDesign/BesselPrototype.h"
#include "FilterDesign/StageDesign.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using DesignFn = void (*)(int32_t, int32_t, double, double, double, double*, double*);
using Complex = std::complex<double>;

// highPass selects the frequency at which the gain is checked; butterworth selects how strictly
// the cutoff is checked.
struct Kind {
    const char* name;
    DesignFn fn;
    bool highPass;
    bool butterworth;
};

// ResponseCase and Call refer to these rows by index, and the loops that build them count kinds
// from 0 to 3.
const Kind kKinds[] = {
    {"BesselHighPass", GetBesselHighPassBiQuads3dB, true, false},
    {"BesselLowPass", GetBesselLowPassBiQuads3dB, false, false},
    {"ButterworthHighPass", GetButterworthHighPassBiQuads, true, true},
    {"ButterworthLowPass", GetButterworthLowPassBiQuads, false, true},
};

// Serves as an input and as a fill value: an output left at NaN fails any EXPECT_NEAR.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A rate of 1 makes the cutoff a plain number of cycles per sample. num is b0, b1, b2 and den is
// a0, a1, a2.
struct Figure {
    const char* what;
    DesignFn fn;
    int order;
    int stage;
    double rate;
    double cutoff;
    double gain;
    double num[3];
    double den[3];
};

// Worked figures, given to six significant digits; zeros must come out below 1e-15.
const Figure kFigures[] = {
    {"BW LP 2 fc .25", GetButterworthLowPassBiQuads, 2, 0, 1, 0.25, 1,
     {0.292893, 0.585786, 0.292893}, {1, 0, 0.171573}},
    {"BW HP 2 fc .25", GetButterworthHighPassBiQuads, 2, 0, 1, 0.25, 1,
     {0.292893, -0.585786, 0.292893}, {1, 0, 0.171573}},
    {"BW LP 1 fc .25", GetButterworthLowPassBiQuads, 1, 0, 1, 0.25, 1, {0.5, 0.5, 0}, {1, 0, 0}},
    {"BW LP 4 fc .1 s0", GetButterworthLowPassBiQuads, 4, 0, 1, 0.1, 1,
     {0.0694575, 0.138915, 0.0694575}, {1, -1.32091, 0.632739}},
    {"BW LP 4 fc .1 s1", GetButterworthLowPassBiQuads, 4, 1, 1, 0.1, 1,
     {0.0694575, 0.138915, 0.0694575}, {1, -1.04860, 0.296140}},
    {"BW LP 3 s0", GetButterworthLowPassBiQuads, 3, 0, 1000, 100, 1,
     {0.134532, 0.269065, 0.134532}, {1, -1.25052, 0.545723}},
    {"BW LP 3 s1", GetButterworthLowPassBiQuads, 3, 1, 1000, 100, 1,
     {0.134532, 0.134532, 0}, {1, -0.509525, 0}},
    {"BW LP 3 s0 gain 4", GetButterworthLowPassBiQuads, 3, 0, 1000, 100, 4,
     {2 * 0.134532, 2 * 0.269065, 2 * 0.134532}, {1, -1.25052, 0.545723}},
    {"BW LP 3 s1 gain 4", GetButterworthLowPassBiQuads, 3, 1, 1000, 100, 4,
     {2 * 0.134532, 2 * 0.134532, 0}, {1, -0.509525, 0}},
    {"Bessel LP 2", GetBesselLowPassBiQuads3dB, 2, 0, 1000, 100, 1,
     {0.0885107, 0.177021, 0.0885107}, {1, -0.892359, 0.246402}},
    {"Bessel HP 3 s0", GetBesselHighPassBiQuads3dB, 3, 0, 1000, 100, 1,
     {0.749070, -1.49814, 0.749070}, {1, -1.33635, 0.502725}},
    {"Bessel HP 3 s1", GetBesselHighPassBiQuads3dB, 3, 1, 1000, 100, 1,
     {0.749070, -0.749070, 0}, {1, -0.581095, 0}},
    {"cutoff 0", GetButterworthLowPassBiQuads, 2, 0, 1000, 0, 3, {3, 0, 0}, {0, 0, 0}},
    {"cutoff < 0", GetBesselHighPassBiQuads3dB, 4, 1, 1000, -10, 0.5, {0.5, 0, 0}, {0, 0, 0}},
    {"cutoff NaN", GetBesselLowPassBiQuads3dB, 3, 0, 1000, kNaN, 2, {2, 0, 0}, {0, 0, 0}},
};

// Indexes 0 to 2 name numerator entries and 3 to 5 denominator entries in the failure message.
void ExpectFigure(double actual, double expected, const char* what, int index)
{
    // Rounding to six significant digits costs at most 5e-6 of the value, so 6e-6 leaves a little
    // room: 0.292893 may differ by about 1.8e-6. A relative tolerance would be 0 for an expected
    // zero, hence the fixed bound.
    const double tolerance = expected == 0.0 ? 1e-15 : 6e-6 * std::fabs(expected);
    EXPECT_NEAR(actual, expected, tolerance) << what << " [" << index << "]";
}

// The rows with gain 4 show the even split: two stages each take sqrt(4) = 2, so their numerators
// are twice those for gain 1 and the denominators do not change.
TEST(Biquadra, WorkedFigures)
{
    for (const Figure& f : kFigures) {
        double num[3] = {kNaN, kNaN, kNaN};
        double den[3] = {kNaN, kNaN, kNaN};
        f.fn(f.order, f.stage, f.rate, f.cutoff, f.gain, num, den);
        for (int i = 0; i < 3; ++i) {
            ExpectFigure(num[i], f.num[i], f.what, i);
            ExpectFigure(den[i], f.den[i], f.what, 3 + i);
        }
    }
}

// NaN and -0.0 belong here because DesignStage asks whether the cutoff is above 0 and negates the
// answer. The gain comes back whole and with its sign, not split over the stages.
TEST(Biquadra, CutoffNotAboveZeroGivesGainOverZeroForEveryOrderAndStage)
{
    for (const Kind& kind : kKinds)
        for (double cutoff : {0.0, -0.0, -1.0, kNaN, -std::numeric_limits<double>::infinity()})
            for (int order = 1; order <= 4; ++order)
                for (int stage = 0; stage < (order + 1) / 2; ++stage) {
                    // 9 is not among the expected values, so an entry that was not written shows
                    // up.
                    double num[3] = {9, 9, 9};
                    double den[3] = {9, 9, 9};
                    kind.fn(order, stage, 1000, cutoff, -1.5, num, den);
                    EXPECT_EQ(num[0], -1.5) << kind.name;
                    EXPECT_EQ(num[1], 0.0);
                    EXPECT_EQ(num[2], 0.0);
                    EXPECT_EQ(den[0], 0.0);
                    EXPECT_EQ(den[1], 0.0);
                    EXPECT_EQ(den[2], 0.0);
                }
}

TEST(Biquadra, OrderOrStageOutsideTheDesignGivesPassThroughStage)
{
    // Holds both kinds of misfit. Order 5 with stage 2 fails on the order although five poles
    // would need three stages; order 3 with stage 2 fails on the stage, as (3 + 1) / 2 = 2 allows
    // only 0 and 1.
    const struct {
        int order;
        int stage;
    } bad[] = {{0, 0}, {-1, 0}, {5, 0}, {5, 2}, {1000000, 3}, {INT32_MIN, 0},
               {1, 1}, {2, 1}, {3, 2}, {4, 2}, {4, -1}, {2, INT32_MAX}, {3, INT32_MIN}};
    for (const Kind& kind : kKinds)
        for (const auto& b : bad) {
            double num[3] = {9, 9, 9};
            double den[3] = {9, 9, 9};
            // A gain of 2 is passed to show that the pass-through stage ignores it.
            kind.fn(b.order, b.stage, 1000, 100, 2, num, den);
            EXPECT_EQ(num[0], 1.0) << kind.name << " order " << b.order << " stage " << b.stage;
            EXPECT_EQ(num[1], 0.0);
            EXPECT_EQ(num[2], 0.0);
            EXPECT_EQ(den[0], 1.0);
            EXPECT_EQ(den[1], 0.0);
            EXPECT_EQ(den[2], 0.0);
        }
}

// The response of all stages in series, computed here from the returned coefficients.
Complex SeriesResponse(const Kind& kind, int order, double rate, double cutoff, double gain,
                       double frequency, bool* stable)
{
    // This is z^-1 on the unit circle at the given frequency.
    const Complex z1 = std::polar(1.0, -2.0 * M_PI * frequency / rate);
    Complex h(1.0, 0.0);
    *stable = true;
    for (int stage = 0; stage < (order + 1) / 2; ++stage) {
        double b[3];
        double a[3];
        // One call returns one stage, so the loop has to ask for each in turn.
        kind.fn(order, stage, rate, cutoff, gain, b, a);
        h *= (b[0] + b[1] * z1 + b[2] * z1 * z1) / (a[0] + a[1] * z1 + a[2] * z1 * z1);
        // Both roots of z^2 + a1 z + a2 inside the unit circle.
        *stable = *stable && a[0] == 1.0 && std::fabs(a[2]) < 1.0 && std::fabs(a[1]) < 1.0 + a[2];
    }
    return h;
}

// kind is an index into kKinds.
struct ResponseCase {
    int kind;
    int order;
};

// GoogleTest finds this overload by argument type and uses it to print the parameter in place of
// raw bytes.
void PrintTo(const ResponseCase& c, std::ostream* os)
{
    *os << kKinds[c.kind].name << " order " << c.order;
}

// Shares its name with the library's CascadeResponse. That causes no clash because this file does
// not open the Biquadra namespace and qualifies its names instead.
class CascadeResponse : public ::testing::TestWithParam<ResponseCase> {};

TEST_P(CascadeResponse, RequestedGainAtNormalFrequencyAndMinus3dBAtCutoff)
{
    const Kind& kind = kKinds[GetParam().kind];
    const int order = GetParam().order;
    const double rate = 48000.0;
    const double gain = 2.5;
    // The gain is defined at the Nyquist frequency, 24000 here, for high-pass and at DC for
    // low-pass.
    const double normal = kind.highPass ? rate / 2 : 0.0;
    // About 1.76777 for a gain of 2.5.
    const double halfPower = gain / std::sqrt(2.0);
    bool stable = false;

    for (double cutoff : {1000.0, 9000.0}) {
        const Complex atNormal = SeriesResponse(kind, order, rate, cutoff, gain, normal, &stable);
        EXPECT_TRUE(stable) << kind.name << " cutoff " << cutoff;
        // At DC and at Nyquist z^-1 is 1 or -1, so the response must be real. Checking the real
        // part rather than the magnitude also fixes the sign.
        EXPECT_NEAR(atNormal.real(), gain, 1e-12 * gain) << kind.name << " cutoff " << cutoff;
        EXPECT_NEAR(atNormal.imag(), 0.0, 1e-12 * gain);

        const double atCutoff = std::abs(SeriesResponse(kind, order, rate, cutoff, gain, cutoff, &stable));
        if (kind.butterworth) {
            // Pre-warping puts the Butterworth half-power point exactly on the cutoff.
            EXPECT_NEAR(atCutoff, halfPower, 1e-9) << kind.name << " cutoff " << cutoff;
        } else if (cutoff < rate / 40) {
            // Bessel: near the cutoff while the bilinear warping is small.
            EXPECT_NEAR(20 * std::log10(atCutoff / gain), -3.0103, 0.05) << kind.name;
        }
    }
}

std::vector<ResponseCase> AllKindsAndOrders()
{
    // Four kinds times four orders give 16 cases.
    std::vector<ResponseCase> cases;
    for (int kind = 0; kind < 4; ++kind)
        for (int order = 1; order <= 4; ++order)
            cases.push_back({kind, order});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(KindsAndOrders, CascadeResponse, ::testing::ValuesIn(AllKindsAndOrders()),
                         [](const ::testing::TestParamInfo<ResponseCase>& info) {
                             // Builds names such as BesselLowPass_2. GoogleTest requires them to
                             // be unique and made of letters, digits and underscores.
                             return std::string(kKinds[info.param.kind].name) + "_"
                                  + std::to_string(info.param.order);
                         });

// Guards the rule that the root is taken of the magnitude: with two stages, the square root of -2
// would be NaN in each numerator.
TEST(Biquadra, NegativeGainInvertsTheCascadeWithFiniteCoefficients)
{
    for (const Kind& kind : kKinds)
        for (int order = 1; order <= 4; ++order) {
            bool stable = false;
            // 500 is half the sampling rate of 1000 passed below.
            const double normal = kind.highPass ? 500.0 : 0.0;
            const Complex h = SeriesResponse(kind, order, 1000, 100, -2.0, normal, &stable);
            EXPECT_NEAR(h.real(), -2.0, 1e-12) << kind.name << " order " << order;
            for (int stage = 0; stage < (order + 1) / 2; ++stage) {
                double pos[3], neg[3], a[3];
                // Both calls fill the same denominator array, since only the numerators are
                // compared.
                kind.fn(order, stage, 1000, 100, 2.0, pos, a);
                kind.fn(order, stage, 1000, 100, -2.0, neg, a);
                // The sign sits on the first stage; the magnitude is spread as for +2.
                const double sign = stage == 0 ? -1.0 : 1.0;
                // Exact equality holds because both designs multiply by the same share, differing
                // only in its sign.
                for (int i = 0; i < 3; ++i)
                    EXPECT_EQ(neg[i], sign * pos[i]) << kind.name << " order " << order;
            }
        }
}

// Arguments of one exported call, with kind as an index into kKinds.
struct Call {
    int kind;
    int order;
    int stage;
    double rate;
    double cutoff;
    double gain;
};

// Flattens the results to six doubles per call, numerator then denominator, so that two runs can
// be compared as one block of memory.
std::vector<double> RunAll(const std::vector<Call>& calls)
{
    std::vector<double> out;
    for (const Call& c : calls) {
        double num[3], den[3];
        kKinds[c.kind].fn(c.order, c.stage, c.rate, c.cutoff, c.gain, num, den);
        out.insert(out.end(), num, num + 3);
        out.insert(out.end(), den, den + 3);
    }
    return out;
}

TEST(Biquadra, RepeatedAndConcurrentCallsAreBitIdentical)
{
    std::vector<Call> calls;
    // The orders have 1, 1, 2 and 2 stages, so four kinds and three cutoffs give 4 * 6 * 3 = 72
    // calls and 432 doubles.
    for (int kind = 0; kind < 4; ++kind)
        for (int order = 1; order <= 4; ++order)
            for (int stage = 0; stage < (order + 1) / 2; ++stage)
                for (double cutoff : {3.0, 250.0, 4321.5})
                    calls.push_back({kind, order, stage, 10000.0, cutoff, 0.75});
    const std::vector<double> reference = RunAll(calls);
    const std::vector<double> again = RunAll(calls);
    // Comparing bytes is stricter than comparing values, as it tells 0 from -0. It stops the test
    // here because the threads are measured against the same reference.
    ASSERT_EQ(0, std::memcmp(reference.data(), again.data(), reference.size() * sizeof(double)));

    const int kThreads = 4;
    // One counter per thread: each thread writes only its own element, so no lock is needed, and
    // the totals are read after the joins.
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                const std::vector<double> mine = RunAll(calls);
                if (std::memcmp(mine.data(), reference.data(), mine.size() * sizeof(double)) != 0)
                    ++mismatches[t];
            }
        });
    for (std::thread& t : threads)
        t.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

TEST(Biquadra, FailedDesignWritesNothingAndRaisesNothing)
{
    // Six different values, so that a changed or swapped entry can be recognised.
    double num[3] = {11, 12, 13};
    double den[3] = {21, 22, 23};
    // A design that fails the way the root finder does, after writing part of its result.
    Biquadra::RunGuarded(
        [](double* n, double*) {
            // Goes into RunGuarded's local array; num[0] must still be 11 afterwards.
            n[0] = 0.0;
            const double nan = std::numeric_limits<double>::quiet_NaN();
            const Biquadra::Complex a[3] = {{nan, 0}, {1, 0}, {1, 0}};
            Biquadra::Complex x;
            int iterations;
            // The NaN coefficient keeps the iteration from settling, so this raises
            // std::logic_error, which RunGuarded has to absorb.
            Biquadra::LaguerreRoot(2, a, x, iterations);
        },
        num, den);
    EXPECT_EQ(num[0], 11);
    EXPECT_EQ(num[1], 12);
    EXPECT_EQ(num[2], 13);
    EXPECT_EQ(den[0], 21);
    EXPECT_EQ(den[2], 23);

    // The counterpart: a design that finishes must replace the same arrays. The expected value is
    // the Bessel LP 2 row of kFigures.
    Biquadra::RunGuarded(
        [](double* n, double* d) {
            Biquadra::DesignStage(Biquadra::FilterKind::BesselLowPass, 2, 0, 1000, 100, 1, n, d);
        },
        num, den);
    EXPECT_NEAR(num[0], 0.0885107, 1e-6);
    EXPECT_EQ(den[0], 1.0);
}

}  // namespace
