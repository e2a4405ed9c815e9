/*
 * Checks the conversions between calendar fields and file times, the system's clocks, and the
 * virtual clock that replaces real sleeps in tests. Conversions and the virtual clock are held to
 * exact numbers; the system's clocks only to bounds, because real time passes between the calls.
 */
#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "platform/UsbDriverSimClock.h"

#include <vector>

namespace {

TEST(Clock, SystemTimeAndFileTime) {
  const struct {
    platform::SystemTime st;
    int64_t seconds;  // since 1601-01-01
    int dayOfWeek;
  } cases[] = {
      {{1601, 1, 0, 1, 0, 0, 0, 0}, 0, 1},                // a Monday
      {{1904, 1, 0, 1, 0, 0, 0, 0}, 9561628800LL, 5},     // a Friday
      {{1970, 1, 0, 1, 0, 0, 0, 0}, 11644473600LL, 4},
      {{2000, 2, 0, 29, 12, 34, 56, 0}, 12596301296LL, 2},
      {{2100, 12, 0, 31, 23, 59, 59, 0}, 15778454399LL, 5},
  };
  for (const auto& c : cases) {
    int64_t ft = -1;
    ASSERT_TRUE(platform::SystemTimeToFileTime(c.st, &ft)) << c.st.year;
    EXPECT_EQ(ft, c.seconds * platform::kFileTicksPerSecond) << c.st.year;
    platform::SystemTime back{};
    // The extra 7654321 ticks are less than a second, so the other fields must stay, and 7654321 /
    // 10000 gives 765 ms with the rest dropped.
    ASSERT_TRUE(platform::FileTimeToSystemTime(ft + 7654321, &back));
    EXPECT_EQ(back.year, c.st.year);
    EXPECT_EQ(back.month, c.st.month);
    EXPECT_EQ(back.day, c.st.day);
    EXPECT_EQ(back.hour, c.st.hour);
    EXPECT_EQ(back.minute, c.st.minute);
    EXPECT_EQ(back.second, c.st.second);
    EXPECT_EQ(back.milliseconds, 765);
    // The table passes 0 as the weekday on the way in; the conversion back works it out from the
    // date.
    EXPECT_EQ(back.dayOfWeek, c.dayOfWeek) << c.st.year;
  }
  // 1900 has no 29 February, being divisible by 100 but not by 400, while 2000 above has one. The
  // last day of 1600 lies before the epoch.
  const platform::SystemTime bad[] = {
      {2026, 2, 0, 29, 0, 0, 0, 0}, {1900, 2, 0, 29, 0, 0, 0, 0}, {2026, 0, 0, 1, 0, 0, 0, 0},
      {1600, 12, 0, 31, 0, 0, 0, 0}, {2026, 1, 0, 1, 24, 0, 0, 0}, {2026, 1, 0, 1, 0, 0, 60, 0},
      {2026, 1, 0, 1, 0, 0, 0, 1000},
  };
  for (const auto& st : bad) {
    // The 42 shows that a refused conversion leaves the output untouched.
    int64_t ft = 42;
    EXPECT_FALSE(platform::SystemTimeToFileTime(st, &ft)) << st.year << "-" << st.month << "-" << st.day;
    EXPECT_EQ(ft, 42);
  }
  platform::SystemTime st{};
  EXPECT_FALSE(platform::FileTimeToSystemTime(-1, &st));
}

TEST(Clock, LocalTimeAgreesWithLocalFileTime) {
  platform::SystemTime st{};
  platform::LocalTime(&st);
  const int64_t ft = platform::LocalFileTime();
  // Cutting the fields to the whole second loses less than one second, so the limit of two leaves
  // at least one for the time between the two calls.
  st.milliseconds = 0;
  int64_t fromFields = 0;
  ASSERT_TRUE(platform::SystemTimeToFileTime(st, &fromFields));
  EXPECT_GE(ft, fromFields);
  EXPECT_LT(ft - fromFields, 2 * platform::kFileTicksPerSecond);
}

TEST(Clock, TicksAreMonotonicAndWide) {
  const uint64_t a = platform::TickCount64();
  const int64_t c0 = platform::PerformanceCounter();
  // Spins for a hundredth of a second by the counter; the lower bound of 9 ms below leaves one
  // millisecond of slack between the two clocks.
  while (platform::PerformanceCounter() - c0 < platform::PerformanceFrequency() / 100) {
  }
  const uint64_t b = platform::TickCount64();
  EXPECT_GE(b - a, 9u);
  EXPECT_LT(b - a, 1000u);
}

// A poll thread sleeps for as long as a test runs: the counting form of the
// virtual clock keeps its tick and the number of sleeps, and no list that grows.
TEST(Clock, VirtualClockCountsOrRecordsItsSleeps) {
  for (const auto record : {platform::VirtualDeviceClock::Record::EachSleep,
                            platform::VirtualDeviceClock::Record::CountOnly}) {
    platform::VirtualDeviceClock clock(record);
    const bool each = record == platform::VirtualDeviceClock::Record::EachSleep;
    clock.SleepMs(10);
    clock.Advance(5);
    clock.SleepMs(100);
    // 10 + 5 + 100 = 115, but Advance is no sleep, so the count is 2.
    EXPECT_EQ(clock.TickMs(), 115u);
    EXPECT_EQ(clock.SleepCount(), 2u);
    EXPECT_EQ(clock.Sleeps(), each ? std::vector<uint32_t>({10, 100}) : std::vector<uint32_t>());
  }
  platform::VirtualDeviceClock counting(platform::VirtualDeviceClock::Record::CountOnly);
  for (int i = 0; i < 100000; ++i)
    counting.SleepMs(10);
  EXPECT_EQ(counting.SleepCount(), 100000u);
  EXPECT_EQ(counting.TickMs(), 1000000u);
  EXPECT_TRUE(counting.Sleeps().empty());
}

}  // namespace
