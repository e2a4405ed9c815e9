#pragma once
// A cross-process lock with a name, for code that on other systems would use a
// named mutex: an advisory flock() on a file named after the lock in a shared
// folder, plus an in-process mutex so that threads sharing one lock object wait
// for each other too. A holder that dies releases the lock with its process.

#include <mutex>
#include <string>

namespace platform {

class FlockMutex {
public:
    FlockMutex() = default;
    ~FlockMutex();
    FlockMutex(const FlockMutex&) = delete;
    FlockMutex& operator=(const FlockMutex&) = delete;

    // Opens (creating when needed) the lock file of `name` in LockDirectory().
    // Characters of `name` that could change the path are replaced. False on failure.
    bool Open(const std::string& name);
    bool IsOpen() const { return fd_ >= 0; }
    void Close();

    // Waits at most timeoutMs for the lock; true when it is held.
    bool Lock(unsigned timeoutMs);
    void Unlock();

    // The lock file of `name` (for tests and diagnostics).
    static std::string FileOf(const std::string& name);
    // Folder that every user's processes can reach: $TMPDIR or /tmp.
    static std::string LockDirectory();

private:
    int fd_ = -1;
    std::timed_mutex local_;
};

} // namespace platform
