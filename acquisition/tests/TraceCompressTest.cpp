/*
 * Checks SeriesSetup::Compress, which reduces groups of raw samples to single trace points, on
 * integer and float sources with skipping, averaging, digital masks, accumulation and a Gauss
 * prefilter. Outputs are prefilled with a marker value or have a spare element at the end, so
 * writes beyond the expected points show. These tests don't use the fixture, so they set up and
 * clear the scratch buffer and callbacks they need themselves.
 */
#include "StimTestKit.h"

#include "acquisition/SeriesSetup.h"
#include "base/GaussFilter.h"

#include <numeric>

using namespace StimTest;

namespace {

// The extra 5 on the second sample of each group of four (0, 8, 6, 9, 12, 20, ...) sets the mean
// apart from the middle sample. Without it samples 1..3 would average exactly to sample 2.
std::vector<int16_t> TestRamp(int n)
{
    std::vector<int16_t> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[size_t(i)] = int16_t(3 * i + (i % 4 == 1 ? 5 : 0));
    return v;
}

} // namespace

TEST(Compress, TableOfFactorsSkipsMasksAndAccumulation)
{
    const std::vector<int16_t> s = TestRamp(16);
    struct Case {
        const char* what;
        int32_t factor, skip, mask;
        bool averaging, accumulate;
        std::function<float(int)> expected;   // point g
    };
    // The kernel gets the source from the skip on, as a segment hands it over.
    const Case cases[] = {
        {"factor 4, skip 1, averaging: mean of samples 1..3", 4, 1, 0, true, false,
         [&](int g) { return float(0.5 * (s[4 * g + 1] + s[4 * g + 2] + s[4 * g + 3]) / 3); }},
        {"factor 4, skip 1, no averaging: sample 1", 4, 1, 0, false, false,
         [&](int g) { return float(0.5 * s[4 * g + 1]); }},
        {"factor 1: the samples themselves", 1, 0, 0, true, false, [&](int g) { return float(0.5 * s[g]); }},
        {"digital mask 8: 0 or 8", 4, 1, 8, false, false, [&](int g) { return float(s[4 * g + 1] & 8); }},
        {"accumulating adds", 4, 1, 0, false, true, [&](int g) { return float(100 + 0.5 * s[4 * g + 1]); }},
        {"digital accumulation ORs the bits", 4, 1, 2, false, true,
         [&](int g) { return float(100 | (s[4 * g + 1] & 2)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> out(17, 100.0f);
        // With skip 1, 15 samples remain and 15 / 4 gives 3 points; the fourth group is incomplete
        // and must write nothing. Factor 1 gives 16 points, hence the 17 elements.
        const int32_t count = 16 - c.skip;
        // The 0.5 scales analog samples only: with mask 8, sample value 8 stays 8 instead of
        // becoming 4.
        SeriesSetup::Compress(s.data() + c.skip, out.data(), count, c.factor, c.skip, 0.5, 0, c.mask, 0,
                              c.accumulate, c.averaging, false);
        for (int g = 0; g < count / c.factor; ++g)
            EXPECT_FLOAT_EQ(out[size_t(g)], c.expected(g)) << g;
        EXPECT_EQ(out[size_t(count / c.factor)], 100.0f);   // nothing beyond the points
    }
    // A skip equal to the factor compresses nothing.
    std::vector<float> out(8, 7.0f);
    SeriesSetup::Compress(s.data(), out.data(), 16, 4, 4, 1, 0, 0, 0, false, true, false);
    EXPECT_EQ(out, std::vector<float>(8, 7.0f));
}

TEST(Compress, FloatSourcesAndIllegalFormats)
{
    std::vector<float> src{1, 2, 3, 4, 5, 6};
    std::vector<float> out(3, 0);
    // Each pair is averaged, then scaled by 2 and shifted by 1: (1 + 2) / 2 * 2 + 1 = 4.
    SeriesSetup::Compress(src.data(), out.data(), 6, 2, 0, 2, 1, 0, 2, false, true, false);
    EXPECT_EQ(out, (std::vector<float>{4, 8, 12}));

    std::string box;
    StimLinks::procs().ok = [](const char* t) { captured().boxes.push_back(t); };
    captured() = Captured();
    // Format 3 is not known to the kernel, which has to report it in an alert.
    SeriesSetup::Compress(src.data(), out.data(), 6, 2, 0, 1, 0, 0, 3, false, false, false);
    EXPECT_TRUE(captured().has(captured().boxes, "Compress: illegal data format"));
    StimLinks::procs() = StimLinks::Procs();
}

TEST(Compress, GaussPrefilterInChunksEqualsFilteringWholeWithoutOverrunningTheScratch)
{
    // A scratch buffer far too small for two floats per raw sample: the filter works in chunks.
    const int n = 40000, factor = 8;
    std::vector<int16_t> src(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        src[size_t(i)] = int16_t(1000 * std::sin(i * 0.01) + (i % 13) * 7);
    ScratchBufferFree();
    // Filtering 40000 samples at once with two floats each would take 320000 bytes; this buffer
    // has 16384.
    ASSERT_TRUE(ScratchBufferAlloc(16 * 1024));
    std::vector<float> out(size_t(n / factor) + 1, -1.0f);
    SeriesSetup::Compress(src.data(), out.data(), n, factor, 0, 1, 0, 0, 0, false, false, true);
    EXPECT_EQ(out.back(), -1.0f);

    // Reference: the whole stretch after the filter's half-width of zeros, filtered at once.
    GaussFilterRec rec{};
    double fc = 1.0 / factor;
    const int d = GaussFilter::Design(rec, fc, 0, false);
    ASSERT_GT(d, 0);
    rec.historyBefore = 1;
    // The d zeros stand in for the samples before the start, so the filter is handed a pointer d
    // floats into the buffer.
    std::vector<float> padded(size_t(d + n), 0.0f), filtered(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        padded[size_t(d + i)] = src[size_t(i)];
    ASSERT_TRUE(GaussFilter::Filter(rec, padded.data() + d, filtered.data(), n));
    // Without averaging a point is the first filtered sample of its group, so point g matches
    // filtered sample 8 * g. The tolerance allows for float rounding.
    for (int g = 0; g < n / factor; ++g)
        ASSERT_NEAR(out[size_t(g)], filtered[size_t(g * factor)], 1e-3) << g;
    ScratchBufferFree();
}
