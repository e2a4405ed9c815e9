#include "trees/DiskSync.h"

#include <QFile>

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

} // namespace DiskSync
