#pragma once
// Worker threads that the caller may end by force, and thread priorities.
namespace platform {

struct Thread;  // opaque handle

enum class ThreadPriority { Normal, TimeCritical };

// Starts a thread that runs proc(arg). TimeCritical asks for the highest
// real-time priority; where the system refuses it (no privilege), the thread
// runs at normal priority. Null when the thread could not be made.
Thread* ThreadStart(void (*proc)(void*), void* arg, ThreadPriority priority);

// True once the thread's procedure has returned (or the thread was ended).
bool ThreadFinished(const Thread* t);

// Waits up to timeoutMs for the thread to end; true when it ended.
bool ThreadWait(Thread* t, int timeoutMs);

// Ends the thread at once if it still runs, waits for it to be gone and frees
// the handle. A thread ended this way releases no locks it holds; its
// procedure must not hold any that others need.
void ThreadTerminateAndClose(Thread* t);

// Frees the handle of a thread that has ended (waits for it otherwise).
void ThreadClose(Thread* t);

}  // namespace platform
