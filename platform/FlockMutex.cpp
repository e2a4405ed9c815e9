#include "platform/FlockMutex.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

std::string SafeFileName(const std::string& name)
{
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '_' || c == '-' || c == '#' || c == '&' || c == '{' || c == '}' || c == '.';
        out += ok ? c : '_';
    }
    // No hidden files and never "." or "..".
    if (out.empty() || out[0] == '.')
        out.insert(out.begin(), '_');
    return out;
}

} // namespace

FlockMutex::~FlockMutex() { Close(); }

std::string FlockMutex::LockDirectory()
{
    const char* dir = std::getenv("TMPDIR");
    if (dir && dir[0] == '/')
        return dir;
    return "/tmp";
}

std::string FlockMutex::FileOf(const std::string& name)
{
    return LockDirectory() + "/" + SafeFileName(name) + ".lock";
}

bool FlockMutex::Open(const std::string& name)
{
    Close();
    const std::string file = FileOf(name);
    // An existing lock file is opened without O_CREAT: with fs.protected_regular
    // set, O_CREAT on another user's file in a sticky shared folder is refused
    // even though the file itself may be opened. A missing one is created with
    // O_EXCL; losing that race to another process means it exists now.
    int fd = -1;
    for (int attempt = 0; attempt < 3 && fd < 0; ++attempt) {
        fd = ::open(file.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == EACCES)
            fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC); // flock() needs no write access
        if (fd >= 0 || errno != ENOENT)
            break;
        fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    // Every user's processes must be able to share the lock: undo the umask when
    // the file is ours (another owner's file keeps the mode it was given).
    if (st.st_uid == ::geteuid() && (st.st_mode & 0666) != 0666)
        (void)::fchmod(fd, 0666);
    fd_ = fd;
    return true;
}

void FlockMutex::Close()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool FlockMutex::Lock(unsigned timeoutMs)
{
    if (fd_ < 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    if (!local_.try_lock_until(deadline))
        return false;
    // flock() cannot time out by itself: poll with a short, growing pause.
    auto pause = std::chrono::microseconds(100);
    for (;;) {
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            break;
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(pause);
        if (pause < std::chrono::microseconds(2000))
            pause *= 2;
    }
    local_.unlock();
    return false;
}

void FlockMutex::Unlock()
{
    if (fd_ >= 0)
        (void)::flock(fd_, LOCK_UN);
    local_.unlock();
}

} // namespace platform
