// A simulated two-electrode amplifier on the simulated interface board. It latches the
// control words of its command port (bit 15 set, bit 14 clear) into a register image of its
// own, in the 8-bit, 12-bit DAC and switch-latch forms; the same port's EEPROM line samples
// (bit 14 set: clock bit 1, data bit 0) drive its page EEPROM while switch register 6 bit 3 is
// clear. It answers the 16-bit status word on its status input (bit 9 high voltage, bit 10
// the CLAMP OFF button, bit 12 the EEPROM's data output) and, from a plant of electrodes and
// a model cell, its monitors and the 16 multiplexer channels, sample by sample: the
// headstages with their sense resistors, input shunts and fed currents, the probe capacitor
// from the test DA to the potential electrode, the leak input (IC711 bit 3) that sums the
// test DA into the current monitor, and an open loop that drives the outputs to their rail.
// The calibration's circuits are there too: the stimulus filter, the gain stage and current
// filter the test DA drives, the offset DAC paths, the clamp and compensation controllers
// with their offsets (in P-test mode the clamp controller drives the current electrode's
// headstage open loop). It records every word it sees.
//
// Multiplexer channels: 0 stimulus filter output, 1 V-pel, 2 I-cel, 3 V-pel offset DAC path,
// 4 I-cel offset DAC path, 5 V-cel offset DAC path, 6 clamp controller offset, 7 clamp
// controller output, 8 sense resistor volts, 9 gain stage, 10 I-comp, 11 I-comp offset DAC
// path, 12 V-comp offset DAC path, 13 compensation controller offset, 14 compensation
// controller output, 15 test DA.
#pragma once

#include <cstdint>
#include <vector>

#include "acquisition/SimBoardDriver.h"
#include "amplifier/sim/SimEEPROMChips.h"

class SimVeskAmplifier final : public SimDevice {
 public:
  static constexpr int32_t kRegisters = 48;
  struct Channels {
    int32_t commandPort = 9;
    int32_t statusIn = 17;
    int32_t stimDa = 3;
    int32_t testDa = 10;
    int32_t vmonAdc = 4;
    int32_t imonAdc = 5;
    int32_t vcelAdc = 6;
    int32_t muxAdc = 7;
    int32_t statusBit = 12;  // the EEPROM's data output
  };
  // A signal path: what the amplifier really does, for the measurements to find.
  struct Path {
    double gain = 1;
    double offset = 0;
  };
  // The electrodes and the model cell between them.
  struct Plant {
    double Rpel = 1e6;   // potential electrode
    double Rcel = 1e6;   // current electrode
    double Rcomp = 1e5;  // compensation electrode
    double Rm = 1e6;
    double Cm = 1e-9;
    double restingPotential = 0;
    // Offset potentials of the three electrodes, cancelled by the offset DACs.
    double pelOffset = 0, celOffset = 0, compOffset = 0;
    // The true sense resistance (V/A of the current monitor at factor 1) and the clamp
    // controller's gain constant (gain = k / potentiometer code).
    double senseResistance = 51000;
    double clampGainConstant = 255;
    // The stimulus input's volts per volt and the current-clamp factor (A per DA volt, the
    // current the current clamp puts into the cell through the current electrode).
    Path stimulus{1, 0};
    double ccAmperesPerVolt = 1.0 / 51000;
    // Potentiometer code per Hz of the current filter in ranges 0 and 1.
    double filterCodePerHz[2] = {1.769344982501772, 0.01450862885651452};
    // The paths of the electrode offset DACs (volts per DAC volt).
    Path vpelOffsetDac, vcelOffsetDac, icelOffsetDac, vcompOffsetDac, icompOffsetDac;
    // Monitors: voltage monitor of the potential electrode (a hundred times its potential,
    // the default scale's V-pel filter gain), V-cel monitor.
    Path vmon{100, 0}, vcel{1, 0};
    // The current electrode's input node: a shunt to ground, and the current the headstage
    // feeds into the node in proportion to its output (output / (celFeedFactor x sense
    // resistance)) to make up for the shunt. The probe's gain from the sense resistor's volts
    // to the I-cel signal. The current monitor shows the electrode's current, the sense
    // current with the fed share and less the shunt's.
    double celShunt = 1339313, celFeedFactor = 26.275, icelProbeGain = 1;
    // The compensation electrode's headstage in the same form, and the current its controller
    // drives per test-DA volt while it is switched on.
    double compSenseResistance = 10000, compShunt = 150000, compFeedFactor = 15;
    double compAmperesPerVolt = 1.0 / 10000;
    // The capacitor IC56 bit 1 connects from the test DA to the potential electrode's input,
    // and the electrode's own capacitance that its voltage settles with.
    double pelProbeCapacitance = 1.2e-11, pelCapacitance = 5e-12;
    // The electrode tips in the bath: their far ends are the grounded bath and the membrane
    // plays no part.
    bool bath = false;
    // The electrodes out of the bath: no current path, and the clamp drives the headstages'
    // outputs to their rail.
    bool loopOpen = false;
    double railVolts = 120;
    // The stimulus filter's corner: potentiometer code = code per Hz x corner + code at 0 Hz;
    // its gain and offset.
    double stimFilterCodePerHz = 0.0779, stimFilterCodeAt0 = 0;
    Path stimFilter{1, 0};
    // The offset a PI controller shows at its output grows with its time constant: offset =
    // gain x tau + offset. The P controllers' own input offsets.
    Path clampTauOffset{1, 0}, compTauOffset{1, 0};
    double clampNull = 0, compNull = 0;
    // The compensation controller's gain constant (gain = k / potentiometer code).
    double compGainConstant = 255;
    // The current electrode switched off at the model cell: no current path at its tip.
    bool celOff = false;
    // The 16 multiplexer channels' own transfer (see signal()).
    Path mux[16];
  };
  // Switches the calibration prompts name, set by hand on the real amplifier.
  struct Switches {
    bool modelCell = true;  // the model cell instead of a real one
    bool compElectrode = false;
  };

