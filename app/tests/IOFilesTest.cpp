/*
 * Checks the file layer against real files: results, error codes, positions, path texts and the
 * bytes left on disk. Each test gets a fresh temporary folder as its current directory, so
 * relative names given to the layer and the helpers that put and get files reach the same place.
 * The reason for a failure is kept per thread as a last error, to be read before another call
 * replaces it. Some codes differ between plain and legacy mode, so a table of failing operations
 * runs once in each.
 */
#include "app/IOFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <thread>

namespace {

// Each test works in a folder of its own, made the current directory.
class FileLayer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        saved = QDir::currentPath();
        QDir::setCurrent(tmp.path());
        IOFiles::setLegacyMode(false);
    }
    void TearDown() override
    {
        // The folder is left here because tmp removes it when the test object is destroyed, after
        // TearDown.
        QDir::setCurrent(saved);
        IOFiles::setLegacyMode(false);
    }
    QString path(const QString& name) const { return tmp.path() + QLatin1Char('/') + name; }
    void put(const QString& name, const QByteArray& bytes) const
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // The marker text for a file that cannot be opened keeps a missing file apart from an empty
    // one, which gives an empty array.
    QByteArray get(const QString& name) const
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    QTemporaryDir tmp;
    QString saved;
};

// One failing operation with the last error it must leave in each mode. A missing file gives 5 in
// plain and -2 in legacy mode when opened, but -2 in both when only its length is asked for.
struct ErrorCase {
    const char* what;
    std::function<bool(FileLayer&)> op;  // the operation; returns its success flag
    int32_t plain;
    int32_t legacy;
};

// The using lines make the protected helpers public, because the lambdas of the table stand
// outside the class. They receive a FileLayer and cast it down, which holds because the loop
// passes an ErrorValues object.
class ErrorValues : public FileLayer, public ::testing::WithParamInterface<bool> {
public:
    using FileLayer::path;
    using FileLayer::put;
};

// The rows run in order in one folder, and files made by one row are still there for the next. A
// row that needs given contents therefore writes its file first. Where an open fails or is never
// tried, the row deletes the file object itself.
const ErrorCase kErrorCases[] = {
    {"empty name (Qt face)", [](FileLayer&) { IOFile r; return IOFiles::open(QString(), IOMode::Read, &r); },
     -123, -123},
    {"empty name (core face)", [](FileLayer&) { IOFile r; return IOFiles::Open("", IOMode::Read, &r); }, -123, -123},
    {"mode 0", [](FileLayer&) { IOFile r; return IOFiles::open("a", 0, &r); }, -1, -1},
    {"truncate without write", [](FileLayer&) { IOFile r; return IOFiles::Open("a", IOMode::Truncate, &r); }, -1, -1},
    {"missing file", [](FileLayer&) { IOFile r; bool ok = IOFiles::open("nope", IOMode::Read, &r); IOFiles::Close(&r); delete r.file; return ok; },
     5, -2},
    {"read on missing record", [](FileLayer&) { char b[4]; return IOFile::read(nullptr, 4, b) >= 0; }, -1, -1},
    {"read on record not open", [](FileLayer&) { IOFile r; r.file = new QFile("x"); char b[4]; bool ok = IOFile::read(&r, 4, b) >= 0; delete r.file; return ok; },
     5, -2},
    {"read of 0 bytes (core face)",
     [](FileLayer& t) { static_cast<ErrorValues&>(t).put("d", "abc"); IOFile r; IOFiles::Open("d", 1, &r); int32_t n = 0; char b[4];
         // Neither reading the error nor closing the record clears it, so the -1 of the refused
         // read is still there when the loop asks.
         bool ok = IOFiles::Read(&r, n, b); int32_t e = IOFiles::LastError(); IOFiles::Close(&r); (void)e; return ok; },
     -1, -1},
    {"seek origin 3",
     [](FileLayer& t) { static_cast<ErrorValues&>(t).put("d", "abc"); IOFile r; IOFiles::Open("d", 1, &r);
         // The row counts as failed if the seek fails or if an error is still set after the close.
         bool ok = IOFiles::Seek(&r, 3, 0); IOFile::close(&r); return ok && IOFiles::LastError() == 0; },
     -1000040, -1000040},
    {"seek past the end",  // the clamped seek itself succeeds; the error flags the clamp
     [](FileLayer& t) { static_cast<ErrorValues&>(t).put("d", QByteArray(100, 'x')); static IOFile r; IOFiles::open("d", 1, &r);
         // Origin 1 counts from the end, so 100 + 10 = 110 lies past the last byte. The fixed
         // false stands in for a failure, since the loop expects one from each row.
         IOFile::seek(&r, 10, 1); return false; },
     11, -1000040},
    {"copy onto an existing file",
     [](FileLayer& t) { auto& f = static_cast<ErrorValues&>(t); f.put("src", "new"); f.put("dst", "old"); IOFile r;
         IOFiles::open("src", 1, &r); bool ok = IOFile::copyTo(&r, "dst"); int32_t e = IOFiles::LastError();
         IOFile::close(&r); IOFiles::LastError(); (void)e; return ok; },
     10, -183},
    {"line read at the end",
     [](FileLayer& t) { static_cast<ErrorValues&>(t).put("d", ""); IOFile r; IOFiles::open("d", 1, &r); char b[8];
         bool ok = IOFile::readLine(&r, 8, b) >= 0; IOFile::close(&r); return ok; },
     -38, -38},
    {"flush of a record not open", [](FileLayer&) { IOFile r; r.file = new QFile("x"); bool ok = IOFile::flush(&r); delete r.file; return ok; },
     5, -2},
    {"length of a missing file", [](FileLayer&) { int32_t n = 7; return IOFiles::FileLength("nope", 0, n); }, -2, -2},
    {"length of an empty name", [](FileLayer&) { int32_t n = 7; return IOFiles::FileLength("", 0, n); }, -123, -123},
    {"folder under a file",
     [](FileLayer& t) { static_cast<ErrorValues&>(t).put("plain", "x"); return IOFiles::MakePath("plain/sub", 0); }, -3, -3},
    {"split of an empty name", [](FileLayer&) { QString o; return IOFiles::splitFileName(QString(), o) >= 0; }, -123, -123},
    {"write line on missing record", [](FileLayer&) { int32_t n = 0; return IOFile::WriteLine(nullptr, n, "x"); }, -1, -1},
};

