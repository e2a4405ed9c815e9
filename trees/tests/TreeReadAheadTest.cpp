// The thread that reads a tree file ahead of its reader: chunks in order with the carried
// bytes in front, the end of the file and a failed read, and a reader that stops early.
#include "trees/TreeReadAhead.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

char PatternByte(int64_t i)
{
    return char((i * 7 + i / 251) & 0xff);
}

QByteArray Pattern(int64_t size)
{
    QByteArray b(int(size), '\0');
    for (int64_t i = 0; i < size; ++i)
        b[int(i)] = PatternByte(i);
    return b;
}

class Fd
{
public:
    explicit Fd(const QString& path, int flags = O_RDONLY) : fd(::open(QFile::encodeName(path).constData(), flags)) {}
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    const int fd;
};

constexpr int64_t kChunk = TreeReadAhead::kChunk;
constexpr int64_t kCarry = TreeReadAhead::kCarry;

struct ReadCase {
    const char* name;
    int64_t fileSize;
    int64_t offset;      // where the reading starts
    int64_t carry;       // bytes of each chunk's tail carried in front of the next
    int stopAfter;       // chunks taken before the reader is dropped; -1: to the end
};

const ReadCase kReadCases[] = {
    {"two_and_a_half_chunks", 2 * kChunk + kChunk / 2 + 123, 0, 0, -1},
    {"carrying_a_byte", 2 * kChunk + 77, 0, 1, -1},
    {"carrying_the_most", 3 * kChunk + 5, 0, kCarry, -1},
    {"from_an_odd_offset", 2 * kChunk + 10, 4099, 333, -1},
    {"ending_on_a_chunk_boundary", 3 * kChunk, 0, 17, -1},
    {"smaller_than_a_chunk", 1000, 0, 10, -1},
    {"stopped_after_the_first_chunk", 12 * kChunk, 0, 40, 1},
    {"stopped_before_any_chunk", 12 * kChunk, 0, 0, 0},
};

TEST(TreeReadAhead, ChunksComeInOrderWithTheCarriedBytesInFront)
{
    QTemporaryDir dir;
    for (const ReadCase& c : kReadCases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        const QByteArray bytes = Pattern(c.fileSize);
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            ASSERT_EQ(f.write(bytes), bytes.size());
        }
        Fd file(path);
        ASSERT_GE(file.fd, 0);
        std::unique_ptr<TreeReadAhead> reader = TreeReadAhead::start(file.fd, c.offset);
        ASSERT_TRUE(reader);

        // Each window holds the carried bytes, then the chunk: together the file from where
        // the carried bytes began.
        int64_t windowStart = c.offset;
        const char* window = nullptr;
        int64_t length = 0;
        int taken = 0;
        while (c.stopAfter < 0 || taken < c.stopAfter) {
            const int64_t kept = window ? std::min(c.carry, length) : 0;
            const char* keep = window ? window + length - kept : nullptr;
            int64_t next = 0;
            const char* data = reader->next(keep, kept, next);
            if (!data)
                break;
            ++taken;
            windowStart += length - kept;
            ASSERT_GT(next, kept);
            ASSERT_LE(next, kept + kChunk);
            ASSERT_LE(windowStart + next, c.fileSize);
            ASSERT_EQ(QByteArray(data, int(next)), bytes.mid(int(windowStart), int(next)));
            window = data;
            length = next;
        }
        if (c.stopAfter < 0) {
            // Everything came, and the end stays the end.
            EXPECT_EQ(windowStart + length, c.fileSize);
            int64_t none = -1;
            EXPECT_EQ(reader->next(nullptr, 0, none), nullptr);
            EXPECT_EQ(none, 0);
        } else {
            EXPECT_EQ(taken, c.stopAfter);
        }
        reader.reset();   // joins the thread, wherever it stood
    }
}

TEST(TreeReadAhead, AFailedReadEndsTheChunksAndBadArgumentsStartNothing)
{
    QTemporaryDir dir;
    // A folder opens but does not read.
    Fd folder(dir.path(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder.fd, 0);
    std::unique_ptr<TreeReadAhead> reader = TreeReadAhead::start(folder.fd, 0);
    ASSERT_TRUE(reader);
    int64_t length = -1;
    EXPECT_EQ(reader->next(nullptr, 0, length), nullptr);
    EXPECT_EQ(length, 0);

    EXPECT_FALSE(TreeReadAhead::start(-1, 0));
    EXPECT_FALSE(TreeReadAhead::start(folder.fd, -1));

    // More than may be carried is refused, not copied.
    const QString path = dir.filePath(QStringLiteral("f"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Pattern(1000));
    }
    Fd file(path);
    reader = TreeReadAhead::start(file.fd, 0);
    ASSERT_TRUE(reader);
    const QByteArray big(int(kCarry + 1), 'x');
    EXPECT_EQ(reader->next(big.constData(), big.size(), length), nullptr);
    EXPECT_EQ(length, 0);
    reader.reset();   // before its file closes
}

} // namespace
