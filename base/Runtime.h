#pragma once
// Runtime routines of the core that stand outside any module: address
// arithmetic, zeroed memory, the local clock, worker threads, busy waiting,
// starting programs and the integer rounding rules the core's numbers use.
#include <cstdint>

// Local time split into fields; fraction is the part of a second.
struct CalendarTime {
  int32_t year;
  int32_t month;   // 1..12
  int32_t day;     // 1..31
  int32_t hour;
  int32_t minute;
  int32_t second;
  double fraction;
};

namespace platform {
struct Thread;
}
using ThreadHandle = platform::Thread*;
using ThreadProc = void (*)();

void* AddrAdd(void* address, int32_t bytes);
void* AddrSub(void* address, int32_t bytes);
int32_t AddrDiff(const void* a, const void* b);

void* AllocZeroed(uint32_t size);  // null when memory is exhausted
void FreeMem(void* block);         // null allowed
void MoveBytes(const void* source, void* destination, int32_t count);  // overlap allowed

// Clock seconds: local time as a file time in seconds, minus 9,561,652,096.
constexpr double kClockOffset = 9561652096.0;
double LocalSeconds();
// NaN when the record holds no valid date and time.
double CalendarToSeconds(const CalendarTime& t);
// False (and a zeroed record) for times outside the calendar's range or NaN.
bool SecondsToCalendar(double seconds, CalendarTime* t);
double TodaySeconds();
// Seconds of a monotonic millisecond tick; does not wrap.
double TickSeconds();

// kind 1 asks for time-critical priority. Null on failure.
ThreadHandle StartThread(ThreadProc proc, int32_t priorityKind);
// Waits up to 1 ms for the thread to end, ends it by force otherwise, frees the handle.
void StopThread(ThreadHandle handle);
// Ends the thread at once and frees the handle.
void KillThread(ThreadHandle handle);
void BusyWait(double seconds);
// Starts the program detached (no shell; the argument, when not empty, is its
// one argument). False for an empty path or when it did not start.
bool StartProgram(const char* path, int32_t pathHigh, const char* argument);

int32_t AbsInt(int32_t x);  // the most negative value stays itself
double AbsReal(double x);
float AbsFloat(float x);
uint8_t CapChar(uint8_t c);
int32_t DivFloor(int32_t a, int32_t b);     // 0 for b <= 0
int32_t ModPositive(int32_t a, int32_t b);  // 0..b-1; 0 for b <= 0
// Halves of positive values round up, of negative values toward zero; NaN and
// values outside the 32-bit range give -2,147,483,648.
int32_t RoundReal(double x);
