#include "app/FileSelect.h"

#include "app/IOFiles.h"

#include <QFileDialog>
#include <QMutex>
#include <QPointer>
#include <QRegularExpression>
#include <QThread>

#include <cstring>
#include <mutex>

namespace {
QPointer<FileSelect> gSelect;
QMutex gResultLock;
QString gResult;
std::mutex gCaller;  // callers on other threads take turns
QString gHandoverResult;

// The one extension of a filter such as "*.mat" or "MAT file (*.mat)"; empty for any other.
QString FilterSuffix(const QString& filter)
{
    static const QRegularExpression one(QStringLiteral(R"(^(?:[^(]*\()?\*\.(\w+)\)?$)"));
    const QRegularExpressionMatch m = one.match(filter.trimmed());
    return m.hasMatch() ? m.captured(1) : QString();
}

// A name typed without an extension gets the filter's, so that a file saved as "cell3" in a
// MAT dialog is written as "cell3.mat" (and asked about as that name when it exists).
QString SaveName(const QString& caption, const QString& start, const QString& filter)
{
    QFileDialog dialog(nullptr, caption, start, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(FilterSuffix(filter));
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}

void SetResult(const QString& r)
{
    QMutexLocker g(&gResultLock);
    gResult = r;
}
}  // namespace

FileSelect::FileSelect()
{
    // Queued arguments are copies: the chosen path comes back through the hand-over result.
    connect(this, &FileSelect::sigSelect, this,
            [this](QString& path, const QString& filter, quint16 flags, const QString& caption) {
                QString p = path;
                gHandoverResult = select(p, filter, flags, caption) ? p : QString();
            },
            Qt::BlockingQueuedConnection);
}

FileSelect::~FileSelect() = default;

void FileSelect::Create()
{
    if (!gSelect)
        gSelect = new FileSelect();
}

void FileSelect::Destroy() { delete gSelect.data(); }
FileSelect* FileSelect::Instance() { return gSelect.data(); }

QString FileSelect::result()
{
    QMutexLocker g(&gResultLock);
    return gResult;
}

bool FileSelect::select(QString& path, const QString& filter, quint16 flags, const QString& caption)
{
    SetResult(QString());
    if (QThread::currentThread() != thread()) {
        std::lock_guard<std::mutex> g(gCaller);
        emit sigSelect(path, filter, flags, caption);
        if (gHandoverResult.isEmpty())
            return false;
        path = gHandoverResult;
        return true;
    }
    const QString start = path.isEmpty() ? IOFiles::currentDir() : path;
    QString chosen;
    if (flags & OpenFile)
        chosen = QFileDialog::getOpenFileName(nullptr, caption, start, filter);
    else if (flags & SaveFile)
        chosen = SaveName(caption, start, filter);
    else if (flags & Folder)
        chosen = QFileDialog::getExistingDirectory(nullptr, caption, start,
                                                   QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    SetResult(chosen);
    if (chosen.isEmpty())
        return false;
    path = chosen;
    if (flags & SetWorkingDir) {
        QString dir;
        IOFiles::splitDirectory(chosen, dir);
        IOFiles::setWorkingDir(dir);
    }
    return true;
}

bool FileSelect::selectFile(QString& path, const QString& filter, quint16 flags, const QString& caption)
{
    FileSelect* s = gSelect.data();
    return s ? s->select(path, filter, flags, caption) : false;
}

bool FileSelect::SelectFile(char* buffer, int bound, const char* filter, int, quint16 flags, const char* caption)
{
    FileSelect* s = gSelect.data();
    if (!s || !buffer || bound <= 0)
        return false;
    QString path = QString::fromLatin1(buffer);
    if (!s->select(path, filter ? QString::fromLatin1(filter) : QString(), flags & 0x000F,
                   caption ? QString::fromLatin1(caption) : QString()))
        return false;
    const QByteArray out = path.toLatin1();
    const int n = std::min(bound - 1, out.size());
    std::memcpy(buffer, out.constData(), static_cast<size_t>(n));
    buffer[n] = 0;
    return true;
}
