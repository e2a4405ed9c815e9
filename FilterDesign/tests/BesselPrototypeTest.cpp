/*
 * Checks the Bessel coefficients, the poles built from them and the root finder underneath. The
 * parametrised test compares orders 1 to 4 with tabulated values, while the others cover the
 * redesign shortcut, order 0, the sorting of the roots and the error raised when the iteration
 * does not converge.
 */
#include "FilterDesign/BesselPrototype.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

using namespace Biquadra;

namespace {

// Coefficients run from the constant term up; entries past the order are zero and are not
// compared.
struct BesselCase {
    int order;
    double coefficients[5];
    Complex poles[2];  // upper member of each pair, or the real pole last
};

// Order 2 can be followed by hand: s^2 + 3s + 3 has roots -1.5 +/- sqrt(3)/2 i. Poles are rounded
// to six decimals, hence the 5e-7 tolerance below.
const BesselCase kBesselCases[] = {
    {1, {1, 1}, {Complex(-1.0, 0.0)}},
    {2, {3, 3, 1}, {Complex(-1.5, 0.866025)}},
    {3, {15, 15, 6, 1}, {Complex(-1.838907, 1.754381), Complex(-2.322185, 0.0)}},
    {4, {105, 105, 45, 10, 1}, {Complex(-2.103789, 2.657418), Complex(-2.896211, 0.867234)}},
};

class BesselPrototype : public ::testing::TestWithParam<BesselCase> {};

TEST_P(BesselPrototype, CoefficientsAndPoles)
{
    const BesselCase& c = GetParam();
    // Exact comparison works because the factorials, powers and quotients are small whole numbers,
    // such as 40320 / 384 = 105.
    for (int k = 0; k <= c.order; ++k)
        EXPECT_EQ(ReverseBesselCoefficient(k, c.order), c.coefficients[k]) << "k " << k;

    PoleZeroSet set;
    PolynomialRootSolver solver;
    DesignBesselPrototype(set, c.order, solver);
    // Must stop the test on failure, as the loop below relies on the slots having been filled.
    ASSERT_EQ(set.poleCount, c.order);
    for (int i = 0; i < (c.order + 1) / 2; ++i) {
        const RootPairSlot& slot = set.slots[i];
        EXPECT_NEAR(slot.firstPole.real(), c.poles[i].real(), 5e-7) << "slot " << i;
        EXPECT_NEAR(slot.firstPole.imag(), c.poles[i].imag(), 5e-7) << "slot " << i;
        EXPECT_TRUE(IsInfinity(slot.firstZero));
        if (c.poles[i].imag() == 0.0) {
            // The real root is stored as exactly real, whatever the polishing left.
            EXPECT_EQ(slot.firstPole.imag(), 0.0);
            EXPECT_TRUE(IsSingleSlot(slot));
        } else {
            EXPECT_EQ(slot.secondPole, std::conj(slot.firstPole));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Orders, BesselPrototype, ::testing::ValuesIn(kBesselCases));

TEST(BesselRedesign, SameOrderLeavesTheSetAsItIsAndOrderZeroIsEmpty)
{
    PoleZeroSet set;
    PolynomialRootSolver solver;
    DesignBesselPrototype(set, 4, solver);
    // A mark no design of order 4 would produce; a second solve would overwrite it.
    set.slots[1].firstPole = Complex(9.0, 9.0);
    PoleZeroSet before = set;
    DesignBesselPrototype(set, 4, solver);
    EXPECT_EQ(0, std::memcmp(&set, &before, sizeof set));

    // Order 0 differs from the stored order 4, so the early return is not taken and the count is
    // reset.
    DesignBesselPrototype(set, 0, solver);
    EXPECT_EQ(set.poleCount, 0);
    EXPECT_EQ(ReverseBesselCoefficient(0, 0), 1.0);
}

TEST(PolynomialRoots, SortedByFallingImaginaryPart)
{
    // (x - 2)(x + 1)(x^2 + 1): roots i, 2, -1, -i.
    PolynomialRootSolver solver;
    // Constant term first, from x^4 - x^3 - x^2 - x - 2.
    const double a[] = {-2, -1, -1, -1, 1};
    for (int k = 0; k < 5; ++k)
        solver.coefficients[k] = Complex(a[k], 0.0);
    SolvePolynomialRoots(solver, 4);
    EXPECT_NEAR(solver.roots[0].imag(), 1.0, 1e-12);
    EXPECT_NEAR(solver.roots[3].imag(), -1.0, 1e-12);
    // Both middle roots are real, so rounding may decide which comes first. Their sum 2 - 1 and
    // product 2 * -1 hold either way.
    EXPECT_NEAR(solver.roots[1].real() + solver.roots[2].real(), 1.0, 1e-12);
    EXPECT_NEAR(solver.roots[1].real() * solver.roots[2].real(), -2.0, 1e-12);
}

TEST(PolynomialRoots, NonConvergenceRaisesLaguerreFailed)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A NaN constant term makes the value NaN in each step. Comparisons with NaN are false, so
    // neither early return is taken and all 8 * 10 steps run.
    const Complex a[3] = {Complex(nan, 0.0), Complex(1.0, 0.0), Complex(1.0, 0.0)};
    Complex x(0.0, 0.0);
    int iterations = 0;
    try {
        LaguerreRoot(2, a, x, iterations);
        FAIL() << "no error raised";
    } catch (const std::logic_error& e) {
        EXPECT_EQ(std::string(e.what()), "laguerre failed");
        EXPECT_EQ(iterations, 80);
    }
}

}  // namespace
