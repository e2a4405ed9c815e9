/*
 * Walks from the root to the link folder, one path component at a time, and returns a descriptor
 * of the last folder if every folder on the way passes. Each pass examines the folder already open
 * and then opens the next one relative to it, so a name exchanged in between cannot put another
 * folder in place of the examined one. A refusal leaves the loop with its reason in `why`, and the
 * descriptor is closed below.
 */
#include "batch/LinkFolder.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QStringList>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Batch {

namespace {

QString Quoted(const QString& path) { return QLatin1Char('\'') + path + QLatin1Char('\''); }

}  // namespace

int OpenLinkFolder(const QString& path, QString& why)
{
    if (path.trimmed().isEmpty()) {
        why = QStringLiteral("no link folder is named");
        return -1;
    }
    // Dots are resolved in the text before the walk: "/home/a/../b" is walked as "home", then "b".
    const QString folder = QDir::cleanPath(QDir(path).absolutePath());
    const QStringList parts = folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const uid_t me = ::geteuid();
    int fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QString walked = QStringLiteral("/");
    // There is one pass more than there are parts, and it examines the link folder itself:
    // "/home/me/link" has three parts and takes four passes. For "/" the only pass is the last.
    for (int i = 0; fd >= 0 && i <= parts.size(); ++i) {
        const bool last = i == parts.size();
        struct stat st;
        if (::fstat(fd, &st) != 0) {
            why = QStringLiteral("the link folder %1 cannot be examined: %2")
                      .arg(Quoted(folder), QString::fromLocal8Bit(std::strerror(errno)));
            break;
        }
        if (last) {
            if (st.st_uid != me) {
                why = QStringLiteral("the link folder %1 belongs to another user").arg(Quoted(folder));
                break;
            }
            // Sticky or not: whoever may create files here can write the partner's file.
            if (st.st_mode & (S_IWGRP | S_IWOTH)) {
                why = QStringLiteral("other users can write the link folder %1").arg(Quoted(folder));
                break;
            }
            return fd;
        }
        // The owner of a folder can rename what it holds, so besides the user only root may own
        // one.
        if (st.st_uid != me && st.st_uid != 0) {
            why = QStringLiteral("%1, which holds the link folder %2, belongs to another user")
                      .arg(Quoted(walked), Quoted(folder));
            break;
        }
        // A folder others can write lets them rename what is inside; the sticky bit keeps a
        // name to its owner.
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX)) {
            why = QStringLiteral("other users can write %1, which holds the link folder %2")
                      .arg(Quoted(walked), Quoted(folder));
            break;
        }
        const QByteArray name = QFile::encodeName(parts.at(i));
        const int next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Saved at once, because the calls below may overwrite errno.
        const int error = errno;
        const QString child = QDir(walked).filePath(parts.at(i));
        if (next < 0) {
            struct stat ls;
            // The open has failed already; this merely chooses the reason. The link test comes
            // first because a symbolic link can also fail with ENOTDIR, which would read as a
            // missing folder.
            if (::fstatat(fd, name.constData(), &ls, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(ls.st_mode))
                why = QStringLiteral("the link folder %1 is reached through the symbolic link %2")
                          .arg(Quoted(folder), Quoted(child));
            else if (error == ENOENT || error == ENOTDIR)
                why = QStringLiteral("the link folder %1 does not exist").arg(Quoted(folder));
            else
                why = QStringLiteral("the link folder %1 cannot be opened: %2")
                          .arg(Quoted(folder), QString::fromLocal8Bit(std::strerror(error)));
            break;
        }
        ::close(fd);
        // The parent is closed once its child is open, so the walk holds two descriptors at most.
        fd = next;
        walked = child;
    }
    if (fd >= 0)
        ::close(fd);
    else if (why.isEmpty())
        why = QStringLiteral("the link folder %1 cannot be opened").arg(Quoted(folder));
    return -1;
}

}  // namespace Batch
