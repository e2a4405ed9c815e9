// The gain and offset steps of the calibration: the mux amplifier and the stimulus DAC, the
// probe offset DAC of each gain range, the injection capacitors, the second VMon range, the VC
// stimulus DAC offset, the pipette offset DAC and the stimulus scale DACs.
#include <cmath>

#include "acquisition/AmplSettingsBlock.h"
#include "acquisition/Boards.h"
#include "amplifier/control/ADInit.h"
#include "amplifier/control/AmplMeasure.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/Korv4Board.h"
#include "amplifier/service/Korv4CalCC.h"
#include "amplifier/service/Korv4Calibrate.h"
#include "amplifier/service/Korv4CalibrateLog.h"
#include "amplifier/control/KorvControl.h"
#include "amplifier/control/KorvStorage.h"
#include "base/Runtime.h"
#include "base/ZeroSearch.h"
#include "interfaces/ADMeasure.h"
#include "interfaces/QUIBCache.h"

namespace Korv4Calibrate {

using namespace Steps;

namespace {

// Mux codes for the signals measured here. The GND code gives the zero reading against which the
// offset searches compare.
constexpr int32_t kMuxVref = 0, kMuxGnd = 5, kMuxProbeOut = 6, kMuxVmon = 10, kMuxTstDac = 13,
                  kMuxImon = 14;
constexpr int32_t kTestOff = 0, kTestStimIn = 3, kTestInt = 4;
constexpr int32_t kStepX1 = 0, kStepX40 = 5;
constexpr int32_t kCap1pF = 2, kCap10pF = 3;
constexpr uint16_t kOptionVmonRange = 1u << 9;

// These accessors return references into the working record, so assigning through them changes the
// record at once.
double& MuxOffsetField() { return Scale().SpareValues[0]; }
double& MuxGainField() { return Scale().SpareValues[1]; }
double& StimGainField() { return Scale().SpareValues[2]; }

void GainMux(int32_t code) {
  KorvControl::SetMux(code);
  QUIBCache::Flush();
}

// DAC units per volt, with a fallback for a channel outside the table. It serves the millivolt
// figure in the log, not a stored value.
double DaScale(int32_t da) {
  return da >= 0 && da < Boards::DacChannelSlots() ? Boards::Params().daScale[da] : 3200.0;
}

}  // namespace

// The three getters answer what InitialSetup last stored. Before it has run, they answer whatever
// the record already held.
double MuxOffset() { return MuxOffsetField(); }
double MuxAmpGain() { return MuxGainField(); }
double StimDacGain() { return StimGainField(); }

// Must come before the other steps, which divide by or compare with the mux gain, mux zero and
// stimulus DAC gain measured here. It clears the failure flag itself, and both checks run even if
// the first one fails.
bool InitialSetup() {
  SetCalFailed(false);
  Korv4Board::Reset();
  const Channels c = Roles();

  GainMux(kMuxTstDac);
  const double muxGain = AmplMeasure::MeasureGain(c.testDa, c.muxAd, 5.0, true, true);
  ADMeasure::DataArrayInfo("Gain");
  MuxGainField() = muxGain;
  // Handed on even when out of limits. AutoRangeGain divides by the mux gain, so it has to be
  // current before later steps measure.
  KorvControl::SetMuxGain(muxGain);

  // The test DA is set to zero before the mux zero is read from the GND code.
  ADInit::SetDac(c.testDa, 0, true);
  GainMux(kMuxGnd);
  MuxOffsetField() = Mean(c.muxAd, 512, true);
  // Converts volts to AD units: at 3200 units per volt, an offset of 2 mV gives 6.4 and is stored
  // as 6. A reading that is not finite stores 0.
  const double adcUnits = MuxOffsetField() * Boards::AdcScale(c.muxAd);
  Scale().AdOffset = std::isfinite(adcUnits) ? int16_t(RoundReal(adcUnits)) : 0;

  Log("MuxAmp gain =");
  LogFixed(muxGain, 20, 10);
  // Written as "inside" so that a gain that is not a number fails too.
  if (!(muxGain >= 0.9 && muxGain <= 1.1)) {
    SetErrorText("Error in InitialSetup: StimDac to Mux gain is wrong");
    Log(" => Error in InitialSetup: StimDac to Mux gain should be 1.0");
    SetCalFailed(true);
  }
  Ln();

  GainMux(kMuxVref);
  const double vref = VrefFactor();
  // The amplitude shrinks with the extended range because the gain grows: 8 V at gain 0.1 and 1.6
  // V at gain 0.5 both give a response of 0.8 V.
  const double stimGain = AmplMeasure::MeasureGain(c.stimDa, c.muxAd, 8 * vref, false, true);
  ADMeasure::DataArrayInfo("Gain");
  StimGainField() = stimGain;
  Log("StimDac gain =");
  LogFixed(stimGain, 20, 10);
  // The product with vref should be 0.1 in either range. The limits accept gains of 0.08..0.12
  // normally and 0.4..0.6 with the extended range.
  if (!(std::fabs(stimGain * vref - 0.1) <= 0.02)) {
    SetErrorText("Error in InitialSetup: StimDac to Vref gain is wrong");
    Log(" => Error in InitialSetup: StimDac to Vref gain should be");
    LogFixed(0.1 / vref, 20, 10);
    SetCalFailed(true);
  }
  Ln();
  return !CalFailed();
}

void CalibrateProbeOffsets() {
  Korv4Board::Reset();
  for (int32_t range = 0; range < 3; ++range) {
    // The range's own HF compensation entry is loaded with the range.
    KorvControl::SetGainRange(range);
    // The range has to be in force on the board before the search, since the code found belongs to
    // that range.
    QUIBCache::Flush();
    // A failed search still answers a clamped code, so the cast stays in range and the remaining
    // ranges are measured too.
    Scale().Ranges[range].Dac12Reg17 = uint16_t(CalibrateProbeOffset());
  }
}

// Turns gains into farads. x scales the amplitude for the first capacitor alone, and the factor b
// compensates the higher gain of the extended range.
void MeasureInjectionCaps(double x, double& c1, double& c10) {
  const Channels c = Roles();
  const double a = 8 * VrefFactor(), b = VrefFactor();
  KorvControl::SetTestCap(kCap1pF);
  double s = 0;
  for (int32_t i = 0; i < 5; ++i) {
    s += AmplMeasure::MeasureGain(c.testDa, c.muxAd, x * a, true, true);
    ADMeasure::DataArrayInfo("Gain");
  }
  // s is a sum of five gains, so 2.5e11 is five times the 5e10 used for the other capacitor. A
  // mean gain of -0.05 at b = 1 gives s = -0.25 and 1e-12 F.
  c1 = -s * b / 2.5e11;
  KorvControl::SetTestCap(kCap10pF);
  c10 = -AmplMeasure::MeasureGain(c.testDa, c.muxAd, a, true, true) * b / 5e10;
  ADMeasure::DataArrayInfo("Gain");
}

void CalibrateInjectionCaps() {
  Korv4Board::Reset();
  Log("Injection capacitors:");
  Ln();
  // The code found is not stored here, as CalibrateProbeOffsets does that for each range, but a
  // failed search still fails the run.
  CalibrateProbeOffset();

  // This preset has to be in the record before SetGainRange(0) below loads the range from it.
  ScaleRange& r0 = Scale().Ranges[0];
  r0.SwitchBitsA = 0;
  r0.SwitchBitsB = 0;
  r0.SwitchBitsC = 0;
  r0.Gain = 5048000.0;
  r0.Dac8Reg0 = 255;
  r0.Dac8Reg1 = 128;
  r0.Dac8Reg2 = 255;
  r0.Dac8Reg3 = 128;
  r0.Dac12Reg18 = 4095;
  r0.Dac12Reg19 = 3055;

  KorvControl::SetMode(0);
  KorvControl::SetGainRange(0);
  KorvControl::SetGainStep(kStepX40);
  KorvControl::SetTestMode(kTestInt);
  KorvControl::SetMux(kMuxImon);
  Korv4Board::SetRangeDacC(1240);
  QUIBCache::Flush();
  // The integrator must have come back near zero before it can carry the stimulus. The wait can
  // time out without a failure, and the measurement then goes ahead.
  WaitTestIntegrator();
  // Extended CFast is switched off for the values that are stored, and remembered so that it can
  // be restored afterwards.
  const bool extended = KorvStorage::WorkingState().CFastExtended != 0;
  if (extended) Korv4Board::SetCFastExtended(false);

  double c1 = 0, c10 = 0;
  MeasureInjectionCaps(1.0, c1, c10);
  Log("  1 pF: ");
  LogSci(c1, 20, 10);
  // A bad value fails the run, and the nominal 1 pF replaces it so that the two capacitances
  // derived from it stay usable.
  if (!(c1 >= 3e-13 && c1 <= 3e-12)) {
    Fail("Injection Capacitor: Measured value out of range.");
    Log(" -> Injection Capacitor: Measured value out of range.");
    c1 = 1e-12;
  }
  Ln();
  Log(" 10 pF: ");
  LogSci(c10, 20, 10);
  Ln();

  double* caps = Scale().CSlowInjection;
  // Derived from the 1 pF reading by a fixed ratio, not measured: 1e-12 gives 3.19e-13.
  caps[1] = c1 * 0.319;
  caps[2] = c1 * CapFactor(0);
  StoreFinite(caps[3], c10 * CapFactor(1), "Injection Capacitor 10 pF");

  if (extended) {
    // Restores the setting and measures again at a fifth of the amplitude for the first capacitor.
    // These results go to the log and change no stored value.
    Korv4Board::SetCFastExtended(true);
    double e1 = 0, e10 = 0;
    MeasureInjectionCaps(0.2, e1, e10);
    Log("7.7 pF: ");
    LogSci(e1, 10, 3);
    Log("    Extended CFast");
    Ln();
    Log(" 10 pF: ");
    LogSci(e10, 20, 10);
    Log("    Extended CFast");
    Ln();
  }
}

void CalibrateVmonGain() {
  Korv4Board::Reset();
  ScaleRecord& sc = Scale();
  // Without the second range, the record gets the nominal scale and no offset, so stale values
  // cannot remain.
  if (!(AmplTypes::Description().OptionBits & kOptionVmonRange)) {
    sc.VmonScale = 0.01;
    sc.VmonOffset = 0;
    return;
  }
  const Channels c = Roles();
  const double m1 = Mean(c.vmonAd, 512, false);
  const double g1 = AmplMeasure::MeasureGain(c.stimDa, c.vmonAd, 5.0, false, false);
  ADMeasure::DataArrayInfo("Gain");
  KorvControl::SetVmon100(true);
  QUIBCache::Flush();
  const double m2 = Mean(c.vmonAd, 512, false);
  // A tenth of the stimulus used for g1, because this range is about ten times as sensitive and
  // should respond at a similar level.
  const double g2 = AmplMeasure::MeasureGain(c.stimDa, c.vmonAd, 0.5, false, false);
  ADMeasure::DataArrayInfo("Gain");
  KorvControl::SetVmon100(false);
  QUIBCache::Flush();
  // A gain g2 of 10 gives 0.01, the same value as the fallback above.
  StoreFinite(sc.VmonScale, 0.1 / g2, "VmonGain");
  StoreFinite(sc.VmonOffset, m1 - m2, "VmonOffset");
  Log(" Vmon gain =");
  LogFixed(g1, 6, 3);
  Log(" /");
  LogFixed(g2, 6, 3);
  Ln();
}

// Searches for the stimulus DAC value at which VMon reads the same as the mux zero, so the mux
// amplifier's own offset drops out.
void CalibrateStimOffset() {
  Korv4Board::Reset();
  Log("StimOffsets:");
  Ln();
  GainMux(kMuxVmon);
  const Channels c = Roles();
  ZeroSearchRec search{};
  ZeroSearch::Init(-3200, 3200, 64, 4, 64, search);
  double x = 0;
  int32_t rounds = 0;
  while (rounds < 26 && !search.done) {
    ++rounds;
    ADInit::SetDac(c.stimDa, int16_t(std::trunc(x)), false);
    const double m = Mean(c.muxAd, 512, true);
    ZeroSearch::Step(x, MuxOffset() - m, search);
  }
  Log(" VC ");
  LogInt(rounds, 3);
  Log(" iterations");
  Ln();
  // Truncated just as in the loop, so the stored offset follows the same rule as the codes that
  // were tried. A value that is not finite becomes 0.
  const int32_t value = std::isfinite(x) ? int32_t(std::trunc(x)) : 0;
  Scale().DaOffsetVC = int16_t(value);
  Log(" VCStimDacOffset =");
  LogInt(value, 6);
  Log("   (");
  LogFixed(1000.0 * value / DaScale(c.stimDa), 6, 1);
  Log(" mV)");
  Ln();
}

// Finds the offset DAC code for zero pipette offset, then the codes per volt from the DAC's two
// ends. Needs DaOffsetVC from CalibrateStimOffset and the mux zero from InitialSetup.
void CalibrateVpOffset() {
  Log("VpOffset: ");
  Ln();
  Korv4Board::Reset();
  const Channels c = Roles();
  ScaleRecord& sc = Scale();
  ADInit::SetDac(c.stimDa, sc.DaOffsetVC, false);

  GainMux(kMuxProbeOut);
  const double m0 = Mean(c.muxAd, 512, true);
  const double p = (MuxOffset() - m0) * 1.33;
  Log("Estimated probe offset [mV] = ");
  LogFixed(p * 1000, 8, 1);
  Ln();

  GainMux(kMuxVref);
  double b = std::isfinite(sc.HoldingDacZero) ? std::trunc(sc.HoldingDacZero) : 2048;
  ZeroSearchRec search{};
  ZeroSearch::Init(0, kDac12FullScale, 16, 16, 256, search);
  for (int32_t rounds = 0; rounds < 26 && !search.done; ++rounds) {
    Korv4Board::SetOffsetDac(int32_t(std::trunc(b)));
    QUIBCache::Flush();
    const double m = Mean(c.muxAd, 512, true);
    // The target reading is the mux zero minus p. With a mux zero of 0.002 V and m0 of -0.028 V, p
    // is 0.0399 V and the search aims at -0.0379 V.
    ZeroSearch::Step(b, m + p - MuxOffset(), search);
  }
  // A search without a result falls back to mid-scale and is logged. It does not fail the run.
  if (search.failed || !std::isfinite(b)) {
    Ln();
    Log("No convergence of bVpOffset. Using default");
    b = 2048;
  }
  sc.HoldingDacZero = b;
  Log("  bVpOffset = ");
  LogFixed(b, 10, 1);
  Ln();

  Korv4Board::SetOffsetDac(0);
  // The DAC jumps across its whole span here, so it gets time to settle before the reading.
  QUIBCache::FlushAndWait(0.1);
  const double lo = Mean(c.muxAd, 512, true);
  Korv4Board::SetOffsetDac(4095);
  QUIBCache::FlushAndWait(0.1);
  const double hi = Mean(c.muxAd, 512, true);
  Log("  span:");
  LogFixed(lo, 10, 3);
  LogFixed(hi, 10, 3);
  Ln();
  // A span of 0.2 V gives 20475 codes per volt. With 0.1 V or less the division is skipped and the
  // old scale stays.
  if (hi - lo > 0.1) {
    sc.HoldingDacScale = kDac12FullScale / (hi - lo);
  } else {
    Ln();
    Log("Vp offset span is too small:");
    LogSci(hi - lo, 10, 3);
  }
  Log("  kVpOffset = ");
  LogFixed(sc.HoldingDacScale, 10, 2);
  Ln();
  // The span measurement left the DAC at full scale, so the zero code is loaded again.
  Korv4Board::SetOffsetDac(int32_t(std::trunc(b)));
  QUIBCache::Flush();
}

void CalibrateCCOffsets() { Korv4CalCC::CalibrateStimOffsets(MuxOffset()); }

// Finds the zero code at which the test DA no longer reaches Vref, then takes the slope from the
// gain with that DAC at 0 and the other at 255.
void CalibrateStimScale() {
  Korv4Board::Reset();
  const Channels c = Roles();
  ScaleRecord& sc = Scale();
  KorvControl::SetTestMode(kTestStimIn);
  GainMux(kMuxVref);
  // Starts 8 codes below the stored zero, or at 120 when that is not finite.
  double b = (std::isfinite(sc.ExtStimZero) ? std::trunc(sc.ExtStimZero) : 128) - 8;
  ZeroSearchRec search{};
  ZeroSearch::Init(0, 255, 16, 8, 16, search);
  Log("bStimScale:");
  Ln();
  for (int32_t rounds = 0; rounds < 21 && !search.done; ++rounds) {
    // The added 0.1 keeps a value just under a whole code from being cut down: 129.95 loads 130.
    Korv4Board::SetExtStimDacs(int32_t(std::trunc(b + 0.1)), 32);
    QUIBCache::Flush();
    const double g = AmplMeasure::MeasureGain(c.testDa, c.muxAd, 10.0, true, true);
    ADMeasure::DataArrayInfo("Gain");
    ZeroSearch::Step(b, -g, search);
    LogFixed(b, 10, 2);
    Ln();
  }
  if (search.failed || !std::isfinite(b)) {
    b = 130;
    Ln();
    Log("Error determining bStimScale. Default used.");
  }
  sc.ExtStimZero = b;
  Korv4Board::SetExtStimDacs(0, 255);
  QUIBCache::Flush();
  // The slope needs a true gain, so the mux gain is divided out. The search above looks for zero,
  // where that factor makes no difference.
  const double g =
      AmplMeasure::MeasureGain(c.testDa, c.muxAd, 8.0, true, true) / KorvControl::MuxGain();
  ADMeasure::DataArrayInfo("Gain");
  if (!(std::fabs(g) >= 0.03)) {
    Ln();
    Log("StimScale gain is too low:");
    LogFixed(g, 10, 3);
    Ln();
  } else {
    // With b = 130 and g = -0.5 the slope is 130 / 127.5, about 1.02. A gain too small to divide
    // by leaves the old slope in place.
    sc.ExtStimSlope = -(b / (255 * g));
  }
  Log("kStimScale = ");
  LogSci(sc.ExtStimSlope, 20, 10);
  Ln();
  // Takes the test input and the scale DAC out of the path again, so later measurements do not
  // pick up this stimulus.
  KorvControl::SetTestMode(kTestOff);
  KorvControl::SetExtStimScale(0);
  QUIBCache::Flush();
}

}  // namespace Korv4Calibrate
