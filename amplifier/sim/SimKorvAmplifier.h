// A simulated KORV 4-family amplifier on the simulated interface board. It listens on its
// command port (a DA channel): every sample with bit 15 set and bit 14 clear latches a 14-bit
// command word, which it decodes into its own register image per board (DAC8, the nibble and
// load words of the DAC12 pairs, switch pairs, the board select). From that image it takes
// the clamp mode, gain range and step, filters 1 and 2, pipette offset, C-slow, series
// conductance and leak compensation, and answers the stimulus DA channel on its current and
// voltage monitor AD channels from a cell model, sample by sample, so that a word latched in
// the middle of a run changes the answer from that sample on. It records every word it sees.
// The register image is the device's own: it is never the program's shadow.
//
// With a service bench set (setServiceBench) it is also the device model of the service: the
// monitor multiplexer's channels carry their paths' signals, the test DAC reaches its paths,
// the test integrator ramps and settles, the probe offset DAC and the output gain move the
// current monitor, the high-frequency response follows its compensation DACs, cables can be
// unplugged and faults injected. Every parameter is the test's, so each measurement and
// calibration has a known truth to recover. Without a bench nothing of that answers, as before.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "acquisition/SimBoardDriver.h"
#include "amplifier/sim/SimEEPROMChips.h"
#include "amplifier/sim/SimKorvCircuit.h"

class SimKorvAmplifier final : public SimDevice {
 public:
  // The cell at the pipette tip. sealR 0 and no cell: the open pipette in the bath (pipetteR
  // alone). membraneC or membraneR above 0: whole cell, reached through seriesR (pipetteR
  // when seriesR is 0); the seal stays in parallel. offsetPotential: the pipette's offset
  // potential, which the offset DAC cancels.
  struct Cell {
    double pipetteR = 5e6;
    double sealR = 0;
    double membraneC = 0;
    double membraneR = 0;
    double seriesR = 0;
    double offsetPotential = 0;
    // The pipette's capacitance to the bath (F), which C-fast compensates.
    double pipetteC = 0;
  };
  struct Channels {
    int32_t commandPort = 9;
    int32_t stimDa = 3;
    int32_t adCurrent = 6;
    int32_t adVoltage = 5;
    // The monitor multiplexer's output (the interface's test input): code 1 the EEPROM
    // detection level, 10 the board's stimulus DA, 14 the current monitor after filter 1.
    int32_t adTest = 7;
    // The test DA (the amplifier's test input), for the service bench.
    int32_t testDa = 0;
  };
  // The EEPROM lines: clock 0x200, data 0x100 and the small EEPROM's chip select 0x400 of the
  // output channel's words; the data output on one bit of the input channel. The amplifier
  // connects its EEPROMs to the lines while bit 2 of switch register 24 (of the first selected
  // board) is set, or clear when invertSelect (the page EEPROM kind).
  struct EepromWiring {
    int32_t outputDa = 2;
    int32_t inputAd = 13;
    int32_t inputBit = 12;
    bool invertSelect = false;
  };
  static constexpr int32_t kRegisters = 48;

