// The model-cell bench for the two-electrode amplifier's calibration and self-test: the
// simulated amplifier takes the register words and answers the status input and EEPROM, and
// the bench answers its monitors and the 16 multiplexer channels from signal paths whose
// gains, offsets, filter corners and controller characteristics the test chooses. The paths
// are static (no settling), so every measured figure follows from the plant's numbers alone.
// The prompts are answered by a scripted alert that sets the model cell's switches; waits
// run on a virtual clock; the chirp response reports the corner of the filter selected.
#pragma once

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "VekoFixture.h"
#include "amplifier/control/AmplAlert.h"
#include "amplifier/drivers/VekoClock.h"
#include "amplifier/drivers/VekoEEPROM.h"
#include "amplifier/drivers/VekoSelfTest.h"
#include "base/DateTime.h"

class VekoBench final : public SimDevice {
 public:
  struct Path {
    double gain = 1, offset = 0;
    double at(double x) const { return gain * x + offset; }
  };
  struct Plant {
    double muxGain = 1.02, muxOffset = 0.004;
    // The offset DAC paths of V-pel, I-cel, I-comp, V-cel, V-comp (volts per DAC volt).
    Path vpelDac{1.0, -0.05}, icelDac{0.9, 0.06}, icompDac{1.1, -0.08}, vcelDac{0.95, 0.03},
        vcompDac{1.05, -0.02};
    double vpelResidual = 0.002, vcelResidual = -0.003, icelResidual = 0.0015;
    double vcompResidual = 0.001, icompResidual = -0.002;
    // The test DA into the potential electrode and V-cel, and the current probe's factor.
    double vpelTestGain = 1, vcelTestGain = 10, probeGain = 0.97;
    Path vmon{9.8, 0.012};
    // Stimulus filter: gain bypassed, the gain lost per code below 255, the offset, and the
    // corner's line code = perHz * F + at0.
    double stimGain0 = 0.99, stimGainPerCode = 2e-5, stimOffset = 0.003;
    double stimCodePerHz = 0.08, stimCodeAt0 = -2;
    // Controllers: P gain -256 G / (code + c0) about the null of the offset DAC; the PI
    // offsets b + k tau on the error amplifier; the PI null's extra shift.
    double clampG = 1.1, clampC0 = 3, clampNull = 0.02;
    double compG = 0.9, compC0 = 5, compNull = -0.015;
    double clampTauK = 20, clampTauB = 0.01, compTauK = -10, compTauB = 0.03;
    double piShift = 0.004;
    // Current gain stage: factor scale * 255 / code, times second when the range bit is set.
    double stageScale = 1.02, secondStage = 10.3, stageOffset = 0.005, imonOffset = 0.007;
    // Current filter corner line code = perHz * F + at0 in ranges 0 and 1.
    double filterPerHz[2] = {1.8, 0.0146}, filterAt0[2] = {1.0, 2.0};
    bool compElectrode = true;
  };
  // The model cell's switches as the prompts have the user set them.
  struct Cell {
    bool celBath = true, pelBath = true, celOff = false;
  };

  Plant plant;
  Cell cell;
  SimVeskAmplifier amp;
  // Called as each run starts, with the words of the run already taken: a test's plant that
  // changes between readings.
  std::function<void(int32_t samples)> onRun;

  double dacVolts(int32_t r) const { return amp.reg(r) / 4000.0 - 0.512; }
  bool bit(int32_t r, int32_t b) const { return (amp.reg(r) >> b) & 1; }
  int32_t nibble(int32_t r) const { return amp.reg(r) & 0xF; }
  int32_t mux() const { return amp.reg(34) & 0xF; }
  bool bypass() const { return bit(28, 0); }
  int32_t filterRange() const { return amp.reg(16) == 10 ? 1 : 0; }

