#include "base/Simplex.h"

#include "base/DownhillSimplex.h"

namespace Simplex {
namespace {
bool gInitialized = false;
DownhillSimplex<float> gSimplex;
}  // namespace

float initialStep = 0;

void InitModule() { gInitialized = true; }

bool Start(int32_t N) {
  gSimplex.initialStep = initialStep;
  const bool ok = gSimplex.Start(N);
  initialStep = gSimplex.initialStep;
  return ok;
}

void Step(float* params, float value) { gSimplex.Step(params, value); }
bool ConvergedAbs(double tolerance) { return gSimplex.ConvergedAbs(tolerance); }
bool ConvergedRel(double tolerance) { return gSimplex.ConvergedRel(tolerance); }
void Centroid(float* params) { gSimplex.Centroid(params); }

}  // namespace Simplex
