#include "base/ReplacingFile.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>

ReplacingFile::ReplacingFile() = default;

ReplacingFile::~ReplacingFile() { discard(); }

bool ReplacingFile::open(const QString& path)
{
    discard();
    m_error.clear();
    // A link is followed, so that the link stays and its target gets the new contents.
    QFileInfo info(path);
    const QString target = info.isSymLink() ? info.symLinkTarget() : path;
    info.setFile(target);
    if (info.exists() && !info.isFile()) {
        // A device or a pipe is written where it is: renaming over it would put a plain file in
        // its place.
        auto direct = std::make_unique<QFile>(target);
        if (!direct->open(QIODevice::WriteOnly)) {
            m_error = direct->errorString();
            return false;
        }
        m_file = std::move(direct);
        return true;
    }
    auto save = std::make_unique<QSaveFile>(target);
    if (!save->open(QIODevice::WriteOnly)) {
        m_error = save->errorString();
        return false;
    }
    m_file = std::move(save);
    return true;
}

bool ReplacingFile::isOpen() const { return m_file && m_file->isOpen(); }

qint64 ReplacingFile::write(const char* data, qint64 size)
{
    if (!isOpen())
        return -1;
    const qint64 n = m_file->write(data, size);
    if (n != size) {
        m_error = m_file->errorString();
        m_failed = true;
    }
    return n;
}

bool ReplacingFile::seek(qint64 position)
{
    if (!isOpen() || !m_file->seek(position)) {
        if (m_file)
            m_error = m_file->errorString();
        return false;
    }
    return true;
}

bool ReplacingFile::resize(qint64 size)
{
    if (!isOpen() || !m_file->resize(size)) {
        if (m_file)
            m_error = m_file->errorString();
        return false;
    }
    return true;
}

bool ReplacingFile::commit()
{
    if (!isOpen())
        return false;
    // The save file's own commit does not look at the flush of its buffered bytes: on a full
    // disk it would put a short or empty file in the target's place and say it did. Every byte
    // must be on the file before the rename.
    bool ok = !m_failed && m_file->flush() && m_file->error() == QFileDevice::NoError;
    if (!ok && m_error.isEmpty())
        m_error = m_file->errorString();
    if (auto* save = qobject_cast<QSaveFile*>(m_file.get())) {
        if (ok) {
            ok = save->commit();
        } else {
            save->cancelWriting();
            save->commit();   // cancelled: removes the written copy, the target stays
        }
    } else {
        m_file->close();
        ok = ok && m_file->error() == QFileDevice::NoError;
    }
    if (!ok && m_error.isEmpty())
        m_error = m_file->errorString();
    m_file.reset();
    m_failed = false;
    return ok;
}

// A save file destroyed before its commit removes its temporary copy.
void ReplacingFile::discard()
{
    m_file.reset();
    m_failed = false;
}

QString ReplacingFile::errorString() const { return m_error; }

bool WriteWholeFile(const QString& path, std::initializer_list<QByteArray> parts, QString* error)
{
    ReplacingFile file;
    bool ok = file.open(path);
    for (const QByteArray& p : parts)
        ok = ok && file.write(p);
    ok = ok && file.commit();
    if (!ok && error)
        *error = file.errorString();
    return ok;
}
