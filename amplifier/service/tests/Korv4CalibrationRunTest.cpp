// The KORV 4 calibration run: the zero offsets of the gain ranges measured on the service bench,
// the pipette-offset search they use, the kept tables around them, and the run's final message
// and C-fast reasons.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "CalibrationRunFixture.h"
#include "amplifier/sim/tests/ServiceBenchFixture.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/service/Korv4CalCFast.h"
#include "amplifier/control/Korv4Init.h"
#include "amplifier/service/Korv4Service.h"
#include "amplifier/service/KorvTest.h"
#include "amplifier/service/Korv4TestMenu.h"

namespace {

class CalibrationZeroOffsets : public ServiceBenchFixture {
 protected:
  void SetUp() override {
    ServiceBenchFixture::SetUp();
    SimKorvAmplifier::Cell cell = SimKorvAmplifier::ModelCircuit(0);
    cell.offsetPotential = kOffset;
    amp->setCell(cell);
    for (double& v : Scale().HoldingOffset) v = 0.05;
  }
  // A mark in the scale record that tells which copy is the working one.
  static void Mark(const char* text) {
    std::memset(Scale().Label, 0, sizeof Scale().Label);
    std::strncpy(Scale().Label, text, sizeof Scale().Label - 1);
  }
  static constexpr double kOffset = 0.012;
};

TEST_F(CalibrationZeroOffsets, EachGainRangeGetsThePipetteOffsetItsSearchFinds) {
  ASSERT_TRUE(Korv4Service::MeasureZeroOffsets(false, false)) << int(Korv4Measure::State());
  for (int32_t r = 0; r < 3; ++r) EXPECT_NEAR(Scale().HoldingOffset[r], kOffset, 3e-4) << r;
  Flush();
  // The last search ran on the high range at output gain x1.
  EXPECT_EQ(amp->gainRange(), 2);
  EXPECT_EQ(amp->gainStepFactor(), 1);
  EXPECT_NEAR(amp->offsetVolts(), kOffset, 3e-4);
  EXPECT_FALSE(KorvStorage::IsKept(0, 0));
}

TEST_F(CalibrationZeroOffsets, RestoringFirstTakesTheKeptTablesAndKeepsTheNewOffsets) {
  Mark("kept");
  ASSERT_TRUE(KorvStorage::SaveWithScale());
  Mark("working");
  ASSERT_TRUE(Korv4Service::MeasureZeroOffsets(false, true));
  EXPECT_STREQ(Scale().Label, "kept");
  EXPECT_TRUE(KorvStorage::IsKept(0, 0));
  // The slot holds the record with its new offsets.
  Mark("other");
  for (double& v : Scale().HoldingOffset) v = 1;
  KorvStorage::ReloadTables();
  EXPECT_STREQ(Scale().Label, "kept");
  for (int32_t r = 0; r < 3; ++r) EXPECT_NEAR(Scale().HoldingOffset[r], kOffset, 3e-4) << r;
}

TEST_F(CalibrationZeroOffsets, KeepingFirstReleasesTheMarksAfterwards) {
  Mark("working");
  ASSERT_TRUE(Korv4Service::MeasureZeroOffsets(true, false));
  EXPECT_STREQ(Scale().Label, "working");
  EXPECT_FALSE(KorvStorage::IsKept(0, 0));
}

TEST_F(CalibrationZeroOffsets, AFailedSearchEndsAtOnceWithTheOffsetsCleared) {
  AmplTypes::Description().TimeoutZero = 0;
  EXPECT_FALSE(Korv4Service::MeasureZeroOffsets(true, false));
  for (int32_t r = 0; r < 3; ++r) EXPECT_EQ(Scale().HoldingOffset[r], 0) << r;
  Flush();
  EXPECT_EQ(amp->gainRange(), 0);  // medium and high were not tried
}

TEST_F(CalibrationZeroOffsets, TheSearchLeavesThePanelsZeroingBookkeepingAlone) {
  KorvStorage::WorkingMeasure().LastZeroTime = -5;
  KorvControl::SetGainRange(1);
  ASSERT_TRUE(Korv4Measure::AutoVpOffset()) << int(Korv4Measure::State());
  // The record's zero offset of the range still adds to the holding: the search nulls the rest.
  EXPECT_NEAR(S().VOffset, kOffset - 0.05, 3e-4);
  EXPECT_EQ(KorvStorage::WorkingMeasure().LastZeroTime, -5);
}

// The VpOffset pass over the three probe positions of a selector, the model circuit connected
// at 10 MOhm; the prompts are answered from a list (1 Abort, 3 Continue).
class CalibrationVpOffset : public ServiceBenchFixture {
 protected:
  void SetUp() override {
    ServiceBenchFixture::SetUp();
    SimKorvAmplifier::ProbeInputBench probe;
    probe.on = true;
    amp->setProbeInputBench(probe);
    SimKorvAmplifier::Cell cell = SimKorvAmplifier::ModelCircuit(0);
    cell.offsetPotential = 0.012;
    amp->setCell(cell);
    AmplTypes::Description().ProbeCount = 3;
    KorvControl::SelectProbe(1);
    Answers().clear();
    Asked() = 0;
    AmplAlert::prompts().choice = [](const char*, const char*, const char*, const char*, int) {
      ++Asked();
      if (Answers().empty()) return 1;
      const int a = Answers().front();
      Answers().erase(Answers().begin());
      return a;
    };
  }
  void TearDown() override {
    AmplAlert::prompts().choice = nullptr;
    ServiceBenchFixture::TearDown();
  }
  static std::vector<int>& Answers() {
    static std::vector<int> a;
    return a;
  }
  static int& Asked() {
    static int n = 0;
    return n;
  }
  bool flags[AmplDefs::kMaxAmplifiers * 16] = {};
};

TEST_F(CalibrationVpOffset, EachFlaggedUnitGetsItsOffsetsAndAnAbortTakesTheRestOfTheWalk) {
  flags[0] = flags[1] = flags[2] = true;
  Answers() = {3, 1};  // Continue at the first probe, Abort at the second
  bool aborted = false;
  EXPECT_FALSE(Korv4TestMenu::CalibrateVpOffset(true, flags, aborted));
  EXPECT_TRUE(aborted);
  EXPECT_EQ(Asked(), 2);
  EXPECT_TRUE(flags[0]);
  EXPECT_FALSE(flags[1]);
  EXPECT_FALSE(flags[2]);
  EXPECT_NE(Notebook().find(", 1. probe: Calibrating VpOffset...\n"), std::string::npos) << Notebook();
  EXPECT_NE(Notebook().find(", 1. probe: Calibrating VpOffset successful.\n"), std::string::npos);
  EXPECT_NE(Notebook().find(", 2. probe: Calibrating VpOffset...\nCalibrating VpOffset aborted!\n"),
            std::string::npos);
  EXPECT_EQ(Notebook().find("3. probe"), std::string::npos);
  // The first probe's slot holds its record with the offsets found.
  KorvControl::SelectProbe(1);
  for (int32_t r = 0; r < 3; ++r) EXPECT_NEAR(Scale().HoldingOffset[r], 0.012, 3e-4) << r;
}

TEST_F(CalibrationVpOffset, OnlyFlaggedUnitsAreVisitedAndAFailureUnflagsOnlyItsUnit) {
  flags[1] = true;
  Answers() = {3};
  bool aborted = false;
  AmplTypes::Description().TimeoutZero = 0;
  EXPECT_FALSE(Korv4TestMenu::CalibrateVpOffset(true, flags, aborted));
  EXPECT_FALSE(aborted);
  EXPECT_EQ(Asked(), 1);
  EXPECT_FALSE(flags[1]);
  EXPECT_NE(Notebook().find(", 2. probe: Calibrating VpOffset failed!\n"), std::string::npos)
      << Notebook();
  EXPECT_EQ(Notebook().find("No VpOffset Calibration performed."), std::string::npos);

  // Nothing flagged: nothing asked, and the notebook says so.
  Notebook().clear();
  EXPECT_FALSE(Korv4TestMenu::CalibrateVpOffset(true, flags, aborted));
  EXPECT_EQ(Asked(), 1);
  EXPECT_EQ(Notebook(), "No VpOffset Calibration performed.\n");
}

TEST_F(CalibrationVpOffset, TheReferenceGainTrimPassEndsAtAnAbort) {
  Answers() = {1};
  bool aborted = false;
  EXPECT_FALSE(Korv4TestMenu::CalibrateRefGainTrimDac(true, aborted));
  EXPECT_TRUE(aborted);
  EXPECT_EQ(Asked(), 1);
  EXPECT_NE(Notebook().find(", 1. probe: Calibrating RefGainTrimDac...\n"
                            "Calibrating RefGainTrimDac aborted!\n"),
            std::string::npos)
      << Notebook();
  EXPECT_EQ(Notebook().find("2. probe"), std::string::npos);
}

TEST_F(CalibrationZeroOffsets, AFailedCFastTableTellsItsReason) {
  namespace CF = Korv4CalCFast;
  CF::InitModule();
  amp->setCell(SimKorvAmplifier::ModelCircuit(2));
  struct Case {
    const char* name;
    bool cfast;
    double imonOffset, imonNoise, noiseHigh;
    const char* line;
  };
  const Case cases[] = {
      {"in order", true, 0, 2e-3, 1, nullptr},
      {"noisy", true, 0, 2e-3, 1e-15, "Noise was high while generating C-fast table."},
      {"saturated", true, 7.0, 0, 1, "Saturation occurred while generating C-fast table."},
      {"rows not invertible", false, 0, 0, 1, "Unknown error while generating C-fast table."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimKorvAmplifier::ServiceBench b;
    b.cc.cfast = c.cfast;
    b.cc.pipetteC = 1.2e-12;
    b.mux[SimKorvAmplifier::kImon].offset = c.imonOffset;
    b.imonNoise[1] = b.imonNoise[2] = c.imonNoise;
    SetBench(b);
    for (int x = 0; x < CF::kEntries; ++x) {
      KorvTest::CFastNoiseLimits()[x].lower = 0;
      KorvTest::CFastNoiseLimits()[x].upper = c.noiseHigh;
    }
    Notebook().clear();
    EXPECT_EQ(Korv4TestMenu::GenerateCFastTable(), c.line == nullptr);
    EXPECT_EQ(Notebook(), c.line ? "\n" + std::string(c.line) + "\n" : std::string());
  }
}

class CalibrationRun : public CalibrationRunFixture {
 protected:
  // The run as Calibrate starts it, with the final message recorded.
  std::string RunOne() {
    Alerts().clear();
    Korv4TestMenu::CalibrateUnits(false);
    return Alerts().empty() ? std::string() : Alerts().back();
  }
  void SwitchMeasurementsOff() { std::ofstream(folder / "KorvTest.Off").close(); }
  static bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }
  // The lines of the notebook that begin with the unit's name, in order.
  std::vector<std::string> UnitLines() const {
    std::vector<std::string> lines;
    size_t at = 0;
    const std::string& nb = Notebook();
    while (at < nb.size()) {
      size_t end = nb.find('\n', at);
      if (end == std::string::npos) end = nb.size();
      const std::string line = nb.substr(at, end - at);
      if (line.rfind("KORV5_USB: ", 0) == 0) lines.push_back(line.substr(9));
      at = end + 1;
    }
    return lines;
  }
  void ExpectFilesAsBefore() {
    ScaleRecord r{};
    ASSERT_TRUE(ReadScaleFile(scaleFile, r));
    EXPECT_STREQ(r.Label, "before");
    CFastTable t{};
    ASSERT_TRUE(ReadCFastFile(cfastFile, t));
    EXPECT_EQ(t.Bytes[0], 0xB0);
  }
  void ExpectNoTemporaryFiles() {
    for (const std::string& f : Files()) EXPECT_EQ(f.find("_temp"), std::string::npos) << f;
  }
};

TEST_F(CalibrationRun, WithTheSwitchFileNothingIsWrittenAndTheUserIsToldSo) {
  SwitchMeasurementsOff();
  KorvStorage::SaveWithScale();  // a mark left from elsewhere is released too
  const std::string message = RunOne();
  EXPECT_EQ(message,
            "\"KorvTest.Off\" is present: the calibration measured nothing and wrote no tables.");
  // The unit's lines say so too: none of them reads as a calibration.
  const std::vector<std::string> expected = {
      ": Calibrating ...           ",
      ": \"KorvTest.Off\" is present: nothing measured, no tables written."};
  EXPECT_EQ(UnitLines(), expected) << Notebook();
  ExpectFilesAsBefore();
  // The amplifier keeps its real tables, not the defaults of the run.
  EXPECT_STREQ(Scale().Label, "before");
  EXPECT_EQ(KorvStorage::WorkingCFast().Bytes[0], 0xB0);
  EXPECT_FALSE(KorvStorage::IsKept(0, 0));
  ExpectNoTemporaryFiles();
}

TEST_F(CalibrationRun, TheHeadStageIsCheckedUntilItIsFreeOrTheUserGivesUp) {
  SwitchMeasurementsOff();
  amp->setCell(SimKorvAmplifier::ModelCircuit(0));
  int asked = 0;
  static int* gAsked = nullptr;
  gAsked = &asked;
  static SimKorvAmplifier* gAmp = nullptr;
  gAmp = amp.get();
  Choice() = [](const char* text, const char*, const char*, const char*, int) {
    if (std::string(text).find("connected to the head stage") == std::string::npos) return 3;
    ++*gAsked;
    if (*gAsked == 2) gAmp->setCell(SimKorvAmplifier::ModelCircuit(2));  // removed
    return 2;                                                             // Retry
  };
  RunOne();
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(UnitLines()[1], ": \"KorvTest.Off\" is present: nothing measured, no tables written.");

  Notebook().clear();
  asked = 0;
  amp->setCell(SimKorvAmplifier::ModelCircuit(0));
  Choice() = [](const char* text, const char*, const char*, const char*, int) {
    if (std::string(text).find("connected to the head stage") == std::string::npos) return 3;
    ++*gAsked;
    return 1;  // Abort
  };
  Alerts().clear();
  const std::string message = RunOne();
  EXPECT_EQ(asked, 1);
  const std::vector<std::string> expected = {": Calibrating ...           ", ": Calibration failed!"};
  EXPECT_EQ(UnitLines(), expected) << Notebook();
  for (const std::string& a : Choices()) EXPECT_FALSE(Has(a, "Calibration failed - ")) << a;
}

TEST_F(CalibrationRun, AUnitThatCannotBeInitialisedEndsTheRunWithEverythingGivenBack) {
  std::filesystem::remove(scaleFile);
  KorvStorage::SaveWithScale();
  std::ofstream(scaleFile + "_temp").close();
  const std::string message = RunOne();
  EXPECT_EQ(message, "Some errors occurred during the calibration!");
  EXPECT_FALSE(KorvStorage::IsKept(0, 0));
  ExpectNoTemporaryFiles();
  EXPECT_TRUE(UnitLines().empty());
}

TEST_F(CalibrationRun, AFailingStepWritesNothingOfTheUnit) {
  // The reference follows the stimulus DA by a gain out of its limits.
  SimKorvAmplifier::CalibrationCircuits circuits;
  circuits.stimDacGain = 0.13;
  amp->setCalibrationCircuits(circuits);
  const std::string message = RunOne();
  EXPECT_EQ(message, "Some errors occurred during the calibration!");
  bool reported = false;
  for (const std::string& a : Choices())
    reported = reported ||
               a == "Calibration failed - Error in InitialSetup: StimDac to Vref gain is wrong";
  EXPECT_TRUE(reported);
  const std::vector<std::string> expected = {": Calibrating ...           ", ": Calibration failed!"};
  EXPECT_EQ(UnitLines(), expected) << Notebook();
  EXPECT_TRUE(Has(Notebook(), "No VpOffset Calibration performed."));
  ExpectFilesAsBefore();
  EXPECT_STREQ(Scale().Label, "before");
  ExpectNoTemporaryFiles();
}

TEST_F(CalibrationRun, AUnitIsInitialisedWithTheTablesOfItsFiles) {
  std::snprintf(Scale().Label, sizeof Scale().Label, "%s", "stale");
  KorvStorage::WorkingCFast().Bytes[0] = 1;
  ASSERT_TRUE(Korv4TestMenu::InitializeUnit()) << Notebook();
  EXPECT_STREQ(Scale().Label, "before");
  EXPECT_EQ(KorvStorage::WorkingCFast().Bytes[0], 0xB0);
}

TEST(CalibrationMessages, TheFinalMessageTellsTheWholeRun) {
  struct Case {
    bool off, aborted, failed;
    const char* text;
  };
  const Case cases[] = {
      {false, false, false, "Calibration successful."},
      {false, false, true, "Some errors occurred during the calibration!"},
      {false, true, false, "Calibration aborted."},
      {false, true, true, "Calibration aborted."},
      {true, false, false,
       "\"KorvTest.Off\" is present: the calibration measured nothing and wrote no tables."},
      {true, false, true,
       "\"KorvTest.Off\" is present: the calibration measured nothing and wrote no tables."},
  };
  for (const Case& c : cases) {
    Korv4TestMenu::CalibrationOutcome o;
    o.measurementsOff = c.off;
    o.aborted = c.aborted;
    o.failed = c.failed;
    EXPECT_STREQ(Korv4TestMenu::CalibrationMessage(o), c.text)
        << c.off << c.aborted << c.failed;
  }
}

TEST(CalibrationMessages, EachCFastResultHasItsReason) {
  const std::pair<int32_t, const char*> cases[] = {{1, "Noise suspiciously low"},
                                                   {2, "Noise was high"},
                                                   {3, "Saturation occurred"},
                                                   {4, "Unknown error"},
                                                   {-1, "Unknown error"}};
  for (const auto& c : cases) EXPECT_STREQ(Korv4TestMenu::CFastTableFailure(c.first), c.second);
}

}  // namespace

