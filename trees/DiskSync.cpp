#include "trees/DiskSync.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace DiskSync {

bool file(QFileDevice* device)
{
    if (!device || !device->isOpen())
        return true;
    auto* tracked = dynamic_cast<TrackedFile*>(device);
    if (tracked && !tracked->written())
        return true;
    if (!device->flush())
        return false;
    const int fd = device->handle();
    if (fd >= 0 && ::fsync(fd) != 0)
        return false;
    if (tracked)
        tracked->markPushed();
    return true;
}

bool pending(const QFileDevice* device)
{
    const auto* tracked = dynamic_cast<const TrackedFile*>(device);
    return !tracked || tracked->written();
}

bool folder(const QString& path)
{
    const QByteArray name = QFile::encodeName(path.isEmpty() ? QStringLiteral(".") : path);
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

namespace {

// The device's handle for a positioned transfer, past anything Qt still buffers; -1 when it
// has none.
int positionedHandle(QFileDevice* device, qint64 pos, qint64 size)
{
    if (!device || !device->isOpen() || pos < 0 || size < 0)
        return -1;
    if (device->bytesToWrite() > 0 && !device->flush())
        return -1;
    return device->handle();
}

// Repeats `step` (pread or pwrite) until `size` bytes moved; short transfers continue, an
// interrupted one is retried.
template <typename Step>
bool transferAll(qint64 pos, qint64 size, Step step)
{
    for (qint64 done = 0; done < size;) {
        const ssize_t n = step(done, size_t(size - done), off_t(pos + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

bool writeAt(QFileDevice* device, qint64 pos, const char* data, qint64 size)
{
    const int fd = positionedHandle(device, pos, size);
    if (fd < 0)
        return false;
    // Counted before the first byte goes: a partial write must be pushed as well.
    if (auto* tracked = dynamic_cast<TrackedFile*>(device))
        tracked->markWritten();
    return transferAll(pos, size, [&](qint64 done, size_t n, off_t at) { return ::pwrite(fd, data + done, n, at); });
}

bool readAt(QFileDevice* device, qint64 pos, char* data, qint64 size)
{
    const int fd = positionedHandle(device, pos, size);
    if (fd < 0)
        return false;
    return transferAll(pos, size, [&](qint64 done, size_t n, off_t at) { return ::pread(fd, data + done, n, at); });
}

// ---- the flusher ----

namespace {

struct FlushJob {
    int fd = -1;          // a handle of the flusher's own, closed once flushed
    QString folder;       // or a folder, opened on the flusher
    QString name;         // for the failure's text
    int error = 0;        // why there is no handle
};

struct Flusher {
    explicit Flusher(pid_t pid) : owner(pid) {}
    const pid_t owner;
    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable ran;
    std::deque<FlushJob> jobs;
    uint64_t asked = 0;
    uint64_t finished = 0;
    bool started = false;
    int settling = 0;
    QString failure;      // the first failure since the last settle()
};

std::mutex g_making;
Flusher* g_flusher = nullptr;
// The tests' stand-in for fsync, read and set under the flusher's lock.
std::function<int(int)> g_flushCall;

// The flusher of this process. A child forked from a process whose flusher ran has no such
// thread: it gets one of its own (the parent's state is left, it may be held locked).
Flusher* TheFlusher(bool make)
{
    std::lock_guard<std::mutex> guard(g_making);
    if (g_flusher && g_flusher->owner == ::getpid())
        return g_flusher;
    if (!make)
        return nullptr;
    g_flusher = new Flusher(::getpid());
    return g_flusher;
}

void RunFlusher(Flusher* f)
{
    std::unique_lock<std::mutex> held(f->lock);
    for (;;) {
        f->wake.wait(held, [f] { return !f->jobs.empty(); });
        const FlushJob job = f->jobs.front();
        const std::function<int(int)> call = g_flushCall;
        held.unlock();
        int fd = job.fd;
        if (!job.folder.isEmpty())
            fd = ::open(QFile::encodeName(job.folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int rc = -1;
        int error = job.folder.isEmpty() ? job.error : errno;
        if (fd >= 0) {
            rc = call ? call(fd) : ::fsync(fd);
            error = errno;
            ::close(fd);
        }
        held.lock();
        f->jobs.pop_front();
        ++f->finished;
        if (rc != 0 && f->failure.isEmpty())
            f->failure = QStringLiteral("'%1' could not be flushed to the disk: %2")
                             .arg(QDir::toNativeSeparators(job.name), QString::fromLocal8Bit(std::strerror(error)));
        f->ran.notify_all();
    }
}

void Queue(FlushJob job)
{
    Flusher* f = TheFlusher(true);
    std::lock_guard<std::mutex> held(f->lock);
    if (!f->started) {
        // Never joined: the process may end while it waits for work, and whoever needs the
        // flushes done waits in settle() first.
        std::thread(RunFlusher, f).detach();
        f->started = true;
    }
    f->jobs.push_back(std::move(job));
    ++f->asked;
    f->wake.notify_one();
}

} // namespace

void fileLater(QFileDevice* device)
{
    if (!device || !device->isOpen() || !pending(device))
        return;
    FlushJob job;
    job.name = device->fileName();
    const int fd = device->flush() ? device->handle() : -1;
    job.fd = fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    // No handle to give the flusher: the failure shows in the order it was asked for.
    if (job.fd < 0)
        job.error = errno != 0 ? errno : EIO;
    Queue(std::move(job));
}

void folderLater(const QString& path)
{
    FlushJob job;
    job.folder = path.isEmpty() ? QStringLiteral(".") : path;
    job.name = job.folder;
    Queue(std::move(job));
}

bool settle(QString* failure)
{
    Flusher* f = TheFlusher(false);
    if (!f)
        return true;
    std::unique_lock<std::mutex> held(f->lock);
    const uint64_t target = f->asked;
    ++f->settling;
    f->ran.wait(held, [f, target] { return f->finished >= target; });
    --f->settling;
    const QString failed = f->failure;
    f->failure.clear();
    if (failure)
        *failure = failed;
    return failed.isEmpty();
}

void setFlushCall(std::function<int(int fd)> call)
{
    Flusher* f = TheFlusher(true);
    std::lock_guard<std::mutex> held(f->lock);
    g_flushCall = std::move(call);
}

int settling()
{
    Flusher* f = TheFlusher(false);
    if (!f)
        return 0;
    std::lock_guard<std::mutex> held(f->lock);
    return f->settling;
}

} // namespace DiskSync