  SimVeskAmplifier();

  void setChannels(const Channels& c) { m_channels = c; }
  void setPlant(const Plant& p) { m_plant = p; }
  Plant& plant() { return m_plant; }
  void setSwitches(const Switches& s) { m_switches = s; }
  // The status bits the front panel sets (bit 9 high voltage, bit 10 CLAMP OFF).
  void setStatusBits(uint16_t bits) { m_status = uint16_t(bits & ~(1u << 12)); }
  uint16_t statusBits() const { return m_status; }
  // Called as each run starts, before its first sample: a test's plant that changes between
  // readings (a drifting offset, a button pressed during a measurement).
  struct RunHook {
    virtual ~RunHook() = default;
    virtual void runStarting(int32_t samples) = 0;
  };
  void setRunHook(RunHook* hook) { m_runHook = hook; }
  // Off: words are recorded but not taken.
  void setAnswering(bool on) { m_answering = on; }

  // The in-memory EEPROM; erased it holds 0xAD throughout.
  SimPageChip& eeprom() { return m_eeprom; }
  void eraseEeprom();
  void storeBytes(int32_t offset, const std::vector<uint8_t>& bytes);
  // A calibrated amplifier's EEPROM: the description naming this amplifier's channels and a
  // scale record whose gain table holds every index (calibration date "calibrated").
  void storeCalibration(bool compElectrode = false);
  bool eepromSelected() const { return m_selected; }

  const uint16_t* registers() const { return m_regs; }
  uint16_t reg(int32_t r) const { return (r >= 0 && r < kRegisters) ? m_regs[r] : 0; }
  const std::vector<uint16_t>& words() const { return m_words; }
  void clearWords() { m_words.clear(); }
  // Words seen per output run (each flush of the command cache is one run).
  const std::vector<int32_t>& wordsPerRun() const { return m_runs; }

  // What the register image selects.
  bool clampOn() const { return (m_regs[6] & 4) == 0; }
  bool voltageClamp() const { return (m_regs[28] & 2) != 0; }
  bool leakInput() const { return (m_regs[36] & 8) != 0; }
  int32_t muxChannel() const { return m_regs[34] & 0xF; }
  // The current monitor's gain in V/A and its filter frequency in Hz.
  double currentGain() const;
  double currentFilterHz() const;
  // The stimulus filter's corner in Hz; 0 while it is bypassed (IC13 bit 0).
  double stimFilterHz() const;
  // The clamp controller's gain (proportional part); infinite in PI mode.
  double clampGain() const;
  // Multiplexer signal of a channel for the present state and the command volts.
  double signal(int32_t channel, double command) const;
  // The present membrane potential and electrode current.
  double membranePotential() const { return m_vm; }

  void runStarted(const SimBoardDriver& board, int32_t samples, double interval) override;
  bool adSample(int32_t channel, int32_t k, int16_t& value) const override;

 private:
  void latch(uint16_t word);
  void step(double command, double test, double dt);
  double dacVolts(int32_t r) const { return m_regs[r] / 4000.0 - 0.512; }
  double rawSignal(int32_t channel, double command) const;
  // An electrode's headstage: sense-resistor current, electrode current, input node and
  // output, for a sense current it drives or an electrode current a clamp sets.
  struct Headstage {
    double sense = 0, electrode = 0, node = 0, output = 0;
  };
  struct Input {
    double R, senseResistance, shunt, feedFactor;
  };
  static Headstage Driven(const Input& in, double sense, double far);
  static Headstage Carrying(const Input& in, double electrode, double far);
  static Headstage Output(const Input& in, double output, double far);
  // The clamp controller's input offset in its present mode (P or PI), the P-test open loop,
  // and the two controllers' P outputs for an input.
  double clampCtrlOffset() const;
  bool pTest() const;
  double clampController(double test) const;
  double compController(double test) const;
  double testIn(double test) const { return (m_regs[2] & 4) ? test : 0; }
  Input celInput() const;
  Input compInput() const;

  Channels m_channels;
  Plant m_plant;
  Switches m_switches;
  uint16_t m_regs[kRegisters] = {};
  uint16_t m_pending[kRegisters] = {};
  uint16_t m_status = 0;
  bool m_answering = true;
  bool m_selected = false;
  SimPageChip m_eeprom;
  RunHook* m_runHook = nullptr;
  std::vector<uint16_t> m_words;
  std::vector<int32_t> m_runs;
  double m_vm = 0;
  // The current filter behind the gain stage, as the calibration measures it on multiplexer
  // channel 9: a four-pole low pass (two second-order sections) whose -3 dB point the filter
  // potentiometers set. The current monitor's own output keeps a first-order response at
  // the same point.
  struct CurrentFilter {
    double x[4] = {};
    double out() const { return x[2]; }
    void step(double in, double hz, double dt);
  };
  CurrentFilter m_stageFilter;
  double m_imonState = 0;
  Headstage m_cel, m_comp;
  double m_pelTest = 0;
  double m_lastTest = 0;
  double m_stimState = 0, m_stageState = 0;
  // The two-electrode layer's clock at the last run's start: between runs the filters settle
  // on the levels the next run starts with.
  double m_lastRun = 0;
  bool m_ran = false;
  void settle(double seconds, double command, double test);
  double stageInput(double test) const;
  double stimInput(double command) const;
  double m_test = 0;
  double m_adScale = 3200;
  std::vector<int16_t> m_statusIn, m_vmon, m_imon, m_vcel, m_mux;
};
