#include "amplifier/sim/SimVeskAmplifier.h"

#include "amplifier/drivers/VekoClock.h"
#include "amplifier/drivers/VekoEEPROM.h"

#include <cstring>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kMonitorMax = 10.2396875;
constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kVmonSignal = 16, kVcelSignal = 17;

int16_t ToCode(double volts, double scale) {
  volts = std::clamp(volts, -kMonitorMax, kMonitorMax);
  return int16_t(std::clamp(std::lround(volts * scale), -32768L, 32767L));
}

double Through(const SimVeskAmplifier::Path& p, double x) { return p.gain * x + p.offset; }

bool IsByteRegister(int32_t a) {
  return a == 4 || a == 5 || (a >= 18 && a <= 27) || a == 32 || a == 33 || a == 38 || a == 39;
}
bool IsDacChip(int32_t a) { return a == 10 || a == 12 || a == 40 || a == 44; }

}  // namespace

SimVeskAmplifier::SimVeskAmplifier() { eraseEeprom(); }

void SimVeskAmplifier::eraseEeprom() {
  std::fill(m_eeprom.memory().begin(), m_eeprom.memory().end(), uint8_t(0xAD));
}

void SimVeskAmplifier::storeBytes(int32_t offset, const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t>& memory = m_eeprom.memory();
  for (size_t i = 0; i < bytes.size() && size_t(offset) + i < memory.size(); ++i)
    memory[size_t(offset) + i] = bytes[i];
}

void SimVeskAmplifier::latch(uint16_t word) {
  m_words.push_back(word);
  if (!m_answering) return;
  const int32_t address = (word >> 8) & 0x3F;
  const int32_t data = word & 0xFF;
  if (address >= kRegisters) return;
  if (IsByteRegister(address)) {
    m_regs[address] = uint16_t(data);
  } else if (IsDacChip(address)) {
    const int32_t reg = address + ((data & 0x40) ? 1 : 0);
    const int32_t part = (data >> 4) & 3;
    if (part < 3) {
      const int32_t shift = 4 * part;
      m_pending[reg] = uint16_t((m_pending[reg] & ~(0xF << shift)) | ((data & 0xF) << shift));
    } else {
      m_regs[reg] = m_pending[reg];
    }
  } else if ((address & 1) == 0) {
    m_regs[address] = uint16_t(data & 0xF);
    m_regs[address + 1] = uint16_t(data >> 4);
  }
  const bool select = (m_regs[6] & 8) == 0;
  if (select != m_selected) {
    m_selected = select;
    m_eeprom.select(select);
  }
}

double SimVeskAmplifier::currentGain() const {
  const double code = std::max<int32_t>(m_regs[18], 1);
  return m_plant.senseResistance * (255.0 / code) * ((m_regs[14] & 8) ? 10.0 : 1.0);
}

double SimVeskAmplifier::currentFilterHz() const {
  const int32_t range = m_regs[16] == 10 ? 1 : 0;
  return m_regs[20] / m_plant.filterCodePerHz[range];
}

double SimVeskAmplifier::stimFilterHz() const {
  if (m_regs[28] & 1) return 0;
  return (m_regs[5] - m_plant.stimFilterCodeAt0) / m_plant.stimFilterCodePerHz;
}

double SimVeskAmplifier::clampGain() const {
  const int32_t nibble = m_regs[30] & 0xF;
  if (nibble == 2 || nibble == 1) return INFINITY;
  return m_plant.clampGainConstant / std::max<int32_t>(m_regs[33], 1);
}

SimVeskAmplifier::Input SimVeskAmplifier::celInput() const {
  return {m_plant.Rcel, m_plant.senseResistance, m_plant.celShunt, m_plant.celFeedFactor};
}

SimVeskAmplifier::Input SimVeskAmplifier::compInput() const {
  return {m_plant.Rcomp, m_plant.compSenseResistance, m_plant.compShunt, m_plant.compFeedFactor};
}

// The input node x of an electrode of resistance R to its far end takes the sense current
// and the fed current output / (feedFactor x senseResistance), and gives the shunt's current
// and the electrode's; the output is x plus the sense resistor's drop.
SimVeskAmplifier::Headstage SimVeskAmplifier::Driven(const Input& in, double sense, double far) {
  const double feed = in.feedFactor > 0 && in.senseResistance > 0
                          ? 1 / (in.feedFactor * in.senseResistance) : 0;
  const double leak = in.shunt > 0 ? 1 / in.shunt : 0;
  Headstage h;
  h.sense = sense;
  const double ownFeed = 1 + feed * in.senseResistance;
  const double denominator = 1 - in.R * (feed - leak);
  // An input whose feed outweighs its shunt and the electrode has no stable point: the
  // headstage runs to its rail.
  h.node = denominator > 1e-9 ? (far + in.R * sense * ownFeed) / denominator
                              : std::copysign(kMonitorMax, sense);
  h.electrode = in.R > 0 ? (h.node - far) / in.R : sense * ownFeed + (feed - leak) * h.node;
  h.output = h.node + sense * in.senseResistance;
  return h;
}

