/*
 * Measures the amplifier's offsets, gains and probe resistances through its own DA and AD
 * channels. Offsets are found by setting a value, reading the residual and correcting until it is
 * small; cell resistances come from step responses averaged over several periods. The offset and
 * resistance measurements save the multiplexer or source setting they change and put it back.
 * Readings on the multiplexer's input are corrected for its gain and offset, in VekoMeasure from
 * the scale record and in VekoSelfTest from the last mux-transfer result. Settings are collected
 * as commands, so they are flushed before sampling starts.
 */
#include "amplifier/drivers/VekoMeasure.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "acquisition/Boards.h"
#include "amplifier/drivers/VekoBoard.h"
#include "amplifier/drivers/VekoClock.h"
#include "amplifier/drivers/VekoControl.h"
#include "amplifier/drivers/VekoScale.h"
#include "amplifier/drivers/VekoSelfTest.h"
#include "amplifier/drivers/VekoTestResults.h"
#include "base/ServiceHooks.h"
#include "interfaces/ADMeasure.h"

namespace VekoMeasure {
namespace {

// OffsetLoop may make this many settings, though a hit on the last one still counts as a failure.
// ZeroControllerOffset makes at most one fewer.
constexpr int32_t kLastSetting = 27;
constexpr int32_t kBufferHigh = 1200;  // 1201 samples per channel
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

VekoStateRec& S() { return VekoControl::State(); }
const VekoScale::Constants& C() { return VekoScale::Consts(); }

void SetMsg(char* msg, int32_t high, const char* text) {
  if (!msg || high < 0) return;
  std::snprintf(msg, size_t(high) + 1, "%s", text);
}

void ErrorLine(const char* text) { ServiceHooks::Get().writeError(text); }
void NotebookLine(const char* text) { ServiceHooks::Get().writeLine(text); }

// n samples of channel at interval dt after the words collected so far are out; the first
// sample still carries the channel switch and is left out.
bool Sample(int32_t channel, double dt, int32_t n, double& mean, double& noise) {
  mean = noise = 0;
  // With the first sample left out, fewer than two would remain to average.
  if (n <= 2) return false;
  // One more than the usual channel maximum, to make up for the sample that is dropped.
  n = std::min(n, kBufferHigh + 2);
  VekoControl::FlushCommands();
  std::vector<int16_t> samples(size_t(n), 0);
  double interval = dt;
  if (!Boards::SampleAdc(channel, interval, samples.data(), n - 1, n)) return false;
  ADMeasure::MeanAndNoise(samples.data() + 1, n - 1, mean, noise);
  // Volts per AD unit. The conversion is linear, so it can follow the averaging; the noise takes
  // the magnitude, because a spread stays positive even on an input with a negative scale.
  const double perUnit = Boards::AdcToVolts(1.0, channel);
  mean *= perUnit;
  noise *= std::fabs(perUnit);
  return true;
}

// One offset loop: settings of v until the residual is within tolerance, at most 27.
bool OffsetLoop(void (*set)(double), double VekoStateRec::*field, int32_t channel,
                double duration, double tolerance, double& v, double& r) {
  r = 0;
  for (int32_t n = 1; n <= kLastSetting; ++n) {
    set(v);
    // Taken back from the state record, so the next correction starts from the value the setter
    // left there and not from the one asked for.
    v = S().*field;
    r = MeanVolts(channel, duration);
    if (std::fabs(r) < tolerance) return n < kLastSetting;
    if (n == kLastSetting) return false;
    // The residual is taken as the missing part of the setting, volt for volt: at 0.010 V with
    // 0.003 V left over, the next try is 0.013 V.
    v += r;
  }
  return false;
}

// "<name> failed: " and value (width 6, decimals) and " V".
void FailureText(char* msg, int32_t high, const char* name, double value, int32_t decimals) {
  char text[96];
  std::snprintf(text, sizeof text, "%s%6.*f V", name, int(decimals), value);
  SetMsg(msg, high, text);
}

// A scale record without a measured mux gain (zero) corrects nothing rather than divide by it.
double MuxGain() {
  const double g = VekoScale::Scale().MuxGain;
  return g != 0 && std::isfinite(g) ? g : 1.0;
}

}  // namespace

// With an offset of 0.01 V and a gain of 2, a reading of 0.21 V stands for 0.1 V.
double CorrectMux(double x) { return (x - VekoScale::Scale().MuxOffset) / MuxGain(); }

// Spreads 512 samples over the duration, about 78 µs apart for 0.04 s, and averages 511 of them.
// Only the multiplexer's input needs the correction; the other inputs are read directly.
double MeanVolts(int32_t channel, double duration) {
  double mean = 0, noise = 0;
  Sample(channel, duration / 512, 512, mean, noise);
  return channel == S().MuxAdc ? CorrectMux(mean) : mean;
}

// offset is the starting value on entry and the last value set on return. The residual is what was
// still read with it, which ZeroVpelOffset reports on failure.
bool VpelOffset(double& offset, double& residual) {
  const int32_t mux = S().Mux;
  VekoControl::SetMuxChannel(1);
  const bool ok = OffsetLoop(&VekoControl::SetVpelOffset, &VekoStateRec::VpelOffset, S().MuxAdc,
                             0.04, 1.5e-4, offset, residual);
  VekoControl::SetMuxChannel(mux);
  return ok;
}

bool VcelOffset(double& offset, double& residual) {
  const int32_t source = S().VcSource;
  VekoControl::EnableVcel();
  // This loop and the one in VcompOffset read the same AD input; the source, 0 here and 1 there,
  // selects which signal reaches it.
  VekoControl::SetVcSource(0);
  const bool ok = OffsetLoop(&VekoControl::SetVcelOffset, &VekoStateRec::VcelOffset,
                             S().VcelAdc, 1.0, 1e-3, offset, residual);
  VekoControl::SetVcSource(source);
  return ok;
}

bool VcompOffset(double& offset, double& residual) {
  const int32_t source = S().VcSource;
  VekoControl::EnableVcomp();
  VekoControl::SetVcSource(1);
  const bool ok = OffsetLoop(&VekoControl::SetVcompOffset, &VekoStateRec::VcompOffset,
                             S().VcelAdc, 1.0, 1e-3, offset, residual);
  VekoControl::SetVcSource(source);
  return ok;
}

bool IcelOffset(double& offset) {
  const int32_t mux = S().Mux;
  VekoControl::SetMuxChannel(2);
  offset = 0;
  double r = 0;
  const bool ok = OffsetLoop(&VekoControl::SetIcelOffset, &VekoStateRec::IcelOffset, S().MuxAdc,
                             0.04, 1.5e-4, offset, r);
  VekoControl::SetMuxChannel(mux);
  if (!ok) NotebookLine("IcelOffset: too many iterations.");
  return ok;
}

// Runs with the clamp off and voltage clamp mode selected, and restores both along with the
// multiplexer whatever the outcome. Its tolerance of 5e-4 V is wider than the 1.5e-4 V of
// IcelOffset.
bool IcompOffset(double& offset) {
  const bool active = S().ClampActive;
  const bool voltageClamp = S().VoltageClamp;
  const int32_t mux = S().Mux;
  VekoControl::SetClampActive(false);
  VekoControl::SetMuxChannel(10);
  VekoControl::SetClampMode(true);
  offset = 0;
  double r = 0;
  const bool ok = OffsetLoop(&VekoControl::SetIcompOffset, &VekoStateRec::IcompOffset,
                             S().MuxAdc, 0.04, 5e-4, offset, r);
  VekoControl::SetClampActive(active);
  VekoControl::SetClampMode(voltageClamp);
  VekoControl::SetMuxChannel(mux);
  return ok;
}

bool ZeroVpelOffset(char* msg, int32_t high) {
  double v = 0, r = 0;
  const bool ok = VpelOffset(v, r);
  // A failed run also clears the mark of an earlier successful one.
  S().VpelZeroed = ok ? 1 : 0;
  if (!ok) FailureText(msg, high, "VpelOffset failed: ", r, 3);
  return ok;
}

bool ZeroVcelOffset(char* msg, int32_t high) {
  double v = 0, r = 0;
  const bool ok = VcelOffset(v, r);
  S().VcelZeroed = ok ? 1 : 0;
  if (!ok) FailureText(msg, high, "VcelOffset failed: ", r, 3);
  return ok;
}

bool ZeroVcompOffset(char* msg, int32_t high) {
  double v = 0, r = 0;
  const bool ok = VcompOffset(v, r);
  S().VcompZeroed = ok ? 1 : 0;
  if (!ok) FailureText(msg, high, "VcompOffset failed: ", r, 3);
  return ok;
}

bool ZeroIcelOffset(char* msg, int32_t high) {
  S().IcelZeroed = 0;
  double v = 0;
  const bool ok = IcelOffset(v);
  if (ok) S().IcelZeroed = 1;
  else FailureText(msg, high, "IcelOffset failed: ", v, 2);
  return ok;
}

bool ZeroIcompOffset(char* msg, int32_t high) {
  S().IcompZeroed = 0;
  double v = 0;
  const bool ok = IcompOffset(v);
  if (ok) S().IcompZeroed = 1;
  else FailureText(msg, high, "IcompOffset failed: ", v, 2);
  return ok;
}

namespace {
// Reads first and corrects afterwards, so an offset already within tolerance is not set again.
// There is no result: after 26 corrections the last value simply stays. v is carried on here, not
// read back from the state as in OffsetLoop.
void ZeroControllerOffset(double start, int32_t channel, double tolerance,
                          bool (*set)(double)) {
  const int32_t mux = S().Mux;
  double v = start;
  VekoControl::SetMuxChannel(channel);
  for (int32_t n = 0; n < kLastSetting - 1; ++n) {
    const double r = MeanVolts(S().MuxAdc, 0.04);
    if (std::fabs(r) < tolerance) break;
    v += r;
    set(v);
  }
  VekoControl::SetMuxChannel(mux);
}
}  // namespace

void ZeroPIClampCtrlOffset() {
  ZeroControllerOffset(S().PIClampCtrlOffset, 6, 1.5e-4, &VekoControl::SetClampCtrlOffset);
}
void ZeroPICompCtrlOffset() {
  ZeroControllerOffset(S().PICompCtrlOffset, 13, 5e-4, &VekoControl::SetCompCtrlOffset);
}

bool StimAndSampleGeometry(int32_t cycles, double fraction, StimGeometry& g, char* msg,
                           int32_t high) {
  g = StimGeometry{};
  // The negated form refuses a NaN fraction too.
  if (!(fraction >= 0.01 && fraction <= 1.0)) {
    SetMsg(msg, high, "Parameter error: fraction must be >= 0.01 and <= 1.0");
    return false;
  }
  // A cycle count from an edited settings file reaches here unchecked: below 1 the division
  // by cycles + 2 fails or the wave has no periods at all.
  if (cycles < 1) {
    SetMsg(msg, high, "Parameter error: cycle count must be >= 1");
    return false;
  }
  // Two extra periods hold the lead-in and the end of the wave. The double division makes both
  // halves equally long: 9 cycles give 1200 / 11 = 109, a half of 54 and 11 * 108 = 1188 points.
  // The total cannot exceed 1200 and so fits the 1201-sample buffers.
  g.half = (1200 / (cycles + 2)) / 2;
  g.points = (cycles + 2) * 2 * g.half;
  g.average = int32_t(std::trunc(g.half * fraction));
  // At a fraction of 0.5, 73 cycles just pass with a half of 8 and 4 points to average; 74 cycles
  // give a half of 7 and 3 points and are refused.
  if (g.average < 4) {
    SetMsg(msg, high, "Parameter error: less than 4 points to average");
    return false;
  }
  return true;
}

// Adds the periods up sample by sample, then compares the settled end of the first half with that
// of the second. The result is first minus second, in volts, and 0 when the averaging fails.
double BlockStepResponse(int32_t ad, const int16_t* samples, int32_t high, int32_t half,
                         int32_t cycles, int32_t average) {
  std::vector<int32_t> sums(size_t(2 * half), 0);
  std::vector<int16_t> averages(size_t(2 * half), 0);
  // The blocks after the leading period: the wave starts with a half at +a/2.
  if (!ADMeasure::AverageBlocks(half, cycles, samples, high, sums.data(), 2 * half - 1,
                                averages.data()))
    return 0;
  double first = 0, second = 0;
  // Only the late part of each half counts, and its very last sample is left out. With half 50 and
  // average 25 the windows are samples 24 to 48 and 74 to 98.
  for (int32_t k = half - average - 1; k <= half - 2; ++k) first += sums[size_t(k)];
  for (int32_t k = 2 * half - average - 1; k <= 2 * half - 2; ++k) second += sums[size_t(k)];
  // Each sum holds one sample per cycle, so the total is divided by the samples in the window
  // times the cycles.
  const double step = (first - second) / (double(average) * cycles);
  const double volts = Boards::AdcToVolts(step, ad);
  // A step is a difference of two levels: the multiplexer's offset drops out, its gain not.
  return ad == S().MuxAdc ? volts / MuxGain() : volts;
}

// Plays one square wave on da while sampling both AD inputs, so the two responses belong to the
// same stimulus and can be set against each other. Both are 0 after a failure.
bool StimAndSample(int32_t da, int32_t ad1, int32_t ad2, double amplitude, double base,
                   double cycleLength, int32_t cycles, double fraction, double& response1,
                   double& response2, char* msg, int32_t high) {
  response1 = response2 = 0;
  StimGeometry g;
  if (!StimAndSampleGeometry(cycles, fraction, g, msg, high)) return false;
  // A cycle is two halves: 10 ms with a half of 50 samples asks for 100 µs, which is then rounded
  // to an interval for the board.
  double interval = Boards::RoundSampleInterval(cycleLength / (2 * g.half));
  double a = amplitude * S().HoldScale;
  double b = base * S().HoldScale;
  const int16_t code = Boards::VoltsToDac(da, a);
  const int16_t baseCode = Boards::VoltsToDac(da, b);
  std::vector<int16_t> stimulus(size_t(kBufferHigh + 1), 0);
  int32_t k = 0;
  auto put = [&](int32_t n, int32_t value) {
    for (int32_t i = 0; i < n && k <= kBufferHigh; ++i)
      stimulus[size_t(k++)] = int16_t(std::clamp(value + baseCode, -32768, 32767));
  };
  // The wave is one half at +a/2, then cycles + 1 pairs of -a and +a, then one half at -a/2. That
  // makes 2 * (cycles + 2) halves, exactly g.points: 24 halves of 50 samples for 10 cycles.
  put(g.half, code / 2);
  for (int32_t c = 0; c < cycles + 1; ++c) {
    put(g.half, -code);
    put(g.half, code);
  }
  put(g.half, -code / 2);
  std::vector<int16_t> r1(size_t(kBufferHigh + 1), 0), r2(size_t(kBufferHigh + 1), 0);
  VekoControl::FlushCommands();
  const int16_t daList[1] = {int16_t(da)};
  const int16_t adList[2] = {int16_t(ad1), int16_t(ad2)};
  int16_t* daBuffers[1] = {stimulus.data()};
  int16_t* adBuffers[2] = {r1.data(), r2.data()};
  // The stimulus is played: without the output flag the run would only sample.
  if (!Boards::Acquire(1, 2, g.points, g.points, Boards::kOutputDa, daList, adList, interval,
                       daBuffers, adBuffers)) {
    SetMsg(msg, high, "StimAndSample failed");
    return false;
  }
  // The first period (the +a/2 and -a halves) settles; the blocks of +a then -a follow it,
  // and the block averaging starts one block in.
  response1 = BlockStepResponse(ad1, r1.data(), kBufferHigh, g.half, cycles, g.average);
  response2 = BlockStepResponse(ad2, r2.data(), kBufferHigh, g.half, cycles, g.average);
  return true;
}

// The voltage must be large enough to measure and stay clear of the converter's limit: from 0.1 V
// to 9 V if the AD maximum is 10 V. The resistance limits themselves are excluded, and a NaN or
// infinity from the division fails at once.
bool Plausible(double v, double r, double lower, double upper) {
  return std::isfinite(v) && std::isfinite(r) && v <= 0.9 * Boards::AdcMaxVolts() && v >= 0.1 &&
         r > lower && r < upper;
}

void Rpel() {
  VekoStateRec& s = S();
  // Cleared before the measurement, so the old value does not count as valid if this one is
  // implausible.
  s.RpelValid = 0;
  const int32_t testStim = s.TestStim;
  const int32_t mux = s.Mux;
  VekoBoard::SetIC56Bit1(true);
  VekoControl::SetMuxChannel(1);
  VekoControl::SetTestStim(2);
  VekoControl::FlushCommands();
  // A triangle on the test DA drives a constant current C dV/dt through the 12 pF probe
  // capacitor into the electrode, of either sign by half period: the settled V-mon levels
  // over the last fifth of each half give the electrode's drop.
  constexpr int32_t kHalf = 50;
  const double amplitude = 1.0, dt = 3e-5;
  const double v = ADMeasure::MeanAndSlope(s.TestDac, s.VmonAdc, amplitude, dt, 0.8, 1.0);
  // The triangle covers twice its amplitude in each half period: 2 V in 50 * 30 µs is about 1333
  // V/s, which drives 16 nA through the 12 pF. At a VmonScale of 1, a v of 0.16 V then means 10
  // megohms.
  const double slope = 2 * amplitude / (kHalf * dt);
  const double r = v * s.VmonScale / slope / 1.2e-11;
  const VekoControl::MeasureSettings& m = VekoControl::Measure();
  if (Plausible(v, r, m.RpelMin, m.RpelMax)) {
    s.Rpel = r;
    s.RpelValid = 1;
  } else {
    // NaN marks a measurement that was made but gave no plausible value. Rcel and Rcomp use 0 for
    // one that could not be made.
    s.Rpel = kNaN;
  }
  VekoBoard::SetIC56Bit1(false);
  VekoControl::SetTestStim(testStim);
  VekoControl::SetMuxChannel(mux);
}

namespace {
// The settings of an edited settings file are not checked when read: a cycle count below 1
// divides by zero or plays no periods, a step current or cycle length outside what the
// dialog allows drives the cell beyond its measuring range. Refused here with the setting's
// name.
bool MeasureSettingsInRange(const char* name, double step, double cycle, int32_t cycles) {
  char line[128];
  // The negated range tests also refuse NaN. Only the first setting found out of range is
  // reported.
  if (!(cycles >= 1 && cycles <= 100)) {
    std::snprintf(line, sizeof line, "Ampl_%sCycleCount %d out of range 1 ... 100: not measured.",
                  name, int(cycles));
  } else if (!(step >= 0 && step <= 1e-5)) {
    std::snprintf(line, sizeof line,
                  "Ampl_%sStepCurrent %g out of range 0 ... 1e-05 A: not measured.", name, step);
  } else if (!(cycle >= 1e-3 && cycle <= 0.1)) {
    std::snprintf(line, sizeof line,
                  "Ampl_%sCycleLength %g out of range 0.001 ... 0.1 s: not measured.", name, cycle);
  } else {
    return true;
  }
  ErrorLine(line);
  return false;
}
}  // namespace

// Applies a current step from the stimulus DA and derives the resistance from the voltage and
// current responses of the same run. It needs Tune mode, because it takes over the clamp
// controller, the source, the filter and the multiplexer.
void Rcel() {
  VekoStateRec& s = S();
  if (!s.TuneMode) {
    ErrorLine("VekoMeasure.Rcel: not in \"save mode\"!");
    return;
  }
  const VekoControl::MeasureSettings& m = VekoControl::Measure();
  const double gain = s.ClampCtrlGain, tau = s.ClampCtrlTau;
  const int32_t source = s.VcSource, filter = s.StimFilter, mux = s.Mux;
  s.RcelValid = 0;
  // Checked before the first switch is changed, so this early return has nothing to restore.
  if (!MeasureSettingsInRange("Rcel", m.RcelStep, m.RcelCycle, m.RcelCycles)) {
    s.Rcel = 0;
    return;
  }
  VekoControl::SetStimFilter(0);
  VekoControl::SetMuxChannel(2);
  VekoControl::SetClampCtrlTau(1e-4);
  VekoControl::SetClampCtrlGain(C().MinClampCtrlGain);
  VekoControl::EnableVcel();
  VekoControl::SetVcSource(0);
  double v = 0, i = 0;
  char msg[80] = {};
  // The step is a current; times the sense resistance it becomes the voltage for the DA.
  if (StimAndSample(s.StimDac, s.VcelAdc, s.MuxAdc, C().SenseResistance * m.RcelStep, 0,
                    m.RcelCycle, m.RcelCycles, 0.5, v, i, msg, int32_t(sizeof msg) - 1)) {
    // A probe gain of zero, as in a record without calibration, is replaced by 1 to keep the
    // division below possible.
    const double probe = VekoScale::Scale().IcelProbeGain != 0 ? VekoScale::Scale().IcelProbeGain : 1;
    const double ip = i / probe;
    // Current over voltage gives the conductance of the cell and the shunt in parallel, and the
    // shunt's share is taken off. With v 2 V, ip 1 V, RcelFactor 10, SenseResistance 100k and
    // RcelShunt 500k it is 1.2 / 100k - 1 / 500k = 1e-5, so 100 kilohms.
    const double r =
        1 / ((ip + v / C().RcelFactor) / (C().SenseResistance * (v - ip)) - 1 / C().RcelShunt);
    if (Plausible(v, r, m.RcelMin, m.RcelMax)) {
      s.Rcel = r;
      s.RcelValid = 1;
    } else {
      s.Rcel = kNaN;
    }
  } else {
    s.Rcel = 0;
    char line[128];
    std::snprintf(line, sizeof line, "VekoPanel.MeasureRcel: %s", msg);
    NotebookLine(line);
  }
  VekoControl::SetVcSource(source);
  VekoControl::SetStimFilter(filter);
  VekoControl::SetMuxChannel(mux);
  VekoControl::SetClampCtrlTau(0.01);
  VekoControl::SetClampCtrlGain(C().MinClampCtrlGain);
  // Written straight into the record, not through the setters, which were last given a tau of 0.01
  // and the minimum gain. The record thus keeps the values from before the measurement.
  s.ClampCtrlGain = gain;
  s.ClampCtrlTau = tau;
}

// The counterpart of Rcel for the second electrode pair: the step comes from the test DA through
// the comp controller, and the voltage is read with source 1.
void Rcomp() {
  VekoStateRec& s = S();
  if (!s.TuneMode) {
    ErrorLine("VekoMeasure.Rcomp: not in \"save mode\"!");
    return;
  }
  const VekoControl::MeasureSettings& m = VekoControl::Measure();
  const double gain = s.ClampCtrlGain, tau = s.ClampCtrlTau;
  const double compGain = s.CompCtrlGain, compTau = s.CompCtrlTau;
  const int32_t compMode = s.CompCtrlMode, compSource = s.CompSource;
  const int32_t source = s.VcSource, filter = s.StimFilter, mux = s.Mux, testStim = s.TestStim;
  s.RcompValid = 0;
  if (!MeasureSettingsInRange("Rcomp", m.RcompStep, m.RcompCycle, m.RcompCycles)) {
    s.Rcomp = 0;
    return;
  }
  VekoControl::SetStimFilter(1);
  VekoControl::SetMuxChannel(10);
  VekoControl::SetClampCtrlTau(1e-4);
  VekoControl::SetClampCtrlGain(C().MinClampCtrlGain);
  // The test stimulus stays at 4 while the comp controller is set up and goes to 2 only
  // afterwards, so the test DA does not act on a half-configured controller.
  VekoControl::SetTestStim(4);
  VekoControl::SetCompSource(0);
  VekoControl::SetCompScale(1);
  VekoControl::SetCompCtrlMode(2);
  VekoControl::SetCompCtrlGain(C().MinCompCtrlGain);
  VekoControl::SetCompCtrlTau(1e-4);
  VekoControl::SetTestStim(2);
  VekoControl::EnableVcomp();
  VekoControl::SetVcSource(1);
  double v = 0, i = 0;
  char msg[80] = {};
  if (StimAndSample(s.TestDac, s.VcelAdc, s.MuxAdc, C().CompResistance * m.RcompStep, 0,
                    m.RcompCycle, m.RcompCycles, 0.5, v, i, msg, int32_t(sizeof msg) - 1)) {
    // The same calculation as in Rcel, with a fixed factor of 15 and a fixed shunt of 150 kilohms,
    // and with the current response used without a probe gain.
    const double r = 1 / ((i + v / 15) / (C().CompResistance * (v - i)) - 1 / 150000.0);
    if (Plausible(v, r, m.RcompMin, m.RcompMax)) {
      s.Rcomp = r;
      s.RcompValid = 1;
    } else {
      s.Rcomp = kNaN;
    }
  } else {
    s.Rcomp = 0;
    char line[128];
    std::snprintf(line, sizeof line, "VekoPanel.MeasureRcomp: %s", msg);
    NotebookLine(line);
  }
  VekoControl::SetStimFilter(filter);
  VekoControl::SetMuxChannel(mux);
  VekoControl::SetClampCtrlTau(0.01);
  VekoControl::SetClampCtrlGain(C().MinClampCtrlGain);
  VekoControl::SetCompCtrlMode(compMode);
  // The comp controller gets its earlier gain and tau back through the setters, unlike the clamp
  // controller, for which only the record is restored at the end.
  VekoControl::SetCompCtrlGain(compGain);
  VekoControl::SetCompCtrlTau(compTau);
  VekoControl::SetVcSource(source);
  VekoControl::SetCompSource(compSource);
  VekoControl::SetTestStim(testStim);
  s.ClampCtrlGain = gain;
  s.ClampCtrlTau = tau;
}

// Compares the gain at a 0.1 V amplitude with that at 0.01 V; a ratio of 1 means the gain does not
// depend on the amplitude. It starts from the rest state, and the switches set here stay set on
// return.
void AmplitudeRatio(double& ratio) {
  VekoStateRec& s = S();
  VekoSelfTest::RestState();
  VekoControl::SetTestStim(2);
  VekoBoard::SetClampCtrlModeSwitch(2);
  VekoBoard::SetClampCtrlGainPot(255);
  VekoBoard::SetClampCtrlOffsetDac(2048);
  VekoBoard::SetIC56Bit3(true);
  VekoBoard::SetIC46Bit1Inv(true);
  Boards::SetDacVolts(s.TestDac, 0);
  VekoBoard::SetClampSwitch(true);
  VekoClock::FlushAndWait(5);
  VekoBoard::EnableVcel();
  ratio = VekoSelfTest::SquareWaveGain(s.TestDac, s.VcelAdc, 0.1, 1e-4) /
          VekoSelfTest::SquareWaveGain(s.TestDac, s.VcelAdc, 0.01, 1e-4);
}

// Routes the test DA to the multiplexer and compares the wave read with the wave played. The
// multiplexer's own gain is removed with the self-test's transfer result, not with the scale
// record.
double TestDacGain() {
  VekoStateRec& s = S();
  Boards::SetDacVolts(s.TestDac, 0);
  const int32_t testStim = s.TestStim, mux = s.Mux;
  VekoControl::SetTestStim(2);
  VekoControl::SetMuxChannel(15);
  const double gain = VekoSelfTest::SquareWaveGain(s.TestDac, s.MuxAdc, 8.0, 1e-4);
  VekoControl::SetTestStim(testStim);
  VekoControl::SetMuxChannel(mux);
  return gain;
}

double TestDacOffset() {
  VekoStateRec& s = S();
  const int32_t testStim = s.TestStim, mux = s.Mux;
  VekoControl::SetTestStim(2);
  VekoControl::SetMuxChannel(15);
  Boards::SetDacVolts(s.TestDac, 0);
  const double c = MeanVolts(s.MuxAdc, 0.04);
  VekoControl::SetTestStim(4);
  const double d = MeanVolts(s.MuxAdc, 0.04);
  VekoControl::SetTestStim(testStim);
  VekoControl::SetMuxChannel(mux);
  // The second reading holds what remains with the test stimulus at 4, so the difference is the
  // DA's own share: 0.012 V minus 0.009 V leaves 0.003 V. An error in the multiplexer's offset
  // drops out as well.
  return c - d;
}

bool GainAndOffsets(int32_t index, double& gain, double& muxOffset, double& currentOffset,
                    int32_t mode) {
  VekoStateRec& s = S();
  gain = muxOffset = currentOffset = 0;
  if (index < 0 || index > VekoControl::kMaxGainIndex) return false;
  const int32_t testStim = s.TestStim, mux = s.Mux, ic616 = s.IC616Mode;
  VekoControl::SetMuxChannel(9);
  VekoControl::SetIC616Mode(4);
  uint16_t code = 0;
  double g = 0;
  VekoControl::GainTableEntry(index, code, g);
  // The pot code alone does not fix the gain: table entries above 2 also need the range bit.
  VekoBoard::SetGainRangeBit(index > 2);
  VekoBoard::SetGainPot(code);
  VekoControl::SetTestStim(2);
  Boards::SetDacVolts(s.TestDac, 0);
  // The amplitude falls as the table gain rises, so amplitude times gain is the same for each
  // entry and high gains are not overdriven.
  gain = VekoSelfTest::SquareWaveGain(s.TestDac, s.MuxAdc, 3 * C().SenseResistance / g, 1e-4);
  // The mode chooses the zero for the offsets: 0 reads them with the test stimulus at 4, 1 with
  // the test DA connected and set to 0 V.
  if (mode == 0) {
    VekoControl::SetTestStim(4);
  } else if (mode == 1) {
    VekoControl::SetTestStim(2);
    Boards::SetDacVolts(s.TestDac, 0);
  } else {
    return false;
  }
  muxOffset = MeanVolts(s.MuxAdc, 0.1);
  currentOffset = MeanVolts(s.ImonAdc, 0.1);
  VekoControl::SetTestStim(testStim);
  VekoControl::SetMuxChannel(mux);
  VekoControl::SetIC616Mode(ic616);
  return true;
}

bool FilterGainAndOffset(int32_t code, double& gain, double& offset) {
  VekoStateRec& s = S();
  gain = offset = 0;
  double g = 0, m = 0, c = 0;
  // The unfiltered gain g and offset m at table entry 3 are the reference for the filter's values;
  // g is a divisor below and must not be zero.
  if (!GainAndOffsets(3, g, m, c, 0) || g == 0) return false;
  VekoControl::SetIC616Mode(2);
  VekoControl::SetCurrentFilterCode(code);
  const double f = VekoControl::FilterFrequency(code);
  // GainAndOffsets has put multiplexer and test stimulus back to their earlier settings, so both
  // are selected again.
  VekoControl::SetMuxChannel(9);
  VekoControl::SetTestStim(2);
  // 0.35 / f is the rise time of a low-pass with corner frequency f, and twenty of them let the
  // output settle: 70 ms at 100 Hz.
  const double t = 20 * 0.35 / f;
  Boards::SetDacVolts(s.TestDac, 0.6);
  VekoClock::FlushAndWait(t);
  const double d = MeanVolts(s.MuxAdc, 0.1);
  Boards::SetDacVolts(s.TestDac, -0.6);
  VekoClock::FlushAndWait(t);
  const double e = MeanVolts(s.MuxAdc, 0.1);
  // The two levels are 1.2 V apart and their difference is free of offset. With g = 2, readings of
  // 1.2 V and -1.2 V give a filter gain of 1.
  gain = (d - e) / (1.2 * g);
  VekoControl::SetTestStim(4);
  VekoClock::FlushAndWait(t);
  const double z = MeanVolts(s.MuxAdc, 0.1);
  // m was read in mode 0, also with the test stimulus at 4, so the difference is what the filter
  // adds; dividing by g refers it to the input.
  offset = (z - m) / g;
  return true;
}

}  // namespace VekoMeasure

