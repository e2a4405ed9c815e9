// The two-electrode amplifier's calibration on the simulated unit wired to its model cell: a
// whole run whose scale record recovers the unit's paths, the cancel, initialisation and
// failure paths, and the characterisation steps as cases on altered units. Expected figures
// come from the unit's plant.
#include <chrono>
#include <cmath>
#include <cstring>
#include <iostream>
#include <sstream>

#include "VekoModelCell.h"
#include "amplifier/drivers/VekoCalibrate.h"
#include "interfaces/ADMeasure.h"

using VekoScale::Scale;

namespace vekocal {

constexpr double kCalPi = 3.14159265358979323846;

const char* const kSteps[] = {"VpelOffset:",
                              "IcelOffset:",
                              "IcompOffset:",
                              "VcelOffset:",
                              "VcompOffset:",
                              "StimFilter",
                              "ClampCtrlTauOffset",
                              "ClampCtrlErrorAmp",
                              "ClampPCtrlGain",
                              "CompCtrlTauOffset",
                              "CompPCtrlGain",
                              "PClampCtrlZeroCorrection",
                              "PCompCtrlZeroCorrection",
                              "IcelProbeGain",
                              "IcelGain",
                              "IcelFilter",
                              "StimFilterOffsets",
                              "VpelZeroCorrection",
                              "VcelZeroCorrection",
                              "IcelZeroCorrection",
                              "VCompZeroCorrection",
                              "IcompZeroCorrection",
                              "VpelFilterGainAndOffset",
                              "FixupClampCtrlOffsets"};

using Path = SimVeskAmplifier::Path;

// The DAC volts at which a path gain x + offset crosses zero, and k = 1.024 / span.
double NullVolts(const Path& p) { return -p.offset / p.gain; }
double SpanK(const Path& p) { return 1.024 / (p.gain * 4095 / 4000.0); }

// A unit whose paths are not the nominal ones: the multiplexer's own transfer, the offset DAC
// paths, the electrodes' offsets, the probe and monitor gains, the stimulus filter's gain and
// corner line, the controllers' gain constants, nulls and time-constant offsets,
// the current filter's corner lines.
void Deviate(SimVeskAmplifier::Plant& p) {
  for (Path& m : p.mux) m = {1.02, 0.004};
  p.vpelOffsetDac = {1.0, -0.05};
  p.icelOffsetDac = {0.9, 0.06};
  p.icompOffsetDac = {1.1, -0.08};
  p.vcelOffsetDac = {0.95, 0.03};
  p.vcompOffsetDac = {1.05, -0.02};
  p.pelOffset = 0.002;
  p.celOffset = -0.003;
  p.compOffset = 0.001;
  p.icelProbeGain = 0.97;
  p.vmon = {98, 0.012};
  p.stimFilter = {0.99, 0};
  p.stimFilterCodePerHz = 0.08;
  p.stimFilterCodeAt0 = -2;
  p.clampGainConstant = 260;
  p.compGainConstant = 250;
  p.clampNull = 0.02;
  p.compNull = -0.015;
  p.clampTauOffset = {20, 0.01};
  p.compTauOffset = {-10, 0.03};
  p.filterCodePerHz[0] = 1.8;
  p.filterCodePerHz[1] = 0.0146;
}

}  // namespace vekocal

using namespace vekocal;

class VekoCalibrateTest : public VekoModelCellFixture {
 protected:
  void SetUp() override {
    VekoModelCellFixture::SetUp();
    Deviate(amp->plant());
    amp->setSwitches({true, true});
    // The step names reach the notebook through its debug lines.
    ServiceHooks::Table hooks = ServiceHooks::Get();
    hooks.debugLevel = [] { return uint8_t(1); };
    ServiceHooks::Install(hooks);
    VekoControl::State().CompElectrode = true;
  }
  void TearDown() override { VekoModelCellFixture::TearDown(); }
  // The deviating unit back on its model cell.
  void Renew() {
    amp->setPlant(SimVeskAmplifier::Plant{});
    ConnectTheModelCell();
    Deviate(amp->plant());
  }

  std::vector<std::string> StepsRun() const {
    std::vector<std::string> run;
    std::istringstream in(Notebook());
    std::string line;
    while (std::getline(in, line))
      for (const char* s : kSteps)
        if (line == s) run.push_back(line);
    return run;
  }

