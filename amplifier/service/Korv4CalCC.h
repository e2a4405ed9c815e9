// Calibration and measurement of the current-clamp paths of a KORV 4-family amplifier. The
// stimulus offsets: on TrueCC amplifiers the CC offset DAC of each of the four CC gains, nulled
// against the mux zero offset on the current monitor; on the others the stimulus DA offsets of
// the x1 and x10 CC stimulus scalings, searched so that switching the CC stimulus in gives no
// step. The CC path calibration: feed-through, step response, voltage monitor and stimulus
// gains, and on TrueCC amplifiers gain, offset and noise of each CC gain. What the option word
// says the amplifier has decides which procedures run. Core thread only, inside a service
// command; the scale record is changed in memory only.
#pragma once

#include <cstdint>

#include "amplifier/service/Korv4TestRecord.h"

namespace Korv4CalCC {

// The option word's bits these procedures look at.
constexpr uint16_t kOptionFastCC = 1u << 3;
constexpr uint16_t kOptionCC01 = 1u << 4;   // CC gain 0.1 pA/mV
constexpr uint16_t kOptionCC1 = 1u << 5;    // CC gain 1 pA/mV
constexpr uint16_t kOptionCC10 = 1u << 7;   // CC gains 10 and 100 pA/mV
constexpr uint16_t kOptionTrueCC = 1u << 8;

// The register-step acquisitions take 32 samples.
constexpr int32_t kStepSamples = 32;

// Once: the modules these procedures use.
void InitModule();

// TrueCC amplifiers: CalibrateOffsetDacs(muxZeroOffset); the others: CalibrateStimDacOffsets.
// muxZeroOffset is the mux output (V) with the mux on GND, as the calibration's set-up measured.
void CalibrateStimOffsets(double muxZeroOffset);
// The stimulus DA offsets of the CC stimulus x1 and x10 (the x10 search starts at a tenth of the
// x1 result), each an integer search of at most 21 register-step acquisitions; the results go to
// the scale record's CC DA offsets 0 (x1) and 1 (x10).
void CalibrateStimDacOffsets();
// The decision of one step of that search on its 32 samples: whether the DA value must go down.
// A response that saturates by sample 30 is judged at sample 12.
bool StimStepGoesDown(const int16_t* samples);
// The CC offset DAC of each CC gain 0..3 (a real search of at most 26 readings of the current
// monitor against target volts); each value goes to its gain's slot of the scale record, also
// when the amplifier lacks that gain and the control model chose another. Ends in voltage clamp.
void CalibrateOffsetDacs(double target);

// Gain, offset and noise of each CC gain the option word names (bit 4: gain 0, bit 5: gain 1,
// bit 7: gains 2 and 3) into stimTests.CCGains; false at the first failure.
bool MeasureCCGains(StimTestBlock& stimTests);
// One CC gain; false when the amplifier lacks it (a gain above 1 without option bit 7) or a
// step pause reported abort.
bool MeasureCCGain(StimTestBlock& stimTests, int32_t gain);
// Gain, offset and noise of the path from daChannel to adChannel into group, handed to its
// report row. twoPoint: the means at 0 V and at amplitude (the noise of the second reading);
// otherwise the rest reading and the square-wave gain. correct: the measure switch on and the
// mux transfer taken out. False when a step pause reported abort.
bool MeasureDacPath(int32_t daChannel, int32_t adChannel, GainOffsetNoise& group,
                    double amplitude, bool twoPoint, bool hold, bool correct);
// The three test-connection switches off.
void ReleaseTestSwitches();
// The pause after a register-step acquisition: its step mode is never switched on here, so it
// shows nothing and answers false.
bool ShowStep(int32_t adChannel, const int16_t* samples, int32_t high);

// The CC path calibrations into stimTests; false when a step pause reported abort or a
// measurement failed. A failing tau fit leaves its values as the fit left them.
bool CalibrateTrueCC(StimTestBlock& stimTests);
bool CalibrateFastCC(StimTestBlock& stimTests);
bool CalibratePlainCC(StimTestBlock& stimTests);

// Disposes of the high-frequency calibration's work heap ("Korv4CalHFHeap") when it exists, and
// makes the HF calibration forget it.
void DisposeHeap();

}  // namespace Korv4CalCC
