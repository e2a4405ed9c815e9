#pragma once
// The program's running clock and its date and time texts. Times are doubles
// of seconds on the core's scale: 1990-01-01 00:00:00 local is 4,294,944,000.
#include <cstdint>

namespace DateTime {

constexpr double kOffset = 1580970496.0;          // added to clock seconds
constexpr double kDay = 86400.00000000001;        // just above 86400

void ResetModule();  // clock base = NowAbs - TickSeconds
double Now();        // clock base + TickSeconds: unaffected by wall-clock changes
double NowAbs();     // from the wall clock
double Today();      // 00:00 of the current day
double ClockDrift(); // NowAbs - Now
double AdvanceBase(double seconds);
void Wait(double seconds);
double TimeOfDay(double time);

// 'dd-Mon-yyyy' [' hh:mm:ss' ['.mmm']]; "n.a." for a time that is not
// finite; high '*' when the array is too short (high 11, 20 or 24 needed).
void DateText(double time, char* text, int32_t high, bool withTime, bool withMs);
// 'yyyy/mm/dd' [' hh:mm:ss' ['.mmm']], same rules.
void DateTextYMD(double time, char* text, int32_t high, bool withTime, bool withMs);
// 'hh:mm:ss' ['.mmm']; a high bound of 11 or less gives high '*'.
void TimeText(double time, char* text, int32_t high, bool withMs);
// Both date forms with an optional time; 0 for a text shorter than 4
// characters or one that names no valid date and time.
double ParseDate(const char* text, int32_t high);
// Today + 'hh:mm:ss[.fff]'.
double ParseTime(const char* text, int32_t high);
void InitModule();

}  // namespace DateTime
