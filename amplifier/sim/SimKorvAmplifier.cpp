#include "amplifier/sim/SimKorvAmplifier.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "amplifier/control/Korv4EEPROM.h"
#include "amplifier/control/Korv4Scale.h"
#include "amplifier/control/Korv4State.h"
#include "base/DateTime.h"
#include "interfaces/ADMeasure.h"

namespace {

constexpr double kBaseGain[3] = {5e6, 5e8, 5e10};
constexpr double kInjection[4] = {0, 3e-13, 1e-12, 1e-11};
constexpr double kKorvMonitorMax = 10.2396875;
constexpr double kKorvPi = 3.14159265358979323846;
constexpr double kOldFilter2Lead = 0.005 / 360.0;

bool IsIn(char c, const char* letters) {
  for (; *letters; ++letters)
    if (*letters == c) return true;
  return false;
}

// One-pole low pass at f Hz; f <= 0 passes the input.
double LowPass(double& y, double x, double f, double dt) {
  if (f <= 0) return y = x;
  y += (x - y) * (1 - std::exp(-2 * kKorvPi * f * dt));
  return y;
}

int16_t KorvMonitorCode(double volts, double scale) {
  volts = std::clamp(volts, -kKorvMonitorMax, kKorvMonitorMax);
  return int16_t(std::clamp(std::lround(volts * scale), -32768L, 32767L));
}

}  // namespace

SimKorvAmplifier::SimKorvAmplifier(char optionLetter, int32_t boards)
    : m_letter(optionLetter), m_boards(size_t(std::clamp(boards, 1, 4))) {}

bool SimKorvAmplifier::selected(int32_t board) const {
  return m_select == 0 || (m_select & (1 << board));
}

void SimKorvAmplifier::latch(uint16_t word, int32_t sample) {
  m_words.push_back(word);
  if (m_benchOn) m_latches.push_back({word, int32_t(m_runs.size()) - 1, sample});
  if (!m_answering) return;
  const int32_t address = (word >> 8) & 0x3F;
  const int32_t data = word & 0xFF;
  if (address == 46 || address == 47) {
    // The board select reaches every board.
    for (Board& b : m_boards) {
      b.regs[46] = uint16_t(data & 0xF);
      b.regs[47] = uint16_t(data >> 4);
    }
    m_select = data & 0xF;
    return;
  }
  for (size_t i = 0; i < m_boards.size(); ++i) {
    if (!selected(int32_t(i))) continue;
    Board& b = m_boards[i];
    if (address <= 13) {
      b.regs[address] = uint16_t(data);
    } else if (address <= 23) {
      const int32_t reg = (address & 0xFE) + ((data & 0x40) ? 1 : 0);
      const int32_t part = (data >> 4) & 3;
      if (part < 3) {
        const int32_t shift = 4 * part;
        b.pending[reg] = uint16_t((b.pending[reg] & ~(0xF << shift)) | ((data & 0xF) << shift));
      } else {
        b.regs[reg] = b.pending[reg];
      }
    } else if (address <= 45) {
      const int32_t even = address & 0xFE;
      b.regs[even] = uint16_t(data & 0xF);
      b.regs[even + 1] = uint16_t(data >> 4);
    }
  }
  updateEepromSelect();
}

void SimKorvAmplifier::setBoardStimDa(int32_t board, int32_t channel) {
  if (board >= 0 && board < int32_t(m_boardStimDa.size())) m_boardStimDa[size_t(board)] = channel;
}

void SimKorvAmplifier::setBoardChannels(int32_t board, const Channels& channels) {
  if (board < 0 || board >= int32_t(m_boards.size())) return;
  m_boardChannels.resize(m_boards.size());
  m_ownChannels.resize(m_boards.size(), false);
  m_boardAnswers.resize(m_boards.size());
  m_boardChannels[size_t(board)] = channels;
  m_ownChannels[size_t(board)] = true;
}

const SimKorvAmplifier::Channels& SimKorvAmplifier::channelsOf(int32_t board) const {
  const size_t b = size_t(board);
  return b < m_ownChannels.size() && m_ownChannels[b] ? m_boardChannels[b] : m_wired;
}

