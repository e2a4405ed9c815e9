/*
 * Checks the digital filter designs that mkfilter writes as numerator x and denominator y, along
 * with the helper exports around it. The designs are measured by their gain at chosen frequencies,
 * or compared with coefficients from a separately derived Butterworth design. mkfilter returns the
 * number of coefficients per array, and the tests assert that count before they read the arrays.
 * Further tests cover refused orders, resonators and the conversion of coefficients to integers.
 */
#include "usblib/MkFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace {

using cplx = std::complex<double>;
const double kPi = 3.14159265358979323846;

// Gain of y[k] = sum x[i] u[k-i] - sum_{i>=1} y[i] v[k-i] at z = e^{jw}.
double gainAt(const std::vector<double>& x, const std::vector<double>& y, double w)
{
    // w is in radians per sample, so 0 is DC and pi is half the sampling rate. The denominator sum
    // includes y[0], which matches the recursion because y[0] is 1.
    cplx num = 0, den = 0;
    for (size_t i = 0; i < x.size(); ++i)
        num += x[i] * std::polar(1.0, -w * double(i));
    for (size_t i = 0; i < y.size(); ++i)
        den += y[i] * std::polar(1.0, -w * double(i));
    return std::abs(num / den);
}

// Chains filter sections by multiplying their polynomials: {1, 2} times {1, 3} gives {1, 5, 6}.
// The result has one element fewer than both inputs together.
std::vector<double> polyMul(const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<double> r(a.size() + b.size() - 1, 0.0);
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = 0; j < b.size(); ++j)
            r[i + j] += a[i] * b[j];
    return r;
}

// Independent Butterworth design: cascade of the textbook bilinear sections with
// K = tan(pi fc), written from the analog prototype, not from the designer.
void referenceButterworth(int n, double fc, bool highpass, std::vector<double>& b, std::vector<double>& a)
{
    const double K = std::tan(kPi * fc);
    // A single 1 is the neutral element of polyMul, so the sections can be multiplied in one after
    // another.
    b = {1.0};
    a = {1.0};
    // An odd order has one real pole, which gets a first-order section. The remaining poles come
    // in conjugate pairs.
    if (n % 2 == 1) {
        const double d = 1.0 + K;
        const std::vector<double> bs = highpass ? std::vector<double>{1.0 / d, -1.0 / d}
                                                : std::vector<double>{K / d, K / d};
        b = polyMul(b, bs);
        a = polyMul(a, {1.0, (K - 1.0) / d});
    }
    for (int k = 1; k <= n / 2; ++k) {
        const double q = 1.0 / (2.0 * std::sin((2.0 * k - 1.0 + (n % 2)) * kPi / (2.0 * n)));
        // Pair angles: for odd n the pairs sit at k*pi/n, for even n at (k-0.5)*pi/n.
        const double qq = (n % 2 == 1) ? 1.0 / (2.0 * std::cos(k * kPi / n)) : q;
        // qq sets the damping of the pair: order 2 gives 0.7071, order 3 gives 1, and order 4
        // gives 1.3066 and 0.5412. Dividing by d makes the leading denominator coefficient 1, as
        // in mkfilter's output.
        const double d = 1.0 + K / qq + K * K;
        std::vector<double> bs = highpass ? std::vector<double>{1.0 / d, -2.0 / d, 1.0 / d}
                                          : std::vector<double>{K * K / d, 2 * K * K / d, K * K / d};
        b = polyMul(b, bs);
        a = polyMul(a, {1.0, 2.0 * (K * K - 1.0) / d, (1.0 - K / qq + K * K) / d});
    }
}

TEST(MkFilter, ButterworthLowpassOrder2WorkedExample)
{
    double x[3], y[3];
    ASSERT_EQ(mkfilter("Bu", 0.0, "Lp", 2, 0.1, 0.0, x, y), 3);
    // The values can be checked by hand: the numerator sums to 0.26982 and so does the
    // denominator, which gives a gain of 1 at DC.
    const double ex[3] = {0.0674552738890719, 0.134910547778144, 0.0674552738890719};
    const double ey[3] = {1.0, -1.14298050253990, 0.412801598096189};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(x[i], ex[i], 1e-12) << i;
        EXPECT_NEAR(y[i], ey[i], 1e-12) << i;
    }
}

// fc is a fraction of the sampling rate, so 0.1 lies at 2 * pi * 0.1 radians per sample.
struct BuCase { int order; double fc; bool highpass; };
class MkFilterButterworth : public ::testing::TestWithParam<BuCase> {};

