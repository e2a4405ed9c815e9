/*
 * Gives the core helpers for addresses, memory, clocks, threads, programs and rounding, many of
 * them thin wrappers over the platform layer. The calendar functions go through file-time ticks
 * and one fixed offset, so their seconds can be compared with each other; TickSeconds has its own
 * origin and must not be mixed with them.
 */
#include "base/Runtime.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/Clock.h"
#include "platform/Process.h"
#include "platform/Threads.h"

namespace {

// Integer twin of kClockOffset. The two must stay equal, or SecondsToCalendar would no longer undo
// CalendarToSeconds.
constexpr int64_t kClockOffsetSeconds = 9561652096LL;
constexpr int kStartTimeoutMs = 30000;

double FileTimeToClock(int64_t fileTime) {
  // Subtract in integers first: the difference keeps full precision.
  return double(fileTime - kClockOffsetSeconds * platform::kFileTicksPerSecond) /
         double(platform::kFileTicksPerSecond);
}

// The platform's thread entry takes a pointer, so the parameterless procedure travels as that
// argument and is cast back here.
void RunProc(void* p) { reinterpret_cast<ThreadProc>(p)(); }

}  // namespace

void* AddrAdd(void* address, int32_t bytes) { return static_cast<char*>(address) + bytes; }
void* AddrSub(void* address, int32_t bytes) { return static_cast<char*>(address) - bytes; }
int32_t AddrDiff(const void* a, const void* b) {
  return static_cast<int32_t>(static_cast<const char*>(a) - static_cast<const char*>(b));
}

// A size of 0 still asks for one byte, so a null result means exhausted memory and not an empty
// request.
void* AllocZeroed(uint32_t size) { return std::calloc(size == 0 ? 1 : size, 1); }
void FreeMem(void* block) { std::free(block); }
void MoveBytes(const void* source, void* destination, int32_t count) {
  if (count > 0) std::memmove(destination, source, size_t(count));
}

double LocalSeconds() { return FileTimeToClock(platform::LocalFileTime()); }

double CalendarToSeconds(const CalendarTime& t) {
  platform::SystemTime st{t.year, t.month, 0, t.day, t.hour, t.minute, t.second, 0};
  int64_t ft = 0;
  if (!platform::SystemTimeToFileTime(st, &ft)) return std::nan("");
  // Half a second is added so that the division rounds to the nearest whole second. The fraction
  // bypasses the ticks and is added last.
  const int64_t secs = (ft + platform::kFileTicksPerSecond / 2) / platform::kFileTicksPerSecond;
  return double(secs - kClockOffsetSeconds) + t.fraction;
}

bool SecondsToCalendar(double seconds, CalendarTime* t) {
  *t = CalendarTime{0, 0, 0, 0, 0, 0, 0.0};
  // The range test below keeps the cast to int64_t defined and also turns NaN away. The fraction
  // comes back in whole milliseconds, so finer digits are lost.
  const double ticks = (seconds + kClockOffset) * double(platform::kFileTicksPerSecond);
  // Beyond year 30827 the conversion has no fields to give.
  if (!(ticks >= 0.0 && ticks < 9.0e18)) return false;
  platform::SystemTime st{};
  if (!platform::FileTimeToSystemTime(static_cast<int64_t>(ticks), &st)) return false;
  *t = CalendarTime{st.year, st.month, st.day, st.hour, st.minute, st.second,
                    st.milliseconds / 1000.0};
  return true;
}

double TodaySeconds() {
  platform::SystemTime st{};
  platform::LocalTime(&st);
  st.hour = st.minute = st.second = st.milliseconds = 0;
  int64_t ft = 0;
  platform::SystemTimeToFileTime(st, &ft);
  const int64_t secs = (ft + platform::kFileTicksPerSecond / 2) / platform::kFileTicksPerSecond;
  return double(secs - kClockOffsetSeconds);
}

double TickSeconds() { return double(platform::TickCount64()) * 0.001; }

ThreadHandle StartThread(ThreadProc proc, int32_t priorityKind) {
  if (proc == nullptr) return nullptr;
  return platform::ThreadStart(RunProc, reinterpret_cast<void*>(proc),
                               priorityKind == 1 ? platform::ThreadPriority::TimeCritical
                                                 : platform::ThreadPriority::Normal);
}

void StopThread(ThreadHandle handle) {
  if (handle == nullptr) return;
  platform::ThreadWait(handle, 1);
  platform::ThreadTerminateAndClose(handle);
}

void KillThread(ThreadHandle handle) { platform::ThreadTerminateAndClose(handle); }

// Spins without yielding, so it occupies a processor for the whole wait. Zero, negative and NaN
// times return at once.
void BusyWait(double seconds) {
  const double freq = double(platform::PerformanceFrequency());
  const double start = double(platform::PerformanceCounter()) / freq;
  while (double(platform::PerformanceCounter()) / freq - start < seconds) {
  }
}

bool StartProgram(const char* path, int32_t pathHigh, const char* argument) {
  if (path == nullptr || pathHigh < 0) return false;
  // pathHigh is the highest index of the path buffer, not its length: 255 allows 256 characters.
  // The bounded scan lets a path fill the buffer without a terminating zero.
  const std::string p(path, strnlen(path, size_t(pathHigh) + 1));
  return platform::StartDetached(p.c_str(), argument, kStartTimeoutMs);
}

int32_t AbsInt(int32_t x) {
  // Negated as unsigned, because negating the most negative int32_t would overflow.
  return x < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(x)) : x;
}
double AbsReal(double x) { return x < 0 ? -x : x; }
float AbsFloat(float x) { return x < 0 ? -x : x; }
uint8_t CapChar(uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 32) : c; }

int32_t DivFloor(int32_t a, int32_t b) {
  if (b <= 0) return 0;
  // C++ division truncates toward zero, so a negative a with a remainder needs one less: -7 / 2
  // gives -3, corrected to -4. ModPositive matches it with 1, as -4 * 2 + 1 = -7.
  const int64_t q = int64_t(a) / b;  // 64 bits: no overflow for INT_MIN / 1
  return static_cast<int32_t>(a < 0 && int64_t(a) % b != 0 ? q - 1 : q);
}

int32_t ModPositive(int32_t a, int32_t b) {
  if (b <= 0) return 0;
  const int32_t r = static_cast<int32_t>(int64_t(a) % b);
  return a < 0 && r != 0 ? b + r : r;
}

int32_t RoundReal(double x) {
  // The constant just under one half keeps negative halves from reaching the next integer: -2.5
  // becomes -2.99999999 and truncates to -2, while 2.5 becomes 3 and -2.6 gives -3.
  const double t = std::trunc(x >= 0 ? x + 0.5 : x - 0.49999999);
  // NaN fails both comparisons; the explicit test keeps the conversion defined.
  if (!(t >= -2147483648.0 && t <= 2147483647.0)) return INT32_MIN;
  return static_cast<int32_t>(t);
}
