// The KORV 4 modules on the simulated board with the simulated amplifier on its command port.
// Each test starts from a freshly opened board, default description ('T', one amplifier), the
// default scale table and a working state made by InitState; hardware output is on and the
// notebook is captured.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "acquisition/BoardDriver.h"
#include "acquisition/Boards.h"
#include "acquisition/SimBoardDriver.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/Korv4Board.h"
#include "amplifier/control/Korv4Measure.h"
#include "amplifier/control/Korv4State.h"
#include "amplifier/control/KorvControl.h"
#include "amplifier/control/KorvSelector.h"
#include "amplifier/control/KorvStorage.h"
#include "amplifier/sim/SimKorvAmplifier.h"
#include "base/Buffer.h"
#include "base/ServiceHooks.h"
#include "interfaces/QUIBCache.h"

class KorvFixture : public ::testing::Test {
 protected:
  void SetUp() override { Start('T'); }

  void Start(char letter, uint16_t optionBits = 0) {
    Notebook().clear();
    Fatal().clear();
    ServiceHooks::Table hooks{};
    hooks.fatalError = [](const char* t) { Fatal() += t; };
    hooks.writeString = [](const char* t) { Notebook() += t; };
    hooks.writeLn = [] { Notebook() += "\n"; };
    ServiceHooks::Install(hooks);
    amp = std::make_unique<SimKorvAmplifier>(letter);
    BoardSeam::Install(&sim);
    sim.attachDevice(amp.get());
    // Few tests here measure the board's real run time (those set the pace back): a complete
    // run returns at once.
    sim.setRunPace(0.0);
    Buffer::InitModule();
    KorvControl::InitModule();
    Boards::Reset();
    QUIBCache::Reset();
    KorvStorage::Reset();
    AmplTypes::SetDefaults();
    AmplDescription& d = AmplTypes::Description();
    d.OptionLetter = letter;
    d.OptionBits = optionBits;
    ASSERT_TRUE(Boards::Initialize(Boards::kPlix2));
    Korv4Board::InitDebug();
    Korv4Board::SetHardwareOutput(true);
    Korv4State::DefaultScale();
    KorvControl::InitState(KorvStorage::WorkingState(), 0, 0, 0, false, false, false);
    Korv4Measure::Reset();
    KorvSelector::Reset();
    Flush();
    amp->clearWords();
  }

  void TearDown() override {
    QUIBCache::Reset();
    sim.attachDevice(nullptr);
    Boards::Close();
    BoardSeam::Install(nullptr);
    Boards::Reset();
    KorvStorage::Reset();
    ServiceHooks::InstallDefault();
  }

  static std::string& Notebook() {
    static std::string text;
    return text;
  }
  static std::string& Fatal() {
    static std::string text;
    return text;
  }
  static KorvState& S() { return KorvStorage::WorkingState(); }
  static ScaleRecord& Scale() { return KorvStorage::WorkingScale(); }
  static uint16_t Shadow(int32_t r) { return KorvStorage::Registers()[r]; }

  void Flush() { QUIBCache::Flush(); }

  // The words the amplifier latched since the last call.
  std::vector<uint16_t> Words() {
    Flush();
    std::vector<uint16_t> w = amp->words();
    amp->clearWords();
    return w;
  }

  // The amplifier's register image is the program's shadow, register by register.
  ::testing::AssertionResult ImageMatchesShadow() {
    Flush();
    for (int32_t r = 0; r < 48; ++r)
      if (amp->reg(r) != Shadow(r))
        return ::testing::AssertionFailure()
               << "register " << r << ": amplifier " << amp->reg(r) << ", shadow " << Shadow(r);
    return ::testing::AssertionSuccess();
  }

  SimBoardDriver sim;
  std::unique_ptr<SimKorvAmplifier> amp;
};
