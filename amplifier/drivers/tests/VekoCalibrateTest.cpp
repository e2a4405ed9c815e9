// The two-electrode amplifier's calibration on the model-cell bench: a whole run whose scale
// record recovers the bench's paths, the cancel, initialisation and failure paths, and the
// characterisation steps as cases on altered plants. Expected figures come from the plant.
#include <chrono>
#include <cmath>
#include <cstring>
#include <iostream>
#include <sstream>

#include "VekoBench.h"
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

// The DAC volts at which a path gain x + offset crosses zero, and k = 1.024 / span.
double NullVolts(const VekoBench::Path& p) { return -p.offset / p.gain; }
double SpanK(const VekoBench::Path& p) { return 1.024 / (p.gain * 4095 / 4000.0); }

}  // namespace vekocal

using namespace vekocal;

class VekoCalibrateTest : public VekoBenchFixture {
 protected:
  void SetUp() override {
    VekoBenchFixture::SetUp();
    // The step names reach the notebook through its debug lines.
    ServiceHooks::Table hooks = ServiceHooks::Get();
    hooks.debugLevel = [] { return uint8_t(1); };
    ServiceHooks::Install(hooks);
    VekoControl::State().CompElectrode = true;
  }
  void TearDown() override { VekoBenchFixture::TearDown(); }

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

TEST_F(VekoCalibrateTest, WholeCalibrationRecoversTheBenchAndStoresIt) {
  // The bench's EEPROM holds no scale record: the initialisation's result 3 does not stop it.
  {
    VekoScaleRec none{};
    char msg[128] = {};
    ASSERT_FALSE(VekoEEPROM::ReadScale(none, msg, 127));
  }
  const double start = gNow;
  const auto wall = std::chrono::steady_clock::now();
  ASSERT_TRUE(VekoCalibrate::Calibrate()) << VekoCalibrate::CurrentStep();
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

  const VekoBench::Plant& p = bench.plant;
  const VekoScaleRec& s = Scale();
  EXPECT_NEAR(s.MuxGain, p.muxGain, 1e-3);
  EXPECT_NEAR(s.MuxOffset, p.muxOffset, 3e-4);
  // Offset DACs: b within the search's 2 codes (0.5 mV), k within 0.5 %.
  struct Dac {
    const char* name;
    const VekoBench::Path& path;
    double b, k;
  } dacs[] = {{"Vpel", p.vpelDac, s.bVpelOffset, s.kVpelOffset},
              {"Icel", p.icelDac, s.bIcelOffset, s.kIcelOffset},
              {"Icomp", p.icompDac, s.bIcompOffset, s.kIcompOffset},
              {"Vcel", p.vcelDac, s.bVcelOffset, s.kVcelOffset},
              {"Vcomp", p.vcompDac, s.bVcompOffset, s.kVcompOffset}};
  for (const Dac& d : dacs) {
    EXPECT_NEAR(d.b, NullVolts(d.path), 6e-4) << d.name;
    EXPECT_NEAR(d.k, SpanK(d.path), 5e-3 * SpanK(d.path)) << d.name;
  }
  // Stimulus filter: absolute gains at the default codes (0.2 %), the codes from the plant's
  // corner line (within one code of rounding).
  const uint16_t defaults[11] = {255, 248, 177, 123, 84, 62, 41, 25, 17, 12, 4};
  for (int32_t i = 0; i <= 10; ++i) {
    const double g =
        i == 0 ? p.stimGain0 : p.stimGain0 * (1 - p.stimGainPerCode * (255 - defaults[i]));
    EXPECT_NEAR(s.StimFilterGain[i], g, 2e-3 * g) << i;
  }
  for (int32_t i = 1; i <= 10; ++i) {
    const double code = p.stimCodePerHz / (2 * kCalPi * s.StimFilterTau[i]) + p.stimCodeAt0;
    EXPECT_NEAR(s.StimFilterCode[i], std::clamp(code, 1.0, 255.0), 1.0) << i;
  }
  // Controllers: tau-offset slopes (1 %), gain lines code = 256 G / (-g) - c0 (1 %, 0.5 code).
  EXPECT_NEAR(s.kClampCtrlTauOffset, p.clampTauK, 0.01 * std::fabs(p.clampTauK));
  EXPECT_NEAR(s.kCompCtrlTauOffset, p.compTauK, 0.01 * std::fabs(p.compTauK));
  EXPECT_NEAR(s.bCompCtrlTauOffset, p.compTauB, 1e-3);
  EXPECT_NEAR(s.kClampCtrlGain, 256 * p.clampG, 0.01 * 256 * p.clampG);
  EXPECT_NEAR(s.bClampCtrlGain, -p.clampC0, 0.5);
  EXPECT_NEAR(s.kCompCtrlGain, 256 * p.compG, 0.01 * 256 * p.compG);
  EXPECT_NEAR(s.bCompCtrlGain, -p.compC0, 0.5);
  EXPECT_NEAR(s.PCompCtrlOffset, p.compNull, 1e-3);
  // The fix-up moves the P offset and the PI offset line by the PI null's shift (1 mV).
  EXPECT_NEAR(s.PClampCtrlOffset, p.clampNull + p.piShift, 1e-3);
  EXPECT_NEAR(s.bClampCtrlTauOffset, p.clampTauB + p.piShift, 1e-3);
  EXPECT_EQ(s.kClampCtrlError, 1);
  EXPECT_NEAR(s.IcelProbeGain, p.probeGain, 5e-3 * p.probeGain);
  // Gain table: indices 3 to 5 with the second stage, 6 to 9 without it and scaled by it.
  const uint16_t codes[10] = {255, 128, 51, 255, 128, 51, 26, 13, 5, 3};
  for (int32_t i = 0; i <= 9; ++i) {
    const double g = p.stageScale * 255.0 / codes[i] * (i > 2 ? p.secondStage : 1) * 51000;
    EXPECT_EQ(s.GainCode[i], codes[i]) << i;
    EXPECT_NEAR(s.Gain[i], g, 5e-3 * g) << i;
    EXPECT_NEAR(s.GainOffset[i], p.imonOffset, 5e-4) << i;
  }
  EXPECT_NEAR(s.TestDacGain, 1, 2e-3);
  for (int32_t r = 0; r < 2; ++r) {
    EXPECT_NEAR(s.kIcelFilterFreq[r], p.filterPerHz[r], 1e-4 * p.filterPerHz[r]) << r;
    EXPECT_NEAR(s.bIcelFilterFreq[r], p.filterAt0[r], 1e-3) << r;
  }
  for (int32_t l = 0; l <= 21; ++l) {
    const double hz = VekoControl::FilterFrequency(l);
    for (int32_t r = 0; r < 2; ++r)
      EXPECT_NEAR(s.IcelFilterCode[r][l],
                  std::clamp(p.filterPerHz[r] * hz + p.filterAt0[r], 1.0, 255.0), 1.0)
          << r << " " << l;
    EXPECT_NEAR(s.IcelFilterGain[l], 1, 5e-3) << l;
  }
  EXPECT_NEAR(s.VpelFilterGain, p.vmon.gain, 5e-3 * p.vmon.gain);
  EXPECT_NEAR(s.VpelFilterOffset, p.vmon.offset, 1e-3);
  // Zero corrections: the residual of each path (0.5 mV).
  EXPECT_NEAR(s.VpelZeroCorrection, p.vpelResidual, 6e-4);
  EXPECT_NEAR(s.VcelZeroCorrection, p.vcelResidual, 6e-4);
  EXPECT_NEAR(s.VcompZeroCorrection, p.vcompResidual, 6e-4);
  EXPECT_NE(s.IcompZeroCorrection, 0);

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
    if (c.spoil == kDescription) bench.amp.storeBytes(0, std::vector<uint8_t>(512, 0xAD));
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
  bench.plant.compElectrode = false;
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
    void (*spoil)(VekoBench::Plant&);
    const char* message;
  } cases[] = {
      // A span of 0.05 V between codes 0 and 4095 although the null is found.
      {"narrow I-cel path",
       [](VekoBench::Plant& p) {
         p.icelDac = {0.05, 0.001};
       },
       "Calibration failed in IcelOffset:"},
      // The null lies beyond what 25 steps of 40 codes reach from mid-range.
      {"V-pel null out of reach",
       [](VekoBench::Plant& p) {
         p.vpelDac = {1, 0.4};
       },
       "Calibration failed in VpelOffset:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bench.plant = VekoBench::Plant{};
    shown.clear();
    c.spoil(bench.plant);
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
  cornerOf = [](const VekoBench& b) {
    return b.mux() == 0 && !b.bypass() && b.amp.reg(5) == 84 ? -1.0 : b.corner();
  };
  EXPECT_FALSE(VekoCalibrate::StimFilter());
  EXPECT_STREQ(VekoCalibrate::CurrentStep(), "StimFilter");
  EXPECT_EQ(VekoSelfTest::Results().StimFilterFoQ[4].Fo.value, -1);
  EXPECT_EQ(Scale().StimFilterGain[4], 1) << "left as it was";
  EXPECT_NEAR(Scale().StimFilterGain[5],
              bench.plant.stimGain0 * (1 - bench.plant.stimGainPerCode * (255 - 62)), 2e-3);
  EXPECT_EQ(Scale().StimFilterCode[5], 62) << "no fit, no new codes";
  EXPECT_NE(Notebook().find("   ## Error in Chirp Acquire. "), std::string::npos);
  EXPECT_NE(Notebook().find("   ## Error in FindMinus3dB! "), std::string::npos);

  // Codes beyond the potentiometer's range are held at 1 and 255.
  cornerOf = nullptr;
  VekoScale::Defaults();
  bench.plant.stimCodePerHz = 0.1;
  bench.plant.stimCodeAt0 = -6;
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
    bench.plant = VekoBench::Plant{};
    Prepare();
    if (c.positiveGain)
      bench.plant.clampG = -1.1;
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
      EXPECT_TRUE(bench.amp.reg(13) == 0 || bench.amp.reg(13) == 4095) << bench.amp.reg(13);
      EXPECT_NE(
          Notebook().find("ClampController offset zero error - gain calibration not reliable! "),
          std::string::npos);
    }
  }
}

