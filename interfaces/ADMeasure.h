// The AD measurement module's board corrections: the delay and the two time constants of the
// interface's AD path, which measured delays and phases are corrected with.
#pragma once

#include <cstdint>

namespace ADMeasure {

void InitModule();

// PLIX 2 (3): time offset -4.65e-6 s; PLIX 3 (4): 0; both tau1 1.5e-7 s, tau2 4e-7 s and
// sign -1. Without an AD board (5) there is no AD path to correct: all zero, sign 1. Any
// other kind ends the program with "ADMeasure.GetCorrections() - unknown AD-board.".
void GetCorrections(int32_t kind, double& timeOffset, double& tau1, double& tau2, double& sign);
void Reset();

// Square-wave measuring primitives on 16-bit sample blocks. A square wave of half period half
// and cycles periods takes 2 half (cycles + 2) samples: a leading period (half samples at 0,
// then half at -code) that brings the response into its periodic state, cycles periods of
// +code then -code, and a closing period at 0. False when the buffer (high + 1 samples) is too
// small.
bool BuildSquareWave(int32_t code, int32_t half, int32_t cycles, int16_t* buffer, int32_t high);
// Sums the cycles of such a response into 2 half sums (the +code half, then the -code half)
// and their averages.
bool AverageBlocks(int32_t half, int32_t cycles, const int16_t* samples, int32_t high,
                   int32_t* sums, int32_t sumsHigh, int16_t* averages);
// The decay of the averaged step response (first half minus second half of the sums) from
// sample start on: tau in samples (area over first value of the decay above the baseline of the
// last quarter), its first value and the baseline. False when no decay can be read.
bool TauFromSquareWave(int32_t start, int32_t half, int32_t cycles, double dt, int32_t mode,
                       const int32_t* sums, int32_t high, double& tau, double& amplitude,
                       double& base);
// Mean and standard deviation of n samples.
void MeanAndNoise(const int16_t* samples, int32_t n, double& mean, double& noise);

// Measurements through the board. SquareWaveGain: response over stimulus of a square wave of
// amplitude volts on da (1200 points at interval dt, half period 50, 10 periods averaged), from
// the last half of each half period; 0 when the run fails. MeanAndNoise: mean and standard
// deviation in volts of n samples of ad at 1e-4 s. SquareWaveTau: time constant (seconds),
// amplitude and baseline (volts) of the averaged step response of a square wave of amplitude
// volts, half period half samples at interval dt, cycles periods.
double SquareWaveGain(int32_t da, int32_t ad, double amplitude, double dt);
bool MeanAndNoise(int32_t ad, int32_t n, double& mean, double& noise);
bool SquareWaveTau(int32_t da, int32_t ad, double amplitude, int32_t half, int32_t cycles,
                   double dt, double& tau, double& stepAmplitude, double& base);
// Noise statistics of ad after the settling start: 1000 samples at dt, the first 10 left out;
// a the variance (V^2), b the mean (V).
bool Variance(int32_t ad, double dt, double& a, double& b);
// The diagnostic print of the last sample buffer: points, maximum, minimum and the overflow
// and underflow marks, as name followed by the figures (at most high characters).
void DataArrayInfo(char* text, int32_t high, const char* name);

}  // namespace ADMeasure
