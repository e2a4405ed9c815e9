#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/Process.h"

namespace {

bool WaitForFile(const std::string& path) {
  for (int i = 0; i < 400; ++i) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST(Process, ArgumentIsOneElementAndNoShellRuns) {
  char dir[] = "/tmp/qg_process_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  // Blanks, a semicolon and a substitution stay part of one file name.
  const std::string name = std::string(dir) + "/a b;touch $(echo x)";
  ASSERT_TRUE(platform::StartDetached("/usr/bin/touch", name.c_str(), 30000));
  EXPECT_TRUE(WaitForFile(name));
  struct stat st;
  EXPECT_NE(stat((std::string(dir) + "/a").c_str(), &st), 0);
  EXPECT_NE(stat("x", &st), 0);
  unlink(name.c_str());
  rmdir(dir);
}

TEST(Process, RefusesWhatCannotStart) {
  EXPECT_FALSE(platform::StartDetached("", "x", 1000));
  EXPECT_FALSE(platform::StartDetached(nullptr, nullptr, 1000));
  EXPECT_FALSE(platform::StartDetached("/nonexistent/program", nullptr, 1000));
  EXPECT_FALSE(platform::StartDetached("/tmp", nullptr, 1000));  // a folder
  EXPECT_FALSE(platform::StartDetached("true", nullptr, 1000));  // PATH is not searched
}

TEST(Process, ChattyChildDoesNotHoldUsUp) {
  // The child writes far more than a pipe holds; its output goes to the null
  // device, so the start returns at once and the child ends on its own.
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(platform::StartDetached("/usr/bin/head", "-c1000000", 30000));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
}

}  // namespace
