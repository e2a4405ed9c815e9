#include "FilterDesign/StageDesign.h"

#include "FilterDesign/BesselPrototype.h"
#include "FilterDesign/BiquadDesign.h"

#include <cmath>

namespace Biquadra {

namespace {

void WriteStage(double numerator[3], double denominator[3], double b0, double b1, double b2,
                double a0, double a1, double a2)
{
    numerator[0] = b0;
    numerator[1] = b1;
    numerator[2] = b2;
    denominator[0] = a0;
    denominator[1] = a1;
    denominator[2] = a2;
}

}  // namespace

void DesignStage(FilterKind kind, int order, int stageIndex, double samplingRate, double cutoff,
                 double gain, double numerator[3], double denominator[3])
{
    if (!(cutoff > 0.0)) {  // also a cutoff that is not a number
        WriteStage(numerator, denominator, gain, 0.0, 0.0, 0.0, 0.0, 0.0);
        return;
    }
    // The design's storage holds kMaxOrder poles; anything outside it gets a stage that
    // changes nothing rather than a read of storage the design never wrote.
    if (order < 1 || order > kMaxOrder || stageIndex < 0 || stageIndex >= (order + 1) / 2) {
        WriteStage(numerator, denominator, 1.0, 0.0, 0.0, 1.0, 0.0, 0.0);
        return;
    }

    const bool bessel = kind == FilterKind::BesselHighPass || kind == FilterKind::BesselLowPass;
    const bool highPass =
        kind == FilterKind::BesselHighPass || kind == FilterKind::ButterworthHighPass;

    DesignWorkspace workspace;
    double fc;
    if (bessel) {
        PolynomialRootSolver solver;
        DesignBesselPrototype(workspace.analog, order, solver);
        // Moves the unit-delay prototype's -3 dB point onto the requested cutoff.
        const double factor = BesselCutoffFactors[order - 1];
        fc = (highPass ? cutoff * factor : cutoff / factor) / samplingRate;
    } else {
        DesignButterworthPrototype(workspace.analog, order);
        fc = cutoff / samplingRate;
    }

    if (highPass)
        HighPassBilinear(workspace, fc, workspace.digital, workspace.analog);
    else
        LowPassBilinear(workspace, fc, workspace.digital, workspace.analog);
    BuildCascade(workspace.cascade, workspace.digital);

    // The caller's gain, spread evenly: every stage gets |gain|^(1/count). A negative gain's
    // sign goes to the first stage only; an even root of a negative number would make every
    // numerator NaN.
    StageCascade& cascade = workspace.cascade;
    const double share = std::pow(std::fabs(gain), 1.0 / cascade.stageCount);
    for (int i = 0; i < cascade.stageCount; ++i) {
        const double k = (i == 0 && std::signbit(gain)) ? -share : share;
        BiquadStage& s = cascade.stages[i];
        s.b0 *= k;
        s.b1 *= k;
        s.b2 *= k;
    }

    const BiquadStage& s = cascade.stages[stageIndex];
    WriteStage(numerator, denominator, s.b0 * s.a0, s.b1 * s.a0, s.b2 * s.a0, s.a0, s.a1 * s.a0,
               s.a2 * s.a0);
}

}  // namespace Biquadra
