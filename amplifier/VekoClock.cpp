/*
 * Each call goes to its installed procedure or, where that entry is null, to DateTime or
 * QUIBCache.
 */
#include "amplifier/VekoClock.h"

#include "base/DateTime.h"
#include "interfaces/QUIBCache.h"

namespace VekoClock {
namespace {
Procs gProcs{nullptr, nullptr, nullptr};
}  // namespace

// Replaces the whole table, so an entry left null drops the procedure installed before.
void SetProcs(const Procs& procs) { gProcs = procs; }
void UseProgramClock() { gProcs = Procs{nullptr, nullptr, nullptr}; }
double Now() { return gProcs.now ? gProcs.now() : DateTime::Now(); }
void Wait(double seconds) {
  if (gProcs.wait) gProcs.wait(seconds);
  else DateTime::Wait(seconds);
}
void FlushAndWait(double seconds) {
  if (gProcs.flushAndWait) gProcs.flushAndWait(seconds);
  else QUIBCache::FlushAndWait(seconds);
}

}  // namespace VekoClock