SimVeskAmplifier::Headstage SimVeskAmplifier::Carrying(const Input& in, double electrode,
                                                       double far) {
  const double feed = in.feedFactor > 0 && in.senseResistance > 0
                          ? 1 / (in.feedFactor * in.senseResistance) : 0;
  const double leak = in.shunt > 0 ? 1 / in.shunt : 0;
  Headstage h;
  h.electrode = electrode;
  h.node = far + electrode * in.R;
  h.sense = (electrode - (feed - leak) * h.node) / (1 + feed * in.senseResistance);
  h.output = h.node + h.sense * in.senseResistance;
  return h;
}

SimVeskAmplifier::Headstage SimVeskAmplifier::Output(const Input& in, double output,
                                                     double far) {
  // The node between the sense resistor and the electrode, for an output the controller sets:
  // the sense resistor and the fed current flow in, the shunt and the electrode take it away.
  const double toSense = in.senseResistance > 0 ? 1 / in.senseResistance : 0;
  const double feed = in.feedFactor > 0 && in.senseResistance > 0
                          ? 1 / (in.feedFactor * in.senseResistance) : 0;
  const double leak = in.shunt > 0 ? 1 / in.shunt : 0;
  const double toFar = std::isfinite(in.R) && in.R > 0 ? 1 / in.R : 0;
  Headstage h;
  h.output = output;
  const double conductance = toSense + leak + toFar;
  h.node = conductance > 0 ? (output * (toSense + feed) + far * toFar) / conductance : far;
  h.sense = (output - h.node) * toSense;
  h.electrode = (h.node - far) * toFar;
  return h;
}

// A Butterworth response (section Qs 0.5412 and 1.3066 at the corner), integrated in
// sub-steps short against the corner's period while the input holds over the sample interval.
void SimVeskAmplifier::CurrentFilter::step(double in, double hz, double dt) {
  if (!(hz > 0) || !(dt > 0)) {
    x[0] = x[2] = in;
    x[1] = x[3] = 0;
    return;
  }
  const double w = 2 * kPi * hz;
  const int32_t n = int32_t(std::clamp(std::ceil(w * dt / 0.05), 1.0, 2000.0));
  const double h = dt / n;
  constexpr double kQ1 = 0.5412, kQ2 = 1.3066;
  for (int32_t i = 0; i < n; ++i) {
    x[1] += h * (w * w * (in - x[0]) - w / kQ1 * x[1]);
    x[0] += h * x[1];
    x[3] += h * (w * w * (x[0] - x[2]) - w / kQ2 * x[3]);
    x[2] += h * x[3];
  }
}

double SimVeskAmplifier::stageInput(double test) const {
  return testIn(test) * currentGain() / m_plant.senseResistance;
}

double SimVeskAmplifier::stimInput(double command) const {
  return Through(m_plant.stimFilter, Through(m_plant.stimulus, command));
}

void SimVeskAmplifier::settle(double seconds, double command, double test) {
  const double stimHz = stimFilterHz();
  const double stim = stimInput(command);
  m_stimState = stimHz > 0 ? stim + (m_stimState - stim) * std::exp(-2 * kPi * stimHz * seconds)
                           : stim;
  const double f = (m_regs[14] & 4) ? 0 : currentFilterHz();
  const double stage = stageInput(test);
  if (!(f > 0) || 2 * kPi * f * seconds > 60) {
    m_stageFilter = CurrentFilter{{stage, 0, stage, 0}};
  } else {
    m_stageFilter.step(stage, f, seconds);
  }
  m_stageState = m_stageFilter.out();
}

double SimVeskAmplifier::clampCtrlOffset() const {
  const int32_t nibble = m_regs[30] & 0xF;
  if (nibble == 2 || nibble == 1) return Through(m_plant.clampTauOffset, m_regs[32] / 25600.0);
  return m_plant.clampNull;
}

bool SimVeskAmplifier::pTest() const {
  return clampOn() && (m_regs[30] & 0xF) == 13 && (m_regs[2] & 8);
}

