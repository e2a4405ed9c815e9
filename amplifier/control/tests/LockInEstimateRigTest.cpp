// The lock-in's "Calculated" calibration against the simulated amplifier it estimates: a sine
// played on a resistor through the real register path, recorded on the current monitor, has the
// phase and attenuation the estimate gives for the same settings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <complex>
#include <vector>

#include "amplifier/control/ADInit.h"
#include "amplifier/control/LockInAmpl.h"
#include "amplifier/control/tests/KorvFixture.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

class LockInEstimateRigTest : public KorvFixture {
 protected:
  void SetUp() override {
    KorvFixture::SetUp();
    // The option letter's family (the phase model the estimate takes) and the channels.
    KorvControl::ApplyAll(true);
    Flush();
  }
};

// The recorded current over the circuit's (V / R), both at the sine's frequency, as phase
// (degrees on the full circle, as the calibration keeps it) and attenuation.
void MeasureResistorPath(double resistor, double f, double dt, double& phase, double& attenuation) {
  const int32_t points = int32_t(std::lround(1 / (f * dt))), cycles = 24, n = points * cycles;
  KorvState& st = KorvStorage::WorkingState();
  std::vector<int16_t> stim(static_cast<size_t>(n)), resp(static_cast<size_t>(n));
  std::vector<double> volts(static_cast<size_t>(n));
  for (int32_t k = 0; k < n; ++k) {
    // About 2 V on the monitor, at most 5 V of the DA (the command is a tenth of it).
    double v = std::min(20 * resistor / st.Gain, 5.0) * std::sin(2 * kPi * k / points);
    stim[size_t(k)] = Boards::VoltsToDac(st.StimDa, v);
    volts[size_t(k)] = v;  // as the DA plays it
  }
  double interval = dt;
  ASSERT_TRUE(ADInit::AcquireOneChannel(st.StimDa, st.AdCurrent, stim.data(), resp.data(), n,
                                        interval, false, false));
  ASSERT_NEAR(interval, dt, 1e-12);
  // The last 16 cycles, settled.
  std::complex<double> r = 0, s = 0;
  for (int32_t k = n - 16 * points; k < n; ++k) {
    const std::complex<double> e = std::exp(std::complex<double>(0, -2 * kPi * k / points));
    r += Boards::AdcToVolts(resp[size_t(k)], st.AdCurrent) / st.Gain * e;
    s += volts[size_t(k)] / 10 / resistor * e;  // the command is a tenth of the DA's volts
  }
  const std::complex<double> z = r / s;
  attenuation = std::abs(z);
  phase = std::arg(z) * 180 / kPi;
  if (phase < 0) phase += 360;
}

// A filter-2 corner the amplifier's DAC sets exactly: the estimate takes the corner the
// settings ask for, the amplifier runs the one its 8-bit stage DAC reaches.
double OnTheDacGrid(double f, int32_t kind) {
  const double factor = KorvStorage::WorkingScale().Filter2Cal[kind].FactorA;
  const double a = std::round((f + 5e-5 * f * f) * factor) / factor;
  return (std::sqrt(2e-4 * a + 1) - 1) / 1e-4;
}

}  // namespace