  // One path to the multiplexer output (or to a monitor): signal x gain + offset, then Gaussian
  // noise of rms volts, a one-pole low pass at bandwidth Hz (0: flat), and the output limits.
  // deadZone (V) is a non-linear fault: inputs within it give nothing, larger ones lose it.
  struct Path {
    double gain = 1;
    double offset = 0;
    double noise = 0;
    double bandwidth = 0;
    double deadZone = 0;
  };
  // The multiplexer codes the bench drives, each through its Path onto the adTest channel:
  // VREF the reference voltage, PF10 and PF1 the test integrator, CSLOW the C-slow compensation
  // node, GND nothing, FILTER1 the current monitor after Filter 1 (with the probe output), F2POL1 after Filter 2's first
  // section, CCAMP the CC amplifier's input (V per A of ccScale, current clamp only), VMON the
  // board's stimulus DA, STIMBUF the pipette command (voltage clamp), TSTDAC the test DA while a
  // test path is on, IMON the current monitor, MVPA05 the pipette potential. Code 1 keeps the
  // EEPROM detection level; the other codes give 0 V.
  enum MuxCode : int32_t {
    kVref = 0, kPf10 = 2, kCSlow = 3, kPf1 = 4, kGnd = 5, kFilter1 = 7, kF2Pol1 = 8, kCcAmp = 9,
    kVmon = 10, kStimBuf = 11, kTestDac = 13, kImon = 14, kMvpa05 = 15
  };
  // The test DAC's paths, as the board's switches select them.
  enum TestPath : int32_t { kTestOff = 0, kProbeOut = 1, kOutAmp = 2, kStimIn = 3, kTestInt = 4 };
  // The high-frequency response of the current monitor to a step that enters at the probe
  // output: the step x (gainTrim factor) plus a fast and a slow exponential. Each amplitude is a
  // sum of sensitivity x (DAC - right value) over its DACs: the fast one over FastFeedback,
  // FastSeries (8-bit DACs 0, 1) and HFComp (12-bit DAC 18), the slow one over SlowFeedback,
  // SlowSeries (8-bit DACs 2, 3); the gain trim (12-bit DAC 19) scales the step by
  // 1 + trimSensitivity x (DAC - right). Flat exactly when all six sit at their right values.
  struct HfResponse {
    double fastTau = 20e-6, slowTau = 400e-6;
    int32_t right[6] = {200, 100, 180, 90, 2500, 3000};  // FF, FS, SF, SS, HFComp, GainTrim
    double sensitivity[6] = {2e-3, -1.5e-3, 1e-3, -0.8e-3, 1e-4, 0};
    double trimSensitivity = 5e-5;
  };
  // Current clamp and C-fast on the service bench.
  // The CC switch step: a word latched into switch register 32 during a run starts, from that
  // sample, a first-order step (stepTau) on the CCAMP and VMON codes of stepGain x (stimulus DA
  // volts - stimNull + test DA volts x testGain), stepGain per code; VMON then shows the step
  // in place of the stimulus DA. The CC offset DAC's null of
  // CC gain g (0..3, as the gain range and the CC range select it) lies offsetShift[g] counts
  // above ccOffsetNull. The C-fast response (voltage clamp, cfast on): the charging current of
  // pipetteC less what C-fast 1 (through the lag cfast1Lag) and C-fast 2 (through the C-fast
  // tau, (index + 1) x cfastTauStep) inject, each C-fast value cfastPerCount x (its DAC + 200 x
  // its range code), on the current monitor through its filters. The bench's tau step is its
  // own, wider than the settings' 0.5 us, so that the three derivative rows of a C-fast table
  // stay apart also at 15 us samples behind the 10 kHz filter. The tracking (lfvc on, current
  // clamp): the membrane follows the LFVC target (12-bit DAC 14, (2047 - code) x 0.1 mV) with
  // the time constant lfvcTau of the LFVC setting in switch register 25 (0 for setting 0: no
  // tracking), by the program clock, and the VMON code shows -lfvcGain x its potential.
  struct CcBench {
    bool switchStep = false;
    double stepGainCcAmp = 1, stepGainVmon = -1;
    double stimNull = 0;
    double testGain = 0;
    double stepTau = 0.05;
    double offsetShift[4] = {0, 0, 0, 0};
    bool cfast = false;
    double pipetteC = 5e-12;
    double cfastPerCount = 1e-12 / 170.667;
    double cfast1Lag = 0;
    double cfastTauStep = 3e-6;
    bool lfvc = false;
    double lfvcTau[6] = {0, 1, 3, 10, 30, 100};
    double lfvcGain = 10;
  };
  // Chirp filters of the service bench: the filters the chirp steps measure, each a known
  // truth. Off (on false), every path stays flat as without them. Each section is a continuous
  // low pass of corner Hz and Q (Q <= 0: first order) driven by the held DA samples, so a chirp
  // reads its exact response.
  // - Filter 1 (settings 0..3, the one-hot register 28): on the probe output and the OutAmp
  //   path into the current monitor; FILTER1 reads it (a Path gain of -1 makes it invert).
  // - Filter 2: its input the current monitor, the multiplexer output (one sample late) or the
  //   voltage monitor (register 31 bits 2 and 3, register 44 bit 2: the control model's F2
  //   source). Section i's corner is its DAC (8-bit DACs 10 and 12) / countsPerHz[i], divided by
  //   kindOffFactor[i] while the kind switch (register 39 bit 0) is off; its Q is q[i][switch].
  //   Both sections invert: F2POL1 reads section 1 inverted, and the IMon2 AD reads
  //   outputGain x section 2 (the second inversion undoes the first) plus the offset DAC
  //   (8-bit DAC 6): (code - offsetNull) x offsetVoltsPerCount, also while the filters are off
  //   (the offset DAC is no filter). Bypassed (register 29 bit 1): both sections pass their
  //   input.
  //   filter2Routed: Filter 2's routing (its source, F2POL1 and the offset DAC) also while the
  //   filters are off: its sections then pass their input, F2POL1 still inverted.
  // - The stimulus filter on the VMON code: stimCorner/stimQ [register 33 bit 2].
  // - The test integrator's auto-zero loop: its output integrated over autoZeroTau (s, 0 none)
  //   is taken from the integrator's input, a resonance at sqrt(rate / autoZeroTau) rad/s whose
  //   gain there is rate x integratorTau.
  // - mvpaProbeGain: the share of the probe output's test signal on the MVPA05 code.
  struct ChirpFilters {
    bool on = false;
    double filter1Corner[4] = {100e3, 30e3, 10e3, 30e3};
    double filter1Q[4] = {0.577, 0.577, 0.577, 1.0};
    double countsPerHz[2] = {0.01, 0.01};
    double kindOffFactor[2] = {1.417, 1.589};
    double q[2][2] = {{0.522, 0.541}, {0.806, 1.307}};
    double outputGain = 1;
    double offsetNull = 128, offsetVoltsPerCount = 0;
    bool filter2Routed = false;
    double stimCorner[2] = {20e3, 2e3};
    double stimQ[2] = {0.577, 0.577};
    double autoZeroTau = 0;
    double mvpaProbeGain = 0;
  };
  struct ServiceBench {
    Path mux[16];              // per multiplexer code
    double muxLimit = 10.24;   // the multiplexer output clips at +-muxLimit V
    // The clipping detector: the board's clipping line is high while its current monitor
    // (before the multiplexer's limit) exceeds +-clipLevel V; 0: no detector. The interface
    // latches the line between two reads of its clipping status.
    double clipLevel = 0;
    double vref = 5.0;         // the reference voltage on code 0
    // The test integrator (test path kTestInt): the test DA's volts drive a current through the
    // chosen injection capacitor (reg 42 bit 3: 10 pF, else 1 pF) into an integrator whose
    // output ramps at integratorRate [1 pF, 10 pF] V/s per volt and leaks back to 0 with
    // integratorTau (also between runs, by the program clock); integratorTau <= 0 never
    // settles. integratorStart: its output when the bench is set. Codes 4 (PF1) and 2 (PF10)
    // carry it.
    double integratorRate[2] = {100.0, 1000.0};
    double integratorTau = 2.0;
    double integratorStart = 0;
    double integratorLimit = 10.0;  // its output saturates there
    // The probe offset DAC (12-bit DAC 17, IC4B) adds (code - probeNull) x probeVoltsPerCount
    // to the probe output; the output gain stage multiplies it like every probe signal.
    double probeNull = 2048;
    double probeVoltsPerCount = 0;
    // The CC stimulus offset: in current clamp the CC offset DAC (12-bit DAC 15) adds
    // (code - ccOffsetNull) x ccOffsetVoltsPerCount to the current monitor.
    double ccOffsetNull = 2048;
    double ccOffsetVoltsPerCount = 0;
    // The compensation circuits' linearisations: C-slow (12-bit DAC 20), G-series (21) and
    // G-leak (22) realise their nominal value times 1 + bow x 4 u (1 - u), u the DAC's fraction
    // of its range: exact at both ends, off by `bow` at mid-scale.
    double cslowBow = 0, gseriesBow = 0, leakBow = 0;
    // Offsets (V) of single AD channels, as a second interface unit has its own (channel, volts).
    std::vector<std::pair<int32_t, double>> adOffsets;
    // Current-monitor noise per gain range (V rms at output gain 1).
    double imonNoise[3] = {0, 0, 0};
    // The head stage's own current noise (SimKorvAmplifierBenchNoise.cpp), in place of
    // imonNoise while on: the thermal noise of the range's feedback resistor and of what is
    // connected to the input, and the input stage's voltage noise across the input
    // capacitance, whose current rises with frequency, all in the bandwidth Filter 1 leaves (openBandwidth with it off), times the range's
    // transimpedance and the output gain.
    struct HeadStageNoise {
      bool on = false;
      double temperature = 295;     // K
      double voltageNoise = 3e-9;   // V/sqrt(Hz)
      double inputC = 10e-12;       // F
      double openBandwidth = 100e3; // Hz
    } headStage;
    // The gain of the test DAC's paths into the current monitor (ProbeOut, OutAmp) and into the
    // stimulus (StimIn). The OutAmp path takes the test DA in place of the probe's inverting
    // output stage: the current monitors show it inverted.
    double probeOutGain = 1, outAmpGain = -1, stimInGain = 1;
    HfResponse hf;
    // The probe-output path follows HfResponse; off, it passes the fast and the slow feedback
    // compensation the tau DACs and the tau range bits set (as the HF plant's compensation).
    bool hfModel = false;
    // The mux gain switch (switch register 39 bit 1, present with option bit 0) multiplies the
    // multiplexer output by muxGainSwitch. testDacTap: the TSTDAC code reads the test DA also
    // while every test path is off, as the board's own tap of the test DAC does.
    double muxGainSwitch = 1;
    bool testDacTap = false;
    // BNC cables between interface and amplifier: an unplugged DA reaches nothing, an
    // unplugged AD reads 0.
    std::vector<int32_t> unpluggedDa, unpluggedAd;
    uint32_t seed = 1;
    CcBench cc;  // current clamp and C-fast
    // The high-frequency plant of the HF calibration (SimKorvAmplifierBenchHF.cpp). While on,
    // or with the calibration circuits set, the test integrator drives a current of
    // -C x integratorRate[0] x the test DA through the chosen injection capacitor C (injectionC
    // and ten times it, or the calibration circuits' values) into the probe input; the current
    // monitor carries it times the range's gain and the output gain through the range's plant:
    // a main pole of mainTau, and a fast and a slow droop of amplitude fastAmp, slowAmp and
    // time constant fastTau, slowTau (the input is x' + fastAmp LP(x') + slowAmp LP(x')). The
    // compensation answers from the six DACs as the control model reads them: the HF branch
    // (on while the range's HF switch bit is set) and the plain path give
    // (4095 / GainTrim) (HFComp / 2048 x plain x LP(x') + branch x HP(x')), with plain and
    // branch such that HFComp = hfComp and GainTrim = gainTrim make it x'; FastFeedback and
    // FastSeries add 0.3 (128 - FS) / FF times a low pass of r1 x 256 / FF (r1 8.2 us, or
    // 58 us with tau range bit 0), the slow pair likewise (100 us or 1 ms, bit 1). Flat exactly
    // when every DAC realises its plant value. mainRef: 22 us (low, medium), 330 us (high).
    // The low range has no droops and is flat at HFComp 4095 and GainTrim 3100: the injection
    // capacitor step (HFComp 4095, the gain trim at 1240, x40) then reads 100 V/s/V x 5e6 V/A x
    // 40 x 3100 / 1240 = 5e10 V/V per farad, the factor it divides by.
    struct HfPlant {
      bool on = false;
      double injectionC = 1e-12;
      struct Range {
        double hfComp = 2048, gainTrim = 3000;
        double fastTau = 30e-6, fastAmp = 0.08, slowTau = 2e-3, slowAmp = 0.05;
      } range[3] = {{4095, 3100, 30e-6, 0, 2e-3, 0}, {}, {}};
    };
    HfPlant hfPlant;
    // Chirp filters: the frequency responses the chirp steps measure (see ChirpFilters).
    ChirpFilters filters;
  };
  // What the bench saw of one run.
  struct Run {
    int32_t samples = 0;
    double interval = 0;
    std::vector<int16_t> daChannels, adChannels;
    int32_t mux = -1;
    int32_t testPath = 0;
    double stimPeak = 0;  // the largest |volts| the stimulus DA played
    // The board the run answered for, and the probe selector's position (0-based) on it; -1
    // without a selector.
    int32_t board = 0;
    int32_t probe = -1;
  };
  // A command word with the run and the sample at which it was latched.
  struct Latch {
    uint16_t word = 0;
    int32_t run = 0;
    int32_t sample = 0;
  };

