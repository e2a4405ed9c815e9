// The end of one unit's Full Test as the user sees it, on the simulated KORV 5 USB with its
// tables and range file: the status box with its lines, one line fewer where the board routes
// its monitors inside (the cable tests do not apply), and an abort in a prompt of the probe
// tests, which ends the unit with "   ... Aborted." in the notebook and no status at all. The
// user plugs the cables the cable question lists and removes them when asked.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "CalibrationRunFixture.h"
#include "amplifier/Korv4Protocol.h"
#include "amplifier/TestUt.h"
#include "amplifier/tests/Korv4CableList.h"

namespace {

SimKorvAmplifier* gUnitAmp = nullptr;
std::string gUnitAbortAt;  // the user aborts the prompt whose text holds this
// The unit routes its monitors inside, as its initialisation finds on a unit of four
// amplifiers; the flag is given to the initialised unit before its tests.
bool gUnitRoutedInside = false;

class FullTestUnit : public CalibrationRunFixture {
 protected:
  void SetUp() override {
    CalibrationRunFixture::SetUp();
    gUnitAmp = amp.get();
    gUnitAbortAt.clear();
    gUnitRoutedInside = false;
    wiring.makeCurrent();
    wired.setInterval(5);
    QObject::connect(&wired, &QTimer::timeout, [] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
        if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
          gUnitAmp->setFrontCables(korv4cables::AsListed(box->informativeText().toStdString()));
          ok->click();
        }
    });
    wired.start();
    AmplAlert::prompts().ok = [](const char* text) {
      Alerts().push_back(text);
      if (std::string(text) == "Please, remove now all BNC-cables.") gUnitAmp->setFrontCables({});
      if (std::string(text) == "Please remove anything from the probe and shield the probe input.") {
        gUnitAmp->probeInputBench().refGainCable = false;
        gUnitAmp->setCell(SimKorvAmplifier::ModelCircuit(2));
      }
    };
    AmplAlert::prompts().yesNo = [](const char*, bool) { return false; };
    Choice() = [](const char* text, const char*, const char*, const char*, int) {
      const std::string t = text;
      if (!gUnitAbortAt.empty() && Has(t, gUnitAbortAt)) return 1;
      if (Has(t, "shield")) {
        gUnitAmp->setCell(SimKorvAmplifier::ModelCircuit(2));
        if (gUnitRoutedInside) AmplTypes::Description().Unit1Option = 1;
      }
      if (Has(t, "10 MOhm")) gUnitAmp->setCell(SimKorvAmplifier::ModelCircuit(0));
      if (Has(t, "0.5 GOhm")) gUnitAmp->setCell(SimKorvAmplifier::ModelCircuit(1));
      if (Has(t, "The special BNC cable from DA-0")) gUnitAmp->probeInputBench().refGainCable = true;
      return t == "Connection test failed:" ? 2 : 3;
    };
    amp->setHealthyServiceBench();
  }
  void TearDown() override {
    AmplAlert::prompts().yesNo = nullptr;
    AmplTypes::Description().Unit1Option = 0;
    CalibrationRunFixture::TearDown();
  }
  static bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }

  TestUt wiring;
  QTimer wired;
};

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
    gUnitAbortAt = c.abortAt;
    gUnitRoutedInside = c.internalRouting != 0;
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
  Korv4TestMenu::CalibrateUnits(false);
  ASSERT_FALSE(Alerts().empty());
  ASSERT_EQ(Alerts().back(), "Calibration successful.") << Notebook();
  Choices().clear();
  ASSERT_TRUE(Korv4TestMenu::TestUnit(false)) << Notebook();
  const std::string protocol = (folder / "Selftest.txt").string();
  ASSERT_TRUE(Korv4Protocol::WriteProtocol(protocol.c_str(), int32_t(protocol.size()),
                                           *Korv4TestMenu::Results().mux,
                                           *Korv4TestMenu::Results().record));
  std::ifstream in(protocol);
  std::string line, section, version;
  std::map<std::string, int> failed;
  std::map<std::string, std::string> failedRows;  // shown when a listed section fails
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("Test Protocol - ", 0) == 0) version = line;
    if (!line.empty() && line[0] != ' ') {
      // The title; a single value may follow it on the same line, a gain with its label.
      section = line.substr(0, line.find("  "));
      for (const char* label : {" Gain", " GAIN"})
        if (section.size() > 5 && section.compare(section.size() - 5, 5, label) == 0)
          section.resize(section.size() - 5);
      failed.emplace(section, 0);
    }
    if (Has(line, "FAILED")) {
      ++failed[section];
      failedRows[section] += line + "\n";
    }
  }
  for (const char* title :
       {"CFast Table:", "MuxTransfer", "HF Comp", "Output Amp", "Stim Buffer", "G-Leak FeedThru",
        "Test1pF", "Test10pF",
        "V-ref", "CCTracking", "Dac-1 to Stim Input", "VMon to Adc-0", "IMon1 to Adc-1",
        "IMon2 to Adc-2", "VMon to VMonAdc", "KORV4: Input10M", "Offsets - low :",
        "R Series", "CFastAmp1_10pF", "CFastAmp2_10pF", "CSlow", "GSeries", "Rs factor",
        "CSlow to 1 pF", "CSlow to 10 pF", "CMR", "Out 1 pF", "Stim Scaling",
        "Dac-0 to Test Input", "CCGains", "V-ref_x2", "CCStepResponse", "Stim to 10pF",
        "CFastAmp1_100pF", "CFastAmp2_100pF", "G-Leak", "Stim Dac And Filter", "Mux Source",
        "Filter 2", "VmonFilter", "CC FeedThru", "Probe Offset Dac", "Probe To IMon1",
        "Clipping", "Offset Dac", "Vp Offset Dac"}) {
    SCOPED_TRACE(title);
    const auto it = failed.find(title);
    ASSERT_NE(it, failed.end());
    EXPECT_EQ(it->second, 0) << failedRows[title];
  }
  // The self-test's version, which the range file was read for.
  EXPECT_EQ(version, "Test Protocol - Version 9.8");
}

// A letter-Y unit's probe input test ends with its reference gain trim: the user connects the
// special cable from DA 0, and the trim of the stimulus range in force is found with its span,
// without being stored.
TEST_F(FullTestUnit, AnOptionYUnitsProbeTestTrimsItsReference) {
  UseUnitOf('Y', 1);
  gUnitAmp = amp.get();
  amp->setHealthyServiceBench();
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