std::string SimKorvAmplifier::versionString() const {
  return m_serial + m_letter + char('0' + int32_t(m_boards.size()));
}

void SimKorvAmplifier::storePages(int32_t page, const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t>& memory = m_page.memory();
  const size_t at = size_t(std::max(page, 0)) * 256;
  for (size_t i = 0; i < bytes.size() && at + i < memory.size(); ++i) memory[at + i] = bytes[i];
}

void SimKorvAmplifier::storeFactoryContent(const char* serial, const char* calibDate) {
  m_serial = std::string(serial).substr(0, 6);
  std::vector<uint8_t> page(256, 0);
  std::memcpy(page.data(), Korv4EEPROM::kVersionId, std::strlen(Korv4EEPROM::kVersionId));
  const std::string version = versionString();
  std::memcpy(page.data() + 16, version.data(), std::min<size_t>(version.size(), 8));
  storePages(0, page);
  for (int32_t b = 0; b < int32_t(m_boards.size()); ++b) {
    ScaleRecord scale;
    Korv4State::DefaultScale(scale);
    std::snprintf(scale.CalibDate, sizeof scale.CalibDate, "%s", calibDate);
    std::snprintf(scale.Serial, sizeof scale.Serial, "%s", m_serial.c_str());
    scale.BoardVersion = m_letter;
    std::vector<uint8_t> block(static_cast<size_t>(Korv4EEPROM::kScaleBlock));
    Korv4EEPROM::BuildScaleBlock(scale, block.data());
    storePages(56 * b + 4, block);
    CFastTable cfast;
    std::memset(&cfast, 0, sizeof cfast);
    for (int32_t set = 0; set < 3; ++set)
      Korv4Scale::SetCFastValue(cfast, 769 * set, float(5e-6 * (1 << set)));
    block.assign(size_t(Korv4EEPROM::kCFastBlock), 0);
    Korv4EEPROM::BuildCFastBlock(cfast, block.data());
    storePages(56 * b + 20, block);
  }
}

void SimKorvAmplifier::setEepromWiring(const EepromWiring& wiring) {
  m_eeprom = wiring;
  updateEepromSelect();
}

void SimKorvAmplifier::updateEepromSelect() {
  // Each amplifier board connects the shared EEPROM lines through its own switch register.
  size_t b = 0;
  while (b + 1 < m_boards.size() && !selected(int32_t(b))) ++b;
  const bool line = ((m_boards[b].regs[24] & 4) != 0) != m_eeprom.invertSelect;
  if (line == m_eepromSelect) return;
  m_eepromSelect = line;
  m_page.select(line);
}

int32_t SimKorvAmplifier::clampMode(int32_t board) const {
  const uint16_t* r = registers(board);
  const bool cc = r[33] & 8, notCc = r[33] & 2, vcPath = r[40] & 2;
  if (cc && !notCc && !vcPath) return 2;
  if (!cc && notCc && vcPath) return 1;
  return -1;
}

int32_t SimKorvAmplifier::gainRange(int32_t board) const {
  const uint16_t* r = registers(board);
  const int32_t a = (r[26] >> 2) & 3, b = (r[40] >> 2) & 3, c = r[27] & 3;
  if (a == 0 && b == 0 && c == 0) return 0;
  if (a == 0 && b == 2 && c == 1) return 1;
  if (a == 2 && b == 3 && c == 2) return 2;
  // The calibration circuits' board: the feedback path (B) alone selects the range. A board
  // reset clears the range's HF switches (A and C), and the HF calibration sets them as the
  // range's compensation needs: neither changes the range's gain.
  if (m_benchOn && m_calOn) return b == 0 ? 0 : b == 2 ? 1 : b == 3 ? 2 : -1;
  return -1;
}

