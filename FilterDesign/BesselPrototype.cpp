/*
 * Builds the analog Bessel prototype of one order. DesignBesselPrototype fills the solver's
 * coefficients from a closed form and SolvePolynomialRoots finds the roots one at a time with
 * LaguerreRoot, dividing each out of a working copy. The roots are then polished against the full
 * coefficients and sorted, and that sort is what lets the design pick pairs and the real root by
 * index. The caller's PolynomialRootSolver is the scratch storage shared by these steps.
 */
#include "FilterDesign/BesselPrototype.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Biquadra {

// DesignStage divides a low-pass cutoff by the factor and multiplies a high-pass cutoff by it.
const double BesselCutoffFactors[4] = {1.0, 1.36165412871613, 1.75567236868121,
                                       2.11391767490422};

namespace {

// An argument of 0 skips the loop and gives 1, which the first and last coefficients rely on.
double Factorial(int x)
{
    double result = 1.0;
    for (int k = x; k >= 1; --k)
        result *= k;
    return result;
}

// Repeated squaring over the exponent's bits: exponent 3 takes 2, then 2 * 4 = 8.
double PowerOfTwo(int exponent)
{
    double result = 1.0;
    double base = 2.0;
    while (exponent > 0) {
        if (exponent & 1)
            result *= base;
        base *= base;
        exponent >>= 1;
    }
    return result;
}

}  // namespace

// For n = 2, k = 0 this is 4! / (0! * 2! * 2^2) = 24 / 8 = 3, and k = 1 gives 6 / 2 = 3.
double ReverseBesselCoefficient(int k, int n)
{
    return Factorial(2 * n - k) / ((Factorial(k) * Factorial(n - k)) * PowerOfTwo(n - k));
}

// On entry x is the starting guess, on return the root; a holds m + 1 coefficients, constant term
// first.
void LaguerreRoot(int m, const Complex* a, Complex& x, int& iterations)
{
    // Fractional steps every tenth iteration break limit cycles.
    static const double kFraction[9] = {0.0, 0.5, 0.25, 0.75, 0.13, 0.38, 0.62, 0.88, 1.0};
    const double kEps = 2.220446049250313e-16;  // 2^-52
    const int kBlocks = 8;
    const int kBlockLength = 10;

    for (int it = 1; it <= kBlocks * kBlockLength; ++it) {
        iterations = it;
        Complex b = a[m];
        double err = std::abs(b);
        Complex d(0.0, 0.0);
        Complex f(0.0, 0.0);
        const double abx = std::abs(x);
        for (int j = m - 1; j >= 0; --j) {
            // Horner's scheme for the value b, the first derivative d and half the second
            // derivative f. The order matters: each line needs the previous value of the one below
            // it.
            f = x * f + d;
            d = x * d + b;
            b = x * b + a[j];
            err = std::abs(b) + abx * err;
        }
        err *= kEps;
        if (err >= std::abs(b))
            return;  // the value is zero within round-off: x is a root

        const Complex g = d / b;
        const Complex g2 = g * g;
        const Complex h = g2 - 2.0 * f / b;
        const Complex sq = std::sqrt(static_cast<double>(m - 1) * (static_cast<double>(m) * h - g2));
        // Taking the larger of the two denominators avoids cancellation and gives the smaller
        // step.
        Complex gp = g + sq;
        const Complex gm = g - sq;
        const double abp = std::abs(gp);
        const double abm = std::abs(gm);
        if (abm > abp)
            gp = gm;
        const Complex dx = std::max(abp, abm) > 0.0
                               ? static_cast<double>(m) / gp
                               : (1.0 + abx) * Complex(std::cos(it), std::sin(it));
        const Complex x1 = x - dx;
        if (x1.real() == x.real() && x1.imag() == x.imag())
            return;
        // Step 10 moves by kFraction[1] = 0.5 of dx, step 80 by kFraction[8] = 1.0.
        if (it % kBlockLength != 0)
            x = x1;
        else
            x = x - kFraction[it / kBlockLength] * dx;
    }
    throw std::logic_error("laguerre failed");
}

void SolvePolynomialRoots(PolynomialRootSolver& solver, int m)
{
    Complex* w = solver.working;
    for (int j = 0; j <= m; ++j)
        w[j] = solver.coefficients[j];

    int iterations = 0;
    for (int j = m - 1; j >= 0; --j) {
        Complex x(0.0, 0.0);
        LaguerreRoot(j + 1, w, x, iterations);
        if (std::abs(x.real()) * 2e-30 >= std::abs(x.imag()))
            x.imag(0.0);
        solver.roots[j] = x;
        // Deflate: divide the found root out of the working polynomial.
        Complex b = w[j + 1];
        // Synthetic division leaves the quotient in w[0..j]; the remainder ends in b and is
        // dropped.
        for (int jj = j; jj >= 0; --jj) {
            const Complex c = w[jj];
            w[jj] = b;
            b = x * b + c;
        }
    }

    // Deflation accumulates round-off; polish every root against the full polynomial.
    for (int j = 0; j < m; ++j)
        LaguerreRoot(m, solver.coefficients, solver.roots[j], iterations);

    // Largest imaginary part first; equal imaginary parts keep their order.
    for (int j = 1; j < m; ++j) {
        const Complex x = solver.roots[j];
        int i = j - 1;
        while (i >= 0 && solver.roots[i].imag() < x.imag()) {
            solver.roots[i + 1] = solver.roots[i];
            --i;
        }
        solver.roots[i + 1] = x;
    }
}

void DesignBesselPrototype(PoleZeroSet& analog, int order, PolynomialRootSolver& solver)
{
    if (order == analog.designedOrder)
        return;
    analog.poleCount = 0;
    for (int k = 0; k <= order; ++k)
        solver.coefficients[k] = Complex(ReverseBesselCoefficient(k, order), 0.0);
    SolvePolynomialRoots(solver, order);
    // Only a finished prototype counts as designed, so a failed solve is not taken as done.
    analog.designedOrder = order;

    // roots[0 .. order/2 - 1] are the upper members of the conjugate pairs.
    for (int i = 0; i < order / 2; ++i)
        AddConjugateSlot(analog, solver.roots[i], Infinity());
    // Order 3 sorts as upper, real, lower, so the real root is roots[1]. Dropping its imaginary
    // part removes what polishing may have left.
    if (order % 2 != 0)
        AddSingleSlot(analog, Complex(solver.roots[order / 2].real(), 0.0), Infinity());
}

}  // namespace Biquadra