  explicit SimKorvAmplifier(char optionLetter = 'T', int32_t boards = 1);

  void setCell(const Cell& cell) { m_cell = cell; }
  const Cell& cell() const { return m_cell; }
  // The circuit the cell, the registers and the interface make now (outside the service bench).
  SimKorvCircuit::Params circuitParams(int32_t board = 0) const { return circuitOf(board); }
  void setChannels(const Channels& channels) { m_channels = m_wired = channels; }
  // A board of several amplifiers with monitor and stimulus channels of its own (as the
  // program assigns them to each amplifier): while the board select picks it, a run reads its
  // stimulus DA and answers on its current and voltage ADs from its own registers; the ADs of
  // the other boards with channels of their own answer their boards' cell model. A board
  // without its own channels takes those of setChannels.
  void setBoardChannels(int32_t board, const Channels& channels);
  // Off: words are still recorded (they are on the wire) but not taken, and the monitors
  // read 0.
  void setAnswering(bool on) { m_answering = on; }
  void setEepromWiring(const EepromWiring& wiring);
  // The monitor multiplexer of the selected board drives the test input: code 1 gives 5 V
  // when the amplifier carries the chip-select EEPROM (else 0 V), code 5 gives 0 V, code 10
  // follows the board's own stimulus DA channel with gain 1, code 14 carries the current
  // monitor, other codes give 0 V. Boards
  // count from 0 and take the stimulus channels 3, 2, 1, 0 of a unit of several amplifiers.
  // The small EEPROM of a chip-select amplifier answers only while the command words carry the
  // chip-select bit; without it the select line alone enables the chip.
  void setCsEeprom(bool on) { m_csEeprom = on; }
  void setBoardStimDa(int32_t board, int32_t channel);
  int32_t boardCount() const { return int32_t(m_boards.size()); }
  SimMicrowireChip& smallEeprom() { return m_small; }
  SimPageChip& pageEeprom() { return m_page; }
  bool eepromSelected() const { return m_eepromSelect; }
  // What the factory puts into the page EEPROM: page 0 "EEPROM_Korv" and the version string
  // (serial, option letter, amplifier count), and for each board b the default calibration as
  // SCALE block (pages 56 b + 4, dated calibDate, with serial and letter) and an empty-weight
  // CFAST block (pages 56 b + 20, the three sets' sample intervals 5, 10 and 20 us).
  void storeFactoryContent(const char* serial = "410123", const char* calibDate = "01-Jan-2026");
  std::string versionString() const;
  // Writes bytes into the page EEPROM from the first byte of page on.
  void storePages(int32_t page, const std::vector<uint8_t>& bytes);
  // Samples of the last run that drove the EEPROM output channel.
  int32_t lastEepromRun() const { return m_eepromRun; }