namespace {

// The healthy unit of the service bench, calibrated with a user who connects the model circuit
// at 10 MOhm and shields the probe as the prompts ask.
class HealthyCalibration : public CalibrationRun {
 protected:
  void SetUp() override {
    CalibrationRun::SetUp();
    amp->setHealthyServiceBench();
    amp->clearRecords();
    Unit() = amp.get();
    Choice() = [](const char* text, const char*, const char*, const char*, int) {
      const std::string t = text;
      if (Has(t, "10 MOhm")) Unit()->setCell(SimKorvAmplifier::ModelCircuit(0));
      if (Has(t, "shield")) Unit()->setCell(SimKorvAmplifier::ModelCircuit(2));
      return 3;
    };
  }
  static SimKorvAmplifier*& Unit() {
    static SimKorvAmplifier* unit = nullptr;
    return unit;
  }
  std::string ExtFile() const {
    std::string ext = scaleFile;
    ext.insert(ext.rfind('.'), "_Ext");
    return ext;
  }
  // The unit's lines up to its C-fast table, as every calibrated unit writes them.
  static std::vector<std::string> CalibratedLines(bool cfast) {
    return {": Calibrating ...           ", ": Calibration successful!   ",
            ": Generating CFast Table ...",
            cfast ? ": Generating CFast Table successful!" : ": Generating CFast Table failed!"};
  }
  // Both ranges' scale files of a unit calibrated on the healthy bench carry its constants, and
  // with hfDacs its medium and high ranges' HF compensation DACs.
  static void ExpectTheBenchsScaleFiles(const std::string& scale, const std::string& ext,
                                        bool hfDacs) {
    const SimKorvAmplifier::CalibrationCircuits truth{};
    // The extended range plays the stimulus extRangeFactor times larger.
    const struct {
      std::string name;
      double range;
    } files[] = {{scale, 1.0}, {ext, truth.extRangeFactor}};
    for (const auto& f : files) {
      SCOPED_TRACE(f.name);
      ScaleRecord r{};
      ASSERT_TRUE(ReadScaleFile(f.name, r));
      EXPECT_STRNE(r.Label, "before");
      const double cfast = truth.cfastAmpScale * f.range, cslow = truth.cslowScale / f.range;
      EXPECT_NEAR(r.CFastDacScale, cfast, 0.002 * cfast);
      EXPECT_NEAR(r.CSlowDacScale, cslow, 0.002 * cslow);
      EXPECT_NEAR(r.HoldingDacScale, truth.vpScale, 0.002 * truth.vpScale);
      // The injection capacitors the HF calibration and C-fast scale by.
      EXPECT_NEAR(r.CSlowInjection[2], truth.injection[0], 0.005 * truth.injection[0]);
      EXPECT_NEAR(r.CSlowInjection[3], truth.injection[1], 0.005 * truth.injection[1]);
    }
    if (!hfDacs) return;
    // The medium and high range's HF compensation: the DACs that flatten the bench's plant. The
    // time constants start from the scan's grid (steps of 1.25) and the optimiser stops after
    // its fixed number of measurements, well within the flatness the calibration asks for: a
    // plant's tau between two grid points leaves its feedback DAC up to about 10 codes off (the
    // medium range's slow one), and the high range's fast droop, inside its main pole and under
    // its 1 pA of noise, is found less closely still.
    ScaleRecord normal{};
    ASSERT_TRUE(ReadScaleFile(scale, normal));
    const SimKorvAmplifier::ServiceBench::HfPlant plant =
        SimKorvAmplifier::HealthyServiceBench().hfPlant;
    for (int range = 1; range <= 2; ++range) {
      SCOPED_TRACE(range);
      const auto& p = plant.range[range];
      const ScaleRange& e = normal.Ranges[range];
      const double fastFeedback = 58e-6 * 256 / p.fastTau, slowFeedback = 1e-3 * 256 / p.slowTau;
      EXPECT_NEAR(e.Dac12Reg18, p.hfComp, 0.025 * p.hfComp);
      EXPECT_NEAR(e.Dac12Reg19, p.gainTrim, 0.025 * p.gainTrim);
      const double tauCodes = 20;
      EXPECT_NEAR(e.Dac8Reg0, fastFeedback, tauCodes);
      EXPECT_NEAR(e.Dac8Reg1, 128 - p.fastAmp * fastFeedback / 0.3, 10);
      EXPECT_NEAR(e.Dac8Reg2, slowFeedback, tauCodes);
      EXPECT_NEAR(e.Dac8Reg3, 128 - p.slowAmp * slowFeedback / 0.3, 10);
    }
  }
  // The C-fast table a generation leaves: the entries' sample intervals, the shortest taus
  // copied from the third.
  static void ExpectGeneratedTable(const CFastTable& t) {
    namespace CF = Korv4CalCFast;
    const float intervals[CF::kEntries] = {15e-6f, 5e-6f, 5e-6f};
    for (int x = 0; x < CF::kEntries; ++x) {
      EXPECT_EQ(Korv4Scale::CFastValue(t, CF::kEntryValues * x), intervals[x]) << x;
      for (int f = 0; f < 3; ++f)
        for (int i = 0; i < CF::kPoints; ++i) {
          const float third = Korv4Scale::CFastValue(t, CF::FilterIndex(x, f, 2) + i);
          EXPECT_EQ(Korv4Scale::CFastValue(t, CF::FilterIndex(x, f, 0) + i), third);
          EXPECT_TRUE(std::isfinite(third));
        }
    }
  }
};

// The steps of both stimulus ranges, the HF calibration, the C-fast table and the VpOffset passes
// succeed; both scale files and the C-fast table reach the unit's folder with what the steps
// measured of the bench, and the amplifier runs on them afterwards.
TEST_F(HealthyCalibration, AHealthyUnitsTablesAreCalibratedAndWrittenForBothStimulusRanges) {
  const double t0 = DateTime::Now();
  const auto wall0 = std::chrono::steady_clock::now();
  const std::string message = RunOne();
  const double simulated = DateTime::Now() - t0;
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  std::printf("[ figures  ] one unit's calibration: %.2f s wall for %.1f s simulated\n", wall,
              simulated);
  std::vector<std::string> expected = CalibratedLines(true);
  for (const char* line :
       {": Calibrating VpOffset...", ": Calibrating VpOffset successful.",
        ": Calibrating VpOffset Ext.Stim.Range...",
        ": Calibrating VpOffset Ext.Stim.Range successful."})
    expected.push_back(line);
  EXPECT_EQ(UnitLines(), expected) << Notebook();
  for (const std::string& a : Choices()) EXPECT_FALSE(Has(a, "Calibration failed - ")) << a;
  EXPECT_EQ(message, "Calibration successful.") << Notebook();
  // The C-fast table, read back from its file, is the generated one, and the re-initialised
  // amplifier holds the tables just written.
  CFastTable cfast{};
  ASSERT_TRUE(ReadCFastFile(cfastFile, cfast));
  ExpectGeneratedTable(cfast);
  EXPECT_EQ(std::memcmp(&cfast, &KorvStorage::WorkingCFast(), sizeof cfast), 0);
  ScaleRecord written{};
  ASSERT_TRUE(ReadScaleFile(scaleFile, written));
  // The start-up's re-initialisation reports the date of the tables it loaded: the new ones.
  const size_t at = Notebook().rfind("CFast Table '");
  ASSERT_NE(at, std::string::npos) << Notebook();
  EXPECT_NE(Notebook().find(std::string("Calibration date of KORV5_USB: ") + written.CalibDate, at),
            std::string::npos)
      << Notebook();
  EXPECT_STREQ(Scale().Label, written.Label);
  EXPECT_EQ(Scale().CFastDacScale, written.CFastDacScale);
  EXPECT_FALSE(KorvStorage::IsKept(0, 0));
  ExpectTheBenchsScaleFiles(scaleFile, ExtFile(), true);
  ExpectNoTemporaryFiles();
}

// Noise above its limits fails the C-fast table alone: the unit stays calibrated, its new scale
// record is written beside the C-fast table the amplifier had.
TEST_F(HealthyCalibration, NoiseTooHighWritesTheNewScaleBesideThePreviousCFastTable) {
  // The range file the run reads allows less C-fast noise than the unit has.
  std::string limits = korv4range::kRangeFile;
  for (const char* entry : {" med,  10 kHz  5E-13/4.5E-12", " med,  30 kHz  6.6E-13/6E-12",
                            " high, 30 kHz  2.6E-13/2.4E-12"}) {
    const size_t at = limits.find(entry);
    ASSERT_NE(at, std::string::npos) << entry;
    limits.replace(at, std::strlen(entry), std::string(entry, 13) + "  0/1E-13");
  }
  std::ofstream(Korv4TestMenu::RangeFileName()) << limits;
  const std::string message = RunOne();
  EXPECT_TRUE(Has(Notebook(), "\nNoise was high while generating C-fast table.\n")) << Notebook();
  const std::vector<std::string> lines = UnitLines();
  const std::vector<std::string> calibrated = CalibratedLines(false);
  ASSERT_GE(lines.size(), calibrated.size()) << Notebook();
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4), calibrated);
  EXPECT_NE(std::find(lines.begin(), lines.end(), ": Calibrating VpOffset successful."),
            lines.end())
      << Notebook();
  EXPECT_EQ(message, "Some errors occurred during the calibration!");
  ScaleRecord r{};
  ASSERT_TRUE(ReadScaleFile(scaleFile, r));
  EXPECT_STRNE(r.Label, "before");
  EXPECT_NEAR(r.CFastDacScale, SimKorvAmplifier::CalibrationCircuits{}.cfastAmpScale, 0.5);
  CFastTable t{};
  ASSERT_TRUE(ReadCFastFile(cfastFile, t));
  EXPECT_EQ(t.Bytes[0], 0xB0);
  ExpectNoTemporaryFiles();
}

