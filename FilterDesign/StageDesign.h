#pragma once
// One exported design call: prototype, transform, cascade, the caller's gain and the
// read-out of one stage.

namespace Biquadra {

enum class FilterKind { BesselHighPass, BesselLowPass, ButterworthHighPass, ButterworthLowPass };

constexpr int kMaxOrder = 4;

// Writes stage stageIndex of the design. A cutoff that is not above 0 gives {gain, 0, 0} and
// {0, 0, 0}; an order outside 1..kMaxOrder or a stage index outside the design gives the
// pass-through stage {1, 0, 0} / {1, 0, 0}. Bessel designs may raise std::logic_error.
void DesignStage(FilterKind kind, int order, int stageIndex, double samplingRate, double cutoff,
                 double gain, double numerator[3], double denominator[3]);

// Runs a design into local storage and copies it out only when it finished: a failure leaves
// the caller's arrays untouched and never leaves as an exception (the callers are C code).
template <typename Design>
void RunGuarded(Design&& design, double* numerator, double* denominator) noexcept
{
    double num[3] = {};
    double den[3] = {};
    try {
        design(num, den);
    } catch (...) {
        return;
    }
    for (int i = 0; i < 3; ++i) {
        numerator[i] = num[i];
        denominator[i] = den[i];
    }
}

}  // namespace Biquadra
