// The chirp frequency response, the chirp rules and waves, and the conversion of gain and phase
// into admittance and impedance spectra.
#include "analysis/Chirp.h"
#include "analysis/ChirpTraces.h"
#include "base/FFT.h"
#include "trees/StimRecords.h"
#include "trees/StimTree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <string>
#include <vector>

using namespace Stim;
namespace LC = legacy::Chirp;

namespace {

// Each length from 8 to 4096 is transformed and checked bin by bin. A flat spectrum matters
// because the analysis divides by the template's spectrum: a weak bin would magnify the noise of
// the response there.
TEST(ChirpResponse, TemplateSpectrumIsFlat)
{
    for (int32_t n = 8; n <= 4096; n *= 2) {
        std::vector<float> work(4 * size_t(n));
        // The call passes the work array's last index, not its length: 31 for n = 8, where the
        // array has 32 floats.
        ASSERT_TRUE(LC::MakeChirpTemplate(n, work.data(), int32_t(work.size() - 1)));
        // The finished template lies in the third quarter of the work array, indices 2n to 3n - 1.
        // It is copied out because the transform works in place.
        std::vector<float> re(work.begin() + 2 * n, work.begin() + 3 * n), im(size_t(n), 0.0f);
        FFT::Forward(n, re.data(), im.data());
        // The expected magnitude is that of a signal with the mean square of a unit sine, 0.5,
        // spread evenly over the bins: 8 * sqrt(0.5 / 8) = 2 for n = 8.
        const double scale = n * std::sqrt(0.5 / n);
        // Bin 0 is the one exception to the flatness: the template has no constant part, so it
        // adds no offset to the holding level.
        EXPECT_NEAR(std::hypot(re[0], im[0]) / scale, 0.0, 1e-5) << n;
        for (int32_t k = 1; k < n; ++k)
            ASSERT_NEAR(std::hypot(re[size_t(k)], im[size_t(k)]) / scale, 1.0, 1e-4) << "n " << n << " bin " << k;
    }
    std::vector<float> work(64);
    EXPECT_FALSE(LC::MakeChirpTemplate(12, work.data(), 63));   // not a power of two
    // 2 is a power of two and is refused all the same; 8 is the shortest length the loop above
    // shows to work.
    EXPECT_FALSE(LC::MakeChirpTemplate(2, work.data(), 63));
}

// The response is the template itself times the amplitude handed in, so the bare ratio is gain 1
// and phase 0 in every bin. What is left to see are the corrections for the sample-and-hold
// output: at bin 64 of 256, x is pi / 4, the gain 0.7854 / 0.7071 = 1.111 and the phase 45
// degrees.
TEST(ChirpResponse, TemplateThroughSpectrumGivesHoldLossAndHalfSampleLag)
{
    const int32_t n = 256;
    const double a = 1234.5;
    std::vector<float> work(4 * size_t(n));
    ASSERT_TRUE(LC::MakeChirpTemplate(n, work.data(), int32_t(work.size() - 1)));
    std::vector<float> re(static_cast<size_t>(n)), im(static_cast<size_t>(n)), gain(static_cast<size_t>(n)), phase(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        re[size_t(i)] = float(work[size_t(2 * n + i)] * a);
    // The third argument is the lower end of the phase range, the same -180 the expected phase is
    // wrapped with below. Results are read at the index of their bin, so element 0 stays out of
    // the comparison.
    LC::GainPhaseSpectrum(n, a, -180, 0, 0, 1e-4, re.data(), im.data(), gain.data(), phase.data(), 2);
    // Bin 0 is left out because the template has nothing there to divide by; the last bin compared
    // is n / 2 - 1 = 127.
    for (int32_t i = 1; i <= n / 2 - 1; ++i) {
        const double x = M_PI * i / n;
        EXPECT_NEAR(gain[size_t(i)], x / std::sin(x), 1e-4) << i;
        double want = 180.0 * i / n;
        // Half a sample is 180 * i / n degrees, at most 89.3 at bin 127, so the wrap changes
        // nothing here; it only ties the expectation to the range used in the call.
        LC::WrapPhase(want, -180);
        EXPECT_NEAR(phase[size_t(i)], want, 2e-3) << i;
    }
}

// A gain curve of a first-order low-pass of corner fc and a second-order one of corner f0 and Q,
// laid out as the analysis leaves it; the finders must return the model's figures.
TEST(ChirpResponse, FindersReadTheModelsCornerAndQ)
{
    // A bin is 1 / (1024 * 1e-5) = 97.66 Hz wide. The corner of 3000 Hz falls at bin 30.7 and that
    // of 5000 Hz at bin 51.2, both between bins, hence the tolerance of one bin width.
    const int32_t n = 1024;
    const double dt = 1e-5, df = 1 / (n * dt);
    std::vector<float> first(4 * size_t(n)), second(4 * size_t(n));
    const double fc = 3000, f0 = 5000, q0 = 2;
    for (int32_t i = 1; i <= n / 2 - 1; ++i) {
        const double f = i * df;
        // The gain of bin i goes to index i and its phase in degrees to n + i; the finders are
        // given only the start of the array and rely on this layout.
        first[size_t(i)] = float(1 / std::sqrt(1 + (f / fc) * (f / fc)));
        first[size_t(n + i)] = float(-std::atan(f / fc) * 180 / M_PI);
        const std::complex<double> s(0, f / f0);
        // At f = f0 the term s * s is -1 and cancels the 1, leaving h = q0 / j: phase -90 degrees
        // and gain 2. That is why the search for -90 below yields f0, and the gain found there
        // yields Q.
        const std::complex<double> h = 1.0 / (1.0 + s / q0 + s * s);
        second[size_t(i)] = float(std::abs(h));
        second[size_t(n + i)] = float(std::arg(h) * 180 / M_PI);
    }
    double f = 0, q = 0;
    // The reference frequency of 100 Hz is next to bin 1, where the low-pass gain is still 0.999,
    // so the gain sought is practically 0.707 and belongs to fc.
    EXPECT_TRUE(LC::Find3dBFrequency(dt, n, first.data(), 100, f));
    EXPECT_NEAR(f, fc, df);
    // A first-order low-pass has turned by exactly -45 degrees at its corner, so the phase search
    // must agree with the 3 dB search above.
    EXPECT_TRUE(LC::FindCornerFrequencyAndQ(dt, n, first.data(), -45, 100, f, q));
    EXPECT_NEAR(f, fc, df);
    EXPECT_TRUE(LC::FindCornerFrequencyAndQ(dt, n, second.data(), -90, 100, f, q));
    EXPECT_NEAR(f, f0, df);
    EXPECT_NEAR(q, q0, 0.05);
    LC::FindFrequencyAtMaximum(dt, n, second.data(), 100, 1, f);
    // The resonance peak lies below the corner: 5000 * sqrt(1 - 1 / 8) = 4677 Hz. That is more
    // than three bins from f0, so a finder that returned the corner instead would fail.
    EXPECT_NEAR(f, f0 * std::sqrt(1 - 1 / (2 * q0 * q0)), df);
    // Never below half the reference gain: no such frequency.
    EXPECT_FALSE(LC::FindFrequency(0.01, dt, n, first.data(), 100, f));

    // Starts at a value no gain can have, so that the 0 expected next proves the refused call
    // wrote its output.
    double g = -1;
    // 0.4 of a bin width is nearer to bin 0 than to bin 1, and bin 0 carries no result.
    EXPECT_FALSE(LC::FindGainFromFreq(dt, n, first.data(), 0.4 * df, g));
    EXPECT_EQ(g, 0);
    EXPECT_FALSE(LC::FindGainFromFreq(dt, n, first.data(), (n / 2) * df, g));   // no result at n/2
    EXPECT_TRUE(LC::FindGainFromFreq(dt, n, first.data(), 10 * df, g));
    EXPECT_FLOAT_EQ(g, first[10]);
    EXPECT_FALSE(LC::FindGainFromFreq(dt, 12, first.data(), 10 * df, g));   // not a power of two
}

// Ties and exact hits: five neighbouring bins share the highest gain, and the phase falls by 10
// degrees a bin so that a sought phase can coincide with one. A bin is 1 / (64 * 1e-3) = 15.625 Hz
// wide.
TEST(ChirpResponse, MaximumPlateauAndSeekPhaseOnABin)
{
    const int32_t n = 64;
    const double dt = 1e-3;
    std::vector<float> w(4 * size_t(n), 0.0f);
    for (int32_t i = 1; i < n / 2; ++i) {
        w[size_t(i)] = i >= 10 && i <= 14 ? 5.0f : 1.0f;
        w[size_t(n + i)] = float(-10.0 * i);
    }
    // If this value took part, a window of four over bins 29 to 32 would add up to 103 and beat
    // the plateau's 20.
    w[size_t(n / 2)] = 100;   // past the last bin with a result: never a window's member
    double f = 0, q = 0;
    LC::FindFrequencyAtMaximum(dt, n, w.data(), 0, 1, f);
    EXPECT_DOUBLE_EQ(f, 10 / (dt * n));
    // With a width of 4 the windows 10..13 and 11..14 are equally high. The first one wins and is
    // reported by its first bin, 156.25 Hz, as with a width of 1.
    LC::FindFrequencyAtMaximum(dt, n, w.data(), 0, 4, f);
    EXPECT_DOUBLE_EQ(f, 10 / (dt * n));
    // Phase -70 lies exactly on bin 7: that bin, no interpolation.
    EXPECT_TRUE(LC::FindCornerFrequencyAndQ(dt, n, w.data(), -70, 0, f, q));
    EXPECT_DOUBLE_EQ(f, 7 / (dt * n));
}

// The phase comes out in the range above -360 up to 0: a positive angle is moved down a full turn,
// so (0, 1) gives 90 - 360 = -270 and (1, 1) gives -315, while (0, -1) keeps its -90.
TEST(ChirpResponse, MagnitudePhaseWrapAndFirstOrderGain)
{
    struct Case {
        double a, b, phase;
    } cases[] = {{1, 0, 0}, {0, 1, -270}, {-1, 0, -180}, {0, -1, -90}, {1, 1, -315}, {-1, -1, -135}};
    for (const Case& c : cases) {
        double m = 0, p = 0;
        LC::MagnitudeAndPhase(c.a, c.b, m, p);
        EXPECT_NEAR(m, std::hypot(c.a, c.b), 1e-12);
        EXPECT_NEAR(p, c.phase, 1e-9) << c.a << "," << c.b;
    }
    double p = 77;
    double m0 = 0;
    LC::MagnitudeAndPhase(0, 0, m0, p);
    EXPECT_EQ(p, 77);   // a zero bin keeps the previous phase
    // The range is half open: 180 itself becomes -180. The far values need several turns: -1000
    // becomes 80 and 725 becomes 5.
    for (double v : {-1000.0, -180.0, 179.999, 180.0, 725.0}) {
        double w = v;
        LC::WrapPhase(w, -180);
        EXPECT_GE(w, -180);
        EXPECT_LT(w, 180);
        // A remainder of zero shows that only whole turns were added or taken away.
        EXPECT_NEAR(std::remainder(w - v, 360), 0, 1e-9);
    }
    // The arguments multiply to 1, which is the corner, with gain 0.707. No factor of 2 pi is
    // applied to the second one; with it the result would be about 0.157.
    EXPECT_DOUBLE_EQ(LC::FirstOrderGain(1e-3, 1e3), 1 / std::sqrt(2.0));
}

// Gains are divided and phases subtracted, and both differences leave the range: 170 - (-20) = 190
// becomes -170, and -170 - 20 = -190 becomes 170.
TEST(ChirpResponse, DivideByReferenceWrapsThePhase)
{
    float g[5] = {2, 4, 6}, p[5] = {170, -170, 0}, rg[5] = {2, 2, 3}, rp[5] = {-20, 20, 0};
    LC::DivideByReference(4, g, p, rg, rp, -180);
    EXPECT_FLOAT_EQ(g[1], 2);
    EXPECT_FLOAT_EQ(p[0], -170);
    EXPECT_FLOAT_EQ(p[1], 170);
    EXPECT_FLOAT_EQ(g[2], 2);
}

// ---- rules and waves ----

class ChirpRulesTest : public ::testing::Test {
public:
    // The handlers put into the links capture nothing, so they reach the list through this static.
    // It outlives the fixture object and has to be cleared before each test and each case.
    static std::vector<std::string>& Messages()
    {
        static std::vector<std::string> m;
        return m;
    }
    void SetUp() override
    {
        Messages().clear();
        // This handler and writeError fill the same list, so a test can count the messages without
        // regard to the way they were reported.
        ChirpTraces::links().ok = [](const char* t) { Messages().push_back(t); };
        ChirpTraces::links().beep = [] {};
        ChirpTraces::links().writeError = [](const char* t) { Messages().push_back(t); };
        tree.reset(new StimTree("Stim"));
        root = tree->newNode(nullptr);
        freshSequence();
    }
    // Each case gets a sequence of its own: its first channel holds the segment timing.
    void freshSequence()
    {
        // Sequences of earlier cases stay in the tree as siblings; only seq moves on to the new
        // one. The helper below adds its channels to whatever seq names at that moment.
        seq = tree->newNode(root);
        tree->initSequence(seq, "Seq1");
        seqRec(seq)->sampleInterval = 1e-4;
        seqRec(seq)->sweeps = 1;
    }
    // The links are shared by the whole program; without the reset later tests would go on writing
    // into this fixture's list.
    void TearDown() override { ChirpTraces::links() = ChirpTraces::Links(); }
    // Adds a channel to the current sequence, each segment given as its class and its length in
    // samples. Tests override single fields of the returned channel afterwards, so the values set
    // here are just defaults.
    TreeNode channel(uint8_t kind, bool useForChirp, std::vector<std::pair<uint8_t, int>> segments)
    {
        TreeNode ch = tree->newChannel(seq);
        ChannelRec* c = chanRec(ch);
        c->daMode = AnalogOutput;
        c->flags = useForChirp ? ChannelFlag::Chirp : 0;
        c->chirpKind = kind;
        c->chirpSkip = 0;
        c->preChirp = 0;
        c->chirpMinPoints = 4;
        c->compressFactor = 1;
        // Adds only the segments still lacking, whatever number the new channel starts with.
        while (Tree::childCount(ch) < int32_t(segments.size()))
            tree->newSegment(ch);
        for (size_t i = 0; i < segments.size(); ++i) {
            SegmentRec* s = segRec(Tree::childNode(ch, int32_t(i + 1)));
            s->segClass = segments[i].first;
            // Uses the interval the sequence has now: 1024 samples at 1e-4 s are 0.1024 s. A later
            // change of the interval would change the number of samples the segment stands for.
            s->duration = segments[i].second * seqRec(seq)->sampleInterval;
            s->durInc = 0;
            s->durIncFactor = 1;
        }
        return ch;
    }
    std::unique_ptr<StimTree> tree;
    TreeNode root = nullptr, seq = nullptr;
};

// Each case runs twice on a channel of its own: once only checked, where the first broken rule is
// reported by one message, and once corrected, where the record must end up obeying the rules
// without any message.
TEST_F(ChirpRulesTest, SpectroscopyRulesRefuseOrRepair)
{
    struct Case {
        const char* name;
        double minPoints;
        std::vector<std::pair<uint8_t, int>> segments;
        int skip;
        bool preChirp;
        const char* message;   // the refusal without correcting
        double minPointsAfter;   // after correcting
        std::vector<int> samplesAfter;
    };
    // The rule behind the first texts is a power of two: 6 and 1000 are even and still refused.
    // Repairs round up, 6 to 8, 1000 to 1024 and 100 to 128, and unequal segments take the length
    // of the first. A value below 2 points per cycle raises no message and is lifted to 2.
    const Case cases[] = {
        {"ppc 3", 3, {{Chirp, 1024}}, 0, false, "Chirp: min. points per cycle must be a multiple of 2 for spectroscopy chirps.", 4, {1024}},
        {"ppc 6", 6, {{Chirp, 1024}}, 0, false, "Chirp: min. points per cycle must be a multiple of 2 for spectroscopy chirps.", 8, {1024}},
        {"ppc below 2", 0.5, {{Chirp, 1024}}, 0, false, nullptr, 2, {1024}},
        {"1000 samples", 4, {{Chirp, 1000}}, 0, false, "Chirp: samples per segment must be a multiple of 2 for quadratic chirps.", 4, {1024}},
        {"100 samples", 4, {{Chirp, 100}}, 0, false, "Chirp: samples per segment must be a multiple of 2 for quadratic chirps.", 4, {128}},
        {"4096 samples", 4, {{Chirp, 4096}}, 0, false, nullptr, 4, {4096}},
        {"unequal", 4, {{Chirp, 512}, {Chirp, 1024}}, 0, false, "Chirp: all segments must be of equal length for spectroscopy or quadratic chirps.", 4, {512, 512}},
        {"pre-chirp first", 4, {{Chirp, 512}}, 0, true, "Chirp: \"Pre-Chirp\" requires a preceding constant segment.", 4, {512}},
        {"pre-chirp after ramp", 4, {{Ramp, 100}, {Chirp, 512}}, 0, true, "Chirp: \"Pre-Chirp\" requires a preceding constant segment.", 4, {100, 512}},
        {"skip all", 4, {{Chirp, 512}, {Chirp, 512}}, 2, false, "Chirp: chirps to skip > number of chirps.", 4, {512, 512}},
        {"no chirp", 4, {{Constant, 512}}, 0, false, "Chirp: chirps to skip > number of chirps.", 4, {512}},
    };
    for (const Case& k : cases) {
        for (bool correct : {false, true}) {
            SCOPED_TRACE(std::string(k.name) + (correct ? " corrected" : ""));
            Messages().clear();
            // A correcting run writes into the channel's record, so each run needs a fresh
            // sequence to start from the case's own values.
            freshSequence();
            TreeNode ch = channel(2, true, k.segments);
            chanRec(ch)->chirpMinPoints = k.minPoints;
            chanRec(ch)->chirpSkip = k.skip;
            chanRec(ch)->preChirp = k.preChirp;
            const bool ok = ChirpTraces::CheckChirpSequence(seq, ch, correct);
            if (!correct) {
                EXPECT_EQ(ok, k.message == nullptr);
                if (k.message) {
                    ASSERT_EQ(Messages().size(), 1u);
                    EXPECT_EQ(Messages()[0], k.message);
                }
                continue;
            }
            // The one case that correcting cannot mend: no chirp segment is invented. The call
            // fails with another text than the plain check gives, and the skip count stays at 0.
            if (std::string(k.name) == "no chirp") {
                EXPECT_FALSE(ok);
                ASSERT_EQ(Messages().size(), 1u);
                EXPECT_EQ(Messages()[0], "Chirp: at least one chirp segment is needed.");
                EXPECT_EQ(chanRec(ch)->chirpSkip, 0);
                continue;
            }
            EXPECT_TRUE(ok);
            EXPECT_TRUE(Messages().empty());
            EXPECT_DOUBLE_EQ(chanRec(ch)->chirpMinPoints, k.minPointsAfter);
            // Dividing by the sample interval turns the duration back into samples; the rounding
            // of the product is what the tolerance allows for.
            for (size_t i = 0; i < k.samplesAfter.size(); ++i)
                EXPECT_NEAR(segRec(Tree::childNode(ch, int32_t(i + 1)))->duration / 1e-4, k.samplesAfter[i], 1e-6);
            // The repair switches the pre-chirp off; it does not insert the constant segment that
            // is lacking.
            if (k.preChirp) {
                EXPECT_EQ(chanRec(ch)->preChirp, 0);
            }
            // Of two chirps at most one may be skipped, so that one remains to be analysed.
            if (k.skip == 2) {
                EXPECT_EQ(chanRec(ch)->chirpSkip, 1);
            }
            // The spectroscopy range: one period of the segment up to the points per cycle.
            const double p = segRec(Tree::childNode(ch, int32_t(k.samplesAfter.size())))->duration;
            if (segRec(Tree::childNode(ch, int32_t(k.samplesAfter.size())))->segClass == Chirp) {
                // For 1024 samples and 4 points per cycle the range is 1 / 0.1024 = 9.77 Hz up to
                // 1 / 0.0004 = 2500 Hz.
                EXPECT_NEAR(chanRec(ch)->chirpStartFreq, 1 / p, 1e-6);
                EXPECT_NEAR(chanRec(ch)->chirpEndFreq, 1 / (k.minPointsAfter * 1e-4), 1e-6);
            }
        }
    }
}

// At an interval of 1e-4 s the highest frequency allowed is 5000 Hz, two points per cycle, and the
// 1000 samples last 0.1 s.
TEST_F(ChirpRulesTest, SweepChirpFrequencyRules)
{
    struct Case {
        const char* name;
        uint8_t kind;
        double start, end;
        const char* message;
        double startAfter, endAfter, minPointsAfter;
    };
    // The points per cycle after the call are the sampling rate over the higher frequency: 10000 /
    // 5000 = 2, or 10000 / 1000 = 10. For equal frequencies the end drops to 10 Hz, one cycle in
    // the segment's 0.1 s.
    const Case cases[] = {
        {"exponential from 0", 1, 0, 100, "Chirp: start and end frequencies cannot be zero.", 5000, 100, 2},
        {"equal", 0, 1000, 1000, "Chirp: frequency range is zero.", 1000, 10, 10},
        {"end above half rate", 0, 100, 9000, "Chirp: end frequency must be >= min_cycle_points * sampling_frequency.", 100, 5000, 2},
        {"start above half rate", 0, 7000, 100, "Chirp: start frequency must be >= min_cycle_points * sampling_frequency.", 5000, 100, 2},
        {"negative start kept clamped", 0, -50, 1000, nullptr, 0, 1000, 10},
    };
    for (const Case& k : cases) {
        for (bool correct : {false, true}) {
            SCOPED_TRACE(std::string(k.name) + (correct ? " corrected" : ""));
            Messages().clear();
            freshSequence();
            TreeNode ch = channel(k.kind, false, {{Chirp, 1000}});
            chanRec(ch)->chirpStartFreq = k.start;
            chanRec(ch)->chirpEndFreq = k.end;
            const bool ok = ChirpTraces::CheckChirpSequence(seq, ch, correct);
            // The case without a message goes on to the value checks in both modes: the negative
            // start is set to 0 even when correcting was not asked for.
            if (!correct && k.message) {
                EXPECT_FALSE(ok);
                ASSERT_EQ(Messages().size(), 1u);
                EXPECT_EQ(Messages()[0], k.message);
                continue;
            }
            EXPECT_TRUE(ok);
            EXPECT_DOUBLE_EQ(chanRec(ch)->chirpStartFreq, k.startAfter);
            EXPECT_DOUBLE_EQ(chanRec(ch)->chirpEndFreq, k.endAfter);
            EXPECT_NEAR(chanRec(ch)->chirpMinPoints, k.minPointsAfter, 1e-9);
        }
    }
    // A zero interval leaves no rate to derive limits from, so the check fails even with
    // correcting on. It must be set before the channel is made, whose segment then has zero
    // duration as well.
    seqRec(seq)->sampleInterval = 0;
    Messages().clear();
    EXPECT_FALSE(ChirpTraces::CheckChirpSequence(seq, channel(0, false, {{Chirp, 10}}), true));
    EXPECT_EQ(Messages().size(), 1u);
}

// The links form a chain: the virtual channel points at the recording channel, and that one at the
// channel playing the chirp. The links are channel numbers counted from 1, so the order in which
// the three channels are created matters.
TEST_F(ChirpRulesTest, LinkChannelCheckAndSetup)
{
    TreeNode da = channel(2, true, {{Chirp, 1024}});   // 1
    TreeNode ad = channel(0, false, {{Constant, 10}}); // 2
    chanRec(ad)->linkedChannel = 1;
    TreeNode virt = channel(0, false, {{Constant, 10}});   // 3
    chanRec(virt)->adMode = VirtualTrace;
    chanRec(virt)->adChannel = 23;
    chanRec(virt)->linkedChannel = 2;
    chanRec(da)->chirpMinPoints = 8;
    char text[256];
    EXPECT_TRUE(ChirpTraces::CheckLinkChannel(seq, virt, text, 255));
    ChirpTraces::SetupChirpChannel(seq, virt);
    // The spectrum trace takes its compression from the 8 points per cycle of the channel at the
    // end of the chain, since the spectrum has that many times fewer points than the period has
    // samples. The average, kind 21 below, keeps a point per sample and so a factor of 1.
    EXPECT_EQ(chanRec(virt)->compressFactor, 8);
    EXPECT_EQ(chanRec(virt)->compressFlags, 1);
    EXPECT_STREQ(chanRec(virt)->adUnit, "S");
    chanRec(virt)->adChannel = 21;
    ChirpTraces::SetupChirpChannel(seq, virt);
    EXPECT_EQ(chanRec(virt)->compressFactor, 1);
    EXPECT_STREQ(chanRec(virt)->adUnit, "A");

    struct Case {
        const char* name;
        int link, linkCompression, daLink;
        bool useForChirp;
        const char* message;
    } cases[] = {
        {"no link", 9, 1, 1, true, "Chirp: there is no LINK channel."},
        {"compressed link", 2, 4, 1, true, "Chirp: LINK channel must have a CompressionFactor = 1."},
        {"missing DA", 2, 1, 7, true, "Chirp: there is no LINK channel."},
        {"DA without use for chirp", 2, 1, 1, false, "\"Use for Chirp\" is not set in LINK channel of the DA-channel."},
    };
    // Every case sets all four fields, so that none inherits the broken link of the case before.
    // Numbers 9 and 7 name channels this sequence does not have.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        chanRec(virt)->linkedChannel = k.link;
        chanRec(ad)->compressFactor = k.linkCompression;
        chanRec(ad)->linkedChannel = k.daLink;
        chanRec(da)->flags = k.useForChirp ? ChannelFlag::Chirp : 0;
        std::memset(text, 0, sizeof text);
        EXPECT_FALSE(ChirpTraces::CheckLinkChannel(seq, virt, text, 255));
        EXPECT_STREQ(text, k.message);
        char small[8];
        // The last argument counts characters without the closing zero: 7 for a buffer of 8. The
        // text is cut to fit and still terminated, or building a string from it would read past
        // the buffer.
        ChirpTraces::CheckLinkChannel(seq, virt, small, 7);
        EXPECT_EQ(std::string(small), std::string(k.message).substr(0, 7));
    }
}

// The expected wave is computed from its closed form, the sine of the integrated frequency, for
// rising and falling sweeps of both kinds.
TEST_F(ChirpRulesTest, LinearExponentialAndDescendingWaves)
{
    const double dt = 1e-4, duration = 0.1;
    const int32_t n = 1000;
    struct Case {
        uint8_t kind;
        double start, end;
    } cases[] = {{0, 10, 2000}, {1, 10, 2000}, {0, 2000, 10}, {1, 2000, 10}};
    for (const Case& k : cases) {
        freshSequence();
        TreeNode ch = channel(k.kind, false, {{Chirp, n}});
        chanRec(ch)->chirpStartFreq = k.start;
        chanRec(ch)->chirpEndFreq = k.end;
        std::vector<float> out(static_cast<size_t>(n));
        // Starts at -1 to show that the call itself sets the count to 0 when no pre-chirp is made.
        int32_t pre = -1;
        ChirpTraces::MakeChirpWave(seq, ch, Tree::childNode(ch, 1), 1, duration, n, out.data(), nullptr, 0, pre);
        EXPECT_EQ(pre, 0);
        const double lo = std::min(k.start, k.end), hi = std::max(k.start, k.end);
        const bool down = k.start > k.end;
        for (int32_t i = 0; i < n; i += 37) {
            // A falling chirp is the rising one run backwards in time: sample 0 takes t = 0.1 s
            // and the last sample t = dt, so it is not quite the rising array reversed.
            const double t = down ? duration - i * dt : i * dt;
            double want;
            if (k.kind == 0) {
                // The frequency climbs by r = 1990 / 0.1 = 19900 Hz per second. The factor 0.5
                // comes from integrating it to a phase, 100.5 cycles at t = 0.1 s.
                const double r = (hi - lo) / duration;
                want = std::sin(2 * M_PI * (lo + 0.5 * r * t) * t);
            } else {
                // Here r is the growth factor per second, so the frequency is lo * r^t and reaches
                // hi at the end; its integral brings in the division by log(r).
                const double r = std::exp(std::log(hi / lo) / duration);
                want = std::sin(2 * M_PI * lo / std::log(r) * (std::pow(r, t) - 1));
            }
            ASSERT_NEAR(out[size_t(i)], want, 1e-5) << int(k.kind) << " " << i;
        }
    }
}

TEST_F(ChirpRulesTest, TemplateWaveIsBuiltOncePerLengthAndPreChirpStaysInItsSegment)
{
    TreeNode ch = channel(2, true, {{Constant, 300}, {Chirp, 256}, {Chirp, 256}});
    chanRec(ch)->preChirp = 1;
    std::vector<float> a(256), b(256), pre(1000, 99.0f);
    int32_t count = 0;
    const int32_t before = ChirpTraces::TemplateBuilds();
    ChirpTraces::MakeChirpWave(seq, ch, Tree::childNode(ch, 2), 1, 0.0256, 256, a.data(), pre.data(), 1000, count);
    ChirpTraces::MakeChirpWave(seq, ch, Tree::childNode(ch, 3), 1, 0.0256, 256, b.data(), nullptr, 0, count);
    // The counter runs on from test to test, so only its rise is compared: both calls ask for 256
    // points and share one template.
    EXPECT_EQ(ChirpTraces::TemplateBuilds(), before + 1);
    EXPECT_EQ(a, b);
    // Repeated because the call for the second chirp, which had no pre-chirp buffer, has
    // overwritten count; count and pre must come from the same call to be read together.
    ChirpTraces::MakeChirpWave(seq, ch, Tree::childNode(ch, 2), 1, 0.0256, 256, a.data(), pre.data(), 1000, count);
    ASSERT_GT(count, 0);
    // The constant segment has room for 300 samples, so the limit seen here is one less than the
    // chirp's 256 points.
    EXPECT_LE(count, 255);
    // The last value written (farthest from the segment) is the first one below 0.003; none before.
    EXPECT_LT(pre[0], 0.003f);
    // Index 0 is the sample farthest from the chirp and count - 1 the one next to it. The
    // comparison is signed, so the whole run-up past index 0 is positive.
    for (int32_t j = 1; j < count; ++j)
        EXPECT_GE(pre[size_t(j)], 0.003f) << j;

    // A short constant segment caps the pre-chirp at its length.
    segRec(Tree::childNode(ch, 1))->duration = 3e-4;
    // 3e-4 s at 1e-4 s per sample leaves room for 3 values.
    ChirpTraces::MakeChirpWave(seq, ch, Tree::childNode(ch, 2), 1, 0.0256, 256, a.data(), pre.data(), 1000, count);
    EXPECT_LE(count, 3);
    // A template that cannot be made leaves the segment silent.
    Messages().clear();
    // Filled with ones so that zeros afterwards prove the call cleared the buffer. The length of
    // 100 is refused for not being a power of two, although the segment itself still lasts 256
    // samples: the count passed in decides.
    std::vector<float> odd(100, 1.0f);
    ChirpTraces::MakeChirpWave(seq, ch, Tree::childNode(ch, 2), 1, 0.01, 100, odd.data(), nullptr, 0, count);
    EXPECT_EQ(odd, std::vector<float>(100, 0.0f));
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], "Chirp: creating FFT template failed.");
}

