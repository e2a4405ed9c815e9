#include "platform/Threads.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <atomic>
#include <cerrno>

namespace platform {

struct Thread {
  pthread_t id{};
  void (*proc)(void*) = nullptr;
  void* arg = nullptr;
  std::atomic<bool> finished{false};
  bool joined = false;
};

namespace {

void MarkFinished(void* p) { static_cast<Thread*>(p)->finished.store(true); }

void* Run(void* p) {
  Thread* t = static_cast<Thread*>(p);
  // A forced end may come at any instruction, as with the system the core was
  // written for; the cleanup handler still marks the thread finished.
  pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, nullptr);
  pthread_cleanup_push(MarkFinished, t);
  t->proc(t->arg);
  pthread_cleanup_pop(1);
  return nullptr;
}

void Join(Thread* t) {
  if (!t->joined) {
    pthread_join(t->id, nullptr);
    t->joined = true;
  }
}

}  // namespace

Thread* ThreadStart(void (*proc)(void*), void* arg, ThreadPriority priority) {
  if (proc == nullptr) return nullptr;
  Thread* t = new Thread;
  t->proc = proc;
  t->arg = arg;
  if (pthread_create(&t->id, nullptr, Run, t) != 0) {
    delete t;
    return nullptr;
  }
  if (priority == ThreadPriority::TimeCritical) {
    sched_param sp{};
    sp.sched_priority = sched_get_priority_max(SCHED_FIFO);
    pthread_setschedparam(t->id, SCHED_FIFO, &sp);  // refused without privilege: keep normal
  }
  return t;
}

bool ThreadFinished(const Thread* t) { return t == nullptr || t->finished.load(); }

bool ThreadWait(Thread* t, int timeoutMs) {
  if (t == nullptr) return true;
  if (t->joined) return true;
  timespec deadline{};
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += timeoutMs / 1000;
  deadline.tv_nsec += long(timeoutMs % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  if (pthread_timedjoin_np(t->id, nullptr, &deadline) == 0) {
    t->joined = true;
    return true;
  }
  return false;
}

void ThreadTerminateAndClose(Thread* t) {
  if (t == nullptr) return;
  if (!t->joined && !t->finished.load()) pthread_cancel(t->id);
  Join(t);
  delete t;
}

void ThreadClose(Thread* t) {
  if (t == nullptr) return;
  Join(t);
  delete t;
}

}  // namespace platform
