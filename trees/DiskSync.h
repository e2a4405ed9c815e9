#pragma once
// Pushing written bytes through to the disk: an experimenter's recording must survive a power
// cut, not only a crash of the program, once the bundle says it is stored.
#include <QFile>
#include <QString>

#include <functional>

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

// ---- the flusher ----
// A flush waits for the disk's writeback: under load 10 to 80 ms each, and a series' start or
// its first sweep asks for several. On the core thread that wait is dead time between sweeps,
// so the flushes asked for while a series runs go to one background thread that runs them in
// the order they were asked for. Only the flush moves: every write and rename stays on the
// caller's thread in its order, which is all a killed program needs (the system's cache
// survives it, and every stored sweep is found after a kill as before).
// What changes for a power cut while a series runs: bytes written after a queued flush may
// reach the disk before the ones that flush pushes, so the series' record and its first
// sweeps may be on the disk before the amplifier states, solutions, methods and markers
// written for it at its start (before, those were on the disk first). A whole file replaced
// by rename still flushes before the rename on the caller's thread: a cut between them could
// leave an empty file in place of the old one, and a rename left to the flusher would let a
// killed program leave the series pointing at states its file never got.
// Whoever says that data is stored (a series' end, a save, closing the file, quitting) first
// waits for the flusher with settle(), so that what is said to be stored is on the disk as
// before, and a flush that failed there (a full disk, an i/o error) comes back from settle()
// as the failure of that save: it reaches the user as any write failure does, never lost on
// the other thread.

// Queues the flush of the device's file behind the ones asked for before; the device's own
// buffer goes out now. Nothing is queued where file() would have nothing to do. The file may
// be closed meanwhile: the flusher holds a handle of its own.
void fileLater(QFileDevice* device);
// Queues making the folder's entries durable.
void folderLater(const QString& path);
// Waits until every flush queued so far has run. False when one of them failed since the last
// settle(); `failure` then says which file and why.
bool settle(QString* failure = nullptr);

// For tests: each flush the flusher runs goes through `call` (given the handle; answers as
// fsync does, setting errno); an empty function restores fsync. settling() counts the threads
// waiting in settle() now.
void setFlushCall(std::function<int(int fd)> call);
int settling();

} // namespace DiskSync
