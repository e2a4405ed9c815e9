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

#include <string>

#include "CalibrationRunFixture.h"
#include "amplifier/service/Korv4Protocol.h"
#include "amplifier/windows/TestUt.h"
#include "amplifier/service/tests/Korv4CableList.h"
#include "amplifier/service/tests/HealthyProtocol.h"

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