  // The register image of a board (0..boards-1).
  // Inline: the bench reads the registers many times for every sample it answers.
  const uint16_t* registers(int32_t board = 0) const {
    return m_boards[size_t(std::clamp<int32_t>(board, 0, int32_t(m_boards.size()) - 1))].regs;
  }
  uint16_t reg(int32_t r, int32_t board = 0) const { return registers(board)[r]; }
  // Every latched word (14 bits), in order.
  const std::vector<uint16_t>& words() const { return m_words; }
  void clearWords() { m_words.clear(); }

  // What the image selects: clamp mode 1 voltage clamp, 2 current clamp, -1 inconsistent
  // bits; gain range 0..2 (-1 when the range bits match no range); gain step factor (0 for
  // an unknown combination); the current monitor's gain in V/A; filter frequencies in Hz
  // (filter 2: 0 when bypassed); holding in volts from the stimulus DA; the pipette offset
  // DAC in volts; C-slow in farads and series conductance in siemens (0 with C-slow off);
  // leak conductance in siemens; current-clamp range high.
  int32_t clampMode(int32_t board = 0) const;
  int32_t gainRange(int32_t board = 0) const;
  int32_t gainStepFactor(int32_t board = 0) const;
  double gain(int32_t board = 0) const;
  double filter1(int32_t board = 0) const;
  double filter2(int32_t board = 0) const;
  double offsetVolts(int32_t board = 0) const;
  double cslow(int32_t board = 0) const;
  double gseries(int32_t board = 0) const;
  double leak(int32_t board = 0) const;
  bool ccRangeHigh(int32_t board = 0) const;
  double holdingVolts() const { return m_holding; }
  int32_t selectedBoards() const { return m_select; }

  // The service bench (see above); clearServiceBench returns to the plain amplifier.
  void setServiceBench(const ServiceBench& bench);
  void clearServiceBench();
  bool hasServiceBench() const { return m_benchOn; }
  ServiceBench& bench() { return m_bench; }
  // The test integrator's output now (V), and the test path the switches select.
  double integratorVolts() const { return m_integrator; }
  int32_t testPath(int32_t board = 0) const;
  // The probe offset DAC code at which the current monitor reads what the GND code reads.
  double probeNullingCode() const;
  // The runs since the last clear, and the latched words with their run and sample.
  const std::vector<Run>& runs() const { return m_runs; }
  const std::vector<Latch>& latches() const { return m_latches; }
  void clearRecords() {
    m_runs.clear();
    m_latches.clear();
  }
  // The model circuits of the service: position 0 10 Mohm, 1 0.5 Gohm, 2 the shield (open).
  static Cell ModelCircuit(int32_t position);
  // The HF plant: the six compensation DACs (HFComp, GainTrim, FastSeries, SlowSeries,
  // FastFeedback, SlowFeedback), the tau range bits, the HF switch bits, the range and the
  // samples of each run it answered, and the time constant of its main pole in a range.
  struct HfRun {
    int32_t dacs[6] = {};
    int32_t tauBits = 0, hfSwitch = 0, range = 0, samples = 0;
  };
  const std::vector<HfRun>& hfRuns() const { return m_hfRuns; }
  void clearHfRuns() { m_hfRuns.clear(); }
  static double HfMainTau(const ServiceBench::HfPlant& plant, int32_t range);
  // The head stage's current noise (A rms) with a feedback resistor and a source resistance
  // (0: none) on the input, in a noise bandwidth.
  static double HeadStageCurrentNoise(const ServiceBench::HeadStageNoise& noise, double feedbackR,
                                      double sourceR, double bandwidth);

