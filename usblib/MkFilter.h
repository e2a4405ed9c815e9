#pragma once
// IIR filter design for devices that filter in hardware: analog prototype poles
// (Bessel, Butterworth, Chebyshev), band transformation and bilinear transform,
// or resonators designed directly in the z-plane; plus small helpers that pack
// and scale coefficient sets for device registers. Pure computation, no state.
#include <cstdint>

#include "usblib/OvikUsbExport.h"

extern "C" {

// Returns the number of coefficients written to each of xcoeffs and ycoeffs
// (z-plane zeros + 1), highest power of z first, ycoeffs[0] = 1; 0 when the
// requested design has more poles than the design can hold (nothing written).
OVIKUSB_API int mkfilter(const char* filterKind, double rippleOrQ, const char* bandKind, int order,
                         double alpha1, double alpha2, double* xcoeffs, double* ycoeffs);

OVIKUSB_API int mkfilter_OVIK1(int sampleRate, double b, double c, double d, double e, double f,
                               double numerator[2], double denominator[2]);
OVIKUSB_API int mkfilter_OVIK1_k(int sampleRate, double b, double c, double d, double e, double f,
                                 double pair[2]);
OVIKUSB_API int mkfilter_OVIK2(int sampleRate, double b, double c, double d, double f,
                               double numerator[2], double denominator[2]);
OVIKUSB_API int mkfilter_OVIK2_k(int sampleRate, double b, double c, double d, double f, double pair[2]);

OVIKUSB_API double mkfilter_highpass_k(int sampleRate, double frequency);
OVIKUSB_API double mkfilter_highpass_coeff(int sampleRate, double frequency);
OVIKUSB_API double mkfilter_highpass_frequency_from_k(int sampleRate, double k);
OVIKUSB_API double mkfilter_highpass_frequency_from_coeff(int sampleRate, double coeff);

OVIKUSB_API void mkfilter_coef_in_one_set(int n, const double* first, const double* second, double* out);
OVIKUSB_API void mkfilter_scale_coef_in_one_set(int n, double scale, const double* first,
                                                const double* second, double* out);
OVIKUSB_API void mkfilter_normalize_coeffs_int(int n, int scale, const double* values, int32_t* out);
OVIKUSB_API void mkfilter_normalize_coeffs_short(int n, int scale, const double* values, int16_t* out);
OVIKUSB_API void mkfilter_normalize_scale_coeffs_int(int n, int scale, const double* values, int32_t* out);

} // extern "C"
