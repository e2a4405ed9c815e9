#include "app/IOFileHooks.h"

#include "app/IOFiles.h"
#include "base/FileHooks.h"

#include <QFile>

namespace IOFileHooks {
namespace {

IOFile* Rec(FileHooks::Handle h) { return static_cast<IOFile*>(h); }

FileHooks::Handle Open(const char* name, uint16_t mode)
{
    auto* rec = new IOFile;
    if (IOFiles::Open(name, mode, rec))
        return rec;
    // The open's error stays the last error: the clean-up calls no layer operation.
    delete rec->file;
    delete rec;
    return nullptr;
}

void Close(FileHooks::Handle h)
{
    if (!h)
        return;
    IOFile* rec = Rec(h);
    IOFiles::Close(rec);
    delete rec->file;
    delete rec;
}

bool Read(FileHooks::Handle h, int32_t& count, void* buffer) { return IOFiles::Read(Rec(h), count, buffer); }
bool ReadLine(FileHooks::Handle h, int32_t& count, char* buffer) { return IOFile::ReadLine(Rec(h), count, buffer); }

bool WriteLine(FileHooks::Handle h, const char* text)
{
    int32_t count = 0;
    return IOFile::WriteLine(Rec(h), count, text);
}

bool Seek(FileHooks::Handle h, int origin, int32_t offset) { return IOFiles::Seek(Rec(h), origin, offset); }
bool GetPos(FileHooks::Handle h, int32_t& position) { return IOFile::GetPos(Rec(h), position); }
bool GetSize(FileHooks::Handle h, int32_t& size) { return IOFile::GetSize(Rec(h), size); }

bool WriteFile(const char* name, int32_t count, const void* buffer)
{
    if (count != 0)
        return IOFiles::WriteFile(name, 0, count, buffer);
    // No bytes: the file is made empty, which a write of 0 bytes would refuse.
    IOFile rec;
    const bool ok = IOFiles::Open(name, IOMode::Write, &rec);
    if (ok)
        IOFiles::Close(&rec);
    else
        delete rec.file;
    return ok;
}

bool FileLength(const char* name, int32_t& size) { return IOFiles::FileLength(name, 0, size); }
int32_t LastError() { return IOFiles::LastError(); }

void ErrorText(int32_t code, char* out, int32_t bound)
{
    IOFiles::GetErrorText(static_cast<int16_t>(static_cast<uint16_t>(code & 0xFFFF)), out, bound);
}

}  // namespace

void Register()
{
    FileHooks::Install({Open, Close, Read, ReadLine, WriteLine, Seek, GetPos, GetSize, WriteFile, FileLength, LastError,
                        ErrorText});
}

}  // namespace IOFileHooks