  // What the calibration does before its steps: the device, the defaults, the mux transfer.
  void Prepare() {
    char msg[256] = {};
    VekoInit::InitDevice(true, false, msg, 255);
    VekoControl::SetTuneMode(false);
    VekoScale::Defaults();
    VekoSelfTest::MeasureMuxTransfer();
    Scale().MuxGain = VekoSelfTest::Results().MuxTransfer.Gain.value;
    Scale().MuxOffset = VekoSelfTest::Results().MuxTransfer.Offset.value;
  }
};

TEST_F(VekoCalibrateTest, WholeCalibrationRecoversTheUnitAndStoresIt) {
  // The unit's EEPROM holds no scale record: the initialisation's result 3 does not stop it.
  {
    VekoScaleRec none{};
    char msg[128] = {};
    ASSERT_FALSE(VekoEEPROM::ReadScale(none, msg, 127));
  }
  const double start = gNow;
  const auto wall = std::chrono::steady_clock::now();
  const bool calibrated = VekoCalibrate::Calibrate();
  ASSERT_TRUE(calibrated) << VekoCalibrate::CurrentStep();
  const double wallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
  std::cout << "whole calibration: " << wallSeconds << " s wall for " << gNow - start
            << " s on the amplifier's clock\n";

  std::vector<std::string> expected(std::begin(kSteps), std::end(kSteps));
  EXPECT_EQ(StepsRun(), expected);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0],
            "Connect both probes (Cel and Pel) to Model Cell.\r\nConnect \"Ref\" of Pel to \"Ref\" "
            "of Model Cell.\r\nConnect \"Chassis\" of Model Cell to \"Chassis\" on front of "
            "Vesk40.\r\nSwitch Cel and Pel to BATH.\r\nSwitch Rm to 100k, and Cm to 100nF.");
  EXPECT_EQ(shown, (std::vector<std::string>{
                       "Switch Cel to OFF.", "Switch Cel and Pel to ON, Rm to 100k and Cm to OFF!",
                       "Switch Cel and Pel to BATH.", "Calibration succeeded."}));

  const SimVeskAmplifier::Plant& p = amp->plant();
  const VekoScaleRec& s = Scale();
  EXPECT_NEAR(s.MuxGain, 1.02, 1e-3);
  EXPECT_NEAR(s.MuxOffset, 0.004, 3e-4);
  // Offset DACs: b within the search's 2 codes (0.5 mV), k within 0.5 %.
  struct Dac {
    const char* name;
    const Path& path;
    double b, k;
  } dacs[] = {{"Vpel", p.vpelOffsetDac, s.bVpelOffset, s.kVpelOffset},
              {"Icel", p.icelOffsetDac, s.bIcelOffset, s.kIcelOffset},
              {"Icomp", p.icompOffsetDac, s.bIcompOffset, s.kIcompOffset},
              {"Vcel", p.vcelOffsetDac, s.bVcelOffset, s.kVcelOffset},
              {"Vcomp", p.vcompOffsetDac, s.bVcompOffset, s.kVcompOffset}};
  for (const Dac& d : dacs) {
    EXPECT_NEAR(d.b, NullVolts(d.path), 6e-4) << d.name;
    EXPECT_NEAR(d.k, SpanK(d.path), 5e-3 * SpanK(d.path)) << d.name;
  }
  // Stimulus filter: the absolute gain at every index (0.2 %), the codes from the unit's
  // corner line (within one code of rounding).
  for (int32_t i = 0; i <= 10; ++i) EXPECT_NEAR(s.StimFilterGain[i], 0.99, 2e-3) << i;
  for (int32_t i = 1; i <= 10; ++i) {
    const double code =
        p.stimFilterCodePerHz / (2 * kCalPi * s.StimFilterTau[i]) + p.stimFilterCodeAt0;
    EXPECT_NEAR(s.StimFilterCode[i], std::clamp(code, 1.0, 255.0), 1.0) << i;
  }
  // Controllers: tau-offset lines (1 %, 1 mV), gain lines code = k / (-g) + b with the unit's
  // gain -constant / code (1 %, 0.5 code), the P nulls (1 mV).
  EXPECT_NEAR(s.kClampCtrlTauOffset, 20, 0.2);
  EXPECT_NEAR(s.kCompCtrlTauOffset, -10, 0.1);
  EXPECT_NEAR(s.bCompCtrlTauOffset, 0.03, 1e-3);
  EXPECT_NEAR(s.kClampCtrlGain, 260, 2.6);
  EXPECT_NEAR(s.bClampCtrlGain, 0, 0.5);
  EXPECT_NEAR(s.kCompCtrlGain, 250, 2.5);
  EXPECT_NEAR(s.bCompCtrlGain, 0, 0.5);
  EXPECT_NEAR(s.PCompCtrlOffset, p.compNull, 1e-3);
  // The fix-up in the bath finds the PI offset line right: it moves neither by more than 1 mV.
  EXPECT_NEAR(s.PClampCtrlOffset, p.clampNull, 1e-3);
  EXPECT_NEAR(s.bClampCtrlTauOffset, 0.01, 1e-3);
  EXPECT_EQ(s.kClampCtrlError, 1);
  EXPECT_NEAR(s.IcelProbeGain, 0.97, 5e-3 * 0.97);
  // Gain table: indices 3 to 5 with the second stage, 6 to 9 without it and scaled by it; the
  // offsets of the current monitor with its input grounded (the I-cel offset DAC's path).
  const uint16_t codes[10] = {255, 128, 51, 255, 128, 51, 26, 13, 5, 3};
  for (int32_t i = 0; i <= 9; ++i) {
    const double g = 255.0 / codes[i] * (i > 2 ? 10 : 1) * 51000;
    EXPECT_EQ(s.GainCode[i], codes[i]) << i;
    EXPECT_NEAR(s.Gain[i], g, 5e-3 * g) << i;
    EXPECT_NEAR(s.GainOffset[i], p.icelOffsetDac.offset, 5e-4) << i;
  }
  EXPECT_NEAR(s.TestDacGain, 1, 2e-3);
  for (int32_t r = 0; r < 2; ++r) {
    EXPECT_NEAR(s.kIcelFilterFreq[r], p.filterCodePerHz[r], 1e-4 * p.filterCodePerHz[r]) << r;
    EXPECT_NEAR(s.bIcelFilterFreq[r], 0, 1e-3) << r;
  }
  for (int32_t l = 0; l <= 21; ++l) {
    const double hz = VekoControl::FilterFrequency(l);
    for (int32_t r = 0; r < 2; ++r)
      EXPECT_NEAR(s.IcelFilterCode[r][l], std::clamp(p.filterCodePerHz[r] * hz, 1.0, 255.0), 1.0)
          << r << " " << l;
  }
  EXPECT_NEAR(s.VpelFilterGain, 98, 5e-3 * 98);
  // The offset within what one AD step of the multiplexer's mean makes at the monitor's gain.
  EXPECT_NEAR(s.VpelFilterOffset, 0.012, 98 * 0.5 / 3200);
  // Zero corrections: each electrode's own offset (0.6 mV).
  EXPECT_NEAR(s.VpelZeroCorrection, p.pelOffset, 6e-4);
  EXPECT_NEAR(s.VcelZeroCorrection, p.celOffset, 6e-4);
  EXPECT_NEAR(s.VcompZeroCorrection, p.compOffset, 6e-4);
  // The compensation probe carries next to no current once V-comp is nulled in the bath.
  EXPECT_NEAR(s.IcompZeroCorrection, 0, 1e-3);

  EXPECT_STREQ(s.Tag, "Veko_v9");
  EXPECT_STREQ(s.SerialNumber, "V401234");
  EXPECT_STREQ(s.CalibrationDate, "2024/03/07");
  EXPECT_EQ(s.BoardKind, Boards::kPlix2);
  EXPECT_EQ(s.HasCompElectrode, 1);

  // Into the amplifier's EEPROM and back.
  VekoScaleRec written = s, read{};
  char msg[128] = {};
  ASSERT_TRUE(VekoEEPROM::WriteScale(written, msg, 127)) << msg;
  ASSERT_TRUE(VekoEEPROM::ReadScale(read, msg, 127)) << msg;
  std::vector<uint8_t> a(VekoEEPROM::kScaleBytes), b(VekoEEPROM::kScaleBytes);
  VekoEEPROM::BuildScaleImage(written, a.data());
  VekoEEPROM::BuildScaleImage(read, b.data());
  EXPECT_EQ(a, b);
  EXPECT_EQ(read.Gain[9], s.Gain[9]);
}

