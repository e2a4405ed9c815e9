#include "trees/DiskSync.h"

#include <QFile>

#include <cerrno>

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

} // namespace DiskSync
