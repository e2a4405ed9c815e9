// A temporary folder of the test process's own.
//
// Every scratch file of the program has one name in the user's private folder, so test
// processes that run side by side would take or remove each other's file. Including this
// header gives the process its own $TMPDIR before any test asks for the folder, and removes
// it when the tests end.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

namespace qgtest {

class OwnTempFolder : public ::testing::Environment {
 public:
  OwnTempFolder() {
    char pattern[] = "/tmp/qg-tests-XXXXXX";
    if (mkdtemp(pattern)) {
      folder_ = pattern;
      setenv("TMPDIR", pattern, 1);
    }
  }
  void TearDown() override {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }

 private:
  std::string folder_;
};

inline ::testing::Environment* const gOwnTempFolder =
    ::testing::AddGlobalTestEnvironment(new OwnTempFolder);

}  // namespace qgtest