// Each setting against a reference path at the same frequency and sample interval: what the
// estimate adds or removes for the head stage's filter 1, the stimulus filter, the gain range's
// pole and filter 2's response and corner is what the recording shows. On the reference path
// itself (the interface's timing and the DA hold included) the estimate is the recording to a
// tenth of its filter-2 trim, 0.005 degrees per hertz less lag than the 4-pole response at the
// asked corner: the simulated old filter 2 realises a corner above the one asked for, as the
// trim assumes; its gain there is up to 1 % above the estimate's. Filter 1's circuit (each setting, phase and
// attenuation) is the estimate's to 0.01 degrees and 0.01 %; a head stage's slope, which the
// estimate takes as phase alone and the simulator as a pole, leaves up to 0.08 % (gain range 0).
TEST_F(LockInEstimateRigTest, TheCalculatedCalibrationFollowsTheSimulatedPath) {
  struct Path {
    const char* name;
    int32_t filter1, filter2Kind;  // filter 2: 0 Bessel, 1 Butterworth
    double filter2;
    bool stimFilter;
    int32_t gainRange;
  };
  const Path paths[] = {
      {"reference: Bessel 100 kHz, Bessel 3 kHz", 0, 0, 3000, false, 1},
      {"filter 1 Bessel 30 kHz", 1, 0, 3000, false, 1},
      {"filter 1 Bessel 10 kHz", 2, 0, 3000, false, 1},
      {"filter 1 HQ 30 kHz", 3, 0, 3000, false, 1},
      {"stimulus filter", 0, 0, 3000, true, 1},
      {"gain range 0", 0, 0, 3000, false, 0},
      {"gain range 2", 0, 0, 3000, false, 2},
      {"Butterworth 3 kHz", 0, 1, 3000, false, 1},
      {"Bessel 10 kHz", 0, 0, 10000, false, 1},
  };
  const double f = 1e3, dt = 1e-5;
  double refRecorded = 0, refAtt = 0, refPhase = 0, refCalcAtt = 0;
  for (const Path& p : paths) {
    SCOPED_TRACE(p.name);
    SimKorvAmplifier::Cell cell;
    cell.pipetteR = p.gainRange == 2 ? 1e9 : 10e6;
    amp->setCell(cell);
    KorvControl::SetGainRange(p.gainRange);
    KorvControl::SetFilter1(p.filter1);
    KorvControl::SetFilter2Kind(p.filter2Kind);
    KorvControl::SetFilter2Frequency(OnTheDacGrid(p.filter2, p.filter2Kind));
    KorvControl::SetStimFilter(p.stimFilter);
    Flush();
    double phase = 0, attenuation = 0;
    MeasureResistorPath(cell.pipetteR, f, dt, phase, attenuation);
    if (HasFatalFailure()) return;
    LockInAmpl::EstimateInput in;
    in.sinePeriod = 1 / f;
    in.sampleInterval = dt;
    in.inputAd = S().AdCurrent;
    in.phaseModel = S().LetterClass;
    in.delaySelector = S().FilterCalKind;
    ASSERT_TRUE(LockInAmpl::EstimateCalibration(S(), in));
    const LockInAmpl::Working& w = LockInAmpl::working();
    if (&p == &paths[0]) {
      refRecorded = phase, refAtt = attenuation, refPhase = w.Phase, refCalcAtt = w.Attenuation;
      std::printf("reference: recorded %.3f deg, calculated %.3f deg\n", phase, w.Phase);
      ASSERT_LT(S().FilterCalKind, 2);  // the trim applies
      // The trim is the old filter 2's: with it the estimate is the recording to a tenth of
      // the trim (without it, 0.005 degrees per hertz off).
      double d = w.Phase - phase;
      EXPECT_NEAR(d - 360 * std::round(d / 360), 0.0, 0.1 * 0.005 * f);
      EXPECT_NEAR(w.Attenuation, attenuation, 1e-2 * attenuation);
      continue;
    }
    double recorded = phase - refRecorded, calculated = w.Phase - refPhase;
    recorded -= 360 * std::round(recorded / 360);
    calculated -= 360 * std::round(calculated / 360);
    std::printf("%s: recorded %+.4f deg x%.6f, calculated %+.4f deg x%.6f\n", p.name, recorded,
                attenuation / refAtt, calculated, w.Attenuation / refCalcAtt);
    if (p.filter2Kind != paths[0].filter2Kind || p.filter2 != paths[0].filter2) {
      // Another filter 2: its trim is the one of the old Bessel filter at 3 kHz, which the
      // other corners and the Butterworth response follow less closely.
      EXPECT_NEAR(calculated, recorded, 0.4 * 0.005 * f);
      EXPECT_NEAR(w.Attenuation / refCalcAtt, attenuation / refAtt, 1e-2 * attenuation / refAtt);
      continue;
    }
    EXPECT_NEAR(calculated, recorded, 0.01);
    EXPECT_NEAR(w.Attenuation / refCalcAtt, attenuation / refAtt, 1e-3 * attenuation / refAtt);
  }
}

// The simulated path as a truth for the measured calibration: the same path recorded on a
// 10 MOhm resistor and on a known cell (the program's default filters, 1 kHz at 10 us) gives
// the cell's admittance at the sine's frequency, the DA hold and the board's timing included.
TEST_F(LockInEstimateRigTest, TheResistorsPathGivesBackACellsAdmittance) {
  KorvControl::SetGainRange(1);
  KorvControl::SetFilter1(2);
  KorvControl::SetFilter2Kind(0);
  KorvControl::SetFilter2Frequency(2870);
  Flush();
  struct Known { double rs, rm, cm; };
  for (const Known& k : {Known{10e6, 500e6, 5e-12}, Known{5e6, 1e9, 20e-12}, Known{2e6, 200e6, 30e-12}}) {
    SimKorvAmplifier::Cell resistor;
    resistor.pipetteR = 10e6;
    amp->setCell(resistor);
    double phaseR = 0, attR = 0, phaseC = 0, attC = 0;
    MeasureResistorPath(10e6, 1e3, 1e-5, phaseR, attR);
    SimKorvAmplifier::Cell cell;
    cell.seriesR = k.rs;
    cell.membraneR = k.rm;
    cell.membraneC = k.cm;
    amp->setCell(cell);
    MeasureResistorPath(10e6, 1e3, 1e-5, phaseC, attC);  // the current over 10 MOhm's
    if (HasFatalFailure()) return;
    const std::complex<double> y = std::polar(attC / attR, (phaseC - phaseR) * kPi / 180) / 10e6;
    const std::complex<double> truth =
        1.0 / (k.rs + 1.0 / (1 / k.rm + std::complex<double>(0, 2 * kPi * 1e3 * k.cm)));
    std::printf("Rs %g, Rm %g, Cm %g: Y %.6g%+.6gj, truth %.6g%+.6gj\n", k.rs, k.rm, k.cm, y.real(), y.imag(),
                truth.real(), truth.imag());
    EXPECT_LT(std::abs(y - truth), 1e-3 * std::abs(truth));
  }
}
