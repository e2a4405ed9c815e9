// The automatic procedures of the KORV 4 family (leak, C-slow with series conductance, C-fast,
// series-resistance compensation, pipette-offset zeroing, mode switching that keeps the cell's
// potential or current) and the measuring primitives they share. They stimulate through the
// board, change settings only through the control model, and restore what they changed. The
// measurement state is shared with the control model: 0 no error, 18 timeout, 19 no
// convergence, 25 range error; every procedure sets it to 0 at its start. Core thread only;
// each procedure blocks it for its duration.
#pragma once

#include <cstdint>

namespace Korv4Measure {

constexpr uint8_t kNoError = 0;
constexpr uint8_t kTimeout = 18;
constexpr uint8_t kNoConvergence = 19;
constexpr uint8_t kRangeError = 25;
constexpr int32_t kMaxSamples = 4800;

void InitModule();
uint8_t State();
void SetState(uint8_t state);
// TimeoutActive on, Reset, the C-fast table cleared.
void Init();
// The measurement reset of an amplifier seen for the first time: state 0, the remembered C-slow
// stimulus forgotten, the zero search's step and time reset, the C-slow settings saved.
void Reset();
bool TimeoutActive();
void SetTimeoutActive(bool on);

// Primitives.
double SettleTime();
int32_t CyclesLimit(int32_t n, int32_t cycles);
int32_t SampleCount(int32_t n, int32_t cycles);
void SampleCounts(double dt, double halfPeriod, double settle, int32_t& lat, int32_t& start);
double ChooseInterval(double period, double& settle, double& minInterval);
double MaxAbsVolts(int32_t channel, const int16_t* samples, int32_t n);
double IntegralDiff(int32_t channel, double amplitude, const int32_t* sums, double dt,
                    int32_t start, int32_t len);
double IntegralSum(int32_t channel, double amplitude, const int32_t* sums, double dt,
                   int32_t start, int32_t count);
// A square response of half samples per half period into the response buffer; amplitude (in
// volts at the pipette) is halved while the response clips. False on timeout (state 18).
bool SquareResponse(double& amplitude, int16_t* response, int32_t half, int32_t cycles,
                    double dt, double deadline, bool allowExternal, bool& good);
double AdMean(int32_t channel, int32_t n, bool corrected);
double MeasureCurrent(int32_t n);
double MeasureVoltage(int32_t n);
// The AD measurement's noise and drift variances (AD units squared) of channel, with the
// current monitor's route B switch set as routeB asks.
bool Variance(int32_t channel, double dt, double& noise, double& drift, bool routeB);
// The current monitor's noise in amperes (standard deviation at 1e-4 s).
double CurrentNoise();

// Settings kept for automatic C-slow.
void SaveSettings();
void RestoreSettings();
void RestoreIfSaved();

// Automatic procedures; each returns success.
bool AutoGLeak();
bool AutoCSlow(bool continuous);
bool AutoCFast();
bool AutoCFastComputed();
bool AutoCFastTable();
bool AutoRsComp(double threshold, double margin);
bool ZeroOffset(double deadline);
bool ZeroSearch(double deadline);
bool AutoZero();
// The calibration's pipette-offset search on the current monitor, within the control model's
// zero timeout, at the gain range and output gain now set; the offset found is the working
// state's VOffset. Unlike AutoZero it leaves the saved C-slow settings and the time of the last
// zeroing alone: those belong to the panel's own zeroing.
bool AutoVpOffset();
bool ZeroIfDue();
void SwitchModeTracking(int32_t mode);

// Inner steps of automatic C-slow and C-fast.
bool CSlowIterate(double scale, double& lastI, double& lastH, double& lastG, int32_t& lastLat,
                  double& lastDt);
void ApplyCSlowCorrection(double dC, double dG, double& period, bool reset);
bool CSlowFirstEstimate(double scale, double& period);
double CFastResponse(double amplitude, double dt, double deadline, int32_t cycles,
                     int32_t start, int32_t len);
bool CFastAdjust(double u, double dt, double deadline, int32_t length, int32_t tauLength);
bool RsOscillation(double threshold, double deadline, bool& oscillating);

}  // namespace Korv4Measure
