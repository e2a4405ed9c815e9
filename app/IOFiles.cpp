#include "app/IOFiles.h"

#include "app/Blowfish.h"
#include "base/LegacyText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QMutex>
#include <QPointer>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTextStream>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>

namespace {

// The core and the GUI thread both use the layer; each reads the error of its own call.
thread_local int32_t tLastError = -1;

std::atomic<bool> gLegacy{false};
QPointer<IOFiles> gService;
char gSeparatorText[2] = {0, 0};
const QChar kSep = QLatin1Char('/');
const char kLineEnd[2] = {'\r', '\n'};

QMutex gTextLock;  // guards the folder texts and the error texts
QString gAppDir;
QString gCurrentDir;
QMap<int, QString> gErrorTexts;

// Enciphered records share one staging buffer; one enciphered pass runs at a time.
constexpr qint64 kStagingSize = 20480;
constexpr qint64 kPassMax = 20464;
std::mutex gStagingLock;
std::unique_ptr<unsigned char[]> gStaging;

void SetError(int32_t e) { tLastError = e; }

int32_t MapDevice(int code)
{
    if (!gLegacy)
        return code;
    switch (code) {
    case 1:
    case 5: return IOError::NotOpen;
    case 4:
    case 8: return IOError::BadCall;
    case 10: return IOError::TargetExists;
    case 11: return IOError::BadSeek;
    default: return code;
    }
}

// A failure never reports 0: a device that names no error of its own gives -1.
void SetDeviceError(const QFile* f)
{
    const int code = static_cast<int>(f->error());
    SetError(code == 0 ? IOError::BadCall : MapDevice(code));
}

// The checks every record operation starts with.
bool CheckRecord(const IOFile* rec)
{
    SetError(IOError::Ok);
    if (!rec || !rec->file) {
        SetError(IOError::BadCall);
        return false;
    }
    if (!rec->opened) {
        SetError(MapDevice(IOError::DevOpen));
        return false;
    }
    return true;
}

bool CheckIO(const IOFile* rec, qint64 n, const void* buf)
{
    if (!CheckRecord(rec))
        return false;
    if (n <= 0 || !buf) {
        SetError(IOError::BadCall);
        return false;
    }
    return true;
}

QIODevice::OpenMode DeviceMode(quint16 mode)
{
    QIODevice::OpenMode m = QIODevice::NotOpen;
    if (mode & IOMode::Read)
        m |= QIODevice::ReadOnly;
    if (mode & (IOMode::Write | IOMode::WriteAlt))
        m |= QIODevice::WriteOnly;
    if (mode & IOMode::Truncate)
        m |= QIODevice::Truncate;
    if (mode & IOMode::Unbuffered)
        m |= QIODevice::Unbuffered;
    return m;
}

QString FromLatin1(const char* s) { return s ? QString::fromLatin1(s) : QString(); }

// Bounded copy: at most bound - 1 characters and a NUL.
void CopyOut(char* out, int bound, const QByteArray& text)
{
    if (!out || bound <= 0)
        return;
    const int n = std::min(bound - 1, text.size());
    if (n > 0)
        std::memmove(out, text.constData(), static_cast<size_t>(n));
    out[n] = 0;
}

void CopyOut(char* out, int bound, const QString& text) { CopyOut(out, bound, text.toLatin1()); }

unsigned char* Staging()
{
    if (!gStaging)
        gStaging.reset(new (std::nothrow) unsigned char[kStagingSize]);
    return gStaging.get();
}

void LoadErrorTexts()
{
    QMap<int, QString> texts;
    QFile f(QStringLiteral("IOFiles.txt"));
    if (!f.exists())
        f.setFileName(QStringLiteral(":/IOFiles.txt"));
    if (!f.exists() || !f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        SetError(MapDevice(IOError::DevResource));
    } else {
        QTextStream in(&f);
        while (!in.atEnd()) {
            const QString line = in.readLine().simplified();
            if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
                continue;
            const QStringList fields = line.split(QLatin1Char(' '));
            if (fields.size() < 2)
                continue;
            bool ok = false;
            const int code = fields.at(1).toInt(&ok, 10);
            if (!ok)
                continue;
            texts.insert(code, fields.mid(2).join(QLatin1Char(' ')).simplified());
        }
    }
    QMutexLocker g(&gTextLock);
    gErrorTexts = texts;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Service object

IOFiles::IOFiles() = default;

IOFiles::~IOFiles()
{
    std::lock_guard<std::mutex> g(gStagingLock);
    gStaging.reset();
}

void IOFiles::Create()
{
    if (gService)
        return;
    IOFiles* s = new IOFiles();
    {
        QMutexLocker g(&gTextLock);
        gAppDir = QCoreApplication::applicationDirPath() + kSep;
    }
    SetError(-1);
    LoadErrorTexts();
    gService = s;
}

void IOFiles::Destroy()
{
    delete gService.data();
}

IOFiles* IOFiles::Instance() { return gService.data(); }

void IOFiles::setLegacyMode(bool on) { gLegacy = on; }
bool IOFiles::legacyMode() { return gLegacy; }
int32_t IOFiles::LastError() { return tLastError; }

void IOFiles::InitModule()
{
    gLegacy = true;
    gSeparatorText[0] = '/';
    gSeparatorText[1] = 0;
}

const char* IOFiles::SeparatorText() { return gSeparatorText; }

// ---------------------------------------------------------------------------------------------
// Opening and closing

bool IOFiles::open(const QString& name, quint16 mode, IOFile* rec)
{
    return openWithContext(name, nullptr, mode, rec);
}

bool IOFiles::openWithContext(const QString& name, const Blowfish::Context* ctx, quint16 mode,
                              IOFile* rec)
{
    SetError(IOError::Ok);
    if (!rec) {
        SetError(IOError::BadCall);
        return false;
    }
    // A record needs no preparation; an earlier file object is replaced.
    delete rec->file;
    rec->file = nullptr;
    rec->context = ctx;
    rec->mode = mode;
    rec->opened = false;
    if (name.isEmpty()) {
        SetError(IOError::EmptyName);
        return false;
    }
    const bool anyAccess = (mode & (IOMode::Read | IOMode::Write)) != 0;
    const bool badTruncate = (mode & IOMode::Truncate) && !(mode & IOMode::Write);
    if (!anyAccess || badTruncate) {
        SetError(IOError::BadCall);
        return false;
    }
    if (ctx)
        rec->mode |= IOMode::Write;
    rec->file = new QFile(absolutePath(name));
    rec->opened = rec->file->open(DeviceMode(rec->mode));
    if (rec->opened)
        SetError(IOError::Ok);
    else
        SetDeviceError(rec->file);
    return rec->opened;
}

bool IOFile::close(IOFile* rec)
{
    const int32_t before = tLastError;
    if (!CheckRecord(rec))
        return false;
    rec->file->close();
    delete rec->file;
    rec->file = nullptr;
    rec->opened = false;
    SetError(before);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Byte and line I/O

qint64 IOFile::read(IOFile* rec, qint64 n, char* buf)
{
    if (!CheckIO(rec, n, buf))
        return -1;
    if (rec->context)
        return readEnciphered(rec, n, buf);
    const qint64 r = rec->file->read(buf, n);
    if (r < 0) {
        SetDeviceError(rec->file);
        return -1;
    }
    return r;
}

qint64 IOFile::write(IOFile* rec, qint64 n, const char* buf)
{
    if (!CheckIO(rec, n, buf))
        return -1;
    if (rec->context)
        return writeEnciphered(rec, n, buf);
    const qint64 r = rec->file->write(buf, n);
    if (r < 0) {
        SetDeviceError(rec->file);
        return -1;
    }
    return r;
}

qint64 IOFile::peek(IOFile* rec, qint64 n, char* buf)
{
    if (!CheckIO(rec, n, buf))
        return -1;
    if (rec->context)
        return -1;  // stored blocks are not plain bytes; error stays 0
    const qint64 r = rec->file->peek(buf, n);
    if (r < 0) {
        SetDeviceError(rec->file);
        return -1;
    }
    return r;
}

qint64 IOFile::readLine(IOFile* rec, qint64 n, char* buf)
{
    if (!CheckIO(rec, n, buf))
        return -1;
    qint64 r = 0;
    if (rec->context) {
        const qint64 start = rec->file->pos();
        r = n > 1 ? readEnciphered(rec, n - 1, buf) : 0;
        if (r < 0) {
            buf[0] = 0;
            return -1;  // -38 at the end, or the read's error
        }
        const char* lf = static_cast<const char*>(std::memchr(buf, '\n', static_cast<size_t>(r)));
        const qint64 taken = lf ? (lf - buf) + 1 : r;
        if (!rec->file->seek(start + taken)) {
            SetDeviceError(rec->file);
            buf[0] = 0;
            return -1;
        }
        r = taken;
    } else {
        const bool atEnd = rec->file->atEnd();
        r = rec->file->readLine(buf, n);
        if (r <= 0 && (atEnd || rec->file->atEnd())) {
            SetError(IOError::EndOfFile);
            buf[0] = 0;
            return -1;
        }
        if (r < 0) {
            SetDeviceError(rec->file);
            buf[0] = 0;
            return -1;
        }
    }
    qint64 len = 0;
    for (qint64 i = 0; i < r; ++i) {
        if (buf[i] != '\r' && buf[i] != '\n')
            buf[len++] = buf[i];
    }
    buf[len] = 0;
    return len + 1;
}

// ---------------------------------------------------------------------------------------------
// Position and size

qint64 IOFile::pos(IOFile* rec)
{
    if (!CheckRecord(rec))
        return -1;
    return rec->file->pos();
}

qint64 IOFile::size(IOFile* rec)
{
    if (!CheckRecord(rec))
        return -1;
    return rec->file->size();
}

bool IOFile::seek(IOFile* rec, qint64 offset, int origin)
{
    if (!CheckRecord(rec))
        return false;
    const qint64 size = rec->file->size();
    qint64 target = 0;
    switch (origin) {
    case 0: target = offset; break;
    case 1: target = size + offset; break;
    case 2: target = rec->file->pos() + offset; break;
    default: SetError(IOError::BadSeek); return false;
    }
    if (target < 0 || target > size) {
        target = target < 0 ? 0 : size;
        SetError(MapDevice(IOError::DevPosition));
    }
    const bool ok = rec->file->seek(target);
    if (!ok)
        SetDeviceError(rec->file);
    return ok;
}

bool IOFile::resize(IOFile* rec, qint64 newSize)
{
    if (!CheckRecord(rec))
        return false;
    if (newSize < 0) {
        SetError(IOError::BadCall);
        return false;
    }
    const bool ok = rec->file->resize(newSize);
    if (!ok)
        SetDeviceError(rec->file);
    return ok;
}

bool IOFile::flush(IOFile* rec)
{
    if (!CheckRecord(rec))
        return false;
    const bool ok = rec->file->flush();
    if (!ok)
        SetDeviceError(rec->file);
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Copy and delete

bool IOFile::copyTo(IOFile* rec, const QString& newName)
{
    SetError(IOError::Ok);
    if (!rec || !rec->file) {
        SetError(IOError::BadCall);
        return false;
    }
    if (newName.isEmpty()) {
        SetError(IOError::EmptyName);
        return false;
    }
    const QString target = IOFiles::absolutePath(newName);
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
        SetError(MapDevice(IOError::DevRename));
        return false;
    }
    const bool wasOpen = rec->opened && rec->file->isOpen();
    const qint64 position = wasOpen ? rec->file->pos() : 0;
    // The copy closes the file; buffered bytes must reach it first.
    if (wasOpen)
        rec->file->flush();
    const bool copied = rec->file->copy(target);
    if (!copied)
        SetDeviceError(rec->file);
    if (wasOpen) {
        // Re-open without truncation, so the record's own file keeps its contents, and
        // at the position it had, so the owner's next write lands where it expects.
        QIODevice::OpenMode m = DeviceMode(rec->mode) & ~QIODevice::Truncate;
        if (m & QIODevice::WriteOnly)
            m |= QIODevice::ReadOnly;
        rec->opened = rec->file->isOpen() || rec->file->open(m);
        if (rec->opened)
            rec->file->seek(position);
        else if (copied)
            SetDeviceError(rec->file);
    }
    return copied;
}

bool IOFile::remove(IOFile* rec)
{
    SetError(IOError::Ok);
    if (!rec || !rec->file) {
        SetError(IOError::BadCall);
        return false;
    }
    const bool ok = rec->file->remove();
    if (!ok)
        SetDeviceError(rec->file);
    rec->opened = rec->file->isOpen();
    return ok;
}

bool IOFiles::remove(const QString& name)
{
    SetError(IOError::Ok);
    if (name.isEmpty()) {
        SetError(IOError::EmptyName);
        return false;
    }
    QFile f(absolutePath(name));
    const bool ok = f.remove();
    if (!ok)
        SetDeviceError(&f);
    return ok;
}

bool IOFiles::exists(const QString& name)
{
    SetError(IOError::Ok);
    if (name.isEmpty())
        return false;
    const QFileInfo fi(absolutePath(name));
    if (fi.isSymLink())
        return QFileInfo::exists(fi.symLinkTarget());
    return fi.exists();
}

// ---------------------------------------------------------------------------------------------
// Path helpers (they work on the text as given)

QString IOFiles::absolutePath(const QString& name)
{
    if (name.isEmpty())
        return currentDir();
    if (QDir::isAbsolutePath(name))
        return name;
    return QDir::cleanPath(QDir::current().absoluteFilePath(name));
}

int IOFiles::splitFileName(const QString& name, QString& out)
{
    SetError(IOError::Ok);
    if (name.isEmpty()) {
        out.clear();
        SetError(IOError::EmptyName);
        return -1;
    }
    const int i = name.lastIndexOf(kSep);
    out = name.mid(i + 1);
    return i;
}

int IOFiles::splitDirectory(const QString& name, QString& out)
{
    SetError(IOError::Ok);
    if (name.isEmpty()) {
        out.clear();
        SetError(IOError::EmptyName);
        return -1;
    }
    const int i = name.lastIndexOf(kSep);
    if (i < 0) {
        out.clear();
        return 0;
    }
    if (i == 0) {
        out = name;
        return 0;
    }
    out = name.left(i + 1);
    return i + 1;
}

int IOFiles::cutExtension(QString& name)
{
    SetError(IOError::Ok);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return -1;
    if (name.lastIndexOf(kSep) > dot)
        return -1;
    if (dot == 0)
        return 0;
    name.truncate(dot);
    return dot;
}

QString IOFiles::changeExtension(const QString& name, const QString& extension)
{
    QString copy = name;
    cutExtension(copy);
    return copy + extension;
}

// ---------------------------------------------------------------------------------------------
// Folders and volumes

bool IOFiles::setWorkingDir(const QString& folder)
{
    SetError(IOError::Ok);
    QString name = folder;
    const bool wasEmpty = name.isEmpty();
    if (wasEmpty)
        name = currentDir();
    const bool ok = QDir::setCurrent(absolutePath(name));
    currentDir();
    SetError(wasEmpty ? IOError::Folder : IOError::Ok);
    return ok;
}

QString IOFiles::currentDir()
{
    SetError(IOError::Ok);
    QString text = QDir::currentPath();
    if (!text.endsWith(kSep))
        text += kSep;
    QMutexLocker g(&gTextLock);
    gCurrentDir = text;
    return text;
}

QString IOFiles::appDir()
{
    SetError(IOError::Ok);
    QMutexLocker g(&gTextLock);
    if (gAppDir.isEmpty())
        return QCoreApplication::applicationDirPath() + kSep;
    return gAppDir;
}

QString IOFiles::tempDir()
{
    SetError(IOError::Ok);
    return QDir::tempPath();
}

QString IOFiles::documentsDir()
{
    SetError(IOError::Ok);
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

double IOFiles::freeSpace(const QString& name)
{
    const QString abs = absolutePath(name);
    const QFileInfo fi(abs);
    const QString folder = fi.isDir() ? abs : fi.absolutePath();
    const QStorageInfo volume(folder);
    if (!volume.isValid() || !volume.isReady())
        return 0.0;
    const qint64 free = volume.bytesAvailable();
    return free > 0 ? static_cast<double>(free) : 0.0;
}

double IOFiles::freeSpaceGiB(const QString& name) { return freeSpace(name) / 1073741824.0; }
double IOFiles::freeSpaceMiB(const QString& name) { return freeSpace(name) / 1048576.0; }

// ---------------------------------------------------------------------------------------------
// Error texts

QString IOFiles::errorText(int code)
{
    const int key = static_cast<int16_t>(static_cast<uint16_t>(code & 0xFFFF));
    QMutexLocker g(&gTextLock);
    if (gErrorTexts.isEmpty())
        return QString();
    return gErrorTexts.value(key, QStringLiteral("unknown error"));
}

// ---------------------------------------------------------------------------------------------
// Enciphered blocks

bool IOFiles::encipherBlocks(const Blowfish::Context* ctx, char* buf, qint64 n)
{
    if (!ctx || !buf || n < 0)
        return false;
    Blowfish::EncipherBlocks(*ctx, reinterpret_cast<unsigned char*>(buf), static_cast<size_t>(n));
    return true;
}

bool IOFiles::decipherBlocks(const Blowfish::Context* ctx, char* buf, qint64 n)
{
    if (!ctx || !buf || n < 0)
        return false;
    Blowfish::DecipherBlocks(*ctx, reinterpret_cast<unsigned char*>(buf), static_cast<size_t>(n));
    return true;
}

qint64 IOFile::readEnciphered(IOFile* rec, qint64 n, char* buf)
{
    if (!CheckIO(rec, n, buf) || !rec->context) {
        if (rec && rec->file && rec->opened && !rec->context)
            SetError(IOError::BadCall);
        return -1;
    }
    std::lock_guard<std::mutex> g(gStagingLock);
    unsigned char* staging = Staging();
    if (!staging) {
        SetError(IOError::BadCall);
        return -1;
    }
    QFile* f = rec->file;
    const qint64 s = f->size();
    qint64 p = f->pos();
    if (p >= s) {
        SetError(IOError::EndOfFile);
        return -1;
    }
    if (p + n > s)
        n = s - p;
    qint64 done = 0;
    while (done < n) {
        const qint64 g8 = std::min(n - done, kPassMax);
        const qint64 k = p % 8;
        if (!f->seek(p - k)) {
            SetDeviceError(f);
            return -1;
        }
        qint64 h = g8 + k;
        if (p + g8 < s)
            h = (h + 7) / 8 * 8;
        const qint64 got = f->read(reinterpret_cast<char*>(staging), h);
        if (got <= 0) {
            if (got < 0)
                SetDeviceError(f);
            else
                SetError(IOError::BadCall);
            return -1;
        }
        Blowfish::DecipherBlocks(*rec->context, staging, static_cast<size_t>(got));
        const qint64 copy = std::min(g8, got - k);
        if (copy <= 0) {
            SetError(IOError::BadCall);
            return -1;
        }
        std::memcpy(buf + done, staging + k, static_cast<size_t>(copy));
        done += copy;
        p += copy;
        if (!f->seek(p)) {
            SetDeviceError(f);
            return -1;
        }
        if (copy < g8)
            break;  // the file ended early
    }
    return done;
}

qint64 IOFile::writeEnciphered(IOFile* rec, qint64 n, const char* buf)
{
    if (!CheckIO(rec, n, buf) || !rec->context) {
        if (rec && rec->file && rec->opened && !rec->context)
            SetError(IOError::BadCall);
        return -1;
    }
    std::lock_guard<std::mutex> g(gStagingLock);
    unsigned char* staging = Staging();
    if (!staging) {
        SetError(IOError::BadCall);
        return -1;
    }
    QFile* f = rec->file;
    const Blowfish::Context& ctx = *rec->context;
    qint64 total = 0;
    while (total < n) {
        const qint64 s = f->size();
        const qint64 p = f->pos();
        const qint64 len = std::min(n - total, kPassMax);
        const qint64 k = p % 8;
        const qint64 e = p + len;
        if (k > 0) {
            if (!f->seek(p - k)) {
                SetDeviceError(f);
                return -1;
            }
            // A final short block is stored plain; a complete one must be deciphered.
            const qint64 want = (p == s) ? k : 8;
            const qint64 got = f->read(reinterpret_cast<char*>(staging), want);
            if (got < k) {
                SetDeviceError(f);
                return -1;
            }
            if (got == 8)
                Blowfish::DecipherBlocks(ctx, staging, 8);
        }
        std::memcpy(staging + k, buf + total, static_cast<size_t>(len));
        qint64 fill = k + len;
        const qint64 b = fill % 8;
        const bool tail = e < s && b > 0;
        if (tail) {
            // The pass ends inside a stored block: keep that block's remaining bytes. When it
            // is the file's final short block only the bytes it really holds are kept, plain.
            if (!f->seek(e - b)) {
                SetDeviceError(f);
                return -1;
            }
            unsigned char block[8];
            const qint64 got = f->read(reinterpret_cast<char*>(block), 8);
            if (got <= b) {
                if (got < 0)
                    SetDeviceError(f);
                else
                    SetError(IOError::BadCall);
                return -1;
            }
            if (got == 8)
                Blowfish::DecipherBlocks(ctx, block, 8);
            std::memcpy(staging + fill, block + b, static_cast<size_t>(got - b));
            fill += got - b;
        }
        Blowfish::EncipherBlocks(ctx, staging, static_cast<size_t>(fill));
        if (!f->seek(p - k)) {
            SetDeviceError(f);
            return -1;
        }
        const qint64 wrote = f->write(reinterpret_cast<const char*>(staging), fill);
        if (wrote < k + len) {
            if (wrote < 0 || f->error() != QFileDevice::NoError)
                SetDeviceError(f);
            else
                SetError(IOError::BadCall);
            return -1;
        }
        if (tail && !f->seek(e)) {
            SetDeviceError(f);
            return -1;
        }
        total += len;
    }
    return total;
}

// ---------------------------------------------------------------------------------------------
// Core face

bool IOFiles::Open(const char* name, quint16 mode, IOFile* rec) { return open(FromLatin1(name), mode, rec); }

bool IOFiles::OpenWithContext(const char* name, int, const Blowfish::Context* ctx, quint16 mode, IOFile* rec)
{
    return openWithContext(FromLatin1(name), ctx, mode, rec);
}

bool IOFiles::Close(IOFile* rec)
{
    IOFile::close(rec);
    return true;
}

bool IOFiles::Read(IOFile* rec, int32_t& count, void* buf)
{
    count = static_cast<int32_t>(IOFile::read(rec, count, static_cast<char*>(buf)));
    return count >= 0;
}

bool IOFiles::Write(IOFile* rec, int32_t& count, const void* buf)
{
    count = static_cast<int32_t>(IOFile::write(rec, count, static_cast<const char*>(buf)));
    return count >= 0;
}

bool IOFiles::Seek(IOFile* rec, int origin, int32_t offset) { return IOFile::seek(rec, offset, origin); }

bool IOFile::ReadLine(IOFile* rec, int32_t& count, char* buf)
{
    count = static_cast<int32_t>(readLine(rec, count, buf));
    return count >= 0;
}

bool IOFile::WriteLine(IOFile* rec, int32_t& count, const char* text)
{
    SetError(IOError::Ok);
    if (!rec || !rec->file || !text) {
        SetError(IOError::BadCall);
        count = -1;
        return false;
    }
    if (!CheckRecord(rec)) {
        count = -1;
        return false;
    }
    if (rec->context) {
        if (count < 0) {
            SetError(IOError::BadCall);
            count = -1;
            return false;
        }
        const qint64 r = count == 0 ? writeEnciphered(rec, 2, kLineEnd) : writeEnciphered(rec, count, text);
        count = static_cast<int32_t>(r);
        return count >= 0;
    }
    QByteArray line(text);
    line.append(kLineEnd, 2);
    const qint64 r = rec->file->write(line);
    if (r < 0) {
        SetDeviceError(rec->file);
        count = -1;
        return false;
    }
    count = static_cast<int32_t>(r);
    return true;
}

// 32-bit counts cannot carry the sizes of files over 2 GiB: refuse rather than truncate.
static bool Fits32(qint64 v, int32_t& out)
{
    if (v > std::numeric_limits<int32_t>::max()) {
        SetError(IOError::BadCall);
        out = -1;
        return false;
    }
    out = static_cast<int32_t>(v);
    return out >= 0;
}

bool IOFile::GetPos(IOFile* rec, int32_t& position) { return Fits32(pos(rec), position); }
bool IOFile::GetSize(IOFile* rec, int32_t& sz) { return Fits32(size(rec), sz); }
bool IOFile::SetSize(IOFile* rec, int32_t newSize) { return resize(rec, newSize); }

bool IOFiles::ReadFile(const char* name, int, int32_t count, void* buf)
{
    IOFile rec;
    if (!Open(name, IOMode::Read, &rec)) {
        delete rec.file;
        return false;
    }
    const qint64 sz = IOFile::size(&rec);
    bool ok = false;
    if (sz > 0) {
        const qint64 n = std::min<qint64>(sz, count);
        ok = IOFile::read(&rec, n, static_cast<char*>(buf)) == n;
        const int32_t e = tLastError;
        IOFile::close(&rec);
        SetError(e);
    } else {
        IOFile::close(&rec);
        SetError(IOError::EndOfFile);
    }
    return ok;
}

bool IOFiles::WriteFile(const char* name, int, int32_t count, const void* buf)
{
    IOFile rec;
    if (!Open(name, IOMode::Write, &rec)) {
        delete rec.file;
        return false;
    }
    bool ok = IOFile::write(&rec, count, static_cast<const char*>(buf)) == count;
    // The bytes are only safe once they reached the file.
    ok = IOFile::flush(&rec) && ok;
    const int32_t e = tLastError;
    IOFile::close(&rec);
    SetError(e);
    return ok;
}

bool IOFiles::FileLength(const char* name, int, int32_t& size)
{
    SetError(IOError::Ok);
    size = 0;
    const QString n = FromLatin1(name);
    if (n.isEmpty()) {
        SetError(IOError::EmptyName);
        return false;
    }
    if (!exists(n)) {
        SetError(IOError::NotOpen);
        return false;
    }
    QFileInfo fi(absolutePath(n));
    if (fi.isSymLink())
        fi = QFileInfo(fi.symLinkTarget());
    return Fits32(fi.size(), size);
}

bool IOFiles::Delete(const char* name, int) { return remove(FromLatin1(name)); }

bool IOFiles::MakePath(const char* name, int)
{
    SetError(IOError::Ok);
    const bool ok = QDir().mkpath(absolutePath(FromLatin1(name)));
    if (!ok)
        SetError(IOError::Folder);
    return ok;
}

void IOFiles::GetFullPath(const char* name, int, char* out, int bound)
{
    CopyOut(out, bound, absolutePath(FromLatin1(name)));
}

int IOFiles::GetFileName(const char* name, int, char* out, int bound)
{
    QString part;
    const int r = splitFileName(FromLatin1(name), part);
    CopyOut(out, bound, part);
    return r;
}

int IOFiles::GetDirectory(const char* name, int, char* out, int bound)
{
    QString part;
    const int r = splitDirectory(FromLatin1(name), part);
    // A directory that does not fit whole is refused, not cut.
    if (r < 0 || part.size() > bound - 1) {
        CopyOut(out, bound, QByteArray());
        return -1;
    }
    CopyOut(out, bound, part);
    return r;
}

void IOFiles::SplitPath(const char* name, int, char* folder, int folderBound, char* file, int fileBound)
{
    const QString n = FromLatin1(name);
    QString dir, fname;
    if (splitDirectory(n, dir) < 0) {
        CopyOut(folder, folderBound, QByteArray());
        CopyOut(file, fileBound, QByteArray());
        return;
    }
    splitFileName(n, fname);
    const int i = n.lastIndexOf(kSep);
    CopyOut(folder, folderBound, i < 0 ? QString() : n.left(i));
    CopyOut(file, fileBound, fname);
}

int IOFiles::CutExtension(char* name, int bound)
{
    QString n = FromLatin1(name);
    const int r = cutExtension(n);
    if (r > 0 && name)
        CopyOut(name, bound, n);
    return r;
}

bool IOFiles::GetWorkingDir(char* out, int bound)
{
    CopyOut(out, bound, currentDir());
    return true;
}

bool IOFiles::SetWorkingDir(const char* name, int bound)
{
    const QString n = FromLatin1(name);
    const bool ok = setWorkingDir(n);
    return ok && bound >= n.size();
}

void IOFiles::GetAppDir(char* out, int bound) { CopyOut(out, bound, StringToLegacyText(appDir())); }

void IOFiles::GetErrorText(int16_t code, char* out, int bound) { CopyOut(out, bound, errorText(code)); }
