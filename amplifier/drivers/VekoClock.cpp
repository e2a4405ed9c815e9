/*
 * Passes each time query and wait to the function set for it, or to the program's own DateTime or
 * QUIBCache call while that pointer is null, so a caller may replace just one of the three.
 */
#include "amplifier/drivers/VekoClock.h"

#include "base/DateTime.h"
#include "interfaces/QUIBCache.h"

namespace VekoClock {
namespace {
NowProc gNow = nullptr;
WaitProc gWait = nullptr;
WaitProc gFlushAndWait = nullptr;
}  // namespace

void SetClock(NowProc now, WaitProc wait, WaitProc flushAndWait) {
  gNow = now;
  gWait = wait;
  gFlushAndWait = flushAndWait;
}
void UseProgramClock() { SetClock(nullptr, nullptr, nullptr); }
double Now() { return gNow ? gNow() : DateTime::Now(); }
void Wait(double seconds) {
  if (gWait) gWait(seconds);
  else DateTime::Wait(seconds);
}
void FlushAndWait(double seconds) {
  if (gFlushAndWait) gFlushAndWait(seconds);
  else QUIBCache::FlushAndWait(seconds);
}

}  // namespace VekoClock