int32_t SimKorvAmplifier::gainStepFactor(int32_t board) const {
  const uint16_t* r = registers(board);
  const int32_t bits = (r[31] & 3) | ((r[30] & 4) ? 4 : 0);
  switch (bits) {
    case 4: return 1;
    case 5: return 2;
    case 7: return 4;
    case 0: return 10;
    case 1: return 20;
    case 3: return 40;
    default: return 0;
  }
}

double SimKorvAmplifier::gain(int32_t board) const {
  const int32_t range = gainRange(board);
  return range < 0 ? 0.0 : kBaseGain[range] * gainStepFactor(board);
}

double SimKorvAmplifier::filter1(int32_t board) const {
  switch (registers(board)[28]) {
    case 1: return 100000;
    case 2: return 30000;
    case 4: return 10000;
    case 8: return m_letter == 'Y' ? 15 : 30000;
    default: return 0;
  }
}

double SimKorvAmplifier::filter2(int32_t board) const {
  const uint16_t* r = registers(board);
  if (r[29] & 2) return 0;
  const double factor = (r[39] & 1) ? 0.01 : 0.01417;
  const double a = r[10] / factor;
  return a <= 0 ? 0 : (std::sqrt(2e-4 * a + 1) - 1) / 1e-4;
}

double SimKorvAmplifier::offsetVolts(int32_t board) const {
  return (double(registers(board)[16]) - 2048.0) / 10240.0;
}

namespace {
int32_t CSlowRangeOf(const uint16_t* r) {
  const int32_t flags = (r[42] & 3) | ((r[43] & 8) ? 4 : 0);
  switch (flags) {
    case 4: return 1;
    case 1: return 2;
    case 2: return 3;
    default: return 0;
  }
}
double RangeFactorOf(const uint16_t* r) { return (r[29] & 8) ? 5.0 : 1.0; }
}  // namespace

double SimKorvAmplifier::cslow(int32_t board) const {
  const uint16_t* r = registers(board);
  const int32_t range = CSlowRangeOf(r);
  if (range == 0) return 0;
  const int32_t code = (r[34] & 0xF) | ((r[35] & 1) << 4);
  const double v = (code * 2048.0 + r[20]) / (10000.0 * kInjection[range] * RangeFactorOf(r));
  return v > 0 ? bowed(m_bench.cslowBow, r[20]) / v : 0;
}

double SimKorvAmplifier::gseries(int32_t board) const {
  const uint16_t* r = registers(board);
  const int32_t range = CSlowRangeOf(r);
  if (range == 0) return 0;
  double factor = 0;
  switch ((r[35] >> 1) & 7) {
    case 7: factor = 0.3; break;
    case 3: factor = 1; break;
    case 1: factor = 10; break;
    case 0: factor = 100; break;
    default: return 0;
  }
  const double scale = 0.41 / kInjection[range] / RangeFactorOf(r);
  return r[21] * factor / scale * bowed(m_bench.gseriesBow, r[21]);
}

double SimKorvAmplifier::leak(int32_t board) const {
  const uint16_t* r = registers(board);
  const int32_t range = gainRange(board);
  if (range < 0) return 0;
  const double factor = (r[38] & 1) ? 10 : 1;
  return r[22] * factor / (409.6 * kBaseGain[range]) * bowed(m_bench.leakBow, r[22]);
}

bool SimKorvAmplifier::ccRangeHigh(int32_t board) const {
  const uint16_t* r = registers(board);
  if (m_letter == 0 || IsIn(m_letter, "CZ")) return false;
  if (IsIn(m_letter, "ABP")) return r[33] & 1;
  if (m_letter == 'D') return r[24] & 1;
  return !(r[24] & 1);
}

double SimKorvAmplifier::ccScale(int32_t board) const {
  const double s = ccRangeHigh(board) ? 1e-8 : 1e-9;
  return gainRange(board) == 0 ? s * 100 : s;
}