TEST_F(VekoCalibrateTest, CancelAtTheFirstPromptChangesNothing) {
  firstAnswer = 1;
  Scale().kVpelOffset = 123;
  EXPECT_FALSE(VekoCalibrate::Calibrate());
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(Scale().kVpelOffset, 123);
  EXPECT_TRUE(StepsRun().empty());
}

TEST_F(VekoCalibrateTest, InitialisationResults) {
  // 1 and 2 stop with the initialisation's message before any step (3, no readable scale
  // record, is the whole calibration's case).
  enum Spoil { kDescription, kBoard };
  struct Case {
    const char* name;
    Spoil spoil;
    const char* message;
  } cases[] = {
      {"description unreadable", kDescription, "Vesk40 initialization failed: "},
      {"board fails", kBoard, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shown.clear();
    Notebook().clear();
    StoreDescription(1.0);
    sim.setOpenStatus(0);
    if (c.spoil == kDescription) amp->storeBytes(0, std::vector<uint8_t>(512, 0xAD));
    if (c.spoil == kBoard) sim.setOpenStatus(-1);
    EXPECT_FALSE(VekoCalibrate::Calibrate());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].rfind(c.message, 0), 0u) << shown[0];
    EXPECT_NE(shown[0], "");
    EXPECT_TRUE(StepsRun().empty());
  }
}

