// The amplifier dialog fixture run in a folder of its own, where a test drops the debug aids'
// option files ("Korv4Debug.On", "Korv300Debug.On"), with the debug items installed and both
// aids reset afterwards.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "amplifier/control/Korv300Debug.h"
#include "amplifier/control/Korv4Debug.h"
#include "amplifier/control/KorvDebugItems.h"
#include "amplifier/control/MonitorUnits.h"
#include "amplifier/control/tests/AmplDialogFixture.h"

class KorvDebugFixture : public AmplDialogFixture {
 protected:
  void SetUp() override {
    AmplDialogFixture::SetUp();
    ASSERT_NE(mkdtemp(folder), nullptr);
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(folder), 0);
    KorvDebugItems::Install();
  }
  void TearDown() override {
    std::remove("Korv4Debug.On");
    std::remove("Korv300Debug.On");
    EXPECT_EQ(chdir(here), 0);
    rmdir(folder);
    Korv4Debug::Reset();
    Korv4Debug::SetCCStimDacOffsAction(nullptr);
    Korv300Debug::Reset();
    MonitorUnits::procs().debugMuxName = nullptr;
    AmplDialogFixture::TearDown();
  }
  static void Touch(const char* name) {
    FILE* f = std::fopen(name, "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  static void Send(const std::string& event) { DialogText::Dispatch(event.c_str(), int32_t(event.size())); }
  char folder[32] = "/tmp/korvdebugXXXXXX";
  char here[4096] = {};
};