void SimKorvAmplifier::step(double command, double dt, Node& n, double& imon, double& vmon,
                            int32_t board) const {
  const Cell& c = m_cell;
  const bool cell = c.membraneC > 0 || c.membraneR > 0;
  const double access = c.seriesR > 0 ? c.seriesR : c.pipetteR;
  const double gm = c.membraneR > 0 ? 1 / c.membraneR : 0;
  double current = 0, pipette = 0;
  if (clampMode(board) == 2) {
    current = command;
    if (cell) {
      if (c.membraneC > 0) {
        if (gm > 0)
          n.vm += (current / gm - n.vm) * (1 - std::exp(-dt * gm / c.membraneC));
        else
          n.vm += current * dt / c.membraneC;
      } else {
        n.vm = current / gm;
      }
      pipette = n.vm + current * access;
    } else {
      pipette = current * (c.sealR > 0 ? c.sealR : c.pipetteR);
    }
  } else {
    const double v = command;
    pipette = v;
    if (c.sealR > 0) current += v / c.sealR;
    if (cell) {
      current += (v - n.vm) / access;
      const double g = 1 / access + gm;
      const double vinf = (v / access) / g;
      if (c.membraneC > 0)
        n.vm += (vinf - n.vm) * (1 - std::exp(-dt * g / c.membraneC));
      else
        n.vm = vinf;
    } else if (c.sealR <= 0) {
      current = v / c.pipetteR;
    }
    const double cs = cslow(board), gs = gseries(board);
    if (cs > 0 && gs > 0) {
      current -= (v - n.vc) * gs;
      n.vc += (v - n.vc) * (1 - std::exp(-dt * gs / cs));
    }
    current -= v * leak(board);
  }
  double out = current * gain(board);
  LowPass(n.y1, out, filter1(board), dt);
  out = LowPass(n.y2, n.y1, filter2(board), dt);
  imon = out;
  vmon = pipette * 10;
}

double SimKorvAmplifier::AdReadOffset(const SimBoardDriver& board, double interval) {
  if (!(interval > 0)) return 0;
  const auto& da = board.lastDaList();
  const auto& ad = board.lastAdList();
  const double delay =
      da.empty() || ad.empty() ? -interval : ADMeasure::DaAdDelay(da.front(), ad.front(), interval);
  return std::clamp(delay + interval, -interval, interval);
}

SimKorvCircuit::Params SimKorvAmplifier::circuitOf(int32_t board) const {
  const Cell& c = m_cell;
  SimKorvCircuit::Params p;
  p.currentClamp = clampMode(board) == 2;
  p.pipetteR = c.pipetteR;
  p.sealR = c.sealR;
  p.membraneC = c.membraneC;
  p.membraneR = c.membraneR;
  p.seriesR = c.seriesR;
  p.pipetteC = c.pipetteC;
  if (!p.currentClamp) {
    p.cslow = cslow(board);
    p.gseries = gseries(board);
    p.leak = leak(board);
    // C-fast as the default scaling programs it: (DAC + 200 x range code) counts of the
    // injection capacitance / 170.667; the extended range adds two thirds of the 10 pF one.
    const uint16_t* r = registers(board);
    const double injection = (r[29] & 4) ? kInjection[2] + 0.66666666667 * kInjection[3] : kInjection[2];
    const double perCount = injection / 170.667;
    p.cfast1 = perCount * (r[9] + 200.0 * (r[43] & 7));
    p.cfast2 = perCount * (r[8] + 200.0 * (r[37] & 0xF));
    p.cfastTau = ((r[36] & 0xF) + 1) * 5e-7;
  }
  p.gain = gain(board);
  p.filter1 = filter1(board);
  p.filter2 = filter2(board);
  p.filter2Poles = 4;
  p.filter2Butterworth = registers(board)[39] & 1;
  // The unit's filter 2 is the old one: the 4-pole response at the asked corner, read by the
  // interface 0.005/360 s later than the command and the other monitors (the DA's conversion
  // runs that much ahead of the AD's clock on that path). Its phase leads the ideal filter's by
  // 0.005 degrees per hertz at every frequency, its magnitude is the ideal one's: the trim the
  // control's lock-in estimate makes for the old filter.
  if (p.filter2 > 0) p.filter2Lead = kOldFilter2Lead;
  if (!p.currentClamp) p.stimTau = (registers(board)[33] & 4) ? 1.05e-5 : 5e-7;
  headStage(board, p);
  p.stagePole = headStagePole(board);
  // The interface's own poles on its DA and AD paths, as its board kind has them.
  const ADMeasure::CorrectionValues io = ADMeasure::Corrections();
  p.inputTau[0] = std::max(io.tauIn, 0.0);
  p.inputTau[1] = std::max(io.tauOut, 0.0);
  return p;
}