// Without the extended stimulus range the run neither reads, writes nor deletes an "_Ext" file:
// one left in the folder keeps its bytes, and no temporary one appears.
TEST_F(HealthyCalibration, WithoutTheExtendedRangeNoExtFileIsTouched) {
  // Version letter R: the options of T without the extended stimulus range.
  UsePageEeprom("000001R1");
  PutTables(ExtFile(), cfastFile + "_unused", "ext before", 0xB0);
  std::filesystem::remove(cfastFile + "_unused");
  const std::vector<uint8_t> before = Bytes(ExtFile());
  const auto stamp = std::filesystem::last_write_time(ExtFile());
  const std::string message = RunOne();
  std::vector<std::string> expected = CalibratedLines(true);
  expected.push_back(": Calibrating VpOffset...");
  expected.push_back(": Calibrating VpOffset successful.");
  EXPECT_EQ(UnitLines(), expected) << Notebook();
  EXPECT_EQ(message, "Calibration successful.") << Notebook();
  EXPECT_EQ(Bytes(ExtFile()), before);
  EXPECT_EQ(std::filesystem::last_write_time(ExtFile()), stamp);
  int extFiles = 0;
  for (const std::string& f : Files()) extFiles += Has(f, "_Ext") ? 1 : 0;
  EXPECT_EQ(extFiles, 1);
  ScaleRecord r{};
  ASSERT_TRUE(ReadScaleFile(scaleFile, r));
  EXPECT_STRNE(r.Label, "before");
  ExpectNoTemporaryFiles();
}

