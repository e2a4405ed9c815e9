// The spectrum buffer against numpy's FFT of the same segments, and its compression.
#include "analysis/measure/Spectrum.h"

#include "PyCheck.h"
#include "acquisition/StimLinks.h"
#include "settings/Settings.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

// The hooks set in SetUp are lambdas without captures, so the lines they collect have to live
// outside the fixture.
std::vector<std::string> gSpectrumLines;

class SpectrumBuffer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The settings are one shared object: each test sets its own maxFFTSamples, and TearDown
        // puts this value back for the tests that follow.
        m_saved = Settings::values().maxFFTSamples;
        gSpectrumLines.clear();
        StimLinks::procs().writeLine = [](const char* t) { gSpectrumLines.push_back(t); };
        StimLinks::procs().writeError = [](const char* t) { gSpectrumLines.push_back(t); };
        // Runs after the hooks are in place, so a line written through them during initialisation
        // is collected too.
        Spectrum::InitModule();
    }
    void TearDown() override
    {
        Settings::values().maxFFTSamples = m_saved;
        // Back to a default-constructed Procs, so no later test writes into this list.
        StimLinks::procs() = StimLinks::Procs();
    }
    int32_t m_saved = 1024;
};

// Repeatable test data: a sine of 0.05 rad per sample plus pseudo-random noise from a fixed seed,
// so a failure shows up again with the same numbers. Values stay within about -1.5 to 1.5.
std::vector<float> Noise(int n)
{
    std::vector<float> y(static_cast<size_t>(n));
    uint32_t state = 12345;
    for (int i = 0; i < n; ++i) {
        // Unsigned arithmetic wraps modulo 2^32, which the generator relies on; a signed type
        // would overflow with undefined behaviour.
        state = state * 1664525u + 1013904223u;
        // The upper 24 bits divided by 2^24 give 0 up to but excluding 1, centred by the 0.5.
        y[size_t(i)] = float(std::sin(0.05 * i) + double(state >> 8) / double(1u << 24) - 0.5);
    }
    return y;
}