double SimKorvAmplifier::headStagePole(int32_t board) const {
  // Beyond its filter the head stage's phase falls with the frequency, by family (option
  // letter) and gain range (degrees per hertz): the bandwidth of its current-to-voltage stage, a
  // pole of that slope's time constant.
  static const double kSlope[4][3] = {{0, -0.0008, -0.0016},
                                      {-0.0007, -0.0005, -0.0018},
                                      {-0.0024, -0.0009, -0.0016},
                                      {-0.0005, -0.0015, -0.0028}};
  const char l = m_letter;
  const bool older = l < 'E' || l >= 'Z' || l == 'P' || l == 'V' || l == 'W';
  const int32_t family = IsIn(l, "EFG") ? 0 : IsIn(l, "IK") ? 1 : older ? 3 : 2;
  const int32_t range = gainRange(board);
  if (clampMode(board) == 2 || range < 0 || range > 2) return 0;
  return -kSlope[family][range] / 360.0;
}

void SimKorvAmplifier::headStage(int32_t board, SimKorvCircuit::Params& p) const {
  int32_t setting = -1;
  switch (registers(board)[28]) {
    case 1: setting = 0; break;
    case 2: setting = 1; break;
    case 4: setting = 2; break;
    case 8: setting = m_letter == 'Y' ? -1 : 3; break;
    default: break;
  }
  if (setting < 0) return;  // the one-pole corner of `filter1` stands (option Y's slow filter)
  const char l = m_letter;
  // The head stage's family by its option letter: the older units (letters before 'E', from
  // 'Z' on, and 'P', 'V', 'W') have the faster output pole; letters 'E' to 'Y' other than
  // 'E', 'F', 'G', 'I', 'K', 'P', 'V', 'W' build filter 1 from the full stage below.
  const bool older = l < 'E' || l >= 'Z' || l == 'P' || l == 'V' || l == 'W';
  const bool fullStage = !older && !IsIn(l, "EFGIK");
  if (fullStage) {
    // The filter-1 circuit: an input pole R0 Ca, two second-order sections and an output pole,
    // by setting (100 kHz, 30 kHz, 10 kHz, HQ 30 kHz).
    struct Components { double Ca, Cb, R1, C1, C1b, R2, R3, C2, R4, tau; };
    static const Components kBy[4] = {
        {1e-10, 1e-10, 4320, 5e-11, 2.7e-10, 33200, 2430, 5e-11, 18200, 0},
        {2.2e-10, 2.7e-10, 4320, 1.32e-10, 4.7e-10, 33200, 4990, 5e-11, 1500, 1.5e-6},
        {2.7e-10, 2.7e-9, 2210, 3.2e-10, 1e-9, 10000, 2000, 8.7e-10, 18200, 1e-5},
        {3.3e-10, 2.2e-9, 15000, 6e-11, 2.2e-9, 15000, 2430, 6e-11, 2430, 1.5e-6}};
    const Components& c = kBy[setting];
    p.stage[0][0] = 3920 * c.Ca;
    p.stage[1][0] = c.C1 * (c.R1 + c.R2);
    p.stage[1][1] = c.R1 * c.R2 * c.Cb * c.C1;
    p.stage[2][0] = c.C2 * (c.R3 + c.R4);
    p.stage[2][1] = c.R3 * c.R4 * c.C1b * c.C2;
    p.stage[3][0] = c.tau;
  } else {
    // One second-order section 1 + 2 R C1 s + R^2 C1 C2 s^2 and an output pole.
    struct Stage { double r, c1, c2, tau; };
    const double out = older ? 1.5e-6 : 2.5e-6;
    const Stage kBy[4] = {{10000, 7.2e-11, 1e-10, 0}, {10000, 2e-10, 4.7e-10, out},
                          {16000, 5.2e-10, 1e-9, 1e-5}, {12000, 8.3e-11, 1.82e-9, out}};
    const Stage& s = kBy[setting];
    p.stage[0][0] = 2 * s.r * s.c1;
    p.stage[0][1] = s.r * s.r * s.c1 * s.c2;
    p.stage[1][0] = s.tau;
  }
}