TEST_P(MkFilterButterworth, AgreesWithIndependentBilinearDesign)
{
    const BuCase c = GetParam();
    std::vector<double> x(c.order + 1), y(c.order + 1), b, a;
    ASSERT_EQ(mkfilter("Bu", 0.0, c.highpass ? "Hp" : "Lp", c.order, c.fc, 0.0, x.data(), y.data()), c.order + 1);
    referenceButterworth(c.order, c.fc, c.highpass, b, a);
    for (int i = 0; i <= c.order; ++i) {
        EXPECT_NEAR(x[i], b[i], 1e-10) << "x" << i;
        EXPECT_NEAR(y[i], a[i], 1e-10) << "y" << i;
    }
    // A high-pass has its unit gain at half the sampling rate, a low-pass at DC.
    EXPECT_NEAR(gainAt(x, y, c.highpass ? kPi : 0.0), 1.0, 1e-12);
    // The cutoff is the half-power point, a gain of 0.7071. It lands exactly on fc because the
    // bilinear design prewarps the frequency.
    EXPECT_NEAR(gainAt(x, y, 2 * kPi * c.fc), std::sqrt(0.5), 1e-9);
}

// Odd and even orders are both needed, since referenceButterworth builds them along different
// branches.
INSTANTIATE_TEST_SUITE_P(Orders, MkFilterButterworth,
                         ::testing::Values(BuCase{1, 0.1, false}, BuCase{2, 0.05, false}, BuCase{3, 0.2, false},
                                           BuCase{4, 0.15, false}, BuCase{5, 0.01, false}, BuCase{1, 0.1, true},
                                           BuCase{2, 0.3, true}, BuCase{3, 0.25, true}, BuCase{6, 0.1, true}));

// Every Bessel prototype is normalised to -3 dB at 1 rad/s; with prewarping the
// digital design must land exactly there, at unit DC gain, for every table order.
TEST(MkFilter, BesselPrototypesAreNormalisedToMinus3dB)
{
    // 10 is the highest Bessel order in the table, and order 11 is refused in
    // DesignsBeyondTheTablesWriteNothing.
    for (int n = 1; n <= 10; ++n) {
        std::vector<double> x(n + 1), y(n + 1);
        ASSERT_EQ(mkfilter("Be", 0.0, "Lp", n, 0.1, 0.0, x.data(), y.data()), n + 1);
        EXPECT_NEAR(gainAt(x, y, 0.0), 1.0, 1e-10) << n;
        EXPECT_NEAR(gainAt(x, y, 2 * kPi * 0.1), std::sqrt(0.5), 1e-9) << n;
    }
}

// Checks by arithmetic alone, without calling mkfilter, that the poles written here have the
// Bessel shape. A single frequency scale has to match every coefficient at once.
TEST(MkFilter, BesselPolynomialCheckOfOrder2And3)
{
    // Order 2: poles -1.10160133059 +- 0.636009824757 j -> s^2 + 2.20320266118 s + 1.61803398875.
    // Bessel theta_2 = s^2 + 3 s + 3; with s = g s': g = 3/2.20320266118, g^2 = 3/1.61803398875.
    const double c1 = 2 * 1.10160133059, c0 = 1.10160133059 * 1.10160133059 + 0.636009824757 * 0.636009824757;
    // The s term fixes the scale at g = 1.36165, and its square 1.8541 must then equal the ratio
    // of the constant terms.
    const double g = 3.0 / c1;
    EXPECT_NEAR(g * g, 3.0 / c0, 1e-9);
    // Order 3: theta_3 = s^3 + 6 s^2 + 15 s + 15.
    const double r = 1.32267579991, pr = 1.04740916101, pi = 0.999264436281;
    const double m = pr * pr + pi * pi;
    // These are the coefficients of (s + r)(s^2 + 2 pr s + m) multiplied out.
    const double a2 = r + 2 * pr, a1 = 2 * pr * r + m, a0 = r * m;
    const double g3 = 6.0 / a2;
    EXPECT_NEAR(a1 * g3 * g3, 15.0, 1e-8);
    EXPECT_NEAR(a0 * g3 * g3 * g3, 15.0, 1e-8);
}

// With a single real pole and the same -3 dB normalisation, the two families have the same
// prototype.
TEST(MkFilter, OrderOneBesselEqualsOrderOneButterworth)
{
    double xb[2], yb[2], xu[2], yu[2];
    ASSERT_EQ(mkfilter("Be", 0, "Lp", 1, 0.2, 0, xb, yb), 2);
    ASSERT_EQ(mkfilter("Bu", 0, "Lp", 1, 0.2, 0, xu, yu), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_DOUBLE_EQ(xb[i], xu[i]);
        EXPECT_DOUBLE_EQ(yb[i], yu[i]);
    }
}

