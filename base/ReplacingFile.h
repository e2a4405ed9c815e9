#pragma once
// A file that is replaced whole or not at all. Its bytes go to a temporary file in the target's
// folder, which takes the target's name only when commit() finds every write done: a program
// killed while writing, or a write that failed, leaves the earlier file as it was. Used by every
// writer that may write over a file the user already has (the exports, the binary waves). A
// link is followed; a device or a pipe is written in place, as it cannot be replaced.
#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <initializer_list>
#include <memory>

class QFileDevice;

class ReplacingFile {
public:
    ReplacingFile();
    ~ReplacingFile();   // a file still open is discarded
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Starts a new file for `path`; a file still open is discarded first.
    bool open(const QString& path);
    bool isOpen() const;
    qint64 write(const char* data, qint64 size);
    bool write(const QByteArray& data) { return write(data.constData(), data.size()) == data.size(); }
    bool seek(qint64 position);
    bool resize(qint64 size);
    // Renames the written file over the target. False when a write failed or the rename did not
    // happen: the target then keeps its earlier contents (or stays absent).
    bool commit();
    // Throws the written bytes away; the target is untouched.
    void discard();
    QString errorString() const;

private:
    std::unique_ptr<QFileDevice> m_file;   // a save file, or the device written in place
    QString m_error;
    bool m_failed = false;                 // a write in place failed
};

// Writes `parts` one after the other as the whole new contents of `path`, replacing the file
// only once all of them are written.
bool WriteWholeFile(const QString& path, std::initializer_list<QByteArray> parts, QString* error = nullptr);