  double stimGain() const {
    return bypass() ? plant.stimGain0
                    : plant.stimGain0 * (1 - plant.stimGainPerCode * (255 - amp.reg(5)));
  }
  double stageFactor() const {
    const double code = std::max<int32_t>(amp.reg(18), 1);
    return plant.stageScale * 255 / code * (bit(14, 3) ? plant.secondStage : 1);
  }
  double clampGain(int32_t code) const { return -256 * plant.clampG / (code + plant.clampC0); }
  double compGain(int32_t code) const { return -256 * plant.compG / (code + plant.compC0); }
  double clampTau() const { return amp.reg(32) / 25600.0; }
  double compTau() const { return amp.reg(38) / 25600.0; }
  double probeRatio() const {
    const VekoScale::Constants& c = VekoScale::Consts();
    const double h = 1 / (1 / 680000.0 + 1 / c.RcelShunt);
    return (c.RcelShunt - h) / (c.RcelFactor * (c.SenseResistance + h));
  }
  // The corner a chirp finds on the path the multiplexer shows; 0 where there is no filter.
  double corner() const {
    if (mux() == 0) return bypass() ? 0 : (amp.reg(5) - plant.stimCodeAt0) / plant.stimCodePerHz;
    if (mux() == 9) {
      const int32_t r = filterRange();
      return (amp.reg(20) - plant.filterAt0[r]) / plant.filterPerHz[r];
    }
    return 0;
  }

  double pelTest() const { return cell.pelBath ? 0 : plant.vpelTestGain; }
  double vpel(double test) const {
    return plant.vpelDac.at(dacVolts(11)) + plant.vpelResidual + pelTest() * test;
  }
  double vcel(double test) const {
    double v = plant.vcelDac.at(dacVolts(10)) + plant.vcelResidual + plant.vcelTestGain * test;
    if (bit(2, 3)) {
      // The clamp controller drives V-cel towards its null: in PI mode the null moves with the
      // time constant as the error amplifier's offset does.
      const double null = nibble(30) == 2
                              ? plant.clampTauB + plant.clampTauK * clampTau() + plant.piShift
                              : plant.clampNull;
      v += -15 * plant.clampG * (dacVolts(13) - null);
    }
    return v;
  }
  double vcomp() const {
    if (!plant.compElectrode) return 0;
    double v = plant.vcompDac.at(dacVolts(44)) + plant.vcompResidual;
    if (nibble(42) == 13 && bit(6, 1)) v += -15 * plant.compG * (dacVolts(41) - plant.compNull);
    return v;
  }
  double signal(int32_t channel, double stim, double test) const {
    switch (channel) {
      case 0:
        return stimGain() * stim + plant.stimOffset;
      case 1:
        return vpel(test);
      case 2:
        return plant.icelDac.at(dacVolts(12)) + plant.icelResidual +
               plant.probeGain * probeRatio() * plant.vcelTestGain * test;
      case 3:
        return plant.vpelDac.at(dacVolts(11));
      case 4:
        return plant.icelDac.at(dacVolts(12));
      case 5:
        return plant.vcelDac.at(dacVolts(10));
      case 6:
        return plant.clampTauB + plant.clampTauK * clampTau();
      case 7:
        return clampGain(amp.reg(33)) * (test + dacVolts(13) - plant.clampNull);
      case 9:
        return stageFactor() * test + plant.stageOffset;
      case 10:
        return plant.icompDac.at(dacVolts(45)) + plant.icompResidual;
      case 11:
        return plant.icompDac.at(dacVolts(45));
      case 12:
        return plant.vcompDac.at(dacVolts(44));
      case 13:
        return plant.compTauB + plant.compTauK * compTau();
      case 14:
        return compGain(amp.reg(39)) * (test + dacVolts(41) - plant.compNull);
      case 15:
        return test;
      default:
        return 0;
    }
  }

  void runStarted(const SimBoardDriver& board, int32_t samples, double interval) override {
    amp.runStarted(board, samples, interval);
    if (onRun) onRun(samples);
    const double ad = board.adUnitsPerVolt(), da = board.daUnitsPerVolt();
    const size_t n = size_t(std::max(samples, 0));
    for (auto* v : {&m_vmon, &m_imon, &m_vcel, &m_mux}) v->assign(n, 0);
    for (size_t k = 0; k < n; ++k) {
      const double stim = board.daSample(3, int32_t(k)) / da;
      const double test = board.daSample(10, int32_t(k)) / da;
      m_vmon[k] = Code(plant.vmon.at(vpel(test)), ad);
      m_imon[k] = Code(plant.imonOffset + stageFactor() * test, ad);
      m_vcel[k] = Code(bit(6, 0) ? vcomp() : vcel(test), ad);
      m_mux[k] = Code(plant.muxGain * signal(mux(), stim, test) + plant.muxOffset, ad);
    }
  }
  bool adSample(int32_t channel, int32_t k, int16_t& value) const override {
    const std::vector<int16_t>* source = channel == 4   ? &m_vmon
                                         : channel == 5 ? &m_imon
                                         : channel == 6 ? &m_vcel
                                         : channel == 7 ? &m_mux
                                                        : nullptr;
    if (!source) return amp.adSample(channel, k, value);
    value = source->empty()
                ? 0
                : (*source)[size_t(std::clamp<int64_t>(k, 0, int64_t(source->size()) - 1))];
    return true;
  }