// The amplifiers of a unit of several in disk mode, one after the other: the bench answers each
// on the stimulus DA and monitor ADs the program assigns to it, and all share the unit's test DA
// and multiplexer input.
class TwoAmplifierCalibration : public HealthyCalibration {
 protected:
  void SetUp() override {
    HealthyCalibration::SetUp();
    UseAmplifiers(2);
  }
  // A unit of count amplifiers of the option letter, each with its tables of before the run.
  void UseAmplifiers(int32_t count, char letter = 'T') {
    wired = UseUnitOf(letter, count);
    Unit() = amp.get();
    for (int32_t b = 1; b < count; ++b) PutTables(ScaleOf(b), CFastOf(ScaleOf(b)), "before", 0xB0);
    amp->setHealthyServiceBench();
    amp->clearRecords();
  }
  // The scale file of amplifier b (from 0).
  std::string ScaleOf(int32_t b) const {
    return b == 0 ? scaleFile
                  : scaleFile.substr(0, scaleFile.rfind('.')) + ".KOR" + std::to_string(b + 1);
  }
  static std::string CFastOf(const std::string& scale) {
    std::string c = scale;
    c.replace(c.rfind("SCALE"), 5, "CFAST");
    return c;
  }
  static std::string ExtOf(const std::string& scale) {
    std::string ext = scale;
    ext.insert(ext.rfind('.'), "_Ext");
    return ext;
  }
  // The notebook lines of each amplifier's unit in order, with the amplifier's number.
  std::vector<std::string> AmplifierLines() const {
    std::vector<std::string> lines;
    const std::string& nb = Notebook();
    const std::string head = "KORV5_USB/" + std::to_string(wired.size()) + ", ";
    for (size_t at = 0; at < nb.size();) {
      size_t end = nb.find('\n', at);
      if (end == std::string::npos) end = nb.size();
      const std::string line = nb.substr(at, end - at);
      if (line.rfind(head, 0) == 0) lines.push_back(line.substr(head.size()));
      at = end + 1;
    }
    return lines;
  }
  std::vector<SimKorvAmplifier::Channels> wired;
};

