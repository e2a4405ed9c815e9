// What the self-test steps of a KORV 4-family amplifier share: the check at the end of every
// step, the gain/offset/noise and tau measurements, the corrections by the transfer of the
// amplifier's monitor multiplexer (measured by the silent mux check every test procedure runs
// first), the service state of a test run and the range file name. Core thread only, inside a
// service command.
#pragma once

#include <cstdint>

#include "amplifier/service/Korv4TestRecord.h"

namespace Korv4SelfTest {

// Mux codes of the monitor multiplexer the tests use.
enum Mux : int32_t {
  kMuxVref = 0, kMuxPf10 = 2, kMuxCSlow = 3, kMuxPf1 = 4, kMuxGnd = 5, kMuxFilter1 = 7,
  kMuxF2Pol1 = 8, kMuxVmon = 10, kMuxStimBuf = 11, kMuxTstDac = 13, kMuxImon = 14,
  kMuxMvpa05 = 15
};
// The row-3 gain (test DAC to mux) a healthy multiplexer shows.
constexpr double kMuxGainLow = 0.7;
constexpr double kMuxGainHigh = 1.4;

// Once, in its order: the run state, ADMeasure, the chirp analysis, the calibration's shared
// part, the chirp acquisition, the run control, the measuring routines, the control model and
// the board, the result store and the report.
void InitModule();

// The end of a step: a running acquisition is stopped; false when the run was aborted.
bool StepDone();

// Gain (5 V square wave), offset and noise of the path from daChannel to adChannel, with the
// test DAC hold switch at hold. correct: read through the mux (its measure switch) and take the
// mux transfer out of the result. The group goes to its report row.
void MeasureGainOffsetNoise(int32_t daChannel, int32_t adChannel, GainOffsetNoise& group,
                            bool hold, bool correct);

// The corrections by the mux record: with g3 the gain of row 3 and off1, off3 the offsets of
// rows 1 and 3. CorrectForMux: G / g3 and offset - off1. CorrectForMuxPath also takes out the
// part of the mux offset that the path's gain carries: offset - off1 - (G / g3)(off3 - off1).
// CorrectMuxOffset: value - off1.
void CorrectForMux(GainOffsetNoise& group);
void CorrectForMuxPath(GainOffsetNoise& group);
void CorrectMuxOffset(TestValue& value);

// The mux transfer record the corrections read (rows GND off/on, TSTDAC off/on).
MuxTransferBlock& MuxRecord();

// The four rows of the mux transfer into block, each handed to its report row when report is
// set; false when a step was aborted or the row-3 gain lies outside kMuxGainLow..kMuxGainHigh.
bool TestMuxTransfer(MuxTransferBlock& block, bool report);
// TestMuxTransfer into the mux record without report rows.
bool CheckMux();

// The C-fast step response on the IMon1 AD to a square wave of amplitude volts on the stimulus
// DA (half period 40 samples at 5 us): Tau the crossing time of the averaged period's mid level
// (0 when none is found), Amp and Base of its ends relative to the stimulus. No report row.
void MeasureCFastTau(double amplitude, TauAmpBase& group);
// Slow Tau row n (0..3) of the probe tests: the square-wave tau from the test DA at interval
// (mode 3 on a PLIX 2, else 2), handed to its report row.
void MeasureSlowTau(ProbeTestBlock& probeTests, int32_t n, double interval);

// The probe, filter and output test into its block: Filter 1 (settings 0 to
// LastFilter1Setting), the probe offset DAC (judged by the wide-range limits when it spans more
// than +-0.6 V), the slow taus, HF compensation, the output amplifier at its six gains, Filter 2
// and the clipping limits. The C-fast output test: the test integrator's slopes with the 1 pF
// and 10 pF capacitors, and the auto-zero loop's resonance. The chirp values (Filter 1 corners,
// HF, the output amplifier's gain through Filter 1, the auto-zero loop) are not a number when
// the chirp found nothing, and fail their rows. False when the mux check fails or a step is
// aborted.
bool TestProbeAndOutput(ProbeTestBlock& probeTests);
bool TestCFastOut(CFastOutTestBlock& cfastOutTests);

// The stimulus test into its block: stimulus buffer, scaling, DAC and filter, G-leak, the
// reference (doubled too with option bit 14), the Vp offset DAC, the 10 pF injection and, but
// with option letter Y, the series resistance and its compensation taus. A filter corner the
// chirp does not find is not a number and fails its row. False when the mux check fails or a
// step is aborted.
bool TestStimulus(StimTestBlock& stimTests);

// The compensation test into its block: the C-fast amplitudes at 10 pF (and at 100 pF with
// option bit 12), the C-fast taus (rows 1 to 5 as differences to the tau before them), C-slow,
// G-series, the Rs factor and the C-slow ranges. A tau whose fit fails is stored as 0 and the
// test goes on; false when the mux check fails or a step is aborted. TestCFastAmp1 fills five
// rows (the amplitude DAC IC56B and the range bits), TestCFastAmp2 six (IC56A and IC58).
bool TestCompensation(CompensationTestBlock& compensationTests);
bool TestCFastAmp1(GainOffsetNoise rows[5]);
bool TestCFastAmp2(GainOffsetNoise rows[6]);

// The current-clamp path calibration the amplifier's option word calls for: TrueCC (bit 8),
// else FastCC (bit 3), else the plain CC path after its test set-up. Its result.
bool CalibrateCC(StimTestBlock& stimTests);
// The Filter 2 test into its block: first the kind of Filter 2 (HasOldF2Filter) into the scale
// record, then the mux source, the voltage monitor source (with option bit 14), the corner and
// Q of the first section (on the mux) and of the whole filter (on the IMon2 AD, relative to the
// first) at 500 Hz and 5 kHz with the kind switch off and on, and the offset DAC. A corner that
// is not found is not a number and fails its row. False when the mux check fails or a step is
// aborted.
bool TestF2(F2TestBlock& f2Tests);
// The old Filter 2 has a second section of Q below 1 with the kind switch on; q gets the Q the
// chirp found (not a number when none was found, which counts as the new kind).
bool HasOldF2Filter(double& q);

// The highest Filter 1 setting the tests use: 2 with option letter Y, else 3.
int32_t LastFilter1Setting();

// The service state of a test run: the test DAC hold switch and the measure switch of the
// control model (held on and off while the tests run) and the interface's scaling mode (1 the
// nominal scales the tests measure with, 0 the calibrated ones).
void SaveState(uint8_t saved[3]);
void RestoreState(const uint8_t saved[3]);
// The service state kept for a command's length: saved when made, restored when it goes,
// whatever way the command leaves.
class KeptState {
 public:
  KeptState() { SaveState(m_saved); }
  ~KeptState() { RestoreState(m_saved); }
  KeptState(const KeptState&) = delete;
  KeptState& operator=(const KeptState&) = delete;

 private:
  uint8_t m_saved[3] = {};
};

// The service reset: the self-test version text, then every test, calibration, report and
// result store module back to its start.
void ResetTests();

// base, the board module's version text and ".KORV", every '.' of base and version made 'x',
// at most outHigh characters.
void MakeFileName(const char* base, char* out, int32_t outHigh);

}  // namespace Korv4SelfTest
