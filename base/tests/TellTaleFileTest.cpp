/*
 * Tests option files, whose mere presence or first line switches something, together with the
 * debug log and the test flags. Service calls go to a captured table, so that log output can be
 * compared as strings. The option files are created in a scratch folder that is the current
 * directory during the test. Tests that install the captured table put the default one back when
 * they finish.
 */
#include "base/TellTaleFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "RuntimeTestSupport.h"
#include "base/DebugLog.h"
#include "base/TestState.h"

namespace {

using runtime_test::Captured;

class OptionSwitches : public ::testing::Test {
 protected:
  void SetUp() override { Captured::Install(); }
  void TearDown() override { ServiceHooks::InstallDefault(); }
  runtime_test::ScratchDir dir;
};

// Gives the index of the NUL, not of the last character.
int32_t High(const char* s) { return static_cast<int32_t>(std::strlen(s)); }

TEST_F(OptionSwitches, ExistsLooksInTheCurrentDirectoryAndLogsOnce) {
  EXPECT_FALSE(TellTaleFile::Exists("GapFreeWrite.On", High("GapFreeWrite.On")));
  EXPECT_TRUE(Captured::Errors().empty());
  // An empty file is enough, since only its existence counts; the lookup that failed before it
  // logged nothing.
  runtime_test::WriteBytes("GapFreeWrite.On", "");
  EXPECT_TRUE(TellTaleFile::Exists("GapFreeWrite.On", High("GapFreeWrite.On")));
  ASSERT_EQ(1u, Captured::Errors().size());
  EXPECT_EQ("TellTaleFile: \"GapFreeWrite.On\"", Captured::Errors()[0]);
  EXPECT_FALSE(TellTaleFile::Exists("", 0));
}

TEST_F(OptionSwitches, ReadTextTakesTheFirstLine) {
  runtime_test::WriteBytes("Monitor.Off", "first line\r\nsecond\r\n");
  char text[64];
  EXPECT_TRUE(TellTaleFile::ReadText("Monitor.Off", High("Monitor.Off"), text, 63));
  EXPECT_STREQ("first line", text);
  ASSERT_EQ(1u, Captured::Errors().size());
  EXPECT_EQ("TellTaleFile: \"Monitor.Off\", \"first line\"", Captured::Errors()[0]);

  char small[6];
  // Bound 5 is the last index of the array: five characters and the NUL fit, and the rest of the
  // line is cut.
  EXPECT_TRUE(TellTaleFile::ReadText("Monitor.Off", High("Monitor.Off"), small, 5));
  EXPECT_STREQ("first", small);

  // A missing file must clear the old text, and it adds no log line, so the count stays at the two
  // successful reads.
  std::strcpy(text, "stale");
  EXPECT_FALSE(TellTaleFile::ReadText("Absent.On", High("Absent.On"), text, 63));
  EXPECT_STREQ("", text);
  EXPECT_EQ(2u, Captured::Errors().size());
}

TEST_F(OptionSwitches, ReadRealTable) {
  struct Case { const char* content; double value; };
  // A letter after the number scales it: "2.5 k" is 2.5 * 1000, and "1e3 n" is 1000 * 1e-9 = 1e-6.
  // Case matters, as m is 1e-3 and M is 1e6. A decimal comma works, micro is accepted in three
  // spellings, and other words such as "rest" are ignored.
  const Case cases[] = {
      {"2.5 k\n", 2500.0}, {"", 0.0}, {"abc\n", 0.0}, {"-12.5e-3 rest\n", -0.0125},
      {"10 m", 0.01},     {"3,5\n", 3.5}, {"7\n8\n", 7.0},
      {"5 \xC2\xB5\n", 5e-6}, {"5 \xB5\n", 5e-6}, {"5 u\n", 5e-6}, {"2 M\r\n", 2e6},
      {"1e3 n\n", 1e-6},
  };
  for (const Case& c : cases) {
    runtime_test::WriteBytes("Level.On", c.content);
    EXPECT_DOUBLE_EQ(c.value, TellTaleFile::ReadReal("Level.On", 8)) << c.content;
  }
  // A missing file gives the same 0 as one without a number, so the result alone cannot tell them
  // apart.
  EXPECT_EQ(0.0, TellTaleFile::ReadReal("Missing.On", 10));
}

TEST(DebugLogTest, WritesOnlyAboveLevelZero) {
  Captured::Install();
  DebugLog::WriteLine("quiet", 4);
  DebugLog::WriteInt(5, 3);
  EXPECT_TRUE(Captured::Lines().empty());
  Captured::Level() = 1;
  DebugLog::WriteLine("loud!", 3);  // the bound cuts the text
  DebugLog::WriteInt(5, 3);
  // Only the text line is followed by a flush.
  EXPECT_EQ(std::vector<std::string>({"loud", "flush", "int 5"}), Captured::Lines());
  ServiceHooks::InstallDefault();
}

TEST(TestStateTest, ResetClearsAllFlags) {
  TestState::InitModule();
  // Raised first, so that the check below proves the reset and not just the initial state.
  for (bool& f : TestState::flags) f = true;
  TestState::ResetModule();
  for (bool f : TestState::flags) EXPECT_FALSE(f);
}

}  // namespace
