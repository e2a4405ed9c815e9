/*
 * Pins down the edge behaviour of the runtime helpers and the math library: rounding, integer
 * division, memory, calendar, clock, threads, program start and number classes. Tables list the
 * inputs where these differ from the plain C++ operators or would otherwise be undefined. The
 * thread test shares two atomics with its thread functions and watches the counter to tell whether
 * a thread still runs.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "base/MathLib.h"
#include "base/Runtime.h"

namespace {

// Halves go towards plus infinity, so 2.5 gives 3 but -2.5 gives -2. NaN and anything that rounds
// outside int32_t give INT32_MIN: 2147483647.4 still fits, 2147483647.5 does not.
TEST(Runtime, RoundRealIsAsymmetricAndDefinedOutsideRange) {
  const struct {
    double x;
    int32_t expect;
  } cases[] = {
      {2.5, 3},          {-2.5, -2},           {-2.50000001, -3},      {0.49999999, 0},
      {-0.5, 0},         {-0.50000001, -1},    {0.5, 1},               {0, 0},
      {2147483647.4, 2147483647},              {-2147483648.0, INT32_MIN},
      {2147483647.5, INT32_MIN},               {-2147483649.0, INT32_MIN},
      {1e300, INT32_MIN}, {-1e300, INT32_MIN}, {NAN, INT32_MIN},
      {INFINITY, INT32_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(RoundReal(c.x), c.expect) << c.x;
}

// The quotient is rounded down and the remainder is never negative: -7 by 2 gives -4 and 1, since
// -4 * 2 + 1 = -7. A zero or negative divisor gives 0 for both.
TEST(Runtime, FloorDivisionAndPositiveModulus) {
  const struct {
    int32_t a, b, div, mod;
  } cases[] = {
      {-7, 2, -4, 1}, {7, 2, 3, 1},  {-6, 2, -3, 0}, {7, 0, 0, 0},   {7, -2, 0, 0},
      {-7, 3, -3, 2}, {6, 3, 2, 0},  {-1, 5, -1, 4}, {0, 5, 0, 0},
      {INT32_MIN, 1, INT32_MIN, 0},  {INT32_MIN, 7, -306783379, 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DivFloor(c.a, c.b), c.div) << c.a << " / " << c.b;
    EXPECT_EQ(ModPositive(c.a, c.b), c.mod) << c.a << " mod " << c.b;
  }
}

TEST(Runtime, AbsoluteValuesAndCaseFolding) {
  EXPECT_EQ(AbsInt(-5), 5);
  // The magnitude of INT32_MIN does not fit in int32_t, so the value comes back unchanged.
  EXPECT_EQ(AbsInt(INT32_MIN), INT32_MIN);
  EXPECT_EQ(AbsReal(-2.5), 2.5);
  EXPECT_TRUE(std::signbit(AbsReal(-0.0)));  // only values below 0 change sign
  EXPECT_TRUE(std::isnan(AbsReal(NAN)));
  EXPECT_EQ(AbsFloat(-1.5f), 1.5f);
  EXPECT_EQ(CapChar('a'), 'A');
  EXPECT_EQ(CapChar('z'), 'Z');
  EXPECT_EQ(CapChar('{'), '{');
  // Only a to z are folded; a byte above ASCII passes through.
  EXPECT_EQ(CapChar(0xE9), 0xE9);
}

TEST(Runtime, MemoryAndAddresses) {
  char* p = static_cast<char*>(AllocZeroed(64));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(p[i], 0);
  EXPECT_EQ(AddrAdd(p, 10), p + 10);
  EXPECT_EQ(AddrSub(p + 10, 4), p + 6);
  // The second address is subtracted from the first: 3 - 10 = -7.
  EXPECT_EQ(AddrDiff(p + 3, p + 10), -7);
  std::memcpy(p, "abcdef", 6);
  // The source comes first, unlike memmove. A plain forward byte copy would read bytes it had
  // already overwritten and give ababab.
  MoveBytes(p, p + 2, 4);  // overlapping
  EXPECT_EQ(std::string(p, 6), "ababcd");
  FreeMem(p);
  FreeMem(nullptr);
}

// Whole-second records make the round trip; the origin is 1904-01-01 06:28:16.
TEST(Runtime, CalendarConversions) {
  EXPECT_EQ(CalendarToSeconds({1904, 1, 1, 6, 28, 16, 0.0}), 0.0);
  const CalendarTime records[] = {
      {1904, 1, 1, 6, 28, 16, 0}, {1990, 1, 1, 0, 0, 0, 0}, {2000, 2, 29, 23, 59, 59, 0},
      {2026, 12, 16, 10, 30, 5, 0}, {1601, 1, 1, 0, 0, 0, 0}, {2100, 3, 1, 12, 0, 0, 0},
  };
  for (const CalendarTime& r : records) {
    CalendarTime back{};
    ASSERT_TRUE(SecondsToCalendar(CalendarToSeconds(r), &back));
    EXPECT_EQ(back.year, r.year);
    EXPECT_EQ(back.month, r.month);
    EXPECT_EQ(back.day, r.day);
    EXPECT_EQ(back.hour, r.hour);
    EXPECT_EQ(back.minute, r.minute);
    EXPECT_EQ(back.second, r.second);
    EXPECT_EQ(back.fraction, 0.0);
  }
  CalendarTime t{};
  ASSERT_TRUE(SecondsToCalendar(CalendarToSeconds({2026, 12, 16, 10, 30, 5, 0.25}), &t));
  // A quarter is exact in binary, so it survives being added to a large number of seconds and can
  // be compared for equality.
  EXPECT_EQ(t.fraction, 0.25);
  EXPECT_TRUE(std::isnan(CalendarToSeconds({2026, 2, 29, 0, 0, 0, 0})));  // no such day
  EXPECT_TRUE(std::isnan(CalendarToSeconds({2026, 13, 1, 0, 0, 0, 0})));
  EXPECT_FALSE(SecondsToCalendar(NAN, &t));
  // Dates before the origin are allowed, as the 1601 record shows, but this value lies more than
  // 30000 years back.
  EXPECT_FALSE(SecondsToCalendar(-1e12, &t));
}

TEST(Runtime, ClockReadings) {
  const double today = TodaySeconds();
  const double now = LocalSeconds();
  EXPECT_GE(now, today);
  // The extra hour covers a day of 25 hours when the clocks are set back.
  EXPECT_LT(now - today, 86400.0 + 3600.0);
  // The origin is 06:28:16, which is 6 * 3600 + 28 * 60 + 16 = 23296 seconds after midnight;
  // adding that makes each midnight a multiple of 86400.
  EXPECT_EQ(std::fmod(today + 23296.0, 86400.0), 0.0);  // local midnight
  const double t0 = TickSeconds();
  BusyWait(0.02);
  const double t1 = TickSeconds();
  EXPECT_GE(t1 - t0, 0.019);
  EXPECT_LT(t1 - t0, 1.0);
}

std::atomic<int> ticks{0};
std::atomic<bool> ran{false};
// Never returns, so only a forced end can stop it.
void Spin() {
  for (;;) ticks.fetch_add(1, std::memory_order_relaxed);
}
void Once() { ran = true; }

TEST(Runtime, ThreadsRunAndCanBeEnded) {
  EXPECT_EQ(StartThread(nullptr, 0), nullptr);
  StopThread(nullptr);
  KillThread(nullptr);

  ThreadHandle h = StartThread(Once, 0);
  ASSERT_NE(h, nullptr);
  // The wait is bounded at 2000 steps of 1 ms, so a thread that never starts fails the test
  // instead of hanging it.
  for (int i = 0; i < 2000 && !ran; ++i) BusyWait(0.001);
  EXPECT_TRUE(ran);
  StopThread(h);  // already ended: only closes

  ThreadHandle spinner = StartThread(Spin, 1);  // time-critical where the system allows
  ASSERT_NE(spinner, nullptr);
  while (ticks.load() == 0) BusyWait(0.001);
  StopThread(spinner);  // does not end by itself within 1 ms: ended by force
  // Read only after StopThread has returned; a thread still alive would raise the count during the
  // next 20 ms.
  const int after = ticks.load();
  BusyWait(0.02);
  EXPECT_EQ(ticks.load(), after);

  // Reset once the first spinner is gone, so that the wait below sees ticks of the second thread
  // only.
  ticks = 0;
  ThreadHandle second = StartThread(Spin, 0);
  ASSERT_NE(second, nullptr);
  while (ticks.load() == 0) BusyWait(0.001);
  KillThread(second);
  const int killedAt = ticks.load();
  BusyWait(0.02);
  EXPECT_EQ(ticks.load(), killedAt);
}

TEST(Runtime, StartProgram) {
  const char empty[8] = "";
  EXPECT_FALSE(StartProgram(empty, 7, nullptr));
  const char missing[] = "/nonexistent/program";
  // A program that cannot be found must be reported to the caller as a failed start.
  EXPECT_FALSE(StartProgram(missing, int32_t(sizeof missing) - 1, "x"));
  const char truePath[] = "/bin/true";
  EXPECT_TRUE(StartProgram(truePath, int32_t(sizeof truePath) - 1, ""));
  // Only the bytes up to the high bound name the program.
  const char longer[] = "/bin/trueXYZ";
  // The bound is the index of the last byte: /bin/true takes up indexes 0 to 8, so XYZ is ignored.
  EXPECT_TRUE(StartProgram(longer, 8, nullptr));
}

// PowerInt departs from std::pow at two points: 0 to the power -1 gives 0, not infinity, and a NaN
// base gives 0.
TEST(MathLib, PowersAndAngles) {
  const struct {
    double base;
    int32_t n;
    double expect;
  } ints[] = {{-2, 3, -8}, {-2, 2, 4}, {0, -1, 0}, {0, 0, 1}, {NAN, 2, 0}, {2, -2, 0.25},
              {3, 1, 3},   {-0.5, -1, -2}};
  for (const auto& c : ints) EXPECT_EQ(MathLib::PowerInt(c.base, c.n), c.expect) << c.base << "^" << c.n;
  EXPECT_EQ(MathLib::Power(0, 0), 1.0);
  EXPECT_EQ(MathLib::Power(NAN, 0), 1.0);
  EXPECT_DOUBLE_EQ(MathLib::Power(2, 0.5), std::sqrt(2.0));
  EXPECT_DOUBLE_EQ(MathLib::DegToRad(180), 3.141592653589793);
  EXPECT_DOUBLE_EQ(MathLib::RadToDeg(MathLib::DegToRad(37.5)), 37.5);
}

TEST(MathLib, ConstantsAndTests) {
  MathLib::InitModule();
  uint64_t bits;
  // NaN compares unequal even to itself, so the stored bits are compared, copied out with memcpy
  // to avoid an invalid pointer cast.
  std::memcpy(&bits, &MathLib::NaN, sizeof bits);
  EXPECT_EQ(bits, 0x7FFF000000000000ULL);
  uint32_t fbits;
  std::memcpy(&fbits, &MathLib::NaNFloat, sizeof fbits);
  EXPECT_EQ(fbits, 0x7FF80000u);
  EXPECT_EQ(MathLib::Infinity, std::numeric_limits<double>::infinity());

  const struct {
    double x;
    bool finite, nan, inf;
  } cases[] = {
      {0.0, true, false, false},       {-1e308, true, false, false},
      {MathLib::NaN, false, true, false}, {-NAN, false, true, false},
      {INFINITY, false, false, true},  {-INFINITY, false, false, true},
      {std::numeric_limits<double>::denorm_min(), true, false, false},
  };
  // Each value belongs to exactly one class, whatever its sign; the smallest subnormal still
  // counts as finite.
  for (const auto& c : cases) {
    EXPECT_EQ(MathLib::IsFinite(c.x), c.finite) << c.x;
    EXPECT_EQ(MathLib::IsNaN(c.x), c.nan) << c.x;
    EXPECT_EQ(MathLib::IsInfinite(c.x), c.inf) << c.x;
  }
}

}  // namespace
