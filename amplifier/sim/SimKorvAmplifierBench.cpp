// The service bench of the simulated KORV 4-family amplifier: the multiplexer paths, the test
// DAC's paths, the test integrator, the probe offset DAC, the high-frequency response, the
// cables and the records of runs and latched words.
#include <algorithm>
#include <cmath>

#include "amplifier/sim/SimKorvAmplifier.h"
#include "base/DateTime.h"

namespace {

constexpr double kBenchPi = 3.14159265358979323846;
constexpr double kShieldR = 1e15;  // the open shield: no current flows

double OnePole(double& y, double x, double f, double dt) {
  if (f <= 0) return y = x;
  y += (x - y) * (1 - std::exp(-2 * kBenchPi * f * dt));
  return y;
}

}  // namespace

void SimKorvAmplifier::setServiceBench(const ServiceBench& bench) {
  m_bench = bench;
  m_benchOn = true;
  m_noise.seed(bench.seed);
  m_headNoise.seed(bench.seed);
  m_headRun = -1;
  m_integrator = bench.integratorStart;
  m_lastRunEnd = DateTime::Now();
  std::fill(std::begin(m_pathState), std::end(m_pathState), 0.0);
  m_hfFast = m_hfSlow = 0;
  m_fastFeedback = m_slowFeedback = CompensationLag{};
  m_refTrimRuns.clear();
  m_filter1 = m_stimFilter = m_f2Sections[0] = m_f2Sections[1] = m_autoZeroLoop = m_cfast2Lag = Stage{};
  m_filter1Read = m_f2Pol1 = m_f2Out = m_lastMux = 0;
  m_clipLatch = m_clipNow = 0;
}

void SimKorvAmplifier::clearServiceBench() { m_benchOn = false; }

SimKorvAmplifier::Cell SimKorvAmplifier::ModelCircuit(int32_t position) {
  Cell c;
  switch (position) {
    case 0: c.pipetteR = 10e6; break;
    case 1: c.pipetteR = 0.5e9; break;
    default: c.pipetteR = kShieldR; break;
  }
  return c;
}

double SimKorvAmplifier::bowed(double bow, int32_t dac) const {
  if (!m_benchOn || bow == 0) return 1.0;
  const double u = std::clamp(dac / 4095.0, 0.0, 1.0);
  return 1 + bow * 4 * u * (1 - u);
}

double SimKorvAmplifier::adOffset(int32_t channel) const {
  for (const auto& [ad, volts] : m_bench.adOffsets)
    if (ad == channel) return volts;
  return 0;
}

bool SimKorvAmplifier::unplugged(const std::vector<int32_t>& list, int32_t channel) const {
  return std::find(list.begin(), list.end(), channel) != list.end();
}

double SimKorvAmplifier::daVolts(const SimBoardDriver& board, int32_t channel, int32_t k) const {
  if (m_benchOn && unplugged(m_bench.unpluggedDa, channel)) return 0;
  return board.daSample(channel, k) / board.daUnitsPerVolt();
}

double SimKorvAmplifier::extStimCcVolts(const SimBoardDriver& board, int32_t k) const {
  const int32_t cc = m_cables.extStimCC;
  if (cc < 0 || (m_benchOn && unplugged(m_bench.unpluggedDa, cc))) return 0;
  return board.daSample(cc, k) / board.daUnitsPerVolt();
}

double SimKorvAmplifier::extStimVcVolts(const SimBoardDriver& board, int32_t k) const {
  const int32_t vc = m_cables.extStimVC;
  const uint16_t* r = registers(m_active);
  if (vc < 0 || vc == m_channels.stimDa || !(r[32] & 2)) return 0;
  if (m_benchOn && unplugged(m_bench.unpluggedDa, vc)) return 0;
  return board.daSample(vc, k) / board.daUnitsPerVolt() * extStimScale(r);
}

double SimKorvAmplifier::extStimScale(const uint16_t* r) const {
  // The first DAC sets the signed gain, the second divides it: (DAC 4 - zero) / (slope x
  // DAC 5), the inverse of the control model's external stimulus scale.
  return (r[4] - m_cal.stimScaleZero) / (m_cal.stimScaleSlope * std::max<double>(r[5], 1));
}

int32_t SimKorvAmplifier::testPath(int32_t board) const {
  const uint16_t* r = registers(board);
  if (r[39] & 4) return kTestInt;  // the integrator's input switch
  if (r[32] & 1) return kStimIn;
  if (r[27] & 8) return kOutAmp;
  if (r[26] & 2) return kProbeOut;
  return kTestOff;
}

