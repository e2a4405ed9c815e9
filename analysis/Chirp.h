#pragma once
// Frequency response of one DA-to-AD path measured with a periodic chirp of flat spectrum: the
// template, its averaged acquisition through the board layer, the gain and phase spectrum
// corrected for what the interface adds (DA hold, DA-AD delay, input and output filters), the
// division by a reference response and the finders of characteristic points.
//
// Work array of a period of n points (n a power of two, at least 4): four quarters of n floats,
// the response (then its transform's real part, then the gain), the imaginary part (then the
// phase), the template and the stimulus in DA units. After AnalyseResponse element i is the gain
// and element n + i the phase (degrees) of bin i, for 1 <= i <= n/2 - 1.
#include "amplifier/control/LockInAmplCalc.h"

#include <cstdint>

namespace legacy {
namespace Chirp {

void InitModule();

// The amplifier service's chirp entries (TestPlot's links), which sit in the layer below.
void FillServiceLinks();

// True for a power of two of at least 4: the only period lengths the transform takes.
bool ValidPoints(int32_t n);

// Positions of the four quarters over a work array of 4 n floats.
void LayoutWorkArrays(int32_t n, float* work);
float* ResponseQuarter();
float* ImaginaryQuarter();
float* TemplateQuarter();
float* StimulusQuarter();

// Builds the n-point periodic chirp in the template quarter (false: n not valid).
bool MakeChirpTemplate(int32_t n, float* work, int32_t workHigh);

// Plays repeats + 1 periods of the template at amplitude volts, averages periods 1..repeats of
// each of the acquisitions into the response quarter. daAmplitude gets the amplitude in DA units.
// False when the average leaves +-32000 AD units, or the acquisition or the arguments fail.
bool AcquireAverage(int32_t da, int32_t ad, double volts, double& dt, int32_t n, int32_t repeats,
                    int32_t acquisitions, float* work, int32_t workHigh, int16_t* samples, int32_t samplesHigh,
                    double& daAmplitude);

void AnalyseResponse(int32_t n, double amplitude, double phaseRef, int32_t da, int32_t ad, double dt, float* work,
                     int32_t workHigh);

// Transforms the n real values (re; im is overwritten) and writes gain and phase of the bins
// 1 .. L/2 - 1 (L = n / (d div 2)) into gain and phase, phases in [phaseRef, phaseRef + 360).
void GainPhaseSpectrum(int32_t n, double amplitude, double phaseRef, int32_t da, int32_t ad, double dt, float* re,
                       float* im, float* gain, float* phase, int32_t d);

// gain[i] /= refGain[i], phase[i] -= refPhase[i] (wrapped), i = 0 .. n/2.
void DivideByReference(int32_t n, float* gain, float* phase, const float* refGain, const float* refPhase,
                       double phaseRef);
void RelativeToReference(int32_t n, float* work, const float* reference, double phaseRef);

void MagnitudeAndPhase(double a, double b, double& magnitude, double& phase);
// The response of a first-order section is the lock-in calibration's: one definition for both.
using LockInCalc::FirstOrderGain;
void WrapPhase(double& phase, double lower);

// The finders read the layout of AnalyseResponse; all refuse n that is not valid.
bool FindCornerFrequencyAndQ(double dt, int32_t n, const float* work, double seekPhase, double startFrequency,
                             double& frequency, double& q);
bool FindFrequency(double level, double dt, int32_t n, const float* work, double startFrequency, double& frequency);
bool Find3dBFrequency(double dt, int32_t n, const float* work, double startFrequency, double& frequency);
void FindFrequencyAtMaximum(double dt, int32_t n, const float* work, double startFrequency, int32_t width,
                            double& frequency);
bool FindGainFromFreq(double dt, int32_t n, const float* work, double frequency, double& gain);

} // namespace Chirp
} // namespace legacy