double SimVeskAmplifier::clampController(double test) const {
  const double g = m_plant.clampGainConstant / std::max<int32_t>(m_regs[33], 1);
  return -g * (testIn(test) + dacVolts(13) - m_plant.clampNull);
}

double SimVeskAmplifier::compController(double test) const {
  const double g = m_plant.compGainConstant / std::max<int32_t>(m_regs[39], 1);
  return -g * (testIn(test) + dacVolts(41) - m_plant.compNull);
}

void SimVeskAmplifier::step(double command, double test, double dt) {
  const double tauM = m_plant.Rm * m_plant.Cm;
  const double far = m_plant.bath ? 0 : m_vm;
  m_test = test;
  // The stimulus filter, bypassed by IC13 bit 0. The clamp takes the stimulus with the
  // filter's gain and offset; its corner is seen on the multiplexer only.
  const double stim = stimInput(command);
  const double stimHz = stimFilterHz();
  m_stimState = !(stimHz > 0)
                    ? stim
                    : m_stimState + (stim - m_stimState) * (1 - std::exp(-2 * kPi * stimHz * dt));
  // The clamp controller's offset DAC sums into its input against the controller's own
  // offset while the controller is in the loop (IC56 bit 3).
  const double ctrlError = (m_regs[2] & 8) ? dacVolts(13) - clampCtrlOffset() : 0;
  Input cel = celInput();
  if (m_plant.celOff) cel.R = INFINITY;
  bool vmSet = false;
  if (!clampOn()) {
    m_cel = Headstage{0, 0, far, far};
  } else if (pTest()) {
    // P-test: the controller drives the current electrode's headstage output open loop, 15
    // volts per volt of its own output.
    const double u =
        std::clamp(15 * clampController(test), -m_plant.railVolts, m_plant.railVolts);
    if (!m_plant.bath && !(tauM > 0) && !m_plant.celOff) {
      // A membrane without capacitance: the electrode and the membrane resistance in series.
      cel.R += m_plant.Rm;
      m_cel = Output(cel, u, m_plant.restingPotential);
      m_vm = m_plant.restingPotential + m_cel.electrode * m_plant.Rm;
      vmSet = true;
    } else {
      m_cel = Output(cel, u, far);
    }
  } else if (voltageClamp()) {
    const double target = stim + ctrlError;
    const double g = clampGain();
    m_vm = std::isinf(g) ? target : target * g / (1 + g);
    vmSet = true;
    const double i =
        m_plant.bath || m_plant.Rm <= 0 ? 0 : (m_vm - m_plant.restingPotential) / m_plant.Rm;
    m_cel = Carrying(cel, i, m_plant.bath ? 0 : m_vm);
  } else if (!std::isfinite(cel.R)) {
    // No current path at the tip: the sense resistor carries what the controller drives.
    m_cel = Driven(cel, m_plant.ccAmperesPerVolt * (stim - ctrlError), far);
  } else {
    // The controller inverts its offset's error into the current it drives. It regulates the
    // current that leaves the electrode, the sense resistor's together with the share the
    // headstage feeds into the input node, so that the cell gets the current-clamp factor's
    // amperes per volt whatever the feed.
    m_cel = Carrying(cel, m_plant.ccAmperesPerVolt * (stim - ctrlError), far);
  }
  if (m_plant.bath) {
    m_vm = 0;
  } else if (!vmSet) {
    const double steady = m_plant.restingPotential + m_cel.electrode * m_plant.Rm;
    m_vm = tauM > 0 ? steady + (m_vm - steady) * std::exp(-dt / tauM) : steady;
  }
  // The compensation electrode's controller drives it from the test DA while switched on; in
  // its P-test mode (IC813 nibble 13) open loop, as the clamp controller in its own.
  const double compFar = m_plant.bath ? 0 : m_vm;
  if (!(m_switches.compElectrode && (m_regs[6] & 2)))
    m_comp = Headstage{0, 0, compFar, compFar};
  else if ((m_regs[42] & 0xF) == 13)
    m_comp = Output(compInput(),
                    std::clamp(15 * compController(test), -m_plant.railVolts, m_plant.railVolts),
                    compFar);
  else
    m_comp = Driven(compInput(), m_plant.compAmperesPerVolt * test, compFar);
  if (m_plant.loopOpen && clampOn()) {
    m_cel = Headstage{0, 0, m_plant.railVolts, m_plant.railVolts};
    if (m_switches.compElectrode) m_comp = Headstage{0, 0, m_plant.railVolts, m_plant.railVolts};
  }
  // The probe capacitor's current, C dV/dt of the test DA, through the potential electrode.
  const double slope = dt > 0 ? (test - m_lastTest) / dt : 0;
  m_lastTest = test;
  const double probe = (m_regs[2] & 2) ? m_plant.pelProbeCapacitance * slope * m_plant.Rpel : 0;
  const double tauP = m_plant.Rpel * m_plant.pelCapacitance;
  m_pelTest = tauP > 0 ? probe + (m_pelTest - probe) * std::exp(-dt / tauP) : probe;
  // The leak input adds the test DA's volts to the probe's signal ahead of the monitor's gain,
  // so a leak output of -(probe gain x leak current) takes the leak out of I-mon. The I-cel
  // channel of the multiplexer is taken off before that sum and keeps the whole current.
  // The monitor shows the electrode's current, the current into the cell: the headstage adds
  // the share it feeds into the input node to the sense resistor's current (the I-cel signal
  // of the multiplexer is the sense resistor's alone).
  const double probeGain = m_plant.senseResistance * m_plant.icelProbeGain;
  const double leak = leakInput() && probeGain != 0 ? test / probeGain : 0;
  const double imon =
      (m_cel.electrode + leak) * currentGain() + Through(m_plant.icelOffsetDac, dacVolts(12));
  const double f = currentFilterHz();
  m_imonState += (imon - m_imonState) * (f > 0 ? 1 - std::exp(-2 * kPi * f * dt) : 1);
  // The gain stage and the current filter as the test DA drives them (IC56 bit 2); IC616
  // bit 2 takes the filter out of the stage's output.
  const double stage = stageInput(test);
  if (m_regs[14] & 4) {
    m_stageFilter.step(stage, 0, dt);
  } else {
    m_stageFilter.step(stage, f, dt);
  }
  m_stageState = m_stageFilter.out();
}

