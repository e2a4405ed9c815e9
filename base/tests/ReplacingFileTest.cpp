// A file replaced whole or not at all: until the commit the earlier contents are what a reader
// (or a crash) finds; a discarded or failed file leaves them; a link keeps pointing at its file;
// a device is written where it is, never replaced by a plain file.
#include "base/ReplacingFile.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>

namespace {

QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

}  // namespace

TEST(ReplacingFile, TheEarlierFileStaysUntilTheCommitAndAfterADiscard)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("export.asc");
    ASSERT_TRUE(Write(path, "old contents"));
    {
        ReplacingFile f;
        ASSERT_TRUE(f.open(path));
        ASSERT_TRUE(f.write(QByteArray(100000, 'n')));
        // Written but not committed: a reader (or a crash now) finds the old file whole.
        EXPECT_EQ(Read(path), QByteArray("old contents"));
        f.discard();
    }
    EXPECT_EQ(Read(path), QByteArray("old contents"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"export.asc"});
    {
        ReplacingFile f;
        ASSERT_TRUE(f.open(path));
        ASSERT_TRUE(f.write(QByteArray("new, ")));
        // A cut back to the last whole part, as the MAT writer does after a failed matrix.
        ASSERT_TRUE(f.write(QByteArray("half")));
        ASSERT_TRUE(f.resize(5) && f.seek(5));
        ASSERT_TRUE(f.write(QByteArray("whole")));
        ASSERT_TRUE(f.commit());
    }
    EXPECT_EQ(Read(path), QByteArray("new, whole"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"export.asc"});
    // A new file appears only when it is whole.
    const QString fresh = dir.filePath("fresh.mat");
    {
        ReplacingFile f;
        ASSERT_TRUE(f.open(fresh));
        ASSERT_TRUE(f.write(QByteArray("abc")));
        EXPECT_FALSE(QFile::exists(fresh));
    }
    EXPECT_FALSE(QFile::exists(fresh)) << "a file never committed appeared";
    EXPECT_TRUE(WriteWholeFile(fresh, {QByteArray("ab"), QByteArray("cd")}));
    EXPECT_EQ(Read(fresh), QByteArray("abcd"));
}

TEST(ReplacingFile, ALinkKeepsItsTargetAndADeviceIsWrittenInPlace)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath("real.itx"), link = dir.filePath("link.itx");
    ASSERT_TRUE(Write(target, "old"));
    ASSERT_TRUE(QFile::link(target, link));
    EXPECT_TRUE(WriteWholeFile(link, {QByteArray("new")}));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(Read(target), QByteArray("new"));
    // A device stays a device; a write it refuses fails the file.
    if (QFileInfo::exists("/dev/full")) {
        QString error;
        EXPECT_FALSE(WriteWholeFile("/dev/full", {QByteArray(70000, 'x')}, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(QFileInfo("/dev/full").isFile()) << "the device was replaced by a plain file";
    }
    if (QFileInfo::exists("/dev/null")) {
        EXPECT_TRUE(WriteWholeFile("/dev/null", {QByteArray("x")}));
    }
    EXPECT_FALSE(QFileInfo("/dev/null").isFile());
}

// A file system that takes no more bytes (here: the process's file-size limit, which makes the
// writes past it fail as a full disk does) when the new contents still sit in the file's buffer:
// the commit must find that they never reached the file, say why and keep the earlier file.
TEST(ReplacingFile, BytesThatNeverReachTheFileAreNotCommitted)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("DefPgf.pgf");
    const QByteArray old(1996, 'o');
    ASSERT_TRUE(Write(path, old));
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    struct rlimit small = before;
    small.rlim_cur = 4096;
    auto* const oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    QString why;
    // Less than the file's buffer: every write is taken, only the flush meets the limit.
    const bool written = WriteWholeFile(path, {QByteArray(6000, 'n')}, &why);
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    EXPECT_FALSE(why.isEmpty());
    EXPECT_EQ(Read(path), old);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"DefPgf.pgf"}) << "a written copy was left";
}