TEST_F(TwoAmplifierCalibration, BothAmplifiersAreCalibratedAndWrittenToTheirOwnFiles) {
  // The second amplifier drives and reads channels of its own.
  ASSERT_NE(wired[1].stimDa, wired[0].stimDa);
  ASSERT_NE(wired[1].adCurrent, wired[0].adCurrent);
  Alerts().clear();
  const double t0 = DateTime::Now();
  const auto wall0 = std::chrono::steady_clock::now();
  Korv4TestMenu::CalibrateUnits(true);
  const double simulated = DateTime::Now() - t0;
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  std::printf("[ figures  ] two amplifiers' calibration: %.2f s wall for %.1f s simulated\n",
              wall, simulated);
  std::vector<std::string> expected;
  for (const char* unit : {"1. amplifier", "2. amplifier"})
    for (const std::string& line : CalibratedLines(true)) expected.push_back(unit + line);
  for (const char* unit : {"1. amplifier", "2. amplifier"})
    for (const char* line :
         {": Calibrating VpOffset...", ": Calibrating VpOffset successful.",
          ": Calibrating VpOffset Ext.Stim.Range...",
          ": Calibrating VpOffset Ext.Stim.Range successful."})
      expected.push_back(unit + std::string(line));
  EXPECT_EQ(AmplifierLines(), expected) << Notebook();
  for (const std::string& a : Choices()) EXPECT_FALSE(Has(a, "Calibration failed - ")) << a;
  ASSERT_FALSE(Alerts().empty());
  EXPECT_EQ(Alerts().back(), "Calibration successful.") << Notebook();
  // Each amplifier's runs played its own stimulus DA and read its own current monitor.
  for (int32_t b = 0; b < 2; ++b) {
    SCOPED_TRACE(b);
    bool played = false, read = false;
    for (const SimKorvAmplifier::Run& r : amp->runs()) {
      for (int16_t c : r.daChannels) played = played || c == wired[b].stimDa;
      for (int16_t c : r.adChannels) read = read || c == wired[b].adCurrent;
    }
    EXPECT_TRUE(played);
    EXPECT_TRUE(read);
  }
  // Both units' files hold what the bench needs, each its own generated C-fast table.
  CFastTable tables[2] = {};
  const std::string scales[2] = {ScaleOf(0), ScaleOf(1)};
  for (int32_t b = 0; b < 2; ++b) {
    SCOPED_TRACE(scales[b]);
    // The HF DACs found under the bench's noise are held to the plant's on the single unit.
    ExpectTheBenchsScaleFiles(scales[b], ExtOf(scales[b]), false);
    ASSERT_TRUE(ReadCFastFile(CFastOf(scales[b]), tables[b]));
    ExpectGeneratedTable(tables[b]);
  }
  // Every block in the amplifier's EEPROM lies beside the others: its version page is intact.
  const std::vector<uint8_t>& page = amp->pageEeprom().memory();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(page.data()), 11), "EEPROM_Korv");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(page.data()) + 16, 8), "000001T2");
  // The re-initialised unit reports both amplifiers' new dates and runs on the files.
  const size_t at = Notebook().rfind("CFast Table '");
  ASSERT_NE(at, std::string::npos) << Notebook();
  for (int32_t b = 0; b < 2; ++b) {
    SCOPED_TRACE(b);
    ScaleRecord written{};
    ASSERT_TRUE(ReadScaleFile(scales[b], written));
    EXPECT_NE(Notebook().find("   KORV5_USB_" + std::to_string(b + 1) + ": " + written.CalibDate,
                              at),
              std::string::npos)
        << Notebook();
    KorvControl::SelectAmplifier(b);
    EXPECT_STREQ(Scale().Label, written.Label);
    EXPECT_EQ(std::memcmp(&tables[b], &KorvStorage::WorkingCFast(), sizeof tables[b]), 0);
    EXPECT_FALSE(KorvStorage::IsKept(b, 0));
  }
  ExpectNoTemporaryFiles();
}