// Takes N, dx and the samples; prints the segment count, then N/2 logarithms. Segments do not
// overlap and an incomplete tail is dropped: 20000 samples at N = 1024 give 19 segments and leave
// 544 unused. Bin 0, the mean, is left out.
const char* kDensity = R"(
import sys, numpy as np
d = np.array(sys.stdin.read().split(), float)
N, dx, y = int(d[0]), d[1], d[2:]
segs = [y[k:k + N] for k in range(0, len(y) - N + 1, N)]
p = sum(2 * np.abs(np.fft.fft(s)[1:N // 2 + 1]) ** 2 * dx / N for s in segs) / len(segs)
print(len(segs), *np.log10(p))
)";

TEST_F(SpectrumBuffer, DensityAgreesWithNumpyOverTheSameSegments)
{
    QG_NEEDS_NUMPY();
    const struct {
        // The second case has fewer samples than the buffer size: 3000 do not fill 4096, so the
        // length falls to 2048, the largest power of two that fits.
        int32_t size, n, length, segments;
    } cases[] = {{1024, 20000, 1024, 19}, {4096, 3000, 2048, 1}};
    const double dx = 1e-4;
    for (const auto& c : cases) {
        Settings::values().maxFFTSamples = c.size;
        const std::vector<float> y = Noise(c.n);
        std::vector<double> power(size_t(c.size)), freq(size_t(c.size));
        ASSERT_EQ(Spectrum::PointCount(c.n), c.length / 2);
        ASSERT_EQ(Spectrum::LogPower(power.data(), y.data(), c.n, dx, false), c.length / 2);
        ASSERT_EQ(Spectrum::LogFrequencies(freq.data(), y.data(), c.n, dx, false), c.length / 2);
        std::vector<double> input{double(c.length), dx};
        input.insert(input.end(), y.begin(), y.end());
        const std::vector<double> expected = PyCheck::Run(kDensity, input);
        // Also stops here when the script failed and gave no numbers, before the loop indexes
        // them.
        ASSERT_EQ(expected.size(), size_t(1 + c.length / 2));
        EXPECT_EQ(expected[0], c.segments);
        for (int i = 0; i < c.length / 2; ++i) {
            // Both sides start at bin 1, but expected[0] holds the segment count, hence the shift
            // by one.
            EXPECT_NEAR(power[size_t(i)], expected[size_t(i + 1)], 1e-9) << c.n << " " << i;
            EXPECT_NEAR(freq[size_t(i)], std::log10((i + 1) / (dx * c.length)), 1e-12);
        }
    }
    EXPECT_TRUE(gSpectrumLines.empty());
}

// 37 whole periods fit the 1024 samples, so the sine does not leak into other bins. Its FFT
// magnitude is a*n/2, and 2*(a*n/2)^2*dx/n gives a^2*n*dx/2 = 0.0009216. Bin 37 sits at index 36
// because the mean is not stored.
TEST_F(SpectrumBuffer, ASineLandsInItsBinWithItsPower)
{
    Settings::values().maxFFTSamples = 1024;
    const int n = 1024, j = 37;
    const double dx = 2e-5, a = 0.3;
    std::vector<float> y(n);
    for (int i = 0; i < n; ++i)
        y[size_t(i)] = float(a * std::sin(2 * M_PI * j * i / n));
    std::vector<double> power(1024);
    ASSERT_EQ(Spectrum::LogPower(power.data(), y.data(), n, dx, false), 512);
    EXPECT_NEAR(std::pow(10, power[j - 1]), a * a * n * dx / 2, 1e-6 * a * a * n * dx);
    // Not exactly zero: rounding the samples to float leaves a small floor, here at least eight
    // decades down.
    EXPECT_LT(power[j + 5], power[j - 1] - 8);
}

TEST_F(SpectrumBuffer, ShortRangesAndOddBufferSizes)
{
    std::vector<float> y(20000, 1.0f);
    std::vector<double> out(1024);
    Settings::values().maxFFTSamples = 1024;
    EXPECT_EQ(Spectrum::LogPower(out.data(), y.data(), 15, 1e-4, false), 0);
    EXPECT_EQ(Spectrum::LogFrequencies(out.data(), y.data(), 15, 1e-4, false), 0);
    // PointCount does not apply the minimum length: 15 samples hold a length of 8, thus 4 points,
    // though the two calls above deliver none.
    EXPECT_EQ(Spectrum::PointCount(15), 4);
    EXPECT_TRUE(gSpectrumLines.empty());
    // A constant has no power outside the mean.
    ASSERT_EQ(Spectrum::LogPower(out.data(), y.data(), 1024, 1e-4, false), 512);
    EXPECT_TRUE(std::isinf(out[10]) || out[10] < -20);

    // A size written into the settings file by hand is not a transform length.
    Settings::values().maxFFTSamples = 1000;
    EXPECT_EQ(Spectrum::TransformLength(20000), 1024);
    EXPECT_EQ(Spectrum::TransformLength(20000), 1024);
    // Two calls, one line: the replacement of 1000 by 1024 is reported once, not on each call.
    EXPECT_EQ(gSpectrumLines.size(), 1u);
    Settings::values().maxFFTSamples = 262144;
    EXPECT_EQ(Spectrum::TransformLength(20000), 16384);
    EXPECT_EQ(Spectrum::TransformLength(300000), 262144);
}

TEST_F(SpectrumBuffer, CompressionPairsFrequenciesWithTheirDensities)
{
    Settings::values().maxFFTSamples = 1024;
    const std::vector<float> y = Noise(20000);
    std::vector<double> power(1025), freq(1025);
    const int32_t p = Spectrum::LogPower(power.data(), y.data(), 20000, 1e-4, true);
    const int32_t f = Spectrum::LogFrequencies(freq.data(), y.data(), 20000, 1e-4, true);
    EXPECT_GT(p, 100);
    // Without compression there would be 512 points.
    EXPECT_LE(p, 301);
    EXPECT_EQ(p, f);
    for (int i = 1; i < f; ++i)
        EXPECT_GT(freq[size_t(i)], freq[size_t(i - 1)]);

    // A frequency of exactly 1 Hz (log 0) is left out of the range, not the pairing: the
    // density beside each frequency stays beside it.
    std::vector<double> fx{0.0, 0.5, 1.0, 1.5, 2.0}, dy{100, 1, 2, 3, 4};
    // Works in place: the first m entries of both arrays are the result.
    const int32_t m = Spectrum::Compress(fx.data(), dy.data(), 5, 1024);
    ASSERT_EQ(m, 3);
    EXPECT_EQ(std::vector<double>(dy.begin(), dy.begin() + 3), (std::vector<double>{1, 2, 3}));
}

}  // namespace
