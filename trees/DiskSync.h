#pragma once
// Pushing written bytes through to the disk: an experimenter's recording must survive a power
// cut, not only a crash of the program, once the bundle says it is stored.
#include <QFile>
#include <QString>

class QFileDevice;

namespace DiskSync {

// A file that knows whether bytes went to it since it was opened or last pushed to the disk,
// so that pushing a file nobody wrote to costs nothing (a flush of a clean file still waits for
// the disk's own cache). Open it only on a file whose contents are already on the disk.
class TrackedFile : public QFile {
public:
    using QFile::QFile;
    bool written() const { return m_written || bytesToWrite() > 0; }
    void markPushed() { m_written = false; }
    // For bytes that went to the file's handle past the device (writeAt).
    void markWritten() { m_written = true; }

protected:
    qint64 writeData(const char* data, qint64 len) override
    {
        m_written = true;
        return QFile::writeData(data, len);
    }

private:
    bool m_written = false;
};

// Flushes the device's buffer and the system's cache of the file. True for a null or closed
// device (nothing to push) and for a tracked file nobody wrote to since its last push.
bool file(QFileDevice* device);
// True unless the device is a tracked file with nothing written since its last push.
bool pending(const QFileDevice* device);
// Makes renames and new entries in the folder durable.
bool folder(const QString& path);

// Writes or reads `size` bytes at absolute position `pos` of an open file in one positioned
// call on its handle, leaving the device's position alone; a tracked file counts the write.
// Bytes still in the device's write buffer go out first; a device with a read buffer must
// not hold the range (open such files unbuffered). False unless every byte moved.
bool writeAt(QFileDevice* device, qint64 pos, const char* data, qint64 size);
bool readAt(QFileDevice* device, qint64 pos, char* data, qint64 size);

} // namespace DiskSync