TEST(MkFilter, BandPassAndBandStopHaveUnitGainAtTheirReference)
{
    std::vector<double> x(9), y(9);
    // A band design doubles the order, so order 4 needs 2 * 4 + 1 = 9 coefficients.
    ASSERT_EQ(mkfilter("Bu", 0, "Bp", 4, 0.1, 0.2, x.data(), y.data()), 9);
    // The band-pass is normalised at the arithmetic middle of its edges, 0.15 of the sampling
    // rate, unlike the notch below.
    const double centre = kPi * (0.1 + 0.2);
    EXPECT_NEAR(gainAt(x, y, centre), 1.0, 1e-9);
    EXPECT_LT(gainAt(x, y, 0.0), 1e-6);
    ASSERT_EQ(mkfilter("Ch", -0.5, "Bs", 2, 0.1, 0.2, x.data(), y.data()), 5);
    // The last four elements still hold band-pass coefficients, and gainAt would add them in.
    x.resize(5);
    y.resize(5);
    EXPECT_NEAR(gainAt(x, y, 0.0), 1.0, 1e-9);
    // The edges are prewarped, their geometric mean is taken, and 2 * atan(w0 / 2) maps it back.
    // That gives about 0.905 radians, below the arithmetic middle at 0.942.
    const double w0 = std::sqrt(2 * std::tan(kPi * 0.1) * 2 * std::tan(kPi * 0.2));
    EXPECT_LT(gainAt(x, y, 2 * std::atan(w0 / 2)), 1e-6);   // the notch sits at the geometric centre
}

TEST(MkFilter, ChebyshevWithNonNegativeRippleStillReturnsItsCount)
{
    double x[3], y[3];
    // Capturing has to start before the call and is ended by GetCapturedStderr. The message is the
    // only sign of the bad ripple, since the returned count looks normal.
    testing::internal::CaptureStderr();
    EXPECT_EQ(mkfilter("Ch", 1.0, "Lp", 2, 0.1, 0, x, y), 3);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("mkfilter: Chebyshev ripple is 1 dB; must be .lt. 0.0"), std::string::npos) << err;
}

TEST(MkFilter, ResonatorWithQZeroIsAnOscillator)
{
    double x[3], y[3];
    ASSERT_EQ(mkfilter("Re", 0.0, "Bp", 2, 0.1, 0.1, x, y), 3);
    EXPECT_DOUBLE_EQ(y[0], 1.0);
    // Poles on the unit circle at 36 degrees give the denominator 1, -1.618, 1. It is zero at that
    // frequency, so no gain is measured and the numerator is only checked for being finite.
    EXPECT_NEAR(y[1], -2.0 * std::cos(2 * kPi * 0.1), 1e-12);
    EXPECT_NEAR(y[2], 1.0, 1e-12);   // pole radius 1
    for (double v : x)
        EXPECT_TRUE(std::isfinite(v));
}

TEST(MkFilter, ResonatorWithQHasZeroPhaseAndUnitGainAtCentre)
{
    double x[3], y[3];
    ASSERT_EQ(mkfilter("Re", 10.0, "Bp", 2, 0.1, 0.1, x, y), 3);
    // A pointer does not convert to double, so {x, x + 3} picks the iterator constructor and
    // copies three values.
    EXPECT_NEAR(gainAt({x, x + 3}, {y, y + 3}, 2 * kPi * 0.1), 1.0, 1e-9);
    ASSERT_EQ(mkfilter("Re", 10.0, "Bs", 2, 0.1, 0.1, x, y), 3);
    EXPECT_LT(gainAt({x, x + 3}, {y, y + 3}, 2 * kPi * 0.1), 1e-9);
}