double SimVeskAmplifier::rawSignal(int32_t channel, double command) const {
  (void)command;
  const double vpel =
      m_vm + m_pelTest + m_plant.pelOffset + Through(m_plant.vpelOffsetDac, dacVolts(11));
  const double vcel =
      m_cel.output + m_plant.celOffset + Through(m_plant.vcelOffsetDac, dacVolts(10));
  const double vcomp = m_switches.compElectrode
                           ? m_comp.output + m_plant.compOffset +
                                 Through(m_plant.vcompOffsetDac, dacVolts(44))
                           : 0;
  double x = 0;
  switch (channel) {
    case 0: x = m_stimState; break;
    case 1: x = vpel; break;
    case 2:
      x = m_plant.icelProbeGain * m_cel.sense * m_plant.senseResistance +
          Through(m_plant.icelOffsetDac, dacVolts(12));
      break;
    case 3: x = Through(m_plant.vpelOffsetDac, dacVolts(11)); break;
    case 4: x = Through(m_plant.icelOffsetDac, dacVolts(12)); break;
    case 5: x = Through(m_plant.vcelOffsetDac, dacVolts(10)); break;
    case 6: x = Through(m_plant.clampTauOffset, m_regs[32] / 25600.0); break;
    case 7: x = clampController(m_test); break;
    case 8: x = m_cel.sense * m_plant.senseResistance; break;
    case 9: x = m_stageState; break;
    case 10:
      x = m_comp.sense * m_plant.compSenseResistance + Through(m_plant.icompOffsetDac, dacVolts(45));
      break;
    case 11: x = Through(m_plant.icompOffsetDac, dacVolts(45)); break;
    case 12: x = Through(m_plant.vcompOffsetDac, dacVolts(44)); break;
    case 13: x = Through(m_plant.compTauOffset, m_regs[38] / 25600.0); break;
    case 14: x = compController(m_test); break;
    case 15: x = testIn(m_test); break;
    // The monitors beside the multiplexer: V-mon, and V-cel or V-comp as the clamp source
    // selects.
    case kVmonSignal: x = Through(m_plant.vmon, vpel); break;
    case kVcelSignal: x = Through(m_plant.vcel, (m_regs[6] & 1) ? vcomp : vcel); break;
    default: x = 0; break;
  }
  return x;
}

double SimVeskAmplifier::signal(int32_t channel, double command) const {
  return Through(m_plant.mux[channel & 15], rawSignal(channel & 15, command));
}

