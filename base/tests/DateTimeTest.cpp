/*
 * Checks the conversion between seconds on a local time scale and date or time texts, the age
 * limit for dates, and the running clock. Text bounds are last indices: output that does not fit
 * becomes asterisks, and a date that cannot be parsed becomes 0.0. The modules keep static state,
 * so the fixture resets both before a case, while the simulated clock case has no fixture and
 * initialises and resets for itself. Tolerances appear where real time passes between two
 * readings.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/DateCheck.h"
#include "base/DateTime.h"
#include "base/Runtime.h"

namespace {

// Exactly 49,710 days of 86,400 seconds, so midnights on this scale are multiples of 86,400.
constexpr double k1990 = 4294944000.0;  // 1990-01-01 00:00:00 local

class DateTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DateCheck::InitModule();
    DateTime::ResetModule();
    DateCheck::ResetModule();
  }
};

// Runs either date format into a buffer preset with #, so that a write just past index high is
// noticed. strnlen stops at the bound even if no NUL was written.
std::string Text(void (*f)(double, char*, int32_t, bool, bool), double t, int32_t high,
                 bool withTime, bool withMs) {
  char buf[64];
  std::memset(buf, '#', sizeof buf);
  f(t, buf, high, withTime, withMs);
  EXPECT_EQ(buf[high + 1], '#') << "wrote past the high bound";
  return std::string(buf, strnlen(buf, size_t(high) + 1));
}

TEST_F(DateTimeTest, TimeScaleOrigin) {
  EXPECT_EQ(CalendarToSeconds({1990, 1, 1, 0, 0, 0, 0}) + DateTime::kOffset, k1990);
  EXPECT_EQ(DateTime::kDay, std::nextafter(86400.0, 1e6));
}

TEST_F(DateTimeTest, DateTexts) {
  const double t = CalendarToSeconds({2026, 12, 16, 10, 30, 5, 0.25}) + DateTime::kOffset;
  // high must leave room for the NUL: the 11 characters of a plain date pass at 11 and turn to
  // asterisks at 10. The time 0.0004 s before 1990 rounds up to a full millisecond, and the carry
  // runs through to the new year.
  const struct {
    void (*f)(double, char*, int32_t, bool, bool);
    double time;
    int32_t high;
    bool withTime, withMs;
    const char* expect;
  } cases[] = {
      {DateTime::DateText, k1990, 40, false, false, "01-Jan-1990"},
      {DateTime::DateText, k1990, 40, true, false, "01-Jan-1990 00:00:00"},
      {DateTime::DateText, k1990, 15, true, false, "***************"},
      {DateTime::DateText, k1990, 11, false, false, "01-Jan-1990"},
      {DateTime::DateText, k1990, 10, false, false, "**********"},
      {DateTime::DateText, k1990, 23, true, true, "***********************"},
      {DateTime::DateTextYMD, k1990, 40, true, true, "1990/01/01 00:00:00.000"},
      {DateTime::DateTextYMD, k1990, 19, true, false, "*******************"},
      {DateTime::DateText, t, 40, true, true, "16-Dec-2026 10:30:05.250"},
      {DateTime::DateTextYMD, t, 40, false, false, "2026/12/16"},
      {DateTime::DateText, k1990 - 0.0004, 40, true, true, "01-Jan-1990 00:00:00.000"},
      {DateTime::DateText, NAN, 40, true, false, "n.a."},
      {DateTime::DateText, INFINITY, 40, false, false, "n.a."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Text(c.f, c.time, c.high, c.withTime, c.withMs), c.expect) << c.expect;
}

TEST_F(DateTimeTest, TimeTexts) {
  // Milliseconds round with a carry, so 59.9996 shows as one minute; without them the fraction is
  // dropped and 59.6 stays at 59. The date part is ignored: 45296.789 s into the day are
  // 12:34:56.789. A bound of 12 is needed even when 8 characters are written.
  const struct {
    double time;
    int32_t high;
    bool withMs;
    const char* expect;
  } cases[] = {
      {59.9996, 40, true, "00:01:00.000"},
      {59.6, 40, false, "00:00:59"},
      {3599.9996, 40, true, "01:00:00.000"},
      {86399.9996, 40, true, "00:00:00.000"},  // the hour wraps at 24
      {k1990 + 45296.789, 40, true, "12:34:56.789"},
      {NAN, 40, true, "n.a."},
      {100, 11, false, "***********"},
      {100, 12, false, "00:01:40"},
  };
  for (const auto& c : cases) {
    char buf[64];
    std::memset(buf, '#', sizeof buf);
    DateTime::TimeText(c.time, buf, c.high, c.withMs);
    EXPECT_EQ(std::string(buf), c.expect) << c.time;
    EXPECT_EQ(buf[c.high + 1], '#');
  }
}

TEST_F(DateTimeTest, ParseDateRoundTrip) {
  // The bound is the last index, 22 for 23 characters. A quarter second is exact in binary, so
  // equality needs no tolerance.
  const double a = DateTime::ParseDate("16-Dec-2026 10:30:05.25", 22);
  const double b = DateTime::ParseDate("2026/12/16 10:30:05.25", 21);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, CalendarToSeconds({2026, 12, 16, 10, 30, 5, 0.25}) + DateTime::kOffset);
  EXPECT_EQ(DateTime::ParseDate("xx", 1), 0.0);
  EXPECT_EQ(DateTime::ParseDate("16-Dec-202", 9), 0.0);    // dd-Mon form needs 11 characters
  EXPECT_EQ(DateTime::ParseDate("31-Feb-2026", 10), 0.0);  // no such date
  EXPECT_EQ(DateTime::ParseDate("2026/13/01", 9), 0.0);

  // Every month name, in both cases, through the text and back.
  const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int m = 1; m <= 12; ++m) {
    const double t = CalendarToSeconds({2024, m, 28, 23, 59, 58, 0.5}) + DateTime::kOffset;
    char text[32];
    DateTime::DateText(t, text, 31, true, true);
    EXPECT_EQ(std::string(text + 3, 3), months[m - 1]);
    EXPECT_EQ(DateTime::ParseDate(text, 31), t) << text;
    for (char* p = text; *p; ++p) *p = char(std::tolower(*p));
    EXPECT_EQ(DateTime::ParseDate(text, 31), t) << text;
    DateTime::DateTextYMD(t, text, 31, true, true);
    EXPECT_EQ(DateTime::ParseDate(text, 31), t) << text;
  }
}

TEST_F(DateTimeTest, ClockFollowsTheTickAndToday) {
  EXPECT_LT(std::fabs(DateTime::ClockDrift()), 0.5);
  const double base0 = DateTime::Now();
  // AdvanceBase returns the new base, and base plus tick is Now. Moving Now 10 s ahead of the
  // system time makes the drift -10, so drift is system time minus Now.
  EXPECT_NEAR(DateTime::AdvanceBase(10.0) + TickSeconds(), base0 + 10.0, 0.5);
  EXPECT_NEAR(DateTime::ClockDrift(), -10.0, 0.5);
  const double today = DateTime::Today();
  EXPECT_EQ(std::fmod(today, 86400.0), 0.0);  // midnight on the scale
  EXPECT_LE(today, DateTime::NowAbs());
  EXPECT_NEAR(DateTime::TimeOfDay(k1990 + 3600.5), 3600.5, 1e-5);
  const double parsed = DateTime::ParseTime("10:30:05.5", 9);
  // A time without a date is placed on today: 10 * 3600 + 30 * 60 + 5.5 = 37805.5 s after
  // midnight.
  EXPECT_EQ(parsed, today + 37805.5);
}

TEST_F(DateTimeTest, AgeInDaysAgainstMaximum) {
  const double today = DateTime::Today();
  // The maximum itself is already too old, as 366 against 366 shows, and a maximum of 0 switches
  // the limit off.
  const struct {
    double daysAgo;
    double maxAge;
    bool ok;
  } cases[] = {{365, 366, true}, {366, 366, false}, {0, 366, true}, {5000, 0, true}};
  for (const auto& c : cases) {
    DateCheck::SetMaxAge(c.maxAge);
    char text[32];
    DateTime::DateText(today - c.daysAgo * 86400.0, text, 31, false, false);
    double age = 0;
    EXPECT_EQ(DateCheck::AgeInDays(text, 31, &age), c.ok) << text << " max " << c.maxAge;
    // The text stands for midnight of that day, so the hours of today add less than one day. The
    // age is delivered for refused dates too.
    EXPECT_GE(age, c.daysAgo);
    EXPECT_LT(age, c.daysAgo + 1);
  }
  DateCheck::ResetModule();
  EXPECT_EQ(DateCheck::MaxAge(), 366.0);
  EXPECT_FALSE(DateCheck::ChecksumCheck());
  char ymd[32] = "2026/12/16";  // not the dd-Mon form: taken as the earliest date
  double age = 0;
  EXPECT_FALSE(DateCheck::AgeInDays(ymd, 31, &age));
  EXPECT_STREQ(ymd, "");
}

}  // namespace

// The simulated clock: Now stands still until a wait or an elapse moves it by exactly that much,
// the waits return at once, concurrent waits add up, and switching back leaves Now continuous
// and running on the platform tick again.
TEST(DateTimeClock, SimulatedClockMovesOnlyByWhatWaitsAndElapses) {
  DateTime::InitModule();
  const double before = DateTime::Now();
  DateTime::UseSimulatedClock(true);
  ASSERT_TRUE(DateTime::SimulatedClock());
  const double t0 = DateTime::Now();
  EXPECT_NEAR(t0, before, 0.5);
  const double realStart = TickSeconds();
  DateTime::Wait(600.0);
  DateTime::Sleep(30.0);
  DateTime::Elapse(0.25);
  DateTime::Elapse(-5.0);  // time never runs back
  EXPECT_DOUBLE_EQ(DateTime::Now() - t0, 630.25);
  EXPECT_LT(TickSeconds() - realStart, 5.0);  // ten minutes took no real ten minutes
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([] {
      for (int k = 0; k < 1000; ++k) DateTime::Sleep(0.5);
    });
  for (std::thread& t : threads) t.join();
  // 4 * 1000 * 0.5 = 2000 s. Halves add without rounding, so a shortfall would mean that threads
  // overwrote each other's steps.
  EXPECT_DOUBLE_EQ(DateTime::Now() - t0, 630.25 + 2000.0);
  const double stood = DateTime::Now();
  DateTime::UseSimulatedClock(false);
  EXPECT_FALSE(DateTime::SimulatedClock());
  EXPECT_NEAR(DateTime::Now(), stood, 0.5);
  // The platform clock's Elapse is a no-op; its Sleep takes real time.
  const double a = DateTime::Now();
  DateTime::Elapse(100.0);
  DateTime::Sleep(0.02);
  const double moved = DateTime::Now() - a;
  // The lower limit leaves slack for timer precision; the upper one would break if Elapse had
  // added its 100 s.
  EXPECT_GE(moved, 0.015);
  EXPECT_LT(moved, 5.0);
  DateTime::ResetModule();
}
