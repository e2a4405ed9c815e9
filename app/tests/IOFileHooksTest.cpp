/*
 * Runs the runtime's file procedures on real files in a temporary folder, reached through the
 * function table. SetUp enters that folder, initialises the file layer and then registers its
 * procedures, so the table each test fetches is already filled. A failure shows in a call's result
 * or in lastError, which is read straight after the call.
 */
#include "app/IOFileHooks.h"
#include "app/IOFiles.h"
#include "base/FileHooks.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The runtime's file procedures, filled from the file layer, behave as the table promises.
class Hooks : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = QDir::currentPath();
        QDir::setCurrent(tmp.path());
        IOFiles::InitModule();
        IOFileHooks::Register();
    }
    void TearDown() override
    {
        // The table and the mode outlive the test object, so both are put back for whatever test
        // runs next.
        FileHooks::InstallDefault();
        IOFiles::setLegacyMode(false);
        QDir::setCurrent(saved);
    }
    QTemporaryDir tmp;
    QString saved;
};

TEST_F(Hooks, LinesSizesAndSeeks)
{
    const FileHooks::Table& io = FileHooks::Get();
    FileHooks::Handle f = io.open("t.txt", FileHooks::kRead | FileHooks::kWrite);  // made when missing
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(io.writeLine(f, "one"));
    EXPECT_TRUE(io.writeLine(f, "two"));
    int32_t size = 0, pos = 0;
    EXPECT_TRUE(io.getSize(f, size));
    // Each line is 3 characters plus CR LF, so two take 2 x 5 = 10 bytes.
    EXPECT_EQ(size, 10);
    EXPECT_TRUE(io.seek(f, FileHooks::kFromStart, 0));
    char line[16];
    int32_t n = 16;
    EXPECT_TRUE(io.readLine(f, n, line));
    EXPECT_STREQ(line, "one");
    EXPECT_TRUE(io.getPos(f, pos));
    EXPECT_EQ(pos, 5);
    io.seek(f, FileHooks::kFromEnd, 4);  // clamped to the end, and an error
    EXPECT_NE(io.lastError(), FileHooks::kOk);
    n = 16;
    EXPECT_FALSE(io.readLine(f, n, line));
    EXPECT_EQ(io.lastError(), FileHooks::kEndOfFile);
    io.close(f);
    io.close(nullptr);
}

TEST_F(Hooks, WholeFilesAndErrors)
{
    const FileHooks::Table& io = FileHooks::Get();
    EXPECT_TRUE(io.writeFile("w.bin", 3, "abc"));
    int32_t size = 0;
    EXPECT_TRUE(io.fileLength("w.bin", size));
    EXPECT_EQ(size, 3);
    EXPECT_TRUE(io.writeFile("w.bin", 0, nullptr));  // count 0: an empty file
    EXPECT_TRUE(io.fileLength("w.bin", size));
    EXPECT_EQ(size, 0);
    FileHooks::Handle f = io.open("w.bin", FileHooks::kRead);
    ASSERT_NE(f, nullptr);
    char buf[4];
    int32_t n = 4;
    // n goes in as the capacity and comes back as the bytes read. Unlike readLine, read at the end
    // of a file succeeds, with a count of 0.
    EXPECT_TRUE(io.read(f, n, buf));
    EXPECT_EQ(n, 0);
    io.close(f);

    EXPECT_EQ(io.open("absent.txt", FileHooks::kRead), nullptr);
    EXPECT_EQ(io.lastError(), FileHooks::kMissing);
    EXPECT_EQ(io.open("", FileHooks::kRead), nullptr);
    EXPECT_EQ(io.lastError(), FileHooks::kEmptyName);
    EXPECT_FALSE(io.fileLength("absent.txt", size));
    EXPECT_EQ(io.lastError(), FileHooks::kMissing);
    QFile texts("IOFiles.txt");
    ASSERT_TRUE(texts.open(QIODevice::WriteOnly));
    texts.write("EOF -38 end of file\n");
    texts.close();
    // Create loads the texts, so the layer is taken down and made again now that the file exists.
    IOFiles::Destroy();
    IOFiles::Create();
    char text[8] = "x";
    io.errorText(-38, text, 8);
    EXPECT_STREQ(text, "end of ");  // bound - 1 characters
    IOFiles::Destroy();
}

}  // namespace