  // Calibration circuits: what the calibration sequence's steps see of the compensation and
  // stimulus circuits, each with its true constant and linearisation (see
  // SimKorvAmplifierBenchCalibration.cpp). Active only with the service bench on and once set.
  struct CalibrationCircuits {
    // VREF (code 0) carries the stimulus DA x stimDacGain (x extRangeFactor with the extended
    // stimulus range switch, register 29 bit 3), the pipette offset DAC (12-bit DAC 16) as
    // (code - vpZero) / vpScale, and the test DA's Rs and stimulus scale paths below.
    double stimDacGain = 0.1, extRangeFactor = 5.0;
    double vpZero = 2048, vpScale = 10240;
    // PF1 (code 4): the stimulus DA x stimDacGain / cfastAmpScale per count of (C-fast 1 DAC 9
    // + cfast1Add[range bits of register 43]) plus cfast2Gain / 255 per count of (C-fast 2 DAC
    // 8 + cfast2Add[register 37]).
    double cfastAmpScale = 170.667;
    double cfast1Add[8] = {0, 200, 400, 600, 800, 1000, 1200, 1400};
    double cfast2Gain = 0.15;
    double cfast2Add[16] = {0, 200, 400, 600, 800, 1000, 1200, 1400, 1600, 1800, 2000, 2200,
                            2400, 2600, 2800, 3000};
    // The extended C-fast range (register 29 bit 2) also drives the 10 pF capacitor (PF10,
    // code 2) with this share of the C-fast drive, so that the drive injects through 1 pF plus
    // two thirds of 10 pF, as the control model programs C-fast in that range.
    double cfastExtendedShare = 2.0 / 3.0;
    // CSLOW (code 3): a node that follows -stimulus x stimDacGain x cslowScale / (C-slow DAC 20
    // + cslowAdd[C-slow steps]) with the time constant gseriesScale x cslowScale / (G-series
    // DAC 21 x gseriesFactor[G-series code] x (C-slow DAC + add)), shortened by the C-slow
    // fraction DAC (8-bit DAC 7) to (1 - code / rsFractionScale) of it. The G-series code's
    // three switches: bit 1 selects the lowest decade (1), else bit 0 the middle one (10), else
    // the top one (100) is on; bit 2 adds a divider of 0.3.
    double cslowScale = 10240;
    double cslowAdd[32] = {};  // {} gives i x 2048
    double gseriesScale = 0.41;
    double gseriesFactor[8] = {100, 10, 1, 1, 30, 3, 0.3, 0.3};
    double rsFractionScale = 171.85;
    // The C-slow range switches put the node on the 1 pF injection capacitor's drive (PF1,
    // range 2; range 1 through the divider cslowDivider) or on the 10 pF one's (PF10, range 3).
    double cslowDivider = 0.319;
    // Series resistance: MVPA05 (code 15) carries the test DA x rsMonitorGain on the probe
    // output path, through the current monitor's HF compensation stage (mvpaCompensation);
    // with Rs on (register 38 bit 1) VREF carries -test x rsMonitorGain x (DAC 23)
    // / rsScale, x rsRangeFactor with the Rs range (register 38 bit 2), through the lag of
    // rsCompTau (s; register 38 bit 3 the long one; 0 none).
    double rsMonitorGain = 1.0, rsScale = 20500, rsRangeFactor = 5.0;
    double rsCompTau[2] = {10e-6, 100e-6};
    // Stimulus scale DACs (8-bit DACs 4, 5) on the StimIn path: VREF carries the test DA x
    // (DAC 4 - stimScaleZero) / (stimScaleSlope x DAC 5), and VMON (outside current clamp)
    // ten times that, as it shows the command.
    double stimScaleZero = 133, stimScaleSlope = -10;
    // The injection capacitors (1 pF, 10 pF by register 42 bit 3) on the test integrator path:
    // their current reaches IMON (code 14) through the HF plant (x extRangeFactor with the
    // range); at the injection capacitor step's settings -test x capacitance x 5e10.
    double injection[2] = {1.02e-12, 10.3e-12};
    // The second VMon range (register 33 bit 0): vmon x vmonHighGain + vmonHighOffset.
    double vmonHighGain = 10, vmonHighOffset = 0;
  };
  void setCalibrationCircuits(const CalibrationCircuits& circuits);
  const CalibrationCircuits& calibrationCircuits() const { return m_cal; }

  // The probe input and the reference gain trim, for the service prompts and the probe input
  // test (on only with the service bench). The model circuit itself is the cell (ModelCircuit):
  // its 10 MOhm position feeds the probe input from the stimulus reference, which the VREF code
  // then follows. Every value the test reads off the probe output (mux code 6, before the
  // output gain stage) is one of these parameters.
  struct ProbeInputBench {
    bool on = false;
    double vrefGain = 0.1;    // VREF code: + vrefGain x the stimulus DA (V/V)
    double inputGain = 0.5;   // 10 MOhm circuit: probe output -0.75 x vrefGain x inputGain per V
    double stimFeed = 0.1;    // otherwise: the command potential on the probe output (V/V)
    double restOffset[3] = {0, 0, 0};  // probe output at rest per gain range (V)
    // The Vp offset DAC (IC4A) moves the probe output by (vpNull - code) x vpVoltsPerCount;
    // above 1, vpCurve bends the side below the null to that power (a fault).
    double vpNull = 2048, vpVoltsPerCount = 0, vpCurve = 1;
    double cmr = 0;           // the current monitor follows the stimulus DA by cmr / 133.3
    // The injection capacitors (1 pF, 10 pF) on the test integrator path: probe output per V
    // of the test DA, per gain range.
    double injection[2][3] = {{0, 0, 0}, {0, 0, 0}};
    // injectedCurrent: the probe output also carries -outputShare x transimpedance[range] of
    // the current the integrator injects through the chosen capacitor, as it carries the
    // 10 MOhm circuit's current (outputShare x inputGain x 10 MOhm is transimpedance[0]).
    bool injectedCurrent = false;
    double outputShare = 0.75;
    // The special cable from DA 0 to the probe input: the current monitor steps by
    // refTrimGain x (refTrimNull - trim) per V of DA 0, the trim the reference gain trim DAC
    // (12-bit DAC 23) while its switch and the VrefX2 switch are on on a letter-Y amplifier,
    // else 0. refTrimCurve > 1 bends its side below the null to that power (a fault a secant
    // search crawls on).
    bool refGainCable = false;
    double refTrimGain = 1e-2, refTrimNull = 2500, refTrimCurve = 1;
    // While the gain range bits disagree (the test defaults clear the HF and tau range bits),
    // the probe's own range switches (L3 bits 2, 3) decide its gain: the current the command
    // drives through what is connected, times transimpedance[range] and the output gain.
    double transimpedance[3] = {5e6, 5e8, 5e10};
    // The probe's current noise on the current monitor per range of its own switches (V rms
    // at output gain 1, times the output gain), what the noise spectra measure.
    double noise[3] = {0, 0, 0};
  };
  // The front BNC cables a user plugs for the cable tests, beside the amplifier's own wiring
  // (Channels); -1 where none is plugged. An interface DA into the external stimulus input of
  // current clamp joins the command in current clamp and, outside the clamp modes, drives the
  // test integrator through the chosen test capacitor; one into that of voltage clamp joins
  // the pipette command through the external stimulus scale (its DACs, 8-bit DACs 4 and 5,
  // while register 32 bit 1 routes it). The V-Monitor output shows the voltage monitor; the FILTER-1 and
  // FILTER-2 outputs show the current monitor after Filter 1 and the IMon2 signal, inverted.
  struct FrontCables {
    int32_t extStimCC = -1, extStimVC = -1;
    int32_t vmonAd = -1, filter1Ad = -1, filter2Ad = -1;
  };
  void setFrontCables(const FrontCables& cables) { m_cables = cables; }
  const FrontCables& frontCables() const { return m_cables; }

