// The service prompts, the probe input test of the full test and the reference gain trim on
// the service bench. The prompts are answered by a script that also does what the user would
// do before answering: connect the model circuit, set its switch, shield the probe input or
// plug the special cable. The chirp analysis belongs to a layer above this one; its link is
// filled here by a flat transfer function of known gain, so that the noise rows have a truth.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "amplifier/sim/tests/ServiceBenchFixture.h"
#include "amplifier/control/Korv4Init.h"
#include "amplifier/service/Korv4TestMenu.h"
#include "amplifier/service/Korv4TestRecord.h"
#include "amplifier/control/ScaleDialogs.h"
#include "amplifier/service/TestPlot.h"
#include "amplifier/service/TestSpectra.h"
#include "interfaces/TestReport.h"

namespace {

namespace fs = std::filesystem;
namespace Menu = Korv4TestMenu;
using Amp = SimKorvAmplifier;

// One scripted answer: what the user does, then the button pressed (1 Abort, 2 the middle
// button, 3 Continue).
struct Answer {
  std::function<void()> act;
  int button;
};
struct Shown {
  std::string text, b1, b2, b3;
  int defaultButton;
};

std::vector<Answer>& Script() {
  static std::vector<Answer> s;
  return s;
}
std::vector<Shown>& Prompts() {
  static std::vector<Shown> s;
  return s;
}
std::vector<std::string>& Lines() {
  static std::vector<std::string> s;
  return s;
}
int& Beeps() {
  static int n = 0;
  return n;
}

class ProbeBench : public ServiceBenchFixture {
 protected:
  void SetUp() override {
    ServiceBenchFixture::SetUp();
    Install();
  }
  void TearDown() override {
    AmplAlert::prompts().choice = nullptr;
    AmplAlert::prompts().beep = nullptr;
    Script().clear();
    ServiceBenchFixture::TearDown();
  }
  void Install() {
    Script().clear();
    Prompts().clear();
    Lines().clear();
    Beeps() = 0;
    ServiceHooks::Table hooks{};
    hooks.writeLine = [](const char* t) { Lines().emplace_back(t); };
    hooks.writeString = [](const char* t) { Notebook() += t; };
    hooks.writeLn = [] { Notebook() += "\n"; };
    ServiceHooks::Install(hooks);
    AmplAlert::prompts().beep = [] { ++Beeps(); };
    AmplAlert::prompts().choice = [](const char* text, const char* b1, const char* b2,
                                     const char* b3, int def) {
      Prompts().push_back({text, b1, b2, b3, def});
      if (Script().empty()) return 1;  // an unexpected prompt aborts
      Answer a = Script().front();
      Script().erase(Script().begin());
      if (a.act) a.act();
      return a.button;
    };
    probe.on = true;
    amp->setProbeInputBench(probe);
    Circuit(2);
  }
  // The amplifier restarted as an option 'Y' one with the extended stimulus range, which the
  // reference gain trim needs, on the same bench.
  void StartOptionY(bool extendedRange) {
    Start('Y', extendedRange ? uint16_t(1u << 14) : uint16_t(0));
    KorvControl::InitState(S(), 0, 0, 0, extendedRange, false, true);
    DateTime::UseSimulatedClock(true);
    KorvControl::ApplyAll(true);
    SimKorvAmplifier::Channels ch;
    ch.testDa = S().ExtStimDa;
    ch.stimDa = S().StimDa;
    ch.adTest = S().AdTest;
    ch.adCurrent = S().AdCurrent;
    ch.adVoltage = S().AdVoltage;
    amp->setChannels(ch);
    SetBench(SimKorvAmplifier::ServiceBench{});
    Install();
  }
  // What the user connects to the probe input: 0 the model circuit at 10 MOhm, 1 at
  // 0.5 GOhm, 2 the shield, or a resistor of ohms.
  void Circuit(int position) { amp->setCell(Amp::ModelCircuit(position)); }
  void Resistor(double ohms) {
    Amp::Cell c;
    c.pipetteR = ohms;
    amp->setCell(c);
  }
  static std::function<void()> Connect(Amp* a, int position) {
    return [a, position] { a->setCell(Amp::ModelCircuit(position)); };
  }