TEST_F(VekoCalibrateTest, WithoutCompensationElectrodeItsCorrectionsAreSkipped) {
  VekoControl::State().CompElectrode = false;
  amp->setSwitches({true, false});
  ASSERT_TRUE(VekoCalibrate::Calibrate()) << VekoCalibrate::CurrentStep();
  const std::vector<std::string> run = StepsRun();
  EXPECT_EQ(std::count(run.begin(), run.end(), "VCompZeroCorrection"), 0);
  EXPECT_EQ(std::count(run.begin(), run.end(), "IcompZeroCorrection"), 0);
  EXPECT_EQ(Scale().VcompZeroCorrection, 0);
  EXPECT_EQ(Scale().IcompZeroCorrection, 0);
  EXPECT_EQ(Scale().HasCompElectrode, 0);
}

TEST_F(VekoCalibrateTest, FailedStepStopsWithItsName) {
  struct Case {
    const char* name;
    void (*spoil)(SimVeskAmplifier::Plant&);
    const char* message;
  } cases[] = {
      // A span of 0.05 V between codes 0 and 4095 although the null is found.
      {"narrow I-cel path",
       [](SimVeskAmplifier::Plant& p) {
         p.icelOffsetDac = {0.05, 0.001};
       },
       "Calibration failed in IcelOffset:"},
      // The null lies beyond what 25 steps of 40 codes reach from mid-range.
      {"V-pel null out of reach",
       [](SimVeskAmplifier::Plant& p) {
         p.vpelOffsetDac = {1, 0.4};
       },
       "Calibration failed in VpelOffset:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Renew();
    shown.clear();
    c.spoil(amp->plant());
    EXPECT_FALSE(VekoCalibrate::Calibrate());
    EXPECT_EQ(shown, std::vector<std::string>{c.message}) << "no later prompt";
  }
  // The b field is written, the k field is not.
  EXPECT_NE(Scale().bVpelOffset, 0);
  EXPECT_EQ(Scale().kVpelOffset, 1);
}

TEST_F(VekoCalibrateTest, StimulusFilterStep) {
  Prepare();
  // Index 4's corner is not found: the step fails, the others are stored.
  cornerOf = [](const SimVeskAmplifier& a) {
    return a.muxChannel() == 0 && a.stimFilterHz() > 0 && a.reg(5) == 84 ? -1.0 : Corner(a);
  };
  EXPECT_FALSE(VekoCalibrate::StimFilter());
  EXPECT_STREQ(VekoCalibrate::CurrentStep(), "StimFilter");
  EXPECT_EQ(VekoSelfTest::Results().StimFilterFoQ[4].Fo.value, -1);
  EXPECT_EQ(Scale().StimFilterGain[4], 1) << "left as it was";
  EXPECT_NEAR(Scale().StimFilterGain[5], 0.99, 2e-3);
  EXPECT_EQ(Scale().StimFilterCode[5], 62) << "no fit, no new codes";
  EXPECT_NE(Notebook().find("   ## Error in Chirp Acquire. "), std::string::npos);
  EXPECT_NE(Notebook().find("   ## Error in FindMinus3dB! "), std::string::npos);

  // Codes beyond the potentiometer's range are held at 1 and 255.
  cornerOf = nullptr;
  VekoScale::Defaults();
  amp->plant().stimFilterCodePerHz = 0.1;
  amp->plant().stimFilterCodeAt0 = -6;
  EXPECT_TRUE(VekoCalibrate::StimFilter());
  EXPECT_EQ(Scale().StimFilterCode[1], 255);
  EXPECT_EQ(Scale().StimFilterCode[10], 1);
  double realised = 0;
  EXPECT_EQ(VekoCalibrate::StimFilterCode(1e-4, 0, 0.08, realised), 127);
  EXPECT_NEAR(realised, 1 / (2 * kCalPi * 127 / 0.08), 1e-12);
}

TEST_F(VekoCalibrateTest, ControllerGainStep) {
  // A controller that does not invert: its nulling runs away to a rail of the DAC. A minimum
  // gain of 0 from the description is refused before it divides.
  struct Case {
    const char* name;
    bool positiveGain;
  } cases[] = {{"positive gain", true}, {"minimum gain 0", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Renew();
    Prepare();
    if (c.positiveGain)
      amp->plant().clampGainConstant = -260;
    else
      VekoScale::Consts().TestMinClampCtrlGain = 0;
    EXPECT_FALSE(VekoCalibrate::ClampPCtrlGain());
    EXPECT_EQ(Scale().kClampCtrlGain, 255);
    EXPECT_EQ(Scale().bClampCtrlGain, 0);
    for (const VekoGON& g : VekoSelfTest::Results().ClampController)
      EXPECT_TRUE(std::isfinite(g.Gain.value));
    if (c.positiveGain) {
      // The runaway code stopped at a rail instead of wrapping to the other one.
      QUIBCache::Flush();
      EXPECT_TRUE(amp->reg(13) == 0 || amp->reg(13) == 4095) << amp->reg(13);
      EXPECT_NE(
          Notebook().find("ClampController offset zero error - gain calibration not reliable! "),
          std::string::npos);
    }
  }
}

TEST_F(VekoCalibrateTest, CurrentFilterStep) {
  struct Case {
    const char* name;
    double (*corner)(const SimVeskAmplifier&);
    bool ok;
  } cases[] = {
      // Corners missing from code 72 on do not touch the fit of codes 8 and 40.
      {"no corner from code 72",
       [](const SimVeskAmplifier& a) { return a.reg(20) >= 72 ? -1.0 : Corner(a); }, true},
      // Two equal corners give no line.
      {"equal corners", [](const SimVeskAmplifier&) { return 500.0; }, false},
      {"low range missing",
       [](const SimVeskAmplifier& a) {
         return a.reg(16) != 10 && a.reg(20) == 8 ? -1.0 : Corner(a);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Prepare();
    cornerOf = c.corner;
    EXPECT_EQ(VekoCalibrate::IcelFilter(), c.ok);
    if (c.ok) {
      for (int32_t r = 0; r < 2; ++r) {
        EXPECT_NEAR(Scale().kIcelFilterFreq[r], amp->plant().filterCodePerHz[r],
                    1e-4 * amp->plant().filterCodePerHz[r]);
        EXPECT_NEAR(Scale().bIcelFilterFreq[r], 0, 1e-3);
      }
    } else {
      for (int32_t l = 0; l <= 21; ++l) {
        EXPECT_EQ(Scale().IcelFilterCode[0][l], 0);
        EXPECT_EQ(Scale().IcelFilterCode[1][l], 0);
        EXPECT_EQ(Scale().IcelFilterGain[l], 1);
        EXPECT_EQ(Scale().IcelFilterOffset[l], 0);
      }
      EXPECT_TRUE(std::isfinite(Scale().kIcelFilterFreq[0]) &&
                  std::isfinite(Scale().bIcelFilterFreq[0]));
    }
  }
}

TEST_F(VekoCalibrateTest, TauOffsetStepFailsOnAFlatOffset) {
  Prepare();
  amp->plant().clampTauOffset.gain = 0;
  EXPECT_FALSE(VekoCalibrate::ClampCtrlTauOffset());
  EXPECT_EQ(Scale().kClampCtrlTauOffset, 0);
  amp->plant().clampTauOffset.gain = 20;
  EXPECT_TRUE(VekoCalibrate::ClampCtrlTauOffset());
}