// ---- spectra ----

// Gain and phase of the measured quantity per bin for a resistor R in parallel with a capacitor
// C (admittance Y = 1/R + i w C), written as the analysis leaves them in W3 and W4.
struct Spectra {
    // The arrays must be declared ahead of the pointers taken from them in the constructor, and
    // must not be resized later. A copied object would still point into the arrays of its source.
    std::vector<std::vector<float>> a = std::vector<std::vector<float>>(12, std::vector<float>(64));
    float* w[12];
    Spectra()
    {
        for (int i = 0; i < 12; ++i)
            w[i] = a[size_t(i)].data();
    }
};

// One cell is described twice: by its admittance, as measured when voltage is played, and by its
// impedance, as measured when current is played. Both must convert to the same six result arrays.
TEST(ChirpSpectra, BothClampModesGiveOneCellsSpectra)
{
    ChirpTraces::ResetParams();
    // Bins 1..3 of an RC cell, bins 4 and 5 noisy ones in quadrants II and III of Y.
    std::vector<std::complex<double>> y = {{0, 0}};
    // The resistor gives 1e-8 S and the capacitor 1.26e-8 S at 100 Hz, so both parts weigh about
    // the same in bin 1.
    for (int b = 1; b <= 3; ++b)
        y.push_back(std::complex<double>(1 / 1e8, 2 * M_PI * 100 * b * 20e-12));
    // Its angle is 123.7 degrees, whereas the arctangent of the quotient alone would give -56.3;
    // the signs survive only if the full phase is used.
    y.push_back({-2e-9, 3e-9});
    y.push_back({-2e-9, -3e-9});
    const int32_t count = int32_t(y.size()) - 1;
    Spectra vc, cc;
    for (size_t b = 1; b < y.size(); ++b) {
        vc.w[3][b] = float(std::abs(y[b]));
        vc.w[4][b] = float(std::arg(y[b]) * 180 / M_PI);
        const std::complex<double> z = 1.0 / y[b];
        cc.w[3][b] = float(std::abs(z));
        cc.w[4][b] = float(std::arg(z) * 180 / M_PI);
    }
    // The conversion works in place and moves the bins down by one: the input of bin i + 1 comes
    // back as result i.
    EXPECT_EQ(ChirpTraces::ConvertSpectra(false, count, 1, vc.w), count);
    EXPECT_EQ(ChirpTraces::ConvertSpectra(true, count, 1, cc.w), count);
    for (int32_t i = 0; i < count; ++i) {
        const std::complex<double> Y = y[size_t(i + 1)], Z = 1.0 / Y;
        // Elements 0 and 4 only keep the positions in step with the array numbers and are not
        // compared. Element 6 is the negative imaginary part of Z, which makes it positive for a
        // capacitive cell.
        const double want[8] = {0, Y.real(), Y.imag(), std::abs(Y), 0, Z.real(), -Z.imag(), std::abs(Z)};
        for (int k : {1, 2, 3, 5, 6, 7}) {
            // The tolerance is relative because admittances near 1e-8 and impedances near 1e8 are
            // checked by the same line.
            EXPECT_NEAR(vc.w[k][i], want[k], 2e-6 * std::abs(want[k]) + 1e-30) << "VC W" << k << " bin " << i + 1;
            EXPECT_NEAR(cc.w[k][i], want[k], 2e-6 * std::abs(want[k]) + 1e-30) << "CC W" << k << " bin " << i + 1;
        }
    }
}

