/*
 * Keeps one shared simplex object and forwards the calls to it, so there is a single search at a
 * time; Start hands over the initial step and reads back the value the simplex settled on.
 */
#include "base/Minimizer.h"

#include "base/DownhillSimplex.h"

namespace Minimizer {
namespace {
bool gInitialized = false;
DownhillSimplex<double> gSimplex;
}  // namespace

double initialStep = 0;

void InitModule() { gInitialized = true; }

bool Start(int32_t N) {
  gSimplex.initialStep = initialStep;
  const bool ok = gSimplex.Start(N);
  initialStep = gSimplex.initialStep;
  return ok;
}

void Step(double* params, double value) { gSimplex.Step(params, value); }
bool ConvergedAbs(double tolerance) { return gSimplex.ConvergedAbs(tolerance); }
bool ConvergedRel(double tolerance) { return gSimplex.ConvergedRel(tolerance); }
void Centroid(double* params) { gSimplex.Centroid(params); }

}  // namespace Minimizer
