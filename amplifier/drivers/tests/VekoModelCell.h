// The simulated two-electrode amplifier wired to its model cell, for the calibration and the
// self-test: the amplifier's description in its EEPROM, the waits on a virtual clock, prompts
// answered by a scripted user who sets the model cell's switches as each box says, and the
// chirp links answering with the corner of the filter the multiplexer shows (the simulated
// unit's own corner; a test may give its own, a negative one fails the acquisition).
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "VekoFixture.h"
#include "amplifier/control/AmplAlert.h"
#include "amplifier/drivers/VekoClock.h"
#include "amplifier/drivers/VekoEEPROM.h"
#include "amplifier/drivers/VekoSelfTest.h"
#include "base/DateTime.h"

class VekoModelCellFixture : public VekoFixture {
 protected:
  void SetUp() override {
    VekoFixture::SetUp();
    gCell = this;
    StoreDescription(1.0);
    ConnectTheModelCell();
    gNow = DateTime::ParseDate("2024/03/07 10:30:00", 19);
    VekoClock::SetClock([] { return gNow; }, [](double s) { gNow += s; },
                        [](double s) {
                          QUIBCache::Flush();
                          gNow += s;
                        });
    AmplAlert::Prompts& p = AmplAlert::prompts();
    p.beep = [] {};
    p.choice = [](const char* text, const char*, const char*, const char*, int) {
      gCell->asked.push_back(text);
      return gCell->firstAnswer;
    };
    p.ok = [](const char* text) { gCell->Answer(text); };
    p.yesNo = [](const char* text, bool) {
      gCell->asked.push_back(text);
      return gCell->yes;
    };
    VekoSelfTest::ChirpLinks& l = VekoSelfTest::chirpLinks();
    l.makeTemplate = [](int32_t, float*, int32_t) { return true; };
    l.acquireAverage = [](int32_t, int32_t, double, double&, int32_t, int32_t, int32_t, float*,
                          int32_t, int16_t*, int32_t, double& amplitude) {
      QUIBCache::Flush();
      amplitude = 1;
      gCell->lastCorner = gCell->cornerOf ? gCell->cornerOf(*gCell->amp) : Corner(*gCell->amp);
      return gCell->lastCorner >= 0;
    };
    l.analyseResponse = [](int32_t, double, double, int32_t, int32_t, double, float*, int32_t) {};
    l.find3dBFrequency = [](double, int32_t, const float*, double, double& f) {
      f = gCell->lastCorner;
      return f > 0;
    };
  }
  void TearDown() override {
    VekoSelfTest::chirpLinks() = VekoSelfTest::ChirpLinks{};
    AmplAlert::prompts() = AmplAlert::Prompts{};
    VekoClock::UseProgramClock();
    gCell = nullptr;
    VekoFixture::TearDown();
  }

  // Both probes on the model cell in its bath position (680 kOhm to the current electrode),
  // Rm 100k and Cm 100 nF.
  void ConnectTheModelCell() {
    SimVeskAmplifier::Plant& p = amp->plant();
    p.bath = true;
    p.celOff = false;
    p.Rcel = p.Rpel = 680e3;
    p.Rm = 1e5;
    p.Cm = 1e-7;
  }

  // The corner of the filter on the multiplexer's channel: the stimulus filter on 0, the
  // current filter on 9; none elsewhere.
  static double Corner(const SimVeskAmplifier& a) {
    if (a.muxChannel() == 0) return a.stimFilterHz();
    if (a.muxChannel() == 9) return a.currentFilterHz();
    return 0;
  }

  void StoreDescription(double minGain) {
    AmplDescr d{};
    std::strcpy(d.SerialNumber, "V4012345678");
    d.Version = 1;
    d.StimDac = 3;
    d.LeakDac = 10;
    d.VcelAdc = 6;
    d.VmonAdc = 4;
    d.ImonAdc = 5;
    d.SenseResistance = 51000;
    d.RcelShunt = 1339313;
    d.MinClampCtrlGain = minGain;
    d.MinCompCtrlGain = minGain;
    d.CompResistance = 1e4;
    d.RcelFactor = 26.275;
    std::vector<uint8_t> page(VekoEEPROM::kDescrBytes);
    VekoEEPROM::BuildAmplDescrImage(d, page.data());
    amp->storeBytes(VekoEEPROM::kDescrPage * 256, page);
  }

  // The user does what the box says, then presses Ok.
  void Answer(const std::string& text) {
    shown.push_back(text);
    SimVeskAmplifier::Plant& p = amp->plant();
    if (text == "Switch Cel to OFF.") p.celOff = true;
    if (text == "Switch Cel and Pel to ON, Rm to 100k and Cm to OFF!") {
      p.celOff = false;
      p.bath = false;
      p.Rm = 1e5;
      p.Cm = 0;
    }
    if (text == "Switch Cel and Pel to BATH.") p.bath = true;
  }

  static double gNow;
  static VekoModelCellFixture* gCell;
  int firstAnswer = 3;
  bool yes = false;
  double lastCorner = 0;
  double (*cornerOf)(const SimVeskAmplifier&) = nullptr;
  std::vector<std::string> asked, shown;
};
inline double VekoModelCellFixture::gNow = 0;
inline VekoModelCellFixture* VekoModelCellFixture::gCell = nullptr;
