// Re-entrant downhill-simplex minimiser of up to 19 parameters in double precision: the caller
// evaluates the function at the parameters that Step proposes and hands the value back.
#pragma once

#include <cstdint>

namespace Minimizer {

void InitModule();

// Relative size of the first simplex; a value below 1e-8 is taken as 0.1 by Start.
extern double initialStep;

// Starts a new search of N parameters (abandoning one in progress); false for N outside
// 1 .. 19, which leaves Step without effect until a valid Start.
bool Start(int32_t N);
// Takes the value at the parameters returned last (the start point on the first call) and
// writes the next parameters to evaluate.
void Step(double* params, double value);
bool ConvergedAbs(double tolerance);
bool ConvergedRel(double tolerance);
void Centroid(double* params);

}  // namespace Minimizer