TEST(MkFilter, AllPassAndUnknownBandsAreNotNormalised)
{
    double x[3], y[3];
    ASSERT_EQ(mkfilter("Re", 5.0, "Ap", 2, 0.1, 0.1, x, y), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(std::isfinite(x[i]) && std::isfinite(y[i]));
    // An all-pass keeps unit magnitude everywhere once left unscaled.
    EXPECT_NEAR(gainAt({x, x + 3}, {y, y + 3}, 0.7), gainAt({x, x + 3}, {y, y + 3}, 2.0), 1e-9);
    double xu[3] = {7, 7, 7}, yu[3] = {7, 7, 7};
    // An unknown band name is not refused: the count for order 2 still comes back.
    EXPECT_EQ(mkfilter("Bu", 0.0, "Xx", 2, 0.1, 0.1, xu, yu), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(std::isfinite(xu[i])) << i;
}

TEST(MkFilter, DesignsBeyondTheTablesWriteNothing)
{
    // Order 40 would need 41 coefficients, one more than fits here, so the refusal has to come
    // before anything is written.
    double x[40], y[40];
    for (double& v : x) v = 42.0;
    EXPECT_EQ(mkfilter("Be", 0, "Lp", 11, 0.1, 0, x, y), 0);
    EXPECT_EQ(mkfilter("Be", 0, "Lp", 0, 0.1, 0, x, y), 0);
    EXPECT_EQ(mkfilter("Bu", 0, "Lp", 33, 0.1, 0, x, y), 0);
    EXPECT_EQ(mkfilter("Ch", -1, "Hp", 40, 0.1, 0, x, y), 0);
    EXPECT_EQ(x[0], 42.0);
}

TEST(MkFilter, HelperExports)
{
    // The tolerance pins the rounded factor 6.2832. The exact 2 * pi would give 0.06283185 and
    // fail.
    EXPECT_NEAR(mkfilter_highpass_k(1000, 10.0), 0.062832, 1e-15);
    EXPECT_NEAR(mkfilter_highpass_frequency_from_k(1000, 0.062832), 10.0, 1e-3);
    EXPECT_NEAR(mkfilter_highpass_coeff(1000, 10.0), 1.0 - 0.062832, 1e-15);
    EXPECT_NEAR(mkfilter_highpass_frequency_from_coeff(1000, 1.0 - 0.062832), 10.0, 1e-3);

    double num[2], den[2], pair[2];
    EXPECT_EQ(mkfilter_OVIK2(10000, 1.0, 1.0, 1e-3, 50.0, num, den), 2);
    EXPECT_NEAR((num[0] + num[1]) / (den[0] + den[1]), 2.0, 1e-12);   // DC gain e = (b+c)/c
    EXPECT_EQ(mkfilter_OVIK1_k(10000, 1.0, 1.0, 1e-3, 3.0, 50.0, pair), 2);
    // Works out to 50 / 0.002 / 10000 = 2.5, so the expected pair is {5, 2.5}.
    const double a = 50.0 / (2.0 * 1e-3) / 10000;
    EXPECT_DOUBLE_EQ(pair[1], a);
    EXPECT_DOUBLE_EQ(pair[0], 2.0 * a);

    const double first[2] = {1, 2}, second[2] = {3, 4};
    // Holds the scale and then both sets, 1 + 2 + 2 values. The scale is stored in front and not
    // multiplied into the coefficients.
    double out[5];
    mkfilter_scale_coef_in_one_set(2, 0.5, first, second, out);
    EXPECT_EQ(std::vector<double>(out, out + 5), (std::vector<double>{0.5, 1, 2, 3, 4}));
}

TEST(MkFilter, IntegerNormalisation)
{
    // The largest magnitude maps to 32767 and signs are kept. 0.5 becomes 16383.5 and is rounded
    // to 16384, and 0.25 becomes 8191.75 and is rounded to 8192.
    const double v[3] = {0.5, -1.0, 0.25};
    int32_t o[3];
    mkfilter_normalize_coeffs_int(3, 32767, v, o);
    EXPECT_EQ(std::vector<int32_t>(o, o + 3), (std::vector<int32_t>{16384, -32767, 8192}));

    int16_t s[3];
    mkfilter_normalize_coeffs_short(3, 32767, v, s);
    EXPECT_EQ(std::vector<int16_t>(s, s + 3), (std::vector<int16_t>{16384, -32767, 8192}));

    // The leading scale stays out of the peak search: 0.1 * 1000 = 100. The other values are
    // divided by their peak 4, so 2.0 becomes 500 and 1.0 becomes 250.
    const double w[4] = {0.1, 2.0, -4.0, 1.0};
    int32_t p[4];
    mkfilter_normalize_scale_coeffs_int(4, 1000, w, p);
    EXPECT_EQ(std::vector<int32_t>(p, p + 4), (std::vector<int32_t>{100, 500, -1000, 250}));

    // With all zeros there is no peak to divide by. The outputs start at 5, so reading 0 shows
    // they were written.
    const double zeros[2] = {0.0, 0.0};
    int32_t z[2] = {5, 5};
    mkfilter_normalize_coeffs_int(2, 100, zeros, z);
    EXPECT_EQ(z[0], 0);
    EXPECT_EQ(z[1], 0);
}

} // namespace