  Amp::ProbeInputBench probe;
};

TEST(Korv4ProbePrompts, TheSwitchPositionIsJudgedByTheGainThroughTheProbeInput) {
  struct Case {
    double gain;
    bool tenMeg, halfGig, open;
  };
  const Case cases[] = {
      {3.0, true, false, false},   {2.99, false, true, false}, {0.05, false, true, true},
      {0.049, false, false, true}, {0.24, false, true, false}, {0.2399, false, true, true},
      {1e-10, false, false, true},  {50.0, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gain);
    EXPECT_EQ(Menu::SwitchIn10M(c.gain), c.tenMeg);
    EXPECT_EQ(Menu::SwitchIn05G(c.gain), c.halfGig);
    EXPECT_EQ(Menu::InputOpenAt(c.gain), c.open);
  }
}

TEST_F(ProbeBench, TheSwitchGainIsTheCurrentThroughWhatIsConnected) {
  struct Case {
    int position;
    double low, high;
  };
  // The model circuit at 10 MOhm, at 0.5 GOhm, and the shield; with the bench's filters in
  // place too, whose two inverting sections leave the IMon2 output upright: the probe's current
  // reads positive there, or no prompt could ever accept. Last, with the calibration circuits in
  // place, the amplifier's own gain ranges carry the circuit's current (the cell model's share,
  // as on the healthy unit): it too reads positive through the filters.
  for (const int stage : {0, 1, 2})
  for (const Case c : {Case{0, 3.0, 1e9}, Case{1, 0.05, 3.0}, Case{2, -1e9, 0.24}}) {
    const bool filters = stage > 0, circuits = stage == 2;
    SCOPED_TRACE(std::to_string(c.position) + (filters ? " filters" : "") +
                 (circuits ? " circuits" : ""));
    if (filters && !amp->bench().filters.on) {
      SimKorvAmplifier::ServiceBench b = amp->bench();
      b.filters.on = true;
      amp->setServiceBench(b);
    }
    if (circuits) amp->setCalibrationCircuits(SimKorvAmplifier::CalibrationCircuits{});
    Circuit(c.position);
    const double g = Menu::MeasureSwitchGain();
    if (circuits) {
      EXPECT_GE(g, c.low);
      EXPECT_LT(g, c.high);
      continue;
    }
    // The truth: the command (a tenth of the stimulus DA) through the resistor, times the
    // probe's gain in the range its own switches select and the output gain.
    ASSERT_GE(amp->probeRange(), 0);
    const double truth = 0.1 / Amp::ModelCircuit(c.position).pipetteR *
                         probe.transimpedance[amp->probeRange()] * amp->gainStepFactor();
    EXPECT_NEAR(g, truth, 2e-3 * std::max(1.0, truth));
    EXPECT_GE(g, c.low);
    EXPECT_LT(g, c.high);
  }
  // Without a board run nothing is measured: not a number, never a passing gain.
  amp->bench().unpluggedAd.push_back(S().AdCurrent);
  amp->setServiceBench(amp->bench());
  Circuit(0);
  EXPECT_LT(Menu::MeasureSwitchGain(), 3.0);
}

TEST_F(ProbeBench, TheTenMegPromptAsksAgainUntilTheSwitchIsSet) {
  AmplTypes::Description().Type = AmplDefs::kKorv5Usb;
  // Continue with the switch still at 0.5 GOhm; then Continue after setting it.
  Script() = {{Connect(amp.get(), 1), 3}, {Connect(amp.get(), 0), 3}};
  EXPECT_TRUE(Menu::AskModelCircuit10M(true));
  ASSERT_EQ(Prompts().size(), 2u);
  EXPECT_EQ(Prompts()[0].text,
            "Please connect the Tavi5 Model Circuit and set the switch to the 10 MOhm position.");
  EXPECT_EQ(Prompts()[0].b1, "Abort");
  EXPECT_EQ(Prompts()[0].b2, "");
  EXPECT_EQ(Prompts()[0].b3, "Continue");
  EXPECT_EQ(Prompts()[0].defaultButton, 3);
  EXPECT_EQ(Prompts()[1].text,
            "The switch does not seem to be in the 10 MOhm position.\r\n\r\n"
            "Please set the switch to the 10 MOhm position:");
  EXPECT_EQ(Prompts()[1].b2, "Cancel");
  EXPECT_EQ(Beeps(), 2);

  // Without the Cancel offer the middle button never appears; the KORV 4's circuit is the
  // Tavi4; Abort answers false.
  AmplTypes::Description().Type = AmplDefs::kKorv4;
  Prompts().clear();
  Script() = {{Connect(amp.get(), 2), 3}, {nullptr, 1}};
  EXPECT_FALSE(Menu::AskModelCircuit());
  ASSERT_EQ(Prompts().size(), 2u);
  EXPECT_NE(Prompts()[0].text.find("the Tavi4 Model Circuit"), std::string::npos);
  EXPECT_EQ(Prompts()[1].b2, "");

  // The middle button accepts at once, whatever the switch.
  Prompts().clear();
  Script() = {{Connect(amp.get(), 2), 3}, {nullptr, 2}};
  EXPECT_TRUE(Menu::AskModelCircuit10M(true));
  EXPECT_EQ(Prompts().size(), 2u);
}

TEST_F(ProbeBench, TheHalfGigPromptRefusesTheTenMegPositionAndTheOpenInput) {
  AmplTypes::Description().Type = AmplDefs::kKorv5;
  Script() = {{Connect(amp.get(), 0), 3}, {Connect(amp.get(), 2), 3}, {Connect(amp.get(), 1), 3}};
  EXPECT_TRUE(Menu::AskModelCircuit05G());
  ASSERT_EQ(Prompts().size(), 3u);
  EXPECT_EQ(Prompts()[0].text,
            "Please connect the Tavi5 Model Circuit and set the switch to the 0.5 GOhm position.");
  for (int i : {1, 2}) {
    EXPECT_EQ(Prompts()[size_t(i)].text,
              "The switch does not seem to be in the 0.5 GOhm position.\r\n\r\n"
              "Please set the switch to the 0.5 GOhm position:");
    EXPECT_EQ(Prompts()[size_t(i)].b2, "");
  }
  Script() = {{nullptr, 1}};
  EXPECT_FALSE(Menu::AskModelCircuit05G());
}

TEST_F(ProbeBench, TheShieldPromptWaitsForAnOpenInput) {
  AmplTypes::Description().Type = AmplDefs::kKorv5Usb;
  // Something of 20 MOhm is still on the input, then it is shielded.
  Resistor(20e6);
  Script() = {{nullptr, 3}, {Connect(amp.get(), 2), 3}};
  EXPECT_TRUE(Menu::AskShieldProbe(true, true));
  ASSERT_EQ(Prompts().size(), 2u);
  EXPECT_EQ(Prompts()[0].text,
            "Please remove anything from ALL probes and shield ALL probe inputs:\r\n\r\n"
            "You will need the Tavi5 Model Circuit shortly.");
  EXPECT_EQ(Prompts()[1].text,
            "Something seems to be connected to the probe input. \r\n\r\n"
            "Please remove anything from ALL probes and shield ALL probe inputs");

  Prompts().clear();
  Script() = {{nullptr, 3}};
  EXPECT_TRUE(Menu::AskShieldProbe(false, false));
  ASSERT_EQ(Prompts().size(), 1u);
  EXPECT_EQ(Prompts()[0].text, "Please remove anything from the probe and shield the probe input:");

  // Any answer but Continue ends the prompt.
  for (int button : {1, 0}) {
    Script() = {{nullptr, button}};
    EXPECT_FALSE(Menu::AskShieldProbe(false, false)) << button;
  }
}


TEST_F(ProbeBench, TheVpOffsetNullsASaturatedProbeWithinSixteenRounds) {
  struct Case {
    double null, voltsPerCount, curve, rest;
    bool found;
  };
  // A DAC that does not move the output runs into a limit; a bent one keeps the search from
  // closing within its 16 rounds.
  for (const Case c : {Case{2300.6, 4e-3, 1, 0.3, true}, Case{1500, 4e-3, 1, -0.2, true},
                       Case{2200, 0, 1, 0.3, false}, Case{2300, 1e-3, 2, 0, false}}) {
    SCOPED_TRACE(c.null);
    probe.vpNull = c.null;
    probe.vpVoltsPerCount = c.voltsPerCount;
    probe.vpCurve = c.curve;
    probe.restOffset[0] = probe.restOffset[1] = probe.restOffset[2] = c.rest;
    amp->setProbeInputBench(probe);
    Lines().clear();
    Mux(6);
    EXPECT_EQ(Menu::AdjustVpOffset(), c.found);
    Flush();
    if (c.found) {
      EXPECT_LE(std::fabs(amp->reg(16) - (c.null + c.rest / c.voltsPerCount)), 1.0);
      EXPECT_TRUE(Lines().empty());
    } else {
      ASSERT_EQ(Lines().size(), 1u);
      EXPECT_EQ(Lines()[0], "Error in VpOffset adjustment");
    }
  }
}

TEST(Korv4ProbeSpectrum, BandMeansAndTheRangeOfARecord) {
  TestSpectra::BandSpectrumRec rec;
  for (int i = 0; i < TestSpectra::kBandTable; ++i) rec.bands[i] = float(i);
  EXPECT_DOUBLE_EQ(Menu::BandMean(rec, 9, 2), 9.5);
  EXPECT_DOUBLE_EQ(Menu::BandMean(rec, 39, 4), 40.5);
  EXPECT_TRUE(std::isnan(Menu::BandMean(rec, 62, 4))) << "beyond the table";
  EXPECT_TRUE(std::isnan(Menu::BandMean(rec, 3, 0)));

  struct Case {
    std::vector<int16_t> samples;
    double margin;
    bool within;
  };
  const Case cases[] = {
      {{100, 120, 80}, 20, true},    {{100, 121, 79}, 20, false},
      // Clipped near full scale: the window ends at +-8192 whatever the margin.
      {{8000, 8193, 8100}, 2000, false}, {{-8192, -8000, -8100}, 2000, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Menu::WithinRange(c.samples.data(), int32_t(c.samples.size()), c.margin), c.within)
        << c.samples[1];
}

class RefGainBench : public ProbeBench {
 protected:
  void SetUp() override {
    ProbeBench::SetUp();
    StartOptionY(true);
    probe.refGainCable = true;
    amp->setProbeInputBench(probe);
  }
  // The search on the bench, nulled where the bench says.
  void Null(double code) {
    amp->probeInputBench().refTrimNull = code;
  }
};

TEST_F(RefGainBench, TheSearchNullsTheStepWithinOneCode) {
  struct Case {
    double null;
    int16_t start;
    bool extended;  // the stimulus range in force
  };
  // A current value of 0 starts the search at 1.
  for (const Case c : {Case{2500, 2048, true}, Case{733.4, 0, true}, Case{3900, 4000, true},
                       Case{12, 0, true}, Case{2500, 2048, false}, Case{733.4, 0, false}}) {
    SCOPED_TRACE(c.null);
    SCOPED_TRACE(c.extended ? "extended range" : "normal range");
    Null(c.null);
    KorvControl::SetExtStimRange(c.extended);
    KorvControl::SetOptionY(true, c.start);
    amp->clearRecords();
    Flush();
    double value = 0;
    ASSERT_TRUE(Menu::SearchRefGainTrimDac(value));
    EXPECT_NEAR(value, c.null, 1.0);
    // The control model keeps its switch and value, and the board has them back, with the
    // VrefX2 switch as the range has it.
    EXPECT_EQ(S().OptionYDac, c.start);
    Flush();
    EXPECT_EQ(amp->reg(23), uint16_t(c.start));
    EXPECT_NE(amp->reg(38) & 2, 0);
    EXPECT_EQ((amp->reg(29) & 8) != 0, c.extended);
    // The step the found value leaves is within that of one code.
    double first = 0, second = 0;
    Korv4Board::SetBit(29, 3, true);
    Korv4Board::SendSwitch(29);
    Korv4Board::SetOptionYSwitch(true);
    Korv4Board::SetOptionYDac(int32_t(std::lround(value)));
    Menu::MeasureStep(0, S().AdCurrent, 0.1, first, second);
    EXPECT_LE(std::fabs(second - first), 0.1 * probe.refTrimGain * 1.0);
  }
  // With the current value 0 the first reading is taken at 1.
  Null(2000);
  KorvControl::SetOptionY(true, 0);
  amp->setServiceBench(amp->bench());
  double value = 0;
  ASSERT_TRUE(Menu::SearchRefGainTrimDac(value));
  ASSERT_FALSE(amp->refTrimRuns().empty());
  EXPECT_EQ(amp->refTrimRuns().front(), 1);
}


// The healthy unit's trim under its own noise: the 10 MOhm circuit's thermal current is on the
// input while the step is measured, so each reading is noisy. Its trim must still be found
// within one code, whatever course the noise takes.
TEST_F(RefGainBench, TheHealthyUnitsTrimIsFoundWithinOneCodeUnderItsNoise) {
  const Amp::ProbeInputBench healthy = Amp::HealthyProbeInput();
  for (const uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
    SCOPED_TRACE(seed);
    Amp::ServiceBench bench = Amp::HealthyServiceBench();
    bench.seed = seed;
    amp->setServiceBench(bench);
    Amp::ProbeInputBench p = healthy;
    p.refGainCable = true;
    amp->setProbeInputBench(p);
    Circuit(0);
    // The medium range at x2, as the calibration leaves the unit when its trim is searched.
    KorvControl::SetGainRange(1);
    KorvControl::SetGainStep(1);
    KorvControl::SetOptionY(true, 2550);
    Flush();
    double value = 0;
    ASSERT_TRUE(Menu::SearchRefGainTrimDac(value));
    EXPECT_NEAR(std::lround(value), healthy.refTrimNull, 1.0);
  }
}

// With the bench's filters in place the reference's imbalance is a current at the probe input
// like the cell's, so the step through Filter 2 still reads with the sign the search expects,
// and the search still nulls it.
TEST_F(RefGainBench, TheSearchNullsTheStepThroughTheFilters) {
  SimKorvAmplifier::ServiceBench b = amp->bench();
  b.filters.on = true;
  amp->setServiceBench(b);
  for (const double null : {2500.0, 733.4}) {
    SCOPED_TRACE(null);
    Null(null);
    KorvControl::SetExtStimRange(true);
    KorvControl::SetOptionY(true, 2048);
    amp->clearRecords();
    Flush();
    double value = 0;
    ASSERT_TRUE(Menu::SearchRefGainTrimDac(value));
    EXPECT_NEAR(value, null, 1.0);
  }
}

TEST_F(RefGainBench, TheSpanIsTheStepAtBothEndsOfTheTrim) {
  Null(2500);
  KorvControl::SetOptionY(false, 700);
  double high = 0, low = 0;
  Menu::MeasureRefGainTrimSpan(high, low);
  // The bench's step per volt of DA 0 is refTrimGain x (null - trim); the level is 0.1 V, and
  // the stimulus's last sample returns to 0, so the second mean holds 299 samples of it.
  const double level = 0.1 * 299 / 300;
  EXPECT_NEAR(low, level * probe.refTrimGain * (2500 - 100), 1e-3);
  EXPECT_NEAR(high, level * probe.refTrimGain * (2500 - 3995), 1e-3);
  // The board gets the control model's switch and value back.
  Flush();
  EXPECT_EQ(amp->reg(23), 700);
  EXPECT_EQ(amp->reg(38) & 2, 0);
}

TEST_F(RefGainBench, WithoutTheExtendedRangeNothingIsSearchedOrMeasured) {
  StartOptionY(false);
  probe.refGainCable = true;
  amp->setProbeInputBench(probe);
  RefGainTrimBlock block{};
  for (TestValue& v : block.Span) v = {0.5, 0, 1};
  for (TestValue& v : block.Dac) v = {0.5, 0, 4095};
  TestReport::Reset();
  TestReport::SetLimitCheck(true);
  TestReport::SetFailedCount(0);
  amp->clearRecords();
  EXPECT_FALSE(Menu::RefGainTrim(false, block));
  EXPECT_EQ(block.Dac[0].value, -1);
  EXPECT_TRUE(amp->runs().empty()) << "the span is not measured either";
  EXPECT_TRUE(std::isnan(block.Span[0].value));
  EXPECT_TRUE(std::isnan(block.Span[1].value));
  double value = 0;
  EXPECT_FALSE(Menu::SearchRefGainTrimDac(value));
  EXPECT_TRUE(std::isnan(value));
}

TEST_F(RefGainBench, ASearchThatDoesNotEndFails) {
  struct Case {
    const char* what;
    std::function<void(Amp::ProbeInputBench&)> fault;
  };
  const Case cases[] = {
      // A bent trim on which the secant search crawls from one side.
      {"bent", [](Amp::ProbeInputBench& p) { p.refTrimCurve = 2; }},
      // A trim that has no effect: the search runs into a limit without a null.
      {"dead", [](Amp::ProbeInputBench& p) { p.refTrimNull = 6000; }},
      // The special cable not plugged: no step at all, which is no null.
      {"unplugged", [](Amp::ProbeInputBench& p) { p.refGainCable = false; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Amp::ProbeInputBench p = probe;
    c.fault(p);
    amp->setProbeInputBench(p);
    amp->setServiceBench(amp->bench());
    KorvControl::SetOptionY(true, 2048);
    double value = 0;
    EXPECT_FALSE(Menu::SearchRefGainTrimDac(value));
    EXPECT_TRUE(std::isnan(value));
    EXPECT_LE(amp->refTrimRuns().size(), size_t(Menu::kRefGainTrimRounds));
    amp->setServiceBench(amp->bench());
    RefGainTrimBlock block{};
    bool failed = false;
    Menu::RefGainTrimForRange(false, false, failed, block);
    EXPECT_TRUE(failed);
    EXPECT_EQ(block.Dac[0].value, -1);
    EXPECT_EQ(S().OptionYDac, 2048);
  }
}

class RefGainStore : public RefGainBench {
 protected:
  void SetUp() override {
    RefGainBench::SetUp();
    dir = fs::temp_directory_path() / ("korv4refgain-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    AmplTypes::Description().TablesFromDisk = 1;
    std::snprintf(AmplTypes::Description().CurrentSerial,
                  sizeof AmplTypes::Description().CurrentSerial, "%s", "520462");
    std::snprintf(S().SerialNumber, 8, "%s", "520462");
    std::snprintf(Scale().Serial, sizeof Scale().Serial, "%s", "520462");
    Scale().BoardVersion = 'Y';
    // Both ranges' scale files, as the calibration run leaves them.
    for (bool ext : {true, false}) {
      S().ExtStimRangeOn = ext;
      Name();
      ASSERT_TRUE(ScaleDialogs::StoreScale()) << ext;
    }
    S().ExtStimRangeOn = 0;
  }
  void TearDown() override {
    fs::remove_all(dir);
    RefGainBench::TearDown();
  }
  void Name() {
    std::snprintf(Korv4Init::ScaleName(), size_t(Korv4Init::kNameHigh) + 1, "%s/",
                  dir.string().c_str());
    Korv4Init::ScaleFileName(Korv4Init::ScaleName(), Korv4Init::kNameHigh, false);
  }
  fs::path dir;
};

TEST_F(RefGainStore, StoringSearchesTheExtendedRangeFirstAndEndsInTheNormalRange) {
  Null(1777);
  KorvControl::SetOptionY(true, 2048);
  RefGainTrimBlock block{};
  EXPECT_TRUE(Menu::CalibrateRefGainTrim(block));
  EXPECT_EQ(S().ExtStimRangeOn, 0);
  ASSERT_EQ(Lines().size(), 2u);
  EXPECT_NE(Lines()[0].find("_Ext"), std::string::npos) << Lines()[0];
  EXPECT_EQ(Lines()[0].rfind("Scale file '" + dir.string(), 0), 0u) << Lines()[0];
  EXPECT_EQ(Lines()[1].find("_Ext"), std::string::npos) << Lines()[1];
  for (int i : {0, 1}) EXPECT_NEAR(block.Dac[i].value, 1777, 1.0) << i;
  EXPECT_EQ(S().OptionYDac, std::lround(block.Dac[0].value));
  // Each range's file holds the value found for it.
  for (bool ext : {true, false}) {
    SCOPED_TRACE(ext);
    Scale().YOptionDac = 0;
    S().ExtStimRangeOn = ext;
    Name();
    ASSERT_TRUE(ScaleDialogs::LoadScale());
    EXPECT_EQ(Scale().YOptionDac, std::lround(block.Dac[ext ? 1 : 0].value));
  }
  // Without the scale-to-disk choice the record is named, not the file; a record that cannot
  // be stored is reported, and the value still counts as found.
  S().ExtStimRangeOn = 0;
  AmplTypes::Description().TablesFromDisk = 0;
  Lines().clear();
  bool failed = false;
  Menu::RefGainTrimForRange(false, true, failed, block);
  EXPECT_FALSE(failed);
  ASSERT_EQ(Lines().size(), 1u);
  EXPECT_EQ(Lines()[0], "Stim.Range scale record saved.");
  fs::remove_all(dir);
  Lines().clear();
  Menu::RefGainTrimForRange(true, true, failed, block);
  EXPECT_FALSE(failed);
  ASSERT_EQ(Lines().size(), 1u);
  EXPECT_EQ(Lines()[0], "Ext.Stim.Range scale file failed to store.");
  EXPECT_NEAR(block.Dac[1].value, 1777, 1.0);
}

TEST_F(RefGainStore, AMissingScaleFileOfTheOtherRangeIsReported) {
  std::vector<std::string> alerts;
  Alerts().clear();
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().string().find("_Ext") != std::string::npos) fs::remove(e.path());
  Menu::SelectStimRange(true);
  ASSERT_EQ(Alerts().size(), 1u);
  EXPECT_EQ(Alerts()[0], "Changing Stimulus Range: scale file failed to load!");
  // The range asked for is already on: no change and no message.
  Alerts().clear();
  Menu::SelectStimRange(S().ExtStimRangeOn != 0);
  EXPECT_TRUE(Alerts().empty());
}

// The chirp link: acquisitions above gChirpLimit volts saturate; the gain spectrum is flat.
double gChirpLimit = 100;
double gChirpGain = 2.0;
std::vector<double> gChirpVolts;

bool ChirpTemplate(int32_t, float*, int32_t) { return true; }
bool ChirpAcquire(int32_t, int32_t, double volts, double&, int32_t, int32_t, int32_t, float*,
                  int32_t, int16_t*, int32_t, double& daAmplitude) {
  gChirpVolts.push_back(volts);
  daAmplitude = volts * 3200;
  return volts <= gChirpLimit;
}
void ChirpAnalyse(int32_t n, double, double, int32_t, int32_t, double, float* work, int32_t) {
  for (int32_t i = 0; i < n; ++i) work[i] = float(gChirpGain);
}

class ProbeInputRun : public ProbeBench {
 protected:
  void SetUp() override {
    ProbeBench::SetUp();
    gChirpVolts.clear();
    gChirpLimit = 100;
    gChirpGain = 2.0;
    TestPlot::Links& l = TestPlot::links();
    saved = l;
    l.makeChirpTemplate = &ChirpTemplate;
    l.acquireAverage = &ChirpAcquire;
    l.analyseResponse = &ChirpAnalyse;
    TestReport::Reset();
    TestReport::SetLimitCheck(true);
    TestReport::SetFailedCount(0);
    Healthy();
  }
  void TearDown() override {
    TestPlot::links() = saved;
    ProbeBench::TearDown();
  }
  // A healthy probe: every value the test reads is a parameter here.
  void Healthy() {
    probe = Amp::ProbeInputBench{};
    probe.on = true;
    probe.inputGain = 0.5;
    probe.restOffset[0] = 0.0015;
    probe.restOffset[1] = 0.003;
    probe.restOffset[2] = 0.006;
    probe.cmr = 30;
    // Test1pF gains 5.05, 4.8 and 0.9; Test10pF 5, 5 (and the 1 pF one in the high range).
    probe.injection[0][0] = 5.05 * 7.5e-5;
    probe.injection[0][1] = 4.8 * 7.5e-5;
    probe.injection[0][2] = 0.9 * 0.075;
    probe.injection[1][0] = 5 * 7.5e-4;
    probe.injection[1][1] = 5 * 7.5e-4;
    probe.injection[1][2] = 0.5 * 0.75;
    for (int r = 0; r < 3; ++r) probe.noise[r] = 1e-3;
    amp->setProbeInputBench(probe);
    SetBench(ServiceBench{});
    amp->setCell(Amp::ModelCircuit(2));
    for (GainOffsetNoise* g : {&record.ProbeInputTests.Input10M, &record.ProbeInputTests.CMR})
      Wide(*g);
    for (auto& v : record.ProbeInputTests.Offsets) v = {0, -1e9, 1e9};
    for (auto& v : record.ProbeInputTests.ProbeOut) v = {0, -1e9, 1e9};
    for (auto& g : record.ProbeInputTests.Test1pF) Wide(g);
    for (auto& g : record.ProbeInputTests.Test10pF) Wide(g);
    for (auto& v : record.ProbeInputTests.Noise) v = {0, -1e9, 1e9};
  }
  static void Wide(GainOffsetNoise& g) {
    for (TestValue* v : {&g.Gain, &g.Offset, &g.Noise}) *v = {0, -1e9, 1e9};
  }
  std::function<void()> Connect(int position) { return ProbeBench::Connect(amp.get(), position); }
  // The user connects the 10 MOhm model circuit, then shields the input again.
  void UserConnectsAndShields() {
    Script() = {{Connect(0), 3}, {Connect(2), 3}};
  }
  using ServiceBench = Amp::ServiceBench;
  Korv4TestRecord record{};
  TestPlot::Links saved{};
};

TEST_F(ProbeInputRun, AHealthyProbeMeasuresEveryRowAtItsTruth) {
  UserConnectsAndShields();
  ASSERT_TRUE(Menu::TestProbeInput(record, false, true, true, true));
  const ProbeInputTestBlock& b = record.ProbeInputTests;
  ASSERT_EQ(Prompts().size(), 2u);
  EXPECT_NE(Prompts()[0].text.find("10 MOhm position"), std::string::npos);
  EXPECT_EQ(Prompts()[1].text, "Please remove anything from the probe and shield the probe input:");
  EXPECT_EQ(b.HighGainProbe, 0);
  EXPECT_NEAR(b.Input10M.Gain.value, 0.5, 0.01);
  EXPECT_NEAR(b.Input10M.Offset.value, -0.0015 / (0.75 * 1.5), 3e-4);
  EXPECT_NEAR(b.CMR.Gain.value, 30, 0.6);
  // Offsets in mV at the probe output, the medium and high ones relative to the low one.
  EXPECT_NEAR(b.Offsets[0].value, -1000 * 0.0015 / 0.75, 0.5);
  EXPECT_NEAR(b.Offsets[1].value, -1000 * (0.003 - 0.0015) / 0.75, 0.5);
  EXPECT_NEAR(b.Offsets[2].value, -1000 * (0.006 - 0.0015) / 0.75, 0.5);
  // The probe output carries the command: 0.1 V per volt of the stimulus.
  EXPECT_NEAR(b.ProbeOut[0].value, 0.0015, 4e-4);
  EXPECT_NEAR(b.ProbeOut[1].value, 0.0015 + 0.5, 4e-4);
  EXPECT_NEAR(b.ProbeOut[2].value, 0.5, 4e-4);
  const double oneP[3] = {5.05, 4.8, 0.9};
  // 10 pF falls back to the 1 pF capacitor in the high range.
  const double tenP[3] = {5, 5, 0.9 * 0.075 / 0.75};
  for (int r = 0; r < 3; ++r) {
    SCOPED_TRACE(r);
    EXPECT_NEAR(b.Test1pF[r].Gain.value, oneP[r], 0.05 * oneP[r]);
    EXPECT_NEAR(b.Test10pF[r].Gain.value, tenP[r], 0.05 * tenP[r]);
    EXPECT_NEAR(b.Test1pF[r].Offset.value, probe.restOffset[r] * (r < 2 ? 0.1 : 1.0), 3e-4);
    for (int i = 0; i < 4; ++i) {
      EXPECT_TRUE(std::isfinite(b.Noise[4 * r + i].value)) << i;
      EXPECT_GT(b.Noise[4 * r + i].value, 0) << i;
    }
  }
  EXPECT_EQ(TestReport::FailedCount(), 0);
  EXPECT_FALSE(TestState::flags[Korv4TestWindow::kAbort]);
  // Every range's transfer function was acquired at the first amplitude.
  EXPECT_EQ(gChirpVolts, std::vector<double>(3, 8.0));
  EXPECT_TRUE(Lines().empty());
}

TEST_F(ProbeInputRun, TheInputGainDecidesWhetherTheProbeIsAccepted) {
  struct Case {
    double gain;
    bool accepted;
  };
  // 0.7 lies on the limit in binary floating point: the cases stay clear of it.
  for (const Case c : {Case{0.69, true}, Case{0.31, true}, Case{0.71, false}, Case{0.29, false}}) {
    SCOPED_TRACE(c.gain);
    probe.inputGain = c.gain;
    amp->setProbeInputBench(probe);
    Prompts().clear();
    // A wrong gain is asked about; Continue accepts it wrong.
    Script() = {{Connect(0), 3}, {nullptr, 3}, {Connect(2), 3}};
    if (c.accepted) Script().erase(Script().begin() + 1);
    Korv4TestWindow::Reset();
    EXPECT_EQ(Menu::TestProbeInput(record, false, true, true, false), c.accepted);
    EXPECT_NEAR(record.ProbeInputTests.Input10M.Gain.value, c.gain, 0.01);
    ASSERT_EQ(Prompts().size(), c.accepted ? 2u : 3u);
    if (!c.accepted) {
      EXPECT_EQ(Prompts()[1].text, "KORV-Probe gain wrong:");
      EXPECT_EQ(Prompts()[1].b2, "Try again");
    }
    EXPECT_FALSE(TestState::flags[Korv4TestWindow::kAbort]);
  }

  // "Try again" measures again: the user mends the probe in between.
  probe.inputGain = 0.9;
  amp->setProbeInputBench(probe);
  Amp* a = amp.get();
  Amp::ProbeInputBench mended = probe;
  mended.inputGain = 0.5;
  Prompts().clear();
  Script() = {
      {Connect(0), 3}, {[a, mended] { a->setProbeInputBench(mended); }, 2}, {Connect(2), 3}};
  EXPECT_TRUE(Menu::TestProbeInput(record, false, true, true, false));
  EXPECT_NEAR(record.ProbeInputTests.Input10M.Gain.value, 0.5, 0.01);
  EXPECT_EQ(Prompts().size(), 3u);

  // The KORV 2 variant asks in its own words about a probe that is not of its kind.
  probe.inputGain = 0.5;
  amp->setProbeInputBench(probe);
  Prompts().clear();
  Script() = {{Connect(0), 3}, {nullptr, 3}, {Connect(2), 3}};
  EXPECT_FALSE(Menu::TestProbeInput(record, true, true, true, false));
  ASSERT_GE(Prompts().size(), 2u);
  EXPECT_EQ(Prompts()[1].text, "Korv2-Probe gain wrong:");

  // Abort at the question ends the test with the run's abort flag raised.
  probe.inputGain = 0.9;
  amp->setProbeInputBench(probe);
  Script() = {{Connect(0), 3}, {nullptr, 1}};
  EXPECT_FALSE(Menu::TestProbeInput(record, false, true, true, false));
  EXPECT_TRUE(TestState::flags[Korv4TestWindow::kAbort]);
}

TEST_F(ProbeInputRun, AHighGainProbeSkipsTheLowRangeButNotForTheTenPicofaradTest) {
  // A probe of the KORV 2 kind: gain 50, its output saturated until the Vp offset nulls it.
  // Its 9.5 V at rest would clip the 0.3 V gain measurement.
  probe.inputGain = 50;
  probe.vpVoltsPerCount = 5e-3;
  probe.vpNull = 2048 + 9.5 / 5e-3;
  amp->setProbeInputBench(probe);
  ProbeInputTestBlock& b = record.ProbeInputTests;
  const double kept = 123;
  b.Offsets[0].value = kept;
  b.Test1pF[0].Gain.value = kept;
  for (int i = 0; i < 4; ++i) b.Noise[i].value = kept;
  b.Test10pF[0].Gain.value = kept;
  UserConnectsAndShields();
  EXPECT_TRUE(Menu::TestProbeInput(record, true, true, true, false));
  EXPECT_EQ(b.HighGainProbe, 1);
  EXPECT_NEAR(b.Input10M.Gain.value, 50, 1.0) << "measured after the Vp offset nulled the probe";
  EXPECT_NEAR(b.Input10M.Offset.value, -(0.0015 + 9.5), 2e-3);
  EXPECT_EQ(b.Offsets[0].value, kept);
  EXPECT_EQ(b.Test1pF[0].Gain.value, kept);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(b.Noise[i].value, kept) << i;
  // The medium offset is taken relative to the low one the block held.
  // The later steps start from the board's defaults again, the Vp offset DAC at mid-scale.
  EXPECT_NEAR(b.Offsets[1].value, -1000 * (0.003 + 9.5) / 0.75 - kept, 1.0);
  EXPECT_NEAR(b.Test10pF[0].Gain.value, 5, 0.25);
  for (int i = 4; i < 12; ++i) EXPECT_NE(b.Noise[i].value, kept) << i;
  // Only two transfer functions: the high and the medium range.
  EXPECT_EQ(gChirpVolts.size(), 2u);

  // As a KORV 4 probe the same gain is wrong.
  Script() = {{Connect(0), 3}, {nullptr, 3}, {Connect(2), 3}};
  Prompts().clear();
  EXPECT_FALSE(Menu::TestProbeInput(record, false, true, true, false));
  ASSERT_GE(Prompts().size(), 2u);
  EXPECT_EQ(Prompts()[1].text, "KORV-Probe gain wrong:");
}

TEST_F(ProbeInputRun, TheNoiseIsScaledByTheReferenceFactorWithinItsRange) {
  // The noise rows of a test whose Test1pF low gain gives the factor f against those of f = 1.
  auto noiseWith = [&](double test1pF) {
    probe.injection[0][0] = test1pF * 7.5e-5;
    amp->setProbeInputBench(probe);
    SetBench(Amp::ServiceBench{});  // the same noise from the same seed
    Korv4TestWindow::Reset();
    EXPECT_TRUE(Menu::TestProbeInput(record, false, false, false, false));
    return std::make_pair(record.ProbeInputTests.Test1pF[0].Gain.value,
                          record.ProbeInputTests.Noise[9].value);
  };
  const auto nominal = noiseWith(5.05);
  struct Case {
    double test1pF;
    bool inRange;
  };
  for (const Case c : {Case{6.5, true}, Case{3.2, true}, Case{8.0, false}, Case{2.9, false}}) {
    SCOPED_TRACE(c.test1pF);
    const auto got = noiseWith(c.test1pF);
    const double f = c.inRange ? got.first / 5.05 : 1.0;
    const double f0 = nominal.first / 5.05;
    // The rows are power densities: they go with the square of the factor.
    EXPECT_NEAR(got.second / nominal.second, (f * f) / (f0 * f0), 0.02 * (f * f) / (f0 * f0));
  }
}

TEST_F(ProbeInputRun, ASaturatedTransferFunctionIsSaidAndTheNoiseStillComputed) {
  gChirpLimit = 0.3;  // below every amplitude tried
  ProbeInputTestBlock& b = record.ProbeInputTests;
  Menu::NoiseSpectrum(1, 1e-10, b);
  EXPECT_EQ(gChirpVolts, (std::vector<double>{8, 4, 2, 1, 0.5}));
  ASSERT_EQ(Lines().size(), 1u);
  EXPECT_EQ(Lines()[0], "Signal too large in Chirp.Acquire");
  for (int i = 4; i < 8; ++i) EXPECT_TRUE(std::isfinite(b.Noise[i].value)) << i;

  // The largest amplitude that does not saturate is the one the gain comes from.
  gChirpLimit = 2.5;
  gChirpVolts.clear();
  Lines().clear();
  Menu::NoiseSpectrum(1, 1e-10, b);
  EXPECT_EQ(gChirpVolts, (std::vector<double>{8, 4, 2}));
  EXPECT_TRUE(Lines().empty());

  // A gain spectrum twice as large gives a quarter of the noise density.
  gChirpGain = 4.0;
  const Amp::ServiceBench same;
  SetBench(same);
  Menu::NoiseSpectrum(1, 1e-10, b);
  const double after = b.Noise[5].value;
  SetBench(same);
  gChirpGain = 2.0;
  Menu::NoiseSpectrum(1, 1e-10, b);
  EXPECT_NEAR(after / b.Noise[5].value, 0.25, 1e-3);
}

TEST_F(ProbeInputRun, AnAbortedNoiseSpectrumFailsTheTest) {
  Korv4TestWindow::RaiseAbort();
  EXPECT_FALSE(Menu::TestProbeInput(record, false, false, false, false));
  EXPECT_TRUE(gChirpVolts.empty()) << "no range was measured";
}


TEST_F(ProbeInputRun, AnOptionYAmplifierTrimsItsReferenceAtTheEnd) {
  StartOptionY(true);
  Healthy();
  probe.refTrimNull = 1900;
  for (double& n : probe.noise) n = 0;  // a quiet probe: the search follows the step alone
  amp->setProbeInputBench(probe);
  Amp* a = amp.get();
  Amp::ProbeInputBench cabled = probe;
  cabled.refGainCable = true;
  Script() = {{[a, cabled] { a->setProbeInputBench(cabled); }, 3}};
  Alerts().clear();
  EXPECT_TRUE(Menu::TestProbeInput(record, false, false, false, false));
  ASSERT_EQ(Prompts().size(), 1u);
  EXPECT_EQ(Prompts()[0].text,
            "Please connect: \r\n- The Tavi5 model circuit to the external probe.\r\n"
            "- The special BNC cable from DA-0 to the red probe input.\r\n"
            "- The cable of the model cell to the red probe input.\r\n\r\n"
            "Set the probe switch to the 10 MOhm position.");
  EXPECT_EQ(Prompts()[0].b1, "Abort");
  EXPECT_EQ(Prompts()[0].b3, "Continue");
  ASSERT_EQ(Alerts().size(), 1u);
  EXPECT_EQ(Alerts()[0], "Please remove anything from the probe and shield the probe input.");
  // The current (extended) range's row; the trim became the control model's value.
  EXPECT_NEAR(record.RefGainTrim.Dac[1].value, 1900, 1.0);
  EXPECT_EQ(S().OptionYDac, std::lround(record.RefGainTrim.Dac[1].value));
  EXPECT_TRUE(std::isfinite(record.RefGainTrim.Span[0].value));

  // Abort at the set-up question skips the trim and its message.
  record.RefGainTrim.Dac[1].value = 42;
  Script() = {{nullptr, 1}};
  Alerts().clear();
  EXPECT_TRUE(Menu::TestProbeInput(record, false, false, false, false));
  EXPECT_TRUE(Alerts().empty());
  EXPECT_EQ(record.RefGainTrim.Dac[1].value, 42);
}

}  // namespace
