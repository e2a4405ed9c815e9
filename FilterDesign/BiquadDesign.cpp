/*
 * Turns an analog prototype into a cascade of normalised digital stages. The prototype's poles and
 * zeros sit in slots, pairs first and a single real pole last; a bilinear function maps them slot
 * by slot and sets the frequency and gain at which the result is to be normalised. BuildCascade
 * then makes one stage per slot, measures the response with CascadeResponse and scales the
 * numerators to that gain. The steps must run in this order, each reading what the one before left
 * in its PoleZeroSet.
 */
#include "FilterDesign/BiquadDesign.h"

#include <cmath>
#include <limits>

namespace Biquadra {

namespace {

// The bilinear map z = (1 + f c) / (1 - f c). Infinity is answered with the map's limit, since the
// quotient itself would come out as NaN. With f = 1 a pole at -1 lands on z = 0.
Complex LowPassImage(const Complex& c, double f)
{
    if (IsInfinity(c))
        return Complex(-1.0, 0.0);
    const Complex scaled = f * c;
    return (1.0 + scaled) / (1.0 - scaled);
}

// Together with the reciprocal prewarp from HighPassBilinear, the minus sign inverts the
// prototype's frequency axis, so its zeros at infinity land on z = 1.
Complex HighPassImage(const Complex& c, double f)
{
    if (IsInfinity(c))
        return Complex(1.0, 0.0);
    const Complex scaled = f * c;
    return -((1.0 + scaled) / (1.0 - scaled));
}

// Both transforms map slot by slot; only the image of a point differs.
template <typename Image>
void MapSlots(PoleZeroSet& digital, const PoleZeroSet& analog, double f, Image image)
{
    ClearSet(digital);
    const int pairs = analog.poleCount / 2;
    for (int i = 0; i < pairs; ++i) {
        const RootPairSlot& slot = analog.slots[i];
        // Only the first pole and zero are mapped; AddConjugateSlot rebuilds their conjugates.
        AddConjugateSlot(digital, image(slot.firstPole, f), image(slot.firstZero, f));
    }
    if (analog.poleCount % 2 != 0) {
        const RootPairSlot& slot = analog.slots[pairs];
        AddSingleSlot(digital, image(slot.firstPole, f), image(slot.firstZero, f));
    }
}

// The two coefficients of (1 - r1 z^-1)(1 - r2 z^-1) for a conjugate pair or two real roots.
void PairCoefficients(const Complex& first, const Complex& second, double& c1, double& c2)
{
    // A complex pair gives minus twice the real part and the squared magnitude. Real roots use
    // their sum and product, so two zeros at -1 give 2 and 1.
    if (first.imag() != 0.0) {
        c1 = -2.0 * first.real();
        c2 = first.imag() * first.imag() + first.real() * first.real();
    } else {
        c1 = -(second.real() + first.real());
        c2 = second.real() * first.real();
    }
}

}  // namespace

Complex Infinity()
{
    return Complex(std::numeric_limits<double>::infinity(), 0.0);
}

bool IsInfinity(const Complex& c)
{
    return c.real() == std::numeric_limits<double>::infinity() && c.imag() == 0.0;
}

// Testing the zero as well as the pole matters: the transforms put a pair's zeros at infinity onto
// -1 or 1, so a mapped pair cannot be mistaken for a single slot.
bool IsSingleSlot(const RootPairSlot& slot)
{
    return slot.secondPole.real() == 0.0 && slot.secondPole.imag() == 0.0
        && slot.secondZero.real() == 0.0 && slot.secondZero.imag() == 0.0;
}

void AddConjugateSlot(PoleZeroSet& set, const Complex& pole, const Complex& zero)
{
    set.slots[set.poleCount / 2] = RootPairSlot{pole, std::conj(pole), zero, std::conj(zero)};
    set.poleCount += 2;
}

// A single slot must be added last. It makes poleCount odd, and with poleCount 1 the next add
// would compute index 1 / 2 = 0 and overwrite it.
void AddSingleSlot(PoleZeroSet& set, const Complex& pole, const Complex& zero)
{
    set.slots[set.poleCount / 2] = RootPairSlot{pole, Complex(0.0, 0.0), zero, Complex(0.0, 0.0)};
    set.poleCount += 1;
}

void ClearSet(PoleZeroSet& set)
{
    // Old slots stay in place; readers stop at poleCount.
    set.poleCount = 0;
}

void DesignButterworthPrototype(PoleZeroSet& analog, int order)
{
    if (order == analog.designedOrder)
        return;
    analog.designedOrder = order;
    analog.poleCount = 0;
    // Poles on the unit circle in the left half-plane, the pair nearest the imaginary axis first.
    for (int i = 0; i < order / 2; ++i) {
        // Order 4 gives angles of 112.5 and 157.5 degrees, order 2 gives 135.
        const double t = static_cast<double>(2 * i + 1) * kPi / (2 * order) + kPi / 2;
        AddConjugateSlot(analog, Complex(std::cos(t), std::sin(t)), Infinity());
    }
    if (order % 2 != 0)
        AddSingleSlot(analog, Complex(-1.0, 0.0), Infinity());
}

void LowPassBilinear(DesignWorkspace& workspace, double fc, PoleZeroSet& digital,
                     const PoleZeroSet& analog)
{
    // The tangent cancels the frequency warping of the bilinear map at the cutoff; fc = 0.25 gives
    // 1.
    workspace.prewarp = std::tan(fc * kPi);
    MapSlots(digital, analog, workspace.prewarp, LowPassImage);
    digital.normalFrequency = analog.normalFrequency;
    digital.normalGain = analog.normalGain;
}

void HighPassBilinear(DesignWorkspace& workspace, double fc, PoleZeroSet& digital,
                      const PoleZeroSet& analog)
{
    workspace.prewarp = 1.0 / std::tan(fc * kPi);
    MapSlots(digital, analog, workspace.prewarp, HighPassImage);
    // DC of the prototype lands on the Nyquist frequency.
    digital.normalFrequency = kPi - analog.normalFrequency;
    digital.normalGain = analog.normalGain;
}

void SetStageFromSlot(BiquadStage& stage, const RootPairSlot& slot)
{
    stage.a0 = 1.0;
    stage.b0 = 1.0;
    if (IsSingleSlot(slot)) {
        stage.a1 = -slot.firstPole.real();
        stage.a2 = 0.0;
        stage.b1 = -slot.firstZero.real();
        stage.b2 = 0.0;
        return;
    }
    PairCoefficients(slot.firstPole, slot.secondPole, stage.a1, stage.a2);
    PairCoefficients(slot.firstZero, slot.secondZero, stage.b1, stage.b2);
}

void BuildCascade(StageCascade& cascade, const PoleZeroSet& digital)
{
    // Rounds up so that a single slot gets its own stage: 3 poles make 2 stages.
    cascade.stageCount = (digital.poleCount + 1) / 2;
    if (cascade.stageCount == 0)
        return;  // nothing to normalise: the empty cascade passes everything unchanged
    for (int i = 0; i < cascade.stageCount; ++i)
        SetStageFromSlot(cascade.stages[i], digital.slots[i]);

    // Measured while the numerators are still unscaled; the division turns radians into cycles per
    // sample.
    const Complex r = CascadeResponse(cascade, digital.normalFrequency / (2.0 * kPi));
    const double scale = digital.normalGain / std::abs(r);
    // Every stage carries the same share, so no single stage's numerator grows out of range.
    const double share = std::pow(scale, 1.0 / cascade.stageCount);
    for (int i = 0; i < cascade.stageCount; ++i) {
        BiquadStage& s = cascade.stages[i];
        s.b0 *= share;
        s.b1 *= share;
        s.b2 *= share;
    }
}

Complex CascadeResponse(const StageCascade& cascade, double v)
{
    const double w = 2.0 * kPi * v;
    const Complex z1(std::cos(-w), std::sin(-w));
    const Complex z2(std::cos(-2.0 * w), std::sin(-2.0 * w));
    // The products start at 1, so an empty cascade has response 1.
    Complex numerator(1.0, 0.0);
    Complex denominator(1.0, 0.0);
    for (int i = 0; i < cascade.stageCount; ++i) {
        const BiquadStage& s = cascade.stages[i];
        numerator *= s.b0 + s.b1 * z1 + s.b2 * z2;
        denominator *= 1.0 + s.a1 * z1 + s.a2 * z2;
    }
    return numerator / denominator;
}

}  // namespace Biquadra