double SimKorvAmplifier::probeNullingCode() const {
  const double step = gainStepFactor(0);
  const double perCount = m_bench.probeVoltsPerCount * step * m_bench.mux[kImon].gain;
  if (perCount == 0) return m_bench.probeNull;
  // The search nulls the current monitor against the GND code's reading.
  return m_bench.probeNull + (m_bench.mux[kGnd].offset - m_bench.mux[kImon].offset) / perCount;
}

void SimKorvAmplifier::benchRunStarted(const SimBoardDriver& board, int32_t samples,
                                       double interval, int32_t mux) {
  // Between runs the integrator leaks on as the program clock runs.
  const double idle = DateTime::Now() - m_lastRunEnd;
  if (m_bench.integratorTau > 0 && idle > 0)
    m_integrator *= std::exp(-idle / m_bench.integratorTau);
  ++m_benchRun;
  m_benchGap = std::max(idle, kRunTurnaround);
  Run run;
  run.samples = samples;
  run.interval = interval;
  run.daChannels = board.lastDaList();
  run.adChannels = board.lastAdList();
  run.mux = mux;
  run.testPath = testPath(m_active);
  run.board = m_active;
  run.probe = selectorPosition(m_active);
  chirpRunStarted(board, interval);
  for (int32_t k = 0; k < samples; ++k)
    run.stimPeak = std::max(run.stimPeak, std::fabs(daVolts(board, m_channels.stimDa, k)));
  m_runs.push_back(std::move(run));
  probeInputRunStarted(board);
}

double SimKorvAmplifier::benchPath(int32_t code, double x, double dt, double& state) {
  const Path& p = m_bench.mux[code & 15];
  if (p.deadZone > 0) x = std::fabs(x) <= p.deadZone ? 0 : x - std::copysign(p.deadZone, x);
  double y = x * p.gain + p.offset;
  if (p.noise > 0) y += p.noise * std::normal_distribution<double>(0, 1)(m_noise);
  return OnePole(state, y, p.bandwidth, dt);
}

double SimKorvAmplifier::hfProbe(double x, double dt) {
  const HfResponse& h = m_bench.hf;
  const uint16_t* r = registers(m_active);
  const int32_t dac[6] = {r[0], r[1], r[2], r[3], r[18], r[19]};
  double fast = 0, slow = 0;
  for (int32_t i = 0; i < 6; ++i) {
    const double a = h.sensitivity[i] * (dac[i] - h.right[i]);
    if (i < 2 || i == 4) fast += a;
    else if (i < 4) slow += a;
  }
  const double trim = 1 + h.trimSensitivity * (dac[5] - h.right[5]);
  // Each exponential is the input minus its low pass: a step leaves amplitude x e^(-t/tau).
  m_hfFast += (x - m_hfFast) * (1 - std::exp(-dt / h.fastTau));
  m_hfSlow += (x - m_hfSlow) * (1 - std::exp(-dt / h.slowTau));
  return x * trim + fast * (x - m_hfFast) + slow * (x - m_hfSlow);
}