// Abort at the VpOffset prompt of the second of three amplifiers: the first keeps its new tables
// and is written, the second and third are written nothing, and the run says it was aborted. The
// unit is of option letter Y, whose run would otherwise go on to the reference gain trim.
TEST_F(TwoAmplifierCalibration, AnAbortAtTheSecondOfThreeVpOffsetPromptsWritesOnlyTheFirst) {
  UseAmplifiers(3, 'Y');
  Choice() = [](const char* text, const char*, const char*, const char*, int) {
    const std::string t = text;
    if (Has(t, "10 MOhm") && Has(t, "(2. amplifier)")) return 1;  // Abort
    if (Has(t, "10 MOhm")) Unit()->setCell(SimKorvAmplifier::ModelCircuit(0));
    return 3;
  };
  Alerts().clear();
  Korv4TestMenu::CalibrateUnits(true);
  std::vector<std::string> expected;
  for (const char* unit : {"1. amplifier", "2. amplifier", "3. amplifier"})
    for (const std::string& line : CalibratedLines(true)) expected.push_back(unit + line);
  for (const char* line :
       {"1. amplifier: Calibrating VpOffset...", "1. amplifier: Calibrating VpOffset successful.",
        "1. amplifier: Calibrating VpOffset Ext.Stim.Range...",
        "1. amplifier: Calibrating VpOffset Ext.Stim.Range successful.",
        "2. amplifier: Calibrating VpOffset..."})
    expected.push_back(line);
  EXPECT_EQ(AmplifierLines(), expected) << Notebook();
  EXPECT_TRUE(Has(Notebook(), "2. amplifier: Calibrating VpOffset...\nCalibrating VpOffset aborted!\n"))
      << Notebook();
  EXPECT_TRUE(KorvControl::IsOptionY());
  EXPECT_FALSE(Has(Notebook(), "RefGainTrimDac")) << Notebook();
  for (const std::string& c : Choices()) EXPECT_FALSE(Has(c, "Please connect: ")) << c;
  for (const std::string& a : Alerts()) EXPECT_FALSE(Has(a, "Please remove anything")) << a;
  ASSERT_FALSE(Alerts().empty());
  EXPECT_EQ(Alerts().back(), "Calibration aborted.");
  ExpectTheBenchsScaleFiles(ScaleOf(0), ExtOf(ScaleOf(0)), false);
  CFastTable first{};
  ASSERT_TRUE(ReadCFastFile(CFastOf(ScaleOf(0)), first));
  ExpectGeneratedTable(first);
  for (int32_t b = 1; b < 3; ++b) {
    SCOPED_TRACE(b);
    ScaleRecord r{};
    ASSERT_TRUE(ReadScaleFile(ScaleOf(b), r));
    EXPECT_STREQ(r.Label, "before");
    CFastTable t{};
    ASSERT_TRUE(ReadCFastFile(CFastOf(ScaleOf(b)), t));
    EXPECT_EQ(t.Bytes[0], 0xB0);
    EXPECT_FALSE(std::filesystem::exists(ExtOf(ScaleOf(b))));
    EXPECT_FALSE(KorvStorage::IsKept(b, 0));
  }
  ExpectNoTemporaryFiles();
}

