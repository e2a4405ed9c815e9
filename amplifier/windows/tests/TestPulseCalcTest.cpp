// The test pulse's arithmetic: geometry and waveforms, conversion, resistance, readout texts,
// trigger rules and the zap buffer.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "amplifier/windows/TestPulseCalc.h"

namespace {

using namespace TestPulseCalc;

struct GeometryCase {
    const char* name;
    bool noise;
    int shape;
    double interval;  // what the board accepts
    int points, segment;
    double duration;
    bool da;
};

TEST(TestPulseCalc, GeometryByPulse) {
    const GeometryCase cases[] = {
        {"Single 5 ms at 15 us", false, ModeSingle, 15e-6, 750, 250, 11.25e-3, true},
        {"Double 5 ms", false, ModeDouble, 20e-6, 1000, 250, 20e-3, true},
        {"Ramp 5 ms", false, ModeRamp, 20e-6, 1000, 250, 20e-3, true},
        {"Noise", true, ModeDouble, 1e-4, 500, 500, 0.05, false},
    };
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Geometry g = GeometryOf(c.noise, c.shape, true, 0.005);
        EXPECT_EQ(g.daOutput, c.da);
        if (!c.noise) {
            EXPECT_DOUBLE_EQ(g.duration / g.pointsAsked, c.shape == ModeSingle ? 15e-6 : 20e-6);
        }
        const Timing t = TimingOf(g, c.interval);
        EXPECT_EQ(t.points, c.points);
        EXPECT_EQ(t.segment, c.segment);
        EXPECT_NEAR(t.duration, c.duration, 1e-12);
    }
    // No shape chosen: the caller keeps what it had.
    EXPECT_EQ(GeometryOf(false, ModeNone, true, 0.005).pointsAsked, 0);
}

TEST(TestPulseCalc, WaveformsAndMeanWindows) {
    int16_t b[kMaxPoints];
    FillWaveform(b, 750, 250, ModeSingle, 10, 330, -310, true);
    EXPECT_EQ(b[249], 10);
    EXPECT_EQ(b[250], 330);
    EXPECT_EQ(b[499], 330);
    EXPECT_EQ(b[500], 10);

    FillWaveform(b, 1000, 250, ModeDouble, 0, 320, -320, true);
    EXPECT_EQ(b[249], 0);
    EXPECT_EQ(b[250], 320);
    EXPECT_EQ(b[499], 320);
    EXPECT_EQ(b[500], -320);
    EXPECT_EQ(b[749], -320);
    EXPECT_EQ(b[750], 0);

    // Without DA output the buffer holds the base only.
    FillWaveform(b, 1000, 250, ModeDouble, 7, 320, -320, false);
    EXPECT_EQ(b[300], 7);
    EXPECT_EQ(b[600], 7);

    // Ramp: up by (H - B) / w per sample for w samples, then down again; truncated.
    FillWaveform(b, 1000, 4, ModeRamp, 0, 10, -10, true);
    const int16_t ramp[] = {0, 0, 0, 0, 2, 5, 7, 10, 7, 5, 2, 0, 0};
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(b[i], ramp[i]) << i;

    const Windows w = WindowsOf(250);
    EXPECT_EQ(w.baseFirst, 0);
    EXPECT_EQ(w.baseCount, 225);  // samples 0..224
    EXPECT_EQ(w.levelFirst, 417);
    EXPECT_EQ(w.levelFirst + w.levelCount - 1, 499);
}

// The current-monitor offset is in AD counts and goes in before the scaling: the trace moves by
// offset x factor, and differences (R-memb, noise) do not change.
TEST(TestPulseCalc, OffsetGoesInBeforeScaling) {
    const int16_t samples[4] = {100, 100, 300, 300};
    float plain[4], shifted[4];
    ConvertResponses(samples, plain, 4, 1e-3, 0);
    ConvertResponses(samples, shifted, 4, 1e-3, 50.4);
    EXPECT_FLOAT_EQ(plain[0], 0.1f);
    EXPECT_FLOAT_EQ(shifted[0], float((100 + 50.4) * 1e-3));
    EXPECT_NEAR((shifted[2] - shifted[0]) - (plain[2] - plain[0]), 0, 1e-6);
}

