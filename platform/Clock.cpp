#include "platform/Clock.h"

#include <ctime>

namespace platform {
namespace {

constexpr int64_t kSecondsPerDay = 86400;
// Days from 1601-01-01 to 1970-01-01.
constexpr int64_t kDays1601To1970 = 134774;

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int* y, int* m, int* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = static_cast<int>(yoe + era * 400 + (*m <= 2));
}

}  // namespace

bool SystemTimeToFileTime(const SystemTime& st, int64_t* fileTime) {
  if (st.year < 1601 || st.year > 30827 || st.month < 1 || st.month > 12 || st.day < 1 ||
      st.day > DaysInMonth(st.year, st.month) || st.hour < 0 || st.hour > 23 ||
      st.minute < 0 || st.minute > 59 || st.second < 0 || st.second > 59 ||
      st.milliseconds < 0 || st.milliseconds > 999)
    return false;
  const int64_t days = DaysFromCivil(st.year, st.month, st.day) + kDays1601To1970;
  const int64_t secs = days * kSecondsPerDay + st.hour * 3600 + st.minute * 60 + st.second;
  *fileTime = secs * kFileTicksPerSecond + int64_t(st.milliseconds) * 10000;
  return true;
}

bool FileTimeToSystemTime(int64_t fileTime, SystemTime* st) {
  if (fileTime < 0) return false;
  const int64_t secs = fileTime / kFileTicksPerSecond;
  const int64_t days = secs / kSecondsPerDay;
  const int64_t rest = secs % kSecondsPerDay;
  CivilFromDays(days - kDays1601To1970, &st->year, &st->month, &st->day);
  st->dayOfWeek = static_cast<int>((days + 1) % 7);  // 1601-01-01 was a Monday
  st->hour = static_cast<int>(rest / 3600);
  st->minute = static_cast<int>(rest / 60 % 60);
  st->second = static_cast<int>(rest % 60);
  st->milliseconds = static_cast<int>(fileTime % kFileTicksPerSecond / 10000);
  return true;
}

void LocalTime(SystemTime* st) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  const time_t t = ts.tv_sec;
  localtime_r(&t, &local);
  st->year = local.tm_year + 1900;
  st->month = local.tm_mon + 1;
  st->dayOfWeek = local.tm_wday;
  st->day = local.tm_mday;
  st->hour = local.tm_hour;
  st->minute = local.tm_min;
  st->second = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second stays in its minute
  st->milliseconds = static_cast<int>(ts.tv_nsec / 1000000);
}

int64_t LocalFileTime() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  const time_t t = ts.tv_sec;
  localtime_r(&t, &local);
  // The local wall clock counted as if it were UTC: seconds plus the zone offset.
  const int64_t localSecs = int64_t(ts.tv_sec) + local.tm_gmtoff;
  return (localSecs + kDays1601To1970 * kSecondsPerDay) * kFileTicksPerSecond + ts.tv_nsec / 100;
}

uint64_t TickCount64() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

int64_t PerformanceCounter() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t PerformanceFrequency() { return 1000000000; }

}  // namespace platform
