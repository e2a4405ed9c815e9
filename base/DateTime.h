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
// Busy wait of the core's timing loops (the clock's own, simulated or not).
void Wait(double seconds);
// A wait that gives the processor away (settling waits of the hardware layers).
void Sleep(double seconds);

// The clock behind Now, Wait and Sleep. By default the platform's: Now follows the tick
// counter and the waits take real time. The simulated clock stands still until something
// waits or elapses on it, and then moves at once by that much: a service run of ten minutes
// of measuring takes seconds. It starts at the platform clock's reading, so Now stays
// continuous when it is switched on or off. Any thread may read it; waits on it from several
// threads add up.
void UseSimulatedClock(bool on);
bool SimulatedClock();
// Time that passes on its own while the hardware works (a run of samples, one pass of window
// events): moves the simulated clock, and nothing on the platform clock, where that time
// passes anyway.
void Elapse(double seconds);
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
