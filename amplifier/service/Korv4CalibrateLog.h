// What the calibration steps share among their files: the lines of the service debug log, the
// scale record, the finite-value guard and the tau measurement of the compensation steps.
#pragma once

#include <cstdint>

#include "amplifier/control/AmplDefs.h"

namespace Korv4Calibrate::Steps {

void Log(const char* text);
void LogFixed(double value, int32_t width, int32_t decimals);
void LogSci(double value, int32_t width, int32_t decimals);
void LogInt(int32_t value, int32_t width);
void Ln();

ScaleRecord& Scale();

// value into field when it is finite; otherwise field keeps its value and the calibration
// fails with a text naming the field. True when stored.
bool StoreFinite(double& field, double value, const char* name);

// Mean of n samples of ad through the measure switch (measure) or not.
double Mean(int32_t ad, int32_t n, bool measure);

// The square-wave time constant (s) of the stimulus DA's response on the mux AD at the sample
// interval dt, the test DAC hold off and the measure switch on; false when no fit was made.
bool MuxTau(double amplitude, double dt, double& tau, double& amp);

// A table's count, kept within 0..high.
int32_t TableCount(int32_t lastIndex, int32_t high);

}  // namespace Korv4Calibrate::Steps