TEST_F(VekoCalibrateTest, CurrentFilterStep) {
  struct Case {
    const char* name;
    double (*corner)(const VekoBench&);
    bool ok;
  } cases[] = {
      // Corners missing from code 72 on do not touch the fit of codes 8 and 40.
      {"no corner from code 72",
       [](const VekoBench& b) { return b.amp.reg(20) >= 72 ? -1.0 : b.corner(); }, true},
      // Two equal corners give no line.
      {"equal corners", [](const VekoBench&) { return 500.0; }, false},
      {"low range missing",
       [](const VekoBench& b) {
         return b.filterRange() == 0 && b.amp.reg(20) == 8 ? -1.0 : b.corner();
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
        EXPECT_NEAR(Scale().kIcelFilterFreq[r], bench.plant.filterPerHz[r],
                    1e-4 * bench.plant.filterPerHz[r]);
        EXPECT_NEAR(Scale().bIcelFilterFreq[r], bench.plant.filterAt0[r], 1e-3);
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
  bench.plant.clampTauK = 0;
  EXPECT_FALSE(VekoCalibrate::ClampCtrlTauOffset());
  EXPECT_EQ(Scale().kClampCtrlTauOffset, 0);
  bench.plant.clampTauK = 20;
  EXPECT_TRUE(VekoCalibrate::ClampCtrlTauOffset());
}
