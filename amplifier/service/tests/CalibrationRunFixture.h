// The KORV 4 calibration run on the service bench: one simulated KORV 5 USB with its version
// string in the page EEPROM, its tables on disk in a folder of its own (a scale record marked
// "before" and a C-fast table whose first byte is 0xB0) and the self-test's range file, so that
// every test can tell whether a run wrote, kept or gave back a unit's tables. The folder is the
// current one while a test runs. Alerts and choices are answered by the test.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "amplifier/sim/tests/ServiceBenchFixture.h"
#include "amplifier/control/AmplStartup.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/Korv4Init.h"
#include "amplifier/control/Korv4Scale.h"
#include "amplifier/control/Korv4State.h"
#include "amplifier/service/Korv4TestMenu.h"
#include "amplifier/service/Korv4TestRecord.h"
#include "amplifier/service/Korv4TestWindowRange.h"
#include "amplifier/service/KorvTest.h"
#include "amplifier/service/tests/Korv4RangeText.h"

class CalibrationRunFixture : public ServiceBenchFixture {
 protected:
  void SetUp() override {
    ServiceBenchFixture::SetUp();
    static int counter = 0;
    folder = std::filesystem::temp_directory_path() /
             ("qg-calrun-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // The option switches are looked for in the current folder.
    before = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    Choices().clear();
    ServiceHooks::Table hooks = ServiceHooks::Get();
    hooks.writeLine = [](const char* t) { Notebook() += std::string(t) + "\n"; };
    hooks.writeError = [](const char* t) { Notebook() += std::string(t) + "\n"; };
    hooks.clear = [] { Notebook().clear(); };
    ServiceHooks::Install(hooks);
    AmplAlert::prompts().choice = [](const char* text, const char* b1, const char* b2,
                                     const char* b3, int def) {
      Choices().push_back(text);
      // A prompt the test does not answer is aborted, so that no run waits for ever.
      return Choice() ? Choice()(text, b1, b2, b3, def) : 1;
    };
    // The program's start-up resets the amplifier defaults, the self-test's version among them.
    AmplDefaults::Reset();
    UsePageEeprom("000001T1");
    // Nothing on the head stage: the probe input shielded, on a bench in order whose
    // compensation circuits are those of the defaults.
    amp->setCell(SimKorvAmplifier::ModelCircuit(2));
    SimKorvAmplifier::ServiceBench b;
    b.vref = 0;
    b.testDacTap = true;
    b.mux[SimKorvAmplifier::kVmon].gain = -1;
    b.probeVoltsPerCount = 2e-5;
    b.integratorTau = 0.2;
    SetBench(b);
    amp->setCalibrationCircuits(SimKorvAmplifier::CalibrationCircuits{});
    AmplDescription& d = AmplTypes::Description();
    d.Type = AmplDefs::kKorv5Usb;
    d.TablesFromDisk = 1;
    std::snprintf(d.CurrentSerial, sizeof d.CurrentSerial, "%s", "000001");
    const std::string path = folder.string() + "/";
    std::snprintf(Korv4Init::ScaleName(), size_t(Korv4Init::kNameHigh) + 1, "%s", path.c_str());
    Korv4Init::ScaleFileName(Korv4Init::ScaleName(), Korv4Init::kNameHigh, false);
    Korv4Init::CFastFileName(Korv4Init::CFastName(), Korv4Init::kNameHigh, Korv4Init::ScaleName(),
                             false);
    scaleFile = Korv4Init::ScaleName();
    cfastFile = Korv4Init::CFastName();
    PutTables(scaleFile, cfastFile, "before", 0xB0);
    // The self-test's range file, whose limits each unit's results take. Its rows for the
    // 100 pF C-fast range are read only where the option word has that range. The service
    // driver reads it before a unit's first run, once the unit's initialisation has read its
    // option word: every unit's results start without limits.
    const std::string range = (folder / "Selftest_9x8.KORV").string();
    std::ofstream(range) << korv4range::kRangeFile;
    Korv4TestMenu::SetRangeFileName(range);
    KorvTest::InitModule();
    KorvTest::Reset();
    Notebook().clear();
  }
  void TearDown() override {
    AmplAlert::prompts().choice = nullptr;
    Choice() = nullptr;
    std::error_code ec;
    std::filesystem::current_path(before, ec);
    std::filesystem::remove_all(folder, ec);
    ServiceBenchFixture::TearDown();
  }

  // The amplifier's page EEPROM with its version string on the lines the working state names.
  void UsePageEeprom(const char* version) {
    S().EepromKind = 2;
    SimKorvAmplifier::EepromWiring w;
    w.outputDa = S().CommandPort;
    w.inputAd = S().EepromPort;
    w.inputBit = 12;
    w.invertSelect = true;
    amp->setEepromWiring(w);
    std::vector<uint8_t>& page = amp->pageEeprom().memory();
    std::fill(page.begin(), page.begin() + 256, uint8_t(0));
    std::memcpy(page.data(), "EEPROM_Korv", 11);
    std::memcpy(page.data() + 16, version, std::strlen(version));
  }

  // The unit as a simulated amplifier of the option letter with count amplifiers, on the same
  // cell: its version string in the page EEPROM, and each amplifier wired to the channels the
  // program assigns it. Returns those channels, one set per amplifier.
  std::vector<SimKorvAmplifier::Channels> UseUnitOf(char letter, int32_t count) {
    const SimKorvAmplifier::Cell cell = amp->cell();
    sim.attachDevice(nullptr);
    amp = std::make_unique<SimKorvAmplifier>(letter, count);
    sim.attachDevice(amp.get());
    amp->setCell(cell);
    UsePageEeprom(("000001" + std::string(1, letter) + std::to_string(count)).c_str());
    std::vector<SimKorvAmplifier::Channels> wired(static_cast<size_t>(count));
    for (int32_t b = 0; b < count; ++b) {
      KorvState s = S();
      s.MultiAmplifier = count > 1;
      if (count > 1) KorvControl::AssignChannels(s, b, false);
      SimKorvAmplifier::Channels& ch = wired[size_t(b)];
      ch.commandPort = s.CommandPort;
      ch.testDa = s.ExtStimDa;
      ch.stimDa = s.StimDa;
      ch.adTest = s.AdTest;
      ch.adCurrent = s.AdCurrent;
      ch.adVoltage = s.AdVoltage;
      if (b == 0) amp->setChannels(ch);
      if (count > 1) amp->setBoardChannels(b, ch);
    }
    return wired;
  }

  static void PutTables(const std::string& scale, const std::string& cfast, const char* label,
                        uint8_t first) {
    ScaleRecord r;
    Korv4State::DefaultScale(r);
    r.BoardVersion = 'T';
    std::snprintf(r.Label, sizeof r.Label, "%s", label);
    uint8_t* image = nullptr;
    int32_t length = 0;
    Korv4Scale::ScaleToFileImage(r, image, length);
    Write(scale, image, length);
    CFastTable t;
    std::memset(&t, 0, sizeof t);
    t.Bytes[0] = first;
    Korv4Scale::CFastToFileImage(t, image, length);
    Write(cfast, image, length);
  }
  static void Write(const std::string& name, const uint8_t* image, int32_t length) {
    std::ofstream f(name, std::ios::binary);
    f.write(reinterpret_cast<const char*>(image), length);
  }

  // The scale record and C-fast table a file holds now.
  static bool ReadScaleFile(const std::string& name, ScaleRecord& r) {
    std::vector<uint8_t> bytes = Bytes(name);
    char serial[16] = {};
    char letter = 0;
    return !bytes.empty() && Korv4Scale::ScaleFromFileImage(bytes.data(), int32_t(bytes.size()), r,
                                                            int32_t(sizeof r), "", 0, serial,
                                                            letter);
  }
  static bool ReadCFastFile(const std::string& name, CFastTable& t) {
    std::vector<uint8_t> bytes = Bytes(name);
    return !bytes.empty() &&
           Korv4Scale::CFastFromFileImage(bytes.data(), int32_t(bytes.size()), t, int32_t(sizeof t));
  }
  static std::vector<uint8_t> Bytes(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  using ChoiceAnswer = std::function<int(const char*, const char*, const char*, const char*, int)>;
  static ChoiceAnswer& Choice() {
    static ChoiceAnswer answer;
    return answer;
  }
  static std::vector<std::string>& Choices() {
    static std::vector<std::string> texts;
    return texts;
  }

  std::filesystem::path folder, before;
  std::string scaleFile, cfastFile;
};