// Index 0 is kept and bins 1 to 40 are averaged in 11 groups, hence the count of 12. The later
// groups end at the rounded powers of the factor: 1.4^5 = 5.4 gives 5, then 8, 11, 15, 21, 29 and
// 40. The first ones hold a single bin because the powers grow by less than a bin there.
TEST(ChirpSpectra, LogCompressionGroups)
{
    std::vector<float> v(41);
    for (int i = 0; i < 41; ++i)
        v[size_t(i)] = float(i);
    float* arrays[1] = {v.data()};
    std::vector<float> w = v;
    EXPECT_EQ(ChirpTraces::CompressLog(41, 1.4, arrays, 1), 12);
    const std::vector<std::vector<int>> groups = {{1}, {2}, {3}, {4}, {5}, {6, 7, 8}, {9, 10, 11}, {12, 13, 14, 15},
                                                  {16, 17, 18, 19, 20, 21}, {22, 23, 24, 25, 26, 27, 28, 29},
                                                  {30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40}};
    EXPECT_EQ(v[0], 0);
    for (size_t g = 0; g < groups.size(); ++g) {
        double mean = 0;
        for (int b : groups[g])
            mean += b;
        EXPECT_FLOAT_EQ(v[g + 1], float(mean / groups[g].size())) << g + 1;
    }
    // A factor of 1 or less would never widen a group, so nothing is averaged: the values stay in
    // place and the count returned is 40.
    for (double factor : {1.0, 0.5}) {
        std::vector<float> u = w;
        float* one[1] = {u.data()};
        EXPECT_EQ(ChirpTraces::CompressLog(41, factor, one, 1), 40);
        for (int i = 1; i < 40; ++i)
            EXPECT_EQ(u[size_t(i)], float(i));
    }
}

