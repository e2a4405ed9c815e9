// The end of one unit's Full Test as the user sees it, on the simulated KORV 5 USB with its
// tables and range file: the status box with its lines, one line fewer where the board routes
// its monitors inside (the cable tests do not apply), and an abort in a prompt of the probe
// tests, which ends the unit with "   ... Aborted." in the notebook and no status at all. The
// user plugs the cables the cable question lists and removes them when asked.
#include <algorithm>
#include <fstream>
#include <string>

#include "UnitTestRunFixture.h"

namespace {

using FullTestUnit = UnitTestRunFixture;

TEST_F(FullTestUnit, TheUnitsEndIsItsStatusOrItsAbort) {
  struct Case {
    const char* name;
    bool internalRouting;
    const char* abortAt;
    bool result;
    int statusLines;  // 0: no status box
  };
  const Case cases[] = {
      {"cables tested", false, "", true, 4},
      {"aborted at the model circuit", false, "10 MOhm position", false, 0},
      // Last: the flag given to the unit outlasts its re-initialisation.
      {"routed inside", true, "", true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Notebook().clear();
    Choices().clear();
    AbortAt() = c.abortAt;
    RoutedInside() = c.internalRouting != 0;
    EXPECT_EQ(Korv4TestMenu::TestUnit(false), c.result) << Notebook();
    const auto status = std::find_if(Choices().begin(), Choices().end(), [](const std::string& a) {
      return a.rfind("Status of KORV5_USB:\r\n", 0) == 0;
    });
    if (c.statusLines == 0) {
      EXPECT_EQ(status, Choices().end());
      EXPECT_TRUE(Has(Notebook(), "Testing the KORV5_USB ...\n   ... Aborted.\n")) << Notebook();
      continue;
    }
    ASSERT_NE(status, Choices().end()) << Notebook();
    EXPECT_FALSE(Has(Notebook(), "Aborted")) << Notebook();
    // The status proper, before the advice that follows a failure.
    const std::string text = status->substr(0, status->find("\r\nPlease, print now"));
    EXPECT_EQ(int(std::count(text.begin(), text.end(), '\n')) + 1, c.statusLines) << *status;
    EXPECT_EQ(Has(text, "\r\n    Amplifier:  "), true) << *status;
    EXPECT_EQ(Has(text, "\r\n    Probe:  "), true) << *status;
    EXPECT_EQ(Has(text, "\r\n    Connections:  "), c.statusLines == 4) << *status;
  }
}

// A fault-free unit, calibrated first as a unit in service is, then tested: the sections of its
// protocol listed here are present and none of their rows is marked failed.
TEST_F(FullTestUnit, TheCalibratedHealthyUnitsSectionsPass) {
  const std::string protocol = CalibrateAndTest();
  ASSERT_FALSE(protocol.empty());
  healthyprotocol::ExpectSectionsPass(healthyprotocol::FailedRows(protocol),
                                      healthyprotocol::PassingSections());
  // The cables' rows, also those the protocol of this model leaves out (ExtCCStim).
  EXPECT_TRUE(Korv4TestMenu::ConnectionsOk());
  // The self-test's version, which the range file was read for.
  std::ifstream in(protocol);
  std::string line, version;
  while (version.empty() && std::getline(in, line))
    if (line.rfind("Test Protocol - ", 0) == 0) version = line;
  if (!version.empty() && version.back() == '\r') version.pop_back();
  EXPECT_EQ(version, "Test Protocol - Version 9.8");
}

// A letter-Y unit's probe input test ends with its reference gain trim: the user connects the
// special cable from DA 0, and the trim of the stimulus range in force is found with its span,
// without being stored.
TEST_F(FullTestUnit, AnOptionYUnitsProbeTestTrimsItsReference) {
  UseUnitOf('Y', 1);
  Unit() = amp.get();
  amp->setHealthyServiceBench();
  // The span is compared with the flat path's exact level below: the unit's filters would add
  // the settling of the step's edges, a few tenths of a percent.
  SimKorvAmplifier::ServiceBench flat = amp->bench();
  flat.filters.on = false;
  amp->setServiceBench(flat);
  amp->clearRecords();
  Korv4TestMenu::TestUnit(false);
  const auto setup = std::find_if(Choices().begin(), Choices().end(), [](const std::string& c) {
    return c.rfind("Please connect: \r\n", 0) == 0;
  });
  ASSERT_NE(setup, Choices().end());
  const auto removed = std::find(Alerts().begin(), Alerts().end(),
                                 "Please remove anything from the probe and shield the probe input.");
  ASSERT_NE(removed, Alerts().end());
  EXPECT_NE(std::find(removed, Alerts().end(), "Amplifier re-initialized!"), Alerts().end());
  // The row of the stimulus range in force holds the value that nulls the bench's step within
  // one code; it was not stored.
  const SimKorvAmplifier::ProbeInputBench truth = SimKorvAmplifier::HealthyProbeInput();
  const RefGainTrimBlock& block = Korv4TestMenu::Results().record->RefGainTrim;
  const TestValue& row = block.Dac[S().ExtStimRangeOn ? 1 : 0];
  EXPECT_NEAR(row.value, truth.refTrimNull, 1.0);
  ScaleRecord file{};
  ASSERT_TRUE(ReadScaleFile(scaleFile, file));
  ScaleRecord defaults{};
  Korv4State::DefaultScale(defaults);
  EXPECT_EQ(file.YOptionDac, defaults.YOptionDac);
  // The span: the step of 0.1 V on DA 0 at both ends of the trim, whose second mean holds the
  // 299 samples before the stimulus's last sample returns to 0.
  const double level = 0.1 * 299 / 300 * truth.refTrimGain;
  const double ends[2] = {3995, 100};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(ends[i]);
    const TestValue& span = block.Span[i];
    EXPECT_NEAR(span.value, level * (truth.refTrimNull - ends[i]), 1e-3);
  }
}

}  // namespace
