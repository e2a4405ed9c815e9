/*
 * Makes a plain mutex re-entrant by recording the owning thread and a depth count. A thread's
 * first Lock takes the mutex and nested ones only count; the mutex is freed when Unlock has
 * matched them all, or for the lifetime of a Release, which restores the old depth afterwards.
 */
#include "base/RegistryLock.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace RegistryLock {
namespace {

std::mutex gMutex;
std::atomic<std::thread::id> gOwner{};
int gDepth = 0;  // touched only by the owner

}  // namespace

void Lock() {
  const std::thread::id self = std::this_thread::get_id();
  // A thread's id is stored only by that thread, so this comparison is reliable without holding
  // the mutex.
  if (gOwner.load(std::memory_order_acquire) == self) {
    ++gDepth;
    return;
  }
  gMutex.lock();
  gOwner.store(self, std::memory_order_release);
  gDepth = 1;
}

bool TryLock() {
  const std::thread::id self = std::this_thread::get_id();
  if (gOwner.load(std::memory_order_acquire) == self) {
    ++gDepth;
    return true;
  }
  if (!gMutex.try_lock()) return false;
  gOwner.store(self, std::memory_order_release);
  gDepth = 1;
  return true;
}

void Unlock() {
  if (gOwner.load(std::memory_order_acquire) != std::this_thread::get_id()) return;
  if (--gDepth > 0) return;
  // Cleared while the mutex is still held; done later, it could erase the next owner's id.
  gOwner.store(std::thread::id(), std::memory_order_release);
  gMutex.unlock();
}

bool HeldByThisThread() {
  return gOwner.load(std::memory_order_acquire) == std::this_thread::get_id();
}

Release::Release() : depth_(0) {
  if (!HeldByThisThread()) return;
  depth_ = gDepth;
  gDepth = 0;
  gOwner.store(std::thread::id(), std::memory_order_release);
  gMutex.unlock();
}

Release::~Release() {
  if (depth_ == 0) return;
  gMutex.lock();
  gOwner.store(std::this_thread::get_id(), std::memory_order_release);
  gDepth = depth_;
}

}  // namespace RegistryLock