namespace VekoSelfTest {
namespace {
// The transfer of the last mux-transfer measurement; a record without one (gain 0 after
// ClearResults) corrects nothing rather than divide by it.
double Gain() {
  const double g = Results().MuxTransfer.Gain.value;
  return g != 0 && std::isfinite(g) ? g : 1.0;
}
}  // namespace

// Takes effect at once: the later multiplexer readings in this namespace are corrected with these
// two values.
void SetMuxTransfer(double gain, double offset) {
  Results().MuxTransfer.Gain.value = gain;
  Results().MuxTransfer.Offset.value = offset;
}
double CorrectMux(double x) { return (x - Results().MuxTransfer.Offset.value) / Gain(); }
// A gain is a ratio of differences, so the multiplexer's offset plays no part in it.
double CorrectMuxGain(double x) { return x / Gain(); }

// The multiplexer correction already happens in MeanAndNoise; applying it here again would count
// it twice.
double MeanVolts(int32_t channel, double duration) {
  double mean = 0, noise = 0;
  MeanAndNoise(channel, duration / 500, 500, mean, noise);
  return mean;
}

void MeanAndNoise(int32_t channel, double dt, int32_t n, double& mean, double& noise) {
  mean = noise = 0;
  n = std::min(n, 1202);
  if (n <= 2) return;
  VekoControl::FlushCommands();
  std::vector<int16_t> samples(size_t(n), 0);
  double interval = dt;
  if (!Boards::SampleAdc(channel, interval, samples.data(), n - 1, n)) return;
  ADMeasure::MeanAndNoise(samples.data() + 1, n - 1, mean, noise);
  const double perUnit = Boards::AdcToVolts(1.0, channel);
  mean *= perUnit;
  noise *= std::fabs(perUnit);
  // The transfer's offset is in volts, so the correction has to follow the conversion from AD
  // units.
  if (channel == VekoControl::State().MuxAdc) mean = CorrectMux(mean);
}

double SquareWaveGain(int32_t da, int32_t ad, double amplitude, double dt) {
  // Switch settings still waiting must reach the amplifier before the wave starts, or it would be
  // measured through the old signal path.
  VekoControl::FlushCommands();
  const double gain = ADMeasure::SquareWaveGain(da, ad, amplitude, dt);
  return ad == VekoControl::State().MuxAdc ? CorrectMuxGain(gain) : gain;
}

}  // namespace VekoSelfTest
