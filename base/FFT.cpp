/*
 * Passes both directions to one shared in-place transform, told apart only by sign.
 */
#include "base/FFT.h"

#include "base/FFTCore.h"

namespace FFT {
namespace {
bool gInitialized = false;
}  // namespace

void InitModule() { gInitialized = true; }
void Forward(int32_t n, float* re, float* im) { FFTCore::Transform(n, re, im, -1); }
// A positive sign makes Transform run its forward pass with re and im swapped.
void Inverse(int32_t n, float* re, float* im) { FFTCore::Transform(n, re, im, +1); }

}  // namespace FFT
