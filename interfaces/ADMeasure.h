// The AD measurement module's board corrections: the delay and the two time constants of the
// interface's AD path, which measured delays and phases are corrected with.
#pragma once

#include <cstdint>

namespace ADMeasure {

void InitModule();

// PLIX 2 (3): time offset -4.65e-6 s; PLIX 3 (4): 0; both tau1 1.5e-7 s, tau2 4e-7 s and
// sign -1. Without an AD board (5) there is no AD path to correct: all zero, sign 1. Any
// other kind gets the same zeros and the error line "ADMeasure.GetCorrections() - unknown
// AD-board.". The
// values given are also the module's own for the delays below; Reset sets them to 0.
void GetCorrections(int32_t kind, double& timeOffset, double& tau1, double& tau2, double& sign);
// Reset also sets the debug level and the sample count to 0.
void Reset();
// The correction values in force: DA-AD delay, input and output filter time constants (s)
// and the sample correction (sample intervals). A PLIX 2 range file can replace them.
struct CorrectionValues {
  double delay = 0, tauIn = 0, tauOut = 0, samples = 0;
};
CorrectionValues Corrections();
void SetCorrections(const CorrectionValues& values);
// How much the measurements write to the notebook: 0 nothing, 2 the buffer summary of
// DataArrayInfo, 3 and more the traces of the measurements. The notebook's debug wrappers
// write while it is above 0.
uint8_t DebugLevel();
void SetDebugLevel(uint8_t level);
// DA-to-AD delay (s) of a channel pair at interval dt: the DA slot time minus the AD slot time
// within the sample period, plus the board's delay and its sample correction times dt.
double DaAdDelay(int32_t da, int32_t ad, double dt);
double TotalDelay(int32_t da, int32_t ad, double dt);
// Whole samples by which the AD data of a combined DA/AD run lag the DA data beyond the one
// sample every interface has, at the sample interval dt: the interfaces deliver their AD data
// with no such shift.
int32_t SampleShift(double dt);

// Square-wave measuring primitives on 16-bit sample blocks. A square wave of half period half
// and cycles periods takes 2 half (cycles + 2) samples: half samples at +code/2, cycles + 1
// periods of half samples at -code and half at +code, and half samples at -code/2; the first
// and the last sample are 0. Starting half way up puts the response near its periodic state
// at once, so that the cycles after the first period carry little of the start. False (and
// nothing written) when the buffer (high + 1 samples) is too small.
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
// The same in volts of ad for given samples (deviation 0 for fewer than two).
void MeanAndDeviation(int32_t ad, const int16_t* samples, int32_t count, double& mean,
                      double& deviation);
// A triangle of amplitude code (DA units) and half period half into the zeroed buffer of
// length samples: a period of 2 half samples, h / 2 samples into the buffer, falling to -code
// in its first half and rising to +code in its second, repeated until periods + 1 periods are
// written or no further period fits behind half samples. False when not even one fits.
bool BuildTriangleWave(int32_t code, int32_t half, int32_t periods, int16_t* buffer,
                       int32_t length);
// The same with a sine of amplitude code: each half period a half sine, falling first; the
// first period starts half samples into the buffer, and the last sample written is 0.
bool BuildSineWave(int32_t code, int32_t half, int32_t periods, int16_t* buffer, int32_t length);
// The three-point time-constant fit on period sums (2 half of them, highest index high) of a
// square-wave response, from sample start on: the crossing of the mid level of the first half
// (at most half / 2 on, and never so far that the third point leaves the sums) gives three
// equally spaced differences between the two halves. Exponential mode: tau = step / ln ratio
// (1000000 when the ratio is at most 1.01 or the response is flat); other mode from the
// distances to the third point (0 when flat). Tau in samples, amplitude and base in AD units
// per period; false when no fit was made.
bool GetTauFromSquareWave(int32_t start, int32_t half, int32_t periods, bool exponential,
                          const int32_t* sums, int32_t high, double& tau, double& amplitude,
                          double& base);
// That fit on the 10 period sums of the square wave of SquareWaveGain: tau in seconds,
// amplitude and base relative to the stimulus (tau 1e-6, the others 0, for a zero amplitude).
bool MeasureTau(int32_t da, int32_t ad, double amplitude, double dt, int32_t start,
                bool exponential, double& tau, double& stepAmplitude, double& base);
// Time (s) at which period sums v (2 half of them) cross the mid level of the two half-period
// ends, searched from start in the first half and interpolated between samples, plus the
// board's delay; 0 when no crossing is found.
double CrossingTime(const int32_t* sums, int32_t high, int32_t start, int32_t half, int32_t da,
                    int32_t ad, double dt);
// Mean half-period difference (volts) of the averaged response to a triangle of amplitude
// volts (half period 50, 10 periods) over the window from fraction from to fraction to of the
// half period: the delay of the path shows as a mean away from 0.
double MeanAndSlope(int32_t da, int32_t ad, double amplitude, double dt, double from, double to);
// Mean (volts) of 50 samples of ad at 2e-5 s; AdcMean2 does so for two channels.
double AdcMean(int32_t ad);
void AdcMean2(int32_t ad1, int32_t ad2, double& mean1, double& mean2);

// Measurements through the board. SquareWaveGain: response over stimulus of a square wave of
// amplitude volts on da (1200 points at interval dt, half period 50, 10 periods averaged), from
// the 40 samples in the middle of each half period (HalfPeriodDifference) against the amplitude
// as the DA puts it out; 1e-10 for a zero amplitude, 0 when the run fails. MeanAndNoise: mean and standard
// deviation in volts of n samples of ad at 1e-4 s (at most 1202, the first left out; false
// and zeros for n <= 2). SquareWaveTau: time constant (seconds),
// amplitude and baseline (volts) of the averaged step response of a square wave of amplitude
// volts, half period half samples at interval dt, cycles periods.
double SquareWaveGain(int32_t da, int32_t ad, double amplitude, double dt);
bool MeanAndNoise(int32_t ad, int32_t n, double& mean, double& noise);
bool SquareWaveTau(int32_t da, int32_t ad, double amplitude, int32_t half, int32_t cycles,
                   double dt, double& tau, double& stepAmplitude, double& base);
// Gain and phase (degrees) of ad against a sine of amplitude volts on da with n points per
// period (2..100) at interval dt: periods periods (at most 1201 / n - 2) are summed after two
// settling periods, against reference phases shifted by the board's DA-to-AD delay. The gain
// is corrected for the DA's hold (n >= 3); with n = 2 the phase is 0 and the gain halved. Both
// are 0 for other n, no periods or a zero amplitude. The DA returns to 0 V afterwards.
void GainAndPhase(int32_t da, int32_t ad, double amplitude, double dt, int32_t n,
                  int32_t periods, double& gain, double& phase);
// Square-wave gain (|step / stimulus|, half period 50, 10 periods averaged) and the part of the
// step not yet reached at the first three samples after the edge. All 0 for a zero amplitude.
void SquareWaveShape(int32_t da, int32_t ad, double amplitude, double dt, double& gain,
                     double& first, double& second, double& third);
// The amplifier's name of SquareWaveShape.
void SquareWaveSettling(int32_t da, int32_t ad, double amplitude, double dt, double& gain,
                        double& first, double& second, double& third);
// Magnitude and angle (radians, -3 pi / 2 < angle <= pi / 2) of x + i y; angle 0 at the origin.
void Polar(double x, double y, double& magnitude, double& angle);
// Half the difference of the means of a window of w samples of the two halves of an averaged
// period (each window centred in its half); 0 when w is 0 or above half.
double HalfPeriodDifference(const int16_t* average, int32_t half, int32_t window);
// Noise and drift of ad, both in AD units squared: 10 passes of 512 samples at dt, each cut
// into 8 blocks of 64. noise: the samples' squared deviations from their block's whole-unit
// mean, over 5040 degrees of freedom; drift: the block means' squared deviations from the
// mean of their pass, over 70. Debug level 3 writes the first 16 samples of the first three
// passes. False and zeros when the board cannot sample.
bool Variance(int32_t ad, double dt, double& noise, double& drift);
// The diagnostic print of the last sample buffer: points, maximum, minimum and the overflow
// and underflow marks, as name followed by the figures (at most high characters).
void DataArrayInfo(char* text, int32_t high, const char* name);
// At debug level 2 only: the notebook line of the last sample buffer under name.
void DataArrayInfo(const char* name);

}  // namespace ADMeasure
