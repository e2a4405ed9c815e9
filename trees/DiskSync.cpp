#include "trees/DiskSync.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace DiskSync {

bool file(QFileDevice* device)
{
    if (!device || !device->isOpen())
        return true;
    if (!device->flush())
        return false;
    const int fd = device->handle();
    return fd < 0 || ::fsync(fd) == 0;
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