TEST(ChirpSettings, DefaultsNamesAndUnits)
{
    ChirpTraces::ResetParams();
    // A reference to the live parameters, not a copy; the test changes them further down and
    // therefore resets them at its end as well as its start.
    const ChirpTraces::ChirpParams& p = ChirpTraces::Params();
    EXPECT_STREQ(p.ID, "Chirp_v1");
    EXPECT_EQ(p.RefElementResistor, 10000);
    EXPECT_EQ(p.YRangePhase, 180);
    EXPECT_EQ(p.LogCompFactor, 1.4);
    EXPECT_EQ(p.CorrectionMode, 0);
    EXPECT_EQ(p.LogCompression, 0);
    // The three tables are indexed by kind - 21. Name and label differ on purpose for kind 27:
    // only the label carries the minus sign of the plotted quantity.
    const char* names[] = {"Chirp_Avg", "Chirp_Phase", "Chirp_Admit(Y)", "Chirp_Real(Y)", "Chirp_Imag(Y)",
                           "Chirp_Real(Z)", "Chirp_Imag(Z)", "Chirp_Imp|Z|"};
    const char* labels[] = {"Avg", "Phase", "Admit(Y)", "Real(Y)", "Imag(Y)", "Real(Z)", "-Imag(Z)", "Imp|Z|"};
    // The second unit is the degree sign as a single Latin-1 byte, not as UTF-8.
    const char* units[] = {"A", "\xB0", "S", "S", "S", "Ohm", "Ohm", "Ohm"};
    for (int k = 21; k <= 28; ++k) {
        EXPECT_STREQ(ChirpTraces::KindName(k), names[k - 21]);
        EXPECT_STREQ(ChirpTraces::KindLabel(k), labels[k - 21]);
        EXPECT_STREQ(ChirpTraces::KindYUnit(k), units[k - 21]);
        EXPECT_STREQ(ChirpTraces::KindXUnit(k), k == 21 ? "s" : "Hz");
    }
    EXPECT_STREQ(ChirpTraces::KindName(20), "-");
    // Logarithmic grouping changes the axis of the spectra only; the average runs over time and
    // keeps its seconds.
    ChirpTraces::Params().LogCompression = 1;
    EXPECT_STREQ(ChirpTraces::KindXUnit(23), "log(Hz)");
    EXPECT_STREQ(ChirpTraces::KindXUnit(21), "s");
    ChirpTraces::ResetParams();
}

} // namespace