void SimVeskAmplifier::runStarted(const SimBoardDriver& board, int32_t samples, double interval) {
  if (m_runHook) m_runHook->runStarting(samples);
  m_adScale = board.adUnitsPerVolt();
  const double daScale = board.daUnitsPerVolt();
  const auto& list = board.lastDaList();
  const bool port =
      std::find(list.begin(), list.end(), int16_t(m_channels.commandPort)) != list.end();
  const size_t n = size_t(std::max(samples, 0));
  for (auto* v : {&m_statusIn, &m_vmon, &m_imon, &m_vcel, &m_mux}) v->assign(n, 0);
  const size_t before = m_words.size();
  // The time since the last run has passed with the outputs at the levels this run starts on.
  const double now = VekoClock::Now();
  if (m_ran && samples > 0 && m_answering && now > m_lastRun)
    settle(now - m_lastRun, board.daSample(m_channels.stimDa, 0) / daScale,
           board.daSample(m_channels.testDa, 0) / daScale);
  m_lastRun = now;
  m_ran = true;
  for (int32_t k = 0; k < samples; ++k) {
    if (port) {
      const uint16_t s = uint16_t(board.daSample(m_channels.commandPort, k));
      if ((s & 0x8000) && !(s & 0x4000)) latch(uint16_t(s & 0x3FFF));
      else if (s & 0x4000) m_eeprom.sample((s & 2) != 0, (s & 1) != 0);
    }
    uint16_t status = m_status;
    if (m_eeprom.dataOut()) status = uint16_t(status | (1u << m_channels.statusBit));
    m_statusIn[size_t(k)] = int16_t(status);
    if (!m_answering) continue;
    const double command = board.daSample(m_channels.stimDa, k) / daScale;
    step(command, board.daSample(m_channels.testDa, k) / daScale, interval);
    m_vmon[size_t(k)] = ToCode(rawSignal(kVmonSignal, command), m_adScale);
    m_imon[size_t(k)] = ToCode(m_imonState, m_adScale);
    // V-cel shows the clamp source IC51 bit 0 selects: V-cel, or V-comp.
    m_vcel[size_t(k)] = ToCode(rawSignal(kVcelSignal, command), m_adScale);
    // The multiplexer drives its output only while IC711 bit 0 gives it the line.
    if (m_regs[36] & 1) m_mux[size_t(k)] = ToCode(signal(muxChannel(), command), m_adScale);
  }
  if (m_words.size() > before) m_runs.push_back(int32_t(m_words.size() - before));
}

bool SimVeskAmplifier::adSample(int32_t channel, int32_t k, int16_t& value) const {
  const std::vector<int16_t>* source = channel == m_channels.statusIn  ? &m_statusIn
                                       : channel == m_channels.vmonAdc ? &m_vmon
                                       : channel == m_channels.imonAdc ? &m_imon
                                       : channel == m_channels.vcelAdc ? &m_vcel
                                       : channel == m_channels.muxAdc  ? &m_mux
                                                                       : nullptr;
  if (!source) return false;
  value = 0;
  if (!source->empty())
    value = (*source)[size_t(std::clamp<int64_t>(k, 0, int64_t(source->size()) - 1))];
  else if (channel == m_channels.statusIn)
    value = int16_t(m_status | (m_eeprom.dataOut() ? (1u << m_channels.statusBit) : 0u));
  return true;
}

void SimVeskAmplifier::storeCalibration(bool compElectrode) {
  AmplDescr d{};
  std::strcpy(d.SerialNumber, "1234");
  d.Revision = 'A';
  d.StimDac = int16_t(m_channels.stimDa);
  d.LeakDac = int16_t(m_channels.testDa);
  d.VcelAdc = int16_t(m_channels.vcelAdc);
  d.VmonAdc = int16_t(m_channels.vmonAdc);
  d.ImonAdc = int16_t(m_channels.imonAdc);
  d.SenseResistance = m_plant.senseResistance;
  d.RcelShunt = 1339313;
  d.MinClampCtrlGain = 1;
  d.MinCompCtrlGain = 1;
  d.CompResistance = 10000;
  d.RcelFactor = 26.275;
  std::vector<uint8_t> page(VekoEEPROM::kDescrBytes);
  VekoEEPROM::BuildAmplDescrImage(d, page.data());
  storeBytes(VekoEEPROM::kDescrPage * 256, page);
  VekoScaleRec s;
  VekoScale::DefaultRecord(s);
  std::strcpy(s.CalibrationDate, "calibrated");
  s.HasCompElectrode = compElectrode ? 1 : 0;
  for (int32_t i = 0; i < 10; ++i) {
    uint16_t code = 0;
    double factor = 0;
    VekoScale::GainTableEntry(i, code, factor);
    s.GainCode[i] = int16_t(code);
    s.Gain[i] = factor * m_plant.senseResistance;
  }
  s.MuxGain = 1;
  std::vector<uint8_t> image(VekoEEPROM::kScaleBytes);
  VekoEEPROM::BuildScaleImage(s, image.data());
  storeBytes(VekoEEPROM::kScalePage * 256, image);
}
