// The two-electrode amplifier's self-test: measurements of its internal signal paths against
// the model cell (multiplexer, stimulus filter, offset DACs, controllers, probe gains, current
// filter, compensation scale, current clamp), each setting the registers directly and storing
// value triples into the results record; the nulling procedures the calibration uses; and one
// report procedure per measurement, writing its labelled block of the test report. The
// measurements leave the amplifier in their last configuration unless stated; the report
// procedures end in the rest state. Core thread only; one measurement at a time.
#pragma once

#include <cstdint>

#include "amplifier/drivers/VekoMeasure.h"
#include "amplifier/drivers/VekoTestResults.h"

namespace VekoSelfTest {

// Initialises the modules the self-test uses, once. The chirp analysis it reaches through its
// link is initialised by whoever fills that link.
void InitModule();

// The periodic-chirp frequency response, filled by the program (the analysis lives above this
// layer). Unset links count as a failed acquisition and a corner that is not found.
struct ChirpLinks {
  bool (*makeTemplate)(int32_t n, float* work, int32_t workHigh) = nullptr;
  bool (*acquireAverage)(int32_t da, int32_t ad, double volts, double& dt, int32_t n,
                         int32_t repeats, int32_t acquisitions, float* work, int32_t workHigh,
                         int16_t* samples, int32_t samplesHigh, double& daAmplitude) = nullptr;
  void (*analyseResponse)(int32_t n, double amplitude, double phaseRef, int32_t da, int32_t ad,
                          double dt, float* work, int32_t workHigh) = nullptr;
  bool (*find3dBFrequency)(double dt, int32_t n, const float* work, double startFrequency,
                           double& frequency) = nullptr;
};
ChirpLinks& chirpLinks();

// Every register to its rest value with the clamp switch on.
void RestState();

// The measurements; results in Results().
double MeasureMuxTransfer();
void MeasureStimFilter();
void MeasureClampCtrlError();
void MeasureClampController();
void MeasureCompController();
bool MeasureIcelProbeGain();
void MeasureIcelFilter();
void TestSetup();

// Nulling: true with v the nulling value; false after 27 readings (v the last value tried).
bool ZeroPClampCtrlOffset(double& v);
bool ZeroPCompCtrlOffset(double& v);
bool ZeroCompScaleOffset(double& v);

// The report procedures.
void MuxTransfer();
void StimFilter();
void Offsets();
void ClampCtrlError();
void ClampController();
void IcelProbeGain();
void ProbeCurrentSense();
void Rpel();
void VcpipCompGain();
void IcelFilterFrequencies();
void CompCurrentScale();
void CompCtrlController();
void CurrentClamp();

}  // namespace VekoSelfTest
