/*
 * Turns a range of samples into log10 densities and their log10 frequencies. LogPower cuts the
 * range into segments of TransformLength, sums their densities in PowerSum, averages and takes the
 * log; LogFrequencies computes the matching axis without reading samples. The two results pair up
 * index by index only when both calls get the same n, dx and compress while the buffer size
 * setting stays unchanged, since each derives the length and the bins anew.
 */
#include "analysis/measure/Spectrum.h"

#include "acquisition/StimLinks.h"
#include "base/SpectrumFFT.h"
#include "settings/Settings.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <new>

namespace Spectrum {

namespace {

bool gInitialised = false;
int32_t gReported = 0;  // the refused stored size last reported

using Work = std::unique_ptr<double[]>;

// Answers null instead of throwing when memory is short, so callers must test it. The zero fill
// matters for the sum buffer, which PowerSum only adds to.
Work Zeroed(int32_t count) { return Work(new (std::nothrow) double[size_t(count)]()); }

// Sums the one-sided density of every whole segment into sum[0 .. N/2 - 1]; the segment
// count, 0 when the range is too short.
int32_t PowerSum(const float* samples, int32_t n, double dx, double* re, double* im, double* sum)
{
    const int32_t length = TransformLength(n);
    if (length < 16 || !samples)
        return 0;
    const int32_t half = length / 2;
    // e² equals dx / N, so 2·(a² + b²) below is the one-sided density 2·dx/N·|X|².
    const double e = (1.0 / length) / std::sqrt(1.0 / (dx * length));
    int32_t segments = 0;
    // Samples after the last whole segment are ignored: n = 2500 with N = 1024 uses 2048 of them.
    // The 64-bit sum keeps the test from overflowing for n near the int32 limit.
    for (int32_t first = 0; int64_t(first) + length <= n; first += length) {
        for (int32_t k = 0; k < length; ++k) {
            re[k] = samples[first + k];
            im[k] = 0;
        }
        if (SpectrumFFT::Forward(length, re, im) != length)
            return 0;
        // Bin 0 (the mean) is left out; the Nyquist bin is doubled like the others.
        for (int32_t k = 1; k <= half; ++k) {
            const double a = re[k] * e, b = im[k] * e;
            sum[k - 1] += 2 * a * a + 2 * b * b;
        }
        ++segments;
    }
    return segments;
}

// Slot i belongs to transform bin i + 1, as in PowerSum, which also keeps log10 away from 0. With
// dx = 1e-5 and N = 1024 the slots run from 97.66 Hz (1.990) to 50 kHz (4.699).
void FillFrequencies(double* out, int32_t length, double dx)
{
    for (int32_t i = 0; i < length / 2; ++i)
        out[i] = std::log10((i + 1) / (dx * length));
}

}  // namespace

void InitModule()
{
    if (gInitialised)
        return;
    gInitialised = true;
    SpectrumFFT::InitModule();
}

bool IsBufferSize(int32_t size)
{
    return size == 1024 || size == 4096 || size == 16384 || size == 65536 || size == 262144;
}

int32_t BufferSize()
{
    const int32_t stored = Settings::values().maxFFTSamples;
    if (IsBufferSize(stored))
        return stored;
    // A hand-edited settings file: the radix-2 transform needs one of the offered sizes.
    if (gReported != stored) {
        gReported = stored;
        char line[160];
        std::snprintf(line, sizeof line, "Spectrum: \"Spectrum Buffer Size\" %d is not offered; 1024 is used.",
                      int(stored));
        StimLinks::WriteLine(line);
    }
    return 1024;
}

int32_t TransformLength(int32_t n)
{
    const int32_t s = BufferSize();
    if (n >= s)
        return s;
    // Also answers 8 for n below 8, so a length under 16 has to be refused by the callers. With S
    // = 4096, n = 3000 gives 2048.
    int32_t length = 8;
    while (int64_t(length) * 2 <= n)
        length *= 2;
    return length;
}

int32_t PointCount(int32_t n) { return TransformLength(n) / 2; }

int32_t Compress(double* frequencies, double* densities, int32_t m, int32_t bufferSize)
{
    // A buffer size of 1 would give zero bins and a division by zero below.
    if (!frequencies || m <= 0 || bufferSize <= 1)
        return 0;
    // S = 1024 gives 301 bins. With the 512 frequencies of dx = 1e-5, w is about 0.009: the second
    // point already falls into bin 33, while near the top about ten points share a bin.
    const int32_t bins = int32_t(std::lround(100 * std::log10(double(bufferSize))));
    double lo = 0, hi = 0;
    bool any = false;
    for (int32_t i = 0; i < m; ++i) {
        const double x = frequencies[i];
        if (x == 0 || !std::isfinite(x))
            continue;
        if (!any || x < lo)
            lo = x;
        if (!any || x > hi)
            hi = x;
        any = true;
    }
    const double w = (hi - lo) / bins;
    if (!any || !(w > 0))
        return 0;
    // Each density goes into the bin of its own frequency, so a frequency outside the bins
    // takes its density with it instead of shifting the pairing of the rest.
    int32_t out = 0, current = -1, count = 0;
    double total = 0;
    // Writes the finished bin as its lower edge and the mean of its densities; for LogPower that
    // is a mean of logarithms. Empty bins produce no point. Writing in place is possible because
    // each flushed bin has consumed at least one input, so out stays behind the read index.
    const auto flush = [&] {
        if (count == 0)
            return;
        frequencies[out] = lo + current * w;
        if (densities)
            densities[out] = total / count;
        ++out;
    };
    for (int32_t i = 0; i < m; ++i) {
        const double x = frequencies[i];
        if (!std::isfinite(x))
            continue;
        const double b = std::trunc((x - lo) / w);
        if (!(b >= 0 && b < bins))
            continue;
        const int32_t bin = int32_t(b);
        // Relies on ascending frequencies: a bin met again after another one would be written
        // twice.
        if (bin != current) {
            flush();
            current = bin;
            count = 0;
            total = 0;
        }
        ++count;
        if (densities)
            total += densities[i];
    }
    flush();
    return out;
}

int32_t LogPower(double* out, const float* samples, int32_t n, double dx, bool compress)
{
    if (!out)
        return 0;
    const int32_t s = BufferSize();
    Work re = Zeroed(s + 1), im = Zeroed(s + 1), sum = Zeroed(s + 1);
    if (!re || !im || !sum) {
        StimLinks::WriteError("Spectrum: Buffer allocation failed. Please try to reduce the \"Spectrum Buffer Size\" "
                              "in the Configuration");
        return 0;
    }
    const int32_t segments = PowerSum(samples, n, dx, re.get(), im.get(), sum.get());
    if (segments == 0)
        return 0;
    const int32_t length = TransformLength(n);
    for (int32_t i = 0; i < length / 2; ++i) {
        const double g = sum[i] / segments;
        if (g < 0) {
            StimLinks::WriteError("Spectrum: unexpected error: input to log function is negative!");
            return 0;
        }
        // A density of exactly 0 becomes minus infinity here.
        out[i] = std::log10(g);
    }
    // The work buffers are released before the frequency buffer is allocated, which keeps the peak
    // memory down.
    re.reset();
    im.reset();
    sum.reset();
    if (!compress)
        return length / 2;
    Work frequencies = Zeroed(s + 1);
    if (!frequencies) {
        StimLinks::WriteError("Spectrum: Buffer allocation failed. Please try to reduce the \"Spectrum Buffer Size\" "
                              "in the Configuration");
        return 0;
    }
    FillFrequencies(frequencies.get(), length, dx);
    return Compress(frequencies.get(), out, length / 2, s);
}

int32_t LogFrequencies(double* out, const float*, int32_t n, double dx, bool compress)
{
    const int32_t length = TransformLength(n);
    // Refuses the same short ranges as PowerSum, so both functions answer 0 for them.
    if (!out || length <= 15 || !(dx > 0))
        return 0;
    FillFrequencies(out, length, dx);
    if (compress)
        return Compress(out, nullptr, length / 2, BufferSize());
    return length / 2;
}

}  // namespace Spectrum
