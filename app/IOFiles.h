#pragma once
// The one layer through which the program reaches the file system: file records
// with byte and line I/O, positioning, copying and deleting, path helpers, the
// working directory, free space, a last-error value per thread and the error texts.
// Two faces share the records and the error state: the Qt face (Qt strings,
// 64-bit counts) and the core face (NUL-terminated Latin-1 arrays with bounds,
// 32-bit counts, success flags).
#include <QObject>
#include <QString>
#include <cstdint>

class QFile;
namespace Blowfish {
struct Context;
}

// Open-mode flags of IOFile records.
namespace IOMode {
constexpr quint16 Read = 0x0001;
constexpr quint16 Write = 0x0002;
constexpr quint16 WriteAlt = 0x0008;  // same effect as Write
constexpr quint16 Truncate = 0x0010;  // only together with Write
constexpr quint16 Unbuffered = 0x8000;
}  // namespace IOMode

// Last-error values of the layer besides the file device's codes 1..14.
namespace IOError {
constexpr int32_t Ok = 0;
constexpr int32_t BadCall = -1;
constexpr int32_t NotOpen = -2;
constexpr int32_t Folder = -3;
constexpr int32_t EndOfFile = -38;
constexpr int32_t EmptyName = -123;
constexpr int32_t TargetExists = -183;
constexpr int32_t BadSeek = -1000040;
// The file device's own codes, reported as they are outside legacy mode.
constexpr int32_t DevResource = 4;
constexpr int32_t DevOpen = 5;
constexpr int32_t DevRename = 10;
constexpr int32_t DevPosition = 11;
}  // namespace IOError

// A file record, owned by its caller. A record whose file is null is missing; one
// with a file but opened false is not open. Close deletes the file object; the
// next open replaces it.
struct IOFile {
    QFile* file = nullptr;
    const Blowfish::Context* context = nullptr;  // set: the file's blocks are enciphered
    quint16 mode = 0;
    bool opened = false;

    // Qt face
    static bool close(IOFile* rec);
    static qint64 read(IOFile* rec, qint64 n, char* buf);
    static qint64 write(IOFile* rec, qint64 n, const char* buf);
    static qint64 peek(IOFile* rec, qint64 n, char* buf);
    static qint64 readLine(IOFile* rec, qint64 n, char* buf);
    static qint64 pos(IOFile* rec);
    static qint64 size(IOFile* rec);
    static bool seek(IOFile* rec, qint64 offset, int origin);
    static bool resize(IOFile* rec, qint64 newSize);
    static bool flush(IOFile* rec);
    static bool copyTo(IOFile* rec, const QString& newName);
    static bool remove(IOFile* rec);
    static qint64 readEnciphered(IOFile* rec, qint64 n, char* buf);
    static qint64 writeEnciphered(IOFile* rec, qint64 n, const char* buf);

    // Core face
    static bool ReadLine(IOFile* rec, int32_t& count, char* buf);
    static bool WriteLine(IOFile* rec, int32_t& count, const char* text);
    static bool GetPos(IOFile* rec, int32_t& pos);
    static bool GetSize(IOFile* rec, int32_t& size);
    static bool SetSize(IOFile* rec, int32_t newSize);
};

class IOFiles : public QObject {
    Q_OBJECT
public:
    ~IOFiles() override;

    // Made once at start-up, after the application object; reads the error texts.
    static void Create();
    static void Destroy();
    static IOFiles* Instance();

    // Legacy mode maps the device's error codes to the core's values. InitModule
    // switches it on; tools and tests that use only the Qt face may run without it.
    static void setLegacyMode(bool on);
    static bool legacyMode();

    // Qt face
    static bool open(const QString& name, quint16 mode, IOFile* rec);
    static bool openWithContext(const QString& name, const Blowfish::Context* ctx, quint16 mode,
                                IOFile* rec);
    static bool remove(const QString& name);
    static bool exists(const QString& name);
    static QString absolutePath(const QString& name);
    static int splitFileName(const QString& name, QString& out);
    static int splitDirectory(const QString& name, QString& out);
    static int cutExtension(QString& name);
    static QString changeExtension(const QString& name, const QString& extension);
    static bool setWorkingDir(const QString& folder);
    static QString currentDir();
    static QString appDir();
    static QString tempDir();
    static QString documentsDir();
    static double freeSpace(const QString& name);
    static double freeSpaceGiB(const QString& name);
    static double freeSpaceMiB(const QString& name);
    static QString errorText(int code);
    static bool encipherBlocks(const Blowfish::Context* ctx, char* buf, qint64 n);
    static bool decipherBlocks(const Blowfish::Context* ctx, char* buf, qint64 n);

    // The calling thread's last error.
    static int32_t LastError();

    // Core face
    static void InitModule();
    static const char* SeparatorText();
    static bool Open(const char* name, quint16 mode, IOFile* rec);
    static bool OpenWithContext(const char* name, int high, const Blowfish::Context* ctx, quint16 mode,
                                IOFile* rec);
    static bool Close(IOFile* rec);
    static bool Read(IOFile* rec, int32_t& count, void* buf);
    static bool Write(IOFile* rec, int32_t& count, const void* buf);
    static bool Seek(IOFile* rec, int origin, int32_t offset);
    static bool ReadFile(const char* name, int high, int32_t count, void* buf);
    static bool WriteFile(const char* name, int high, int32_t count, const void* buf);
    static bool FileLength(const char* name, int high, int32_t& size);
    static bool Delete(const char* name, int high);
    static bool MakePath(const char* name, int high);
    static void GetFullPath(const char* name, int high, char* out, int bound);
    static int GetFileName(const char* name, int high, char* out, int bound);
    static int GetDirectory(const char* name, int high, char* out, int bound);
    static void SplitPath(const char* name, int high, char* folder, int folderBound, char* file,
                          int fileBound);
    static int CutExtension(char* name, int bound);
    static bool GetWorkingDir(char* out, int bound);
    static bool SetWorkingDir(const char* name, int bound);
    static void GetAppDir(char* out, int bound);
    static void GetErrorText(int16_t code, char* out, int bound);

private:
    IOFiles();
};