// A letter-Y unit of two amplifiers whose first one is given up at the head-stage question: the
// reference gain trim still visits it and stores the value it finds into its tables, which are
// its tables of before the run, not what the failed calibration left of them.
TEST_F(TwoAmplifierCalibration, AFailedAmplifierKeepsItsTablesThroughTheReferenceGainTrim) {
  UseAmplifiers(2, 'Y');
  PutTables(ExtOf(ScaleOf(0)), CFastOf(ScaleOf(0)), "ext before", 0xB0);
  amp->setCell(SimKorvAmplifier::ModelCircuit(0));  // something on the head stage
  Choice() = [](const char* text, const char*, const char*, const char*, int) {
    const std::string t = text;
    if (Has(t, "connected to the head stage")) {
      Unit()->setCell(SimKorvAmplifier::ModelCircuit(2));
      return 1;  // Abort: the first amplifier stays uncalibrated
    }
    if (Has(t, "10 MOhm")) Unit()->setCell(SimKorvAmplifier::ModelCircuit(0));
    if (Has(t, "shield")) Unit()->setCell(SimKorvAmplifier::ModelCircuit(2));
    if (Has(t, "The special BNC cable from DA-0")) Unit()->probeInputBench().refGainCable = true;
    return 3;
  };
  Alerts().clear();
  Korv4TestMenu::CalibrateUnits(true);
  const std::vector<std::string> lines = AmplifierLines();
  ASSERT_GE(lines.size(), 2u) << Notebook();
  EXPECT_EQ(lines[1], "1. amplifier: Calibration failed!") << Notebook();
  EXPECT_TRUE(Has(Notebook(), "1. amplifier: Calibrating RefGainTrimDac...\n")) << Notebook();
  EXPECT_TRUE(Has(Notebook(), "2. amplifier: Calibrating RefGainTrimDac...\n")) << Notebook();
  ASSERT_FALSE(Alerts().empty());
  EXPECT_EQ(Alerts().back(), "Some errors occurred during the calibration!") << Notebook();
  const SimKorvAmplifier::ProbeInputBench truth = SimKorvAmplifier::HealthyProbeInput();
  const struct {
    std::string file;
    const char* label;  // nullptr: newly calibrated
  } files[] = {{ScaleOf(0), "before"},
               {ExtOf(ScaleOf(0)), "ext before"},
               {ScaleOf(1), nullptr},
               {ExtOf(ScaleOf(1)), nullptr}};
  for (const auto& f : files) {
    SCOPED_TRACE(f.file);
    ScaleRecord r{};
    ASSERT_TRUE(ReadScaleFile(f.file, r));
    if (f.label)
      EXPECT_STREQ(r.Label, f.label);
    else
      EXPECT_STRNE(r.Label, "before");
    EXPECT_NEAR(r.YOptionDac, truth.refTrimNull, 1.0);
  }
  CFastTable first{};
  ASSERT_TRUE(ReadCFastFile(CFastOf(ScaleOf(0)), first));
  EXPECT_EQ(first.Bytes[0], 0xB0);
  ExpectNoTemporaryFiles();
}

// A letter-Y unit on the healthy bench. After its tables are written, the user connects the model
// circuit and the special cable from DA 0 to the probe input, and the reference gain trim is
// searched for the extended stimulus range first and the normal range last; each range's scale
// file gets the value found for it. The user removes the cable when the run asks.
class OptionYCalibration : public HealthyCalibration {
 protected:
  void SetUp() override {
    HealthyCalibration::SetUp();
    UseUnitOf('Y', 1);
    Unit() = amp.get();
    amp->setHealthyServiceBench();
    amp->clearRecords();
    Choice() = [](const char* text, const char*, const char*, const char*, int) {
      const std::string t = text;
      if (Has(t, "10 MOhm")) Unit()->setCell(SimKorvAmplifier::ModelCircuit(0));
      if (Has(t, "shield")) Unit()->setCell(SimKorvAmplifier::ModelCircuit(2));
      if (Has(t, "The special BNC cable from DA-0")) Unit()->probeInputBench().refGainCable = true;
      return 3;
    };
    AmplAlert::prompts().ok = [](const char* text) {
      Alerts().push_back(text);
      if (std::string(text) == kRemove) {
        Unit()->probeInputBench().refGainCable = false;
        Unit()->setCell(SimKorvAmplifier::ModelCircuit(2));
      }
    };
  }
  static constexpr const char* kRemove =
      "Please remove anything from the probe and shield the probe input.";
};

