#pragma once
// Amplifier type names, option letters and the defaults of the shared amplifier records.
#include "amplifier/control/AmplDefs.h"

namespace AmplTypes {

void InitModule();

// The one amplifier description of the installation (core thread).
AmplDescription& Description();

// Writes the name of a description type code into dst[0..high] (always terminated).
void TypeName(int32_t type, char* dst, int32_t high);
// 'B' 1, 'C' 2, 'D' 3, any other letter 0.
int32_t Korv3Variant(char letter);

// Every description default, its type name, then ResetMeasureSettings.
void SetDefaults();
// Clears the description's CurrentSerial and writes the defaults of the working block.
void ResetMeasureSettings();
void ResetMeasureSettings(MeasureSettings& settings);

double DefaultStimVolts();

// The record reset: zero, then the one table of defaults of the amplifier state record.
// The stimulus scales take 2 with the extended stimulus range and 10 without, as when the
// interface board is closed; the control model replaces them with calibrated values.
void ResetState(KorvState& state);

} // namespace AmplTypes
