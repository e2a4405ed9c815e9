// The filter and headstage response models that the lock-in's calibration estimate uses
// (the lock-in computation's own model functions; these are their plain formulas).
#pragma once

namespace LockInCalc {

// x: the frequency over the filter's corner frequency. Phases in degrees.
double BesselPhase(double x);
double BesselGain(double x);
double ButterworthPhase(double x);
double ButterworthGain(double x);
// Second-order headstage model with time constant tau at frequency f (Hz).
double SecondOrderPhase(double k, double q1, double q2, double tau, double f);
double SecondOrderGain(double k, double q1, double q2, double tau, double f);

}  // namespace LockInCalc