void SimKorvAmplifier::circuitSample(SimKorvCircuit& circuit, double command, int32_t k,
                                     double interval, double readOffset, int32_t board,
                                     double& imon, double& vmon, std::vector<double>& lead,
                                     double* imon1) const {
  circuit.setParams(circuitOf(board));
  // Between runs the holding has been applied long enough for everything to settle (in
  // voltage clamp; in current clamp the membrane goes on from where it was).
  if (k == 0) {
    circuit.begin(command, interval, readOffset, clampMode(board) != 2);
    lead.clear();
  }
  const SimKorvCircuit::Reading r = circuit.next(command);
  imon = r.imon;
  if (imon1) *imon1 = r.imon1;
  vmon = r.vpip * 10;
  lead.push_back(r.imonLead);
}

void SimKorvAmplifier::leadMonitor(SimKorvCircuit& circuit, double held, int32_t samples,
                                   int32_t board, std::vector<double>& lead) const {
  const size_t m = size_t(circuit.leadSamples());
  while (lead.size() < size_t(std::max(samples, 0)) + m) {
    circuit.setParams(circuitOf(board));
    lead.push_back(circuit.next(held).imonLead);
  }
  lead.erase(lead.begin(), lead.begin() + std::ptrdiff_t(std::min(m, lead.size())));
}

double SimKorvAmplifier::commandOf(const SimBoardDriver& board, int32_t b, int32_t k) const {
  const Channels& ch = channelsOf(b);
  // The front cables a user plugs reach the active amplifier: in current clamp the cable into
  // its stimulus input joins the command.
  const bool front = b == m_active;
  const double cc = front && clampMode(b) == 2 ? extStimCcVolts(board, k) : 0.0;
  double volts = (daVolts(board, ch.stimDa, k) + cc) / 10.0 + (front ? extStimVcVolts(board, k) : 0.0);
  if (m_benchOn && b == m_active && testPath(b) == kStimIn)
    volts += daVolts(board, ch.testDa, k) * m_bench.stimInGain / 10.0;
  if (clampMode(b) == 2) return volts * ccScale(b);
  return volts + offsetVolts(b) - m_cell.offsetPotential;
}