  // A probe selector on the interface's selector port (a DA channel of digital words). A word
  // the port carries with bit 14 clear is the selector's: with bit 6 it sets the line of the
  // selector's EEPROM (high with bit 11); else with bit 7 it writes the DAC nibble of bits 8-11
  // into nibble (bits 12-13) of the 12-bit DAC, nibble 3 loading it; else it switches the board
  // of bits 12-13 to the probe of bits 8-11 (0-based). While the EEPROM line is high the port's
  // other words clock the selector's three-wire EEPROM (chip select 0x400, clock 0x200, data
  // 0x100), whose data output the input channel's bit answers. The EEPROM holds the
  // identification text: a name of 6 characters, a revision letter, the number of amplifier
  // blocks it serves (2 digits), 'x' and its number of probes (2 digits). One selector serves
  // every board of the unit.
  struct ProbeSelector {
    std::string identification;
    int32_t port = 8;
    int32_t inputAd = 16;
    int32_t inputBit = 14;
  };
  void setProbeSelector(const ProbeSelector& selector);
  bool hasProbeSelector() const { return m_selectorOn; }
  // The position (0-based) the selector last switched a board to; -1 before any, or without it.
  int32_t selectorPosition(int32_t board = 0) const;
  // The 12-bit DAC code last loaded; -1 before any.
  int32_t selectorDac() const { return m_selectorDac; }
  bool selectorEepromLine() const { return m_selectorLine; }
  SimMicrowireChip& selectorEeprom() { return m_selectorChip; }

  // The probe's range by its own switches: 0 low, 1 medium, 2 high, -1 none.
  int32_t probeRange(int32_t board = 0) const;
  void setProbeInputBench(const ProbeInputBench& b) { m_probeInput = b; }
  ProbeInputBench& probeInputBench() { return m_probeInput; }
  // The reference gain trim DAC's code at each run on DA 0 since the bench was set, while the
  // special cable is plugged.
  const std::vector<int32_t>& refTrimRuns() const { return m_refTrimRuns; }

  // Service commands in a run without hardware: once served, the amplifier puts commandBench
  // in place whenever a service command's frame opens (wired as the working state's channels
  // say, its runs without real-time pace, the program on the simulated clock, so the command's
  // minutes take the bench's time), and answers as the plain amplifier again when it closes.
  // The faults and cables a user sets up go into commandBench before the command; the bench
  // is the healthy unit's, with its calibration circuits and probe input.
  void serveServiceCommands(SimBoardDriver* board);
  ServiceBench commandBench = HealthyServiceBench();
  // The bench of an amplifier in order: every path within the self-test's limits.
  static ServiceBench HealthyBench();
  // The healthy unit (SimKorvAmplifierBenchHealthy.cpp): the bench, calibration circuits and
  // probe input of a fault-free amplifier together, on which its whole calibration and Full
  // Test pass; setHealthyServiceBench puts all three in place.
  static ServiceBench HealthyServiceBench();
  static ProbeInputBench HealthyProbeInput();
  void setHealthyServiceBench();

  void runStarted(const SimBoardDriver& board, int32_t samples, double interval) override;
  // Where the interface takes AD sample k, in seconds from the start of DA sample k: its
  // DA-to-AD delay for the board kind in use (ADMeasure), one sample later, within one sample
  // either side. The cell and the service bench's filters are both read there.
  static double AdReadOffset(const SimBoardDriver& board, double interval);
  // The cell and the current monitor as the board's registers set them now.
  SimKorvCircuit::Params circuitOf(int32_t board) const;
  // Filter 1 as the head stage builds it, by the filter-1 setting and the option letter.
  void headStage(int32_t board, SimKorvCircuit::Params& p) const;
  double headStagePole(int32_t board) const;
  bool adSample(int32_t channel, int32_t k, int16_t& value) const override;
  uint16_t readClipping() override;
  // The PLIX 3 strobes each command word to the unit itself: latched as the DA pattern would be.
  void amplifierWord(uint16_t word) override {
    if (word & 0x8000) latch(uint16_t(word & 0x3FFF));
  }

 private:
  struct Board {
    uint16_t regs[kRegisters] = {};
    uint16_t pending[kRegisters] = {};
  };
  struct Node {
    double vm = 0;     // membrane potential
    double vc = 0;     // C-slow compensation node
    double y1 = 0, y2 = 0;  // filter states of the current monitor
  };

