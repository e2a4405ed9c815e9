#ifndef BIQUADRA_H
#define BIQUADRA_H
/* Biquadra: Bessel and Butterworth low- and high-pass filters of order 1 to 4 as cascades of
   biquad stages. Each call designs the whole filter and writes one stage:
   numerator = {b0, b1, b2}, denominator = {a0, a1, a2}, with
   H(z) = (b0 + b1 z^-1 + b2 z^-2) / (a0 + a1 z^-1 + a2 z^-2) and a0 = 1.
   A filter of order n has (n + 1) / 2 stages; run them in series. gain is the gain of the
   whole cascade at DC (low-pass) or at the Nyquist frequency (high-pass).
   A cutoff that is not above 0 gives numerator {gain, 0, 0} and denominator {0, 0, 0}; an
   order outside 1..4 or a stage index outside 0..(order + 1) / 2 - 1 gives the pass-through
   stage {1, 0, 0} / {1, 0, 0}. The functions keep no state and may run on many threads. */

#include <stdint.h>

#if defined(__GNUC__)
#define BIQUADRA_API __attribute__((visibility("default")))
#else
#define BIQUADRA_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The Bessel designs move the cutoff so that the -3 dB point lies near it. */
BIQUADRA_API void GetBesselHighPassBiQuads3dB(int32_t order, int32_t stageIndex,
                                              double samplingRate, double cutoff, double gain,
                                              double* numerator, double* denominator);
BIQUADRA_API void GetBesselLowPassBiQuads3dB(int32_t order, int32_t stageIndex,
                                             double samplingRate, double cutoff, double gain,
                                             double* numerator, double* denominator);
BIQUADRA_API void GetButterworthHighPassBiQuads(int32_t order, int32_t stageIndex,
                                                double samplingRate, double cutoff, double gain,
                                                double* numerator, double* denominator);
BIQUADRA_API void GetButterworthLowPassBiQuads(int32_t order, int32_t stageIndex,
                                               double samplingRate, double cutoff, double gain,
                                               double* numerator, double* denominator);

#ifdef __cplusplus
}
#endif

#endif