void SimKorvAmplifier::runStarted(const SimBoardDriver& board, int32_t samples, double interval) {
  m_adScale = board.adUnitsPerVolt();
  const double daScale = board.daUnitsPerVolt();
  const auto& list = board.lastDaList();
  // The multiplexer of the first selected board; none when only absent boards are selected.
  int32_t muxBoard = -1;
  for (int32_t i = 0; i < int32_t(m_boards.size()) && muxBoard < 0; ++i)
    if (selected(i)) muxBoard = i;
  // The run answers for the selected board, on its channels; the command port is the unit's.
  m_active = muxBoard < 0 ? 0 : muxBoard;
  m_channels = channelsOf(m_active);
  m_channels.commandPort = m_wired.commandPort;
  const bool commands =
      std::find(list.begin(), list.end(), int16_t(m_channels.commandPort)) != list.end();
  m_current.assign(size_t(std::max(samples, 0)), 0);
  m_voltage.assign(size_t(std::max(samples, 0)), 0);
  m_eepromIn.assign(size_t(std::max(samples, 0)), 0);
  m_test.assign(size_t(std::max(samples, 0)), 0);
  m_filter1Out.assign(size_t(std::max(samples, 0)), 0);
  const int32_t mux = muxBoard < 0 ? -1 : m_boards[size_t(muxBoard)].regs[41] & 0xF;
  if (std::find(list.begin(), list.end(), int16_t(m_eeprom.outputDa)) != list.end())
    m_eepromRun = samples;
  selectorRunStarted(board, samples);
  if (m_benchOn) benchRunStarted(board, samples, interval, mux);
  // The other boards with channels of their own answer their cell model.
  std::vector<int32_t> others;
  for (int32_t b = 0; b < int32_t(m_ownChannels.size()); ++b) {
    if (b == m_active || !m_ownChannels[size_t(b)]) continue;
    others.push_back(b);
    BoardAnswer& a = m_boardAnswers[size_t(b)];
    a.current.assign(size_t(std::max(samples, 0)), 0);
    a.voltage.assign(size_t(std::max(samples, 0)), 0);
  }
  bool settled = false;
  const double readOffset = AdReadOffset(board, interval);
  for (int32_t k = 0; k < samples; ++k) {
    if (commands) {
      const uint16_t s = uint16_t(board.daSample(m_channels.commandPort, k));
      if ((s & 0x8000) && !(s & 0x4000)) latch(uint16_t(s & 0x3FFF), k);
    }
    {
      const uint16_t w = uint16_t(board.daSample(m_eeprom.outputDa, k));
      m_small.sample(m_eepromSelect && (!m_csEeprom || (w & 0x400)), w & 0x200, w & 0x100);
      m_page.sample(w & 0x200, w & 0x100);
      if (m_small.dataOut() && m_page.dataOut())
        m_eepromIn[size_t(k)] = int16_t(uint16_t(1u << m_eeprom.inputBit));
    }
    if (!m_answering) continue;
    if (mux == 1 && m_csEeprom) m_test[size_t(k)] = KorvMonitorCode(5.0, m_adScale);
    if (mux == 10)
      m_test[size_t(k)] = KorvMonitorCode(
          board.daSample(m_boardStimDa[size_t(std::min(muxBoard, 3))], k) / daScale, m_adScale);
    for (const int32_t b : others) {
      BoardAnswer& a = m_boardAnswers[size_t(b)];
      const double xb = commandOf(board, b, k);
      double imon = 0, vmon = 0;
      if (m_benchOn) {
        if (k == 0 && clampMode(b) != 2)
          for (int32_t i = 0; i < 200; ++i) step(xb, 1e-3, a.node, imon, vmon, b);
        step(xb, interval, a.node, imon, vmon, b);
      } else {
        circuitSample(a.circuit, xb, k, interval, readOffset, b, imon, vmon, a.lead);
      }
      a.current[size_t(k)] = KorvMonitorCode(imon, m_adScale);
      a.voltage[size_t(k)] = KorvMonitorCode(vmon, m_adScale);
    }
    const double x = commandOf(board, m_active, k);
    double imon = 0, vmon = 0, imon1 = 0;
    if (m_benchOn) {
      if (!settled && clampMode(m_active) != 2) {
        // Between runs the holding has been applied long enough for everything to settle.
        for (int32_t i = 0; i < 200; ++i) step(x, 1e-3, m_node, imon, vmon, m_active);
        settled = true;
      }
      step(x, interval, m_node, imon, vmon, m_active);
    } else {
      circuitSample(m_circuit, x, k, interval, readOffset, m_active, imon, vmon, m_lead, &imon1);
    }
    if (m_benchOn && m_calOn) vmon = calibrationVmon(vmon);
    if (m_benchOn) {
      const double muxVolts = benchSample(board, k, interval, x, imon, vmon, muxBoard);
      m_test[size_t(k)] = KorvMonitorCode(muxVolts, m_adScale);
      // The front FILTER-1 output shows the current monitor as the IMon2 output does.
      m_filter1Out[size_t(k)] = KorvMonitorCode(imon, m_adScale);
      imon = filter2Modelled() ? filter2Output(muxVolts, interval) : imon + f2OffsetVolts();
    }
    if (m_benchOn) m_current[size_t(k)] = KorvMonitorCode(imon, m_adScale);
    m_voltage[size_t(k)] = KorvMonitorCode(vmon, m_adScale);
    // The multiplexer's code 14 carries the current monitor after filter 1.
    if (!m_benchOn && mux == 14) m_test[size_t(k)] = KorvMonitorCode(imon1, m_adScale);
  }
  if (!m_benchOn && m_answering && samples > 0) {
    // The current monitor after filter 2, as the interface read it over the run.
    for (const int32_t b : others) {
      BoardAnswer& a = m_boardAnswers[size_t(b)];
      leadMonitor(a.circuit, commandOf(board, b, samples - 1), samples, b, a.lead);
      for (int32_t k = 0; k < samples; ++k) a.current[size_t(k)] = KorvMonitorCode(a.lead[size_t(k)], m_adScale);
    }
    leadMonitor(m_circuit, commandOf(board, m_active, samples - 1), samples, m_active, m_lead);
    for (int32_t k = 0; k < samples; ++k) {
      const double imon = m_lead[size_t(k)];
      const int16_t code = KorvMonitorCode(imon, m_adScale);
      m_current[size_t(k)] = code;
      m_filter1Out[size_t(k)] = KorvMonitorCode(-imon, m_adScale);
      if (m_active >= 0 && m_active < 16) {
        // The current monitor at the converter's rail lights the unit's clip line, as the
        // bench's clip level does.
        const uint16_t line = uint16_t(1u << m_active);
        const bool clips = code >= 32767 || code <= -32767;
        m_clipNow = uint16_t(clips ? m_clipNow | line : m_clipNow & ~line);
        if (clips) m_clipLatch = uint16_t(m_clipLatch | line);
      }
    }
  }
  if (samples > 0) m_holding = board.daSample(m_channels.stimDa, samples - 1) / daScale / 10.0;
  // The run takes its time on the hardware.
  DateTime::Elapse(samples * interval);
  m_lastRunEnd = DateTime::Now();
}

