#pragma once
// Digital low- and high-pass filters as cascades of second-order sections: the pole/zero
// model, the Butterworth analog prototype, the bilinear transforms and the cascade build.
// All storage is fixed and lives in the caller's DesignWorkspace; nothing here allocates
// and nothing outlives a design, so designs may run on any number of threads at once.

#include <complex>

namespace Biquadra {

using Complex = std::complex<double>;

constexpr double kPi = 3.14159265358979323846;

// The point at infinity is (+inf, 0); its conjugate (+inf, -0) counts as infinity too.
Complex Infinity();
bool IsInfinity(const Complex& c);

struct RootPairSlot {
    Complex firstPole;
    Complex secondPole;
    Complex firstZero;
    Complex secondZero;
};

// A single slot (one real pole, one zero) has its second pole and second zero at (0, 0).
bool IsSingleSlot(const RootPairSlot& slot);

struct PoleZeroSet {
    static constexpr int kCapacity = 4;  // poles, i.e. two slots
    int poleCount = 0;
    RootPairSlot slots[kCapacity / 2] = {};
    double normalFrequency = 0.0;  // radians per sample where the cascade's gain is fixed
    double normalGain = 1.0;
    int designedOrder = -1;        // analog prototype only; -1 when none yet
};

// Writes the slot at index poleCount / 2. The callers keep poleCount within kCapacity.
void AddConjugateSlot(PoleZeroSet& set, const Complex& pole, const Complex& zero);
void AddSingleSlot(PoleZeroSet& set, const Complex& pole, const Complex& zero);
void ClearSet(PoleZeroSet& set);

// H(z) = (b0 + b1 z^-1 + b2 z^-2) / (a0 + a1 z^-1 + a2 z^-2), stored divided by a0 (a0 == 1).
struct BiquadStage {
    double a0;
    double a1;
    double a2;
    double b1;
    double b2;
    double b0;
};

struct StageCascade {
    static constexpr int kCapacity = 2;
    int stageCount = 0;
    BiquadStage stages[kCapacity] = {};
};

struct DesignWorkspace {
    StageCascade cascade;
    PoleZeroSet digital;
    PoleZeroSet analog;
    double prewarp = 0.0;  // f of the bilinear transform
};

void DesignButterworthPrototype(PoleZeroSet& analog, int order);

// fc is the cutoff in cycles per sample.
void LowPassBilinear(DesignWorkspace& workspace, double fc, PoleZeroSet& digital,
                     const PoleZeroSet& analog);
void HighPassBilinear(DesignWorkspace& workspace, double fc, PoleZeroSet& digital,
                      const PoleZeroSet& analog);

void SetStageFromSlot(BiquadStage& stage, const RootPairSlot& slot);
void BuildCascade(StageCascade& cascade, const PoleZeroSet& digital);

// Response of the whole cascade at v cycles per sample.
Complex CascadeResponse(const StageCascade& cascade, double v);

}  // namespace Biquadra
