// The two-electrode amplifier's measurements while it runs and while it is calibrated: the
// loops that null the electrode offsets, the electrode resistances, and the characterisation
// of the test DA path, the current gain stages and the current filter. Each measurement sets
// what it needs through the control layer, plays and samples through the board, and restores
// what it changed before it returns (where a procedure leaves something set, it says so).
// VekoSelfTest's measuring procedures correct the multiplexer output with the last measured
// mux transfer instead of the scale record's. Core thread only; one measurement at a time.
#pragma once

#include <cstdint>

namespace VekoMeasure {

// The multiplexer output corrected with the scale record's transfer.
double CorrectMux(double x);
// Mean of channel over duration seconds (512 samples); the multiplexer input corrected.
double MeanVolts(int32_t channel, double duration);

// The offset loops: set, read the residual, add it, at most 27 settings. True when the
// residual fell within tolerance within the first 26 settings.
bool VpelOffset(double& offset, double& residual);
bool VcelOffset(double& offset, double& residual);
bool VcompOffset(double& offset, double& residual);
bool IcelOffset(double& offset);
bool IcompOffset(double& offset);
// The panel's entries: the new zeroed status; on failure msg (high + 1 bytes) says why.
bool ZeroVpelOffset(char* msg, int32_t high);
bool ZeroVcelOffset(char* msg, int32_t high);
bool ZeroVcompOffset(char* msg, int32_t high);
bool ZeroIcelOffset(char* msg, int32_t high);
bool ZeroIcompOffset(char* msg, int32_t high);
void ZeroPIClampCtrlOffset();
void ZeroPICompCtrlOffset();

// The geometry a stimulate-and-sample run of cycles periods uses: half period, points and
// averaging points for fraction. False (msg set) when it cannot run.
struct StimGeometry {
  int32_t half = 0, points = 0, average = 0;
};
bool StimAndSampleGeometry(int32_t cycles, double fraction, StimGeometry& g, char* msg,
                           int32_t high);
// A square wave of amplitude around base (holding units) on da for cycleLength seconds per
// period, sampling ad1 and ad2; each response is the settled step of its channel in volts.
bool StimAndSample(int32_t da, int32_t ad1, int32_t ad2, double amplitude, double base,
                   double cycleLength, int32_t cycles, double fraction, double& response1,
                   double& response2, char* msg, int32_t high);
// The settled step of an averaged response of half-period half (see StimAndSample).
double BlockStepResponse(int32_t ad, const int16_t* samples, int32_t high, int32_t half,
                         int32_t cycles, int32_t average);

// Resistances: the state's Rpel/Rcel/Rcomp with their valid flags.
void Rpel();
void Rcel();
void Rcomp();
// The V-cel response to a test-DA square wave of 0.1 V over that to one of 0.01 V, from the
// rest state (left in its measuring configuration): 1 for a linear path.
void AmplitudeRatio(double& ratio);
// Acceptance of a measured resistance: v the V-cel (or V-mon) response in volts.
bool Plausible(double v, double r, double lower, double upper);

// Test DA path, gain stage and current filter, for the calibration.
double TestDacGain();
double TestDacOffset();
bool GainAndOffsets(int32_t index, double& gain, double& muxOffset, double& currentOffset,
                    int32_t mode);
bool FilterGainAndOffset(int32_t code, double& gain, double& offset);

}  // namespace VekoMeasure

namespace VekoSelfTest {

// The mux transfer of the last self-test measurement (gain 1, offset 0 until one is taken).
void SetMuxTransfer(double gain, double offset);
double CorrectMux(double x);
double CorrectMuxGain(double x);
double MeanVolts(int32_t channel, double duration);
void MeanAndNoise(int32_t channel, double dt, int32_t n, double& mean, double& noise);
double SquareWaveGain(int32_t da, int32_t ad, double amplitude, double dt);

}  // namespace VekoSelfTest