uint16_t SimKorvAmplifier::readClipping() {
  const uint16_t lines = uint16_t(m_clipLatch | m_clipNow);
  m_clipLatch = 0;
  return lines;
}

bool SimKorvAmplifier::adSample(int32_t channel, int32_t k, int16_t& value) const {
  const std::vector<int16_t>* source = channel == m_channels.adCurrent   ? &m_current
                                       : channel == m_channels.adVoltage ? &m_voltage
                                       : channel == m_eeprom.inputAd     ? &m_eepromIn
                                       : m_selectorOn && channel == m_selector.inputAd
                                           ? &m_selectorIn
                                       : channel == m_channels.adTest    ? &m_test
                                       : channel == m_cables.vmonAd      ? &m_voltage
                                       : channel == m_cables.filter1Ad   ? &m_filter1Out
                                       : channel == m_cables.filter2Ad   ? &m_current
                                                                         : nullptr;
  for (size_t b = 0; !source && b < m_ownChannels.size(); ++b) {
    if (int32_t(b) == m_active || !m_ownChannels[b]) continue;
    if (channel == m_boardChannels[b].adCurrent) source = &m_boardAnswers[b].current;
    if (channel == m_boardChannels[b].adVoltage) source = &m_boardAnswers[b].voltage;
  }
  if (!source) return false;
  value = 0;
  if (m_benchOn && unplugged(m_bench.unpluggedAd, channel)) return true;
  if (m_answering && !source->empty())
    value = (*source)[size_t(std::clamp<int64_t>(k, 0, int64_t(source->size()) - 1))];
  // The front FILTER-2 output and the internal IMonAdc input carry the one IMon2 output; the
  // simulated unit without its bench shows the front outputs inverted.
  if (!m_benchOn && source == &m_current && channel == m_cables.filter2Ad &&
      channel != m_channels.adCurrent)
    value = int16_t(std::clamp<int32_t>(-int32_t(value), -32768, 32767));
  if (m_benchOn && m_answering)
    value = int16_t(std::clamp<long>(value + std::lround(adOffset(channel) * m_adScale), -32768L, 32767L));
  return true;
}
