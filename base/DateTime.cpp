#include "base/DateTime.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "base/MathLib.h"
#include "base/NumberParse.h"
#include "base/Runtime.h"
#include "base/Strings.h"

namespace DateTime {
namespace {

bool initialised = false;
bool baseSet = false;
std::atomic<double> clockBase{0.0};
std::atomic<bool> simulated{false};
std::atomic<double> simulatedTicks{0.0};

double Ticks() { return simulated.load() ? simulatedTicks.load() : TickSeconds(); }

void AddSimulated(double seconds) {
  if (!(seconds > 0)) return;
  double expected = simulatedTicks.load();
  while (!simulatedTicks.compare_exchange_weak(expected, expected + seconds)) {
  }
}

const char* const kMonths[13] = {"-xxx-", "-Jan-", "-Feb-", "-Mar-", "-Apr-", "-May-", "-Jun-",
                                 "-Jul-", "-Aug-", "-Sep-", "-Oct-", "-Nov-", "-Dec-"};

void Stars(char* text, int32_t high) {
  if (high < 0) return;
  for (int32_t i = 0; i < high; ++i) text[i] = '*';
  text[high] = '\0';
}

void Put(char* text, int32_t high, const char* s) {
  Strings::Assign(text, high, s, Strings::Length(s, 1 << 20) );
}

// 'hh:mm:ss' ['.mmm'] into out (at least 13 bytes).
void TimeOfDayText(double time, bool withMs, char* out, size_t size) {
  double t = TimeOfDay(time);
  if (t < 0) t += kDay;  // times before the scale's origin
  int64_t s = static_cast<int64_t>(t);
  int64_t ms = static_cast<int64_t>(1000.0 * (t + 0.0005 - double(s)));
  int64_t minutes = s / 60;
  s %= 60;
  if (ms >= 1000) {
    ms -= 1000;
    ++s;
  }
  if (s >= 60) {
    s -= 60;
    ++minutes;
  }
  int64_t hours = minutes / 60;
  minutes %= 60;
  hours %= 24;
  if (withMs)
    std::snprintf(out, size, "%02d:%02d:%02d.%03d", int(hours), int(minutes), int(s), int(ms));
  else
    std::snprintf(out, size, "%02d:%02d:%02d", int(hours), int(minutes), int(s));
}

// Calendar fields of a time for the date texts; false when the text is done
// ("n.a." or stars written).
bool PrepareDate(double time, char* text, int32_t high, bool withTime, bool withMs,
                 CalendarTime* cal) {
  if (!std::isfinite(time)) {
    Put(text, high, "n.a.");
    return false;
  }
  // Values below 2^31 are 32-bit counts that wrapped.
  if (time < 2147483648.000001) time += 4294967296.000001;
  time += 0.0004999000000000001;  // so that the milliseconds round
  const int32_t need = withTime ? (withMs ? 24 : 20) : 11;
  if (high < need) {
    Stars(text, high);
    return false;
  }
  if (!SecondsToCalendar(time - kOffset, cal) || cal->year > 9999) {
    Put(text, high, "n.a.");
    return false;
  }
  return true;
}

struct Reader {
  const char* text;
  int32_t size;
  int32_t pos;
  char at(int32_t i) const { return i >= 0 && i < size ? text[i] : '\0'; }
  // Decimal digits (none gives 0), then one separator character.
  int32_t number() {
    int64_t v = 0;
    while (at(pos) >= '0' && at(pos) <= '9') {
      if (v < 100000000) v = v * 10 + (at(pos) - '0');
      ++pos;
    }
    if (at(pos) != '\0') ++pos;
    return static_cast<int32_t>(v);
  }
};

int32_t MonthOf(const Reader& r) {
  const auto up = [&](int32_t i) { return static_cast<char>(CapChar(uint8_t(r.at(i)))); };
  const char a = up(r.pos), b = up(r.pos + 1), c = up(r.pos + 2);
  switch (a) {
    case 'A': return c == 'R' ? 4 : 8;
    case 'D': return 12;
    case 'F': return 2;
    case 'J': return b == 'A' ? 1 : (c == 'N' ? 6 : 7);
    case 'M': return c == 'R' ? 3 : 5;
    case 'N': return 11;
    case 'O': return 10;
    case 'S': return 9;
    default: return 0;
  }
}

// Hour, minute, second and the fraction after a '.'.
void ReadTime(Reader& r, CalendarTime* cal) {
  cal->hour = r.number();
  cal->minute = r.number();
  cal->second = r.number();
  cal->fraction = 0;
  if (r.at(r.pos - 1) == '.') {
    int32_t p = r.pos - 1;
    double f = 0;
    if (ReadRealPlainAt(r.text, r.size, &p, &f)) cal->fraction = f;
  }
}

}  // namespace

void ResetModule() {
  clockBase = NowAbs() - Ticks();
  baseSet = true;
}

double Now() { return clockBase + Ticks(); }
double NowAbs() { return LocalSeconds() + kOffset; }
double Today() { return TodaySeconds() + kOffset; }
double ClockDrift() { return NowAbs() - Now(); }

double AdvanceBase(double seconds) {
  double expected = clockBase.load();
  while (!clockBase.compare_exchange_weak(expected, expected + seconds)) {
  }
  return expected + seconds;
}

void Wait(double seconds) {
  if (simulated.load())
    AddSimulated(seconds);
  else
    BusyWait(seconds);
}

void Sleep(double seconds) {
  if (simulated.load())
    AddSimulated(seconds);
  else if (seconds > 0)
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

void UseSimulatedClock(bool on) {
  if (on == simulated.load()) return;
  if (on) {
    simulatedTicks = TickSeconds();
    simulated = true;
  } else {
    // The platform's ticks went on meanwhile: the base takes the difference, so Now goes on
    // from where the simulated clock stood.
    const double stood = simulatedTicks.load();
    simulated = false;
    AdvanceBase(stood - TickSeconds());
  }
}

bool SimulatedClock() { return simulated.load(); }

void Elapse(double seconds) {
  if (simulated.load()) AddSimulated(seconds);
}

double TimeOfDay(double time) { return time - std::trunc(time / kDay) * kDay; }

void DateText(double time, char* text, int32_t high, bool withTime, bool withMs) {
  CalendarTime cal{};
  if (!PrepareDate(time, text, high, withTime, withMs, &cal)) return;
  const int32_t month = cal.month >= 1 && cal.month <= 12 ? cal.month : 0;
  char buf[48];
  int len = std::snprintf(buf, sizeof buf, "%02d%s%04d", cal.day, kMonths[month], cal.year);
  if (withTime) {
    buf[len++] = ' ';
    TimeOfDayText(time, withMs, buf + len, sizeof buf - size_t(len));
  }
  Put(text, high, buf);
}

void DateTextYMD(double time, char* text, int32_t high, bool withTime, bool withMs) {
  CalendarTime cal{};
  if (!PrepareDate(time, text, high, withTime, withMs, &cal)) return;
  char buf[48];
  int len = std::snprintf(buf, sizeof buf, "%04d/%02d/%02d", cal.year, cal.month, cal.day);
  if (withTime) {
    buf[len++] = ' ';
    TimeOfDayText(time, withMs, buf + len, sizeof buf - size_t(len));
  }
  Put(text, high, buf);
}

void TimeText(double time, char* text, int32_t high, bool withMs) {
  if (!std::isfinite(time)) {
    Put(text, high, "n.a.");
    return;
  }
  if (high <= 11) {
    Stars(text, high);
    return;
  }
  char buf[24];
  TimeOfDayText(time, withMs, buf, sizeof buf);
  Put(text, high, buf);
}

double ParseDate(const char* text, int32_t high) {
  const int32_t len = Strings::Length(text, high);
  if (len < 4) return 0;
  Reader r{text, len, 0};
  CalendarTime cal{};
  if (text[2] == '-') {
    if (len <= 10) return 0;
    cal.day = r.number();
    cal.month = MonthOf(r);
    r.pos += 4;
    cal.year = r.number();
  } else {
    cal.year = r.number();
    cal.month = r.number();
    cal.day = r.number();
  }
  ReadTime(r, &cal);
  const double seconds = CalendarToSeconds(cal);
  return std::isnan(seconds) ? 0.0 : seconds + kOffset;
}

double ParseTime(const char* text, int32_t high) {
  Reader r{text, Strings::Length(text, high), 0};
  CalendarTime cal{};
  ReadTime(r, &cal);
  return Today() + cal.hour * 3600.0 + cal.minute * 60.0 + cal.second + cal.fraction;
}

void InitModule() {
  if (initialised) return;
  initialised = true;
  MathLib::InitModule();
  Strings::InitModule();
  if (!baseSet) ResetModule();  // Now() is meaningful before the start-up reset too
}

}  // namespace DateTime
