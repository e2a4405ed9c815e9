// One unit's calibration and Full Test as a user in service answers them, on the simulated
// KORV 5 USB with its healthy service bench: the user plugs the cables the cable question lists
// and removes them when asked, puts the model circuit's positions and the special cable on the
// probe as the prompts ask, and continues past a failed connection test. A test may make the
// user abort at a prompt, or give the initialised unit its inside monitor routing. The protocol
// the run writes is read back section by section.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "CalibrationRunFixture.h"
#include "amplifier/Korv4Protocol.h"
#include "amplifier/TestUt.h"
#include "amplifier/tests/Korv4CableList.h"

class UnitTestRunFixture : public CalibrationRunFixture {
 protected:
  void SetUp() override {
    CalibrationRunFixture::SetUp();
    Unit() = amp.get();
    AbortAt().clear();
    RoutedInside() = false;
    wiring.makeCurrent();
    wired.setInterval(5);
    QObject::connect(&wired, &QTimer::timeout, [] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
        if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
          Unit()->setFrontCables(korv4cables::AsListed(box->informativeText().toStdString()));
          ok->click();
        }
    });
    wired.start();
    AmplAlert::prompts().ok = [](const char* text) {
      Alerts().push_back(text);
      if (std::string(text) == "Please, remove now all BNC-cables.") Unit()->setFrontCables({});
      if (std::string(text) == "Please remove anything from the probe and shield the probe input.") {
        Unit()->probeInputBench().refGainCable = false;
        Unit()->setCell(SimKorvAmplifier::ModelCircuit(2));
      }
    };
    AmplAlert::prompts().yesNo = [](const char*, bool) { return false; };
    Choice() = [](const char* text, const char*, const char*, const char*, int) {
      const std::string t = text;
      if (!AbortAt().empty() && Has(t, AbortAt())) return 1;
      if (Has(t, "shield")) {
        Unit()->setCell(SimKorvAmplifier::ModelCircuit(2));
        if (RoutedInside()) AmplTypes::Description().Unit1Option = 1;
      }
      if (Has(t, "10 MOhm")) Unit()->setCell(SimKorvAmplifier::ModelCircuit(0));
      if (Has(t, "0.5 GOhm")) Unit()->setCell(SimKorvAmplifier::ModelCircuit(1));
      if (Has(t, "The special BNC cable from DA-0")) Unit()->probeInputBench().refGainCable = true;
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

  // The amplifier the answers act on: the fixture's, or the one a test put in its place.
  static SimKorvAmplifier*& Unit() {
    static SimKorvAmplifier* unit = nullptr;
    return unit;
  }
  // The user aborts the prompt whose text holds this.
  static std::string& AbortAt() {
    static std::string text;
    return text;
  }
  // The unit routes its monitors inside, as its initialisation finds on a unit of four
  // amplifiers; the flag is given to the initialised unit before its tests.
  static bool& RoutedInside() {
    static bool inside = false;
    return inside;
  }

  // The failed rows of each section of the protocol file, by title; a section without a
  // failed row is there with an empty text.
  static std::map<std::string, std::string> FailedRows(const std::string& protocol) {
    std::ifstream in(protocol);
    std::string line, section;
    std::map<std::string, std::string> failed;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty() && line[0] != ' ') {
        // The title; a single value may follow it on the same line, a gain with its label.
        section = line.substr(0, line.find("  "));
        for (const char* label : {" Gain", " GAIN"})
          if (section.size() > 5 && section.compare(section.size() - 5, 5, label) == 0)
            section.resize(section.size() - 5);
        failed.emplace(section, std::string());
      }
      if (Has(line, "FAILED")) failed[section] += line + "\n";
    }
    return failed;
  }

  // The sections of a healthy unit's protocol that have no failed row, with or without the
  // chirp analysis linked in and the unit's filters on.
  static const std::vector<std::string>& PassingSections() {
    static const std::vector<std::string> titles = {
        "CFast Table:", "MuxTransfer", "HF Comp", "Output Amp", "Stim Buffer", "G-Leak FeedThru",
        "Test1pF", "Test10pF",
        "V-ref", "CCTracking", "Dac-1 to Stim Input", "VMon to Adc-0", "IMon1 to Adc-1",
        "IMon2 to Adc-2", "VMon to VMonAdc", "KORV4: Input10M", "Offsets - low :",
        "R Series", "CFastAmp1_10pF", "CFastAmp2_10pF", "CSlow", "GSeries", "Rs factor",
        "CSlow to 1 pF", "CSlow to 10 pF", "CMR", "Out 1 pF", "Out 10 pF", "Stim Scaling",
        "Dac-0 to Test Input", "CCGains", "V-ref_x2", "CCStepResponse", "Stim to 10pF",
        "CFastAmp1_100pF", "CFastAmp2_100pF", "G-Leak", "Stim Dac And Filter", "Mux Source",
        "Filter 2", "VmonFilter", "CC FeedThru", "Probe Offset Dac", "Probe To IMon1",
        "Clipping", "Offset Dac", "Vp Offset Dac", "Slow Tau", "IMon2 to IMonAdc"};
    return titles;
  }

  // Each title is a section of the protocol, and none of its rows failed.
  static void ExpectSectionsPass(const std::map<std::string, std::string>& failed,
                                 const std::vector<std::string>& titles) {
    for (const std::string& title : titles) {
      SCOPED_TRACE(title);
      const auto it = failed.find(title);
      ASSERT_NE(it, failed.end());
      EXPECT_EQ(it->second, "");
    }
  }

  // Calibrates the unit, runs its Full Test and writes its protocol; returns the protocol's
  // file name, empty when a stage failed (the test has then failed already).
  std::string CalibrateAndTest() {
    Korv4TestMenu::CalibrateUnits(false);
    EXPECT_FALSE(Alerts().empty());
    if (Alerts().empty() || Alerts().back() != "Calibration successful.") {
      ADD_FAILURE() << "The calibration failed: " << (Alerts().empty() ? "" : Alerts().back())
                    << "\n" << Notebook();
      return {};
    }
    Choices().clear();
    if (!Korv4TestMenu::TestUnit(false)) {
      ADD_FAILURE() << "The Full Test failed:\n" << Notebook();
      return {};
    }
    const std::string protocol = (folder / "Selftest.txt").string();
    if (!Korv4Protocol::WriteProtocol(protocol.c_str(), int32_t(protocol.size()),
                                      *Korv4TestMenu::Results().mux,
                                      *Korv4TestMenu::Results().record)) {
      ADD_FAILURE() << "The protocol was not written.";
      return {};
    }
    return protocol;
  }

  TestUt wiring;
  QTimer wired;
};