double SimKorvAmplifier::benchSample(const SimBoardDriver& board, int32_t k, double dt,
                                     double command, double& imon, double vmon,
                                     int32_t muxBoard) {
  const int32_t b = muxBoard < 0 ? 0 : muxBoard;
  const uint16_t* r = registers(b);
  const int32_t path = testPath(b);
  const double test = daVolts(board, m_channels.testDa, k);
  const double step = gainStepFactor(b);

  const double rate = m_bench.integratorRate[(r[42] & 8) ? 1 : 0];
  // In the test mode, which alone selects a test capacitor, the cable into the current-clamp
  // stimulus input drives the integrator through it.
  const bool cableIn = clampMode(b) != 2 && (r[42] & 12) && m_cables.extStimCC >= 0;
  const double cable = cableIn ? extStimCcVolts(board, k) : 0.0;
  const bool integrating = path == kTestInt || cableIn;
  const double input = (path == kTestInt ? test : 0.0) + cable;
  // The auto-zero loop holds the integrator whether or not anything drives it.
  if (!autoZeroSample(input, rate, dt)) {
    if (integrating) m_integrator += rate * input * dt;
    if (m_bench.integratorTau > 0) m_integrator *= std::exp(-dt / m_bench.integratorTau);
  }
  if (path == kTestInt && (m_bench.hfPlant.on || m_calOn)) imon += hfPlantSample(test, b, dt);
  m_integrator = std::clamp(m_integrator, -m_bench.integratorLimit, m_bench.integratorLimit);

  // The probe output, then the output gain stage.
  double probe = (double(r[17]) - m_bench.probeNull) * m_bench.probeVoltsPerCount;
  if (path == kProbeOut) {
    const double x = test * m_bench.probeOutGain;
    probe += m_bench.hfModel ? hfProbe(x, dt) : feedbackCompensation(x, dt, r);
  }
  // On the OutAmp path the output amplifier takes the test DAC in place of the probe, through
  // the output gain like the probe's signal.
  double probePath = (path == kOutAmp ? test * m_bench.outAmpGain : probe) * step;
  if (m_bench.filters.on) probePath = filter1Sample(probePath, dt);
  imon += probePath;
  if (clampMode(b) == 2)
    imon += (double(r[15]) - m_bench.ccOffsetNull) * m_bench.ccOffsetVoltsPerCount;
  imon += ccBenchImon(k, dt, command, b);
  const int32_t range = gainRange(b);
  if (range >= 0 && m_bench.headStage.on) {
    const double noise = headStageVolts(b, gain(b) / step, dt) * step;
    if (path != kOutAmp) imon += noise;
  } else if (range >= 0 && m_bench.imonNoise[range] > 0) {
    // The probe's noise is there on every path; only the OutAmp path leaves it out.
    const double noise = m_bench.imonNoise[range] * step * std::normal_distribution<double>(0, 1)(m_noise);
    if (path != kOutAmp) imon += noise;
  }
  imon += probeInputImon(board, k, muxBoard, dt);
  if (m_bench.clipLevel > 0 && b < 16) {
    const uint16_t line = uint16_t(1u << b);
    const bool clips = std::fabs(imon) > m_bench.clipLevel;
    m_clipNow = uint16_t(clips ? m_clipNow | line : m_clipNow & ~line);
    if (clips) m_clipLatch = uint16_t(m_clipLatch | line);
  }

  if (filter2Modelled()) filter2Section1(imon, vmon, dt);
  const int32_t code = r[41] & 0xF;
  double signal = 0;
  switch (code) {
    case 1: return m_csEeprom ? 5.0 : 0.0;  // the EEPROM detection level
    case kVref: signal = m_bench.vref + probeInputVref(board, k); break;
    case 6: signal = probeOutput(board, k, muxBoard); break;  // the probe output
    case kPf10:
    case kPf1: signal = m_integrator; break;
    case kCSlow: signal = m_node.vc; break;
    case kGnd: signal = 0; break;
    case kFilter1:
      // Filter 1's output, tapped before the output gain stage: the probe output (or the
      // OutAmp path) through Filter 1 alone.
      signal = m_node.y1 + (m_bench.filters.on ? (step != 0 ? probePath / step : 0.0) : probe);
      break;
    // Filter 2's first section inverts; its second inverts back on the IMon2 output.
    case kF2Pol1: signal = filter2Modelled() ? -m_f2Pol1 : m_node.y2; break;
    case kCcAmp: signal = clampMode(b) == 2 ? command / ccScale(b) : 0; break;
    case kVmon:
      signal = daVolts(board, m_boardStimDa[size_t(std::min(b, 3))], k);
      if (m_bench.filters.on) signal = stimFilterSample(signal, dt);
      break;
    // The stimulus buffer carries the command before its 1:10 divider.
    case kStimBuf: signal = clampMode(b) == 2 ? 0 : 10 * command; break;
    case kTestDac: signal = path == kTestOff && !m_bench.testDacTap ? 0 : test; break;
    case kImon: signal = imon; break;
    case kMvpa05:
      signal = vmon / 10.0;
      if (m_bench.filters.on && path == kProbeOut)
        signal += m_bench.filters.mvpaProbeGain * test * m_bench.probeOutGain;
      break;
    default: return 0;
  }
  if (m_calOn) signal += calibrationSignal(board, k, dt, code, path, r);
  signal += ccSwitchStep(board, k, dt, code);
  double out = benchPath(code, signal, dt, m_pathState[code]);
  if (r[39] & 2) out *= m_bench.muxGainSwitch;
  return std::clamp(out, -m_bench.muxLimit, m_bench.muxLimit);
}