 private:
  static int16_t Code(double volts, double scale) {
    return int16_t(
        std::clamp<long>(std::lround(std::clamp(volts, -10.24, 10.24) * scale), -32768L, 32767L));
  }
  std::vector<int16_t> m_vmon, m_imon, m_vcel, m_mux;
};

// The bench on the simulated board, with the amplifier's description in its EEPROM, the
// virtual clock, the scripted prompts and the chirp links.
class VekoBenchFixture : public VekoFixture {
 protected:
  void SetUp() override {
    VekoFixture::SetUp();
    sim.attachDevice(&bench);
    gBench = this;
    StoreDescription(1.0);
    gNow = DateTime::ParseDate("2024/03/07 10:30:00", 19);
    VekoClock::SetClock([] { return gNow; }, [](double s) { gNow += s; },
                        [](double s) {
                          QUIBCache::Flush();
                          gNow += s;
                        });
    AmplAlert::Prompts& p = AmplAlert::prompts();
    p.beep = [] {};
    p.choice = [](const char* text, const char*, const char*, const char*, int) {
      gBench->asked.push_back(text);
      return gBench->firstAnswer;
    };
    p.ok = [](const char* text) { gBench->Answer(text); };
    p.yesNo = [](const char* text, bool) {
      gBench->asked.push_back(text);
      return gBench->yes;
    };
    VekoSelfTest::ChirpLinks& l = VekoSelfTest::chirpLinks();
    l.makeTemplate = [](int32_t, float*, int32_t) { return true; };
    l.acquireAverage = [](int32_t, int32_t, double, double&, int32_t, int32_t, int32_t, float*,
                          int32_t, int16_t*, int32_t, double& amplitude) {
      QUIBCache::Flush();
      amplitude = 1;
      gBench->lastCorner =
          gBench->cornerOf ? gBench->cornerOf(gBench->bench) : gBench->bench.corner();
      return gBench->lastCorner >= 0;
    };
    l.analyseResponse = [](int32_t, double, double, int32_t, int32_t, double, float*, int32_t) {};
    l.find3dBFrequency = [](double, int32_t, const float*, double, double& f) {
      f = gBench->lastCorner;
      return f > 0;
    };
  }
  void TearDown() override {
    VekoSelfTest::chirpLinks() = VekoSelfTest::ChirpLinks{};
    AmplAlert::prompts() = AmplAlert::Prompts{};
    VekoClock::UseProgramClock();
    sim.attachDevice(nullptr);
    gBench = nullptr;
    VekoFixture::TearDown();
  }

  void StoreDescription(double minGain) {
    AmplDescr d{};
    std::strcpy(d.SerialNumber, "V4012345678");
    d.Version = 1;
    d.StimDac = 3;
    d.LeakDac = 9;
    d.VcelAdc = 6;
    d.VmonAdc = 4;
    d.ImonAdc = 5;
    d.SenseResistance = 51000;
    d.RcelShunt = 1.3e6;
    d.MinClampCtrlGain = minGain;
    d.MinCompCtrlGain = minGain;
    d.CompResistance = 1e4;
    d.RcelFactor = 26;
    std::vector<uint8_t> page(512);
    VekoEEPROM::BuildAmplDescrImage(d, page.data());
    bench.amp.storeBytes(0, page);
  }

  // The user does what the box says, then presses Ok.
  void Answer(const std::string& text) {
    shown.push_back(text);
    if (text == "Switch Cel to OFF.") bench.cell.celOff = true;
    if (text == "Switch Cel and Pel to ON, Rm to 100k and Cm to OFF!")
      bench.cell = {false, false, false};
    if (text == "Switch Cel and Pel to BATH.") bench.cell = {true, true, false};
  }

  // The state channels the bench answers on; the mux channel once the board supports it.
  static double gNow;
  static VekoBenchFixture* gBench;
  VekoBench bench;
  int firstAnswer = 3;
  bool yes = false;
  double lastCorner = 0;
  // A test's own corners (the bench's by default); a negative one fails the acquisition.
  double (*cornerOf)(const VekoBench&) = nullptr;
  std::vector<std::string> asked, shown;
};
inline double VekoBenchFixture::gNow = 0;
inline VekoBenchFixture* VekoBenchFixture::gBench = nullptr;
