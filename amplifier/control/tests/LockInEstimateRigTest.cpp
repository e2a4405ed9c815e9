// The lock-in's "Calculated" calibration against the simulated amplifier it estimates: a sine
// played on a resistor through the real register path, recorded on the current monitor, has the
// phase and attenuation the estimate gives for the same settings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <complex>
#include <string>
#include <vector>

#include "amplifier/control/ADInit.h"
#include "amplifier/control/AmplAlert.h"
#include "amplifier/control/LockInAmpl.h"
#include "amplifier/control/tests/KorvFixture.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

std::vector<std::string> gAlerts;

class LockInEstimateRigTest : public KorvFixture {
 protected:
  std::vector<std::string>& alerts = gAlerts;
  void SetUp() override {
    KorvFixture::SetUp();
    gAlerts.clear();
    AmplAlert::prompts() = AmplAlert::Prompts{};
    AmplAlert::prompts().ok = [](const char* s) { gAlerts.push_back(s); };
    AmplAlert::prompts().beep = [] {};
    // The option letter's family (the phase model the estimate takes) and the channels.
    KorvControl::ApplyAll(true);
    Flush();
  }
  void TearDown() override {
    AmplAlert::prompts() = AmplAlert::Prompts{};
    KorvFixture::TearDown();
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

// Each setting at each sine frequency: the phase and attenuation the estimate gives for the head
// stage's filter 1, the stimulus filter, the gain range's pole and filter 2's response and corner
// are what the recording on a resistor shows, the interface's timing and the DA hold included.
// The simulated old filter 2 is the 4-pole response at the asked corner, read 0.005/360 s late:
// the estimate's filter-2 trim of 0.005 degrees per hertz is that lead at every frequency. A
// head stage's slope, which the estimate takes as phase alone and the simulator as a pole,
// leaves up to 0.3 % of the attenuation below a tenth of that pole's corner. Near filter 2's
// corner and beyond it, and from a tenth of the head stage's corner on, the estimate refuses,
// without a word when asked quietly; so every 10 kHz row here is refused. (A bypassed filter 2
// needs a unit with the voltage filter; the program test takes that path.)
TEST_F(LockInEstimateRigTest, TheCalculatedCalibrationFollowsTheSimulatedPath) {
  struct Path {
    const char* name;
    int32_t filter1, filter2Kind;  // filter 2: 0 Bessel, 1 Butterworth
    double filter2;
    bool stimFilter;
    int32_t gainRange;
  };
  const Path paths[] = {
      {"Bessel 100 kHz, Bessel 3 kHz", 0, 0, 3000, false, 1},
      {"filter 1 Bessel 30 kHz", 1, 0, 3000, false, 1},
      {"filter 1 Bessel 10 kHz", 2, 0, 3000, false, 1},
      {"filter 1 HQ 30 kHz", 3, 0, 3000, false, 1},
      {"stimulus filter", 0, 0, 3000, true, 1},
      {"gain range 0", 0, 0, 3000, false, 0},
      {"gain range 2", 0, 0, 3000, false, 2},
      {"Butterworth 3 kHz", 0, 1, 3000, false, 1},
      {"Bessel 10 kHz", 0, 0, 10000, false, 1},
      {"Butterworth 20 kHz", 0, 1, 20000, false, 1},
  };
  const double dt = 1e-5;
  for (const double f : {200.0, 1000.0, 2500.0, 4000.0, 5000.0, 10000.0}) {
    for (const Path& p : paths) {
      SCOPED_TRACE(testing::Message() << p.name << " at " << f << " Hz");
      SimKorvAmplifier::Cell cell;
      cell.pipetteR = p.gainRange == 2 ? 1e9 : 10e6;
      amp->setCell(cell);
      KorvControl::SetGainRange(p.gainRange);
      KorvControl::SetFilter1(p.filter1);
      KorvControl::SetFilter2Kind(p.filter2Kind);
      KorvControl::SetFilter2Frequency(OnTheDacGrid(p.filter2, p.filter2Kind));
      KorvControl::SetStimFilter(p.stimFilter);
      Flush();
      LockInAmpl::EstimateInput in;
      in.sinePeriod = 1 / f;
      in.sampleInterval = dt;
      in.inputAd = S().AdCurrent;
      in.phaseModel = S().LetterClass;
      in.delaySelector = S().FilterCalKind;
      ASSERT_LT(S().FilterCalKind, 2);  // the trim applies
      const int32_t shown = int32_t(alerts.size());
      const bool byFilter2 = f >= LockInAmpl::EstimateCornerFraction(S().Filter2Kind) * S().Filter2Frequency;
      const double stage = LockInAmpl::EstimateStageCorner(S(), in.phaseModel);
      if (byFilter2 || (stage > 0 && f >= LockInAmpl::kEstimateStageFraction * stage)) {
        in.quiet = true;
        EXPECT_FALSE(LockInAmpl::EstimateCalibration(S(), in));
        EXPECT_EQ(int32_t(alerts.size()), shown) << "a quiet estimate said something";
        in.quiet = false;
        EXPECT_FALSE(LockInAmpl::EstimateCalibration(S(), in));
        ASSERT_EQ(int32_t(alerts.size()), shown + 1);
        char hz[32];
        std::snprintf(hz, sizeof hz, "at %.0f Hz", f);
        EXPECT_NE(alerts.back().find(hz), std::string::npos) << alerts.back();
        std::snprintf(hz, sizeof hz, "corner of %.0f Hz", byFilter2 ? S().Filter2Frequency : stage);
        EXPECT_NE(alerts.back().find(hz), std::string::npos) << alerts.back();
        continue;
      }
      double phase = 0, attenuation = 0;
      MeasureResistorPath(cell.pipetteR, f, dt, phase, attenuation);
      if (HasFatalFailure()) return;
      ASSERT_TRUE(LockInAmpl::EstimateCalibration(S(), in));
      const LockInAmpl::Working& w = LockInAmpl::working();
      std::printf("%-30s %6.0f Hz: recorded %8.3f deg x%.6f, calculated %8.3f deg x%.6f\n", p.name, f, phase,
                  attenuation, w.Phase, w.Attenuation);
      EXPECT_NEAR(std::remainder(w.Phase - phase, 360.0), 0.0, f < 1e4 ? 0.05 : 0.1);
      EXPECT_NEAR(w.Attenuation, attenuation, (f < 1e4 ? 1e-2 : 1.5e-2) * attenuation);
    }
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
