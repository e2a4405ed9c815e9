/*
 * Checks the Butterworth prototype, the bilinear transforms and the cascade build on their own,
 * below the exported functions. The prototype tests look at pole positions, slot layout and the
 * shortcut for a repeated order. The remaining tests run the design steps in sequence, once for an
 * empty filter and once for each transform, and read the intermediate sets as well as the stages.
 */
#include "FilterDesign/BiquadDesign.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace Biquadra;

namespace {

// The parameter is the filter order.
class ButterworthPrototype : public ::testing::TestWithParam<int> {};

TEST_P(ButterworthPrototype, PolesOnUnitCircleInLeftHalfPlaneWithZerosAtInfinity)
{
    const int order = GetParam();
    PoleZeroSet set;
    DesignButterworthPrototype(set, order);
    EXPECT_EQ(set.poleCount, order);
    EXPECT_EQ(set.designedOrder, order);

    const int slots = (order + 1) / 2;
    // Starting at 0 lets one comparison serve two rules: the first pole must be left of the axis,
    // and later ones further left, such as -0.383 then -0.924 for order 4.
    double lastRealPart = 0.0;
    for (int i = 0; i < slots; ++i) {
        const RootPairSlot& slot = set.slots[i];
        EXPECT_NEAR(std::abs(slot.firstPole), 1.0, 1e-15);
        EXPECT_LT(slot.firstPole.real(), 0.0);
        // The pair nearest the imaginary axis first, the real pole last.
        EXPECT_LT(slot.firstPole.real(), lastRealPart);
        lastRealPart = slot.firstPole.real();
        EXPECT_TRUE(IsInfinity(slot.firstZero));
        const bool single = order % 2 != 0 && i == slots - 1;
        EXPECT_EQ(IsSingleSlot(slot), single) << "slot " << i;
        if (single) {
            // Exact, because the real pole is stored as a constant and not computed from an angle.
            EXPECT_EQ(slot.firstPole, Complex(-1.0, 0.0));
        } else {
            EXPECT_GT(slot.firstPole.imag(), 0.0);
            EXPECT_EQ(slot.secondPole, std::conj(slot.firstPole));
            EXPECT_TRUE(IsInfinity(slot.secondZero));
            // Conjugating (+inf, 0) gives an imaginary part of -0, which IsInfinity must still
            // accept.
            EXPECT_TRUE(std::signbit(slot.secondZero.imag()));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Orders, ButterworthPrototype, ::testing::Values(1, 2, 3, 4));

TEST(ButterworthPrototypeRedesign, SameOrderLeavesTheSetAsItIs)
{
    PoleZeroSet set;
    DesignButterworthPrototype(set, 3);
    // The copy is taken before the marking and then marked alike, so a difference in the bytes can
    // come only from the second design.
    PoleZeroSet before = set;
    // Mark the storage: a redesign of the same order must not rewrite it.
    set.slots[0].firstPole = Complex(42.0, 0.0);
    before.slots[0].firstPole = Complex(42.0, 0.0);
    DesignButterworthPrototype(set, 3);
    EXPECT_EQ(0, std::memcmp(&set, &before, sizeof set));

    // A new order has to get past the shortcut and replace the marked slot.
    DesignButterworthPrototype(set, 2);
    EXPECT_EQ(set.poleCount, 2);
    EXPECT_NE(set.slots[0].firstPole, Complex(42.0, 0.0));
}

TEST(EmptyDesign, OrderZeroGivesNoStagesAndUnitResponse)
{
    DesignWorkspace ws;
    DesignButterworthPrototype(ws.analog, 0);
    EXPECT_EQ(ws.analog.poleCount, 0);
    LowPassBilinear(ws, 0.1, ws.digital, ws.analog);
    // A marker that shows whether BuildCascade touches stages when there are none to build.
    ws.cascade.stages[0].b0 = 7.0;
    BuildCascade(ws.cascade, ws.digital);
    EXPECT_EQ(ws.cascade.stageCount, 0);
    EXPECT_EQ(ws.cascade.stages[0].b0, 7.0);  // not written
    EXPECT_EQ(CascadeResponse(ws.cascade, 0.2), Complex(1.0, 0.0));
}

// The transforms put the prototype's zeros at infinity onto z = -1 (low-pass) or z = 1
// (high-pass), and the high-pass design is normalised at the Nyquist frequency.
TEST(BilinearTransforms, ZerosAndNormalFrequency)
{
    // Expected numerators are those before scaling: two zeros at -1 give (1 + z^-1)^2, hence 1, 2,
    // 1, and two zeros at 1 give 1, -2, 1.
    struct Case {
        bool highPass;
        int order;
        double pairNumerator[3];
        double singleNumerator[2];
        double normalFrequency;
    };
    const Case cases[] = {
        {false, 3, {1.0, 2.0, 1.0}, {1.0, 1.0}, 0.0},
        {true, 3, {1.0, -2.0, 1.0}, {1.0, -1.0}, kPi},
    };
    for (const Case& c : cases) {
        DesignWorkspace ws;
        DesignButterworthPrototype(ws.analog, c.order);
        if (c.highPass)
            HighPassBilinear(ws, 0.2, ws.digital, ws.analog);
        else
            LowPassBilinear(ws, 0.2, ws.digital, ws.analog);
        EXPECT_EQ(ws.digital.normalFrequency, c.normalFrequency);
        BiquadStage pair{};
        BiquadStage single{};
        // Stages are made straight from the slots, without BuildCascade, so the numerators can be
        // compared exactly. For order 3, slot 0 is the pair and slot 1 the single pole.
        SetStageFromSlot(pair, ws.digital.slots[0]);
        SetStageFromSlot(single, ws.digital.slots[1]);
        EXPECT_EQ(pair.b0, c.pairNumerator[0]);
        EXPECT_EQ(pair.b1, c.pairNumerator[1]);
        EXPECT_EQ(pair.b2, c.pairNumerator[2]);
        EXPECT_EQ(single.b0, c.singleNumerator[0]);
        EXPECT_EQ(single.b1, c.singleNumerator[1]);
        EXPECT_EQ(single.b2, 0.0);
        EXPECT_EQ(single.a2, 0.0);
        // Digital poles of a stable design lie inside the unit circle.
        EXPECT_LT(std::abs(ws.digital.slots[0].firstPole), 1.0);
        EXPECT_LT(std::abs(ws.digital.slots[1].firstPole), 1.0);
    }
}

}  // namespace
