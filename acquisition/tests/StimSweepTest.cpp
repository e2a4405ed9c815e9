#include "StimTestKit.h"

#include <limits>

using namespace StimTest;

namespace {

// Step counts of sweeps 1..n for a code: start 0, increment 1, factor 1 gives k itself, and
// a subtracted step shows as a negative value.
std::vector<double> Steps(int code, int n)
{
    std::vector<double> v;
    for (int i = 1; i <= n; ++i)
        v.push_back(StimSweep::StepValue(i, n, 0, 1, 1, code));
    return v;
}

} // namespace

TEST(StepOrder, CodesGiveTheirSweepOrders)
{
    struct Case {
        int code;
        int n;
        std::vector<double> steps;
    } cases[] = {
        {0, 5, {0, 1, 2, 3, 4}},
        {1, 5, {4, 3, 2, 1, 0}},
        {2, 5, {0, 2, 1, 4, 3}},
        {2, 4, {0, 2, 1, 3}},
        {3, 5, {3, 4, 1, 2, 0}},   // interleaved, in reverse sweep order
        {3, 4, {3, 1, 2, 0}},
        {4, 5, {0, 4, 1, 3, 2}},
        {10, 4, {0, 1, -1, 2}},    // toggle: odd sweeps subtract
        {12, 4, {2, -1, 1, 0}},
        {14, 4, {2, 1, 3, 0}},
        {16, 3, {0, 1, 2}},
        {17, 3, {0, 1, 2}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Steps(c.code, c.n), c.steps) << "code " << c.code << " over " << c.n;
}

TEST(StepOrder, NegativeFactorAndPowers)
{
    // A negative factor with no increment toggles the sign of the level.
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(StimSweep::StepValue(i, 4, 0.05, 0, -1, 0), i % 2 ? 0.05 : -0.05);
    // With an increment: odd sweeps keep b, even sweeps subtract one step.
    EXPECT_DOUBLE_EQ(StimSweep::StepValue(3, 6, 1, 0.5, -2, 0), 1);
    EXPECT_DOUBLE_EQ(StimSweep::StepValue(4, 6, 1, 0.5, -2, 0), 1 - ((2 - 1) * 1 + 0.5));
    // Factor 0: x^0 = 1 and 0^p = 0, never a NaN from a logarithm of 0.
    struct Case {
        int i;
        int code;
        double expected;
    } powers[] = {{1, 5, 1}, {2, 5, 3}, {3, 5, 1}, {2, 0, 2}, {3, 0, 4}};
    for (const Case& c : powers) {
        const double v = StimSweep::StepValue(c.i, 5, 1, 2, 0, c.code);
        EXPECT_TRUE(std::isfinite(v));
        EXPECT_DOUBLE_EQ(v, c.expected) << "sweep " << c.i << " code " << c.code;
    }
    // The sequence's own entry uses the same order.
    StimTree tree("S");
    TreeNode root = tree.newNode(nullptr);
    TreeNode seq = tree.newNode(root);
    tree.initSequence(seq, "S");
    seqRec(seq)->sweeps = 5;
    EXPECT_EQ(StimSweep::IncrementValue(4, seq, 0, 1, 1, 2), 4);
    EXPECT_EQ(StimSweep::IncrementValue(4, nullptr, 7, 1, 1, 2), 0);
}

class SweepValues : public StimFixture
{
};

TEST_F(SweepValues, DurationsFromScanRatesAndParameters)
{
    seqRec(seq)->useScanRates = true;
    TreeNode ch = addChannel();
    chanRec(ch)->holding = -0.08;
    addSegment(ch, Constant, -0.08, 10);
    TreeNode ramp = addSegment(ch, Ramp, 0.02, 10);
    segRec(ramp)->scanRate = 0;
    EXPECT_EQ(StimSweep::SegmentDuration(1, seq, ch, ramp), 0);
    segRec(ramp)->scanRate = 2;   // 0.1 V at 2 V/s
    EXPECT_DOUBLE_EQ(StimSweep::SegmentDuration(1, seq, ch, ramp), 0.05);

    // A duration taken from a negative stimulus parameter is 0 and written back.
    seqRec(seq)->useScanRates = false;
    StimPool pool("Pool");
    ASSERT_TRUE(pool.makeDefault());
    StimPool::SetParamValue(2, -3);
    TreeNode seg = addSegment(ch, Constant, 0, 10);
    segRec(seg)->durSource = 4;   // the third parameter
    EXPECT_EQ(StimSweep::SegmentDuration(1, seq, ch, seg), 0);
    EXPECT_EQ(segRec(seg)->duration, 0);
}

// The rate's sign only tells the direction, and the two writers sign it in opposite ways: the
// stimulus editor up positive, the cyclic-voltammetry builder up negative. A ramp lasts the same
// either way; a negative length would shrink the sweep and lose its samples.
TEST_F(SweepValues, RampDurationIgnoresTheSignOfTheScanRate)
{
    seqRec(seq)->useScanRates = true;
    TreeNode ch = addChannel();
    chanRec(ch)->holding = 0;
    addSegment(ch, Constant, -0.2, 0);
    TreeNode up = addSegment(ch, Ramp, 0.6, 0);
    TreeNode down = addSegment(ch, Ramp, -0.2, 0);
    const struct {
        TreeNode ramp;
        double rate;
    } cases[] = {{up, 10}, {up, -10}, {down, 10}, {down, -10}};
    for (const auto& c : cases) {
        segRec(c.ramp)->scanRate = c.rate;
        EXPECT_DOUBLE_EQ(StimSweep::SegmentDuration(1, seq, ch, c.ramp), 0.08)
            << (c.ramp == up ? "up" : "down") << " at " << c.rate << " V/s";
    }
}

TEST_F(SweepValues, SweepListSelectsSweeps)
{
    seqRec(seq)->sweeps = 7;
    TreeNode ch = addChannel();
    std::strcpy(chanRec(ch)->buildInstruction, "x stimswp(2,4-6) y");
    addSegment(ch, Constant, -0.07, 5);
    TreeNode step = addSegment(ch, Constant, 0.01, 5);
    segRec(step)->voltInc = 0.01;
    std::vector<int> selected;
    for (int n = 1; n <= 7; ++n)
        if (StimSweep::SweepSelected(n, ch))
            selected.push_back(n);
    EXPECT_EQ(selected, (std::vector<int>{2, 4, 5, 6}));
    // A sweep left out plays the first segment's level.
    EXPECT_DOUBLE_EQ(StimSweep::SegmentVoltage(3, seq, ch, step, 0), -0.07);
    EXPECT_DOUBLE_EQ(StimSweep::SegmentVoltage(4, seq, ch, step, 0), 0.04);

    struct Case {
        const char* text;
        bool sweep3;
    } lists[] = {{"", true}, {"STIMSWP(3)", true}, {"STIMSWP(1,2", false}, {"STIMSWP(1-2x)", false},
                 {"STIMSWP(1-4)", true}, {"STIMSWP()", false}};
    for (const Case& c : lists) {
        std::memset(chanRec(ch)->buildInstruction, 0, 128);
        std::strcpy(chanRec(ch)->buildInstruction, c.text);
        EXPECT_EQ(StimSweep::SweepSelected(3, ch), c.sweep3) << c.text;
    }
}

TEST_F(SweepValues, StoredDataAndValuesAtSamples)
{
    TreeNode ch = addChannel();
    chanRec(ch)->holding = -0.07;
    std::strcpy(chanRec(ch)->daUnit, "V");
    addSegment(ch, Constant, -0.07, 10, 0);   // not stored
    addSegment(ch, Ramp, 0.03, 20);
    addSegment(ch, Constant, -0.07, 10);

    // A data start below one sample interval counts as 0.
    seqRec(seq)->dataStartSegment = 1;
    seqRec(seq)->dataStartTime = 0.4 * interval();
    EXPECT_EQ(StimSweep::DataStartTime(1, seq), 0);
    seqRec(seq)->dataStartTime = 0;

    double start = 0, length = 0;
    StimSweep::StoredSegmentSpan(1, seq, ch, 2, start, length);
    EXPECT_NEAR(start, 0, 1e-12);
    EXPECT_NEAR(length, 20 * interval(), 1e-12);
    StimSweep::StoredSegmentSpan(1, seq, ch, 3, start, length);
    EXPECT_NEAR(start, 20 * interval(), 1e-12);
    EXPECT_EQ(StimSweep::NonStoredPoints(1, seq, ch), 10);

    // Stored sample 9 lies 9 of 20 samples up the ramp, sample 25 on the last segment, 30 is past.
    double value = 0;
    char unit[9] = {};
    ASSERT_TRUE(StimSweep::StimulusValueAt(interval(), ch, seq, 1, 9, value, unit, sizeof unit));
    EXPECT_NEAR(value, -0.07 + 9.0 / 20 * 0.1, 1e-9);
    EXPECT_STREQ(unit, "V");
    ASSERT_TRUE(StimSweep::StimulusValueAt(interval(), ch, seq, 1, 25, value, unit, sizeof unit));
    EXPECT_NEAR(value, -0.07, 1e-12);
    EXPECT_FALSE(StimSweep::StimulusValueAt(interval(), ch, seq, 1, 30, value, unit, sizeof unit));
    EXPECT_TRUE(std::isnan(value));

    // A trace of the channel stores 30 points, 15 with a compression factor of 2.
    TreeNode in = addChannel(1);
    chanRec(in)->adMode = AnalogInput;
    chanRec(in)->linkedChannel = 1;
    chanRec(ch)->linkedChannel = 1;
    EXPECT_EQ(StimSweep::TracePoints(1, seq, ch, in), 30);
    chanRec(in)->compressFactor = 2;
    EXPECT_EQ(StimSweep::MaxSeriesTracePoints(seq), 30);   // the first channel records uncompressed
    chanRec(ch)->compressFactor = 2;
    EXPECT_EQ(StimSweep::MaxTracePointsInSweep(1, seq), 15);
    EXPECT_EQ(StimSweep::ChannelStimChannel(in, seq), ch);
}

TEST_F(SweepValues, ChainedHoldingRangesAndUnits)
{
    seqRec(seq)->sweeps = 3;
    TreeNode ch = addChannel();
    chanRec(ch)->lastSegAmpl = true;
    TreeNode a = addSegment(ch, Constant, 0.01, 10);
    segRec(a)->voltInc = 0.01;
    // Each sweep starts where the one before ended.
    EXPECT_DOUBLE_EQ(StimSweep::ChainedHolding(1, seq, ch, -0.07), -0.07);
    EXPECT_DOUBLE_EQ(StimSweep::ChainedHolding(3, seq, ch, -0.07), 0.02);

    chanRec(ch)->lastSegAmpl = false;
    addSegment(ch, Ramp, 0.05, 10);
    double lo = 0, hi = 0;
    StimSweep::VoltageRange(seq, ch, -0.07, lo, hi);
    EXPECT_DOUBLE_EQ(lo, -0.07);
    EXPECT_DOUBLE_EQ(hi, 0.05);
    StimSweep::RampSlopeRange(seq, ch, -0.07, lo, hi);
    // The ramp itself does not vary: its slope from the first sweep's level before it.
    EXPECT_NEAR(lo, (0.05 - 0.01) / (10 * interval()), 1e-9);
    EXPECT_NEAR(hi, lo, 1e-9);

    chanRec(ch)->holding = -0.07;
    chanRec(ch)->leakHoldMode = 1;
    chanRec(ch)->leakHolding = -0.05;
    chanRec(ch)->leakSize = 0.25;
    StimSweep::LeakRange(seq, ch, lo, hi);
    EXPECT_NEAR(hi, 0.25 * (0.05 + 0.07) - 0.12, 1e-12);

    chanRec(ch)->amplMode = 2;
    chanRec(ch)->flags = 1;
    EXPECT_DOUBLE_EQ(StimSweep::ToSIUnits(ch, 200), 200e-9);
}
