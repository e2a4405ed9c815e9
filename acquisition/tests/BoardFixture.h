// A board layer on the simulated driver, reset for each test; the clock, the fatal-error
// service and the driver seam are put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "acquisition/BoardDriver.h"
#include "acquisition/Boards.h"
#include "acquisition/SimBoardDriver.h"
#include "base/DateTime.h"
#include "base/ServiceHooks.h"

class BoardFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    FatalTexts().clear();
    ServiceHooks::Table hooks{};
    hooks.fatalError = &RecordFatal;
    ServiceHooks::Install(hooks);
    BoardSeam::Install(&sim);
    Boards::InitModule();
    Boards::Reset();
    sim.resetCalls();
  }
  void TearDown() override {
    Boards::Close();
    BoardSeam::Install(nullptr);
    Boards::Reset();
    ServiceHooks::InstallDefault();
    DateTime::ResetModule();
  }

  static std::string ErrorText() {
    char text[300] = {};
    Boards::AppendErrorText(text, sizeof text);
    return text;
  }
  static std::string& FatalTexts() {
    static std::string texts;
    return texts;
  }
  static void RecordFatal(const char* text) { FatalTexts() += text; }

  SimBoardDriver sim;
};