TEST_F(OptionYCalibration, TheReferenceGainTrimOfBothRangesIsFoundAndStoredInTheirFiles) {
  const SimKorvAmplifier::ProbeInputBench truth = SimKorvAmplifier::HealthyProbeInput();
  ScaleRecord defaults{};
  Korv4State::DefaultScale(defaults);
  struct Case {
    const char* name;
    double curve;  // the trim's bend below its null; 1 for a straight trim
    bool found;
  };
  const Case cases[] = {
      {"a straight trim", 1, true},
      // A bent trim on which the search crawls from one side for more than its 100 rounds.
      {"a bent trim", 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    amp->setHealthyServiceBench();
    amp->probeInputBench().refTrimCurve = c.curve;
    amp->setCell(SimKorvAmplifier::ModelCircuit(2));
    amp->clearRecords();
    Choices().clear();
    const double t0 = DateTime::Now();
    const auto wall0 = std::chrono::steady_clock::now();
    const std::string message = RunOne();
    std::printf("[ figures  ] a letter-Y unit's calibration, %s: %.2f s wall for %.1f s simulated\n",
                c.name,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count(),
                DateTime::Now() - t0);
    std::vector<std::string> expected = CalibratedLines(true);
    for (const char* line :
         {": Calibrating VpOffset...", ": Calibrating VpOffset successful.",
          ": Calibrating VpOffset Ext.Stim.Range...",
          ": Calibrating VpOffset Ext.Stim.Range successful.", ": Calibrating RefGainTrimDac..."})
      expected.push_back(line);
    // A found trim writes its files' lines between the unit's name and the end of its line;
    // a failed one leaves the line whole.
    if (!c.found) expected.push_back(": Calibrating RefGainTrimDac failed!");
    EXPECT_EQ(UnitLines(), expected) << Notebook();
    // The set-up prompt comes last, after the VpOffset prompt; the user is asked to remove
    // the cable before the final message.
    ASSERT_FALSE(Choices().empty());
    EXPECT_EQ(Choices().back().rfind("Please connect: \r\n", 0), 0u) << Choices().back();
    ASSERT_GE(Alerts().size(), 2u);
    EXPECT_EQ(Alerts()[Alerts().size() - 2], kRemove);
    const size_t trim = Notebook().find(": Calibrating RefGainTrimDac...\n");
    ASSERT_NE(trim, std::string::npos);
    const std::string after = Notebook().substr(trim);
    const size_t ext = after.find("Scale file '" + ExtFile() + "' saved.\n");
    const size_t normal = after.find("Scale file '" + scaleFile + "' saved.\n");
    ScaleRecord files[2] = {};
    ASSERT_TRUE(ReadScaleFile(ExtFile(), files[0]));
    ASSERT_TRUE(ReadScaleFile(scaleFile, files[1]));
    if (c.found) {
      EXPECT_EQ(message, "Calibration successful.") << Notebook();
      EXPECT_TRUE(Has(after, "\n: Calibrating RefGainTrimDac successful.\n")) << after;
      // The extended range is stored first and the normal range last, each file with the
      // value that nulls the bench's step within one code.
      ASSERT_NE(ext, std::string::npos) << after;
      ASSERT_NE(normal, std::string::npos) << after;
      EXPECT_LT(ext, normal);
      for (const ScaleRecord& r : files) EXPECT_NEAR(r.YOptionDac, truth.refTrimNull, 1.0);
      // The re-initialised amplifier runs on the trim of its normal range.
      EXPECT_EQ(Scale().YOptionDac, files[1].YOptionDac);
      EXPECT_EQ(S().OptionYDac, files[1].YOptionDac);
    } else {
      EXPECT_EQ(message, "Some errors occurred during the calibration!") << Notebook();
      EXPECT_EQ(ext, std::string::npos) << after;
      EXPECT_EQ(normal, std::string::npos) << after;
      // Each range's search ran out its rounds, and the span was still measured; the files
      // keep the trim their new records were written with.
      EXPECT_EQ(amp->refTrimRuns().size(), size_t(2 * Korv4TestMenu::kRefGainTrimRounds + 2));
      for (const ScaleRecord& r : files) EXPECT_EQ(r.YOptionDac, defaults.YOptionDac);
    }
    ExpectNoTemporaryFiles();
  }
}

// The healthy unit with a probe selector of two probes, as the configuration gives the amplifier
// two positions: the run reads the selector's identification from its EEPROM, and each position
// is a unit of its own, calibrated while the selector stands at it and written to its own files.
class SelectorCalibration : public HealthyCalibration {
 protected:
  void SetUp() override {
    HealthyCalibration::SetUp();
    SimKorvAmplifier::ProbeSelector selector;
    selector.identification = "QSEL01A01x02";
    amp->setProbeSelector(selector);
    AmplTypes::Description().ProbeCount = 4;  // the configuration's; the selector has two
    PutTables(scaleFile + "_2", cfastFile + "_2", "before", 0xB0);
    amp->clearRecords();
  }
  // The notebook lines of each probe's unit in order, with the probe's number.
  std::vector<std::string> ProbeLines() const {
    std::vector<std::string> lines;
    const std::string& nb = Notebook();
    const std::string head = "KORV5_USB, ";
    for (size_t at = 0; at < nb.size();) {
      size_t end = nb.find('\n', at);
      if (end == std::string::npos) end = nb.size();
      const std::string line = nb.substr(at, end - at);
      if (line.rfind(head, 0) == 0) lines.push_back(line.substr(head.size()));
      at = end + 1;
    }
    return lines;
  }
};

TEST_F(SelectorCalibration, EachProbeIsCalibratedAtItsPositionAndWrittenToItsOwnFiles) {
  // "All" starts the walk at the first probe of the first amplifier.
  Korv4TestMenu::SelectAmplifier(0);
  KorvControl::SelectProbe(1);
  ASSERT_TRUE(Korv4TestMenu::InitializeUnit()) << Notebook();
  // The start read the selector: two positions, the first one selected.
  ASSERT_EQ(AmplTypes::Description().ProbeCount, 2) << Notebook();
  EXPECT_EQ(S().SelectorPosition, 1);
  EXPECT_EQ(amp->selectorPosition(0), 0);
  Alerts().clear();
  Korv4TestMenu::CalibrateUnits(true);
  std::vector<std::string> expected;
  for (const char* unit : {"1. probe", "2. probe"})
    for (const std::string& line : CalibratedLines(true)) expected.push_back(unit + line);
  for (const char* unit : {"1. probe", "2. probe"})
    for (const char* line :
         {": Calibrating VpOffset...", ": Calibrating VpOffset successful.",
          ": Calibrating VpOffset Ext.Stim.Range...",
          ": Calibrating VpOffset Ext.Stim.Range successful."})
      expected.push_back(unit + std::string(line));
  EXPECT_EQ(ProbeLines(), expected) << Notebook();
  for (const std::string& a : Choices()) EXPECT_FALSE(Has(a, "Calibration failed - ")) << a;
  ASSERT_FALSE(Alerts().empty());
  EXPECT_EQ(Alerts().back(), "Calibration successful.") << Notebook();
  // Both probes were measured, each while the selector stood at its position.
  int32_t runsAt[2] = {0, 0};
  for (const SimKorvAmplifier::Run& r : amp->runs())
    if (r.probe == 0 || r.probe == 1) ++runsAt[r.probe];
  EXPECT_GT(runsAt[0], 100);
  EXPECT_GT(runsAt[1], 100);
  // Each position's record is named after it and lies in the files of its position.
  const struct {
    std::string scale, ext, cfast;
    const char* label;
  } probes[] = {{scaleFile, ExtFile(), cfastFile, "KORV5_USB/0/1"},
                {scaleFile + "_2", ExtFile() + "_2", cfastFile + "_2", "KORV5_USB/0/2"}};
  for (const auto& p : probes) {
    SCOPED_TRACE(p.scale);
    ExpectTheBenchsScaleFiles(p.scale, p.ext, false);
    ScaleRecord r{};
    ASSERT_TRUE(ReadScaleFile(p.scale, r));
    EXPECT_STREQ(r.Label, p.label);
    CFastTable t{};
    ASSERT_TRUE(ReadCFastFile(p.cfast, t));
    ExpectGeneratedTable(t);
  }
  // The run ends where it began: the first probe selected, on its own tables.
  EXPECT_EQ(S().SelectorPosition, 1);
  EXPECT_EQ(amp->selectorPosition(0), 0);
  EXPECT_STREQ(Scale().Label, "KORV5_USB/0/1");
  EXPECT_FALSE(KorvStorage::IsKept(0, 1));
  EXPECT_FALSE(KorvStorage::IsKept(0, 2));
  ExpectNoTemporaryFiles();
}

}  // namespace
