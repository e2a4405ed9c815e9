#include "base/SpectrumFFT.h"

#include "base/FFTCore.h"

namespace SpectrumFFT {
namespace {
bool gInitialized = false;
}  // namespace

void InitModule() { gInitialized = true; }

int32_t Forward(int32_t n, double* re, double* im) {
  return FFTCore::Transform(n, re, im, -1) ? n : 0;
}

int32_t Inverse(int32_t n, double* re, double* im) {
  return FFTCore::Transform(n, re, im, +1) ? n : 0;
}

}  // namespace SpectrumFFT