TEST(TestPulseCalc, ResistanceFromAStep) {
    struct Case {
        const char* name;
        double b, l, amplitude, leak;
        int measured;
        bool main, cc;
        uint8_t family;
        bool ok;
        double r;
    } cases[] = {
        // Voltage clamp, KORV 4 family: 1 nS leak plus a 1 nS step conductance gives 500 MOhm.
        {"VC family 0 with leak", 0, 1e-9 * 0.01, 0.01, 1e-9, 6, false, false, 0, true, 500e6},
        {"VC family 0 main monitor", 0, 5e-12, 0.01, 0, 7, true, false, 0, true, 2e9},
        {"VC family 0 other channel", 0, 5e-12, 0.01, 0, 7, false, false, 0, false, 0},
        {"VC family 0 no step no leak", 1e-12, 1e-12, 0.01, 0, 6, false, false, 0, false, 0},
        {"VC family 0 no step with leak", 1e-12, 1e-12, 0.01, 2e-9, 6, false, false, 0, true, 500e6},
        {"VC other family", 0, 1e-10, 0.01, 5e-9, 6, false, false, 1, true, 1e8},
        {"VC other family wrong channel", 0, 1e-10, 0.01, 0, 5, false, false, 1, false, 0},
        {"CC", 0, 0.05, 1e-10, 0, 5, false, true, 1, true, 5e8},
        {"CC family 0 with leak", 0, 0.05, 1e-10, 2e-9, 5, false, true, 0, true, 1 / (2e-9 + 2e-9)},
        {"CC measured current", 0, 0.05, 1e-10, 0, 6, false, true, 1, false, 0},
        {"zero amplitude", 0, 1, 0, 0, 6, false, false, 0, false, 0},
        {"negative", 1e-10, 0, 0.01, 0, 6, false, false, 1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double r = -1;
        EXPECT_EQ(ComputeRmemb(c.b, c.l, c.amplitude, c.leak, c.measured, 5, 6, c.main, c.cc, c.family, r), c.ok);
        EXPECT_NEAR(r, c.r, c.r * 1e-9);
    }
}

TEST(TestPulseCalc, ReadoutTexts) {
    EXPECT_EQ(ResistanceText(500e6), QByteArray("500 M\xce\xa9"));
    EXPECT_EQ(ResistanceText(2e9), QByteArray("2.00 G\xce\xa9"));
    EXPECT_EQ(ResistanceText(0), QByteArray("---"));
    EXPECT_EQ(ResistanceText(-5), QByteArray("---"));
    EXPECT_EQ(ResistanceText(std::nan("")), QByteArray("---"));
    EXPECT_EQ(NoiseText(1.5e-12), QByteArray("1.50 pA"));
}

TEST(TestPulseCalc, TriggerRules) {
    EXPECT_EQ(AmplifierChannels(8, 0, {}), -1);
    EXPECT_EQ(AmplifierChannels(4, 2, {true, true, true, true}), 4);
    EXPECT_EQ(AmplifierChannels(4, 2, {true, false, true, true}), 3);
    EXPECT_EQ(AmplifierChannels(1, 0, {}), 1);
    // Three amplifiers, one of them in a second unit.
    std::vector<int> free;
    for (int16_t t = -1; t <= 8; ++t)
        if (TriggerChannelFree(3, 1, t))
            free.push_back(t);
    EXPECT_EQ(free, (std::vector<int>{0, 1, 4, 5, 6}));
    EXPECT_TRUE(TriggerChannelFree(1, 0, 2));
    EXPECT_FALSE(TriggerChannelFree(1, 0, 3));
    EXPECT_FALSE(TriggerChannelFree(4, 0, 0));
    EXPECT_TRUE(TriggerChannelFree(4, 3, 4));
    EXPECT_FALSE(TriggerChannelFree(4, 3, 5));

    EXPECT_EQ(DigitalTriggerValue(16, 4, 5), 20);
    EXPECT_EQ(DigitalTriggerValue(16, 4, -5), 12);
    // About 1 ms active for pulses of 1 ms and more, one sample below.
    EXPECT_EQ(TriggerActiveLength(0.005, 20e-6, 1000), 50);
    EXPECT_EQ(TriggerActiveLength(0.0005, 20e-6, 1000), 1);
    EXPECT_EQ(TriggerActiveLength(0.005, 20e-6, 30), 30);
}

TEST(TestPulseCalc, ZapBuffer) {
    struct Case {
        double duration, interval;
        int zap;
    } cases[] = {
        {1e-3, 20e-6, 50},
        {100e-6, 5e-6, 20},
        {2.4e-6, 5e-6, 0},  // below half the board's shortest interval: holding only
        {1.0, 0.02, 50},    // 20 ms per sample, within the board's longest interval
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.duration);
        const ZapPlan p = PlanZap(c.duration, 5e-6, 0.05);
        EXPECT_NEAR(p.interval, c.interval, 1e-15);
        EXPECT_EQ(p.zapSamples, c.zap);
        int16_t b[kZapSamples];
        FillZap(b, p, 1600, 100);
        for (int i = 0; i < kZapSamples; ++i)
            EXPECT_EQ(b[i], i < c.zap ? 1600 : 100) << i;
    }
    // Longer than 50 of the longest interval: cut to it.
    EXPECT_DOUBLE_EQ(PlanZap(5.0, 5e-6, 0.05).interval, 0.05);
}

TEST(TestPulseCalc, TextsOfEventsAndKeys) {
    int32_t v = -1;
    EXPECT_TRUE(SoundValue("TestPulse_SoundHz 250", v));
    EXPECT_EQ(v, 250);
    EXPECT_TRUE(SoundValue("TestPulse_SoundHz 2.7k", v));
    EXPECT_EQ(v, 2700);
    EXPECT_TRUE(SoundValue("TestPulse_SoundVol 49.9", v));
    EXPECT_EQ(v, 49);
    v = 7;
    EXPECT_FALSE(SoundValue("TestPulse_SoundHz -20", v));
    EXPECT_FALSE(SoundValue("TestPulse_SoundHz abc", v));
    EXPECT_EQ(v, 7);

    EXPECT_EQ(TrailingAmplifier("TestPulse_ViewCheck3", 4), 3);
    EXPECT_EQ(TrailingAmplifier("Amplifier_Ampl5", 4), 0);
    EXPECT_EQ(TrailingAmplifier("TestPulse_ViewCheckX", 8), 0);
    EXPECT_EQ(TrailingAmplifier("TestPulse_Amplitude0", 8), 0);

    // "TestShape" from the settings file: known modes only.
    EXPECT_EQ(ClampShape(3), 3);
    EXPECT_EQ(ClampShape(4), 4);
    EXPECT_EQ(ClampShape(5), 0);
    EXPECT_EQ(ClampShape(200), 0);
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(RowOfMode(ModeOfRow(row)), row);
    EXPECT_EQ(ModeOfRow(7), ModeNone);
    EXPECT_EQ(RowOfMode(9), 0);
}

}  // namespace
