// Measuring routines of the KORV 4 service: the accumulation of noise spectra, an acquisition
// during which the amplifier's control channel writes one register at a chosen sample, the
// slope of the test integrator's response to a square wave, and the square-wave generator of
// the self-tests' step mode with its stop. Core thread.
#pragma once

#include <cstdint>

#include "amplifier/service/TestSpectra.h"

class GraphicsWindow;

namespace TestMath {

// The amplifier's serial control words travel on this DA channel.
constexpr int32_t kControlDa = 9;
// SquareWaveSlope's run: 1200 samples at 0.1 ms, half period 50, 10 periods.
constexpr int32_t kSlopeSamples = 1200;
constexpr double kSlopeInterval = 1e-4;

// Once: ADMeasure and QUIBCache.
void InitModule();

// Adds the spectrum of one record of n 16-bit samples to the accumulator spectrum[0 .. n/2 - 1]:
// the samples less their mean, times gain (volts per unit) and the window, as a one-sided power
// density divided by the window's mean square; offsetSum gets the mean. re and im are work
// arrays of n floats. n must be a power of two (else nothing is added).
void AccumulateSpectrum(const int16_t* samples, float* re, float* im, double gain, double dt,
                        int32_t n, const float* window, double meanSquare, double& offsetSum,
                        float* spectrum);

// One run of count samples at interval: DA channel 9 plays the control word of data at
// address (bits 15 and 14 set: not latched) and, at stepIndex, the latching word (bit 15 set,
// bit 14 clear), while adChannel is sampled into buffer (count samples, high its high bound).
// False when the buffer or the index does not fit, or the run fails.
bool AcquireWithRegisterStep(int32_t address, int32_t stepIndex, int32_t data, int32_t adChannel,
                             double interval, int32_t count, int16_t* buffer, int32_t high);
// The words it plays.
uint16_t HoldWord(int32_t address, int32_t data);
uint16_t LatchWord(int32_t address, int32_t data);

// One run of the step mode's generator: two square periods of amplitude (V) and half period
// `half` on da, a single 5 V sample on triggerDa, ad sampled; both DA channels are remembered
// for StopGenerator.
bool RunSquareGenerator(int32_t da, int32_t triggerDa, int32_t ad, double amplitude,
                        int32_t half, double interval);
// Stops a running acquisition and sets each remembered generator channel to 0.
void StopGenerator();
void ForgetGeneratorChannels();
int32_t GeneratorChannel(int32_t i);

// The slope of the square-wave response of adChannel to daChannel: the rise over 25 samples in
// the first half period less that in the second, in volts, over amplitude x 10 x 0.1 ms x 50.
// The amplitude is the one the DA plays (quantised); 1e-10 for an amplitude that plays nothing.
// daChannel is at 0 V afterwards.
double SquareWaveSlope(int32_t daChannel, int32_t adChannel, double amplitude);

// The bands of rec as marks at their centre frequencies (log-log); nothing without a window.
void PlotSpectrum(GraphicsWindow* window, const TestSpectra::BandSpectrumRec& rec);

}  // namespace TestMath
