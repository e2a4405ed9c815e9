// The healthy unit of the service bench: every path a fault-free amplifier has, at once, so
// that the whole calibration and Full Test of one unit run on it as on a unit in order. Each
// part is the truth its own calibration recovers; the parts that model the same circuit agree
// (the probe input's reference share is the stimulus DAC's gain on VREF).
#include <algorithm>
#include <cmath>

#include "amplifier/sim/SimKorvAmplifier.h"

namespace {

// A high-frequency plant range given by the DACs that flatten it (HFComp, GainTrim,
// FastFeedback, FastSeries, SlowFeedback, SlowSeries, both tau ranges long).
SimKorvAmplifier::ServiceBench::HfPlant::Range PlantRange(int32_t hf, int32_t gt, int32_t ff,
                                                          int32_t fs, int32_t sf, int32_t ss) {
  SimKorvAmplifier::ServiceBench::HfPlant::Range r;
  r.hfComp = hf;
  r.gainTrim = gt;
  r.fastTau = 58e-6 * 256 / ff;
  r.fastAmp = 0.3 * (128 - fs) / ff;
  r.slowTau = 1e-3 * 256 / sf;
  r.slowAmp = 0.3 * (128 - ss) / sf;
  return r;
}

}  // namespace

SimKorvAmplifier::ServiceBench SimKorvAmplifier::HealthyServiceBench() {
  ServiceBench b = HealthyBench();
  b.vref = 0;
  // The VMON code shows the board's stimulus DA inverted.
  b.mux[kVmon].gain = -1;
  // Filter 2 takes the source the control model selects: the mux output reaches the IMon2 AD
  // and F2POL1 shows what enters Filter 2.
  b.filters.filter2Routed = true;
  // The probe offset DAC spans about +-1 V on the FILTER1 code, which shows Filter 1 before
  // the output gain.
  b.probeVoltsPerCount = 5e-4;
  // The output clips a little beyond the interface's full scale: the self-test's x2 clipping
  // search finds +-10.6 V, and the full-scale test DA through x1 stays below it.
  b.clipLevel = 10.5;
  // The Filter 2 offset DAC spans +-1 V around its mid-scale code.
  b.filters.offsetNull = 128;
  b.filters.offsetVoltsPerCount = 1.0 / 128;
  // The test integrator's auto-zero loop holds its output at rest: a resonance at 3 Hz,
  // critically damped by the integrator's leak (1 / (2 w0), 26.5 ms), so that the loop neither
  // rings nor bends the ramps of a few milliseconds the slope rows read. Its gain at 3 Hz is
  // rate x leak, 2.65.
  const double w0 = 2 * 3.14159265358979323846 * 3.0;
  b.integratorTau = 1 / (2 * w0);
  b.filters.autoZeroTau = b.integratorRate[0] / (w0 * w0);
  // One integrator drives both injection capacitors: the 10 pF one carries ten times the 1 pF
  // one's current because its capacitance is ten times larger, not because the drive ramps
  // faster, so both outputs ramp alike.
  b.integratorRate[1] = b.integratorRate[0];
  // The pipette potential's monitor settles within microseconds: the CC step response reads
  // its time constant (3 us).
  b.mux[kMvpa05].bandwidth = 1 / (2 * 3.14159265358979323846 * 3e-6);
  // The CC switch step, shown once inverted through the VMON code.
  b.cc.switchStep = true;
  b.cc.stepGainVmon = 1;
  // The pipette capacitance that C-fast cancels, and the head stage's own noise: about 0.59 pA
  // rms in the medium range at 10 kHz, 1.1 pA at 30 kHz and 0.58 pA in the high range at 30 kHz,
  // within the C-fast noise limits.
  b.cc.cfast = true;
  b.cc.pipetteC = 1.2e-12;
  b.headStage.on = true;
  // The high-frequency plant of the medium and high range.
  b.hfPlant.on = true;
  // Its injected current flows through the same 1 pF capacitor the calibration measures.
  b.hfPlant.injectionC = CalibrationCircuits{}.injection[0];
  b.hfPlant.range[1] = PlantRange(1000, 1300, 50, 111, 85, 117);
  b.hfPlant.range[2] = PlantRange(2000, 1500, 99, 95, 64, 119);
  // The filters of a unit in order, as the chirp steps measure them. Filter 1: Bessel low
  // passes of -3 dB at 100, 30 and 10 kHz (second order, Q 0.577: the corner lies 1 / 0.7855
  // above the -3 dB frequency) and the HQ filter of -3 dB at 30 kHz with the higher Q 0.6. The
  // stimulus filter: -3 dB at 100 kHz off and 10 kHz on, Bessel as well. Filter 2 keeps the
  // section constants of the default scale record (0.01 counts per Hz, the kind switch off
  // dividing by 1.417 and 1.589), with the four-pole Bessel and Butterworth sections' Q.
  const double bessel = 1 / 0.7855;
  const double corner[4] = {100e3 * bessel, 30e3 * bessel, 10e3 * bessel, 30e3 / 0.8271};
  const double q[4] = {0.577, 0.577, 0.577, 0.6};
  std::copy(corner, corner + 4, b.filters.filter1Corner);
  std::copy(q, q + 4, b.filters.filter1Q);
  b.filters.stimCorner[0] = 100e3 * bessel;
  b.filters.stimCorner[1] = 10e3 * bessel;
  b.filters.on = true;
  return b;
}

SimKorvAmplifier::ProbeInputBench SimKorvAmplifier::HealthyProbeInput() {
  ProbeInputBench p;
  p.on = true;
  p.vrefGain = CalibrationCircuits{}.stimDacGain;
  // A reference gain trim nulled between two codes, whose code the trim's step measurement
  // resolves: with the 10 MOhm circuit on the input, its thermal current leaves a 2 x 300 sample
  // step reading about 0.33 mV of noise in the medium range at x2, so a code moves the step by
  // 1 mV for 0.1 V on DA 0. Its steps at the ends of the DAC are then -1.78 V and 2.10 V.
  p.refTrimGain = 1e-2;
  p.refTrimNull = 2210.4;
  // The current the test integrator injects reaches the probe output like any probe current.
  p.injectedCurrent = true;
  return p;
}

void SimKorvAmplifier::setHealthyServiceBench() {
  setServiceBench(HealthyServiceBench());
  setCalibrationCircuits(CalibrationCircuits{});
  setProbeInputBench(HealthyProbeInput());
}