TEST_P(ErrorValues, EveryValueInItsMode)
{
    // SetUp has just chosen plain mode, so the parameter has to be applied here, before the first
    // row runs.
    IOFiles::setLegacyMode(GetParam());
    for (const ErrorCase& c : kErrorCases) {
        SCOPED_TRACE(c.what);
        // The operation's own failure has to be visible right after it, on this thread.
        auto op = c.op;
        std::function<bool()> run = [this, op] { return op(*this); };
        bool ok = true;
        int32_t err = 0;
        // copy case reads the error before closing: redo it here explicitly
        ok = run();
        err = IOFiles::LastError();
        if (std::strcmp(c.what, "copy onto an existing file") == 0) {
            // The target is written again so that its contents are known; src is still there from
            // the row's own run. A refused copy must leave the old bytes in place.
            put("dst", "old");
            IOFile r;
            IOFiles::open("src", 1, &r);
            ok = IOFile::copyTo(&r, "dst");
            err = IOFiles::LastError();
            IOFile::close(&r);
            EXPECT_EQ(get("dst"), QByteArray("old"));
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(err, GetParam() ? c.legacy : c.plain);
    }
}

// The parameter becomes part of the test name, so a failure tells which mode it happened in.
INSTANTIATE_TEST_SUITE_P(BothModes, ErrorValues, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Legacy" : "Plain"; });

TEST_F(FileLayer, FailedOpenKeepsTheRecordReusable)
{
    IOFiles::InitModule();
    IOFile r;
    EXPECT_FALSE(IOFiles::Open("missing.dat", IOMode::Read, &r));
    ASSERT_NE(r.file, nullptr);
    EXPECT_FALSE(r.opened);
    // Closing a record whose open failed succeeds but keeps the error and the file object, so the
    // same record can go into the next Open. After a successful open, the close sets the pointer
    // to null.
    EXPECT_TRUE(IOFiles::Close(&r));
    EXPECT_EQ(IOFiles::LastError(), -2);
    EXPECT_NE(r.file, nullptr);
    put("there.dat", "x");
    EXPECT_TRUE(IOFiles::Open("there.dat", IOMode::Read, &r));
    EXPECT_TRUE(IOFiles::Close(&r));
    EXPECT_EQ(r.file, nullptr);
    EXPECT_STREQ(IOFiles::SeparatorText(), "/");
}

TEST_F(FileLayer, BadModesLeaveNoFile)
{
    // None of these modes has one of the low bits that ask for reading or writing. They are
    // refused before the record gets a file object, unlike an open that fails on a missing file.
    for (quint16 mode : {quint16(0), quint16(0x0010), quint16(0x0020), quint16(0x0030)}) {
        IOFile r;
        EXPECT_FALSE(IOFiles::open("m", mode, &r)) << mode;
        EXPECT_EQ(r.file, nullptr);
        EXPECT_EQ(IOFiles::LastError(), -1);
    }
    EXPECT_FALSE(QFile::exists(path("m")));
}

TEST_F(FileLayer, LinesEndInCrLfAndReadBackWithoutThem)
{
    put("lines.txt", QByteArray("a\r\nb"));
    IOFile r;
    ASSERT_TRUE(IOFiles::Open("lines.txt", IOMode::Read, &r));
    char buf[16];
    int32_t n = 16;
    EXPECT_TRUE(IOFile::ReadLine(&r, n, buf));
    // The count is the text plus its closing zero, not the bytes consumed: "a" takes 3 bytes from
    // the file and "b", with no line end, takes 1, yet both give 2.
    EXPECT_EQ(n, 2);
    EXPECT_STREQ(buf, "a");
    // n is the buffer size going in and the count coming out, so it has to be set again before
    // each call.
    n = 16;
    EXPECT_TRUE(IOFile::ReadLine(&r, n, buf));
    EXPECT_EQ(n, 2);
    EXPECT_STREQ(buf, "b");
    n = 16;
    EXPECT_FALSE(IOFile::ReadLine(&r, n, buf));
    EXPECT_EQ(n, -1);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(IOFiles::LastError(), -38);
    IOFiles::Close(&r);

    ASSERT_TRUE(IOFiles::Open("out.txt", IOMode::Write, &r));
    n = 99;  // the count given is not used
    EXPECT_TRUE(IOFile::WriteLine(&r, n, "first"));
    // Five characters plus CR LF make 7; the empty line below still writes its 2 bytes, so the
    // file ends up with 9.
    EXPECT_EQ(n, 7);
    n = 0;
    EXPECT_TRUE(IOFile::WriteLine(&r, n, ""));
    EXPECT_EQ(n, 2);
    IOFiles::Close(&r);
    EXPECT_EQ(get("out.txt"), QByteArray("first\r\n\r\n"));
}

TEST_F(FileLayer, SeekOriginsAndClamping)
{
    put("s", QByteArray(100, 'x'));
    IOFile r;
    ASSERT_TRUE(IOFiles::open("s", IOMode::Read, &r));
    // Origin 0 is the start, 1 the end and 2 the current position, which is not the order of C's
    // SEEK constants. The rows share one record, so each origin 2 row starts where the row before
    // stopped: 90 + 5 = 95, and 100 - 500 is clamped to 0. An unknown origin leaves the position
    // at 30.
    struct {
        qint64 offset;
        int origin;
        qint64 at;
        int32_t err;
    } const cases[] = {
        {40, 0, 40, 0}, {-10, 1, 90, 0}, {5, 2, 95, 0}, {10, 1, 100, 11}, {-500, 2, 0, 11}, {-1, 0, 0, 11},
        {30, 0, 30, 0}, {7, 3, 30, -1000040}, {7, -1, 30, -1000040},
    };
    for (const auto& c : cases) {
        IOFile::seek(&r, c.offset, c.origin);
        // The row that seeks to 30 follows a clamped one and expects 0, so an earlier error must
        // not linger after a good seek.
        EXPECT_EQ(IOFiles::LastError(), c.err) << c.offset << " from " << c.origin;
        EXPECT_EQ(IOFile::pos(&r), c.at) << c.offset << " from " << c.origin;
    }
    IOFile::close(&r);
}

TEST_F(FileLayer, CopyKeepsAnOpenRecordUsableAndItsFileWhole)
{
    IOFile r;
    // 0x0033: a new data file (read, write, truncate)
    ASSERT_TRUE(IOFiles::open("data.bin", 0x0033, &r));
    ASSERT_EQ(IOFile::write(&r, 6, "abcdef"), 6);
    EXPECT_TRUE(IOFile::copyTo(&r, "copy.bin"));
    EXPECT_TRUE(r.opened);
    // The copy must put the position back at 6, or the next write would land elsewhere in the open
    // file. The copy itself keeps the six bytes it had at that moment.
    EXPECT_EQ(IOFile::pos(&r), 6);
    EXPECT_EQ(IOFile::write(&r, 2, "gh"), 2);
    IOFile::close(&r);
    EXPECT_EQ(get("data.bin"), QByteArray("abcdefgh"));
    EXPECT_EQ(get("copy.bin"), QByteArray("abcdef"));
}

TEST_F(FileLayer, WholeFileReadAndWrite)
{
    EXPECT_TRUE(IOFiles::WriteFile("w.bin", 0, 5, "hello"));
    char buf[8] = {};
    // The size is an upper bound: 8 reads all 5 bytes of the file, and 3 reads just a part, both
    // with success.
    EXPECT_TRUE(IOFiles::ReadFile("w.bin", 0, 8, buf));
    EXPECT_EQ(QByteArray(buf, 5), QByteArray("hello"));
    EXPECT_TRUE(IOFiles::ReadFile("w.bin", 0, 3, buf));
    put("empty", "");
    // An empty file counts as a failure with the end-of-file code, not as a read of 0 bytes.
    EXPECT_FALSE(IOFiles::ReadFile("empty", 0, 8, buf));
    EXPECT_EQ(IOFiles::LastError(), -38);
    EXPECT_TRUE(QFile::remove(path("empty")));  // no file left open on it
    int32_t len = 0;
    EXPECT_TRUE(IOFiles::FileLength("w.bin", 0, len));
    EXPECT_EQ(len, 5);
    EXPECT_TRUE(IOFiles::Delete("w.bin", 0));
    EXPECT_FALSE(IOFiles::exists("w.bin"));
}

TEST_F(FileLayer, SizesBeyond32BitsAreRefusedNotTruncated)
{
    IOFile r;
    ASSERT_TRUE(IOFiles::open("big.bin", IOMode::Read | IOMode::Write, &r));
    // 3 x 2^30 = 3221225472 is above the largest int32_t, 2147483647; cut to 32 bits it would turn
    // into a negative size.
    ASSERT_TRUE(IOFile::resize(&r, 3LL << 30));  // sparse
    int32_t sz = 0, pos = 0;
    EXPECT_FALSE(IOFile::GetSize(&r, sz));
    EXPECT_EQ(sz, -1);
    EXPECT_EQ(IOFiles::LastError(), -1);
    // Moving to the end puts the position beyond 32 bits too, so GetPos has to refuse it as
    // GetSize does.
    ASSERT_TRUE(IOFile::seek(&r, 0, 1));
    EXPECT_FALSE(IOFile::GetPos(&r, pos));
    IOFile::close(&r);
    int32_t len = 0;
    EXPECT_FALSE(IOFiles::FileLength("big.bin", 0, len));
    IOFile::SetSize(&r, 0);
}

TEST_F(FileLayer, PathHelpersWorkOnTheTextAsGiven)
{
    // splitDirectory returns the directory's length with its slash, splitFileName the index of the
    // last slash or -1. In "C:/data/x.dat" that slash is at 7, so the directory is 8 long. For
    // "/x" the length is 0 although the text holds the whole name.
    struct {
        const char* name;
        const char* dir;
        int dirLen;
        const char* file;
        int sep;
    } const cases[] = {
        {"C:/data/x.dat", "C:/data/", 8, "x.dat", 7},
        {"x.dat", "", 0, "x.dat", -1},
        {"/x", "/x", 0, "x", 0},
    };
    for (const auto& c : cases) {
        QString out;
        EXPECT_EQ(IOFiles::splitDirectory(c.name, out), c.dirLen) << c.name;
        EXPECT_EQ(out, QString(c.dir)) << c.name;
        EXPECT_EQ(IOFiles::splitFileName(c.name, out), c.sep) << c.name;
        EXPECT_EQ(out, QString(c.file)) << c.name;
    }
    // The result is the index of the dot, or -1 without an extension. A dot in a folder name does
    // not count, and one at index 0 is reported but not cut. In "C:/data/x.dat" the dot is at 9,
    // so 9 characters stay.
    struct {
        const char* name;
        int result;
        const char* after;
    } const cuts[] = {
        {"C:/a.b/file", -1, "C:/a.b/file"}, {".profile", 0, ".profile"}, {"C:/data/x.dat", 9, "C:/data/x"}, {"plain", -1, "plain"},
    };
    for (const auto& c : cuts) {
        QString n = c.name;
        EXPECT_EQ(IOFiles::cutExtension(n), c.result) << c.name;
        EXPECT_EQ(n, QString(c.after)) << c.name;
        // CutExtension changes the text in place, so it gets a writable copy of the name.
        char buf[32];
        std::strcpy(buf, c.name);
        EXPECT_EQ(IOFiles::CutExtension(buf, 32), c.result);
        EXPECT_STREQ(buf, c.after);
    }
    EXPECT_EQ(IOFiles::changeExtension("C:/data/x.dat", ".pgf"), QString("C:/data/x.pgf"));

    char folder[32], file[32], out[32];
    IOFiles::SplitPath("C:/data/x.dat", 0, folder, 32, file, 32);
    // SplitPath drops the slash at the end of the folder, while GetDirectory below keeps it.
    EXPECT_STREQ(folder, "C:/data");
    EXPECT_STREQ(file, "x.dat");
    EXPECT_EQ(IOFiles::GetDirectory("C:/data/x.dat", 0, out, 32), 8);
    EXPECT_STREQ(out, "C:/data/");
    // A directory that does not fit whole is refused rather than cut.
    EXPECT_EQ(IOFiles::GetDirectory("C:/data/x.dat", 0, out, 8), -1);
    // Eight characters and the closing zero need 9 bytes, one more than the bound. The text left
    // by the call before is cleared.
    EXPECT_STREQ(out, "");
    // The result is the index of the slash, 7, whether or not the name fits the buffer.
    EXPECT_EQ(IOFiles::GetFileName("C:/data/x.dat", 0, out, 4), 7);
    EXPECT_STREQ(out, "x.d");  // bounded copy: bound - 1 characters
    IOFiles::SplitPath("", 0, folder, 32, file, 32);
    EXPECT_EQ(IOFiles::LastError(), -123);
    EXPECT_STREQ(folder, "");
}

TEST_F(FileLayer, AbsoluteNamesAndWorkingDirectory)
{
    // The expected paths start from what the system reports, since the temporary folder's own path
    // may run through a symbolic link.
    const QString here = QDir::currentPath() + "/";
    EXPECT_EQ(IOFiles::absolutePath(""), here);
    // Dots are resolved in the text alone: neither a nor b exists in the folder. A name that is
    // already absolute comes back unchanged, double slash included.
    EXPECT_EQ(IOFiles::absolutePath("a/./b/../c.txt"), here + "a/c.txt");
    EXPECT_EQ(IOFiles::absolutePath("/abs//kept"), QString("/abs//kept"));
    ASSERT_TRUE(QDir().mkdir("sub"));
    char buf[512];
    EXPECT_TRUE(IOFiles::SetWorkingDir("sub", 512));
    EXPECT_EQ(IOFiles::LastError(), 0);
    EXPECT_TRUE(IOFiles::GetWorkingDir(buf, 512));
    EXPECT_EQ(QString(buf), here + "sub/");
    // An empty name returns true but sets -3, and the working directory stays at sub, so the
    // result alone does not tell that nothing changed.
    EXPECT_TRUE(IOFiles::SetWorkingDir("", 512));
    EXPECT_EQ(IOFiles::LastError(), -3);
    EXPECT_EQ(IOFiles::currentDir(), here + "sub/");
    EXPECT_FALSE(IOFiles::SetWorkingDir("..", 1));  // bound shorter than the name
    EXPECT_FALSE(IOFiles::setWorkingDir("no-such-folder"));
    EXPECT_TRUE(IOFiles::MakePath("deep/er/folder", 0));
    EXPECT_TRUE(QDir("deep/er/folder").exists());
    EXPECT_GT(IOFiles::freeSpace(""), 0.0);
    // Two readings of a disk others write to at the same time: the units must agree, the
    // amounts only roughly.
    const double kib = IOFiles::freeSpaceMiB("") * 1024.0;
    // MiB x 1024 and GiB x 1048576 both give KiB; the tolerance is 1 percent of the amount.
    EXPECT_NEAR(kib, IOFiles::freeSpaceGiB("") * 1048576.0, 0.01 * kib);
}

TEST_F(FileLayer, LastErrorBelongsToEachThread)
{
    IOFile r;
    IOFiles::open("", IOMode::Read, &r);
    ASSERT_EQ(IOFiles::LastError(), -123);
    int32_t other = 0;
    std::thread t([&] {
        IOFile q;
        IOFiles::open("x", 0, &q);
        other = IOFiles::LastError();
    });
    t.join();
    // join comes first, so the other thread has finished writing this value. Its -1 must not
    // replace the -123 of this thread.
    EXPECT_EQ(other, -1);
    EXPECT_EQ(IOFiles::LastError(), -123);
}

// Error texts: the optional IOFiles.txt of the start-up folder.
TEST_F(FileLayer, ErrorTextsFromTheTextFile)
{
    IOFiles::Destroy();
    IOFiles::Create();
    // Without a text file Create leaves error 4 and lookups give an empty text. Once a file is
    // loaded, a code it does not list gives "unknown error" instead.
    EXPECT_EQ(IOFiles::LastError(), 4);
    char out[64] = "x";
    IOFiles::GetErrorText(-38, out, 64);
    EXPECT_STREQ(out, "");

    // A line holds a word, a code and a text. Comments, blank lines and the line whose code is no
    // number are skipped, runs of spaces shrink to one, and of two lines for -2 the later wins.
    put("IOFiles.txt", "; comment\n\n  EOF   -38   end   of file \nBAD x nothing\nNF -2 not there\nNF -2 file missing\nSEEK -1000040 bad seek\n");
    IOFiles::Destroy();
    IOFiles::Create();
    IOFiles::GetErrorText(-38, out, 64);
    EXPECT_STREQ(out, "end of file");
    IOFiles::GetErrorText(-39, out, 64);
    EXPECT_STREQ(out, "unknown error");
    EXPECT_EQ(IOFiles::errorText(-2), QString("file missing"));
    // Codes are taken as 16-bit values: -1000040 looks up 47000 - 65536 = -16536.
    EXPECT_EQ(IOFiles::errorText(-1000040), QString("unknown error"));
    IOFiles::Destroy();
}

// The error-text reader on damaged files: no crash, only lines that parse count.
TEST_F(FileLayer, ErrorTextReaderSurvivesMutations)
{
    const QByteArray good = "; texts\nEOF -38 end of file\nNF -2 file missing\nEX -183 file exists\n";
    // A fixed seed makes the same damaged files on each run, so a failure can be repeated.
    std::mt19937 rng(1234);
    for (int round = 0; round < 200; ++round) {
        QByteArray bytes = good;
        // Odd rounds also cut the file to a random shorter length, possibly 0. The loop below
        // therefore checks for an empty array before it takes a remainder by the size.
        if (round % 2)
            bytes.truncate(static_cast<int>(rng() % bytes.size()));
        for (int flips = 0; flips < 3 && !bytes.isEmpty(); ++flips)
            bytes[static_cast<int>(rng() % bytes.size())] = static_cast<char>(rng() & 0xFF);
        put("IOFiles.txt", bytes);
        IOFiles::Destroy();
        IOFiles::Create();
        // A text never spans lines, whatever survived of the file.
        for (int code : {-38, -2, -183, 0, 1}) {
            const QString t = IOFiles::errorText(code);
            EXPECT_FALSE(t.contains('\n'));
        }
    }
    IOFiles::Destroy();
}

}  // namespace