  void latch(uint16_t word, int32_t sample = -1);
  // The bench's answers of one run, after the cell model (imon and vmon codes in place).
  void benchRunStarted(const SimBoardDriver& board, int32_t samples, double interval, int32_t mux);
  // One sample of the bench: adds the probe, test and noise signals to imon and answers the
  // multiplexer output (V). command: the pipette command (VC, V) or current (CC, A).
  double benchSample(const SimBoardDriver& board, int32_t k, double dt, double command,
                     double& imon, double vmon, int32_t muxBoard);
  double hfProbe(double x, double dt);
  // The HF plant's current monitor volts for one sample of the test DA on the test integrator
  // path, and the current the injection capacitors carry into the probe input for it (A).
  double hfPlantSample(double test, int32_t board, double dt);
  // The HF compensation stage as the MVPA05 code shows a voltage put on the probe output: the
  // plain path weighted by HFCompDac / GainTrimDac, and with an HF switch bit on the fixed
  // differentiator of that range (4096 x its main reference / GainTrimDac). The code's own
  // pole follows in its mux path.
  double mvpaCompensation(double v, double dt, const uint16_t* r);
  double injectedCurrent(double test, const uint16_t* r) const;
  // The linearisation factor of a compensation DAC (see ServiceBench); 1 without a bench.
  double bowed(double bow, int32_t dac) const;
  double daVolts(const SimBoardDriver& board, int32_t channel, int32_t k) const;
  double benchPath(int32_t code, double x, double dt, double& state);
  // Chirp filters (see ChirpFilters). Each stage is a continuous two-state system (a low-pass
  // section, or the integrator with its auto-zero loop) advanced exactly over kSubSteps parts
  // of a sample, its input held over each part, so that stages in series see each other's
  // course within the sample. An output is read where the interface takes the AD sample: at
  // m_readFraction of the sample before (from the interface's DA-to-AD timing, ADMeasure).
  static constexpr int32_t kSubSteps = 16;
  struct Stage {
    double key[7] = {-1};                      // A, B and the part length of the cache
    double phi[4] = {}, gamma[2] = {}, x[2] = {};
    double course[kSubSteps + 1] = {};         // state 0 over the sample just run
    double before[kSubSteps + 1] = {};         // and over the one before it
    int64_t run = -1;                          // the run of its last sample
  };
  // Between two runs the filters go on settling to what their inputs hold, for the time the
  // program clock moved, and at least for the interface's turnaround between runs.
  static constexpr double kRunTurnaround = 1e-3;
  void settleStage(Stage& s, const double a[4], const double b[2], double input);
  int64_t m_benchRun = 0;
  double m_benchGap = 0;
  // Runs one sample of the stage on in[0..kSubSteps] (its input over the sample) and answers
  // its output at the reading point.
  double stageSample(Stage& s, const double a[4], const double b[2], const double* in, double dt);
  double lowPassSample(Stage& s, double f, double q, const double* in, double dt);
  void chirpRunStarted(const SimBoardDriver& board, double interval);
  double filter1Sample(double x, double dt);
  double stimFilterSample(double x, double dt);
  // The integrator's output on the test input with the auto-zero loop; false without it.
  bool autoZeroSample(double test, double rate, double dt);
  void filter2Section1(double imon, double vmon, double dt);
  double filter2Output(double muxVolts, double dt);
  // Filter 2 from its source to the IMon2 AD is there: with the filters, or routed flat.
  bool filter2Modelled() const;
  double f2OffsetVolts() const;
  Stage m_filter1, m_stimFilter, m_f2Sections[2], m_autoZeroLoop;
  double m_readFraction = 1, m_filter1Read = 0, m_f2Pol1 = 0, m_f2Out = 0, m_lastMux = 0;
  bool unplugged(const std::vector<int32_t>& list, int32_t channel) const;
  double adOffset(int32_t channel) const;
  bool selected(int32_t board) const;
  // One sample: the monitor voltages for the command (VC: pipette volts; CC: amperes).
  void step(double command, double dt, Node& n, double& imon, double& vmon,
            int32_t board = 0) const;
  double ccScale(int32_t board) const;

