#pragma once
// The power spectrum of a range of samples for the spectrum functions of the online analysis:
// the one-sided power spectral density (units² per Hz), averaged over consecutive segments of
// the transform length, in log10, with the log10 of its frequencies; optionally compressed
// onto a logarithmic frequency grid. The transform length is bounded by the spectrum buffer
// size S ("MaxFFTSamples_Setup"), which bounds the memory of a call whatever the range.
#include <cstdint>

namespace Spectrum {

void InitModule();

// The buffer sizes the Configuration offers; any other stored value counts as 1024.
bool IsBufferSize(int32_t size);
// S as the settings give it, a stored value that is not offered replaced by 1024 (with a
// notebook line, once per value).
int32_t BufferSize();
// The transform length for a range of n samples: S when n >= S, else the largest 8·2^k <= n.
int32_t TransformLength(int32_t n);
// N/2: the number of points of an uncompressed spectrum of n samples.
int32_t PointCount(int32_t n);

// out receives up to S/2 values; both return the number written, 0 on failure.
int32_t LogPower(double* out, const float* samples, int32_t n, double dx, bool compress);
int32_t LogFrequencies(double* out, const float* samples, int32_t n, double dx, bool compress);

// Compresses m log-frequencies (and, when given, the m densities beside them, in place) onto
// round(100·log10(S)) bins; the number of points left, 0 when it fails.
int32_t Compress(double* frequencies, double* densities, int32_t m, int32_t bufferSize);

}  // namespace Spectrum
