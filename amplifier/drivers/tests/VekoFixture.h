// The two-electrode amplifier's modules on the simulated board with the simulated amplifier
// on its command port and status input. Each test starts from the layer's module reset and a
// freshly opened board; the notebook is captured.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "acquisition/BoardDriver.h"
#include "acquisition/Boards.h"
#include "acquisition/SimBoardDriver.h"
#include "amplifier/sim/SimVeskAmplifier.h"
#include "amplifier/drivers/VekoBoard.h"
#include "amplifier/drivers/VekoControl.h"
#include "amplifier/drivers/VekoInit.h"
#include "amplifier/drivers/VekoScale.h"
#include "base/Buffer.h"
#include "base/ServiceHooks.h"
#include "interfaces/QUIBCache.h"

class VekoFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Notebook().clear();
    ServiceHooks::Table hooks{};
    hooks.writeLine = [](const char* t) { Notebook() += std::string(t) + "\n"; };
    hooks.writeString = [](const char* t) { Notebook() += t; };
    hooks.writeError = [](const char* t) { Notebook() += std::string(t) + "\n"; };
    hooks.writeLn = [] { Notebook() += "\n"; };
    ServiceHooks::Install(hooks);
    amp = std::make_unique<SimVeskAmplifier>();
    BoardSeam::Install(&sim);
    sim.attachDevice(amp.get());
    // No test here measures the board's real run time: a complete run returns at once.
    sim.setRunPace(0.0);
    Buffer::InitModule();
    Boards::Reset();
    QUIBCache::Reset();
    VekoInit::Reset();
    ASSERT_TRUE(Boards::Initialize(Boards::kPlix2));
  }

  void TearDown() override {
    amp->setRunHook(nullptr);
    QUIBCache::Reset();
    sim.attachDevice(nullptr);
    Boards::Close();
    BoardSeam::Install(nullptr);
    Boards::Reset();
    VekoInit::Reset();
    ServiceHooks::InstallDefault();
  }

  // Writes on, the default scale record and the rest state, with the words out of the way.
  void Enable(bool clampOn = true) {
    VekoScale::Defaults();
    VekoBoard::InitHardware(clampOn);
    QUIBCache::Flush();
    amp->clearWords();
  }

  // A run hook of the test's own: f sees each run's sample count as it starts.
  struct RunHook : SimVeskAmplifier::RunHook {
    std::function<void(int32_t)> f;
    void runStarting(int32_t samples) override {
      if (f) f(samples);
    }
  };
  void OnRun(std::function<void(int32_t)> f) {
    hook.f = std::move(f);
    amp->setRunHook(hook.f ? &hook : nullptr);
  }

  // The simulated amplifier answers on the channels the control state names.
  void UseStateChannels() {
    const VekoStateRec& s = VekoControl::State();
    SimVeskAmplifier::Channels c;
    c.commandPort = s.CommandDigOut;
    c.statusIn = s.StatusDigIn;
    c.stimDa = s.StimDac;
    c.testDa = s.TestDac;
    c.vmonAdc = s.VmonAdc;
    c.imonAdc = s.ImonAdc;
    c.vcelAdc = s.VcelAdc;
    c.muxAdc = s.MuxAdc;
    amp->setChannels(c);
  }

  static std::string& Notebook() {
    static std::string text;
    return text;
  }

  SimBoardDriver sim;
  RunHook hook;
  std::unique_ptr<SimVeskAmplifier> amp;
};
