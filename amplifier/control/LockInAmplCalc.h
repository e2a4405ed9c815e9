// The filter and headstage response models of the lock-in's calibration: the amplifier's
// "Calculated" estimate uses them, and they belong with the lock-in computation's own functions
// (analysis/LockInCalc.h brings both into one namespace). Phases in degrees, continuous through
// each section's pole.
#pragma once

namespace LockInCalc {

// x: the frequency over the filter's corner frequency.
double Bessel4Phase(double x);
double Bessel4Gain(double x);
double Butterworth4Phase(double x);
double Butterworth4Gain(double x);
// One second-order stage (R, C1, C2) with a first-order time constant tau, at f (Hz).
double StagePhase(double r, double c1, double c2, double tau, double f);
double StageGain(double r, double c1, double c2, double tau, double f);
// The filter-1 path of the headstage at f (Hz) for filter type 1, 2, 3 or other; optionY: the
// amplifier's option letter 'Y' (it changes the components of type 2).
void Filter1Response(double f, int type, bool optionY, double& phase, double& gain);
// 1 / sqrt(1 + (omega tau)^2).
double FirstOrderGain(double tau, double omega);

}  // namespace LockInCalc
