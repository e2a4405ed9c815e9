/*
 * Exposes the filter design to C callers. The four exported functions differ only in the
 * FilterKind they hand to Export, which runs DesignStage inside RunGuarded. Nothing is kept
 * between calls, so asking for a second stage of the same filter repeats the whole design.
 */
#include "FilterDesign/Biquadra.h"

#include "FilterDesign/StageDesign.h"

namespace {

// Both output arrays must hold three doubles. Order and stage index pass through unchecked because
// DesignStage answers values out of range itself.
void Export(Biquadra::FilterKind kind, int32_t order, int32_t stageIndex, double samplingRate,
            double cutoff, double gain, double* numerator, double* denominator)
{
    // A design that fails (the Bessel root finder) writes nothing; no exception may reach
    // the C caller.
    Biquadra::RunGuarded(
        [&](double* num, double* den) {
            // num and den are RunGuarded's local arrays, so a half-written result stays away from
            // the caller.
            Biquadra::DesignStage(kind, order, stageIndex, samplingRate, cutoff, gain, num, den);
        },
        numerator, denominator);
}

}  // namespace

extern "C" {

// For order 2 a cutoff of 100 is designed as about 136.17.
void GetBesselHighPassBiQuads3dB(int32_t order, int32_t stageIndex, double samplingRate,
                                 double cutoff, double gain, double* numerator, double* denominator)
{
    Export(Biquadra::FilterKind::BesselHighPass, order, stageIndex, samplingRate, cutoff, gain,
           numerator, denominator);
}

// For order 2 a cutoff of 100 is designed as about 73.44.
void GetBesselLowPassBiQuads3dB(int32_t order, int32_t stageIndex, double samplingRate,
                                double cutoff, double gain, double* numerator, double* denominator)
{
    Export(Biquadra::FilterKind::BesselLowPass, order, stageIndex, samplingRate, cutoff, gain,
           numerator, denominator);
}

void GetButterworthHighPassBiQuads(int32_t order, int32_t stageIndex, double samplingRate,
                                   double cutoff, double gain, double* numerator,
                                   double* denominator)
{
    Export(Biquadra::FilterKind::ButterworthHighPass, order, stageIndex, samplingRate, cutoff,
           gain, numerator, denominator);
}

void GetButterworthLowPassBiQuads(int32_t order, int32_t stageIndex, double samplingRate,
                                  double cutoff, double gain, double* numerator,
                                  double* denominator)
{
    Export(Biquadra::FilterKind::ButterworthLowPass, order, stageIndex, samplingRate, cutoff,
           gain, numerator, denominator);
}

}  // extern "C"
