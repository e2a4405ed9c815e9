#pragma once
// Time services the core expects from the operating system: the local wall
// clock as a file time (100-ns units since 1601-01-01, counted in local time),
// the conversion between such file times and calendar fields, a millisecond
// tick that never wraps, and a high-resolution counter.
#include <cstdint>

namespace platform {

struct SystemTime {
  int year;          // 1601..30827
  int month;         // 1..12
  int dayOfWeek;     // 0 = Sunday; ignored on input
  int day;           // 1..31
  int hour;          // 0..23
  int minute;        // 0..59
  int second;        // 0..59
  int milliseconds;  // 0..999
};

constexpr int64_t kFileTicksPerSecond = 10000000;

// Calendar fields -> file time. False when a field is out of range (the day
// is checked against the month's length) and then *fileTime is untouched.
bool SystemTimeToFileTime(const SystemTime& st, int64_t* fileTime);

// File time -> calendar fields. False for negative times.
bool FileTimeToSystemTime(int64_t fileTime, SystemTime* st);

// The current local time: fields and as a file time.
void LocalTime(SystemTime* st);
int64_t LocalFileTime();

// Milliseconds since an arbitrary start, monotonic and 64 bits wide so that it
// does not wrap during the life of the machine.
uint64_t TickCount64();

// High-resolution monotonic counter and its ticks per second.
int64_t PerformanceCounter();
int64_t PerformanceFrequency();

}  // namespace platform