  char m_letter;
  std::string m_serial;
  std::vector<Board> m_boards;
  int32_t m_select = 0;  // board-select nibble (0: all)
  Cell m_cell;
  // The channels of the board the run answers for (m_active), and those setChannels gave.
  Channels m_channels, m_wired;
  int32_t m_active = 0;
  std::vector<Channels> m_boardChannels;
  std::vector<bool> m_ownChannels;
  const Channels& channelsOf(int32_t board) const;
  // The pipette command of a board at sample k: VC volts or CC amperes.
  double commandOf(const SimBoardDriver& board, int32_t b, int32_t k) const;
  // The other boards with channels of their own: their cell model's answers of the run.
  struct BoardAnswer {
    Node node;
    SimKorvCircuit circuit;
    std::vector<int16_t> current, voltage;
    std::vector<double> lead;
  };
  std::vector<BoardAnswer> m_boardAnswers;
  bool m_answering = true;
  std::vector<uint16_t> m_words;
  Node m_node;
  // Without the service bench the cell answers as the continuous circuit it is.
  SimKorvCircuit m_circuit;
  void circuitSample(SimKorvCircuit& circuit, double command, int32_t k, double interval,
                     double readOffset, int32_t board, double& imon, double& vmon,
                     std::vector<double>& lead, double* imon1 = nullptr) const;
  // The current monitor of a run's sample k after filter 2 from the readings' `lead` values:
  // the one of the reading its lead falls into, the last input held for the readings beyond
  // the run.
  void leadMonitor(SimKorvCircuit& circuit, double held, int32_t samples, int32_t board,
                   std::vector<double>& lead) const;
  std::vector<double> m_lead;
  double m_holding = 0;
  std::vector<int16_t> m_current, m_voltage;
  EepromWiring m_eeprom;
  SimMicrowireChip m_small;
  SimPageChip m_page;
  bool m_eepromSelect = false;
  std::vector<int16_t> m_eepromIn;
  int32_t m_eepromRun = 0;
  void updateEepromSelect();
  double m_adScale = 3200;
  bool m_csEeprom = true;
  std::vector<int32_t> m_boardStimDa{3, 2, 1, 0};
  std::vector<int16_t> m_test;
  // Front cables: the FILTER-1 output of each sample, and the command's share of the cable into
  // the voltage-clamp stimulus input.
  FrontCables m_cables;
  std::vector<int16_t> m_filter1Out;
  double extStimVcVolts(const SimBoardDriver& board, int32_t k) const;
  double extStimCcVolts(const SimBoardDriver& board, int32_t k) const;
  double extStimScale(const uint16_t* r) const;
  bool m_benchOn = false;
  ServiceBench m_bench;
  std::mt19937 m_noise{1};
  // The head stage's noise: its own generator, and its band-limited course within a run.
  double headStageVolts(int32_t board, double feedbackR, double dt);
  std::mt19937 m_headNoise{1};
  double m_headState = 0;
  int64_t m_headRun = -1;
  double m_integrator = 0;
  // The clipping lines per board: latched since the interface's last read, and at the last
  // sample, which the held outputs keep until the next run.
  uint16_t m_clipLatch = 0, m_clipNow = 0;
  double m_lastRunEnd = 0;
  double m_pathState[16] = {};
  double m_hfFast = 0, m_hfSlow = 0;
  std::vector<Run> m_runs;
  std::vector<Latch> m_latches;
  // Calibration circuits.
  double calibrationSignal(const SimBoardDriver& board, int32_t k, double dt, int32_t code,
                           int32_t path, const uint16_t* r);
  double calibrationVmon(double vmon) const;
  // The C-fast amplifiers' drive of the injection capacitors for the stimulus DA volts; where
  // the bench's filters are in place both follow the command behind the stimulus filter, and
  // C-fast 2 follows it through its tau ((IC55 + 1) x cfastTauStep).
  double cfastDrive(double stim, double dt, const uint16_t* r);
  // The command behind the stimulus filter where the bench's filters are in place.
  double stimSeen(double stim, double dt);
  Stage m_cfast2Lag;
  bool m_calOn = false;
  CalibrationCircuits m_cal;
  // The compensation circuits' states (SimKorvAmplifierBenchCompensation.cpp), advanced by one
  // sample (after the time between runs at a run's first sample); they answer the new state.
  struct CompensationLag {
    double x = 0, u = 0;  // the state at the start of the sample before, and its input there
    int64_t run = -1;
  };
  double lagSample(CompensationLag& lag, double target, double tau, double dt);
  double cslowNodeSample(double stim, double dt, const uint16_t* r);
  double rsCompSample(double test, double dt, int32_t path, const uint16_t* r);
  double cslowDrive(int32_t code, double node, const uint16_t* r) const;
  // The fast and the slow feedback compensation on what enters at the probe output
  // (SimKorvAmplifierBenchHF.cpp): x plus 0.3 (128 - series) / feedback times a low pass of
  // reference x 256 / feedback, per pair, as the HF plant's compensation adds them.
  double feedbackCompensation(double x, double dt, const uint16_t* r);
  CompensationLag m_cslowLag, m_rsLag, m_fastFeedback, m_slowFeedback;
  // Current clamp and C-fast (SimKorvAmplifierBenchCC.cpp): what the bench adds to the current
  // monitor at sample k, and the CC switch step on the multiplexer code.
  double ccBenchImon(int32_t k, double dt, double command, int32_t board);
  double ccSwitchStep(const SimBoardDriver& board, int32_t k, double dt, int32_t code);
  int32_t ccGainOf(int32_t board) const;
  double ccTracking(int32_t board);
  int32_t m_ccStepSample = -1;
  double m_lfvcVolts = 0, m_lfvcTime = 0, m_lfvcShown = 0;
  double m_cfastLast = 0, m_cfastLag1 = 0, m_cfastLag2 = 0, m_cfastY1 = 0, m_cfastY2 = 0;
  // The HF plant's filter states (plant droops, main pole, two compensation low passes) and
  // the run they belong to.
  double m_hfState[5] = {};
  size_t m_hfRun = 0;
  // The five low-pass factors of those states, 1 - exp(-dt / tau), each kept with the dt and
  // tau it was computed for: they change only when a run's interval or DACs do, and computing
  // them again for every sample was most of the plant's cost.
  struct HfLowPass {
    double dt = -1, tau = -1, alpha = 0;
  };
  HfLowPass m_hfAlpha[5];
  double hfAlpha(int32_t stage, double dt, double tau);
  double m_mvpaLast = 0;
  int64_t m_mvpaRun = -1;
  std::vector<HfRun> m_hfRuns;
  // Probe input and reference gain trim: the VREF code's part, the probe output (code 6) and
  // what they add to the current monitor.
  ProbeInputBench m_probeInput;
  double probeInputVref(const SimBoardDriver& board, int32_t k) const;
  double probeOutput(const SimBoardDriver& board, int32_t k, int32_t muxBoard) const;
  double probeInputImon(const SimBoardDriver& board, int32_t k, int32_t muxBoard, double dt);
  void probeInputRunStarted(const SimBoardDriver& board);
  std::vector<int32_t> m_refTrimRuns;
  // The option-Y output (SimKorvAmplifierOptionY.cpp): the reference gain trim of a letter-Y
  // amplifier, and what the special DA 0 cable shows of it on the current monitor.
  bool hasOptionYOutput() const;
  bool referenceTrimOn(const uint16_t* r) const;
  double referenceTrimImon(const SimBoardDriver& board, int32_t k, const uint16_t* r) const;
  // The probe selector (SimKorvAmplifierSelector.cpp): its words of a run, its EEPROM's answers.
  void selectorRunStarted(const SimBoardDriver& board, int32_t samples);
  bool m_selectorOn = false;
  ProbeSelector m_selector;
  SimMicrowireChip m_selectorChip;
  bool m_selectorLine = false;
  std::vector<int32_t> m_selectorAt;
  int32_t m_selectorDac = -1, m_selectorNibbles = 0;
  std::vector<int16_t> m_selectorIn;
};
