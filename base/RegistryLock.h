// The one lock around the core's dialog records and named menu table.
//
// The core thread writes those records; the GUI thread reads them (and clears their change
// marks) on every synchronisation tick. Both take this lock: the core around every change,
// the GUI around its whole pass, so the GUI never sees a half-written record or an item
// block that is being freed.
//
// The lock is re-entrant for the thread that holds it. The core lets go of it completely
// while it calls out into module procedures (item, activation, menu handlers, set-up, idle)
// and into the Qt layer's services, since those may wait for the GUI thread, which may in
// turn be waiting for this lock.
#pragma once

namespace RegistryLock {

void Lock();
void Unlock();
bool TryLock();
// True when the calling thread holds the lock.
bool HeldByThisThread();

class Guard {
 public:
  Guard() { Lock(); }
  ~Guard() { Unlock(); }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
};

// Lets go of every level the calling thread holds for the scope of a call-out and takes
// them again at its end; does nothing when the thread holds none.
class Release {
 public:
  Release();
  ~Release();
  Release(const Release&) = delete;
  Release& operator=(const Release&) = delete;

 private:
  int depth_;
};

}  // namespace RegistryLock
