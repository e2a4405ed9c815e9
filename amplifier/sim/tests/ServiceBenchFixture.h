// The KORV 4 service on the simulated amplifier with its service bench, on the simulated clock:
// the board's runs take no real time, the bench advances the clock by each run's length, and
// the settling waits return at once. Alerts are answered and recorded.
#pragma once

#include <string>
#include <vector>

#include "amplifier/control/tests/KorvFixture.h"
#include "amplifier/control/AmplAlert.h"
#include "amplifier/service/Korv4Calibrate.h"
#include "amplifier/service/Korv4TestWindow.h"
#include "amplifier/service/TestMath.h"
#include "base/DateTime.h"
#include "base/TestState.h"

class ServiceBenchFixture : public KorvFixture {
 protected:
  void SetUp() override {
    KorvFixture::SetUp();
    DateTime::InitModule();
    DateTime::UseSimulatedClock(true);
    KorvControl::ApplyAll(true);
    Flush();
    Alerts().clear();
    AmplAlert::prompts().ok = [](const char* text) { Alerts().push_back(text); };
    Korv4Calibrate::InitModule();
    Korv4Calibrate::ClearError();
    Korv4TestWindow::InitModule();
    Korv4TestWindow::Reset();
    TestMath::InitModule();
    SimKorvAmplifier::Channels ch;
    ch.testDa = S().ExtStimDa;
    ch.stimDa = S().StimDa;
    ch.adTest = S().AdTest;
    ch.adCurrent = S().AdCurrent;
    ch.adVoltage = S().AdVoltage;
    amp->setChannels(ch);
    SetBench(SimKorvAmplifier::ServiceBench{});
  }
  void TearDown() override {
    AmplAlert::prompts().ok = nullptr;
    KorvControl::SetForceVrefX2(false);
    DateTime::UseSimulatedClock(false);
    KorvFixture::TearDown();
  }

  void SetBench(const SimKorvAmplifier::ServiceBench& b) {
    amp->setServiceBench(b);
    amp->clearRecords();
  }
  void Mux(int32_t code) {
    KorvControl::SetMux(code);
    Flush();
  }
  // The test integrator path with the 1 pF (cap 2) or 10 pF (cap 3) injection capacitor.
  void TestIntegrator(int32_t cap) {
    KorvControl::SetMode(0);
    KorvControl::SetTestMode(4);
    KorvControl::SetTestCap(cap);
    Flush();
  }

  static std::vector<std::string>& Alerts() {
    static std::vector<std::string> texts;
    return texts;
  }
};
