// Measuring wrappers of the KORV 4 family: each brings the amplifier's AD routing switches into
// the setting its last arguments ask for, then runs the measuring library's routine. Core
// thread only.
#pragma once

#include <cstdint>

namespace AmplMeasure {

void InitModule();

// Square-wave gain (response over stimulus) at a sample interval of 1e-4 s.
double MeasureGain(int32_t da, int32_t ad, double amplitude, bool routeAOff, bool routeB);
// Mean and noise in volts of n samples of ad.
bool MeanAndNoise(int32_t ad, int32_t n, double& mean, double& noise, bool routeB);
// Time constant (s), amplitude and baseline (V) of a square response.
bool SquareWaveTau(int32_t da, int32_t ad, double amplitude, int32_t half, int32_t cycles,
                   double dt, double& tau, double& stepAmplitude, double& baseline,
                   bool routeAOff, bool routeB);
// Sine gain and phase (degrees): amplitude volts, interval dt, n points per period, periods.
void GainAndPhase(int32_t da, int32_t ad, double amplitude, double dt, int32_t n,
                  int32_t periods, double& gain, double& phase, bool routeAOff, bool routeB);
// Square-wave gain and the part of the step not yet reached at the first three samples.
void SquareWaveSettling(int32_t da, int32_t ad, double amplitude, double dt, double& gain,
                        double& first, double& second, double& third, bool routeAOff,
                        bool routeB);
// The step response of a filter: square-wave gain as amp, and y1..y3 the part of the step not
// yet reached at the first three samples of the half period (all 0 for amplitude 0 or a run
// that failed).
void FilterResponse(int32_t da, int32_t ad, double amplitude, double dt, double& amp, double& y1,
                    double& y2, double& y3, bool routeAOff, bool routeB);
void DataArrayInfo(char* text, int32_t high, const char* name);

}  // namespace AmplMeasure
