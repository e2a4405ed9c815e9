/*
 * Measures the amplifier's internal signal paths by setting registers, driving a DAC and reading
 * an ADC channel, and keeps the values in one static results record. Most measurements start from
 * the rest state, route a signal to the multiplexer and leave the hardware configured; the report
 * procedures print from the results and return to rest. Some first measure the multiplexer
 * transfer again, since later readings are corrected with it. The nulling procedures step an
 * offset DAC until the output is near zero. Channel numbers come from the control layer's state,
 * and the chirp buffers are shared, so measurements must not overlap.
 */
#include "amplifier/drivers/VekoSelfTest.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "acquisition/Boards.h"
#include "amplifier/drivers/VekoBoard.h"
#include "amplifier/drivers/VekoClock.h"
#include "amplifier/drivers/VekoProtocol.h"
#include "amplifier/drivers/VekoControl.h"
#include "amplifier/drivers/VekoScale.h"
#include "base/DebugLog.h"
#include "base/LinkRegister.h"
#include "base/Runtime.h"
#include "base/ServiceHooks.h"
#include "interfaces/ADMeasure.h"
#include "interfaces/QUIBCache.h"
#include "interfaces/TestReport.h"

namespace VekoSelfTest {

// Built on first use with zeros, except for a multiplexer gain of 1, which stands until
// MeasureMuxTransfer stores a measured one.
VekoTestResults& Results() {
  static VekoTestResults results = [] {
    VekoTestResults r{};
    r.MuxTransfer.Gain.value = 1;
    return r;
  }();
  return results;
}

ChirpLinks& chirpLinks() {
  static ChirpLinks links;
  return links;
}
QG_LINK_TABLE("VekoSelfTestChirp", &chirpLinks(), makeTemplate, acquireAverage, analyseResponse,
              find3dBFrequency);

namespace {

using namespace VekoBoard;

constexpr int32_t kChirpPoints = 256;
constexpr int32_t kWorkHigh = 1024;
constexpr int32_t kSamplesHigh = 4096;
// A nulling loop takes at most 27 readings and so makes at most 26 corrections; the last reading
// only decides between success and failure.
constexpr int32_t kLastReading = 27;

// Both buffers have one element more than their highest index, because the chirp links are given
// the highest index and not the element count.
float gWork[kWorkHigh + 1];
int16_t gSamples[kSamplesHigh + 1];

VekoStateRec& S() { return VekoControl::State(); }
VekoTestResults& R() { return Results(); }
const VekoScale::Constants& C() { return VekoScale::Consts(); }

void NotebookLine(const char* text) { ServiceHooks::Get().writeLine(text); }
void NotebookLn() { ServiceHooks::Get().writeLn(); }

// Mean of a channel: 512 samples at 5e-5 s.
double Mean(int32_t channel, double* noise = nullptr) {
  double m = 0, n = 0;
  MeanAndNoise(channel, 5e-5, 512, m, n);
  if (noise) *noise = n;
  return m;
}
void MeanInto(int32_t channel, VekoGON& gon) {
  double noise = 0;
  gon.Offset.value = Mean(channel, &noise);
  gon.Noise.value = noise;
}
double GainOn(int32_t channel, double amplitude) {
  return SquareWaveGain(S().TestDac, channel, amplitude, 5e-4);
}

// The multiplexer output as it is, without the mux transfer's correction.
void RawMeanAndNoise(int32_t channel, double dt, int32_t n, double& mean, double& noise) {
  // Mean and noise are zero if sampling fails. The flush comes first because the board is sampled
  // directly here, and register changes still waiting would otherwise miss the reading.
  mean = noise = 0;
  VekoControl::FlushCommands();
  std::vector<int16_t> samples(size_t(n) + 1, 0);
  double interval = dt;
  if (!Boards::SampleAdc(channel, interval, samples.data(), n, n + 1)) return;
  // The buffer holds n + 1 samples and the first is left out of the statistics.
  ADMeasure::MeanAndNoise(samples.data() + 1, n, mean, noise);
  const double perUnit = Boards::AdcToVolts(1.0, channel);
  mean *= perUnit;
  // The factor per ADC unit may be negative; the mean keeps that sign, but a noise value must not.
  noise *= std::fabs(perUnit);
}

// One averaged periodic-chirp response and its -3 dB corner; -1 when not found.
double ChirpCorner(int32_t da, int32_t ad, double volts, double dt) {
  // Needs all four links for a corner. The acquisition takes dt by reference, so if it changes the
  // interval, the analysis and the corner search below work with the changed value and not with
  // the one the caller asked for.
  const ChirpLinks& l = chirpLinks();
  double amplitude = 0;
  bool acquired = false;
  if (l.makeTemplate && l.acquireAverage) {
    l.makeTemplate(kChirpPoints, gWork, kWorkHigh);
    acquired = l.acquireAverage(da, ad, volts, dt, kChirpPoints, 15, 1, gWork, kWorkHigh, gSamples,
                                kSamplesHigh, amplitude);
  }
  if (!acquired) NotebookLine("   ## Error in Chirp Acquire. ");
  if (l.analyseResponse)
    l.analyseResponse(kChirpPoints, amplitude, -270, da, ad, dt, gWork, kWorkHigh);
  double f = 0;
  // A link may report success and still deliver NaN or infinity, so the value is tested too. The
  // -1 returned then ends up in the Fo field of the results.
  if (!(l.find3dBFrequency && l.find3dBFrequency(dt, kChirpPoints, gWork, 0, f)) ||
      !std::isfinite(f)) {
    NotebookLine("   ## Error in FindMinus3dB! ");
    return -1;
  }
  return f;
}

// A minimum controller gain from the amplifier's description that is not above 0 would divide
// the nulling steps by zero or turn them around.
bool UsableGain(double g, const char* name) {
  if (g > 0 && std::isfinite(g)) return true;
  char line[128];
  std::snprintf(line, sizeof line, "%s: minimum controller gain %g not above 0.", name, g);
  ServiceHooks::Get().writeError(line);
  return false;
}

// Limits a code to 0 to 4095, taking 64 bits so that an intermediate sum can lie far outside
// before it is cut: -20 becomes 0 and 5000 becomes 4095.
uint16_t Code12(int64_t code) { return uint16_t(std::clamp<int64_t>(code, 0, 4095)); }

// Sets the DAC, lets it settle for 10 ms, reads the multiplexer and moves v by the output divided
// by the gain. With g = 2 and a reading of 0.1 V, v rises by 0.05 V. The plus sign relies on an
// output that falls as v rises; a setup with the other polarity would run away from zero.
bool NullLoop(void (*setDac)(uint16_t), double g, double tolerance, double& v) {
  for (int32_t n = 1; n <= kLastReading; ++n) {
    setDac(VoltsToDac12(v));
    VekoClock::Wait(0.01);
    const double m = Mean(S().MuxAdc);
    if (std::fabs(m) < tolerance) return true;
    // Returns before the correction, so v is still the value that was set for this last reading.
    if (n == kLastReading) return false;
    v += m / g;
  }
  return false;
}

// Runs 32 gain pot codes, 4, 12 and so on up to 252, on either controller. At each code the offset
// is nulled first, then gain, offset and noise are measured. The function pointers and the results
// array chosen here are all that differ after the switches are set, so a change to the loop
// affects both controllers.
void Controller(bool comp) {
  RestState();
  SetIC56Bit0Inv(false);
  SetIC711Bit0Inv(false);
  SetMux(comp ? 14 : 7);
  if (comp)
    SetCompCtrlModeSwitch(3);
  else
    SetClampCtrlModeSwitch(2);
  void (*setOffset)(uint16_t) = comp ? &SetCompCtrlOffsetDac : &SetClampCtrlOffsetDac;
  void (*setGain)(uint16_t) = comp ? &SetCompCtrlGainPot : &SetClampCtrlGainPot;
  VekoGON* gon = comp ? R().CompController : R().ClampController;
  const double G = comp ? C().TestMinCompCtrlGain : C().TestMinClampCtrlGain;
  if (!UsableGain(G, comp ? "CompController" : "ClampController")) {
    // Clears the whole array so that values from an earlier run cannot be taken for results of
    // this one.
    for (int32_t i = 0; i < 32; ++i) gon[i] = VekoGON{};
    return;
  }
  // The offset code is kept from one gain step to the next, so each nulling starts from the
  // previous null and usually has less far to go.
  int64_t o = 2047;
  setOffset(Code12(o));
  for (int32_t i = 0; i < 32; ++i) {
    const int32_t c = 8 * i + 4;
    setGain(uint16_t(c));
    SetIC56Bit2Inv(true);
    setOffset(Code12(o));
    // Output change per volt of offset at this pot code, used to turn a reading into a DAC step.
    // With G = 1 and c = 4 it is 64, so a reading of 0.8 V moves the code by 0.8 / 64 * 4000 = 50.
    const double perVolt = 256 * G / c;
    bool nulled = false;
    for (int32_t k = 0; k <= 26; ++k) {
      const double m = Mean(S().MuxAdc);
      if (std::fabs(m) < 0.1) {
        nulled = true;
        break;
      }
      if (k == 26) break;
      // The code stays within the DAC's range: a wrapped 12-bit word would jump to the
      // other rail and drive the output away from zero.
      o = Code12(o + RoundReal(m / perVolt * 4000));
      setOffset(uint16_t(o));
      VekoClock::FlushAndWait(1);
    }
    // A failed null is reported but does not stop the run; the gain is still measured and stored
    // with the offset left as it is.
    if (!nulled) {
      TestReport::WriteLine(
          comp ? "CompController offset zero error - gain calibration not reliable! "
               : "ClampController offset zero error - gain calibration not reliable! ");
    }
    // This bit is set while nulling and must be cleared again before the test signal is applied.
    SetIC56Bit2Inv(false);
    // The amplitude rises with c as the expected gain 256 * G / c falls, so their product stays at
    // 5 V. With G = 1, code 4 is driven with about 0.078 V and code 252 with about 4.92 V.
    gon[i].Gain.value = GainOn(S().MuxAdc, 5.0 * c / (256 * G));
    MeanInto(S().MuxAdc, gon[i]);
  }
  NotebookLn();
}

}  // namespace

void RestState() { InitHardware(true); }

// Measures the correction that other multiplexer readings use, so it must not be corrected itself:
// the mean comes from RawMeanAndNoise and the gain straight from ADMeasure. The result replaces
// the transfer in Results() and the gain is also returned.
double MeasureMuxTransfer() {
  RestState();
  SetIC56Bit0Inv(false);
  SetIC711Bit0Inv(false);
  SetMux(15);
  SetClampCtrlModeSwitch(0);
  SetCompCtrlModeSwitch(1);
  SetIC56Bit1(false);
  SetIC616Bit0Inv(false);
  SetIC616Bit1(false);
  SetIC616Bit2(false);
  SetCompSourceBit(false);
  SetIC56Bit2Inv(true);
  double mean = 0, noise = 0;
  RawMeanAndNoise(S().MuxAdc, 5e-5, 1024, mean, noise);
  VekoGON& t = R().MuxTransfer;
  t.Offset.value = mean;
  t.Noise.value = noise;
  SetIC56Bit2Inv(false);
  // The ADMeasure call below bypasses the board helpers, so the bit change above has to be sent
  // first.
  VekoControl::FlushCommands();
  t.Gain.value = ADMeasure::SquareWaveGain(S().TestDac, S().MuxAdc, 5, 5e-4);
  return t.Gain.value;
}

// Takes the filter codes from the calibration record, which must hold defaults or a loaded
// calibration; after VekoScale::Reset every code would be 0.
void MeasureStimFilter() {
  static const double kDt[11] = {5e-6, 2.5e-5, 2.5e-5, 2.5e-5, 5e-5, 5e-5,
                                 5e-5, 7.5e-5, 1e-4,   2.5e-4, 1e-3};
  static const double kFactor[11] = {1, 1, 1, 1, 1, 1, 2, 4, 10, 20, 20};
  RestState();
  // This is the report procedure and not just the measurement: it also writes the MuxTransfer
  // block and goes to the rest state, so it has to stand before the switch settings.
  MuxTransfer();
  SetIC56Bit0Inv(false);
  SetIC56Bit2Inv(false);
  SetIC711Bit0Inv(false);
  SetMux(0);
  SetIC46Bit1Inv(true);
  SetClampCtrlModeSwitch(2);
  SetStimFilterBypass(false);
  const VekoScaleRec& scale = VekoScale::Scale();
  for (int32_t i = 0; i <= 10; ++i) {
    VekoGON& gon = R().StimFilter[i];
    // Index 0 is the path with the filter bypassed and serves as the reference, so it must be
    // measured first.
    SetStimFilterBypass(i == 0);
    SetStimFilterPot(scale.StimFilterCode[i]);
    const double g = SquareWaveGain(S().StimDac, S().MuxAdc, 8, 5e-4 * kFactor[i]);
    // Every index is taken relative to index 0 of this same run.
    const double g0 = i == 0 ? g : R().StimFilter[0].Gain.value;
    // Index 0 keeps its absolute gain and the others become ratios: with 0.8 at index 0, a reading
    // of 0.76 is stored as 0.95.
    gon.Gain.value = i == 0 ? g : g / g0;
    // The stimulus output goes back to 0 before the mean is read, or the offset would contain what
    // is left of the square wave.
    Boards::SetDacVolts(S().StimDac, 0);
    double noise = 0;
    const double m = Mean(S().MuxAdc, &noise);
    gon.Offset.value = m / g0 / 10;
    gon.Noise.value = noise;
    // No chirp is run for the bypassed path; its corner is entered as a fixed 100000.
    R().StimFilterFoQ[i].Fo.value =
        i == 0 ? 100000 : ChirpCorner(S().StimDac, S().MuxAdc, 8, kDt[i]);
  }
  NotebookLn();
}

void MeasureClampCtrlError() {
  RestState();
  SetIC56Bit0Inv(false);
  SetIC56Bit2Inv(true);
  SetIC711Bit0Inv(false);
  SetStimFilterBypass(true);
  SetIC46Bit0(true);
  SetIC46Bit1Inv(true);
  double noise = 0;
  for (double volts : {5.0, -5.0}) {
    Boards::SetDacVolts(S().StimDac, volts);
    SetMux(0);
    Mean(S().MuxAdc);
    SetMux(6);
    Mean(S().MuxAdc, &noise);
  }
  VekoGON& e = R().ClampCtrlError;
  e.Gain.value = 1;
  e.Offset.value = 0;
  e.Noise.value = noise;
  Boards::SetDacVolts(S().StimDac, 0);
  RestState();
}

void MeasureClampController() { Controller(false); }
void MeasureCompController() { Controller(true); }

// The nulling runs first and leaves its offset DAC value and controller settings in place for the
// two gain readings. The result tells whether that nulling succeeded; the probe gain is measured
// and stored in either case.
bool MeasureIcelProbeGain() {
  RestState();
  double v = 0;
  const bool ok = ZeroPClampCtrlOffset(v);
  SetIC56Bit0Inv(false);
  SetIC711Bit0Inv(false);
  SetMux(2);
  SetIC56Bit2Inv(false);
  SetVcelOffsetDac(2048);
  SetIcelOffsetDac(2048);
  SetVcSourceBit(0);
  SetClampCtrlModeSwitch(2);
  SetClampCtrlGainPot(255);
  SetIC56Bit3(true);
  VekoClock::FlushAndWait(5);
  EnableVcel();
  const double gV = GainOn(S().VcelAdc, 0.05);
  const double gI = GainOn(S().MuxAdc, 0.5);
  // Here h is 680000 in parallel with the shunt. The measured ratio gI / gV is divided by the
  // ratio expected from the circuit constants, so 1 means agreement. With the default constants h
  // is about 451011 and the expected ratio about 0.0673.
  const double h = 1 / (1 / 680000.0 + 1 / C().RcelShunt);
  R().IcelProbeGain.value =
      gI / gV / ((C().RcelShunt - h) / (C().RcelFactor * (C().SenseResistance + h)));
  return ok;
}

// Finds the corner at eight pot codes, 8 to 232, in both filter ranges. The sample intervals of
// the second range are a hundredth of those of the first, to follow its much higher corners.
void MeasureIcelFilter() {
  static const double kDt[2][8] = {{0.05, 0.01, 0.005, 0.003, 0.003, 0.002, 0.002, 0.001},
                                   {5e-4, 1e-4, 5e-5, 3e-5, 3e-5, 2e-5, 2e-5, 1e-5}};
  constexpr double kPi = 3.14159265358979323846;
  RestState();
  SetIC711Bit0Inv(false);
  SetIC56Bit0Inv(false);
  SetIC56Bit2Inv(false);
  SetMux(9);
  SetIC616Bit0Inv(true);
  SetIC616Bit1(false);
  SetIC616Bit2(false);
  SetIC60A(46);
  SetIC60B(152);
  SetIC62A(70);
  SetIC62B(100);
  SetGainPot(255);
  SetGainRangeBit(false);
  for (int32_t r = 0; r < 2; ++r) {
    SetFilterRange(r);
    const double rangeC = r == 0 ? 1e-7 : 8.2e-10;
    for (int32_t p = 0; p < 8; ++p) {
      const uint16_t c = uint16_t(32 * p + 8);
      SetFilterPots(c);
      SetFilterPots2(FilterPot2Code(c));
      const double f = c / (2 * kPi * 2.56e6 * rangeC);
      // Waits 20 rise times, each taken as 0.35 / f, but at least 50 ms. Code 8 in range 0 has f
      // near 4.97 Hz and waits about 1.4 s; code 232 in range 1, near 17.6 kHz, gets the 50 ms.
      VekoClock::FlushAndWait(std::max(20 * 0.35 / f, 0.05));
      R().IcelFilterFoQ[r][p].Fo.value = ChirpCorner(S().TestDac, S().MuxAdc, 0.7, kDt[r][p]);
    }
  }
}

// The caller's v is the starting point, so it must be set before the call. If the minimum gain is
// unusable, v comes back unchanged with false. There is no return to rest: the nulled DAC and the
// controller settings remain for the caller.
bool ZeroPClampCtrlOffset(double& v) {
  RestState();
  SetIC711Bit0Inv(false);
  SetMux(7);
  SetIC56Bit0Inv(false);
  SetIC56Bit2Inv(true);
  SetClampCtrlOffsetDac(VoltsToDac12(v));
  SetClampCtrlTauPot(255);
  SetClampCtrlGainPot(255);
  SetClampCtrlModeSwitch(2);
  SetIC56Bit3(true);
  VekoClock::FlushAndWait(1);
  const double g = C().TestMinClampCtrlGain;
  if (!UsableGain(g, "ZeroPClampCtrlOffset")) return false;
  return NullLoop(&SetClampCtrlOffsetDac, g, 5e-4, v);
}

// Works as ZeroPClampCtrlOffset does, on the compensation controller with its own minimum gain,
// and leaves its configuration standing in the same way.
bool ZeroPCompCtrlOffset(double& v) {
  RestState();
  SetIC711Bit0Inv(false);
  SetMux(14);
  SetIC56Bit0Inv(false);
  SetIC56Bit2Inv(true);
  SetCompCtrlOffsetDac(VoltsToDac12(v));
  SetCompCtrlTauPot(255);
  SetCompCtrlGainPot(255);
  SetCompCtrlModeSwitch(3);
  SetCompCtrlSwitch(true);
  VekoClock::FlushAndWait(1);
  const double g = C().TestMinCompCtrlGain;
  if (!UsableGain(g, "ZeroPCompCtrlOffset")) return false;
  return NullLoop(&SetCompCtrlOffsetDac, g, 5e-4, v);
}

// Does not start from the rest state, so settings not touched here are those the caller left. The
// step size comes from a gain measured on the spot instead of a circuit constant, and that gain's
// sign sets the direction of the steps.
bool ZeroCompScaleOffset(double& v) {
  SetClampSwitch(false);
  SetIC56Bit2Inv(false);
  SetIC711Bit0Inv(false);
  SetMux(13);
  SetIC813Bit1Inv(true);
  SetCompSourceBit(true);
  SetCompCtrlModeSwitch(3);
  SetCompScaleDac(26);
  SetIC711Bit2Inv(false);
  const double g = GainOn(S().MuxAdc, 5);
  SetIC56Bit2Inv(true);
  // A zero gain would make the step infinite, and NaN passes the comparison with 0, hence both
  // tests. On failure v is unchanged.
  if (!(g != 0 && std::isfinite(g))) return false;
  for (int32_t n = 1; n <= kLastReading; ++n) {
    SetCompScaleOffsetDac(VoltsToDac8(v));
    double m = 0, noise = 0;
    MeanAndNoise(S().MuxAdc, 1e-4, 512, m, noise);
    if (std::fabs(m) < 0.0025) return true;
    if (n == kLastReading) return false;
    v += m / g;
  }
  return false;
}

// Only configures the hardware. No reading follows that would send the settings, so it ends with
// its own flush.
void TestSetup() {
  RestState();
  SetClampSwitch(true);
  SetIC56Bit0Inv(true);
  SetIC56Bit2Inv(false);
  SetIC711Bit0Inv(true);
  SetMux(2);
  SetClampCtrlModeSwitch(2);
  SetClampCtrlGainPot(255);
  SetClampCtrlTauPot(255);
  SetClampCtrlOffsetDac(2056);
  SetIC56Bit3(true);
  VekoControl::FlushCommands();
}

// --- report procedures ---

namespace {
void Gon(const VekoGON& g) { TestReport::WriteGainOffsetNoise(g.Gain, g.Offset, g.Noise); }
void FoQ(const VekoFoQ& f) { TestReport::WriteFoQ(f.Fo, f.Q); }
}  // namespace

void MuxTransfer() {
  MeasureMuxTransfer();
  TestReport::WriteTextLine("MuxTransfer:");
  Gon(R().MuxTransfer);
  RestState();
}

void StimFilter() {
  MeasureStimFilter();
  TestReport::WriteTextLine("StimFilter: ");
  for (const VekoGON& g : R().StimFilter) Gon(g);
  TestReport::NewLine();
  for (const VekoFoQ& f : R().StimFilterFoQ) FoQ(f);
  RestState();
}

// Reads each offset DAC near the bottom, in the middle and at the top of its range. The table ties
// a multiplexer input to the DAC that drives it; a wrong pair would record a channel that does not
// follow the codes. A DAC stays at its last code while the next one is measured.
void Offsets() {
  struct Dac {
    int32_t mux;
    void (*set)(uint16_t);
  };
  static const Dac kDacs[5] = {{3, &SetVpelOffsetDac},
                               {4, &SetIcelOffsetDac},
                               {5, &SetVcelOffsetDac},
                               {11, &SetIcompOffsetDac},
                               {12, &SetVcompOffsetDac}};
  RestState();
  SetIC56Bit0Inv(false);
  SetIC56Bit2Inv(false);
  SetIC711Bit0Inv(false);
  TestReport::WriteTextLine("Offsets1");
  for (int32_t d = 0; d < 5; ++d) {
    TestReport::NewLine();
    SetMux(kDacs[d].mux);
    const uint16_t codes[3] = {1, 2048, 4095};
    for (int32_t k = 0; k < 3; ++k) {
      kDacs[d].set(codes[k]);
      R().Offsets1[d][k].value = Mean(S().MuxAdc);
      TestReport::WriteValueRow(R().Offsets1[d][k]);
    }
  }
  TestReport::WriteTextLine("Offsets2");
  TestReport::NewLine();
  SetIC56Bit2Inv(true);
  SetClampCtrlModeSwitch(2);
  SetClampCtrlGainPot(255);
  SetClampCtrlTauPot(255);
  SetMux(7);
  const uint16_t codes12[3] = {1, 2048, 4095};
  for (int32_t k = 0; k < 3; ++k) {
    SetClampCtrlOffsetDac(codes12[k]);
    R().Offsets2[k].value = Mean(S().MuxAdc);
    TestReport::WriteValueRow(R().Offsets2[k]);
  }
  TestReport::WriteTextLine("Offsets3");
  TestReport::NewLine();
  SetCompCtrlModeSwitch(3);
  SetCompCtrlGainPot(255);
  SetCompCtrlTauPot(255);
  SetMux(14);
  const uint16_t codes8[3] = {1, 128, 255};
  for (int32_t k = 0; k < 3; ++k) {
    SetCompCtrlOffsetDac(codes8[k]);
    R().Offsets3[k].value = Mean(S().MuxAdc);
    TestReport::WriteValueRow(R().Offsets3[k]);
  }
  RestState();
}

void ClampCtrlError() {
  MeasureMuxTransfer();
  MeasureClampCtrlError();
  TestReport::WriteTextLine("ClampCtrlError:");
  Gon(R().ClampCtrlError);
  RestState();
}

// Prints the first 8 of the 32 gain steps, pot codes 4 to 60; the others can be read from
// Results().
void ClampController() {
  MeasureMuxTransfer();
  MeasureClampController();
  TestReport::WriteTextLine("ClampCtrl: ");
  for (int32_t i = 0; i < 8; ++i) {
    Gon(R().ClampController[i]);
    TestReport::NewLine();
  }
  RestState();
}

void IcelProbeGain() {
  MuxTransfer();
  MeasureIcelProbeGain();
  TestReport::WriteTextLine("IcelProbeGain");
  TestReport::NewLine();
  TestReport::WriteValueRow(R().IcelProbeGain);
  TestReport::NewLine();
  RestState();
}

void ProbeCurrentSense() {
  RestState();
  SetClampSwitch(true);
  SetIC56Bit0Inv(false);
  SetIC56Bit2Inv(false);
  SetIC711Bit0Inv(false);
  SetMux(2);
  SetClampCtrlModeSwitch(2);
  SetClampCtrlGainPot(255);
  SetClampCtrlTauPot(255);
  SetClampCtrlOffsetDac(1382);
  SetIC56Bit3(true);
  TestReport::WriteTextLine("ProbeCurrentSense");
  TestReport::NewLine();
  TestReport::Append("Current Probe");
  R().ProbeCurrentSense[0].Gain.value = GainOn(S().MuxAdc, 0.8);
  Gon(R().ProbeCurrentSense[0]);
  // The clamp side stays switched on while the compensation probe is measured; its settings are
  // undone by the RestState at the end.
  SetMux(10);
  SetCompCtrlModeSwitch(3);
  SetCompCtrlGainPot(255);
  SetCompCtrlTauPot(255);
  SetCompCtrlOffsetDac(98);
  SetCompCtrlSwitch(true);
  TestReport::NewLine();
  TestReport::Append("Compensation Probe");
  R().ProbeCurrentSense[1].Gain.value = GainOn(S().MuxAdc, 5);
  Gon(R().ProbeCurrentSense[1]);
  RestState();
}

void Rpel() {
  RestState();
  SetIC56Bit0Inv(false);
  SetIC56Bit2Inv(false);
  SetIC711Bit0Inv(true);
  SetMux(1);
  SetIC56Bit1(true);
  VekoControl::FlushCommands();
  const double v = ADMeasure::MeanAndSlope(S().TestDac, S().VmonAdc, 8, 1e-5, 0.8, 1.0);
  // Converts the measured slope to a resistance: a slope of 0.384 gives 0.384 / 32000 / 1.2e-11 =
  // 1e6.
  R().Rpel.value = v / 32000 / 1.2e-11;
  TestReport::WriteTextLine("Rpel");
  TestReport::WriteValueRow(R().Rpel);
  RestState();
}

void VcpipCompGain() {
  RestState();
  SetClampSwitch(true);
  SetIC56Bit0Inv(false);
  SetIC56Bit2Inv(false);
  SetVcompOffsetDac(2048);
  SetVcSourceBit(1);
  EnableVcomp();
  SetCompCtrlModeSwitch(3);
  SetCompCtrlGainPot(255);
  SetCompCtrlTauPot(255);
  SetCompCtrlOffsetDac(99);
  SetCompCtrlSwitch(true);
  // The same path is measured at two amplitudes; a linear path gives the same gain for both.
  R().VcpipCompGain[0].value = GainOn(S().VcelAdc, 0.4);
  R().VcpipCompGain[1].value = GainOn(S().VcelAdc, 1.0);
  TestReport::WriteTextLine("VcpipCompGain");
  TestReport::WriteValueRow(R().VcpipCompGain[0]);
  TestReport::WriteValueRow(R().VcpipCompGain[1]);
  RestState();
}

void IcelFilterFrequencies() {
  MeasureIcelFilter();
  TestReport::WriteTextLine("IcelFilterFrequencies");
  for (int32_t r = 0; r < 2; ++r) {
    TestReport::WriteLine(r == 0 ? " Low Frequency Range" : " High Frequency Range");
    for (const VekoFoQ& f : R().IcelFilterFoQ[r]) FoQ(f);
  }
  RestState();
}

void CompCurrentScale() {
  RestState();
  SetIC711Bit0Inv(false);
  SetMux(13);
  SetCompCtrlModeSwitch(3);
  SetIC813Bit1Inv(true);
  SetIcelOffsetDac(4060);
  TestReport::WriteTextLine("CompCurrentScale");
  const uint16_t codes[3] = {255, 128, 64};
  for (int32_t k = 0; k < 3; ++k) {
    SetCompScaleDac(codes[k]);
    VekoGON& g = R().CompCurrentScale[k];
    g.Gain.value = 1;
    MeanInto(S().MuxAdc, g);
    Gon(g);
  }
  RestState();
}

void CompCtrlController() {
  RestState();
  SetIC56Bit0Inv(false);
  SetIC56Bit2Inv(false);
  SetIC711Bit0Inv(false);
  SetMux(14);
  SetCompCtrlModeSwitch(3);
  SetCompCtrlOffsetDac(100);
  TestReport::WriteTextLine("CompCtrlController");
  const uint16_t codes[2] = {64, 192};
  for (int32_t k = 0; k < 2; ++k) {
    SetCompCtrlGainPot(codes[k]);
    VekoGON& g = R().CompCtrlController[k];
    // The amplitude follows the pot code, about 2.0 V for 64 and 6.0 V for 192.
    g.Gain.value = GainOn(S().MuxAdc, 8.0 * codes[k] / 255);
    MeanInto(S().MuxAdc, g);
    Gon(g);
  }
  RestState();
}

void CurrentClamp() {
  RestState();
  SetClampMode(0);
  SetIcelOffsetDac(2048);
  SetVpelOffsetDac(2048);
  SetClampCtrlOffsetDac(1480);
  EnableVcel();
  SetIC46Bit1Inv(false);
  SetIC46Bit0(false);
  SetClampCtrlModeSwitch(1);
  SetClampCtrlTauPot(63);
  SetClampCtrlGainPot(15);
  SetIC616Bit0Inv(false);
  SetIC616Bit1(false);
  SetIC616Bit2(false);
  SetFilterRange(1);
  // By the formula in MeasureIcelFilter, code 11 in range 1 puts the corner near 834 Hz. The
  // second pot code is derived from the first, so both must be changed together.
  SetFilterPots(11);
  SetFilterPots2(FilterPot2Code(11));
  SetIC60A(46);
  SetIC60B(152);
  SetIC62A(70);
  SetIC62B(100);
  SetGainPot(255);
  SetGainRangeBit(false);
  SetMux(9);
  SetIC711Bit0Inv(true);
  SetIC56Bit0Inv(false);
  SetIC56Bit1(false);
  SetIC56Bit2Inv(true);
  SetIC56Bit3(true);
  SetVcSourceBit(0);
  SetClampSwitch(true);
  R().Clamp.Gain.value = SquareWaveGain(S().StimDac, S().ImonAdc, 5, 5e-4);
  TestReport::WriteTextLine("Clamps ");
  TestReport::WriteLine("CurrentClamp ");
  Gon(R().Clamp);
  RestState();
}

void InitModule() {
  static bool initialised = false;
  if (initialised) return;
  // Set before the calls below, so that a nested call returns at once instead of starting over.
  initialised = true;
  ADMeasure::InitModule();
  QUIBCache::InitModule();
  VekoProtocol::InitModule();
  TestReport::InitModule();
  DebugLog::InitModule();
}

}  // namespace VekoSelfTest
