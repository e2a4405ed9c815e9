#pragma once
// The Bessel analog prototype: poles are the roots of the reverse Bessel polynomial
// (unit group delay), found with Laguerre's method.

#include "FilterDesign/BiquadDesign.h"

namespace Biquadra {

struct PolynomialRootSolver {
    static constexpr int kMaxDegree = 4;
    Complex coefficients[kMaxDegree + 1] = {};  // coefficients[0] is the constant term
    Complex working[kMaxDegree + 1] = {};       // deflated as roots are found
    Complex roots[kMaxDegree] = {};
};

// -3 dB frequency (radians per second) of the unit-delay prototype, indexed by order - 1.
extern const double BesselCutoffFactors[4];

double ReverseBesselCoefficient(int k, int n);

// Raise std::logic_error("laguerre failed") when an iteration does not converge.
void LaguerreRoot(int m, const Complex* a, Complex& x, int& iterations);
void SolvePolynomialRoots(PolynomialRootSolver& solver, int m);
void DesignBesselPrototype(PoleZeroSet& analog, int order, PolynomialRootSolver& solver);

}  // namespace Biquadra
